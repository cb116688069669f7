// The generic scanning and relocating loops, driven through a backend whose
// scanner and relocator print what they are handed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "linker/core/quarn.h"
#include "linker/reloc/relocate.h"
#include "tests/linker/core/forked_child.h"
#include "tests/linker/reloc/relocate_support.h"

using namespace relocate_test;

namespace
{

// One forked run of the relocating loop: WHAT labels failures, WORDS are the link options, RELS
// the relocations of section DATA_SHNDX, and OUT and ERR are the exact standard output and
// standard error the child must produce.
struct Loop_case
{
  const char* what;
  std::vector<const char*> words;
  unsigned int data_shndx;
  std::vector<Rel> rels;
  const char* out;
  const char* err;
};

// Each case gets its own forked child and a fresh Link, because Link may only be built inside a
// child. Every child must exit with status 0 even when it prints errors, and both streams must
// match exactly.
void
run_relocate_cases(const std::vector<Loop_case>& cases)
{
  for (const Loop_case& c : cases)
    {
      forked_child::Outcome o = forked_child::run([&c]() {
        Link link(c.words);
        link.relocate(c.data_shndx, c.rels);
      });
      // A child that did not exit normally has no status or complete streams worth comparing, so
      // the loop stops here.
      ASSERT_TRUE(o.exited) << c.what;
      EXPECT_EQ(o.status, 0) << c.what << "\n" << o.err;
      EXPECT_EQ(o.out, c.out) << c.what;
      EXPECT_EQ(o.err, c.err) << c.what;
    }
}

} // namespace

// The view is 16 bytes at 0x1000, and untouched bytes read 0xee. Each word is printed as a
// little-endian value, so the halfword 0x1000 at offsets 14 and 15 shows as 1000eeee. The end
// check uses the field size. A word at 12 ends at 16 and is written. A word at 14 would end at 18,
// so it is reported and the relocator is told there are no bytes. A halfword at 14 ends at 16 and
// fits. A relocator answering false gets no check, even at 16.
TEST(RelocateSection, FieldsThatWouldRunPastTheViewAreReportedNotWritten)
{
  run_relocate_cases({
    { "a word at the last four bytes is written", {}, text, { { 12, sym_text, r_word } },
      "relocate 0 (local) value 0x1000 at 0x100c\n"
      "view eeeeeeee eeeeeeee eeeeeeee 00001000\n",
      "" },
    { "a word two bytes before the end would write past it", {}, text,
      { { 14, sym_text, r_word } },
      "relocate 0 (local) value 0x1000 at 0x100e no bytes\n"
      "view eeeeeeee eeeeeeee eeeeeeee eeeeeeee\n",
      "reloc.o(.text+0xe): error: reloc has bad offset 14\n" },
    { "a halfword there fits", {}, text, { { 14, sym_text, r_half } },
      "relocate 0 (local) value 0x1000 at 0x100e\n"
      "view eeeeeeee eeeeeeee eeeeeeee 1000eeee\n",
      "" },
    { "an offset past the end", {}, text, { { 16, sym_text, r_word } },
      "relocate 0 (local) value 0x1000 at 0x1010 no bytes\n"
      "view eeeeeeee eeeeeeee eeeeeeee eeeeeeee\n",
      "reloc.o(.text+0x10): error: reloc has bad offset 16\n" },
    { "a relocator that answers false is not checked", {}, text,
      { { 16, sym_und, r_opaque } },
      "relocate 0 und value 0x0 at 0x1010 no bytes\n"
      "view eeeeeeee eeeeeeee eeeeeeee eeeeeeee\n",
      "" },
  });
}

