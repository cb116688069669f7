// The D and legacy Rust demanglers.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "demangle.h"

namespace
{

// Takes ownership of the demangler's malloc'd result, copies it and frees it. A null result
// becomes "<null>", so a refusal compares like any other expected text.
std::string text_of(char* text)
{
  if (text == nullptr)
    return "<null>";
  std::string result(text);
  free(text);
  return result;
}

// Rows pair a mangled D name with its exact expected text, or with "<null>" for a refusal. In
// value arguments the letter after V names the type and the rest is the value: "Vii3" prints 3,
// "ViN3" prints -3, and the types k, l and m add u, L and uL. A float such as "Vde1A8PN3" reads P
// and then N3 as the exponent -3, giving 0x1.A8p-3. With no P, as in "Vde8Z", the name is refused.
TEST(DDemangle, Symbols)
{
  struct
  {
    const char* mangled;
    const char* expected;
  } cases[] = {
    { "_Dmain", "D main" },
    { "_D", "<null>" },
    { "", "<null>" },
    { "_Z3foo", "<null>" },
    { "_D3foo", "<null>" },
    // Functions and variables; the symbol's own type is dropped.
    { "_D3foo3barFiZv", "foo.bar(int)" },
    { "_D3foo3bari", "foo.bar" },
    { "_D3foo3barFZv", "foo.bar()" },
    { "_D3foo3barFikZv", "foo.bar(int, uint)" },
    { "_D3foo3barFAyaZv", "foo.bar(immutable(char)[])" },
    { "_D3foo3barFxPiZv", "foo.bar(const(int*))" },
    { "_D3foo3barFOiNgiZv", "foo.bar(shared(int), inout(int))" },
    { "_D3foo3barFG4iHiaZv", "foo.bar(int[4], char[int])" },
    { "_D3foo3barFKiJiLiZv", "foo.bar(ref int, out int, lazy int)" },
    { "_D3foo3barFMiNkiZv", "foo.bar(scope int, return int)" },
    { "_D3foo3barFiXv", "foo.bar(int...)" },
    { "_D3foo3barFiYv", "foo.bar(int, ...)" },
    { "_D3foo3barFYv", "foo.bar(...)" },
    { "_D3foo3barFNaNbNfiZv", "foo.bar(int)" },
    { "_D3foo3barUiZv", "foo.bar(int)" },
    { "_D3foo3barFPFiZvZv", "foo.bar(void(int) function)" },
    { "_D3foo3barFPUNbZiZv", "foo.bar(extern(C) int() nothrow function)" },
    { "_D3foo3barFDFZvZv", "foo.bar(void() delegate)" },
    { "_D3foo3barFDxFZvZv", "foo.bar(void() delegate const)" },
    { "_D3foo3barFC3foo3BazZv", "foo.bar(foo.Baz)" },
    { "_D3foo3barFB2iaZv", "foo.bar(Tuple!(int, char))" },
    { "_D3foo3barFziZv", "foo.bar(cent)" },
    { "_D3foo3barFNhfZv", "foo.bar(__vector(float))" },
    // Member functions and their modifiers.
    { "_D3foo3Bar3getMxFZi", "foo.Bar.get() const" },
    { "_D3foo3Bar3getMyFZi", "foo.Bar.get() immutable" },
    { "_D3foo3Bar3getMOxFZi", "foo.Bar.get() shared const" },
    { "_D3foo3Bar3getMNgFZi", "foo.Bar.get() inout" },
    { "_D3foo3Bar3getMFZi", "foo.Bar.get()" },
    // Special names.
    { "_D3foo3Bar6__ctorMFZC3foo3Bar", "foo.Bar.this()" },
    { "_D3foo3Bar6__dtorMFZv", "foo.Bar.~this()" },
    { "_D3foo3Bar10__postblitMFZv", "foo.Bar.this(this)" },
    { "_D3foo3Bar6__initZ", "initializer for foo.Bar" },
    { "_D3foo3Bar6__vtblZ", "vtable for foo.Bar" },
    { "_D3foo3Bar7__ClassZ", "ClassInfo for foo.Bar" },
    { "_D3foo3Bar11__InterfaceZ", "Interface for foo.Bar" },
    { "_D3foo12__ModuleInfoZ", "ModuleInfo for foo" },
    // Anonymous scopes and nested functions.
    { "_D3foo03bari", "foo.bar" },
    { "_D3foo3barFZ3bazi", "foo.bar().baz" },
    { "_D3foo3barFiZ3bazFZv", "foo.bar(int).baz()" },
    { "_D3foo3barMFZ3bazi", "foo.bar().baz" },
    // Templates.
    { "_D3foo10__T3barTiZ3barFiZv", "foo.bar!(int).bar(int)" },
    { "_D3foo11__T3barTiZ3barFiZv", "<null>" },
    { "_D3foo9__T3barTiZ3barFiZv", "<null>" },
    { "_D3foo10__T3barHTiZ3barFiZv", "<null>" },
    { "_D3foo11__T3barHTiZ3barFiZv", "foo.bar!(int).bar(int)" },
    { "_D3foo12__T3barTiTaZ3barFiZv", "foo.bar!(int, char).bar(int)" },
    { "_D3foo10__T3barTiZ3bari", "foo.bar!(int).bar" },
    // Template value arguments.
    { "_D3foo12__T3barVii3Z1xi", "foo.bar!(3).x" },
    { "_D3foo12__T3barViN3Z1xi", "foo.bar!(-3).x" },
    { "_D3foo12__T3barVki3Z1xi", "foo.bar!(3u).x" },
    { "_D3foo12__T3barVli3Z1xi", "foo.bar!(3L).x" },
    { "_D3foo12__T3barVmi3Z1xi", "foo.bar!(3uL).x" },
    { "_D3foo12__T3barVbi1Z1xi", "foo.bar!(true).x" },
    { "_D3foo12__T3barVbi0Z1xi", "foo.bar!(false).x" },
    { "_D3foo13__T3barVai97Z1xi", "foo.bar!('a').x" },
    { "_D3foo12__T3barVai9Z1xi", "foo.bar!('\\x09').x" },
    { "_D3foo13__T3barVui65Z1xi", "foo.bar!('\\u0041').x" },
    { "_D3foo13__T3barVwi65Z1xi", "foo.bar!('\\U00000041').x" },
    { "_D3foo12__T3barVPinZ1xi", "foo.bar!(null).x" },
    { "_D3foo21__T3barVAyaa3_616263Z1xi", "foo.bar!(\"abc\").x" },
    { "_D3foo17__T3barVAyaa1_0aZ1xi", "foo.bar!(\"\\n\").x" },
    { "_D3foo17__T3barVAyaa1_07Z1xi", "foo.bar!(\"\\x07\").x" },
    { "_D3foo17__T3barVAyaa1_20Z1xi", "foo.bar!(\" \").x" },
    { "_D3foo17__T3barVAyuw1_41Z1xi", "foo.bar!(\"A\"w).x" },
    { "_D3foo17__T3barVAywd1_41Z1xi", "foo.bar!(\"A\"d).x" },
    { "_D3foo17__T3barVAiA2i1i2Z1xi", "foo.bar!([1, 2]).x" },
    { "_D3foo18__T3barVHiiA1i1i2Z1xi", "foo.bar!([1:2]).x" },
    { "_D3foo22__T3barVS3foo1SS2i1i2Z1xi", "foo.bar!(foo.S(1, 2)).x" },
    { "_D3foo14__T3barVde8P1Z1xi", "foo.bar!(0x8.p1).x" },
    { "_D3foo17__T3barVde1A8PN3Z1xi", "foo.bar!(0x1.A8p-3).x" },
    { "_D3foo14__T3barVdeNANZ1xi", "foo.bar!(NaN).x" },
    { "_D3foo14__T3barVdeINFZ1xi", "foo.bar!(Inf).x" },
    { "_D3foo15__T3barVdeNINFZ1xi", "foo.bar!(-Inf).x" },
    { "_D3foo18__T3barVrc1P0c2P0Z1xi", "foo.bar!(0x1.p0+0x2.p0i).x" },
    { "_D3foo12__T3barVde8Z1xi", "<null>" },
    // Symbol template arguments, whose length may run into the symbol.
    { "_D3foo14__T3barS43fooZ1xi", "foo.bar!(foo).x" },
    { "_D3foo18__T3barS83foo3bazZ1xi", "foo.bar!(foo.baz).x" },
    // Malformed.
    { "_D3foo3bariX", "<null>" },
    { "_D3foo99bari", "<null>" },
    { "_D3foo99999999999bari", "<null>" },
    { "_D3foo3barFAyaZvZ", "<null>" },
    { "_D0i", "<null>" },
    { "_D3foo3barFQZv", "<null>" },
    { "_D3foo3barFiZ", "<null>" },
    { "_D3foo3barFNzZv", "<null>" },
    { "_D3foo11__T3barVizZ1xi", "<null>" },
  };
  // The template rows show that the length before "__T" must cover the instance exactly.
  // "__T3barTiZ" is 10 characters, so 10 is accepted and 9 or 11 refused, while "__T3barHTiZ" is
  // 11 and only 11 works. Symbol arguments are counted the same way: "S43foo" splits into 4 and
  // the four characters "3foo".
  for (const auto& c : cases)
    EXPECT_EQ(text_of(demangle_d_symbol(c.mangled, 0)), c.expected)
      << c.mangled;
}

// Every name here must give null rather than text. The prefix loop at the end only requires that
// no prefix crashes.
TEST(DDemangle, HostileInputNeverCrashes)
{
  std::vector<std::string> names = {
    "_D3foo3barF" + std::string(100000, 'A') + "iZv",
    "_D3foo3barF" + std::string(100000, 'P') + "iZv",
    // Huge element counts stop at the first bad element.
    "_D3foo22__T3barVAiA2147483647Z1xi",
    "_D3foo23__T3barVHiiA2147483647Z1xi",
    "_D3foo3barFB2147483647Zv",
  };
  // Each "PFZ" is a function pointer with no parameters whose return type is the next level, so
  // the type nests 20000 deep before the closing "vZv".
  std::string nested = "_D3foo3barF";
  for (int i = 0; i < 20000; ++i)
    nested += "PFZ";
  names.push_back(nested + "vZv");
  for (const std::string& name : names)
    EXPECT_EQ(text_of(demangle_d_symbol(name.c_str(), 0)), "<null>");

  // Feeds every prefix of a valid name, from empty to whole, which cuts it inside numbers and
  // inside the struct literal. The results are freed unchecked, and free accepts null.
  const char* whole = "_D3foo22__T3barVS3foo1SS2i1i2Z1xi";
  for (size_t n = 0; n <= strlen(whole); ++n)
    free(demangle_d_symbol(std::string(whole, n).c_str(), 0));
}

// Runs the legacy Rust demangler through text_of, with option 0 unless another is given.
std::string rust(const char* name, int options = 0)
{
  return text_of(demangle_rust_symbol(name, options));
}

// The expected texts show the escapes: $LT$ and $GT$ become angle brackets, $C$ a comma, $SP$ '@',
// $BP$ '*', $RF$ '&', and $LP$ and $RP$ parentheses. $u plus hex digits becomes that character,
// ".." becomes "::" and a lone '.' becomes '-'. A segment starting "_$" loses its underscore, and
// DEMANGLE_VERBOSE keeps the otherwise hidden hash segment.
TEST(RustDemangle, LegacySymbols)
{
  struct
  {
    const char* mangled;
    int options;
    const char* expected;
  } cases[] = {
    { "_ZN4core3fmt9Formatter3pad17h1234567890abcdefE", 0,
      "core::fmt::Formatter::pad" },
    { "_ZN4core3fmt9Formatter3pad17h1234567890abcdefE", DEMANGLE_VERBOSE,
      "core::fmt::Formatter::pad::h1234567890abcdef" },
    { "_ZN12foo$LT$T$GT$3bar17h1234567890abcdefE", 0, "foo<T>::bar" },
    { "_ZN3foo7_$u20$x17h1234567890abcdefE", 0, "foo:: x" },
    { "_ZN3foo10_$LT$x$GT$17h1234567890abcdefE", 0, "foo::<x>" },
    { "_ZN3foo10a$C$b$SP$c17h1234567890abcdefE", 0, "foo::a,b@c" },
    { "_ZN3foo16$BP$$RF$$LP$$RP$17h1234567890abcdefE", 0, "foo::*&()" },
    { "_ZN3foo8a..b.c.d17h1234567890abcdefE", 0, "foo::a::b-c-d" },
    { "_ZN3foo5$u7e$17h1234567890abcdefE", 0, "foo::~" },
    // Bad escapes print the rest of their segment verbatim.
    { "_ZN3foo7a$u1f$b17h1234567890abcdefE", 0, "foo::a$u1f$b" },
    { "_ZN3foo6a$XX$b17h1234567890abcdefE", 0, "foo::a$XX$b" },
    { "_ZN3foo5a$u8017h1234567890abcdefE", 0, "foo::a$u80" },
    { "_ZN3foo2$C17h1234567890abcdefE", 0, "foo::$C" },
    { "_ZN3foo4$LT$17h1234567890abcdefE", 0, "foo::<" },
    { "_ZN3foo3$LT17h1234567890abcdefE", 0, "foo::$LT" },
    // Not legacy Rust symbols.
    { "_ZN3foo3bar17h0000000000000000E", 0, "<null>" },
    { "_ZN3foo3bar17h1234567890ABCDEFE", 0, "<null>" },
    { "_ZN3foo3bar16h1234567890abcdeE", 0, "<null>" },
    { "_ZN3foo3bar17h1234567890abcdef", 0, "<null>" },
    { "_ZN3f@o3bar17h1234567890abcdefE", 0, "<null>" },
    { "_ZN3f-o3bar17h1234567890abcdefE", 0, "<null>" },
    { "_ZN3foo3bar17h1234567890abcdefE.llvm.1", 0, "<null>" },
    { "_ZN17h1234567890abcdefE", 0, "<null>" },
    { "_ZN03foo17h1234567890abcdefE", 0, "<null>" },
    { "_ZN9foo17h1234567890abcdefE", 0, "<null>" },
    { "_ZN99999999999999999999999999foo17h1234567890abcdefE", 0, "<null>" },
    { "_ZN3foo4bar17h1234567890abcdefE", 0, "<null>" },
    { "_ZN3fooX17h1234567890abcdefE", 0, "<null>" },
    { "_Z3foo", 0, "<null>" },
    { "", 0, "<null>" },
  };
  // Refusals include a hash other than "17h" plus sixteen lowercase hex digits, text after the
  // closing E, and a hash with no segment before it. Lengths that are zero, overflow or miss the
  // next segment are refused too. In "4bar17h...", 4 takes "bar1", 7 takes "h123456", and the
  // digits "7890" then ask for far more than remains.
  for (const auto& c : cases)
    EXPECT_EQ(rust(c.mangled, c.options), c.expected) << c.mangled;
}

struct Pieces
{
  std::vector<std::string> parts;
};

// Casts opaque back to the Pieces passed with the call, and copies length characters rather than
// reading up to a NUL.
void collect(const char* text, size_t length, void* opaque)
{
  static_cast<Pieces*>(opaque)->parts.emplace_back(text, length);
}

// Success returns 1, and the pieces joined in order must equal the string form's text.
TEST(RustDemangle, CallbackForm)
{
  Pieces pieces;
  EXPECT_EQ(demangle_rust_symbol_with_callback(
              "_ZN3foo10_$LT$x$GT$17h1234567890abcdefE", 0, collect, &pieces),
            1);
  std::string whole;
  for (const std::string& part : pieces.parts)
    whole += part;
  EXPECT_EQ(whole, "foo::<x>");

  // Nothing is printed for a name that is rejected late.
  Pieces none;
  // Returns 0 with an empty piece list, so even the good segments before the bad hash were never
  // handed out. Nothing reaches the callback until the whole name is accepted.
  EXPECT_EQ(demangle_rust_symbol_with_callback(
              "_ZN3foo3bar17h0000000000000000E", 0, collect, &none), 0);
  EXPECT_TRUE(none.parts.empty());
}

}  // namespace
