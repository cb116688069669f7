// The previous output's .symtab through the reader of an update: section
// indexes of the extended table, and a table outside the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "linker/incremental/previous.h"

namespace quarn
{
namespace
{

// A little-endian 64-bit image with the incremental sections (no inputs),
// a .symtab of four entries and, when asked, their extended indexes.
class Image
{
 public:
  // OFFSET stays zero until write places the contents.
  struct Section
  {
    uint32_t type;
    uint32_t link;
    std::vector<unsigned char> contents;
    uint64_t offset = 0;
  };

  // Sections 2 to 4 link to the first incremental section, which links to the string table at 5;
  // the .symtab at 6 takes its names from 7.
  Image()
  {
    std::vector<unsigned char> inputs(16, 0);
    put32(&inputs, 0, 2);
    put32(&inputs, 8, 1);
    this->sections_ = {
      { 0, 0, {} },
      { 0x6fff4700, 5, inputs },
      { 0x6fff4701, 1, std::vector<unsigned char>(4, 0) },
      { 0x6fff4702, 1, {} },
      { 0x6fff4703, 1, std::vector<unsigned char>(8, 0) },
      { 3, 0, { 0, 'q', 0 } },
      { 2, 7, std::vector<unsigned char>(4 * 24, 0) },
      { 3, 0, { 0 } },
    };
    // Entry 1 in section 3, entries 2 and 3 in the extended table.
    std::vector<unsigned char>& symtab = this->sections_[6].contents;
    // Elf64_Sym entries are 24 bytes with st_shndx at byte 6, so entry N's field is at 24 * N + 6.
    put16(&symtab, 24 + 6, 3);
    // 0xffff sends the reader to the extended table.
    put16(&symtab, 48 + 6, 0xffff);
    put16(&symtab, 72 + 6, 0xffff);
  }

  // The extended table: entry 2 in section 70000, none for entry 3.
  void add_extended_indexes(bool outside_the_file)
  {
    // One 4-byte slot per entry 0 to 2: slot 2 holds 70000, too large for the 16-bit field, and
    // entry 3 lies past the 12 bytes.
    std::vector<unsigned char> table(12, 0);
    put32(&table, 8, 70000);
    // Linked to the .symtab at 6; pushed last, it becomes section 8.
    this->sections_.push_back({ 18, 6, table });
    this->shndx_outside_ = outside_the_file;
  }

  std::string write()
  {
    // The first 64 bytes are left for the ELF header, written last.
    std::vector<unsigned char> file(64, 0);
    for (Section& s : this->sections_)
      {
        s.offset = file.size();
        file.insert(file.end(), s.contents.begin(), s.contents.end());
        while (file.size() % 8 != 0)
          file.push_back(0);
      }
    const uint64_t shoff = file.size();
    for (const Section& s : this->sections_)
      {
        std::vector<unsigned char> h(64, 0);
        put32(&h, 4, s.type);
        uint64_t offset = s.offset;
        // 1 << 20 is far past the end of this file of under a kilobyte.
        if (this->shndx_outside_ && s.type == 18)
          offset = 1 << 20;
        // Elf64_Shdr places sh_type at 4, sh_offset at 24, sh_size at 32 and sh_link at 40.
        put64(&h, 24, offset);
        put64(&h, 32, s.contents.size());
        put32(&h, 40, s.link);
        file.insert(file.end(), h.begin(), h.end());
      }
    const unsigned char ident[] = { 0x7f, 'E', 'L', 'F', 2, 1, 1 };
    std::copy(ident, ident + sizeof ident, file.begin());
    put64(&file, 40, shoff);
    // e_ehsize and e_shentsize are 64, e_shnum counts the sections and e_shstrndx is 5.
    put16(&file, 52, 64);
    put16(&file, 58, 64);
    put16(&file, 60, static_cast<uint16_t>(this->sections_.size()));
    put16(&file, 62, 5);

    // mkstemp fills in the X's and opens a new file; Opened_image unlinks it.
    char name[] = "/tmp/quarn-previous.XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(static_cast<ssize_t>(file.size()), ::write(fd, file.data(), file.size()));
    close(fd);
    return name;
  }

 private:
  static void put16(std::vector<unsigned char>* v, size_t at, uint16_t x)
  {
    for (int i = 0; i < 2; ++i)
      (*v)[at + i] = static_cast<unsigned char>(x >> (8 * i));
  }
  static void put32(std::vector<unsigned char>* v, size_t at, uint32_t x)
  {
    for (int i = 0; i < 4; ++i)
      (*v)[at + i] = static_cast<unsigned char>(x >> (8 * i));
  }
  static void put64(std::vector<unsigned char>* v, size_t at, uint64_t x)
  {
    for (int i = 0; i < 8; ++i)
      (*v)[at + i] = static_cast<unsigned char>(x >> (8 * i));
  }

  std::vector<Section> sections_;
  // Set by add_extended_indexes and read by write.
  bool shndx_outside_ = false;
};

// IMAGE written to a file, opened as a previous output and its header read.
class Opened_image
{
 public:
  // Members are built in declaration order, so file_ exists before reader_ gets its address.
  explicit Opened_image(Image* image)
    : path_(image->write()), reader_(&file_)
  {
    // read_header runs only after a successful open.
    opened_ = this->file_.open(this->path_.c_str()) && this->reader_.read_header();
  }
  ~Opened_image() { unlink(this->path_.c_str()); }

  bool opened() const { return this->opened_; }
  Incremental_data_reader<64, false>& reader() { return this->reader_; }

 private:
  std::string path_;
  Previous_output file_;
  Incremental_data_reader<64, false> reader_;
  bool opened_ = false;
};

TEST(PreviousOutput, SymbolSectionIndexesComeFromTheExtendedTable)
{
  Image image;
  image.add_extended_indexes(false);
  Opened_image opened(&image);
  ASSERT_TRUE(opened.opened());
  auto& reader = opened.reader();
  // setup gives an empty message on success.
  EXPECT_STREQ("", reader.setup());
  EXPECT_TRUE(reader.has_data());
  EXPECT_EQ(3u, reader.elf_symbol_shndx(1));
  // Entry 2's 0xffff resolves through slot 2 of the table.
  EXPECT_EQ(70000u, reader.elf_symbol_shndx(2));
  // Beyond the table: no section.
  EXPECT_EQ(0u, reader.elf_symbol_shndx(3));
}

TEST(PreviousOutput, WithoutTheTableAnExtendedIndexNamesNoSection)
{
  Image image;
  Opened_image opened(&image);
  ASSERT_TRUE(opened.opened());
  auto& reader = opened.reader();
  EXPECT_STREQ("", reader.setup());
  EXPECT_EQ(3u, reader.elf_symbol_shndx(1));
  // With no table, entry 2's 0xffff resolves to section 0.
  EXPECT_EQ(0u, reader.elf_symbol_shndx(2));
}

TEST(PreviousOutput, ATableOutsideTheFileIsCorrupt)
{
  Image image;
  image.add_extended_indexes(true);
  Opened_image opened(&image);
  ASSERT_TRUE(opened.opened());
  auto& reader = opened.reader();
  // The table's offset lies beyond the file, so setup refuses the data.
  EXPECT_STREQ("incremental data from previous build is corrupt", reader.setup());
  EXPECT_FALSE(reader.has_data());
}

} // namespace
} // namespace quarn
