/*
 * Defines the shared overlong-LEB128 handler; while it stays null, warn_overlong_leb128 does
 * nothing.
 */
#include "common/dwarf/leb128.h"

namespace quarn
{

Overlong_leb128_handler overlong_leb128_handler = nullptr;

} // namespace quarn
