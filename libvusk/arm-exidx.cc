// The unwind index table: code without entries of its own gets an
// EXIDX_CANTUNWIND entry where the unwinder would otherwise take the
// previous function's, and the output table is put in address order, as
// the unwinder's binary search needs.
#include <algorithm>
#include <set>
#include <vector>

#include "common/arm/arm-fields.h"
#include "elf/elf.h"
#include "elf/swap.h"
#include "libvusk/arm-internal.h"
#include "libvusk/internal.h"

namespace quarn
{
namespace vusk_impl
{

using namespace quarn::elf;

namespace
{

constexpr uint32_t exidx_cantunwind = 1;

// A 31-bit place-relative field's target, and the field for TARGET at P.
uint32_t
prel31_target(uint32_t word, uint32_t p)
{
  return p + static_cast<uint32_t>(arm_reloc_internal::sign_extend(word, 31));
}

uint32_t
prel31_field(uint32_t word, uint32_t target, uint32_t p)
{
  return (word & 0x80000000U) | ((target - p) & 0x7fffffffU);
}

// The code sections that have unwind entries of their own.
std::set<const vusk_section*>
covered_sections(vusk_link_info* info)
{
  std::set<const vusk_section*> covered;
  for (vusk* file = info->input_bfds; file != nullptr; file = file->link_next)
    {
      if (file->format != vusk_object || file->data == nullptr)
        continue;
      const vusk_file_data* d = file->data;
      for (vusk_section* s = file->sections; s != nullptr; s = s->next)
        if (s->elf_type == SHT_ARM_EXIDX && (s->flags & SEC_EXCLUDE) == 0 && s->size != 0
            && s->elf_link < d->by_index.size() && d->by_index[s->elf_link] != nullptr)
          covered.insert(d->by_index[s->elf_link]);
    }
  return covered;
}

}  // namespace

bool
arm_write_exidx()
{
  Arm_link_state& st = arm_state();
  if (st.exidx == nullptr || (st.exidx->flags & SEC_EXCLUDE) != 0 || st.cantunwind.empty())
    return true;
  std::vector<unsigned char>& bytes = st.exidx->owner->data->made_contents[st.exidx];
  bytes.assign(st.exidx->size, 0);
  if (bytes.size() < 8 * st.cantunwind.size())
    return fail(vusk_error_bad_value);
  bool big = st.exidx->owner->data->big_endian;
  uint32_t place = static_cast<uint32_t>(arm_section_address(st.exidx));
  for (size_t i = 0; i < st.cantunwind.size(); ++i, place += 8)
    {
      const vusk_section* code = st.cantunwind[i].first;
      uint32_t target = static_cast<uint32_t>(arm_section_address(code)
                                              + (st.cantunwind[i].second ? code->size : 0));
      arm_put32(bytes.data() + 8 * i, prel31_field(0, target, place), big);
      arm_put32(bytes.data() + 8 * i + 4, exidx_cantunwind, big);
    }
  return true;
}

void
arm_sort_exidx(unsigned char* view, uint64_t size, uint32_t address, bool big)
{
  struct Entry
  {
    uint32_t target;
    uint32_t data;       // the second word, made absolute when it points
    bool points;         // the second word points at an extab entry
    size_t index;
  };
  std::vector<Entry> entries;
  for (uint64_t off = 0; off + 8 <= size; off += 8)
    {
      uint32_t p = address + static_cast<uint32_t>(off);
      uint32_t w0 = arm_get32(view + off, big);
      uint32_t w1 = arm_get32(view + off + 4, big);
      bool points = w1 != exidx_cantunwind && (w1 & 0x80000000U) == 0;
      entries.push_back(Entry{prel31_target(w0, p), points ? prel31_target(w1, p + 4) : w1,
                              points, entries.size()});
    }
  // Stable: entries for one address keep their input order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.target < b.target; });
  for (size_t i = 0; i < entries.size(); ++i)
    {
      uint32_t p = address + static_cast<uint32_t>(8 * i);
      const Entry& e = entries[i];
      arm_put32(view + 8 * i, prel31_field(0, e.target, p), big);
      arm_put32(view + 8 * i + 4, e.points ? prel31_field(0, e.data, p + 4) : e.data, big);
    }
}

}  // namespace vusk_impl
}  // namespace quarn

using namespace quarn::vusk_impl;

bool
elf32_arm_fix_exidx_coverage(vusk_section** sections, unsigned int count, vusk_link_info* info,
                             int)
{
  Arm_link_state& st = arm_state();
  if (st.exidx == nullptr || info->relocatable)
    return false;
  std::set<const vusk_section*> covered = covered_sections(info);
  std::vector<std::pair<const vusk_section*, bool>> entries;
  // An address past the last entry's code unwinds with that entry, so
  // code without entries after covered code, and the end of the last
  // covered code, are marked as not unwindable.
  bool last_covered = false;
  const vusk_section* last = nullptr;
  for (unsigned int i = 0; i < count; ++i)
    {
      const vusk_section* s = sections[i];
      if (s->size == 0)
        continue;
      bool has = covered.count(s) != 0;
      if (!has && last_covered)
        entries.emplace_back(s, false);
      last_covered = has;
      last = s;
    }
  if (last_covered && last != nullptr)
    entries.emplace_back(last, true);
  bool changed = entries.size() != st.cantunwind.size();
  st.cantunwind = std::move(entries);
  st.exidx->size = 8 * st.cantunwind.size();
  return changed;
}
