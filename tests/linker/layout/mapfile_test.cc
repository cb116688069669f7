// The link map: its column layout, the three headed sections, the memory
// map lines and the errors of its stream.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "elf/constants.h"
#include "elf/records.h"
#include "linker/layout/mapfile.h"
#include "linker/output/output.h"
#include "linker/symbols/symbol.h"
#include "writing_support.h"

namespace
{

using quarn::Map_file;
using writing_test::Content_object;
using writing_test::Section_fixture;

// A symbol defined by OBJECT in section SHNDX at VALUE.
class Object_symbol : public quarn::Sized_symbol<32>
{
 public:
  // Fills a 16-byte buffer, the size of one 32-bit ELF symbol entry, through the little-endian
  // writer. It then passes that record to init_object with SHNDX, so the map sees a global object
  // symbol that OBJECT defines in its section SHNDX at VALUE.
  Object_symbol(const char* name, quarn::Object* object, unsigned int shndx, uint32_t value,
                uint32_t size = 4)
  {
    unsigned char raw[16] = {};
    quarn::elf::Sym_write<32, false> w(raw);
    w.put_st_value(value);
    w.put_st_size(size);
    w.put_st_info(quarn::elf::STB_GLOBAL, quarn::elf::STT_OBJECT);
    this->init_object<false>(name, nullptr, object, quarn::elf::Sym<32, false>(raw), shndx,
                             true);
  }
};

// A global symbol of no type with no defining object. In the archive report, such a referrer
// appears as "-u".
class Undefined_symbol : public quarn::Sized_symbol<32>
{
 public:
  explicit Undefined_symbol(const char* name)
  {
    this->setup_as_undefined(name, nullptr, 0, quarn::elf::STT_NOTYPE, quarn::elf::STB_GLOBAL,
                             0, 0);
  }
};

class Mapfile_test : public ::testing::Test
{
 protected:
  // The target check comes before the map is opened, so a skipped test never opens one. A failed
  // open ends SetUp through ASSERT_TRUE, and the test body does not run.
  void SetUp() override
  {
    writing_test::link_setup();
    if (!writing_test::target_is_32_little())
      GTEST_SKIP() << "the columns below are those of 32-bit output";
    this->path_ = writing_test::scratch_dir() + "/map";
    ASSERT_TRUE(this->map_.open_output(this->path_.c_str()));
  }

  // Closes the map and returns what it holds.
  std::string contents()
  {
    // close_output flushes the buffered text, so the file is complete only after this call. The
    // map stays closed afterwards, so each test calls this once, after all its printing.
    this->map_.close_output();
    return writing_test::read_file(this->path_);
  }

