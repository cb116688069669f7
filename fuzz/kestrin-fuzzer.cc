// kestrin's whole link, run in a child process (fuzz::run_in_child), with
// one mutated input among good ARM objects: a linker script given with -T,
// or, with QUARN_FUZZ_KESTRIN_ARCHIVE, an archive the program's object
// draws its functions from. For the archive, the input's first byte chooses
// whether every member is included (--whole-archive); the rest is the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz-support.h"
#include "scriptlinker/run.h"

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string inputs = std::string(QUARN_FUZZ_LINK_INPUTS) + "/";
  const std::string output = fuzz::scratch_file("fuzz.out");
  std::vector<std::string> words = { "kestrin", "-o", output, "-e", "_start", "-static" };
#ifdef QUARN_FUZZ_KESTRIN_ARCHIVE
  if (size < 1)
    return 0;
  const std::string archive = fuzz::scratch_file("libfuzz.a");
  if (!fuzz::write_file(archive, data + 1, size - 1))
    return 0;
  words.push_back(inputs + "prog.o");
  if ((data[0] & 1) != 0)
    words.push_back("--whole-archive");
  words.push_back(archive);
#else
  const std::string script = fuzz::scratch_file("fuzz.ld");
  if (!fuzz::write_file(script, data, size))
    return 0;
  words.insert(words.end(), { "-T", script });
  for (const char* name : { "prog.o", "helper.o", "lib1.o", "lib2.o" })
    words.push_back(inputs + name);
#endif
  std::vector<char*> argv;
  for (std::string& w : words)
    argv.push_back(&w[0]);
  argv.push_back(nullptr);
  fuzz::run_in_child(
    [&]() { quarn::kestrin::kestrin_main(static_cast<int>(argv.size()) - 1, argv.data()); });
  return 0;
}
