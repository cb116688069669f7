// The link map (-Map, -M) and the --print-memory-usage table.
#ifndef QUARN_SCRIPTLINKER_MAP_H
#define QUARN_SCRIPTLINKER_MAP_H

#include <cstdio>

struct vusk_link_hash_entry;

namespace quarn::kestrin
{

struct stmt;
struct stmt_list;
struct output_section_stmt;
struct section_ref;

// The map body after the output is written: discarded sections, the
// memory configuration and the statements with their final values.
void lang_print_map();
// The as-needed libraries and what pulled each one in.
void map_print_as_needed();
// One allocated common symbol; the first call prints the heading.
void map_print_common(vusk_link_hash_entry* entry);
// The used part of every MEMORY region, to standard output.
void lang_print_region_usage();
void map_print_statement(stmt* s, output_section_stmt* os);
void map_print_statements(stmt_list* list, output_section_stmt* os);
void map_print_input_section(section_ref* section, bool discarded);
// Statements in the map format to standard error (COUNT < 0: all).
void debug_print_statements(stmt_list* list, int count);
// Forgets what one map printed (tests print several).
void map_reset();

} // namespace quarn::kestrin

#endif // QUARN_SCRIPTLINKER_MAP_H
