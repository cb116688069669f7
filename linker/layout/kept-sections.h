// The signatures of COMDAT groups and link-once sections: one entry per
// signature for the whole link, saying which copy was kept. Signatures and
// member names are copied once into the table's arena (member names of
// files that stay mapped are not copied), so that looking up a signature
// met again (most are) allocates nothing.
#ifndef QUARN_LINKER_LAYOUT_KEPT_SECTIONS_H
#define QUARN_LINKER_LAYOUT_KEPT_SECTIONS_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "linker/core/arena.h"
#include "linker/core/huge-pages.h"

namespace quarn
{

class Relobj;
class Kept_section_table;

// The first section seen for a COMDAT group signature or a .gnu.linkonce
// name.
class Kept_section
{
 public:
  // One member section of a kept COMDAT group.
  struct Member
  {
    const char* name;
    uint32_t name_length;
    unsigned int shndx;
    uint64_t size;

    std::string_view name_view() const { return std::string_view(name, name_length); }
  };

  Kept_section(const Kept_section&) = delete;
  Kept_section& operator=(const Kept_section&) = delete;

  std::string_view signature() const { return std::string_view(signature_, signature_length_); }

  Relobj* object() const { return this->object_; }
  void set_object(Relobj* object);
  // A plugin's placeholder entry (no object) taken over by the object that
  // replaces the plugin's file.
  void take_over_placeholder(Relobj* object, unsigned int shndx)
  {
    this->object_ = object;
    this->shndx_ = shndx;
  }
  unsigned int shndx() const { return this->shndx_; }
  void set_shndx(unsigned int shndx);
  bool is_comdat() const { return this->is_comdat_; }
  // Once; a COMDAT entry starts with no members.
  void set_is_comdat();
  bool is_group_name() const { return this->is_group_name_; }
  void set_is_group_name() { this->is_group_name_ = true; }

  // COMDAT groups: the member sections, in the order added, one record a
  // name (the first). Added through Kept_section_table::add_member.
  size_t member_count() const { return this->member_count_; }
  const Member& member(size_t i) const { return this->members_[i]; }
  // The member named NAME, or null. A group has a handful of members of
  // mostly different lengths: comparing the lengths first is cheaper than
  // any hashing.
  const Member* find_comdat_section(std::string_view name) const;
  // Bit L % 32 set for every member name length L: a name whose bit is
  // clear names no member. Fixed once the members are in.
  uint32_t member_lengths() const { return this->member_lengths_; }
  static uint32_t length_bit(size_t length) { return 1U << (length % 32); }

 private:
  friend class Kept_section_table;

  Kept_section(const char* signature, uint32_t length)
    : signature_(signature), signature_length_(length)
  {}

  const char* signature_;
  uint32_t signature_length_;
  uint32_t member_count_ = 0;
  uint32_t member_capacity_ = 0;
  unsigned int shndx_ = 0;
  Relobj* object_ = nullptr;
  Member* members_ = nullptr;
  bool is_comdat_ = false;
  bool is_group_name_ = false;
  bool object_set_ = false;
  bool shndx_set_ = false;
  uint32_t member_lengths_ = 0;
};

// The table of signatures: open addressing over entries that live in the
// table's arena until the table goes.
class Kept_section_table
{
 public:
  Kept_section_table() = default;

  Kept_section_table(const Kept_section_table&) = delete;
  Kept_section_table& operator=(const Kept_section_table&) = delete;

  // The hash the table files NAME under; objects work it out while they
  // are read.
  static uint32_t hash(std::string_view name);

  // The entry of SIGNATURE, made blank when there is none (*IS_NEW then
  // set); HASH is hash(SIGNATURE).
  Kept_section* find_or_add(std::string_view signature, bool* is_new)
  { return this->find_or_add(signature, hash(signature), is_new); }
  Kept_section* find_or_add(std::string_view signature, uint32_t hash, bool* is_new);

  // The entry of SIGNATURE, or null.
  Kept_section* find(std::string_view signature) const;

  // Hints for callers that know the hashes of their next signatures: start
  // loading the slot a signature of HASH is looked up in first; once that
  // is loaded, the entry it names with the signature that follows it.
  void prefetch_slot(uint32_t hash) const
  {
    if (!this->slots_.empty())
      __builtin_prefetch(&this->slots_[hash & (this->slots_.size() - 1)]);
  }
  void prefetch_entry(uint32_t hash) const
  {
    if (const Slot* s = this->home_slot(hash))
      {
        // The entry and the signature behind it, which a match compares
        // whole.
        const char* p = reinterpret_cast<const char*>(s->entry);
        const char* end = p + sizeof(Kept_section) + s->length;
        for (; p < end; p += 64)
          __builtin_prefetch(p);
        __builtin_prefetch(end);
      }
  }

  // Room for COUNT signatures without growing.
  void reserve(size_t count);

  size_t size() const { return this->count_; }

  // Adds member NAME of section SHNDX and SIZE bytes to the COMDAT entry
  // KEPT, unless it has a member of that name already. The group is
  // expected to have EXPECTED members in all, so that their records are
  // allocated once. NAME is copied with COPY_NAME; without, its characters
  // must outlive the table.
  void add_member(Kept_section* kept, std::string_view name, unsigned int shndx, uint64_t size,
                  size_t expected, bool copy_name = true);

 private:
  // A slot names its entry directly and holds what tells most other
  // signatures apart without loading it.
  struct Slot
  {
    uint32_t hash;
    uint32_t length;
    // Null for an empty slot.
    Kept_section* entry;
  };

  void grow(size_t min_slots);
  // The first slot of HASH when it holds an entry of that hash.
  const Slot* home_slot(uint32_t hash) const
  {
    if (this->slots_.empty())
      return nullptr;
    const Slot& s = this->slots_[hash & (this->slots_.size() - 1)];
    return s.entry != nullptr && s.hash == hash ? &s : nullptr;
  }
  // The slot of SIGNATURE, or the empty slot where it would go.
  size_t probe(std::string_view signature, uint32_t hash) const;

  Arena arena_;
  size_t count_ = 0;
  std::vector<Slot, Huge_page_allocator<Slot>> slots_;
};

} // namespace quarn

#endif // QUARN_LINKER_LAYOUT_KEPT_SECTIONS_H
