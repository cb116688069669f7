// The PowerPC instruction rewrites (thread-pointer accesses to D-form,
// pc-relative access folding, TOC base rebasing), the split-stack prologue
// adjustment, and the flavour-dependent answers of the target, where the
// end-to-end links do not reach every case.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "elf/swap.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/output/dynamic.h"
#include "linker/output/output-file.h"
#include "linker/reloc/target-select.h"
#include "linker/symbols/stringpool.h"
#include "linker/targets/powerpc/powerpc.h"

namespace
{

using namespace quarn;

// Link parameters of a 64-bit big-endian PowerPC link with the given extra
// words on the command line.
class Scoped_powerpc_link
{
 public:
  Scoped_powerpc_link() : saved_(quarn::link_parameters)
  {
    static Link_parameters* parameters = []() {
      auto* p = new Link_parameters;
      p->set_errors(new Diagnostics("quarn"));
      auto* c = new Link_command_line;
      const char* words[] = { "quarn", "--split-stack-adjust-size=0x4000", "x.o" };
      c->parse_command_line(3, words);
      p->set_options(&c->options());
      const Link_parameters* previous = link_parameters;
      link_parameters = p;
      p->set_target(find_target_by_format_name("elf64-powerpc"));
      link_parameters = previous;
      return p;
    }();
    link_parameters = parameters;
  }

  ~Scoped_powerpc_link() { link_parameters = this->saved_; }

  Target_powerpc<64, true>* target() const
  {
    return static_cast<Target_powerpc<64, true>*>(
        const_cast<Target*>(&link_parameters->target()));
  }

