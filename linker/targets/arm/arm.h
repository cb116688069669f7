// The 32-bit ARM backend: the target classes, their traits, the selectors
// that find them, and the ARM input objects with their mapping symbols and
// Thumb-function bits.
#ifndef QUARN_LINKER_TARGETS_ARM_ARM_H
#define QUARN_LINKER_TARGETS_ARM_ARM_H

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "elf/arm.h"
#include "linker/input/attributes.h"
#include "linker/input/dynobj.h"
#include "linker/input/object.h"
#include "linker/reloc/copy-relocs.h"
#include "linker/reloc/target-select.h"
#include "linker/reloc/target.h"
#include "linker/targets/arm/arm-exidx.h"
#include "linker/targets/arm/arm-plt.h"
#include "linker/targets/arm/arm-relax.h"
#include "linker/targets/arm/arm-reloc.h"

namespace quarn
{

class Output_data_space;
class Exidx_input_record;
template<bool big_endian>
class Stub_table;
template<bool big_endian>
class Arm_input_section;
template<bool big_endian>
class Arm_relobj;

// The mapping symbols of one object: (section index, address) to 'a', 't'
// or 'd', ordered by section, then address. One block sorted once, not a
// node per symbol: the nodes of thousands of objects would be scattered
// over the heap, and the erratum scan of every relaxation pass walks them.
class Arm_mapping_symbols
{
 public:
  typedef std::pair<unsigned int, uint32_t> Position;
  typedef std::pair<Position, char> value_type;
  typedef std::vector<value_type>::const_iterator const_iterator;

  const_iterator begin() const { return this->entries_.begin(); }
  const_iterator end() const { return this->entries_.end(); }
  const_iterator cbegin() const { return this->entries_.cbegin(); }
  const_iterator cend() const { return this->entries_.cend(); }
  size_t size() const { return this->entries_.size(); }
  bool empty() const { return this->entries_.empty(); }

  // The first entry at or after POS.
  const_iterator lower_bound(const Position& pos) const;
  // The entry at POS, or end().
  const_iterator find(const Position& pos) const;

  // Takes over the entries of *COLLECTED, in symbol-table order, for an
  // object of SECTION_COUNT sections (emptying it): of several at one
  // position the last one stays.
  void assign(std::vector<value_type>* collected, unsigned int section_count);

 private:
  std::vector<value_type> entries_;
};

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

  // Stub groups and relaxation.
  Output_section* new_output_section_object(const char* name, uint32_t type,
                                            uint64_t flags) override;
  bool fix_cortex_a8() const { return this->fix_cortex_a8_; }
  const std::vector<Stub_table<big_endian>*>& stub_tables() const { return this->stub_tables_; }
  void add_stub_table(Stub_table<big_endian>* table) { this->stub_tables_.push_back(table); }
  // Groups every executable output section of LAYOUT.
  void group_sections(Output_layout* layout, uint64_t group_size,
                      bool stubs_always_after_branch, const Task* task);
  // A new relaxed section for (OBJECT, SHNDX), which must have none yet.
  Arm_input_section<big_endian>* new_arm_input_section(Relobj* object, unsigned int shndx);
  Arm_input_section<big_endian>* find_arm_input_section(const Relobj* object,
                                                        unsigned int shndx) const;

