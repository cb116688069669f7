// Threads for one pass inside a task.
#include "linker/core/parallel-for.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "linker/core/options.h"
#include "linker/core/parameters.h"

namespace quarn
{

// Runs every index below COUNT on the caller's thread plus helper threads, and returns only after
// all helpers are joined, so WORK and the shared counter outlive every call.
void
parallel_for(size_t count, unsigned int threads, const std::function<void(size_t)>& work)
{
  // The caller counts as one thread, so helpers are one fewer than min(THREADS, COUNT): THREADS 8
  // and COUNT 3 give 2 helpers, while COUNT 0 or 1 or THREADS 0 or 1 give none.
  const size_t helpers = std::min<size_t>(threads, count) > 1
                             ? std::min<size_t>(threads, count) - 1 : 0;
  if (helpers == 0)
    {
      for (size_t i = 0; i < count; ++i)
        work(i);
      return;
    }
  // Pieces are handed out one at a time, so uneven pieces balance.
  std::atomic<size_t> next(0);
  // Each thread takes the next unclaimed index until the counter passes COUNT, so every index is
  // claimed once.
  auto run = [&]() {
    for (size_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
         i = next.fetch_add(1, std::memory_order_relaxed))
      work(i);
  };
  std::vector<std::thread> pool;
  pool.reserve(helpers);
  for (size_t t = 0; t < helpers; ++t)
    pool.emplace_back(run);
  run();
  for (std::thread& t : pool)
    t.join();
}

unsigned int
middle_phase_threads()
{
  const General_options& options = link_parameters->options();
  if (!options.threads())
    return 1;
  if (options.thread_count_middle() > 0)
    return options.thread_count_middle();
  // hardware_concurrency may report 0 when unknown; the max keeps the result at least 1.
  return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace quarn
