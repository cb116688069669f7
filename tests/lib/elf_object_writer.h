// A small writer of ELF relocatable objects, for tests that need inputs no
// compiler on this machine can make (machines without a compiler here, odd
// classes or byte orders, hand-picked relocations).
//
// Sections get the indices 1, 2, ... in the order they are added; the writer
// appends the relocation sections, .symtab, .strtab and .shstrtab after them.
// Symbols may be added in any order: the symbol table puts the null symbol
// first, then the locals, then the rest, and `symbol_index` tells where a
// symbol ended up. Everything is written through the ELF format layer, in
// the class and byte order asked for.

#ifndef QUARN_TESTS_LIB_ELF_OBJECT_WRITER_H
#define QUARN_TESTS_LIB_ELF_OBJECT_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

namespace quarn {
namespace testing {

class Elf_object_writer
{
 public:
  // SIZE is 32 or 64.
  Elf_object_writer(int size, bool big_endian, uint16_t machine,
                    uint32_t flags = 0);

  void
  set_e_type(uint16_t type)
  { this->e_type_ = type; }

  void
  set_osabi(unsigned char osabi)
  { this->osabi_ = osabi; }

  // Adds a section and returns its index. An SHT_NOBITS section is as
  // large as NOBITS_SIZE or its contents, whichever is larger; its contents
  // are not written.
  unsigned int
  add_section(const std::string& name, uint32_t type, uint64_t flags,
              uint64_t addralign, const std::vector<unsigned char>& contents,
              uint64_t entsize = 0, uint64_t nobits_size = 0);

  // Overrides sh_link and sh_info of a section added above.
  void
  set_link_info(unsigned int shndx, uint32_t link, uint32_t info);

  // The contents of a section, to patch addends or instruction bytes in.
  std::vector<unsigned char>&
  contents(unsigned int shndx);

  // Adds a symbol and returns a handle for relocations and symbol_index.
  // SHNDX is a section index from add_section or a reserved index
  // (SHN_UNDEF, SHN_ABS, SHN_COMMON).
  unsigned int
  add_symbol(const std::string& name, uint64_t value, uint64_t size,
             unsigned char bind, unsigned char type, uint32_t shndx,
             unsigned char other = 0);

  // A local STT_SECTION symbol for a section.
  unsigned int
  add_section_symbol(unsigned int shndx);

  // Relocations against the section TARGET_SHNDX. SYMBOL is a handle from
  // add_symbol, -1 for symbol 0, or raw_symbol(N) for the bare index N
  // (for malformed inputs). One section takes either kind, not both.
  static int raw_symbol(unsigned int index) { return -2 - static_cast<int>(index); }
  static int raw_symbol_index(int symbol) { return -2 - symbol; }
  void
  add_rela(unsigned int target_shndx, uint64_t offset, int symbol,
           uint32_t type, int64_t addend);

  void
  add_rel(unsigned int target_shndx, uint64_t offset, int symbol,
          uint32_t type);

  // Where a symbol handle lands in the symbol table.
  unsigned int
  symbol_index(unsigned int handle) const;

  // The whole file.
  std::vector<unsigned char>
  bytes() const;

  // Writes the file; false (with errno set) when it cannot.
  bool
  write(const std::string& path) const;

 private:
  struct Section
  {
    std::string name;
    uint32_t type;
    uint64_t flags;
    uint64_t addralign;
    uint64_t entsize;
    uint64_t nobits_size;
    uint32_t link;
    uint32_t info;
    std::vector<unsigned char> contents;
  };

  struct Symbol
  {
    std::string name;
    uint64_t value;
    uint64_t size;
    unsigned char bind;
    unsigned char type;
    unsigned char other;
    uint32_t shndx;
  };

  struct Reloc
  {
    uint64_t offset;
    int symbol;
    uint32_t type;
    int64_t addend;
  };

  struct Reloc_list
  {
    unsigned int target;
    bool rela;
    std::vector<Reloc> relocs;
  };

  Reloc_list&
  relocs_for(unsigned int target_shndx, bool rela);

  template<int size, bool big_endian>
  std::vector<unsigned char>
  do_bytes() const;

  int size_;
  bool big_endian_;
  uint16_t machine_;
  uint32_t flags_;
  uint16_t e_type_;
  unsigned char osabi_;
  std::vector<Section> sections_;
  std::vector<Symbol> symbols_;
  std::vector<Reloc_list> reloc_lists_;
};

} // namespace testing
} // namespace quarn

#endif // QUARN_TESTS_LIB_ELF_OBJECT_WRITER_H
