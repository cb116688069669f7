// The line-table reader is not built yet. Until it is, no object has line
// information: do_lineof answers with an empty text, and every place falls
// back to the symbol or section form of location texts. The cached lookup
// of the one-definition check ends in an internal error.
#include "linker/debug/dwarf_reader.h"

#include "linker/core/quarn.h"

namespace quarn
{

std::string
Dwarf_line_info::one_lineof(Object*, unsigned int, uint64_t, int, std::vector<std::string>*)
{
  quarn_unreachable();
}

void
Dwarf_line_info::flush_line_info_cache()
{
  quarn_unreachable();
}

template<int size, bool big_endian>
Sized_dwarf_line_info<size, big_endian>::Sized_dwarf_line_info(Object*, unsigned int)
{}

template<int size, bool big_endian>
std::string
Sized_dwarf_line_info<size, big_endian>::do_lineof(unsigned int, uint64_t,
                                                   std::vector<std::string>*)
{
  // Not built yet: an empty text means no line information.
  return std::string();
}

template class Sized_dwarf_line_info<32, false>;
template class Sized_dwarf_line_info<32, true>;
template class Sized_dwarf_line_info<64, false>;
template class Sized_dwarf_line_info<64, true>;

} // namespace quarn
