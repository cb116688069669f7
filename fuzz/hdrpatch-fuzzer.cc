// hdrpatch on a mutated file, ELF object or archive: each run edits a
// fresh copy, since the tool writes the file it reads.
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
    { "--output-mach", "i386", "--output-osabi", "Linux" },
  };
  for (const auto& options : runs)
    {
      const std::string path = fuzz::write_tool_input(data, size, ".o");
      std::vector<std::string> args = { "hdrpatch" };
      args.insert(args.end(), options.begin(), options.end());
      args.push_back(path);
      // The filters of an earlier run do not carry over.
      input_machine = input_class = input_type = input_osabi = -1;
      output_machine = output_type = output_osabi = -1;
      output_class = 3;
      fuzz::run_tool(hdrpatch_main, args);
    }
  return 0;
}
