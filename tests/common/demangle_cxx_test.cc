// The C++ demangler: texts of mangled names under each option, the limits,
// malformed input, trees, constructor queries and hand-filled nodes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/demangle-cxx.h"
#include "demangle.h"

namespace
{

// The demangled text, or "<null>".
std::string demangle(const char* name, int options)
{
  // itanium_demangle returns a heap string or null; copying then freeing it lets every test
  // compare plain strings, with failure shown as <null>.
  char* text = itanium_demangle(name, options);
  if (text == nullptr)
    return "<null>";
  std::string result(text);
  free(text);
  return result;
}

// Parameters and qualifiers on: with options 0 only the name prints, so _Z1fv gives f rather than
// f().
constexpr int P = DEMANGLE_PARAMS | DEMANGLE_QUALIFIERS;

// One table row: the mangled input, the option bits and the expected text, or <null> for a refused
// name.
struct Case
{
  const char* mangled;
  int options;
  const char* expected;
};

TEST(ItaniumDemangle, Texts)
{
  // Rows worth noting: _Z1fvE is accepted only with options 0, since leftover text is refused once
  // parameters print; _Z1f1AS_ repeats A through its first substitution, while S0_ names a second
  // one that does not exist and fails; a source-name length of 2147483648 is refused; bare types
  // parse only with DEMANGLE_TYPES, so i with P fails; clone suffixes print only with P.
  const Case cases[] = {
    // Plain functions, qualifiers, substitutions.
    { "_Z1fv", P, "f()" },
    { "_Z1fv", 0, "f" },
    { "_Z1fvE", 0, "f" },
    { "_Z1fvE", P, "<null>" },
    { "_ZN1A1fEv", P, "A::f()" },
    { "_ZN12_GLOBAL__N_11fEv", P, "(anonymous namespace)::f()" },
    { "_ZNKSt6vectorIiSaIiEE4sizeEv", P,
      "std::vector<int, std::allocator<int> >::size() const" },
    { "_ZNKSt6vectorIiSaIiEE4sizeEv", 0,
      "std::vector<int, std::allocator<int> >::size" },
    { "_ZSt4cout", P, "std::cout" },
    { "_ZNSs4sizeEv", P, "std::string::size()" },
    { "_ZNSs4sizeEv", P | DEMANGLE_VERBOSE,
      "std::basic_string<char, std::char_traits<char>, std::allocator<char> "
      ">::size()" },
    { "_ZNSaIcEC1Ev", P, "std::allocator<char>::allocator()" },
    { "_ZNSsC1Ev", P,
      "std::basic_string<char, std::char_traits<char>, std::allocator<char> "
      ">::basic_string()" },
    { "_ZN1AC2Ev", P, "A::A()" },
    { "_ZN1AD0Ev", P, "A::~A()" },
    { "_ZN1AD2Ev", P, "A::~A()" },
    { "_ZN1AIN1BIiEEEC1Ev", P, "A<B<int> >::A()" },
    { "_ZN5Outer5InnerC1ERKS0_", P,
      "Outer::Inner::Inner(Outer::Inner const&)" },
    { "_ZNSt6vectorIiSaIiEE9push_backERKi", P,
      "std::vector<int, std::allocator<int> >::push_back(int const&)" },
    { "_Z1f1AS_", P, "f(A, A)" },
    { "_Z1f1AS0_", P, "<null>" },
    { "_Z2147483648f", P, "<null>" },
    // Declarators.
    { "_Z1fPFviE", P, "f(void (*)(int))" },
    { "_Z1fPA3_i", P, "f(int (*) [3])" },
    { "_Z1fRA3_i", P, "f(int (&) [3])" },
    { "_Z1fA2_A3_i", P, "f(int [2][3])" },
    { "_Z1fPKc", P, "f(char const*)" },
    { "_Z1fM1AKFvvE", P, "f(void (A::*)() const)" },
    { "_Z1fM1Ai", P, "f(int A::*)" },
    { "_Z1fPFPFivEvE", P, "f(int (*(*)())())" },
    { "_Z1fDv4_f", P, "f(float __vector(4))" },
    { "_Z1fU8__vectori", P, "f(int __vector)" },
    { "_Z1fCd", P, "f(double _Complex)" },
    { "_Z1fGd", P, "f(double _Imaginary)" },
    { "_Z1fDn", P, "f(decltype(nullptr))" },
    { "_Z1fDiDsDu", P, "f(char32_t, char16_t, char8_t)" },
    { "_Z1fz", P, "f(...)" },
    { "_ZNKR1A1fEv", P, "A::f() const &" },
    { "_ZNKO1A1fEv", P, "A::f() const &&" },
    { "_Z1fOi", P, "f(int&&)" },
    // Templates.
    { "_Z1fIiEvT_", P, "void f<int>(int)" },
    { "_Z1fIiEvT_", P | DEMANGLE_RETURN_AFTER, "f<int>(int)void" },
    { "_Z1fIiEvT_", P | DEMANGLE_NO_RETURN, "f<int>(int)" },
    { "_Z1fIiEvPFT_vE", P, "void f<int>(int (*)())" },
    { "_Z1fIJidEEvDpT_", P, "void f<int, double>(int, double)" },
    { "_Z1fIJEEvDpT_", P, "void f<>()" },
    { "_Z1fIiJEEvT_DpT0_", P, "void f<int>(int)" },
    { "_Z3fooIJiEJdEEvDpT_", P, "void foo<int, double>(int)" },
    { "_Z1fILi3EEvv", P, "void f<3>()" },
    { "_Z1fILj3EEvv", P, "void f<3u>()" },
    { "_Z1fILl3EEvv", P, "void f<3l>()" },
    { "_Z1fILm3EEvv", P, "void f<3ul>()" },
    { "_Z1fILx3EEvv", P, "void f<3ll>()" },
    { "_Z1fILy3EEvv", P, "void f<3ull>()" },
    { "_Z1fILin3EEvv", P, "void f<-3>()" },
    { "_Z1fILb1EEvv", P, "void f<true>()" },
    { "_Z1fILb0EEvv", P, "void f<false>()" },
    { "_Z1fILc65EEvv", P, "void f<(char)65>()" },
    { "_Z1fILd3ff00000EEvv", P, "void f<(double)[3ff00000]>()" },
    { "_Z1fIL_Z1gvEEvv", P, "void f<g()>()" },
    { "_Z1fILDnEEvv", P, "void f<decltype(nullptr)>()" },
    { "_ZSt4moveIRiEONSt16remove_referenceIT_E4typeEOS2_", P,
      "std::remove_reference<int&>::type&& std::move<int&>(int&)" },
    { "_ZN1AcvT_IiEEv", P, "A::operator int<int>()" },
    // Operators.
    { "_ZN1AcviEv", P, "A::operator int()" },
    { "_ZN1AnwEj", P, "A::operator new(unsigned int)" },
    { "_ZN1AdaEPv", P, "A::operator delete[](void*)" },
    { "_ZN1AplERKS_", P, "A::operator+(A const&)" },
    { "_ZN1AaSERKS_", P, "A::operator=(A const&)" },
    { "_ZN1AixEi", P, "A::operator[](int)" },
    { "_ZN1AclEv", P, "A::operator()()" },
    { "_ZN1Av23fooEv", P, "A::operator foo()" },
    { "_Zli2_xPKc", P, "operator\"\" _x(char const*)" },
    // Expressions.
    { "_Z1fIiEDTcl1gfp_EET_", P, "decltype (g({parm#1})) f<int>(int)" },
    { "_Z3fooILi2EEvRAplT_Li1E_i", P, "void foo<2>(int (&) [(2)+(1)])" },
    { "_Z1fIiEvDTplfp_fp_E", P,
      "void f<int>(decltype ({parm#1}+{parm#1}))" },
    { "_Z1fIiEvDTgsnw_T_EE", P, "void f<int>(decltype (::new int))" },
    { "_Z1fIiEvRAstT__i", P, "void f<int>(int (&) [sizeof (int)])" },
    { "_Z1fIiEvRAszfp__i", P, "void f<int>(int (&) [sizeof {parm#1}])" },
    { "_Z1fIiEvRAgtLi1ELi2E_i", P, "void f<int>(int (&) [((1)>(2))])" },
    { "_Z1fIiEvDTppfp_E", P, "void f<int>(decltype ({parm#1}++))" },
    { "_Z1fIiEvDTpp_fp_E", P, "void f<int>(decltype (++{parm#1}))" },
    { "_Z1fIiEvDTcvT_fp_E", P, "void f<int>(decltype ((int){parm#1}))" },
    { "_Z1fIiEvDTscT_fp_E", P,
      "void f<int>(decltype (static_cast<int>({parm#1})))" },
    { "_Z1fIiEvDTqufp_fp_fp_E", P,
      "void f<int>(decltype ({parm#1}?{parm#1} : {parm#1}))" },
    { "_Z1fIJiiEEvDTflplfp_E", P,
      "void f<int, int>(decltype ((...+{parm#1})))" },
    { "_Z1fIiEvDTdtfp_1xE", P, "void f<int>(decltype ({parm#1}.x))" },
    { "_Z1fIiEvDTixfp_Li0EE", P, "void f<int>(decltype ({parm#1}[0]))" },
    { "_Z1fIJiiEEvRAsZT__i", P, "void f<int, int>(int (&) [2])" },
    // Local names, lambdas, clones, tags.
    { "_ZZ4mainENKUlvE_clEv", P, "main::{lambda()#1}::operator()() const" },
    { "_ZZ4mainENKUliE0_clEi", P,
      "main::{lambda(int)#2}::operator()(int) const" },
    { "_ZZ1fvENUt_1gEv", P, "f()::{unnamed type#1}::g()" },
    { "_ZZ1fvE1x_0", P, "f()::x" },
    { "_ZZ1fvE1x__12_", P, "f()::x" },
    { "_ZZ1fvEs", P, "f()::string literal" },
    { "_ZZ1fvEd_1x", P, "f()::{default arg#1}::x" },
    { "_ZZ1fiE1g", P, "f(int)::g" },
    { "_Z1fv.constprop.0", P, "f() [clone .constprop.0]" },
    { "_Z3foov.constprop.0", P, "foo() [clone .constprop.0]" },
    { "_Z1fv.isra.0.123", P, "f() [clone .isra.0.123]" },
    { "_Z1fv.1", P, "f() [clone .1]" },
    { "_Z1fv.constprop.0", 0, "f" },
    { "_ZN1A1fB5cxx11Ev", P, "A::f[abi:cxx11]()" },
    // Special names.
    { "_ZTV1A", P, "vtable for A" },
    { "_ZTT1A", P, "VTT for A" },
    { "_ZTI1A", P, "typeinfo for A" },
    { "_ZTS1A", P, "typeinfo name for A" },
    { "_ZTF1A", P, "typeinfo fn for A" },
    { "_ZTJ1A", P, "java Class for A" },
    { "_ZTC1A0_1B", P, "construction vtable for B-in-A" },
    { "_ZThn8_N1A1fEv", P, "non-virtual thunk to A::f()" },
    { "_ZTv0_n12_N1A1fEv", P, "virtual thunk to A::f()" },
    { "_ZTch0_h16_N1A1fEv", P, "covariant return thunk to A::f()" },
    { "_ZTW1x", P, "TLS wrapper function for x" },
    { "_ZTH1x", P, "TLS init function for x" },
    { "_ZTAXtl1ALi1EEE", P, "template parameter object for A{1}" },
    { "_ZGVZ4mainE1x", P, "guard variable for main::x" },
    { "_ZGR1x", P, "reference temporary #0 for x" },
    { "_ZGR1x2", P, "reference temporary #2 for x" },
    { "_ZGA1fv", P, "hidden alias for f()" },
    { "_ZGTt1fv", P, "transaction clone for f()" },
    { "_ZGTn1fv", P, "non-transaction clone for f()" },
    { "_ZGr5_a$Sb", P, "java resource a/b" },
    { "_ZGr7_a$_b$$", P, "java resource a.b$" },
    { "_ZGr3_$x", P, "<null>" },
    // Function qualifiers in types.
    { "_Z1fPDxFvvE", P, "f(void (*)() transaction_safe)" },
    { "_Z1fPDoFvvE", P, "f(void (*)() noexcept)" },
    { "_Z1fPDwiEFvvE", P, "f(void (*)() throw(int))" },
    // Global constructor and destructor keys.
    { "_GLOBAL__I_main", P, "global constructors keyed to main" },
    { "_GLOBAL__D__Z1fv", P, "global destructors keyed to f()" },
    { "_GLOBAL_$I_foo", P, "global constructors keyed to foo" },
    { "_GLOBAL_$I$foo", P, "<null>" },
    { "_GLOBAL__sub_I_main", P, "<null>" },
    { "_GLOBAL__I_", P, "<null>" },
    // Bare types.
    { "i", DEMANGLE_TYPES, "int" },
    { "PKc", DEMANGLE_TYPES, "char const*" },
    { "St6vectorIiSaIiEE", DEMANGLE_TYPES,
      "std::vector<int, std::allocator<int> >" },
    { "DF16i16s", DEMANGLE_TYPES, "_Sat _Accum" },
    { "DFs16_", DEMANGLE_TYPES, "short _Fract" },
    { "i", P, "<null>" },
    { "main", P, "<null>" },
    // Malformed.
    { "", P, "<null>" },
    { "_Z", P, "<null>" },
    { "_Z1", P, "<null>" },
    { "_Z5abc", P, "<null>" },
    { "_ZN1A", P, "<null>" },
    { "_Z1fIi", P, "<null>" },
    { "_Z1fI", P, "<null>" },
    { "_ZNC1Ev", P, "<null>" },
    { "_Z1fS_", P, "<null>" },
    { "_Z1fSZZZZZZZZZZZZ_", P, "<null>" },
    { "_Z1fT_", P, "<null>" },
    { "_Z1fILi", P, "<null>" },
    { "_Z1fILiEEvv", P, "<null>" },
    { "_Z1fDT", P, "<null>" },
    { "_Z1fIiEvDTcl", P, "<null>" },
    { "_Z1fA", P, "<null>" },
    { "_ZTC1A", P, "<null>" },
    { "_ZTh", P, "<null>" },
    { "_Z1fDv", P, "<null>" },
    { "_Z1fDF", P, "<null>" },
    { "_Z1fUl", P, "<null>" },
    { "_ZZ", P, "<null>" },
  };
  // Options print in hexadecimal because they are bit sets.
  for (const Case& c : cases)
    EXPECT_EQ(demangle(c.mangled, c.options), c.expected)
      << c.mangled << " with options " << std::hex << c.options;
}

TEST(ItaniumDemangle, JavaForms)
{
  // Java forms: the return type prints after the parameters, __U41_ becomes a character while
  // __U100_ stays as written, and the $ after delete is dropped.
  struct
  {
    const char* mangled;
    const char* expected;
  } cases[] = {
    { "_ZN4java4lang6Object8toStringEJPNS0_6StringEv",
      "java.lang.Object.toString()java.lang.String" },
    { "_ZN4java4lang6ObjectC1Ev", "java.lang.Object.Object()" },
    { "_ZN3Foo3barEJP6JArrayIiEv", "Foo.bar()int[]" },
    { "_ZN3Foo7__U41_bEv", "Foo.Ab()" },
    { "_ZN3Foo8__U100_bEv", "Foo.__U100_b()" },
    { "_ZN3Foo3barExbcw", "Foo.bar(long, boolean, byte, char)" },
    { "_ZN3Foo6delete$Ev", "Foo.delete()" },
  };
  for (const auto& c : cases)
    {
      // java_demangle returns a heap string, freed after each check.
      char* text = java_demangle(c.mangled);
      ASSERT_NE(text, nullptr) << c.mangled;
      EXPECT_STREQ(text, c.expected) << c.mangled;
      free(text);
    }
}

// Collects the pieces a callback receives.
struct Pieces
{
  std::vector<std::string> parts;
};

// Callback for itanium_demangle_with_callback: checks that each piece ends at LENGTH and appends
// it to the Pieces behind OPAQUE.
void collect(const char* text, size_t length, void* opaque)
{
  EXPECT_EQ(strlen(text), length);
  static_cast<Pieces*>(opaque)->parts.emplace_back(text, length);
}

TEST(ItaniumDemangle, LongOutputArrivesInPieces)
{
  // Each "S_" repeats the first class name in full.
  std::string name = "_Z1f";
  // A 50-letter class name; each of the 20 S_ that follow prints it again.
  name += "50";
  name += std::string(50, 'a');
  for (int i = 0; i < 20; ++i)
    name += "S_";
  Pieces pieces;
  // Returns 1 on success, delivering the text only through collect.
  ASSERT_EQ(itanium_demangle_with_callback(name.c_str(), P, collect,
                                           &pieces), 1);
  ASSERT_GT(pieces.parts.size(), 1u);
  std::string whole;
  for (const std::string& part : pieces.parts)
    {
      // No piece exceeds 255 characters, so a long text needs several calls.
      EXPECT_LE(part.size(), 255u);
      whole += part;
    }
  EXPECT_EQ(whole, demangle(name.c_str(), P));
  // f( is 2, the name 21 times is 1050, the 20 separators are 40 and the closing parenthesis is 1,
  // for 1093 in all.
  EXPECT_EQ(whole.size(), 2u + 21u * 50u + 20u * 2u + 1u);

  // A failed demangling never calls the callback.
  Pieces none;
  // _Z1fS_ has no substitution for S_ to name, so it fails with 0.
  EXPECT_EQ(itanium_demangle_with_callback("_Z1fS_", P, collect, &none), 0);
  EXPECT_TRUE(none.parts.empty());
}

TEST(ItaniumDemangle, LengthLimit)
{
  // "_Z" + "1018" + 1018 letters is 1024 characters.
  std::string ok = "_Z1018" + std::string(1018, 'a');
  // One letter more: 1025 characters, one past the limit.
  std::string too_long = "_Z1019" + std::string(1019, 'a');
  ASSERT_EQ(ok.size(), 1024u);
  ASSERT_EQ(too_long.size(), 1025u);
  // With no type after the name, the text is just the 1018 letters.
  EXPECT_EQ(demangle(ok.c_str(), P), std::string(1018, 'a'));
  EXPECT_EQ(demangle(too_long.c_str(), P), "<null>");
  // DEMANGLE_NO_RECURSION_LIMIT lifts the length limit as well.
  EXPECT_EQ(demangle(too_long.c_str(), P | DEMANGLE_NO_RECURSION_LIMIT),
            std::string(1019, 'a'));
}

// A function whose parameter is N nested function types (each returns a
// pointer to the next).
std::string nested_functions(int n)
{
  // For n = 2 this gives _Z1fPFPFvvEvE, printed f(void (*(*)())()): each PF opens a pointer to
  // function, the lone v is the innermost return type, and each vE gives one function its empty
  // parameter list and closes it.
  std::string name = "_Z1f";
  for (int i = 0; i < n; ++i)
    name += "PF";
  name += "v";
  for (int i = 0; i < n; ++i)
    name += "vE";
  return name;
}

TEST(ItaniumDemangle, FunctionNestingLimitInTrees)
{
  // The call sets store to one heap block holding every node, so freeing store frees the whole
  // tree.
  void* store = nullptr;
  // 2049 nested functions are within the tree parser's limit.
  demangler_node* tree =
    itanium_demangle_to_tree(nested_functions(2049).c_str(), P, &store);
  EXPECT_NE(tree, nullptr);
  free(store);

  store = nullptr;
  tree = itanium_demangle_to_tree(nested_functions(2050).c_str(), P, &store);
  // One more level fails and leaves store null, so there is nothing to free.
  EXPECT_EQ(tree, nullptr);
  EXPECT_EQ(store, nullptr);

  // Lifting the limit accepts it.
  tree = itanium_demangle_to_tree(nested_functions(2050).c_str(),
                                  P | DEMANGLE_NO_RECURSION_LIMIT, &store);
  EXPECT_NE(tree, nullptr);
  free(store);

  // Printing stops at its own depth limit instead of recursing on.
  std::string deep = nested_functions(600);
  // 600 levels fail at print time even with the parse limit lifted.
  EXPECT_EQ(demangle(deep.c_str(), P | DEMANGLE_NO_RECURSION_LIMIT),
            "<null>");
  EXPECT_EQ(demangle(nested_functions(2).c_str(), P), "f(void (*(*)())())");
}

TEST(ItaniumDemangle, HostileInputNeverCrashes)
{
  // Inputs that nest without bound, loop through substitutions, or run
  // out of text at every point.
  std::vector<std::string> names;
  // Each row repeats one construct tens of thousands of times.
  names.push_back("_Z1f" + std::string(100000, 'P') + "i");
  names.push_back("_Z1f" + std::string(50000, 'A') + "_i");
  names.push_back("_ZN" + std::string(30000, 'N') + "1aE");
  names.push_back("_Z1fI" + std::string(40000, 'I'));
  names.push_back("_Z1fDT" + std::string(60000, 'p') + "s");
  std::string expr = "_Z1fIiEvDT";
  for (int i = 0; i < 30000; ++i)
    expr += "ng";
  names.push_back(expr + "fp_E");
  for (const std::string& name : names)
    {
      // Each must fail even with the limits lifted; returning at all is what counts.
      EXPECT_EQ(demangle(name.c_str(), P | DEMANGLE_NO_RECURSION_LIMIT),
                "<null>");
      void* store = nullptr;
      // The tree parser keeps its limits here; a tree it does build is printed and freed to
      // exercise the printer too.
      demangler_node* tree = itanium_demangle_to_tree(name.c_str(), P, &store);
      if (tree != nullptr)
        {
          size_t allocated = 0;
          free(itanium_print_tree(P, tree, 0, &allocated));
          free(store);
        }
    }

  // Every prefix of well-formed names.
  const char* whole[] = {
    "_ZNKSt6vectorIiSaIiEE4sizeEv", "_Z1fIiEDTcl1gfp_EET_",
    "_ZZ4mainENKUlvE_clEv", "_ZTC1A0_1B", "_Z3fooILi2EEvRAplT_Li1E_i",
    "_ZGr7_a$_b$$", "_Z1fIJiiEEvDTflplfp_E", "_ZTAXtl1ALi1EEE",
  };
  for (const char* w : whole)
    for (size_t n = 0; n <= strlen(w); ++n)
      {
        // Every prefix from the empty string to the whole name is tried under three option sets;
        // the results are only freed, so the check is that nothing crashes.
        std::string prefix(w, n);
        free(itanium_demangle(prefix.c_str(), P));
        free(itanium_demangle(prefix.c_str(), 0));
        free(itanium_demangle(prefix.c_str(), DEMANGLE_TYPES));
      }
}

std::string base36(int n)
{
  // Digits then capitals, most significant first; 37 gives 11, and the do loop makes 0 give 0
  // rather than an empty string.
  const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string text;
  do
    {
      text.insert(text.begin(), digits[n % 36]);
      n /= 36;
    }
  while (n > 0);
  return text;
}

TEST(ItaniumDemangle, ExponentialOutputIsRefused)
{
  // Every parameter is b<X, X> with X the previous parameter, so the text
  // doubles with each one while the name grows by ten characters.
  std::string name = "_Z1f1bI1aS0_E";
  // S, base36(i) and _ name substitution i + 1, S_ being the first, so each parameter refers twice
  // to the one before. Single-digit i adds 10 characters and two-digit i 12: 13 + 35 × 10 + 25 ×
  // 12 = 663.
  for (int i = 1; i <= 60; ++i)
    name += "S_IS" + base36(i) + "_S" + base36(i) + "_E";
  // Well under the 1024-character limit, so the refusal comes from the size of the output, which
  // would double 60 times.
  ASSERT_LT(name.size(), 1024u);
  EXPECT_EQ(demangle(name.c_str(), P), "<null>");

  // A few doublings are fine.
  EXPECT_EQ(demangle("_Z1f1bI1aS0_ES_IS1_S1_E", P),
            "f(b<a, a>, b<b<a, a>, b<a, a> >)");
}

TEST(ItaniumDemangle, ExhaustedNodeStoreFailsCleanly)
{
  // Parse with every store size up to the one the entry points use; the
  // stores are exact heap blocks, so a write past them is caught.
  const char* names[] = {
    "_Z1fv", "_Z1fDF16i16s", "_ZNKSt6vectorIiSaIiEE4sizeEv", "_Z1fDn",
    "_ZSt4cout", "_ZGr7_a$_b$$", "_Z1fIiEvDTppfp_E", "_ZZ4mainENKUlvE_clEv",
  };
  for (const char* name : names)
    {
      int length = static_cast<int>(strlen(name));
      bool succeeded = false;
      // Tries every node capacity from 0 to twice the name's length; no run may count past its
      // capacity, and at least one must parse the whole name.
      for (int nodes = 0; nodes <= 2 * length; ++nodes)
        {
          // At least one node is allocated so malloc never sees zero, while the capacity passed
          // stays nodes.
          demangler_node* store = static_cast<demangler_node*>(
            malloc(sizeof(demangler_node) * (nodes > 0 ? nodes : 1)));
          demangler_node** subs = static_cast<demangler_node**>(
            malloc(sizeof(demangler_node*) * length));
          demangler_parse_state st;
          // Sets up a parse of name with option bits P, the node store and its capacity, and a
          // substitution table sized to the name's length.
          demangler_init_parse(&st, name, length, P, store, nodes, subs,
                               length);
          demangler_node* tree = demangler_parse_mangled_name(&st, 1);
          EXPECT_LE(st.node_count, nodes);
          // Success means a tree and all input consumed: the next character is the terminator.
          if (tree != nullptr && demangler_peek(&st) == '\0')
            succeeded = true;
          free(subs);
          free(store);
        }
      EXPECT_TRUE(succeeded) << name;
    }
  // A type parse that runs out inside the builtin type.
  demangler_node one;
  demangler_node* subs[2];
  demangler_parse_state st;
  // No node capacity at all, so parsing the builtin int must fail with null instead of writing
  // into one.
  demangler_init_parse(&st, "i", 1, 0, &one, 0, subs, 1);
  EXPECT_EQ(demangler_parse_type(&st), nullptr);
}

TEST(ItaniumDemangle, Trees)
{
  void* store = nullptr;
  demangler_node* tree = itanium_demangle_to_tree("_Z1fv", P, &store);
  ASSERT_NE(tree, nullptr);
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(tree->kind, DN_TYPED_NAME);
  // A typed name pairs the name on the left with its type on the right.
  demangler_node* name = tree->u.pair.left;
  ASSERT_EQ(name->kind, DN_NAME);
  EXPECT_EQ(std::string(name->u.name.text, name->u.name.length), "f");
  demangler_node* type = tree->u.pair.right;
  ASSERT_EQ(type->kind, DN_FUNCTION_TYPE);
  EXPECT_EQ(type->u.pair.left, nullptr);   // no return type
  ASSERT_NE(type->u.pair.right, nullptr);
  EXPECT_EQ(type->u.pair.right->kind, DN_ARGUMENT_LIST);
  EXPECT_EQ(type->u.pair.right->u.pair.left, nullptr);   // "void" dropped
  size_t allocated = 0;
  // With an estimate of 30 the buffer reported back is 32 bytes.
  char* text = itanium_print_tree(P, tree, 30, &allocated);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "f()");
  EXPECT_EQ(allocated, 32u);
  free(text);
  free(store);

