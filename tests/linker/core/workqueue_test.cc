// The work queue: ordering by lists and tokens, write-lock hand-off, the
// thread pool and the task trace.  A queue needs the options in the link
// parameters, which a process sets only once, so every scenario runs in a
// forked child that prints what it saw; the checks run here.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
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
using quarn::Task_function;
using quarn::Task_function_runner;
using quarn::Task_lock_set;
using quarn::Task_token;
using quarn::Workqueue;
using quarn::Workqueue_threader_threadpool;

// Sets the diagnostics record and the options; returns the options.
const quarn::General_options&
set_up_link(bool threads, const char* debug = "")
{
  quarn::set_link_errors(new quarn::Diagnostics("quarn"));
  quarn::General_options* options = new quarn::General_options;
  options->set_threads(threads);
  options->set_debug(debug);
  quarn::set_link_options(options);
  return *options;
}

// What tasks did, in the order they did it.
class Log
{
 public:
  void add(const std::string& s)
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!text_.empty())
      text_ += ' ';
    text_ += s;
  }

  std::string text()
  {
    std::lock_guard<std::mutex> hold(lock_);
    return text_;
  }

 private:
  std::mutex lock_;
  std::string text_;
};

// A task built from parts: a blocker it waits for (and owns), a write lock
// it waits for and then holds, tokens it releases when it finishes, and a
// body.
class Test_task : public Task
{
 public:
  explicit Test_task(std::string name, Log* log = nullptr) : name_(std::move(name)), log_(log) {}

  ~Test_task() override { delete wait_blocker_; }

  Test_task* wait_on(Task_token* blocker)
  {
    wait_blocker_ = blocker;
    return this;
  }

  Test_task* hold(Task_token* write_lock)
  {
    write_lock_ = write_lock;
    return this;
  }

  Test_task* release(Task_token* blocker)
  {
    releases_.push_back(blocker);
    return this;
  }

  Test_task* then(std::function<void(Workqueue*)> body)
  {
    body_ = std::move(body);
    return this;
  }

  Task_token* blocking_token() override
  {
    if (wait_blocker_ != nullptr && wait_blocker_->is_blocked())
      return wait_blocker_;
    if (write_lock_ != nullptr && write_lock_->has_writer())
      return write_lock_;
    return nullptr;
  }

  void claim_locks(Task_lock_set* locks) override
  {
    for (Task_token* t : releases_)
      locks->add(this, t);
    if (write_lock_ != nullptr)
      locks->add(this, write_lock_);
  }

  void execute(Workqueue* workqueue) override
  {
    if (log_ != nullptr)
      log_->add(name_);
    if (body_)
      body_(workqueue);
  }

  std::string task_name() const override { return name_; }

 private:
  std::string name_;
  Log* log_;
  Task_token* wait_blocker_ = nullptr;
  Task_token* write_lock_ = nullptr;
  std::vector<Task_token*> releases_;
  std::function<void(Workqueue*)> body_;
};

Task_token*
new_blocker(int count)
{
  Task_token* t = new Task_token(true);
  t->add_blockers(count);
  return t;
}

// Spins until COUNTER reaches N; the deadline turns a missing thread into a
// failure instead of a hang.
bool
wait_for(const std::atomic<int>& counter, int n)
{
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (counter.load() < n)
    {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      std::this_thread::yield();
    }
  return true;
}

// N tasks that can finish only when all N run at the same moment, so they
// need N distinct threads.
void
enqueue_barrier(Workqueue* workqueue, int n, std::atomic<int>* arrived, Log* log)
{
  for (int i = 0; i < n; ++i)
    workqueue->enqueue((new Test_task("barrier"))->then([arrived, n, log](Workqueue*) {
      ++*arrived;
      if (!wait_for(*arrived, n))
        log->add("barrier-timeout");
    }));
}

std::vector<std::string>
lines(const std::string& text)
{
  std::vector<std::string> result;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    result.push_back(line);
  return result;
}

void
expect_internal_error(const forked_child::Outcome& outcome, const char* function)
{
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(1, outcome.status);
  std::string needle = std::string("quarn: internal error in ") + function + ", at ";
  EXPECT_NE(std::string::npos, outcome.err.find(needle)) << outcome.err;
}

