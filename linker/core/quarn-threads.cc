// Locks, condition variables and run-once guards: the POSIX implementations
// used with --threads and the checking stand-ins used without.
#include "linker/core/quarn-threads.h"

#include <cstring>

#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"

namespace quarn
{

namespace
{

// Whether locks built now must be real.  Asking before the options are set
// is an internal error.
bool
threads_enabled()
{
  return link_parameters->options().threads();
}

} // namespace

class Lock_impl
{
 public:
  Lock_impl() {}
  virtual ~Lock_impl() {}

  virtual void acquire() = 0;
  virtual void release() = 0;
};

class Condvar_impl
{
 public:
  Condvar_impl() {}
  virtual ~Condvar_impl() {}

  virtual void wait(Lock_impl*) = 0;
  virtual void signal() = 0;
  virtual void broadcast() = 0;
};

namespace
{

class Lock_impl_nothreads : public Lock_impl
{
 public:
  Lock_impl_nothreads() : acquired_(false) {}
  ~Lock_impl_nothreads() override { quarn_assert(!acquired_); }

  void acquire() override
  {
    quarn_assert(!acquired_);
    acquired_ = true;
  }

  void release() override
  {
    quarn_assert(acquired_);
    acquired_ = false;
  }

  bool acquired() const { return acquired_; }

 private:
  bool acquired_;
};

class Lock_impl_threads : public Lock_impl
{
 public:

  Lock_impl_threads();
  ~Lock_impl_threads() override;

  void acquire() override
  {
    int err = pthread_mutex_lock(&mutex_);
    if (err != 0)
      report_fatal(_("pthread_mutex_lock failed: %s"), strerror(err));
  }

  void release() override
  {
    int err = pthread_mutex_unlock(&mutex_);
    if (err != 0)
      report_fatal(_("pthread_mutex_unlock failed: %s"), strerror(err));
  }

  pthread_mutex_t* mutex() { return &mutex_; }

 private:
  pthread_mutex_t mutex_;
};

Lock_impl_threads::Lock_impl_threads()
{
  pthread_mutexattr_t attr;
  int err = pthread_mutexattr_init(&attr);
  if (err != 0)
    report_fatal(_("pthead_mutexattr_init failed: %s"), strerror(err));
#ifdef PTHREAD_ADAPTIVE_MUTEX_INITIALIZER_NP
  // quarn's locks are held for moments (the work queue's lists and counts).
  // A plain mutex puts a thread that finds it taken to sleep in the kernel
  // at once, so under contention every hand-over costs a wake-up and the
  // threads queue up behind each other; the adaptive kind spins briefly
  // first.
  err = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
  if (err != 0)
    report_fatal(_("pthread_mutexattr_settype failed: %s"), strerror(err));
#endif
  err = pthread_mutex_init(&mutex_, &attr);
  if (err != 0)
    report_fatal(_("pthread_mutex_init failed: %s"), strerror(err));
  err = pthread_mutexattr_destroy(&attr);
  if (err != 0)
    report_fatal(_("pthread_mutexattr_destroy failed: %s"), strerror(err));
}

Lock_impl_threads::~Lock_impl_threads()
{
  int err = pthread_mutex_destroy(&mutex_);
  if (err != 0)
    report_fatal(_("pthread_mutex_destroy failed: %s"), strerror(err));
}

class Condvar_impl_nothreads : public Condvar_impl
{
 public:
  // With one thread nobody else can change what the caller waits for, so a
  // wait on a held lock returns at once; waiting on an unheld lock is a bug.
  void wait(Lock_impl* lock) override
  {
    quarn_assert(static_cast<Lock_impl_nothreads*>(lock)->acquired());
  }

  void signal() override {}
  void broadcast() override {}
};

class Condvar_impl_threads : public Condvar_impl
{
 public:
  Condvar_impl_threads();
  ~Condvar_impl_threads() override;

  void wait(Lock_impl* lock) override
  {
    // A condition variable and its mutex are both built under the same
    // --threads setting, so the mutex is the POSIX one.
    pthread_mutex_t* mutex = static_cast<Lock_impl_threads*>(lock)->mutex();
    int err = pthread_cond_wait(&cond_, mutex);
    if (err != 0)
      report_fatal(_("pthread_cond_wait failed: %s"), strerror(err));
  }

  void signal() override
  {
    int err = pthread_cond_signal(&cond_);
    if (err != 0)
      report_fatal(_("pthread_cond_signal failed: %s"), strerror(err));
  }

