/* Many library functions, each called once through the GOT, so each
   through a lazy-binding stub of its own. */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Sums the results of about twenty C library calls and prints the total on standard output. Each
   call is made once, and each term is chosen so that it equals the number in its trailing comment,
   which makes the printed total 249. */
int
main(void)
{
  char buf[64];
  long total = 0;
  total += abs(-3);                          /* 3 */
  total += labs(-4L);                        /* 4 */
  total += atoi("5");                        /* 5 */
  total += atol("6");                        /* 6 */
  total += strtol("7", 0, 10);               /* 7 */
  total += (long)strlen("12345678");         /* 8 */
  total += strchr("abcdefghij", 'j') - "abcdefghij" + 0; /* 9 */
  strcpy(buf, "0123456789");
  total += (long)strlen(buf);                /* 10 */
  strcat(buf, "x");
  total += (long)strlen(buf);                /* 11 */
  total += memcmp("a", "a", 1) + 12;         /* 12 */
  memset(buf, 'z', 13);
  buf[13] = 0;
  total += (long)strspn(buf, "z");           /* 13 */
  /* The 15 bytes copied include the terminating NUL, so strcspn counts the 14 letters before it. */
  memcpy(buf, "abcdefghijklmn", 15);
  total += (long)strcspn(buf, "\n");         /* 14 */
  total += toupper('a') - 'A' + 15;          /* 15 */
  total += tolower('A') - 'a' + 16;          /* 16 */
  total += strncmp("abc", "abd", 2) + 17;    /* 17 */
  total += (long)(strrchr("aaaaaaaaaaaaaaaaaa", 'a') - "aaaaaaaaaaaaaaaaaa") ; /* 17 */
  total += strtoul("19", 0, 10);             /* 19 */
  snprintf(buf, sizeof buf, "%d", 20);
  total += atoi(buf);                        /* 20 */
  total += (long)strnlen("abcdefghijklmnopqrstu", 64); /* 21 */
  /* The copy comes from heap memory and is freed only after its length has been added. */
  char* d = strdup("abcdefghijklmnopqrstuv");
  total += (long)strlen(d);                  /* 22 */
  free(d);
  printf("%ld\n", total);
  return 0;
}
