#include "linker/core/quarn.h"
#include "linker/reloc/gc.h"
#include "linker/reloc/icf.h"

namespace quarn
{

// Not built yet: garbage collection and folding arrive with the relocation
// framework.
void Section_gc::mark_reachable_sections() { quarn_unreachable(); }

void Identical_code_folding::fold_identical_sections(const Input_object_list*,
                                                     Global_symbol_table*)
{
  quarn_unreachable();
}

} // namespace quarn
