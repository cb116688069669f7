// Helper threads for the per-object loops of the serial link steps.
#include "linker/core/parallel.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <unordered_map>
#include <vector>

#include "linker/core/exit.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"

namespace quarn
{

int
processor_count()
{
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    {
      int n = CPU_COUNT(&set);
      if (n > 0)
        return n;
    }
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

int
middle_phase_helper_threads(size_t items)
{
  if (!link_parameters->options_valid() || !link_parameters->options().threads())
    return 1;
  const int processors = processor_count();
  int count = static_cast<int>(link_parameters->options().thread_count_middle());
  if (count <= 0 || count > processors)
    count = processors;
  if (static_cast<size_t>(count) > items)
    count = static_cast<int>(items);
  return count < 1 ? 1 : count;
}

void
for_each_index(size_t count, int threads, const std::function<void(size_t)>& fn)
{
  if (threads <= 1 || count <= 1)
    {
      for (size_t i = 0; i < count; ++i)
        fn(i);
      return;
    }
  std::atomic<size_t> next(0);
  auto work = [&next, count, &fn]() {
    for (size_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
         i = next.fetch_add(1, std::memory_order_relaxed))
      fn(i);
  };
  const size_t helpers = std::min(static_cast<size_t>(threads), count) - 1;
  std::vector<std::thread> pool;
  pool.reserve(helpers);
  for (size_t t = 0; t < helpers; ++t)
    {
      // Counted like the work queue's threads: a fatal error on any thread
      // then ends the process without running static destructors under
      // the others.
      note_pool_thread_started();
      pool.emplace_back([&work]() {
        work();
        note_pool_thread_ended();
      });
    }
  work();
  for (std::thread& t : pool)
    t.join();
}

std::vector<std::vector<size_t>>
group_indexes_by_key(const std::vector<const void*>& keys)
{
  std::vector<std::vector<size_t>> groups;
  std::unordered_map<const void*, size_t> group_of;
  group_of.reserve(keys.size());
  for (size_t i = 0; i < keys.size(); ++i)
    {
      auto ins = group_of.emplace(keys[i], groups.size());
      if (ins.second)
        groups.emplace_back();
      groups[ins.first->second].push_back(i);
    }
  return groups;
}

} // namespace quarn
