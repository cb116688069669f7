// Demanglers for symbol names: the style front end (cplus_demangle), the
// Itanium C++ ABI demangler with its Java form, and the Ada, D and Rust
// demanglers.
//
// Every function here is reentrant: the only process-wide state is the
// active demangling style, which is set before threads start.  Results are
// heap strings that the caller releases with free().

#ifndef QUARN_DEMANGLE_H
#define QUARN_DEMANGLE_H

#include <cstddef>

// The option word that every demangler takes.  The style bits double as
// style values (see demangling_style).
enum demangler_option_bits : int
{
  DEMANGLE_NO_OPTS = 0,
  DEMANGLE_PARAMS = 0x1,            // parameter lists of top-level functions
  DEMANGLE_QUALIFIERS = 0x2,        // accepted, no effect
  DEMANGLE_JAVA = 0x4,              // Java output forms
  DEMANGLE_VERBOSE = 0x8,           // full expansions, Rust hashes
  DEMANGLE_TYPES = 0x10,            // bare type encodings
  DEMANGLE_RETURN_AFTER = 0x20,     // return type after the parameters
  DEMANGLE_NO_RETURN = 0x40,        // no return type
  DEMANGLE_AUTO = 0x100,
  DEMANGLE_NORV_V3 = 0x4000,
  DEMANGLE_KADRA = 0x8000,
  DEMANGLE_DLANG = 0x10000,
  DEMANGLE_RUST = 0x20000,
  DEMANGLE_NO_RECURSION_LIMIT = 0x40000,
  // Union of the style bits.
  DEMANGLE_STYLE_MASK = 0x3c104
};

// Style values.  "none" has all bits set; 0 means an unknown style.
enum demangling_style : int
{
  DEMANGLING_NONE = -1,
  DEMANGLING_UNKNOWN = 0,
  DEMANGLING_AUTO = DEMANGLE_AUTO,
  DEMANGLING_NORV_V3 = DEMANGLE_NORV_V3,
  DEMANGLING_JAVA = DEMANGLE_JAVA,
  DEMANGLING_KADRA = DEMANGLE_KADRA,
  DEMANGLING_DLANG = DEMANGLE_DLANG,
  DEMANGLING_RUST = DEMANGLE_RUST
};

// One row of the style table.
struct demangling_style_row
{
  const char* name;
  demangling_style style;
  const char* description;
};

// The style table in listing order, ended by a row with a null name and the
// value 0.
extern const demangling_style_row demangling_style_table[];

// The style cplus_demangle uses when the caller passes no style bits.
// Starts as DEMANGLING_AUTO; changed only by cplus_demangle_set_style.
extern demangling_style active_demangling_style;

// Makes STYLE active when it is the value of a row of the table (none
// included) and returns it; otherwise returns 0 and changes nothing.
demangling_style cplus_demangle_set_style(demangling_style style);

// The value of the row named exactly NAME, or 0.
demangling_style cplus_demangle_name_to_style(const char* name);

// Demangles MANGLED with the demanglers the style bits of OPTIONS select
// (the active style's when OPTIONS has none).  Null when the name is not
// demangled.  With the active style "none", a copy of the name.
char* cplus_demangle(const char* mangled, int options);

// The Ada decoding of MANGLED; never null.  A name that cannot be decoded
// comes back in angle brackets.
char* demangle_ada_name(const char* mangled, int options);

// Receives demangled text in pieces; TEXT is NUL-terminated at LENGTH.
typedef void (*demangle_callback)(const char* text, size_t length,
                                  void* opaque);

// ---------------------------------------------------------------- D, Rust

// The D demangling of an "_D" name, or null.  OPTIONS is not used.
char* demangle_d_symbol(const char* mangled, int options);

// The Rust path of a legacy Rust symbol ("_ZN...17h<hash>E"), or null.
// With DEMANGLE_VERBOSE the hash segment is kept.
char* demangle_rust_symbol(const char* mangled, int options);

// Callback form: 1 when MANGLED was a legacy Rust symbol and was printed.
int demangle_rust_symbol_with_callback(const char* mangled, int options,
                                       demangle_callback callback,
                                       void* opaque);

// ---------------------------------------------------------------- C++

