// The dynamic symbol table: which of the link's symbols go in, their order
// (the .gnu.hash buckets decide it), .dynsym, .dynstr and the hash tables.
#include <algorithm>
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

// Picks the symbols that go into the dynamic symbol table and lays them out.
// choose_dynamic_symbols walks the link hash table and keeps the symbols that wants_dynamic
// accepts or that dynamic relocations name, putting those the loader never looks up by name ahead
// of the rest. size_symbol_tables then moves the hashed tail into the slots the .gnu.hash builder
// assigns, fills .hash and .gnu.version, and sizes .dynsym. write_symbol_tables emits .dynsym and
// .dynstr in that final order. Dyn_state carries the symbol list, the 1-based index map and the
// string table from one step to the next.
bool
is_defined(const vusk_link_hash_entry* h)
{
  return h->type == vusk_link_hash_defined || h->type == vusk_link_hash_defweak;
}

// Whether H belongs in .dynsym.
bool
wants_dynamic(const vusk_link_hash_entry* h, const vusk_link_info* info)
{
  const vusk_elf_dynamic_settings* set = info->dynamic;
  switch (h->type)
    {
    // Undefined symbols go in only when a regular object refers to them.
    case vusk_link_hash_undefined:
    case vusk_link_hash_undefweak:
      return h->ref_regular;
    case vusk_link_hash_defined:
    case vusk_link_hash_defweak:
      break;
    default:
      return false;
    }
  // A definition that comes from a shared library is listed only when regular code refers to it;
  // the visibility and export rules below apply only to the output's own definitions.
  if (h->def_dynamic)
    return h->ref_regular;
  // The low two bits of st_other hold the ELF visibility, and hidden or internal symbols never go
  // into .dynsym.
  unsigned int visibility = h->elf_other & 3;
  if (visibility == STV_HIDDEN || visibility == STV_INTERNAL)
    return false;
  // In a shared output, a symbol_version answer of 0 keeps the definition out of the table.
  if (info->shared && set->symbol_version != nullptr && set->symbol_version(set->arg, h->name) == 0)
    return false;
  // Any remaining definition in a shared output is exported. An executable exports it only under
  // export_dynamic, when a shared library refers to it, or when the dynamic list names it.
  return info->shared || set->export_dynamic || h->ref_dynamic
         || (set->in_dynamic_list != nullptr && set->in_dynamic_list(set->arg, h->name));
}

// The start of OUTPUT's thread-local template: thread-local symbols are
// offsets from it.
uint64_t
tls_start(const vusk* output)
{
  // The first thread-local section that is not excluded marks the start. With none, 0 is returned,
  // so TLS values are left unadjusted.
  for (const vusk_section* s = output->sections; s != nullptr; s = s->next)
    if ((s->flags & (SEC_THREAD_LOCAL | SEC_EXCLUDE)) == SEC_THREAD_LOCAL)
      return s->vma;
  return 0;
}

// The loader never looks these up by name: they stay out of .gnu.hash.
bool
unhashed(const vusk_link_hash_entry* h)
{
  return !is_defined(h) || h->def_dynamic;
}

// Builds the .dynsym image. Entry 0 stays all zero as the null symbol, and dyn.symbols[i] lands in
// entry i+1, which matches dyn.index. Names are looked up in dyn.strings, so every name must
// already be in it.
template<int size, bool big_endian>
std::vector<unsigned char>
symbol_bytes(const vusk* output, const Dyn_state& dyn, const Output_index& output_index)
{
  const uint64_t tls = tls_start(output);
  const size_t symsize = Elf_sizes<size>::sym_size;
  std::vector<unsigned char> bytes((dyn.symbols.size() + 1) * symsize, 0);
  for (size_t i = 0; i < dyn.symbols.size(); ++i)
    {
      const vusk_link_hash_entry* h = dyn.symbols[i];
      Sym_write<size, big_endian> w(bytes.data() + (i + 1) * symsize);
      // A shared library's weak definition does not make the reference weak.
      bool weak = h->type == vusk_link_hash_undefweak
                  || (h->type == vusk_link_hash_defweak && !h->def_dynamic);
      w.put_st_name(dyn.strings.offset_of(h->name));
      w.put_st_info(elf_st_info(weak ? STB_WEAK : STB_GLOBAL, h->elf_type));
      w.put_st_other(h->elf_other);
      // Undefined symbols and those that a shared library defines are written as undefined. When a
      // PLT address is recorded for the symbol, that address becomes st_value; otherwise the value
      // and the size stay 0.
      if (!is_defined(h) || h->def_dynamic)
        {
          w.put_st_shndx(SHN_UNDEF);
          auto canonical = dyn.plt_addresses.find(h);
          if (canonical != dyn.plt_addresses.end())
            w.put_st_value(section_address(canonical->second.first) + canonical->second.second);
          continue;
        }
      const vusk_section* sec = h->u.def.section;
      // Thread-local values are offsets from the TLS template start: a symbol at 0x2010 with the
      // template at 0x2000 is written as 0x10.
      w.put_st_value(symbol_address(h) - (h->elf_type == STT_TLS ? tls : 0));
      w.put_st_size(h->elf_size);
      w.put_st_shndx(vusk_is_abs_section(sec) ? SHN_ABS
                                               : static_cast<uint16_t>(output_index(sec)));
    }
  return bytes;
}

