// Address ranges of the DWARF units of input objects: their range-list
// sections loaded with the relocations that a relocatable input still
// carries for them, the lists decoded by the shared reader.
#ifndef QUARN_LINKER_DEBUG_RANGES_H
#define QUARN_LINKER_DEBUG_RANGES_H

#include <cstdint>
#include <vector>

#include "linker/debug/debug-sections.h"

namespace quarn
{

class Relobj;

// One range: [START, END) in section SHNDX of the input object, or
// absolute when SHNDX is 0.
struct Address_range
{
  unsigned int shndx;
  uint64_t start;
  uint64_t end;
};

typedef std::vector<Address_range> Address_range_list;

// Resolves entries of a unit's address table (.debug_addr).
class Address_index_resolver
{
 public:
  virtual ~Address_index_resolver() = default;
  virtual bool address_at_index(uint64_t index, uint64_t* value, unsigned int* shndx) = 0;
};

// The range section of one reader, loaded once with its relocations.
class Address_range_table
{
 public:
  Address_range_table() = default;

  Address_range_table(const Address_range_table&) = delete;
  Address_range_table& operator=(const Address_range_table&) = delete;

  // The ranges of the list at OFFSET of section SHNDX of OBJECT (whose
  // debug sections MAP describes): a .debug_rnglists list when
  // IS_RNGLISTS, else a .debug_ranges one. BASE in section BASE_SHNDX is
  // the unit's base address; RESOLVER answers address-table indexes.
  // Ranges in sections that take no part in the link are left out. Null
  // when the section cannot be loaded. The caller owns the list.
  Address_range_list* range_list_at(Relobj* object, const Debug_section_map& map,
                                    unsigned int address_size, bool is_rnglists,
                                    unsigned int shndx, uint64_t offset, uint64_t base,
                                    unsigned int base_shndx, Address_index_resolver* resolver);

  // The section of range lists loaded last (for reading an offset table).
  const Debug_section_data& data() const { return this->data_; }

  // Loads section SHNDX (with its relocations) unless it is loaded.
  bool load(Relobj* object, const Debug_section_map& map, unsigned int shndx);

 private:
  Debug_section_data data_;
  Debug_relocs relocs_;
  bool big_endian_ = false;
};

} // namespace quarn

#endif // QUARN_LINKER_DEBUG_RANGES_H
