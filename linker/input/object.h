// Input objects: the class tree of everything that contributes sections or
// symbols to a link, the reading of relocatable ELF objects, and the list
// that keeps the relocatable and shared objects in command-line order.
#ifndef QUARN_LINKER_INPUT_OBJECT_H
#define QUARN_LINKER_INPUT_OBJECT_H

#include <sys/types.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "elf/elf.h"
#include "linker/driver/errors.h"
#include "linker/driver/fileread.h"
#include "linker/driver/inputfile.h"
#include "linker/input/archive.h"
#include "linker/input/elfread.h"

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

// The value of one local symbol of an input object. Local symbol output
// fills in the output side; reading records the input side.
template<int size>
class Local_symbol_value
{
 public:
  typedef typename elf::Elf_types<size>::Elf_Addr Value;

  Local_symbol_value()
    : input_value_(0), input_shndx_(0), is_ordinary_shndx_(false), is_section_symbol_(false),
      is_tls_symbol_(false), is_ifunc_symbol_(false)
  {}

  Value input_value() const { return this->input_value_; }
  void set_input_value(Value value) { this->input_value_ = value; }

  unsigned int input_shndx(bool* is_ordinary) const
  {
    *is_ordinary = this->is_ordinary_shndx_;
    return this->input_shndx_;
  }
  void set_input_shndx(unsigned int shndx, bool is_ordinary)
  {
    this->input_shndx_ = shndx;
    this->is_ordinary_shndx_ = is_ordinary;
  }

  bool is_section_symbol() const { return this->is_section_symbol_; }
  void set_is_section_symbol() { this->is_section_symbol_ = true; }
  bool is_tls_symbol() const { return this->is_tls_symbol_; }
  void set_is_tls_symbol() { this->is_tls_symbol_ = true; }
  bool is_ifunc_symbol() const { return this->is_ifunc_symbol_; }
  void set_is_ifunc_symbol() { this->is_ifunc_symbol_ = true; }

 private:
  Value input_value_;
  unsigned int input_shndx_;
  bool is_ordinary_shndx_ : 1;
  bool is_section_symbol_ : 1;
  bool is_tls_symbol_ : 1;
  bool is_ifunc_symbol_ : 1;
};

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
      report_internal_error("object", __LINE__, "input_file");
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

  virtual int elfsize() const = 0;
  virtual bool is_big_endian() const = 0;
  virtual Dynobj* as_dynobj() { return nullptr; }
  virtual Pluginobj* as_pluginobj() { return nullptr; }

  bool is_incremental_standin() const { return this->do_is_incremental_standin(); }
  Timespec file_mtime() { return this->do_file_mtime(); }

  void read_symbols(Read_symbols_views* sd) { this->do_read_symbols(sd); }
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

  // Views of the whole section-header table and of the section names.
  template<int size, bool big_endian, typename Reader>
  void read_section_headers_and_names(Reader* reader, Read_symbols_views* sd);

 protected:
  virtual bool do_is_incremental_standin() const { return false; }
  virtual Timespec do_file_mtime();
  virtual void do_read_symbols(Read_symbols_views*) = 0;
  virtual void do_layout(Global_symbol_table*, Output_layout*, Read_symbols_views*) = 0;
  virtual void do_add_symbols(Global_symbol_table*, Read_symbols_views*, Output_layout*) = 0;
  virtual Member_need do_should_include_member(Global_symbol_table*, Output_layout*,
                                               Read_symbols_views*, std::string*) = 0;
  virtual void do_visit_defined_globals(Read_symbols_views*,
                                        Library_base::Symbol_visitor_base*) = 0;
  virtual const unsigned char* do_section_contents(unsigned int, uint64_t*, bool) = 0;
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

  // The output sections by input section index.
  std::vector<Output_section*>& output_sections() { return this->output_sections_; }
  const std::vector<Output_section*>& output_sections() const { return this->output_sections_; }

 protected:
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

  // The object as a relocatable file read from disk, or null (the
  // incremental stand-ins).
  virtual Sized_relobj_file<size, big_endian>* as_sized_relobj_file() { return nullptr; }

 protected:
  uint64_t do_output_section_offset(unsigned int shndx) const override;
  uint64_t do_output_section_address(unsigned int shndx) override;
  bool do_output_offset_unknown(unsigned int shndx) const override;
  void do_set_section_offset(unsigned int shndx, uint64_t offset) override;
  int do_elfsize() const override { return size; }
  bool do_is_big_endian() const override { return big_endian; }

 private:
  std::vector<Address> section_offsets_;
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

 protected:
  virtual void do_initial_setup();
  virtual bool do_scan_special_sections(Read_symbols_views* sd);
  virtual bool do_is_local_symbol_kept(unsigned int) { return true; }

  void do_read_symbols(Read_symbols_views* sd) override { this->base_read_symbols(sd); }
  void do_layout(Global_symbol_table*, Output_layout*, Read_symbols_views*) override;
  void do_add_symbols(Global_symbol_table*, Read_symbols_views*, Output_layout*) override;
  Member_need do_should_include_member(Global_symbol_table*, Output_layout*,
                                       Read_symbols_views*, std::string*) override;
  void do_visit_defined_globals(Read_symbols_views*,
                                Library_base::Symbol_visitor_base*) override;

  const unsigned char* do_section_contents(unsigned int shndx, uint64_t* plen,
                                           bool cache) override;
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

} // namespace quarn

#endif // QUARN_LINKER_INPUT_OBJECT_H
