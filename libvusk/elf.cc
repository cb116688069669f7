// The ELF view of a handle: file header, section headers and the sections
// shown to callers.  Every offset and size is checked against the file
// here, so later readers can index the contents without checks of their
// own.
#include <cstring>

#include "elf/elf.h"
#include "libvusk/internal.h"

namespace quarn
{
namespace vusk_impl
{

namespace
{

using namespace elf;

// Compares only strlen(prefix) bytes, so a shorter S fails at its terminator and an empty prefix
// matches every name.
bool
starts_with(const char* s, const char* prefix)
{
  return strncmp(s, prefix, strlen(prefix)) == 0;
}

// True for any name that begins with one of the five prefixes; read_elf_sized uses it for
// SEC_DEBUGGING and for the file's VUSK_HAS_DEBUG flag.
bool
is_debug_name(const char* name)
{
  return (starts_with(name, ".debug") || starts_with(name, ".zdebug")
          || starts_with(name, ".gnu.linkonce.wi.") || starts_with(name, ".line")
          || starts_with(name, ".stab"));
}

// Maps ELF type and flags onto SEC_ flags. Example: an SHT_NOBITS section with SHF_ALLOC|SHF_WRITE
// gets only SEC_ALLOC: it has no contents, no load, is not code, and is not data because it is
// neither progbits nor TLS. Adding SHF_TLS makes it SEC_ALLOC|SEC_DATA|SEC_THREAD_LOCAL.
unsigned int
section_flags(const vusk_file_data::Shdr_info& s, const char* name)
{
  unsigned int f = 0;
  if (s.type != SHT_NULL && s.type != SHT_NOBITS)
    f |= SEC_HAS_CONTENTS;
  if ((s.flags & SHF_ALLOC) != 0)
    {
      f |= SEC_ALLOC;
      if (s.type != SHT_NOBITS)
        f |= SEC_LOAD;
      if ((s.flags & SHF_EXECINSTR) != 0)
        f |= SEC_CODE;
      else if (s.type != SHT_NOBITS || (s.flags & SHF_TLS) != 0)
        f |= SEC_DATA;
    }
  // Applies to unallocated sections too, so every non-writable section is read-only, debug
  // sections included.
  if ((s.flags & SHF_WRITE) == 0)
    f |= SEC_READONLY;
  if ((s.flags & SHF_TLS) != 0)
    f |= SEC_THREAD_LOCAL;
  if ((s.flags & SHF_EXCLUDE) != 0)
    f |= SEC_EXCLUDE;
  if ((s.flags & SHF_MERGE) != 0)
    f |= SEC_MERGE;
  if ((s.flags & SHF_STRINGS) != 0)
    f |= SEC_STRINGS;
  // Group sections are always excluded, whatever their flags say.
  if (s.type == SHT_GROUP)
    f |= SEC_GROUP | SEC_EXCLUDE;
  // Only unallocated sections count as debugging, even when an allocated one has a debug-like
  // name.
  if ((s.flags & SHF_ALLOC) == 0 && is_debug_name(name))
    f |= SEC_DEBUGGING;
  return f;
}

// Sections that are tables of the file rather than contents: the symbol
// and string tables and, in relocatable files, the relocation sections
// (their entries belong to the sections they apply to).
bool
shown(const vusk_file_data* d, unsigned int i)
{
  const vusk_file_data::Shdr_info& s = d->shdrs[i];
  switch (s.type)
    {
    case SHT_NULL:
    case SHT_SYMTAB:
    case SHT_SYMTAB_SHNDX:
      return false;
    case SHT_STRTAB:
      return (s.flags & SHF_ALLOC) != 0;
    case SHT_REL:
    case SHT_RELA:
      // A relocation section is shown when it is allocated or when its sh_info names no usable
      // section (0 or past the last header). The marking loop in read_elf_sized depends on this: a
      // relocation section that is not shown always has sh_info in range, so by_index[s.info] is a
      // valid index.
      return (s.flags & SHF_ALLOC) != 0 || s.info == 0 || s.info >= d->shdrs.size();
    default:
      return true;
    }
}

// Gives the smallest p with 2^p >= align, capped at 63. 0 and 1 give 0, 16 gives 4, and a
// non-power such as 24 rounds up to 5.
unsigned int
log2_of(uint64_t align)
{
  unsigned int p = 0;
  while (p < 63 && (static_cast<uint64_t>(1) << p) < align)
    ++p;
  return p;
}

// Called by read_elf once the identification check passed for this class and byte order. On any
// failure it returns false with the error set, and D may be left partly filled.
template<int size, bool big_endian>
bool
read_elf_sized(vusk* file)
{
  vusk_file_data* d = file->data;
  const unsigned char* p = d->contents;
  Ehdr<size, big_endian> eh(p);
  d->elf_size = size;
  d->big_endian = big_endian;
  d->e_type = eh.get_e_type();
  d->e_machine = eh.get_e_machine();
  d->e_flags = eh.get_e_flags();
  file->start_address = eh.get_e_entry();
  file->target = target_for(d->e_machine, size, big_endian);
  if (file->target == nullptr)
    return fail(vusk_error_file_not_recognized);

  const int shdr_size = Elf_sizes<size>::shdr_size;
  uint64_t shoff = eh.get_e_shoff();
  uint64_t shnum = eh.get_e_shnum();
  unsigned int shstrndx = eh.get_e_shstrndx();
  // A zero e_shoff means the file has no section headers, so the count is forced to 0 whatever
  // e_shnum says.
  if (shoff != 0)
    {
      if (eh.get_e_shentsize() != shdr_size)
        return fail(vusk_error_bad_value);
      // The first header must fit, because extended numbering reads the real count and
      // string-table index from it.
      if (shoff > d->size || d->size - shoff < static_cast<uint64_t>(shdr_size))
        return fail(vusk_error_file_truncated);
      Shdr<size, big_endian> first(p + shoff);
      // ELF extended numbering: e_shnum 0 puts the count in header 0's sh_size, and SHN_XINDEX
      // puts the name-table index in header 0's sh_link.
      if (shnum == 0)
        shnum = first.get_sh_size();
      if (shstrndx == SHN_XINDEX)
        shstrndx = first.get_sh_link();
      // Dividing avoids overflow. With a 1000-byte file, shoff 900 and 64-byte headers, at most 1
      // header fits, so shnum 2 fails.
      if (shnum > (d->size - shoff) / shdr_size)
        return fail(vusk_error_file_truncated);
    }
  else
    shnum = 0;

  d->shdrs.resize(shnum);
  for (uint64_t i = 0; i < shnum; ++i)
    {
      Shdr<size, big_endian> sh(p + shoff + i * shdr_size);
      vusk_file_data::Shdr_info& s = d->shdrs[i];
      s.name = sh.get_sh_name();
      s.type = sh.get_sh_type();
      s.flags = sh.get_sh_flags();
      s.addr = sh.get_sh_addr();
      s.offset = sh.get_sh_offset();
      s.size = sh.get_sh_size();
      s.link = sh.get_sh_link();
      s.info = sh.get_sh_info();
      s.entsize = sh.get_sh_entsize();
      s.addralign = sh.get_sh_addralign();
      // Header 0 and NOBITS/NULL sections own no file bytes and are not checked. Every other
      // section's offset+size is checked against the file without overflow, and section_bytes and
      // vusk_get_section_contents rely on that later.
      if (i != 0 && s.type != SHT_NOBITS && s.type != SHT_NULL
          && (s.offset > d->size || s.size > d->size - s.offset))
        return fail(vusk_error_file_truncated);
    }
  // An unusable name-table index becomes 0; every shown section is then named "".
  if (shnum != 0 && (shstrndx >= shnum || d->shdrs[shstrndx].type != SHT_STRTAB))
    shstrndx = 0;

  d->by_index.assign(shnum, nullptr);
  // TAIL points at the link to fill next, so sections join the list in header order with no walk.
  vusk_section** tail = &file->sections;
  for (unsigned int i = 1; i < shnum; ++i)
    {
      if (!shown(d, i))
        continue;
      const vusk_file_data::Shdr_info& s = d->shdrs[i];
      // With a valid name table, a name that string_at rejects fails the whole read rather than
      // showing a nameless section.
      const char* name = shstrndx != 0 ? string_at(d, shstrndx, s.name) : nullptr;
      if (name == nullptr)
        {
          if (shstrndx != 0)
            return fail(vusk_error_bad_value);
          name = "";
        }
      // The sections are a deque, so pointers taken earlier stay valid as more are added.
      d->sections.emplace_back();
      vusk_section* sec = &d->sections.back();
      sec->name = name;
      sec->index = i;
      sec->flags = section_flags(s, name);
      sec->vma = s.addr;
      sec->lma = s.addr;
      sec->size = s.size;
      sec->alignment_power = log2_of(s.addralign);
      sec->owner = file;
      // NOBITS sections have no bytes in the file, so their filepos is 0.
      sec->filepos = s.type == SHT_NOBITS ? 0 : s.offset;
      sec->elf_type = s.type;
      sec->elf_flags = s.flags;
      sec->elf_link = s.link;
      sec->elf_info = s.info;
      sec->elf_entsize = s.entsize;
      d->by_index[i] = sec;
      *tail = sec;
      tail = &sec->next;
      ++file->section_count;
    }

  // Relocation sections of relocatable files mark their targets.
  bool has_symtab = false, has_dynsym = false;
  for (unsigned int i = 1; i < shnum; ++i)
    {
      const vusk_file_data::Shdr_info& s = d->shdrs[i];
      if (s.type == SHT_SYMTAB)
        has_symtab = true;
      if (s.type == SHT_DYNSYM)
        has_dynsym = true;
      // Only hidden relocation sections are folded into their target, so s.info is in range here.
      // A zero entsize is skipped to avoid dividing by it. Example: 240 bytes of 24-byte entries
      // add 10 to reloc_count.
      if ((s.type == SHT_REL || s.type == SHT_RELA) && !shown(d, i)
          && d->by_index[s.info] != nullptr && s.entsize != 0)
        {
          vusk_section* target = d->by_index[s.info];
          target->flags |= SEC_RELOC;
          target->reloc_count += s.size / s.entsize;
          file->flags |= VUSK_HAS_RELOC;
        }
      // Only shown sections feed VUSK_HAS_DEBUG, through the name given to them above.
      if (d->by_index[i] != nullptr && is_debug_name(d->by_index[i]->name))
        file->flags |= VUSK_HAS_DEBUG;
    }
  if (has_symtab || has_dynsym)
    file->flags |= VUSK_HAS_SYMS;
  if (d->e_type == ET_EXEC)
    file->flags |= VUSK_EXEC_P | VUSK_D_PAGED;
  if (d->e_type == ET_DYN)
    file->flags |= VUSK_DYNAMIC | VUSK_D_PAGED;

  if (d->e_type == ET_CORE)
    {
      // Core files: one section per program header, named by kind.
      uint64_t phoff = eh.get_e_phoff();
      unsigned int phnum = eh.get_e_phnum();
      const int phdr_size = Elf_sizes<size>::phdr_size;
      // These checks run only when phnum is nonzero. A wrong e_phentsize is reported as
      // truncation, like a table that runs past the end.
      if (phnum != 0
          && (eh.get_e_phentsize() != phdr_size || phoff > d->size
              || phnum > (d->size - phoff) / phdr_size))
        return fail(vusk_error_file_truncated);
      for (unsigned int i = 0; i < phnum; ++i)
        {
          Phdr<size, big_endian> ph(p + phoff + i * phdr_size);
          uint64_t off = ph.get_p_offset(), filesz = ph.get_p_filesz();
          // Each segment's file bytes must lie inside the file, the same rule the section headers
          // follow.
          if (off > d->size || filesz > d->size - off)
            return fail(vusk_error_file_truncated);
          // The program-header index makes each name unique, for example "load0", "note1", "seg2".
          // These sections get no ELF index and no by_index slot.
          const char* kind = ph.get_p_type() == PT_NOTE ? "note" : ph.get_p_type() == PT_LOAD ? "load" : "seg";
          // owned_names is a deque, so the c_str pointer taken from the back stays valid as more
          // names are pushed.
          d->owned_names.push_back(std::string(kind) + std::to_string(i));
          d->sections.emplace_back();
          vusk_section* sec = &d->sections.back();
          sec->name = d->owned_names.back().c_str();
          sec->flags = SEC_HAS_CONTENTS;
          if (ph.get_p_type() == PT_LOAD)
            {
              sec->flags |= SEC_ALLOC | SEC_LOAD;
              if ((ph.get_p_flags() & PF_X) != 0)
                sec->flags |= SEC_CODE;
              if ((ph.get_p_flags() & PF_W) == 0)
                sec->flags |= SEC_READONLY;
            }
          sec->vma = ph.get_p_vaddr();
          sec->lma = ph.get_p_paddr();
          sec->size = filesz;
          sec->owner = file;
          sec->filepos = off;
          *tail = sec;
          tail = &sec->next;
          ++file->section_count;
        }
    }
  return true;
}

}  // namespace

bool
read_elf(vusk* file)
{
  vusk_file_data* d = file->data;
  Elf_ident id = check_elf_ident(d->contents, d->size);
  // A header too short to read counts as truncation; any other identification failure means the
  // bytes are not a usable ELF file.
  if (id.status == Ident_status::too_short || id.status == Ident_status::too_short_for_header)
    return fail(vusk_error_file_truncated);
  if (id.status != Ident_status::ok)
    return fail(vusk_error_file_not_recognized);
  if (id.size == 32)
    return id.big_endian ? read_elf_sized<32, true>(file) : read_elf_sized<32, false>(file);
  return id.big_endian ? read_elf_sized<64, true>(file) : read_elf_sized<64, false>(file);
}

}  // namespace vusk_impl
}  // namespace quarn
