/* A shared library: exported functions and data, thread-local data in the
   general- and local-dynamic models, a function pointer in data, and a
   call into the C library through a lazy-binding stub. */
#include <stdio.h>

__thread int tls_shared = 5;
static __thread int tls_own = 7;
int shared_data = 100;
static int hidden_counter;

int
lib_add(int x)
{
  char digits[16];
  hidden_counter += x;
  snprintf(digits, sizeof digits, "%d", x);
  return x + shared_data + (digits[0] == '0' + x % 10 ? 0 : 1000);
}

int (*lib_add_ptr)(int) = lib_add;

int
lib_tls(void)
{
  tls_own += 1;
  return tls_shared + tls_own + hidden_counter;
}
