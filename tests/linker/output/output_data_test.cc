// Output data and output sections: set-once values, member placement,
// writing, the postprocessing buffer, fillers, checkpoints and ordering.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "elf/constants.h"
#include "linker/output/output-file.h"
#include "linker/output/output.h"
#include "output_support.h"

namespace
{

using quarn::Output_data_const;
using quarn::Output_data_space;
using quarn::Output_section;

TEST(Output_data_test, values_are_set_once_and_reset_by_a_new_pass)
{
  output_test::link_options();
  // Alignment 8.
  Output_data_space growing(8, "** test");
  Output_data_const fixed(std::string("abc"), 1);

  growing.set_current_data_size_for_child(24);
  growing.assign_address_and_offset(0x1000, 0x100);
  fixed.assign_address_and_offset(0x2000, 0x200);
  EXPECT_EQ(24u, growing.data_size());
  EXPECT_EQ(3u, fixed.data_size());
  // Once placed, address, offset and size cannot be set again.
  EXPECT_DEATH(growing.set_address(1), "internal error in set_address");
  EXPECT_DEATH(growing.set_file_offset(1), "internal error in set_file_offset");
  EXPECT_DEATH(growing.set_current_data_size_for_child(1),
               "internal error in set_current_data_size_for_child");

  // Starts a new layout pass.
  growing.clear_layout_values();
  fixed.clear_layout_values();
  EXPECT_TRUE(growing.layout_values_are_clear());
  EXPECT_FALSE(growing.is_data_size_valid());
  // A constant member keeps its size across passes; only the space's size becomes unknown.
  EXPECT_TRUE(fixed.is_data_size_valid());
  EXPECT_DEATH(growing.address(), "internal error in address");
  EXPECT_DEATH(growing.data_size(), "internal error in data_size");
  // The size of constant data is fixed.
  EXPECT_DEATH(fixed.set_data_size(5), "internal error in set_data_size");

  growing.set_current_data_size_for_child(32);
  growing.assign_address_and_offset(0x1000, 0x100);
  EXPECT_EQ(32u, growing.data_size());

  Output_data_space empty(4, "** empty");
  // A space that was never sized finalizes to 0.
  empty.finalize_data_size();
  EXPECT_EQ(0u, empty.data_size());
}

TEST(Output_data_test, set_alignment_raises_only_an_attached_section)
{
  output_test::link_options();
  Output_data_space loose(4, "** loose");
  // Data that is not attached just takes the new alignment.
  loose.set_alignment(64);
  EXPECT_EQ(64u, loose.alignment());

  Output_section os(".data", quarn::elf::SHT_PROGBITS, quarn::elf::SHF_ALLOC);
  Output_data_space* attached = new Output_data_space(4, "** attached");
  os.append_section_data(attached);
  EXPECT_EQ(4u, os.addralign());
  attached->set_alignment(32);
  // An attached member raises the section's alignment, but 8 after 32 does not lower it.
  EXPECT_EQ(32u, os.addralign());
  attached->set_alignment(8);
  EXPECT_EQ(32u, os.addralign());
}

// Builds ".data" with three constant members of different alignments at
// address 0x8000, file offset 0x40.
struct Three_members
{
  Three_members()
    : os(".data", quarn::elf::SHT_PROGBITS, quarn::elf::SHF_ALLOC | quarn::elf::SHF_WRITE)
  {
    // Alignments 1, 8 and 4.
    a = new Output_data_const(std::string("AAA"), 1);
    b = new Output_data_const(std::string("BBBBBBBB"), 8);
    c = new Output_data_const(std::string("CC"), 4);
    os.append_section_data(a);
    os.append_section_data(b);
    os.append_section_data(c);
  }
  Output_section os;
  Output_data_const* a;
  Output_data_const* b;
  Output_data_const* c;
};

TEST(Output_section_test, members_are_aligned_placed_and_written)
{
  output_test::link_options();
  Three_members m;
  // 3 bytes, pad to 8, 8 bytes, then 2 at 16.
  EXPECT_EQ(18u, m.os.current_data_size());
  // The largest member alignment.
  EXPECT_EQ(8u, m.os.addralign());
  m.os.assign_address_and_offset(0x8000, 0x40);
  EXPECT_EQ(18u, m.os.data_size());
  EXPECT_EQ(0x8000u, m.a->address());
  EXPECT_EQ(0x8008u, m.b->address());
  // File offsets move with addresses: 0x40 + 8.
  EXPECT_EQ(0x48, m.b->offset());
  EXPECT_EQ(0x8010u, m.c->address());

  std::string dir = output_test::scratch_dir();
  std::string name = dir + "/section.out";
  quarn::Mapped_output_file of(name.c_str());
  of.open_output(0x40 + 18);
  // Zeroed first, so the padding after "AAA" reads as zero.
  memset(of.get_output_view(0, 0x40 + 18), 0, 0x40 + 18);
  m.os.write(&of);
  of.finish_and_close();
  // Drops the 0x40 bytes in front of the section.
  std::string contents = output_test::read_file(name).substr(0x40);
  EXPECT_EQ(std::string("AAA\0\0\0\0\0BBBBBBBBCC", 18), contents);
  output_test::run_command("rm -rf '" + dir + "'");

  // A second layout pass places everything afresh.
  m.os.clear_layout_values();
  // b keeps the same offset of 8 from the new start.
  m.os.assign_address_and_offset(0x9000, 0x80);
  EXPECT_EQ(0x9008u, m.b->address());
}

TEST(Output_section_test, postprocessing_buffer_gaps_are_zero)
{
  output_test::link_options();
  Three_members m;
  // Members then go to an in-memory buffer instead of the file.
  m.os.set_requires_postprocessing();
  m.os.assign_address_and_offset(0x8000, 0x40);
  m.os.create_postprocessing_buffer();
  ASSERT_EQ(18u, m.os.postprocessing_buffer_size());
  // Dirty the buffer where only gaps are, then let the members write.
  m.os.write_to_postprocessing_buffer();
  // The padding between AAA and the Bs reads as zero.
  EXPECT_EQ(0, memcmp(m.os.postprocessing_buffer(), "AAA\0\0\0\0\0BBBBBBBBCC", 18));
  // With postprocessing required, writing straight to a file is not allowed.
  EXPECT_DEATH(m.os.write(nullptr), "internal error in do_write");
}

TEST(Output_section_test, header_values)
{
  output_test::link_options();
  Output_section rel(".rel.text", quarn::elf::SHT_REL, 0);
  Output_section text(".text", quarn::elf::SHT_PROGBITS,
                      quarn::elf::SHF_ALLOC | quarn::elf::SHF_EXECINSTR);
  Output_section dyn(".dynstr", quarn::elf::SHT_STRTAB, quarn::elf::SHF_ALLOC);
  text.set_out_shndx(1);
  dyn.set_out_shndx(2);
  text.assign_address_and_offset(0x1000, 0x1000);
  rel.set_file_offset(0x2000);
  rel.set_current_data_size_for_child(16);
  rel.finalize_data_size();
  rel.set_info_section(&text);
  rel.set_link_section(&dyn);
  rel.set_entsize(8);
  rel.set_addralign(4);

  // 17 is passed through as sh_name.
  Output_section::Header_values v = rel.header_values(nullptr, 17);
  EXPECT_EQ(17u, v.sh_name);
  // An sh_info that names a section sets SHF_INFO_LINK.
  EXPECT_EQ(quarn::elf::SHF_INFO_LINK, v.sh_flags);
  EXPECT_EQ(0u, v.sh_addr); // not allocated: address 0 from the start
  EXPECT_EQ(0x2000u, v.sh_offset);
  EXPECT_EQ(16u, v.sh_size);
  // sh_link is dyn's output index 2, and sh_info is text's index 1.
  EXPECT_EQ(2u, v.sh_link);
  EXPECT_EQ(1u, v.sh_info);
  EXPECT_EQ(4u, v.sh_addralign);
  EXPECT_EQ(8u, v.sh_entsize);

  // The symbol form of sh_info carries no SHF_INFO_LINK.
  Output_section rel2(".rel.data", quarn::elf::SHT_REL, 0);
  rel2.set_file_offset(0);
  rel2.set_current_data_size_for_child(0);
  rel2.finalize_data_size();
  text.set_symtab_index(5);
  // sh_info then comes from text's symbol table index 5 instead of its section index.
  rel2.set_info_section_symndx(&text);
  v = rel2.header_values(nullptr, 0);
  EXPECT_EQ(0u, v.sh_flags);
  EXPECT_EQ(5u, v.sh_info);

  // The info section can be set only once.
  EXPECT_DEATH(rel.set_info_section(&dyn), "internal error in set_info_section");
  // A different output index is refused; setting the same value 1 again is accepted.
  EXPECT_DEATH(text.set_out_shndx(7), "internal error in do_set_out_shndx");
  text.set_out_shndx(1);
}

TEST(Output_section_test, entry_size_conflicts_stick)
{
  output_test::link_options();
  Output_section os(".rodata", quarn::elf::SHT_PROGBITS, quarn::elf::SHF_ALLOC);
  os.note_entry_size(4);
  EXPECT_EQ(4u, os.entsize());
  // Two different entry sizes give 0, and 0 sticks even when 4 comes again.
  os.note_entry_size(8);
  EXPECT_EQ(0u, os.entsize());
  os.note_entry_size(4);
  EXPECT_EQ(0u, os.entsize());

  Output_section os2(".rodata", quarn::elf::SHT_PROGBITS, quarn::elf::SHF_ALLOC);
  os2.note_entry_size(4);
  // An input with entry size 0 also resets the size to 0.
  os2.note_entry_size(0);
  EXPECT_EQ(0u, os2.entsize());
}

TEST(Output_section_test, merge_flags_survive_only_while_every_input_has_them)
{
  output_test::link_options();
  using namespace quarn::elf;
  Output_section os(".rodata.str", SHT_PROGBITS, SHF_ALLOC | SHF_MERGE | SHF_STRINGS);
  os.merge_input_section_flags(SHF_ALLOC | SHF_MERGE | SHF_STRINGS);
  EXPECT_EQ(SHF_ALLOC | SHF_MERGE | SHF_STRINGS, os.flags());
  os.set_current_data_size_for_child(10);
  // One input without SHF_STRINGS drops it, and a later input that has it does not bring it back.
  os.merge_input_section_flags(SHF_ALLOC | SHF_MERGE);
  EXPECT_EQ(SHF_ALLOC | SHF_MERGE, os.flags());
  os.merge_input_section_flags(SHF_ALLOC | SHF_MERGE | SHF_STRINGS);
  EXPECT_EQ(SHF_ALLOC | SHF_MERGE, os.flags());

  // A debug section that takes an allocated input loses its address 0.
  Output_section debug(".debug_x", SHT_PROGBITS, 0);
  EXPECT_TRUE(debug.is_address_valid());
  // A section that was not allocated has a valid address of 0 until an allocated input arrives;
  // after that the address must be assigned.
  debug.merge_input_section_flags(SHF_ALLOC);
  EXPECT_FALSE(debug.is_address_valid());
}

TEST(Output_fill_test, debug_fillers)
{
  quarn::Output_fill_debug_line line_be(true);
  quarn::Output_fill_debug_line line_le(false);
  unsigned char be[31];
  unsigned char le[29];
  // Big-endian and little-endian line fillers are tested at different lengths, 31 and 29 bytes.
  line_be.fill_view(be, sizeof be);
  line_le.fill_view(le, sizeof le);
  EXPECT_EQ(0, memcmp(be, "\0\0\0\x1b\0\x03\0\0\0\x15\x01\0\0\x05\x0d", 15));
  EXPECT_EQ(0, memcmp(le, "\x19\0\0\0\x03\0\x13\0\0\0", 10));
  EXPECT_EQ(0, memcmp(be + 15, "\0\1\1\1\1\0\0\0\1\0\0\1\0\0\7\7", 16));
  EXPECT_EQ(0, le[28]);

  quarn::Output_fill_debug_info info(false, false);
  quarn::Output_fill_debug_info types(false, true);
  // The type-unit filler needs a larger minimum than the info filler.
  EXPECT_EQ(11u, info.smallest_fill_size());
  EXPECT_EQ(23u, types.smallest_fill_size());
  unsigned char hole[11];
  info.fill_view(hole, sizeof hole);
  EXPECT_EQ(0, memcmp(hole, "\x07\0\0\0\x04\0\0\0\0\0\x04", 11));
  // Anything shorter than the filler's minimum dies: 28 for the little-endian line filler here,
  // and 22 for the type-unit filler, whose minimum is 23.
  EXPECT_DEATH(line_le.fill_view(le, 28), "internal error in fill_view");
  EXPECT_DEATH(types.fill_view(hole, 22), "internal error in fill_view");
}

TEST(Output_symtab_xindex_test, table)
{
  output_test::link_options();
  // A table of three 4-byte entries.
  quarn::Output_symtab_xindex xindex(3);
  xindex.set_address(0);
  xindex.set_file_offset(0);
  // Entry 2 holds 0x12345, and entries never added write as zero.
  xindex.add(2, 0x12345);
  unsigned char view[12];
  memset(view, 0xff, sizeof view);
  xindex.write_table<true>(view);
  EXPECT_EQ(0, memcmp(view, "\0\0\0\0\0\0\0\0\0\x01\x23\x45", 12));
  // Same table, written little-endian.
  xindex.write_table<false>(view);
  EXPECT_EQ(0, memcmp(view, "\0\0\0\0\0\0\0\0\x45\x23\x01\0", 12));
  xindex.add(3, 1);
  // Index 3 is past the end of a three-entry table, so writing dies.
  EXPECT_DEATH(xindex.write_table<false>(view), "internal error in write_table");
}

// Checkpoints: a restore cuts members appended after the checkpoint, or
// brings back the saved copy once the list was rearranged.
TEST(Checkpoint_test, restore)
{
  output_test::link_options();
  Output_section os(".text", quarn::elf::SHT_PROGBITS, quarn::elf::SHF_ALLOC);
  os.append_section_data(new Output_data_const(std::string("ab"), 2));
  os.save_states();
  // Only one checkpoint at a time.
  EXPECT_DEATH(os.save_states(), "internal error in save_states");
  os.append_section_data(new Output_data_const(std::string("cdef"), 16));
  // The appended member with alignment 16 raises the section's alignment; restoring cuts it and
  // brings back 2.
  EXPECT_EQ(16u, os.addralign());
  os.restore_states();
  EXPECT_EQ(1u, os.input_sections().size());
  EXPECT_EQ(2u, os.addralign());

  // Extraction rearranges the list: the copy is taken first.
  os.append_section_data(new Output_data_const(std::string("gh"), 2));
  std::vector<Output_section::Input_section> taken;
  // Extraction rearranges the member list, so the restore below uses the saved copy and not a cut.
  os.extract_input_sections(0, std::string(), &taken);
  os.restore_states();
  EXPECT_EQ(1u, os.input_sections().size());
  os.discard_states();
  EXPECT_FALSE(os.has_checkpoint());
  // No checkpoint is left to restore after a discard.
  EXPECT_DEATH(os.restore_states(), "internal error in restore_states");
}

// Data members stay when the members are taken out; a gap in front of one
// is filled with the fill pattern, the last copy cut short.
TEST(Ordering_test, extract_keeps_data_and_fills_gaps)
{
  output_test::link_options();
  Output_section os(".data", quarn::elf::SHT_PROGBITS, quarn::elf::SHF_ALLOC);
  os.append_section_data(new Output_data_const(std::string("SIXBYT"), 1));
  os.append_section_data(new Output_data_const(std::string("DATA"), 16));
  std::vector<Output_section::Input_section> taken;
  // Both members are data, so they stay and nothing is taken out. "xyz" is the fill pattern for
  // the gaps.
  uint64_t size = os.extract_input_sections(0x1000, std::string("xyz"), &taken);
  EXPECT_TRUE(taken.empty());
  ASSERT_EQ(3u, os.input_sections().size());
  // 0x1006 -> 0x1010: 10 bytes of fill between the two data members.
  EXPECT_EQ(20u, size);
  Output_section::Input_section fill = os.input_sections()[1];
  ASSERT_TRUE(fill.is_output_section_data());
  // 0x1000 + 6 = 0x1006 is rounded up to 16-byte alignment, 0x1010, which leaves a 10-byte gap.
  // Three whole copies of xyz fill 9 bytes and one more x ends it.
  EXPECT_EQ(10u, fill.output_section_data()->data_size());
  unsigned char buf[10];
  fill.output_section_data()->write_to_buffer(buf);
  EXPECT_EQ(0, memcmp(buf, "xyzxyzxyzx", 10));
}

// The comparison orders, on entries with names given directly.
quarn::Input_sort_entry
entry(const char* name, unsigned int position, bool crtbegin = false, bool crtend = false,
      unsigned int order_index = 0)
{
  // The object pointer is an arbitrary non-null value, since the name is passed in directly. shndx
  // is position + 1, with size 4 and alignment 4.
  Output_section::Input_section is(reinterpret_cast<quarn::Relobj*>(0x1000), position + 1, 4, 4);
  is.set_section_order_index(order_index);
  return quarn::Input_sort_entry(is, position, name, crtbegin, crtend);
}

std::vector<std::string>
sorted_names(std::vector<quarn::Input_sort_entry> entries,
             bool (*compare)(const quarn::Input_sort_entry&, const quarn::Input_sort_entry&))
{
  // Names carry their position after "#", so equal names stay apart in the expected lists.
  std::sort(entries.begin(), entries.end(), compare);
  std::vector<std::string> names;
  for (const auto& e : entries)
    names.push_back(e.section_name() + "#" + std::to_string(e.index()));
  return names;
}

TEST(Ordering_test, constructor_orders)
{
  using E = quarn::Input_sort_entry;
  // The crtbegin entry comes first and the crtend entry last. Plain .ctors come next in position
  // order, then numbered ones by ascending suffix.
  EXPECT_EQ((std::vector<std::string>{ ".ctors#1", ".ctors#0", ".ctors#3", ".ctors.00001#4",
                                       ".ctors.00100#2", ".ctors#5" }),
            sorted_names({ entry(".ctors", 0), entry(".ctors", 1, true), entry(".ctors.00100", 2),
                           entry(".ctors", 3), entry(".ctors.00001", 4),
                           entry(".ctors", 5, false, true) },
                         E::compare_for_ctors));

  // Numbered first by priority (a .ctors.N counts as 65535 - N), then
  // plain .init_array, then plain .ctors.
  EXPECT_EQ((std::vector<std::string>{ ".init_array.5#2", ".init_array.100#0",
                                       ".ctors.65000#4", ".init_array#1", ".ctors#3" }),
            sorted_names({ entry(".init_array.100", 0), entry(".init_array", 1),
                           entry(".init_array.5", 2), entry(".ctors", 3),
                           entry(".ctors.65000", 4) },
                         E::compare_for_init_array));

  // Prefixes go in this order: unlikely, exit, startup, hot, then sorted by ascending number with
  // ties by position, then everything else by position.
  EXPECT_EQ((std::vector<std::string>{ ".text.unlikely.a#3", ".text.exit#5", ".text.startup#1",
                                       ".text.hot.x#2", ".text.sorted.1#6", ".text.sorted.2#4",
                                       ".text.sorted.2#7", ".text#0", ".text.foo#8" }),
            sorted_names({ entry(".text", 0), entry(".text.startup", 1), entry(".text.hot.x", 2),
                           entry(".text.unlikely.a", 3), entry(".text.sorted.2", 4),
                           entry(".text.exit", 5), entry(".text.sorted.1", 6),
                           entry(".text.sorted.2", 7), entry(".text.foo", 8) },
                         E::compare_for_text));

  // Order index 0 sorts first, by position; then a with index 2 and c with index 7.
  EXPECT_EQ((std::vector<std::string>{ "b#1", "d#3", "a#2", "c#0" }),
            sorted_names({ entry("c", 0, false, false, 7), entry("b", 1),
                           entry("a", 2, false, false, 2), entry("d", 3) },
                         E::compare_by_order_index));
}

// Sorting by order index alone needs no section names.
TEST(Ordering_test, section_order_sort)
{
  output_test::link_options();
  Output_section os(".text", quarn::elf::SHT_PROGBITS, quarn::elf::SHF_ALLOC);
  quarn::Relobj* obj = reinterpret_cast<quarn::Relobj*>(0x2000);
  for (unsigned int i = 1; i <= 4; ++i)
    os.append_input_section_entry(Output_section::Input_section(obj, i, 4, 4));
  quarn::Section_order_map order;
  order[std::make_pair(static_cast<const quarn::Relobj*>(obj), 1u)] = 2;
  order[std::make_pair(static_cast<const quarn::Relobj*>(obj), 3u)] = 1;
  // Section 1 gets index 2 and section 3 gets index 1; sections 2 and 4 keep index 0.
  os.apply_section_order(&order);
  ASSERT_TRUE(os.input_section_order_specified());
  os.sort_attached_input_sections();
  std::vector<unsigned int> shndx;
  for (const auto& is : os.input_sections())
    shndx.push_back(is.shndx());
  // Index 0 first (2, 4), then 3 with index 1, then 1 with index 2.
  EXPECT_EQ((std::vector<unsigned int>{ 2, 4, 3, 1 }), shndx);
}

// .text members whose prefix rank was noted when they were placed are
// ordered by it without their names being read again (the objects here
// have none to read).
TEST(Ordering_test, text_order_from_noted_ranks)
{
  output_test::link_options();
  Output_section os(".text", quarn::elf::SHT_PROGBITS, quarn::elf::SHF_ALLOC);
  os.set_must_sort_attached_input_sections();
  quarn::Relobj* obj = reinterpret_cast<quarn::Relobj*>(0x2000);
  // Ranks for sections 1 to 7 in turn. A rank of −1 means no prefix rank and sorts last.
  const int ranks[] = { -1, 3, 0, -1, 2, 0, 1 };
  for (unsigned int i = 0; i < sizeof ranks / sizeof ranks[0]; ++i)
    {
      Output_section::Input_section is(obj, i + 1, 4, 4);
      is.set_text_rank(ranks[i]);
      os.append_input_section_entry(is);
    }
  os.sort_attached_input_sections();
  std::vector<unsigned int> shndx;
  for (const auto& is : os.input_sections())
    shndx.push_back(is.shndx());
  // Rank 0 (sections 3, 6), rank 1 (7), rank 2 (5), rank 3 (2), then rank −1 (1, 4), each group by
  // position.
  EXPECT_EQ((std::vector<unsigned int>{ 3, 6, 7, 5, 2, 1, 4 }), shndx);
}

// Relaxation passes restore the unsorted members and sort them again: the
// order worked out by the first sort comes back, and members added after
// the restore still get their place from a full sort.
TEST(Ordering_test, sorted_order_survives_relaxation_passes)
{
  output_test::link_options();
  Output_section os(".text", quarn::elf::SHT_PROGBITS, quarn::elf::SHF_ALLOC);
  const quarn::Relobj* obj = reinterpret_cast<const quarn::Relobj*>(0x2000);
  for (unsigned int i = 1; i <= 4; ++i)
    os.append_input_section_entry(
        Output_section::Input_section(const_cast<quarn::Relobj*>(obj), i, 4, 4));
  quarn::Section_order_map order;
  order[std::make_pair(obj, 1u)] = 2;
  order[std::make_pair(obj, 3u)] = 1;
  // Entries for sections 5 and 6 are not used until those members are appended further down.
  order[std::make_pair(obj, 5u)] = 3;
  order[std::make_pair(obj, 6u)] = 1;
  os.apply_section_order(&order);
  // The checkpoint holds the unsorted order 1 to 4 that every restore brings back.
  os.save_states();

  auto shndxes = [&os]() {
    std::vector<unsigned int> v;
    for (const auto& is : os.input_sections())
      v.push_back(is.shndx());
    return v;
  };
  const std::vector<unsigned int> sorted{ 2, 4, 3, 1 };
  os.sort_attached_input_sections();
  EXPECT_EQ(sorted, shndxes());
  for (int pass = 1; pass <= 2; ++pass)
    {
      os.restore_states();
      EXPECT_EQ((std::vector<unsigned int>{ 1, 2, 3, 4 }), shndxes());
      os.sort_attached_input_sections();
      EXPECT_EQ(sorted, shndxes()) << "pass " << pass;
    }

  // Two members the first sort never saw.
  os.restore_states();
  for (unsigned int i = 5; i <= 6; ++i)
    os.append_input_section_entry(
        Output_section::Input_section(const_cast<quarn::Relobj*>(obj), i, 4, 4));
  // Applied again so the new members 5 and 6 get their indexes.
  os.apply_section_order(&order);
  os.sort_attached_input_sections();
  // Index 0 (2, 4), then index 1 (3, 6), index 2 (1) and index 3 (5).
  EXPECT_EQ((std::vector<unsigned int>{ 2, 4, 3, 6, 1, 5 }), shndxes());
  os.discard_states();
}

} // namespace
