// ARM stubs: the bytes each kind writes and relocates to at a known
// address in every output byte order, the choice of stub kind for a branch,
// stub table layout, the Cortex-A8 branch redirection and the BE8 code
// conversion.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "elf/arm.h"
#include "elf/swap.h"
#include "linker/reloc/relocate.h"
#include "linker/targets/arm/arm-reloc.h"
#include "linker/targets/arm/arm-stubs.h"
#include "linker/targets/arm/arm.h"
#include "tests/linker/core/forked_child.h"
#include "tests/linker/input/input_support.h"

namespace
{

using namespace quarn;

std::string
hex(const unsigned char* p, size_t n)
{
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i)
    {
      snprintf(b, sizeof b, "%02x", p[i]);
      s += b;
    }
  return s;
}

std::string
without_spaces(std::string s)
{
  std::string r;
  for (char c : s)
    if (c != ' ')
      r += c;
  return r;
}

// One stub, alone in a table at ADDRESS: laid out, written and relocated
// as a link does it. Null when the kind has no stub of its own here.
template<bool big_endian>
std::string
stub_image(Stub_kind kind, uint32_t address, uint32_t destination, uint32_t source,
           uint32_t branch_insn, uint32_t reg)
{
  const Stub_factory& factory = Stub_factory::get_instance();
  Stub_table<big_endian> table(nullptr);
  if (kind >= first_reloc_stub && kind <= last_reloc_stub)
    {
      Reloc_stub* stub = factory.make_reloc_stub(kind);
      Reloc_stub::Key key(kind, nullptr, nullptr, 7, 0);
      table.add_reloc_stub(stub, key);
      stub->set_destination_address(destination);
    }
  else if (kind >= first_cortex_a8_stub && kind <= last_cortex_a8_stub)
    table.add_cortex_a8_stub(source & ~1U,
                             factory.make_cortex_a8_stub(kind, nullptr, 1, source, destination,
                                                         branch_insn));
  else
    table.add_arm_v4bx_stub(factory.make_arm_v4bx_stub(reg));

  table.update_data_size_and_addralign();
  table.finalize_stubs();
  table.clear_layout_values();
  table.set_address(address);
  table.finalize_data_size();
  std::vector<unsigned char> view(table.data_size(), 0);
  table.write_stubs(view.data(), view.size());

  Target_arm<big_endian> target;
  Relocate_context<32, big_endian> context;
  table.relocate_stubs(&context, &target, nullptr, view.data(), address, view.size());
  return hex(view.data(), view.size());
}

struct Image_case
{
  Stub_kind kind;
  uint32_t destination;
  const char* bytes;
};

// Every kind at 0x10000 (relocation and V4BX stubs) or 0x12000 (Cortex-A8
// stubs for a branch at 0x10ffe); the relocated words are worked out from
// what the code does when it runs.
const uint32_t reloc_table_address = 0x10000;
const uint32_t a8_table_address = 0x12000;
const uint32_t a8_branch = 0x10fff;      // 0x10ffe, Thumb
const uint32_t a8_bne_w = 0xf0418000;    // bne.w: condition 1 in bits 25-22

