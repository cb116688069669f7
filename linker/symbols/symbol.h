// The record of one global symbol: where its value comes from, the ELF
// attributes written for it, its output indexes, PLT and GOT bookkeeping,
// the facts gathered while inputs are read, and the run-time binding
// predicates that the relocation scanners ask.
#ifndef QUARN_LINKER_SYMBOLS_SYMBOL_H
#define QUARN_LINKER_SYMBOLS_SYMBOL_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "elf/elf.h"

namespace quarn
{

class Object;
class Output_data;
class Output_section;
class Program_segment;
class Global_symbol_table;

// Where a symbol's value comes from.
enum Symbol_origin
{
  origin_object = 0,           // an input object's section (or special index)
  origin_output_data = 1,      // relative to output data
  origin_output_segment = 2,   // relative to an output segment
  origin_constant = 3,         // an absolute value
  origin_undefined = 4         // not defined
};

// What a segment-relative symbol is measured from.
enum Segment_anchor
{
  anchor_segment_start = 0,    // the segment's virtual address
  anchor_segment_end = 1,      // virtual address + memory size
  anchor_zero_fill_start = 2   // virtual address + file size
};

// Who defines a linker-made symbol.
enum Definition_origin
{
  defined_in_input_object = 0,
  defined_by_copy_reloc = 1,
  defined_on_command_line = 2,
  defined_on_command_line_late = 3,
  defined_in_linker_script = 4,
  defined_by_linker = 5,        // sets linker_defined
  defined_by_linker_late = 6
};

// The reference flags that relocation scanners pass to the predicates.
enum Reference_flags
{
  absolute_reference = 1,
  function_call = 8,
  function_descriptor_abi = 16
};

// A symbol's (GOT type, GOT offset) pairs; the first pair lives inline.
class Got_offset_list
{
 public:
  static constexpr unsigned int invalid_type = 0xffffffffU;
  static constexpr unsigned int invalid_offset = 0xffffffffU;

  Got_offset_list()
    : got_type_(invalid_type), got_offset_(0), next_(nullptr)
  {}
  ~Got_offset_list() { this->clear(); }

  Got_offset_list(const Got_offset_list&) = delete;
  Got_offset_list& operator=(const Got_offset_list&) = delete;

  bool empty() const { return this->got_type_ == invalid_type; }

  // Frees every node and empties the list.
  void clear();

  // Sets the offset of TYPE: replaces an existing pair, else adds one
  // (directly after the first).
  void put_offset(unsigned int type, unsigned int offset);

  // Whether a pair of TYPE with a real offset exists.
  bool has_offset(unsigned int type) const;

  // The offset of TYPE; an internal error when there is none.
  unsigned int got_offset(unsigned int type) const;

  class Visitor
  {
   public:
    virtual ~Visitor() {}
    virtual void visit(unsigned int got_type, unsigned int got_offset) = 0;
  };

  // Runs VISITOR over every pair in list order.
  void for_all_got_offsets(Visitor* visitor) const;

 private:
  Got_offset_list(unsigned int type, unsigned int offset)
    : got_type_(type), got_offset_(offset), next_(nullptr)
  {}

  unsigned int got_type_;
  unsigned int got_offset_;
  Got_offset_list* next_;
};

class Global_symbol
{
 public:
  static constexpr unsigned int no_index = 0xffffffffU;
  static constexpr unsigned int invalid_plt_offset = 0xffffffffU;

  Global_symbol(const Global_symbol&) = delete;
  Global_symbol& operator=(const Global_symbol&) = delete;

  // Names are pooled: two symbols have the same name exactly when the
  // pointers are equal.
  const char* name() const { return this->name_; }
  const char* version() const { return this->version_; }
  bool has_version() const { return this->version_ != nullptr; }

  // The symbol's name as messages show it (demangled under --demangle).
  std::string display_name() const;

  // name@version, or name@@version for the default version.
  std::string versioned_name() const;

  Symbol_origin origin() const { return static_cast<Symbol_origin>(this->origin_); }

  // Origin-checked location accessors.
  Object* object() const;
  unsigned int shndx(bool* is_ordinary) const;
  Output_data* output_data() const;
  Program_segment* output_segment() const;
  bool offset_is_from_end() const;
  Segment_anchor segment_anchor() const;

