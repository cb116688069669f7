// The initial tasks of an update: the previous link's inputs in their
// stored order, each read anew when it changed and otherwise brought back
// from the previous output, chained so that symbols go in in that order.
#include <functional>
#include <memory>

#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/core/workqueue.h"
#include "linker/incremental/binary.h"
#include "linker/incremental/incremental.h"
#include "linker/input/object.h"
#include "linker/input/readsyms.h"
#include "linker/layout/layout.h"
#include "linker/symbols/symbol.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

namespace
{

// One step of the input chain that reads no file: it runs after the
// previous input's step and lets the next one go when done.
class Incremental_chain_task : public Task
{
 public:
  Incremental_chain_task(std::function<void()> step, const char* name,
                         Task_token* this_blocker, Task_token* next_blocker)
    : step_(std::move(step)), name_(name), this_blocker_(this_blocker),
      next_blocker_(next_blocker)
  {}
  ~Incremental_chain_task() override { delete this->this_blocker_; }

  Task_token* blocking_token() override { return blocker_if_blocked(this->this_blocker_); }
  void claim_locks(Task_lock_set* locks) override { locks->add(this, this->next_blocker_); }
  void execute(Workqueue*) override { this->step_(); }
  std::string task_name() const override { return this->name_; }

 private:
  std::function<void()> step_;
  std::string name_;
  Task_token* this_blocker_;
  Task_token* next_blocker_;
};

// Begins LIBRARY's entry in the new record once.
void
report_library(Incremental_input_list* list, Incremental_binary* base,
               Incremental_library* library)
{
  if (library->is_reported())
    return;
  library->set_reported();
  const unsigned int a = library->input_index();
  list->report_archive_begin(library, base->input_serial(a), base->script_info(a));
}

// Adds the object rebuilt for unchanged input I, as the add-symbols task
// of a read input would.
void
add_rebuilt_object(Incremental_binary* base, unsigned int i, Object* object,
                   Input_object_list* input_objects, Global_symbol_table* symtab,
                   Output_layout* layout)
{
  if (!input_objects->add_object(object))
    quarn_unreachable();
  Incremental_input_list* list = layout->incremental_inputs();
  Incremental_library* library = nullptr;
  if (base->input_type(i) == INCREMENTAL_INPUT_ARCHIVE_MEMBER)
    {
      library = base->library(i);
      if (library == nullptr)
        quarn_unreachable();
      report_library(list, base, library);
    }
  list->report_object(object, library != nullptr ? 0 : base->input_serial(i), library,
                      library != nullptr ? nullptr : base->script_info(i));
  object->layout(symtab, layout, nullptr);
  object->add_symbols(symtab, nullptr, layout);
}

// Whether a symbol that nobody took from LIBRARY in the previous link is
// now wanted: then its archive must be read again.
bool
unused_symbol_now_needed(Incremental_library* library, const Global_symbol_table* symtab)
{
  class Needed_visitor : public Library_base::Symbol_visitor_base
  {
   public:
    explicit Needed_visitor(const Global_symbol_table* symtab) : symtab_(symtab) {}
    void visit(const char* name) override
    {
      Global_symbol* sym = this->symtab_->find_symbol(name);
      if (sym != nullptr && sym->is_forwarder())
        sym = this->symtab_->resolve_forwards(sym);
      if (sym != nullptr && sym->is_undefined() && !sym->is_weak_undefined())
        this->needed = true;
    }
    bool needed = false;

   private:
    const Global_symbol_table* symtab_;
  };
  Needed_visitor visitor(symtab);
  library->visit_unused_symbols(&visitor);
  return visitor.needed;
}

// The argument that reads input I of the previous link anew.
const Input_spec*
spec_for_reading(Incremental_binary* base, unsigned int i)
{
  const Input_spec* spec = base->input_spec(i);
  if (spec != nullptr)
    return spec;
  // Named by a script or read by the name the previous link knew: a plain
  // file, no library search.
  Positional_options positional;
  positional.set_as_needed((base->input_flags(i) & INCREMENTAL_INPUT_AS_NEEDED) != 0);
  Input_spec* named = new Input_spec(Input_file_spec(
      base->input_name(i), Input_file_spec::INPUT_FILE_PLAIN, "", false, positional));
  if (base->script_info(i) != nullptr)
    named->set_script_info(base->script_info(i));
  return named;
}

// An unchanged archive: its entry is recorded again, unless a symbol it
// could supply is now wanted, when the archive is read anew behind it.
class Incremental_library_check : public Task
{
 public:
  Incremental_library_check(Incremental_binary* base, unsigned int index,
                            Input_object_list* input_objects, Global_symbol_table* symtab,
                            Output_layout* layout, Directory_search* search_path,
                            Map_file* map_file, Task_token* this_blocker,
                            Task_token* next_blocker)
    : base_(base), index_(index), input_objects_(input_objects), symtab_(symtab),
      layout_(layout), search_path_(search_path), map_file_(map_file),
      this_blocker_(this_blocker), next_blocker_(next_blocker)
  {}
  ~Incremental_library_check() override { delete this->this_blocker_; }

