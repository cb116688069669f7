/*
 * Decodes the DWARF line programs of a .debug_line section and hands their tables and rows to a
 * Line_program_client, keeping nothing itself. Program_reader::read handles one unit in a fixed
 * order: it reads the initial length, narrows its one cursor to the unit, parses the header, reads
 * the directory and file tables in the version 4 or version 5 layout, and then runs the opcodes in
 * read_rows. Every private reader continues from where the previous one left the shared cursor, so
 * they must run in that order. read_line_programs walks the section unit by unit, and
 * read_line_program_at reads the single unit at a given offset.
 */
#include "common/dwarf/line-program.h"

#include <utility>
#include <vector>

#include "common/dwarf/dwarf-cursor.h"
#include "common/dwarf/dwarf.h"
#include "common/dwarf/forms.h"

namespace quarn
{

namespace
{

// Keeps the section start so that positions given to the client are section offsets, and one
// cursor that read resets for each program.
class Program_reader
{
 public:
  Program_reader(const unsigned char* start, bool big_endian, unsigned int default_address_size,
                 Line_program_client* client)
    : start_(start), big_endian_(big_endian), default_address_size_(default_address_size),
      client_(client), cursor_(nullptr, nullptr, big_endian)
  {}

  // Reads the program at P; false when its length does not fit (no
  // program after it can be found). *NEXT gets where the next one starts.
  bool read(const unsigned char* p, const unsigned char* end, const unsigned char** next);

 private:
  bool read_header(Line_program_header* header);
  bool read_v4_tables();
  bool read_entry_format(std::vector<std::pair<uint64_t, uint64_t>>* format);
  bool read_entry(const Line_program_header& header,
                  const std::vector<std::pair<uint64_t, uint64_t>>& format, bool is_file);
  bool read_v5_tables(const Line_program_header& header);
  bool read_rows(const Line_program_header& header);
  // Offset of the cursor from the section start; this is the AT that relocate expects.
  uint64_t section_offset() const
  { return static_cast<uint64_t>(this->cursor_.position() - this->start_); }

