// Stand-ins for services of other subsystems that do not exist yet. Each one
// stops the link with an internal error when reached, so nothing runs on a
// made-up answer.
#include "linker/output/pending-input.h"
#include "linker/output/pending-layout.h"
#include "linker/output/pending-script.h"
#include "linker/output/pending-symbols.h"
#include "linker/output/pending-target.h"

#include "linker/driver/quarn.h"

namespace quarn
{

#define QUARN_PENDING() report_internal_error(__FILE__, __LINE__, __func__)

bool pending_relobj_compressed_section(const Relobj*, unsigned int, uint64_t*, uint64_t*)
{ QUARN_PENDING(); }
void pending_relobj_error(Relobj*, const char*) { QUARN_PENDING(); }
void pending_relobj_set_section_offset(Relobj*, unsigned int, uint64_t) { QUARN_PENDING(); }
Output_section_data* pending_relobj_merge_output_for_section(const Relobj*, unsigned int)
{ QUARN_PENDING(); }
std::string pending_relobj_locked_section_name(Relobj*, unsigned int) { QUARN_PENDING(); }
std::string pending_relobj_name(const Relobj*) { QUARN_PENDING(); }

bool pending_layout_is_section_ordering_specified(const Output_layout*) { QUARN_PENDING(); }
unsigned int pending_layout_find_section_order_index(const Output_layout*, const std::string&)
{ QUARN_PENDING(); }
Program_segment* pending_layout_tls_segment(const Output_layout*) { QUARN_PENDING(); }
Free_list* pending_layout_free_list(Output_layout*) { QUARN_PENDING(); }
void pending_layout_add_relax_output(Output_layout*, Output_data*) { QUARN_PENDING(); }
unsigned int pending_layout_symtab_output_index(const Output_layout*) { QUARN_PENDING(); }
const Output_section* pending_layout_dynsym_section(const Output_layout*) { QUARN_PENDING(); }
void pending_map_print_data_line(Map_file*, const Output_data*, const char*) { QUARN_PENDING(); }
void pending_map_print_section_line(Map_file*, const Output_section*) { QUARN_PENDING(); }
void pending_map_print_input_section(Map_file*, Relobj*, unsigned int) { QUARN_PENDING(); }
Output_section_data* pending_new_merge_data(uint64_t, uint64_t) { QUARN_PENDING(); }
Output_section_data* pending_new_merge_string(int, uint64_t) { QUARN_PENDING(); }
void pending_merge_set_keeps_input_sections(Output_section_data*) { QUARN_PENDING(); }
bool pending_merge_is_string(const Output_section_data*) { QUARN_PENDING(); }
uint64_t pending_merge_entsize(const Output_section_data*) { QUARN_PENDING(); }
Relobj* pending_merge_first_relobj(const Output_section_data*) { QUARN_PENDING(); }
unsigned int pending_merge_first_shndx(const Output_section_data*) { QUARN_PENDING(); }

bool pending_script_saw_sections_clause(const Script_settings*) { QUARN_PENDING(); }

bool pending_target_has_code_fill(const Target&) { QUARN_PENDING(); }
std::string pending_target_code_fill(const Target&, size_t) { QUARN_PENDING(); }
bool pending_target_can_relax_sections(const Target&) { QUARN_PENDING(); }
uint64_t pending_target_abi_pagesize(const Target&) { QUARN_PENDING(); }
bool pending_target_isolate_execinstr(const Target&) { QUARN_PENDING(); }
uint32_t pending_target_processor_specific_flags(const Target&) { QUARN_PENDING(); }
void pending_target_adjust_elf_header(const Target&, unsigned char*, int) { QUARN_PENDING(); }

void pending_stringpool_assign_offsets(String_pool*) { QUARN_PENDING(); }
uint64_t pending_stringpool_strtab_size(const String_pool*) { QUARN_PENDING(); }
void pending_stringpool_write(const String_pool*, Mapped_output_file*, int64_t) { QUARN_PENDING(); }
void pending_stringpool_write_to_buffer(const String_pool*, unsigned char*, uint64_t)
{ QUARN_PENDING(); }
uint32_t pending_stringpool_offset_of(const String_pool*, const char*) { QUARN_PENDING(); }
unsigned int pending_symbol_symtab_index(const Global_symbol*) { QUARN_PENDING(); }
bool pending_symtab_entry_symbol(const Global_symbol_table*, const char*, int, uint64_t*, bool*)
{ QUARN_PENDING(); }

} // namespace quarn
