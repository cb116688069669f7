// Incremental linking: the record of what a link did (inputs, input
// sections, COMDAT groups, archives with their unused symbols, scripts,
// relocation records against global symbols) and the five sections that
// carry it in the output for a later update.
#ifndef QUARN_LINKER_INCREMENTAL_INCREMENTAL_H
#define QUARN_LINKER_INCREMENTAL_INCREMENTAL_H

#include <cstdint>
#include <string>
#include <memory>
#include <unordered_map>
#include <vector>

#include "linker/core/fileread.h"
#include "linker/symbols/stringpool.h"

namespace quarn
{

class Object;
class Relobj;
class Dynobj;
class Library_base;
class Global_symbol_table;
class Output_layout;
class Output_section;
class Output_section_data;
class Output_data_space;
class Incremental_relocs_data;
class Mapped_output_file;

// Section types and the format version of the incremental-link data.
enum
{
  SHT_INCREMENTAL_INPUTS = 0x6fff4700,
  SHT_INCREMENTAL_SYMTAB = 0x6fff4701,
  SHT_INCREMENTAL_RELOCS = 0x6fff4702,
  SHT_INCREMENTAL_GOT_PLT = 0x6fff4703,
  INCREMENTAL_LINK_VERSION = 2
};

// Input types of the inputs section.
enum Incremental_input_type
{
  INCREMENTAL_INPUT_OBJECT = 1,
  INCREMENTAL_INPUT_ARCHIVE_MEMBER = 2,
  INCREMENTAL_INPUT_ARCHIVE = 3,
  INCREMENTAL_INPUT_SHARED_LIBRARY = 4,
  INCREMENTAL_INPUT_SCRIPT = 5
};

// Flag bits of an input entry beside its type.
enum
{
  INCREMENTAL_INPUT_IN_SYSTEM_DIR = 0x8000,
  INCREMENTAL_INPUT_AS_NEEDED = 0x4000
};

class Incremental_script_entry;

// A linker script met among the inputs; the inputs it names point to it.
class Script_info
{
 public:
  explicit Script_info(const std::string& filename) : filename_(filename) {}
  const std::string& filename() const { return this->filename_; }
  Incremental_script_entry* incremental_entry() const { return this->entry_; }
  void set_incremental_entry(Incremental_script_entry* entry) { this->entry_ = entry; }

 private:
  std::string filename_;
  Incremental_script_entry* entry_ = nullptr;
};

class Incremental_object_entry;
class Incremental_dynobj_entry;
class Incremental_archive_entry;

// One input of the link, in reporting order.
class Incremental_input_entry
{
 public:
  Incremental_input_entry(String_pool::Key name_key, unsigned int serial, const Timespec& mtime)
    : name_key_(name_key), serial_(serial), mtime_(mtime)
  {}
  virtual ~Incremental_input_entry() {}

  virtual Incremental_input_type type() const = 0;
  virtual Incremental_script_entry* script_entry() { return nullptr; }
  virtual Incremental_object_entry* object_entry() { return nullptr; }
  virtual Incremental_dynobj_entry* dynobj_entry() { return nullptr; }
  virtual Incremental_archive_entry* archive_entry() { return nullptr; }

  String_pool::Key name_key() const { return this->name_key_; }
  unsigned int serial() const { return this->serial_; }
  const Timespec& mtime() const { return this->mtime_; }

  bool in_system_directory() const { return this->in_system_directory_; }
  bool as_needed() const { return this->as_needed_; }
  void set_flags(bool in_system_directory, bool as_needed)
  {
    this->in_system_directory_ = in_system_directory;
    this->as_needed_ = as_needed;
  }

  // Set when the sizes are computed.
  unsigned int index() const { return this->index_; }
  uint32_t entry_offset() const { return 16 + 24 * this->index_; }
  uint32_t info_offset() const { return this->info_offset_; }
  void set_place(unsigned int index, uint32_t info_offset)
  {
    this->index_ = index;
    this->info_offset_ = info_offset;
  }

 private:
  String_pool::Key name_key_;
  unsigned int serial_;
  Timespec mtime_;
  bool in_system_directory_ = false;
  bool as_needed_ = false;
  unsigned int index_ = 0;
  uint32_t info_offset_ = 0;
};

// A relocatable object or archive member.
class Incremental_object_entry : public Incremental_input_entry
{
 public:
  struct Input_section
  {
    unsigned int shndx;
    String_pool::Key name_key;
    uint64_t size;
  };

  Incremental_object_entry(String_pool::Key name_key, unsigned int serial, const Timespec& mtime,
                           Relobj* object)
    : Incremental_input_entry(name_key, serial, mtime), object_(object)
  {}

