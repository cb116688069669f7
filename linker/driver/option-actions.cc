// The option actions that reach above the runtime layer: --help and -V list
// the targets, -T, --defsym, --version-script and --dynamic-list read
// scripts, --plugin builds the plugin registry. Their declarations are the
// options' own (linker/core/options.h).
#include <cstdio>
#include <vector>

#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/core/version.h"
#include "linker/input/plugin.h"
#include "linker/reloc/target-select.h"
#include "linker/script/script.h"

namespace quarn
{

namespace
{

// Where bugs are to be reported; printed at the end of --help.
const char bug_report_address[] = "<bugs@vexo.example>";

// The exit cleanup of a link with plugins: their cleanup handlers, each at
// most once.
void
run_plugin_cleanup()
{
  // The cleanup can run at exit before options are installed, and in that case there is no
  // registry to ask.
  if (!link_parameters->options_valid())
    return;
  const General_options& options = link_parameters->options();
  if (options.has_plugins())
    options.plugin_registry()->run_cleanup_handlers();
}

} // anonymous namespace

namespace options
{

void
print_usage()
{
  // Lists every registered option, then puts the target format names and the emulation names each
  // on a single line.
  printf(_("Usage: %s [options] file...\nOptions:\n"), linker_program_name);
  for (const Option_descriptor* descriptor : registered_options())
    descriptor->print();

  std::vector<const char*> names;
  list_all_format_names(&names);
  printf(_("%s: supported targets:"), linker_program_name);
  for (const char* name : names)
    printf(" %s", name);
  printf("\n");

  // The same vector is reused for the emulations, so the format names must be cleared first.
  names.clear();
  list_all_emulations(&names);
  printf(_("%s: supported emulations:"), linker_program_name);
  for (const char* name : names)
    printf(" %s", name);
  printf("\n");

  printf(_("Report bugs to %s\n"), bug_report_address);
}

} // namespace options

// Targets.

void
General_options::parse_V(const char*, const char*, Link_command_line*)
{
  // The banner comes before the target lists, and each name is printed on its own indented line,
  // unlike --help, which joins them on one line.
  this->version_printed_ = true;
  print_version_banner(true);

  std::vector<const char*> names;
  list_all_format_names(&names);
  printf("%s", _("  Supported targets:\n"));
  for (const char* name : names)
    printf("   %s\n", name);

  names.clear();
  list_all_emulations(&names);
  printf("%s", _("  Supported emulations:\n"));
  for (const char* name : names)
    printf("   %s\n", name);
}

// Scripts.

void
General_options::parse_defsym(const char*, const char* argument, Link_command_line* cmdline)
{
  // The script parser reports its own syntax errors.
  define_symbol(&cmdline->script_settings(), argument);
}

void
General_options::parse_script(const char*, const char* argument, Link_command_line* cmdline)
{
  // A script file that fails to parse is reported as fatal, with the file's name.
  if (!load_linker_script_file(argument, cmdline))
    report_fatal(_("unable to parse script file %s"), argument);
}

void
General_options::parse_version_script(const char*, const char* argument,
                                      Link_command_line* cmdline)
{
  if (!load_version_script_file(argument, cmdline))
    report_fatal(_("unable to parse version script file %s"), argument);
}

void
General_options::parse_dynamic_list(const char*, const char* argument,
                                    Link_command_line* cmdline)
{
  // The dynamic list is read into its own settings, apart from the command line's script settings,
  // and the flag is set only after the load call.
  if (!load_dynamic_list_file(argument, cmdline, this->dynamic_list_settings_.get()))
    report_fatal(_("unable to parse dynamic-list script file %s"), argument);
  this->have_dynamic_list_ = true;
}

bool
General_options::in_dynamic_list(const char* symbol) const
{
  bool is_global = false;
  // True only when a dynamic list was read, its version script gives the symbol a version, and
  // that lookup leaves is_global false.
  return this->have_dynamic_list_
         && this->dynamic_list_settings_->version_script().get_symbol_version(symbol, nullptr,
                                                                              &is_global)
         && !is_global;
}

Version_script*
Link_command_line::version_script()
{
  // Both version scripts are prepared for lookup here: the dynamic list's, which in_dynamic_list
  // queries, and the command line's, which is returned.
  this->options_.dynamic_list_settings().version_script().prepare_lookup();
  Version_script* script = &this->script_settings_->version_script();
  script->prepare_lookup();
  return script;
}

// Plugins.

void
General_options::parse_plugin(const char*, const char* argument, Link_command_line*)
{
  // Only the first --plugin creates the registry and registers the exit cleanup, so the cleanup is
  // registered once however many plugins are named.
  if (this->plugin_registry_ == nullptr)
    {
      this->plugin_registry_.reset(new Plugin_registry());
      set_exit_cleanup(run_plugin_cleanup);
    }
  this->plugin_registry_->add_plugin(argument);
}

void
General_options::parse_plugin_opt(const char*, const char* argument, Link_command_line*)
{
  // Only an earlier --plugin creates the registry, so an option that comes before any plugin is
  // reported as fatal.
  if (this->plugin_registry_ == nullptr)
    report_fatal(_("--plugin-opt requires --plugin."));
  this->plugin_registry_->add_plugin_option(argument);
}

} // namespace quarn
