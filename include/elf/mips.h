// MIPS: relocation numbers, e_flags bits, special-section records and the
// 64-bit relocation record of the n64 ABI, which carries up to three types.
//
// Processor-specific section, segment and dynamic values that generic code
// reads are in elf/constants.h.

#ifndef QUARN_ELF_MIPS_H
#define QUARN_ELF_MIPS_H

#include <cstdint>

#include "elf/constants.h"
#include "elf/swap.h"

namespace quarn {
namespace elf {

// Relocation types (o32, n32/n64, MIPS16 and microMIPS numbers).
inline constexpr uint32_t R_MIPS_NONE = 0;
// These are the r_type of 32-bit records and also the value of each of the three type bytes of an
// n64 record, so every number here, up to 249, fits in the single byte that Mips64_rel returns.
inline constexpr uint32_t R_MIPS_16 = 1;
inline constexpr uint32_t R_MIPS_32 = 2;
inline constexpr uint32_t R_MIPS_REL32 = 3;
inline constexpr uint32_t R_MIPS_26 = 4;
inline constexpr uint32_t R_MIPS_HI16 = 5;
inline constexpr uint32_t R_MIPS_LO16 = 6;
inline constexpr uint32_t R_MIPS_GPREL16 = 7;
inline constexpr uint32_t R_MIPS_LITERAL = 8;
inline constexpr uint32_t R_MIPS_GOT16 = 9;
inline constexpr uint32_t R_MIPS_PC16 = 10;
inline constexpr uint32_t R_MIPS_CALL16 = 11;
inline constexpr uint32_t R_MIPS_GPREL32 = 12;
// Numbering skips 13 to 17, and later 25 to 27, 32 to 36 and 51 to 59, so type tables must not
// assume a dense range.
inline constexpr uint32_t R_MIPS_64 = 18;
inline constexpr uint32_t R_MIPS_GOT_DISP = 19;
inline constexpr uint32_t R_MIPS_GOT_PAGE = 20;
inline constexpr uint32_t R_MIPS_GOT_OFST = 21;
inline constexpr uint32_t R_MIPS_GOT_HI16 = 22;
inline constexpr uint32_t R_MIPS_GOT_LO16 = 23;
inline constexpr uint32_t R_MIPS_SUB = 24;
inline constexpr uint32_t R_MIPS_HIGHER = 28;
inline constexpr uint32_t R_MIPS_HIGHEST = 29;
inline constexpr uint32_t R_MIPS_CALL_HI16 = 30;
inline constexpr uint32_t R_MIPS_CALL_LO16 = 31;
inline constexpr uint32_t R_MIPS_JALR = 37;
inline constexpr uint32_t R_MIPS_TLS_DTPMOD32 = 38;
inline constexpr uint32_t R_MIPS_TLS_DTPREL32 = 39;
inline constexpr uint32_t R_MIPS_TLS_DTPMOD64 = 40;
inline constexpr uint32_t R_MIPS_TLS_DTPREL64 = 41;
inline constexpr uint32_t R_MIPS_TLS_GD = 42;
inline constexpr uint32_t R_MIPS_TLS_LDM = 43;
inline constexpr uint32_t R_MIPS_TLS_DTPREL_HI16 = 44;
inline constexpr uint32_t R_MIPS_TLS_DTPREL_LO16 = 45;
inline constexpr uint32_t R_MIPS_TLS_GOTTPREL = 46;
inline constexpr uint32_t R_MIPS_TLS_TPREL32 = 47;
inline constexpr uint32_t R_MIPS_TLS_TPREL64 = 48;
inline constexpr uint32_t R_MIPS_TLS_TPREL_HI16 = 49;
inline constexpr uint32_t R_MIPS_TLS_TPREL_LO16 = 50;
inline constexpr uint32_t R_MIPS_PC21_S2 = 60;
inline constexpr uint32_t R_MIPS_PC26_S2 = 61;
inline constexpr uint32_t R_MIPS_PC18_S3 = 62;
inline constexpr uint32_t R_MIPS_PC19_S2 = 63;
inline constexpr uint32_t R_MIPS_PCHI16 = 64;
inline constexpr uint32_t R_MIPS_PCLO16 = 65;
// MIPS16 types occupy 100 to 112, and microMIPS types 133 to 173 with gaps, so a type's encoding
// family can be told from its range.
inline constexpr uint32_t R_MIPS16_26 = 100;
inline constexpr uint32_t R_MIPS16_GPREL = 101;
inline constexpr uint32_t R_MIPS16_GOT16 = 102;
inline constexpr uint32_t R_MIPS16_CALL16 = 103;
inline constexpr uint32_t R_MIPS16_HI16 = 104;
inline constexpr uint32_t R_MIPS16_LO16 = 105;
inline constexpr uint32_t R_MIPS16_TLS_GD = 106;
inline constexpr uint32_t R_MIPS16_TLS_LDM = 107;
inline constexpr uint32_t R_MIPS16_TLS_DTPREL_HI16 = 108;
inline constexpr uint32_t R_MIPS16_TLS_DTPREL_LO16 = 109;
inline constexpr uint32_t R_MIPS16_TLS_GOTTPREL = 110;
inline constexpr uint32_t R_MIPS16_TLS_TPREL_HI16 = 111;
inline constexpr uint32_t R_MIPS16_TLS_TPREL_LO16 = 112;
inline constexpr uint32_t R_MIPS_COPY = 126;
inline constexpr uint32_t R_MIPS_JUMP_SLOT = 127;
inline constexpr uint32_t R_MICROMIPS_26_S1 = 133;
inline constexpr uint32_t R_MICROMIPS_HI16 = 134;
inline constexpr uint32_t R_MICROMIPS_LO16 = 135;
inline constexpr uint32_t R_MICROMIPS_GPREL16 = 136;
inline constexpr uint32_t R_MICROMIPS_LITERAL = 137;
inline constexpr uint32_t R_MICROMIPS_GOT16 = 138;
inline constexpr uint32_t R_MICROMIPS_PC7_S1 = 139;
inline constexpr uint32_t R_MICROMIPS_PC10_S1 = 140;
inline constexpr uint32_t R_MICROMIPS_PC16_S1 = 141;
inline constexpr uint32_t R_MICROMIPS_CALL16 = 142;
inline constexpr uint32_t R_MICROMIPS_GOT_DISP = 145;
inline constexpr uint32_t R_MICROMIPS_GOT_PAGE = 146;
inline constexpr uint32_t R_MICROMIPS_GOT_OFST = 147;
inline constexpr uint32_t R_MICROMIPS_GOT_HI16 = 148;
inline constexpr uint32_t R_MICROMIPS_GOT_LO16 = 149;
inline constexpr uint32_t R_MICROMIPS_SUB = 150;
inline constexpr uint32_t R_MICROMIPS_HIGHER = 151;
inline constexpr uint32_t R_MICROMIPS_HIGHEST = 152;
inline constexpr uint32_t R_MICROMIPS_CALL_HI16 = 153;
inline constexpr uint32_t R_MICROMIPS_CALL_LO16 = 154;
inline constexpr uint32_t R_MICROMIPS_JALR = 156;
inline constexpr uint32_t R_MICROMIPS_HI0_LO16 = 157;
inline constexpr uint32_t R_MICROMIPS_TLS_GD = 162;
inline constexpr uint32_t R_MICROMIPS_TLS_LDM = 163;
inline constexpr uint32_t R_MICROMIPS_TLS_DTPREL_HI16 = 164;
inline constexpr uint32_t R_MICROMIPS_TLS_DTPREL_LO16 = 165;
inline constexpr uint32_t R_MICROMIPS_TLS_GOTTPREL = 166;
inline constexpr uint32_t R_MICROMIPS_TLS_TPREL_HI16 = 169;
inline constexpr uint32_t R_MICROMIPS_TLS_TPREL_LO16 = 170;
inline constexpr uint32_t R_MICROMIPS_GPREL7_S2 = 172;
inline constexpr uint32_t R_MICROMIPS_PC23_S2 = 173;
// 248 and 249 lie above every microMIPS number; together with R_MIPS_NONE at 0 they bound the
// values seen in one type byte.
inline constexpr uint32_t R_MIPS_PC32 = 248;
inline constexpr uint32_t R_MIPS_EH = 249;

// Special symbols of the second operation of an n64 record (r_ssym).
inline constexpr uint32_t RSS_UNDEF = 0;
// These go in r_ssym, byte 12 of an n64 record; put_mips64_r_info always writes 0 there, which is
// RSS_UNDEF.
inline constexpr uint32_t RSS_GP = 1;
inline constexpr uint32_t RSS_GP0 = 2;
inline constexpr uint32_t RSS_LOC = 3;

// e_flags.
inline constexpr uint32_t EF_MIPS_NOREORDER = 0x00000001;
inline constexpr uint32_t EF_MIPS_PIC = 0x00000002;
inline constexpr uint32_t EF_MIPS_CPIC = 0x00000004;
inline constexpr uint32_t EF_MIPS_XGOT = 0x00000008;
inline constexpr uint32_t EF_MIPS_UCODE = 0x00000010;
inline constexpr uint32_t EF_MIPS_ABI2 = 0x00000020;
inline constexpr uint32_t EF_MIPS_32BITMODE = 0x00000100;
inline constexpr uint32_t EF_MIPS_FP64 = 0x00000200;
inline constexpr uint32_t EF_MIPS_NAN2008 = 0x00000400;
// EF_MIPS_ABI is a 4-bit field, not a flag, so mask before comparing: e_flags 0x00001007 & 0xf000
// is 0x1000, E_MIPS_ABI_O32. A field of 0 matches none of the four values.
inline constexpr uint32_t EF_MIPS_ABI = 0x0000f000;
inline constexpr uint32_t E_MIPS_ABI_O32 = 0x00001000;
inline constexpr uint32_t E_MIPS_ABI_O64 = 0x00002000;
inline constexpr uint32_t E_MIPS_ABI_EABI32 = 0x00003000;
inline constexpr uint32_t E_MIPS_ABI_EABI64 = 0x00004000;
// EF_MIPS_MACH, EF_MIPS_ARCH_ASE and EF_MIPS_ARCH cover bits 16-23, 24-27 and 28-31; they are
// disjoint from each other and from the ABI field, and the three ASE bits below all fall inside
// bits 24-27.
inline constexpr uint32_t EF_MIPS_MACH = 0x00ff0000;
inline constexpr uint32_t EF_MIPS_ARCH_ASE = 0x0f000000;
inline constexpr uint32_t EF_MIPS_ARCH_ASE_MDMX = 0x08000000;
inline constexpr uint32_t EF_MIPS_ARCH_ASE_M16 = 0x04000000;
inline constexpr uint32_t EF_MIPS_ARCH_ASE_MICROMIPS = 0x02000000;
// EF_MIPS_ARCH is also a field: e_flags 0x90000000 & 0xf0000000 equals E_MIPS_ARCH_32R6, whereas
// testing one bit of 0x90000000 alone would also match other architecture values that contain that
// bit.
inline constexpr uint32_t EF_MIPS_ARCH = 0xf0000000;
inline constexpr uint32_t E_MIPS_ARCH_32R6 = 0x90000000;
inline constexpr uint32_t E_MIPS_ARCH_64R6 = 0xa0000000;

// st_other bits.
inline constexpr unsigned char STO_MIPS_PLT = 0x08;
inline constexpr unsigned char STO_MIPS_PIC = 0x20;
inline constexpr unsigned char STO_MICROMIPS = 0x80;
// STO_MIPS16 is a 4-bit value that covers 0x80 and 0x20, so the test is (st_other & 0xf0) ==
// STO_MIPS16. st_other 0x80 (STO_MICROMIPS) gives 0x80, not 0xf0, while a bare bit test would
// mistake it for MIPS16.
inline constexpr unsigned char STO_MIPS16 = 0xf0;

// Kinds of .MIPS.options entries.
inline constexpr unsigned int ODK_REGINFO = 1;

// Record sizes: .reginfo (the same in both classes) and .MIPS.abiflags;
// an ODK_REGINFO option with its ri_gp_value offset.
inline constexpr unsigned int mips_reginfo_size = 24;
// Both records are 24 bytes in either class, so a section of them holds a whole number only when
// its size is a multiple of 24.
inline constexpr unsigned int mips_abiflags_size = 24;
template<int size>
struct Mips_odk_reginfo
{
  // The gap from gp_value_offset to record_size is 4 bytes (28 to 32) in the 32-bit class and 8
  // bytes (32 to 40) in the 64-bit one, so the gp value ends the record and is as wide as the
  // class's addresses.
  static constexpr unsigned int record_size = size == 32 ? 32 : 40;
  static constexpr unsigned int gp_value_offset = size == 32 ? 28 : 32;
};

// The 64-bit relocation record of the n64 ABI: r_offset, then r_sym (32
// bits), r_ssym, r_type3, r_type2 and r_type (a byte each), all in the
// file's byte order; the RELA form adds r_addend.
template<bool big_endian>
class Mips64_rel
{
 public:
  // Only the pointer is stored and nothing checks length, so p must reach 16 readable bytes (24
  // for Mips64_rela) and stay valid while the view is used; the view never owns or frees it.
  explicit Mips64_rel(const unsigned char* p) : p_(p) {}

