// The x86-64 backend in its two address sizes (64-bit x86-64 and 32-bit
// x32), each also in a NaCl form: the target class, its traits and the
// selectors that find it.
#ifndef QUARN_LINKER_TARGETS_X86_X86_64_H
#define QUARN_LINKER_TARGETS_X86_X86_64_H

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "elf/x86_64.h"
#include "linker/output/got.h"
#include "linker/output/reloc.h"
#include "linker/reloc/copy-relocs.h"
#include "linker/reloc/target-select.h"
#include "linker/reloc/rela-target.h"
#include "linker/reloc/target.h"
#include "linker/targets/x86/x86_64-plt.h"
#include "linker/targets/x86/x86_64-reloc.h"

namespace quarn
{

extern const Target_traits x86_64_traits;
extern const Target_traits x32_traits;
extern const Target_traits x86_64_nacl_traits;
extern const Target_traits x32_nacl_traits;

// Whether a GOT load (mov) from GSYM may become a lea of its address, and
// whether a call or jump through GSYM's GOT entry may become a direct one.
bool x86_64_global_load_relaxable(const Global_symbol* gsym);
bool x86_64_global_branch_relaxable(const Global_symbol* gsym);

template<int size>
class Target_x86_64 : public Sized_rela_target<size, false>
{
 public:
  typedef typename Sized_rela_target<size, false>::Address Address;
  typedef Output_data_reloc<elf::SHT_RELA, true, size, false> Reloc_section;
  typedef Output_data_got<64, false> Got;

  Target_x86_64() : Target_x86_64(size == 64 ? &x86_64_traits : &x32_traits) {}

  // The pointer-sized absolute relocation of the flavour.
  static const unsigned int pointer_reloc = size == 64 ? elf::R_X86_64_64 : elf::R_X86_64_32;

