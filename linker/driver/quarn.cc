// The link's three task groups: reading inputs, the layout decisions that
// need every symbol, and writing the output.
#include "linker/driver/link-phases.h"

#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "linker/core/errors.h"
#include "linker/core/exit.h"
#include "linker/core/options.h"
#include "linker/core/parallel.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/core/timer.h"
#include "linker/core/workqueue.h"
#include "linker/core/fileread.h"
#include "linker/incremental/base.h"
#include "linker/incremental/binary.h"
#include "linker/input/dynobj.h"
#include "linker/input/object.h"
#include "linker/input/plugin.h"
#include "linker/input/readsyms.h"
#include "linker/layout/layout-tasks.h"
#include "linker/layout/layout.h"
#include "linker/layout/merge-gate.h"
#include "linker/layout/second-pass.h"
#include "linker/reloc/gc-reloc-decoder.h"
#include "linker/reloc/gc.h"
#include "linker/reloc/icf.h"
#include "linker/reloc/reloc-tasks.h"
#include "linker/reloc/target-select.h"
#include "linker/reloc/target.h"
#include "linker/script/script.h"
#include "linker/symbols/commons.h"
#include "linker/symbols/symbol.h"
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

// The middle group after the layout: relocation scans and the layout runner.
// MERGE_GATE, when not null, is the open pooling gate of the second layout
// pass with one count kept for the end of the scans: the layout runner then
// waits for the pooling as well.
void queue_middle_rest(const Link_state& state, Workqueue* workqueue, Task_token* merge_gate);

// Reads relocations ahead of the middle group (garbage collection, folding).
class Gc_runner : public Task_function_runner
{
 public:
  explicit Gc_runner(const Link_state& state) : state_(state) {}

  void execute(Workqueue* workqueue, const Task*) override
  {
    stop_if_input_damaged();
    Merge_pooling_gate::close();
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
    // The layout decisions and scans below trust what the inputs say.
    stop_if_input_damaged();
    // Every merged string is pooled by now.
    Merge_pooling_gate::close();
    queue_middle_tasks(this->state_.options, task, this->state_.input_objects,
                       this->state_.symtab, this->state_.layout, workqueue,
                       this->state_.map_file);
  }

 private:
  Link_state state_;
};

// Frees the collector's references beside the second layout pass, holding
// GATE (the pooling gate the rest of the middle group waits for) until done.
class Release_gc_references : public Task
{
 public:
  Release_gc_references(Section_gc* gc, Task_token* gate) : gc_(gc), gate_(gate) {}

  Task_token* blocking_token() override { return nullptr; }
  void claim_locks(Task_lock_set* locks) override { locks->add(this, this->gate_); }
  void execute(Workqueue*) override { this->gc_->release_references(); }
  std::string task_name() const override { return "Release_gc_references"; }

 private:
  Section_gc* gc_;
  Task_token* gate_;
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

  // An update of the previous output is decided before any input is read;
  // when none can be made the link goes on in full (or stops, when the
  // user demanded the update).
  Incremental_binary* base = nullptr;
  if (link_parameters->incremental_update_requested())
    {
      base = open_incremental_binary(command_line, layout);
      if (base == nullptr)
        {
          if (!switch_to_full_incremental())
            report_update_failure(_("restart link with --incremental-full"));
          report_info(_("linking with --incremental-full"));
        }
    }

  // Merged strings are pooled beside the input chain, which the next phase
  // then waits for as well: all of them in a link of one pass, and with
  // threads those outside memory in one of two (collection, folding), where
  // otherwise their pooling would be the middle phase's longest task. On one
  // thread nothing runs beside the chain, so two-pass links pool later. Not
  // where plugins' replacement files are laid out after the chain or where
  // incremental links place them.
  const bool two_pass = options.gc_sections() || options.icf_enabled();
  Task_token* merge_gate = nullptr;
  if (base == nullptr && !link_parameters->incremental_requested() && !options.has_plugins()
      && (!two_pass || (options.threads() && initial_thread_count(options, input_file_count) > 1)))
    {
      merge_gate = new_chain_token();
      Merge_pooling_gate::open(workqueue, merge_gate);
    }

  Task_token* this_blocker = nullptr;
  if (base != nullptr)
    {
      // The stored inputs in their stored order: a changed one is read
      // anew, an unchanged one comes back from the previous output.
      base->prepare_layout(layout);
      this_blocker = queue_incremental_inputs(base, workqueue, input_objects, symtab, layout,
                                              search_path, map_file, this_blocker);
    }
  else
    {
      // Files are read in parallel; each input's symbols go in only after
      // the previous input's, through the chain of tokens.
      for (const Input_spec& spec : command_line.inputs())
        {
          Task_token* next_blocker = new_chain_token();
          workqueue->enqueue(new Read_symbols(input_objects, symtab, layout, search_path, 0,
                                              map_file, &spec, nullptr, nullptr, this_blocker,
                                              next_blocker));
          this_blocker = next_blocker;
        }
    }

