/* Defines lib_twice, a cross-object call into lib1.c's lib_square, and lib_unused. */
extern int lib_square(int value);
int lib_twice(int value) { return 2 * lib_square(value) - value; }
int lib_unused(int value) { return value - 1; }
