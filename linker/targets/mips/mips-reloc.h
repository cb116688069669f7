// What the MIPS relocation code shares: the classes of relocation types,
// the record readers of both classes, the MIPS16/microMIPS instruction
// shuffle and the result codes of one relocation operation.
#ifndef QUARN_LINKER_TARGETS_MIPS_MIPS_RELOC_H
#define QUARN_LINKER_TARGETS_MIPS_MIPS_RELOC_H

#include <cstdint>

#include "elf/mips.h"
#include "elf/swap.h"
#include "linker/reloc/relocate.h"

namespace quarn
{

enum Mips_reloc_status
{
  MIPS_RELOC_OK = 0,
  MIPS_RELOC_OVERFLOW = 1,
  MIPS_RELOC_BAD = 2,
  MIPS_RELOC_UNALIGNED = 3
};

// The record forms: the ELF standard ones in 32-bit objects, the n64 ones
// (three types and a special symbol) in 64-bit objects.
template<unsigned int sh_type, int size, bool big_endian>
struct Mips_reloc_types : public Reloc_types<sh_type, size, big_endian>
{
  static unsigned int type2(const unsigned char*) { return 0; }
  static unsigned int type3(const unsigned char*) { return 0; }
  static unsigned int ssym(const unsigned char*) { return 0; }
};

template<bool big_endian>
struct Mips_reloc_types<elf::SHT_REL, 64, big_endian>
{
  typedef elf::Mips64_rel<big_endian> Reloc;
  static const int reloc_size = 16;
  static int64_t get_addend(const Reloc&) { return 0; }
  // A REL record carries one operation, whatever its other bytes hold.
  static unsigned int type2(const unsigned char*) { return 0; }
  static unsigned int type3(const unsigned char*) { return 0; }
  static unsigned int ssym(const unsigned char*) { return 0; }
};

template<bool big_endian>
struct Mips_reloc_types<elf::SHT_RELA, 64, big_endian>
{
  typedef elf::Mips64_rela<big_endian> Reloc;
  static const int reloc_size = 24;
  static int64_t get_addend(const Reloc& reloc) { return reloc.get_r_addend(); }
  static unsigned int type2(const unsigned char* p) { return Reloc(p).get_r_type2(); }
  static unsigned int type3(const unsigned char* p) { return Reloc(p).get_r_type3(); }
  static unsigned int ssym(const unsigned char* p) { return Reloc(p).get_r_ssym(); }
};

inline bool
mips16_type(unsigned int t)
{ return t >= elf::R_MIPS16_26 && t <= elf::R_MIPS16_TLS_TPREL_LO16; }

inline bool
micromips_type(unsigned int t)
{
  return t >= elf::R_MICROMIPS_26_S1 && t <= elf::R_MICROMIPS_PC23_S2 && t != 143 && t != 144
         && !(t >= 158 && t <= 161) && t != 167 && t != 168 && t != 171;
}

// microMIPS types that name a 32-bit instruction (stored as two halfwords).
inline bool
micromips_shuffled_type(unsigned int t)
{
  return micromips_type(t) && t != elf::R_MICROMIPS_PC7_S1 && t != elf::R_MICROMIPS_PC10_S1;
}

inline bool
mips_hi16_type(unsigned int t)
{ return t == elf::R_MIPS_HI16 || t == elf::R_MIPS16_HI16 || t == elf::R_MICROMIPS_HI16; }

inline bool
mips_lo16_type(unsigned int t)
{ return t == elf::R_MIPS_LO16 || t == elf::R_MIPS16_LO16 || t == elf::R_MICROMIPS_LO16; }

inline bool
mips_got16_type(unsigned int t)
{ return t == elf::R_MIPS_GOT16 || t == elf::R_MIPS16_GOT16 || t == elf::R_MICROMIPS_GOT16; }

inline bool
mips_jump26_type(unsigned int t)
{ return t == elf::R_MIPS_26 || t == elf::R_MIPS16_26 || t == elf::R_MICROMIPS_26_S1; }

// Whether LO pairs with the high part HI.
inline bool
matches_lo16_partner(unsigned int hi, unsigned int lo)
{
  switch (hi)
    {
    case elf::R_MIPS_HI16:
    case elf::R_MIPS_GOT16:
      return lo == elf::R_MIPS_LO16;
    case elf::R_MIPS_PCHI16:
      return lo == elf::R_MIPS_PCLO16;
    case elf::R_MIPS16_GOT16:
    case elf::R_MIPS16_HI16:
      return lo == elf::R_MIPS16_LO16;
    case elf::R_MICROMIPS_HI16:
    case elf::R_MICROMIPS_GOT16:
      return lo == elf::R_MICROMIPS_LO16;
    default:
      return false;
    }
}

// The reference flags of a type: 1 absolute, 2 relative, 4 TLS, 8 call.
inline int
mips_reference_flags(unsigned int t)
{
  switch (t)
    {
    case 1: case 2: case 5: case 6: case 18: case 28: case 29: case 104: case 105: case 134:
    case 135: case 151: case 152:
      return 1;
    case 3: case 7: case 8: case 9: case 11: case 12: case 19: case 20: case 21: case 22:
    case 23: case 30: case 31: case 62: case 63: case 64: case 65: case 101: case 102:
    case 103: case 138: case 142: case 148: case 149: case 153: case 154: case 249:
      return 2;
    case 106: case 110: case 162: case 166: case 169: case 170:
      return 4;
    case 4: case 100: case 133:
      return 9;
    case 10: case 37: case 60: case 61: case 156: case 248:
      return 10;
    default:
      return t >= 38 && t <= 50 ? 4 : 0;
    }
}

class Relobj;

// Bytes of the field that holds a REL addend of type T (0 for none);
// reports the types an input may not carry against OBJECT.
unsigned int mips_reloc_field_size(unsigned int t, const Relobj* object);

// Rewrites the two halfwords at VIEW of a MIPS16 or microMIPS instruction
// named by type T as one 32-bit value with the field in place, and back.
template<bool big_endian>
inline void
mips_unshuffle(unsigned char* view, unsigned int t)
{
  if (!mips16_type(t) && !micromips_shuffled_type(t))
    return;
  typedef elf::Swap<16, big_endian> Half;
  const uint32_t first = Half::readval(view);
  const uint32_t second = Half::readval(view + 2);
  uint32_t value;
  if (micromips_type(t))
    value = (first << 16) | second;
  else if (t == elf::R_MIPS16_26)
    value = ((first & 0xfc00) << 16) | ((first & 0x3e0) << 11) | ((first & 0x1f) << 21) | second;
  else
    value = ((first & 0xf800) << 16) | ((second & 0xffe0) << 11) | ((first & 0x1f) << 11)
            | (first & 0x7e0) | (second & 0x1f);
  elf::Swap<32, big_endian>::writeval(view, value);
}

template<bool big_endian>
inline void
mips_shuffle(unsigned char* view, unsigned int t)
{
  if (!mips16_type(t) && !micromips_shuffled_type(t))
    return;
  typedef elf::Swap<16, big_endian> Half;
  const uint32_t value = elf::Swap<32, big_endian>::readval(view);
  uint32_t first, second;
  if (micromips_type(t))
    {
      first = value >> 16;
      second = value & 0xffff;
    }
  else if (t == elf::R_MIPS16_26)
    {
      first = ((value >> 16) & 0xfc00) | ((value >> 11) & 0x3e0) | ((value >> 21) & 0x1f);
      second = value & 0xffff;
    }
  else
    {
      first = ((value >> 16) & 0xf800) | ((value >> 11) & 0x1f) | (value & 0x7e0);
      second = ((value >> 11) & 0xffe0) | (value & 0x1f);
    }
  Half::writeval(view, static_cast<uint16_t>(first));
  Half::writeval(view + 2, static_cast<uint16_t>(second));
}

} // namespace quarn

#endif // QUARN_LINKER_TARGETS_MIPS_MIPS_RELOC_H
