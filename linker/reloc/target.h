// The backend interface: the static description of one backend flavour
// (Target_traits), the size-independent Target and the Sized_target of one
// address size and byte order. Every backend derives from one Sized_target
// and overrides what it supports; the defaults either do something harmless
// or end in an internal error naming the operation, for operations that
// only a backend that needs them may let be called.
#ifndef QUARN_LINKER_RELOC_TARGET_H
#define QUARN_LINKER_RELOC_TARGET_H

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "elf/elf.h"

namespace quarn
{

class Object;
class Relobj;
class Input_file;
class Input_object_list;
class Global_symbol_table;
class Global_symbol;
class Output_layout;
class Output_section;
class Output_section_data;
class Output_data;
class Output_data_got_base;
class Task;
class String_pool;
class Versions;
class Reloc_strategy_list;
class Reloc_symbol_redirects;
template<int size, bool big_endian>
class Sized_relobj_file;
template<int size, bool big_endian>
class Relocate_context;
template<int size>
class Sized_symbol;

// The place of a function: an object, a section and an offset in it.
struct Function_location
{
  Object* object;
  unsigned int shndx;
  uint64_t offset;
};

// Static description of one backend flavour. One constant record per
// processor, address size, byte order and OS variant.
struct Target_traits
{
  int address_size;
  bool big_endian;
  int machine;
  bool own_symbol_class;
  bool own_resolve;
  bool has_nop_fill;
  bool stack_executable_by_default;
  bool fold_merge_section_refs;
  char wrap_prefix_char;
  const char* default_dynamic_linker;
  uint64_t default_text_address;
  uint64_t default_max_page_size;
  uint64_t default_common_page_size;
  bool separate_code_segment;
  uint64_t rodata_gap;
  uint16_t small_common_index;
  uint16_t large_common_index;
  uint64_t small_common_section_flags;
  uint64_t large_common_section_flags;
  const char* attributes_section_name;
  const char* attributes_vendor;
  const char* default_entry_symbol;
  uint32_t hash_entry_size;
  uint32_t unwind_section_type;
};

class Target
{
 public:
  virtual ~Target() {}

  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  // Traits accessors.
  const Target_traits& traits() const { return *this->traits_; }
  int get_size() const { return this->traits_->address_size; }
  bool is_big_endian() const { return this->traits_->big_endian; }
  int machine_code() const { return this->traits_->machine; }
  bool own_symbol_class() const { return this->traits_->own_symbol_class; }
  bool own_resolve() const { return this->traits_->own_resolve; }
  bool has_nop_fill() const { return this->traits_->has_nop_fill; }
  bool stack_executable_by_default() const
  { return this->traits_->stack_executable_by_default; }
  bool fold_merge_section_refs() const { return this->traits_->fold_merge_section_refs; }
  char wrap_prefix_char() const { return this->traits_->wrap_prefix_char; }
  const char* default_dynamic_linker() const { return this->traits_->default_dynamic_linker; }
  uint64_t default_text_address() const { return this->traits_->default_text_address; }
  uint64_t default_max_page_size() const { return this->traits_->default_max_page_size; }
  uint64_t default_common_page_size() const { return this->traits_->default_common_page_size; }
  bool separate_code_segment() const { return this->traits_->separate_code_segment; }
  uint64_t rodata_gap() const { return this->traits_->rodata_gap; }
  uint16_t small_common_index() const { return this->traits_->small_common_index; }
  uint16_t large_common_index() const { return this->traits_->large_common_index; }
  // Internal error when the matching common index is 0.
  uint64_t small_common_section_flags() const;
  uint64_t large_common_section_flags() const;
  const char* attributes_section_name() const { return this->traits_->attributes_section_name; }
  const char* attributes_vendor() const { return this->traits_->attributes_vendor; }
  const char* default_entry_symbol() const { return this->traits_->default_entry_symbol; }
  uint32_t hash_entry_size() const { return this->traits_->hash_entry_size; }
  uint32_t unwind_section_type() const { return this->traits_->unwind_section_type; }

  // -z max-page-size when given, else the traits' value.
  uint64_t effective_max_page_size() const;
  // -z common-page-size when given, else the traits' value; never above
  // effective_max_page_size.
  uint64_t effective_common_page_size() const;

