// The section-header reader over an in-memory file: extended numbering, the
// large index offset, and the handling of bad indexes and names.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "linker/input/elfread.h"
#include "tests/linker/input/input_support.h"

namespace
{

using input_test::Elf_spec;
using input_test::Section;

// A file kind over bytes in memory that records its errors and the views
// asked for.
class Memory_file
{
 public:
  // Holds the image by value. view and error are the calls the reader makes on it, and the public
  // errors and views fields let tests check what those calls did.
  explicit Memory_file(std::string bytes) : bytes_(std::move(bytes)) {}

  // Counts every call. A range past the end is flagged as a test failure, and the image start is
  // returned instead of a pointer beyond the buffer.
  const unsigned char* view(off_t start, uint64_t size)
  {
    ++this->views;
    // Reads past the end would be stopped by the real file layer.
    EXPECT_LE(static_cast<uint64_t>(start) + size, this->bytes_.size());
    if (static_cast<uint64_t>(start) + size > this->bytes_.size())
      return reinterpret_cast<const unsigned char*>(this->bytes_.data());
    return reinterpret_cast<const unsigned char*>(this->bytes_.data()) + start;
  }

  // Formats into a 512-byte buffer, so vsnprintf cuts longer messages, and keeps each message for
  // the test to compare.
  void error(const char* format, ...)
  {
    char buf[512];
    va_list args;
    va_start(args, format);
    vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    this->errors.push_back(buf);
  }

  std::string& bytes() { return this->bytes_; }

  std::vector<std::string> errors;
  int views = 0;

