// Section garbage collection is not built yet; every operation ends in an
// internal error.
#include "linker/reloc/gc.h"

#include "linker/core/quarn.h"

namespace quarn
{

void
Section_gc::add_root(Object*, unsigned int)
{
  quarn_unreachable();
}

void
Section_gc::register_identifier_section(const char*, Object*, unsigned int)
{
  quarn_unreachable();
}

void
Section_gc::mark_reachable_sections()
{
  quarn_unreachable();
}

bool
Section_gc::closure_done() const
{
  quarn_unreachable();
}

bool
Section_gc::is_reachable(Object*, unsigned int) const
{
  quarn_unreachable();
}

} // namespace quarn
