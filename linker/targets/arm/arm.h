// The 32-bit ARM backend: the target classes, their traits, the selectors
// that find them, and the ARM input objects with their mapping symbols and
// Thumb-function bits.
#ifndef QUARN_LINKER_TARGETS_ARM_ARM_H
#define QUARN_LINKER_TARGETS_ARM_ARM_H

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "elf/arm.h"
#include "linker/input/dynobj.h"
#include "linker/input/object.h"
#include "linker/reloc/copy-relocs.h"
#include "linker/reloc/target-select.h"
#include "linker/reloc/target.h"
#include "linker/targets/arm/arm-plt.h"
#include "linker/targets/arm/arm-reloc.h"

namespace quarn
{

class Output_data_space;
class Stub_table;
class Arm_input_section;
class Attributes_section_data;
class Exidx_input_record;
class Cortex_a8_reloc;

// The traits of the four ARM flavours.
extern const Target_traits arm_traits_little;
extern const Target_traits arm_traits_big;
extern const Target_traits arm_nacl_traits_little;
extern const Target_traits arm_nacl_traits_big;

template<bool big_endian>
class Target_arm : public Sized_target<32, big_endian>
{
 public:
  typedef typename Sized_target<32, big_endian>::Address Address;
  typedef Output_data_reloc<elf::SHT_REL, true, 32, big_endian> Reloc_section;

  Target_arm() : Target_arm(big_endian ? &arm_traits_big : &arm_traits_little) {}
  ~Target_arm() override;

  // What R_ARM_TARGET1 and R_ARM_TARGET2 stand for in this link.
  unsigned int target1_reloc() const { return this->target1_reloc_; }
  unsigned int target2_reloc() const { return this->target2_reloc_; }

