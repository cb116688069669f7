// The command line of quarn: every option as a typed object of
// General_options, the value parsers and the option registry that the parser
// and --help share, the positional options that travel with each input, the
// ordered list of inputs, and Link_command_line, which parses the words.
#ifndef QUARN_LINKER_CORE_OPTIONS_H
#define QUARN_LINKER_CORE_OPTIONS_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quarn
{

class General_options;
class Link_command_line;
class Plugin_registry;
class Script_info;
class Script_settings;
class Version_script;

// The options own the settings of scripts and the plugin registry, whose
// types belong to the layers above; the deleters and the factory are
// defined with those types.
struct Script_settings_deleter
{
  void operator()(Script_settings* settings) const;
};

struct Plugin_registry_deleter
{
  void operator()(Plugin_registry* registry) const;
};

typedef std::unique_ptr<Script_settings, Script_settings_deleter> Script_settings_pointer;
typedef std::unique_ptr<Plugin_registry, Plugin_registry_deleter> Plugin_registry_pointer;

// New, empty settings (linker/script/script-settings.cc).
Script_settings* new_script_settings();

// Formats of input and output files.
enum Object_format
{
  OBJECT_FORMAT_ELF = 0,
  OBJECT_FORMAT_BINARY = 1
};

// "elf", any name beginning with "elf" and "default" give ELF, "binary" raw
// binary; anything else is a counted error and gives ELF.
Object_format object_format_from_name(const char* name);

// "elf" or "binary".
const char* object_format_to_string(Object_format format);

// One -L, -rpath or -rpath-link directory. Library search keys its caches by
// the address of the name, so an entry's name never changes once the command
// line is finalised.
class Library_directory
{
 public:
  Library_directory(const char* name, bool put_in_sysroot)
    : name_(name), put_in_sysroot_(put_in_sysroot), is_system_directory_(false)
  { }

  const std::string& name() const { return name_; }

  // The directory is a default or -Y directory that the sysroot is put in front of.
  bool put_in_sysroot() const { return put_in_sysroot_; }

  // The directory lies in the sysroot.
  bool is_system_directory() const { return is_system_directory_; }

  // Puts the sysroot in front of the name, or finds out whether the directory
  // lies inside the sysroot (CANONICAL_SYSROOT is its real path).
  void add_sysroot(const char* sysroot, const char* canonical_sysroot);

 private:
  std::string name_;
  bool put_in_sysroot_;
  bool is_system_directory_;
};

typedef std::vector<Library_directory> Dir_list;

// A set of owned names, searchable by any string view without a copy.
typedef std::set<std::string, std::less<>> String_set;

namespace options
{

// Which spellings of an option are accepted and how --help shows it.
enum Dash_kind
{
  short_or_long = 0,    // one or two dashes, shown with one
  long_or_short = 1,    // one or two dashes, shown with two
  one_dash_only = 2,
  two_dashes_only = 3,
  z_keyword = 4         // only as the keyword of -z, shown as "-z NAME"
};

class Struct_var;

// What the parser and the help printer know about one option.
struct Option_descriptor
{
  // Replaces every '_' of LONG_NAME by '-' and registers the descriptor when
  // it has help text and registration is open.
  Option_descriptor(const char* long_name, Dash_kind dash_kind, char short_name,
                    const char* default_text, const char* help_text,
                    const char* argument_name, bool optional_argument,
                    Struct_var* reader, bool is_default);

  Option_descriptor(const Option_descriptor&) = delete;
  Option_descriptor& operator=(const Option_descriptor&) = delete;

  bool takes_argument() const { return this->argument_name != nullptr; }

  // One --help line on standard output.
  void print() const;

  std::string long_name;
  Dash_kind dash_kind;
  char short_name;
  const char* default_text;
  const char* help_text;
  const char* argument_name;
  bool optional_argument;
  Struct_var* reader;
  bool is_default;
};

// The root of every option object: the descriptor first, then the value part
// of the derived class.
class Struct_var
{
 public:
  Struct_var(const char* long_name, Dash_kind dash_kind, char short_name,
             const char* default_text, const char* help_text,
             const char* argument_name, bool optional_argument, bool is_default)
    : descriptor(long_name, dash_kind, short_name, default_text, help_text,
                 argument_name, optional_argument, this, is_default)
  { }

  virtual ~Struct_var() = default;

  // Takes the argument of one appearance of the option. OPTION_TEXT is the
  // command-line word the option was written in, for messages.
  virtual void apply_argument(const char* option_text, const char* argument,
                              Link_command_line* cmdline,
                              General_options* options) = 0;

  Option_descriptor descriptor;
};

// An option whose handler, a member of General_options, acts on the argument.
class Struct_special : public Struct_var
{
 public:
  typedef void (General_options::*Handler)(const char* option_text,
                                           const char* argument,
                                           Link_command_line* cmdline);

  Struct_special(const char* long_name, Dash_kind dash_kind, char short_name,
                 const char* help_text, const char* argument_name,
                 bool is_default, Handler handler)
    : Struct_var(long_name, dash_kind, short_name, "", help_text, argument_name,
                 false, is_default),
      handler(handler)
  { }

  void apply_argument(const char* option_text, const char* argument,
                      Link_command_line* cmdline,
                      General_options* options) override;

  Handler handler;
};

// The process-wide registry of options that may appear on the command line.
// Registration is open only while the command line's General_options is
// being built; opening it again starts an empty registry.
void begin_option_registration();
void end_option_registration();
bool option_registration_ready();

// Adds a descriptor; a short letter of 128 or more, or one already taken, is
// an internal error.
void register_option(Option_descriptor* descriptor);

// register_option when the descriptor has help text and registration is open.
void register_option_if_ready(Option_descriptor* descriptor);

// The registered descriptors in registration (= --help) order.
const std::vector<Option_descriptor*>& registered_options();

// The descriptor registered under a long name or short letter, or null.
Option_descriptor* find_long_option(std::string_view name);
Option_descriptor* find_short_option(unsigned char letter);

// The whole --help text on standard output, with the supported targets
// (defined with the option actions, linker/driver/option-actions.cc).
void print_usage();

// Value parsers. OPTION_TEXT names the command-line word in messages; every
// failure is a fatal error.
void read_bool_argument(const char* option_text, const char* argument, bool* value);
void read_int_argument(const char* option_text, const char* argument, int* value);
void read_uint_argument(const char* option_text, const char* argument, unsigned int* value);
void read_uint64_argument(const char* option_text, const char* argument, uint64_t* value);
void read_double_argument(const char* option_text, const char* argument, double* value);
void read_percent_argument(const char* option_text, const char* argument, double* value);
void read_string_argument(const char* option_text, const char* argument, const char** value);
void read_optional_string_argument(const char* option_text, const char* argument,
                                   const char** value);
void read_choice_argument(const char* option_text, const char* argument, const char** value,
                          const char* const* choices, int choice_count);
void read_directory_list_argument(const char* option_text, const char* argument, Dir_list* value);
void read_string_set_argument(const char* option_text, const char* argument, String_set* value);

} // namespace options

// The options that apply to the inputs after them; each input keeps a copy.
class Positional_options
{
 public:
  Positional_options()
    : as_needed_(false), Bdynamic_(true), format_(OBJECT_FORMAT_ELF),
      whole_archive_(false), incremental_disposition_(0)
  { }

  bool as_needed() const { return this->as_needed_; }
  void set_as_needed(bool value) { this->as_needed_ = value; }

  // False when -l searches archives only (-Bstatic).
  bool Bdynamic() const { return this->Bdynamic_; }
  void set_Bdynamic(bool value) { this->Bdynamic_ = value; }

  Object_format format() const { return this->format_; }
  void set_format(Object_format value) { this->format_ = value; }

  bool whole_archive() const { return this->whole_archive_; }
  void set_whole_archive(bool value) { this->whole_archive_ = value; }

  // 0 none given, 1 unknown (check), 2 changed, 3 unchanged.
  int incremental_disposition() const { return this->incremental_disposition_; }
  void set_incremental_disposition(int value) { this->incremental_disposition_ = value; }

 private:
  bool as_needed_;
  bool Bdynamic_;
  Object_format format_;
  bool whole_archive_;
  int incremental_disposition_;
};

// One input file argument: a path, -lNAME or -l:NAME.
// The linker scripts among the inputs through which an input was named
// (INPUT, GROUP), innermost first: a script that meets itself on its own
// chain would name itself for ever.
struct Input_script_chain
{
  uint64_t device;
  uint64_t inode;
  const Input_script_chain* outer;
  int depth;
};

class Input_file_spec
{
 public:
  enum Kind
  {
    INPUT_FILE_PLAIN = 0,     // a file name
    INPUT_FILE_LIBRARY = 1,   // -lNAME: searched as "lib" + NAME
    INPUT_FILE_SEARCHED = 2   // -l:NAME: searched under exactly NAME
  };

  Input_file_spec(const char* name, Kind kind, const char* extra_search_directory,
                  bool just_symbols, const Positional_options& positional)
    : name_(name), kind_(kind), extra_search_directory_(extra_search_directory),
      just_symbols_(just_symbols), positional_(positional), number_(0), script_chain_(nullptr)
  { }

  const char* name() const { return this->name_.c_str(); }
  Kind kind() const { return this->kind_; }
  bool is_lib() const { return this->kind_ == INPUT_FILE_LIBRARY; }
  bool is_searched_file() const { return this->kind_ == INPUT_FILE_SEARCHED; }

  // One more directory to search first; empty for command-line inputs.
  const char* extra_search_directory() const { return this->extra_search_directory_.c_str(); }
  bool has_extra_search_directory() const { return !this->extra_search_directory_.empty(); }

  // Only the symbol values are read (--just-symbols, -R FILE).
  bool just_symbols() const { return this->just_symbols_; }

  const Positional_options& positional() const { return this->positional_; }
  const Positional_options& options() const { return this->positional_; }

  // 1-based position among all inputs; 0 before add_file numbered it.
  int number() const { return this->number_; }
  void set_number(int number) { this->number_ = number; }

  // The scripts that named this input; null for command-line inputs.
  const Input_script_chain* script_chain() const { return this->script_chain_; }
  void set_script_chain(const Input_script_chain* chain) { this->script_chain_ = chain; }

 private:
  std::string name_;
  Kind kind_;
  std::string extra_search_directory_;
  bool just_symbols_;
  Positional_options positional_;
  int number_;
  const Input_script_chain* script_chain_;
};

class Input_group;
class Input_lib;

// One entry of an input list: a file, a --start-group group or a --start-lib
// library. Entries own their groups and libraries.
class Input_spec
{
 public:
  explicit Input_spec(const Input_file_spec& file);
  // Takes ownership of the group or library; the file part then holds an
  // empty name and the default positional options.
  explicit Input_spec(Input_group* group);
  explicit Input_spec(Input_lib* lib);
  Input_spec(Input_spec&&) noexcept;
  Input_spec& operator=(Input_spec&&) noexcept;
  ~Input_spec();

  bool is_file() const { return this->is_file_; }
  bool is_group() const { return this->group_ != nullptr; }
  bool is_lib() const { return this->lib_ != nullptr; }

  const Input_file_spec& file() const { return this->file_; }
  Input_file_spec& file() { return this->file_; }
  Input_group* group() const { return this->group_.get(); }
  Input_lib* lib() const { return this->lib_.get(); }

  // The linker-script information of the script that named this input, kept
  // by incremental links; null for command-line inputs.
  Script_info* script_info() const { return this->script_info_; }
  void set_script_info(Script_info* info) { this->script_info_ = info; }

 private:
  bool is_file_;
  Input_file_spec file_;
  std::unique_ptr<Input_group> group_;
  std::unique_ptr<Input_lib> lib_;
  Script_info* script_info_;
};

// The files of a --start-group ... --end-group group.
class Input_group
{
 public:
  typedef std::vector<Input_spec>::const_iterator const_iterator;

  void add_file(const Input_file_spec& file) { this->files_.emplace_back(file); }
  Input_spec& back() { return this->files_.back(); }
  const_iterator begin() const { return this->files_.begin(); }
  const_iterator end() const { return this->files_.end(); }
  size_t size() const { return this->files_.size(); }

 private:
  std::vector<Input_spec> files_;
};

// The files of a --start-lib ... --end-lib library, read lazily like archive
// members, with the positional options in force at --start-lib.
class Input_lib
{
 public:
  typedef std::vector<Input_spec>::const_iterator const_iterator;

  explicit Input_lib(const Positional_options& positional)
    : positional_(positional)
  { }

  void add_file(const Input_file_spec& file) { this->files_.emplace_back(file); }
  Input_spec& back() { return this->files_.back(); }
  const_iterator begin() const { return this->files_.begin(); }
  const_iterator end() const { return this->files_.end(); }
  size_t size() const { return this->files_.size(); }

  const Positional_options& positional() const { return this->positional_; }
  const Positional_options& options() const { return this->positional_; }

 private:
  std::vector<Input_spec> files_;
  Positional_options positional_;
};

// The ordered inputs of a command line (or of a linker script).
class Input_spec_list
{
 public:
  typedef std::vector<Input_spec>::const_iterator const_iterator;

  Input_spec_list()
    : in_group_(false), in_lib_(false), input_count_(0)
  { }

  // Numbers FILE, appends it (to the open group or library, if any) and
  // returns the entry that now holds it.
  Input_spec* add_file(const Input_file_spec& file);

  void open_group();
  void close_group();
  void open_library_group(const Positional_options& positional);
  void close_library_group();

  bool in_group() const { return this->in_group_; }
  bool in_lib() const { return this->in_lib_; }

  // The number of input files, those in groups and libraries included.
  int input_count() const { return this->input_count_; }

  const_iterator begin() const { return this->inputs_.begin(); }
  const_iterator end() const { return this->inputs_.end(); }
  size_t size() const { return this->inputs_.size(); }
  bool empty() const { return this->inputs_.empty(); }
  const Input_spec& operator[](size_t i) const { return this->inputs_[i]; }
  Input_spec& operator[](size_t i) { return this->inputs_[i]; }

 private:
  std::vector<Input_spec> inputs_;
  bool in_group_;
  bool in_lib_;
  int input_count_;
};

// Value types of the option table.
#define QUARN_OPTION_TYPE_bool bool
#define QUARN_OPTION_TYPE_int int
#define QUARN_OPTION_TYPE_uint unsigned int
#define QUARN_OPTION_TYPE_uint64 uint64_t
#define QUARN_OPTION_TYPE_double double
#define QUARN_OPTION_TYPE_percent double
#define QUARN_OPTION_TYPE_string const char*
#define QUARN_OPTION_TYPE_optional_string const char*
#define QUARN_OPTION_TYPE_directory_list Dir_list
#define QUARN_OPTION_TYPE_string_set String_set

// Every option of quarn, with the settings derived from them. Options are
// read by name with '-' written as '_' (as_needed(), thread_count_initial())
// together with user_set_NAME(), which tells whether the option appeared on
// the command line.
class General_options
{
 public:
  // Builds every option object in member order; closes the registration.
  General_options();
  ~General_options();

  General_options(const General_options&) = delete;
  General_options& operator=(const General_options&) = delete;

  // Option classes, one per option name.
#define QUARN_OPTION_CLASS_HEAD(name)                                         \
  class Struct_##name : public options::Struct_var                           \
  {                                                                          \
   public:                                                                   \
    Struct_##name();                                                         \
    void apply_argument(const char* option_text, const char* argument,       \
                        Link_command_line* cmdline,                          \
                        General_options* options) override;
#define QUARN_BOOL_OPTION(name, long_name, short_name, dash, initial, is_default, help) \
  QUARN_OPTION_CLASS_HEAD(name)                                              \
    bool given;                                                              \
    bool value;                                                              \
  };
#define QUARN_VALUE_OPTION(type, name, long_name, short_name, dash, initial, default_text, \
                           arg_name, optional_argument, is_default, help)    \
  QUARN_OPTION_CLASS_HEAD(name)                                              \
    bool given;                                                              \
    QUARN_OPTION_TYPE_##type value;                                          \
  };