  // The e_flags of the output.
  uint32_t processor_specific_flags() const { return this->processor_specific_flags_; }
  bool are_processor_specific_flags_set() const { return this->are_processor_specific_flags_set_; }
  void set_processor_specific_flags(uint32_t flags)
  {
    this->processor_specific_flags_ = flags;
    this->are_processor_specific_flags_set_ = true;
  }

  // EI_OSABI of the output; 0 leaves the header writer's value.
  uint32_t osabi() const { return this->osabi_.load(std::memory_order_relaxed); }
  void set_osabi(uint32_t osabi) { this->osabi_.store(osabi, std::memory_order_relaxed); }

  // Fills LENGTH bytes at VIEW + OFFSET with no-op code (zeros when the
  // target has none).
  void set_view_to_nop(unsigned char* view, uint64_t view_size, int64_t offset,
                       uint64_t length) const;

  // Whether VIEW holds exactly BYTES at OFFSET.
  bool view_matches(const unsigned char* view, uint64_t view_size, uint64_t offset,
                    const void* bytes, uint64_t length) const;

  // Forwarders of the protected operations.
  void finalize_sections(Output_layout* layout, const Input_object_list* input_objects,
                         Global_symbol_table* symtab)
  { this->do_finalize_sections(layout, input_objects, symtab); }
  uint64_t dynsym_value(const Global_symbol* symbol) const
  { return this->do_dynsym_value(symbol); }
  std::string code_fill(size_t length) const { return this->do_code_fill(length); }
  void adjust_elf_header(unsigned char* view, int len) { this->do_adjust_elf_header(view, len); }
  void plt_fde_location(const Output_data* plt, unsigned char* oview, uint64_t* address,
                        off_t* length) const
  { this->do_plt_fde_location(plt, oview, address, length); }
  unsigned int reloc_symbol_index(void* arg, unsigned int type) const
  { return this->do_reloc_symbol_index(arg, type); }
  uint64_t reloc_addend(void* arg, unsigned int type, uint64_t addend) const
  { return this->do_reloc_addend(arg, type, addend); }
  uint64_t plt_address_for_global(const Global_symbol* symbol) const
  { return this->do_plt_address_for_global(symbol); }
  uint64_t plt_address_for_local(const Relobj* object, unsigned int symndx) const
  { return this->do_plt_address_for_local(object, symndx); }
  int64_t tls_offset_for_local(const Relobj* object, unsigned int symndx,
                               unsigned int got_type) const
  { return this->do_tls_offset_for_local(object, symndx, got_type); }
  int64_t tls_offset_for_global(Global_symbol* symbol, unsigned int got_type) const
  { return this->do_tls_offset_for_global(symbol, got_type); }
  uint64_t ehframe_datarel_base() const { return this->do_ehframe_datarel_base(); }
  bool relax(int pass, const Input_object_list* input_objects, Global_symbol_table* symtab,
             Output_layout* layout, const Task* task)
  { return this->do_relax(pass, input_objects, symtab, layout, task); }
  int attribute_arg_type(int tag) const { return this->do_attribute_arg_type(tag); }
  void select_as_default_target() { this->do_select_as_default_target(); }
  unsigned int set_dynsym_indexes(std::vector<Global_symbol*>* dyn_symbols, unsigned int index,
                                  std::vector<Global_symbol*>* syms, String_pool* dynpool,
                                  Versions* versions, Global_symbol_table* symtab) const
  { return this->do_set_dynsym_indexes(dyn_symbols, index, syms, dynpool, versions, symtab); }
  uint64_t dynamic_tag_custom_value(int64_t tag) const
  { return this->do_dynamic_tag_custom_value(tag); }

  // The objects of an ELF input of each class.
  Object* make_elf_object(const std::string& name, Input_file* input_file, off_t offset,
                          const elf::Ehdr<32, false>& ehdr)
  { return this->do_make_elf_object(name, input_file, offset, ehdr); }
  Object* make_elf_object(const std::string& name, Input_file* input_file, off_t offset,
                          const elf::Ehdr<32, true>& ehdr)
  { return this->do_make_elf_object(name, input_file, offset, ehdr); }
  Object* make_elf_object(const std::string& name, Input_file* input_file, off_t offset,
                          const elf::Ehdr<64, false>& ehdr)
  { return this->do_make_elf_object(name, input_file, offset, ehdr); }
  Object* make_elf_object(const std::string& name, Input_file* input_file, off_t offset,
                          const elf::Ehdr<64, true>& ehdr)
  { return this->do_make_elf_object(name, input_file, offset, ehdr); }