  // The GOT (with its PLT and IRELATIVE parts), made on first need.
  Arm_output_data_got<big_endian>* got_section(Global_symbol_table* symtab,
                                               Output_layout* layout);
  // The GOT PLT part, whose address is GOT_ORG; null without a GOT.
  Output_data_space* got_plt_section() const { return this->got_plt_; }
  // The size of the ordinary GOT entries; relocations measure GOT offsets
  // back from its end.
  uint32_t got_size() const;
  // ".rel.dyn" and its IRELATIVE companion, made on first need.
  Reloc_section* rel_dyn_section(Output_layout* layout);
  Reloc_section* rel_irelative_section(Output_layout* layout);
  // PLT entries.
  void make_plt_section(Global_symbol_table* symtab, Output_layout* layout);
  void make_plt_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* gsym);
  void make_local_ifunc_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                                  Sized_relobj_file<32, big_endian>* object, unsigned int index);
  Output_data_plt_arm<big_endian>* plt_section() const { return this->plt_; }
  // The GOT pair of the TLS module index; made on first need.
  unsigned int got_mod_index_entry(Global_symbol_table* symtab, Output_layout* layout,
                                   Sized_relobj_file<32, big_endian>* object);
  unsigned int got_mod_index_offset() const { return this->got_mod_index_offset_; }
  Copy_reloc_list<elf::SHT_REL, 32, big_endian>& copy_relocs() { return this->copy_relocs_; }

  // What the output's architecture lets branches do. Tag_CPU_arch comes
  // from the merged build attributes once they are set; before that the
  // link is taken to be for ARMv7.
  Arm_branch_arch branch_arch() const;
  void set_output_cpu_arch(unsigned int arch) { this->output_cpu_arch_ = arch; }

  unsigned int got_entry_count() const override;
  unsigned int plt_entry_count() const override;
  unsigned int first_plt_entry_offset() const override;
  unsigned int plt_entry_size() const override;

  bool abi_defines_symbol(const Global_symbol* symbol) const override;
  bool supports_safe_icf() const override { return true; }
  bool can_relax_sections() const override;
  int attribute_write_order(int position) const override;
  void define_target_symbols(Global_symbol_table* symtab, Output_layout* layout) override;

  // The relocation drivers are built with relocation scanning and
  // application; until then they are internal errors.
  void process_gc_relocs(Global_symbol_table*, Output_layout*, Sized_relobj_file<32, big_endian>*,
                         unsigned int, unsigned int, const unsigned char*, size_t,
                         Output_section*, bool, size_t, const unsigned char*) override;
  void scan_section_relocs(Global_symbol_table*, Output_layout*,
                           Sized_relobj_file<32, big_endian>*, unsigned int, unsigned int,
                           const unsigned char*, size_t, Output_section*, bool, size_t,
                           const unsigned char*) override;
  void relocate_section(const Relocate_context<32, big_endian>*, unsigned int,
                        const unsigned char*, size_t, Output_section*, bool, unsigned char*,
                        Address, uint64_t, const Reloc_symbol_redirects*) override;
  void scan_relocatable_relocs(Global_symbol_table*, Output_layout*,
                               Sized_relobj_file<32, big_endian>*, unsigned int, unsigned int,
                               const unsigned char*, size_t, Output_section*, bool, size_t,
                               const unsigned char*, Reloc_strategy_list*) override;
  void emit_relocs_scan(Global_symbol_table*, Output_layout*, Sized_relobj_file<32, big_endian>*,
                        unsigned int, unsigned int, const unsigned char*, size_t,
                        Output_section*, bool, size_t, const unsigned char*,
                        Reloc_strategy_list*) override;
  void relocate_relocs(const Relocate_context<32, big_endian>*, unsigned int,
                       const unsigned char*, size_t, Output_section*, uint64_t, unsigned char*,
                       Address, uint64_t, unsigned char*, uint64_t) override;

 protected:
  explicit Target_arm(const Target_traits* traits);

  bool do_section_may_hold_unsafe_pointers(const char* name) const override;
  Object* do_make_elf_object(const std::string& name, Input_file* input_file, off_t offset,
                             const elf::Ehdr<32, big_endian>& ehdr) override;
  Object* do_make_elf_object(const std::string& name, Input_file* input_file, off_t offset,
                             const elf::Ehdr<32, !big_endian>& ehdr) override;
  Object* do_make_elf_object(const std::string& name, Input_file* input_file, off_t offset,
                             const elf::Ehdr<64, false>& ehdr) override;
  Object* do_make_elf_object(const std::string& name, Input_file* input_file, off_t offset,
                             const elf::Ehdr<64, true>& ehdr) override;
  int do_attribute_arg_type(int tag) const override;
  void do_select_as_default_target() override;
  void do_finalize_sections(Output_layout* layout, const Input_object_list* input_objects,
                            Global_symbol_table* symtab) override;
  void do_adjust_elf_header(unsigned char* view, int len) override;
  uint64_t do_dynsym_value(const Global_symbol* gsym) const override;
  uint64_t do_plt_address_for_global(const Global_symbol* gsym) const override;
  uint64_t do_plt_address_for_local(const Relobj* object, unsigned int index) const override;

  // Makes the PLT data; the NaCl target makes its own form.
  virtual Output_data_plt_arm<big_endian>* do_make_data_plt(
      Output_layout* layout, Arm_output_data_got<big_endian>* got, Output_data_space* got_plt,
      Output_data_space* got_irelative);

 private:
  // Merging the inputs' e_flags and build attributes into the output's.
  void merge_eabi_header_flags(const char* name, uint32_t flags);
  void merge_object_flags(const char* name, uint32_t flags);
  void merge_eabi_attributes(const char* name, const Attributes_section_data* input);

  // The GOT, PLT and dynamic relocation pieces; null until made.
  Arm_output_data_got<big_endian>* got_;
  Output_data_plt_arm<big_endian>* plt_;
  Output_data_space* got_plt_;
  Output_data_space* got_irelative_;
  Reloc_section* rel_dyn_;
  Reloc_section* rel_irelative_;
  Copy_reloc_list<elf::SHT_REL, 32, big_endian> copy_relocs_;
  unsigned int got_mod_index_offset_;
  std::vector<Stub_table*> stub_tables_;
  std::unordered_map<uint64_t, Arm_input_section*> arm_input_section_map_;
  Attributes_section_data* attributes_section_data_;
  bool fix_cortex_a8_;
  std::unordered_map<uint64_t, Cortex_a8_reloc*> cortex_a8_relocs_info_;
  unsigned int target1_reloc_;
  unsigned int target2_reloc_;
  unsigned int output_cpu_arch_;
};

// The NaCl variant: other traits; differs from Target_arm only in its PLT.
template<bool big_endian>
class Target_arm_nacl : public Target_arm<big_endian>
{
 public:
  Target_arm_nacl()
    : Target_arm<big_endian>(big_endian ? &arm_nacl_traits_big : &arm_nacl_traits_little)
  {}

 protected:
  Output_data_plt_arm<big_endian>* do_make_data_plt(Output_layout* layout,
                                                    Arm_output_data_got<big_endian>* got,
                                                    Output_data_space* got_plt,
                                                    Output_data_space* got_irelative) override;
};

template<bool big_endian>
class Target_selector_arm : public Target_selector
{
 public:
  static const int target_size = 32;
  static const bool target_big_endian = big_endian;

  Target_selector_arm()
    : Target_selector(elf::EM_ARM, 32, big_endian,
                      big_endian ? "elf32-bigarm" : "elf32-littlearm",
                      big_endian ? "armelfb" : "armelf")
  {}

 protected:
  Target* do_create_target() override { return new Target_arm<big_endian>(); }
};

template<bool big_endian>
class Target_selector_arm_nacl
  : public Target_selector_nacl<Target_selector_arm<big_endian>, Target_arm_nacl<big_endian>>
{
 public:
  Target_selector_arm_nacl()
    : Target_selector_nacl<Target_selector_arm<big_endian>, Target_arm_nacl<big_endian>>(
          "arm", big_endian ? "elf32-bigarm-nacl" : "elf32-littlearm-nacl",
          big_endian ? "armelfb_nacl" : "armelf_nacl")
  {}
};

