// Merging and completing ARM exception index tables.

#include "linker/targets/arm/arm-exidx.h"

#include <cstring>

#include "elf/swap.h"
#include "linker/core/errors.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/layout/mapfile.h"
#include "linker/output/output-file.h"
#include "linker/reloc/target.h"

namespace quarn
{

namespace
{

// Second-word value marking an entry whose code cannot be unwound; it is both matched when reading
// input tables and written into the synthetic entries below.
constexpr uint32_t EXIDX_CANTUNWIND = 1;

} // namespace

// lower_bound finds the first run whose last input byte is at or after OFFSET, which is the run
// holding it. With map {15→15, 23→-1, 31→23}, offset 26 falls in run 31 and maps to 23 + (26 - 31)
// = 18. Offset 20 falls in the dropped run and gives -1. Offset 40 finds no run, so the result is
// false.
bool
exidx_map_offset(const Exidx_offset_map& map, int64_t offset, int64_t* poutput)
{
  auto it = map.lower_bound(static_cast<int32_t>(offset));
  if (it == map.end())
    return false;
  *poutput = it->second == -1 ? -1 : it->second + (offset - it->first);
  return true;
}

// Exidx_coverage_fixer.

void
Exidx_coverage_fixer::update_offset_map(int32_t input_offset, uint32_t deleted_bytes,
                                        bool delete_entry)
{
  // The map is created only on the first change between kept and dropped entries. A table with no
  // such change therefore leaves offset_map_ null.
  if (this->offset_map_ == nullptr)
    this->offset_map_ = std::make_unique<Exidx_offset_map>();
  (*this->offset_map_)[input_offset] =
      delete_entry ? -1 : input_offset - static_cast<int32_t>(deleted_bytes);
}

// last_kind_ and last_inline_word_ carry over between calls. An entry can therefore be dropped as
// a duplicate of the last entry of the previous table, so tables must be passed in the output
// order of their text.
template<bool big_endian>
uint32_t
Exidx_coverage_fixer::process_exidx_section(const Exidx_input_record* record,
                                            const unsigned char* contents, uint32_t size,
                                            std::unique_ptr<Exidx_offset_map>* pmap)
{
  // Entries are pairs of 32-bit words, so a partial entry cannot be walked. Resetting the kind to
  // ENTRY_NONE stops the next table's first entry from being compared with this one. It also lets
  // add_cantunwind_if_needed close this table's text.
  if (size % 8 != 0)
    {
      report_error(_("uneven .ARM.exidx section size in %s section %u"),
                   record->object->name().c_str(), record->shndx);
      this->last_record_ = record;
      this->last_kind_ = ENTRY_NONE;
      pmap->reset();
      return 0;
    }

  uint32_t deleted_bytes = 0;
  bool prev_delete_entry = false;
  // Each successful call moves the map out at its end, so the fixer never starts a table holding
  // one.
  quarn_assert(this->offset_map_ == nullptr);
  for (uint32_t i = 0; i < size; i += 8)
    {
      // A value of 1 means cannot unwind, a set top bit means inline unwind data, and anything
      // else is an offset to an out-of-line table.
      uint32_t second_word = elf::Swap<32, big_endian>::readval(contents + i + 4);
      bool delete_entry = false;
      if (second_word == EXIDX_CANTUNWIND)
        {
          // A cannot-unwind entry right after another adds nothing and is dropped even when
          // merging is off.
          delete_entry = this->last_kind_ == ENTRY_CANTUNWIND;
          this->last_kind_ = ENTRY_CANTUNWIND;
        }
      else if ((second_word & 0x80000000U) != 0)
        {
          // Inline entries are dropped only under merging and only when the word is identical to
          // the previous inline entry.
          delete_entry = this->merge_entries_ && this->last_kind_ == ENTRY_INLINE
                         && this->last_inline_word_ == second_word;
          this->last_kind_ = ENTRY_INLINE;
          this->last_inline_word_ = second_word;
        }
      else
        this->last_kind_ = ENTRY_TABLE;

      // A run ends at the byte before entry i whenever the kept/dropped status flips. Example:
      // entries at 0 and 8 kept, 16 dropped, 24 kept gives 15→15 at i=16 and 23→-1 at i=24.
      if (i != 0 && delete_entry != prev_delete_entry)
        this->update_offset_map(static_cast<int32_t>(i - 1), deleted_bytes, prev_delete_entry);
      if (delete_entry)
        deleted_bytes += 8;
      prev_delete_entry = delete_entry;
    }
  // The last run closes at byte size-1, so every in-range offset has a run. With no map, the
  // caller tells all-kept from all-dropped by the returned count, 0 or size.
  if (this->offset_map_ != nullptr)
    this->update_offset_map(static_cast<int32_t>(size - 1), deleted_bytes, prev_delete_entry);

  *pmap = std::move(this->offset_map_);
  this->last_record_ = record;

  // The first table that keeps any entry names its text's output section; link is that text
  // section's index.
  if (this->first_output_text_section_ == nullptr && deleted_bytes != size)
    {
      Output_section* os = record->object->output_section(record->link);
      quarn_assert(os != nullptr);
      this->first_output_text_section_ = os;
    }
  return deleted_bytes;
}

// Nothing is appended when no table was seen, or when the last one already ends in a cannot-unwind
// entry. Setting the kind afterwards makes a repeated call a no-op.
void
Exidx_coverage_fixer::add_cantunwind_if_needed()
{
  if (this->last_kind_ == ENTRY_CANTUNWIND || this->last_record_ == nullptr)
    return;
  this->exidx_output_section_->append_section_data(new Arm_exidx_cantunwind(
      this->last_record_->object, this->last_record_->link, this->last_record_->text_size));
  this->last_kind_ = ENTRY_CANTUNWIND;
}

// The template is defined in this file, so both byte orders are instantiated here.
template uint32_t Exidx_coverage_fixer::process_exidx_section<false>(
    const Exidx_input_record*, const unsigned char*, uint32_t, std::unique_ptr<Exidx_offset_map>*);
template uint32_t Exidx_coverage_fixer::process_exidx_section<true>(
    const Exidx_input_record*, const unsigned char*, uint32_t, std::unique_ptr<Exidx_offset_map>*);

// Arm_exidx_cantunwind.

template<bool big_endian>
void
Arm_exidx_cantunwind::do_fixed_endian_write(Mapped_output_file* file)
{
  int64_t offset = this->offset();
  unsigned char* view = file->get_output_view(offset, 8);

  // The entry's range starts where the described text ends in the output.
  Output_section* os = this->relobj_->output_section(this->shndx_);
  quarn_assert(os != nullptr);
  uint64_t text_start;
  uint64_t text_size;
  uint64_t section_offset = this->relobj_->output_section_offset(this->shndx_);
  if (section_offset != ~static_cast<uint64_t>(0))
    {
      text_start = os->address() + section_offset;
      text_size = this->text_size_;
    }
  else
    {
      // The text became a stub group's section: cover the stubs too.
      Output_relaxed_input_section* poris =
          os->find_relaxed_input_section(this->relobj_, this->shndx_);
      quarn_assert(poris != nullptr);
      text_start = poris->address();
      text_size = poris->data_size();
    }

  // A PREL31 field holds the target address minus the entry's own address and must fit in signed
  // 31 bits. Example: text ending at 0x8100 with the entry at 0x9000 gives -0xf00. Masking clears
  // the top bit, which marks the word as an address rather than inline data.
  int64_t value = static_cast<int64_t>(text_start + text_size - this->address());
  if (value < -(static_cast<int64_t>(1) << 30) || value >= (static_cast<int64_t>(1) << 30))
    report_error(_("PREL31 overflow in EXIDX_CANTUNWIND entry"));
  elf::Swap<32, big_endian>::writeval(view, static_cast<uint32_t>(value) & 0x7fffffffU);
  elf::Swap<32, big_endian>::writeval(view + 4, EXIDX_CANTUNWIND);
  file->write_output_view(offset, 8, view);
}

void
Arm_exidx_cantunwind::do_write(Mapped_output_file* file)
{
  // The byte order comes from the target at run time and picks the matching instantiation.
  if (link_parameters->target().is_big_endian())
    this->do_fixed_endian_write<true>(file);
  else
    this->do_fixed_endian_write<false>(file);
}

void
Arm_exidx_cantunwind::do_print_to_mapfile(Map_file* mapfile) const
{
  mapfile->print_data_line(this, _("** ARM cantunwind"));
}

// Arm_exidx_merged_section.

Arm_exidx_merged_section::Arm_exidx_merged_section(const Exidx_input_record* record,
                                                   std::unique_ptr<Exidx_offset_map> offset_map,
                                                   uint32_t deleted_bytes)
  : Output_relaxed_input_section(record->object, record->shndx, record->addralign),
    record_(record), offset_map_(std::move(offset_map))
{
  // This section is built only for a partial drop. No drop needs no replacement, and a full drop
  // leaves nothing to hold. A partial drop always produces a map. The buffer stays zeroed until
  // build_contents copies the kept runs.
  if (deleted_bytes == 0 || deleted_bytes >= record->size || this->offset_map_ == nullptr)
    quarn_unreachable();
  uint32_t size = record->size - deleted_bytes;
  this->section_contents_.assign(size, 0);
  this->set_data_size(size);
  this->mark_data_size_fixed();
}

// Runs are walked in input order, each spanning from in_start through its key. With {15→15, 23→-1,
// 31→23}: bytes 0..15 are copied to 0..15, bytes 16..23 are skipped, and bytes 24..31 land at
// 16..23, filling all 24 bytes.
void
Arm_exidx_merged_section::build_contents(const unsigned char* contents, uint64_t size)
{
  int64_t in_start = 0;
  int64_t out_start = 0;
  const int64_t data_size = static_cast<int64_t>(this->section_contents_.size());
  for (const auto& run : *this->offset_map_)
    {
      int64_t in_end = run.first;
      int64_t out_end = run.second;
      if (in_end < in_start)
        quarn_unreachable();
      int64_t chunk = in_end - in_start + 1;
      if (out_end != -1)
        {
          // A kept run must be as long in the output as in the input, and it must lie inside both
          // buffers.
          if (out_end - out_start + 1 != chunk || in_end >= static_cast<int64_t>(size)
              || out_end >= data_size)
            quarn_unreachable();
          memcpy(this->section_contents_.data() + out_start, contents + in_start,
                 static_cast<size_t>(chunk));
          out_start += chunk;
        }
      in_start += chunk;
    }
}

bool
Arm_exidx_merged_section::do_output_offset(const Relobj* object, unsigned int shndx,
                                           int64_t offset, int64_t* poutput) const
{
  // The section answers only for the one input section it replaces.
  if (object != this->record_->object || shndx != this->record_->shndx)
    return false;
  if (offset < 0 || offset >= static_cast<int64_t>(this->record_->size))
    {
      *poutput = -1;
      return true;
    }
  // The last run ends at size-1, so any offset inside the section finds a run.
  if (!exidx_map_offset(*this->offset_map_, offset, poutput))
    quarn_unreachable();
  return true;
}

void
Arm_exidx_merged_section::do_write(Mapped_output_file* file)
{
  // The buffer written is the one filled by build_contents, which must have run before writing.
  quarn_assert(this->record_->object->output_section(this->record_->shndx) != nullptr);
  int64_t offset = this->offset();
  int64_t size = static_cast<int64_t>(this->section_contents_.size());
  unsigned char* view = file->get_output_view(offset, size);
  memcpy(view, this->section_contents_.data(), this->section_contents_.size());
  file->write_output_view(offset, size, view);
}

} // namespace quarn
