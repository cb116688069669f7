#include "common/arm/arm-unreachable.h"

#include <cstdio>
#include <cstdlib>

namespace quarn
{

void
arm_code_unreachable_at(const char* file, int line)
{
  fprintf(stderr, "internal error in the shared ARM code at %s:%d\n", file, line);
  abort();
}

} // namespace quarn
