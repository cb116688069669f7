/*
 * Sets up Saved_section_names from the section header and name table views that a relocatable
 * object kept. It checks those views, then picks reader functions that match the object's ELF
 * class and byte order, so the inline accessors can decode each header in place without class or
 * byte-order template parameters. If any check fails, every member keeps its default, and each
 * accessor then answers null or false.
 */
#include "linker/reloc/saved-section-names.h"

#include "elf/elf.h"
#include "linker/input/object.h"

namespace quarn
{

namespace
{

template<int size, bool big_endian>
uint32_t
sh_name_of(const unsigned char* p)
{ return elf::Shdr<size, big_endian>(p).get_sh_name(); }

template<int size, bool big_endian>
uint64_t
sh_flags_of(const unsigned char* p)
{ return elf::Shdr<size, big_endian>(p).get_sh_flags(); }

template<int size, bool big_endian>
void
sh_extent_of(const unsigned char* p, uint64_t* offset, uint64_t* length)
{
  const elf::Shdr<size, big_endian> shdr(p);
  *offset = shdr.get_sh_offset();
  *length = shdr.get_sh_size();
}

} // namespace

Saved_section_names::Saved_section_names(const Relobj* object)
{
  const Saved_layout_views* saved = object->saved_layout_views();
  // The name table must end in a zero byte, so that any sh_name below names_size_ points to a
  // terminated string.
  if (saved == nullptr || saved->section_headers == nullptr || saved->section_names == nullptr
      || saved->section_names_size == 0
      || saved->section_names[saved->section_names_size - 1] != 0)
    return;
  // The object's own class and byte order, which its headers are in.
  const bool big_endian = object->is_big_endian();
  if (object->elfsize() == 32)
    {
      this->shdr_size_ = elf::Elf_sizes<32>::shdr_size;
      this->sh_name_ = big_endian ? sh_name_of<32, true> : sh_name_of<32, false>;
      this->sh_flags_ = big_endian ? sh_flags_of<32, true> : sh_flags_of<32, false>;
      this->sh_extent_ = big_endian ? sh_extent_of<32, true> : sh_extent_of<32, false>;
    }
  else if (object->elfsize() == 64)
    {
      this->shdr_size_ = elf::Elf_sizes<64>::shdr_size;
      this->sh_name_ = big_endian ? sh_name_of<64, true> : sh_name_of<64, false>;
      this->sh_flags_ = big_endian ? sh_flags_of<64, true> : sh_flags_of<64, false>;
      this->sh_extent_ = big_endian ? sh_extent_of<64, true> : sh_extent_of<64, false>;
    }
  else
    return;
  // These are set only once the readers are chosen, so a non-null headers_ means the function
  // pointers are set too.
  this->headers_ = saved->section_headers;
  this->shnum_ = object->shnum();
  this->names_ = reinterpret_cast<const char*>(saved->section_names);
  this->names_size_ = saved->section_names_size;
}

} // namespace quarn
