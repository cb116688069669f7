// The public-names sections of an input object (.debug_pubnames,
// .debug_pubtypes and their gnu_ forms, whose entries carry a flag byte):
// sets of names, one set per compilation unit.
#ifndef QUARN_LINKER_DEBUG_PUBNAMES_H
#define QUARN_LINKER_DEBUG_PUBNAMES_H

#include <cstdint>

#include "linker/debug/debug-sections.h"

namespace quarn
{

class Relobj;

class Public_names_table
{
 public:
  Public_names_table(Relobj* object, bool is_types)
    : object_(object), is_types_(is_types)
  {}

  Public_names_table(const Public_names_table&) = delete;
  Public_names_table& operator=(const Public_names_table&) = delete;

  // Loads the object's section of this kind; false when it has none.
  bool load_section(const Debug_section_map& map);

  // Starts reading the set at OFFSET of the section; false when no set of
  // a known version fits there.
  bool read_set_header(uint64_t offset);

  // The current set's length including its length field, and the offset
  // in .debug_info of the unit it describes.
  uint64_t set_total_length() const { return this->set_total_length_; }
  uint64_t unit_offset() const { return this->unit_offset_; }

  // The next name of the current set with its flag byte (0 for the plain
  // form), or null at the end of the set.
  const char* next_entry_name(unsigned char* flag);

 private:
  Relobj* object_;
  bool is_types_;
  bool has_flag_byte_ = false;
  Debug_section_data data_;
  Debug_relocs relocs_;
  unsigned int offset_size_ = 4;
  const unsigned char* position_ = nullptr;
  const unsigned char* set_end_ = nullptr;
  uint64_t set_total_length_ = 0;
  uint64_t unit_offset_ = 0;
};

} // namespace quarn

#endif // QUARN_LINKER_DEBUG_PUBNAMES_H
