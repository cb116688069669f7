// What the library keeps behind a vusk handle, and the helpers its source
// files share.
#ifndef QUARN_LIBVUSK_INTERNAL_H
#define QUARN_LIBVUSK_INTERNAL_H

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "vusk.h"

namespace quarn
{
namespace vusk_impl
{

// A read-only mapping of a whole file, shared by an archive and its members.
class Mapped_file
{
 public:
  ~Mapped_file();
  // Null with the error set when the file cannot be opened or mapped.
  static std::shared_ptr<Mapped_file> open(const char* path);

  const unsigned char* data() const { return this->data_; }
  uint64_t size() const { return this->size_; }

 private:
  Mapped_file() = default;
  const unsigned char* data_ = nullptr;
  uint64_t size_ = 0;
  bool mapped_ = false;
};

struct Dwarf_lines;

// One archive member's place, found by walking the member headers.
struct Member_header
{
  uint64_t header_offset;   // of the 60-byte header in the archive
  uint64_t data_offset;     // of the data (thin: none, 0)
  uint64_t size;
  std::string name;
  // Thin archives: the member of a nested archive starts at this offset of
  // the nested file; the name is then the nested archive's path.
  uint64_t nested_origin;
  bool nested;
};

struct Dyn_state;

struct Version_name
{
  std::string name;
};

}  // namespace vusk_impl
}  // namespace quarn

struct vusk_file_data
{
  vusk_file_data();
  ~vusk_file_data();
  std::shared_ptr<quarn::vusk_impl::Mapped_file> map;
  // The file's bytes: the whole mapping, or a member's stretch of it.
  const unsigned char* contents = nullptr;
  uint64_t size = 0;
  // Offset of contents inside the mapped file (member data).
  uint64_t origin = 0;
  std::string name;
  // Why the bytes were not recognised (format vusk_unknown).
  vusk_error_type why_unrecognised = vusk_error_no_error;

  // ELF view.
  int elf_size = 0;
  bool big_endian = false;
  uint16_t e_type = 0;
  uint16_t e_machine = 0;
  uint32_t e_flags = 0;
  std::deque<vusk_section> sections;
  // ELF section index -> section, null for those not shown.
  std::vector<vusk_section*> by_index;
  // Raw section headers, decoded.
  struct Shdr_info
  {
    uint32_t name, type, link, info;
    uint64_t flags, addr, offset, size, entsize, addralign;
  };
  std::vector<Shdr_info> shdrs;
  // Names made by the library; a deque, so that earlier names stay put.
  std::deque<std::string> owned_names;

  // Symbol tables, read once.
  bool symtab_read = false, dynsym_read = false;
  bool symtab_bad = false, dynsym_bad = false;
  std::vector<vusk_symbol> symtab, dynsym;
  std::vector<vusk_symbol*> dynsym_ptrs;
  // The link hash entries that global symbols of symtab name, found on
  // first use (before indirect links are followed), for the table named.
  const vusk_link_hash_table* entries_table = nullptr;
  std::vector<vusk_link_hash_entry*> symtab_entries;
  // Version names by version index, and the hidden bit of definitions.
  bool versions_read = false;
  std::vector<std::string> version_names;

  // Relocations, per section index.
  std::unordered_map<unsigned int, std::vector<vusk_reloc>> relocs;
  std::unordered_map<unsigned int, vusk_howto> howtos;

  // Archive view.
  bool thin = false;
  std::vector<vusk_armap_entry> armap;
  std::vector<std::string> armap_names;
  const char* long_names = nullptr;
  uint64_t long_names_size = 0;
  uint64_t first_member_offset = 0;
  std::unordered_map<uint64_t, vusk*> elements;   // by header offset
  std::unordered_map<std::string, std::shared_ptr<quarn::vusk_impl::Mapped_file>> nested;
  // Member view: its header in the archive.
  uint64_t member_header_offset = 0;
  uint64_t member_next_offset = 0;

  // Output view: the link orders of every section, and the names of the
  // attributes sections already taken.
  std::deque<vusk_link_order> link_orders;
  // The last section appended and the count then, so that appending
  // needs no walk while nobody else changed the list.
  vusk_section* list_tail = nullptr;
  unsigned int list_tail_count = 0;
  std::vector<std::string> attributes_seen;
  // The build-id note: its style, section and the function run once the
  // output is written; and where vusk_bwrite writes next.
  std::string build_id_style;
  vusk_section* build_id_section = nullptr;
  bool (*after_write)(vusk* output) = nullptr;
  uint64_t write_position = 0;
  // Program headers a script declared, in order; the writer makes exactly
  // these when there are any.
  struct Phdr_record
  {
    unsigned int type;
    bool flags_given;
    unsigned int flags;
    bool at_given;
    uint64_t at;
    bool filehdr;
    bool phdrs;
    std::vector<vusk_section*> sections;
  };
  std::vector<Phdr_record> phdr_records;

  // Contents of sections the link made in memory (SEC_IN_MEMORY).
  std::unordered_map<const vusk_section*, std::vector<unsigned char>> memory_contents;

  // Output view: the dynamic sections and what they will hold.
  std::shared_ptr<quarn::vusk_impl::Dyn_state> dyn;

  // Contents the library made for sections of a file it created.
  std::unordered_map<const vusk_section*, std::vector<unsigned char>> made_contents;

  // Source lines, read on the first look-up.
  std::unique_ptr<quarn::vusk_impl::Dwarf_lines> lines;
};

namespace quarn
{
namespace vusk_impl
{

// Sets the error code and returns false / null / -1 for the callers' use.
bool fail(vusk_error_type error);

// The target for an ELF header, never null.
const vusk_target* target_for(unsigned int machine, int size, bool big_endian);
const vusk_target* default_target();

// Fills the ELF view of FILE from its bytes; false with the error set when
// the bytes are no ELF file or are malformed.
bool read_elf(vusk* file);
// Fills the archive view; false with the error set on malformed headers.
bool read_archive(vusk* file);
// A new handle over LENGTH bytes of MAP at ORIGIN, recognised.
vusk* open_view(const std::shared_ptr<Mapped_file>& map, uint64_t origin,
                uint64_t length, const std::string& name, vusk* archive);
// Reads the archive member header at OFFSET.
bool read_member_header(vusk* archive, uint64_t offset, Member_header* header);

// The contents of section index SHNDX, bounds-checked at reading time.
inline const unsigned char*
section_bytes(const vusk_file_data* d, unsigned int shndx)
{
  return d->contents + d->shdrs[shndx].offset;
}

// A string of a string-table section, or null when out of bounds or
// unterminated.
const char* string_at(const vusk_file_data* d, unsigned int strtab, uint64_t offset);

bool read_symbols(vusk* file, bool dynamic);

// The link hash entry of FILE's global symbol R_SYM (numbered from 1 as in
// relocations; symtab read and R_SYM in range), wrapping applied and
// indirect entries followed; null when the table has none. Relocations name
// the same symbols over and over: each name is looked up once per file.
vusk_link_hash_entry* symbol_entry(vusk_link_info* info, vusk* file, uint32_t r_sym);

// For an input section merged by vusk_merge_sections: the section that
// carries the merged bytes and the place of OFFSET in them.
bool merged_location(const vusk_section* section, uint64_t offset, vusk_section** carrier,
                     uint64_t* carrier_offset);

}  // namespace vusk_impl
}  // namespace quarn

#endif  // QUARN_LIBVUSK_INTERNAL_H
