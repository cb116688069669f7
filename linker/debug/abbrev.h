// The abbreviation table of a unit of an input object: the section is
// loaded (and decompressed) once, the table parsed as lookups need it.
#ifndef QUARN_LINKER_DEBUG_ABBREV_H
#define QUARN_LINKER_DEBUG_ABBREV_H

#include <cstdint>

#include "common/dwarf/abbrev.h"
#include "linker/debug/debug-sections.h"

namespace quarn
{

class Object;

class Abbreviation_table
{
 public:
  Abbreviation_table() = default;

  Abbreviation_table(const Abbreviation_table&) = delete;
  Abbreviation_table& operator=(const Abbreviation_table&) = delete;

  // Positions the table at OFFSET of abbreviation section SHNDX of OBJECT,
  // dropping the entries of the previous unit; false when the section
  // cannot be loaded or the offset lies outside it.
  bool load(Object* object, unsigned int shndx, uint64_t offset);

  // Whether the table holds the abbreviations at OFFSET of SHNDX already.
  bool is_loaded_at(unsigned int shndx, uint64_t offset) const
  { return this->data_.loaded() && this->data_.shndx() == shndx && this->offset_ == offset; }

  // The abbreviation of CODE, or null when the unit's table has none.
  const Abbreviation* find(uint64_t code) { return this->set_.find(code); }

 private:
  Debug_section_data data_;
  bool big_endian_ = false;
  uint64_t offset_ = 0;
  Abbreviation_set set_;
};

} // namespace quarn

#endif // QUARN_LINKER_DEBUG_ABBREV_H
