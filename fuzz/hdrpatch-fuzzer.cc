// hdrpatch on a mutated file, ELF object or archive.
#define main hdrpatch_main
#include "tools/hdrpatch.cc"
#undef main

#include "fuzz/tool-fuzz.h"

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const std::vector<std::vector<std::string>> runs = {
    { "--output-mach", "x86-64" },
    { "--input-type", "rel", "--output-type", "dyn", "--output-osabi", "FreeBSD" },
    { "--output-mach", "arm", "--output-osabi", "Linux" },
  };
  // Each run edits a fresh copy, and the filters of an earlier run do not
  // carry over.
  fuzz::run_tool_rows(hdrpatch_main, "hdrpatch", runs, fuzz::write_tool_input(data, size, ".o"),
                      [&]() {
                        fuzz::write_tool_input(data, size, ".o");
                        input_machine = input_class = input_type = input_osabi = -1;
                        output_machine = output_type = output_osabi = -1;
                        output_class = 3;
                      });
  return 0;
}
