// Input-object operations the driver calls and that wait on the
// shared-object work; each ends in an internal error until it is built.
#include "linker/driver/quarn.h"
#include "linker/input/object.h"

namespace quarn
{

void
Input_object_list::verify_needed_libraries()
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

} // namespace quarn
