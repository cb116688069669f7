/* A program against the C library: calls through the GOT (or, built
   non-PIC, through PLT entries), library data reached through the GOT or
   copied into the program, a function address compared across modules. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

extern char** environ;
static int counter = 3;

int
bump(int x)
{
  return x + counter;
}

int (*volatile compare)(const char*, const char*) = strcmp;
/* A data word alone against library data: no copy is needed for it. */
char*** volatile environ_ref = &environ;

int
main(int argc, char** argv)
{
  (void)argv;
  printf("hello %d\n", bump(argc));
  char* p = malloc(16);
  snprintf(p, 16, "%s", "abc");
  puts(p);
  free(p);
  if (compare != strcmp)
    return 3;
  if (environ == 0 || *environ_ref != environ)
    return 4;
  fputs("done\n", stdout);
  return 0;
}
