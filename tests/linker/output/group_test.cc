// Section group output: the flag word and the members' output section
// indexes, in the output's byte order, with discarded members reported.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "linker/driver/errors.h"
#include "linker/input/object.h"
#include "linker/output/group.h"
#include "linker/output/output-file.h"
#include "output_support.h"

namespace
{

using quarn::Output_section;

// A relocatable object whose input sections are placed by hand.
template<int size, bool big_endian>
class Placed_object : public quarn::Sized_relobj<size, big_endian>
{
 public:
  typedef quarn::Sized_relobj<size, big_endian> Base;

  explicit Placed_object(unsigned int shnum)
    : Base("placed.o", nullptr)
  {
    this->output_sections().assign(shnum, nullptr);
    this->section_offsets().assign(shnum, static_cast<typename Base::Address>(Base::invalid_address));
  }

  // OFFSET all ones leaves the section's offset unknown (merged data).
  void place(unsigned int shndx, Output_section* os, uint64_t offset)
  {
    this->output_sections()[shndx] = os;
    this->section_offsets()[shndx] = static_cast<typename Base::Address>(offset);
  }

 protected:
  void do_read_symbols(quarn::Read_symbols_views*) override { }
  void do_layout(quarn::Global_symbol_table*, quarn::Output_layout*,
                 quarn::Read_symbols_views*) override { }
  void do_add_symbols(quarn::Global_symbol_table*, quarn::Read_symbols_views*,
                      quarn::Output_layout*) override { }
  quarn::Member_need do_should_include_member(quarn::Global_symbol_table*,
                                              quarn::Output_layout*, quarn::Read_symbols_views*,
                                              std::string*) override
  { return quarn::member_not_needed; }
  void do_visit_defined_globals(quarn::Read_symbols_views*,
                                quarn::Library_base::Symbol_visitor_base*) override { }
  const unsigned char* do_section_contents(unsigned int, uint64_t* plen, bool) override
  { *plen = 0; return nullptr; }
  uint64_t do_section_size(unsigned int) override { return 0; }
  std::string do_section_name(unsigned int) override { return ".data"; }
  uint64_t do_section_flags(unsigned int) override { return 0; }
  uint64_t do_section_entsize(unsigned int) override { return 0; }
  uint64_t do_section_address(unsigned int) override { return 0; }
  uint32_t do_section_type(unsigned int) override { return 1; }
  uint32_t do_section_link(unsigned int) override { return 0; }
  uint32_t do_section_info(unsigned int) override { return 0; }
  uint64_t do_section_addralign(unsigned int) override { return 1; }
  quarn::Symtab_xindex* do_initialize_xindex() override { return nullptr; }
  void do_tally_global_symbols(size_t*, size_t*) const override { }
  const std::vector<quarn::Global_symbol*>* do_get_global_symbols() const override
  { return &this->none_; }
  size_t do_count_of_locals() const override { return 0; }
  size_t do_count_of_output_locals() const override { return 0; }
  uint64_t do_local_symtab_offset() const override { return 0; }

 private:
  std::vector<quarn::Global_symbol*> none_;
};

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
  quarn::Output_data_group<32, true> group(obj, 3, 1 /* GRP_COMDAT */, &members);
  EXPECT_TRUE(members.empty());
  EXPECT_EQ(12u, group.data_size());
  EXPECT_EQ(std::string("\0\0\0\1\0\0\0\5\0\0\0\7", 12), write_group(&group));

  // 64-bit output keeps 4-byte words.
  auto* obj64 = new Placed_object<64, false>(3);
  obj64->place(1, section_numbered(9), 0);
  std::vector<unsigned int> members64 = { 1 };
  quarn::Output_data_group<64, false> group64(obj64, 2, 1, &members64);
  EXPECT_EQ(std::string("\1\0\0\0\x09\0\0\0", 8), write_group(&group64));
}

TEST(Output_data_group_test, discarded_member_is_an_error_and_a_zero_word)
{
  output_test::link_options();
  auto* obj = new Placed_object<32, false>(4);
  obj->place(1, section_numbered(4), 0);
  std::vector<unsigned int> members = { 2, 1, 3 };
  quarn::Output_data_group<32, false> group(obj, 4, 1, &members);
  int before = quarn::link_diagnostics()->error_count();
  std::string b = write_group(&group);
  EXPECT_EQ(before + 2, quarn::link_diagnostics()->error_count());
  EXPECT_EQ(std::string("\1\0\0\0\0\0\0\0\4\0\0\0\0\0\0\0", 16), b);
}

} // namespace
