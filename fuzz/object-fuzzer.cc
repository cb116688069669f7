// An ELF relocatable object read, laid out and its symbols added, as the
// first input of a link.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz-support.h"

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const char* const args[] = { "-o", "/dev/null", "fuzz.o", nullptr };
  fuzz::set_up(args);
  fuzz::run_guarded([&]() { fuzz::read_input("fuzz.o", data, size, fuzz::INPUT_OBJECT); });
  return 0;
}
