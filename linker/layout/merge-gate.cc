/*
 * Holds back merge pooling until a gate task runs, through process-wide state. open stores a
 * workqueue and a gate token in atomics; schedule, which needs the gate open, blocks that token
 * and queues a task soon. enlist collects sources under a mutex, and the flush task, claiming the
 * gate token as its lock, takes the whole list and calls start_pooling on each. close clears both
 * atomics.
 */
#include "linker/layout/merge-gate.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "linker/core/quarn.h"
#include "linker/core/workqueue.h"

namespace quarn
{

namespace
{

std::atomic<Workqueue*> gate_workqueue{ nullptr };
std::atomic<Task_token*> gate_token{ nullptr };
std::mutex sources_lock;
std::vector<Merge_pooling_source*> sources;

class Merge_flush_task : public Task
{
 public:
  Merge_flush_task(Task_token* this_blocker, Task_token* gate)
    : this_blocker_(this_blocker), gate_(gate)
  { }
  // The flush task owns its blocker token and deletes it.
  ~Merge_flush_task() override { delete this->this_blocker_; }

  Task_token* blocking_token() override
  {
    return this->this_blocker_ != nullptr && this->this_blocker_->is_blocked()
             ? this->this_blocker_
             : nullptr;
  }
  void claim_locks(Task_lock_set* locks) override { locks->add(this, this->gate_); }
  void execute(Workqueue*) override
  {
    std::vector<Merge_pooling_source*> waiting;
    {
      std::lock_guard<std::mutex> hold(sources_lock);
      // Swapping empties the shared list under the lock; start_pooling runs outside it, and
      // sources enlisted meanwhile stay listed for a later flush.
      waiting.swap(sources);
    }
    for (Merge_pooling_source* source : waiting)
      source->start_pooling();
  }
  std::string task_name() const override { return "Merge_flush"; }

 private:
  Task_token* this_blocker_;
  Task_token* gate_;
};

} // namespace

void
Merge_pooling_gate::open(Workqueue* workqueue, Task_token* gate)
{
  // The token is stored before the workqueue, and close clears them in reverse, so while is_open
  // sees a workqueue the token is already set.
  gate_token.store(gate);
  gate_workqueue.store(workqueue);
}

void
Merge_pooling_gate::close()
{
  gate_workqueue.store(nullptr);
  gate_token.store(nullptr);
}

bool
Merge_pooling_gate::is_open()
{
  return gate_workqueue.load() != nullptr;
}

Task_token*
Merge_pooling_gate::token()
{
  return gate_token.load();
}

void
Merge_pooling_gate::schedule(Task* task)
{
  Workqueue* workqueue = gate_workqueue.load();
  quarn_assert(workqueue != nullptr);
  workqueue->add_blocker_locked(gate_token.load());
  workqueue->enqueue_soon(task);
}

void
Merge_pooling_gate::enlist(Merge_pooling_source* source)
{
  std::lock_guard<std::mutex> hold(sources_lock);
  sources.push_back(source);
}

Task*
Merge_pooling_gate::make_flush_task(Task_token* this_blocker, Task_token* gate)
{
  return new Merge_flush_task(this_blocker, gate);
}

} // namespace quarn
