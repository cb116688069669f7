// Section garbage collection: the closure over the reference graph.
#include "linker/reloc/gc.h"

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
Section_gc::sections_of(Object* object, unsigned int shndx)
{
  Object_sections* sections = this->last_sections_;
  if (object != this->last_object_ || sections == nullptr)
    {
      sections = &this->objects_[object];
      this->last_object_ = object;
      this->last_sections_ = sections;
    }
  if (shndx >= sections->references.size())
    {
      // Callers pass indexes inside the object's section table; growing by
      // doubling keeps the objects' first sections cheap.
      size_t count = std::max<size_t>(shndx + 1, 2 * sections->references.size());
      sections->references.resize(count);
      sections->reached.resize(count);
    }
  return sections;
}

void
Section_gc::mark_reachable_sections()
{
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
      // The object's tables stay put (map nodes do not move), but reaching
      // a target may grow their vectors: index them afresh each time.
      Object_sections* sections = this->sections_of(ref.object, ref.shndx);
      const size_t section_count = sections->references[ref.shndx].sections.size();
      const size_t group_count = sections->references[ref.shndx].groups.size();
      for (size_t i = 0; i < section_count; ++i)
        this->reach(sections->references[ref.shndx].sections[i]);
      for (size_t i = 0; i < group_count; ++i)
        for (const Section_ref& target : *sections->references[ref.shndx].groups[i])
          this->reach(target);
    }
  this->closure_done_ = true;
}

} // namespace quarn
