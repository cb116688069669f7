/*
 * Formats the relocation-scan errors that the backends share, each one reported against the object
 * the relocation came from.
 */
#include "linker/reloc/scan-reports.h"

#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/symbols/symbol.h"

namespace quarn
{

void
report_unsupported_local_reloc(const Relobj* object, unsigned int r_type)
{ object->report_error(_("unsupported reloc %u against local symbol"), r_type); }

void
report_unsupported_global_reloc(const Relobj* object, unsigned int r_type,
                                const Global_symbol* gsym)
{
  object->report_error(_("unsupported reloc %u against global symbol %s"), r_type,
                       gsym->display_name().c_str());
}

void
report_unexpected_reloc(const Relobj* object, unsigned int r_type)
{ object->report_error(_("unexpected reloc %u in object file"), r_type); }

void
report_position_dependent_reference(Relobj* object, const char* reloc_name,
                                    const Global_symbol* gsym)
{
  // A null GSYM prints an empty name between the quotes.
  object->error(_("requires dynamic %s reloc against '%s' which may overflow at runtime; "
                  "recompile with -fPIC"),
                reloc_name, gsym == nullptr ? "" : gsym->display_name().c_str());
}

void
Non_pic_report::report(Relobj* object, unsigned int r_type, bool name_type)
{
  // Once this is set, later calls stay silent even with a different R_TYPE, so each Non_pic_report
  // gives at most one message.
  if (this->reported_)
    return;
  if (name_type)
    object->report_error(_("requires unsupported dynamic reloc %u; recompile with -fPIC"), r_type);
  else
    object->report_error(_("requires unsupported dynamic reloc; recompile with -fPIC"));
  this->reported_ = true;
}

bool
ifunc_reloc_needs_plt(Relobj* object, unsigned int r_type, int flags)
{
  // Bit 4 only adds the report: FLAGS of 4 reports the TLS error and still returns true, while
  // FLAGS of 0 returns false with no message.
  if ((flags & 4) != 0)
    object->report_error(_("unsupported TLS reloc %u for IFUNC symbol"), r_type);
  return flags != 0;
}

} // namespace quarn
