// Input objects: the class tree of everything that contributes sections or
// symbols to a link, the reading of relocatable ELF objects, and the list
// that keeps the relocatable and shared objects in command-line order.
#ifndef QUARN_LINKER_INPUT_OBJECT_H
#define QUARN_LINKER_INPUT_OBJECT_H

#include <sys/types.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "elf/elf.h"
#include "linker/core/errors.h"
#include "linker/core/fileread.h"
#include "linker/core/inputfile.h"
#include "linker/input/archive.h"
#include "linker/input/elfread.h"
#include "linker/input/layout-prep.h"
#include "linker/input/record-block.h"
#include "linker/symbols/symbol.h"

namespace quarn
{

class Object;
class Relobj;
class Dynobj;
class Pluginobj;
class Global_symbol;
class Global_symbol_table;
class Output_layout;
class Output_section;
class Output_section_data;
class Task;
class Target;
class Object_merge_offsets;
class Reloc_strategy_list;
class String_pool;
class Mapped_output_file;
class Output_symtab_xindex;
class Input_run;
struct Input_run_cursor;

// The views that reading an object hands to layout and symbol adding.
// Absent views are null with size 0; releasing the record releases the
// views that are present.
struct Read_symbols_views
{
  Read_symbols_views() = default;
  ~Read_symbols_views();

  Read_symbols_views(const Read_symbols_views&) = delete;
  Read_symbols_views& operator=(const Read_symbols_views&) = delete;

  File_view* section_headers = nullptr;
  File_view* section_names = nullptr;
  uint32_t section_names_size = 0;
  File_view* symbols = nullptr;
  uint64_t symbols_size = 0;
  uint64_t external_symbols_offset = 0;
  File_view* symbol_names = nullptr;
  uint64_t symbol_names_size = 0;
  // Shared objects only.
  File_view* versym = nullptr;
  uint64_t versym_size = 0;
  File_view* verdef = nullptr;
  uint64_t verdef_size = 0;
  unsigned int verdef_info = 0;
  File_view* verneed = nullptr;
  uint64_t verneed_size = 0;
  unsigned int verneed_info = 0;
  // Relocatable objects read on their own (not archive members): the
  // global symbols' names, scanned ahead.
  std::vector<Symbol_name_scan> global_names;
};

// The SHT_SYMTAB_SHNDX contents of an object: the section index of every
// symbol whose st_shndx is SHN_XINDEX.
class Symtab_xindex
{
 public:
  explicit Symtab_xindex(int large_shndx_offset)
    : large_shndx_offset_(large_shndx_offset), symtab_xindex_()
  {}

  // Fills the table from section SHNDX of OBJECT; PSHDRS are the section
  // headers when the caller has them.
  template<int size, bool big_endian>
  void read_symtab_xindex(Object* object, unsigned int shndx, const unsigned char* pshdrs);

  // Finds the SHT_SYMTAB_SHNDX section that links to SYMTAB_SHNDX and reads it.
  template<int size, bool big_endian>
  void initialize_symtab_xindex(Object* object, unsigned int symtab_shndx);

  // The extended section index of symbol SYMNDX; 0 after an error.
  unsigned int shndx_for_symbol(Object* object, unsigned int symndx);

  size_t size() const { return this->symtab_xindex_.size(); }

 private:
  int large_shndx_offset_;
  std::vector<unsigned int> symtab_xindex_;
};

// One compressed section of an object.
struct Compressed_section_entry
{
  uint32_t size;
  uint64_t flags;
  uint64_t addralign;
  unsigned char* contents;
};

typedef std::map<unsigned int, Compressed_section_entry> Compressed_section_map;

// Whether the compressed debug section with this name suffix (after
// ".debug" or ".zdebug") is decompressed while the object is read.
bool needs_early_decompression(const char* suffix);

template<int size, bool big_endian>
class Sized_relobj_file;

// The data that a section symbol of a merged section needs once the
// merged data is laid out: its input value, where the merged data for its
// input section starts, and the input offsets already mapped to output
// addresses (filled before relocation).
template<int size>
class Merged_local_value
{
 public:
  typedef typename elf::Elf_types<size>::Elf_Addr Value;
  typedef std::unordered_map<Value, Value> Output_addresses;

  Merged_local_value(Value input_value, Value output_start_address)
    : input_value_(input_value), output_start_address_(output_start_address),
      output_addresses_()
  {}

  Value input_value() const { return this->input_value_; }
  Value output_start_address() const { return this->output_start_address_; }

  // Input offset to output address.
  Output_addresses& output_addresses() { return this->output_addresses_; }
  const Output_addresses& output_addresses() const { return this->output_addresses_; }

 private:
  Value input_value_;
  Value output_start_address_;
  Output_addresses output_addresses_;
};

// The value of one local symbol of an input object. Reading records the
// input side; local symbol output decides which tables the symbol goes to
// and turns the input value into the output value.
template<int size>
class Local_symbol_value
{
 public:
  typedef typename elf::Elf_types<size>::Elf_Addr Value;

  // The .symtab index states besides a real index.
  static const unsigned int symtab_undecided = 0;
  static const unsigned int no_symtab_entry = 0xffffffffU;
  static const unsigned int must_have_symtab_entry = 0xfffffffeU;
  // The .dynsym index states besides a real index.
  static const unsigned int no_dynsym_entry = 0xffffffffU;
  static const unsigned int needs_dynsym_entry = 0;
  static const unsigned int max_input_shndx = (1U << 27) - 1;

  Local_symbol_value()
    : output_symtab_index_(symtab_undecided), output_dynsym_index_(no_dynsym_entry),
      input_shndx_(0), is_ordinary_shndx_(false), is_section_symbol_(false),
      is_tls_symbol_(false), is_ifunc_symbol_(false), has_output_value_(true)
  { this->u_.value = 0; }

  ~Local_symbol_value()
  {
    if (!this->has_output_value_)
      delete this->u_.merged;
  }

  Local_symbol_value(const Local_symbol_value& other)
    : output_symtab_index_(other.output_symtab_index_),
      output_dynsym_index_(other.output_dynsym_index_), input_shndx_(other.input_shndx_),
      is_ordinary_shndx_(other.is_ordinary_shndx_), is_section_symbol_(other.is_section_symbol_),
      is_tls_symbol_(other.is_tls_symbol_), is_ifunc_symbol_(other.is_ifunc_symbol_),
      has_output_value_(true)
  {
    // Records are copied only while the table is sized, before any of
    // them holds merged data.
    if (!other.has_output_value_)
      quarn_unreachable();
    this->u_.value = other.u_.value;
  }
  Local_symbol_value& operator=(const Local_symbol_value&) = delete;

  // The input value until the output value is set, then the output value.
  Value input_value() const { return this->u_.value; }
  void set_input_value(Value value) { this->u_.value = value; }
  void set_output_value(Value value) { this->u_.value = value; }

  unsigned int input_shndx(bool* is_ordinary) const
  {
    *is_ordinary = this->is_ordinary_shndx_;
    return this->input_shndx_;
  }
  void set_input_shndx(unsigned int shndx, bool is_ordinary)
  {
    if (shndx > max_input_shndx)
      quarn_unreachable();
    this->input_shndx_ = shndx;
    this->is_ordinary_shndx_ = is_ordinary;
  }

  bool is_section_symbol() const { return this->is_section_symbol_; }
  void set_is_section_symbol()
  {
    if (this->needs_output_dynsym_entry())
      quarn_unreachable();
    this->is_section_symbol_ = true;
  }
  bool is_tls_symbol() const { return this->is_tls_symbol_; }
  void set_is_tls_symbol() { this->is_tls_symbol_ = true; }
  bool is_ifunc_symbol() const { return this->is_ifunc_symbol_; }
  void set_is_ifunc_symbol() { this->is_ifunc_symbol_ = true; }

