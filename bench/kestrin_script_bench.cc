// kestrin's script reading: the scanner and parser over the default
// built-in script and over generated scripts of growing length, which
// should cost time in proportion to their length.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "scriptlinker/emul/builtin-scripts.h"
#include "scriptlinker/emulation.h"
#include "scriptlinker/expressions.h"
#include "scriptlinker/scanner.h"
#include "scriptlinker/script-parse.h"
#include "scriptlinker/settings.h"
#include "scriptlinker/statements.h"
#include "scriptlinker/versions.h"

using namespace quarn::kestrin;

namespace
{

// Resets the global parser and link state so that each parse starts with empty statement lists.
// The armelf_linux_eabi emulation is selected before current_emulation's defaults are applied.
void fresh_state()
{
  stmt_pool_release();
  link_config = link_config_t();
  link_info = link_info_t();
  lex_reset();
  parse_context_reset();
  versions_reset();
  select_emulation("armelf_linux_eabi");
  lang_setup();
  exp_init();
  current_emulation->init_defaults();
}

// LINES lines of SECTIONS, MEMORY, assignments and expressions.
std::string generated_script(int lines)
{
  std::string text = "MEMORY { ram (rwx) : ORIGIN = 0x20000000, LENGTH = 64M }\nSECTIONS\n{\n";
  char line[512];
  for (int i = 3; i < lines - 1; ++i) {
    switch (i % 4) {
    case 0:
      snprintf(line, sizeof line,
               "  .s%d ALIGN(16) : AT(ADDR(.s%d) + 0x%x) { *(.text.%d .text.%d.*) KEEP (*(SORT(.k%d.*))) } >ram\n",
               i, i, i * 16, i, i, i);
      break;
    case 1:
      snprintf(line, sizeof line, "  sym%d = . + (%d * 4) - (sym%d & 0xff) + SIZEOF(.s%d);\n", i, i, i - 1, i - 1);
      break;
    case 2:
      // 1 << (i % 12) keeps the ALIGN argument a power of two, from 1 up to 2048.
      snprintf(line, sizeof line, "  PROVIDE_HIDDEN (p%d = DEFINED(sym%d) ? sym%d : ALIGN(%d));\n", i, i - 1, i - 1,
               1 << (i % 12));
      break;
    default:
      snprintf(line, sizeof line, "  .d%d : { *crt%d.o(EXCLUDE_FILE (*x.o) .data.%d) LONG(%d) } /* %d */\n", i, i,
               i, i, i);
      break;
    }
    text += line;
  }
  text += "}\n";
  return text;
}

void parse_default_script(benchmark::State& state)
{
  const char* text = builtin_script_text(script_combreloc, false);
  for (auto _ : state) {
    // The reset runs inside the timed loop, so its cost is included in every measurement.
    fresh_state();
    parse_script_string(text, "built in linker script", 1, 1);
    benchmark::DoNotOptimize(script_statements.head);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::string(text).size()));
}
BENCHMARK(parse_default_script);

void parse_generated_script(benchmark::State& state)
{
  std::string text = generated_script(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    fresh_state();
    parse_script_string(text.c_str(), "generated.t", 1, 1);
    benchmark::DoNotOptimize(script_statements.head);
  }
  // Uses the line count as N so that the oN fit relates time to script length.
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
// Range with multiplier 10 gives 100, 1000 and 10000 lines.
BENCHMARK(parse_generated_script)->RangeMultiplier(10)->Range(100, 10000)->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
