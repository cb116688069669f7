// Allocation of common symbols into the output. Declared here for the
// driver's middle group; the allocation arrives with the symbol output work.
#ifndef QUARN_LINKER_SYMBOLS_COMMONS_H
#define QUARN_LINKER_SYMBOLS_COMMONS_H

#include <string>

#include "linker/driver/workqueue.h"

namespace quarn
{

class Global_symbol_table;
class Output_layout;
class Map_file;

// Holds the symbol table's write lock while it allocates every common
// symbol; releases BLOCKER when done.
class Allocate_commons_task : public Task
{
 public:
  Allocate_commons_task(Global_symbol_table*, Output_layout*, Map_file*, Task_token* /*blocker*/)
  {}

  Task_token* blocking_token() override;
  void claim_locks(Task_lock_set*) override;
  void execute(Workqueue*) override;
  std::string task_name() const override { return "Allocate_commons_task"; }
};

} // namespace quarn

#endif // QUARN_LINKER_SYMBOLS_COMMONS_H
