// Options whose features are not built yet. They are refused as a whole,
// at option time, so that no link runs half-way into a missing feature and
// no output is written without what the option asked for.
#include "linker/driver/unsupported-options.h"

#include <string>

#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/quarn.h"

namespace quarn
{

void
reject_unsupported_options(const General_options& options)
{
  std::string option;
  if (options.gc_sections())
    option = "--gc-sections";
  else if (options.icf_enabled())
    option = std::string("--icf=") + options.icf();
  else if (options.incremental_mode() == General_options::INCREMENTAL_AUTO)
    option = "--incremental";
  else if (options.incremental_mode() == General_options::INCREMENTAL_FULL)
    option = "--incremental-full";
  else if (options.incremental_mode() == General_options::INCREMENTAL_UPDATE)
    option = "--incremental-update";
  else
    return;
  report_fatal(_("%s is not supported yet"), option.c_str());
}

} // namespace quarn