  Incremental_input_type type() const override
  { return this->is_member_ ? INCREMENTAL_INPUT_ARCHIVE_MEMBER : INCREMENTAL_INPUT_OBJECT; }
  Incremental_object_entry* object_entry() override { return this; }

  Relobj* object() const { return this->object_; }
  void set_is_member() { this->is_member_ = true; }

  std::vector<Input_section>& sections() { return this->sections_; }
  const std::vector<Input_section>& sections() const { return this->sections_; }
  std::vector<String_pool::Key>& groups() { return this->groups_; }
  const std::vector<String_pool::Key>& groups() const { return this->groups_; }

  // Incremental relocation records per global symbol of the object: the
  // count while scanning (and the running index while writing), and the
  // first record index.
  std::vector<uint32_t>& reloc_counts() { return this->reloc_counts_; }
  std::vector<uint32_t>& reloc_bases() { return this->reloc_bases_; }
  const std::vector<uint32_t>& reloc_bases() const { return this->reloc_bases_; }
  // The number of records per symbol, fixed when the bases are assigned.
  std::vector<uint32_t>& reloc_totals() { return this->reloc_totals_; }
  const std::vector<uint32_t>& reloc_totals() const { return this->reloc_totals_; }

 private:
  Relobj* object_;
  bool is_member_ = false;
  std::vector<Input_section> sections_;
  std::vector<String_pool::Key> groups_;
  std::vector<uint32_t> reloc_counts_;
  std::vector<uint32_t> reloc_bases_;
  std::vector<uint32_t> reloc_totals_;
};

// A shared library.
class Incremental_dynobj_entry : public Incremental_input_entry
{
 public:
  Incremental_dynobj_entry(String_pool::Key name_key, unsigned int serial, const Timespec& mtime,
                           Dynobj* object, String_pool::Key soname_key)
    : Incremental_input_entry(name_key, serial, mtime), object_(object), soname_key_(soname_key)
  {}

  Incremental_input_type type() const override { return INCREMENTAL_INPUT_SHARED_LIBRARY; }
  Incremental_dynobj_entry* dynobj_entry() override { return this; }

  Dynobj* object() const { return this->object_; }
  String_pool::Key soname_key() const { return this->soname_key_; }

 private:
  Dynobj* object_;
  String_pool::Key soname_key_;
};

// An archive or a --start-lib group.
class Incremental_archive_entry : public Incremental_input_entry
{
 public:
  using Incremental_input_entry::Incremental_input_entry;

  Incremental_input_type type() const override { return INCREMENTAL_INPUT_ARCHIVE; }
  Incremental_archive_entry* archive_entry() override { return this; }

  std::vector<Incremental_input_entry*>& members() { return this->members_; }
  const std::vector<Incremental_input_entry*>& members() const { return this->members_; }
  std::vector<String_pool::Key>& unused_symbols() { return this->unused_; }
  const std::vector<String_pool::Key>& unused_symbols() const { return this->unused_; }

 private:
  std::vector<Incremental_input_entry*> members_;
  std::vector<String_pool::Key> unused_;
};

// A linker script among the inputs.
class Incremental_script_entry : public Incremental_input_entry
{
 public:
  using Incremental_input_entry::Incremental_input_entry;

  Incremental_input_type type() const override { return INCREMENTAL_INPUT_SCRIPT; }
  Incremental_script_entry* script_entry() override { return this; }

  std::vector<Incremental_input_entry*>& inputs() { return this->inputs_; }
  const std::vector<Incremental_input_entry*>& inputs() const { return this->inputs_; }

 private:
  std::vector<Incremental_input_entry*> inputs_;
};

// Everything a link with incremental data reports. Reports arrive from
// the tasks that the blocker chain runs one at a time, so no lock is taken.
class Incremental_input_list
{
 public:
  Incremental_input_list();
  ~Incremental_input_list();

  Incremental_input_list(const Incremental_input_list&) = delete;
  Incremental_input_list& operator=(const Incremental_input_list&) = delete;

  // Records the command line (after response-file expansion), leaving out
  // the options that only steer incremental linking and debugging.
  void record_command_line(int argc, const char* const* argv);
  const std::string& command_line() const { return this->command_line_; }

