/* A hosted sample: the compiler driver links it with quarn against the
   Debian armhf C library. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int compare(const void *a, const void *b)
{
  return strcmp(*(const char *const *)a, *(const char *const *)b);
}

int main(int argc, char **argv)
{
  const char *words[] = {"quarn", "links", "hello", "from"};
  size_t n = sizeof words / sizeof words[0];
  qsort(words, n, sizeof words[0], compare);
  printf("sorted:");
  for (size_t i = 0; i < n; i++)
    printf(" %s", words[i]);
  printf("\nhello from quarn via %s\n", argc > 1 ? argv[1] : "clang");
  return 0;
}
