// Allocation of common symbols into the output: the task that the driver's
// middle group queues, and the sort orders of --sort-common.
#ifndef QUARN_LINKER_SYMBOLS_COMMONS_H
#define QUARN_LINKER_SYMBOLS_COMMONS_H

#include <string>

#include "linker/core/workqueue.h"

namespace quarn
{

class Global_symbol_table;
class Output_layout;
class Map_file;

// The order in which the commons of one list are laid out.
enum Common_sort_order
{
  sort_commons_by_size = 0,
  sort_commons_by_alignment_descending = 1,
  sort_commons_by_alignment_ascending = 2
};

// The four common lists, in the order they are laid out.
enum Common_list_kind
{
  common_list_ordinary = 0,
  common_list_tls = 1,
  common_list_small = 2,
  common_list_large = 3
};

// Allocates every common symbol; releases BLOCKER (its one lock) when done,
// so that relocation scanning starts only after the commons have places.
class Allocate_commons_task : public Task
{
 public:
  Allocate_commons_task(Global_symbol_table* symtab, Output_layout* layout, Map_file* mapfile,
                        Task_token* blocker)
    : symtab_(symtab), layout_(layout), mapfile_(mapfile), blocker_(blocker)
  {}

  Task_token* blocking_token() override { return nullptr; }
  void claim_locks(Task_lock_set* locks) override;
  void execute(Workqueue*) override;
  std::string task_name() const override { return "Allocate_commons_task"; }

 private:
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Map_file* mapfile_;
  Task_token* blocker_;
};

} // namespace quarn

#endif // QUARN_LINKER_SYMBOLS_COMMONS_H
