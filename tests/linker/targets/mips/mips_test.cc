// The MIPS architecture model (machines from e_flags, the single-walk
// extension chains, ISA-extension codes), the MIPS16/microMIPS instruction
// shuffle and the GOT bookkeeping, where the end-to-end links do not reach
// every row.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "linker/targets/mips/mips-arch.h"
#include "linker/targets/mips/mips-got.h"
#include "linker/targets/mips/mips-reloc.h"

namespace
{

using namespace quarn;

TEST(Mips_arch, machine_from_flags)
{
  struct Row
  {
    uint32_t flags;
    uint32_t machine;
    const char* name;
  } rows[] = {
    { 0x00000000, 3000, "mips:3000" },   { 0x70001000, 33, "mips:isa32r2" },
    { 0x808b0000, 6501, "mips:octeon" }, { 0xa0000000, 69, "mips:isa64r6" },
    { 0xb0000000, 3000, "mips:3000" },   { 0x60a30000, 3004, "mips:gs464e" },
  };
  for (const Row& row : rows)
    {
      EXPECT_EQ(row.machine, mips_mach_from_flags(row.flags)) << std::hex << row.flags;
      EXPECT_STREQ(row.name, mips_arch_name_from_flags(row.flags)) << std::hex << row.flags;
    }
}

TEST(Mips_arch, extension_chains_walk_once)
{
  Mips_machine_extensions ext;
  struct Row
  {
    uint32_t base, extension;
    bool extends;
  } rows[] = {
    { 65, 6503, true },  // 6503, 6502, 6601, 6501, 65
    { 6503, 65, false },
    { 32, 69, false },   // 69 extends nothing
    { 32, 65, true },    // through the MIPS32-to-MIPS64 rule
    { 3000, 5, true },   // 5, 8000, 4000, 6000, 3000
    { 33, 32, false },
    { 4000, 4000, true },
  };
  for (const Row& row : rows)
    EXPECT_EQ(row.extends, ext.extends(row.base, row.extension))
        << row.base << " by " << row.extension;
}

TEST(Mips_arch, isa_extension_codes_and_raising)
{
  EXPECT_EQ(3000u, mips_machine_of_isa_extension(19));
  EXPECT_EQ(19u, mips_isa_extension_of_machine(6503));
  EXPECT_EQ(1u, mips_isa_extension_of_machine(887682));
  EXPECT_EQ(0u, mips_isa_extension_of_machine(3000));
  EXPECT_STREQ("unknown", mips_fp_abi_name(0));

  Mips_machine_extensions ext;
  Mips_abiflags record;
  record.isa_level = 64;
  record.isa_rev = 1;
  mips_raise_abiflags_isa(ext, "x.o", 0x70001000, &record);  // MIPS32R2: not lower
  EXPECT_EQ(64, record.isa_level);
  EXPECT_EQ(1, record.isa_rev);
  record.isa_level = 32;
  mips_raise_abiflags_isa(ext, "x.o", 0x70001000, &record);
  EXPECT_EQ(32, record.isa_level);
  EXPECT_EQ(2, record.isa_rev);
  mips_raise_abiflags_isa(ext, "x.o", 0x808b0000, &record);  // Octeon
  EXPECT_EQ(5u, record.isa_ext);
}

TEST(Mips_arch, thirty_two_bit_tests)
{
  EXPECT_TRUE(mips_flags_are_32bit(0x80000100));   // 32BITMODE
  EXPECT_TRUE(mips_flags_are_32bit(0x80001000));   // O32 ABI
  EXPECT_FALSE(mips_flags_are_32bit(0x80000020));  // n32 on MIPS64R2
  EXPECT_TRUE(mips_is_32bit_isa(0x90000000));
}

// Unshuffling then shuffling gives back the bytes, in both byte orders,
// and the MIPS16 JAL target pieces land in bits 0-25.
template<bool big_endian>
void
check_shuffle()
{
  const unsigned int types[] = { 100, 101, 105, 112, 133, 134, 141, 172 };
  const unsigned char input[4] = { 0x1b, 0xa7, 0x5c, 0x3e };
  for (unsigned int t : types)
    {
      unsigned char bytes[4];
      std::memcpy(bytes, input, 4);
      mips_unshuffle<big_endian>(bytes, t);
      mips_shuffle<big_endian>(bytes, t);
      EXPECT_EQ(0, std::memcmp(bytes, input, 4)) << "type " << t;
    }
  // A MIPS16 JAL 0x1c00 | (b << 5) | a, target low half c: the value holds
  // the opcode, then a, b and c as bits 21-25, 16-20 and 0-15.
  unsigned char jal[4];
  elf::Swap<16, big_endian>::writeval(jal, 0x1800 | (0x03 << 5) | 0x05);
  elf::Swap<16, big_endian>::writeval(jal + 2, 0x1234);
  mips_unshuffle<big_endian>(jal, 100);
  const uint32_t value = elf::Swap<32, big_endian>::readval(jal);
  EXPECT_EQ(0x18a31234u, value);
}

TEST(Mips_reloc, shuffle_round_trip)
{
  check_shuffle<false>();
  check_shuffle<true>();
  // 139 and 140 name 16-bit instructions: left alone.
  unsigned char bytes[4] = { 1, 2, 3, 4 };
  mips_unshuffle<false>(bytes, 139);
  EXPECT_EQ(1, bytes[0]);
  EXPECT_EQ(4, bytes[3]);
}

TEST(Mips_reloc, lo16_partners)
{
  EXPECT_TRUE(matches_lo16_partner(64, 65));
  EXPECT_TRUE(matches_lo16_partner(9, 6));
  EXPECT_FALSE(matches_lo16_partner(9, 105));
  EXPECT_FALSE(matches_lo16_partner(104, 6));
}

} // namespace