  // Whether the value is final (not waiting on merged data).
  bool has_output_value() const { return this->has_output_value_; }

  // Makes a section symbol of a merged section look its value up at each
  // use; takes ownership of MERGED.
  void set_merged_symbol_value(Merged_local_value<size>* merged)
  {
    if (!this->is_section_symbol_ || !this->has_output_value_)
      quarn_unreachable();
    this->has_output_value_ = false;
    this->u_.merged = merged;
  }
  Merged_local_value<size>* merged_symbol_value() const
  { return this->has_output_value_ ? nullptr : this->u_.merged; }

  // The output value plus ADDEND; OBJECT is the symbol's object.
  template<bool big_endian>
  Value value(const Sized_relobj_file<size, big_endian>* object, Value addend) const;

  // .symtab index states.
  unsigned int raw_output_symtab_index() const { return this->output_symtab_index_; }
  void set_must_have_output_symtab_entry()
  {
    if (this->output_symtab_index_ != symtab_undecided
        && this->output_symtab_index_ != must_have_symtab_entry)
      quarn_unreachable();
    this->output_symtab_index_ = must_have_symtab_entry;
  }
  void set_no_output_symtab_entry()
  {
    if (this->output_symtab_index_ != symtab_undecided)
      quarn_unreachable();
    this->output_symtab_index_ = no_symtab_entry;
  }
  // A local whose record is damaged leaves the table whatever was decided
  // before (a -r link's relocations may have asked for it): the link stops
  // before the index is read.
  void drop_output_symtab_entry() { this->output_symtab_index_ = no_symtab_entry; }
  void set_output_symtab_index(unsigned int index)
  {
    if (index == symtab_undecided || index == no_symtab_entry || index == must_have_symtab_entry)
      quarn_unreachable();
    this->output_symtab_index_ = index;
  }
  bool may_be_discarded_from_output_symtab() const
  {
    if (this->output_symtab_index_ != symtab_undecided
        && this->output_symtab_index_ != must_have_symtab_entry)
      quarn_unreachable();
    return this->output_symtab_index_ != must_have_symtab_entry;
  }
  bool has_output_symtab_entry() const
  {
    if (this->output_symtab_index_ == symtab_undecided
        || this->output_symtab_index_ == must_have_symtab_entry)
      quarn_unreachable();
    return this->output_symtab_index_ != no_symtab_entry;
  }
  // Takes a local that failed after counting out of .symtab again.
  void refuse_output_symtab_entry() { this->output_symtab_index_ = no_symtab_entry; }
  // Whether counting decided against a .symtab entry.
  bool is_out_of_output_symtab() const { return this->output_symtab_index_ == no_symtab_entry; }
  unsigned int output_symtab_index() const
  {
    if (this->output_symtab_index_ == symtab_undecided
        || this->output_symtab_index_ == no_symtab_entry
        || this->output_symtab_index_ == must_have_symtab_entry)
      quarn_unreachable();
    return this->output_symtab_index_;
  }

  // .dynsym index states.
  unsigned int raw_output_dynsym_index() const { return this->output_dynsym_index_; }
  void set_needs_output_dynsym_entry()
  {
    if (this->is_section_symbol_)
      quarn_unreachable();
    this->output_dynsym_index_ = needs_dynsym_entry;
  }
  bool needs_output_dynsym_entry() const
  { return this->output_dynsym_index_ != no_dynsym_entry; }
  // Takes a local whose name cannot be written out of .dynsym.
  void refuse_output_dynsym_entry() { this->output_dynsym_index_ = no_dynsym_entry; }
  void set_output_dynsym_index(unsigned int index)
  {
    if (this->output_dynsym_index_ != needs_dynsym_entry || index == needs_dynsym_entry
        || index == no_dynsym_entry)
      quarn_unreachable();
    this->output_dynsym_index_ = index;
  }
  bool has_output_dynsym_entry() const
  {
    if (this->output_dynsym_index_ == needs_dynsym_entry)
      quarn_unreachable();
    return this->output_dynsym_index_ != no_dynsym_entry;
  }
  unsigned int output_dynsym_index() const
  {
    if (this->output_dynsym_index_ == needs_dynsym_entry
        || this->output_dynsym_index_ == no_dynsym_entry)
      quarn_unreachable();
    return this->output_dynsym_index_;
  }

 private:
  unsigned int output_symtab_index_;
  unsigned int output_dynsym_index_;
  unsigned int input_shndx_ : 27;
  bool is_ordinary_shndx_ : 1;
  bool is_section_symbol_ : 1;
  bool is_tls_symbol_ : 1;
  bool is_ifunc_symbol_ : 1;
  bool has_output_value_ : 1;
  union
  {
    Value value;
    Merged_local_value<size>* merged;
  } u_;
};

// The outcome of computing a local symbol's output value.
enum Final_value_status
{
  final_value_ok = 0,
  final_value_error = 1,
  final_value_discarded = 2
};

class Kept_section;

// Why a section of this object was discarded in favour of a copy in
// another (or the same) object: the discarded section's size, the winning
// signature entry, the lengths its members' names may have (see
// Kept_section::member_lengths), the group's signature symbol (0 for
// link-once sections) and whether the discarded section was a member of a
// COMDAT group. A C++ link with -g holds millions: 24 bytes each.
struct Kept_comdat_link
{
  Kept_comdat_link(uint64_t size_arg, Kept_section* kept_arg, unsigned int symndx_arg,
                   bool is_comdat_arg)
    : size(size_arg), kept_section(kept_arg), member_lengths(~0U), signature_symndx(symndx_arg),
      is_comdat(is_comdat_arg)
  {}

  uint64_t size;
  Kept_section* kept_section;
  // All ones unless the winner is a COMDAT group with its members known.
  uint32_t member_lengths;
  // Symbol indexes stay far below 2^31: a table that large would not fit
  // in memory.
  unsigned int signature_symndx : 31;
  unsigned int is_comdat : 1;
};

// The links of one object's discarded sections, in the order they were
// made; the object's index by section finds them. A C++ object discards
// thousands, so an array rather than a node a link.
typedef std::vector<Kept_comdat_link> Kept_comdat_links;

// A section whose placement waits until the plugins' replacement files
// are read. The header copy carries the section type that layout settled.
struct Deferred_section
{
  std::string name;
  unsigned int shndx;
  unsigned int reloc_shndx;
  unsigned int reloc_type;
  std::vector<unsigned char> shdr;
};

// A section the first of two layout passes kept for the second to place,
// with what placing it needs of its name, worked out while the name was at
// hand: long after, the names are out of the cache, and most map to one of
// a few output names.
struct Placement_record
{
  enum : uint8_t
  {
    // The output takes the section at all (Output_layout::include_section).
    included = 1,
    // Unwind data, laid out on its own.
    eh_frame = 2,
    // A constructor or destructor list name: placing reads the name.
    ctors_like = 4,
    is_debug_str = 8,
    // Placed from its name as in a single pass.
    by_name = 16,
  };

  // (The name is found again through the header, which placing reads.)
  unsigned int shndx;
  uint8_t bits;
  // output_text_prefix_index of the name.
  int8_t text_rank;
  // The linker's own name for the output section, which lives as long as
  // the link, or null for the input's own name.
  const char* output_name;
};

// A recorded section that the second layout pass keeps (or, for unwind
// data, hands to the unwind layout), as its first step decided.
struct Decided_placement
{
  // A copy: placing reads it beside many others and needs no second look.
  Placement_record record;
  // Its Saved_layout_views::Output_key, or no_key when placing must find
  // the output section from the name.
  unsigned int key;
  unsigned int reloc_shndx;
  unsigned int reloc_type;

