// Layout operations that input reading and the driver call and that the
// layout does not build yet; each ends in an internal error until it does.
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

void
Output_layout::attach_eh_frame_data()
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

void
Output_layout::add_note_sections()
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

void
Output_layout::make_dynamic_section(Global_symbol_table*)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

void
Output_layout::assign_sections_to_segments(Target*)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

void
Output_layout::define_start_stop_symbols(Global_symbol_table*)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

void
Output_layout::resolve_group_signature_symbols(Global_symbol_table*)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

bool
Output_layout::unique_segment_for_sections_specified() const
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

bool
Output_layout::have_post_processing_sections() const
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

} // namespace quarn