// The priority list runs before the normal list; enqueue_next goes to the
// front of it, enqueue_soon to the back.
TEST(Workqueue, ListOrderWithoutThreads)
{
  auto outcome = forked_child::run([] {
    Workqueue workqueue(set_up_link(false));
    Log log;
    workqueue.enqueue(new Test_task("normal1", &log));
    workqueue.enqueue_soon(new Test_task("soon1", &log));
    workqueue.enqueue_next(new Test_task("next1", &log));
    workqueue.enqueue(new Test_task("normal2", &log));
    workqueue.enqueue_soon(new Test_task("soon2", &log));
    workqueue.enqueue_next(new Test_task("next2", &log));
    // A task queued while another runs takes its place by the same rules.
    workqueue.enqueue((new Test_task("normal3", &log))->then([&log](Workqueue* wq) {
      wq->enqueue(new Test_task("normal4", &log));
      wq->enqueue_soon(new Test_task("soon3", &log));
    }));
    // Thread counts are checked and ignored without --threads.
    workqueue.set_thread_count(8);
    workqueue.run_tasks(0);
    printf("%s\n", log.text().c_str());
  });
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_EQ("next2 next1 soon1 soon2 normal1 normal2 normal3 soon3 normal4\n", outcome.out);
}

// A chain of tasks ordered only by blocker tokens runs in chain order, one
// at a time, even when queued backwards and with a pool of threads.
TEST(Workqueue, ChainOfBlockersRunsInOrder)
{
  for (bool threads : {false, true})
    {
      SCOPED_TRACE(threads);
      auto outcome = forked_child::run([threads] {
        Workqueue workqueue(set_up_link(threads));
        workqueue.set_thread_count(8);
        const int n = 1000;
        std::vector<Task_token*> tokens(n);
        for (int i = 0; i < n; ++i)
          tokens[i] = new_blocker(1);
        std::vector<int> order;
        std::atomic<int> in_flight(0);
        std::atomic<int> overlaps(0);
        int parked = 0;
        for (int i = n - 1; i >= 0; --i)
          {
            // Everything but the head is parked; once the head is queued a
            // pool thread may run the whole chain at once.
            if (i == 0)
              parked = workqueue.waiting_count();
            Test_task* t = new Test_task("link");
            if (i > 0)
              t->wait_on(tokens[i - 1]);
            t->release(tokens[i])->then([&, i](Workqueue*) {
              if (++in_flight != 1)
                ++overlaps;
              order.push_back(i);
              --in_flight;
            });
            workqueue.enqueue(t);
          }
        workqueue.run_tasks(0);
        bool in_order = static_cast<int>(order.size()) == n;
        for (int i = 0; in_order && i < n; ++i)
          in_order = order[i] == i;
        printf("parked %d in_order %d overlaps %d waiting %d running %d\n", parked, in_order,
               overlaps.load(), workqueue.waiting_count(), workqueue.running_count());
        delete tokens[n - 1];
      });
      EXPECT_EQ(0, outcome.status) << outcome.err;
      EXPECT_EQ("parked 999 in_order 1 overlaps 0 waiting 0 running 0\n", outcome.out);
    }
}

// A task queued behind a blocker is parked and counted; it runs once the
// last producer finishes.
TEST(Workqueue, BlockedTaskIsParkedUntilReleased)
{
  auto outcome = forked_child::run([] {
    Workqueue workqueue(set_up_link(false));
    Log log;
    Task_token* token = new_blocker(2);
    workqueue.enqueue((new Test_task("consumer", &log))->wait_on(token));
    int parked = workqueue.waiting_count();
    workqueue.enqueue((new Test_task("producer1", &log))->release(token)->then([&log](Workqueue* wq) {
      log.add("waiting=" + std::to_string(wq->waiting_count()));
    }));
    workqueue.enqueue((new Test_task("producer2", &log))->release(token));
    workqueue.run_tasks(0);
    printf("%d | %s | %d\n", parked, log.text().c_str(), workqueue.waiting_count());
  });
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_EQ("1 | producer1 waiting=1 producer2 consumer | 0\n", outcome.out);
}

