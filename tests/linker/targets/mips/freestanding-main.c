/* A freestanding MIPS program: raw system calls, data reached through
   absolute high/low pairs and data words, calls into a second object. */
#include "mips-sys.h"

extern int scale(int x);
extern const char greeting[];
extern int counter;

/* Pointers in data: word relocations. */
static const char* const parts[] = { greeting, " from quarn\n" };

static unsigned long
length(const char* s)
{
  unsigned long n = 0;
  while (s[n] != 0)
    ++n;
  return n;
}

void
__start(void)
{
  /* No start-up code sets the small-data base register here. */
  __asm__ volatile("lui $28, %hi(_gp)\n\taddiu $28, $28, %lo(_gp)");
  for (int i = 0; i < 2; ++i)
    sys3(SYS_write, 1, (long)parts[i], (long)length(parts[i]));
  counter += scale(5);
  sys3(SYS_exit, counter, 0, 0);
  for (;;)
    ;
}
