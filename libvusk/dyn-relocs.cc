// Dynamic relocations and the GOT and PLT slot bookkeeping a target
// backend fills in: records collected during the scan, written at the
// final link into .rel.dyn or .rela.dyn with the relative ones first.
#include <algorithm>
#include <vector>

#include "elf/elf.h"
#include "libvusk/dyn-internal.h"
#include "libvusk/internal.h"

namespace
{

using namespace quarn::elf;
using namespace quarn::vusk_impl;

// Slots are numbered in order of first request: a new entry gets the table's size before
// insertion, and a repeated entry gets its old number with *created false. Example: requests for
// A, B, A return 0, 1, 0, and the count is 2.
uint64_t
slot(std::unordered_map<const vusk_link_hash_entry*, uint64_t>& table,
     const vusk_link_hash_entry* entry, bool* created)
{
  auto it = table.find(entry);
  bool fresh = it == table.end();
  if (created != nullptr)
    *created = fresh;
  if (!fresh)
    return it->second;
  uint64_t number = table.size();
  table.emplace(entry, number);
  return number;
}

// Encodes each record of ORDER as one REL or RELA entry at i * entsize. The place is the input
// section's output address plus the offset, and the symbol is its dyn.index number, with 0 for no
// symbol or for one that has no .dynsym index.
template<int size, bool big_endian>
std::vector<unsigned char>
reloc_bytes(const Dyn_state& dyn, const std::vector<const Dyn_reloc*>& order)
{
  const size_t entsize = dyn.rela ? Elf_sizes<size>::rela_size : Elf_sizes<size>::rel_size;
  std::vector<unsigned char> bytes(order.size() * entsize);
  for (size_t i = 0; i < order.size(); ++i)
    {
      const Dyn_reloc& r = *order[i];
      uint64_t where = section_address(r.section) + r.offset;
      uint32_t sym = 0;
      if (r.entry != nullptr)
        {
          auto it = dyn.index.find(r.entry);
          sym = it == dyn.index.end() ? 0 : it->second;
        }
      unsigned char* p = bytes.data() + i * entsize;
      if (dyn.rela)
        {
          Rela_write<size, big_endian> w(p);
          w.put_r_offset(where);
          w.put_r_info(sym, r.type);
          w.put_r_addend(r.addend);
        }
      else
        {
          Rel_write<size, big_endian> w(p);
          w.put_r_offset(where);
          w.put_r_info(sym, r.type);
        }
    }
  return bytes;
}

// A relocation against ENTRY also makes ENTRY dynamic.
bool
record(Dyn_state& dyn, std::vector<Dyn_reloc>& list, const Dyn_reloc& r)
{
  // A record without a section has no place to point at, so it is refused before it is counted or
  // its symbol noted.
  if (r.section == nullptr)
    return fail(vusk_error_invalid_operation);
  list.push_back(r);
  if (r.entry != nullptr)
    dyn.reloc_symbols.push_back(r.entry);
  return true;
}

}  // namespace

// vusk_elf_create_dynamic_sections names .rel or .rela sections from dyn.rela, and it chooses by
// word size itself only while relative_type is still 0, so this call must come first to decide the
// format.
void
vusk_elf_set_dynamic_reloc_format(vusk* output, bool rela, unsigned int relative_type)
{
  Dyn_state& dyn = dyn_state(output);
  dyn.rela = rela;
  dyn.relative_type = relative_type;
}

bool
vusk_elf_add_dynamic_reloc(vusk* output, vusk_link_info* info, vusk_section* section,
                           uint64_t offset, unsigned int type, vusk_link_hash_entry* entry,
                           int64_t addend)
{
  (void) info;
  Dyn_state& dyn = dyn_state(output);
  return record(dyn, dyn.relocs, Dyn_reloc{section, offset, type, entry, addend});
}

bool
vusk_elf_add_plt_reloc(vusk* output, vusk_link_info* info, vusk_section* section, uint64_t offset,
                       unsigned int type, vusk_link_hash_entry* entry, int64_t addend)
{
  (void) info;
  Dyn_state& dyn = dyn_state(output);
  return record(dyn, dyn.plt_relocs, Dyn_reloc{section, offset, type, entry, addend});
}

