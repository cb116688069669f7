// A forward cursor over the raw entries of one SHT_REL or SHT_RELA section,
// for readers that parse a section in step with its relocations (the
// .eh_frame reader, the DWARF relocation mapper). Entries are read in place
// in the object's byte order; nothing is copied.
#ifndef QUARN_LINKER_RELOC_RELOC_CURSOR_H
#define QUARN_LINKER_RELOC_RELOC_CURSOR_H

#include <cstddef>
#include <cstdint>

#include "elf/elf.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/reloc/target.h"

namespace quarn
{

template<int size, bool big_endian>
class Reloc_cursor
{
 public:
  // TARGET answers the symbol part of r_info; null means the link's target.
  explicit Reloc_cursor(const Sized_target<size, big_endian>* target = nullptr)
    : relocs_(nullptr), length_(0), position_(0), entry_size_(0), target_(target)
  {}

  // Points the cursor at relocation section SHNDX (of type SH_TYPE) of
  // OBJECT. An index of -1 (no single relocation section) gives false and
  // leaves the cursor as it was; 0 (no relocations) leaves it empty.
  bool initialize(Object* object, unsigned int shndx, unsigned int sh_type)
  {
    if (shndx == -1U)
      return false;
    if (shndx == 0)
      return true;
    uint64_t length;
    const unsigned char* relocs = object->section_contents(shndx, &length, false);
    int entry_size;
    if (sh_type == elf::SHT_REL)
      entry_size = elf::Elf_sizes<size>::rel_size;
    else if (sh_type == elf::SHT_RELA)
      entry_size = elf::Elf_sizes<size>::rela_size;
    else
      quarn_unreachable();
    if (length % entry_size != 0)
      {
        object->error(_("reloc section size %zu is not a multiple of reloc size %d\n"),
                      static_cast<size_t>(length), entry_size);
        return false;
      }
    this->relocs_ = relocs;
    this->length_ = length;
    this->position_ = 0;
    this->entry_size_ = entry_size;
    return true;
  }

  // r_offset of the current entry; -1 at the end.
  int64_t peek_offset() const
  {
    if (this->position_ >= this->length_)
      return -1;
    return static_cast<int64_t>(
        elf::Swap<size, big_endian>::readval(this->relocs_ + this->position_));
  }

  // The symbol index of the current entry; 0xffffffff at the end.
  unsigned int peek_symbol_index() const
  {
    if (this->position_ >= this->length_)
      return -1U;
    const Sized_target<size, big_endian>* target = this->target_;
    if (target == nullptr)
      target = link_parameters->sized_target<size, big_endian>();
    return target->reloc_symbol_from_info(this->relocs_ + this->position_);
  }

  // r_addend of the current entry, sign-extended; 0 for SHT_REL and at the
  // end.
  int64_t peek_addend() const
  {
    if (this->position_ >= this->length_ || this->entry_size_ != elf::Elf_sizes<size>::rela_size)
      return 0;
    typedef typename elf::Elf_types<size>::Elf_Swxword Addend;
    Addend addend = static_cast<Addend>(
        elf::Swap<size, big_endian>::readval(this->relocs_ + this->position_ + 2 * (size / 8)));
    return addend;
  }

  // Moves past every entry whose r_offset is below OFFSET; the number
  // passed.
  unsigned int skip_to(int64_t offset)
  {
    unsigned int count = 0;
    while (this->position_ < this->length_ && this->peek_offset() < offset)
      {
        this->position_ += this->entry_size_;
        ++count;
      }
    return count;
  }

  uint64_t position() const { return this->position_; }
  void set_position(uint64_t position) { this->position_ = position; }

 private:
  const unsigned char* relocs_;
  uint64_t length_;
  uint64_t position_;
  int entry_size_;
  const Sized_target<size, big_endian>* target_;
};

} // namespace quarn

#endif // QUARN_LINKER_RELOC_RELOC_CURSOR_H
