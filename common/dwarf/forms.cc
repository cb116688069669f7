/*
 * classify_form maps each form to a layout class and byte size, taking the address, offset and
 * version sizes from the unit. read_form_value and skip_form_value both switch on that class, so
 * reading an entry and skipping it consume exactly the same bytes. Both resolve DW_FORM_indirect
 * before classifying. The is_*_form predicates group forms by meaning so the DIE reader can tell a
 * string from a reference or a constant.
 */
#include "common/dwarf/forms.h"

#include "common/dwarf/dwarf.h"

namespace quarn
{

namespace
{

// FORM_ULEB and FORM_SLEB are single LEB128 numbers; FORM_STRING is a NUL-terminated string held
// inline.
enum Form_class
{
  FORM_FIXED,      // SIZE bytes, a number
  FORM_RELOCATED,  // SIZE bytes, a number a relocation may point elsewhere
  FORM_ULEB,
  FORM_SLEB,
  FORM_STRING,
  FORM_BLOCK,      // a length of SIZE bytes (0: ULEB128), then the block
  FORM_DATA16,
  FORM_NONE,       // no bytes (flag_present, implicit_const)
  FORM_UNKNOWN,
};

// *size stays 0 for classes whose size is not fixed, which for FORM_BLOCK means a ULEB128 length.
Form_class
classify_form(unsigned int form, const Dwarf_unit_sizes& sizes, unsigned int* size)
{
  *size = 0;
  switch (form)
    {
    case DW_FORM_addr:
      *size = sizes.address_size;
      return FORM_RELOCATED;
    // Index forms (strx, addrx) are fixed-width but not relocated; only their table entries are.
    case DW_FORM_data1: case DW_FORM_ref1: case DW_FORM_flag: case DW_FORM_strx1:
    case DW_FORM_addrx1:
      *size = 1;
      return FORM_FIXED;
    case DW_FORM_data2: case DW_FORM_ref2: case DW_FORM_strx2: case DW_FORM_addrx2:
      *size = 2;
      return FORM_FIXED;
    case DW_FORM_strx3: case DW_FORM_addrx3:
      *size = 3;
      return FORM_FIXED;
    case DW_FORM_strx4: case DW_FORM_addrx4: case DW_FORM_ref_sup4:
      *size = 4;
      return FORM_FIXED;
    // Only 4- and 8-byte data and reference forms are marked relocatable, not the 1- and 2-byte
    // ones.
    case DW_FORM_data4: case DW_FORM_ref4:
      *size = 4;
      return FORM_RELOCATED;
    case DW_FORM_data8: case DW_FORM_ref8:
      *size = 8;
      return FORM_RELOCATED;
    case DW_FORM_ref_sig8: case DW_FORM_ref_sup8:
      *size = 8;
      return FORM_FIXED;
    case DW_FORM_data16:
      return FORM_DATA16;
    case DW_FORM_strp: case DW_FORM_line_strp: case DW_FORM_sec_offset:
      *size = sizes.offset_size;
      return FORM_RELOCATED;
    case DW_FORM_strp_sup: case DW_FORM_GNU_ref_alt: case DW_FORM_GNU_strp_alt:
      *size = sizes.offset_size;
      return FORM_FIXED;
    // A version 2 unit gives DW_FORM_ref_addr the address size; later versions give it the offset
    // size.
    case DW_FORM_ref_addr:
      *size = sizes.version < 3 ? sizes.address_size : sizes.offset_size;
      return FORM_RELOCATED;
    case DW_FORM_udata: case DW_FORM_ref_udata: case DW_FORM_strx: case DW_FORM_addrx:
    case DW_FORM_loclistx: case DW_FORM_rnglistx: case DW_FORM_GNU_addr_index:
    case DW_FORM_GNU_str_index:
      return FORM_ULEB;
    case DW_FORM_sdata:
      return FORM_SLEB;
    case DW_FORM_string:
      return FORM_STRING;
    case DW_FORM_block1:
      *size = 1;
      return FORM_BLOCK;
    case DW_FORM_block2:
      *size = 2;
      return FORM_BLOCK;
    case DW_FORM_block4:
      *size = 4;
      return FORM_BLOCK;
    // No size is set here, so the block length is read as a ULEB128.
    case DW_FORM_block: case DW_FORM_exprloc:
      return FORM_BLOCK;
    case DW_FORM_flag_present: case DW_FORM_implicit_const:
      return FORM_NONE;
    default:
      return FORM_UNKNOWN;
    }
}

} // namespace

// Every field of *value is reset first, so fields a class does not fill read as 0 or null.
bool
read_form_value(Dwarf_cursor* cursor, unsigned int* form, const Dwarf_unit_sizes& sizes,
                int64_t implicit_const, Dwarf_form_value* value)
{
  // Nested indirect forms are followed; the loop stops if the cursor fails.
  while (*form == DW_FORM_indirect && !cursor->failed())
    *form = static_cast<unsigned int>(cursor->read_uleb());
  *value = Dwarf_form_value{ 0, nullptr, 0, cursor->position(), false };
  unsigned int size;
  switch (classify_form(*form, sizes, &size))
    {
    case FORM_FIXED:
      value->value = cursor->read_fixed(size);
      break;
    case FORM_RELOCATED:
      value->value = cursor->read_fixed(size);
      value->relocatable = true;
      break;
    case FORM_ULEB:
      value->value = cursor->read_uleb();
      break;
    case FORM_SLEB:
      value->value = static_cast<uint64_t>(cursor->read_sleb());
      break;
    case FORM_STRING:
      value->data = reinterpret_cast<const unsigned char*>(cursor->read_string());
      break;
    case FORM_BLOCK:
      // data points at the block's first byte; a length past the stretch fails the cursor in skip.
      value->length = size == 0 ? cursor->read_uleb() : cursor->read_fixed(size);
      value->data = cursor->position();
      cursor->skip(value->length);
      break;
    case FORM_DATA16:
      value->length = 16;
      value->data = cursor->position();
      cursor->skip(16);
      break;
    case FORM_NONE:
      // DW_FORM_flag_present reads as 1.
      value->value = *form == DW_FORM_implicit_const ? static_cast<uint64_t>(implicit_const) : 1;
      break;
    // Returns without moving the cursor; the caller cannot find where the entry continues.
    case FORM_UNKNOWN:
      return false;
    }
  return true;
}

// Same layout logic as read_form_value, but nothing is stored.
bool
skip_form_value(Dwarf_cursor* cursor, unsigned int form, const Dwarf_unit_sizes& sizes)
{
  while (form == DW_FORM_indirect && !cursor->failed())
    form = static_cast<unsigned int>(cursor->read_uleb());
  unsigned int size;
  switch (classify_form(form, sizes, &size))
    {
    case FORM_FIXED:
    case FORM_RELOCATED:
      cursor->skip(size);
      break;
    case FORM_ULEB:
      cursor->read_uleb();
      break;
    case FORM_SLEB:
      cursor->read_sleb();
      break;
    case FORM_STRING:
      cursor->read_string();
      break;
    case FORM_BLOCK:
      // The length is read first, then that many bytes are skipped.
      cursor->skip(size == 0 ? cursor->read_uleb() : cursor->read_fixed(size));
      break;
    case FORM_DATA16:
      cursor->skip(16);
      break;
    case FORM_NONE:
      break;
    case FORM_UNKNOWN:
      return false;
    }
  return true;
}

bool
is_string_form(unsigned int form)
{
  switch (form)
    {
    case DW_FORM_string: case DW_FORM_strp: case DW_FORM_line_strp: case DW_FORM_strx:
    case DW_FORM_strx1: case DW_FORM_strx2: case DW_FORM_strx3: case DW_FORM_strx4:
    case DW_FORM_GNU_str_index:
      return true;
    default:
      return false;
    }
}

// Includes DW_FORM_addr and DW_FORM_sec_offset; the info reader uses this to accept specification,
// abstract-origin and sibling values.
bool
is_reference_form(unsigned int form)
{
  switch (form)
    {
    case DW_FORM_addr: case DW_FORM_ref_addr: case DW_FORM_ref1: case DW_FORM_ref2:
    case DW_FORM_ref4: case DW_FORM_ref8: case DW_FORM_ref_udata: case DW_FORM_sec_offset:
      return true;
    default:
      return false;
    }
}

// Not DW_FORM_flag or DW_FORM_flag_present, which the DIE reader still returns as numbers.
bool
is_constant_form(unsigned int form)
{
  switch (form)
    {
    case DW_FORM_data1: case DW_FORM_data2: case DW_FORM_data4: case DW_FORM_data8:
    case DW_FORM_sdata: case DW_FORM_udata: case DW_FORM_implicit_const:
      return true;
    default:
      return false;
    }
}

} // namespace quarn