  // The dynamic-linking sections, made on first need.
  Got* got_section(Global_symbol_table* symtab, Output_layout* layout);
  Got* got_section() const { return this->got_; }
  Output_data_got_plt_x86_64* got_plt_section() const { return this->got_plt_; }
  Got* got_tlsdesc_section() const { return this->got_tlsdesc_; }
  Output_data_plt_x86_64<size>* plt_section() const { return this->plt_; }
  Reloc_section* rela_dyn_section(Output_layout* layout);
  Reloc_section* rela_irelative_section(Output_layout* layout);
  void make_plt_section(Global_symbol_table* symtab, Output_layout* layout);
  void make_plt_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* gsym);
  unsigned int make_local_ifunc_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                                          Relobj* object, unsigned int index);
  Copy_reloc_list<elf::SHT_RELA, size, false>& copy_relocs() { return this->copy_relocs_; }

  // The GOT pair of the TLS module (local-dynamic code), made once.
  unsigned int got_mod_index_entry(Global_symbol_table* symtab, Output_layout* layout,
                                   Relobj* object);
  unsigned int got_mod_index_offset() const { return this->got_mod_index_offset_; }
  void reserve_tlsdesc_entry(Global_symbol_table* symtab, Output_layout* layout);
  void define_tls_base_symbol(Global_symbol_table* symtab, Output_layout* layout);
  // A TLS-descriptor relocation against local SYMNDX of OBJECT: the
  // argument that stands for the pair.
  void* tlsdesc_local_arg(Relobj* object, unsigned int symndx)
  {
    this->tlsdesc_reloc_info_.emplace_back(object, symndx);
    return reinterpret_cast<void*>(this->tlsdesc_reloc_info_.size() - 1);
  }

  // The model a TLS relocation moves to.
  static X86_64_tls_optimization optimize_tls_reloc(bool is_final, unsigned int r_type);

  // Whether instruction rewrites of GOT loads and branches are allowed.
  static bool may_relax_got();

  X86_64_plt_kind plt_kind() const;

  unsigned int got_entry_count() const override;
  unsigned int plt_entry_count() const override;
  unsigned int first_plt_entry_offset() const override;
  unsigned int plt_entry_size() const override;
  unsigned int got_entry_bytes() const override { return 8; }
  int64_t plt_entry_index(const Global_symbol* sym) const override;

  bool abi_defines_symbol(const Global_symbol* symbol) const override;
  bool supports_safe_icf() const override { return true; }
  void on_new_output_section(Output_section* os) const override;
  void emit_gnu_properties(Output_layout* layout) const override;
  void record_gnu_property(unsigned int note_type, unsigned int pr_type, size_t pr_size,
                           const unsigned char* pr_data, const Object* object) override;
  void merge_object_gnu_properties(const Object* object) override;
  void fix_split_stack_call(Relobj* object, unsigned int shndx, uint64_t fnoffset,
                            uint64_t fnsize, const unsigned char* prelocs, size_t reloc_count,
                            unsigned char* view, uint64_t view_size, std::string* from,
                            std::string* to) const override;

  void process_gc_relocs(Global_symbol_table*, Output_layout*, Sized_relobj_file<size, false>*,
                         unsigned int, unsigned int, const unsigned char*, size_t,
                         Output_section*, bool, size_t, const unsigned char*) override;
  void scan_section_relocs(Global_symbol_table*, Output_layout*, Sized_relobj_file<size, false>*,
                           unsigned int, unsigned int, const unsigned char*, size_t,
                           Output_section*, bool, size_t, const unsigned char*) override;
  void relocate_section(const Relocate_context<size, false>*, unsigned int,
                        const unsigned char*, size_t, Output_section*, bool, unsigned char*,
                        Address, uint64_t, const Reloc_symbol_redirects*) override;

  // The value of a TLS-descriptor relocation against a local symbol.
  uint64_t tlsdesc_local_value(void* arg) const;

  // Updating a previous output in place: the GOT and PLT keep their slots.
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
  void add_kept_dynamic_reloc(Output_layout* layout, Relobj* object, unsigned int shndx,
                              Output_section* os, uint64_t offset, unsigned int type,
                              Global_symbol* symbol, uint64_t addend) override;
  void apply_relocation(const Relocate_context<size, false>* context, uint64_t r_offset,
                        unsigned int r_type, int64_t r_addend, const Global_symbol* symbol,
                        unsigned char* view, Address address, uint64_t view_size) override;

 protected:
  explicit Target_x86_64(const Target_traits* traits);

  void do_finalize_sections(Output_layout* layout, const Input_object_list* input_objects,
                            Global_symbol_table* symtab) override;
  uint64_t do_dynsym_value(const Global_symbol* gsym) const override;
  std::string do_code_fill(size_t length) const override;
  unsigned int do_reloc_symbol_index(void* arg, unsigned int type) const override;
  uint64_t do_reloc_addend(void* arg, unsigned int type, uint64_t addend) const override;
  uint64_t do_plt_address_for_global(const Global_symbol* gsym) const override;
  uint64_t do_plt_address_for_local(const Relobj* object, unsigned int index) const override;
  int64_t do_tls_offset_for_local(const Relobj* object, unsigned int symndx,
                                  unsigned int got_type) const override;
  int64_t do_tls_offset_for_global(Global_symbol* gsym, unsigned int got_type) const override;
  uint64_t do_ehframe_datarel_base() const override;
  int do_attribute_arg_type(int) const override { return 1; }

  // Whether this is a NaCl target.
  virtual bool is_nacl() const { return false; }

 private:
  // Puts back the instructions of the input around a stored relocation's
  // place before an update applies it again; false when it is left out.
  bool restore_input_code(unsigned int r_type, const Global_symbol* symbol, unsigned char* view,
                          uint64_t offset, uint64_t view_size) const;

  Got* got_;
  Output_data_plt_x86_64<size>* plt_;
  // An update in place: the GOT and PLT keep the previous link's sizes.
  bool fixed_got_plt_ = false;
  // Slots a full incremental link adds at the end of the GOT for updates.
  unsigned int got_spare_slots_ = 0;
  Output_data_got_plt_x86_64* got_plt_;
  Output_data_space* got_irelative_;
  Got* got_tlsdesc_;
  Global_symbol* global_offset_table_;
  Reloc_section* rela_dyn_;
  Reloc_section* rela_irelative_;
  Copy_reloc_list<elf::SHT_RELA, size, false> copy_relocs_;
  unsigned int got_mod_index_offset_;
  std::vector<std::pair<Relobj*, unsigned int>> tlsdesc_reloc_info_;
  bool tls_base_symbol_defined_;
  uint32_t isa_1_used_;
  uint32_t isa_1_needed_;
  uint32_t feature_1_;
  uint32_t object_isa_1_used_;
  uint32_t object_feature_1_;
  bool seen_first_object_;
  // The 4-byte x86 properties outside the three above: those of the OR
  // range are ORed over all objects, those of the OR-AND range are kept,
  // ORed, only while every object has them.
  std::map<uint32_t, uint32_t> or_properties_;
  std::map<uint32_t, uint32_t> or_and_properties_;
  std::map<uint32_t, uint32_t> object_or_and_properties_;
};

template<int size>
class Target_x86_64_nacl : public Target_x86_64<size>
{
 public:
  Target_x86_64_nacl()
    : Target_x86_64<size>(size == 64 ? &x86_64_nacl_traits : &x32_nacl_traits)
  {}

 protected:
  std::string do_code_fill(size_t length) const override { return std::string(length, '\x90'); }
  bool is_nacl() const override { return true; }
};

template<int size>
class Target_selector_x86_64 : public Target_selector_freebsd
{
 public:
  static const int target_size = size;
  static const bool target_big_endian = false;

  Target_selector_x86_64()
    : Target_selector_freebsd(elf::EM_X86_64, size, false,
                              size == 64 ? "elf64-x86-64" : "elf32-x86-64",
                              size == 64 ? "elf64-x86-64-freebsd" : "elf32-x86-64-freebsd",
                              size == 64 ? "elf_x86_64" : "elf32_x86_64")
  {}

 protected:
  Target* do_create_target() override { return new Target_x86_64<size>(); }
};

template<int size>
class Target_selector_x86_64_nacl
  : public Target_selector_nacl<Target_selector_x86_64<size>, Target_x86_64_nacl<size>>
{
 public:
  Target_selector_x86_64_nacl()
    : Target_selector_nacl<Target_selector_x86_64<size>, Target_x86_64_nacl<size>>(
          "x86-64", size == 64 ? "elf64-x86-64-nacl" : "elf32-x86-64-nacl",
          size == 64 ? "elf_x86_64_nacl" : "elf32_x86_64_nacl")
  {}
};

} // namespace quarn

#endif // QUARN_LINKER_TARGETS_X86_X86_64_H