#define QUARN_CHOICE_OPTION(name, long_name, short_name, dash, initial, default_text, \
                            arg_name, is_default, help, ...)                 \
  QUARN_OPTION_CLASS_HEAD(name)                                              \
    bool given;                                                              \
    const char* value;                                                       \
  };
#define QUARN_LIST_OPTION(type, name, long_name, short_name, dash, arg_name, help) \
  QUARN_OPTION_CLASS_HEAD(name)                                              \
    bool given;                                                              \
    QUARN_OPTION_TYPE_##type value;                                          \
  };
#define QUARN_ALIAS_OPTION(name, long_name, short_name, dash, target, value, sets_given, \
                           is_default, help)                                 \
  QUARN_OPTION_CLASS_HEAD(name)                                              \
  };
#define QUARN_FORWARD_OPTION(name, long_name, short_name, dash, target, arg_name, help) \
  QUARN_OPTION_CLASS_HEAD(name)                                              \
  };
#define QUARN_SPECIAL_OPTION(name, long_name, short_name, dash, arg_name, is_default, help) \
  class Struct_##name : public options::Struct_special                       \
  {                                                                          \
   public:                                                                   \
    Struct_##name();                                                         \
  };
#include "linker/core/options.def"
#undef QUARN_OPTION_CLASS_HEAD

  // Accessors: NAME() is the value, user_set_NAME() whether it was given,
  // set_NAME() changes the value (finalisation and backends use it).
  // The names are parenthesised so that an option named like a macro
  // (assert) stays a plain member function.
