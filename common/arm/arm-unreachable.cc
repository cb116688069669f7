/*
 * Holds one process-wide handler for broken-invariant reports and calls it first; if none is set
 * or it returns, prints the location and exits with status 1.
 */
#include "common/arm/arm-unreachable.h"

#include <cstdio>
#include <cstdlib>

namespace quarn
{

namespace
{

Arm_unreachable_handler handler = nullptr;

} // namespace

void
set_arm_unreachable_handler(Arm_unreachable_handler h)
{
  handler = h;
}

void
arm_code_unreachable_at(const char* file, int line, const char* function)
{
  if (handler != nullptr)
    handler(file, line, function);
  fprintf(stderr, "internal error in %s, at %s:%d\n", function, file, line);
  exit(1);
}

} // namespace quarn
