// The script scanner.  At each position it takes the longest text a rule of
// the current state matches; among rules matching the same length the first
// in this order wins: comment opener, --defsym tokens, dollar-hexadecimal
// numbers, suffixed numbers, plain numbers, operators, keywords, MRI line
// rules, names, quoted strings, blanks, version-script rules.
#include "scriptlinker/scanner.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/alloc.h"
#include "scriptlinker/grammar-tokens.h"
#include "scriptlinker/messages.h"
#include "scriptlinker/settings.h"

namespace quarn::kestrin
{

// Line number within the current input, counted from its first_line; set to 0 once no input
// remains.
unsigned script_line_number;
// Set while a file of unknown kind is being read as a script; any invalid character then ends the
// run as "file not recognized".
bool lex_assumed_script;

namespace
{

// One entry of the input stack. text is a heap copy of the whole input, and pos is the offset of
// the next unread byte. resume_line and sysroot_mark keep this input's line and sysroot flag while
// a nested input runs, and are restored when it ends.
struct input_source {
  char* text;
  size_t length;
  size_t pos;
  const char* name;
  unsigned resume_line;
  int sysroot_mark;
};

// Nesting limit for includes and macros; pushing an eleventh input is reported as nested too
// deeply.
constexpr int max_inputs = 10;
input_source inputs[max_inputs];
int input_depth;

// Stack of saved scan states; a twenty-first push is reported as nested too deeply.
constexpr int max_saved_states = 20;
scan_state saved_states[max_saved_states];
int saved_state_depth;
scan_state state = scan_initial;
// Depth of braces opened inside a version node; going below 0 on '}' returns to the version-script
// state.
int version_nesting;

struct keyword {
  const char* text;
  int token;
};

// Keywords of scan_script, and of scan_wildcard minus LOG2CEIL, MAX and MIN. The lower-case
// entries are extra spellings of the same tokens.
const keyword script_keywords[] = {
    {"ABSOLUTE", ABSOLUTE},
    {"ADDR", ADDR},
    {"AFTER", AFTER},
    {"ALIGN", ALIGN_K},
    {"ALIGNOF", ALIGNOF},
    {"ALIGN_WITH_INPUT", ALIGN_WITH_INPUT},
    {"ASSERT", ASSERT_K},
    {"AS_NEEDED", AS_NEEDED},
    {"AT", AT},
    {"BEFORE", BEFORE},
    {"BIND", BIND},
    {"BLOCK", BLOCK},
    {"BYTE", BYTE},
    {"CONSTANT", CONSTANT},
    {"CONSTRUCTORS", CONSTRUCTORS},
    {"COPY", COPY},
    {"CREATE_OBJECT_SYMBOLS", CREATE_OBJECT_SYMBOLS},
    {"DATA_SEGMENT_ALIGN", DATA_SEGMENT_ALIGN},
    {"DATA_SEGMENT_END", DATA_SEGMENT_END},
    {"DATA_SEGMENT_RELRO_END", DATA_SEGMENT_RELRO_END},
    {"DEFINED", DEFINED},
    {"DSECT", DSECT},
    {"ENTRY", ENTRY},
    {"EXCLUDE_FILE", EXCLUDE_FILE},
    {"EXTERN", EXTERN},
    {"FILL", FILL},
    {"FLOAT", FLOAT},
    {"FORCE_COMMON_ALLOCATION", FORCE_COMMON_ALLOCATION},
    {"FORCE_GROUP_ALLOCATION", FORCE_GROUP_ALLOCATION},
    {"GROUP", GROUP},
    {"HIDDEN", HIDDEN},
    {"HLL", HLL},
    {"INCLUDE", INCLUDE},
    {"INFO", INFO},
    {"INHIBIT_COMMON_ALLOCATION", INHIBIT_COMMON_ALLOCATION},
    {"INPUT", INPUT},
    {"INPUT_SECTION_FLAGS", INPUT_SECTION_FLAGS},
    {"INSERT", INSERT_K},
    {"KEEP", KEEP},
    {"KESTRIN_FEATURE", KESTRIN_FEATURE},
    {"LENGTH", LENGTH},
    {"LOADADDR", LOADADDR},
    {"LOG2CEIL", LOG2CEIL},
    {"LONG", LONG},
    {"MAP", MAP},
    {"MAX", MAX_K},
    {"MEMORY", MEMORY},
    {"MIN", MIN_K},
    {"NEXT", NEXT},
    {"NOCROSSREFS", NOCROSSREFS},
    {"NOCROSSREFS_TO", NOCROSSREFS_TO},
    {"NOFLOAT", NOFLOAT},
    {"NOLOAD", NOLOAD},
    {"ONLY_IF_RO", ONLY_IF_RO},
    {"ONLY_IF_RW", ONLY_IF_RW},
    {"ORIGIN", ORIGIN},
    {"OUTPUT", OUTPUT},
    {"OUTPUT_ARCH", OUTPUT_ARCH},
    {"OUTPUT_FORMAT", OUTPUT_FORMAT},
    {"OVERLAY", OVERLAY},
    {"PHDRS", PHDRS},
    {"PROVIDE", PROVIDE},
    {"PROVIDE_HIDDEN", PROVIDE_HIDDEN},
    {"QUAD", QUAD},
    {"REGION_ALIAS", REGION_ALIAS},
    {"SEARCH_DIR", SEARCH_DIR},
    {"SECTIONS", SECTIONS},
    {"SEGMENT_START", SEGMENT_START},
    {"SHORT", SHORT},
    {"SIZEOF", SIZEOF},
    {"SIZEOF_HEADERS", SIZEOF_HEADERS},
    {"SORT", SORT_BY_NAME},
    {"SORT_BY_ALIGNMENT", SORT_BY_ALIGNMENT},
    {"SORT_BY_INIT_PRIORITY", SORT_BY_INIT_PRIORITY},
    {"SORT_BY_NAME", SORT_BY_NAME},
    {"SORT_NONE", SORT_NONE},
    {"SPECIAL", SPECIAL},
    {"SQUAD", SQUAD},
    {"STARTUP", STARTUP},
    {"SUBALIGN", SUBALIGN},
    {"SYSLIB", SYSLIB},
    {"TARGET", TARGET_K},
    {"VERSION", VERSIONK},
    {"absolute", ABSOLUTE},
    {"l", LENGTH},
    {"len", LENGTH},
    {"o", ORIGIN},
    {"org", ORIGIN},
    {"sizeof_headers", SIZEOF_HEADERS},
};

// Keywords recognised in scan_expression. Words missing here, such as SECTIONS, scan as plain
// names in that state.
const keyword expression_keywords[] = {
    {"ABSOLUTE", ABSOLUTE},
    {"ADDR", ADDR},
    {"ALIGN", ALIGN_K},
    {"ALIGNOF", ALIGNOF},
    {"ALIGN_WITH_INPUT", ALIGN_WITH_INPUT},
    {"ASSERT", ASSERT_K},
    {"AS_NEEDED", AS_NEEDED},
    {"AT", AT},
    {"BIND", BIND},
    {"BLOCK", BLOCK},
    {"CONSTANT", CONSTANT},
    {"COPY", COPY},
    {"DATA_SEGMENT_ALIGN", DATA_SEGMENT_ALIGN},
    {"DATA_SEGMENT_END", DATA_SEGMENT_END},
    {"DATA_SEGMENT_RELRO_END", DATA_SEGMENT_RELRO_END},
    {"DEFINED", DEFINED},
    {"DSECT", DSECT},
    {"EXCLUDE_FILE", EXCLUDE_FILE},
    {"GROUP", GROUP},
    {"HIDDEN", HIDDEN},
    {"INCLUDE", INCLUDE},
    {"INFO", INFO},
    {"INPUT_SECTION_FLAGS", INPUT_SECTION_FLAGS},
    {"KEEP", KEEP},
    {"LENGTH", LENGTH},
    {"LOADADDR", LOADADDR},
    {"LOG2CEIL", LOG2CEIL},
    {"MAX", MAX_K},
    {"MIN", MIN_K},
    {"NEXT", NEXT},
    {"NOCROSSREFS", NOCROSSREFS},
    {"NOCROSSREFS_TO", NOCROSSREFS_TO},
    {"NOLOAD", NOLOAD},
    {"ONLY_IF_RO", ONLY_IF_RO},
    {"ONLY_IF_RW", ONLY_IF_RW},
    {"ORIGIN", ORIGIN},
    {"OVERLAY", OVERLAY},
    {"PROVIDE", PROVIDE},
    {"PROVIDE_HIDDEN", PROVIDE_HIDDEN},
    {"SEGMENT_START", SEGMENT_START},
    {"SIZEOF", SIZEOF},
    {"SIZEOF_HEADERS", SIZEOF_HEADERS},
    {"SPECIAL", SPECIAL},
    {"SUBALIGN", SUBALIGN},
    {"absolute", ABSOLUTE},
    {"sizeof_headers", SIZEOF_HEADERS},
};

// MRI keywords, matched either in this all-upper-case spelling or in all lower case.
const keyword mri_keywords[] = {
    {"ABSOLUTE", ABSOLUTE}, {"ALIAS", ALIAS}, {"ALIGN", ALIGN_K}, {"ALIGNMOD", ALIGNMOD},
    {"BASE", BASE},         {"CASE", CASE},   {"CHIP", CHIP},     {"END", ENDWORD},
    {"EXTERN", EXTERN},     {"FORMAT", FORMAT}, {"LIST", LIST},   {"LOAD", LOAD},
    {"NAME", NAMEWORD},     {"ORDER", ORDER}, {"PUBLIC", PUBLIC}, {"SECT", SECT},
    {"START", START},       {"TRUNCATE", TRUNCATE},
};

// Keyword lookup by exact text, one hash table per vocabulary.
using keyword_map = std::unordered_map<std::string_view, int>;

// With skip_min_max set, LOG2CEIL, MAX and MIN are left out, so in scan_wildcard those words come
// back as NAME.
template <size_t N>
keyword_map make_map(const keyword (&table)[N], bool skip_min_max)
{
  keyword_map map;
  for (const keyword& k : table)
    if (!(skip_min_max && (k.token == LOG2CEIL || k.token == MAX_K || k.token == MIN_K)))
      map.emplace(k.text, k.token);
  return map;
}

// Token for the exact text, or 0 when the text is not a keyword of this map.
int find_in(const keyword_map& map, const char* text, size_t length)
{
  auto it = map.find(std::string_view(text, length));
  return it != map.end() ? it->second : 0;
}

// Mixed case does not match: "LOAD" and "load" are keywords, but "Load" is a name.
int find_mri_keyword(const char* text, size_t length)
{
  static const keyword_map upper = make_map(mri_keywords, false);
  static const keyword_map lower = [] {
    keyword_map map;
    // The map's keys are views into these strings, which are static so the keys stay valid for the
    // life of the map.
    static std::string lowered[sizeof mri_keywords / sizeof mri_keywords[0]];
    size_t i = 0;
    for (const keyword& k : mri_keywords) {
      for (const char* p = k.text; *p != '\0'; ++p)
        lowered[i] += static_cast<char>(tolower(static_cast<unsigned char>(*p)));
      map.emplace(lowered[i], k.token);
      ++i;
    }
    return map;
  }();
  int token = find_in(upper, text, length);
  return token != 0 ? token : find_in(lower, text, length);
}

bool is_letter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// '\0' is excluded because strchr would otherwise find the terminator of SET.
bool one_of(int c, const char* set) { return c != '\0' && strchr(set, c) != nullptr; }

// Characters that may start a name, by state; states without names return false. In scan_wildcard,
// digits and glob characters such as '*', '?' and '[' may also start one.
bool name_first(scan_state s, int c)
{
  switch (s) {
  case scan_wildcard:
    return is_letter(c) || is_digit(c) || one_of(c, "_.$/\\~-+:=,!?*[]^");
  case scan_input_list:
  case scan_script:
    return is_letter(c) || one_of(c, "_.$/\\~");
  case scan_expression:
  case scan_defsym:
    return is_letter(c) || one_of(c, "_.$\\");
  case scan_mri:
    return is_letter(c) || one_of(c, "_.$\\/~");
  default:
    return false;
  }
}

// Characters that may continue a name. In scan_script "a-b+c" is one name, but scan_defsym allows
// no '-', '+' or ':', so "a-1" scans as a name, '-' and a number.
bool name_rest(scan_state s, int c)
{
  switch (s) {
  case scan_wildcard:
    return name_first(s, c);
  case scan_input_list:
  case scan_script:
    return is_letter(c) || is_digit(c) || one_of(c, "_.$/\\~-+:=,[]");
  case scan_expression:
  case scan_mri:
    return is_letter(c) || is_digit(c) || one_of(c, "_.$/\\~-+:[]");
  case scan_defsym:
    return is_letter(c) || is_digit(c) || one_of(c, "_.$/\\~");
  default:
    return false;
  }
}

// Length of the name starting at P in state S, or 0 when its first character cannot start one.
size_t name_length(scan_state s, const char* p)
{
  if (!name_first(s, static_cast<unsigned char>(*p)))
    return 0;
  size_t n = 1;
  while (name_rest(s, static_cast<unsigned char>(p[n])))
    ++n;
  return n;
}

// The plain number form: $hex, 0xhex or decimal, with an optional K or M.
size_t plain_number_length(const char* p, bool dollar_allowed)
{
  // When "0x" has no hex digit after it, the decimal branch takes the lone "0", so "0xg" has
  // length 1. "4K" has length 2.
  size_t n = 0;
  if (p[0] == '$' && dollar_allowed && is_hex(static_cast<unsigned char>(p[1]))) {
    n = 1;
    while (is_hex(static_cast<unsigned char>(p[n])))
      ++n;
  } else if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && is_hex(static_cast<unsigned char>(p[2]))) {
    n = 2;
    while (is_hex(static_cast<unsigned char>(p[n])))
      ++n;
  } else if (is_digit(static_cast<unsigned char>(p[0]))) {
    n = 1;
    while (is_digit(static_cast<unsigned char>(p[n])))
      ++n;
  } else {
    return 0;
  }
  if (one_of(p[n], "KkMm"))
    ++n;
  return n;
}

// Hexadecimal digits followed by one of H h X x B b O o D d: the longest.
size_t suffixed_number_length(const char* p)
{
  // Each suffix letter seen after the digits so far records a possible end. Because B and D are
  // also hex digits, the scan continues past them. "1Bh" records ends 2 and 3 and returns 3;
  // "0x10" returns 2, so the plain form's length of 4 wins.
  size_t best = 0;
  size_t n = 0;
  while (is_hex(static_cast<unsigned char>(p[n]))) {
    ++n;
    if (one_of(p[n], "HhXxBbOoDd"))
      best = n + 1;
  }
  return best;
}

// Letters take values from 10 upward, so a number suffix always stops the conversion: 'h' is 17 in
// base 16, 'b' is 11 in base 2 and 'd' is 13 in base 10. Values beyond 64 bits wrap.
uint64_t scan_digits(const char* p, size_t length, int base)
{
  // Conversion stops at the first character that is not a digit of the base.
  uint64_t value = 0;
  for (size_t i = 0; i < length; ++i) {
    int c = static_cast<unsigned char>(p[i]);
    int d;
    if (is_digit(c))
      d = c - '0';
    else if (c >= 'a' && c <= 'z')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z')
      d = c - 'A' + 10;
    else
      break;
    if (d >= base)
      break;
    value = value * base + d;
  }
  return value;
}

void plain_number_value(const char* p, size_t n, token_value* value)
{
  size_t digits_end = n;
  int shift = 0;
  // K multiplies by 1024 and M by 1048576 through the final shift, so "4K" gives 4 << 10 = 4096.
  if (one_of(p[n - 1], "Kk")) {
    shift = 10;
    --digits_end;
  } else if (one_of(p[n - 1], "Mm")) {
    shift = 20;
    --digits_end;
  }
  if (p[0] == '$') {
    value->number = scan_digits(p + 1, digits_end - 1, 16);
  } else if (n >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    value->number = scan_digits(p + 2, digits_end - 2, 16);
    // Without a K or M suffix the hex digits are also kept as text in value->digits, so "0x1f"
    // keeps "1f". The buffer holds the digits_end - 2 digits plus a NUL.
    if (shift == 0)
      value->digits = [&] {
        auto* d = static_cast<char*>(xmalloc(digits_end - 1));
        memcpy(d, p + 2, digits_end - 2);
        d[digits_end - 2] = '\0';
        return d;
      }();
  } else if (p[0] == '0') {
    value->number = scan_digits(p, digits_end, 8);
  } else {
    value->number = scan_digits(p, digits_end, 10);
  }
  value->number <<= shift;
}

void suffixed_number_value(const char* p, size_t n, token_value* value)
{
  int base = 10;
  switch (p[n - 1]) {
  case 'H':
  case 'h':
  case 'X':
  case 'x':
    base = 16;
    break;
  case 'B':
  case 'b':
    base = 2;
    break;
  case 'O':
  case 'o':
    base = 8;
    break;
  default:
    base = 10;
    break;
  }
  // The suffix is counted in N but stops scan_digits, so "17o" is 15 and "101b" is 5.
  value->number = scan_digits(p, n, base);
}

struct operator_text {
  const char* text;
  int token;
};
// Each longer operator is listed before any shorter one with the same start, so the first match
// found is the longest: "<<=" wins over "<<" and "<=".
const operator_text multi_char_operators[] = {
    {"<<=", LSHIFTEQ}, {">>=", RSHIFTEQ}, {"||", OROR},     {"==", EQ},      {"!=", NE},
    {">=", GE},        {"<=", LE},        {"<<", LSHIFT},   {">>", RSHIFT},  {"+=", PLUSEQ},
    {"-=", MINUSEQ},   {"*=", MULTEQ},    {"/=", DIVEQ},    {"&=", ANDEQ},   {"|=", OREQ},
    {"&&", ANDAND},
};

// Returns 0 when P starts no operator; a single-character operator is returned as its own
// character code.
size_t operator_length(const char* p, int* token)
{
  if (!one_of(*p, ">,&|~!?*+-/%<=}{)(:;[]^"))
    return 0;
  for (const operator_text& op : multi_char_operators) {
    if (op.text[0] != *p)
      continue;
    size_t n = strlen(op.text);
    if (strncmp(p, op.text, n) == 0) {
      *token = op.token;
      return n;
    }
  }
  if (one_of(*p, ">,&|~!?*+-/%<=}{)(:;[]^")) {
    *token = static_cast<unsigned char>(*p);
    return 1;
  }
  return 0;
}

// Heap copy of N bytes plus a NUL; token text handed to the parser is such a copy.
char* copy_text(const char* p, size_t n)
{
  auto* s = static_cast<char*>(xmalloc(n + 1));
  memcpy(s, p, n);
  s[n] = '\0';
  return s;
}

// The innermost input, or null when the stack is empty.
input_source* current_input() { return input_depth > 0 ? &inputs[input_depth - 1] : nullptr; }

// Printable characters are shown as themselves and others as a three-digit octal escape, so byte 7
// shows as \007.
void report_invalid_char(int c, const char* suffix)
{
  if (lex_assumed_script) {
    msg_error(_("%F%s: file not recognized: %s\n"), lex_current_file(), _("file not recognized"));
  }
  char shown[8];
  if (isprint(c))
    snprintf(shown, sizeof shown, "%c", c);
  else
    snprintf(shown, sizeof shown, "\\%03o", c & 0xff);
  msg_error(_("%P:%pS: ignoring invalid character `%s'%s\n"), nullptr, shown, suffix);
}

// Saves the current state and switches to S; lex_pop_state restores the saved one.
void push_state(scan_state s)
{
  if (saved_state_depth >= max_saved_states)
    msg_error(_("%F%P:%pS: script constructs nested too deeply\n"), nullptr);
  saved_states[saved_state_depth++] = state;
  state = s;
}

// Records where the outer input stands so that the END path can resume its line count and sysroot
// flag. The new input starts at first_line, using only the low bit of sysroot_mark.
void push_input(char* text, size_t length, const char* name, unsigned first_line, int sysroot_mark)
{
  if (input_source* in = current_input()) {
    in->resume_line = script_line_number;
    in->sysroot_mark = input_flags_now.in_sysroot;
  }
  input_source& in = inputs[input_depth++];
  in.text = text;
  in.length = length;
  in.pos = 0;
  in.name = name;
  in.resume_line = 0;
  in.sysroot_mark = sysroot_mark & 1;
  input_flags_now.in_sysroot = sysroot_mark & 1;
  script_line_number = first_line;
}

} // namespace

