// The TILE-Gx pieces the end-to-end links cannot reach: the field rules at
// their edges (the 32-bit upper halfwords, the range checks), and the GOT
// and PLT an incremental update re-creates from the previous output's
// counts (the update itself refuses outputs with PLT entries before it
// gets here).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/layout/layout.h"
#include "linker/reloc/target-select.h"
#include "linker/script/script.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/tilegx/tilegx.h"
#include "tests/linker/core/forked_child.h"

namespace
{

using namespace quarn;

TEST(TilegxFields, PlacementAndRangeChecks)
{
  struct Case
  {
    int size;
    unsigned int type;
    uint64_t value;
    uint64_t field;   // the bits the field receives
    bool fits;
  };
  const Case cases[] = {
    { 64, 41, 0x123456789abcdull, 0x2345, true },
    // A 32-bit value's upper halfwords are copies of its sign.
    { 32, 41, 0x80000000u, 0xffff, true },
    { 32, 43, 0x7fffffffu, 0, true },
    { 64, 38, 0x123456, 0x12, true },
    // Only the "last" halfwords must hold the value.
    { 64, 36, 0x12345678, 0x5678, true },
    { 64, 44, 0x7fff, 0x7fff, true },
    { 64, 44, 0x8000, 0x8000, false },
    { 64, 44, static_cast<uint64_t>(-0x8000), 0x8000, true },
    { 64, 46, 0x7fffffff, 0x7fff, true },
    { 64, 46, 0x80000000, 0x8000, false },
    { 32, 46, 0x80000000u, 0x8000, true },
    { 64, 21, 0x1ffffff8, 0x3ffffff, true },
    { 64, 21, 0x20000000, 0x4000000, false },
    { 64, 72, 0xfff8, 0xfff8, false },
  };
  for (const Case& c : cases)
    {
      const Tilegx_reloc_field f = tilegx_reloc_field(c.size, c.type);
      ASSERT_TRUE(f.valid) << c.type;
      uint64_t bundle = ~uint64_t(0);
      EXPECT_EQ(c.fits, tilegx_place_field(c.size, f, c.value, &bundle)) << c.type;
      const uint64_t mask = ((uint64_t(1) << f.width) - 1) << f.bitpos;
      EXPECT_EQ(c.field, (bundle & mask) >> f.bitpos) << c.size << " " << c.type;
      EXPECT_EQ(~mask, bundle & ~mask) << c.type;
    }
  EXPECT_FALSE(tilegx_reloc_field(64, 9).valid);
  EXPECT_FALSE(tilegx_reloc_field(64, 76).valid);
}

TEST(TilegxFields, RewritesWithoutARule)
{
  uint64_t bundle = 0x0123456789abcdefull;
  EXPECT_FALSE(tilegx_tls_relax(64, 112, TILEGX_TLS_NONE, &bundle));
  EXPECT_FALSE(tilegx_tls_relax(64, 117, TILEGX_TLS_TO_INITIAL_EXEC, &bundle));
  EXPECT_FALSE(tilegx_tls_relax(64, 121, TILEGX_TLS_TO_INITIAL_EXEC, &bundle));
  EXPECT_FALSE(tilegx_tls_relax(64, 111, TILEGX_TLS_NONE, &bundle));
  EXPECT_EQ(0x0123456789abcdefull, bundle);
}

// An update's GOT and PLT, made in a child with a 64-bit little-endian
// executable link.
struct Update_link
{
  Update_link()
  {
    auto* p = new Link_parameters;
    p->set_errors(new Diagnostics("quarn"));
    auto* c = new Link_command_line;
    const char* words[] = { "quarn", "x.o" };
    c->parse_command_line(2, words);
    p->set_options(&c->options());
    link_parameters = p;
    target = static_cast<Target_tilegx<64, false>*>(find_target_by_format_name("elf64-tilegx-le"));
    p->set_target(target);
    p->set_doing_static_link(false);
    script.prepare_lookup();
    symtab = new Global_symbol_table(1024, script);
    layout = new Output_layout(1, nullptr);
  }

  Global_symbol* symbol(const char* name)
  {
    symtab->add_undefined_symbol_from_command_line(name);
    return symtab->find_symbol(name, nullptr);
  }

