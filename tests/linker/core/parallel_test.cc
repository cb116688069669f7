// The per-object loops on helper threads: every index runs exactly once
// whatever the thread count, and objects of one file land in one unit.
#include <atomic>
#include <cstddef>
#include <thread>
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

TEST(ForEachIndex, LoopsFromSeveralThreadsAndNestedLoopsEachRunEveryIndexOnce)
{
  // The helper threads serve every loop of the link: loops started at once
  // from several tasks, and loops started inside an item, share them. Each
  // must still run its own indexes once each and return only when done,
  // whatever helpers the others hold.
  const size_t outer = 40;
  const size_t inner = 50;
  const int callers = 6;
  std::vector<std::vector<std::atomic<int>>> runs(callers);
  for (std::vector<std::atomic<int>>& r : runs)
    {
      r = std::vector<std::atomic<int>>(outer * inner);
      for (std::atomic<int>& x : r)
        x = 0;
    }
  std::vector<std::thread> threads;
  for (int c = 0; c < callers; ++c)
    threads.emplace_back([&runs, c]() {
      for (int repeat = 0; repeat < 20; ++repeat)
        quarn::for_each_index(outer, 1 + c % 4 * 2, [&](size_t i) {
          quarn::for_each_index(inner, 3, [&](size_t j) { runs[c][i * inner + j].fetch_add(1); });
        });
    });
  for (std::thread& t : threads)
    t.join();
  for (int c = 0; c < callers; ++c)
    for (size_t k = 0; k < outer * inner; ++k)
      ASSERT_EQ(20, runs[c][k].load()) << "caller " << c << " index " << k;
}

TEST(ForEachIndex, ManyShortLoopsInARow)
{
  // Each short loop ends while helpers may still be waking: none of them
  // may run an item of a loop that has returned.
  std::atomic<size_t> total(0);
  for (size_t round = 0; round < 2000; ++round)
    {
      std::vector<int> slots(3, 0);
      quarn::for_each_index(slots.size(), 8, [&](size_t i) { slots[i] = static_cast<int>(i + 1); });
      for (size_t i = 0; i < slots.size(); ++i)
        ASSERT_EQ(static_cast<int>(i + 1), slots[i]) << "round " << round;
      total += slots.size();
    }
  EXPECT_EQ(6000u, total.load());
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
