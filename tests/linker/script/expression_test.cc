/*
 * Unit tests for the linker-script expression evaluator. Trees are built with the script_exp_*
 * constructors and evaluated against a fake environment that answers fixed facts for .text, .data
 * and .gone. Each test then compares the value, the printed form or the diagnostics captured from
 * stderr. The fixture installs that environment in SetUp and removes it in TearDown, so every
 * evaluation in the suite sees the same section addresses, page sizes and segment count. Owned
 * ties each tree's reference to a scope, so a tree is freed once its test is done with it.
 */
#include "linker/script/expression.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "linker/core/errors.h"
#include "script_support.h"

namespace
{

using namespace quarn;

// Builds expression trees with short names.
Expression* I(uint64_t v) { return script_exp_integer(v); }
// The name must be NUL-terminated, since its length comes from strlen.
Expression* S(const char* n) { return script_exp_string(n, strlen(n)); }
// Out-parameter handed to script_exp_function_constant; no test here reads it.
bool known_;

// Holds one reference to a tree: it is acquired on construction and released on destruction, so a
// tree built inline is freed when the enclosing scope ends.
struct Owned
{
  explicit Owned(Expression* e) : e_(e) { e_->acquire(); }
  ~Owned() { Expression::release(e_); }
  Expression* operator->() const { return e_; }
  Expression* e_;
};

// Output sections are only compared by identity here.
Output_section* const text_section = reinterpret_cast<Output_section*>(0x1000);
Output_section* const data_section = reinterpret_cast<Output_section*>(0x2000);

// Answers facts for .text and .data as output sections and for .gone as a SECTIONS-clause entry.
// Any other name returns false, which the tests use to provoke errors such as ADDR on .none.
class Fake_environment : public Expression_environment
{
 public:
  bool output_section_facts(const char* name, Section_facts* f) const override
  {
    if (strcmp(name, ".text") == 0)
      {
        f->section = text_section;
        f->address_valid = true;
        f->address = 0x400000;
        f->alignment = 16;
        f->size = 0x123;
        return true;
      }
    // .data has address 0x600000 but load address 0x500000, so LOADADDR(.data) is expected to give
    // 0x500000 rather than ADDR's value.
    if (strcmp(name, ".data") == 0)
      {
        f->section = data_section;
        f->address_valid = true;
        f->address = 0x600000;
        f->load_address_set = true;
        f->load_address = 0x500000;
        f->alignment = 8;
        return true;
      }
    return false;
  }
  // output_section_facts rejects .gone, yet ADDR(.gone) evaluates to 0x9000 in the tests, so that
  // value can only come from this fallback.
  bool sections_clause_facts(const char* name, Section_facts* f) const override
  {
    if (strcmp(name, ".gone") != 0)
      return false;
    f->address = 0x9000;
    return true;
  }
  uint64_t section_address(const Output_section* s) const override
  { return s == text_section ? 0x400000 : 0x600000; }
  bool is_relocatable() const override { return relocatable; }
  bool is_64bit() const override { return wide; }
  uint64_t max_page_size() const override { return 0x10000; }
  uint64_t common_page_size() const override { return 0x1000; }
  // With is_64bit false, the expected SIZEOF_HEADERS of 276 equals a 52-byte ELF32 file header
  // plus these 7 program headers of 32 bytes each.
  unsigned int segment_count() const override { return 7; }
  // Only .text has a segment start, 0x8000; for any other name SEGMENT_START falls back to its
  // default operand, as the .data case yielding 1 shows.
  bool segment_start(const char* name, uint64_t* address) const override
  {
    if (strcmp(name, ".text") != 0)
      return false;
    *address = 0x8000;
    return true;
  }
  uint64_t symbol_value(const Global_symbol*) const override { return 0; }

  // SectionProvenance sets this to true, which turns the MAX of a section-relative value into a
  // warning.
  bool relocatable = false;
  bool wide = false;
};

class ScriptExpression : public ::testing::Test
{
 protected:
  // TearDown clears the environment because env_ is destroyed with the fixture and must not stay
  // installed.
  void SetUp() override
  {
    install_script_test_diagnostics();
    set_expression_environment(&env_);
  }
  void TearDown() override { set_expression_environment(nullptr); }

  // Evaluates E at DOT (relative to DOT_SECTION); returns the value and
  // fills the provenance, and captures what was reported.
  uint64_t at_dot(Expression* e, uint64_t dot, Output_section* dot_section,
                  Output_section** section, uint64_t* align = nullptr)
  {
    // The tree is released when o goes out of scope, so E must not be used after this call.
    Owned o(e);
    // Capturing only around the evaluation makes messages_ hold exactly this evaluation's
    // diagnostics, replacing whatever the previous call left.
    testing::internal::CaptureStderr();
    uint64_t v = o->evaluate_at_dot(nullptr, nullptr, true, dot, dot_section, section, align,
                                    false);
    messages_ = testing::internal::GetCapturedStderr();
    return v;
  }

