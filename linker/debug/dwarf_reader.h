// Reading DWARF line tables of input objects for source positions in
// messages. The line-table reader is not built yet: no object has line
// information, so location texts fall back to their symbol or section form.
#ifndef QUARN_LINKER_DEBUG_DWARF_READER_H
#define QUARN_LINKER_DEBUG_DWARF_READER_H

#include <cstdint>
#include <string>
#include <vector>

namespace quarn
{

class Object;

class Dwarf_line_info
{
 public:
  // The canonical "FILE:LINE" of offset OFFSET of section SHNDX of OBJECT,
  // or an empty text; the other lines at that place are appended to
  // OTHER_LINES. Readers are cached, at most CACHE_SIZE of them.
  static std::string one_lineof(Object* object, unsigned int shndx, uint64_t offset,
                                int cache_size, std::vector<std::string>* other_lines);

  // Deletes every cached reader.
  static void flush_line_info_cache();
};

template<int size, bool big_endian>
class Sized_dwarf_line_info : public Dwarf_line_info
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
