#include "linker/debug/leb128.h"

#include "linker/core/errors.h"
#include "linker/core/quarn.h"

namespace quarn
{

void
warn_overlong_leb128()
{
  report_warning(_("Unusually large LEB128 decoded, debug information may be corrupted"));
}

} // namespace quarn
