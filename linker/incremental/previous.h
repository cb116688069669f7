// The previous output of an incremental link, read-only, and the reader
// of its incremental data with every offset checked before use.
#ifndef QUARN_LINKER_INCREMENTAL_PREVIOUS_H
#define QUARN_LINKER_INCREMENTAL_PREVIOUS_H

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "elf/elf.h"
#include "elf/swap.h"
#include "linker/core/errors.h"
#include "linker/core/fileread.h"
#include "linker/core/quarn.h"
#include "linker/incremental/build-id-digests.h"
#include "linker/incremental/incremental.h"

namespace quarn
{

// Called by read_header with printf-style arguments just before it returns false.
void report_incremental_fallback(const char* format, ...) QUARN_PRINTF_FORMAT(1, 2);

// A read-only view of the whole previous output.
class Previous_output
{
 public:
  // data_ is only non-null after a successful open, and every pointer the reader hands out points
  // into this mapping, so those pointers must not outlive this object.
  ~Previous_output()
  {
    if (this->data_ != nullptr)
      ::munmap(const_cast<unsigned char*>(this->data_), this->size_);
  }

  // False, after an information line, when the file cannot be read.
  bool open(const char* path)
  {
    struct stat st;
    if (::stat(path, &st) != 0)
      {
        report_info(_("%s: stat: %s"), path, strerror(errno));
        return false;
      }
    // Checked before mapping because mmap refuses a zero length.
    if (st.st_size == 0)
      {
        report_info(_("%s: incremental base file is empty"), path);
        return false;
      }
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      {
        report_info(_("%s: open: %s"), path, strerror(errno));
        return false;
      }
    // The mapping stays valid after the descriptor is closed, so the descriptor is not kept.
    void* p = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED)
      {
        report_info(_("%s: open: %s"), path, strerror(errno));
        return false;
      }
    // data_ and size_ are set only on success; a failed open leaves the object empty.
    this->data_ = static_cast<const unsigned char*>(p);
    this->size_ = static_cast<size_t>(st.st_size);
    return true;
  }

  const unsigned char* data() const { return this->data_; }
  uint64_t size() const { return this->size_; }

  // Whether [OFFSET, OFFSET + LENGTH) lies inside the file.
  bool contains(uint64_t offset, uint64_t length) const
  { return offset <= this->size_ && length <= this->size_ - offset; }

 private:
  const unsigned char* data_ = nullptr;
  size_t size_ = 0;
};

// The incremental data of the previous output, every offset checked
// against its section before use.
template<int size, bool big_endian>
class Incremental_data_reader
{
 public:
  typedef elf::Swap<16, big_endian> S16;
  typedef elf::Swap<32, big_endian> S32;
  typedef elf::Swap<64, big_endian> S64;
  // The ELF header and section header sizes for each class, which read_header requires the file to
  // declare.
  static constexpr unsigned int ehdr_size = size == 32 ? 52 : 64;
  static constexpr unsigned int shdr_size = size == 32 ? 40 : 64;

  // Only the pointer is kept; FILE must stay open for as long as the reader is used.
  explicit Incremental_data_reader(const Previous_output* file) : file_(file) {}

  // Reads the header. False (after the fallback message) when the header
  // is bad; the data then counts as absent.
  bool read_header()
  {
    const unsigned char* p = this->file_->data();
    unsigned int ehsize = S16::readval(p + (size == 32 ? 40 : 52));
    unsigned int shentsize = S16::readval(p + (size == 32 ? 46 : 58));
    if (ehsize != ehdr_size)
      {
        report_incremental_fallback(_("bad e_ehsize (%d != %d)"), ehsize, ehdr_size);
        return false;
      }
    if (shentsize != shdr_size)
      {
        report_incremental_fallback(_("bad e_shentsize (%d != %d)"), shentsize, shdr_size);
        return false;
      }
    // e_shoff, e_shnum and e_shstrndx at their ELF offsets for the class.
    this->shoff_ = size == 32 ? S32::readval(p + 32) : S64::readval(p + 40);
    this->shnum_ = S16::readval(p + (size == 32 ? 48 : 60));
    this->shstrndx_ = S16::readval(p + (size == 32 ? 50 : 62));
    if (this->shnum_ == 0 && this->shoff_ != 0
        && this->file_->contains(this->shoff_, shdr_size))
      {
        // More sections than the header's field holds: the first section
        // header's size field counts them.
        const unsigned char* s0 = p + this->shoff_;
        // sh_size of section 0, which is at offset 20 in a 32-bit section header and 32 in a
        // 64-bit one.
        this->shnum_ = size == 32 ? S32::readval(s0 + 20) : S64::readval(s0 + 32);
      }
    return true;
  }

