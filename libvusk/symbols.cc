// Symbol tables: the static and dynamic ELF tables turned into vusk_symbol
// records, their class letters and version texts.
#include <cstdlib>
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


// Returns the first section of TYPE, or 0, which is the null section's index and never a table.
unsigned int
find_table(const vusk_file_data* d, uint32_t type)
{
  for (unsigned int i = 1; i < d->shdrs.size(); ++i)
    if (d->shdrs[i].type == type)
      return i;
  return 0;
}

template<int size, bool big_endian>
bool
read_table(vusk* file, unsigned int shndx, bool dynamic, std::vector<vusk_symbol>* out)
{
  vusk_file_data* d = file->data;
  const vusk_file_data::Shdr_info& s = d->shdrs[shndx];
  const int sym_size = Elf_sizes<size>::sym_size;
  // A table whose entry size is not the class's symbol size, or whose sh_link is not a string
  // table, is rejected before any entry is read.
  if (s.entsize != static_cast<uint64_t>(sym_size) || s.link >= d->shdrs.size()
      || d->shdrs[s.link].type != SHT_STRTAB)
    return fail(vusk_error_bad_value);
  // A trailing partial entry is dropped by the division.
  uint64_t count = s.size / sym_size;
  // Extended section indexes, when the table has them.
  const unsigned char* xindex = nullptr;
  // An SHT_SYMTAB_SHNDX section is used only if it links to this table and holds four bytes per
  // entry. If several qualify, the last one wins.
  for (unsigned int i = 1; i < d->shdrs.size(); ++i)
    if (d->shdrs[i].type == SHT_SYMTAB_SHNDX && d->shdrs[i].link == shndx
        && d->shdrs[i].size / 4 >= count)
      xindex = section_bytes(d, i);
  // Version indexes of the dynamic table.
  const unsigned char* versym = nullptr;
  if (dynamic)
    {
      unsigned int v = find_table(d, SHT_GNU_versym);
      // Version indexes take two bytes per entry. A section that is too short is ignored, and
      // every symbol then gets versym 0.
      if (v != 0 && d->shdrs[v].size / 2 >= count)
        versym = section_bytes(d, v);
    }
  bool relocatable = d->e_type == ET_REL;
  const unsigned char* p = section_bytes(d, shndx);
  out->clear();
  out->reserve(count == 0 ? 0 : count - 1);
  // Entry 0 is ELF's null symbol and is skipped, so output slot i - 1 holds ELF symbol i. Every
  // caller that maps an ELF index back subtracts one.
  for (uint64_t i = 1; i < count; ++i)
    {
      Sym<size, big_endian> sym(p + i * sym_size);
      vusk_symbol v = {};
      v.owner = file;
      // A name offset outside the string table fails the whole read.
      v.name = string_at(d, s.link, sym.get_st_name());
      if (v.name == nullptr)
        return fail(vusk_error_bad_value);
      uint32_t st_shndx = sym.get_st_shndx();
      // SHN_XINDEX is replaced by the real index only when an extended index table was found.
      if (st_shndx == SHN_XINDEX && xindex != nullptr)
        st_shndx = Swap<32, big_endian>::readval(xindex + i * 4);
      unsigned char type = sym.get_st_type();
      unsigned char bind = sym.get_st_bind();
      v.is_elf = true;
      v.elf.size = sym.get_st_size();
      v.elf.info = sym.get_st_info();
      v.elf.other = sym.get_st_other();
      v.elf.shndx = st_shndx;
      v.elf.versym = versym != nullptr ? Swap<16, big_endian>::readval(versym + i * 2) : 0;
      uint64_t value = sym.get_st_value();
      // Picks the symbol's section in order: undefined, absolute, common (including x86-64 large
      // common), a known section, or absolute for an index with no section.
      if (st_shndx == SHN_UNDEF)
        v.section = &vusk_und_section;
      else if (st_shndx == SHN_ABS)
        v.section = &vusk_abs_section;
      else if (st_shndx == SHN_COMMON
               || (d->e_machine == EM_X86_64 && st_shndx == SHN_X86_64_LCOMMON))
        {
          v.section = &vusk_com_section;
          // The value of a common symbol is its size.
          value = sym.get_st_size();
        }
      else if (st_shndx < d->by_index.size() && d->by_index[st_shndx] != nullptr)
        {
          v.section = d->by_index[st_shndx];
          // In linked files st_value is an address. Subtracting the section's vma makes it
          // section-relative as in relocatable files, so 0x401010 in a section at 0x401000 becomes
          // 0x10.
          if (!relocatable)
            value -= v.section->vma;
        }
      else
        v.section = &vusk_abs_section;
      v.value = value;

      // VSYM_GLOBAL is set only for defined, non-common global bindings; an undefined or common
      // global gets no binding flag.
      if (bind == STB_LOCAL)
        v.flags |= VSYM_LOCAL;
      else if (bind == STB_WEAK)
        v.flags |= VSYM_WEAK;
      else if (bind == STB_GNU_UNIQUE)
        v.flags |= VSYM_UNIQUE_GLOBAL;
      else if (st_shndx != SHN_UNDEF && st_shndx != SHN_COMMON)
        v.flags |= VSYM_GLOBAL;
      switch (type)
        {
        case STT_SECTION:
          v.flags |= VSYM_SECTION_SYM | VSYM_DEBUGGING;
          // A section symbol with an empty name takes its section's name.
          if (v.name[0] == '\0' && v.section->name != nullptr)
            v.name = v.section->name;
          break;
        case STT_FILE:
          v.flags |= VSYM_FILE | VSYM_DEBUGGING;
          break;
        case STT_FUNC:
          v.flags |= VSYM_FUNCTION;
          break;
        case STT_OBJECT:
        case STT_COMMON:
          v.flags |= VSYM_OBJECT;
          break;
        case STT_TLS:
          v.flags |= VSYM_THREAD_LOCAL;
          break;
        case STT_GNU_IFUNC:
          v.flags |= VSYM_INDIRECT_FUNCTION | VSYM_FUNCTION;
          break;
        default:
          break;
        }
      if (dynamic)
        v.flags |= VSYM_DYNAMIC;
      out->push_back(v);
    }
  return true;
}

