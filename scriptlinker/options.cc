// The generic option table of kestrin, the parser that turns the command
// line into settings and statements, and --help.
#include "scriptlinker/options.h"

#include <getopt.h>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/alloc.h"
#include "demangle.h"
#include "scriptlinker/emulation.h"
#include "scriptlinker/expressions.h"
#include "scriptlinker/messages.h"
#include "scriptlinker/plugins.h"
#include "scriptlinker/scanner.h"
#include "scriptlinker/script-parse.h"
#include "scriptlinker/settings.h"
#include "scriptlinker/statements.h"
#include "scriptlinker/versions.h"

namespace quarn::kestrin
{

// Keeps the -G argument exactly as typed, next to the number parsed from it into small_data_size;
// options_reset sets it back to nullptr.
const char* small_data_size_text;
// Small data size, 8 unless -G gives a number. A -G that is last, or whose next word does not
// start with a digit, is rewritten to --shared before parsing, so it never reaches this value.
unsigned long small_data_size = 8;

namespace
{

enum option_code {
  c_a = 150, c_dp, c_force_group, c_no_export_dynamic, c_eb, c_el, c_no_dynamic_linker, c_sysroot,
  c_no_omagic, c_out_implib, c_plugin, c_plugin_opt, c_flto, c_map_whole_files, c_qy,
  c_strip_discarded, c_no_strip_discarded, c_default_script, c_require_defined, c_unique, c_ur,
  c_version, c_discard_none, c_accept_unknown, c_no_accept_unknown, c_add_needed, c_no_add_needed,
  c_as_needed, c_no_as_needed, c_assert, c_bdynamic, c_bstatic, c_bsymbolic, c_bsymbolic_functions,
  c_check_sections, c_no_check_sections, c_copy_dt_needed, c_no_copy_dt_needed, c_cref, c_defsym,
  c_demangle, c_disable_multiple_abs_defs, c_embedded_relocs, c_fatal_warnings, c_no_fatal_warnings,
  c_fini, c_force_exe_suffix, c_gc_sections, c_no_gc_sections, c_print_gc_sections,
  c_no_print_gc_sections, c_gc_keep_exported, c_hash_size, c_help, c_init, c_map,
  c_no_define_common, c_no_demangle, c_no_keep_memory, c_no_undefined, c_allow_shlib_undefined,
  c_no_allow_shlib_undefined, c_allow_multiple_definition, c_no_undefined_version, c_default_symver,
  c_default_imported_symver, c_no_warn_mismatch, c_no_warn_search_mismatch, c_no_whole_archive,
  c_noinhibit_exec, c_nostdlib, c_oformat, c_print_output_format, c_print_sysroot, c_qmagic,
  c_reduce_memory_overheads, c_relax, c_no_relax, c_retain_symbols_file, c_rpath, c_rpath_link,
  c_shared, c_pie, c_sort_common, c_sort_section, c_spare_dynamic_tags, c_split_by_file,
  c_split_by_reloc, c_stats, c_target_help, c_task_link, c_traditional_format, c_section_start,
  c_tbss, c_tdata, c_ttext, c_ttext_segment, c_trodata_segment, c_tldata_segment,
  c_unresolved_symbols, c_verbose, c_version_script, c_version_exports_section,
  c_dynamic_list_data, c_dynamic_list_cpp_new, c_dynamic_list_cpp_typeinfo, c_dynamic_list,
  c_warn_common, c_warn_constructors, c_warn_multiple_gp, c_warn_once, c_warn_section_align,
  c_warn_shared_textrel, c_warn_alternate_em, c_warn_unresolved_symbols,
  c_error_unresolved_symbols, c_whole_archive, c_wrap, c_ignore_unresolved_symbol, c_push_state,
  c_pop_state, c_print_memory_usage, c_orphan_handling, c_print_map_discarded,
  c_no_print_map_discarded, c_no_poison_system_directories, c_error_poison_system_directories,
  c_last = 272
};

// Controls how a row is parsed and shown. one_dash rows are listed with a single '-', two_dashes
// rows with "--". exactly_two_dashes rows go into a separate table matched by getopt_long. no_help
// rows are left out of --help.
enum dash_kind { one_dash = 1, two_dashes = 2, exactly_two_dashes = 3, no_help = 4 };

// One command-line spelling. long_name is nullptr for a short-only row and short_letter is 0 for a
// long-only one. code is what getopt returns for the long spelling. A nullptr help marks the row
// as an alias shown together with the row before it.
struct option_row {
  const char* long_name;
  int arg;
  int code;
  char short_letter;
  const char* arg_name;
  const char* help;
  dash_kind dash;
};

// Short names for getopt's argument kinds, used in the arg column of the table below.
#define NO_ARG no_argument
#define REQ required_argument
#define OPT optional_argument

// Row order matters twice. --help joins each row with the help-less rows right after it, so an
// alias must follow its main row. Short letters go into the getopt string in table order. A short
// letter makes getopt return that letter, not code: -v gives 'v' while --version gives c_version,
// and -i gives 'i' while its row's code is 'r'.
const option_row rows[] = {
    {"a", REQ, c_a, 0, N_("KEYWORD"), N_("Shared library control for HP/UX compatibility"), one_dash},
    {"architecture", REQ, 'A', 'A', N_("ARCH"), N_("Set architecture"), two_dashes},
    {"format", REQ, 'b', 'b', N_("TARGET"), N_("Specify target for following input files"), two_dashes},
    {"mri-script", REQ, 'c', 'c', N_("FILE"), N_("Read MRI format linker script"), two_dashes},
    {"dc", NO_ARG, 'd', 'd', nullptr, N_("Force common symbols to be defined"), one_dash},
    {"dp", NO_ARG, 'd', 0, nullptr, nullptr, one_dash},
    {"force-group-allocation", NO_ARG, c_force_group, 0, nullptr,
     N_("Force group members out of groups"), two_dashes},
    {"entry", REQ, 'e', 'e', N_("ADDRESS"), N_("Set start address"), two_dashes},
    {"export-dynamic", NO_ARG, 'E', 'E', nullptr, N_("Export all dynamic symbols"), two_dashes},
    {"no-export-dynamic", NO_ARG, c_no_export_dynamic, 0, nullptr,
     N_("Undo the effect of --export-dynamic"), two_dashes},
    {"EB", NO_ARG, c_eb, 0, nullptr, N_("Link big-endian objects"), one_dash},
    {"EL", NO_ARG, c_el, 0, nullptr, N_("Link little-endian objects"), one_dash},
    {"auxiliary", REQ, 'f', 'f', N_("SHLIB"), N_("Auxiliary filter for shared object symbol table"),
     two_dashes},
    {"filter", REQ, 'F', 'F', N_("SHLIB"), N_("Filter for shared object symbol table"), two_dashes},
    {nullptr, NO_ARG, 'g', 'g', nullptr, N_("Ignored"), one_dash},
    {"gpsize", REQ, 'G', 'G', N_("SIZE"), N_("Small data size (if no size, same as --shared)"),
     two_dashes},
    {"soname", REQ, 'h', 'h', N_("FILENAME"), N_("Set internal name of shared library"), one_dash},
    {"dynamic-linker", REQ, 'I', 'I', N_("PROGRAM"), N_("Set PROGRAM as the dynamic linker to use"),
     two_dashes},
    {"no-dynamic-linker", NO_ARG, c_no_dynamic_linker, 0, nullptr,
     N_("Produce an executable with no program interpreter header"), two_dashes},
    {"library", REQ, 'l', 'l', N_("LIBNAME"), N_("Search for library LIBNAME"), two_dashes},
    {"library-path", REQ, 'L', 'L', N_("DIRECTORY"), N_("Add DIRECTORY to library search path"),
     two_dashes},
    {"sysroot=<DIRECTORY>", REQ, c_sysroot, 0, nullptr, N_("Override the default sysroot location"),
     two_dashes},
    {nullptr, REQ, 'm', 'm', N_("EMULATION"), N_("Set emulation"), one_dash},
    {"print-map", NO_ARG, 'M', 'M', nullptr, N_("Print map file on standard output"), two_dashes},
    {"nmagic", NO_ARG, 'n', 'n', nullptr, N_("Do not page align data"), two_dashes},
    {"omagic", NO_ARG, 'N', 'N', nullptr, N_("Do not page align data, do not make text readonly"),
     exactly_two_dashes},
    {"no-omagic", NO_ARG, c_no_omagic, 0, nullptr,
     N_("Page align data, make text readonly"), exactly_two_dashes},
    {"output", REQ, 'o', 'o', N_("FILE"), N_("Set output file name"), exactly_two_dashes},
    {nullptr, REQ, 'O', 'O', nullptr, N_("Optimize output file"), one_dash},
    {"out-implib", REQ, c_out_implib, 0, N_("FILE"), N_("Generate import library"), two_dashes},
    {"plugin", REQ, c_plugin, 0, N_("PLUGIN"), N_("Load named plugin"), one_dash},
    {"plugin-opt", REQ, c_plugin_opt, 0, N_("ARG"), N_("Send arg to last-loaded plugin"), one_dash},
    {"flto", OPT, c_flto, 0, nullptr, N_("Ignored for compatibility"), one_dash},
    {"flto-partition=", REQ, c_flto, 0, nullptr, nullptr, one_dash},
    {"fuse-kestrin=", REQ, c_flto, 0, nullptr, nullptr, one_dash},
    {"map-whole-files", OPT, c_map_whole_files, 0, nullptr, N_("Ignored for compatibility"),
     two_dashes},
    {"no-map-whole-files", OPT, c_map_whole_files, 0, nullptr, nullptr, two_dashes},
    {"Qy", NO_ARG, c_qy, 0, nullptr, N_("Ignored for compatibility"), one_dash},
    {"emit-relocs", NO_ARG, 'q', 'q', nullptr, N_("Generate relocations in final output"), two_dashes},
    {"relocatable", NO_ARG, 'r', 'r', nullptr, N_("Generate relocatable output"), two_dashes},
    {nullptr, NO_ARG, 'r', 'i', nullptr, nullptr, one_dash},
    {"just-symbols", REQ, 'R', 'R', N_("FILE"), N_("Just link symbols (if directory, same as --rpath)"),
     two_dashes},
    {"strip-all", NO_ARG, 's', 's', nullptr, N_("Strip all symbols"), two_dashes},
    {"strip-debug", NO_ARG, 'S', 'S', nullptr, N_("Strip debugging symbols"), two_dashes},
    {"strip-discarded", NO_ARG, c_strip_discarded, 0, nullptr,
     N_("Strip symbols in discarded sections"), two_dashes},
    {"no-strip-discarded", NO_ARG, c_no_strip_discarded, 0, nullptr,
     N_("Do not strip symbols in discarded sections"), two_dashes},
    {"trace", NO_ARG, 't', 't', nullptr, N_("Trace file opens"), two_dashes},
    {"script", REQ, 'T', 'T', N_("FILE"), N_("Read linker script"), two_dashes},
    {"default-script", REQ, c_default_script, 0, N_("FILE"), N_("Read default linker script"),
     two_dashes},
    {"dT", REQ, c_default_script, 0, nullptr, nullptr, one_dash},
    {"undefined", REQ, 'u', 'u', N_("SYMBOL"), N_("Start with undefined reference to SYMBOL"),
     two_dashes},
    {"require-defined", REQ, c_require_defined, 0, N_("SYMBOL"),
     N_("Require SYMBOL be defined in the final output"), two_dashes},
    {"unique", OPT, c_unique, 0, N_("[=SECTION]"), N_("Don't merge input [SECTION | orphan] sections"),
     two_dashes},
    {"Ur", NO_ARG, c_ur, 0, nullptr, N_("Build global constructor/destructor tables"), one_dash},
    {"version", NO_ARG, c_version, 'v', nullptr, N_("Print version information"), two_dashes},
    {nullptr, NO_ARG, 'V', 'V', nullptr, N_("Print version and emulation information"), one_dash},
    {"discard-all", NO_ARG, 'x', 'x', nullptr, N_("Discard all local symbols"), two_dashes},
    {"discard-locals", NO_ARG, 'X', 'X', nullptr, N_("Discard temporary local symbols (default)"),
     two_dashes},
    {"discard-none", NO_ARG, c_discard_none, 0, nullptr, N_("Don't discard any local symbols"),
     two_dashes},
    {"trace-symbol", REQ, 'y', 'y', N_("SYMBOL"), N_("Trace mentions of SYMBOL"), two_dashes},
    {nullptr, REQ, 'Y', 'Y', N_("PATH"), N_("Default search path for compatibility"), one_dash},
    {"start-group", NO_ARG, '(', '(', nullptr, N_("Start a group"), two_dashes},
    {"end-group", NO_ARG, ')', ')', nullptr, N_("End a group"), two_dashes},
    {"accept-unknown-input-arch", NO_ARG, c_accept_unknown, 0, nullptr,
     N_("Accept input files whose architecture cannot be determined"), two_dashes},
    {"no-accept-unknown-input-arch", NO_ARG, c_no_accept_unknown, 0, nullptr,
     N_("Reject input files whose architecture is unknown"), two_dashes},
    {"add-needed", NO_ARG, c_add_needed, 0, nullptr, nullptr, no_help},
    {"no-add-needed", NO_ARG, c_no_add_needed, 0, nullptr, nullptr, no_help},
    {"as-needed", NO_ARG, c_as_needed, 0, nullptr,
     N_("Only set DT_NEEDED for following dynamic libs if used"), two_dashes},
    {"no-as-needed", NO_ARG, c_no_as_needed, 0, nullptr,
     N_("Always set DT_NEEDED for dynamic libraries mentioned on\n                                the command line"),
     two_dashes},
    {"assert", REQ, c_assert, 0, N_("KEYWORD"), N_("Ignored for SunOS compatibility"), one_dash},
    {"Bdynamic", NO_ARG, c_bdynamic, 0, nullptr, N_("Link against shared libraries"), one_dash},
    {"dy", NO_ARG, c_bdynamic, 0, nullptr, nullptr, one_dash},
    {"call_shared", NO_ARG, c_bdynamic, 0, nullptr, nullptr, one_dash},
    {"Bstatic", NO_ARG, c_bstatic, 0, nullptr, N_("Do not link against shared libraries"), one_dash},
    {"dn", NO_ARG, c_bstatic, 0, nullptr, nullptr, one_dash},
    {"non_shared", NO_ARG, c_bstatic, 0, nullptr, nullptr, one_dash},
    {"static", NO_ARG, c_bstatic, 0, nullptr, nullptr, one_dash},
    {"Bsymbolic", NO_ARG, c_bsymbolic, 0, nullptr, N_("Bind global references locally"), one_dash},
    {"Bsymbolic-functions", NO_ARG, c_bsymbolic_functions, 0, nullptr,
     N_("Bind global function references locally"), one_dash},
    {"check-sections", NO_ARG, c_check_sections, 0, nullptr,
     N_("Check section addresses for overlaps (default)"), two_dashes},
    {"no-check-sections", NO_ARG, c_no_check_sections, 0, nullptr,
     N_("Do not check section addresses for overlaps"), two_dashes},
    {"copy-dt-needed-entries", NO_ARG, c_copy_dt_needed, 0, nullptr,
     N_("Copy DT_NEEDED links mentioned inside DSOs that follow"), two_dashes},
    {"no-copy-dt-needed-entries", NO_ARG, c_no_copy_dt_needed, 0, nullptr,
     N_("Do not copy DT_NEEDED links mentioned inside DSOs that follow"), two_dashes},
    {"cref", NO_ARG, c_cref, 0, nullptr, N_("Output cross reference table"), two_dashes},
    {"defsym", REQ, c_defsym, 0, N_("SYMBOL=EXPRESSION"), N_("Define a symbol"), two_dashes},
    {"demangle", OPT, c_demangle, 0, N_("[=STYLE]"), N_("Demangle symbol names [using STYLE]"),
     two_dashes},
    {"disable-multiple-abs-defs", NO_ARG, c_disable_multiple_abs_defs, 0, nullptr,
     N_("Do not allow multiple definitions with symbols included\n                                in filename invoked by -R or --just-symbols"),
     two_dashes},
    {"embedded-relocs", NO_ARG, c_embedded_relocs, 0, nullptr, N_("Generate embedded relocs"),
     two_dashes},
    {"fatal-warnings", NO_ARG, c_fatal_warnings, 0, nullptr, N_("Treat warnings as errors"),
     two_dashes},
    {"no-fatal-warnings", NO_ARG, c_no_fatal_warnings, 0, nullptr,
     N_("Do not treat warnings as errors (default)"), two_dashes},
    {"fini", REQ, c_fini, 0, N_("SYMBOL"), N_("Call SYMBOL at unload-time"), one_dash},
    {"force-exe-suffix", NO_ARG, c_force_exe_suffix, 0, nullptr, N_("Force generation of file with .exe suffix"),
     two_dashes},
    {"gc-sections", NO_ARG, c_gc_sections, 0, nullptr, N_("Remove unused sections (on some targets)"),
     two_dashes},
    {"no-gc-sections", NO_ARG, c_no_gc_sections, 0, nullptr,
     N_("Don't remove unused sections (default)"), two_dashes},
    {"print-gc-sections", NO_ARG, c_print_gc_sections, 0, nullptr,
     N_("List removed unused sections on stderr"), two_dashes},
    {"no-print-gc-sections", NO_ARG, c_no_print_gc_sections, 0, nullptr,
     N_("Do not list removed unused sections"), two_dashes},
    {"gc-keep-exported", NO_ARG, c_gc_keep_exported, 0, nullptr,
     N_("Keep exported symbols when removing unused sections"), two_dashes},
    {"hash-size=<NUMBER>", REQ, c_hash_size, 0, nullptr, N_("Set default hash table size close to <NUMBER>"),
     two_dashes},
    {"help", NO_ARG, c_help, 0, nullptr, N_("Print option help"), two_dashes},
    {"init", REQ, c_init, 0, N_("SYMBOL"), N_("Call SYMBOL at load-time"), one_dash},
    {"Map", REQ, c_map, 0, N_("FILE"), N_("Write a map file"), one_dash},
    {"no-define-common", NO_ARG, c_no_define_common, 0, nullptr,
     N_("Do not define Common storage"), two_dashes},
    {"no-demangle", NO_ARG, c_no_demangle, 0, nullptr, N_("Do not demangle symbol names"), two_dashes},
    {"no-keep-memory", NO_ARG, c_no_keep_memory, 0, nullptr, N_("Use less memory and more disk I/O"),
     two_dashes},
    {"no-undefined", NO_ARG, c_no_undefined, 0, nullptr,
     N_("Do not allow unresolved references in object files"), two_dashes},
    {"allow-shlib-undefined", NO_ARG, c_allow_shlib_undefined, 0, nullptr,
     N_("Allow unresolved references in shared libraries"), two_dashes},
    {"no-allow-shlib-undefined", NO_ARG, c_no_allow_shlib_undefined, 0, nullptr,
     N_("Do not allow unresolved references in shared libs"), two_dashes},
    {"allow-multiple-definition", NO_ARG, c_allow_multiple_definition, 0, nullptr,
     N_("Allow multiple definitions"), two_dashes},
    {"no-undefined-version", NO_ARG, c_no_undefined_version, 0, nullptr,
     N_("Disallow undefined version"), two_dashes},
    {"default-symver", NO_ARG, c_default_symver, 0, nullptr,
     N_("Create default symbol version"), two_dashes},
    {"default-imported-symver", NO_ARG, c_default_imported_symver, 0, nullptr,
     N_("Create default symbol version for imported symbols"), two_dashes},
    {"no-warn-mismatch", NO_ARG, c_no_warn_mismatch, 0, nullptr,
     N_("Don't warn about mismatched input files"), two_dashes},
    {"no-warn-search-mismatch", NO_ARG, c_no_warn_search_mismatch, 0, nullptr,
     N_("Don't warn on finding an incompatible library"), two_dashes},
    {"no-whole-archive", NO_ARG, c_no_whole_archive, 0, nullptr, N_("Turn off --whole-archive"),
     two_dashes},
    {"noinhibit-exec", NO_ARG, c_noinhibit_exec, 0, nullptr,
     N_("Create an output file even if errors occur"), two_dashes},
    {"noinhibit_exec", NO_ARG, c_noinhibit_exec, 0, nullptr, nullptr, no_help},
    {"nostdlib", NO_ARG, c_nostdlib, 0, nullptr,
     N_("Only use library directories specified on\n                                the command line"),
     one_dash},
    {"oformat", REQ, c_oformat, 0, N_("TARGET"), N_("Specify target of output file"),
     exactly_two_dashes},
    {"print-output-format", NO_ARG, c_print_output_format, 0, nullptr,
     N_("Print default output format"), two_dashes},
    {"print-sysroot", NO_ARG, c_print_sysroot, 0, nullptr, N_("Print current sysroot"), two_dashes},
    {"qmagic", NO_ARG, c_qmagic, 0, nullptr, N_("Ignored for compatibility"), one_dash},
    {"reduce-memory-overheads", NO_ARG, c_reduce_memory_overheads, 0, nullptr,
     N_("Reduce memory overheads, possibly taking much longer"), two_dashes},
    {"relax", NO_ARG, c_relax, 0, nullptr, N_("Reduce code size by using target specific optimizations"),
     two_dashes},
    {"no-relax", NO_ARG, c_no_relax, 0, nullptr, N_("Do not use relaxation techniques to reduce code size"),
     two_dashes},
    {"retain-symbols-file", REQ, c_retain_symbols_file, 0, N_("FILE"), N_("Keep only symbols listed in FILE"),
     two_dashes},
    {"rpath", REQ, c_rpath, 0, N_("PATH"), N_("Set runtime shared library search path"), one_dash},
    {"rpath-link", REQ, c_rpath_link, 0, N_("PATH"), N_("Set link time shared library search path"),
     one_dash},
    {"shared", NO_ARG, c_shared, 0, nullptr, N_("Create a shared library"), one_dash},
    {"Bshareable", NO_ARG, c_shared, 0, nullptr, nullptr, one_dash},
    {"pie", NO_ARG, c_pie, 0, nullptr, N_("Create a position independent executable"), one_dash},
    {"pic-executable", NO_ARG, c_pie, 0, nullptr, nullptr, two_dashes},
    {"sort-common", OPT, c_sort_common, 0, N_("[=ascending|descending]"),
     N_("Sort common symbols by alignment [in specified order]"), two_dashes},
    {"sort_common", NO_ARG, c_sort_common, 0, nullptr, nullptr, no_help},
    {"sort-section", REQ, c_sort_section, 0, N_("name|alignment"),
     N_("Sort sections by name or maximum alignment"), two_dashes},
    {"spare-dynamic-tags", REQ, c_spare_dynamic_tags, 0, N_("COUNT"),
     N_("How many tags to reserve in .dynamic section"), two_dashes},
    {"split-by-file", OPT, c_split_by_file, 0, N_("[=SIZE]"), N_("Split output sections every SIZE octets"),
     two_dashes},
    {"split-by-reloc", OPT, c_split_by_reloc, 0, N_("[=COUNT]"),
     N_("Split output sections every COUNT relocs"), two_dashes},
    {"stats", NO_ARG, c_stats, 0, nullptr, N_("Print memory usage statistics"), two_dashes},
    {"target-help", NO_ARG, c_target_help, 0, nullptr, N_("Display target specific options"),
     two_dashes},
    {"task-link", NO_ARG, c_task_link, 0, nullptr, N_("Do task level linking"), two_dashes},
    {"traditional-format", NO_ARG, c_traditional_format, 0, nullptr,
     N_("Use same format as native linker"), two_dashes},
    {"section-start", REQ, c_section_start, 0, N_("SECTION=ADDRESS"),
     N_("Set address of named section"), two_dashes},
    {"Tbss", REQ, c_tbss, 0, N_("ADDRESS"), N_("Set address of .bss section"), one_dash},
    {"Tdata", REQ, c_tdata, 0, N_("ADDRESS"), N_("Set address of .data section"), one_dash},
    {"Ttext", REQ, c_ttext, 0, N_("ADDRESS"), N_("Set address of .text section"), one_dash},
    {"Ttext-segment", REQ, c_ttext_segment, 0, N_("ADDRESS"), N_("Set address of text segment"),
     one_dash},
    {"Trodata-segment", REQ, c_trodata_segment, 0, N_("ADDRESS"), N_("Set address of rodata segment"),
     one_dash},
    {"Tldata-segment", REQ, c_tldata_segment, 0, N_("ADDRESS"), N_("Set address of ldata segment"),
     one_dash},
    {"unresolved-symbols=<method>", REQ, c_unresolved_symbols, 0, nullptr,
     N_("How to handle unresolved symbols.  <method> is:\n                                ignore-all, report-all, ignore-in-object-files,\n                                ignore-in-shared-libs"),
     two_dashes},
    {"verbose", OPT, c_verbose, 0, N_("[=NUMBER]"), N_("Output lots of information during link"),
     two_dashes},
    {"dll-verbose", NO_ARG, c_verbose, 0, nullptr, nullptr, no_help},
    {"version-script", REQ, c_version_script, 0, N_("FILE"), N_("Read version information script"),
     two_dashes},
    {"version-exports-section", REQ, c_version_exports_section, 0, N_("SYMBOL"),
     N_("Take export symbols list from .exports, using\n                                SYMBOL as the version."),
     two_dashes},
    {"dynamic-list-data", NO_ARG, c_dynamic_list_data, 0, nullptr,
     N_("Add data symbols to dynamic list"), two_dashes},
    {"dynamic-list-cpp-new", NO_ARG, c_dynamic_list_cpp_new, 0, nullptr,
     N_("Use C++ operator new/delete dynamic list"), two_dashes},
    {"dynamic-list-cpp-typeinfo", NO_ARG, c_dynamic_list_cpp_typeinfo, 0, nullptr,
     N_("Use C++ typeinfo dynamic list"), two_dashes},
    {"dynamic-list", REQ, c_dynamic_list, 0, N_("FILE"), N_("Read dynamic list"), two_dashes},
    {"warn-common", NO_ARG, c_warn_common, 0, nullptr, N_("Warn about duplicate common symbols"),
     two_dashes},
    {"warn-constructors", NO_ARG, c_warn_constructors, 0, nullptr,
     N_("Warn if global constructors/destructors are seen"), two_dashes},
    {"warn-multiple-gp", NO_ARG, c_warn_multiple_gp, 0, nullptr,
     N_("Warn if the multiple GP values are used"), two_dashes},
    {"warn-once", NO_ARG, c_warn_once, 0, nullptr, N_("Warn only once per undefined symbol"),
     two_dashes},
    {"warn-section-align", NO_ARG, c_warn_section_align, 0, nullptr,
     N_("Warn if start of section changes due to alignment"), two_dashes},
    {"warn-shared-textrel", NO_ARG, c_warn_shared_textrel, 0, nullptr,
     N_("Warn if shared object has DT_TEXTREL"), two_dashes},
    {"warn-alternate-em", NO_ARG, c_warn_alternate_em, 0, nullptr,
     N_("Warn if an object has alternate ELF machine code"), two_dashes},
    {"warn-unresolved-symbols", NO_ARG, c_warn_unresolved_symbols, 0, nullptr,
     N_("Report unresolved symbols as warnings"), two_dashes},
    {"error-unresolved-symbols", NO_ARG, c_error_unresolved_symbols, 0, nullptr,
     N_("Report unresolved symbols as errors"), two_dashes},
    {"whole-archive", NO_ARG, c_whole_archive, 0, nullptr,
     N_("Include all objects from following archives"), two_dashes},
    {"wrap", REQ, c_wrap, 0, N_("SYMBOL"), N_("Use wrapper functions for SYMBOL"), two_dashes},
    {"ignore-unresolved-symbol", REQ, c_ignore_unresolved_symbol, 0, N_("SYMBOL"),
     N_("Unresolved SYMBOL will not cause an error or warning"), two_dashes},
    {"push-state", NO_ARG, c_push_state, 0, nullptr, N_("Push state of flags governing input file handling"),
     two_dashes},
    {"pop-state", NO_ARG, c_pop_state, 0, nullptr, N_("Pop state of flags governing input file handling"),
     two_dashes},
    {"print-memory-usage", NO_ARG, c_print_memory_usage, 0, nullptr,
     N_("Report target memory usage"), two_dashes},
    {"orphan-handling", REQ, c_orphan_handling, 0, N_("=MODE"),
     N_("Control how orphan sections are handled."), two_dashes},
    {"print-map-discarded", NO_ARG, c_print_map_discarded, 0, nullptr,
     N_("Show discarded sections in map file output (default)"), two_dashes},
    {"no-print-map-discarded", NO_ARG, c_no_print_map_discarded, 0, nullptr,
     N_("Do not show discarded sections in map file output"), two_dashes},
    {"no-poison-system-directories", NO_ARG, c_no_poison_system_directories, 0, nullptr,
     N_("Do not warn for -L options using system directories"), two_dashes},
    {"error-poison-system-directories", NO_ARG, c_error_poison_system_directories, 0, nullptr,
     N_("Give an error for -L options using system directories"), two_dashes},
};
// Number of rows. It sizes the getopt arrays and the names array, and bounds both the
// missing-argument scan and the help loop.
constexpr int row_count = sizeof rows / sizeof rows[0];

// Parser state kept during one call.
int group_depth;
// Last -Y argument, with any "P," prefix already dropped. It is split on ':' into search
// directories only after all options are read, so a later -Y replaces an earlier one.
const char* y_path;
// Level given to "report" settings for unresolved symbols: 3 by default or after
// --error-unresolved-symbols, 2 after --warn-unresolved-symbols. Options read later use the level
// in force when they are seen.
int report_level = 3;
// 0 for none, 1 after -Bsymbolic, 2 after -Bsymbolic-functions. It only takes effect for -shared,
// when parsing ends.
int symbolic_mode;
// 0 for none, 1 once --dynamic-list-data is seen, 2 for the other dynamic-list options. Set only
// through dynamic_list_option, so a 1 is never brought back down to 2.
int dynamic_list_mode;
// Number of --defsym options seen so far. Each one's script text gets the next number.
int defsym_count;

// The long name as getopt sees it: the argument hint after '=' dropped.
std::string option_name(const option_row& row)
{
  // Example: "sysroot=<DIRECTORY>" becomes "sysroot" and "flto-partition=" becomes
  // "flto-partition". A name with no '=' is returned unchanged.
  std::string name = row.long_name;
  size_t eq = name.find('=');
  if (eq != std::string::npos && eq + 1 < name.size())
    name.erase(eq);
  else if (eq != std::string::npos)
    name.erase(eq);
  return name;
}

uint64_t read_hex_address(const char* text)
{
  // Base 16 accepts an optional 0x prefix, so "0x1000" and "1000" both give 4096. Empty text or
  // any trailing character such as "10g" is reported as an invalid hex number.
  char* end = nullptr;
  uint64_t value = strtoull(text, &end, 16);
  if (*end != '\0' || end == text)
    msg_error(_("%F%P: invalid hex number `%s'\n"), text);
  return value;
}

void add_rpath(char** list, const char* dir, bool unique)
{
  // The list is one heap string of directories joined by link_config.rpath_join_char. The first
  // directory starts it as a copy.
  if (*list == nullptr) {
    *list = xstrdup(dir);
    return;
  }
  // With unique set, a directory already present is not added again. The match must end at the
  // join character or at the end of the string. With ':' as the join character and the list
  // "/ab:/a", adding "/a" skips "/ab", because the next character is 'b', and finds "/a", so
  // nothing changes.
  if (unique) {
    size_t n = strlen(dir);
    for (const char* e = *list; e != nullptr;) {
      if (strncmp(e, dir, n) == 0 && (e[n] == link_config.rpath_join_char || e[n] == '\0'))
        return;
      e = strchr(e, link_config.rpath_join_char);
      if (e != nullptr)
        ++e;
    }
  }
  // The old string is freed and replaced. Callers must not keep pointers into an earlier value of
  // the list.
  std::string joined = std::string(*list) + link_config.rpath_join_char + dir;
  free(*list);
  *list = xstrdup(joined.c_str());
}

void append_name(const char*** list, const char* name)
{
  // The list is a nullptr-terminated array, possibly nullptr itself. It is counted, then grown by
  // exactly one slot each call. For an empty list n is 0 and two slots are allocated, the name and
  // the terminator. The name pointer itself is stored.
  int n = 0;
  while (*list != nullptr && (*list)[n] != nullptr)
    ++n;
  *list = static_cast<const char**>(xrealloc(*list, (n + 2) * sizeof(char*)));
  (*list)[n] = name;
  (*list)[n + 1] = nullptr;
}

// An option this linker cannot carry out stops the link rather than be
// quietly dropped.
void refuse_option(const char* name)
{
  // Used for options that are listed in the table but not carried out. The message goes out
  // through msg_error with the %F tag.
  msg_error(_("%F%P: %s is not supported\n"), name);
}

void retain_symbols_file_read(const char* path)
{
  // strip is 2 only after an earlier retain-symbols-file was read, so a second one is reported.
  // The file is still read and its names are added to the same list.
  if (link_info.strip == 2)
    msg_error(_("%X%P: error: duplicate retain-symbols-file\n"));
  // If the file cannot be opened the error is reported and strip stays as it was.
  FILE* f = fopen(path, "r");
  if (f == nullptr) {
    msg_error(_("%X%P: %s: %s\n"), path, strerror(errno));
    return;
  }
  std::string word;
  int c;
  // Adds the word gathered so far, as a heap copy, and starts a new one. Runs of whitespace
  // produce no empty names.
  auto flush = [&] {
    if (!word.empty())
      append_name(&link_info.keep_symbols, xstrdup(word.c_str()));
    word.clear();
  };
  // Names are split on any of the six ASCII whitespace characters. A file "foo bar\nbaz" adds foo,
  // bar and baz to link_info.keep_symbols.
  while ((c = fgetc(f)) != EOF) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')
      flush();
    else
      word += static_cast<char>(c);
  }
  // Catches a last name that has no whitespace after it.
  flush();
  fclose(f);
  // A -s (3) or -S (1) seen earlier is replaced by 2. A -s or -S seen later overwrites the 2.
  if (link_info.strip != 0)
    msg_error(_("%P: `-retain-symbols-file' overrides `-s' and `-S'\n"));
  link_info.strip = 2;
}

void read_script_option(const char* file, int kind, int selector)
{
  // Opens the file through the script search, then runs the parser with the selector. -c, -T,
  // --version-script and --dynamic-list each pass their own kind and selector.
  open_script_search(file, kind);
  script_parse(selector);
}

void check_relocatable_conflict()
{
  // Catches -shared or -pie given before -r. The -shared and -pie cases check for
  // output_relocatable, which covers the other order.
  if (link_info.output_type == output_shared)
    msg_error(_("%F%P: -r and %s may not be used together\n"), "-shared");
  if (link_info.output_type == output_pie)
    msg_error(_("%F%P: -r and %s may not be used together\n"), "-pie");
}

void make_relocatable(bool constructors)
{
  // The check has to run before output_type is overwritten below, or the earlier -shared or -pie
  // would go unseen.
  check_relocatable_conflict();
  // constructors is true only for -Ur and --task-link. It sets whether constructor sets are
  // collected.
  link_config.collect_constructor_sets = constructors;
  // A relocatable link stops accepting shared libraries for the input files that follow, and turns
  // off demand paging and read-only text.
  input_flags_now.allow_shared = 0;
  link_config.demand_paged = 0;
  link_config.read_only_text = 0;
  link_info.output_type = output_relocatable;
}

void dynamic_list_option(int mode)
{
  // --dynamic-list-data (mode 1) wins over the other list options (mode 2), in any order. After
  // "--dynamic-list-data --dynamic-list F" the mode stays 1.
  if (mode == 2 && dynamic_list_mode != 1)
    dynamic_list_mode = 2;
  else if (mode == 1)
    dynamic_list_mode = 1;
  // Any dynamic-list option cancels an earlier plain -Bsymbolic but keeps -Bsymbolic-functions. A
  // -Bsymbolic given after the list still sets symbolic_mode back to 1.
  if (symbolic_mode == 1)
    symbolic_mode = 0;
}

// Applies one parsed option to the global settings or adds a statement. optarg is still getopt's
// argument for this option. Most flags simply take the last value given. Options that change
// input_flags_now affect only the input files named after them.
void handle_option(int code, const char* word)
{
  switch (code) {
  // Code 1 is a plain file name. The short-option string starts with '-', so getopt returns
  // non-option words in command-line order with the word in optarg.
  case 1:
    stmt_add_input_file(optarg, input_file, nullptr);
    break;
  // Only "archive", "shared" and "default" are accepted. The last two both allow shared libraries
  // again.
  case c_a:
    if (strcmp(optarg, "archive") == 0)
      input_flags_now.allow_shared = 0;
    else if (strcmp(optarg, "shared") == 0 || strcmp(optarg, "default") == 0)
      input_flags_now.allow_shared = 1;
    else
      msg_error(_("%F%P: unrecognized -a option `%s'\n"), optarg);
    break;
  // -A is accepted and its argument dropped. Only -b records a target for the input files that
  // follow.
  case 'A':
  case 'b':
    if (code == 'b')
      stmt_add_target(optarg);
    break;
  case 'c':
    read_script_option(optarg, 0, 2);
    break;
  case 'd':
    link_args.define_commons = 1;
    break;
  case c_force_group:
    link_args.force_group_allocation = 1;
    break;
  case 'e':
    lang_set_entry(optarg, true);
    break;
  case 'E':
    link_info.export_dynamic = true;
    break;
  case c_no_export_dynamic:
    link_info.export_dynamic = false;
    break;
  case c_eb:
    link_args.endian = 1;
    break;
  case c_el:
    link_args.endian = 2;
    break;
  // Each -f adds one auxiliary name. The list and -F are both rejected at the end of parsing
  // unless the output is shared.
  case 'f':
    append_name(&link_args.auxiliary_names, optarg);
    break;
  case 'F':
    link_args.filter_name = optarg;
    break;
  case 'g':
    break;
  // strtoul with base 0 reads "0x10" as 16 and "010" as 8. Trailing characters are reported, and
  // the text is kept next to the number.
  case 'G': {
    char* end = nullptr;
    small_data_size = strtoul(optarg, &end, 0);
    if (*end != '\0')
      msg_error(_("%F%P: invalid number `%s'\n"), optarg);
    small_data_size_text = optarg;
    break;
  }
  case 'h':
    // An empty -h keeps an earlier non-empty soname. With no earlier one the empty string is
    // stored, then dropped with a message when parsing ends.
    if (*optarg == '\0' && link_args.soname != nullptr && *link_args.soname != '\0')
      msg_error(_("%P: SONAME must not be empty string; keeping previous one\n"));
    else
      link_args.soname = optarg;
    break;
  // -I turns the program interpreter back on after --no-dynamic-linker, so whichever comes last
  // wins.
  case 'I':
    link_args.dynamic_linker = optarg;
    link_info.no_dynamic_linker = false;
    break;
  case c_no_dynamic_linker:
    link_info.no_dynamic_linker = true;
    break;
  case 'l':
    stmt_add_input_file(optarg, input_library, nullptr);
    break;
  case 'L':
    lang_add_search_dir(optarg, true);
    break;
  // These options are accepted and have no effect here.
  case c_sysroot:
  case 'm':
  case c_flto:
  case c_map_whole_files:
  case c_qy:
  case c_qmagic:
  case c_no_poison_system_directories:
  case c_error_poison_system_directories:
    break;
  case 'M':
    // "-" as the map file name stands for standard output, matching -M's help text.
    link_config.map_file_name = "-";
    break;
  case 'n':
    link_config.demand_paged = 0;
    input_flags_now.allow_shared = 0;
    break;
  // -N does all that -n does and also makes text writable. --no-omagic restores read-only text and
  // demand paging but does not allow shared libraries again.
  case 'N':
    link_config.read_only_text = 0;
    link_config.demand_paged = 0;
    input_flags_now.allow_shared = 0;
    break;
  case c_no_omagic:
    link_config.read_only_text = 1;
    link_config.demand_paged = 1;
    break;
  case 'o':
    lang_set_output_name(optarg, false);
    break;
  // Any non-zero number turns optimizing on. -O0 and a non-numeric argument both turn it off.
  case 'O': {
    char* end = nullptr;
    link_info.optimize = strtoul(optarg, &end, 0) != 0;
    break;
  }
  case c_out_implib:
    link_args.out_implib = xstrdup(optarg);
    break;
  case c_plugin:
    plugin_open_library(optarg);
    break;
  case c_plugin_opt:
    if (plugin_add_option(optarg) != 0)
      msg_error(_("%F%P: bad -plugin-opt option\n"));
    break;
  case 'q':
    refuse_option("--emit-relocs");
    break;
  // -i reaches here as 'i' because getopt returns the short letter, not the row's code 'r'.
  case 'r':
  case 'i':
    make_relocatable(false);
    break;
  case c_ur:
    make_relocatable(true);
    break;
  // --task-link marks the link as a task link and then makes it relocatable with constructor sets.
  case c_task_link:
    link_info.task_link = true;
    make_relocatable(true);
    break;
  // An existing path that is not a directory is read for its symbols only. A directory, or a path
  // stat cannot reach, is added to the rpath as --rpath would be.
  case 'R': {
    struct stat st;
    if (stat(optarg, &st) == 0 && !S_ISDIR(st.st_mode))
      stmt_add_input_file(optarg, input_symbols_only, nullptr);
    else
      add_rpath(&link_args.rpath, optarg, true);
    break;
  }
  // strip values used here: 3 for -s, 1 for -S, 2 for a retain-symbols-file. With -r, a 3 is
  // turned into 1 when parsing ends.
  case 's':
    link_info.strip = 3;
    break;
  case 'S':
    link_info.strip = 1;
    break;
  case c_strip_discarded:
    link_info.strip_discarded = true;
    break;
  case c_no_strip_discarded:
    refuse_option("--no-strip-discarded");
    break;
  case 't':
    ++trace_inputs;
    break;
  case 'T':
    // A script with INSERT puts last_script_file back, so that the
    // built-in script is still read.
    previous_script_file = last_script_file;
    // Kind 1 and selector 1 are used only for -T. The file is parsed right away, at its place
    // among the other options.
    last_script_file = optarg;
    read_script_option(optarg, 1, 1);
    break;
  case c_default_script:
    link_args.default_script = optarg;
    break;
  case 'u':
    lang_add_undefined(optarg, true);
    break;
  case c_require_defined:
    lang_add_required(optarg);
    break;
  // --unique=SECTION names one section to keep unmerged. A bare --unique sets unique_orphans
  // instead.
  case c_unique:
    if (optarg != nullptr)
      lang_add_unique(optarg);
    else
      link_config.unique_orphans = 1;
    break;
  // -v prints the banner and parsing continues. --version prints with level 2 and exits at once.
  case 'v':
    print_version(0);
    banner_printed = 1;
    break;
  case 'V':
    print_version(1);
    banner_printed = 1;
    break;
  case c_version:
    print_version(2);
    xexit(0);
  // discard values: 3 for -x, 2 for -X, 1 for --discard-none, and 0 while unset. A -r link with -s
  // turns an unset 0 into 3.
  case 'x':
    link_info.discard = 3;
    break;
  case 'X':
    link_info.discard = 2;
    break;
  case c_discard_none:
    link_info.discard = 1;
    break;
  case 'y':
    append_name(&link_info.trace_symbols, optarg);
    break;
  case 'Y':
    // "-Y P,/a:/b" and "-Y /a:/b" both keep "/a:/b".
    y_path = strncmp(optarg, "P,", 2) == 0 ? optarg + 2 : optarg;
    break;
  // The depth lets a ')' with no open group be reported. Groups still open when parsing ends are
  // closed with a message.
  case '(':
    stmt_enter_group();
    ++group_depth;
    break;
  case ')':
    if (group_depth == 0)
      msg_error(_("%F%P: group ended before it began (--help for usage)\n"));
    stmt_leave_group();
    --group_depth;
    break;
  case c_accept_unknown:
    link_args.accept_unknown_input_arch = 1;
    break;
  case c_no_accept_unknown:
    link_args.accept_unknown_input_arch = 0;
    break;
  // The add-needed and copy-dt-needed spellings set the same flag for the input files that follow.
  case c_add_needed:
  case c_copy_dt_needed:
    input_flags_now.needed_for_dynamic = 1;
    break;
  case c_no_add_needed:
  case c_no_copy_dt_needed:
    input_flags_now.needed_for_dynamic = 0;
    break;
  case c_as_needed:
    input_flags_now.as_needed = 1;
    break;
  case c_no_as_needed:
    input_flags_now.as_needed = 0;
    break;
  // Only the four keywords are checked. A valid one changes nothing.
  case c_assert:
    if (strcmp(optarg, "definitions") != 0 && strcmp(optarg, "nodefinitions") != 0 &&
        strcmp(optarg, "nosymbolic") != 0 && strcmp(optarg, "pure-text") != 0)
      msg_error(_("%F%P: unrecognized -assert option `%s'\n"), optarg);
    break;
  case c_bdynamic:
    input_flags_now.allow_shared = 1;
    break;
  case c_bstatic:
    input_flags_now.allow_shared = 0;
    break;
  case c_bsymbolic:
    symbolic_mode = 1;
    break;
  case c_bsymbolic_functions:
    symbolic_mode = 2;
    break;
  case c_check_sections:
    link_args.check_sections = 1;
    break;
  case c_no_check_sections:
    link_args.check_sections = 0;
    break;
  case c_cref:
    link_args.cref = 1;
    link_info.notice_every_symbol = true;
    break;
  case c_defsym:
    // The pre-increment numbers the --defsym strings 1, 2, 3 in command-line order.
    parse_script_string(optarg, "--defsym", ++defsym_count, 5);
    break;
  case c_demangle:
    demangle_names = 1;
    // A bare --demangle keeps the current style. A named style that the demangler does not know is
    // reported.
    if (optarg != nullptr) {
      demangling_style style = cplus_demangle_name_to_style(optarg);
      if (style == DEMANGLING_UNKNOWN)
        msg_error(_("%F%P: unknown demangling style `%s'\n"), optarg);
      cplus_demangle_set_style(style);
    }
    break;
  case c_no_demangle:
    demangle_names = 0;
    break;
  case c_disable_multiple_abs_defs:
    link_info.disable_multiple_abs_defs = true;
    break;
  case c_embedded_relocs:
    link_args.embedded_relocs = 1;
    break;
  case c_fatal_warnings:
    link_config.fatal_warnings = 1;
    break;
  case c_no_fatal_warnings:
    link_config.fatal_warnings = 0;
    break;
  case c_fini:
    link_info.fini_symbol_name = optarg;
    break;
  case c_init:
    link_info.init_symbol_name = optarg;
    break;
  case c_force_exe_suffix:
    link_args.force_exe_suffix = 1;
    break;
  case c_gc_sections:
    link_info.gc_sections = true;
    break;
  case c_no_gc_sections:
    link_info.gc_sections = false;
    break;
  case c_print_gc_sections:
    link_info.print_gc_sections = true;
    break;
  case c_no_print_gc_sections:
    link_info.print_gc_sections = false;
    break;
  case c_gc_keep_exported:
    link_info.gc_keep_exported = true;
    break;
  // Zero, or text with no leading number, is reported. Trailing characters are ignored, so "100k"
  // sets 100.
  case c_hash_size: {
    char* end = nullptr;
    unsigned long n = strtoul(optarg, &end, 0);
    if (n != 0)
      link_config.hash_size = static_cast<unsigned>(n);
    else
      msg_error(_("%X%P: --hash-size needs a numeric argument\n"));
    break;
  }
  case c_help:
    print_help();
    xexit(0);
  case c_map:
    link_config.map_file_name = optarg;
    break;
  case c_no_define_common:
    link_info.no_define_common = true;
    break;
  case c_no_keep_memory:
    link_info.keep_memory = false;
    break;
  // Uses the level in force now: 3, or 2 if --warn-unresolved-symbols came earlier.
  case c_no_undefined:
    link_info.unresolved_in_objects = report_level;
    break;
  case c_allow_shlib_undefined:
    link_info.unresolved_in_shared_libs = 1;
    break;
  case c_no_allow_shlib_undefined:
    link_info.unresolved_in_shared_libs = report_level;
    break;
  case c_allow_multiple_definition:
    link_info.allow_multiple_definition = true;
    break;
  case c_no_undefined_version:
    refuse_option("--no-undefined-version");
    break;
  case c_default_symver:
    refuse_option("--default-symver");
    break;
  case c_default_imported_symver:
    link_info.default_imported_symver = true;
    break;
  case c_no_warn_mismatch:
    link_args.warn_mismatch = 0;
    break;
  case c_no_warn_search_mismatch:
    link_args.warn_search_mismatch = 0;
    break;
  case c_whole_archive:
    input_flags_now.whole_archive = 1;
    break;
  case c_no_whole_archive:
    input_flags_now.whole_archive = 0;
    break;
  case c_noinhibit_exec:
    noinhibit_exec = 1;
    break;
  case c_nostdlib:
    link_config.cmdline_dirs_only = 1;
    break;
  case c_oformat:
    lang_set_output_format(optarg, nullptr, nullptr, false);
    break;
  case c_print_output_format:
    link_args.print_output_format = 1;
    break;
  // Prints nothing when the sysroot is empty, and exits in both cases.
  case c_print_sysroot:
    if (*sysroot != '\0')
      printf("%s\n", sysroot);
    xexit(0);
  case c_reduce_memory_overheads:
    link_info.reduce_memory_overheads = true;
    // 1021 is only a default. An earlier --hash-size is kept, and a later one replaces it.
    if (link_config.hash_size == 0)
      link_config.hash_size = 1021;
    break;
  case c_relax:
    link_info.relax = 0;
    break;
  case c_no_relax:
    link_info.relax = 2;
    break;
  case c_retain_symbols_file:
    retain_symbols_file_read(optarg);
    break;
  case c_rpath:
    add_rpath(&link_args.rpath, optarg, true);
    break;
  case c_rpath_link:
    add_rpath(&link_args.rpath_link, optarg, false);
    break;
  // Gives unresolved-symbol settings still at 0 the value 1, which ignore-all also uses. Settings
  // made earlier by options are kept. Settings still 0 at the end get report_level.
  case c_shared:
    if (!link_config.dynamic_link_supported)
      msg_error(_("%F%P: -shared not supported\n"));
    if (link_info.output_type == output_relocatable)
      msg_error(_("%F%P: -r and %s may not be used together\n"), "-shared");
    link_info.output_type = output_shared;
    if (link_info.unresolved_in_objects == 0)
      link_info.unresolved_in_objects = 1;
    if (link_info.unresolved_in_shared_libs == 0)
      link_info.unresolved_in_shared_libs = 1;
    break;
  case c_pie:
    if (!link_config.dynamic_link_supported)
      msg_error(_("%F%P: -pie not supported\n"));
    if (link_info.output_type == output_relocatable)
      msg_error(_("%F%P: -r and %s may not be used together\n"), "-pie");
    link_info.output_type = output_pie;
    break;
  case c_sort_common:
    // A bare --sort-common sorts descending (2). ascending gives 1.
    if (optarg == nullptr || strcmp(optarg, "descending") == 0)
      link_config.sort_common = 2;
    else if (strcmp(optarg, "ascending") == 0)
      link_config.sort_common = 1;
    else
      msg_error(_("%F%P: invalid common section sorting option: %s\n"), optarg);
    break;
  case c_sort_section:
    if (strcmp(optarg, "name") == 0)
      lang_set_section_sort(1);
    else if (strcmp(optarg, "alignment") == 0)
      lang_set_section_sort(2);
    else
      msg_error(_("%F%P: invalid section sorting option: %s\n"), optarg);
    break;
  case c_spare_dynamic_tags:
    link_info.spare_dynamic_tags = static_cast<int>(strtoul(optarg, nullptr, 0));
    break;
  case c_split_by_file:
    // A bare --split-by-file uses 1 and a bare --split-by-reloc uses 32768. The numbers are read
    // with base 0 and not checked.
    link_config.split_by_file = optarg != nullptr ? strtoull(optarg, nullptr, 0) : 1;
    break;
  case c_split_by_reloc:
    link_config.split_by_reloc = optarg != nullptr ? static_cast<unsigned>(strtoul(optarg, nullptr, 0)) : 32768;
    break;
  case c_stats:
    link_config.stats = 1;
    break;
  case c_target_help:
    list_emulation_options(stdout);
    xexit(0);
  case c_traditional_format:
    link_info.traditional_format = true;
    break;
  case c_section_start: {
    // The argument is split at the first '='. ".text=0x1000" gives the section ".text" at 4096. An
    // empty name or an empty address is reported, and the address must be hex as read by
    // read_hex_address.
    const char* eq = strchr(optarg, '=');
    if (eq == nullptr)
      msg_error(_("%F%P: invalid argument to option \"--section-start\"\n"));
    if (eq == optarg || eq[1] == '\0')
      msg_error(_("%F%P: missing argument(s) to option \"--section-start\"\n"));
    uint64_t address = read_hex_address(eq + 1);
    std::string name(optarg, static_cast<size_t>(eq - optarg));
    // The name is copied with stmt_strdup, because the std::string holding it is gone after this
    // case.
    stmt_add_address(stmt_strdup(name.c_str()), exp_new_constant(address), nullptr);
    break;
  }
  // Each -T option names its section or segment with a leading '.'. set_segment_start removes that
  // dot for the segment record.
  case c_tbss:
    set_segment_start(".bss", optarg);
    break;
  case c_tdata:
    set_segment_start(".data", optarg);
    break;
  case c_ttext:
    set_segment_start(".text", optarg);
    break;
  case c_ttext_segment:
    set_segment_start(".text-segment", optarg);
    break;
  case c_trodata_segment:
    set_segment_start(".rodata-segment", optarg);
    break;
  case c_tldata_segment:
    set_segment_start(".ldata-segment", optarg);
    break;
  case c_unresolved_symbols:
    // Each method sets the two places to 1 or to report_level. An unknown method is reported.
    if (strcmp(optarg, "ignore-all") == 0) {
      link_info.unresolved_in_objects = link_info.unresolved_in_shared_libs = 1;
    } else if (strcmp(optarg, "report-all") == 0) {
      link_info.unresolved_in_objects = link_info.unresolved_in_shared_libs = report_level;
    } else if (strcmp(optarg, "ignore-in-object-files") == 0) {
      link_info.unresolved_in_objects = 1;
      link_info.unresolved_in_shared_libs = report_level;
    } else if (strcmp(optarg, "ignore-in-shared-libs") == 0) {
      link_info.unresolved_in_objects = report_level;
      link_info.unresolved_in_shared_libs = 1;
    } else {
      msg_error(_("%F%P: bad --unresolved-symbols option: %s\n"), optarg);
    }
    break;
  // Any --verbose prints the version with level 1 and sets verbose. A numeric level above 1 also
  // turns on verbose_detail, so "--verbose=2" does and "--verbose=1" does not.
  case c_verbose:
    print_version(1);
    banner_printed = 1;
    verbose = 1;
    if (optarg != nullptr) {
      char* end = nullptr;
      unsigned long level = strtoul(optarg, &end, 0);
      if (*end != '\0')
        msg_error(_("%F%P: invalid number `%s'\n"), optarg);
      verbose_detail = level > 1;
    }
    break;
  case c_version_script:
    read_script_option(optarg, 0, 3);
    break;
  case c_version_exports_section:
    link_args.version_exports_section = optarg;
    break;
  case c_dynamic_list_data:
    dynamic_list_option(1);
    break;
  case c_dynamic_list_cpp_new:
    dynamic_list_add_cpp_new();
    dynamic_list_option(2);
    break;
  case c_dynamic_list_cpp_typeinfo:
    dynamic_list_add_cpp_typeinfo();
    dynamic_list_option(2);
    break;
  case c_dynamic_list:
    read_script_option(optarg, 0, 4);
    dynamic_list_option(2);
    break;
  case c_warn_common:
    link_config.warn_common = 1;
    break;
  case c_warn_constructors:
    link_config.warn_constructors = 1;
    break;
  case c_warn_multiple_gp:
    link_config.warn_multiple_gp = 1;
    break;
  case c_warn_once:
    link_config.warn_once = 1;
    break;
  case c_warn_section_align:
    link_config.warn_section_align = 1;
    break;
  case c_warn_shared_textrel:
    link_info.warn_shared_textrel = true;
    break;
  case c_warn_alternate_em:
    link_info.warn_alternate_em = true;
    break;
  // Changes the level for options that follow and turns settings already at 3 into 2. After
  // "--no-undefined --warn-unresolved-symbols" objects get 2.
  case c_warn_unresolved_symbols:
    report_level = 2;
    if (link_info.unresolved_in_objects == 3)
      link_info.unresolved_in_objects = 2;
    if (link_info.unresolved_in_shared_libs == 3)
      link_info.unresolved_in_shared_libs = 2;
    break;
  // Undoes the option above: the level goes back to 3 and settings at 2 return to 3. Settings at 1
  // stay unchanged in both cases.
  case c_error_unresolved_symbols:
    report_level = 3;
    if (link_info.unresolved_in_objects == 2)
      link_info.unresolved_in_objects = 3;
    if (link_info.unresolved_in_shared_libs == 2)
      link_info.unresolved_in_shared_libs = 3;
    break;
  case c_wrap:
    append_name(&link_info.wrap_symbols, optarg);
    break;
  case c_ignore_unresolved_symbol:
    append_name(&link_info.ignore_unresolved, optarg);
    break;
  // The saved copy keeps the old pushed pointer, so the copies form a stack through the pushed
  // field.
  case c_push_state: {
    auto* copy = static_cast<input_flags*>(xmalloc(sizeof(input_flags)));
    *copy = input_flags_now;
    input_flags_now.pushed = copy;
    break;
  }
  case c_pop_state: {
    // Restoring the saved copy also restores its pushed pointer, the entry below it. After two
    // pushes, two pops bring back the flags from before the first push.
    input_flags* saved = input_flags_now.pushed;
    if (saved == nullptr)
      msg_error(_("%F%P: no state pushed before popping\n"));
    input_flags_now = *saved;
    free(saved);
    break;
  }
  case c_print_memory_usage:
    link_args.print_memory_usage = 1;
    break;
  case c_orphan_handling:
    // Mode names are matched ignoring case: place 0, discard 1, warn 2, error 3.
    if (strcasecmp(optarg, "place") == 0)
      link_config.orphan_handling = 0;
    else if (strcasecmp(optarg, "discard") == 0)
      link_config.orphan_handling = 1;
    else if (strcasecmp(optarg, "warn") == 0)
      link_config.orphan_handling = 2;
    else if (strcasecmp(optarg, "error") == 0)
      link_config.orphan_handling = 3;
    else
      msg_error(_("%F%P: invalid argument to option \"--orphan-handling\"\n"));
    break;
  case c_print_map_discarded:
    link_config.print_map_discarded = 1;
    break;
  case c_no_print_map_discarded:
    link_config.print_map_discarded = 0;
    break;
  // Codes in range with no case here, such as ones an emulation added but did not handle, end with
  // the usage message.
  default:
    (void)word;
    msg_error(_("%F%P: use the --help option for usage information\n"));
  }
}

} // namespace