  // The public virtual operations, in table order.
  virtual bool section_may_hold_unsafe_pointers(const char* section_name) const
  { return this->do_section_may_hold_unsafe_pointers(section_name); }

  virtual void on_new_output_section(Output_section*) const {}

 protected:
  virtual void do_finalize_sections(Output_layout*, const Input_object_list*,
                                    Global_symbol_table*)
  {}

  virtual uint64_t do_dynsym_value(const Global_symbol*) const = 0;

  virtual std::string do_code_fill(size_t) const;

 public:
  virtual bool abi_defines_symbol(const Global_symbol*) const { return false; }

 protected:
  virtual void do_adjust_elf_header(unsigned char* view, int len) = 0;

  virtual void do_plt_fde_location(const Output_data* plt, unsigned char* oview,
                                   uint64_t* address, off_t* length) const;

 public:
  virtual bool is_local_label(const char* name) const;

 protected:
  virtual unsigned int do_reloc_symbol_index(void*, unsigned int) const;
  virtual uint64_t do_reloc_addend(void*, unsigned int, uint64_t) const;
  virtual uint64_t do_plt_address_for_global(const Global_symbol*) const = 0;
  virtual uint64_t do_plt_address_for_local(const Relobj*, unsigned int) const = 0;
  virtual int64_t do_tls_offset_for_local(const Relobj*, unsigned int, unsigned int) const;
  virtual int64_t do_tls_offset_for_global(Global_symbol*, unsigned int) const;

 public:
  virtual void locate_function_entry(Function_location* location) const = 0;

  virtual bool supports_safe_icf() const { return false; }

  // Whether collecting one object's references may record references of
  // other objects' sections, so that objects must be handed to the
  // collector one at a time in input order.
  virtual bool gc_references_cross_objects() const { return false; }

 protected:
  virtual bool do_section_may_hold_unsafe_pointers(const char* section_name) const;

  virtual uint64_t do_ehframe_datarel_base() const;

 public:
  // CALLED is the symbol a split-stack function calls; the relocation
  // pointer points to its raw entry.
  virtual bool is_non_split_callee(const Global_symbol* called, const unsigned char* reloc,
                                   const unsigned char* view, uint64_t view_size) const;

  virtual void fix_split_stack_call(Relobj* object, unsigned int shndx, uint64_t fnoffset,
                                    uint64_t fnsize, const unsigned char* prelocs,
                                    size_t reloc_count, unsigned char* view, uint64_t view_size,
                                    std::string* from, std::string* to) const;

 protected:
  virtual Object* do_make_elf_object(const std::string& name, Input_file* input_file,
                                     off_t offset, const elf::Ehdr<32, false>& ehdr);
  virtual Object* do_make_elf_object(const std::string& name, Input_file* input_file,
                                     off_t offset, const elf::Ehdr<32, true>& ehdr);
  virtual Object* do_make_elf_object(const std::string& name, Input_file* input_file,
                                     off_t offset, const elf::Ehdr<64, false>& ehdr);
  virtual Object* do_make_elf_object(const std::string& name, Input_file* input_file,
                                     off_t offset, const elf::Ehdr<64, true>& ehdr);

 public:
  virtual Output_section* new_output_section_object(const char* name, uint32_t type,
                                                    uint64_t flags);

  virtual bool can_relax_sections() const;

 protected:
  virtual bool do_relax(int, const Input_object_list*, Global_symbol_table*, Output_layout*,
                        const Task*)
  { return false; }

  virtual int do_attribute_arg_type(int tag) const = 0;

 public:
  virtual int attribute_write_order(int position) const { return position; }

 protected:
  virtual void do_select_as_default_target() {}

 public:
  virtual void define_target_symbols(Global_symbol_table*, Output_layout*) {}

  virtual const char* map_output_section_name(const Relobj*, const char*, size_t*) const
  { return nullptr; }

  virtual void note_gc_root_symbol(Global_symbol_table*, Global_symbol*) const {}

  virtual bool uses_own_dynsym_order() const { return false; }

 protected:
  virtual unsigned int do_set_dynsym_indexes(std::vector<Global_symbol*>*, unsigned int,
                                             std::vector<Global_symbol*>*, String_pool*,
                                             Versions*, Global_symbol_table*) const;

