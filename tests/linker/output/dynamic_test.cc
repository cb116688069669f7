// The .dynamic section: values of every entry kind, the terminator and
// spare slots, entry offsets and the written records.

#include <string>

#include <gtest/gtest.h>

#include "linker/core/options.h"
#include "linker/output/dynamic.h"
#include "linker/output/output-file.h"
#include "linker/symbols/stringpool.h"
#include "linker/symbols/symbol.h"
#include "output_support.h"

namespace
{

using quarn::Output_data_dynamic;

// Sizes the section, places it at address 0x2000 and writes it to a file in a fresh scratch
// directory. Returns the file's bytes and removes the directory.
std::string
write_dynamic(Output_data_dynamic* dyn)
{
  dyn->set_final_data_size();
  dyn->set_address(0x2000);
  dyn->set_file_offset(0);
  std::string dir = output_test::scratch_dir();
  std::string name = dir + "/dynamic.out";
  std::string result;
  {
    quarn::Mapped_output_file of(name.c_str());
    of.open_output(static_cast<int64_t>(dyn->data_size()));
    dyn->write(&of);
    of.finish_and_close();
    result = output_test::read_file(name);
  }
  output_test::run_command("rm -rf '" + dir + "'");
  return result;
}

// Reads a WIDTH-byte unsigned value at OFFSET, most significant byte first when BIG_ENDIAN. For
// example, bytes 11 00 00 00 read little-endian as 17.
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

// Constant data of a given size at a given address.
quarn::Output_data_fixed_space*
data_at(uint64_t address, uint64_t size)
{
  auto* d = new quarn::Output_data_fixed_space(size, 4, "");
  d->set_address(address);
  return d;
}

TEST(Output_data_dynamic_test, every_entry_kind_is_written_with_the_spare_terminators)
{
  quarn::General_options& options = output_test::link_options();
  // With five spare tags, the section holds the 7 entries, one DT_NULL and 5 empty slots: 13
  // entries of two words each.
  options.set_spare_dynamic_tags(5);
  struct Form { int size; bool big_endian; };
  const Form forms[] = { { 32, false }, { 32, true }, { 64, false }, { 64, true } };
  for (const Form& f : forms)
    {
      SCOPED_TRACE(f.size * 10 + f.big_endian);
      quarn::String_pool pool;
      Output_data_dynamic dyn(&pool, f.size, f.big_endian);
      auto* rel = data_at(0x400, 0x18);
      auto* plt_rel = data_at(0x418, 0x10);
      dyn.add_number(20 /* DT_PLTREL */, 17);
      dyn.add_section_address(23 /* DT_JMPREL */, plt_rel);
      // 0x400 + 8 gives the expected DT_PLTGOT value 0x408.
      dyn.add_section_address_plus(3 /* DT_PLTGOT */, rel, 0x8);
      // The size covers both sections: 0x18 + 0x10 = 0x28.
      dyn.add_section_size(18 /* DT_RELSZ */, rel, plt_rel);
      dyn.add_section_size(2 /* DT_PLTRELSZ */, plt_rel);
      dyn.add_dynamic_string(1 /* DT_NEEDED */, "libc.so.6");
      quarn::Global_symbol* sym;
      if (f.size == 32)
        {
          auto* s = new quarn::Sized_symbol<32>();
          s->set_value(0x1234);
          sym = s;
        }
      else
        {
          auto* s = new quarn::Sized_symbol<64>();
          s->set_value(0x1234);
          sym = s;
        }
      dyn.add_symbol_value(12 /* DT_INIT */, sym);
      // Offsets are assigned first so that the offset the DT_NEEDED entry must hold can be read.
      pool.assign_offsets();
      const uint64_t needed = pool.offset_of("libc.so.6");

      std::string b = write_dynamic(&dyn);
      const int w = f.size / 8;
      ASSERT_EQ((7u + 6u) * 2 * w, b.size());
      const uint64_t expected[][2] = {
        { 20, 17 }, { 23, 0x418 }, { 3, 0x408 }, { 18, 0x28 }, { 2, 0x10 },
        { 1, needed }, { 12, 0x1234 },
      };
      for (size_t i = 0; i < 7; ++i)
        {
          EXPECT_EQ(expected[i][0], word(b, i * 2 * w, w, f.big_endian));
          EXPECT_EQ(expected[i][1], word(b, i * 2 * w + w, w, f.big_endian));
        }
      // The terminator and all five spares are zero words.
      EXPECT_EQ(std::string(6 * 2 * w, '\0'), b.substr(7 * 2 * w));
    }
}

TEST(Output_data_dynamic_test, terminator_is_added_once_and_spare_tags_may_be_zero)
{
  quarn::General_options& options = output_test::link_options();
  // With no spares the section is one entry plus DT_NULL: 2 * 8 = 16 bytes for the 32-bit class.
  options.set_spare_dynamic_tags(0);
  quarn::String_pool pool;
  Output_data_dynamic dyn(&pool, 32, false);
  dyn.add_number(24 /* DT_BIND_NOW */, 0);
  dyn.set_final_data_size();
  EXPECT_EQ(16u, dyn.data_size());
  // A second layout pass sizes the section again without a second DT_NULL.
  dyn.clear_layout_values();
  dyn.set_final_data_size();
  EXPECT_EQ(16u, dyn.data_size());
  EXPECT_EQ(2u, dyn.entry_count());
  // Reset because the options are shared with later tests.
  options.set_spare_dynamic_tags(5);
}

TEST(Output_data_dynamic_test, entry_offsets_follow_the_class)
{
  output_test::link_options();
  quarn::String_pool pool;
  Output_data_dynamic dyn(&pool, 64, false);
  // Duplicate tags stay as separate entries, so DT_DEBUG becomes the fifth entry.
  for (int tag : { 1, 1, 14, 12 })
    dyn.add_number(tag, 0);
  dyn.add_number(21 /* DT_DEBUG */, 0);
  // For the 64-bit class an entry's offset is its index times 16: 4 * 16 = 64. The first of the
  // two DT_NEEDED entries is the one found, and an absent tag gives -1.
  EXPECT_EQ(64, dyn.get_entry_offset(21));
  EXPECT_EQ(0, dyn.get_entry_offset(1));
  EXPECT_EQ(-1, dyn.get_entry_offset(30));

  Output_data_dynamic dyn32(&pool, 32, false);
  dyn32.add_number(1, 0);
  dyn32.add_number(21, 0);
  // The 32-bit class uses 8-byte entries, so the second entry is at offset 8.
  EXPECT_EQ(8, dyn32.get_entry_offset(21));
}

} // namespace
