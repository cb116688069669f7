// Hash functions, bucket counts and bloom filter shapes of the dynamic
// lookup tables.
#include <gtest/gtest.h>

#include <vector>

#include "common/dynhash.h"

namespace
{

using namespace quarn;

TEST(DynamicHash, KnownHashValues)
{
  // Fixed results pin each function down; the GNU hash of the empty string is its starting value
  // 5381.
  EXPECT_EQ(elf_symbol_hash(""), 0U);
  EXPECT_EQ(elf_symbol_hash("printf"), 0x077905a6U);
  EXPECT_EQ(gnu_symbol_hash(""), 5381U);
  EXPECT_EQ(gnu_symbol_hash("printf"), 0x156b2bb8U);
  // Bytes above 0x7f count as unsigned.
  EXPECT_EQ(gnu_symbol_hash("\xff"), 5381U * 33 + 255);
  // A byte 0xff must add 255, not -1, in both hashes.
  EXPECT_EQ(elf_symbol_hash("\xff"), 255U);
}

TEST(DynamicHash, BucketCounts)
{
  struct Case
  {
    size_t n;
    double empty;
    bool gnu;
    unsigned int buckets;
  };
  // The cases give steps, not a formula: up to 16 keys get 3 buckets and 17 get 17, while with
  // half the buckets meant to stay empty 8 keys keep 3 and 9 reach 17. No GNU case gets fewer than
  // 2.
  const std::vector<Case> cases = {
    { 0, 0.0, false, 1 },   { 0, 0.0, true, 2 },     { 2, 0.0, false, 1 },
    { 2, 0.0, true, 2 },    { 3, 0.0, false, 3 },    { 16, 0.0, false, 3 },
    { 17, 0.0, false, 17 }, { 36, 0.0, true, 17 },   { 37, 0.0, false, 37 },
    { 8, 0.5, false, 3 },   { 9, 0.5, false, 17 },   { 1000000, 0.0, false, 262147 },
  };
  for (const Case& c : cases)
    EXPECT_EQ(choose_bucket_count(c.n, c.empty, c.gnu), c.buckets)
      << c.n << " " << c.empty << " " << c.gnu;
}

TEST(DynamicHash, BloomShapes)
{
  struct Case
  {
    size_t n;
    bool is_64bit;
    unsigned int maskwords;
    unsigned int shift2;
  };
  // For 32-bit, maskwords doubles at 6, 12 and 24 keys as shift2 rises by one each time; for
  // 64-bit the doubling starts at 12 keys.
  const std::vector<Case> cases = {
    { 1, false, 1, 5 },  { 5, false, 1, 5 },  { 6, false, 2, 6 },  { 11, false, 2, 6 },
    { 12, false, 4, 7 }, { 23, false, 4, 7 }, { 24, false, 8, 8 }, { 47, false, 8, 8 },
    { 1, true, 1, 6 },   { 11, true, 1, 6 },  { 12, true, 2, 7 },  { 24, true, 4, 8 },
  };
  for (const Case& c : cases)
    {
      unsigned int maskwords = 0;
      unsigned int shift2 = 0;
      gnu_hash_bloom_shape(c.n, c.is_64bit, &maskwords, &shift2);
      EXPECT_EQ(maskwords, c.maskwords) << c.n << " " << c.is_64bit;
      EXPECT_EQ(shift2, c.shift2) << c.n << " " << c.is_64bit;
    }
}

} // namespace
