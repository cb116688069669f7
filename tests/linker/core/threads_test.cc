// Locks, condition variables and run-once guards.  The link parameters take
// their options once per process, and whether locks are real depends on
// them, so every scenario runs in a forked child.
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "forked_child.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn-threads.h"

namespace
{

using quarn::Condition_variable;
using quarn::Hold_lock;
using quarn::Hold_optional_lock;
using quarn::Initialize_lock;
using quarn::Mutex;
using quarn::Once;

// Sets the diagnostics record and options with or without --threads.
void
set_up_link(bool threads)
{
  quarn::set_link_errors(new quarn::Diagnostics("quarn"));
  quarn::General_options* options = new quarn::General_options;
  options->set_threads(threads);
  quarn::set_link_options(options);
}

// Only the errors, no options: the state before the command line is read.
void
set_up_errors_only()
{
  quarn::set_link_errors(new quarn::Diagnostics("quarn"));
}

void
expect_internal_error(const forked_child::Outcome& outcome, const char* function)
{
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(1, outcome.status);
  std::string needle = std::string("quarn: internal error in ") + function + ", at ";
  EXPECT_NE(std::string::npos, outcome.err.find(needle)) << outcome.err;
}

// Spins until FLAG reaches N.  The deadline turns a lost thread into a
// failure instead of a hang.
bool
wait_for(const std::atomic<int>& flag, int n)
{
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (flag.load() < n)
    {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      std::this_thread::yield();
    }
  return true;
}

struct Misuse_case
{
  const char* name;
  const char* function;
  void (*body)();
};

// Without --threads a lock only checks its own use.
TEST(Threads, LockMisuseWithoutThreadsIsInternalError)
{
  const Misuse_case cases[] = {
    {"acquire twice", "acquire",
     [] {
       Mutex m;
       m.acquire();
       m.acquire();
     }},
    {"release unheld", "release",
     [] {
       Mutex m;
       m.release();
     }},
    {"destroy held", "~Lock_impl_nothreads",
     [] {
       Mutex* m = new Mutex;
       m->acquire();
       delete m;
     }},
    {"wait on unheld", "wait",
     [] {
       Mutex m;
       Condition_variable c(m);
       c.wait();
     }},
  };
  for (const Misuse_case& c : cases)
    {
      SCOPED_TRACE(c.name);
      auto outcome = forked_child::run([&] {
        set_up_link(false);
        c.body();
      });
      expect_internal_error(outcome, c.function);
    }
}

TEST(Threads, LocksNeedTheOptions)
{
  auto outcome = forked_child::run([] {
    set_up_errors_only();
    Mutex m;
  });
  expect_internal_error(outcome, "options");
}

TEST(Threads, UncontendedUseWithoutThreads)
{
  auto outcome = forked_child::run([] {
    set_up_link(false);
    Mutex m;
    Condition_variable c(m);
    {
      Hold_lock hl(m);
      // With one thread a wait on a held lock returns at once.
      c.wait();
      c.signal();
      c.broadcast();
    }
    {
      Hold_optional_lock none(nullptr);
      Hold_optional_lock some(&m);
    }
    // Both holders released the lock.
    m.acquire();
    m.release();
    printf("ok\n");
  });
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_EQ("ok\n", outcome.out);
}

// With --threads the lock really excludes: unsynchronised increments under
// it add up exactly.
TEST(Threads, MutexExcludesWithThreads)
{
  auto outcome = forked_child::run([] {
    set_up_link(true);
    Mutex m;
    long counter = 0;
    const int thread_count = 8;
    const int rounds = 20000;
    std::vector<std::thread> threads;
    for (int i = 0; i < thread_count; ++i)
      threads.emplace_back([&] {
        for (int j = 0; j < rounds; ++j)
          {
            Hold_lock hl(m);
            long v = counter;
            counter = v + 1;
          }
      });
    for (std::thread& t : threads)
      t.join();
    printf("%ld\n", counter);
  });
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_EQ("160000\n", outcome.out);
}

// signal wakes a waiter, broadcast wakes them all.
TEST(Threads, ConditionVariableWithThreads)
{
  auto outcome = forked_child::run([] {
    set_up_link(true);
    Mutex m;
    Condition_variable c(m);
    int stage = 0;
    std::atomic<int> waiting(0);
    std::atomic<int> woken(0);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
      threads.emplace_back([&] {
        Hold_lock hl(m);
        ++waiting;
        while (stage == 0)
          c.wait();
        ++woken;
      });
    if (!wait_for(waiting, 4))
      {
        printf("waiters did not start\n");
        _exit(3);
      }
    {
      Hold_lock hl(m);
      stage = 1;
      c.broadcast();
    }
    for (std::thread& t : threads)
      t.join();

    // A handshake through signal.
    int turn = 0;
    std::thread consumer([&] {
      Hold_lock hl(m);
      while (turn != 1)
        c.wait();
      turn = 2;
      c.signal();
    });
    {
      Hold_lock hl(m);
      turn = 1;
      c.signal();
      while (turn != 2)
        c.wait();
    }
    consumer.join();
    printf("%d %d\n", woken.load(), turn);
  });
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_EQ("4 2\n", outcome.out);
}

// Counts its runs and the arguments it got.
class Counting_once : public Once
{
 public:
  std::atomic<int> runs{0};
  std::atomic<bool> finished{false};
  void* last_arg = nullptr;
  int spin = 0;

