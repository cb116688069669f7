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

// A counting sort of ENTRIES by source below LIMIT: afterwards the values
// of source I are (*VALUES)[(*FIRST)[I]] up to (*VALUES)[(*FIRST)[I + 1]],
// in the order they were recorded.
template<typename Entry, typename Value, typename Get>
void
sort_by_source(const std::vector<Entry>& entries, unsigned int limit,
               std::vector<uint32_t>* first, std::vector<Value>* values, Get get)
{
  first->assign(static_cast<size_t>(limit) + 1, 0);
  for (const Entry& e : entries)
    ++(*first)[e.source + 1];
  for (unsigned int i = 0; i < limit; ++i)
    (*first)[i + 1] += (*first)[i];
  values->resize(entries.size());
  std::vector<uint32_t> next(first->begin(), first->end() - 1);
  for (const Entry& e : entries)
    (*values)[next[e.source]++] = get(e);
}

} // namespace

void
Section_gc::Object_sections::sort_references()
{
  unsigned int limit = 0;
  for (const Edge& e : this->edges)
    limit = std::max(limit, e.source + 1);
  for (const Group_edge& g : this->group_edges)
    limit = std::max(limit, g.source + 1);
  sort_by_source(this->edges, limit, &this->first_target, &this->targets,
                 [](const Edge& e) { return e.target; });
  std::vector<Edge>().swap(this->edges);
  sort_by_source(this->group_edges, limit, &this->first_group, &this->groups,
                 [](const Group_edge& g) { return g.group; });
  std::vector<Group_edge>().swap(this->group_edges);
}

void
Section_gc::Object_sections::release_references()
{
  std::vector<uint32_t>().swap(this->first_target);
  std::vector<Section_ref>().swap(this->targets);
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
      if (ref.shndx + static_cast<size_t>(1) < sections->first_target.size())
        {
          const uint32_t end = sections->first_target[ref.shndx + 1];
          for (uint32_t i = sections->first_target[ref.shndx]; i < end; ++i)
            this->reach(sections->targets[i]);
          const uint32_t group_end = sections->first_group[ref.shndx + 1];
          for (uint32_t i = sections->first_group[ref.shndx]; i < group_end; ++i)
            for (const Section_ref& target : *sections->groups[i])
              this->reach(target);
        }
    }
  // Only the marks are asked for from now on: the references' memory goes
  // back before the output is written.
  for_each_index(objects.size(), threads, [&](size_t i) { objects[i]->release_references(); });
  this->closure_done_ = true;
}

} // namespace quarn