// The version names of the dynamic table: definitions and needs, by index.
template<int size, bool big_endian>
void
read_versions(vusk_file_data* d)
{
  // Set first so that the sections are not parsed again on later reads, whatever this walk finds.
  d->versions_read = true;
  for (unsigned int i = 1; i < d->shdrs.size(); ++i)
    {
      const vusk_file_data::Shdr_info& s = d->shdrs[i];
      if (s.type != SHT_GNU_verdef && s.type != SHT_GNU_verneed)
        continue;
      const unsigned char* p = section_bytes(d, i);
      uint64_t off = 0;
      // At most sh_info entries; every step is bounds-checked.
      for (unsigned int n = 0; n < s.info && off < s.size; ++n)
        {
          if (s.type == SHT_GNU_verdef)
            {
              // A Verdef record is 20 bytes; a shorter remainder stops the walk.
              if (s.size - off < 20)
                break;
              Verdef<size, big_endian> vd(p + off);
              // The hidden bit is masked off, leaving the index that symbols refer to through
              // versym.
              unsigned int ndx = vd.get_vd_ndx() & 0x7fff;
              uint64_t aux = off + vd.get_vd_aux();
              // Only the first auxiliary entry is read, since it names the version itself. A
              // Verdaux is 8 bytes, so aux must leave room for one.
              if (vd.get_vd_cnt() > 0 && aux <= s.size - 8)
                {
                  Verdaux<size, big_endian> va(p + aux);
                  const char* name = string_at(d, s.link, va.get_vda_name());
                  if (name != nullptr && ndx < 0x8000)
                    {
                      if (d->version_names.size() <= ndx)
                        d->version_names.resize(ndx + 1);
                      d->version_names[ndx] = name;
                    }
                }
              // A zero vd_next marks the last definition; each offset is relative to the current
              // record.
              if (vd.get_vd_next() == 0)
                break;
              off += vd.get_vd_next();
            }
          else
            {
              // A Verneed record is 16 bytes; a shorter remainder stops the walk.
              if (s.size - off < 16)
                break;
              Verneed<size, big_endian> vn(p + off);
              uint64_t aux = off + vn.get_vn_aux();
              // Each need carries vn_cnt Vernaux records of 16 bytes, chained by vna_next.
              // vna_other is the index that symbols use for that version.
              for (unsigned int k = 0; k < vn.get_vn_cnt() && aux <= s.size - 16; ++k)
                {
                  Vernaux<size, big_endian> va(p + aux);
                  unsigned int ndx = va.get_vna_other() & 0x7fff;
                  const char* name = string_at(d, s.link, va.get_vna_name());
                  if (name != nullptr)
                    {
                      if (d->version_names.size() <= ndx)
                        d->version_names.resize(ndx + 1);
                      d->version_names[ndx] = name;
                    }
                  if (va.get_vna_next() == 0)
                    break;
                  aux += va.get_vna_next();
                }
              if (vn.get_vn_next() == 0)
                break;
              off += vn.get_vn_next();
            }
        }
    }
}

