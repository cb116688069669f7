// Byte-order aware access to ELF data.
//
// Every multi-byte field of an ELF file is read and written through these
// templates. They copy through memcpy, so the address needs no alignment and
// no object of the field's type has to live at it; the compiler turns the
// copy and the byte swap into a single load or store (plus a bswap when the
// file's byte order differs from the host's). Nothing here allocates or
// copies more than the one value.

#ifndef QUARN_ELF_SWAP_H
#define QUARN_ELF_SWAP_H

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace quarn {
namespace elf {

// The byte order of the machine this program runs on.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
inline constexpr bool host_big_endian = true;
#elif defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
inline constexpr bool host_big_endian = false;
#else
#error "cannot tell the host byte order"
#endif

// The unsigned type that holds a value of the given number of bits.
template<int bits>
struct Valtype_for;

template<>
struct Valtype_for<8> { typedef uint8_t type; };
template<>
struct Valtype_for<16> { typedef uint16_t type; };
template<>
struct Valtype_for<32> { typedef uint32_t type; };
template<>
struct Valtype_for<64> { typedef uint64_t type; };

// Reverses the bytes of a value.
template<int bits>
struct Byte_swap;

template<>
struct Byte_swap<8>
{
  static constexpr uint8_t swap(uint8_t v) { return v; }
};

template<>
struct Byte_swap<16>
{
  static constexpr uint16_t swap(uint16_t v) { return __builtin_bswap16(v); }
};

template<>
struct Byte_swap<32>
{
  static constexpr uint32_t swap(uint32_t v) { return __builtin_bswap32(v); }
};

template<>
struct Byte_swap<64>
{
  static constexpr uint64_t swap(uint64_t v) { return __builtin_bswap64(v); }
};

// Converts between the host's byte order and the given one; the conversion
// is its own inverse.
template<int bits, bool big_endian>
struct Convert
{
  typedef typename Valtype_for<bits>::type Valtype;

  static constexpr Valtype
  convert_host(Valtype v)
  { return big_endian == host_big_endian ? v : Byte_swap<bits>::swap(v); }
};

// Reads and writes one value of `bits` bits stored in `big_endian` byte
// order at any address.
template<int bits, bool big_endian>
struct Swap
{
  typedef typename Valtype_for<bits>::type Valtype;

  static Valtype
  readval(const unsigned char* p)
  {
    Valtype v;
    std::memcpy(&v, p, sizeof v);
    return Convert<bits, big_endian>::convert_host(v);
  }

  static void
  writeval(unsigned char* p, Valtype v)
  {
    v = Convert<bits, big_endian>::convert_host(v);
    std::memcpy(p, &v, sizeof v);
  }

  // The same through a pointer to the value type (a word of a table, say);
  // the pointer still need not be aligned.
  template<typename T,
           typename = std::enable_if_t<std::is_same<T, Valtype>::value
                                       && (bits > 8)>>
  static Valtype
  readval(const T* p)
  { return readval(reinterpret_cast<const unsigned char*>(p)); }

  template<typename T,
           typename = std::enable_if_t<std::is_same<T, Valtype>::value
                                       && (bits > 8)>>
  static void
  writeval(T* p, Valtype v)
  { writeval(reinterpret_cast<unsigned char*>(p), v); }
};

// Spelled-out name for places that want to say the data may be misaligned
// (relocation targets inside instructions, note payloads). Swap already
// copes with any address, so this is the same thing.
template<int bits, bool big_endian>
using Swap_unaligned = Swap<bits, big_endian>;

// For data known to sit on a 4-byte boundary, such as the 32-bit words of
// hash tables, notes and groups, and 64-bit fields of records aligned to
// their section's 4-byte alignment. The hint lets the compiler use aligned
// loads on hosts that need them.
template<int bits, bool big_endian>
struct Swap_aligned32
{
  typedef typename Valtype_for<bits>::type Valtype;

  static Valtype
  readval(const unsigned char* p)
  {
    return Swap<bits, big_endian>::readval(
        static_cast<const unsigned char*>(__builtin_assume_aligned(p, 4)));
  }

  static void
  writeval(unsigned char* p, Valtype v)
  {
    Swap<bits, big_endian>::writeval(
        static_cast<unsigned char*>(__builtin_assume_aligned(p, 4)), v);
  }
};

// Size-independent code that knows the byte order only at run time.
template<int bits>
inline typename Valtype_for<bits>::type
read_value(const unsigned char* p, bool big_endian)
{
  return (big_endian
          ? Swap<bits, true>::readval(p)
          : Swap<bits, false>::readval(p));
}

template<int bits>
inline void
write_value(unsigned char* p, typename Valtype_for<bits>::type v,
            bool big_endian)
{
  if (big_endian)
    Swap<bits, true>::writeval(p, v);
  else
    Swap<bits, false>::writeval(p, v);
}

} // namespace elf
} // namespace quarn

#endif // QUARN_ELF_SWAP_H
