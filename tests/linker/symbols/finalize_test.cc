// Finalising and writing the global symbols: which symbols go to .dynsym
// and in which order, the .symtab numbering with forced locals, the written
// entries (bindings, section indexes, values, SHN_XINDEX), -s, -r names and
// values, --weak-unresolved-symbols, section symbols and link warnings.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "elf/elf.h"
#include "linker/core/errors.h"
#include "linker/core/parameters.h"
#include "linker/input/dynobj.h"
#include "linker/reloc/target.h"
#include "linker/output/output-file.h"
#include "linker/output/output.h"
#include "linker/symbols/stringpool.h"
#include "linker/symbols/symtab.h"
#include "tests/linker/core/forked_child.h"
#include "tests/linker/symbols/symbols_support.h"

namespace
{

using namespace quarn;
using symbols_test::defined;
using symbols_test::Link;
using symbols_test::Sym;
using symbols_test::undefined;

// Short names for the bindings passed to defined and undefined.
const unsigned char G = elf::STB_GLOBAL;
const unsigned char W = elf::STB_WEAK;

std::string
read_all(const char* path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads a little-endian 32-bit word. The top byte is widened to uint32_t before the shift by 24,
// so it is not shifted into an int's sign bit. For example, bytes 05 ff 00 00 give 0xff05.
uint32_t
get32(const std::string& s, size_t at)
{
  return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8
         | static_cast<unsigned char>(s[at + 2]) << 16
         | static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}

// Prints the COUNT 32-bit symbol entries at OFFSET of IMAGE, one per line:
// index, name, value, size, binding, type, visibility, section index.
void
print_entries(const std::string& image, size_t offset, unsigned int first_index,
              unsigned int count, const String_pool& pool)
{
  // The pool's offsets must already be assigned. Each entry's st_name offset then indexes this
  // copy of the string table as a C string.
  std::string names(pool.get_strtab_size(), '\0');
  pool.write_to_buffer(reinterpret_cast<unsigned char*>(&names[0]), names.size());
  for (unsigned int i = 0; i < count; ++i)
    {
      // Each entry follows the 16-byte Elf32_Sym layout: name at 0, value at 4, size at 8, info at
      // 12, other at 13, shndx at 14. Info splits into binding (high four bits) and type (low
      // four), and other's low two bits are the visibility.
      size_t p = offset + 16 * i;
      unsigned char info = static_cast<unsigned char>(image[p + 12]);
      unsigned char other = static_cast<unsigned char>(image[p + 13]);
      unsigned int shndx = static_cast<unsigned char>(image[p + 14])
                           | static_cast<unsigned char>(image[p + 15]) << 8;
      printf("%u %s %x %u %d %d %d %x\n", first_index + i, names.c_str() + get32(image, p),
             get32(image, p + 4), get32(image, p + 8), info >> 4, info & 0xf, other & 3, shndx);
    }
}

// An allocated output section at ADDRESS with section index SHNDX.
Output_section*
placed_section(const char* name, uint64_t address, unsigned int shndx)
{
  Output_section* os = new Output_section(name, elf::SHT_PROGBITS,
                                          elf::SHF_ALLOC | elf::SHF_WRITE);
  // A set address and output index let symbols defined in the section get absolute values and its
  // index.
  os->set_address(address);
  os->set_out_shndx(shndx);
  return os;
}

// The symbols of the static-link writing test.
void
add_static_symbols(Link* link, Output_section* data, Output_section* far)
{
  Global_symbol_table& symtab = link->symtab();
  Sym abs_sym = defined("abs_sym", 0x77);
  // SHN_ABS makes abs_sym absolute, so it is written with index 0xfff1 and its own value 0x77.
  abs_sym.shndx = elf::SHN_ABS;
  link->add(link->relobj("a.o"), { abs_sym, undefined("strong_ref"), undefined("weak_ref", W),
                                   undefined("shfunc") });
  // shfunc is resolved by libs.so, so in the static .symtab it is written as an undefined
  // function, with value 0 and index 0.
  link->add(link->dynobj("libs.so"),
            { defined("shfunc", 0x500, G, elf::STT_FUNC, 1) });
  symtab.define_as_constant("konst", nullptr, defined_by_linker, 0x1234, 0, elf::STT_NOTYPE, G,
                            elf::STV_DEFAULT, 0, false, false);
  symtab.define_in_output_data("in_data", nullptr, defined_by_linker, data, 0x10, 4,
                               elf::STT_OBJECT, G, elf::STV_PROTECTED, 0, false, false);
  // STB_LOCAL makes loc a forced local, written first with binding 0.
  symtab.define_in_output_data("loc", nullptr, defined_by_linker, data, 0x20, 0,
                               elf::STT_OBJECT, elf::STB_LOCAL, elf::STV_DEFAULT, 0, false,
                               false);
  // .far's index 0xff05 is at or above SHN_LORESERVE, so far_sym's entry carries SHN_XINDEX
  // (0xffff) and the real index goes to the extension table.
  symtab.define_in_output_data("far_sym", nullptr, defined_by_linker, far, 8, 0,
                               elf::STT_OBJECT, G, elf::STV_DEFAULT, 0, false, false);
}

TEST(FinalizeSymbols, StaticSymtabEntries)
{
  struct Case
  {
    std::vector<const char*> words;
    const char* expected;
  };
  // Forced locals come first (written local), then the table in its order.
  const Case cases[] = {
    { {}, "locals 2 first 1 count 8 end 144 osabi 0\n"
          "1 loc 3020 0 0 1 0 4\n"
          "2 abs_sym 77 0 1 0 0 fff1\n"
          "3 strong_ref 0 0 1 0 0 0\n"
          "4 weak_ref 0 0 2 0 0 0\n"
          "5 shfunc 0 0 1 2 0 0\n"
          "6 konst 1234 0 1 0 0 fff1\n"
          "7 in_data 3010 4 1 1 3 4\n"
          "8 far_sym f008 0 1 1 0 ffff\n"
          "xindex 8 ff05\n" },
    { { "--weak-unresolved-symbols" },
      "locals 2 first 1 count 8 end 144 osabi 0\n"
      "1 loc 3020 0 0 1 0 4\n"
      "2 abs_sym 77 0 1 0 0 fff1\n"
      "3 strong_ref 0 0 2 0 0 0\n"
      "4 weak_ref 0 0 2 0 0 0\n"
      "5 shfunc 0 0 1 2 0 0\n"
      "6 konst 1234 0 1 0 0 fff1\n"
      "7 in_data 3010 4 1 1 3 4\n"
      "8 far_sym f008 0 1 1 0 ffff\n"
      "xindex 8 ff05\n" },
  };
  // The two cases differ only in strong_ref: --weak-unresolved-symbols writes the unresolved
  // strong reference with binding 2, STB_WEAK. The end 144 is 16 + 8 × 16, eight entries after the
  // null one.
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.words.size());
      forked_child::Outcome o = forked_child::run([&c]() {
        Link link(c.words);
        Output_section* data = placed_section(".mydata", 0x3000, 4);
        Output_section* far = placed_section(".far", 0xf000, 0xff05);
        add_static_symbols(&link, data, far);
        Global_symbol_table& symtab = link.symtab();

        String_pool pool;
        // Counts the null entry. finalize adds the forced local loc, making 2.
        unsigned int locals = 1;
        // No .dynsym is built here, so its offset, first index and count are all 0.
        int64_t end = symtab.finalize(16, 0, 0, 0, &pool, &locals);
        printf("locals %u first %u count %u end %lld osabi %u\n", locals,
               symtab.first_global_index(), symtab.output_count(),
               static_cast<long long>(end), link_parameters->target().osabi());
        // Offsets are assigned after finalize has added every name, and before the writer and
        // print_entries use them.
        pool.assign_offsets();

        Output_symtab_xindex xindex(10);
        {
          // The braces close the mapped file before read_all opens it.
          Mapped_output_file of("symtab.out");
          of.open_output(end);
          symtab.write_globals(&pool, nullptr, &xindex, nullptr, &of);
          of.finish_and_close();
        }
        std::string image = read_all("symtab.out");
        print_entries(image, 16, 1, symtab.output_count(), pool);
        unsigned char table[40] = {};
        xindex.write_table<false>(table);
        // Only non-zero slots are printed. Slot 8, far_sym's symbol index, holds its real section
        // index 0xff05.
        for (unsigned int i = 0; i < 10; ++i)
          if (get32(std::string(reinterpret_cast<char*>(table), 40), 4 * i) != 0)
            printf("xindex %u %x\n", i,
                   get32(std::string(reinterpret_cast<char*>(table), 40), 4 * i));
      });
      ASSERT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(o.err, "");
      EXPECT_EQ(o.out, c.expected);
    }
}

