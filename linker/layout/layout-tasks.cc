#include "linker/layout/layout-tasks.h"
#include "linker/layout/merge-gate.h"

#include <algorithm>
#include <cstring>

#include "common/md5.h"
#include "common/sha1.h"
#include "elf/constants.h"
#include "linker/core/errors.h"
#include "linker/core/exit.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/incremental/binary.h"
#include "linker/incremental/build-id-digests.h"
#include "linker/layout/layout.h"
#include "linker/layout/mapfile.h"
#include "linker/output/headers.h"
#include "linker/output/output-file.h"
#include "linker/output/output.h"
#include "linker/output/segment.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

// Layout_task_runner.

void
Layout_task_runner::execute(Workqueue* workqueue, const Task* task)
{
  const General_options& options = this->options_;
  // Every pooling task has finished by now: later merged sections are pooled
  // by their callers. (What the layout passes and the pooling freed goes
  // back to the system before the output is written: trimming here as well
  // cost time and lowered no peak.)
  Merge_pooling_gate::close();
  // Damage the scans found stops the link before the layout trusts it, and
  // damage the layout found before the output is made.
  stop_if_input_damaged();
  this->symtab_->find_odr_conflicts(task, options.output());

  int64_t file_size
    = this->layout_->finalize_layout(this->input_objects_, this->symtab_, this->target_, task);
  stop_if_input_damaged();

  if (this->mapfile_ != nullptr)
    {
      this->mapfile_->print_discarded_sections(this->input_objects_, task);
      this->layout_->print_layout_to_map(this->mapfile_);
    }

  // The final tasks write into it; the closing task frees it.
  Mapped_output_file* of = new Mapped_output_file(options.output());
  if (options.output_object_format() != Object_format::OBJECT_FORMAT_ELF)
    of->set_in_memory_only();
  Incremental_binary* base = this->layout_->incremental_base();
  if (base != nullptr)
    {
      // An update that already failed leaves the previous output as it was;
      // undefined references of the re-read objects count as failures now,
      // not once their relocation has rewritten the output.
      report_undefined_in_changed_objects(this->layout_, this->symtab_);
      // The stored relocations are applied aside first, so that their
      // errors (an overflow against a symbol that moved, say) stop the
      // update before the file changes too.
      base->prepare_reapplied_relocations(this->symtab_, this->layout_);
      this->layout_->keep_moved_string_tables();
      if (link_parameters->errors()->error_count() > 0 && !options.noinhibit_exec())
        linker_exit(1);
      // Every check that can stop an update has run: the previous output
      // is changed from here on, in place.
      const char* base_name
        = options.user_set_incremental_base() ? options.incremental_base() : nullptr;
      if (!of->open_existing_output(base_name, true))
        report_fatal(_("%s: cannot open the previous output for update"), options.output());
      // Errors found from here on (one of a changed object's relocations,
      // say) end the link with the previous output put back. (A copy of
      // --incremental-base is a new file, which a failed link removes.)
      if (base_name == nullptr)
        of->keep_previous_contents();
      // The chunks this update writes are hashed again for the build-id.
      if (this->layout_->build_id_digests() != nullptr)
        of->track_written_chunks(this->layout_->build_id_digests()->piece_size(), file_size);
      // The note's descriptor is hashed as zeros: the previous id goes.
      // The note keeps its place in an update, and the previous digests
      // were taken with these bytes zero, so clearing them writes nothing
      // that the build-id must hash again.
      const Output_data* note = this->layout_->build_id_note();
      if (note != nullptr)
        {
          const int64_t size = static_cast<int64_t>(note->data_size());
          unsigned char* view = of->get_output_view_writing(note->offset(), size, note->offset(), 0);
          of->keep_previous(note->offset(), size);
          memset(view, 0, static_cast<size_t>(size));
        }
      base->reapply_relocations(of);
      if (file_size > of->filesize())
        of->grow_to(file_size);
      // .symtab is written again mostly as it was, by many writers: only
      // what changed reaches the file.
      const Output_section* symtab = this->layout_->symtab_section();
      if (symtab != nullptr && symtab->is_offset_valid() && symtab->data_size() != 0
          && static_cast<uint64_t>(symtab->offset()) + symtab->data_size() <= base->file_size())
        of->write_aside(symtab->offset(), static_cast<int64_t>(symtab->data_size()));
    }
  else
    of->open_output(file_size);

  this->queue_output_(options, this->input_objects_, this->symtab_, this->layout_, workqueue, of);
}

// Write_symbols_task.

void
Write_symbols_task::claim_locks(Task_lock_set* locks)
{
  locks->add(this, this->final_blocker_);
}

void
Write_symbols_task::execute(Workqueue*)
{
  const String_pool* sympool
    = this->sympool_ != nullptr ? this->sympool_ : this->layout_->sympool();
  const String_pool* dynpool
    = this->dynpool_ != nullptr ? this->dynpool_ : this->layout_->dynpool();
  this->symtab_->write_globals(sympool, dynpool, this->layout_->symtab_xindex(),
                               this->layout_->dynsym_xindex(), this->of_);
}

