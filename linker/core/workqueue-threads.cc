// The work queue's thread pool: detached POSIX threads beside the main
// thread, started when a link phase raises the thread count and leaving one
// by one, as each comes back idle, when it lowers it.
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "linker/core/errors.h"
#include "linker/core/exit.h"
#include "linker/core/parallel.h"
#include "linker/core/quarn.h"
#include "linker/core/workqueue.h"

namespace quarn
{

// What a pool thread needs; made for each thread and freed by it.
struct Pool_thread_record
{
  Pool_thread_record(Workqueue_threader_threadpool* threadpool_arg, int thread_number_arg)
    : threadpool(threadpool_arg), thread_number(thread_number_arg)
  {}

  Workqueue_threader_threadpool* threadpool;
  int thread_number;

  static void* run(void* arg);
};

void*
Pool_thread_record::run(void* arg)
{
  Pool_thread_record* record = static_cast<Pool_thread_record*>(arg);
  Workqueue_threader_threadpool* threadpool = record->threadpool;
  threadpool->workqueue()->run_tasks(record->thread_number);
  delete record;
  // Counted out first, so that whoever waits for the pool to empty sees the
  // process-wide count at zero too.
  note_pool_thread_ended();
  // The last touch of the pool: after this the queue may be destroyed.
  threadpool->thread_ended();
  return nullptr;
}

Workqueue_threader_threadpool::Workqueue_threader_threadpool(Workqueue* workqueue)
  : Workqueue_threader(workqueue),
    check_thread_count_(false),
    lock_(),
    desired_thread_count_(1),
    thread_count_(1),
    live_threads_(0),
    thread_limit_(std::max(processor_count(), min_thread_limit)),
    ended_(lock_)
{}

Workqueue_threader_threadpool::~Workqueue_threader_threadpool()
{
  // Waiting here makes a queue safe to destroy.
  this->stop_threads();
}

void
Workqueue_threader_threadpool::stop_threads()
{
  // Every thread that next finds no work leaves.
  workqueue()->set_thread_count(0);
  Hold_lock hl(lock_);
  while (live_threads_ > 0)
    ended_.wait();
}

int
Workqueue_threader_threadpool::thread_count()
{
  Hold_lock hl(lock_);
  return thread_count_;
}

void
Workqueue_threader_threadpool::thread_ended()
{
  Hold_lock hl(lock_);
  --live_threads_;
  if (live_threads_ == 0)
    ended_.broadcast();
}

// Called with the queue lock held, so the new threads begin by waiting for
// it.
void
Workqueue_threader_threadpool::set_thread_count(int count)
{
  // The default counts of the link phases follow the number of inputs,
  // hundreds on a big link.  Threads beyond the processors only take turns
  // on them and wake each other for nothing, so the pool stops there.
  count = std::min(count, thread_limit_);
  int first;
  {
    Hold_lock hl(lock_);
    desired_thread_count_ = count;
    if (count < thread_count_)
      {
        check_thread_count_ = true;
        return;
      }
    first = thread_count_;
  }

  for (int number = first; number < count; ++number)
    {
      Pool_thread_record* record = new Pool_thread_record(this, number);
      pthread_attr_t attr;
      int err = pthread_attr_init(&attr);
      if (err != 0)
        report_fatal(_("%s failed: %s"), "pthread_attr_init", strerror(err));
      err = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
      if (err != 0)
        report_fatal(_("%s failed: %s"), "pthread_attr_setdetachstate", strerror(err));
      {
        // Counted before the thread runs, so that its end never finds the
        // count at zero.
        Hold_lock hl(lock_);
        ++live_threads_;
        ++thread_count_;
      }
      note_pool_thread_started();
      pthread_t thread;
      err = pthread_create(&thread, &attr, &Pool_thread_record::run, record);
      if (err != 0)
        report_fatal(_("%s failed: %s"), "pthread_create", strerror(err));
      err = pthread_attr_destroy(&attr);
      if (err != 0)
        report_fatal(_("%s failed: %s"), "pthread_attr_destroy", strerror(err));
    }
}

bool
Workqueue_threader_threadpool::should_leave(int thread_number)
{
  // Read without the pool lock: it only changes under the queue lock, which
  // the caller holds.
  if (!check_thread_count_)
    return false;

  Hold_lock hl(lock_);
  if (thread_number < desired_thread_count_)
    return false;
  --thread_count_;
  if (desired_thread_count_ >= thread_count_)
    check_thread_count_ = false;
  return true;
}

} // namespace quarn