  // Constructors, qualifiers and standard substitutions in the tree.
  tree = itanium_demangle_to_tree("_ZNKSt6vectorIiSaIiEE4sizeEv", 0, &store);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->kind, DN_QUALIFIED_NAME);   // qualifiers stripped
  free(store);
  tree = itanium_demangle_to_tree("_ZNKSt6vectorIiSaIiEE4sizeEv", P, &store);
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(tree->kind, DN_TYPED_NAME);
  // With P the const member function shows as a DN_CONST_THIS node wrapping the name.
  ASSERT_EQ(tree->u.pair.left->kind, DN_CONST_THIS);
  demangler_node* qualified = tree->u.pair.left->u.pair.left;
  ASSERT_EQ(qualified->kind, DN_QUALIFIED_NAME);
  demangler_node* vector = qualified->u.pair.left;
  ASSERT_EQ(vector->kind, DN_TEMPLATE);
  ASSERT_EQ(vector->u.pair.left->kind, DN_QUALIFIED_NAME);
  EXPECT_EQ(vector->u.pair.right->kind, DN_TEMPLATE_ARGUMENT_LIST);
  // The second template argument: the list's right link holds the rest, whose left is
  // allocator<int>.
  demangler_node* alloc = vector->u.pair.right->u.pair.right->u.pair.left;
  ASSERT_EQ(alloc->kind, DN_TEMPLATE);
  // Sa stays a standard-substitution node inside the tree.
  EXPECT_EQ(alloc->u.pair.left->kind, DN_STANDARD_SUBSTITUTION);
  // The printer resets the marks it sets, so a tree prints twice alike.
  for (int i = 0; i < 2; ++i)
    {
      text = itanium_print_tree(0, qualified, 0, &allocated);
      ASSERT_NE(text, nullptr);
      EXPECT_STREQ(text, "std::vector<int, std::allocator<int> >::size");
      free(text);
    }
  free(store);

  tree = itanium_demangle_to_tree("_ZN12_GLOBAL__N_11fEv", P, &store);
  ASSERT_NE(tree, nullptr);
  // The anonymous-namespace source name is stored already rewritten as (anonymous namespace).
  demangler_node* anon = tree->u.pair.left->u.pair.left;
  ASSERT_EQ(anon->kind, DN_NAME);
  EXPECT_EQ(std::string(anon->u.name.text, anon->u.name.length),
            "(anonymous namespace)");
  free(store);

  tree = itanium_demangle_to_tree("_ZSt4cout", 0, &store);
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(tree->kind, DN_QUALIFIED_NAME);
  // The St prefix becomes a name node whose text begins with std.
  EXPECT_EQ(std::string(tree->u.pair.left->u.name.text, 3), "std");
  free(store);

  tree = itanium_demangle_to_tree("_Z1fv.constprop.0", P, &store);
  ASSERT_NE(tree, nullptr);
  // The clone suffix is kept as text on the right of a DN_CLONE node.
  ASSERT_EQ(tree->kind, DN_CLONE);
  demangler_node* suffix = tree->u.pair.right;
  EXPECT_EQ(std::string(suffix->u.name.text, suffix->u.name.length),
            ".constprop.0");
  free(store);

  // Types only with the types bit; leftover text only without params.
  EXPECT_EQ(itanium_demangle_to_tree("PKc", 0, &store), nullptr);
  tree = itanium_demangle_to_tree("PKc", DEMANGLE_TYPES, &store);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->kind, DN_POINTER);
  free(store);
  // Leftover text after the type makes the tree parse fail with P, as the text demangler does.
  EXPECT_EQ(itanium_demangle_to_tree("_Z1fvE", P, &store), nullptr);
}

