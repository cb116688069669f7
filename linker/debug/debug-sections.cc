/*
 * Indexes an object's debug sections by name, together with its relocation sections and first
 * symbol table, and reads the relocations aimed at one debug section. Debug_section_map::build
 * scans the section headers once. Debug_relocs::load_for then asks the map for the relocation
 * section that targets a section and for the symbol table, and hands both to load. load dispatches
 * on ELF class and byte order to read_debug_relocs. Debug_section_data holds one section's bytes
 * and frees them only when expanding the section produced a new buffer.
 */
#include "linker/debug/debug-sections.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "elf/elf.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/reloc/reloc-cursor.h"

namespace quarn
{

// Debug_section_map.

namespace
{

struct Debug_name
{
  const char* suffix;
  Debug_section_map::Kind kind;
};

// Suffixes matched after ".debug_" or ".zdebug_". The match includes the terminating NUL, so
// "line" never matches "line_str" and the table order does not matter.
const Debug_name debug_names[] = {
  { "abbrev", Debug_section_map::ABBREV },
  { "str", Debug_section_map::STR },
  { "line", Debug_section_map::LINE },
  { "line_str", Debug_section_map::LINE_STR },
  { "str_offsets", Debug_section_map::STR_OFFSETS },
  { "addr", Debug_section_map::ADDR },
  { "ranges", Debug_section_map::RANGES },
  { "rnglists", Debug_section_map::RNGLISTS },
  { "pubnames", Debug_section_map::PUBNAMES },
  { "pubtypes", Debug_section_map::PUBTYPES },
  { "gnu_pubnames", Debug_section_map::GNU_PUBNAMES },
  { "gnu_pubtypes", Debug_section_map::GNU_PUBTYPES },
};

} // namespace

template<int size, bool big_endian>
void
Debug_section_map::sized_build(Object* object)
{
  typedef elf::Shdr<size, big_endian> Shdr;
  const int shdr_size = elf::Elf_sizes<size>::shdr_size;
  const int ehdr_size = elf::Elf_sizes<size>::ehdr_size;
  unsigned int shnum = object->shnum();
  // With no section headers the map stays empty.
  if (shnum == 0)
    return;
  elf::Ehdr<size, big_endian> ehdr(object->view(0, ehdr_size));
  uint64_t shoff = ehdr.get_e_shoff();
  const unsigned char* shdrs = object->view(shoff, static_cast<uint64_t>(shnum) * shdr_size);
  unsigned int shstrndx = ehdr.get_e_shstrndx();
  // Under SHN_XINDEX the real string table index is kept in sh_link of section header 0.
  if (shstrndx == elf::SHN_XINDEX)
    shstrndx = Shdr(shdrs).get_sh_link();
  // A bad string table index skips the whole scan, so no relocation sections or symbol table are
  // recorded either.
  if (shstrndx >= shnum)
    return;
  Shdr names_shdr(shdrs + shstrndx * shdr_size);
  uint64_t names_size = names_shdr.get_sh_size();
  // With an empty string table, named sections are skipped, but relocation sections and the symbol
  // table are still recorded.
  const char* names = names_size == 0 ? nullptr
                                      : reinterpret_cast<const char*>(
                                          object->view(names_shdr.get_sh_offset(), names_size));
  // Starts at 1 because section 0 is the null header.
  for (unsigned int i = 1; i < shnum; ++i)
    {
      Shdr shdr(shdrs + i * shdr_size);
      uint32_t type = shdr.get_sh_type();
      if (type == elf::SHT_REL || type == elf::SHT_RELA)
        {
          // sh_info holds the index of the section these relocations apply to.
          this->reloc_sections_.push_back(Reloc_section{ shdr.get_sh_info(), i, type });
          continue;
        }
      if (type == elf::SHT_SYMTAB)
        {
          // Only the first symbol table is kept.
          if (this->symtab_ == 0)
            this->symtab_ = i;
          continue;
        }
      uint32_t name = shdr.get_sh_name();
      if (names == nullptr || name >= names_size)
        continue;
      const char* n = names + name;
      uint64_t room = names_size - name;
      const char* rest;
      // room must exceed the prefix length, so at least one byte after the prefix lies inside the
      // string table.
      if (room > 7 && memcmp(n, ".debug_", 7) == 0)
        rest = n + 7;
      else if (room > 8 && memcmp(n, ".zdebug_", 8) == 0)
        rest = n + 8;
      else
        continue;
      size_t rest_room = static_cast<size_t>(names + names_size - rest);
      for (const Debug_name& d : debug_names)
        {
          size_t len = strlen(d.suffix);
          // len < rest_room keeps the compared NUL inside the table: "abbrev" (len 6) needs at
          // least 7 bytes left.
          if (len < rest_room && memcmp(rest, d.suffix, len + 1) == 0)
            {
              // When two sections share a kind, the first one wins.
              if (this->sections_[d.kind] == 0)
                this->sections_[d.kind] = i;
              break;
            }
        }
    }
}

// Resets the whole map first, so a rebuild for another object keeps nothing from the last one.
// Only ELF classes 32 and 64 are expected.
void
Debug_section_map::build(Object* object)
{
  *this = Debug_section_map();
  this->object_ = object;
  int elfsize = object->elfsize();
  bool big_endian = object->is_big_endian();
  if (elfsize == 32)
    {
      if (big_endian)
        this->sized_build<32, true>(object);
      else
        this->sized_build<32, false>(object);
    }
  else if (elfsize == 64)
    {
      if (big_endian)
        this->sized_build<64, true>(object);
      else
        this->sized_build<64, false>(object);
    }
  else
    quarn_unreachable();
}

unsigned int
Debug_section_map::reloc_section(unsigned int shndx, unsigned int* type) const
{
  // Linear search; the first relocation section targeting SHNDX wins. On 0, *type is left
  // untouched.
  for (const Reloc_section& r : this->reloc_sections_)
    if (r.target == shndx)
      {
        *type = r.type;
        return r.shndx;
      }
  return 0;
}

// Debug_section_data.

bool
Debug_section_data::load(Object* object, unsigned int shndx)
{
  // Released first, so a failed load leaves the object empty instead of holding the previous
  // section.
  this->release();
  if (shndx == 0 || shndx >= object->shnum())
    return false;
  uint64_t len;
  bool is_new;
  const unsigned char* p = object->expanded_section_contents(shndx, &len, &is_new);
  if (p == nullptr)
    return false;
  this->shndx_ = shndx;
  this->start_ = p;
  this->end_ = p + len;
  // Only a newly made buffer is recorded for release to free. Otherwise the bytes stay the
  // object's.
  if (is_new)
    this->owned_ = const_cast<unsigned char*>(p);
  return true;
}

void
Debug_section_data::release()
{
  free(this->owned_);
  this->owned_ = nullptr;
  this->shndx_ = 0;
  this->start_ = nullptr;
  this->end_ = nullptr;
}

// Debug_relocs.

namespace
{

template<int size, bool big_endian>
bool
read_debug_relocs(Object* object, const unsigned char* symbols, uint64_t symbols_size,
                  unsigned int reloc_shndx, unsigned int reloc_type,
                  std::vector<Debug_relocs::Entry>* entries)
{
  Reloc_cursor<size, big_endian> cursor;
  if (!cursor.initialize(object, reloc_shndx, reloc_type))
    return false;
  const uint64_t sym_size = elf::Elf_sizes<size>::sym_size;
  // Only whole symbols count; relocations naming an index at or beyond this are skipped.
  const uint64_t count = symbols_size / sym_size;
  // Takes the relocation at the cursor's next offset, then moves on with skip_to past that offset;
  // -1 ends the loop.
  for (int64_t offset = cursor.peek_offset(); offset != -1;
       cursor.skip_to(offset + 1), offset = cursor.peek_offset())
    {
      unsigned int symndx = cursor.peek_symbol_index();
      if (symndx >= count)
        continue;
      elf::Sym<size, big_endian> sym(symbols + symndx * sym_size);
      unsigned int shndx = sym.get_st_shndx();
      // An extended index is resolved through the object's xindex, built on first need. Other
      // reserved indexes such as absolute or common symbols are skipped.
      if (shndx == elf::SHN_XINDEX)
        {
          if (object->xindex() == nullptr)
            object->set_xindex(object->initialize_xindex());
          shndx = object->xindex()->shndx_for_symbol(object, symndx);
        }
      else if (shndx >= elf::SHN_LORESERVE)
        continue;
      // Undefined symbols give no entry.
      if (shndx == 0)
        continue;
      // Symbol value plus addend: value 0x40 with addend 8 gives target 0x48.
      int64_t target = static_cast<int64_t>(sym.get_st_value()) + cursor.peek_addend();
      entries->push_back(Debug_relocs::Entry{ static_cast<uint64_t>(offset), target, shndx });
    }
  return true;
}

} // namespace

bool
Debug_relocs::load(Object* object, const unsigned char* symbols, uint64_t symbols_size,
                   unsigned int reloc_shndx, unsigned int reloc_type)
{
  this->clear();
  // The REL/RELA kind is set even when there is no relocation section.
  this->set_is_rela(reloc_type == elf::SHT_RELA);
  // No relocation section is success with no entries.
  if (reloc_shndx == 0)
    return true;
  if (symbols == nullptr)
    return false;
  int elfsize = object->elfsize();
  bool big_endian = object->is_big_endian();
  bool ok;
  if (elfsize == 32)
    ok = big_endian ? read_debug_relocs<32, true>(object, symbols, symbols_size, reloc_shndx,
                                                  reloc_type, &this->entries())
                    : read_debug_relocs<32, false>(object, symbols, symbols_size, reloc_shndx,
                                                   reloc_type, &this->entries());
  else if (elfsize == 64)
    ok = big_endian ? read_debug_relocs<64, true>(object, symbols, symbols_size, reloc_shndx,
                                                  reloc_type, &this->entries())
                    : read_debug_relocs<64, false>(object, symbols, symbols_size, reloc_shndx,
                                                   reloc_type, &this->entries());
  else
    quarn_unreachable();
  // Entries are sorted even when reading failed, and those read before the failure are kept.
  this->sort_entries();
  return ok;
}

bool
Debug_relocs::load_for(const Debug_section_map& map, unsigned int shndx)
{
  this->clear();
  unsigned int type = 0;
  unsigned int reloc_shndx = map.reloc_section(shndx, &type);
  if (reloc_shndx == 0)
    return true;
  Object* object = map.object();
  uint64_t symbols_size = 0;
  const unsigned char* symbols = nullptr;
  // Without a symbol table, symbols stays null, so load reports failure for a section that has
  // relocations.
  if (map.symtab_section() != 0)
    symbols = object->section_contents(map.symtab_section(), &symbols_size, false);
  return this->load(object, symbols, symbols_size, reloc_shndx, type);
}

} // namespace quarn
