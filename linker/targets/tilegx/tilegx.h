// The TILE-Gx backend in its four flavours (32- and 64-bit, either byte
// order): the target class, its traits and the selectors that find it.
#ifndef QUARN_LINKER_TARGETS_TILEGX_TILEGX_H
#define QUARN_LINKER_TARGETS_TILEGX_TILEGX_H

#include <cstdint>

#include "elf/tilegx.h"
#include "linker/output/got.h"
#include "linker/output/reloc.h"
#include "linker/reloc/copy-relocs.h"
#include "linker/reloc/target-select.h"
#include "linker/reloc/target.h"
#include "linker/targets/tilegx/tilegx-plt.h"
#include "linker/targets/tilegx/tilegx-reloc.h"

namespace quarn
{

extern const Target_traits tilegx32_traits;
extern const Target_traits tilegx64_traits;

// The keys under which symbols keep their GOT offsets.
enum Tilegx_got_type
{
  // The key that add_got uses for the entry naming .dynamic.
  TILEGX_GOT_STANDARD = 0,
  TILEGX_GOT_TLS_OFFSET = 1,
  TILEGX_GOT_TLS_PAIR = 2,
  TILEGX_GOT_TLS_DESC = 3
};

// Each instance keeps its own GOT, .got.plt areas, PLT and dynamic relocation sections, all
// created on demand. The generic linker drives it through the overrides, while the public helpers
// let callers create entries as they find they need them.
template<int size, bool big_endian>
class Target_tilegx : public Sized_target<size, big_endian>
{
 public:
  typedef typename Sized_target<size, big_endian>::Address Address;
  typedef Output_data_reloc<elf::SHT_RELA, true, size, big_endian> Reloc_section;
  typedef Output_data_got<size, big_endian> Got;
  typedef Output_data_plt_tilegx<size, big_endian> Plt;

  Target_tilegx();

  // The dynamic relocation types of the flavour.
  static const unsigned int dtpmod_reloc
      = size == 64 ? elf::R_TILEGX_TLS_DTPMOD64 : elf::R_TILEGX_TLS_DTPMOD32;
  static const unsigned int dtpoff_reloc
      = size == 64 ? elf::R_TILEGX_TLS_DTPOFF64 : elf::R_TILEGX_TLS_DTPOFF32;
  static const unsigned int tpoff_reloc
      = size == 64 ? elf::R_TILEGX_TLS_TPOFF64 : elf::R_TILEGX_TLS_TPOFF32;

