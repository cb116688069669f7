// The kept-copy addresses that one relocation section's relocations
// against discarded sections ask for. Debug sections of C++ code have
// many such relocations, and those against one discarded function come
// together: the data section's name is read once, not per relocation, and
// the last answers for a few discarded sections are kept. Addresses must
// not change while a cache lives (one relocation section, one pass).
#ifndef QUARN_LINKER_RELOC_KEPT_ADDRESS_CACHE_H
#define QUARN_LINKER_RELOC_KEPT_ADDRESS_CACHE_H

#include <string>

namespace quarn
{

// OBJECT is a Sized_relobj_file (or a class derived from it).
template<typename Object>
class Kept_address_cache
{
 public:
  typedef decltype(static_cast<Object*>(nullptr)->kept_section_address(0, "", nullptr)) Address;

  Kept_address_cache(Object* object, unsigned int data_shndx)
    : object_(object), data_shndx_(data_shndx), name_read_(false), name_(), slots_()
  {}

  // The name of the data section the relocations apply to.
  const std::string& data_section_name()
  {
    if (!this->name_read_)
      {
        this->name_ = this->object_->section_name(this->data_shndx_);
        this->name_read_ = true;
      }
    return this->name_;
  }

  // kept_section_address of the object for discarded section SHNDX and the
  // data section's name.
  Address kept_section_address(unsigned int shndx, bool* found)
  {
    Slot& slot = this->slots_[shndx % slot_count];
    if (!slot.valid || slot.shndx != shndx)
      {
        slot.address = this->object_->kept_section_address(shndx, this->data_section_name(),
                                                           &slot.found);
        slot.shndx = shndx;
        slot.valid = true;
      }
    *found = slot.found;
    return slot.address;
  }

 private:
  static const unsigned int slot_count = 16;

  struct Slot
  {
    bool valid = false;
    bool found = false;
    unsigned int shndx = 0;
    Address address = 0;
  };

  Object* object_;
  unsigned int data_shndx_;
  bool name_read_;
  std::string name_;
  Slot slots_[slot_count];
};

} // namespace quarn

#endif // QUARN_LINKER_RELOC_KEPT_ADDRESS_CACHE_H
