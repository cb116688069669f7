// The demangling front end: the style table, dispatch by style and option
// bits, and the Ada decoder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "demangle.h"

namespace
{

// Copies and frees the malloc'd result. Null becomes "<null>", so a refusal compares as text.
std::string text_of(char* text)
{
  if (text == nullptr)
    return "<null>";
  std::string result(text);
  free(text);
  return result;
}

// Restores the active style after each test.
class DemangleStyles : public ::testing::Test
{
 protected:
  // active_demangling_style is global, and these tests change it through cplus_demangle_set_style.
  // It is saved here and restored in TearDown, which runs even after a failed assertion.
  void SetUp() override { this->saved_ = active_demangling_style; }
  void TearDown() override { active_demangling_style = this->saved_; }

 private:
  // Overwritten in SetUp before any use.
  demangling_style saved_ = DEMANGLING_AUTO;
};

// The table ends at the first row with a null name, and that sentinel's style is 0. Name lookup
// also returns 0 for any unknown name, and it is exact and case-sensitive, as "Rust" shows.
TEST_F(DemangleStyles, TableAndLookups)
{
  const char* names[] = { "none", "auto", "norv-v3", "java", "kadra",
                          "dlang", "rust" };
  const int values[] = { -1, 0x100, 0x4000, 0x4, 0x8000, 0x10000, 0x20000 };
  int rows = 0;
  for (const demangling_style_row* row = demangling_style_table;
       row->name != nullptr; ++row, ++rows)
    {
      ASSERT_LT(rows, 7);
      EXPECT_STREQ(row->name, names[rows]);
      EXPECT_EQ(row->style, values[rows]);
      EXPECT_NE(row->description, nullptr);
      EXPECT_EQ(cplus_demangle_name_to_style(names[rows]), values[rows]);
    }
  EXPECT_EQ(rows, 7);
  EXPECT_EQ(demangling_style_table[7].style, 0);

  EXPECT_EQ(cplus_demangle_name_to_style("Rust"), 0);
  EXPECT_EQ(cplus_demangle_name_to_style(""), 0);
  EXPECT_EQ(cplus_demangle_name_to_style("gnu-v3"), 0);

  // set_style returns the style it installed, so DEMANGLING_NONE gives -1. A value outside the
  // table, such as 0x2, returns 0 and leaves the active style as it was.
  EXPECT_EQ(cplus_demangle_set_style(DEMANGLING_NORV_V3), 0x4000);
  EXPECT_EQ(active_demangling_style, DEMANGLING_NORV_V3);
  EXPECT_EQ(cplus_demangle_set_style(static_cast<demangling_style>(0x2)), 0);
  EXPECT_EQ(active_demangling_style, DEMANGLING_NORV_V3);
  EXPECT_EQ(cplus_demangle_set_style(DEMANGLING_UNKNOWN), 0);
  EXPECT_EQ(cplus_demangle_set_style(DEMANGLING_NONE), -1);
  EXPECT_EQ(active_demangling_style, DEMANGLING_NONE);
}

// Each row sets the active style and demangles one name. Option bits 0x3 make the C++ text carry
// its parameter list, while 0 does not. Under auto, the weak-hash name falls through to C++ and
// shows its hash as an ordinary segment, and norv-v3 prints even a valid legacy Rust name that
// way.
TEST_F(DemangleStyles, DispatchByStyle)
{
  const char* rust = "_ZN4core3fmt9Formatter3pad17h1234567890abcdefE";
  const char* cxx = "_ZN1A1fEv";
  const char* d = "_D3foo3barFiZv";
  const char* ada = "pkg__sub";
  // Looks like a Rust name but the hash has too few distinct digits.
  const char* weak_hash = "_ZN3foo3bar17h0000000000000000E";

  struct
  {
    demangling_style style;
    const char* name;
    int options;
    const char* expected;
  } cases[] = {
    // "none" copies every name, whatever the caller asks.
    { DEMANGLING_NONE, cxx, 0x3, "_ZN1A1fEv" },
    { DEMANGLING_NONE, "plain", 0x3, "plain" },
    { DEMANGLING_NONE, d, DEMANGLE_DLANG, "_D3foo3barFiZv" },
    // "auto" tries Rust, then C++.
    { DEMANGLING_AUTO, rust, 0x3, "core::fmt::Formatter::pad" },
    { DEMANGLING_AUTO, cxx, 0x3, "A::f()" },
    { DEMANGLING_AUTO, cxx, 0x0, "A::f" },
    { DEMANGLING_AUTO, weak_hash, 0x3, "foo::bar::h0000000000000000" },
    { DEMANGLING_AUTO, d, 0x3, "<null>" },
    { DEMANGLING_AUTO, ada, 0x3, "<null>" },
    { DEMANGLING_AUTO, "main", 0x3, "<null>" },
    // Explicit style bits win over the active style.
    { DEMANGLING_AUTO, d, DEMANGLE_DLANG, "foo.bar(int)" },
    { DEMANGLING_NORV_V3, d, DEMANGLE_DLANG | 0x3, "foo.bar(int)" },
    { DEMANGLING_RUST, d, DEMANGLE_DLANG, "foo.bar(int)" },
    { DEMANGLING_AUTO, ada, DEMANGLE_KADRA, "pkg.sub" },
    { DEMANGLING_AUTO, cxx, DEMANGLE_RUST, "<null>" },
    // The rust style stops after Rust.
    { DEMANGLING_RUST, rust, 0x3, "core::fmt::Formatter::pad" },
    { DEMANGLING_RUST, rust, 0x3 | DEMANGLE_VERBOSE,
      "core::fmt::Formatter::pad::h1234567890abcdef" },
    { DEMANGLING_RUST, cxx, 0x3, "<null>" },
    // norv-v3 shows legacy Rust names as C++.
    { DEMANGLING_NORV_V3, rust, 0x3,
      "core::fmt::Formatter::pad::h1234567890abcdef" },
    { DEMANGLING_NORV_V3, d, 0x3, "<null>" },
    // java: the Java forms, nothing else.
    { DEMANGLING_JAVA, "_ZN4java4lang6ObjectC1Ev", 0,
      "java.lang.Object.Object()" },
    { DEMANGLING_JAVA, d, 0, "<null>" },
    // kadra never fails.
    { DEMANGLING_KADRA, ada, 0, "pkg.sub" },
    { DEMANGLING_KADRA, cxx, 0, "<_ZN1A1fEv>" },
    // dlang.
    { DEMANGLING_DLANG, d, 0, "foo.bar(int)" },
    { DEMANGLING_DLANG, "_Dmain", 0x3, "D main" },
    { DEMANGLING_DLANG, cxx, 0, "<null>" },
  };
  for (const auto& c : cases)
    {
      // ASSERT ends the test if a style cannot be set, so later rows are never judged under the
      // wrong style.
      ASSERT_EQ(cplus_demangle_set_style(c.style), c.style);
      EXPECT_EQ(text_of(cplus_demangle(c.name, c.options)), c.expected)
        << c.name << " style " << c.style << " options " << c.options;
    }
}

// Rows show the rules: "_ada_" is stripped, "__" becomes '.', and O-prefixed operators print
// quoted. Numbered, X, P, N, block and dot suffixes are dropped. A name the decoder cannot read,
// including one with an upper-case letter, comes back in angle brackets, so no row yields null,
// and an empty name gives "<>".
TEST(AdaDemangle, Names)
{
  struct
  {
    const char* mangled;
    const char* expected;
  } cases[] = {
    { "_ada_main", "main" },
    { "pkg__sub", "pkg.sub" },
    { "pkg__Oadd", "pkg.\"+\"" },
    { "pkg__Oexpon", "pkg.\"**\"" },
    { "pkg__Oor", "pkg.\"or\"" },
    { "pkg__One", "pkg.\"/=\"" },
    { "pkg__Ofoo", "<pkg__Ofoo>" },
    { "pkg__sub__2", "pkg.sub" },
    { "pkg__sub__2_3", "pkg.sub" },
    { "pkg__sub__2Xbn", "pkg.sub" },
    { "pkg__sub__2x", "<pkg__sub__2x>" },
    { "pkg__subXnb", "pkg.sub" },
    { "pkg__tTKB", "pkg.t" },
    { "pkg__tTK__inner", "pkg.t.inner" },
    { "pkg__tTKx", "<pkg__tTKx>" },
    { "pkg__tTKBx", "<pkg__tTKBx>" },
    { "pkg__objSR", "pkg.obj'Read" },
    { "pkg__objSW", "pkg.obj'Write" },
    { "pkg__objSI", "pkg.obj'Input" },
    { "pkg__objSO__x", "pkg.obj'Output.x" },
    { "pkg__objSQ", "<pkg__objSQ>" },
    { "pkg__objS", "<pkg__objS>" },
    { "pkg__tDF", "pkg.t.Finalize" },
    { "pkg__tDA", "pkg.t.Adjust" },
    { "pkg__tDAtrailing", "pkg.t.Adjust" },
    { "pkg__tDX", "<pkg__tDX>" },
    { "pkg___elabb", "pkg'Elab_Body" },
    { "pkg___elabs", "pkg'Elab_Spec" },
    { "pkg___size", "pkg'Size" },
    { "pkg___alignment", "pkg'Alignment" },
    { "pkg___assign", "pkg.\":=\"" },
    { "pkg___unknown", "<pkg___unknown>" },
    { "pkg__tP", "pkg.t" },
    { "pkg__tN", "pkg.t" },
    { "pkg__tE", "<pkg__tE>" },
    { "pkg__t_B12s", "pkg.t" },
    { "pkg__t_E3s", "pkg.t" },
    { "pkg__t_B12x", "<pkg__t_B12x>" },
    { "pkg__t_x", "pkg.t_x" },
    { "pkg__t_X", "<pkg__t_X>" },
    { "pkg__sub.12", "pkg.sub" },
    { "pkg__sub.", "<pkg__sub.>" },
    { "a_b__c1", "a_b.c1" },
    { "Main", "<Main>" },
    { "_ada_Main", "<Main>" },
    { "<x>", "<x>" },
    { "", "<>" },
  };
  for (const auto& c : cases)
    EXPECT_EQ(text_of(demangle_ada_name(c.mangled, 0)), c.expected)
      << c.mangled;
}

// Each "aSO__" (5 characters) becomes "a'Output." (9). So 500 repeats plus "b" turn 2501
// characters into 4501, and the test requires all of them.
TEST(AdaDemangle, RepeatedAttributesFitTheBuffer)
{
  // Each "aSO__" grows to "a'Output.", more than the name's length.
  std::string name;
  std::string expected;
  for (int i = 0; i < 500; ++i)
    {
      name += "aSO__";
      expected += "a'Output.";
    }
  name += "b";
  expected += "b";
  EXPECT_EQ(text_of(demangle_ada_name(name.c_str(), 0)), expected);
}

}  // namespace
