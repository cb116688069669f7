/*
 * Abbreviation_set parses a unit's abbreviation table only as far as lookups need it. find first
 * checks the cache, a 256-slot array for small codes and a hash map for larger ones. On a miss it
 * resumes decoding at position_, caching every entry it passes until the wanted code turns up.
 * reset must come before find can parse anything. Once the table ends or breaks, position_ is null
 * and later misses return null at once. The set owns every entry, so handed-out pointers stay
 * valid until the next clear or reset.
 */
#include "common/dwarf/abbrev.h"

#include "common/dwarf/dwarf-cursor.h"
#include "common/dwarf/dwarf.h"

namespace quarn
{

Abbreviation_set::Abbreviation_set() = default;
Abbreviation_set::~Abbreviation_set() = default;

// The slots are emptied in place rather than reallocated; a null position_ stops find from parsing
// until reset gives it a new start.
void
Abbreviation_set::clear()
{
  for (std::unique_ptr<Abbreviation>& p : this->low_codes_)
    p.reset();
  this->high_codes_.clear();
  this->position_ = nullptr;
}

void
Abbreviation_set::reset(const unsigned char* start, const unsigned char* end, bool big_endian)
{
  this->clear();
  this->position_ = start;
  this->end_ = end;
  this->big_endian_ = big_endian;
}

const Abbreviation*
Abbreviation_set::find(uint64_t code)
{
  // Codes below 256 index the array directly; any larger code goes through the map.
  if (code < 256)
    {
      if (this->low_codes_[code] != nullptr)
        return this->low_codes_[code].get();
    }
  else
    {
      auto p = this->high_codes_.find(code);
      if (p != this->high_codes_.end())
        return p->second.get();
    }
  if (this->position_ == nullptr)
    return nullptr;

  // The cursor is bounded by end_, the end of the whole section, so a table that runs off the
  // section ends parsing instead of reading past it.
  Dwarf_cursor cursor(this->position_, this->end_, this->big_endian_);
  while (!cursor.at_end())
    {
      uint64_t this_code = cursor.read_uleb();
      // Code 0 ends the table.
      if (cursor.failed() || this_code == 0)
        break;
      std::unique_ptr<Abbreviation> entry(new Abbreviation);
      entry->tag = cursor.read_uleb();
      // Only a children byte of exactly 1 counts as having children.
      entry->has_children = cursor.read_u8() == 1;
      entry->attributes.reserve(10);
      for (;;)
        {
          uint64_t attribute = cursor.read_uleb();
          uint64_t form = cursor.read_uleb();
          // The (0, 0) pair ends the attribute list.
          if (cursor.failed() || (attribute == 0 && form == 0))
            break;
          int64_t implicit_const = 0;
          // An implicit constant lives only here; DIEs using this form hold no bytes for it.
          if (form == DW_FORM_implicit_const)
            implicit_const = cursor.read_sleb();
          if (attribute == DW_AT_sibling)
            entry->has_sibling_attribute = true;
          entry->attributes.push_back(Attribute_spec{ static_cast<uint32_t>(attribute),
                                                      static_cast<uint32_t>(form),
                                                      implicit_const });
        }
      if (cursor.failed())
        break;
      // position_ moves only past a completely parsed entry.
      this->position_ = cursor.position();
      // A code defined twice keeps its first meaning: entries already
      // handed out point at it.
      std::unique_ptr<Abbreviation>& slot
          = this_code < 256 ? this->low_codes_[this_code] : this->high_codes_[this_code];
      if (slot == nullptr)
        slot = std::move(entry);
      // Returns the kept entry, which for a duplicate code is the first one parsed, not the one
      // just read.
      if (this_code == code)
        return slot.get();
    }
  // The table ended (or broke off): later lookups parse nothing more.
  this->position_ = nullptr;
  return nullptr;
}

} // namespace quarn