#define QUARN_BOOL_OPTION(name, long_name, short_name, dash, initial, is_default, help) \
  bool (name)() const { return this->name##_.value; }                        \
  bool user_set_##name() const { return this->name##_.given; }               \
  void set_##name(bool value) { this->name##_.value = value; }
#define QUARN_VALUE_OPTION(type, name, long_name, short_name, dash, initial, default_text, \
                           arg_name, optional_argument, is_default, help)    \
  QUARN_OPTION_TYPE_##type (name)() const { return this->name##_.value; }    \
  bool user_set_##name() const { return this->name##_.given; }               \
  void set_##name(QUARN_OPTION_TYPE_##type value) { this->name##_.value = value; }
#define QUARN_CHOICE_OPTION(name, long_name, short_name, dash, initial, default_text, \
                            arg_name, is_default, help, ...)                 \
  const char* (name)() const { return this->name##_.value; }                 \
  bool user_set_##name() const { return this->name##_.given; }               \
  void set_##name(const char* value) { this->name##_.value = value; }
#define QUARN_LIST_OPTION(type, name, long_name, short_name, dash, arg_name, help) \
  const QUARN_OPTION_TYPE_##type& (name)() const { return this->name##_.value; } \
  bool user_set_##name() const { return this->name##_.given; }               \
  QUARN_OPTION_TYPE_##type* mutable_##name() { return &this->name##_.value; }
#define QUARN_ALIAS_OPTION(name, long_name, short_name, dash, target, value, sets_given, \
                           is_default, help)
