// Section garbage collection: the closure over the reference graph.
#include "linker/reloc/gc.h"

#include "linker/core/parallel.h"

#include <algorithm>
#include <utility>

namespace quarn
{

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

Section_gc::Object_sections*
Section_gc::sections_of(Object* object)
{
  if (object != this->last_object_ || this->last_sections_ == nullptr)
    {
      this->last_sections_ = &this->objects_[object];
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
inline std::pair<uint32_t, uint32_t>
range_of(const std::vector<uint32_t>& first, unsigned int shndx)
{
  if (shndx + static_cast<size_t>(1) >= first.size())
    return std::make_pair(0, 0);
  return std::make_pair(first[shndx], first[shndx + 1]);
}

} // namespace

unsigned int
Section_gc::Reference_list::limit() const
{
  unsigned int limit = 0;
  for (uint32_t source : this->sources)
    limit = std::max(limit, source + 1);
  return limit;
}

void
Section_gc::Reference_list::sort(unsigned int limit)
{
  const std::vector<uint32_t>& sources = this->sources;
  auto source = [&sources](size_t i) { return sources[i]; };
  if (std::is_sorted(sources.begin(), sources.end()))
    index_by_source(sources.size(), limit, &this->first, source);
  else
    {
      std::vector<Section_ref> sorted;
      const std::vector<Section_ref>& targets = this->targets;
      sort_by_source(sources.size(), limit, &this->first, &sorted, source,
                     [&targets](size_t i) { return targets[i]; });
      this->targets.swap(sorted);
    }
  std::vector<uint32_t>().swap(this->sources);
}

void
Section_gc::Reference_list::release()
{
  std::vector<uint32_t>().swap(this->first);
  std::vector<Section_ref>().swap(this->targets);
}

void
Section_gc::Object_sections::sort_references()
{
  unsigned int limit = std::max(this->relocs.limit(), this->extra.limit());
  for (const Group_edge& g : this->group_edges)
    limit = std::max(limit, g.source + 1);
  this->relocs.sort(limit);
  this->extra.sort(limit);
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
  std::vector<uint32_t>().swap(this->first_group);
  std::vector<const std::vector<Section_ref>*>().swap(this->groups);
}

void
Section_gc::mark_reachable_sections(int threads)
{
  std::vector<Object_sections*> objects;
  objects.reserve(this->objects_.size());
  for (auto& p : this->objects_)
    objects.push_back(&p.second);
  for_each_index(objects.size(), threads, [&](size_t i) { objects[i]->sort_references(); });

  // The roots were pushed unmarked; mark them before walking, so that the
  // work list holds each section once.
  std::vector<Section_ref> roots;
  roots.swap(this->work_list_);
  for (const Section_ref& root : roots)
    this->reach(root);

  while (!this->work_list_.empty())
    {
      const Section_ref ref = this->work_list_.back();
      this->work_list_.pop_back();
      // Map nodes stay put while reach adds objects.
      const Object_sections* sections = this->sections_of(ref.object);
      for (const Reference_list* list : { &sections->relocs, &sections->extra })
        {
          const std::pair<uint32_t, uint32_t> range = range_of(list->first, ref.shndx);
          for (uint32_t i = range.first; i < range.second; ++i)
            this->reach(list->targets[i]);
        }
      const std::pair<uint32_t, uint32_t> groups = range_of(sections->first_group, ref.shndx);
      for (uint32_t i = groups.first; i < groups.second; ++i)
        for (const Section_ref& target : *sections->groups[i])
          this->reach(target);
    }
  // Only the marks are asked for from now on: the references' memory goes
  // back before the output is written.
  for_each_index(objects.size(), threads, [&](size_t i) { objects[i]->release_references(); });
  this->closure_done_ = true;
}

} // namespace quarn
