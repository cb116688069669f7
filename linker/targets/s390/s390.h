// The S/390 backend in its two address sizes (31-bit ESA/390 in ELF class
// 32, 64-bit z/Architecture), always big-endian: the target class, its
// traits and the selectors that find it.
#ifndef QUARN_LINKER_TARGETS_S390_S390_H
#define QUARN_LINKER_TARGETS_S390_S390_H

#include <cstdint>
#include <string>
#include <vector>

#include "elf/s390.h"
#include "linker/output/got.h"
#include "linker/output/reloc.h"
#include "linker/reloc/copy-relocs.h"
#include "linker/reloc/rela-target.h"
#include "linker/reloc/target-select.h"
#include "linker/reloc/target.h"
#include "linker/targets/s390/s390-plt.h"
#include "linker/targets/s390/s390-reloc.h"

namespace quarn
{

class Output_layout;

extern const Target_traits s390_traits;
extern const Target_traits s390x_traits;

// The keys under which symbols keep their GOT offsets.
enum S390_got_type
{
  S390_GOT_STANDARD = 0,
  S390_GOT_TLS_OFFSET = 1,
  S390_GOT_TLS_PAIR = 2
};

// The TLS model a relocation moves to.
enum S390_tls_optimization
{
  S390_TLS_NONE,
  S390_TLS_TO_LOCAL_EXEC,
  S390_TLS_TO_INITIAL_EXEC
};

// A word of a shared object that holds the address of the GOT entry with
// a symbol's offset from the thread pointer (R_390_TLS_IE32/64): the
// loader must relocate it, by an amount known once the GOT's parts have
// their sizes.
struct S390_ie_word
{
  Output_section* output_section;
  Relobj* object;
  unsigned int shndx;
  uint64_t offset;
  int64_t addend;
  // The symbol: global, or local R_SYM of SYM_OBJECT.
  Global_symbol* gsym;
  Relobj* sym_object;
  unsigned int r_sym;
};

template<int size>
class Target_s390 : public Sized_rela_target<size, true>
{
 public:
  typedef typename Sized_rela_target<size, true>::Address Address;
  typedef Output_data_reloc<elf::SHT_RELA, true, size, true> Reloc_section;
  typedef Output_data_got<size, true> Got;

  Target_s390();

  // The address-sized relocation types of the flavour.
  static const unsigned int word_reloc = size == 64 ? elf::R_390_64 : elf::R_390_32;
  static const unsigned int ie_reloc = size == 64 ? elf::R_390_TLS_IE64 : elf::R_390_TLS_IE32;
  static const unsigned int le_reloc = size == 64 ? elf::R_390_TLS_LE64 : elf::R_390_TLS_LE32;

