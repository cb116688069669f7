// Rebuilding the ARM exception index output section once per final link:
// its tables follow the output order of the text they describe, repeated
// entries go, EXIDX_CANTUNWIND entries close covered code that is followed
// by code without tables, and tables whose text left the link go too.

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "elf/elf.h"
#include "elf/swap.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parallel.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/object-units.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/output/output.h"
#include "linker/reloc/relocatable.h"
#include "linker/targets/arm/arm-exidx.h"
#include "linker/targets/arm/arm.h"

namespace quarn
{

namespace
{

template<bool big_endian>
Arm_relobj<big_endian>*
arm_relobj(Relobj* object)
{
  return static_cast<Arm_relobj<big_endian>*>(object);
}

// The places of the tables taken out of the EXIDX output section, by
// object and section index. A big C++ link has hundreds of thousands of
// tables in under a thousand objects: per object, a sorted list.
class Exidx_moved_index
{
 public:
  // Indexes MOVED; FIRST_PLACE[i] becomes the first place of the table at
  // place i (i itself unless the table came twice).
  Exidx_moved_index(const std::vector<Output_section::Input_section>& moved,
                    std::vector<size_t>* first_place)
  {
    first_place->resize(moved.size());
    const Relobj* last = nullptr;
    Places* places = nullptr;
    for (size_t i = 0; i < moved.size(); ++i)
      {
        const Relobj* object = moved[i].relobj();
        if (object != last || places == nullptr)
          {
            places = &this->by_object_[object];
            last = object;
          }
        places->emplace_back(moved[i].shndx(), i);
      }
    for (auto& entry : this->by_object_)
      {
        Places& list = entry.second;
        if (!std::is_sorted(list.begin(), list.end()))
          std::sort(list.begin(), list.end());
        for (size_t k = 0; k < list.size(); ++k)
          (*first_place)[list[k].second]
            = k > 0 && list[k - 1].first == list[k].first ? (*first_place)[list[k - 1].second]
                                                          : list[k].second;
      }
  }

  // The first place of section SHNDX of OBJECT, or false.
  bool find(const Relobj* object, unsigned int shndx, size_t* place) const
  {
    auto p = this->by_object_.find(object);
    if (p == this->by_object_.end())
      return false;
    const Places& list = p->second;
    auto q = std::lower_bound(list.begin(), list.end(), std::make_pair(shndx, size_t(0)));
    if (q == list.end() || q->first != shndx)
      return false;
    *place = q->second;
    return true;
  }

 private:
  typedef std::vector<std::pair<unsigned int, size_t>> Places;
  std::unordered_map<const Relobj*, Places> by_object_;
};

// With --emit-relocs, the input relocation section of each section of an
// object, made for an object on first need.
class Emitted_reloc_sections
{
 public:
  // The relocation section of section SHNDX of RELOBJ whose relocations go
  // to the output, or 0. The caller holds the object's file.
  unsigned int
  find(Relobj* relobj, unsigned int shndx)
  {
    auto ins = this->by_object_.emplace(relobj, std::vector<unsigned int>());
    std::vector<unsigned int>& index = ins.first->second;
    if (ins.second)
      {
        const unsigned int shnum = relobj->shnum();
        index.assign(shnum, 0);
        for (unsigned int i = 1; i < shnum; ++i)
          if (relobj->relocatable_relocs(i) != nullptr)
            {
              const uint32_t sh_type = relobj->section_type(i);
              const uint32_t target = relobj->section_info(i);
              if ((sh_type == elf::SHT_REL || sh_type == elf::SHT_RELA) && target < shnum
                  && index[target] == 0)
                index[target] = i;
            }
      }
    return shndx < index.size() ? index[shndx] : 0;
  }

