// Copy relocations: space in the executable for data objects of shared
// objects that the executable refers to directly, the symbols moved there,
// and the relocations kept aside for references that need no copy.
#ifndef QUARN_LINKER_RELOC_COPY_RELOCS_H
#define QUARN_LINKER_RELOC_COPY_RELOCS_H

#include <cstdint>
#include <vector>

#include "elf/elf.h"
#include "linker/output/reloc.h"

namespace quarn
{

class Global_symbol;
class Global_symbol_table;
class Output_layout;
class Output_data;
class Output_data_space;
class Relobj;
template<int size>
class Sized_symbol;

// Whether a reference to GSYM could be served by a copy relocation: copy
// relocations are on and GSYM is data (not a function) of a shared object.
bool copy_reloc_candidate(const Global_symbol* gsym);

// The kinds of reference whose copy depends on the output: an absolute one
// only in an executable that is not position independent, a PC-relative
// one in any executable.
enum Copy_reference
{
  COPY_FOR_ABSOLUTE,
  COPY_FOR_PC_RELATIVE
};

// copy_reloc_candidate, and an output where a reference of KIND may be
// served by a copy.
bool copy_reloc_candidate(const Global_symbol* gsym, Copy_reference kind);

// One backend's copy relocations. SH_TYPE is the form of its dynamic
// relocations (SHT_REL or SHT_RELA); under SHT_REL every addend is 0.
// Scanning runs one object at a time, so the list takes no lock.
template<int sh_type, int size, bool big_endian>
class Copy_reloc_list
{
 public:
  typedef typename elf::Elf_types<size>::Elf_Addr Address;
  typedef Output_data_reloc<sh_type, true, size, big_endian> Reloc_section;

  explicit Copy_reloc_list(unsigned int copy_reloc_type)
    : saved_relocs_(), copy_reloc_type_(copy_reloc_type), dynbss_(nullptr), dynrelro_(nullptr)
  {}

  Copy_reloc_list(const Copy_reloc_list&) = delete;
  Copy_reloc_list& operator=(const Copy_reloc_list&) = delete;

  // For a data reference of type R_TYPE at OFFSET of OUTPUT_SECTION (input
  // section SHNDX of OBJECT) to SYM, defined in a shared object: copies SYM
  // into the output when that is wanted, else keeps the relocation to emit
  // later as a dynamic one.
  void copy_or_defer(Global_symbol_table* symtab, Output_layout* layout, Sized_symbol<size>* sym,
                     Relobj* object, unsigned int shndx, Output_section* output_section,
                     unsigned int r_type, Address offset, Address addend,
                     Reloc_section* reloc_section);

  // Whether a reference from section SHNDX of OBJECT to SYM wants a copy.
  bool copy_reloc_wanted(const Sized_symbol<size>* sym, Relobj* object, unsigned int shndx) const;

  // Copies SYM into .bss (or .data.rel.ro) and adds its COPY relocation.
  void make_copy_reloc(Global_symbol_table* symtab, Output_layout* layout, Sized_symbol<size>* sym,
                       Relobj* object, Reloc_section* reloc_section);

  // Redefines SYM at OFFSET of POSD and adds the COPY relocation there.
  void define_copied_symbol(Global_symbol_table* symtab, Sized_symbol<size>* sym,
                            Output_data* posd, uint64_t offset, Reloc_section* reloc_section);

  bool has_saved_relocs() const { return !this->saved_relocs_.empty(); }

  // Turns the saved relocations whose symbols are still defined in a shared
  // object into dynamic relocations; the others are resolved statically.
  void emit_saved_relocs(Reloc_section* reloc_section);

  // The spaces, null until the first copy of their kind.
  Output_data_space* dynbss() const { return this->dynbss_; }
  Output_data_space* dynrelro() const { return this->dynrelro_; }

 private:
  struct Saved_copy_reloc
  {
    Sized_symbol<size>* symbol;
    unsigned int r_type;
    Relobj* relobj;
    unsigned int shndx;
    Output_section* output_section;
    Address offset;
    Address addend;
  };

  std::vector<Saved_copy_reloc> saved_relocs_;
  unsigned int copy_reloc_type_;
  Output_data_space* dynbss_;
  Output_data_space* dynrelro_;
};

// The name the backends know the list by.
template<int sh_type, int size, bool big_endian>
using Copy_relocs = Copy_reloc_list<sh_type, size, big_endian>;

} // namespace quarn

#endif // QUARN_LINKER_RELOC_COPY_RELOCS_H
