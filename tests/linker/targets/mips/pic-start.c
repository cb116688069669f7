/* Non-PIC entry: sets up nothing PIC code relies on, so the jump into the
   PIC object must go through a stub that loads $25. */
#include "mips-sys.h"

extern int pic_main(void);

void
__start(void)
{
  __asm__ volatile("lui $28, %hi(_gp)\n\taddiu $28, $28, %lo(_gp)");
  sys3(SYS_exit, pic_main(), 0, 0);
  for (;;)
    ;
}
