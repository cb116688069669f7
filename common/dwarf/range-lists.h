// Range lists of DWARF units: .debug_ranges (versions 2 to 4) and
// .debug_rnglists (version 5), decoded from the section's bytes. Where the
// entries' addresses point, and what becomes of each range, is the
// caller's.
#ifndef QUARN_COMMON_DWARF_RANGE_LISTS_H
#define QUARN_COMMON_DWARF_RANGE_LISTS_H

#include <cstdint>

namespace quarn
{

class Range_list_client
{
 public:
  virtual ~Range_list_client() = default;
  // The section the address field at section offset AT was relocated
  // against, *VALUE made the place there; 0 when none.
  virtual unsigned int relocate(uint64_t at, uint64_t* value) = 0;
  // Address INDEX of the unit's address table, with its section.
  virtual bool address_at_index(uint64_t index, uint64_t* value, unsigned int* shndx) = 0;
  // One range [START, END) in section SHNDX (0: absolute).
  virtual void add_range(unsigned int shndx, uint64_t start, uint64_t end) = 0;
  // An entry whose two ends lie in different sections (it is dropped).
  virtual void ends_in_different_sections() {}
};

// The list at OFFSET of a section of SIZE bytes at START, of a unit with
// ADDRESS_SIZE (4 or 8) and base address BASE in BASE_SHNDX. A version 5
// list when IS_RNGLISTS. Reading stops at the list's end or where it
// breaks off.
void read_range_list(const unsigned char* start, uint64_t size, bool big_endian,
                     bool is_rnglists, unsigned int address_size, uint64_t offset,
                     uint64_t base, unsigned int base_shndx, Range_list_client* client);

} // namespace quarn

#endif // QUARN_COMMON_DWARF_RANGE_LISTS_H