  Target_tilegx<64, false>* target;
  Version_script script;
  Global_symbol_table* symtab;
  Output_layout* layout;
};

TEST(TilegxUpdate, RecreatedSizesAndFreeEntries)
{
  forked_child::Outcome o = forked_child::run([]() {
    Update_link u;
    u.target->init_got_plt_for_update(u.symtab, u.layout, 10, 3);
    printf("got %llu got.plt %llu irelative %llu plt %llu\n",
           static_cast<unsigned long long>(u.target->got_section()->data_size()),
           static_cast<unsigned long long>(u.target->got_plt_area()->data_size()),
           static_cast<unsigned long long>(u.target->got_irelative_area()->data_size()),
           static_cast<unsigned long long>(u.target->plt_section()->data_size()));
    printf("counts %u %u\n", u.target->plt_entry_count(),
           u.layout->lookup_section_by_name(".plt") != nullptr);
    // Entry 1 (at 80) comes from the previous output; new entries take the
    // free ones, never the header.
    Global_symbol* kept = u.symbol("kept");
    u.target->register_global_plt_entry(u.symtab, u.layout, 1, kept);
    Global_symbol* a = u.symbol("a");
    Global_symbol* b = u.symbol("b");
    u.target->make_plt_entry(u.symtab, u.layout, a);
    u.target->make_plt_entry(u.symtab, u.layout, b);
    printf("plt offsets %u %u %u\n", kept->plt_offset(), a->plt_offset(), b->plt_offset());
    // A TLS pair keeps its two words and the symbol records the first.
    Global_symbol* tls = u.symbol("tls");
    u.target->reserve_global_got_entry(4, tls, TILEGX_GOT_TLS_PAIR);
    printf("tls got %u\n", tls->got_offset(TILEGX_GOT_TLS_PAIR));
    Global_symbol* ie = u.symbol("ie");
    u.target->reserve_global_got_entry(6, ie, TILEGX_GOT_TLS_OFFSET);
    printf("ie got %u\n", ie->got_offset(TILEGX_GOT_TLS_OFFSET));
    // The TLS relocations name their symbol and sit on the words the
    // symbols record.
    for (const auto& r : u.target->rela_dyn_section(nullptr)->relocs())
      printf("reloc %u at %llu%s\n", r.type(),
             static_cast<unsigned long long>(r.rel().raw_address()),
             r.rel().local_index() == r.rel().INDEX_GLOBAL && !r.is_symbolless() ? " with symbol"
                                                                                 : "");
    fflush(stdout);
    // The fourth new entry finds no room.
    u.target->make_plt_entry(u.symtab, u.layout, u.symbol("c"));
    printf("not reached\n");
  });
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(2, o.status) << o.err;
  EXPECT_NE(std::string::npos, o.out.find("got 80 got.plt 40 irelative 0 plt 160")) << o.out;
  EXPECT_NE(std::string::npos, o.out.find("counts 3 1")) << o.out;
  EXPECT_NE(std::string::npos, o.out.find("plt offsets 80 40 120")) << o.out;
  EXPECT_NE(std::string::npos, o.out.find("tls got 32")) << o.out;
  EXPECT_NE(std::string::npos, o.out.find("ie got 48")) << o.out;
  EXPECT_NE(std::string::npos,
            o.out.find("reloc 106 at 32 with symbol\nreloc 107 at 40 with symbol\n"
                       "reloc 108 at 48 with symbol\n"))
      << o.out;
  EXPECT_EQ(std::string::npos, o.out.find("not reached")) << o.out;
  EXPECT_NE(std::string::npos,
            o.err.find("out of patch space (PLT); relink with --incremental-full"))
      << o.err;
}

TEST(TilegxUpdate, TlsDescriptorEntriesStopTheUpdate)
{
  forked_child::Outcome o = forked_child::run([]() {
    Update_link u;
    u.target->init_got_plt_for_update(u.symtab, u.layout, 4, 0);
    u.target->reserve_global_got_entry(1, u.symbol("d"), TILEGX_GOT_TLS_DESC);
  });
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(1, o.status);
  EXPECT_NE(std::string::npos, o.err.find("TLS_DESC not yet supported for TILEGX")) << o.err;
}

} // namespace
