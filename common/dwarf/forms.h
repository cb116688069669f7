// Attribute values: how each form lays out its bytes, read or skipped the
// same way by every reader of DIEs and of version 5 line-table entries.
#ifndef QUARN_COMMON_DWARF_FORMS_H
#define QUARN_COMMON_DWARF_FORMS_H

#include <cstdint>

#include "common/dwarf/dwarf-cursor.h"

namespace quarn
{

// The sizes of the unit (or line program) a value belongs to.
struct Dwarf_unit_sizes
{
  unsigned int offset_size;   // 4 or 8
  unsigned int address_size;  // 4 or 8
  unsigned int version;
};

// One value as read. VALUE holds a number, a reference, a string-table
// offset or a table index; DATA points at the bytes of an inline string
// or a block of LENGTH bytes. FIELD is where the value's bytes start, and
// RELOCATABLE says whether a relocation may point them elsewhere (address,
// section-offset and 4- or 8-byte data and reference forms).
struct Dwarf_form_value
{
  uint64_t value;
  const unsigned char* data;
  uint64_t length;
  const unsigned char* field;
  bool relocatable;
};

// Reads the value of *FORM at CURSOR; DW_FORM_indirect is followed and
// *FORM becomes the form it names. IMPLICIT_CONST is the abbreviation's
// constant for DW_FORM_implicit_const. False for a form of no known
// layout (nothing more of the entry can be read); a value that runs past
// the end leaves the cursor failed.
bool read_form_value(Dwarf_cursor* cursor, unsigned int* form, const Dwarf_unit_sizes& sizes,
                     int64_t implicit_const, Dwarf_form_value* value);

// Moves CURSOR past a value of FORM; false as read_form_value.
bool skip_form_value(Dwarf_cursor* cursor, unsigned int form, const Dwarf_unit_sizes& sizes);

// Forms whose value names a string (inline, by offset or by index).
bool is_string_form(unsigned int form);
// Forms whose value is an address, a reference or a section offset.
bool is_reference_form(unsigned int form);
// Forms of a plain constant.
bool is_constant_form(unsigned int form);

} // namespace quarn

#endif // QUARN_COMMON_DWARF_FORMS_H
