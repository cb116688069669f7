// The free list of incremental updates: removal with its sliver fuzz,
// first-fit allocation, growth and the minimum hole.
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "linker/layout/freelist.h"

namespace
{

using quarn::Free_list;
typedef std::vector<std::pair<int64_t, int64_t>> Ranges;

Ranges
ranges_of(const Free_list& fl)
{
  Ranges r;
  for (auto p = fl.begin(); p != fl.end(); ++p)
    r.emplace_back(p->start, p->end);
  return r;
}

TEST(Free_list_test, remove)
{
  struct Case
  {
    const char* what;
    std::vector<std::pair<int64_t, int64_t>> removes;
    Ranges expected;
  };
  const Case cases[] = {
    { "split in the middle", { { 10, 20 } }, { { 0, 10 }, { 20, 100 } } },
    { "sliver before start absorbed", { { 2, 50 } }, { { 50, 100 } } },
    { "sliver after end absorbed", { { 50, 98 } }, { { 0, 50 } } },
    { "whole range with slivers", { { 3, 97 } }, {} },
    { "empty range changes nothing", { { 40, 40 } }, { { 0, 100 } } },
    { "range already taken is ignored", { { 10, 20 }, { 12, 18 } }, { { 0, 10 }, { 20, 100 } } },
    { "second removal behind the first", { { 60, 70 }, { 10, 20 } },
      { { 0, 10 }, { 20, 60 }, { 70, 100 } } },
  };
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.what);
      Free_list fl;
      fl.init(100, false);
      for (const auto& r : c.removes)
        fl.remove(r.first, r.second);
      EXPECT_EQ(c.expected, ranges_of(fl));
    }
}

TEST(Free_list_test, inverted_remove_is_an_internal_error)
{
  Free_list fl;
  fl.init(100, false);
  EXPECT_DEATH(fl.remove(20, 10), "internal error in remove");
}

TEST(Free_list_test, allocate)
{
  {
    Free_list fl;
    fl.init(100, false);
    EXPECT_EQ(8, fl.allocate(10, 8, 3));
    EXPECT_EQ((Ranges{ { 0, 8 }, { 18, 100 } }), ranges_of(fl));
    // First fit: the hole at the front takes a small block.
    EXPECT_EQ(0, fl.allocate(6, 1, 0));
    EXPECT_EQ((Ranges{ { 18, 100 } }), ranges_of(fl)); // 2-byte sliver absorbed
  }
  {
    Free_list fl;
    fl.init(100, true);
    EXPECT_EQ(0, fl.allocate(200, 1, 0));
    EXPECT_EQ(200, fl.length());
    EXPECT_TRUE(fl.empty());
    // Nothing free any more: an extendable list grows at its end.
    EXPECT_EQ(208, fl.allocate(10, 16, 0));
    EXPECT_EQ(218, fl.length());
  }
  {
    Free_list fl;
    fl.init(100, false);
    EXPECT_EQ(-1, fl.allocate(200, 1, 0));
    EXPECT_EQ((Ranges{ { 0, 100 } }), ranges_of(fl));
  }
  {
    Free_list fl;
    fl.init(100, false);
    EXPECT_EQ(16, fl.allocate(0, 16, 5));
    EXPECT_EQ((Ranges{ { 0, 100 } }), ranges_of(fl));
  }
}

TEST(Free_list_test, minimum_hole)
{
  Free_list fl;
  fl.init(100, false);
  fl.set_min_hole_size(12);
  fl.remove(40, 60); // free: [0,40) [60,100)
  // 36 bytes would leave a 4-byte hole in either range: nothing fits.
  EXPECT_EQ(-1, fl.allocate(36, 1, 0));
  // Ending exactly at the range end is fine.
  EXPECT_EQ(0, fl.allocate(40, 1, 0));
  // Leaving exactly the minimum hole is fine too, and no fuzz eats it.
  EXPECT_EQ(60, fl.allocate(28, 1, 0));
  EXPECT_EQ((Ranges{ { 88, 100 } }), ranges_of(fl));
}

// Alignments that are not powers of two still round up to a multiple.
TEST(Free_list_test, allocate_with_any_alignment)
{
  struct Case
  {
    int64_t len;
    uint64_t align;
    int64_t minoff;
    int64_t expected;
  };
  const Case cases[] = {
    { 4, 3, 1, 3 },   { 4, 3, 3, 3 },    { 4, 12, 13, 24 },
    { 4, 24, 1, 24 }, { 0, 12, 13, 24 }, { 4, 0, 7, 7 },
    { 4, 16, 17, 32 },
  };
  for (const Case& c : cases)
    {
      SCOPED_TRACE(testing::Message() << "align " << c.align << " min "
                                      << c.minoff);
      Free_list fl;
      fl.init(100, false);
      EXPECT_EQ(c.expected, fl.allocate(c.len, c.align, c.minoff));
    }
  // The growth of an extendable list rounds the same way.
  Free_list fl;
  fl.init(10, true);
  EXPECT_EQ(0, fl.allocate(10, 1, 0));
  EXPECT_EQ(12, fl.allocate(4, 6, 0));
  EXPECT_EQ(16, fl.length());
}

// An allocation that uses up the node remove last stopped at must not leave
// remove starting from a dead node.
TEST(Free_list_test, remove_after_allocation_consumed_its_start_node)
{
  Free_list fl;
  fl.init(100, false);
  fl.remove(10, 20);                     // [0,10) [20,100); remove stopped at [20,100)
  EXPECT_EQ(20, fl.allocate(80, 1, 20)); // uses up [20,100)
  fl.remove(2, 5);
  EXPECT_EQ((Ranges{ { 5, 10 } }), ranges_of(fl));
}

} // namespace
