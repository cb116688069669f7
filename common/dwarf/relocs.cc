/*
 * Implements the lookups of Dwarf_relocs: entries are filled unsorted, sorted once by field
 * offset, and then queried through target and apply. hint_ remembers where the last lookup ended,
 * so readers moving forward through a section find each next relocation in a few steps.
 */
#include "common/dwarf/relocs.h"

#include <algorithm>

namespace quarn
{

void
Dwarf_relocs::clear()
{
  this->entries_.clear();
  // The hint indexes entries_, so it restarts along with them.
  this->hint_ = 0;
}

void
Dwarf_relocs::sort_entries()
{
  std::vector<Entry>& entries = this->entries_;
  // The sort is stable, so entries at the same offset keep the order they were added in, and
  // target returns the first of them.
  if (!std::is_sorted(entries.begin(), entries.end(),
                      [](const Entry& a, const Entry& b) { return a.offset < b.offset; }))
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.offset < b.offset; });
  this->hint_ = 0;
}

unsigned int
Dwarf_relocs::target(uint64_t offset, int64_t* target) const
{
  const std::vector<Entry>& entries = this->entries_;
  size_t n = entries.size();
  size_t i = this->hint_;
  // Finds the first entry at or after OFFSET: it scans up to 8 entries from the hint when the hint
  // lies at or before OFFSET, and otherwise uses lower_bound. Even a miss leaves the hint at that
  // point.
  auto below = [](const Entry& e, uint64_t o) { return e.offset < o; };
  // Forward from the last lookup, a few entries at most; else search.
  if (i < n && entries[i].offset <= offset)
    {
      size_t stop = std::min(n, i + 8);
      while (i < stop && entries[i].offset < offset)
        ++i;
      if (i == stop && i < n && entries[i].offset < offset)
        i = static_cast<size_t>(std::lower_bound(entries.begin() + i, entries.end(), offset, below)
                                - entries.begin());
    }
  else
    i = static_cast<size_t>(std::lower_bound(entries.begin(), entries.end(), offset, below)
                            - entries.begin());
  this->hint_ = i;
  if (i >= n || entries[i].offset != offset)
    return 0;
  *target = entries[i].target;
  return entries[i].shndx;
}

unsigned int
Dwarf_relocs::apply(uint64_t offset, uint64_t* value) const
{
  int64_t target;
  unsigned int shndx = this->target(offset, &target);
  if (shndx == 0)
    return 0;
  // With RELA the place is symbol plus addend and replaces the stored value; with REL the stored
  // value is the addend, so a stored 0x10 with target 0x400 becomes 0x410.
  if (this->is_rela_)
    *value = static_cast<uint64_t>(target);
  else
    *value += static_cast<uint64_t>(target);
  return shndx;
}

} // namespace quarn
