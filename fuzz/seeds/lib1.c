/* Returns value times value; lib2.c and prog.c call it from other objects. */
int lib_square(int value) { return value * value; }
