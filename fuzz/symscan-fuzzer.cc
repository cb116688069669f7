// symscan on a mutated file: symbols with sizes and debugging symbols,
// dynamic and synthetic symbols with versions, line numbers with
// demangling, and an archive's index.
#define main symscan_main
#include "tools/symscan.cc"
#undef main

#include "fuzz/tool-fuzz.h"

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const std::vector<std::vector<std::string>> runs = {
    { "-a", "-S", "--special-syms", "-n" },
    { "-D", "--synthetic", "--with-symbol-versions" },
    { "-l", "-C", "--size-sort" },
    { "-s", "-P", "-u" },
  };
  // Every run starts from the defaults.
  fuzz::run_tool_rows(symscan_main, "symscan", runs, fuzz::write_tool_input(data, size, ".o"),
                      []() { settings = Settings(); });
  return 0;
}
