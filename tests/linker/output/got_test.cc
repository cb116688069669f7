// The global offset table: one slot per (symbol, GOT type), the values of
// every entry kind (local TLS and PLT values through the target), the
// dynamic relocations that come with entries, and incremental slots.

#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "linker/core/parameters.h"
#include "linker/input/object.h"
#include "linker/output/got.h"
#include "linker/output/output-file.h"
#include "linker/output/reloc.h"
#include "linker/reloc/target.h"
#include "linker/symbols/symbol.h"
#include "output_support.h"
#include "placed_object.h"
#include "tests/linker/reloc/test_target.h"

namespace
{

using output_test::Placed_object;
using quarn::Output_section;
typedef quarn::Output_data_got<32, false> Got32;

// Local symbols of the test objects: values, TLS marks and GOT offsets.
struct Local_table
{
  // Maps (object, local symbol index) to the value that symbol_value returns before the addend is
  // added.
  std::map<std::pair<const quarn::Relobj*, unsigned int>, uint64_t> values;
  // Reached through operator[], so a symbol never marked here reads as false, which means not TLS.
  std::map<std::pair<const quarn::Relobj*, unsigned int>, bool> tls;
  // Keyed by (object, symbol index, GOT type, addend). set_got_offset fills it, and has_got_entry
  // is true only for keys that are present.
  std::map<std::tuple<const quarn::Relobj*, unsigned int, unsigned int, uint64_t>,
           unsigned int> offsets;
};

Local_table&
locals()
{
  // A function-local static lets the capture-free service lambdas reach shared state. The table
  // outlives each test, so entries stay for later tests in the same process.
  static Local_table table;
  return table;
}

void
install_local_services()
{
  quarn::Local_got_services s;
  // Each service is a capture-free lambda. All of them read and write the one table returned by
  // locals().
  s.has_got_entry = [](quarn::Relobj* o, unsigned int i, unsigned int t, uint64_t a) {
    return locals().offsets.count(std::make_tuple(o, i, t, a)) != 0;
  };
  s.set_got_offset = [](quarn::Relobj* o, unsigned int i, unsigned int t, unsigned int off,
                        uint64_t a) { locals().offsets[std::make_tuple(o, i, t, a)] = off; };
  s.symbol_value = [](quarn::Relobj* o, unsigned int i, uint64_t a) {
    // operator[] inserts 0 for a symbol with no stored value, so such a symbol yields just its
    // addend.
    return locals().values[std::make_pair(o, i)] + a;
  };
  s.is_tls = [](quarn::Relobj* o, unsigned int i) { return locals().tls[std::make_pair(o, i)]; };
  // Set for the whole link, and it must be installed before the GOT adds local entries; the tests
  // that add them call this first.
  quarn::set_local_got_services(s);
}

// The target answers for PLT addresses and TLS offsets only.
class Got_target : public reloc_test::Test_target<32, false>
{
 public:
  explicit Got_target(const quarn::Target_traits* traits)
    : reloc_test::Test_target<32, false>(traits)
  { }

