// Demangler for D symbols ("_D" names).  The symbol's scope, the
// parameter lists of functions and the modifiers of member functions are
// printed; the symbol's own type is read and dropped.  Parts of a result
// are built in separate buffers when the printed order differs from the
// mangled order.

#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "demangle.h"

// A growable text buffer; storage comes from xmalloc and xrealloc.
struct d_demangle_buffer
{
  // start stays null until the first need call. After that, start <= end <= capacity_end always
  // holds. The text carries no terminating NUL until release writes one.
  char* start = nullptr;
  char* end = nullptr;        // end of the text
  // One past the last allocated byte; capacity_end - end is the room left for appends.
  char* capacity_end = nullptr;

  d_demangle_buffer() = default;
  // Copying is deleted because the destructor frees start, so two copies would free the same
  // storage.
  d_demangle_buffer(const d_demangle_buffer&) = delete;
  d_demangle_buffer& operator=(const d_demangle_buffer&) = delete;
  ~d_demangle_buffer() { free(this->start); }

  size_t length() const { return this->end - this->start; }

  // Ensures room for N more characters past end. The first allocation is at least 32 bytes. Growth
  // reallocates to twice the used length plus N: with 30 used in 32 bytes, need(10) gives 80.
  // Storage may move, so no pointer into the buffer may be kept across a call that appends.
  void need(size_t n)
  {
    if (this->start == nullptr)
      {
        size_t size = n < 32 ? 32 : n;
        this->start = static_cast<char*>(xmalloc(size));
        this->end = this->start;
        this->capacity_end = this->start + size;
      }
    else if (static_cast<size_t>(this->capacity_end - this->end) < n)
      {
        // The used length is taken before xrealloc because start may move; end is then rebuilt
        // from the new start.
        size_t used = this->length();
        size_t size = 2 * (used + n);
        this->start = static_cast<char*>(xrealloc(this->start, size));
        this->end = this->start + used;
        this->capacity_end = this->start + size;
      }
  }

  void append(const char* s, size_t n)
  {
    // Returning early on an empty piece lets callers pass the null start of a never-used buffer,
    // as function_type does with empty attribute or argument buffers.
    if (n == 0)
      return;
    this->need(n);
    memcpy(this->end, s, n);
    this->end += n;
  }

  void append(const char* s) { this->append(s, strlen(s)); }

  // Inserts S before the existing text. It is used by prefix_special to put "initializer for " and
  // similar in front of a qualified name.
  void prepend(const char* s)
  {
    size_t n = strlen(s);
    if (n == 0)
      return;
    this->need(n);
    // memmove, not memcpy, because the shifted text overlaps its own destination.
    memmove(this->start + n, this->start, this->length());
    memcpy(this->start, s, n);
    this->end += n;
  }

  // Cuts the text back to LEN characters (never grows it).
  void set_length(size_t len)
  {
    if (len < this->length())
      this->end = this->start + len;
  }

  // Hands the NUL-terminated text to the caller.
  char* release()
  {
    // need(1) reserves the NUL's byte. It also allocates when nothing was ever appended, so
    // release never returns null. The fields are then cleared, so the destructor frees nothing and
    // the caller owns the text.
    this->need(1);
    *this->end = '\0';
    char* text = this->start;
    this->start = this->end = this->capacity_end = nullptr;
    return text;
  }
};

