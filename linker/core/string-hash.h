// A fast hash of byte strings for in-memory tables, eight bytes a step.
// Its values depend on the host's byte order, so nothing that reaches the
// output may depend on them.
#ifndef QUARN_LINKER_CORE_STRING_HASH_H
#define QUARN_LINKER_CORE_STRING_HASH_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quarn
{

inline uint64_t
hash_bytes(const void* data, size_t length)
{
  const uint64_t k = 0x9e3779b97f4a7c15ULL;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  uint64_t h = static_cast<uint64_t>(length) * k;
  while (length >= 8)
    {
      uint64_t w;
      std::memcpy(&w, p, 8);
      h = (h ^ w) * k;
      h ^= h >> 32;
      p += 8;
      length -= 8;
    }
  if (length > 0)
    {
      uint64_t w = 0;
      std::memcpy(&w, p, length);
      h = (h ^ w) * k;
      h ^= h >> 32;
    }
  h ^= h >> 29;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 32;
  return h;
}

} // namespace quarn

#endif // QUARN_LINKER_CORE_STRING_HASH_H
