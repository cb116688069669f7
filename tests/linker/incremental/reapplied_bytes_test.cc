// The changes of relocations applied again, gathered aside: later reads see
// earlier changes, and overlapping or touching changes merge.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "linker/incremental/reapplied-bytes.h"

namespace quarn
{
namespace
{

// Reads [START, + LENGTH) of a previous file of '.' bytes through CHANGES.
std::string
read_over_dots(const Reapplied_bytes& changes, int64_t start, size_t length)
{
  const std::string previous(length, '.');
  std::string out(length, '?');
  changes.read(start, reinterpret_cast<const unsigned char*>(previous.data()), length,
               reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

void
change(Reapplied_bytes* changes, int64_t start, const std::string& bytes)
{
  changes->change(start, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST(ReappliedBytes, ReadsSeeEarlierChangesOnly)
{
  Reapplied_bytes changes;
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ("........", read_over_dots(changes, 100, 8));
  change(&changes, 102, "ab");
  change(&changes, 110, "cd");
  EXPECT_FALSE(changes.empty());
  EXPECT_EQ("..ab....", read_over_dots(changes, 100, 8));
  // A window that starts inside a change and ends inside the next one.
  EXPECT_EQ("b......c", read_over_dots(changes, 103, 8));
  EXPECT_EQ("....", read_over_dots(changes, 104, 4));
  // Nothing changes for an empty change.
  change(&changes, 105, "");
  EXPECT_EQ("....", read_over_dots(changes, 104, 4));
}

struct Merge_case
{
  const char* what;
  std::vector<std::pair<int64_t, std::string>> changes;
  std::string expected;   // bytes 0 to 11
};

TEST(ReappliedBytes, LaterChangesWinAndMerge)
{
  const std::vector<Merge_case> cases = {
    { "disjoint", { { 1, "ab" }, { 6, "cd" } }, ".ab...cd...." },
    { "touching", { { 2, "ab" }, { 4, "cd" } }, "..abcd......" },
    { "overlapping", { { 2, "abcd" }, { 4, "XY" } }, "..abXY......" },
    { "covering two", { { 1, "ab" }, { 5, "cd" }, { 0, "0123456789" } }, "0123456789.." },
    { "inside one", { { 1, "abcdefgh" }, { 3, "Z" } }, ".abZdefgh..." },
    { "bridging two", { { 1, "ab" }, { 6, "cd" }, { 2, "WXYZ" } }, ".aWXYZcd...." },
  };
  for (const Merge_case& c : cases)
    {
      Reapplied_bytes changes;
      for (const auto& ch : c.changes)
        change(&changes, ch.first, ch.second);
      EXPECT_EQ(c.expected, read_over_dots(changes, 0, 12)) << c.what;
    }
}

} // namespace
} // namespace quarn
