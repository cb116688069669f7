/*
 * Adapts the shared DWARF unit walk to one debug section of an input object. read_units loads the
 * section and, for relocatable inputs, its relocations, then walks the units with offsets based at
 * the section's place in the output. During the walk the shared reader asks do_side_section for
 * abbreviation, string, address and range sections, which are loaded on demand and kept in SIDES_.
 * Range lists are gathered through a collector that drops ranges in sections not in the link, and
 * corrupt input becomes a warning naming the object and section.
 */
#include "linker/debug/info-reader.h"

#include <memory>

#include "linker/core/errors.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"

namespace quarn
{

Object_info_reader::Object_info_reader(bool is_type_unit, Relobj* object,
                                       const Debug_section_map* map,
                                       const unsigned char* symbols, uint64_t symbols_size,
                                       unsigned int shndx, unsigned int reloc_shndx,
                                       unsigned int reloc_type)
  : Dwarf_info_reader(is_type_unit, object->is_big_endian()), object_(object), map_(map),
    symbols_(symbols), symbols_size_(symbols_size), shndx_(shndx), reloc_shndx_(reloc_shndx),
    reloc_type_(reloc_type)
{}

void
Object_info_reader::do_report_corrupt()
{
  report_warning(_("%s: corrupt debug info in %s"), this->object_->name().c_str(),
                 this->object_->section_name(this->shndx_).c_str());
}

void
Object_info_reader::read_units()
{
  Relobj* object = this->object_;
  // An unloadable or empty section yields no units.
  if (!this->contents_.load(object, this->shndx_) || this->contents_.size() == 0)
    return;
  uint64_t section_offset = object->output_section_offset(this->shndx_);
  // An output offset of all ones stops the read before any unit is visited.
  if (section_offset == ~static_cast<uint64_t>(0))
    return;
  // A rebuilt object of an incremental update holds relocated data.
  bool relocated = !object->is_incremental_standin() && this->reloc_shndx_ != 0;
  // Failing to load the relocations abandons the whole section rather than walking unrelocated
  // data.
  if (relocated
      && !this->relocs_.load(object, this->symbols_, this->symbols_size_, this->reloc_shndx_,
                             this->reloc_type_))
    return;
  this->walk_units(this->contents_.start(), this->contents_.end(),
                   relocated ? &this->relocs_ : nullptr, section_offset, relocated);
}

bool
Object_info_reader::do_side_section(Dwarf_side kind, unsigned int shndx, Dwarf_section_view* view)
{
  // Indexed by the Dwarf_side value, so its order must follow that enumeration.
  static const Debug_section_map::Kind kinds[side_count] = {
    Debug_section_map::ABBREV, Debug_section_map::STR, Debug_section_map::LINE_STR,
    Debug_section_map::STR_OFFSETS, Debug_section_map::ADDR, Debug_section_map::RANGES,
    Debug_section_map::RNGLISTS,
  };
  int index = static_cast<int>(kind);
  // Section 0 asks MAP for the object's section of that kind; finding none gives false.
  if (shndx == 0)
    shndx = this->map_->section(kinds[index]);
  if (shndx == 0)
    return false;
  Side_section* side = &this->sides_[index];
  // A side section stays loaded until another section of the same kind is asked for, and one whose
  // earlier load did not succeed is not tried again. Old relocations are cleared first so they
  // never apply to a newly loaded section.
  if (!side->data.loaded() || side->data.shndx() != shndx)
    {
      if (side->tried && side->data.shndx() == shndx)
        return false;
      side->tried = true;
      side->relocs.clear();
      if (!side->data.load(this->object_, shndx))
        return false;
      // The abbreviations carry no relocated fields.
      if (kind != Dwarf_side::ABBREV && !this->object_->is_incremental_standin())
        side->relocs.load_for(*this->map_, shndx);
    }
  view->start = side->data.start();
  view->end = side->data.end();
  // A null RELOCS tells the walk that no relocation applies.
  view->relocs = side->relocs.empty() ? nullptr : &side->relocs;
  return true;
}

namespace
{

// Ranges of one list into LIST; ranges in sections that take no part in
// the link are left out.
class Range_collector : public Dwarf_range_sink
{
 public:
  Range_collector(Relobj* object, Address_range_list* list) : object_(object), list_(list) {}

  void add_range(unsigned int shndx, uint64_t start, uint64_t end) override
  {
    // Index 0 passes through; ranges in sections past the object's table or left out of the link
    // are dropped.
    if (shndx != 0
        && (shndx >= this->object_->shnum() || !this->object_->is_section_included(shndx)))
      return;
    this->list_->push_back(Address_range{ shndx, start, end });
  }

  void ends_in_different_sections() override
  {
    report_warning(_("%s: DWARF info may be corrupt; offsets in a range list entry are in "
                     "different sections"),
                   this->object_->name().c_str());
  }

 private:
  Relobj* object_;
  Address_range_list* list_;
};

} // namespace

Address_range_list*
Object_info_reader::range_list_at(uint64_t offset, unsigned int shndx, uint64_t base,
                                  unsigned int base_shndx)
{
  // The list is freed if reading fails and handed to the caller on success.
  std::unique_ptr<Address_range_list> list(new Address_range_list);
  Range_collector collector(this->object_, list.get());
  if (!this->read_ranges(offset, shndx, base, base_shndx, &collector))
    return nullptr;
  return list.release();
}

Address_range_list*
Object_info_reader::range_list_at_index(uint64_t index, uint64_t base, unsigned int base_shndx)
{
  std::unique_ptr<Address_range_list> list(new Address_range_list);
  Range_collector collector(this->object_, list.get());
  if (!this->read_ranges_at_index(index, base, base_shndx, &collector))
    return nullptr;
  return list.release();
}

} // namespace quarn
