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
  quarn_unreachable();
}

// Identical_code_folding::get_folded_section (object, shndx).
bool
pending_icf_get_folded_section(const Identical_code_folding*, Object*, unsigned int, Object**,
                               unsigned int*)
{
  quarn_unreachable();
}

// one_lineof (object, shndx, offset, cache size, other lines).
std::string
pending_one_lineof(Object*, unsigned int, uint64_t, int, std::vector<std::string>*)
{
  quarn_unreachable();
}

// flush_line_info_cache.
void
pending_flush_line_info_cache()
{
  quarn_unreachable();
}

void
pending_gc_worklist_push(Section_gc*, Object*, unsigned int)
{
  quarn_unreachable();
}

bool
pending_icf_is_section_folded(const Identical_code_folding*, Object*, unsigned int)
{
  quarn_unreachable();
}

bool
pending_plugin_in_replacement_phase(const Plugin_registry*)
{
  quarn_unreachable();
}

void
pending_plugin_note_replacement_symbol(Plugin_registry*, Global_symbol*)
{
  quarn_unreachable();
}

} // namespace quarn
