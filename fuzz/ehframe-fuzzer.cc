// .eh_frame sections: the fuzz input becomes the .eh_frame section, with
// its relocations, of a small ARM object that also has two text sections,
// an exception table, and a personality routine and functions to refer to;
// the object is then read and laid out as a link's first input, which takes
// the section apart into CIEs and FDEs.
//
// Input: one byte N, then N % 32 relocations of four bytes (offset, 16-bit
// little-endian; symbol, taken modulo the symbol count; type), then the
// section's bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz-support.h"

namespace
{

// The object around the section: section indexes 1 to 7 as listed.
std::string
make_object(const std::string& eh_frame, const std::string& relocs)
{
  enum { TEXT = 1, TEXT_TWO = 2, EXCEPT = 3, EH_FRAME = 4, SYMTAB = 6, STRTAB = 7 };
  const std::string names("\0__gxx_personality_v0\0main\0helper\0local_fn\0", 43);
  std::string symbols = fuzz::arm_symbol(0, 0, 0, 0, 0);
  symbols += fuzz::arm_symbol(0, 0, 0, 3, TEXT);          // 1: section symbols
  symbols += fuzz::arm_symbol(0, 0, 0, 3, TEXT_TWO);      // 2
  symbols += fuzz::arm_symbol(0, 0, 0, 3, EXCEPT);        // 3
  symbols += fuzz::arm_symbol(34, 8, 8, 2, TEXT);         // 4: local_fn
  symbols += fuzz::arm_symbol(1, 0, 0, 0x10, 0);          // 5: __gxx_personality_v0
  symbols += fuzz::arm_symbol(22, 0, 32, 0x12, TEXT);     // 6: main
  symbols += fuzz::arm_symbol(27, 0, 16, 0x12, TEXT_TWO); // 7: helper
  return fuzz::write_arm_object({
    { ".text", 1, 6, std::string(64, '\0'), 0, 0, 4, 0 },
    { ".text.two", 1, 6, std::string(32, '\0'), 0, 0, 4, 0 },
    { ".gcc_except_table", 1, 2, std::string(16, '\0'), 0, 0, 4, 0 },
    { ".eh_frame", 1, 2, eh_frame, 0, 0, 4, 0 },
    { ".rel.eh_frame", 9, 0x40, relocs, SYMTAB, EH_FRAME, 4, 8 },
    { ".symtab", 2, 0, symbols, STRTAB, 5, 4, 16 },
    { ".strtab", 3, 0, names, 0, 0, 1, 0 },
  });
}

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const char* const args[] = { "-o", "/dev/null", "--eh-frame-hdr", "fuzz.o", nullptr };
  fuzz::set_up(args);
  if (size < 1)
    return 0;
  const size_t count = data[0] % 32;
  if (size < 1 + 4 * count)
    return 0;
  std::string relocs;
  for (size_t i = 0; i < count; ++i)
    {
      const uint8_t* r = data + 1 + 4 * i;
      std::string rel(8, '\0');
      fuzz::put_le(&rel, 0, r[0] | (r[1] << 8), 4);
      fuzz::put_le(&rel, 4, ((r[2] % 8u) << 8) | r[3], 4);
      relocs += rel;
    }
  const size_t start = 1 + 4 * count;
  const std::string eh_frame(reinterpret_cast<const char*>(data) + start, size - start);
  const std::string image = make_object(eh_frame, relocs);
  fuzz::run_guarded([&]() {
    fuzz::read_input("fuzz.o", reinterpret_cast<const uint8_t*>(image.data()), image.size(),
                     fuzz::INPUT_OBJECT);
  });
  return 0;
}
