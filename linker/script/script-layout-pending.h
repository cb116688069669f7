// Layout services that the SECTIONS code needs and that the layout does not
// offer yet; each stands for the layout operation named in its comment and
// stops the link with an internal error when reached.
#ifndef QUARN_LINKER_SCRIPT_SCRIPT_LAYOUT_PENDING_H
#define QUARN_LINKER_SCRIPT_SCRIPT_LAYOUT_PENDING_H

#include <cstdint>
#include <vector>

namespace quarn
{

class Output_layout;
class Output_section;
class Program_segment;

// Output_layout: make an output section for the script by name and script
// section type (NOLOAD or normal), marked as placed by the script.
Output_section* script_pending_make_output_section(Output_layout* layout, const char* name,
                                                   bool is_noload);

// Output_layout: whether input sections have been laid out already.
bool script_input_sections_laid_out(const Output_layout* layout);

// Output_layout: make a segment with a type and flags.
Program_segment* script_pending_make_segment(Output_layout* layout, uint32_t type,
                                             uint32_t flags);

// Output_layout: the SHF_ALLOC output sections, in the layout's order.
void script_pending_alloc_sections(const Output_layout* layout,
                                   std::vector<Output_section*>* sections);

// Output_layout: the number of segments made so far.
unsigned int script_pending_segment_count(const Output_layout* layout);

} // namespace quarn

#endif // QUARN_LINKER_SCRIPT_SCRIPT_LAYOUT_PENDING_H
