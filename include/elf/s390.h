// S/390 and z/Architecture: relocation numbers, e_flags bits and other values that only
// this machine uses.
//
// The R_390_* relocation numbers are added here together with the
// backend that uses them. Processor-specific section, segment and dynamic
// values that generic code reads are in elf/constants.h.

#ifndef QUARN_ELF_S390_H
#define QUARN_ELF_S390_H

#include <cstdint>

#include "elf/constants.h"

namespace quarn {
namespace elf {

} // namespace elf
} // namespace quarn

#endif // QUARN_ELF_S390_H
