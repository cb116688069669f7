/* Position-independent code: data through GOT page entries, calls through
   the GOT, thread-local data through general- and initial-exec words. */
#include "mips-sys.h"

/* The thread's static TLS block; the thread pointer lies 0x7000 past its
   start. */
static long tls_block[1024] __attribute__((aligned(16)));

struct tls_index { unsigned long module, offset; };

void*
__tls_get_addr(struct tls_index* ti)
{
  return (char*)tls_block + ti->offset + 0x8000;
}

__thread int gd_counter __attribute__((tls_model("global-dynamic")));
extern __thread int ie_view __attribute__((tls_model("initial-exec"), alias("gd_counter")));

static int table[4] = { 1, 2, 3, 4 };
int shared_value = 10;
static const char message[] = "pic ok\n";

__attribute__((noinline)) static int
local_sum(const int* p, int n)
{
  int s = 0;
  for (int i = 0; i < n; ++i)
    s += p[i];
  return s;
}

__attribute__((noinline)) int
global_scale(int x)
{
  return x * shared_value;
}

int (*volatile fnptr)(int) = global_scale;

int
pic_main(void)
{
  sys3(SYS_set_thread_area, (long)tls_block + 0x7000, 0, 0);
  gd_counter = 7;
  int s = local_sum(table, 4);          /* 10 */
  int g = fnptr(2);                     /* 20 */
  int t = ie_view;                      /* 7 */
  sys3(SYS_write, 1, (long)message, sizeof message - 1);
  return s + g + t + global_scale(1);   /* 10 + 20 + 7 + 10 = 47 */
}
