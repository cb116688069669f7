// String pools: one copy of every distinct string of an output string table
// (or of a merged string section), with a key per string and, once frozen,
// its offset in the table. Strings that end other strings may share their
// storage (tail merging).
#ifndef QUARN_LINKER_SYMBOLS_STRINGPOOL_H
#define QUARN_LINKER_SYMBOLS_STRINGPOOL_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "linker/core/string-hash.h"

namespace quarn
{

class Mapped_output_file;

template<typename Char>
class String_pool_template
{
 public:
  // Keys start at 1, in the order strings were first added.
  typedef uint32_t Key;

  // Every string that gets its own place starts at a multiple of ADDRALIGN
  // (0 means no alignment).
  explicit String_pool_template(uint64_t addralign = 1);
  ~String_pool_template();

  String_pool_template(const String_pool_template&) = delete;
  String_pool_template& operator=(const String_pool_template&) = delete;

  // Offset 0 no longer holds an empty string; only while the pool is empty.
  void set_no_zero_null();

  // An update's table: it starts as the previous table TABLE of SIZE bytes
  // (cut after its last NUL), whose strings keep their offsets; every
  // other string goes after it, those added so far too. The strings at the
  // INDEXED offsets are found by later adds of their characters (names
  // that every link adds again); the rest of the previous table is never
  // hashed. No tail merging. Only once, before the offsets are fixed.
  // TABLE is borrowed, not copied: it must stay as it is until
  // keep_previous_bytes. FILE_OFFSET is where it lies in the output file.
  void start_from(const Char* table, uint64_t size, const std::vector<uint64_t>& indexed,
                  int64_t file_offset);
  bool started_from_previous() const { return this->base_size_ != 0; }
  // The bytes of the previous table (previous_size of them) and where they
  // lie in the output file.
  uint64_t previous_size() const { return this->base_size_; }
  const unsigned char* previous_bytes() const { return this->base_; }
  int64_t previous_file_offset() const { return this->base_file_offset_; }
  // Copies the previous table, before its bytes in the file change.
  void keep_previous_bytes();
  bool previous_bytes_kept() const { return this->base_copy_ != nullptr; }

  // The key of the previous table's string at OFFSET, which keeps that
  // offset; nothing is looked up, and adds by characters do not find it.
  // 0 when OFFSET lies outside the previous table (or the pool was not
  // started from one): then add the string by its characters.
  Key add_previous(uint64_t offset) const
  {
    return offset < this->base_size_ && offset <= previous_key_mask ? previous_key_bit | offset
                                                                     : 0;
  }
  // The same, found by later adds of its characters like any string.
  Key index_previous(uint64_t offset);

  // Turns tail merging on.
  void set_optimize() { this->optimize_ = true; }
  bool optimize() const { return this->optimize_; }

  // Prepares the tables for COUNT more strings.
  void reserve(size_t count);

  // Adds the LENGTH characters at S (no terminator needed) and returns the
  // pooled copy; *PKEY (when not null) gets its key. Without COPY the
  // caller's characters become the pooled ones and must outlive the pool.
  const Char* add_with_length(const Char* s, size_t length, bool copy, Key* pkey);

  // The same, with HASH the string_hash of the characters, already known.
  const Char* add_with_hash(const Char* s, size_t length, uint32_t hash, bool copy, Key* pkey);

  // The string of KEY in the pool FROM, added here (not copied: FROM's
  // characters must outlive this pool) by the length and hash FROM knows.
  const Char* add_from_pool(const String_pool_template& from, Key key, Key* pkey)
  {
    const Entry& e = from.entries_[key - 1];
    return this->add_with_hash(e.string, e.length, e.hash, false, pkey);
  }

  // The string_hash of the string of KEY (not a key of add_previous).
  uint32_t hash_of(Key key) const { return this->entries_[key - 1].hash; }

  // Starts loading the table slot where a string of HASH would be looked up
  // first; a hint only, for callers that know their next strings ahead.
  void prefetch_slot(uint32_t hash) const
  {
    if (!this->slots_.empty())
      __builtin_prefetch(&this->slots_[hash & (this->slots_.size() - 1)]);
  }
  // The later steps, once the slot and then the entry are loaded: start
  // loading the entry a string of HASH would meet first, then its
  // characters (the comparison of a repeated string waits for both).
  void prefetch_entry(uint32_t hash) const
  {
    if (const Entry* e = this->home_entry(hash))
      __builtin_prefetch(e);
  }
  void prefetch_string(uint32_t hash) const
  {
    if (const Entry* e = this->home_entry(hash))
      __builtin_prefetch(e->string);
  }

  // The key of the string a lookup of HASH would meet first, if its slot
  // holds that hash (a guess for hints: the characters are not compared),
  // else 0.
  Key home_key(uint32_t hash) const
  {
    if (this->slots_.empty())
      return 0;
    const Slot& slot = this->slots_[hash & (this->slots_.size() - 1)];
    return slot.hash == hash ? slot.key : 0;
  }

