// The scanner's vocabularies, number forms, comments, lines and input stack.
#include <cstdlib>
#include <fstream>

#include "scriptlinker/grammar-tokens.h"
#include "scriptlinker/scanner.h"
#include "scriptlinker/settings.h"
#include "tests/scriptlinker/kestrin_fixture.h"

namespace quarn::kestrin
{
namespace
{

// A scanned token reduced to its kind and text, so whole token sequences compare in one EXPECT_EQ.
struct token {
  int kind;
  std::string text;  // the string of a name, or the decimal value of a number
  bool operator==(const token& o) const { return kind == o.kind && text == o.text; }
};

// Lets gtest print a mismatched token as its kind and text.
std::ostream& operator<<(std::ostream& os, const token& t) { return os << "{" << t.kind << " '" << t.text << "'}"; }

token N(const std::string& s) { return {NAME, s}; }
token I(uint64_t v) { return {INT, std::to_string(v)}; }
token K(int k) { return {k, ""}; }
token C(char c) { return {c, ""}; }

// The tokens of TEXT read in STATE up to the end of the input.
std::vector<token> scan(const std::string& text, void (*enter)(), std::string* digits = nullptr)
{
  lex_push_string(text.c_str(), "t", 1);
  enter();
  std::vector<token> out;
  token_value v;
  for (int kind; (kind = lex_next_token(&v)) != 0;) {
    token t{kind, ""};
    if (v.text != nullptr)
      t.text = v.text;
    else if (kind == INT)
      t.text = std::to_string(v.number);
    // Only the last token with digits set is kept, so callers that check digits scan a single
    // number.
    if (digits != nullptr && v.digits != nullptr)
      *digits = v.digits;
    // The caller owns the strings lex_next_token leaves in v and frees them after each token.
    free(v.text);
    free(v.digits);
    out.push_back(t);
  }
  // Undoes the enter call so the scanner's state stack ends as it began.
  lex_pop_state();
  return out;
}

using Scanner_test = Kestrin_test;

TEST_F(Scanner_test, keywords_by_state)
{
  // The script state takes o and org as ORIGIN and the output-section body takes l and len as
  // LENGTH; in expressions neither short form is a keyword, and ENTRY is a plain name there.
  EXPECT_EQ(scan("ORIGIN o org ORIGINS", lex_enter_script),
            (std::vector<token>{K(ORIGIN), K(ORIGIN), K(ORIGIN), N("ORIGINS")}));
  EXPECT_EQ(scan("LENGTH l len", lex_enter_wildcard), (std::vector<token>{K(LENGTH), K(LENGTH), K(LENGTH)}));
  EXPECT_EQ(scan("o l ORIGIN ENTRY", lex_enter_expression),
            (std::vector<token>{N("o"), N("l"), K(ORIGIN), N("ENTRY")}));
  // MAX is a name in an output-section body and a keyword in expressions.
  EXPECT_EQ(scan("MAX MIN LOG2CEIL SORT", lex_enter_wildcard),
            (std::vector<token>{N("MAX"), N("MIN"), N("LOG2CEIL"), K(SORT_BY_NAME)}));
  EXPECT_EQ(scan("MAX", lex_enter_expression), (std::vector<token>{K(MAX_K)}));
  // MRI keywords: all capitals or all lower case, never mixed.
  EXPECT_EQ(scan("LOAD load Load", lex_enter_mri), (std::vector<token>{K(LOAD), K(LOAD), N("Load")}));
  EXPECT_EQ(scan("AS_NEEDED ( a.o )", lex_enter_input_list),
            (std::vector<token>{K(AS_NEEDED), C('('), N("a.o"), C(')')}));
}

TEST_F(Scanner_test, number_forms)
{
  std::string digits;
  // K multiplies by 1024 and M by 1024*1024, a leading 0 means octal and $ means hex: 12K = 12288,
  // 010 = 8, $10 = 16, 0x10K = 16*1024 = 16384.
  EXPECT_EQ(scan("12K 1M 010 $10 0x10K", lex_enter_script),
            (std::vector<token>{I(12288), I(1048576), I(8), I(16), I(16384)}));
  EXPECT_EQ(scan("0x10", lex_enter_script, &digits), (std::vector<token>{I(16)}));
  // digits holds the hex digits without the 0x prefix, and it stays empty once a size suffix has
  // scaled the value.
  EXPECT_EQ(digits, "10");
  digits.clear();
  scan("0x10K", lex_enter_script, &digits);
  EXPECT_EQ(digits, "");
  // Suffixed numbers beat names of the same length in expressions.
  EXPECT_EQ(scan("10h 101b ab ADD ADDR add $1F 1FB", lex_enter_expression),
            (std::vector<token>{I(16), I(5), I(0), I(0), K(ADDR), I(0), I(31), I(1)}));
  // In an output-section body digits followed by name characters are a name.
  EXPECT_EQ(scan("123 1abc", lex_enter_wildcard), (std::vector<token>{I(123), N("1abc")}));
}

TEST_F(Scanner_test, names_commas_and_library_names)
{
  // In an input list a comma with no blanks around it stays inside the name; with blanks it
  // becomes its own token.
  EXPECT_EQ(scan("a.o,b.o", lex_enter_input_list), (std::vector<token>{N("a.o,b.o")}));
  EXPECT_EQ(scan("a.o , b.o", lex_enter_input_list), (std::vector<token>{N("a.o"), C(','), N("b.o")}));
  // The -l prefix is stripped and gives LNAME, while a leading = stays part of the name.
  EXPECT_EQ(scan("-lc =x.o", lex_enter_input_list), (std::vector<token>{{LNAME, "c"}, N("=x.o")}));
  // In an output-section body, = without blanks joins the name; a lone * before ( is its own
  // token, while *crt?.o is one name.
  EXPECT_EQ(scan("x=y;", lex_enter_wildcard), (std::vector<token>{N("x=y"), C(';')}));
  EXPECT_EQ(scan("x = y;", lex_enter_wildcard), (std::vector<token>{N("x"), C('='), N("y"), C(';')}));
  EXPECT_EQ(scan("*(.text*) *crt?.o", lex_enter_wildcard),
            (std::vector<token>{C('*'), C('('), N(".text*"), C(')'), N("*crt?.o")}));
  // In expressions slashes and a minus join names, and multi-character operators come back as
  // single tokens.
  EXPECT_EQ(scan("/DISCARD/ a-b", lex_enter_expression), (std::vector<token>{N("/DISCARD/"), N("a-b")}));
  EXPECT_EQ(scan("a <<= b != c && d", lex_enter_expression),
            (std::vector<token>{N("a"), K(LSHIFTEQ), N("b"), K(NE), N("c"), K(ANDAND), N("d")}));
}

TEST_F(Scanner_test, comments_quotes_and_lines)
{
  lex_push_string("/* one\ntwo */ a \"x\ny\" b\n", "t", 1);
  lex_enter_script();
  token_value v;
  EXPECT_EQ(lex_next_token(&v), NAME);
  EXPECT_STREQ(v.text, "a");
  // The newline inside the comment has already been counted by the time a is returned, so the line
  // is 2.
  EXPECT_EQ(script_line_number, 2u);
  EXPECT_EQ(lex_next_token(&v), NAME);
  EXPECT_STREQ(v.text, "x\ny");
  // A newline inside quotes does not count.
  EXPECT_EQ(script_line_number, 2u);
  EXPECT_EQ(lex_next_token(&v), NAME);
  EXPECT_EQ(lex_next_token(&v), 0);
  // The line number reads 0 once the input has ended.
  EXPECT_EQ(script_line_number, 0u);
  // A name in an output-section body that opens a comment is a comment.
  EXPECT_EQ(scan("a /*b*/ c", lex_enter_wildcard), (std::vector<token>{N("a"), N("c")}));
}

TEST_F(Scanner_test, mri_lines)
{
  // The # comment runs to the end of its line and takes that newline with it, so only the final
  // newline gives NEWLINE.
  EXPECT_EQ(scan("LOAD a.o # note\nLOAD b.o\n", lex_enter_mri),
            (std::vector<token>{K(LOAD), N("a.o"), K(LOAD), N("b.o"), K(NEWLINE)}));
  // A line beginning with * is a comment but still gives its NEWLINE, and after LIST the rest of
  // the line is skipped.
  EXPECT_EQ(scan("* comment\nLIST anything here\n;\n", lex_enter_mri),
            (std::vector<token>{K(NEWLINE), K(LIST), K(NEWLINE), C(';'), K(NEWLINE)}));
}

TEST_F(Scanner_test, defsym_text_rejects_blanks)
{
  std::vector<token> tokens;
  // Assignments made in the child never reach the parent's tokens, so the child checks them itself
  // and exits with 3 on a mismatch; status 0 means the blanks were dropped and the rest was
  // scanned.
  Child_result r = run_in_child([&] {
    tokens = scan("a = 1", lex_enter_defsym);
    if (tokens != std::vector<token>{N("a"), C('='), I(1)})
      exit(3);
  });
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_status, 0);
  // Each of the two blanks is reported once, with the input's name and line.
  EXPECT_EQ(r.error_text, "kestrin:t:1: ignoring invalid character ` ' in expression\n"
                          "kestrin:t:1: ignoring invalid character ` ' in expression\n");
}

TEST_F(Scanner_test, version_node_braces_switch_states)
{
  lex_push_string("{ global: foo; local: *; };", "t", 1);
  lex_enter_version_script();
  std::vector<int> kinds;
  std::vector<scan_state> states;
  token_value v;
  for (int k; (k = lex_next_token(&v)) != 0;) {
    kinds.push_back(k);
    // The state is read after each token, so entry 0 is the state after { and entry 9 the state
    // after }.
    states.push_back(lex_current_state());
  }
  EXPECT_EQ(kinds, (std::vector<int>{'{', GLOBAL, ':', VERS_IDENTIFIER, ';', LOCAL, ':', VERS_IDENTIFIER, ';',
                                     '}', ';'}));
  EXPECT_EQ(states[0], scan_version_node);
  EXPECT_EQ(states[9], scan_version_script);
  // A name before { is VERS_TAG, :: stays inside an identifier, a quoted symbol comes back as NAME
  // with its blank, and # starts a comment.
  EXPECT_EQ(scan("V1 { ns::f; \"a b\"; } # note", lex_enter_version_script),
            (std::vector<token>{{VERS_TAG, "V1"}, C('{'), {VERS_IDENTIFIER, "ns::f"}, C(';'), N("a b"), C(';'),
                                C('}')}));
}

TEST_F(Scanner_test, start_selector_comes_first)
{
  lex_push_string("x", "t", 1);
  // A nonzero selector is returned as its start token before any input is read, and it is then
  // cleared so it is returned only once.
  parser_start_selector = 3;
  token_value v;
  EXPECT_EQ(lex_next_token(&v), INPUT_VERSION_SCRIPT);
  EXPECT_EQ(parser_start_selector, 0);
}

TEST_F(Scanner_test, end_of_an_inner_input_is_END)
{
  lex_push_string("a", "outer", 1);
  lex_enter_script();
  // A pushed input is read at once from its own line number; its end gives END and resumes the
  // outer input, whose end gives 0.
  lex_push_string("b", "inner", 5);
  token_value v;
  EXPECT_EQ(lex_next_token(&v), NAME);
  EXPECT_STREQ(lex_current_file(), "inner");
  EXPECT_EQ(script_line_number, 5u);
  EXPECT_EQ(lex_next_token(&v), END);
  EXPECT_STREQ(lex_current_file(), "outer");
  EXPECT_EQ(lex_next_token(&v), NAME);
  EXPECT_EQ(lex_next_token(&v), 0);
}

TEST_F(Scanner_test, ten_inputs_nest_and_an_eleventh_is_fatal)
{
  // Ten inputs can be nested; the eleventh push ends the process with status 1, which is why this
  // runs in a child.
  Child_result r = run_in_child([] {
    for (int i = 0; i < 10; ++i)
      lex_push_string("x", "s", 1);
    lex_push_string("x", "s", 1);
  });
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.error_text, ": macros nested too deeply\n");
}

TEST_F(Scanner_test, state_stack_overflow_is_a_script_error)
{
  Child_result ok = run_in_child([] {
    lex_push_string("x", "deep.t", 4);
    // Twenty states on top of the pushed input are allowed; the twenty-first is fatal, and the
    // message names the current input's file and line.
    for (int i = 0; i < 20; ++i)
      lex_enter_expression();
  });
  EXPECT_TRUE(ok.exited && ok.exit_status == 0) << ok.error_text;
  Child_result r = run_in_child([] {
    lex_push_string("x", "deep.t", 4);
    for (int i = 0; i < 21; ++i)
      lex_enter_expression();
  });
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.error_text, "kestrin:deep.t:4: script constructs nested too deeply\n");
}

TEST_F(Scanner_test, unterminated_comment_is_fatal)
{
  // A comment still open when the input ends is fatal.
  Child_result r = run_in_child([] { scan("a /* no end", lex_enter_script); });
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.error_text, "kestrin: EOF in comment\n");
}

} // namespace
} // namespace quarn::kestrin