const Image_case little_endian_cases[] = {
  { long_abs_arm_entry, 0x12345679, "04f01fe5 79563412" },
  { long_abs_arm_entry_bx, 0x00400001, "00c09fe5 1cff2fe1 01004000" },
  { long_abs_thumb_only, 0x00400001, "01b4 0248 8446 01bc 6047 00bf 01004000" },
  { long_abs_thumb_entry_bx, 0x00400001, "7847 c046 00c09fe5 1cff2fe1 01004000" },
  { long_abs_thumb_to_arm, 0x00400000, "7847 c046 04f01fe5 00004000" },
  // b at 0x10004 to 0x20000: (0x20000 - 0x1000c) / 4.
  { short_thumb_to_arm, 0x20000, "7847 c046 fd3f00ea" },
  // add pc, pc, ip at 0x10004 reads pc 0x1000c.
  { long_pic_arm_entry, 0x20000, "00c09fe5 0cf08fe0 f4ff0000" },
  { long_pic_arm_entry_bx, 0x20001, "04c09fe5 0cc08fe0 1cff2fe1 f5ff0000" },
  { long_pic_thumb_entry_bx, 0x20001, "7847 c046 04c09fe5 0cc08fe0 1cff2fe1 f1ff0000" },
  { long_pic_arm_entry_bx_v4t, 0x20001, "04c09fe5 0cc08fe0 1cff2fe1 f5ff0000" },
  // add pc, ip, pc at 0x10008 reads pc 0x10010.
  { long_pic_thumb_to_arm, 0x20000, "7847 c046 00c09fe5 0ff08ce0 f0ff0000" },
  // mov ip, pc at 0x10004 gives 0x10008.
  { long_pic_thumb_only, 0x20001, "01b4 0248 fc46 8444 01bc 6047 f9ff0000" },
  // bne to the second b.w; the first returns to 0x11002, the second goes
  // to 0x10800.
  { cortex_a8_bcond, 0x10801, "01d1 fef7febf fef7fbbb" },
  { cortex_a8_b, 0x10801, "fef7febb" },
  { cortex_a8_bl, 0x10801, "fef7febb" },
  { cortex_a8_blx, 0x10800, "fef9ffea" },
  // r3.
  { v4bx_interworking, 0, "010013e3 03f0a001 13ff2fe1" },
};

// Big-endian output: every word and halfword big-endian; under --be8 the
// instructions little-endian and the literals big-endian.
const Image_case big_endian_cases[] = {
  { long_abs_arm_entry, 0x12345679, "e51ff004 12345679" },
  { short_thumb_to_arm, 0x20000, "4778 46c0 ea003ffd" },
  { long_pic_arm_entry, 0x20000, "e59fc000 e08ff00c 0000fff4" },
  { cortex_a8_bcond, 0x10801, "d101 f7febffe f7febbfb" },
  { v4bx_interworking, 0, "e3130001 01a0f003 e12fff13" },
};

const Image_case be8_cases[] = {
  { long_abs_arm_entry, 0x12345679, "04f01fe5 12345679" },
  { short_thumb_to_arm, 0x20000, "7847 c046 fd3f00ea" },
  { long_pic_arm_entry, 0x20000, "00c09fe5 0cf08fe0 0000fff4" },
  { long_pic_thumb_only, 0x20001, "01b4 0248 fc46 8444 01bc 6047 0000fff9" },
  { cortex_a8_bcond, 0x10801, "01d1 fef7febf fef7fbbb" },
  { cortex_a8_blx, 0x10800, "fef9ffea" },
  { v4bx_interworking, 0, "010013e3 03f0a001 13ff2fe1" },
};

template<bool big_endian, size_t n>
void
print_images(const Image_case (&cases)[n])
{
  for (const Image_case& c : cases)
    {
      const bool a8 = c.kind >= first_cortex_a8_stub && c.kind <= last_cortex_a8_stub;
      printf("%s\n", stub_image<big_endian>(c.kind, a8 ? a8_table_address : reloc_table_address,
                                            c.destination, a8_branch, a8_bne_w, 3)
                         .c_str());
    }
}

template<size_t n>
void
expect_images(const forked_child::Outcome& o, const Image_case (&cases)[n], const char* what)
{
  ASSERT_EQ(o.status, 0) << o.err;
  std::istringstream lines(o.out);
  std::string line;
  for (const Image_case& c : cases)
    {
      ASSERT_TRUE(static_cast<bool>(std::getline(lines, line))) << what;
      EXPECT_EQ(line, without_spaces(c.bytes)) << what << " kind " << c.kind;
    }
  EXPECT_EQ(o.err, "");
}

TEST(ArmStubs, ImagesLittleEndian)
{
  forked_child::Outcome o = forked_child::run([]() {
    input_test::set_up_link({ "x.o" });
    print_images<false>(little_endian_cases);
  });
  expect_images(o, little_endian_cases, "little-endian");
}

TEST(ArmStubs, ImagesBigEndian)
{
  forked_child::Outcome o = forked_child::run([]() {
    input_test::set_up_link({ "x.o" });
    print_images<true>(big_endian_cases);
  });
  expect_images(o, big_endian_cases, "big-endian");
}

TEST(ArmStubs, ImagesBe8)
{
  forked_child::Outcome o = forked_child::run([]() {
    input_test::set_up_link({ "--be8", "x.o" });
    print_images<true>(be8_cases);
  });
  expect_images(o, be8_cases, "be8");
}

