/* A freestanding program: ARM and Thumb code calling each other, globals in
   .data and .bss, read-only strings, and function pointers. */
int sys_write(int fd, const void *buf, unsigned len);
void sys_exit(int status) __attribute__((noreturn));

static const char greeting[] = "hello from quarn\n";
int counter = 40;          /* .data */
int table[16];             /* .bss */

__attribute__((target("arm"))) static int twice(int x) { return 2 * x; }
static int (*volatile op)(int) = twice;

static unsigned length(const char *s)
{
  unsigned n = 0;
  while (s[n])
    n++;
  return n;
}

int main(void)
{
  for (int i = 0; i < 16; i++)
    table[i] = i;
  counter += table[1] + op(table[1]) - 1;   /* 40 + 1 + 2 - 1 = 42 */
  sys_write(1, greeting, length(greeting));
  return counter;
}
