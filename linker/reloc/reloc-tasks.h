// The relocation tasks of the middle and final groups: reading and scanning
// an object's relocations, and relocating its sections into the output.
// Declared here for the driver's task groups; their work arrives with the
// relocation framework.
#ifndef QUARN_LINKER_RELOC_RELOC_TASKS_H
#define QUARN_LINKER_RELOC_RELOC_TASKS_H

#include <string>

#include "linker/driver/workqueue.h"

namespace quarn
{

class Global_symbol_table;
class Output_layout;
class Relobj;
class Mapped_output_file;

// A relocation task whose work is not built yet: it refuses to run.
class Pending_reloc_task : public Task
{
 public:
  Task_token* blocking_token() override;
  void claim_locks(Task_lock_set*) override;
  void execute(Workqueue*) override;
  std::string task_name() const override;
};

// Reads an object's relocation sections at once, then queues the scan (or,
// with garbage collection or folding, the reference-graph step) that waits on
// THIS_BLOCKER and releases NEXT_BLOCKER.
class Read_relocs : public Pending_reloc_task
{
 public:
  Read_relocs(Global_symbol_table*, Output_layout*, Relobj*, Task_token* /*this_blocker*/,
              Task_token* /*next_blocker*/)
  {}
};

// Scans relocations read ahead of time, in object order.
class Scan_relocs : public Pending_reloc_task
{
 public:
  Scan_relocs(Global_symbol_table*, Output_layout*, Relobj*, Task_token* /*this_blocker*/,
              Task_token* /*next_blocker*/)
  {}
};

// Writes an object's sections, relocated, into its views of the output.
class Relocate_task : public Pending_reloc_task
{
 public:
  Relocate_task(const Global_symbol_table*, const Output_layout*, Relobj*, Mapped_output_file*,
                Task_token* /*input_sections_blocker*/, Task_token* /*output_sections_blocker*/,
                Task_token* /*final_blocker*/)
  {}
};

} // namespace quarn

#endif // QUARN_LINKER_RELOC_RELOC_TASKS_H