  // ELF attributes.
  unsigned char type() const { return this->type_; }
  unsigned char binding() const { return this->binding_; }
  unsigned char visibility() const { return this->visibility_; }
  unsigned char nonvis() const { return this->nonvis_; }
  // The st_other byte as written.
  unsigned char st_other() const { return elf::elf_st_other(this->visibility_, this->nonvis_); }
  void set_type(unsigned char type) { this->type_ = type & 0xf; }
  void set_binding(unsigned char binding) { this->binding_ = binding & 0xf; }
  void set_visibility(unsigned char visibility) { this->visibility_ = visibility & 3; }
  void set_nonvis(unsigned char nonvis) { this->nonvis_ = nonvis & 0x3f; }
  // Takes VISIBILITY when it is not default and the current one is default
  // or numerically larger: internal beats hidden beats protected.
  void override_visibility(unsigned char visibility);

  // Flags of the attribute word.
  bool is_default() const;
  void set_is_default() { this->default_version_ = true; }
  void set_is_not_default() { this->default_version_ = false; }
  bool is_forwarder() const { return this->forwarding_; }
  void set_forwarder() { this->forwarding_ = true; }
  bool has_weak_aliases() const { return this->has_weak_aliases_; }
  void set_has_weak_aliases() { this->has_weak_aliases_ = true; }
  bool needs_dynsym_entry_required() const { return this->dynsym_required_; }
  bool is_dynsym_required() const { return this->dynsym_required_; }
  void set_dynsym_required() { this->dynsym_required_ = true; }
  bool in_reg() const { return this->seen_in_regular_; }
  void set_in_reg() { this->seen_in_regular_ = true; }
  bool in_dyn() const { return this->seen_in_dynamic_; }
  void set_in_dyn() { this->seen_in_dynamic_ = true; }
  bool needs_dynsym_value() const { return this->needs_dynsym_value_; }
  // Only for a shared-object symbol.
  void set_needs_dynsym_value();
  bool has_warning() const { return this->has_link_warning_; }
  void set_has_warning() { this->has_link_warning_ = true; }
  bool is_copied_from_dynobj() const { return this->copied_from_dynobj_; }
  void set_is_copied_from_dynobj() { this->copied_from_dynobj_ = true; }
  bool is_forced_local() const { return this->forced_local_; }
  void set_is_forced_local() { this->forced_local_ = true; }
  bool in_real_elf() const { return this->from_real_elf_; }
  void set_in_real_elf() { this->from_real_elf_ = true; }
  bool is_defined_in_discarded_section() const { return this->defined_in_discarded_; }
  void set_is_defined_in_discarded_section() { this->defined_in_discarded_ = true; }

  // Flags of the flag byte.
  bool reference_binding_known() const { return this->reference_binding_known_; }
  bool has_weak_references_only() const { return this->weak_references_only_; }
  // Records the binding of an undefined reference; a non-weak one, once
  // recorded, stays.
  void set_undef_binding(unsigned char binding);
  bool is_linker_defined() const { return this->linker_defined_; }
  bool is_protected_in_dynobj() const { return this->protected_in_dynobj_; }
  void set_is_protected_in_dynobj() { this->protected_in_dynobj_ = true; }
  bool nonzero_local_entry() const { return this->nonzero_local_entry_; }
  void set_nonzero_local_entry() { this->nonzero_local_entry_ = true; }

  // Output indexes: 0 is not yet assigned, no_index means no entry.
  unsigned int symtab_index() const;
  void set_symtab_index(unsigned int index);
  bool has_symtab_index() const { return this->symtab_index_ != 0; }
  unsigned int raw_symtab_index() const { return this->symtab_index_; }
  unsigned int dynsym_index() const;
  void set_dynsym_index(unsigned int index);
  bool has_dynsym_index() const { return this->dynsym_index_ != 0; }
  unsigned int raw_dynsym_index() const { return this->dynsym_index_; }

  // PLT bookkeeping.
  bool has_plt_offset() const { return this->plt_offset_ != invalid_plt_offset; }
  unsigned int plt_offset() const;
  // Once only.
  void set_plt_offset(unsigned int offset);

