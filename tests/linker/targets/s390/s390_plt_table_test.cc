// The S/390 PLT as a table: where fresh entries go and how their GOT words
// follow them, and how an incremental update re-creates the previous
// table, keeps its entries in their slots and gives new entries the free
// ones until there are none.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "elf/elf.h"
#include "linker/core/parameters.h"
#include "linker/layout/layout.h"
#include "linker/output/got.h"
#include "linker/targets/s390/s390-plt.h"
#include "tests/linker/core/forked_child.h"
#include "tests/linker/symbols/symbols_support.h"

using namespace quarn;

namespace
{

struct Table
{
  explicit Table(unsigned int previous_entries, bool update)
    : link({}), layout(1, nullptr)
  {
    // A dynamic link, as one with a PLT of JMP_SLOT entries is.
    set_link_static(false);
    lib = link.dynobj("libf.so");
    std::vector<symbols_test::Sym> syms;
    for (const char* name : { "f0", "f1", "f2", "f3", "f4", "f5" })
      syms.push_back(symbols_test::defined(name, 0, elf::STB_GLOBAL, elf::STT_FUNC, 1));
    f = link.add(lib, syms);
    got_plt = new Output_data_got_plt_s390<32>(&layout);
    irelative = new Output_data_space(4, "** GOT IRELATIVE PLT");
    if (update)
      {
        got_plt->set_data_size(4 * (previous_entries + 3));
        irelative->set_data_size(0);
        plt = new Output_data_plt_s390<32>(&layout, new Output_data_got<32, true>(0), got_plt,
                                           irelative, previous_entries);
      }
    else
      {
        got_plt->set_current_data_size(12);
        plt = new Output_data_plt_s390<32>(&layout, new Output_data_got<32, true>(), got_plt,
                                           irelative);
      }
  }

  unsigned long long plt_relocs() const
  { return static_cast<unsigned long long>(plt->rela_plt()->current_data_size() / 12); }

  symbols_test::Link link;
  Output_layout layout;
  Sized_dynobj<32, false>* lib;
  std::vector<Global_symbol*> f;
  Output_data_got_plt_s390<32>* got_plt;
  Output_data_space* irelative;
  Output_data_plt_s390<32>* plt;
};

} // namespace

TEST(S390PltTable, FreshEntriesAndTheirWords)
{
  forked_child::Outcome o = forked_child::run([]() {
    Table t(0, false);
    for (int i = 0; i < 3; ++i)
      {
        t.plt->add_entry(&t.link.symtab(), &t.layout, t.f[i]);
        printf("%s at %u, GOT area %llu\n", t.f[i]->name(), t.f[i]->plt_offset(),
               static_cast<unsigned long long>(t.got_plt->current_data_size()));
      }
    t.plt->set_final_data_size();
    printf("size %llu, %llu JMP_SLOT\n", static_cast<unsigned long long>(t.plt->data_size()),
           t.plt_relocs());
  });
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "f0 at 32, GOT area 16\nf1 at 64, GOT area 20\nf2 at 96, GOT area 24\n"
                   "size 128, 3 JMP_SLOT\n");
}

TEST(S390PltTable, UpdateKeepsSlotsAndFillsTheFreeOnes)
{
  forked_child::Outcome o = forked_child::run([]() {
    Table t(5, true);
    printf("PLT %llu, GOT area %llu\n", static_cast<unsigned long long>(t.plt->data_size()),
           static_cast<unsigned long long>(t.got_plt->data_size()));
    // The previous link's entries 0 and 2.
    t.plt->reserve_slot(&t.link.symtab(), &t.layout, t.f[0], 32);
    t.plt->reserve_slot(&t.link.symtab(), &t.layout, t.f[1], 96);
    printf("kept %u %u, %llu JMP_SLOT\n", t.f[0]->plt_offset(), t.f[1]->plt_offset(),
           t.plt_relocs());
    for (int i = 2; i < 5; ++i)
      {
        t.plt->add_entry(&t.link.symtab(), &t.layout, t.f[i]);
        printf("new %u\n", t.f[i]->plt_offset());
      }
    printf("%llu JMP_SLOT, PLT %llu\n", t.plt_relocs(),
           static_cast<unsigned long long>(t.plt->data_size()));
    fflush(stdout);
    t.plt->add_entry(&t.link.symtab(), &t.layout, t.f[5]);
    printf("no room, yet placed at %u\n", t.f[5]->plt_offset());
  });
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(o.status, 2) << o.err;
  EXPECT_EQ(o.out, "PLT 192, GOT area 32\nkept 32 96, 2 JMP_SLOT\nnew 64\nnew 128\nnew 160\n"
                   "5 JMP_SLOT, PLT 192\n");
  EXPECT_NE(o.err.find("out of patch space (PLT); relink with --incremental-full"),
            std::string::npos)
      << o.err;
}

// A 64-bit entry whose GOT word lies beyond the reach of larl is an error;
// the field stays zero rather than holding a truncated displacement.
TEST(S390PltTable, SixtyFourBitDisplacementOutOfReach)
{
  forked_child::Outcome o = forked_child::run([]() {
    Table t(0, false);
    std::vector<unsigned char> v(32, 0xee);
    S390_plt::entry(64, false, v.data(), 0x1000, 32, 0x300000000ULL, 24, 0);
    for (int i = 2; i < 6; ++i)
      printf("%02x", v[i]);
    printf("\n");
  });
  EXPECT_EQ(o.out, "00000000\n");
  EXPECT_NE(o.err.find("error: PLT displacement from 1020 to 300000018 out of range"),
            std::string::npos)
      << o.err;
}

// An IFUNC entry made during an update takes a free slot like any other,
// and its IRELATIVE relocation sits on that slot's own GOT word.
TEST(S390PltTable, UpdateGivesIfuncEntriesTheirWords)
{
  forked_child::Outcome o = forked_child::run([]() {
    Table t(3, true);
    Sized_relobj_file<32, false>* obj = t.link.relobj("pick.o");
    Global_symbol* pick = t.link.add(obj, { symbols_test::defined("pick", 0, elf::STB_GLOBAL,
                                                                  elf::STT_GNU_IFUNC, 1) })[0];
    t.plt->reserve_slot(&t.link.symtab(), &t.layout, t.f[0], 32);
    t.plt->add_entry(&t.link.symtab(), &t.layout, pick);
    printf("pick at %u, GOT area %llu, %llu JMP_SLOT\n", pick->plt_offset(),
           static_cast<unsigned long long>(t.got_plt->data_size()), t.plt_relocs());
    for (const auto& r : t.plt->rela_irelative(&t.link.symtab(), &t.layout)->relocs())
      printf("type %u at %llu\n", r.type(), static_cast<unsigned long long>(r.rel().raw_address()));
  });
  EXPECT_EQ(o.status, 0) << o.err;
  // Slot 2 (offset 64) owns GOT word 2 + 2 after the reserved ones.
  EXPECT_EQ(o.out, "pick at 64, GOT area 24, 1 JMP_SLOT\ntype 61 at 16\n");
}
