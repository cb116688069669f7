// The ARM target: its four flavours, selection, the options that choose
// R_ARM_TARGET1/2, the small target operations, ARM input objects, mapping
// symbols and Thumb-function bits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "elf/elf.h"
#include "linker/core/inputfile.h"
#include "linker/core/parameters.h"
#include "linker/input/object.h"
#include "linker/reloc/target-select.h"
#include "linker/targets/arm/arm.h"
#include "tests/linker/core/forked_child.h"
#include "tests/linker/input/input_support.h"

namespace
{

using namespace quarn;
using input_test::Elf_spec;
using input_test::Holder_task;
using input_test::Section;

TEST(ArmTraits, FourFlavours)
{
  struct Case
  {
    const Target_traits* traits;
    bool big_endian;
    bool nacl;
  };
  const Case cases[] = {
    { &arm_traits_little, false, false },
    { &arm_traits_big, true, false },
    { &arm_nacl_traits_little, false, true },
    { &arm_nacl_traits_big, true, true },
  };
  for (const Case& c : cases)
    {
      const Target_traits& t = *c.traits;
      EXPECT_EQ(t.address_size, 32);
      EXPECT_EQ(t.big_endian, c.big_endian);
      EXPECT_EQ(t.machine, 40);
      // No flavour sets any of the target-specific symbol-class, resolve, NOP-fill or
      // merge-reference hooks.
      EXPECT_FALSE(t.own_symbol_class || t.own_resolve || t.has_nop_fill
                   || t.fold_merge_section_refs);
      EXPECT_TRUE(t.stack_executable_by_default);
      EXPECT_EQ(t.wrap_prefix_char, 0);
      EXPECT_STREQ(t.default_dynamic_linker,
                   c.nacl ? "/lib/ld-nacl-arm.so.1" : "/usr/lib/libc.so.1");
      // The NaCl flavours start text at 0x20000, use 0x10000 for both page sizes, want a separate
      // code segment and leave a 0x10000000 gap before read-only data; the plain flavours start at
      // 0x8000 with 0x1000 pages and no gap.
      EXPECT_EQ(t.default_text_address, c.nacl ? 0x20000u : 0x8000u);
      EXPECT_EQ(t.default_max_page_size, c.nacl ? 0x10000u : 0x1000u);
      EXPECT_EQ(t.default_common_page_size, c.nacl ? 0x10000u : 0x1000u);
      EXPECT_EQ(t.separate_code_segment, c.nacl);
      EXPECT_EQ(t.rodata_gap, c.nacl ? 0x10000000u : 0u);
      // The two common-section indices are checked together through their sum.
      EXPECT_EQ(t.small_common_index + t.large_common_index, 0);
      EXPECT_STREQ(t.attributes_section_name, ".ARM.attributes");
      EXPECT_STREQ(t.attributes_vendor, "aeabi");
      EXPECT_STREQ(t.default_entry_symbol, "_start");
      EXPECT_EQ(t.hash_entry_size, 32u);
      EXPECT_EQ(t.unwind_section_type, 1u);
    }
  // Only the two non-NaCl format names are looked up; each returned Target must hand back the very
  // trait object in the table, so the comparison is by address.
  Target* le = find_target_by_format_name("elf32-littlearm");
  Target* be = find_target_by_format_name("elf32-bigarm");
  EXPECT_EQ(&le->traits(), &arm_traits_little);
  EXPECT_EQ(&be->traits(), &arm_traits_big);
}

// On the little-endian target, compares each listed tag's argument kind with the table below, then
// checks that attribute_write_order maps write positions to tags as a permutation over 4..67.
TEST(ArmTarget, AttributeKindsAndWriteOrder)
{
  Target* t = find_target_by_format_name("elf32-littlearm");
  struct Kind
  {
    int tag;
    int kind;
  };
  // Each pair is a tag and its expected kind; the tag is streamed into the failure message.
  const Kind kinds[] = { { 32, 3 }, { 64, 5 }, { 4, 2 },  { 5, 2 },  { 6, 1 },
                         { 31, 1 }, { 65, 2 }, { 66, 1 }, { 67, 2 }, { 0, 1 } };
  for (const Kind& k : kinds)
    EXPECT_EQ(t->attribute_arg_type(k.tag), k.kind) << k.tag;
  struct Order
  {
    int position;
    int tag;
  };
  // Pairs of write position and the tag written there: positions 4 and 5 take tags 67 and 64,
  // which pushes tag 4 to position 6, and positions 65..67 hold 63, 65 and 66, while 68 and 70 map
  // to themselves.
  const Order orders[] = { { 4, 67 },  { 5, 64 },  { 6, 4 },   { 65, 63 },
                           { 66, 65 }, { 67, 66 }, { 68, 68 }, { 70, 70 } };
  for (const Order& o : orders)
    EXPECT_EQ(t->attribute_write_order(o.position), o.tag) << o.position;
  // Every tag from 4 to 67 is written exactly once over positions 4..67.
  std::vector<int> seen(68, 0);
  // The table has one slot per tag 0..67, the range the permutation is expected to return for
  // positions 4..67.
  for (int pos = 4; pos <= 67; ++pos)
    ++seen[t->attribute_write_order(pos)];
  for (int tag = 4; tag <= 67; ++tag)
    EXPECT_EQ(seen[tag], 1) << tag;
}

// Exercises supports_safe_icf and section_may_hold_unsafe_pointers on the little-endian target, by
// section name alone.
TEST(ArmTarget, UnsafePointerSectionsAndSafeFolding)
{
  Target* t = find_target_by_format_name("elf32-littlearm");
  EXPECT_TRUE(t->supports_safe_icf());
  struct Case
  {
    const char* name;
    bool unsafe;
  };
  // Exception-index and exception-table names with or without a suffix, a _ZTV rodata section and
  // .eh_frame are reported free of such pointers; .ARM.attributes, .text and the cut-short name
  // .ARM.exid are not, so .ARM.exid alone does not match the .ARM.exidx names.
  const Case cases[] = {
    { ".ARM.exidx", false },        { ".ARM.exidx.text.f", false }, { ".ARM.extab.f", false },
    { ".rodata._ZTV1A", false },    { ".eh_frame", false },         { ".ARM.attributes", true },
    { ".text", true },              { ".ARM.exid", true },
  };
  for (const Case& c : cases)
    EXPECT_EQ(t->section_may_hold_unsafe_pointers(c.name), c.unsafe) << c.name;
}

// Reads the ARM object at PATH through make_elf_object (which makes the ARM
// target the link's target on first use).
Object*
read_arm_object(const std::string& path, const Task* task, bool just_symbols = false)
{
  // is_elf_input fills P and N, which make_elf_object takes along with the path, the file and
  // offset 0.
  Input_file* f = input_test::open_input(path, task, just_symbols);
  const unsigned char* p;
  int n;
  is_elf_input(f, 0, &p, &n);
  return make_elf_object(path, f, 0, p, n, nullptr);
}

// Shows how --target1-rel, --target1-abs and --target2= set the relocation numbers the target uses
// for R_ARM_TARGET1 and R_ARM_TARGET2, each case in a forked child so option parsing and the
// target's first-use setup start afresh.
TEST(ArmTarget, Target1AndTarget2Options)
{
  struct Case
  {
    std::vector<const char*> words;
    unsigned int target1;
    unsigned int target2;
    const char* err;
  };
  // With no options TARGET1 gives 2 and TARGET2 gives 96; --target1-rel turns the first into 3,
  // --target2=abs and =rel give 2 and 3, and got-rel keeps 96. Both target1 options together are
  // an error, and TARGET1 then stays 2.
  const Case cases[] = {
    { { "x.o" }, 2, 96, "" },
    { { "--target1-rel", "x.o" }, 3, 96, "" },
    { { "--target1-abs", "x.o" }, 2, 96, "" },
    { { "--target1-abs", "--target1-rel", "x.o" }, 2, 96,
      "quarn: error: Cannot use both --target1-abs and --target1-rel.\n" },
    { { "--target2=abs", "x.o" }, 2, 2, "" },
    { { "--target2=rel", "x.o" }, 2, 3, "" },
    { { "--target2=got-rel", "x.o" }, 2, 96, "" },
  };
  for (const Case& c : cases)
    {
      // The child writes an empty ELF file and reads it, which installs the ARM target as the
      // link's target, then prints both numbers for the parent to compare with the expected stdout
      // and stderr.
      forked_child::Outcome o = forked_child::run([&c]() {
        input_test::set_up_link(c.words);
        input_test::write_file("x.o", input_test::write_elf(Elf_spec()));
        Holder_task task;
        read_arm_object("x.o", &task);
        // The target here is the one make_elf_object installed; the test reads it as the
        // little-endian Target_arm.
        auto* arm = static_cast<Target_arm<false>*>(&link_parameters->target());
        printf("%u %u", arm->target1_reloc(), arm->target2_reloc());
      });
      // The expected text is formatted the way the child prints it, e.g. "2 96" for the default
      // case.
      char expected[32];
      snprintf(expected, sizeof expected, "%u %u", c.target1, c.target2);
      EXPECT_EQ(o.out, expected) << c.words[0];
      EXPECT_EQ(o.err, c.err) << c.words[0];
    }
}

// can_relax_sections must print 1 for a normal link and 0 under -r; the child gives each mode its
// own fresh parameters.
TEST(ArmTarget, RelaxesUnlessRelocatable)
{
  for (bool relocatable : { false, true })
    {
      forked_child::Outcome o = forked_child::run([relocatable]() {
        if (relocatable)
          input_test::set_up_link({ "-r", "x.o" });
        else
          input_test::set_up_link({ "x.o" });
        printf("%d", find_target_by_format_name("elf32-littlearm")->can_relax_sections());
      });
      EXPECT_EQ(o.out, relocatable ? "0" : "1");
    }
}

// Reads one object of each ELF file type 1 to 4, each holding a single 4-byte .text section, and
// prints which ARM object class make_elf_object built; types 2 and 4 print none and each adds one
// error line.
TEST(ArmTarget, MakesArmObjectsByFileType)
{
  forked_child::Outcome o = forked_child::run([]() {
    input_test::set_up_link({ "x.o" });
    Holder_task task;
    for (int type : { 1, 2, 3, 4 })
      {
        Elf_spec spec;
        spec.type = static_cast<uint16_t>(type);
        spec.sections.push_back(Section{ ".text", 1, 6, "abcd", 0, 0, 4, 0 });
        std::string name = "t" + std::to_string(type) + ".o";
        input_test::write_file(name, input_test::write_elf(spec));
        Object* obj = read_arm_object(name, &task);
        // A relocatable object also prints its stub_table_slots, which the expected output puts at
        // 3 for this file.
        if (auto* r = dynamic_cast<Arm_relobj<false>*>(obj))
          printf("%d:relobj %zu ", type, r->stub_table_slots());
        else if (dynamic_cast<Arm_dynobj<false>*>(obj) != nullptr)
          printf("%d:dynobj ", type);
        else
          printf("%d:none ", type);
      }
    // Read with just_symbols set, the type-2 file rejected above becomes an Arm_relobj, and the
    // exact stderr shows no further error for it.
    Object* obj = read_arm_object("t2.o", &task, true);
    printf("just-symbols %s", dynamic_cast<Arm_relobj<false>*>(obj) != nullptr ? "relobj" : "none");
  });
  EXPECT_EQ(o.out, "1:relobj 3 2:none 3:dynobj 4:none just-symbols relobj");
  EXPECT_EQ(o.err, "quarn: error: t2.o: unsupported ELF file type 2\n"
                   "quarn: error: t4.o: unsupported ELF file type 4\n");
}

// Reads object NAME and collects its mapping symbols and Thumb bits.
Arm_relobj<false>*
read_mapping_symbols(const char* name, Holder_task* task, Read_symbols_views* sd)
{
  // Collection runs last, after the symbol views in SD and the local values have been loaded.
  auto* obj = static_cast<Arm_relobj<false>*>(read_arm_object(name, task));
  obj->read_symbols(sd);
  obj->read_local_input_values();
  obj->collect_mapping_symbols_and_thumb_functions();
  return obj;
}

// Prints each entry as (section,address)=class with the address in hex, in the table's own order,
// which the out-of-order test shows is by section and then address.
void
print_mapping_symbols(const Arm_relobj<false>* obj)
{
  for (const auto& m : obj->mapping_symbols_info())
    printf("(%u,%x)=%c ", m.first.first, m.first.second, m.second);
}

// Locals named to be, or not to be, mapping symbols, and function symbols
// with and without the Thumb bit.
std::string
mapping_fixture()
{
  // Names are separated by NULs; the enum holds each name's byte offset, e.g. $t.foo starts at 4
  // because "\0$a\0" fills bytes 0 to 3.
  const char names[] = "\0$a\0$t.foo\0$d.1\0$x\0$ab\0$\0$t\0tf\0f\0";
  // Name offsets in the string above.
  enum { a = 1, tfoo = 4, d1 = 11, x = 16, ab = 19, dollar = 23, t = 25, tf = 28, f = 31 };
  const unsigned char local_notype = 0;
  // Symbol 0 is the null entry; 1 to 8 are untyped locals in section 1, among them $t.foo at the
  // odd address 0x21 and a $a and a $t sharing 0x50; 9 to 11 are a Thumb-typed function at 0x60, a
  // plain function at the odd address 0x71 and one at 0x80.
  std::string symtab = input_test::sym32(0, 0, 0, 0, 0)
                       + input_test::sym32(a, 0x10, 0, local_notype, 1)
                       + input_test::sym32(tfoo, 0x21, 0, local_notype, 1)
                       + input_test::sym32(d1, 0x30, 0, local_notype, 1)
                       + input_test::sym32(x, 0x40, 0, local_notype, 1)
                       + input_test::sym32(ab, 0x44, 0, local_notype, 1)
                       + input_test::sym32(dollar, 0x48, 0, local_notype, 1)
                       + input_test::sym32(a, 0x50, 0, local_notype, 1)
                       + input_test::sym32(t, 0x50, 0, local_notype, 1)
                       + input_test::sym32(tf, 0x60, 4, elf::STT_ARM_TFUNC, 1)
                       + input_test::sym32(f, 0x71, 4, elf::STT_FUNC, 1)
                       + input_test::sym32(f, 0x80, 4, elf::STT_FUNC, 1);
  Elf_spec spec;
  // At 0x90 bytes, .text holds every symbol value, the last function ending at 0x84.
  spec.sections.push_back(Section{ ".text", 1, 6, std::string(0x90, '\0'), 0, 0, 4, 0 });
  spec.sections.push_back(Section{ ".strtab", 3, 0, std::string(names, sizeof names), 0, 0, 1, 0 });
  // The symbol table links to section 2, the string table, and its info of 12 is one past its
  // twelfth symbol, so all of them are locals; entries are 16 bytes.
  spec.sections.push_back(Section{ ".symtab", 2, 0, symtab, 2, 12, 4, 16 });
  return input_test::write_elf(spec);
}

TEST(ArmRelobj, MappingSymbolsAndThumbFunctions)
{
  forked_child::Outcome o = forked_child::run([]() {
    input_test::set_up_link({ "m.o" });
    input_test::write_file("m.o", mapping_fixture());
    Holder_task task;
    Read_symbols_views sd;
    Arm_relobj<false>* obj = read_mapping_symbols("m.o", &task, &sd);
    print_mapping_symbols(obj);
    printf("\n");
    // Symbols 9 to 11 are the functions: the STT_ARM_TFUNC one and the one at 0x71 count as Thumb,
    // and the typed one's input value gains bit 0, 0x60 becoming 0x61, while 0x71 and 0x80 keep
    // theirs.
    for (unsigned int i = 9; i <= 11; ++i)
      printf("%u:%d:%x ", i, obj->local_symbol_is_thumb_function(i),
             static_cast<unsigned int>(obj->local_values()[i].input_value()));
    printf("\n");
  });
  ASSERT_EQ(o.status, 0) << o.err;
  // $t.foo at 0x21 is keyed by 0x20; $a then $t at 0x50 leaves 't'; $x,
  // $ab and $ are no mapping symbols.
  EXPECT_EQ(o.out, "(1,10)=a (1,20)=t (1,30)=d (1,50)=t \n9:1:61 10:1:71 11:0:80 \n");
  EXPECT_EQ(o.err, "");
}

// Mapping symbols out of section and address order, one position named
// three times: the table comes out ordered, the last name at a position
// wins, and lookups find exactly the recorded positions.
TEST(ArmRelobj, MappingSymbolsOutOfOrder)
{
  // With a symbol of a section index past the object's sections and
  // without one.
  for (const unsigned int stray : { 0u, 9u })
    {
      // With stray 9, symbol 1 is a $a in section 9, past the file's sections, and still shows up
      // as (9,0)=a; with stray 0 it is nameless in section 0 and adds nothing.
      forked_child::Outcome o = forked_child::run([stray]() {
        input_test::set_up_link({ "u.o" });
        const char names[] = "\0$a\0$t\0$d\0";
        enum { a = 1, t = 4, d = 7 };
        std::string symtab = input_test::sym32(0, 0, 0, 0, 0)
                             + input_test::sym32(stray != 0 ? a : 0, 0, 0, 0, stray)
                             + input_test::sym32(d, 0x8, 0, 0, 2)
                             + input_test::sym32(a, 0x4, 0, 0, 1)
                             + input_test::sym32(t, 0x0, 0, 0, 2)
                             + input_test::sym32(a, 0x0, 0, 0, 1)
                             + input_test::sym32(d, 0x4, 0, 0, 1)
                             + input_test::sym32(t, 0x5, 0, 0, 1);
        Elf_spec spec;
        spec.sections.push_back(Section{ ".text", 1, 6, std::string(0x10, '\0'), 0, 0, 4, 0 });
        spec.sections.push_back(Section{ ".text.b", 1, 6, std::string(0x10, '\0'), 0, 0, 4, 0 });
        spec.sections.push_back(Section{ ".strtab", 3, 0, std::string(names, sizeof names), 0, 0, 1, 0 });
        // An info of 8 makes all eight symbols, the null one included, local.
        spec.sections.push_back(Section{ ".symtab", 2, 0, symtab, 3, 8, 4, 16 });
        input_test::write_file("u.o", input_test::write_elf(spec));
        Holder_task task;
        Read_symbols_views sd;
        Arm_relobj<false>* obj = read_mapping_symbols("u.o", &task, &sd);
        print_mapping_symbols(obj);
        // Lookups by section and address: (1,4) finds the $t that replaced the entries there and
        // (2,8) the $d; (1,2) and (2,9) fall between recorded positions and (3,0) and (0,0) name
        // sections without entries, so those four print '-'.
        const std::pair<unsigned int, uint32_t> lookups[] = { { 1, 4 }, { 1, 2 }, { 2, 8 },
                                                              { 2, 9 }, { 3, 0 }, { 0, 0 } };
        for (const auto& l : lookups)
          {
            // A class of 0 means no mapping symbol is recorded at exactly that position.
            const char c = obj->mapping_symbol_class(l.first, l.second);
            printf("%c", c != 0 ? c : '-');
          }
      });
      ASSERT_EQ(o.status, 0) << o.err;
      // $t at 5 is keyed by 4 (bit 0 cleared) and replaces $a and $d there.
      EXPECT_EQ(o.out, std::string("(1,0)=a (1,4)=t (2,0)=t (2,8)=d ")
                           + (stray != 0 ? "(9,0)=a " : "") + "t-d---");
    }
}

// An object with no symbol table, read without read_local_input_values, yields an empty mapping
// table and local 0 not marked as a Thumb function.
TEST(ArmRelobj, NoLocalsGiveNothing)
{
  forked_child::Outcome o = forked_child::run([]() {
    input_test::set_up_link({ "e.o" });
    Elf_spec spec;
    spec.sections.push_back(Section{ ".text", 1, 6, "abcd", 0, 0, 4, 0 });
    input_test::write_file("e.o", input_test::write_elf(spec));
    Holder_task task;
    auto* obj = static_cast<Arm_relobj<false>*>(read_arm_object("e.o", &task));
    Read_symbols_views sd;
    obj->read_symbols(&sd);
    obj->collect_mapping_symbols_and_thumb_functions();
    printf("%zu %d", obj->mapping_symbols_info().size(), obj->local_symbol_is_thumb_function(0));
  });
  EXPECT_EQ(o.out, "0 0");
}

// A clang-built object mixing ARM and Thumb code: the assembler's own
// mapping symbols and a static Thumb function.
TEST(ArmRelobj, ClangMappingSymbols)
{
  forked_child::Outcome o = forked_child::run([]() {
    input_test::set_up_link({ "c.o" });
    const char* src = ".syntax unified\n.text\n.arm\narm_code: nop\n.thumb\n"
                      ".type thumb_fn, %function\n.thumb_func\nthumb_fn: nop\nbx lr\n"
                      ".size thumb_fn, 4\n.word 0x12345678\n";
    if (!input_test::compile("arm-linux-gnueabihf", "c.s", src, "c.o"))
      return;
    Holder_task task;
    Read_symbols_views sd;
    Arm_relobj<false>* obj = read_mapping_symbols("c.o", &task, &sd);
    // Only addresses are printed, since the source puts all of its code and data in .text.
    for (const auto& m : obj->mapping_symbols_info())
      printf("%x=%c ", m.first.second, m.second);
    int thumb = 0;
    // Thumb functions are counted over every local; only the static thumb_fn should count.
    for (size_t i = 0; i < obj->local_symbol_count(); ++i)
      thumb += obj->local_symbol_is_thumb_function(static_cast<unsigned int>(i));
    printf("thumb %d", thumb);
  });
  ASSERT_EQ(o.status, 0) << o.err;
  // ARM at 0, Thumb from 4, the data word at 8.
  EXPECT_EQ(o.out, "0=a 4=t 8=d thumb 1");
}

} // namespace
