// The SPARC backend in its two address sizes (32-bit SPARC and SPARC v8+,
// 64-bit SPARC v9), always big-endian: the target class, its traits and
// the selectors that find it.
#ifndef QUARN_LINKER_TARGETS_SPARC_SPARC_H
#define QUARN_LINKER_TARGETS_SPARC_SPARC_H

#include <cstdint>
#include <mutex>
#include <string>

#include "elf/sparc.h"
#include "linker/output/got.h"
#include "linker/output/reloc.h"
#include "linker/reloc/copy-relocs.h"
#include "linker/reloc/rela-target.h"
#include "linker/reloc/target-select.h"
#include "linker/reloc/target.h"
#include "linker/targets/sparc/sparc-plt.h"
#include "linker/targets/sparc/sparc-reloc.h"

namespace quarn
{

extern const Target_traits sparc32_traits;
extern const Target_traits sparc64_traits;

// The keys under which symbols keep their GOT offsets.
enum Sparc_got_type
{
  SPARC_GOT_STANDARD = 0,
  SPARC_GOT_TLS_OFFSET = 1,
  SPARC_GOT_TLS_PAIR = 2
};

// The TLS model a relocation moves to.
enum Sparc_tls_optimization
{
  SPARC_TLS_NONE,
  SPARC_TLS_TO_LOCAL_EXEC,
  SPARC_TLS_TO_INITIAL_EXEC
};

// A global register that an object declares with a register symbol.
struct Sparc_register_declaration
{
  bool declared = false;
  std::string name;
  const Object* object = nullptr;
};

template<int size>
class Target_sparc : public Sized_rela_target<size, true>
{
 public:
  typedef typename Sized_rela_target<size, true>::Address Address;
  typedef Output_data_reloc<elf::SHT_RELA, true, size, true> Reloc_section;
  typedef Output_data_got<size, true> Got;

  Target_sparc();

  // The word-sized relocation types of the flavour.
  static const unsigned int word_reloc = size == 64 ? elf::R_SPARC_64 : elf::R_SPARC_32;
  static const unsigned int dtpmod_reloc
      = size == 64 ? elf::R_SPARC_TLS_DTPMOD64 : elf::R_SPARC_TLS_DTPMOD32;
  static const unsigned int dtpoff_reloc
      = size == 64 ? elf::R_SPARC_TLS_DTPOFF64 : elf::R_SPARC_TLS_DTPOFF32;
  static const unsigned int tpoff_reloc
      = size == 64 ? elf::R_SPARC_TLS_TPOFF64 : elf::R_SPARC_TLS_TPOFF32;

  // The dynamic-linking sections, made on first need.
  Got* got_section(Global_symbol_table* symtab, Output_layout* layout);
  Got* got_section() const { return this->got_; }
  Output_data_plt_sparc<size>* plt_section() const { return this->plt_; }
  Reloc_section* rela_dyn_section(Output_layout* layout);
  Reloc_section* rela_ifunc_section(Output_layout* layout);
  void create_plt(Global_symbol_table* symtab, Output_layout* layout);
  void request_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                         Global_symbol* gsym);
  void request_local_ifunc_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                                     Sized_relobj_file<size, true>* object, unsigned int index);
  Copy_reloc_list<elf::SHT_RELA, size, true>& copy_relocs() { return this->copy_relocs_; }

  // Gives __tls_get_addr its PLT entry; false (after an error naming
  // OBJECT) when the link has no such symbol.
  bool tls_get_addr_sym(Global_symbol_table* symtab, Output_layout* layout, Relobj* object);
  const Global_symbol* tls_get_addr_symbol() const { return this->tls_get_addr_symbol_; }

  // The GOT pair of the TLS module (local-dynamic code), made once.
  unsigned int got_mod_index_entry(Global_symbol_table* symtab, Output_layout* layout,
                                   Relobj* object);
  unsigned int got_mod_index_offset() const { return this->got_mod_index_offset_; }

  uint16_t output_machine() const { return this->output_machine_; }

  // The model a TLS relocation moves to.
  static Sparc_tls_optimization optimize_tls_reloc(bool is_final, unsigned int r_type);

  unsigned int got_entry_count() const override;
  unsigned int plt_entry_count() const override;
  unsigned int first_plt_entry_offset() const override { return 4 * Sparc_plt::entry_size(size); }
  unsigned int plt_entry_size() const override { return Sparc_plt::entry_size(size); }

  bool abi_defines_symbol(const Global_symbol* symbol) const override;

  Sized_symbol<size>* make_symbol(const char* name, elf::Elf_Half type, Object* object,
                                  unsigned int shndx, uint64_t value) override;

  void process_gc_relocs(Global_symbol_table*, Output_layout*, Sized_relobj_file<size, true>*,
                         unsigned int, unsigned int, const unsigned char*, size_t,
                         Output_section*, bool, size_t, const unsigned char*) override;
  void scan_section_relocs(Global_symbol_table*, Output_layout*, Sized_relobj_file<size, true>*,
                           unsigned int, unsigned int, const unsigned char*, size_t,
                           Output_section*, bool, size_t, const unsigned char*) override;
  void relocate_section(const Relocate_context<size, true>*, unsigned int,
                        const unsigned char*, size_t, Output_section*, bool, unsigned char*,
                        Address, uint64_t, const Reloc_symbol_redirects*) override;

 protected:
  void do_finalize_sections(Output_layout* layout, const Input_object_list* input_objects,
                            Global_symbol_table* symtab) override;
  uint64_t do_dynsym_value(const Global_symbol* gsym) const override;
  void do_adjust_elf_header(unsigned char* view, int len) override;
  uint64_t do_plt_address_for_global(const Global_symbol* gsym) const override;
  uint64_t do_plt_address_for_local(const Relobj* object, unsigned int index) const override;
  int do_attribute_arg_type(int) const override { return 1; }

  Object* do_make_elf_object(const std::string& name, Input_file* input_file, off_t offset,
                             const elf::Ehdr<32, true>& ehdr) override;
  Object* do_make_elf_object(const std::string& name, Input_file* input_file, off_t offset,
                             const elf::Ehdr<64, true>& ehdr) override;

 private:
  // Merges the machine and e_flags of one input into the output's.
  void merge_header(const std::string& name, unsigned int machine, uint32_t flags);

  Got* got_;
  Output_data_plt_sparc<size>* plt_;
  Reloc_section* rela_dyn_;
  Reloc_section* rela_ifunc_;
  Copy_reloc_list<elf::SHT_RELA, size, true> copy_relocs_;
  unsigned int got_mod_index_offset_;
  Global_symbol* tls_get_addr_symbol_;
  bool tls_get_addr_looked_up_;
  uint16_t output_machine_;
  uint32_t merged_flags_;
  bool merged_flags_valid_;
  // Input objects are made by parallel tasks.
  std::mutex header_lock_;
  // %g2, %g3, %g6 and %g7.
  Sparc_register_declaration registers_[4];
};

template<int size>
class Target_selector_sparc : public Target_selector
{
 public:
  Target_selector_sparc()
    : Target_selector(0, size, true, size == 64 ? "elf64-sparc" : "elf32-sparc",
                      size == 64 ? "elf64_sparc" : "elf32_sparc")
  {}

 protected:
  Target* do_create_target() override { return new Target_sparc<size>(); }
  Target* do_accept_object(Input_file*, off_t, int machine, int, int) override;
};

} // namespace quarn

#endif // QUARN_LINKER_TARGETS_SPARC_SPARC_H