TEST(ArmStubs, TemplateShapes)
{
  struct Case
  {
    Stub_kind kind;
    unsigned int size;
    unsigned int align;
    bool thumb_entry;
    std::vector<unsigned int> reloc_offsets;
  };
  const Case cases[] = {
    { no_stub, 0, 1, false, {} },
    { long_abs_arm_entry, 8, 4, false, { 4 } },
    { long_abs_arm_entry_bx, 12, 4, false, { 8 } },
    { long_abs_thumb_only, 16, 4, true, { 12 } },
    { long_abs_thumb_entry_bx, 16, 4, true, { 12 } },
    { long_abs_thumb_to_arm, 12, 4, true, { 8 } },
    { short_thumb_to_arm, 8, 4, true, { 4 } },
    { long_pic_arm_entry, 12, 4, false, { 8 } },
    { long_pic_arm_entry_bx, 16, 4, false, { 12 } },
    { long_pic_thumb_entry_bx, 20, 4, true, { 16 } },
    { long_pic_arm_entry_bx_v4t, 16, 4, false, { 12 } },
    { long_pic_thumb_to_arm, 16, 4, true, { 12 } },
    { long_pic_thumb_only, 16, 4, true, { 12 } },
    { cortex_a8_bcond, 10, 2, true, { 2, 6 } },
    { cortex_a8_b, 4, 2, true, { 0 } },
    { cortex_a8_bl, 4, 2, true, { 0 } },
    { cortex_a8_blx, 4, 4, false, { 0 } },
    { v4bx_interworking, 12, 4, false, {} },
  };
  const Stub_factory& factory = Stub_factory::get_instance();
  for (const Case& c : cases)
    {
      const Stub_template* t = factory.stub_template(c.kind);
      EXPECT_EQ(t->kind(), c.kind);
      EXPECT_EQ(t->size(), c.size) << c.kind;
      EXPECT_EQ(t->alignment(), c.align) << c.kind;
      EXPECT_EQ(t->entry_in_thumb_mode(), c.thumb_entry) << c.kind;
      std::vector<unsigned int> offsets;
      for (size_t i = 0; i < t->reloc_count(); ++i)
        offsets.push_back(t->reloc_offset(i));
      EXPECT_EQ(offsets, c.reloc_offsets) << c.kind;
    }
  // One set of templates for the process.
  EXPECT_EQ(&Stub_factory::get_instance(), &factory);
}

