// ARM exception index tables in real objects: the records made while an
// object is read (links checked, found through relocations), and the
// rebuilt output table for a given text order (tables reordered, repeats
// dropped, partly merged tables, cannot-unwind entries, tables of dropped
// text removed).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "elf/elf.h"
#include "linker/core/parameters.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/output/output.h"
#include "linker/script/script.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/arm/arm-exidx.h"
#include "common/arm/arm-reloc-property.h"
#include "linker/targets/arm/arm.h"
#include "tests/linker/core/forked_child.h"
#include "tests/linker/input/input_support.h"

namespace
{

using namespace quarn;
using input_test::Section;

typedef Arm_relobj<false> Arm_object;

// Opens and lays out PATH as the link's only object.
struct Link
{
  input_test::Holder_task task;
  Version_script version_script;
  // Built from version_script, which is set up first only because it is declared first.
  Global_symbol_table* symtab = new Global_symbol_table(64, version_script);
  // Null until lay_out runs; the coverage test reads the EXIDX output section from it afterwards.
  Output_layout* layout = nullptr;

  // Without REPORT, reads and lays out; with it, also calls REPORT between
  // the two.
  Arm_object* lay_out(const std::string& path, std::vector<const char*> extra = {},
                      void (*report)(Arm_object*) = nullptr)
  {
    // Tests run before this child in the same process may have selected
    // the ARM target already; the child selects it afresh.
    global_arm_reloc_properties = nullptr;
    // The first word is the program name, then EXTRA, then the input, so a case's options such as
    // --no-merge-exidx-entries reach the parsed link options.
    std::vector<const char*> words = { "quarn" };
    words.insert(words.end(), extra.begin(), extra.end());
    words.push_back(path.c_str());
    input_test::set_up_link(words);
    this->layout = new Output_layout(4, nullptr);
    Input_file* input_file = input_test::open_input(path, &this->task);
    // Each failed step returns null; the tests then return from the child with no output, and the
    // output check turns that into a failure.
    if (input_file == nullptr)
      return nullptr;
    const unsigned char* p;
    int n;
    // is_elf_input fills P and N, which are passed unchanged to make_elf_object.
    if (!is_elf_input(input_file, 0, &p, &n))
      return nullptr;
    Object* obj = make_elf_object(path, input_file, 0, p, n, nullptr);
    // Null when the file is not read as this ARM instantiation, so no test goes on with another
    // object type.
    Arm_object* arm = dynamic_cast<Arm_object*>(obj);
    if (arm == nullptr)
      return nullptr;
    {
      // The views are released while the file is still locked.
      Read_symbols_views sd;
      // The EXIDX records are built here: the REPORT callback below already sees them, before
      // layout.
      arm->read_symbols(&sd);
      if (report != nullptr)
        report(arm);
      // Layout gets the same views as reading; they are released at the closing brace.
      arm->layout(this->symtab, this->layout, &sd);
    }
    arm->unlock(&this->task);
    return arm;
  }
};

// Searches from 1, since index 0 is the null section, and returns the first section named NAME or
// 0 when none is; callers treat 0 as no such section, as the dropped-table check does.
unsigned int
section_index(Arm_object* obj, const std::string& name)
{
  for (unsigned int i = 1; i < obj->shnum(); ++i)
    if (obj->section_name(i) == name)
      return i;
  return 0;
}

// Formats a record as shndx->link, adding " errors" when it is flagged and " owns" when the
// by-link lookup for its link returns this same record. Two tables 4 and 5 both linking to 1 print
// "4->1 owns" and "5->1 errors", because the lookup for 1 returns the first; "none" means the
// section has no record.
std::string
record_text(Arm_object* obj, unsigned int shndx)
{
  const Exidx_input_record* r = obj->exidx_record_by_shndx(shndx);
  if (r == nullptr)
    return "none";
  const Exidx_input_record* by_link = obj->exidx_record_by_link(r->link);
  return std::to_string(r->shndx) + "->" + std::to_string(r->link)
         + (r->has_errors ? " errors" : "") + (by_link == r ? " owns" : "");
}

// Builds one zeroed 8-byte EXIDX entry whose sh_link is LINK; the default flags are SHF_ALLOC plus
// 0x80, the ELF SHF_LINK_ORDER bit, whose absence the unlinked case below reports as a warning.
Section
exidx_section(const char* name, uint32_t link, uint64_t flags = elf::SHF_ALLOC | 0x80)
{
  return Section{ name, elf::SHT_ARM_EXIDX, flags, std::string(8, '\0'), link, 0, 4, 0 };
}

// Sections are numbered from 1 in list order, so .text, .note.x and .rodata are 1 to 3 and the six
// tables are 4 to 9. A table with errors still owns a valid link (6), a non-executable target is
// only a warning (7), and a link past the section count or of 0 leaves the record unregistered by
// link.
TEST(ExidxRecords, LinksAreCheckedWhenTheObjectIsRead)
{
  forked_child::Outcome o = forked_child::run([]() {
    input_test::Elf_spec spec;
    spec.sections = {
      Section{ ".text", 1, elf::SHF_ALLOC | elf::SHF_EXECINSTR, std::string(8, '\0'), 0, 0, 4, 0 },
      Section{ ".note.x", 1, 0, std::string(4, '\0'), 0, 0, 4, 0 },
      Section{ ".rodata", 1, elf::SHF_ALLOC, std::string(4, '\0'), 0, 0, 4, 0 },
      exidx_section(".ARM.exidx", 1),
      exidx_section(".ARM.exidx.again", 1),
      exidx_section(".ARM.exidx.nonalloc", 2),
      exidx_section(".ARM.exidx.data", 3),
      exidx_section(".ARM.exidx.beyond", 99),
      exidx_section(".ARM.exidx.unlinked", 0, elf::SHF_ALLOC),
      Section{ ".strtab", elf::SHT_STRTAB, 0, std::string(1, '\0'), 0, 0, 1, 0 },
      Section{ ".symtab", elf::SHT_SYMTAB, 0, input_test::sym32(0, 0, 0, 0, 0), 10, 1, 4, 16 },
    };
    input_test::write_file("t.o", input_test::write_elf(spec));
    Link link;
    Arm_object* obj = link.lay_out("t.o");
    if (obj == nullptr)
      return;
    for (unsigned int i = 4; i <= 9; ++i)
      printf("%s|", record_text(obj, i).c_str());
    printf("\nindices");
    // Every table is listed in section order, whatever its errors.
    for (unsigned int i : obj->exidx_section_indices())
      printf(" %u", i);
    // Found: the warning about .rodata does not stop table 7 from owning section 3.
    printf("\nby link 3: %s\n",
           obj->exidx_record_by_link(3) != nullptr ? "found" : "none");
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "4->1 owns|5->1 errors|6->2 errors owns|7->3 owns|8->99 errors|"
                   "9->0 errors|\nindices 4 5 6 7 8 9\nby link 3: found\n");
  // Table 9 draws three diagnostics: the missing-flag warning first, then two link errors, since
  // section 0 is neither valid nor allocated.
  EXPECT_EQ(o.err,
            "quarn: error: EXIDX sections .ARM.exidx.again(5) and .ARM.exidx(4) both link to "
            "text section.text(1) in t.o\n"
            "quarn: error: EXIDX section .ARM.exidx.nonalloc(6) links to non-allocated section "
            ".note.x(2)  in t.o\n"
            "quarn: warning: EXIDX section .ARM.exidx.data(7) links to non-executable section "
            ".rodata(3) in t.o\n"
            "quarn: error: EXIDX section .ARM.exidx.beyond(8) links to invalid section 99 in t.o\n"
            "quarn: warning: SHF_LINK_ORDER not set in EXIDX section .ARM.exidx.unlinked of t.o\n"
            "quarn: error: EXIDX section .ARM.exidx.unlinked(9) links to invalid section 0 in "
            "t.o\n"
            "quarn: error: EXIDX section .ARM.exidx.unlinked(9) links to non-allocated section "
            "(0)  in t.o\n");
}

// Objects are read side by side and laid out one at a time: the records
// are made while reading, and laying out neither makes nor reports them
// again.
TEST(ExidxRecords, MadeOnceWhileTheObjectIsRead)
{
  // The callback prints the records between reading and layout. The "(read)" marker it writes to
  // stderr must follow the duplicate-link error and be the last text there, so the error came from
  // reading and layout repeated none of it.
  forked_child::Outcome o = forked_child::run([]() {
    input_test::Elf_spec spec;
    spec.sections = {
      Section{ ".text", 1, elf::SHF_ALLOC | elf::SHF_EXECINSTR, std::string(8, '\0'), 0, 0, 4, 0 },
      exidx_section(".ARM.exidx", 1),
      exidx_section(".ARM.exidx.again", 1),
      Section{ ".strtab", elf::SHT_STRTAB, 0, std::string(1, '\0'), 0, 0, 1, 0 },
      Section{ ".symtab", elf::SHT_SYMTAB, 0, input_test::sym32(0, 0, 0, 0, 0), 4, 1, 4, 16 },
    };
    input_test::write_file("t.o", input_test::write_elf(spec));
    Link link;
    Arm_object* obj = link.lay_out("t.o", {}, [](Arm_object* read) {
      printf("read: %s|%s\n", record_text(read, 2).c_str(), record_text(read, 3).c_str());
      fflush(stdout);
      fprintf(stderr, "(read)\n");
    });
    if (obj == nullptr)
      return;
    // Same text as at read time, and the index list still holds each table once.
    printf("laid out: %s|%s indices", record_text(obj, 2).c_str(), record_text(obj, 3).c_str());
    for (unsigned int i : obj->exidx_section_indices())
      printf(" %u", i);
    printf("\n");
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "read: 2->1 owns|3->1 errors\nlaid out: 2->1 owns|3->1 errors indices 2 3\n");
  EXPECT_EQ(o.err, "quarn: error: EXIDX sections .ARM.exidx.again(3) and .ARM.exidx(2) both link "
                   "to text section.text(1) in t.o\n(read)\n");
}

// Tables whose sh_link is 0 are tied to their text through the first
// PREL31 relocation at offset 0 against a local section symbol.
TEST(ExidxRecords, UnlinkedTablesFollowTheirFirstRelocation)
{
  forked_child::Outcome o = forked_child::run([]() {
    // Both tables carry only the "a" flag, so SHF_LINK_ORDER is unset, and have type 0x70000001,
    // SHT_ARM_EXIDX; with sh_link 0 only relocations can tie them to text.
    const char* source = R"(
        .syntax unified
        .arm
        .section .text.x,"ax",%progbits
        .global fx
fx:     bx lr
        .section .text.y,"ax",%progbits
        .global fy
fy:     bx lr
        @ The relocation at offset 4 does not count; the one at 0 does.
        .section .ARM.exidx.x,"a",%0x70000001
        .reloc 4, R_ARM_PREL31, .text.y
        .reloc 0, R_ARM_PREL31, .text.x
        .word 0, 1
        @ Against a global symbol: not a local section symbol.
        .section .ARM.exidx.g,"a",%0x70000001
        .reloc 0, R_ARM_PREL31, fy
        .word 0, 1
)";
    if (!input_test::compile("arm-linux-gnueabihf", "t.s", source, "t.o"))
      return;
    Link link;
    Arm_object* obj = link.lay_out("t.o");
    if (obj == nullptr)
      return;
    // Looked up by name because the assembler chooses the section indices.
    unsigned int x = section_index(obj, ".ARM.exidx.x");
    unsigned int g = section_index(obj, ".ARM.exidx.g");
    const Exidx_input_record* rx = obj->exidx_record_by_shndx(x);
    const Exidx_input_record* rg = obj->exidx_record_by_shndx(g);
    // .x resolves to .text.x through the offset-0 relocation, even though the one at offset 4
    // against .text.y comes first, and carries no errors despite the missing-flag warning.
    printf("x: %s %d\n", obj->section_name(rx->link).c_str(), rx->has_errors);
    // fy is a global symbol rather than a local section symbol, so .g keeps link 0 and is flagged.
    printf("g: %u %d\n", rg->link, rg->has_errors);
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "x: .text.x 0\ng: 0 1\n");
  // The indices in the messages depend on the assembler, so only index-free parts are matched.
  EXPECT_NE(o.err.find("links to invalid section 0 in t.o"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("SHF_LINK_ORDER not set in EXIDX section .ARM.exidx.x of t.o"),
            std::string::npos)
      << o.err;
}

// Functions with and without unwind data, each in its own section:
// a and b share one inline unwind word; d cannot unwind; c has no table;
// e holds two functions with a's unwind word, so its second entry repeats
// its first; z is empty and has no table.
const char* const coverage_source = R"(
        .syntax unified
        .arm
        .macro func name, sect
        .section \sect,"ax",%progbits
        .global \name
        .type \name, %function
\name:
        .endm
        func fa, .text.a
        .fnstart
        .save {r4, lr}
        push {r4, lr}
        pop {r4, pc}
        .fnend
        func fb, .text.b
        .fnstart
        .save {r4, lr}
        push {r4, lr}
        pop {r4, pc}
        .fnend
        func fc, .text.c
        bx lr
        .section .text.z,"ax",%progbits
        func fd, .text.d
        .fnstart
        .cantunwind
        bx lr
        .fnend
        func fe, .text.e
        .fnstart
        .save {r4, lr}
        push {r4, lr}
        pop {r4, pc}
        .fnend
        .global fe2
        .type fe2, %function
fe2:
        .fnstart
        .save {r4, lr}
        push {r4, lr}
        pop {r4, pc}
        .fnend
)";

// The EXIDX output section's members after the fix, one word each: the
// letter of a whole table, "e/8" for a partly merged table of 8 bytes,
// "^a" for a cannot-unwind entry after a's text.
std::string
members(Arm_object* obj, Output_section* exidx)
{
  std::string out;
  // Takes the last character of a section name, so .text.a and .ARM.exidx.text.a both give "a";
  // the one-letter section names in the source keep this unambiguous.
  auto letter = [obj](unsigned int shndx) {
    std::string name = obj->section_name(shndx);
    return name.substr(name.size() - 1);
  };
  for (const Output_section::Input_section& is : exidx->input_sections())
    {
      if (!out.empty())
        out += ' ';
      if (is.is_input_section())
        out += letter(is.shndx());
      else if (is.is_relaxed_input_section())
        out += letter(is.shndx()) + "/"
               + std::to_string(is.relaxed_input_section()->data_size());
      else
        {
          // A member that is neither a whole nor a relaxed input section prints as ^ only when it
          // is a synthetic cannot-unwind entry; other data prints "?", which no expected string
          // contains.
          const Arm_exidx_cantunwind* cu
              = dynamic_cast<const Arm_exidx_cantunwind*>(is.output_section_data());
          out += cu != nullptr ? "^" + letter(cu->shndx()) : "?";
        }
    }
  return out;
}

TEST(ExidxCoverage, OutputTableFollowsTheTextOrder)
{
  // Text left out of the order counts as discarded.
  struct Case
  {
    const char* what;
    std::vector<const char*> options;
    // Letters naming .text.<letter> sections, placed in this order.
    const char* text_order;
    // Members, then | and the letters of dropped tables; the test appends |recount itself. For
    // dacb: d's own cannot-unwind table, a, ^a because c after a has no table, b, and ^b closing
    // the last text; e is not ordered, so its table goes.
    const char* expected;
  } cases[] = {
    { "reordered, with a cannot-unwind entry after a and at the end", {}, "dacb",
      "d a ^a b ^b|dropped: e" },
    { "b repeats a and leaves; the table ends with d's own entry", {}, "abdc",
      "a d|dropped: b e" },
    { "without merging b stays", { "--no-merge-exidx-entries" }, "abc", "a b ^b|dropped: d e" },
    { "e's second entry repeats its first", {}, "de", "d e/8 ^e|dropped: a b" },
    { "e repeats a entirely: the closing entry follows e's text", {}, "ae",
      "a ^e|dropped: b d e" },
    { "an empty text section between a and b needs no entry", {}, "azb",
      "a ^b|dropped: b d e" },
  };
  for (const Case& c : cases)
    {
      forked_child::Outcome o = forked_child::run([&c]() {
        if (!input_test::compile("arm-linux-gnueabihf", "t.s", coverage_source, "t.o"))
          return;
        Link link;
        Arm_object* obj = link.lay_out("t.o", c.options);
        if (obj == nullptr)
          return;
        Output_section* exidx = link.layout->lookup_section_by_name(".ARM.exidx");
        if (exidx == nullptr)
          return;
        Arm_text_section_list order;
        // Only a to e can be cleared here; z keeps its output section in every case.
        for (const char* t : { "a", "b", "c", "d", "e" })
          if (std::string(c.text_order).find(t) == std::string::npos)
            obj->output_sections()[section_index(obj, std::string(".text.") + t)] = nullptr;
        // (object, section index) pairs in the case's letter order, including z for azb.
        for (const char* t = c.text_order; *t != '\0'; ++t)
          order.push_back(std::make_pair(obj, section_index(obj, std::string(".text.") + *t)));
        // The merge flag comes from the parsed options, so --no-merge-exidx-entries in a case
        // turns merging off here.
        fix_exidx_section_coverage<false>(link.layout, exidx, order, link.symtab,
                                          link_parameters->options().merge_exidx_entries(),
                                          &link.task);
        printf("%s|dropped:", members(obj, exidx).c_str());
        for (const char* t : { "a", "b", "c", "d", "e" })
          {
            // Tables are named after their text, .ARM.exidx.text.<letter>; c has none, so index 0
            // skips it.
            unsigned int shndx = section_index(obj, std::string(".ARM.exidx.text.") + t);
            // A table counts as dropped once its output section is null.
            if (shndx != 0 && obj->output_section(shndx) == nullptr)
              printf(" %s", t);
          }
        // Every expected line ends with recount, so each case's fix must flag the local symbol
        // count for an update.
        printf("|%s\n", obj->output_local_symbol_count_needs_update() ? "recount" : "");
      });
      ASSERT_EQ(o.status, 0) << c.what << o.err;
      EXPECT_EQ(o.out, std::string(c.expected) + "|recount\n") << c.what;
      // No case may warn or fail.
      EXPECT_EQ(o.err, "") << c.what;
    }
}

} // namespace
