/*
 * Constructors at priorities 101 then 102 leave lib_started at 1 * 10 = 10; one destructor prints
 * at exit.
 */
#include <stdio.h>
int lib_started;
__attribute__((constructor(101))) static void first(void) { lib_started = 1; puts("lib constructor 101"); }
__attribute__((constructor(102))) static void second(void) { lib_started *= 10; puts("lib constructor 102"); }
__attribute__((destructor(101))) static void last(void) { puts("lib destructor 101"); }
