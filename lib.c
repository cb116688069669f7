/* Doubles its input through a static helper and adds one when shared_common is 7. */
int counter = 10;
int shared_common;
static int helper(int x) { return x * 2; }
int twice(int x) { return helper(x) + (shared_common == 7); }
const char message[] = "hello";
