// LEB128 numbers, as DWARF and build-attribute sections store them.
#ifndef QUARN_LINKER_DEBUG_LEB128_H
#define QUARN_LINKER_DEBUG_LEB128_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarn
{

// Reads an unsigned LEB128 number from P (at most END). Sets *LEN to the
// bytes used, or to 0 when the number runs past END; bits beyond 64 are lost.
inline uint64_t
read_uleb128_tail(const unsigned char* p, const unsigned char* end, size_t* len)
{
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
          *len = static_cast<size_t>(p - start);
          return result;
        }
    }
  *len = 0;
  return 0;
}

// Reads a signed LEB128 number, as read_uleb128_tail.
inline int64_t
read_sleb128_tail(const unsigned char* p, const unsigned char* end, size_t* len)
{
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

#endif // QUARN_LINKER_DEBUG_LEB128_H
