// The abbreviation table of a DWARF unit (.debug_abbrev), parsed lazily:
// a lookup of a code not seen yet parses on from where the last one
// stopped, so every abbreviation of a unit is parsed at most once.
#ifndef QUARN_LINKER_DEBUG_ABBREV_H
#define QUARN_LINKER_DEBUG_ABBREV_H

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "linker/debug/debug-sections.h"

namespace quarn
{

class Object;

// One (attribute, form) specification; an implicit-constant form carries
// its value here.
struct Attribute_spec
{
  uint32_t attribute;
  uint32_t form;
  int64_t implicit_const;
};

struct Abbreviation
{
  uint64_t tag = 0;
  bool has_children = false;
  bool has_sibling_attribute = false;
  std::vector<Attribute_spec> attributes;
};

class Abbreviation_table
{
 public:
  Abbreviation_table();
  ~Abbreviation_table();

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
  const Abbreviation* find(uint64_t code);

 private:
  void clear();

  Debug_section_data data_;
  bool big_endian_ = false;
  uint64_t offset_ = 0;
  const unsigned char* position_ = nullptr;
  std::unique_ptr<Abbreviation> low_codes_[256];
  std::unordered_map<uint64_t, std::unique_ptr<Abbreviation>> high_codes_;
};

} // namespace quarn

#endif // QUARN_LINKER_DEBUG_ABBREV_H
