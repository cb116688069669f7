// The relocation tasks: their tokens, the order they impose and the object
// passes they run.
#include "linker/reloc/reloc-tasks.h"

#include <atomic>

#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/incremental/binary.h"
#include "linker/input/object.h"
#include "linker/reloc/gc.h"
#include "linker/reloc/icf.h"
#include "linker/reloc/relocate.h"
#include "linker/reloc/target.h"
#include "linker/reloc/with-relobj-file.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

namespace
{

bool
collecting_or_folding()
{
  const General_options& options = link_parameters->options();
  return options.gc_sections() || options.icf_enabled();
}

// The blocking token of the chained tasks: the predecessor's token while it
// is held, else the object's file while another task holds it.
Task_token*
chained_blocking_token(Task_token* wait_blocker, Relobj* object)
{
  if (wait_blocker != nullptr && wait_blocker->is_blocked())
    return wait_blocker;
  if (object->has_input_file() && object->token()->has_writer())
    return object->token();
  return nullptr;
}

void
claim_chained_locks(const Task* task, Task_lock_set* locks, Relobj* object,
                    Task_token* release_blocker)
{
  if (object->has_input_file())
    locks->add(task, object->token());
  if (release_blocker != nullptr)
    locks->add(task, release_blocker);
}

// The relocations of OBJECT, read now unless Read_relocs_ahead read them;
// null when OBJECT has no relocations to read.
Object_relocs_data*
read_relocs_once(Relobj* object)
{
  Object_relocs_data* rd = nullptr;
  with_relobj_file(object, [&rd](auto* obj) {
    rd = obj->saved_relocs_data();
    if (rd != nullptr)
      return;
    rd = new Object_relocs_data;
    obj->read_object_relocs(rd);
    obj->set_saved_relocs_data(rd);
  });
  return rd;
}

} // namespace

void
refresh_saved_relocs(Relobj* object)
{
  with_relobj_file(object, [](auto* obj) {
    Object_relocs_data* rd = obj->saved_relocs_data();
    if (rd == nullptr)
      return;
    for (Section_relocs_entry& entry : rd->relocs)
      {
        entry.output_section = obj->output_section(entry.data_section_index);
        entry.offsets_need_mapping = entry.output_section != nullptr
                                     && obj->output_offset_unknown(entry.data_section_index);
        if (entry.offsets_need_mapping)
          obj->set_relocs_after_section_writes();
      }
  });
}

// Read_relocs.

// Reading waits for nothing but the object's file.
Task_token*
Read_relocs::blocking_token()
{
  return chained_blocking_token(nullptr, this->object_);
}

void
Read_relocs::claim_locks(Task_lock_set* locks)
{
  claim_chained_locks(this, locks, this->object_, nullptr);
}

void
Read_relocs::execute(Workqueue* workqueue)
{
  Object_relocs_data* rd = read_relocs_once(this->object_);
  if (rd == nullptr)
    rd = new Object_relocs_data;
  if (this->object_->has_input_file())
    this->object_->release();

  if (collecting_or_folding())
    workqueue->enqueue_next(new Gc_process_relocs(this->symtab_, this->layout_, this->object_,
                                                  rd, this->wait_blocker_,
                                                  this->release_blocker_));
  else
    workqueue->enqueue_next(new Scan_relocs(this->symtab_, this->layout_, this->object_, rd,
                                            this->wait_blocker_, this->release_blocker_));
}

std::string
Read_relocs::task_name() const
{
  return "Read_relocs " + this->object_->name();
}

// Read_relocs_ahead.

namespace
{
std::atomic<bool> reading_ahead_stopped{ false };
} // namespace

bool
Read_relocs_ahead::applies()
{
  const General_options& options = link_parameters->options();
  return collecting_or_folding() && !options.has_plugins()
         && !link_parameters->incremental_requested();
}

void
Read_relocs_ahead::stop()
{
  reading_ahead_stopped.store(true, std::memory_order_relaxed);
}

// Reading waits for nothing but the object's file.
Task_token*
Read_relocs_ahead::blocking_token()
{
  return chained_blocking_token(nullptr, this->object_);
}

void
Read_relocs_ahead::claim_locks(Task_lock_set* locks)
{
  claim_chained_locks(this, locks, this->object_, nullptr);
}

void
Read_relocs_ahead::execute(Workqueue*)
{
  // The object's lock orders this against the middle group's reader.
  if (!reading_ahead_stopped.load(std::memory_order_relaxed))
    read_relocs_once(this->object_);
  if (this->object_->has_input_file())
    this->object_->release();
}

std::string
Read_relocs_ahead::task_name() const
{
  return "Read_relocs_ahead " + this->object_->name();
}

// Gc_process_relocs.

Gc_process_relocs::~Gc_process_relocs()
{
  delete this->wait_blocker_;
}

Task_token*
Gc_process_relocs::blocking_token()
{
  return chained_blocking_token(this->wait_blocker_, this->object_);
}

