// kestrin's process-wide settings: its own link settings, the command-line
// settings later phases read, the link information handed to the object-file
// library, and the per-input switches in force.
#ifndef QUARN_SCRIPTLINKER_SETTINGS_H
#define QUARN_SCRIPTLINKER_SETTINGS_H

#include <cstdint>
#include <cstdio>

namespace quarn::kestrin
{

// kestrin's own link settings. Every member starts at the value written here.
struct link_config_t {
  int demand_paged = 1;
  int keep_output = 1;
  int dynamic_link_supported = 0;
  int collect_constructor_sets = 1;
  int warn_constructors = 0;
  int warn_common = 0;
  int warn_once = 0;
  int orphan_handling = 0;
  int warn_multiple_gp = 0;
  int warn_section_align = 0;
  int fatal_warnings = 0;
  int sort_common = 0;
  int read_only_text = 1;
  int stats = 0;
  int unique_orphans = 0;
  int cmdline_dirs_only = 0;
  char rpath_join_char = ':';
  const char* map_file_name = nullptr;
  FILE* map_file = nullptr;
  // Both split limits start with every bit set, which is the largest value each type can hold.
  unsigned split_by_reloc = ~0u;
  uint64_t split_by_file = ~uint64_t(0);
  unsigned hash_size = 0;
  int print_map_discarded = 1;
  // Owned by the emulation.
  uint64_t max_page_size = 0;
  uint64_t common_page_size = 0;
};

// The command-line settings that later phases read. Sizing, for one, reads check_sections when a
// loadable section has no memory region.
struct link_args_t {
  int define_commons = 0;
  int embedded_relocs = 0;
  int force_exe_suffix = 0;
  int cref = 0;
  int warn_mismatch = 1;
  int warn_search_mismatch = 1;
  // A signed char, so that -1 stands apart from 0 and 1. In sizing, a loadable section with no
  // memory region is a fatal error for any value but 0 and -1, and only a warning for those two.
  // The default is -1.
  signed char check_sections = -1;
  int accept_unknown_input_arch = 0;
  char* out_implib = nullptr;
  int print_output_format = 0;
  int print_memory_usage = 0;
  int force_group_allocation = 0;
  int endian = 0;  // 0 not given, 1 -EB, 2 -EL
  const char* dynamic_linker = nullptr;
  const char* soname = nullptr;
  char* rpath = nullptr;
  char* rpath_link = nullptr;
  const char* filter_name = nullptr;
  const char** auxiliary_names = nullptr;
  const char* version_exports_section = nullptr;
  const char* default_script = nullptr;
};

// The values link_info_t::output_type takes. Sizing compares output_type with output_relocatable
// for two things. One is whether thread-local sections without contents move the location counter.
// The other is whether a missing memory region is reported.
enum output_kind { output_executable = 0, output_pie = 1, output_relocatable = 2, output_shared = 3 };

// These are only declared, because link_info_t holds nothing but pointers to them.
struct version_node;
struct dynamic_list;

// The link information the object-file library reads; kestrin fills it
// before any library call.
struct link_info_t {
  // Kept as unsigned, but it holds an output_kind value.
  unsigned output_type = output_executable;
  bool symbolic = false;
  bool export_dynamic = false;
  bool default_symver = false;
  bool gc_sections = false;
  bool gc_keep_exported = false;
  bool notice_every_symbol = false;
  bool strip_discarded = true;
  bool dynamic_list_data = false;
  bool resolve_comdat_groups = false;
  bool big_endian = false;
  unsigned strip = 0;    // 0 none, 1 debugging, 2 keep listed, 3 all
  unsigned discard = 0;  // 0 not chosen, 1 none, 2 temporaries, 3 all locals
  unsigned unresolved_in_objects = 0;
  unsigned unresolved_in_shared_libs = 0;
  bool keep_memory = true;
  bool emit_relocs = false;
  bool warn_shared_textrel = false;
  bool emit_sysv_hash = true;
  bool emit_norv_hash = true;
  bool reduce_memory_overheads = false;
  bool traditional_format = false;
  bool combreloc = true;
  bool default_imported_symver = false;
  bool task_link = false;
  bool allow_multiple_definition = false;
  bool disable_multiple_abs_defs = false;
  bool undefined_version_allowed = true;
  bool dynamic = false;
  bool optimize = false;
  bool print_gc_sections = false;
  bool warn_alternate_em = false;
  bool no_dynamic_linker = false;
  bool no_define_common = false;
  bool map_requested = false;
  bool inhibit_common_definition = false;
  bool force_common_allocation = false;
  bool headers_used = false;
  char search_path_separator = ':';
  int relax = -1;
  const char* init_symbol_name = "_init";
  const char* fini_symbol_name = "_fini";
  int relaxation_passes = 1;
  int library_tristate = -1;
  int dynamic_undefined_weak = -1;
  int auto_import = -1;
  int spare_dynamic_tags = 5;
  int compress_debug_sections = 0;
  version_node* version_list = nullptr;
  dynamic_list* dyn_list = nullptr;
  // Names collected for the library's trace, wrap, keep and ignore tables.
  const char** trace_symbols = nullptr;
  const char** wrap_symbols = nullptr;
  const char** ignore_unresolved = nullptr;
  const char** keep_symbols = nullptr;
  // Owned by the emulation.
  bool check_relocs_early = false;
  // Read by size_all_sections. When sizing finds a relro end and a page size, it moves the data
  // segment's base so that the relro end lands on a page boundary. lang_find_relro_region calls
  // the hook that switches RELRO off when the relro part holds nothing that takes room.
  bool relro = false;
  bool separate_code = false;
  bool nocopyreloc = false;
  bool new_dtags = false;
  unsigned eh_frame_hdr_kind = 0;
  bool text_relocs_error = false;
  unsigned common_symbol_type = 0;
  bool execstack = false;
  bool noexecstack = false;
  uint64_t stack_size = 0;
  uint64_t dt_flags = 0;
  uint64_t dt_flags_1 = 0;
  bool plugin_active = false;
};

// The per-input switches in force. Each switch is a one-bit field.
struct input_flags {
  unsigned library_spec : 1;
  unsigned exact_library_name : 1;
  unsigned use_search_path : 1;
  unsigned in_sysroot : 1;
  unsigned symbols_only : 1;
  unsigned allow_shared : 1;
  unsigned needed_for_dynamic : 1;
  unsigned as_needed : 1;
  unsigned whole_archive : 1;
  unsigned is_loaded : 1;
  unsigned real_file : 1;
  unsigned missing : 1;
  unsigned needs_reload : 1;
  unsigned plugin_claimed : 1;
  unsigned claimed_from_archive : 1;
  unsigned plugin_output : 1;
  // Points at another input_flags record, so that saved sets of switches can form a chain.
  input_flags* pushed;
};

// Each of these is defined once, in settings.cc.
extern link_config_t link_config;
extern link_args_t link_args;
extern link_info_t link_info;
extern input_flags input_flags_now;

extern const char* program_name;
extern const char* output_name;
extern const char* default_target;
extern const char* sysroot;
extern const char* sysroot_realpath;
// Starts at -1 in settings.cc, a value no real length can have.
extern int sysroot_realpath_length;
extern int demangle_names;
extern int banner_printed;
extern int verbose;
extern int verbose_detail;
extern int trace_inputs;
extern int noinhibit_exec;
extern int delete_output_on_failure;
extern int has_input_files;
extern int parser_start_selector;
// The -T script most recently read; INSERT puts it back to the earlier one.
extern const char* last_script_file;
// The script read before last_script_file. INSERT restores it as the most recent one.
extern const char* previous_script_file;

} // namespace quarn::kestrin

#endif // QUARN_SCRIPTLINKER_SETTINGS_H
