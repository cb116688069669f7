// Local symbols of relocatable objects: which locals reach .symtab under
// each discard mode, their final values and indexes, the written entries,
// the GOT and PLT records of locals, and the record's state rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "elf/elf.h"
#include "linker/core/parameters.h"
#include "linker/input/object.h"
#include "linker/output/output-file.h"
#include "linker/output/output.h"
#include "linker/script/script.h"
#include "linker/symbols/stringpool.h"
#include "linker/symbols/symtab.h"
#include "tests/linker/core/forked_child.h"
#include "tests/linker/input/input_support.h"

namespace
{

using namespace quarn;
using input_test::Elf_spec;
using input_test::Holder_task;
using input_test::Section;

// Each object here is 32-bit little-endian, which matches the Elf_spec defaults of write_elf.
typedef Sized_relobj_file<32, false> Relobj32;

// Returns null when the file does not open or is not ELF; the static_cast relies on the input
// being the 32-bit little-endian relocatable file written by locals_object.
Relobj32*
open_object(const std::string& path, const Task* task)
{
  Input_file* input_file = input_test::open_input(path, task);
  if (input_file == nullptr)
    return nullptr;
  const unsigned char* p;
  int n;
  if (!is_elf_input(input_file, 0, &p, &n))
    return nullptr;
  return static_cast<Relobj32*>(make_elf_object(path, input_file, 0, p, n, nullptr));
}

// Sections: 1 .text, 2 .rodata.str (merged: no fixed offset), 3 .gone (not
// placed), 4 .strtab, 5 .symtab. Locals in symbol order:
//   1 f.c (FILE, ABS)      2 helper (FUNC .text+4)  3 .L1 (.text+8)
//   4 .L2 (.rodata.str+1)  5 section .text          6 gone (.gone)
//   7 abs (ABS 0x1234)     8 name out of range      9 tls (TLS .text+2)
// and one global g.
std::string
locals_object()
{
  // The length is given explicitly because the literal has embedded NULs. at() searches for the
  // name plus its NUL from offset 1, so only a whole name at the end of an entry matches: "f.c" is
  // at 1 and "helper" at 5.
  std::string names("\0f.c\0helper\0.L1\0.L2\0gone\0abs\0tls\0g\0", 33);
  auto at = [&names](const char* s) {
    return static_cast<uint32_t>(names.find(std::string(s) + '\0', 1));
  };
  // The info bytes are bind << 4 | type: 0x04 is local FILE, 0x02 local FUNC, 0x00 local NOTYPE,
  // 0x03 local SECTION, 0x06 local TLS and 0x12 global FUNC. Name offset 0x4000 (16384) lies past
  // the 33-byte string table.
  std::string symtab = input_test::sym32(0, 0, 0, 0, 0)
                       + input_test::sym32(at("f.c"), 0, 0, 0x04, elf::SHN_ABS)
                       + input_test::sym32(at("helper"), 4, 4, 0x02, 1)
                       + input_test::sym32(at(".L1"), 8, 0, 0x00, 1)
                       + input_test::sym32(at(".L2"), 1, 0, 0x00, 2)
                       + input_test::sym32(0, 0, 0, 0x03, 1)
                       + input_test::sym32(at("gone"), 0, 0, 0x00, 3)
                       + input_test::sym32(at("abs"), 0x1234, 0, 0x00, elf::SHN_ABS)
                       + input_test::sym32(0x4000, 0, 0, 0x00, 1)
                       + input_test::sym32(at("tls"), 2, 0, 0x06, 1)
                       + input_test::sym32(at("g"), 0, 0, 0x12, 1);
  Elf_spec spec;
  // Section fields are name, type, flags, data, link, info, addralign and entsize. .text has flags
  // 6 (ALLOC|EXECINSTR), .rodata.str has 0x32 (ALLOC|MERGE|STRINGS) with entsize 1, and .gone has
  // 3 (WRITE|ALLOC).
  spec.sections.push_back(Section{ ".text", 1, 6, std::string(16, '\0'), 0, 0, 4, 0 });
  spec.sections.push_back(Section{ ".rodata.str", 1, 0x32, std::string("a\0b\0", 4), 0, 0, 1, 1 });
  spec.sections.push_back(Section{ ".gone", 1, 3, "xxxx", 0, 0, 4, 0 });
  spec.sections.push_back(Section{ ".strtab", 3, 0, names, 0, 0, 1, 0 });
  // link 4 names .strtab; info 10 is the index of the first non-local symbol, g.
  spec.sections.push_back(Section{ ".symtab", 2, 0, symtab, 4, 10, 4, 16 });
  return input_test::write_elf(spec);
}

// Reads the object and places .text at 0x1000 (+0x20 in its output
// section) and .rodata.str in a merged output section.
struct Locals_fixture
{
  Holder_task task;
  Relobj32* obj = nullptr;
  Output_section* text = nullptr;
  Output_section* rodata = nullptr;

