/* The standard-code half of the MIPS16 stub program: calls into MIPS16
   functions through their function stubs, and MIPS16 functions that call
   standard ones through call stubs. Each stub adds its own mark to the
   first argument, so the printed numbers tell which way each call went. */
#include "mips-sys.h"

int m16_add(int a, int b);
int m16_call_std(int x);
int m16_call_lstd(int x);
int std_call_lm16(int a, int b);

/* An address taken in standard code is the stub's too. */
int (*volatile add_ptr)(int, int) = m16_add;

static void
put_number(int n)
{
  char buf[16];
  int i = sizeof buf;
  buf[--i] = '\n';
  do
    buf[--i] = (char)('0' + n % 10);
  while ((n /= 10) != 0);
  sys3(SYS_write, 1, (long)(buf + i), (long)(sizeof buf - i));
}

void
__start(void)
{
  __asm__ volatile("lui $28, %hi(_gp)\n\taddiu $28, $28, %lo(_gp)");
  put_number(m16_add(1, 2));
  put_number(m16_call_std(5));
  put_number(add_ptr(3, 4));
  put_number(m16_call_lstd(1));
  put_number(std_call_lm16(5, 6));
  sys3(SYS_exit, 0, 0, 0);
  for (;;)
    ;
}
