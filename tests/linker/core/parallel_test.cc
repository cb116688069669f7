// The per-object loops on helper threads: every index runs exactly once
// whatever the thread count, and objects of one file land in one unit.
#include <atomic>
#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

#include "linker/core/parallel.h"

namespace
{

TEST(ForEachIndex, RunsEveryIndexOnceAtEveryThreadCount)
{
  struct Case
  {
    size_t count;
    int threads;
  };
  const Case cases[] = { { 0, 4 }, { 1, 4 }, { 5, 1 }, { 5, 0 }, { 3, 8 }, { 1000, 3 },
                         { 1000, 8 } };
  for (const Case& c : cases)
    {
      std::vector<std::atomic<int>> runs(c.count);
      for (std::atomic<int>& r : runs)
        r = 0;
      quarn::for_each_index(c.count, c.threads, [&](size_t i) { runs[i].fetch_add(1); });
      for (size_t i = 0; i < c.count; ++i)
        EXPECT_EQ(1, runs[i].load()) << "count " << c.count << " threads " << c.threads
                                     << " index " << i;
    }
}

TEST(ForEachIndex, OneThreadRunsInOrderOnTheCaller)
{
  std::vector<size_t> order;
  quarn::for_each_index(6, 1, [&](size_t i) { order.push_back(i); });
  EXPECT_EQ((std::vector<size_t>{ 0, 1, 2, 3, 4, 5 }), order);
}

TEST(ForEachIndex, SlotsFilledByThreadsMatchTheSerialResult)
{
  // The pattern of the link: each index writes its own slot, merged in
  // index order afterwards.
  auto run = [](int threads) {
    std::vector<std::vector<size_t>> slots(500);
    quarn::for_each_index(slots.size(), threads, [&](size_t i) {
      for (size_t k = 0; k < i % 7; ++k)
        slots[i].push_back(i * 10 + k);
    });
    std::vector<size_t> merged;
    for (const std::vector<size_t>& s : slots)
      merged.insert(merged.end(), s.begin(), s.end());
    return merged;
  };
  const std::vector<size_t> serial = run(1);
  EXPECT_EQ(serial, run(2));
  EXPECT_EQ(serial, run(8));
}

TEST(GroupIndexesByKey, GroupsInFirstAppearanceOrder)
{
  int a, b, c;
  const std::vector<const void*> keys = { &a, &b, &a, &c, &b, &a };
  const std::vector<std::vector<size_t>> groups = quarn::group_indexes_by_key(keys);
  ASSERT_EQ(3u, groups.size());
  EXPECT_EQ((std::vector<size_t>{ 0, 2, 5 }), groups[0]);
  EXPECT_EQ((std::vector<size_t>{ 1, 4 }), groups[1]);
  EXPECT_EQ((std::vector<size_t>{ 3 }), groups[2]);
  EXPECT_TRUE(quarn::group_indexes_by_key({}).empty());
}

} // namespace
