// The version sections of a dynamic output: .gnu.version_d from the
// version scripts' nodes, .gnu.version_r from the versions the output's
// symbols take from shared libraries, and each dynamic symbol's version.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/dynhash.h"
#include "elf/elf.h"
#include "libvusk/dyn-internal.h"
#include "libvusk/internal.h"

namespace
{

using namespace quarn;
using namespace quarn::elf;
using namespace quarn::vusk_impl;

// Builds the symbol-versioning sections. size_versions encodes .gnu.version_d from the version
// script's nodes, with the output's own name as the base entry. It then walks dyn.symbols and
// gives each one a version index: the script's choice for the output's own definitions, or a
// per-library index for each version a shared library's definition carries. Those needed versions
// become .gnu.version_r, and the per-symbol indexes go to dyn.versions for size_symbol_tables.
// Names are added to dyn.strings, and a table that comes out empty is excluded rather than
// written.
const char*
base_name(const char* path)
{
  const char* slash = strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// The version name LIBRARY gives its default definition of NAME, or null.
const char*
library_version(vusk* library, const char* name)
{
  // Reads the dynamic symbols of LIBRARY when needed; a read failure is treated as no version.
  if (!read_symbols(library, true))
    return nullptr;
  const vusk_file_data* d = library->data;
  for (const vusk_symbol& sym : d->dynsym)
    {
      if (!sym.is_elf || sym.name == nullptr || strcmp(sym.name, name) != 0)
        continue;
      // Undefined entries and hidden versions (bit 0x8000) are skipped, so only the default
      // definition counts.
      if (vusk_is_und_section(sym.section) || (sym.elf.versym & 0x8000) != 0)
        continue;
      unsigned int ndx = sym.elf.versym & 0x7fff;
      // Indexes 0 and 1 are the reserved local and global indexes and name no version. An index
      // past the library's version names, or one with an empty name, also gives null.
      if (ndx < 2 || ndx >= d->version_names.size() || d->version_names[ndx].empty())
        return nullptr;
      return d->version_names[ndx].c_str();
    }
  return nullptr;
}

template<bool big_endian>
void
put16(unsigned char* p, uint16_t v)
{
  Swap<16, big_endian>::writeval(p, v);
}

template<bool big_endian>
void
put32(unsigned char* p, uint32_t v)
{
  Swap<32, big_endian>::writeval(p, v);
}

// Version definitions: the file's own name first (the base), then the
// nodes with their parents as further names.
template<bool big_endian>
std::vector<unsigned char>
verdef_bytes(const std::vector<std::vector<uint32_t>>& names,
             const std::vector<uint32_t>& hashes)
{
  // Each node is a 20-byte Verdef followed by 8 bytes per name. A node with one parent takes 20 +
  // 16 = 36 bytes, and vd_next points that far ahead on every node except the last, where it is 0.
  std::vector<unsigned char> out;
  for (size_t i = 0; i < names.size(); ++i)
    {
      size_t at = out.size();
      size_t count = names[i].size();
      out.resize(at + 20 + 8 * count, 0);
      unsigned char* p = out.data() + at;
      put16<big_endian>(p, 1);                                 // vd_version
      put16<big_endian>(p + 2, i == 0 ? VER_FLG_BASE : 0);     // vd_flags
      put16<big_endian>(p + 4, static_cast<uint16_t>(i + 1));  // vd_ndx
      put16<big_endian>(p + 6, static_cast<uint16_t>(count));  // vd_cnt
      // hashes[i] is the ELF hash of the node's own name, which is the first entry in names[i].
      put32<big_endian>(p + 8, hashes[i]);
      put32<big_endian>(p + 12, 20);                           // vd_aux
      put32<big_endian>(p + 16, i + 1 == names.size() ? 0 : static_cast<uint32_t>(20 + 8 * count));
      for (size_t k = 0; k < count; ++k)
        {
          unsigned char* a = p + 20 + 8 * k;
          put32<big_endian>(a, names[i][k]);
          // Each Verdaux links 8 bytes ahead to the next one; the last links to 0.
          put32<big_endian>(a + 4, k + 1 == count ? 0 : 8);
        }
    }
  return out;
}

// Encodes .gnu.version_r as one 16-byte Verneed per run of entries with the same file, each
// followed by a 16-byte Vernaux per version. Entries for one file must be adjacent, or that file
// gets several Verneed records.
template<bool big_endian>
std::vector<unsigned char>
verneed_bytes(const std::vector<Needed_version>& needs, String_table& strings)
{
  std::vector<unsigned char> out;
  size_t i = 0;
  while (i < needs.size())
    {
      size_t end = i;
      while (end < needs.size() && needs[end].file == needs[i].file)
        ++end;
      size_t at = out.size();
      size_t count = end - i;
      out.resize(at + 16 + 16 * count, 0);
      unsigned char* p = out.data() + at;
      put16<big_endian>(p, 1);
      put16<big_endian>(p + 2, static_cast<uint16_t>(count));
      // File and version names are added to the shared string table here, so the offsets written
      // are offsets into the final .dynstr.
      put32<big_endian>(p + 4, strings.add(needs[i].file.c_str()));
      put32<big_endian>(p + 8, 16);
      put32<big_endian>(p + 12, end == needs.size() ? 0 : static_cast<uint32_t>(16 + 16 * count));
      for (size_t k = 0; k < count; ++k)
        {
          const Needed_version& v = needs[i + k];
          unsigned char* a = p + 16 + 16 * k;
          put32<big_endian>(a, elf_symbol_hash(v.name.c_str()));
          put16<big_endian>(a + 4, 0);
          // vna_other carries the index that .gnu.version entries use for this version, and the
          // flags stay 0.
          put16<big_endian>(a + 6, v.index);
          put32<big_endian>(a + 8, strings.add(v.name.c_str()));
          put32<big_endian>(a + 12, k + 1 == count ? 0 : 16);
        }
      i = end;
    }
  return out;
}

// An empty table drops the section. It is excluded, SEC_KEEP is cleared, and the caller's pointer
// is set to null so later steps treat the section as absent.
void
set_or_drop(Dyn_state& dyn, vusk_section*& s, const std::vector<unsigned char>& bytes)
{
  if (s == nullptr)
    return;
  s->size = bytes.size();
  if (bytes.empty())
    {
      s->flags |= SEC_EXCLUDE;
      s->flags &= ~SEC_KEEP;
      s = nullptr;
      return;
    }
  vusk_set_section_contents(dyn.home, s, bytes.data(), 0, bytes.size());
}

}  // namespace

namespace quarn
{
namespace vusk_impl
{

void
size_versions(vusk* output, vusk_link_info* info, Dyn_state& dyn)
{
  const vusk_elf_dynamic_settings* set = info->dynamic;
  const bool big = output->data->big_endian;
  // Definitions are emitted only for shared outputs that have version script nodes.
  const bool defines = info->shared && set->version_def_count != 0;

  // Definitions.
  std::vector<unsigned char> defs;
  dyn.verdef_count = 0;
  if (defines)
    {
      std::vector<std::vector<uint32_t>> names;
      std::vector<uint32_t> hashes;
      // The base definition names the output: its soname when one is set, or else the file name
      // without directories.
      const char* base = !dyn.soname.empty() ? dyn.soname.c_str() : base_name(output->filename);
      names.push_back({dyn.strings.add(base)});
      hashes.push_back(elf_symbol_hash(base));
      for (unsigned int i = 0; i < set->version_def_count; ++i)
        {
          const vusk_elf_version_def& v = set->version_defs[i];
          std::vector<uint32_t> list{dyn.strings.add(v.name)};
          for (const char* const* p = v.parents; p != nullptr && *p != nullptr; ++p)
            list.push_back(dyn.strings.add(*p));
          names.push_back(list);
          hashes.push_back(elf_symbol_hash(v.name));
        }
      defs = big ? verdef_bytes<true>(names, hashes) : verdef_bytes<false>(names, hashes);
      // The count is the number of nodes plus one, for the base entry.
      dyn.verdef_count = static_cast<uint32_t>(names.size());
    }
  set_or_drop(dyn, dyn.verdef, defs);

  // Needs: grouped by library, in the order symbols first ask for them.
  uint16_t next = static_cast<uint16_t>(defines ? dyn.verdef_count + 1 : 2);
  std::vector<std::string> files;
  std::map<std::string, std::vector<std::pair<std::string, uint16_t>>> by_file;
  // Indexed by .dynsym index. Slot 0 is the null symbol and holds 0, and every other slot starts
  // at 1, the global index.
  std::vector<uint16_t> versions(dyn.symbols.size() + 1, 1);
  versions[0] = 0;
  bool any = defines;
  for (size_t i = 0; i < dyn.symbols.size(); ++i)
    {
      const vusk_link_hash_entry* h = dyn.symbols[i];
      bool defined = h->type == vusk_link_hash_defined || h->type == vusk_link_hash_defweak;
      if (defined && !h->def_dynamic)
        {
          if (defines && set->symbol_version != nullptr)
            {
              unsigned int v = set->symbol_version(set->arg, h->name);
              // A script answer of 0 is stored as 1.
              versions[i + 1] = static_cast<uint16_t>(v == 0 ? 1 : v);
            }
          continue;
        }
      // Undefined references keep index 1; only definitions from a shared library get a needed
      // version.
      if (!defined)
        continue;
      vusk* library = h->u.def.section->owner;
      const char* version = library != nullptr ? library_version(library, h->name) : nullptr;
      if (version == nullptr)
        continue;
      std::string file = needed_name(library);
      std::vector<std::pair<std::string, uint16_t>>& list = by_file[file];
      // files records each library at its first use, because the map itself iterates in name
      // order.
      if (list.empty())
        files.push_back(file);
      uint16_t index = 0;
      // A version already needed from this library reuses its index; a new version takes the next
      // one.
      for (const auto& e : list)
        if (e.first == version)
          index = e.second;
      if (index == 0)
        {
          index = next++;
          list.emplace_back(version, index);
        }
      versions[i + 1] = index;
      any = true;
    }
  // Flattened in first-use order, so each library's versions are adjacent, as verneed_bytes
  // requires.
  dyn.needed_versions.clear();
  for (const std::string& f : files)
    for (const auto& e : by_file[f])
      dyn.needed_versions.push_back(Needed_version{f, e.first, e.second});
  dyn.verneed_files = static_cast<uint32_t>(files.size());
  std::vector<unsigned char> needs = big ? verneed_bytes<true>(dyn.needed_versions, dyn.strings)
                                         : verneed_bytes<false>(dyn.needed_versions, dyn.strings);
  set_or_drop(dyn, dyn.verneed, needs);
  // With no definitions and no needed versions every entry would be 1. The list is then cleared,
  // and size_symbol_tables drops .gnu.version.
  if (any)
    dyn.versions.swap(versions);
  else
    dyn.versions.clear();
}

}  // namespace vusk_impl
}  // namespace quarn
