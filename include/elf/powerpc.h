// 32- and 64-bit PowerPC: relocation numbers, e_flags bits and other values that only
// this machine uses.
//
// The R_PPC_ and R_PPC64_* relocation numbers are added here together with the
// backend that uses them. Processor-specific section, segment and dynamic
// values that generic code reads are in elf/constants.h.

#ifndef QUARN_ELF_POWERPC_H
#define QUARN_ELF_POWERPC_H

#include <cstdint>

#include "elf/constants.h"

namespace quarn {
namespace elf {

} // namespace elf
} // namespace quarn

#endif // QUARN_ELF_POWERPC_H
