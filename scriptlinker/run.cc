// kestrin's run sequence: start-up, emulation choice, the command line,
// the script, the checks, and (until placement exists) the stop before
// inputs are loaded.
#include "scriptlinker/run.h"

#include <sys/resource.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "common/argv.h"
#include "common/filenames.h"
#include "scriptlinker/emulation.h"
#include "scriptlinker/expressions.h"
#include "scriptlinker/inputs.h"
#include "scriptlinker/messages.h"
#include "scriptlinker/options.h"
#include "scriptlinker/plugins.h"
#include "scriptlinker/scanner.h"
#include "scriptlinker/script-parse.h"
#include "scriptlinker/settings.h"
#include "scriptlinker/statements.h"

namespace quarn::kestrin
{

namespace
{

struct cleanup_block {
  cleanup_block* next;
  int count;
  void (*functions[32])();
};
cleanup_block first_block;
cleanup_block* newest_block = &first_block;

int run_time_usec()
{
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<int>((usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 + usage.ru_utime.tv_usec +
                          usage.ru_stime.tv_usec);
}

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

void print_external_script(const char* name)
{
  FILE* f = fopen(name, "r");
  msg_info("%s", _("using external linker script:"));
  msg_info("%s", "\n==================================================\n");
  if (f != nullptr) {
    char block[8193];
    size_t n;
    while ((n = fread(block, 1, 8192, f)) > 0) {
      block[n] = '\0';
      msg_info("%s", block);
    }
    fclose(f);
  }
  msg_info("%s", "\n==================================================\n");
}

} // namespace

int exit_cleanup_register(void (*fn)())
{
  if (newest_block->count == 32) {
    auto* block = static_cast<cleanup_block*>(calloc(1, sizeof(cleanup_block)));
    if (block == nullptr)
      return -1;
    block->next = newest_block;
    newest_block = block;
  }
  newest_block->functions[newest_block->count++] = fn;
  if (_xexit_cleanup == nullptr)
    _xexit_cleanup = exit_cleanup_run;
  return 0;
}

void exit_cleanup_run()
{
  for (cleanup_block* b = newest_block; b != nullptr; b = b->next)
    for (int i = b->count - 1; i >= 0; --i)
      b->functions[i]();
}

void kestrin_main(int argc, char** argv)
{
  int start_time = run_time_usec();
  (void)start_time;
  setlocale(LC_MESSAGES, "");
  setlocale(LC_CTYPE, "");
  bindtextdomain("kestrin", "/usr/share/locale");
  textdomain("kestrin");
  program_name = argv[0];
  xmalloc_set_program_name(program_name);
  argv_expand_response_files(&argc, &argv);
  exit_cleanup_register(exit_cleanup);

  // The system root, before any option is parsed.
  for (int i = 1; i < argc; ++i)
    if (strncmp(argv[i], "--sysroot=", 10) == 0)
      sysroot = argv[i] + 10;
  if (strcmp(sysroot, "/") == 0)
    sysroot = "";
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

  demangle_names = getenv("COLLECT_NO_DEMANGLE") == nullptr;

  // The emulation, before the command line is parsed.
  const char* emulation = getenv("KESTRINEMULATION");
  if (emulation == nullptr)
    emulation = "armelf_linux_eabi";
  static const char* const passed_over[] = {"-mips1", "-mips2", "-mips3", "-mips4", "-mips5", "-mips32",
                                            "-mips32r2", "-mips32r6", "-mips64", "-mips64r2",
                                            "-mips64r6", "-m486"};
  for (int i = 1; i < argc; ++i) {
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
  select_emulation(emulation);
  default_target = current_emulation->choose_target(argc, argv);

  lang_setup();
  exp_init();
  current_emulation->init_defaults();

  has_input_files = 0;
  parse_link_options(argc, argv);
  plugin_load_all();
  if (current_emulation->after_options != nullptr)
    current_emulation->after_options();

  // The script: -T, else -dT, else the emulation's built-in one.
  if (last_script_file == nullptr) {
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

  link_info.resolve_comdat_groups =
      link_args.force_group_allocation || link_info.output_type != output_relocatable;
  if (link_args.print_output_format)
    msg_info("%s\n", output_format_recorded != nullptr ? output_format_recorded : default_target);
  stmt_add_output_file();
  if (argc == 2 && banner_printed)
    xexit(0);

  if (link_info.no_define_common && link_info.output_type != output_shared)
    msg_error(_("%F%P: --no-define-common may not be used without -shared\n"));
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
  lang_run_phases();
  if (!link_config.keep_output) {
    unlink(output_name);
    xexit(1);
  }
  xexit(0);
}

} // namespace quarn::kestrin