  // Locates and checks the sections. "" on success, else the reason.
  const char* setup()
  {
    // The cap of 2^24 bounds the table at 1 GiB with 64-byte headers, so shnum_ * shdr_size cannot
    // overflow. The checks that follow go through sh_type and the other accessors, which are only
    // within the file after this check.
    if (this->shnum_ == 0 || this->shnum_ > (1U << 24)
        || !this->file_->contains(this->shoff_, this->shnum_ * shdr_size))
      return this->corrupt();
    unsigned int inputs = 0, symtab = 0, relocs = 0, got_plt = 0, elf_symtab = 0;
    // Section 0 is the null section. Only the first section of each type is taken; later
    // duplicates are ignored.
    for (uint64_t i = 1; i < this->shnum_; ++i)
      {
        unsigned int type = this->sh_type(i);
        if (type == SHT_INCREMENTAL_INPUTS && inputs == 0)
          inputs = static_cast<unsigned int>(i);
        else if (type == SHT_INCREMENTAL_SYMTAB && symtab == 0)
          symtab = static_cast<unsigned int>(i);
        else if (type == SHT_INCREMENTAL_RELOCS && relocs == 0)
          relocs = static_cast<unsigned int>(i);
        else if (type == SHT_INCREMENTAL_GOT_PLT && got_plt == 0)
          got_plt = static_cast<unsigned int>(i);
        else if (type == elf::SHT_SYMTAB && elf_symtab == 0)
          elf_symtab = static_cast<unsigned int>(i);
      }
    // A null return means there are no usable incremental sections, which is neither a success
    // ("") nor corruption; has_data_ stays false.
    if (inputs == 0 || symtab == 0 || relocs == 0 || got_plt == 0
        || this->sh_link(symtab) != inputs || this->sh_link(relocs) != inputs
        || this->sh_link(got_plt) != inputs)
      return nullptr;
    // The inputs section's sh_link names the incremental string table.
    uint64_t strtab = this->sh_link(inputs);
    if (strtab == 0 || strtab >= this->shnum_ || this->sh_type(strtab) != elf::SHT_STRTAB)
      return nullptr;
    for (unsigned int s : { inputs, symtab, relocs, got_plt, static_cast<unsigned int>(strtab) })
      if (!this->file_->contains(this->sh_offset(s), this->sh_size(s)))
        return this->corrupt();
    if (elf_symtab == 0)
      return this->corrupt();
    uint64_t elf_strtab = this->sh_link(elf_symtab);
    if (elf_strtab == 0 || elf_strtab >= this->shnum_)
      return this->corrupt();
    const unsigned int sym_size = size == 32 ? 16 : 24;
    if (!this->file_->contains(this->sh_offset(elf_symtab), this->sh_size(elf_symtab))
        || !this->file_->contains(this->sh_offset(elf_strtab), this->sh_size(elf_strtab)))
      return this->corrupt();
    this->elf_symtab_ = this->view(elf_symtab);
    // Floor division, so a trailing partial entry is never read.
    this->elf_symtab_count_ = this->sh_size(elf_symtab) / sym_size;
    this->elf_strtab_ = this->view(static_cast<unsigned int>(elf_strtab));
    this->elf_strtab_size_ = this->sh_size(elf_strtab);
    // The extended section indexes of the .symtab, when it has them.
    for (uint64_t i = 1; i < this->shnum_; ++i)
      if (this->sh_type(i) == elf::SHT_SYMTAB_SHNDX && this->sh_link(i) == elf_symtab)
        {
          if (!this->file_->contains(this->sh_offset(i), this->sh_size(i)))
            return this->corrupt();
          this->elf_symtab_shndx_ = this->view(static_cast<unsigned int>(i));
          this->elf_symtab_shndx_count_ = this->sh_size(i) / 4;
          break;
        }
    // The chunk digests of the build-id, when the output keeps them.
    for (uint64_t i = 1; i < this->shnum_; ++i)
      if (this->sh_type(i) == SHT_INCREMENTAL_DIGESTS && this->sh_link(i) == inputs)
        {
          if (!this->file_->contains(this->sh_offset(i), this->sh_size(i)))
            return this->corrupt();
          this->digests_ = this->view(static_cast<unsigned int>(i));
          this->digests_offset_ = this->sh_offset(i);
          this->digests_size_ = this->sh_size(i);
          break;
        }
    this->relocs_ = this->view(relocs);
    this->relocs_size_ = this->sh_size(relocs);
    this->got_plt_ = this->view(got_plt);
    this->got_plt_size_ = this->sh_size(got_plt);
    // build() takes the globals as the last chain_words entries of .symtab, so this count must not
    // exceed the .symtab count.
    this->chain_words_ = this->sh_size(symtab) / 4;
    if (this->chain_words_ > this->elf_symtab_count_)
      return this->corrupt();

    this->inputs_ = this->view(inputs);
    this->inputs_size_ = this->sh_size(inputs);
    this->strtab_ = this->view(static_cast<unsigned int>(strtab));
    // Bytes after the last NUL belong to no string.
    uint64_t n = this->sh_size(static_cast<unsigned int>(strtab));
    // For example, with a 10-byte section whose last NUL is at index 6, strtab_size_ becomes 7.
    // Any offset below strtab_size_ then finds a NUL inside the section.
    while (n > 0 && this->strtab_[n - 1] != '\0')
      --n;
    this->strtab_size_ = n;
    // Set before the remaining checks; corrupt() clears it again if a later check fails.
    this->has_data_ = true;

    // The header holds the version at byte 0, the input count at 4 and the command line's string
    // offset at 8; the 24-byte entries start at byte 16.
    if (this->inputs_size_ < 16)
      return this->corrupt();
    this->version_ = S32::readval(this->inputs_);
    // With another version, the call still succeeds, but input_count_ stays 0, so no entry is
    // read.
    if (this->version_ != INCREMENTAL_LINK_VERSION)
      return "";
    this->input_count_ = S32::readval(this->inputs_ + 4);
    // For example, 3 inputs need 16 + 72 = 88 bytes.
    if (static_cast<uint64_t>(this->input_count_) * 24 + 16 > this->inputs_size_)
      return this->corrupt();
    // Each entry holds the name offset at 0, the info block offset at 4, the mtime at 8 and 16,
    // the type and flags at 20 and the serial at 22.
    for (unsigned int i = 0; i < this->input_count_; ++i)
      {
        unsigned int type = this->input_type(i);
        if (type < INCREMENTAL_INPUT_OBJECT || type > INCREMENTAL_INPUT_SCRIPT)
          return this->corrupt();
        if (this->input_name(i) == nullptr)
          return this->corrupt();
        uint32_t info = this->info_offset(i);
        // The info block must start after the entry array and inside the section.
        if (info < 16 + 24 * static_cast<uint64_t>(this->input_count_)
            || info >= this->inputs_size_)
          return this->corrupt();
        if (type == INCREMENTAL_INPUT_ARCHIVE)
          {
            // Members are entries of members; unused names are strings.
            if (this->inputs_size_ - info < 8)
              return this->corrupt();
            uint64_t members = S32::readval(this->inputs_ + info);
            uint64_t unused = S32::readval(this->inputs_ + info + 4);
            // Word 0 counts members and word 1 counts unused names; that many words must follow.
            // Dividing the remaining bytes avoids overflow: 40 bytes after the first two words
            // hold 10 words.
            if ((this->inputs_size_ - info - 8) / 4 < members + unused)
              return this->corrupt();
            for (uint64_t j = 0; j < members; ++j)
              {
                // Each member word must be the offset of an entry whose type is archive member.
                uint32_t e = S32::readval(this->inputs_ + info + 8 + 4 * j);
                if (!this->valid_entry_offset(e)
                    || this->input_type((e - 16) / 24) != INCREMENTAL_INPUT_ARCHIVE_MEMBER)
                  return this->corrupt();
              }
            for (uint64_t j = 0; j < unused; ++j)
              if (this->string(S32::readval(this->inputs_ + info + 8 + 4 * (members + j)))
                  == nullptr)
                return this->corrupt();
          }
        if (type == INCREMENTAL_INPUT_SHARED_LIBRARY)
          {
            if (this->inputs_size_ - info < 8)
              return this->corrupt();
            // Word 1 counts the words that follow it, and the low 30 bits of each of those words
            // must index .symtab.
            uint64_t count = S32::readval(this->inputs_ + info + 4);
            if ((this->inputs_size_ - info - 8) / 4 < count)
              return this->corrupt();
            for (uint64_t j = 0; j < count; ++j)
              if ((S32::readval(this->inputs_ + info + 8 + 4 * j) & 0x3fffffff)
                  >= this->elf_symtab_count_)
                return this->corrupt();
          }
        if (type == INCREMENTAL_INPUT_SCRIPT)
          {
            // The inputs a script named must be entries.
            if (this->inputs_size_ - info < 4)
              return this->corrupt();
            // Word 0 counts the entry offsets that follow it.
            uint32_t k = S32::readval(this->inputs_ + info);
            if ((this->inputs_size_ - info - 4) / 4 < k)
              return this->corrupt();
            for (uint32_t j = 0; j < k; ++j)
              if (!this->valid_entry_offset(S32::readval(this->inputs_ + info + 4 + 4 * j)))
                return this->corrupt();
          }
      }
    // The command line's offset must resolve in the string table.
    if (this->command_line() == nullptr)
      return this->corrupt();
    return "";
  }