  static const unsigned int no_key = -1U;
};

// Owned copies of the views that the first of two layout passes keeps for
// the second.
struct Saved_layout_views
{
  // Each points into the file where its bytes stay until the file is
  // destroyed, or else into the copy below it.
  const unsigned char* section_headers = nullptr;
  const unsigned char* section_names = nullptr;
  uint64_t section_names_size = 0;
  const unsigned char* symbols = nullptr;
  uint64_t symbols_size = 0;
  uint64_t external_symbols_offset = 0;
  const unsigned char* symbol_names = nullptr;
  uint64_t symbol_names_size = 0;
  std::vector<unsigned char> section_headers_copy;
  std::vector<unsigned char> section_names_copy;
  std::vector<unsigned char> symbols_copy;
  std::vector<unsigned char> symbol_names_copy;
  // The relocation section of each section that has one (-1U for several),
  // and its type, in section order: the second pass need not read every
  // header again to find them.
  struct Reloc_link
  {
    unsigned int shndx;
    unsigned int reloc_shndx;
    unsigned int reloc_type;
  };
  Record_span<Reloc_link> reloc_links;
  // Every section the first pass kept, in section order, when the link
  // places sections from such records (Output_layout::placement_records_apply).
  Record_span<Placement_record> placements;
  bool placements_recorded = false;
  // Filled by the second pass's deciding step for its placing step: the
  // sections that stay, in record order, and the unwind sections.
  std::vector<Decided_placement> decided;
  std::vector<Decided_placement> decided_eh_frames;
  // The section headers of the decided sections, one after the other in
  // the same order: placing reads them in a stream rather than from all
  // over the header table, which is out of the cache by then.
  std::vector<unsigned char> decided_headers;
  // What picks the output section of the decided sections (the output
  // name, the linker's or the input's own, its type and output flags), in
  // the order first needed. Sections of one key share their output
  // section, found once; several keys may share one too.
  struct Output_key
  {
    const char* name;
    uint64_t flags;
    uint32_t type;
    bool linker_owned;
    // Whether some section of the key joins merged data or a constructor
    // list, whose placing touches more than its output section.
    bool touches_shared;
    uint32_t count;
    Output_section* os;
    // The set of output sections placed together that the key's output
    // section belongs to.
    unsigned int group;
  };
  std::vector<Output_key> output_keys;
  // Whether every decided section has a key.
  bool keys_complete = true;
  // Bit G set when a key of this object is in group G.
  uint64_t group_mask = 0;
};

// Keeps the four views of SD for the second layout pass, copying only those
// whose bytes would not outlive their view; the section headers take
// SECTION_HEADER_BYTES bytes.
Saved_layout_views* save_layout_views(const Read_symbols_views* sd,
                                      uint64_t section_header_bytes);

// Whether the collector treats a section of this name as a root.
bool is_gc_root_section_name(const char* name);

// Where a symbol that encloses a place in a section was found.
struct Enclosing_symbol_info
{
  std::string source_file;
  std::string enclosing_symbol_name;
  unsigned char enclosing_symbol_type;
};

// Any input object.
class Object
{
 public:
  // INPUT_FILE may be null; OFFSET is where the object starts in its file.
  Object(const std::string& name, Input_file* input_file, bool is_dynamic, off_t offset = 0);
  virtual ~Object();

  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  const std::string& name() const { return this->name_; }
  off_t offset() const { return this->offset_; }

  // The input file; an internal error when there is none.
  Input_file* input_file() const
  {
    if (this->input_file_ == nullptr)
      quarn_unreachable();
    return this->input_file_;
  }
  bool has_input_file() const { return this->input_file_ != nullptr; }

  bool is_dynamic() const { return this->is_dynamic_; }
  bool is_needed() const { return this->is_needed_; }
  void set_is_needed() { this->is_needed_ = true; }
  bool uses_split_stack() const { return this->uses_split_stack_; }
  bool has_no_split_stack() const { return this->has_no_split_stack_; }
  bool no_export() const { return this->no_export_; }
  void set_no_export(bool value) { this->no_export_ = value; }
  bool is_in_system_directory() const { return this->is_in_system_directory_; }
  bool as_needed() const { return this->as_needed_; }
  void clear_as_needed() { this->as_needed_ = false; }

  // The section count; all ones until the object's setup read it.
  unsigned int shnum() const { return this->shnum_; }
  void set_shnum(unsigned int shnum) { this->shnum_ = shnum; }

  // The input file's lock and views; valid while a task holds the file.
  File_read& file() const { return this->input_file()->file(); }
  bool is_locked() const { return this->file().is_locked(); }
  void lock(const Task* task) { this->file().lock(task); }
  void unlock(const Task* task) { this->file().unlock_file(task); }
  void release() { this->file().release(); }
  Task_token* token() { return this->file().token(); }

  // A pointer to SIZE bytes at START of the object (aligned, cached as
  // asked); valid while the file is held.
  const unsigned char* get_view(off_t start, uint64_t size, bool aligned, bool cache)
  {
    return this->file().view_bytes(this->offset_, start, size, aligned, cache);
  }
  File_view* get_held_view(off_t start, uint64_t size, bool aligned, bool cache)
  {
    return this->file().hold_view(this->offset_, start, size, aligned, cache);
  }

  // What the ELF reader reads through: cached aligned views and the
  // object's error path.
  const unsigned char* view(off_t start, uint64_t size)
  { return this->get_view(start, size, true, true); }
  void error(const char* format, ...) QUARN_PRINTF_FORMAT(2, 3);

  // "NAME: MESSAGE" as a counted error; reading goes on.
  void report_error(const char* format, ...) const QUARN_PRINTF_FORMAT(2, 3);

  // The same for a damaged record that later phases would trust: the
  // phase that found it ends, and then the link (as after error).
  void report_damage(const char* format, ...) const QUARN_PRINTF_FORMAT(2, 3);

  virtual int elfsize() const = 0;
  virtual bool is_big_endian() const = 0;
  virtual Dynobj* as_dynobj() { return nullptr; }
  virtual Pluginobj* as_pluginobj() { return nullptr; }

  bool is_incremental_standin() const { return this->do_is_incremental_standin(); }
  Timespec file_mtime() { return this->do_file_mtime(); }

  void read_symbols(Read_symbols_views* sd) { this->do_read_symbols(sd); }
  // After read_symbols, in the same task: works out ahead what the layout
  // and symbol adding of this object need that depends on it alone.
  void prepare_layout(Read_symbols_views* sd) { this->do_prepare_layout(sd); }
  void layout(Global_symbol_table* symtab, Output_layout* layout, Read_symbols_views* sd)
  { this->do_layout(symtab, layout, sd); }
  void add_symbols(Global_symbol_table* symtab, Read_symbols_views* sd, Output_layout* layout)
  { this->do_add_symbols(symtab, sd, layout); }
  Member_need should_include_member(Global_symbol_table* symtab, Output_layout* layout,
                                    Read_symbols_views* sd, std::string* why)
  { return this->do_should_include_member(symtab, layout, sd, why); }
  void visit_defined_globals(Read_symbols_views* sd,
                             Library_base::Symbol_visitor_base* visitor)
  { this->do_visit_defined_globals(sd, visitor); }

  // Section accessors.
  const unsigned char* section_contents(unsigned int shndx, uint64_t* plen, bool cache)
  { return this->do_section_contents(shndx, plen, cache); }

  // Whether the bytes section_contents gives for SHNDX without caching stay
  // at their address, unchanged, until the link ends (a file kept mapped),
  // so that tables may point at them instead of copying them.
  bool section_contents_last(unsigned int shndx)
  { return this->do_section_contents_last(shndx); }
  uint64_t section_size(unsigned int shndx) { return this->do_section_size(shndx); }
  std::string section_name(unsigned int shndx) { return this->do_section_name(shndx); }
  uint64_t section_flags(unsigned int shndx) { return this->do_section_flags(shndx); }
  uint64_t section_entsize(unsigned int shndx) { return this->do_section_entsize(shndx); }
  uint64_t section_address(unsigned int shndx) { return this->do_section_address(shndx); }
  uint32_t section_type(unsigned int shndx) { return this->do_section_type(shndx); }
  uint32_t section_link(unsigned int shndx) { return this->do_section_link(shndx); }
  uint32_t section_info(unsigned int shndx) { return this->do_section_info(shndx); }
  uint64_t section_addralign(unsigned int shndx) { return this->do_section_addralign(shndx); }

