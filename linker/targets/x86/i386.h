// The i386 backend in its three flavours (plain i386, the Intel MCU and
// Native Client): the target class, its traits and the selectors that find
// it.
#ifndef QUARN_LINKER_TARGETS_X86_I386_H
#define QUARN_LINKER_TARGETS_X86_I386_H

#include <atomic>
#include <cstdint>
#include <string>

#include "elf/i386.h"
#include "linker/output/got.h"
#include "linker/output/reloc.h"
#include "linker/reloc/copy-relocs.h"
#include "linker/reloc/target-select.h"
#include "linker/reloc/target.h"
#include "linker/targets/x86/i386-plt.h"
#include "linker/targets/x86/i386-reloc.h"

namespace quarn
{

// The three traits tables defined in i386.cc; each flavour's constructor passes one of them to the
// protected constructor.
extern const Target_traits i386_traits;
extern const Target_traits iamcu_traits;
extern const Target_traits i386_nacl_traits;

// Whether a GOT load (mov) from GSYM may become a lea of its address.
bool i386_global_load_relaxable(const Global_symbol* gsym);

// The 32-bit little-endian i386 target. It makes the dynamic-linking sections on first need and
// hands them to relocation scanning and application. Its subclasses change only the traits, the
// code fill and the PLT form.
class Target_i386 : public Sized_target<32, false>
{
 public:
  // Dynamic relocations use SHT_REL, whose entries carry no addend, so the addend stays in the
  // relocated word.
  typedef Output_data_reloc<elf::SHT_REL, true, 32, false> Reloc_section;
  typedef Output_data_got<32, false> Got;

  // Plain i386 uses i386_traits.
  Target_i386() : Target_i386(&i386_traits) {}

  // The dynamic-linking sections, made on first need.
  Got* got_section(Global_symbol_table* symtab, Output_layout* layout);
  // These accessors never create anything and return null before the section exists.
  Got* got_section() const { return this->got_; }
  Output_data_got_plt_i386* got_plt_section() const { return this->got_plt_; }
  Output_data_space* got_irelative_section() const { return this->got_irelative_; }
  Got* got_tlsdesc_section() const { return this->got_tlsdesc_; }
  Output_data_plt_i386* plt_section() const { return this->plt_; }
  Reloc_section* rel_dyn_section(Output_layout* layout);
  Reloc_section* rel_irelative_section(Output_layout* layout);
  void make_plt_section(Global_symbol_table* symtab, Output_layout* layout);
  void make_plt_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* gsym);
  unsigned int make_local_ifunc_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                                          Relobj* object, unsigned int index);
  // Copy relocations collected during scanning; do_finalize_sections writes them to .rel.dyn.
  Copy_reloc_list<elf::SHT_REL, 32, false>& copy_relocs() { return this->copy_relocs_; }

  // The size of .got, which lies just before .got.plt: GOT offsets minus
  // this are relative to _GLOBAL_OFFSET_TABLE_.
  uint64_t got_size() const;

  // The GOT pair of the TLS module (local-dynamic code), made once.
  unsigned int got_mod_index_entry(Global_symbol_table* symtab, Output_layout* layout,
                                   Relobj* object);
  // Stays -1U until got_mod_index_entry has made the pair.
  unsigned int got_mod_index_offset() const { return this->got_mod_index_offset_; }
  void define_tls_base_symbol(Global_symbol_table* symtab, Output_layout* layout);

  // The model a TLS relocation moves to.
  static I386_tls_optimization optimize_tls_reloc(bool is_final, unsigned int r_type);

  // Each of these gives 0 while its GOT or PLT has not been made.
  unsigned int got_entry_count() const override;
  unsigned int plt_entry_count() const override;
  unsigned int first_plt_entry_offset() const override;
  unsigned int plt_entry_size() const override;

  bool abi_defines_symbol(const Global_symbol* symbol) const override;
  bool is_local_label(const char* name) const override;
  bool supports_safe_icf() const override { return true; }
  bool is_non_split_callee(const Global_symbol* called, const unsigned char* reloc,
                           const unsigned char* view, uint64_t view_size) const override;
  void fix_split_stack_call(Relobj* object, unsigned int shndx, uint64_t fnoffset,
                            uint64_t fnsize, const unsigned char* prelocs, size_t reloc_count,
                            unsigned char* view, uint64_t view_size, std::string* from,
                            std::string* to) const override;

  // The relocation passes for garbage collection, scanning, applying and relocatable output; each
  // takes one input section's raw relocation bytes and their count.
  void process_gc_relocs(Global_symbol_table*, Output_layout*, Sized_relobj_file<32, false>*,
                         unsigned int, unsigned int, const unsigned char*, size_t,
                         Output_section*, bool, size_t, const unsigned char*) override;
  void scan_section_relocs(Global_symbol_table*, Output_layout*, Sized_relobj_file<32, false>*,
                           unsigned int, unsigned int, const unsigned char*, size_t,
                           Output_section*, bool, size_t, const unsigned char*) override;
  void relocate_section(const Relocate_context<32, false>*, unsigned int, const unsigned char*,
                        size_t, Output_section*, bool, unsigned char*, Address, uint64_t,
                        const Reloc_symbol_redirects*) override;
  void scan_relocatable_relocs(Global_symbol_table*, Output_layout*,
                               Sized_relobj_file<32, false>*, unsigned int, unsigned int,
                               const unsigned char*, size_t, Output_section*, bool, size_t,
                               const unsigned char*, Reloc_strategy_list*) override;
  void emit_relocs_scan(Global_symbol_table*, Output_layout*, Sized_relobj_file<32, false>*,
                        unsigned int, unsigned int, const unsigned char*, size_t, Output_section*,
                        bool, size_t, const unsigned char*, Reloc_strategy_list*) override;
  void relocate_relocs(const Relocate_context<32, false>*, unsigned int, const unsigned char*,
                       size_t, Output_section*, uint64_t, unsigned char*, Address, uint64_t,
                       unsigned char*, uint64_t) override;
  void relocate_special_relocatable(const Relocate_context<32, false>*, unsigned int,
                                    const unsigned char*, size_t, Output_section*, uint64_t,
                                    unsigned char*, Address, uint64_t, unsigned char*) override;

 protected:
  // Protected, so only the flavours choose a traits table.
  explicit Target_i386(const Target_traits* traits);

  void do_finalize_sections(Output_layout* layout, const Input_object_list* input_objects,
                            Global_symbol_table* symtab) override;
  uint64_t do_dynsym_value(const Global_symbol* gsym) const override;
  std::string do_code_fill(size_t length) const override;
  uint64_t do_plt_address_for_global(const Global_symbol* gsym) const override;
  uint64_t do_plt_address_for_local(const Relobj* object, unsigned int index) const override;
  // TLS offsets for local and global symbols are 0 on this target.
  int64_t do_tls_offset_for_local(const Relobj*, unsigned int, unsigned int) const override
  { return 0; }
  int64_t do_tls_offset_for_global(Global_symbol*, unsigned int) const override { return 0; }
  uint64_t do_ehframe_datarel_base() const override;
  // Gives 1 for every attribute tag.
  int do_attribute_arg_type(int) const override { return 1; }

  // The PLT form of the flavour; DYN for shared and position-independent
  // output.
  virtual I386_plt_kind plt_kind(bool dyn) const { return dyn ? I386_PLT_DYN : I386_PLT_EXEC; }

 private:
  // Null until got_section or make_plt_section makes them; got_plt_, got_irelative_ and
  // got_tlsdesc_ are made in the same got_section call as got_.
  Got* got_;
  Output_data_plt_i386* plt_;
  Output_data_got_plt_i386* got_plt_;
  Output_data_space* got_irelative_;
  Got* got_tlsdesc_;
  // _GLOBAL_OFFSET_TABLE_, defined by got_section; null means no GOT was made, which
  // do_ehframe_datarel_base reports.
  Global_symbol* global_offset_table_;
  // Made on demand by rel_dyn_section and rel_irelative_section.
  Reloc_section* rel_dyn_;
  Reloc_section* rel_irelative_;
  Copy_reloc_list<elf::SHT_REL, 32, false> copy_relocs_;
  unsigned int got_mod_index_offset_;
  // Set by define_tls_base_symbol even when no TLS segment exists.
  bool tls_base_symbol_defined_;
  // Set once the missing base of data-relative unwind addresses is reported.
  mutable std::atomic<bool> datarel_base_reported_{ false };
};

