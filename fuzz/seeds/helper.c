// The second object of the program: a merged string constant and a weak
// definition.
static const char greeting[] = "hello from the helper";
__attribute__((weak)) int tunable = 4;

int helper(int value)
{
  return value * tunable + greeting[value & 7];
}

// The thread pointer for the thread-local data of a static program.
#if defined(__arm__)
__asm__(".globl __aeabi_read_tp\n"
        ".type __aeabi_read_tp, %function\n"
        "__aeabi_read_tp:\n"
        "  mrc p15, 0, r0, c13, c0, 3\n"
        "  bx lr\n");
#endif