  Output_section* output_section(unsigned int shndx) const
  { return this->do_output_section(shndx); }
  uint64_t output_section_address(unsigned int shndx)
  { return this->do_output_section_address(shndx); }
  uint64_t output_section_offset(unsigned int shndx) const
  { return this->do_output_section_offset(shndx); }

  Symtab_xindex* initialize_xindex() { return this->do_initialize_xindex(); }
  Symtab_xindex* xindex() const { return this->xindex_.get(); }
  // Takes ownership; an object holds one table at most.
  void set_xindex(Symtab_xindex* xindex);

  void tally_global_symbols(size_t* defined, size_t* used) const
  { this->do_tally_global_symbols(defined, used); }
  const std::vector<Global_symbol*>* get_global_symbols() const
  { return this->do_get_global_symbols(); }

  // Notes the split-stack marker sections; true when NAME is one of them.
  bool note_split_stack_section(const char* name);

  // Records the warning of a ".gnu.warning.SYMBOL" section; true when NAME
  // is one.
  bool note_warning_section(const char* name, unsigned int shndx,
                            Global_symbol_table* symtab);

  // The compressed-section map; null until built.
  Compressed_section_map* compressed_sections() const { return this->compressed_sections_.get(); }
  void set_compressed_sections(Compressed_section_map* map)
  { this->compressed_sections_.reset(map); }

  // The contents of section SHNDX, uncompressed when it is in the map. With
  // *IS_NEW set the caller owns the buffer (free with free()).
  const unsigned char* expanded_section_contents(unsigned int shndx, uint64_t* plen,
                                                 bool* is_new, uint64_t* palign = nullptr);

  // Frees the uncompressed buffers kept in the map.
  void free_expanded_section_contents();

  // What prepare_layout found, or null; freed after layout (the merged
  // strings' splits after the second pass, when there is one).
  const Layout_preparation* layout_preparation() const { return this->layout_prep_.get(); }
  void free_layout_preparation();
  // Moves the strings of merged section SHNDX as split ahead into *SCAN,
  // when they were and the section still has LENGTH bytes of CHAR_SIZE
  // characters and ADDRALIGN; else false.
  bool take_prescanned_merge_strings(unsigned int shndx, unsigned int char_size,
                                     uint64_t length, uint64_t addralign,
                                     Merge_string_scan* scan);
  // Moves out .eh_frame section SHNDX as taken apart ahead, when it was
  // and with the same relocation section and symbol tables; else null.
  std::unique_ptr<Parsed_eh_frame> take_parsed_eh_frame(unsigned int shndx,
                                                        unsigned int reloc_shndx,
                                                        unsigned int reloc_type,
                                                        uint64_t symbols_size,
                                                        uint64_t symbol_names_size);

  // Views of the whole section-header table and of the section names.
  template<int size, bool big_endian, typename Reader>
  void read_section_headers_and_names(Reader* reader, Read_symbols_views* sd);

 protected:
  virtual bool do_is_incremental_standin() const { return false; }
  virtual Timespec do_file_mtime();
  virtual void do_read_symbols(Read_symbols_views*) = 0;
  virtual void do_prepare_layout(Read_symbols_views*) {}
  void set_layout_preparation(Layout_preparation* prep) { this->layout_prep_.reset(prep); }
  virtual void do_layout(Global_symbol_table*, Output_layout*, Read_symbols_views*) = 0;
  virtual void do_add_symbols(Global_symbol_table*, Read_symbols_views*, Output_layout*) = 0;
  virtual Member_need do_should_include_member(Global_symbol_table*, Output_layout*,
                                               Read_symbols_views*, std::string*) = 0;
  virtual void do_visit_defined_globals(Read_symbols_views*,
                                        Library_base::Symbol_visitor_base*) = 0;
  virtual const unsigned char* do_section_contents(unsigned int, uint64_t*, bool) = 0;
  virtual bool do_section_contents_last(unsigned int) { return false; }
  virtual uint64_t do_section_size(unsigned int) = 0;
  virtual std::string do_section_name(unsigned int) = 0;
  virtual uint64_t do_section_flags(unsigned int) = 0;
  virtual uint64_t do_section_entsize(unsigned int) = 0;
  virtual uint64_t do_section_address(unsigned int) = 0;
  virtual uint32_t do_section_type(unsigned int) = 0;
  virtual uint32_t do_section_link(unsigned int) = 0;
  virtual uint32_t do_section_info(unsigned int) = 0;
  virtual uint64_t do_section_addralign(unsigned int) = 0;
  virtual Output_section* do_output_section(unsigned int) const;
  virtual uint64_t do_output_section_address(unsigned int);
  virtual uint64_t do_output_section_offset(unsigned int) const;
  virtual Symtab_xindex* do_initialize_xindex() = 0;
  virtual void do_tally_global_symbols(size_t*, size_t*) const = 0;
  virtual const std::vector<Global_symbol*>* do_get_global_symbols() const = 0;
  virtual void do_reserved_operation() {}

 private:
  std::string name_;
  Input_file* input_file_;
  off_t offset_;
  unsigned int shnum_;
  bool is_dynamic_ : 1;
  bool is_needed_ : 1;
  bool uses_split_stack_ : 1;
  bool has_no_split_stack_ : 1;
  bool no_export_ : 1;
  bool is_in_system_directory_ : 1;
  bool as_needed_ : 1;
  std::unique_ptr<Symtab_xindex> xindex_;
  std::unique_ptr<Compressed_section_map> compressed_sections_;
  std::unique_ptr<Layout_preparation> layout_prep_;
};

// A relocatable object.
class Relobj : public Object
{
 public:
  Relobj(const std::string& name, Input_file* input_file, off_t offset = 0)
    : Object(name, input_file, false, offset), output_sections_()
  {}
  ~Relobj() override;

  int elfsize() const override { return this->do_elfsize(); }
  bool is_big_endian() const override { return this->do_is_big_endian(); }

  // Whether the section's output offset is not a plain offset.
  bool output_offset_unknown(unsigned int shndx) const
  { return this->do_output_offset_unknown(shndx); }

  void set_section_offset(unsigned int shndx, uint64_t offset)
  { this->do_set_section_offset(shndx, offset); }

  size_t count_of_locals() const { return this->do_count_of_locals(); }
  size_t count_of_output_locals() const { return this->do_count_of_output_locals(); }
  uint64_t local_symtab_offset() const { return this->do_local_symtab_offset(); }

  // The output sections by input section index. Besides a section or
  // null an entry may hold one of two markers: kept by the first of two
  // layout passes, or placement deferred until plugin replacements are
  // read. A marker counts as included but names no output section, so
  // output_section() answers null for it.
  std::vector<Output_section*>& output_sections() { return this->output_sections_; }
  const std::vector<Output_section*>& output_sections() const { return this->output_sections_; }

  static Output_section* kept_by_first_pass_marker()
  { return reinterpret_cast<Output_section*>(static_cast<uintptr_t>(1)); }
  static Output_section* deferred_marker()
  { return reinterpret_cast<Output_section*>(static_cast<uintptr_t>(2)); }
  static bool is_marker(const Output_section* os)
  { return os == kept_by_first_pass_marker() || os == deferred_marker(); }

  // Whether input section SHNDX takes part in the link.
  bool is_section_included(unsigned int shndx) const;

