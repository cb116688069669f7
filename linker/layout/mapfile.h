// The link map (-Map): the archive members pulled in and why, the common
// symbols allocated, the discarded input sections and the memory map of
// every output section. The parts of the link that decide these facts call
// it as they decide them.
#ifndef QUARN_LINKER_LAYOUT_MAPFILE_H
#define QUARN_LINKER_LAYOUT_MAPFILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace quarn
{

class Global_symbol;
class Input_object_list;
class Output_data;
class Output_section;
class Relobj;
class Task;

class Map_file
{
 public:
  Map_file() = default;
  // Closes an open file.
  ~Map_file();

  Map_file(const Map_file&) = delete;
  Map_file& operator=(const Map_file&) = delete;

  // Opens NAME for writing ("-" is standard output). On failure reports the
  // counted error and returns false.
  bool open_output(const char* name);

  // Closes the file (standard output too); failed writes and a failed close
  // are counted errors.
  void close_output();

  FILE* file() const { return this->file_; }

  // An archive member that the archive reader included: because of SYMBOL
  // (null when REASON says why, as for --whole-archive).
  void report_include_archive_member(const std::string& member_name, const Global_symbol* symbol,
                                     const char* reason);

  // A common symbol placed by common allocation.
  void note_common_allocation(const Global_symbol* symbol, uint64_t symsize);

  // The input sections of contents or groups that the link dropped. TASK
  // (may be null) holds each object's file while its sections are read.
  void print_discarded_sections(const Input_object_list* input_objects, const Task* task);

  // One memory-map line for linker-made data.
  void print_data_line(const Output_data* data, const char* name);

  // The heading line of an output section.
  void print_section_line(const Output_section* os);

  // One line for an input section, then its global symbols.
  void print_input_section(Relobj* relobj, unsigned int shndx);

  void print_memory_map_header();

  // Moves from column FROM to column TO, starting a new line when FROM has
  // reached the column before TO.
  void advance_to_column(size_t from, size_t to);

 private:
  // Hex digits of an address: 8 for 32-bit output, 16 for 64-bit.
  static int address_width();

  template<int size>
  void print_input_section_symbols(Relobj* relobj, unsigned int shndx);

  FILE* file_ = nullptr;
  bool printed_archive_header_ = false;
  bool printed_common_header_ = false;
  bool printed_memory_map_header_ = false;
};

} // namespace quarn

#endif // QUARN_LINKER_LAYOUT_MAPFILE_H
