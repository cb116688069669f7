// The S/390 procedure linkage table and the GOT words it uses. Entry 0
// hands the relocation offset that every other 32-byte entry loads to the
// dynamic linker; IFUNC entries follow the ordinary ones and take their
// words from a GOT area of their own, resolved by IRELATIVE relocations.
#ifndef QUARN_LINKER_TARGETS_S390_S390_PLT_H
#define QUARN_LINKER_TARGETS_S390_S390_PLT_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "elf/elf.h"
#include "linker/layout/freelist.h"
#include "linker/output/got.h"
#include "linker/output/output.h"
#include "linker/output/reloc.h"

namespace quarn
{

class Global_symbol;
class Global_symbol_table;
class Output_layout;
class Relobj;

// The code of the table, kept apart from the section data so that tests
// can check it byte by byte.
struct S390_plt
{
  static const unsigned int entry_size = 32;
  // GOT words before the first entry's word.
  static const unsigned int reserved_got_words = 3;

  // Entry 0 of a table at PLT whose _GLOBAL_OFFSET_TABLE_ is GOT.
  static void first_entry(int size, bool pic, unsigned char* p, uint64_t plt, uint64_t got);
  // The entry at table offset OFFSET whose GOT word is G bytes from GOT
  // and whose .rela.plt record is R bytes into that section.
  static void entry(int size, bool pic, unsigned char* p, uint64_t plt, uint64_t offset,
                    uint64_t got, uint64_t g, uint64_t r);
  // The unwind description: CIE bytes and the FDE's 12 bytes.
  static const unsigned char* cie(int size);
  static size_t cie_size(int size) { return size == 64 ? 13 : 12; }
  static const unsigned char* fde();
  static const size_t fde_size = 12;
};

// The reserved words of .got (the address of .dynamic, then two words
// for the dynamic linker) and the words of the ordinary entries.
template<int size>
class Output_data_got_plt_s390 : public Output_section_data_build
{
 public:
  explicit Output_data_got_plt_s390(Output_layout* layout)
    : Output_section_data_build(size / 8), layout_(layout)
  {}

 protected:
  void do_write(Mapped_output_file* file) override;
  void do_print_to_mapfile(Map_file* mapfile) const override;

 private:
  Output_layout* layout_;
};

template<int size>
class Output_data_plt_s390 : public Output_section_data
{
 public:
  typedef Output_data_reloc<elf::SHT_RELA, true, size, true> Reloc_section;

  Output_data_plt_s390(Output_layout* layout, Output_data_got<size, true>* got,
                       Output_data_got_plt_s390<size>* got_plt,
                       Output_data_space* got_irelative);
  // The table of an incremental update: PLT_COUNT ordinary entries whose
  // slots are handed out again from a free list.
  Output_data_plt_s390(Output_layout* layout, Output_data_got<size, true>* got,
                       Output_data_got_plt_s390<size>* got_plt,
                       Output_data_space* got_irelative, unsigned int plt_count);

  void add_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* gsym);
  // An IFUNC entry for local symbol INDEX of OBJECT; returns its offset
  // in the IFUNC area.
  unsigned int add_local_ifunc_entry(Global_symbol_table* symtab, Output_layout* layout,
                                     Relobj* object, unsigned int index);
  // The entry at table offset PLT_OFFSET that the previous output gave
  // GSYM.
  void reserve_slot(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* gsym,
                    uint64_t plt_offset);

  Reloc_section* rela_plt() const { return this->rel_; }
  Reloc_section* rela_irelative(Global_symbol_table* symtab, Output_layout* layout);
  bool has_irelative_relocs() const { return this->irelative_rel_ != nullptr; }

  unsigned int entry_count() const { return this->count_; }
  unsigned int ifunc_count() const { return this->ifunc_count_; }

  // Whether GSYM takes an entry of the IFUNC area.
  static bool takes_ifunc_entry(const Global_symbol* gsym);
  uint64_t address_for_global(const Global_symbol* gsym) const;
  uint64_t address_for_local(const Relobj* object, unsigned int index) const;

  void add_unwind_info(Output_layout* layout);
  void set_final_data_size() override;

 protected:
  void do_write(Mapped_output_file* file) override;
  void do_print_to_mapfile(Map_file* mapfile) const override;
  void do_adjust_output_section(Output_section* os) override;

 private:
  uint64_t ifunc_area_offset() const
  { return S390_plt::entry_size * (static_cast<uint64_t>(this->count_) + 1); }
  void add_relocation(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* gsym,
                      uint64_t got_offset);

  Output_layout* layout_;
  Reloc_section* rel_;
  Reloc_section* irelative_rel_;
  Output_data_got<size, true>* got_;
  Output_data_got_plt_s390<size>* got_plt_;
  Output_data_space* got_irelative_;
  unsigned int count_;
  unsigned int ifunc_count_;
  // JMP_SLOT records made so far.
  unsigned int rel_count_;
  // An incremental update's table keeps its size; its entries are all
  // placed by table offset, IFUNC ones included.
  bool update_;
  Free_list free_list_;
  // The .rela.plt record of each entry of an update's table.
  std::vector<unsigned int> slot_relocs_;
};

} // namespace quarn

#endif // QUARN_LINKER_TARGETS_S390_S390_PLT_H
