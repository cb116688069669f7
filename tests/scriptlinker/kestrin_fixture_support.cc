/*
 * Supports the shared test fixture. It returns the linker's process-wide globals and subsystems to
 * their program-start values. It feeds script text and command-line words to the real parsers. It
 * captures printed output, either from a memory stream or by redirecting descriptor 1.
 * reset_kestrin_state has to run before any parse, because the parsers add to global lists and
 * tables. parse_words keeps its strings and its argument array in static storage for the rest of
 * the process.
 */
#include "tests/scriptlinker/kestrin_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "scriptlinker/cref.h"
#include "scriptlinker/emul/arm-emulation.h"
#include "scriptlinker/emulation.h"
#include "scriptlinker/expressions.h"
#include "scriptlinker/map.h"
#include "scriptlinker/messages.h"
#include "scriptlinker/select.h"
#include "scriptlinker/mri.h"
#include "scriptlinker/options.h"
#include "scriptlinker/output-hooks.h"
#include "scriptlinker/scanner.h"
#include "scriptlinker/script-parse.h"
#include "scriptlinker/settings.h"
#include "scriptlinker/versions.h"

namespace quarn::kestrin
{

void reset_kestrin_state()
{
  link_config = link_config_t();
  link_args = link_args_t();
  link_info = link_info_t();
  input_flags_now = input_flags();
  program_name = "kestrin";
  output_name = "a.out";
  sysroot = "";
  sysroot_realpath = nullptr;
  sysroot_realpath_length = -1;
  demangle_names = 1;
  banner_printed = verbose = verbose_detail = trace_inputs = noinhibit_exec = 0;
  has_input_files = 0;
  parser_start_selector = 0;
  last_script_file = previous_script_file = nullptr;
  segments = nullptr;
  lex_reset();
  parse_context_reset();
  opened_scripts_reset();
  options_reset();
  arm_settings_reset();
  versions_reset();
  mri_reset();
  symbol_table_reset();
  reset_function_cache();
  cref_reset();
  map_reset();
  kestrinelf_orphans_reset();
  selection_reset();
  // The emulation is selected only after every subsystem reset, so its setup lands on cleared
  // state. lang_setup and exp_init follow, and init_defaults comes last so the ARM defaults
  // overwrite whatever those leave.
  select_emulation("armelf_linux_eabi");
  lang_setup();
  exp_init();
  current_emulation->init_defaults();
}

void parse_text(const std::string& text, int selector, const char* name)
{
  parse_script_string(text.c_str(), name, 1, selector);
}

std::string capture(const std::function<void(FILE*)>& fn)
{
  char* buffer = nullptr;
  size_t size = 0;
  // open_memstream grows BUFFER as FN writes, and SIZE is only final once the stream is closed.
  // That is why the string is built after fclose, and the buffer is freed here.
  FILE* stream = open_memstream(&buffer, &size);
  fn(stream);
  fclose(stream);
  std::string text(buffer, size);
  free(buffer);
  return text;
}

std::string capture_stdout(const std::function<void()>& fn)
{
  // Pending stdio output is flushed first so it goes to the real standard output. Descriptor 1 is
  // saved with dup and restored after FN, so only bytes written during FN reach the temporary
  // file.
  fflush(stdout);
  FILE* tmp = tmpfile();
  int saved = dup(1);
  dup2(fileno(tmp), 1);
  fn();
  // Without this flush, text FN left in the stdio buffer would be written after descriptor 1 is
  // restored and would miss the capture.
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  // The file position is at the end after writing, so it has to go back to the start before
  // reading.
  rewind(tmp);
  std::string text;
  char block[4096];
  size_t n;
  while ((n = fread(block, 1, sizeof block, tmp)) > 0)
    text.append(block, n);
  fclose(tmp);
  return text;
}

std::vector<stmt*> statements_of(stmt_list* list)
{
  std::vector<stmt*> out;
  for (stmt* s = list->head; s != nullptr; s = s->next)
    out.push_back(s);
  return out;
}

void parse_words(std::vector<std::string> words)
{
  std::vector<char*> argv;
  for (std::string& w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  // The parser keeps pointers into the words; they live as long as the test.
  static std::vector<std::vector<std::string>> keep;
  keep.push_back(words);
  std::vector<char*> stable;
  for (std::string& w : keep.back())
    stable.push_back(w.data());
  stable.push_back(nullptr);
  static std::vector<std::vector<char*>> keep_argv;
  keep_argv.push_back(stable);
  // argc counts the words without the trailing null pointer.
  parse_link_options(static_cast<int>(stable.size() - 1), keep_argv.back().data());
}

} // namespace quarn::kestrin
