/*
 * Creates the script tests' shared diagnostics record on the first call only; later calls do
 * nothing.
 */
#include "script_support.h"

#include "linker/core/errors.h"
#include "linker/core/parameters.h"

namespace quarn
{

void
install_script_test_diagnostics()
{
  static bool installed = false;
  if (!installed)
    {
      set_link_errors(new Diagnostics("quarn"));
      installed = true;
    }
}

} // namespace quarn
