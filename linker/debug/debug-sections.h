// Access to the debug sections of an input object: finding them by name in
// their plain or compressed spelling, getting their contents decompressed,
// and the relocations that a relocatable input still carries for them.
#ifndef QUARN_LINKER_DEBUG_DEBUG_SECTIONS_H
#define QUARN_LINKER_DEBUG_DEBUG_SECTIONS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/dwarf/relocs.h"

namespace quarn
{

class Object;

// The debug sections of one input object and the relocation sections that
// apply to them, found in one pass over its section headers. A name is
// looked for in its plain (".debug_info") and compressed (".zdebug_info")
// spelling; the first section with either wins.
class Debug_section_map
{
 public:
  enum Kind
  {
    ABBREV, STR, LINE, LINE_STR, STR_OFFSETS, ADDR, RANGES, RNGLISTS,
    PUBNAMES, PUBTYPES, GNU_PUBNAMES, GNU_PUBTYPES,
    KIND_COUNT
  };

  Debug_section_map() = default;

  // Reads the section headers of OBJECT (whose file must be held).
  void build(Object* object);

  Object* object() const { return this->object_; }

  // The section of KIND, 0 when the object has none.
  unsigned int section(Kind kind) const { return this->sections_[kind]; }

  // The first relocation section that applies to section SHNDX, with its
  // type (SHT_REL or SHT_RELA) in *TYPE; 0 when there is none.
  unsigned int reloc_section(unsigned int shndx, unsigned int* type) const;

  // The first symbol table (section index 0 when none).
  unsigned int symtab_section() const { return this->symtab_; }

 private:
  template<int size, bool big_endian>
  void sized_build(Object* object);

  Object* object_ = nullptr;
  unsigned int sections_[KIND_COUNT] = {};
  unsigned int symtab_ = 0;
  // (target section, relocation section, type), in section order.
  struct Reloc_section
  {
    unsigned int target;
    unsigned int shndx;
    unsigned int type;
  };
  std::vector<Reloc_section> reloc_sections_;
};

// The contents of one section, decompressed when the input compressed it.
// A decompressed copy made for this holder is freed with it.
class Debug_section_data
{
 public:
  Debug_section_data() = default;
  ~Debug_section_data() { this->release(); }

  Debug_section_data(const Debug_section_data&) = delete;
  Debug_section_data& operator=(const Debug_section_data&) = delete;

  // Loads section SHNDX of OBJECT; false when it has no contents.
  bool load(Object* object, unsigned int shndx);
  void release();

  bool loaded() const { return this->shndx_ != 0; }
  unsigned int shndx() const { return this->shndx_; }
  const unsigned char* start() const { return this->start_; }
  const unsigned char* end() const { return this->end_; }
  uint64_t size() const { return static_cast<uint64_t>(this->end_ - this->start_); }

 private:
  unsigned int shndx_ = 0;
  const unsigned char* start_ = nullptr;
  const unsigned char* end_ = nullptr;
  unsigned char* owned_ = nullptr;
};

// The relocations of one debug section of an input object, read once
// into the shared table.
class Debug_relocs : public Dwarf_relocs
{
 public:
  Debug_relocs() = default;

  // Reads relocation section RELOC_SHNDX (of type RELOC_TYPE, SHT_REL or
  // SHT_RELA) of OBJECT against the symbols in SYMBOLS (SYMBOLS_SIZE bytes
  // of the object's symbol table). Index 0 leaves the table empty. False
  // when the section cannot be read.
  bool load(Object* object, const unsigned char* symbols, uint64_t symbols_size,
            unsigned int reloc_shndx, unsigned int reloc_type);

  // The same for the relocations of section SHNDX that MAP knows.
  bool load_for(const Debug_section_map& map, unsigned int shndx);
};

} // namespace quarn

#endif // QUARN_LINKER_DEBUG_DEBUG_SECTIONS_H