  Map_file map_;
  std::string path_;
};

// The name column is 30 characters wide. A 28-character name leaves room for two spaces before the
// reason. A 29-character name goes on its own line, and the reason follows on the next line after
// 30 spaces. With a null symbol, the given text is printed. Otherwise the referrer's file is
// printed with the symbol in parentheses: "main.o (foo)" for the defined symbol, and "-u (bar)"
// for the undefined one.
TEST_F(Mapfile_test, archive_members_and_their_reasons)
{
  const std::string name28(28, 'm');
  const std::string name29(29, 'n');
  Content_object referrer("main.o", {});
  Object_symbol defined("foo", &referrer, 1, 0);
  Undefined_symbol undefined("bar");
  this->map_.report_include_archive_member(name28, nullptr, "--whole-archive");
  this->map_.report_include_archive_member(name29, nullptr, "--whole-archive");
  this->map_.report_include_archive_member("lib.a(a.o)", &defined, nullptr);
  this->map_.report_include_archive_member("lib.a(b.o)", &undefined, nullptr);
  EXPECT_EQ(this->contents(),
            "Archive member included because of file (symbol)\n\n"
            + name28 + "  --whole-archive\n"
            + name29 + "\n" + std::string(30, ' ') + "--whole-archive\n"
            + "lib.a(a.o)" + std::string(20, ' ') + "main.o (foo)\n"
            + "lib.a(b.o)" + std::string(20, ' ') + "-u (bar)\n");
}

// The name column is 20 wide ("buf" plus 17 spaces). The size is printed in hex from the second
// argument, left-aligned in 18 columns ("0x4" plus 15, "0x100" plus 13), then the file name. The
// 25-character name does not fit, so it stands alone and the size line starts after 20 spaces.
TEST_F(Mapfile_test, common_symbols)
{
  Content_object object("c.o", {});
  Object_symbol small("buf", &object, quarn::elf::SHN_COMMON, 4, 4);
  Object_symbol longer("a_rather_long_common_name", &object, quarn::elf::SHN_COMMON, 4, 0x100);
  this->map_.note_common_allocation(&small, 4);
  this->map_.note_common_allocation(&longer, 0x100);
  EXPECT_EQ(this->contents(),
            "\nAllocating common symbols\n"
            "Common symbol       size              file\n\n"
            "buf" + std::string(17, ' ') + "0x4" + std::string(15, ' ') + "c.o\n"
            "a_rather_long_common_name\n" + std::string(20, ' ') + "0x100"
            + std::string(13, ' ') + "c.o\n");
}

TEST_F(Mapfile_test, memory_map_lines)
{
  quarn::Output_section text(".text", quarn::elf::SHT_PROGBITS,
                             quarn::elf::SHF_ALLOC | quarn::elf::SHF_EXECINSTR);
  text.set_address(0x8000);
  text.set_data_size(0x20);
  quarn::Output_section rodata(".rodata.long_section_name", quarn::elf::SHT_PROGBITS,
                               quarn::elf::SHF_ALLOC);
  rodata.set_address(0x9000);
  rodata.set_data_size(0x4);
  rodata.set_load_address(0x1000);

  std::vector<Section_fixture> sections = {
    { ".text", std::string(0x10, '\0'), 4, quarn::elf::SHT_PROGBITS, 0, 0, 0 },
    { ".rodata.str1.1", std::string(6, 'x'), 1, quarn::elf::SHT_PROGBITS, 0, 0, 0 },
    { ".text.unused", std::string(8, '\0'), 4, quarn::elf::SHT_PROGBITS, 0, 0, 0 },
  };
  Content_object object("in.o", sections);
  // Offset 0x10 in .text, so the input line shows 0x8000 + 0x10 = 0x00008010.
  object.place(1, &text, 0x10);
  // An offset of all ones is printed as the full 16-digit value, not as an address inside .rodata.
  object.place(2, &rodata, ~uint64_t(0));
  Object_symbol in_text("main", &object, 1, 0x8014);
  // Section 3 is never placed. Its line below shows address 0x00000000, and no line for "other"
  // appears.
  Object_symbol elsewhere("other", &object, 3, 0x8000);
  object.set_globals({ &in_text, nullptr, &elsewhere });

  quarn::Output_data_zero_fill fill(4, 4);
  fill.set_address(0x8030);

  this->map_.print_section_line(&text);
  this->map_.print_input_section(&object, 1);
  this->map_.print_data_line(&fill, "** zero fill");
  this->map_.print_section_line(&rodata);
  this->map_.print_input_section(&object, 2);
  this->map_.print_input_section(&object, 3);
  // Addresses take 0x plus 8 digits after a 16-column name field. Sizes are right-aligned in 11
  // columns ("       0x20", "        0x4"). Input lines start with one space. Names too long for
  // the field (".rodata.long_section_name" and " .rodata.str1.1") go on their own line, and the
  // numbers follow after 16 spaces. Symbol lines leave the name field blank, and the four spaces
  // after the load address are part of the expected text.
  EXPECT_EQ(this->contents(),
            "\nMemory map\n\n"
            "\n.text           0x00008000       0x20\n"
            " .text          0x00008010       0x10 in.o\n"
            "                0x00008014                main\n"
            " ** zero fill   0x00008030        0x4\n"
            "\n.rodata.long_section_name\n"
            "                0x00009000        0x4 load address 0x1000    \n"
            " .rodata.str1.1\n"
            "                0xffffffffffffffff        0x6 in.o\n"
            " .text.unused   0x00000000        0x8 in.o\n");
}

TEST_F(Mapfile_test, write_failures_are_reported)
{
  // A full device fails only when the buffered text is flushed.
  Map_file full;
  // Opening /dev/full succeeds; the header text stays in the stream's buffer until close.
  ASSERT_TRUE(full.open_output("/dev/full"));
  full.print_memory_map_header();
  const int errors = writing_test::error_count();
  full.close_output();
  // The failed flush at close counts one error and clears file().
  EXPECT_EQ(writing_test::error_count(), errors + 1);
  EXPECT_EQ(full.file(), nullptr);

  Map_file missing;
  // An unopenable path is refused at once, adding a second error to the count taken before close.
  EXPECT_FALSE(missing.open_output("/nonexistent-dir/map"));
  EXPECT_EQ(writing_test::error_count(), errors + 2);
}

} // namespace
