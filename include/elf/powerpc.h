// 32- and 64-bit PowerPC: relocation numbers, e_flags bits and other values that only
// this machine uses.
//
// The two ABIs share most numbers; R_PPC_* names the 32-bit meaning and
// R_PPC64_* the 64-bit one, both given where the two agree. Processor-specific
// section, segment and dynamic values that generic code reads are in
// elf/constants.h.

#ifndef QUARN_ELF_POWERPC_H
#define QUARN_ELF_POWERPC_H

#include <cstdint>

#include "elf/constants.h"

namespace quarn {
namespace elf {

// The ABI version field of a 64-bit object's e_flags: 1 function
// descriptors in .opd, 2 local entry points.
inline constexpr uint32_t EF_PPC64_ABI = 3;

// The local-entry field of a 64-bit symbol's st_other.
inline constexpr unsigned int STO_PPC64_LOCAL_BIT = 5;
// The local-entry field is (st_other & STO_PPC64_LOCAL_MASK) >> STO_PPC64_LOCAL_BIT, a value from
// 0 to 7: st_other 0x60 gives 0x60 >> 5 = 3.
inline constexpr unsigned int STO_PPC64_LOCAL_MASK = 0xe0;

// Object attribute tags of the "gnu" vendor that PowerPC merges.
inline constexpr int Tag_GNU_Power_ABI_FP = 4;
inline constexpr int Tag_GNU_Power_ABI_Vector = 8;
inline constexpr int Tag_GNU_Power_ABI_Struct_Return = 12;

// Relocations with one name in both ABIs.

inline constexpr uint32_t R_PPC_NONE = 0;
// Each pair has one value, so code reading either class may compare against either name. A switch
// that lists both names of a pair has a duplicate case label and will not compile.
inline constexpr uint32_t R_PPC64_NONE = 0;
inline constexpr uint32_t R_PPC_ADDR32 = 1;
inline constexpr uint32_t R_PPC64_ADDR32 = 1;
inline constexpr uint32_t R_PPC_ADDR24 = 2;
inline constexpr uint32_t R_PPC64_ADDR24 = 2;
inline constexpr uint32_t R_PPC_ADDR16 = 3;
inline constexpr uint32_t R_PPC64_ADDR16 = 3;
inline constexpr uint32_t R_PPC_ADDR16_LO = 4;
inline constexpr uint32_t R_PPC64_ADDR16_LO = 4;
inline constexpr uint32_t R_PPC_ADDR16_HI = 5;
inline constexpr uint32_t R_PPC64_ADDR16_HI = 5;
// _HA is the high half adjusted for the sign of _LO: ((v + 0x8000) >> 16) & 0xffff. For v =
// 0x12348000, _HI gives 0x1234, _HA gives 0x1235 and _LO gives 0x8000, which as a signed half is
// -0x8000, so 0x12350000 - 0x8000 rebuilds v.
inline constexpr uint32_t R_PPC_ADDR16_HA = 6;
inline constexpr uint32_t R_PPC64_ADDR16_HA = 6;
inline constexpr uint32_t R_PPC_ADDR14 = 7;
inline constexpr uint32_t R_PPC64_ADDR14 = 7;
inline constexpr uint32_t R_PPC_ADDR14_BRTAKEN = 8;
inline constexpr uint32_t R_PPC64_ADDR14_BRTAKEN = 8;
inline constexpr uint32_t R_PPC_ADDR14_BRNTAKEN = 9;
inline constexpr uint32_t R_PPC64_ADDR14_BRNTAKEN = 9;
inline constexpr uint32_t R_PPC_REL24 = 10;
inline constexpr uint32_t R_PPC64_REL24 = 10;
inline constexpr uint32_t R_PPC_REL14 = 11;
inline constexpr uint32_t R_PPC64_REL14 = 11;
inline constexpr uint32_t R_PPC_REL14_BRTAKEN = 12;
inline constexpr uint32_t R_PPC64_REL14_BRTAKEN = 12;
inline constexpr uint32_t R_PPC_REL14_BRNTAKEN = 13;
inline constexpr uint32_t R_PPC64_REL14_BRNTAKEN = 13;
// The GOT16, SECTOFF, TPREL16, DTPREL16, GOT_TLSGD16, GOT_TLSLD16 and REL16 groups keep the ADDR16
// order of plain, _LO, _HI, _HA at base + 0 to 3; PLT16 has only _LO, _HI and _HA.
inline constexpr uint32_t R_PPC_GOT16 = 14;
inline constexpr uint32_t R_PPC64_GOT16 = 14;
inline constexpr uint32_t R_PPC_GOT16_LO = 15;
inline constexpr uint32_t R_PPC64_GOT16_LO = 15;
inline constexpr uint32_t R_PPC_GOT16_HI = 16;
inline constexpr uint32_t R_PPC64_GOT16_HI = 16;
inline constexpr uint32_t R_PPC_GOT16_HA = 17;
inline constexpr uint32_t R_PPC64_GOT16_HA = 17;
// Number 18 is skipped in this shared list: the 32-bit list gives it R_PPC_PLTREL24, and no 64-bit
// name uses it.
inline constexpr uint32_t R_PPC_COPY = 19;
inline constexpr uint32_t R_PPC64_COPY = 19;
inline constexpr uint32_t R_PPC_GLOB_DAT = 20;
inline constexpr uint32_t R_PPC64_GLOB_DAT = 20;
inline constexpr uint32_t R_PPC_JMP_SLOT = 21;
inline constexpr uint32_t R_PPC64_JMP_SLOT = 21;
inline constexpr uint32_t R_PPC_RELATIVE = 22;
inline constexpr uint32_t R_PPC64_RELATIVE = 22;
// 23 is likewise 32-bit only (R_PPC_LOCAL24PC), so the shared run from 19 to 28 has one hole.
inline constexpr uint32_t R_PPC_UADDR32 = 24;
inline constexpr uint32_t R_PPC64_UADDR32 = 24;
inline constexpr uint32_t R_PPC_UADDR16 = 25;
inline constexpr uint32_t R_PPC64_UADDR16 = 25;
inline constexpr uint32_t R_PPC_REL32 = 26;
inline constexpr uint32_t R_PPC64_REL32 = 26;
inline constexpr uint32_t R_PPC_PLT32 = 27;
inline constexpr uint32_t R_PPC64_PLT32 = 27;
inline constexpr uint32_t R_PPC_PLTREL32 = 28;
inline constexpr uint32_t R_PPC64_PLTREL32 = 28;
inline constexpr uint32_t R_PPC_PLT16_LO = 29;
inline constexpr uint32_t R_PPC64_PLT16_LO = 29;
inline constexpr uint32_t R_PPC_PLT16_HI = 30;
inline constexpr uint32_t R_PPC64_PLT16_HI = 30;
inline constexpr uint32_t R_PPC_PLT16_HA = 31;
inline constexpr uint32_t R_PPC64_PLT16_HA = 31;
// 32 is R_PPC_SDAREL16 in 32-bit objects only; after the shared 33 to 37 come the 64-bit-only 38
// to 66, and sharing resumes at 67.
inline constexpr uint32_t R_PPC_SECTOFF = 33;
inline constexpr uint32_t R_PPC64_SECTOFF = 33;
inline constexpr uint32_t R_PPC_SECTOFF_LO = 34;
inline constexpr uint32_t R_PPC64_SECTOFF_LO = 34;
inline constexpr uint32_t R_PPC_SECTOFF_HI = 35;
inline constexpr uint32_t R_PPC64_SECTOFF_HI = 35;
inline constexpr uint32_t R_PPC_SECTOFF_HA = 36;
inline constexpr uint32_t R_PPC64_SECTOFF_HA = 36;
inline constexpr uint32_t R_PPC_ADDR30 = 37;
inline constexpr uint32_t R_PPC64_ADDR30 = 37;
inline constexpr uint32_t R_PPC_TLS = 67;
inline constexpr uint32_t R_PPC64_TLS = 67;
inline constexpr uint32_t R_PPC_TPREL16 = 69;
inline constexpr uint32_t R_PPC64_TPREL16 = 69;
inline constexpr uint32_t R_PPC_TPREL16_LO = 70;
inline constexpr uint32_t R_PPC64_TPREL16_LO = 70;
inline constexpr uint32_t R_PPC_TPREL16_HI = 71;
inline constexpr uint32_t R_PPC64_TPREL16_HI = 71;
inline constexpr uint32_t R_PPC_TPREL16_HA = 72;
inline constexpr uint32_t R_PPC64_TPREL16_HA = 72;
inline constexpr uint32_t R_PPC_DTPREL16 = 74;
inline constexpr uint32_t R_PPC64_DTPREL16 = 74;
inline constexpr uint32_t R_PPC_DTPREL16_LO = 75;
inline constexpr uint32_t R_PPC64_DTPREL16_LO = 75;
inline constexpr uint32_t R_PPC_DTPREL16_HI = 76;
inline constexpr uint32_t R_PPC64_DTPREL16_HI = 76;
inline constexpr uint32_t R_PPC_DTPREL16_HA = 77;
inline constexpr uint32_t R_PPC64_DTPREL16_HA = 77;
inline constexpr uint32_t R_PPC_GOT_TLSGD16 = 79;
inline constexpr uint32_t R_PPC64_GOT_TLSGD16 = 79;
inline constexpr uint32_t R_PPC_GOT_TLSGD16_LO = 80;
inline constexpr uint32_t R_PPC64_GOT_TLSGD16_LO = 80;
inline constexpr uint32_t R_PPC_GOT_TLSGD16_HI = 81;
inline constexpr uint32_t R_PPC64_GOT_TLSGD16_HI = 81;
inline constexpr uint32_t R_PPC_GOT_TLSGD16_HA = 82;
inline constexpr uint32_t R_PPC64_GOT_TLSGD16_HA = 82;
inline constexpr uint32_t R_PPC_GOT_TLSLD16 = 83;
inline constexpr uint32_t R_PPC64_GOT_TLSLD16 = 83;
inline constexpr uint32_t R_PPC_GOT_TLSLD16_LO = 84;
inline constexpr uint32_t R_PPC64_GOT_TLSLD16_LO = 84;
inline constexpr uint32_t R_PPC_GOT_TLSLD16_HI = 85;
inline constexpr uint32_t R_PPC64_GOT_TLSLD16_HI = 85;
inline constexpr uint32_t R_PPC_GOT_TLSLD16_HA = 86;
inline constexpr uint32_t R_PPC64_GOT_TLSLD16_HA = 86;
// Only _HI and _HA of GOT_TPREL16 and GOT_DTPREL16 are shared. 87, 88, 91 and 92 are the plain and
// _LO forms in 32-bit objects but the _DS and _LO_DS forms in 64-bit ones.
inline constexpr uint32_t R_PPC_GOT_TPREL16_HI = 89;
inline constexpr uint32_t R_PPC64_GOT_TPREL16_HI = 89;
inline constexpr uint32_t R_PPC_GOT_TPREL16_HA = 90;
inline constexpr uint32_t R_PPC64_GOT_TPREL16_HA = 90;
inline constexpr uint32_t R_PPC_GOT_DTPREL16_HI = 93;
inline constexpr uint32_t R_PPC64_GOT_DTPREL16_HI = 93;
inline constexpr uint32_t R_PPC_GOT_DTPREL16_HA = 94;
inline constexpr uint32_t R_PPC64_GOT_DTPREL16_HA = 94;
// 119 and 120 are shared; their 64-bit _NOTOC counterparts are 121 and 122.
inline constexpr uint32_t R_PPC_PLTSEQ = 119;
inline constexpr uint32_t R_PPC64_PLTSEQ = 119;
inline constexpr uint32_t R_PPC_PLTCALL = 120;
inline constexpr uint32_t R_PPC64_PLTCALL = 120;
// Between the shared 246 and 248 sits the 64-bit-only 247, R_PPC64_JMP_IREL.
inline constexpr uint32_t R_PPC_REL16DX_HA = 246;
inline constexpr uint32_t R_PPC64_REL16DX_HA = 246;
inline constexpr uint32_t R_PPC_IRELATIVE = 248;
inline constexpr uint32_t R_PPC64_IRELATIVE = 248;
inline constexpr uint32_t R_PPC_REL16 = 249;
inline constexpr uint32_t R_PPC64_REL16 = 249;
inline constexpr uint32_t R_PPC_REL16_LO = 250;
inline constexpr uint32_t R_PPC64_REL16_LO = 250;
inline constexpr uint32_t R_PPC_REL16_HI = 251;
inline constexpr uint32_t R_PPC64_REL16_HI = 251;
inline constexpr uint32_t R_PPC_REL16_HA = 252;
inline constexpr uint32_t R_PPC64_REL16_HA = 252;
// 253 and 254 end the shared list; 255 is used only by the 32-bit R_PPC_TOC16, whose 64-bit
// namesake is 47.
inline constexpr uint32_t R_PPC_GNU_VTINHERIT = 253;
inline constexpr uint32_t R_PPC64_GNU_VTINHERIT = 253;
inline constexpr uint32_t R_PPC_GNU_VTENTRY = 254;
inline constexpr uint32_t R_PPC64_GNU_VTENTRY = 254;

// 32-bit relocations.
inline constexpr uint32_t R_PPC_PLTREL24 = 18;
inline constexpr uint32_t R_PPC_LOCAL24PC = 23;
inline constexpr uint32_t R_PPC_SDAREL16 = 32;
// 68, 73 and 78 carry the same numbers as R_PPC64_DTPMOD64, R_PPC64_TPREL64 and R_PPC64_DTPREL64,
// whose names give 64 where these give 32, so the object's class decides which is meant.
inline constexpr uint32_t R_PPC_DTPMOD32 = 68;
inline constexpr uint32_t R_PPC_TPREL32 = 73;
inline constexpr uint32_t R_PPC_DTPREL32 = 78;
inline constexpr uint32_t R_PPC_GOT_TPREL16 = 87;
inline constexpr uint32_t R_PPC_GOT_TPREL16_LO = 88;
inline constexpr uint32_t R_PPC_GOT_DTPREL16 = 91;
inline constexpr uint32_t R_PPC_GOT_DTPREL16_LO = 92;
// These numbers clash with 64-bit ones: 95 and 96 are R_PPC64_TPREL16_DS and
// R_PPC64_TPREL16_LO_DS, while the 64-bit TLSGD and TLSLD are 107 and 108. A type of 95 therefore
// has to be decoded together with the object's class.
inline constexpr uint32_t R_PPC_TLSGD = 95;
inline constexpr uint32_t R_PPC_TLSLD = 96;
// 255 is the largest number in this file, so every PowerPC type fits the 8-bit type field of a
// 32-bit r_info.
inline constexpr uint32_t R_PPC_TOC16 = 255;

// 64-bit relocations.
inline constexpr uint32_t R_PPC64_ADDR64 = 38;
// _HIGHER is bits 32-47 of v and _HIGHEST is bits 48-63; the A forms first add 0x80008000 or
// 0x800080008000 to carry for the signed lower halves. For v = 0x0123456789abcdef, _HIGHER is
// 0x4567 and _HIGHEST is 0x0123, but adding 0x80008000 carries into bit 32, so _HIGHERA is 0x4568.
inline constexpr uint32_t R_PPC64_ADDR16_HIGHER = 39;
inline constexpr uint32_t R_PPC64_ADDR16_HIGHERA = 40;
inline constexpr uint32_t R_PPC64_ADDR16_HIGHEST = 41;
inline constexpr uint32_t R_PPC64_ADDR16_HIGHESTA = 42;
inline constexpr uint32_t R_PPC64_UADDR64 = 43;
inline constexpr uint32_t R_PPC64_REL64 = 44;
inline constexpr uint32_t R_PPC64_PLT64 = 45;
inline constexpr uint32_t R_PPC64_PLTREL64 = 46;
inline constexpr uint32_t R_PPC64_TOC16 = 47;
inline constexpr uint32_t R_PPC64_TOC16_LO = 48;
inline constexpr uint32_t R_PPC64_TOC16_HI = 49;
inline constexpr uint32_t R_PPC64_TOC16_HA = 50;
inline constexpr uint32_t R_PPC64_TOC = 51;
inline constexpr uint32_t R_PPC64_PLTGOT16 = 52;
inline constexpr uint32_t R_PPC64_PLTGOT16_LO = 53;
inline constexpr uint32_t R_PPC64_PLTGOT16_HI = 54;
inline constexpr uint32_t R_PPC64_PLTGOT16_HA = 55;
// The _DS forms fill a field whose low two bits belong to the instruction, so the value is
// expected to be a multiple of 4; 0x1006 is not, because its low two bits are 10.
inline constexpr uint32_t R_PPC64_ADDR16_DS = 56;
inline constexpr uint32_t R_PPC64_ADDR16_LO_DS = 57;
inline constexpr uint32_t R_PPC64_GOT16_DS = 58;
inline constexpr uint32_t R_PPC64_GOT16_LO_DS = 59;
inline constexpr uint32_t R_PPC64_PLT16_LO_DS = 60;
inline constexpr uint32_t R_PPC64_SECTOFF_DS = 61;
inline constexpr uint32_t R_PPC64_SECTOFF_LO_DS = 62;
inline constexpr uint32_t R_PPC64_TOC16_DS = 63;
inline constexpr uint32_t R_PPC64_TOC16_LO_DS = 64;
inline constexpr uint32_t R_PPC64_PLTGOT16_DS = 65;
inline constexpr uint32_t R_PPC64_PLTGOT16_LO_DS = 66;
inline constexpr uint32_t R_PPC64_DTPMOD64 = 68;
inline constexpr uint32_t R_PPC64_TPREL64 = 73;
inline constexpr uint32_t R_PPC64_DTPREL64 = 78;
inline constexpr uint32_t R_PPC64_GOT_TPREL16_DS = 87;
inline constexpr uint32_t R_PPC64_GOT_TPREL16_LO_DS = 88;
inline constexpr uint32_t R_PPC64_GOT_DTPREL16_DS = 91;
inline constexpr uint32_t R_PPC64_GOT_DTPREL16_LO_DS = 92;
inline constexpr uint32_t R_PPC64_TPREL16_DS = 95;
inline constexpr uint32_t R_PPC64_TPREL16_LO_DS = 96;
// 97 to 100 and 103 to 106 give TPREL16 and DTPREL16 the same HIGHER, HIGHERA, HIGHEST, HIGHESTA
// order that ADDR16 has at 39 to 42.
inline constexpr uint32_t R_PPC64_TPREL16_HIGHER = 97;
inline constexpr uint32_t R_PPC64_TPREL16_HIGHERA = 98;
inline constexpr uint32_t R_PPC64_TPREL16_HIGHEST = 99;
inline constexpr uint32_t R_PPC64_TPREL16_HIGHESTA = 100;
inline constexpr uint32_t R_PPC64_DTPREL16_DS = 101;
inline constexpr uint32_t R_PPC64_DTPREL16_LO_DS = 102;
inline constexpr uint32_t R_PPC64_DTPREL16_HIGHER = 103;
inline constexpr uint32_t R_PPC64_DTPREL16_HIGHERA = 104;
inline constexpr uint32_t R_PPC64_DTPREL16_HIGHEST = 105;
inline constexpr uint32_t R_PPC64_DTPREL16_HIGHESTA = 106;
// The 64-bit TLSGD and TLSLD are 107 and 108, not the 95 and 96 of the 32-bit names.
inline constexpr uint32_t R_PPC64_TLSGD = 107;
inline constexpr uint32_t R_PPC64_TLSLD = 108;
inline constexpr uint32_t R_PPC64_TOCSAVE = 109;
// 110 to 115 pair HIGH with HIGHA for ADDR16, TPREL16 and DTPREL16, in that order.
inline constexpr uint32_t R_PPC64_ADDR16_HIGH = 110;
inline constexpr uint32_t R_PPC64_ADDR16_HIGHA = 111;
inline constexpr uint32_t R_PPC64_TPREL16_HIGH = 112;
inline constexpr uint32_t R_PPC64_TPREL16_HIGHA = 113;
inline constexpr uint32_t R_PPC64_DTPREL16_HIGH = 114;
inline constexpr uint32_t R_PPC64_DTPREL16_HIGHA = 115;
inline constexpr uint32_t R_PPC64_REL24_NOTOC = 116;
inline constexpr uint32_t R_PPC64_ADDR64_LOCAL = 117;
inline constexpr uint32_t R_PPC64_ENTRY = 118;
inline constexpr uint32_t R_PPC64_PLTSEQ_NOTOC = 121;
inline constexpr uint32_t R_PPC64_PLTCALL_NOTOC = 122;
inline constexpr uint32_t R_PPC64_PCREL_OPT = 123;
// 128 to 151 form one run with no gaps, so a single range test from 128 to 151 selects all of
// them.
inline constexpr uint32_t R_PPC64_D34 = 128;
inline constexpr uint32_t R_PPC64_D34_LO = 129;
inline constexpr uint32_t R_PPC64_D34_HI30 = 130;
inline constexpr uint32_t R_PPC64_D34_HA30 = 131;
inline constexpr uint32_t R_PPC64_PCREL34 = 132;
inline constexpr uint32_t R_PPC64_GOT_PCREL34 = 133;
inline constexpr uint32_t R_PPC64_PLT_PCREL34 = 134;
inline constexpr uint32_t R_PPC64_PLT_PCREL34_NOTOC = 135;
inline constexpr uint32_t R_PPC64_ADDR16_HIGHER34 = 136;
inline constexpr uint32_t R_PPC64_ADDR16_HIGHERA34 = 137;
inline constexpr uint32_t R_PPC64_ADDR16_HIGHEST34 = 138;
inline constexpr uint32_t R_PPC64_ADDR16_HIGHESTA34 = 139;
inline constexpr uint32_t R_PPC64_REL16_HIGHER34 = 140;
inline constexpr uint32_t R_PPC64_REL16_HIGHERA34 = 141;
inline constexpr uint32_t R_PPC64_REL16_HIGHEST34 = 142;
inline constexpr uint32_t R_PPC64_REL16_HIGHESTA34 = 143;
inline constexpr uint32_t R_PPC64_D28 = 144;
inline constexpr uint32_t R_PPC64_PCREL28 = 145;
inline constexpr uint32_t R_PPC64_TPREL34 = 146;
inline constexpr uint32_t R_PPC64_DTPREL34 = 147;
inline constexpr uint32_t R_PPC64_GOT_TLSGD_PCREL34 = 148;
inline constexpr uint32_t R_PPC64_GOT_TLSLD_PCREL34 = 149;
inline constexpr uint32_t R_PPC64_GOT_TPREL_PCREL34 = 150;
inline constexpr uint32_t R_PPC64_GOT_DTPREL_PCREL34 = 151;
// 240 to 245 give REL16 the 64-bit HIGH to HIGHESTA forms; they sit just below the shared 246
// rather than beside REL16 at 249 to 252.
inline constexpr uint32_t R_PPC64_REL16_HIGH = 240;
inline constexpr uint32_t R_PPC64_REL16_HIGHA = 241;
inline constexpr uint32_t R_PPC64_REL16_HIGHER = 242;
inline constexpr uint32_t R_PPC64_REL16_HIGHERA = 243;
inline constexpr uint32_t R_PPC64_REL16_HIGHEST = 244;
inline constexpr uint32_t R_PPC64_REL16_HIGHESTA = 245;
// 247 is the only 64-bit-only number above 245.
inline constexpr uint32_t R_PPC64_JMP_IREL = 247;

} // namespace elf
} // namespace quarn

#endif // QUARN_ELF_POWERPC_H
