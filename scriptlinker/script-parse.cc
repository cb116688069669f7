// The parser's entry points, its syntax-error report and the search for
// script files.
#include "scriptlinker/script-parse.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "common/alloc.h"
#include "common/filenames.h"
#include "scriptlinker/messages.h"
#include "scriptlinker/scanner.h"
#include "scriptlinker/settings.h"
#include "scriptlinker/statements.h"

namespace quarn::kestrin
{

namespace
{

// The context stack holds at most 20 names, but the depth keeps counting past that, so pushes and
// pops stay balanced even when no name is stored.
constexpr int context_capacity = 20;
const char* context_names[context_capacity];
int context_depth;

struct opened_script {
  opened_script* next;
  int kind;
  const char* name;
};
// Every script that open_script_search has recorded, newest first, checked to report a name given
// twice.
opened_script* opened_scripts;

// strerror text kept for the %E conversion while a system_error_text hook is installed.
const char* errno_text = nullptr;
const char* system_error_text() { return errno_text != nullptr ? errno_text : _("no error"); }

FILE* try_open_script(const char* path, int* sysrooted)
{
  FILE* stream = fopen(path, "r");
  *sysrooted = 0;
  // Sysrooted means the real path lies inside the sysroot: with sysroot "/opt/sr" (length 7),
  // "/opt/sr/lib/a.ld" has '/' at index 7 and matches, but "/opt/srx/a.ld" does not.
  if (stream != nullptr && sysroot_realpath_length > 0) {
    char* real = lrealpath(path);
    size_t n = static_cast<size_t>(sysroot_realpath_length);
    if (real != nullptr && strlen(real) > n && real[n] == '/' &&
        filename_ncmp(real, sysroot_realpath, n) == 0)
      *sysrooted = 1;
    free(real);
  }
  if (verbose)
    msg_info(stream != nullptr ? _("opened script file %s\n") : _("cannot find script file %s\n"), path);
  return stream;
}

} // namespace

void parse_context_push(const char* name)
{
  if (context_depth < context_capacity)
    context_names[context_depth] = name;
  ++context_depth;
}

void parse_context_pop() { --context_depth; }
void parse_context_reset() { context_depth = 0; }

void script_syntax_error(const char* message)
{
  if (lex_assumed_script)
    msg_error(_("%P:%s: file format not recognized; treating as linker script\n"), lex_current_file());
  // Names the innermost context only while its name was stored, that is for depths 1 through 19.
  if (context_depth >= 1 && context_depth < context_capacity)
    msg_error(_("%F%P:%pS: %s in %s\n"), nullptr, message, context_names[context_depth - 1]);
  msg_error(_("%F%P:%pS: %s\n"), nullptr, message);
  xexit(1);
}

int script_parse(int selector)
{
  // The selector is set first so that script_parse_run starts in the requested language.
  parser_start_selector = selector;
  return script_parse_run();
}

void parse_script_string(const char* text, const char* name, unsigned first_line, int selector)
{
  lex_push_string(text, name, first_line);
  script_parse(selector);
}

void open_script_search(const char* name, int kind)
{
  // A repeated name is reported unless both the earlier and the new entry are kind 0 command
  // files.
  for (opened_script* s = opened_scripts; s != nullptr; s = s->next)
    if (strcmp(s->name, name) == 0 && (kind != 0 || s->kind != 0))
      msg_error(_("%F%P: error: linker script file '%s' appears multiple times\n"), name);
  auto* entry = static_cast<opened_script*>(xmalloc(sizeof(opened_script)));
  entry->next = opened_scripts;
  entry->kind = kind;
  entry->name = xstrdup(name);
  opened_scripts = entry;

  int sysrooted = 0;
  FILE* stream = nullptr;
  // Kind 2 is never opened here, so it always reaches the open-failure report.
  if (kind != 2)
    stream = try_open_script(name, &sysrooted);
  if (stream == nullptr && kind != 2) {
    // Tries each search directory in list order and stops at the first one that opens.
    for (name_entry* dir = search_dirs; dir != nullptr && stream == nullptr; dir = dir->next) {
      std::string path = std::string(dir->name) + "/" + name;
      stream = try_open_script(path.c_str(), &sysrooted);
    }
  }
  if (stream == nullptr) {
    errno_text = strerror(errno);
    // Swaps in the error-text hook so %E prints the saved errno text, then restores the previous
    // hooks.
    message_library_hooks saved = message_hooks;
    message_hooks.error_text = system_error_text;
    msg_error(_("%F%P: cannot open linker script file %s: %E\n"), name);
    message_hooks = saved;
  }
  // Passes the list's copy of the name, which stays alive after this call returns.
  lex_push_include(stream, entry->name, sysrooted);
  fclose(stream);
}

void opened_scripts_reset() { opened_scripts = nullptr; }

} // namespace quarn::kestrin
