// Stand-ins for layout services the SECTIONS code calls; see the header.
#include "linker/script/script-layout-pending.h"

#include "linker/driver/quarn.h"

namespace quarn
{

// Each function here reports an internal error naming its file, line and function, which stops the
// link, so none returns a value to its caller.
Output_section*
script_pending_make_output_section(Output_layout*, const char*, bool)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

bool
script_input_sections_laid_out(const Output_layout*)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

Program_segment*
script_pending_make_segment(Output_layout*, uint32_t, uint32_t)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

// The vector is left untouched, since the call ends the link first.
void
script_pending_alloc_sections(const Output_layout*, std::vector<Output_section*>*)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

unsigned int
script_pending_segment_count(const Output_layout*)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

} // namespace quarn
