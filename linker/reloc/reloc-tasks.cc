// Not built yet: each of these ends in an internal error until the
// relocation framework supplies it.
#include "linker/reloc/reloc-tasks.h"

#include "linker/driver/quarn.h"

namespace quarn
{

Task_token* Pending_reloc_task::blocking_token() { quarn_unreachable(); }
void Pending_reloc_task::claim_locks(Task_lock_set*) { quarn_unreachable(); }
void Pending_reloc_task::execute(Workqueue*) { quarn_unreachable(); }
std::string Pending_reloc_task::task_name() const { quarn_unreachable(); }

} // namespace quarn