// An ARM relocatable object.
template<bool big_endian>
class Arm_relobj : public Sized_relobj_file<32, big_endian>
{
 public:
  // (section index, address) of a mapping symbol, ordered by section, then
  // address.
  typedef std::pair<unsigned int, uint32_t> Mapping_symbol_position;
  typedef std::map<Mapping_symbol_position, char> Mapping_symbols_info;

  Arm_relobj(const std::string& name, Input_file* input_file, off_t offset,
             const elf::Ehdr<32, big_endian>& ehdr)
    : Sized_relobj_file<32, big_endian>(name, input_file, offset, ehdr),
      stub_tables_(), local_symbol_is_thumb_function_(),
      processor_specific_flags_(ehdr.get_e_flags()), attributes_(nullptr),
      mapping_symbols_info_(), section_has_cortex_a8_workaround_(nullptr), exidx_records_(),
      output_local_symbol_count_needs_update_(false), merge_flags_and_attributes_(true)
  {}

  ~Arm_relobj() override;

  // The stub table serving section SHNDX, or null.
  Stub_table* stub_table(unsigned int shndx) const
  { return shndx < this->stub_tables_.size() ? this->stub_tables_[shndx] : nullptr; }
  size_t stub_table_slots() const { return this->stub_tables_.size(); }

  uint32_t processor_specific_flags() const { return this->processor_specific_flags_; }

  // Whether local symbol R_SYM is a Thumb function.
  bool local_symbol_is_thumb_function(unsigned int r_sym) const
  {
    return (r_sym < this->local_symbol_is_thumb_function_.size()
            && this->local_symbol_is_thumb_function_[r_sym]);
  }

  // 'a', 't' or 'd' for the mapping symbol at (SHNDX, ADDRESS); 0 when none.
  char mapping_symbol_class(unsigned int shndx, uint32_t address) const
  {
    auto p = this->mapping_symbols_info_.find(Mapping_symbol_position(shndx, address));
    return p == this->mapping_symbols_info_.end() ? 0 : p->second;
  }
  const Mapping_symbols_info& mapping_symbols_info() const { return this->mapping_symbols_info_; }

  bool merge_flags_and_attributes() const { return this->merge_flags_and_attributes_; }

  // The object's build attributes, or null when it has none.
  const Attributes_section_data* attributes() const { return this->attributes_; }

  // Collects mapping symbols and Thumb-function bits from the local
  // symbols, whose input values must be recorded already.
  void collect_mapping_symbols_and_thumb_functions();

  // The output address of input section SHNDX placed in OUTPUT_SECTION:
  // from its output offset when known, else the address of the relaxed
  // section standing for it.
  uint32_t simple_input_section_output_address(unsigned int shndx,
                                               Output_section* output_section);

 protected:
  void do_initial_setup() override;

  // Reads the symbols, then the build attributes and whether the object
  // takes part in merging flags and attributes.
  void do_read_symbols(Read_symbols_views* sd) override;

  // Counts the locals, then collects their mapping symbols and
  // Thumb-function bits.
  void do_count_local_symbols(String_pool* strtab, String_pool* dynstr) override
  {
    Sized_relobj_file<32, big_endian>::do_count_local_symbols(strtab, dynstr);
    this->collect_mapping_symbols_and_thumb_functions();
  }

 private:
  std::vector<Stub_table*> stub_tables_;
  std::vector<bool> local_symbol_is_thumb_function_;
  uint32_t processor_specific_flags_;
  Attributes_section_data* attributes_;
  Mapping_symbols_info mapping_symbols_info_;
  std::vector<bool>* section_has_cortex_a8_workaround_;
  std::unordered_map<unsigned int, Exidx_input_record*> exidx_records_;
  bool output_local_symbol_count_needs_update_;
  bool merge_flags_and_attributes_;
};

// An ARM shared object.
template<bool big_endian>
class Arm_dynobj : public Sized_dynobj<32, big_endian>
{
 public:
  Arm_dynobj(const std::string& name, Input_file* input_file, off_t offset,
             const elf::Ehdr<32, big_endian>& ehdr)
    : Sized_dynobj<32, big_endian>(name, input_file, offset, ehdr),
      processor_specific_flags_(ehdr.get_e_flags()), attributes_(nullptr)
  {}

  uint32_t processor_specific_flags() const { return this->processor_specific_flags_; }
  const Attributes_section_data* attributes() const { return this->attributes_; }

 protected:
  void do_read_symbols(Read_symbols_views* sd) override;

 private:
  uint32_t processor_specific_flags_;
  Attributes_section_data* attributes_;
};

} // namespace quarn

#endif // QUARN_LINKER_TARGETS_ARM_ARM_H
