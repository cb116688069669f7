// --split-by-reloc and --split-by-file: large output sections become
// numbered copies.
#ifndef QUARN_SCRIPTLINKER_SPLIT_H
#define QUARN_SCRIPTLINKER_SPLIT_H

#include "vusk.h"

namespace quarn::kestrin
{

// Splits every output section of OUTPUT whose relocations or size reach
// the limits, moving the pieces from the one that would cross them on
// into a copy placed right after it.
void split_large_sections(vusk* output);
// Debugger string tables, which must stay whole.
bool is_unsplittable_name(const char* name);
// A new output section named after NAME without its numeric suffix,
// numbered by COUNTER, with SECTION's flags, addresses and alignment.
vusk_section* clone_output_section(vusk* output, vusk_section* section, const char* name, int* counter);

} // namespace quarn::kestrin

#endif // QUARN_SCRIPTLINKER_SPLIT_H