// A finished write lock goes to its first waiter, which becomes this
// thread's next task; the second waiter stays parked until the first
// releases the lock.
TEST(Workqueue, WriteLockHandsOffToFirstWaiter)
{
  auto outcome = forked_child::run([] {
    Workqueue workqueue(set_up_link(false));
    Log log;
    Task_token lock(false);
    auto report = [&log](const char* who) {
      return [&log, who](Workqueue* wq) {
        log.add(std::string(who) + ":waiting=" + std::to_string(wq->waiting_count()));
      };
    };
    workqueue.enqueue((new Test_task("holder", &log))->hold(&lock)->then([&](Workqueue* wq) {
      wq->enqueue((new Test_task("first", &log))->hold(&lock)->then(report("first")));
      wq->enqueue((new Test_task("second", &log))->hold(&lock)->then(report("second")));
      // Runs before the waiters were it not for the hand-off.
      wq->enqueue(new Test_task("other", &log));
      report("holder")(wq);
    }));
    workqueue.run_tasks(0);
    printf("%s | %d\n", log.text().c_str(), lock.has_writer());
  });
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_EQ("holder holder:waiting=2 first first:waiting=1 second second:waiting=0 other | 0\n",
            outcome.out);
}

// When an earlier token of the same lock set already gave this thread its
// next task, both waiters of the write lock go to the run lists.
TEST(Workqueue, WriteLockWaitersRequeuedWhenNextTaskChosen)
{
  auto outcome = forked_child::run([] {
    Workqueue workqueue(set_up_link(false));
    Log log;
    Task_token lock(false);
    Task_token* gate = new_blocker(1);
    workqueue.enqueue((new Test_task("holder", &log))
                        ->release(gate)
                        ->hold(&lock)
                        ->then([&](Workqueue* wq) {
                          wq->enqueue((new Test_task("first", &log))->hold(&lock));
                          wq->enqueue((new Test_task("second", &log))->hold(&lock));
                          wq->enqueue((new Test_task("gated", &log))->wait_on(gate)->then(
                            [&log](Workqueue* wq2) {
                              log.add("waiting=" + std::to_string(wq2->waiting_count()));
                            }));
                        }));
    workqueue.run_tasks(0);
    printf("%s\n", log.text().c_str());
  });
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_EQ("holder gated waiting=0 first second\n", outcome.out);
}

class Recording_runner : public Task_function_runner
{
 public:
  Recording_runner(Log* log, bool* deleted) : log_(log), deleted_(deleted) {}
  ~Recording_runner() override { *deleted_ = true; }

  void execute(Workqueue*, const Task* task) override
  {
    log_->add("runner:" + task->task_name());
  }

 private:
  Log* log_;
  bool* deleted_;
};

// A Task_function waits for its blocker, runs its runner with itself as
// the task, and frees the runner and the blocker.
TEST(Workqueue, TaskFunctionRunsRunnerAfterBlocker)
{
  auto outcome = forked_child::run([] {
    Workqueue workqueue(set_up_link(false));
    Log log;
    bool deleted = false;
    Task_token* blocker = new_blocker(1);
    workqueue.enqueue(
      new Task_function(new Recording_runner(&log, &deleted), blocker, "Task_function Test_runner"));
    workqueue.enqueue((new Test_task("producer", &log))->release(blocker));
    workqueue.run_tasks(0);
    printf("%s | %d\n", log.text().c_str(), deleted);
  });
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_EQ("producer runner:Task_function Test_runner | 1\n", outcome.out);
}

struct Misuse_case
{
  const char* name;
  const char* function;
  std::function<void()> body;
};

// Misuse of tokens, lists and the queue is an internal error naming the
// check that failed.
TEST(Workqueue, MisuseIsInternalError)
{
  const Misuse_case cases[] = {
    {"remove from a zero count", "remove_blocker", [] { Task_token(true).remove_blocker(); }},
    {"ask a write lock if blocked", "is_blocked", [] { Task_token(false).is_blocked(); }},
    {"add a blocker to a write lock", "add_blocker", [] { Task_token(false).add_blocker(); }},
    {"second writer", "add_writer",
     [] {
       Task_token lock(false);
       Test_task a("a"), b("b");
       lock.add_writer(&a);
       lock.add_writer(&b);
     }},
    {"wrong writer removed", "remove_writer",
     [] {
       Task_token lock(false);
       Test_task a("a"), b("b");
       lock.add_writer(&a);
       lock.remove_writer(&b);
     }},
    {"destroy a counting blocker", "~Task_token", [] { delete new_blocker(1); }},
    {"destroy a held write lock", "~Task_token",
     [] {
       Test_task a("a");
       Task_token* lock = new Task_token(false);
       lock->add_writer(&a);
       delete lock;
     }},
    {"fifth lock", "add",
     [] {
       Test_task a("a");
       Task_lock_set locks;
       Task_token t1(true), t2(true), t3(true), t4(true), t5(true);
       locks.add(&a, &t1);
       locks.add(&a, &t2);
       locks.add(&a, &t3);
       locks.add(&a, &t4);
       locks.add(&a, &t5);
     }},
    {"destroy a token with waiters", "~Task_list",
     [] {
       Workqueue workqueue(set_up_link(false));
       Task_token* token = new_blocker(1);
       workqueue.enqueue((new Test_task("waiter"))->wait_on(token));
       token->remove_blocker();
       delete token;
     }},
    {"task in two lists", "push_back",
     [] {
       Workqueue workqueue(set_up_link(false));
       Test_task* a = new Test_task("a");
       workqueue.enqueue(a);
       workqueue.enqueue(new Test_task("b"));
       workqueue.enqueue(a);
     }},
    {"task stranded on a token", "find_runnable_or_wait",
     [] {
       Workqueue workqueue(set_up_link(false));
       workqueue.enqueue((new Test_task("stranded"))->wait_on(new_blocker(1)));
       workqueue.enqueue(new Test_task("runs"));
       workqueue.run_tasks(0);
     }},
    {"no threads at all", "set_thread_count",
     [] {
       Workqueue workqueue(set_up_link(false));
       workqueue.set_thread_count(0);
     }},
    {"task function without blocker", "Task_function",
     [] { Task_function t(nullptr, nullptr, "Task_function none"); }},
  };
  for (const Misuse_case& c : cases)
    {
      SCOPED_TRACE(c.name);
      expect_internal_error(forked_child::run(c.body), c.function);
    }
}