// Kinds of C++ demangler tree nodes.  The values are fixed: trees are
// inspected by value elsewhere.
enum demangler_node_kind : int
{
  DN_NAME = 0,
  DN_QUALIFIED_NAME = 1,
  DN_LOCAL_NAME = 2,
  DN_TYPED_NAME = 3,
  DN_TEMPLATE = 4,
  DN_TEMPLATE_PARAMETER = 5,
  DN_FUNCTION_PARAMETER = 6,
  DN_CONSTRUCTOR = 7,
  DN_DESTRUCTOR = 8,
  DN_VTABLE = 9,
  DN_VTT = 10,
  DN_CONSTRUCTION_VTABLE = 11,
  DN_TYPEINFO = 12,
  DN_TYPEINFO_NAME = 13,
  DN_TYPEINFO_FUNCTION = 14,
  DN_THUNK = 15,
  DN_VIRTUAL_THUNK = 16,
  DN_COVARIANT_THUNK = 17,
  DN_JAVA_CLASS = 18,
  DN_GUARD_VARIABLE = 19,
  DN_TLS_INIT_FUNCTION = 20,
  DN_TLS_WRAPPER_FUNCTION = 21,
  DN_REFERENCE_TEMPORARY = 22,
  DN_HIDDEN_ALIAS = 23,
  DN_STANDARD_SUBSTITUTION = 24,
  DN_RESTRICT = 25,
  DN_VOLATILE = 26,
  DN_CONST = 27,
  DN_RESTRICT_THIS = 28,
  DN_VOLATILE_THIS = 29,
  DN_CONST_THIS = 30,
  DN_REFERENCE_THIS = 31,
  DN_RVALUE_REFERENCE_THIS = 32,
  DN_VENDOR_TYPE_QUALIFIER = 33,
  DN_POINTER = 34,
  DN_REFERENCE = 35,
  DN_RVALUE_REFERENCE = 36,
  DN_COMPLEX = 37,
  DN_IMAGINARY = 38,
  DN_BUILTIN_TYPE = 39,
  DN_VENDOR_TYPE = 40,
  DN_FUNCTION_TYPE = 41,
  DN_ARRAY_TYPE = 42,
  DN_POINTER_TO_MEMBER_TYPE = 43,
  DN_FIXED_POINT_TYPE = 44,
  DN_VECTOR_TYPE = 45,
  DN_ARGUMENT_LIST = 46,
  DN_TEMPLATE_ARGUMENT_LIST = 47,
  DN_TEMPLATE_PARAMETER_OBJECT = 48,
  DN_INITIALIZER_LIST = 49,
  DN_OPERATOR = 50,
  DN_EXTENDED_OPERATOR = 51,
  DN_CAST = 52,
  DN_CONVERSION = 53,
  DN_NULLARY = 54,
  DN_UNARY = 55,
  DN_BINARY = 56,
  DN_BINARY_ARGUMENTS = 57,
  DN_TERNARY = 58,
  DN_TERNARY_ARGUMENT_1 = 59,
  DN_TERNARY_ARGUMENT_2 = 60,
  DN_LITERAL = 61,
  DN_NEGATIVE_LITERAL = 62,
  DN_JAVA_RESOURCE = 63,
  DN_COMPOUND_NAME = 64,
  DN_CHARACTER = 65,
  DN_NUMBER = 66,
  DN_DECLTYPE = 67,
  DN_GLOBAL_CONSTRUCTORS = 68,
  DN_GLOBAL_DESTRUCTORS = 69,
  DN_LAMBDA = 70,
  DN_DEFAULT_ARGUMENT = 71,
  DN_UNNAMED_TYPE = 72,
  DN_TRANSACTION_CLONE = 73,
  DN_NON_TRANSACTION_CLONE = 74,
  DN_PACK_EXPANSION = 75,
  DN_TAGGED_NAME = 76,
  DN_TRANSACTION_SAFE = 77,
  DN_CLONE = 78,
  DN_NOEXCEPT_SPECIFICATION = 79,
  DN_THROW_SPECIFICATION = 80
};

