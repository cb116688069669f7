#include "linker/debug/ranges.h"

#include "linker/core/errors.h"
#include "linker/core/quarn.h"
#include "linker/debug/dwarf-cursor.h"
#include "linker/debug/dwarf.h"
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

Address_range_list*
Address_range_table::range_list_at(Relobj* object, const Debug_section_map& map,
                                   unsigned int address_size, bool is_rnglists,
                                   unsigned int shndx, uint64_t offset, uint64_t base,
                                   unsigned int base_shndx, Address_index_resolver* resolver)
{
  if (shndx == 0)
    shndx = map.section(is_rnglists ? Debug_section_map::RNGLISTS : Debug_section_map::RANGES);
  if (shndx == 0 || (address_size != 4 && address_size != 8)
      || !this->load(object, map, shndx))
    return nullptr;
  Address_range_list* list = new Address_range_list;
  if (offset < this->data_.size())
    {
      if (is_rnglists)
        this->read_rnglists(object, address_size, offset, base, base_shndx, resolver, list);
      else
        this->read_ranges(object, address_size, offset, base, base_shndx, list);
    }
  return list;
}

void
Address_range_table::add(Relobj* object, unsigned int shndx, uint64_t start, uint64_t end,
                         Address_range_list* list)
{
  if (shndx != 0 && (shndx >= object->shnum() || !object->is_section_included(shndx)))
    return;
  list->push_back(Address_range{ shndx, start, end });
}

// A .debug_ranges list: pairs of addresses, relative to the base address
// unless relocated, ended by a (0, 0) pair; a pair whose start has every
// bit set selects a new base.
void
Address_range_table::read_ranges(Relobj* object, unsigned int address_size, uint64_t offset,
                                 uint64_t base, unsigned int base_shndx,
                                 Address_range_list* list)
{
  const uint64_t all_ones = address_size == 4 ? 0xffffffffU : ~static_cast<uint64_t>(0);
  const unsigned char* start = this->data_.start();
  Dwarf_cursor cursor(start + offset, this->data_.end(), this->big_endian_);
  while (cursor.left() >= 2 * address_size)
    {
      uint64_t at = static_cast<uint64_t>(cursor.position() - start);
      uint64_t low = cursor.read_fixed(address_size);
      uint64_t high = cursor.read_fixed(address_size);
      unsigned int shndx1 = this->relocs_.apply(at, &low);
      unsigned int shndx2 = this->relocs_.apply(at + address_size, &high);
      if (shndx1 == 0 && shndx2 == 0 && low == 0 && high == 0)
        break;
      if (shndx1 == 0 && low == all_ones)
        {
          base = high;
          base_shndx = shndx2;
          continue;
        }
      if (shndx1 != shndx2)
        {
          warn_different_sections(object);
          continue;
        }
      if (shndx1 != 0)
        this->add(object, shndx1, low, high, list);
      else
        this->add(object, base_shndx, base + low, base + high, list);
    }
}

// A .debug_rnglists list: typed entries up to DW_RLE_end_of_list.
void
Address_range_table::read_rnglists(Relobj* object, unsigned int address_size,
                                   uint64_t offset, uint64_t base, unsigned int base_shndx,
                                   Address_index_resolver* resolver, Address_range_list* list)
{
  const unsigned char* start = this->data_.start();
  Dwarf_cursor cursor(start + offset, this->data_.end(), this->big_endian_);
  // An address field read in place, with its relocation.
  auto read_address = [&](unsigned int* shndx) {
    uint64_t at = static_cast<uint64_t>(cursor.position() - start);
    uint64_t value = cursor.read_fixed(address_size);
    *shndx = this->relocs_.apply(at, &value);
    return value;
  };
  auto indexed = [&](uint64_t index, unsigned int* shndx, uint64_t* value) {
    return resolver != nullptr && resolver->address_at_index(index, value, shndx);
  };
  while (!cursor.at_end())
    {
      unsigned int kind = cursor.read_u8();
      uint64_t low = 0, high = 0;
      unsigned int shndx1 = 0, shndx2 = 0;
      switch (kind)
        {
        case DW_RLE_end_of_list:
          return;
        case DW_RLE_base_addressx:
          if (!indexed(cursor.read_uleb(), &base_shndx, &base))
            return;
          continue;
        case DW_RLE_base_address:
          base = read_address(&base_shndx);
          continue;
        case DW_RLE_startx_endx:
          {
            uint64_t a = cursor.read_uleb();
            uint64_t b = cursor.read_uleb();
            if (!indexed(a, &shndx1, &low) || !indexed(b, &shndx2, &high))
              return;
          }
          break;
        case DW_RLE_startx_length:
          {
            uint64_t a = cursor.read_uleb();
            uint64_t length = cursor.read_uleb();
            if (!indexed(a, &shndx1, &low))
              return;
            shndx2 = shndx1;
            high = low + length;
          }
          break;
        case DW_RLE_offset_pair:
          low = base + cursor.read_uleb();
          high = base + cursor.read_uleb();
          shndx1 = shndx2 = base_shndx;
          break;
        case DW_RLE_start_end:
          low = read_address(&shndx1);
          high = read_address(&shndx2);
          break;
        case DW_RLE_start_length:
          low = read_address(&shndx1);
          high = low + cursor.read_uleb();
          shndx2 = shndx1;
          break;
        default:
          // An entry kind of no known size: the rest cannot be read.
          return;
        }
      if (cursor.failed())
        return;
      if (shndx1 != shndx2)
        {
          warn_different_sections(object);
          continue;
        }
      this->add(object, shndx1, low, high, list);
    }
}

} // namespace quarn
