// The shared DWARF readers over hand-made bytes: every layout of the form
// reader, and a line program's tables, rows, discriminators and breaks.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/dwarf/dwarf-cursor.h"
#include "common/dwarf/dwarf.h"
#include "common/dwarf/forms.h"
#include "common/dwarf/line-program.h"

namespace
{

using quarn::Dwarf_cursor;
using quarn::Dwarf_form_value;
using quarn::Dwarf_unit_sizes;

// One form's encoded bytes and what read_form_value must make of them; value is checked only for
// results without a data pointer, and length only where it is nonzero.
struct Form_case
{
  unsigned int form;
  std::vector<unsigned char> bytes;
  // Differs from form only for DW_FORM_indirect, whose leading byte names the form actually read,
  // here data2.
  unsigned int read_form;   // after DW_FORM_indirect
  uint64_t value;
  uint64_t consumed;
  bool relocatable;
  // Left zero for every form whose length is not checked, the inline string included.
  uint64_t length;          // of a block or string data
};

TEST(DwarfForms, ReadAndSkipAgreeOnEveryLayout)
{
  // With these sizes DW_FORM_addr takes 8 bytes while strp and ref_addr take 4, as the cases
  // require.
  const Dwarf_unit_sizes sizes{ 4, 8, 4 };
  // Multi-byte values are read low byte first: {1, 2, 3} as strx3 gives 0x030201. The udata bytes
  // 0x80 0x01 give 0 + 1 * 128 = 128, and the sdata byte 0x7f is sign-extended to -1, all bits
  // set.
  const std::vector<Form_case> cases = {
    { quarn::DW_FORM_addr, { 1, 2, 3, 4, 5, 6, 7, 8 }, quarn::DW_FORM_addr, 0x0807060504030201, 8, true, 0 },
    { quarn::DW_FORM_data1, { 0x9a }, quarn::DW_FORM_data1, 0x9a, 1, false, 0 },
    { quarn::DW_FORM_strx3, { 1, 2, 3 }, quarn::DW_FORM_strx3, 0x030201, 3, false, 0 },
    { quarn::DW_FORM_data4, { 1, 0, 0, 0 }, quarn::DW_FORM_data4, 1, 4, true, 0 },
    { quarn::DW_FORM_strp, { 9, 0, 0, 0 }, quarn::DW_FORM_strp, 9, 4, true, 0 },
    { quarn::DW_FORM_ref_addr, { 2, 0, 0, 0 }, quarn::DW_FORM_ref_addr, 2, 4, true, 0 },
    { quarn::DW_FORM_udata, { 0x80, 0x01 }, quarn::DW_FORM_udata, 128, 2, false, 0 },
    { quarn::DW_FORM_sdata, { 0x7f }, quarn::DW_FORM_sdata, ~0ULL, 1, false, 0 },
    { quarn::DW_FORM_string, { 'a', 'b', 0 }, quarn::DW_FORM_string, 0, 3, false, 0 },
    { quarn::DW_FORM_block1, { 2, 7, 7 }, quarn::DW_FORM_block1, 0, 3, false, 2 },
    { quarn::DW_FORM_exprloc, { 1, 7 }, quarn::DW_FORM_exprloc, 0, 2, false, 1 },
    { quarn::DW_FORM_data16, std::vector<unsigned char>(16, 5), quarn::DW_FORM_data16, 0, 16, false, 16 },
    { quarn::DW_FORM_flag_present, {}, quarn::DW_FORM_flag_present, 1, 0, false, 0 },
    { quarn::DW_FORM_indirect, { quarn::DW_FORM_data2, 0x34, 0x12 }, quarn::DW_FORM_data2, 0x1234, 3, false, 0 },
  };
  for (const Form_case& c : cases)
    {
      SCOPED_TRACE(c.form);
      const unsigned char* start = c.bytes.data();
      Dwarf_cursor cursor(start, start + c.bytes.size(), false);
      unsigned int form = c.form;
      Dwarf_form_value v;
      // form goes in by pointer so the reader can replace an indirect form with the one it found
      // in the data.
      ASSERT_TRUE(quarn::read_form_value(&cursor, &form, sizes, 0, &v));
      EXPECT_FALSE(cursor.failed());
      EXPECT_EQ(c.read_form, form);
      EXPECT_EQ(c.consumed, static_cast<uint64_t>(cursor.position() - start));
      EXPECT_EQ(c.relocatable, v.relocatable);
      // Results that carry a data pointer are compared by length instead of value, and only where
      // the case gives a length.
      if (v.data == nullptr)
        EXPECT_EQ(c.value, v.value);
      else if (c.length != 0)
        EXPECT_EQ(c.length, v.length);
      Dwarf_cursor skipper(start, start + c.bytes.size(), false);
      // Skipping gets the original form, so it must resolve indirect by itself and still stop on
      // the byte where the read stopped.
      ASSERT_TRUE(quarn::skip_form_value(&skipper, c.form, sizes));
      EXPECT_EQ(cursor.position(), skipper.position());

      // One byte short fails the cursor instead of reading past the end.
      if (!c.bytes.empty())
        {
          // flag_present has no bytes and is left out, since no cursor can be one byte shorter
          // than empty.
          Dwarf_cursor short_cursor(start, start + c.bytes.size() - 1, false);
          form = c.form;
          // The return value is not checked; only the cursor's failed state is required.
          quarn::read_form_value(&short_cursor, &form, sizes, 0, &v);
          EXPECT_TRUE(short_cursor.failed());
        }
    }
  // A form of no known layout stops the reader.
  std::vector<unsigned char> bytes = { 0 };
  Dwarf_cursor cursor(bytes.data(), bytes.data() + 1, false);
  unsigned int form = 0x7f;
  Dwarf_form_value v;
  // Both the reader and the skipper must refuse it by returning false.
  EXPECT_FALSE(quarn::read_form_value(&cursor, &form, sizes, 0, &v));
  EXPECT_FALSE(quarn::skip_form_value(&cursor, 0x7f, sizes));
}

// Turns each callback of the line-program reader into one log line, so a test compares the whole
// sequence as one string.
class Recorder : public quarn::Line_program_client
{
 public:
  // Stubs: no relocation is reported and no string is ever found.
  unsigned int relocate(uint64_t, uint64_t*) override { return 0; }
  const char* string_at(bool, unsigned int, uint64_t) override { return nullptr; }
  void begin_program(const quarn::Line_program_header& header) override
  { log += "program v" + std::to_string(header.version) + "\n"; }
  // A null path is logged as (none); the expected logs show entry 0 of both tables arriving this
  // way.
  void add_directory(const char* path) override
  { log += std::string("dir ") + (path != nullptr ? path : "(none)") + "\n"; }
  void add_file(uint64_t dir, const char* path) override
  {
    log += "file " + std::to_string(dir) + " " + (path != nullptr ? path : "(none)") + "\n";
  }
  // The end marker is appended only for the row that closes a sequence.
  void add_row(const quarn::Line_row_event& row) override
  {
    log += "row " + std::to_string(row.address) + " " + std::to_string(row.file) + ":"
           + std::to_string(row.line) + " d" + std::to_string(row.discriminator)
           + (row.end_sequence ? " end" : "") + "\n";
  }
  void report_corrupt() override { log += "corrupt\n"; }
  std::string log;
};

// A version 4 program: header, one directory, one file, then the opcodes.
std::vector<unsigned char>
v4_program(const std::vector<unsigned char>& opcodes)
{
  // Opcode base 13 means twelve standard opcode lengths follow. The directory list holds src and
  // ends with an empty name; the one file a.c names directory 1 with zero time and length, then an
  // empty name ends the file list.
  std::vector<unsigned char> header = {
    1,            // minimum instruction length
    1,            // maximum operations per instruction
    1,            // default is_stmt
    0xfb,         // line base -5
    14,           // line range
    13,           // opcode base
    0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1,  // standard opcode lengths
    's', 'r', 'c', 0, 0,                  // directories
    'a', '.', 'c', 0, 1, 0, 0, 0,         // files
  };
  std::vector<unsigned char> body = { 4, 0 };  // version
  // header_length covers everything from the minimum instruction length to the end of the file
  // list, so the opcodes begin right after it.
  uint32_t header_length = static_cast<uint32_t>(header.size());
  for (int i = 0; i < 4; ++i)
    body.push_back(static_cast<unsigned char>(header_length >> (8 * i)));
  body.insert(body.end(), header.begin(), header.end());
  body.insert(body.end(), opcodes.begin(), opcodes.end());
  std::vector<unsigned char> out;
  // The unit length counts the version, the header_length field, the header and the opcodes, but
  // not its own four bytes.
  uint32_t length = static_cast<uint32_t>(body.size());
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<unsigned char>(length >> (8 * i)));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

TEST(DwarfLinePrograms, TablesRowsAndDiscriminators)
{
  std::vector<unsigned char> section = v4_program({
    0x00, 5, quarn::DW_LNE_set_address, 0x00, 0x10, 0, 0,  // address 0x1000
    quarn::DW_LNS_advance_line, 9,                          // line 10
    quarn::DW_LNS_copy,
    0x00, 2, quarn::DW_LNE_set_discriminator, 3,
    0x21,                       // special: address +1, line +1 (line base -5)
    quarn::DW_LNS_advance_pc, 4,
    0x00, 1, quarn::DW_LNE_end_sequence,
  });
  Recorder r;
  // The 4 is the address size, matching the four address bytes after set_address.
  quarn::read_line_programs(section.data(), section.size(), false, 4, &r);
  EXPECT_EQ("program v4\n"
            "dir (none)\ndir src\n"
            "file 0 (none)\nfile 1 a.c\n"
            "row 4096 1:10 d0\n"
            "row 4097 1:11 d3\n"
            "row 4101 1:0 d0 end\n",
            r.log);
}

TEST(DwarfLinePrograms, BrokenProgramsAreReportedAndTheNextOneRead)
{
  // An extended opcode longer than the program, then a sound program.
  std::vector<unsigned char> section = v4_program({ 0x00, 0x7f, 1 });
  std::vector<unsigned char> good = v4_program({ quarn::DW_LNS_copy });
  section.insert(section.end(), good.begin(), good.end());
  Recorder r;
  quarn::read_line_programs(section.data(), section.size(), false, 4, &r);
  // Two program v4 lines prove the second program was begun after the broken one.
  size_t first = r.log.find("program v4\n");
  ASSERT_NE(std::string::npos, first);
  EXPECT_NE(std::string::npos, r.log.find("program v4\n", first + 1));
  EXPECT_NE(std::string::npos, r.log.find("corrupt\n"));
  EXPECT_NE(std::string::npos, r.log.find("row 0 1:1 d0\n"));

  // A length past the section: nothing after it can be found.
  std::vector<unsigned char> cut = v4_program({ quarn::DW_LNS_copy });
  // Dropping the last byte leaves the unit length one byte past the section, so only corruption is
  // reported and begin_program is never called.
  cut.resize(cut.size() - 1);
  Recorder r2;
  quarn::read_line_programs(cut.data(), cut.size(), false, 4, &r2);
  EXPECT_EQ("corrupt\n", r2.log);
}

} // namespace