const char* const completed_pattern =
  "quarn: +([0-9]+) completed task (.*) \\(user: [0-9]+\\.[0-9]{3}000 sys: [0-9]+\\.[0-9]{3}000 "
  "wall: [0-9]+\\.[0-9]{3}000\\)";

// --debug=task: one running line and one completed line per task, in their
// exact formats, on the main thread without --threads.
TEST(Workqueue, TaskTraceWithoutThreads)
{
  auto outcome = forked_child::run([] {
    Workqueue workqueue(set_up_link(false, "task"));
    workqueue.enqueue(new Test_task("first"));
    workqueue.enqueue(new Test_task("second task"));
    workqueue.run_tasks(0);
  });
  EXPECT_EQ(0, outcome.status) << outcome.err;
  std::vector<std::string> got = lines(outcome.err);
  ASSERT_EQ(4u, got.size()) << outcome.err;
  EXPECT_EQ("quarn:   0 running   task first", got[0]);
  EXPECT_EQ("quarn:   0 running   task second task", got[2]);
  std::regex completed(completed_pattern);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(got[1], m, completed)) << got[1];
  EXPECT_EQ("0", m[1].str());
  EXPECT_EQ("first", m[2].str());
  ASSERT_TRUE(std::regex_match(got[3], m, completed)) << got[3];
  EXPECT_EQ("second task", m[2].str());
}

// With a pool: every task has exactly one running and one completed line,
// from the same thread.
TEST(Workqueue, TaskTraceWithThreads)
{
  const int n = 200;
  auto outcome = forked_child::run([] {
    Workqueue workqueue(set_up_link(true, "task"));
    workqueue.set_thread_count(4);
    std::atomic<int> arrived(0);
    Log log;
    // Four tasks that need four threads, so the pool surely takes part.
    enqueue_barrier(&workqueue, 4, &arrived, &log);
    for (int i = 0; i < n; ++i)
      workqueue.enqueue(new Test_task("task" + std::to_string(i)));
    workqueue.run_tasks(0);
    printf("%s\n", log.text().c_str());
  });
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_EQ("\n", outcome.out);
  // Traces of different threads may interleave between the program name,
  // the text and the newline, each written whole, so look for the texts.
  std::regex trace(" +([0-9]+) (running  |completed) task (task[0-9]+|barrier)");
  std::map<std::string, std::string> running_on, completed_on;
  std::set<std::string> barrier_threads;
  int barrier_lines = 0;
  const std::string& err = outcome.err;
  for (auto it = std::sregex_iterator(err.begin(), err.end(), trace); it != std::sregex_iterator();
       ++it)
    {
      const std::smatch& m = *it;
      bool is_running = m[2] == "running  ";
      if (m[3] == "barrier")
        {
          if (is_running)
            {
              barrier_threads.insert(m[1]);
              ++barrier_lines;
            }
          continue;
        }
      auto& seen = is_running ? running_on : completed_on;
      EXPECT_TRUE(seen.emplace(m[3], m[1]).second) << "second trace: " << m[0];
    }
  EXPECT_EQ(4, barrier_lines);
  EXPECT_EQ((std::set<std::string>{"0", "1", "2", "3"}), barrier_threads);
  EXPECT_EQ(static_cast<size_t>(n), running_on.size());
  EXPECT_EQ(running_on, completed_on);
}

