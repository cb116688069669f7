// The header of a unit of .debug_info or .debug_types, versions 2 to 5.
#ifndef QUARN_COMMON_DWARF_UNIT_HEADER_H
#define QUARN_COMMON_DWARF_UNIT_HEADER_H

#include <cstdint>

#include "common/dwarf/dwarf-cursor.h"
#include "common/dwarf/forms.h"

namespace quarn
{

struct Dwarf_unit_header
{
  const unsigned char* start;   // of the unit, its length field
  const unsigned char* end;     // just past the unit
  const unsigned char* abbrev_field;  // where the abbreviation offset is stored
  const unsigned char* first_die;
  Dwarf_unit_sizes sizes;
  unsigned int unit_type;
  uint64_t abbrev_offset;
  uint64_t signature;           // type units
  uint64_t type_offset;         // type units
};

enum class Unit_header_result
{
  OK,
  // A unit whose version, address size or type is not known here: it can
  // be passed over (the header's end is set).
  SKIP,
  // The length or the header does not fit: nothing after it can be found.
  BROKEN,
};

// Reads the header at the cursor, which covers the rest of the section;
// the units of a .debug_types section (IS_TYPE_SECTION) are type units.
// The cursor is left at the first DIE, narrowed to the unit.
Unit_header_result read_unit_header(Dwarf_cursor* cursor, bool is_type_section,
                                    Dwarf_unit_header* header);

} // namespace quarn

#endif // QUARN_COMMON_DWARF_UNIT_HEADER_H
