// Relocations of -r and --emit-relocs output: the per-section strategy
// list, the standard and ARM strategy choices, and the sizing of the output
// relocation data that the strategies reserve.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "elf/arm.h"
#include "elf/constants.h"
#include "linker/output/reloc.h"
#include "linker/reloc/relocatable.h"
#include "common/arm/arm-reloc-property.h"
#include "linker/targets/arm/arm-relocatable.h"
#include "tests/linker/core/forked_child.h"
#include "tests/linker/reloc/relocate_support.h"

namespace
{

using quarn::Reloc_strategy;
using quarn::Reloc_strategy_list;

TEST(Reloc_strategy_list_test, counts_every_strategy_but_drop)
{
  Reloc_strategy_list list;
  list.reserve_strategies(4);
  list.append_strategy(quarn::STRATEGY_KEEP);
  list.append_strategy(quarn::STRATEGY_DROP);
  list.append_strategy(quarn::STRATEGY_SECTION_FIELD_4);
  list.append_strategy(quarn::STRATEGY_TARGET);
  EXPECT_EQ(4u, list.strategy_count());
  EXPECT_EQ(3u, list.kept_reloc_count());
  EXPECT_EQ(quarn::STRATEGY_DROP, list.strategy(1));

  // A kept strategy exchanged for another leaves the count alone.
  list.set_strategy(0, quarn::STRATEGY_TARGET);
  EXPECT_EQ(quarn::STRATEGY_TARGET, list.strategy(0));
  EXPECT_EQ(3u, list.kept_reloc_count());

  EXPECT_DEATH(list.strategy(4), "internal error in strategy");
  EXPECT_DEATH(list.set_strategy(4, quarn::STRATEGY_KEEP), "internal error in set_strategy");
}

TEST(Reloc_strategy_list_test, output_data_is_recorded_once)
{
  Reloc_strategy_list list;
  EXPECT_EQ(nullptr, list.output_data());
  quarn::Output_relocatable_relocs<quarn::elf::SHT_REL, 32, false> data(&list);
  list.set_output_data(&data);
  EXPECT_EQ(&data, list.output_data());
  EXPECT_DEATH(list.set_output_data(&data), "internal error in set_output_data");
}

// A backend's field sizes, answering FIELD_SIZE for every type.
struct Fixed_field_size
{
  unsigned int bytes;
  unsigned int reloc_field_size(unsigned int, quarn::Relobj*) const { return this->bytes; }
};

TEST(Relocatable_scan_policy_test, rel_strategy_follows_the_field_size)
{
  struct Case
  {
    unsigned int bytes;
    Reloc_strategy expected;
  };
  const Case cases[] = {
    { 0, quarn::STRATEGY_SECTION_SYMBOL_ONLY }, { 1, quarn::STRATEGY_SECTION_FIELD_1 },
    { 2, quarn::STRATEGY_SECTION_FIELD_2 },     { 4, quarn::STRATEGY_SECTION_FIELD_4 },
    { 8, quarn::STRATEGY_SECTION_FIELD_8 },
  };
  for (const Case& c : cases)
    {
      quarn::Relocatable_scan_policy<quarn::elf::SHT_REL, Fixed_field_size> rel({ c.bytes });
      quarn::Relocatable_scan_policy<quarn::elf::SHT_RELA, Fixed_field_size> rela({ c.bytes });
      EXPECT_EQ(c.expected, rel.local_section_strategy(5, nullptr)) << c.bytes;
      // RELA carries the addend in the record, whatever the field.
      EXPECT_EQ(quarn::STRATEGY_SECTION_ADDEND, rela.local_section_strategy(5, nullptr));
    }

  quarn::Relocatable_scan_policy<quarn::elf::SHT_REL, Fixed_field_size> odd({ 3 });
  EXPECT_DEATH(odd.local_section_strategy(5, nullptr), "internal error in local_section_strategy");
}

TEST(Relocatable_scan_policy_test, symbols_keep_except_the_null_relocation)
{
  quarn::Relocatable_scan_policy<quarn::elf::SHT_REL, Fixed_field_size> r({ 4 });
  quarn::Emit_relocs_policy<quarn::elf::SHT_REL> emit_rel;
  quarn::Emit_relocs_policy<quarn::elf::SHT_RELA> emit_rela;

  // Only type 0 against symbol 0 is dropped, and only under -r.
  EXPECT_EQ(quarn::STRATEGY_DROP, r.local_symbol_strategy(0, nullptr, 0));
  EXPECT_EQ(quarn::STRATEGY_KEEP, r.local_symbol_strategy(0, nullptr, 3));
  EXPECT_EQ(quarn::STRATEGY_KEEP, r.local_symbol_strategy(2, nullptr, 0));
  EXPECT_EQ(quarn::STRATEGY_KEEP, emit_rel.local_symbol_strategy(0, nullptr, 0));
  EXPECT_EQ(quarn::STRATEGY_KEEP, r.global_symbol_strategy(0, nullptr, 9));
  EXPECT_EQ(quarn::STRATEGY_KEEP, emit_rela.global_symbol_strategy(2, nullptr, 9));

  // --emit-relocs never changes the relocated contents.
  EXPECT_EQ(quarn::STRATEGY_SECTION_SYMBOL_ONLY, emit_rel.local_section_strategy(2, nullptr));
  EXPECT_EQ(quarn::STRATEGY_SECTION_ADDEND, emit_rela.local_section_strategy(2, nullptr));
}

TEST(Arm_relocatable_strategy_test, data_words_in_place_instructions_by_the_backend)
{
  using namespace quarn::elf;
  struct Case
  {
    unsigned int r_type;
    Reloc_strategy expected;
  };
  const Case cases[] = {
    { R_ARM_NONE, quarn::STRATEGY_SECTION_SYMBOL_ONLY },
    { R_ARM_V4BX, quarn::STRATEGY_SECTION_SYMBOL_ONLY },
    { R_ARM_TLS_CALL, quarn::STRATEGY_SECTION_SYMBOL_ONLY },
    { R_ARM_GNU_VTINHERIT, quarn::STRATEGY_SECTION_SYMBOL_ONLY },
    { R_ARM_THM_TLS_DESCSEQ32, quarn::STRATEGY_SECTION_SYMBOL_ONLY },
    { R_ARM_ABS32, quarn::STRATEGY_SECTION_FIELD_4_UNALIGNED },
    { R_ARM_REL32, quarn::STRATEGY_SECTION_FIELD_4_UNALIGNED },
    { R_ARM_BASE_ABS, quarn::STRATEGY_SECTION_FIELD_4_UNALIGNED },
    { R_ARM_GOT_PREL, quarn::STRATEGY_SECTION_FIELD_4_UNALIGNED },
    { R_ARM_TLS_LE32, quarn::STRATEGY_SECTION_FIELD_4_UNALIGNED },
    { R_ARM_CALL, quarn::STRATEGY_TARGET },
    { R_ARM_THM_CALL, quarn::STRATEGY_TARGET },
    { R_ARM_MOVW_ABS_NC, quarn::STRATEGY_TARGET },
    { R_ARM_MOVT_ABS, quarn::STRATEGY_TARGET },
    { R_ARM_ABS16, quarn::STRATEGY_TARGET },
    { R_ARM_PREL31, quarn::STRATEGY_TARGET },
    { R_ARM_PC24, quarn::STRATEGY_TARGET },
    // The options' choices for the two platform-defined types.
    { R_ARM_TARGET1, quarn::STRATEGY_SECTION_FIELD_4_UNALIGNED },
    { R_ARM_TARGET2, quarn::STRATEGY_SECTION_FIELD_4_UNALIGNED },
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, quarn::arm_local_section_strategy(c.r_type, R_ARM_ABS32, R_ARM_GOT_PREL))
        << c.r_type;

  // The policy names relocation types through the table the selected ARM
  // target builds.
  if (quarn::global_arm_reloc_properties == nullptr)
    quarn::global_arm_reloc_properties = new quarn::Arm_reloc_properties();
  quarn::Arm_relocatable_scan_policy policy(R_ARM_REL32, R_ARM_ABS32);
  EXPECT_EQ(quarn::STRATEGY_SECTION_FIELD_4_UNALIGNED,
            policy.local_section_strategy(R_ARM_TARGET1, nullptr));
  EXPECT_EQ(quarn::STRATEGY_DROP, policy.local_symbol_strategy(R_ARM_NONE, nullptr, 0));
  EXPECT_EQ(quarn::STRATEGY_KEEP, policy.local_symbol_strategy(R_ARM_NONE, nullptr, 1));

  // A type left unmapped is a fault of the target's set-up.
  EXPECT_DEATH(quarn::arm_local_section_strategy(R_ARM_TARGET2, R_ARM_ABS32, R_ARM_TARGET2),
               "internal error in arm_local_section_strategy");
}

// The room reserved for one input relocation section's output records.
template<int sh_type, int size>
uint64_t
reserved_bytes(const Reloc_strategy_list* list)
{
  Reloc_strategy_list* l = const_cast<Reloc_strategy_list*>(list);
  quarn::Output_relocatable_relocs<sh_type, size, false> data(l);
  data.set_final_data_size();
  return data.data_size();
}

TEST(Output_relocatable_relocs_test, size_is_kept_count_times_record_size)
{
  Reloc_strategy_list list;
  list.append_strategy(quarn::STRATEGY_KEEP);
  list.append_strategy(quarn::STRATEGY_DROP);
  list.append_strategy(quarn::STRATEGY_SECTION_FIELD_4_UNALIGNED);
  list.append_strategy(quarn::STRATEGY_TARGET);

  EXPECT_EQ(3u * 8, (reserved_bytes<quarn::elf::SHT_REL, 32>(&list)));
  EXPECT_EQ(3u * 12, (reserved_bytes<quarn::elf::SHT_RELA, 32>(&list)));
  EXPECT_EQ(3u * 16, (reserved_bytes<quarn::elf::SHT_REL, 64>(&list)));
  EXPECT_EQ(3u * 24, (reserved_bytes<quarn::elf::SHT_RELA, 64>(&list)));

  // Every relocation dropped: nothing reserved.
  Reloc_strategy_list dropped;
  dropped.append_strategy(quarn::STRATEGY_DROP);
  EXPECT_EQ(0u, (reserved_bytes<quarn::elf::SHT_REL, 32>(&dropped)));

  quarn::Output_relocatable_relocs<quarn::elf::SHT_RELA, 64, true> twice(&list);
  EXPECT_EQ(8u, twice.alignment());
  twice.set_final_data_size();
  EXPECT_DEATH(twice.set_final_data_size(), "internal error in set_final_data_size");
}

// The test backend's field sizes.
struct Test_field_size
{
  unsigned int reloc_field_size(unsigned int r_type, quarn::Relobj*) const
  { return r_type == relocate_test::r_half ? 2 : 4; }
};

// Runs the scan over RELS of .text in the small test link and prints one
// strategy digit per relocation, the kept count, and whether .text's output
// section was asked for a section symbol.
template<typename Policy>
void
scan_and_print(const std::vector<relocate_test::Rel>& rels)
{
  relocate_test::Link link({ "-r" });
  const std::string bytes = relocate_test::rel_bytes(rels);
  Reloc_strategy_list list;
  std::string syms(relocate_test::symbol_count * 16, '\0');
  // Local symbols as the object has them: null, .text's section symbol,
  // "lab" in the discarded .text.dropped.
  auto put_sym = [&syms](unsigned int i, uint32_t shndx, unsigned char info) {
    syms[i * 16 + 12] = static_cast<char>(info);
    syms[i * 16 + 14] = static_cast<char>(shndx & 0xff);
    syms[i * 16 + 15] = static_cast<char>(shndx >> 8);
  };
  put_sym(relocate_test::sym_text, relocate_test::text, quarn::elf::STT_SECTION);
  put_sym(relocate_test::sym_lab, relocate_test::dropped, quarn::elf::STT_NOTYPE);
  quarn::scan_relocatable_relocs_with<32, false, quarn::elf::SHT_REL>(
      Policy(), link.symtab(), link.object(), relocate_test::text,
      reinterpret_cast<const unsigned char*>(bytes.data()), rels.size(), link.text_section(),
      false, relocate_test::local_count, reinterpret_cast<const unsigned char*>(syms.data()),
      &list);
  for (size_t i = 0; i < list.strategy_count(); ++i)
    printf("%u", static_cast<unsigned int>(list.strategy(i)));
  printf(" kept %zu requested %d\n", list.kept_reloc_count(),
         link.text_section()->section_symbol_requested() ? 1 : 0);
}

TEST(Relocatable_scan_test, one_strategy_per_relocation)
{
  using namespace relocate_test;
  const std::vector<Rel> rels = {
    { 0, sym_text, r_word },  // section symbol, 4-byte field
    { 12, sym_text, r_half }, // section symbol, 2-byte field
    { 4, sym_lab, r_word },   // a symbol of a discarded section
    { 8, sym_def, r_word },   // a global
    { 0, 0, 0 },              // the null relocation
  };
  struct Case
  {
    const char* what;
    void (*scan)(const std::vector<Rel>&);
    const char* out;
  };
  const Case cases[] = {
    { "-r adjusts fields and drops the null relocation",
      scan_and_print<quarn::Relocatable_scan_policy<quarn::elf::SHT_REL, Test_field_size>>,
      "54808 kept 3 requested 1\n" },
    { "--emit-relocs keeps the null relocation and leaves fields alone",
      scan_and_print<quarn::Emit_relocs_policy<quarn::elf::SHT_REL>>,
      "22800 kept 4 requested 1\n" },
  };
  for (const Case& c : cases)
    {
      forked_child::Outcome o = forked_child::run([&c, &rels]() { c.scan(rels); });
      ASSERT_TRUE(o.exited) << c.what;
      EXPECT_EQ(0, o.status) << c.what << "\n" << o.err;
      EXPECT_EQ(c.out, o.out) << c.what;
      EXPECT_EQ("", o.err) << c.what;
    }
}

// The relocations the writer is given in the test link's .text, the view
// being .text's output bytes at offset 0x100 of its output section (address
// 0x1100): .text's section symbol (output value 0x1000) becomes output
// symbol 5, the global "def" output symbol 9.
struct Write_case
{
  const char* what;
  std::vector<relocate_test::Rel> rels;
  // Strategy I replaced after the scan, when REPLACE is not DROP.
  size_t replace_index;
  Reloc_strategy replace;
  const char* out;
  const char* err;
};

void
scan_and_write(const Write_case& c)
{
  using namespace relocate_test;
  Link link({ "-r" });
  const std::string bytes = rel_bytes(c.rels);
  const unsigned char* prelocs = reinterpret_cast<const unsigned char*>(bytes.data());
  Reloc_strategy_list list;
  std::string syms(symbol_count * 16, '\0');
  syms[sym_text * 16 + 12] = static_cast<char>(quarn::elf::STT_SECTION);
  syms[sym_text * 16 + 14] = static_cast<char>(text);
  syms[sym_lab * 16 + 14] = static_cast<char>(dropped);
  quarn::scan_relocatable_relocs_with<32, false, quarn::elf::SHT_REL>(
      quarn::Relocatable_scan_policy<quarn::elf::SHT_REL, Test_field_size>(), link.symtab(),
      link.object(), text, prelocs, c.rels.size(), link.text_section(), false, local_count,
      reinterpret_cast<const unsigned char*>(syms.data()), &list);
  if (c.replace != quarn::STRATEGY_DROP || c.replace_index != 0)
    list.set_strategy(c.replace_index, c.replace);

  link.text_section()->set_symtab_index(5);
  link.object()->global_symbol(sym_def)->set_symtab_index(9);

  // Words 8 at 0, 0x11223344 at 8, 0xfffe in the last halfword.
  std::vector<unsigned char> view(16, 0);
  quarn::elf::Swap<32, false>::writeval(view.data(), 8);
  quarn::elf::Swap<32, false>::writeval(view.data() + 8, 0x11223344);
  quarn::elf::Swap<16, false>::writeval(view.data() + 12, 0xfffe);
  std::vector<unsigned char> out(list.kept_reloc_count() * 8, 0xaa);

  quarn::Relocate_context<32, false> context = link.context(text);
  context.reloc_strategies = &list;
  quarn::write_relocatable_relocs<32, false, quarn::elf::SHT_REL>(
      link.target(), &context, prelocs, c.rels.size(), link.text_section(), 0x100, view.data(),
      0x1100, view.size(), out.data(), out.size());

  for (size_t i = 0; i < out.size(); i += 8)
    printf("rel %x %x\n", quarn::elf::Swap<32, false>::readval(out.data() + i),
           quarn::elf::Swap<32, false>::readval(out.data() + i + 4));
  printf("view");
  for (size_t i = 0; i < view.size(); i += 4)
    printf(" %08x", quarn::elf::Swap<32, false>::readval(view.data() + i));
  printf("\n");
}

TEST(Relocatable_write_test, offsets_symbols_and_fields)
{
  using namespace relocate_test;
  const Write_case cases[] = {
    { "section symbols move to the output section's symbol and grow their fields",
      { { 0, sym_text, r_word }, { 12, sym_text, r_half }, { 4, sym_lab, r_word },
        { 8, sym_def, r_word }, { 0, 0, 0 } },
      0, quarn::STRATEGY_DROP,
      "rel 100 501\nrel 10c 502\nrel 108 901\n"
      // 8 + 0x1000; 0xfffe + 0x1000 truncated to 16 bits; the global's
      // field untouched.
      "view 00001008 00000000 11223344 00000ffe\n",
      "" },
    { "a field past the section's end: the record is written, the bytes are not",
      { { 14, sym_text, r_word } }, 0, quarn::STRATEGY_DROP,
      "rel 10e 501\nview 00000008 00000000 11223344 0000fffe\n",
      "reloc.o(.text+0xe): error: reloc has bad offset 14\n" },
  };
  for (const Write_case& c : cases)
    {
      forked_child::Outcome o = forked_child::run([&c]() { scan_and_write(c); });
      ASSERT_TRUE(o.exited) << c.what;
      EXPECT_EQ(0, o.status) << c.what << "\n" << o.err;
      EXPECT_EQ(c.out, o.out) << c.what;
      EXPECT_EQ(c.err, o.err) << c.what;
    }
}

TEST(Relocatable_write_test, faults_of_the_strategies_stop_the_link)
{
  using namespace relocate_test;
  const std::vector<Rel> rels = { { 0, sym_text, r_word }, { 8, sym_def, r_word } };
  const Write_case cases[] = {
    // A kept relocation turned into a dropped one leaves reserved room
    // unwritten.
    { "fewer records than reserved", rels, 1, quarn::STRATEGY_DROP, "",
      "internal error in write_relocatable_relocs" },
    { "a strategy value out of range", rels, 0, static_cast<Reloc_strategy>(10), "",
      "internal error in write_relocatable_relocs" },
  };
  for (const Write_case& c : cases)
    {
      forked_child::Outcome o = forked_child::run([&c]() { scan_and_write(c); });
      ASSERT_TRUE(o.exited) << c.what;
      EXPECT_EQ(1, o.status) << c.what;
      EXPECT_NE(std::string::npos, o.err.find(c.err)) << c.what << "\n" << o.err;
    }
}

} // namespace