TEST(FinalizeSymbols, StripAllLeavesNoEntries)
{
  forked_child::Outcome o = forked_child::run([]() {
    Link link({ "-s" });
    add_static_symbols(&link, placed_section(".mydata", 0x3000, 4),
                       placed_section(".far", 0xf000, 0xff05));
    Global_symbol_table& symtab = link.symtab();
    String_pool pool;
    unsigned int locals = 1;
    int64_t end = symtab.finalize(16, 0, 0, 0, &pool, &locals);
    // Values are still final: the relocation code reads them.
    const Global_symbol* konst = symtab.find_symbol("konst");
    // With -s nothing is numbered: locals stays 1, the output count is 0, end stays at 16, and
    // konst has no symtab index, yet its value is already 0x1234.
    printf("%u %u %lld %x %x\n", locals, symtab.output_count(), static_cast<long long>(end),
           konst->raw_symtab_index(), symbols_test::value_of(konst));
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "1 0 16 ffffffff 1234\n");
}

TEST(FinalizeSymbols, RelocatableNamesCarryVersionsAndValuesAreSectionRelative)
{
  forked_child::Outcome o = forked_child::run([]() {
    Link link({ "-r" });
    link.relobj("a.o");
    Global_symbol_table& symtab = link.symtab();
    Output_section* data = placed_section(".mydata", 0x3000, 2);
    symtab.define_in_output_data("foo", "V1", defined_by_linker, data, 0x10, 0, elf::STT_OBJECT,
                                 G, elf::STV_DEFAULT, 0, false, false);
    String_pool pool;
    unsigned int locals = 1;
    int64_t end = symtab.finalize(16, 0, 0, 0, &pool, &locals);
    pool.assign_offsets();
    {
      Mapped_output_file of("r.out");
      of.open_output(end);
      symtab.write_globals(&pool, nullptr, nullptr, nullptr, &of);
      of.finish_and_close();
    }
    print_entries(read_all("r.out"), 16, 1, symtab.output_count(), pool);
    // The final value itself stays absolute.
    printf("%x\n", symbols_test::value_of(symtab.find_symbol("foo", "V1")));
  });
  ASSERT_EQ(o.status, 0) << o.err;
  // With -r the name carries its version, foo@@V1, and the written value is 0x10 relative to
  // .mydata. The symbol itself keeps the absolute 0x3010.
  EXPECT_EQ(o.out, "1 foo@@V1 10 0 1 1 0 2\n3010\n");
}

TEST(FinalizeSymbols, WhichSymbolsQualifyForDynsym)
{
  struct Case
  {
    std::vector<const char*> words;
    const char* expected;   // exported, hidden, local, undef, shared, data
  };
  // Only shared, defined in libs.so and referenced, qualifies by default. --export-dynamic and
  // -shared add exported and data, --dynamic-list-data adds data, and --export-dynamic-symbol adds
  // the one name. hidden, local and undef never qualify.
  const Case cases[] = {
    { {}, "0 0 0 0 1 0\n" },
    { { "--export-dynamic" }, "1 0 0 0 1 1\n" },
    { { "-shared" }, "1 0 0 0 1 1\n" },
    { { "--dynamic-list-data" }, "0 0 0 0 1 1\n" },
    { { "--export-dynamic-symbol", "exported" }, "1 0 0 0 1 0\n" },
  };
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.expected);
      forked_child::Outcome o = forked_child::run([&c]() {
        Link link(c.words);
        Global_symbol_table& symtab = link.symtab();
        Sym exported = defined("exported", 1);
        exported.shndx = elf::SHN_ABS;
        exported.type = elf::STT_FUNC;
        Sym hidden = defined("hidden", 2);
        hidden.shndx = elf::SHN_ABS;
        hidden.visibility = elf::STV_HIDDEN;
        Sym data = defined("data", 3);
        data.shndx = elf::SHN_ABS;
        data.type = elf::STT_OBJECT;
        link.add(link.relobj("a.o"), { exported, hidden, undefined("undef"), undefined("shared"),
                                       data });
        link.add(link.dynobj("libs.so"), { defined("shared", 0x10, G, elf::STT_FUNC, 1) });
        symtab.define_as_constant("local", nullptr, defined_by_linker, 4, 0, elf::STT_NOTYPE,
                                  elf::STB_LOCAL, elf::STV_DEFAULT, 0, false, false);
        const char* names[] = { "exported", "hidden", "local", "undef", "shared", "data" };
        for (const char* name : names)
          printf("%s%d", name == names[0] ? "" : " ",
                 symtab.qualifies_for_dynsym(symtab.find_symbol(name)));
        printf("\n");
      });
      ASSERT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(o.out, c.expected);
    }
}

