/* Raw Linux system calls of the freestanding MIPS test programs, for each
   ABI. */
#if _MIPS_SIM == _ABIO32
#define SYS_write 4004
#define SYS_exit 4001
#define SYS_set_thread_area 4283
#elif _MIPS_SIM == _ABI64
#define SYS_write 5001
#define SYS_exit 5058
#define SYS_set_thread_area 5242
#else
#define SYS_write 6001
#define SYS_exit 6058
#define SYS_set_thread_area 6246
#endif

static long
sys3(long n, long a, long b, long c)
{
  /* The call number goes in $2 and the arguments in $4 to $6; the kernel returns the result in $2
     and flags failure in $7, which is dropped. */
  register long v0 __asm__("$2") = n;
  register long a0 __asm__("$4") = a;
  register long a1 __asm__("$5") = b;
  register long a2 __asm__("$6") = c;
  register long a3 __asm__("$7");
  /* The clobbers keep the compiler from leaving live values in registers that the kernel entry may
     change. */
  __asm__ volatile("syscall"
                   : "+r"(v0), "=r"(a3)
                   : "r"(a0), "r"(a1), "r"(a2)
                   : "memory", "$1", "$3", "$8", "$9", "$10", "$11", "$12", "$13", "$14",
                     "$15", "$24", "$25");
  return v0;
}