void set_segment_start(const char* section, const char* text)
{
  // The address is read first, so a bad hex number is reported before any record is created.
  uint64_t value = read_hex_address(text);
  // Skips the leading '.', so ".text-segment" is stored as "text-segment". The pointer is kept,
  // not copied, so the section text must outlive the segment list.
  const char* name = section + 1;
  segment_record* seg = segments;
  // One record per name. A new name is put at the head of the list. A repeat reuses the record,
  // takes the newer value and sets used back to false.
  while (seg != nullptr && strcmp(seg->name, name) != 0)
    seg = seg->next;
  if (seg == nullptr) {
    seg = static_cast<segment_record*>(xcalloc(1, sizeof(segment_record)));
    seg->name = name;
    seg->next = segments;
    segments = seg;
  }
  seg->value = value;
  seg->used = false;
  // The record is passed with the address statement, so the statement and the segment share the
  // value.
  stmt_add_address(section, exp_new_constant(value), seg);
}

void options_reset()
{
  // Sets the parser's own state and the -G values back to their starting values. Settings in
  // link_info, link_args and link_config are left as they are.
  group_depth = 0;
  y_path = nullptr;
  report_level = 3;
  symbolic_mode = 0;
  dynamic_list_mode = 0;
  defsym_count = 0;
  small_data_size = 8;
  small_data_size_text = nullptr;
}

