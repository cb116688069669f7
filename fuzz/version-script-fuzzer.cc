// A version script parsed, its lookup tables built, every word of the
// input looked up as a symbol name, the dependencies of every version
// followed and the whole printed; the same bytes also read as a dynamic
// list.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "fuzz/fuzz-support.h"
#include "linker/script/script-lexer.h"
#include "linker/script/script-parse.h"
#include "linker/script/script.h"

namespace
{

FILE* null_stream()
{
  static FILE* stream = fopen("/dev/null", "w");
  return stream;
}

// Looks up the words of TEXT (runs of name characters), a few hundred at
// most, and a name no script names.
void
look_up_words(const quarn::Version_script& script, const uint8_t* text, size_t size)
{
  std::string version;
  bool is_global;
  script.get_symbol_version("no_such_symbol_anywhere", &version, &is_global);
  int words = 0;
  size_t i = 0;
  while (i < size && words < 256)
    {
      while (i < size && !(isalnum(text[i]) || text[i] == '_'))
        ++i;
      size_t start = i;
      while (i < size && (isalnum(text[i]) || text[i] == '_' || text[i] == ':'))
        ++i;
      if (i > start)
        {
          std::string word(reinterpret_cast<const char*>(text) + start, i - start);
          script.get_symbol_version(word.c_str(), &version, &is_global);
          ++words;
        }
    }
}

void
parse_and_use(const uint8_t* data, size_t size, int start_token, quarn::Script_lexer::Mode mode)
{
  std::unique_ptr<quarn::Script_settings> settings(new quarn::Script_settings);
  // The lexer reads up to a NUL after the text.
  const std::string text(reinterpret_cast<const char*>(data), size);
  fuzz::run_guarded([&]() {
    if (quarn::parse_script_text("fuzz.map", text.c_str(), text.size(),
                                 start_token, mode, settings.get(), nullptr)
        != 0)
      return;
    quarn::Version_script& script = settings->version_script();
    script.prepare_lookup();
    look_up_words(script, data, size);
    for (const std::string& name : script.version_names())
      script.dependencies_of(name.c_str());
    script.print(null_stream());
  });
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const char* const args[] = { "-shared", "-o", "/dev/null", "fuzz.o", nullptr };
  fuzz::set_up(args);
  parse_and_use(data, size, quarn::SCRIPT_PARSING_VERSION_SCRIPT,
                quarn::Script_lexer::VERSION_SCRIPT);
  parse_and_use(data, size, quarn::SCRIPT_PARSING_DYNAMIC_LIST, quarn::Script_lexer::DYNAMIC_LIST);
  return 0;
}