  // The same for a zero-terminated string.
  const Char* intern(const Char* s, bool copy, Key* pkey)
  { return this->add_with_length(s, string_length(s), copy, pkey); }
  const Char* intern(const Char* s, size_t length, bool copy, Key* pkey)
  { return this->add_with_length(s, length, copy, pkey); }

  // The pooled copy of S and its key, or null when S is not pooled.
  const Char* find_existing(const Char* s, Key* pkey) const
  { return this->find_existing_with_length(s, string_length(s), pkey); }
  const Char* find_existing_with_length(const Char* s, size_t length, Key* pkey) const;

  // Table offsets; only after assign_offsets.
  uint64_t get_offset_with_length(const Char* s, size_t length) const;
  uint64_t offset_of(const Char* s) const
  { return this->get_offset_with_length(s, string_length(s)); }
  uint64_t get_offset_from_key(Key key) const;

  // Freezes the pool: fixes every offset and the table size.
  void assign_offsets();
  bool offsets_assigned() const { return this->frozen_; }

  // The table's size in bytes; only after assign_offsets.
  uint64_t get_strtab_size() const;

  // Writes the table into BUFFER of BUFFER_SIZE bytes.
  void write_to_buffer(unsigned char* buffer, uint64_t buffer_size) const;
  // Writes the table's bytes from FROM on into BUFFER of BUFFER_SIZE bytes.
  void write_range(unsigned char* buffer, uint64_t from, uint64_t buffer_size) const;

  // Writes the table into OUTPUT_FILE at file offset OFFSET.
  void write(Mapped_output_file* output_file, int64_t offset) const;

  // The --stats lines under NAME.
  void report_statistics(const char* name) const;

  // Back to an empty, open pool.
  void reset();

  // The number of distinct strings (keys handed out).
  size_t count() const { return this->entries_.size(); }
  // The hash-table slot count.
  size_t bucket_count() const { return this->slots_.size(); }
  // The number of storage blocks.
  size_t block_count() const { return this->blocks_.size(); }

  // The hash of LENGTH characters, eight bytes a step. Only the tables use
  // it: keys and offsets follow the order of additions, never the hash.
  static uint32_t string_hash(const Char* s, size_t length)
  { return static_cast<uint32_t>(hash_bytes(s, length * sizeof(Char))); }

  static size_t string_length(const Char* s);

  // Storage block: 32-bit used and allocated counts, then the characters.
  static constexpr size_t block_size = 1000;
  // Key-to-offset chunks.
  static constexpr size_t offset_chunk_size = 8192;
  // A key of add_previous: this bit and the string's offset.
  static constexpr Key previous_key_bit = 0x80000000u;
  static constexpr uint64_t previous_key_mask = previous_key_bit - 1;

 private:
  // The hash is kept so that another pool can take the string without
  // measuring and hashing it again.
  struct Entry
  {
    const Char* string;
    uint32_t length;
    uint32_t hash;
  };

  struct Slot
  {
    uint32_t hash;
    Key key;   // 0: empty
  };

  struct Block
  {
    uint32_t used;
    uint32_t allocated;
    // The characters follow.
    unsigned char* data() { return reinterpret_cast<unsigned char*>(this + 1); }
  };

  const Entry* home_entry(uint32_t hash) const
  {
    if (this->slots_.empty())
      return nullptr;
    const Slot& slot = this->slots_[hash & (this->slots_.size() - 1)];
    return slot.key != 0 && slot.hash == hash ? &this->entries_[slot.key - 1] : nullptr;
  }
  const Char* add_string(const Char* s, size_t length);
  uint64_t next_offset(size_t length);
  void record_offset(uint64_t offset);
  uint64_t& offset_slot(Key key);
  const uint64_t& offset_slot(Key key) const;
  void grow_slots(size_t min_entries);
  size_t find_slot(const Char* s, size_t length, uint32_t hash) const;
  bool zero_null_string(size_t length) const { return this->zero_null_ && length == 0; }
  static bool is_terminator(const unsigned char* p)
  {
    Char c;
    memcpy(&c, p, sizeof(Char));
    return c == 0;
  }

  std::vector<Entry> entries_;
  std::vector<Slot> slots_;
  std::vector<uint64_t*> offset_chunks_;
  std::vector<Block*> blocks_;
  Block* current_block_;
  uint64_t strtab_size_;
  bool frozen_;
  uint64_t running_offset_;
  uint64_t addralign_;
  bool zero_null_;
  bool optimize_;
  // The previous table an update's pool started from, its copy once kept,
  // and its place in the output file.
  const unsigned char* base_ = nullptr;
  std::unique_ptr<unsigned char[]> base_copy_;
  uint64_t base_size_ = 0;
  int64_t base_file_offset_ = -1;
};

// The pool of byte strings: string tables of the output and the symbol
// table's names.
class String_pool : public String_pool_template<char>
{
 public:
  explicit String_pool(uint64_t addralign = 1)
    : String_pool_template<char>(addralign)
  {}
};

extern template class String_pool_template<char>;
extern template class String_pool_template<uint16_t>;
extern template class String_pool_template<uint32_t>;

} // namespace quarn

#endif // QUARN_LINKER_SYMBOLS_STRINGPOOL_H
