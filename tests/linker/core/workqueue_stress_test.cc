// The work queue under load: many tiny tasks ordered by blockers on a full
// pool, the pattern of a link (parallel reads, each queueing a step that
// must run in input order), tasks that queue more tasks, and the pool's
// limit on threads.  Every scenario runs in a forked child, since a queue
// needs the process-wide link parameters.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "forked_child.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/workqueue.h"

namespace
{

using quarn::Task;
using quarn::Task_lock_set;
using quarn::Task_token;
using quarn::Workqueue;
using quarn::Workqueue_threader_threadpool;

void
set_up_threaded_link()
{
  quarn::set_link_errors(new quarn::Diagnostics("quarn"));
  quarn::General_options* options = new quarn::General_options;
  options->set_threads(true);
  quarn::set_link_options(options);
}

Task_token*
blocker_with(int count)
{
  Task_token* t = new Task_token(true);
  t->add_blockers(count);
  return t;
}

// A task that may wait for one blocker (which it owns), releases the
// blockers it is given, and runs a body.
template<typename Body>
class Small_task : public Task
{
 public:
  Small_task(Task_token* wait, std::vector<Task_token*> releases, Body body)
    : wait_(wait), releases_(std::move(releases)), body_(std::move(body))
  {}

  ~Small_task() override { delete wait_; }

  Task_token* blocking_token() override
  {
    return wait_ != nullptr && wait_->is_blocked() ? wait_ : nullptr;
  }

  void claim_locks(Task_lock_set* locks) override
  {
    for (Task_token* t : releases_)
      locks->add(this, t);
  }

  void execute(Workqueue* workqueue) override { body_(workqueue); }

  std::string task_name() const override { return "small"; }