template<int size, bool big_endian>
bool
read_symbols_sized(vusk* file, bool dynamic)
{
  vusk_file_data* d = file->data;
  // A missing table is not an error: the output stays empty and the read succeeds.
  unsigned int shndx = find_table(d, dynamic ? SHT_DYNSYM : SHT_SYMTAB);
  std::vector<vusk_symbol>* out = dynamic ? &d->dynsym : &d->symtab;
  if (shndx == 0)
    return true;
  // Version names are read before the dynamic table so that vusk_symbol_version_text can resolve
  // versym values.
  if (dynamic && !d->versions_read)
    read_versions<size, big_endian>(d);
  return read_table<size, big_endian>(file, shndx, dynamic, out);
}

}  // namespace

bool
read_symbols(vusk* file, bool dynamic)
{
  vusk_file_data* d = file->data;
  bool& done = dynamic ? d->dynsym_read : d->symtab_read;
  bool& bad = dynamic ? d->dynsym_bad : d->symtab_bad;
  // Each table is read once. Later calls return the cached result and repeat the earlier failure
  // if there was one.
  if (done)
    return bad ? fail(vusk_error_bad_value) : true;
  // Marked done before reading, so a failed read is never retried.
  done = true;
  if (file->format != vusk_object && file->format != vusk_core)
    {
      bad = true;
      return fail(vusk_error_invalid_operation);
    }
  bool ok;
  if (d->elf_size == 32)
    ok = d->big_endian ? read_symbols_sized<32, true>(file, dynamic)
                       : read_symbols_sized<32, false>(file, dynamic);
  else
    ok = d->big_endian ? read_symbols_sized<64, true>(file, dynamic)
                       : read_symbols_sized<64, false>(file, dynamic);
  if (!ok)
    {
      // A partial table is discarded so that no caller sees only some of the symbols.
      bad = true;
      (dynamic ? d->dynsym : d->symtab).clear();
    }
  return ok;
}

}  // namespace vusk_impl
}  // namespace quarn

using namespace quarn::vusk_impl;

namespace
{

// A special section: a name and flags, everything else empty; constant,
// so that it is ready before any other initialiser runs.
constexpr vusk_section
special_section(const char* name, unsigned int flags)
{
  // Value-initialised first, so every field not set here is zero or null.
  vusk_section section{};
  section.name = name;
  section.flags = flags;
  return section;
}

} // namespace

// Shared by all files: a symbol points its section at one of these to mean absolute, undefined,
// common or indirect.
vusk_section vusk_abs_section = special_section("*ABS*", 0);
vusk_section vusk_und_section = special_section("*UND*", 0);
vusk_section vusk_com_section = special_section("*COM*", SEC_IS_COMMON);
vusk_section vusk_ind_section = special_section("*IND*", 0);

namespace
{

long
table_bound(vusk* file, bool dynamic)
{
  // Symbols are read on demand, so asking for the bound may be what first parses the table.
  if (!read_symbols(file, dynamic))
    return -1;
  const std::vector<vusk_symbol>& t = dynamic ? file->data->dynsym : file->data->symtab;
  // A file with no dynamic table at all reports no_symbols. A missing static table just gives a
  // bound with room for the terminator only.
  if (dynamic && t.empty() && find_table(file->data, quarn::elf::SHT_DYNSYM) == 0)
    {
      fail(vusk_error_no_symbols);
      return -1;
    }
  // One slot per symbol plus the null terminator.
  return static_cast<long>((t.size() + 1) * sizeof(vusk_symbol*));
}

long
read_table_pointers(vusk* file, bool dynamic, vusk_symbol** table)
{
  // TABLE must have room for the bound's count of pointers. The entries point into the file's own
  // vector and stay valid until that vector is replaced.
  if (table_bound(file, dynamic) < 0)
    return -1;
  std::vector<vusk_symbol>& t = dynamic ? file->data->dynsym : file->data->symtab;
  for (size_t i = 0; i < t.size(); ++i)
    table[i] = &t[i];
  table[t.size()] = nullptr;
  return static_cast<long>(t.size());
}

}  // namespace

