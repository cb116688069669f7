/* Indirect functions: two in the program and one in the library, called
   directly, through pointers kept in data and through pointers taken in
   code, which must all be the same address; and the C library's string
   functions, which are indirect in the static library. */
#include <stdio.h>
#include <string.h>

typedef int number_fn(int);
static int plus_one(int x) { return x + 1; }
static int doubled(int x) { return 2 * x; }
static number_fn* pick_add(void) { return plus_one; }
static number_fn* pick_twice(void) { return doubled; }
int add_one(int) __attribute__((ifunc("pick_add")));
int twice(int) __attribute__((ifunc("pick_twice")));

int lib_minus_three(int);
number_fn* lib_minus_three_address(void);

number_fn* const table[] = { add_one, twice, lib_minus_three };

int main(void)
{
  number_fn* volatile taken = twice;
  number_fn* volatile lib_taken = lib_minus_three;
  printf("calls %d %d %d\n", add_one(41), twice(21), lib_minus_three(45));
  printf("table %d %d %d\n", table[0](1), table[1](2), table[2](3));
  printf("same %d %d %d\n", taken == table[1], lib_taken == table[2],
         lib_minus_three_address() == lib_taken);
  printf("through the library's pointer %d\n", lib_minus_three_address()(10));
  char text[32];
  strcpy(text, "indirect");
  strcat(text, " string");
  printf("%s %zu %d\n", text, strlen(text), memcmp(text, "indirect", 8));
  return 0;
}
