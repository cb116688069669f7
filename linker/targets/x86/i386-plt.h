// The i386 procedure linkage table in its four forms (position-dependent
// and position-independent, standard and NaCl), the .got.plt words behind
// it, the relocation sections of .rel.plt and the unwind description.
#ifndef QUARN_LINKER_TARGETS_X86_I386_PLT_H
#define QUARN_LINKER_TARGETS_X86_I386_PLT_H

#include <cstdint>
#include <vector>

#include "elf/elf.h"
#include "linker/output/output.h"
#include "linker/output/reloc.h"

namespace quarn
{

class Global_symbol;
class Global_symbol_table;
class Output_layout;
class Relobj;

enum I386_plt_kind
{
  I386_PLT_EXEC,
  I386_PLT_DYN,
  I386_PLT_NACL_EXEC,
  I386_PLT_NACL_DYN
};

// The byte templates of the PLT forms, with their fields filled; kept apart
// from the section data so that tests can check them.
struct I386_plt_bytes
{
  // 16, or 64 for NaCl; the first entry has the same size.
  static unsigned int entry_size(I386_plt_kind kind);
  // The first entry, .got.plt at GOT.
  static void first_entry(I386_plt_kind kind, unsigned char* p, uint32_t got);
  // An entry whose slot is at GOT_OFFSET of .got.plt (GOT), at PLT_OFFSET
  // in the table, with relocation offset RELOC_OFFSET in .rel.plt; returns
  // the offset of its push in the entry, where its slot points first.
  static unsigned int entry(I386_plt_kind kind, unsigned char* p, uint32_t got,
                            uint32_t got_offset, uint32_t plt_offset, uint32_t reloc_offset);
};

// The .got.plt data: three reserved words, then one slot per ordinary
// entry. Word 0 holds the address of .dynamic.
class Output_data_got_plt_i386 : public Output_section_data_build
{
 public:
  explicit Output_data_got_plt_i386(Output_layout* layout)
    : Output_section_data_build(4), layout_(layout)
  { this->set_current_data_size(12); }

 protected:
  void do_write(Mapped_output_file* file) override;
  void do_print_to_mapfile(Map_file* mapfile) const override;

 private:
  Output_layout* layout_;
};

class Output_data_plt_i386 : public Output_section_data
{
 public:
  typedef Output_data_reloc<elf::SHT_REL, true, 32, false> Reloc_section;

  Output_data_plt_i386(Output_layout* layout, I386_plt_kind kind,
                       Output_data_got_plt_i386* got_plt, Output_data_space* got_irelative);

  I386_plt_kind kind() const { return this->kind_; }
  unsigned int entry_size() const { return I386_plt_bytes::entry_size(this->kind_); }
  unsigned int entry_count() const { return this->count_ + this->irelative_count_; }

  void add_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* gsym);
  // An IRELATIVE entry for local IFUNC symbol INDEX of OBJECT; returns its
  // offset among the IRELATIVE entries.
  unsigned int add_local_ifunc_entry(Global_symbol_table* symtab, Output_layout* layout,
                                     Relobj* object, unsigned int index);

  Reloc_section* rel_plt() const { return this->rel_; }
  Reloc_section* rel_tls_desc(Output_layout* layout);
  Reloc_section* rel_irelative(Global_symbol_table* symtab, Output_layout* layout);
  bool has_irelative_section() const { return this->irelative_rel_ != nullptr; }

  uint64_t global_entry_address(const Global_symbol* gsym) const;
  uint64_t local_entry_address(const Relobj* object, unsigned int index) const;

  void add_unwind_info(Output_layout* layout);

  void set_final_data_size() override;

 protected:
  void do_write(Mapped_output_file* file) override;
  void do_print_to_mapfile(Map_file* mapfile) const override;
  void do_adjust_output_section(Output_section* os) override;

 private:
  struct Local_ifunc
  {
    Relobj* object;
    unsigned int index;
    unsigned int got_offset;
  };

  static bool takes_irelative_entry(const Global_symbol* gsym);
  // Offset of the first IRELATIVE entry.
  uint64_t irelative_start() const
  { return static_cast<uint64_t>(this->count_ + 1) * this->entry_size(); }

  I386_plt_kind kind_;
  Reloc_section* rel_;
  Reloc_section* tls_desc_rel_;
  Reloc_section* irelative_rel_;
  Output_data_got_plt_i386* got_plt_;
  Output_data_space* got_irelative_;
  unsigned int count_;
  unsigned int irelative_count_;
  std::vector<std::pair<Global_symbol*, unsigned int>> global_ifuncs_;
  std::vector<Local_ifunc> local_ifuncs_;
};

} // namespace quarn

#endif // QUARN_LINKER_TARGETS_X86_I386_PLT_H