// Write_sections_task.

void
Write_sections_task::claim_locks(Task_lock_set* locks)
{
  locks->add(this, this->output_sections_blocker_);
  if (this->input_sections_blocker_ != nullptr)
    locks->add(this, this->input_sections_blocker_);
  locks->add(this, this->final_blocker_);
}

void
Write_sections_task::execute(Workqueue*)
{
  this->layout_->write_ordinary_sections(this->of_);
}

// Write_data_task.

void
Write_data_task::claim_locks(Task_lock_set* locks)
{
  locks->add(this, this->final_blocker_);
}

void
Write_data_task::execute(Workqueue*)
{
  this->layout_->write_data(this->symtab_, this->of_);
}

// Write_after_input_sections_task.

Write_after_input_sections_task::~Write_after_input_sections_task()
{
  delete this->input_sections_blocker_;
  delete this->output_sections_blocker_;
}

Task_token*
Write_after_input_sections_task::blocking_token()
{
  if (this->input_sections_blocker_->is_blocked())
    return this->input_sections_blocker_;
  return nullptr;
}

void
Write_after_input_sections_task::claim_locks(Task_lock_set* locks)
{
  locks->add(this, this->final_blocker_);
}

void
Write_after_input_sections_task::execute(Workqueue*)
{
  this->layout_->write_sections_after_input_sections(this->of_);
}

// Hash_task.

void
Hash_task::claim_locks(Task_lock_set* locks)
{
  locks->add(this, this->final_blocker_);
}

void
Hash_task::execute(Workqueue*)
{
  const unsigned char* iv = this->of_->get_output_view(
      static_cast<int64_t>(this->start_), static_cast<int64_t>(this->size_ * this->count_));
  md5_of_strided_buffers(iv, this->size_, this->size_, this->count_, this->dst_);
}

uint64_t
build_id_chunk_count(uint64_t file_size, uint64_t chunk_size)
{
  if (chunk_size == 0 || file_size == 0)
    return 0;
  return (file_size - 1) / chunk_size + 1;
}

// Build_id_task_runner.


void
Build_id_task_runner::execute(Workqueue* workqueue, const Task*)
{
  // Every writer is done.
  this->of_->flush_aside();
  Task_token* post_hash_blocker = new Task_token(true);
  const General_options* options = this->options_;
  const uint64_t file_size = static_cast<uint64_t>(this->of_->filesize());
  const uint64_t chunk = options->build_id_chunk_size_for_treehash();

  unsigned char* hashes = nullptr;
  size_t hashes_size = 0;
  const bool chunked = strcmp(options->build_id(), "tree") == 0
                       && this->layout_->build_id_note() != nullptr && chunk != 0
                       && file_size > 0
                       && file_size >= options->build_id_min_file_size_for_treehash();
  // An output with incremental data keeps its chunk records for updates.
  if (chunked && this->layout_->build_id_digests() != nullptr)
    {
      delete post_hash_blocker;
      queue_tree_hash_with_digests(workqueue, options, this->layout_, this->of_,
                                   this->layout_->build_id_digests());
      return;
    }
  if (chunked)
    {
      const uint64_t n = build_id_chunk_count(file_size, chunk);
      hashes_size = static_cast<size_t>(n) * 16;
      hashes = new unsigned char[hashes_size];
      // Whole chunks go in groups that one task hashes side by side; the
      // last, shorter chunk alone.
      const uint64_t whole = file_size / chunk;
      // A task takes as many chunks as the digest runs side by side.
      const uint64_t hash_chunks_per_task = md5_parallel_lanes();
      const uint64_t tasks = (whole + hash_chunks_per_task - 1) / hash_chunks_per_task
                             + (n - whole);
      post_hash_blocker->add_blockers(static_cast<int>(tasks));
      uint64_t i = 0;
      while (i < n)
        {
          const uint64_t start = i * chunk;
          const uint64_t size = std::min(chunk, file_size - start);
          const uint64_t count = i < whole ? std::min(hash_chunks_per_task, whole - i) : 1;
          workqueue->enqueue(new Hash_task(this->of_, static_cast<size_t>(start),
                                           static_cast<size_t>(size), hashes + 16 * i,
                                           post_hash_blocker, static_cast<size_t>(count)));
          i += count;
        }
    }

  workqueue->enqueue(new Task_function(new Close_task_runner(options, this->layout_, this->of_,
                                                             hashes, hashes_size),
                                       post_hash_blocker, "Task_function Close_task_runner"));
}

// Close_task_runner.

