/*
 * Rewrites in place the code of one section for BE8 output, following the section's mapping
 * symbols in key order. arm_be8_convert_section finds the section's first symbol with lower_bound
 * on (shndx, 0). Each span runs to the next symbol of the same section, or to SIZE. Only 'a' and
 * 't' spans are handed to convert_span_to_be8.
 */
#include "common/arm/arm-be8.h"

#include <iterator>
#include <utility>

namespace quarn
{

namespace
{

// Reverses every whole word (ARM code) or swaps every whole halfword
// (Thumb code) of [START, END) in VIEW; a shorter tail stays.
void
convert_span_to_be8(unsigned char* view, uint64_t start, uint64_t end, char cls)
{
  const uint64_t unit = cls == 'a' ? 4 : 2;
  // i + unit <= end stops before a partial unit: a 't' span of 7 bytes swaps three halfwords and
  // leaves its last byte.
  for (uint64_t i = start; i + unit <= end; i += unit)
    {
      unsigned char* p = view + i;
      if (unit == 4)
        {
          std::swap(p[0], p[3]);
          std::swap(p[1], p[2]);
        }
      else
        std::swap(p[0], p[1]);
    }
}

} // namespace

bool
arm_be8_convert_section(
    const std::map<std::pair<unsigned int, uint32_t>, char>& mapping_symbols, unsigned int shndx,
    unsigned char* view, uint64_t size, uint64_t* bad_offset)
{
  auto p = mapping_symbols.lower_bound(std::make_pair(shndx, static_cast<uint32_t>(0)));
  for (; p != mapping_symbols.end() && p->first.first == shndx; ++p)
    {
      const uint64_t start = p->first.second;
      // Equal to SIZE is allowed: that span is empty.
      if (start > size)
        {
          *bad_offset = start;
          return false;
        }
      auto next = std::next(p);
      uint64_t end = size;
      if (next != mapping_symbols.end() && next->first.first == shndx)
        end = next->first.second < size ? next->first.second : size;
      if (p->second == 'a' || p->second == 't')
        convert_span_to_be8(view, start, end, p->second);
    }
  return true;
}

} // namespace quarn
