/*
 * Tests the linker-script lexer by rendering each token of a text as a short tag and comparing the
 * resulting string. A single case can therefore pin down how a mode splits names, operators and
 * numbers. Separate tests cover a NUL byte inside the text, the start token that can be injected
 * ahead of the text, and the per-mode keyword tables.
 */
#include "linker/script/script-lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using quarn::Script_lexer;
using quarn::Script_token;

namespace
{

// A compact rendering of the tokens of TEXT: S:name, Q:text, I:value,
// O:code, BAD@line:col, EOF.
std::string
tokens(const std::string& text, Script_lexer::Mode mode)
{
  // A start token of 0 injects nothing, so the first token comes from the text itself.
  Script_lexer lex(text.c_str(), text.size(), mode, 0);
  std::string out;
  // The cap of 50 tokens ends the loop if the lexer never reports EOF or an error; the result then
  // lacks EOF and the case fails.
  for (int i = 0; i < 50; ++i)
    {
      const Script_token* t = lex.scan_token();
      if (!out.empty())
        out += ' ';
      switch (t->kind())
        {
        case Script_token::TOKEN_STRING:
          out += "S:" + std::string(t->value(), t->value_length());
          break;
        case Script_token::TOKEN_QUOTED_STRING:
          out += "Q:" + std::string(t->value(), t->value_length());
          break;
        case Script_token::TOKEN_INTEGER:
          out += "I:" + std::to_string(Script_lexer::integer_value(t));
          break;
        case Script_token::TOKEN_OPERATOR:
          out += "O:" + std::to_string(t->opcode());
          break;
        // An invalid token ends the rendering. Line and column are 1-based, so '@' after a newline
        // and two spaces is 2:3.
        case Script_token::TOKEN_INVALID:
          out += "BAD@" + std::to_string(t->line()) + ":" + std::to_string(t->column());
          return out;
        case Script_token::TOKEN_EOF:
          out += "EOF";
          return out;
        }
    }
  return out;
}

// Single-character operators use their character code, so op('(') is O:40.
std::string
op(int c)
{
  return "O:" + std::to_string(c);
}

struct Lex_case
{
  const char* text;
  Script_lexer::Mode mode;
  std::string expected;
};

TEST(ScriptLexer, TokenizesByMode)
{
  const auto LS = Script_lexer::LINKER_SCRIPT;
  const auto EX = Script_lexer::EXPRESSION;
  const auto VS = Script_lexer::VERSION_SCRIPT;
  const auto DL = Script_lexer::DYNAMIC_LIST;
  // In linker-script mode, = and ~ can sit inside names, so foo=1 and ~x are single names, while
  // expression mode splits foo=1. Among numbers, 010 is octal 8, K multiplies by 1024 and M by
  // 1048576 (0X1fM is 31 × 1048576 = 32505856). An overlong number saturates at UINT64_MAX, and 0x
  // without digits gives 0 followed by a name. Unterminated comments and quotes are reported at
  // the position where they open.
  const Lex_case cases[] = {
    { "INPUT(-lc)", LS, "S:INPUT " + op('(') + " " + op('-') + " S:lc " + op(')') + " EOF" },
    { "foo = 1;", LS, "S:foo " + op('=') + " I:1 " + op(';') + " EOF" },
    { "foo=1;", LS, "S:foo=1 " + op(';') + " EOF" },
    { "foo=1;", EX, "S:foo " + op('=') + " I:1 " + op(';') + " EOF" },
    { "/usr/lib/crt1.o *crtbegin?.o", LS, "S:/usr/lib/crt1.o S:*crtbegin?.o EOF" },
    { "*(.text*)", LS, op('*') + " " + op('(') + " S:.text* " + op(')') + " EOF" },
    { "* (x)", LS, op('*') + " " + op('(') + " S:x " + op(')') + " EOF" },
    { "a*b", EX, "S:a " + op('*') + " S:b EOF" },
    { "~x ~ 1", LS, "S:~x " + op('~') + " I:1 EOF" },
    { "*foo* foo::bar [ab]x ^x", VS, "S:*foo* S:foo::bar S:[ab]x " + op('^') + " S:x EOF" },
    { "a^b a:b", VS, "S:a^b S:a " + op(':') + " S:b EOF" },
    { "?x", VS, op('?') + " S:x EOF" },
    { "*", DL, "S:* EOF" },
    { "x<<=1>>=2", EX, "S:x O:262 I:1 O:263 I:2 EOF" },
    { "a<=b!=c&&d||e==f", EX, "S:a O:270 S:b O:269 S:c O:267 S:d O:266 S:e O:268 S:f EOF" },
    { "x+=1", EX, "S:x O:258 I:1 EOF" },
    { "\"a b*\"", LS, "Q:a b* EOF" },
    { "0x10 010 4K 2m 10k 0X1fM", EX,
      "I:16 I:8 I:4096 I:2097152 I:10240 I:32505856 EOF" },
    { "0x", EX, "I:0 S:x EOF" },
    { "0xg", EX, "I:0 S:xg EOF" },
    { "99999999999999999999999", EX, "I:18446744073709551615 EOF" },
    { "089", EX, "I:0 EOF" },
    { "a /* c\n */ b # rest\nc # last", LS, "S:a S:b S:c EOF" },
    { "a\n  @", LS, "S:a BAD@2:3" },
    { "x\n /* open\n", LS, "S:x BAD@2:2" },
    { "\"abc\ndef\"", LS, "BAD@1:1" },
    { "\"abc", LS, "BAD@1:1" },
  };
  for (const Lex_case& c : cases)
    EXPECT_EQ(tokens(c.text, c.mode), c.expected) << c.text;
}

// The length is 3, so the NUL lies inside the text and is rejected at column 2 rather than ending
// the input.
TEST(ScriptLexer, NulInsideTextIsInvalid)
{
  std::string text("a\0b", 3);
  EXPECT_EQ(tokens(text, Script_lexer::LINKER_SCRIPT), "S:a BAD@1:2");
}

// The injected token does not advance the position: x still starts at 1:1.
TEST(ScriptLexer, PendingStartTokenComesFirst)
{
  const char text[] = "x";
  Script_lexer lex(text, 1, Script_lexer::EXPRESSION, quarn::SCRIPT_PARSING_DEFSYM);
  const Script_token* t = lex.scan_token();
  EXPECT_EQ(t->kind(), Script_token::TOKEN_OPERATOR);
  EXPECT_EQ(t->opcode(), quarn::SCRIPT_PARSING_DEFSYM);
  t = lex.scan_token();
  EXPECT_EQ(t->kind(), Script_token::TOKEN_STRING);
  EXPECT_EQ(t->line(), 1);
  EXPECT_EQ(t->column(), 1);
}

// keyword_token returns 0 for anything not in the mode's table, and matching needs the exact text
// and length, so align, ALIG and ALIGNX all miss. org and o alias ORIGIN, l and len alias LENGTH,
// and SORT maps to SORT_BY_NAME. Expression mode has no ALIGN keyword, and the version-script
// table holds extern and local only in lowercase.
TEST(ScriptLexer, KeywordTablesAreExactAndPerMode)
{
  struct Kw { const char* text; Script_lexer::Mode mode; int token; };
  const auto LS = Script_lexer::LINKER_SCRIPT;
  const Kw cases[] = {
    { "ABSOLUTE", LS, quarn::SCRIPT_ABSOLUTE },
    { "ALIGN", LS, quarn::SCRIPT_ALIGN_K },
    { "ALIGNOF", LS, quarn::SCRIPT_ALIGNOF },
    { "AS_NEEDED", LS, quarn::SCRIPT_AS_NEEDED },
    { "ASSERT", LS, quarn::SCRIPT_ASSERT_K },
    { "OPTION", LS, quarn::SCRIPT_OPTION },
    { "ORIGIN", LS, quarn::SCRIPT_ORIGIN },
    { "org", LS, quarn::SCRIPT_ORIGIN },
    { "o", LS, quarn::SCRIPT_ORIGIN },
    { "l", LS, quarn::SCRIPT_LENGTH },
    { "len", LS, quarn::SCRIPT_LENGTH },
    { "SORT", LS, quarn::SCRIPT_SORT_BY_NAME },
    { "SORT_BY_NAME", LS, quarn::SCRIPT_SORT_BY_NAME },
    { "SIZEOF_HEADERS", LS, quarn::SCRIPT_SIZEOF_HEADERS },
    { "sizeof_headers", LS, quarn::SCRIPT_SIZEOF_HEADERS },
    { "VERSION", LS, quarn::SCRIPT_VERSIONK },
    { "global", LS, quarn::SCRIPT_GLOBAL },
    { "extern", LS, 0 },
    { "align", LS, 0 },
    { "ALIGNX", LS, 0 },
    { "ALIG", LS, 0 },
    { "ALIGN", Script_lexer::EXPRESSION, 0 },
    { "extern", Script_lexer::VERSION_SCRIPT, quarn::SCRIPT_EXTERN },
    { "local", Script_lexer::VERSION_SCRIPT, quarn::SCRIPT_LOCAL },
    { "EXTERN", Script_lexer::VERSION_SCRIPT, 0 },
    { "extern", Script_lexer::DYNAMIC_LIST, quarn::SCRIPT_EXTERN },
    { "global", Script_lexer::DYNAMIC_LIST, 0 },
  };
  for (const Kw& k : cases)
    EXPECT_EQ(Script_lexer::keyword_token(k.mode, k.text, strlen(k.text)), k.token) << k.text;
}

} // anonymous namespace