  // The plugins see every symbol before the middle group starts; the files
  // they add are read behind their hook.
  if (options.has_plugins())
    {
      Task_token* next_blocker = new_chain_token();
      workqueue->enqueue(new Plugin_hook(input_objects, symtab, search_path, map_file,
                                         this_blocker, next_blocker));
      this_blocker = next_blocker;
    }

  if (merge_gate != nullptr)
    {
      workqueue->enqueue(Merge_pooling_gate::make_flush_task(this_blocker, merge_gate));
      this_blocker = merge_gate;
    }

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

void queue_gc_relocation_tasks(const General_options& options, Workqueue* workqueue,
                               Input_object_list* input_objects, Global_symbol_table* symtab,
                               Output_layout* layout, Map_file* map_file)
{
  Read_relocs_ahead::stop();
  Task_token* this_blocker = nullptr;
  if (link_parameters->target().gc_references_cross_objects())
    {
      for (auto p = input_objects->relobj_begin(); p != input_objects->relobj_end(); ++p)
        {
          Task_token* next_blocker = new_chain_token();
          workqueue->enqueue(new Read_relocs(symtab, layout, *p, this_blocker, next_blocker));
          this_blocker = next_blocker;
        }
    }
  else
    {
      // Each object's references and folding records go to tables of its
      // own, made here: the objects need no order and run side by side.
      Section_gc* gc = options.gc_sections() ? symtab->gc() : nullptr;
      Identical_code_folding* icf = options.icf_enabled() ? symtab->icf() : nullptr;
      if (gc_defers_relocs())
        gc->decode_relocs_lazily(make_saved_reloc_decoder(symtab, layout));
      this_blocker = new Task_token(true);
      for (auto p = input_objects->relobj_begin(); p != input_objects->relobj_end(); ++p)
        {
          if (gc != nullptr)
            gc->add_object(*p, (*p)->shnum());
          if (icf != nullptr)
            icf->add_object(*p);
        }
      // Counted before any task is queued: a finished one counts down.
      this_blocker->add_blockers(input_objects->number_of_relobjs());
      for (auto p = input_objects->relobj_begin(); p != input_objects->relobj_end(); ++p)
        workqueue->enqueue(new Read_relocs(symtab, layout, *p, nullptr, this_blocker));
    }
  if (this_blocker == nullptr)
    this_blocker = new Task_token(true);

  Link_state state{options, input_objects, symtab, layout, map_file};
  workqueue->enqueue(new Task_function(new Middle_runner(state), this_blocker,
                                       "Task_function Middle_runner"));
}

namespace
{

// Marks the garbage-collection roots and closes over their references.
void mark_gc_roots(const General_options& options, Global_symbol_table* symtab,
                   Output_layout* layout)
{
  const char* entry = link_parameters->entry_symbol_name();
  if (entry != nullptr)
    {
      Global_symbol* sym = symtab->find_symbol(entry);
      if (sym != nullptr)
        symtab->gc_mark_symbol(sym);
    }
  // -init and -fini name code that runs although nothing calls it.
  for (const char* name : { options.init(), options.fini() })
    {
      if (name == nullptr)
        continue;
      Global_symbol* sym = symtab->find_symbol(name);
      if (sym != nullptr && !sym->is_undefined() && !sym->is_common()
          && !sym->is_from_dynobj())
        symtab->gc_mark_symbol(sym);
    }
  symtab->gc_mark_undef_symbols(layout);
  quarn_assert(symtab->gc() != nullptr);
  symtab->gc()->mark_reachable_sections(middle_phase_helper_threads(SIZE_MAX));
}

// Decides whether the link is static and rejects what cannot mix with a
// shared object.
void decide_static_link(const General_options& options, const Input_object_list* input_objects)
{
  if (input_objects->number_of_dynobjs() == 0 && !options.shared() && !options.pie())
    {
      set_link_static(true);
      return;
    }
  set_link_static(false);
  if (input_objects->number_of_dynobjs() == 0)
    return;
  const char* first = (*input_objects->dynobj_begin())->name().c_str();
  if (options.static_link_requested())
    report_error(_("cannot mix -static with dynamic object %s"), first);
  if (options.relocatable())
    report_fatal(_("cannot mix -r with dynamic object %s"), first);
  if (options.output_object_format() != OBJECT_FORMAT_ELF)
    report_fatal(_("cannot use non-ELF output format with dynamic object %s"), first);
}

// A relocatable link keeps every object's split-stack code as it is, so all
// must agree.
void check_split_stack_agreement(const Input_object_list* input_objects)
{
  auto first = input_objects->relobj_begin();
  if (first == input_objects->relobj_end())
    return;
  for (auto p = first + 1; p != input_objects->relobj_end(); ++p)
    if ((*p)->uses_split_stack() != (*first)->uses_split_stack())
      {
        const Relobj* split = (*first)->uses_split_stack() ? *first : *p;
        const Relobj* plain = (*first)->uses_split_stack() ? *p : *first;
        report_fatal(_("cannot mix split-stack '%s' and non-split-stack '%s' when using -r"),
                     split->name().c_str(), plain->name().c_str());
      }
}

} // namespace

void queue_middle_tasks(const General_options& options, const Task* task,
                        Input_object_list* input_objects, Global_symbol_table* symtab,
                        Output_layout* layout, Workqueue* workqueue, Map_file* map_file)
{
  if (link_parameters->timer() != nullptr)
    link_parameters->timer()->stamp(0);

  // With no object read, the link still needs a target for its output.
  if (input_objects->number_of_input_objects() == 0)
    parameters_force_valid_target();

  symtab->add_undefined_symbols_from_command_line(layout);

  const bool collect_or_fold = options.gc_sections() || options.icf_enabled();
  if (options.gc_sections())
    mark_gc_roots(options, symtab, layout);

  if (options.icf_enabled())
    symtab->icf()->fold_identical_sections(input_objects, symtab, task);

  // Collection and folding changed which sections are kept: lay out again.
  // The strings of the merged sections kept are pooled beside this loop and
  // beside the rest of the group up to the layout runner, which waits for
  // them. The gate counts the flush after this loop and the one after the
  // scans, and the freeing of the collector's references.
  Task_token* merge_gate = nullptr;
  if (collect_or_fold || layout->unique_segment_for_sections_specified())
    {
      if (!link_parameters->incremental_requested())
        {
          merge_gate = new Task_token(true);
          merge_gate->add_blockers(options.gc_sections() ? 3 : 2);
          // Nothing runs beside the pass on one thread: there each object
          // pools its merged strings as it places them, and the next ones
          // reuse what that frees.
          if (options.threads())
            Merge_pooling_gate::open(workqueue, merge_gate);
          if (options.gc_sections())
            workqueue->enqueue(new Release_gc_references(symtab->gc(), merge_gate));
        }
      else if (options.gc_sections())
        symtab->gc()->release_references();
      lay_out_objects_again(task, input_objects, symtab, layout, workqueue);
    }

  if (options.has_plugins())
    options.plugin_registry()->finish_deferred_layout();

  Link_state state{options, input_objects, symtab, layout, map_file};
  if (merge_gate != nullptr)
    workqueue->enqueue(Merge_pooling_gate::make_flush_task(nullptr, merge_gate));
  queue_middle_rest(state, workqueue, merge_gate);
}

namespace
{

void queue_middle_rest(const Link_state& state, Workqueue* workqueue, Task_token* merge_gate)
{
  const General_options& options = state.options;
  Input_object_list* input_objects = state.input_objects;
  Global_symbol_table* symtab = state.symtab;
  Output_layout* layout = state.layout;
  Map_file* map_file = state.map_file;
  const bool collect_or_fold = options.gc_sections() || options.icf_enabled();

  layout->attach_eh_frame_data();

  if (options.has_plugins() && layout->section_ordering_by_plugin()
      && !options.user_set_section_ordering_file())
    layout->apply_plugin_section_order();

  workqueue->set_thread_count(later_thread_count(static_cast<int>(options.thread_count_middle()),
                                                input_objects));

  decide_static_link(options, input_objects);

  if (options.relocatable())
    check_split_stack_agreement(input_objects);

  // An update keeps the previous link's GOT slots before any scan takes one.
  if (layout->incremental_base() != nullptr)
    {
      layout->incremental_base()->process_got_plt(symtab, layout);
      layout->incremental_base()->recreate_copy_relocs(symtab, layout);
    }

  Script_settings* script_settings = layout->script_settings();
  if (link_parameters->is_debugging_enabled(DEBUG_SCRIPT))
    script_settings->dump(stderr);

  input_objects->verify_needed_libraries();

  if (!options.undefined_version())
    script_settings->version_script().verify_named_symbols_defined(symtab);

  layout->add_note_sections();
  script_settings->create_declared_sections(layout);
  layout->make_dynamic_section(symtab);
  script_settings->declare_script_symbols(symtab);

  Target* target = &link_parameters->target();
  layout->assign_sections_to_segments(target);

  if (!options.relocatable())
    {
      symtab->define_builtin_symbols(layout);
      layout->define_start_stop_symbols(symtab);
      target->define_target_symbols(symtab, layout);
    }

  layout->resolve_group_signature_symbols(symtab);

  Task_token* this_blocker = nullptr;
  if (options.define_common())
    {
      this_blocker = new_chain_token();
      workqueue->enqueue(new Allocate_commons_task(symtab, layout, map_file, this_blocker));
    }

  // Relocations are scanned in object order, each object after the last.
  for (auto p = input_objects->relobj_begin(); p != input_objects->relobj_end(); ++p)
    {
      Task_token* next_blocker = new_chain_token();
      if (collect_or_fold)
        workqueue->enqueue(new Scan_relocs(symtab, layout, *p, this_blocker, next_blocker));
      else
        workqueue->enqueue(new Read_relocs(symtab, layout, *p, this_blocker, next_blocker));
      this_blocker = next_blocker;
    }
  if (merge_gate != nullptr)
    {
      // Whatever the steps above added to the merged outputs is pooled once
      // the scans are done; the layout runner closes the gate.
      workqueue->enqueue(Merge_pooling_gate::make_flush_task(this_blocker, merge_gate));
      this_blocker = merge_gate;
    }
  if (this_blocker == nullptr)
    this_blocker = new Task_token(true);

  workqueue->enqueue(new Task_function(
      new Layout_task_runner(options, input_objects, symtab, target, layout, map_file,
                             queue_output_tasks),
      this_blocker, "Task_function Layout_task_runner"));
}

// Hands whole free heap pages back to the system.
class Heap_trim_runner : public Task_function_runner
{
 public:
  void execute(Workqueue*, const Task*) override { malloc_trim(0); }
};

} // namespace

void queue_output_tasks(const General_options& options, const Input_object_list* input_objects,
                        const Global_symbol_table* symtab, Output_layout* layout,
                        Workqueue* workqueue, Mapped_output_file* output_file)
{
  if (link_parameters->timer() != nullptr)
    link_parameters->timer()->stamp(1);
  // The memory that reading and layout freed stays with the allocator, much
  // of it in the arenas of the threads that read the inputs, where the
  // writing tasks will not reuse it. The output's pages come on top of it:
  // hand whole free pages back first. With threads that runs beside the
  // first writing tasks rather than before all of them.
  workqueue->enqueue(new Task_function(new Heap_trim_runner, new Task_token(true),
                                       "Task_function Heap_trim_runner"));

  workqueue->set_thread_count(later_thread_count(static_cast<int>(options.thread_count_final()),
                                                input_objects));

  const bool post_processing = layout->have_post_processing_sections();
  const int relobj_count = input_objects->number_of_relobjs();

  // Without post-processing sections the sections written after the inputs
  // wait for every relocation task and the section writer.
  Task_token* input_sections_blocker = nullptr;
  if (!post_processing)
    {
      input_sections_blocker = new Task_token(true);
      input_sections_blocker->add_blockers(relobj_count + 1);
    }
  Task_token* output_sections_blocker = new_chain_token();
  Task_token* final_blocker = new Task_token(true);
  final_blocker->add_blockers(relobj_count + (post_processing ? 3 : 4));

  workqueue->enqueue(new Write_symbols_task(layout, symtab, nullptr, nullptr, output_file,
                                            final_blocker));
  workqueue->enqueue(new Write_sections_task(layout, output_file, output_sections_blocker,
                                             input_sections_blocker, final_blocker));
  workqueue->enqueue(new Write_data_task(layout, symtab, output_file, final_blocker));
  for (auto p = input_objects->relobj_begin(); p != input_objects->relobj_end(); ++p)
    workqueue->enqueue(new Relocate_task(symtab, layout, *p, output_file, input_sections_blocker,
                                         output_sections_blocker, final_blocker));

  if (!post_processing)
    workqueue->enqueue(new Write_after_input_sections_task(layout, output_file,
                                                           input_sections_blocker,
                                                           final_blocker,
                                                           output_sections_blocker));
  else
    {
      // The post-processing writer waits for everything else and becomes the
      // one producer of a new final token.
      Task_token* new_final_blocker = new_chain_token();
      workqueue->enqueue(new Write_after_input_sections_task(layout, output_file, final_blocker,
                                                             new_final_blocker,
                                                             output_sections_blocker));
      final_blocker = new_final_blocker;
    }

  // "tree" is also the value when --build-id was not given.
  if (strcmp(options.build_id(), "tree") == 0)
    workqueue->enqueue(new Task_function(new Build_id_task_runner(&options, layout, output_file),
                                         final_blocker, "Task_function Build_id_task_runner"));
  else
    workqueue->enqueue(new Task_function(new Close_task_runner(&options, layout, output_file),
                                         final_blocker, "Task_function Close_task_runner"));
}

} // namespace quarn
