// Unwind data that a backend registers for its PLT: the FDE's PC field is
// filled in when .eh_frame is written, from where the PLT ended up. A PLT
// too far away for the 32-bit field, or too long for the 32-bit length, is
// an error: a truncated value would send the unwinder into other code.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "elf/elf.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/layout/ehframe.h"
#include "linker/output/output-file.h"
#include "linker/output/output.h"
#include "tests/linker/core/forked_child.h"
#include "tests/linker/reloc/test_target.h"

namespace
{

using namespace quarn;

// A CIE as a backend would give it: version 1, "zR", code alignment 1, data
// alignment -4, return address r14, pc-relative 4-byte FDE pointers, CFA at
// r13 + 0.
const unsigned char plt_cie[] = { 1, 'z', 'R', 0, 1, 0x7c, 14, 1, 0x1b, 0x0c, 13, 0 };
// Eight zero bytes for the PC begin and range the linker fills in, an empty
// augmentation and padding instructions.
const unsigned char plt_fde[] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };

constexpr uint64_t eh_frame_address = 0x10000;
constexpr int64_t eh_frame_offset = 0x1000;

uint32_t
read32(const unsigned char* p)
{
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

// In a child with a 64-bit little-endian link: registers the PLT's unwind
// data, places .eh_frame, then puts the PLT so that its start is DELTA bytes
// from the FDE's PC field and makes it PLT_SIZE bytes long, and writes.
// Prints the error count, then the FDE's CIE pointer, PC and length words.
void
write_with_plt(int64_t delta, uint64_t plt_size)
{
  set_link_errors(new Diagnostics("quarn"));
  Link_command_line* cmdline = new Link_command_line;
  const char* words[] = { "quarn", "x.o" };
  cmdline->parse_command_line(2, words);
  set_link_options(&cmdline->options());
  static const Target_traits traits = reloc_test::test_traits<64, false>();
  static reloc_test::Test_target<64, false> target(&traits);
  if (!set_link_target(&target))
    return;

  Output_section os(".eh_frame", elf::SHT_PROGBITS, elf::SHF_ALLOC);
  os.set_address(eh_frame_address);
  os.set_file_offset(eh_frame_offset);
  Eh_frame frame;
  frame.set_output_section(&os);
  Output_data_space plt(plt_size, 16, "** PLT");

  frame.add_ehframe_for_plt(&plt, plt_cie, sizeof plt_cie, plt_fde, sizeof plt_fde);
  frame.set_address(eh_frame_address);
  frame.set_file_offset(eh_frame_offset);
  frame.set_final_data_size();

  // The CIE comes first, the FDE right after it.
  uint64_t align = frame.alignment();
  uint64_t fde_offset = (sizeof plt_cie + 8 + align - 1) & ~(align - 1);
  uint64_t pc_field = eh_frame_address + fde_offset + 8;
  plt.set_address(pc_field + static_cast<uint64_t>(delta));
  plt.finalize_data_size();

  Mapped_output_file out("out");
  out.open_output(eh_frame_offset + static_cast<int64_t>(frame.data_size()));
  frame.write(&out);
  const unsigned char* fde = out.base() + eh_frame_offset + fde_offset;
  printf("errors %d cie %u pc %#x length %#x\n", link_parameters->errors()->error_count(),
         read32(fde + 4), read32(fde + 8), read32(fde + 12));
  fflush(stdout);
  out.finish_and_close();
}

TEST(EhFramePlt, PcOffsetAndLengthMustFitTheirFields)
{
  const std::string overflow
      = "quarn: error: overflow in PLT unwind data; unwinding through PLT may fail\n";
  struct Case
  {
    const char* what;
    int64_t delta;
    uint64_t plt_size;
    const char* out;
    bool error;
  } cases[] = {
    // The CIE pointer is the distance back to the CIE: FDE offset 24 + 4.
    { "PLT right after", 0x100, 0x40, "errors 0 cie 28 pc 0x100 length 0x40\n", false },
    { "PLT before", -0x2000, 0x40, "errors 0 cie 28 pc 0xffffe000 length 0x40\n", false },
    { "farthest forward", INT32_MAX, 0x40, "errors 0 cie 28 pc 0x7fffffff length 0x40\n",
      false },
    { "farthest back", INT32_MIN, 0x40, "errors 0 cie 28 pc 0x80000000 length 0x40\n", false },
    { "longest PLT", 0x100, 0xffffffffULL, "errors 0 cie 28 pc 0x100 length 0xffffffff\n",
      false },
    { "one byte too far forward", static_cast<int64_t>(INT32_MAX) + 1, 0x40,
      "errors 1 cie 28 pc 0x80000000 length 0x40\n", true },
    { "one byte too far back", static_cast<int64_t>(INT32_MIN) - 1, 0x40,
      "errors 1 cie 28 pc 0x7fffffff length 0x40\n", true },
    { "far beyond", 0x123456789LL, 0x40, "errors 1 cie 28 pc 0x23456789 length 0x40\n", true },
    { "PLT longer than 4 GiB", 0x100, 0x100000000ULL, "errors 1 cie 28 pc 0x100 length 0\n",
      true },
  };
  for (const Case& c : cases)
    {
      forked_child::Outcome o
          = forked_child::run([&c]() { write_with_plt(c.delta, c.plt_size); });
      ASSERT_TRUE(o.exited) << c.what << ": " << o.err;
      EXPECT_EQ(o.status, 0) << c.what << ": " << o.err;
      EXPECT_EQ(o.out, c.out) << c.what;
      EXPECT_EQ(o.err, c.error ? overflow : "") << c.what;
    }
}

} // namespace
