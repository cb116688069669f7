// The read-symbols tasks: every input is opened, identified and read in its
// own Read_symbols task, in parallel with the others; the follow-up task
// that adds its symbols waits on the blocker of the previous input and
// releases the blocker of the next one, so symbols reach the symbol table
// in command-line order.
#ifndef QUARN_LINKER_INPUT_READSYMS_H
#define QUARN_LINKER_INPUT_READSYMS_H

#include <memory>
#include <string>
#include <vector>

#include "linker/core/workqueue.h"

namespace quarn
{

class Archive;
class Directory_search;
class Global_symbol_table;
class Input_file;
class Input_object_list;
class Input_spec;
class Library_member;
class Map_file;
class Object;
class Output_layout;
struct Read_symbols_views;

// The archives met inside one --start-group group, in the order they were
// added.
class Group_archive_list
{
 public:
  typedef std::vector<Archive*>::const_iterator const_iterator;

  void add_archive(Archive* archive) { this->archives_.push_back(archive); }
  const_iterator begin() const { return this->archives_.begin(); }
  const_iterator end() const { return this->archives_.end(); }
  size_t size() const { return this->archives_.size(); }

 private:
  std::vector<Archive*> archives_;
};

class Read_symbols : public Task
{
 public:
  // THIS_BLOCKER (may be null) belongs to the previous input; NEXT_BLOCKER
  // to the next. MEMBER is set when reading a --start-lib member.
  Read_symbols(Input_object_list* input_objects, Global_symbol_table* symtab,
               Output_layout* layout, Directory_search* dirpath, int dirindex,
               Map_file* mapfile, const Input_spec* input_spec,
               Group_archive_list* group_archives, Library_member* member,
               Task_token* this_blocker, Task_token* next_blocker)
    : input_objects_(input_objects), symtab_(symtab), layout_(layout), dirpath_(dirpath),
      dirindex_(dirindex), mapfile_(mapfile), input_spec_(input_spec),
      group_archives_(group_archives), member_(member), this_blocker_(this_blocker),
      next_blocker_(next_blocker)
  {}

  Task_token* blocking_token() override;
  void claim_locks(Task_lock_set* locks) override;
  void execute(Workqueue* workqueue) override;
  std::string task_name() const override;

  // "skipping incompatible PATH while searching for NAME".
  static void warn_skipped_incompatible(const Input_spec* spec, const Input_file* input_file);

  // Reads SPEC again from the next directory on, keeping its place in the
  // chain.
  static void queue_retry_in_next_dir(Workqueue* workqueue, Input_object_list* input_objects,
                                      Global_symbol_table* symtab, Output_layout* layout,
                                      Directory_search* dirpath, int dirindex,
                                      Map_file* mapfile, const Input_spec* input_spec,
                                      Group_archive_list* group_archives,
                                      Task_token* next_blocker);

 private:
  // True when a follow-up task now owns the chain position.
  bool do_read_symbols(Workqueue* workqueue);
  void do_group(Workqueue* workqueue);
  void read_lib_group_members(Workqueue* workqueue);
  void queue_whole_lib_group(Workqueue* workqueue);

  Input_object_list* input_objects_;
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Directory_search* dirpath_;
  int dirindex_;
  Map_file* mapfile_;
  const Input_spec* input_spec_;
  Group_archive_list* group_archives_;
  Library_member* member_;
  Task_token* this_blocker_;
  Task_token* next_blocker_;
};

class Add_symbols : public Task
{
 public:
  Add_symbols(Input_object_list* input_objects, Global_symbol_table* symtab,
              Output_layout* layout, const Input_spec* input_spec, Object* object,
              Read_symbols_views* sd, Task_token* this_blocker, Task_token* next_blocker)
    : input_objects_(input_objects), symtab_(symtab), layout_(layout), input_spec_(input_spec),
      object_(object), sd_(sd), this_blocker_(this_blocker), next_blocker_(next_blocker)
  {}
  ~Add_symbols() override;

  Task_token* blocking_token() override;
  void claim_locks(Task_lock_set* locks) override;
  void execute(Workqueue* workqueue) override;
  std::string task_name() const override;