  // The stub scan of one relocation section (SH_TYPE, RELOC_COUNT entries
  // at PRELOCS) that applies to the data section CONTEXT names, whose input
  // bytes are VIEW (VIEW_SIZE bytes) placed at VIEW_ADDRESS. What it finds
  // is appended to REQUESTS; nothing of the target changes, so objects can
  // be scanned at the same time.
  void scan_section_for_stubs(const Relocate_context<32, big_endian>* context,
                              unsigned int sh_type, const unsigned char* prelocs,
                              size_t reloc_count, Output_section* output_section,
                              bool needs_offset_mapping, const unsigned char* view,
                              uint32_t view_address, uint64_t view_size,
                              const Arm_stub_arch& arch, Arm_stub_requests* requests) const;
  // The stub one branch relocation at ADDRESS needs, appended to REQUESTS.
  void scan_reloc_for_stub(const Relocate_context<32, big_endian>* context,
                           unsigned int r_type, const Sized_symbol<32>* gsym, unsigned int r_sym,
                           const Local_symbol_value<32>* psymval, int32_t addend,
                           uint32_t address, const Arm_stub_arch& arch,
                           Arm_stub_requests* requests) const;
  // Looks through Thumb code in [SPAN_START, SPAN_END) of section SHNDX
  // (input bytes VIEW, VIEW_SIZE of them, output address ADDRESS) for
  // branches hit by the Cortex-A8 erratum; they are appended to REQUESTS.
  // Reads the branch records of the pass, which must be complete.
  void scan_span_for_cortex_a8_erratum(Arm_relobj<big_endian>* object, unsigned int shndx,
                                       uint32_t span_start, uint32_t span_end,
                                       const unsigned char* view, uint64_t view_size,
                                       uint32_t address, const Arm_stub_arch& arch,
                                       Arm_stub_requests* requests) const;
  // Applies what the scan of OBJECT found to the stub tables and the
  // Cortex-A8 branch records, in the order it was found.
  void apply_stub_requests(Arm_relobj<big_endian>* object, const Arm_stub_requests& requests);
  // The stub scan of every ARM object of INPUT_OBJECTS for one pass.
  void scan_objects_for_stubs(const Input_object_list* input_objects,
                              const Global_symbol_table* symtab, const Output_layout* layout,
                              const Task* task);

  // The relocation drivers.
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

  // --- h34: attributes (begin)
  // The output's processor-vendor attribute TAG; the merged attributes must
  // exist (they do once the sections are finalised).
  const class Attribute_entry* get_aeabi_object_attribute(int tag) const;
  // --- h34 (end)

  // --- h36: relocatable (begin)
  // The -r and --emit-relocs operations: the overrides above forward here.
  void arm_scan_relocatable_relocs(Global_symbol_table* symtab, Output_layout* layout,
                                   Sized_relobj_file<32, big_endian>* object,
                                   unsigned int data_shndx, unsigned int sh_type,
                                   const unsigned char* prelocs, size_t reloc_count,
                                   Output_section* output_section, bool offsets_need_mapping,
                                   size_t local_symbol_count, const unsigned char* plocal_syms,
                                   Reloc_strategy_list* strategies);
  void arm_emit_relocs_scan(Global_symbol_table* symtab, Output_layout* layout,
                            Sized_relobj_file<32, big_endian>* object, unsigned int data_shndx,
                            unsigned int sh_type, const unsigned char* prelocs,
                            size_t reloc_count, Output_section* output_section,
                            bool offsets_need_mapping, size_t local_symbol_count,
                            const unsigned char* plocal_syms, Reloc_strategy_list* strategies);
  void arm_relocate_relocs(const Relocate_context<32, big_endian>* context, unsigned int sh_type,
                           const unsigned char* prelocs, size_t reloc_count,
                           Output_section* output_section, uint64_t offset_in_output_section,
                           unsigned char* view, Address view_address, uint64_t view_size,
                           unsigned char* reloc_view, uint64_t reloc_view_size);
  void relocate_special_relocatable(const Relocate_context<32, big_endian>* context,
                                    unsigned int sh_type, const unsigned char* preloc_in,
                                    size_t relnum, Output_section* output_section,
                                    uint64_t offset_in_output_section, unsigned char* view,
                                    Address view_address, uint64_t view_size,
                                    unsigned char* preloc_out) override;
  // --- h36 (end)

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
  void adjust_dynsym_entry(const Global_symbol* gsym, unsigned char* p) const override;
  uint64_t do_plt_address_for_global(const Global_symbol* gsym) const override;
  uint64_t do_plt_address_for_local(const Relobj* object, unsigned int index) const override;
  bool do_relax(int pass, const Input_object_list* input_objects, Global_symbol_table* symtab,
                Output_layout* layout, const Task* task) override;

  // Makes the PLT data; the NaCl target makes its own form.
  virtual Output_data_plt_arm<big_endian>* do_make_data_plt(
      Output_layout* layout, Arm_output_data_got<big_endian>* got, Output_data_space* got_plt,
      Output_data_space* got_irelative);

 private:
  // Merging the inputs' e_flags and build attributes into the output's.
  void merge_eabi_header_flags(const char* name, uint32_t flags);
  void merge_object_flags(const char* name, uint32_t flags);
  void merge_eabi_attributes(const char* name, const Attributes_section_data* input);

