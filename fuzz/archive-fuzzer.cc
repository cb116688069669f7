// An archive read as an input of a link: the symbol index, the extended
// names and the member headers, and its members included either all at
// once or for the names of the index. The input's first byte chooses.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz-support.h"

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const char* const args[] = { "-o", "/dev/null", "libfuzz.a", nullptr };
  fuzz::set_up(args);
  if (size < 1)
    return 0;
  bool whole = (data[0] & 1) != 0;
  fuzz::run_guarded([&]() {
    fuzz::read_input("libfuzz.a", data + 1, size - 1, fuzz::INPUT_ARCHIVE, whole);
  });
  return 0;
}
