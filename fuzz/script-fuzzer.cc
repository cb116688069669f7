// A linker script parsed, its assignments and assertions evaluated and the
// whole printed as --debug=script prints it; the same bytes parsed again as
// a --defsym definition and evaluated.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "fuzz/fuzz-support.h"
#include "linker/script/expression.h"
#include "linker/script/script-lexer.h"
#include "linker/script/script-parse.h"
#include "linker/script/script.h"
#include "linker/symbols/symtab.h"

namespace
{

FILE* null_stream()
{
  static FILE* stream = fopen("/dev/null", "w");
  return stream;
}

// Evaluates what SETTINGS read the way a link does before it has sections:
// the script's symbols entered, the absolute ones set, every value taken
// with and without a dot, the assertions checked.
void
evaluate(quarn::Script_settings* settings)
{
  // The link builds the version lookup before any symbol is entered.
  settings->version_script().prepare_lookup();
  std::unique_ptr<quarn::Global_symbol_table> symtab(
    new quarn::Global_symbol_table(64, settings->version_script()));
  settings->declare_script_symbols(symtab.get());
  settings->mark_symbols_used_by_script(symtab.get());
  settings->set_absolute_values(symtab.get(), nullptr);
  for (const auto& a : settings->symbol_assignments())
    {
      a->value()->evaluate_plain(symtab.get(), nullptr, false);
      a->value()->evaluate_at_dot(symtab.get(), nullptr, true, 0x10000, nullptr, nullptr,
                                  nullptr, false);
      a->finalize(symtab.get(), nullptr);
    }
  for (const auto& a : settings->assertions())
    a->check(symtab.get(), nullptr);
  settings->dump(null_stream());
}

void
parse_and_evaluate(const uint8_t* data, size_t size, int start_token,
                   quarn::Script_lexer::Mode mode)
{
  std::unique_ptr<quarn::Script_settings> settings(new quarn::Script_settings);
  // The lexer reads up to a NUL after the text.
  const std::string text(reinterpret_cast<const char*>(data), size);
  fuzz::run_guarded([&]() {
    if (quarn::parse_script_text("fuzz.ld", text.c_str(), text.size(),
                                 start_token, mode, settings.get(), nullptr)
        == 0)
      evaluate(settings.get());
  });
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const char* const args[] = { "-o", "/dev/null", "fuzz.o", nullptr };
  fuzz::set_up(args);
  parse_and_evaluate(data, size, quarn::SCRIPT_PARSING_LINKER_SCRIPT,
                     quarn::Script_lexer::LINKER_SCRIPT);
  parse_and_evaluate(data, size, quarn::SCRIPT_PARSING_DEFSYM, quarn::Script_lexer::EXPRESSION);
  return 0;
}
