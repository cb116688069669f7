// Not built yet: common allocation ends in an internal error until the
// symbol output work supplies it.
#include "linker/symbols/commons.h"

#include "linker/driver/quarn.h"

namespace quarn
{

Task_token* Allocate_commons_task::blocking_token() { quarn_unreachable(); }
void Allocate_commons_task::claim_locks(Task_lock_set*) { quarn_unreachable(); }
void Allocate_commons_task::execute(Workqueue*) { quarn_unreachable(); }

} // namespace quarn
