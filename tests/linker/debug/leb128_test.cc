// LEB128 numbers as the debug readers, the attribute reader and the
// reduced-debug writer share them: bounds, lengths, sign and the cut-off
// of over-long numbers.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "linker/core/errors.h"
#include "linker/core/parameters.h"
#include "common/dwarf/leb128.h"
#include "tests/linker/core/forked_child.h"

namespace
{

struct Leb_case
{
  std::vector<unsigned char> bytes;
  uint64_t unsigned_value;
  int64_t signed_value;
  size_t length;
  bool warns;
};

TEST(Leb128, ReadsWithinTheBoundAndCutsOverlongNumbers)
{
  const std::vector<Leb_case> cases = {
    { { 0x7f }, 127, -1, 1, false },
    { { 0x3f }, 63, 63, 1, false },
    { { 0x80, 0x01 }, 128, 128, 2, false },
    { { 0xff, 0x7e }, 0x3f7f, -129, 2, false },
    // Ten bytes hold every bit of a 64-bit number.
    { { 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01 }, ~0ULL, -1, 10, false },
    // An eleventh byte that ends the number is still read quietly.
    { { 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00 }, 0, 0, 11, false },
    // One that goes on is cut there, with the warning.
    { { 0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01 }, 1, 1, 11,
      true },
    // A number that runs into the bound is not read at all.
    { { 0x80, 0x80 }, 0, 0, 0, false },
    { {}, 0, 0, 0, false },
  };
  for (const Leb_case& c : cases)
    {
      forked_child::Outcome outcome = forked_child::run([&c]() {
        auto* parameters = new quarn::Link_parameters;
        parameters->set_errors(new quarn::Diagnostics("quarn"));
        quarn::link_parameters = parameters;
        const unsigned char* p = c.bytes.data();
        const unsigned char* end = p + c.bytes.size();
        size_t ulen = 99;
        size_t slen = 99;
        uint64_t u = quarn::read_uleb128_tail(p, end, &ulen);
        int64_t s = quarn::read_sleb128_tail(p, end, &slen);
        printf("%llu %lld %zu %zu", static_cast<unsigned long long>(u),
               static_cast<long long>(s), ulen, slen);
      });
      ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.err;
      char expected[96];
      snprintf(expected, sizeof expected, "%llu %lld %zu %zu",
               static_cast<unsigned long long>(c.length == 0 ? 0 : c.unsigned_value),
               static_cast<long long>(c.length == 0 ? 0 : c.signed_value), c.length, c.length);
      EXPECT_EQ(outcome.out, expected);
      const std::string warning = "quarn: warning: Unusually large LEB128 decoded, debug "
                                  "information may be corrupted\n";
      EXPECT_EQ(outcome.err, c.warns ? warning + warning : "") << outcome.out;
    }
}

TEST(Leb128, EncodesWhatItReads)
{
  EXPECT_EQ(quarn::uleb128_length(0), 1u);
  EXPECT_EQ(quarn::uleb128_length(127), 1u);
  EXPECT_EQ(quarn::uleb128_length(128), 2u);
  EXPECT_EQ(quarn::uleb128_length(~0ULL), 10u);
  std::vector<unsigned char> out;
  quarn::append_uleb128(&out, 300);
  EXPECT_EQ(out, (std::vector<unsigned char>{ 0xac, 0x02 }));
  for (uint64_t value : { 0ULL, 1ULL, 127ULL, 128ULL, 300ULL, 1ULL << 35, ~0ULL })
    {
      std::vector<unsigned char> bytes;
      quarn::append_uleb128(&bytes, value);
      size_t len;
      EXPECT_EQ(quarn::read_uleb128_tail(bytes.data(), bytes.data() + bytes.size(), &len), value);
      EXPECT_EQ(len, bytes.size());
      EXPECT_EQ(len, quarn::uleb128_length(value));
    }
}

} // namespace