  Task_token* blocking_token() override { return blocker_if_blocked(this->this_blocker_); }
  // The chain goes on through the task queued here.
  void claim_locks(Task_lock_set*) override {}
  std::string task_name() const override { return "Incremental library check"; }

  void execute(Workqueue* workqueue) override
  {
    Incremental_input_list* list = this->layout_->incremental_inputs();
    Incremental_library* library = this->base_->library(this->index_);
    report_library(list, this->base_, library);
    list->report_archive_end(library);
    if (!library->is_group() && unused_symbol_now_needed(library, this->symtab_))
      workqueue->enqueue_soon(new Read_symbols(
          this->input_objects_, this->symtab_, this->layout_, this->search_path_, 0,
          this->map_file_, spec_for_reading(this->base_, this->index_), nullptr, nullptr,
          nullptr, this->next_blocker_));
    else
      workqueue->enqueue_soon(new Unblock_token(nullptr, this->next_blocker_));
  }

 private:
  Incremental_binary* base_;
  unsigned int index_;
  Input_object_list* input_objects_;
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Directory_search* search_path_;
  Map_file* map_file_;
  Task_token* this_blocker_;
  Task_token* next_blocker_;
};

} // namespace

Task_token*
queue_incremental_inputs(Incremental_binary* base, Workqueue* workqueue,
                         Input_object_list* input_objects, Global_symbol_table* symtab,
                         Output_layout* layout, Directory_search* search_path,
                         Map_file* map_file, Task_token* this_blocker)
{
  Incremental_input_list* list = layout->incremental_inputs();
  if (list == nullptr)
    quarn_unreachable();
  // The unchanged objects bring back about as many globals as the previous
  // link had, and each shared library, read anew, all that it exports (a
  // few thousand for a C or C++ runtime library): the table grows to that
  // once instead of doubling its way.
  constexpr size_t exported_per_library = 8192;
  size_t expected = static_cast<size_t>(base->global_symbol_count());
  for (unsigned int i = 0; i < base->input_count(); ++i)
    if (base->input_type(i) == INCREMENTAL_INPUT_SHARED_LIBRARY)
      expected += exported_per_library;
  symtab->reserve(expected);
  for (unsigned int i = 0; i < base->input_count(); ++i)
    {
      const unsigned int type = base->input_type(i);
      if (link_parameters->is_debugging_enabled(DEBUG_INCREMENTAL))
        link_diagnostics()->emit_debug("Incremental object: %s, type %d", base->input_name(i),
                                       type);
      Task_token* next_blocker = new_chain_blocker();
      Incremental_library* library = base->library(i);
      Task* task = nullptr;
      if (type == INCREMENTAL_INPUT_SCRIPT)
        {
          // The script itself is not read again; the inputs it named are
          // entries of their own.
          if (base->input_changed(i))
            quarn_unreachable();
          Script_info* info = base->script_info(i);
          const unsigned int serial = base->input_serial(i);
          const Timespec mtime = base->input_mtime(i);
          task = new Incremental_chain_task(
              [list, info, serial, mtime]() { list->record_script_input(info, serial, mtime); },
              "Incremental script check", this_blocker, next_blocker);
        }
      else if (type == INCREMENTAL_INPUT_ARCHIVE_MEMBER && !library->is_group()
               && base->input_changed(i))
        {
          // The archive is read anew when its entry comes, and brings its
          // members then.
          task = new Unblock_token(this_blocker, next_blocker);
        }
      else if (type == INCREMENTAL_INPUT_ARCHIVE
               && (library->is_group() || !base->input_changed(i)))
        {
          // A --start-lib group's members came back on their own.
          task = new Incremental_library_check(base, i, input_objects, symtab, layout,
                                               search_path, map_file, this_blocker,
                                               next_blocker);
        }
      if (task == nullptr && !base->input_changed(i))
        {
          base->reserve_layout(i);
          Object* object = base->make_object(i);
          task = new Incremental_chain_task(
              [base, i, object, input_objects, symtab, layout]() {
                add_rebuilt_object(base, i, object, input_objects, symtab, layout);
              },
              "Incremental object", this_blocker, next_blocker);
        }
      if (task == nullptr)
        {
          // A library read anew still keeps the data copied out of it.
          if (type == INCREMENTAL_INPUT_SHARED_LIBRARY)
            base->reserve_layout(i);
          task = new Read_symbols(input_objects, symtab, layout, search_path, 0, map_file,
                                  spec_for_reading(base, i), nullptr, nullptr, this_blocker,
                                  next_blocker);
        }
      workqueue->enqueue(task);
      this_blocker = next_blocker;
    }
  return this_blocker;
}

} // namespace quarn
