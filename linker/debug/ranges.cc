/*
 * Reads the DWARF range lists of an input object into Address_range_list values.
 * Address_range_table keeps one loaded section together with its relocations and reloads only when
 * a different section index is asked for. range_list_at chooses the section and hands its raw
 * bytes to read_range_list along with a Range_collector. The collector relocates values, resolves
 * indexed addresses and keeps only ranges that are absolute or lie in included sections. Each list
 * is allocated with new and handed to the caller.
 */
#include "linker/debug/ranges.h"

#include "linker/core/errors.h"
#include "linker/core/quarn.h"
#include "common/dwarf/range-lists.h"
#include "linker/input/object.h"

namespace quarn
{

namespace
{

void
warn_different_sections(Relobj* object)
{
  report_warning(_("%s: DWARF info may be corrupt; offsets in a range list entry are in "
                   "different sections"),
                 object->name().c_str());
}

} // namespace

bool
Address_range_table::load(Relobj* object, const Debug_section_map& map, unsigned int shndx)
{
  // Repeated lookups in the same section reuse the loaded data and relocations instead of loading
  // them again.
  if (this->data_.loaded() && this->data_.shndx() == shndx)
    return true;
  if (!this->data_.load(object, shndx))
    return false;
  this->big_endian_ = object->is_big_endian();
  // A rebuilt object of an incremental update holds relocated data.
  if (object->is_incremental_standin())
    this->relocs_.clear();
  else
    this->relocs_.load_for(map, shndx);
  return true;
}

namespace
{

// Ranges of one list into LIST, through the table's relocations; ranges
// in sections that take no part in the link are left out.
class Range_collector : public Range_list_client
{
 public:
  Range_collector(Relobj* object, const Debug_relocs* relocs, Address_index_resolver* resolver,
                  Address_range_list* list)
    : object_(object), relocs_(relocs), resolver_(resolver), list_(list)
  {}

  unsigned int relocate(uint64_t at, uint64_t* value) override
  { return this->relocs_->apply(at, value); }

  // Without a resolver, indexed addresses cannot be resolved and the lookup reports failure.
  bool address_at_index(uint64_t index, uint64_t* value, unsigned int* shndx) override
  { return this->resolver_ != nullptr && this->resolver_->address_at_index(index, value, shndx); }

  void add_range(unsigned int shndx, uint64_t start, uint64_t end) override
  {
    // A section index of 0 means absolute addresses and is kept. An index beyond the object's
    // sections, or one naming a section left out of the link, drops the range.
    if (shndx != 0
        && (shndx >= this->object_->shnum() || !this->object_->is_section_included(shndx)))
      return;
    this->list_->push_back(Address_range{ shndx, start, end });
  }

  void ends_in_different_sections() override { warn_different_sections(this->object_); }

 private:
  Relobj* object_;
  const Debug_relocs* relocs_;
  Address_index_resolver* resolver_;
  Address_range_list* list_;
};

} // namespace

Address_range_list*
Address_range_table::range_list_at(Relobj* object, const Debug_section_map& map,
                                   unsigned int address_size, bool is_rnglists,
                                   unsigned int shndx, uint64_t offset, uint64_t base,
                                   unsigned int base_shndx, Address_index_resolver* resolver)
{
  // A section index of 0 from the caller means the map's .debug_rnglists or .debug_ranges is used.
  // If the map also has none, the result is null.
  if (shndx == 0)
    shndx = map.section(is_rnglists ? Debug_section_map::RNGLISTS : Debug_section_map::RANGES);
  // Only 4- and 8-byte addresses are read; any other size, or a load failure, gives null.
  if (shndx == 0 || (address_size != 4 && address_size != 8)
      || !this->load(object, map, shndx))
    return nullptr;
  // The list is returned even when nothing is collected, so an empty list means the section was
  // readable but had no kept ranges.
  Address_range_list* list = new Address_range_list;
  Range_collector collector(object, &this->relocs_, resolver, list);
  read_range_list(this->data_.start(), this->data_.size(), this->big_endian_, is_rnglists,
                  address_size, offset, base, base_shndx, &collector);
  return list;
}

} // namespace quarn
