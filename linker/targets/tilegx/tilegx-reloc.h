// What the TILE-Gx scan, relocation and PLT code share about relocation
// types and instruction bundles: the core's reference flags of each type,
// the bundle field each type writes, the placement of a value into a
// field with its range check, and the instruction rewrites of the TLS
// sequences.
#ifndef QUARN_LINKER_TARGETS_TILEGX_TILEGX_RELOC_H
#define QUARN_LINKER_TARGETS_TILEGX_TILEGX_RELOC_H

#include <cstdint>

#include "elf/swap.h"
#include "elf/tilegx.h"

namespace quarn
{

// The TLS model a relocation moves to.
enum Tilegx_tls_optimization
{
  TILEGX_TLS_NONE = 0,
  TILEGX_TLS_TO_LOCAL_EXEC = 2,
  TILEGX_TLS_TO_INITIAL_EXEC = 3
};

// The core's reference flags of R_TYPE (1 absolute, 2 relative, 4 TLS,
// 8 function call).
int tilegx_reloc_reference_flags(unsigned int r_type);

// The bundle field a relocation type writes.
struct Tilegx_reloc_field
{
  bool valid;        // the type has a field row
  unsigned int shift; // right shift of the value
  unsigned int bitpos; // the field's lowest bit in the bundle
  unsigned int width;
  bool pcrel;
  // The value must fit the field once shifted (the "last" halfword of a
  // constant, a branch offset); the other halfwords take their 16 bits.
  bool checked;
};

// The field of R_TYPE in a SIZE-bit output.
Tilegx_reloc_field tilegx_reloc_field(int size, unsigned int r_type);

// Places VALUE (sign-extended from the output's address size) into
// FIELD of BUNDLE; false when a checked field cannot hold it (the bits
// are placed all the same).
bool tilegx_place_field(int size, const Tilegx_reloc_field& field, uint64_t value,
                        uint64_t* bundle);

// The bundle of a TLS sequence rewritten for OPT; false for a type or
// optimisation that has no rewrite (a fault of the caller).
bool tilegx_tls_relax(int size, unsigned int r_type, Tilegx_tls_optimization opt,
                      uint64_t* bundle);

// Whether VALUE, as a signed number, fits BITS bits.
inline bool
tilegx_fits_signed(int64_t value, int bits)
{
  return value >= -(int64_t(1) << (bits - 1)) && value < (int64_t(1) << (bits - 1));
}

// Whether VALUE fits BITS bits as either a signed or an unsigned number.
inline bool
tilegx_fits_bitfield(int64_t value, int bits)
{
  return value >= -(int64_t(1) << (bits - 1)) && (value < 0 || value < (int64_t(1) << bits));
}

template<bool big_endian>
inline uint64_t
tilegx_read_bundle(const unsigned char* p)
{ return elf::Swap<64, big_endian>::readval(p); }

template<bool big_endian>
inline void
tilegx_write_bundle(unsigned char* p, uint64_t bundle)
{ elf::Swap<64, big_endian>::writeval(p, bundle); }

// Replaces the 16-bit immediate at bit POS of the bundle at P.
template<bool big_endian>
inline void
tilegx_put_imm16(unsigned char* p, unsigned int pos, uint64_t value)
{
  uint64_t b = tilegx_read_bundle<big_endian>(p);
  b = (b & ~(uint64_t(0xffff) << pos)) | ((value & 0xffff) << pos);
  tilegx_write_bundle<big_endian>(p, b);
}

} // namespace quarn

#endif // QUARN_LINKER_TARGETS_TILEGX_TILEGX_RELOC_H
