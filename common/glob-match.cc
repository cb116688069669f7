/*
 * Matches names against shell wildcards in one pass over the name, backing up only to the most
 * recent '*'. glob_match walks pattern and name together and hands each '[' to match_set, which
 * reads members through member_byte and classes through in_class, then reports a hit, a miss, an
 * unclosed set or a form it does not know. Glob_pattern sorts its pattern once in the constructor,
 * so matches uses plain byte comparisons for most kinds and calls glob_match only for the general
 * one.
 */
#include "common/glob-match.h"

#include <cstring>

namespace quarn
{

namespace
{

// NAME is the text between "[:" and ":]" and is not terminated, so each class word is compared by
// length; an unknown word clears *KNOWN, and match_set then fails the whole pattern.
bool in_class(const char* name, size_t length, unsigned char c, bool* known)
{
  auto is = [&](const char* word) { return length == strlen(word) && memcmp(name, word, length) == 0; };
  bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z', digit = c >= '0' && c <= '9';
  bool graph = c > 0x20 && c < 0x7f;
  *known = true;
  if (is("alpha"))
    return upper || lower;
  if (is("digit"))
    return digit;
  if (is("alnum"))
    return upper || lower || digit;
  if (is("upper"))
    return upper;
  if (is("lower"))
    return lower;
  if (is("space"))
    return c == ' ' || (c >= '\t' && c <= '\r');
  if (is("blank"))
    return c == ' ' || c == '\t';
  if (is("punct"))
    return graph && !upper && !lower && !digit;
  if (is("print"))
    return graph || c == ' ';
  if (is("graph"))
    return graph;
  if (is("cntrl"))
    return c < 0x20 || c == 0x7f;
  if (is("xdigit"))
    return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  *known = false;
  return false;
}

enum Set_result { set_no, set_yes, set_unclosed, set_invalid };

// One member byte of a set at P ('\\' quotes when ESCAPES, "[=c=]" and
// "[.c.]" name c); false when the form is not one this matcher knows.
bool member_byte(const char*& p, bool escapes, unsigned char* out)
{
  if (escapes && *p == '\\' && p[1] != '\0') {
    *out = static_cast<unsigned char>(p[1]);
    p += 2;
    return true;
  }
  // The bracketed forms hold exactly one byte: "[=a=]" gives 'a' and moves P past all five bytes,
  // while a longer one such as "[.ab.]" is refused below rather than read as ordinary bytes.
  if (*p == '[' && (p[1] == '=' || p[1] == '.') && p[2] != '\0' && p[3] == p[1] && p[4] == ']') {
    *out = static_cast<unsigned char>(p[2]);
    p += 5;
    return true;
  }
  if (*p == '[' && (p[1] == '=' || p[1] == '.'))
    return false;
  *out = static_cast<unsigned char>(*p++);
  return true;
}

// The set that starts after the '[' at P, against C; *END gets the byte
// after its ']'.
Set_result match_set(const char* p, unsigned char c, bool escapes, const char** end)
{
  bool negate = *p == '!' || *p == '^';
  if (negate)
    ++p;
  bool found = false;
  // A ']' straight after '[' or the negation mark is a member, so "[]a]" matches ']' or 'a'.
  bool first = true;
  for (;;) {
    if (*p == '\0')
      return set_unclosed;
    if (*p == ']' && !first)
      break;
    first = false;
    if (p[0] == '[' && p[1] == ':') {
      const char* close = strstr(p + 2, ":]");
      if (close == nullptr)
        return set_unclosed;
      bool known;
      if (in_class(p + 2, static_cast<size_t>(close - (p + 2)), c, &known))
        found = true;
      if (!known)
        return set_invalid;
      p = close + 2;
      continue;
    }
    unsigned char lo;
    if (!member_byte(p, escapes, &lo))
      return set_invalid;
    // A '-' before ']' or the end is a member, so "[a-]" takes 'a' and '-'; ranges compare
    // unsigned byte values, so "[z-a]" matches nothing.
    if (*p == '-' && p[1] != ']' && p[1] != '\0') {
      ++p;
      unsigned char hi;
      if (!member_byte(p, escapes, &hi))
        return set_invalid;
      if (lo <= c && c <= hi)
        found = true;
    } else if (lo == c) {
      found = true;
    }
  }
  *end = p + 1;
  return found != negate ? set_yes : set_no;
}

bool plain(const char* begin, const char* end, bool escapes)
{
  for (const char* p = begin; p != end; ++p)
    if (*p == '*' || *p == '?' || *p == '[' || (escapes && *p == '\\'))
      return false;
  return true;
}

} // namespace

bool has_wildcard(const char* pattern) { return strpbrk(pattern, "?*[") != nullptr; }

bool glob_match(const char* pattern, const char* name, Glob_backslash backslash)
{
  const bool escapes = backslash == Glob_backslash::quotes;
  const char* p = pattern;
  const char* n = name;
  // Where to go on after the last '*' when a later byte fails: the
  // pattern after the star and the next name byte to give to it.
  const char* star_p = nullptr;
  const char* star_n = nullptr;
  while (*n != '\0') {
    if (*p == '*') {
      // Trailing stars match whatever is left of the name at once.
      while (*p == '*')
        ++p;
      if (*p == '\0')
        return true;
      star_p = p;
      star_n = n;
      continue;
    }
    const char* next = p + 1;
    bool ok;
    unsigned char c = static_cast<unsigned char>(*n);
    if (*p == '?') {
      ok = true;
    } else if (*p == '[') {
      switch (match_set(p + 1, c, escapes, &next)) {
      case set_yes:
        ok = true;
        break;
      case set_no:
        ok = false;
        break;
      // An unclosed set leaves the '[' as an ordinary byte, moving on by that one byte only.
      case set_unclosed:
        next = p + 1;
        ok = c == '[';
        break;
      // An unknown class or bracketed form fails the whole match, even when a star could back up.
      default:
        return false;
      }
    } else if (escapes && *p == '\\') {
      // A trailing backslash matches nothing.
      if (p[1] == '\0')
        return false;
      ok = static_cast<unsigned char>(p[1]) == c;
      next = p + 2;
    } else {
      // A pattern used up while name bytes remain fails here, and may still back up to a star.
      ok = *p != '\0' && static_cast<unsigned char>(*p) == c;
    }
    if (ok) {
      p = next;
      ++n;
      continue;
    }
    if (star_p == nullptr)
      return false;
    // The pattern after the last star retries one name byte further on: for "a*c" against "abc",
    // 'c' fails on 'b', then the star takes 'b' and 'c' matches 'c'.
    p = star_p;
    n = ++star_n;
  }
  // With the name used up only stars may remain, so "ab*" matches "ab".
  while (*p == '*')
    ++p;
  return *p == '\0';
}

Glob_pattern::Glob_pattern(const char* pattern, Glob_backslash backslash)
  : kind_(general), backslash_(backslash), pattern_(pattern)
{
  const bool escapes = backslash == Glob_backslash::quotes;
  size_t length = this->pattern_.size();
  const char* text = this->pattern_.c_str();
  // Kinds are tried in order: "lib*" becomes a prefix "lib", "*.o" a suffix ".o", and "*a*" fails
  // both plain tests and stays general; a wildcard was found before text[length - 1] is read, so
  // LENGTH is at least 1.
  if (!has_wildcard(text))
    this->kind_ = exact;
  else if (this->pattern_ == "*")
    this->kind_ = any;
  else if (text[length - 1] == '*' && plain(text, text + length - 1, escapes)) {
    this->kind_ = prefix;
    this->fixed_.assign(text, length - 1);
  } else if (text[0] == '*' && plain(text + 1, text + length, escapes)) {
    this->kind_ = suffix;
    this->fixed_.assign(text + 1, length - 1);
  }
}

bool Glob_pattern::matches(const char* name) const
{
  switch (this->kind_) {
  case exact:
    return strcmp(this->pattern_.c_str(), name) == 0;
  case any:
    return true;
  case prefix:
    return strncmp(name, this->fixed_.data(), this->fixed_.size()) == 0;
  case suffix: {
    size_t length = strlen(name);
    // The length test comes first so the subtraction cannot point before NAME.
    return length >= this->fixed_.size() &&
           memcmp(name + length - this->fixed_.size(), this->fixed_.data(), this->fixed_.size()) == 0;
  }
  default:
    return glob_match(this->pattern_.c_str(), name, this->backslash_);
  }
}

} // namespace quarn
