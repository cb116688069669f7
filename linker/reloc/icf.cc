// Identical code folding is not built yet; every operation ends in an
// internal error.
#include "linker/reloc/icf.h"

#include "linker/core/quarn.h"

namespace quarn
{

void
Identical_code_folding::fold_identical_sections(const Input_object_list*, Global_symbol_table*)
{
  quarn_unreachable();
}

bool
Identical_code_folding::folding_done() const
{
  quarn_unreachable();
}

bool
Identical_code_folding::was_folded(Object*, unsigned int) const
{
  quarn_unreachable();
}

void
Identical_code_folding::get_folded_section(Object*, unsigned int, Relobj**, unsigned int*) const
{
  quarn_unreachable();
}

} // namespace quarn