const vusk_elf_symbol*
vusk_elf_symbol_record(const vusk_symbol* symbol)
{
  // Section and synthetic symbols have no ELF record to show, even when is_elf is set.
  if (!symbol->is_elf || (symbol->flags & (VSYM_SECTION_SYM | VSYM_SYNTHETIC)) != 0)
    return nullptr;
  return &symbol->elf;
}

long
vusk_symbol_table_bound(vusk* file)
{
  return table_bound(file, false);
}

long
vusk_read_symbol_table(vusk* file, vusk_symbol** table)
{
  return read_table_pointers(file, false, table);
}

long
vusk_dynamic_table_bound(vusk* file)
{
  return table_bound(file, true);
}

long
vusk_read_dynamic_table(vusk* file, vusk_symbol** table)
{
  return read_table_pointers(file, true, table);
}

long
vusk_read_compact_symbols(vusk* file, bool dynamic, void** entries, unsigned int* size)
{
  *entries = nullptr;
  *size = sizeof(vusk_symbol*);
  // The static table needs VUSK_HAS_SYMS on the handle. The dynamic table has no such check and
  // relies on table_bound instead.
  if ((file->flags & VUSK_HAS_SYMS) == 0 && !dynamic)
    {
      fail(vusk_error_no_symbols);
      return -1;
    }
  long bound = table_bound(file, dynamic);
  if (bound < 0)
    return -1;
  // The entries form an array of symbol pointers allocated here with malloc, and the library keeps
  // no reference to it. *size tells the caller that each entry is one pointer wide.
  vusk_symbol** table = static_cast<vusk_symbol**>(malloc(bound));
  if (table == nullptr)
    {
      fail(vusk_error_no_memory);
      return -1;
    }
  long n = read_table_pointers(file, dynamic, table);
  *entries = table;
  return n;
}

vusk_symbol*
vusk_new_symbol(vusk* file)
{
  // Zero-filled, so flags, section and name start empty.
  vusk_symbol* s = static_cast<vusk_symbol*>(calloc(1, sizeof(vusk_symbol)));
  if (s == nullptr)
    fail(vusk_error_no_memory);
  else
    s->owner = file;
  return s;
}

vusk_symbol*
vusk_compact_to_symbol(vusk*, bool, const void* entry, vusk_symbol*)
{
  // Entries are pointers to the library's own records.
  return *static_cast<vusk_symbol* const*>(entry);
}

char
vusk_symbol_class(vusk*, const vusk_symbol* s)
{
  const vusk_section* sec = s->section;
  // Tests run in order and the first hit wins: common, undefined, indirect, ifunc, weak, unique,
  // and only then a letter chosen from the section's flags.
  if (vusk_is_com_section(sec))
    return 'C';
  if (vusk_is_und_section(sec))
    {
      // A weak undefined symbol is 'v' for objects and 'w' otherwise; a strong undefined symbol is
      // 'U'.
      if ((s->flags & VSYM_WEAK) != 0)
        return (s->flags & VSYM_OBJECT) != 0 ? 'v' : 'w';
      return 'U';
    }
  if (sec == &vusk_ind_section)
    return 'I';
  if ((s->flags & VSYM_INDIRECT_FUNCTION) != 0)
    return 'i';
  if ((s->flags & VSYM_WEAK) != 0)
    return (s->flags & VSYM_OBJECT) != 0 ? 'V' : 'W';
  if ((s->flags & VSYM_UNIQUE_GLOBAL) != 0)
    return 'u';
  bool global = (s->flags & VSYM_GLOBAL) != 0;
  char c;
  // For example, a global in an allocated read-only section with contents gets 'r', raised below
  // to 'R'. An allocated section without contents gives 'b' even if it is read-only.
  if (vusk_is_abs_section(sec))
    c = 'a';
  else if ((sec->flags & SEC_CODE) != 0)
    c = 't';
  else if ((sec->flags & SEC_ALLOC) != 0 && (sec->flags & SEC_HAS_CONTENTS) == 0)
    c = 'b';
  else if ((sec->flags & SEC_ALLOC) != 0 && (sec->flags & SEC_READONLY) != 0)
    c = 'r';
  else if ((sec->flags & SEC_ALLOC) != 0)
    c = 'd';
  else if ((sec->flags & SEC_DEBUGGING) != 0)
    c = 'N';
  else
    c = 'n';
  // Only lowercase letters are raised, so 'N' stays as it is.
  if (global && c >= 'a' && c <= 'z')
    c = c - 'a' + 'A';
  return c;
}