  // Works like at_dot but without a dot or a section context, for expressions whose value does not
  // depend on position.
  uint64_t plain(Expression* e)
  {
    Owned o(e);
    testing::internal::CaptureStderr();
    uint64_t v = o->evaluate_plain(nullptr, nullptr, true);
    messages_ = testing::internal::GetCapturedStderr();
    return v;
  }

  Fake_environment env_;
  std::string messages_;
};

TEST_F(ScriptExpression, ArithmeticWrapsAndFollowsTheTable)
{
  struct Case { Expression* e; uint64_t v; };
  // ALIGN rounds up to any multiple, not only a power of two (5 aligned to 3 gives 6), and
  // alignments of 0 and 1 leave the value unchanged. Arithmetic is unsigned 64-bit: 0 - 1 wraps to
  // UINT64_MAX, shifts by 64 or more give 0, and -1 < 1 is false because -1 is UINT64_MAX. Logical
  // operators yield 0 or 1, so 0 || 7 is 1, and 6 ^ 3 is 5.
  const Case cases[] = {
    { script_exp_function_align(I(0x1001), I(0x1000)), 0x2000 },
    { script_exp_function_align(I(5), I(3)), 6 },
    { script_exp_function_align(I(7), I(0)), 7 },
    { script_exp_function_align(I(7), I(1)), 7 },
    { script_exp_binary_sub(I(0), I(1)), UINT64_MAX },
    { script_exp_unary_minus(I(1)), UINT64_MAX },
    { script_exp_unary_logical_not(I(5)), 0 },
    { script_exp_unary_bitwise_not(I(0)), UINT64_MAX },
    { script_exp_binary_lshift(I(1), I(64)), 0 },
    { script_exp_binary_rshift(I(UINT64_MAX), I(200)), 0 },
    { script_exp_binary_lt(script_exp_unary_minus(I(1)), I(1)), 0 },
    { script_exp_binary_logical_or(I(0), I(7)), 1 },
    { script_exp_binary_bitwise_xor(I(6), I(3)), 5 },
    { script_exp_trinary_cond(I(0), I(1), I(2)), 2 },
    { script_exp_function_max(I(3), I(9)), 9 },
    { script_exp_function_min(I(3), I(9)), 3 },
    // The most negative value divided by -1: division is unsigned, so this
    // is an ordinary quotient (0), not an overflow.
    { script_exp_binary_div(I(0x8000000000000000ULL), script_exp_unary_minus(I(1))), 0 },
    { script_exp_binary_mod(I(0x8000000000000000ULL), script_exp_unary_minus(I(1))),
      0x8000000000000000ULL },
    { script_exp_function_constant("MAXPAGESIZE", 11, &known_), 0x10000 },
    { script_exp_function_constant("COMMONPAGESIZE", 14, &known_), 0x1000 },
    { script_exp_function_sizeof_headers(), 276 },
    { script_exp_function_segment_start(".text", 5, I(1)), 0x8000 },
    { script_exp_function_segment_start(".data", 5, I(1)), 1 },
    { script_exp_function_sizeof(".text", 5), 0x123 },
    { script_exp_function_alignof(".text", 5), 16 },
    { script_exp_function_loadaddr(".data", 5), 0x500000 },
    { script_exp_function_addr(".gone", 5), 0x9000 },
  };
  // to_string runs first because plain releases the tree, so the text for the failure message must
  // be taken while the tree is still alive.
  for (const Case& c : cases)
    {
      std::string text = c.e->to_string();
      EXPECT_EQ(plain(c.e), c.v) << text;
      EXPECT_EQ(messages_, "") << text;
    }
}

// Each failing case evaluates to 0 and prints exactly one line with the error prefix. An ASSERT
// whose condition is false prints its own message as that error.
TEST_F(ScriptExpression, ProblemsAreReportedAndYieldZero)
{
  struct Case { Expression* e; const char* message; };
  const Case cases[] = {
    { script_exp_binary_div(I(1), I(0)), "div by zero" },
    { script_exp_binary_mod(I(5), I(0)), "mod by zero" },
    { S("."), "invalid reference to dot symbol outside of SECTIONS clause" },
    { S("nosuch"), "undefined symbol 'nosuch' referenced in expression" },
    { script_exp_function_addr(".none", 5), "ADDR called on nonexistent output section '.none'" },
    { script_exp_function_assert(I(0), "boom", 4), "boom" },
  };
  for (const Case& c : cases)
    {
      EXPECT_EQ(plain(c.e), 0u);
      EXPECT_EQ(messages_, std::string("quarn: error: ") + c.message + "\n");
    }
}

// sec is not reset between calls, so each expectation that it is nullptr shows that
// evaluate_at_dot writes the absolute marker rather than leaving the previous section.
TEST_F(ScriptExpression, SectionProvenance)
{
  Output_section* sec = nullptr;
  uint64_t align = 0;

  // ALIGN(8) at a section-relative dot stays relative and records 8.
  EXPECT_EQ(at_dot(script_exp_function_align(S("."), I(8)), 0x1003, text_section, &sec, &align),
            0x1008u);
  // 0x1003 rounded up to a multiple of 8 is 0x1008.
  EXPECT_EQ(sec, text_section);
  EXPECT_EQ(align, 8u);

  // A distance within one section is absolute; an offset from one stays.
  EXPECT_EQ(at_dot(script_exp_binary_sub(script_exp_function_addr(".data", 5),
                                         script_exp_function_addr(".text", 5)),
                   0, nullptr, &sec),
            0x200000u);
  // 0x600000 - 0x400000 = 0x200000, and the result carries no section.
  EXPECT_EQ(sec, nullptr);
  EXPECT_EQ(at_dot(script_exp_binary_add(script_exp_function_addr(".text", 5), I(4)), 0,
                   nullptr, &sec),
            0x400004u);
  EXPECT_EQ(sec, text_section);

  // MAX of a relative and an absolute value is absolute; silent unless -r.
  EXPECT_EQ(at_dot(script_exp_function_max(script_exp_function_addr(".text", 5), I(1)), 0,
                   nullptr, &sec),
            0x400000u);
  EXPECT_EQ(sec, nullptr);
  EXPECT_EQ(messages_, "");
  // With relocatable set, the same MAX reports a warning instead of staying silent.
  env_.relocatable = true;
  at_dot(script_exp_function_max(script_exp_function_addr(".text", 5), I(1)), 0, nullptr, &sec);
  EXPECT_EQ(messages_, "quarn: warning: max applied to section relative value\n");
}

// With the last argument true, the constant is read as an offset into .text: its section address
// 0x400000 plus 0x10 gives 0x400010, not dot 0x400008 plus 0x10.
TEST_F(ScriptExpression, SectionDotAssignmentIsAnOffset)
{
  Owned e(I(0x10));
  Output_section* sec = nullptr;
  uint64_t v = e->evaluate_at_dot(nullptr, nullptr, false, 0x400008, text_section, &sec,
                                  nullptr, true);
  EXPECT_EQ(v, 0x400010u);
  EXPECT_EQ(sec, text_section);
}

// a has two parents, and the whole tree is released once at the end of at_dot. ALIGN(0x401234,
// 0x1000) is 0x402000, and 0x401234 & 0xfff is 0x234, which together give the expected sum.
TEST_F(ScriptExpression, SharedOperandIsFreedOnce)
{
  // DATA_SEGMENT_ALIGN uses one operand twice.
  Expression* a = I(0x1000);
  Expression* e = script_exp_binary_add(script_exp_function_align(S("."), a),
                                        script_exp_binary_bitwise_and(
                                          S("."), script_exp_binary_sub(a, I(1))));
  Output_section* sec = nullptr;
  EXPECT_EQ(at_dot(e, 0x401234, nullptr, &sec), 0x402000u + 0x234u);
}

// Printing parenthesises every unary and binary operation and writes integers in hex with 0x. It
// quotes the SEGMENT_START section name but not the ASSERT message.
TEST_F(ScriptExpression, PrintsFullyParenthesised)
{
  struct Case { Expression* e; const char* text; };
  const Case cases[] = {
    { script_exp_binary_add(S("x"), script_exp_binary_mult(I(4), S("y"))), "(x + (0x4 * y))" },
    { script_exp_unary_minus(S(".")), "(- .)" },
    { script_exp_function_align(S("."), I(8)), "ALIGN(., 0x8)" },
    { script_exp_trinary_cond(script_exp_function_defined("a", 1), I(1), I(0)),
      "(DEFINED(a) ? 0x1 : 0x0)" },
    { script_exp_function_assert(script_exp_function_sizeof(".t", 2), "m", 1),
      "ASSERT(SIZEOF(.t), m)" },
    { script_exp_function_segment_start(".text", 5, I(0)), "SEGMENT_START(\".text\", 0x0)" },
    { script_exp_function_absolute(script_exp_function_constant("COMMONPAGESIZE", 14, &known_)),
      "ABSOLUTE(CONSTANT(COMMONPAGESIZE))" },
  };
  for (const Case& c : cases)
    {
      Owned o(c.e);
      EXPECT_EQ(o->to_string(), c.text);
    }
}

} // anonymous namespace
