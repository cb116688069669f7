/* Reads the globals and thread-local variables of set.c, which it does
   not define: through the GOT and the initial-exec model when compiled
   as position-independent code. */
#include "print_numbers.h"
extern int counter, other;
extern __thread int tls_a, tls_b;
void show(void)
{
  put_num(counter);
  put_num(other);
  put_num(tls_a);
  put_num(tls_b);
  counter += 10;
  tls_b += 100;
}
