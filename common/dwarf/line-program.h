// The line programs of a .debug_line section, versions 2 to 5: headers,
// directory and file tables, and the state machine that turns opcodes
// into rows. The reader keeps nothing; a client takes the tables and rows
// as they come and decides what to keep.
#ifndef QUARN_COMMON_DWARF_LINE_PROGRAM_H
#define QUARN_COMMON_DWARF_LINE_PROGRAM_H

#include <cstdint>

namespace quarn
{

struct Line_program_header
{
  uint64_t offset;              // of the program in the section
  unsigned int version;
  unsigned int offset_size;
  unsigned int address_size;
  unsigned int min_insn_length;
  bool default_is_stmt;
  int line_base;
  unsigned int line_range;
  unsigned int opcode_base;
  unsigned char std_opcode_lengths[256];
};

// One row. LINE is 0 for the row that ends a sequence (END_SEQUENCE).
struct Line_row_event
{
  uint64_t address;
  unsigned int shndx;           // section the address was relocated against, 0: none
  unsigned int file;
  unsigned int line;
  unsigned int discriminator;
  bool end_sequence;
};

class Line_program_client
{
 public:
  virtual ~Line_program_client() = default;

  // The section the field at section offset AT was relocated against,
  // *VALUE made the place there; 0 when none.
  virtual unsigned int relocate(uint64_t at, uint64_t* value) = 0;
  // The string at OFFSET of .debug_line_str (LINE_STR) or .debug_str;
  // SHNDX is the section a relocation named (0: none). Null when there
  // is none.
  virtual const char* string_at(bool line_str, unsigned int shndx, uint64_t offset) = 0;

  // A program starts; its directories and files follow in their DWARF
  // numbering. Versions 2 to 4 leave directory 0 (the compilation
  // directory) and file 0 implicit: they come first as a null path.
  virtual void begin_program(const Line_program_header& header) = 0;
  virtual void add_directory(const char* path) = 0;
  virtual void add_file(uint64_t directory, const char* path) = 0;
  virtual void add_row(const Line_row_event& row) = 0;
  // DW_LNE_set_address whose field no relocation places.
  virtual void unrelocated_address() {}

  // The program cannot be read (on from this point); the reader goes on
  // with the next program when its length allows.
  virtual void report_corrupt() = 0;
};

// Reads every program of the section at START (SIZE bytes).
// DEFAULT_ADDRESS_SIZE serves programs before version 5, whose headers do
// not say.
void read_line_programs(const unsigned char* start, uint64_t size, bool big_endian,
                        unsigned int default_address_size, Line_program_client* client);

// Reads the one program at OFFSET; false when it cannot be found there.
bool read_line_program_at(const unsigned char* start, uint64_t size, bool big_endian,
                          unsigned int default_address_size, uint64_t offset,
                          Line_program_client* client);

} // namespace quarn

#endif // QUARN_COMMON_DWARF_LINE_PROGRAM_H
