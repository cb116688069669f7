/*
 * Maps merged input sections to their places in merged output data, and builds that data.
 * Fixed-size constants are deduplicated through a hash table that holds offsets into the output
 * buffer itself. Strings are queued per section and pooled in input order, either at once or,
 * while the merge pooling gate is open, by batch tasks. Their input ranges are recorded only after
 * the pool assigns final offsets. Each object's per-section range lists sit in a process-wide
 * registry keyed by object, which relocation tasks read through per-thread caches of the last
 * object and the last range. Input sections are added first, pooling must finish,
 * set_final_data_size then records the string mappings, and writing comes last.
 */
#include "linker/layout/merge.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/alloc.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parallel.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/core/workqueue.h"
#include "linker/input/object.h"
#include "linker/layout/mapfile.h"
#include "linker/layout/merge-gate.h"
#include "linker/layout/merge-scan.h"
#include "linker/output/output-file.h"

namespace quarn
{

namespace
{

// The largest offset or length that the 32-bit range fields hold.
const uint64_t max_merge_offset = 0x7fffffff;

} // namespace

// Section_merge_offsets.

void
Section_merge_offsets::add_mapping(uint64_t input_offset, uint64_t length, int64_t output_offset)
{
  // Offsets and lengths must fit the Range's signed 32-bit input and output fields, and an output
  // offset of -1 marks input that maps nowhere. Callers check sizes against the 2 GiB limit first,
  // so anything past it is treated as unreachable.
  if (input_offset > max_merge_offset || length > 0xffffffffU
      || output_offset > static_cast<int64_t>(max_merge_offset) || output_offset < -1)
    quarn_unreachable();

  const int32_t in = static_cast<int32_t>(input_offset);
  const uint32_t len = static_cast<uint32_t>(length);
  const int32_t out = static_cast<int32_t>(output_offset);
  // Ranges stay sorted by input offset. A range that starts below the last one's end is placed by
  // search, one that meets that end may extend it, and anything else is appended.
  if (!this->ranges_.empty())
    {
      Range& last = this->ranges_.back();
      const uint64_t last_end = static_cast<uint64_t>(static_cast<uint32_t>(last.input_offset))
                                + last.length;
      // Example: the last range covers [100, 120) and a range at 40 of length 10 arrives. It is
      // inserted before the last range, after checking that it ends by 100 and starts past any
      // earlier range.
      if (input_offset < last_end)
        {
          // Ranges never overlap: an earlier range must end before the last.
          if (in >= last.input_offset || input_offset + length > static_cast<uint64_t>(last.input_offset))
            quarn_unreachable();
          // Rare: kept in order here so that lookups, which parallel
          // relocation tasks make, never write.
          auto at = std::upper_bound(this->ranges_.begin(), this->ranges_.end(), in,
                                     [](int32_t v, const Range& r) { return v < r.input_offset; });
          // before is the range just below the insertion point, and the new range must start at or
          // after its end.
          if (at != this->ranges_.begin())
            {
              const Range& before = *(at - 1);
              if (input_offset < static_cast<uint64_t>(static_cast<uint32_t>(before.input_offset))
                                   + before.length)
                quarn_unreachable();
            }
          // at is never end here: in lies below the last range's start, so upper_bound stops at or
          // before that range. The new range must end by the start of the range that follows it.
          if (input_offset + length > static_cast<uint64_t>(static_cast<uint32_t>(at->input_offset)))
            quarn_unreachable();
          this->ranges_.insert(at, Range{ in, len, out });
          return;
        }
      else if (input_offset == last_end
               && ((out == -1 && last.output_offset == -1)
                   || (out != -1 && last.output_offset != -1
                       && static_cast<int64_t>(out)
                            == static_cast<int64_t>(last.output_offset) + last.length)))
        {
          // Input that continues the last range, with output that also continues it (or that also
          // maps nowhere), extends that range. Example: {in 0, len 8, out 16} plus (8, 4, 24)
          // becomes {0, 12, 16}, which keeps lists of consecutive new constants short.
          last.length += len;
          return;
        }
    }
  // Contiguous input whose output does not follow on also starts a new range here.
  this->ranges_.push_back(Range{ in, len, out });
}

// Example: 100 ranges in room for 160 leave 60 spare, more than 25, so the list shrinks. In room
// for 120, the 20 spare slots stay.
void
Section_merge_offsets::release_spare_room()
{
  // Copied only when more than a quarter of it would stay unused until the
  // output is written.
  if (this->ranges_.capacity() - this->ranges_.size() > this->ranges_.size() / 4)
    this->ranges_.shrink_to_fit();
}

namespace
{

// The range this thread found last, and in which list. Relocations of one
// section mostly ask for offsets at or just after the last one (debug
// information names its strings in about the order they were written), so
// that range and the next are tried before a search.
struct Last_range
{
  // Compared by address only, so an index found in one list is never used for another.
  const Section_merge_offsets* map;
  // Position of the found range within that list's ranges_.
  size_t index;
};

// Each thread keeps its own entry, so updating it from const lookups touches nothing another
// thread uses.
thread_local Last_range last_range{ nullptr, 0 };

} // namespace

// Returns false for offsets past the 32-bit range, before the first range, or in a gap after a
// range. Otherwise it stores -1 for a range that maps nowhere, or the range's output offset plus
// the distance into it.
bool
Section_merge_offsets::get_output_offset(uint64_t input_offset, int64_t* poutput) const
{
  if (input_offset > max_merge_offset)
    return false;
  const int32_t x = static_cast<int32_t>(input_offset);
  const std::vector<Range>& ranges = this->ranges_;
  size_t index;
  Last_range& last = last_range;
  // The cached range fits when x is at or past its start and before the next range's start, or
  // when it is the last range. The size check rejects a remembered index past the list's current
  // size.
  if (last.map == this && last.index < ranges.size() && ranges[last.index].input_offset <= x
      && (last.index + 1 == ranges.size() || x < ranges[last.index + 1].input_offset))
    index = last.index;
  else if (last.map == this && last.index + 1 < ranges.size()
           && ranges[last.index + 1].input_offset <= x
           && (last.index + 2 == ranges.size() || x < ranges[last.index + 2].input_offset))
    index = last.index + 1;
  else
    {
      // upper_bound finds the first range starting after x, so the one before it is the only
      // candidate. Example: with starts 0, 10 and 30, x = 15 selects the range at 10.
      auto p = std::upper_bound(ranges.begin(), ranges.end(), x,
                                [](int32_t v, const Range& r) { return v < r.input_offset; });
      if (p == ranges.begin())
        return false;
      index = static_cast<size_t>(p - ranges.begin()) - 1;
    }
  // Remembered even when x falls in a gap, since the next query usually lands at or after it.
  last = Last_range{ this, index };
  const Range* p = &ranges[index];
  // Example: for the range {in 10, len 6, out 40}, x = 13 gives delta 3 and output 43, while x =
  // 16 gives delta 6 and returns false.
  const uint64_t delta = static_cast<uint64_t>(x - p->input_offset);
  if (delta >= p->length)
    return false;
  if (p->output_offset == -1)
    *poutput = -1;
  else
    *poutput = static_cast<int64_t>(p->output_offset) + static_cast<int64_t>(delta);
  return true;
}

// Object_merge_offsets.

Section_merge_offsets*
Object_merge_offsets::get_input_merge_map(unsigned int shndx) const
{
  // -1U stands for no section and is never asked for.
  if (shndx == -1U)
    quarn_unreachable();
  // A linear search over only those sections of this object that were given merge maps.
  for (const auto& entry : this->sections_)
    if (entry.first == shndx)
      return entry.second.get();
  return nullptr;
}

Section_merge_offsets*
Object_merge_offsets::get_or_make_input_merge_map(const Output_section_data* merge_output,
                                                  unsigned int shndx)
{
  Section_merge_offsets* map = this->get_input_merge_map(shndx);
  if (map != nullptr)
    {
      // A section maps into a single merged output, so asking for it with another output is
      // treated as unreachable.
      if (map->merge_output() != merge_output)
        quarn_unreachable();
      return map;
    }
  // Each map sits behind its own unique_ptr, so pointers already handed out stay valid while
  // sections_ grows.
  this->sections_.emplace_back(shndx, std::make_unique<Section_merge_offsets>(merge_output));
  return this->sections_.back().second.get();
}

// Fills MAP, which must start empty, with one entry per range: the range's input start as key, and
// START_ADDRESS plus its output offset as value. Ranges that map nowhere get 0. Offsets inside a
// range are not keys.
template<int size>
void
Object_merge_offsets::initialize_input_to_output_map(
    unsigned int shndx, typename elf::Elf_types<size>::Elf_Addr start_address,
    std::unordered_map<typename elf::Elf_types<size>::Elf_Addr,
                       typename elf::Elf_types<size>::Elf_Addr>* map) const
{
  typedef typename elf::Elf_types<size>::Elf_Addr Address;
  Section_merge_offsets* offsets = this->get_input_merge_map(shndx);
  if (offsets == nullptr || !map->empty())
    quarn_unreachable();
  map->reserve(offsets->ranges().size());
  for (const Section_merge_offsets::Range& r : offsets->ranges())
    {
      Address value = r.output_offset == -1
                        ? 0
                        : static_cast<Address>(start_address + static_cast<Address>(r.output_offset));
      // Widened through uint32_t so the stored offset is not sign-extended; add_mapping keeps
      // these offsets non-negative.
      map->emplace(static_cast<Address>(static_cast<uint32_t>(r.input_offset)), value);
    }
}

template void Object_merge_offsets::initialize_input_to_output_map<32>(
    unsigned int, elf::Elf_types<32>::Elf_Addr,
    std::unordered_map<elf::Elf_types<32>::Elf_Addr, elf::Elf_types<32>::Elf_Addr>*) const;
template void Object_merge_offsets::initialize_input_to_output_map<64>(
    unsigned int, elf::Elf_types<64>::Elf_Addr,
    std::unordered_map<elf::Elf_types<64>::Elf_Addr, elf::Elf_types<64>::Elf_Addr>*) const;

// The objects' maps.

namespace
{

// Holds one offsets map per input object. Adders create maps under the lock, and relocation tasks
// read them.
struct Merge_offsets_registry
{
  // Guards maps. generation is atomic so that readers can check it without taking the lock.
  std::mutex lock;
  std::unordered_map<const Relobj*, std::unique_ptr<Object_merge_offsets>> maps;
  // Changes whenever a map is made or dropped; a reader's remembered answer
  // holds while it stays the same.
  std::atomic<uint64_t> generation{ 1 };
};

Merge_offsets_registry&
registry()
{
  // Made on first use by whichever thread calls first; C++ runs this initialisation once.
  static Merge_offsets_registry* r = new Merge_offsets_registry;
  return *r;
}

// The last answer of merge_offsets_of on this thread. Relocation tasks ask
// about one object many times in a row; they skip the shared lock.
struct Last_lookup
{
  // The object last asked about on this thread.
  const Relobj* object;
  // The answer given for it, which may be null.
  Object_merge_offsets* offsets;
  // Registry generation when the answer was found; the answer is reused only while the two match.
  uint64_t generation;
};

thread_local Last_lookup last_lookup{ nullptr, nullptr, 0 };

} // namespace

// operator[] inserts an empty slot for a new object, which is filled here. Bumping the generation
// voids every thread's cached answer, including a cached null for this object.
Object_merge_offsets*
merge_offsets_for_update(const Relobj* object)
{
  Merge_offsets_registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  std::unique_ptr<Object_merge_offsets>& slot = r.maps[object];
  if (slot == nullptr)
    {
      slot = std::make_unique<Object_merge_offsets>();
      r.generation.fetch_add(1, std::memory_order_acq_rel);
    }
  return slot.get();
}

// Example: a thread that found no map for object A remembers null at generation 5. Once any map is
// made, generation becomes 6, so its next query for A takes the lock and searches again.
Object_merge_offsets*
merge_offsets_of(const Relobj* object)
{
  Merge_offsets_registry& r = registry();
  Last_lookup& last = last_lookup;
  if (last.object == object && last.generation == r.generation.load(std::memory_order_acquire))
    return last.offsets;
  std::lock_guard<std::mutex> guard(r.lock);
  auto p = r.maps.find(object);
  Object_merge_offsets* offsets = p == r.maps.end() ? nullptr : p->second.get();
  // A relaxed load is enough here, because generation only changes while this same lock is held.
  last = Last_lookup{ object, offsets, r.generation.load(std::memory_order_relaxed) };
  return offsets;
}

// False when the object has no maps, or when its maps have no range covering the offset.
bool
mapped_output_offset(const Relobj* object, unsigned int shndx, uint64_t input_offset,
                     int64_t* poutput)
{
  Object_merge_offsets* offsets = merge_offsets_of(object);
  return offsets != nullptr && offsets->get_output_offset(shndx, input_offset, poutput);
}

const Output_section_data*
merge_output_for_section(const Relobj* object, unsigned int shndx)
{
  Object_merge_offsets* offsets = merge_offsets_of(object);
  return offsets == nullptr ? nullptr : offsets->merge_output_for_section(shndx);
}

void
forget_merge_offsets(const Relobj* object)
{
  Merge_offsets_registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  // The generation moves only when a map was really dropped, so repeated calls leave every
  // thread's cache valid.
  if (r.maps.erase(object) != 0)
    r.generation.fetch_add(1, std::memory_order_acq_rel);
}

// Output_merge_base.

void
Output_merge_base::record_input_section(Relobj* object, unsigned int shndx)
{
  // Only outputs set to keep input sections record them, and a null object is never recorded.
  if (!this->keeps_input_sections_ || object == nullptr)
    quarn_unreachable();
  // The first section recorded is also kept apart from the list.
  if (this->first_shndx_ == -1U)
    {
      this->first_relobj_ = object;
      this->first_shndx_ = shndx;
    }
  this->input_sections_.emplace_back(object, shndx);
}

bool
Output_merge_base::do_output_offset(const Relobj* object, unsigned int shndx, int64_t offset,
                                    int64_t* poutput) const
{
  // A negative offset never maps.
  if (offset < 0)
    return false;
  return mapped_output_offset(object, shndx, static_cast<uint64_t>(offset), poutput);
}

bool
Output_merge_base::check_input_size(Relobj* object, unsigned int shndx, uint64_t length)
{
  // The limit matches the signed 32-bit range fields. Example: a section of exactly 0x7fffffff
  // bytes passes, while one byte more is reported and returns false.
  if (length <= max_merge_offset)
    return true;
  report_error(_("%s: mergeable section %s is too large to merge (2 GiB or more)"),
               object->name().c_str(), object->section_name(shndx).c_str());
  return false;
}

// Output_merge_data.

Output_merge_data::Output_merge_data(uint64_t entsize, uint64_t addralign)
  : Output_merge_base(entsize, addralign), p_(nullptr), len_(0), alc_(0), input_count_(0),
    hashtable_(128, Constant_hash{ this }, Constant_eq{ this })
{
  // Both values must fit in 32 bits.
  if (entsize > 0xffffffffU || addralign > 0xffffffffU)
    quarn_unreachable();
}

Output_merge_data::~Output_merge_data()
{
  free(this->p_);
}

// The table stores offsets into p_, not copies of constants, so the candidate bytes must be in p_
// before it is inserted.
size_t
Output_merge_data::Constant_hash::operator()(uint64_t k) const
{
  // 32-bit FNV-1a over the constant's bytes.
  const unsigned char* p = this->pomd->p_ + k;
  // Standard 32-bit FNV-1a offset basis and prime.
  uint32_t h = 2166136261U;
  for (uint64_t i = 0; i < this->pomd->entsize(); ++i)
    {
      h ^= p[i];
      h *= 16777619U;
    }
  return h;
}

bool
Output_merge_data::Constant_eq::operator()(uint64_t a, uint64_t b) const
{
  return memcmp(this->pomd->p_ + a, this->pomd->p_ + b, this->pomd->entsize()) == 0;
}

uint64_t
Output_merge_data::step() const
{
  // Each constant takes max(entsize, alignment) bytes, so every one starts aligned. Example:
  // entsize 4 with alignment 8 gives a step of 8, with 4 zero bytes of padding.
  return std::max(this->entsize(), this->alignment());
}

bool
Output_merge_data::append_constant(const unsigned char* p)
{
  const uint64_t step = this->step();
  // Room starts at 128 steps and then doubles. realloc may move p_, but the table holds offsets,
  // so its entries stay valid.
  if (this->alc_ - this->len_ < step)
    {
      uint64_t alc = this->alc_ == 0 ? 128 * step : this->alc_ * 2;
      unsigned char* q = static_cast<unsigned char*>(realloc(this->p_, alc));
      if (q == nullptr)
        report_out_of_memory();
      this->p_ = q;
      this->alc_ = alc;
    }
  memcpy(this->p_ + this->len_, p, this->entsize());
  if (step > this->entsize())
    memset(this->p_ + this->len_ + this->entsize(), 0, step - this->entsize());
  this->len_ += step;
  return true;
}

bool
Output_merge_data::do_add_input_section(Relobj* object, unsigned int shndx)
{
  uint64_t len;
  bool is_new;
  const unsigned char* p = object->expanded_section_contents(shndx, &len, &is_new);
  const uint64_t entsize = this->entsize();

  // A section whose length is not a whole number of entries is left unmerged, and false goes back
  // to the caller.
  bool merge = len % entsize == 0 && Output_merge_base::check_input_size(object, shndx, len);
  // The projection counts every constant as new, duplicates included. Example: with len_ at
  // 0x7ffffff0 and 4 constants of step 8, 0x80000010 exceeds the limit.
  if (merge && this->len_ + len / entsize * this->step() > max_merge_offset)
    {
      // The merged data could reach 2 GiB; its offsets would not fit.
      report_error(_("%s: merged constants of section %s reach 2 GiB or more"),
                   object->name().c_str(), object->section_name(shndx).c_str());
      merge = false;
    }
  if (!merge)
    {
      if (is_new)
        free(const_cast<unsigned char*>(p));
      return false;
    }

  const uint64_t count = len / entsize;
  this->input_count_ += count;
  Section_merge_offsets* offsets
    = merge_offsets_for_update(object)->get_or_make_input_merge_map(this, shndx);
  for (uint64_t i = 0; i < len; i += entsize)
    {
      // Each constant is appended at the end first, because the hash functors read it from p_. If
      // an equal one exists, len_ is rolled back and the earlier offset is used. Example: with
      // step 4, constants A, B, A map to 0, 4 and 0, and len_ ends at 8.
      uint64_t k = this->len_;
      this->append_constant(p + i);
      auto ins = this->hashtable_.insert(k);
      if (!ins.second)
        {
          this->len_ = k;
          k = *ins.first;
        }
      // Consecutive new constants land at consecutive output offsets, so add_mapping joins them
      // into one range.
      offsets->add_mapping(i, entsize, static_cast<int64_t>(k));
    }

  if (this->keeps_input_sections())
    this->record_input_section(object, shndx);
  if (is_new)
    free(const_cast<unsigned char*>(p));
  return true;
}

void
Output_merge_data::do_set_keeps_input_sections()
{
  // Must be set before any input, since earlier sections would not have been recorded.
  if (this->input_count_ != 0)
    quarn_unreachable();
  Output_merge_base::do_set_keeps_input_sections();
}

void
Output_merge_data::set_final_data_size()
{
  if (this->len_ != this->alc_)
    {
      // Trims the buffer to the exact length. realloc to zero may return null, which is accepted
      // only in that case.
      unsigned char* q = static_cast<unsigned char*>(realloc(this->p_, this->len_));
      if (q == nullptr && this->len_ != 0)
        quarn_unreachable();
      this->p_ = q;
      this->alc_ = this->len_;
    }
  this->set_data_size(this->len_);
}

void
Output_merge_data::do_write(Mapped_output_file* file)
{
  if (this->len_ == 0)
    return;
  unsigned char* view = file->get_output_view(this->offset(), static_cast<int64_t>(this->len_));
  memcpy(view, this->p_, this->len_);
}

void
Output_merge_data::do_write_to_buffer(unsigned char* buffer)
{
  if (this->len_ != 0)
    memcpy(buffer, this->p_, this->len_);
}

void
Output_merge_data::do_print_to_mapfile(Map_file* mapfile) const
{
  mapfile->print_data_line(this, _("** merge constants"));
}

void
Output_merge_data::do_print_merge_stats(const char* section_name)
{
  // input counts the constants read, and output counts the distinct ones kept in the table.
  fprintf(stderr, _("%s: %s merged constants size: %lu; input: %zu; output: %zu\n"),
          linker_program_name, section_name, static_cast<unsigned long>(this->entsize()),
          this->input_count_, this->hashtable_.size());
}

// Output_merge_string.

template<typename Char_type>
Output_merge_string<Char_type>::Output_merge_string(uint64_t addralign)
  : Output_merge_base(sizeof(Char_type), addralign), stringpool_(addralign),
    merged_strings_lists_(), pending_lock_(), pending_(), pending_bytes_(0), draining_(false),
    enlisted_(false), input_count_(0), input_bytes_(0)
{
  this->stringpool_.set_no_zero_null();
}

namespace
{

// Pools the sections of one merged output that wait, holding the merge
// pooling gate until it is done.
template<typename Char_type>
class Merge_pooling_task : public Task
{
 public:
  Merge_pooling_task(Output_merge_string<Char_type>* output, Task_token* gate)
    : output_(output), gate_(gate)
  { }

