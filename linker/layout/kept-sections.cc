/*
 * Holds one Kept_section per signature in an open-addressed table with linear probing. Its slot
 * count is a power of two, and the table is kept at most half full. Each entry and a
 * NUL-terminated copy of its signature are placed together in the table's arena. find and
 * find_or_add both locate slots through probe using name_hash. The Kept_section setters each allow
 * one call, and add_member appends member records to an arena array that grows by doubling.
 */
#include "linker/layout/kept-sections.h"

#include <cstring>
#include <new>

#include "linker/core/quarn.h"
#include "linker/core/string-hash.h"

namespace quarn
{

namespace
{

uint32_t
name_hash(std::string_view name)
{
  return static_cast<uint32_t>(hash_bytes(name.data(), name.size()));
}

bool
same_name(const char* stored, uint32_t stored_length, std::string_view name)
{
  // Lengths are compared first, so memcmp runs only on names of equal length.
  return stored_length == name.size() && std::memcmp(stored, name.data(), name.size()) == 0;
}

} // namespace

// Kept_section.

void
Kept_section::set_object(Relobj* object)
{
  // A second call is an internal error, and the same holds for set_shndx and set_is_comdat.
  if (this->object_set_)
    quarn_unreachable();
  this->object_ = object;
  this->object_set_ = true;
}

void
Kept_section::set_shndx(unsigned int shndx)
{
  if (this->shndx_set_)
    quarn_unreachable();
  this->shndx_ = shndx;
  this->shndx_set_ = true;
}

void
Kept_section::set_is_comdat()
{
  if (this->is_comdat_)
    quarn_unreachable();
  this->is_comdat_ = true;
}

const Kept_section::Member*
Kept_section::find_comdat_section(std::string_view name) const
{
  for (uint32_t i = 0; i < this->member_count_; ++i)
    {
      const Member& m = this->members_[i];
      if (same_name(m.name, m.name_length, name))
        return &m;
    }
  return nullptr;
}

// Kept_section_table.

uint32_t
Kept_section_table::hash(std::string_view name)
{
  return name_hash(name);
}

void
Kept_section_table::grow(size_t min_slots)
{
  // min_slots 200 goes 64, 128, 256.
  size_t n = 64;
  while (n < min_slots)
    n *= 2;
  // The table never shrinks, and a request for its current size does nothing.
  if (n <= this->slots_.size())
    return;
  std::vector<Slot, Huge_page_allocator<Slot>> slots(n, Slot{ 0, 0, nullptr });
  const size_t mask = n - 1;
  for (const Slot& s : this->slots_)
    {
      if (s.entry == nullptr)
        continue;
      // Entries are refiled by their stored hash, so no signature is hashed again.
      size_t i = s.hash & mask;
      while (slots[i].entry != nullptr)
        i = (i + 1) & mask;
      slots[i] = s;
    }
  this->slots_.swap(slots);
}

void
Kept_section_table::reserve(size_t count)
{
  // Twice the count keeps the table half full: reserve(100) gives 256 slots.
  this->grow(count * 2);
}

size_t
Kept_section_table::probe(std::string_view signature, uint32_t hash) const
{
  const size_t mask = this->slots_.size() - 1;
  // The loop ends because an empty slot always exists. It needs a non-empty table, which find
  // checks and find_or_add ensures by growing first.
  for (size_t i = hash & mask;; i = (i + 1) & mask)
    {
      const Slot& s = this->slots_[i];
      // Equal hashes and lengths do not make equal signatures.
      if (s.entry == nullptr
          || (s.hash == hash && s.length == signature.size()
              && std::memcmp(s.entry->signature_, signature.data(), signature.size()) == 0))
        return i;
    }
}

Kept_section*
Kept_section_table::find(std::string_view signature) const
{
  if (this->slots_.empty())
    return nullptr;
  return this->slots_[this->probe(signature, name_hash(signature))].entry;
}

Kept_section*
Kept_section_table::find_or_add(std::string_view signature, uint32_t hash, bool* is_new)
{
  // At most half full, so every probe ends at an empty slot soon.
  if ((this->count_ + 1) * 2 > this->slots_.size())
    this->grow((this->count_ + 1) * 2);
  const size_t i = this->probe(signature, hash);
  // A signature already present returns its entry unchanged.
  if (this->slots_[i].entry != nullptr)
    {
      *is_new = false;
      return this->slots_[i].entry;
    }
  if (signature.size() >= UINT32_MAX)
    quarn_unreachable();
  // The signature right behind its entry: a lookup that finds the entry
  // finds the characters to compare in the same or the next cache line.
  char* room = static_cast<char*>(this->arena_.allocate(
      sizeof(Kept_section) + signature.size() + 1, alignof(Kept_section)));
  char* saved = room + sizeof(Kept_section);
  std::memcpy(saved, signature.data(), signature.size());
  saved[signature.size()] = '\0';
  Kept_section* entry = new (room) Kept_section(saved, static_cast<uint32_t>(signature.size()));
  ++this->count_;
  // The slot keeps the hash and length so that probe rejects most other signatures without
  // touching the entry.
  this->slots_[i] = Slot{ hash, static_cast<uint32_t>(signature.size()), entry };
  *is_new = true;
  return entry;
}

void
Kept_section_table::add_member(Kept_section* kept, std::string_view name, unsigned int shndx,
                               uint64_t size, size_t expected, bool copy_name)
{
  if (!kept->is_comdat_)
    quarn_unreachable();
  // A name already among the members is ignored, and the first record stays.
  if (kept->find_comdat_section(name) != nullptr)
    return;
  if (name.size() > UINT32_MAX)
    quarn_unreachable();
  if (kept->member_count_ == kept->member_capacity_)
    {
      // Members usually arrive all in one go, EXPECTED of them: one block.
      size_t capacity = kept->member_capacity_ == 0 ? 1 : 2 * kept->member_capacity_;
      if (capacity < expected)
        capacity = expected;
      if (capacity > UINT32_MAX)
        capacity = UINT32_MAX;
      Kept_section::Member* members = this->arena_.allocate_array<Kept_section::Member>(capacity);
      // Member records are copied bytewise, and the old array stays in the arena.
      if (kept->member_count_ != 0)
        std::memcpy(members, kept->members_, kept->member_count_ * sizeof(Kept_section::Member));
      kept->members_ = members;
      kept->member_capacity_ = static_cast<uint32_t>(capacity);
    }
  Kept_section::Member& m = kept->members_[kept->member_count_++];
  // Without COPY_NAME, the record points at the caller's characters.
  m.name = copy_name ? this->arena_.save_string(name) : name.data();
  m.name_length = static_cast<uint32_t>(name.size());
  // A name of length 37 sets bit 5.
  kept->member_lengths_ |= Kept_section::length_bit(name.size());
  m.shndx = shndx;
  m.size = size;
}

} // namespace quarn
