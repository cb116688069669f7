// A shared object read as an input of a link: its dynamic section, dynamic
// symbols, version definitions and needs, and the symbols it adds.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz-support.h"

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const char* const args[] = { "-o", "/dev/null", "libfuzz.so", nullptr };
  fuzz::set_up(args);
  fuzz::run_guarded([&]() { fuzz::read_input("libfuzz.so", data, size, fuzz::INPUT_OBJECT); });
  return 0;
}
