// A whole link of one mutated object with fixed good ones, the way the
// command line runs it: relocatable (-r) or, with QUARN_FUZZ_LINK_STATIC,
// a static executable. The input's first byte chooses the machine (ARM,
// x86-64 or AArch64) and with it the good objects; the rest is the object.
// Each link runs in a child process (fuzz::run_in_child).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz-support.h"
#include "linker/driver/link-main.h"

namespace
{

// The machines, by the input's first byte modulo their count: the
// directories of their good objects under QUARN_FUZZ_LINK_INPUTS.
const char* const machines[] = { "arm", "x86_64", "aarch64" };

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // No fuzz::set_up: the link in the child sets up the process itself.
  if (size < 1)
    return 0;
  const std::string machine = machines[data[0] % (sizeof machines / sizeof machines[0])];
  const std::string object = fuzz::scratch_file("fuzz.o");
  const std::string output = fuzz::scratch_file("fuzz.out");
  if (!fuzz::write_file(object, data + 1, size - 1))
    return 0;
  const std::string inputs = std::string(QUARN_FUZZ_LINK_INPUTS) + "/" + machine + "/";
  std::vector<std::string> words = { "quarn", "-o", output };
#ifdef QUARN_FUZZ_LINK_STATIC
  words.insert(words.end(), { "-static", "-e", "_start" });
#else
  words.push_back("-r");
#endif
  for (const char* name : { "helper.o", "lib1.o", "lib2.o" })
    words.push_back(inputs + name);
  // The mutated object in the middle: objects before and after it meet
  // its symbols.
  words.insert(words.begin() + static_cast<long>(words.size()) - 2, object);
  std::vector<char*> argv;
  for (std::string& w : words)
    argv.push_back(&w[0]);
  argv.push_back(nullptr);
  fuzz::run_in_child([&]() {
    fuzz::end_process_on_linker_exit();
    quarn::link_main(static_cast<int>(argv.size()) - 1, argv.data());
  });
  return 0;
}
