// MIPS: relocation numbers, e_flags bits and other values that only
// this machine uses.
//
// The R_MIPS_* relocation numbers are added here together with the
// backend that uses them. Processor-specific section, segment and dynamic
// values that generic code reads are in elf/constants.h.

#ifndef QUARN_ELF_MIPS_H
#define QUARN_ELF_MIPS_H

#include <cstdint>

#include "elf/constants.h"

namespace quarn {
namespace elf {

} // namespace elf
} // namespace quarn

#endif // QUARN_ELF_MIPS_H