void
vusk_describe_symbol(vusk* file, const vusk_symbol* s, vusk_symbol_info* info)
{
  info->type = vusk_symbol_class(file, s);
  info->name = s->name;
  // The shown value is absolute: the section-relative value plus the section's vma, or the value
  // alone when there is no section.
  info->value = s->value + (s->section != nullptr ? s->section->vma : 0);
  info->stab_type = 0;
  info->stab_other = 0;
  info->stab_desc = 0;
  info->stab_name = "";
}

bool
vusk_is_undefined_symclass(char c)
{
  // Matches the undefined letters that vusk_symbol_class returns.
  return c == 'U' || c == 'w' || c == 'v';
}

bool
vusk_is_special_symbol(vusk* file, const vusk_symbol* s)
{
  // ARM and AArch64 mapping symbols: $a, $t, $d, $x, alone or with a
  // "." suffix.
  unsigned int machine = file->data->e_machine;
  if (machine != quarn::elf::EM_ARM && machine != quarn::elf::EM_AARCH64)
    return false;
  const char* n = s->name;
  // Only local symbols qualify. '$t', '$a' and '$d.foo' match; '$tx' and '$b' do not.
  if (n == nullptr || n[0] != '$' || (s->flags & VSYM_LOCAL) == 0)
    return false;
  if (n[1] != 'a' && n[1] != 't' && n[1] != 'd' && n[1] != 'x')
    return false;
  return n[2] == '\0' || n[2] == '.';
}

const char*
vusk_symbol_version_text(vusk* file, const vusk_symbol* s, bool* hidden)
{
  *hidden = false;
  // Only dynamic ELF symbols carry versions, and versym 0 means none.
  if (!s->is_elf || (s->flags & VSYM_DYNAMIC) == 0 || s->elf.versym == 0)
    return "";
  vusk_file_data* d = file->data;
  unsigned int ndx = s->elf.versym & 0x7fff;
  *hidden = (s->elf.versym & 0x8000) != 0;
  // Indexes 0 and 1 are ELF's local and global versions, which have no name. An index past the
  // names read also gives an empty text.
  if (ndx <= 1 || ndx >= d->version_names.size())
    return "";
  return d->version_names[ndx].c_str();
}

namespace
{

using namespace quarn::elf;
using quarn::vusk_impl::read_symbols;
using quarn::vusk_impl::section_bytes;

// How a target lays out its PLT: the header, then one entry per
// relocation of .rel(a).plt, in the same order. Layouts are tried in
// turn; the first whose size matches the section's is taken.
struct Plt_layout
{
  unsigned int header;
  unsigned int entry;
};

const Plt_layout arm_layouts[] = { { 20, 12 }, { 20, 16 }, { 32, 16 }, { 64, 16 } };
const Plt_layout x86_layouts[] = { { 16, 16 } };
const Plt_layout aarch64_layouts[] = { { 32, 16 } };

vusk_section*
section_named(vusk* file, const char* name)
{
  // Returns the first section with that name if names repeat.
  for (vusk_section* s = file->sections; s != nullptr; s = s->next)
    if (s->name != nullptr && strcmp(s->name, name) == 0)
      return s;
  return nullptr;
}

// The symbol indexes of the PLT relocations, in order; 0 for an entry
// without a symbol.
template<int size, bool big_endian>
void
plt_symbol_indexes(const vusk_file_data* d, const vusk_section* relocs,
                   std::vector<uint32_t>* out)
{
  bool rela = relocs->elf_type == SHT_RELA;
  // The entry size comes from the class and the section's type, not from sh_entsize; a trailing
  // partial entry is not read.
  uint64_t entsize = rela ? Elf_sizes<size>::rela_size : Elf_sizes<size>::rel_size;
  const unsigned char* p = section_bytes(d, relocs->index);
  for (uint64_t off = 0; off + entsize <= relocs->size; off += entsize)
    out->push_back(rela ? static_cast<uint32_t>(Rela<size, big_endian>(p + off).get_r_sym())
                        : static_cast<uint32_t>(Rel<size, big_endian>(p + off).get_r_sym()));
}

}  // namespace

