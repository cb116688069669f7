/* Weak references: to a function and to data nobody defines, which read as
   null in code and in initialised data, and to a function the library
   defines. The library's weak definition is overridden by this file's. */
#include <stdio.h>

extern void absent(void) __attribute__((weak));
extern int absent_data __attribute__((weak));
extern int present(void) __attribute__((weak));
int lib_calls_overridable(void);

static void (*volatile absent_pointer)(void) = absent;
static int* volatile absent_data_pointer = &absent_data;

int overridable(void) { return 2; }

int main(void)
{
  printf("absent %d %d %d %d\n", absent == 0, &absent_data == 0, absent_pointer == 0,
         absent_data_pointer == 0);
  if (absent)
    absent();
  printf("present %d\n", present ? present() : -1);
  printf("overridden %d %d\n", overridable(), lib_calls_overridable());
  return 0;
}
