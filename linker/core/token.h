// Tokens that order the tasks of the work queue: blockers, which hold tasks
// back until all their producers have finished, and write locks, which let
// one task at a time hold a resource.
//
// Tokens have no lock of their own: every operation on a token that other
// tasks may see runs under the work queue's lock (Workqueue::add_blocker_locked,
// or inside the queue itself), or before the token is shared.
#ifndef QUARN_LINKER_CORE_TOKEN_H
#define QUARN_LINKER_CORE_TOKEN_H

#include "linker/core/quarn.h"

namespace quarn
{

class Task;

// An intrusive first-in first-out list of tasks, linked through the tasks'
// own list links, so queueing a task allocates nothing.  A task is in at most
// one list at a time.  The operations that touch a task's link are defined in
// workqueue.h, next to Task.
class Task_list
{
 public:
  Task_list() : head_(nullptr), tail_(nullptr) {}
  ~Task_list() { quarn_assert(head_ == nullptr && tail_ == nullptr); }

  Task_list(const Task_list&) = delete;
  Task_list& operator=(const Task_list&) = delete;

  bool empty() const { return head_ == nullptr; }

  // The first task, or null.
  Task* front() const { return head_; }

  inline void push_back(Task* t);
  inline void push_front(Task* t);
  // Removes and returns the first task, or null when the list is empty.
  inline Task* pop_front();

 private:
  Task* head_;
  Task* tail_;
};

class Task_token
{
 public:
  // A blocker starts with no producers; callers add them with add_blocker or
  // add_blockers.  A write lock starts with no writer.
  explicit Task_token(bool is_blocker)
    : is_blocker_(is_blocker), blockers_(0), writer_(nullptr), waiting_()
  {}

  ~Task_token()
  {
    quarn_assert(blockers_ == 0);
    quarn_assert(writer_ == nullptr);
  }

  Task_token(const Task_token&) = delete;
  Task_token& operator=(const Task_token&) = delete;

  bool is_blocker() const { return is_blocker_; }

  // Blocker operations.

  void add_blocker()
  {
    quarn_assert(is_blocker_);
    ++blockers_;
  }

  void add_blockers(int n)
  {
    quarn_assert(is_blocker_);
    blockers_ += n;
  }

  // Returns true when the count has reached zero.
  bool remove_blocker()
  {
    quarn_assert(blockers_ > 0);
    --blockers_;
    return blockers_ == 0;
  }

  bool is_blocked() const
  {
    quarn_assert(is_blocker_);
    return blockers_ > 0;
  }

  // Write-lock operations.

  void add_writer(const Task* t)
  {
    quarn_assert(!is_blocker_ && writer_ == nullptr);
    writer_ = t;
  }

  void remove_writer(const Task* t)
  {
    quarn_assert(!is_blocker_ && writer_ == t);
    writer_ = nullptr;
  }

  bool has_writer() const
  {
    quarn_assert(!is_blocker_);
    return writer_ != nullptr;
  }

  // The task that holds the write lock, or null.
  const Task* writer() const { return writer_; }

  // Tasks parked until this token frees them.  Only the work queue touches
  // this list, under its lock.
  Task_list* waiting() { return &waiting_; }

 private:
  bool is_blocker_;
  int blockers_;
  const Task* writer_;
  Task_list waiting_;
};

// The tokens one running task holds: blockers that it counts down when it
// finishes and write locks that it releases.  Lives on the stack of the
// thread that runs the task.
class Task_lock_set
{
 public:
  static const int max_locks = 4;

  Task_lock_set() : count_(0) {}

  // Claims TOKEN for TASK: a write lock gets TASK as its writer.  A fifth
  // token is an internal error, as is a write lock that has a writer.
  void add(const Task* task, Task_token* token)
  {
    quarn_assert(count_ < max_locks);
    if (!token->is_blocker())
      token->add_writer(task);
    tokens_[count_++] = token;
  }

  void clear() { count_ = 0; }

  int size() const { return count_; }

  Task_token* operator[](int i) const { return tokens_[i]; }

 private:
  int count_;
  Task_token* tokens_[max_locks];
};

} // namespace quarn

#endif // QUARN_LINKER_CORE_TOKEN_H
