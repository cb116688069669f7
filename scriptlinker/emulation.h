// Emulations: the target-specific hook tables, their choice and listing,
// the version banner and the default hook implementations.
#ifndef QUARN_SCRIPTLINKER_EMULATION_H
#define QUARN_SCRIPTLINKER_EMULATION_H

#include <getopt.h>

#include <cstdio>

namespace quarn::kestrin
{

// Only pointers to these types appear here.
struct version_pattern;
struct input_file_stmt;

// One table per emulation. The generic code calls these hooks at fixed points of a link.
// list_emulation_options and emulation_new_version_pattern test their hook for null before calling
// it. The syslib and HLL dispatchers call theirs unchecked.
struct emulation_hook_table {
  void (*init_defaults)();
  void (*on_syslib)(const char* name);
  void (*on_hll)(const char* name);
  void (*after_parse)();
  void (*after_open)();
  void (*after_check_relocs)();
  void (*after_allocation)();
  void (*set_output_arch)();
  const char* (*choose_target)(int argc, char** argv);
  void (*before_allocation)();
  const char* (*get_builtin_script)(int* is_file);
  // Matched exactly by select_emulation and printed by the listing functions and the version
  // banner.
  const char* emulation_name;
  // Returned by default_choose_target when NORVTARGET is unset.
  const char* target_name;
  void (*finish)();
  void (*create_output_sections)();
  bool (*open_dynamic_archive)(const char* arch, const char* dir, input_file_stmt* input);
  void* (*place_orphan)(void* section, const char* name, int constraint);
  void (*after_options)();
  bool (*parse_args)(int argc, char** argv);
  void (*add_options)(int short_count, char** short_options, int long_count, option** long_options,
                      int exact_count, option** exact_options);
  bool (*handle_option)(int code);
  bool (*unrecognized_file)(input_file_stmt* input);
  // May be null. list_emulation_options skips emulations without it.
  void (*list_options)(FILE* stream);
  bool (*recognized_file)(input_file_stmt* input);
  bool (*find_libraries)(const char* name, input_file_stmt* input);
  // May be null. The pattern is then returned unchanged.
  version_pattern* (*new_version_pattern)(version_pattern* pattern);
  void (*extra_map_text)(void* output, void* info, FILE* map);
  bool (*emit_ctf_early)();
  void (*examine_ctf_strtab)(void* ctf, void* symbols, unsigned long count, void* strtab);
};

// Walked until the first null entry.
extern const emulation_hook_table* const emulation_list[];
extern const emulation_hook_table* current_emulation;

void select_emulation(const char* name);
void list_emulations(FILE* stream);
void list_emulation_options(FILE* stream);
void print_version(int mode);

// Dispatchers the generic code calls.
void emulation_on_syslib(const char* name);
void emulation_on_hll(const char* name);
version_pattern* emulation_new_version_pattern(version_pattern* pattern);

// These default_* functions match the signatures of the corresponding table fields.
const char* default_choose_target(int argc, char** argv);
void default_on_syslib(const char* name);
void default_on_hll(const char* name);
void default_after_check_relocs();
void default_set_output_arch();
void default_after_parse();
void default_after_open();
void default_before_allocation();
void default_finish();

// The release number the build supplies.
extern const char kestrin_release[];

} // namespace quarn::kestrin

#endif // QUARN_SCRIPTLINKER_EMULATION_H
