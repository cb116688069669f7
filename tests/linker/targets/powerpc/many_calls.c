// Calls to 26 different C library functions, each bound lazily through
// its own glink branch-table entry on first use.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <ctype.h>
// Orders ints by their difference; qsort and bsearch call it back through a pointer.
static int cmp(const void* a, const void* b) { return *(const int*)a - *(const int*)b; }
int main(int argc, char** argv)
{
  char buf[64], b2[64];
  int v[4] = { 4, 1, 3, 2 };
  long t = 0;
  // Each call names a distinct library function, so each needs its own lazy-binding entry; t keeps
  // the results live.
  t += abs(-3) + labs(-4) + atoi("5") + atol("6") + (long)strlen("seven");
  t += strcmp("a", "a") + strncmp("ab", "ac", 1) + (strchr("xyz", 'y') != NULL) + (strrchr("xyzy", 'y') != NULL);
  t += (strstr("needle", "ed") != NULL) + strtol("12", NULL, 10) + (long)strtoul("13", NULL, 10);
  memset(buf, 'a', 8); buf[8] = 0; memcpy(b2, buf, 9); memmove(b2 + 1, b2, 4);
  t += memcmp(buf, b2, 1) == 0;
  t += toupper('a') + tolower('B') + (isalpha('c') != 0) + (isdigit('4') != 0);
  qsort(v, 4, sizeof v[0], cmp);
  // qsort leaves v as 1,2,3,4, so bsearch finds key 3 and adds 3.
  int key = 3; t += *(int*)bsearch(&key, v, 4, sizeof v[0], cmp);
  snprintf(buf, sizeof buf, "%ld", t); sprintf(b2, "[%s]", buf);
  char* d = strdup(b2); puts(d); free(d);
  fputs("done\n", stdout);
  // The status is 0 when the program runs without arguments.
  return argc - 1;
}
