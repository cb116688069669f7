// Finding, opening and loading the input files through the object-file
// library, the callbacks the library reports through, and the placement
// driver's phases that exist so far.
#ifndef QUARN_SCRIPTLINKER_INPUTS_H
#define QUARN_SCRIPTLINKER_INPUTS_H

#include "scriptlinker/statements.h"
#include "vusk.h"

namespace quarn::kestrin
{

// The library's view of this link and its callback table.
extern vusk_link_info library_link;
extern const vusk_link_callbacks library_callbacks;
// Statements whose files are in the link, in the order they came in.
extern input_file_stmt* loaded_files;
// The input target in force while the statements are walked.
extern const char* walk_target;

// The message handles of a library file and section, made once each.
library_file* file_ref(vusk* file);
section_ref* section_ref_of(vusk_section* section);
inline vusk* lib_of(const input_file_stmt* input)
{
  return input->file != nullptr ? input->file->lib : nullptr;
}

const char* lang_output_target_name();
bool open_input_file(input_file_stmt* input);
// Opens NAME for INPUT through the library and checks it suits the link.
bool try_open_input_file(const char* name, input_file_stmt* input);
bool load_symbols(input_file_stmt* input, stmt_list* place);
// Modes of lang_open_inputs; force and rescan combine.
enum { open_normal = 0, open_force = 1, open_rescan = 2 };
void lang_open_inputs(stmt_list* list, int mode);
void lang_add_loaded_file(input_file_stmt* input);
void lang_add_excluded_libraries(const char* text);
void ignore_unresolved_symbol(const char* name);

// Enters NAME as undefined when the output is open; nothing before.
void lang_enter_undefined_now(const char* name);

// Messages take the library's error text and source lines from now on.
void library_messages_setup();

// The library's sections take the addresses, sizes and offsets placement
// gave their handles.
void sync_sections();

// Runs the phases after the script stage: opening the output, entering
// the undefined names, loading every input and reporting undefined
// references.
void lang_run_phases();

} // namespace quarn::kestrin

#endif // QUARN_SCRIPTLINKER_INPUTS_H
