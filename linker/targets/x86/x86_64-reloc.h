// The arithmetic of the x86-64 and x32 relocations: which kind of reference
// each type makes, how wide its field is, whether a value fits, and the
// little-endian stores. Nothing here knows of symbols or layout.
#ifndef QUARN_LINKER_TARGETS_X86_X86_64_RELOC_H
#define QUARN_LINKER_TARGETS_X86_X86_64_RELOC_H

#include <cstdint>

#include "elf/swap.h"
#include "elf/x86_64.h"

namespace quarn
{

// The keys under which symbols keep their GOT offsets.
enum X86_64_got_type
{
  X86_64_GOT_STANDARD = 0,
  X86_64_GOT_TLS_OFFSET = 1,
  X86_64_GOT_TLS_PAIR = 2,
  X86_64_GOT_TLS_DESC = 3
};

// The TLS model a relocation is moved to.
enum X86_64_tls_optimization
{
  X86_64_TLS_NONE = 0,
  X86_64_TLS_TO_LOCAL_EXEC = 2,
  X86_64_TLS_TO_INITIAL_EXEC = 3
};

// The overflow test of a field.
enum X86_64_overflow_check
{
  X86_64_CHECK_NONE,
  X86_64_CHECK_SIGNED,
  X86_64_CHECK_UNSIGNED,
  // Either reading fits: an absolute 8- or 16-bit datum may be signed or not.
  X86_64_CHECK_BITFIELD
};

// Reference flags of a relocation type: bit 0 absolute, bit 1 PC-relative,
// bit 2 TLS, bit 3 function call.
inline int
x86_64_reloc_reference_flags(unsigned int r_type)
{
  static const unsigned char flags[43] = {
    0,                       // NONE
    1, 2, 1, 10,             // 64, PC32, GOT32, PLT32
    0, 0, 0, 0,              // COPY, GLOB_DAT, JUMP_SLOT, RELATIVE
    1, 1, 1, 1, 2, 1, 2,     // GOTPCREL, 32, 32S, 16, PC16, 8, PC8
    0, 4, 0,                 // DTPMOD64, DTPOFF64, TPOFF64
    4, 4, 4, 4, 4,           // TLSGD, TLSLD, DTPOFF32, GOTTPOFF, TPOFF32
    2, 2, 0, 1, 1, 0, 1, 10, // PC64, GOTOFF64, GOTPC32, GOT64, GOTPCREL64, GOTPC64,
                             // GOTPLT64, PLTOFF64
    0, 0, 4, 4,              // SIZE32, SIZE64, GOTPC32_TLSDESC, TLSDESC_CALL
    0, 0, 0, 2, 10, 1, 1,    // TLSDESC, IRELATIVE, RELATIVE64, PC32_BND, PLT32_BND,
                             // GOTPCRELX, REX_GOTPCRELX
  };
  return r_type < sizeof flags ? flags[r_type] : 0;
}

// Bytes a relocation type patches at its offset (the instruction rewrites
// check their own, wider ranges).
inline unsigned int
x86_64_reloc_field_size(unsigned int r_type)
{
  switch (r_type)
    {
    case elf::R_X86_64_NONE:
    case elf::R_X86_64_GNU_VTINHERIT:
    case elf::R_X86_64_GNU_VTENTRY:
    case elf::R_X86_64_TLSDESC_CALL:
      return 0;
    case elf::R_X86_64_8:
    case elf::R_X86_64_PC8:
      return 1;
    case elf::R_X86_64_16:
    case elf::R_X86_64_PC16:
      return 2;
    case elf::R_X86_64_64:
    case elf::R_X86_64_PC64:
    case elf::R_X86_64_GOTOFF64:
    case elf::R_X86_64_GOT64:
    case elf::R_X86_64_GOTPCREL64:
    case elf::R_X86_64_GOTPC64:
    case elf::R_X86_64_GOTPLT64:
    case elf::R_X86_64_PLTOFF64:
    case elf::R_X86_64_DTPOFF64:
      // x32 stores these as a 32-bit value with a zero upper word.
      return 8;
    default:
      return 4;
    }
}

// Whether VALUE fits a field of BITS bits under CHECK.
inline bool
x86_64_value_fits(uint64_t value, int bits, X86_64_overflow_check check)
{
  if (bits >= 64 || check == X86_64_CHECK_NONE)
    return true;
  const int64_t sv = static_cast<int64_t>(value);
  const int64_t half = int64_t(1) << (bits - 1);
  switch (check)
    {
    case X86_64_CHECK_SIGNED:
      return sv >= -half && sv < half;
    case X86_64_CHECK_UNSIGNED:
      return value < (uint64_t(1) << bits);
    case X86_64_CHECK_BITFIELD:
      return sv >= -half && sv < (int64_t(1) << bits);
    default:
      return true;
    }
}

// Stores the low BITS bits of VALUE at P, little-endian.
inline void
x86_64_store(unsigned char* p, int bits, uint64_t value)
{
  switch (bits)
    {
    case 8:
      p[0] = static_cast<unsigned char>(value);
      break;
    case 16:
      elf::Swap<16, false>::writeval(p, static_cast<uint16_t>(value));
      break;
    case 32:
      elf::Swap<32, false>::writeval(p, static_cast<uint32_t>(value));
      break;
    default:
      elf::Swap<64, false>::writeval(p, value);
      break;
    }
}

inline void
x86_64_store32(unsigned char* p, uint64_t value)
{ elf::Swap<32, false>::writeval(p, static_cast<uint32_t>(value)); }

} // namespace quarn

#endif // QUARN_LINKER_TARGETS_X86_X86_64_RELOC_H