  bool has_data() const { return this->has_data_; }

  // Section headers of the previous output.
  uint64_t shnum() const { return this->shnum_; }
  // Not bounds-checked here; it is only within the file for i < shnum_ once setup's range check
  // has passed.
  const unsigned char* shdr(uint64_t i) const
  { return this->file_->data() + this->shoff_ + i * shdr_size; }
  // Field offsets follow the ELF section header layout for each class; sh_type and sh_link are
  // 32-bit in both classes.
  unsigned int sh_name(uint64_t i) const { return S32::readval(this->shdr(i)); }
  unsigned int sh_type(uint64_t i) const { return S32::readval(this->shdr(i) + 4); }
  uint64_t sh_flags(uint64_t i) const
  { return size == 32 ? S32::readval(this->shdr(i) + 8) : S64::readval(this->shdr(i) + 8); }
  uint64_t sh_addr(uint64_t i) const
  { return size == 32 ? S32::readval(this->shdr(i) + 12) : S64::readval(this->shdr(i) + 16); }
  uint64_t sh_offset(uint64_t i) const
  { return size == 32 ? S32::readval(this->shdr(i) + 16) : S64::readval(this->shdr(i) + 24); }
  uint64_t sh_size(uint64_t i) const
  { return size == 32 ? S32::readval(this->shdr(i) + 20) : S64::readval(this->shdr(i) + 32); }
  uint64_t sh_link(uint64_t i) const
  { return S32::readval(this->shdr(i) + (size == 32 ? 24 : 40)); }
  unsigned int shstrndx() const { return this->shstrndx_; }