  // The linkage sections, made on first need.
  Got* got_section(Global_symbol_table* symtab, Output_layout* layout);
  // Null until the two-argument form has created the GOT.
  Got* got_section() const { return this->got_; }
  // Null until make_plt_section has run.
  Plt* plt_section() const { return this->plt_; }
  // The PLT's words and the IFUNC words of .got.plt.
  Output_data_space* got_plt_area() const { return this->got_plt_; }
  // Null until got_section has made the .got.plt areas.
  Output_data_space* got_irelative_area() const { return this->got_irelative_; }
  Reloc_section* rela_dyn_section(Output_layout* layout);
  Reloc_section* rela_irelative_section(Output_layout* layout);
  void make_plt_section(Global_symbol_table* symtab, Output_layout* layout);
  void make_plt_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* gsym);
  // An IRELATIVE PLT entry for local IFUNC symbol INDEX of OBJECT.
  void make_local_ifunc_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                                  Sized_relobj_file<size, big_endian>* object,
                                  unsigned int index);
  // Returned by reference, so callers add to the same list that do_finalize_sections later flushes
  // into .rela.dyn.
  Copy_reloc_list<elf::SHT_RELA, size, big_endian>& copy_relocs() { return this->copy_relocs_; }

  // Enters __tls_get_addr into the link on first use and gives it a PLT
  // entry.
  void need_tls_get_addr(Global_symbol_table* symtab, Output_layout* layout);

  // 0x8000 when the GOT's 16-bit offsets are measured from its middle.
  uint64_t got_bias() const;

  // The model a TLS relocation moves to.
  static Tilegx_tls_optimization optimize_tls_reloc(bool is_final, unsigned int r_type);

  // Requires the GOT size to be final.
  unsigned int got_entry_count() const override;
  unsigned int plt_entry_count() const override;
  // The first PLT entry is reserved, so symbol entries begin one entry size in.
  unsigned int first_plt_entry_offset() const override { return elf::TILEGX_PLT_ENTRY_SIZE; }
  unsigned int plt_entry_size() const override { return elf::TILEGX_PLT_ENTRY_SIZE; }

  bool abi_defines_symbol(const Global_symbol* symbol) const override;
  bool supports_safe_icf() const override { return true; }
  void define_target_symbols(Global_symbol_table* symtab, Output_layout* layout) override;

  void process_gc_relocs(Global_symbol_table*, Output_layout*,
                         Sized_relobj_file<size, big_endian>*, unsigned int, unsigned int,
                         const unsigned char*, size_t, Output_section*, bool, size_t,
                         const unsigned char*) override;
  void scan_section_relocs(Global_symbol_table*, Output_layout*,
                           Sized_relobj_file<size, big_endian>*, unsigned int, unsigned int,
                           const unsigned char*, size_t, Output_section*, bool, size_t,
                           const unsigned char*) override;
  void relocate_section(const Relocate_context<size, big_endian>*, unsigned int,
                        const unsigned char*, size_t, Output_section*, bool, unsigned char*,
                        Address, uint64_t, const Reloc_symbol_redirects*) override;
  void scan_relocatable_relocs(Global_symbol_table*, Output_layout*,
                               Sized_relobj_file<size, big_endian>*, unsigned int, unsigned int,
                               const unsigned char*, size_t, Output_section*, bool, size_t,
                               const unsigned char*, Reloc_strategy_list*) override;
  void emit_relocs_scan(Global_symbol_table*, Output_layout*,
                        Sized_relobj_file<size, big_endian>*, unsigned int, unsigned int,
                        const unsigned char*, size_t, Output_section*, bool, size_t,
                        const unsigned char*, Reloc_strategy_list*) override;
  void relocate_relocs(const Relocate_context<size, big_endian>*, unsigned int,
                       const unsigned char*, size_t, Output_section*, uint64_t, unsigned char*,
                       Address, uint64_t, unsigned char*, uint64_t) override;
  void relocate_special_relocatable(const Relocate_context<size, big_endian>*, unsigned int,
                                    const unsigned char*, size_t, Output_section*, uint64_t,
                                    unsigned char*, Address, uint64_t, unsigned char*) override;

  // Updating a previous output in place.
  Output_data_got_base* init_got_plt_for_update(Global_symbol_table* symtab,
                                                Output_layout* layout, unsigned int got_count,
                                                unsigned int plt_count) override;
  void reserve_local_got_entry(unsigned int got_index, Relobj* object, unsigned int symndx,
                               unsigned int got_type) override;
  void reserve_global_got_entry(unsigned int got_index, Global_symbol* symbol,
                                unsigned int got_type) override;
  void register_global_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                                 unsigned int plt_index, Global_symbol* symbol) override;
  void emit_copy_reloc(Global_symbol_table* symtab, Sized_symbol<size>* symbol,
                       Output_section* output_section, uint64_t offset) override;
  void apply_relocation(const Relocate_context<size, big_endian>* context, uint64_t r_offset,
                        unsigned int r_type, int64_t r_addend, const Global_symbol* symbol,
                        unsigned char* view, Address address, uint64_t view_size) override;

 protected:
  void do_finalize_sections(Output_layout* layout, const Input_object_list* input_objects,
                            Global_symbol_table* symtab) override;
  uint64_t do_dynsym_value(const Global_symbol* gsym) const override;
  uint64_t do_plt_address_for_global(const Global_symbol* gsym) const override;
  uint64_t do_plt_address_for_local(const Relobj* object, unsigned int index) const override;
  uint64_t do_ehframe_datarel_base() const override;
  // Every attribute tag gets the same argument type, 1.
  int do_attribute_arg_type(int) const override { return 1; }

 private:
  // Places GOT in .got with _GLOBAL_OFFSET_TABLE_ at its start and, in a
  // shared object, its first word naming .dynamic.
  void add_got(Global_symbol_table* symtab, Output_layout* layout, Got* got,
               Placement_class order);
  // The PLT's GOT area and the IFUNC GOT area of .got.plt.
  void make_got_plt_areas(Output_layout* layout, unsigned int plt_count, bool update);

  // Created on first need and kept for the rest of the link; the getters return null before that.
  Got* got_;
  Plt* plt_;
  Output_data_space* got_plt_;
  Output_data_space* got_irelative_;
  // _GLOBAL_OFFSET_TABLE_, set by add_got. Its value may be moved by the GOT bias during
  // finalization.
  Global_symbol* global_offset_table_;
  // Set only for shared output.
  Global_symbol* tilegx_dynamic_;
  Reloc_section* rela_dyn_;
  // The trailing IRELATIVE part of .rela.dyn, null until first requested.
  Reloc_section* rela_irelative_;
  Copy_reloc_list<elf::SHT_RELA, size, big_endian> copy_relocs_;
  // Set by the first need_tls_get_addr call so the symbol is entered only once.
  bool tls_get_addr_added_;
  // An output is being updated in place.
  bool updating_;
};

template<int size, bool big_endian>
class Target_selector_tilegx : public Target_selector
{
 public:
  // Registers the flavour's machine, size and byte order, plus two names chosen from the same two
  // template parameters.
  Target_selector_tilegx()
    : Target_selector(elf::EM_TILEGX, size, big_endian,
                      size == 64 ? (big_endian ? "elf64-tilegx-be" : "elf64-tilegx-le")
                                 : (big_endian ? "elf32-tilegx-be" : "elf32-tilegx-le"),
                      size == 64 ? (big_endian ? "elf64tilegx_be" : "elf64tilegx")
                                 : (big_endian ? "elf32tilegx_be" : "elf32tilegx"))
  {}

 protected:
  // Each call makes a new target object.
  Target* do_create_target() override { return new Target_tilegx<size, big_endian>(); }
};

} // namespace quarn

#endif // QUARN_LINKER_TARGETS_TILEGX_TILEGX_H
