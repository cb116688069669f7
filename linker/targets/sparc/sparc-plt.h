// The SPARC procedure linkage table. It is writable: the dynamic linker
// rewrites an entry in place when it binds it, so a regular entry's
// R_SPARC_JMP_SLOT points at the entry itself. Four reserved entries of
// zeros come first; IFUNC entries follow the regular ones. The 64-bit
// table has a near area of 32768 entries of 32 bytes and beyond it a far
// area of blocks of 160 entries of 24 bytes, each block followed by one
// pointer word per entry.
#ifndef QUARN_LINKER_TARGETS_SPARC_SPARC_PLT_H
#define QUARN_LINKER_TARGETS_SPARC_SPARC_PLT_H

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

// The geometry and instruction words of the table, kept apart from the
// section data so that tests can check them. Slots count the reserved
// entries: regular entry i is slot i + 4.
struct Sparc_plt
{
  static const unsigned int reserved_slots = 4;
  static const unsigned int near_slots = 32768;
  static const unsigned int far_block_entries = 160;
  static const uint64_t far_start = 0x100000;

  // Size of a near entry: 12 (32-bit) or 32 (64-bit) bytes.
  static unsigned int entry_size(int size) { return size == 64 ? 32 : 12; }
  // Offset of SLOT in the table.
  static uint64_t slot_offset(int size, uint64_t slot);
  // Size of a table of N entries (reserved slots not counted).
  static uint64_t data_size(int size, uint64_t n);
  // Writes the whole table of N entries to P (data_size bytes).
  static void write(int size, unsigned char* p, uint64_t n);
};

template<int size>
class Output_data_plt_sparc : public Output_section_data
{
 public:
  typedef Output_data_reloc<elf::SHT_RELA, true, size, true> Reloc_section;

  explicit Output_data_plt_sparc(Output_layout* layout);

  void add_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* gsym);
  // An IFUNC entry for local IFUNC symbol INDEX of OBJECT; returns the
  // object's PLT offset for the symbol (its IFUNC index).
  unsigned int add_local_ifunc_entry(Global_symbol_table* symtab, Output_layout* layout,
                             Relobj* object, unsigned int index);
  Reloc_section* rela_plt() const { return this->rel_; }
  Reloc_section* rela_ifunc(Global_symbol_table* symtab, Output_layout* layout);
  bool has_ifunc_relocs() const { return this->ifunc_rel_ != nullptr; }
  // The R_SPARC_JMP_IREL relocations of the IFUNC entries, once their
  // slots are final.
  void emit_ifunc_plt_relocs();

  unsigned int entry_count() const { return this->count_; }
  unsigned int ifunc_count() const { return this->ifunc_count_; }

  // Whether GSYM takes an IFUNC entry rather than a regular one.
  static bool takes_ifunc_entry(const Global_symbol* gsym);
  uint64_t global_entry_address(const Global_symbol* gsym) const;
  uint64_t local_entry_address(const Relobj* object, unsigned int index) const;

  void set_final_data_size() override;

 protected:
  void do_write(Mapped_output_file* file) override;
  void do_print_to_mapfile(Map_file* mapfile) const override;
  void do_adjust_output_section(Output_section* os) override;

 private:
  // The slot of IFUNC entry X: after every regular entry, wherever the
  // regular entries end.
  uint64_t ifunc_slot(unsigned int x) const
  { return Sparc_plt::reserved_slots + this->count_ + static_cast<uint64_t>(x); }

  struct Global_ifunc
  {
    Global_symbol* gsym;
    unsigned int index;
  };
  struct Local_ifunc
  {
    Relobj* object;
    unsigned int symndx;
    unsigned int index;
  };

  Reloc_section* rel_;
  Reloc_section* ifunc_rel_;
  unsigned int count_;
  unsigned int ifunc_count_;
  std::vector<Global_ifunc> global_ifuncs_;
  std::vector<Local_ifunc> local_ifuncs_;
};

} // namespace quarn

#endif // QUARN_LINKER_TARGETS_SPARC_SPARC_PLT_H
