// Section garbage collection: the closure over the reference graph.
#include "linker/reloc/gc.h"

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

void
Section_gc::mark_reachable_sections()
{
  // The roots were pushed unmarked; mark them before walking, so that the
  // work list holds each section once.
  std::vector<Section_ref> roots;
  roots.swap(this->work_list_);
  this->reachable_.reserve(this->references_.size() + roots.size());
  for (const Section_ref& root : roots)
    this->reach(root);

  while (!this->work_list_.empty())
    {
      const Section_ref ref = this->work_list_.back();
      this->work_list_.pop_back();
      auto p = this->references_.find(ref);
      if (p == this->references_.end())
        continue;
      const References& refs = p->second;
      for (const Section_ref& target : refs.sections)
        this->reach(target);
      for (const std::vector<Section_ref>* group : refs.groups)
        for (const Section_ref& target : *group)
          this->reach(target);
    }
  this->closure_done_ = true;
}

} // namespace quarn
