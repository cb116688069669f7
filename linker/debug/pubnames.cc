/*
 * Reads the public-names or public-types section of an input object one set at a time.
 * load_section chooses the plain or gnu_ section and loads its relocations. read_set_header parses
 * the header of the set at a given offset and leaves a read position inside that set.
 * next_entry_name then walks the set's entries from that position until it returns null.
 * load_section must succeed before a header is read, and a header must be read before any entries
 * are walked.
 */
#include "linker/debug/pubnames.h"

#include <cstring>

#include "linker/core/quarn.h"
#include "common/dwarf/dwarf-cursor.h"
#include "linker/input/object.h"

namespace quarn
{

bool
Public_names_table::load_section(const Debug_section_map& map)
{
  unsigned int plain = map.section(this->is_types_ ? Debug_section_map::PUBTYPES
                                                   : Debug_section_map::PUBNAMES);
  unsigned int gnu = map.section(this->is_types_ ? Debug_section_map::GNU_PUBTYPES
                                                 : Debug_section_map::GNU_PUBNAMES);
  // The first of the two in section order.
  unsigned int shndx = plain;
  this->has_flag_byte_ = false;
  // The gnu_ form is used when the plain section is absent or comes earlier by index, and only
  // that form puts a flag byte in each entry.
  if (gnu != 0 && (plain == 0 || gnu < plain))
    {
      shndx = gnu;
      this->has_flag_byte_ = true;
    }
  if (shndx == 0 || !this->data_.load(this->object_, shndx) || this->data_.size() == 0)
    return false;
  if (this->object_->is_incremental_standin())
    this->relocs_.clear();
  else
    this->relocs_.load_for(map, shndx);
  return true;
}

bool
Public_names_table::read_set_header(uint64_t offset)
{
  quarn_assert(this->data_.loaded());
  uint64_t size = this->data_.size();
  // More than 14 bytes must remain past OFFSET, because a 4-byte length, a 2-byte version and two
  // 4-byte offsets take 14 and a set also needs room for an entry.
  if (offset >= size || size - offset <= 14)
    return false;
  const unsigned char* start = this->data_.start();
  Dwarf_cursor cursor(start + offset, this->data_.end(), this->object_->is_big_endian());
  uint64_t length = cursor.read_u32();
  this->offset_size_ = 4;
  this->set_total_length_ = length + 4;
  // An initial 0xffffffff marks the 64-bit DWARF form: the real length follows in 8 bytes, offsets
  // are 8 bytes wide, and the total length adds 12 header bytes instead of 4.
  if (length == 0xffffffff)
    {
      length = cursor.read_u64();
      this->offset_size_ = 8;
      this->set_total_length_ = length + 12;
    }
  if (cursor.failed())
    return false;
  // A length that runs past the data is clamped to the end of the section.
  this->set_end_ = length < cursor.left() ? cursor.position() + length : this->data_.end();
  if (cursor.read_u16() != 2)
    return false;
  uint64_t at = static_cast<uint64_t>(cursor.position() - start);
  uint64_t unit_offset = cursor.read_fixed(this->offset_size_);
  this->relocs_.apply(at, &unit_offset);
  this->unit_offset_ = unit_offset;
  cursor.skip(this->offset_size_);  // the unit's length
  if (cursor.failed() || cursor.at_end())
    return false;
  this->position_ = cursor.position();
  return true;
}

const char*
Public_names_table::next_entry_name(unsigned char* flag)
{
  // Stops when no header was read, when a string failed to read, or when no more than an offset's
  // width is left, as with the set's closing zero offset.
  if (this->position_ == nullptr || this->position_ >= this->set_end_
      || static_cast<uint64_t>(this->set_end_ - this->position_) <= this->offset_size_)
    return nullptr;
  Dwarf_cursor cursor(this->position_, this->data_.end(), this->object_->is_big_endian());
  // Each entry begins with an offset field that is skipped, because only the name and the flag are
  // returned.
  cursor.skip(this->offset_size_);
  *flag = this->has_flag_byte_ ? cursor.read_u8() : 0;
  const char* name = cursor.read_string();
  this->position_ = cursor.position();
  if (name == nullptr)
    this->position_ = nullptr;
  return name;
}

} // namespace quarn
