// Locks, condition variables and run-once guards.
//
// Whether quarn runs threads is known only once the command line is parsed,
// so every lock and condition variable picks its implementation when it is
// built: real POSIX objects with --threads, otherwise cheap stand-ins that
// only check their own use.  Objects that exist before the options are known
// build their lock later through an Initialize_lock.
#ifndef QUARN_LINKER_CORE_QUARN_THREADS_H
#define QUARN_LINKER_CORE_QUARN_THREADS_H

#include <pthread.h>

namespace quarn
{

class Condition_variable;
class Lock_impl;
class Condvar_impl;

// A mutual-exclusion lock.  Building one requires the options to be set in
// Link_parameters.
class Mutex
{
 public:
  Mutex();
  ~Mutex();

  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void acquire();
  void release();

 private:
  friend class Condition_variable;

  Lock_impl* lock_;
};

// Holds a Mutex for the life of a scope.
class Hold_lock
{
 public:
  explicit Hold_lock(Mutex& lock) : lock_(lock) { lock_.acquire(); }
  ~Hold_lock() { lock_.release(); }

  Hold_lock(const Hold_lock&) = delete;
  Hold_lock& operator=(const Hold_lock&) = delete;

 private:
  Mutex& lock_;
};

// Holds a Mutex for the life of a scope when the lock exists; does nothing
// when it is null (a lock that is not built yet guards nothing, because no
// thread has been started then).
class Hold_optional_lock
{
 public:
  explicit Hold_optional_lock(Mutex* lock) : lock_(lock)
  {
    if (lock_ != nullptr)
      lock_->acquire();
  }
  ~Hold_optional_lock()
  {
    if (lock_ != nullptr)
      lock_->release();
  }

  Hold_optional_lock(const Hold_optional_lock&) = delete;
  Hold_optional_lock& operator=(const Hold_optional_lock&) = delete;

 private:
  Mutex* lock_;
};

// A condition variable bound to one Mutex.  Building one requires the
// options to be set in Link_parameters.
class Condition_variable
{
 public:
  explicit Condition_variable(Mutex& lock);
  ~Condition_variable();

  Condition_variable(const Condition_variable&) = delete;
  Condition_variable& operator=(const Condition_variable&) = delete;

  // The caller must hold the mutex; it holds it again on return.
  void wait();
  // Wakes one waiter.
  void signal();
  // Wakes every waiter.
  void broadcast();

 private:
  Mutex& lock_;
  Condvar_impl* condvar_;
};

// Runs perform at most once in the life of the process, whichever thread
// asks first; every caller returns only after the run has completed.  Safe
// to use before the options are known (it then assumes threads may exist).
class Once
{
 public:
  Once();
  virtual ~Once();

  Once(const Once&) = delete;
  Once& operator=(const Once&) = delete;

  void call_once(void* arg);

 protected:
  virtual void perform(void* arg) = 0;

 private:
  friend struct Once_runner;

  // Runs perform and records that it ran.
  void run_and_record(void* arg);

  bool was_run_;
  // Guards the reads and writes of was_run_ when threads may exist.
  int spin_;
  pthread_once_t* once_;
};

// Creates a Mutex once the options are known, exactly once, and stores it
// in the pointer it was given.
class Initialize_lock : public Once
{
 public:
  explicit Initialize_lock(Mutex** pmutex) : pmutex_(pmutex) {}

  // False while the options are not set: the lock cannot be built yet and,
  // with no thread started, none is needed.  Otherwise makes sure the lock
  // exists and returns true.
  bool ensure_lock();

 protected:
  void perform(void* arg) override;

 private:
  Mutex** pmutex_;
};

} // namespace quarn

#endif // QUARN_LINKER_CORE_QUARN_THREADS_H