 private:
  Input_object_list* input_objects_;
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  const Input_spec* input_spec_;
  Object* object_;
  Read_symbols_views* sd_;
  Task_token* this_blocker_;
  Task_token* next_blocker_;
  // The file of an object the link did not take (a second copy of a shared
  // object).
  std::unique_ptr<Input_file> unused_file_;
};

class Read_script : public Task
{
 public:
  Read_script(Global_symbol_table* symtab, Output_layout* layout, Directory_search* dirpath,
              int dirindex, Input_object_list* input_objects, Map_file* mapfile,
              Group_archive_list* group_archives, const Input_spec* input_spec,
              Input_file* input_file, Task_token* this_blocker, Task_token* next_blocker)
    : symtab_(symtab), layout_(layout), dirpath_(dirpath), dirindex_(dirindex),
      input_objects_(input_objects), mapfile_(mapfile), group_archives_(group_archives),
      input_spec_(input_spec), input_file_(input_file), this_blocker_(this_blocker),
      next_blocker_(next_blocker)
  {}
  ~Read_script() override;

  Task_token* blocking_token() override;
  void claim_locks(Task_lock_set*) override {}
  void execute(Workqueue* workqueue) override;
  std::string task_name() const override;

 private:
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Directory_search* dirpath_;
  int dirindex_;
  Input_object_list* input_objects_;
  Map_file* mapfile_;
  Group_archive_list* group_archives_;
  const Input_spec* input_spec_;
  Input_file* input_file_;
  Task_token* this_blocker_;
  Task_token* next_blocker_;
};

class Finish_group;

class Start_group : public Task
{
 public:
  Start_group(Global_symbol_table* symtab, Finish_group* finish_group,
              Task_token* this_blocker, Task_token* next_blocker)
    : symtab_(symtab), finish_group_(finish_group), this_blocker_(this_blocker),
      next_blocker_(next_blocker)
  {}
  ~Start_group() override;

  Task_token* blocking_token() override;
  void claim_locks(Task_lock_set* locks) override;
  void execute(Workqueue* workqueue) override;
  std::string task_name() const override { return "Start_group"; }

 private:
  Global_symbol_table* symtab_;
  Finish_group* finish_group_;
  Task_token* this_blocker_;
  Task_token* next_blocker_;
};

class Finish_group : public Task
{
 public:
  Finish_group(Input_object_list* input_objects, Global_symbol_table* symtab,
               Output_layout* layout, Map_file* mapfile, Group_archive_list* group_archives,
               Task_token* next_blocker)
    : input_objects_(input_objects), symtab_(symtab), layout_(layout), mapfile_(mapfile),
      group_archives_(group_archives), saved_undefs_(0), this_blocker_(nullptr),
      next_blocker_(next_blocker)
  {}
  ~Finish_group() override;

  // The undefined-symbol count when the group started.
  void set_saved_undefs(unsigned int count) { this->saved_undefs_ = count; }

  // Set once, after construction.
  void set_blocker(Task_token* this_blocker);

  Task_token* blocking_token() override;
  void claim_locks(Task_lock_set* locks) override;
  void execute(Workqueue* workqueue) override;
  std::string task_name() const override { return "Finish_group"; }

 private:
  Input_object_list* input_objects_;
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Map_file* mapfile_;
  Group_archive_list* group_archives_;
  unsigned int saved_undefs_;
  Task_token* this_blocker_;
  Task_token* next_blocker_;
};

// Keeps the chain moving past an input that queued no follow-up task.
class Unblock_token : public Task
{
 public:
  Unblock_token(Task_token* this_blocker, Task_token* next_blocker)
    : this_blocker_(this_blocker), next_blocker_(next_blocker)
  {}
  ~Unblock_token() override;

  Task_token* blocking_token() override;
  void claim_locks(Task_lock_set* locks) override;
  void execute(Workqueue*) override {}
  std::string task_name() const override { return "Unblock_token"; }

 private:
  Task_token* this_blocker_;
  Task_token* next_blocker_;
};

// A blocker that is not blocked makes no task wait.
inline Task_token*
blocker_if_blocked(Task_token* token)
{
  return token != nullptr && token->is_blocked() ? token : nullptr;
}

// A new blocker with one producer: the link between two inputs.
inline Task_token*
new_chain_blocker()
{
  Task_token* token = new Task_token(true);
  token->add_blocker();
  return token;
}

} // namespace quarn

#endif // QUARN_LINKER_INPUT_READSYMS_H