namespace
{

typedef d_demangle_buffer Buffer;

// What the name being parsed is; steers identifier and length handling.
enum Symbol_kind
{
  // Only parse_mangle tests for KIND_TOP_LEVEL: such a parse must end exactly at the symbol's NUL.
  KIND_TOP_LEVEL,
  KIND_FUNCTION,
  KIND_TYPE_NAME,
  KIND_TEMPLATE_IDENT,
  // identifier treats KIND_TEMPLATE_PARAM specially by trying several splits of the length digits.
  // The other kinds behave alike there.
  KIND_TEMPLATE_PARAM
};

// Deepest nesting of types, values and symbols followed, so that no input
// can exhaust the stack.
constexpr int nesting_limit = 2048;

// Plain ASCII tests, independent of the C locale.
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_xdigit(char c)
{
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Shared state for one demangling: depth is updated by every Depth guard in the recursive methods.
// text_end must be set before parse_mangle runs, since identifier measures lengths against it.
struct Parser
{
  int depth = 0;
  const char* text_end = nullptr;   // the NUL that ends the symbol

  const char* parse_mangle(Buffer* decl, const char* mangled,
                           Symbol_kind kind);
  const char* parse_qualified(Buffer* decl, const char* mangled,
                              Symbol_kind kind);
  const char* identifier(Buffer* decl, const char* mangled,
                         Symbol_kind kind);
  const char* parse_template(Buffer* decl, const char* mangled, long len);
  const char* template_args(Buffer* decl, const char* mangled);
  const char* type(Buffer* decl, const char* mangled);
  const char* function_type(Buffer* decl, const char* mangled);
  const char* function_args(Buffer* decl, const char* mangled);
  const char* value(Buffer* decl, const char* mangled, const char* name,
                    char type);
  const char* parse_tuple(Buffer* decl, const char* mangled);
  const char* parse_array_literal(Buffer* decl, const char* mangled);
  const char* parse_assoc_array(Buffer* decl, const char* mangled);
  const char* parse_struct_literal(Buffer* decl, const char* mangled,
                                   const char* name);
};

// Scope guard over Parser::depth. The constructor counts a level even when the limit is passed,
// and the destructor undoes it on every return path. Callers check ok() right after construction
// and return null when it is false.
class Depth
{
 public:
  explicit Depth(Parser* p) : p_(p) { ++p->depth; }
  ~Depth() { --this->p_->depth; }
  bool ok() const { return this->p_->depth <= nesting_limit; }

 private:
  Parser* p_;
};

// Decimal digits into *RET.  Null when there is no digit, when the number
// runs to the end of the text, or when it does not fit in 32 bits.
const char* parse_number(const char* mangled, long* ret)
{
  // For "12ab" this stores 12 and returns a pointer to 'a'. The value is checked after each digit,
  // so an over-long run fails instead of wrapping. A number that ends the text is rejected, since
  // every length or count must be followed by more symbol.
  if (mangled == nullptr || !is_digit(*mangled))
    return nullptr;
  long value = 0;
  while (is_digit(*mangled))
    {
      value = value * 10 + (*mangled - '0');
      if (value > INT_MAX)
        return nullptr;
      ++mangled;
    }
  if (*mangled == '\0')
    return nullptr;
  *ret = value;
  return mangled;
}

// Two hex digits into *RET.
const char* parse_hex_byte(const char* mangled, char* ret)
{
  // The second digit is read only when the first is a hex digit, so a NUL is never passed. "4a"
  // gives 4 * 16 + 10 = 74.
  if (mangled == nullptr || !is_xdigit(mangled[0]) || !is_xdigit(mangled[1]))
    return nullptr;
  int value = 0;
  for (int i = 0; i < 2; ++i)
    {
      char c = mangled[i];
      int digit = is_digit(c) ? c - '0'
                  : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : c - 'A' + 10;
      value = value * 16 + digit;
    }
  *ret = static_cast<char>(value);
  return mangled + 2;
}

// The letters call_convention accepts; used to spot a function type without consuming anything.
bool is_call_convention(const char* mangled)
{
  switch (*mangled)
    {
    case 'F': case 'U': case 'V': case 'W': case 'R': case 'Y':
      return true;
    default:
      return false;
    }
}

const char* call_convention(Buffer* decl, const char* mangled)
{
  if (mangled == nullptr || *mangled == '\0')
    return nullptr;
  switch (*mangled)
    {
    // 'F' is the default convention and prints nothing.
    case 'F': break;
    case 'U': decl->append("extern(C) "); break;
    case 'W': decl->append("extern(Windows) "); break;
    case 'V': decl->append("extern(Pascal) "); break;
    case 'R': decl->append("extern(C++) "); break;
    case 'Y': decl->append("extern(Objective-C) "); break;
    default: return nullptr;
    }
  return mangled + 1;
}

// Reads the modifiers of a member function's hidden parameter. " shared" and " inout" may repeat
// and combine; " const" or " immutable" ends the list. "OxF" prints " shared const" and returns at
// 'F'. Any other letter returns the pointer unchanged; 'N' not followed by 'g' fails.
const char* type_modifiers(Buffer* decl, const char* mangled)
{
  while (true)
    {
      if (mangled == nullptr || *mangled == '\0')
        return nullptr;
      switch (*mangled)
        {
        case 'x':
          decl->append(" const");
          return mangled + 1;
        case 'y':
          decl->append(" immutable");
          return mangled + 1;
        case 'O':
          decl->append(" shared");
          ++mangled;
          continue;
        case 'N':
          if (mangled[1] != 'g')
            return nullptr;
          decl->append(" inout");
          mangled += 2;
          continue;
        default:
          return mangled;
        }
    }
}

// Consumes "N" + letter pairs, each printed with a trailing space. It stops, consuming nothing, at
// "Ng", "Nh" or "Nk", or at any letter other than 'N'. An unknown pair fails the parse.
const char* attributes(Buffer* decl, const char* mangled)
{
  if (mangled == nullptr || *mangled == '\0')
    return nullptr;
  while (*mangled == 'N')
    {
      const char* text;
      switch (mangled[1])
        {
        case 'a': text = "pure "; break;
        case 'b': text = "nothrow "; break;
        case 'c': text = "ref "; break;
        case 'd': text = "@property "; break;
        case 'e': text = "@trusted "; break;
        case 'f': text = "@safe "; break;
        case 'i': text = "@nogc "; break;
        case 'j': text = "return "; break;
        case 'l': text = "scope "; break;
        case 'g': case 'h': case 'k':
          // inout, vector and return mark parameters: the attributes end.
          return mangled;
        default:
          return nullptr;
        }
      decl->append(text);
      mangled += 2;
    }
  return mangled;
}

// Reads parameters up to a terminator. 'X' ends with "...", 'Y' with ", ...", and 'Z' with
// nothing. "iAaZ" prints "int, char[]" and returns past the 'Z'. A failed type makes mangled null,
// which ends the loop and returns null.
const char* Parser::function_args(Buffer* decl, const char* mangled)
{
  size_t n = 0;
  while (mangled != nullptr && *mangled != '\0')
    {
      switch (*mangled)
        {
        case 'X':                   // T t...
          decl->append("...");
          return mangled + 1;
        case 'Y':                   // T t, ...
          if (n != 0)
            decl->append(", ");
          decl->append("...");
          return mangled + 1;
        case 'Z':
          return mangled + 1;
        }
      // The post-increment puts ", " before every parameter but the first.
      if (n++)
        decl->append(", ");
      if (*mangled == 'M')
        {
          ++mangled;
          decl->append("scope ");
        }
      // mangled[1] is read only after mangled[0] proved to be 'N', so it never passes the NUL.
      if (mangled[0] == 'N' && mangled[1] == 'k')
        {
          mangled += 2;
          decl->append("return ");
        }
      switch (*mangled)
        {
        case 'J': ++mangled; decl->append("out "); break;
        case 'K': ++mangled; decl->append("ref "); break;
        case 'L': ++mangled; decl->append("lazy "); break;
        }
      mangled = this->type(decl, mangled);
    }
  return mangled;
}

// Convention, attributes, parameters, return type; printed as convention,
// return type, parameters, attributes.
const char* Parser::function_type(Buffer* decl, const char* mangled)
{
  if (mangled == nullptr || *mangled == '\0')
    return nullptr;
  Buffer attrs, args, ret;
  mangled = call_convention(decl, mangled);
  mangled = attributes(&attrs, mangled);
  mangled = this->function_args(&args, mangled);
  mangled = this->type(&ret, mangled);
  decl->append(ret.start, ret.length());
  decl->append("(");
  decl->append(args.start, args.length());
  decl->append(") ");
  decl->append(attrs.start, attrs.length());
  return mangled;
}

// Reads one type and prints it. Wrapper letters recurse on the inner type and close the
// parenthesis, so "xAa" prints "const(char[])". Each call counts one nesting level.
const char* Parser::type(Buffer* decl, const char* mangled)
{
  if (mangled == nullptr || *mangled == '\0')
    return nullptr;
  Depth depth(this);
  if (!depth.ok())
    return nullptr;

  const char* wrapper = nullptr;
  switch (*mangled)
    {
    case 'O': wrapper = "shared("; ++mangled; break;
    case 'x': wrapper = "const("; ++mangled; break;
    case 'y': wrapper = "immutable("; ++mangled; break;
    case 'N':
      if (mangled[1] == 'g')
        wrapper = "inout(";
      else if (mangled[1] == 'h')
        wrapper = "__vector(";
      else
        return nullptr;
      mangled += 2;
      break;
    default:
      break;
    }
  if (wrapper != nullptr)
    {
      decl->append(wrapper);
      mangled = this->type(decl, mangled);
      decl->append(")");
      return mangled;
    }

  switch (*mangled)
    {
    // "Ai": the element type prints first, then "[]", giving "int[]".
    case 'A':                       // T[]
      mangled = this->type(decl, mangled + 1);
      decl->append("[]");
      return mangled;
    // The length digits are copied as written, not parsed: "G4i" prints "int[4]".
    case 'G':                       // T[N]
      {
        ++mangled;
        const char* digits = mangled;
        while (is_digit(*mangled))
          ++mangled;
        size_t ndigits = mangled - digits;
        mangled = this->type(decl, mangled);
        decl->append("[");
        decl->append(digits, ndigits);
        decl->append("]");
        return mangled;
      }
    case 'H':                       // V[K]
      {
        // The key type comes first in the text but prints inside the brackets, so it is built
        // apart: "HAai" prints "int[char[]]".
        Buffer key;
        mangled = this->type(&key, mangled + 1);
        mangled = this->type(decl, mangled);
        decl->append("[");
        decl->append(key.start, key.length());
        decl->append("]");
        return mangled;
      }
    case 'P':
      ++mangled;
      // "Pi" prints "int*". After 'P', a convention letter means a function pointer, printed like
      // "void(int) function".
      if (!is_call_convention(mangled))
        {
          mangled = this->type(decl, mangled);
          decl->append("*");
          return mangled;
        }
      // A function pointer reads as a function type.
      mangled = this->function_type(decl, mangled);
      decl->append("function");
      return mangled;
    case 'F': case 'U': case 'W': case 'V': case 'R': case 'Y':
      mangled = this->function_type(decl, mangled);
      decl->append("function");
      return mangled;
    // These letters each introduce a qualified name, parsed as KIND_TYPE_NAME.
    case 'I': case 'C': case 'S': case 'E': case 'T':
      return this->parse_qualified(decl, mangled + 1, KIND_TYPE_NAME);
    case 'D':
      {
        // The context's modifiers precede the function type but print after "delegate". For
        // example, "DxFZv" gives "void() delegate const".
        Buffer mods;
        mangled = type_modifiers(&mods, mangled + 1);
        mangled = this->function_type(decl, mangled);
        decl->append("delegate");
        decl->append(mods.start, mods.length());
        return mangled;
      }
    case 'B':
      return this->parse_tuple(decl, mangled + 1);
    case 'z':
      if (mangled[1] == 'i')
        {
          decl->append("cent");
          return mangled + 2;
        }
      if (mangled[1] == 'k')
        {
          decl->append("ucent");
          return mangled + 2;
        }
      return nullptr;
    default:
      break;
    }

  // A linear scan of one-letter basic types; a letter not listed fails the whole type.
  static const struct { char code; const char* name; } basic[] = {
    { 'n', "none" }, { 'v', "void" }, { 'g', "byte" }, { 'h', "ubyte" },
    { 's', "short" }, { 't', "ushort" }, { 'i', "int" }, { 'k', "uint" },
    { 'l', "long" }, { 'm', "ulong" }, { 'f', "float" }, { 'd', "double" },
    { 'e', "real" }, { 'o', "ifloat" }, { 'p', "idouble" }, { 'j', "ireal" },
    { 'q', "cfloat" }, { 'r', "cdouble" }, { 'c', "creal" }, { 'b', "bool" },
    { 'a', "char" }, { 'u', "wchar" }, { 'w', "dchar" },
  };
  for (const auto& row : basic)
    if (row.code == *mangled)
      {
        decl->append(row.name);
        return mangled + 1;
      }
  return nullptr;
}

// A count, then that many types: "B2ia" prints "Tuple!(int, char)", and a count of 0 prints
// "Tuple!()".
const char* Parser::parse_tuple(Buffer* decl, const char* mangled)
{
  long elements;
  mangled = parse_number(mangled, &elements);
  if (mangled == nullptr)
    return nullptr;
  decl->append("Tuple!(");
  while (elements-- > 0)
    {
      mangled = this->type(decl, mangled);
      if (mangled == nullptr)
        return nullptr;
      if (elements != 0)
        decl->append(", ");
    }
  decl->append(")");
  return mangled;
}

const char* parse_integer(Buffer* decl, const char* mangled, char type)
{
  if (type == 'a' || type == 'u' || type == 'w')
    {
      // A character literal.
      long val;
      mangled = parse_number(mangled, &val);
      if (mangled == nullptr)
        return nullptr;
      decl->append("'");
      if (type == 'a' && val >= 0x20 && val < 0x7f)
        {
          char c = static_cast<char>(val);
          decl->append(&c, 1);
        }
      else
        {
          int width;
          switch (type)
            {
            case 'a': decl->append("\\x"); width = 2; break;
            case 'u': decl->append("\\u"); width = 4; break;
            default: decl->append("\\U"); width = 8; break;
            }
          char digits[20];
          int pos = sizeof digits;
          // Hex digits fill the array from its end, and each one lowers width. The next loop
          // zero-pads up to the width, while longer values get no padding. parse_number caps the
          // value at INT_MAX, so at most 8 hex digits plus padding fit in the array.
          for (; val > 0; val /= 16, --width)
            {
              int digit = static_cast<int>(val % 16);
              digits[--pos] = static_cast<char>(
                digit < 10 ? digit + '0' : digit - 10 + 'a');
            }
          for (; width > 0; --width)
            digits[--pos] = '0';
          decl->append(&digits[pos], sizeof digits - pos);
        }
      decl->append("'");
      return mangled;
    }
  if (type == 'b')
    {
      long val;
      mangled = parse_number(mangled, &val);
      if (mangled == nullptr)
        return nullptr;
      // Any nonzero number prints as true.
      decl->append(val ? "true" : "false");
      return mangled;
    }

  // Other integers copy their digits and add a suffix by type. With type 'm', "42" prints "42uL";
  // with '\0', no suffix.
  const char* digits = mangled;
  if (!is_digit(*mangled))
    return nullptr;
  while (is_digit(*mangled))
    ++mangled;
  decl->append(digits, mangled - digits);
  switch (type)
    {
    case 'h': case 't': case 'k': decl->append("u"); break;
    case 'l': decl->append("L"); break;
    case 'm': decl->append("uL"); break;
    }
  return mangled;
}

const char* parse_real(Buffer* decl, const char* mangled)
{
  if (mangled == nullptr)
    return nullptr;
  // The three keywords are tested before the lone 'N' sign, which would otherwise take their first
  // letter. strncmp stops at the NUL, so short text is not overrun.
  if (strncmp(mangled, "NAN", 3) == 0)
    {
      decl->append("NaN");
      return mangled + 3;
    }
  if (strncmp(mangled, "INF", 3) == 0)
    {
      decl->append("Inf");
      return mangled + 3;
    }
  if (strncmp(mangled, "NINF", 4) == 0)
    {
      decl->append("-Inf");
      return mangled + 4;
    }
  if (*mangled == 'N')
    {
      decl->append("-");
      ++mangled;
    }
  if (!is_xdigit(*mangled))
    return nullptr;
  // The first hex digit goes before the point and the rest after it: "18P2" prints "0x1.8p2".
  // "N18PN2" prints "-0x1.8p-2".
  decl->append("0x");
  decl->append(mangled, 1);
  decl->append(".");
  ++mangled;
  while (is_xdigit(*mangled))
    decl->append(mangled++, 1);
  if (*mangled != 'P')
    return nullptr;
  decl->append("p");
  ++mangled;
  if (*mangled == 'N')
    {
      decl->append("-");
      ++mangled;
    }
  while (is_digit(*mangled))
    decl->append(mangled++, 1);
  return mangled;
}

// The type letter, a length in characters, '_', then two hex digits per character. "w2_4142"
// prints "\"AB\"w", and type 'a' adds no suffix.
const char* parse_string(Buffer* decl, const char* mangled)
{
  char type = *mangled;
  long len;
  mangled = parse_number(mangled + 1, &len);
  if (mangled == nullptr || *mangled != '_')
    return nullptr;
  ++mangled;
  decl->append("\"");
  while (len-- > 0)
    {
      char val;
      const char* next = parse_hex_byte(mangled, &val);
      if (next == nullptr)
        return nullptr;
      switch (val)
        {
        case ' ': decl->append(" "); break;
        case '\t': decl->append("\\t"); break;
        case '\n': decl->append("\\n"); break;
        case '\r': decl->append("\\r"); break;
        case '\f': decl->append("\\f"); break;
        case '\v': decl->append("\\v"); break;
        default:
          // Space is handled above because this range starts past 0x20. Where char is signed,
          // bytes of 0x80 and up are negative and so also take the "\x" form. That form reuses the
          // two hex digits as written.
          if (val > 0x20 && val < 0x7f)
            decl->append(&val, 1);
          else
            {
              decl->append("\\x");
              decl->append(mangled, 2);
            }
          break;
        }
      mangled = next;
    }
  decl->append("\"");
  if (type != 'a')
    decl->append(&type, 1);
  return mangled;
}

// A count, then that many values: "A2i1i2" prints "[1, 2]". Elements get no name or type letter,
// so nested struct literals print without a name and integers without a suffix.
const char* Parser::parse_array_literal(Buffer* decl, const char* mangled)
{
  long elements;
  mangled = parse_number(mangled, &elements);
  if (mangled == nullptr)
    return nullptr;
  decl->append("[");
  while (elements-- > 0)
    {
      mangled = this->value(decl, mangled, nullptr, '\0');
      if (mangled == nullptr)
        return nullptr;
      if (elements != 0)
        decl->append(", ");
    }
  decl->append("]");
  return mangled;
}

const char* Parser::parse_assoc_array(Buffer* decl, const char* mangled)
{
  long elements;
  mangled = parse_number(mangled, &elements);
  if (mangled == nullptr)
    return nullptr;
  decl->append("[");
  while (elements-- > 0)
    {
      // A null returned for the key is passed into the next value call, which returns null itself,
      // so one check after the pair covers both.
      mangled = this->value(decl, mangled, nullptr, '\0');
      decl->append(":");
      mangled = this->value(decl, mangled, nullptr, '\0');
      if (mangled == nullptr)
        return nullptr;
      if (elements != 0)
        decl->append(", ");
    }
  decl->append("]");
  return mangled;
}

const char* Parser::parse_struct_literal(Buffer* decl, const char* mangled,
                                         const char* name)
{
  long args;
  mangled = parse_number(mangled, &args);
  if (mangled == nullptr)
    return nullptr;
  // NAME is the printed type from template_args. Nested struct literals get null and show only the
  // parenthesised fields.
  if (name != nullptr)
    decl->append(name);
  decl->append("(");
  while (args-- > 0)
    {
      mangled = this->value(decl, mangled, nullptr, '\0');
      if (mangled == nullptr)
        return nullptr;
      if (args != 0)
        decl->append(", ");
    }
  decl->append(")");
  return mangled;
}

// NAME and TYPE describe the value's declared type. They are given only by template_args, and
// every nested call passes null and '\0'.
const char* Parser::value(Buffer* decl, const char* mangled, const char* name,
                          char type)
{
  if (mangled == nullptr || *mangled == '\0')
    return nullptr;
  Depth depth(this);
  if (!depth.ok())
    return nullptr;

  switch (*mangled)
    {
    case 'n':
      decl->append("null");
      return mangled + 1;
    // "N5" prints "-5": the sign is printed, then the digits parse as usual.
    case 'N':
      decl->append("-");
      return parse_integer(decl, mangled + 1, type);
    case 'i':
      return parse_integer(decl, mangled + 1, type);
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      // Early compilers wrote integers without the 'i'.
      return parse_integer(decl, mangled, type);
    case 'e':
      return parse_real(decl, mangled + 1);
    // Two reals joined as real plus imaginary part. "c1P0c2P0" prints "0x1.p0+0x2.p0i".
    case 'c':
      mangled = parse_real(decl, mangled + 1);
      decl->append("+");
      if (mangled == nullptr || *mangled != 'c')
        return nullptr;
      mangled = parse_real(decl, mangled + 1);
      decl->append("i");
      return mangled;
    case 'a': case 'w': case 'd':
      // The letter stays unconsumed because parse_string reads it as the string's type.
      return parse_string(decl, mangled);
    case 'A':
      // An 'A' value is an associative array only when its declared type letter is 'H'.
      if (type == 'H')
        return this->parse_assoc_array(decl, mangled + 1);
      return this->parse_array_literal(decl, mangled + 1);
    case 'S':
      return this->parse_struct_literal(decl, mangled + 1, name);
    default:
      return nullptr;
    }
}

// Each argument is a symbol ('S'), a type ('T') or a value ('V'), optionally marked with a leading
// 'H'. The list ends at 'Z'. Running out of text, or an argument that fails, ends in null.
const char* Parser::template_args(Buffer* decl, const char* mangled)
{
  size_t n = 0;
  while (mangled != nullptr)
    {
      if (*mangled == '\0')
        return nullptr;
      if (*mangled == 'Z')
        return mangled + 1;
      if (n++)
        decl->append(", ");
      // A specialised parameter.
      if (*mangled == 'H')
        ++mangled;
      switch (*mangled)
        {
        case 'S':
          mangled = this->identifier(decl, mangled + 1, KIND_TEMPLATE_PARAM);
          break;
        case 'T':
          mangled = this->type(decl, mangled + 1);
          break;
        case 'V':
          {
            // The value's type decides how it prints; a struct literal
            // shows the type's name.
            char value_type = mangled[1];
            Buffer name;
            mangled = this->type(&name, mangled + 1);
            // The name is NUL-terminated by hand because value passes it on as a C string. need(1)
            // also gives an empty name a non-null start.
            name.need(1);
            *name.end = '\0';
            mangled = this->value(decl, mangled, name.start, value_type);
            break;
          }
        default:
          return nullptr;
        }
    }
  return nullptr;
}

const char* Parser::parse_template(Buffer* decl, const char* mangled,
                                   long len)
{
  // The whole instance must span exactly LEN characters, checked after parsing. For
  // "10__T3fooTiZ", len is 10 and the output is "foo!(int)". identifier has already required len
  // >= 5, so mangled[3] is inside the text.
  const char* start = mangled;
  // "__T" or "__U", then the identifier's length, which never starts 0.
  if (!is_digit(mangled[3]) || mangled[3] == '0')
    return nullptr;
  mangled = this->identifier(decl, mangled + 3, KIND_TEMPLATE_IDENT);
  decl->append("!(");
  mangled = this->template_args(decl, mangled);
  decl->append(")");
  if (mangled == nullptr || mangled - start != len)
    return nullptr;
  return mangled;
}

// Replaces the text so far by PREFIX + text, dropping the '.' that
// separated the special name just read.
void prefix_special(Buffer* decl, const char* prefix)
{
  if (decl->length() > 0 && decl->end[-1] == '.')
    decl->set_length(decl->length() - 1);
  decl->prepend(prefix);
}

// Reads a length-prefixed identifier and prints it. Depending on KIND and the text, it parses a
// template argument symbol, a template instance, a special name or a plain name.
const char* Parser::identifier(Buffer* decl, const char* mangled,
                               Symbol_kind kind)
{
  long len;
  const char* endptr = parse_number(mangled, &len);
  if (endptr == nullptr || len == 0)
    return nullptr;

  if (kind == KIND_TEMPLATE_PARAM)
    {
      // The symbol may begin with digits that run into its length: try the
      // full length first, then drop the length's last digits one by one,
      // the symbol then starting at the first dropped digit.
      size_t saved = decl->length();
      long psize = len;
      for (const char* pend = endptr; psize > 0 && pend > mangled;
           --pend, psize /= 10)
        {
          const char* p = pend;
          if (is_digit(*p))
            p = this->parse_qualified(decl, p, KIND_TEMPLATE_IDENT);
          else if (strncmp(p, "_D", 2) == 0)
            p = this->parse_mangle(decl, p, KIND_FUNCTION);
          else
            p = nullptr;
          if (p != nullptr && p - pend == psize)
            return p;
          decl->set_length(saved);
        }
      return nullptr;
    }

  // The name must fit before the NUL, so the copy and compares below never read past the text.
  if (this->text_end - endptr < len)
    return nullptr;
  mangled = endptr;

  if (len >= 5 && mangled[0] == '_' && mangled[1] == '_'
      && (mangled[2] == 'T' || mangled[2] == 'U'))
    return this->parse_template(decl, mangled, len);

  struct Special
  {
    // TEXT may include letters past the name, such as a closing 'Z', so the match also checks what
    // follows.
    const char* text;     // the name and what follows it in the symbol
    // LEN must equal the given length; SKIP may exceed it: "__postblit" has length 10 but 13
    // characters are consumed, taking its "MFZ" too.
    long len;             // the length the symbol gives
    long skip;            // characters consumed
    const char* prefix;   // put before all printed so far, or null
    const char* print;    // printed in place, or null
  };
  static const Special specials[] = {
    { "__ctor", 6, 6, nullptr, "this" },
    { "__dtor", 6, 6, nullptr, "~this" },
    { "__initZ", 6, 6, "initializer for ", nullptr },
    { "__vtblZ", 6, 6, "vtable for ", nullptr },
    { "__ClassZ", 7, 7, "ClassInfo for ", nullptr },
    { "__postblitMFZ", 10, 13, nullptr, "this(this)" },
    { "__InterfaceZ", 11, 11, "Interface for ", nullptr },
    { "__ModuleInfoZ", 12, 12, "ModuleInfo for ", nullptr },
  };
  for (const Special& s : specials)
    {
      // A special is taken only when both the given length and the leading text match; "6__ctor"
      // prints "this".
      if (len != s.len || strncmp(mangled, s.text, strlen(s.text)) != 0)
        continue;
      if (s.prefix != nullptr)
        prefix_special(decl, s.prefix);
      else
        decl->append(s.print);
      return mangled + s.skip;
    }

  // Anything else is printed verbatim.
  decl->append(mangled, len);
  return mangled + len;
}

// Reads dot-separated identifiers for as long as a length digit follows. "3foo3bar" prints
// "foo.bar".
const char* Parser::parse_qualified(Buffer* decl, const char* mangled,
                                    Symbol_kind kind)
{
  Depth depth(this);
  if (!depth.ok())
    return nullptr;
  size_t n = 0;
  do
    {
      if (n++)
        decl->append(".");
      // Anonymous symbols.
      while (*mangled == '0')
        ++mangled;
      mangled = this->identifier(decl, mangled, kind);

      // A nested function's parameters; when no further symbol name
      // follows, they were not a nested function's and are taken back.
      if (mangled != nullptr && (*mangled == 'M'
                                 || is_call_convention(mangled)))
        {
          // The modifiers, convention and attributes are parsed only to pass over them, and the
          // output is cut back each time. Only the parameter list is kept. "3fooFiZ3bar" prints
          // "foo(int).bar". In "3barFiZv" no digit follows, so the list is dropped and parsing
          // resumes at 'F'.
          const char* start = mangled;
          size_t saved = decl->length();
          if (*mangled == 'M')
            {
              mangled = type_modifiers(decl, mangled + 1);
              decl->set_length(saved);
            }
          mangled = call_convention(decl, mangled);
          mangled = attributes(decl, mangled);
          decl->set_length(saved);
          decl->append("(");
          mangled = this->function_args(decl, mangled);
          decl->append(")");
          if (mangled == nullptr || !is_digit(*mangled))
            {
              mangled = start;
              decl->set_length(saved);
            }
        }
    }
  while (mangled != nullptr && is_digit(*mangled));
  return mangled;
}

// Skips "_D", reads the qualified name, then the symbol's type. For a function, the parameters
// print in parentheses followed by the 'this' modifiers. The return type is read only to consume
// it. "_D3foo3barMxFZv" prints "foo.bar() const".
const char* Parser::parse_mangle(Buffer* decl, const char* mangled,
                                 Symbol_kind kind)
{
  Depth depth(this);
  if (!depth.ok())
    return nullptr;
  // kind is passed as KIND_TOP_LEVEL regardless, which identifier treats like any non-parameter
  // kind.
  mangled = this->parse_qualified(decl, mangled + 2, KIND_TOP_LEVEL);
  if (mangled != nullptr)
    {
      if (*mangled == 'Z')
        ++mangled;   // an artificial symbol has no type
      else
        {
          if (*mangled == 'M')
            ++mangled;   // the 'this' parameter
          Buffer mods;
          mangled = type_modifiers(&mods, mangled);
          if (mangled != nullptr && is_call_convention(mangled))
            {
              size_t saved = decl->length();
              mangled = call_convention(decl, mangled);
              mangled = attributes(decl, mangled);
              decl->set_length(saved);
              decl->append("(");
              mangled = this->function_args(decl, mangled);
              decl->append(")");
              decl->append(mods.start, mods.length());
            }
          // The symbol's own type is read and dropped.
          size_t saved = decl->length();
          mangled = this->type(decl, mangled);
          decl->set_length(saved);
        }
    }
  // A top-level symbol must end exactly at the NUL. Nested symbols instead return their end, for
  // identifier's length check.
  if (kind == KIND_TOP_LEVEL && (mangled == nullptr || *mangled != '\0'))
    return nullptr;
  return mangled;
}

}  // namespace

// The second argument is ignored. Returns a string from xmalloc that the caller frees, or null for
// text not starting "_D", a failed parse, or empty output.
char* demangle_d_symbol(const char* mangled, int)
{
  if (mangled == nullptr || *mangled == '\0'
      || strncmp(mangled, "_D", 2) != 0)
    return nullptr;
  Buffer decl;
  // The program entry symbol is matched whole and printed without parsing.
  if (strcmp(mangled, "_Dmain") == 0)
    decl.append("D main");
  else
    {
      Parser parser;
      // Must be set before parsing, because identifier compares every length against it.
      parser.text_end = mangled + strlen(mangled);
      if (parser.parse_mangle(&decl, mangled, KIND_TOP_LEVEL) == nullptr)
        return nullptr;
    }
  if (decl.length() == 0)
    return nullptr;
  return decl.release();
}
