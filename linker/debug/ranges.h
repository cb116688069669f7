// Address ranges of the DWARF units of input objects, as the index keeps
// them.
#ifndef QUARN_LINKER_DEBUG_RANGES_H
#define QUARN_LINKER_DEBUG_RANGES_H

#include <cstdint>
#include <vector>

namespace quarn
{

// One range: [START, END) in section SHNDX of the input object, or
// absolute when SHNDX is 0.
struct Address_range
{
  unsigned int shndx;
  uint64_t start;
  uint64_t end;
};

typedef std::vector<Address_range> Address_range_list;

} // namespace quarn

#endif // QUARN_LINKER_DEBUG_RANGES_H
