/*
 * Parses a unit header of .debug_info or .debug_types, whose field order depends on the version,
 * and leaves the cursor narrowed to the unit at its first DIE. BROKEN means the unit's end is
 * unknown; SKIP means the end is known but the unit's version, address size or type is not
 * handled.
 */
#include "common/dwarf/unit-header.h"

#include "common/dwarf/dwarf.h"

namespace quarn
{

Unit_header_result
read_unit_header(Dwarf_cursor* cursor, bool is_type_section, Dwarf_unit_header* header)
{
  header->start = cursor->position();
  uint64_t length = cursor->read_u32();
  unsigned int offset_size = 4;
  if (length == 0xffffffff)
    {
      length = cursor->read_u64();
      offset_size = 8;
    }
  // With 4-byte offsets, 7 bytes is the least any header needs: a version, an abbreviation offset
  // and an address size.
  if (cursor->failed() || length > cursor->left() || length < 2 + offset_size + 1)
    return Unit_header_result::BROKEN;
  header->end = cursor->position() + length;
  cursor->narrow(header->end);
  unsigned int version = cursor->read_u16();
  unsigned int unit_type = is_type_section ? DW_UT_type : DW_UT_compile;
  unsigned int address_size = 0;
  // Version 5 puts the unit type and address size before the abbreviation offset, while earlier
  // versions have the address size after it.
  if (version >= 5)
    {
      unit_type = cursor->read_u8();
      address_size = cursor->read_u8();
    }
  header->abbrev_field = cursor->position();
  header->abbrev_offset = cursor->read_fixed(offset_size);
  if (version < 5)
    address_size = cursor->read_u8();
  header->signature = 0;
  header->type_offset = 0;
  // Type units carry a signature and a type offset; skeleton and split compile units carry an
  // 8-byte id, which is skipped.
  if (unit_type == DW_UT_type || unit_type == DW_UT_split_type)
    {
      header->signature = cursor->read_u64();
      header->type_offset = cursor->read_fixed(offset_size);
    }
  else if (unit_type == DW_UT_skeleton || unit_type == DW_UT_split_compile)
    cursor->skip(8);
  if (cursor->failed())
    return Unit_header_result::BROKEN;
  header->first_die = cursor->position();
  header->sizes = Dwarf_unit_sizes{ offset_size, address_size, version };
  header->unit_type = unit_type;
  // These checks run only after end, first_die and the cursor are set, so a SKIP unit can still be
  // passed over.
  if (version < 2 || version > 5 || (address_size != 4 && address_size != 8)
      || unit_type < DW_UT_compile || unit_type > DW_UT_split_type)
    return Unit_header_result::SKIP;
  return Unit_header_result::OK;
}

} // namespace quarn
