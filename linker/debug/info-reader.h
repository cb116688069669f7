// The DIE walk over one .debug_info or .debug_types section of an input
// object: the shared walk, fed with the object's debug sections
// (decompressed, with the relocations a relocatable input still carries)
// and reporting broken units as warnings about the object.
#ifndef QUARN_LINKER_DEBUG_INFO_READER_H
#define QUARN_LINKER_DEBUG_INFO_READER_H

#include <cstdint>

#include "common/dwarf/info-reader.h"
#include "linker/debug/debug-sections.h"
#include "linker/debug/ranges.h"

namespace quarn
{

class Relobj;

class Object_info_reader : public Dwarf_info_reader
{
 public:
  // Reads section SHNDX of OBJECT, whose debug sections MAP describes
  // (MAP must outlive the reader), relocated by RELOC_SHNDX of RELOC_TYPE
  // against the symbols in SYMBOLS.
  Object_info_reader(bool is_type_unit, Relobj* object, const Debug_section_map* map,
                     const unsigned char* symbols, uint64_t symbols_size, unsigned int shndx,
                     unsigned int reloc_shndx, unsigned int reloc_type);

  // Walks every unit of the section; the visits get offsets in the output
  // section.
  void read_units();

  Relobj* object() const { return this->object_; }
  const unsigned char* symbols() const { return this->symbols_; }
  uint64_t symbols_size() const { return this->symbols_size_; }

  // The ranges of the list at OFFSET of range section SHNDX (0: found by
  // name), or of index INDEX of a version 5 unit's table, leaving out
  // sections that take no part in the link; null when it cannot be read.
  // The caller owns the list.
  Address_range_list* range_list_at(uint64_t offset, unsigned int shndx, uint64_t base,
                                    unsigned int base_shndx);
  Address_range_list* range_list_at_index(uint64_t index, uint64_t base,
                                          unsigned int base_shndx);

 protected:
  bool do_side_section(Dwarf_side kind, unsigned int shndx, Dwarf_section_view* view) override;
  // The warning "%s: corrupt debug info in %s".
  void do_report_corrupt() override;

 private:
  struct Side_section
  {
    Debug_section_data data;
    Debug_relocs relocs;
    bool tried = false;
  };

  static const int side_count = 7;

  Relobj* object_;
  const Debug_section_map* map_;
  const unsigned char* symbols_;
  uint64_t symbols_size_;
  unsigned int shndx_;
  unsigned int reloc_shndx_;
  unsigned int reloc_type_;

  Debug_section_data contents_;
  Debug_relocs relocs_;
  Side_section sides_[side_count];
};

} // namespace quarn

#endif // QUARN_LINKER_DEBUG_INFO_READER_H
