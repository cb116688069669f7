// i386 and IAMCU: relocation numbers.

#ifndef QUARN_ELF_I386_H
#define QUARN_ELF_I386_H

#include <cstdint>

#include "elf/constants.h"

namespace quarn {
namespace elf {

// Relocation types. IAMCU objects use the same numbers.
inline constexpr uint32_t R_386_NONE = 0;
// Each number is the type part of r_info, which in a 32-bit REL or RELA record is its low 8 bits,
// so every value here, up to 251, fits and a type read back is always below 256.
inline constexpr uint32_t R_386_32 = 1;
inline constexpr uint32_t R_386_PC32 = 2;
inline constexpr uint32_t R_386_GOT32 = 3;
inline constexpr uint32_t R_386_PLT32 = 4;
inline constexpr uint32_t R_386_COPY = 5;
inline constexpr uint32_t R_386_GLOB_DAT = 6;
inline constexpr uint32_t R_386_JUMP_SLOT = 7;
inline constexpr uint32_t R_386_RELATIVE = 8;
inline constexpr uint32_t R_386_GOTOFF = 9;
inline constexpr uint32_t R_386_GOTPC = 10;
inline constexpr uint32_t R_386_32PLT = 11;
// The numbering jumps from 11 to 14, so 12 and 13 have no name here; code that maps types through
// a table must treat those two slots as unknown rather than assume one entry per number.
inline constexpr uint32_t R_386_TLS_TPOFF = 14;
inline constexpr uint32_t R_386_TLS_IE = 15;
inline constexpr uint32_t R_386_TLS_GOTIE = 16;
inline constexpr uint32_t R_386_TLS_LE = 17;
inline constexpr uint32_t R_386_TLS_GD = 18;
inline constexpr uint32_t R_386_TLS_LDM = 19;
inline constexpr uint32_t R_386_16 = 20;
inline constexpr uint32_t R_386_PC16 = 21;
inline constexpr uint32_t R_386_8 = 22;
inline constexpr uint32_t R_386_PC8 = 23;
// The TLS numbers resume at 24 after the small-width types 20 to 23 and run on to 37, so TLS
// handling cannot be picked out with one contiguous range test starting at 14.
inline constexpr uint32_t R_386_TLS_GD_32 = 24;
inline constexpr uint32_t R_386_TLS_GD_PUSH = 25;
inline constexpr uint32_t R_386_TLS_GD_CALL = 26;
inline constexpr uint32_t R_386_TLS_GD_POP = 27;
inline constexpr uint32_t R_386_TLS_LDM_32 = 28;
inline constexpr uint32_t R_386_TLS_LDM_PUSH = 29;
inline constexpr uint32_t R_386_TLS_LDM_CALL = 30;
inline constexpr uint32_t R_386_TLS_LDM_POP = 31;
inline constexpr uint32_t R_386_TLS_LDO_32 = 32;
inline constexpr uint32_t R_386_TLS_IE_32 = 33;
inline constexpr uint32_t R_386_TLS_LE_32 = 34;
inline constexpr uint32_t R_386_TLS_DTPMOD32 = 35;
inline constexpr uint32_t R_386_TLS_DTPOFF32 = 36;
inline constexpr uint32_t R_386_TLS_TPOFF32 = 37;
inline constexpr uint32_t R_386_SIZE32 = 38;
inline constexpr uint32_t R_386_TLS_GOTDESC = 39;
inline constexpr uint32_t R_386_TLS_DESC_CALL = 40;
inline constexpr uint32_t R_386_TLS_DESC = 41;
inline constexpr uint32_t R_386_IRELATIVE = 42;
inline constexpr uint32_t R_386_GOT32X = 43;
// The last two sit at 250 and 251, after a gap that follows 43, so a table indexed directly by
// type needs 252 slots, while one sized 44 must range-check the type first.
inline constexpr uint32_t R_386_GNU_VTINHERIT = 250;
inline constexpr uint32_t R_386_GNU_VTENTRY = 251;

} // namespace elf
} // namespace quarn

#endif // QUARN_ELF_I386_H