TEST(ArmStubs, KindForBranch)
{
  using namespace elf;
  struct Case
  {
    unsigned int r_type;
    uint32_t location;
    int64_t distance;  // destination - location
    bool thumb;
    unsigned int cpu_arch;
    unsigned int profile;
    bool fix_arm1176;
    bool pic;
    Stub_kind expected;
  };
  const uint32_t base = 0x8000000;
  const Case cases[] = {
    // ARM to ARM: the edges of the reach.
    { R_ARM_CALL, base, 0x2000004, false, 10, 'A', false, false, no_stub },
    { R_ARM_CALL, base, 0x2000008, false, 10, 'A', false, false, long_abs_arm_entry },
    { R_ARM_CALL, base, 0x2000008, false, 10, 'A', false, true, long_pic_arm_entry },
    { R_ARM_CALL, base, -0x1fffff8, false, 10, 'A', false, false, no_stub },
    { R_ARM_CALL, base, -0x1fffffc, false, 10, 'A', false, false, long_abs_arm_entry },
    { R_ARM_JUMP24, base, 0x100, false, 10, 'A', false, false, no_stub },
    // ARM to Thumb: a BL becomes BLX when the core has it.
    { R_ARM_CALL, base, 0x100, true, 10, 'A', false, false, no_stub },
    { R_ARM_CALL, base, 0x2000006, true, 10, 'A', false, false, no_stub },
    { R_ARM_CALL, base, 0x2000008, true, 10, 'A', false, false, long_abs_arm_entry },
    { R_ARM_CALL, base, 0x100, true, 2, 0, false, false, long_abs_arm_entry_bx },
    { R_ARM_CALL, base, 0x100, true, 2, 0, false, true, long_pic_arm_entry_bx_v4t },
    { R_ARM_JUMP24, base, 0x100, true, 10, 'A', false, false, long_abs_arm_entry },
    { R_ARM_JUMP24, base, 0x100, true, 2, 0, false, false, long_abs_arm_entry_bx },
    { R_ARM_JUMP24, base, 0x100, true, 10, 'A', false, true, long_pic_arm_entry_bx },
    { R_ARM_PLT32, base, 0x100, true, 10, 'A', false, false, long_abs_arm_entry },
    // Thumb to ARM.
    { R_ARM_THM_JUMP24, base, 0x100000, false, 10, 'A', false, false, short_thumb_to_arm },
    { R_ARM_THM_JUMP24, base, 0x100000, false, 10, 'A', false, true, long_pic_thumb_to_arm },
    { R_ARM_THM_JUMP24, base, 0x500000, false, 10, 'A', false, false, long_abs_thumb_to_arm },
    { R_ARM_THM_CALL, base, 0x100000, false, 10, 'A', false, false, no_stub },
    { R_ARM_THM_CALL, base, 0x100000, false, 6, 0, true, false, short_thumb_to_arm },
    { R_ARM_THM_CALL, base, 0x500000, false, 6, 0, true, false, long_abs_thumb_to_arm },
    { R_ARM_THM_CALL, base, 0x1000000, false, 10, 'A', false, false, no_stub },
    // BLX rounds the destination as the PC: bit 1 of the location decides.
    { R_ARM_THM_CALL, base + 2, 0x1000002, false, 10, 'A', false, false, long_abs_arm_entry },
    { R_ARM_THM_CALL, base, 0x1000002, false, 10, 'A', false, false, no_stub },
    // Thumb to Thumb: the Thumb-2 reach, the narrow reach without it.
    { R_ARM_THM_CALL, base, 0x600000, true, 10, 'A', false, false, no_stub },
    { R_ARM_THM_CALL, base, 0x1000002, true, 10, 'A', false, false, no_stub },
    { R_ARM_THM_CALL, base, 0x1000004, true, 10, 'A', false, false, long_abs_arm_entry },
    { R_ARM_THM_CALL, base, -0xfffffc, true, 10, 'A', false, false, no_stub },
    { R_ARM_THM_CALL, base, -0x1000000, true, 10, 'A', false, false, long_abs_arm_entry },
    { R_ARM_THM_CALL, base, 0x600000, true, 6, 0, false, false, long_abs_arm_entry },
    { R_ARM_THM_CALL, base, 0x600000, true, 6, 0, false, true, long_pic_arm_entry_bx },
    { R_ARM_THM_CALL, base, 0x400002, true, 6, 0, false, false, no_stub },
    { R_ARM_THM_CALL, base, 0x1400000, true, 11, 0, false, false, long_abs_thumb_only },
    { R_ARM_THM_CALL, base, 0x1400000, true, 11, 0, false, true, long_pic_thumb_only },
    { R_ARM_THM_CALL, base, 0x1400000, true, 10, 'M', false, false, long_abs_thumb_only },
    { R_ARM_THM_CALL, base, 0x1400000, true, 10, 'A', false, false, long_abs_arm_entry },
    { R_ARM_THM_JUMP24, base, 0x1400000, true, 10, 'A', false, false,
      long_abs_thumb_entry_bx },
    { R_ARM_THM_JUMP24, base, 0x1400000, true, 10, 'A', false, true,
      long_pic_thumb_entry_bx },
    // The difference is signed over the whole address range: a wrapped
    // 32-bit difference would look near.
    { R_ARM_CALL, 0xfffff000, -0xfffff000LL + 0x1000, false, 10, 'A', false, false,
      long_abs_arm_entry },
    // Never a relocation stub.
    { R_ARM_THM_XPC22, base, 0x1400000, false, 10, 'A', false, false, no_stub },
    { R_ARM_THM_JUMP19, base, 0x1400000, true, 10, 'A', false, false, no_stub },
    { R_ARM_ABS32, base, 0x4000000, false, 10, 'A', false, false, no_stub },
  };
  for (const Case& c : cases)
    {
      Arm_stub_arch arch;
      arch.cpu_arch = c.cpu_arch;
      arch.cpu_arch_profile = c.profile;
      arch.fix_arm1176 = c.fix_arm1176;
      arch.pic = c.pic;
      const uint32_t destination = static_cast<uint32_t>(c.location + c.distance);
      EXPECT_EQ(Reloc_stub::stub_type_for_reloc(c.r_type, c.location, destination, c.thumb, arch),
                c.expected)
          << "r_type " << c.r_type << " distance " << std::hex << c.distance << " arch "
          << std::dec << c.cpu_arch << " pic " << c.pic;
    }
}

