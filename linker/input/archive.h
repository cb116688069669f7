// Archives and library groups: reading "!<arch>" and "!<thin>" files, their
// symbol index and extended names, and choosing the members that define
// symbols the link still needs.
#ifndef QUARN_LINKER_INPUT_ARCHIVE_H
#define QUARN_LINKER_INPUT_ARCHIVE_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "linker/core/fileread.h"
#include "linker/core/workqueue.h"

namespace quarn
{

class Directory_search;
class Global_symbol;
class Global_symbol_table;
class Group_archive_list;
class Input_file;
class Input_lib;
class Input_object_list;
class Input_spec;
class Map_file;
class Object;
class Output_layout;
class Task;
class Task_token;
class Workqueue;
struct Read_symbols_views;

// Whether an archive or library-group member is needed for a symbol.
enum Member_need
{
  member_not_needed,
  member_needed,
  // Ask again in a later pass.
  member_need_undecided
};

class Library_base
{
 public:
  // Called once per symbol name.
  class Symbol_visitor_base
  {
   public:
    virtual ~Symbol_visitor_base() {}
    virtual void visit(const char* name) = 0;
  };

  explicit Library_base(const Task* task) : task_(task) {}
  virtual ~Library_base() {}

  Library_base(const Library_base&) = delete;
  Library_base& operator=(const Library_base&) = delete;

  const Task* task() const { return this->task_; }

  virtual std::string file_name() const = 0;
  virtual Timespec modification_time() = 0;
  virtual void visit_unused_symbols(Symbol_visitor_base* visitor) = 0;

 private:
  const Task* task_;
};

// An object read ahead of its inclusion, with the views read for it.
class Library_member
{
 public:
  Object* object = nullptr;
  Read_symbols_views* sd = nullptr;
  unsigned int arg_serial = 0;
};

class Archive : public Library_base
{
 public:
  // Every header is this long.
  static const off_t header_size = 60;

  Archive(const std::string& name, Input_file* input_file, bool is_thin,
          Directory_search* dirpath, const Task* task);
  ~Archive() override;

  const std::string& name() const { return this->name_; }
  Input_file* input_file() const { return this->input_file_; }
  bool is_thin() const { return this->is_thin_; }
  std::string file_name() const override;
  Timespec modification_time() override;
  void visit_unused_symbols(Symbol_visitor_base* visitor) override;

  // Reads the symbol index and the extended names; the caller holds the
  // archive file. With --threads and --preread-archive-symbols (and no
  // plugins) the members' symbols are read ahead as well.
  void load_symbol_index();

  // Makes every member's object and reads its symbols now, in the
  // parallel read phase, for a later inclusion.
  void read_ahead_members();
  size_t read_ahead_count() const { return this->members_.size(); }

  // The parsed index, for inspection.
  size_t symbol_count() const { return this->symbols_.size(); }
  const char* symbol_name(size_t i) const
  { return this->index_names_.data() + this->symbols_[i].name_offset; }
  off_t symbol_member_offset(size_t i) const { return this->symbols_[i].member_offset; }
  unsigned int index_member_count() const { return this->index_member_count_; }
  const std::string& extended_names() const { return this->extended_names_; }

  // Parses the 60 header bytes at HEADER_OFFSET; the member size, or -1
  // after reporting an error.
  off_t parse_member_header(const unsigned char* header, off_t header_offset,
                            std::string* member_name, off_t* nested_offset) const;
  off_t read_member_header(off_t header_offset, std::string* member_name,
                           off_t* nested_offset);

  // Where the contents of the member at HEADER_OFFSET are.
  bool get_file_and_offset(off_t header_offset, Input_file** input_file, off_t* data_offset,
                           off_t* data_size, std::string* member_name);

  // The object of the member at HEADER_OFFSET, or null.
  Object* member_object(off_t header_offset, bool* punconfigured);

