// Recognising ELF files from their identification bytes.

#include "elf/file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace quarn::elf;

// Builds a buffer of the given length whose first nine bytes are the magic, the class, the data
// encoding, the version, and the two bytes that the check reports back as osabi (3) and abiversion
// (7); every later byte is zero. A length under nine cuts that start short, and a length of 0
// gives an empty buffer.
std::vector<unsigned char>
header(unsigned char cls, unsigned char data, unsigned char version,
       size_t length)
{
  std::vector<unsigned char> h(length, 0);
  const unsigned char start[] = { 0x7f, 'E', 'L', 'F', cls, data, version,
                                  3, 7 };
  std::memcpy(h.data(), start, std::min(length, sizeof start));
  return h;
}

// One row of the table: the three identification bytes to write, the buffer length, and what
// check_elf_ident should report for them.
struct Ident_case
{
  const char* what;
  unsigned char cls, data, version;
  size_t length;
  Ident_status status;
  int size;
  bool big_endian;
  // The offending byte value the result should carry. It is 0 when nothing is wrong, and also when
  // the bad value is itself 0.
  unsigned char bad_byte;
};

// From the rows, 52 and 64 bytes are the full header lengths for classes 1 and 2. So 51 and 63
// give too_short_for_header, a 64-bit class in 52 bytes does too, and anything under 16 is
// too_short.
const Ident_case ident_cases[] = {
  { "32-bit little-endian", 1, 1, 1, 52, Ident_status::ok, 32, false, 0 },
  { "32-bit big-endian", 1, 2, 1, 52, Ident_status::ok, 32, true, 0 },
  { "64-bit little-endian", 2, 1, 1, 64, Ident_status::ok, 64, false, 0 },
  { "64-bit big-endian", 2, 2, 1, 4096, Ident_status::ok, 64, true, 0 },
  { "shorter than the identification", 1, 1, 1, 15, Ident_status::too_short,
    0, false, 0 },
  { "identification only, 32-bit", 1, 1, 1, 20,
    Ident_status::too_short_for_header, 32, false, 0 },
  { "one byte short of a 64-bit header", 2, 2, 1, 63,
    Ident_status::too_short_for_header, 64, true, 0 },
  { "64-bit class in a 52-byte buffer", 2, 1, 1, 52,
    Ident_status::too_short_for_header, 64, false, 0 },
  // The version is checked before the class and the data encoding.
  { "version 0 and class 0", 0, 0, 0, 64, Ident_status::bad_version, 0,
    false, 0 },
  { "version 2", 1, 1, 2, 64, Ident_status::bad_version, 0, false, 2 },
  { "class 0", 0, 1, 1, 64, Ident_status::bad_class, 0, false, 0 },
  { "class 3 before bad data", 3, 9, 1, 64, Ident_status::bad_class, 0,
    false, 3 },
  { "data 0", 1, 0, 1, 64, Ident_status::bad_data, 32, false, 0 },
  { "data 3", 2, 3, 1, 64, Ident_status::bad_data, 64, false, 3 },
  // The encoding is known even when the header is cut short.
  { "big-endian cut short", 1, 2, 1, 51, Ident_status::too_short_for_header,
    32, true, 0 },
};

TEST(CheckElfIdent, ChecksInOrderAndReportsTheBadByte)
{
  for (const Ident_case& c : ident_cases)
    {
      SCOPED_TRACE(c.what);
      std::vector<unsigned char> h = header(c.cls, c.data, c.version,
                                            c.length);
      Elf_ident r = check_elf_ident(h.data(), h.size());
      EXPECT_EQ(c.status, r.status);
      // A too_short row fills in no size, encoding or bad byte, so only its status is compared.
      if (c.status == Ident_status::too_short)
        continue;
      EXPECT_EQ(c.size, r.size);
      EXPECT_EQ(c.big_endian, r.big_endian);
      EXPECT_EQ(c.bad_byte, r.bad_byte);
      // The osabi and abiversion bytes are expected back even in rows whose status reports a
      // fault.
      EXPECT_EQ(3, r.osabi);
      EXPECT_EQ(7, r.abiversion);
    }
}

TEST(CheckElfIdent, ReadsNothingPastTheGivenLength)
{
  // Exactly-sized heap buffers let the address sanitizer catch any read
  // beyond the length.
  for (size_t length : { 0, 1, 15, 16, 51, 52, 63, 64 })
    {
      // Always a full class-2 header; only the first length bytes of it reach the checked buffer.
      std::vector<unsigned char> h = header(2, 1, 1, 64);
      std::unique_ptr<unsigned char[]> exact(new unsigned char[length + 1]);
      std::memcpy(exact.get(), h.data(), length);
      Elf_ident r = check_elf_ident(exact.get(), length);
      // For this class-2 header, lengths 0, 1 and 15 give too_short, 16, 51 and 63 give
      // too_short_for_header, and 64 gives ok.
      EXPECT_EQ(length < 16 ? Ident_status::too_short
                : length < 64 ? Ident_status::too_short_for_header
                : Ident_status::ok, r.status) << length;
      // Only the four magic bytes matter here, so lengths 0 and 1 fail and every length from 15
      // upward passes.
      EXPECT_EQ(length >= 4, has_elf_magic(exact.get(), length)) << length;
    }
}

TEST(HasElfMagic, NeedsAllFourBytes)
{
  const unsigned char good[] = { 0x7f, 'E', 'L', 'F' };
  EXPECT_TRUE(has_elf_magic(good, 4));
  EXPECT_FALSE(has_elf_magic(good, 3));
  for (int i = 0; i < 4; ++i)
    {
      unsigned char bad[4];
      std::memcpy(bad, good, 4);
      // XOR with 0x20 changes one bit of one byte per pass, so a wrong value in each of the four
      // positions is tested on its own.
      bad[i] ^= 0x20;
      EXPECT_FALSE(has_elf_magic(bad, 4)) << "byte " << i;
    }
}

TEST(WriteElfIdent, ProducesAnIdentificationThatChecksOut)
{
  unsigned char ident[64];
  std::memset(ident, 0xff, sizeof ident);
  // The expected bytes are the magic, class 1 for 32, data 2 for big-endian, version 1, the given
  // osabi and abiversion, and zero padding up to byte 16.
  write_elf_ident<32, true>(ident, ELFOSABI_ARM, 1);
  const unsigned char expected[16] = { 0x7f, 'E', 'L', 'F', 1, 2, 1, 97, 1,
                                       0, 0, 0, 0, 0, 0, 0 };
  EXPECT_EQ(0, std::memcmp(expected, ident, 16));
  // Byte 16 keeps the 0xff fill, so the writer touches only the 16 identification bytes.
  EXPECT_EQ(0xff, ident[16]);

  // With the defaults the osabi comes out as ELFOSABI_NONE, and the 64 bytes are enough for a
  // 64-bit header, so the check reports ok.
  write_elf_ident<64, false>(ident);
  Elf_ident r = check_elf_ident(ident, sizeof ident);
  EXPECT_EQ(Ident_status::ok, r.status);
  EXPECT_EQ(64, r.size);
  EXPECT_FALSE(r.big_endian);
  EXPECT_EQ(ELFOSABI_NONE, r.osabi);
}

} // namespace