  const unsigned char* start_;
  bool big_endian_;
  unsigned int default_address_size_;
  Line_program_client* client_;
  Dwarf_cursor cursor_;
};

bool
Program_reader::read(const unsigned char* p, const unsigned char* end,
                     const unsigned char** next)
{
  Dwarf_cursor& cursor = this->cursor_;
  // The fresh cursor spans P to the section end, so the length check below compares against the
  // whole rest of the section.
  cursor = Dwarf_cursor(p, end, this->big_endian_);
  Line_program_header header;
  header.offset = static_cast<uint64_t>(p - this->start_);
  uint64_t length = cursor.read_u32();
  header.offset_size = 4;
  // An initial length of all ones marks the 64-bit format: the real length follows in 8 bytes, and
  // the header's offset fields become 8 bytes wide.
  if (length == 0xffffffff)
    {
      length = cursor.read_u64();
      header.offset_size = 8;
    }
  // Without a length that fits, the next program cannot be found.
  if (cursor.failed() || length > cursor.left())
    {
      this->client_->report_corrupt();
      return false;
    }
  *next = cursor.position() + length;
  // From here no read can run past this unit, so a broken header or table stops inside it.
  cursor.narrow(*next);
  if (!this->read_header(&header))
    {
      this->client_->report_corrupt();
      // The unit's end is already known, so the caller can still go on to the next program.
      return true;
    }
  this->client_->begin_program(header);
  // Versions 2 to 4 use tables ended by empty strings, while version 5 tables describe their own
  // entry layout.
  bool tables_read = header.version >= 5 ? this->read_v5_tables(header) : this->read_v4_tables();
  if (!tables_read || !this->read_rows(header))
    this->client_->report_corrupt();
  return true;
}

bool
Program_reader::read_header(Line_program_header* header)
{
  Dwarf_cursor& cursor = this->cursor_;
  header->version = cursor.read_u16();
  header->address_size = this->default_address_size_;
  if (header->version >= 5)
    {
      header->address_size = cursor.read_u8();
      cursor.read_u8();  // segment selector size
    }
  // The header length is read and dropped, because the tables are read straight after the opcode
  // lengths rather than at the place it points to.
  cursor.read_fixed(header->offset_size);  // header length
  header->min_insn_length = cursor.read_u8();
  // Versions before 4 have no maximum-operations field, so it is taken as 1.
  unsigned int max_ops = header->version >= 4 ? cursor.read_u8() : 1;
  header->default_is_stmt = cursor.read_u8() != 0;
  header->line_base = static_cast<int8_t>(cursor.read_u8());
  header->line_range = cursor.read_u8();
  header->opcode_base = cursor.read_u8();
  // A program of an unknown version, for several operations per
  // instruction, or whose special opcodes would divide by zero cannot be
  // run.
  if (cursor.failed() || header->version < 2 || header->version > 5 || max_ops != 1
      || header->line_range == 0 || header->opcode_base == 0)
    return false;
  // Opcode 0 introduces an extended opcode and has no operand count; entries 1 to opcode_base - 1
  // come from the header, and because opcode_base is one byte they fit the 256-entry array.
  header->std_opcode_lengths[0] = 0;
  for (unsigned int i = 1; i < header->opcode_base; ++i)
    header->std_opcode_lengths[i] = cursor.read_u8();
  return !cursor.failed();
}

bool
Program_reader::read_v4_tables()
{
  Dwarf_cursor& cursor = this->cursor_;
  Line_program_client* client = this->client_;
  // Directory 0 and file 0 are added first as null paths, so the entries read here keep their
  // DWARF numbers from 1.
  client->add_directory(nullptr);
  for (;;)
    {
      const char* dir = cursor.read_string();
      // A null from read_string means the table broke off, while an empty string ends it normally.
      if (dir == nullptr)
        return false;
      if (*dir == '\0')
        break;
      client->add_directory(dir);
    }
  client->add_file(0, nullptr);
  for (;;)
    {
      const char* name = cursor.read_string();
      if (name == nullptr)
        return false;
      if (*name == '\0')
        break;
      uint64_t dir = cursor.read_uleb();
      cursor.read_uleb();  // modification time
      cursor.read_uleb();  // length
      if (cursor.failed())
        return false;
      client->add_file(dir, name);
    }
  return true;
}

bool
Program_reader::read_entry_format(std::vector<std::pair<uint64_t, uint64_t>>* format)
{
  Dwarf_cursor& cursor = this->cursor_;
  // The format count is a single byte, and each format entry is a content type and form pair, both
  // ULEB128.
  unsigned int count = cursor.read_u8();
  bool has_path = false;
  for (unsigned int i = 0; i < count && !cursor.failed(); ++i)
    {
      uint64_t type = cursor.read_uleb();
      uint64_t form = cursor.read_uleb();
      // A path must take room, so that a table of many entries cannot
      // be read without moving.
      if (type == DW_LNCT_path)
        {
          if (form != DW_FORM_string && form != DW_FORM_line_strp && form != DW_FORM_strp
              && form != DW_FORM_strx && (form < DW_FORM_strx1 || form > DW_FORM_strx4))
            return false;
          has_path = true;
        }
      format->emplace_back(type, form);
    }
  // A format without a path field is refused, as is any failure partway through.
  return !cursor.failed() && has_path;
}

// One directory or file entry of a version 5 table, handed to the client.
bool
Program_reader::read_entry(const Line_program_header& header,
                           const std::vector<std::pair<uint64_t, uint64_t>>& format,
                           bool is_file)
{
  Dwarf_cursor& cursor = this->cursor_;
  const Dwarf_unit_sizes sizes{ header.offset_size, header.address_size, header.version };
  const char* path = nullptr;
  uint64_t dir = 0;
  for (const auto& field : format)
    {
      unsigned int form = static_cast<unsigned int>(field.second);
      // The field's offset is taken before it is read, since a relocation for a string offset
      // would sit there.
      uint64_t at = this->section_offset();
      Dwarf_form_value v;
      // FORM is passed by address, and the checks below use whatever form is left in it.
      if (!read_form_value(&cursor, &form, sizes, 0, &v) || cursor.failed())
        return false;
      // An inline string is used in place, while a .debug_line_str or .debug_str offset is
      // relocated first and then turned into a string by the client; any other path form leaves
      // PATH null. A directory index counts only when it is read as a plain value (v.data null),
      // and otherwise stays 0.
      if (field.first == DW_LNCT_path)
        {
          if (form == DW_FORM_string)
            path = reinterpret_cast<const char*>(v.data);
          else if (form == DW_FORM_line_strp || form == DW_FORM_strp)
            {
              uint64_t offset = v.value;
              unsigned int shndx = this->client_->relocate(at, &offset);
              path = this->client_->string_at(form == DW_FORM_line_strp, shndx, offset);
            }
        }
      else if (field.first == DW_LNCT_directory_index && v.data == nullptr)
        dir = v.value;
    }
  // The entry reaches the client even without a path, which keeps the numbering of later entries
  // aligned.
  if (is_file)
    this->client_->add_file(dir, path);
  else
    this->client_->add_directory(path);
  return true;
}

// Version 5 tables say what their entries hold.
bool
Program_reader::read_v5_tables(const Line_program_header& header)
{
  Dwarf_cursor& cursor = this->cursor_;
  // Table 0 holds the directories and table 1 the files; each is a format, then a ULEB128 count,
  // then the entries.
  for (int table = 0; table < 2; ++table)
    {
      std::vector<std::pair<uint64_t, uint64_t>> format;
      if (!this->read_entry_format(&format))
        return false;
      uint64_t count = cursor.read_uleb();
      for (uint64_t i = 0; i < count; ++i)
        if (!this->read_entry(header, format, table == 1))
          return false;
    }
  return !cursor.failed();
}

// Runs the line program; false when it breaks off before the end of its
// unit.
bool
Program_reader::read_rows(const Line_program_header& header)
{
  Dwarf_cursor& cursor = this->cursor_;
  Line_program_client* client = this->client_;
  const unsigned int line_range = header.line_range;
  const unsigned int opcode_base = header.opcode_base;
  const uint64_t min_insn = header.min_insn_length;
  // Each pass of the outer loop is one sequence, and the inner loop stops at DW_LNE_end_sequence
  // or at the unit's end.
  while (!cursor.at_end())
    {
      Line_row_event row{ 0, 0, 1, 1, 0, false };
      // A sequence that runs to the end of its unit simply ends there.
      while (!row.end_sequence && !cursor.at_end())
        {
          unsigned int opcode = cursor.read_u8();
          // A special opcode moves both address and line and then emits a row. For example, with
          // opcode_base 13, line_base -5, line_range 14 and opcode 75: adjusted is 62, the address
          // grows by 4 * min_insn, and the line grows by -5 + 6 = 1.
          if (opcode >= opcode_base)
            {
              unsigned int adjusted = opcode - opcode_base;
              row.address += min_insn * (adjusted / line_range);
              row.line += static_cast<unsigned int>(header.line_base
                                                    + static_cast<int>(adjusted % line_range));
              client->add_row(row);
              // The discriminator applies only to the row just emitted.
              row.discriminator = 0;
              continue;
            }
          switch (opcode)
            {
            case DW_LNS_extended_op:
              {
                uint64_t length = cursor.read_uleb();
                // A length that runs past the unit means the opcode cannot be skipped, so the rest
                // of the program is abandoned.
                if (cursor.failed() || length > cursor.left())
                  return false;
                // A zero-length extended opcode has no sub-opcode and is passed over.
                if (length == 0)
                  break;
                // This is where the opcode ends according to its length, and the cursor is moved
                // there afterwards, so unknown or partly read sub-opcodes are skipped in full.
                const unsigned char* next = cursor.position() + length;
                unsigned int sub = cursor.read_u8();
                switch (sub)
                  {
                  case DW_LNE_end_sequence:
                    row.end_sequence = true;
                    {
                      Line_row_event end = row;
                      end.line = 0;
                      client->add_row(end);
                    }
                    break;
                  case DW_LNE_set_address:
                    {
                      // The operand fills the rest of the opcode, so a length of 9 gives an 8-byte
                      // address and a length of 5 gives a 4-byte one.
                      uint64_t width = length - 1;
                      if (width == 0 || width > 8)
                        return false;
                      uint64_t at = this->section_offset();
                      row.address = cursor.read_fixed(static_cast<unsigned int>(width));
                      unsigned int target = client->relocate(at, &row.address);
                      // Without a relocation the address stays as read, shndx keeps its earlier
                      // value, and the client is told.
                      if (target != 0)
                        row.shndx = target;
                      else
                        client->unrelocated_address();
                    }
                    break;
                  case DW_LNE_define_file:
                    {
                      const char* name = cursor.read_string();
                      uint64_t dir = cursor.read_uleb();
                      if (name != nullptr && !cursor.failed())
                        client->add_file(dir, name);
                    }
                    break;
                  case DW_LNE_set_discriminator:
                    row.discriminator = static_cast<unsigned int>(cursor.read_uleb());
                    break;
                  default:
                    break;
                  }
                // An opcode that read past its stated length breaks off the program.
                if (cursor.failed() || cursor.position() > next)
                  return false;
                cursor.set_position(next);
              }
              break;
            case DW_LNS_copy:
              client->add_row(row);
              row.discriminator = 0;
              break;
            case DW_LNS_advance_pc:
              // Advances are in units of min_insn_length, except for DW_LNS_fixed_advance_pc,
              // whose operand is a plain byte count.
              row.address += min_insn * cursor.read_uleb();
              break;
            case DW_LNS_advance_line:
              row.line += static_cast<unsigned int>(cursor.read_sleb());
              break;
            case DW_LNS_set_file:
              row.file = static_cast<unsigned int>(cursor.read_uleb());
              break;
            case DW_LNS_set_column:
              // The column, negate_stmt and basic_block opcodes are not kept in rows; only their
              // operands are read.
              cursor.read_uleb();
              break;
            case DW_LNS_negate_stmt:
            case DW_LNS_set_basic_block:
              break;
            case DW_LNS_const_add_pc:
              // This advances the address as special opcode 255 would, but without a row: with
              // opcode_base 13 and line_range 14, the step is 17 * min_insn.
              row.address += min_insn * ((255 - opcode_base) / line_range);
              break;
            case DW_LNS_fixed_advance_pc:
              row.address += cursor.read_u16();
              break;
            default:
              // A standard opcode with no case here has its ULEB128 operands skipped, using the
              // count given in the header.
              for (unsigned int i = 0; i < header.std_opcode_lengths[opcode]; ++i)
                cursor.read_uleb();
              break;
            }
          // Any failed read within an opcode ends the program as broken.
          if (cursor.failed())
            return false;
        }
    }
  return true;
}

} // namespace

void
read_line_programs(const unsigned char* start, uint64_t size, bool big_endian,
                   unsigned int default_address_size, Line_program_client* client)
{
  Program_reader reader(start, big_endian, default_address_size, client);
  const unsigned char* p = start;
  const unsigned char* end = start + size;
  // Stops at the section end, or at the first program whose length does not fit, since nothing
  // after it can be located.
  while (p < end)
    {
      const unsigned char* next;
      if (!reader.read(p, end, &next))
        break;
      p = next;
    }
}

bool
read_line_program_at(const unsigned char* start, uint64_t size, bool big_endian,
                     unsigned int default_address_size, uint64_t offset,
                     Line_program_client* client)
{
  // An offset at or past the end holds no program; otherwise the result is whatever read returns.
  if (offset >= size)
    return false;
  Program_reader reader(start, big_endian, default_address_size, client);
  const unsigned char* next;
  return reader.read(start + offset, start + size, &next);
}

} // namespace quarn