#define QUARN_FORWARD_OPTION(name, long_name, short_name, dash, target, arg_name, help)
#define QUARN_SPECIAL_OPTION(name, long_name, short_name, dash, arg_name, is_default, help)
#include "linker/core/options.def"

  // Membership tests of the string-set options.
  bool is_undefined(std::string_view symbol) const
  { return this->undefined_.value.count(symbol) != 0; }
  bool is_wrap(std::string_view symbol) const
  { return this->wrap_.value.count(symbol) != 0; }
  bool is_trace_symbol(std::string_view symbol) const
  { return this->trace_symbol_.value.count(symbol) != 0; }
  bool is_keep_unique(std::string_view symbol) const
  { return this->keep_unique_.value.count(symbol) != 0; }
  bool is_export_dynamic_symbol(std::string_view symbol) const
  { return this->export_dynamic_symbol_.value.count(symbol) != 0; }

  // Special handlers (option text, argument, command line). Those that
  // reach scripts, plugins or targets are defined in
  // linker/driver/option-actions.cc.
#define QUARN_BOOL_OPTION(name, long_name, short_name, dash, initial, is_default, help)
#define QUARN_VALUE_OPTION(type, name, long_name, short_name, dash, initial, default_text, \
                           arg_name, optional_argument, is_default, help)