  virtual uint64_t do_dynamic_tag_custom_value(int64_t) const;

 public:
  virtual void adjust_dynsym_entry(const Global_symbol*, unsigned char*) const {}

  virtual bool keeps_section_type(uint32_t) const { return true; }

  virtual void emit_gnu_properties(Output_layout*) const {}

 protected:
  explicit Target(const Target_traits* traits)
    : traits_(traits), processor_specific_flags_(0),
      are_processor_specific_flags_set_(false), osabi_(0)
  {}

  // Makes a Sized_relobj_file or Sized_dynobj for EHDR (the default of
  // do_make_elf_object); backends with their own object classes replace it.
  template<int size, bool big_endian>
  Object* make_elf_object_default(const std::string& name, Input_file* input_file,
                                  off_t offset, const elf::Ehdr<size, big_endian>& ehdr);

 private:
  const Target_traits* traits_;
  uint32_t processor_specific_flags_;
  bool are_processor_specific_flags_set_;
  std::atomic<uint32_t> osabi_;
  // The one split-stack message of the link.
  mutable std::atomic<bool> split_stack_reported_{false};
};

// The PLT entry that SYM's PLT offset names in a table whose entries of
// ENTRY_SIZE bytes start at FIRST; -1 for none.
int64_t plt_entry_index_of(const Global_symbol* sym, unsigned int first, unsigned int entry_size);

template<int size, bool big_endian>
class Sized_target : public Target
{
 public:
  typedef typename elf::Elf_types<size>::Elf_Addr Address;

  // The relocation drivers' common arguments: the data section SHNDX of
  // OBJECT that the SH_TYPE relocations at PRELOCS (RELOC_COUNT entries)
  // apply to, its OUTPUT_SECTION, whether its offsets need mapping, and the
  // object's LOCAL_SYMBOL_COUNT locals at PLOCAL_SYMBOLS.
  // The record of a global symbol NAME of symbol type TYPE that OBJECT
  // (null for a linker-made symbol) defines in section SHNDX with VALUE,
  // for a target with its own symbol class; null drops the symbol.
  virtual Sized_symbol<size>* make_symbol(const char* name, elf::Elf_Half type,
                                          Object* object, unsigned int shndx, uint64_t value);

  // True when the target settled TO itself; false lets the ordinary
  // resolution rules run.
  virtual bool resolve(Global_symbol* to, const unsigned char* sym, Object* object,
                       const char* version);

  virtual void process_gc_relocs(Global_symbol_table* symtab, Output_layout* layout,
                                 Sized_relobj_file<size, big_endian>* object, unsigned int shndx,
                                 unsigned int sh_type, const unsigned char* prelocs,
                                 size_t reloc_count, Output_section* output_section,
                                 bool offsets_need_mapping, size_t local_symbol_count,
                                 const unsigned char* plocal_symbols) = 0;

  virtual void scan_section_relocs(Global_symbol_table* symtab, Output_layout* layout,
                                   Sized_relobj_file<size, big_endian>* object,
                                   unsigned int shndx, unsigned int sh_type,
                                   const unsigned char* prelocs, size_t reloc_count,
                                   Output_section* output_section, bool offsets_need_mapping,
                                   size_t local_symbol_count,
                                   const unsigned char* plocal_symbols) = 0;

  virtual void relocate_section(const Relocate_context<size, big_endian>* context,
                                unsigned int sh_type, const unsigned char* prelocs,
                                size_t reloc_count, Output_section* output_section,
                                bool offsets_need_mapping, unsigned char* view,
                                Address view_address, uint64_t view_size,
                                const Reloc_symbol_redirects* redirects) = 0;

  virtual void scan_relocatable_relocs(Global_symbol_table* symtab, Output_layout* layout,
                                       Sized_relobj_file<size, big_endian>* object,
                                       unsigned int shndx, unsigned int sh_type,
                                       const unsigned char* prelocs, size_t reloc_count,
                                       Output_section* output_section,
                                       bool offsets_need_mapping, size_t local_symbol_count,
                                       const unsigned char* plocal_symbols,
                                       Reloc_strategy_list* strategies) = 0;