  // Set when a section with relocations got no fixed output offset, so the
  // relocations must be applied after the sections are written.
  bool relocs_after_section_writes() const
  { return this->relocs_after_section_writes_.load(std::memory_order_relaxed); }
  // Threads placing different output sections of one object may each set it.
  void set_relocs_after_section_writes()
  { this->relocs_after_section_writes_.store(true, std::memory_order_relaxed); }

  // The relocation strategies of input relocation section SHNDX (-r and
  // --emit-relocs only); null when none was set.
  Reloc_strategy_list* relocatable_relocs(unsigned int shndx) const
  {
    return shndx < this->reloc_strategies_.size() ? this->reloc_strategies_[shndx] : nullptr;
  }
  void set_relocatable_relocs(unsigned int shndx, Reloc_strategy_list* list);
  // Sizes the table to COUNT empty entries.
  void init_relocatable_relocs(unsigned int count) { this->reloc_strategies_.assign(count, nullptr); }

  // Sizes of the link-once sections this object kept: relocations against
  // discarded copies in other objects are redirected to them. (The members
  // of kept COMDAT groups are in their Kept_section.)
  void set_linkonce_size(unsigned int shndx, uint64_t size)
  { this->linkonce_sizes_[shndx] = size; }
  bool linkonce_size(unsigned int shndx, uint64_t* size) const
  {
    auto p = this->linkonce_sizes_.find(shndx);
    if (p == this->linkonce_sizes_.end())
      return false;
    *size = p->second;
    return true;
  }

  // The saved views between the two layout passes, or null.
  Saved_layout_views* saved_layout_views() const { return this->saved_views_.get(); }

  // The second of two layout passes in steps, for the objects whose first
  // pass recorded its placements. The deciding step works out which
  // recorded sections stay and the key of the output section that takes
  // each, changing nothing but this object, so that threads may decide for
  // several objects at once; false when the object's pass does not split,
  // and layout() must run it whole. The placing step appends the sections
  // of the keys in GROUP (all with a negative GROUP) to their output
  // sections; for one output section it runs object after object in input
  // order. The finishing step, in input order too, lays out the
  // unwind data and hands back the saved views, which the caller may free
  // whenever it likes.
  bool decide_second_pass(Global_symbol_table* symtab)
  { return this->do_decide_second_pass(symtab); }
  void place_decided_sections(Output_layout* layout, int group)
  { this->do_place_decided_sections(layout, group); }
  std::unique_ptr<Saved_layout_views> finish_second_pass(Output_layout* layout)
  { return this->do_finish_second_pass(layout); }
  // Instead of the placing step for GROUP, whose keys share one output
  // section: hands the decided sections of the group, in placing order, to
  // RUN at *CURSOR, to plan when not WRITING (reading only this object's
  // tables) and else to write.
  void run_decided_sections(Input_run* run, int group, Input_run_cursor* cursor, bool writing)
  { this->do_run_decided_sections(run, group, cursor, writing); }

  // Places the sections whose layout waited for plugin replacements.
  void finish_deferred_layout(Output_layout* layout) { this->do_finish_deferred_layout(layout); }

  // Local symbols.
  uint64_t local_symbol_value(unsigned int symndx, uint64_t addend) const
  { return this->do_local_symbol_value(symndx, addend); }
  unsigned int local_plt_offset(unsigned int symndx) const
  { return this->do_local_plt_offset(symndx); }
  bool local_has_got_offset(unsigned int symndx, unsigned int got_type, uint64_t addend) const
  { return this->do_local_has_got_entry(symndx, got_type, addend); }
  unsigned int local_got_offset(unsigned int symndx, unsigned int got_type,
                                uint64_t addend) const
  { return this->do_local_got_offset(symndx, got_type, addend); }
  void set_local_got_offset(unsigned int symndx, unsigned int got_type, unsigned int got_offset,
                            uint64_t addend)
  { this->do_set_local_got_offset(symndx, got_type, got_offset, addend); }
  bool local_is_tls(unsigned int symndx) const { return this->do_local_is_tls(symndx); }
  void for_all_local_got_entries(Got_offset_list::Visitor* visitor) const
  { this->do_for_all_local_got_entries(visitor); }

  // Local symbol output, in the order the layout calls them.
  // prepare_local_symbol_count may run first, for several objects at once
  // (each by one thread, its file held): it decides which locals go out
  // without touching anything shared; count_local_symbols then only adds
  // their names to the pools.
  void prepare_local_symbol_count() { this->do_prepare_local_symbol_count(); }
  void count_local_symbols(String_pool* strtab, String_pool* dynstr)
  { this->do_count_local_symbols(strtab, dynstr); }
  unsigned int finalize_local_symbols(unsigned int index, uint64_t off,
                                      Global_symbol_table* symtab)
  { return this->do_finalize_local_symbols(index, off, symtab); }
  unsigned int assign_local_dynsym_indexes(unsigned int index)
  { return this->do_assign_local_dynsym_indexes(index); }
  void set_local_dynsym_offset(uint64_t off) { this->do_set_local_dynsym_offset(off); }

 protected:
  void set_saved_layout_views(Saved_layout_views* views) { this->saved_views_.reset(views); }
  std::unique_ptr<Saved_layout_views> take_saved_layout_views()
  { return std::move(this->saved_views_); }
  virtual bool do_decide_second_pass(Global_symbol_table*) { return false; }
  virtual void do_place_decided_sections(Output_layout*, int) {}
  // Only objects that decide reach it.
  virtual void do_run_decided_sections(Input_run*, int, Input_run_cursor*, bool)
  { quarn_unreachable(); }
  virtual std::unique_ptr<Saved_layout_views> do_finish_second_pass(Output_layout*)
  { return nullptr; }

  // The operations below are answered by every concrete object;
  // Sized_relobj_file reads the answers from its file.
  virtual void do_finish_deferred_layout(Output_layout*) = 0;
  virtual uint64_t do_local_symbol_value(unsigned int, uint64_t) const = 0;
  virtual unsigned int do_local_plt_offset(unsigned int) const = 0;
  virtual bool do_local_has_got_entry(unsigned int, unsigned int, uint64_t) const = 0;
  virtual unsigned int do_local_got_offset(unsigned int, unsigned int, uint64_t) const = 0;
  virtual void do_set_local_got_offset(unsigned int, unsigned int, unsigned int, uint64_t) = 0;
  virtual bool do_local_is_tls(unsigned int) const = 0;
  virtual void do_for_all_local_got_entries(Got_offset_list::Visitor*) const = 0;
  virtual void do_prepare_local_symbol_count() {}
  virtual void do_count_local_symbols(String_pool*, String_pool*) = 0;
  virtual unsigned int do_finalize_local_symbols(unsigned int, uint64_t,
                                                 Global_symbol_table*) = 0;
  virtual unsigned int do_assign_local_dynsym_indexes(unsigned int) = 0;
  virtual void do_set_local_dynsym_offset(uint64_t) = 0;

  Output_section* do_output_section(unsigned int shndx) const override;
  virtual bool do_output_offset_unknown(unsigned int shndx) const = 0;
  virtual void do_set_section_offset(unsigned int shndx, uint64_t offset) = 0;
  virtual size_t do_count_of_locals() const = 0;
  virtual size_t do_count_of_output_locals() const = 0;
  virtual uint64_t do_local_symtab_offset() const = 0;
  virtual int do_elfsize() const = 0;
  virtual bool do_is_big_endian() const = 0;

 private:
  std::vector<Output_section*> output_sections_;
  std::vector<Reloc_strategy_list*> reloc_strategies_;
  std::unique_ptr<Saved_layout_views> saved_views_;
  std::atomic<bool> relocs_after_section_writes_{false};
  std::unordered_map<unsigned int, uint64_t> linkonce_sizes_;
};

// The address-size-dependent part of a relocatable object.
template<int size, bool big_endian>
class Sized_relobj_file;

template<int size, bool big_endian>
class Sized_relobj : public Relobj
{
 public:
  typedef typename elf::Elf_types<size>::Elf_Addr Address;
  static const Address invalid_address = static_cast<Address>(-1);

