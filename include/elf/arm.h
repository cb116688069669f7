// 32-bit ARM: relocation numbers, e_flags bits, build-attribute tags and
// special symbol values.

#ifndef QUARN_ELF_ARM_H
#define QUARN_ELF_ARM_H

#include <cstdint>

#include "elf/constants.h"

namespace quarn {
namespace elf {

// Relocation types, 0 to 130 in order, then the dynamic IRELATIVE and the
// old relative types at the top of the range.
inline constexpr uint32_t R_ARM_NONE = 0;
// The r_info word of a 32-bit relocation keeps the type in its low byte, so each number in this
// list, up to R_ARM_RBASE at 255, fits in 0..255. A type taken from r_info can therefore be
// compared with these constants directly.
inline constexpr uint32_t R_ARM_PC24 = 1;
inline constexpr uint32_t R_ARM_ABS32 = 2;
inline constexpr uint32_t R_ARM_REL32 = 3;
inline constexpr uint32_t R_ARM_LDR_PC_G0 = 4;
inline constexpr uint32_t R_ARM_ABS16 = 5;
inline constexpr uint32_t R_ARM_ABS12 = 6;
inline constexpr uint32_t R_ARM_THM_ABS5 = 7;
inline constexpr uint32_t R_ARM_ABS8 = 8;
inline constexpr uint32_t R_ARM_SBREL32 = 9;
// Also reachable as R_ARM_THM_PC22 below. Several names share one number. A switch over relocation
// types may hold a case label for only one name of each pair, or the duplicate case values fail to
// compile.
inline constexpr uint32_t R_ARM_THM_CALL = 10;
inline constexpr uint32_t R_ARM_THM_PC8 = 11;
inline constexpr uint32_t R_ARM_BREL_ADJ = 12;
// Number 13 is shared with the older name R_ARM_SWI24 below. Code that prints a name for a type
// has to settle on one of the two for this value.
inline constexpr uint32_t R_ARM_TLS_DESC = 13;
inline constexpr uint32_t R_ARM_THM_SWI8 = 14;
inline constexpr uint32_t R_ARM_XPC25 = 15;
inline constexpr uint32_t R_ARM_THM_XPC22 = 16;
inline constexpr uint32_t R_ARM_TLS_DTPMOD32 = 17;
inline constexpr uint32_t R_ARM_TLS_DTPOFF32 = 18;
inline constexpr uint32_t R_ARM_TLS_TPOFF32 = 19;
inline constexpr uint32_t R_ARM_COPY = 20;
inline constexpr uint32_t R_ARM_GLOB_DAT = 21;
inline constexpr uint32_t R_ARM_JUMP_SLOT = 22;
inline constexpr uint32_t R_ARM_RELATIVE = 23;
inline constexpr uint32_t R_ARM_GOTOFF32 = 24;
inline constexpr uint32_t R_ARM_BASE_PREL = 25;
inline constexpr uint32_t R_ARM_GOT_BREL = 26;
inline constexpr uint32_t R_ARM_PLT32 = 27;
inline constexpr uint32_t R_ARM_CALL = 28;
inline constexpr uint32_t R_ARM_JUMP24 = 29;
inline constexpr uint32_t R_ARM_THM_JUMP24 = 30;
inline constexpr uint32_t R_ARM_BASE_ABS = 31;
inline constexpr uint32_t R_ARM_ALU_PCREL_7_0 = 32;
inline constexpr uint32_t R_ARM_ALU_PCREL_15_8 = 33;
inline constexpr uint32_t R_ARM_ALU_PCREL_23_15 = 34;
inline constexpr uint32_t R_ARM_LDR_SBREL_11_0_NC = 35;
inline constexpr uint32_t R_ARM_ALU_SBREL_19_12_NC = 36;
inline constexpr uint32_t R_ARM_ALU_SBREL_27_20_CK = 37;
inline constexpr uint32_t R_ARM_TARGET1 = 38;
inline constexpr uint32_t R_ARM_SBREL31 = 39;
inline constexpr uint32_t R_ARM_V4BX = 40;
inline constexpr uint32_t R_ARM_TARGET2 = 41;
inline constexpr uint32_t R_ARM_PREL31 = 42;
// MOVW and MOVT relocations come in pairs that split one 32-bit value. For a target of 0x12345678,
// the MOVW field receives 0x5678 and the MOVT field receives 0x1234. The _NC suffix marks the form
// whose result is not overflow-checked.
inline constexpr uint32_t R_ARM_MOVW_ABS_NC = 43;
inline constexpr uint32_t R_ARM_MOVT_ABS = 44;
inline constexpr uint32_t R_ARM_MOVW_PREL_NC = 45;
inline constexpr uint32_t R_ARM_MOVT_PREL = 46;
inline constexpr uint32_t R_ARM_THM_MOVW_ABS_NC = 47;
inline constexpr uint32_t R_ARM_THM_MOVT_ABS = 48;
inline constexpr uint32_t R_ARM_THM_MOVW_PREL_NC = 49;
inline constexpr uint32_t R_ARM_THM_MOVT_PREL = 50;
inline constexpr uint32_t R_ARM_THM_JUMP19 = 51;
inline constexpr uint32_t R_ARM_THM_JUMP6 = 52;
inline constexpr uint32_t R_ARM_THM_ALU_PREL_11_0 = 53;
inline constexpr uint32_t R_ARM_THM_PC12 = 54;
inline constexpr uint32_t R_ARM_ABS32_NOI = 55;
inline constexpr uint32_t R_ARM_REL32_NOI = 56;
// The _G0, _G1 and _G2 forms patch successive groups of one value that is split across an
// instruction sequence. Here too, _NC means that group is not overflow-checked.
inline constexpr uint32_t R_ARM_ALU_PC_G0_NC = 57;
inline constexpr uint32_t R_ARM_ALU_PC_G0 = 58;
inline constexpr uint32_t R_ARM_ALU_PC_G1_NC = 59;
inline constexpr uint32_t R_ARM_ALU_PC_G1 = 60;
inline constexpr uint32_t R_ARM_ALU_PC_G2 = 61;
inline constexpr uint32_t R_ARM_LDR_PC_G1 = 62;
inline constexpr uint32_t R_ARM_LDR_PC_G2 = 63;
inline constexpr uint32_t R_ARM_LDRS_PC_G0 = 64;
inline constexpr uint32_t R_ARM_LDRS_PC_G1 = 65;
inline constexpr uint32_t R_ARM_LDRS_PC_G2 = 66;
inline constexpr uint32_t R_ARM_LDC_PC_G0 = 67;
inline constexpr uint32_t R_ARM_LDC_PC_G1 = 68;
inline constexpr uint32_t R_ARM_LDC_PC_G2 = 69;
inline constexpr uint32_t R_ARM_ALU_SB_G0_NC = 70;
inline constexpr uint32_t R_ARM_ALU_SB_G0 = 71;
inline constexpr uint32_t R_ARM_ALU_SB_G1_NC = 72;
inline constexpr uint32_t R_ARM_ALU_SB_G1 = 73;
inline constexpr uint32_t R_ARM_ALU_SB_G2 = 74;
inline constexpr uint32_t R_ARM_LDR_SB_G0 = 75;
inline constexpr uint32_t R_ARM_LDR_SB_G1 = 76;
inline constexpr uint32_t R_ARM_LDR_SB_G2 = 77;
inline constexpr uint32_t R_ARM_LDRS_SB_G0 = 78;
inline constexpr uint32_t R_ARM_LDRS_SB_G1 = 79;
inline constexpr uint32_t R_ARM_LDRS_SB_G2 = 80;
inline constexpr uint32_t R_ARM_LDC_SB_G0 = 81;
inline constexpr uint32_t R_ARM_LDC_SB_G1 = 82;
inline constexpr uint32_t R_ARM_LDC_SB_G2 = 83;
inline constexpr uint32_t R_ARM_MOVW_BREL_NC = 84;
inline constexpr uint32_t R_ARM_MOVT_BREL = 85;
inline constexpr uint32_t R_ARM_MOVW_BREL = 86;
inline constexpr uint32_t R_ARM_THM_MOVW_BREL_NC = 87;
inline constexpr uint32_t R_ARM_THM_MOVT_BREL = 88;
inline constexpr uint32_t R_ARM_THM_MOVW_BREL = 89;
inline constexpr uint32_t R_ARM_TLS_GOTDESC = 90;
inline constexpr uint32_t R_ARM_TLS_CALL = 91;
inline constexpr uint32_t R_ARM_TLS_DESCSEQ = 92;
inline constexpr uint32_t R_ARM_THM_TLS_CALL = 93;
inline constexpr uint32_t R_ARM_PLT32_ABS = 94;
inline constexpr uint32_t R_ARM_GOT_ABS = 95;
inline constexpr uint32_t R_ARM_GOT_PREL = 96;
inline constexpr uint32_t R_ARM_GOT_BREL12 = 97;
inline constexpr uint32_t R_ARM_GOTOFF12 = 98;
inline constexpr uint32_t R_ARM_GOTRELAX = 99;
inline constexpr uint32_t R_ARM_GNU_VTENTRY = 100;
inline constexpr uint32_t R_ARM_GNU_VTINHERIT = 101;
inline constexpr uint32_t R_ARM_THM_JUMP11 = 102;
inline constexpr uint32_t R_ARM_THM_JUMP8 = 103;
inline constexpr uint32_t R_ARM_TLS_GD32 = 104;
inline constexpr uint32_t R_ARM_TLS_LDM32 = 105;
inline constexpr uint32_t R_ARM_TLS_LDO32 = 106;
inline constexpr uint32_t R_ARM_TLS_IE32 = 107;
inline constexpr uint32_t R_ARM_TLS_LE32 = 108;
inline constexpr uint32_t R_ARM_TLS_LDO12 = 109;
inline constexpr uint32_t R_ARM_TLS_LE12 = 110;
inline constexpr uint32_t R_ARM_TLS_IE12GP = 111;
// R_ARM_PRIVATE_0 to R_ARM_PRIVATE_15 take the sixteen consecutive numbers 112 to 127. A type t is
// one of them exactly when t - R_ARM_PRIVATE_0 < 16 in unsigned arithmetic. For t = 120 this gives
// 8, which is R_ARM_PRIVATE_8. For t below 112 the subtraction wraps to a huge value and the test
// fails.
inline constexpr uint32_t R_ARM_PRIVATE_0 = 112;
inline constexpr uint32_t R_ARM_PRIVATE_1 = 113;
inline constexpr uint32_t R_ARM_PRIVATE_2 = 114;
inline constexpr uint32_t R_ARM_PRIVATE_3 = 115;
inline constexpr uint32_t R_ARM_PRIVATE_4 = 116;
inline constexpr uint32_t R_ARM_PRIVATE_5 = 117;
inline constexpr uint32_t R_ARM_PRIVATE_6 = 118;
inline constexpr uint32_t R_ARM_PRIVATE_7 = 119;
inline constexpr uint32_t R_ARM_PRIVATE_8 = 120;
inline constexpr uint32_t R_ARM_PRIVATE_9 = 121;
inline constexpr uint32_t R_ARM_PRIVATE_10 = 122;
inline constexpr uint32_t R_ARM_PRIVATE_11 = 123;
inline constexpr uint32_t R_ARM_PRIVATE_12 = 124;
inline constexpr uint32_t R_ARM_PRIVATE_13 = 125;
inline constexpr uint32_t R_ARM_PRIVATE_14 = 126;
inline constexpr uint32_t R_ARM_PRIVATE_15 = 127;
inline constexpr uint32_t R_ARM_ME_TOO = 128;
inline constexpr uint32_t R_ARM_THM_TLS_DESCSEQ16 = 129;
// This is the last of the unbroken run that starts at 0. Numbers 131 to 159 and 161 to 248 have no
// name here. A table indexed by type must have 256 entries to reach R_ARM_RBASE, and it must treat
// the gaps as unknown.
inline constexpr uint32_t R_ARM_THM_TLS_DESCSEQ32 = 130;
// Marks a slot filled at load time by calling a resolver function, as for an STT_GNU_IFUNC symbol.
inline constexpr uint32_t R_ARM_IRELATIVE = 160;
// The old relative types fill 249 to 255, the last seven values a byte can hold.
inline constexpr uint32_t R_ARM_RXPC25 = 249;
inline constexpr uint32_t R_ARM_RSBREL32 = 250;
inline constexpr uint32_t R_ARM_THM_RPC22 = 251;
inline constexpr uint32_t R_ARM_RREL32 = 252;
inline constexpr uint32_t R_ARM_RABS32 = 253;
inline constexpr uint32_t R_ARM_RPC24 = 254;
inline constexpr uint32_t R_ARM_RBASE = 255;

// Older names still met in objects and documentation.
inline constexpr uint32_t R_ARM_THM_PC22 = R_ARM_THM_CALL;
// Each alias in this block is the same constant as its newer name, not a separate type. Testing a
// relocation against R_ARM_AMP_VCALL9 is the same test as testing it against R_ARM_BREL_ADJ.
inline constexpr uint32_t R_ARM_AMP_VCALL9 = R_ARM_BREL_ADJ;
inline constexpr uint32_t R_ARM_SWI24 = R_ARM_TLS_DESC;
inline constexpr uint32_t R_ARM_GOTPC = R_ARM_BASE_PREL;
inline constexpr uint32_t R_ARM_GOT32 = R_ARM_GOT_BREL;
inline constexpr uint32_t R_ARM_THM_PC11 = R_ARM_THM_JUMP11;
inline constexpr uint32_t R_ARM_THM_PC9 = R_ARM_THM_JUMP8;

// e_flags.

// The EABI version lives in the top byte.
inline constexpr uint32_t EF_ARM_EABIMASK = 0xff000000;
// A zero top byte means the object carries no EABI version. In that case the low bits follow the
// pre-EABI flag list further down.
inline constexpr uint32_t EF_ARM_EABI_UNKNOWN = 0x00000000;
inline constexpr uint32_t EF_ARM_EABI_VER1 = 0x01000000;
inline constexpr uint32_t EF_ARM_EABI_VER2 = 0x02000000;
inline constexpr uint32_t EF_ARM_EABI_VER3 = 0x03000000;
inline constexpr uint32_t EF_ARM_EABI_VER4 = 0x04000000;
// Version 5 is the one whose e_flags carry the float-ABI bits below. For example, e_flags
// 0x05000400 has version 0x05000000 and the hard-float bit 0x400 set.
inline constexpr uint32_t EF_ARM_EABI_VER5 = 0x05000000;

// BE8 and LE8 lie in the second byte, outside EF_ARM_EABIMASK. Masking for the version therefore
// leaves them out.
inline constexpr uint32_t EF_ARM_BE8 = 0x00800000;
inline constexpr uint32_t EF_ARM_LE8 = 0x00400000;

// Float ABI of EABI version 5 objects.
inline constexpr uint32_t EF_ARM_ABI_FLOAT_SOFT = 0x00000200;
// The two float-ABI values are the same bits as EF_ARM_SOFT_FLOAT (0x200) and EF_ARM_VFP_FLOAT
// (0x400) of pre-EABI objects. Which meaning applies depends on arm_eabi_version, so check the
// version before testing either bit.
inline constexpr uint32_t EF_ARM_ABI_FLOAT_HARD = 0x00000400;

// Flags of objects from before the EABI (version unknown).
inline constexpr uint32_t EF_ARM_RELEXEC = 0x01;
inline constexpr uint32_t EF_ARM_HASENTRY = 0x02;
// Bits 0x04, 0x08 and 0x10 are reused by EF_ARM_SYMSARESORTED, EF_ARM_DYNSYMSUSESEGIDX and
// EF_ARM_MAPSYMSFIRST under EABI versions 1 to 3. For example, e_flags 0x02000004 means sorted
// symbols, not interworking.
inline constexpr uint32_t EF_ARM_INTERWORK = 0x04;
inline constexpr uint32_t EF_ARM_APCS_26 = 0x08;
inline constexpr uint32_t EF_ARM_APCS_FLOAT = 0x10;
inline constexpr uint32_t EF_ARM_PIC = 0x20;
inline constexpr uint32_t EF_ARM_ALIGN8 = 0x40;
inline constexpr uint32_t EF_ARM_NEW_ABI = 0x80;
inline constexpr uint32_t EF_ARM_OLD_ABI = 0x100;
inline constexpr uint32_t EF_ARM_SOFT_FLOAT = 0x200;
inline constexpr uint32_t EF_ARM_VFP_FLOAT = 0x400;
inline constexpr uint32_t EF_ARM_MAVERICK_FLOAT = 0x800;

// Flags of EABI versions 1 to 3 (they reuse the low bits).
inline constexpr uint32_t EF_ARM_SYMSARESORTED = 0x04;
// Meaningful only when arm_eabi_version gives EF_ARM_EABI_VER1, VER2 or VER3. This header gives
// these bits no meaning under versions 4 and 5.
inline constexpr uint32_t EF_ARM_DYNSYMSUSESEGIDX = 0x08;
inline constexpr uint32_t EF_ARM_MAPSYMSFIRST = 0x10;

// Returns the version still in place in the top byte, not shifted down, so the result compares
// directly with the EF_ARM_EABI_VER constants. For example, arm_eabi_version(0x05000200) is
// 0x05000000, which is EF_ARM_EABI_VER5, not 5. Being constexpr, it can also be used in
// static_assert and case labels.
constexpr uint32_t
arm_eabi_version(uint32_t e_flags)
{ return e_flags & EF_ARM_EABIMASK; }

// Tags of the "aeabi" vendor section of .ARM.attributes. Tag_File,
// Tag_Section, Tag_Symbol and Tag_compatibility are shared by every vendor
// and are in elf/constants.h.

inline constexpr int Tag_CPU_raw_name = 4;
// Tag_CPU_raw_name and Tag_CPU_name take NUL-terminated strings. Tag_CPU_arch and the following
// tags up to 31 take ULEB128 integers.
inline constexpr int Tag_CPU_name = 5;
// Its value is one of the TAG_CPU_ARCH numbers further down.
inline constexpr int Tag_CPU_arch = 6;
// Its value is one of the TAG_CPU_ARCH_PROFILE characters further down.
inline constexpr int Tag_CPU_arch_profile = 7;
inline constexpr int Tag_ARM_ISA_use = 8;
inline constexpr int Tag_THUMB_ISA_use = 9;
// Also reachable as Tag_VFP_arch below.
inline constexpr int Tag_FP_arch = 10;
inline constexpr int Tag_WMMX_arch = 11;
inline constexpr int Tag_Advanced_SIMD_arch = 12;
inline constexpr int Tag_PCS_config = 13;
inline constexpr int Tag_ABI_PCS_R9_use = 14;
inline constexpr int Tag_ABI_PCS_RW_data = 15;
inline constexpr int Tag_ABI_PCS_RO_data = 16;
inline constexpr int Tag_ABI_PCS_GOT_use = 17;
inline constexpr int Tag_ABI_PCS_wchar_t = 18;
inline constexpr int Tag_ABI_FP_rounding = 19;
inline constexpr int Tag_ABI_FP_denormal = 20;
inline constexpr int Tag_ABI_FP_exceptions = 21;
inline constexpr int Tag_ABI_FP_user_exceptions = 22;
inline constexpr int Tag_ABI_FP_number_model = 23;
inline constexpr int Tag_ABI_align_needed = 24;
inline constexpr int Tag_ABI_align_preserved = 25;
inline constexpr int Tag_ABI_enum_size = 26;
inline constexpr int Tag_ABI_HardFP_use = 27;
inline constexpr int Tag_ABI_VFP_args = 28;
inline constexpr int Tag_ABI_WMMX_args = 29;
inline constexpr int Tag_ABI_optimization_goals = 30;
inline constexpr int Tag_ABI_FP_optimization_goals = 31;
// From 32 upward, tag numbers follow a parity rule that lets a reader skip a tag it does not know:
// even tags carry a ULEB128 integer and odd tags a NUL-terminated string. Every tag from here to
// the end of this list is even, except Tag_also_compatible_with (65) and Tag_conformance (67),
// which are strings.
inline constexpr int Tag_CPU_unaligned_access = 34;
inline constexpr int Tag_FP_HP_extension = 36;
inline constexpr int Tag_ABI_FP_16bit_format = 38;
inline constexpr int Tag_MPextension_use = 42;
inline constexpr int Tag_DIV_use = 44;
inline constexpr int Tag_DSP_extension = 46;
inline constexpr int Tag_nodefaults = 64;
inline constexpr int Tag_also_compatible_with = 65;
inline constexpr int Tag_T2EE_use = 66;
inline constexpr int Tag_conformance = 67;
inline constexpr int Tag_Virtualization_use = 68;
inline constexpr int Tag_MPextension_use_legacy = 70;

// Older names of the same tags.
inline constexpr int Tag_VFP_arch = Tag_FP_arch;
// These aliases are equal constants, so a switch over tags may hold only one name of each pair.
inline constexpr int Tag_NEON_arch = Tag_Advanced_SIMD_arch;
inline constexpr int Tag_ABI_align8_needed = Tag_ABI_align_needed;
inline constexpr int Tag_ABI_align8_preserved = Tag_ABI_align_preserved;
inline constexpr int Tag_VFP_HP_extension = Tag_FP_HP_extension;

// Values of Tag_CPU_arch.
inline constexpr int TAG_CPU_ARCH_PRE_V4 = 0;
// The numbers do not follow architecture order: TAG_CPU_ARCH_V6_M is 11, above TAG_CPU_ARCH_V7 at
// 10. A plain less-than between two values therefore does not rank them by architecture version.
inline constexpr int TAG_CPU_ARCH_V4 = 1;
inline constexpr int TAG_CPU_ARCH_V4T = 2;
inline constexpr int TAG_CPU_ARCH_V5T = 3;
inline constexpr int TAG_CPU_ARCH_V5TE = 4;
inline constexpr int TAG_CPU_ARCH_V5TEJ = 5;
inline constexpr int TAG_CPU_ARCH_V6 = 6;
inline constexpr int TAG_CPU_ARCH_V6KZ = 7;
inline constexpr int TAG_CPU_ARCH_V6T2 = 8;
inline constexpr int TAG_CPU_ARCH_V6K = 9;
inline constexpr int TAG_CPU_ARCH_V7 = 10;
inline constexpr int TAG_CPU_ARCH_V6_M = 11;
inline constexpr int TAG_CPU_ARCH_V6S_M = 12;
inline constexpr int TAG_CPU_ARCH_V7E_M = 13;
inline constexpr int TAG_CPU_ARCH_V8 = 14;
inline constexpr int TAG_CPU_ARCH_V8R = 15;
inline constexpr int TAG_CPU_ARCH_V8M_BASE = 16;
// The list ends at 17. A larger value read from an object has no name here.
inline constexpr int TAG_CPU_ARCH_V8M_MAIN = 17;

// Values of Tag_CPU_arch_profile (characters, 0 for none).
inline constexpr int TAG_CPU_ARCH_PROFILE_NONE = 0;
// The profile is stored as the character code itself, written as a ULEB128 integer: 'A' is 65, 'R'
// is 82, 'M' is 77 and 'S' is 83. Zero means no profile.
inline constexpr int TAG_CPU_ARCH_PROFILE_A = 'A';
inline constexpr int TAG_CPU_ARCH_PROFILE_R = 'R';
inline constexpr int TAG_CPU_ARCH_PROFILE_M = 'M';
inline constexpr int TAG_CPU_ARCH_PROFILE_S = 'S';

// The vendor name of the ARM ABI's own attributes subsection.
inline constexpr char arm_attributes_vendor[] = "aeabi";

// Bit 0 of a code address marks Thumb code.
inline constexpr uint32_t ARM_THUMB_BIT = 1;

} // namespace elf
} // namespace quarn

#endif // QUARN_ELF_ARM_H
