// LEB128 numbers, as DWARF and build-attribute sections store them.
#ifndef QUARN_COMMON_DWARF_LEB128_H
#define QUARN_COMMON_DWARF_LEB128_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarn
{

// The longest LEB128 number read: ten bytes hold 64 bits, one more is
// tolerated, a longer one is cut off with a warning.
const size_t max_leb128_length = 11;

// Called when a number is cut off after max_leb128_length bytes. Each
// program installs what it does about it (the linker warns); by default
// nothing happens.
typedef void (*Overlong_leb128_handler)();
extern Overlong_leb128_handler overlong_leb128_handler;

inline void
warn_overlong_leb128()
{
  if (overlong_leb128_handler != nullptr)
    overlong_leb128_handler();
}

// Reads an unsigned LEB128 number that starts at P and must end before END.
// Sets *LEN to the bytes used, or to 0 when the number runs past END; bits
// beyond 64 are lost. A number still going on after max_leb128_length bytes
// is cut there with the warning.
inline uint64_t
read_uleb128_tail(const unsigned char* p, const unsigned char* end, size_t* len)
{
  if (p < end && *p < 0x80)
    {
      *len = 1;
      return *p;
    }
  uint64_t result = 0;
  unsigned int shift = 0;
  const unsigned char* start = p;
  while (p < end)
    {
      unsigned char byte = *p++;
      if (shift < 64)
        result |= static_cast<uint64_t>(byte & 0x7f) << shift;
      shift += 7;
      if ((byte & 0x80) == 0 || static_cast<size_t>(p - start) == max_leb128_length)
        {
          if ((byte & 0x80) != 0)
            warn_overlong_leb128();
          *len = static_cast<size_t>(p - start);
          return result;
        }
    }
  *len = 0;
  return 0;
}

// Reads a signed LEB128 number, as read_uleb128_tail; a number cut off
// after max_leb128_length bytes is not sign-extended.
inline int64_t
read_sleb128_tail(const unsigned char* p, const unsigned char* end, size_t* len)
{
  if (p < end && *p < 0x80)
    {
      *len = 1;
      return (*p & 0x40) != 0 ? static_cast<int64_t>(*p) - 0x80 : *p;
    }
  uint64_t result = 0;
  unsigned int shift = 0;
  const unsigned char* start = p;
  while (p < end)
    {
      unsigned char byte = *p++;
      if (shift < 64)
        result |= static_cast<uint64_t>(byte & 0x7f) << shift;
      shift += 7;
      if ((byte & 0x80) == 0)
        {
          if (shift < 64 && (byte & 0x40) != 0)
            result |= ~static_cast<uint64_t>(0) << shift;
          *len = static_cast<size_t>(p - start);
          return static_cast<int64_t>(result);
        }
      if (static_cast<size_t>(p - start) == max_leb128_length)
        {
          warn_overlong_leb128();
          *len = max_leb128_length;
          return static_cast<int64_t>(result);
        }
    }
  *len = 0;
  return 0;
}

inline size_t
uleb128_length(uint64_t value)
{
  size_t len = 1;
  while (value >= 0x80)
    {
      value >>= 7;
      ++len;
    }
  return len;
}

inline void
append_uleb128(std::vector<unsigned char>* out, uint64_t value)
{
  do
    {
      unsigned char byte = value & 0x7f;
      value >>= 7;
      if (value != 0)
        byte |= 0x80;
      out->push_back(byte);
    }
  while (value != 0);
}

} // namespace quarn

#endif // QUARN_COMMON_DWARF_LEB128_H
