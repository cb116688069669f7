// Identical code folding. Two code sections can be folded when their bytes
// and relocations are equal and their relocations refer to sections that
// are themselves equal; the sections are keyed again with each round's
// decisions until nothing new folds or the round limit is reached.
#include "linker/reloc/icf.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <unordered_map>

#include "common/alloc.h"
#include "linker/core/parallel.h"
#include "demangle.h"
#include "elf/elf.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/core/string-hash.h"
#include "linker/input/object-units.h"
#include "linker/input/object.h"
#include "linker/reloc/saved-section-names.h"
#include "linker/reloc/target.h"
#include "linker/symbols/symbol.h"
#include "linker/symbols/symtab.h"

namespace quarn
{


namespace
{

// Asked of every section name: most differ within the first few bytes.
inline bool
has_prefix(const char* name, const char* prefix)
{
  for (; *prefix != '\0'; ++name, ++prefix)
    if (*name != *prefix)
      return false;
  return true;
}

bool
is_candidate_name(const char* name)
{
  return (has_prefix(name, ".text") || has_prefix(name, ".gcc_except_table")
          || has_prefix(name, ".gnu.linkonce.t"));
}

// Whether section NAME holds a constructor or destructor: those may be
// folded even under --icf=safe, since nobody compares their addresses.
bool
is_function_ctor_or_dtor(const char* name)
{
  const char* dot = std::strrchr(name, '.');
  if (dot == nullptr)
    quarn_unreachable();
  if (!has_prefix(dot, "._ZN") && !has_prefix(dot, "._ZZ"))
    return false;
  const char* mangled = dot + 1;
  return itanium_ctor_kind(mangled) != 0 || itanium_dtor_kind(mangled) != 0;
}

// Holds at most one input file at a time for TASK (none without a task)
// until released or destroyed; objects of one archive share their file,
// which must not be taken twice. Holders on different threads may hold
// different files at once.
class File_holder
{
 public:
  explicit File_holder(const Task* task) : task_(task), held_(nullptr) {}
  ~File_holder() { this->release(); }

  File_holder(const File_holder&) = delete;
  File_holder& operator=(const File_holder&) = delete;

  void hold(Object* object)
  {
    if (!object->has_input_file())
      return;
    File_read* file = &object->file();
    if (file == this->held_)
      return;
    this->release();
    if (this->task_ != nullptr)
      object->lock(this->task_);
    this->held_ = file;
    this->held_object_ = object;
  }

  void release()
  {
    if (this->held_ != nullptr && this->task_ != nullptr)
      this->held_object_->unlock(this->task_);
    this->held_ = nullptr;
    this->held_object_ = nullptr;
  }

 private:
  const Task* task_;
  File_read* held_;
  Object* held_object_ = nullptr;
};

// Room for the texts of the keys, taken by the threads that build them
// and given back at once.
class Key_text_store
{
 public:
  Key_text_store() = default;
  Key_text_store(const Key_text_store&) = delete;
  Key_text_store& operator=(const Key_text_store&) = delete;
  ~Key_text_store() { this->release(); }

  // BYTES bytes of room; any thread.
  char* take(size_t bytes)
  {
    char* p = static_cast<char*>(xmalloc(bytes));
    std::lock_guard<std::mutex> hold(this->lock_);
    this->pieces_.push_back(p);
    return p;
  }

  // Gives back every piece; the texts are gone.
  void release()
  {
    for (char* p : this->pieces_)
      std::free(p);
    std::vector<char*>().swap(this->pieces_);
  }

 private:
  std::mutex lock_;
  std::vector<char*> pieces_;
};

// Writes keys one after another into room from a Key_text_store, on one
// thread. A key that outgrows its room moves whole into more; the keys
// before it stay where they are.
class Key_text
{
 public:
  void set_store(Key_text_store* store) { this->store_ = store; }

  // The room the next piece taken should have: what the keys still to be
  // written are expected to need.
  void expect(size_t bytes) { this->expected_ = bytes; }

  void start_key() { this->key_ = this->next_; }
  const char* key_data() const { return this->key_; }
  size_t key_size() const { return static_cast<size_t>(this->next_ - this->key_); }

  void append(const char* text, size_t n)
  {
    if (n == 0)
      return;
    if (static_cast<size_t>(this->end_ - this->next_) < n)
      this->grow(n);
    std::memcpy(this->next_, text, n);
    this->next_ += n;
  }
  void append(const char* text) { this->append(text, std::strlen(text)); }
  void append(const std::string& text) { this->append(text.data(), text.size()); }
  void push_back(char c)
  {
    if (this->next_ == this->end_)
      this->grow(1);
    *this->next_++ = c;
  }

 private:
  void grow(size_t n)
  {
    const size_t have = this->key_size();
    const size_t want = std::max(have + n, std::max<size_t>(this->expected_, 16 * 1024));
    this->expected_ = 0;
    char* room = this->store_->take(want);
    if (have != 0)
      std::memcpy(room, this->key_, have);
    this->key_ = room;
    this->next_ = room + have;
    this->end_ = room + want;
  }

