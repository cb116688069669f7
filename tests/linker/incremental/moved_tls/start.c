/* A program without the C library whose globals and thread-local
   variables move between versions of set.c: _start points the thread
   pointer at a block of its own (the variables lie below it and start
   out zero), sets the variables through set.c and prints them twice
   through show.c. */
#include "print_numbers.h"
extern void set_all(void);
extern void show(void);
static long area[512] __attribute__((aligned(64)));
void _start(void)
{
  long *tp = &area[256];
#if defined(__s390x__)
  unsigned long v = (unsigned long)tp;
  __asm__ volatile("sar %%a1, %0\n\tsrlg %0, %0, 32\n\tsar %%a0, %0" : "+d"(v));
#else
  *tp = (long)tp;
  sys3(158, 0x1002, (long)tp, 0); /* arch_prctl (ARCH_SET_FS) */
#endif
  set_all();
  show();
  show();
  finish();
}
