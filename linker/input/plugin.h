// Linker plugins: the registry of the plugins named with --plugin, the
// objects that stand for the files they claim, and the tasks of the plugin
// phase (all symbols read, replacement files, rescan of libraries).
#ifndef QUARN_LINKER_INPUT_PLUGIN_H
#define QUARN_LINKER_INPUT_PLUGIN_H

#include <cstdio>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "linker-plugin.h"
#include "linker/core/options.h"
#include "linker/core/workqueue.h"
#include "linker/input/object.h"

namespace quarn
{

class Archive;
class Directory_search;
class Global_symbol;
class Global_symbol_table;
class Group_archive_list;
class Input_file;
class Input_object_list;
class Input_spec;
class Map_file;
class Mutex;
class Initialize_lock;
class Output_layout;
class Pluginobj;
class Relobj;

// One plugin given with --plugin.
class Plugin_library
{
 public:
  explicit Plugin_library(const char* filename)
    : filename_(filename), handle_(nullptr), claim_file_handler_(nullptr),
      all_symbols_read_handler_(nullptr), cleanup_handler_(nullptr),
      new_input_handler_(nullptr), cleanup_done_(false)
  { }

  // The path given to --plugin.
  const std::string& filename() const { return this->filename_; }

  // The --plugin-opt values given after this --plugin, in order.
  const std::vector<std::string>& arguments() const { return this->arguments_; }
  void add_option(const char* option) { this->arguments_.push_back(option); }

  // Loads the plugin and calls its onload entry point; a plugin that does
  // not load is reported and left out.
  void load();

  // Offers FILE to the claim-file handler; true when the plugin claimed it.
  bool claim_file(ldp_input_file* file);

  // Tells the new-input handler of FILE, a replacement input.
  void new_input(ldp_input_file* file);

  void all_symbols_read();

  // Calls the cleanup handler unless it ran already.
  void cleanup();

  void set_claim_file_handler(ldp_claim_file_handler h) { this->claim_file_handler_ = h; }
  void set_all_symbols_read_handler(ldp_all_symbols_read_handler h)
  { this->all_symbols_read_handler_ = h; }
  void set_cleanup_handler(ldp_cleanup_handler h) { this->cleanup_handler_ = h; }
  void set_new_input_handler(ldp_new_input_handler h) { this->new_input_handler_ = h; }

 private:
  std::string filename_;
  std::vector<std::string> arguments_;
  void* handle_;
  ldp_claim_file_handler claim_file_handler_;
  ldp_all_symbols_read_handler all_symbols_read_handler_;
  ldp_cleanup_handler cleanup_handler_;
  ldp_new_input_handler new_input_handler_;
  bool cleanup_done_;
};

// Records what the plugins do, under --debug=plugin, in a fresh directory
// "quarn-recording-XXXXXX": a log and a copy of every replacement file.
class Plugin_trace_recorder
{
 public:
  Plugin_trace_recorder() : counter_(0), log_(nullptr) {}
  ~Plugin_trace_recorder();

  Plugin_trace_recorder(const Plugin_trace_recorder&) = delete;
  Plugin_trace_recorder& operator=(const Plugin_trace_recorder&) = delete;

  // Makes the directory and opens the log; false when either fails, and
  // the recorder then writes nothing.
  bool init();

  void claimed_file(const std::string& plugin_name, const std::string& name, int64_t offset,
                    int64_t filesize);
  void unclaimed_file(const std::string& name, int64_t offset, int64_t filesize);
  void replacement_file(const char* path, bool is_lib);
  void record_symbols(const Object* object, int nsyms, const ldp_symbol* syms);
  void finish();

 private:
  int counter_;
  std::string dirname_;
  FILE* log_;
};

// A saved archive or library group, waiting for a rescan.
struct Plugin_saved_library
{
  Archive* archive;
  Group_archive_list* group;
};

// The single registry, held by the options.
class Plugin_registry
{
 public:
  Plugin_registry();
  ~Plugin_registry();