#define QUARN_CHOICE_OPTION(name, long_name, short_name, dash, initial, default_text, \
                            arg_name, is_default, help, ...)
#define QUARN_LIST_OPTION(type, name, long_name, short_name, dash, arg_name, help)
#define QUARN_ALIAS_OPTION(name, long_name, short_name, dash, target, value, sets_given, \
                           is_default, help)
#define QUARN_FORWARD_OPTION(name, long_name, short_name, dash, target, arg_name, help)
#define QUARN_SPECIAL_OPTION(name, long_name, short_name, dash, arg_name, is_default, help) \
  void parse_##name(const char* option_text, const char* argument,           \
                    Link_command_line* cmdline);
#include "linker/core/options.def"

  // Settings derived from the options.
  enum Execstack_status
  {
    EXECSTACK_NOT_GIVEN = 0,
    EXECSTACK_EXECUTABLE = 1,       // -z execstack
    EXECSTACK_NOT_EXECUTABLE = 2    // -z noexecstack
  };

  enum Icf_mode
  {
    ICF_NONE = 0,
    ICF_ALL = 1,
    ICF_SAFE = 2
  };

  enum Incremental_mode
  {
    INCREMENTAL_NONE = 0,
    INCREMENTAL_UPDATE = 1,
    INCREMENTAL_FULL = 2,
    INCREMENTAL_AUTO = 3
  };

  enum Incremental_disposition
  {
    INCREMENTAL_DISPOSITION_NONE = 0,
    INCREMENTAL_DISPOSITION_CHECK = 1,
    INCREMENTAL_DISPOSITION_CHANGED = 2,
    INCREMENTAL_DISPOSITION_UNCHANGED = 3
  };

  enum Endianness
  {
    ENDIANNESS_NOT_SET = 0,
    ENDIANNESS_BIG = 1,
    ENDIANNESS_LITTLE = 2
  };

  enum Fix_v4bx
  {
    FIX_V4BX_NONE = 0,
    FIX_V4BX_REPLACE = 1,          // --fix-v4bx
    FIX_V4BX_INTERWORKING = 2      // --fix-v4bx-interworking
  };

  enum Discard_locals
  {
    DISCARD_NOT_GIVEN = 0,
    DISCARD_NONE = 1,              // --discard-none
    DISCARD_LOCALS = 2,            // -X
    DISCARD_ALL = 3                // -x
  };

  enum Orphan_handling
  {
    ORPHAN_PLACE = 0,
    ORPHAN_DISCARD = 1,
    ORPHAN_WARN = 2,
    ORPHAN_ERROR = 3
  };

  bool version_printed() const { return this->version_printed_; }
  Execstack_status execstack_status() const { return this->execstack_status_; }
  Icf_mode icf_mode() const { return this->icf_mode_; }
  bool icf_enabled() const { return this->icf_mode_ != ICF_NONE; }
  bool icf_safe_folding() const { return this->icf_mode_ == ICF_SAFE; }
  bool static_link_requested() const { return this->static_link_requested_; }
  bool do_demangle() const { return this->do_demangle_; }

  Plugin_registry* plugin_registry() const { return this->plugin_registry_.get(); }
  bool has_plugins() const { return this->plugin_registry_ != nullptr; }

  // The dynamic list read with --dynamic-list.
  Script_settings& dynamic_list_settings() { return *this->dynamic_list_settings_; }
  const Script_settings& dynamic_list_settings() const { return *this->dynamic_list_settings_; }
  bool have_dynamic_list() const { return this->have_dynamic_list_; }
  // Whether the dynamic list names SYMBOL (its lookup tables must be ready).
  // Defined in linker/driver/option-actions.cc.
  bool in_dynamic_list(const char* symbol) const;

  Incremental_mode incremental_mode() const { return this->incremental_mode_; }
  // The disposition in force now; each input keeps the value of its place.
  int incremental_disposition() const { return this->incremental_disposition_; }
  int startup_disposition() const { return this->startup_disposition_; }
  bool disposition_given() const { return this->disposition_given_; }

  const String_set& excluded_libraries() const { return this->excluded_libraries_; }
  const String_set& retained_symbols() const { return this->retained_symbols_; }
  const std::map<std::string, uint64_t, std::less<>>& section_starts() const
  { return this->section_starts_; }

  Fix_v4bx fix_v4bx_mode() const { return this->fix_v4bx_mode_; }
  Endianness endianness() const { return this->endianness_; }
  Discard_locals discard_locals_mode() const { return this->discard_locals_mode_; }
  Orphan_handling orphan_handling_mode() const { return this->orphan_handling_mode_; }

  // Object formats of --format and --oformat.
  Object_format input_object_format() const;
  Object_format output_object_format() const;

  // The --section-start address of SECTION_NAME, if one was given.
  bool find_section_start(std::string_view section_name, uint64_t* address) const;

  // Whether --exclude-libs names the archive at PATH.
  bool is_excluded_library(std::string_view path) const;

  // Whether PATH lies in a -L directory that is in the sysroot.
  bool in_system_library_directory(std::string_view path) const;

  // The positional options as the current option values give them.
  Positional_options current_positional_options() const;

  // Writes a saved snapshot back into the options (--pop-state).
  void apply_positional_options(const Positional_options& positional);

  // Completes the options after the last word (derived settings, default
  // directories, sysroot, --retain-symbols-file, consistency checks).
  void finalize();

 private:
  void prepare_sysroot();
  void add_default_library_directories();
  void read_retain_symbols_file();
  void check_option_combinations();

  // The option objects, in member order.