  // The dynamic-linking sections, made on first need.
  Got* got_section(Global_symbol_table* symtab, Output_layout* layout);
  Got* got_section() const { return this->got_; }
  Output_data_plt_s390<size>* plt_section() const { return this->plt_; }
  Reloc_section* rela_dyn_section(Output_layout* layout);
  Reloc_section* rela_irelative_section(Output_layout* layout);
  void make_plt_section(Global_symbol_table* symtab, Output_layout* layout);
  void make_plt_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* gsym);
  void make_local_ifunc_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                                  Sized_relobj_file<size, true>* object, unsigned int index);
  Copy_reloc_list<elf::SHT_RELA, size, true>& copy_relocs() { return this->copy_relocs_; }

  void add_ie_word(const S390_ie_word& word) { this->ie_words_.push_back(word); }

  // The GOT pair of the TLS module (local-dynamic code), made once.
  unsigned int got_mod_index_entry(Global_symbol_table* symtab, Output_layout* layout,
                                   Relobj* object);
  unsigned int got_mod_index_offset() const { return this->got_mod_index_offset_; }

  // _GLOBAL_OFFSET_TABLE_, and the distance from it to the GOT entries.
  uint64_t got_address() const;
  uint64_t got_main_offset() const;

  // The model a TLS relocation moves to.
  static S390_tls_optimization optimize_tls_reloc(bool is_final, unsigned int r_type);

  unsigned int got_entry_count() const override;
  unsigned int plt_entry_count() const override;
  unsigned int first_plt_entry_offset() const override { return S390_plt::entry_size; }
  unsigned int plt_entry_size() const override { return S390_plt::entry_size; }

  bool abi_defines_symbol(const Global_symbol* symbol) const override;
  bool supports_safe_icf() const override { return true; }

  bool is_non_split_callee(const Global_symbol* called, const unsigned char* reloc,
                           const unsigned char* view, uint64_t view_size) const override;
  void fix_split_stack_call(Relobj* object, unsigned int shndx, uint64_t fnoffset,
                            uint64_t fnsize, const unsigned char* prelocs, size_t reloc_count,
                            unsigned char* view, uint64_t view_size, std::string* from,
                            std::string* to) const override;

  void process_gc_relocs(Global_symbol_table*, Output_layout*, Sized_relobj_file<size, true>*,
                         unsigned int, unsigned int, const unsigned char*, size_t,
                         Output_section*, bool, size_t, const unsigned char*) override;
  void scan_section_relocs(Global_symbol_table*, Output_layout*, Sized_relobj_file<size, true>*,
                           unsigned int, unsigned int, const unsigned char*, size_t,
                           Output_section*, bool, size_t, const unsigned char*) override;
  void relocate_section(const Relocate_context<size, true>*, unsigned int,
                        const unsigned char*, size_t, Output_section*, bool, unsigned char*,
                        Address, uint64_t, const Reloc_symbol_redirects*) override;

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
  void apply_relocation(const Relocate_context<size, true>* context, uint64_t r_offset,
                        unsigned int r_type, int64_t r_addend, const Global_symbol* symbol,
                        unsigned char* view, Address address, uint64_t view_size) override;

 protected:
  void do_finalize_sections(Output_layout* layout, const Input_object_list* input_objects,
                            Global_symbol_table* symtab) override;
  uint64_t do_dynsym_value(const Global_symbol* gsym) const override;
  std::string do_code_fill(size_t length) const override;
  uint64_t do_plt_address_for_global(const Global_symbol* gsym) const override;
  uint64_t do_plt_address_for_local(const Relobj* object, unsigned int index) const override;
  int64_t do_tls_offset_for_local(const Relobj*, unsigned int, unsigned int) const override
  { return this->tls_offset(); }
  int64_t do_tls_offset_for_global(Global_symbol*, unsigned int) const override
  { return this->tls_offset(); }
  int do_attribute_arg_type(int) const override { return 1; }

 private:
  // Minus the memory size of the TLS segment.
  int64_t tls_offset() const;
  void make_got_areas(Global_symbol_table* symtab, Output_layout* layout, bool relro,
                      Output_data_got_plt_s390<size>* got_plt, Output_data_space* got_irelative,
                      Got* got);

  Got* got_;
  Output_data_plt_s390<size>* plt_;
  Output_data_got_plt_s390<size>* got_plt_;
  Output_data_space* got_irelative_;
  Global_symbol* global_offset_table_;
  Reloc_section* rela_dyn_;
  Reloc_section* rela_irelative_;
  Copy_reloc_list<elf::SHT_RELA, size, true> copy_relocs_;
  unsigned int got_mod_index_offset_;
  Output_layout* layout_;
  // The GOT and PLT of the output an incremental update rewrites: their
  // sizes are those of the previous link.
  bool sizes_fixed_;
  std::vector<S390_ie_word> ie_words_;
};

template<int size>
class Target_selector_s390 : public Target_selector
{
 public:
  Target_selector_s390()
    : Target_selector(elf::EM_S390, size, true, size == 64 ? "elf64-s390" : "elf32-s390",
                      size == 64 ? "elf64_s390" : "elf32_s390")
  {}

 protected:
  Target* do_create_target() override { return new Target_s390<size>(); }
};

} // namespace quarn

#endif // QUARN_LINKER_TARGETS_S390_S390_H