void
Close_task_runner::execute(Workqueue*, const Task*)
{
  this->of_->flush_aside();
  this->layout_->write_build_id(this->of_, this->hashes_, this->hashes_size_);
  delete[] this->hashes_;
  this->hashes_ = nullptr;
  if (this->options_->output_object_format() != Object_format::OBJECT_FORMAT_ELF)
    this->layout_->write_binary(this->of_);
  this->of_->finish_and_close();
  delete this->of_;
  this->of_ = nullptr;
}

// The Output_layout writers.

void
Output_layout::write_data(const Global_symbol_table* symtab, Mapped_output_file* file) const
{
  if (!link_parameters->options().strip_all())
    {
      const Output_section* symtab_section = this->symtab_section_;
      for (const Output_section* os : this->section_list_)
        {
          if (!os->needs_symtab_index())
            continue;
          if (symtab_section == nullptr)
            quarn_unreachable();
          unsigned int index = os->symtab_index();
          if (index == -1U)
            quarn_unreachable();
          int64_t off = symtab_section->offset()
                        + static_cast<int64_t>(index * symtab_section->entsize());
          symtab->write_section_symbol(os, this->symtab_xindex_, file, off);
        }
    }

  const Output_section* dynsym_section = this->dynsym_section_;
  for (const Output_section* os : this->section_list_)
    {
      if (!os->needs_dynsym_index())
        continue;
      if (dynsym_section == nullptr)
        quarn_unreachable();
      unsigned int index = os->dynsym_index();
      if (index == -1U)
        quarn_unreachable();
      int64_t off = dynsym_section->offset()
                    + static_cast<int64_t>(index * dynsym_section->entsize());
      symtab->write_section_symbol(os, this->dynsym_xindex_, file, off);
    }

  for (Output_data* od : this->special_output_list_)
    od->write(file);
  for (Output_data* od : this->relax_output_list_)
    od->write(file);
}

void
Output_layout::write_sections_after_input_sections(Mapped_output_file* file)
{
  if (this->any_postprocessing_sections_)
    {
      int64_t off = this->output_file_size_;
      off = this->set_section_offsets(off, 1);
      off = this->set_section_offsets(off, 2);
      if (off > file->filesize())
        {
          file->grow_to(off);
          this->output_file_size_ = off;
        }
    }

  for (Output_section* os : this->section_list_)
    if (os->after_input_sections())
      os->write(file);

  if (this->section_headers_ != nullptr)
    this->section_headers_->write(file);
}

void
Output_layout::write_build_id(Mapped_output_file* file, unsigned char* hashes,
                              size_t size) const
{
  const Output_data* note = this->build_id_note_;
  if (note == nullptr)
    return;

  unsigned char* ov = file->get_output_view(note->offset(),
                                            static_cast<int64_t>(note->data_size()));
  if (hashes != nullptr)
    {
      if (note->data_size() < 20)
        quarn_unreachable();
      sha1_of_buffer(hashes, size, ov);
      return;
    }

  const char* style = link_parameters->options().build_id();
  const unsigned char* iv = file->get_output_view(0, file->filesize());
  const size_t len = static_cast<size_t>(file->filesize());
  if (strcmp(style, "sha1") == 0 || strcmp(style, "tree") == 0)
    {
      if (note->data_size() < 20)
        quarn_unreachable();
      sha1_of_buffer(iv, len, ov);
    }
  else if (strcmp(style, "md5") == 0)
    {
      if (note->data_size() < 16)
        quarn_unreachable();
      md5_of_buffer(iv, len, ov);
    }
  else
    quarn_unreachable();
}

void
Output_layout::write_binary(Mapped_output_file* in) const
{
  const General_options& options = link_parameters->options();
  if (options.output_object_format() != Object_format::OBJECT_FORMAT_BINARY)
    quarn_unreachable();

  // The image starts at the lowest loaded address: an image linked at
  // 0x80000000 must not become a 2 GiB file of leading zeros.
  bool any = false;
  uint64_t low = 0;
  uint64_t high = 0;
  for (const Program_segment* seg : this->segment_list_)
    {
      if (seg->type() != elf::PT_LOAD || seg->filesz() == 0)
        continue;
      if (!any || seg->paddr() < low)
        low = seg->paddr();
      if (!any || seg->paddr() + seg->filesz() > high)
        high = seg->paddr() + seg->filesz();
      any = true;
    }

  Mapped_output_file out(options.output());
  out.open_output(static_cast<int64_t>(high - low));

  for (const Program_segment* seg : this->segment_list_)
    {
      if (seg->type() != elf::PT_LOAD || seg->filesz() == 0)
        continue;
      const int64_t size = static_cast<int64_t>(seg->filesz());
      const unsigned char* vin = in->get_output_view(seg->offset(), size);
      unsigned char* vout = out.get_output_view(static_cast<int64_t>(seg->paddr() - low), size);
      memcpy(vout, vin, static_cast<size_t>(size));
      out.write_output_view(static_cast<int64_t>(seg->paddr() - low), size, vout);
    }

  out.finish_and_close();
}

} // namespace quarn
