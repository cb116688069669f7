// Whether the laid-out output can be written in its ELF class: in a 32-bit
// output every address, size and file offset must fit in 32 bits.
#ifndef QUARN_LINKER_LAYOUT_CLASS_LIMITS_H
#define QUARN_LINKER_LAYOUT_CLASS_LIMITS_H

#include <cstdint>

namespace quarn
{

class Output_layout;

// Checks the sections and segments of LAYOUT once their addresses and file
// offsets are set, and the file size FILE_SIZE; the first one that does
// not fit in a 32-bit output is a fatal error that names it and, when one
// of them is to blame, the input file and section that push it over.
void check_output_fits_class(const Output_layout* layout, int64_t file_size);

} // namespace quarn

#endif // QUARN_LINKER_LAYOUT_CLASS_LIMITS_H