 private:
  std::string bytes_;
};

typedef quarn::Elf_file_reader<32, false, Memory_file> Reader32;

// Reads the ELF header from the first bytes of the image, so the image must be at least one header
// long.
Reader32
reader_for(Memory_file* file)
{
  quarn::elf::Ehdr<32, false> ehdr(reinterpret_cast<const unsigned char*>(file->bytes().data()));
  return Reader32(file, ehdr);
}

// Once written this has four sections: null, .text, .rel.text and the .shstrtab that write_elf
// adds. That gives a count of 4 and a name table index of 3.
Elf_spec
small_spec()
{
  Elf_spec spec;
  spec.sections.push_back(Section{ ".text", 1, 6, "abcd", 0, 0, 4, 0 });
  spec.sections.push_back(Section{ ".rel.text", 9, 0, std::string(8, '\0'), 0, 1, 4, 8 });
  return spec;
}

TEST(ElfFileReader, ReadsFieldsAndNamesOfEverySection)
{
  Memory_file file(input_test::write_elf(small_spec()));
  Reader32 reader = reader_for(&file);
  EXPECT_EQ(reader.shnum(), 4u);
  EXPECT_EQ(reader.shstrndx(), 3u);
  EXPECT_EQ(reader.section_name(1), ".text");
  EXPECT_EQ(reader.section_name(2), ".rel.text");
  EXPECT_EQ(reader.section_name(3), ".shstrtab");
  EXPECT_EQ(reader.section_type(2), 9u);
  EXPECT_EQ(reader.section_flags(1), 6u);
  EXPECT_EQ(reader.section_size(1), 4u);
  EXPECT_EQ(reader.section_info(2), 1u);
  EXPECT_EQ(reader.section_addralign(2), 4u);
  EXPECT_EQ(reader.section_entsize(2), 8u);
  uint64_t off, len;
  reader.section_contents(1, &off, &len);
  EXPECT_EQ(file.bytes().substr(off, len), "abcd");
  EXPECT_EQ(reader.first_section_of_type(9), 2u);
  // A type that no section has yields 0, the null section's index.
  EXPECT_EQ(reader.first_section_of_type(0x12345), 0u);
  EXPECT_TRUE(file.errors.empty());
}

// Every accessor reports an index at or beyond the count with its own name
// and reads nothing for it.
TEST(ElfFileReader, BadIndexIsReportedAndNothingIsRead)
{
  struct Case
  {
    const char* message;
    std::function<void(Reader32&)> call;
  };
  // Each label is the error that call should produce, except the section_contents label, which
  // names the index in hex and is turned below into the decimal text the reader prints.
  const Case cases[] = {
    { "section_size: bad shndx 4 >= 4", [](Reader32& r) { EXPECT_EQ(r.section_size(4), 0u); } },
    { "section_type: bad shndx 9 >= 4", [](Reader32& r) { EXPECT_EQ(r.section_type(9), 0u); } },
    { "section_flags: bad shndx 4 >= 4", [](Reader32& r) { r.section_flags(4); } },
    { "section_info: bad shndx 4 >= 4", [](Reader32& r) { r.section_info(4); } },
    { "section_link: bad shndx 4 >= 4", [](Reader32& r) { r.section_link(4); } },
    { "section_addralign: bad shndx 4 >= 4", [](Reader32& r) { r.section_addralign(4); } },
    { "section_contents: bad shndx 0xffffffff",
      [](Reader32& r) {
        uint64_t off = 1, len = 1;
        r.section_contents(0xffffffffU, &off, &len);
        EXPECT_EQ(off, 0u);
        EXPECT_EQ(len, 0u);
      } },
  };
  for (const Case& c : cases)
    {
      // Each case gets a fresh file, and the counts are read before the view count is taken, so
      // only views made by the call under test would show up.
      Memory_file file(input_test::write_elf(small_spec()));
      Reader32 reader = reader_for(&file);
      reader.read_section_counts();
      int views_before = file.views;
      c.call(reader);
      EXPECT_EQ(file.views, views_before) << c.message;
      ASSERT_EQ(file.errors.size(), 1u) << c.message;
      std::string expected = c.message;
      if (expected.find("0xffffffff") != std::string::npos)
        expected = "section_contents: bad shndx 4294967295 >= 4";
      EXPECT_EQ(file.errors[0], expected);
    }
}

TEST(ElfFileReader, HeaderOffsetNeverWraps)
{
  Memory_file file(input_test::write_elf(small_spec()));
  // Built from raw values rather than the image header: base offset UINT64_MAX - 50 and a count of
  // 4.
  Reader32 reader(&file, UINT64_MAX - 50, 4, 3);
  EXPECT_EQ(reader.section_header_offset(0), UINT64_MAX - 50);
  // 2 * 40 added to the offset would wrap past zero.
  EXPECT_EQ(reader.section_header_offset(2), UINT64_MAX - 50);
  // Index 2 is below the count, but its header would lie past the end of the 64-bit range, so it
  // is reported and the base offset is returned.
  ASSERT_EQ(file.errors.size(), 1u);
  EXPECT_EQ(file.errors[0], "section_header_offset: bad shndx 2 >= 4");
  EXPECT_EQ(reader.section_header_offset(7), UINT64_MAX - 50);
  EXPECT_EQ(file.errors.back(), "section_header_offset: bad shndx 7 >= 4");
}

TEST(ElfFileReader, ExtendedCountsComeFromHeaderZero)
{
  std::string image = input_test::write_elf(small_spec());
  // e_shnum 0 and e_shstrndx SHN_XINDEX; header 0 holds both.
  input_test::put16(&image, 48, 0);
  input_test::put16(&image, 50, 0xffff);
  uint64_t sh0 = input_test::section_header_offset(image, 0);
  input_test::put32(&image, sh0 + 20, 4);  // sh_size
  input_test::put32(&image, sh0 + 24, 3);  // sh_link
  Memory_file file(image);
  Reader32 reader = reader_for(&file);
  EXPECT_EQ(reader.shnum(), 4u);
  EXPECT_EQ(reader.shstrndx(), 3u);
  // The name index 3 is below the count 4, so no offset is applied.
  EXPECT_EQ(reader.large_shndx_offset(), 0);
  EXPECT_EQ(reader.section_name(2), ".rel.text");
  EXPECT_TRUE(file.errors.empty());
}

TEST(ElfFileReader, NoSectionHeadersMeansNothingIsRead)
{
  std::string image = input_test::write_elf(small_spec());
  // With no header offset and a count of 0, the reader must not even view header 0 to look for
  // extended counts.
  input_test::put32(&image, 32, 0);  // e_shoff
  input_test::put16(&image, 48, 0);
  Memory_file file(image);
  Reader32 reader = reader_for(&file);
  reader.read_section_counts();
  EXPECT_EQ(reader.shnum(), 0u);
  EXPECT_EQ(file.views, 0);
}

// The name index taken from header 0 may lie beyond 0xffff; when it is not
// below the count it is reduced by 256, and so is every index from 0xff00.
TEST(ElfFileReader, LargeIndexOffset)
{
  struct Case
  {
    uint32_t link;
    uint32_t count;
    uint32_t expected_shstrndx;
    int expected_offset;
  };
  // First case: 0x10010 is below 0x10020 and is kept. Second case: 0x10010 is not below 0x10000,
  // so it becomes 0x10010 - 0x100 = 0xff10 with offset -256, and section index 0x10005 maps to
  // 0xff05 the same way.
  const Case cases[] = {
    { 0x10010, 0x10020, 0x10010, 0 },
    { 0x10010, 0x10000, 0xff10, -256 },
  };
  for (const Case& c : cases)
    {
      std::string image = input_test::write_elf(small_spec());
      input_test::put16(&image, 48, 0);
      input_test::put16(&image, 50, 0xffff);
      uint64_t sh0 = input_test::section_header_offset(image, 0);
      input_test::put32(&image, sh0 + 20, c.count);
      input_test::put32(&image, sh0 + 24, c.link);
      Memory_file file(image);
      Reader32 reader = reader_for(&file);
      reader.read_section_counts();
      EXPECT_EQ(reader.shstrndx(), c.expected_shstrndx);
      EXPECT_EQ(reader.large_shndx_offset(), c.expected_offset);
      EXPECT_TRUE(file.errors.empty());
      if (c.expected_offset != 0)
        EXPECT_EQ(reader.adjust_shndx(0x10005), 0xff05u);
    }
  // Still beyond the count after the reduction: reported.
  std::string image = input_test::write_elf(small_spec());
  input_test::put16(&image, 48, 0);
  input_test::put16(&image, 50, 0xffff);
  uint64_t sh0 = input_test::section_header_offset(image, 0);
  input_test::put32(&image, sh0 + 20, 4);
  // 0x20000 - 256 = 130816 is still not below the count 4, so exactly one error is reported.
  input_test::put32(&image, sh0 + 24, 0x20000);
  Memory_file file(image);
  Reader32 reader = reader_for(&file);
  reader.read_section_counts();
  ASSERT_EQ(file.errors.size(), 1u);
  EXPECT_EQ(file.errors[0], "bad shstrndx: 130816 >= 4");
}

TEST(ElfFileReader, NamesStayInsideTheNameTable)
{
  // A name offset beyond the table.
  {
    std::string image = input_test::write_elf(small_spec());
    // Byte 0 of a section header is sh_name, and 1000 lies past the end of the name table.
    input_test::put32(&image, input_test::section_header_offset(image, 1), 1000);
    Memory_file file(image);
    Reader32 reader = reader_for(&file);
    EXPECT_EQ(reader.section_name(1), "");
    ASSERT_EQ(file.errors.size(), 1u);
    EXPECT_EQ(file.errors[0], "bad section name offset for section 1: 1000");
  }
  // The last name of the table without its NUL.
  {
    std::string image = input_test::write_elf(small_spec());
    uint64_t strhdr = input_test::section_header_offset(image, 3);
    uint32_t size = 0;
    std::memcpy(&size, &image[strhdr + 20], 4);
    // Shrinking the name table by one byte drops the NUL of its last name, which is the name of
    // section 3 itself.
    input_test::put32(&image, strhdr + 20, size - 1);
    Memory_file file(image);
    Reader32 reader = reader_for(&file);
    EXPECT_EQ(reader.section_name(3), "");
    ASSERT_EQ(file.errors.size(), 1u);
    EXPECT_EQ(file.errors[0], "missing null terminator for name of section 3");
  }
}

} // namespace
