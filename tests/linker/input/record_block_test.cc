// The shared room for short-lived records: pieces stay intact while others
// are taken and given back from several threads, and the mappings go only
// with the last piece.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "linker/input/record-block.h"

namespace
{

using quarn::Record_allocator;
using quarn::Record_block;
using quarn::Record_span;

TEST(Record_block, MappingsGoWithTheLastPiece)
{
  EXPECT_EQ(Record_block::take(0), nullptr);
  Record_block::give_back(nullptr);
  EXPECT_EQ(Record_block::mappings(), 0u);

  // Small pieces share a mapping; one past a few megabytes has its own.
  void* small = Record_block::take(24);
  void* other = Record_block::take(40);
  void* large = Record_block::take(size_t(6) << 20);
  ASSERT_NE(small, nullptr);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(other) % alignof(std::max_align_t), 0u);
  EXPECT_GE(static_cast<char*>(other) - static_cast<char*>(small), 24);
  EXPECT_EQ(Record_block::mappings(), 2u);
  std::memset(large, 0xab, size_t(6) << 20);

  Record_block::give_back(large);
  Record_block::give_back(small);
  EXPECT_EQ(Record_block::mappings(), 2u);
  Record_block::give_back(other);
  EXPECT_EQ(Record_block::mappings(), 0u);

  // Taken afresh after everything went.
  void* again = Record_block::take(8);
  EXPECT_EQ(Record_block::mappings(), 1u);
  Record_block::give_back(again);
  EXPECT_EQ(Record_block::mappings(), 0u);
}

TEST(Record_block, PiecesOfManyThreadsStayIntact)
{
  // Each thread fills spans and a growing vector with its own values while
  // the others take and give back theirs; none may overwrite another's.
  const int threads = 4;
  std::vector<std::thread> workers;
  std::vector<int> bad(threads, 0);
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([t, &bad] {
      std::vector<Record_span<uint32_t>*> spans;
      std::vector<uint32_t, Record_allocator<uint32_t>> grown;
      for (uint32_t i = 0; i < 2000; ++i)
        {
          Record_span<uint32_t>* span = new Record_span<uint32_t>();
          const size_t count = 1 + (i * 37) % 3000;
          span->reserve_once(count);
          for (size_t k = 0; k < count; ++k)
            span->push_back(static_cast<uint32_t>(t * 1000000 + i + k));
          spans.push_back(span);
          grown.push_back(static_cast<uint32_t>(t * 1000000 + i));
          if (i % 3 == 0)
            {
              delete spans.front();
              spans.erase(spans.begin());
            }
        }
      for (uint32_t i = 0; i < grown.size(); ++i)
        bad[t] += grown[i] != static_cast<uint32_t>(t * 1000000 + i);
      for (Record_span<uint32_t>* span : spans)
        {
          const uint32_t first = span->empty() ? 0 : (*span)[0];
          for (size_t k = 0; k < span->size(); ++k)
            bad[t] += (*span)[k] != first + k;
          bad[t] += static_cast<size_t>(span->end() - span->begin()) != span->size();
          delete span;
        }
    });
  for (std::thread& w : workers)
    w.join();
  for (int t = 0; t < threads; ++t)
    EXPECT_EQ(bad[t], 0) << "thread " << t;
  EXPECT_EQ(Record_block::mappings(), 0u);
}

} // namespace
