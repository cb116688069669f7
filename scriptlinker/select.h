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
// Where the next orphan of one kind goes: after the statements and the
// output section the last orphan of that kind took (null before the
// first). insert_orphan_section keeps it up to date.
struct orphan_place {
  stmt** stmt_place;
  output_section_stmt* os_place;
};
// Whether an input section may share an output section by their types.
using section_type_test = bool (*)(const vusk_section* output, const vusk_section* input);
// A new output section NAME for orphan S after AFTER (at the end of the
// current statements when null), S attached to CHILDREN (its own
// children when null), ordered by PLACE (may be null).
output_section_stmt* insert_orphan_section(vusk_section* s, const char* name, int constraint,
                                           output_section_stmt* after, orphan_place* place,
                                           exp_node* address, stmt_list* children);
// The output section an orphan with FLAGS is best put after; an exact
// match of flags is also stored in *EXACT.
output_section_stmt* find_output_section_by_flags(const vusk_section* s, unsigned flags,
                                                  output_section_stmt** exact, section_type_test match);
// The first input section attached to OS, or null.
const vusk_section* first_input_section(const output_section_stmt* os);
// Whether FILE is read or written as ELF.
bool is_elf_file(const vusk* file);
// The flags of OS: its output section's, or those the script gave it
// before it has one.
unsigned output_section_flags(const output_section_stmt* os);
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
