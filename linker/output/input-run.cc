// A block of inputs for one output section, placed as add_input_section
// places them one after the other.
#include "linker/output/input-run.h"

#include "elf/constants.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/reloc/target.h"

namespace quarn
{

namespace
{

// The only section flags an input can add to the flags plan tracks for the output section; any
// other bits of an input's sh_flags never reach flags_.
const uint64_t kept_flags = elf::SHF_WRITE | elf::SHF_ALLOC | elf::SHF_EXECINSTR;
// An input with either flag sends the run to the one-at-a-time path, and plan also clears both
// from the flags it tracks.
const uint64_t merge_flags = elf::SHF_MERGE | elf::SHF_STRINGS;

} // namespace

// Takes the section's alignment, flags, entry size and first input offset as they stand, so that
// plan can follow their changes without touching the section; entries_before_ is the list length
// that settle goes back to if the run fails.
Input_run::Input_run(Output_layout* layout, Output_section* os)
  : layout_(layout), os_(os), entries_before_(os->input_sections_.size()),
    addralign_(os->addralign_), flags_(os->flags_), entsize_(os->entsize_),
    entsize_zero_(os->is_entsize_zero_), first_input_offset_(os->first_input_offset_)
{
  const General_options& options = link_parameters->options();
  const bool script = layout->has_sections_clause();
  const bool may_relax = Output_section::target_may_relax();
  const bool ordering = layout->is_section_ordering_specified();
  // Text ranks make the section sorted only when no section ordering is given.
  this->text_sorts_ = options.text_reorder() && !ordering;
  this->nop_fill_ = link_parameters->target().has_nop_fill() && !script;
  // With relaxation or section ordering, the first executable input leaves code fill to write time
  // instead of placing it here.
  this->fills_at_write_when_exec_ = this->nop_fill_ && (may_relax || ordering);
  // When any of these holds, each input takes a list entry even though the list was empty before
  // the run.
  this->always_listed_ = (script || os->always_keeps_input_sections_
                          || os->may_sort_attached_input_sections_ || options.user_set_Map()
                          || options.print_map() || may_relax || ordering);
  // Sections like these are always placed one input at a time, so the run is unusable from the
  // start.
  if (os->has_fixed_layout_ || options.user_set_section_ordering_file())
    this->usable_ = false;
}

Input_run::Cursor
Input_run::start() const
{
  const Output_section* os = this->os_;
  // The walk carries on from what earlier adds left: the size so far, the entry count, whether the
  // list has members yet, and the two flags an earlier add may have set.
  return Cursor{ os->current_data_size_for_child(), os->input_sections_.size(),
                 !os->input_sections_.empty(), os->must_sort_attached_input_sections_,
                 os->generate_code_fills_at_write_ };
}

Input_run::Place
Input_run::advance(Cursor* cursor, Relobj* object, const Input& in) const
{
  Place place;
  place.size = in.sh_size;
  place.addralign = in.sh_addralign;
  // A compressed input is placed by the size and alignment in the object's map, not by its section
  // header.
  if (const Compressed_section_map* compressed = object->compressed_sections())
    {
      auto p = compressed->find(in.shndx);
      if (p != compressed->end())
        {
          place.size = p->second.size;
          place.addralign = p->second.addralign;
        }
    }
  // One ranked input turns sorting on for the whole section, and the cursor keeps it on for every
  // later input.
  if (this->text_sorts_ && in.text_rank >= 0)
    cursor->must_sort = true;

  const uint64_t offset = cursor->data_size;
  // For example, data_size 0x13 with alignment 8 gives offset 0x18 and leaves a 5-byte gap.
  place.offset = align_address(offset, place.addralign);
  const bool is_exec = (in.sh_flags & elf::SHF_EXECINSTR) != 0;
  // Once this is set, no later executable input gets fill from advance.
  if (is_exec && this->fills_at_write_when_exec_)
    cursor->code_fills_at_write = true;
  place.fill = 0;
  place.fill_listed = false;
  place.gap_offset = offset;
  // In the example, an executable input gets a fill of 5 at gap_offset 0x13; if the list is in
  // use, the fill takes an entry of its own, numbered one before the input's.
  if (place.offset > offset && is_exec && this->nop_fill_ && !cursor->code_fills_at_write)
    {
      place.fill = place.offset - offset;
      if (cursor->listed)
        {
          place.fill_listed = true;
          ++cursor->entries;
        }
    }
  cursor->data_size = place.offset + place.size;

  place.first_listed = false;
  place.entry = no_entry;
  place.ranked = false;
  // Once anything is listed, every later input is listed too; first_listed marks the input that
  // starts the list.
  if (this->always_listed_ || cursor->listed || cursor->must_sort)
    {
      place.first_listed = !cursor->listed;
      cursor->listed = true;
      place.ranked = cursor->must_sort;
      place.entry = cursor->entries++;
    }
  return place;
}

void
Input_run::plan(Cursor* cursor, Relobj* object, const Input& in)
{
  // Read before advance so that the check below can tell whether this very input turned write-time
  // fills on after fills or gaps were already recorded.
  const bool fills_at_write = cursor->code_fills_at_write;
  const Place place = this->advance(cursor, object, in);
  // Merged data goes to a member of its own; string flags alone change the
  // section's flags by its size so far. Offsets past 32 bits are an error
  // on some targets, named for the first input that meets it.
  if (in.odd || (in.sh_flags & merge_flags) != 0
      || !Output_section::is_usable_input_alignment(place.addralign)
      || (cursor->data_size >> 32) != 0 || place.fill > 0xffffffffU
      || (!fills_at_write && cursor->code_fills_at_write
          && (!this->os_->fills_.empty() || !this->gaps_.empty())))
    this->usable_ = false;
  // Once false, it stays false: later inputs only move the cursor, and settle throws the whole run
  // away.
  if (!this->usable_)
    return;

  if (place.addralign > this->addralign_)
    this->addralign_ = place.addralign;
  // Merge and string bits are cleared from the tracked flags as well, so a section that carried
  // them counts as changed by its first usable input.
  const uint64_t flags = (this->flags_ | (in.sh_flags & kept_flags)) & ~merge_flags;
  if (flags != this->flags_)
    {
      // The input's full sh_flags are kept, so settle can replay merge_input_section_flags with
      // them in input order.
      this->flag_changes_.push_back(in.sh_flags);
      this->flags_ = flags;
    }
  // The first nonzero entry size is taken; a later one that differs sets it to 0 for good, for
  // example 8 then 16 gives 0, and entsize_zero_ keeps it there.
  if (!this->entsize_zero_
      && ((this->entsize_ == 0 && in.sh_entsize != 0)
          || (this->entsize_ != 0 && this->entsize_ != in.sh_entsize)))
    {
      this->entsize_changes_.push_back(in.sh_entsize);
      this->entsize_zero_ = this->entsize_ != 0;
      this->entsize_ = this->entsize_zero_ ? 0 : in.sh_entsize;
    }
  if (place.fill != 0 && !place.fill_listed)
    this->gaps_.push_back(Output_section::Fill(static_cast<int64_t>(place.gap_offset),
                                               static_cast<uint32_t>(place.fill)));
  // The offset before alignment, which is where the first listed member starts.
  if (place.first_listed)
    this->first_input_offset_ = static_cast<int64_t>(place.gap_offset);
}

void
Input_run::make_room(size_t inputs)
{
  Output_section::Input_section_list& list = this->os_->input_sections_;
  // Only then does every input take an entry; code fill may add one each.
  if (!this->always_listed_ && list.empty())
    return;
  // The reserve allows one fill entry for each input, while the resize only covers one entry per
  // input: with 10 entries before and 100 inputs, that is 210 reserved and 110 sized.
  list.reserve(this->entries_before_ + inputs * (this->nop_fill_ ? 2 : 1));
  list.resize(this->entries_before_ + inputs);
}

bool
Input_run::settle(const Cursor& end)
{
  Output_section* os = this->os_;
  if (!this->usable_)
    {
      // This only drops the entries make_room added; none of the section's other fields was
      // changed.
      os->input_sections_.resize(this->entries_before_);
      return false;
    }
  os->addralign_ = this->addralign_;
  for (uint64_t sh_flags : this->flag_changes_)
    {
      const uint64_t old_flags = os->flags();
      os->merge_input_section_flags(sh_flags);
      // Each change is replayed in input order and followed by a reorder against the flags the
      // section had before that change.
      this->layout_->reset_order_after_flag_change(os, old_flags);
    }
  for (uint64_t entsize : this->entsize_changes_)
    os->note_entry_size(entsize);
  if (end.must_sort)
    os->set_must_sort_attached_input_sections();
  os->generate_code_fills_at_write_ = end.code_fills_at_write;
  os->fills_.insert(os->fills_.end(), this->gaps_.begin(), this->gaps_.end());
  os->set_current_data_size_for_child(end.data_size);
  os->first_input_offset_ = this->first_input_offset_;
  // This trims make_room's guess, or grows the list to make room for fill entries.
  os->input_sections_.resize(end.entries);
  return true;
}

void
Input_run::write(Cursor* cursor, Relobj* object, const Input& in)
{
  // The same advance as plan, run from an equal cursor, so each input gets the offset and entry
  // that plan worked out.
  const Place place = this->advance(cursor, object, in);
  Output_section* os = this->os_;
  Output_section::Input_section_list& list = os->input_sections_;
  if (place.fill_listed)
    {
      Output_section::Input_section member(
          new Output_data_const(os->code_fill(static_cast<size_t>(place.fill)), 1));
      member.set_output_section(os);
      // The fill entry sits just before the input's entry, because advance counted the fill first.
      list[place.entry - 1] = member;
    }
  if (place.entry != no_entry)
    {
      Output_section::Input_section entry(object, in.shndx, place.size, place.addralign);
      if (place.ranked)
        entry.set_text_rank(in.text_rank);
      list[place.entry] = entry;
    }
  object->output_sections()[in.shndx] = os;
  object->set_section_offset(in.shndx, place.offset);
}

} // namespace quarn
