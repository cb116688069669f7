// The AArch64 relocation property table (slots, names, range and alignment
// checks, field insertion) and the PLT instruction words, where the
// end-to-end links do not reach every row and edge.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/reloc/target-select.h"
#include "linker/targets/aarch64/aarch64-reloc-property.h"
#include "linker/targets/aarch64/aarch64.h"

namespace
{

using namespace quarn;

// Link parameters of a 64-bit little-endian AArch64 link; the target
// builds the table when it is selected.
class Scoped_aarch64_link
{
 public:
  Scoped_aarch64_link() : saved_(quarn::link_parameters)
  {
    static Link_parameters* parameters = []() {
      auto* p = new Link_parameters;
      p->set_errors(new Diagnostics("quarn"));
      auto* c = new Link_command_line;
      const char* words[] = { "quarn", "x.o" };
      c->parse_command_line(2, words);
      p->set_options(&c->options());
      const Link_parameters* previous = link_parameters;
      link_parameters = p;
      p->set_target(find_target_by_format_name("elf64-littleaarch64"));
      link_parameters = previous;
      return p;
    }();
    link_parameters = parameters;
  }

  ~Scoped_aarch64_link() { link_parameters = this->saved_; }

 private:
  const Link_parameters* saved_;
};

// Codes outside the two ranges are reported and have no slot, so that no
// code finds another code's row.
TEST(AArch64_reloc_table, SlotsOfTheTwoRanges)
{
  Scoped_aarch64_link link;
  struct Case
  {
    unsigned int code;
    bool has_slot;
    unsigned int slot;
    bool reported;
  };
  const Case cases[] = {
    { 0, true, 0, false },    { 257, true, 1, false },  { 313, true, 57, false },
    { 512, true, 128, false }, { 573, true, 189, false }, { 600, false, 0, true },
    { 385, false, 0, true },  { 256, false, 0, true },
    { 5, false, 0, true },    { 684, false, 0, true },  { 0xffffffff, false, 0, true },
  };
  for (const Case& c : cases)
    {
      testing::internal::CaptureStderr();
      unsigned int slot = 12345;
      const bool has = AArch64_reloc_info_table::code_to_array_index(c.code, &slot);
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(c.has_slot, has) << c.code;
      if (c.has_slot)
        EXPECT_EQ(c.slot, slot) << c.code;
      EXPECT_EQ(c.reported, err.find("Invalid/unrecognized reloc reloc") != std::string::npos)
          << c.code << ": " << err;
    }
}

TEST(AArch64_reloc_table, NamesInMessages)
{
  Scoped_aarch64_link link;
  const AArch64_reloc_info_table& table = aarch64_reloc_table();
  EXPECT_EQ("reloc R_AARCH64_CALL26", table.reloc_name_in_error_message(283));
  EXPECT_EQ("unimplemented reloc R_AARCH64_TSTBR14", table.reloc_name_in_error_message(279));
  EXPECT_EQ("invalid reloc 281", table.reloc_name_in_error_message(281));
  EXPECT_EQ(nullptr, table.get_reloc_info(281));
  unsigned int rows = 0;
  for (unsigned int code = 0; code < 1100; ++code)
    {
      testing::internal::CaptureStderr();
      const AArch64_reloc_info* row = table.get_reloc_info(code);
      testing::internal::GetCapturedStderr();
      if (row != nullptr)
        {
          EXPECT_EQ(static_cast<int>(code), row->code);
          ++rows;
        }
    }
  EXPECT_EQ(67u, rows);
}

TEST(AArch64_reloc_table, RangeAndAlignmentChecks)
{
  Scoped_aarch64_link link;
  const AArch64_reloc_info_table& table = aarch64_reloc_table();
  struct Case
  {
    unsigned int code;
    int64_t x;
    bool fits;
  };
  const int64_t one = 1;
  const Case cases[] = {
    { elf::R_AARCH64_ABS16, -32768, true },       { elf::R_AARCH64_ABS16, 65535, true },
    { elf::R_AARCH64_ABS16, -32769, false },      { elf::R_AARCH64_ABS16, 65536, false },
    { elf::R_AARCH64_ABS32, -(one << 31), true }, { elf::R_AARCH64_ABS32, (one << 32) - 1, true },
    { elf::R_AARCH64_ABS32, one << 32, false },   { elf::R_AARCH64_LD64_GOTPAGE_LO15, -8, false },
    { elf::R_AARCH64_JUMP26, -(one << 27), true }, { elf::R_AARCH64_JUMP26, (one << 27) - 4, true },
    { elf::R_AARCH64_JUMP26, one << 27, false },  { elf::R_AARCH64_LDST64_ABS_LO12_NC, 0x1004, false },
    { elf::R_AARCH64_LDST64_ABS_LO12_NC, 0x1008, true },
    { elf::R_AARCH64_ADR_PREL_LO21, 0xfffff, true }, { elf::R_AARCH64_ADR_PREL_LO21, 0x100000, false },
    { elf::R_AARCH64_MOVW_SABS_G0, -(one << 16), true }, { elf::R_AARCH64_MOVW_SABS_G0, one << 16, false },
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.fits, table.get_reloc_info(c.code)->fits(c.x)) << c.code << " " << c.x;
  // LDST64 places bits 11:3: 0x1008 gives 1.
  EXPECT_EQ(1u, table.get_reloc_info(elf::R_AARCH64_LDST64_ABS_LO12_NC)->select(0x1008));
  EXPECT_EQ(0x1234u, table.get_reloc_info(elf::R_AARCH64_MOVW_UABS_G1)->select(0x12345678));
  EXPECT_EQ(0xffffu, table.get_reloc_info(elf::R_AARCH64_MOVW_UABS_G3)->select(-1));
}

TEST(AArch64_plt_words, EntriesForKnownAddresses)
{
  // .got.plt at 0x420000, .plt at 0x400200: the first entry loads the
  // word at 0x420010 from the page 0x20 pages up.
  uint32_t first[8];
  AArch64_plt_words::first_entry(8, 0x420000, 0x400200, first);
  const uint32_t expected_first[8] = { 0xa9bf7bf0, 0x90000110, 0xf9400a11, 0x91004210,
                                       0xd61f0220, 0xd503201f, 0xd503201f, 0xd503201f };
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(expected_first[i], first[i]) << i;

  uint32_t entry[4];
  AArch64_plt_words::entry(8, 0x420018, 0x400220, entry);
  const uint32_t expected_entry[4] = { 0x90000110, 0xf9400e11, 0x91006210, 0xd61f0220 };
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(expected_entry[i], entry[i]) << i;

  // ILP32 loads W registers with 4-byte scaling.
  AArch64_plt_words::entry(4, 0x420018, 0x400220, entry);
  EXPECT_EQ(0xb9401a11u, entry[1]);
  EXPECT_EQ(0x11006210u, entry[2]);

  // A .got.plt below the .plt gives a negative 21-bit page count.
  EXPECT_EQ((0x1fffffu & 3) << 29 | (0x1fffffu >> 2) << 5,
            AArch64_plt_words::adrp(0x3ff000, 0x400000));
}

} // namespace
