// Parser of the C++ demangler: turns an Itanium C++ ABI mangled name into a
// tree of demangler_node records.  Nodes and substitution slots come from
// arrays the caller sized from the length of the name; every failure is a
// null result that propagates to the root.

#include "common/demangle-cxx.h"

#include <climits>
#include <cstring>

// ------------------------------------------------------------------ tables

#define BUILTIN(name, java, print) \
  { name, sizeof(name) - 1, java, sizeof(java) - 1, print }
// Rows hold the C++ spelling and the Java spelling, each with its length from sizeof minus the
// NUL, and a print class; NO_BUILTIN fills letters without a builtin type with a null name that
// lookups skip.
#define NO_BUILTIN { nullptr, 0, nullptr, 0, DEMANGLER_PRINT_DEFAULT }

// Rows 0 to 25 are indexed by code letter minus 'a' in parse_type; rows 26 to 33 are reached from
// two-letter 'D' codes by fixed index, and parse_expr_primary tests row 33 by address.
const demangler_builtin_type_info builtin_type_table[34] = {
  /* a */ BUILTIN("signed char", "signed char", DEMANGLER_PRINT_DEFAULT),
  /* b */ BUILTIN("bool", "boolean", DEMANGLER_PRINT_BOOL),
  /* c */ BUILTIN("char", "byte", DEMANGLER_PRINT_DEFAULT),
  /* d */ BUILTIN("double", "double", DEMANGLER_PRINT_FLOAT),
  /* e */ BUILTIN("long double", "long double", DEMANGLER_PRINT_FLOAT),
  /* f */ BUILTIN("float", "float", DEMANGLER_PRINT_FLOAT),
  /* g */ BUILTIN("__float128", "__float128", DEMANGLER_PRINT_FLOAT),
  /* h */ BUILTIN("unsigned char", "unsigned char", DEMANGLER_PRINT_DEFAULT),
  /* i */ BUILTIN("int", "int", DEMANGLER_PRINT_INT),
  /* j */ BUILTIN("unsigned int", "unsigned", DEMANGLER_PRINT_UNSIGNED),
  /* k */ NO_BUILTIN,
  /* l */ BUILTIN("long", "long", DEMANGLER_PRINT_LONG),
  /* m */ BUILTIN("unsigned long", "unsigned long",
                  DEMANGLER_PRINT_UNSIGNED_LONG),
  /* n */ BUILTIN("__int128", "__int128", DEMANGLER_PRINT_DEFAULT),
  /* o */ BUILTIN("unsigned __int128", "unsigned __int128",
                  DEMANGLER_PRINT_DEFAULT),
  /* p */ NO_BUILTIN,
  /* q */ NO_BUILTIN,
  /* r */ NO_BUILTIN,
  /* s */ BUILTIN("short", "short", DEMANGLER_PRINT_DEFAULT),
  /* t */ BUILTIN("unsigned short", "unsigned short", DEMANGLER_PRINT_DEFAULT),
  /* u */ NO_BUILTIN,
  /* v */ BUILTIN("void", "void", DEMANGLER_PRINT_VOID),
  /* w */ BUILTIN("wchar_t", "char", DEMANGLER_PRINT_DEFAULT),
  /* x */ BUILTIN("long long", "long", DEMANGLER_PRINT_LONG_LONG),
  /* y */ BUILTIN("unsigned long long", "unsigned long long",
                  DEMANGLER_PRINT_UNSIGNED_LONG_LONG),
  /* z */ BUILTIN("...", "...", DEMANGLER_PRINT_DEFAULT),
  /* 26 */ BUILTIN("decimal32", "decimal32", DEMANGLER_PRINT_DEFAULT),
  /* 27 */ BUILTIN("decimal64", "decimal64", DEMANGLER_PRINT_DEFAULT),
  /* 28 */ BUILTIN("decimal128", "decimal128", DEMANGLER_PRINT_DEFAULT),
  /* 29 */ BUILTIN("half", "half", DEMANGLER_PRINT_FLOAT),
  /* 30 */ BUILTIN("char8_t", "char8_t", DEMANGLER_PRINT_DEFAULT),
  /* 31 */ BUILTIN("char16_t", "char16_t", DEMANGLER_PRINT_DEFAULT),
  /* 32 */ BUILTIN("char32_t", "char32_t", DEMANGLER_PRINT_DEFAULT),
  /* 33 */ BUILTIN("decltype(nullptr)", "decltype(nullptr)",
                   DEMANGLER_PRINT_DEFAULT),
};

#undef BUILTIN
#undef NO_BUILTIN

// Each row: the two-character code, the printed text, its length, and the operand count that
// steers parse_expression_1.
#define OP(code, name, args) { code, name, sizeof(name) - 1, args }

// Sorted by code (byte order) for the binary search.
const demangler_operator_info operator_table[67] = {
  OP("aN", "&=", 2), OP("aS", "=", 2), OP("aa", "&&", 2), OP("ad", "&", 1),
  OP("an", "&", 2), OP("at", "alignof ", 1), OP("az", "alignof ", 1),
  OP("cc", "const_cast", 2), OP("cl", "()", 2), OP("cm", ",", 2),
  OP("co", "~", 1), OP("dV", "/=", 2), OP("da", "delete[] ", 1),
  OP("dc", "dynamic_cast", 2), OP("de", "*", 1), OP("dl", "delete ", 1),
  OP("ds", ".*", 2), OP("dt", ".", 2), OP("dv", "/", 2), OP("eO", "^=", 2),
  OP("eo", "^", 2), OP("eq", "==", 2), OP("fL", "...", 3), OP("fR", "...", 3),
  OP("fl", "...", 2), OP("fr", "...", 2), OP("ge", ">=", 2), OP("gs", "::", 1),
  OP("gt", ">", 2), OP("ix", "[]", 2), OP("lS", "<<=", 2), OP("le", "<=", 2),
  OP("li", "operator\"\" ", 1), OP("ls", "<<", 2), OP("lt", "<", 2),
  OP("mI", "-=", 2), OP("mL", "*=", 2), OP("mi", "-", 2), OP("ml", "*", 2),
  OP("mm", "--", 1), OP("na", "new[]", 3), OP("ne", "!=", 2),
  OP("ng", "-", 1), OP("nt", "!", 1), OP("nw", "new", 3), OP("oR", "|=", 2),
  OP("oo", "||", 2), OP("or", "|", 2), OP("pL", "+=", 2), OP("pl", "+", 2),
  OP("pm", "->*", 2), OP("pp", "++", 1), OP("ps", "+", 1), OP("pt", "->", 2),
  OP("qu", "?", 3), OP("rM", "%=", 2), OP("rS", ">>=", 2),
  OP("rc", "reinterpret_cast", 2), OP("rm", "%", 2), OP("rs", ">>", 2),
  OP("sP", "sizeof...", 1), OP("sZ", "sizeof...", 1),
  OP("sc", "static_cast", 2), OP("st", "sizeof ", 1), OP("sz", "sizeof ", 1),
  OP("tr", "throw", 0), OP("tw", "throw ", 1),
};

#undef OP

namespace
{

// One standard abbreviation that can follow 'S'.
struct Standard_substitution
{
  // The letter after 'S'.
  char code;
  // Text used unless DEMANGLE_VERBOSE is set or a constructor or destructor follows in a prefix.
  const char* short_text;
  // Expanded text for the verbose case.
  const char* full_text;
  // Name that a following constructor or destructor takes as its class; null for "St", which names
  // no class.
  const char* last_name;
};

// Searched linearly, so order does not matter; letters not listed make parse_substitution fail.
const Standard_substitution standard_substitution_table[] = {
  { 't', "std", "std", nullptr },
  { 'a', "std::allocator", "std::allocator", "allocator" },
  { 'b', "std::basic_string", "std::basic_string", "basic_string" },
  { 's', "std::string",
    "std::basic_string<char, std::char_traits<char>, std::allocator<char> >",
    "basic_string" },
  { 'i', "std::istream", "std::basic_istream<char, std::char_traits<char> >",
    "basic_istream" },
  { 'o', "std::ostream", "std::basic_ostream<char, std::char_traits<char> >",
    "basic_ostream" },
  { 'd', "std::iostream",
    "std::basic_iostream<char, std::char_traits<char> >", "basic_iostream" },
};

// ASCII range tests that do not depend on the locale.
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
inline bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

// Bounds the parser's recursion: every cycle of the grammar passes through
// one of the functions that hold a guard.
class Nesting_guard
{
 public:
  // Counts every guard alive at once; the count rises even past the limit so that the destructor's
  // decrement always balances it.
  explicit Nesting_guard(demangler_parse_state* state)
    : state_(state), ok_(++state->nesting <= parse_nesting_guard)
  { }
  ~Nesting_guard() { --this->state_->nesting; }
  // False once more than parse_nesting_guard guards are alive; callers then return null at once.
  bool ok() const { return this->ok_; }