// Places inside "def" (.text + 4, 4 bytes) are named by the function.
TEST(RelocateSection, UndefinedSymbolsAndVisibility)
{
  // Six strong references to und, two of them repeating offsets 0 and 4. Only the first four are
  // reported, and the report for offset 4 names the function def because that offset lies inside
  // it.
  const std::vector<Rel> six_refs = {
    { 0, sym_und, r_word }, { 4, sym_und, r_word }, { 8, sym_und, r_word },
    { 12, sym_und, r_word }, { 0, sym_und, r_word }, { 4, sym_und, r_word },
  };
  std::string six_out;
  for (int i = 0; i < 6; ++i)
    six_out += "relocate " + std::to_string(i) + " und value 0x0 at 0x10"
               + (i % 4 == 0 ? "00" : i % 4 == 1 ? "04" : i % 4 == 2 ? "08" : "0c") + "\n";
  six_out += "view 00000000 00000000 00000000 00000000\n";
  const std::string six_err
    = "reloc.o(.text+0x0): error: undefined reference to 'und'\n"
      "reloc.o:function def: error: undefined reference to 'und'\n"
      "reloc.o(.text+0x8): error: undefined reference to 'und'\n"
      "reloc.o(.text+0xc): error: undefined reference to 'und'\n";

  // Strong undefined references are errors by default; --weak-unresolved-symbols silences them and
  // --warn-unresolved-symbols makes them warnings. With -shared only the hidden symbol is
  // reported, unless report-all is given. When ignore-all suppresses reports, a hidden undefined
  // symbol still fails the visibility check, and def is relocated with its value 4 and no message.
  run_relocate_cases({
    { "four reports at most", {}, text, six_refs, six_out.c_str(), six_err.c_str() },
    { "a weak undefined symbol is never reported", {}, text, { { 0, sym_weak, r_word } },
      "relocate 0 weak_und value 0x0 at 0x1000\n"
      "view 00000000 eeeeeeee eeeeeeee eeeeeeee\n",
      "" },
    { "--weak-unresolved-symbols quiets strong ones too", { "--weak-unresolved-symbols" }, text,
      { { 0, sym_und, r_word }, { 4, sym_hid, r_word } },
      "relocate 0 und value 0x0 at 0x1000\n"
      "relocate 1 hid value 0x0 at 0x1004\n"
      "view 00000000 00000000 eeeeeeee eeeeeeee\n",
      "" },
    { "--warn-unresolved-symbols makes them warnings", { "--warn-unresolved-symbols" }, text,
      { { 0, sym_und, r_word } },
      "relocate 0 und value 0x0 at 0x1000\n"
      "view 00000000 eeeeeeee eeeeeeee eeeeeeee\n",
      "reloc.o(.text+0x0): warning: undefined reference to 'und'\n" },
    { "a shared library leaves default symbols to the loader, not hidden ones",
      { "-shared" }, text, { { 0, sym_und, r_word }, { 4, sym_hid, r_word } },
      "relocate 0 und value 0x0 at 0x1000\n"
      "relocate 1 hid value 0x0 at 0x1004\n"
      "view 00000000 00000000 eeeeeeee eeeeeeee\n",
      "reloc.o:function def: error: undefined reference to 'hid'\n" },
    { "report-all reports in a shared library", { "-shared", "--unresolved-symbols=report-all" },
      text, { { 0, sym_und, r_word } },
      "relocate 0 und value 0x0 at 0x1000\n"
      "view 00000000 eeeeeeee eeeeeeee eeeeeeee\n",
      "reloc.o(.text+0x0): error: undefined reference to 'und'\n" },
    { "ignore-all reports nothing", { "--unresolved-symbols=ignore-all" }, text,
      { { 0, sym_und, r_word } },
      "relocate 0 und value 0x0 at 0x1000\n"
      "view 00000000 eeeeeeee eeeeeeee eeeeeeee\n",
      "" },
    { "an unreported hidden undefined symbol is a visibility error",
      { "--unresolved-symbols=ignore-all" }, text, { { 0, sym_hid, r_word } },
      "relocate 0 hid value 0x0 at 0x1000\n"
      "view 00000000 eeeeeeee eeeeeeee eeeeeeee\n",
      "reloc.o(.text+0x0): error: hidden symbol 'hid' is not defined locally\n" },
    { "a defined global is neither reported nor checked", {}, text, { { 0, sym_def, r_word } },
      "relocate 0 def value 0x4 at 0x1000\n"
      "view 00000004 eeeeeeee eeeeeeee eeeeeeee\n",
      "" },
  });
}

// lab, local index 2, lives in .text.dropped, which is never placed. References from code give one
// error per entry naming the symbol and its index. .debug_info has the kept-copy policy but this
// link has no kept copy, and .eh_frame has the zero policy, so both get 0 silently.
TEST(RelocateSection, ReferencesIntoDiscardedSections)
{
  run_relocate_cases({
    { "from code: an error naming the local and its index", {}, text,
      { { 0, sym_lab, r_word }, { 4, sym_lab, r_word } },
      "relocate 0 (local) value 0x0 at 0x1000\n"
      "relocate 1 (local) value 0x0 at 0x1004\n"
      "view 00000000 00000000 eeeeeeee eeeeeeee\n",
      "reloc.o(.text+0x0): error: relocation refers to local symbol \"lab\" [2], which is "
      "defined in a discarded section\n"
      "reloc.o:function def: error: relocation refers to local symbol \"lab\" [2], which is "
      "defined in a discarded section\n" },
    { "from debugging data without a kept copy: zero, silently", {}, debug_info,
      { { 0, sym_lab, r_word } },
      "relocate 0 (local) value 0x0 at 0x1000\n"
      "view 00000000 eeeeeeee eeeeeeee eeeeeeee\n",
      "" },
    { "from unwind tables: zero, silently", {}, eh_frame, { { 0, sym_lab, r_word } },
      "relocate 0 (local) value 0x0 at 0x1000\n"
      "view 00000000 eeeeeeee eeeeeeee eeeeeeee\n",
      "" },
  });
}

