/* Output for x86-64 and 64-bit S/390 test programs without a C library:
   they start at _start and print through system calls. */
#if defined(__s390x__)
enum { SYS_WRITE = 4, SYS_EXIT = 1 };
static long sys3(long n, long a, long b, long c)
{
  register long r1 __asm__("r1") = n;
  register long r2 __asm__("r2") = a;
  register long r3 __asm__("r3") = b;
  register long r4 __asm__("r4") = c;
  __asm__ volatile("svc 0" : "+r"(r2) : "r"(r1), "r"(r3), "r"(r4) : "memory");
  return r2;
}
#else
enum { SYS_WRITE = 1, SYS_EXIT = 60 };
static long sys3(long n, long a, long b, long c)
{
  long r;
  __asm__ volatile("syscall" : "=a"(r) : "a"(n), "D"(a), "S"(b), "d"(c) : "rcx", "r11", "memory");
  return r;
}
#endif

/* V in decimal, then a blank. */
static void put_num(long v)
{
  char buf[24];
  int i = 23;
  int negative = v < 0;
  buf[i--] = ' ';
  if (negative)
    v = -v;
  if (v == 0)
    buf[i--] = '0';
  while (v > 0)
    {
      buf[i--] = (char)('0' + v % 10);
      v /= 10;
    }
  if (negative)
    buf[i--] = '-';
  sys3(SYS_WRITE, 1, (long)(buf + i + 1), 23 - i);
}

/* Ends the line and the program. */
static void finish(void)
{
  sys3(SYS_WRITE, 1, (long)"\n", 1);
  sys3(SYS_EXIT, 0, 0, 0);
  for (;;)
    {
    }
}
