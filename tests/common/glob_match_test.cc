#include "common/glob-match.h"

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quarn::Glob_backslash;
using quarn::glob_match;
using quarn::Glob_pattern;

struct Case {
  const char* pattern;
  const char* name;
  bool match;
};

TEST(GlobMatch, TableOfCases) {
  const Case cases[] = {
      {"*", "", true},
      {"*", ".text", true},
      {".text.*", ".text.hot", true},
      {".text.*", ".text", false},
      {"*.o", "dir/x.o", true},          // '*' crosses '/'
      {"*crtbegin?.o", "crtbeginS.o", true},
      {"*crtbegin?.o", "crtbegin.o", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"a**", "a", true},
      {"?", "", false},
      {".data.[!r]*", ".data.x", true},
      {".data.[!r]*", ".data.rel", false},
      {".data.[^r]*", ".data.rel", false},
      {"[]a]", "]", true},
      {"[!]a]", "]", false},
      {"[a-c]x", "bx", true},
      {"[a-c]x", "dx", false},
      {"[a-]", "-", true},
      {"[z-a]", "m", false},
      {"[[:digit:]]*", "7up", true},
      {"[[:digit:]]*", "up", false},
      {"[[:alpha:][:digit:]_]", "_", true},
      {"[[:upper:]]", "\xc3", false},    // no locale: bytes above 127 are in no class
      {"[\xc3-\xc4]", "\xc3", true},     // ranges by byte value
      {"[[:nosuch:]]", "a", false},
      {"[[=a=]]", "a", true},
      {"[[.-.]]", "-", true},
      {"[.-.]", "-", false},             // a range from . to .
      {"[abc", "[abc", true},            // no ']': '[' is an ordinary byte
      {"[abc", "a", false},
      {"\\*", "*", true},
      {"\\*", "x", false},
      {"[\\]]", "]", true},
      {"a\\", "a\\", false},             // a trailing backslash matches nothing
      {"*x", "xxxxxxxxxxxxxxxxxxxxy", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(glob_match(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

// With backslashes as ordinary bytes nothing quotes: not in sets, not at
// the end, not before a wildcard.
TEST(GlobMatch, LiteralBackslashes) {
  const Case cases[] = {
      {"\\*", "\\x", true},
      {"\\*", "*", false},
      {"a\\", "a\\", true},           // a trailing backslash is a byte
      {"x\\*y*", "x\\Ay1", true},
      {"x\\*y*", "x*y1", false},
      {"[\\]]", "\\]", true},         // a set of the backslash, then ']'
      {"[\\]]", "]", false},
      {"[!\\]", "\\", false},
      {"[a\\-z]", "-", false},        // backslash to 'z' holds ']', not '-'
      {"[a\\-z]", "]", true},
      {"*\\?", "dir\\x", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(glob_match(c.pattern, c.name, Glob_backslash::literal), c.match)
        << c.pattern << " / " << c.name;
}

// The platform's fnmatch in the C locale agrees on every pair of a set of
// patterns and names built from the bytes that matter, in both readings of
// the backslash.
TEST(GlobMatch, AgreesWithTheCLocaleMatcher) {
  const std::vector<std::string> patterns = {
      "*",     "?",      "a*",      "*a",      "*a*",    "a?c",     "[ab]",   "[!ab]*",   "[a-c]*",
      "*[]]*", "[]-a]",  "\\a*",    "a\\*b",   "[*]",    "[?]*",    "*.*.*",  "**a**",    "[a",
      "a[",    "[!]",    "[!]]",    "[\\!]",   "*[[:digit:]]", "[[:punct:]]?", "?*?",  "a*b?c*",
      "[-]",   "[a-]*",  "[^a]",    ".t*",     "*.o",    ":x",      "[[]",    "[[:space:]]",
      "a\\",   "*\\",    "\\\\*",   "[\\]]",   "[\\]",   "[!\\]*",  "[a\\-z]", "\\[a]",  "*\\?"};
  const std::vector<std::string> names = {
      "",   "a",     "b",      "c",    "ab",    "abc",    "a*b",   "axbyc",  "]",    "-",  "!",
      "[",  "[a",    "a[",     "*",    "?x",    "a.b.c",  "x9",    ".",      "..",   ".text",
      "x.o", ":x",   " ",      "aab",  "a\\",   "aXbYcZ", "a\xe9", "\xe9",  "\\",  "\\]",
      "\\a", "a\\*b", "\\\\x", "\\[a]", "x\\y"};
  for (const std::string& p : patterns)
    for (const std::string& n : names) {
      EXPECT_EQ(glob_match(p.c_str(), n.c_str()), fnmatch(p.c_str(), n.c_str(), 0) == 0)
          << "pattern [" << p << "] name [" << n << "]";
      EXPECT_EQ(glob_match(p.c_str(), n.c_str(), Glob_backslash::literal),
                fnmatch(p.c_str(), n.c_str(), FNM_NOESCAPE) == 0)
          << "literal backslashes: pattern [" << p << "] name [" << n << "]";
    }
}

TEST(GlobMatch, PreparedPatternsTakeTheirShortCuts) {
  const Case cases[] = {
      {".text", ".text", true},          {".text", ".text.x", false},
      {"a\\b", "a\\b", true},            // no wildcard: compared as it stands
      {"a\\b", "ab", false},             {"*", "anything", true},
      {".rodata*", ".rodata", true},     {".rodata*", ".rodat", false},
      {"*.o", "main.o", true},           {"*.o", "o", false},
      {"*main.o", "main.o", true},       {".t?xt*", ".text.x", true},
      {"*\\*", "a*", true},              {"\\**", "*a", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Glob_pattern(c.pattern).matches(c.name), c.match) << c.pattern << " / " << c.name;
  // With literal backslashes a backslash is an ordinary byte of a prefix
  // or suffix.
  EXPECT_TRUE(Glob_pattern("a\\*", Glob_backslash::literal).matches("a\\b"));
  EXPECT_FALSE(Glob_pattern("a\\*", Glob_backslash::literal).matches("a*"));
  EXPECT_TRUE(Glob_pattern("*\\", Glob_backslash::literal).matches("x\\"));
  EXPECT_TRUE(Glob_pattern("x\\*y*", Glob_backslash::literal).matches("x\\Ay"));
  EXPECT_TRUE(Glob_pattern(".text").is_literal());
  EXPECT_FALSE(Glob_pattern(".text*").is_literal());
  // Prefix patterns say their prefix, so that a caller can look names up
  // in a sorted list instead of trying each.
  std::string fixed;
  EXPECT_TRUE(Glob_pattern(".text.*").is_prefix(&fixed));
  EXPECT_EQ(fixed, ".text.");
  EXPECT_TRUE(Glob_pattern("*").is_prefix(&fixed));
  EXPECT_EQ(fixed, "");
  EXPECT_FALSE(Glob_pattern(".t?xt*").is_prefix(&fixed));
  EXPECT_FALSE(Glob_pattern("\\**").is_prefix(&fixed));
  EXPECT_FALSE(Glob_pattern(".text").is_prefix(&fixed));
}

} // namespace
