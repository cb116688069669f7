// The tokenizer shared by linker scripts, version scripts, dynamic lists and
// --defsym texts. It reads the caller's text in place: string and number
// tokens are views into that buffer, which must outlive the parse.
#ifndef QUARN_LINKER_SCRIPT_SCRIPT_LEXER_H
#define QUARN_LINKER_SCRIPT_SCRIPT_LEXER_H

#include <cstddef>
#include <cstdint>

namespace quarn
{

// Terminal numbers of the script grammar. Single-character operators are
// their own character code.
enum Script_terminal
{
  SCRIPT_PLUSEQ = 258,
  SCRIPT_MINUSEQ = 259,
  SCRIPT_MULTEQ = 260,
  SCRIPT_DIVEQ = 261,
  SCRIPT_LSHIFTEQ = 262,
  SCRIPT_RSHIFTEQ = 263,
  SCRIPT_ANDEQ = 264,
  SCRIPT_OREQ = 265,
  SCRIPT_OROR = 266,
  SCRIPT_ANDAND = 267,
  SCRIPT_EQ = 268,
  SCRIPT_NE = 269,
  SCRIPT_LE = 270,
  SCRIPT_GE = 271,
  SCRIPT_LSHIFT = 272,
  SCRIPT_RSHIFT = 273,
  SCRIPT_UNARY = 274,
  SCRIPT_STRING = 275,
  SCRIPT_QUOTED_STRING = 276,
  SCRIPT_INTEGER = 277,
  SCRIPT_ABSOLUTE = 278,
  SCRIPT_ADDR = 279,
  SCRIPT_ALIGN_K = 280,
  SCRIPT_ALIGNOF = 281,
  SCRIPT_ASSERT_K = 282,
  SCRIPT_AS_NEEDED = 283,
  SCRIPT_AT = 284,
  SCRIPT_BIND = 285,
  SCRIPT_BLOCK = 286,
  SCRIPT_BYTE = 287,
  SCRIPT_CONSTANT = 288,
  SCRIPT_CONSTRUCTORS = 289,
  SCRIPT_COPY = 290,
  SCRIPT_CREATE_OBJECT_SYMBOLS = 291,
  SCRIPT_DATA_SEGMENT_ALIGN = 292,
  SCRIPT_DATA_SEGMENT_END = 293,
  SCRIPT_DATA_SEGMENT_RELRO_END = 294,
  SCRIPT_DEFINED = 295,
  SCRIPT_DSECT = 296,
  SCRIPT_ENTRY = 297,
  SCRIPT_EXCLUDE_FILE = 298,
  SCRIPT_EXTERN = 299,
  SCRIPT_FILL = 300,
  SCRIPT_FLOAT = 301,
  SCRIPT_FORCE_COMMON_ALLOCATION = 302,
  SCRIPT_GLOBAL = 303,
  SCRIPT_GROUP = 304,
  SCRIPT_HIDDEN = 305,
  SCRIPT_HLL = 306,
  SCRIPT_INCLUDE = 307,
  SCRIPT_INHIBIT_COMMON_ALLOCATION = 308,
  SCRIPT_INFO = 309,
  SCRIPT_INPUT = 310,
  SCRIPT_KEEP = 311,
  SCRIPT_LEN = 312,
  SCRIPT_LENGTH = 313,
  SCRIPT_LOADADDR = 314,
  SCRIPT_LOCAL = 315,
  SCRIPT_LONG = 316,
  SCRIPT_MAP = 317,
  SCRIPT_MAX_K = 318,
  SCRIPT_MEMORY = 319,
  SCRIPT_MIN_K = 320,
  SCRIPT_NEXT = 321,
  SCRIPT_NOCROSSREFS = 322,
  SCRIPT_NOFLOAT = 323,
  SCRIPT_NOLOAD = 324,
  SCRIPT_ONLY_IF_RO = 325,
  SCRIPT_ONLY_IF_RW = 326,
  SCRIPT_ORG = 327,
  SCRIPT_ORIGIN = 328,
  SCRIPT_OUTPUT = 329,
  SCRIPT_OUTPUT_ARCH = 330,
  SCRIPT_OUTPUT_FORMAT = 331,
  SCRIPT_OVERLAY = 332,
  SCRIPT_PHDRS = 333,
  SCRIPT_PROVIDE = 334,
  SCRIPT_PROVIDE_HIDDEN = 335,
  SCRIPT_QUAD = 336,
  SCRIPT_SEARCH_DIR = 337,
  SCRIPT_SECTIONS = 338,
  SCRIPT_SEGMENT_START = 339,
  SCRIPT_SHORT = 340,
  SCRIPT_SIZEOF = 341,
  SCRIPT_SIZEOF_HEADERS = 342,
  SCRIPT_SORT_BY_ALIGNMENT = 343,
  SCRIPT_SORT_BY_INIT_PRIORITY = 344,
  SCRIPT_SORT_BY_NAME = 345,
  SCRIPT_SPECIAL = 346,
  SCRIPT_SQUAD = 347,
  SCRIPT_STARTUP = 348,
  SCRIPT_SUBALIGN = 349,
  SCRIPT_SYSLIB = 350,
  SCRIPT_TARGET_K = 351,
  SCRIPT_TRUNCATE = 352,
  SCRIPT_VERSIONK = 353,
  SCRIPT_OPTION = 354,
  SCRIPT_PARSING_LINKER_SCRIPT = 355,
  SCRIPT_PARSING_VERSION_SCRIPT = 356,
  SCRIPT_PARSING_DEFSYM = 357,
  SCRIPT_PARSING_DYNAMIC_LIST = 358,
  SCRIPT_PARSING_SECTIONS_BLOCK = 359,
  SCRIPT_PARSING_SECTION_COMMANDS = 360,
  SCRIPT_PARSING_MEMORY_DEF = 361
};

// One token of script text.
class Script_token
{
 public:
  enum Kind
  {
    TOKEN_INVALID = 0,
    TOKEN_EOF = 1,
    TOKEN_STRING = 2,
    TOKEN_QUOTED_STRING = 3,
    TOKEN_OPERATOR = 4,
    TOKEN_INTEGER = 5
  };