// Reads the whole stream into one buffer before pushing it. Going past max_inputs and a read error
// are both reported.
void lex_push_include(FILE* stream, const char* name, int sysrooted)
{
  if (input_depth >= max_inputs)
    msg_error(_("%F:includes nested too deeply\n"));
  std::string text;
  char block[8192];
  size_t n;
  while ((n = fread(block, 1, sizeof block, stream)) > 0)
    text.append(block, n);
  if (ferror(stream))
    msg_error(_("%F%P: read in flex scanner failed\n"));
  char* buffer = copy_text(text.data(), text.size());
  push_input(buffer, text.size(), name, 1, sysrooted);
}

// Scans a copy of TEXT as a nested input, numbering its lines from first_line and inheriting the
// current sysroot flag.
void lex_push_string(const char* text, const char* name, unsigned first_line)
{
  if (input_depth >= max_inputs)
    msg_error(_("%F: macros nested too deeply\n"));
  push_input(xstrdup(text), strlen(text), name, first_line, input_flags_now.in_sysroot);
}

void lex_enter_wildcard() { push_state(scan_wildcard); }
void lex_enter_input_list() { push_state(scan_input_list); }
void lex_enter_expression() { push_state(scan_expression); }
void lex_enter_script() { push_state(scan_script); }
void lex_enter_defsym() { push_state(scan_defsym); }
void lex_enter_mri() { push_state(scan_mri); }
void lex_enter_version_start() { push_state(scan_version_start); }
void lex_enter_version_script() { push_state(scan_version_script); }

