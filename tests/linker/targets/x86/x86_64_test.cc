// The x86-64 code fill, the overflow tests of the relocation fields and the
// entries of the PLT forms that the end-to-end tests do not reach (NaCl,
// x32 IBT).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linker/targets/x86/x86_64-plt.h"
#include "linker/targets/x86/x86_64-reloc.h"
#include "linker/targets/x86/x86_64.h"

namespace quarn
{
namespace
{

// Same rendering as the i386 test: lowercase pairs, single spaces, empty for zero bytes.
std::string
hex(const unsigned char* p, size_t n)
{
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i)
    {
      if (i != 0)
        s += ' ';
      s += digits[p[i] >> 4];
      s += digits[p[i] & 15];
    }
  return s;
}

std::string
hex(const std::string& s)
{ return hex(reinterpret_cast<const unsigned char*>(s.data()), s.size()); }

TEST(X86_64_code_fill, NopsUpToFifteenBytesThenAJump)
{
  Target_x86_64<64> target;
  struct Case
  {
    size_t length;
    const char* bytes;
  } cases[] = {
    { 0, "" },
    { 1, "90" },
    { 2, "66 90" },
    { 3, "0f 1f 00" },
    { 7, "0f 1f 80 00 00 00 00" },
    { 10, "66 2e 0f 1f 84 00 00 00 00 00" },
    { 11, "66 66 2e 0f 1f 84 00 00 00 00 00" },
    { 15, "66 66 66 66 66 66 2e 0f 1f 84 00 00 00 00 00" },
    { 16, "e9 0b 00 00 00 90 90 90 90 90 90 90 90 90 90 90" },
  };
  // Up to 15 bytes the fill is a single instruction lengthened with 66 prefixes. At 16 it becomes
  // a jump with displacement 0x0b = 16 - 5, followed by eleven single-byte fillers.
  for (const Case& c : cases)
    EXPECT_EQ(c.bytes, hex(target.code_fill(c.length))) << c.length;
  // For a long fill only the length is checked, not the bytes.
  EXPECT_EQ(300u, target.code_fill(300).size());
}

TEST(X86_64_reloc, OverflowTests)
{
  struct Case
  {
    uint64_t value;
    int bits;
    X86_64_overflow_check check;
    bool fits;
  } cases[] = {
    { 0xffffffff, 32, X86_64_CHECK_UNSIGNED, true },
    { 0x100000000, 32, X86_64_CHECK_UNSIGNED, false },
    { uint64_t(-1), 32, X86_64_CHECK_UNSIGNED, false },
    { 0x7fffffff, 32, X86_64_CHECK_SIGNED, true },
    { 0x80000000, 32, X86_64_CHECK_SIGNED, false },
    { uint64_t(-0x80000000LL), 32, X86_64_CHECK_SIGNED, true },
    { uint64_t(-0x80000001LL), 32, X86_64_CHECK_SIGNED, false },
    { 0xff, 8, X86_64_CHECK_BITFIELD, true },
    { uint64_t(-128), 8, X86_64_CHECK_BITFIELD, true },
    { 0x100, 8, X86_64_CHECK_BITFIELD, false },
    { uint64_t(-129), 8, X86_64_CHECK_BITFIELD, false },
    { 127, 8, X86_64_CHECK_SIGNED, true },
    { 128, 8, X86_64_CHECK_SIGNED, false },
    { 0xffff, 16, X86_64_CHECK_BITFIELD, true },
    { 0x10000, 16, X86_64_CHECK_BITFIELD, false },
    { uint64_t(-1), 64, X86_64_CHECK_SIGNED, true },
  };
  // The bitfield check accepts a value that fits the width as either unsigned or signed: 0xff and
  // -128 pass in 8 bits, while 0x100 and -129 fail. In 64 bits, -1 passes the signed check.
  for (const Case& c : cases)
    EXPECT_EQ(c.fits, x86_64_value_fits(c.value, c.bits, c.check))
        << std::hex << c.value << " in " << std::dec << c.bits;
}

TEST(X86_64_plt_bytes, NaclEntries)
{
  std::vector<unsigned char> v(64);
  // With GOT-PLT at 0x3000 and the PLT at 0x1000, the two displacements reach GOT-PLT + 8 and +
  // 16: 0x1006 + 0x2002 = 0x3008 and 0x100d + 0x2003 = 0x3010.
  X86_64_plt_bytes::first_entry(X86_64_PLT_NACL, 64, v.data(), 0x3000, 0x1000);
  EXPECT_EQ("ff 35 02 20 00 00 4c 8b 1d 03 20 00 00 41 83 e3 e0 4d 01 fb 41 ff e3 "
            "66 0f 1f 84 00 00 00 00 00 "
            "66 66 66 66 66 66 2e 0f 1f 84 00 00 00 00 00 "
            "66 66 66 66 66 66 2e 0f 1f 84 00 00 00 00 00 66 90",
            hex(v.data(), 64));
  // For the entry at 0x1040 with GOT word 0x3018, the load gives 0x1047 + 0x1fd1 = 0x3018. The
  // push of index 2 sits at offset 32, the returned value. The jump ending at 0x106a reaches
  // 0x1000 with -0x6a (96 ff ff ff).
  EXPECT_EQ(32u, X86_64_plt_bytes::lazy_entry(X86_64_PLT_NACL, 64, v.data(), 0x1000, 0x1040,
                                              0x3018, 2));
  EXPECT_EQ("4c 8b 1d d1 1f 00 00 41 83 e3 e0 4d 01 fb 41 ff e3 "
            "66 66 66 66 66 66 2e 0f 1f 84 00 00 00 00 00 "
            "68 02 00 00 00 e9 96 ff ff ff "
            "66 66 66 66 66 66 2e 0f 1f 84 00 00 00 00 00 0f 1f 80 00 00 00 00",
            hex(v.data(), 64));
  EXPECT_EQ(64u, X86_64_plt_bytes::entry_size(X86_64_PLT_NACL));
  // NaCl reports a second-table entry size of zero.
  EXPECT_EQ(0u, X86_64_plt_bytes::aplt_entry_size(X86_64_PLT_NACL));
}

TEST(X86_64_plt_bytes, X32IbtEntries)
{
  std::vector<unsigned char> v(16);
  // x32 keeps the standard first entry and has no bound prefix in its
  // lazy and second-table entries.
  X86_64_plt_bytes::first_entry(X86_64_PLT_IBT, 32, v.data(), 0x3000, 0x1000);
  // The same two displacements as in the NaCl first entry, 0x3008 and 0x3010, are padded with
  // filler to 16 bytes.
  EXPECT_EQ("ff 35 02 20 00 00 ff 25 04 20 00 00 90 90 90 90", hex(v.data(), 16));
  EXPECT_EQ(0u, X86_64_plt_bytes::lazy_entry(X86_64_PLT_IBT, 32, v.data(), 0x1000, 0x1010,
                                             0x3018, 0));
  // The lazy entry at 0x1010 jumps from 0x101e back to 0x1000, hence -0x1e (e2 ff ff ff).
  EXPECT_EQ("f3 0f 1e fa 68 00 00 00 00 e9 e2 ff ff ff 90 90", hex(v.data(), 16));
  X86_64_plt_bytes::aplt_entry(X86_64_PLT_IBT, 32, v.data(), 0x1030, 0x3018);
  // From 0x1030 the indirect jump ends at 0x103a, and 0x103a + 0x1fde = 0x3018, the GOT word
  // passed in.
  EXPECT_EQ("f3 0f 1e fa ff 25 de 1f 00 00 0f 1f 04 00 90 90", hex(v.data(), 16));
  X86_64_plt_bytes::tlsdesc_entry(X86_64_PLT_IBT, 32, v.data(), 0x3000, 0x1020, 0x2ff0);
  // The two operands trace to 0x1026 + 0x1fe2 = 0x3008 and 0x102d + 0x1fc3 = 0x2ff0.
  EXPECT_EQ("ff 35 e2 1f 00 00 f2 ff 25 c3 1f 00 00 0f 1f 00", hex(v.data(), 16));
}

} // namespace
} // namespace quarn
