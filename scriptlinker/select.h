// Input-section selection and sorting, and the placement phases that
// attach, size and assign: what the placement driver calls.
#ifndef QUARN_SCRIPTLINKER_SELECT_H
#define QUARN_SCRIPTLINKER_SELECT_H

#include "scriptlinker/statements.h"
#include "vusk.h"

namespace quarn::kestrin
{

// Whether NAME matches PATTERN: shell globbing for a wildcard pattern,
// else equality.
bool pattern_match(const char* pattern, const char* name);
typedef void (*selector_visitor)(section_selector_stmt* selector, section_spec* spec,
                                 vusk_section* section, input_file_stmt* file, void* data);
// Every (section, spec) pair the selector takes, in file order and, within
// a file, in section order.
void walk_selector(section_selector_stmt* selector, selector_visitor visit, void* data);
// Negative when A goes before B under KIND.
int compare_section(sort_kind kind, const vusk_section* a, const vusk_section* b);
int compare_files(const input_file_stmt* a, const input_file_stmt* b);
void lang_apply_sort_section();
void lang_mark_keep_sections();
// Forgets what selection learnt of the loaded files' section names.
void selection_reset();
bool is_unique_section(const vusk_section* section, const output_section_stmt* os);

// The output file being laid out.
extern vusk* output_file;

// Mapping, INSERT and orphans.
void lang_map_inputs();
void lang_process_inserts();
void place_orphan_sections();
void lang_strip_empty_sections();
// For an emulation's orphan placement: a new output section for S after
// AFTER (the last one when null), the last output section of S's kind,
// and S added to OS.
output_section_stmt* lang_insert_orphan(vusk_section* s, const char* name, int constraint,
                                        output_section_stmt* after);
output_section_stmt* lang_output_section_by_flags(unsigned flags);
void lang_attach_orphan(output_section_stmt* os, vusk_section* s);
bool is_discarded_section(const vusk_section* section);
// Attaches input section S to OS, its statement added to LIST.
void attach_input_section(stmt_list* list, vusk_section* s, section_flag_record* flag_list,
                          output_section_stmt* os);

// Sizing and assignments.
void reset_region_positions();
void lang_size_pass(bool check_regions);
void size_all_sections(bool check_regions);
// Before sizing: when the script's relro part holds nothing that takes
// room, RELRO is switched off, so that sizing pads nothing for it and the
// output gets no PT_GNU_RELRO.
void lang_find_relro_region();
void run_assignments(eval_phase phase);
// The overflow summary and the address checks after layout.
void lang_check_section_addresses();

// Keeps the library's output sections in step with their handles.
section_ref* output_ref(output_section_stmt* os);
void sync_output_sections();

} // namespace quarn::kestrin

#endif // QUARN_SCRIPTLINKER_SELECT_H
