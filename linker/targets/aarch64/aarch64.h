// The AArch64 backend in its four flavours (LP64 and ILP32, each little- and
// big-endian): the target class, its GOT and PLT sections, and the
// selectors that find it.
#ifndef QUARN_LINKER_TARGETS_AARCH64_AARCH64_H
#define QUARN_LINKER_TARGETS_AARCH64_AARCH64_H

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "elf/aarch64.h"
#include "linker/output/got.h"
#include "linker/output/output.h"
#include "linker/output/reloc.h"
#include "linker/reloc/copy-relocs.h"
#include "linker/reloc/target-select.h"
#include "linker/reloc/rela-target.h"
#include "linker/reloc/target.h"
#include "linker/targets/aarch64/aarch64-reloc-property.h"
#include "linker/targets/aarch64/aarch64-stubs.h"

namespace quarn
{

// The keys under which symbols keep their GOT offsets.
enum AArch64_got_type
{
  AARCH64_GOT_STANDARD = 0,
  AARCH64_GOT_TLS_OFFSET = 1,
  AARCH64_GOT_TLS_PAIR = 2,
  AARCH64_GOT_TLS_DESC = 3
};

// The TLS model a relocation moves to.
enum AArch64_tls_optimization
{
  AARCH64_TLS_NONE,
  AARCH64_TLS_TO_INITIAL_EXEC,
  AARCH64_TLS_TO_LOCAL_EXEC
};

// Instruction words of the PLT, with their fields filled; kept apart from
// the section data so that tests can check them. W is 8 for LP64, 4 for
// ILP32; every address is that of the word's own place or target.
struct AArch64_plt_words
{
  static const unsigned int first_entry_size = 32;
  static const unsigned int entry_size = 16;
  static const unsigned int tlsdesc_entry_size = 32;

  // ADRP immediate field for a target page of TARGET from place P.
  static uint32_t adrp(uint64_t target, uint64_t place);
  static void first_entry(int word_size, uint64_t got_plt, uint64_t plt, uint32_t words[8]);
  static void entry(int word_size, uint64_t slot, uint64_t entry, uint32_t words[4]);
  static void tlsdesc_entry(int word_size, uint64_t got_plt, uint64_t tlsdesc_got,
                            uint64_t entry, uint32_t words[8]);
};

// The .got section: its first word holds the address of .dynamic.
template<int size, bool big_endian>
class Output_data_got_aarch64 : public Output_data_got<size, big_endian>
{
 public:
  explicit Output_data_got_aarch64(Output_layout* layout)
    : Output_data_got<size, big_endian>(), layout_(layout)
  { this->add_constant_entry(0); }

 protected:
  void do_write(Mapped_output_file* file) override;

 private:
  Output_layout* layout_;
};

template<int size, bool big_endian>
class Output_data_plt_aarch64 : public Output_section_data
{
 public:
  typedef Output_data_reloc<elf::SHT_RELA, true, size, big_endian> Reloc_section;
  typedef Output_data_got<size, big_endian> Got;
  static const unsigned int word_size = size / 8;

  Output_data_plt_aarch64(Output_layout* layout, Got* got, Output_data_space* got_plt,
                          Output_data_space* got_irelative);

  void add_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* gsym);
  // An IRELATIVE entry for local IFUNC symbol INDEX of OBJECT; returns its
  // offset among the IRELATIVE entries.
  unsigned int add_local_ifunc_entry(Global_symbol_table* symtab, Output_layout* layout,
                                     Relobj* object, unsigned int index);

  Reloc_section* rela_plt() const { return this->rel_; }
  Reloc_section* rela_tlsdesc(Output_layout* layout);
  Reloc_section* rela_irelative(Global_symbol_table* symtab, Output_layout* layout);

  void reserve_tlsdesc_entry(unsigned int got_offset) { this->tlsdesc_got_offset_ = got_offset; }
  bool has_tlsdesc_entry() const { return this->tlsdesc_got_offset_ != -1U; }
  unsigned int tlsdesc_got_offset() const { return this->tlsdesc_got_offset_; }
  unsigned int tlsdesc_plt_offset() const
  { return 32 + 16 * (this->count_ + this->irelative_count_); }
  bool has_irelative_relocs() const { return this->irelative_rel_ != nullptr; }

  unsigned int count() const { return this->count_; }
  unsigned int entry_count() const { return this->count_ + this->irelative_count_; }

  uint64_t global_entry_address(const Global_symbol* gsym) const;
  uint64_t local_entry_address(const Relobj* object, unsigned int index) const;

  void set_final_data_size() override;

 protected:
  void do_write(Mapped_output_file* file) override;
  void do_print_to_mapfile(Map_file* mapfile) const override;
  void do_adjust_output_section(Output_section* os) override;

 private:
  static bool takes_irelative_entry(const Global_symbol* gsym);

  Reloc_section* rel_;
  Reloc_section* tlsdesc_rel_;
  Reloc_section* irelative_rel_;
  Got* got_;
  Output_data_space* got_plt_;
  Output_data_space* got_irelative_;
  unsigned int count_;
  unsigned int irelative_count_;
  unsigned int tlsdesc_got_offset_;
};

template<int size, bool big_endian>
class Target_aarch64 : public Sized_rela_target<size, big_endian>
{
 public:
  typedef typename Sized_rela_target<size, big_endian>::Address Address;
  typedef Output_data_reloc<elf::SHT_RELA, true, size, big_endian> Reloc_section;
  typedef Output_data_got<size, big_endian> Got;
  typedef Output_data_plt_aarch64<size, big_endian> Plt;

