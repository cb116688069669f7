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

// The stub a branch needs at the edges of B's reach and of the ADRP's.
TEST(AArch64_stubs, KindForBranchDistance)
{
  const uint64_t at = 0x10000000;
  const uint64_t g = aarch64_default_stub_group_size;
  struct Case
  {
    int64_t distance;
    bool pic;
    int kind;
  };
  const Case cases[] = {
    { (int64_t(1) << 27) - 4, false, AARCH64_STUB_NONE },
    { int64_t(1) << 27, false, AARCH64_STUB_ADRP_BRANCH },
    { -(int64_t(1) << 27), false, AARCH64_STUB_NONE },
    { -(int64_t(1) << 27) - 4, false, AARCH64_STUB_ADRP_BRANCH },
    { -(int64_t(1) << 30), false, AARCH64_STUB_ADRP_BRANCH },
    { int64_t(8) << 30, false, AARCH64_STUB_LONG_BRANCH_ABS },
    { int64_t(8) << 30, true, AARCH64_STUB_LONG_BRANCH_PCREL },
    // Within the ADRP's 4 GiB but not with a group's margin: the stub,
    // up to a group away, might not reach.
    { (int64_t(4) << 30) - 0x1000, false, AARCH64_STUB_LONG_BRANCH_ABS },
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.kind, aarch64_stub_kind_for_branch(at, at + c.distance, c.pic, g))
      << c.distance;
  EXPECT_EQ(g, aarch64_stub_group_size(1));
  EXPECT_EQ(4096u, aarch64_stub_group_size(-4096));
  EXPECT_EQ(0u, aarch64_stub_group_size(0));
}

// ADRP stubs and the ADR that replaces an erratum sequence's ADRP.
TEST(AArch64_stubs, StubWords)
{
  uint32_t words[2] = { 0x90000010, 0x91000210 };
  EXPECT_TRUE(AArch64_stub_words::adrp_branch(0x400020, 0x10000018, words));
  EXPECT_EQ(0x9007e010u, words[0]);
  EXPECT_EQ(0x91006210u, words[1]);
  uint32_t far[2] = { 0x90000010, 0x91000210 };
  EXPECT_FALSE(AArch64_stub_words::adrp_branch(0x400020, 0x400020 + (uint64_t(5) << 30), far));

  uint32_t b;
  EXPECT_TRUE(AArch64_stub_words::branch(0x401000, 0x40101c, &b));
  EXPECT_EQ(0x14000007u, b);
  EXPECT_TRUE(AArch64_stub_words::branch(0x401020, 0x401004, &b));
  EXPECT_EQ(0x17fffff9u, b);
  EXPECT_FALSE(AArch64_stub_words::branch(0, uint64_t(1) << 27, &b));

  // adrp x0, +0x80 pages at 0x400ff8 -> adr x0 reaching 0x480000.
  uint32_t adr;
  EXPECT_TRUE(AArch64_stub_words::adrp_to_adr(0x90000400, 0x400ff8, &adr));
  EXPECT_EQ(0x103f8040u, adr);
  // One page more than 1 MiB away: no ADR.
  EXPECT_FALSE(AArch64_stub_words::adrp_to_adr(0x90000800 | (1u << 29), 0x400ff8, &adr));
}

// The erratum sequences.
TEST(AArch64_errata, Sequences)
{
  const uint32_t adrp_x0 = 0x90000000;
  const uint32_t ldr_x1_x0 = 0xf9400401;   // ldr x1, [x0, #8]
  const uint32_t ldr_x1_x2 = 0xf9400041;   // ldr x1, [x2]
  struct Case
  {
    uint32_t insn2;
    uint32_t insn3;
    bool hit;
  };
  const Case cases843419[] = {
    { 0xa9000be1, ldr_x1_x0, true },    // stp x1, x2, [sp]
    { 0xa9400be1, ldr_x1_x0, false },   // ldp: a load pair
    { 0xf9000be2, ldr_x1_x0, true },    // str x2, [sp, #16]
    { 0xf9000be2, ldr_x1_x2, false },   // base is not the ADRP's register
    { 0x8b020020, ldr_x1_x0, false },   // add: not a load or store
  };
  for (const Case& c : cases843419)
    EXPECT_EQ(c.hit, aarch64_is_843419_sequence(adrp_x0, c.insn2, c.insn3)) << std::hex
                                                                             << c.insn2;

  const uint32_t madd_x3_x1 = 0x9b011483;   // madd x3, x4, x1, x5
  const Case cases835769[] = {
    { 0xf9400041, madd_x3_x1, false },   // ldr x1, [x2]: feeds the multiply
    { 0xf9000041, madd_x3_x1, true },    // str x1, [x2]
    { 0xf9400046, madd_x3_x1, true },    // ldr x6, [x2]: independent
    { 0xf9000041, 0x9b047c83, false },   // mul x3, x4, x4: Ra is 31
    { 0xf9000041, 0x9b447c83, false },   // smulh
    { 0x8b020020, madd_x3_x1, false },   // add: not a load or store
  };
  for (const Case& c : cases835769)
    EXPECT_EQ(c.hit, aarch64_is_835769_pair(c.insn2, c.insn3)) << std::hex << c.insn2;
}
