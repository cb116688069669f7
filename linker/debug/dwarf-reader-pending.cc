// Until the line-table reader is built no object has line information, so
// every place falls back to the symbol or section form of location texts.
#include "linker/debug/dwarf_reader.h"

#include <cstdint>

namespace quarn
{

template<int size, bool big_endian>
Sized_dwarf_line_info<size, big_endian>::Sized_dwarf_line_info(Object*, unsigned int)
{}

template<int size, bool big_endian>
std::string
Sized_dwarf_line_info<size, big_endian>::do_lineof(unsigned int, uint64_t,
                                                   std::vector<std::string>*)
{
  return std::string();
}

template class Sized_dwarf_line_info<32, false>;
template class Sized_dwarf_line_info<32, true>;
template class Sized_dwarf_line_info<64, false>;
template class Sized_dwarf_line_info<64, true>;

} // namespace quarn
