// ARM stub groups and the relaxation passes: executable output sections are
// cut into groups that share a stub table, the branches are scanned for
// the stubs they need, and tables that grew push the code after them on
// until nothing changes any more.
#include "linker/targets/arm/arm-relax.h"

#include <cstdlib>
#include <cstring>

#include "elf/arm.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parallel.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/object-units.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/output/output-file.h"
#include "linker/output/output.h"
#include "linker/targets/arm/arm-exidx.h"
#include "linker/targets/arm/arm-stubs.h"
#include "linker/targets/arm/arm.h"

namespace quarn
{

// Turns the stub group size option into a size and a placement. The magnitude of ARG is the group
// size and a negative sign asks for stubs always after the branches. For example, -1 gives
// 0x3f4000 with stubs after; 0 gives 0 with stubs free to go before; with fix_cortex_a8, 0x10000
// is raised to 0xfd000 and stubs are forced after.
void
arm_stub_group_parameters(int arg, bool fix_cortex_a8, uint64_t* group_size,
                          bool* stubs_always_after_branch)
{
  // ARG is widened before it is negated, so the most negative int also yields its magnitude
  // without overflow.
  int64_t value = arg;
  uint64_t g = static_cast<uint64_t>(value < 0 ? -value : value);
  // 1 asks for the default: a little under the 4 MB reach of a Thumb-1 BL,
  // leaving room for the stubs themselves.
  if (g == 1)
    g = 0x3f4000;
  bool after = value < 0;
  if (fix_cortex_a8)
    {
      // Cortex-A8 stubs must be reachable by a branch within the same 4 KB
      // page crossing; keep them after the branches and the groups small.
      after = true;
      // This is a lower bound on the size and never lowers it: values under 0xfd000 are raised to
      // 0xfd000 and larger values stay as they are.
      if (g < 0xfd000)
        g = 0xfd000;
    }
  *group_size = g;
  *stubs_always_after_branch = after;
}

// Arm_input_section.

template<bool big_endian>
Arm_input_section<big_endian>::Arm_input_section(Relobj* relobj, unsigned int shndx)
  : Output_relaxed_input_section(relobj, shndx, 1), saved_addralign_(1), saved_size_(0),
    saved_contents_(nullptr), stub_table_(nullptr)
{}

// Frees the copy of the section bytes made by init.
template<bool big_endian>
Arm_input_section<big_endian>::~Arm_input_section()
{
  delete[] this->saved_contents_;
}

// False when there is no table, or when the table belongs to another section; only the owner lays
// out and writes the table.
template<bool big_endian>
bool
Arm_input_section<big_endian>::is_stub_table_owner() const
{
  return this->stub_table_ != nullptr && this->stub_table_->owner() == this;
}

// Copies the input section's bytes, alignment and size, and takes its address and file offset from
// where the output section already placed it. Must run at most once per object: a second call
// finds saved_contents_ set and stops. The object is locked only while its bytes are read, and
// only when TASK is given.
template<bool big_endian>
void
Arm_input_section<big_endian>::init(const Task* task)
{
  if (this->saved_contents_ != nullptr)
    quarn_unreachable();
  Relobj* object = this->relobj();
  const unsigned int shndx = this->shndx();

  if (task != nullptr)
    object->lock(task);
  const uint64_t addralign = object->section_addralign(shndx);
  const uint64_t size = object->section_size(shndx);
  // Alignment and size are kept in 32-bit fields, so larger values cannot be stored.
  if (addralign > 0xffffffffU || size > 0xffffffffU)
    quarn_unreachable();
  this->saved_addralign_ = static_cast<uint32_t>(addralign);
  this->saved_size_ = static_cast<uint32_t>(size);
  // At least one byte so that a section of size 0 still counts as copied.
  this->saved_contents_ = new unsigned char[size == 0 ? 1 : size]();
  uint64_t len = 0;
  const unsigned char* contents = object->section_contents(shndx, &len, false);
  // Copies at most SIZE bytes; if the contents are shorter, the rest stays zero from the
  // value-initialised buffer. For example, len 8 and size 12 leave the last 4 bytes 0.
  if (contents != nullptr)
    std::memcpy(this->saved_contents_, contents, len < size ? len : size);
  if (task != nullptr)
    object->unlock(task);

  // The section must already be in an output section at a known offset, since the address is
  // derived from that placement.
  Output_section* os = object->output_section(shndx);
  if (os == nullptr || object->output_offset_unknown(shndx))
    quarn_unreachable();
  const uint64_t offset = object->output_section_offset(shndx);
  this->set_address(os->address() + offset);
  this->set_file_offset(os->offset() + static_cast<int64_t>(offset));
  // No table is attached yet, so set_final_data_size takes the non-owner path and the final size
  // equals the saved size.
  this->set_current_data_size(this->saved_size_);
  this->set_final_data_size();
}

// The section bytes rounded up to the table's alignment, plus the table. For example, saved size
// 10, alignment 4 and a 24-byte table give 12 + 24 = 36. The section must have a table.
template<bool big_endian>
uint64_t
Arm_input_section<big_endian>::size_with_table(uint64_t table_size) const
{
  return align_address(this->saved_size_, this->stub_table_->alignment()) + table_size;
}

// An owner's size includes its table, so the table's size is fixed first if needed; any other
// section keeps its own byte count.
template<bool big_endian>
void
Arm_input_section<big_endian>::set_final_data_size()
{
  if (!this->is_stub_table_owner())
    {
      this->set_data_size(this->saved_size_);
      return;
    }
  Stub_table<big_endian>* table = this->stub_table_;
  if (!table->is_data_size_valid())
    table->finalize_data_size();
  if (!table->is_data_size_valid())
    quarn_unreachable();
  this->set_data_size(this->size_with_table(table->data_size()));
}

// Writes the saved bytes at the section's own offset, skipping the view for an empty section, then
// has an owned table write its stubs after them.
template<bool big_endian>
void
Arm_input_section<big_endian>::do_write(Mapped_output_file* file)
{
  if (this->saved_contents_ == nullptr)
    quarn_unreachable();
  if (this->saved_size_ != 0)
    {
      unsigned char* view = file->get_output_view(this->offset(), this->saved_size_);
      std::memcpy(view, this->saved_contents_, this->saved_size_);
    }
  if (this->is_stub_table_owner())
    this->stub_table_->write(file);
}

// An owner must satisfy both the section's alignment and its table's, whichever is larger.
template<bool big_endian>
uint64_t
Arm_input_section<big_endian>::do_alignment() const
{
  uint64_t align = this->saved_addralign_;
  if (this->is_stub_table_owner())
    {
      uint64_t table_align = this->stub_table_->alignment();
      if (table_align > align)
        align = table_align;
    }
  return align;
}

// Runs while the final size is not yet valid. An owner's working size becomes its bytes plus the
// table's current size, so the next layout sees the table's growth.
template<bool big_endian>
void
Arm_input_section<big_endian>::do_clear_layout_values()
{
  if (this->is_data_size_valid())
    quarn_unreachable();
  if (this->is_stub_table_owner())
    {
      // Clears the table's address, offset and (unless fixed) its final
      // size; the table's current size becomes its laid-out size.
      this->stub_table_->clear_layout_values();
      this->set_current_data_size(
          this->size_with_table(this->stub_table_->current_data_size_for_child()));
    }
  else
    this->set_current_data_size(this->saved_size_);
}

// Maps only offsets into this section's own bytes, with the end offset saved_size included.
// Anything else, including another object or section, returns false.
template<bool big_endian>
bool
Arm_input_section<big_endian>::do_output_offset(const Relobj* object, unsigned int shndx,
                                                int64_t offset, int64_t* poutput) const
{
  if (object != this->relobj() || shndx != this->shndx() || offset < 0
      || static_cast<uint64_t>(offset) > this->saved_size_)
    return false;
  // The stubs come after the section's own bytes, which keep their
  // offsets.
  *poutput = offset;
  return true;
}

// Arm_output_section.

template<bool big_endian>
Arm_output_section<big_endian>::Arm_output_section(const char* name, uint32_t type,
                                                   uint64_t flags)
  : Output_section(name, type,
                   type == elf::SHT_ARM_EXIDX ? (flags | elf::SHF_LINK_ORDER) : flags)
{
  // EXIDX output sections get SHF_LINK_ORDER, and they keep their input sections.
  if (type == elf::SHT_ARM_EXIDX)
    this->set_always_keeps_input_sections();
}

template<bool big_endian>
Arm_output_section<big_endian>::~Arm_output_section()
{}

// Walks the input sections at their aligned running offsets and cuts them into stub groups.
// Example with group_size 100 and three 40-byte sections at 0, 40 and 80: section 2 would end at
// 120, so the group closes before it. With stubs always after, sections 0..1 form a group owned by
// section 1. Otherwise section 1 becomes the owner, and the group stays open until a section ends
// 100 or more past 80.
template<bool big_endian>
void
Arm_output_section<big_endian>::group_sections(uint64_t group_size,
                                               bool stubs_always_after_branch,
                                               Target_arm<big_endian>* target, const Task* task)
{
  enum State
  {
    NO_GROUP,
    FINDING_STUB_SECTION,
    HAS_STUB_SECTION
  };

  const Input_section_list& list = this->input_sections();
  // Marks an index not yet set.
  const size_t none = static_cast<size_t>(-1);
  State state = NO_GROUP;
  uint64_t off = 0;
  size_t group_begin = none;
  uint64_t group_begin_offset = 0;
  size_t group_end = none;
  uint64_t group_end_offset = 0;
  size_t stub_owner = none;
  uint64_t stub_owner_end_offset = 0;
  // Collects plain input sections that were turned into table owners here, so the output section's
  // list can be converted afterwards.
  Relaxed_list new_relaxed;

  for (size_t i = 0; i < list.size(); ++i)
    {
      const Input_section& is = list[i];
      const uint64_t begin = align_address(off, is.addralign());
      const uint64_t size = is.current_data_size();
      const uint64_t end = begin + size;

      // A group is closed before the section that would take it to the
      // group size.
      if (state == FINDING_STUB_SECTION && end - group_begin_offset >= group_size)
        {
          if (stubs_always_after_branch)
            {
              this->create_stub_group(group_begin, group_end, group_end, target, &new_relaxed,
                                      task);
              state = NO_GROUP;
            }
          else
            {
              // The table goes here; the group takes in sections after it
              // while they stay within reach of it.
              stub_owner = group_end;
              stub_owner_end_offset = group_end_offset;
              state = HAS_STUB_SECTION;
            }
        }
      else if (state == HAS_STUB_SECTION && end - stub_owner_end_offset >= group_size)
        {
          this->create_stub_group(group_begin, group_end, stub_owner, target, &new_relaxed, task);
          state = NO_GROUP;
        }

      // Only real input sections with bytes open or extend a group. Other entries and empty
      // sections just move the offset forward.
      if ((is.is_input_section() || is.is_relaxed_input_section()) && size != 0)
        {
          if (state == NO_GROUP)
            {
              state = FINDING_STUB_SECTION;
              group_begin = i;
              group_begin_offset = begin;
            }
          group_end = i;
          group_end_offset = end;
        }
      off = end;
    }

  // Closes the last group; while still finding, its last section owns the table.
  if (state != NO_GROUP)
    {
      if (group_end == none)
        quarn_unreachable();
      this->create_stub_group(group_begin, group_end,
                              state == FINDING_STUB_SECTION ? group_end : stub_owner, target,
                              &new_relaxed, task);
    }

  if (new_relaxed.empty())
    return;
  // Swaps the collected plain entries in the list for their new relaxed owners.
  this->convert_input_sections_to_relaxed_sections(new_relaxed);
  for (Output_relaxed_input_section* poris : new_relaxed)
    {
      Relobj* object = poris->relobj();
      // The owner writes the bytes itself; relocations wait for that.
      object->set_section_offset(poris->shndx(), ~static_cast<uint64_t>(0));
      object->set_relocs_after_section_writes();
    }
}

// Attaches a new stub table to the section at OWNER_INDEX, reusing an existing relaxed owner or
// creating and initialising one. The table is placed right after the owner's current data. Each
// input section in [FIRST, LAST] whose object is an Arm_relobj is pointed at that table.
template<bool big_endian>
void
Arm_output_section<big_endian>::create_stub_group(size_t first, size_t last, size_t owner_index,
                                                  Target_arm<big_endian>* target,
                                                  Relaxed_list* new_relaxed, const Task* task)
{
  if (this->type() == elf::SHT_ARM_EXIDX)
    quarn_unreachable();

  const Input_section_list& list = this->input_sections();
  if (first > last || last >= list.size() || owner_index >= list.size())
    quarn_unreachable();
  const Input_section& owner_entry = list[owner_index];
  Arm_input_section<big_endian>* owner;
  if (owner_entry.is_relaxed_input_section())
    {
      owner = target->find_arm_input_section(owner_entry.relobj(), owner_entry.shndx());
      if (owner == nullptr)
        quarn_unreachable();
    }
  else
    {
      if (!owner_entry.is_input_section())
        quarn_unreachable();
      owner = target->new_arm_input_section(owner_entry.relobj(), owner_entry.shndx());
      owner->init(task);
      new_relaxed->push_back(owner);
    }

  Stub_table<big_endian>* table = new Stub_table<big_endian>(owner);
  target->add_stub_table(table);
  // Provisional placement; later relax passes recompute it from the owner's saved size rounded to
  // the table alignment.
  table->set_address(owner->address() + owner->data_size());
  table->set_file_offset(owner->offset() + static_cast<int64_t>(owner->data_size()));
  if (!table->is_data_size_valid())
    table->finalize_data_size();
  owner->set_stub_table(table);

  for (size_t i = first; i <= last; ++i)
    {
      const Input_section& is = list[i];
      if (!is.is_input_section() && !is.is_relaxed_input_section())
        continue;
      // Sections from objects that are not Arm_relobj are skipped and get no table.
      Arm_relobj<big_endian>* object = dynamic_cast<Arm_relobj<big_endian>*>(is.relobj());
      if (object != nullptr)
        object->set_stub_table(is.shndx(), table);
    }
}

// Target_arm.

template<bool big_endian>
Output_section*
Target_arm<big_endian>::new_output_section_object(const char* name, uint32_t type,
                                                  uint64_t flags)
{
  // Every output section is created as an Arm_output_section; group_sections depends on this when
  // it casts.
  return new Arm_output_section<big_endian>(name, type, flags);
}

template<bool big_endian>
Arm_input_section<big_endian>*
Target_arm<big_endian>::new_arm_input_section(Relobj* object, unsigned int shndx)
{
  Arm_input_section<big_endian>* section = new Arm_input_section<big_endian>(object, shndx);
  // There is one Arm_input_section per (object, section index); creating a second one for the same
  // pair is treated as unreachable.
  if (!this->arm_input_section_map_.emplace(std::make_pair(object, shndx), section).second)
    quarn_unreachable();
  return section;
}

template<bool big_endian>
Arm_input_section<big_endian>*
Target_arm<big_endian>::find_arm_input_section(const Relobj* object, unsigned int shndx) const
{
  auto p = this->arm_input_section_map_.find(std::make_pair(object, shndx));
  return p == this->arm_input_section_map_.end() ? nullptr : p->second;
}

// Groups only sections that are both allocated and executable, as those are the ones that can hold
// branches needing stubs.
template<bool big_endian>
void
Target_arm<big_endian>::group_sections(Output_layout* layout, uint64_t group_size,
                                       bool stubs_always_after_branch, const Task* task)
{
  for (Output_section* os : layout->section_list())
    {
      if ((os->flags() & (elf::SHF_ALLOC | elf::SHF_EXECINSTR))
          != (elf::SHF_ALLOC | elf::SHF_EXECINSTR))
        continue;
      // Damaged flags can make a section without bytes, or an unwind
      // table, executable: neither holds code nor room for stubs.
      if (os->type() == elf::SHT_NOBITS || os->type() == elf::SHT_ARM_EXIDX)
        continue;
      Arm_output_section<big_endian>* arm_os = dynamic_cast<Arm_output_section<big_endian>*>(os);
      if (arm_os == nullptr)
        quarn_unreachable();
      arm_os->group_sections(group_size, stubs_always_after_branch, this, task);
    }
}

// Runs one relaxation pass and returns true to ask for another. Pass 1 forms the stub groups and
// fixes EXIDX coverage; later passes move each table to just after its owner's saved bytes. Every
// pass rescans for stubs and relays out the owners whose tables changed. When nothing changes, the
// stubs are finalised and local symbol counts are updated.
template<bool big_endian>
bool
Target_arm<big_endian>::do_relax(int pass, const Input_object_list* input_objects,
                                 Global_symbol_table* symtab, Output_layout* layout,
                                 const Task* task)
{
  const General_options& options = link_parameters->options();
  if (options.relocatable())
    quarn_unreachable();

  // When an EXIDX section exists, pass 1 always asks for another pass.
  bool exidx_fixed = false;
  if (pass == 1)
    {
      uint64_t group_size;
      bool stubs_always_after_branch;
      arm_stub_group_parameters(options.stub_group_size(), this->fix_cortex_a8_, &group_size,
                                &stubs_always_after_branch);
      this->group_sections(layout, group_size, stubs_always_after_branch, task);

      Output_section* exidx = nullptr;
      for (Output_section* os : layout->section_list())
        {
          if (os->type() != elf::SHT_ARM_EXIDX)
            continue;
          // Only the first EXIDX section is fixed up; each further one is reported and the loop
          // goes on.
          if (exidx == nullptr)
            exidx = os;
          else
            report_error(_("multiple SHT_ARM_EXIDX sections %s and %s in a non-relocatable "
                           "link"),
                         exidx->name(), os->name());
        }
      if (exidx != nullptr)
        {
          fix_exidx_coverage<big_endian>(layout, input_objects, exidx, symtab, task);
          exidx_fixed = true;
        }
    }
  else
    {
      // The owners were laid out again; their tables follow them.
      for (Stub_table<big_endian>* table : this->stub_tables_)
        {
          Arm_input_section<big_endian>* owner = table->owner();
          // This uses the same alignment rule as size_with_table, so the table starts exactly
          // where the owner's size accounts for it.
          const uint64_t off = align_address(owner->saved_size(), table->alignment());
          table->set_address(owner->address() + off);
          table->set_file_offset(owner->offset() + static_cast<int64_t>(off));
          if (!table->is_data_size_valid())
            table->finalize_data_size();
        }
    }

  if (this->fix_cortex_a8_)
    {
      // Cortex-A8 stubs and their records are dropped before the rescan, which makes them afresh.
      this->cortex_a8_relocs_info_.clear();
      for (Stub_table<big_endian>* table : this->stub_tables_)
        table->remove_all_cortex_a8_stubs();
    }

  this->scan_objects_for_stubs(input_objects, symtab, layout, task);

  // Every table that changed is laid out again with its owner, so that
  // one pass settles all of them.
  std::vector<Output_section*> changed_sections;
  for (Stub_table<big_endian>* table : this->stub_tables_)
    {
      // Tables for which this returns false keep their owner's current layout.
      if (!table->update_data_size_and_addralign())
        continue;
      Arm_input_section<big_endian>* owner = table->owner();
      const uint64_t address = owner->address();
      const int64_t offset = owner->offset();
      // The owner's address and offset are saved and restored around the clear, so its new final
      // size is computed in place.
      owner->clear_layout_values();
      owner->set_address(address);
      owner->set_file_offset(offset);
      owner->finalize_data_size();
      Output_section* os = owner->relobj()->output_section(owner->shndx());
      if (os == nullptr)
        quarn_unreachable();
      changed_sections.push_back(os);
    }
  for (Output_section* os : changed_sections)
    os->set_section_offsets_need_adjustment();

  // Another pass happens only when something moved; reaching arm_max_relaxation_passes while still
  // changing is fatal.
  const bool again = exidx_fixed || !changed_sections.empty();
  if (again)
    {
      // Cortex-A8 stubs are made afresh in every pass and tables may
      // shrink as well as grow, so a layout can swing between two states.
      if (pass >= arm_max_relaxation_passes)
        report_fatal(_("ARM stub placement did not settle after %d relaxation passes"), pass);
      return true;
    }

  for (Stub_table<big_endian>* table : this->stub_tables_)
    table->finalize_stubs();
  this->relax_update_local_symbol_counts(input_objects, task);
  return false;
}

// Updates the local symbol counts of only the objects that report a need. The work runs in
// parallel, one unit at a time per thread, with every unit locked for the duration.
template<bool big_endian>
void
Target_arm<big_endian>::relax_update_local_symbol_counts(const Input_object_list* input_objects,
                                                         const Task* task)
{
  // Each object counts its own locals.
  const Arm_object_units<big_endian> work(input_objects, [](const Arm_relobj<big_endian>* object) {
    return object->output_local_symbol_count_needs_update();
  });
  work.lock(task);
  for_each_index(work.units.size(), middle_phase_helper_threads(work.units.size()),
                 [&](size_t u) {
                   for (size_t i : work.units[u])
                     work.objects[i]->update_output_local_symbol_count();
                 });
  work.unlock(task);
}

// Arm_object_units.

template<bool big_endian>
Arm_object_units<big_endian>::Arm_object_units(const Input_object_list* input_objects,
                                               bool (*pick)(const Arm_relobj<big_endian>*))
{
  // relobjs is kept parallel to objects, so the indices in units refer to entries of objects.
  std::vector<Relobj*> relobjs;
  for (auto p = input_objects->relobj_begin(); p != input_objects->relobj_end(); ++p)
    {
      Arm_relobj<big_endian>* object = dynamic_cast<Arm_relobj<big_endian>*>(*p);
      if (object == nullptr || !pick(object))
        continue;
      this->objects.push_back(object);
      relobjs.push_back(object);
    }
  this->units = objects_by_file(relobjs);
}

template<bool big_endian>
void
Arm_object_units<big_endian>::lock(const Task* task) const
{
  // One lock per unit, taken through the unit's first object; unlock releases the same ones.
  if (task != nullptr)
    for (const std::vector<size_t>& unit : this->units)
      this->objects[unit.front()]->lock(task);
}

template<bool big_endian>
void
Arm_object_units<big_endian>::unlock(const Task* task) const
{
  if (task != nullptr)
    for (const std::vector<size_t>& unit : this->units)
      this->objects[unit.front()]->unlock(task);
}

// Arm_relobj.

template<bool big_endian>
void
Arm_relobj<big_endian>::set_stub_table(unsigned int shndx, Stub_table<big_endian>* table)
{
  // The section index must lie within the table list the object already holds.
  if (shndx >= this->stub_tables_.size())
    quarn_unreachable();
  this->stub_tables_[shndx] = table;
}

template<bool big_endian>
void
Arm_relobj<big_endian>::set_section_has_cortex_a8_workaround(unsigned int shndx)
{
  // Allocated on the first use, with one flag for each of the object's sections, all false at
  // first.
  if (this->section_has_cortex_a8_workaround_ == nullptr)
    this->section_has_cortex_a8_workaround_ = new std::vector<bool>(this->shnum(), false);
  if (shndx >= this->section_has_cortex_a8_workaround_->size())
    quarn_unreachable();
  (*this->section_has_cortex_a8_workaround_)[shndx] = true;
}

// Explicitly instantiates the classes and members of this file for little-endian (false) and
// big-endian (true) output.
#define INSTANTIATE(be)                                                                       \
  template struct Arm_object_units<be>;                                                      \
  template class Arm_input_section<be>;                                                      \
  template class Arm_output_section<be>;                                                     \
  template Output_section* Target_arm<be>::new_output_section_object(const char*, uint32_t,  \
                                                                     uint64_t);              \
  template Arm_input_section<be>* Target_arm<be>::new_arm_input_section(Relobj*,             \
                                                                        unsigned int);       \
  template Arm_input_section<be>* Target_arm<be>::find_arm_input_section(const Relobj*,      \
                                                                         unsigned int) const; \
  template void Target_arm<be>::group_sections(Output_layout*, uint64_t, bool, const Task*); \
  template bool Target_arm<be>::do_relax(int, const Input_object_list*, Global_symbol_table*, \
                                         Output_layout*, const Task*);                       \
  template void Target_arm<be>::relax_update_local_symbol_counts(const Input_object_list*,   \
                                                                 const Task*);               \
  template void Arm_relobj<be>::set_stub_table(unsigned int, Stub_table<be>*);               \
  template void Arm_relobj<be>::set_section_has_cortex_a8_workaround(unsigned int);
INSTANTIATE(false)
INSTANTIATE(true)
#undef INSTANTIATE

} // namespace quarn
