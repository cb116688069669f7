/* An indirect function beside the program or in a shared object, and its
   address as this file keeps it in data: a word that start-up code or the
   dynamic linker sets, where code would let the assembler fold the
   address. */
typedef int number_fn(int);
static int minus_three(int x) { return x - 3; }
static number_fn* pick_minus_three(void) { return minus_three; }
int lib_minus_three(int) __attribute__((ifunc("pick_minus_three")));
number_fn* lib_minus_three_pointer = lib_minus_three;
number_fn* lib_minus_three_address(void) { return lib_minus_three_pointer; }