  // After the last pass: recounts the local symbols of objects whose EXIDX
  // sections were edited.
  void relax_update_local_symbol_counts(const Input_object_list* input_objects,
                                        const Task* task);

  // Hash of an (object, section index) key of arm_input_section_map_.
  struct Section_key_hash
  {
    size_t operator()(const std::pair<const Relobj*, unsigned int>& k) const
    { return static_cast<size_t>(k.second) ^ reinterpret_cast<uintptr_t>(k.first); }
  };
  typedef std::unordered_map<std::pair<const Relobj*, unsigned int>,
                             Arm_input_section<big_endian>*, Section_key_hash>
    Arm_input_section_map;

  // The GOT, PLT and dynamic relocation pieces; null until made.
  Arm_output_data_got<big_endian>* got_;
  Output_data_plt_arm<big_endian>* plt_;
  Output_data_space* got_plt_;
  Output_data_space* got_irelative_;
  Reloc_section* rel_dyn_;
  Reloc_section* rel_irelative_;
  Copy_reloc_list<elf::SHT_REL, 32, big_endian> copy_relocs_;
  unsigned int got_mod_index_offset_;
  std::vector<Stub_table<big_endian>*> stub_tables_;
  Arm_input_section_map arm_input_section_map_;
  Attributes_section_data* attributes_section_data_;
  bool fix_cortex_a8_;
  // Branch address -> what the stub scan learnt of it (Cortex-A8 scan).
  std::unordered_map<uint32_t, Cortex_a8_branch_info> cortex_a8_relocs_info_;
  // Sections whose Cortex-A8 fix had no stub table, already reported.
  std::set<std::pair<const Relobj*, unsigned int>> cortex_a8_unfixable_reported_;
  unsigned int target1_reloc_;
  unsigned int target2_reloc_;
  unsigned int output_cpu_arch_;

  // --- h31: stubs (begin)
 public:
  // The output architecture as the stub kind choice sees it.
  struct Arm_stub_arch stub_arch() const;
  // Applies the template relocations of STUB; VIEW and ADDRESS are the
  // stub table's first byte, VIEW_SIZE the bytes from there.
  void relocate_stub(class Stub* stub, const Relocate_context<32, big_endian>* context,
                     Output_section* output_section, unsigned char* view, Address address,
                     uint64_t view_size);
  // Redirects the Cortex-A8 branches in [ADDRESS, ADDRESS + SIZE), whose
  // bytes start at VIEW, to their stubs in STUB_TABLE.
  void apply_cortex_a8_workaround_to_address_range(Stub_table<big_endian>* stub_table,
                                                   unsigned char* view, Address address,
                                                   uint64_t size);
  // Points the branch at INSN_VIEW to STUB, which is at STUB_ADDRESS.
  static void apply_cortex_a8_workaround(const class Cortex_a8_stub* stub, Address stub_address,
                                         unsigned char* insn_view);
  // --- h31 (end)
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
  typedef Arm_mapping_symbols::Position Mapping_symbol_position;
  typedef Arm_mapping_symbols Mapping_symbols_info;

  Arm_relobj(const std::string& name, Input_file* input_file, off_t offset,
             const elf::Ehdr<32, big_endian>& ehdr)
    : Sized_relobj_file<32, big_endian>(name, input_file, offset, ehdr),
      stub_tables_(), local_symbol_is_thumb_function_(),
      processor_specific_flags_(ehdr.get_e_flags()), attributes_(),
      mapping_symbols_info_(), section_has_cortex_a8_workaround_(nullptr), exidx_records_(),
      output_local_symbol_count_needs_update_(false), merge_flags_and_attributes_(true)
  {}

  ~Arm_relobj() override;

  // The stub table serving section SHNDX, or null.
  Stub_table<big_endian>* stub_table(unsigned int shndx) const
  { return shndx < this->stub_tables_.size() ? this->stub_tables_[shndx] : nullptr; }
  size_t stub_table_slots() const { return this->stub_tables_.size(); }
  void set_stub_table(unsigned int shndx, Stub_table<big_endian>* table);