  Target_aarch64();
  ~Target_aarch64() override;

  // The dynamic-linking sections, made on first need.
  Got* got_section(Global_symbol_table* symtab, Output_layout* layout);
  Got* got_section() const { return this->got_; }
  Got* got_tlsdesc_section() const { return this->got_tlsdesc_; }
  Plt* plt_section() const { return this->plt_; }
  Reloc_section* rela_dyn_section(Output_layout* layout);
  Reloc_section* rela_irelative_section(Output_layout* layout);
  void make_plt_section(Global_symbol_table* symtab, Output_layout* layout);
  void make_plt_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* gsym);
  unsigned int make_local_ifunc_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                                          Relobj* object, unsigned int index);
  Copy_reloc_list<elf::SHT_RELA, size, big_endian>& copy_relocs() { return this->copy_relocs_; }

  unsigned int got_mod_index_entry(Global_symbol_table* symtab, Output_layout* layout,
                                   Relobj* object);
  unsigned int got_mod_index_offset() const { return this->got_mod_index_offset_; }
  void reserve_tlsdesc_entries(Global_symbol_table* symtab, Output_layout* layout);
  void define_tls_module_base_symbol(Global_symbol_table* symtab, Output_layout* layout);
  bool tls_base_symbol_defined() const { return this->tls_base_symbol_defined_; }
  void* tlsdesc_local_arg(Relobj* object, unsigned int symndx)
  {
    this->tlsdesc_reloc_info_.emplace_back(object, symndx);
    return reinterpret_cast<void*>(this->tlsdesc_reloc_info_.size() - 1);
  }

  // The model a TLS relocation of type R_TYPE moves to.
  static AArch64_tls_optimization optimize_tls_reloc(bool is_final, unsigned int r_type);

  // The distance of _GLOBAL_OFFSET_TABLE_ from the start of .got.
  uint64_t got_bias() const;

  unsigned int got_entry_count() const override;
  unsigned int plt_entry_count() const override;
  unsigned int first_plt_entry_offset() const override { return 32; }
  unsigned int plt_entry_size() const override { return 16; }

  bool supports_safe_icf() const override { return true; }
  bool can_relax_sections() const override;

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

  uint64_t tlsdesc_local_value(void* arg) const;

  // Stub groups and relaxation.
  Output_section* new_output_section_object(const char* name, uint32_t type,
                                            uint64_t flags) override;
  uint64_t stub_group_size() const { return this->stub_group_size_; }
  void add_stub_table(AArch64_stub_table<size, big_endian>* table)
  { this->stub_tables_.push_back(table); }
  // A new owner section for (OBJECT, SHNDX), which must have none yet.
  AArch64_input_section<size, big_endian>* new_aarch64_input_section(Relobj* object,
                                                                     unsigned int shndx);

 protected:
  void do_finalize_sections(Output_layout* layout, const Input_object_list* input_objects,
                            Global_symbol_table* symtab) override;
  uint64_t do_dynsym_value(const Global_symbol* gsym) const override;
  unsigned int do_reloc_symbol_index(void* arg, unsigned int type) const override;
  uint64_t do_reloc_addend(void* arg, unsigned int type, uint64_t addend) const override;
  uint64_t do_plt_address_for_global(const Global_symbol* gsym) const override;
  uint64_t do_plt_address_for_local(const Relobj* object, unsigned int index) const override;
  int64_t do_tls_offset_for_local(const Relobj* object, unsigned int symndx,
                                  unsigned int got_index) const override;
  int64_t do_tls_offset_for_global(Global_symbol* gsym, unsigned int got_index) const override;
  int do_attribute_arg_type(int) const override { return 1; }
  void do_select_as_default_target() override;
  Object* do_make_elf_object(const std::string& name, Input_file* input_file, off_t offset,
                             const elf::Ehdr<size, big_endian>& ehdr) override;
  using Sized_target<size, big_endian>::do_make_elf_object;
  bool do_relax(int pass, const Input_object_list* input_objects, Global_symbol_table* symtab,
                Output_layout* layout, const Task* task) override;

 private:
  struct Section_key_hash
  {
    size_t operator()(const std::pair<const Relobj*, unsigned int>& k) const
    { return static_cast<size_t>(k.second) ^ reinterpret_cast<uintptr_t>(k.first); }
  };

  Got* got_;
  Plt* plt_;
  Output_data_space* got_plt_;
  Output_data_space* got_irelative_;
  Got* got_tlsdesc_;
  Global_symbol* global_offset_table_;
  Reloc_section* rela_dyn_;
  Reloc_section* rela_irelative_;
  Copy_reloc_list<elf::SHT_RELA, size, big_endian> copy_relocs_;
  unsigned int got_mod_index_offset_;
  std::vector<std::pair<Relobj*, unsigned int>> tlsdesc_reloc_info_;
  bool tls_base_symbol_defined_;
  // The layout the GOT was made with; its TLS segment sizes the static
  // TLS words.
  Output_layout* layout_;
  // Every stub table of the link, in the order made.
  std::vector<AArch64_stub_table<size, big_endian>*> stub_tables_;
  uint64_t stub_group_size_;
  std::unordered_map<std::pair<const Relobj*, unsigned int>,
                     AArch64_input_section<size, big_endian>*, Section_key_hash>
      input_section_map_;
};

// The thread-control-block size that local-exec offsets skip: 2W rounded
// up to the TLS segment's alignment.
uint64_t aarch64_tcb_size(const Output_layout* layout, int word_size);

} // namespace quarn

#endif // QUARN_LINKER_TARGETS_AARCH64_AARCH64_H
