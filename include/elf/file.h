// Recognising an ELF file from its first bytes.
//
// These checks only look at the identification bytes and the buffer's
// length; the wording of any message is left to the caller, which gets the
// offending byte back to format it.

#ifndef QUARN_ELF_FILE_H
#define QUARN_ELF_FILE_H

#include <cstddef>

#include "elf/constants.h"
#include "elf/records.h"

namespace quarn {
namespace elf {

// Whether the buffer starts with the four magic bytes.
inline bool
has_elf_magic(const unsigned char* p, size_t length)
{
  return (length >= static_cast<size_t>(SELFMAG)
          && p[EI_MAG0] == ELFMAG0
          && p[EI_MAG1] == ELFMAG1
          && p[EI_MAG2] == ELFMAG2
          && p[EI_MAG3] == ELFMAG3);
}

// Outcome of an identification check, in the order the checks run.
enum class Ident_status
{
  ok,
  // Fewer than EI_NIDENT bytes.
  too_short,
  // EI_VERSION is not EV_CURRENT (the byte is in `bad_byte`; 0 means none).
  bad_version,
  // EI_CLASS is neither ELFCLASS32 nor ELFCLASS64.
  bad_class,
  // EI_DATA is neither ELFDATA2LSB nor ELFDATA2MSB.
  bad_data,
  // Valid identification, but the buffer cannot hold the file header of
  // its class.
  too_short_for_header,
};

// What the identification bytes say.
struct Elf_ident
{
  Ident_status status;
  // 32 or 64 once the class is known, else 0.
  int size;
  // Meaningful once the data encoding is known (also with
  // too_short_for_header).
  bool big_endian;
  // The identification byte that failed its check.
  unsigned char bad_byte;
  unsigned char osabi;
  unsigned char abiversion;
};

// Checks the identification of an ELF file of `length` bytes (or of the
// first `length` bytes of one): version, class, data encoding, then that a
// whole file header of that class is present. The magic number is not
// tested here; see has_elf_magic.
inline Elf_ident
check_elf_ident(const unsigned char* p, size_t length)
{
  Elf_ident r = { Ident_status::ok, 0, false, 0, 0, 0 };
  if (length < static_cast<size_t>(EI_NIDENT))
    {
      r.status = Ident_status::too_short;
      return r;
    }
  r.osabi = p[EI_OSABI];
  r.abiversion = p[EI_ABIVERSION];

  if (p[EI_VERSION] != EV_CURRENT)
    {
      r.status = Ident_status::bad_version;
      r.bad_byte = p[EI_VERSION];
      return r;
    }

  if (p[EI_CLASS] == ELFCLASS32)
    r.size = 32;
  else if (p[EI_CLASS] == ELFCLASS64)
    r.size = 64;
  else
    {
      r.status = Ident_status::bad_class;
      r.bad_byte = p[EI_CLASS];
      return r;
    }

  if (p[EI_DATA] == ELFDATA2LSB)
    r.big_endian = false;
  else if (p[EI_DATA] == ELFDATA2MSB)
    r.big_endian = true;
  else
    {
      r.status = Ident_status::bad_data;
      r.bad_byte = p[EI_DATA];
      return r;
    }

  size_t need = (r.size == 32
                 ? static_cast<size_t>(Elf_sizes<32>::ehdr_size)
                 : static_cast<size_t>(Elf_sizes<64>::ehdr_size));
  if (length < need)
    r.status = Ident_status::too_short_for_header;
  return r;
}

// Fills the identification bytes of a file header: magic, class, data
// encoding, current version, OS/ABI and ABI version, zero padding.
template<int size, bool big_endian>
inline void
write_elf_ident(unsigned char* ident, unsigned char osabi = ELFOSABI_NONE,
                unsigned char abiversion = 0)
{
  static_assert(size == 32 || size == 64, "ELF class is 32 or 64");
  ident[EI_MAG0] = ELFMAG0;
  ident[EI_MAG1] = ELFMAG1;
  ident[EI_MAG2] = ELFMAG2;
  ident[EI_MAG3] = ELFMAG3;
  ident[EI_CLASS] = size == 32 ? ELFCLASS32 : ELFCLASS64;
  ident[EI_DATA] = big_endian ? ELFDATA2MSB : ELFDATA2LSB;
  ident[EI_VERSION] = static_cast<unsigned char>(EV_CURRENT);
  ident[EI_OSABI] = osabi;
  ident[EI_ABIVERSION] = abiversion;
  for (int i = EI_PAD; i < EI_NIDENT; ++i)
    ident[i] = 0;
}

} // namespace elf
} // namespace quarn

#endif // QUARN_ELF_FILE_H
