// Source positions from the line tables (.debug_line) of input objects:
// "file:line" texts for messages about places in the inputs, and for the
// one-definition-rule check.
#ifndef QUARN_LINKER_DEBUG_DWARF_READER_H
#define QUARN_LINKER_DEBUG_DWARF_READER_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>


namespace quarn
{

class Object;

class Dwarf_line_info
{
 public:
  Dwarf_line_info() = default;
  virtual ~Dwarf_line_info() = default;

  Dwarf_line_info(const Dwarf_line_info&) = delete;
  Dwarf_line_info& operator=(const Dwarf_line_info&) = delete;

  // "FILE:LINE" for offset OFFSET of section SHNDX, or an empty text when
  // the object has no line information for it. With OTHER_LINES, the
  // following lines of the same function are appended there. Safe to call
  // from several threads at once.
  std::string lineof(unsigned int shndx, uint64_t offset,
                     std::vector<std::string>* other_lines) const
  { return this->do_lineof(shndx, offset, other_lines); }

  // The line information of OBJECT, read the first time any caller asks
  // and kept for the rest of the link: every message about the object
  // after the first costs a lookup only. OBJECT's file must be held.
  static const Dwarf_line_info* for_object(Object* object);

  // The same through a small cache of at most CACHE_SIZE objects that
  // flush_line_info_cache empties; for a check that asks about many
  // objects once and must not keep them all. Not thread-safe.
  static std::string one_lineof(Object* object, unsigned int shndx, uint64_t offset,
                                int cache_size, std::vector<std::string>* other_lines);
  static void flush_line_info_cache();

 protected:
  virtual std::string do_lineof(unsigned int shndx, uint64_t offset,
                                std::vector<std::string>* other_lines) const = 0;
};

template<int size, bool big_endian>
class Sized_dwarf_line_info : public Dwarf_line_info
{
 public:
  // Reads the line programs of OBJECT, keeping the rows of section
  // READ_SHNDX only, unless it is all ones. Nothing read is kept pointing
  // into the object's views.
  explicit Sized_dwarf_line_info(Object* object, unsigned int read_shndx = -1U);

 protected:
  std::string do_lineof(unsigned int shndx, uint64_t offset,
                        std::vector<std::string>* other_lines) const override;

 private:
  // One row of a line table. LINE -1 marks the end of a sequence.
  struct Line_row
  {
    int64_t offset;
    int32_t program;
    uint32_t file : 31;
    uint32_t last_for_offset : 1;
    int32_t line;
  };

  typedef std::vector<Line_row> Row_vector;

  // What reading needs and drops once it is done.
  struct Read_state;
  friend struct Read_state;

  void add_row(unsigned int shndx, int64_t address, unsigned int file, int line,
               unsigned int read_shndx);
  const Line_row* find_row(const Row_vector& rows, int64_t offset, size_t* index) const;
  std::string format_file_lineno(const Line_row& row) const;

  bool data_valid_;
  bool is_relocatable_;
  // Per line program read: its directories (entry 0 is the compilation
  // directory, kept empty) and its files (directory index, name).
  std::vector<std::vector<std::string>> directories_;
  std::vector<std::vector<std::pair<unsigned int, std::string>>> files_;
  // Rows per section index (-1U: addresses without relocation).
  std::unordered_map<unsigned int, Row_vector> line_map_;
};

} // namespace quarn

#endif // QUARN_LINKER_DEBUG_DWARF_READER_H