  virtual void emit_relocs_scan(Global_symbol_table* symtab, Output_layout* layout,
                                Sized_relobj_file<size, big_endian>* object, unsigned int shndx,
                                unsigned int sh_type, const unsigned char* prelocs,
                                size_t reloc_count, Output_section* output_section,
                                bool offsets_need_mapping, size_t local_symbol_count,
                                const unsigned char* plocal_symbols,
                                Reloc_strategy_list* strategies) = 0;

  virtual void relocate_relocs(const Relocate_context<size, big_endian>* context,
                               unsigned int sh_type, const unsigned char* prelocs,
                               size_t reloc_count, Output_section* output_section,
                               uint64_t offset_in_output_section, unsigned char* view,
                               Address view_address, uint64_t view_size,
                               unsigned char* reloc_view, uint64_t reloc_view_size) = 0;

  virtual void relocate_special_relocatable(const Relocate_context<size, big_endian>* context,
                                            unsigned int sh_type, const unsigned char* preloc_in,
                                            size_t relnum, Output_section* output_section,
                                            uint64_t offset_in_output_section,
                                            unsigned char* view, Address view_address,
                                            uint64_t view_size, unsigned char* preloc_out) = 0;

  virtual unsigned int got_entry_count() const = 0;
  virtual unsigned int plt_entry_count() const = 0;
  virtual unsigned int first_plt_entry_offset() const = 0;
  virtual unsigned int plt_entry_size() const = 0;
  virtual unsigned int got_entry_bytes() const { return size / 8; }
  // The entry, among the plt_entry_count() entries, that SYM's PLT offset
  // names; -1 when it names none of them (an entry of a separate IFUNC
  // area, whose offsets count from that area's start).
  virtual int64_t plt_entry_index(const Global_symbol* sym) const
  { return plt_entry_index_of(sym, this->first_plt_entry_offset(), this->plt_entry_size()); }

  // The update of an output in place (x86-64 only): the GOT and PLT of
  // the previous link rebuilt slot by slot. The first returns the GOT.
  virtual Output_data_got_base* init_got_plt_for_update(Global_symbol_table* symtab,
                                                        Output_layout* layout,
                                                        unsigned int got_count,
                                                        unsigned int plt_count);
  virtual void reserve_local_got_entry(unsigned int got_index, Relobj* object,
                                       unsigned int symndx, unsigned int got_type);
  virtual void reserve_global_got_entry(unsigned int got_index, Global_symbol* symbol,
                                        unsigned int got_type);
  virtual void register_global_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                                         unsigned int plt_index, Global_symbol* symbol);
  virtual void emit_copy_reloc(Global_symbol_table* symtab, Sized_symbol<size>* symbol,
                               Output_section* output_section, uint64_t offset);
  // Adds again a dynamic relocation of the previous output at OFFSET of
  // section SHNDX of rebuilt OBJECT (output section OS): against SYMBOL, or
  // a relative one without it when SYMBOL is null.
  virtual void add_kept_dynamic_reloc(Output_layout* layout, Relobj* object, unsigned int shndx,
                                      Output_section* os, uint64_t offset, unsigned int type,
                                      Global_symbol* symbol, uint64_t addend);
  virtual void apply_relocation(const Relocate_context<size, big_endian>* context,
                                uint64_t r_offset, unsigned int r_type, int64_t r_addend,
                                const Global_symbol* symbol, unsigned char* view,
                                Address address, uint64_t view_size);

  // The symbol part of r_info of the raw relocation at PRELOC.
  virtual unsigned int reloc_symbol_from_info(const unsigned char* preloc) const;

  virtual void record_gnu_property(unsigned int, unsigned int, size_t, const unsigned char*,
                                   const Object*)
  {}

  virtual void merge_object_gnu_properties(const Object*) {}

  virtual void note_gc_reference(Global_symbol_table*, Relobj*, unsigned int, Relobj*,
                                 unsigned int, uint64_t) const
  {}

 protected:
  explicit Sized_target(const Target_traits* traits);

  void do_adjust_elf_header(unsigned char* view, int len) override;

 public:
  void locate_function_entry(Function_location*) const override {}
};

// Whether NAME begins with PREFIX.
inline bool
name_has_prefix(const char* name, const char* prefix, size_t prefix_length)
{
  return std::strncmp(name, prefix, prefix_length) == 0;
}

} // namespace quarn

#endif // QUARN_LINKER_RELOC_TARGET_H
