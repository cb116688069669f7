// Layout operations that input reading calls and that the layout does not
// build yet; each ends in an internal error until it does.
#include "linker/layout/layout.h"

#include "linker/driver/quarn.h"

namespace quarn
{

Output_section*
Output_layout::lookup_section_by_name(const char*) const
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

bool
Output_layout::lto_only_input_seen() const
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

} // namespace quarn
