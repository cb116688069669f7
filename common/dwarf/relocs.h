// What the relocations of a debug section say, as a table sorted by the
// offset of the field they change: the section a field points into and
// the place there. Whoever reads the relocations fills the table; readers
// ask what the field at an offset was relocated against. Lookups that
// move forward, as readers mostly do, cost a step each, any other a
// binary search.
#ifndef QUARN_COMMON_DWARF_RELOCS_H
#define QUARN_COMMON_DWARF_RELOCS_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarn
{

class Dwarf_relocs
{
 public:
  Dwarf_relocs() = default;

  Dwarf_relocs(const Dwarf_relocs&) = delete;
  Dwarf_relocs& operator=(const Dwarf_relocs&) = delete;

  struct Entry
  {
    uint64_t offset;
    int64_t target;     // symbol value plus the addend of a RELA entry
    unsigned int shndx;
  };

  void clear();
  bool empty() const { return this->entries_.empty(); }

  // For whoever fills the table: the entries, then sort_entries once.
  std::vector<Entry>& entries() { return this->entries_; }
  void set_is_rela(bool is_rela) { this->is_rela_ = is_rela; }
  void sort_entries();

  // The section that the field at OFFSET was relocated against, with its
  // place in that section in *TARGET; 0 (and *TARGET untouched) when the
  // field has no relocation, or it points at no section.
  unsigned int target(uint64_t offset, int64_t* target) const;

  // For a field at OFFSET whose stored value is *VALUE: the section that
  // its relocation points at, with *VALUE made the place in that section;
  // 0 with *VALUE untouched when there is none.
  unsigned int apply(uint64_t offset, uint64_t* value) const;

 private:
  std::vector<Entry> entries_;
  bool is_rela_ = false;
  // Where the last lookup ended.
  mutable size_t hint_ = 0;
};

} // namespace quarn

#endif // QUARN_COMMON_DWARF_RELOCS_H