  Plugin_registry(const Plugin_registry&) = delete;
  Plugin_registry& operator=(const Plugin_registry&) = delete;

  // Appends a plugin named FILENAME.
  void add_plugin(const char* filename);

  // Appends OPTION to the arguments of the last plugin added; there must be one.
  void add_plugin_option(const char* option);

  // The plugins in command-line order.
  size_t plugin_count() const { return this->plugins_.size(); }
  const Plugin_library& plugin(size_t i) const { return *this->plugins_[i]; }

  // Loads every plugin, in order, after the options are set.
  void load_all(Output_layout* layout);

  // Offers the file (or archive member) at OFFSET, FILESIZE bytes long, to
  // the plugins; ELF_OBJECT is the object made for an ELF input, or null.
  // Returns the object of the plugin that claimed it, or null.
  Pluginobj* claim_file(Input_file* input_file, off_t offset, off_t filesize,
                        Object* elf_object);

  // Runs the all-symbols-read handlers; *LAST_BLOCKER becomes the blocker
  // of the last input the plugins added, or null.
  void run_all_symbols_read_handlers(Workqueue* workqueue, Task* task,
                                     Input_object_list* input_objects,
                                     Global_symbol_table* symtab, Directory_search* dirpath,
                                     Map_file* mapfile, Task_token** last_blocker);

  // Whether the replacement phase has begun: the real objects that replace
  // the claimed files are being added.
  bool in_replacement_phase() const { return this->in_replacement_phase_; }

  // Notes SYMBOL, which just became an undefined reference from a regular
  // object; kept only in the replacement phase.
  void note_replacement_symbol(Global_symbol* symbol);

  // Keeps a finished library for a rescan after the replacement files, or
  // deletes it when no rescan can need it.
  void keep_archive_for_rescan(Archive* archive);
  void keep_group_for_rescan(Group_archive_list* group);

  // Loads the members of saved libraries that the replacement files need.
  void rescan_saved_libraries(Task* task);

  // Whether object layout must wait for the replacement files: a plugin
  // claimed an input and the replacement phase has not begun.
  bool should_defer_layout() const
  { return this->any_claimed_ && !this->in_replacement_phase_; }

  // Adds OBJECT to the objects whose layout waits for the replacement files.
  void add_deferred_layout_object(Relobj* object)
  { this->deferred_layout_objects_.push_back(object); }

  // Places the sections of the objects whose layout waited.
  void finish_deferred_layout();

  // Runs every loaded plugin's cleanup handler, each at most once.
  void run_cleanup_handlers();

  // Drops OBJECT from the handles handed to plugins: it is being deleted.
  void forget_object(const Object* object);

  Plugin_trace_recorder* recorder() const { return this->recorder_.get(); }

  // Whether a linker script or --defsym assigns NAME; known once the
  // all-symbols-read phase began.
  bool is_assigned_name(const char* name) const
  { return this->assigned_names_.count(name) != 0; }

  // The callbacks of the transfer vector.
  void set_claim_file_handler(ldp_claim_file_handler h);
  void set_all_symbols_read_handler(ldp_all_symbols_read_handler h);
  void set_cleanup_handler(ldp_cleanup_handler h);
  void set_new_input_handler(ldp_new_input_handler h);
  ldp_status add_symbols(void* handle, int nsyms, const ldp_symbol* syms);
  ldp_status get_symbols(const void* handle, int nsyms, ldp_symbol* syms, int version);
  ldp_status get_input_file(const void* handle, ldp_input_file* file);
  ldp_status release_input_file(const void* handle);
  ldp_status get_view(const void* handle, const void** viewp);
  ldp_status add_input_file(const char* path, bool is_lib);
  ldp_status set_extra_library_path(const char* path);
  ldp_status get_input_section_count(const void* handle, unsigned int* count);
  ldp_status get_input_section_type(const ldp_section& section, unsigned int* type);
  ldp_status get_input_section_name(const ldp_section& section, char** name);
  ldp_status get_input_section_contents(const ldp_section& section,
                                        const unsigned char** contents, size_t* len);
  ldp_status get_input_section_alignment(const ldp_section& section, unsigned int* align);
  ldp_status get_input_section_size(const ldp_section& section, uint64_t* size);
  ldp_status update_section_order(const ldp_section* sections, unsigned int count);
  ldp_status allow_section_ordering();
  ldp_status allow_unique_segment_for_sections();
  ldp_status unique_segment_for_sections(const char* name, uint64_t flags, uint64_t align,
                                         const ldp_section* sections, unsigned int count);
  ldp_status get_wrap_symbols(uint64_t* count, const char*** names);