TEST(ItaniumDemangle, ConstructorAndDestructorKinds)
{
  struct
  {
    const char* mangled;
    int ctor;
    int dtor;
  } cases[] = {
    { "_ZN1AC1Ev", 1, 0 }, { "_ZN1AC2Ev", 2, 0 }, { "_ZN1AC3Ev", 3, 0 },
    { "_ZN1AC4Ev", 4, 0 }, { "_ZN1AC5Ev", 5, 0 },
    { "_ZN1AD0Ev", 0, 1 }, { "_ZN1AD1Ev", 0, 2 }, { "_ZN1AD2Ev", 0, 3 },
    { "_ZN1AD4Ev", 0, 4 }, { "_ZN1AD5Ev", 0, 5 }, { "_ZN1AD3Ev", 0, 0 },
    { "_ZN1A1fEv", 0, 0 }, { "_ZN1AIiEC2Ev", 2, 0 },
    { "_ZNK1AD1Ev", 0, 2 }, { "_ZN1BC1ERKS_", 1, 0 },
    { "_ZZ1fvEN1AC1Ev", 1, 0 }, { "_Z1fv", 0, 0 }, { "f", 0, 0 },
    { "", 0, 0 },
  };
  // Constructor codes C1 to C5 give 1 to 5; destructor codes D0, D1, D2, D4 and D5 give 1, 2, 3, 4
  // and 5, D3 gives 0, and names that are neither give 0 for both.
  for (const auto& c : cases)
    {
      EXPECT_EQ(itanium_ctor_kind(c.mangled), c.ctor) << c.mangled;
      EXPECT_EQ(itanium_dtor_kind(c.mangled), c.dtor) << c.mangled;
    }
  // Long names are not refused here.
  std::string long_ctor = "_ZN1018" + std::string(1018, 'a') + "C1Ev";
  // A name of more than 1024 characters still yields its constructor kind.
  EXPECT_EQ(itanium_ctor_kind(long_ctor.c_str()), 1);
}