  // Sections that received a Cortex-A8 fix.
  void set_section_has_cortex_a8_workaround(unsigned int shndx);
  bool section_has_cortex_a8_workaround(unsigned int shndx) const
  {
    return (this->section_has_cortex_a8_workaround_ != nullptr
            && shndx < this->section_has_cortex_a8_workaround_->size()
            && (*this->section_has_cortex_a8_workaround_)[shndx]);
  }

  // The stub scan of every branch relocation of the object against the
  // current layout; what it finds is appended to REQUESTS.
  void scan_sections_for_stubs(const Target_arm<big_endian>* target,
                               const Global_symbol_table* symtab, const Output_layout* layout,
                               const Arm_stub_arch& arch, Arm_stub_requests* requests);
  // The Cortex-A8 erratum scan of the object's Thumb-2 code, once the
  // branch records of every object's relocation scan are in; what it
  // finds is appended to REQUESTS.
  void scan_sections_for_cortex_a8_erratum(const Target_arm<big_endian>* target,
                                           const Global_symbol_table* symtab,
                                           const Arm_stub_arch& arch,
                                           Arm_stub_requests* requests);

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
  const Attributes_section_data* attributes() const { return this->attributes_.get(); }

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

  // Decides the locals, then collects their mapping symbols and
  // Thumb-function bits: all of it the object's own work.
  void do_prepare_local_symbol_count() override
  {
    Sized_relobj_file<32, big_endian>::do_prepare_local_symbol_count();
    this->collect_mapping_symbols_and_thumb_functions();
    this->mapping_symbols_collected_ = true;
  }

  // Counts the locals, then collects their mapping symbols and
  // Thumb-function bits unless that was done already.
  void do_count_local_symbols(String_pool* strtab, String_pool* dynstr) override
  {
    Sized_relobj_file<32, big_endian>::do_count_local_symbols(strtab, dynstr);
    if (!this->mapping_symbols_collected_)
      this->collect_mapping_symbols_and_thumb_functions();
    this->mapping_symbols_collected_ = false;
  }

  // The relocations' references, and the reference of each code section
  // to its unwind table.
  void do_gc_process_relocs(Global_symbol_table* symtab, Output_layout* layout,
                            Object_relocs_data* rd) override;

 private:
  // Whether the relocations of data section SHNDX are looked at by the
  // stub scan.
  bool section_is_stub_scannable(unsigned int shndx, const Global_symbol_table* symtab,
                                 const unsigned char* pshdrs);
  bool reloc_section_is_stub_scannable(unsigned int shndx, const Global_symbol_table* symtab,
                                       const unsigned char* pshdrs);
  // The object's section header table, read through a cached view.
  const unsigned char* section_headers_view();
  // The Cortex-A8 erratum scan of section SHNDX, whose mapping symbols
  // are [BEGIN, END).
  void scan_section_for_cortex_a8_erratum(const Target_arm<big_endian>* target,
                                          unsigned int shndx, const Global_symbol_table* symtab,
                                          const unsigned char* pshdrs,
                                          typename Mapping_symbols_info::const_iterator begin,
                                          typename Mapping_symbols_info::const_iterator end,
                                          const Arm_stub_arch& arch,
                                          Arm_stub_requests* requests);

  std::vector<Stub_table<big_endian>*> stub_tables_;
  // The relocation sections the stub scan reads. Which ones they are is
  // settled once the stub groups are made, before the first scan, so the
  // later passes reuse the list.
  std::vector<unsigned int> stub_scanned_reloc_sections_;
  bool stub_scanned_reloc_sections_listed_ = false;
  std::vector<bool> local_symbol_is_thumb_function_;
  uint32_t processor_specific_flags_;
  std::unique_ptr<Attributes_section_data> attributes_;
  Mapping_symbols_info mapping_symbols_info_;
  std::vector<bool>* section_has_cortex_a8_workaround_;
  // Set by do_prepare_local_symbol_count, for the count that follows.
  bool mapping_symbols_collected_ = false;
  // Records by section index (of the table and of the text it links to),
  // ascending: an object of C++ with -g has thousands of tables, and a hash
  // node per index cost more memory than the records.
  std::vector<std::pair<unsigned int, Exidx_input_record*>> exidx_records_;
  bool output_local_symbol_count_needs_update_;
  bool merge_flags_and_attributes_;

