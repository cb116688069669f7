#include "linker/incremental/incremental.h"

#include "linker/core/quarn.h"

namespace quarn
{

// Not built yet.
void Incremental_input_list::record_command_line(int, const char* const*)
{
  quarn_unreachable();
}

} // namespace quarn