 private:
  demangler_parse_state* state_;
  bool ok_;
};

// ------------------------------------------------------------ reading text

char peek(const demangler_parse_state* st) { return demangler_peek(st); }

// The character after the current one, or NUL when fewer than two remain, so lookahead never reads
// past the end.
char peek_next(const demangler_parse_state* st)
{
  return st->end - st->pos >= 2 ? st->pos[1] : '\0';
}

// Never moves past the end: asking for 5 with 3 left moves 3.
void advance(demangler_parse_state* st, long n)
{
  long left = st->end - st->pos;
  st->pos += n < left ? n : left;
}

// The next character, consumed; NUL (not consumed) at the end.
char next_char(demangler_parse_state* st)
{
  // Callers fail on the NUL like on any unexpected character.
  if (st->pos >= st->end)
    return '\0';
  return *st->pos++;
}

// Consumes C only when it is next; otherwise the position stays where it was.
bool check_char(demangler_parse_state* st, char c)
{
  if (st->pos < st->end && *st->pos == c)
    {
      ++st->pos;
      return true;
    }
  return false;
}

// ------------------------------------------------------------------- nodes

demangler_node* new_node(demangler_parse_state* st)
{
  // Nodes come from the caller's array; once all are taken, every further construction returns
  // null, which fails the parse.
  if (st->node_count >= st->node_capacity)
    return nullptr;
  demangler_node* p = &st->nodes[st->node_count++];
  p->printing = 0;
  p->counting = 0;
  return p;
}

// Builds a node from children, checking the children that KIND needs.
demangler_node* make_node(demangler_parse_state* st, demangler_node_kind kind,
                          demangler_node* left, demangler_node* right)
{
  // Each group lists the children its kinds require; a missing required child, often the null
  // result of a failed sub-parse, becomes a null result here, so callers can pass sub-parse
  // results in unchecked.
  switch (kind)
    {
    // Both children required.
    case DN_QUALIFIED_NAME: case DN_LOCAL_NAME: case DN_TYPED_NAME:
    case DN_TEMPLATE: case DN_CONSTRUCTION_VTABLE:
    case DN_VENDOR_TYPE_QUALIFIER: case DN_POINTER_TO_MEMBER_TYPE:
    case DN_VECTOR_TYPE: case DN_UNARY: case DN_BINARY:
    case DN_BINARY_ARGUMENTS: case DN_TERNARY: case DN_TERNARY_ARGUMENT_1:
    case DN_LITERAL: case DN_NEGATIVE_LITERAL: case DN_COMPOUND_NAME:
    case DN_TAGGED_NAME: case DN_CLONE:
      if (left == nullptr || right == nullptr)
        return nullptr;
      break;

    // Only the right child is required: an array may lack a dimension, an initializer list a type.
    case DN_ARRAY_TYPE: case DN_INITIALIZER_LIST:
      if (right == nullptr)
        return nullptr;
      break;

    // Both children optional, as for a function type without a return type or an empty argument
    // list.
    case DN_FUNCTION_TYPE: case DN_RESTRICT: case DN_VOLATILE: case DN_CONST:
    case DN_RESTRICT_THIS: case DN_VOLATILE_THIS: case DN_CONST_THIS:
    case DN_REFERENCE_THIS: case DN_RVALUE_REFERENCE_THIS:
    case DN_TRANSACTION_SAFE: case DN_NOEXCEPT_SPECIFICATION:
    case DN_THROW_SPECIFICATION: case DN_ARGUMENT_LIST:
    case DN_TEMPLATE_ARGUMENT_LIST:
      break;

    // Left child required, right optional.
    case DN_VTABLE: case DN_VTT: case DN_TYPEINFO: case DN_TYPEINFO_NAME:
    case DN_TYPEINFO_FUNCTION: case DN_THUNK: case DN_VIRTUAL_THUNK:
    case DN_COVARIANT_THUNK: case DN_JAVA_CLASS: case DN_GUARD_VARIABLE:
    case DN_TLS_INIT_FUNCTION: case DN_TLS_WRAPPER_FUNCTION:
    case DN_REFERENCE_TEMPORARY: case DN_HIDDEN_ALIAS: case DN_POINTER:
    case DN_REFERENCE: case DN_RVALUE_REFERENCE: case DN_COMPLEX:
    case DN_IMAGINARY: case DN_VENDOR_TYPE: case DN_TEMPLATE_PARAMETER_OBJECT:
    case DN_CAST: case DN_CONVERSION: case DN_NULLARY: case DN_JAVA_RESOURCE:
    case DN_DECLTYPE: case DN_GLOBAL_CONSTRUCTORS: case DN_GLOBAL_DESTRUCTORS:
    case DN_TRANSACTION_CLONE: case DN_NON_TRANSACTION_CLONE:
    case DN_PACK_EXPANSION: case DN_TERNARY_ARGUMENT_2:
      if (left == nullptr)
        return nullptr;
      break;

    default:
      // Leaf kinds have constructors of their own.
      return nullptr;
    }
  // new_node has already reset the marks; kind and children are set only when a node was
  // available.
  demangler_node* p = new_node(st);
  if (p != nullptr)
    {
      p->kind = kind;
      p->u.pair.left = left;
      p->u.pair.right = right;
    }
  return p;
}

// Names point into their text rather than copy it; the length must be positive and fit the int
// field.
demangler_node* make_name(demangler_parse_state* st, const char* s, long len)
{
  if (s == nullptr || len <= 0 || len > INT_MAX)
    return nullptr;
  demangler_node* p = new_node(st);
  if (p != nullptr)
    {
      p->kind = DN_NAME;
      p->u.name.text = s;
      p->u.name.length = static_cast<int>(len);
    }
  return p;
}

// S is one of the static table strings, so its length is taken with strlen.
demangler_node* make_standard_sub(demangler_parse_state* st, const char* s)
{
  demangler_node* p = new_node(st);
  if (p != nullptr)
    {
      p->kind = DN_STANDARD_SUBSTITUTION;
      p->u.name.text = s;
      p->u.name.length = static_cast<int>(strlen(s));
    }
  return p;
}

// ROW indexes builtin_type_table; the callers pass letter offsets or the fixed rows 26 to 33.
demangler_node* make_builtin(demangler_parse_state* st, int row)
{
  demangler_node* p = new_node(st);
  if (p != nullptr)
    {
      p->kind = DN_BUILTIN_TYPE;
      p->u.builtin.type = &builtin_type_table[row];
    }
  return p;
}

demangler_node* make_operator(demangler_parse_state* st,
                              const demangler_operator_info* op)
{
  demangler_node* p = new_node(st);
  if (p != nullptr)
    {
      p->kind = DN_OPERATOR;
      p->u.oper.op = op;
    }
  return p;
}

// A vendor operator: the digit after 'v' gives the operand count.
demangler_node* make_extended_operator(demangler_parse_state* st, int args,
                                       demangler_node* name)
{
  if (name == nullptr || args < 0)
    return nullptr;
  demangler_node* p = new_node(st);
  if (p != nullptr)
    {
      p->kind = DN_EXTENDED_OPERATOR;
      p->u.extended_operator.args = args;
      p->u.extended_operator.name = name;
    }
  return p;
}

// STRUCTOR_KIND is the 1-to-5 code from parse_structor_name; NAME is the class name last read.
demangler_node* make_structor(demangler_parse_state* st,
                              demangler_node_kind kind, int structor_kind,
                              demangler_node* name)
{
  if (name == nullptr)
    return nullptr;
  demangler_node* p = new_node(st);
  if (p != nullptr)
    {
      p->kind = kind;
      p->u.structor.kind = structor_kind;
      p->u.structor.name = name;
    }
  return p;
}

// Holds a plain number, as for template parameters, unnamed types, function parameters and
// reference temporaries.
demangler_node* make_numbered(demangler_parse_state* st,
                              demangler_node_kind kind, long number)
{
  demangler_node* p = new_node(st);
  if (p != nullptr)
    {
      p->kind = kind;
      p->u.number.number = number;
    }
  return p;
}

demangler_node* make_character(demangler_parse_state* st, int c)
{
  demangler_node* p = new_node(st);
  if (p != nullptr)
    {
      p->kind = DN_CHARACTER;
      p->u.character.character = c;
    }
  return p;
}

// Wraps SUB together with a number, as for lambdas and default arguments.
demangler_node* make_unary_num(demangler_parse_state* st,
                               demangler_node_kind kind, demangler_node* sub,
                               int number)
{
  if (sub == nullptr)
    return nullptr;
  demangler_node* p = new_node(st);
  if (p != nullptr)
    {
      p->kind = kind;
      p->u.unary_num.sub = sub;
      p->u.unary_num.number = number;
    }
  return p;
}

// Registers DC as the next substitution candidate, reached later as "S_", then "S0_" and so on; a
// full table or a null node fails the parse.
bool add_substitution(demangler_parse_state* st, demangler_node* dc)
{
  if (dc == nullptr || st->sub_count >= st->sub_capacity)
    return false;
  st->subs[st->sub_count++] = dc;
  return true;
}

// Kinds that wrap a function's name or type; parse_encoding strips them when the parameters are
// not shown.
bool is_function_qualifier(demangler_node_kind kind)
{
  switch (kind)
    {
    case DN_RESTRICT_THIS: case DN_VOLATILE_THIS: case DN_CONST_THIS:
    case DN_REFERENCE_THIS: case DN_RVALUE_REFERENCE_THIS:
    case DN_TRANSACTION_SAFE: case DN_NOEXCEPT_SPECIFICATION:
    case DN_THROW_SPECIFICATION:
      return true;
    default:
      return false;
    }
}

// ----------------------------------------------------------------- numbers

// Decimal digits with an optional leading 'n'; -1 for a value beyond
// INT_MAX.  No digits read as 0.
long parse_number(demangler_parse_state* st)
{
  // 'n' marks a negative value: "n5" gives -5 and "12" gives 12.
  bool negative = false;
  char c = peek(st);
  if (c == 'n')
    {
      negative = true;
      advance(st, 1);
      c = peek(st);
    }
  long ret = 0;
  while (is_digit(c))
    {
      // The test comes before the multiply, so ret * 10 plus the digit never exceeds INT_MAX.
      if (ret > (INT_MAX - (c - '0')) / 10)
        return -1;
      ret = ret * 10 + (c - '0');
      advance(st, 1);
      c = peek(st);
    }
  // Callers that treat a negative result as an error therefore also reject 'n'-prefixed numbers.
  return negative ? -ret : ret;
}

// '_' is 0, NUMBER '_' is NUMBER + 1; -1 when invalid.
long parse_compact_number(demangler_parse_state* st)
{
  // "_" gives 0, "0_" gives 1 and "5_" gives 6.
  long num;
  char c = peek(st);
  if (c == '_')
    num = 0;
  else if (c == 'n')
    return -1;
  else
    {
      num = parse_number(st);
      // Rejecting INT_MAX keeps the increment within int.
      if (num < 0 || num >= INT_MAX)
        return -1;
      num += 1;
    }
  if (!check_char(st, '_'))
    return -1;
  return num;
}

// An optional "_" digit or "__" number "_".
bool parse_discriminator(demangler_parse_state* st)
{
  // Having no discriminator is not an error.
  if (peek(st) != '_')
    return true;
  advance(st, 1);
  int underscores = 1;
  // A second underscore marks the long form, which needs a closing '_' for values of 10 or more:
  // "_3" and "__12_" both parse.
  if (peek(st) == '_')
    {
      ++underscores;
      advance(st, 1);
    }
  // Reads every digit present, even after a single underscore.
  long discrim = parse_number(st);
  if (discrim < 0)
    return false;
  if (underscores > 1 && discrim >= 10)
    return check_char(st, '_');
  return true;
}

// --------------------------------------------------------------- grammar

demangler_node* parse_encoding(demangler_parse_state* st, bool top_level);
demangler_node* parse_name(demangler_parse_state* st);
demangler_node* parse_type(demangler_parse_state* st);
demangler_node* parse_expression(demangler_parse_state* st);
demangler_node* parse_expression_1(demangler_parse_state* st);
demangler_node* parse_template_args(demangler_parse_state* st);
demangler_node* parse_template_arg_list(demangler_parse_state* st);
demangler_node* parse_unqualified_name(demangler_parse_state* st);
demangler_node* parse_function_type(demangler_parse_state* st);
demangler_node* parse_parameter_list(demangler_parse_state* st);
demangler_node* parse_operator_name(demangler_parse_state* st);

// Reads "_Z" and an encoding. At the top level with DEMANGLE_PARAMS set, clone suffixes after the
// encoding wrap it in DN_CLONE nodes.
demangler_node* parse_mangled(demangler_parse_state* st, bool top_level)
{
  // Below the top level a missing underscore is accepted.
  if (!check_char(st, '_') && top_level)
    return nullptr;
  if (!check_char(st, 'Z'))
    return nullptr;
  demangler_node* p = parse_encoding(st, top_level);
  // Suffixes are taken only here; nested encodings stop at '.', which parse_parameter_list treats
  // as an end.
  if (top_level && (st->options & DEMANGLE_PARAMS) != 0)
    {
      while (p != nullptr && peek(st) == '.')
        {
          // A dot starts a clone suffix only when a lowercase letter, underscore or digit follows
          // it.
          char c = peek_next(st);
          if (!(is_lower(c) || c == '_' || is_digit(c)))
            break;
          // A clone suffix: ".name", ".digits", then ".digits" groups.
          const char* start = st->pos;
          // Skips the dot and the character already checked; ".constprop.0" becomes one name
          // through the lowercase run and one ".digits" group.
          const char* q = start + 2;
          while (q < st->end && (is_lower(*q) || *q == '_'))
            ++q;
          while (q + 1 < st->end && q[0] == '.' && is_digit(q[1]))
            {
              q += 2;
              while (q < st->end && is_digit(*q))
                ++q;
            }
          demangler_node* suffix = make_name(st, start, q - start);
          advance(st, q - start);
          // Each suffix wraps the result so far, so with several suffixes the last is outermost.
          p = make_node(st, DN_CLONE, p, suffix);
        }
    }
  return p;
}

// Whether a function with this name has its return type mangled.
bool is_structor_or_conversion(demangler_node* dc)
{
  // Walks down to the last component of qualified and local names.
  while (dc != nullptr)
    {
      switch (dc->kind)
        {
        case DN_QUALIFIED_NAME: case DN_LOCAL_NAME:
          dc = dc->u.pair.right;
          break;
        case DN_CONSTRUCTOR: case DN_DESTRUCTOR: case DN_CONVERSION:
          return true;
        default:
          return false;
        }
    }
  return false;
}

// Template functions have their return type mangled unless the template's name is a constructor,
// destructor or conversion; other names have none. Local names are judged by their entity,
// function qualifiers by what they wrap.
bool has_return_type(demangler_node* dc)
{
  while (dc != nullptr)
    {
      if (dc->kind == DN_LOCAL_NAME)
        dc = dc->u.pair.right;
      else if (dc->kind == DN_TEMPLATE)
        return !is_structor_or_conversion(dc->u.pair.left);
      else if (is_function_qualifier(dc->kind))
        dc = dc->u.pair.left;
      else
        return false;
    }
  return false;
}

// With WITH_RETURN, or after a 'J' prefix, a return type is read before the parameters. The node
// holds the return type, possibly null, on the left and the parameter list on the right.
demangler_node* parse_bare_function_type(demangler_parse_state* st,
                                         bool with_return)
{
  if (peek(st) == 'J')
    {
      advance(st, 1);
      with_return = true;
    }
  demangler_node* return_type = nullptr;
  if (with_return)
    {
      return_type = parse_type(st);
      if (return_type == nullptr)
        return nullptr;
    }
  demangler_node* params = parse_parameter_list(st);
  if (params == nullptr)
    return nullptr;
  return make_node(st, DN_FUNCTION_TYPE, return_type, params);
}

// "h" number "_" or "v" number "_" number "_"; KIND 0 reads the letter.
bool parse_call_offset(demangler_parse_state* st, char kind)
{
  // Offsets are read and discarded; no node keeps them. A covariant thunk passes '\0' twice to
  // read two lettered offsets.
  if (kind == '\0')
    kind = next_char(st);
  if (kind == 'h')
    parse_number(st);
  else if (kind == 'v')
    {
      parse_number(st);
      if (!check_char(st, '_'))
        return false;
      parse_number(st);
    }
  else
    return false;
  return check_char(st, '_');
}

// "Gr" length "_" text. The length counts the '_' as well as the text, so "5_abcd" leaves 4
// characters to read.
demangler_node* parse_java_resource(demangler_parse_state* st)
{
  long len = parse_number(st);
  if (len <= 1)
    return nullptr;
  if (!check_char(st, '_'))
    return nullptr;
  --len;
  demangler_node* result = nullptr;
  // Each piece is an escape or a run of plain characters up to the next '$'; pieces join left to
  // right into DN_COMPOUND_NAME nodes.
  while (len > 0)
    {
      demangler_node* piece;
      // Running out of text before the length is used up fails.
      if (peek(st) == '\0')
        return nullptr;
      if (peek(st) == '$')
        {
          char c;
          // "$S" stands for '/', "$_" for '.', "$$" for '$'; any other escape fails.
          switch (peek_next(st))
            {
            case 'S': c = '/'; break;
            case '_': c = '.'; break;
            case '$': c = '$'; break;
            default: return nullptr;
            }
          advance(st, 2);
          len -= 2;
          piece = make_character(st, c);
        }
      else
        {
          const char* s = st->pos;
          long i = 0;
          // Stops at the remaining length, the end of text, or an escape.
          while (i < len && s + i < st->end && s[i] != '$')
            ++i;
          advance(st, i);
          len -= i;
          piece = make_name(st, s, i);
        }
      if (piece == nullptr)
        return nullptr;
      result = result == nullptr
                 ? piece : make_node(st, DN_COMPOUND_NAME, result, piece);
      if (result == nullptr)
        return nullptr;
    }
  return make_node(st, DN_JAVA_RESOURCE, result, nullptr);
}

demangler_node* parse_template_arg(demangler_parse_state* st);

// Names introduced by 'T' or 'G'; the second letter selects the node kind and what follows it, and
// an unknown letter returns null.
demangler_node* parse_special_name(demangler_parse_state* st)
{
  if (check_char(st, 'T'))
    {
      switch (next_char(st))
        {
        case 'V': return make_node(st, DN_VTABLE, parse_type(st), nullptr);
        case 'T': return make_node(st, DN_VTT, parse_type(st), nullptr);
        case 'I': return make_node(st, DN_TYPEINFO, parse_type(st), nullptr);
        case 'S':
          return make_node(st, DN_TYPEINFO_NAME, parse_type(st), nullptr);
        case 'F':
          return make_node(st, DN_TYPEINFO_FUNCTION, parse_type(st), nullptr);
        case 'J':
          return make_node(st, DN_JAVA_CLASS, parse_type(st), nullptr);
        case 'H':
          return make_node(st, DN_TLS_INIT_FUNCTION, parse_name(st), nullptr);
        case 'W':
          return make_node(st, DN_TLS_WRAPPER_FUNCTION, parse_name(st),
                           nullptr);
        case 'A':
          return make_node(st, DN_TEMPLATE_PARAMETER_OBJECT,
                           parse_template_arg(st), nullptr);
        case 'h':
          if (!parse_call_offset(st, 'h'))
            return nullptr;
          // After the offset comes the encoding of the target function.
          return make_node(st, DN_THUNK, parse_encoding(st, false), nullptr);
        case 'v':
          if (!parse_call_offset(st, 'v'))
            return nullptr;
          return make_node(st, DN_VIRTUAL_THUNK, parse_encoding(st, false),
                           nullptr);
        case 'c':
          // Two call offsets, each led by its own letter.
          if (!parse_call_offset(st, '\0') || !parse_call_offset(st, '\0'))
            return nullptr;
          return make_node(st, DN_COVARIANT_THUNK, parse_encoding(st, false),
                           nullptr);
        // "TC" derived type, offset, '_', base type; the offset is checked but not kept, and the
        // node holds the base on the left.
        case 'C':
          {
            demangler_node* derived = parse_type(st);
            long offset = parse_number(st);
            if (offset < 0 || !check_char(st, '_'))
              return nullptr;
            demangler_node* base = parse_type(st);
            return make_node(st, DN_CONSTRUCTION_VTABLE, base, derived);
          }
        default:
          return nullptr;
        }
    }
  if (check_char(st, 'G'))
    {
      switch (next_char(st))
        {
        case 'V':
          return make_node(st, DN_GUARD_VARIABLE, parse_name(st), nullptr);
        case 'R':
          {
            demangler_node* name = parse_name(st);
            // The number after the name is read even when absent, giving 0.
            demangler_node* number =
              make_numbered(st, DN_NUMBER, parse_number(st));
            return make_node(st, DN_REFERENCE_TEMPORARY, name, number);
          }
        case 'A':
          return make_node(st, DN_HIDDEN_ALIAS, parse_encoding(st, false),
                           nullptr);
        case 'T':
          {
            // The letter after "GT" is consumed whatever it is; only 'n' selects the
            // non-transaction kind.
            demangler_node_kind kind = next_char(st) == 'n'
              ? DN_NON_TRANSACTION_CLONE : DN_TRANSACTION_CLONE;
            return make_node(st, kind, parse_encoding(st, false), nullptr);
          }
        case 'r':
          return parse_java_resource(st);
        default:
          return nullptr;
        }
    }
  return nullptr;
}

// An encoding is a special name, or a name optionally followed by its function type. Guarded
// because local names and thunks re-enter here.
demangler_node* parse_encoding(demangler_parse_state* st, bool top_level)
{
  Nesting_guard guard(st);
  if (!guard.ok())
    return nullptr;

  // Special names start with 'G' or 'T', letters parse_name accepts at neither position.
  char c = peek(st);
  if (c == 'G' || c == 'T')
    return parse_special_name(st);

  demangler_node* dc = parse_name(st);
  if (dc == nullptr)
    return nullptr;

  // Returning here leaves the parameters unread, which is why the entry points check for leftover
  // text only when DEMANGLE_PARAMS is set.
  if (top_level && (st->options & DEMANGLE_PARAMS) == 0)
    {
      // The parameters are not wanted: drop the function qualifiers that
      // would otherwise print after them.
      while (is_function_qualifier(dc->kind))
        {
          dc = dc->u.pair.left;
          if (dc == nullptr)
            return nullptr;
        }
      // A local name's entity may carry function qualifiers of its own; they are removed from its
      // right side as well.
      if (dc->kind == DN_LOCAL_NAME)
        {
          demangler_node* right = dc->u.pair.right;
          while (right != nullptr && is_function_qualifier(right->kind))
            right = right->u.pair.left;
          if (right == nullptr)
            return nullptr;
          dc->u.pair.right = right;
        }
      return dc;
    }

  // End of input, or the 'E' that closes a local name's function, means the name has no function
  // type.
  c = peek(st);
  if (c == '\0' || c == 'E')
    return dc;

  // The return type is read first only when has_return_type says it is mangled.
  demangler_node* ftype = parse_bare_function_type(st, has_return_type(dc));
  if (ftype == nullptr)
    return nullptr;
  // A local name's function type nested in another name would show a
  // return type that belongs to nothing visible.
  if (!top_level && dc->kind == DN_LOCAL_NAME
      && ftype->kind == DN_FUNCTION_TYPE)
    ftype->u.pair.left = nullptr;
  return make_node(st, DN_TYPED_NAME, dc, ftype);
}

// Reads LEN bytes as an identifier; names of the form "_GLOBAL_", a separator and 'N' are shown as
// the anonymous namespace text instead.
demangler_node* parse_identifier(demangler_parse_state* st, long len)
{
  const char* name = st->pos;
  // Refuses a length that runs past the end rather than reading beyond it.
  if (st->end - name < len)
    return nullptr;
  advance(st, len);
  // A Java name that is a C++ keyword carries a '$' outside its length.
  if ((st->options & DEMANGLE_JAVA) != 0 && peek(st) == '$')
    advance(st, 1);

  static const char anon_prefix[] = "_GLOBAL_";
  const long anon_len = sizeof anon_prefix - 1;
  // At least ten characters, so the separator and the 'N' lie within the identifier.
  if (len >= anon_len + 2 && memcmp(name, anon_prefix, anon_len) == 0)
    {
      const char* s = name + anon_len;
      if ((s[0] == '.' || s[0] == '_' || s[0] == '$') && s[1] == 'N')
        {
          static const char anon[] = "(anonymous namespace)";
          return make_name(st, anon, sizeof anon - 1);
        }
    }
  return make_name(st, name, len);
}

// "3foo" reads the length 3, then "foo". The result becomes last_name, which a following
// constructor or destructor takes as its class name.
demangler_node* parse_source_name(demangler_parse_state* st)
{
  long len = parse_number(st);
  if (len <= 0)
    return nullptr;
  demangler_node* ret = parse_identifier(st, len);
  st->last_name = ret;
  return ret;
}

// Each 'B' source name wraps the name in a DN_TAGGED_NAME node: "3fooB3bar" gives foo tagged with
// bar.
demangler_node* parse_abi_tags(demangler_parse_state* st, demangler_node* dc)
{
  // Tags are read as source names, which would replace last_name; it is restored so a constructor
  // still refers to the name before the tags.
  demangler_node* hold_last_name = st->last_name;
  while (dc != nullptr && peek(st) == 'B')
    {
      advance(st, 1);
      demangler_node* tag = parse_source_name(st);
      dc = make_node(st, DN_TAGGED_NAME, dc, tag);
    }
  st->last_name = hold_last_name;
  return dc;
}

// Binary search over operator_table on two characters; the comparison must agree with the table's
// byte order, where uppercase sorts before lowercase.
const demangler_operator_info* find_operator(char c1, char c2)
{
  int low = 0;
  int high = sizeof operator_table / sizeof operator_table[0];
  while (low < high)
    {
      int i = low + (high - low) / 2;
      const demangler_operator_info* p = &operator_table[i];
      if (c1 == p->code[0] && c2 == p->code[1])
        return p;
      if (c1 < p->code[0] || (c1 == p->code[0] && c2 < p->code[1]))
        high = i;
      else
        low = i + 1;
    }
  return nullptr;
}

// Reads two characters and builds an operator node: "v" and a digit give a vendor operator with
// that many operands and a source name; "cv" gives a conversion or a cast; the rest are looked up
// in the table.
demangler_node* parse_operator_name(demangler_parse_state* st)
{
  char c1 = next_char(st);
  char c2 = next_char(st);
  if (c1 == 'v' && is_digit(c2))
    return make_extended_operator(st, c2 - '0', parse_source_name(st));
  if (c1 == 'c' && c2 == 'v')
    {
      // Outside an expression "cv" is a conversion operator, inside one a cast; the flag is
      // restored after the type so it affects only this operator.
      int was_conversion = st->in_conversion;
      st->in_conversion = !st->in_expression;
      demangler_node* type = parse_type(st);
      demangler_node* res =
        make_node(st, st->in_conversion ? DN_CONVERSION : DN_CAST, type,
                  nullptr);
      st->in_conversion = was_conversion;
      return res;
    }
  const demangler_operator_info* op = find_operator(c1, c2);
  return op == nullptr ? nullptr : make_operator(st, op);
}

// "C1" to "C5" give constructor kinds 1 to 5, "CI" and a digit an inheriting constructor followed
// by its base type; "D0", "D1", "D2", "D4" and "D5" give destructor kinds 1 to 5. Both take
// last_name as the class name, so they fail when no name came before.
demangler_node* parse_structor_name(demangler_parse_state* st)
{
  if (peek(st) == 'C')
    {
      bool inheriting = false;
      // Steps over the 'C' so that the next peek_next sees the digit after 'I'.
      if (peek_next(st) == 'I')
        {
          inheriting = true;
          advance(st, 1);
        }
      char c = peek_next(st);
      if (c < '1' || c > '5')
        return nullptr;
      // Consumes the letter before the digit, 'C' or 'I', and the digit itself.
      advance(st, 2);
      // An inheriting constructor names its base; it is not shown.
      if (inheriting && parse_type(st) == nullptr)
        return nullptr;
      return make_structor(st, DN_CONSTRUCTOR, c - '0', st->last_name);
    }
  if (peek(st) == 'D')
    {
      int kind;
      switch (peek_next(st))
        {
        case '0': kind = 1; break;
        case '1': kind = 2; break;
        case '2': kind = 3; break;
        case '4': kind = 4; break;
        case '5': kind = 5; break;
        default: return nullptr;
        }
      advance(st, 2);
      return make_structor(st, DN_DESTRUCTOR, kind, st->last_name);
    }
  return nullptr;
}

// "Ul" parameters "E" number: a lambda numbered by parse_compact_number, so "UlvE_" is lambda 0
// with no parameters. Each lambda parsed is registered as a substitution candidate.
demangler_node* parse_lambda(demangler_parse_state* st)
{
  if (!check_char(st, 'U') || !check_char(st, 'l'))
    return nullptr;
  demangler_node* params = parse_parameter_list(st);
  if (params == nullptr || !check_char(st, 'E'))
    return nullptr;
  long num = parse_compact_number(st);
  if (num < 0)
    return nullptr;
  demangler_node* ret =
    make_unary_num(st, DN_LAMBDA, params, static_cast<int>(num));
  if (!add_substitution(st, ret))
    return nullptr;
  return ret;
}

// "Ut" number: an unnamed type, also registered as a candidate.
demangler_node* parse_unnamed_type(demangler_parse_state* st)
{
  if (!check_char(st, 'U') || !check_char(st, 't'))
    return nullptr;
  long num = parse_compact_number(st);
  if (num < 0)
    return nullptr;
  demangler_node* ret = make_numbered(st, DN_UNNAMED_TYPE, num);
  if (!add_substitution(st, ret))
    return nullptr;
  return ret;
}

// Dispatches on the first character: digits start a source name, lowercase letters an operator,
// 'C' and 'D' a constructor or destructor, 'L' a source name with a discriminator, 'U' a lambda or
// unnamed type. ABI tags may follow any of them.
demangler_node* parse_unqualified_name(demangler_parse_state* st)
{
  demangler_node* ret;
  char c = peek(st);
  if (is_digit(c))
    ret = parse_source_name(st);
  else if (is_lower(c))
    {
      int was_expression = st->in_expression;
      if (c == 'o' && peek_next(st) == 'n')
        {
          advance(st, 2);
          // "on cv" names a conversion operator even in an expression.
          st->in_expression = 0;
        }
      ret = parse_operator_name(st);
      st->in_expression = was_expression;
      // A literal operator ("li") is followed by its suffix name; both go into one DN_UNARY node.
      if (ret != nullptr && ret->kind == DN_OPERATOR
          && strcmp(ret->u.oper.op->code, "li") == 0)
        ret = make_node(st, DN_UNARY, ret, parse_source_name(st));
    }
  else if (c == 'C' || c == 'D')
    ret = parse_structor_name(st);
  else if (c == 'L')
    {
      // 'L' then a source name; the discriminator after it is read and dropped.
      advance(st, 1);
      ret = parse_source_name(st);
      if (ret == nullptr || !parse_discriminator(st))
        return nullptr;
    }
  else if (c == 'U')
    {
      switch (peek_next(st))
        {
        case 'l': ret = parse_lambda(st); break;
        case 't': ret = parse_unnamed_type(st); break;
        default: return nullptr;
        }
    }
  else
    return nullptr;

  if (peek(st) == 'B')
    ret = parse_abi_tags(st, ret);
  return ret;
}

// "S_", "S" seq-id "_", or a standard substitution.  IN_PREFIX tells that
// a constructor or destructor may follow, which wants the full text.
demangler_node* parse_substitution(demangler_parse_state* st, bool in_prefix)
{
  if (!check_char(st, 'S'))
    return nullptr;
  char c = next_char(st);
  // A sequence id is base 36, digits then A to Z, plus one: "S_" is slot 0, "S0_" slot 1 and "SA_"
  // slot 11.
  if (c == '_' || is_digit(c) || is_upper(c))
    {
      unsigned long id = 0;
      if (c != '_')
        {
          // Any other character, including the NUL at the end, fails before the closing '_' is
          // reached.
          do
            {
              unsigned digit;
              if (is_digit(c))
                digit = c - '0';
              else if (is_upper(c))
                digit = c - 'A' + 10;
              else
                return nullptr;
              // Keeps id * 36 plus the digit from exceeding INT_MAX.
              if (id > (static_cast<unsigned long>(INT_MAX) - digit) / 36)
                return nullptr;
              id = id * 36 + digit;
              c = next_char(st);
            }
          while (c != '_');
          ++id;
        }
      // An id beyond the candidates registered so far fails.
      if (id >= static_cast<unsigned long>(st->sub_count))
        return nullptr;
      return st->subs[id];
    }

  bool verbose = (st->options & DEMANGLE_VERBOSE) != 0;
  if (!verbose && in_prefix)
    {
      char p = peek(st);
      if (p == 'C' || p == 'D')
        verbose = true;
    }
  for (const Standard_substitution& sub : standard_substitution_table)
    {
      if (c != sub.code)
        continue;
      // Setting last_name lets a following constructor or destructor show the class's own name,
      // such as basic_string.
      if (sub.last_name != nullptr)
        {
          demangler_node* last = make_standard_sub(st, sub.last_name);
          if (last == nullptr)
            return nullptr;
          st->last_name = last;
        }
      // Abbreviations are not registered as candidates unless they carry tags.
      demangler_node* dc =
        make_standard_sub(st, verbose ? sub.full_text : sub.short_text);
      if (dc != nullptr && peek(st) == 'B')
        {
          // Tagged, the abbreviation becomes a candidate.
          dc = parse_abi_tags(st, dc);
          if (!add_substitution(st, dc))
            return nullptr;
        }
      return dc;
    }
  return nullptr;
}

// "T_" is parameter 0, "T0_" parameter 1.
demangler_node* parse_template_param(demangler_parse_state* st)
{
  if (!check_char(st, 'T'))
    return nullptr;
  long param = parse_compact_number(st);
  if (param < 0)
    return nullptr;
  return make_numbered(st, DN_TEMPLATE_PARAMETER, param);
}

// Reads prefix components up to the 'E' of a nested name, leaving it unread. Components chain
// left-deep into DN_QUALIFIED_NAME nodes, or DN_TEMPLATE nodes for template arguments, so
// "3foo3barE" gives foo::bar.
demangler_node* parse_prefix(demangler_parse_state* st)
{
  demangler_node* ret = nullptr;
  while (true)
    {
      char c = peek(st);
      // End of input before 'E' fails.
      if (c == '\0')
        return nullptr;
      demangler_node_kind comb = DN_QUALIFIED_NAME;
      demangler_node* dc;
      // "DT" and "Dt" start a decltype; other 'D' codes are destructors.
      if (c == 'D')
        {
          char c2 = peek_next(st);
          if (c2 == 'T' || c2 == 't')
            dc = parse_type(st);
          else
            dc = parse_unqualified_name(st);
        }
      else if (is_digit(c) || is_lower(c) || c == 'C' || c == 'U' || c == 'L')
        dc = parse_unqualified_name(st);
      else if (c == 'S')
        dc = parse_substitution(st, true);
      else if (c == 'I')
        {
          // Template arguments need a name before them.
          if (ret == nullptr)
            return nullptr;
          comb = DN_TEMPLATE;
          dc = parse_template_args(st);
        }
      else if (c == 'T')
        dc = parse_template_param(st);
      else if (c == 'E')
        return ret;
      else if (c == 'M')
        {
          // Initializer scope of a lambda; the scope prints as is.
          if (ret == nullptr)
            return nullptr;
          advance(st, 1);
          continue;
        }
      else
        return nullptr;

      if (dc == nullptr)
        return nullptr;
      // The first component stands alone; each later one joins the chain built so far.
      ret = ret == nullptr ? dc : make_node(st, comb, ret, dc);
      if (ret == nullptr)
        return nullptr;
      // Each prefix so far becomes a candidate, except a substitution, which already is one, and
      // the complete name just before 'E'; in "3foo3barE" only foo is registered.
      if (c != 'S' && peek(st) != 'E' && !add_substitution(st, ret))
        return nullptr;
    }
}

// Reads cv-qualifiers into a chain whose innermost left slot is returned
// for the caller to fill; null on failure.  *RET receives the chain.
demangler_node** parse_cv_qualifiers(demangler_parse_state* st,
                                     demangler_node** ret, bool member_fn);

// 'R' and 'O' wrap SUB in the lvalue and rvalue member ref-qualifier kinds; any other character
// leaves SUB as it is. SUB may be null, to be filled in by the caller.
demangler_node* parse_ref_qualifier(demangler_parse_state* st,
                                    demangler_node* sub)
{
  char c = peek(st);
  if (c == 'R' || c == 'O')
    {
      advance(st, 1);
      return make_node(st, c == 'R' ? DN_REFERENCE_THIS
                                    : DN_RVALUE_REFERENCE_THIS, sub, nullptr);
    }
  return sub;
}

// "N" [cv-qualifiers] [ref-qualifier] prefix "E". The qualifiers are the member-function kinds, so
// "NK3foo3barE" gives DN_CONST_THIS over foo::bar.
demangler_node* parse_nested_name(demangler_parse_state* st)
{
  if (!check_char(st, 'N'))
    return nullptr;
  demangler_node* ret = nullptr;
  // PRET points at the innermost qualifier's left slot, or at ret itself when there are none; the
  // prefix is stored through it.
  demangler_node** pret = parse_cv_qualifiers(st, &ret, true);
  if (pret == nullptr)
    return nullptr;
  // The ref-qualifier comes before the prefix but wraps it all.
  demangler_node* rqual = nullptr;
  if (peek(st) == 'R' || peek(st) == 'O')
    {
      rqual = parse_ref_qualifier(st, nullptr);
      if (rqual == nullptr)
        return nullptr;
    }
  *pret = parse_prefix(st);
  if (*pret == nullptr)
    return nullptr;
  // The ref-qualifier goes outermost, above the cv chain: ref over const over the name.
  if (rqual != nullptr)
    {
      rqual->u.pair.left = ret;
      ret = rqual;
    }
  if (!check_char(st, 'E'))
    return nullptr;
  return ret;
}

// "Z" encoding "E", then the entity: "s" for a string literal, or an optional "d" number for a
// default argument followed by a name and discriminator.
demangler_node* parse_local_name(demangler_parse_state* st)
{
  if (!check_char(st, 'Z'))
    return nullptr;
  demangler_node* function = parse_encoding(st, false);
  if (function == nullptr || !check_char(st, 'E'))
    return nullptr;

  demangler_node* name;
  if (peek(st) == 's')
    {
      advance(st, 1);
      if (!parse_discriminator(st))
        return nullptr;
      static const char literal[] = "string literal";
      name = make_name(st, literal, sizeof literal - 1);
    }
  else
    {
      // -1 means no default-argument number was given.
      long num = -1;
      if (peek(st) == 'd')
        {
          advance(st, 1);
          num = parse_compact_number(st);
          if (num < 0)
            return nullptr;
        }
      name = parse_name(st);
      // Lambdas and unnamed types carry their own numbers.
      if (name != nullptr && name->kind != DN_LAMBDA
          && name->kind != DN_UNNAMED_TYPE && !parse_discriminator(st))
        return nullptr;
      // The number from "d" wraps the name in a DN_DEFAULT_ARGUMENT node.
      if (num >= 0)
        name = make_unary_num(st, DN_DEFAULT_ARGUMENT, name,
                              static_cast<int>(num));
    }
  // The enclosing function's return type would read as the entity's.
  if (function->kind == DN_TYPED_NAME && function->u.pair.right != nullptr
      && function->u.pair.right->kind == DN_FUNCTION_TYPE)
    function->u.pair.right->u.pair.left = nullptr;
  return make_node(st, DN_LOCAL_NAME, function, name);
}

// Dispatches on the first character. Unqualified names and substitutions may take template
// arguments; the name before them then becomes a candidate unless it came from a substitution.
demangler_node* parse_name(demangler_parse_state* st)
{
  char c = peek(st);
  switch (c)
    {
    case 'N':
      return parse_nested_name(st);
    case 'Z':
      return parse_local_name(st);
    case 'U':
      return parse_unqualified_name(st);
    case 'S':
      {
        demangler_node* dc;
        bool from_table;
        // 'S' other than "St": an abbreviation or a sequence id, neither registered again here.
        if (peek_next(st) != 't')
          {
            dc = parse_substitution(st, false);
            from_table = true;
          }
        else
          {
            // "St" and an unqualified name give std::name, built as a qualified name and
            // registered before any template arguments.
            advance(st, 2);
            static const char std_name[] = "std";
            dc = make_node(st, DN_QUALIFIED_NAME,
                           make_name(st, std_name, 3),
                           parse_unqualified_name(st));
            from_table = false;
          }
        if (dc != nullptr && peek(st) == 'I')
          {
            if (!from_table && !add_substitution(st, dc))
              return nullptr;
            dc = make_node(st, DN_TEMPLATE, dc, parse_template_args(st));
          }
        return dc;
      }
    default:
      {
        demangler_node* dc = parse_unqualified_name(st);
        if (dc != nullptr && peek(st) == 'I')
          {
            if (!add_substitution(st, dc))
              return nullptr;
            dc = make_node(st, DN_TEMPLATE, dc, parse_template_args(st));
          }
        return dc;
      }
    }
}

// True when a cv-qualifier or function qualifier comes next: 'r', 'V', 'K', or "Dx", "Do", "DO",
// "Dw".
bool next_is_type_qualifier(const demangler_parse_state* st)
{
  char c = peek(st);
  if (c == 'r' || c == 'V' || c == 'K')
    return true;
  if (c == 'D')
    {
      c = peek_next(st);
      return c == 'x' || c == 'o' || c == 'O' || c == 'w';
    }
  return false;
}

// Each qualifier becomes a node whose left slot holds the next, so "VK" gives volatile over const,
// with the type to be stored in const's left slot. MEMBER_FN selects the _THIS kinds for 'r', 'V'
// and 'K'. Returns null on an unknown 'D' code or a malformed "DO" or "Dw".
demangler_node** parse_cv_qualifiers(demangler_parse_state* st,
                                     demangler_node** pret, bool member_fn)
{
  demangler_node** pstart = pret;
  while (next_is_type_qualifier(st))
    {
      char c = next_char(st);
      demangler_node* right = nullptr;
      demangler_node_kind kind;
      if (c == 'r')
        kind = member_fn ? DN_RESTRICT_THIS : DN_RESTRICT;
      else if (c == 'V')
        kind = member_fn ? DN_VOLATILE_THIS : DN_VOLATILE;
      else if (c == 'K')
        kind = member_fn ? DN_CONST_THIS : DN_CONST;
      else
        {
          // "Dx" is transaction safety, "Do" plain noexcept, "DO" noexcept with an expression,
          // "Dw" a throw list.
          c = next_char(st);
          if (c == 'x')
            kind = DN_TRANSACTION_SAFE;
          else if (c == 'o' || c == 'O')
            {
              kind = DN_NOEXCEPT_SPECIFICATION;
              if (c == 'O')
                {
                  right = parse_expression(st);
                  if (right == nullptr || !check_char(st, 'E'))
                    return nullptr;
                }
            }
          else if (c == 'w')
            {
              kind = DN_THROW_SPECIFICATION;
              right = parse_parameter_list(st);
              if (right == nullptr || !check_char(st, 'E'))
                return nullptr;
            }
          else
            return nullptr;
        }
      *pret = make_node(st, kind, nullptr, right);
      if (*pret == nullptr)
        return nullptr;
      // Moves down to the new node's empty left slot.
      pret = &(*pret)->u.pair.left;
    }

  // Before a function type, outside a member function's name, the
  // qualifiers apply to the implicit object.
  if (!member_fn && peek(st) == 'F')
    {
      // Rewrites every node from the start of this chain to its end; the Dx, Do, DO and Dw kinds
      // stay as they are.
      for (; pstart != pret; pstart = &(*pstart)->u.pair.left)
        {
          switch ((*pstart)->kind)
            {
            case DN_RESTRICT: (*pstart)->kind = DN_RESTRICT_THIS; break;
            case DN_VOLATILE: (*pstart)->kind = DN_VOLATILE_THIS; break;
            case DN_CONST: (*pstart)->kind = DN_CONST_THIS; break;
            default: break;
            }
        }
    }
  return pret;
}

// "F" ["Y"] bare-function-type [ref-qualifier] "E". Nesting of function types is counted and
// limited unless DEMANGLE_NO_RECURSION_LIMIT is set, and the counter is lowered on every path out.
// Returns null without consuming anything when no 'F' is next.
demangler_node* parse_function_type(demangler_parse_state* st)
{
  bool limited = (st->options & DEMANGLE_NO_RECURSION_LIMIT) == 0;
  if (limited)
    {
      if (st->function_nesting > parse_recursion_limit)
        return nullptr;
      ++st->function_nesting;
    }
  demangler_node* ret = nullptr;
  if (check_char(st, 'F'))
    {
      // 'Y' marks C linkage, which is not shown.
      if (peek(st) == 'Y')
        advance(st, 1);
      ret = parse_bare_function_type(st, true);
      if (ret != nullptr)
        ret = parse_ref_qualifier(st, ret);
      if (ret != nullptr && !check_char(st, 'E'))
        ret = nullptr;
    }
  if (limited)
    --st->function_nesting;
  return ret;
}

// Reads parameter types into a DN_ARGUMENT_LIST chain linked in order through right slots. An
// empty list fails; a list of only "v" becomes one node with a null type, meaning no parameters.
demangler_node* parse_parameter_list(demangler_parse_state* st)
{
  demangler_node* list = nullptr;
  demangler_node** tail = &list;
  while (true)
    {
      // '.' ends the list so that a clone suffix after the encoding is not read as a type.
      char c = peek(st);
      if (c == '\0' || c == 'E' || c == '.')
        break;
      // A ref-qualifier of the function, not a reference parameter.
      if ((c == 'R' || c == 'O') && peek_next(st) == 'E')
        break;
      demangler_node* type = parse_type(st);
      if (type == nullptr)
        return nullptr;
      *tail = make_node(st, DN_ARGUMENT_LIST, type, nullptr);
      if (*tail == nullptr)
        return nullptr;
      tail = &(*tail)->u.pair.right;
    }
  // At least one parameter; a lone "void" means none.
  if (list == nullptr)
    return nullptr;
  demangler_node* first = list->u.pair.left;
  if (list->u.pair.right == nullptr && first->kind == DN_BUILTIN_TYPE
      && first->u.builtin.type->print == DEMANGLER_PRINT_VOID)
    list->u.pair.left = nullptr;
  return list;
}

// "A" [dimension] "_" element type. Numeric dimensions are kept as text, so "A10_i" has dimension
// "10" and element int; "A_i" has none; any other dimension is an expression.
demangler_node* parse_array_type(demangler_parse_state* st)
{
  if (!check_char(st, 'A'))
    return nullptr;
  demangler_node* dim;
  char c = peek(st);
  if (c == '_')
    dim = nullptr;
  else if (is_digit(c))
    {
      const char* s = st->pos;
      do
        advance(st, 1);
      while (is_digit(peek(st)));
      dim = make_name(st, s, st->pos - s);
      if (dim == nullptr)
        return nullptr;
    }
  else
    {
      dim = parse_expression(st);
      if (dim == nullptr)
        return nullptr;
    }
  if (!check_char(st, '_'))
    return nullptr;
  return make_node(st, DN_ARRAY_TYPE, dim, parse_type(st));
}

// After "Dv": a number then '_', or '_', an expression and '_', then the element type.
demangler_node* parse_vector_type(demangler_parse_state* st)
{
  demangler_node* dim;
  if (peek(st) == '_')
    {
      advance(st, 1);
      dim = parse_expression(st);
    }
  else
    dim = make_numbered(st, DN_NUMBER, parse_number(st));
  if (dim == nullptr || !check_char(st, '_'))
    return nullptr;
  return make_node(st, DN_VECTOR_TYPE, dim, parse_type(st));
}

// "M" class type, then member type.
demangler_node* parse_pointer_to_member(demangler_parse_state* st)
{
  if (!check_char(st, 'M'))
    return nullptr;
  demangler_node* cls = parse_type(st);
  if (cls == nullptr)
    return nullptr;
  demangler_node* member = parse_type(st);
  if (member == nullptr)
    return nullptr;
  return make_node(st, DN_POINTER_TO_MEMBER_TYPE, cls, member);
}

// Parses one type and registers it as a substitution candidate where the grammar makes it one.
// Guarded, as types nest within types.
demangler_node* parse_type(demangler_parse_state* st)
{
  Nesting_guard guard(st);
  if (!guard.ok())
    return nullptr;

  // All cv-qualifiers are taken at once: only the fully qualified type is
  // a substitution candidate, not the partly qualified ones.
  if (next_is_type_qualifier(st))
    {
      demangler_node* ret = nullptr;
      demangler_node** pret = parse_cv_qualifiers(st, &ret, false);
      if (pret == nullptr)
        return nullptr;
      // Qualifiers before a function type apply to the implicit object;
      // the unqualified function type is no candidate then.
      if (peek(st) == 'F')
        *pret = parse_function_type(st);
      else
        *pret = parse_type(st);
      if (*pret == nullptr)
        return nullptr;
      // A ref-qualified function type is moved outside the cv chain: const over (ref over fn)
      // becomes ref over (const over fn).
      if ((*pret)->kind == DN_RVALUE_REFERENCE_THIS
          || (*pret)->kind == DN_REFERENCE_THIS)
        {
          // The ref-qualifier prints after the cv-qualifiers.
          demangler_node* fn = (*pret)->u.pair.left;
          (*pret)->u.pair.left = ret;
          ret = *pret;
          *pret = fn;
        }
      // Only the whole qualified chain is registered here; the inner type was registered or not by
      // its own parse.
      if (!add_substitution(st, ret))
        return nullptr;
      return ret;
    }

  bool candidate = true;
  demangler_node* ret;
  char c = peek(st);
  switch (c)
    {
    // Builtin letters index the table by letter minus 'a'; 'k', 'p' and 'q' fail, 'r' was taken as
    // a qualifier above, and 'u' is a vendor type. Builtin types are not candidates.
    case 'a': case 'b': case 'c': case 'd': case 'e': case 'f': case 'g':
    case 'h': case 'i': case 'j': case 'l': case 'm': case 'n': case 'o':
    case 's': case 't': case 'v': case 'w': case 'x': case 'y': case 'z':
      ret = make_builtin(st, c - 'a');
      candidate = false;
      advance(st, 1);
      break;

    // "u" source name: a vendor-extended type.
    case 'u':
      advance(st, 1);
      ret = make_node(st, DN_VENDOR_TYPE, parse_source_name(st), nullptr);
      break;

    case 'F':
      ret = parse_function_type(st);
      break;

    // Names start with a digit, 'N' or 'Z'.
    case '0': case '1': case '2': case '3': case '4': case '5': case '6':
    case '7': case '8': case '9': case 'N': case 'Z':
      ret = parse_name(st);
      break;

    case 'A':
      ret = parse_array_type(st);
      break;

    case 'M':
      ret = parse_pointer_to_member(st);
      break;

    // A template parameter followed by 'I' takes template arguments.
    case 'T':
      ret = parse_template_param(st);
      if (ret != nullptr && peek(st) == 'I')
        {
          if (!st->in_conversion)
            {
              // A template template parameter with its arguments.
              if (!add_substitution(st, ret))
                return nullptr;
              ret = make_node(st, DN_TEMPLATE, ret, parse_template_args(st));
            }
          else
            {
              // In a conversion operator's type the arguments belong to
              // the operator unless a second list follows.
              const char* hold_pos = st->pos;
              // Speculative parse: position, node count, candidate count and last_name are saved
              // so that all of it can be undone; nodes and slots past the saved counts are simply
              // reused afterwards.
              int hold_nodes = st->node_count;
              int hold_subs = st->sub_count;
              demangler_node* hold_last = st->last_name;
              demangler_node* args = parse_template_args(st);
              if (peek(st) == 'I')
                {
                  if (!add_substitution(st, ret))
                    return nullptr;
                  ret = make_node(st, DN_TEMPLATE, ret, args);
                }
              else
                {
                  // No second list follows, so the arguments are left for the conversion operator.
                  st->pos = hold_pos;
                  st->node_count = hold_nodes;
                  st->sub_count = hold_subs;
                  st->last_name = hold_last;
                }
            }
        }
      break;

    case 'S':
      {
        char c2 = peek_next(st);
        // Sequence ids; other letters after 'S' are names, "St" or abbreviations, handled by
        // parse_name.
        if (is_digit(c2) || c2 == '_' || is_upper(c2))
          {
            ret = parse_substitution(st, false);
            // A substituted template name may take arguments.
            if (ret != nullptr && peek(st) == 'I')
              ret = make_node(st, DN_TEMPLATE, ret, parse_template_args(st));
            else
              candidate = false;
          }
        else
          {
            ret = parse_name(st);
            // A standard substitution alone is no new candidate.
            if (ret != nullptr && ret->kind == DN_STANDARD_SUBSTITUTION)
              candidate = false;
          }
        break;
      }

    // Single-letter prefixes wrapping one type: rvalue reference, pointer, reference, complex and
    // imaginary.
    case 'O':
      advance(st, 1);
      ret = make_node(st, DN_RVALUE_REFERENCE, parse_type(st), nullptr);
      break;
    case 'P':
      advance(st, 1);
      ret = make_node(st, DN_POINTER, parse_type(st), nullptr);
      break;
    case 'R':
      advance(st, 1);
      ret = make_node(st, DN_REFERENCE, parse_type(st), nullptr);
      break;
    case 'C':
      advance(st, 1);
      ret = make_node(st, DN_COMPLEX, parse_type(st), nullptr);
      break;
    case 'G':
      advance(st, 1);
      ret = make_node(st, DN_IMAGINARY, parse_type(st), nullptr);
      break;

    // "U" source name [template args], then the type it qualifies; the node keeps the type on the
    // left and the qualifier on the right.
    case 'U':
      advance(st, 1);
      ret = parse_source_name(st);
      if (ret != nullptr && peek(st) == 'I')
        ret = make_node(st, DN_TEMPLATE, ret, parse_template_args(st));
      if (ret != nullptr)
        ret = make_node(st, DN_VENDOR_TYPE_QUALIFIER, parse_type(st), ret);
      break;

    // Two-letter 'D' codes; of these only decltype, pack expansion and vector types are
    // candidates.
    case 'D':
      candidate = false;
      advance(st, 1);
      c = next_char(st);
      switch (c)
        {
        // A decltype is an expression closed by 'E'.
        case 'T': case 't':
          ret = make_node(st, DN_DECLTYPE, parse_expression(st), nullptr);
          if (ret != nullptr && next_char(st) != 'E')
            ret = nullptr;
          candidate = true;
          break;
        case 'p':
          ret = make_node(st, DN_PACK_EXPANSION, parse_type(st), nullptr);
          candidate = true;
          break;
        // "Da" and "Dc" have no table row, so they become plain names.
        case 'a':
          ret = make_name(st, "auto", 4);
          break;
        case 'c':
          ret = make_name(st, "decltype(auto)", 14);
          break;
        // Fixed rows of builtin_type_table beyond the letter range.
        case 'f': ret = make_builtin(st, 26); break;
        case 'd': ret = make_builtin(st, 27); break;
        case 'e': ret = make_builtin(st, 28); break;
        case 'h': ret = make_builtin(st, 29); break;
        case 'u': ret = make_builtin(st, 30); break;
        case 's': ret = make_builtin(st, 31); break;
        case 'i': ret = make_builtin(st, 32); break;
        case 'n': ret = make_builtin(st, 33); break;
        // Built by hand because its fields are not a pair of children.
        case 'F':
          {
            // Fixed point: [digits] length-type number sat-char.
            ret = new_node(st);
            if (ret == nullptr)
              return nullptr;
            ret->kind = DN_FIXED_POINT_TYPE;
            // A leading digit marks an accumulator type; the digits themselves are not kept.
            bool accum = is_digit(peek(st));
            if (accum)
              parse_number(st);
            demangler_node* length = parse_type(st);
            if (length == nullptr)
              return nullptr;
            ret->u.fixed.length = length;
            ret->u.fixed.accum = accum;
            // The trailing number is read and dropped; the next character is consumed, and 's'
            // marks saturation.
            parse_number(st);
            ret->u.fixed.saturating = next_char(st) == 's';
            break;
          }
        case 'v':
          ret = parse_vector_type(st);
          candidate = true;
          break;
        default:
          return nullptr;
        }
      break;

    default:
      return nullptr;
    }

  // A failed child anywhere above arrives here as null.
  if (ret == nullptr)
    return nullptr;
  if (candidate && !add_substitution(st, ret))
    return nullptr;
  return ret;
}

// Arguments after the opening 'I' or 'J', up to and including 'E'.
demangler_node* parse_template_arg_list(demangler_parse_state* st)
{
  demangler_node* hold_last_name = st->last_name;
  if (peek(st) == 'E')
    {
      // An argument pack may be empty.
      advance(st, 1);
      return make_node(st, DN_TEMPLATE_ARGUMENT_LIST, nullptr, nullptr);
    }
  // Arguments are chained in order through right slots.
  demangler_node* list = nullptr;
  demangler_node** tail = &list;
  while (true)
    {
      demangler_node* a = parse_template_arg(st);
      if (a == nullptr)
        return nullptr;
      *tail = make_node(st, DN_TEMPLATE_ARGUMENT_LIST, a, nullptr);
      if (*tail == nullptr)
        return nullptr;
      tail = &(*tail)->u.pair.right;
      if (peek(st) == 'E')
        {
          advance(st, 1);
          break;
        }
      // End of text before 'E' fails.
      if (peek(st) == '\0')
        return nullptr;
    }
  // The arguments must not change the class name that a later
  // constructor or destructor refers to.
  st->last_name = hold_last_name;
  return list;
}

// "I" or "J" followed by the arguments. Guarded because arguments hold types and expressions that
// may hold arguments again.
demangler_node* parse_template_args(demangler_parse_state* st)
{
  Nesting_guard guard(st);
  if (!guard.ok())
    return nullptr;
  demangler_node* hold_last_name = st->last_name;
  char c = peek(st);
  if (c != 'I' && c != 'J')
    return nullptr;
  advance(st, 1);
  demangler_node* list = parse_template_arg_list(st);
  st->last_name = hold_last_name;
  return list;
}

demangler_node* parse_expr_primary(demangler_parse_state* st);

// 'X' expression 'E', 'L' a literal, 'I' or 'J' a nested argument pack, anything else a type.
demangler_node* parse_template_arg(demangler_parse_state* st)
{
  switch (peek(st))
    {
    case 'X':
      {
        advance(st, 1);
        demangler_node* ret = parse_expression(st);
        if (!check_char(st, 'E'))
          return nullptr;
        return ret;
      }
    case 'L':
      return parse_expr_primary(st);
    case 'I': case 'J':
      return parse_template_args(st);
    default:
      return parse_type(st);
    }
}

// Expressions up to TERMINATOR; an immediately closed list is an empty
// argument list node.
demangler_node* parse_expression_list(demangler_parse_state* st,
                                      char terminator)
{
  // Reads expressions chained through right slots up to TERMINATOR, which is consumed; TERMINATOR
  // alone gives an empty DN_ARGUMENT_LIST.
  if (peek(st) == terminator)
    {
      advance(st, 1);
      return make_node(st, DN_ARGUMENT_LIST, nullptr, nullptr);
    }
  demangler_node* list = nullptr;
  demangler_node** tail = &list;
  while (true)
    {
      // parse_expression_1 leaves in_expression as the caller set it.
      demangler_node* arg = parse_expression_1(st);
      if (arg == nullptr)
        return nullptr;
      *tail = make_node(st, DN_ARGUMENT_LIST, arg, nullptr);
      if (*tail == nullptr)
        return nullptr;
      tail = &(*tail)->u.pair.right;
      if (peek(st) == terminator)
        {
          advance(st, 1);
          break;
        }
      if (peek(st) == '\0')
        return nullptr;
    }
  return list;
}

// The codes "sc", "dc", "cc" and "rc", whose first operand is a type.
bool is_named_cast(const demangler_node* op)
{
  if (op->kind != DN_OPERATOR)
    return false;
  const char* code = op->u.oper.op->code;
  return (code[1] == 'c'
          && (code[0] == 's' || code[0] == 'd' || code[0] == 'c'
              || code[0] == 'r'));
}

// An unqualified name with optional template arguments, for member access and dependent calls.
demangler_node* parse_name_with_args(demangler_parse_state* st)
{
  demangler_node* name = parse_unqualified_name(st);
  if (name != nullptr && peek(st) == 'I')
    return make_node(st, DN_TEMPLATE, name, parse_template_args(st));
  return name;
}

// Reads one expression. Forms with their own leading codes are checked first; the rest start with
// an operator name whose operand count decides how many operands follow. Guarded, as expressions
// nest.
demangler_node* parse_expression_1(demangler_parse_state* st)
{
  Nesting_guard guard(st);
  if (!guard.ok())
    return nullptr;

  char c = peek(st);
  char c2 = peek_next(st);
  // 'L' starts a literal, 'T' a template parameter.
  if (c == 'L')
    return parse_expr_primary(st);
  if (c == 'T')
    return parse_template_param(st);
  // "sr" type name: a name qualified by a type.
  if (c == 's' && c2 == 'r')
    {
      advance(st, 2);
      demangler_node* type = parse_type(st);
      demangler_node* name = parse_name_with_args(st);
      return make_node(st, DN_QUALIFIED_NAME, type, name);
    }
  if (c == 's' && c2 == 'p')
    {
      advance(st, 2);
      return make_node(st, DN_PACK_EXPANSION, parse_expression_1(st),
                       nullptr);
    }
  if (c == 'f' && c2 == 'p')
    {
      // A function parameter, as in a trailing return type.
      advance(st, 2);
      // "fpT" gives 0, "fp_" 1 and "fp0_" 2: the compact number shifted up by one.
      long index;
      if (peek(st) == 'T')
        {
          advance(st, 1);
          index = 0;
        }
      else
        {
          index = parse_compact_number(st);
          if (index < 0 || index >= INT_MAX)
            return nullptr;
          ++index;
        }
      return make_numbered(st, DN_FUNCTION_PARAMETER, index);
    }
  // A leading digit or "on" starts an unqualified name, the "on" being skipped first.
  if (is_digit(c) || (c == 'o' && c2 == 'n'))
    {
      // An unqualified name, as in a dependent call.
      if (c == 'o')
        advance(st, 2);
      return parse_name_with_args(st);
    }
  if ((c == 'i' || c == 't') && c2 == 'l')
    {
      // A braced initializer list, typed or not.
      advance(st, 2);
      demangler_node* type = nullptr;
      if (c == 't')
        {
          type = parse_type(st);
          if (type == nullptr)
            return nullptr;
        }
      if (peek(st) == '\0' || peek_next(st) == '\0')
        return nullptr;
      return make_node(st, DN_INITIALIZER_LIST, type,
                       parse_expression_list(st, 'E'));
    }

  demangler_node* op = parse_operator_name(st);
  if (op == nullptr)
    return nullptr;
  const char* code = nullptr;
  int args;
  switch (op->kind)
    {
    case DN_OPERATOR:
      code = op->u.oper.op->code;
      // "st" is sizeof applied to a type, so its operand is read as a type.
      if (strcmp(code, "st") == 0)
        return make_node(st, DN_UNARY, op, parse_type(st));
      args = op->u.oper.op->args;
      break;
    case DN_EXTENDED_OPERATOR:
      args = op->u.extended_operator.args;
      break;
    // A cast from "cv" inside an expression has one operand.
    case DN_CAST:
      args = 1;
      break;
    default:
      return nullptr;
    }

  switch (args)
    {
    // In the table only "tr", a throw with no operand, has no operands.
    case 0:
      return make_node(st, DN_NULLARY, op, nullptr);

    case 1:
      {
        // "pp_" and "mm_" are the prefix forms.
        bool suffix = false;
        if (code != nullptr && (code[0] == 'p' || code[0] == 'm')
            && code[1] == code[0])
          suffix = !check_char(st, '_');
        demangler_node* operand;
        // A cast followed by '_' takes a list of expressions up to 'E'; "sP" takes template
        // arguments up to 'E'.
        if (op->kind == DN_CAST && check_char(st, '_'))
          operand = parse_expression_list(st, 'E');
        else if (code != nullptr && strcmp(code, "sP") == 0)
          operand = parse_template_arg_list(st);
        else
          operand = parse_expression_1(st);
        // The suffix form is marked by a DN_BINARY_ARGUMENTS node holding the operand twice.
        if (suffix)
          operand = make_node(st, DN_BINARY_ARGUMENTS, operand, operand);
        return make_node(st, DN_UNARY, op, operand);
      }

    case 2:
      {
        if (code == nullptr)
          return nullptr;
        demangler_node* left;
        // Named casts read the target type first, binary folds ("fl", "fr") the folded operator's
        // name, and the rest an expression.
        if (is_named_cast(op))
          left = parse_type(st);
        else if (code[0] == 'f')
          left = parse_operator_name(st);   // a fold names its operator
        else
          left = parse_expression_1(st);
        demangler_node* right;
        // A call ("cl") reads its arguments up to 'E'; member access ("dt", "pt") reads a name.
        if (strcmp(code, "cl") == 0)
          right = parse_expression_list(st, 'E');
        else if (strcmp(code, "dt") == 0 || strcmp(code, "pt") == 0)
          right = parse_name_with_args(st);
        else
          right = parse_expression_1(st);
        return make_node(st, DN_BINARY, op,
                         make_node(st, DN_BINARY_ARGUMENTS, left, right));
      }

    case 3:
      {
        if (code == nullptr)
          return nullptr;
        demangler_node* first;
        demangler_node* second;
        demangler_node* third;
        // "qu" is the conditional: three expressions.
        if (strcmp(code, "qu") == 0)
          {
            first = parse_expression_1(st);
            second = parse_expression_1(st);
            third = parse_expression_1(st);
            if (third == nullptr)
              return nullptr;
          }
        else if (code[0] == 'f')
          {
            // Folds with an initial value ("fL", "fR"): operator, then two expressions.
            first = parse_operator_name(st);
            second = parse_expression_1(st);
            third = parse_expression_1(st);
            if (third == nullptr)
              return nullptr;
          }
        else if (code[0] == 'n')
          {
            // new and new[]: placement, type, initializer.
            if (code[1] != 'w' && code[1] != 'a')
              return nullptr;
            // Placement arguments up to '_', then the type, then 'E' for no initializer, "pi" with
            // expressions up to 'E', or an "il" list.
            first = parse_expression_list(st, '_');
            second = parse_type(st);
            if (peek(st) == 'E')
              {
                advance(st, 1);
                third = nullptr;
              }
            else if (peek(st) == 'p' && peek_next(st) == 'i')
              {
                advance(st, 2);
                third = parse_expression_list(st, 'E');
                if (third == nullptr)
                  return nullptr;
              }
            else if (peek(st) == 'i' && peek_next(st) == 'l')
              {
                // The "il" is left in place for parse_expression_1 to read.
                third = parse_expression_1(st);
                if (third == nullptr)
                  return nullptr;
              }
            else
              return nullptr;
          }
        else
          return nullptr;
        // The operands nest as TERNARY(op, ARG1(first, ARG2(second, third))); third may be null
        // for a new without initializer.
        return make_node(st, DN_TERNARY, op,
                         make_node(st, DN_TERNARY_ARGUMENT_1, first,
                                   make_node(st, DN_TERNARY_ARGUMENT_2,
                                             second, third)));
      }

    default:
      return nullptr;
    }
}

// Sets in_expression for the whole subtree, which makes "cv" read as a cast, and restores the
// caller's value afterwards.
demangler_node* parse_expression(demangler_parse_state* st)
{
  int was_expression = st->in_expression;
  st->in_expression = 1;
  demangler_node* ret = parse_expression_1(st);
  st->in_expression = was_expression;
  return ret;
}

// "L" then either a mangled name ("L_Z..." or "LZ...") or a type and value text, closed by 'E'.
// "Li5E" gives a literal of type int with text "5", "Lin3E" a negative literal with text "3".
demangler_node* parse_expr_primary(demangler_parse_state* st)
{
  if (!check_char(st, 'L'))
    return nullptr;
  demangler_node* ret;
  if (peek(st) == '_' || peek(st) == 'Z')
    ret = parse_mangled(st, false);
  else
    {
      demangler_node* type = parse_type(st);
      if (type == nullptr)
        return nullptr;
      // "LDnE" returns the nullptr type node itself, consuming the 'E' here.
      if (type->kind == DN_BUILTIN_TYPE
          && type->u.builtin.type == &builtin_type_table[33]
          && peek(st) == 'E')
        {
          // nullptr stands for itself.
          advance(st, 1);
          return type;
        }
      demangler_node_kind kind = DN_LITERAL;
      if (peek(st) == 'n')
        {
          kind = DN_NEGATIVE_LITERAL;
          advance(st, 1);
        }
      // The value is kept as text.
      const char* s = st->pos;
      // The value's characters are kept unchecked up to 'E'; an empty value makes make_name fail,
      // and with it the literal.
      while (peek(st) != 'E')
        {
          if (peek(st) == '\0')
            return nullptr;
          advance(st, 1);
        }
      ret = make_node(st, kind, type, make_name(st, s, st->pos - s));
    }
  if (!check_char(st, 'E'))
    return nullptr;
  return ret;
}

}  // namespace