  // When this returns false, the child returns with no output, so the expected-output check fails
  // instead of crashing.
  bool set_up()
  {
    input_test::write_file("f.o", locals_object());
    obj = open_object("f.o", &task);
    if (obj == nullptr)
      return false;
    Read_symbols_views sd;
    obj->read_symbols(&sd);
    text = new Output_section(".text", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR);
    text->set_address(0x1000);
    text->set_out_shndx(1);
    rodata = new Output_section(".rodata", elf::SHT_PROGBITS, elf::SHF_ALLOC);
    rodata->set_address(0x2000);
    rodata->set_out_shndx(2);
    // The input sections are mapped by hand without running layout, so section 3 (.gone) keeps a
    // null output section and counts as not placed.
    obj->output_sections().assign(obj->shnum(), nullptr);
    obj->section_offsets().assign(obj->shnum(), 0);
    obj->output_sections()[1] = text;
    obj->section_offsets()[1] = 0x20;
    obj->output_sections()[2] = rodata;
    // An offset of -1 marks .rodata.str as having no fixed offset in its output section, and that
    // is why .L2 is dropped in the default mode.
    obj->section_offsets()[2] = static_cast<uint32_t>(-1);
    return true;
  }
};

// The names that counting sent to .strtab, in symbol order.
std::string
counted_names(const String_pool& pool)
{
  std::string out;
  // Only the presence of each name is checked, so the order comes from this list and not from the
  // pool.
  for (const char* name : { "f.c", "helper", ".L1", ".L2", "gone", "abs", "tls" })
    if (pool.find_existing(name, nullptr) != nullptr)
      out += std::string(out.empty() ? "" : " ") + name;
  return out;
}

// The bytes of a pool whose offsets are assigned.
std::string
strtab_text(const String_pool& pool)
{
  std::string text(pool.get_strtab_size(), '\0');
  pool.write_to_buffer(reinterpret_cast<unsigned char*>(&text[0]), text.size());
  return text;
}

TEST(CountLocalSymbols, DiscardModesDecideWhatReachesSymtab)
{
  struct Case
  {
    std::vector<const char*> options;
    const char* names;
  };
  // In no mode does the count include "gone" (its section is not placed), symbol 8 (its name is
  // out of range) or section symbol 5; the default count of 5 equals the five names listed.
  const Case cases[] = {
    // Local labels go only where their section has no fixed offset.
    { {}, "f.c helper .L1 abs tls" },
    { { "--discard-none" }, "f.c helper .L1 .L2 abs tls" },
    { { "-X" }, "f.c helper abs tls" },
    { { "-x" }, "" },
    { { "--strip-all" }, "" },
  };
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.options.empty() ? "none" : c.options[0]);
      forked_child::Outcome o = forked_child::run([&c]() {
        std::vector<const char*> words(c.options);
        words.push_back("f.o");
        input_test::set_up_link(words);
        // finalize() is run on the parsed options; link_parameters only hands out a const
        // reference, hence the cast.
        const_cast<General_options&>(link_parameters->options()).finalize();
        Locals_fixture f;
        if (!f.set_up())
          return;
        String_pool strtab;
        String_pool dynstr;
        f.obj->count_local_symbols(&strtab, &dynstr);
        printf("%zu [%s]\n", f.obj->count_of_output_locals(), counted_names(strtab).c_str());
      });
      ASSERT_EQ(o.status, 0) << o.err;
      // The out-of-range name is reported in every mode.
      EXPECT_NE(o.err.find("f.o: local symbol 8 section name out of range: 16384 >= 33"),
                std::string::npos)
        << o.err;
      // The expected count is the number of names in the list: one more than its spaces, or 0 when
      // the list is empty.
      size_t n = std::string(c.names).empty() ? 0 : 1;
      for (const char* p = c.names; *p != '\0'; ++p)
        n += *p == ' ';
      EXPECT_EQ(o.out, std::to_string(n) + " [" + c.names + "]\n");
    }
}

