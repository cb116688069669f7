/* The second object of the freestanding program. */
const char greeting[] = "hello";
int counter = 2;
static int table[64] = { [40] = 8 };

__attribute__((noinline)) int
scale(int x)
{
  return x * table[40];
}
