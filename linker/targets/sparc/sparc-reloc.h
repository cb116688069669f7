// What the SPARC scan and relocation passes share about relocation types:
// the core's reference flags of each type, and the instruction fields
// the types write, with the range each field holds.
#ifndef QUARN_LINKER_TARGETS_SPARC_SPARC_RELOC_H
#define QUARN_LINKER_TARGETS_SPARC_SPARC_RELOC_H

#include <cstdint>

#include "elf/sparc.h"
#include "elf/swap.h"

namespace quarn
{

// The relocation type of a SPARC r_info type field: the low 8 bits (a
// 64-bit R_SPARC_OLO10 carries a second addend above them).
inline unsigned int
sparc_reloc_type(unsigned int r_type_field)
{ return r_type_field & 0xff; }

// The core's reference flags of R_TYPE (1 absolute, 2 relative, 4 TLS,
// 8 function call).
int sparc_reloc_reference_flags(unsigned int r_type);

// How a value must fit its field.
enum Sparc_overflow_check
{
  SPARC_CHECK_NONE,     // the low bits are wanted
  SPARC_CHECK_SIGNED,   // a signed value of the field's width
  SPARC_CHECK_UNSIGNED, // an unsigned value of the field's width
  SPARC_CHECK_BITFIELD  // either
};

// Whether VALUE fits BITS bits under CHECK.
inline bool
sparc_value_fits(uint64_t value, int bits, Sparc_overflow_check check)
{
  if (check == SPARC_CHECK_NONE || bits >= 64)
    return true;
  const int64_t v = static_cast<int64_t>(value);
  const int64_t max_signed = (int64_t(1) << (bits - 1)) - 1;
  const int64_t min_signed = -(int64_t(1) << (bits - 1));
  const uint64_t max_unsigned = (uint64_t(1) << bits) - 1;
  switch (check)
    {
    case SPARC_CHECK_SIGNED:
      return v >= min_signed && v <= max_signed;
    case SPARC_CHECK_UNSIGNED:
      return value <= max_unsigned;
    case SPARC_CHECK_BITFIELD:
      return v >= min_signed && (v < 0 || value <= max_unsigned);
    default:
      return true;
    }
}

// Replaces the bits of MASK in the big-endian word at P by those of VALUE.
inline void
sparc_put_field(unsigned char* p, uint32_t mask, uint32_t value)
{
  const uint32_t word = elf::Swap<32, true>::readval(p);
  elf::Swap<32, true>::writeval(p, (word & ~mask) | (value & mask));
}

// Stores the low BYTES bytes of VALUE big-endian at P, one byte at a time
// (the place need not be aligned).
inline void
sparc_put_bytes(unsigned char* p, int bytes, uint64_t value)
{
  for (int i = bytes - 1; i >= 0; --i, value >>= 8)
    p[i] = static_cast<unsigned char>(value);
}

inline uint32_t
sparc_word(const unsigned char* p)
{ return elf::Swap<32, true>::readval(p); }

inline void
sparc_set_word(unsigned char* p, uint32_t word)
{ elf::Swap<32, true>::writeval(p, word); }

// Instruction words the relaxations write.
inline constexpr uint32_t sparc_nop = 0x01000000;

} // namespace quarn

#endif // QUARN_LINKER_TARGETS_SPARC_SPARC_RELOC_H