// Index 7 equals symbol_count, one past def. That entry is reported and never reaches the
// relocator. The loop goes on: entry 1 is still relocated under its own number and writes def's
// value 4 at 0x1004.
TEST(RelocateSection, SymbolIndexesBeyondTheTableAreInputErrors)
{
  run_relocate_cases({
    { "one past the last global", {}, text, { { 0, symbol_count, r_word }, { 4, sym_def, r_word } },
      "relocate 1 def value 0x4 at 0x1004\n"
      "view eeeeeeee 00000004 eeeeeeee eeeeeeee\n",
      "reloc.o(.text+0x0): error: reloc has bad symbol index 7\n" },
  });
}

// With no entries the relocator is never called, so only the view line is printed, with every byte
// still 0xee.
TEST(RelocateSection, NoEntriesDoNothing)
{
  run_relocate_cases({ { "empty", {}, text, {}, "view eeeeeeee eeeeeeee eeeeeeee eeeeeeee\n",
                         "" } });
}

TEST(DiscardPolicy, BySectionName)
{
  struct Case
  {
    const char* name;
    quarn::Discard_policy policy;
  };
  const Case cases[] = {
    { ".debug_info", quarn::DISCARD_USE_KEPT_COPY },
    { ".zdebug_line", quarn::DISCARD_USE_KEPT_COPY },
    { ".gnu.linkonce.wi.foo", quarn::DISCARD_USE_KEPT_COPY },
    { ".line", quarn::DISCARD_USE_KEPT_COPY },
    { ".stabstr", quarn::DISCARD_USE_KEPT_COPY },
    { ".pdr", quarn::DISCARD_USE_KEPT_COPY },
    { ".eh_frame", quarn::DISCARD_USE_ZERO },
    { ".gcc_except_table", quarn::DISCARD_USE_ZERO },
    { ".gcc_except_table.f", quarn::DISCARD_REPORT_ERROR },
    { ".eh_frame_hdr", quarn::DISCARD_REPORT_ERROR },
    { ".text", quarn::DISCARD_REPORT_ERROR },
    { ".data.rel.ro", quarn::DISCARD_REPORT_ERROR },
  };
  for (const Case& c : cases)
    EXPECT_EQ(quarn::discard_policy_for_section(c.name), c.policy) << c.name;
}

// Five entries: the .text section symbol, lab in the discarded section, def as a halfword, index
// 40 past the table, and und. lab reaches no scanner call. Index 40 is reported under its entry
// number 3 and skipped. The rest go to local or global in order. Type 9 in the first line is
// SHT_REL.
TEST(ScanRelocs, LocalsOfDiscardedSectionsAreSkippedAndBadIndexesReported)
{
  forked_child::Outcome o = forked_child::run([]() {
    Link link({});
    std::string bytes = rel_bytes({ { 0, sym_text, r_word },
                                    { 4, sym_lab, r_word },
                                    { 8, sym_def, r_half },
                                    { 12, 40, r_word },
                                    { 12, sym_und, r_word } });
    // The local entries as the relocation pass reads them.
    uint64_t len;
    // The scanner gets the local symbol entries as raw symbol-table bytes, local_count of them, to
    // decode the symbol of each local reference.
    const unsigned char* syms = link.object()->section_contents(symtab, &len, false);
    link.target()->scan_section_relocs(link.symtab(), nullptr, link.object(), text,
                                       quarn::elf::SHT_REL,
                                       reinterpret_cast<const unsigned char*>(bytes.data()), 5,
                                       link.text_section(), false, local_count, syms);
    // Zero entries call nothing.
    link.target()->scan_section_relocs(link.symtab(), nullptr, link.object(), text,
                                       quarn::elf::SHT_REL, nullptr, 0, link.text_section(),
                                       false, local_count, syms);
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "scan_section_relocs reloc.o 1 type 9 count 5 locals 3\n"
                   "scan local sym 1 type 1 in 1 value 0x0\n"
                   "scan global def type 2 in 1 at 0x8\n"
                   "scan global und type 1 in 1 at 0xc\n"
                   "scan_section_relocs reloc.o 1 type 9 count 0 locals 3\n");
  EXPECT_EQ(o.err, "quarn: error: reloc.o: relocation 3 of section 1 refers to symbol index 40, "
                   "which names no global symbol\n");
}
