// Section group output: the flag word and the members' output section
// indexes, in the output's byte order, with discarded members reported.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "linker/core/errors.h"
#include "linker/input/object.h"
#include "linker/output/group.h"
#include "linker/output/output-file.h"
#include "output_support.h"
#include "placed_object.h"

namespace
{

using output_test::Placed_object;
using quarn::Output_section;

// Places the group at address 0, file offset 0, writes it into a file of exactly data_size bytes
// and returns the whole file.
template<int size, bool big_endian>
std::string
write_group(quarn::Output_data_group<size, big_endian>* group)
{
  group->set_address(0);
  group->set_file_offset(0);
  std::string dir = output_test::scratch_dir();
  std::string name = dir + "/group.out";
  std::string result;
  {
    quarn::Mapped_output_file of(name.c_str());
    of.open_output(static_cast<int64_t>(group->data_size()));
    group->write(&of);
    of.finish_and_close();
    result = output_test::read_file(name);
  }
  output_test::run_command("rm -rf '" + dir + "'");
  return result;
}

Output_section*
section_numbered(unsigned int shndx)
{
  auto* os = new Output_section(".text.g", 1, 6);
  // The section number given here is the word the group writes for a member placed in this
  // section.
  os->set_out_shndx(shndx);
  return os;
}

TEST(Output_data_group_test, flag_word_then_member_section_indexes)
{
  output_test::link_options();
  auto* obj = new Placed_object<32, true>(4);
  obj->place(2, section_numbered(5), 0);
  obj->place(3, section_numbered(7), 0);
  std::vector<unsigned int> members = { 2, 3 };
  // The constructor takes the member indexes out of the vector, which is left empty.
  quarn::Output_data_group<32, true> group(obj, 3, 1 /* GRP_COMDAT */, &members);
  EXPECT_TRUE(members.empty());
  // One flag word and one word for each of the two members: 4 + 2 × 4 = 12.
  EXPECT_EQ(12u, group.data_size());
  // Big-endian words: the flag 1, then output section indexes 5 and 7 for members 2 and 3.
  EXPECT_EQ(std::string("\0\0\0\1\0\0\0\5\0\0\0\7", 12), write_group(&group));

  // 64-bit output keeps 4-byte words.
  auto* obj64 = new Placed_object<64, false>(3);
  obj64->place(1, section_numbered(9), 0);
  std::vector<unsigned int> members64 = { 1 };
  quarn::Output_data_group<64, false> group64(obj64, 2, 1, &members64);
  // Little-endian: flag 1, then index 9.
  EXPECT_EQ(std::string("\1\0\0\0\x09\0\0\0", 8), write_group(&group64));
}

TEST(Output_data_group_test, discarded_member_is_an_error_and_a_zero_word)
{
  output_test::link_options();
  auto* obj = new Placed_object<32, false>(4);
  obj->place(1, section_numbered(4), 0);
  // Only member 1 has an output section. Members 2 and 3 have none, so each one counts an error
  // and writes a zero word.
  std::vector<unsigned int> members = { 2, 1, 3 };
  quarn::Output_data_group<32, false> group(obj, 4, 1, &members);
  int before = quarn::link_diagnostics()->error_count();
  std::string b = write_group(&group);
  EXPECT_EQ(before + 2, quarn::link_diagnostics()->error_count());
  // Flag, then 0 for member 2, 4 for member 1 and 0 for member 3, in the order given.
  EXPECT_EQ(std::string("\1\0\0\0\0\0\0\0\4\0\0\0\0\0\0\0", 16), b);
}

} // namespace
