// What kind of output the link makes, as the backends ask it many times per
// relocation: a shared object, a position-independent output, an
// executable, a static program.
#ifndef QUARN_LINKER_CORE_OUTPUT_KIND_H
#define QUARN_LINKER_CORE_OUTPUT_KIND_H

#include "linker/core/options.h"
#include "linker/core/parameters.h"

namespace quarn
{

inline const General_options&
opts()
{ return link_parameters->options(); }

inline bool
output_is_shared()
{ return opts().shared(); }

// -shared or -pie.
inline bool
output_is_pic()
{ return opts().shared() || opts().pie(); }

// Neither -shared nor -r.
inline bool
output_is_executable()
{ return !opts().shared() && !opts().relocatable(); }

inline bool
doing_static()
{ return link_parameters->doing_static_link(); }

} // namespace quarn

#endif // QUARN_LINKER_CORE_OUTPUT_KIND_H
