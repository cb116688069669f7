#include "linker/layout/merge-scan.h"

#include <cstring>

#include "linker/symbols/stringpool.h"

namespace quarn
{

namespace
{

// The index of the first terminator at or after I, or LIMIT.
template<typename Char_type>
uint64_t
string_end(const Char_type* p, uint64_t i, uint64_t limit)
{
  if constexpr (sizeof(Char_type) == 1)
    {
      const void* z = std::memchr(p + i, 0, limit - i);
      return z == nullptr ? limit : static_cast<uint64_t>(static_cast<const Char_type*>(z) - p);
    }
  while (i < limit && p[i] != 0)
    ++i;
  return i;
}

} // namespace

template<typename Char_type>
void
scan_merge_strings(const Char_type* p, uint64_t count, uint64_t addralign,
                   Merge_string_scan* scan)
{
  const uint64_t c = sizeof(Char_type);
  // The strings end after the last terminator; what follows it is a tail
  // without one.
  uint64_t terminated = count;
  scan->unterminated = count > 0 && p[count - 1] != 0;
  if (scan->unterminated)
    {
      terminated = 0;
      for (uint64_t i = count; i > 0; --i)
        if (p[i - 1] == 0)
          {
            terminated = i;
            break;
          }
    }

  // Gathered in a list each thread keeps, then stored at the size needed:
  // grown by doubling, the pieces of every section of a large link would
  // be copied several times into fresh pages.
  static thread_local std::vector<Merge_string_scan::Piece> pieces;
  pieces.clear();
  bool misaligned = false;
  size_t strings = 0;
  uint64_t i = 0;
  while (i < count)
    {
      const uint64_t limit = i < terminated ? terminated : count;
      const uint64_t end = string_end(p, i, limit);
      const uint64_t length = end - i;
      if (length != 0 && addralign > 1 && (i * c) % addralign != 0)
        misaligned = true;
      const uint32_t hash = String_pool_template<Char_type>::string_hash(p + i, length);
      pieces.push_back(Merge_string_scan::Piece{ static_cast<uint32_t>(length), hash });
      if (i >= terminated || length != 0)
        ++strings;
      i = end + 1;
    }
  scan->pieces.assign(pieces.begin(), pieces.end());
  scan->end = i;
  scan->strings = strings;
  scan->misaligned = misaligned;
}

template void scan_merge_strings<char>(const char*, uint64_t, uint64_t, Merge_string_scan*);
template void scan_merge_strings<uint16_t>(const uint16_t*, uint64_t, uint64_t,
                                           Merge_string_scan*);
template void scan_merge_strings<uint32_t>(const uint32_t*, uint64_t, uint64_t,
                                           Merge_string_scan*);

} // namespace quarn
