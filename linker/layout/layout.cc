#include "linker/layout/layout.h"

#include "linker/driver/quarn.h"

namespace quarn
{

Output_layout::Output_layout(int number_of_input_files, Script_settings* script_settings)
  : number_of_input_files_(number_of_input_files), script_settings_(script_settings)
{
}

// Not built yet.
void Output_layout::load_section_ordering_file() { quarn_unreachable(); }

uint64_t Output_layout::output_file_size() const { quarn_unreachable(); }

void Output_layout::print_pool_stats() const { quarn_unreachable(); }

} // namespace quarn
