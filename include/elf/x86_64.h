// x86-64 (and x32): relocation numbers.
//
// Section, segment and symbol values of x86-64 (SHT_X86_64_UNWIND,
// SHF_X86_64_LARGE, SHN_X86_64_LCOMMON) are in elf/constants.h.

#ifndef QUARN_ELF_X86_64_H
#define QUARN_ELF_X86_64_H

#include <cstdint>

#include "elf/constants.h"

namespace quarn {
namespace elf {

// Relocation types.
inline constexpr uint32_t R_X86_64_NONE = 0;
// These numbers are stored in the relocation records of object files, so no value may change; each
// matches the x86-64 ELF psABI numbering.
inline constexpr uint32_t R_X86_64_64 = 1;
// The 32-bit PC-relative type: the field gets symbol plus addend minus the place, and the result
// must fit in a signed 32-bit value.
inline constexpr uint32_t R_X86_64_PC32 = 2;
inline constexpr uint32_t R_X86_64_GOT32 = 3;
inline constexpr uint32_t R_X86_64_PLT32 = 4;
inline constexpr uint32_t R_X86_64_COPY = 5;
inline constexpr uint32_t R_X86_64_GLOB_DAT = 6;
inline constexpr uint32_t R_X86_64_JUMP_SLOT = 7;
inline constexpr uint32_t R_X86_64_RELATIVE = 8;
inline constexpr uint32_t R_X86_64_GOTPCREL = 9;
inline constexpr uint32_t R_X86_64_32 = 10;
inline constexpr uint32_t R_X86_64_32S = 11;
inline constexpr uint32_t R_X86_64_16 = 12;
inline constexpr uint32_t R_X86_64_PC16 = 13;
inline constexpr uint32_t R_X86_64_8 = 14;
inline constexpr uint32_t R_X86_64_PC8 = 15;
// Types 16 to 18 are the 64-bit thread-local types that the dynamic loader resolves against a
// module's TLS block.
inline constexpr uint32_t R_X86_64_DTPMOD64 = 16;
inline constexpr uint32_t R_X86_64_DTPOFF64 = 17;
inline constexpr uint32_t R_X86_64_TPOFF64 = 18;
inline constexpr uint32_t R_X86_64_TLSGD = 19;
inline constexpr uint32_t R_X86_64_TLSLD = 20;
inline constexpr uint32_t R_X86_64_DTPOFF32 = 21;
inline constexpr uint32_t R_X86_64_GOTTPOFF = 22;
inline constexpr uint32_t R_X86_64_TPOFF32 = 23;
inline constexpr uint32_t R_X86_64_PC64 = 24;
inline constexpr uint32_t R_X86_64_GOTOFF64 = 25;
inline constexpr uint32_t R_X86_64_GOTPC32 = 26;
inline constexpr uint32_t R_X86_64_GOT64 = 27;
inline constexpr uint32_t R_X86_64_GOTPCREL64 = 28;
inline constexpr uint32_t R_X86_64_GOTPC64 = 29;
inline constexpr uint32_t R_X86_64_GOTPLT64 = 30;
inline constexpr uint32_t R_X86_64_PLTOFF64 = 31;
inline constexpr uint32_t R_X86_64_SIZE32 = 32;
inline constexpr uint32_t R_X86_64_SIZE64 = 33;
inline constexpr uint32_t R_X86_64_GOTPC32_TLSDESC = 34;
inline constexpr uint32_t R_X86_64_TLSDESC_CALL = 35;
inline constexpr uint32_t R_X86_64_TLSDESC = 36;
// For IRELATIVE, the addend gives a resolver function, and the resolver's return value becomes the
// stored value.
inline constexpr uint32_t R_X86_64_IRELATIVE = 37;
inline constexpr uint32_t R_X86_64_RELATIVE64 = 38;
inline constexpr uint32_t R_X86_64_PC32_BND = 39;
inline constexpr uint32_t R_X86_64_PLT32_BND = 40;
// GOTPCRELX marks a GOT load that a linker may relax to direct addressing; the REX_ variant marks
// instructions that carry a REX prefix.
inline constexpr uint32_t R_X86_64_GOTPCRELX = 41;
inline constexpr uint32_t R_X86_64_REX_GOTPCRELX = 42;
// The two GNU vtable types stand at 250 and 251, apart from the dense range 0 to 42, so any table
// indexed by type must range-check.
inline constexpr uint32_t R_X86_64_GNU_VTINHERIT = 250;
inline constexpr uint32_t R_X86_64_GNU_VTENTRY = 251;

} // namespace elf
} // namespace quarn

#endif // QUARN_ELF_X86_64_H