  void broadcast() override
  {
    int err = pthread_cond_broadcast(&cond_);
    if (err != 0)
      report_fatal(_("pthread_cond_broadcast failed: %s"), strerror(err));
  }

 private:
  pthread_cond_t cond_;
};

Condvar_impl_threads::Condvar_impl_threads()
{
  int err = pthread_cond_init(&cond_, nullptr);
  if (err != 0)
    report_fatal(_("pthread_cond_init failed: %s"), strerror(err));
}

Condvar_impl_threads::~Condvar_impl_threads()
{
  int err = pthread_cond_destroy(&cond_);
  if (err != 0)
    report_fatal(_("pthread_cond_destroy failed: %s"), strerror(err));
}

} // namespace

// Mutex.

Mutex::Mutex()
{
  if (threads_enabled())
    lock_ = new Lock_impl_threads;
  else
    lock_ = new Lock_impl_nothreads;
}

Mutex::~Mutex()
{
  delete lock_;
}

void
Mutex::acquire()
{
  lock_->acquire();
}

void
Mutex::release()
{
  lock_->release();
}

// Condition_variable.

Condition_variable::Condition_variable(Mutex& lock) : lock_(lock)
{
  if (threads_enabled())
    condvar_ = new Condvar_impl_threads;
  else
    condvar_ = new Condvar_impl_nothreads;
}

Condition_variable::~Condition_variable()
{
  delete condvar_;
}

void
Condition_variable::wait()
{
  condvar_->wait(lock_.lock_);
}

void
Condition_variable::signal()
{
  condvar_->signal();
}

void
Condition_variable::broadcast()
{
  condvar_->broadcast();
}

// Once.

namespace
{

// pthread_once passes no argument to its routine, so the object and its
// argument travel through these slots, which the once lock keeps valid for
// one pthread_once call at a time.  The lock is recursive: a perform routine
// may itself need another run-once guard (setting the target can report an
// error, whose counter lock is built through an Initialize_lock), and the
// nested call must not deadlock on the lock its caller holds.
pthread_mutex_t once_lock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
Once* once_pointer;
void* once_arg;

// Takes a spin word from 0 to 1; the builtin is a full barrier.
void
spin_acquire(int* word)
{
  while (!__sync_bool_compare_and_swap(word, 0, 1))
    {
    }
}

void
spin_release(int* word)
{
  while (!__sync_bool_compare_and_swap(word, 1, 0))
    {
    }
}

} // namespace

struct Once_runner
{
  // The routine handed to pthread_once.
  static void run()
  {
    // Read the slots before perform runs: a nested call_once inside perform
    // overwrites them and clears them again.
    Once* once = once_pointer;
    void* arg = once_arg;
    once->run_and_record(arg);
  }
};

extern "C" {
static void
quarn_once_routine()
{
  Once_runner::run();
}
}

Once::Once() : was_run_(false), spin_(0), once_(new pthread_once_t)
{
  *once_ = PTHREAD_ONCE_INIT;
}

Once::~Once()
{
  delete once_;
}

void
Once::run_and_record(void* arg)
{
  perform(arg);
  // Set under the spin word so that the early check in call_once never
  // reads the flag while it is being written.
  spin_acquire(&spin_);
  was_run_ = true;
  spin_release(&spin_);
}

void
Once::call_once(void* arg)
{
  if (link_parameters->options_valid() && !link_parameters->options().threads())
    {
      // One thread: no atomics and no lock needed.
      if (!was_run_)
        {
          perform(arg);
          was_run_ = true;
        }
      return;
    }

  spin_acquire(&spin_);
  bool was_run = was_run_;
  spin_release(&spin_);
  if (was_run)
    return;

  int err = pthread_mutex_lock(&once_lock);
  if (err != 0)
    report_fatal(_("pthread_mutex_lock failed: %s"), strerror(err));
  once_pointer = this;
  once_arg = arg;
  err = pthread_once(once_, quarn_once_routine);
  if (err != 0)
    report_fatal(_("pthread_once failed: %s"), strerror(err));
  once_pointer = nullptr;
  once_arg = nullptr;
  err = pthread_mutex_unlock(&once_lock);
  if (err != 0)
    report_fatal(_("pthread_mutex_unlock failed: %s"), strerror(err));
}

// Initialize_lock.

bool
Initialize_lock::ensure_lock()
{
  if (!link_parameters->options_valid())
    return false;
  call_once(nullptr);
  return true;
}

void
Initialize_lock::perform(void*)
{
  *pmutex_ = new Mutex;
}

} // namespace quarn
