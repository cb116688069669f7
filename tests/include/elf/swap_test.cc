// Byte-order access: every width in both byte orders, at misaligned
// addresses, through all entry points.

#include "elf/swap.h"

#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

namespace {

using namespace quarn::elf;

// The bytes 0x01 0x02 ... in memory order, read at each width.
struct Width_case
{
  // Access width in bits, one of 8, 16, 32 or 64; the test divides it by 8 to know how many bytes
  // to lay down in the buffer.
  int bits;
  uint64_t big;     // value when read big-endian
  uint64_t little;  // value when read little-endian
};

// Each row's big value is the bytes taken in memory order and its little value is the same bytes
// reversed. For example, at 32 bits the bytes 01 02 03 04 read as 0x01020304 big-endian and
// 0x04030201 little-endian. The 8-bit row is identical in both orders.
const Width_case width_cases[] = {
  { 8, 0x01, 0x01 },
  { 16, 0x0102, 0x0201 },
  { 32, 0x01020304, 0x04030201 },
  { 64, 0x0102030405060708ULL, 0x0807060504030201ULL },
};

// Widens every width's result to uint64_t, so a single comparison type serves all four rows of
// width_cases.
template<int bits, bool big_endian>
uint64_t
read_at(const unsigned char* p)
{ return Swap<bits, big_endian>::readval(p); }

template<int bits, bool big_endian>
void
write_at(unsigned char* p, uint64_t v)
{
  // Narrows V to the width's value type before writing; the test only passes values taken from
  // width_cases, which fit their width.
  Swap<bits, big_endian>::writeval(
      p, static_cast<typename Valtype_for<bits>::type>(v));
}

// Maps a runtime width onto the compile-time template arguments. Any width other than 8, 16 or 32
// falls through to the 64-bit case.
uint64_t
read_bits(int bits, bool big_endian, const unsigned char* p)
{
  switch (bits)
    {
    case 8: return big_endian ? read_at<8, true>(p) : read_at<8, false>(p);
    case 16: return big_endian ? read_at<16, true>(p) : read_at<16, false>(p);
    case 32: return big_endian ? read_at<32, true>(p) : read_at<32, false>(p);
    default: return big_endian ? read_at<64, true>(p) : read_at<64, false>(p);
    }
}

void
write_bits(int bits, bool big_endian, unsigned char* p, uint64_t v)
{
  switch (bits)
    {
    case 8:
      // The conditional operator is used as a statement here: both arms are void, so it only
      // chooses which instantiation runs.
      big_endian ? write_at<8, true>(p, v) : write_at<8, false>(p, v);
      break;
    case 16:
      big_endian ? write_at<16, true>(p, v) : write_at<16, false>(p, v);
      break;
    case 32:
      big_endian ? write_at<32, true>(p, v) : write_at<32, false>(p, v);
      break;
    default:
      big_endian ? write_at<64, true>(p, v) : write_at<64, false>(p, v);
      break;
    }
}

// Reads and writes at every offset 0..7 of a buffer, so most accesses are
// misaligned, and checks that no neighbouring byte is touched.
TEST(Swap, ReadsAndWritesEachWidthInBothOrdersAtAnyAlignment)
{
  // 4 widths × 2 orders × 8 offsets gives 64 cases. The last byte touched is at most offset 7 + 8
  // bytes, within the 24-byte buffers.
  for (const Width_case& c : width_cases)
    for (bool big_endian : { false, true })
      for (int offset = 0; offset < 8; ++offset)
        {
          SCOPED_TRACE(testing::Message() << c.bits << " bits, "
                       << (big_endian ? "big" : "little")
                       << "-endian, offset " << offset);
          const int nbytes = c.bits / 8;
          unsigned char buf[24];
          // The 0xee filler must survive around the accessed bytes in both buffers, so the final
          // memcmp also catches a write that starts early or spills past its width.
          std::memset(buf, 0xee, sizeof buf);
          for (int i = 0; i < nbytes; ++i)
            buf[offset + i] = static_cast<unsigned char>(i + 1);
          uint64_t expected = big_endian ? c.big : c.little;
          EXPECT_EQ(expected, read_bits(c.bits, big_endian, buf + offset));

          unsigned char out[24];
          std::memset(out, 0xee, sizeof out);
          // Writes the value just read back in the same order. The round trip must reproduce buf
          // byte for byte, the 0xee bytes included.
          write_bits(c.bits, big_endian, out + offset, expected);
          EXPECT_EQ(0, std::memcmp(buf, out, sizeof buf));
        }
}

TEST(Swap, TypedPointerFormsMatchBytePointerForms)
{
  // A table of 32-bit words as a hash section holds them.
  uint32_t words[2];
  // words[1] occupies bytes 4..7 of the array. A big-endian write puts 0xa1 at byte 4 and 0xd4 at
  // byte 7 on either host.
  Swap<32, true>::writeval(&words[1], 0xa1b2c3d4);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(words);
  EXPECT_EQ(0xa1, bytes[4]);
  EXPECT_EQ(0xd4, bytes[7]);
  EXPECT_EQ(0xa1b2c3d4u, (Swap<32, true>::readval(&words[1])));
  // Reading the same bytes in the other order yields the byte-reversed value.
  EXPECT_EQ(0xd4c3b2a1u, (Swap<32, false>::readval(&words[1])));

  uint16_t half;
  Swap<16, false>::writeval(&half, 0x1234);
  // 0x1234 written little-endian is the byte pair 34 12, which reads back big-endian as 0x3412.
  EXPECT_EQ(0x3412, (Swap<16, true>::readval(&half)));

  uint64_t xword;
  Swap<64, false>::writeval(&xword, 0x1122334455667788ULL);
  EXPECT_EQ(0x8877665544332211ULL, (Swap<64, true>::readval(&xword)));
}

TEST(Swap, AlignedAndUnalignedVariantsAgree)
{
  // alignas(8) pins buf's alignment, so buf + 4 lies on a 4-byte boundary but not an 8-byte one,
  // and buf + 3 is misaligned for a 32-bit read.
  alignas(8) unsigned char buf[16] = {
    0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
    0xff, 0xfe, 0xfd, 0xfc, 0xfb, 0xfa, 0xf9, 0xf8,
  };
  // A 64-bit field on a 4-byte boundary, as in a 4-aligned note.
  EXPECT_EQ((Swap<64, true>::readval(buf + 4)),
            (Swap_aligned32<64, true>::readval(buf + 4)));
  // Bytes 4..11 are 00 00 00 01 ff fe fd fc. Read big-endian that is 0x00000001fffefdfc; read
  // little-endian the bytes reverse to 0xfcfdfeff01000000.
  EXPECT_EQ(0x00000001fffefdfcULL, (Swap_aligned32<64, true>::readval(buf + 4)));
  EXPECT_EQ(0xfcfdfeff01000000ULL,
            (Swap_aligned32<64, false>::readval(buf + 4)));
  EXPECT_EQ((Swap<32, false>::readval(buf + 3)),
            (Swap_unaligned<32, false>::readval(buf + 3)));

  // The little-endian write puts the low byte 0x04 at buf[8] and the high byte 0x01 at buf[11].
  Swap_aligned32<32, false>::writeval(buf + 8, 0x01020304);
  EXPECT_EQ(0x04, buf[8]);
  EXPECT_EQ(0x01, buf[11]);
}

TEST(Swap, RuntimeByteOrderHelpers)
{
  unsigned char buf[8];
  // These helpers take the byte order as a runtime bool rather than a template argument. true
  // means big-endian, as the 0xde landing in buf[0] shows.
  write_value<32>(buf, 0xdeadbeef, true);
  EXPECT_EQ(0xde, buf[0]);
  EXPECT_EQ(0xdeadbeefu, read_value<32>(buf, true));
  EXPECT_EQ(0xefbeaddeu, read_value<32>(buf, false));
  write_value<64>(buf, 0x0102030405060708ULL, false);
  EXPECT_EQ(0x08, buf[0]);
  EXPECT_EQ(0x0102030405060708ULL, read_value<64>(buf, false));
  // The 16-bit write replaces only buf[0..1], with cd ab, so a big-endian read gives 0xcdab.
  write_value<16>(buf, 0xabcd, false);
  EXPECT_EQ(0xcdab, read_value<16>(buf, true));
}

// The conversions must be usable where constants are needed.
static_assert(Convert<16, !host_big_endian>::convert_host(0x1234) == 0x3412,
              "foreign order swaps");
// These assertions require convert_host and swap to be constexpr. Because host_big_endian selects
// which instantiation is the identity, the same three asserts hold on hosts of either byte order.
static_assert(Convert<32, host_big_endian>::convert_host(0x12345678)
              == 0x12345678, "host order leaves the value alone");
static_assert(Byte_swap<64>::swap(0x0102030405060708ULL)
              == 0x0807060504030201ULL, "64-bit swap");

} // namespace