 private:
  const Link_parameters* saved_;
};

TEST(Powerpc_insn, ThreadPointerAccessBecomesDForm)
{
  struct Case
  {
    uint32_t insn;
    unsigned int reg;
    uint32_t expected;
  };
  const Case cases[] = {
    { 0x7c636a14, 13, 0x38630000 }, // add 3,3,13 -> addi 3,3,0
    { 0x7d2d4a14, 13, 0x39290000 }, // add 9,13,9 -> addi 9,9,0 (RB moves to RA)
    { 0x7c63682e, 13, 0x80630000 }, // lwzx 3,3,13 -> lwz 3,0(3)
    { 0x7c63692e, 13, 0x90630000 }, // stwx 3,3,13 -> stw 3,0(3)
    { 0x7c63682a, 13, 0xe8630000 }, // ldx 3,3,13 -> ld 3,0(3)
    { 0x7c63692a, 13, 0xf8630000 }, // stdx 3,3,13 -> std 3,0(3)
    { 0x7c636aaa, 13, 0xe8630002 }, // lwax 3,3,13 -> lwa 3,0(3)
    { 0x7c631214, 2, 0x38630000 },  // 32-bit add 3,3,2
    { 0x7c632214, 13, 0 },          // add 3,3,4: no thread pointer
    { 0x7c636b78, 13, 0 },          // or: not an access
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, Powerpc_insn::tp_access_to_dform(c.insn, c.reg))
        << std::hex << c.insn;
}

TEST(Powerpc_insn, PcrelAccessFolding)
{
  // pld 9 (prefix 0x04100000, suffix ld 9) followed by accesses through r9.
  const uint64_t pld9 = (uint64_t(0x04100000) << 32) | 0xe5200000;
  struct Case
  {
    uint32_t insn;
    bool folds;
    uint64_t pair;
  };
  const Case cases[] = {
    // lwz 3,0(9): a prefixed load of r3, prefix type 2.
    { 0x80690000, true, (uint64_t(0x06100000) << 32) | 0x80600000 },
    // lwz 3,8(9): a displacement stays a separate access.
    { 0x80690008, false, pld9 },
    // lwz 3,0(10): another base register.
    { 0x806a0000, false, pld9 },
    // ld 3,0(9): pld 3.
    { 0xe8690000, true, (uint64_t(0x04100000) << 32) | 0xe4600000 },
    // std 3,0(9): pstd 3.
    { 0xf8690000, true, (uint64_t(0x04100000) << 32) | 0xf4600000 },
    // addi 3,9,0: not a load or store.
    { 0x38690000, false, pld9 },
  };
  for (const Case& c : cases)
    {
      uint64_t pair = pld9;
      uint32_t insn = c.insn;
      EXPECT_EQ(c.folds, Powerpc_insn::fold_pcrel_access(&pair, &insn)) << std::hex << c.insn;
      EXPECT_EQ(c.pair, pair) << std::hex << c.insn;
      EXPECT_EQ(c.folds ? 0x60000000u : c.insn, insn) << std::hex << c.insn;
    }
}

TEST(Powerpc_insn, TocLowInstructionsThatTakeR2)
{
  EXPECT_TRUE(Powerpc_insn::toc_low_insn_rebasable(0x39290000, elf::R_PPC64_TOC16_LO)); // addi
  EXPECT_TRUE(Powerpc_insn::toc_low_insn_rebasable(0x31290000, elf::R_PPC64_TOC16_LO)); // addic
  EXPECT_TRUE(Powerpc_insn::toc_low_insn_rebasable(0xe9290000, elf::R_PPC64_TOC16_LO_DS)); // ld
  EXPECT_FALSE(Powerpc_insn::toc_low_insn_rebasable(0xe9290001, elf::R_PPC64_TOC16_LO_DS)); // ldu
  EXPECT_FALSE(Powerpc_insn::toc_low_insn_rebasable(0xe5290000, elf::R_PPC64_TOC16_LO)); // lq form
  EXPECT_TRUE(Powerpc_insn::toc_low_insn_rebasable(0xe5290000, elf::R_PPC64_TOC16_LO_DS));
  EXPECT_FALSE(Powerpc_insn::toc_low_insn_rebasable(0x7d290214, elf::R_PPC64_TOC16_LO)); // add
}

TEST(Powerpc, LocalEntryOffsets)
{
  const uint64_t expected[8] = { 0, 0, 4, 8, 16, 32, 64, 128 };
  for (unsigned int v = 0; v < 8; ++v)
    EXPECT_EQ(expected[v], ppc64_local_entry_offset(static_cast<unsigned char>(v << 5)));
}

TEST(Powerpc, FlavoursAndAbiVersions)
{
  Scoped_powerpc_link link;
  struct Case
  {
    const char* format;
    int size;
    bool big_endian;
  };
  const Case cases[] = {
    { "elf32-powerpc", 32, true },
    { "elf32-powerpcle", 32, false },
    { "elf64-powerpc", 64, true },
    { "elf64-powerpcle", 64, false },
  };
  for (const Case& c : cases)
    {
      Target* t = find_target_by_format_name(c.format);
      ASSERT_NE(nullptr, t) << c.format;
      EXPECT_EQ(c.size, t->get_size()) << c.format;
      EXPECT_EQ(c.big_endian, t->is_big_endian()) << c.format;
      EXPECT_EQ(c.size == 64 ? elf::EM_PPC64 : elf::EM_PPC, t->machine_code()) << c.format;
    }

  Target_powerpc<64, true>* target = link.target();
  size_t len = 0;
  EXPECT_STREQ(".got", target->map_output_section_name(nullptr, ".toc", &len));
  EXPECT_EQ(4u, len);
  EXPECT_EQ(nullptr, target->map_output_section_name(nullptr, ".toc1", &len));
}

// The split-stack prologue of a 64-bit function: the limit check is
// widened by --split-stack-adjust-size (0x4000 here).
TEST(Powerpc, SplitStackPrologueAdjusted)
{
  Scoped_powerpc_link link;
  typedef elf::Swap<32, true> Insn;
  struct Case
  {
    uint32_t first, second;
    uint32_t new_first, new_second;
  };
  const Case cases[] = {
    // addi r12,r1,-64; nop -> addi r12,r1,-0x4040; nop
    { 0x3981ffc0, 0x60000000, 0x3981bfc0, 0x60000000 },
    // addis r12,r1,-1; addi r12,r12,-64 -> addis r12,r1,-1; addi r12,r12,-0x4040
    { 0x3d81ffff, 0x398cffc0, 0x3d81ffff, 0x398cbfc0 },
    // addis r12,r1,-2; addi r12,r12,0x4000: the sum -0x20000 ends on a
    // multiple of 0x10000 after the adjustment, so the addi goes.
    { 0x3d81fffe, 0x398c4000, 0x3d81fffe, 0x60000000 },
  };
  for (const Case& c : cases)
    {
      unsigned char view[20];
      Insn::writeval(view, 0x3c4c0000);  // addis r2,r12 (global entry)
      Insn::writeval(view + 4, 0x38420000);
      Insn::writeval(view + 8, 0xe80d8fc0);
      Insn::writeval(view + 12, c.first);
      Insn::writeval(view + 16, c.second);
      unsigned char longer[24];
      std::memcpy(longer, view, 20);
      Insn::writeval(longer + 20, 0x7fac0040);
      link.target()->fix_split_stack_call(nullptr, 1, 0, 24, nullptr, 0, longer, 24, nullptr,
                                          nullptr);
      EXPECT_EQ(c.new_first, Insn::readval(longer + 12)) << std::hex << c.first;
      EXPECT_EQ(c.new_second, Insn::readval(longer + 16)) << std::hex << c.first;
    }
}

// The tags of a written 64-bit big-endian .dynamic holding DT_BIND_NOW, the
// DT_PPC64_OPT slot and DT_FLAGS, and the offset of DT_FLAGS in it.
std::vector<int64_t>
written_opt_dynamic(int64_t* flags_offset)
{
  String_pool pool;
  Output_data_dynamic dyn(&pool, 64, true);
  dyn.add_number(elf::DT_BIND_NOW, 0);
  dyn.add_target_value_if_set(elf::DT_PPC64_OPT);
  dyn.add_number(elf::DT_FLAGS, 8);
  dyn.set_final_data_size();
  dyn.set_address(0);
  dyn.set_file_offset(0);
  Mapped_output_file of("dynamic.out");
  of.set_in_memory_only();
  of.open_output(static_cast<int64_t>(dyn.data_size()));
  *flags_offset = dyn.get_entry_offset(elf::DT_FLAGS);
  dyn.write(&of);
  std::vector<int64_t> words;
  for (uint64_t off = 0; off < dyn.data_size(); off += 8)
    words.push_back(static_cast<int64_t>(elf::Swap<64, true>::readval(of.base() + off)));
  of.finish_and_close();
  return words;
}

// DT_PPC64_OPT is decided after .dynamic is sized: while no stub needs it
// the entry is left out and its slot ends the section as a terminator;
// once a __tls_get_addr_opt stub exists it is written with bit 1.
TEST(Powerpc, OptTagWrittenOnlyWhenAStubNeedsIt)
{
  Scoped_powerpc_link link;
  int64_t flags_offset = 0;
  std::vector<int64_t> unset = written_opt_dynamic(&flags_offset);
  ASSERT_GE(unset.size(), 6u);
  EXPECT_EQ(elf::DT_BIND_NOW, unset[0]);
  EXPECT_EQ(elf::DT_FLAGS, unset[2]);
  EXPECT_EQ(8, unset[3]);
  EXPECT_EQ(16, flags_offset);
  for (size_t i = 4; i < unset.size(); ++i)
    EXPECT_EQ(0, unset[i]) << i;

  // The flag stays set in the shared target: this test comes last.
  link.target()->note_tls_opt_stub_used();
  std::vector<int64_t> set = written_opt_dynamic(&flags_offset);
  ASSERT_EQ(unset.size(), set.size());
  EXPECT_EQ(elf::DT_PPC64_OPT, set[2]);
  EXPECT_EQ(1, set[3]);
  EXPECT_EQ(elf::DT_FLAGS, set[4]);
  EXPECT_EQ(32, flags_offset);
}

} // namespace