// Raising the count from 1 to 4 starts threads 1, 2 and 3; lowering it to 2
// lets 2 and 3 leave, and 0 and 1 go on taking work.
TEST(Workqueue, ThreadCountChanges)
{
  auto outcome = forked_child::run([] {
    Workqueue workqueue(set_up_link(true, "task"));
    auto* pool = dynamic_cast<Workqueue_threader_threadpool*>(workqueue.threader());
    if (pool == nullptr)
      {
        printf("no pool\n");
        return;
      }
    int initial = pool->thread_count();
    workqueue.set_thread_count(4);
    int raised = pool->thread_count();
    workqueue.set_thread_count(2);
    // Surplus threads leave as they come back idle; they are idle now.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pool->thread_count() > 2 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    int lowered = pool->thread_count();
    std::atomic<int> arrived(0);
    Log log;
    enqueue_barrier(&workqueue, 2, &arrived, &log);
    workqueue.run_tasks(0);
    printf("%d %d %d %s\n", initial, raised, lowered, log.text().c_str());
  });
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_EQ("1 4 2 \n", outcome.out);
  // Trace lines of different threads may interleave; look for the texts.
  std::regex running(" +([0-9]+) running   task barrier");
  std::set<std::string> threads;
  const std::string& err = outcome.err;
  for (auto it = std::sregex_iterator(err.begin(), err.end(), running); it != std::sregex_iterator();
       ++it)
    threads.insert((*it)[1]);
  EXPECT_EQ((std::set<std::string>{"0", "1"}), threads) << outcome.err;
}

// Many independent tasks, some sharing a write lock, on a pool: each runs
// once, holders of the lock never overlap, and the queue ends empty.
TEST(Workqueue, PoolRunsEveryTaskOnce)
{
  auto outcome = forked_child::run([] {
    Workqueue workqueue(set_up_link(true));
    workqueue.set_thread_count(8);
    const int n = 5000;
    Task_token lock(false);
    std::vector<std::atomic<int>> runs(n);
    std::atomic<int> holders(0);
    std::atomic<int> overlaps(0);
    for (int i = 0; i < n; ++i)
      {
        Test_task* t = new Test_task("t");
        bool locked = i % 5 == 0;
        if (locked)
          t->hold(&lock);
        t->then([&, i, locked](Workqueue* wq) {
          ++runs[i];
          if (locked)
            {
              if (++holders != 1)
                ++overlaps;
              --holders;
            }
          // Some tasks queue more work, as link phases do.
          if (i % 1000 == 0)
            wq->enqueue_soon(new Test_task("extra"));
        });
        if (i % 3 == 0)
          workqueue.enqueue_soon(t);
        else
          workqueue.enqueue(t);
      }
    workqueue.run_tasks(0);
    int wrong = 0;
    for (auto& r : runs)
      if (r.load() != 1)
        ++wrong;
    printf("wrong %d overlaps %d waiting %d running %d writer %d\n", wrong, overlaps.load(),
           workqueue.waiting_count(), workqueue.running_count(), lock.has_writer());
  });
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_EQ("wrong 0 overlaps 0 waiting 0 running 0 writer 0\n", outcome.out);
}

// Threads started before the queue runs wait for work instead of taking an
// empty queue for finished work; a queue that never ran can be destroyed.
TEST(Workqueue, PoolStartedBeforeWorkIsQueued)
{
  auto outcome = forked_child::run([] {
    const quarn::General_options& options = set_up_link(true, "task");
    {
      Workqueue unused(options);
      unused.set_thread_count(8);
    }
    Workqueue workqueue(options);
    workqueue.set_thread_count(4);
    auto* pool = dynamic_cast<Workqueue_threader_threadpool*>(workqueue.threader());
    // All three new threads have looked at the still empty queue and chose
    // to wait rather than to end.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (workqueue.sleeping_count() < 3 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    std::atomic<int> arrived(0);
    Log log;
    enqueue_barrier(&workqueue, 4, &arrived, &log);
    workqueue.run_tasks(0);
    printf("%d %s\n", pool->thread_count(), log.text().c_str());
  });
  EXPECT_EQ(0, outcome.status) << outcome.err;
  EXPECT_EQ("4 \n", outcome.out);
}

} // namespace
