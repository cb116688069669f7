/*
 * Decodes one range list from .debug_ranges or .debug_rnglists and reports each range, with the
 * section its ends were relocated against, to a Range_list_client. read_range_list checks the
 * offset and address size and sets up a cursor that runs to the section end. read_ranges handles
 * the pair format and read_rnglists the typed entries. Both track the current base address and its
 * section as they go, and both drop entries whose two ends lie in different sections.
 */
#include "common/dwarf/range-lists.h"

#include "common/dwarf/dwarf-cursor.h"
#include "common/dwarf/dwarf.h"

namespace quarn
{

namespace
{

// A .debug_ranges list: pairs of addresses, relative to the base address
// unless relocated, ended by a (0, 0) pair; a pair whose start has every
// bit set selects a new base.
void
read_ranges(Dwarf_cursor* cursor, const unsigned char* start, unsigned int address_size,
            uint64_t base, unsigned int base_shndx, Range_list_client* client)
{
  // This is the base-selection marker: 0xffffffff for 4-byte addresses, or all 64 bits set for
  // 8-byte ones.
  const uint64_t all_ones = address_size == 4 ? 0xffffffffU : ~static_cast<uint64_t>(0);
  // A trailing fragment smaller than one pair ends the list.
  while (cursor->left() >= 2 * address_size)
    {
      uint64_t at = static_cast<uint64_t>(cursor->position() - start);
      uint64_t low = cursor->read_fixed(address_size);
      uint64_t high = cursor->read_fixed(address_size);
      unsigned int shndx1 = client->relocate(at, &low);
      unsigned int shndx2 = client->relocate(at + address_size, &high);
      // Only an unrelocated (0, 0) pair ends the list, since relocated zeros are a real range.
      if (shndx1 == 0 && shndx2 == 0 && low == 0 && high == 0)
        break;
      // For example, with address size 4, the pair (0xffffffff, 0x1000) sets the base to 0x1000,
      // and a later (0x10, 0x20) then gives [0x1010, 0x1020).
      if (shndx1 == 0 && low == all_ones)
        {
          base = high;
          base_shndx = shndx2;
          continue;
        }
      if (shndx1 != shndx2)
        {
          client->ends_in_different_sections();
          continue;
        }
      // A relocated pair already holds places in its section; otherwise both ends are offsets from
      // the current base.
      if (shndx1 != 0)
        client->add_range(shndx1, low, high);
      else
        client->add_range(base_shndx, base + low, base + high);
    }
}

// A .debug_rnglists list: typed entries up to DW_RLE_end_of_list.
void
read_rnglists(Dwarf_cursor* cursor, const unsigned char* start, unsigned int address_size,
              uint64_t base, unsigned int base_shndx, Range_list_client* client)
{
  // An address field read in place, with its relocation.
  auto read_address = [&](unsigned int* shndx) {
    // The field's offset is taken before reading, since that is the AT relocate expects.
    uint64_t at = static_cast<uint64_t>(cursor->position() - start);
    uint64_t value = cursor->read_fixed(address_size);
    *shndx = client->relocate(at, &value);
    return value;
  };
  while (!cursor->at_end())
    {
      unsigned int kind = cursor->read_u8();
      uint64_t low = 0, high = 0;
      unsigned int shndx1 = 0, shndx2 = 0;
      switch (kind)
        {
        case DW_RLE_end_of_list:
          return;
        case DW_RLE_base_addressx:
          // An index the client cannot resolve ends the list.
          if (!client->address_at_index(cursor->read_uleb(), &base, &base_shndx))
            return;
          // Base entries give no range, so they skip the section check and add_range below.
          continue;
        case DW_RLE_base_address:
          base = read_address(&base_shndx);
          continue;
        case DW_RLE_startx_endx:
          {
            uint64_t a = cursor->read_uleb();
            uint64_t b = cursor->read_uleb();
            if (!client->address_at_index(a, &low, &shndx1)
                || !client->address_at_index(b, &high, &shndx2))
              return;
          }
          break;
        case DW_RLE_startx_length:
          {
            uint64_t a = cursor->read_uleb();
            uint64_t length = cursor->read_uleb();
            if (!client->address_at_index(a, &low, &shndx1))
              return;
            shndx2 = shndx1;
            high = low + length;
          }
          break;
        case DW_RLE_offset_pair:
          // These are offsets from the current base, placed in the base's section.
          low = base + cursor->read_uleb();
          high = base + cursor->read_uleb();
          shndx1 = shndx2 = base_shndx;
          break;
        case DW_RLE_start_end:
          low = read_address(&shndx1);
          high = read_address(&shndx2);
          break;
        case DW_RLE_start_length:
          low = read_address(&shndx1);
          high = low + cursor->read_uleb();
          shndx2 = shndx1;
          break;
        default:
          // An entry kind of no known size: the rest cannot be read.
          return;
        }
      // A read past the section end drops the half-read entry and stops the list.
      if (cursor->failed())
        return;
      if (shndx1 != shndx2)
        {
          client->ends_in_different_sections();
          continue;
        }
      client->add_range(shndx1, low, high);
    }
}

} // namespace

void
read_range_list(const unsigned char* start, uint64_t size, bool big_endian, bool is_rnglists,
                unsigned int address_size, uint64_t offset, uint64_t base,
                unsigned int base_shndx, Range_list_client* client)
{
  if (offset >= size || (address_size != 4 && address_size != 8))
    return;
  Dwarf_cursor cursor(start + offset, start + size, big_endian);
  if (is_rnglists)
    read_rnglists(&cursor, start, address_size, base, base_shndx, client);
  else
    read_ranges(&cursor, start, address_size, base, base_shndx, client);
}

} // namespace quarn
