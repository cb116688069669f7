// TILE-Gx: relocation numbers, e_flags bits and other values that only
// this machine uses.
//
// The backend names most relocation types by their numbers, grouped in
// ranges; the ones it handles one by one have names here. Processor-specific
// section, segment and dynamic values that generic code reads are in
// elf/constants.h.

#ifndef QUARN_ELF_TILEGX_H
#define QUARN_ELF_TILEGX_H

#include <cstdint>

#include "elf/constants.h"

namespace quarn {
namespace elf {

inline constexpr unsigned int R_TILEGX_NONE = 0;
inline constexpr unsigned int R_TILEGX_64 = 1;
inline constexpr unsigned int R_TILEGX_32 = 2;
inline constexpr unsigned int R_TILEGX_16 = 3;
inline constexpr unsigned int R_TILEGX_8 = 4;
inline constexpr unsigned int R_TILEGX_64_PCREL = 5;
inline constexpr unsigned int R_TILEGX_32_PCREL = 6;
inline constexpr unsigned int R_TILEGX_16_PCREL = 7;
inline constexpr unsigned int R_TILEGX_8_PCREL = 8;
inline constexpr unsigned int R_TILEGX_COPY = 16;
inline constexpr unsigned int R_TILEGX_GLOB_DAT = 17;
inline constexpr unsigned int R_TILEGX_JMP_SLOT = 18;
inline constexpr unsigned int R_TILEGX_RELATIVE = 19;
inline constexpr unsigned int R_TILEGX_BROFF_X1 = 20;
inline constexpr unsigned int R_TILEGX_JUMPOFF_X1 = 21;
inline constexpr unsigned int R_TILEGX_JUMPOFF_X1_PLT = 22;
inline constexpr unsigned int R_TILEGX_DEST_IMM8_X1 = 27;
// 36-49: absolute 16-bit immediates (X0/X1 of HW0..HW3, then the _LAST
// forms of HW0..HW2); 50-63 the same PC-relative.
inline constexpr unsigned int R_TILEGX_IMM16_X0_HW0 = 36;
inline constexpr unsigned int R_TILEGX_IMM16_X1_HW2_LAST = 49;
inline constexpr unsigned int R_TILEGX_IMM16_X0_HW0_PCREL = 50;
inline constexpr unsigned int R_TILEGX_IMM16_X1_HW2_LAST_PCREL = 63;
inline constexpr unsigned int R_TILEGX_IRELATIVE = 90;
inline constexpr unsigned int R_TILEGX_TLS_DTPMOD64 = 106;
inline constexpr unsigned int R_TILEGX_TLS_DTPOFF64 = 107;
inline constexpr unsigned int R_TILEGX_TLS_TPOFF64 = 108;
inline constexpr unsigned int R_TILEGX_TLS_DTPMOD32 = 109;
inline constexpr unsigned int R_TILEGX_TLS_DTPOFF32 = 110;
inline constexpr unsigned int R_TILEGX_TLS_TPOFF32 = 111;
inline constexpr unsigned int R_TILEGX_TLS_GD_CALL = 112;
inline constexpr unsigned int R_TILEGX_TLS_IE_LOAD = 117;
inline constexpr unsigned int R_TILEGX_GNU_VTINHERIT = 128;
inline constexpr unsigned int R_TILEGX_GNU_VTENTRY = 129;

// Bundles are 64-bit words in the file's byte order. The two 16-bit
// immediate fields the linker patches most:
inline constexpr int TILEGX_X0_IMM16_SHIFT = 12;
inline constexpr int TILEGX_X1_IMM16_SHIFT = 43;

// PLT geometry: a 40-byte header, then one 40-byte entry (five bundles) per
// symbol.
inline constexpr unsigned int TILEGX_PLT_ENTRY_SIZE = 40;

} // namespace elf
} // namespace quarn

#endif // QUARN_ELF_TILEGX_H