  Sized_relobj(const std::string& name, Input_file* input_file, off_t offset = 0)
    : Relobj(name, input_file, offset), section_offsets_()
  {}

  std::vector<Address>& section_offsets() { return this->section_offsets_; }
  const std::vector<Address>& section_offsets() const { return this->section_offsets_; }

  // The object as a relocatable file read from disk, or null for an object
  // with no file behind it.
  virtual Sized_relobj_file<size, big_endian>* as_sized_relobj_file() { return nullptr; }
  virtual const Sized_relobj_file<size, big_endian>* as_sized_relobj_file_alt() const
  { return nullptr; }

  // The offset of input section SHNDX in its output section; all ones when
  // it is not a plain offset.
  Address get_output_section_offset(unsigned int shndx) const
  {
    if (shndx >= this->section_offsets_.size())
      quarn_unreachable();
    return this->section_offsets_[shndx];
  }

 protected:
  // The GOT entries of a local symbol are kept per (symbol, addend).
  struct Local_got_key
  {
    unsigned int symndx;
    uint64_t addend;
    bool operator==(const Local_got_key& other) const
    { return this->symndx == other.symndx && this->addend == other.addend; }
  };
  struct Local_got_key_hash
  {
    size_t operator()(const Local_got_key& key) const
    {
      uint32_t h = (0x84222325U ^ key.symndx) * 435U;
      h = (h ^ static_cast<uint32_t>(key.addend)) * 435U;
      return h;
    }
  };
  typedef std::unordered_map<Local_got_key, std::unique_ptr<Got_offset_list>, Local_got_key_hash>
    Local_got_offsets;

  bool do_local_has_got_entry(unsigned int symndx, unsigned int got_type,
                              uint64_t addend) const override;
  unsigned int do_local_got_offset(unsigned int symndx, unsigned int got_type,
                                   uint64_t addend) const override;
  void do_set_local_got_offset(unsigned int symndx, unsigned int got_type,
                               unsigned int got_offset, uint64_t addend) override;
  void do_for_all_local_got_entries(Got_offset_list::Visitor* visitor) const override;

  uint64_t do_output_section_offset(unsigned int shndx) const override;
  uint64_t do_output_section_address(unsigned int shndx) override;
  bool do_output_offset_unknown(unsigned int shndx) const override;
  void do_set_section_offset(unsigned int shndx, uint64_t offset) override;
  int do_elfsize() const override { return size; }
  bool do_is_big_endian() const override { return big_endian; }

 private:
  std::vector<Address> section_offsets_;
  Local_got_offsets local_got_offsets_;
};

// A relocatable ELF file read from disk.
template<int size, bool big_endian>
class Sized_relobj_file : public Sized_relobj<size, big_endian>
{
 public:
  typedef typename elf::Elf_types<size>::Elf_Addr Address;
  typedef Elf_file_reader<size, big_endian, Object> Reader;
  static const int sym_size = elf::Elf_sizes<size>::sym_size;
  static const int shdr_size = elf::Elf_sizes<size>::shdr_size;

  Sized_relobj_file(const std::string& name, Input_file* input_file, off_t offset,
                    const elf::Ehdr<size, big_endian>& ehdr);
  ~Sized_relobj_file() override;

  // The factory's call after construction.
  void setup() { this->do_initial_setup(); }

  Sized_relobj_file<size, big_endian>* as_sized_relobj_file() override { return this; }

  // Whether local symbol SYMNDX may reach the output symbol table.
  bool is_local_symbol_kept(unsigned int symndx) { return this->do_is_local_symbol_kept(symndx); }

  Reader* elf_file() { return &this->elf_file_; }
  int e_type() const { return this->e_type_; }
  unsigned int symtab_shndx() const { return this->symtab_shndx_; }
  size_t local_symbol_count() const { return this->local_symbol_count_; }
  size_t defined_count() const { return this->defined_count_; }
  bool has_eh_frame() const { return this->has_eh_frame_; }
  std::vector<Local_symbol_value<size>>& local_values() { return this->local_values_; }

  // The global symbol of symbol index SYMNDX, null for a local.
  Global_symbol* global_symbol(unsigned int symndx) const;

  // The reading step; backends that read more call it first.
  void base_read_symbols(Read_symbols_views* sd);

  // The section index and value of symbol SYMNDX, extended indexes resolved.
  unsigned int symbol_section_and_value(unsigned int symndx, Address* value,
                                        bool* is_ordinary);

  // The name of symbol SYMNDX, or null.
  const char* symbol_name_at(unsigned int symndx);

  // The header of the section called NAME, searching after header AFTER
  // when given; null when none.
  const unsigned char* section_header_by_name(const unsigned char* shdrs, const char* name,
                                              const char* names, uint64_t names_size,
                                              const unsigned char* after);

  // The symbol whose range contains OFFSET of section SHNDX.
  bool find_enclosing_symbol(unsigned int shndx, uint64_t offset, Enclosing_symbol_info* info);

  // The text that names a place in section SHNDX for messages about a
  // relocation there.
  std::string location_text(unsigned int shndx, uint64_t offset);

  // Records each local symbol's input value and section index from the
  // symbol table (the input side of the local values).
  void read_local_input_values();

  // Locals plus globals.
  size_t symbol_count() const { return this->local_symbol_count_ + this->symbols_.size(); }

  // The record of local SYMNDX; an internal error beyond the table.
  Local_symbol_value<size>& local_symbol(unsigned int symndx)
  {
    if (symndx >= this->local_values_.size())
      quarn_unreachable();
    return this->local_values_[symndx];
  }
  const Local_symbol_value<size>& local_symbol(unsigned int symndx) const
  {
    if (symndx >= this->local_values_.size())
      quarn_unreachable();
    return this->local_values_[symndx];
  }
  unsigned int symtab_index(unsigned int symndx) const
  { return this->local_symbol(symndx).output_symtab_index(); }
  unsigned int dynsym_index(unsigned int symndx) const
  { return this->local_symbol(symndx).output_dynsym_index(); }
  unsigned int local_symbol_input_shndx(unsigned int symndx, bool* is_ordinary) const
  { return this->local_symbol(symndx).input_shndx(is_ordinary); }
  void set_must_have_output_symtab_entry(unsigned int symndx)
  { this->local_symbol(symndx).set_must_have_output_symtab_entry(); }
  void set_needs_output_dynsym_entry(unsigned int symndx)
  { this->local_symbol(symndx).set_needs_output_dynsym_entry(); }

  // PLT entries of local symbols (indirect functions).
  void set_local_plt_offset(unsigned int symndx, unsigned int plt_offset);
  bool has_local_plt_entry(unsigned int symndx) const
  { return this->local_plt_offsets_.count(symndx) != 0; }

  // The output value of local SYMNDX from record LV into record LV_OUT (which
  // may be LV itself), for the given relocatable flag, output sections and
  // section offsets.
  Final_value_status compute_final_local_value_internal(
      unsigned int symndx, const Local_symbol_value<size>* lv, Local_symbol_value<size>* lv_out,
      bool relocatable, const std::vector<Output_section*>& out_sections,
      const std::vector<Address>& out_offsets, const Global_symbol_table* symtab);
  Final_value_status finalize_local_value(unsigned int symndx,
                                          const Local_symbol_value<size>* lv,
                                          Local_symbol_value<size>* lv_out,
                                          const Global_symbol_table* symtab);

  // For a section discarded in favour of another copy: the kept copy's
  // output address (*FOUND false when it cannot be matched), its owner and
  // the link record.
  Address kept_section_address(unsigned int shndx, std::string_view name, bool* found);
  Relobj* kept_section_owner(unsigned int shndx, unsigned int* signature_symndx) const;
  bool find_kept_comdat_link(unsigned int shndx, bool* is_comdat,
                             unsigned int* signature_symndx, uint64_t* psize,
                             Kept_section** kept) const;