TEST(ArmStubs, ArchitecturePredicates)
{
  struct Case
  {
    unsigned int arch;
    unsigned int profile;
    bool fix_arm1176;
    bool blx;
    bool thumb2;
    bool thumb_only;
  };
  const Case cases[] = {
    { 2, 0, false, false, false, false },   // v4T
    { 3, 0, false, true, false, false },    // v5T
    { 6, 0, false, true, false, false },    // v6
    { 6, 0, true, false, false, false },    // v6 with the ARM1176 fix
    { 8, 0, true, true, true, false },      // v6T2
    { 10, 'A', false, true, true, false },  // v7-A
    { 10, 'M', false, true, true, true },   // v7-M
    { 11, 0, false, true, true, true },     // v6-M
    { 13, 'M', true, true, true, true },    // v7E-M
  };
  for (const Case& c : cases)
    {
      Arm_stub_arch a;
      a.cpu_arch = c.arch;
      a.cpu_arch_profile = c.profile;
      a.fix_arm1176 = c.fix_arm1176;
      EXPECT_EQ(a.blx_available(), c.blx) << c.arch;
      EXPECT_EQ(a.has_thumb2(), c.thumb2) << c.arch;
      EXPECT_EQ(a.is_thumb_only(), c.thumb_only) << c.arch;
    }
}

TEST(ArmStubs, KeysShareStubs)
{
  const Stub_factory& factory = Stub_factory::get_instance();
  Stub_table<false> table(nullptr);
  const Reloc_stub::Key k(long_pic_arm_entry_bx, nullptr, nullptr, 5, 8);
  Reloc_stub* stub = factory.make_reloc_stub(long_pic_arm_entry_bx);
  table.add_reloc_stub(stub, k);
  EXPECT_EQ(table.find_reloc_stub(Reloc_stub::Key(long_pic_arm_entry_bx, nullptr, nullptr, 5, 8)),
            stub);
  // Another addend, symbol or kind (even one with the same code) is
  // another stub.
  EXPECT_EQ(table.find_reloc_stub(Reloc_stub::Key(long_pic_arm_entry_bx, nullptr, nullptr, 5, 12)),
            nullptr);
  EXPECT_EQ(table.find_reloc_stub(Reloc_stub::Key(long_pic_arm_entry_bx, nullptr, nullptr, 6, 8)),
            nullptr);
  EXPECT_EQ(table.find_reloc_stub(
                Reloc_stub::Key(long_pic_arm_entry_bx_v4t, nullptr, nullptr, 5, 8)),
            nullptr);
  EXPECT_EQ(stub->destination_address(), Reloc_stub::invalid_address);
  stub->set_destination_address(0x1235);
  EXPECT_EQ(stub->reloc_target(0), 0x1235u);
}

