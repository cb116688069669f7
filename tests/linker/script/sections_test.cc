/*
 * Unit tests of the SECTIONS clause, each parsing a small script and checking one part of it.
 * Mapping tests ask section_name_for_input where an input section goes, pattern and sort tests
 * call Script_pattern and the comparison helpers directly, and orphan tests read element order
 * back from each element's printed dump. Address tests attach stack Output_sections to the parsed
 * definitions and walk every element in script order, with a fixed expression environment
 * installed only for the walk. Diagnostics are installed once and stderr is captured around
 * parsing and walking so messages can be checked.
 */
#include "linker/script/script-sections.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "elf/elf.h"
#include "linker/output/output.h"
#include "linker/script/expression.h"
#include "linker/script/script-parse.h"
#include "linker/script/script.h"
#include "script_support.h"

namespace
{

using namespace quarn;

// Parses TEXT as a linker script into SETTINGS and requires a zero status, showing the captured
// parse messages if it is not.
void
parse_ok(Script_settings* settings, const std::string& text)
{
  install_script_test_diagnostics();
  testing::internal::CaptureStderr();
  int status = parse_script_text("t.ld", text.c_str(), text.size(), SCRIPT_PARSING_LINKER_SCRIPT,
                                 Script_lexer::LINKER_SCRIPT, settings, nullptr);
  std::string errors = testing::internal::GetCapturedStderr();
  ASSERT_EQ(0, status) << errors;
}

// Where an input section goes: the output section name, or "-" when it is
// discarded.
std::string
place(Sections_clause& sections, const char* file, const char* section, bool* keep = nullptr)
{
  // Fresh outputs on each call, so the keep flag reported never carries over from an earlier
  // lookup.
  Output_section** slot = nullptr;
  int type = -1;
  bool k = false;
  const char* name = sections.section_name_for_input(file, section, &slot, &type, &k, true);
  if (keep != nullptr)
    *keep = k;
  return name == nullptr ? "-" : name;
}

// One expected placement; a null file stands for a section the linker makes itself.
struct Match_case
{
  const char* file;
  const char* section;
  const char* output;
};

TEST(SectionsMatching, FirstMatchWinsDiscardExcludeAndFiles)
{
  Script_settings settings;
  parse_ok(&settings,
           "SECTIONS {\n"
           "  .text : { *(.text .text.*) }\n"
           "  .ctors : { *(EXCLUDE_FILE(*crtend.o) .ctors) }\n"
           "  .mine : { foo.o(.data) lib*.a(.rodata) }\n"
           "  /DISCARD/ : { *(.comment) *(.text.unlikely) }\n"
           "  .keep : { KEEP(*(.init)) }\n"
           "  .whole : { whole.o }\n"
           "}\n");
  Sections_clause& sections = settings.sections_clause();
  // Matching runs down the script in order: .text.unlikely hits .text.* before /DISCARD/ is
  // reached, bar.o's .data matches none of the file-specific rules and keeps its own name, and a
  // file listed without a section list takes every section of that file.
  const Match_case cases[] = {
    { "a.o", ".text", ".text" },
    { "a.o", ".text.hot", ".text" },
    // An earlier rule takes it before /DISCARD/ can.
    { "a.o", ".text.unlikely", ".text" },
    { "a.o", ".comment", "-" },
    // The linker's own sections have no file: only "any file" matches.
    { nullptr, ".text", ".text" },
    { nullptr, ".data", ".data" },
    { "crtbegin.o", ".ctors", ".ctors" },
    // Excluded here, so an orphan placed under its own name.
    { "/usr/lib/crtend.o", ".ctors", ".ctors" },
    { "foo.o", ".data", ".mine" },
    { "bar.o", ".data", ".data" },
    { "libx.a", ".rodata", ".mine" },
    { "whole.o", ".anything", ".whole" },
  };
  // A null file prints as (null) so a failing case can still be identified.
  for (const Match_case& c : cases)
    EXPECT_EQ(c.output, place(sections, c.file, c.section))
      << (c.file ? c.file : "(null)") << " " << c.section;

  // KEEP sets the flag only for sections it wraps; the plain .text lookup afterwards reports
  // false.
  bool keep = false;
  EXPECT_EQ(".keep", place(sections, "x.o", ".init", &keep));
  EXPECT_TRUE(keep);
  EXPECT_EQ(".text", place(sections, "x.o", ".text", &keep));
  EXPECT_FALSE(keep);
}

// With no output section attached yet the slot exists but is empty, and the type code is 1 for the
// NOLOAD .bss and 0 for the plain .data.
TEST(SectionsMatching, ByNameAndNoloadType)
{
  Script_settings settings;
  parse_ok(&settings, "SECTIONS { .bss (NOLOAD) : { *(.bss) } .data : { *(.d) } }");
  Output_section** slot = nullptr;
  int type = -1;
  bool keep = false;
  const char* name =
    settings.sections_clause().section_name_for_input(nullptr, ".bss", &slot, &type, &keep,
                                                      false);
  ASSERT_NE(nullptr, name);
  EXPECT_STREQ(".bss", name);
  EXPECT_EQ(1, type);
  ASSERT_NE(nullptr, slot);
  EXPECT_EQ(nullptr, *slot);
  name = settings.sections_clause().section_name_for_input(nullptr, ".data", &slot, &type,
                                                           &keep, false);
  EXPECT_STREQ(".data", name);
  EXPECT_EQ(0, type);
}

// Script patterns are shell patterns in which a backslash quotes the byte
// after it, before the first wildcard as well as after it.
TEST(SectionsMatching, PatternsMatchAsShellPatterns)
{
  // With no wildcard at all the pattern compares as plain text, so a\b matches itself backslash
  // included; once a wildcard is present \* matches only a literal star and \b only b. A star
  // matches the empty string and crosses slashes.
  const struct
  {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
    { ".text", ".text", true },      { ".text", ".text.x", false },
    { ".text.*", ".text.x", true },  { ".text.*", ".data.x", false },
    { "*", "", true },               { "*crtend.o", "/lib/crtend.o", true },
    { ".d[ab]ta", ".data", true },   { ".d[ab]ta", ".dcta", false },
    { ".t?xt", ".text", true },      { ".tex", ".text", false },
    { "\\*.o", "*.o", true },        { "\\*.o", "a.o", false },
    { "a\\b*", "abc", true },        { "a\\b*", "a\\bc", false },
    { "*.o", "dir/x.o", true },      { "a\\b", "a\\b", true },
  };
  for (const auto& c : cases)
    {
      Script_pattern p(c.pattern, strlen(c.pattern));
      EXPECT_EQ(c.matches, p.matches(c.name)) << c.pattern << " " << c.name;
    }
}

// Only name, alignment and file vary between the infos the sorting test compares; the remaining
// fields are fixed.
Script_input_section_info
info(const char* name, uint64_t align, const char* file = "a.o")
{
  return Script_input_section_info{ nullptr, 1, name, file, align };
}

TEST(SectionsSorting, CodesCompareAsDocumented)
{
  // A .ctors suffix counts the other way: .ctors.65435 has the same priority, 100, as
  // .init_array.100, while a suffix that is not all digits, or no suffix, gives 0.
  EXPECT_EQ(100u, script_init_priority(".init_array.100"));
  EXPECT_EQ(100u, script_init_priority(".ctors.65435"));
  EXPECT_EQ(0u, script_init_priority(".init_array.1x"));
  EXPECT_EQ(0u, script_init_priority(".init_array"));

  // Init priority: smaller first; equal priorities fall back to the name.
  EXPECT_TRUE(script_input_section_less(info(".init_array.100", 4), info(".init_array.200", 4),
                                        SORT_CODE_BY_INIT_PRIORITY, false));
  // Both priorities are 100 here, so the name decides and .ctors sorts before .init_array.
  EXPECT_TRUE(script_input_section_less(info(".ctors.65435", 4), info(".init_array.100", 4),
                                        SORT_CODE_BY_INIT_PRIORITY, false));
  // By name: bytewise, a prefix first.
  EXPECT_TRUE(script_input_section_less(info(".a", 8), info(".ab", 1), SORT_CODE_BY_NAME,
                                        false));
  // By alignment: the smaller alignment first.
  EXPECT_TRUE(script_input_section_less(info(".z", 4), info(".a", 8), SORT_CODE_BY_ALIGNMENT,
                                        false));
  // Name then alignment, and alignment then name.
  EXPECT_TRUE(script_input_section_less(info(".a", 8), info(".a", 16),
                                        SORT_CODE_BY_NAME_ALIGNMENT, false));
  // Alignment comes first in this code, so 4 beats 8 even though .b sorts after .a by name.
  EXPECT_TRUE(script_input_section_less(info(".b", 4), info(".a", 8),
                                        SORT_CODE_BY_ALIGNMENT_NAME, false));
  // Equal sections: the file name decides only when files are sorted.
  EXPECT_TRUE(script_input_section_less(info(".a", 4, "a.o"), info(".a", 4, "b.o"),
                                        SORT_CODE_NONE, true));
  EXPECT_FALSE(script_input_section_less(info(".a", 4, "a.o"), info(".a", 4, "b.o"),
                                         SORT_CODE_NONE, false));
}

// The marker lines of the SECTIONS dump, in order.
std::vector<std::string>
element_names(const Sections_clause& sections)
{
  // Each element prints into a memory stream opened with open_memstream; after fclose the buffer
  // and size are final and the buffer must be released with free.
  std::vector<std::string> names;
  for (const auto& e : sections.elements())
    {
      char* buffer = nullptr;
      size_t size = 0;
      FILE* f = open_memstream(&buffer, &size);
      e->print(f);
      fclose(f);
      std::string line(buffer, size);
      free(buffer);
      // Only the first line names the element; find returning npos keeps the whole line.
      line = line.substr(0, line.find('\n'));
      const std::string marker = "  marker for orphaned output section ";
      // Orphan markers are recognised by their prefix; any other line gives the word after its
      // two-space indent.
      if (line.compare(0, marker.size(), marker) == 0)
        names.push_back("orphan " + line.substr(marker.size()));
      else
        names.push_back(line.substr(2, line.find(' ', 2) - 2));
    }
  return names;
}

TEST(SectionsOrphans, PlacedAfterTheirAnchors)
{
  using namespace elf;
  Script_settings settings;
  parse_ok(&settings,
           "SECTIONS { .text : { *(.text) } .data : { *(.data) } "
           ".debug_info : { *(.debug_info) } }");
  Sections_clause& sections = settings.sections_clause();

  // place_orphan takes a raw pointer, so owned keeps each section alive until the dump is read at
  // the end.
  std::vector<std::unique_ptr<Output_section>> owned;
  auto orphan = [&](const char* name, uint32_t type, uint64_t flags) {
    owned.emplace_back(new Output_section(name, type, flags));
    sections.place_orphan(owned.back().get());
  };
  // Orphans are placed in call order, so .rodata2 lands after .rodata, which went after the same
  // anchor before it.
  orphan(".rodata", SHT_PROGBITS, SHF_ALLOC);
  orphan(".rodata2", SHT_PROGBITS, SHF_ALLOC);
  orphan(".data.rel.ro", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE);
  orphan(".bss", SHT_NOBITS, SHF_ALLOC | SHF_WRITE);
  orphan(".comment", SHT_PROGBITS, 0);
  orphan(".debug_line", SHT_PROGBITS, 0);
  orphan(".note.x", SHT_NOTE, SHF_ALLOC);

  // .rodata falls back to .text's place, .bss finds no allocated section
  // and goes before the last element, .comment follows the element before
  // the first debugging section.
  EXPECT_EQ((std::vector<std::string>{ ".text", "orphan .note.x", "orphan .rodata",
                                       "orphan .rodata2", ".data", "orphan .comment",
                                       "orphan .data.rel.ro", "orphan .bss",
                                       "orphan .debug_line", ".debug_info" }),
            element_names(sections));
}

TEST(SectionsOrphans, OrphanHandlingModes)
{
  // Without options the mode is "place"; the other modes are read from the
  // options, which a unit test does not have, so only placement shows here.
  Script_settings settings;
  parse_ok(&settings, "SECTIONS { .text : { *(.text) } }");
  // .rodata matches no rule in this script, so placement gives it its own name.
  EXPECT_EQ(".rodata", place(settings.sections_clause(), "a.o", ".rodata"));
}

TEST(SectionsClause, DataSegmentRelroEndMarksTheElementsBetween)
{
  Script_settings settings;
  install_script_test_diagnostics();
  testing::internal::CaptureStderr();
  std::string text =
    "SECTIONS { .text : { *(.text) } . = DATA_SEGMENT_ALIGN(0x1000, 0x1000);\n"
    ".got : { *(.got) } . = DATA_SEGMENT_RELRO_END(0, .); .data : { *(.data) }\n"
    ". = DATA_SEGMENT_RELRO_END(0, .); }\n";
  // The second DATA_SEGMENT_RELRO_END is reported but still leaves a zero status, so the test
  // checks the message rather than the status.
  int status = parse_script_text("t.ld", text.c_str(), text.size(),
                                 SCRIPT_PARSING_LINKER_SCRIPT, Script_lexer::LINKER_SCRIPT,
                                 &settings, nullptr);
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(0, status) << errors;
  EXPECT_NE(std::string::npos,
            errors.find("DATA_SEGMENT_RELRO_END may only appear once in a linker script"));
  // Only .got, between the DATA_SEGMENT_ALIGN assignment and the first DATA_SEGMENT_RELRO_END, is
  // expected relro; the dot assignments themselves are not.
  std::vector<bool> relro;
  for (const auto& e : settings.sections_clause().elements())
    relro.push_back(e->relro());
  // .text, dot, .got, dot, .data, dot: only .got lies between the two.
  EXPECT_EQ((std::vector<bool>{ false, false, true, false, false, false }), relro);
}

} // namespace

