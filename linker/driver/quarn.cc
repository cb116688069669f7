// The link's three task groups: reading inputs, the layout decisions that
// need every symbol, and writing the output.
#include "linker/driver/quarn.h"

#include "linker/driver/errors.h"
#include "linker/driver/options.h"
#include "linker/driver/parameters.h"
#include "linker/driver/timer.h"
#include "linker/driver/workqueue.h"
#include "linker/input/object.h"
#include "linker/input/readsyms.h"
#include "linker/reloc/target-select.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

int initial_thread_count(const General_options& options, int number_of_input_files)
{
  int count = static_cast<int>(options.thread_count_initial());
  return count != 0 ? count : number_of_input_files;
}

int later_thread_count(int option_value, const Input_object_list* input_objects)
{
  if (option_value != 0)
    return option_value;
  int count = input_objects->number_of_input_objects();
  return count < 2 ? 2 : count;
}

namespace
{

// A new blocker with one producer: the task that releases it.
Task_token* new_chain_token()
{
  Task_token* token = new Task_token(true);
  token->add_blocker();
  return token;
}

// The objects every runner of the middle group works on.
struct Link_state
{
  const General_options& options;
  Input_object_list* input_objects;
  Global_symbol_table* symtab;
  Output_layout* layout;
  Map_file* map_file;
};

// Reads relocations ahead of the middle group (garbage collection, folding).
class Gc_runner : public Task_function_runner
{
 public:
  explicit Gc_runner(const Link_state& state) : state_(state) {}

  void execute(Workqueue* workqueue, const Task*) override
  {
    queue_gc_relocation_tasks(this->state_.options, workqueue, this->state_.input_objects,
                              this->state_.symtab, this->state_.layout, this->state_.map_file);
  }

 private:
  Link_state state_;
};

// Starts the middle group once every symbol is in.
class Middle_runner : public Task_function_runner
{
 public:
  explicit Middle_runner(const Link_state& state) : state_(state) {}

  void execute(Workqueue* workqueue, const Task* task) override
  {
    queue_middle_tasks(this->state_.options, task, this->state_.input_objects,
                       this->state_.symtab, this->state_.layout, workqueue,
                       this->state_.map_file);
  }

 private:
  Link_state state_;
};

} // namespace

void queue_input_tasks(const General_options& options, Directory_search* search_path,
                       const Link_command_line& command_line, Workqueue* workqueue,
                       Input_object_list* input_objects, Global_symbol_table* symtab,
                       Output_layout* layout, Map_file* map_file)
{
  const int input_file_count = command_line.number_of_input_files();
  if (input_file_count == 0)
    {
      // A banner or the output format is a complete answer on its own.
      if (options.version_printed() || options.print_output_format())
        {
          if (options.print_output_format())
            print_output_format();
          // An unknown --oformat was reported as an error: fail the run.
          linker_exit(link_parameters->errors()->error_count() > 0 ? 1 : 0);
        }
      report_fatal(_("no input files"));
    }

  workqueue->set_thread_count(initial_thread_count(options, input_file_count));

  // Incremental updates arrive with incremental linking.
  quarn_assert(!link_parameters->incremental_update_requested());

  // Files are read in parallel; each input's symbols go in only after the
  // previous input's, through the chain of tokens.
  Task_token* this_blocker = nullptr;
  for (const Input_spec& spec : command_line.inputs())
    {
      Task_token* next_blocker = new_chain_token();
      workqueue->enqueue(new Read_symbols(input_objects, symtab, layout, search_path, 0,
                                          map_file, &spec, nullptr, nullptr, this_blocker,
                                          next_blocker));
      this_blocker = next_blocker;
    }

  // Plugins arrive with the plugin interface; their options already fail
  // when the plugins are loaded.
  quarn_assert(!options.has_plugins());

  if (options.relocatable() && (options.gc_sections() || options.icf_enabled()))
    report_error(_("cannot mix -r with --gc-sections or --icf"));

  Link_state state{options, input_objects, symtab, layout, map_file};
  if (options.gc_sections() || options.icf_enabled())
    workqueue->enqueue(new Task_function(new Gc_runner(state), this_blocker,
                                         "Task_function Gc_runner"));
  else
    workqueue->enqueue(new Task_function(new Middle_runner(state), this_blocker,
                                         "Task_function Middle_runner"));
}

void queue_gc_relocation_tasks(const General_options&, Workqueue*, Input_object_list*,
                               Global_symbol_table*, Output_layout*, Map_file*)
{
  // Reading relocations ahead arrives with the relocation framework.
  quarn_unreachable();
}

void queue_middle_tasks(const General_options&, const Task*, Input_object_list* input_objects,
                        Global_symbol_table* symtab, Output_layout* layout, Workqueue*,
                        Map_file*)
{
  if (link_parameters->timer() != nullptr)
    link_parameters->timer()->stamp(0);

  // With no object read, the link still needs a target for its output.
  if (input_objects->number_of_input_objects() == 0)
    parameters_force_valid_target();

  symtab->add_undefined_symbols_from_command_line(layout);

  // Section placement arrives with the layout work.
  quarn_unreachable();
}

void queue_output_tasks(const General_options&, const Input_object_list*,
                        const Global_symbol_table*, Output_layout*, Workqueue*,
                        Mapped_output_file*)
{
  quarn_unreachable();
}

} // namespace quarn