void
Gc_process_relocs::claim_locks(Task_lock_set* locks)
{
  claim_chained_locks(this, locks, this->object_, this->release_blocker_);
}

void
Gc_process_relocs::execute(Workqueue*)
{
  Object_relocs_data* rd = this->relocs_data_;
  with_relobj_file(this->object_, [this, rd](auto* obj) {
    obj->gc_process_object_relocs(this->symtab_, this->layout_, rd);
  });
  // The object's references are complete: the collector orders them here,
  // beside the other objects, rather than all at once in the closure.
  // So are its folding records: its sections are looked over for folding
  // while the file is at hand.
  if (!link_parameters->target().gc_references_cross_objects())
    {
      Section_gc* gc = this->symtab_->gc();
      if (gc != nullptr)
        gc->finish_object(this->object_);
      if (link_parameters->options().icf_enabled())
        this->symtab_->icf()->prepare_object(this->object_);
    }
  if (this->object_->has_input_file())
    this->object_->release();
}

std::string
Gc_process_relocs::task_name() const
{
  return "Gc_process_relocs " + this->object_->name();
}

// Scan_relocs.

Scan_relocs::~Scan_relocs()
{
  delete this->wait_blocker_;
}

Task_token*
Scan_relocs::blocking_token()
{
  return chained_blocking_token(this->wait_blocker_, this->object_);
}

void
Scan_relocs::claim_locks(Task_lock_set* locks)
{
  claim_chained_locks(this, locks, this->object_, this->release_blocker_);
}

void
Scan_relocs::execute(Workqueue*)
{
  if (is_rebuilt_object(this->object_))
    {
      delete this->relocs_data_;
      this->relocs_data_ = nullptr;
      scan_rebuilt_object(this->object_, this->symtab_, this->layout_);
      return;
    }
  Object_relocs_data* rd = this->relocs_data_;
  with_relobj_file(this->object_, [this, &rd](auto* obj) {
    if (rd == nullptr)
      {
        // Data read ahead for the collector: placements may have changed
        // since.
        refresh_saved_relocs(this->object_);
        rd = obj->saved_relocs_data();
      }
    if (rd != nullptr)
      obj->scan_object_relocs(this->symtab_, this->layout_, rd);
    obj->set_saved_relocs_data(nullptr);
  });
  delete rd;
  this->relocs_data_ = nullptr;
  if (this->object_->has_input_file())
    this->object_->release();
}

std::string
Scan_relocs::task_name() const
{
  return "Scan_relocs " + this->object_->name();
}

// Relocate_task.

// Whether OBJECT relocates inside contents that its output sections write
// (sections without a fixed output offset: merged data, .eh_frame, relaxed
// sections). Reading the relocations marks the objects whose relocations
// apply to such sections, and so do relaxation and the EXIDX fixer when they
// move sections later; an object whose only unplaced sections have no
// relocations (merged debug strings) need not wait. Output relocation
// sections of -r and --emit-relocs are written through views of whole
// output sections too: those links keep waiting for every unplaced section.
bool
relocates_inside_output_sections(Relobj* object)
{
  if (object->relocs_after_section_writes())
    return true;
  const General_options& options = link_parameters->options();
  if (!options.relocatable() && !options.emit_relocs())
    return false;
  const std::vector<Output_section*>& sections = object->output_sections();
  for (size_t i = 1; i < sections.size(); ++i)
    if (sections[i] != nullptr && !Relobj::is_marker(sections[i])
        && object->output_offset_unknown(static_cast<unsigned int>(i)))
      return true;
  return false;
}

Task_token*
Relocate_task::blocking_token()
{
  if (this->waits_for_output_sections_ < 0)
    this->waits_for_output_sections_ = relocates_inside_output_sections(this->object_) ? 1 : 0;
  if (this->waits_for_output_sections_ == 1 && this->output_sections_blocker_->is_blocked())
    return this->output_sections_blocker_;
  if (this->object_->has_input_file() && this->object_->token()->has_writer())
    return this->object_->token();
  return nullptr;
}

void
Relocate_task::claim_locks(Task_lock_set* locks)
{
  if (this->input_sections_blocker_ != nullptr)
    locks->add(this, this->input_sections_blocker_);
  locks->add(this, this->final_blocker_);
  if (this->object_->has_input_file())
    locks->add(this, this->object_->token());
}

void
Relocate_task::execute(Workqueue*)
{
  if (is_rebuilt_object(this->object_))
    {
      relocate_rebuilt_object(this->object_, this->layout_, this->output_file_);
      return;
    }
  with_relobj_file(this->object_, [this](auto* obj) {
    obj->relocate_object(this->symtab_, this->layout_, this->output_file_);
  });
  if (this->object_->has_input_file())
    {
      this->object_->file().drop_view_cache_marks();
      this->object_->release();
    }
}

std::string
Relocate_task::task_name() const
{
  return "Relocate_task " + this->object_->name();
}

} // namespace quarn