TEST(ItaniumDemangle, FillingNodes)
{
  demangler_node name, other, node;
  // Fill functions return 1 when they set the node and 0 when they refuse; a zero length, a null
  // node or null text is refused.
  EXPECT_EQ(itanium_fill_name(&name, "A", 1), 1);
  EXPECT_EQ(itanium_fill_name(&name, "A", 0), 0);
  EXPECT_EQ(itanium_fill_name(nullptr, "A", 1), 0);
  EXPECT_EQ(itanium_fill_name(&name, nullptr, 1), 0);

  // Only a builtin's full spelling is accepted: unsigned alone is refused, unsigned int is not.
  EXPECT_EQ(itanium_fill_builtin_type(&other, "unsigned"), 0);
  ASSERT_EQ(itanium_fill_builtin_type(&other, "unsigned int"), 1);
  EXPECT_EQ(other.kind, DN_BUILTIN_TYPE);
  EXPECT_EQ(itanium_fill_builtin_type(&other, "decltype(nullptr)"), 1);
  // An operator must match its printed text and count: sizeof with its trailing space takes 1, and
  // + takes 2 but not 3.
  EXPECT_EQ(itanium_fill_operator(&other, "sizeof", 1), 0);
  EXPECT_EQ(itanium_fill_operator(&other, "sizeof ", 1), 1);
  EXPECT_EQ(itanium_fill_operator(&other, "+", 3), 0);
  EXPECT_EQ(itanium_fill_operator(&other, "+", 2), 1);

  // Constructor kinds 0 and 6 are refused, as is a null name; destructor kind 5 is accepted.
  EXPECT_EQ(itanium_fill_constructor(&node, 0, &name), 0);
  EXPECT_EQ(itanium_fill_constructor(&node, 6, &name), 0);
  EXPECT_EQ(itanium_fill_constructor(&node, 1, nullptr), 0);
  EXPECT_EQ(itanium_fill_destructor(&node, 5, &name), 1);
  EXPECT_EQ(node.kind, DN_DESTRUCTOR);
  // For an extended operator, -1 is refused and 1 accepted.
  EXPECT_EQ(itanium_fill_extended_operator(&node, -1, &name), 0);
  EXPECT_EQ(itanium_fill_extended_operator(&node, 1, &name), 1);

  // A pointer takes one child, so a second is refused; DN_NAME is refused as a component; a null
  // node is refused.
  EXPECT_EQ(itanium_fill_component(&node, DN_POINTER, &name, &other), 0);
  EXPECT_EQ(itanium_fill_component(&node, DN_NAME, &name, nullptr), 0);
  EXPECT_EQ(itanium_fill_component(nullptr, DN_POINTER, &name, nullptr), 0);

  // A hand-built "A const*" prints like a parsed one.
  demangler_node cnst, ptr;
  ASSERT_EQ(itanium_fill_component(&cnst, DN_CONST, &name, nullptr), 1);
  ASSERT_EQ(itanium_fill_component(&ptr, DN_POINTER, &cnst, nullptr), 1);
  size_t allocated = 0;
  // The estimate of 4 is too small for the nine bytes of A const* and its terminator; the buffer
  // ends at 16.
  char* text = itanium_print_tree(0, &ptr, 4, &allocated);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "A const*");
  EXPECT_EQ(allocated, 16u);
  free(text);

  // Missing children make printing fail, not crash.
  demangler_node broken;
  ASSERT_EQ(itanium_fill_component(&broken, DN_QUALIFIED_NAME, &name,
                                   nullptr), 1);
  // A qualified name without its right child cannot print: the result is null and allocated drops
  // to 0.
  EXPECT_EQ(itanium_print_tree(0, &broken, 0, &allocated), nullptr);
  EXPECT_EQ(allocated, 0u);
  ASSERT_EQ(itanium_fill_component(&broken, DN_BINARY, &name, nullptr), 1);
  EXPECT_EQ(itanium_print_tree(0, &broken, 0, &allocated), nullptr);
  ASSERT_EQ(itanium_fill_component(&broken, DN_REFERENCE, nullptr, nullptr),
            1);
  EXPECT_EQ(itanium_print_tree(0, &broken, 0, &allocated), nullptr);

  // A node that contains itself is printed at most twice, then fails.
  demangler_node loop;
  // The pointer node points at itself.
  ASSERT_EQ(itanium_fill_component(&loop, DN_POINTER, &loop, nullptr), 1);
  EXPECT_EQ(itanium_print_tree(0, &loop, 0, &allocated), nullptr);
}

