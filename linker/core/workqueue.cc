// The work queue's scheduling: placing tasks, picking runnable ones, running
// them and releasing the tokens they held.
#include "linker/core/workqueue.h"

#include <chrono>

#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/timer.h"

namespace quarn
{

namespace
{

// How long an idle pool thread looks for new work before it sleeps.
const std::chrono::microseconds max_spin_time(50);

// Tells the processor that this is a spin-wait loop.
inline void
cpu_relax()
{
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
  __asm__ __volatile__("yield");
#endif
}

} // namespace

// Task_function.

Task_function::Task_function(Task_function_runner* runner, Task_token* blocker,
                             const char* name)
  : runner_(runner), blocker_(blocker), name_(name)
{
  quarn_assert(blocker != nullptr);
}

Task_function::~Task_function()
{
  delete runner_;
  delete blocker_;
}

Task_token*
Task_function::blocking_token()
{
  if (blocker_->is_blocked())
    return blocker_;
  return nullptr;
}

void
Task_function::execute(Workqueue* workqueue)
{
  runner_->execute(workqueue, this);
}

// Workqueue_threader_single.

void
Workqueue_threader_single::set_thread_count(int count)
{
  quarn_assert(count > 0);
}

// Workqueue.

Workqueue::Workqueue(const General_options& options)
  : lock_(),
    priority_(),
    normal_(),
    running_(0),
    waiting_(0),
    condvar_(lock_),
    threader_(nullptr),
    sleeping_(0),
    wakes_pending_(0),
    spinning_(0),
    spinner_claims_(0),
    spin_tickets_(0),
    wake_epoch_(0),
    pool_(options.threads()),
    started_(false),
    debug_task_(link_parameters->is_debugging_enabled(DEBUG_TASK))
{
  if (pool_)
    threader_ = new Workqueue_threader_threadpool(this);
  else
    threader_ = new Workqueue_threader_single(this);
}

Workqueue::~Workqueue()
{
  // The thread pool's destructor waits for its threads to stop using the
  // queue, so it goes before the lock and the lists.
  delete threader_;
}

void
Workqueue::wake_one()
{
  // A spinning thread that no earlier task has claimed will take this one
  // without any wake-up.
  if (spinning_ > spinner_claims_)
    {
      ++spinner_claims_;
      spin_tickets_.fetch_add(1, std::memory_order_relaxed);
      return;
    }
  // Signal only a sleeper that no earlier signal has woken yet: when work is
  // queued faster than threads wake, further signals would be wasted calls.
  if (sleeping_ > wakes_pending_)
    {
      ++wakes_pending_;
      condvar_.signal();
    }
}

void
Workqueue::wake_all()
{
  wake_epoch_.store(wake_epoch_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  if (sleeping_ > wakes_pending_)
    {
      wakes_pending_ = sleeping_;
      condvar_.broadcast();
    }
}

// Called without the lock: waits a moment for a queued task promised to
// the spinning threads (a ticket), or for a change that every idle thread
// must see (EPOCH is the wake-all count when the spin began).  A thread that
// goes idle between small tasks thus usually finds the next one without
// sleeping, whoever queues it needs no wake-up call, and only one spinning
// thread per task goes for the lock.  Returns whether it took a ticket.
bool
Workqueue::spin_for_work(unsigned epoch)
{
  auto start = std::chrono::steady_clock::now();
  for (unsigned i = 1;; ++i)
    {
      int tickets = spin_tickets_.load(std::memory_order_relaxed);
      if (tickets > 0
          && spin_tickets_.compare_exchange_weak(tickets, tickets - 1, std::memory_order_acquire))
        return true;
      if (wake_epoch_.load(std::memory_order_relaxed) != epoch)
        return false;
      cpu_relax();
      if ((i & 63) == 0 && std::chrono::steady_clock::now() - start > max_spin_time)
        return false;
    }
}

// Called with the lock held by a spinner that came back: drops the tickets
// that the spinners still out can no longer take, one each at most.
void
Workqueue::drop_spin_tickets(bool took_ticket)
{
  if (took_ticket)
    --spinner_claims_;
  while (spinner_claims_ > spinning_)
    {
      int tickets = spin_tickets_.load(std::memory_order_relaxed);
      if (tickets == 0)
        break;
      if (spin_tickets_.compare_exchange_weak(tickets, tickets - 1, std::memory_order_relaxed))
        --spinner_claims_;
    }
}

void
Workqueue::push_runnable(Task_list* list, Task* t, bool front)
{
  if (front)
    list->push_front(t);
  else
    list->push_back(t);
}

void
Workqueue::park(Task* t, Task_token* token, bool front)
{
  if (front)
    token->waiting()->push_front(t);
  else
    token->waiting()->push_back(t);
  ++waiting_;
}

void
Workqueue::place_task(Task_list* list, Task* t, bool front)
{
  Hold_lock hl(lock_);
  Task_token* token = t->blocking_token();
  if (token != nullptr)
    park(t, token, front);
  else
    {
      push_runnable(list, t, front);
      wake_one();
    }
}

void
Workqueue::enqueue(Task* t)
{
  place_task(&normal_, t, false);
}

void
Workqueue::enqueue_soon(Task* t)
{
  t->set_should_run_soon();
  place_task(&priority_, t, false);
}

void
Workqueue::enqueue_next(Task* t)
{
  t->set_should_run_soon();
  place_task(&priority_, t, true);
}

void
Workqueue::add_blocker_locked(Task_token* token)
{
  Hold_lock hl(lock_);
  token->add_blocker();
}

void
Workqueue::set_thread_count(int count)
{
  Hold_lock hl(lock_);
  threader_->set_thread_count(count);
  // Sleepers must look again: some may now have to leave.
  wake_all();
}

int
Workqueue::running_count()
{
  Hold_lock hl(lock_);
  return running_;
}

int
Workqueue::waiting_count()
{
  Hold_lock hl(lock_);
  return waiting_;
}

int
Workqueue::sleeping_count()
{
  Hold_lock hl(lock_);
  return sleeping_;
}

Task*
Workqueue::pick_runnable_in_list(Task_list* list)
{
  Task* t;
  while ((t = list->pop_front()) != nullptr)
    {
      Task_token* token = t->blocking_token();
      if (token == nullptr)
        return t;
      park(t, token, false);
    }
  return nullptr;
}

Task*
Workqueue::pick_runnable()
{
  Task* t = pick_runnable_in_list(&priority_);
  if (t == nullptr)
    t = pick_runnable_in_list(&normal_);
  return t;
}

// Called with the lock held.
Task*
Workqueue::find_runnable_or_wait(int thread_number)
{
  // Only pool threads have anyone to wait for.
  bool spin_allowed = pool_;
  for (;;)
    {
      Task* t = pick_runnable();
      if (t != nullptr)
        return t;

      // Before thread 0 has entered run_tasks the main thread is still
      // queueing the first tasks, so an empty queue does not mean the work is
      // done; threads started that early wait for the work instead.
      if (running_ == 0 && started_ && priority_.empty() && normal_.empty())
        {
          wake_all();
          // A task left on a token that nobody will release.
          quarn_assert(waiting_ == 0);
          return nullptr;
        }

      if (threader_->should_leave(thread_number))
        return nullptr;

      if (spin_allowed && spinning_ < max_spinners)
        {
          ++spinning_;
          unsigned epoch = wake_epoch_.load(std::memory_order_relaxed);
          lock_.release();
          bool took_ticket = spin_for_work(epoch);
          lock_.acquire();
          --spinning_;
          drop_spin_tickets(took_ticket);
          spin_allowed = false;
          continue;
        }

      if (debug_task_)
        link_parameters->errors()->emit_debug("%3d sleeping", thread_number);
      ++sleeping_;
      condvar_.wait();
      --sleeping_;
      if (wakes_pending_ > 0)
        --wakes_pending_;
      spin_allowed = pool_;
      if (debug_task_)
        link_parameters->errors()->emit_debug("%3d awake", thread_number);
    }
}

// Returns whether T became the next task of the releasing thread.
bool
Workqueue::take_or_requeue(Task* t, bool freed_by_write_lock, Task** next)
{
  Task_token* token = t->blocking_token();
  if (token != nullptr)
    {
      park(t, token, false);
      return false;
    }

  if (*next != nullptr)
    {
      push_runnable(t->should_run_soon() ? &priority_ : &normal_, t, false);
      wake_one();
      return false;
    }

  // Keep chains of dependent tasks on one thread: the releasing thread goes
  // on with the task it freed instead of waking another.
  if (freed_by_write_lock || t->should_run_soon() || (priority_.empty() && normal_.empty()))
    {
      *next = t;
      return true;
    }

  push_runnable(&normal_, t, false);
  wake_one();
  return false;
}

// Called with the lock held after T finished.  Returns the next task for
// this thread or null.
Task*
Workqueue::release_task_locks(Task* t, Task_lock_set* locks)
{
  Task* next = nullptr;
  for (int i = 0; i < locks->size(); ++i)
    {
      Task_token* token = (*locks)[i];
      if (token->is_blocker())
        {
          if (token->remove_blocker())
            {
              Task* w;
              while ((w = token->waiting()->pop_front()) != nullptr)
                {
                  --waiting_;
                  take_or_requeue(w, false, &next);
                }
            }
        }
      else
        {
          token->remove_writer(t);
          // Only one waiter can take a write lock; the others stay parked
          // behind it on the token.
          Task* w;
          while ((w = token->waiting()->pop_front()) != nullptr)
            {
              --waiting_;
              if (take_or_requeue(w, true, &next))
                break;
            }
        }
    }
  return next;
}

namespace
{

// The milliseconds of a time as the seconds and microseconds of a trace.
long
whole_seconds(int64_t ms)
{
  return static_cast<long>(ms / 1000);
}

long
micro_remainder(int64_t ms)
{
  return static_cast<long>((ms % 1000) * 1000);
}

} // namespace

// Runs T with the "task" debug trace: a running line, then a completed line
// with the task's own processor and wall-clock times.
void
Workqueue::execute_traced(Task* t, int thread_number)
{
  Diagnostics* errors = link_parameters->errors();
  errors->emit_debug("%3d running   task %s", thread_number, t->name().c_str());
  Phase_timer timer;
  timer.start_timer();

  t->execute(this);

  Time_sample times = timer.elapsed_since_start();
  errors->emit_debug("%3d completed task %s (user: %ld.%06ld sys: %ld.%06ld wall: %ld.%06ld)",
                     thread_number, t->name().c_str(), whole_seconds(times.user),
                     micro_remainder(times.user), whole_seconds(times.sys),
                     micro_remainder(times.sys), whole_seconds(times.wall),
                     micro_remainder(times.wall));
}

// Runs tasks until this thread finds no more work for it; returns whether
// the caller should go on asking.
bool
Workqueue::run_next_task(int thread_number)
{
  Task_lock_set locks;
  Task* t;
  {
    Hold_lock hl(lock_);
    t = find_runnable_or_wait(thread_number);
    if (t == nullptr)
      return false;
    t->claim_locks(&locks);
    ++running_;
  }

  while (t != nullptr)
    {
      if (debug_task_)
        execute_traced(t, thread_number);
      else
        t->execute(this);

      Task* next;
      {
        Hold_lock hl(lock_);
        --running_;
        next = release_task_locks(t, &locks);
        if (next == nullptr)
          next = pick_runnable();
        if (next != nullptr)
          {
            locks.clear();
            next->claim_locks(&locks);
            ++running_;
          }
      }

      delete t;
      t = next;
    }
  return true;
}

void
Workqueue::run_tasks(int thread_number)
{
  if (thread_number == 0)
    {
      Hold_lock hl(lock_);
      started_ = true;
    }
  while (run_next_task(thread_number))
    {
    }
}

} // namespace quarn
