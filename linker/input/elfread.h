// On-demand reader of an ELF file's section-header table. It keeps no copy
// of the table: each accessor maps the one header it needs through the
// file's view cache. The file it reads through supplies views and an error
// reporter:
//
//   const unsigned char* view(off_t offset, uint64_t size);
//   void error(const char* format, ...);
//
// Offsets are relative to the start of the ELF data (an archive member's
// start inside its archive).
#ifndef QUARN_LINKER_INPUT_ELFREAD_H
#define QUARN_LINKER_INPUT_ELFREAD_H

#include <sys/types.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "elf/elf.h"
#include "linker/core/quarn.h"

namespace quarn
{

template<int size, bool big_endian, typename File>
class Elf_file_reader
{
 public:
  typedef elf::Shdr<size, big_endian> Shdr;
  static const int shdr_size = elf::Elf_sizes<size>::shdr_size;

  Elf_file_reader(File* file, const elf::Ehdr<size, big_endian>& ehdr)
    : file_(file), shoff_(ehdr.get_e_shoff()), shnum_(ehdr.get_e_shnum()),
      shstrndx_(ehdr.get_e_shstrndx()), large_shndx_offset_(0)
  {}

  // A reader over a table whose header fields are already known.
  Elf_file_reader(File* file, uint64_t shoff, unsigned int shnum, unsigned int shstrndx)
    : file_(file), shoff_(shoff), shnum_(shnum), shstrndx_(shstrndx), large_shndx_offset_(0)
  {}

  // Resolves the section count and section-name index, taking them from
  // header 0 when the file header says the standard's extended values.
  void read_section_counts();

  unsigned int shnum() { this->read_section_counts(); return this->shnum_; }
  unsigned int shnum_raw() const { return this->shnum_; }
  unsigned int shstrndx() { this->read_section_counts(); return this->shstrndx_; }
  uint64_t shoff() const { return this->shoff_; }
  int large_shndx_offset() const { return this->large_shndx_offset_; }

  // Adds the large index offset to an index of 0xff00 or more.
  unsigned int adjust_shndx(unsigned int shndx) const
  {
    if (shndx >= elf::SHN_LORESERVE)
      shndx += this->large_shndx_offset_;
    return shndx;
  }

  // The file offset of header SHNDX. A bad index is reported and the
  // offset returned is that of header 0, so that no read leaves the table.
  uint64_t section_header_offset(unsigned int shndx);

  // The name of section SHNDX; empty after reporting a bad name.
  std::string section_name(unsigned int shndx);

  uint64_t section_size(unsigned int shndx);
  uint32_t section_type(unsigned int shndx);
  uint64_t section_flags(unsigned int shndx);
  uint64_t section_addr(unsigned int shndx);
  uint32_t section_info(unsigned int shndx);
  uint32_t section_link(unsigned int shndx);
  uint64_t section_addralign(unsigned int shndx);
  uint64_t section_entsize(unsigned int shndx);

  // (sh_offset, sh_size) of section SHNDX; both 0 for a bad index.
  void section_contents(unsigned int shndx, uint64_t* offset, uint64_t* length);

  // The first section of type TYPE, 0 when none.
  unsigned int first_section_of_type(uint32_t type);

 private:
  // A view of header SHNDX, or null (after reporting with the name WHAT)
  // when the index is not below the count.
  const unsigned char* header(unsigned int shndx, const char* what);