void parse_link_options(int argc, char** argv)
{
  // The short-option string and the two long-option arrays.
  int short_count = 1;
  // Each row adds at most three characters, its letter and two colons. The other two bytes hold
  // the leading '-' and the terminator.
  char* short_options = static_cast<char*>(xmalloc(3 * row_count + 2));
  // A leading '-' makes getopt return each non-option word as code 1 in command-line order, not
  // move it to the end.
  short_options[0] = '-';
  int long_count = 0;
  int exact_count = 0;
  // One extra slot in each array for the all-zero entry getopt needs at the end.
  auto* long_options = static_cast<option*>(xmalloc(sizeof(option) * (row_count + 1)));
  auto* exact_options = static_cast<option*>(xmalloc(sizeof(option) * (row_count + 1)));
  // getopt keeps pointers to these names, so the strings stay alive until parsing ends and are
  // freed after the loop.
  std::string* names = new std::string[row_count];
  for (int i = 0; i < row_count; ++i) {
    const option_row& row = rows[i];
    // Rows with a short letter add it to the getopt string, followed by ':' for a required
    // argument or "::" for an optional one.
    if (row.short_letter != 0) {
      short_options[short_count++] = row.short_letter;
      if (row.arg == required_argument)
        short_options[short_count++] = ':';
      else if (row.arg == optional_argument) {
        short_options[short_count++] = ':';
        short_options[short_count++] = ':';
      }
    }
    if (row.long_name == nullptr)
      continue;
    names[i] = option_name(row);
    // With a nullptr flag pointer, getopt returns the row's code for the long spelling.
    option o = {names[i].c_str(), row.arg, nullptr, row.code};
    // Kept out of the getopt_long_only table, so a single-dash word such as "-ofile" is read as -o
    // with argument "file" and never as an abbreviation of --output.
    if (row.dash == exactly_two_dashes)
      exact_options[exact_count++] = o;
    else
      long_options[long_count++] = o;
  }
  short_options[short_count] = '\0';
  long_options[long_count] = option{nullptr, 0, nullptr, 0};
  exact_options[exact_count] = option{nullptr, 0, nullptr, 0};
  // The emulation gets the counts and the addresses of the three arrays, so it can grow them and
  // add its own options.
  if (current_emulation->add_options != nullptr)
    current_emulation->add_options(short_count, &short_options, long_count, &long_options, exact_count,
                                   &exact_options);

  // Rewrites before parsing.
  char** words = static_cast<char**>(xmalloc(sizeof(char*) * (argc + 1)));
  // The rewritten words go into a separate array, so argv is not changed. Word 0, the program
  // name, is copied as it is.
  for (int i = 0; i < argc; ++i) {
    words[i] = argv[i];
    if (i == 0)
      continue;
    // "-G 8" stays, while "-G" with nothing after it or "-G foo" becomes "--shared".
    if (strcmp(argv[i], "-G") == 0 &&
        (i + 1 == argc || argv[i + 1][0] < '0' || argv[i + 1][0] > '9'))
      words[i] = const_cast<char*>("--shared");
    else if (strncmp(argv[i], "-l", 2) == 0 && argv[i][2] != '\0')
      words[i] = xstrdup((std::string("--library=") + (argv[i] + 2)).c_str());
  }
  words[argc] = nullptr;

  // opterr 0 stops getopt printing its own messages, because unknown words get a second try below.
  // optind 0 makes glibc's getopt start afresh.
  opterr = 0;
  optind = 0;
  // last_position is the word index already offered to the emulation. remembered is the index of
  // the word being parsed, kept for the retry and for messages.
  int last_position = -1;
  int remembered = 1;
  for (;;) {
    // The emulation's parse_args gets each new position once, before getopt. If it takes the word,
    // the loop starts again without calling getopt.
    if (optind != last_position) {
      if (current_emulation->parse_args != nullptr && current_emulation->parse_args(argc, words))
        continue;
      remembered = optind == 0 ? 1 : optind;
      last_position = optind;
    }
    // Word index before the call. It shows later whether getopt stopped inside a word of grouped
    // short letters.
    int before = optind == 0 ? 1 : optind;
    int code = getopt_long_only(argc, words, short_options, long_options, nullptr);
    // On failure the same word is tried again by getopt_long against the exactly-two-dashes table.
    if (code == '?') {
      optind = remembered;
      code = getopt_long(argc, words, "-", exact_options, nullptr);
    }
    // The emulation may take any code, including '?', before the generic handling below.
    if (code != -1 && current_emulation->handle_option != nullptr &&
        current_emulation->handle_option(code))
      continue;
    if (code == -1)
      break;
    // For a word that neither table accepts, check whether it names a long option that needs an
    // argument, and if so report a missing argument. Otherwise report it as unrecognized.
    if (code == '?') {
      const char* word = words[remembered];
      for (int i = 0; i < row_count; ++i) {
        const option_row& row = rows[i];
        if (row.arg != required_argument || row.long_name == nullptr)
          continue;
        int skip = row.dash == one_dash ? 1 : 2;
        if (strlen(word) > static_cast<size_t>(skip) &&
            strcmp(word + (row.dash == exactly_two_dashes ? 3 : skip), names[i].c_str()) == 0) {
          msg_error(_("%P: %s: missing argument\n"), word);
          msg_error(_("%F%P: use the --help option for usage information\n"));
        }
      }
      msg_error(_("%P: unrecognized option '%s'\n"), word);
      msg_error(_("%F%P: use the --help option for usage information\n"));
    }
    // If optind has not moved, getopt stopped inside a word of grouped letters, so -r or -i
    // followed by more letters in the same word is reported.
    if ((code == 'r' || code == 'i') && optind == before)
      msg_error(_("%F%P: unrecognised option: %s\n"), words[optind]);
    // Codes outside 1..c_last end with the usage message before handle_option runs.
    if (code < 1 || code > c_last)
      msg_error(_("%F%P: use the --help option for usage information\n"));
    // The word at remembered goes along for messages. handle_option reads the argument from
    // optarg.
    handle_option(code, words[remembered]);
  }
  delete[] names;

  // An empty soname still left after all options is dropped with a message.
  if (link_args.soname != nullptr && *link_args.soname == '\0') {
    msg_error(_("%P: SONAME must not be empty string; ignored\n"));
    link_args.soname = nullptr;
  }
  // Each group still open gets the missing --end-group, as if it came last on the command line.
  while (group_depth > 0) {
    msg_error(_("%P: missing --end-group; added as last command line option\n"));
    stmt_leave_group();
    --group_depth;
  }
  // Empty pieces are skipped, so "/a::/b:" adds "/a" and "/b". The loop ends once start passes the
  // end of the string.
  if (y_path != nullptr) {
    std::string path = y_path;
    size_t start = 0;
    while (start <= path.size()) {
      size_t colon = path.find(':', start);
      if (colon == std::string::npos)
        colon = path.size();
      if (colon > start)
        lang_add_search_dir(stmt_strdup(path.substr(start, colon - start).c_str()), true);
      start = colon + 1;
    }
  }
  // Settings that no option assigned take the final report_level, 3 unless
  // --warn-unresolved-symbols was the last of the two.
  if (link_info.unresolved_in_objects == 0)
    link_info.unresolved_in_objects = report_level;
  if (link_info.unresolved_in_shared_libs == 0)
    link_info.unresolved_in_shared_libs = report_level;
  if (link_info.output_type == output_relocatable) {
    // -1 means no check-sections option was given. A relocatable link then does not check
    // sections, while an explicit choice is kept.
    if (link_args.check_sections == -1)
      link_args.check_sections = 0;
  }
  if (link_info.output_type == output_shared) {
    // For -shared, -Bsymbolic binds all symbols locally and drops any dynamic list.
    // -Bsymbolic-functions or --dynamic-list-data both turn on dynamic_list_data.
    if (symbolic_mode == 1) {
      link_info.symbolic = true;
      link_info.dyn_list = nullptr;
    } else if (symbolic_mode == 2 || dynamic_list_mode == 1) {
      link_info.dynamic_list_data = true;
      link_info.dynamic = true;
    } else if (dynamic_list_mode == 2) {
      link_info.dynamic = true;
    }
  } else {
    // Without -shared, the symbolic modes are ignored and only the dynamic-list modes take effect.
    if (dynamic_list_mode == 1) {
      link_info.dynamic_list_data = true;
      link_info.dynamic = true;
    } else if (dynamic_list_mode == 2) {
      link_info.dynamic = true;
    }
    // -F and -f describe a shared object, so they are refused for any other output.
    if (link_args.filter_name != nullptr)
      msg_error(_("%F%P: -F may not be used without -shared\n"));
    if (link_args.auxiliary_names != nullptr)
      msg_error(_("%F%P: -f may not be used without -shared\n"));
  }
  // For -r, -s (3) is lowered to 1, and an unset discard becomes 3.
  if (link_info.output_type == output_relocatable && link_info.strip == 3) {
    link_info.strip = 1;
    if (link_info.discard == 0)
      link_info.discard = 3;
  }
}

