// The arithmetic of the ARM relocations on byte buffers: addend decoding,
// value encoding and overflow, for every field form, in both byte orders.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "elf/arm.h"
#include "elf/swap.h"
#include "linker/targets/arm/arm-reloc.h"

namespace
{

using namespace quarn;
typedef Arm_relocate_functions<false> F;
typedef Arm_relocate_functions<true> FB;

// S + A for a symbol at S.
struct Plain
{
  uint32_t s;
  uint32_t operator()(int32_t a) const { return s + static_cast<uint32_t>(a); }
};

uint32_t
rd32(const unsigned char* p)
{ return elf::Swap<32, false>::readval(p); }

void
wr32(unsigned char* p, uint32_t v)
{ elf::Swap<32, false>::writeval(p, v); }

uint16_t
rd16(const unsigned char* p)
{ return elf::Swap<16, false>::readval(p); }

void
wr16(unsigned char* p, uint16_t v)
{ elf::Swap<16, false>::writeval(p, v); }

// A Thumb-2 pair in little-endian halfword order.
void
wr_thumb(unsigned char* p, uint32_t w)
{
  elf::Swap<16, false>::writeval(p, static_cast<uint16_t>(w >> 16));
  elf::Swap<16, false>::writeval(p + 2, static_cast<uint16_t>(w));
}

uint32_t
rd_thumb(const unsigned char* p)
{
  return (static_cast<uint32_t>(elf::Swap<16, false>::readval(p)) << 16)
         | elf::Swap<16, false>::readval(p + 2);
}

TEST(ArmRelocData, SmallFields)
{
  unsigned char b[4] = {};
  // ABS8: -1 fits as 0xff; 256 and -129 overflow.
  EXPECT_EQ(F::abs8(b, Plain{ 0xffffffffU }), ARM_STATUS_OKAY);
  EXPECT_EQ(b[0], 0xff);
  b[0] = 0;
  EXPECT_EQ(F::abs8(b, Plain{ 256 }), ARM_STATUS_OVERFLOW);
  b[0] = 0;
  EXPECT_EQ(F::abs8(b, Plain{ static_cast<uint32_t>(-129) }), ARM_STATUS_OVERFLOW);
  // The stored byte is a signed addend.
  b[0] = 0xfe;
  EXPECT_EQ(F::abs8(b, Plain{ 10 }), ARM_STATUS_OKAY);
  EXPECT_EQ(b[0], 8);

  // ABS16 in both byte orders.
  std::memset(b, 0, 4);
  b[0] = 0x02;
  EXPECT_EQ(F::abs16(b, Plain{ 0x1234 }), ARM_STATUS_OKAY);
  EXPECT_EQ(b[0], 0x36);
  EXPECT_EQ(b[1], 0x12);
  std::memset(b, 0, 4);
  EXPECT_EQ(FB::abs16(b, Plain{ 0x1234 }), ARM_STATUS_OKAY);
  EXPECT_EQ(b[0], 0x12);
  EXPECT_EQ(b[1], 0x34);
  EXPECT_EQ(F::abs16(b, Plain{ 0x10000 }), ARM_STATUS_OVERFLOW);
}

TEST(ArmRelocData, Words)
{
  unsigned char b[4];
  // ABS32 against a Thumb function at 0x8000 with addend 0: 0x8001; the
  // NOI form leaves the bit out.
  wr32(b, 0);
  F::abs32(b, Plain{ 0x8000 }, 1);
  EXPECT_EQ(rd32(b), 0x8001u);
  wr32(b, 0);
  F::abs32(b, Plain{ 0x8000 }, 0);
  EXPECT_EQ(rd32(b), 0x8000u);
  // Addend taken from the field.
  wr32(b, 0x10);
  F::abs32(b, Plain{ 0x8000 }, 0);
  EXPECT_EQ(rd32(b), 0x8010u);
  // REL32 = ((S + A) | T) - P.
  wr32(b, 4);
  F::rel32(b, Plain{ 0x9000 }, 1, 0x8000);
  EXPECT_EQ(rd32(b), 0x1005u);
  // Big-endian word.
  std::memset(b, 0, 4);
  FB::abs32(b, Plain{ 0x11223344 }, 0);
  EXPECT_EQ(b[0], 0x11);
  EXPECT_EQ(b[3], 0x44);
  // Caller-computed values are added to the stored addend.
  wr32(b, 8);
  F::add_to_word(b, 0x100);
  EXPECT_EQ(rd32(b), 0x108u);
}

TEST(ArmRelocData, Prel31)
{
  unsigned char b[4];
  // Stored 0x7ffffffc is addend -4; bit 31 is kept.
  wr32(b, 0xfffffffcU);
  EXPECT_EQ(F::prel31(b, Plain{ 0x9000 }, 0, 0x8000), ARM_STATUS_OKAY);
  EXPECT_EQ(rd32(b), 0x80000000u | (0x9000 - 4 - 0x8000));
  wr32(b, 0);
  EXPECT_EQ(F::prel31(b, Plain{ 0x8000 }, 0, 0x9000), ARM_STATUS_OKAY);
  EXPECT_EQ(rd32(b), 0x7ffff000u);
  wr32(b, 0);
  EXPECT_EQ(F::prel31(b, Plain{ 0x40000000U }, 0, 0), ARM_STATUS_OVERFLOW);
}

TEST(ArmRelocInsn, MovwMovt)
{
  unsigned char b[4];
  // movw r0, #0 / movt r0, #0 for 0x12345678.
  wr32(b, 0xe3000000);
  F::movw(b, Plain{ 0x12345678 }, 0, 0, false);
  EXPECT_EQ(rd32(b), 0xe3050678u);
  wr32(b, 0xe3400000);
  F::movt(b, Plain{ 0x12345678 }, 0);
  EXPECT_EQ(rd32(b), 0xe3410234u);
  // A Thumb function gets bit 0 in the MOVW half.
  wr32(b, 0xe3000000);
  F::movw(b, Plain{ 0x12345678 }, 1, 0, false);
  EXPECT_EQ(rd32(b) & 0xfff, 0x679u);
  // The addend is the signed immediate: 0xfffc is -4.
  wr32(b, 0xe30f0ffc);
  F::movw(b, Plain{ 0x1000 }, 0, 0, false);
  EXPECT_EQ(F::arm_movw_immediate(rd32(b)), 0x0ffcu);
  // The checked form overflows outside a signed 16-bit value.
  wr32(b, 0xe3000000);
  EXPECT_EQ(F::movw(b, Plain{ 0x10000 }, 0, 0, true), ARM_STATUS_OVERFLOW);
  wr32(b, 0xe3000000);
  EXPECT_EQ(F::movw(b, Plain{ 0x10000 }, 0, 0x9000, true), ARM_STATUS_OKAY);
  EXPECT_EQ(F::arm_movw_immediate(rd32(b)), 0x7000u);
}

TEST(ArmRelocThumb, MovwMovtAndThumb16)
{
  unsigned char b[4];
  // movw r0, #0 (f240 0000) / movt r0, #0 (f2c0 0000).
  wr_thumb(b, 0xf2400000);
  F::thm_movw(b, Plain{ 0x12345678 }, 1, 0, false);
  EXPECT_EQ(F::thumb_movw_immediate(rd_thumb(b)), 0x5679u);
  EXPECT_EQ(rd_thumb(b), 0xf2456079u);
  wr_thumb(b, 0xf2c00000);
  F::thm_movt(b, Plain{ 0x12345678 }, 0);
  EXPECT_EQ(rd_thumb(b), 0xf2c12034u);
  // Big-endian keeps the halfword order, swaps within each halfword.
  std::memset(b, 0, 4);
  b[0] = 0xf2;
  b[1] = 0x40;
  FB::thm_movw(b, Plain{ 0xffff }, 0, 0, false);
  EXPECT_EQ(b[0], 0xf6);
  EXPECT_EQ(b[1], 0x4f);
  EXPECT_EQ(b[2], 0x70);
  EXPECT_EQ(b[3], 0xff);

  // THM_ABS5 keeps the register fields.
  unsigned char h[2];
  wr16(h, 0x683f);
  EXPECT_EQ(F::thm_abs5(h, Plain{ 5 }), ARM_STATUS_OKAY);
  EXPECT_EQ(rd16(h), 0x697fu);
  wr16(h, 0x6800);
  EXPECT_EQ(F::thm_abs5(h, Plain{ 16 }), ARM_STATUS_OVERFLOW);
}

TEST(ArmRelocThumb, ShortBranchesAndPc8)
{
  unsigned char h[2];
  struct Case
  {
    const char* what;
    uint16_t insn;
    uint32_t s;
    uint32_t p;
    int kind;  // 0 jump6, 1 jump8, 2 jump11, 3 pc8
    Arm_reloc_status status;
    uint16_t result;  // checked when OKAY
  };
  const Case cases[] = {
    { "cbz 126 ahead", 0xb100, 0x1000 + 126, 0x1000, 0, ARM_STATUS_OKAY, 0xb3f8 },
    { "cbz 128 ahead", 0xb100, 0x1000 + 128, 0x1000, 0, ARM_STATUS_OVERFLOW, 0 },
    { "cbz 2 behind", 0xb100, 0x1000 - 2, 0x1000, 0, ARM_STATUS_OVERFLOW, 0 },
    { "b<c> 254 ahead", 0xd000, 0x1000 + 254, 0x1000, 1, ARM_STATUS_OKAY, 0xd07f },
    { "b<c> 256 behind", 0xd000, 0x1000 - 256, 0x1000, 1, ARM_STATUS_OKAY, 0xd080 },
    { "b<c> 256 ahead", 0xd000, 0x1000 + 256, 0x1000, 1, ARM_STATUS_OVERFLOW, 0 },
    { "b 2046 ahead", 0xe000, 0x1000 + 2046, 0x1000, 2, ARM_STATUS_OKAY, 0xe3ff },
    { "b 2048 behind", 0xe000, 0x1000 - 2048, 0x1000, 2, ARM_STATUS_OKAY, 0xe400 },
    { "b 2048 ahead", 0xe000, 0x1000 + 2048, 0x1000, 2, ARM_STATUS_OVERFLOW, 0 },
    { "ldr pc8 1020", 0x4800, 0x1000 + 1020, 0x1002, 3, ARM_STATUS_OKAY, 0x48ff },
    { "ldr pc8 1024", 0x4800, 0x1000 + 1024, 0x1000, 3, ARM_STATUS_OVERFLOW, 0 },
    { "ldr pc8 behind", 0x4800, 0x1000 - 8, 0x1000, 3, ARM_STATUS_OVERFLOW, 0 },
  };
  for (const Case& c : cases)
    {
      wr16(h, c.insn);
      Arm_reloc_status st;
      switch (c.kind)
        {
        case 0:
          st = F::thm_jump6(h, Plain{ c.s }, c.p);
          break;
        case 1:
          st = F::thm_jump8(h, Plain{ c.s }, c.p);
          break;
        case 2:
          st = F::thm_jump11(h, Plain{ c.s }, c.p);
          break;
        default:
          st = F::thm_pc8(h, Plain{ c.s }, c.p);
          break;
        }
      EXPECT_EQ(st, c.status) << c.what;
      if (c.status == ARM_STATUS_OKAY)
        EXPECT_EQ(rd16(h), c.result) << c.what;
    }
  // A negative PC8 distance is never written as its absolute value.
  wr16(h, 0x4800);
  F::thm_pc8(h, Plain{ 0x1000 - 8 }, 0x1000);
  EXPECT_NE(rd16(h), 0x4802u);
}

TEST(ArmRelocThumb, AluPrelAndPc12)
{
  unsigned char b[4];
  // adr.w r0, label (addw r0, pc, #0): forward and backward.
  wr_thumb(b, 0xf20f0000);
  EXPECT_EQ(F::thm_alu_prel_11_0(b, Plain{ 0x1000 + 0x123 }, 0, 0x1002), ARM_STATUS_OKAY);
  EXPECT_EQ(rd_thumb(b), 0xf20f1023u);
  wr_thumb(b, 0xf20f0000);
  EXPECT_EQ(F::thm_alu_prel_11_0(b, Plain{ 0x1000 - 0x804 }, 0, 0x1000), ARM_STATUS_OKAY);
  EXPECT_EQ(rd_thumb(b), 0xf6af0004u);  // subw r0, pc, #0x804
  wr_thumb(b, 0xf20f0000);
  EXPECT_EQ(F::thm_alu_prel_11_0(b, Plain{ 0x3000 }, 0, 0x1000), ARM_STATUS_OVERFLOW);
  // ldr.w r0, [pc, #-0] with the U bit clear: negative addend, forward value.
  wr_thumb(b, 0xf85f0004);
  EXPECT_EQ(F::thm_pc12(b, Plain{ 0x1100 }, 0x1002), ARM_STATUS_OKAY);
  EXPECT_EQ(rd_thumb(b), 0xf8df00fcu);
  wr_thumb(b, 0xf8df0000);
  EXPECT_EQ(F::thm_pc12(b, Plain{ 0x800 }, 0x1000), ARM_STATUS_OKAY);
  EXPECT_EQ(rd_thumb(b), 0xf85f0800u);
}

TEST(ArmRelocInsn, Abs12AndGroups)
{
  unsigned char b[4];
  wr32(b, 0xe59f0004);  // ldr r0, [pc, #4] as an absolute 12-bit field
  EXPECT_EQ(F::abs12(b, Plain{ 0x100 }), ARM_STATUS_OKAY);
  EXPECT_EQ(rd32(b), 0xe59f0104u);
  wr32(b, 0xe59f0000);
  EXPECT_EQ(F::abs12(b, Plain{ 0x800 }), ARM_STATUS_OVERFLOW);

  // ALU G0 of 0x12345 (ADD): chunk shift 10, immediate 0x48 rotated by 22;
  // the residual 0x345 overflows the checked form only.
  wr32(b, 0xe28f0000);  // add r0, pc, #0
  EXPECT_EQ(F::arm_grp_alu(b, Plain{ 0x12345 }, 0, 0, 0, true), ARM_STATUS_OVERFLOW);
  EXPECT_EQ(rd32(b), 0xe28f0000u);
  EXPECT_EQ(F::arm_grp_alu(b, Plain{ 0x12345 }, 0, 0, 0, false), ARM_STATUS_OKAY);
  EXPECT_EQ(rd32(b), 0xe28f0000u | 0x48u | (11u << 8));
  // G1 takes the next chunk; a negative value turns ADD into SUB.
  wr32(b, 0xe28f0000);
  EXPECT_EQ(F::arm_grp_alu(b, Plain{ 0x12345 }, 1, 0, 0, false), ARM_STATUS_OKAY);
  EXPECT_EQ(rd32(b) & 0xfff, 0xd1u | (15u << 8));  // 0x344 = 0xd1 << 2
  wr32(b, 0xe28f0000);
  EXPECT_EQ(F::arm_grp_alu(b, Plain{ 0 }, 0, 0, 0x10, true), ARM_STATUS_OKAY);
  EXPECT_EQ(rd32(b), 0xe24f0010u);
  // Not an ADD or SUB.
  wr32(b, 0xe3a00000);
  EXPECT_EQ(F::arm_grp_alu(b, Plain{ 0 }, 0, 0, 0, true), ARM_STATUS_BAD_OPCODE);

  // LDR G0: U bit follows the sign.
  wr32(b, 0xe59f0000);
  EXPECT_EQ(F::arm_grp_ldr(b, Plain{ 0x1000 - 0x10 }, 0, 0x1000), ARM_STATUS_OKAY);
  EXPECT_EQ(rd32(b), 0xe51f0010u);
  wr32(b, 0xe59f0000);
  EXPECT_EQ(F::arm_grp_ldr(b, Plain{ 0x2000 }, 0, 0), ARM_STATUS_OVERFLOW);
  // LDRS G0 splits the value in two nibbles.
  wr32(b, 0xe1df00b0);
  EXPECT_EQ(F::arm_grp_ldrs(b, Plain{ 0xab }, 0, 0), ARM_STATUS_OKAY);
  EXPECT_EQ(rd32(b), 0xe1df0abbu);
  // LDC G0: a residual of 0x3fe is not a multiple of 4.
  wr32(b, 0xed9f0a00);
  EXPECT_EQ(F::arm_grp_ldc(b, Plain{ 0x3fe }, 0, 0), ARM_STATUS_OVERFLOW);
  EXPECT_EQ(F::arm_grp_ldc(b, Plain{ 0x3fc }, 0, 0), ARM_STATUS_OKAY);
  EXPECT_EQ(rd32(b), 0xed9f0affu);

  // V4BX: BX r3 becomes MOV pc, r3 under its own condition.
  wr32(b, 0x012fff13);
  EXPECT_EQ(F::v4bx(b), ARM_STATUS_OKAY);
  EXPECT_EQ(rd32(b), 0x01a0f003u);
  wr32(b, 0xe1a00000);
  EXPECT_EQ(F::v4bx(b), ARM_STATUS_BAD_OPCODE);
}

const Arm_branch_arch v4t = Arm_branch_arch::for_cpu_arch(2, false);
const Arm_branch_arch v5te = Arm_branch_arch::for_cpu_arch(4, false);
const Arm_branch_arch v6 = Arm_branch_arch::for_cpu_arch(6, false);
const Arm_branch_arch v7 = Arm_branch_arch::for_cpu_arch(10, false);

TEST(ArmBranch, ArmBranches)
{
  struct Case
  {
    const char* what;
    unsigned int r_type;
    uint32_t insn;
    uint32_t s;
    uint32_t t;
    Arm_branch_arch arch;
    Arm_reloc_status status;
    uint32_t result;
  };
  // P = 0x8000; BL/B with field -2 (addend -8).
  const Case cases[] = {
    { "bl arm", elf::R_ARM_CALL, 0xebfffffe, 0x9000, 0, v7, ARM_STATUS_OKAY, 0xeb0003fe },
    { "bl thumb v5te becomes blx, H from bit 1", elf::R_ARM_CALL, 0xebfffffe, 0x9002, 1, v5te,
      ARM_STATUS_OKAY, 0xfb0003fe },
    { "bl thumb v4t needs a veneer", elf::R_ARM_CALL, 0xebfffffe, 0x9000, 1, v4t,
      ARM_STATUS_NEEDS_VENEER, 0 },
    { "b thumb needs a veneer", elf::R_ARM_JUMP24, 0xeafffffe, 0x9000, 1, v7,
      ARM_STATUS_NEEDS_VENEER, 0 },
    { "blx arm goes back to bl", elf::R_ARM_CALL, 0xfafffffe, 0x9000, 0, v7, ARM_STATUS_OKAY,
      0xeb0003fe },
    { "conditional b", elf::R_ARM_JUMP24, 0x0afffffe, 0x7000, 0, v7, ARM_STATUS_OKAY,
      0x0afffbfe },
    { "conditional bl by jump24", elf::R_ARM_JUMP24, 0x1bfffffe, 0x9000, 0, v7,
      ARM_STATUS_OKAY, 0x1b0003fe },
    { "call on conditional bl", elf::R_ARM_CALL, 0x0bfffffe, 0x9000, 0, v7,
      ARM_STATUS_BAD_OPCODE, 0 },
    { "jump24 on blx", elf::R_ARM_JUMP24, 0xfafffffe, 0x9000, 0, v7, ARM_STATUS_BAD_OPCODE,
      0 },
    { "plt32 on b", elf::R_ARM_PLT32, 0xeafffffe, 0x9000, 0, v7, ARM_STATUS_OKAY, 0xea0003fe },
    { "out of reach", elf::R_ARM_CALL, 0xebfffffe, 0x8000 + 0x2000008, 0, v7,
      ARM_STATUS_OVERFLOW, 0 },
    { "last in reach", elf::R_ARM_CALL, 0xebfffffe, 0x8000 + 0x2000004, 0, v7,
      ARM_STATUS_OKAY, 0xeb7fffff },
  };
  for (const Case& c : cases)
    {
      unsigned char b[4];
      wr32(b, c.insn);
      Arm_reloc_status st = F::arm_branch(b, c.r_type, Plain{ c.s }, c.s, 0x8000, c.t, false,
                                          c.arch, false);
      EXPECT_EQ(st, c.status) << c.what;
      if (c.status == ARM_STATUS_OKAY)
        EXPECT_EQ(rd32(b), c.result) << c.what << std::hex << " got " << rd32(b);
    }

  // Weak undefined: NOP with v7, MOV r0, r0 with v5te, condition kept.
  unsigned char b[4];
  wr32(b, 0x1bfffffe);
  F::arm_branch(b, elf::R_ARM_JUMP24, Plain{ 0 }, 0, 0x8000, 0, true, v7, false);
  EXPECT_EQ(rd32(b), 0x1320f000u);
  wr32(b, 0xebfffffe);
  F::arm_branch(b, elf::R_ARM_CALL, Plain{ 0 }, 0, 0x8000, 0, true, v5te, false);
  EXPECT_EQ(rd32(b), 0xe1a00000u);

  // A veneer, when one is offered, takes the branch.
  struct Offer
  {
    bool operator()(unsigned int, uint32_t, uint32_t, bool, int32_t a, uint32_t* target,
                    bool* thumb) const
    {
      *target = 0x8100 + static_cast<uint32_t>(a);
      *thumb = false;
      return true;
    }
  };
  wr32(b, 0xeafffffe);
  EXPECT_EQ(F::arm_branch(b, elf::R_ARM_JUMP24, Plain{ 0x9001 }, 0x9001, 0x8000, 1, false, v7,
                          false, Offer()),
            ARM_STATUS_OKAY);
  EXPECT_EQ(rd32(b), 0xea00003eu);
}

TEST(ArmBranch, ThumbBranches)
{
  struct Case
  {
    const char* what;
    unsigned int r_type;
    uint32_t insn;
    uint32_t s;
    uint32_t t;
    Arm_branch_arch arch;
    Arm_reloc_status status;
    uint32_t result;
  };
  // P = 0x8000; BL with addend -4 (f7ff fffe).
  const Case cases[] = {
    { "bl thumb", elf::R_ARM_THM_CALL, 0xf7fffffe, 0x9001, 1, v7, ARM_STATUS_OKAY,
      0xf000fffe },
    { "bl thumb behind", elf::R_ARM_THM_CALL, 0xf7fffffe, 0x7001, 1, v7, ARM_STATUS_OKAY,
      0xf7fefffe },
    { "bl arm becomes blx", elf::R_ARM_THM_CALL, 0xf7fffffe, 0x9000, 0, v7, ARM_STATUS_OKAY,
      0xf000effe },
    { "bl arm without blx needs a veneer", elf::R_ARM_THM_CALL, 0xf7fffffe, 0x9000, 0, v4t,
      ARM_STATUS_NEEDS_VENEER, 0 },
    { "b.w arm needs a veneer", elf::R_ARM_THM_JUMP24, 0xf7ffbffe, 0x9000, 0, v7,
      ARM_STATUS_NEEDS_VENEER, 0 },
    { "b.w thumb", elf::R_ARM_THM_JUMP24, 0xf7ffbffe, 0x9001, 1, v7, ARM_STATUS_OKAY,
      0xf000bffe },
    { "jump24 on blx", elf::R_ARM_THM_JUMP24, 0xf7ffeffe, 0x9001, 1, v7,
      ARM_STATUS_BAD_OPCODE, 0 },
    { "0x400000 without thumb-2", elf::R_ARM_THM_CALL, 0xf7fffffe, 0x8000 + 0x400004 + 1, 1,
      v6, ARM_STATUS_OVERFLOW, 0 },
    { "0x400000 with thumb-2", elf::R_ARM_THM_CALL, 0xf7fffffe, 0x8000 + 0x400004 + 1, 1, v7,
      ARM_STATUS_OKAY, 0xf000f000 },
  };
  for (const Case& c : cases)
    {
      unsigned char b[4];
      wr_thumb(b, c.insn);
      Arm_reloc_status st = F::thumb_branch(b, c.r_type, Plain{ c.s & ~1U }, c.s, 0x8000, c.t,
                                            false, c.arch, false);
      EXPECT_EQ(st, c.status) << c.what;
      if (c.status == ARM_STATUS_OKAY)
        EXPECT_EQ(rd_thumb(b), c.result) << c.what << std::hex << " got " << rd_thumb(b);
    }

  // BLX to ARM code: the target's bit 1 follows P's.
  unsigned char b[4];
  wr_thumb(b, 0xf7fffffe);
  EXPECT_EQ(F::thumb_branch(b, elf::R_ARM_THM_CALL, Plain{ 0x9000 }, 0x9000, 0x8002, 0, false,
                            v7, false),
            ARM_STATUS_OKAY);
  EXPECT_EQ(F::thumb32_branch_offset(static_cast<uint16_t>(rd_thumb(b) >> 16),
                                     static_cast<uint16_t>(rd_thumb(b))),
            0x9000 - 4 + 2 - 0x8002);
  EXPECT_EQ(rd_thumb(b) & 0x1000, 0u);

  // The obsolete XPC22 on a BLX to a Thumb target turns into a BL.
  bool warned = false;
  wr_thumb(b, 0xf7ffeffe);
  EXPECT_EQ(F::thumb_branch(b, elf::R_ARM_THM_XPC22, Plain{ 0x9000 }, 0x9001, 0x8000, 1, false,
                            v7, false, &warned),
            ARM_STATUS_OKAY);
  EXPECT_TRUE(warned);
  EXPECT_EQ(rd_thumb(b), 0xf000fffeu);

  // Weak undefined: NOP.W with v7, a branch over a 16-bit NOP with v6.
  wr_thumb(b, 0xf7fffffe);
  F::thumb_branch(b, elf::R_ARM_THM_CALL, Plain{ 0 }, 0, 0x8000, 0, true, v7, false);
  EXPECT_EQ(rd_thumb(b), 0xf3af8000u);
  wr_thumb(b, 0xf7fffffe);
  F::thumb_branch(b, elf::R_ARM_THM_CALL, Plain{ 0 }, 0, 0x8000, 0, true, v6, false);
  EXPECT_EQ(rd_thumb(b), 0xe000bf00u);

  // Big-endian halfwords.
  unsigned char be[4] = { 0xf7, 0xff, 0xff, 0xfe };
  EXPECT_EQ(FB::thumb_branch(be, elf::R_ARM_THM_CALL, Plain{ 0x9000 }, 0x9001, 0x8000, 1,
                             false, v7, false),
            ARM_STATUS_OKAY);
  EXPECT_EQ(be[0], 0xf0);
  EXPECT_EQ(be[1], 0x00);
  EXPECT_EQ(be[2], 0xff);
  EXPECT_EQ(be[3], 0xfe);
}

TEST(ArmBranch, ThumbConditional)
{
  unsigned char b[4];
  // beq.w with addend -4 (f43f affe); P = 0x8000.
  wr_thumb(b, 0xf43faffe);
  EXPECT_EQ(F::thumb_conditional_branch(b, Plain{ 0x8000 + 0xffffe + 4 }, 0x8000, 1),
            ARM_STATUS_OKAY);
  EXPECT_EQ(rd_thumb(b), 0xf03fafffu);
  wr_thumb(b, 0xf43faffe);
  EXPECT_EQ(F::thumb_conditional_branch(b, Plain{ 0x8000 + 0x100004 }, 0x8000, 1),
            ARM_STATUS_OVERFLOW);
  wr_thumb(b, 0xf43faffe);
  EXPECT_EQ(F::thumb_conditional_branch(b, Plain{ 0x7000 }, 0x8000, 1), ARM_STATUS_OKAY);
  EXPECT_EQ(rd_thumb(b), 0xf43eaffeu);
  bool to_arm = false;
  wr_thumb(b, 0xf43faffe);
  EXPECT_EQ(F::thumb_conditional_branch(b, Plain{ 0x9000 }, 0x8000, 0, &to_arm),
            ARM_STATUS_BAD_OPCODE);
  EXPECT_TRUE(to_arm);
  EXPECT_EQ(rd_thumb(b), 0xf43faffeu);
}

TEST(ArmRelocFlags, ReferenceKinds)
{
  const struct
  {
    unsigned int r_type;
    int flags;
  } cases[] = {
    { elf::R_ARM_NONE, 0 },         { elf::R_ARM_ABS32, 1 },      { elf::R_ARM_GOT_PREL, 1 },
    { elf::R_ARM_REL32, 2 },        { elf::R_ARM_ALU_PC_G0, 2 },  { elf::R_ARM_THM_MOVW_BREL, 2 },
    { elf::R_ARM_GOTOFF12, 2 },     { elf::R_ARM_CALL, 10 },      { elf::R_ARM_PREL31, 10 },
    { elf::R_ARM_THM_JUMP8, 10 },   { elf::R_ARM_TLS_IE32, 4 },   { elf::R_ARM_TARGET1, 0 },
    { elf::R_ARM_TLS_GOTDESC, 0 },  { elf::R_ARM_TLS_LDO12, 0 },  { 200, 0 },
  };
  for (const auto& c : cases)
    EXPECT_EQ(arm_reloc_reference_flags(c.r_type), c.flags) << c.r_type;
}

} // namespace
