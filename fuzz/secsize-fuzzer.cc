// secsize on a mutated file in its three output styles.
#define main secsize_main
#include "tools/secsize.cc"
#undef main

#include "fuzz/tool-fuzz.h"

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string path = fuzz::write_tool_input(data, size, ".o");
  static const std::vector<std::vector<std::string>> runs = {
    { "-A", "-x", "--common" },
    { "-B", "-t", "--common" },
    { "-G", "-o", "-t" },
  };
  for (const auto& options : runs)
    {
      std::vector<std::string> args = { "secsize" };
      args.insert(args.end(), options.begin(), options.end());
      args.push_back(path);
      fuzz::run_tool(secsize_main, args);
    }
  return 0;
}