long
vusk_make_synthetic_symbols(vusk* file, long, vusk_symbol**, long, vusk_symbol**,
                            vusk_symbol** result)
{
  *result = nullptr;
  vusk_file_data* d = file->data;
  // Only linked files are searched for a PLT; relocatable files and handles without ELF data give
  // no symbols.
  if (d == nullptr || d->elf_size == 0 || d->e_type == ET_REL)
    return 0;
  // A .rela.plt is used in preference to .rel.plt when both exist.
  vusk_section* relocs = section_named(file, ".rela.plt");
  if (relocs == nullptr)
    relocs = section_named(file, ".rel.plt");
  vusk_section* plt = section_named(file, ".plt");
  // A relocs index of 0 would read the null section's bytes, so it is refused. The dynamic symbols
  // must also read, because PLT names come from them.
  if (relocs == nullptr || plt == nullptr || relocs->index == 0
      || (relocs->elf_type != SHT_REL && relocs->elf_type != SHT_RELA)
      || !read_symbols(file, true))
    return 0;
  std::vector<uint32_t> indexes;
  if (d->elf_size == 32)
    d->big_endian ? plt_symbol_indexes<32, true>(d, relocs, &indexes)
                  : plt_symbol_indexes<32, false>(d, relocs, &indexes);
  else
    d->big_endian ? plt_symbol_indexes<64, true>(d, relocs, &indexes)
                  : plt_symbol_indexes<64, false>(d, relocs, &indexes);
  if (indexes.empty())
    return 0;

  const Plt_layout* layouts;
  size_t layout_count;
  // Machines without a listed layout give no symbols.
  switch (d->e_machine)
    {
    case EM_ARM:
      layouts = arm_layouts;
      layout_count = sizeof arm_layouts / sizeof arm_layouts[0];
      break;
    case EM_X86_64:
    case EM_386:
      layouts = x86_layouts;
      layout_count = 1;
      break;
    case EM_AARCH64:
      layouts = aarch64_layouts;
      layout_count = 1;
      break;
    default:
      return 0;
    }
  // With a second PLT of branch-protected entries, calls go there: one
  // 16-byte entry per relocation, no header.
  const uint64_t n = indexes.size();
  vusk_section* target = plt;
  Plt_layout layout = { 0, 0 };
  vusk_section* second = section_named(file, ".plt.sec");
  // Used only on x86 and only when its size is exactly 16 bytes per relocation; otherwise .plt is
  // matched against the machine's layouts.
  if (second != nullptr && (d->e_machine == EM_X86_64 || d->e_machine == EM_386)
      && second->size == n * 16)
    {
      target = second;
      layout = Plt_layout{ 0, 16 };
    }
  else
    for (size_t i = 0; i < layout_count; ++i)
      if (plt->size >= layouts[i].header
          && (plt->size - layouts[i].header) == n * layouts[i].entry)
        {
          layout = layouts[i];
          break;
        }
  // If no layout fits the section's size, the entries cannot be placed.
  if (layout.entry == 0)
    return 0;

  // Room for one symbol per relocation. Entries without a usable name are skipped, so fewer slots
  // may be filled.
  vusk_symbol* out = static_cast<vusk_symbol*>(calloc(n, sizeof(vusk_symbol)));
  if (out == nullptr)
    {
      quarn::vusk_impl::fail(vusk_error_no_memory);
      return -1;
    }
  long count = 0;
  for (uint64_t i = 0; i < n; ++i)
    {
      uint32_t index = indexes[i];
      // ELF index k is dynsym[k - 1]. i still advances past skipped entries, so later symbols keep
      // their offsets.
      if (index == 0 || index - 1 >= d->dynsym.size())
        continue;
      const char* name = d->dynsym[index - 1].name;
      if (name == nullptr || name[0] == '\0')
        continue;
      // owned_names keeps each string in place as more are added, so the name pointer stays valid
      // while the file data lives.
      d->owned_names.push_back(std::string(name) + "@plt");
      vusk_symbol& s = out[count++];
      s.owner = file;
      s.name = d->owned_names.back().c_str();
      // For example, with ARM {20, 12}, entry 2 is at 20 + 2*12 = 44 from the start of the chosen
      // section.
      s.value = layout.header + i * layout.entry;
      s.flags = VSYM_LOCAL | VSYM_SYNTHETIC | VSYM_FUNCTION;
      s.section = target;
      s.is_elf = false;
    }
  // An empty result frees the array and returns 0 with *result still null; otherwise the caller
  // receives the calloc'd array.
  if (count == 0)
    {
      free(out);
      return 0;
    }
  *result = out;
  return count;
}