  uint64_t get_r_offset() const { return Swap<64, big_endian>::readval(this->p_); }
  // r_sym is the 32-bit word at bytes 8-11 and is swapped like r_offset; the four one-byte fields
  // after it read the same in either byte order.
  uint32_t get_r_sym() const { return Swap<32, big_endian>::readval(this->p_ + 8); }
  unsigned int get_r_ssym() const { return this->p_[12]; }
  unsigned int get_r_type3() const { return this->p_[13]; }
  unsigned int get_r_type2() const { return this->p_[14]; }
  // The types are stored in reverse of their numbering: r_type3 at byte 13, r_type2 at 14, and
  // r_type in the last info byte, 15.
  unsigned int get_r_type() const { return this->p_[15]; }

 protected:
  const unsigned char* p_;
};

template<bool big_endian>
class Mips64_rela : public Mips64_rel<big_endian>
{
 public:
  explicit Mips64_rela(const unsigned char* p) : Mips64_rel<big_endian>(p) {}

  // The addend at bytes 16-23 is read as unsigned and converted to int64_t, so eight 0xff bytes
  // give -1.
  int64_t get_r_addend() const
  { return static_cast<int64_t>(Swap<64, big_endian>::readval(this->p_ + 16)); }
};

// Writes the 64-bit r_info of an n64 record with one type.
template<bool big_endian>
inline void
put_mips64_r_info(unsigned char* p, uint32_t sym, unsigned int type)
{
  // Only bytes 8-15 are written; r_offset at 0-7 and any addend at 16-23 are left to the caller.
  // Zeroing 12-14 sets r_ssym to RSS_UNDEF and r_type2 and r_type3 to R_MIPS_NONE.
  Swap<32, big_endian>::writeval(p + 8, sym);
  p[12] = 0;
  p[13] = 0;
  p[14] = 0;
  // The cast keeps only the low 8 bits, so a type of 0x105 would be stored as 0x05.
  p[15] = static_cast<unsigned char>(type);
}

} // namespace elf
} // namespace quarn

#endif // QUARN_ELF_MIPS_H
