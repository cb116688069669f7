// The allocator of large randomly read tables: small blocks come from the
// heap as they are, large ones start on a 2 MiB boundary, and both hold
// what is put in them across growth.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "linker/core/huge-pages.h"

namespace
{

using quarn::Huge_page_allocator;

TEST(HugePageAllocator, TablesOfEverySizeKeepTheirContentsAsTheyGrow)
{
  const size_t huge = Huge_page_allocator<uint64_t>::huge_page;
  for (size_t count : { size_t{ 1 }, huge / 8 - 1, huge / 8, 3 * huge / 8 + 5 })
    {
      std::vector<uint64_t, Huge_page_allocator<uint64_t>> table(count);
      for (size_t i = 0; i < count; ++i)
        table[i] = i * 7;
      if (count * sizeof(uint64_t) >= huge)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(table.data()) % huge, 0u) << count;
      table.resize(2 * count + 1, 5);
      EXPECT_EQ(table[count - 1], (count - 1) * 7) << count;
      EXPECT_EQ(table[2 * count], 5u) << count;
    }
}

} // namespace
