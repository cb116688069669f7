/* Two versions of one size (VERSION 1 or 2): the same names, other values
   and another order. */
#if VERSION == 1
int counter = 5, other = 7, pad[4];
__thread int tls_a, tls_b, tls_pad;
void set_all(void) { tls_a = 1; tls_b = 2; tls_pad = 3; }
#else
int pad[4], other = 8, counter = 6;
__thread int tls_pad, tls_b, tls_a;
void set_all(void) { tls_a = 10; tls_b = 20; tls_pad = 30; }
#endif
