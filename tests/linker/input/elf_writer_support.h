// Shared-object images written on the spot, for inputs that real tools do
// not make: no DT_SONAME, no DT_NULL, wrong section links, duplicate
// version indexes. 32-bit ARM, either byte order.
#ifndef QUARN_TESTS_LINKER_INPUT_ELF_WRITER_SUPPORT_H
#define QUARN_TESTS_LINKER_INPUT_ELF_WRITER_SUPPORT_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/linker/input/input_support.h"

namespace elf_writer
{

// One dynamic symbol; VERSYM is its .gnu.version entry.
struct Dynsym
{
  std::string name;
  bool defined = true;
  uint16_t versym = 1;
  unsigned char binding = 1;
  unsigned char type = 2;
};

// One version needed of a file: (name, index).
typedef std::pair<std::string, uint16_t> Needed_version;

struct Shared_spec
{
  bool big_endian = false;
  // Dynamic entries in order: (tag, string); DT_NEEDED and DT_SONAME
  // strings go to .dynstr unless written "#N" (the raw value N); other tags
  // take the number in the string.
  std::vector<std::pair<int32_t, std::string>> dynamic;
  bool dt_null = true;
  std::vector<Dynsym> syms;
  // Version definitions: (index, name).
  std::vector<std::pair<uint16_t, std::string>> verdefs;
  // Needed files with their versions.
  std::vector<std::pair<std::string, std::vector<Needed_version>>> verneeds;
  bool with_versym = true;
  // The symbols in SHT_SYMTAB instead of SHT_DYNSYM.
  bool as_symtab = false;
  // Overrides of sh_link (-1 keeps the right value).
  int64_t versym_link = -1;
  int64_t verdef_link = -1;
  int64_t dynsym_link = -1;
  int64_t dynamic_link = -1;
  // Sections appended after the generated ones.
  std::vector<input_test::Section> extra;
};

// The file's bytes. Section order: .dynsym, .dynstr, .gnu.version,
// .gnu.version_d, .gnu.version_r (each only when present), .dynamic, the
// extra sections, .shstrtab.
std::string write_shared(const Shared_spec& spec);

} // namespace elf_writer

#endif // QUARN_TESTS_LINKER_INPUT_ELF_WRITER_SUPPORT_H
