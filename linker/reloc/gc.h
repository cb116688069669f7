// The section garbage-collection state.
#ifndef QUARN_LINKER_RELOC_GC_H
#define QUARN_LINKER_RELOC_GC_H

namespace quarn
{

class Section_gc
{
 public:
  Section_gc() = default;

  // Runs the work list of roots to its closure.
  void mark_reachable_sections();
};

} // namespace quarn

#endif // QUARN_LINKER_RELOC_GC_H
