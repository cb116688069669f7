// The relocation tasks of the middle and final groups: reading an object's
// relocations, handing them to the garbage collector and to the scanner in
// object order, and relocating the object's sections into the output.
#ifndef QUARN_LINKER_RELOC_RELOC_TASKS_H
#define QUARN_LINKER_RELOC_RELOC_TASKS_H

#include <string>

#include "linker/core/workqueue.h"

namespace quarn
{

class Global_symbol_table;
class Output_layout;
class Relobj;
class Mapped_output_file;
struct Object_relocs_data;

// Reads an object's relocation sections, then queues the scan (or, with
// garbage collection or folding, the reference-graph step), which waits on
// WAIT_BLOCKER and counts RELEASE_BLOCKER down. Reading itself waits for
// nothing but the object's file, so every object reads in parallel.
class Read_relocs : public Task
{
 public:
  Read_relocs(Global_symbol_table* symtab, Output_layout* layout, Relobj* object,
              Task_token* wait_blocker, Task_token* release_blocker)
    : symtab_(symtab), layout_(layout), object_(object), wait_blocker_(wait_blocker),
      release_blocker_(release_blocker)
  {}

  Task_token* blocking_token() override;
  void claim_locks(Task_lock_set* locks) override;
  void execute(Workqueue* workqueue) override;
  std::string task_name() const override;

 private:
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Relobj* object_;
  Task_token* wait_blocker_;
  Task_token* release_blocker_;
};

// Reads an object's relocations for garbage collection and folding while
// the link is still adding the symbols of later objects, on threads that
// would idle otherwise. Read_relocs then finds them read; which of the two
// runs first does not matter, since both hold the object.
class Read_relocs_ahead : public Task
{
 public:
  explicit Read_relocs_ahead(Relobj* object) : object_(object) {}

  // Whether the link reads relocations ahead: garbage collection or folding
  // without plugins or an incremental link, whose objects may still change
  // after their symbols are added.
  static bool applies();

  // Called as the middle group starts reading relocations itself: a task
  // not yet run then reads nothing, since the data it would leave could
  // outlive the scan that frees the object's relocations.
  static void stop();

  Task_token* blocking_token() override;
  void claim_locks(Task_lock_set* locks) override;
  void execute(Workqueue* workqueue) override;
  std::string task_name() const override;

 private:
  Relobj* object_;
};

// Hands an object's relocations to the garbage collector and identical
// code folding: one object at a time in input order behind WAIT_BLOCKER,
// or beside the others without one. The data stays with the object for
// the scan.
class Gc_process_relocs : public Task
{
 public:
  Gc_process_relocs(Global_symbol_table* symtab, Output_layout* layout, Relobj* object,
                    Object_relocs_data* relocs_data, Task_token* wait_blocker,
                    Task_token* release_blocker)
    : symtab_(symtab), layout_(layout), object_(object), relocs_data_(relocs_data),
      wait_blocker_(wait_blocker), release_blocker_(release_blocker)
  {}

  // Deletes the wait blocker, which no later task uses.
  ~Gc_process_relocs() override;

  Task_token* blocking_token() override;
  void claim_locks(Task_lock_set* locks) override;
  void execute(Workqueue* workqueue) override;
  std::string task_name() const override;

 private:
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Relobj* object_;
  Object_relocs_data* relocs_data_;
  Task_token* wait_blocker_;
  Task_token* release_blocker_;
};

// Scans an object's relocations, one object at a time in input order, then
// frees them. Without RELOCS_DATA it takes the data the object kept from an
// earlier Read_relocs (garbage-collecting links), refreshed for what the
// collector and folding dropped.
class Scan_relocs : public Task
{
 public:
  Scan_relocs(Global_symbol_table* symtab, Output_layout* layout, Relobj* object,
              Object_relocs_data* relocs_data, Task_token* wait_blocker,
              Task_token* release_blocker)
    : symtab_(symtab), layout_(layout), object_(object), relocs_data_(relocs_data),
      wait_blocker_(wait_blocker), release_blocker_(release_blocker)
  {}

  Scan_relocs(Global_symbol_table* symtab, Output_layout* layout, Relobj* object,
              Task_token* wait_blocker, Task_token* release_blocker)
    : Scan_relocs(symtab, layout, object, nullptr, wait_blocker, release_blocker)
  {}

  // Deletes the wait blocker, which no later task uses.
  ~Scan_relocs() override;

  Task_token* blocking_token() override;
  void claim_locks(Task_lock_set* locks) override;
  void execute(Workqueue* workqueue) override;
  std::string task_name() const override;

 private:
  Global_symbol_table* symtab_;
  Output_layout* layout_;
  Relobj* object_;
  Object_relocs_data* relocs_data_;
  Task_token* wait_blocker_;
  Task_token* release_blocker_;
};

// Writes an object's sections, relocated, into its views of the output.
// An object with sections that have no fixed output offset waits until the
// output sections are written, since it relocates inside their contents.
class Relocate_task : public Task
{
 public:
  Relocate_task(const Global_symbol_table* symtab, const Output_layout* layout, Relobj* object,
                Mapped_output_file* output_file, Task_token* input_sections_blocker,
                Task_token* output_sections_blocker, Task_token* final_blocker)
    : symtab_(symtab), layout_(layout), object_(object), output_file_(output_file),
      input_sections_blocker_(input_sections_blocker),
      output_sections_blocker_(output_sections_blocker), final_blocker_(final_blocker)
  {}

  Task_token* blocking_token() override;
  void claim_locks(Task_lock_set* locks) override;
  void execute(Workqueue* workqueue) override;
  std::string task_name() const override;

 private:
  const Global_symbol_table* symtab_;
  const Output_layout* layout_;
  Relobj* object_;
  Mapped_output_file* output_file_;
  Task_token* input_sections_blocker_;
  Task_token* output_sections_blocker_;
  Task_token* final_blocker_;
  // 1 when the object relocates inside contents that the output sections
  // write; -1 until known.
  int waits_for_output_sections_ = -1;
};

// Brings the saved relocation data of OBJECT up to date after garbage
// collection and folding changed which sections are placed: each entry's
// output section and whether its offsets need mapping.
void refresh_saved_relocs(Relobj* object);

} // namespace quarn

#endif // QUARN_LINKER_RELOC_RELOC_TASKS_H
