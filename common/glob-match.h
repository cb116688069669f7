// Shell-style wildcard matching of names, byte by byte: no locale, no
// allocation per call. '*' matches any run of bytes ('/' and a leading '.'
// included), '?' one byte, '[...]' one byte of a set ('!' or '^' first
// negates; ranges by byte value; the classes [:alpha:] and the others in
// their ASCII meaning; ']' first is a member), a backslash quotes the next
// byte (unless the caller asks for backslashes as ordinary bytes), and a '['
// without its closing ']' is an ordinary byte.
#ifndef QUARN_COMMON_GLOB_MATCH_H
#define QUARN_COMMON_GLOB_MATCH_H

#include <cstddef>
#include <string>

namespace quarn
{

// How a pattern reads a backslash: as quoting the byte after it, or as an
// ordinary byte (inside sets too).
enum class Glob_backslash { quotes, literal };

// Whether NAME matches the wildcard PATTERN.
bool glob_match(const char* pattern, const char* name,
                Glob_backslash backslash = Glob_backslash::quotes);

// Whether PATTERN holds a wildcard character ('?', '*' or '[').
bool has_wildcard(const char* pattern);

// A pattern prepared once for many names. A pattern without wildcard
// characters is compared as it stands (a backslash in it is an ordinary
// byte); "*", "PREFIX*" and "*SUFFIX" over ordinary bytes are compared
// directly; any other goes through glob_match.
class Glob_pattern
{
 public:
  explicit Glob_pattern(const char* pattern, Glob_backslash backslash = Glob_backslash::quotes);

  bool matches(const char* name) const;
  bool is_literal() const { return this->kind_ == exact; }
  // Whether the pattern takes exactly the names that begin with *FIXED
  // ("*" and "PREFIX*" over ordinary bytes).
  bool is_prefix(std::string* fixed) const
  {
    if (this->kind_ != Kind::prefix && this->kind_ != Kind::any)
      return false;
    *fixed = this->fixed_;
    return true;
  }
  const char* pattern() const { return this->pattern_.c_str(); }

 private:
  enum Kind { exact, any, prefix, suffix, general };
  Kind kind_;
  Glob_backslash backslash_;
  std::string pattern_;
  // The ordinary bytes of a prefix or suffix pattern.
  std::string fixed_;
};

} // namespace quarn

#endif // QUARN_COMMON_GLOB_MATCH_H
