/* A freestanding MIPS program: raw system calls, data reached through
   absolute high/low pairs and data words, calls into a second object. */
#if _MIPS_SIM == _ABIO32
#define SYS_write 4004
#define SYS_exit 4001
#elif _MIPS_SIM == _ABI64
#define SYS_write 5001
#define SYS_exit 5058
#else
#define SYS_write 6001
#define SYS_exit 6058
#endif

extern int scale(int x);
extern const char greeting[];
extern int counter;

static long
sys3(long n, long a, long b, long c)
{
  register long v0 __asm__("$2") = n;
  register long a0 __asm__("$4") = a;
  register long a1 __asm__("$5") = b;
  register long a2 __asm__("$6") = c;
  register long a3 __asm__("$7");
  __asm__ volatile("syscall"
                   : "+r"(v0), "=r"(a3)
                   : "r"(a0), "r"(a1), "r"(a2)
                   : "memory", "$1", "$3", "$8", "$9", "$10", "$11", "$12", "$13", "$14",
                     "$15", "$24", "$25");
  return v0;
}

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