void print_help()
{
  // Rows are printed one group per line: a row with help text, followed by the help-less rows
  // after it.
  printf(_("Usage: %s [options] file...\n"), program_name);
  printf(_("Options:\n"));
  for (int i = 0; i < row_count; ++i) {
    const option_row& row = rows[i];
    // Rows with no help are printed with the row before them, and no_help rows are never shown.
    if (row.help == nullptr || row.dash == no_help)
      continue;
    // The group: this row and the help-less rows after it.
    int end = i + 1;
    // For "Bdynamic" the group also takes "dy" and "call_shared".
    while (end < row_count && rows[end].help == nullptr)
      ++end;
    std::string text = "  ";
    bool any = false;
    // Short letters come first. An optional argument's hint follows with no space, as in "-O"
    // style. A required one gets a space first, as in "-e ADDRESS".
    for (int j = i; j < end; ++j) {
      const option_row& r = rows[j];
      if (r.short_letter == 0 || r.dash == no_help)
        continue;
      if (any)
        text += ", ";
      text += '-';
      text += r.short_letter;
      if (r.arg_name != nullptr) {
        if (r.arg != optional_argument)
          text += ' ';
        text += _(r.arg_name);
      }
      any = true;
    }
    // Long spellings follow, with one dash or two as the row's dash kind says, and the hint always
    // after a space.
    for (int j = i; j < end; ++j) {
      const option_row& r = rows[j];
      if (r.long_name == nullptr || r.dash == no_help)
        continue;
      if (any)
        text += ", ";
      text += r.dash == one_dash ? "-" : "--";
      text += r.long_name;
      if (r.arg_name != nullptr) {
        text += ' ';
        text += _(r.arg_name);
      }
      any = true;
    }
    // Help text starts at column 30. "  -Bdynamic, -dy, -call_shared" is exactly 30 characters, so
    // its help goes on the next line indented by 30 spaces. Shorter text is padded with spaces up
    // to column 30.
    if (text.size() >= 30) {
      text += '\n';
      text.append(30, ' ');
    } else {
      text.append(30 - text.size(), ' ');
    }
    printf("%s%s\n", text.c_str(), _(row.help));
  }
  // "  @FILE" is 7 characters, so 23 spaces of padding bring the help to column 30 like the table
  // rows.
  printf("  @FILE%*s%s\n", 30 - 7, "", _("Read options from FILE"));
  printf(_("%s: supported targets:"), program_name);
  // Only the formats the library can write.
  for (const char* t : {"elf32-littlearm", "elf32-bigarm", "elf32-little", "elf32-big"})
    printf(" %s", t);
  printf("\n");
  // After the targets come the emulation names and then each emulation's own options.
  printf(_("%s: supported emulations: "), program_name);
  list_emulations(stdout);
  printf("\n");
  printf(_("%s: emulation specific options:\n"), program_name);
  // Fixed help text for ELF options that are not in the table above. Each line is marked for
  // translation and translated when printed.
  static const char* const elf_lines[] = {
      N_("ELF emulations:\n"),
      N_("  --build-id[=STYLE]          Generate build ID note\n"),
      N_("  --compress-debug-sections=[none|zlib|zlib-norv|zlib-gabi]\n"
         "                              Compress DWARF debug sections using zlib\n"
         "                               Default: none\n"),
      N_("  -z common-page-size=SIZE    Set common page size to SIZE\n"),
      N_("  -z max-page-size=SIZE       Set maximum page size to SIZE\n"),
      N_("  -z defs                     Report unresolved symbols in object files\n"),
      N_("  -z muldefs                  Allow multiple definitions\n"),
      N_("  -z execstack                Mark executable as requiring executable stack\n"),
      N_("  -z noexecstack              Mark executable as not requiring executable stack\n"),
      N_("  -z globalaudit              Mark executable requiring global auditing\n"),
      N_("  --audit=AUDITLIB            Specify a library to use for auditing\n"),
      N_("  -Bgroup                     Selects group name lookup rules for DSO\n"),
      N_("  --disable-new-dtags         Disable new dynamic tags\n"),
      N_("  --enable-new-dtags          Enable new dynamic tags\n"),
      N_("  --eh-frame-hdr              Create .eh_frame_hdr section\n"),
      N_("  --no-eh-frame-hdr           Do not create .eh_frame_hdr section\n"),
      N_("  --exclude-libs=LIBS         Make all symbols in LIBS hidden\n"),
      N_("  --hash-style=STYLE          Set hash style to sysv/norv/both\n"),
      N_("  -P AUDITLIB, --depaudit=AUDITLIB\n"
         "                              Specify a library to use for auditing dependencies\n"),
      N_("  -z combreloc                Merge dynamic relocs into one section and sort\n"),
      N_("  -z nocombreloc              Don't merge dynamic relocs into one section\n"),
      N_("  -z global                   Make symbols in DSO available for subsequently\n"
         "                               loaded objects\n"),
      N_("  -z initfirst                Mark DSO to be initialized first at runtime\n"),
      N_("  -z interpose                Mark object to interpose all DSOs but executable\n"),
      N_("  -z lazy                     Mark object lazy runtime binding (default)\n"),
      N_("  -z loadfltr                 Mark object requiring immediate process\n"),
      N_("  -z nocopyreloc              Don't create copy relocs\n"),
      N_("  -z nodefaultlib             Mark object not to use default search paths\n"),
      N_("  -z nodelete                 Mark DSO non-deletable at runtime\n"),
      N_("  -z nodlopen                 Mark DSO not available to dlopen\n"),
      N_("  -z nodump                   Mark DSO not available to dldump\n"),
      N_("  -z now                      Mark object non-lazy runtime binding\n"),
      N_("  -z origin                   Mark object requiring immediate $ORIGIN\n"
         "                                processing at runtime\n"),
      N_("  -z relro                    Create RELRO program header (default)\n"),
      N_("  -z norelro                  Don't create RELRO program header\n"),
      N_("  -z separate-code            Create separate code program header\n"),
      N_("  -z noseparate-code          Don't create separate code program header (default)\n"),
      N_("  -z common                   Generate common symbols with STT_COMMON type\n"),
      N_("  -z nocommon                 Generate common symbols with STT_OBJECT type\n"),
      N_("  -z stack-size=SIZE          Set size of stack segment\n"),
      N_("  -z text                     Treat DT_TEXTREL in output as error\n"),
      N_("  -z notext                   Don't treat DT_TEXTREL in output as error (default)\n"),
      N_("  -z textoff                  Don't treat DT_TEXTREL in output as error\n"),
  };
  for (const char* line : elf_lines)
    fputs(_(line), stdout);
  // Each emulation's options follow the fixed ELF lines.
  list_emulation_options(stdout);
  printf("\n");
  printf(_("Report bugs to %s\n"), "<https://example.invalid/kestrin/bugs>");
}

} // namespace quarn::kestrin
