// The collector's search of an object's lists ordered by section index.
#ifndef QUARN_LINKER_RELOC_GC_SEARCH_H
#define QUARN_LINKER_RELOC_GC_SEARCH_H

#include <cstddef>
#include <cstdint>

namespace quarn
{

// The first of the COUNT ITEMS, ordered by INDEX_OF (a section index), whose
// index is SHNDX or later. An object's sections of one kind are mostly
// spread evenly among its others, so a guess by proportion lands near
// where a halving search would take a dozen steps through memory the cache
// has lost; a guess that does not halve the range is followed by a halving,
// which bounds the search.
template<typename Item, typename Index_of>
size_t
first_from_section(const Item* items, size_t count, unsigned int shndx, Index_of index_of)
{
  size_t low = 0;
  size_t high = count;
  bool halve = false;
  while (low < high)
    {
      const unsigned int first = index_of(items[low]);
      const unsigned int last = index_of(items[high - 1]);
      if (shndx <= first)
        return low;
      if (shndx > last)
        return high;
      const size_t probe
        = halve ? low + (high - low) / 2
                : low + static_cast<size_t>(static_cast<uint64_t>(shndx - first)
                                            * (high - 1 - low) / (last - first));
      const size_t before = high - low;
      if (index_of(items[probe]) < shndx)
        low = probe + 1;
      else
        high = probe;
      halve = !halve && 2 * (high - low) > before;
    }
  return low;
}

} // namespace quarn

#endif // QUARN_LINKER_RELOC_GC_SEARCH_H