  // GOT bookkeeping.
  bool has_got_offset(unsigned int got_type) const
  { return this->got_offsets_.has_offset(got_type); }
  unsigned int got_offset(unsigned int got_type) const
  { return this->got_offsets_.got_offset(got_type); }
  void set_got_offset(unsigned int got_type, unsigned int got_offset)
  { this->got_offsets_.put_offset(got_type, got_offset); }
  const Got_offset_list* got_offset_list() const { return &this->got_offsets_; }

  // Definition state.
  bool is_undefined() const;
  bool is_defined() const { return !this->is_undefined(); }
  bool is_from_dynobj() const;
  bool is_common() const;
  bool is_absolute() const;
  // Undefined, and weak: weak binding, only weak references, or
  // --weak-unresolved-symbols.
  bool is_weak_undefined() const;
  // Weak undefined with a visibility other than default: no other module
  // may supply it, so it is 0 inside the output.
  bool is_local_weak_undefined() const
  { return this->visibility_ != elf::STV_DEFAULT && this->is_weak_undefined(); }
  bool is_func() const { return this->type_ == elf::STT_FUNC; }

  // The output section the symbol lies in, or null.
  Output_section* output_section() const;
  // A script assignment inside SECTION.
  void set_output_section(Output_section* section);
  // A script or --defsym value found relative to SECTION before layout
  // settles it (null: a plain number). The symbol stays a constant until
  // then, but is not absolute: it moves with the output's load address,
  // and relocation scans must see that.
  void set_constant_section(Output_section* section);
  // That section; null for a plain number and for every other origin.
  Output_section* constant_section() const;
  // Layout re-anchors a linker-defined symbol.
  void set_output_segment(Program_segment* segment, Segment_anchor anchor);
  // The definition vanished.
  void make_undefined();
  // Common allocation moves a common into OD.
  void allocate_base_common(Output_data* od);

  // Run-time binding predicates (reference flags above).
  bool is_preemptible() const;
  bool final_value_is_known() const { return this->link_time_value_known(); }
  bool link_time_value_known() const;
  bool needs_plt_entry() const { return this->requires_plt_entry(); }
  bool requires_plt_entry() const;
  bool requires_dynamic_reloc(int flags) const;
  bool needs_dynamic_reloc(int flags) const { return this->requires_dynamic_reloc(flags); }
  bool binds_locally(bool count_plt) const;
  bool calls_through_plt(int flags) const;
  bool use_plt_offset(int flags) const { return this->calls_through_plt(flags); }
  bool address_is_link_time_local() const;
  // Whether a relative relocation can stand for a reference: through the
  // PLT entry (a call, or any reference in position-dependent output), or
  // to a definition of this output that cannot be preempted.
  bool can_use_relative_reloc(bool is_function_call) const;

  // Resolution: replace the definition by an ELF symbol of OBJECT, or by
  // the linker-made record FROM.
  template<int size, bool big_endian>
  void override_base(const elf::Sym<size, big_endian>& sym, unsigned int st_shndx,
                     bool is_ordinary, Object* object, const char* version);
  void override_base_with_special(const Global_symbol* from);
  // Sets the version during override_base; an internal error on a change.
  void override_version(const char* version);

  // Copies FROM's definition into this fresh symbol; true when FROM is
  // forced local and this one is not, so that the caller demotes it.
  bool clone_base(const Global_symbol* from);

 protected:
  Global_symbol();
  ~Global_symbol() = default;

  // Setup shared by every origin.
  void init_fields(const char* name, const char* version, unsigned char type,
                   unsigned char binding, unsigned char visibility, unsigned char nonvis,
                   bool linker_defined);
  void init_base_object(const char* name, const char* version, Object* object,
                        unsigned int st_shndx, bool is_ordinary, unsigned char type,
                        unsigned char binding, unsigned char st_other);
  void init_base_output_data(const char* name, const char* version, Output_data* od,
                             unsigned char type, unsigned char binding, unsigned char visibility,
                             unsigned char nonvis, bool offset_is_from_end, bool linker_defined);
  void init_base_output_segment(const char* name, const char* version, Program_segment* os,
                                unsigned char type, unsigned char binding,
                                unsigned char visibility, unsigned char nonvis,
                                Segment_anchor anchor, bool linker_defined);
  void init_base_constant(const char* name, const char* version, unsigned char type,
                          unsigned char binding, unsigned char visibility, unsigned char nonvis,
                          bool linker_defined);
  void init_base_undefined(const char* name, const char* version, unsigned char type,
                           unsigned char binding, unsigned char visibility, unsigned char nonvis);

