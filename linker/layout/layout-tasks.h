// The tasks of the layout and writing phases: the layout runner that ends
// the middle group, the write tasks of the final group and the closing
// runners. Declared here for the driver's task groups; their work arrives
// with the layout and writing work.
#ifndef QUARN_LINKER_LAYOUT_LAYOUT_TASKS_H
#define QUARN_LINKER_LAYOUT_LAYOUT_TASKS_H

#include <string>

#include "linker/driver/workqueue.h"

namespace quarn
{

class General_options;
class Input_object_list;
class Global_symbol_table;
class Output_layout;
class Map_file;
class Mapped_output_file;
class Target;
class String_pool;

// Final layout (addresses, offsets, file size), opens the output file and
// queues the final group.
class Layout_task_runner : public Task_function_runner
{
 public:
  Layout_task_runner(const General_options&, const Input_object_list*, Global_symbol_table*,
                     Target*, Output_layout*, Map_file*)
  {}

  void execute(Workqueue* workqueue, const Task* task) override;
};

// A task of the final group whose work is not built yet: it refuses to run.
class Pending_write_task : public Task
{
 public:
  Task_token* blocking_token() override;
  void claim_locks(Task_lock_set*) override;
  void execute(Workqueue*) override;
  std::string task_name() const override;
};

// Writes the symbol tables; releases the final token.
class Write_symbols_task : public Pending_write_task
{
 public:
  Write_symbols_task(Output_layout*, const Global_symbol_table*, const String_pool*,
                     const String_pool*, Mapped_output_file*, Task_token*)
  {}
};

// Writes the output sections' own data; releases the output-sections token,
// the input-sections token when there is one, and the final token.
class Write_sections_task : public Pending_write_task
{
 public:
  Write_sections_task(Output_layout*, Mapped_output_file*, Task_token*, Task_token*,
                      Task_token*)
  {}
};

// Writes the headers and the layout's own data; releases the final token.
class Write_data_task : public Pending_write_task
{
 public:
  Write_data_task(Output_layout*, const Global_symbol_table*, Mapped_output_file*, Task_token*)
  {}
};

// Writes the sections that need every input section first.
class Write_after_input_sections_task : public Pending_write_task
{
 public:
  Write_after_input_sections_task(Output_layout*, Mapped_output_file*, Task_token*, Task_token*)
  {}
};

// Computes the build-id (in parallel chunks for large outputs), writes the
// note and closes the output file.
class Build_id_task_runner : public Task_function_runner
{
 public:
  Build_id_task_runner(const General_options*, Output_layout*, Mapped_output_file*) {}
  void execute(Workqueue*, const Task*) override;
};

// Writes the build-id note when one exists and closes the output file.
class Close_task_runner : public Task_function_runner
{
 public:
  Close_task_runner(const General_options*, Output_layout*, Mapped_output_file*) {}
  void execute(Workqueue*, const Task*) override;
};

} // namespace quarn

#endif // QUARN_LINKER_LAYOUT_LAYOUT_TASKS_H