// How a builtin type prints as the type of a literal.
enum demangler_builtin_print : int
{
  DEMANGLER_PRINT_DEFAULT = 0,
  DEMANGLER_PRINT_INT = 1,
  DEMANGLER_PRINT_UNSIGNED = 2,
  DEMANGLER_PRINT_LONG = 3,
  DEMANGLER_PRINT_UNSIGNED_LONG = 4,
  DEMANGLER_PRINT_LONG_LONG = 5,
  DEMANGLER_PRINT_UNSIGNED_LONG_LONG = 6,
  DEMANGLER_PRINT_BOOL = 7,
  DEMANGLER_PRINT_FLOAT = 8,
  DEMANGLER_PRINT_VOID = 9
};

// A row of the builtin type table (34 rows; "a".."z" are rows 0-25).
struct demangler_builtin_type_info
{
  const char* name;
  int length;
  const char* java_name;
  int java_length;
  demangler_builtin_print print;
};

// A row of the operator table (sorted by code).
struct demangler_operator_info
{
  const char* code;
  const char* name;
  int length;
  int args;
};

extern const demangler_builtin_type_info builtin_type_table[34];
extern const demangler_operator_info operator_table[67];

// One node of a parsed C++ name.  Plain data: a node may be overwritten by
// a copy of another.
struct demangler_node
{
  demangler_node_kind kind;
  int printing;   // how often the printer is inside this node
  int counting;   // the same for the printer's counting pass
  union
  {
    // DN_NAME (points into the mangled text), DN_STANDARD_SUBSTITUTION.
    struct { const char* text; int length; } name;
    struct { const demangler_operator_info* op; } oper;
    struct { const demangler_builtin_type_info* type; } builtin;
    struct { int args; demangler_node* name; } extended_operator;
    // DN_CONSTRUCTOR and DN_DESTRUCTOR: kind 1-5 and the class name.
    struct { int kind; demangler_node* name; } structor;
    // DN_TEMPLATE_PARAMETER, DN_FUNCTION_PARAMETER, DN_NUMBER,
    // DN_UNNAMED_TYPE.
    struct { long number; } number;
    struct { int character; } character;
    struct { demangler_node* length; short accum; short saturating; } fixed;
    // DN_LAMBDA (parameter list) and DN_DEFAULT_ARGUMENT (entity).
    struct { demangler_node* sub; int number; } unary_num;
    struct { demangler_node* left; demangler_node* right; } pair;
  } u;
};

// 1 when MANGLED was demangled and printed through CALLBACK, else 0.
int itanium_demangle_with_callback(const char* mangled, int options,
                                   demangle_callback callback, void* opaque);

// The demangled text of MANGLED, or null.
char* itanium_demangle(const char* mangled, int options);

// itanium_demangle with parameters, java and return-type-after.
char* java_demangle(const char* mangled);
int java_demangle_with_callback(const char* mangled,
                                demangle_callback callback, void* opaque);

// Prints TREE into a new heap string, starting with room for about
// ESTIMATE bytes.  *ALLOCATED gets the buffer's capacity, 1 when memory ran
// out (result null), 0 when printing failed (result null).
char* itanium_print_tree(int options, demangler_node* tree, int estimate,
                         size_t* allocated);

// Parses MANGLED into a tree held in one heap block, stored in *STORE for
// the caller to free() after the last use of the tree (and of MANGLED,
// which the tree points into).  Null on failure, *STORE then untouched.
demangler_node* itanium_demangle_to_tree(const char* mangled, int options,
                                         void** store);

// Constructor kind 1-5 of a mangled constructor name, else 0.
int itanium_ctor_kind(const char* mangled);
// Destructor kind 1-5 of a mangled destructor name, else 0.
int itanium_dtor_kind(const char* mangled);

// Fill a node by hand; 1 when the node was set, 0 when the arguments are
// not allowed.
int itanium_fill_component(demangler_node* node, demangler_node_kind kind,
                           demangler_node* left, demangler_node* right);
int itanium_fill_name(demangler_node* node, const char* text, int length);
int itanium_fill_extended_operator(demangler_node* node, int args,
                                   demangler_node* name);
int itanium_fill_constructor(demangler_node* node, int kind,
                             demangler_node* name);
int itanium_fill_destructor(demangler_node* node, int kind,
                            demangler_node* name);
int itanium_fill_builtin_type(demangler_node* node, const char* type_name);
int itanium_fill_operator(demangler_node* node, const char* operator_name,
                          int args);

#endif  // QUARN_DEMANGLE_H
