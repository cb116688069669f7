// The section names, flags and extents of a relocatable object read where they lie,
// in the views its first layout pass kept, with no copy per name. Reading
// them touches no file, so any thread may, whoever holds the file.
#ifndef QUARN_LINKER_RELOC_SAVED_SECTION_NAMES_H
#define QUARN_LINKER_RELOC_SAVED_SECTION_NAMES_H

#include <cstdint>

namespace quarn
{

class Relobj;

class Saved_section_names
{
 public:
  // OBJECT's layout must be split in two passes for its views to be kept.
  explicit Saved_section_names(const Relobj* object);
  // Gives nothing, as for an object with no kept views.
  Saved_section_names() = default;

  // The name of section SHNDX, or null when the kept views cannot give it
  // (none kept, or a name table that does not end its last name): the
  // object's own section_name then says what is wrong.
  const char* name(unsigned int shndx) const
  {
    if (this->names_ == nullptr || shndx >= this->shnum_)
      return nullptr;
    const uint32_t offset = this->sh_name_(this->headers_ + static_cast<uint64_t>(shndx)
                                                               * this->shdr_size_);
    return offset < this->names_size_ ? this->names_ + offset : nullptr;
  }

  // Stores the flags of section SHNDX in *FLAGS; false when the kept views
  // cannot give them.
  bool flags(unsigned int shndx, uint64_t* flags) const
  {
    if (this->headers_ == nullptr || shndx >= this->shnum_)
      return false;
    *flags = this->sh_flags_(this->headers_ + static_cast<uint64_t>(shndx) * this->shdr_size_);
    return true;
  }

  // Stores the file offset and size of section SHNDX; false when the kept
  // views cannot give them.
  bool extent(unsigned int shndx, uint64_t* offset, uint64_t* size) const
  {
    if (this->headers_ == nullptr || shndx >= this->shnum_)
      return false;
    this->sh_extent_(this->headers_ + static_cast<uint64_t>(shndx) * this->shdr_size_, offset,
                     size);
    return true;
  }

 private:
  const unsigned char* headers_ = nullptr;
  unsigned int shnum_ = 0;
  unsigned int shdr_size_ = 0;
  const char* names_ = nullptr;
  uint64_t names_size_ = 0;
  uint32_t (*sh_name_)(const unsigned char*) = nullptr;
  uint64_t (*sh_flags_)(const unsigned char*) = nullptr;
  void (*sh_extent_)(const unsigned char*, uint64_t*, uint64_t*) = nullptr;
};

} // namespace quarn

#endif // QUARN_LINKER_RELOC_SAVED_SECTION_NAMES_H