#define QUARN_BOOL_OPTION(name, long_name, short_name, dash, initial, is_default, help) \
  Struct_##name name##_;
#define QUARN_VALUE_OPTION(type, name, long_name, short_name, dash, initial, default_text, \
                           arg_name, optional_argument, is_default, help)    \
  Struct_##name name##_;
#define QUARN_CHOICE_OPTION(name, long_name, short_name, dash, initial, default_text, \
                            arg_name, is_default, help, ...)                 \
  Struct_##name name##_;
#define QUARN_LIST_OPTION(type, name, long_name, short_name, dash, arg_name, help) \
  Struct_##name name##_;
#define QUARN_ALIAS_OPTION(name, long_name, short_name, dash, target, value, sets_given, \
                           is_default, help)                                 \
  Struct_##name name##_;
#define QUARN_FORWARD_OPTION(name, long_name, short_name, dash, target, arg_name, help) \
  Struct_##name name##_;
#define QUARN_SPECIAL_OPTION(name, long_name, short_name, dash, arg_name, is_default, help) \
  Struct_##name name##_;
#include "linker/core/options.def"

  // The derived settings.
  bool version_printed_;
  Execstack_status execstack_status_;
  Icf_mode icf_mode_;
  bool static_link_requested_;
  bool do_demangle_;
  Plugin_registry_pointer plugin_registry_;
  Script_settings_pointer dynamic_list_settings_;
  bool have_dynamic_list_;
  Incremental_mode incremental_mode_;
  int incremental_disposition_;
  int startup_disposition_;
  bool disposition_given_;
  String_set excluded_libraries_;
  String_set retained_symbols_;
  std::map<std::string, uint64_t, std::less<>> section_starts_;
  Fix_v4bx fix_v4bx_mode_;
  Endianness endianness_;
  Discard_locals discard_locals_mode_;
  std::vector<Positional_options> positional_stack_;
  Orphan_handling orphan_handling_mode_;
};

