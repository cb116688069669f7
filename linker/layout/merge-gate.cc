#include "linker/layout/merge-gate.h"

#include <atomic>

#include "linker/core/quarn.h"
#include "linker/core/workqueue.h"

namespace quarn
{

namespace
{

std::atomic<Workqueue*> gate_workqueue{ nullptr };
std::atomic<Task_token*> gate_token{ nullptr };

} // namespace

void
Merge_pooling_gate::open(Workqueue* workqueue, Task_token* gate)
{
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

} // namespace quarn
