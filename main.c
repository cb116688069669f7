/*
 * Writes its own and external globals, then prints them with twice's result.
 */
#include <stdio.h>
extern int twice(int);
extern int counter;
int table[4] = {1, 2, 3, 4};
int shared_common;
int main(void) {
  counter += 5;
  shared_common = 7;
  printf("%d %d %d %d\n", twice(21), counter, table[2], shared_common);
  return 0;
}