TEST(CountLocalSymbols, MustHaveLocalsSurviveDiscardAll)
{
  forked_child::Outcome o = forked_child::run([]() {
    input_test::set_up_link({ "-x", "f.o" });
    const_cast<General_options&>(link_parameters->options()).finalize();
    Locals_fixture f;
    if (!f.set_up())
      return;
    // Symbols 2 (helper) and 3 (.L1) are forced into the output, so under -x they are the only two
    // counted.
    f.obj->set_must_have_output_symtab_entry(2);
    f.obj->set_must_have_output_symtab_entry(3);
    String_pool strtab;
    String_pool dynstr;
    f.obj->count_local_symbols(&strtab, &dynstr);
    printf("%zu [%s]\n", f.obj->count_of_output_locals(), counted_names(strtab).c_str());
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "2 [helper .L1]\n");
}

TEST(FinalizeLocalSymbols, ValuesIndexesAndWrittenEntries)
{
  forked_child::Outcome o = forked_child::run([]() {
    input_test::set_up_link({ "f.o" });
    const_cast<General_options&>(link_parameters->options()).finalize();
    Locals_fixture f;
    if (!f.set_up())
      return;
    // tls value = 0x1000 + 0x20 + 2 - 0x800 = 0x822, so a TLS local ends up relative to this
    // offset.
    f.text->set_tls_offset(0x800);
    String_pool strtab;
    String_pool dynstr;
    // Deciding ahead (as parallel counting does) leaves only the interning.
    f.obj->decide_local_symbols();
    printf("decided %zu\n", f.obj->count_of_output_locals());
    f.obj->count_local_symbols(&strtab, &dynstr);
    // .L2 was dropped as a label of merged data; give its section a plain
    // offset so that its value can be computed without merged data.
    f.obj->section_offsets()[2] = 0x10;
    Version_script version_script;
    Global_symbol_table symtab(16, version_script);
    // First index 3 and string offset 16: the five kept locals get indexes 3 through 7, so next is
    // 8, and helper's value is 0x1000 + 0x20 + 4 = 0x1024.
    unsigned int next = f.obj->finalize_local_symbols(3, 16, &symtab);
    printf("next %u offset %llu\n", next,
           static_cast<unsigned long long>(f.obj->local_symtab_offset()));
    for (unsigned int i : { 1u, 2u, 3u, 7u, 9u })
      printf("%u: index %u value 0x%llx\n", i, f.obj->symtab_index(i),
             static_cast<unsigned long long>(f.obj->local_symbol_value(i, 0)));
    // Section symbol 5 takes the address of .text within its output section, 0x1020, and an addend
    // of 6 gives 0x1026.
    printf("section symbol 0x%llx, +6 0x%llx\n",
           static_cast<unsigned long long>(f.obj->local_symbol_value(5, 0)),
           static_cast<unsigned long long>(f.obj->local_symbol_value(5, 6)));

    strtab.assign_offsets();
    Mapped_output_file of("out");
    of.set_in_memory_only();
    of.open_output(256);
    Output_symtab_xindex xindex(0);
    // Locals are written from file offset 64 plus local_symtab_offset 16, which is why the reader
    // starts at base + 64 + 16.
    f.obj->write_local_symbols(&of, &strtab, &dynstr, &xindex, &xindex, 64);
    const unsigned char* base = of.base() + 64 + 16;
    std::string names = strtab_text(strtab);
    for (int k = 0; k < 5; ++k)
      {
        elf::Sym<32, false> sym(base + k * 16);
        // A shndx of 65521 is SHN_ABS (0xfff1); 1 is the out_shndx given to .text in the fixture.
        printf("w %s 0x%x %u %u\n",
               names.c_str() + sym.get_st_name(),
               static_cast<unsigned int>(sym.get_st_value()),
               static_cast<unsigned int>(sym.get_st_info()),
               static_cast<unsigned int>(sym.get_st_shndx()));
      }
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out,
            "decided 5\n"
            "next 8 offset 16\n"
            "1: index 3 value 0x0\n"
            "2: index 4 value 0x1024\n"
            "3: index 5 value 0x1028\n"
            "7: index 6 value 0x1234\n"
            "9: index 7 value 0x822\n"
            "section symbol 0x1020, +6 0x1026\n"
            "w f.c 0x0 4 65521\n"
            "w helper 0x1024 2 1\n"
            "w .L1 0x1028 0 1\n"
            "w abs 0x1234 0 65521\n"
            "w tls 0x822 6 1\n");
}

// Prints each visited entry as "type:offset".
class Print_visitor : public Got_offset_list::Visitor
{
 public:
  void visit(unsigned int got_type, unsigned int got_offset) override
  { printf("%u:%u ", got_type, got_offset); }
};

TEST(LocalGotAndPlt, EntriesPerSymbolAndAddend)
{
  forked_child::Outcome o = forked_child::run([]() {
    input_test::set_up_link({ "f.o" });
    Locals_fixture f;
    if (!f.set_up())
      return;
    Relobj* obj = f.obj;
    // Arguments are symbol, GOT type, offset and addend. Symbol 2 gets types 1, 2 and 3 at addend
    // 0 plus type 1 at addend 8 (0x40 = 64), and symbol 3 gets type 1 at 0x20 (32).
    obj->set_local_got_offset(2, 1, 0x10, 0);
    obj->set_local_got_offset(2, 2, 0x14, 0);
    obj->set_local_got_offset(2, 3, 0x18, 0);
    obj->set_local_got_offset(2, 1, 0x40, 8);
    obj->set_local_got_offset(3, 1, 0x20, 0);
    // A third type goes right after the head; addend 8 is not visited.
    Print_visitor visitor;
    obj->for_all_local_got_entries(&visitor);
    printf("\n%u %u %d %d\n", obj->local_got_offset(2, 1, 8), obj->local_got_offset(2, 2, 0),
           obj->local_has_got_offset(2, 4, 0), obj->local_has_got_offset(3, 1, 8));
    // The first PLT offset set for symbol 4 reads back as 12, while symbol 3 has none. Setting it
    // a second time is an internal error, so the child exits with status 1 before "not reached" is
    // printed.
    f.obj->set_local_plt_offset(4, 12);
    printf("%d %u %d\n", f.obj->has_local_plt_entry(4), obj->local_plt_offset(4),
           f.obj->has_local_plt_entry(3));
    f.obj->set_local_plt_offset(4, 16);
    printf("not reached\n");
  });
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "1:16 3:24 2:20 1:32 \n64 20 0 0\n1 12 0\n");
  EXPECT_NE(o.err.find("internal error in set_local_plt_offset"), std::string::npos) << o.err;
}

TEST(LocalSymbolValue, MergedSectionSymbolsMapSmallAddendsFirst)
{
  Local_symbol_value<32> lv;
  lv.set_input_shndx(2, true);
  lv.set_is_section_symbol();
  // With addend 8 the lookup lands on key 0x18, giving 0x2100. Addend 0xfffffffc (-4) gives
  // 0x21fc, which is the 0x10 entry's 0x2200 minus 4; the 64-bit case repeats this with ~3 as -4.
  Merged_local_value<32>* merged = new Merged_local_value<32>(0x10, 0x2000);
  merged->output_addresses()[0x18] = 0x2100;
  merged->output_addresses()[0x10] = 0x2200;
  lv.set_merged_symbol_value(merged);
  // The value comes from the merged map, not from a stored output value.
  EXPECT_FALSE(lv.has_output_value());
  EXPECT_EQ(lv.value<false>(nullptr, 8), 0x2100u);
  EXPECT_EQ(lv.value<false>(nullptr, 0xfffffffcU), 0x21fcu);

  Local_symbol_value<64> lv64;
  lv64.set_input_shndx(2, true);
  lv64.set_is_section_symbol();
  Merged_local_value<64>* merged64 = new Merged_local_value<64>(0x10, 0x2000);
  merged64->output_addresses()[0x10] = 0x2200;
  lv64.set_merged_symbol_value(merged64);
  EXPECT_EQ(lv64.value<false>(nullptr, ~static_cast<uint64_t>(3)), 0x21fcu);
}

TEST(LocalSymbolValue, StateRulesAreInternalErrors)
{
  struct Case
  {
    const char* accessor;
    void (*misuse)(Local_symbol_value<32>* lv);
  };
  // Each case drives a fresh record into a state that its accessor refuses, for example a
  // must-have entry then marked as having no entry, or a section symbol then marked as needing a
  // dynsym entry.
  const Case cases[] = {
    { "set_output_symtab_index",
      [](Local_symbol_value<32>* lv) { lv->set_output_symtab_index(0xfffffffeU); } },
    { "set_no_output_symtab_entry",
      [](Local_symbol_value<32>* lv) {
        lv->set_must_have_output_symtab_entry();
        lv->set_no_output_symtab_entry();
      } },
    { "output_symtab_index", [](Local_symbol_value<32>* lv) { lv->output_symtab_index(); } },
    { "set_output_dynsym_index", [](Local_symbol_value<32>* lv) { lv->set_output_dynsym_index(3); } },
    { "set_needs_output_dynsym_entry",
      [](Local_symbol_value<32>* lv) {
        lv->set_is_section_symbol();
        lv->set_needs_output_dynsym_entry();
      } },
    { "set_merged_symbol_value",
      [](Local_symbol_value<32>* lv) {
        lv->set_merged_symbol_value(new Merged_local_value<32>(0, 0));
      } },
    { "set_input_shndx", [](Local_symbol_value<32>* lv) { lv->set_input_shndx(1U << 27, true); } },
  };
  // Each case runs in its own child because an internal error ends the process with status 1; the
  // message names the accessor followed by a comma.
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.accessor);
      forked_child::Outcome o = forked_child::run([&c]() {
        Local_symbol_value<32> lv;
        c.misuse(&lv);
      });
      EXPECT_EQ(o.status, 1);
      EXPECT_NE(o.err.find(std::string("internal error in ") + c.accessor + ","),
                std::string::npos)
        << o.err;
    }
}

} // namespace