  Key_text_store* store_ = nullptr;
  size_t expected_ = 0;
  char* key_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
};

// Appends V in decimal, as "%u" would.
void
append_decimal(Key_text* out, unsigned int v)
{
  char buf[10];
  int n = 0;
  do
    {
      buf[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
  while (v != 0);
  while (n > 0)
    out->push_back(buf[--n]);
}

// Appends the three values of a relocation, each in seven-bit groups,
// low first, the last with its top bit clear: a run that no value's
// encoding begins another's, so a key reads back one way only.
void
append_reloc_text(Key_text* out, int64_t value, int64_t addend, uint64_t offset)
{
  // Written here and appended at once: a link has hundreds of thousands.
  char buf[3 * 10];
  size_t n = 0;
  const uint64_t values[3] = { static_cast<uint64_t>(value), static_cast<uint64_t>(addend),
                               offset };
  for (uint64_t v : values)
    {
      while (v >= 0x80)
        {
          buf[n++] = static_cast<char>(v | 0x80);
          v >>= 7;
        }
      buf[n++] = static_cast<char>(v);
    }
  out->append(buf, n);
}

// Appends the length of a run of bytes that follows in a key, so that
// the run cannot be read as part of what comes after it.
void
append_length(Key_text* out, uint64_t length)
{
  char buf[8];
  for (int i = 0; i < 8; ++i)
    buf[i] = static_cast<char>(length >> (8 * i));
  out->append(buf, sizeof buf);
}

// Hashes a key's text in four lanes: the texts are long, and a single
// chain of multiplications would wait on itself. Equal texts hash alike;
// nothing else depends on the values.
uint32_t
hash_key_text(const char* data, size_t length)
{
  const uint64_t k = 0x9e3779b97f4a7c15ULL;
  uint64_t h[4] = { length * k, ~length * k, length ^ k, (length + 1) * k };
  while (length >= 32)
    {
      for (int i = 0; i < 4; ++i)
        {
          uint64_t w;
          std::memcpy(&w, data + 8 * i, 8);
          h[i] = (h[i] ^ w) * k;
          h[i] ^= h[i] >> 32;
        }
      data += 32;
      length -= 32;
    }
  uint64_t r = hash_bytes(data, length);
  for (int i = 0; i < 4; ++i)
    {
      r = (r ^ h[i]) * k;
      r ^= r >> 29;
    }
  return static_cast<uint32_t>(r ^ (r >> 32));
}

uint32_t
read_unsigned(const unsigned char* p, unsigned int bytes, bool big_endian)
{
  uint64_t v = 0;
  for (unsigned int i = 0; i < bytes; ++i)
    {
      unsigned int b = big_endian ? i : bytes - 1 - i;
      v = (v << 8) | p[b];
    }
  return static_cast<uint32_t>(v);
}

// A table from 32-bit hashes to one nonzero number each (a count, a list
// head plus one), open-addressed, with no allocation per entry: the
// folding rounds look up every candidate once or twice.
class Hash_slots
{
 public:
  // Empties the table and makes room for COUNT keys, on up to THREADS
  // threads: a large table is fresh memory, whose first touch costs more
  // than the writing.
  void reset(size_t count, int threads = 1)
  {
    size_t size = 16;
    while (size < 2 * count)
      size <<= 1;
    this->mask_ = size - 1;
    const size_t chunk = 16384;
    if (threads <= 1 || size <= chunk)
      {
        this->slots_.assign(size, Slot{ 0, 0 });
        return;
      }
    this->slots_.resize(size);
    Slot* slots = this->slots_.data();
    for_each_index(size / chunk, threads,
                   [slots](size_t b) { std::fill_n(slots + b * chunk, chunk, Slot{ 0, 0 }); });
  }

  // The number stored under KEY, 0 when none is: written through.
  uint32_t& at(uint32_t key)
  {
    size_t i = this->home(key);
    while (this->slots_[i].value != 0 && this->slots_[i].key != key)
      i = (i + 1) & this->mask_;
    this->slots_[i].key = key;
    return this->slots_[i].value;
  }

  // Asks for KEY's slot ahead of its use: the table is far larger than
  // the caches, and the lookups are in no order.
  void prefetch(uint32_t key) const { __builtin_prefetch(&this->slots_[this->home(key)]); }

 private:
  // Key and number side by side: a lookup is one cache miss.
  struct Slot
  {
    uint32_t key;
    uint32_t value;
  };

  size_t home(uint32_t key) const
  {
    // Mixed again, so that any numbers may serve as keys.
    return (key * static_cast<size_t>(0x9e3779b97f4a7c15ULL)) >> 20 & this->mask_;
  }

  std::vector<Slot, Unfilled_allocator<Slot>> slots_;
  size_t mask_ = 0;
};

// The first of RELOCS (none for null) that may lie at START or later:
// found by search when the offsets are in order, else the first of all.
size_t
first_reloc_at(const Icf_section_relocs* relocs, uint64_t start)
{
  if (relocs == nullptr || !relocs->offsets_sorted)
    return 0;
  return std::lower_bound(relocs->reloc_offsets.begin(), relocs->reloc_offsets.end(), start)
         - relocs->reloc_offsets.begin();
}

// Reads section flags from the views each object's first layout pass
// kept, touching no file: safe on any thread, whoever holds the file.
// Remembers the last object's reader, as references mostly go to a few.
class Kept_flags
{
 public:
  // Stores the flags of T in *FLAGS; false when the kept views cannot
  // give them.
  bool get(const Section_ref& t, uint64_t* flags)
  {
    if (t.object != this->object_)
      {
        this->object_ = t.object;
        this->reader_ = Saved_section_names(static_cast<const Relobj*>(t.object));
      }
    return this->reader_.flags(t.shndx, flags);
  }

 private:
  const Object* object_ = nullptr;
  Saved_section_names reader_;
};

// The contents of section SHNDX of OBJECT, whose file the caller holds,
// as section_contents gives them, found through the headers the first
// layout pass kept (HEADERS): the file's own are slower to reach.
const unsigned char*
held_section_contents(Relobj* object, const Saved_section_names& headers, unsigned int shndx,
                      uint64_t* plen)
{
  uint64_t offset;
  uint64_t length;
  if (!headers.extent(shndx, &offset, &length) || length == 0 || length > 0xffffffffU)
    return object->section_contents(shndx, plen, false);
  *plen = length;
  return object->get_view(static_cast<off_t>(offset), length, true, false);
}

// Candidate numbers, written whole on several threads once grown.
typedef std::vector<unsigned int, Unfilled_allocator<unsigned int>> Number_list;

// The numbers below COUNT that SHARD_OF(N) places in one of SHARDS
// shards (or none, for SHARDS and above), grouped by shard, ascending in
// each: shard S holds (*MEMBERS)[(*BEGIN)[S]] to before [(*BEGIN)[S + 1]].
// Chunks of numbers are counted, then scattered, on up to THREADS threads
// into places fixed beforehand, so the result does not depend on them.
template<typename Shard_of>
void
group_by_shard(size_t count, unsigned int shards, int threads, Shard_of shard_of,
               Number_list* members, std::vector<size_t>* begin)
{
  const size_t chunk = 16384;
  const size_t chunks = (count + chunk - 1) / chunk;
  // Calls VISIT(N, S) for every number N of chunk B that goes to shard S.
  auto each_in_chunk = [&](size_t b, auto visit) {
    const size_t end = std::min(count, (b + 1) * chunk);
    for (size_t n = b * chunk; n < end; ++n)
      {
        const unsigned int s = shard_of(n);
        if (s < shards)
          visit(n, s);
      }
  };
  std::vector<uint32_t> sizes(chunks * shards, 0);
  for_each_index(chunks, threads, [&](size_t b) {
    uint32_t* own = sizes.data() + b * shards;
    each_in_chunk(b, [own](size_t, unsigned int s) { ++own[s]; });
  });
  std::vector<size_t> places(chunks * shards);
  begin->assign(shards + 1, 0);
  size_t total = 0;
  for (unsigned int s = 0; s < shards; ++s)
    {
      (*begin)[s] = total;
      for (size_t b = 0; b < chunks; ++b)
        {
          places[b * shards + s] = total;
          total += sizes[b * shards + s];
        }
    }
  (*begin)[shards] = total;
  members->resize(total);
  for_each_index(chunks, threads, [&](size_t b) {
    size_t* place = places.data() + b * shards;
    each_in_chunk(b, [place, members](size_t n, unsigned int s) {
      (*members)[place[s]++] = static_cast<unsigned int>(n);
    });
  });
}

} // namespace

bool
icf_tracks_section_name(const char* name)
{
  return (has_prefix(name, ".text") || has_prefix(name, ".gcc_except_table")
          || has_prefix(name, ".gnu.linkonce.t") || has_prefix(name, ".eh_frame"));
}

// The working data of one fold_identical_sections call.
class Identical_code_folding::Folding_run
{
 public:
  // FILES holds an object of each input file, which the candidates name
  // by their place in it.
  // HASHED tells that every candidate will come with the size and hash of
  // its bytes.
  Folding_run(Identical_code_folding* icf, const Task* task, std::vector<Object*> files,
              bool hashed)
    : icf_(icf), task_(task), files_(task), file_objects_(std::move(files)), hashed_(hashed),
      big_endian_(link_parameters->target().is_big_endian()),
      fold_merge_refs_(link_parameters->target().fold_merge_section_refs()),
      shared_(link_parameters->options().shared()),
      threads_(middle_phase_helper_threads(SIZE_MAX))
  {
    this->file_keys_.resize(this->file_objects_.size());
    for (File_keys& keys : this->file_keys_)
      keys.text.set_store(&this->text_store_);
    this->file_ranges_.resize(this->file_objects_.size());
  }

  // Makes room for COUNT more candidates and returns the number of the
  // first; place_candidates then fills them in, on any threads.
  size_t grow(size_t count)
  {
    Identical_code_folding* icf = this->icf_;
    const size_t base = this->candidates_.size();
    this->candidates_.resize(base + count);
    icf->candidate_sections_.resize(base + count);
    icf->kept_ids_.resize(base + count);
    std::vector<Ids_slot>().swap(icf->ids_slots_);
    icf->ids_generation_ = next_ids_generation();
    return base;
  }

  // Fills in the candidates of OBJECT, whose file is number FILE, each a
  // section index with its alignment, in ascending order of index, from
  // number FIRST; returns OBJECT's table of their numbers for adopt_ids.
  Object_ids
  place_candidates(Object* object, size_t file, size_t first,
                   const std::vector<Named_section>& sections)
  {
    Identical_code_folding* icf = this->icf_;
    Object_ids ids;
    ids.first = static_cast<unsigned int>(first);
    // Up to the last candidate only: the sections beyond are none.
    ids.size = sections.empty() ? 0 : sections.back().shndx + size_t(1);
    ids.words.assign((ids.size + 63) / 64, Ids_word{ 0, 0 });
    for (size_t j = 0; j < sections.size(); ++j)
      {
        const unsigned int shndx = sections[j].shndx;
        if (j != 0 && shndx <= sections[j - 1].shndx)
          quarn_unreachable();
        const unsigned int number = static_cast<unsigned int>(first + j);
        icf->candidate_sections_[number] = Section_ref(object, shndx);
        ids.words[shndx >> 6].bits |= uint64_t(1) << (shndx & 63);
        icf->kept_ids_[number] = number;
        Candidate& c = this->candidates_[number];
        c = Candidate();
        c.alignment = sections[j].addralign;
        c.file = static_cast<unsigned int>(file);
        if (this->hashed_)
          {
            c.hash = sections[j].raw_hash;
            c.fixed_size = sections[j].size;
          }
      }
    uint32_t rank = 0;
    for (Ids_word& w : ids.words)
      {
        w.rank = rank;
        rank += static_cast<uint32_t>(__builtin_popcountll(w.bits));
      }
    return ids;
  }

  // Notes that candidates FIRST to before END belong to file FILE; called
  // in ascending order of the numbers.
  void add_file_range(size_t file, size_t first, size_t end)
  {
    if (first != end)
      this->file_ranges_[file].emplace_back(static_cast<unsigned int>(first),
                                            static_cast<unsigned int>(end));
  }

  // Makes IDS OBJECT's table of candidates; an object's candidates are
  // placed once.
  void adopt_ids(const Object* object, Object_ids&& ids)
  {
    Object_ids& table = this->icf_->candidate_ids_[object];
    if (!table.words.empty())
      quarn_unreachable();
    table = std::move(ids);
  }

  // Frees the candidates and their keys.
  void release()
  {
    std::vector<Candidate, Unfilled_allocator<Candidate>>().swap(this->candidates_);
    std::vector<File_keys>().swap(this->file_keys_);
  }

  // Runs the rounds; returns whether the last one found nothing new and
  // stores the number of rounds in *ROUNDS. RELEASE, which frees what
  // only the keys needed, runs once the keys are built, beside the rounds.
  bool run(unsigned int limit, unsigned int* rounds, const std::function<void()>& release);

 private:
  // Wide fields first: no padding between them. One for every candidate,
  // written when placed: every byte here is a byte of fresh memory.
  struct Candidate
  {
    uint64_t alignment = 0;
    // The part of the key that does not depend on folding decisions,
    // where its file's writer left it.
    const char* fixed_text = nullptr;
    // Before the key is built: the size of the section's contents.
    size_t fixed_size = 0;
    // The part that does: the candidates its references go to, in order,
    // TRACKED numbers from REFS_BEGIN in its file's list. Each round
    // compares the sections those are folded into.
    uint32_t refs_begin = 0;
    // The number of the candidate's file.
    unsigned int file = 0;
    // The number of its references to candidates.
    unsigned int tracked = 0;
    // The hash of the raw contents until the key is built, then of the
    // key's fixed part: settle_unique asks the first only before, the
    // rounds the second only after.
    uint32_t hash = 0;
    // The first candidate whose fixed part is equal, once the texts have
    // been compared; the texts go then.
    unsigned int fixed_class = 0;
    bool settled = false;
  };

  // The keys of one file's candidates, one after another: built on one
  // thread, with no allocation per candidate.
  struct File_keys
  {
    Key_text text;
    std::vector<unsigned int> refs;
    // The last .eh_frame section a key read, while the file is held: the
    // unwind entries of a file's functions mostly lie in one.
    Section_ref unwind_section;
    Icf_section_relocs* unwind_relocs = nullptr;
    // The records of the key being built, read into the same room each
    // time.
    Icf_section_relocs scratch;
    const unsigned char* unwind_contents = nullptr;
    uint64_t unwind_size = 0;
  };

  // Calls WORK(N) for every candidate N that SELECTED(N) picks, the
  // candidates of one file on one thread with the file held.
  // PREPARE(F, MEMBERS) runs first for each file F with its candidates.
  template<typename Selected, typename Work, typename Prepare>
  void for_candidates_by_file(Selected selected, Work work, Prepare prepare);
  template<typename Selected, typename Work>
  void for_candidates_by_file(Selected selected, Work work)
  {
    this->for_candidates_by_file(selected, work,
                                 [](unsigned int, const std::vector<unsigned int>&) {});
  }

  // Shards of settle_unique: 2 to this power.
  static const unsigned int settle_shard_bits = 8;
  // The unsettled candidates grouped by SHARD_OF(candidate), below 2 to
  // the power BITS, as group_by_shard gives them.
  template<typename Shard_of>
  void group_unsettled(unsigned int bits, Shard_of shard_of, Number_list* members,
                       std::vector<size_t>* begin) const
  {
    const unsigned int shards = 1u << bits;
    group_by_shard(this->candidates_.size(), shards, this->threads_,
                   [&](size_t n) {
                     const Candidate& c = this->candidates_[n];
                     return c.settled ? shards : shard_of(c);
                   },
                   members, begin);
  }
  // Settles the unsettled candidates whose raw hash no other has.
  void settle_unique();
  void mark_unique_sections();
  // What a key starts from: its bytes, found ahead for a file's
  // candidates together, as they lie in memory long untouched and loads
  // that do not wait on one another overlap; its records, read just
  // before.
  struct Key_source
  {
    Icf_section_relocs* relocs;
    const unsigned char* contents;
    uint64_t size;
  };
  // Builds the keys of MEMBERS, candidates of file FILE, which is held.
  void build_file_keys(unsigned int file, const std::vector<unsigned int>& members);
  void build_fixed_key(unsigned int number, File_holder* holder,
                       const Key_source* source = nullptr);
  // SCRATCH takes the records read on the way.
  bool needs_other_files(unsigned int number, Icf_section_relocs* scratch) const;
  bool reads_merged_data_elsewhere(const Section_ref& s, const Object* home, uint64_t start,
                                   uint64_t end, Icf_section_relocs* scratch) const;
  // What the rounds ask of a candidate still taking part, side by side:
  // they pass over all of these several times, and compare some in no
  // order.
  struct Active
  {
    unsigned int number;
    unsigned int tracked;
    unsigned int fixed_class;
    uint32_t fixed_hash;
    uint64_t alignment;
    // Its references to candidates, TRACKED of them.
    const unsigned int* refs;
  };
  uint32_t take_decisions(const Active& a, unsigned int* out) const;
  // SOURCE, when given, is what S starts from.
  void add_section_key(const Section_ref& s, const Section_ref& k, Candidate* c,
                       uint64_t start, uint64_t end, File_holder* holder,
                       const Key_source* source = nullptr);
  void add_merged_data(Icf_section_relocs* relocs, size_t i, const Section_ref& s,
                       const Section_ref& t, Key_text* fixed, File_holder* holder);
  // Whether A and B have equal keys, DA and DB the decisions their keys
  // were built with.
  static bool keys_equal(const Active& a, const unsigned int* da, const Active& b,
                         const unsigned int* db)
  {
    return (a.fixed_class == b.fixed_class && a.tracked == b.tracked
            && (a.tracked == 0 || std::memcmp(da, db, a.tracked * sizeof(unsigned int)) == 0));
  }
  // Whether the fixed parts of the keys of A and B are equal.
  bool fixed_texts_equal(unsigned int a, unsigned int b) const
  {
    const Candidate& ca = this->candidates_[a];
    const Candidate& cb = this->candidates_[b];
    return (ca.fixed_size == cb.fixed_size
            && std::memcmp(ca.fixed_text, cb.fixed_text, ca.fixed_size) == 0);
  }
  void class_fixed_keys();
  // The rounds after the keys are built, from the first.
  bool fold_rounds(unsigned int limit, unsigned int* rounds);

  Identical_code_folding* icf_;
  const Task* task_;
  File_holder files_;
  std::vector<Object*> file_objects_;
  bool hashed_;
  bool big_endian_;
  bool fold_merge_refs_;
  // Only a shared object's definitions can be pre-empted.
  bool shared_;
  int threads_;
  // Grown unwritten: place_candidates writes each in whole.
  std::vector<Candidate, Unfilled_allocator<Candidate>> candidates_;
  // Declared before the keys that write into it.
  Key_text_store text_store_;
  std::vector<File_keys> file_keys_;
  // The candidates of each file: ranges of numbers, [first, second), in
  // ascending order.
  std::vector<std::vector<std::pair<unsigned int, unsigned int>>> file_ranges_;
  Hash_slots slots_;
};

template<typename Selected, typename Work, typename Prepare>
void
Identical_code_folding::Folding_run::for_candidates_by_file(Selected selected, Work work,
                                                            Prepare prepare)
{
  // A file serves one thread at a time, so the work is split by file; the
  // results land in each candidate's own record, or its file's. Each
  // thread picks the candidates of its file from the file's ranges.
  // The files with most candidates first, so that no large one is left
  // to the end with one thread on it.
  std::vector<std::pair<size_t, unsigned int>> order;
  for (unsigned int f = 0; f < this->file_ranges_.size(); ++f)
    {
      size_t count = 0;
      for (const std::pair<unsigned int, unsigned int>& r : this->file_ranges_[f])
        count += r.second - r.first;
      if (count != 0)
        order.emplace_back(count, f);
    }
  std::stable_sort(order.begin(), order.end(),
                   [](const std::pair<size_t, unsigned int>& a,
                      const std::pair<size_t, unsigned int>& b) { return a.first > b.first; });
  this->files_.release();
  for_each_index(order.size(), this->threads_, [&](size_t i) {
    const unsigned int f = order[i].second;
    std::vector<unsigned int> members;
    for (const std::pair<unsigned int, unsigned int>& r : this->file_ranges_[f])
      for (unsigned int n = r.first; n < r.second; ++n)
        if (selected(n))
          members.push_back(n);
    if (members.empty())
      return;
    File_holder hold(this->task_);
    hold.hold(this->file_objects_[f]);
    prepare(f, members);
    for (unsigned int n : members)
      work(n);
  });
}

void
Identical_code_folding::Folding_run::settle_unique()
{
  // Candidates whose hash is unique among the unsettled ones cannot match
  // anything: settle them. Equal hashes land in one shard, and each shard
  // is counted in a table small enough to stay in the cache, on its own
  // thread; a candidate's bit depends only on the counts.
  auto hash = [](const Candidate& c) { return c.hash; };
  const unsigned int shards = 1u << settle_shard_bits;
  Number_list members;
  std::vector<size_t> shard_begin;
  // Mixed, so that sizes, whose high bits are all clear, spread too.
  this->group_unsettled(settle_shard_bits,
                        [](const Candidate& c) {
                          return static_cast<unsigned int>((c.hash * 0x9e3779b97f4a7c15ULL)
                                                           >> (64 - settle_shard_bits));
                        },
                        &members, &shard_begin);
  for_each_index(shards, this->threads_, [&](size_t s) {
    const unsigned int* first = members.data() + shard_begin[s];
    const unsigned int* last = members.data() + shard_begin[s + 1];
    if (first == last)
      return;
    Hash_slots counts;
    counts.reset(static_cast<size_t>(last - first));
    for (const unsigned int* m = first; m != last; ++m)
      {
        uint32_t& seen = counts.at(hash(this->candidates_[*m]));
        if (seen < 2)
          ++seen;
      }
    for (const unsigned int* m = first; m != last; ++m)
      {
        Candidate& c = this->candidates_[*m];
        c.settled = counts.at(hash(c)) == 1;
      }
  });
}

void
Identical_code_folding::Folding_run::mark_unique_sections()
{
  if (this->hashed_)
    {
      this->settle_unique();
      return;
    }
  // Sizes first: a section of a size no other has is settled without its
  // contents being read.
  this->for_candidates_by_file(
      [this](unsigned int n) { return !this->candidates_[n].settled; },
      [this](unsigned int n) {
        const Section_ref& ref = this->icf_->candidate_sections_[n];
        const uint64_t size = ref.object->section_size(ref.shndx);
        this->candidates_[n].hash = static_cast<uint32_t>(size ^ (size >> 32));
      });
  this->settle_unique();
  this->for_candidates_by_file(
      [this](unsigned int n) { return !this->candidates_[n].settled; },
      [this](unsigned int n) {
        const Section_ref& ref = this->icf_->candidate_sections_[n];
        uint64_t len;
        const unsigned char* p = ref.object->section_contents(ref.shndx, &len, false);
        Candidate& c = this->candidates_[n];
        c.hash = static_cast<uint32_t>(hash_bytes(p, len));
        // Read back by build_file_keys before the key is built.
        c.fixed_size = len;
      });
  this->settle_unique();
}

void
Identical_code_folding::Folding_run::add_merged_data(Icf_section_relocs* relocs, size_t i,
                                                     const Section_ref& s, const Section_ref& t,
                                                     Key_text* fixed, File_holder* holder)
{
  // The referenced bytes stand for the reference, so equal strings in
  // different sections compare equal.
  uint64_t offset = static_cast<uint64_t>(relocs->target_values[i].first);
  if (relocs->target_symbols[i] == section_symbol_marker())
    {
      uint64_t addend;
      const unsigned int field = relocs->reloc_field_sizes[i];
      if (field == 0)
        addend = static_cast<uint64_t>(relocs->target_values[i].second);
      else if (field == 1 || field == 2 || field == 4 || field == 8)
        {
          if (holder != nullptr)
            holder->hold(s.object);
          uint64_t len;
          const unsigned char* p = s.object->section_contents(s.shndx, &len, false);
          const uint64_t r = relocs->reloc_offsets[i];
          if (r > len || len - r < field)
            {
              s.object->error(_("relocation at offset %#" PRIx64 " of section %u lies beyond "
                                "the section"),
                              r, s.shndx);
              return;
            }
          if (field == 8)
            {
              uint64_t hi = read_unsigned(p + r + (this->big_endian_ ? 0 : 4), 4,
                                          this->big_endian_);
              uint64_t lo = read_unsigned(p + r + (this->big_endian_ ? 4 : 0), 4,
                                          this->big_endian_);
              addend = (hi << 32) | lo;
            }
          else
            addend = read_unsigned(p + r, field, this->big_endian_);
        }
      else
        quarn_unreachable();
      if (addend < 0xffffff00)
        offset += addend;
    }

  // Without HOLDER, the caller holds the file, which T lies in too.
  if (holder != nullptr)
    holder->hold(t.object);
  uint64_t len;
  const unsigned char* data = t.object->section_contents(t.shndx, &len, false);
  if (offset >= len)
    {
      t.object->error(_("reference to offset %#" PRIx64 " of merged section %u, which has "
                        "only %#" PRIx64 " bytes"),
                      offset, t.shndx, len);
      return;
    }
  const uint64_t entsize = t.object->section_entsize(t.shndx);
  const uint64_t flags = t.object->section_flags(t.shndx);
  if ((flags & elf::SHF_STRINGS) != 0)
    {
      if (entsize != 1 && entsize != 2 && entsize != 4)
        {
          t.object->error(_("merged string section %u has entry size %" PRIu64), t.shndx,
                          entsize);
          return;
        }
      uint64_t end = offset;
      while (end + entsize <= len)
        {
          bool zero = true;
          for (uint64_t b = 0; b < entsize; ++b)
            zero = zero && data[end + b] == 0;
          if (zero)
            break;
          end += entsize;
        }
      fixed->push_back('M');
      append_length(fixed, end - offset);
      fixed->append(reinterpret_cast<const char*>(data + offset), end - offset);
    }
  else
    {
      const uint64_t n = std::min(entsize, len - offset);
      fixed->push_back('M');
      append_length(fixed, n);
      fixed->append(reinterpret_cast<const char*>(data + offset), n);
    }
}

void
Identical_code_folding::Folding_run::add_section_key(const Section_ref& s, const Section_ref& k,
                                                     Candidate* c, uint64_t start, uint64_t end,
                                                     File_holder* holder, const Key_source* source)
{
  Identical_code_folding* icf = this->icf_;
  const Target& target = link_parameters->target();
  File_keys& keys = this->file_keys_[c->file];
  // Without HOLDER the caller holds the file throughout, and what was read
  // of it stays put.
  const bool reuse = holder == nullptr && s != k;
  const bool reused = reuse && keys.unwind_section == s;
  Icf_section_relocs* relocs = (source != nullptr ? source->relocs
                                : reused ? keys.unwind_relocs
                                         : icf->section_relocs(s, &keys.scratch));
  Key_text& fixed = keys.text;
  // The references of one section mostly go to a few objects.
  Kept_flags kept_flags;
  const Object* ids_object = nullptr;
  Ids_view ids{ nullptr, 0, 0 };

  const size_t count = relocs != nullptr ? relocs->size() : 0;
  for (size_t i = first_reloc_at(relocs, start); i < count; ++i)
    {
      const uint64_t r = relocs->reloc_offsets[i];
      if (r < start || r >= end)
        {
          if (relocs->offsets_sorted && r >= end)
            break;
          continue;
        }
      Section_ref& t = relocs->target_sections[i];
      std::pair<int64_t, int64_t>& values = relocs->target_values[i];
      Global_symbol* gsym = relocs->target_symbols[i];
      const bool is_global = gsym != nullptr && gsym != section_symbol_marker();

      if (!t.empty())
        {
          // Code reached through a descriptor is compared where it lies.
          Function_location loc{ t.object, t.shndx,
                                 static_cast<uint64_t>(values.first + values.second) };
          target.locate_function_entry(&loc);
          if (loc.shndx != t.shndx)
            {
              t.shndx = loc.shndx;
              values.first = static_cast<int64_t>(loc.offset);
              values.second = 0;
            }
        }

      // Each relocation's text starts with a letter of its own and ends
      // its names with a NUL: texts of different references never read
      // alike, whatever the names hold.
      if (t.empty())
        {
          fixed.push_back(is_global ? 'G' : 'U');
          if (is_global)
            {
              fixed.append(gsym->name());
              fixed.push_back('\0');
            }
          append_reloc_text(&fixed, values.first, values.second, r - start);
          continue;
        }
      if (t == k)
        {
          fixed.push_back('R');
          append_reloc_text(&fixed, values.first, values.second, r - start);
          continue;
        }

      if (t.object != ids_object)
        {
          ids = icf->candidate_ids_of(t.object);
          ids_object = t.object;
        }
      const int cp = ids.id(t.shndx);
      // A pre-emptible definition may be replaced at run time: it is
      // compared by name, even when its section is a candidate.
      // Asked only where it matters: the symbol is seldom in the cache.
      const bool by_name = (cp >= 0 && this->shared_ && is_global && !gsym->is_undefined()
                            && !gsym->is_from_dynobj() && gsym->is_preemptible());
      if (cp >= 0 && !by_name)
        {
          ++c->tracked;
          fixed.push_back('I');
          append_reloc_text(&fixed, values.first, values.second, r - start);
          keys.refs.push_back(static_cast<unsigned int>(cp));
          continue;
        }

      uint64_t flags = 0;
      if (this->fold_merge_refs_ && !kept_flags.get(t, &flags))
        {
          // Only the file can tell. Without HOLDER, T lies in the file the
          // caller holds: needs_other_files sent every key that would read
          // another file's headers to be built with a holder.
          if (holder != nullptr)
            holder->hold(t.object);
          flags = t.object->section_flags(t.shndx);
        }
      if (this->fold_merge_refs_ && (flags & elf::SHF_MERGE) != 0)
        {
          this->add_merged_data(relocs, i, s, t, &fixed, holder);
          continue;
        }
      if (is_global)
        {
          fixed.push_back('N');
          fixed.append(gsym->name());
          fixed.push_back('\0');
        }
      else
        {
          fixed.push_back('L');
          fixed.append(t.object->name());
          fixed.push_back('\0');
          append_decimal(&fixed, t.shndx);
          fixed.push_back(' ');
        }
      append_reloc_text(&fixed, values.first, values.second, r - start);
    }

  // HOLDER, when given, takes each file as it is needed; otherwise the
  // caller holds the candidate's file, which serves all its sections.
  if (holder != nullptr)
    holder->hold(s.object);
  uint64_t len;
  const unsigned char* p;
  if (source != nullptr)
    {
      p = source->contents;
      len = source->size;
    }
  else if (reused)
    {
      p = keys.unwind_contents;
      len = keys.unwind_size;
    }
  else
    {
      p = s.object->section_contents(s.shndx, &len, false);
      if (reuse)
        {
          keys.unwind_section = s;
          keys.unwind_relocs = relocs;
          keys.unwind_contents = p;
          keys.unwind_size = len;
        }
    }
  fixed.push_back('C');
  const uint64_t shown = start < len ? std::min(end, len) - start : 0;
  append_length(&fixed, shown);
  if (shown != 0)
    fixed.append(reinterpret_cast<const char*>(p + start), shown);

  // The unwind entries of the code belong to its key: functions that
  // unwind differently must not fold.
  const Indexed_unwind_entry* begin;
  const Indexed_unwind_entry* end_entry;
  icf->unwind_entries_of(s, &begin, &end_entry);
  for (const Indexed_unwind_entry* u = begin; u != end_entry; ++u)
    this->add_section_key(u->second.eh_frame, k, c, u->second.offset,
                          u->second.offset + u->second.length, holder);
}

namespace
{

// Whether objects A and B are read from the same file.
bool
same_file(const Object* a, const Object* b)
{
  return (a == b
          || (a->has_input_file() && b->has_input_file()
              && &const_cast<Object*>(a)->file() == &const_cast<Object*>(b)->file()));
}

} // namespace

bool
Identical_code_folding::Folding_run::reads_merged_data_elsewhere(const Section_ref& s,
                                                                 const Object* home,
                                                                 uint64_t start,
                                                                 uint64_t end,
                                                                 Icf_section_relocs* scratch) const
{
  // As add_section_key picks the references whose data it reads.
  const Icf_section_relocs* relocs = this->icf_->section_relocs(s, scratch);
  if (relocs == nullptr)
    return false;
  const Target& target = link_parameters->target();
  Kept_flags kept_flags;
  for (size_t i = first_reloc_at(relocs, start); i < relocs->size(); ++i)
    {
      const uint64_t r = relocs->reloc_offsets[i];
      const Section_ref& t = relocs->target_sections[i];
      if (relocs->offsets_sorted && r >= end)
        break;
      if (r < start || r >= end || t.empty() || same_file(t.object, home))
        continue;
      const std::pair<int64_t, int64_t>& values = relocs->target_values[i];
      Function_location loc{ t.object, t.shndx,
                             static_cast<uint64_t>(values.first + values.second) };
      target.locate_function_entry(&loc);
      // Asked on many threads at once: another file is not read here, and
      // a section whose flags only that file could tell counts as merged.
      uint64_t flags;
      if (!kept_flags.get(Section_ref(loc.object, loc.shndx), &flags)
          || (flags & elf::SHF_MERGE) != 0)
        return true;
    }
  return false;
}

bool
Identical_code_folding::Folding_run::needs_other_files(unsigned int number,
                                                       Icf_section_relocs* scratch) const
{
  // Merged data is read where it lies, and unwind entries may in principle
  // live in another object's .eh_frame.
  const Section_ref& ref = this->icf_->candidate_sections_[number];
  if (this->fold_merge_refs_ && this->reads_merged_data_elsewhere(ref, ref.object, 0, 0x7fffffff,
                                                                     scratch))
    return true;
  const Indexed_unwind_entry* begin;
  const Indexed_unwind_entry* end;
  this->icf_->unwind_entries_of(ref, &begin, &end);
  for (const Indexed_unwind_entry* u = begin; u != end; ++u)
    {
      const Unwind_entry& e = u->second;
      if (!same_file(e.eh_frame.object, ref.object)
          || (this->fold_merge_refs_
              && this->reads_merged_data_elsewhere(e.eh_frame, ref.object, e.offset,
                                                   e.offset + e.length, scratch)))
        return true;
    }
  return false;
}

void
Identical_code_folding::Folding_run::build_file_keys(unsigned int file,
                                                     const std::vector<unsigned int>& members)
{
  // A key holds its section's bytes, its unwind entries' and some two
  // dozen bytes of text per relocation: the writer takes room for them
  // all at once. Room beyond the need is never touched.
  const size_t count = members.size();
  std::vector<Key_source> sources(count);
  size_t bytes = 0;
  size_t relocs = 0;
  for (size_t j = 0; j < count; ++j)
    {
      const unsigned int n = members[j];
      bytes += this->candidates_[n].fixed_size + 96;
      relocs += this->icf_->noted_reloc_count(this->icf_->candidate_sections_[n]);
    }
  // A file's candidates are all of one object.
  Relobj* holder = nullptr;
  Saved_section_names headers;
  for (size_t j = 0; j < count; ++j)
    {
      const Section_ref& ref = this->icf_->candidate_sections_[members[j]];
      Relobj* object = static_cast<Relobj*>(ref.object);
      if (object != holder)
        {
          holder = object;
          headers = Saved_section_names(object);
        }
      sources[j].contents = held_section_contents(object, headers, ref.shndx, &sources[j].size);
    }
  File_keys& keys = this->file_keys_[file];
  // Read while the file was held before, if ever: asked again.
  keys.unwind_section = Section_ref();
  keys.text.expect(bytes + relocs * 32);
  keys.refs.reserve(keys.refs.size() + relocs);

  // The bytes of each key are asked for some keys ahead.
  const size_t contents_ahead = 4;
  for (size_t j = 0; j < std::min(count, contents_ahead); ++j)
    __builtin_prefetch(sources[j].contents);
  for (size_t j = 0; j < count; ++j)
    {
      if (j + contents_ahead < count)
        __builtin_prefetch(sources[j + contents_ahead].contents);
      sources[j].relocs
        = this->icf_->section_relocs(this->icf_->candidate_sections_[members[j]], &keys.scratch);
      this->build_fixed_key(members[j], nullptr, &sources[j]);
    }
}

void
Identical_code_folding::Folding_run::build_fixed_key(unsigned int number, File_holder* holder,
                                                     const Key_source* source)
{
  Candidate& c = this->candidates_[number];
  const Section_ref& ref = this->icf_->candidate_sections_[number];
  File_keys& keys = this->file_keys_[c.file];
  keys.text.start_key();
  if (keys.refs.size() > UINT32_MAX)
    quarn_unreachable();
  c.refs_begin = static_cast<uint32_t>(keys.refs.size());
  c.tracked = 0;
  this->add_section_key(ref, ref, &c, 0, 0x7fffffff, holder, source);
  c.fixed_text = keys.text.key_data();
  c.fixed_size = keys.text.key_size();
  c.hash = hash_key_text(c.fixed_text, c.fixed_size);
}

void
Identical_code_folding::Folding_run::class_fixed_keys()
{
  // The texts are compared once, spread over threads by hash, and the
  // rounds then compare numbers. Each text's class is the first candidate
  // that holds it, whatever the thread count.
  const unsigned int shard_bits = 6;
  const unsigned int shards = 1u << shard_bits;
  Number_list grouped;
  std::vector<size_t> shard_begin;
  this->group_unsettled(shard_bits,
                        [](const Candidate& c) { return c.hash >> (32 - shard_bits); },
                        &grouped, &shard_begin);
  for_each_index(shards, this->threads_, [&](size_t s) {
    // In number order, as grouped: each text's class is the first
    // candidate met that holds it. The distinct texts met so far under
    // each hash are listed from the hash's slot.
    const size_t first = shard_begin[s];
    const size_t count = shard_begin[s + 1] - first;
    if (count == 0)
      return;
    struct Text_class
    {
      unsigned int first;
      uint32_t next;
      unsigned int size;
    };
    std::vector<Text_class> classes;
    std::vector<uint32_t> class_of(count);
    Hash_slots heads;
    heads.reset(count);
    for (size_t j = 0; j < count; ++j)
      {
        const unsigned int n = grouped[first + j];
        uint32_t& head = heads.at(this->candidates_[n].hash);
        uint32_t k = head;
        while (k != 0 && !this->fixed_texts_equal(classes[k - 1].first, n))
          k = classes[k - 1].next;
        if (k == 0)
          {
            classes.push_back(Text_class{ n, head, 0 });
            k = head = static_cast<uint32_t>(classes.size());
          }
        ++classes[k - 1].size;
        class_of[j] = k - 1;
        this->candidates_[n].fixed_class = classes[k - 1].first;
      }
    // A text that one candidate alone holds can never match: the
    // candidate is settled, as it would be for a unique hash.
    for (size_t j = 0; j < count; ++j)
      if (classes[class_of[j]].size == 1)
        this->candidates_[grouped[first + j]].settled = true;
  });
}

uint32_t
Identical_code_folding::Folding_run::take_decisions(const Active& a, unsigned int* out) const
{
  // The part of A's key that depends on the decisions so far: the
  // sections its references are folded into, stored in OUT, which stays
  // as the key was built while later decisions of the round change them.
  // Equal keys must hash alike, nothing more: the groups are told apart
  // by keys_equal, so the folding does not depend on this mix.
  const auto& kept = this->icf_->kept_ids_;
  uint64_t h = a.fixed_hash;
  for (unsigned int i = 0; i < a.tracked; ++i)
    {
      out[i] = kept[a.refs[i]];
      h = (h ^ out[i]) * 0x9e3779b97f4a7c15ULL;
      h ^= h >> 32;
    }
  return static_cast<uint32_t>(h);
}

bool
Identical_code_folding::Folding_run::run(unsigned int limit, unsigned int* rounds,
                                         const std::function<void()>& release)
{
  this->mark_unique_sections();
  if (this->candidates_.empty())
    {
      release();
      *rounds = 1;
      return true;
    }
  // The parts of the keys that no folding decision changes are built
  // once, each from its own section's data: the candidates of one file on
  // one thread, in parallel with other files. The rest are built here,
  // with any file at hand.
  std::vector<unsigned char> later(this->candidates_.size(), 0);
  const size_t count = this->candidates_.size();
  const size_t chunk = 1024;
  for_each_index((count + chunk - 1) / chunk, this->threads_, [&](size_t b) {
    const size_t end = std::min(count, (b + 1) * chunk);
    Icf_section_relocs scratch;
    for (size_t n = b * chunk; n < end; ++n)
      later[n] = (!this->candidates_[n].settled
                  && this->needs_other_files(static_cast<unsigned int>(n), &scratch));
  });
  this->for_candidates_by_file(
      [&](unsigned int n) { return !this->candidates_[n].settled && !later[n]; },
      [](unsigned int) {},
      [this](unsigned int f, const std::vector<unsigned int>& members) {
        this->build_file_keys(f, members);
      });
  for (unsigned int n = 0; n < this->candidates_.size(); ++n)
    if (later[n])
      this->build_fixed_key(n, &this->files_);
  this->files_.release();
  this->class_fixed_keys();

  // The rounds compare numbers only: the key texts and what they were
  // built from are freed on another thread meanwhile. No round settles
  // candidates by hash again: the keys settled every candidate whose fixed
  // part no other holds, which covers those whose hash no other has.
  bool converged = false;
  for_each_index(2, std::min(this->threads_, 2), [&](size_t i) {
    if (i == 0)
      converged = this->fold_rounds(limit, rounds);
    else
      {
        this->text_store_.release();
        release();
      }
  });
  return converged;
}

bool
Identical_code_folding::Folding_run::fold_rounds(unsigned int limit, unsigned int* rounds)
{
  auto& kept = this->icf_->kept_ids_;
  bool converged = false;
  unsigned int round = 0;
  // The candidates of this round by hash of their key: lists threaded
  // through NODES, their heads (node number plus one) in slots_.
  struct Node
  {
    // The place of the candidate in ACTIVE.
    uint32_t index;
    uint32_t next;
    // Its fixed part's class, which most lookups that find nothing differ
    // in: asked here, ACTIVE is not read.
    unsigned int fixed_class;
  };
  // Both grown unwritten: NODES is written in turn, and is first touched
  // on all threads beforehand; ACTIVE is filled in on all threads.
  std::vector<Node, Unfilled_allocator<Node>> nodes;
  size_t node_count = 0;
  std::vector<Active, Unfilled_allocator<Active>> active;
  // Grown unwritten: the threads that take the decisions fill them in.
  std::vector<uint32_t, Unfilled_allocator<uint32_t>> hashes;
  // The decisions each active candidate's key was built with, from
  // DECISIONS_BEGIN[I] in DECISIONS.
  std::vector<size_t, Unfilled_allocator<size_t>> decisions_begin;
  std::vector<unsigned int, Unfilled_allocator<unsigned int>> decisions;
  // The candidates whose kept section changed in this round.
  std::vector<unsigned char> changed;
  while (true)
    {
      ++round;
      const bool first = round == 1;
      converged = true;
      // A candidate once settled or folded stays so: after the first
      // round only the last round's may still be active.
      // Those without references to candidates, settled by the first
      // round, leave with the folded ones.
      if (first)
        {
          // The unsettled ones in order, found and copied on all threads.
          Number_list members;
          std::vector<size_t> begin;
          group_by_shard(this->candidates_.size(), 1, this->threads_,
                         [this](size_t n) { return this->candidates_[n].settled ? 1u : 0u; },
                         &members, &begin);
          active.resize(members.size());
          const size_t chunk = 4096;
          for_each_index((members.size() + chunk - 1) / chunk, this->threads_, [&](size_t b) {
            const size_t end = std::min(members.size(), (b + 1) * chunk);
            for (size_t i = b * chunk; i < end; ++i)
              {
                const unsigned int n = members[i];
                const Candidate& c = this->candidates_[n];
                active[i] = Active{ n, c.tracked, c.fixed_class, c.hash, c.alignment,
                                    this->file_keys_[c.file].refs.data() + c.refs_begin };
              }
          });
        }
      else
        active.erase(std::remove_if(active.begin(), active.end(),
                                    [&](const Active& a) {
                                      return a.tracked == 0 || kept[a.number] != a.number;
                                    }),
                     active.end());
      // The keys are built in parallel from the decisions of the rounds
      // before; a key that refers to a candidate folded earlier in this
      // round is built again in turn, as if all were built in turn.
      hashes.resize(active.size());
      decisions_begin.resize(active.size() + 1);
      {
        // Counted by chunk on all threads, then placed.
        const size_t count_chunk = 8192;
        const size_t chunks = (active.size() + count_chunk - 1) / count_chunk;
        std::vector<size_t> chunk_begin(chunks + 1, 0);
        for_each_index(chunks, this->threads_, [&](size_t b) {
          const size_t end = std::min(active.size(), (b + 1) * count_chunk);
          size_t sum = 0;
          for (size_t i = b * count_chunk; i < end; ++i)
            sum += active[i].tracked;
          chunk_begin[b + 1] = sum;
        });
        for (size_t b = 0; b < chunks; ++b)
          chunk_begin[b + 1] += chunk_begin[b];
        for_each_index(chunks, this->threads_, [&](size_t b) {
          const size_t end = std::min(active.size(), (b + 1) * count_chunk);
          size_t total = chunk_begin[b];
          for (size_t i = b * count_chunk; i < end; ++i)
            {
              decisions_begin[i] = total;
              total += active[i].tracked;
            }
        });
        decisions_begin[active.size()] = chunk_begin[chunks];
      }
      decisions.resize(decisions_begin[active.size()]);
      if (first)
        {
          // No round has more nodes than the first has candidates.
          nodes.resize(active.size());
          Node* room = nodes.data();
          const size_t touch_chunk = 16384;
          for_each_index((nodes.size() + touch_chunk - 1) / touch_chunk, this->threads_,
                         [&](size_t b) {
                           const size_t end = std::min(nodes.size(), (b + 1) * touch_chunk);
                           std::fill(room + b * touch_chunk, room + end, Node{ 0, 0, 0 });
                         });
        }
      const size_t chunk = 256;
      for_each_index((active.size() + chunk - 1) / chunk, this->threads_, [&](size_t b) {
        const size_t end = std::min(active.size(), (b + 1) * chunk);
        for (size_t i = b * chunk; i < end; ++i)
          hashes[i] = this->take_decisions(active[i], decisions.data() + decisions_begin[i]);
      });
      changed.assign(kept.size(), 0);
      node_count = 0;
      this->slots_.reset(active.size(), this->threads_);
      for (size_t i = 0; i < active.size(); ++i)
        {
          if (i + 16 < active.size())
            this->slots_.prefetch(hashes[i + 16]);
          const Active& c = active[i];
          const unsigned int n = c.number;
          uint32_t hash = hashes[i];
          unsigned int* own = decisions.data() + decisions_begin[i];
          for (unsigned int r = 0; r < c.tracked; ++r)
            if (changed[c.refs[r]])
              {
                hash = this->take_decisions(c, own);
                break;
              }
          uint32_t& head = this->slots_.at(hash);
          bool found = false;
          for (uint32_t k = head; k != 0; k = nodes[k - 1].next)
            {
              Node& node = nodes[k - 1];
              if (node.fixed_class != c.fixed_class)
                continue;
              const Active& e = active[node.index];
              if (!keys_equal(e, decisions.data() + decisions_begin[node.index], c, own))
                continue;
              const unsigned int earlier = e.number;
              // The more strictly aligned copy stays, so that every
              // reference keeps the alignment it needs.
              if (e.alignment < c.alignment)
                {
                  kept[earlier] = n;
                  changed[earlier] = 1;
                  node.index = static_cast<uint32_t>(i);
                }
              else
                {
                  kept[n] = earlier;
                  changed[n] = 1;
                }
              converged = false;
              found = true;
              break;
            }
          if (!found)
            {
              nodes[node_count++] = Node{ static_cast<uint32_t>(i), head, c.fixed_class };
              head = static_cast<uint32_t>(node_count);
            }
        }
      // Point every candidate at the section that stays.
      for (unsigned int n = 0; n < kept.size(); ++n)
        {
          unsigned int k = kept[n];
          while (kept[k] != k)
            k = kept[k];
          unsigned int m = n;
          while (kept[m] != k)
            {
              const unsigned int next = kept[m];
              kept[m] = k;
              m = next;
            }
        }
      if (converged || round >= limit)
        break;
    }
  *rounds = round;
  return converged;
}

void
Identical_code_folding::fold_identical_sections(const Input_object_list* input_objects,
                                                Global_symbol_table* symtab, const Task* task)
{
  const General_options& options = link_parameters->options();
  const Target& target = link_parameters->target();
  const bool safe = options.icf_safe_folding();
  const bool gc = options.gc_sections();
  Section_gc* collector = symtab->gc();

  const std::vector<Relobj*> objects(input_objects->relobj_begin(),
                                     input_objects->relobj_end());
  const std::vector<std::vector<size_t>> units = objects_by_file(objects);
  std::vector<Object_scan> scans(objects.size());
  std::vector<size_t> file_of(objects.size());
  std::vector<Object*> file_objects(units.size());
  for (size_t f = 0; f < units.size(); ++f)
    {
      file_objects[f] = objects[units[f].front()];
      for (size_t index : units[f])
        file_of[index] = f;
    }

  // Each object's sections were mostly looked over as its relocations were
  // read; the rest are looked over here, the objects of one file on one
  // thread. Collection and --icf=safe then pick the candidates.
  for_each_index(units.size(), middle_phase_helper_threads(units.size()), [&](size_t f) {
    File_holder hold(task);
    for (size_t index : units[f])
      {
        Object_scan& scan = scans[index];
        Relobj* object = objects[index];
        auto records = this->section_relocs_.find(object);
        if (records != this->section_relocs_.end() && records->second.scan != nullptr)
          {
            scan = std::move(*records->second.scan);
            records->second.scan.reset();
          }
        else
          {
            hold.hold(file_objects[f]);
            this->scan_object(object, false, &scan);
          }
        scan.object = object;
        auto dropped = [&](const Named_section& n) {
          if (gc && collector != nullptr && !collector->is_reachable(object, n.shndx))
            return true;
          return (safe && !n.ctor_or_dtor
                  && !(target.supports_safe_icf()
                       && !this->is_address_taken(Section_ref(object, n.shndx))));
        };
        scan.sections.erase(std::remove_if(scan.sections.begin(), scan.sections.end(), dropped),
                            scan.sections.end());
      }
  });
  bool all_hashed = true;
  for (const Object_scan& scan : scans)
    if (!scan.sections.empty() && !scan.hashed)
      all_hashed = false;

  Folding_run run(this, task, std::move(file_objects), all_hashed);
  // Candidates are numbered in object order; each object's are filled in
  // on its own.
  std::vector<size_t> first_candidate(scans.size());
  size_t candidate_count = 0;
  for (size_t i = 0; i < scans.size(); ++i)
    {
      first_candidate[i] = candidate_count;
      candidate_count += scans[i].sections.size();
    }
  const size_t first_number = run.grow(candidate_count);
  for (size_t i = 0; i < scans.size(); ++i)
    run.add_file_range(file_of[i], first_number + first_candidate[i],
                       first_number + first_candidate[i] + scans[i].sections.size());
  std::vector<Object_ids> candidate_tables(scans.size());
  for_each_index(scans.size(), middle_phase_helper_threads(scans.size()), [&](size_t i) {
    if (!scans[i].sections.empty())
      candidate_tables[i] = run.place_candidates(scans[i].object, file_of[i],
                                                 first_number + first_candidate[i],
                                                 scans[i].sections);
  });
  const Object* unwind_object = nullptr;
  std::vector<Indexed_unwind_entry>* unwind_list = nullptr;
  for (size_t i = 0; i < scans.size(); ++i)
    {
      Object_scan& scan = scans[i];
      if (!scan.sections.empty())
        run.adopt_ids(scan.object, std::move(candidate_tables[i]));
      // Each object's entries, in the order found; sorted by section below.
      if (!scan.own_unwind_entries.empty())
        {
          std::vector<Indexed_unwind_entry>& list = this->unwind_entries_[scan.object];
          if (list.empty())
            list = std::move(scan.own_unwind_entries);
          else
            list.insert(list.end(), scan.own_unwind_entries.begin(),
                        scan.own_unwind_entries.end());
          unwind_object = nullptr;
        }
      for (const std::pair<Section_ref, Unwind_entry>& u : scan.unwind_entries)
        {
          if (u.first.object != unwind_object)
            {
              unwind_object = u.first.object;
              unwind_list = &this->unwind_entries_[unwind_object];
            }
          unwind_list->emplace_back(u.first.shndx, u.second);
        }
      if (!scan.bad_eh_frames.empty())
        {
          File_holder hold(task);
          hold.hold(scan.object);
          for (unsigned int shndx : scan.bad_eh_frames)
            report_warning(_("could not parse eh_frame section %s(%s); ICF might not "
                             "preserve exception handling behavior"),
                           scan.object->name().c_str(),
                           scan.object->section_name(shndx).c_str());
        }
    }
  std::vector<Object_scan>().swap(scans);
  this->index_candidate_ids();
  std::vector<std::vector<Indexed_unwind_entry>*> unwind_lists;
  unwind_lists.reserve(this->unwind_entries_.size());
  for (auto& p : this->unwind_entries_)
    unwind_lists.push_back(&p.second);
  for_each_index(unwind_lists.size(), middle_phase_helper_threads(unwind_lists.size()),
                 [&](size_t i) {
                   auto by_index = [](const Indexed_unwind_entry& a,
                                      const Indexed_unwind_entry& b) {
                     return a.first < b.first;
                   };
                   // Mostly sorted as the objects were looked over.
                   if (std::is_sorted(unwind_lists[i]->begin(), unwind_lists[i]->end(), by_index))
                     return;
                   // Stable: the entries of one section keep the order found.
                   std::stable_sort(unwind_lists[i]->begin(), unwind_lists[i]->end(), by_index);
                 });

  const int iterations = static_cast<int>(options.icf_iterations());
  const unsigned int limit = iterations <= 0 ? 3 : static_cast<unsigned int>(iterations);
  unsigned int rounds = 0;
  // The records served the keys only: their memory goes back before the
  // output is written, freed where it is spread over many small lists.
  auto release = [this]() {
    std::vector<Object_relocs*> tables;
    tables.reserve(this->section_relocs_.size());
    for (auto& p : this->section_relocs_)
      tables.push_back(&p.second);
    for_each_index(tables.size(), middle_phase_helper_threads(tables.size()),
                   [&](size_t i) {
                     // Emptied, not replaced: a fresh table would allocate.
                     Object_relocs& table = *tables[i];
                     std::vector<Raw_relocs>().swap(table.raw);
                     std::vector<std::unique_ptr<Icf_reloc_decoder>>().swap(table.decoders);
                     table.kept.clear();
                     std::vector<unsigned int>().swap(table.index);
                   });
    std::unordered_map<const Object*, Object_relocs>().swap(this->section_relocs_);
    std::unordered_map<const Object*, std::vector<Indexed_unwind_entry>>().swap(
        this->unwind_entries_);
    Section_ref_set().swap(this->address_taken_sections_);
  };
  const bool converged = run.run(limit, &rounds, release);
  run.release();

  if (options.print_icf_sections())
    {
      if (converged)
        report_info(_("%s: ICF Converged after %u iteration(s)"), linker_program_name, rounds);
      else
        report_info(_("%s: ICF stopped after %u iteration(s)"), linker_program_name, rounds);
    }

  for (const std::string& name : options.keep_unique())
    {
      Global_symbol* sym = symtab->find_symbol(name.c_str());
      if (sym == nullptr)
        {
          report_warning(_("Could not find symbol %s to unfold\n"), name.c_str());
          continue;
        }
      if (sym->origin() != origin_object || sym->is_undefined() || sym->is_from_dynobj())
        continue;
      bool is_ordinary;
      const unsigned int shndx = sym->shndx(&is_ordinary);
      if (is_ordinary)
        this->unfold_section(sym->object(), shndx);
    }

  this->folding_done_ = true;
}

void
Identical_code_folding::scan_object(Relobj* object, bool hash, Object_scan* scan)
{
  scan->object = object;
  scan->hashed = hash;
  const bool safe = link_parameters->options().icf_safe_folding();
  std::vector<unsigned int> eh_frames;
  // Every section's name is looked at: read in place, not copied.
  const Saved_section_names names(object);
  std::string copy;
  const unsigned int shnum = object->shnum();
  // Reading a name is a cache miss: a section left out of the output
  // cannot be a candidate and matters as an .eh_frame only when its
  // relocations were recorded, which the lists below tell unread.
  const std::vector<Output_section*>& outputs = object->output_sections();
  auto records = this->section_relocs_.find(object);
  const std::vector<unsigned int>* recorded
      = records != this->section_relocs_.end() ? &records->second.index : nullptr;
  for (unsigned int i = 0; i < shnum; ++i)
    {
      if (i < outputs.size() && outputs[i] == nullptr
          && (recorded == nullptr || i >= recorded->size() || (*recorded)[i] == 0))
        continue;
      const char* name = names.name(i);
      if (name == nullptr)
        {
          copy = object->section_name(i);
          name = copy.c_str();
        }
      if (is_candidate_name(name))
        {
          if (!object->is_section_included(i))
            continue;
          Named_section n{ i, 0, object->section_addralign(i), 0,
                           safe && is_function_ctor_or_dtor(name) };
          if (hash)
            {
              uint64_t len;
              const unsigned char* p = object->section_contents(i, &len, false);
              n.raw_hash = static_cast<uint32_t>(hash_bytes(p, len));
              n.size = len;
            }
          scan->sections.push_back(n);
        }
      else if (has_prefix(name, ".eh_frame"))
        eh_frames.push_back(i);
    }
  for (unsigned int shndx : eh_frames)
    {
      Icf_section_relocs* r = this->keep_section_relocs(Section_ref(object, shndx));
      if (r == nullptr)
        continue;
      // Each FDE's key reads the records of its own few bytes.
      r->offsets_sorted = std::is_sorted(r->reloc_offsets.begin(), r->reloc_offsets.end());
      if (!this->parse_unwind_entries(object, shndx, r, &scan->unwind_entries))
        scan->bad_eh_frames.push_back(shndx);
    }
  // Sorted here, beside the other objects, as fold_identical_sections
  // would: stable, so that the entries of one section keep the order found.
  for (const std::pair<Section_ref, Unwind_entry>& u : scan->unwind_entries)
    if (u.first.object != object)
      return;
  scan->own_unwind_entries.reserve(scan->unwind_entries.size());
  for (const std::pair<Section_ref, Unwind_entry>& u : scan->unwind_entries)
    scan->own_unwind_entries.emplace_back(u.first.shndx, u.second);
  std::vector<std::pair<Section_ref, Unwind_entry>>().swap(scan->unwind_entries);
  std::stable_sort(scan->own_unwind_entries.begin(), scan->own_unwind_entries.end(),
                   [](const Indexed_unwind_entry& a, const Indexed_unwind_entry& b) {
                     return a.first < b.first;
                   });
}

void
Identical_code_folding::prepare_object(Relobj* object)
{
  auto p = this->section_relocs_.find(object);
  if (p == this->section_relocs_.end())
    return;
  std::unique_ptr<Object_scan> scan(new Object_scan);
  this->scan_object(object, true, scan.get());
  p->second.scan = std::move(scan);
}

bool
Identical_code_folding::parse_unwind_entries(Object* object, unsigned int shndx,
                                             const Icf_section_relocs* relocs,
                                             std::vector<std::pair<Section_ref, Unwind_entry>>* out)
{
  uint64_t len;
  const unsigned char* p = object->section_contents(shndx, &len, false);
  if (len == 0)
    return true;
  if (len < 4)
    return false;
  const bool big_endian = link_parameters->target().is_big_endian();
  // CIE body offset -> body length.
  std::unordered_map<uint64_t, uint64_t> cies;
  size_t cursor = 0;
  const size_t reloc_count = relocs->size();
  uint64_t offset = 0;
  while (len - offset >= 4)
    {
      const uint32_t length = read_unsigned(p + offset, 4, big_endian);
      if (length == 0)
        return offset + 4 == len;
      if (length == 0xffffffff || length > len - offset - 4 || length < 4)
        return false;
      const uint32_t id = read_unsigned(p + offset + 4, 4, big_endian);
      const uint64_t body = offset + 8;
      if (id == 0)
        cies.emplace(body, length - 4);
      else
        {
          const uint64_t cie_body = body - id + 4;
          auto c = cies.find(cie_body);
          if (id > body + 4 || c == cies.end())
            return false;
          while (cursor < reloc_count && relocs->reloc_offsets[cursor] < body)
            ++cursor;
          if (cursor < reloc_count && relocs->reloc_offsets[cursor] == body
              && !relocs->target_sections[cursor].empty())
            {
              const Section_ref code = relocs->target_sections[cursor];
              const Section_ref eh_frame(object, shndx);
              out->emplace_back(code, Unwind_entry{ eh_frame, body, length - 4 });
              out->emplace_back(code, Unwind_entry{ eh_frame, c->first, c->second });
            }
        }
      offset += 4 + static_cast<uint64_t>(length);
    }
  return offset == len;
}

void
Identical_code_folding::unwind_entries_of(const Section_ref& ref,
                                          const Indexed_unwind_entry** begin,
                                          const Indexed_unwind_entry** end) const
{
  *begin = *end = nullptr;
  auto p = this->unwind_entries_.find(ref.object);
  if (p == this->unwind_entries_.end())
    return;
  const std::vector<Indexed_unwind_entry>& list = p->second;
  auto first = std::lower_bound(list.begin(), list.end(), ref.shndx,
                                [](const Indexed_unwind_entry& e, unsigned int shndx) {
                                  return e.first < shndx;
                                });
  auto last = first;
  while (last != list.end() && last->first == ref.shndx)
    ++last;
  *begin = list.data() + (first - list.begin());
  *end = list.data() + (last - list.begin());
}

uint64_t
Identical_code_folding::next_ids_generation()
{
  static std::atomic<uint64_t> counter(0);
  return ++counter;
}

const Icf_reloc_decoder*
Identical_code_folding::decoder_of(const Object* object, const void* kind) const
{
  auto p = this->section_relocs_.find(object);
  if (p == this->section_relocs_.end())
    return nullptr;
  for (const std::unique_ptr<Icf_reloc_decoder>& d : p->second.decoders)
    if (d->kind() == kind)
      return d.get();
  return nullptr;
}

const Icf_reloc_decoder*
Identical_code_folding::adopt_decoder(const Object* object, Icf_reloc_decoder* decoder)
{
  // Found unless collection runs one object at a time.
  auto p = this->section_relocs_.find(object);
  Object_relocs& relocs
    = p != this->section_relocs_.end() ? p->second : this->section_relocs_[object];
  relocs.decoders.emplace_back(decoder);
  return decoder;
}

void
Identical_code_folding::add_section_relocs(const Section_ref& source,
                                           const Icf_reloc_decoder* decoder,
                                           const unsigned char* prelocs, size_t reloc_count)
{
  auto p = this->section_relocs_.find(source.object);
  Object_relocs& relocs
    = p != this->section_relocs_.end() ? p->second : this->section_relocs_[source.object];
  if (source.shndx >= relocs.index.size())
    relocs.index.resize(std::max<size_t>(source.shndx + 1, source.object->shnum()), 0);
  if (relocs.raw.capacity() == 0)
    relocs.raw.reserve(source.object->shnum() / 2);
  relocs.raw.push_back(Raw_relocs{ prelocs, decoder, static_cast<unsigned int>(reloc_count), 0 });
  const unsigned int number = static_cast<unsigned int>(relocs.raw.size());
  // A second relocation section of one data section reads after the first.
  unsigned int* link = &relocs.index[source.shndx];
  while (*link != 0)
    link = &relocs.raw[*link - 1].next;
  *link = number;
}

size_t
Identical_code_folding::noted_reloc_count(const Section_ref& source) const
{
  auto p = this->section_relocs_.find(source.object);
  if (p == this->section_relocs_.end() || source.shndx >= p->second.index.size())
    return 0;
  size_t count = 0;
  for (unsigned int n = p->second.index[source.shndx]; n != 0; n = p->second.raw[n - 1].next)
    count += p->second.raw[n - 1].count;
  return count;
}

bool
Identical_code_folding::read_section_relocs(const Object_relocs& relocs, unsigned int shndx,
                                            Icf_section_relocs* out)
{
  if (shndx >= relocs.index.size() || relocs.index[shndx] == 0)
    return false;
  for (unsigned int n = relocs.index[shndx]; n != 0; n = relocs.raw[n - 1].next)
    {
      const Raw_relocs& raw = relocs.raw[n - 1];
      raw.decoder->decode(shndx, raw.prelocs, raw.count, out);
    }
  return true;
}

Icf_section_relocs*
Identical_code_folding::find_kept_relocs(const Section_ref& source, Object_relocs** relocs) const
{
  auto p = this->section_relocs_.find(source.object);
  if (p == this->section_relocs_.end())
    {
      *relocs = nullptr;
      return nullptr;
    }
  *relocs = const_cast<Object_relocs*>(&p->second);
  for (const auto& k : p->second.kept)
    if (k.first == source.shndx)
      return k.second.get();
  return nullptr;
}

Icf_section_relocs*
Identical_code_folding::section_relocs(const Section_ref& source,
                                       Icf_section_relocs* scratch) const
{
  Object_relocs* relocs;
  if (Icf_section_relocs* kept = this->find_kept_relocs(source, &relocs))
    return kept;
  if (relocs == nullptr)
    return nullptr;
  scratch->clear();
  return read_section_relocs(*relocs, source.shndx, scratch) ? scratch : nullptr;
}

Icf_section_relocs*
Identical_code_folding::keep_section_relocs(const Section_ref& source)
{
  Object_relocs* relocs;
  if (Icf_section_relocs* kept = this->find_kept_relocs(source, &relocs))
    return kept;
  if (relocs == nullptr)
    return nullptr;
  std::unique_ptr<Icf_section_relocs> records(new Icf_section_relocs);
  if (!read_section_relocs(*relocs, source.shndx, records.get()))
    return nullptr;
  relocs->kept.emplace_back(source.shndx, std::move(records));
  return relocs->kept.back().second.get();
}

namespace
{

inline size_t
object_slot(const Object* object, size_t mask)
{
  return (reinterpret_cast<uintptr_t>(object) * static_cast<size_t>(0x9e3779b97f4a7c15ULL)) >> 24
         & mask;
}

} // namespace

void
Identical_code_folding::index_candidate_ids()
{
  size_t size = 16;
  while (size < 2 * this->candidate_ids_.size())
    size <<= 1;
  this->ids_slots_.assign(size, Ids_slot{ nullptr, Ids_view{ nullptr, 0, 0 } });
  for (const auto& p : this->candidate_ids_)
    {
      size_t i = object_slot(p.first, size - 1);
      while (this->ids_slots_[i].object != nullptr)
        i = (i + 1) & (size - 1);
      this->ids_slots_[i]
          = Ids_slot{ p.first, Ids_view{ p.second.words.data(), p.second.size, p.second.first } };
    }
}

Identical_code_folding::Ids_view
Identical_code_folding::candidate_ids_of(const Object* object) const
{
  if (this->ids_slots_.empty())
    {
      auto p = this->candidate_ids_.find(object);
      if (p == this->candidate_ids_.end())
        return Ids_view{ nullptr, 0, 0 };
      return Ids_view{ p->second.words.data(), p->second.size, p->second.first };
    }
  const size_t mask = this->ids_slots_.size() - 1;
  for (size_t i = object_slot(object, mask);; i = (i + 1) & mask)
    {
      const Ids_slot& slot = this->ids_slots_[i];
      if (slot.object == object)
        return slot.view;
      if (slot.object == nullptr)
        return Ids_view{ nullptr, 0, 0 };
    }
}

int
Identical_code_folding::candidate_id(const Section_ref& ref) const
{
  // Asked for every section and many relocations, from several threads,
  // mostly for one object many times in a row: each thread remembers the
  // table it found last.
  struct Last
  {
    uint64_t generation = 0;
    const Object* object = nullptr;
    Ids_view ids{ nullptr, 0, 0 };
  };
  thread_local Last last;
  if (last.generation != this->ids_generation_ || last.object != ref.object)
    {
      last.generation = this->ids_generation_;
      last.object = ref.object;
      last.ids = this->candidate_ids_of(ref.object);
    }
  return last.ids.id(ref.shndx);
}

bool
Identical_code_folding::was_folded(Object* object, unsigned int shndx) const
{
  const int id = this->candidate_id(Section_ref(object, shndx));
  return id >= 0 && this->kept_ids_[id] != static_cast<unsigned int>(id);
}

void
Identical_code_folding::get_folded_section(Object* object, unsigned int shndx,
                                           Relobj** kept_object, unsigned int* kept_shndx) const
{
  const int id = this->candidate_id(Section_ref(object, shndx));
  if (id < 0)
    quarn_unreachable();
  const Section_ref& kept = this->candidate_sections_[this->kept_ids_[id]];
  *kept_object = static_cast<Relobj*>(kept.object);
  *kept_shndx = kept.shndx;
}

void
Identical_code_folding::unfold_section(Object* object, unsigned int shndx)
{
  const int id = this->candidate_id(Section_ref(object, shndx));
  if (id >= 0)
    this->kept_ids_[id] = static_cast<unsigned int>(id);
}

} // namespace quarn
