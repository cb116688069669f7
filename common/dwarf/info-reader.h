// Walking the units of a .debug_info or .debug_types section over plain
// byte ranges. The reader hands the root DIE of every unit to a visit
// operation; entries are read on demand from offsets, so a visitor walks
// the DIE tree without the tree ever being built. Units of DWARF versions
// 2 to 5 are read, with the indirect string, address and range-list forms
// of version 5. Where the other debug sections come from, and what a
// broken unit is reported as, is the caller's (a subclass).
#ifndef QUARN_COMMON_DWARF_INFO_READER_H
#define QUARN_COMMON_DWARF_INFO_READER_H

#include <cstdint>
#include <vector>

#include "common/dwarf/abbrev.h"
#include "common/dwarf/forms.h"
#include "common/dwarf/relocs.h"

namespace quarn
{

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
  bool has_children() const { return this->abbrev_ != nullptr && this->abbrev_->has_children; }
  bool has_sibling_attribute() const
  { return this->abbrev_ != nullptr && this->abbrev_->has_sibling_attribute; }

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

  // The attributes as read (read_attributes first).
  unsigned int attribute_count() const { return this->attribute_count_; }
  const Die_attribute* attribute_at(unsigned int i) const
  {
    return i < inline_attributes ? &this->inline_[i] : &this->more_[i - inline_attributes];
  }

  // The first attribute with code ATTRIBUTE, or null.
  const Die_attribute* attribute_entry(unsigned int attribute);

  // The string of a string form, or null.
  const char* string_value(unsigned int attribute);
  const char* attribute_string(const Die_attribute* attr);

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

// The other debug sections a DIE walk reads.
enum class Dwarf_side
{
  ABBREV, STR, LINE_STR, STR_OFFSETS, ADDR, RANGES, RNGLISTS
};

// The bytes of one of them, with what its relocations say (null: none).
struct Dwarf_section_view
{
  const unsigned char* start = nullptr;
  const unsigned char* end = nullptr;
  const Dwarf_relocs* relocs = nullptr;
  uint64_t size() const { return static_cast<uint64_t>(this->end - this->start); }
};

// Ranges of a range list as they are read.
class Dwarf_range_sink
{
 public:
  virtual ~Dwarf_range_sink() = default;
  // [START, END) in section SHNDX (0: absolute).
  virtual void add_range(unsigned int shndx, uint64_t start, uint64_t end) = 0;
  // An entry whose two ends lie in different sections (it is dropped).
  virtual void ends_in_different_sections() {}
};

class Dwarf_info_reader
{
 public:
  Dwarf_info_reader(bool is_type_unit, bool big_endian);
  virtual ~Dwarf_info_reader();

  Dwarf_info_reader(const Dwarf_info_reader&) = delete;
  Dwarf_info_reader& operator=(const Dwarf_info_reader&) = delete;

  // Walks every unit of the section bytes [START, END), whose fields
  // RELOCS (null: none) says were relocated. The visits get unit offsets
  // plus OFFSET_BASE. With TRUST_RELOCATED_ABBREVS only, a unit whose
  // abbreviation offset no relocation places ends the walk.
  void walk_units(const unsigned char* start, const unsigned char* end, const Dwarf_relocs* relocs,
                  uint64_t offset_base, bool trust_relocated_abbrevs);

  // Marks the current unit corrupt (once; do_report_corrupt says so); its
  // walk ends.
  void report_corrupt();

  // Whether report_corrupt was called for the current unit.
  bool unit_is_corrupt() const { return this->unit_corrupt_; }

  bool is_type_unit() const { return this->is_type_unit_; }
  bool big_endian() const { return this->big_endian_; }

  // The current unit, its offset in the section.
  int64_t unit_offset() const { return this->unit_offset_; }
  unsigned int address_size() const { return this->sizes_.address_size; }
  unsigned int offset_size() const { return this->sizes_.offset_size; }
  unsigned int version() const { return this->sizes_.version; }
  const Dwarf_unit_sizes& unit_sizes() const { return this->sizes_; }
  const unsigned char* unit_start() const { return this->unit_start_; }
  const unsigned char* unit_end() const { return this->unit_end_; }
  // Where the DIEs of the current unit start (unit-relative).
  int64_t first_die_offset() const { return this->first_die_offset_; }

  const Abbreviation* abbreviation(uint64_t code) { return this->abbrevs_.find(code); }

  // The section and offset the field at unit-relative OFFSET points at,
  // when a relocation says so (*VALUE is the value stored there).
  unsigned int map_reloc(int64_t offset, uint64_t* value) const
  {
    return this->relocs_ != nullptr
               ? this->relocs_->apply(static_cast<uint64_t>(this->unit_offset_ + offset), value)
               : 0;
  }

  // A NUL-terminated string at OFFSET of string section SHNDX (0: the
  // usual .debug_str), or null when it does not lie inside the section.
  const char* string_at(uint64_t offset, unsigned int shndx);
  // The same for .debug_line_str.
  const char* line_string_at(uint64_t offset, unsigned int shndx);
  // String INDEX of the unit's string-offset table.
  const char* indexed_string(uint64_t index);

  // Address INDEX of the unit's address table, with its section.
  bool address_at_index(uint64_t index, uint64_t* value, unsigned int* shndx);

  // The ranges of the list of the current unit at OFFSET of its range
  // section (SHNDX, 0: the usual one), or of index INDEX of a version 5
  // unit's range-list table, into SINK. BASE and BASE_SHNDX are the unit's
  // base address. False when the list's section cannot be read.
  bool read_ranges(uint64_t offset, unsigned int shndx, uint64_t base, unsigned int base_shndx,
                   Dwarf_range_sink* sink);
  bool read_ranges_at_index(uint64_t index, uint64_t base, unsigned int base_shndx,
                            Dwarf_range_sink* sink);

  // The depth of DIE nesting a walk may reach; deeper entries end the walk
  // of the unit with the corruption report.
  static const unsigned int max_depth = 256;

 protected:
  // The bytes of side section KIND: section SHNDX, or the usual one when
  // SHNDX is 0. False when there is none. A view stays good until the
  // next call for the same kind.
  virtual bool do_side_section(Dwarf_side kind, unsigned int shndx, Dwarf_section_view* view) = 0;
  // The current unit is broken.
  virtual void do_report_corrupt() {}

  virtual void visit_compile_unit(int64_t, int64_t, Debug_info_entry*) {}
  virtual void visit_type_unit(int64_t, int64_t, uint64_t, uint64_t, Debug_info_entry*) {}

 private:
  const char* string_in(Dwarf_side kind, uint64_t offset, unsigned int shndx);
  void read_unit_bases(Debug_info_entry* root);

  bool is_type_unit_;
  bool big_endian_;
  const Dwarf_relocs* relocs_;
  Abbreviation_set abbrevs_;
  bool abbrevs_loaded_;
  unsigned int abbrev_shndx_;
  uint64_t abbrev_offset_;
  const unsigned char* abbrev_start_;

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
};

} // namespace quarn

#endif // QUARN_COMMON_DWARF_INFO_READER_H
