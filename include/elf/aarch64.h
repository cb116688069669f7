// AArch64: relocation numbers.
//
// These are the ELF64 numbers; the processor-specific dynamic tags and
// program-header types of AArch64 are in elf/constants.h.

#ifndef QUARN_ELF_AARCH64_H
#define QUARN_ELF_AARCH64_H

#include <cstdint>

#include "elf/constants.h"

namespace quarn {
namespace elf {

// Relocation types. Static relocations run from 257, dynamic ones from
// 1024; 0 and 256 both mean no relocation.
inline constexpr uint32_t R_AARCH64_NONE = 0;
inline constexpr uint32_t R_AARCH64_WITHDRAWN = 256;
// The ABS forms store S+A, the symbol value plus addend, and the 32- and 16-bit forms must fit
// their field.
inline constexpr uint32_t R_AARCH64_ABS64 = 257;
inline constexpr uint32_t R_AARCH64_ABS32 = 258;
inline constexpr uint32_t R_AARCH64_ABS16 = 259;
// The PREL forms store S+A-P, where P is the address of the patched place; S+A 0x1000 at P 0x1010
// gives -0x10.
inline constexpr uint32_t R_AARCH64_PREL64 = 260;
inline constexpr uint32_t R_AARCH64_PREL32 = 261;
inline constexpr uint32_t R_AARCH64_PREL16 = 262;
// MOVW_UABS_Gn puts bits 16n to 16n+15 of S+A into a MOVZ or MOVK immediate: 0x123456789ABC gives
// G0 0x9ABC, G1 0x5678, G2 0x1234 and G3 0. The _NC forms skip the check that the higher bits are
// zero.
inline constexpr uint32_t R_AARCH64_MOVW_UABS_G0 = 263;
inline constexpr uint32_t R_AARCH64_MOVW_UABS_G0_NC = 264;
inline constexpr uint32_t R_AARCH64_MOVW_UABS_G1 = 265;
inline constexpr uint32_t R_AARCH64_MOVW_UABS_G1_NC = 266;
inline constexpr uint32_t R_AARCH64_MOVW_UABS_G2 = 267;
inline constexpr uint32_t R_AARCH64_MOVW_UABS_G2_NC = 268;
inline constexpr uint32_t R_AARCH64_MOVW_UABS_G3 = 269;
// The SABS forms treat the value as signed and pick MOVZ or MOVN by its sign.
inline constexpr uint32_t R_AARCH64_MOVW_SABS_G0 = 270;
inline constexpr uint32_t R_AARCH64_MOVW_SABS_G1 = 271;
inline constexpr uint32_t R_AARCH64_MOVW_SABS_G2 = 272;
// LD_PREL_LO19 encodes (S+A-P)>>2 in 19 bits, a reach of 1 MiB either way; ADR_PREL_LO21 reaches
// as far with a byte offset.
inline constexpr uint32_t R_AARCH64_LD_PREL_LO19 = 273;
inline constexpr uint32_t R_AARCH64_ADR_PREL_LO21 = 274;
// Page(S+A)-Page(P) with 4 KiB pages, shifted right by 12: S+A 0x412345 at P 0x400010 gives 0x12,
// and the reach is 4 GiB either way.
inline constexpr uint32_t R_AARCH64_ADR_PREL_PG_HI21 = 275;
inline constexpr uint32_t R_AARCH64_ADR_PREL_PG_HI21_NC = 276;
// The low 12 bits of S+A for the ADD that follows an ADRP relocated by ADR_PREL_PG_HI21.
inline constexpr uint32_t R_AARCH64_ADD_ABS_LO12_NC = 277;
inline constexpr uint32_t R_AARCH64_LDST8_ABS_LO12_NC = 278;
// TSTBR14 and CONDBR19 are word offsets reaching 32 KiB and 1 MiB either way.
inline constexpr uint32_t R_AARCH64_TSTBR14 = 279;
inline constexpr uint32_t R_AARCH64_CONDBR19 = 280;
// B and BL carry a 26-bit word offset, a reach of 128 MiB either way.
inline constexpr uint32_t R_AARCH64_JUMP26 = 282;
inline constexpr uint32_t R_AARCH64_CALL26 = 283;
// The low 12 bits of S+A divided by the access size: address 0x12345678 under LDST64 gives 0x678/8
// = 0xCF.
inline constexpr uint32_t R_AARCH64_LDST16_ABS_LO12_NC = 284;
inline constexpr uint32_t R_AARCH64_LDST32_ABS_LO12_NC = 285;
inline constexpr uint32_t R_AARCH64_LDST64_ABS_LO12_NC = 286;
// As the UABS chunks, but of the signed S+A-P.
inline constexpr uint32_t R_AARCH64_MOVW_PREL_G0 = 287;
inline constexpr uint32_t R_AARCH64_MOVW_PREL_G0_NC = 288;
inline constexpr uint32_t R_AARCH64_MOVW_PREL_G1 = 289;
inline constexpr uint32_t R_AARCH64_MOVW_PREL_G1_NC = 290;
inline constexpr uint32_t R_AARCH64_MOVW_PREL_G2 = 291;
inline constexpr uint32_t R_AARCH64_MOVW_PREL_G2_NC = 292;
inline constexpr uint32_t R_AARCH64_MOVW_PREL_G3 = 293;
// Divided by 16: address 0x12345670 gives 0x670/16 = 0x67.
inline constexpr uint32_t R_AARCH64_LDST128_ABS_LO12_NC = 299;
// The chunks of the GOT entry's offset from the GOT base.
inline constexpr uint32_t R_AARCH64_MOVW_GOTOFF_G0 = 300;
inline constexpr uint32_t R_AARCH64_MOVW_GOTOFF_G0_NC = 301;
inline constexpr uint32_t R_AARCH64_MOVW_GOTOFF_G1 = 302;
inline constexpr uint32_t R_AARCH64_MOVW_GOTOFF_G1_NC = 303;
inline constexpr uint32_t R_AARCH64_MOVW_GOTOFF_G2 = 304;
inline constexpr uint32_t R_AARCH64_MOVW_GOTOFF_G2_NC = 305;
inline constexpr uint32_t R_AARCH64_MOVW_GOTOFF_G3 = 306;
// S+A-GOT: the symbol's own offset from the GOT, not that of an entry.
inline constexpr uint32_t R_AARCH64_GOTREL64 = 307;
inline constexpr uint32_t R_AARCH64_GOTREL32 = 308;
inline constexpr uint32_t R_AARCH64_GOT_LD_PREL19 = 309;
inline constexpr uint32_t R_AARCH64_LD64_GOTOFF_LO15 = 310;
// ADR_GOT_PAGE and LD64_GOT_LO12_NC pair as ADRP and LDR on the symbol's GOT entry; the low part
// is divided by 8, the size of an entry.
inline constexpr uint32_t R_AARCH64_ADR_GOT_PAGE = 311;
inline constexpr uint32_t R_AARCH64_LD64_GOT_LO12_NC = 312;
// The GOT entry minus the page of the GOT, bits 14 to 3, so the entry lies within 32 KiB of that
// page.
inline constexpr uint32_t R_AARCH64_LD64_GOTPAGE_LO15 = 313;
// TLSGD addresses a GOT pair that TLS_DTPMOD64 and TLS_DTPREL64 fill at load time, and that pair
// is passed to __tls_get_addr.
inline constexpr uint32_t R_AARCH64_TLSGD_ADR_PREL21 = 512;
inline constexpr uint32_t R_AARCH64_TLSGD_ADR_PAGE21 = 513;
inline constexpr uint32_t R_AARCH64_TLSGD_ADD_LO12_NC = 514;
inline constexpr uint32_t R_AARCH64_TLSGD_MOVW_G1 = 515;
inline constexpr uint32_t R_AARCH64_TLSGD_MOVW_G0_NC = 516;
// TLSLD addresses a pair for the module alone; the DTPREL forms then add each symbol's offset
// within the module's TLS block.
inline constexpr uint32_t R_AARCH64_TLSLD_ADR_PREL21 = 517;
inline constexpr uint32_t R_AARCH64_TLSLD_ADR_PAGE21 = 518;
inline constexpr uint32_t R_AARCH64_TLSLD_ADD_LO12_NC = 519;
inline constexpr uint32_t R_AARCH64_TLSLD_MOVW_G1 = 520;
inline constexpr uint32_t R_AARCH64_TLSLD_MOVW_G0_NC = 521;
inline constexpr uint32_t R_AARCH64_TLSLD_LD_PREL19 = 522;
// These follow the chunk and scaling rules of the non-TLS forms with the same names, applied to
// the offset within the TLS block.
inline constexpr uint32_t R_AARCH64_TLSLD_MOVW_DTPREL_G2 = 523;
inline constexpr uint32_t R_AARCH64_TLSLD_MOVW_DTPREL_G1 = 524;
inline constexpr uint32_t R_AARCH64_TLSLD_MOVW_DTPREL_G1_NC = 525;
inline constexpr uint32_t R_AARCH64_TLSLD_MOVW_DTPREL_G0 = 526;
inline constexpr uint32_t R_AARCH64_TLSLD_MOVW_DTPREL_G0_NC = 527;
inline constexpr uint32_t R_AARCH64_TLSLD_ADD_DTPREL_HI12 = 528;
inline constexpr uint32_t R_AARCH64_TLSLD_ADD_DTPREL_LO12 = 529;
inline constexpr uint32_t R_AARCH64_TLSLD_ADD_DTPREL_LO12_NC = 530;
inline constexpr uint32_t R_AARCH64_TLSLD_LDST8_DTPREL_LO12 = 531;
inline constexpr uint32_t R_AARCH64_TLSLD_LDST8_DTPREL_LO12_NC = 532;
inline constexpr uint32_t R_AARCH64_TLSLD_LDST16_DTPREL_LO12 = 533;
inline constexpr uint32_t R_AARCH64_TLSLD_LDST16_DTPREL_LO12_NC = 534;
inline constexpr uint32_t R_AARCH64_TLSLD_LDST32_DTPREL_LO12 = 535;
inline constexpr uint32_t R_AARCH64_TLSLD_LDST32_DTPREL_LO12_NC = 536;
inline constexpr uint32_t R_AARCH64_TLSLD_LDST64_DTPREL_LO12 = 537;
inline constexpr uint32_t R_AARCH64_TLSLD_LDST64_DTPREL_LO12_NC = 538;
// TLSIE loads a GOT entry that TLS_TPREL64 fills with the offset from the thread pointer.
inline constexpr uint32_t R_AARCH64_TLSIE_MOVW_GOTTPREL_G1 = 539;
inline constexpr uint32_t R_AARCH64_TLSIE_MOVW_GOTTPREL_G0_NC = 540;
inline constexpr uint32_t R_AARCH64_TLSIE_ADR_GOTTPREL_PAGE21 = 541;
inline constexpr uint32_t R_AARCH64_TLSIE_LD64_GOTTPREL_LO12_NC = 542;
inline constexpr uint32_t R_AARCH64_TLSIE_LD_GOTTPREL_PREL19 = 543;
// TLSLE encodes that offset directly; a 16-byte control block comes first, so the first variable
// of a segment aligned to 8 is at 16.
inline constexpr uint32_t R_AARCH64_TLSLE_MOVW_TPREL_G2 = 544;
inline constexpr uint32_t R_AARCH64_TLSLE_MOVW_TPREL_G1 = 545;
inline constexpr uint32_t R_AARCH64_TLSLE_MOVW_TPREL_G1_NC = 546;
inline constexpr uint32_t R_AARCH64_TLSLE_MOVW_TPREL_G0 = 547;
inline constexpr uint32_t R_AARCH64_TLSLE_MOVW_TPREL_G0_NC = 548;
// HI12 takes bits 23 to 12 and LO12 bits 11 to 0: offset 0x12345 gives 0x12 and 0x345.
inline constexpr uint32_t R_AARCH64_TLSLE_ADD_TPREL_HI12 = 549;
inline constexpr uint32_t R_AARCH64_TLSLE_ADD_TPREL_LO12 = 550;
inline constexpr uint32_t R_AARCH64_TLSLE_ADD_TPREL_LO12_NC = 551;
inline constexpr uint32_t R_AARCH64_TLSLE_LDST8_TPREL_LO12 = 552;
inline constexpr uint32_t R_AARCH64_TLSLE_LDST8_TPREL_LO12_NC = 553;
inline constexpr uint32_t R_AARCH64_TLSLE_LDST16_TPREL_LO12 = 554;
inline constexpr uint32_t R_AARCH64_TLSLE_LDST16_TPREL_LO12_NC = 555;
inline constexpr uint32_t R_AARCH64_TLSLE_LDST32_TPREL_LO12 = 556;
inline constexpr uint32_t R_AARCH64_TLSLE_LDST32_TPREL_LO12_NC = 557;
inline constexpr uint32_t R_AARCH64_TLSLE_LDST64_TPREL_LO12 = 558;
inline constexpr uint32_t R_AARCH64_TLSLE_LDST64_TPREL_LO12_NC = 559;
// TLSDESC addresses a GOT pair of resolver and argument, filled by the TLSDESC dynamic relocation.
// LDR, ADD and CALL write no bits; they only mark the instructions of the sequence.
inline constexpr uint32_t R_AARCH64_TLSDESC_LD_PREL19 = 560;
inline constexpr uint32_t R_AARCH64_TLSDESC_ADR_PREL21 = 561;
inline constexpr uint32_t R_AARCH64_TLSDESC_ADR_PAGE21 = 562;
inline constexpr uint32_t R_AARCH64_TLSDESC_LD64_LO12 = 563;
inline constexpr uint32_t R_AARCH64_TLSDESC_ADD_LO12 = 564;
inline constexpr uint32_t R_AARCH64_TLSDESC_OFF_G1 = 565;
inline constexpr uint32_t R_AARCH64_TLSDESC_OFF_G0_NC = 566;
inline constexpr uint32_t R_AARCH64_TLSDESC_LDR = 567;
inline constexpr uint32_t R_AARCH64_TLSDESC_ADD = 568;
inline constexpr uint32_t R_AARCH64_TLSDESC_CALL = 569;
// Divided by 16, as LDST128_ABS_LO12_NC is.
inline constexpr uint32_t R_AARCH64_TLSLE_LDST128_TPREL_LO12 = 570;
inline constexpr uint32_t R_AARCH64_TLSLE_LDST128_TPREL_LO12_NC = 571;
inline constexpr uint32_t R_AARCH64_TLSLD_LDST128_DTPREL_LO12 = 572;
inline constexpr uint32_t R_AARCH64_TLSLD_LDST128_DTPREL_LO12_NC = 573;
// At load, the symbol's initial data is copied from the shared object into the executable's own
// space.
inline constexpr uint32_t R_AARCH64_COPY = 1024;
// GLOB_DAT and JUMP_SLOT write S+A into a GOT slot; the JUMP_SLOT slot is the one a PLT entry
// reads.
inline constexpr uint32_t R_AARCH64_GLOB_DAT = 1025;
inline constexpr uint32_t R_AARCH64_JUMP_SLOT = 1026;
// The load base plus the addend, with no symbol.
inline constexpr uint32_t R_AARCH64_RELATIVE = 1027;
inline constexpr uint32_t R_AARCH64_TLS_DTPMOD64 = 1028;
inline constexpr uint32_t R_AARCH64_TLS_DTPREL64 = 1029;
inline constexpr uint32_t R_AARCH64_TLS_TPREL64 = 1030;
inline constexpr uint32_t R_AARCH64_TLSDESC = 1031;
// Calls the resolver at load base plus addend and stores what it returns.
inline constexpr uint32_t R_AARCH64_IRELATIVE = 1032;

} // namespace elf
} // namespace quarn

#endif // QUARN_ELF_AARCH64_H
