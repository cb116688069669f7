// Walking the units of an input .debug_info or .debug_types section. The
// reader hands the root DIE of every unit to a visit operation; entries
// are read on demand from offsets, so a visitor walks the DIE tree without
// the tree ever being built. Units of DWARF versions 2 to 5 are read, with
// the indirect string, address and range-list forms of version 5.
#ifndef QUARN_LINKER_DEBUG_INFO_READER_H
#define QUARN_LINKER_DEBUG_INFO_READER_H

#include <cstdint>
#include <vector>

#include "common/dwarf/forms.h"
#include "linker/debug/abbrev.h"
#include "linker/debug/debug-sections.h"
#include "linker/debug/ranges.h"

namespace quarn
{

class Relobj;
class Dwarf_info_reader;

// One decoded attribute. VALUE holds a number, a reference (unit-relative
// for the ref1 to ref_udata forms), a string or string-table offset, or an
// index into one of the version 5 tables; DATA points at the bytes of a
// string or block form. SHNDX is the section a relocated value points at
// (0: none), LENGTH the size of a block.
struct Die_attribute
{
  uint32_t attribute;
  uint32_t form;
  uint64_t value;
  const unsigned char* data;
  uint32_t shndx;
  uint64_t length;
};

// One DIE, made on the stack at an offset of the current unit.
class Debug_info_entry
{
 public:
  // An entry at unit-relative OFFSET; a null entry that ends PARENT's
  // children tells PARENT where its sibling lies.
  Debug_info_entry(Dwarf_info_reader* reader, int64_t offset, Debug_info_entry* parent);

  Debug_info_entry(const Debug_info_entry&) = delete;
  Debug_info_entry& operator=(const Debug_info_entry&) = delete;

  int64_t offset() const { return this->offset_; }
  Debug_info_entry* parent() const { return this->parent_; }

  // The tag; 0 for a null entry, an unknown code or a broken position.
  uint64_t tag() const { return this->abbrev_ != nullptr ? this->abbrev_->tag : 0; }
  bool has_abbreviation() const { return this->abbrev_ != nullptr; }
  bool has_children() const;
  bool has_sibling_attribute() const;

  // Decodes the attributes (once); false when they cannot be read.
  bool read_attributes();

  // The unit-relative offset just past the attributes; 0 on failure.
  int64_t skip_attributes();

  // The unit-relative offset of the first child, 0 when there is none.
  int64_t child_offset();

  // The unit-relative offset of the next sibling, 0 when it cannot be
  // found (or would not lie ahead of this entry).
  int64_t sibling_offset();

  const char* name_text();
  const char* linkage_name_text();

  // The first attribute with code ATTRIBUTE, or null.
  const Die_attribute* attribute_entry(unsigned int attribute);

  // The string of a string form, or null.
  const char* string_value(unsigned int attribute);

  // The value of a constant form: signed_value takes sdata, unsigned_value
  // udata, both the fixed-size and flag forms; other forms give 0.
  int64_t signed_value(unsigned int attribute);
  uint64_t unsigned_value(unsigned int attribute);

  // The value of a reference-like form (addresses, section offsets,
  // references, 4- and 8-byte data, type signatures) with the section it
  // was relocated against in *SHNDX; -1 for other forms or when absent.
  int64_t reference_value(unsigned int attribute, unsigned int* shndx);

  // The value of an address form (direct or through the address table)
  // with its section in *SHNDX; -1 for other forms or when absent.
  int64_t address_value(unsigned int attribute, unsigned int* shndx);

  // DW_AT_specification and DW_AT_abstract_origin (0 when absent).
  int64_t specification() { return this->read_attributes() ? this->specification_ : 0; }
  int64_t abstract_origin() { return this->read_attributes() ? this->abstract_origin_ : 0; }

 private:
  // Attributes kept inline; a DIE with more spills into the vector.
  static const unsigned int inline_attributes = 16;

  void add_attribute(const Die_attribute& attr);
  const Die_attribute* attribute_at(unsigned int i) const
  {
    return i < inline_attributes ? &this->inline_[i] : &this->more_[i - inline_attributes];
  }

  Dwarf_info_reader* reader_;
  Debug_info_entry* parent_;
  int64_t offset_;
  unsigned int attr_offset_;
  int64_t child_offset_;
  int64_t sibling_offset_;
  const Abbreviation* abbrev_;
  bool attributes_read_;
  bool attributes_ok_;
  unsigned int attribute_count_;
  const char* name_;
  const char* linkage_name_;
  // Places of DW_AT_name and the linkage name in the attributes; -1: none.
  int name_index_;
  int linkage_name_index_;
  int64_t specification_;
  int64_t abstract_origin_;
  // How many parents the entry has.
  unsigned int depth_;
  Die_attribute inline_[inline_attributes];
  std::vector<Die_attribute> more_;
};

class Dwarf_info_reader : public Address_index_resolver
{
 public:
  // Reads section SHNDX of OBJECT, whose debug sections MAP describes
  // (MAP must outlive the reader), relocated by RELOC_SHNDX of RELOC_TYPE
  // against the symbols in SYMBOLS.
  Dwarf_info_reader(bool is_type_unit, Relobj* object, const Debug_section_map* map,
                    const unsigned char* symbols, uint64_t symbols_size, unsigned int shndx,
                    unsigned int reloc_shndx, unsigned int reloc_type);
  virtual ~Dwarf_info_reader();