TEST(ArmStubs, TableLayout)
{
  const Stub_factory& factory = Stub_factory::get_instance();
  Stub_table<false> table(nullptr);
  EXPECT_FALSE(table.update_data_size_and_addralign());
  EXPECT_EQ(table.laid_out_size(), 0u);

  // Relocation stubs take their offsets at once, in creation order.
  Reloc_stub* r1 = factory.make_reloc_stub(long_abs_thumb_only);   // 16
  Reloc_stub* r2 = factory.make_reloc_stub(long_abs_arm_entry);    // 8
  table.add_reloc_stub(r1, Reloc_stub::Key(long_abs_thumb_only, nullptr, nullptr, 1, 0));
  table.add_reloc_stub(r2, Reloc_stub::Key(long_abs_arm_entry, nullptr, nullptr, 2, 0));
  EXPECT_EQ(r1->offset(), 0);
  EXPECT_EQ(r2->offset(), 16);

  // Cortex-A8 stubs follow by branch address, then the V4BX stubs by
  // register; a 2-aligned stub packs after a 10-byte one.
  Cortex_a8_stub* b = factory.make_cortex_a8_stub(cortex_a8_b, nullptr, 1, 0x3ffe | 1, 0x3001, 0);
  Cortex_a8_stub* bcond
    = factory.make_cortex_a8_stub(cortex_a8_bcond, nullptr, 1, 0x2ffe | 1, 0x2001, 0xf0418000);
  table.add_cortex_a8_stub(0x3ffe, b);
  table.add_cortex_a8_stub(0x2ffe, bcond);
  // A second stub for the same branch is dropped; the first stays.
  table.add_cortex_a8_stub(0x2ffe, factory.make_cortex_a8_stub(cortex_a8_bl, nullptr, 1,
                                                               0x2fff, 0x2001, 0));
  Arm_v4bx_stub* v7 = factory.make_arm_v4bx_stub(7);
  Arm_v4bx_stub* v2 = factory.make_arm_v4bx_stub(2);
  table.add_arm_v4bx_stub(v7);
  table.add_arm_v4bx_stub(v2);
  EXPECT_EQ(table.find_arm_v4bx_stub(7), v7);
  EXPECT_EQ(table.find_arm_v4bx_stub(3), nullptr);
  EXPECT_EQ(table.find_arm_v4bx_stub(15), nullptr);

  EXPECT_TRUE(table.update_data_size_and_addralign());
  // 24 + bcond 10 + b 4 = 38, aligned to 40 + 12 + 12.
  EXPECT_EQ(table.laid_out_size(), 64u);
  EXPECT_EQ(table.laid_out_align(), 4u);
  EXPECT_FALSE(table.update_data_size_and_addralign());

  table.finalize_stubs();
  EXPECT_EQ(bcond->offset(), 24);
  EXPECT_EQ(b->offset(), 34);
  EXPECT_EQ(v2->offset(), 40);
  EXPECT_EQ(v7->offset(), 52);
  EXPECT_EQ(table.cortex_a8_stubs().at(0x2ffe), bcond);

  // A new pass drops the Cortex-A8 stubs; the table shrinks.
  table.remove_all_cortex_a8_stubs();
  EXPECT_TRUE(table.update_data_size_and_addralign());
  EXPECT_EQ(table.laid_out_size(), 48u);

  // The size of a layout attempt is the last laid-out size.
  table.clear_layout_values();
  table.finalize_data_size();
  EXPECT_EQ(table.data_size(), 48u);
}

TEST(ArmStubs, AlignmentOnlyTables)
{
  // A table with only 2-aligned stubs has alignment 2.
  const Stub_factory& factory = Stub_factory::get_instance();
  Stub_table<false> table(nullptr);
  table.add_cortex_a8_stub(0x1ffe, factory.make_cortex_a8_stub(cortex_a8_b, nullptr, 1, 0x1fff,
                                                               0x1001, 0));
  EXPECT_TRUE(table.update_data_size_and_addralign());
  EXPECT_EQ(table.laid_out_size(), 4u);
  EXPECT_EQ(table.laid_out_align(), 2u);
  EXPECT_EQ(table.alignment(), 2u);
}

// The branch at P, as a view of two halfwords, after redirection to a stub
// at T.
std::string
redirected(Stub_kind kind, uint32_t p, uint32_t t, uint16_t upper, uint16_t lower)
{
  const Stub_factory& factory = Stub_factory::get_instance();
  Cortex_a8_stub* stub = factory.make_cortex_a8_stub(kind, nullptr, 1, p | 1, 0x1001,
                                                     (uint32_t(upper) << 16) | lower);
  unsigned char view[4];
  elf::Swap<16, false>::writeval(view, upper);
  elf::Swap<16, false>::writeval(view + 2, lower);
  Target_arm<false>::apply_cortex_a8_workaround(stub, t, view);
  delete stub;
  char b[16];
  snprintf(b, sizeof b, "%04x %04x", elf::Swap<16, false>::readval(view),
           elf::Swap<16, false>::readval(view + 2));
  return b;
}

