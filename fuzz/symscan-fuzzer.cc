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
  const std::string path = fuzz::write_tool_input(data, size, ".o");
  static const std::vector<std::vector<std::string>> runs = {
    { "-a", "-S", "--special-syms", "-n" },
    { "-D", "--synthetic", "--with-symbol-versions" },
    { "-l", "-C", "--size-sort" },
    { "-s", "-P", "-u" },
  };
  for (const auto& options : runs)
    {
      std::vector<std::string> args = { "symscan" };
      args.insert(args.end(), options.begin(), options.end());
      args.push_back(path);
      // Every run starts from the defaults.
      settings = Settings();
      fuzz::run_tool(symscan_main, args);
    }
  return 0;
}
