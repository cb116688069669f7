// A freestanding program with a bit of everything a reader meets: data,
// zero-filled data, read-only strings, thread-local data, function pointers,
// a jump table, calls into another object and into an archive member.
extern int helper(int value);
extern int lib_square(int value);
extern int lib_twice(int value);

static const char* const words[] = { "alpha", "beta", "gamma", "delta" };
int counter = 3;
int zeroed[64];
__thread int tls_counter = 5;
__thread int tls_zero[4];
static int (*const operations[])(int) = { helper, lib_square, lib_twice };

static int classify(int v)
{
  switch (v & 7)
    {
    case 0: return 11;
    case 1: return 23;
    case 2: return 5;
    case 3: return 71;
    case 4: return 2;
    case 5: return 9;
    default: return 1;
    }
}

int main(void)
{
  int total = counter + tls_counter + tls_zero[1];
  for (int i = 0; i < 3; ++i)
    total += operations[i](i + zeroed[i]);
  total += words[total & 3][0] + classify(total);
  return total & 0x7f;
}

void _start(void)
{
  int status = main();
#if defined(__arm__)
  __asm__ volatile("mov r0, %0\n\tmov r7, #1\n\tsvc #0" : : "r"(status) : "r0", "r7");
#else
  (void)status;
#endif
  for (;;)
    ;
}
