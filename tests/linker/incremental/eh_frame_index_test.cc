// Reading the search table of an unmerged unwind table back from its bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "linker/incremental/eh-frame-index.h"

namespace quarn
{
namespace
{

constexpr uint64_t table_address = 0x1000;

class Table
{
 public:
  // A CIE with augmentation AUG; the "zR" ones say pc-relative 4-byte
  // addresses. Returns its offset.
  size_t cie(const char* aug)
  {
    const size_t at = this->begin();
    this->u32(0);
    this->bytes_.push_back(1);
    for (const char* p = aug; *p != '\0'; ++p)
      this->bytes_.push_back(static_cast<unsigned char>(*p));
    this->bytes_.push_back(0);
    this->bytes_.insert(this->bytes_.end(), { 1, 0x78, 0x10, 1, 0x1b });
    this->end(at);
    return at;
  }

  // An FDE of CIE at CIE_AT for code at PC. Returns its offset.
  size_t fde(size_t cie_at, uint64_t pc)
  {
    const size_t at = this->begin();
    this->u32(static_cast<uint32_t>(at + 4 - cie_at));
    this->u32(static_cast<uint32_t>(pc - (table_address + at + 8)));
    this->u32(0x10);
    this->bytes_.push_back(0);
    this->end(at);
    return at;
  }

  void terminator() { this->u32(0); }
  std::vector<unsigned char>& bytes() { return this->bytes_; }

 private:
  size_t begin()
  {
    const size_t at = this->bytes_.size();
    this->u32(0);
    return at;
  }
  void end(size_t at)
  {
    while (this->bytes_.size() % 4 != 0)
      this->bytes_.push_back(0);
    const uint32_t length = static_cast<uint32_t>(this->bytes_.size() - at - 4);
    for (int i = 0; i < 4; ++i)
      this->bytes_[at + i] = static_cast<unsigned char>(length >> (8 * i));
  }
  void u32(uint32_t v)
  {
    for (int i = 0; i < 4; ++i)
      this->bytes_.push_back(static_cast<unsigned char>(v >> (8 * i)));
  }

  std::vector<unsigned char> bytes_;
};

std::vector<std::pair<uint64_t, uint64_t>> collect(std::vector<unsigned char>& bytes, bool* ok)
{
  std::vector<std::pair<uint64_t, uint64_t>> table;
  *ok = Eh_frame_index::collect_fdes<64, false>(bytes.data(), bytes.size(), table_address,
                                               &table);
  return table;
}

TEST(EhFrameIndex, TakesEveryReadableFdeWithItsAddress)
{
  Table t;
  const size_t cie = t.cie("zR");
  const size_t late = t.fde(cie, 0x5000);
  const size_t early = t.fde(cie, 0x4000);
  // Code that went nowhere, and a CIE whose augmentation is not known.
  t.fde(cie, 0);
  const size_t odd = t.cie("zX");
  t.fde(odd, 0x6000);
  // A filler record that nothing refers to, as free ranges hold.
  t.cie("");
  bool ok = false;
  auto table = collect(t.bytes(), &ok);
  EXPECT_TRUE(ok);
  ASSERT_EQ(2u, table.size());
  // Sorted by the writer; here in table order.
  EXPECT_EQ(std::make_pair(uint64_t(0x5000), table_address + late), table[0]);
  EXPECT_EQ(std::make_pair(uint64_t(0x4000), table_address + early), table[1]);
}

TEST(EhFrameIndex, StopsAtTheEndMarkerAndAtABadLength)
{
  Table t;
  const size_t cie = t.cie("zR");
  t.fde(cie, 0x4000);
  t.terminator();
  t.fde(cie, 0x5000);
  bool ok = false;
  EXPECT_EQ(1u, collect(t.bytes(), &ok).size());
  EXPECT_TRUE(ok);

  // A length that runs past the end: what came before is kept.
  Table u;
  const size_t c = u.cie("zR");
  u.fde(c, 0x4000);
  const size_t bad = u.fde(c, 0x5000);
  u.bytes()[bad] = 0xf0;
  EXPECT_EQ(1u, collect(u.bytes(), &ok).size());
  EXPECT_FALSE(ok);
}

TEST(EhFrameIndex, HasRoomForTheSmallestRecords)
{
  // 12 bytes of header, 8 per FDE of at least 12 bytes.
  EXPECT_EQ(12u, Eh_frame_index::size_for(0));
  EXPECT_EQ(12u + 8 * 10, Eh_frame_index::size_for(120));
  EXPECT_EQ(12u + 8 * 10, Eh_frame_index::size_for(131));
}

} // namespace
} // namespace quarn
