// --strip-debug-non-line: compile-unit entries kept, abbreviations renumbered
// into one table, damaged input written unreduced with a warning.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "elf/elf.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/layout/reduced-debug.h"
#include "linker/output/output-file.h"
#include "linker/output/output.h"
#include "linker/reloc/target-select.h"
#include "tests/linker/core/forked_child.h"

namespace
{

using namespace quarn;

// Packs each int into one char of the result, so every value must lie in 0..255; the tables,
// entries and units below are all built this way from literal bytes.
std::string
b(std::initializer_list<int> bytes)
{
  std::string s;
  for (int v : bytes)
    s += static_cast<char>(v);
  return s;
}

// Table A at offset 0: a compile unit with children (name string, language
// data2) and a subprogram. Table B: a childless compile unit (name).
const std::string table_a = b({ 1, 0x11, 1, 0x03, 0x08, 0x13, 0x05, 0, 0,
                                2, 0x2e, 0, 0x03, 0x08, 0, 0, 0 });
// Once the two tables are concatenated, table_b begins at table_a.size(), 17 bytes in, which is
// the offset the first case gives its second unit.
const std::string table_b = b({ 1, 0x11, 0, 0x03, 0x08, 0, 0, 0 });

// A 32-bit DWARF unit of VERSION whose first entry is BODY.
std::string
unit(int version, uint32_t abbrev_offset, const std::string& body)
{
  // Version 5 puts version, unit type and address size before the 4-byte abbreviation offset;
  // earlier versions put the offset between the version and the address size. Only the low byte of
  // ABBREV_OFFSET is emitted, so offsets must stay under 256.
  std::string header = version >= 5 ? b({ version, 0, 1, 4 }) + b({ static_cast<int>(abbrev_offset), 0, 0, 0 })
                                     : b({ version, 0, static_cast<int>(abbrev_offset), 0, 0, 0, 4 });
  std::string rest = header + body;
  // The length counts everything after the length field itself: for unit(5, 0, b_die) that is 8
  // header bytes plus 5 body bytes, 0x0d, the first byte of the expected info in the version 5
  // case.
  uint32_t length = static_cast<uint32_t>(rest.size());
  // Written little-endian from the low two bytes of the length with two zero bytes above, so a
  // unit must stay under 65536 bytes.
  return b({ static_cast<int>(length & 0xff), static_cast<int>(length >> 8), 0, 0 }) + rest;
}

std::string
hex(const unsigned char* p, size_t n)
{
  std::string s;
  // Each byte becomes two lowercase hex digits, so the result has 2*N characters; buf holds the
  // two digits plus the terminating NUL.
  char buf[4];
  for (size_t i = 0; i < n; ++i)
    {
      snprintf(buf, sizeof buf, "%02x", p[i]);
      s += buf;
    }
  return s;
}

// Lays out the two sections with the given contents, reduces them and
// prints what would be written, with the warnings.
void
reduce(const std::string& abbrev, const std::string& info)
{
  // Diagnostics, options and target are installed anew on every call; the caller runs this in a
  // forked child, so none of it outlives one case.
  set_link_errors(new Diagnostics("quarn"));
  Link_command_line* cmdline = new Link_command_line;
  const char* words[] = { "quarn", "--strip-debug-non-line", "x.o" };
  cmdline->parse_command_line(3, words);
  set_link_options(&cmdline->options());
  parameters_force_valid_target();

  auto* abbrevs = new Output_reduced_debug_abbrev_section(".debug_abbrev", elf::SHT_PROGBITS, 0);
  auto* infos = new Output_reduced_debug_info_section(".debug_info", elf::SHT_PROGBITS, 0);
  // The pair is cross-linked both ways before any size is fixed or any data is written.
  abbrevs->set_info_section(infos);
  infos->set_abbreviations(abbrevs);
  int64_t offset = 0;
  // Abbreviations go at file offset 0 and info at 4096; each gets byte alignment, one constant
  // data block holding its input, and address 0 unless one is already set.
  for (auto* section : { static_cast<Output_section*>(abbrevs), static_cast<Output_section*>(infos) })
    {
      section->set_addralign(1);
      section->append_section_data(
          new Output_data_const(section == abbrevs ? abbrev : info, 1));
      if (!section->is_address_valid())
        section->set_address(0);
      if (!section->is_offset_valid())
        section->set_file_offset(offset);
      section->create_postprocessing_buffer();
      // After the loop, offset is 8192, which becomes the size of the output file.
      offset += 4096;
    }
  // Sizes are fixed before writing; data_size() then gives the length printed, the reduced length
  // or, for damaged input, the input length.
  abbrevs->set_final_data_size();
  infos->set_final_data_size();
  Mapped_output_file file("out");
  file.open_output(offset);
  abbrevs->write(&file);
  infos->write(&file);
  printf("abbrev %s\n", hex(file.get_output_view(0, abbrevs->data_size()), abbrevs->data_size()).c_str());
  printf("info %s\n", hex(file.get_output_view(4096, infos->data_size()), infos->data_size()).c_str());
}

TEST(ReducedDebug, Reductions)
{
  const std::string a_die = b({ 1, 'a', '.', 'c', 0, 0x0c, 0, 2, 'f', 0, 0 });
  const std::string b_die = b({ 1, 'b', '.', 'c', 0 });
  struct Case
  {
    const char* what;
    // EXPECTED holds either both hex lines of a successful reduction or, when it begins with the
    // warning prefix, the exact stderr text for damaged input.
    std::string abbrev, info, expected;
  } cases[] = {
    { "two version 4 units", table_a + table_b,
      unit(4, 0, a_die) + unit(4, static_cast<uint32_t>(table_a.size()), b_die),
      "abbrev 0111000308130500000211000308000000\n"
      "info 0e0000000400000000000401612e63000c000c0000000400000000000402622e6300\n" },
    { "version 5 unit", table_b, unit(5, 0, b_die),
      "abbrev 0111000308000000\ninfo 0d000000050001040000000001622e6300\n" },
    { "indirect form", b({ 1, 0x11, 0, 0x03, 0x16, 0, 0, 0 }), unit(4, 0, b({ 1, 0x08, 'x', 0 })),
      "quarn: warning: Invalid DIE in debug info; failed to reduce debug info\n" },
    { "unterminated abbreviation", b({ 1, 0x11, 0, 0x03, 0x08 }), unit(4, 0, b_die),
      "quarn: warning: Debug abbreviations extend beyond .debug_abbrev section; "
      "failed to reduce debug abbreviations\n" },
    { "header cut short", table_b, b({ 7, 0, 0, 0, 4, 0, 0, 0, 0, 0, 4 }),
      "quarn: warning: Debug info extends beyond .debug_info section; "
      "failed to reduce debug info\n" },
  };
  // A forked child per case gives each reduce() call fresh global state, and its stdout and stderr
  // come back in the outcome.
  for (const Case& c : cases)
    {
      forked_child::Outcome o = forked_child::run([&c]() { reduce(c.abbrev, c.info); });
      // Damaged input must still end with exit status 0, with only a warning.
      ASSERT_EQ(o.status, 0) << c.what << o.err;
      // rfind at position 0 tests whether EXPECTED starts with the warning prefix.
      if (c.expected.rfind("quarn: warning", 0) == 0)
        {
          EXPECT_EQ(o.err, c.expected) << c.what;
          // Both sections are written as they came in.
          EXPECT_EQ(o.out, "abbrev " + hex(reinterpret_cast<const unsigned char*>(c.abbrev.data()), c.abbrev.size())
                               + "\ninfo " + hex(reinterpret_cast<const unsigned char*>(c.info.data()), c.info.size())
                               + "\n")
              << c.what;
        }
      else
        {
          EXPECT_EQ(o.err, "") << c.what;
          EXPECT_EQ(o.out, c.expected) << c.what;
        }
    }
}

} // namespace
