// Symbol-table operations not built yet, and the services of other
// subsystems that the table calls; each ends in an internal error until it
// is built.
#include "linker/core/quarn.h"
#include "linker/symbols/pending-input.h"
#include "linker/symbols/pending-reloc.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

// The link map's line for one allocated common.
void
pending_map_note_common_allocation(Map_file*, const Global_symbol*, uint64_t)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

// Identical_code_folding::get_folded_section (object, shndx).
bool
pending_icf_get_folded_section(const Identical_code_folding*, Object*, unsigned int, Object**,
                               unsigned int*)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

void
pending_gc_worklist_push(Section_gc*, Object*, unsigned int)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

bool
pending_icf_is_section_folded(const Identical_code_folding*, Object*, unsigned int)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

bool
pending_plugin_in_replacement_phase(const Plugin_registry*)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

void
pending_plugin_note_replacement_symbol(Plugin_registry*, Global_symbol*)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

} // namespace quarn
