/* Data and functions of the library used by the program: against a shared
   object, position-dependent code copies the data into the program, and
   the library must then see the copy, not its own; addresses taken on
   either side must be equal. */
#include <stdio.h>

extern int lib_numbers[4];
extern const char lib_text[];
int lib_add(int);
int lib_sum(void);
int* lib_numbers_address(void);
int (*lib_add_address(void))(int);

int main(void)
{
  lib_numbers[0] = 10;
  printf("%s %d sum %d\n", lib_text, lib_numbers[1], lib_sum());
  int (*volatile add)(int) = lib_add;
  printf("same data %d function %d\n", lib_numbers_address() == lib_numbers,
         lib_add_address() == add);
  printf("add %d\n", add(1));
  return 3;
}