  // The members that define needed symbols; false when the first member
  // is for another target while the archive was found by a search.
  bool add_needed_members(Global_symbol_table* symtab, Output_layout* layout,
                          Input_object_list* input_objects, Map_file* mapfile);
  bool add_every_member(Global_symbol_table* symtab, Output_layout* layout,
                        Input_object_list* input_objects, Map_file* mapfile);
  bool include_member(Global_symbol_table* symtab, Output_layout* layout,
                      Input_object_list* input_objects, off_t header_offset,
                      Map_file* mapfile, Global_symbol* symbol, const char* why);

  // Whether a member defining NAME is needed; *SYMBOL and *WHY tell why.
  // *SCRATCH (of *SCRATCH_SIZE bytes) is a buffer for versioned names that
  // the caller frees.
  static Member_need member_needed_for(Global_symbol_table* symtab, Output_layout* layout,
                                       const char* name, Global_symbol** symbol,
                                       std::string* why, char** scratch, size_t* scratch_size);

  // The number of members, by walking the headers.
  size_t member_count();

  // The header offsets of the members, in file order.
  std::vector<off_t> member_offsets();

  bool included_member() const { return this->included_member_; }

  // Whether an index entry not yet decided names SYM (with its version).
  bool index_lists_symbol(const Global_symbol* sym) const;

  // Releases the files of the nested archives of a thin archive.
  void unlock_nested_archives();

  // The --stats lines of archives.
  static void report_statistics();

 private:
  struct Symbol_index_entry
  {
    uint32_t name_offset;
    off_t member_offset;
  };

  // Walks the member headers, skipping the index and name tables.
  class Member_header_cursor;

  template<int word_size>
  void parse_symbol_index(off_t size);

  std::string name_;
  Input_file* input_file_;
  std::vector<Symbol_index_entry> symbols_;
  std::string index_names_;
  std::string extended_names_;
  std::vector<bool> checked_;
  std::unordered_set<off_t> selected_offsets_;
  bool is_thin_;
  bool included_member_;
  std::unordered_map<std::string, Archive*> nested_archives_;
  Directory_search* dirpath_;
  unsigned int index_member_count_;
  bool no_export_;
  bool included_all_members_;
  // Files opened for members of a thin archive.
  std::vector<Input_file*> member_files_;
  // Members read ahead, by header offset.
  std::map<off_t, Library_member> members_;
};

// The objects of one --start-lib/--end-lib group, which join the link only
// when they define a symbol that is still needed, like archive members.
class Lib_group : public Library_base
{
 public:
  // One empty member record per file of LIB; the files' read-symbols
  // tasks fill them.
  Lib_group(const Input_lib* lib, const Task* task);
  ~Lib_group() override;

  std::string file_name() const override { return "/group/"; }
  Timespec modification_time() override { return Timespec{ 0, 0 }; }
  void visit_unused_symbols(Symbol_visitor_base* visitor) override;

  size_t member_count() const { return this->members_.size(); }
  Library_member* member(size_t i) { return &this->members_[i]; }

  // Includes the members that define needed symbols, pass after pass.
  void add_symbols(Global_symbol_table* symtab, Output_layout* layout,
                   Input_object_list* input_objects);

  void include_member(Global_symbol_table* symtab, Output_layout* layout,
                      Input_object_list* input_objects, const Library_member& member);

  // The --stats lines of library groups.
  static void report_statistics();

  // A group under --whole-archive, whose MEMBERS files are all read as
  // plain inputs, counted as one group with every member loaded.
  static void count_whole_group(unsigned int members);

 private:
  // Frees the member's views under its file's lock.
  void free_views(Library_member* member);

  std::vector<Library_member> members_;
};

// Adds the needed members of a library group once every member is read
// and the previous input's symbols are in.
class Add_lib_group_symbols : public Task
{
 public:
  Add_lib_group_symbols(Global_symbol_table* symtab, Output_layout* layout,
                        Input_object_list* input_objects, Lib_group* lib,
                        Task_token* next_blocker)
    : symtab_(symtab), layout_(layout), input_objects_(input_objects), lib_(lib),
      readsyms_blocker_(nullptr), this_blocker_(nullptr), next_blocker_(next_blocker)
  {}
  ~Add_lib_group_symbols() override;

