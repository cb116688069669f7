// The work queue: every step of a link after start-up is a Task, ordered by
// Task_tokens and run on the main thread alone or, with --threads, on a pool
// of threads whose size each link phase sets.
#ifndef QUARN_LINKER_CORE_WORKQUEUE_H
#define QUARN_LINKER_CORE_WORKQUEUE_H

#include <atomic>
#include <string>

#include "linker/core/quarn-threads.h"
#include "linker/core/quarn.h"
#include "linker/core/token.h"

namespace quarn
{

class General_options;
class Workqueue;

// One unit of work.  Tasks are built on the heap; once queued a task belongs
// to the queue, which deletes it after it ran.
class Task
{
 public:
  Task() : list_next_(nullptr), name_(), should_run_soon_(false) {}
  virtual ~Task() {}

  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  // The token that keeps this task from running now, or null when it can
  // run.  Called with the queue lock held.
  virtual Task_token* blocking_token() = 0;

  // Adds to LOCKS the tokens this task holds while it runs: blockers it
  // counts down and write locks it releases when it finishes.  Called with
  // the queue lock held.
  virtual void claim_locks(Task_lock_set* locks) = 0;

  // The work.  Runs without the queue lock.
  virtual void execute(Workqueue*) = 0;

  // The name shown in task traces.
  virtual std::string task_name() const = 0;

  // The name, computed on first use and kept.
  const std::string& name()
  {
    if (name_.empty())
      name_ = task_name();
    return name_;
  }

  // The next task in the list that holds this one.
  Task* list_next() const { return list_next_; }

  // Links T after this task; this task must be the end of its list.
  void set_list_next(Task* t)
  {
    quarn_assert(list_next_ == nullptr);
    list_next_ = t;
  }

  void clear_list_next() { list_next_ = nullptr; }

  bool should_run_soon() const { return should_run_soon_; }
  void set_should_run_soon() { should_run_soon_ = true; }

 private:
  Task* list_next_;
  std::string name_;
  bool should_run_soon_;
};

// Task_list operations that need the complete Task.

inline void
Task_list::push_back(Task* t)
{
  quarn_assert(t->list_next() == nullptr && t != tail_);
  if (head_ == nullptr)
    head_ = t;
  else
    tail_->set_list_next(t);
  tail_ = t;
}

inline void
Task_list::push_front(Task* t)
{
  quarn_assert(t->list_next() == nullptr && t != tail_);
  if (head_ == nullptr)
    tail_ = t;
  else
    t->set_list_next(head_);
  head_ = t;
}

inline Task*
Task_list::pop_front()
{
  Task* t = head_;
  if (t != nullptr)
    {
      head_ = t->list_next();
      if (head_ == nullptr)
        {
          quarn_assert(tail_ == t);
          tail_ = nullptr;
        }
      t->clear_list_next();
    }
  return t;
}

// The work of one driver step, run by a Task_function.  TASK is the
// Task_function running it: the owner for file locks.
class Task_function_runner
{
 public:
  virtual ~Task_function_runner() {}

  virtual void execute(Workqueue*, const Task* task) = 0;
};

// A task that waits for a blocker and then runs a runner.  It owns both the
// runner and the blocker and deletes them when it is destroyed.
class Task_function : public Task
{
 public:
  // BLOCKER must be a blocker token; NAME is a string constant.
  Task_function(Task_function_runner* runner, Task_token* blocker, const char* name);
  ~Task_function() override;

  Task_token* blocking_token() override;
  void claim_locks(Task_lock_set*) override {}
  void execute(Workqueue* workqueue) override;
  std::string task_name() const override { return name_; }

 private:
  Task_function_runner* runner_;
  Task_token* blocker_;
  const char* name_;
};

// How the queue uses threads.
class Workqueue_threader
{
 public:
  explicit Workqueue_threader(Workqueue* workqueue) : workqueue_(workqueue) {}
  virtual ~Workqueue_threader() {}

  Workqueue_threader(const Workqueue_threader&) = delete;
  Workqueue_threader& operator=(const Workqueue_threader&) = delete;

  // Called with the queue lock held.
  virtual void set_thread_count(int count) = 0;

  // Whether thread THREAD_NUMBER should stop taking work.  Called with the
  // queue lock held, by a thread that found nothing to run.
  virtual bool should_leave(int thread_number) = 0;

  // Makes every other thread leave and waits until they have.  Called
  // without the queue lock, once no work is left.
  virtual void stop_threads() { }

 protected:
  Workqueue* workqueue() const { return workqueue_; }

 private:
  Workqueue* workqueue_;
};

// All work on the main thread: thread counts are checked and ignored.
class Workqueue_threader_single : public Workqueue_threader
{
 public:
  explicit Workqueue_threader_single(Workqueue* workqueue) : Workqueue_threader(workqueue) {}

