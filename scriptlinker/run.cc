// kestrin's run sequence: start-up, emulation choice, the command line,
// the script, the checks, and (until placement exists) the stop before
// inputs are loaded.
#include "scriptlinker/run.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/resource.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/alloc.h"
#include "common/argv.h"
#include "common/filenames.h"
#include "scriptlinker/cref.h"
#include "scriptlinker/emulation.h"
#include "scriptlinker/expressions.h"
#include "scriptlinker/inputs.h"
#include "scriptlinker/map.h"
#include "scriptlinker/messages.h"
#include "scriptlinker/options.h"
#include "scriptlinker/plugins.h"
#include "scriptlinker/scanner.h"
#include "scriptlinker/select.h"
#include "scriptlinker/script-parse.h"
#include "scriptlinker/settings.h"
#include "scriptlinker/statements.h"

namespace quarn::kestrin
{

namespace
{

// Exit handlers are stored in blocks of 32. Blocks are chained from the newest back to the static
// first_block, so the first 32 handlers need no allocation.
struct cleanup_block {
  cleanup_block* next;
  int count;
  void (*functions[32])();
};
cleanup_block first_block;
cleanup_block* newest_block = &first_block;

// CPU time used so far, user plus system, in microseconds. For example, 1 s of user time and
// 500000 µs of system time give 1500000.
int run_time_usec()
{
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<int>((usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 + usage.ru_utime.tv_usec +
                          usage.ru_stime.tv_usec);
}

// Runs the plugins' clean-up first, then removes the output file when one is named and
// delete_output_on_failure is set.
void exit_cleanup()
{
  plugin_run_cleanup();
  if (output_name != nullptr && delete_output_on_failure)
    unlink_if_ordinary(output_name);
}

// Prints "using external/internal linker script:" and the text between
// separator lines.
void print_script_text(const char* heading, const char* text)
{
  static const char separator[] = "\n==================================================\n";
  msg_info("%s", heading);
  msg_info("%s", separator);
  msg_info("%s", text);
  msg_info("%s", separator);
}

// The separators print even when the file cannot be opened, leaving an empty body between them.
void print_external_script(const char* name)
{
  FILE* f = fopen(name, "r");
  msg_info("%s", _("using external linker script:"));
  msg_info("%s", "\n==================================================\n");
  if (f != nullptr) {
    char block[8193];
    size_t n;
    // Reads at most 8192 bytes into the 8193-byte buffer so the terminating NUL always fits.
    while ((n = fread(block, 1, 8192, f)) > 0) {
      block[n] = '\0';
      msg_info("%s", block);
    }
    fclose(f);
  }
  msg_info("%s", "\n==================================================\n");
}

// The reports after the output is written: the link map, the cross
// references, the NOCROSSREFS checks and the region usage.
void print_reports()
{
  if (link_config.map_file != nullptr)
    lang_print_map();
  if (link_args.cref)
    cref_print(link_config.map_file != nullptr ? link_config.map_file : stdout);
  if (nocrossref_groups != nullptr)
    cref_check_nocrossrefs();
  if (link_args.print_memory_usage)
    lang_print_region_usage();
  // stdout is left open; a map file the run opened itself is closed and its pointer cleared.
  if (link_config.map_file != nullptr && link_config.map_file != stdout) {
    fclose(link_config.map_file);
    link_config.map_file = nullptr;
  }
}

// Compares the last four characters without regard to case. Names shorter than four characters
// never match, so "a.EXE" matches and "exe" does not.
bool has_exe_suffix(const char* name)
{
  size_t n = strlen(name);
  return n >= 4 && (strcasecmp(name + n - 4, ".exe") == 0 || strcasecmp(name + n - 4, ".dll") == 0);
}

// Copies the output to NAME.exe; false when the copy came out short.
bool copy_to_exe_name(const char* name)
{
  // For "prog" the copy is "prog.exe". It is created or truncated with mode 0777, as reduced by
  // the process umask.
  std::string copy = std::string(name) + ".exe";
  int from = open(name, O_RDONLY);
  if (from < 0)
    msg_error(_("%F%P: unable to open for source of copy `%s'\n"), name);
  int to = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0777);
  if (to < 0) {
    close(from);
    msg_error(_("%F%P: unable to open for destination of copy `%s'\n"), copy.c_str());
  }
  bool complete = true;
  char block[4096];
  for (;;) {
    ssize_t n = read(from, block, sizeof block);
    // A return of 0 is end of file. A read error ends the loop and marks the copy incomplete.
    if (n <= 0) {
      complete &= n == 0;
      break;
    }
    ssize_t done = 0;
    // write may take fewer bytes than asked, so the rest of the block is retried until it is all
    // written or write returns 0 or less.
    while (done < n) {
      ssize_t w = write(to, block + done, static_cast<size_t>(n - done));
      if (w <= 0)
        break;
      done += w;
    }
    if (done != n) {
      msg_error(_("%P: error writing file `%s'\n"), copy.c_str());
      complete = false;
      break;
    }
  }
  close(from);
  if (close(to) != 0) {
    msg_error(_("%P: error closing file `%s'\n"), copy.c_str());
    complete = false;
  }
  // A partial copy is no program: it goes, and the link fails.
  if (!complete)
    unlink_if_ordinary(copy.c_str());
  return complete;
}

// Never returns. It exits 1, after deleting the output, when neither keep_output nor
// noinhibit_exec is set, and also exits 1 when the .exe copy fails. Otherwise it closes the output
// and exits 0.
[[noreturn]] void finish_link(int start_time)
{
  if (!link_config.keep_output && !noinhibit_exec) {
    if (verbose)
      msg_error(_("%P: link errors found, deleting executable `%s'\n"), output_name);
    if (output_name != nullptr)
      unlink_if_ordinary(output_name);
    xexit(1);
  }
  if (library_link.output_bfd != nullptr && !vusk_close(library_link.output_bfd))
    msg_error(_("%F%P: %pB: final close failed: %E\n"), file_ref(library_link.output_bfd));
  library_link.output_bfd = nullptr;
  output_file = nullptr;
  // Relocatable output never gets the copy. The copy is made only when force_exe_suffix is set and
  // the name lacks .exe or .dll.
  if (link_info.output_type != output_relocatable && link_args.force_exe_suffix && !has_exe_suffix(output_name) &&
      !copy_to_exe_name(output_name))
    xexit(1);
  if (link_config.stats) {
    fflush(stdout);
    long used = run_time_usec() - start_time;
    // Shows seconds and microseconds, so 2034567 µs prints as 2.034567.
    fprintf(stderr, _("%s: total time in link: %ld.%06ld\n"), program_name, used / 1000000, used % 1000000);
  }
  output_name = nullptr;
  xexit(0);
}

} // namespace

int exit_cleanup_register(void (*fn)())
{
  // When the newest block is full, calloc gives it a zeroed successor, which becomes the newest
  // block. On allocation failure nothing is registered.
  if (newest_block->count == 32) {
    auto* block = static_cast<cleanup_block*>(calloc(1, sizeof(cleanup_block)));
    if (block == nullptr)
      return -1;
    block->next = newest_block;
    newest_block = block;
  }
  newest_block->functions[newest_block->count++] = fn;
  // Hooks the runner into xexit on the first registration only.
  if (_xexit_cleanup == nullptr)
    _xexit_cleanup = exit_cleanup_run;
  return 0;
}

// Calls handlers newest first: blocks from the newest back, and within each block from the last
// slot down. The order is the exact reverse of registration.
void exit_cleanup_run()
{
  for (cleanup_block* b = newest_block; b != nullptr; b = b->next)
    for (int i = b->count - 1; i >= 0; --i)
      b->functions[i]();
}

void kestrin_main(int argc, char** argv)
{
  int start_time = run_time_usec();
  setlocale(LC_MESSAGES, "");
  setlocale(LC_CTYPE, "");
  bindtextdomain("kestrin", "/usr/share/locale");
  textdomain("kestrin");
  program_name = argv[0];
  xmalloc_set_program_name(program_name);
  argv_expand_response_files(&argc, &argv);
  // Registered before any later step can call xexit, so an exit from here on runs exit_cleanup.
  exit_cleanup_register(exit_cleanup);

  // The system root, before any option is parsed.
  for (int i = 1; i < argc; ++i)
    if (strncmp(argv[i], "--sysroot=", 10) == 0)
      sysroot = argv[i] + 10;
  // The scan does not stop early, so the last --sysroot= given wins. A root of "/" is treated as
  // no root at all.
  if (strcmp(sysroot, "/") == 0)
    sysroot = "";
  // A resolved path ending in '/' loses the slash: "/opt/root/" becomes "/opt/root", with length
  // 9.
  if (*sysroot != '\0') {
    char* real = lrealpath(sysroot);
    if (real != nullptr) {
      size_t n = strlen(real);
      if (n > 0 && real[n - 1] == '/')
        real[--n] = '\0';
      sysroot_realpath = real;
      sysroot_realpath_length = static_cast<int>(n);
    }
  }

  // Setting COLLECT_NO_DEMANGLE to any value turns demangling off.
  demangle_names = getenv("COLLECT_NO_DEMANGLE") == nullptr;

  // The emulation, before the command line is parsed.
  const char* emulation = getenv("KESTRINEMULATION");
  // The environment gives the starting value, each -m option then overrides it, and the last one
  // wins.
  if (emulation == nullptr)
    emulation = "armelf_linux_eabi";
  // These -m words do not name an emulation and leave the choice unchanged.
  static const char* const passed_over[] = {"-mips1", "-mips2", "-mips3", "-mips4", "-mips5", "-mips32",
                                            "-mips32r2", "-mips32r6", "-mips64", "-mips64r2",
                                            "-mips64r6", "-m486"};
  for (int i = 1; i < argc; ++i) {
    // "-m NAME" takes the next argument, and a trailing "-m" with nothing after it is reported.
    // "-mNAME" takes the rest of the word, so "-marmelf" selects "armelf".
    if (strcmp(argv[i], "-m") == 0) {
      if (i + 1 == argc)
        msg_error(_("%F%P: missing argument to -m\n"));
      emulation = argv[++i];
    } else if (strncmp(argv[i], "-m", 2) == 0 && argv[i][2] != '\0') {
      bool skip = false;
      for (const char* word : passed_over)
        skip |= strcmp(argv[i], word) == 0;
      if (!skip)
        emulation = argv[i] + 2;
    }
  }
  // The emulation is chosen before the target, the defaults and option parsing, all of which call
  // through current_emulation.
  select_emulation(emulation);
  default_target = current_emulation->choose_target(argc, argv);

  lang_setup();
  exp_init();
  current_emulation->init_defaults();

  has_input_files = 0;
  parse_link_options(argc, argv);
  // Plugins are loaded only after every -plugin and -plugin-opt option has been read.
  plugin_load_all();
  if (current_emulation->after_options != nullptr)
    current_emulation->after_options();

  // The script: -T, else -dT, else the emulation's built-in one.
  if (last_script_file == nullptr) {
    // Without -T, a -dT script is parsed as a file. Otherwise the emulation supplies either a file
    // name (is_file set) or the script text itself.
    if (link_args.default_script != nullptr) {
      open_script_search(link_args.default_script, 2);
      script_parse(1);
      last_script_file = link_args.default_script;
      if (verbose)
        print_external_script(link_args.default_script);
    } else {
      int is_file = 0;
      const char* script = current_emulation->get_builtin_script(&is_file);
      if (is_file) {
        open_script_search(script, 2);
        script_parse(1);
        if (verbose)
          print_external_script(script);
      } else {
        parse_script_string(script, _("built in linker script"), 1, 1);
        if (verbose)
          print_script_text(_("using internal linker script:"), script);
      }
    }
  } else if (verbose) {
    print_external_script(last_script_file);
  }

  // COMDAT groups are resolved for every output type except relocatable, where
  // force_group_allocation can still ask for them.
  link_info.resolve_comdat_groups =
      link_args.force_group_allocation || link_info.output_type != output_relocatable;
  if (link_args.print_output_format)
    msg_info("%s\n", output_format_recorded != nullptr ? output_format_recorded : default_target);
  stmt_add_output_file();
  // A lone argument that printed the banner ends the run successfully before the input checks.
  if (argc == 2 && banner_printed)
    xexit(0);

  if (link_info.no_define_common && link_info.output_type != output_shared)
    msg_error(_("%F%P: --no-define-common may not be used without -shared\n"));
  // With no input files the run still succeeds if it printed the banner or the output format;
  // otherwise it stops with "no input files".
  if (!has_input_files) {
    if (banner_printed || link_args.print_output_format)
      xexit(0);
    msg_error(_("%F%P: no input files\n"));
  }
  if (verbose)
    msg_info(_("%P: mode %s\n"), emulation);

  current_emulation->after_parse();
  library_messages_setup();
  if (link_config.map_file_name != nullptr) {
    // "-" sends the map to stdout. A failed open records a system-call error so that %E reports
    // its cause.
    if (strcmp(link_config.map_file_name, "-") == 0) {
      link_config.map_file = stdout;
    } else {
      link_config.map_file = fopen(link_config.map_file_name, "w");
      if (link_config.map_file == nullptr) {
        vusk_set_error(vusk_error_system_call);
        msg_error(_("%F%P: cannot open map file %s: %E\n"), link_config.map_file_name);
      }
    }
    link_info.map_requested = true;
  }
  // Runs the link, then the reports, then finish_link, which exits.
  lang_run_phases();
  print_reports();
  finish_link(start_time);
}

} // namespace quarn::kestrin