 private:
  Task_token* wait_;
  std::vector<Task_token*> releases_;
  Body body_;
};

template<typename Body>
Task*
small_task(Task_token* wait, std::vector<Task_token*> releases, Body body)
{
  return new Small_task<Body>(wait, std::move(releases), std::move(body));
}

// The shape of the initial link group, repeated over several rounds the way
// phases follow each other: N reads run in parallel; read i queues (with
// enqueue_next) an add step that waits for add i - 1, so the adds must run
// one at a time in input order although the reads finish in any order.  The
// last add of a round unblocks a runner that starts the next round, as the
// middle runner does.  Checks order, that no two adds overlap, that every
// task ran once and that the queue ends idle.
TEST(Workqueue_stress, ReadThenAddChainsOnFullPool)
{
  auto outcome = forked_child::run([] {
    set_up_threaded_link();
    Workqueue workqueue(quarn::link_parameters->options());
    const int n = 2000;
    const int rounds = 3;
    std::vector<int> add_order;
    add_order.reserve(n * rounds);
    std::atomic<int> reads(0);
    std::atomic<int> adds_in_flight(0);
    std::atomic<int> overlaps(0);
    std::atomic<int> runners(0);

    // Queues one round; returns nothing, the runner of the round queues the
    // next.
    std::function<void(Workqueue*, int)> queue_round = [&](Workqueue* wq, int round) {
      wq->set_thread_count(round % 2 == 0 ? 8 : 5);
      Task_token* this_blocker = nullptr;
      for (int i = 0; i < n; ++i)
        {
          Task_token* next_blocker = blocker_with(1);
          int id = round * n + i;
          wq->enqueue(small_task(nullptr, {}, [&, id, this_blocker, next_blocker](Workqueue* w) {
            ++reads;
            w->enqueue_next(small_task(this_blocker, {next_blocker}, [&, id](Workqueue*) {
              if (++adds_in_flight != 1)
                ++overlaps;
              add_order.push_back(id);
              --adds_in_flight;
            }));
          }));
          this_blocker = next_blocker;
        }
      wq->enqueue(small_task(this_blocker, {}, [&, round](Workqueue* w) {
        ++runners;
        if (round + 1 < rounds)
          queue_round(w, round + 1);
      }));
    };
    queue_round(&workqueue, 0);
    workqueue.run_tasks(0);

    bool in_order = static_cast<int>(add_order.size()) == n * rounds;
    for (int i = 0; in_order && i < n * rounds; ++i)
      in_order = add_order[i] == i;
    printf("reads %d in_order %d overlaps %d runners %d waiting %d running %d\n", reads.load(),
           in_order, overlaps.load(), runners.load(), workqueue.waiting_count(),
           workqueue.running_count());
  });
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_EQ("reads 6000 in_order 1 overlaps 0 runners 3 waiting 0 running 0\n", outcome.out);
}

// A fan-in like the output group's: many independent tasks each release one
// shared blocker with a high count, and a closing task waits for all of
// them.  Tasks that queue further tasks while they run (a tree three levels
// deep) must all have finished when the main thread's run_tasks returns,
// however the pool threads raced for the last ones.
TEST(Workqueue_stress, FanInAndNestedQueueingFinishBeforeReturn)
{
  for (int trial = 0; trial < 5; ++trial)
    {
      SCOPED_TRACE(trial);
      auto outcome = forked_child::run([] {
        set_up_threaded_link();
        Workqueue workqueue(quarn::link_parameters->options());
        workqueue.set_thread_count(8);
        const int leaves = 1000;
        Task_token* all_done = blocker_with(leaves);
        std::atomic<int> ran(0);
        std::atomic<int> closed_after(-1);
        workqueue.enqueue(small_task(all_done, {}, [&](Workqueue*) { closed_after = ran.load(); }));
        // 10 roots, each queueing 10 middles, each queueing 10 leaves.
        for (int r = 0; r < 10; ++r)
          workqueue.enqueue(small_task(nullptr, {}, [&, all_done](Workqueue* w) {
            ++ran;
            for (int m = 0; m < 10; ++m)
              w->enqueue_soon(small_task(nullptr, {}, [&, all_done](Workqueue* w2) {
                ++ran;
                for (int l = 0; l < 10; ++l)
                  w2->enqueue(small_task(nullptr, {all_done}, [&](Workqueue*) { ++ran; }));
              }));
          }));
        workqueue.run_tasks(0);
        // Read right after run_tasks: a task still running elsewhere would
        // show up as a smaller count or a missing close.
        printf("ran %d closed_after %d waiting %d running %d\n", ran.load(), closed_after.load(),
               workqueue.waiting_count(), workqueue.running_count());
      });
      EXPECT_EQ(0, outcome.status) << outcome.err;
      EXPECT_EQ("ran 1110 closed_after 1110 waiting 0 running 0\n", outcome.out);
    }
}

// Link phases ask for as many threads as there are inputs, hundreds on a
// big link; the pool runs at most as many as the processors (and always at
// least four), and a later, smaller count still lets threads leave.
TEST(Workqueue_stress, PoolStopsAtItsLimit)
{
  auto outcome = forked_child::run([] {
    set_up_threaded_link();
    Workqueue workqueue(quarn::link_parameters->options());
    auto* pool = dynamic_cast<Workqueue_threader_threadpool*>(workqueue.threader());
    if (pool == nullptr)
      {
        printf("no pool\n");
        return;
      }
    int limit = pool->thread_limit();
    workqueue.set_thread_count(1000);
    int raised = pool->thread_count();
    workqueue.set_thread_count(2);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pool->thread_count() > 2 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    int lowered = pool->thread_count();
    std::atomic<int> ran(0);
    for (int i = 0; i < 100; ++i)
      workqueue.enqueue(small_task(nullptr, {}, [&](Workqueue*) { ++ran; }));
    workqueue.run_tasks(0);
    unsigned hardware = std::thread::hardware_concurrency();
    bool limit_ok = limit >= 4 && (hardware == 0 || static_cast<unsigned>(limit) <= std::max(hardware, 4u));
    printf("limit_ok %d raised_to_limit %d lowered %d ran %d\n", limit_ok, raised == limit, lowered,
           ran.load());
  });
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_EQ("limit_ok 1 raised_to_limit 1 lowered 2 ran 100\n", outcome.out);
}

} // namespace