  // The inputs section and the sections beside it.
  const unsigned char* inputs() const { return this->inputs_; }
  uint64_t inputs_size() const { return this->inputs_size_; }
  const unsigned char* relocs() const { return this->relocs_; }
  uint64_t relocs_size() const { return this->relocs_size_; }
  const unsigned char* digests() const { return this->digests_; }
  uint64_t digests_offset() const { return this->digests_offset_; }
  uint64_t digests_size() const { return this->digests_size_; }
  const unsigned char* got_plt() const { return this->got_plt_; }
  uint64_t got_plt_size() const { return this->got_plt_size_; }
  uint64_t chain_words() const { return this->chain_words_; }
  // The output's .symtab and its string table.
  const unsigned char* elf_symtab() const { return this->elf_symtab_; }
  uint64_t elf_symtab_count() const { return this->elf_symtab_count_; }
  const unsigned char* elf_strtab() const { return this->elf_strtab_; }
  uint64_t elf_strtab_size() const { return this->elf_strtab_size_; }
  // The incremental data's string table, cut after its last NUL.
  const unsigned char* strtab() const { return this->strtab_; }
  uint64_t strtab_size() const { return this->strtab_size_; }
  // The section index of .symtab entry X: its st_shndx, or the entry of
  // the extended index table for SHN_XINDEX (0 when the table lacks it).
  unsigned int elf_symbol_shndx(uint64_t x) const
  {
    // X must be below elf_symtab_count(); this is not checked here.
    elf::Sym<size, big_endian> e(this->elf_symtab_ + x * (size == 32 ? 16 : 24));
    unsigned int shndx = e.get_st_shndx();
    if (shndx != elf::SHN_XINDEX)
      return shndx;
    if (x >= this->elf_symtab_shndx_count_)
      return 0;
    return S32::readval(this->elf_symtab_shndx_ + 4 * x);
  }
  // An offset past the table gives an empty name; the length of the returned string is not bounded
  // by the table.
  const char* elf_symbol_name(uint32_t offset) const
  {
    return offset < this->elf_strtab_size_
               ? reinterpret_cast<const char*>(this->elf_strtab_ + offset) : "";
  }
  // The same with its length, which stops at the end of the table when a
  // damaged table leaves the name unterminated.
  const char* elf_symbol_name(uint32_t offset, size_t* length) const
  {
    // For example, with a 100-byte table, offset 95 and no NUL after it, the length is 5.
    if (offset >= this->elf_strtab_size_)
      {
        *length = 0;
        return "";
      }
    const char* name = reinterpret_cast<const char*>(this->elf_strtab_ + offset);
    *length = strnlen(name, this->elf_strtab_size_ - offset);
    return name;
  }
  // The string of the incremental string table at OFFSET, or null.
  const char* string(uint64_t offset) const
  {
    // Because strtab_size_ ends just after a NUL, every string returned here is terminated inside
    // the section.
    if (offset >= this->strtab_size_)
      return nullptr;
    return reinterpret_cast<const char*>(this->strtab_ + offset);
  }
  unsigned int version() const { return this->version_; }
  unsigned int input_count() const { return this->input_count_; }