namespace
{

using namespace quarn;

// Returns the first output section definition with this name, or nullptr; the tests dereference it
// at once, so the names they pass appear in their scripts.
Output_section_definition*
definition(Sections_clause& sections, const char* name)
{
  for (const auto& e : sections.elements())
    {
      auto* def = dynamic_cast<Output_section_definition*>(e.get());
      if (def != nullptr && def->name() == name)
        return def;
    }
  return nullptr;
}

// What evaluation asks of the layout: only section addresses matter here.
class Address_environment : public Expression_environment
{
 public:
  bool output_section_facts(const char*, Section_facts*) const override { return false; }
  bool sections_clause_facts(const char*, Section_facts*) const override { return false; }
  // The only answer that varies: it reads back the address the walk stored on the section.
  uint64_t section_address(const Output_section* section) const override
  { return section->address(); }
  bool is_relocatable() const override { return false; }
  bool is_64bit() const override { return false; }
  uint64_t max_page_size() const override { return 0x1000; }
  uint64_t common_page_size() const override { return 0x1000; }
  unsigned int segment_count() const override { return 2; }
  bool segment_start(const char*, uint64_t*) const override { return false; }
  uint64_t symbol_value(const Global_symbol*) const override { return 0; }
};

// Frees the data the walk added to OS (output data lives until exit in a
// link).
void
free_section_data(Output_section* os)
{
  // Only entries holding output-section data are freed; other input-section entries are left
  // alone.
  for (const Output_section::Input_section& is : os->input_sections())
    if (is.is_output_section_data())
      delete is.output_section_data();
}

// Runs the element walk of one address pass (without making segments).
std::string
walk(Sections_clause& sections, uint64_t* dot, uint64_t* load_address)
{
  // Static, so the environment outlives every walk that installs it; it is uninstalled again
  // before returning.
  static Address_environment environment;
  set_expression_environment(&environment);
  install_script_test_diagnostics();
  // Alignment state starts at zero for each walk, while dot and the load address come from the
  // caller and are left holding their final values.
  uint64_t dot_alignment = 0;
  testing::internal::CaptureStderr();
  for (const auto& e : sections.elements())
    e->set_section_addresses(nullptr, nullptr, dot, &dot_alignment, load_address);
  set_expression_environment(nullptr);
  // The captured stderr is returned so tests can check for the region and dot messages.
  return testing::internal::GetCapturedStderr();
}

TEST(SectionsAddresses, DataStatementsDotGapsAndLoadAddresses)
{
  using namespace elf;
  Script_settings settings;
  parse_ok(&settings,
           "SECTIONS {\n"
           "  .text 0x1000 : { LONG(1) . = 8; LONG(2) } = 0xaabbccdd\n"
           "  .data ALIGN(0x10) : AT(0x8000) { QUAD(3) }\n"
           "  .bss (NOLOAD) : { . = 0x40; }\n"
           "  .last : { BYTE(2) }\n"
           "  .fixed 0x2000 : { BYTE(3) }\n"
           "}\n");
  Sections_clause& sections = settings.sections_clause();
  Output_section text(".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR);
  Output_section data(".data", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE);
  Output_section bss(".bss", SHT_NOBITS, SHF_ALLOC | SHF_WRITE);
  Output_section last(".last", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE);
  Output_section fixed(".fixed", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE);
  bss.set_is_noload();
  definition(sections, ".text")->set_output_section(&text);
  definition(sections, ".data")->set_output_section(&data);
  definition(sections, ".bss")->set_output_section(&bss);
  definition(sections, ".last")->set_output_section(&last);
  definition(sections, ".fixed")->set_output_section(&fixed);
  // An orphan after .data loads where the running load address is.
  Output_section orphan(".data.more", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE);
  // 0x1018 is already a multiple of 4, so the alignment does not move the orphan.
  orphan.set_addralign(4);
  sections.place_orphan(&orphan);

  uint64_t dot = 0, load_address = 0;
  std::string errors = walk(sections, &dot, &load_address);
  EXPECT_EQ("", errors);
  // .text starts at 0x1000 and ends at 0x100c; ALIGN(0x10) rounds that to 0x1010 for .data, whose
  // QUAD ends at 0x1018.
  EXPECT_EQ(0x1000u, text.address());
  // LONG at 0, a 4-byte gap filled up to 8, LONG at 8.
  EXPECT_EQ(12u, text.current_data_size());
  EXPECT_EQ(0x1010u, data.address());
  EXPECT_TRUE(data.load_address_is_set());
  EXPECT_EQ(0x8000u, data.load_address());
  // The orphan's load address keeps .data's offset: 0x8000 + (0x1018 - 0x1010) = 0x8008; it holds
  // no data, so dot stays at 0x1018.
  EXPECT_EQ(0x1018u, orphan.address());
  ASSERT_TRUE(orphan.load_address_is_set());
  EXPECT_EQ(0x8008u, orphan.load_address());
  // NOLOAD does not advance dot.
  EXPECT_EQ(0x1018u, bss.address());
  // A section without an address of its own keeps the load offset of the
  // last loaded one (the NOLOAD .bss does not count); one with an address
  // loads there.
  EXPECT_EQ(0x1018u, last.address());
  ASSERT_TRUE(last.load_address_is_set());
  // 0x1018 + (0x8000 - 0x1010) gives the same 0x8008.
  EXPECT_EQ(0x8008u, last.load_address());
  EXPECT_EQ(0x2000u, fixed.address());
  EXPECT_FALSE(fixed.load_address_is_set());
  // After .fixed's single BYTE at 0x2000, dot ends one past it.
  EXPECT_EQ(0x2001u, dot);

  uint64_t address = 0, laddr = 0, align = 0, size = 0;
  ASSERT_TRUE(sections.recorded_section_info(".data", &address, &laddr, &align, &size));
  EXPECT_EQ(0x1010u, address);
  EXPECT_EQ(0x8000u, laddr);
  // The recorded size is the eight bytes of the QUAD.
  EXPECT_EQ(8u, size);
  for (Output_section* os : { &text, &data, &bss, &last, &fixed, &orphan })
    free_section_data(os);
}

TEST(SectionsAddresses, MemoryRegionsAndBackwardDot)
{
  Script_settings settings;
  parse_ok(&settings,
           "MEMORY { ram : ORIGIN = 0x2000, LENGTH = 0x100 }\n"
           "SECTIONS {\n"
           "  .a 0x1000 : { } > ram\n"
           "  .b 0x2010 : { . = 0x100; . = 0x80; } > ram\n"
           "}\n");
  Sections_clause& sections = settings.sections_clause();
  uint64_t dot = 0, load_address = 0;
  std::string errors = walk(sections, &dot, &load_address);
  // ram spans 0x2000 to 0x2100, so .a at 0x1000 lies outside it; in .b, dot first set to 0x100 and
  // then to 0x80 moves backward.
  EXPECT_NE(std::string::npos, errors.find("address 0x1000 is not within region ram")) << errors;
  EXPECT_NE(std::string::npos, errors.find("dot may not move backward")) << errors;
  // Without an output section only the recorded values move.
  uint64_t address = 0, laddr = 0, align = 0, size = 0;
  ASSERT_TRUE(sections.recorded_section_info(".b", &address, &laddr, &align, &size));
  EXPECT_EQ(0x2010u, address);
  EXPECT_EQ(0u, size);
}

TEST(SectionsAddresses, RegionOverflowByAttributes)
{
  using namespace elf;
  Script_settings settings;
  parse_ok(&settings,
           "MEMORY { rom (rx) : ORIGIN = 0x100, LENGTH = 8 }\n"
           "SECTIONS { .t1 : { LONG(1) } .t2 : { LONG(2) LONG(3) } }\n");
  Sections_clause& sections = settings.sections_clause();
  Output_section t1(".t1", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR);
  Output_section t2(".t2", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR);
  definition(sections, ".t1")->set_output_section(&t1);
  definition(sections, ".t2")->set_output_section(&t2);
  uint64_t dot = 0, load_address = 0;
  std::string errors = walk(sections, &dot, &load_address);
  // Neither section names a region, yet both are placed in rom, whose rx attributes suit their
  // flags; .t1's LONG ends at 0x104.
  EXPECT_EQ(0x100u, t1.address());
  EXPECT_EQ(0x104u, t2.address());
  // .t2's two LONGs end at 0x10c, past rom's end at 0x100 + 8 = 0x108, while .t1 ends inside it.
  EXPECT_NE(std::string::npos, errors.find("section .t2 overflows end of region rom"))
    << errors;
  EXPECT_EQ(std::string::npos, errors.find("section .t1 overflows")) << errors;
  free_section_data(&t1);
  free_section_data(&t2);
}

} // namespace
