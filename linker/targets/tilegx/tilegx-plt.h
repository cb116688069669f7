// The TILE-Gx procedure linkage table: a 40-byte header entry, then one
// 40-byte entry of five bundles per symbol (the ordinary ones, then the
// IFUNC ones). Each entry loads its .got.plt word PC-relatively; the words
// start out pointing at the header, which calls the dynamic linker.
#ifndef QUARN_LINKER_TARGETS_TILEGX_TILEGX_PLT_H
#define QUARN_LINKER_TARGETS_TILEGX_TILEGX_PLT_H

#include <cstdint>

#include "elf/elf.h"
#include "elf/tilegx.h"
#include "linker/layout/freelist.h"
#include "linker/output/output.h"
#include "linker/output/reloc.h"

namespace quarn
{

class Global_symbol;
class Global_symbol_table;
class Output_layout;
class Relobj;

// The bytes of the table, apart from the section data so that tests can
// check them.
struct Tilegx_plt
{
  // Writes the header and N entries to PLT, and the N + 2 .got.plt words
  // to GOT_PLT. False when an entry cannot reach its word (the
  // displacements are 32-bit).
  template<int size, bool big_endian>
  static bool write(unsigned char* plt, unsigned char* got_plt, uint64_t plt_address,
                    uint64_t got_plt_address, unsigned int n);
};

template<int size, bool big_endian>
class Output_data_plt_tilegx : public Output_section_data
{
 public:
  typedef Output_data_reloc<elf::SHT_RELA, true, size, big_endian> Reloc_section;

  Output_data_plt_tilegx(Output_layout* layout, Output_data_space* got_plt,
                         Output_data_space* got_irelative);

  // An incremental update: COUNT entries, the size fixed, every entry
  // but the header free.
  void init_for_update(unsigned int count);

  void add_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* gsym);
  // The relocation of the .got.plt (or IFUNC GOT) word at GOT_OFFSET.
  void add_relocation(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* gsym,
                      unsigned int got_offset);
  // An IRELATIVE entry for a local IFUNC symbol; returns its offset from
  // the first IRELATIVE entry and the offset of its word in the IFUNC GOT.
  unsigned int add_local_ifunc_entry(unsigned int* got_offset);
  // Takes the entry at OFFSET out of the free list (an update).
  void claim_entry(uint64_t offset) { this->free_list_.remove(offset, offset + entry_size); }

  Reloc_section* rela_plt() const { return this->rel_; }
  Reloc_section* rela_irelative(Global_symbol_table* symtab, Output_layout* layout);
  bool has_irelative_relocs() const { return this->irelative_rel_ != nullptr; }

  unsigned int entry_count() const { return this->count_; }
  unsigned int irelative_count() const { return this->irelative_count_; }

  // Whether GSYM takes an IRELATIVE entry.
  static bool takes_irelative_entry(const Global_symbol* gsym);
  uint64_t address_for_global(const Global_symbol* gsym) const;
  uint64_t address_for_local(const Relobj* object, unsigned int index) const;

  void set_final_data_size() override;

  static const unsigned int entry_size = elf::TILEGX_PLT_ENTRY_SIZE;

 protected:
  void do_write(Mapped_output_file* file) override;
  void do_print_to_mapfile(Map_file* mapfile) const override;
  void do_adjust_output_section(Output_section* os) override;

 private:
  Output_layout* layout_;
  Reloc_section* rel_;
  Reloc_section* irelative_rel_;
  Output_data_space* got_plt_;
  Output_data_space* got_irelative_;
  unsigned int count_;
  unsigned int irelative_count_;
  Free_list free_list_;
};

} // namespace quarn

#endif // QUARN_LINKER_TARGETS_TILEGX_TILEGX_PLT_H
