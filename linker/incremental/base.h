// Opening the previous output of an incremental link and deciding whether
// it can be updated in place.
#ifndef QUARN_LINKER_INCREMENTAL_BASE_H
#define QUARN_LINKER_INCREMENTAL_BASE_H

#include "linker/core/errors.h"

namespace quarn
{

class Incremental_input_list;
class Link_command_line;

// Prints "the link might take longer: cannot perform incremental link: "
// and the formatted reason, as an information line.
void report_incremental_fallback(const char* format, ...) QUARN_PRINTF_FORMAT(1, 2);


} // namespace quarn

#endif // QUARN_LINKER_INCREMENTAL_BASE_H
