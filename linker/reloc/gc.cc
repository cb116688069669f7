// Section garbage collection: the closure over the reference graph.
#include "linker/reloc/gc.h"

#include "linker/core/parallel-for.h"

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

void
Section_gc::Object_sections::sort_references()
{
  // A counting sort by source: one pass to count, one to place, keeping
  // each source's targets in the order they were recorded.
  unsigned int limit = 0;
  for (const Edge& e : this->edges)
    limit = std::max(limit, e.source + 1);
  for (const Group_edge& g : this->group_edges)
    limit = std::max(limit, g.source + 1);

  this->first_target.assign(static_cast<size_t>(limit) + 1, 0);
  for (const Edge& e : this->edges)
    ++this->first_target[e.source + 1];
  for (unsigned int i = 0; i < limit; ++i)
    this->first_target[i + 1] += this->first_target[i];
  this->targets.resize(this->edges.size());
  {
    std::vector<uint32_t> next(this->first_target.begin(), this->first_target.end() - 1);
    for (const Edge& e : this->edges)
      this->targets[next[e.source]++] = e.target;
  }
  std::vector<Edge>().swap(this->edges);

  this->first_group.assign(static_cast<size_t>(limit) + 1, 0);
  for (const Group_edge& g : this->group_edges)
    ++this->first_group[g.source + 1];
  for (unsigned int i = 0; i < limit; ++i)
    this->first_group[i + 1] += this->first_group[i];
  this->groups.resize(this->group_edges.size());
  {
    std::vector<uint32_t> next(this->first_group.begin(), this->first_group.end() - 1);
    for (const Group_edge& g : this->group_edges)
      this->groups[next[g.source]++] = g.group;
  }
  std::vector<Group_edge>().swap(this->group_edges);
}

void
Section_gc::mark_reachable_sections(unsigned int threads)
{
  std::vector<Object_sections*> objects;
  objects.reserve(this->objects_.size());
  for (auto& p : this->objects_)
    objects.push_back(&p.second);
  parallel_for(objects.size(), threads, [&](size_t i) { objects[i]->sort_references(); });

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
  this->closure_done_ = true;
}

} // namespace quarn
