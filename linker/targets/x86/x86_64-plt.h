// The x86-64 and x32 procedure linkage table: the lazy-binding entries, the
// IRELATIVE entries behind them, the TLS-descriptor trampoline, the second
// table of call entries (APLT) of the IBT and BND forms, the .got.plt words
// they use, and the unwind information describing the table.
#ifndef QUARN_LINKER_TARGETS_X86_X86_64_PLT_H
#define QUARN_LINKER_TARGETS_X86_X86_64_PLT_H

#include <cstdint>
#include <vector>

#include "elf/elf.h"
#include "linker/output/got.h"
#include "linker/output/output.h"
#include "linker/output/reloc.h"

namespace quarn
{

class Global_symbol;
class Global_symbol_table;
class Output_layout;
class Relobj;

// The PLT forms.
enum X86_64_plt_kind
{
  X86_64_PLT_STANDARD,
  X86_64_PLT_IBT,
  X86_64_PLT_BND,
  X86_64_PLT_NACL
};

// The byte templates of the PLT forms, with their fields filled; kept apart
// from the section data so that tests can check them.
struct X86_64_plt_bytes
{
  // Entry size of the form (16, or 64 for NaCl) and of its APLT entries
  // (0 when it has none).
  static unsigned int entry_size(X86_64_plt_kind kind);
  static unsigned int aplt_entry_size(X86_64_plt_kind kind);

  // The first entry at PLT, .got.plt at GOT.
  static void first_entry(X86_64_plt_kind kind, int size, unsigned char* p, uint64_t got,
                          uint64_t plt);
  // Lazy entry INDEX at ENTRY whose .got.plt slot is SLOT; returns the
  // offset in the entry that the slot initially points to.
  static unsigned int lazy_entry(X86_64_plt_kind kind, int size, unsigned char* p,
                                 uint64_t plt, uint64_t entry, uint64_t slot,
                                 unsigned int index);
  // The TLS-descriptor entry at ENTRY jumping through the GOT word at
  // TLSDESC_GOT.
  static void tlsdesc_entry(X86_64_plt_kind kind, int size, unsigned char* p, uint64_t got,
                            uint64_t entry, uint64_t tlsdesc_got);
  // APLT entry at ENTRY jumping through SLOT.
  static void aplt_entry(X86_64_plt_kind kind, int size, unsigned char* p, uint64_t entry,
                         uint64_t slot);
  // The unwind description of the form: 16 CIE bytes and 32 FDE bytes.
  static const unsigned char* cie();
  static const unsigned char* fde(X86_64_plt_kind kind);
  static const size_t cie_size = 16;
  static const size_t fde_size = 32;
};

// The .got.plt data: three reserved words, then one slot per lazy entry.
// Word 0 holds the address of .dynamic.
class Output_data_got_plt_x86_64 : public Output_section_data_build
{
 public:
  explicit Output_data_got_plt_x86_64(Output_layout* layout)
    : Output_section_data_build(8), layout_(layout)
  { this->set_current_data_size(24); }

 protected:
  void do_write(Mapped_output_file* file) override;
  void do_print_to_mapfile(Map_file* mapfile) const override;

 private:
  Output_layout* layout_;
};

template<int size>
class Output_data_plt_x86_64 : public Output_section_data
{
 public:
  // Whether GSYM takes an IRELATIVE entry, whose PLT offset counts from
  // the start of the IRELATIVE entries.
  static bool takes_irelative_entry(const Global_symbol* gsym);

  typedef Output_data_reloc<elf::SHT_RELA, true, size, false> Reloc_section;

  Output_data_plt_x86_64(Output_layout* layout, X86_64_plt_kind kind,
                         Output_data_got<64, false>* got, Output_data_got_plt_x86_64* got_plt,
                         Output_data_space* got_irelative);

  X86_64_plt_kind kind() const { return this->kind_; }
  unsigned int entry_size() const { return X86_64_plt_bytes::entry_size(this->kind_); }

  void add_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* gsym);
  // An update in place: the table keeps exactly COUNT lazy entries, all
  // free until registered; new entries take the free ones.
  void set_fixed_entry_count(unsigned int count);
  bool is_fixed() const { return this->fixed_; }
  // COUNT lazy entries that nobody owns yet, room for calls that a later
  // update in place adds.
  void add_spare_entries(unsigned int count);
  // Entry INDEX of a fixed table becomes GSYM's.
  void register_entry(unsigned int index, Global_symbol* gsym);
  // An IRELATIVE entry for local IFUNC symbol INDEX of OBJECT; returns its
  // PLT offset among the IRELATIVE entries.
  unsigned int add_local_ifunc_entry(Global_symbol_table* symtab, Output_layout* layout,
                                     Relobj* object, unsigned int index);

  Reloc_section* rela_plt() const { return this->rel_; }
  Reloc_section* rela_tlsdesc(Output_layout* layout);
  Reloc_section* rela_irelative(Global_symbol_table* symtab, Output_layout* layout);

  void reserve_tlsdesc_entry(unsigned int got_offset) { this->tlsdesc_got_offset_ = got_offset; }
  bool has_tlsdesc_entry() const { return this->tlsdesc_got_offset_ != -1U; }
  unsigned int tlsdesc_got_offset() const { return this->tlsdesc_got_offset_; }
  // Offset of the TLS-descriptor entry in the table.
  unsigned int tlsdesc_plt_offset() const
  { return this->entry_size() * (this->count_ + this->irelative_count_ + 1); }

  unsigned int entry_count() const { return this->count_ + this->irelative_count_; }

  uint64_t global_entry_address(const Global_symbol* gsym) const;
  uint64_t local_entry_address(const Relobj* object, unsigned int index) const;

  void add_unwind_info(Output_layout* layout);

  void set_final_data_size() override;

 protected:
  void do_write(Mapped_output_file* file) override;
  void do_print_to_mapfile(Map_file* mapfile) const override;
  void do_adjust_output_section(Output_section* os) override;

 private:
  // The address of the call entry of number K (lazy and IRELATIVE entries
  // numbered together).
  uint64_t call_entry_address(unsigned int k) const;
  unsigned int aplt_offset() const;

  X86_64_plt_kind kind_;
  Reloc_section* rel_;
  Reloc_section* tlsdesc_rel_;
  Reloc_section* irelative_rel_;
  Output_data_got<64, false>* got_;
  Output_data_got_plt_x86_64* got_plt_;
  Output_data_space* got_irelative_;
  unsigned int count_;
  unsigned int irelative_count_;
  unsigned int tlsdesc_got_offset_;
  // A table of an update in place, and which of its lazy entries are
  // taken.
  bool fixed_ = false;
  std::vector<bool> fixed_taken_;
};

} // namespace quarn

#endif // QUARN_LINKER_TARGETS_X86_X86_64_PLT_H
