// The ARM relocation property table: names in messages, which codes the
// relocator applies, and the properties derived from each operation.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "elf/arm.h"
#include "common/arm/arm-reloc-property.h"
#include "tests/linker/core/forked_child.h"

namespace
{

using namespace quarn;
typedef Arm_reloc_property P;

// Each code's message names its kind: codes with no row (131, 255) get "invalid" and their number,
// and the rest get "unimplemented", "dynamic", "private", "obsolete" or plain "reloc" before the
// name.
TEST(ArmRelocProperty, NamesInMessages)
{
  Arm_reloc_properties table;
  const struct
  {
    unsigned int code;
    const char* text;
  } cases[] = {
    { 131, "invalid reloc 131" },
    { 255, "invalid reloc 255" },
    { 9, "unimplemented reloc R_ARM_SBREL32" },
    { 2, "reloc R_ARM_ABS32" },
    { 21, "dynamic reloc R_ARM_GLOB_DAT" },
    { 112, "private reloc R_ARM_PRIVATE_0" },
    { 127, "private reloc R_ARM_PRIVATE_15" },
    { 15, "obsolete reloc R_ARM_XPC25" },
    { 128, "obsolete reloc R_ARM_ME_TOO" },
  };
  for (const auto& c : cases)
    EXPECT_EQ(table.reloc_name_in_error_message(c.code), c.text) << c.code;
}

TEST(ArmRelocProperty, ImplementedStaticLookups)
{
  Arm_reloc_properties table;
  // None of these codes yields a property here: 9 is unimplemented, 21 is dynamic, 112 is private,
  // 15 is obsolete, and 200 lies past the table.
  for (unsigned int code : { 9u, 21u, 56u, 112u, 200u, 15u })
    EXPECT_EQ(table.get_implemented_static_reloc_property(code), nullptr) << code;
  for (unsigned int code : { 0u, 38u, 40u, 41u, 2u, 28u })
    {
      // A property is returned only for a static code the relocator applies, and it carries the
      // code it was looked up by.
      const P* p = table.get_implemented_static_reloc_property(code);
      ASSERT_NE(p, nullptr) << code;
      EXPECT_EQ(p->code(), code);
    }
  // Every slot of 0 to 130 is filled, the rest empty; the kinds add up to
  // the ABI's list.
  int counts[5] = {};
  int implemented_static = 0;
  // Codes are scanned past 130 so that any stray row in the upper slots would be caught.
  for (unsigned int code = 0; code < 256; ++code)
    {
      const P* p = table.get_reloc_property(code);
      if (code > 130)
        {
          EXPECT_EQ(p, nullptr) << code;
          continue;
        }
      // ASSERT stops at the first gap, so the totals below are never taken over a partial table.
      ASSERT_NE(p, nullptr) << code;
      ++counts[p->reloc_type()];
      if (p->reloc_type() == P::RT_STATIC && p->is_implemented())
        ++implemented_static;
    }
  // 99 + 9 + 16 + 7 is 131, every code from 0 to 130, so the fifth counter stays zero.
  EXPECT_EQ(counts[P::RT_STATIC], 99);
  EXPECT_EQ(counts[P::RT_DYNAMIC], 9);
  EXPECT_EQ(counts[P::RT_PRIVATE], 16);
  EXPECT_EQ(counts[P::RT_OBSOLETE], 7);
  // 80 of the 99 static codes are implemented; the other 19 are the ones the implemented-static
  // lookup rejects, such as 9.
  EXPECT_EQ(implemented_static, 80);
}

TEST(ArmRelocProperty, DerivedProperties)
{
  Arm_reloc_properties table;
  // One bit per uses_* query; a row's uses field ORs them, e.g. THUMB | SYM for ABS32.
  enum
  {
    GOT = 1,
    THUMB = 2,
    BASE = 4,
    SYM = 8
  };
  const struct
  {
    unsigned int code;
    unsigned int size;
    unsigned int align;
    P::Relative_address_base base;
    int uses;
    // The group number of a group relocation, -1 for the others: ALU_SB_G1 gives 1 and LDC_PC_G2
    // gives 2.
    int group;
  } cases[] = {
    { elf::R_ARM_ABS8, 1, 1, P::RAB_NONE, SYM, -1 },
    { elf::R_ARM_ABS16, 2, 1, P::RAB_NONE, SYM, -1 },
    { elf::R_ARM_ABS12, 4, 4, P::RAB_NONE, SYM, -1 },
    { elf::R_ARM_THM_ABS5, 2, 2, P::RAB_NONE, SYM, -1 },
    { elf::R_ARM_V4BX, 4, 4, P::RAB_NONE, 0, -1 },
    { elf::R_ARM_TARGET1, 0, 1, P::RAB_NONE, 0, -1 },
    { elf::R_ARM_COPY, 0, 1, P::RAB_NONE, 0, -1 },
    { elf::R_ARM_GLOB_DAT, 4, 4, P::RAB_NONE, THUMB | SYM, -1 },
    { elf::R_ARM_ABS32, 4, 1, P::RAB_NONE, THUMB | SYM, -1 },
    { elf::R_ARM_THM_CALL, 4, 2, P::RAB_P, THUMB | SYM, -1 },
    { elf::R_ARM_THM_PC8, 2, 2, P::RAB_Pa, SYM, -1 },
    { elf::R_ARM_GOTOFF32, 4, 1, P::RAB_GOT_ORG, THUMB | SYM, -1 },
    { elf::R_ARM_SBREL32, 4, 1, P::RAB_B_S, THUMB | BASE | SYM, -1 },
    { elf::R_ARM_BASE_PREL, 4, 1, P::RAB_P, BASE | SYM, -1 },
    { elf::R_ARM_BASE_ABS, 4, 1, P::RAB_NONE, BASE | SYM, -1 },
    { elf::R_ARM_TLS_LE32, 4, 1, P::RAB_tp, SYM, -1 },
    { elf::R_ARM_TLS_LDO32, 4, 1, P::RAB_TLS, SYM, -1 },
    { elf::R_ARM_BREL_ADJ, 4, 4, P::RAB_NONE, SYM, -1 },
    { elf::R_ARM_TLS_DTPMOD32, 4, 4, P::RAB_NONE, SYM, -1 },
    { elf::R_ARM_GOT_BREL, 4, 1, P::RAB_GOT_ORG, GOT | SYM, -1 },
    { elf::R_ARM_GOT_PREL, 4, 1, P::RAB_P, GOT | SYM, -1 },
    { elf::R_ARM_PLT32_ABS, 4, 1, P::RAB_NONE, SYM, -1 },
    { elf::R_ARM_ALU_SB_G1, 4, 4, P::RAB_B_S, THUMB | BASE | SYM, 1 },
    { elf::R_ARM_LDC_PC_G2, 4, 4, P::RAB_P, SYM, 2 },
    { elf::R_ARM_THM_MOVT_BREL, 4, 2, P::RAB_B_S, BASE | SYM, -1 },
    { elf::R_ARM_THM_JUMP11, 2, 2, P::RAB_P, SYM, -1 },
    { elf::R_ARM_PRIVATE_0, 0, 1, P::RAB_NONE, 0, -1 },
  };
  // Every row checks all eight derived properties; the name is streamed so a failure says which
  // relocation broke.
  for (const auto& c : cases)
    {
      const P* p = table.get_reloc_property(c.code);
      ASSERT_NE(p, nullptr) << c.code;
      EXPECT_EQ(p->size(), c.size) << p->name();
      EXPECT_EQ(p->align(), c.align) << p->name();
      EXPECT_EQ(p->relative_address_base(), c.base) << p->name();
      EXPECT_EQ(p->uses_got_entry(), (c.uses & GOT) != 0) << p->name();
      EXPECT_EQ(p->uses_thumb_bit(), (c.uses & THUMB) != 0) << p->name();
      EXPECT_EQ(p->uses_symbol_base(), (c.uses & BASE) != 0) << p->name();
      EXPECT_EQ(p->uses_symbol(), (c.uses & SYM) != 0) << p->name();
      EXPECT_EQ(p->group_index(), c.group) << p->name();
    }
  // These flags are not in the table, so they are checked one at a time.
  EXPECT_TRUE(table.get_reloc_property(elf::R_ARM_PC24)->is_deprecated());
  EXPECT_FALSE(table.get_reloc_property(elf::R_ARM_MOVW_ABS_NC)->checks_overflow());
  EXPECT_TRUE(table.get_reloc_property(elf::R_ARM_MOVW_BREL)->checks_overflow());
  EXPECT_EQ(table.get_reloc_property(elf::R_ARM_THM_CALL)->reloc_class(), P::RC_THM32);
}

TEST(ArmRelocProperty, ExpressionTrees)
{
  // In the parsed tree the operator is child 0 and its operands follow, so "( + S A )" has three
  // children; the caller owns and deletes the tree.
  std::unique_ptr<Arm_reloc_expression_node> sum(make_tree("( + S A )"));
  ASSERT_FALSE(sum->is_leaf());
  ASSERT_EQ(sum->number_of_children(), 3u);
  EXPECT_EQ(sum->child(0)->name(), "+");
  EXPECT_EQ(sum->child(1)->name(), "S");
  EXPECT_EQ(sum->child(2)->name(), "A");

  // A bare atom parses to a leaf, with no parentheses needed.
  std::unique_ptr<Arm_reloc_expression_node> leaf(make_tree("S"));
  EXPECT_TRUE(leaf->is_leaf());
  EXPECT_EQ(leaf->name(), "S");

  // Runs of blanks separate like one; the canonical text comes back.
  std::unique_ptr<Arm_reloc_expression_node> nested(
      make_tree("(  -   ( | ( + S A ) T )  ( B S ) )"));
  EXPECT_EQ(nested->to_s_expression(), "( - ( | ( + S A ) T ) ( B S ) )");

  // An unclosed list, two atoms outside a list, a stray close and empty text are each fatal to
  // make_tree.
  for (const char* broken : { "( + S A", "S A", "( + S A ) )", "" })
    {
      // The parse runs in a forked child because make_tree exits with status 1 on bad input, which
      // would end the test process itself.
      forked_child::Outcome o = forked_child::run([broken]() { delete make_tree(broken); });
      EXPECT_EQ(o.status, 1) << broken;
      EXPECT_NE(o.err.find("internal error in make_tree"), std::string::npos) << broken;
    }
}

} // namespace
