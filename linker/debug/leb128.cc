// The linker warns about LEB128 numbers too long to be sound.
#include "common/dwarf/leb128.h"

#include "linker/core/errors.h"
#include "linker/core/quarn.h"

namespace quarn
{

namespace
{

void
warn_overlong()
{
  report_warning(_("Unusually large LEB128 decoded, debug information may be corrupted"));
}

// Installed before main runs: the core library is linked whole.
[[maybe_unused]] const bool installed = (overlong_leb128_handler = warn_overlong, true);

} // namespace

} // namespace quarn
