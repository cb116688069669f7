/*
 * Positions a unit's abbreviation table, reloading the section bytes only when the section index
 * changes.
 */
#include "linker/debug/abbrev.h"

#include "linker/input/object.h"

namespace quarn
{

bool
Abbreviation_table::load(Object* object, unsigned int shndx, uint64_t offset)
{
  this->set_.clear();
  if (!this->data_.loaded() || this->data_.shndx() != shndx)
    {
      if (!this->data_.load(object, shndx))
        return false;
      this->big_endian_ = object->is_big_endian();
    }
  // An offset equal to the section size is accepted and yields an empty table.
  if (offset > this->data_.size())
    return false;
  this->offset_ = offset;
  this->set_.reset(this->data_.start() + offset, this->data_.end(), this->big_endian_);
  return true;
}

} // namespace quarn