  // --- h38: exidx (begin)
 public:
  // The record of EXIDX section SHNDX, or of the table describing text
  // section SHNDX; null when none.
  // The record filed under SHNDX, or null; files RECORD under SHNDX.
  Exidx_input_record* find_exidx_record(unsigned int shndx) const;
  void file_exidx_record(unsigned int shndx, Exidx_input_record* record);
  const Exidx_input_record* exidx_record_by_shndx(unsigned int shndx) const;
  const Exidx_input_record* exidx_record_by_link(unsigned int shndx) const;
  // The indexes of the object's EXIDX sections, ascending.
  std::vector<unsigned int> exidx_section_indices() const;
  // The records of those sections, in the same order.
  std::vector<const Exidx_input_record*> exidx_table_records() const;

  // Records EXIDX section EXIDX_SHNDX describing TEXT_SHNDX and checks the
  // link; the headers are 40-byte section headers (TEXT_SHDR is the null
  // header for index 0 and null for an index beyond the section table).
  void make_exidx_input_section(unsigned int exidx_shndx, const unsigned char* exidx_shdr,
                                unsigned int text_shndx, const unsigned char* text_shdr);
  // For an EXIDX section without sh_link: the section named by the first
  // PREL31/SBREL31 relocation at offset 0 against a local section symbol.
  bool find_linked_text_section(const unsigned char* reloc_shdr, const unsigned char* psyms,
                                unsigned int* pshndx);

  bool output_local_symbol_count_needs_update() const
  { return this->output_local_symbol_count_needs_update_; }
  void set_output_local_symbol_count_needs_update()
  { this->output_local_symbol_count_needs_update_ = true; }
  // Recounts the locals that reach .symtab after tables were edited; the
  // object's file must be locked.
  void update_output_local_symbol_count();

  // Records the EXIDX sections from the section headers SD holds, once.
  void read_exidx_sections_once(const Read_symbols_views* sd);

 protected:
  // Records the EXIDX sections before the sections are placed.
  void do_layout(Global_symbol_table* symtab, Output_layout* layout,
                 Read_symbols_views* sd) override;

 private:
  void read_exidx_sections(const unsigned char* pshdrs);

  // The records, in blocks that never move: the tables keep pointers to
  // them, and thousands of records of one object are no thousands of
  // separate allocations.
  std::deque<Exidx_input_record> exidx_record_store_;
  bool exidx_sections_read_ = false;
  // --- h38 (end)

  // --- h31: stubs (begin)
 protected:
  // The common relocation, then the stub tables, the Cortex-A8 branches
  // and the BE8 code conversion of the object's sections.
  void do_relocate_sections(const Global_symbol_table* symtab, const Output_layout* layout,
                            const unsigned char* pshdrs, Mapped_output_file* of,
                            Section_output_views* views) override;
  // --- h31 (end)
};

// The ARM objects of the link that PICK accepts, grouped by file for work
// spread over helper threads: all objects of one file go to one thread,
// and the file stays held from lock() to unlock().
template<bool big_endian>
struct Arm_object_units
{
  Arm_object_units(const Input_object_list* input_objects,
                   bool (*pick)(const Arm_relobj<big_endian>*));
  void lock(const Task* task) const;
  void unlock(const Task* task) const;

  std::vector<Arm_relobj<big_endian>*> objects;
  std::vector<std::vector<size_t>> units;
};

// An ARM shared object.
template<bool big_endian>
class Arm_dynobj : public Sized_dynobj<32, big_endian>
{
 public:
  Arm_dynobj(const std::string& name, Input_file* input_file, off_t offset,
             const elf::Ehdr<32, big_endian>& ehdr)
    : Sized_dynobj<32, big_endian>(name, input_file, offset, ehdr),
      processor_specific_flags_(ehdr.get_e_flags()), attributes_()
  {}

  uint32_t processor_specific_flags() const { return this->processor_specific_flags_; }
  const Attributes_section_data* attributes() const { return this->attributes_.get(); }

 protected:
  void do_read_symbols(Read_symbols_views* sd) override;

 private:
  uint32_t processor_specific_flags_;
  std::unique_ptr<Attributes_section_data> attributes_;
};

} // namespace quarn

#endif // QUARN_LINKER_TARGETS_ARM_ARM_H