// The GOT bookkeeping that the links reach only in part: the words of each
// TLS kind, the one module entry of a GOT, and the page estimate of an
// addend range.
TEST(Mips_got, tls_kinds_and_words)
{
  struct Row
  {
    unsigned int r_type;
    unsigned int kind;
    unsigned int words;
  } rows[] = {
    { elf::R_MIPS_TLS_GD, TLS_KIND_GD, 2 },       { elf::R_MICROMIPS_TLS_GD, TLS_KIND_GD, 2 },
    { elf::R_MIPS16_TLS_LDM, TLS_KIND_LDM, 2 },   { elf::R_MIPS_TLS_GOTTPREL, TLS_KIND_IE, 1 },
    { elf::R_MIPS16_TLS_GOTTPREL, TLS_KIND_IE, 1 },
  };
  for (const Row& row : rows)
    {
      EXPECT_EQ(row.kind, mips_tls_kind(row.r_type)) << row.r_type;
      EXPECT_EQ(row.words, mips_tls_got_entries(row.kind)) << row.r_type;
    }
  EXPECT_EQ(unsigned(TLS_KIND_NONE), mips_tls_kind(elf::R_MIPS_GOT16));
}

TEST(Mips_got, one_module_entry_per_got)
{
  // Local-dynamic references of different objects and addends are one slot.
  Mips_got_layout<32, false> g;
  Mips_relobj<32, false>* a = reinterpret_cast<Mips_relobj<32, false>*>(0x1000);
  Mips_relobj<32, false>* b = reinterpret_cast<Mips_relobj<32, false>*>(0x2000);
  EXPECT_TRUE(g.insert_slot({ 0, 0, a, nullptr, TLS_KIND_LDM, false, -1U }));
  EXPECT_FALSE(g.insert_slot({ 16, 0, b, nullptr, TLS_KIND_LDM, false, -1U }));
  ASSERT_EQ(1u, g.slots.size());
  g.count_slot(g.slots[0]);
  EXPECT_EQ(2u, g.tls_count);
  EXPECT_EQ(0u, g.local_count);
  EXPECT_EQ(16u, g.bytes());
}

TEST(Mips_got, page_estimate_of_a_range)
{
  struct Row
  {
    int32_t low, high;
    uint32_t pages;
  } rows[] = {
    { 0x10, 0x10, 1 },     { 0x10, 0x20, 2 },        { 0, 0x18000, 3 },
    { 0, 0xffff, 2 },      { -0x8000, 0x8000, 2 },   { 0, 0x10000, 2 },
  };
  for (const Row& row : rows)
    EXPECT_EQ(row.pages, (Mips_got_page_span{ row.low, row.high }.pages()))
        << std::hex << row.low << ".." << row.high;
}
