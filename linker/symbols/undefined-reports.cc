// The undefined-reference reports that start from a symbol record; the
// reporting itself is the runtime's (linker/core/errors.cc).
#include <cstring>
#include <string>

#include "linker/core/errors.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/symbols/symbol.h"

namespace quarn
{

void
Diagnostics::undefined_symbol(const Global_symbol* symbol, const std::string& location)
{
  bool from_plugin = symbol->origin() == origin_object
                     && symbol->object()->as_pluginobj() != nullptr;
  this->undefined_symbol(symbol, location.c_str(), symbol->display_name().c_str(),
                         symbol->version(), strncmp(symbol->name(), "_ZTV", 4) == 0,
                         from_plugin);
}

void
report_undefined_symbol(const Global_symbol* symbol)
{
  // A symbol of no object (a command-line name) is reported at the program.
  std::string location = symbol->origin() == origin_object ? symbol->object()->name()
                                                           : std::string(linker_program_name);
  link_diagnostics()->undefined_symbol(symbol, location);
}

} // namespace quarn
