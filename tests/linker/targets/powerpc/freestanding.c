// A freestanding PowerPC program for the end-to-end tests: _start sets up
// its own thread pointer from the PT_TLS template, reads thread-local
// variables of all four access models (compiled -fPIC, so the general- and
// local-dynamic ones call __tls_get_addr, which it defines itself), prints
// through write(2) and exits with status 22.
typedef unsigned long ulong;

#if defined(__powerpc64__)
#define TP_REG "13"
#else
#define TP_REG "2"
#endif

static long sys3(long nr, long a, long b, long c)
{
  register long r0 __asm__("r0") = nr;
  register long r3 __asm__("r3") = a;
  register long r4 __asm__("r4") = b;
  register long r5 __asm__("r5") = c;
  __asm__ volatile("sc" : "+r"(r0), "+r"(r3), "+r"(r4), "+r"(r5)
                   : : "memory", "cr0", "r6", "r7", "r8", "r9", "r10", "r11", "r12");
  return r3;
}

static void put(const char* s)
{
  ulong n = 0;
  while (s[n])
    ++n;
  sys3(4, 1, (long)s, (long)n);
}

static void put_num(long v)
{
  char buf[24];
  int i = 23;
  buf[i] = 0;
  if (v == 0)
    buf[--i] = '0';
  while (v > 0)
    {
      buf[--i] = (char)('0' + v % 10);
      v /= 10;
    }
  put(buf + i);
}

__thread int gd_var __attribute__((tls_model("global-dynamic"))) = 11;
static __thread int ld_var __attribute__((tls_model("local-dynamic"))) = 22;
__thread int ie_var __attribute__((tls_model("initial-exec"))) = 33;
__thread int le_var __attribute__((tls_model("local-exec")));

struct elf_phdr64 { unsigned int type, flags; ulong off, vaddr, paddr, filesz, memsz, align; };
struct elf_phdr32 { ulong type, off, vaddr, paddr, filesz, memsz, flags, align; };
extern const char __ehdr_start[];
static char tls_area[4096] __attribute__((aligned(64)));

// Copies the TLS template into tls_area and points the thread pointer
// 0x7000 past its start.
static void setup_tls(void)
{
#if defined(__powerpc64__)
  ulong phoff = *(const ulong*)(__ehdr_start + 32);
  unsigned short phnum = *(const unsigned short*)(__ehdr_start + 56);
  const struct elf_phdr64* ph = (const struct elf_phdr64*)(__ehdr_start + phoff);
#else
  ulong phoff = *(const ulong*)(__ehdr_start + 28);
  unsigned short phnum = *(const unsigned short*)(__ehdr_start + 44);
  const struct elf_phdr32* ph = (const struct elf_phdr32*)(__ehdr_start + phoff);
#endif
  for (int i = 0; i < phnum; ++i)
    if (ph[i].type == 7)
      for (ulong j = 0; j < ph[i].filesz; ++j)
        tls_area[j] = ((const char*)ph[i].vaddr)[j];
  char* tp = tls_area + 0x7000;
  __asm__ volatile("mr " TP_REG ", %0" : : "r"(tp) : "memory");
}

void* __tls_get_addr(ulong* ti)
{
  char* tp;
  __asm__("mr %0, " TP_REG : "=r"(tp));
  return tp - 0x7000 + ti[1] + 0x8000;
}

int twice(int x) __attribute__((noinline));
int twice(int x) { return 2 * x; }

static const char* messages[] = { "hello ", "from ", "quarn\n" };

__attribute__((noinline)) int run(void)
{
  for (int i = 0; i < 3; ++i)
    put(messages[i]);
  le_var = 44;
  put("tls ");
  put_num(gd_var);
  put(" ");
  put_num(ld_var);
  put(" ");
  put_num(ie_var);
  put(" ");
  put_num(le_var);
  put("\n");
  return twice(gd_var + ld_var + ie_var + le_var) / 10;
}

void _start(void)
{
  setup_tls();
  sys3(1, run(), 0, 0);
}
