// Internals of the C++ demangler shared by its parser, printer and entry
// points.

#ifndef QUARN_COMMON_DEMANGLE_CXX_H
#define QUARN_COMMON_DEMANGLE_CXX_H

#include <cstddef>

#include "demangle.h"

// A function type is refused when more than this many function types
// already enclose it.
constexpr int parse_recursion_limit = 2048;

// Deepest nesting the printer follows.
constexpr int print_recursion_limit = 1024;

// Hard bound on the parser's own nesting, kept even when the recursion
// limit is lifted, so that no input can exhaust the stack.
constexpr int parse_nesting_guard = 10000;

// Working state of one parse.  Nodes and substitution slots come from
// caller-provided arrays; the parser never allocates.
struct demangler_parse_state
{
  const char* text;         // the whole mangled name
  const char* end;          // its end
  int options;
  const char* pos;          // next character to read
  demangler_node* nodes;
  int node_count;
  int node_capacity;
  demangler_node** subs;
  int sub_count;
  int sub_capacity;
  demangler_node* last_name;  // for constructor and destructor names
  int in_expression;
  int in_conversion;
  int function_nesting;       // enclosing function types
  int nesting;                // parser recursion, see parse_nesting_guard
};

// Prepares STATE to parse LENGTH characters of TEXT with the given stores.
void demangler_init_parse(demangler_parse_state* state, const char* text,
                          size_t length, int options, demangler_node* nodes,
                          int node_capacity, demangler_node** subs,
                          int sub_capacity);

// The three starts of a parse.  Each returns the root or null.
// "_Z" encoding; top level strips or keeps parameters per the options.
demangler_node* demangler_parse_mangled_name(demangler_parse_state* state,
                                             int top_level);
// A bare type.
demangler_node* demangler_parse_type(demangler_parse_state* state);
// The text after a "_GLOBAL_" key: an encoding after "_Z", else a name
// made of the whole rest.  Moves the position to the end.
demangler_node* demangler_parse_global_key(demangler_parse_state* state,
                                           demangler_node_kind kind);

// The next unread character, or NUL at the end.
inline char demangler_peek(const demangler_parse_state* state)
{
  return state->pos < state->end ? *state->pos : '\0';
}

// Prints TREE through CALLBACK; 1 on success, 0 when printing failed.
// The callback gets at least one call, the last with the final piece.
int demangler_print(int options, demangler_node* tree,
                    demangle_callback callback, void* opaque);

// A heap text buffer; on allocation failure it is cleared and flagged and
// later appends do nothing.
struct growable_string
{
  char* text;
  size_t length;
  size_t capacity;
  int allocation_failure;
};

void growable_string_init(growable_string* s, size_t estimate);
void growable_string_append(growable_string* s, const char* text,
                            size_t length);
// A demangle_callback that appends to the growable_string OPAQUE.
void growable_string_callback(const char* text, size_t length, void* opaque);

#endif  // QUARN_COMMON_DEMANGLE_CXX_H