  Script_token()
    : kind_(TOKEN_INVALID), value_(nullptr), value_length_(0), opcode_(0),
      line_(0), column_(0)
  { }

  Script_token(Kind kind, const char* value, size_t length, int opcode,
               int line, int column)
    : kind_(kind), value_(value), value_length_(length), opcode_(opcode),
      line_(line), column_(column)
  { }

  Kind kind() const { return this->kind_; }
  bool is_invalid() const { return this->kind_ == TOKEN_INVALID; }
  bool is_eof() const { return this->kind_ == TOKEN_EOF; }
  // For strings, quoted strings (without quotes) and integers (with suffix).
  const char* value() const { return this->value_; }
  size_t value_length() const { return this->value_length_; }
  int opcode() const { return this->opcode_; }
  int line() const { return this->line_; }
  int column() const { return this->column_; }

 private:
  Kind kind_;
  const char* value_;
  size_t value_length_;
  int opcode_;
  int line_;
  int column_;
};

class Script_lexer
{
 public:
  enum Mode
  {
    LINKER_SCRIPT = 0,
    EXPRESSION = 1,
    VERSION_SCRIPT = 2,
    DYNAMIC_LIST = 3
  };

  // TEXT holds LENGTH bytes followed by a NUL. START_TOKEN (0 for none) is
  // returned before any text is read.
  Script_lexer(const char* text, size_t length, Mode mode, int start_token)
    : text_(text), length_(length), cursor_(text), mode_(mode),
      pending_token_(start_token), token_(), lineno_(1), linestart_(text)
  { }

  Mode mode() const { return this->mode_; }
  void set_mode(Mode mode) { this->mode_ = mode; }

  // Scans and returns the next token, which also becomes the current one.
  const Script_token* scan_token();

  const Script_token* current_token() const { return &this->token_; }

  // The value of an integer token; saturates at the largest 64-bit value
  // and applies a K or M suffix.
  static uint64_t integer_value(const Script_token* token);

  // The keyword token that TEXT names in the keyword table of MODE, or 0.
  // The expression mode has no keywords.
  static int keyword_token(Mode mode, const char* text, size_t length);

 private:
  Script_token make_token(Script_token::Kind kind, const char* start,
                          const char* value, size_t length, int opcode) const;
  bool can_start_name(char c, char next) const;
  bool can_continue_name(const char* p, int* bytes) const;
  void gather_name(const char* start);

  const char* text_;
  size_t length_;
  const char* cursor_;
  Mode mode_;
  int pending_token_;
  Script_token token_;
  int lineno_;
  const char* linestart_;
};

} // namespace quarn

#endif // QUARN_LINKER_SCRIPT_SCRIPT_LEXER_H
