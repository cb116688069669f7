#include "linker/reloc/scan-reports.h"

#include "linker/core/quarn.h"
#include "linker/input/object.h"

namespace quarn
{

void
Non_pic_report::report(Relobj* object, unsigned int r_type, bool name_type)
{
  if (this->reported_)
    return;
  if (name_type)
    object->error(_("requires unsupported dynamic reloc %u; recompile with -fPIC"), r_type);
  else
    object->error(_("requires unsupported dynamic reloc; recompile with -fPIC"));
  this->reported_ = true;
}

bool
ifunc_reloc_needs_plt(Relobj* object, unsigned int r_type, int flags)
{
  if ((flags & 4) != 0)
    object->error(_("unsupported TLS reloc %u for IFUNC symbol"), r_type);
  return flags != 0;
}

} // namespace quarn
