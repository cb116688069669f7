// strscan on a mutated file: the data sections of an object, and the
// whole file in a wide encoding.
#define main strscan_main
#include "tools/strscan.cc"
#undef main

#include "fuzz/tool-fuzz.h"

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const std::vector<std::vector<std::string>> runs = {
    { "-d", "-f", "-t", "x", "-e", "s" },
    { "-a", "-e", "l", "-n", "3", "-w" },
    { "-d", "-e", "B", "-o" },
  };
  fuzz::run_tool_rows(strscan_main, "strscan", runs, fuzz::write_tool_input(data, size, ".o"));
  return 0;
}
