// The section garbage-collection state. The collector is not built yet:
// each operation below ends in an internal error until it is.
#ifndef QUARN_LINKER_RELOC_GC_H
#define QUARN_LINKER_RELOC_GC_H

namespace quarn
{

class Object;

class Section_gc
{
 public:
  Section_gc() = default;

  // Pushes section SHNDX of OBJECT onto the work list of roots.
  void add_root(Object* object, unsigned int shndx);

  // Registers section SHNDX of OBJECT under NAME, a C identifier: a
  // __start_NAME or __stop_NAME reference keeps every such section.
  void register_identifier_section(const char* name, Object* object, unsigned int shndx);

  // Runs the work list of roots to its closure.
  void mark_reachable_sections();

  // Whether mark_reachable_sections has run.
  bool closure_done() const;

  // Whether the closure reached section SHNDX of OBJECT.
  bool is_reachable(Object* object, unsigned int shndx) const;
};

} // namespace quarn

#endif // QUARN_LINKER_RELOC_GC_H