// Stores DATA as the whole contents of S. A missing or excluded section is skipped and counts as
// success. A count that differs from the size allotted earlier is an error, and an empty section
// needs no write.
bool
set_contents(Dyn_state& dyn, vusk_section* s, const void* data, size_t count)
{
  if (s == nullptr || (s->flags & SEC_EXCLUDE) != 0)
    return true;
  if (count != s->size)
    return fail(vusk_error_bad_value);
  return count == 0 || vusk_set_section_contents(dyn.home, s, data, 0, count);
}

}  // namespace

namespace quarn
{
namespace vusk_impl
{

// True only for the output's own definitions in a shared link without symbolic binding, and only
// when they have default visibility and are exported. With dynamic_list_only set, only data or TLS
// symbols (when dynamic_list_data is on) and names in the dynamic list qualify.
bool
symbol_preemptible(const vusk_link_info* info, const vusk_link_hash_entry* h)
{
  const vusk_elf_dynamic_settings* set = info->dynamic;
  if (!info->shared || set == nullptr || !is_defined(h) || h->def_dynamic || set->symbolic)
    return false;
  // Protected symbols are exported but bind within their library.
  if ((h->elf_other & 3) != STV_DEFAULT
      || !wants_dynamic(h, info))
    return false;
  if (!set->dynamic_list_only)
    return true;
  return (set->dynamic_list_data && (h->elf_type == STT_OBJECT || h->elf_type == STT_TLS))
         || (set->in_dynamic_list != nullptr && set->in_dynamic_list(set->arg, h->name));
}

// Collects and orders the dynamic symbols and gives each its 1-based .dynsym index; index 0 is the
// null symbol. Undefined and shared-library symbols come first, and the symbols .gnu.hash will
// cover form the tail.
void
choose_dynamic_symbols(vusk* output, vusk_link_info* info, Dyn_state& dyn)
{
  (void) output;
  struct Walk
  {
    vusk_link_info* info;
    Dyn_state* dyn;
    std::vector<vusk_link_hash_entry*> hashed, plain;
  } walk{info, &dyn, {}, {}};
  // Symbols in dyn.reloc_symbols are taken even when wants_dynamic would reject them.
  std::unordered_map<const vusk_link_hash_entry*, bool> forced;
  for (vusk_link_hash_entry* h : dyn.reloc_symbols)
    forced[h] = true;
  auto take = [&](vusk_link_hash_entry* h) {
    if (!wants_dynamic(h, info) && forced.count(h) == 0)
      return;
    (unhashed(h) ? walk.plain : walk.hashed).push_back(h);
  };
  // The traversal takes a plain function pointer and a void*, so the capturing lambda travels
  // through this struct, and the captureless lambda below forwards each entry to it.
  struct Arg
  {
    decltype(take)* fn;
  } arg{&take};
  vusk_link_hash_traverse(info->hash,
                          [](vusk_link_hash_entry* h, void* a) {
                            (*static_cast<Arg*>(a)->fn)(h);
                            return true;
                          },
                          &arg);
  // Plain symbols come first and hashed ones after. size_symbol_tables counts the leading unhashed
  // run to find where the hashed symbols begin.
  dyn.symbols = walk.plain;
  dyn.symbols.insert(dyn.symbols.end(), walk.hashed.begin(), walk.hashed.end());
  dyn.index.clear();
  for (size_t i = 0; i < dyn.symbols.size(); ++i)
    {
      dyn.index[dyn.symbols[i]] = static_cast<uint32_t>(i + 1);
      dyn.strings.add(dyn.symbols[i]->name);
    }
}

// Fills .gnu.hash, .hash and .gnu.version and sets the size of .dynsym. When dyn.versions is not
// empty, it is indexed by .dynsym index with slot 0 for the null symbol, as size_versions leaves
// it.
void
size_symbol_tables(vusk* output, vusk_link_info* info, Dyn_state& dyn)
{
  const vusk_file_data* d = output->data;
  const unsigned int count = static_cast<unsigned int>(dyn.symbols.size());
  size_t first_hashed = 0;
  while (first_hashed < count && unhashed(dyn.symbols[first_hashed]))
    ++first_hashed;
  if (dyn.gnu_hash != nullptr)
    {
      // The hashed symbols take the places their buckets give them; their
      // versions move with them.
      std::vector<uint32_t> codes;
      for (size_t i = first_hashed; i < count; ++i)
        codes.push_back(gnu_symbol_hash(dyn.symbols[i]->name));
      std::vector<unsigned int> places;
      // The table starts at .dynsym index first_hashed+1. For each hashed symbol, in input order,
      // places gets the 1-based index the builder assigns to it.
      std::vector<unsigned char> table
          = build_gnu_hash_table(codes, static_cast<unsigned int>(first_hashed + 1), 0.0,
                                 d->elf_size, d->big_endian, &places);
      std::vector<vusk_link_hash_entry*> order(dyn.symbols);
      std::vector<uint16_t> versions(dyn.versions);
      for (size_t i = 0; i < places.size(); ++i)
        {
          // places is 1-based, order is 0-based, and versions keeps the null entry at 0. With
          // first_hashed 2 and places[0] 5, dyn.symbols[2] moves to order[4], and its version
          // moves from dyn.versions[3] to versions[5].
          order[places[i] - 1] = dyn.symbols[first_hashed + i];
          if (!versions.empty())
            versions[places[i]] = dyn.versions[first_hashed + i + 1];
        }
      dyn.symbols.swap(order);
      dyn.versions.swap(versions);
      // The moves change the indexes of the hashed symbols, so the lookup map is rebuilt.
      for (size_t i = 0; i < count; ++i)
        dyn.index[dyn.symbols[i]] = static_cast<uint32_t>(i + 1);
      dyn.gnu_hash->size = table.size();
      set_contents(dyn, dyn.gnu_hash, table.data(), table.size());
    }
  if (dyn.hash != nullptr)
    {
      std::vector<uint32_t> codes;
      std::vector<unsigned int> indexes;
      for (size_t i = 0; i < count; ++i)
        {
          // .hash covers every symbol at its final index, the unhashed ones included, so it is
          // built after the .gnu.hash reordering.
          codes.push_back(elf_symbol_hash(dyn.symbols[i]->name));
          indexes.push_back(static_cast<unsigned int>(i + 1));
        }
      std::vector<unsigned char> table
          = build_sysv_hash_table(codes, indexes, count + 1, 4, 0.0, d->big_endian);
      dyn.hash->size = table.size();
      set_contents(dyn, dyn.hash, table.data(), table.size());
    }
  if (dyn.versym != nullptr)
    {
      // One 16-bit entry per .dynsym entry, the null one included. With no versions the section is
      // excluded and the pointer cleared, so later steps skip it.
      dyn.versym->size = dyn.versions.empty() ? 0 : 2 * (count + 1);
      if (dyn.versym->size == 0)
        {
          dyn.versym->flags |= SEC_EXCLUDE;
          dyn.versym = nullptr;
        }
      else
        {
          std::vector<unsigned char> bytes(dyn.versym->size);
          for (size_t i = 0; i <= count; ++i)
            if (d->big_endian)
              Swap<16, true>::writeval(bytes.data() + 2 * i, dyn.versions[i]);
            else
              Swap<16, false>::writeval(bytes.data() + 2 * i, dyn.versions[i]);
          set_contents(dyn, dyn.versym, bytes.data(), bytes.size());
        }
    }
  // ELF32 symbols take 16 bytes and ELF64 symbols take 24, with one extra entry for the null
  // symbol. The size has to match what symbol_bytes produces, or set_contents fails.
  dyn.dynsym->size = (count + 1) * (d->elf_size == 32 ? 16 : 24);
  (void) info;
}

// Writes .dynsym and then .dynstr; each template instance fixes the word size and byte order. It
// returns false if either write fails or if either size differs from the one allotted.
bool
write_symbol_tables(vusk* output, vusk_link_info* info, Dyn_state& dyn,
                    const Output_index& output_index)
{
  (void) info;
  const vusk_file_data* d = output->data;
  std::vector<unsigned char> bytes
      = d->elf_size == 32
            ? (d->big_endian ? symbol_bytes<32, true>(output, dyn, output_index)
                             : symbol_bytes<32, false>(output, dyn, output_index))
            : (d->big_endian ? symbol_bytes<64, true>(output, dyn, output_index)
                             : symbol_bytes<64, false>(output, dyn, output_index));
  const std::string& strings = dyn.strings.bytes();
  return set_contents(dyn, dyn.dynsym, bytes.data(), bytes.size())
         && set_contents(dyn, dyn.dynstr, strings.data(), strings.size());
}

}  // namespace vusk_impl
}  // namespace quarn

// Returns the 1-based .dynsym index of ENTRY, or 0 when the output has no dynamic state or ENTRY
// is not in the table. 0 is the null symbol's slot, so it never names a real entry.
unsigned long
vusk_elf_dynamic_symbol_index(const vusk* output, const vusk_link_hash_entry* entry)
{
  const Dyn_state* dyn = find_dyn_state(output);
  if (dyn == nullptr)
    return 0;
  auto it = dyn->index.find(entry);
  return it == dyn->index.end() ? 0 : it->second;
}
