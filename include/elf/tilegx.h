// TILE-Gx: relocation numbers, e_flags bits and other values that only
// this machine uses.
//
// The R_TILEGX_* relocation numbers are added here together with the
// backend that uses them. Processor-specific section, segment and dynamic
// values that generic code reads are in elf/constants.h.

#ifndef QUARN_ELF_TILEGX_H
#define QUARN_ELF_TILEGX_H

#include <cstdint>

#include "elf/constants.h"

namespace quarn {
namespace elf {

} // namespace elf
} // namespace quarn

#endif // QUARN_ELF_TILEGX_H