  void report_archive_begin(Library_base* library, unsigned int serial, Script_info* script);
  void report_object(Object* object, unsigned int serial, Library_base* library,
                     Script_info* script);
  void report_input_section(Object* object, unsigned int shndx, const char* name,
                            uint64_t size);
  void report_comdat_group(Object* object, const char* signature);
  // The same with names interned already (an object rebuilt from the
  // previous output, see intern_previous).
  void report_input_section_key(Object* object, unsigned int shndx, String_pool::Key key,
                                uint64_t size);
  void report_comdat_group_key(Object* object, String_pool::Key key);
  // An update's table starts from the previous data's, TABLE of SIZE
  // bytes at FILE_OFFSET; the strings at the INDEXED offsets are found by
  // later adds of their characters (see String_pool::start_from).
  void start_strings_from(const unsigned char* table, uint64_t size,
                          const std::vector<uint64_t>& indexed, int64_t file_offset)
  { this->strings_.start_from(reinterpret_cast<const char*>(table), size, indexed, file_offset); }
  // The key of the previous data's string S at OFFSET, which keeps that
  // offset without being looked up; 0 when S is null.
  String_pool::Key intern_previous(uint32_t offset, const char* s);
  void report_archive_end(Library_base* library);
  // Drops a library that began but turned out not to be usable.
  void forget_library(Library_base* library);
  void record_script_input(Script_info* script, unsigned int serial, const Timespec& mtime);
  // A record for a script among the inputs, owned by the list.
  Script_info* new_script_info(const std::string& filename);

  // Fixes the string offsets; called before the sections are made.
  void finalize_string_offsets();

  // Makes the data objects of the inputs, symbol-chain, relocations and
  // GOT/PLT sections for the link's address size and byte order.
  void create_data_sections(Global_symbol_table* symtab);

  const std::vector<Incremental_input_entry*>& entries() const { return this->entries_; }
  String_pool* string_pool() { return &this->strings_; }
  const String_pool* string_pool() const { return &this->strings_; }
  uint64_t string_offset(String_pool::Key key) const
  { return key == 0 ? 0 : this->strings_.get_offset_from_key(key); }
  String_pool::Key command_line_key() const { return this->command_line_key_; }

  Output_section_data* inputs_data() const { return this->inputs_data_; }
  Output_data_space* symtab_data() const { return this->symtab_data_; }
  Output_data_space* relocs_data() const;
  // The same, as the relocation tasks write it.
  Incremental_relocs_data* relocs_records() const { return this->relocs_data_; }
  Output_data_space* got_plt_data() const { return this->got_plt_data_; }

  // The entry of a relocatable object; null when it was not reported.
  Incremental_object_entry* find_object_entry(const Relobj* object) const;

  // Incremental relocation records.
  unsigned int reloc_count() const { return this->reloc_count_; }
  void set_reloc_count(unsigned int count) { this->reloc_count_ = count; }
  static unsigned int reloc_record_size(int size) { return 8 + size / 4; }

 private:
  String_pool::Key intern(const char* s);

  std::vector<Incremental_input_entry*> entries_;
  std::string command_line_;
  String_pool::Key command_line_key_ = 0;
  String_pool strings_;
  Object* current_object_ = nullptr;
  Incremental_object_entry* current_object_entry_ = nullptr;
  std::unordered_map<const Library_base*, Incremental_archive_entry*> libraries_;
  std::unordered_map<const Relobj*, Incremental_object_entry*> objects_;
  std::vector<std::unique_ptr<Script_info>> scripts_;
  Output_section_data* inputs_data_ = nullptr;
  Output_data_space* symtab_data_ = nullptr;
  Incremental_relocs_data* relocs_data_ = nullptr;
  Output_data_space* got_plt_data_ = nullptr;
  unsigned int reloc_count_ = 0;
};

// The section types whose contents an update can rewrite in place.
bool section_type_updatable_in_place(unsigned int sh_type);

// The recorded form of one command line: the program name, then every
// argument that counts, each in single quotes.
std::string incremental_command_line_text(int argc, const char* const* argv);

// Incremental relocation records of relocatable objects. Counting runs in
// the chained scan tasks, one object at a time; writing runs in each
// object's relocation task into the object's own range.
template<int size, bool big_endian>
void incremental_relocs_scan(Incremental_input_list* list, Relobj* object, unsigned int sh_type,
                             const unsigned char* prelocs, size_t reloc_count,
                             unsigned int data_shndx, const Output_section* output_section,
                             bool offsets_need_mapping, size_t local_count);

// Turns the object's counts into record indexes.
void finalize_incremental_relocs(Incremental_input_list* list, Relobj* object);

template<int size, bool big_endian>
void incremental_relocs_write(const Incremental_input_list* list, Relobj* object,
                              unsigned int sh_type, const unsigned char* prelocs,
                              size_t reloc_count, unsigned int data_shndx,
                              const Output_section* output_section, uint64_t output_offset,
                              size_t local_count, Mapped_output_file* output_file);

} // namespace quarn

#endif // QUARN_LINKER_INCREMENTAL_INCREMENTAL_H