  // Once: the blocker of the members' reads and that of the previous input.
  void set_blocker(Task_token* readsyms_blocker, Task_token* this_blocker);

  Task_token* blocking_token() override;
  void claim_locks(Task_lock_set* locks) override;
  void execute(Workqueue* workqueue) override;
  std::string task_name() const override { return "Add_lib_group_symbols"; }

 private:
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Input_object_list* input_objects_;
  Lib_group* lib_;
  Task_token* readsyms_blocker_;
  Task_token* this_blocker_;
  Task_token* next_blocker_;
  bool blockers_set_ = false;
};

// The task that adds the needed members of an archive in its place in the
// chain.
class Add_archive_symbols : public Task
{
 public:
  Add_archive_symbols(Global_symbol_table* symtab, Output_layout* layout,
                      Input_object_list* input_objects, Directory_search* dirpath, int dirindex,
                      Map_file* mapfile, const Input_spec* input_spec, Archive* archive,
                      Group_archive_list* group_archives, Task_token* this_blocker,
                      Task_token* next_blocker)
    : symtab_(symtab), layout_(layout), input_objects_(input_objects), dirpath_(dirpath),
      dirindex_(dirindex), mapfile_(mapfile), input_spec_(input_spec), archive_(archive),
      group_archives_(group_archives), this_blocker_(this_blocker), next_blocker_(next_blocker)
  {}
  ~Add_archive_symbols() override;

  Task_token* blocking_token() override;
  void claim_locks(Task_lock_set* locks) override;
  void execute(Workqueue* workqueue) override;
  std::string task_name() const override;

 private:
  // Deletes the archive, keeping its file for the destructor when no
  // member came from it.
  void release_archive();

  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Input_object_list* input_objects_;
  Directory_search* dirpath_;
  int dirindex_;
  Map_file* mapfile_;
  const Input_spec* input_spec_;
  Archive* archive_;
  Group_archive_list* group_archives_;
  Task_token* this_blocker_;
  Task_token* next_blocker_;
  // The file of an archive that gave the link no member: freed with the
  // task, once the work queue has let go of the file's lock.
  Input_file* unused_file_ = nullptr;
};

// Archive operations of the read-symbols tasks.

// Makes the Archive of an archive input (thin when IS_THIN), reads its
// symbol index, unlocks the file for TASK and queues its
// Add_archive_symbols task in the chain position.
void queue_archive_symbols(Workqueue* workqueue, Global_symbol_table* symtab,
                           Output_layout* layout, Input_object_list* input_objects,
                           Directory_search* dirpath, int dirindex, Map_file* mapfile,
                           const Input_spec* input_spec, Input_file* input_file, bool is_thin,
                           Group_archive_list* group_archives, const Task* task,
                           Task_token* this_blocker, Task_token* next_blocker);

// Loads the members of ARCHIVE that now define undefined symbols, holding
// its file for TASK.
void archive_add_needed_members(Archive* archive, Global_symbol_table* symtab,
                                Output_layout* layout, Input_object_list* input_objects,
                                Map_file* mapfile, const Task* task);

// Deletes a group's archive list and its archives.
void delete_group_archives(Group_archive_list* group_archives);

// Reads the members of a --start-lib library in parallel and queues the
// task that adds the needed ones, in the chain position.
void queue_lib_group_members(Workqueue* workqueue, Global_symbol_table* symtab,
                             Output_layout* layout, Input_object_list* input_objects,
                             Directory_search* dirpath, int dirindex, Map_file* mapfile,
                             const Input_spec* input_spec, const Task* task,
                             Task_token* this_blocker, Task_token* next_blocker);

} // namespace quarn

#endif // QUARN_LINKER_INPUT_ARCHIVE_H
