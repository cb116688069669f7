// Helper threads for the per-object loops of the serial link steps.
#include "linker/core/parallel.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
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

namespace
{

// One for_each_index call: the items are handed out by NEXT; SEATS helpers
// may still join it, WORKING have joined and not yet left. The caller
// waits only for those that joined, never for a helper that has not woken
// yet: on a busy machine a woken thread may wait long for a processor,
// and by then the loop has often been finished without it.
struct Loop
{
  Loop(size_t n, const std::function<void(size_t)>* f, int helpers)
    : count(n), fn(f), seats(helpers) {}

  void work()
  {
    for (size_t i = this->next.fetch_add(1, std::memory_order_relaxed); i < this->count;
         i = this->next.fetch_add(1, std::memory_order_relaxed))
      (*this->fn)(i);
  }

  const size_t count;
  const std::function<void(size_t)>* const fn;
  std::atomic<size_t> next{ 0 };
  // Guarded by the pool's lock.
  int seats;
  int working = 0;
  std::condition_variable left;
};

// Threads that stay for the whole link and serve every loop, so that a
// short loop costs no thread start. Several loops (from different tasks, or
// nested) may be open at once; each helper joins the oldest with a free
// seat. Made once and never destroyed: helpers asleep at exit must not
// wait on a lock that static destructors take apart.
class Helper_pool
{
 public:
  static Helper_pool* get()
  {
    static Helper_pool* pool = new Helper_pool;
    return pool;
  }

  // Runs LOOP on the calling thread and on the helpers that join it.
  void run(Loop* loop)
  {
    {
      std::lock_guard<std::mutex> hold(this->lock_);
      this->open_.push_back(loop);
      while (this->threads_ < loop->seats)
        {
          ++this->threads_;
          std::thread(&Helper_pool::serve, this).detach();
        }
    }
    for (int i = 0; i < loop->seats; ++i)
      this->wake_.notify_one();
    loop->work();
    std::unique_lock<std::mutex> hold(this->lock_);
    // Closed: a helper that wakes from now on finds nothing to join.
    this->close(loop);
    while (loop->working != 0)
      loop->left.wait(hold);
  }

 private:
  void close(Loop* loop)
  {
    auto p = std::find(this->open_.begin(), this->open_.end(), loop);
    if (p != this->open_.end())
      this->open_.erase(p);
  }

  void serve()
  {
    std::unique_lock<std::mutex> hold(this->lock_);
    while (true)
      {
        Loop* loop = nullptr;
        for (Loop* l : this->open_)
          if (l->seats > 0)
            {
              loop = l;
              break;
            }
        if (loop == nullptr)
          {
            this->wake_.wait(hold);
            continue;
          }
        if (--loop->seats == 0)
          this->close(loop);
        ++loop->working;
        hold.unlock();
        // Counted like the work queue's threads while it runs link code: a
        // fatal error on any thread then ends the process without running
        // static destructors under the others.
        note_pool_thread_started();
        loop->work();
        note_pool_thread_ended();
        hold.lock();
        if (--loop->working == 0)
          loop->left.notify_one();
      }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<Loop*> open_;
  int threads_ = 0;
};

} // namespace

void
for_each_index(size_t count, int threads, const std::function<void(size_t)>& fn)
{
  if (threads <= 1 || count <= 1)
    {
      for (size_t i = 0; i < count; ++i)
        fn(i);
      return;
    }
  Loop loop(count, &fn, static_cast<int>(std::min(static_cast<size_t>(threads), count) - 1));
  Helper_pool::get()->run(&loop);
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