  // Decides which locals go to .symtab and .dynsym and counts them, without
  // touching the shared string pools: the layout may run it for many
  // objects in parallel (each under its own file lock) before counting
  // interns the names one object at a time.
  void decide_local_symbols();

  // Writes this object's locals into .symtab and .dynsym.
  void write_local_symbols(Mapped_output_file* of, const String_pool* strtab,
                           const String_pool* dynstr, Output_symtab_xindex* symtab_xindex,
                           Output_symtab_xindex* dynsym_xindex, uint64_t symtab_off);

  size_t output_local_dynsym_count() const { return this->output_local_dynsym_count_; }
  void set_output_local_symbol_count(size_t count) { this->output_local_symbol_count_ = count; }

  // Whether some sections wait for plugin replacements.
  bool is_deferred_layout() const { return this->is_deferred_layout_; }
  const std::vector<Deferred_section>& deferred_sections() const
  { return this->deferred_sections_; }
  const std::vector<Deferred_section>& deferred_reloc_sections() const
  { return this->deferred_reloc_sections_; }

  const Sized_relobj_file<size, big_endian>* as_sized_relobj_file_alt() const override
  { return this; }

  // --- h24: relocation passes (begin)
  // The relocation passes: reading the relocations, handing them to the
  // garbage collector and to the scanner, then copying the sections into
  // the output and applying the relocations there.
  void read_object_relocs(struct Object_relocs_data* rd) { this->do_read_relocs(rd); }
  void gc_process_object_relocs(Global_symbol_table* symtab, Output_layout* layout,
                                Object_relocs_data* rd)
  { this->do_gc_process_relocs(symtab, layout, rd); }
  void scan_object_relocs(Global_symbol_table* symtab, Output_layout* layout,
                          Object_relocs_data* rd)
  { this->do_scan_relocs(symtab, layout, rd); }
  void relocate_object(const Global_symbol_table* symtab, const Output_layout* layout,
                       Mapped_output_file* of)
  { this->do_relocate(symtab, layout, of); }
  // The relocation data kept from reading to scanning, or null.
  Object_relocs_data* saved_relocs_data() const { return this->relocs_data_; }
  void set_saved_relocs_data(Object_relocs_data* rd) { this->relocs_data_ = rd; }
  // The output bytes of section SHNDX while the object is relocated.
  unsigned char* get_output_view(unsigned int shndx, uint64_t* plen) const
  { return this->do_get_output_view(shndx, plen); }
  // Applies the relocation sections with index in [FIRST, LAST].
  void relocate_section_range(const Global_symbol_table* symtab, const Output_layout* layout,
                              const unsigned char* pshdrs, Mapped_output_file* of,
                              class Section_output_views* views, unsigned int first,
                              unsigned int last);
  // Fill and empty the output-address tables of the merged-section locals.
  void prepare_merged_local_maps();
  void release_merged_local_maps();

 protected:
  virtual void do_read_relocs(Object_relocs_data* rd);
  virtual void do_gc_process_relocs(Global_symbol_table* symtab, Output_layout* layout,
                                    Object_relocs_data* rd);
  virtual void do_scan_relocs(Global_symbol_table* symtab, Output_layout* layout,
                              Object_relocs_data* rd);
  virtual void do_relocate(const Global_symbol_table* symtab, const Output_layout* layout,
                           Mapped_output_file* of);
  virtual void do_relocate_sections(const Global_symbol_table* symtab,
                                    const Output_layout* layout, const unsigned char* pshdrs,
                                    Mapped_output_file* of, Section_output_views* views);
  virtual unsigned char* do_get_output_view(unsigned int shndx, uint64_t* plen) const;
  void write_sections(const Output_layout* layout, const unsigned char* pshdrs,
                      Mapped_output_file* of, Section_output_views* views);

 private:
  Object_relocs_data* relocs_data_ = nullptr;
  Section_output_views* output_views_ = nullptr;

 public:
  // --- h24 (end)

 protected:
  void do_finish_deferred_layout(Output_layout* layout) override;
  uint64_t do_local_symbol_value(unsigned int symndx, uint64_t addend) const override;
  unsigned int do_local_plt_offset(unsigned int symndx) const override;
  bool do_local_is_tls(unsigned int symndx) const override
  { return this->local_symbol(symndx).is_tls_symbol(); }
  void do_prepare_local_symbol_count() override { this->decide_local_symbols(); }
  void do_count_local_symbols(String_pool* strtab, String_pool* dynstr) override;
  unsigned int do_finalize_local_symbols(unsigned int index, uint64_t off,
                                         Global_symbol_table* symtab) override;
  unsigned int do_assign_local_dynsym_indexes(unsigned int index) override;
  void do_set_local_dynsym_offset(uint64_t off) override;

  virtual void do_initial_setup();
  virtual bool do_scan_special_sections(Read_symbols_views* sd);
  virtual bool do_is_local_symbol_kept(unsigned int) { return true; }

  void do_read_symbols(Read_symbols_views* sd) override { this->base_read_symbols(sd); }
  void do_prepare_layout(Read_symbols_views* sd) override;
  void do_layout(Global_symbol_table*, Output_layout*, Read_symbols_views*) override;
  bool do_decide_second_pass(Global_symbol_table* symtab) override;
  void do_place_decided_sections(Output_layout* layout, int group) override;
  void do_run_decided_sections(Input_run* run, int group, Input_run_cursor* cursor,
                               bool writing) override;
  std::unique_ptr<Saved_layout_views> do_finish_second_pass(Output_layout* layout) override;
  void do_add_symbols(Global_symbol_table*, Read_symbols_views*, Output_layout*) override;
  Member_need do_should_include_member(Global_symbol_table*, Output_layout*,
                                       Read_symbols_views*, std::string*) override;
  void do_visit_defined_globals(Read_symbols_views*,
                                Library_base::Symbol_visitor_base*) override;

  const unsigned char* do_section_contents(unsigned int shndx, uint64_t* plen,
                                           bool cache) override;
  bool do_section_contents_last(unsigned int shndx) override;
  uint64_t do_section_size(unsigned int shndx) override
  { return this->elf_file_.section_size(shndx); }
  std::string do_section_name(unsigned int shndx) override
  { return this->elf_file_.section_name(shndx); }
  uint64_t do_section_flags(unsigned int shndx) override
  { return this->elf_file_.section_flags(shndx); }
  uint64_t do_section_entsize(unsigned int shndx) override;
  uint64_t do_section_address(unsigned int shndx) override
  { return this->elf_file_.section_addr(shndx); }
  uint32_t do_section_type(unsigned int shndx) override
  { return this->elf_file_.section_type(shndx); }
  uint32_t do_section_link(unsigned int shndx) override
  { return this->elf_file_.section_link(shndx); }
  uint32_t do_section_info(unsigned int shndx) override
  { return this->elf_file_.section_info(shndx); }
  uint64_t do_section_addralign(unsigned int shndx) override
  { return this->elf_file_.section_addralign(shndx); }

  Symtab_xindex* do_initialize_xindex() override;
  void do_tally_global_symbols(size_t* defined, size_t* used) const override;
  const std::vector<Global_symbol*>* do_get_global_symbols() const override
  { return &this->symbols_; }

  size_t do_count_of_locals() const override { return this->local_symbol_count_; }
  size_t do_count_of_output_locals() const override { return this->output_local_symbol_count_; }
  uint64_t do_local_symtab_offset() const override { return this->local_symbol_offset_; }

 private:
  void locate_symbol_table(const unsigned char* pshdrs);

