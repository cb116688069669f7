// SPARC (32-bit, v8+ and v9): relocation numbers, e_flags bits and other values that only
// this machine uses.
//
// Processor-specific section, symbol and dynamic values that generic code
// reads (STT_SPARC_REGISTER, DT_SPARC_REGISTER) are in elf/constants.h.

#ifndef QUARN_ELF_SPARC_H
#define QUARN_ELF_SPARC_H

#include <cstdint>

#include "elf/constants.h"

namespace quarn {
namespace elf {

// Relocation types.
inline constexpr uint32_t R_SPARC_NONE = 0;
// Each value must equal the number stored in a relocation's type field, so none of these may be
// renumbered or reused. Names and numbers are separate things: a name's digits give no hint of its
// value.
inline constexpr uint32_t R_SPARC_8 = 1;
inline constexpr uint32_t R_SPARC_16 = 2;
inline constexpr uint32_t R_SPARC_32 = 3;
inline constexpr uint32_t R_SPARC_DISP8 = 4;
inline constexpr uint32_t R_SPARC_DISP16 = 5;
inline constexpr uint32_t R_SPARC_DISP32 = 6;
inline constexpr uint32_t R_SPARC_WDISP30 = 7;
inline constexpr uint32_t R_SPARC_WDISP22 = 8;
inline constexpr uint32_t R_SPARC_HI22 = 9;
inline constexpr uint32_t R_SPARC_22 = 10;
inline constexpr uint32_t R_SPARC_13 = 11;
inline constexpr uint32_t R_SPARC_LO10 = 12;
inline constexpr uint32_t R_SPARC_GOT10 = 13;
inline constexpr uint32_t R_SPARC_GOT13 = 14;
inline constexpr uint32_t R_SPARC_GOT22 = 15;
inline constexpr uint32_t R_SPARC_PC10 = 16;
inline constexpr uint32_t R_SPARC_PC22 = 17;
inline constexpr uint32_t R_SPARC_WPLT30 = 18;
inline constexpr uint32_t R_SPARC_COPY = 19;
inline constexpr uint32_t R_SPARC_GLOB_DAT = 20;
inline constexpr uint32_t R_SPARC_JMP_SLOT = 21;
inline constexpr uint32_t R_SPARC_RELATIVE = 22;
inline constexpr uint32_t R_SPARC_UA32 = 23;
inline constexpr uint32_t R_SPARC_PLT32 = 24;
inline constexpr uint32_t R_SPARC_HIPLT22 = 25;
inline constexpr uint32_t R_SPARC_LOPLT10 = 26;
inline constexpr uint32_t R_SPARC_PCPLT32 = 27;
inline constexpr uint32_t R_SPARC_PCPLT22 = 28;
inline constexpr uint32_t R_SPARC_PCPLT10 = 29;
inline constexpr uint32_t R_SPARC_10 = 30;
inline constexpr uint32_t R_SPARC_11 = 31;
// Here 32 is only the type number for the 64-bit relocation. Code that needs a field width must
// take it from a per-type switch or table, not from this value.
inline constexpr uint32_t R_SPARC_64 = 32;
inline constexpr uint32_t R_SPARC_OLO10 = 33;
inline constexpr uint32_t R_SPARC_HH22 = 34;
inline constexpr uint32_t R_SPARC_HM10 = 35;
inline constexpr uint32_t R_SPARC_LM22 = 36;
inline constexpr uint32_t R_SPARC_PC_HH22 = 37;
inline constexpr uint32_t R_SPARC_PC_HM10 = 38;
inline constexpr uint32_t R_SPARC_PC_LM22 = 39;
inline constexpr uint32_t R_SPARC_WDISP16 = 40;
inline constexpr uint32_t R_SPARC_WDISP19 = 41;
inline constexpr uint32_t R_SPARC_GLOB_JMP = 42;
inline constexpr uint32_t R_SPARC_7 = 43;
inline constexpr uint32_t R_SPARC_5 = 44;
inline constexpr uint32_t R_SPARC_6 = 45;
inline constexpr uint32_t R_SPARC_DISP64 = 46;
inline constexpr uint32_t R_SPARC_PLT64 = 47;
inline constexpr uint32_t R_SPARC_HIX22 = 48;
inline constexpr uint32_t R_SPARC_LOX10 = 49;
inline constexpr uint32_t R_SPARC_H44 = 50;
inline constexpr uint32_t R_SPARC_M44 = 51;
inline constexpr uint32_t R_SPARC_L44 = 52;
inline constexpr uint32_t R_SPARC_REGISTER = 53;
inline constexpr uint32_t R_SPARC_UA64 = 54;
inline constexpr uint32_t R_SPARC_UA16 = 55;
inline constexpr uint32_t R_SPARC_TLS_GD_HI22 = 56;
inline constexpr uint32_t R_SPARC_TLS_GD_LO10 = 57;
inline constexpr uint32_t R_SPARC_TLS_GD_ADD = 58;
inline constexpr uint32_t R_SPARC_TLS_GD_CALL = 59;
inline constexpr uint32_t R_SPARC_TLS_LDM_HI22 = 60;
inline constexpr uint32_t R_SPARC_TLS_LDM_LO10 = 61;
inline constexpr uint32_t R_SPARC_TLS_LDM_ADD = 62;
inline constexpr uint32_t R_SPARC_TLS_LDM_CALL = 63;
inline constexpr uint32_t R_SPARC_TLS_LDO_HIX22 = 64;
inline constexpr uint32_t R_SPARC_TLS_LDO_LOX10 = 65;
inline constexpr uint32_t R_SPARC_TLS_LDO_ADD = 66;
inline constexpr uint32_t R_SPARC_TLS_IE_HI22 = 67;
inline constexpr uint32_t R_SPARC_TLS_IE_LO10 = 68;
inline constexpr uint32_t R_SPARC_TLS_IE_LD = 69;
inline constexpr uint32_t R_SPARC_TLS_IE_LDX = 70;
inline constexpr uint32_t R_SPARC_TLS_IE_ADD = 71;
inline constexpr uint32_t R_SPARC_TLS_LE_HIX22 = 72;
inline constexpr uint32_t R_SPARC_TLS_LE_LOX10 = 73;
inline constexpr uint32_t R_SPARC_TLS_DTPMOD32 = 74;
inline constexpr uint32_t R_SPARC_TLS_DTPMOD64 = 75;
inline constexpr uint32_t R_SPARC_TLS_DTPOFF32 = 76;
inline constexpr uint32_t R_SPARC_TLS_DTPOFF64 = 77;
inline constexpr uint32_t R_SPARC_TLS_TPOFF32 = 78;
inline constexpr uint32_t R_SPARC_TLS_TPOFF64 = 79;
inline constexpr uint32_t R_SPARC_GOTDATA_HIX22 = 80;
inline constexpr uint32_t R_SPARC_GOTDATA_LOX10 = 81;
inline constexpr uint32_t R_SPARC_GOTDATA_OP_HIX22 = 82;
inline constexpr uint32_t R_SPARC_GOTDATA_OP_LOX10 = 83;
inline constexpr uint32_t R_SPARC_GOTDATA_OP = 84;
inline constexpr uint32_t R_SPARC_H34 = 85;
inline constexpr uint32_t R_SPARC_SIZE32 = 86;
inline constexpr uint32_t R_SPARC_SIZE64 = 87;
inline constexpr uint32_t R_SPARC_WDISP10 = 88;
// The numbering jumps from 88 to 248. A type between 89 and 247 read from a file therefore matches
// none of these constants. Any table indexed by type must either cover up to 251 or handle these
// four values on their own.
inline constexpr uint32_t R_SPARC_JMP_IREL = 248;
inline constexpr uint32_t R_SPARC_IRELATIVE = 249;
inline constexpr uint32_t R_SPARC_GNU_VTINHERIT = 250;
inline constexpr uint32_t R_SPARC_GNU_VTENTRY = 251;

// e_flags: the memory model in the low two bits, extension bits above.
inline constexpr uint32_t EF_SPARCV9_MM = 0x3;
// TSO is zero, so it cannot be tested as a bit and must be compared after masking. For example,
// flags 0x102 & EF_SPARCV9_MM gives 0x2, which is RMO. Flags 0x100 gives 0x0, which is TSO.
inline constexpr uint32_t EF_SPARCV9_TSO = 0x0;
inline constexpr uint32_t EF_SPARCV9_PSO = 0x1;
inline constexpr uint32_t EF_SPARCV9_RMO = 0x2;
inline constexpr uint32_t EF_SPARC_32PLUS = 0x100;
inline constexpr uint32_t EF_SPARC_SUN_US1 = 0x200;
inline constexpr uint32_t EF_SPARC_HAL_R1 = 0x400;
inline constexpr uint32_t EF_SPARC_SUN_US3 = 0x800;
// This mask is the union of the four extension bits above: 0x100|0x200|0x400|0x800 = 0xf00. For
// example, flags 0x302 & 0xf00 gives 0x300, meaning 32PLUS and SUN_US1 are set, while the low 0x2
// stays in the memory-model field.
inline constexpr uint32_t EF_SPARC_EXT_MASK = 0xf00;
// This bit lies outside both EF_SPARCV9_MM and EF_SPARC_EXT_MASK, so masking with either one
// neither tests nor clears it.
inline constexpr uint32_t EF_SPARC_LEDATA = 0x800000;

} // namespace elf
} // namespace quarn

#endif // QUARN_ELF_SPARC_H
