/* Output for x86-64 test programs without a C library: they start at
   _start and print through system calls. */
static long sys3(long n, long a, long b, long c)
{
  long r;
  __asm__ volatile("syscall" : "=a"(r) : "a"(n), "D"(a), "S"(b), "d"(c) : "rcx", "r11", "memory");
  return r;
}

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
  sys3(1, 1, (long)(buf + i + 1), 23 - i);
}

/* Ends the line and the program. */
static void finish(void)
{
  sys3(1, 1, (long)"\n", 1);
  sys3(60, 0, 0, 0);
  for (;;)
    {
    }
}