TEST(ItaniumDemangle, GrowableString)
{
  growable_string s;
  // A capacity of 0 allocates nothing; the first append, even of nothing, allocates 2.
  growable_string_init(&s, 0);
  EXPECT_EQ(s.text, nullptr);
  growable_string_append(&s, "", 0);
  ASSERT_NE(s.text, nullptr);
  EXPECT_EQ(s.capacity, 2u);
  EXPECT_STREQ(s.text, "");
  growable_string_append(&s, "abc", 3);
  // abc plus terminator needs 4; adding defgh needs 9, so the capacity grows to 16.
  EXPECT_EQ(s.capacity, 4u);
  growable_string_append(&s, "defgh", 5);
  EXPECT_EQ(s.capacity, 16u);
  EXPECT_STREQ(s.text, "abcdefgh");
  free(s.text);

  growable_string_init(&s, 100);
  // An initial request of 100 is rounded to 128.
  EXPECT_EQ(s.capacity, 128u);
  free(s.text);
}

TEST(ItaniumDemangle, ConcurrentCallsAgree)
{
  const char* names[] = {
    "_ZNSt6vectorIiSaIiEE9push_backERKi", "_Z1fIJidEEvDpT_",
    "_ZZ4mainENKUlvE_clEv", "_Z3fooILi2EEvRAplT_Li1E_i",
  };
  std::vector<std::string> expected;
  for (const char* n : names)
    expected.push_back(demangle(n, P));
  // Eight threads each demangle the four names 500 times, comparing with the single-threaded
  // results.
  std::vector<std::thread> threads;
  // Each thread counts into its own slot, sized before any thread starts, so no two threads write
  // the same element.
  std::vector<int> mismatches(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i)
        for (size_t k = 0; k < expected.size(); ++k)
          if (demangle(names[k], P) != expected[k])
            mismatches[t]++;
    });
  // All threads are joined before mismatches is read.
  for (std::thread& t : threads)
    t.join();
  for (int m : mismatches)
    EXPECT_EQ(m, 0);
}

}  // namespace
