/* Uses the library of shlib.c: calls, data, a function pointer compared
   across modules and the library's thread-local data. */
#include <stdio.h>
extern int shared_data;
extern __thread int tls_shared;
extern int (*lib_add_ptr)(int);
int lib_add(int);
int lib_tls(void);
int main(void) {
  int a = lib_add(1);            /* 101, counter 1 */
  int b = lib_add_ptr(2);        /* 102, counter 3 */
  tls_shared = 10;
  int c = lib_tls();             /* 10 + 8 + 3 = 21 */
  shared_data = 1;
  int d = lib_add(0);            /* 1 */
  printf("%d %d %d %d\n", a, b, c, d);
  return lib_add_ptr != lib_add;
}