// The entry is also queued in reloc_symbols, the list the shared state marks as having to be
// dynamic, just as a relocation against it would do.
void
vusk_elf_set_plt_address(vusk* output, vusk_link_hash_entry* entry, vusk_section* section,
                         uint64_t offset)
{
  Dyn_state& dyn = dyn_state(output);
  dyn.plt_addresses[entry] = std::make_pair(section, offset);
  dyn.reloc_symbols.push_back(entry);
}

void
vusk_elf_set_pltgot(vusk* output, vusk_section* section)
{
  dyn_state(output).pltgot = section;
}

// Returns the entry's GOT slot number, handing out the next free number on first request;
// vusk_elf_got_slot_count reports how many distinct entries got one.
uint64_t
vusk_elf_got_slot(vusk* output, vusk_link_hash_entry* entry, bool* created)
{
  return slot(dyn_state(output).got, entry, created);
}

uint64_t
vusk_elf_plt_slot(vusk* output, vusk_link_hash_entry* entry, bool* created)
{
  return slot(dyn_state(output).plt, entry, created);
}

uint64_t
vusk_elf_got_slot_count(const vusk* output)
{
  const Dyn_state* dyn = find_dyn_state(output);
  return dyn == nullptr ? 0 : dyn->got.size();
}

uint64_t
vusk_elf_plt_slot_count(const vusk* output)
{
  const Dyn_state* dyn = find_dyn_state(output);
  return dyn == nullptr ? 0 : dyn->plt.size();
}

namespace quarn
{
namespace vusk_impl
{

bool
write_dynamic_relocs(vusk* output, Dyn_state& dyn)
{
  const vusk_file_data* d = output->data;
  // Writes ORDER into S unless S was dropped, excluded or has nothing to hold. If the byte count
  // differs from the size fixed at sizing, the write fails with bad_value, because that space has
  // already been laid out.
  auto write = [&](vusk_section* s, const std::vector<const Dyn_reloc*>& order) {
    if (s == nullptr || (s->flags & SEC_EXCLUDE) != 0 || order.empty())
      return true;
    std::vector<unsigned char> bytes
        = d->elf_size == 32 ? (d->big_endian ? reloc_bytes<32, true>(dyn, order)
                                             : reloc_bytes<32, false>(dyn, order))
                            : (d->big_endian ? reloc_bytes<64, true>(dyn, order)
                                             : reloc_bytes<64, false>(dyn, order));
    if (bytes.size() != s->size)
      return fail(vusk_error_bad_value);
    return vusk_set_section_contents(dyn.home, s, bytes.data(), 0, bytes.size());
  };
  // The loader takes the relative ones, counted by DT_RELCOUNT, in one
  // sweep before any look-up; within each group the places ascend.
  std::vector<const Dyn_reloc*> order;
  for (const Dyn_reloc& r : dyn.relocs)
    order.push_back(&r);
  auto relative = [&](const Dyn_reloc* r) {
    return r->entry == nullptr && r->type == dyn.relative_type;
  };
  // Relative records sort before all others, each group by ascending place, and stable_sort keeps
  // equal places in the order they were recorded. Example: a symbol record at 0x100 and relative
  // ones at 0x200 and 0x180 come out as 0x180, 0x200, 0x100.
  std::stable_sort(order.begin(), order.end(), [&](const Dyn_reloc* a, const Dyn_reloc* b) {
    if (relative(a) != relative(b))
      return relative(a);
    return section_address(a->section) + a->offset < section_address(b->section) + b->offset;
  });
  // The PLT's stay in slot order: each slot finds its own by index.
  std::vector<const Dyn_reloc*> plt;
  for (const Dyn_reloc& r : dyn.plt_relocs)
    plt.push_back(&r);
  return write(dyn.reldyn, order) && write(dyn.relplt, plt);
}

}  // namespace vusk_impl
}  // namespace quarn