 private:
  std::unordered_map<const Relobj*, std::vector<unsigned int>> by_object_;
};

// With --emit-relocs, the relocations of the entries of EXIDX section
// SHNDX that left the output leave with them: all of them without a MAP
// (the whole table went), else those whose place MAP drops. The scan counted
// them already, so their strategies and the kept count are corrected here,
// before the relocation sections are sized. The caller holds the object's
// file.
template<bool big_endian>
void
drop_relocs_of_dropped_entries(Emitted_reloc_sections* reloc_sections,
                               Arm_relobj<big_endian>* relobj, unsigned int shndx,
                               const Exidx_offset_map* map)
{
  if (!link_parameters->options().emit_relocs())
    return;
  const unsigned int reloc_shndx = reloc_sections->find(relobj, shndx);
  if (reloc_shndx == 0)
    return;
  Reloc_strategy_list* strategies = relobj->relocatable_relocs(reloc_shndx);
  if (map == nullptr)
    {
      for (size_t j = 0; j < strategies->strategy_count(); ++j)
        strategies->drop_strategy(j);
      return;
    }
  const size_t reloc_size = relobj->section_type(reloc_shndx) == elf::SHT_REL ? 8 : 12;
  uint64_t len;
  const unsigned char* prelocs = relobj->section_contents(reloc_shndx, &len, false);
  const size_t count
      = std::min(static_cast<size_t>(len / reloc_size), strategies->strategy_count());
  for (size_t j = 0; j < count; ++j)
    {
      const uint32_t r_offset = elf::Swap<32, big_endian>::readval(prelocs + j * reloc_size);
      int64_t output;
      if (!exidx_map_offset(*map, r_offset, &output) || output == -1)
        strategies->drop_strategy(j);
    }
}

} // namespace

void
append_text_sections_to_list(const Output_section* os, Arm_text_section_list* list)
{
  quarn_assert((os->flags() & elf::SHF_ALLOC) != 0);
  for (const Output_section::Input_section& is : os->input_sections())
    if (is.is_input_section() || is.is_relaxed_input_section())
      list->push_back(std::make_pair(is.relobj(), is.shndx()));
}

template<bool big_endian>
void
fix_exidx_coverage(Output_layout* layout, const Input_object_list* input_objects,
                   Output_section* exidx_section, Global_symbol_table* symtab, const Task* task)
{
  // The output sections holding described text, by address. Sections at
  // one address (empty ones, or overlays) keep the order they were met in,
  // so that none of their tables is left out.
  struct Text_output
  {
    uint64_t address;
    size_t order;
    Output_section* os;
  };
  std::vector<Text_output> text_outputs;
  std::unordered_set<const Output_section*> seen;
  for (auto p = input_objects->relobj_begin(); p != input_objects->relobj_end(); ++p)
    {
      Arm_relobj<big_endian>* relobj = arm_relobj<big_endian>(*p);
      for (const Exidx_input_record* record : relobj->exidx_table_records())
        {
          if (record->has_errors)
            continue;
          Output_section* os = relobj->output_section(record->link);
          if (os == nullptr || (os->flags() & elf::SHF_ALLOC) == 0 || !seen.insert(os).second)
            continue;
          text_outputs.push_back(Text_output{ os->address(), text_outputs.size(), os });
        }
    }
  std::sort(text_outputs.begin(), text_outputs.end(),
            [](const Text_output& a, const Text_output& b) {
              return a.address != b.address ? a.address < b.address : a.order < b.order;
            });

  Arm_text_section_list text_sections;
  for (const Text_output& text : text_outputs)
    append_text_sections_to_list(text.os, &text_sections);

  fix_exidx_section_coverage<big_endian>(layout, exidx_section, text_sections, symtab,
                                         link_parameters->options().merge_exidx_entries(), task);
}

template<bool big_endian>
void
fix_exidx_section_coverage(Output_layout* layout, Output_section* exidx_section,
                           const Arm_text_section_list& text_sections, Global_symbol_table*,
                           bool merge_exidx_entries, const Task* task)
{
  quarn_assert(exidx_section->type() == elf::SHT_ARM_EXIDX);

  // Later passes start from what this pass builds, not from before it.
  if (exidx_section->has_checkpoint())
    exidx_section->discard_states();

  uint64_t address = exidx_section->is_address_valid() ? exidx_section->address() : 0;
  exidx_section->clear_layout_values();
  std::vector<Output_section::Input_section> moved;
  exidx_section->extract_input_sections(address, std::string(), &moved);
  if (!exidx_section->input_sections().empty())
    report_error(_("Found non-EXIDX input sections in EXIDX output section"));

  // Each table by its first place in MOVED; whether a table was placed is
  // kept by that place.
  for (const Output_section::Input_section& entry : moved)
    quarn_assert(!entry.is_relaxed_input_section());
  std::vector<size_t> first_place;
  const Exidx_moved_index moved_index(moved, &first_place);

  // What the walk below needs of each text section (its table, the
  // table's place and bytes, or its own size) is looked up first for all
  // of them, over helper threads with the sections of one file on one
  // thread; the walk itself must go in text order.
  struct Text_table
  {
    const Exidx_input_record* record = nullptr;
    bool placed = false;
    size_t place = 0;
    uint64_t text_size = 0;
    const unsigned char* contents = nullptr;
    uint64_t contents_size = 0;
  };
  std::vector<Text_table> tables(text_sections.size());
  std::vector<Relobj*> objects;
  std::vector<std::vector<size_t>> sections_of;
  {
    std::unordered_map<const Relobj*, size_t> slot_of;
    for (size_t i = 0; i < text_sections.size(); ++i)
      {
        auto ins = slot_of.emplace(text_sections[i].first, objects.size());
        if (ins.second)
          {
            objects.push_back(text_sections[i].first);
            sections_of.emplace_back();
          }
        sections_of[ins.first->second].push_back(i);
      }
  }
  const std::vector<std::vector<size_t>> units = objects_by_file(objects);
  if (task != nullptr)
    for (const std::vector<size_t>& unit : units)
      if (objects[unit.front()]->has_input_file())
        objects[unit.front()]->lock(task);
  for_each_index(units.size(), middle_phase_helper_threads(units.size()), [&](size_t u) {
    for (size_t k : units[u])
      for (size_t i : sections_of[k])
        {
          Arm_relobj<big_endian>* relobj = arm_relobj<big_endian>(text_sections[i].first);
          Text_table& table = tables[i];
          table.record = relobj->exidx_record_by_link(text_sections[i].second);
          if (table.record == nullptr || table.record->has_errors)
            {
              table.text_size = relobj->section_size(text_sections[i].second);
              continue;
            }
          table.placed = moved_index.find(table.record->object, table.record->shndx,
                                          &table.place);
          if (table.placed)
            table.contents = relobj->section_contents(table.record->shndx,
                                                      &table.contents_size, false);
        }
  });

  Exidx_coverage_fixer fixer(exidx_section, merge_exidx_entries);
  Emitted_reloc_sections reloc_sections;
  std::vector<bool> processed(moved.size(), false);
  for (size_t i = 0; i < text_sections.size(); ++i)
    {
      Arm_relobj<big_endian>* relobj = arm_relobj<big_endian>(text_sections[i].first);
      const Text_table& table = tables[i];
      const Exidx_input_record* record = table.record;
      if (record == nullptr || record->has_errors)
        {
          // An empty section holds no code to cover; an entry for it would
          // share its address with the next function's entry and could
          // hide it from the unwinder's search.
          if (table.text_size != 0)
            fixer.add_cantunwind_if_needed();
          continue;
        }

      const size_t place = table.place;
      if (!table.placed)
        {
          const char* format = _("unwinding may not work because EXIDX input section %u of %s "
                                 "is not in EXIDX output section");
          if (layout->has_sections_clause())
            report_warning(format, record->shndx, relobj->name().c_str());
          else
            report_error(format, record->shndx, relobj->name().c_str());
          fixer.add_cantunwind_if_needed();
          continue;
        }
      // A table described twice (text listed twice) is placed once.
      if (processed[place])
        continue;
      processed[place] = true;

      const uint64_t size = table.contents_size;
      const unsigned char* contents = table.contents;
      std::unique_ptr<Exidx_offset_map> offset_map;
      uint32_t deleted_bytes = fixer.process_exidx_section<big_endian>(
          record, contents, static_cast<uint32_t>(size), &offset_map);

      if (deleted_bytes == record->size)
        {
          // Every entry repeats the one before: the table leaves the link.
          relobj->output_sections()[record->shndx] = nullptr;
          drop_relocs_of_dropped_entries(&reloc_sections, relobj, record->shndx, nullptr);
          relobj->set_output_local_symbol_count_needs_update();
        }
      else if (deleted_bytes > 0)
        {
          drop_relocs_of_dropped_entries(&reloc_sections, relobj, record->shndx, offset_map.get());
          Arm_exidx_merged_section* merged =
              new Arm_exidx_merged_section(record, std::move(offset_map), deleted_bytes);
          merged->build_contents(contents, size);
          exidx_section->add_relaxed_section(layout, merged,
                                             relobj->section_name(record->shndx));
          relobj->set_section_offset(record->shndx, ~static_cast<uint64_t>(0));
          relobj->set_relocs_after_section_writes();
          relobj->set_output_local_symbol_count_needs_update();
        }
      else
        {
          quarn_assert(moved[place].is_input_section());
          exidx_section->append_input_section_entry(moved[place]);
        }
    }
  if (task != nullptr)
    for (const std::vector<size_t>& unit : units)
      if (objects[unit.front()]->has_input_file())
        objects[unit.front()]->unlock(task);
  fixer.add_cantunwind_if_needed();

  // Tables not met through their text: text discarded (by a script, a
  // group or the collector), folded into another copy, or a table with
  // errors. Each leaves the link.
  for (size_t i = 0; i < moved.size(); ++i)
    {
      const Output_section::Input_section& entry = moved[i];
      if (processed[first_place[i]])
        continue;
      Arm_relobj<big_endian>* relobj = arm_relobj<big_endian>(entry.relobj());
      const Exidx_input_record* record = relobj->exidx_record_by_shndx(entry.shndx());
      if (record == nullptr)
        {
          // Not a table this link recorded: keep it as it came.
          exidx_section->append_input_section_entry(entry);
          continue;
        }
      if (!record->has_errors && relobj->output_section(record->link) != nullptr)
        report_warning(_("EXIDX section %s(%u) of %s dropped: its text section %u is not "
                         "in an allocated output section"),
                       relobj->section_name(record->shndx).c_str(), record->shndx,
                       relobj->name().c_str(), record->link);
      relobj->output_sections()[entry.shndx()] = nullptr;
      if (link_parameters->options().emit_relocs())
        {
          if (task != nullptr)
            relobj->lock(task);
          drop_relocs_of_dropped_entries(&reloc_sections, relobj, entry.shndx(), nullptr);
          if (task != nullptr)
            relobj->unlock(task);
        }
      relobj->set_output_local_symbol_count_needs_update();
    }

  if (fixer.first_output_text_section() != nullptr)
    {
      exidx_section->set_link(0);
      exidx_section->set_link_section(fixer.first_output_text_section());
    }
  exidx_section->note_entry_size(8);
  // The closing entries must stay behind the tables they follow when a
  // script places the section again on the next pass.
  exidx_section->set_keeps_made_data_in_place();
  exidx_section->save_states();
  exidx_section->set_section_offsets_need_adjustment();
}

template<bool big_endian>
void
set_exidx_section_link(Output_section* exidx_section)
{
  const Output_section::Input_section_list& members = exidx_section->input_sections();
  for (const Output_section::Input_section& member : members)
    {
      if (!member.is_input_section() && !member.is_relaxed_input_section())
        continue;
      Arm_relobj<big_endian>* relobj = arm_relobj<big_endian>(member.relobj());
      const Exidx_input_record* record = relobj->exidx_record_by_shndx(member.shndx());
      quarn_assert(record != nullptr);
      // A link that names no section was reported when the object was
      // read; the next table may still name the text.
      if (record->link == 0 || record->link >= relobj->shnum())
        continue;
      Output_section* text = relobj->output_section(record->link);
      if (text != nullptr)
        exidx_section->set_link_section(text);
      return;
    }
}

template<bool big_endian>
void
update_exidx_local_symbol_counts(const Input_object_list* input_objects, const Task* task)
{
  for (auto p = input_objects->relobj_begin(); p != input_objects->relobj_end(); ++p)
    {
      Arm_relobj<big_endian>* relobj = arm_relobj<big_endian>(*p);
      if (!relobj->output_local_symbol_count_needs_update())
        continue;
      if (task != nullptr)
        relobj->lock(task);
      relobj->update_output_local_symbol_count();
      if (task != nullptr)
        relobj->unlock(task);
    }
}

template void fix_exidx_coverage<false>(Output_layout*, const Input_object_list*,
                                        Output_section*, Global_symbol_table*, const Task*);
template void fix_exidx_coverage<true>(Output_layout*, const Input_object_list*,
                                       Output_section*, Global_symbol_table*, const Task*);
template void fix_exidx_section_coverage<false>(Output_layout*, Output_section*,
                                                const Arm_text_section_list&,
                                                Global_symbol_table*, bool, const Task*);
template void fix_exidx_section_coverage<true>(Output_layout*, Output_section*,
                                               const Arm_text_section_list&,
                                               Global_symbol_table*, bool, const Task*);
template void set_exidx_section_link<false>(Output_section*);
template void set_exidx_section_link<true>(Output_section*);
template void update_exidx_local_symbol_counts<false>(const Input_object_list*, const Task*);
template void update_exidx_local_symbol_counts<true>(const Input_object_list*, const Task*);

} // namespace quarn