// Popping more states than were pushed is treated as a broken invariant.
void lex_pop_state()
{
  if (saved_state_depth == 0)
    kestrin_unreachable();
  state = saved_states[--saved_state_depth];
}

// With the stack empty this returns the name left in the bottom slot, which lex_reset sets to
// null.
const char* lex_current_file()
{
  if (input_depth == 0)
    return inputs[0].name;
  return inputs[input_depth - 1].name;
}

scan_state lex_current_state() { return state; }

// Returns the scanner to an empty input stack in scan_initial.
void lex_reset()
{
  input_depth = 0;
  inputs[0].name = nullptr;
  saved_state_depth = 0;
  state = scan_initial;
  version_nesting = 0;
  script_line_number = 0;
  lex_assumed_script = false;
}

// Fills VALUE and returns the next token, or 0 at the end of all input. Names carry a fresh heap
// copy in value->text, and numbers set value->number.
int lex_next_token(token_value* value)
{
  value->number = 0;
  value->digits = nullptr;
  value->text = nullptr;

  // A pending selector from 1 to 5 returns one start token that picks the grammar to parse. It
  // then clears itself, so scanning proceeds on the next call.
  switch (parser_start_selector) {
  case 0:
    break;
  case 1:
    parser_start_selector = 0;
    return INPUT_SCRIPT;
  case 2:
    parser_start_selector = 0;
    return INPUT_MRI_SCRIPT;
  case 3:
    parser_start_selector = 0;
    return INPUT_VERSION_SCRIPT;
  case 4:
    parser_start_selector = 0;
    return INPUT_DYNAMIC_LIST;
  case 5:
    parser_start_selector = 0;
    return INPUT_DEFSYM;
  default:
    kestrin_unreachable();
  }

  for (;;) {
    input_source* in = current_input();
    if (in == nullptr) {
      script_line_number = 0;
      return 0;
    }
    // When a nested input ends, the outer one resumes at its saved line and sysroot flag, and END
    // is returned so the parser can close the include. The end of the outermost input returns 0.
    if (in->pos >= in->length) {
      --input_depth;
      if (input_depth == 0) {
        script_line_number = 0;
        return 0;
      }
      in = current_input();
      script_line_number = in->resume_line;
      input_flags_now.in_sysroot = in->sysroot_mark;
      return END;
    }
    const char* p = in->text + in->pos;
    int c = static_cast<unsigned char>(*p);
    scan_state s = state;

    // In scan_initial no tokens are produced; each character is copied to stdout.
    if (s == scan_initial) {
      fputc(c, stdout);
      ++in->pos;
      continue;
    }

    // Blanks, newlines and comments.
    if (c == '\n') {
      ++in->pos;
      // In scan_defsym a newline is echoed and not counted. In scan_mri it is returned as a
      // NEWLINE token, because MRI statements end at line ends.
      if (s == scan_defsym) {
        fputc(c, stdout);
        continue;
      }
      ++script_line_number;
      if (s == scan_mri)
        return NEWLINE;
      continue;
    }
    // Blanks are not skipped in scan_defsym.
    if ((c == ' ' || c == '\t' || c == '\r') && s != scan_defsym) {
      ++in->pos;
      continue;
    }
    if (c == '/' && p[1] == '*' && s != scan_defsym && s != scan_mri) {
      size_t i = in->pos + 2;
      for (;;) {
        if (i + 1 >= in->length) {
          in->pos = in->length;
          msg_error(_("%F%P: EOF in comment\n"));
          return 0;
        }
        if (in->text[i] == '*' && in->text[i + 1] == '/')
          break;
        if (in->text[i] == '\n')
          ++script_line_number;
        ++i;
      }
      in->pos = i + 2;
      continue;
    }
    if (c == '#' && (s == scan_version_start || s == scan_version_script || s == scan_version_node)) {
      while (in->pos < in->length && in->text[in->pos] != '\n')
        ++in->pos;
      continue;
    }
    // An MRI '#' comment consumes its newline too, so no NEWLINE token is produced for that line.
    // A '*' or ';' followed by more text on the line makes the rest of the line a comment; a bare
    // one at the line end scans as an operator.
    if (s == scan_mri) {
      if (c == '#') {
        while (in->pos < in->length && in->text[in->pos] != '\n')
          ++in->pos;
        if (in->pos < in->length) {
          ++in->pos;
          ++script_line_number;
        }
        continue;
      }
      if ((c == '*' || c == ';') && p[1] != '\n' && p[1] != '\0') {
        while (in->pos < in->length && in->text[in->pos] != '\n')
          ++in->pos;
        continue;
      }
    }

    // The version-script states have vocabularies of their own.
    if (s == scan_version_start) {
      // Only '{' is accepted before a version script's body.
      if (c == '{') {
        ++in->pos;
        state = scan_version_script;
        return '{';
      }
      report_invalid_char(c, _(" in script"));
      ++in->pos;
      continue;
    }
    if (s == scan_version_script) {
      // '{' opens a version node with nesting reset to 0. Names at this level are version tags
      // made of letters, digits, '_' and '.'.
      if (c == '{') {
        ++in->pos;
        state = scan_version_node;
        version_nesting = 0;
        return '{';
      }
      if (one_of(c, "},:;")) {
        ++in->pos;
        return c;
      }
      if (is_letter(c) || one_of(c, "_.$")) {
        size_t n = 1;
        while (is_letter(static_cast<unsigned char>(p[n])) || is_digit(static_cast<unsigned char>(p[n])) ||
               one_of(p[n], "_."))
          ++n;
        value->text = copy_text(p, n);
        in->pos += n;
        return VERS_TAG;
      }
      report_invalid_char(c, _(" in script"));
      ++in->pos;
      continue;
    }
    if (s == scan_version_node) {
      if (c == '{') {
        ++in->pos;
        ++version_nesting;
        return '{';
      }
      // The '}' that matches the node's opening brace takes nesting to -1 and returns to the
      // version-script state. In "V1 { global: *; };" one '{' and one '}' enter and leave the
      // node, while an inner extern "C++" { ... } only moves nesting between 1 and 0.
      if (c == '}') {
        ++in->pos;
        if (--version_nesting < 0)
          state = scan_version_script;
        return '}';
      }
      // A quoted name is returned without its quotes. With no closing quote, the character falls
      // through to the rules below.
      if (c == '"') {
        const char* close = static_cast<const char*>(memchr(p + 1, '"', in->length - in->pos - 1));
        if (close != nullptr) {
          value->text = copy_text(p + 1, close - p - 1);
          in->pos += close - p + 1;
          return NAME;
        }
      }
      auto ident_char = [](int ch, bool first) {
        return is_letter(ch) || one_of(ch, "_.$!*-?[]\\^") || (!first && is_digit(ch));
      };
      // "::" pairs join an identifier, so "ns::f*" is one VERS_IDENTIFIER, and digits may not
      // begin one. global, local and extern are keywords only when they make up the whole
      // identifier.
      if (ident_char(c, true) || (c == ':' && p[1] == ':')) {
        size_t n = 0;
        for (;;) {
          if (p[n] == ':' && p[n + 1] == ':')
            n += 2;
          else if (ident_char(static_cast<unsigned char>(p[n]), n == 0))
            ++n;
          else
            break;
        }
        in->pos += n;
        if (n == 6 && memcmp(p, "global", 6) == 0)
          return GLOBAL;
        if (n == 5 && memcmp(p, "local", 5) == 0)
          return LOCAL;
        if (n == 6 && memcmp(p, "extern", 6) == 0)
          return EXTERN;
        value->text = copy_text(p, n);
        return VERS_IDENTIFIER;
      }
      if (one_of(c, ",:;")) {
        ++in->pos;
        return c;
      }
      report_invalid_char(c, _(" in script"));
      ++in->pos;
      continue;
    }

    // --defsym text: a number without the '$' form, a name, or one of '+', '-' and '='.
    if (s == scan_defsym) {
      size_t n = plain_number_length(p, false);
      if (n != 0) {
        plain_number_value(p, n, value);
        in->pos += n;
        return INT;
      }
      n = name_length(s, p);
      if (n != 0) {
        value->text = copy_text(p, n);
        in->pos += n;
        return NAME;
      }
      if (one_of(c, "+-=")) {
        ++in->pos;
        return c;
      }
      report_invalid_char(c, _(" in expression"));
      ++in->pos;
      continue;
    }

    // States 1, 2, 3, 4 and 6: the longest of the candidates, earlier
    // kinds winning ties.
    enum candidate { none, dollar_hex, suffixed, plain, op, word, lname, discard, quoted };
    candidate best = none;
    size_t best_length = 0;
    int op_token = 0;
    // A kind replaces the current best only when strictly longer, so the order of the offers below
    // is the tie order.
    auto offer = [&](candidate kind, size_t n) {
      if (n > best_length) {
        best = kind;
        best_length = n;
      }
    };
    // For example, in scan_script "-lc" offers the operator '-' with length 1 and an LNAME of
    // length 3; the LNAME wins and yields "c".
    bool numbers_here = s == scan_wildcard || s == scan_expression || s == scan_script || s == scan_mri;
    bool extended_numbers = s == scan_expression || s == scan_mri;
    // Needs at least one hex digit after the '$'.
    if (extended_numbers && c == '$') {
      size_t n = 1;
      while (is_hex(static_cast<unsigned char>(p[n])))
        ++n;
      if (n > 1)
        offer(dollar_hex, n);
    }
    if (extended_numbers)
      offer(suffixed, suffixed_number_length(p));
    if (numbers_here)
      offer(plain, plain_number_length(p, true));
    // In scan_input_list the only operators are '(', ')' and ','.
    if (s != scan_input_list)
      offer(op, operator_length(p, &op_token));
    else if (one_of(c, "(),"))
      offer(op, 1), op_token = c;
    offer(word, name_length(s, p));
    // In scan_input_list a word may start with '=', which stays part of the name.
    if (s == scan_input_list && c == '=') {
      size_t n = 1;
      while (name_rest(s, static_cast<unsigned char>(p[n])))
        ++n;
      offer(word, n);
    }
    if ((s == scan_input_list || s == scan_expression || s == scan_script) && c == '-' && p[1] == 'l') {
      size_t n = 2;
      while (name_rest(s, static_cast<unsigned char>(p[n])))
        ++n;
      if (n > 2)
        offer(lname, n);
    }
    // In expressions '/' cannot start a name, so "/DISCARD/" needs its own rule to beat the
    // operator '/'.
    if (s == scan_expression && strncmp(p, "/DISCARD/", 9) == 0)
      offer(discard, 9);
    // The offered length counts both quotes, but the NAME text excludes them. An unclosed quote
    // offers nothing.
    if (c == '"' && s != scan_mri) {
      const char* close = static_cast<const char*>(memchr(p + 1, '"', in->length - in->pos - 1));
      if (close != nullptr)
        offer(quoted, close - p + 1);
    }

    switch (best) {
    case none:
      ++in->pos;
      // In scan_input_list an unmatched character is echoed to stdout instead of being reported.
      if (s == scan_input_list) {
        fputc(c, stdout);
        continue;
      }
      report_invalid_char(c, s == scan_expression || s == scan_script ? _(" in expression")
                                                                     : _(" in script"));
      continue;
    case dollar_hex:
      value->number = scan_digits(p + 1, best_length - 1, 16);
      in->pos += best_length;
      return INT;
    case suffixed:
      suffixed_number_value(p, best_length, value);
      in->pos += best_length;
      return INT;
    case plain:
      plain_number_value(p, best_length, value);
      in->pos += best_length;
      return INT;
    case op:
      in->pos += best_length;
      return op_token;
    case word: {
      int token = 0;
      static const keyword_map script_map = make_map(script_keywords, false);
      static const keyword_map wildcard_map = make_map(script_keywords, true);
      static const keyword_map expression_map = make_map(expression_keywords, false);
      // Each state looks up its own vocabulary; in scan_input_list only AS_NEEDED is a keyword.
      if (s == scan_script)
        token = find_in(script_map, p, best_length);
      else if (s == scan_wildcard)
        token = find_in(wildcard_map, p, best_length);
      else if (s == scan_expression)
        token = find_in(expression_map, p, best_length);
      else if (s == scan_mri)
        token = find_mri_keyword(p, best_length);
      else if (s == scan_input_list && best_length == 9 && memcmp(p, "AS_NEEDED", 9) == 0)
        token = AS_NEEDED;
      in->pos += best_length;
      // An MRI LIST statement ignores the rest of its line.
      if (token == LIST && s == scan_mri) {
        while (in->pos < in->length && in->text[in->pos] != '\n')
          ++in->pos;
      }
      if (token != 0)
        return token;
      if (s == scan_wildcard && best_length >= 2 && p[0] == '/' && p[1] == '*') {
        // A name that opens a comment is a comment.
        in->pos -= best_length - 2;
        size_t i = in->pos;
        for (;;) {
          if (i + 1 >= in->length) {
            in->pos = in->length;
            msg_error(_("%F%P: EOF in comment\n"));
            return 0;
          }
          if (in->text[i] == '*' && in->text[i + 1] == '/')
            break;
          if (in->text[i] == '\n')
            ++script_line_number;
          ++i;
        }
        in->pos = i + 2;
        continue;
      }
      // A word that is not a keyword is returned as a NAME.
      value->text = copy_text(p, best_length);
      return NAME;
    }
    case lname:
      value->text = copy_text(p + 2, best_length - 2);
      in->pos += best_length;
      return LNAME;
    case discard:
      value->text = copy_text(p, best_length);
      in->pos += best_length;
      return NAME;
    case quoted:
      value->text = copy_text(p + 1, best_length - 2);
      in->pos += best_length;
      return NAME;
    }
  }
}

} // namespace quarn::kestrin
