/* Unwinding through the frames of the program and back out of a callback,
   which needs .eh_frame and its search table right. */
#include <stdio.h>
#include <unwind.h>

static int frames;

static _Unwind_Reason_Code
count_frame(struct _Unwind_Context* context, void* arg)
{
  (void)context;
  (void)arg;
  ++frames;
  return _URC_NO_REASON;
}

__attribute__((noinline)) int
level3(int x)
{
  _Unwind_Backtrace(count_frame, 0);
  return x + 1;
}

__attribute__((noinline)) int
level2(int x)
{
  return level3(x) * 2;
}

__attribute__((noinline)) int
level1(int x)
{
  return level2(x) + 3;
}

int
main(void)
{
  int v = level1(1);
  printf("value %d, frames %s\n", v, frames >= 5 ? "ok" : "short");
  return frames >= 5 ? 0 : 1;
}
