// Relocation-framework services that the layout needs and that the
// relocation framework does not offer yet; each stands for the operation
// named in its comment.
#ifndef QUARN_LINKER_OUTPUT_PENDING_RELOC_H
#define QUARN_LINKER_OUTPUT_PENDING_RELOC_H

namespace quarn
{

class Reloc_strategy_list;
class Output_section_data;

// Reloc_strategy_list::set_output_data (data): once per list.
void pending_strategy_set_output_data(Reloc_strategy_list* list, Output_section_data* data);

} // namespace quarn

#endif // QUARN_LINKER_OUTPUT_PENDING_RELOC_H