 private:
  friend class Global_symbol_table;

  const char* name_;
  const char* version_;
  // Location word 1, by origin (a constant's section, see
  // set_constant_section, in output_data).
  union
  {
    Object* object;
    Output_data* output_data;
    Program_segment* output_segment;
  } u1_;
  // Location word 2, by origin.
  union
  {
    unsigned int shndx;
    bool offset_is_from_end;
    Segment_anchor anchor;
  } u2_;
  unsigned int symtab_index_;
  unsigned int dynsym_index_;
  unsigned int plt_offset_;
  Got_offset_list got_offsets_;
  // The attribute word.
  unsigned int type_ : 4;
  unsigned int binding_ : 4;
  unsigned int visibility_ : 2;
  unsigned int nonvis_ : 6;
  unsigned int origin_ : 3;
  bool default_version_ : 1;
  bool forwarding_ : 1;
  bool has_weak_aliases_ : 1;
  bool dynsym_required_ : 1;
  bool seen_in_regular_ : 1;
  bool seen_in_dynamic_ : 1;
  bool needs_dynsym_value_ : 1;
  bool has_link_warning_ : 1;
  bool copied_from_dynobj_ : 1;
  bool forced_local_ : 1;
  bool ordinary_index_ : 1;
  bool from_real_elf_ : 1;
  bool defined_in_discarded_ : 1;
  // The flag byte.
  bool reference_binding_known_ : 1;
  bool weak_references_only_ : 1;
  bool linker_defined_ : 1;
  bool protected_in_dynobj_ : 1;
  bool nonzero_local_entry_ : 1;
};

// The address-size-dependent part: value and size. For a common symbol the
// value is the alignment until common allocation places it.
template<int size>
class Sized_symbol : public Global_symbol
{
 public:
  typedef typename elf::Elf_types<size>::Elf_Addr Value_type;
  typedef typename elf::Elf_types<size>::Elf_WXword Size_type;

  Sized_symbol() : Global_symbol(), value_(0), symsize_(0) {}
  // Records are owned by the table and die with the process; backends may
  // subclass.
  virtual ~Sized_symbol() = default;

  Value_type value() const { return this->value_; }
  Size_type symsize() const { return this->symsize_; }
  void set_value(Value_type value) { this->value_ = value; }
  void set_symsize(Size_type symsize) { this->symsize_ = symsize; }

  // Setup from an input object's ELF symbol.
  template<bool big_endian>
  void init_object(const char* name, const char* version, Object* object,
                   const elf::Sym<size, big_endian>& sym, unsigned int st_shndx,
                   bool is_ordinary);

  void setup_in_output_data(const char* name, const char* version, Output_data* od,
                            Value_type value, Size_type symsize, unsigned char type,
                            unsigned char binding, unsigned char visibility, unsigned char nonvis,
                            bool offset_is_from_end, bool linker_defined);
  void setup_in_output_segment(const char* name, const char* version, Program_segment* os,
                               Value_type value, Size_type symsize, unsigned char type,
                               unsigned char binding, unsigned char visibility,
                               unsigned char nonvis, Segment_anchor anchor, bool linker_defined);
  void setup_as_constant(const char* name, const char* version, Value_type value,
                         Size_type symsize, unsigned char type, unsigned char binding,
                         unsigned char visibility, unsigned char nonvis, bool linker_defined);
  void setup_as_undefined(const char* name, const char* version, Value_type value,
                          unsigned char type, unsigned char binding, unsigned char visibility,
                          unsigned char nonvis);

  // Common allocation: into OD at OFFSET.
  void allocate_common(Output_data* od, Value_type offset);

  // Copies value, size and definition from FROM (see clone_base).
  bool clone(const Sized_symbol<size>* from);

 private:
  Value_type value_;
  Size_type symsize_;
};

// Facts about a symbol that the input objects read through free functions.
int global_symbol_origin(const Global_symbol* symbol);
Object* global_symbol_object(const Global_symbol* symbol);
unsigned int global_symbol_shndx(const Global_symbol* symbol, bool* is_ordinary);
const char* global_symbol_name(const Global_symbol* symbol);
unsigned char global_symbol_type(const Global_symbol* symbol);

} // namespace quarn

#endif // QUARN_LINKER_SYMBOLS_SYMBOL_H
