/* Zeroed thread-local data in .tbss and in a section of its own
   (.tcommon), beside initialised data: each block is written with its own
   values and read back, so blocks laid over one another show as wrong
   numbers. */
#include <stdio.h>

__asm__(".section .tcommon,\"awT\",%nobits\n"
        ".globl tls_block\n"
        ".type tls_block,%object\n"
        ".size tls_block,16\n"
        ".p2align 3\n"
        "tls_block:\n"
        ".zero 16\n"
        ".previous\n");
extern __thread int tls_block[4];
__thread int tls_data[3] = { 10, 20, 30 };
static __thread long tls_zero[5];

int main(void)
{
  for (int i = 0; i < 5; ++i)
    tls_zero[i] = 100 * (i + 1);
  for (int i = 0; i < 4; ++i)
    tls_block[i] = -(i + 1);
  printf("data %d %d %d\n", tls_data[0], tls_data[1], tls_data[2]);
  printf("zero %ld %ld %ld %ld %ld\n", tls_zero[0], tls_zero[1], tls_zero[2], tls_zero[3],
         tls_zero[4]);
  printf("block %d %d %d %d\n", tls_block[0], tls_block[1], tls_block[2], tls_block[3]);
  return 0;
}