  // Section layout helpers.
  // In the second layout pass: drops allocated section SHNDX (named NAME)
  // when collection found it unused (REACHED holds the marks of the
  // object's REACHED_COUNT sections) or folding merged it into another,
  // saying so when asked to.
  bool drop_if_unused(Global_symbol_table* symtab, unsigned int shndx, const char* name,
                      uint64_t sh_flags, const unsigned char* reached, size_t reached_count);
  // Goes through the sections the first layout pass recorded, in section
  // order: drops those that collection or folding removed, hands the unwind
  // sections to EH_FRAMES and calls KEEP(record, header, name) for the rest.
  template<typename Keep>
  void walk_recorded_sections(Global_symbol_table* symtab, std::vector<unsigned int>* eh_frames,
                              Keep keep);
  // The second layout pass over the recorded sections in one go: places
  // the sections that stay, whose relocation sections are in RELOC_SHNDX.
  void place_recorded_sections(Global_symbol_table* symtab, Output_layout* layout,
                               const unsigned int* reloc_shndx,
                               std::vector<unsigned int>* eh_frame_sections);
  // Reads COMDAT group SHNDX ahead into PREP when nothing in it is amiss.
  void prepare_group(const Read_symbols_views* sd, unsigned int shndx,
                     const unsigned char* pshdrs, Layout_preparation* prep);
  // admit_section_group for a group read ahead.
  bool admit_prepared_group(Output_layout* layout, const Prepared_group& group,
                            const unsigned char* shdrs, const char* section_names,
                            bool names_last, std::vector<bool>* omit);
  bool admit_section_group(Global_symbol_table* symtab, Output_layout* layout,
                           unsigned int shndx, const char* name,
                           const unsigned char* shdrs, const char* section_names,
                           uint64_t section_names_size, bool names_last,
                           std::vector<bool>* omit);
  bool admit_linkonce_section(Output_layout* layout, unsigned int shndx, const char* name,
                              const unsigned char* shdr);
  void place_section(Output_layout* layout, unsigned int shndx, const char* name,
                     const unsigned char* shdr, unsigned int sh_type, unsigned int reloc_shndx,
                     unsigned int reloc_type);
  void layout_eh_frame_section(Output_layout* layout, const unsigned char* symbols,
                               uint64_t symbols_size, const unsigned char* symbol_names,
                               uint64_t symbol_names_size, unsigned int shndx,
                               const unsigned char* shdr, unsigned int reloc_shndx,
                               unsigned int reloc_type);
  void layout_reloc_section(Output_layout* layout, unsigned int shndx, const char* name,
                            const unsigned char* shdr);
  void record_placement(unsigned int shndx, Output_section* os, uint64_t offset,
                        unsigned int reloc_shndx);
  void read_gnu_property_notes(Output_layout* layout, unsigned int shndx);
  // Records the link of discarded section SHNDX; the first link of a
  // section stays.
  void add_kept_comdat_link(unsigned int shndx, const Kept_comdat_link& link);
  const Kept_comdat_link* find_kept_comdat_link_record(unsigned int shndx) const;
  // Reads the local symbol table for counting and writing; false when the
  // object has none.
  bool local_symbol_views(const unsigned char** psyms, const unsigned char** pnames,
                          uint64_t* names_size);

  Reader elf_file_;
  int e_type_;
  unsigned int symtab_shndx_;
  size_t local_symbol_count_;
  size_t output_local_symbol_count_;
  uint64_t local_symbol_offset_;
  uint64_t local_dynsym_offset_;
  std::vector<Global_symbol*> symbols_;
  size_t defined_count_;
  std::vector<Local_symbol_value<size>> local_values_;
  bool has_eh_frame_;
  size_t output_local_dynsym_count_ = 0;
  // A name that counting interns: its string-table offset, length and
  // pool hash (found while deciding, which may run in parallel), and
  // whether it is for .dynsym. Once interned, HASH holds the pool key until
  // the symbols are written.
  struct Pending_local_name
  {
    uint32_t offset;
    uint32_t length : 31;
    uint32_t dynamic : 1;
    uint32_t hash;
  };
  std::vector<Pending_local_name> pending_local_names_;
  bool local_names_interned_ = false;
  bool locals_decided_ = false;
  std::unordered_map<unsigned int, unsigned int> local_plt_offsets_;
  Kept_comdat_links kept_comdat_links_;
  // For each section, one more than the position of its link in
  // kept_comdat_links_, 0 for none; empty until the first link. Relocations
  // against discarded sections ask for their link one by one.
  std::vector<uint32_t> kept_link_slots_;
  bool is_deferred_layout_ = false;
  std::vector<Deferred_section> deferred_sections_;
  std::vector<Deferred_section> deferred_reloc_sections_;
};

// Builds the compressed-section map of an object from its section headers
// and names; decompresses some sections at once when DECOMPRESS_EARLY.
template<int size, bool big_endian>
Compressed_section_map* build_compressed_section_map(const unsigned char* pshdrs,
                                                     unsigned int shnum, const char* names,
                                                     uint64_t names_size, Object* object,
                                                     bool decompress_early);

// The checks of the identification bytes: true when the header is usable,
// with the class in *SIZE and the byte order in *BIG_ENDIAN; otherwise
// *ERROR holds the message.
bool validate_elf_ident(const unsigned char* p, off_t bytes, int* size, bool* big_endian,
                        std::string* error);

// A view of the first bytes (64 at most) of INPUT_FILE at OFFSET; true when
// they begin with the ELF magic.
bool is_elf_input(Input_file* input_file, off_t offset, const unsigned char** start,
                  int* read_size);

// The object for an ELF input, or null (after reporting why). With
// PUNCONFIGURED the caller wants to hear, instead of an error, that the
// file is for another target.
Object* make_elf_object(const std::string& name, Input_file* input_file, off_t offset,
                        const unsigned char* p, off_t bytes, bool* punconfigured);

// Deletes OBJECT, which the link did not take. The input file opened for it
// alone (a file of its own, not a member inside an archive's file, which
// the archive keeps) is handed back; the caller deletes it once no task
// holds the file. Null when there is no such file.
std::unique_ptr<Input_file> discard_object(Object* object);

// Every input relocatable and shared object, in command-line order.
class Input_object_list
{
 public:
  typedef std::vector<Relobj*>::const_iterator Relobj_iterator;
  typedef std::vector<Dynobj*>::const_iterator Dynobj_iterator;

  Input_object_list() = default;

  Input_object_list(const Input_object_list&) = delete;
  Input_object_list& operator=(const Input_object_list&) = delete;

  // Adds OBJECT; false when a shared object of the same soname is there.
  bool add_object(Object* object);

  Relobj_iterator relobj_begin() const { return this->relobjs_.begin(); }
  Relobj_iterator relobj_end() const { return this->relobjs_.end(); }
  Dynobj_iterator dynobj_begin() const { return this->dynobjs_.begin(); }
  Dynobj_iterator dynobj_end() const { return this->dynobjs_.end(); }

  int number_of_relobjs() const { return static_cast<int>(this->relobjs_.size()); }
  int number_of_dynobjs() const { return static_cast<int>(this->dynobjs_.size()); }
  int number_of_input_objects() const { return this->number_of_relobjs() + this->number_of_dynobjs(); }

  // The --print-symbol-counts report.
  void write_symbol_counts(const Global_symbol_table* symtab) const;

  // Checks the DT_NEEDED names of the shared objects against their
  // sonames, once every input is read.
  void verify_needed_libraries();

  // The --cref table, to FILE.
  void write_cross_reference(const Global_symbol_table* symtab, FILE* file) const;

 private:
  std::vector<Relobj*> relobjs_;
  std::vector<Dynobj*> dynobjs_;
  std::unordered_map<std::string, Dynobj*> sonames_;
};

// Installs the local-symbol services that the output relocation and GOT
// records call (symbol indexes, values, GOT offsets of locals).
void install_local_symbol_services();

} // namespace quarn

#endif // QUARN_LINKER_INPUT_OBJECT_H