// ------------------------------------------------------------ entry points

void demangler_init_parse(demangler_parse_state* state, const char* text,
                          size_t length, int options, demangler_node* nodes,
                          int node_capacity, demangler_node** subs,
                          int sub_capacity)
{
  // Resets every counter and flag; the arrays are left as they are, since new_node fills nodes as
  // they are taken.
  state->text = text;
  state->end = text + length;
  state->options = options;
  state->pos = text;
  state->nodes = nodes;
  state->node_count = 0;
  state->node_capacity = node_capacity;
  state->subs = subs;
  state->sub_count = 0;
  state->sub_capacity = sub_capacity;
  state->last_name = nullptr;
  state->in_expression = 0;
  state->in_conversion = 0;
  state->function_nesting = 0;
  state->nesting = 0;
}

// Entry to the grammar; a nonzero TOP_LEVEL requires the leading underscore and enables clone
// suffixes.
demangler_node* demangler_parse_mangled_name(demangler_parse_state* state,
                                             int top_level)
{
  return parse_mangled(state, top_level != 0);
}

// Parses the input as one type, as the entry points do for DEMANGLE_TYPES names.
demangler_node* demangler_parse_type(demangler_parse_state* state)
{
  return parse_type(state);
}

// Reads the key after the eleven-character global prefix: a "_Z" encoding, or else the whole rest
// as a plain name. The position is moved to the end either way, so text after the encoding is
// dropped and never seen as left over. An empty rest makes the name, and so the node, fail.
demangler_node* demangler_parse_global_key(demangler_parse_state* state,
                                           demangler_node_kind kind)
{
  demangler_node* keyed;
  if (peek(state) == '_' && peek_next(state) == 'Z')
    {
      advance(state, 2);
      keyed = parse_encoding(state, false);
    }
  else
    keyed = make_name(state, state->pos, state->end - state->pos);
  state->pos = state->end;
  return make_node(state, kind, keyed, nullptr);
}
