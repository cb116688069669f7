// Symbols the link defines: constants and only-if-referenced definitions,
// definitions against object symbols, the built-in section and segment
// symbols and their values, version-definition constants, command-line
// undefined symbols and copy-relocated symbols.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "elf/elf.h"
#include "linker/core/errors.h"
#include "linker/layout/layout.h"
#include "linker/output/output.h"
#include "linker/output/segment.h"
#include "linker/script/script.h"
#include "linker/symbols/symtab.h"
#include "tests/linker/core/forked_child.h"
#include "tests/linker/symbols/symbols_support.h"

namespace
{

using namespace quarn;
using symbols_test::defined;
using symbols_test::Link;
using symbols_test::undefined;
using symbols_test::value_of;

// A null symbol, one the table never made, prints as none. "?" covers any origin value outside the
// listed cases.
const char*
origin_word(const Global_symbol* sym)
{
  if (sym == nullptr)
    return "none";
  switch (sym->origin())
    {
    case origin_object:
      return "object";
    case origin_output_data:
      return "data";
    case origin_output_segment:
      return "segment";
    case origin_constant:
      return "constant";
    case origin_undefined:
      return "undefined";
    }
  return "?";
}

// The final value of NAME as the table computes it.
unsigned long
final_value(const Global_symbol_table& symtab, const char* name)
{
  Symbol_value_status status;
  const Global_symbol* sym = symtab.find_symbol(name);
  // Link makes 32-bit objects, so every symbol here is treated as a 32-bit sized symbol.
  unsigned long v = symtab.compute_final_value<32>(
      static_cast<const Sized_symbol<32>*>(sym), &status);
  // A failed computation yields 0xdead, so it shows up in the printed output instead of passing as
  // a real value.
  return status == symbol_value_ok ? v : 0xdead;
}

TEST(DefineSymbols, ConstantsAndOnlyIfReferenced)
{
  forked_child::Outcome o = forked_child::run([]() {
    Link link({});
    Global_symbol_table& symtab = link.symtab();
    link.add(link.relobj("a.o"), { undefined("wanted"), defined("mine", 8) });

    // Not referenced: nothing is made.
    Global_symbol* s = symtab.define_as_constant("unwanted", nullptr, defined_by_linker, 5, 0,
                                                 elf::STT_NOTYPE, elf::STB_GLOBAL,
                                                 elf::STV_DEFAULT, 0, true, false);
    printf("1 %s %s\n", origin_word(s), origin_word(symtab.find_symbol("unwanted")));

    // Referenced: the undefined reference becomes the constant.
    unsigned int undefined_before = symtab.saw_undefined();
    s = symtab.define_as_constant("wanted", nullptr, defined_by_linker, 0x1234, 0,
                                  elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_DEFAULT, 0, true,
                                  false);
    printf("2 %s %d %lx %d\n", origin_word(s), s == symtab.find_symbol("wanted"),
           final_value(symtab, "wanted"), symtab.saw_undefined() == undefined_before);

    // A linker-defined symbol does not take the place of an object's
    // definition: a multiple definition; the object's symbol comes back.
    s = symtab.define_as_constant("mine", nullptr, defined_by_linker, 0x99, 0, elf::STT_NOTYPE,
                                  elf::STB_GLOBAL, elf::STV_DEFAULT, 0, false, false);
    // The returned symbol is still a.o's, and the multiple-definition error expected in stderr
    // below comes from this call.
    printf("3 %s %s\n", origin_word(s), s->object()->name().c_str());

    // Forced: it does.
    s = symtab.define_as_constant("mine", nullptr, defined_in_linker_script, 0x99, 0,
                                  elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_DEFAULT, 0, false,
                                  true);
    printf("4 %s %lx\n", origin_word(s), final_value(symtab, "mine"));

    // A new name: a fresh constant; STB_LOCAL makes it local to the output.
    s = symtab.define_as_constant("fresh", nullptr, defined_by_linker, 7, 0, elf::STT_NOTYPE,
                                  elf::STB_LOCAL, elf::STV_DEFAULT, 0, false, false);
    // Both flags print 1, so the STB_LOCAL constant is forced local and marked as defined by the
    // linker.
    printf("5 %s %d %d\n", origin_word(s), s->is_forced_local(), s->is_linker_defined());
  });
  ASSERT_EQ(o.status, 0) << o.err;
  // Only the unforced redefinition of mine reports anything. The error is followed by a note
  // naming the earlier definition in a.o.
  EXPECT_EQ(o.err, "quarn: error: linker defined: multiple definition of 'mine'\n"
                   "quarn: a.o: previous definition here\n");
  EXPECT_EQ(o.out, "1 none none\n2 constant 1 1234 1\n3 object a.o\n4 constant 99\n"
                   "5 constant 1 1\n");
}

TEST(DefineSymbols, VersionDefinitionConstantIsNotDefaultAndNotDemoted)
{
  forked_child::Outcome o = forked_child::run([]() {
    Link link({});
    Global_symbol_table& symtab = link.symtab();
    link.relobj("a.o");
    // A symbol named after its own version prints as V1@V1: not default and not forced local. An
    // ordinary symbol in the same version becomes the default w@@V1.
    Global_symbol* v = symtab.define_as_constant("V1", "V1", defined_by_linker, 0, 0,
                                                 elf::STT_OBJECT, elf::STB_GLOBAL,
                                                 elf::STV_DEFAULT, 0, false, false);
    Global_symbol* w = symtab.define_as_constant("w", "V1", defined_by_linker, 4, 0,
                                                 elf::STT_OBJECT, elf::STB_GLOBAL,
                                                 elf::STV_DEFAULT, 0, false, false);
    printf("%s %d %d | %s %d\n", v->versioned_name().c_str(), v->is_default(),
           v->is_forced_local(), w->versioned_name().c_str(), w->is_default());
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "V1@V1 0 0 | w@@V1 1\n");
}

TEST(DefineSymbols, InOutputDataFromStartAndEnd)
{
  forked_child::Outcome o = forked_child::run([]() {
    Link link({});
    Global_symbol_table& symtab = link.symtab();
    link.relobj("a.o");
    Output_data_fixed_space data(0x40, 4, "** test");
    data.set_address(0x8000);
    // d_start is 4 bytes from the block's start: 0x8000 + 4 = 0x8004.
    symtab.define_in_output_data("d_start", nullptr, defined_by_linker, &data, 4, 0,
                                 elf::STT_OBJECT, elf::STB_GLOBAL, elf::STV_DEFAULT, 0, false,
                                 false);
    // d_end differs in the flag after the non-visibility byte, and its value 0 counts from the
    // block's end: 0x8000 + 0x40 = 0x8040.
    symtab.define_in_output_data("d_end", nullptr, defined_by_linker, &data, 0, 0,
                                 elf::STT_OBJECT, elf::STB_GLOBAL, elf::STV_DEFAULT, 0, true,
                                 false);
    printf("%lx %lx\n", final_value(symtab, "d_start"), final_value(symtab, "d_end"));
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "8004 8040\n");
}

TEST(DefineSymbols, BuiltinSymbolsWithAndWithoutOutputSections)
{
  forked_child::Outcome o = forked_child::run([]() {
    Link link({});
    Global_symbol_table& symtab = link.symtab();
    link.add(link.relobj("a.o"),
             { undefined("__init_array_start"), undefined("etext"), undefined("end") });
    Script_settings script;
    Output_layout layout(1, &script);
    // One writable PT_LOAD at 0x20000: 0x100 bytes in the file, 0x180 in
    // memory. No executable segment and no .init_array.
    Program_segment* data = layout.make_output_segment(elf::PT_LOAD, elf::PF_R | elf::PF_W);
    data->set_addresses(0x20000, 0x20000);
    // From this segment, _edata and __bss_start take 0x20000 + 0x100 = 0x20100, the end of the
    // file part. _end and end take 0x20000 + 0x180 = 0x20180, the end in memory.
    data->set_offset_and_size(0x1000, 0x100, 0x180);
    symtab.define_builtin_symbols(&layout);

    const char* names[] = { "__init_array_start", "__fini_array_start", "etext", "edata",
                            "_edata", "__bss_start", "_end", "end", "__executable_start" };
    for (const char* name : names)
      {
        const Global_symbol* sym = symtab.find_symbol(name);
        // Absent or still-undefined symbols are printed without a value, since final_value is not
        // called on them.
        if (sym == nullptr || sym->is_undefined())
          printf("%s %s\n", name, origin_word(sym));
        else
          printf("%s %s %lx\n", name, origin_word(sym), final_value(symtab, name));
      }
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  // The referenced __init_array_start and etext, which have no .init_array or executable segment
  // to point at, become constant 0. Unreferenced names such as edata and __executable_start are
  // never made.
  EXPECT_EQ(o.out, "__init_array_start constant 0\n"
                   "__fini_array_start none\n"
                   "etext constant 0\n"
                   "edata none\n"
                   "_edata segment 20100\n"
                   "__bss_start segment 20100\n"
                   "_end segment 20180\n"
                   "end segment 20180\n"
                   "__executable_start none\n");
}

TEST(DefineSymbols, BuiltinSymbolsWithoutWritableSegmentAreConstants)
{
  forked_child::Outcome o = forked_child::run([]() {
    Link link({});
    Global_symbol_table& symtab = link.symtab();
    link.relobj("a.o");
    Script_settings script;
    Output_layout layout(1, &script);
    Program_segment* text = layout.make_output_segment(elf::PT_LOAD, elf::PF_R | elf::PF_X);
    text->set_addresses(0x10000, 0x10000);
    text->set_offset_and_size(0, 0x80, 0x80);
    // With only an executable segment and no writable one, _end, though unreferenced, becomes
    // constant 0. etext is not made, since nothing references it here.
    symtab.define_builtin_symbols(&layout);
    printf("%s %lx %s\n", origin_word(symtab.find_symbol("_end")),
           final_value(symtab, "_end"), origin_word(symtab.find_symbol("etext")));
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "constant 0 none\n");
}

TEST(DefineSymbols, CommandLineUndefinedSymbols)
{
  forked_child::Outcome o = forked_child::run([]() {
    Link link({ "-u", "foo", "-u", "baz", "--export-dynamic-symbol", "bar" });
    Global_symbol_table& symtab = link.symtab();
    link.add(link.relobj("a.o"), { undefined("foo") });
    Script_settings script;
    Output_layout layout(1, &script);
    unsigned int before = symtab.saw_undefined();
    symtab.add_undefined_symbols_from_command_line(&layout);
    const Global_symbol* foo = symtab.find_symbol("foo");
    const Global_symbol* bar = symtab.find_symbol("bar");
    const Global_symbol* baz = symtab.find_symbol("baz");
    // Only bar and baz are new undefined symbols, hence the count 2. foo already had a.o's
    // reference and keeps its object origin. The ffffffff shows baz has no .dynsym index yet.
    printf("%u %s %s %s %x\n", symtab.saw_undefined() - before, origin_word(foo),
           origin_word(bar), origin_word(baz), baz->raw_dynsym_index());
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "2 object undefined undefined ffffffff\n");
}

TEST(DefineSymbols, CopyRelocationMovesSymbolAndItsWeakAliases)
{
  forked_child::Outcome o = forked_child::run([]() {
    Link link({});
    Global_symbol_table& symtab = link.symtab();
    Sized_dynobj<32, false>* lib = link.dynobj("libx.so");
    // environ is weak; __environ is the strong name of the same place.
    link.add(lib, { defined("environ", 0x40, elf::STB_WEAK, elf::STT_OBJECT, 1),
                    defined("__environ", 0x40, elf::STB_GLOBAL, elf::STT_OBJECT, 1) });
    link.add(link.relobj("a.o"), { undefined("environ") });
    Global_symbol* environ = symtab.find_symbol("environ");
    Output_data_space space(0, 4, "** dynbss");
    // environ is moved into the space at offset 8 and printed with binding 1, STB_GLOBAL, although
    // the library's definition is weak.
    symtab.define_with_copy_reloc<32>(static_cast<Sized_symbol<32>*>(environ), &space, 8);
    Global_symbol* alias = symtab.find_symbol("__environ");
    // The alias __environ is moved into the same space and marked as copied, and both report
    // libx.so as their copy source.
    printf("%s %u %d %d %d %s | %d %d %s\n", origin_word(environ), value_of(environ),
           environ->binding(), environ->is_copied_from_dynobj(),
           environ->is_dynsym_required(), symtab.get_copy_source(environ)->name().c_str(),
           alias->origin() == origin_output_data && alias->output_data() == &space,
           alias->is_copied_from_dynobj(), symtab.get_copy_source(alias)->name().c_str());
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "data 8 1 1 1 libx.so | 1 1 libx.so\n");
}

} // namespace