 private:
  // The object a handle names, or null for a handle out of range, a
  // dropped object, or none given.
  Object* object_at(const void* handle) const;
  Pluginobj* plugin_object_at(const void* handle) const;
  // The ELF object of SECTION when a claim handler is running and the
  // section index lies inside it; else null with *STATUS set.
  Relobj* claimed_section_object(const ldp_section& section, ldp_status* status) const;
  // The relocatable object and index of an ordering request, or null.
  Relobj* ordered_section_object(const ldp_section& section) const;
  Pluginobj* make_plugin_object(unsigned int handle);
  // Stands for the holder of a file that no task holds, for a moment.
  static const Task* placeholder_task()
  { return reinterpret_cast<const Task*>(~static_cast<uintptr_t>(0)); }
  // Lets go of the views handed out of files that no task held.
  void drop_held_views();

  std::vector<std::unique_ptr<Plugin_library>> plugins_;
  // Index of the plugin whose code runs now; plugins_.size() for none.
  size_t current_;
  std::vector<Object*> objects_;
  std::vector<Relobj*> deferred_layout_objects_;
  Input_file* input_file_;
  ldp_input_file claim_record_;
  std::vector<Plugin_saved_library> saved_libraries_;
  std::vector<Global_symbol*> undefined_symbols_;
  bool any_claimed_;
  bool in_replacement_phase_;
  bool any_added_;
  bool in_claim_handler_;
  bool in_all_symbols_read_;
  Workqueue* workqueue_;
  Task* task_;
  Input_object_list* input_objects_;
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Directory_search* dirpath_;
  Map_file* mapfile_;
  Task_token* last_blocker_;
  std::string extra_search_path_;
  Mutex* lock_;
  std::unique_ptr<Initialize_lock> initialize_lock_;
  std::set<std::string> assigned_names_;
  std::unique_ptr<Plugin_trace_recorder> recorder_;
  // Views of claimed files that plugins read without holding them: they
  // stay valid until the cleanup.
  std::vector<std::pair<Pluginobj*, File_view*>> held_views_;
  // The inputs the plugins added, alive as long as their read tasks.
  std::deque<Input_spec> added_inputs_;
};

// An input file that a plugin claimed: an object without sections whose
// symbols the plugin supplies.
class Pluginobj : public Object
{
 public:
  Pluginobj(const std::string& name, Input_file* input_file, off_t offset, off_t filesize);
  ~Pluginobj() override;

  Pluginobj* as_pluginobj() override { return this; }
  int elfsize() const override;
  bool is_big_endian() const override;

  // The plugin's symbols; the array is the plugin's and must outlive the
  // adding of the symbols.
  void store_incoming_symbols(int nsyms, const ldp_symbol* syms)
  {
    this->nsyms_ = nsyms;
    this->syms_ = syms;
  }
  int symbol_count() const { return this->nsyms_; }
  off_t filesize() const { return this->filesize_; }

  // Fills the resolutions of SYMS for interface VERSION (1 to 3). SYMTAB
  // may be null before all symbols are read.
  ldp_status get_symbol_resolution_info(Global_symbol_table* symtab, int nsyms,
                                        ldp_symbol* syms, int version) const;

  // Whether this object's copy of COMDAT group KEY is the one kept.
  bool keep_comdat_group(const std::string& key, Output_layout* layout);