TEST(ArmStubs, CortexA8BranchRedirection)
{
  // bne.w becomes b.w to the stub 0x100 bytes on: offset 0xfc.
  EXPECT_EQ(redirected(cortex_a8_bcond, 0x10ffe, 0x110fe, 0xf041, 0x8000), "f000 b87e");
  // b.w and bl keep their kind.
  EXPECT_EQ(redirected(cortex_a8_b, 0x10ffe, 0x110fe, 0xf000, 0xb800), "f000 b87e");
  EXPECT_EQ(redirected(cortex_a8_bl, 0x10ffe, 0x110fe, 0xf000, 0xf800), "f000 f87e");
  // A BLX counts from the word-aligned PC: 0x11100 - 0x11000.
  EXPECT_EQ(redirected(cortex_a8_blx, 0x10ffe, 0x11100, 0xf000, 0xe800), "f000 e880");
  // Backwards: the sign and J bits.
  EXPECT_EQ(redirected(cortex_a8_b, 0x10ffe, 0x10000, 0xf000, 0xb800), "f7fe bfff");
}

TEST(ArmStubs, CortexA8AddressRange)
{
  const Stub_factory& factory = Stub_factory::get_instance();
  Stub_table<false> table(nullptr);
  table.add_cortex_a8_stub(0x10ffe, factory.make_cortex_a8_stub(cortex_a8_b, nullptr, 1, 0x10fff,
                                                                0x10801, 0xf000b800));
  // Outside the range below: left alone.
  table.add_cortex_a8_stub(0x11ffe, factory.make_cortex_a8_stub(cortex_a8_b, nullptr, 2, 0x11fff,
                                                                0x11801, 0xf000b800));
  table.update_data_size_and_addralign();
  table.finalize_stubs();
  table.set_address(0x110fe);

  // Section [0x10000, 0x11100) holds b.w at 0x10ffe and at 0x10ffa.
  std::vector<unsigned char> view(0x1100, 0);
  for (uint32_t at : { 0xffau, 0xffeu })
    {
      elf::Swap<16, false>::writeval(&view[at], 0xf000);
      elf::Swap<16, false>::writeval(&view[at + 2], 0xb800);
    }
  Target_arm<false> target;
  target.apply_cortex_a8_workaround_to_address_range(&table, view.data(), 0x10000, view.size());
  EXPECT_EQ(hex(&view[0xffe], 4), "00f07eb8");
  EXPECT_EQ(hex(&view[0xffa], 4), "00f000b8");
}

TEST(ArmStubs, Be8CodeConversion)
{
  typedef std::map<std::pair<unsigned int, uint32_t>, char> Map;
  struct Case
  {
    Map symbols;
    size_t size;
    bool ok;
    uint64_t bad_offset;
    const char* bytes;
  };
  const Case cases[] = {
    // Thumb span of 7 bytes: three halfwords, the odd byte stays.
    { { { { 1, 0 }, 't' } }, 7, true, 0, "01000302050406" },
    // ARM span of 10 bytes: two words, two bytes stay.
    { { { { 1, 0 }, 'a' } }, 10, true, 0, "03020100070605040809" },
    // A literal pool after $d stays big-endian; spans end at the next symbol.
    { { { { 1, 0 }, 'a' }, { { 1, 4 }, 'd' }, { { 1, 8 }, 't' } },
      12,
      true,
      0,
      "03020100 04050607 09080b0a" },
    // Other sections' symbols are not this section's.
    { { { { 0, 0 }, 'a' }, { { 2, 0 }, 'a' } }, 4, true, 0, "00010203" },
    // A mapping symbol past the end stops the walk; spans before it are
    // converted only as far as the section goes.
    { { { { 1, 0 }, 't' }, { { 1, 0x40 }, 'a' } }, 6, false, 0x40, "010003020504" },
    // A symbol at the very end starts an empty span.
    { { { { 1, 0 }, 'a' }, { { 1, 4 }, 't' } }, 4, true, 0, "03020100" },
  };
  for (const Case& c : cases)
    {
      std::vector<unsigned char> view(c.size);
      for (size_t i = 0; i < c.size; ++i)
        view[i] = static_cast<unsigned char>(i);
      uint64_t bad = 0;
      EXPECT_EQ(arm_be8_convert_section(c.symbols, 1, view.data(), view.size(), &bad), c.ok)
          << c.bytes;
      EXPECT_EQ(bad, c.bad_offset) << c.bytes;
      EXPECT_EQ(hex(view.data(), view.size()), without_spaces(c.bytes));
    }
}

} // namespace
