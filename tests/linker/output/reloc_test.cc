// Output relocation records and relocation sections: byte images of the
// four entry forms, the sort order, the bookkeeping of every add, the
// generic interface's checks, and the values that depend on the layout.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/input/object.h"
#include "linker/output/output-file.h"
#include "linker/output/reloc.h"
#include "linker/symbols/symbol.h"
#include "output_support.h"
#include "placed_object.h"

namespace
{

using quarn::Output_data_reloc;
using output_test::Placed_object;
using quarn::Output_section;

// Makes a bare symbol holding VALUE. A zero DYNSYM_INDEX means set_dynsym_index is never called,
// so the symbol keeps a fresh symbol's index.
template<int size>
quarn::Sized_symbol<size>*
symbol_with(unsigned int dynsym_index, uint64_t value)
{
  auto* sym = new quarn::Sized_symbol<size>();
  if (dynsym_index != 0)
    sym->set_dynsym_index(dynsym_index);
  sym->set_value(static_cast<typename quarn::Sized_symbol<size>::Value_type>(value));
  return sym;
}

// An output section at ADDRESS, never written.
Output_section*
section_at(uint64_t address, const char* name = ".data")
{
  auto* os = new Output_section(name, 1, 3);
  os->set_address(address);
  return os;
}

// Places DATA at file offset 0 of a fresh output file, writes it and
// returns the bytes.
std::string
write_data(quarn::Output_data* data)
{
  // The size is fixed before writing. Offset 0 puts the section's bytes at the start of the file,
  // so the returned prefix is exactly the section image.
  data->set_final_data_size();
  data->set_address(0x100000);
  data->set_file_offset(0);
  std::string dir = output_test::scratch_dir();
  std::string name = dir + "/relocs.out";
  std::string result;
  {
    quarn::Mapped_output_file of(name.c_str());
    int64_t size = static_cast<int64_t>(data->data_size());
    // A zero-sized section still opens a one-byte file; the substr below cuts the result back to
    // data_size bytes.
    of.open_output(size == 0 ? 1 : size);
    data->write(&of);
    of.finish_and_close();
    result = output_test::read_file(name).substr(0, data->data_size());
  }
  output_test::run_command("rm -rf '" + dir + "'");
  return result;
}

// Rebuilds an unsigned value from WIDTH bytes at OFFSET in the given byte order. For example,
// bytes 17 05 00 00 read little-endian at width 4 give 0x517.
uint64_t
word(const std::string& bytes, size_t offset, int width, bool big_endian)
{
  uint64_t v = 0;
  for (int i = 0; i < width; ++i)
    {
      uint64_t b = static_cast<unsigned char>(bytes[offset + i]);
      v |= big_endian ? b << (8 * (width - 1 - i)) : b << (8 * i);
    }
  return v;
}

// The count accumulates over the whole program, so tests compare it before and after an action
// rather than against a fixed number.
int
error_count()
{ return quarn::link_diagnostics()->error_count(); }

// r_info packs the symbol index above the type. In 32-bit output it is index << 8 | type, so 5 and
// 23 give 0x517. In 64-bit output it is index << 32 | type, so 5 and 0x123 give 0x500000123. Each
// offset is the section's 0x1000 plus 0x10. RELA adds the addend as a third word: 12 bytes per
// 32-bit entry, 24 per 64-bit entry.
TEST(Output_reloc_test, entry_forms_pack_offset_info_and_addend)
{
  // Called only for its side effect, which sets the options and diagnostics before any record is
  // built.
  output_test::link_options();
  auto* od = section_at(0x1000);
  auto* sym32 = symbol_with<32>(5, 0);
  auto* sym64 = symbol_with<64>(5, 0);

  {
    Output_data_reloc<quarn::elf::SHT_REL, true, 32, false> rel(false);
    rel.add_global(sym32, 23, od, 0x10);
    std::string b = write_data(&rel);
    ASSERT_EQ(8u, b.size());
    EXPECT_EQ(0x1010u, word(b, 0, 4, false));
    EXPECT_EQ(0x517u, word(b, 4, 4, false));
  }
  {
    Output_data_reloc<quarn::elf::SHT_RELA, true, 32, true> rela(false);
    rela.add_global(sym32, 23, od, 0x10, 0xfffffffcU);
    std::string b = write_data(&rela);
    ASSERT_EQ(12u, b.size());
    EXPECT_EQ(0x1010u, word(b, 0, 4, true));
    EXPECT_EQ(0x517u, word(b, 4, 4, true));
    EXPECT_EQ(0xfffffffcu, word(b, 8, 4, true));
  }
  {
    Output_data_reloc<quarn::elf::SHT_REL, true, 64, false> rel(false);
    rel.add_global(sym64, 23, od, 0x10);
    std::string b = write_data(&rel);
    ASSERT_EQ(16u, b.size());
    EXPECT_EQ(0x1010u, word(b, 0, 8, false));
    EXPECT_EQ(0x500000017u, word(b, 8, 8, false));
  }
  {
    Output_data_reloc<quarn::elf::SHT_RELA, true, 64, true> rela(false);
    rela.add_global(sym64, 0x123, od, 0x10, 7);
    std::string b = write_data(&rela);
    ASSERT_EQ(24u, b.size());
    EXPECT_EQ(0x1010u, word(b, 0, 8, true));
    EXPECT_EQ(0x500000123u, word(b, 8, 8, true));
    EXPECT_EQ(7u, word(b, 16, 8, true));
  }
}

TEST(Output_reloc_test, symbol_indexes_of_the_symbolless_kinds_are_zero)
{
  output_test::link_options();
  auto* od = section_at(0x2000);
  auto* sym = symbol_with<32>(0, 0x3000);
  Output_data_reloc<quarn::elf::SHT_RELA, true, 32, false> rela(false);
  rela.add_global(nullptr, 2, od, 0, 0);
  rela.add_absolute(2, od, 4, 9);
  // Symbolless: no .dynsym index is needed, and the addend is the
  // symbol's value plus the stored addend (no PLT entry, so the PLT flag
  // changes nothing).
  rela.add_global_relative(sym, 3, od, 8, 0x10, true);
  EXPECT_FALSE(sym->is_dynsym_required());
  // This gives three 12-byte entries. The info words at bytes 4, 16 and 28 hold only the type,
  // with index 0. The last addend is the symbol's 0x3000 plus 0x10, giving 0x3010.
  std::string b = write_data(&rela);
  ASSERT_EQ(36u, b.size());
  EXPECT_EQ(2u, word(b, 4, 4, false));
  EXPECT_EQ(0u, word(b, 8, 4, false));
  EXPECT_EQ(2u, word(b, 16, 4, false));
  EXPECT_EQ(9u, word(b, 20, 4, false));
  EXPECT_EQ(3u, word(b, 28, 4, false));
  EXPECT_EQ(0x3010u, word(b, 32, 4, false));
}

TEST(Output_reloc_test, dynamic_records_mark_what_they_refer_to)
{
  output_test::link_options();
  auto* od = section_at(0x2000);
  auto* sym = symbol_with<32>(0, 0);
  auto* os_plain = section_at(0x3000, ".a");
  auto* os_rel = section_at(0x4000, ".b");
  Output_data_reloc<quarn::elf::SHT_REL, true, 32, false> rel(false);
  rel.add_global(sym, 2, od, 0);
  rel.add_output_section(os_plain, 2, od, 0);
  rel.add_output_section_relative(os_rel, 23, od, 4);
  // A plain global record or output-section record needs a .dynsym entry for what it names; the
  // relative output-section record does not. Any dynamic record flags the output data it applies
  // to.
  EXPECT_TRUE(sym->is_dynsym_required());
  EXPECT_TRUE(os_plain->needs_dynsym_index());
  EXPECT_FALSE(os_rel->needs_dynsym_index());
  EXPECT_TRUE(od->has_dynamic_relocs());

  // A static output-section record asks for the .symtab section symbol,
  // relative or not.
  auto* os_static = section_at(0x5000, ".c");
  Output_data_reloc<quarn::elf::SHT_REL, false, 32, false> srel(false);
  srel.add_output_section_relative(os_static, 23, od, 0);
  EXPECT_TRUE(os_static->needs_symtab_index());
}

TEST(Output_reloc_test, sorted_section_puts_relative_first_then_symbol_address_type_addend)
{
  output_test::link_options();
  auto* od = section_at(0);
  auto* s3 = symbol_with<32>(3, 0);
  auto* s1 = symbol_with<32>(1, 0);
  Output_data_reloc<quarn::elf::SHT_RELA, true, 32, false> rela(true);
  rela.add_global(s3, 2, od, 0x10, 0);
  rela.add_global(s1, 5, od, 0x20, 0);
  rela.add_global(s1, 4, od, 0x20, 1);
  rela.add_global(s1, 4, od, 0x20, 0);
  rela.add_relative(23, od, 0x10000, 0);
  // In 32-bit output the address compares as a signed word.
  rela.add_relative(23, od, 0x80001000U, 0);
  // Only the two add_relative records count as relative.
  EXPECT_EQ(2u, rela.relative_reloc_count());

  std::string b = write_data(&rela);
  ASSERT_EQ(6u * 12, b.size());
  struct Expected { uint32_t offset, info, addend; };
  // Relative records come first. 0x80001000 precedes 0x10000 because, read as a signed 32-bit
  // word, it is negative. The rest are ordered by symbol index (1 before 3), then address, then
  // type (4 before 5), then addend (0 before 1). For example, info 0x104 is index 1 with type 4.
  const Expected expected[] = {
    { 0x80001000U, 23, 0 }, { 0x10000, 23, 0 },
    { 0x20, 0x104, 0 }, { 0x20, 0x104, 1 }, { 0x20, 0x105, 0 },
    { 0x10, 0x302, 0 },
  };
  for (size_t i = 0; i < 6; ++i)
    {
      SCOPED_TRACE(i);
      EXPECT_EQ(expected[i].offset, word(b, i * 12, 4, false));
      EXPECT_EQ(expected[i].info, word(b, i * 12 + 4, 4, false));
      EXPECT_EQ(expected[i].addend, word(b, i * 12 + 8, 4, false));
    }
  // Written records are gone; the size stays.
  EXPECT_EQ(0u, rela.reloc_count());
  // Writing empties the record list, but data_size keeps the 6 * 12 = 72 bytes fixed before the
  // write.
  EXPECT_EQ(72u, rela.data_size());
}

// Many records with ties at every level, and 64-bit places that differ
// only above the 32 bits the order looks at: the written section must be
// exactly the records sorted with compare(), ties included.
TEST(Output_reloc_test, sorted_section_matches_sorting_by_compare)
{
  output_test::link_options();
  auto* od = section_at(0);
  quarn::Sized_symbol<64>* syms[3] = { symbol_with<64>(7, 0), symbol_with<64>(2, 0),
                                       symbol_with<64>(5, 0) };
  typedef Output_data_reloc<quarn::elf::SHT_RELA, true, 64, false> Section;
  Section rela(true);
  uint32_t seed = 12345;
  // A fixed linear congruential generator, so the same 600 records are built on every run.
  auto next = [&seed]() { seed = seed * 1103515245u + 12345u; return seed >> 16; };
  for (int i = 0; i < 600; ++i)
    {
      // Each address combines one of three values above bit 32, an optional bit 31 and one of four
      // low offsets, so many records tie in their low 32 bits.
      const uint64_t address = (static_cast<uint64_t>(next() % 3) << 32) | (next() % 4 * 8)
                               | (next() % 2 == 0 ? 0 : 0x80000000U);
      const uint64_t addend = next() % 2;
      if (next() % 3 == 0)
        rela.add_relative(8, od, address, addend);
      else
        rela.add_global(syms[next() % 3], 1 + next() % 2, od, address, addend);
    }
  // The records are copied before write_data empties them, and the copy is sorted with the
  // section's own comparator. Each written entry must then match the copy byte for byte.
  std::vector<Section::Output_reloc_type> expected = rela.relocs();
  std::sort(expected.begin(), expected.end(), Section::sorts_before);

  std::string b = write_data(&rela);
  ASSERT_EQ(expected.size() * 24, b.size());
  for (size_t i = 0; i < expected.size(); ++i)
    {
      SCOPED_TRACE(i);
      unsigned char one[24];
      // Each expected record writes its own 24-byte image, which is compared with the section's
      // bytes at the same index.
      expected[i].write(one);
      ASSERT_EQ(0, std::memcmp(one, b.data() + i * 24, 24));
    }
}

TEST(Output_reloc_test, unsorted_section_keeps_the_order_of_adding)
{
  output_test::link_options();
  auto* od = section_at(0);
  Output_data_reloc<quarn::elf::SHT_REL, true, 32, false> rel(false);
  rel.add_absolute(2, od, 0x30);
  rel.add_relative(23, od, 0x20);
  std::string b = write_data(&rel);
  // Unsorted, the absolute record added first stays first even though a relative one follows.
  // Entries are 8 bytes, so the second offset sits at byte 8.
  EXPECT_EQ(0x30u, word(b, 0, 4, false));
  EXPECT_EQ(0x20u, word(b, 8, 4, false));
}

TEST(Output_reloc_test, sizes_and_relative_counts_follow_every_add)
{
  output_test::link_options();
  auto* od = section_at(0);
  auto* sym = symbol_with<64>(1, 0);
  Output_data_reloc<quarn::elf::SHT_RELA, true, 64, false> rela(false);
  EXPECT_EQ(0u, rela.current_data_size());
  rela.add_global(sym, 1, od, 0, 0);
  rela.add_relative(8, od, 8, 0);
  rela.add_global_relative(sym, 8, od, 16, 0, false);
  rela.add_global_symbolless(sym, 1, od, 24, 0);
  // Each add grows the current size by one 24-byte entry, so four adds give 96. add_relative and
  // add_global_relative are counted as relative; the symbolless global of type 1 is not.
  EXPECT_EQ(4u * 24, rela.current_data_size());
  EXPECT_EQ(2u, rela.relative_reloc_count());
}

TEST(Output_reloc_test, input_section_records_locate_the_place_and_count_per_object)
{
  output_test::link_options();
  auto* od = section_at(0x8000);
  auto* text = section_at(0x9000, ".text");
  auto* obj = new Placed_object<32, false>(4);
  // Input section 1 goes into .text at 0x40, so its place 0x8 lies at 0x9000 + 0x40 + 0x8 = 0x9048
  // in the output.
  obj->place(1, text, 0x40);
  Output_data_reloc<quarn::elf::SHT_REL, true, 32, false> first(true);
  Output_data_reloc<quarn::elf::SHT_REL, true, 32, false> second(false);
  first.add_absolute(2, od, 0x100);
  first.add_relative(23, od, obj, 1, 0x8);
  second.add_absolute(2, od, obj, 1, 0x4);
  // The object's records are counted across both sections. Its first one is at index 1 in FIRST,
  // after the absolute record, and SECOND holds one more, so the count is 2.
  EXPECT_EQ(1u, quarn::first_dynamic_reloc_index(obj));
  EXPECT_EQ(2u, quarn::dynamic_reloc_count(obj));
  // The flag goes on the output data argument.
  EXPECT_TRUE(od->has_dynamic_relocs());
  EXPECT_FALSE(text->has_dynamic_relocs());

  // Sorting moves the relative record to the front; the index follows it.
  std::string b = write_data(&first);
  // The relative record, written first, carries the place computed from the object's section.
  EXPECT_EQ(0x9048u, word(b, 0, 4, false));
  EXPECT_EQ(0u, quarn::first_dynamic_reloc_index(obj));
  EXPECT_EQ(2u, quarn::dynamic_reloc_count(obj));

  // A record at output data for a local symbol touches no counters.
  auto* other = new Placed_object<32, false>(2);
  Output_data_reloc<quarn::elf::SHT_REL, true, 32, false> third(false);
  third.add_local_symbolless(other, 1, 23, od, 0);
  EXPECT_EQ(0u, quarn::dynamic_reloc_count(other));
}

TEST(Output_reloc_test, section_symbol_addend_is_an_offset_within_the_output_section)
{
  output_test::link_options();
  auto* od = section_at(0x8000);
  auto* obj = new Placed_object<32, false>(3);
  auto* data = section_at(0x6000, ".data");
  obj->place(1, data, 0x20);
  data->set_dynsym_index(6);

  Output_data_reloc<quarn::elf::SHT_RELA, true, 32, false> rela(false);
  // Input section 1 sits at 0x20 in .data, whose dynamic index 6 goes into r_info as 0x602 with
  // type 2. The addend 8 becomes 0x20 + 8 = 0x28, and the offset is 0x8000 + 4.
  rela.add_local_section_symbol(obj, 1, 2, od, 4, 8);
  EXPECT_TRUE(data->needs_dynsym_index());
  std::string b = write_data(&rela);
  EXPECT_EQ(0x8004u, word(b, 0, 4, false));
  EXPECT_EQ(0x602u, word(b, 4, 4, false));
  EXPECT_EQ(0x28u, word(b, 8, 4, false));
}

TEST(Output_reloc_test, section_symbol_of_a_dropped_section_is_reported)
{
  output_test::link_options();
  auto* od = section_at(0x8000);
  auto* obj = new Placed_object<32, false>(3);
  Output_data_reloc<quarn::elf::SHT_REL, true, 32, false> rel(false);
  int before = error_count();
  // Input section 2 was never placed, so the add reports exactly one error.
  rel.add_local_section_symbol(obj, 2, 2, od, 0);
  EXPECT_EQ(before + 1, error_count());
  // The record still writes, without a symbol.
  std::string b = write_data(&rel);
  EXPECT_EQ(0x8000u, word(b, 0, 4, false));
  EXPECT_EQ(2u, word(b, 4, 4, false));
}

TEST(Output_reloc_test, symbol_index_too_wide_for_32_bit_r_info_is_an_error)
{
  output_test::link_options();
  auto* od = section_at(0);
  Output_data_reloc<quarn::elf::SHT_REL, true, 32, false> rel(false);
  // A 32-bit r_info has 24 bits for the index. An index of 1 << 24 does not fit: the write reports
  // one error and leaves info 0x02. An index of 0xffffff fits and gives 0xffffff02.
  rel.add_global(symbol_with<32>(1U << 24, 0), 2, od, 0);
  rel.add_global(symbol_with<32>((1U << 24) - 1, 0), 2, od, 4);
  int before = error_count();
  std::string b = write_data(&rel);
  EXPECT_EQ(before + 1, error_count());
  EXPECT_EQ(0x02u, word(b, 4, 4, false));
  EXPECT_EQ(0xffffff02u, word(b, 12, 4, false));

  // 64-bit output has room for it.
  Output_data_reloc<quarn::elf::SHT_REL, true, 64, false> rel64(false);
  rel64.add_global(symbol_with<64>(1U << 24, 0), 2, od, 0);
  before = error_count();
  b = write_data(&rel64);
  EXPECT_EQ(before, error_count());
  // 64-bit r_info holds the index from bit 32 up, so 1 << 24 lands at bit 56.
  EXPECT_EQ((1ULL << 56) | 2, word(b, 8, 8, false));
}

TEST(Output_reloc_test, generic_interface_converts_and_checks)
{
  output_test::link_options();
  auto* od = section_at(0);
  auto* sym = symbol_with<32>(2, 0);
  // A negative addend from ordinary input, passed sign-extended.
  Output_data_reloc<quarn::elf::SHT_RELA, true, 32, false> rela(false);
  quarn::Output_data_reloc_generic* g = &rela;
  // The sign-extended -8 reaches a 32-bit RELA section and is written as its low word, 0xfffffff8.
  g->add_global_generic(sym, 2, od, 0x10, static_cast<uint64_t>(-8));
  std::string b = write_data(&rela);
  EXPECT_EQ(0xfffffff8u, word(b, 8, 4, false));

  Output_data_reloc<quarn::elf::SHT_RELA, true, 64, false> rela64(false);
  rela64.add_global_generic(symbol_with<64>(2, 0), 2, od, 0x123456789ULL, 0x8000000000ULL);
  b = write_data(&rela64);
  EXPECT_EQ(0x123456789ULL, word(b, 0, 8, false));
  EXPECT_EQ(0x8000000000ULL, word(b, 16, 8, false));

  // A 32-bit addend fits either as an unsigned 32-bit value or as a sign-extended negative value
  // down to INT32_MIN. An address fits only as an unsigned 32-bit value, so a sign-extended -8
  // does not fit as an address.
  EXPECT_TRUE(quarn::generic_addend_fits_32(0xffffffffULL));
  EXPECT_TRUE(quarn::generic_addend_fits_32(static_cast<uint64_t>(INT32_MIN)));
  EXPECT_FALSE(quarn::generic_addend_fits_32(static_cast<uint64_t>(INT32_MIN) - 1));
  EXPECT_FALSE(quarn::generic_addend_fits_32(1ULL << 32));
  EXPECT_FALSE(quarn::generic_address_fits_32(static_cast<uint64_t>(-8)));
}

TEST(Output_relocatable_relocs_test, writing_leaves_the_relocation_pass_bytes_alone)
{
  output_test::link_options();
  quarn::Output_relocatable_relocs<quarn::elf::SHT_RELA, 64, true> relocs(nullptr);
  // 64-bit RELA entries are 24 bytes each, aligned to 8.
  EXPECT_EQ(8u, relocs.alignment());
  EXPECT_EQ(24u, relocs.reloc_size);
  std::string dir = output_test::scratch_dir();
  std::string name = dir + "/r.out";
  {
    quarn::Mapped_output_file of(name.c_str());
    of.open_output(4);
    memcpy(of.get_output_view(0, 4), "RELA", 4);
    // This section's write must leave the four bytes already at offset 0 untouched.
    relocs.write(&of);
    of.finish_and_close();
  }
  EXPECT_EQ("RELA", output_test::read_file(name));
  output_test::run_command("rm -rf '" + dir + "'");
}

typedef Output_data_reloc<quarn::elf::SHT_REL, true, 32, false> Rel32;
typedef Output_data_reloc<quarn::elf::SHT_RELA, true, 32, false> Rela32;

TEST(Output_reloc_death_test, broken_contracts_are_internal_errors)
{
  output_test::link_options();
  auto* od = section_at(0);
  auto* sym = symbol_with<32>(2, 0);
  // An addend passed through the generic interface of an SHT_REL section.
  EXPECT_DEATH({
    Rel32 rel(false);
    rel.add_global_generic(sym, 2, od, 0, 1);
  }, "internal error in add_global_generic");
  // An address above 32 bits cannot be converted for 32-bit output.
  EXPECT_DEATH({
    Rela32 rela(false);
    rela.add_global_generic(sym, 2, od, 1ULL << 32, 0);
  }, "internal error in convert_address");
  // A type of 0x10000000 is rejected when the record's flags are set.
  EXPECT_DEATH({
    Rel32 rel(false);
    rel.add_absolute(0x10000000, od, 0);
  }, "internal error in set_flags");
  // Once the final size is set, further adds are refused.
  EXPECT_DEATH({
    Rel32 rel(false);
    rel.set_final_data_size();
    rel.add_absolute(2, od, 0);
  }, "internal error in check_open");
}

} // namespace
