// Relaxed input sections inside output sections, and the checkpoints that
// let a relaxation pass start again from the state before the first pass.
#include <mutex>
#include <unordered_map>

#include "linker/core/parameters.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/output/output.h"
#include "linker/reloc/target.h"

namespace quarn
{

// Indexes one relaxed section under its (object, section index) key. A key already present is
// treated as unreachable, so each input section may appear only once per build of the maps.
void
Output_section::Lookup_maps::add_relaxed(Output_relaxed_input_section* poris)
{
  auto key = std::make_pair(static_cast<const Relobj*>(poris->relobj()), poris->shndx());
  if (!this->relaxed_map.emplace(key, poris).second)
    quarn_unreachable();
}

void
Checkpoint_output_section::save_input_sections()
{
  // The list may have grown since the checkpoint but must not have shrunk below the size recorded
  // then; only that leading part is copied.
  if (this->input_sections_.size() < this->input_sections_size_)
    quarn_unreachable();
  this->input_sections_copy_.assign(this->input_sections_.begin(),
                                    this->input_sections_.begin()
                                        + static_cast<std::ptrdiff_t>(this->input_sections_size_));
}

// Applies a stored permutation instead of sorting again: sorted_order_ holds, for each new
// position, the old index, so {2,0,1} over [a,b,c] gives [c,a,b]. The list is left untouched and
// false is returned when the kind differs, no order is stored, or the list size has changed.
bool
Checkpoint_output_section::reuse_sorted_order(Output_section::Input_section_list* list,
                                              int kind) const
{
  if (kind != this->sorted_order_kind_ || this->sorted_order_.empty()
      || list->size() != this->sorted_order_.size())
    return false;
  Output_section::Input_section_list sorted;
  sorted.reserve(list->size());
  for (uint32_t from : this->sorted_order_)
    sorted.push_back((*list)[from]);
  list->swap(sorted);
  return true;
}

void
Output_section::add_relaxed_section(Output_layout* layout, Output_relaxed_input_section* poris,
                                    const std::string& name)
{
  Input_section inp(poris);
  if (layout->is_section_ordering_specified())
    {
      unsigned int index = layout->find_section_order_index(name);
      // An order index of 0 means the name is not in the section ordering, so the member keeps no
      // order index and the output section is not marked as ordered.
      if (index != 0)
        {
          inp.set_section_order_index(index);
          this->input_section_order_specified_ = true;
        }
    }

  this->add_output_section_data(&inp);
  // Invalid maps are rebuilt from the list on the next lookup, so only valid maps need the new
  // entry here.
  if (this->lookup_maps_.is_valid)
    this->lookup_maps_.add_relaxed(poris);

  // The child size grows by aligning first and then adding: a size of 0x13, an alignment of 8 and
  // a 0x20-byte section give 0x18 + 0x20 = 0x38.
  this->set_current_data_size_for_child(
      align_address(this->current_data_size_for_child(), poris->alignment())
      + poris->current_data_size());
}

void
Output_section::convert_input_sections_to_relaxed_sections(
    const std::vector<Output_relaxed_input_section*>& relaxed_sections)
{
  if (!link_parameters->is_debugging_enabled(DEBUG_RELAXATION)
      && !link_parameters->target().can_relax_sections())
    quarn_unreachable();

  // With a complete checkpoint copy the conversion reaches the copy too, so
  // that a later restore keeps the relaxed sections.
  Input_section_list* lists[2] = { &this->input_sections_, nullptr };
  // Without a saved copy, only the members up to the size recorded at the checkpoint are searched
  // in the live list; members appended later stay as they are.
  size_t limit = this->input_sections_.size();
  if (this->checkpoint_ != nullptr)
    {
      if (this->checkpoint_->input_sections_saved())
        lists[1] = this->checkpoint_->input_sections();
      else
        limit = this->checkpoint_->input_sections_size();
    }

  for (Input_section_list* list : lists)
    {
      if (list == nullptr)
        continue;
      size_t n = list == &this->input_sections_ ? limit : list->size();
      // Only the members being replaced are indexed: a code section holds
      // tens of thousands of members and gets a few dozen stub owners. The
      // last member with a key wins, as in a full index.
      const size_t none = static_cast<size_t>(-1);
      std::unordered_map<std::pair<const Relobj*, unsigned int>, size_t, Section_id_hash> index;
      index.reserve(relaxed_sections.size());
      for (Output_relaxed_input_section* poris : relaxed_sections)
        index.emplace(std::make_pair(static_cast<const Relobj*>(poris->relobj()), poris->shndx()),
                      none);
      for (size_t i = 0; i < n; ++i)
        {
          const Input_section& is = (*list)[i];
          if (!is.is_input_section() && !is.is_relaxed_input_section())
            continue;
          auto p = index.find(std::make_pair(static_cast<const Relobj*>(is.relobj()), is.shndx()));
          if (p != index.end())
            p->second = i;
        }
      for (Output_relaxed_input_section* poris : relaxed_sections)
        {
          auto p = index.find(std::make_pair(static_cast<const Relobj*>(poris->relobj()),
                                             poris->shndx()));
          // Every relaxed section must match a member in the searched range, and that member must
          // still be a plain input section; finding a relaxed one there is treated as unreachable.
          if (p == index.end() || p->second == none)
            quarn_unreachable();
          Input_section& is = (*list)[p->second];
          if (!is.is_input_section())
            quarn_unreachable();
          // The new member keeps the replaced member's section order index, which a freshly built
          // Input_section would not carry.
          unsigned int order_index = is.section_order_index();
          is = Input_section(poris);
          is.set_section_order_index(order_index);
        }
    }

  if (this->lookup_maps_.is_valid)
    for (Output_relaxed_input_section* poris : relaxed_sections)
      this->lookup_maps_.add_relaxed(poris);
}

Output_relaxed_input_section*
Output_section::find_relaxed_input_section(const Relobj* object, unsigned int shndx) const
{
  // This is a double-checked rebuild: the acquire load pairs with the release store below, so a
  // reader that sees true also sees the filled map. The mutex is one static shared by every output
  // section, so rebuilds of different sections also run one at a time.
  if (!this->lookup_maps_.is_valid.load(std::memory_order_acquire))
    {
      static std::mutex rebuild_lock;
      std::lock_guard<std::mutex> hold(rebuild_lock);
      if (!this->lookup_maps_.is_valid.load(std::memory_order_relaxed))
        {
          this->lookup_maps_.clear();
          for (const Input_section& is : this->input_sections_)
            if (is.is_relaxed_input_section())
              this->lookup_maps_.add_relaxed(is.relaxed_input_section());
          this->lookup_maps_.is_valid.store(true, std::memory_order_release);
        }
    }
  auto p = this->lookup_maps_.relaxed_map.find(std::make_pair(object, shndx));
  return p == this->lookup_maps_.relaxed_map.end() ? nullptr : p->second;
}

void
Output_section::save_states()
{
  // Only one checkpoint may exist at a time; the snapshot holds alignment, flags, the input list,
  // the first offset and the sorted flag.
  if (this->checkpoint_ != nullptr)
    quarn_unreachable();
  this->checkpoint_ = new Checkpoint_output_section(this->addralign_, this->flags_,
                                                    this->input_sections_,
                                                    this->first_input_offset_,
                                                    this->attached_input_sections_are_sorted_);
  // Fills are not part of the snapshot, so they must be empty when it is taken.
  if (!this->fills_.empty())
    quarn_unreachable();
}

void
Output_section::restore_states()
{
  if (this->checkpoint_ == nullptr)
    quarn_unreachable();
  Checkpoint_output_section* checkpoint = this->checkpoint_;

  this->addralign_ = checkpoint->addralign();
  this->flags_ = checkpoint->flags();
  this->first_input_offset_ = checkpoint->first_input_offset();

  // Without a saved copy, the live list is cut back to its size at checkpoint time, dropping
  // members added since. With a copy, that copy, including any relaxed conversions made to it,
  // replaces the list. The checkpoint stays, so restore can run again.
  if (!checkpoint->input_sections_saved())
    {
      if (this->input_sections_.size() < checkpoint->input_sections_size())
        quarn_unreachable();
      this->input_sections_.resize(checkpoint->input_sections_size());
    }
  else
    this->input_sections_ = *checkpoint->input_sections();

  this->attached_input_sections_are_sorted_ = checkpoint->attached_input_sections_are_sorted();
  // The members have changed, so the relaxed lookup map must be rebuilt on its next use.
  this->lookup_maps_.is_valid = false;
}

void
Output_section::discard_states()
{
  if (this->checkpoint_ == nullptr)
    quarn_unreachable();
  delete this->checkpoint_;
  this->checkpoint_ = nullptr;
  if (!this->fills_.empty())
    quarn_unreachable();
  this->lookup_maps_.is_valid = false;
}

void
Output_section::raise_checkpoint_alignment(uint64_t addralign)
{
  // Does nothing when no checkpoint is held.
  if (this->checkpoint_ != nullptr)
    this->checkpoint_->raise_addralign(addralign);
}

void
Output_section::record_input_section_offsets()
{
  if (!this->section_offsets_need_adjustment_)
    return;

  // Start where set_final_data_size starts, so both agree on where each
  // input section lies.
  uint64_t off = static_cast<uint64_t>(this->first_input_offset_);
  // Each member is aligned before its offset is taken: a first offset of 0, then sections of
  // alignment 4 and size 6 and of alignment 8 and size 10, give offsets 0 and 8 and end at 18.
  // Only plain input sections record their offset; other members just advance it.
  for (const Input_section& is : this->input_sections_)
    {
      off = align_address(off, is.addralign());
      if (is.is_input_section())
        is.relobj()->set_section_offset(is.shndx(), off);
      off += is.data_size();
    }
  this->section_offsets_need_adjustment_ = false;
}

} // namespace quarn
