// The SPARC PLT geometry and instruction words against golden values: both
// sizes, the end of the 64-bit near area and the far area behind it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "elf/swap.h"
#include "linker/targets/sparc/sparc-plt.h"

namespace
{

using quarn::Sparc_plt;

uint32_t
word(const std::vector<unsigned char>& v, uint64_t offset)
{ return quarn::elf::Swap<32, true>::readval(v.data() + offset); }

std::vector<unsigned char>
table(int size, uint64_t n)
{
  std::vector<unsigned char> v(Sparc_plt::data_size(size, n), 0xee);
  Sparc_plt::write(size, v.data(), n);
  return v;
}

TEST(SparcPlt, ThirtyTwoBitEntries)
{
  std::vector<unsigned char> v = table(32, 2);
  ASSERT_EQ(v.size(), 48u + 24 + 4);
  for (int i = 0; i < 48; ++i)
    EXPECT_EQ(v[i], 0) << i;
  // sethi (offset), %g1; ba,a back to the table's start; nop
  EXPECT_EQ(word(v, 48), 0x03000030u);
  EXPECT_EQ(word(v, 52), 0x30bffff3u);
  EXPECT_EQ(word(v, 56), 0x01000000u);
  EXPECT_EQ(word(v, 60), 0x0300003cu);
  EXPECT_EQ(word(v, 64), 0x30bffff0u);
  EXPECT_EQ(word(v, 68), 0x01000000u);
  EXPECT_EQ(word(v, 72), 0x01000000u);
  EXPECT_EQ(Sparc_plt::data_size(32, 1), 64u);
}

TEST(SparcPlt, SixtyFourBitNearEntry)
{
  std::vector<unsigned char> v = table(64, 1);
  ASSERT_EQ(v.size(), 160u);
  for (int i = 0; i < 128; ++i)
    EXPECT_EQ(v[i], 0) << i;
  EXPECT_EQ(word(v, 128), 0x03000080u);
  EXPECT_EQ(word(v, 132), 0x306fffe7u);
  for (int w = 2; w < 8; ++w)
    EXPECT_EQ(word(v, 128 + 4 * w), 0x01000000u);
}

TEST(SparcPlt, SixtyFourBitGeometry)
{
  // The near area ends at 1 MiB: 32764 entries after the reserved four.
  EXPECT_EQ(Sparc_plt::data_size(64, 32764), 0x100000u);
  EXPECT_EQ(Sparc_plt::data_size(64, 32765), 0x100020u);
  EXPECT_EQ(Sparc_plt::slot_offset(64, 32767), 0xfffe0u);
  EXPECT_EQ(Sparc_plt::slot_offset(64, 32768), 0x100000u);
  EXPECT_EQ(Sparc_plt::slot_offset(64, 32768 + 159), 0x100000u + 24 * 159);
  // A full block is 160 entries and 160 pointer words.
  EXPECT_EQ(Sparc_plt::slot_offset(64, 32768 + 160), 0x100000u + 5120);
  EXPECT_EQ(Sparc_plt::data_size(64, 32764 + 160), 0x100000u + 5120);
  EXPECT_EQ(Sparc_plt::data_size(64, 32764 + 161), 0x100000u + 5120 + 32);
  EXPECT_EQ(Sparc_plt::slot_offset(32, 5), 60u);
}

TEST(SparcPlt, SixtyFourBitFarEntries)
{
  // Two far entries: one short block of two.
  std::vector<unsigned char> v = table(64, 32766);
  ASSERT_EQ(v.size(), 0x100000u + 64);
  // The last near entry branches back to the second reserved one.
  EXPECT_EQ(word(v, 0xfffe0), 0x030fffe0u);
  EXPECT_EQ(word(v, 0xfffe4), 0x30680000u | (((32 - 0xfffe4) >> 2) & 0x7ffff));
  const uint32_t far[2][6] = {
    { 0x8a10000f, 0x40000002, 0x01000000, 0xc25be000 | (48 - 4 - 0), 0x83c3c001, 0x9e100005 },
    { 0x8a10000f, 0x40000002, 0x01000000, 0xc25be000 | (48 - 4 - 16), 0x83c3c001, 0x9e100005 },
  };
  for (int k = 0; k < 2; ++k)
    {
      const uint64_t e = 0x100000 + 24 * k;
      for (int w = 0; w < 6; ++w)
        EXPECT_EQ(word(v, e + 4 * w), far[k][w]) << k << " " << w;
      // Each pointer word holds the distance from the entry's call back
      // to the table's start; the ldx at E+12 reads it at [%o7 + d].
      const uint64_t slot = 0x100000 + 48 + 8 * k;
      EXPECT_EQ(slot, e + 4 + (word(v, e + 12) & 0x1fff));
      EXPECT_EQ(static_cast<int64_t>(quarn::elf::Swap<64, true>::readval(v.data() + slot)),
                -static_cast<int64_t>(e + 4));
    }
}

} // namespace
