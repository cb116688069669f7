// Section garbage collection: the closure over the reference graph.
#include "linker/reloc/gc.h"

#include "linker/core/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace quarn
{

thread_local Section_gc::Object_sections* Section_gc::decoding_into_ = nullptr;

void
Section_gc::register_identifier_section(const char* name, Object* object, unsigned int shndx)
{
  this->identifier_sections_[name].emplace_back(object, shndx);
}

const std::vector<Section_ref>*
Section_gc::identifier_sections(const char* name) const
{
  auto p = this->identifier_sections_.find(name);
  return p == this->identifier_sections_.end() ? nullptr : &p->second;
}

void
Section_gc::Object_numbers::add(Object* object, uint32_t number)
{
  if (2 * (this->count_ + 1) > this->slots_.size())
    {
      std::vector<Slot> old;
      old.swap(this->slots_);
      this->slots_.assign(std::max<size_t>(64, 2 * old.size()), Slot{ nullptr, no_object });
      this->count_ = 0;
      for (const Slot& slot : old)
        if (slot.object != nullptr)
          this->add(slot.object, slot.number);
    }
  const size_t mask = this->slots_.size() - 1;
  size_t i = hash(object) & mask;
  while (this->slots_[i].object != nullptr)
    i = (i + 1) & mask;
  this->slots_[i] = Slot{ object, number };
  ++this->count_;
}

Section_gc::Object_sections*
Section_gc::sections_of(Object* object)
{
  if (object != this->last_object_ || this->last_sections_ == nullptr)
    {
      uint32_t number = this->numbers_.find(object);
      if (number == no_object)
        {
          number = static_cast<uint32_t>(this->tables_.size());
          this->storage_.emplace_back();
          Object_sections* sections = &this->storage_.back();
          sections->object = object;
          sections->number = number;
          this->tables_.push_back(sections);
          this->marks_.push_back(Marks{ nullptr, 0 });
          this->numbers_.add(object, number);
        }
      this->last_sections_ = this->tables_[number];
      this->last_object_ = object;
    }
  return this->last_sections_;
}

namespace
{

// Counts COUNT entries by source below LIMIT: afterwards the entries of
// source I are to go at positions (*FIRST)[I] up to (*FIRST)[I + 1]. No
// entries need no index.
template<typename Source>
void
index_by_source(size_t count, unsigned int limit, std::vector<uint32_t>* first, Source source)
{
  if (count == 0)
    return;
  first->assign(static_cast<size_t>(limit) + 1, 0);
  for (size_t i = 0; i < count; ++i)
    ++(*first)[source(i) + 1];
  for (unsigned int i = 0; i < limit; ++i)
    (*first)[i + 1] += (*first)[i];
}

// A counting sort of COUNT entries by source below LIMIT: afterwards the
// values of source I are (*VALUES)[(*FIRST)[I]] up to
// (*VALUES)[(*FIRST)[I + 1]], in the order they were recorded.
template<typename Value, typename Source, typename Get>
void
sort_by_source(size_t count, unsigned int limit, std::vector<uint32_t>* first,
               std::vector<Value>* values, Source source, Get get)
{
  index_by_source(count, limit, first, source);
  if (count == 0)
    return;
  values->resize(count);
  std::vector<uint32_t> next(first->begin(), first->end() - 1);
  for (size_t i = 0; i < count; ++i)
    (*values)[next[source(i)]++] = get(i);
}

// The entries FIRST indexes for SHNDX, as a range of positions.
template<typename Vector>
inline std::pair<uint32_t, uint32_t>
range_of(const Vector& first, unsigned int shndx)
{
  if (shndx + static_cast<size_t>(1) >= first.size())
    return std::make_pair(0, 0);
  return std::make_pair(first[shndx], first[shndx + 1]);
}

} // namespace

template<typename Target>
unsigned int
Section_gc::Reference_list<Target>::limit() const
{
  unsigned int limit = 0;
  for (const Run& run : this->runs)
    limit = std::max(limit, run.source + 1);
  return limit;
}

template<typename Target>
void
Section_gc::Reference_list<Target>::sort(unsigned int limit)
{
  const Vector<Run>& runs = this->runs;
  const size_t count = this->targets.size();
  if (count == 0)
    return;
  const auto in_order = [](const Run& a, const Run& b) { return a.source < b.source; };
  this->first.assign(static_cast<size_t>(limit) + 1, 0);
  if (std::adjacent_find(runs.begin(), runs.end(), [&](const Run& a, const Run& b) {
        return !in_order(a, b);
      }) == runs.end())
    {
      // Each source has one run, and they come in order: the runs are the
      // index already.
      size_t r = 0;
      uint32_t position = 0;
      for (unsigned int i = 0; i < limit; ++i)
        {
          this->first[i] = position;
          if (r < runs.size() && runs[r].source == i)
            {
              ++r;
              position = r < runs.size() ? runs[r].start : static_cast<uint32_t>(count);
            }
        }
      this->first[limit] = position;
    }
  else
    {
      // A counting sort by source, run by run; a source's runs keep their
      // order.
      auto end_of = [&](size_t r) {
        return r + 1 < runs.size() ? runs[r + 1].start : static_cast<uint32_t>(count);
      };
      for (size_t r = 0; r < runs.size(); ++r)
        this->first[runs[r].source + 1] += end_of(r) - runs[r].start;
      for (unsigned int i = 0; i < limit; ++i)
        this->first[i + 1] += this->first[i];
      std::vector<uint32_t> next(this->first.begin(), this->first.end() - 1);
      Vector<Target> sorted(count);
      for (size_t r = 0; r < runs.size(); ++r)
        {
          uint32_t& to = next[runs[r].source];
          std::copy(this->targets.begin() + runs[r].start, this->targets.begin() + end_of(r),
                    sorted.begin() + to);
          to += end_of(r) - runs[r].start;
        }
      this->targets.swap(sorted);
    }
  Vector<Run>().swap(this->runs);
}

template<typename Target>
void
Section_gc::Reference_list<Target>::release()
{
  Vector<uint32_t>().swap(this->first);
  Vector<Target>().swap(this->targets);
  Vector<Run>().swap(this->runs);
}

unsigned int
Section_gc::Pending_list::limit() const
{
  unsigned int limit = 0;
  for (const Entry& entry : this->entries)
    limit = std::max(limit, entry.source + 1);
  return limit;
}

void
Section_gc::Pending_list::sort()
{
  const auto by_source = [](const Entry& a, const Entry& b) { return a.source < b.source; };
  // Mostly two ordered runs: the relocation sections, which follow the
  // sections they apply to, then the references recorded one at a time.
  const auto begin = this->entries.begin();
  const auto end = this->entries.end();
  const auto second = std::is_sorted_until(begin, end, by_source);
  if (second == end)
    return;
  if (std::is_sorted(second, end, by_source))
    std::inplace_merge(begin, second, end, by_source);
  else
    std::stable_sort(begin, end, by_source);
}

void
Section_gc::Object_sections::sort_references()
{
  if (this->sorted)
    return;
  this->sorted = true;
  unsigned int limit = std::max({ this->relocs.limit(), this->extra.limit(),
                                  this->foreign.limit(), this->pending.limit() });
  for (const Group_edge& g : this->group_edges)
    limit = std::max(limit, g.source + 1);
  if (this->reached.size() < limit)
    this->reached.resize(limit);
  this->relocs.sort(limit);
  this->extra.sort(limit);
  this->foreign.sort(limit);
  this->pending.sort();
  const std::vector<Group_edge>& edges = this->group_edges;
  sort_by_source(edges.size(), limit, &this->first_group, &this->groups,
                 [&edges](size_t i) { return edges[i].source; },
                 [&edges](size_t i) { return edges[i].group; });
  std::vector<Group_edge>().swap(this->group_edges);
}

void
Section_gc::Object_sections::release_references()
{
  this->relocs.release();
  this->extra.release();
  this->foreign.release();
  this->pending.release();
  std::vector<uint32_t>().swap(this->first_group);
  std::vector<const std::vector<Section_ref>*>().swap(this->groups);
}

void
Section_gc::Object_sections::clear_recorded()
{
  for (Reference_list<Section_id>* list : { &this->relocs, &this->extra })
    {
      list->runs.clear();
      list->targets.clear();
    }
  this->foreign.runs.clear();
  this->foreign.targets.clear();
  this->group_edges.clear();
}

void
Section_gc::mark_reachable_sections(int threads)
{
  // Objects finished while their relocations were read are sorted.
  std::vector<Object_sections*> objects;
  for (Object_sections& sections : this->storage_)
    if (!sections.sorted)
      objects.push_back(&sections);
  for_each_index(objects.size(), threads, [&](size_t i) {
    objects[i]->sort_references();
    this->note_marks(objects[i]);
  });

  // The roots were pushed unmarked; mark them before walking, so that the
  // work list holds each section once.
  std::vector<Section_ref> roots;
  roots.swap(this->roots_);
  for (const Section_ref& root : roots)
    this->reach(root);

  if (threads <= 1)
    this->walk_serially();
  else
    {
      // Marks without room are set here, between parallel walks; the
      // sections they reach go on in the next.
      std::vector<Section_ref> deferred;
      while (!this->work_list_.empty())
        {
          this->walk_in_parallel(threads, &deferred);
          for (const Section_ref& ref : deferred)
            this->reach(ref);
          deferred.clear();
        }
    }
  this->closure_done_ = true;
}

void
Section_gc::release_references()
{
  for (Object_sections& sections : this->storage_)
    sections.release_references();
}

template<typename Visit_id, typename Visit_ref>
void
Section_gc::for_each_target(const Object_sections* sections, unsigned int shndx,
                            Visit_id visit_id, Visit_ref visit_ref)
{
  if (sections->linked != nullptr)
    {
      const unsigned int linked = sections->linked(sections->linked_context, shndx);
      if (linked != 0)
        visit_id(Section_id{ sections->number, linked });
    }
  for (const Reference_list<Section_id>* list : { &sections->relocs, &sections->extra })
    {
      const std::pair<uint32_t, uint32_t> range = range_of(list->first, shndx);
      for (uint32_t i = range.first; i < range.second; ++i)
        visit_id(list->targets[i]);
    }
  const std::pair<uint32_t, uint32_t> foreign = range_of(sections->foreign.first, shndx);
  for (uint32_t i = foreign.first; i < foreign.second; ++i)
    visit_ref(sections->foreign.targets[i]);
  const std::pair<uint32_t, uint32_t> groups = range_of(sections->first_group, shndx);
  for (uint32_t i = groups.first; i < groups.second; ++i)
    for (const Section_ref& target : *sections->groups[i])
      visit_ref(target);
}

template<typename Visit_id, typename Visit_ref>
void
Section_gc::for_each_decoded_target(Object_sections* scratch, const Object_sections* sections,
                                    unsigned int shndx, Visit_id visit_id, Visit_ref visit_ref)
{
  const bool in_place = sections->relocs_in_place;
  if (!in_place && sections->pending.entries.empty())
    return;
  bool decoded = false;
  const auto start_decoding = [&]() {
    if (decoded)
      return;
    // The scratch stands for the source object while its relocations are
    // decoded: references within it are numbered as in its own tables.
    scratch->object = sections->object;
    scratch->number = sections->number;
    decoding_into_ = scratch;
    decoded = true;
  };
  if (in_place)
    {
      start_decoding();
      this->decoder_->decode_section(sections->object, shndx);
    }
  if (!sections->pending.entries.empty())
    {
      const auto range = sections->pending.of(shndx);
      for (const Pending_list::Entry* p = range.first; p != range.second; ++p)
        {
          if (p->object != Pending_list::reloc_entry)
            visit_id(Section_id{ p->object, p->value });
          else
            {
              start_decoding();
              this->decoder_->decode(sections->object, p->value);
            }
        }
    }
  if (!decoded)
    return;
  decoding_into_ = nullptr;
  for (const Section_id& target : scratch->relocs.targets)
    visit_id(target);
  for (const Section_ref& target : scratch->foreign.targets)
    visit_ref(target);
  for (const Group_edge& edge : scratch->group_edges)
    for (const Section_ref& target : *edge.group)
      visit_ref(target);
  scratch->clear_recorded();
}

void
Section_gc::walk_serially()
{
  Object_sections scratch;
  const auto visit_id = [this](const Section_id& target) { this->reach(target); };
  const auto visit_ref = [this](const Section_ref& target) { this->reach(target); };
  while (!this->work_list_.empty())
    {
      const Section_id id = this->work_list_.back();
      this->work_list_.pop_back();
      // The deque keeps the tables in place while reach adds objects.
      const Object_sections* sections = this->tables_[id.object];
      for_each_target(sections, id.shndx, visit_id, visit_ref);
      this->for_each_decoded_target(&scratch, sections, id.shndx, visit_id, visit_ref);
    }
}

namespace
{

// The sections still to visit in a closure on several threads. A thread
// walks from the ones it took; when another waits for work, it hands half
// of its own on.
class Shared_work_list
{
 public:
  Shared_work_list(std::vector<Section_gc::Section_id>* sections, int threads)
    : threads_(static_cast<size_t>(threads))
  { this->sections_.swap(*sections); }

  // Moves some sections to *LOCAL, waiting while others may still hand some
  // on; false once there are none anywhere. The caller then holds work
  // until it calls idle.
  bool take(std::vector<Section_gc::Section_id>* local)
  {
    std::unique_lock<std::mutex> hold(this->lock_);
    ++this->waiting_;
    while (this->sections_.empty() && this->busy_ != 0)
      this->wake_.wait(hold);
    --this->waiting_;
    if (this->sections_.empty())
      {
        this->wake_.notify_all();
        return false;
      }
    // A share for each thread, so that a short list starts them all.
    const size_t share = (this->sections_.size() + this->threads_ - 1) / this->threads_;
    const size_t count = std::min(share, take_count);
    local->insert(local->end(), this->sections_.end() - count, this->sections_.end());
    this->sections_.resize(this->sections_.size() - count);
    ++this->busy_;
    if (!this->sections_.empty() && this->waiting_ != 0)
      this->wake_.notify_one();
    return true;
  }

  // The caller's own sections are all visited.
  void idle()
  {
    std::lock_guard<std::mutex> hold(this->lock_);
    if (--this->busy_ == 0 && this->sections_.empty())
      this->wake_.notify_all();
  }

  // Whether some thread waits for work: read without the lock, as a hint.
  bool wanted() const { return this->waiting_.load(std::memory_order_relaxed) != 0; }

  // Hands the older half of *LOCAL on.
  void give(std::vector<Section_gc::Section_id>* local)
  {
    const size_t half = local->size() / 2;
    {
      std::lock_guard<std::mutex> hold(this->lock_);
      this->sections_.insert(this->sections_.end(), local->begin(), local->begin() + half);
    }
    local->erase(local->begin(), local->begin() + half);
    this->wake_.notify_one();
  }

 private:
  static constexpr size_t take_count = 64;

  const size_t threads_;

  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<Section_gc::Section_id> sections_;
  int busy_ = 0;
  // Changed under the lock.
  std::atomic<int> waiting_{ 0 };
};

// Sets MARK; true for the one caller that found it clear.
inline bool
claim_mark(unsigned char* mark)
{
  return __atomic_load_n(mark, __ATOMIC_RELAXED) == 0
         && __atomic_exchange_n(mark, 1, __ATOMIC_RELAXED) == 0;
}

} // namespace

void
Section_gc::walk_in_parallel(int threads, std::vector<Section_ref>* deferred)
{
  Shared_work_list shared(&this->work_list_, threads);
  std::vector<size_t> counts(threads, 0);
  std::vector<std::vector<Section_ref>> deferred_of(threads);
  // The tables are only read while threads walk.
  for_each_index(threads, threads, [&](size_t t) {
    Object_sections scratch;
    std::vector<Section_id> local;
    size_t count = 0;
    auto reach = [&](const Section_id& id) {
      const Marks& marks = this->marks_[id.object];
      if (id.shndx >= marks.count)
        deferred_of[t].emplace_back(this->tables_[id.object]->object, id.shndx);
      else if (claim_mark(&marks.marks[id.shndx]))
        {
          ++count;
          local.push_back(id);
        }
    };
    auto reach_ref = [&](const Section_ref& ref) {
      const uint32_t number = this->numbers_.find(ref.object);
      if (number == no_object)
        deferred_of[t].push_back(ref);
      else
        reach(Section_id{ number, ref.shndx });
    };
    while (shared.take(&local))
      {
        while (!local.empty())
          {
            const Section_id id = local.back();
            local.pop_back();
            const Object_sections* sections = this->tables_[id.object];
            for_each_target(sections, id.shndx, reach, reach_ref);
            this->for_each_decoded_target(&scratch, sections, id.shndx, reach, reach_ref);
            // Asked at every step: a thread waiting long for work is what
            // keeps the closure from scaling.
            if (local.size() > 1 && shared.wanted())
              shared.give(&local);
          }
        shared.idle();
      }
    counts[t] = count;
  });
  for (int t = 0; t < threads; ++t)
    {
      this->reachable_count_ += counts[t];
      deferred->insert(deferred->end(), deferred_of[t].begin(), deferred_of[t].end());
    }
}

} // namespace quarn