#undef QUARN_OPTION_TYPE_bool
#undef QUARN_OPTION_TYPE_int
#undef QUARN_OPTION_TYPE_uint
#undef QUARN_OPTION_TYPE_uint64
#undef QUARN_OPTION_TYPE_double
#undef QUARN_OPTION_TYPE_percent
#undef QUARN_OPTION_TYPE_string
#undef QUARN_OPTION_TYPE_optional_string
#undef QUARN_OPTION_TYPE_directory_list
#undef QUARN_OPTION_TYPE_string_set

// The defaults: a General_options built at program start with registration
// closed, never parsed into.
const General_options& default_general_options();

// The parsed command line; main builds it once and it lives until exit.
class Link_command_line
{
 public:
  // Opens the option registration and builds the options, which register
  // the options that carry help text.
  Link_command_line();
  ~Link_command_line();

  Link_command_line(const Link_command_line&) = delete;
  Link_command_line& operator=(const Link_command_line&) = delete;

  // Parses the words after the program name (argv[0 .. argc-1]) and
  // finalises the options. Does not return after a usage error, a fatal
  // error, --help or --version.
  void parse_command_line(int argc, const char* const* argv);

  // Handles the option word argv[i]; returns the index of the next word.
  int process_one_option(int argc, const char* const* argv, int i,
                         bool* no_more_options);

