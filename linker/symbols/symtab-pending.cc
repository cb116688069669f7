// Symbol-table operations not built yet, and the services of other
// subsystems that the table calls; each ends in an internal error until it
// is built.
#include "linker/driver/quarn.h"
#include "linker/symbols/pending-input.h"
#include "linker/symbols/pending-reloc.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

Global_symbol*
Global_symbol_table::define_in_output_data(const char*, const char*, int, Output_data*,
                                           uint64_t, uint64_t, unsigned char, unsigned char,
                                           unsigned char, unsigned char, bool, bool)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

Global_symbol*
Global_symbol_table::define_as_constant(const char*, const char*, int, uint64_t, uint64_t,
                                        unsigned char, unsigned char, unsigned char,
                                        unsigned char, bool, bool)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

void
Global_symbol_table::add_undefined_symbols_from_command_line(Output_layout*)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

void
Global_symbol_table::gc_mark_undef_symbols(Output_layout*)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

void
Global_symbol_table::define_builtin_symbols(Output_layout*)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

void
record_symbol_warning(Global_symbol_table*, const char*, Object*, const std::string&)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

void cross_reference_record_object(Object*) { report_internal_error(__FILE__, __LINE__, __func__); }

void
cross_reference_write_symbol_counts(const Global_symbol_table*)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

void
cross_reference_print_table(const Global_symbol_table*, FILE*)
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
