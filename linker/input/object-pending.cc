// The collector, folding, plugin and relocation-copy services that section
// layout needs; each ends in an internal error until it is built.
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/reloc/relocatable.h"

namespace quarn
{

// Takes the folding state, an object, a section index and two out-parameters, all unnamed and
// never read, so neither out-parameter is written before the error is reported.
void
pending_icf_get_folded_section(const Identical_code_folding*, Object*, unsigned int, Relobj**,
                               unsigned int*)
{
  // The file, line and function name let the report point at this entry point; every other stub in
  // this file reports the same way.
  report_internal_error(__FILE__, __LINE__, __func__);
}

bool
pending_icf_was_folded(const Identical_code_folding*, Object*, unsigned int)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

bool
pending_icf_is_finished(const Identical_code_folding*)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

bool
pending_gc_worklist_ready(const Section_gc*)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

bool
pending_gc_is_section_referenced(const Section_gc*, Object*, unsigned int)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

void
pending_gc_add_cident_section(Section_gc*, const char*, Object*, unsigned int)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

// Reports an internal error instead of answering whether layout should wait; the registry argument
// is unnamed and never read.
bool
pending_plugin_should_defer_layout(const Plugin_registry*)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

void
pending_plugin_add_deferred_layout_object(Plugin_registry*, Relobj*)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

// Unlike the other services here, this one does its work: it allocates an empty strategy list with
// new and hands the pointer to the caller.
Reloc_strategy_list*
pending_new_reloc_strategy_list()
{
  return new Reloc_strategy_list();
}


} // namespace quarn
