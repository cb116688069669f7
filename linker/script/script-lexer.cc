// Tokenizing script text. The character classes depend on the mode because
// the same bytes mean file names and patterns in a linker script, operators
// in an expression and C++ names in a version script.
#include "linker/script/script-lexer.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace quarn
{

namespace
{

// A keyword's spelling and the grammar terminal that the lexer returns for it in place of
// SCRIPT_STRING.
struct Keyword
{
  const char* name;
  int token;
};

// search_table bisects this table, so its entries must stay in the ascending order compare_keyword
// defines: byte order, with a shorter name before a longer one it prefixes (ALIGN before ALIGNOF).
// Uppercase sorts before lowercase, so the lowercase spellings come last. An entry out of place
// makes lookups of its neighbours miss.
const Keyword linker_script_keywords[] = {
  { "ABSOLUTE", SCRIPT_ABSOLUTE },
  { "ADDR", SCRIPT_ADDR },
  { "ALIGN", SCRIPT_ALIGN_K },
  { "ALIGNOF", SCRIPT_ALIGNOF },
  { "ASSERT", SCRIPT_ASSERT_K },
  { "AS_NEEDED", SCRIPT_AS_NEEDED },
  { "AT", SCRIPT_AT },
  { "BIND", SCRIPT_BIND },
  { "BLOCK", SCRIPT_BLOCK },
  { "BYTE", SCRIPT_BYTE },
  { "CONSTANT", SCRIPT_CONSTANT },
  { "CONSTRUCTORS", SCRIPT_CONSTRUCTORS },
  { "COPY", SCRIPT_COPY },
  { "CREATE_OBJECT_SYMBOLS", SCRIPT_CREATE_OBJECT_SYMBOLS },
  { "DATA_SEGMENT_ALIGN", SCRIPT_DATA_SEGMENT_ALIGN },
  { "DATA_SEGMENT_END", SCRIPT_DATA_SEGMENT_END },
  { "DATA_SEGMENT_RELRO_END", SCRIPT_DATA_SEGMENT_RELRO_END },
  { "DEFINED", SCRIPT_DEFINED },
  { "DSECT", SCRIPT_DSECT },
  { "ENTRY", SCRIPT_ENTRY },
  { "EXCLUDE_FILE", SCRIPT_EXCLUDE_FILE },
  { "EXTERN", SCRIPT_EXTERN },
  { "FILL", SCRIPT_FILL },
  { "FLOAT", SCRIPT_FLOAT },
  { "FORCE_COMMON_ALLOCATION", SCRIPT_FORCE_COMMON_ALLOCATION },
  { "GROUP", SCRIPT_GROUP },
  { "HIDDEN", SCRIPT_HIDDEN },
  { "HLL", SCRIPT_HLL },
  { "INCLUDE", SCRIPT_INCLUDE },
  { "INFO", SCRIPT_INFO },
  { "INHIBIT_COMMON_ALLOCATION", SCRIPT_INHIBIT_COMMON_ALLOCATION },
  { "INPUT", SCRIPT_INPUT },
  { "KEEP", SCRIPT_KEEP },
  { "LENGTH", SCRIPT_LENGTH },
  { "LOADADDR", SCRIPT_LOADADDR },
  { "LONG", SCRIPT_LONG },
  { "MAP", SCRIPT_MAP },
  { "MAX", SCRIPT_MAX_K },
  { "MEMORY", SCRIPT_MEMORY },
  { "MIN", SCRIPT_MIN_K },
  { "NEXT", SCRIPT_NEXT },
  { "NOCROSSREFS", SCRIPT_NOCROSSREFS },
  { "NOFLOAT", SCRIPT_NOFLOAT },
  { "NOLOAD", SCRIPT_NOLOAD },
  { "ONLY_IF_RO", SCRIPT_ONLY_IF_RO },
  { "ONLY_IF_RW", SCRIPT_ONLY_IF_RW },
  { "OPTION", SCRIPT_OPTION },
  { "ORIGIN", SCRIPT_ORIGIN },
  { "OUTPUT", SCRIPT_OUTPUT },
  { "OUTPUT_ARCH", SCRIPT_OUTPUT_ARCH },
  { "OUTPUT_FORMAT", SCRIPT_OUTPUT_FORMAT },
  { "OVERLAY", SCRIPT_OVERLAY },
  { "PHDRS", SCRIPT_PHDRS },
  { "PROVIDE", SCRIPT_PROVIDE },
  { "PROVIDE_HIDDEN", SCRIPT_PROVIDE_HIDDEN },
  { "QUAD", SCRIPT_QUAD },
  { "SEARCH_DIR", SCRIPT_SEARCH_DIR },
  { "SECTIONS", SCRIPT_SECTIONS },
  { "SEGMENT_START", SCRIPT_SEGMENT_START },
  { "SHORT", SCRIPT_SHORT },
  { "SIZEOF", SCRIPT_SIZEOF },
  { "SIZEOF_HEADERS", SCRIPT_SIZEOF_HEADERS },
  { "SORT", SCRIPT_SORT_BY_NAME },
  { "SORT_BY_ALIGNMENT", SCRIPT_SORT_BY_ALIGNMENT },
  { "SORT_BY_INIT_PRIORITY", SCRIPT_SORT_BY_INIT_PRIORITY },
  { "SORT_BY_NAME", SCRIPT_SORT_BY_NAME },
  { "SPECIAL", SCRIPT_SPECIAL },
  { "SQUAD", SCRIPT_SQUAD },
  { "STARTUP", SCRIPT_STARTUP },
  { "SUBALIGN", SCRIPT_SUBALIGN },
  { "SYSLIB", SCRIPT_SYSLIB },
  { "TARGET", SCRIPT_TARGET_K },
  { "TRUNCATE", SCRIPT_TRUNCATE },
  { "VERSION", SCRIPT_VERSIONK },
  { "global", SCRIPT_GLOBAL },
  { "l", SCRIPT_LENGTH },
  { "len", SCRIPT_LENGTH },
  { "local", SCRIPT_LOCAL },
  { "o", SCRIPT_ORIGIN },
  { "org", SCRIPT_ORIGIN },
  { "sizeof_headers", SCRIPT_SIZEOF_HEADERS },
};

// The only words a version script reserves; every other name there is a symbol or version name.
const Keyword version_script_keywords[] = {
  { "extern", SCRIPT_EXTERN },
  { "global", SCRIPT_GLOBAL },
  { "local", SCRIPT_LOCAL },
};

// A dynamic list reserves only extern.
const Keyword dynamic_list_keywords[] = {
  { "extern", SCRIPT_EXTERN },
};

// Compares a keyword with a (pointer, length) text by bytes, shorter first
// on a common prefix, which is the order of the tables above.
int
compare_keyword(const char* keyword, const char* text, size_t length)
{
  // The text is not NUL-terminated, so the comparison is bounded by both lengths. Example: "ALIGN"
  // against "ALIGNOF" compares five equal bytes, then 5 < 7 gives -1.
  size_t klen = strlen(keyword);
  int c = memcmp(keyword, text, std::min(klen, length));
  if (c != 0)
    return c;
  if (klen == length)
    return 0;
  return klen < length ? -1 : 1;
}

int
search_table(const Keyword* table, size_t count, const char* text, size_t length)
{
  // Bisection over the half-open range [lo, hi). Each step keeps the match, if any, inside the
  // range, so the loop ends after about log2(count) probes.
  size_t lo = 0;
  size_t hi = count;
  while (lo < hi)
    {
      // Written as lo plus half the gap so the sum cannot overflow.
      size_t mid = lo + (hi - lo) / 2;
      int c = compare_keyword(table[mid].name, text, length);
      if (c == 0)
        return table[mid].token;
      if (c < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
  // No keyword. Every grammar terminal is 258 or more, so 0 cannot be mistaken for a token.
  return 0;
}

bool
is_letter(char c)
{
  // ASCII ranges only, independent of the locale.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool
is_digit(char c)
{
  return c >= '0' && c <= '9';
}

bool
is_hex_digit(char c)
{
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether C may follow `*`, `[` or `~` for them to start a name in a linker
// script.
bool
is_name_follower(char c)
{
  // Digits are allowed here, so "*1" starts a name even though a digit cannot start one.
  if (is_letter(c) || is_digit(c))
    return true;
  // strchr would find the string's own terminator for a NUL, so NUL is excluded first; otherwise
  // the end of the text would count as a name character.
  return c != '\0' && strchr("$*+,-./:=?[\\]_~", c) != nullptr;
}

} // anonymous namespace

int
Script_lexer::keyword_token(Mode mode, const char* text, size_t length)
{
  // Each mode has its own reserved words, so "SECTIONS" is a keyword in a linker script but a
  // plain name in a version script.
  switch (mode)
    {
    case LINKER_SCRIPT:
      return search_table(linker_script_keywords,
                          sizeof linker_script_keywords / sizeof linker_script_keywords[0],
                          text, length);
    case VERSION_SCRIPT:
      return search_table(version_script_keywords,
                          sizeof version_script_keywords / sizeof version_script_keywords[0],
                          text, length);
    case DYNAMIC_LIST:
      return search_table(dynamic_list_keywords,
                          sizeof dynamic_list_keywords / sizeof dynamic_list_keywords[0],
                          text, length);
    case EXPRESSION:
      break;
    }
  // An expression (as from --defsym) reserves nothing.
  return 0;
}

Script_token
Script_lexer::make_token(Script_token::Kind kind, const char* start,
                         const char* value, size_t length, int opcode) const
{
  // Columns are 1-based from the start of the current line: a token whose first byte is the third
  // byte of its line gets column 3.
  return Script_token(kind, value, length, opcode, this->lineno_,
                      static_cast<int>(start - this->linestart_) + 1);
}

bool
Script_lexer::can_start_name(char c, char next) const
{
  // These start a name in every mode, including expressions. Digits never do, which leaves them to
  // integers.
  if (c == '$' || c == '.' || c == '_' || is_letter(c))
    return true;
  switch (c)
    {
    case '/':
    case '\\':
      // Lets file names such as /usr/lib/libc.so be single tokens in a linker script; in other
      // modes these are operators.
      return this->mode_ == LINKER_SCRIPT;
    case '*':
    case '[':
      if (this->mode_ == VERSION_SCRIPT || this->mode_ == DYNAMIC_LIST)
        return true;
      // In a linker script, "*.o" starts a pattern name, while "*(" or "* " leaves * to the
      // operator scanner as multiplication or a bare wildcard.
      return this->mode_ == LINKER_SCRIPT && is_name_follower(next);
    case '~':
      return this->mode_ == LINKER_SCRIPT && is_name_follower(next);
    default:
      return false;
    }
}

// Whether the bytes at P continue a name; *BYTES gets how many they take.
bool
Script_lexer::can_continue_name(const char* p, int* bytes) const
{
  char c = *p;
  *bytes = 1;
  // Digits continue a name, so "a1" is one token while "1a" is an integer followed by a name.
  if (c == '$' || c == '.' || c == '_' || is_letter(c) || is_digit(c))
    return true;
  // Expressions stop a name at any operator character, so "a-b" is three tokens there, but one
  // name in the other modes.
  if (this->mode_ == EXPRESSION)
    return false;
  switch (c)
    {
    // Wildcard and range characters continue names in every non-expression mode, so "foo*" and
    // "[ab]x" stay whole.
    case '*':
    case '-':
    case '?':
    case '[':
    case ']':
      return true;
    case '+':
    case ',':
    case '/':
    case '=':
    case '\\':
    case '~':
      // Only linker-script file names and patterns may contain these, e.g. "a+b.o" or "dir/x.o".
      return this->mode_ == LINKER_SCRIPT;
    case ':':
      if (this->mode_ == LINKER_SCRIPT)
        return true;
      // Outside a linker script a single ':' ends the name, so "global:" splits, while "::" is
      // taken whole, so "std::string" in a version script is one name.
      if (p[1] == ':')
        {
          *bytes = 2;
          return true;
        }
      return false;
    case '^':
      // EXPRESSION returned above, so this holds only for version scripts and dynamic lists.
      return this->mode_ != LINKER_SCRIPT;
    default:
      return false;
    }
}

const Script_token*
Script_lexer::scan_token()
{
  // The start token, which tells the grammar what kind of text follows, comes out once before any
  // text is read; it has no position, so its line and column are 0.
  if (this->pending_token_ != 0)
    {
      this->token_ = Script_token(Script_token::TOKEN_OPERATOR, nullptr, 0,
                                  this->pending_token_, 0, 0);
      this->pending_token_ = 0;
      return &this->token_;
    }

  const char* p = this->cursor_;
  // The text ends in a NUL at END. A NUL before END is an embedded byte, not the end of input.
  const char* const end = this->text_ + this->length_;
  for (;;)
    {
      // Blanks.
      while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        {
          if (*p == '\n')
            {
              ++this->lineno_;
              // The next line's columns are counted from the byte after the newline.
              this->linestart_ = p + 1;
            }
          ++p;
        }

      // The cursor is left on the NUL, so every later scan returns the same EOF or invalid token.
      if (*p == '\0')
        {
          this->cursor_ = p;
          if (p < end)
            this->token_ = this->make_token(Script_token::TOKEN_INVALID, p, nullptr, 0, 0);
          else
            this->token_ = this->make_token(Script_token::TOKEN_EOF, p, nullptr, 0, 0);
          return &this->token_;
        }

      if (p[0] == '/' && p[1] == '*')
        {
          const char* start = p;
          int start_line = this->lineno_;
          const char* start_linestart = this->linestart_;
          p += 2;
          // Reading p[1] stays in bounds: p[0] is not NUL here, so p[1] is at most the terminator.
          while (!(p[0] == '*' && p[1] == '/'))
            {
              if (*p == '\0')
                {
                  // Report the comment where it began.
                  this->cursor_ = p;
                  this->token_ = Script_token(Script_token::TOKEN_INVALID, nullptr, 0, 0,
                                              start_line,
                                              static_cast<int>(start - start_linestart) + 1);
                  return &this->token_;
                }
              if (*p == '\n')
                {
                  ++this->lineno_;
                  this->linestart_ = p + 1;
                }
              ++p;
            }
          p += 2;
          continue;
        }

      if (*p == '#')
        {
          // A '#' comment runs to the end of the line; the newline is left for the blank loop.
          while (*p != '\n' && *p != '\0')
            ++p;
          // The newline itself is counted by the blank skipping above.
          continue;
        }
      break;
    }

  const char* start = p;
  // p[1] is readable because p[0] is not NUL. Names are tried first, so a name character always
  // wins over an operator reading of the same byte.
  if (this->can_start_name(p[0], p[1]))
    {
      int bytes;
      ++p;
      while (this->can_continue_name(p, &bytes))
        p += bytes;
      this->cursor_ = p;
      this->token_ = this->make_token(Script_token::TOKEN_STRING, start, start,
                                      p - start, 0);
      return &this->token_;
    }

  if (*p == '"')
    {
      ++p;
      // No escapes are recognized, and a quoted string may not span lines.
      while (*p != '"' && *p != '\n' && p < end)
        ++p;
      // An unterminated string is invalid at its opening quote, with the cursor on the newline or
      // NUL that stopped it.
      if (*p != '"')
        {
          this->cursor_ = p;
          this->token_ = this->make_token(Script_token::TOKEN_INVALID, start, nullptr, 0, 0);
          return &this->token_;
        }
      // The value excludes both quotes: "\"ab\"" gives a view of length 2 starting after the first
      // quote.
      this->cursor_ = p + 1;
      this->token_ = this->make_token(Script_token::TOKEN_QUOTED_STRING, start, start + 1,
                                      p - start - 1, 0);
      return &this->token_;
    }

  if (is_digit(*p))
    {
      // "0x1F" is one token. "0xg" is an integer "0", then the name "xg".
      if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        {
          if (is_hex_digit(p[2]))
            {
              p += 2;
              while (is_hex_digit(*p))
                ++p;
            }
          else
            {
              // A lone 0; the x begins the next token.
              ++p;
              this->cursor_ = p;
              this->token_ = this->make_token(Script_token::TOKEN_INTEGER, start, start, 1, 0);
              return &this->token_;
            }
        }
      else
        {
          while (is_digit(*p))
            ++p;
        }
      // One size suffix is kept in the token text: "16K" is a single token whose value
      // integer_value later multiplies by 1024.
      if (*p == 'K' || *p == 'k' || *p == 'M' || *p == 'm')
        ++p;
      this->cursor_ = p;
      this->token_ = this->make_token(Script_token::TOKEN_INTEGER, start, start, p - start, 0);
      return &this->token_;
    }

  // Operators, longest first.
  int opcode = 0;
  int bytes = 1;
  // Longest match first: "<<=" beats "<<", which in the table below beats a single '<'.
  if (p[0] == '<' && p[1] == '<' && p[2] == '=')
    opcode = SCRIPT_LSHIFTEQ, bytes = 3;
  else if (p[0] == '>' && p[1] == '>' && p[2] == '=')
    opcode = SCRIPT_RSHIFTEQ, bytes = 3;
  else
    {
      static const struct { char a, b; int code; } twos[] = {
        { '<', '=', SCRIPT_LE }, { '<', '<', SCRIPT_LSHIFT },
        { '>', '=', SCRIPT_GE }, { '>', '>', SCRIPT_RSHIFT },
        { '!', '=', SCRIPT_NE }, { '&', '=', SCRIPT_ANDEQ },
        { '&', '&', SCRIPT_ANDAND }, { '*', '=', SCRIPT_MULTEQ },
        { '+', '=', SCRIPT_PLUSEQ }, { '-', '=', SCRIPT_MINUSEQ },
        { '/', '=', SCRIPT_DIVEQ }, { '=', '=', SCRIPT_EQ },
        { '|', '=', SCRIPT_OREQ }, { '|', '|', SCRIPT_OROR },
      };
      for (const auto& t : twos)
        if (p[0] == t.a && p[1] == t.b)
          {
            opcode = t.code;
            bytes = 2;
            break;
          }
      // A NUL cannot reach this strchr, because the NUL case returned earlier, so the terminator
      // never matches. A single-character opcode is the character's own code.
      if (opcode == 0 && strchr("!%&()*+,-/:;<=>?[]^{|}~", *p) != nullptr)
        opcode = static_cast<unsigned char>(*p);
    }

  // The cursor is not advanced past the bad byte, so another scan reports the same byte again.
  if (opcode == 0)
    {
      this->cursor_ = p;
      this->token_ = this->make_token(Script_token::TOKEN_INVALID, start, nullptr, 0, 0);
      return &this->token_;
    }
  this->cursor_ = p + bytes;
  this->token_ = this->make_token(Script_token::TOKEN_OPERATOR, start, nullptr, 0, opcode);
  return &this->token_;
}

uint64_t
Script_lexer::integer_value(const Script_token* token)
{
  // Example: "4K" has length 2; the suffix sets the multiplier to 1024 and leaves "4", so the
  // result is 4096.
  const char* text = token->value();
  size_t length = token->value_length();
  uint64_t multiplier = 1;
  if (length > 0)
    {
      char last = text[length - 1];
      if (last == 'K' || last == 'k')
        multiplier = 1024, --length;
      else if (last == 'M' || last == 'm')
        multiplier = 1024 * 1024, --length;
    }

  // The token is a view into the script; convert a bounded copy.
  char buf[64];
  // The copy needs room for its NUL.
  if (length >= sizeof buf)
    return UINT64_MAX * multiplier;
  memcpy(buf, text, length);
  buf[length] = '\0';
  errno = 0;
  char* endp;
  // A leading 0 makes the text octal; digits 8 and 9 then stop the
  // conversion, and what was read so far is the value.
  unsigned long long v = strtoull(buf, &endp, 0);
  // Out-of-range text saturates before the suffix multiplier is applied.
  if (errno == ERANGE)
    v = UINT64_MAX;
  return static_cast<uint64_t>(v) * multiplier;
}

} // namespace quarn