  // Nothing blocks the task, so it runs once queued. Claiming the gate token holds back the phase
  // that waits on the gate until the task finishes.
  Task_token* blocking_token() override { return nullptr; }
  void claim_locks(Task_lock_set* locks) override { locks->add(this, this->gate_); }
  // Drains the whole queue, including sections added while it runs.
  void execute(Workqueue*) override { this->output_->pool_pending_sections(); }
  std::string task_name() const override { return "Merge_pooling"; }

 private:
  Output_merge_string<Char_type>* output_;
  Task_token* gate_;
};

} // namespace

// Returns false only for a bad length or size, which leaves the section unmerged. Otherwise it
// splits the section (reusing a prescan when one matches), queues it, and either pools it at once
// with the gate shut or leaves it to a batch task.
template<typename Char_type>
bool
Output_merge_string<Char_type>::do_add_input_section(Relobj* object, unsigned int shndx)
{
  const uint64_t c = sizeof(Char_type);
  uint64_t addralign = object->section_addralign(shndx);
  uint64_t len;
  bool is_new;
  const unsigned char* pdata = object->expanded_section_contents(shndx, &len, &is_new, &addralign);
  auto release = [&]() {
    if (is_new)
      free(const_cast<unsigned char*>(pdata));
  };
  // Wider characters are read in place as such, and a member of an archive
  // may put them at any address: those are read from a copy.
  if (c > 1 && reinterpret_cast<uintptr_t>(pdata) % alignof(Char_type) != 0)
    {
      // At least one byte is asked for, so an empty section still gets a block of its own.
      unsigned char* copy = static_cast<unsigned char*>(xmalloc(len != 0 ? len : 1));
      std::memcpy(copy, pdata, len);
      release();
      pdata = copy;
      // The copy is freed the same way as expanded contents.
      is_new = true;
    }

  if (len % c != 0)
    {
      object->report_error(_("mergeable string section length not multiple of character size"));
      release();
      return false;
    }
  if (!Output_merge_base::check_input_size(object, shndx, len))
    {
      release();
      return false;
    }

  const Char_type* p = reinterpret_cast<const Char_type*>(pdata);
  Pending_section section{ object, shndx, p, nullptr, false, {} };
  // Split while the object was read, or here.
  if (!object->take_prescanned_merge_strings(shndx, c, len, addralign, &section.scan))
    scan_merge_strings(p, len / c, addralign, &section.scan);
  if (section.scan.unterminated)
    report_warning(_("%s: last entry in mergeable string section '%s' not null terminated"),
                   object->name().c_str(), object->section_name(shndx).c_str());
  if (section.scan.misaligned)
    report_warning(_("%s: section %s contains incorrectly aligned strings; "
                     "the alignment of those strings won't be preserved"),
                   object->name().c_str(), object->section_name(shndx).c_str());
  if (this->keeps_input_sections())
    this->record_input_section(object, shndx);

  // Characters that stay mapped until the end are pooled where they are:
  // copying the distinct strings of .debug_str costs tens of megabytes.
  section.copy = is_new || !object->section_contents_last(shndx);
  // copy is set when the characters are freed after this call or are not the object's last use of
  // them; the pool then copies the strings it keeps. Pooling beside the chain happens later, so
  // such characters must outlive this call and be owned by the queued section.
  const bool beside = Merge_pooling_gate::is_open();
  if (beside && section.copy)
    {
      // Pooled after the object's views and expanded contents are gone.
      if (is_new)
        section.owned = const_cast<unsigned char*>(pdata);
      else
        {
          section.owned = static_cast<unsigned char*>(xmalloc(len != 0 ? len : 1));
          std::memcpy(section.owned, pdata, len);
        }
      section.chars = reinterpret_cast<const Char_type*>(section.owned);
    }
  // Owned characters are freed after pooling, not at the end of this call.
  const bool owned = section.owned != nullptr;

  // Beside the chain, sections are pooled in batches: a task for each
  // section would wake a thread for each.
  constexpr size_t batch_sections = 32;
  // Example: 31 small sections wait in the queue, and the 32nd starts a task; a single 4 MiB
  // section starts one at once.
  constexpr uint64_t batch_bytes = 4 << 20;
  bool start;
  bool enlist = false;
  {
    std::lock_guard<std::mutex> hold(this->pending_lock_);
    this->pending_.push_back(std::move(section));
    this->pending_bytes_ += len;
    // With the gate shut, no task is draining, so start is always true and this caller pools.
    // Otherwise a section that starts no task enlists the output once, so the flush task later
    // starts whatever is still waiting.
    start = !this->draining_
            && (!beside || this->pending_.size() >= batch_sections
                || this->pending_bytes_ >= batch_bytes);
    if (start)
      this->draining_ = true;
    else if (beside && !this->enlisted_)
      enlist = this->enlisted_ = true;
  }
  // Called outside the lock.
  if (enlist)
    Merge_pooling_gate::enlist(this);
  if (beside)
    {
      if (start)
        Merge_pooling_gate::schedule(new Merge_pooling_task<Char_type>(
            this, Merge_pooling_gate::token()));
    }
  else
    {
      // With the gate shut no pooling task is left, so the pool is this
      // caller's.
      quarn_assert(start);
      // Pools this section, and anything queued before it, before returning.
      this->pool_pending_sections();
    }
  // Unowned characters are released only now, after any pooling in this call has read or copied
  // them.
  if (!owned)
    release();
  return true;
}

template<typename Char_type>
void
Output_merge_string<Char_type>::pool_pending_sections()
{
  // Only the thread that set draining_ runs this loop, so the pool and merged_strings_lists_ see
  // one thread at a time and sections go in queue order. Each section is taken under the lock and
  // pooled without it.
  while (true)
    {
      Pending_section section;
      {
        std::lock_guard<std::mutex> hold(this->pending_lock_);
        if (this->pending_.empty())
          {
            // Cleared under the lock once the queue is seen empty, so the next adder starts a new
            // drainer instead of relying on this one.
            this->draining_ = false;
            this->pending_bytes_ = 0;
            return;
          }
        section = std::move(this->pending_.front());
        this->pending_.pop_front();
      }
      this->pool_section(section);
      // free ignores null, so sections that were not owned pass through here unharmed.
      free(section.owned);
    }
}

// Called by the flush task. It clears enlisted_ so a later add can enlist again, and schedules
// nothing when a task is already draining (that task takes the rest) or the queue is empty.
template<typename Char_type>
void
Output_merge_string<Char_type>::start_pooling()
{
  {
    std::lock_guard<std::mutex> hold(this->pending_lock_);
    this->enlisted_ = false;
    if (this->draining_ || this->pending_.empty())
      return;
    this->draining_ = true;
  }
  Merge_pooling_gate::schedule(new Merge_pooling_task<Char_type>(this,
                                                                 Merge_pooling_gate::token()));
}

template<typename Char_type>
void
Output_merge_string<Char_type>::pool_section(const Pending_section& section)
{
  const uint64_t c = sizeof(Char_type);
  const Char_type* p = section.chars;
  // One list per pooled section, in pooling order, which is input order.
  this->merged_strings_lists_.push_back(
    std::make_unique<Merged_strings_list>(section.object, section.shndx));
  std::vector<Merged_string>& merged = this->merged_strings_lists_.back()->merged_strings;

  // The additions to the pool go in input order (which fixes the output).
  // Three steps for each string: its slot, the entry the slot names, the
  // entry's characters; each step loads what the next one reads, since
  // waiting for each in turn is most of the cost of merging many strings.
  const std::vector<Merge_string_scan::Piece>& pieces = section.scan.pieces;
  // One more slot for the end marker.
  merged.reserve(pieces.size() + 1);
  // Prefetch distances: pieces 24 ahead get their slot, 16 ahead their entry, and 8 ahead their
  // characters. Example: at k = 0 the loop touches slot 24, entry 16 and string 8.
  constexpr size_t ahead = 24;
  constexpr size_t step = 8;
  const size_t n = pieces.size();
  for (size_t k = 0; k < n && k < ahead; ++k)
    this->stringpool_.prefetch_slot(pieces[k].hash);
  uint64_t start = 0;
  for (size_t k = 0; k < n; ++k)
    {
      if (k + ahead < n)
        this->stringpool_.prefetch_slot(pieces[k + ahead].hash);
      if (k + ahead - step < n)
        this->stringpool_.prefetch_entry(pieces[k + ahead - step].hash);
      if (k + step < n)
        this->stringpool_.prefetch_string(pieces[k + step].hash);
      const Merge_string_scan::Piece& s = pieces[k];
      Key key;
      this->stringpool_.add_with_hash(p + start, s.length, s.hash, section.copy, &key);
      merged.push_back(Merged_string{ static_cast<uint32_t>(start * c), key });
      // Each piece is followed by one terminator, so the next piece starts one character after its
      // end.
      start += s.length + 1;
    }
  // The marker holds the end offset with key 0, which gives the last string's range its length.
  merged.push_back(Merged_string{ static_cast<uint32_t>(section.scan.end * c), 0 });

  // Counts use the scan's values, whose strings count leaves out empty pieces that follow
  // terminators.
  this->input_count_ += section.scan.strings;
  this->input_bytes_ += section.scan.end * c;
}

template<typename Char_type>
void
Output_merge_string<Char_type>::do_set_keeps_input_sections()
{
  // Must be set before any input has been queued or pooled.
  if (this->input_count_ != 0 || !this->merged_strings_lists_.empty())
    quarn_unreachable();
  Output_merge_base::do_set_keeps_input_sections();
}

template<typename Char_type>
void
Output_merge_string<Char_type>::record_string_mappings()
{
  // Pooling must be finished, so no task touches the pool while offsets are assigned.
  quarn_assert(this->pending_.empty() && !this->draining_);
  if (link_parameters->options().optimize() >= 2 && this->alignment() <= sizeof(Char_type))
    this->stringpool_.set_optimize();
  // Output offsets exist only after this, so ranges cannot be recorded earlier.
  this->stringpool_.assign_offsets();

  if (this->stringpool_.get_strtab_size() > max_merge_offset)
    report_fatal(_("merged strings of %s reach 2 GiB or more"),
                 this->output_section() != nullptr ? this->output_section()->name() : "?");

  // Each section's range list is made here, in order, and filled by one
  // helper thread: lists of different sections share nothing. A section
  // taken twice (never expected) fills its one list in order instead.
  const std::vector<std::unique_ptr<Merged_strings_list>>& lists = this->merged_strings_lists_;
  std::vector<Section_merge_offsets*> maps(lists.size());
  std::unordered_set<const Section_merge_offsets*> distinct;
  distinct.reserve(lists.size());
  size_t strings = 0;
  for (size_t i = 0; i < lists.size(); ++i)
    {
      maps[i] = merge_offsets_for_update(lists[i]->object)
                  ->get_or_make_input_merge_map(this, lists[i]->shndx);
      distinct.insert(maps[i]);
      strings += lists[i]->merged_strings.size();
    }
  // Helper threads only where there is enough to share.
  constexpr size_t strings_per_thread = 1 << 16;
  // A map shared by two lists means a section was pooled twice, so one thread fills it in order.
  // Otherwise helpers are asked for in proportion to the total strings divided by 65536.
  int threads = distinct.size() != lists.size()
                  ? 1
                  : middle_phase_helper_threads(strings / strings_per_thread);
  for_each_index(lists.size(), threads, [this, &lists, &maps](size_t i) {
    Section_merge_offsets* offsets = maps[i];
    // At most a range for each string.
    offsets->reserve(lists[i]->merged_strings.size());
    // a is the previous string's input byte offset and b its pool offset, so each string's range
    // runs to the next string's start, terminator included. Example: "ab" at 0, "c" at 3 and the
    // end at 5 give (0, 3, off ab) and (3, 2, off c).
    uint64_t a = 0;
    uint64_t b = 0;
    for (const Merged_string& ms : lists[i]->merged_strings)
      {
        if (ms.offset != a)
          offsets->add_mapping(a, ms.offset - a, static_cast<int64_t>(b));
        if (ms.key != 0)
          b = this->stringpool_.get_offset_from_key(ms.key);
        a = ms.offset;
      }
    offsets->release_spare_room();
  });
  // The lists are no longer needed once their ranges are recorded, so their memory is returned.
  this->merged_strings_lists_.clear();
  this->merged_strings_lists_.shrink_to_fit();
}

template<typename Char_type>
void
Output_merge_string<Char_type>::set_final_data_size()
{
  this->record_string_mappings();
  uint64_t size = this->stringpool_.get_strtab_size();
  // A size of zero is treated as unreachable here.
  if (size == 0)
    quarn_unreachable();
  this->set_data_size(size);
}

template<typename Char_type>
void
Output_merge_string<Char_type>::do_write(Mapped_output_file* file)
{
  this->stringpool_.write(file, this->offset());
}

template<typename Char_type>
void
Output_merge_string<Char_type>::do_write_to_buffer(unsigned char* buffer)
{
  this->stringpool_.write_to_buffer(buffer, this->data_size());
}

template<typename Char_type>
void
Output_merge_string<Char_type>::do_print_to_mapfile(Map_file* mapfile) const
{
  mapfile->print_data_line(this, _("** merge strings"));
}

template<typename Char_type>
void
Output_merge_string<Char_type>::do_print_merge_stats(const char* section_name)
{
  const char* kind = sizeof(Char_type) == 1   ? "strings"
                     : sizeof(Char_type) == 2 ? "16-bit strings"
                                              : "32-bit strings";
  char buf[200];
  // snprintf truncates a section name too long for the buffer.
  snprintf(buf, sizeof buf, "%s merged %s", section_name, kind);
  fprintf(stderr, _("%s: %s input bytes: %zu\n"), linker_program_name, buf, this->input_bytes_);
  fprintf(stderr, _("%s: %s input strings: %zu\n"), linker_program_name, buf,
          this->input_count_);
  this->stringpool_.report_statistics(buf);
}

// Instantiations for 8-, 16- and 32-bit characters, matching scan_merge_strings.
template class Output_merge_string<char>;
template class Output_merge_string<uint16_t>;
template class Output_merge_string<uint32_t>;

} // namespace quarn
