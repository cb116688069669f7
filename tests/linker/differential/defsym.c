/* Symbols the link defines: baz is an alias of print, called through a
   function pointer, and foo and foo_end are absolute addresses, read
   through the GOT in position-independent code. */
#include <stdio.h>

void print(void) { puts("print"); }
void baz(void);
extern char foo[];
extern char foo_end[];

int main(void)
{
  void (*volatile call)(void) = baz;
  call();
  printf("alias is print %d\n", call == print);
  printf("foo %#lx foo_end %#lx\n", (unsigned long)foo, (unsigned long)foo_end);
  return 0;
}
