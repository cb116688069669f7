// The PLT entry words against the ABI's sequences: standard first entry,
// short and long entries, and the NaCl forms.
#include <gtest/gtest.h>

#include <cstdint>

#include "linker/targets/arm/arm-plt.h"

namespace
{

using namespace quarn;

TEST(ArmPlt, FirstEntry)
{
  uint32_t w[5];
  Arm_plt_words::first_entry(0x11000, 0x8000, w);
  const uint32_t expected[5] = { 0xe52de004, 0xe59fe004, 0xe08fe00e, 0xe5bef008,
                                 0x11000 - 0x8000 - 16 };
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(w[i], expected[i]) << i;
}

TEST(ArmPlt, ShortAndLongEntries)
{
  // Three imported functions: entries at 20, 32, 44, GOT words at 12, 16, 20.
  const uint32_t got = 0x21000, plt = 0x10200;
  for (unsigned int i = 0; i < 3; ++i)
    {
      uint32_t got_offset = 12 + 4 * i;
      uint32_t plt_offset = 20 + 12 * i;
      uint32_t offset = got + got_offset - (plt + plt_offset) - 8;
      uint32_t w[3];
      EXPECT_TRUE(Arm_plt_words::short_entry(got, plt, got_offset, plt_offset, w));
      EXPECT_EQ(w[0], 0xe28fc600 | ((offset >> 20) & 0xff));
      EXPECT_EQ(w[1], 0xe28cca00 | ((offset >> 12) & 0xff));
      EXPECT_EQ(w[2], 0xe5bcf000 | (offset & 0xfff));
    }
  // A literal example: offset 0x10df0.
  uint32_t w[4];
  Arm_plt_words::short_entry(0x21000, 0x10200, 12, 20, w);
  EXPECT_EQ(w[0], 0xe28fc600u);
  EXPECT_EQ(w[1], 0xe28cca10u);
  EXPECT_EQ(w[2], 0xe5bcfdf0u);

  // 0x10000000 or more needs the long form.
  EXPECT_FALSE(Arm_plt_words::short_entry(0x10009000 + 8, 0x9000, 0, 0, w));
  Arm_plt_words::long_entry(0x10009000 + 8, 0x9000, 0, 0, w);
  EXPECT_EQ(w[0], 0xe28fc201u);
  EXPECT_EQ(w[1], 0xe28cc600u);
  EXPECT_EQ(w[2], 0xe28cca00u);
  EXPECT_EQ(w[3], 0xe5bcf000u);
  // A GOT below the PLT: the top nibble of the negative offset, unsigned.
  Arm_plt_words::long_entry(0x1000, 0x80000000, 12, 20, w);
  uint32_t offset = 0x1000 + 12 - (0x80000000 + 20) - 8;
  EXPECT_EQ(w[0], 0xe28fc200 | (offset >> 28));
  EXPECT_EQ(w[3], 0xe5bcf000 | (offset & 0xfff));
}

TEST(ArmPlt, NaclForms)
{
  uint32_t w[16];
  Arm_plt_words::nacl_first_entry(0x12345678 + 0x20000 + 8, 0x20000, w);
  EXPECT_EQ(w[0], 0xe305c678u);  // movw ip, #0x5678
  EXPECT_EQ(w[1], 0xe341c234u);  // movt ip, #0x1234
  EXPECT_EQ(w[2], 0xe08cc00fu);
  EXPECT_EQ(w[11], 0xe50dc004u);
  EXPECT_EQ(w[15], 0xe12fff1cu);

  // Every entry branches to byte 44 of the first entry.
  for (uint32_t plt_offset : { 64u, 80u, 96u })
    {
      uint32_t e[4];
      ASSERT_TRUE(Arm_plt_words::nacl_entry(0x30000, 0x20000, 12, plt_offset, e));
      EXPECT_EQ(e[2], 0xe08cc00fu);
      int32_t imm = static_cast<int32_t>(e[3] << 8) >> 8;
      EXPECT_EQ(static_cast<int32_t>(plt_offset + 12 + 8) + imm * 4, 44);
    }
}

} // namespace