  void set_thread_count(int count) override;
  bool should_leave(int) override { return false; }
};

// A pool of detached threads beside the main thread (number 0).  Raising the
// count starts threads at once; lowering it lets the highest-numbered threads
// leave as each comes back idle.  The pool never grows beyond the processors
// the process may use (but always allows a few threads).
class Workqueue_threader_threadpool : public Workqueue_threader
{
 public:
  explicit Workqueue_threader_threadpool(Workqueue* workqueue);
  // Sets the count to 0 and waits until every pool thread has stopped using
  // the queue, so the queue can be destroyed after this.
  ~Workqueue_threader_threadpool() override;

  void set_thread_count(int count) override;
  bool should_leave(int thread_number) override;
  void stop_threads() override;

  // The number of threads, the main thread included.
  int thread_count();

  // The most threads this pool runs, whatever count it is given.
  int thread_limit() const { return thread_limit_; }

 private:
  friend struct Pool_thread_record;

  // Called by a pool thread after it has left the queue for good.
  void thread_ended();

  // Set when threads must check whether to leave.
  bool check_thread_count_;
  Mutex lock_;
  int desired_thread_count_;
  int thread_count_;
  // Pool threads started and not yet ended; the destructor waits for 0.
  int live_threads_;
  // The most threads the pool runs: the processors, at least
  // min_thread_limit, so that small counts mean the same on every machine.
  static constexpr int min_thread_limit = 4;
  int thread_limit_;
  Condition_variable ended_;
};

class Workqueue
{
 public:
  explicit Workqueue(const General_options& options);
  ~Workqueue();

  Workqueue(const Workqueue&) = delete;
  Workqueue& operator=(const Workqueue&) = delete;

  // Queues T at the back of the normal list.
  void enqueue(Task* t);

  // Queues T at the back of the priority list, ahead of every normal task.
  void enqueue_soon(Task* t);

  // Queues T at the front of the priority list.
  void enqueue_next(Task* t);

  // add_blocker under the queue lock, for tokens that other tasks may be
  // looking at.
  void add_blocker_locked(Task_token* token);

  // Sets the number of threads for the next tasks.
  void set_thread_count(int count);

  // Once run_tasks of the main thread has returned: ends the pool threads,
  // so that the process can end with only the main thread left.
  void stop_threads() { threader_->stop_threads(); }

  // Runs tasks on the calling thread until no work is left for it.  The main
  // thread calls this with 0, pool threads with their numbers.
  void run_tasks(int thread_number);

  // The thread policy.
  Workqueue_threader* threader() const { return threader_; }

  // Counts for tests and checks: tasks running now and tasks parked on
  // tokens.  Read under the queue lock.
  int running_count();
  int waiting_count();
  // Threads asleep waiting for work.
  int sleeping_count();

 private:
  friend class Workqueue_threader_threadpool;

  void place_task(Task_list* list, Task* t, bool front);
  Task* pick_runnable_in_list(Task_list* list);
  Task* pick_runnable();
  Task* find_runnable_or_wait(int thread_number);
  bool run_next_task(int thread_number);
  void execute_traced(Task* t, int thread_number);
  Task* release_task_locks(Task* t, Task_lock_set* locks);
  bool take_or_requeue(Task* t, bool freed_by_write_lock, Task** next);
  void push_runnable(Task_list* list, Task* t, bool front);
  void park(Task* t, Task_token* token, bool front);
  bool spin_for_work(unsigned epoch);
  void drop_spin_tickets(bool took_ticket);
  void wake_one();
  void wake_all();

  Mutex lock_;
  Task_list priority_;
  Task_list normal_;
  int running_;
  int waiting_;
  Condition_variable condvar_;
  Workqueue_threader* threader_;
  // Threads asleep on condvar_, and how many of them a signal already
  // woke; a wake-up is sent only when some sleeper has not been woken yet.
  int sleeping_;
  int wakes_pending_;
  // Idle pool threads that look for work for a moment before they sleep,
  // and how many queued tasks are already promised to them.
  static const int max_spinners = 4;
  int spinning_;
  int spinner_claims_;
  // Claims not yet taken by a spinner; each spinner takes at most one.
  std::atomic<int> spin_tickets_;
  // Counts wake_all calls, so that spinning threads notice them too.
  std::atomic<unsigned> wake_epoch_;
  // Whether there are pool threads.
  bool pool_;
  // Set once thread 0 has entered run_tasks.  Until then the main thread is
  // still queueing work, so an empty queue does not mean the work is done.
  bool started_;
  // The "task" debug flag, fixed once the options are set.
  bool debug_task_;
};

} // namespace quarn

#endif // QUARN_LINKER_CORE_WORKQUEUE_H
