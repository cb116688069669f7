/* Non-PIC entry: sets up nothing PIC code relies on, so the jump into the
   PIC object must go through a stub that loads $25. */
#if _MIPS_SIM == _ABIO32
#define SYS_exit 4001
#elif _MIPS_SIM == _ABI64
#define SYS_exit 5058
#else
#define SYS_exit 6058
#endif
extern int pic_main(void);

void
__start(void)
{
  __asm__ volatile("lui $28, %hi(_gp)\n\taddiu $28, $28, %lo(_gp)");
  register long v0 __asm__("$2") = SYS_exit;
  register long a0 __asm__("$4") = pic_main();
  __asm__ volatile("syscall" : "+r"(v0) : "r"(a0) : "memory");
  for (;;)
    ;
}
