// The previous output of an incremental update, kept open for the whole
// link: its old sections become the fixed sections of the new layout, its
// unchanged inputs come back as objects rebuilt from the stored data, and
// the stored relocations against symbols that moved are applied again.
#ifndef QUARN_LINKER_INCREMENTAL_BINARY_H
#define QUARN_LINKER_INCREMENTAL_BINARY_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "linker/core/fileread.h"
#include "linker/incremental/incremental.h"
#include "linker/input/archive.h"

namespace quarn
{

class Global_symbol;
struct Build_id_digests_stored;
class Global_symbol_table;
class Incremental_input_list;
class Input_object_list;
class Input_spec;
class Link_command_line;
class Mapped_output_file;
class Output_layout;
class Output_section;
class Relobj;

// An archive (or a --start-lib group, named "/group/") of the previous
// link, standing in for the file while it has not changed: its name, time
// stamp and the symbols nobody took from it.
class Incremental_library : public Library_base
{
 public:
  Incremental_library(const std::string& name, unsigned int input_index, const Timespec& mtime,
                      std::vector<std::string> unused)
    : Library_base(nullptr), name_(name), input_index_(input_index), mtime_(mtime),
      unused_(std::move(unused))
  {}

  std::string file_name() const override { return this->name_; }
  Timespec modification_time() override { return this->mtime_; }
  void visit_unused_symbols(Symbol_visitor_base* visitor) override
  {
    for (const std::string& name : this->unused_)
      visitor->visit(name.c_str());
  }

  unsigned int input_index() const { return this->input_index_; }
  bool is_group() const { return this->name_ == "/group/"; }
  // Whether its entry was begun in this link's record.
  bool is_reported() const { return this->reported_; }
  void set_reported() { this->reported_ = true; }

 private:
  std::string name_;
  unsigned int input_index_;
  Timespec mtime_;
  std::vector<std::string> unused_;
  bool reported_ = false;
};

class Incremental_binary
{
 public:
  virtual ~Incremental_binary() {}

  unsigned int input_count() const { return static_cast<unsigned int>(this->changed_.size()); }
  bool input_changed(unsigned int i) const { return this->changed_[i]; }
  // The command-line argument that named input I, or null (then the input
  // is read by its stored name).
  const Input_spec* input_spec(unsigned int i) const { return this->specs_[i]; }
  // The archive of an archive or member entry; null for other entries.
  Incremental_library* library(unsigned int i) const { return this->libraries_[i]; }
  // The script that named input I (and the record of a script entry
  // itself); null when none did.
  Script_info* script_info(unsigned int i) const { return this->scripts_[i]; }

  virtual unsigned int input_type(unsigned int i) const = 0;
  virtual const char* input_name(unsigned int i) const = 0;
  virtual unsigned int input_serial(unsigned int i) const = 0;
  virtual unsigned int input_flags(unsigned int i) const = 0;
  virtual Timespec input_mtime(unsigned int i) const = 0;
  virtual uint64_t file_size() const = 0;
  // The number of global symbols the previous output recorded.
  virtual uint64_t global_symbol_count() const = 0;
  // The file offset and size of the previous output's first section named
  // NAME; false when it has none.
  virtual bool previous_section_extent(const char* name, uint64_t* offset,
                                       uint64_t* size) const = 0;
  // The name and size of the previous output's allocated section that
  // began at OFFSET, or after it within alignment padding; null when none.
  virtual const char* previous_section_from(uint64_t offset, uint64_t* size) const = 0;
  // The chunk digests of the previous output's build-id; false when it
  // kept none.
  virtual bool build_id_digests(Build_id_digests_stored* stored) const = 0;

  // Rebuilds the old output sections at their places.
  virtual void prepare_layout(Output_layout* layout) = 0;
  // Keeps the space of unchanged input I in its output sections.
  virtual void reserve_layout(unsigned int i) = 0;
  // Starts the output's .strtab, STRTAB, from the previous one, before any
  // name goes in.
  virtual void start_symbol_names(String_pool* strtab, Global_symbol_table* symtab) = 0;
  // The object that stands for unchanged input I.
  virtual Relobj* make_object(unsigned int i) = 0;
  // Gives the GOT and PLT the previous link's slots.
  virtual void process_got_plt(Global_symbol_table* symtab, Output_layout* layout) = 0;
  // Copies again into the output the data of shared-library symbols that
  // the previous link copied, at their old places, and adds again the
  // dynamic relocations of unchanged objects.
  virtual void recreate_copy_relocs(Global_symbol_table* symtab, Output_layout* layout) = 0;
  // Applies again, aside, the stored relocations of unchanged inputs
  // against symbols that may have moved: errors are found before the
  // previous output is written.
  virtual void prepare_reapplied_relocations(const Global_symbol_table* symtab,
                                             const Output_layout* layout) = 0;
  // Writes what prepare_reapplied_relocations changed into FILE.
  virtual void reapply_relocations(Mapped_output_file* file) = 0;

 protected:
  std::vector<bool> changed_;
  std::vector<const Input_spec*> specs_;
  std::vector<Incremental_library*> libraries_;
  std::vector<Script_info*> scripts_;
  std::vector<std::unique_ptr<Incremental_library>> owned_libraries_;
  std::vector<std::unique_ptr<Script_info>> owned_scripts_;
};

class Directory_search;
class Map_file;
class Task_token;
class Workqueue;

// Queues the tasks of an update's inputs, in the stored order after
// THIS_BLOCKER: changed inputs are read anew, unchanged ones come back
// from the previous output. Returns the blocker of the last.
Task_token* queue_incremental_inputs(Incremental_binary* base, Workqueue* workqueue,
                                     Input_object_list* input_objects,
                                     Global_symbol_table* symtab, Output_layout* layout,
                                     Directory_search* search_path, Map_file* map_file,
                                     Task_token* this_blocker);

// Opens the previous output (or the --incremental-base file) and checks it
// against this link. The reader when the output can be updated in place;
// null, after the message that says why, when not. Nothing is written.
Incremental_binary* open_incremental_binary(const Link_command_line& command_line,
                                            const Output_layout* layout);

// Reports the symbols that objects read anew by an update relocate
// against and that no input defines, before the output is touched.
void report_undefined_in_changed_objects(const Output_layout* layout,
                                         const Global_symbol_table* symtab);

// Whether OBJECT stands for an unchanged input of an update.
bool is_rebuilt_object(const Relobj* object);

// The relocation-phase work of a rebuilt object: its stored relocation
// records are counted (scan) and copied into the new data (relocate), and
// its local symbols written.
void scan_rebuilt_object(Relobj* object, const Global_symbol_table* symtab,
                         Output_layout* layout);
void relocate_rebuilt_object(Relobj* object, const Output_layout* layout,
                             Mapped_output_file* file);

} // namespace quarn

#endif // QUARN_LINKER_INCREMENTAL_BINARY_H