TEST(FinalizeSymbols, DynsymOrderAndEntries)
{
  forked_child::Outcome o = forked_child::run([]() {
    Link link({ "--export-dynamic" });
    Global_symbol_table& symtab = link.symtab();
    Sym first = defined("first", 0x11);
    first.shndx = elf::SHN_ABS;
    link.add(link.relobj("a.o"), { first, undefined("shared"), undefined("never") });
    link.add(link.dynobj("libs.so"), { defined("shared", 0x10, G, elf::STT_FUNC, 1) });
    symtab.define_as_constant("local", nullptr, defined_by_linker, 4, 0, elf::STT_NOTYPE,
                              elf::STB_LOCAL, elf::STV_DEFAULT, 0, false, false);

    String_pool dynpool;
    std::vector<Global_symbol*> list;
    unsigned int forced = 9;
    // Indexes are handed out from 3: first=3, shared=4, so 5 is next. forced goes from 9 to 0, so
    // it is overwritten rather than added to. local and never get no index.
    unsigned int next = symtab.set_dynsym_indexes(3, &forced, &list, &dynpool, nullptr);
    printf("next %u forced %u list", next, forced);
    for (const Global_symbol* sym : list)
      printf(" %s=%u", sym->name(), sym->raw_dynsym_index());
    printf(" | local %x never %x\n", symtab.find_symbol("local")->raw_dynsym_index(),
           symtab.find_symbol("never")->raw_dynsym_index());

    // .symtab at 0x100 (locals: null + 1), .dynsym globals at 0x200 from
    // index 3.
    String_pool pool;
    unsigned int locals = 1;
    // end 0x150 is 0x110 plus four 16-byte entries.
    int64_t end = symtab.finalize(0x110, 0x200, 3, list.size(), &pool, &locals);
    symtab.set_symtab_offset(0x110);
    pool.assign_offsets();
    dynpool.assign_offsets();
    {
      Mapped_output_file of("dyn.out");
      // The file reaches only the end of the .dynsym globals: 0x200 + 2 × 16.
      of.open_output(0x200 + 16 * static_cast<int64_t>(list.size()));
      symtab.write_globals(&pool, &dynpool, nullptr, nullptr, &of);
      of.finish_and_close();
    }
    std::string image = read_all("dyn.out");
    // shared is written undefined, with value 0 and index 0, as type 2, STT_FUNC. first stays
    // absolute at 0x11.
    print_entries(image, 0x200, 3, static_cast<unsigned int>(list.size()), dynpool);
    printf("end %llx\n", static_cast<unsigned long long>(end));
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, "next 5 forced 0 list first=3 shared=4 | local ffffffff never ffffffff\n"
                   "3 first 11 0 1 0 0 fff1\n"
                   "4 shared 0 0 1 2 0 0\n"
                   "end 150\n");
}

TEST(FinalizeSymbols, SectionSymbolEntry)
{
  forked_child::Outcome o = forked_child::run([]() {
    Link link({});
    link.relobj("a.o");
    Output_section* near = placed_section(".near", 0x4000, 3);
    Output_section* far = placed_section(".far", 0x5000, 0xff10);
    // The symtab index 2 is the xindex slot that receives .far's real index.
    far->set_symtab_index(2);
    Output_symtab_xindex xindex(3);
    {
      Mapped_output_file of("sec.out");
      of.open_output(48);
      link.symtab().write_section_symbol(near, &xindex, &of, 16);
      link.symtab().write_section_symbol(far, &xindex, &of, 32);
      of.finish_and_close();
    }
    String_pool pool;
    // Offsets are assigned on the empty pool so print_entries can read the section symbols' empty
    // names.
    pool.assign_offsets();
    print_entries(read_all("sec.out"), 16, 1, 2, pool);
    unsigned char table[12] = {};
    xindex.write_table<false>(table);
    printf("%x\n", get32(std::string(reinterpret_cast<char*>(table), 12), 8));
  });
  ASSERT_EQ(o.status, 0) << o.err;
  // Section symbols are local (binding 0), type 3 (STT_SECTION), with the section's address as
  // value. .far's entry gets 0xffff, and 0xff10 sits in slot 2, bytes 8 to 11 of the table.
  EXPECT_EQ(o.out, "1  4000 0 0 3 0 3\n2  5000 0 0 3 0 ffff\nff10\n");
}

TEST(FinalizeSymbols, LinkWarningsOnlyForTheDefiningObject)
{
  forked_child::Outcome o = forked_child::run([]() {
    Link link({});
    Sym gets = defined("gets", 0);
    gets.shndx = elf::SHN_ABS;
    Sized_relobj_file<32, false>* a = link.relobj("a.o");
    Sized_relobj_file<32, false>* b = link.relobj("b.o");
    link.add(a, { gets });
    link.add(b, { undefined("gets") });
    Global_symbol_table& symtab = link.symtab();
    symtab.record_warning("gets", a, "gets is dangerous");
    // b.o defines no symbol named other, so this warning reaches no stderr line expected below.
    symtab.record_warning("other", b, "not for gets");
    String_pool pool;
    unsigned int locals = 1;
    symtab.finalize(16, 0, 0, 0, &pool, &locals);
    const Global_symbol* sym = symtab.find_symbol("gets");
    printf("%d\n", sym->has_warning());
    fflush(stdout);
    // Only the use from b.o, which does not define gets, prints the warning. The call naming a.o,
    // the defining object, prints nothing.
    symtab.issue_warning(sym, a, "a.o:.text+0x4");
    symtab.issue_warning(sym, b, "b.o:.text+0x8");
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "1\n");
  EXPECT_EQ(o.err, "b.o:.text+0x8: warning: gets is dangerous\n");
}

} // namespace