 protected:
  void perform(void* arg) override
  {
    ++runs;
    last_arg = arg;
    // Some work, so that late callers really must wait for the end.
    for (volatile int i = 0; i < spin; ++i)
      {
      }
    finished = true;
  }
};

TEST(Threads, OnceRunsOnceInEveryState)
{
  // Threads off (no atomics), before the options (threads unknown), threads
  // on: the routine runs on the first call only, with that call's argument.
  enum State
  {
    no_threads,
    no_options,
    threads
  };
  for (State state : {no_threads, no_options, threads})
    {
      SCOPED_TRACE(state);
      auto outcome = forked_child::run([state] {
        if (state == no_options)
          set_up_errors_only();
        else
          set_up_link(state == threads);
        Counting_once once;
        int first, second;
        once.call_once(&first);
        once.call_once(&second);
        once.call_once(&second);
        printf("%d %d\n", once.runs.load(), once.last_arg == &first);
      });
      EXPECT_EQ(0, outcome.status) << outcome.err;
      EXPECT_EQ("1 1\n", outcome.out);
    }
}

// Many threads at the same moment: one run, and nobody returns before it
// has finished.
TEST(Threads, OnceUnderContention)
{
  auto outcome = forked_child::run([] {
    set_up_link(true);
    for (int round = 0; round < 20; ++round)
      {
        Counting_once once;
        once.spin = 100000;
        std::atomic<int> ready(0);
        std::atomic<int> early(0);
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
          threads.emplace_back([&] {
            ++ready;
            while (ready.load() < 8)
              std::this_thread::yield();
            once.call_once(nullptr);
            if (!once.finished.load())
              ++early;
          });
        for (std::thread& t : threads)
          t.join();
        if (once.runs.load() != 1 || early.load() != 0)
          {
            printf("round %d: runs %d early %d\n", round, once.runs.load(), early.load());
            return;
          }
      }
    printf("ok\n");
  });
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_EQ("ok\n", outcome.out);
}

// A run-once routine that needs another guard: setting the target may
// report a counted error, whose lock is built through an Initialize_lock.
class Nesting_once : public Once
{
 public:
  Counting_once inner;

 protected:
  void perform(void*) override { inner.call_once(nullptr); }
};

TEST(Threads, OnceInsideOnceDoesNotDeadlock)
{
  for (bool threads : {false, true})
    {
      SCOPED_TRACE(threads);
      auto outcome = forked_child::run([threads] {
        set_up_link(threads);
        Nesting_once outer;
        outer.call_once(nullptr);
        outer.call_once(nullptr);
        printf("%d\n", outer.inner.runs.load());
      });
      EXPECT_EQ(0, outcome.status) << outcome.err;
      EXPECT_EQ("1\n", outcome.out);
    }
  // Before the options are known the guard always takes the threaded path.
  auto outcome = forked_child::run([] {
    set_up_errors_only();
    Nesting_once outer;
    outer.call_once(nullptr);
    printf("%d\n", outer.inner.runs.load());
  });
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_EQ("1\n", outcome.out);
}

TEST(Threads, InitializeLockWaitsForTheOptions)
{
  auto outcome = forked_child::run([] {
    set_up_errors_only();
    Mutex* lock = nullptr;
    Initialize_lock init(&lock);
    bool before = init.ensure_lock();
    bool made_before = lock != nullptr;
    quarn::General_options* options = new quarn::General_options;
    options->set_threads(false);
    quarn::set_link_options(options);
    bool after = init.ensure_lock();
    Mutex* first = lock;
    bool again = init.ensure_lock();
    printf("%d %d %d %d %d\n", before, made_before, after, first != nullptr, again && lock == first);
    // The lock made is a usable no-threads lock.
    Hold_optional_lock hl(lock);
  });
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_EQ("0 0 1 1 1\n", outcome.out);
}

// Counts how often the lock was made.
class Counting_initialize_lock : public Initialize_lock
{
 public:
  using Initialize_lock::Initialize_lock;
  std::atomic<int> runs{0};

 protected:
  void perform(void* arg) override
  {
    ++runs;
    Initialize_lock::perform(arg);
  }
};

TEST(Threads, InitializeLockMakesOneMutexUnderContention)
{
  auto outcome = forked_child::run([] {
    set_up_link(true);
    for (int round = 0; round < 20; ++round)
      {
        Mutex* lock = nullptr;
        Counting_initialize_lock init(&lock);
        std::atomic<int> ready(0);
        std::vector<Mutex*> seen(8, nullptr);
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
          threads.emplace_back([&, i] {
            ++ready;
            while (ready.load() < 8)
              std::this_thread::yield();
            if (init.ensure_lock())
              seen[i] = lock;
          });
        for (std::thread& t : threads)
          t.join();
        if (init.runs.load() != 1)
          {
            printf("round %d: %d locks made\n", round, init.runs.load());
            return;
          }
        for (Mutex* m : seen)
          if (m == nullptr || m != lock)
            {
              printf("round %d: threads saw different locks\n", round);
              return;
            }
        delete lock;
      }
    printf("ok\n");
  });
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_EQ("ok\n", outcome.out);
}

} // namespace