 protected:
  void do_read_symbols(Read_symbols_views*) override;
  void do_layout(Global_symbol_table*, Output_layout*, Read_symbols_views*) override;
  Member_need do_should_include_member(Global_symbol_table* symtab, Output_layout* layout,
                                       Read_symbols_views*, std::string* why) override;
  void do_visit_defined_globals(Read_symbols_views*,
                                Library_base::Symbol_visitor_base* visitor) override;
  const unsigned char* do_section_contents(unsigned int, uint64_t*, bool) override;
  uint64_t do_section_size(unsigned int) override;
  std::string do_section_name(unsigned int) override;
  uint64_t do_section_flags(unsigned int) override;
  uint64_t do_section_entsize(unsigned int) override;
  uint64_t do_section_address(unsigned int) override;
  uint32_t do_section_type(unsigned int) override;
  uint32_t do_section_link(unsigned int) override;
  uint32_t do_section_info(unsigned int) override;
  uint64_t do_section_addralign(unsigned int) override;
  Symtab_xindex* do_initialize_xindex() override;
  void do_tally_global_symbols(size_t* defined, size_t* used) const override;
  const std::vector<Global_symbol*>* do_get_global_symbols() const override;

  int nsyms_;
  const ldp_symbol* syms_;
  std::vector<Global_symbol*> symbols_;
  off_t filesize_;
  std::unordered_map<std::string, bool> comdat_map_;
};

template<int size, bool big_endian>
class Sized_pluginobj : public Pluginobj
{
 public:
  Sized_pluginobj(const std::string& name, Input_file* input_file, off_t offset,
                  off_t filesize)
    : Pluginobj(name, input_file, offset, filesize)
  {}

 protected:
  void do_add_symbols(Global_symbol_table* symtab, Read_symbols_views*,
                      Output_layout* layout) override;
};

// Runs the all-symbols-read handlers once every input's symbols are in.
class Plugin_hook : public Task
{
 public:
  Plugin_hook(Input_object_list* input_objects, Global_symbol_table* symtab,
              Directory_search* dirpath, Map_file* mapfile, Task_token* this_blocker,
              Task_token* next_blocker)
    : input_objects_(input_objects), symtab_(symtab), dirpath_(dirpath), mapfile_(mapfile),
      this_blocker_(this_blocker), next_blocker_(next_blocker)
  {}
  ~Plugin_hook() override;

  Task_token* blocking_token() override;
  void claim_locks(Task_lock_set*) override {}
  void execute(Workqueue* workqueue) override;
  std::string task_name() const override { return "Plugin_hook"; }

 private:
  Input_object_list* input_objects_;
  Global_symbol_table* symtab_;
  Directory_search* dirpath_;
  Map_file* mapfile_;
  Task_token* this_blocker_;
  Task_token* next_blocker_;
};

// Rescans the saved libraries once the replacement files are read.
class Plugin_rescan : public Task
{
 public:
  Plugin_rescan(Task_token* this_blocker, Task_token* next_blocker)
    : this_blocker_(this_blocker), next_blocker_(next_blocker)
  {}
  ~Plugin_rescan() override;

  Task_token* blocking_token() override;
  void claim_locks(Task_lock_set* locks) override;
  void execute(Workqueue* workqueue) override;
  std::string task_name() const override { return "Plugin_rescan"; }

 private:
  Task_token* this_blocker_;
  Task_token* next_blocker_;
};

// Ends the plugin phase; the middle group waits for it.
class Plugin_finish : public Task
{
 public:
  Plugin_finish(Task_token* this_blocker, Task_token* next_blocker)
    : this_blocker_(this_blocker), next_blocker_(next_blocker)
  {}
  ~Plugin_finish() override;

  Task_token* blocking_token() override;
  void claim_locks(Task_lock_set* locks) override;
  void execute(Workqueue* workqueue) override;
  std::string task_name() const override { return "Plugin_finish"; }

 private:
  Task_token* this_blocker_;
  Task_token* next_blocker_;
};

} // namespace quarn

#endif // QUARN_LINKER_INPUT_PLUGIN_H
