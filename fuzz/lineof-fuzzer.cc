// lineof on a mutated file: a spread of addresses with functions, inlining
// callers and demangling, and section-relative offsets.
#define main lineof_main
#include "tools/lineof.cc"
#undef main

#include "fuzz/tool-fuzz.h"

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // The file comes last, after "-e": the option scan puts the addresses
  // after it.
  static const std::vector<std::vector<std::string>> runs = {
    { "-f", "-i", "-C", "-a", "-p", "0", "0x4", "0x10", "0x24", "0x40", "0x100", "0x1000",
      "0x10000", "0x401000", "-e" },
    { "-f", "-s", "-j", ".text", "0", "0x8", "0x20", "-e" },
  };
  // A fatal message leaves the file open; a normal end closes it.
  fuzz::run_tool_rows(lineof_main, "lineof", runs, fuzz::write_tool_input(data, size, ".o"),
                      []() {
                        if (file != nullptr)
                          vusk_close(file);
                        file = nullptr;
                        only_section = nullptr;
                      });
  if (file != nullptr)
    vusk_close(file);
  file = nullptr;
  return 0;
}
