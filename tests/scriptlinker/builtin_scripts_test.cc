// The built-in scripts: the selection rule and the edits each variant
// makes to the default executable script.
#include <sstream>

#include "scriptlinker/emul/builtin-scripts.h"
#include "scriptlinker/settings.h"
#include "tests/scriptlinker/kestrin_fixture.h"

namespace quarn::kestrin
{
namespace
{

using Builtin_scripts_test = Kestrin_test;

// Splits a script into lines and strips leading spaces only. Tabs and inner spacing must therefore
// match the script exactly, as in the .rel.tdata line with its tab. A blank or all-space line
// becomes an empty string.
std::vector<std::string> lines_of(const char* text)
{
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    size_t start = line.find_first_not_of(' ');
    out.push_back(start == std::string::npos ? "" : line.substr(start));
  }
  return out;
}

// Returns the index of the first equal line, or -1. The ordering checks compare index_of(a) + 1
// with index_of(b), so they pass only when b directly follows a.
int index_of(const std::vector<std::string>& lines, const std::string& line)
{
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == line)
      return static_cast<int>(i);
  return -1;
}

// Re-splits the whole script on every call and reads the little-endian text; false selects it, as
// the last test shows.
bool has(script_variant v, const std::string& line) { return index_of(lines_of(builtin_script_text(v, false)), line) >= 0; }

TEST_F(Builtin_scripts_test, selection_table)
{
  struct row {
    unsigned output;
    bool ur, omagic, nmagic, combreloc, relro, sepcode, now;
    script_variant expected;
  };
  const row rows[] = {
      {output_relocatable, false, true, false, true, true, false, false, script_r},
      {output_relocatable, true, false, false, true, true, false, false, script_Ur},
      {output_executable, false, true, false, true, true, false, false, script_N},
      {output_executable, false, false, true, true, true, false, false, script_n},
      {output_executable, false, false, false, true, true, false, false, script_combreloc},
      {output_executable, false, false, false, false, true, false, false, script_default},
      {output_executable, false, false, false, true, true, false, true, script_combreloc_relro_now},
      {output_executable, false, false, false, true, false, false, true, script_combreloc},
      {output_executable, false, false, false, false, true, true, false, script_separate_code},
      {output_executable, false, false, false, true, false, true, true, script_combreloc_separate_code_relro_now},
      {output_pie, false, false, false, false, true, true, false, script_pie_separate_code},
      {output_pie, false, false, false, false, true, false, false, script_pie},
      {output_pie, false, false, false, true, true, false, true, script_pie_combreloc_relro_now},
      {output_shared, false, false, false, false, true, false, true, script_shared},
      {output_shared, false, false, false, true, true, true, false, script_shared_combreloc_separate_code},
      {output_shared, false, false, false, true, false, true, true,
       script_shared_combreloc_separate_code_relro_now},
  };
  for (const row& r : rows) {
    // State is reset for each row so that a setting from one row cannot leak into the next.
    reset_kestrin_state();
    link_info.output_type = r.output;
    // omagic clears both read_only_text and demand_paged, while nmagic clears only demand_paged;
    // this difference separates script_N from script_n.
    link_config.collect_constructor_sets = r.ur;
    link_config.read_only_text = !r.omagic;
    link_config.demand_paged = !(r.omagic || r.nmagic);
    link_info.combreloc = r.combreloc;
    link_info.relro = r.relro;
    link_info.separate_code = r.sepcode;
    link_info.dt_flags = r.now ? 0x8 : 0;
    // &r - rows is the row's index, printed on failure. With now set but relro clear, an
    // executable gets plain script_combreloc. A shared output without combreloc gets script_shared
    // even with now set.
    EXPECT_EQ(choose_script_variant(), r.expected) << &r - rows;
  }
}

TEST_F(Builtin_scripts_test, n_is_the_default_but_for_its_title)
{
  std::string deflt = builtin_script_text(script_default, false);
  std::string n = builtin_script_text(script_n, false);
  // Both texts are compared from their first newline on, so only the first line, the title, may
  // differ.
  EXPECT_EQ(deflt.substr(deflt.find('\n')), n.substr(n.find('\n')));
  EXPECT_EQ(n.substr(0, n.find('\n')), "/* Script for -n */");
}