  // Finds the registered descriptor named by argv[*index] and fetches its
  // argument into *ARGUMENT, advancing *INDEX past what was used. Null when
  // the name is unknown or its dash spelling not accepted (*INDEX unchanged).
  options::Option_descriptor* lookup_long_option(int argc, const char* const* argv,
                                                 bool keyword_only,
                                                 const char** argument, int* index);

  // Applies one option word on behalf of a linker script (ENTRY, OPTION,
  // SEARCH_DIR), as if it stood on the command line at this point. The word
  // must outlive the link.
  void process_script_option(const char* word);

  // Prepares the lookup tables of the dynamic list and of the version
  // script, and returns the version script. Defined in
  // linker/driver/option-actions.cc.
  Version_script* version_script();

  General_options& options() { return this->options_; }
  const General_options& options() const { return this->options_; }

  // The positional snapshot, refreshed before every word.
  const Positional_options& positional_options() const { return this->positional_; }

  Script_settings& script_settings() { return *this->script_settings_; }
  const Script_settings& script_settings() const { return *this->script_settings_; }

  Input_spec_list& inputs() { return this->inputs_; }
  const Input_spec_list& inputs() const { return this->inputs_; }

  // The number of input files counted while parsing.
  int number_of_input_files() const { return this->inputs_.input_count(); }

 private:
  void refresh_positional_options();

  General_options options_;
  Positional_options positional_;
  Script_settings_pointer script_settings_;
  Input_spec_list inputs_;
};

// Prints "<program>: WORD: MESSAGE" and the --help hint on standard error
// and exits with status 1.
[[noreturn]] void report_usage_error(const char* message, const char* word);

} // namespace quarn

#endif // QUARN_LINKER_CORE_OPTIONS_H