 protected:
  // With a PLT offset of 0x20 this yields 0x50020, the third word expected in
  // values_of_every_entry_kind.
  uint64_t do_plt_address_for_global(const quarn::Global_symbol* sym) const override
  { return 0x50000 + sym->plt_offset(); }
  // Local symbol 3 yields 0x60003.
  uint64_t do_plt_address_for_local(const quarn::Relobj*, unsigned int symndx) const override
  { return 0x60000 + symndx; }
  // Local TLS entries add this to the symbol value: symbol 4 at 0x40 becomes 0x140.
  int64_t do_tls_offset_for_local(const quarn::Relobj*, unsigned int, unsigned int) const override
  { return 0x100; }
  int64_t do_tls_offset_for_global(quarn::Global_symbol*, unsigned int) const override
  { return 0x200; }
};

void
install_target()
{
  // The immediately invoked lambda builds the traits once. They are static because the target
  // keeps a pointer to them.
  static quarn::Target_traits traits = [] {
    quarn::Target_traits t{};
    t.address_size = 32;
    t.big_endian = false;
    t.machine = 0x7777;
    t.default_max_page_size = 0x10000;
    t.default_common_page_size = 0x1000;
    return t;
  }();
  static Got_target* target = nullptr;
  // Only the first call creates and installs the target, so several tests can call this. The
  // target is never deleted.
  if (target == nullptr)
    {
      target = new Got_target(&traits);
      quarn::set_link_target(target);
    }
}

quarn::Sized_symbol<32>*
symbol_valued(uint32_t value)
{
  // Never freed; the symbol lives until the test process ends.
  auto* sym = new quarn::Sized_symbol<32>();
  sym->set_value(value);
  return sym;
}

// Sizes the GOT if needed and places it at address 0x3000, file offset 0. It can pre-fill the file
// with old bytes, then writes the GOT and returns exactly data_size bytes before removing the
// scratch directory.
template<int size, bool big_endian>
std::string
write_got(quarn::Output_data_got<size, big_endian>* got, const std::string& initial = "")
{
  // Incremental GOTs and GOTs already sized skip this, so a size that is already set is never set
  // again.
  if (!got->is_data_size_valid())
    got->set_final_data_size();
  got->set_address(0x3000);
  got->set_file_offset(0);
  std::string dir = output_test::scratch_dir();
  std::string name = dir + "/got.out";
  std::string result;
  {
    quarn::Mapped_output_file of(name.c_str());
    int64_t n = static_cast<int64_t>(got->data_size());
    // A zero-size GOT still gets a one-byte file; the substr below trims the result back to empty.
    of.open_output(n == 0 ? 1 : n);
    if (!initial.empty())
      memcpy(of.get_output_view(0, n), initial.data(), initial.size());
    got->write(&of);
    of.finish_and_close();
    result = output_test::read_file(name).substr(0, got->data_size());
  }
  output_test::run_command("rm -rf '" + dir + "'");
  return result;
}

uint32_t
word32(const std::string& b, size_t i)
{
  // Reads word i as little-endian from bytes 4i to 4i+3, for example 08 70 00 00 gives 0x7008.
  // Each char is first cast to unsigned char so that bytes of 0x80 or more do not sign-extend.
  return (static_cast<uint32_t>(static_cast<unsigned char>(b[i * 4]))
          | static_cast<uint32_t>(static_cast<unsigned char>(b[i * 4 + 1])) << 8
          | static_cast<uint32_t>(static_cast<unsigned char>(b[i * 4 + 2])) << 16
          | static_cast<uint32_t>(static_cast<unsigned char>(b[i * 4 + 3])) << 24);
}

TEST(Output_data_got_test, one_slot_per_symbol_and_type)
{
  output_test::link_options();
  Got32 got;
  auto* sym = symbol_valued(0x1000);
  EXPECT_TRUE(got.add_global_entry(sym, 0));
  // A second entry for the same symbol and GOT type is refused and takes no slot.
  EXPECT_FALSE(got.add_global_entry(sym, 0));
  EXPECT_TRUE(got.add_global_tls_entry(sym, 1));
  EXPECT_EQ(2u, got.entry_count());
  EXPECT_EQ(0u, sym->got_offset(0));
  // The TLS entry uses GOT type 1, so it gets its own second slot at offset 4.
  EXPECT_EQ(4u, sym->got_offset(1));
  EXPECT_EQ(8u, got.current_data_size());
  // The pair takes two slots and returns the offset of the first one, so the second slot is at 12.
  EXPECT_EQ(8u, got.add_constant_pair(1, 2));
  EXPECT_EQ(12u, got.last_entry_offset());
}

TEST(Output_data_got_test, values_of_every_entry_kind)
{
  output_test::link_options();
  install_target();
  install_local_services();
  auto* obj = new Placed_object<32, false>(2);
  locals().values[std::make_pair(obj, 3u)] = 0x7000;
  locals().values[std::make_pair(obj, 4u)] = 0x40;
  locals().tls[std::make_pair(obj, 4u)] = true;

  Got32 got;
  auto* plain = symbol_valued(0x1000);
  auto* with_plt = symbol_valued(0x1100);
  with_plt->set_plt_offset(0x20);
  got.add_constant_entry(0xdeadbeef);
  got.add_global_entry(plain, 0);
  got.add_global_plt_entry(with_plt, 0);
  // plain has no PLT offset and is not TLS, so its word is its value, 0x1000.
  got.add_global_plt_entry(plain, 2);           // flag set, no PLT, not TLS
  // Local symbol 3 has value 0x7000 and addend 8, which gives 0x7008.
  got.add_local_entry(obj, 3, 0, 8);
  got.add_local_plt_entry(obj, 3, 1);          // not TLS: the PLT address
  got.add_local_tls_entry(obj, 4, 1);          // TLS: value plus TLS offset
  // A default entry writes a zero word.
  got.add_got_entry(Got32::Got_entry());
  std::string b = write_got(&got);
  // In order: the constant, plain, with_plt's PLT 0x50000+0x20, plain again, local 3 plus 8, local
  // 3's PLT 0x60000+3, local TLS 0x40+0x100, and the default entry.
  const uint32_t expected[] = { 0xdeadbeef, 0x1000, 0x50020, 0x1000, 0x7008, 0x60003, 0x140, 0 };
  ASSERT_EQ(sizeof expected, b.size());
  for (size_t i = 0; i < 8; ++i)
    EXPECT_EQ(expected[i], word32(b, i)) << i;
  // The test expects the entry list to be empty once the GOT has been written.
  EXPECT_EQ(0u, got.entry_count());
}

TEST(Output_data_got_test, entries_with_relocations)
{
  output_test::link_options();
  install_local_services();
  auto* obj = new Placed_object<32, false>(3);
  auto* data = new Output_section(".data", 1, 3);
  // Section 2 of obj is placed in .data; the local pair below is expected to mark .data as needing
  // a dynamic symbol index.
  obj->place(2, data, 0);
  quarn::Output_data_reloc<quarn::elf::SHT_REL, true, 32, false> rel(false);
  Got32 got;
  auto* sym = symbol_valued(0);
  got.add_global_entry_with_reloc(sym, 0, &rel, 21);
  // The duplicate entry adds neither a slot nor a relocation.
  got.add_global_entry_with_reloc(sym, 0, &rel, 21);
  EXPECT_EQ(1u, rel.reloc_count());
  // A second relocation type of 0 adds only one relocation for the pair, while 17 and 18 below add
  // two.
  got.add_global_pair_with_relocs(sym, 1, &rel, 17, 0);
  EXPECT_EQ(2u, rel.reloc_count());
  got.add_global_pair_with_relocs(sym, 2, &rel, 17, 18);
  EXPECT_EQ(4u, rel.reloc_count());
  // The pair of type 1 takes offsets 4 and 8, and the pair of type 2 starts right after it at 12.
  EXPECT_EQ(4u, sym->got_offset(1));
  EXPECT_EQ(12u, sym->got_offset(2));
  got.add_local_pair_with_reloc(obj, 5, 2, 0, &rel, 17);
  EXPECT_TRUE(data->needs_dynsym_index());
  got.add_local_tls_module_pair(obj, 6, 1, &rel, 17);
  // The local pair and the module pair each add one relocation, 4 + 2 = 6.
  EXPECT_EQ(6u, rel.reloc_count());
  // Nine slots: 1 for the global entry, 2 for each of the two global pairs, 2 for the local pair
  // and 2 for the module pair.
  EXPECT_EQ(9u, got.entry_count());
  EXPECT_TRUE(got.has_dynamic_relocs());
}

TEST(Output_data_got_test, incremental_update_claims_free_slots_and_keeps_old_bytes)
{
  output_test::link_options();
  // An incremental GOT with 16 bytes, or four slots, of patch space.
  Got32 got(16);
  auto* sym = symbol_valued(0x4444);
  got.reserve_global_slot(0, sym, 0);
  // Replaces what is in reserved slot 0 but leaves the symbol's offset there.
  got.replace_constant_entry(0, 0x11);
  EXPECT_EQ(0u, sym->got_offset(0));
  // The next free slot after the reserved slot 0 is at offset 4.
  EXPECT_EQ(4u, got.add_constant_entry(0x22));
  std::string old("\xaa\xaa\xaa\xaa\xbb\xbb\xbb\xbb\xcc\xcc\xcc\xcc\xdd\xdd\xdd\xdd", 16);
  std::string b = write_got(&got, old);
  EXPECT_EQ(0x11u, word32(b, 0));
  EXPECT_EQ(0x22u, word32(b, 1));
  // Slots 2 and 3 were never claimed, so they keep the old file's bytes.
  EXPECT_EQ(0xccccccccu, word32(b, 2));
  EXPECT_EQ(0xddddddddu, word32(b, 3));
}

TEST(Output_data_got_test, used_entries_of_an_update_leave_out_free_slots_at_the_end)
{
  output_test::link_options();
  // Six free slots.
  Got32 got(24);
  EXPECT_EQ(0u, got.used_entry_count());
  got.reserve_global_slot(1, symbol_valued(0x10), 0);
  // A free slot before a taken one counts; those after the last do not.
  EXPECT_EQ(2u, got.used_entry_count());
  // Free slots are claimed from the lowest one up: slot 0 comes before the reserved slot 1, then
  // slot 2 at offset 8.
  EXPECT_EQ(0u, got.add_constant_entry(0x22));
  EXPECT_EQ(8u, got.add_constant_entry(0x33));
  EXPECT_EQ(3u, got.used_entry_count());
  write_got(&got, std::string(24, '\0'));
  // Writing does not change the count.
  EXPECT_EQ(3u, got.used_entry_count());
}

TEST(Output_data_got_death_test, update_without_room_exits_with_status_2)
{
  output_test::link_options();
  // A four-byte patch space holds one slot, so the second add runs out of room and the process
  // exits with status 2.
  EXPECT_EXIT({
    Got32 got(4);
    got.add_constant_entry(1);
    got.add_constant_entry(2);
  }, ::testing::ExitedWithCode(2), "out of patch space \\(GOT\\)");
  // A GOT with no patch space has no slot to replace.
  EXPECT_DEATH({
    Got32 got;
    got.replace_constant_entry(0, 1);
  }, "internal error in replace_got_entry");
}

} // namespace