  const char* command_line() const { return this->string(S32::readval(this->inputs_ + 8)); }

  // The type is the low byte of the 16-bit field at byte 20; input_flags returns the whole field,
  // type included.
  unsigned int input_type(unsigned int i) const
  { return S16::readval(this->entry(i) + 20) & 0xff; }
  unsigned int input_serial(unsigned int i) const { return S16::readval(this->entry(i) + 22); }
  const char* input_name(unsigned int i) const
  { return this->string(S32::readval(this->entry(i))); }
  uint32_t info_offset(unsigned int i) const { return S32::readval(this->entry(i) + 4); }
  unsigned int input_flags(unsigned int i) const { return S16::readval(this->entry(i) + 20); }
  // Word W of input I's info block; the caller knows the block holds it.
  uint32_t info_word(unsigned int i, uint64_t w) const
  { return S32::readval(this->inputs_ + this->info_offset(i) + 4 * w); }
  // The input index of an entry offset that setup checked.
  static unsigned int entry_index(uint32_t e) { return (e - 16) / 24; }
  // Seconds are a 64-bit word at byte 8 and nanoseconds a 32-bit word at byte 16.
  Timespec input_mtime(unsigned int i) const
  {
    Timespec t;
    t.seconds = static_cast<int64_t>(S64::readval(this->entry(i) + 8));
    t.nanoseconds = static_cast<int32_t>(S32::readval(this->entry(i) + 16));
    return t;
  }

 private:
  // Clearing has_data_ makes a reader that failed after the sections were located count as having
  // no data.
  const char* corrupt()
  {
    this->has_data_ = false;
    return _("incremental data from previous build is corrupt");
  }

  // The section's range is not checked here; setup calls this only after contains() has passed for
  // that section.
  const unsigned char* view(unsigned int i) const
  { return this->file_->data() + this->sh_offset(i); }

  const unsigned char* entry(unsigned int i) const { return this->inputs_ + 16 + 24 * i; }
  // e >= 16 is tested first so that e - 16 cannot wrap. For example, 16 gives entry 0 and 40 gives
  // entry 1, while 30 is rejected.
  bool valid_entry_offset(uint32_t e) const
  { return e >= 16 && (e - 16) % 24 == 0 && (e - 16) / 24 < this->input_count_; }

  const Previous_output* file_;
  uint64_t shoff_ = 0;
  uint64_t shnum_ = 0;
  unsigned int shstrndx_ = 0;
  const unsigned char* relocs_ = nullptr;
  uint64_t relocs_size_ = 0;
  const unsigned char* got_plt_ = nullptr;
  const unsigned char* digests_ = nullptr;
  uint64_t digests_offset_ = 0;
  uint64_t digests_size_ = 0;
  uint64_t got_plt_size_ = 0;
  // The number of 4-byte words in the incremental symtab section, which is also the number of
  // globals at the end of .symtab.
  uint64_t chain_words_ = 0;
  const unsigned char* elf_symtab_ = nullptr;
  uint64_t elf_symtab_count_ = 0;
  const unsigned char* elf_strtab_ = nullptr;
  const unsigned char* elf_symtab_shndx_ = nullptr;
  uint64_t elf_symtab_shndx_count_ = 0;
  // The full section size; unlike strtab_size_, it is not cut after the last NUL.
  uint64_t elf_strtab_size_ = 0;
  bool has_data_ = false;
  const unsigned char* inputs_ = nullptr;
  uint64_t inputs_size_ = 0;
  const unsigned char* strtab_ = nullptr;
  // The section size cut just after its last NUL byte.
  uint64_t strtab_size_ = 0;
  unsigned int version_ = 0;
  unsigned int input_count_ = 0;
};

} // namespace quarn

#endif // QUARN_LINKER_INCREMENTAL_PREVIOUS_H
