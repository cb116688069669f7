/*
 * Keeps one copy of each distinct string of a table being built. An open-addressed, linearly
 * probed slot table maps a string's hash to a key, which is its 1-based index in entries_. Each
 * new string gets its table offset when it is added, stored by key in chunks that are allocated
 * only when needed. Copied characters go into bump-allocated blocks. assign_offsets freezes the
 * pool and may redo every offset to share tails; only after that can sizes, offsets and the
 * table's bytes be read. start_from, called before freezing, makes a previous table's bytes the
 * start of the new table.
 */
#include "linker/symbols/stringpool.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "common/alloc.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/output/output-file.h"

namespace quarn
{

// Offset 0 is kept for the shared empty string, so the first other string starts one Char in. Tail
// merging starts on only at optimization level 2 or higher and with an alignment of at most one
// Char; start_from turns it off again.
template<typename Char>
String_pool_template<Char>::String_pool_template(uint64_t addralign)
  : entries_(), slots_(), offset_chunks_(), blocks_(), current_block_(nullptr), strtab_size_(0), frozen_(false),
    running_offset_(sizeof(Char)), addralign_(addralign), zero_null_(true), optimize_(false)
{
  if (link_parameters != nullptr && link_parameters->options_valid()
      && addralign <= sizeof(Char) && link_parameters->options().optimize() >= 2)
    this->optimize_ = true;
}

template<typename Char>
String_pool_template<Char>::~String_pool_template()
{
  // The vectors hold raw malloc'd pointers, so reset is what frees the blocks and offset chunks.
  this->reset();
}

template<typename Char>
void
String_pool_template<Char>::reset()
{
  for (Block* block : this->blocks_)
    free(block);
  for (uint64_t* chunk : this->offset_chunks_)
    free(chunk);
  this->blocks_.clear();
  this->offset_chunks_.clear();
  this->entries_.clear();
  this->slots_.clear();
  this->current_block_ = nullptr;
  this->strtab_size_ = 0;
  this->frozen_ = false;
  // zero_null_ survives a reset, so a pool set by set_no_zero_null starts again at offset 0.
  this->running_offset_ = this->zero_null_ ? sizeof(Char) : 0;
  this->base_ = nullptr;
  this->base_copy_.reset();
  this->base_size_ = 0;
  this->base_file_offset_ = -1;
}

template<typename Char>
size_t
String_pool_template<Char>::string_length(const Char* s)
{
  const Char* p = s;
  while (*p != 0)
    ++p;
  return static_cast<size_t>(p - s);
}

template<typename Char>
void
String_pool_template<Char>::set_no_zero_null()
{
  // Once a string has an offset or the running offset has moved, offset 0 may be in use, so the
  // switch is allowed only on an untouched pool.
  if (!this->entries_.empty() || this->running_offset_ != sizeof(Char))
    quarn_unreachable();
  this->zero_null_ = false;
  this->running_offset_ = 0;
}

template<typename Char>
void
String_pool_template<Char>::start_from(const Char* table, uint64_t size,
                                       const std::vector<uint64_t>& indexed, int64_t file_offset)
{
  if (this->frozen_ || !this->zero_null_ || this->base_size_ != 0)
    quarn_unreachable();
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(table);
  // Cuts SIZE to whole Chars, then back to just after the last terminator, so every string of the
  // base ends inside it. For example, with char, "ab\0cd" (5 bytes) becomes 3 bytes. With no
  // terminator n reaches 0 and the pool is left as it was.
  uint64_t n = size - size % sizeof(Char);
  while (n >= sizeof(Char) && !this->is_terminator(bytes + n - sizeof(Char)))
    n -= sizeof(Char);
  if (n == 0)
    return;
  this->base_ = bytes;
  this->base_size_ = n;
  this->base_file_offset_ = file_offset;
  this->optimize_ = false;
  // Tail merging would move offsets that the base already fixes, and new strings are placed after
  // the base.
  this->running_offset_ = n;

  // A string added before that the previous table holds too keeps the
  // previous place; the others go after the table.
  const size_t before = this->entries_.size();
  std::vector<bool> placed(before, false);
  for (uint64_t offset : indexed)
    {
      // For a string that was already added (key <= before), its offset from next_offset is
      // replaced by the base offset, and the first indexed offset wins. A new key from
      // index_previous has already recorded this offset itself.
      const Key key = this->index_previous(offset);
      if (key != 0 && key <= before && !placed[key - 1])
        {
          this->offset_slot(key) = offset;
          placed[key - 1] = true;
        }
    }
  // Earlier strings that the base does not hold were placed from the old running offset. They get
  // new places after the base, in key order.
  for (size_t k = 0; k < before; ++k)
    if (!placed[k])
      this->offset_slot(static_cast<Key>(k + 1)) = this->next_offset(this->entries_[k].length);
}

template<typename Char>
void
String_pool_template<Char>::keep_previous_bytes()
{
  // Does nothing without a base or once copied, so repeated calls are harmless.
  if (this->base_size_ == 0 || this->base_copy_ != nullptr)
    return;
  const unsigned char* old = this->base_;
  this->base_copy_.reset(new unsigned char[this->base_size_]);
  memcpy(this->base_copy_.get(), old, this->base_size_);
  this->base_ = this->base_copy_.get();
  // The indexed strings point at the copy too.
  for (Entry& e : this->entries_)
    {
      // Only entries whose characters lie inside the old base are moved to the copy. Block copies
      // and borrowed caller strings stay where they are.
      const unsigned char* p = reinterpret_cast<const unsigned char*>(e.string);
      if (p >= old && p < old + this->base_size_)
        e.string = reinterpret_cast<const Char*>(this->base_ + (p - old));
    }
}

template<typename Char>
typename String_pool_template<Char>::Key
String_pool_template<Char>::index_previous(uint64_t offset)
{
  // A misaligned offset, or one outside the base, gives 0 so that the caller adds the string by
  // its characters.
  if (offset >= this->base_size_ || offset % sizeof(Char) != 0)
    return 0;
  // The table ends in a terminator: the string ends within it.
  const Char* s = reinterpret_cast<const Char*>(this->base_ + offset);
  const size_t length = string_length(s);
  const uint32_t hash = string_hash(s, length);
  if (this->slots_.empty())
    this->grow_slots(1);
  const size_t i = this->find_slot(s, length, hash);
  if (this->slots_[i].key != 0)
    return this->slots_[i].key;
  // A frozen pool still returns the key of a string it holds, but takes no new one.
  if (this->frozen_)
    quarn_unreachable();
  this->entries_.push_back(Entry{ s, static_cast<uint32_t>(length), hash });
  const Key key = static_cast<Key>(this->entries_.size());
  // record_offset writes for the entry just pushed, so it must follow push_back. The string keeps
  // OFFSET instead of getting a next_offset.
  this->record_offset(offset);
  this->slots_[i] = Slot{ hash, key };
  // Keeping the load under three quarters ensures that find_slot's probe always meets an empty
  // slot.
  if (this->entries_.size() * 4 >= this->slots_.size() * 3)
    this->grow_slots(this->entries_.size());
  return key;
}

template<typename Char>
void
String_pool_template<Char>::reserve(size_t count)
{
  size_t wanted = this->entries_.size() + count;
  this->entries_.reserve(wanted);
  // Only the vector of chunk pointers is reserved. record_offset allocates the chunks themselves.
  size_t chunks = (wanted + offset_chunk_size - 1) / offset_chunk_size;
  this->offset_chunks_.reserve(chunks);
  this->grow_slots(wanted);
}

// Grows the open-addressed table so that MIN_ENTRIES fit at a load of at
// most three quarters.
template<typename Char>
void
String_pool_template<Char>::grow_slots(size_t min_entries)
{
  // Capacity stays a power of two so that hash & mask picks a slot. For example, 12 entries give
  // 48 >= 48, so 16 doubles to 32.
  size_t capacity = this->slots_.empty() ? 16 : this->slots_.size();
  while (min_entries * 4 >= capacity * 3)
    capacity *= 2;
  if (capacity == this->slots_.size())
    return;
  std::vector<Slot> slots(capacity, Slot{ 0, 0 });
  size_t mask = capacity - 1;
  for (const Slot& slot : this->slots_)
    {
      if (slot.key == 0)
        continue;
      size_t i = slot.hash & mask;
      // Rehashes with the same linear probing as find_slot. Keys and entries are unchanged.
      while (slots[i].key != 0)
        i = (i + 1) & mask;
      slots[i] = slot;
    }
  this->slots_.swap(slots);
}

// The slot that holds the string, or the empty slot where it would go.
template<typename Char>
size_t
String_pool_template<Char>::find_slot(const Char* s, size_t length, uint32_t hash) const
{
  size_t mask = this->slots_.size() - 1;
  size_t i = hash & mask;
  while (true)
    {
      const Slot& slot = this->slots_[i];
      if (slot.key == 0)
        return i;
      // The stored hash rules out most mismatches before the entry is read. Pointer equality skips
      // memcmp when the same characters come again, as through add_from_pool.
      if (slot.hash == hash)
        {
          const Entry& e = this->entries_[slot.key - 1];
          if (e.length == length
              && (e.string == s || memcmp(e.string, s, length * sizeof(Char)) == 0))
            return i;
        }
      i = (i + 1) & mask;
    }
}

template<typename Char>
const Char*
String_pool_template<Char>::add_string(const Char* s, size_t length)
{
  if (this->frozen_)
    quarn_unreachable();
  size_t bytes = (length + 1) * sizeof(Char);
  unsigned char* where;
  // A string larger than a block gets a block of exactly its size, which is not made current. The
  // partly filled current block then keeps serving small strings.
  if (bytes > block_size)
    {
      Block* block = static_cast<Block*>(xmalloc(sizeof(Block) + bytes));
      block->used = static_cast<uint32_t>(bytes);
      block->allocated = static_cast<uint32_t>(bytes);
      this->blocks_.push_back(block);
      where = block->data();
    }
  else
    {
      Block* block = this->current_block_;
      // Space left at a block's end that is too small for the string is abandoned.
      if (block == nullptr || block->allocated - block->used < bytes)
        {
          block = static_cast<Block*>(xmalloc(sizeof(Block) + block_size));
          block->used = 0;
          block->allocated = static_cast<uint32_t>(block_size);
          this->blocks_.push_back(block);
          this->current_block_ = block;
        }
      where = block->data() + block->used;
      block->used += static_cast<uint32_t>(bytes);
    }
  memcpy(where, s, length * sizeof(Char));
  // The terminator lets pooled copies be read with string_length, as offset_of and find_existing
  // do.
  memset(where + length * sizeof(Char), 0, sizeof(Char));
  return reinterpret_cast<const Char*>(where);
}

template<typename Char>
uint64_t
String_pool_template<Char>::next_offset(size_t length)
{
  // With zero_null_, every empty string maps to offset 0 and takes no space.
  if (this->zero_null_string(length))
    return 0;
  uint64_t offset = this->running_offset_;
  // Rounds up to the alignment. Running offset 5 with addralign 4 gives 8, and the running offset
  // then becomes 8 + (length+1)*sizeof(Char).
  if (this->addralign_ != 0)
    offset = (offset + this->addralign_ - 1) / this->addralign_ * this->addralign_;
  this->running_offset_ = offset + (length + 1) * sizeof(Char);
  return offset;
}

template<typename Char>
void
String_pool_template<Char>::record_offset(uint64_t offset)
{
  size_t index = this->entries_.size() - 1;
  size_t chunk = index / offset_chunk_size;
  // Chunks are allocated lazily. Index 8192 is in chunk 1, which is pushed when exactly one chunk
  // exists.
  if (chunk == this->offset_chunks_.size())
    this->offset_chunks_.push_back(
        static_cast<uint64_t*>(xmalloc(offset_chunk_size * sizeof(uint64_t))));
  if (chunk >= this->offset_chunks_.size())
    quarn_unreachable();
  this->offset_chunks_[chunk][index % offset_chunk_size] = offset;
}

template<typename Char>
uint64_t&
String_pool_template<Char>::offset_slot(Key key)
{
  size_t index = key - 1;
  return this->offset_chunks_[index / offset_chunk_size][index % offset_chunk_size];
}

template<typename Char>
const uint64_t&
String_pool_template<Char>::offset_slot(Key key) const
{
  size_t index = key - 1;
  return this->offset_chunks_[index / offset_chunk_size][index % offset_chunk_size];
}

template<typename Char>
const Char*
String_pool_template<Char>::add_with_length(const Char* s, size_t length, bool copy, Key* pkey)
{
  // A frozen pool takes no new string; said here, in the caller's name.
  if (this->frozen_ && this->find_existing_with_length(s, length, nullptr) == nullptr)
    quarn_unreachable();
  return this->add_with_hash(s, length, string_hash(s, length), copy, pkey);
}

template<typename Char>
const Char*
String_pool_template<Char>::add_with_hash(const Char* s, size_t length, uint32_t hash, bool copy,
                                          Key* pkey)
{
  if (this->slots_.empty())
    this->grow_slots(1);
  size_t i = this->find_slot(s, length, hash);
  if (this->slots_[i].key != 0)
    {
      Key key = this->slots_[i].key;
      if (pkey != nullptr)
        *pkey = key;
      // A repeated string returns the first pooled pointer, not S, and takes no new offset.
      return this->entries_[key - 1].string;
    }
  if (this->frozen_)
    quarn_unreachable();
  // The entry keeps its length in 32 bits.
  if (length > UINT32_MAX)
    report_fatal(_("string of %zu characters is too long for a string table"), length);

  const Char* pooled = copy ? this->add_string(s, length) : s;
  this->entries_.push_back(Entry{ pooled, static_cast<uint32_t>(length), hash });
  Key key = static_cast<Key>(this->entries_.size());
  // Every string gets an offset at once. assign_offsets replaces it when tail merging.
  this->record_offset(this->next_offset(length));
  this->slots_[i] = Slot{ hash, key };
  if (this->entries_.size() * 4 >= this->slots_.size() * 3)
    this->grow_slots(this->entries_.size());
  if (pkey != nullptr)
    *pkey = key;
  return pooled;
}

template<typename Char>
const Char*
String_pool_template<Char>::find_existing_with_length(const Char* s, size_t length,
                                                      Key* pkey) const
{
  if (this->slots_.empty())
    return nullptr;
  size_t i = this->find_slot(s, length, string_hash(s, length));
  Key key = this->slots_[i].key;
  if (key == 0)
    return nullptr;
  if (pkey != nullptr)
    *pkey = key;
  return this->entries_[key - 1].string;
}

template<typename Char>
void
String_pool_template<Char>::assign_offsets()
{
  if (this->frozen_)
    return;
  if (!this->optimize_)
    {
      // Offsets given when strings were added are already final. The size is the running offset,
      // which covers any base and the last terminator.
      this->strtab_size_ = this->running_offset_;
      this->frozen_ = true;
      return;
    }

  std::vector<Key> order(this->entries_.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = static_cast<Key>(i + 1);
  const std::vector<Entry>& entries = this->entries_;
  // Reversed character sequences, descending; a longer string before the
  // strings that end it.
  std::sort(order.begin(), order.end(), [&entries](Key ka, Key kb) {
    const Entry& a = entries[ka - 1];
    const Entry& b = entries[kb - 1];
    size_t la = a.length;
    size_t lb = b.length;
    // Compares from the last character backward, as unsigned values. For "abc" and "bc", c=c and
    // b=b, then "bc" runs out and the longer "abc" sorts first. So a string sorts ahead of every
    // string that ends it.
    while (la > 0 && lb > 0)
      {
        --la;
        --lb;
        typedef typename std::make_unsigned<Char>::type U;
        U ca = static_cast<U>(a.string[la]);
        U cb = static_cast<U>(b.string[lb]);
        if (ca != cb)
          return ca > cb;
      }
    if (la != lb)
      return la > lb;
    // Ties go to the lower key, which keeps the ordering strict.
    return ka < kb;
  });

  uint64_t running = this->zero_null_ ? sizeof(Char) : 0;
  const Entry* prev = nullptr;
  uint64_t prev_offset = 0;
  for (Key key : order)
    {
      const Entry& e = entries[key - 1];
      uint64_t offset;
      // The empty string gets 0. Otherwise a string that ends the previous one, at an aligned
      // distance, shares its bytes: with prev "abc" at 1, "bc" gets 1 + 1 = 2.
      if (this->zero_null_string(e.length))
        offset = 0;
      else if (prev != nullptr
               && prev->length >= e.length
               && (this->addralign_ <= 1 || (prev->length - e.length) % this->addralign_ == 0)
               && memcmp(prev->string + (prev->length - e.length), e.string,
                         e.length * sizeof(Char)) == 0)
        offset = prev_offset + (prev->length - e.length) * sizeof(Char);
      else
        {
          // A string that cannot share bytes gets the next aligned place, with room for its
          // terminator.
          if (this->addralign_ != 0)
            running = (running + this->addralign_ - 1) / this->addralign_ * this->addralign_;
          offset = running;
          running += (e.length + 1) * sizeof(Char);
        }
      this->offset_slot(key) = offset;
      // prev moves on even when e was merged, so "c" after "bc" in the example gets 2 + 1 = 3,
      // which is still inside "abc".
      prev = &e;
      prev_offset = offset;
    }
  this->running_offset_ = running;
  // running_offset_ and the size match, so both reflect the merged layout.
  this->strtab_size_ = running;
  this->frozen_ = true;
}

template<typename Char>
uint64_t
String_pool_template<Char>::get_strtab_size() const
{
  if (!this->frozen_)
    quarn_unreachable();
  return this->strtab_size_;
}

template<typename Char>
uint64_t
String_pool_template<Char>::get_offset_with_length(const Char* s, size_t length) const
{
  if (!this->frozen_)
    quarn_unreachable();
  Key key;
  if (this->find_existing_with_length(s, length, &key) == nullptr)
    quarn_unreachable();
  return this->offset_slot(key);
}

template<typename Char>
uint64_t
String_pool_template<Char>::get_offset_from_key(Key key) const
{
  // A key from add_previous is the high bit plus its base offset, which is returned as is.
  if ((key & previous_key_bit) != 0 && (key & previous_key_mask) < this->base_size_)
    return key & previous_key_mask;
  if (key == 0 || key > this->entries_.size())
    quarn_unreachable();
  return this->offset_slot(key);
}

template<typename Char>
void
String_pool_template<Char>::write_to_buffer(unsigned char* buffer, uint64_t buffer_size) const
{
  if (!this->frozen_ || buffer_size < this->strtab_size_)
    quarn_unreachable();
  this->write_range(buffer, 0, buffer_size);
}

template<typename Char>
void
String_pool_template<Char>::write_range(unsigned char* buffer, uint64_t from,
                                        uint64_t buffer_size) const
{
  // FROM is 0 or the end of the previous table: no string straddles it.
  if (!this->frozen_ || (from != 0 && from != this->base_size_) || from > this->strtab_size_
      || buffer_size < this->strtab_size_ - from)
    quarn_unreachable();
  // With FROM 0 and a base, the base bytes come first, unchanged. With FROM at the base's end,
  // only the strings after it are written. Without a base, offset 0 gets the empty string's
  // terminator.
  if (from < this->base_size_)
    memcpy(buffer, this->base_, this->base_size_);
  else if (this->zero_null_ && from == 0)
    memset(buffer, 0, sizeof(Char));
  for (size_t i = 0; i < this->entries_.size(); ++i)
    {
      const Entry& e = this->entries_[i];
      uint64_t offset = this->offset_slot(static_cast<Key>(i + 1));
      // The previous table's strings are in its bytes already.
      if (offset < this->base_size_)
        continue;
      uint64_t bytes = e.length * sizeof(Char);
      // Each string and its terminator must fit within strtab_size_.
      if (offset + bytes + sizeof(Char) > this->strtab_size_)
        quarn_unreachable();
      // BUFFER starts at table offset FROM. A merged string writes the same characters its longer
      // string holds, so the order of writes does not matter.
      memcpy(buffer + (offset - from), e.string, bytes);
      memset(buffer + (offset - from) + bytes, 0, sizeof(Char));
    }
}

template<typename Char>
void
String_pool_template<Char>::write(Mapped_output_file* output_file, int64_t offset) const
{
  if (!this->frozen_)
    quarn_unreachable();
  int64_t size = static_cast<int64_t>(this->strtab_size_);
  // The view spans exactly the table. write_output_view hands it back once filled.
  unsigned char* view = output_file->get_output_view(offset, size);
  this->write_to_buffer(view, this->strtab_size_);
  output_file->write_output_view(offset, size, view);
}

template<typename Char>
void
String_pool_template<Char>::report_statistics(const char* name) const
{
  // Falls back to linker_program_name when no error reporter exists yet.
  const char* program = link_parameters != nullptr && link_parameters->errors() != nullptr
                          ? link_parameters->errors()->program_name()
                          : linker_program_name;
  fprintf(stderr, _("%s: %s entries: %zu; buckets: %zu\n"), program, name,
          this->entries_.size(), this->slots_.size());
  fprintf(stderr, _("%s: %s Stringdata structures: %zu\n"), program, name,
          this->blocks_.size());
}

// The header declares these three instantiations extern, so other files use the ones made here.
template class String_pool_template<char>;
template class String_pool_template<uint16_t>;
template class String_pool_template<uint32_t>;

} // namespace quarn
