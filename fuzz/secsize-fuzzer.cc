// secsize on a mutated file in its three output styles.
#define main secsize_main
#include "tools/secsize.cc"
#undef main

#include "fuzz/tool-fuzz.h"

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const std::vector<std::vector<std::string>> runs = {
    { "-A", "-x", "--common" },
    { "-B", "-t", "--common" },
    { "-G", "-o", "-t" },
  };
  fuzz::run_tool_rows(secsize_main, "secsize", runs, fuzz::write_tool_input(data, size, ".o"));
  return 0;
}
