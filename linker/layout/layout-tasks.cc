// Not built yet: each of these ends in an internal error until the layout
// and writing work supplies it.
#include "linker/layout/layout-tasks.h"

#include "linker/driver/quarn.h"

namespace quarn
{

void Layout_task_runner::execute(Workqueue*, const Task*) { quarn_unreachable(); }

Task_token* Pending_write_task::blocking_token() { quarn_unreachable(); }
void Pending_write_task::claim_locks(Task_lock_set*) { quarn_unreachable(); }
void Pending_write_task::execute(Workqueue*) { quarn_unreachable(); }
std::string Pending_write_task::task_name() const { quarn_unreachable(); }

void Build_id_task_runner::execute(Workqueue*, const Task*) { quarn_unreachable(); }
void Close_task_runner::execute(Workqueue*, const Task*) { quarn_unreachable(); }

} // namespace quarn