  Dwarf_info_reader(const Dwarf_info_reader&) = delete;
  Dwarf_info_reader& operator=(const Dwarf_info_reader&) = delete;

  // Walks every unit of the section.
  void read_units();

  // The warning "%s: corrupt debug info in %s"; the walk of the current
  // unit ends.
  void report_corrupt();

  // Whether report_corrupt was called for the current unit.
  bool unit_is_corrupt() const { return this->unit_corrupt_; }

  Relobj* object() const { return this->object_; }
  const unsigned char* symbols() const { return this->symbols_; }
  uint64_t symbols_size() const { return this->symbols_size_; }
  bool is_type_unit() const { return this->is_type_unit_; }
  bool big_endian() const { return this->big_endian_; }

  // The current unit.
  int64_t unit_offset() const { return this->unit_offset_; }
  unsigned int address_size() const { return this->sizes_.address_size; }
  unsigned int offset_size() const { return this->sizes_.offset_size; }
  unsigned int version() const { return this->sizes_.version; }
  const Dwarf_unit_sizes& unit_sizes() const { return this->sizes_; }
  const unsigned char* unit_start() const { return this->unit_start_; }
  const unsigned char* unit_end() const { return this->unit_end_; }
  // Where the DIEs of the current unit start (unit-relative).
  int64_t first_die_offset() const { return this->first_die_offset_; }

  Abbreviation_table* abbreviations() { return &this->abbrevs_; }

  // The section and offset the field at unit-relative OFFSET points at,
  // when a relocation says so (*VALUE is the value stored there).
  unsigned int map_reloc(int64_t offset, uint64_t* value) const
  { return this->relocs_.apply(static_cast<uint64_t>(this->unit_offset_ + offset), value); }

  // A NUL-terminated string at OFFSET of string section SHNDX (0: the
  // object's .debug_str), or null when it does not lie inside the section.
  const char* string_at(uint64_t offset, unsigned int shndx);
  // The same for .debug_line_str.
  const char* line_string_at(uint64_t offset, unsigned int shndx);
  // String INDEX of the unit's string-offset table.
  const char* indexed_string(uint64_t index);

  // Address INDEX of the unit's address table, with its section.
  bool address_at_index(uint64_t index, uint64_t* value, unsigned int* shndx) override;

  // The range list of the current unit at OFFSET of its range section
  // (SHNDX, 0: found by name), or that of index INDEX of a version 5
  // unit's range-list table; null when it cannot be read. BASE and
  // BASE_SHNDX are the unit's base address. The caller owns the list.
  Address_range_list* range_list_at(uint64_t offset, unsigned int shndx, uint64_t base,
                                    unsigned int base_shndx);
  Address_range_list* range_list_at_index(uint64_t index, uint64_t base,
                                          unsigned int base_shndx);

  // The depth of DIE nesting a walk may reach; deeper entries end the walk
  // of the unit with the corruption warning.
  static const unsigned int max_depth = 256;

 protected:
  virtual void visit_compile_unit(int64_t, int64_t, Debug_info_entry*) {}
  virtual void visit_type_unit(int64_t, int64_t, uint64_t, uint64_t, Debug_info_entry*) {}

 private:
  struct Side_section
  {
    Debug_section_data data;
    Debug_relocs relocs;
    bool tried = false;
  };

  bool load_side(Side_section* side, unsigned int shndx);
  const char* string_in(Side_section* side, Debug_section_map::Kind kind, uint64_t offset,
                        unsigned int shndx);
  void read_unit_bases(Debug_info_entry* root);

  bool is_type_unit_;
  Relobj* object_;
  const Debug_section_map* map_;
  const unsigned char* symbols_;
  uint64_t symbols_size_;
  unsigned int shndx_;
  unsigned int reloc_shndx_;
  unsigned int reloc_type_;
  bool big_endian_;

  Debug_section_data contents_;
  Debug_relocs relocs_;
  Abbreviation_table abbrevs_;
  Address_range_table ranges_;

  // The current unit.
  int64_t unit_offset_;
  const unsigned char* unit_start_;
  const unsigned char* unit_end_;
  int64_t first_die_offset_;
  Dwarf_unit_sizes sizes_;
  bool unit_corrupt_;
  uint64_t str_offsets_base_;
  unsigned int str_offsets_shndx_;
  uint64_t addr_base_;
  unsigned int addr_shndx_;
  uint64_t rnglists_base_;
  unsigned int rnglists_shndx_;

  Side_section str_;
  Side_section line_str_;
  Side_section str_offsets_;
  Side_section addr_;
};

} // namespace quarn

#endif // QUARN_LINKER_DEBUG_INFO_READER_H
