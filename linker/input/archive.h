// Archives and library groups. Only what the object readers use is
// declared so far: whether a member is needed, and the visitor over the
// names a library defines.
#ifndef QUARN_LINKER_INPUT_ARCHIVE_H
#define QUARN_LINKER_INPUT_ARCHIVE_H

#include <cstddef>
#include <string>

namespace quarn
{

class Directory_search;
class Global_symbol;
class Global_symbol_table;
class Group_archive_list;
class Input_file;
class Input_object_list;
class Input_spec;
class Map_file;
class Output_layout;
class Task;
class Task_token;
class Workqueue;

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
};

class Archive
{
 public:
  // Whether a member defining NAME is needed; *SYMBOL and *WHY tell why.
  // *SCRATCH (of *SCRATCH_SIZE bytes) is a buffer for versioned names that
  // the caller frees.
  static Member_need member_needed_for(Global_symbol_table* symtab, Output_layout* layout,
                                       const char* name, Global_symbol** symbol,
                                       std::string* why, char** scratch, size_t* scratch_size);
};

// Archive operations of the read-symbols tasks; built with archives.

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
