// What the S/390 scan and relocation passes share about relocation types:
// the core's reference flags of each type and the field writers.
#ifndef QUARN_LINKER_TARGETS_S390_S390_RELOC_H
#define QUARN_LINKER_TARGETS_S390_S390_RELOC_H

#include <cstdint>

#include "elf/s390.h"
#include "elf/swap.h"

namespace quarn
{

// The core's reference flags of R_TYPE (1 absolute, 2 relative, 4 TLS,
// 8 function call).
int s390_reference_flags(unsigned int r_type);

// Whether R_TYPE is one of the thread-local types the scan and the
// relocation pass treat by access model.
inline bool
s390_is_tls_reloc(unsigned int r_type)
{
  return (r_type >= elf::R_390_TLS_LOAD && r_type <= elf::R_390_TLS_LDO64)
         || r_type == elf::R_390_TLS_GOTIE20;
}

// Big-endian stores and loads of the instruction and data fields.
inline uint16_t
s390_half(const unsigned char* p)
{ return elf::Swap<16, true>::readval(p); }

inline void
s390_set_half(unsigned char* p, uint16_t v)
{ elf::Swap<16, true>::writeval(p, v); }

inline uint32_t
s390_word(const unsigned char* p)
{ return elf::Swap<32, true>::readval(p); }

inline void
s390_set_word(unsigned char* p, uint32_t v)
{ elf::Swap<32, true>::writeval(p, v); }

inline void
s390_set_dword(unsigned char* p, uint64_t v)
{ elf::Swap<64, true>::writeval(p, v); }

// The low 12 bits of the halfword at P, its base-register nibble kept.
inline void
s390_set_disp12(unsigned char* p, uint64_t v)
{ s390_set_half(p, static_cast<uint16_t>((s390_half(p) & 0xf000) | (v & 0xfff))); }

// The split long displacement: low 12 bits as above, the next 8 bits in
// the byte at P + 2.
inline void
s390_set_disp20(unsigned char* p, uint64_t v)
{
  s390_set_disp12(p, v);
  p[2] = static_cast<unsigned char>(v >> 12);
}

inline bool
s390_fits_signed(int64_t v, int bits)
{ return v >= -(int64_t(1) << (bits - 1)) && v < (int64_t(1) << (bits - 1)); }

// A halfword-counted PC-relative displacement D of a field of BITS bits:
// D must be even and D / 2 fit.
inline bool
s390_dbl_fits(int64_t d, int bits)
{ return (d & 1) == 0 && s390_fits_signed(d >> 1, bits); }

} // namespace quarn

#endif // QUARN_LINKER_TARGETS_S390_S390_RELOC_H