// The Intel MCU: i386 code under its own machine number.
class Target_iamcu : public Target_i386
{
 public:
  Target_iamcu() : Target_i386(&iamcu_traits) {}
};

// Native Client: its own traits, a fill of 0x90 bytes of any length instead of the shared x86
// fill, and the Native Client PLT forms.
class Target_i386_nacl : public Target_i386
{
 public:
  Target_i386_nacl() : Target_i386(&i386_nacl_traits) {}

 protected:
  std::string do_code_fill(size_t length) const override { return std::string(length, '\x90'); }
  I386_plt_kind plt_kind(bool dyn) const override
  { return dyn ? I386_PLT_NACL_DYN : I386_PLT_NACL_EXEC; }
};

// Selects EM_386 for 32-bit little-endian input and registers the names elf32-i386,
// elf32-i386-freebsd and elf_i386.
class Target_selector_i386 : public Target_selector_freebsd
{
 public:
  // The size and byte order of the target this selector makes, as compile-time constants.
  static const int target_size = 32;
  static const bool target_big_endian = false;

  Target_selector_i386()
    : Target_selector_freebsd(elf::EM_386, 32, false, "elf32-i386", "elf32-i386-freebsd",
                              "elf_i386")
  {}

 protected:
  // Each call makes a new Target_i386 with i386_traits.
  Target* do_create_target() override { return new Target_i386(); }
};

// Combines the plain i386 selector with the Native Client target type under the names x86-32,
// elf32-i386-nacl and elf_i386_nacl.
class Target_selector_i386_nacl
  : public Target_selector_nacl<Target_selector_i386, Target_i386_nacl>
{
 public:
  Target_selector_i386_nacl()
    : Target_selector_nacl<Target_selector_i386, Target_i386_nacl>("x86-32", "elf32-i386-nacl",
                                                                   "elf_i386_nacl")
  {}
};

// Intel MCU: EM_IAMCU, 32-bit little-endian, with the names elf32-iamcu and elf_iamcu and no
// FreeBSD variant.
class Target_selector_iamcu : public Target_selector
{
 public:
  Target_selector_iamcu() : Target_selector(elf::EM_IAMCU, 32, false, "elf32-iamcu", "elf_iamcu")
  {}

 protected:
  // Makes a Target_iamcu, which differs from plain i386 only in its traits.
  Target* do_create_target() override { return new Target_iamcu(); }
};

} // namespace quarn

#endif // QUARN_LINKER_TARGETS_X86_I386_H
