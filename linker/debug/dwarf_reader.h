// Reading DWARF line tables of input objects for source positions in
// messages. Only the entry that location texts use is declared so far.
#ifndef QUARN_LINKER_DEBUG_DWARF_READER_H
#define QUARN_LINKER_DEBUG_DWARF_READER_H

#include <cstdint>
#include <string>
#include <vector>

namespace quarn
{

class Object;

template<int size, bool big_endian>
class Sized_dwarf_line_info
{
 public:
  // Reads the line programs of OBJECT (of section READ_SHNDX only, unless
  // it is all ones).
  explicit Sized_dwarf_line_info(Object* object, unsigned int read_shndx = -1U);

  // "FILE:LINE" for offset OFFSET of section SHNDX, or an empty text when
  // the object has no line information for it.
  std::string do_lineof(unsigned int shndx, uint64_t offset, std::vector<std::string>* other_lines);
};

} // namespace quarn

#endif // QUARN_LINKER_DEBUG_DWARF_READER_H