TEST_F(Builtin_scripts_test, variant_edits)
{
  const std::string relro_end = ". = DATA_SEGMENT_RELRO_END (0, .);";
  const std::string got = ".got            : { *(.got.plt) *(.igot.plt) *(.got) *(.igot) }";
  std::vector<std::string> plain = lines_of(builtin_script_text(script_combreloc, false));
  std::vector<std::string> now = lines_of(builtin_script_text(script_combreloc_relro_now, false));
  // In the combreloc script the .got line directly follows the relro end; the relro-now variant
  // swaps them, so .got comes first.
  EXPECT_EQ(index_of(plain, relro_end) + 1, index_of(plain, got));
  EXPECT_EQ(index_of(now, got) + 1, index_of(now, relro_end));

  // Combined relocations: one .rel.dyn and one .rela.dyn; no .rela.data.rel.ro line.
  EXPECT_TRUE(has(script_combreloc, ".rel.dyn        :"));
  EXPECT_TRUE(has(script_combreloc, "*(.rel.data.rel.ro .rel.data.rel.ro.* .rel.gnu.linkonce.d.rel.ro.*)"));
  EXPECT_FALSE(has(script_combreloc, "*(.rela.data.rel.ro .rela.data.rel.ro.* .rela.gnu.linkonce.d.rel.ro.*)"));
  EXPECT_FALSE(has(script_combreloc, ".rel.text       : { *(.rel.text .rel.text.* .rel.gnu.linkonce.t.*) }"));
  EXPECT_TRUE(has(script_default, ".rel.text       : { *(.rel.text .rel.text.* .rel.gnu.linkonce.t.*) }"));
  EXPECT_TRUE(has(script_default, ".rel.tdata\t  : { *(.rel.tdata .rel.tdata.* .rel.gnu.linkonce.td.*) }"));

  // Separate code: page alignment before .init and a rodata segment.
  std::vector<std::string> sep = lines_of(builtin_script_text(script_separate_code, false));
  EXPECT_EQ(index_of(sep, ". = ALIGN(CONSTANT (MAXPAGESIZE));") + 1, index_of(sep, ".init           :"));
  // + 2 allows exactly one line between PROVIDE (etext) and the rodata segment start.
  EXPECT_EQ(index_of(sep, "PROVIDE (etext = .);") + 2,
            index_of(sep, ". = SEGMENT_START(\"rodata-segment\", ALIGN(CONSTANT (MAXPAGESIZE)) + (. & (CONSTANT (MAXPAGESIZE) - 1)));"));

  // -pie: text at 0 and no iplt symbols.
  EXPECT_TRUE(has(script_pie, "PROVIDE (__executable_start = SEGMENT_START(\"text-segment\", 0)); . = SEGMENT_START(\"text-segment\", 0) + SIZEOF_HEADERS;"));
  // The -pie combreloc variant drops the iplt start symbol that the executable combreloc script
  // keeps.
  EXPECT_FALSE(has(script_pie_combreloc, "PROVIDE_HIDDEN (__rel_iplt_start = .);"));
  EXPECT_TRUE(has(script_combreloc, "PROVIDE_HIDDEN (__rel_iplt_start = .);"));
  EXPECT_TRUE(has(script_pie, "PROVIDE_HIDDEN (__init_array_start = .);"));

  // -shared: no .interp, no array symbols, provided end symbols.
  EXPECT_TRUE(has(script_shared, ". = SEGMENT_START(\"text-segment\", 0) + SIZEOF_HEADERS;"));
  EXPECT_FALSE(has(script_shared, ".interp         : { *(.interp) }"));
  EXPECT_FALSE(has(script_shared, "PROVIDE_HIDDEN (__fini_array_end = .);"));
  EXPECT_FALSE(has(script_shared, "PROVIDE_HIDDEN (__tdata_start = .);"));
  EXPECT_TRUE(has(script_shared, "PROVIDE (_edata = .); PROVIDE (edata = .);"));
  EXPECT_TRUE(has(script_shared, "PROVIDE (_bss_end__ = .); PROVIDE (__bss_end__ = .);"));
  EXPECT_TRUE(has(script_default, "_end = .; PROVIDE (end = .);"));

  // -N: no data-segment operators.
  EXPECT_FALSE(has(script_N, relro_end));
  EXPECT_FALSE(has(script_N, ". = DATA_SEGMENT_END (.);"));
  EXPECT_TRUE(has(script_N, ". = .;"));
  EXPECT_TRUE(has(script_default, ". = DATA_SEGMENT_ALIGN (CONSTANT (MAXPAGESIZE), CONSTANT (COMMONPAGESIZE));"));
}

TEST_F(Builtin_scripts_test, relocatable_scripts)
{
  std::string r = builtin_script_text(script_r, false);
  // Plain substring searches over the whole text, so none of these keywords may appear anywhere in
  // the -r script.
  EXPECT_EQ(r.find("ENTRY"), std::string::npos);
  EXPECT_EQ(r.find("SEARCH_DIR"), std::string::npos);
  EXPECT_EQ(r.find("/DISCARD/"), std::string::npos);
  EXPECT_EQ(r.find("PROVIDE"), std::string::npos);
  EXPECT_EQ(r.find("SORT(CONSTRUCTORS)"), std::string::npos);
  EXPECT_TRUE(has(script_r, ".gnu.build.attributes : { *(.gnu.build.attributes) }"));
  EXPECT_TRUE(has(script_r, ".debug_info     0 : { *(.debug_info) }"));
  EXPECT_TRUE(has(script_r, "*(.text .stub)"));
  std::vector<std::string> ur = lines_of(builtin_script_text(script_Ur, false));
  // -Ur adds SORT(CONSTRUCTORS) on the line right after *(.data), a keyword the -r script never
  // contains.
  EXPECT_EQ(index_of(ur, "*(.data)") + 1, index_of(ur, "SORT(CONSTRUCTORS)"));
}

TEST_F(Builtin_scripts_test, big_endian_scripts_differ_only_in_the_first_format)
{
  for (int v = 0; v < script_variant_count; ++v) {
    std::string little = builtin_script_text(static_cast<script_variant>(v), false);
    std::string big = builtin_script_text(static_cast<script_variant>(v), true);
    std::string expected = little;
    // Only the first occurrence is rewritten. 31 is the length of OUTPUT_FORMAT("elf32-littlearm":
    // 14 + 17 characters. Every other byte of the big-endian text must match the little-endian
    // one.
    size_t at = expected.find("OUTPUT_FORMAT(\"elf32-littlearm\"");
    // Each variant must contain the little-endian format; the assertion stops the test at the
    // first one that does not.
    ASSERT_NE(at, std::string::npos);
    expected.replace(at, 31, "OUTPUT_FORMAT(\"elf32-bigarm\"");
    EXPECT_EQ(big, expected) << v;
  }
}

} // namespace
} // namespace quarn::kestrin