  File* file_;
  uint64_t shoff_;
  unsigned int shnum_;
  unsigned int shstrndx_;
  int large_shndx_offset_;
};

template<int size, bool big_endian, typename File>
void
Elf_file_reader<size, big_endian, File>::read_section_counts()
{
  if ((this->shnum_ != 0 && this->shstrndx_ != elf::SHN_XINDEX) || this->shoff_ == 0)
    return;
  Shdr shdr0(this->file_->view(this->shoff_, shdr_size));
  if (this->shnum_ == 0)
    this->shnum_ = static_cast<unsigned int>(shdr0.get_sh_size());
  if (this->shstrndx_ == elf::SHN_XINDEX)
    {
      this->shstrndx_ = shdr0.get_sh_link();
      if (this->shstrndx_ >= this->shnum_)
        {
          if (this->shstrndx_ >= elf::SHN_LORESERVE + 0x100)
            {
              this->shstrndx_ -= 0x100;
              this->large_shndx_offset_ = -0x100;
            }
          if (this->shstrndx_ >= this->shnum_)
            this->file_->error(_("bad shstrndx: %u >= %u"), this->shstrndx_, this->shnum_);
        }
    }
  // A table whose count still reads 0 has only the null header; keep the
  // counts from being read again.
  if (this->shnum_ == 0)
    this->shoff_ = 0;
}

template<int size, bool big_endian, typename File>
uint64_t
Elf_file_reader<size, big_endian, File>::section_header_offset(unsigned int shndx)
{
  if (this->shnum_ == 0 && this->shoff_ != 0)
    this->file_->error(_("ELF file has not been initialized yet (internal error)"));
  if (shndx < this->shnum_)
    {
      // SHNDX < 2^32 and the header size is at most 64, so the product
      // fits; only the addition can wrap.
      uint64_t rel = static_cast<uint64_t>(shndx) * shdr_size;
      if (this->shoff_ <= UINT64_MAX - rel)
        return this->shoff_ + rel;
      this->file_->error(_("section_header_offset: bad shndx %u >= %u"), shndx, this->shnum_);
      return this->shoff_;
    }
  this->file_->error(_("section_header_offset: bad shndx %u >= %u"), shndx, this->shnum_);
  return this->shoff_;
}

template<int size, bool big_endian, typename File>
const unsigned char*
Elf_file_reader<size, big_endian, File>::header(unsigned int shndx, const char* what)
{
  this->read_section_counts();
  if (shndx >= this->shnum_)
    {
      this->file_->error(_("%s: bad shndx %u >= %u"), what, shndx, this->shnum_);
      return nullptr;
    }
  uint64_t rel = static_cast<uint64_t>(shndx) * shdr_size;
  if (this->shoff_ > UINT64_MAX - rel - shdr_size)
    {
      this->file_->error(_("%s: bad shndx %u >= %u"), what, shndx, this->shnum_);
      return nullptr;
    }
  return this->file_->view(this->shoff_ + rel, shdr_size);
}

template<int size, bool big_endian, typename File>
std::string
Elf_file_reader<size, big_endian, File>::section_name(unsigned int shndx)
{
  const unsigned char* p = this->header(shndx, "section_name");
  if (p == nullptr)
    return std::string();
  uint32_t name = Shdr(p).get_sh_name();
  const unsigned char* ps = this->header(this->shstrndx_, "section_name");
  if (ps == nullptr)
    return std::string();
  Shdr strshdr(ps);
  uint64_t names_offset = strshdr.get_sh_offset();
  uint64_t names_size = strshdr.get_sh_size();
  if (name >= names_size)
    {
      this->file_->error(_("bad section name offset for section %u: %u"), shndx, name);
      return std::string();
    }
  const char* names
    = reinterpret_cast<const char*>(this->file_->view(names_offset, names_size));
  const void* nul = std::memchr(names + name, '\0', names_size - name);
  if (nul == nullptr)
    {
      this->file_->error(_("missing null terminator for name of section %u"), shndx);
      return std::string();
    }
  return std::string(names + name, static_cast<const char*>(nul));
}

#define QUARN_ELF_READER_FIELD(rtype, accessor, getter, what)                 \
  template<int size, bool big_endian, typename File>                         \
  rtype                                                                      \
  Elf_file_reader<size, big_endian, File>::accessor(unsigned int shndx)      \
  {                                                                          \
    const unsigned char* p = this->header(shndx, what);                      \
    return p == nullptr ? 0 : Shdr(p).getter();                              \
  }

QUARN_ELF_READER_FIELD(uint64_t, section_size, get_sh_size, "section_size")
QUARN_ELF_READER_FIELD(uint32_t, section_type, get_sh_type, "section_type")
QUARN_ELF_READER_FIELD(uint64_t, section_flags, get_sh_flags, "section_flags")
QUARN_ELF_READER_FIELD(uint64_t, section_addr, get_sh_addr, "section_addr")
QUARN_ELF_READER_FIELD(uint32_t, section_info, get_sh_info, "section_info")
QUARN_ELF_READER_FIELD(uint32_t, section_link, get_sh_link, "section_link")
QUARN_ELF_READER_FIELD(uint64_t, section_addralign, get_sh_addralign, "section_addralign")
QUARN_ELF_READER_FIELD(uint64_t, section_entsize, get_sh_entsize, "section_entsize")

#undef QUARN_ELF_READER_FIELD

template<int size, bool big_endian, typename File>
void
Elf_file_reader<size, big_endian, File>::section_contents(unsigned int shndx, uint64_t* offset,
                                                          uint64_t* length)
{
  const unsigned char* p = this->header(shndx, "section_contents");
  if (p == nullptr)
    {
      *offset = 0;
      *length = 0;
      return;
    }
  Shdr shdr(p);
  *offset = shdr.get_sh_offset();
  *length = shdr.get_sh_size();
}

template<int size, bool big_endian, typename File>
unsigned int
Elf_file_reader<size, big_endian, File>::first_section_of_type(uint32_t type)
{
  this->read_section_counts();
  if (this->shnum_ == 0)
    return 0;
  const unsigned char* p
    = this->file_->view(this->shoff_, static_cast<uint64_t>(this->shnum_) * shdr_size);
  for (unsigned int i = 0; i < this->shnum_; ++i, p += shdr_size)
    if (Shdr(p).get_sh_type() == type)
      return i;
  return 0;
}

} // namespace quarn

#endif // QUARN_LINKER_INPUT_ELFREAD_H
