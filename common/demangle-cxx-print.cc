// Printer of the C++ demangler: walks a tree of demangler_node records and
// produces the declarator form, in pieces of at most 255 characters,
// through a callback.  Pending qualifiers, pointers, references, function
// and array types travel down as a stack of modifiers so that a name or an
// inner declarator can be placed inside them.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/demangle-cxx.h"

namespace
{

// Node of the chain of template declarations in force, innermost first; argument lookup reads only
// the head, and an argument is printed with the head popped. Nodes live in the frames of the
// functions that push them, or in copy_templates when a scope is saved.
struct Print_template
{
  Print_template* next;
  // DN_TEMPLATE node; its right child is the argument list that template parameter numbers index.
  const demangler_node* template_decl;
};

// Pending modifier: a type node passed down the tree so that a declarator further down can print
// it in place. Whoever prints it sets printed, so the node that pushed it does not print it again.
struct Print_modifier
{
  Print_modifier* next;
  demangler_node* mod;
  int printed;
  // Template chain in force when the modifier was pushed; print_mod_list switches to it while
  // printing the modifier.
  Print_template* templates;
};

// Template chain copied at the first visit of a reference to a template parameter, keyed by the
// parameter node, so that a later visit through a substitution can print it in the same scope.
struct Saved_scope
{
  const demangler_node* container;
  Print_template* templates;
};

// Chain of the nodes on the current print_comp path, innermost first, each link living in a
// print_comp frame; print_reference searches it.
struct Component_stack
{
  const demangler_node* dc;
  const Component_stack* parent;
};

}  // namespace

// Whole state of one print run; every printing function takes it, and most of it is pushed and
// restored around a single call.
struct demangler_print_state
{
  // 255 characters plus the terminator that flush writes.
  char buf[256];
  size_t len;
  // Kept across flushes, so spacing rules that look at the previous character still work at the
  // start of a new piece.
  char last_char;
  demangle_callback callback;
  void* opaque;
  // Sticky: once set, print_comp prints nothing more and demangler_print returns 0.
  int error;
  int recursion;
  Print_template* templates;
  Print_modifier* modifiers;
  // Element of a template argument pack that a template parameter stands for; -1 makes
  // index_template_argument return the whole list, as folds need.
  int pack_index;
  // A counter, not a flag, so nested lambdas keep it nonzero until the outermost one ends.
  int is_lambda_arg;
  // Lets the argument-list case detect whether any output left the buffer while an element was
  // printed.
  unsigned long flush_count;
  const Component_stack* component_stack;
  Saved_scope* saved_scopes;
  // Slots used so far; num_saved_scopes is the capacity counted before printing.
  int next_saved_scope;
  int num_saved_scopes;
  Print_template* copy_templates;
  // Slots used so far; num_copy_templates is the capacity after demangler_print scales it.
  int next_copy_template;
  int num_copy_templates;
  // Innermost DN_TEMPLATE being printed, for a conversion operator whose target type uses its
  // parameters.
  const demangler_node* current_template;
  size_t output_length;       // characters produced so far
  long pack_search_budget;    // node visits left for find_pack
};

namespace
{

typedef demangler_print_state State;

// Substitutions let a short name stand for a text that doubles with every
// reference; printing gives up beyond these bounds rather than running
// for ages.  No real name comes near them.
constexpr size_t print_output_limit = size_t(1) << 20;
// Shared by all find_pack calls of one run: 4194304 node visits in total.
constexpr long pack_search_limit = 1L << 22;

inline bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// No kind check: callers choose node kinds whose children sit in the pair member of the union.
inline demangler_node* left(const demangler_node* dc)
{
  return dc->u.pair.left;
}

inline demangler_node* right(const demangler_node* dc)
{
  return dc->u.pair.right;
}

// Qualifiers of a member function or its type; print_mod_list leaves these for the pass after the
// parameter list.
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

// Plain cv-qualifiers on a type, not those of the implicit object.
bool is_cv_qualifier(demangler_node_kind kind)
{
  return kind == DN_RESTRICT || kind == DN_VOLATILE || kind == DN_CONST;
}

// ------------------------------------------------------------------ output

void set_error(State* dpi) { dpi->error = 1; }

// Writes the terminator at len, which is at most 255 so it fits, and hands the piece to the
// callback. demangler_print calls it once more at the end, so the callback also sees a final piece
// that may be empty.
void flush(State* dpi)
{
  dpi->buf[dpi->len] = '\0';
  dpi->callback(dpi->buf, dpi->len, dpi->opaque);
  dpi->len = 0;
  dpi->flush_count++;
}

// Counts every character, including a separator taken back later; past 1048576 it sets the error
// and drops the character. The buffer is flushed when 255 characters are waiting, which keeps
// index 255 free for the terminator.
void append_char(State* dpi, char c)
{
  if (++dpi->output_length > print_output_limit)
    {
      dpi->error = 1;
      return;
    }
  if (dpi->len == sizeof dpi->buf - 1)
    flush(dpi);
  dpi->buf[dpi->len++] = c;
  dpi->last_char = c;
}

// Goes through append_char per byte so the length limit and the flush rule apply to every
// character.
void append_buffer(State* dpi, const char* s, size_t n)
{
  for (size_t i = 0; i < n; ++i)
    append_char(dpi, s[i]);
}

void append_string(State* dpi, const char* s)
{
  append_buffer(dpi, s, strlen(s));
}

// 32 bytes hold any long in decimal with its sign; -12 appends "-12".
void append_num(State* dpi, long n)
{
  char buf[32];
  snprintf(buf, sizeof buf, "%ld", n);
  append_string(dpi, buf);
}

char last_char(const State* dpi) { return dpi->last_char; }

// ------------------------------------------------------------- counting

// Counts the templates and the references to template parameters, which
// size the scratch arrays of saved scopes.
void count_templates_scopes(State* dpi, demangler_node* dc)
{
  // Each node is counted at most twice, since counting is only ever incremented; this bounds the
  // walk when substitutions share subtrees. The walk overestimates rather than matches the
  // printer, so the arrays sized from it have room.
  if (dc == nullptr || dc->counting > 1
      || dpi->recursion > print_recursion_limit)
    return;
  // Left behind on the node; the guard at the top tests it.
  ++dc->counting;
  switch (dc->kind)
    {
    // Leaves: nothing below them holds a template or a reference.
    case DN_NAME: case DN_TEMPLATE_PARAMETER: case DN_FUNCTION_PARAMETER:
    case DN_STANDARD_SUBSTITUTION: case DN_BUILTIN_TYPE: case DN_OPERATOR:
    case DN_CHARACTER: case DN_NUMBER: case DN_UNNAMED_TYPE:
      return;
    case DN_CONSTRUCTOR: case DN_DESTRUCTOR:
      count_templates_scopes(dpi, dc->u.structor.name);
      return;
    case DN_EXTENDED_OPERATOR:
      count_templates_scopes(dpi, dc->u.extended_operator.name);
      return;
    case DN_FIXED_POINT_TYPE:
      count_templates_scopes(dpi, dc->u.fixed.length);
      return;
    case DN_LAMBDA: case DN_DEFAULT_ARGUMENT:
      count_templates_scopes(dpi, dc->u.unary_num.sub);
      return;
    case DN_TEMPLATE:
      // Each visit counts one template that a saved scope may have to copy.
      dpi->num_copy_templates++;
      break;
    case DN_REFERENCE: case DN_RVALUE_REFERENCE:
      // Matches the case in print_reference that calls save_scope: a reference whose operand is a
      // template parameter.
      if (left(dc) != nullptr && left(dc)->kind == DN_TEMPLATE_PARAMETER)
        dpi->num_saved_scopes++;
      break;
    default:
      // Kinds outside the known range are not descended, the same bound print_comp enforces.
      if (dc->kind < 0 || dc->kind > DN_THROW_SPECIFICATION)
        return;
      break;
    }
  // Recursion rises only around the descent into children, so it measures depth and is reset by
  // demangler_print before printing.
  ++dpi->recursion;
  count_templates_scopes(dpi, left(dc));
  count_templates_scopes(dpi, right(dc));
  --dpi->recursion;
}

// ------------------------------------------------------- template lookup

// Element I of a template argument list; the whole list for I < 0.
demangler_node* index_template_argument(demangler_node* args, int i)
{
  if (i < 0)
    return args;
  demangler_node* a;
  for (a = args; a != nullptr; a = right(a))
    {
      // A cell of any other kind ends the list; the lookup fails.
      if (a->kind != DN_TEMPLATE_ARGUMENT_LIST)
        return nullptr;
      if (i <= 0)
        break;
      --i;
    }
  if (i != 0 || a == nullptr)
    return nullptr;
  return left(a);
}

// Only the innermost template is consulted; with none in force it sets the error itself. A number
// outside 0..0x7fffffff returns null without error, and callers then treat the null as an error.
demangler_node* lookup_template_argument(State* dpi, const demangler_node* dc)
{
  if (dpi->templates == nullptr || dpi->templates->template_decl == nullptr)
    {
      set_error(dpi);
      return nullptr;
    }
  long n = dc->u.number.number;
  if (n < 0 || n > 0x7fffffff)
    return nullptr;
  return index_template_argument(right(dpi->templates->template_decl),
                                 static_cast<int>(n));
}

// The argument pack that a pack expansion's pattern uses, if any.
demangler_node* find_pack(State* dpi, const demangler_node* dc, int depth = 0)
{
  // Searches depth first, left child before right, and returns the first template parameter whose
  // argument is a list, which marks an argument pack. Exhausting the shared budget sets the error,
  // so the printing stops too.
  if (dc == nullptr || depth > print_recursion_limit)
    return nullptr;
  if (--dpi->pack_search_budget < 0)
    {
      set_error(dpi);
      return nullptr;
    }
  switch (dc->kind)
    {
    case DN_TEMPLATE_PARAMETER:
      {
        demangler_node* a = lookup_template_argument(dpi, dc);
        if (a != nullptr && a->kind == DN_TEMPLATE_ARGUMENT_LIST)
          return a;
        return nullptr;
      }
    // A nested expansion owns its own pack, and leaves hold no template parameter, so the search
    // does not go into them.
    case DN_PACK_EXPANSION:
    case DN_LAMBDA: case DN_NAME: case DN_TAGGED_NAME: case DN_OPERATOR:
    case DN_BUILTIN_TYPE: case DN_STANDARD_SUBSTITUTION: case DN_CHARACTER:
    case DN_FUNCTION_PARAMETER: case DN_UNNAMED_TYPE:
    case DN_FIXED_POINT_TYPE: case DN_DEFAULT_ARGUMENT: case DN_NUMBER:
      return nullptr;
    case DN_EXTENDED_OPERATOR:
      return find_pack(dpi, dc->u.extended_operator.name, depth + 1);
    case DN_CONSTRUCTOR: case DN_DESTRUCTOR:
      return find_pack(dpi, dc->u.structor.name, depth + 1);
    default:
      {
        // Unknown kinds are not read through left/right.
        if (dc->kind < 0 || dc->kind > DN_THROW_SPECIFICATION)
          return nullptr;
        demangler_node* a = find_pack(dpi, left(dc), depth + 1);
        if (a != nullptr)
          return a;
        return find_pack(dpi, right(dc), depth + 1);
      }
    }
}

// Elements of an argument pack; a null or non-list node gives 0, and an empty left child ends the
// count.
int pack_length(const demangler_node* dc)
{
  int count = 0;
  while (dc != nullptr && dc->kind == DN_TEMPLATE_ARGUMENT_LIST
         && left(dc) != nullptr)
    {
      ++count;
      dc = right(dc);
    }
  return count;
}

// Number of template arguments, pack expansions counting their elements.
int args_length(State* dpi, const demangler_node* dc)
{
  int count = 0;
  for (; dc != nullptr && dc->kind == DN_TEMPLATE_ARGUMENT_LIST;
       dc = right(dc))
    {
      demangler_node* elt = left(dc);
      if (elt == nullptr)
        break;
      if (elt->kind == DN_PACK_EXPANSION)
        count += pack_length(find_pack(dpi, left(elt)));
      else
        ++count;
    }
  return count;
}

// Linear search by node identity over the slots filled so far.
Saved_scope* get_saved_scope(State* dpi, const demangler_node* container)
{
  for (int i = 0; i < dpi->next_saved_scope; ++i)
    if (dpi->saved_scopes[i].container == container)
      return &dpi->saved_scopes[i];
  return nullptr;
}

// Fills the next slot and copies the whole current template chain into copy_templates, keeping the
// order, so the copy outlives the stack frames the chain was built in. Running out of either array
// sets the error; the copied chain is still terminated.
void save_scope(State* dpi, const demangler_node* container)
{
  if (dpi->next_saved_scope >= dpi->num_saved_scopes)
    {
      set_error(dpi);
      return;
    }
  Saved_scope* scope = &dpi->saved_scopes[dpi->next_saved_scope++];
  scope->container = container;
  // Points at the field to fill next, so the first node goes into scope->templates and each later
  // one into the previous node's next.
  Print_template** link = &scope->templates;
  for (Print_template* src = dpi->templates; src != nullptr; src = src->next)
    {
      if (dpi->next_copy_template >= dpi->num_copy_templates)
        {
          *link = nullptr;
          set_error(dpi);
          return;
        }
      Print_template* dst = &dpi->copy_templates[dpi->next_copy_template++];
      dst->template_decl = src->template_decl;
      *link = dst;
      link = &dst->next;
    }
  *link = nullptr;
}

// ---------------------------------------------------------------- printing

void print_comp(State* dpi, int options, demangler_node* dc);

// Java names carry characters as "__U", hex digits and "_". Example: "a__U41_b" reads 0x41 = 65,
// appends that character and resumes after the closing underscore, printing three characters. An
// escape without the closing underscore prints as written.
void print_java_identifier(State* dpi, const char* name, int len)
{
  const char* end = name + len;
  for (const char* p = name; p < end; ++p)
    {
      // At least one character must follow "__U" before any digit is read.
      if (end - p > 3 && p[0] == '_' && p[1] == '_' && p[2] == 'U')
        {
          unsigned long c = 0;
          const char* q;
          for (q = p + 3; q < end; ++q)
            {
              int dig;
              if (is_digit(*q))
                dig = *q - '0';
              else if (*q >= 'A' && *q <= 'F')
                dig = *q - 'A' + 10;
              else if (*q >= 'a' && *q <= 'f')
                dig = *q - 'a' + 10;
              else
                break;
              // Stops growing at 0x10000 so long digit runs cannot overflow; such values are at
              // least 256 and stay escaped anyway.
              if (c < 0x10000)
                c = c * 16 + dig;
            }
          // Characters beyond 255 are left in their escaped form.
          if (q < end && *q == '_' && c < 256)
            {
              append_char(dpi, static_cast<char>(c));
              p = q;
              continue;
            }
        }
      append_char(dpi, *p);
    }
}

// Operands get parentheses except names, qualified names, initializer lists and function
// parameters. A call's argument list is not in that set, which is where the parentheses after the
// callee come from.
void print_subexpr(State* dpi, int options, demangler_node* dc)
{
  bool simple = dc != nullptr
    && (dc->kind == DN_NAME || dc->kind == DN_QUALIFIED_NAME
        || dc->kind == DN_INITIALIZER_LIST
        || dc->kind == DN_FUNCTION_PARAMETER);
  if (!simple)
    append_char(dpi, '(');
  print_comp(dpi, options, dc);
  if (!simple)
    append_char(dpi, ')');
}

// An operator in an expression prints its symbol with the table's full length, without the
// "operator" word that print_comp_inner adds.
void print_expr_op(State* dpi, int options, demangler_node* dc)
{
  if (dc != nullptr && dc->kind == DN_OPERATOR)
    append_buffer(dpi, dc->u.oper.op->name, dc->u.oper.op->length);
  else
    print_comp(dpi, options, dc);
}

void print_function_type(State* dpi, int options, demangler_node* dc,
                         Print_modifier* mods);
void print_array_type(State* dpi, int options, demangler_node* dc,
                      Print_modifier* mods);

// Text of one modifier as it follows what it modifies: qualifiers with a leading blank, pointers
// and references bare. A DN_TYPED_NAME on the stack prints its name, which is how print_typed_name
// gets the name placed inside a declarator.
void print_mod(State* dpi, int options, demangler_node* mod)
{
  switch (mod->kind)
    {
    case DN_RESTRICT: case DN_RESTRICT_THIS:
      append_string(dpi, " restrict");
      return;
    case DN_VOLATILE: case DN_VOLATILE_THIS:
      append_string(dpi, " volatile");
      return;
    case DN_CONST: case DN_CONST_THIS:
      append_string(dpi, " const");
      return;
    case DN_TRANSACTION_SAFE:
      append_string(dpi, " transaction_safe");
      return;
    case DN_NOEXCEPT_SPECIFICATION:
      append_string(dpi, " noexcept");
      if (right(mod) != nullptr)
        {
          append_char(dpi, '(');
          print_comp(dpi, options, right(mod));
          append_char(dpi, ')');
        }
      return;
    case DN_THROW_SPECIFICATION:
      append_string(dpi, " throw");
      if (right(mod) != nullptr)
        {
          append_char(dpi, '(');
          print_comp(dpi, options, right(mod));
          append_char(dpi, ')');
        }
      return;
    // The qualifier's own text is in the right child.
    case DN_VENDOR_TYPE_QUALIFIER:
      append_char(dpi, ' ');
      print_comp(dpi, options, right(mod));
      return;
    case DN_POINTER:
      // Java has no pointer symbol.
      if ((options & DEMANGLE_JAVA) == 0)
        append_char(dpi, '*');
      return;
    case DN_REFERENCE_THIS:
      append_char(dpi, ' ');
      append_char(dpi, '&');
      return;
    case DN_REFERENCE:
      append_char(dpi, '&');
      return;
    case DN_RVALUE_REFERENCE_THIS:
      append_char(dpi, ' ');
      append_string(dpi, "&&");
      return;
    case DN_RVALUE_REFERENCE:
      append_string(dpi, "&&");
      return;
    case DN_COMPLEX:
      append_string(dpi, " _Complex");
      return;
    case DN_IMAGINARY:
      append_string(dpi, " _Imaginary");
      return;
    // The class goes out as "A::*", after a blank unless the declarator parenthesis was just
    // opened, e.g. "int (A::*)".
    case DN_POINTER_TO_MEMBER_TYPE:
      if (last_char(dpi) != '(')
        append_char(dpi, ' ');
      print_comp(dpi, options, left(mod));
      append_string(dpi, "::*");
      return;
    case DN_TYPED_NAME:
      print_comp(dpi, options, left(mod));
      return;
    // The left child is the dimension.
    case DN_VECTOR_TYPE:
      append_string(dpi, " __vector(");
      print_comp(dpi, options, left(mod));
      append_char(dpi, ')');
      return;
    default:
      // Something that does not go back on the stack: print it plainly.
      print_comp(dpi, options, mod);
      return;
    }
}

// Prints the unprinted modifiers of MODS; with SUFFIX 0 the function
// qualifiers are left for the suffix pass.
void print_mod_list(State* dpi, int options, Print_modifier* mods, int suffix)
{
  for (; mods != nullptr; mods = mods->next)
    {
      if (dpi->error)
        return;
      // Printed entries may have been consumed by a declarator further down; function qualifiers
      // wait for the suffix pass.
      if (mods->printed || (!suffix && is_function_qualifier(mods->mod->kind)))
        continue;

      // Set before printing, so a recursive call into the same list skips this entry.
      mods->printed = 1;
      Print_template* hold_templates = dpi->templates;
      dpi->templates = mods->templates;

      demangler_node* mod = mods->mod;
      // The modifiers still unprinted after it belong inside its declarator; print_function_type
      // prints them there.
      if (mod->kind == DN_FUNCTION_TYPE)
        {
          print_function_type(dpi, options, mod, mods->next);
          dpi->templates = hold_templates;
          return;
        }
      if (mod->kind == DN_ARRAY_TYPE)
        {
          print_array_type(dpi, options, mod, mods->next);
          dpi->templates = hold_templates;
          return;
        }
      // A local name used as a modifier prints function, separator and entity, without the
      // entity's function qualifiers, which print_typed_name pushed as separate modifiers.
      if (mod->kind == DN_LOCAL_NAME)
        {
          // The qualifiers of the entity were pulled off already; the
          // enclosing function sees no modifiers.
          Print_modifier* hold_modifiers = dpi->modifiers;
          dpi->modifiers = nullptr;
          print_comp(dpi, options, left(mod));
          dpi->modifiers = hold_modifiers;

          if ((options & DEMANGLE_JAVA) == 0)
            append_string(dpi, "::");
          else
            append_char(dpi, '.');

          demangler_node* dc = right(mod);
          if (dc != nullptr && dc->kind == DN_DEFAULT_ARGUMENT)
            {
              append_string(dpi, "{default arg#");
              // The stored number is zero-based: 0 prints "{default arg#1}".
              append_num(dpi, dc->u.unary_num.number + 1L);
              append_string(dpi, "}::");
              dc = dc->u.unary_num.sub;
            }
          // Stripped here because they print from their own stack entries.
          while (dc != nullptr && is_function_qualifier(dc->kind))
            dc = left(dc);
          print_comp(dpi, options, dc);
          dpi->templates = hold_templates;
          return;
        }

      print_mod(dpi, options, mod);
      dpi->templates = hold_templates;
    }
}

// Decides from the first unprinted modifiers whether the declarator needs parentheses, prints it
// between them, then the parameter list, then the function qualifiers. Example for a pointer to a
// function of char returning int: after "int " the pointer makes "(", the prefix pass prints "*",
// then ")" and "(char)", giving "int (*)(char)".
void print_function_type(State* dpi, int options, demangler_node* dc,
                         Print_modifier* mods)
{
  bool need_paren = false;
  bool need_space = false;
  // Stops at the first printed entry, or at the first one that decides on parentheses.
  for (Print_modifier* p = mods; p != nullptr; p = p->next)
    {
      if (p->printed)
        break;
      switch (p->mod->kind)
        {
        case DN_POINTER: case DN_REFERENCE: case DN_RVALUE_REFERENCE:
          need_paren = true;
          break;
        case DN_RESTRICT: case DN_VOLATILE: case DN_CONST:
        case DN_VENDOR_TYPE_QUALIFIER: case DN_COMPLEX: case DN_IMAGINARY:
        case DN_POINTER_TO_MEMBER_TYPE:
          need_space = true;
          need_paren = true;
          break;
        default:
          break;
        }
      if (need_paren)
        break;
    }

  if (need_paren)
    {
      // A blank separates "(" from the return type, except after "(" or "*" and unless one is
      // already there.
      if (!need_space && last_char(dpi) != '(' && last_char(dpi) != '*')
        need_space = true;
      if (need_space && last_char(dpi) != ' ')
        append_char(dpi, ' ');
      append_char(dpi, '(');
    }

  Print_modifier* hold_modifiers = dpi->modifiers;
  // The parameter types must not pick up the declarator's modifiers.
  dpi->modifiers = nullptr;

  print_mod_list(dpi, options, mods, 0);

  if (need_paren)
    append_char(dpi, ')');

  append_char(dpi, '(');
  if (right(dc) != nullptr)
    print_comp(dpi, options, right(dc));
  append_char(dpi, ')');

  // Second pass over the same list: only function qualifiers remain, e.g. " const" after "()".
  print_mod_list(dpi, options, mods, 1);

  dpi->modifiers = hold_modifiers;
}

// Prints the declarator of the unprinted modifiers, then "[dim]". A directly enclosing array
// prints right before without a blank, giving "int [2][3]"; anything else goes in parentheses,
// e.g. a pointer to int[3] gives "int (*) [3]".
void print_array_type(State* dpi, int options, demangler_node* dc,
                      Print_modifier* mods)
{
  bool need_space = true;
  if (mods != nullptr)
    {
      bool need_paren = false;
      for (Print_modifier* p = mods; p != nullptr; p = p->next)
        {
          if (!p->printed)
            {
              if (p->mod->kind == DN_ARRAY_TYPE)
                need_space = false;
              else
                {
                  need_paren = true;
                  need_space = true;
                }
              break;
            }
        }
      if (need_paren)
        append_string(dpi, " (");
      print_mod_list(dpi, options, mods, 0);
      if (need_paren)
        append_char(dpi, ')');
    }
  if (need_space)
    append_char(dpi, ' ');
  append_char(dpi, '[');
  if (left(dc) != nullptr)
    print_comp(dpi, options, left(dc));
  append_char(dpi, ']');
}

// Template argument list of a template name, with the blank rules that
// keep "<" and ">" from running together.
void print_template_args(State* dpi, int options, demangler_node* args)
{
  if (last_char(dpi) == '<')
    append_char(dpi, ' ');
  append_char(dpi, '<');
  print_comp(dpi, options, args);
  if (last_char(dpi) == '>')
    append_char(dpi, ' ');
  append_char(dpi, '>');
}

// Prints the target type of a conversion operator with the enclosing template pushed, so its
// template parameters resolve.
void print_conversion(State* dpi, int options, demangler_node* dc)
{
  // The target type refers to the enclosing template's parameters.
  Print_template dpt;
  bool pushed = false;
  if (dpi->current_template != nullptr)
    {
      dpt.next = dpi->templates;
      dpt.template_decl = dpi->current_template;
      dpi->templates = &dpt;
      pushed = true;
    }
  demangler_node* target = left(dc);
  // A target that is itself a template prints its name in the pushed scope and its arguments
  // outside it.
  if (target == nullptr || target->kind != DN_TEMPLATE)
    {
      print_comp(dpi, options, target);
      if (pushed)
        dpi->templates = dpt.next;
    }
  else
    {
      print_comp(dpi, options, left(target));
      // The operator's own arguments are printed outside its scope.
      if (pushed)
        dpi->templates = dpt.next;
      print_template_args(dpi, options, right(target));
    }
}

// Fold expressions; false when DC is no fold.
bool maybe_print_fold(State* dpi, int options, demangler_node* dc)
{
  demangler_node* op = left(dc);
  if (op == nullptr || op->kind != DN_OPERATOR
      || op->u.oper.op->code[0] != 'f')
    return false;
  const char fold = op->u.oper.op->code[1];

  demangler_node* ops = right(dc);
  demangler_node* operator_ = left(ops);
  demangler_node* op1 = right(ops);
  demangler_node* op2 = nullptr;
  // Ternary holders carry the two operands of a binary fold.
  if (op1 != nullptr && op1->kind == DN_TERNARY_ARGUMENT_2)
    {
      op2 = right(op1);
      op1 = left(op1);
    }

  // A fold prints the whole pack.
  int save_index = dpi->pack_index;
  dpi->pack_index = -1;
  switch (fold)
    {
    case 'l':
      append_string(dpi, "(...");
      print_expr_op(dpi, options, operator_);
      print_subexpr(dpi, options, op1);
      append_char(dpi, ')');
      break;
    case 'r':
      append_char(dpi, '(');
      print_subexpr(dpi, options, op1);
      print_expr_op(dpi, options, operator_);
      append_string(dpi, "...)");
      break;
    case 'L': case 'R':
      append_char(dpi, '(');
      print_subexpr(dpi, options, op1);
      print_expr_op(dpi, options, operator_);
      append_string(dpi, "...");
      print_expr_op(dpi, options, operator_);
      print_subexpr(dpi, options, op2);
      append_char(dpi, ')');
      break;
    default:
      set_error(dpi);
      break;
    }
  dpi->pack_index = save_index;
  return true;
}

// The left child is the name, possibly wrapped in function qualifiers; the right child is the
// type. Name and qualifiers are pushed as modifiers so a function or array declarator prints them
// in place: "void A::f() const". A type that takes none, like int, leaves them for the end: "int
// x".
void print_typed_name(State* dpi, int options, demangler_node* dc)
{
  // The name goes down to the type as a modifier so that the type can
  // place it; so do the qualifiers of the implicit object.
  Print_modifier adpm[4];
  unsigned i = 0;
  Print_modifier* hold_modifiers = dpi->modifiers;
  dpi->modifiers = nullptr;

  demangler_node* typed_name = left(dc);
  // Pushes each wrapper and then the name itself, which ends up on top.
  while (typed_name != nullptr)
    {
      // At most four stacked entries fit; more sets the error.
      if (i >= sizeof adpm / sizeof adpm[0])
        {
          set_error(dpi);
          dpi->modifiers = hold_modifiers;
          return;
        }
      adpm[i].next = dpi->modifiers;
      dpi->modifiers = &adpm[i];
      adpm[i].mod = typed_name;
      adpm[i].printed = 0;
      adpm[i].templates = dpi->templates;
      ++i;
      if (!is_function_qualifier(typed_name->kind))
        break;
      typed_name = left(typed_name);
    }
  // A chain made only of qualifiers has no name to print.
  if (typed_name == nullptr)
    {
      set_error(dpi);
      dpi->modifiers = hold_modifiers;
      return;
    }

  // A class local to a function may carry qualifiers on its entity that
  // really belong here.
  if (typed_name->kind == DN_LOCAL_NAME)
    {
      typed_name = right(typed_name);
      if (typed_name != nullptr && typed_name->kind == DN_DEFAULT_ARGUMENT)
        typed_name = typed_name->u.unary_num.sub;
      while (typed_name != nullptr && is_function_qualifier(typed_name->kind))
        {
          if (i >= sizeof adpm / sizeof adpm[0])
            {
              set_error(dpi);
              dpi->modifiers = hold_modifiers;
              return;
            }
          // The top entry moves one slot up and keeps pointing down, so the local name stays on
          // top and each qualifier taken from its entity goes just beneath it.
          adpm[i] = adpm[i - 1];
          adpm[i].next = &adpm[i - 1];
          dpi->modifiers = &adpm[i];
          adpm[i - 1].mod = typed_name;
          adpm[i - 1].printed = 0;
          adpm[i - 1].templates = dpi->templates;
          ++i;
          typed_name = left(typed_name);
        }
      if (typed_name == nullptr)
        {
          set_error(dpi);
          dpi->modifiers = hold_modifiers;
          return;
        }
    }

  // A template name's arguments are in scope for the function type.
  Print_template dpt;
  // The template's arguments are in scope for the type, e.g. a return type that uses its
  // parameters; the chain is popped before the leftover modifiers print.
  bool is_template = typed_name->kind == DN_TEMPLATE;
  if (is_template)
    {
      dpt.next = dpi->templates;
      dpt.template_decl = typed_name;
      dpi->templates = &dpt;
    }

  print_comp(dpi, options, right(dc));

  if (is_template)
    dpi->templates = dpt.next;

  // Whatever the type did not place is printed after it.
  while (i > 0)
    {
      --i;
      if (!adpm[i].printed)
        {
          append_char(dpi, ' ');
          print_mod(dpi, options, adpm[i].mod);
        }
    }
  dpi->modifiers = hold_modifiers;
}

// Pushes DC as a modifier, prints INNER, pops it, and prints DC's text only if no declarator below
// took it. Example: a pointer to int prints "int" and then "*", giving "int*".
void print_modifier_node(State* dpi, int options, demangler_node* dc,
                         demangler_node* inner)
{
  Print_modifier dpm;
  dpm.next = dpi->modifiers;
  dpm.mod = dc;
  dpm.printed = 0;
  dpm.templates = dpi->templates;
  dpi->modifiers = &dpm;

  print_comp(dpi, options, inner);

  // A declarator below may have printed it already.
  if (!dpm.printed)
    print_mod(dpi, options, dc);
  dpi->modifiers = dpm.next;
}

// A reference to a template parameter prints with reference collapsing against the argument, and
// in the template scope recorded at the first visit of that parameter. A reference without a
// referent is an error.
void print_reference(State* dpi, int options, demangler_node* dc)
{
  demangler_node* sub = left(dc);
  if (sub == nullptr)
    {
      set_error(dpi);
      return;
    }
  Print_template* saved_templates = nullptr;
  bool restore_templates = false;

  // Lambda parameters print as autos, so no scope or argument is involved.
  if (!dpi->is_lambda_arg && sub->kind == DN_TEMPLATE_PARAMETER)
    {
      Saved_scope* scope = get_saved_scope(dpi, sub);
      if (scope == nullptr)
        {
          // First visit: keep the templates in force for a later visit
          // through a substitution.
          save_scope(dpi, sub);
          if (dpi->error)
            return;
        }
      else
        {
          // The saved scope is not switched to when the parameter itself, or this reference
          // further out than its own entry, is already on the print path; the current chain is
          // kept then.
          bool found_self_or_parent = false;
          for (const Component_stack* e = dpi->component_stack; e != nullptr;
               e = e->parent)
            {
              if (e->dc == sub
                  || (e->dc == dc && e != dpi->component_stack))
                {
                  found_self_or_parent = true;
                  break;
                }
            }
          if (!found_self_or_parent)
            {
              saved_templates = dpi->templates;
              dpi->templates = scope->templates;
              restore_templates = true;
            }
        }

      demangler_node* a = lookup_template_argument(dpi, sub);
      // A pack argument gives the element at pack_index.
      if (a != nullptr && a->kind == DN_TEMPLATE_ARGUMENT_LIST)
        a = index_template_argument(a, dpi->pack_index);
      if (a == nullptr)
        {
          if (restore_templates)
            dpi->templates = saved_templates;
          set_error(dpi);
          return;
        }
      sub = a;
    }

  // Reference collapsing: "&" wins over "&&".
  demangler_node* mod = dc;
  demangler_node* inner = left(dc);
  // Collapsing: an "&" argument wins, and an argument of the same kind prints as itself, so T& and
  // T&& with T = int& both give "int&", and T&& with T = int&& gives "int&&". An "&&" argument
  // under "&" keeps this "&" around the argument's referent, giving "int&".
  if (sub->kind == DN_REFERENCE || sub->kind == dc->kind)
    {
      mod = sub;
      inner = left(sub);
    }
  else if (sub->kind == DN_RVALUE_REFERENCE)
    inner = left(sub);
  print_modifier_node(dpi, options, mod, inner);

  if (restore_templates)
    dpi->templates = saved_templates;
}

// A const array of int prints "int const [3]": the const entry is copied above the array and
// marked printed on the original, the element type prints, the copy prints as " const", and
// print_array_type adds " [3]".
void print_array(State* dpi, int options, demangler_node* dc)
{
  // The array goes down as a modifier so that several dimensions print in
  // order; the qualifiers of the array move onto the element type.  They
  // are copied, never linked, so nothing on the stack points into a frame
  // that is gone.
  Print_modifier adpm[4];
  Print_modifier* hold_modifiers = dpi->modifiers;
  adpm[0].next = hold_modifiers;
  adpm[0].mod = dc;
  adpm[0].printed = 0;
  adpm[0].templates = dpi->templates;
  dpi->modifiers = &adpm[0];

  unsigned i = 1;
  // Only the unbroken run of cv-qualifiers just above the array moves.
  for (Print_modifier* pdpm = hold_modifiers;
       pdpm != nullptr && is_cv_qualifier(pdpm->mod->kind);
       pdpm = pdpm->next)
    {
      if (!pdpm->printed)
        {
          if (i >= sizeof adpm / sizeof adpm[0])
            {
              set_error(dpi);
              dpi->modifiers = hold_modifiers;
              return;
            }
          adpm[i] = *pdpm;
          adpm[i].next = dpi->modifiers;
          dpi->modifiers = &adpm[i];
          pdpm->printed = 1;
          ++i;
        }
    }

  print_comp(dpi, options, right(dc));

  dpi->modifiers = hold_modifiers;
  // A declarator below, such as an enclosing array, printed the dimension already.
  if (adpm[0].printed)
    return;
  while (i > 1)
    {
      --i;
      print_mod(dpi, options, adpm[i].mod);
    }
  print_array_type(dpi, options, dc, dpi->modifiers);
}

// Prints return type and signature in the order the options ask: RETURN_AFTER puts the return type
// last, NO_RETURN omits it. Both flags are cleared for nested types, so a function type inside a
// parameter prints in full.
void print_function(State* dpi, int options, demangler_node* dc)
{
  const int inner_options =
    options & ~(DEMANGLE_RETURN_AFTER | DEMANGLE_NO_RETURN);
  if ((options & DEMANGLE_RETURN_AFTER) != 0)
    print_function_type(dpi, inner_options, dc, dpi->modifiers);

  if (left(dc) != nullptr && (options & DEMANGLE_RETURN_AFTER) != 0)
    print_comp(dpi, inner_options, left(dc));
  else if (left(dc) != nullptr && (options & DEMANGLE_NO_RETURN) == 0)
    {
      // The function type goes down with its return type so that a
      // declarator there can take the parameter list.
      Print_modifier dpm;
      dpm.next = dpi->modifiers;
      dpm.mod = dc;
      dpm.printed = 0;
      dpm.templates = dpi->templates;
      dpi->modifiers = &dpm;

      print_comp(dpi, inner_options, left(dc));

      dpi->modifiers = dpm.next;
      if (dpm.printed)
        return;
      append_char(dpi, ' ');
    }

  if ((options & DEMANGLE_RETURN_AFTER) == 0)
    print_function_type(dpi, inner_options, dc, dpi->modifiers);
}

// Prefix operators, casts and the sizeof forms. "sZ" prints the length of the pack the operand
// uses, "sP" the count of template arguments, both as numbers. "gs" prints the operand without
// parentheses after the operator, "st" always wraps it.
void print_unary(State* dpi, int options, demangler_node* dc)
{
  demangler_node* op = left(dc);
  demangler_node* operand = right(dc);
  if (op == nullptr || operand == nullptr)
    {
      set_error(dpi);
      return;
    }
  const char* code = nullptr;
  if (op->kind == DN_OPERATOR)
    {
      code = op->u.oper.op->code;
      if (strcmp(code, "ad") == 0)
        {
          // The address of a function shows no parameter list.
          if (operand->kind == DN_TYPED_NAME && left(operand) != nullptr
              && left(operand)->kind == DN_QUALIFIED_NAME
              && right(operand) != nullptr
              && right(operand)->kind == DN_FUNCTION_TYPE)
            operand = left(operand);
        }
      // Binary arguments under a unary operator mark the postfix form: operand, then operator.
      if (operand->kind == DN_BINARY_ARGUMENTS)
        {
          // The suffix form of ++ and --.
          print_subexpr(dpi, options, left(operand));
          print_expr_op(dpi, options, op);
          return;
        }
    }

  if (code != nullptr && strcmp(code, "sZ") == 0)
    {
      append_num(dpi, pack_length(find_pack(dpi, operand)));
      return;
    }
  if (code != nullptr && strcmp(code, "sP") == 0)
    {
      append_num(dpi, args_length(dpi, operand));
      return;
    }

  // A cast prints its target type in parentheses before the operand.
  if (op->kind != DN_CAST)
    print_expr_op(dpi, options, op);
  else
    {
      append_char(dpi, '(');
      print_comp(dpi, options, left(op));
      append_char(dpi, ')');
    }
  if (code != nullptr && strcmp(code, "gs") == 0)
    print_comp(dpi, options, operand);
  else if (code != nullptr && strcmp(code, "st") == 0)
    {
      append_char(dpi, '(');
      print_comp(dpi, options, operand);
      append_char(dpi, ')');
    }
  else
    print_subexpr(dpi, options, operand);
}

// Infix forms. The codes dc, sc, cc and rc print "name<type>(expr)". Then folds, then operand,
// operator and operand; "cl" prints the callee with no operator between it and its parenthesised
// argument list, and "ix" prints "a[b]".
void print_binary(State* dpi, int options, demangler_node* dc)
{
  demangler_node* op = left(dc);
  demangler_node* args = right(dc);
  if (op == nullptr || args == nullptr || args->kind != DN_BINARY_ARGUMENTS
      || op->kind != DN_OPERATOR)
    {
      set_error(dpi);
      return;
    }
  const char* code = op->u.oper.op->code;

  if (code[1] == 'c'
      && (code[0] == 'd' || code[0] == 's' || code[0] == 'c'
          || code[0] == 'r'))
    {
      print_expr_op(dpi, options, op);
      append_char(dpi, '<');
      print_comp(dpi, options, left(args));
      append_string(dpi, ">(");
      print_comp(dpi, options, right(args));
      append_char(dpi, ')');
      return;
    }

  if (maybe_print_fold(dpi, options, dc))
    return;

  // An expression with ">" gets one more pair of parentheses, so that it
  // cannot end a template argument list.
  bool greater = op->u.oper.op->length == 1 && op->u.oper.op->name[0] == '>';
  if (greater)
    append_char(dpi, '(');

  bool call = strcmp(code, "cl") == 0;
  demangler_node* lhs = left(args);
  // A callee given as a typed name prints only its name; a type other than a function type sets
  // the error.
  if (call && lhs != nullptr && lhs->kind == DN_TYPED_NAME)
    {
      // A call shows the callee's name, not its parameter types.
      if (right(lhs) == nullptr || right(lhs)->kind != DN_FUNCTION_TYPE)
        set_error(dpi);
      print_subexpr(dpi, options, left(lhs));
    }
  else
    print_subexpr(dpi, options, lhs);

  if (strcmp(code, "ix") == 0)
    {
      append_char(dpi, '[');
      print_comp(dpi, options, right(args));
      append_char(dpi, ']');
    }
  else
    {
      if (!call)
        print_expr_op(dpi, options, op);
      print_subexpr(dpi, options, right(args));
    }

  if (greater)
    append_char(dpi, ')');
}

// Three-operand expressions: "qu" prints the conditional as operand, operator, operand, " : ",
// operand; any other operator prints a new-expression. A missing or misshapen operand holder is an
// error.
void print_ternary(State* dpi, int options, demangler_node* dc)
{
  demangler_node* op = left(dc);
  demangler_node* arg1 = right(dc);
  if (op == nullptr || op->kind != DN_OPERATOR || arg1 == nullptr
      || arg1->kind != DN_TERNARY_ARGUMENT_1 || right(arg1) == nullptr
      || right(arg1)->kind != DN_TERNARY_ARGUMENT_2)
    {
      set_error(dpi);
      return;
    }
  if (maybe_print_fold(dpi, options, dc))
    return;

  demangler_node* first = left(arg1);
  demangler_node* second = left(right(arg1));
  demangler_node* third = right(right(arg1));
  if (strcmp(op->u.oper.op->code, "qu") == 0)
    {
      print_subexpr(dpi, options, first);
      print_expr_op(dpi, options, op);
      print_subexpr(dpi, options, second);
      append_string(dpi, " : ");
      print_subexpr(dpi, options, third);
    }
  else
    {
      // A placement list shows only when it has an element; the initializer follows the type
      // directly.
      append_string(dpi, "new ");
      if (first != nullptr && left(first) != nullptr)
        {
          print_subexpr(dpi, options, first);
          append_char(dpi, ' ');
        }
      print_comp(dpi, options, second);
      if (third != nullptr)
        print_subexpr(dpi, options, third);
    }
}

// Prints a literal. Integer types with digits print a sign, the digits and a suffix, e.g. an
// unsigned long 5 gives "5ul". A bool 0 or 1 gives "false" or "true". Anything else gives
// "(type)value", with the sign after the cast and float values in brackets.
void print_literal(State* dpi, int options, demangler_node* dc)
{
  demangler_node* type = left(dc);
  demangler_node* value = right(dc);
  if (type == nullptr || value == nullptr)
    {
      set_error(dpi);
      return;
    }
  bool negative = dc->kind == DN_NEGATIVE_LITERAL;
  demangler_builtin_print tp = DEMANGLER_PRINT_DEFAULT;
  if (type->kind == DN_BUILTIN_TYPE)
    {
      tp = type->u.builtin.type->print;
      switch (tp)
        {
        case DEMANGLER_PRINT_INT: case DEMANGLER_PRINT_UNSIGNED:
        case DEMANGLER_PRINT_LONG: case DEMANGLER_PRINT_UNSIGNED_LONG:
        case DEMANGLER_PRINT_LONG_LONG:
        case DEMANGLER_PRINT_UNSIGNED_LONG_LONG:
          if (value->kind == DN_NAME)
            {
              // Indexed by the print kind, so its order follows that enumeration; the default and
              // int kinds get no suffix.
              static const char* const suffixes[] = {
                "", "", "u", "l", "ul", "ll", "ull"
              };
              if (negative)
                append_char(dpi, '-');
              print_comp(dpi, options, value);
              append_string(dpi, suffixes[tp]);
              return;
            }
          break;
        case DEMANGLER_PRINT_BOOL:
          if (value->kind == DN_NAME && value->u.name.length == 1
              && !negative)
            {
              if (value->u.name.text[0] == '0')
                {
                  append_string(dpi, "false");
                  return;
                }
              if (value->u.name.text[0] == '1')
                {
                  append_string(dpi, "true");
                  return;
                }
            }
          break;
        default:
          break;
        }
    }

  append_char(dpi, '(');
  print_comp(dpi, options, type);
  append_char(dpi, ')');
  if (negative)
    append_char(dpi, '-');
  if (tp == DEMANGLER_PRINT_FLOAT)
    append_char(dpi, '[');
  print_comp(dpi, options, value);
  if (tp == DEMANGLER_PRINT_FLOAT)
    append_char(dpi, ']');
}

// Text of the special names whose single child follows the text.
const char* special_name_text(demangler_node_kind kind)
{
  switch (kind)
    {
    case DN_VTABLE: return "vtable for ";
    case DN_VTT: return "VTT for ";
    case DN_TYPEINFO: return "typeinfo for ";
    case DN_TYPEINFO_NAME: return "typeinfo name for ";
    case DN_TYPEINFO_FUNCTION: return "typeinfo fn for ";
    case DN_THUNK: return "non-virtual thunk to ";
    case DN_VIRTUAL_THUNK: return "virtual thunk to ";
    case DN_COVARIANT_THUNK: return "covariant return thunk to ";
    case DN_JAVA_CLASS: return "java Class for ";
    case DN_GUARD_VARIABLE: return "guard variable for ";
    case DN_TLS_INIT_FUNCTION: return "TLS init function for ";
    case DN_TLS_WRAPPER_FUNCTION: return "TLS wrapper function for ";
    case DN_HIDDEN_ALIAS: return "hidden alias for ";
    case DN_TRANSACTION_CLONE: return "transaction clone for ";
    case DN_NON_TRANSACTION_CLONE: return "non-transaction clone for ";
    case DN_TEMPLATE_PARAMETER_OBJECT: return "template parameter object for ";
    case DN_GLOBAL_CONSTRUCTORS: return "global constructors keyed to ";
    case DN_GLOBAL_DESTRUCTORS: return "global destructors keyed to ";
    case DN_JAVA_RESOURCE: return "java resource ";
    default: return nullptr;
    }
}

// Prints one node by kind, after print_comp has checked it and pushed it on the component stack.
void print_comp_inner(State* dpi, int options, demangler_node* dc)
{
  if (const char* text = special_name_text(dc->kind))
    {
      append_string(dpi, text);
      print_comp(dpi, options, left(dc));
      return;
    }

  switch (dc->kind)
    {
    case DN_NAME:
      if ((options & DEMANGLE_JAVA) == 0)
        append_buffer(dpi, dc->u.name.text, dc->u.name.length);
      else
        print_java_identifier(dpi, dc->u.name.text, dc->u.name.length);
      return;

    // "name[abi:tag]".
    case DN_TAGGED_NAME:
      print_comp(dpi, options, left(dc));
      append_string(dpi, "[abi:");
      print_comp(dpi, options, right(dc));
      append_char(dpi, ']');
      return;

    case DN_QUALIFIED_NAME: case DN_LOCAL_NAME:
      {
        print_comp(dpi, options, left(dc));
        if ((options & DEMANGLE_JAVA) == 0)
          append_string(dpi, "::");
        else
          append_char(dpi, '.');
        demangler_node* local_name = right(dc);
        if (local_name != nullptr && local_name->kind == DN_DEFAULT_ARGUMENT)
          {
            append_string(dpi, "{default arg#");
            append_num(dpi, local_name->u.unary_num.number + 1L);
            append_string(dpi, "}::");
            local_name = local_name->u.unary_num.sub;
          }
        print_comp(dpi, options, local_name);
        return;
      }

    case DN_TYPED_NAME:
      print_typed_name(dpi, options, dc);
      return;

    case DN_TEMPLATE:
      {
        // A cast operator inside may refer to this template.
        const demangler_node* hold_current = dpi->current_template;
        // Restored on return, so only conversion operators inside this template see it.
        dpi->current_template = dc;
        // Modifiers stay outside a template: they would attach to its
        // arguments.
        Print_modifier* hold_modifiers = dpi->modifiers;
        dpi->modifiers = nullptr;

        demangler_node* dcl = left(dc);
        // In Java, JArray<T> prints as "T[]".
        if ((options & DEMANGLE_JAVA) != 0 && dcl != nullptr
            && dcl->kind == DN_NAME && dcl->u.name.length == 6
            && strncmp(dcl->u.name.text, "JArray", 6) == 0)
          {
            print_comp(dpi, options, right(dc));
            append_string(dpi, "[]");
          }
        else
          {
            print_comp(dpi, options, dcl);
            print_template_args(dpi, options, right(dc));
          }
        dpi->modifiers = hold_modifiers;
        dpi->current_template = hold_current;
        return;
      }

    case DN_TEMPLATE_PARAMETER:
      {
        if (dpi->is_lambda_arg)
          {
            // Generic lambda parameters show as numbered autos.
            append_string(dpi, "auto:");
            // Zero-based: parameter 0 prints "auto:1".
            append_num(dpi, dc->u.number.number + 1);
            return;
          }
        demangler_node* a = lookup_template_argument(dpi, dc);
        if (a != nullptr && a->kind == DN_TEMPLATE_ARGUMENT_LIST)
          a = index_template_argument(a, dpi->pack_index);
        if (a == nullptr)
          {
            set_error(dpi);
            return;
          }
        // The argument may itself refer to an outer template.
        Print_template* hold = dpi->templates;
        // Never null here, since the lookup above fails when no template is in force; the argument
        // is printed in the scope the argument list was written in.
        dpi->templates = hold->next;
        print_comp(dpi, options, a);
        dpi->templates = hold;
        return;
      }

    case DN_CONSTRUCTOR:
      print_comp(dpi, options, dc->u.structor.name);
      return;

    case DN_DESTRUCTOR:
      append_char(dpi, '~');
      print_comp(dpi, options, dc->u.structor.name);
      return;

    case DN_CONSTRUCTION_VTABLE:
      append_string(dpi, "construction vtable for ");
      print_comp(dpi, options, left(dc));
      append_string(dpi, "-in-");
      print_comp(dpi, options, right(dc));
      return;

    case DN_REFERENCE_TEMPORARY:
      append_string(dpi, "reference temporary #");
      print_comp(dpi, options, right(dc));
      append_string(dpi, " for ");
      print_comp(dpi, options, left(dc));
      return;

    case DN_STANDARD_SUBSTITUTION:
      append_buffer(dpi, dc->u.name.text, dc->u.name.length);
      return;

    case DN_RESTRICT: case DN_VOLATILE: case DN_CONST:
      // Through an array the same qualifier can be pushed twice; it is
      // printed once.
      for (Print_modifier* p = dpi->modifiers; p != nullptr; p = p->next)
        {
          if (p->printed)
            continue;
          if (!is_cv_qualifier(p->mod->kind))
            break;
          if (p->mod == dc)
            {
              print_comp(dpi, options, left(dc));
              return;
            }
        }
      print_modifier_node(dpi, options, dc, left(dc));
      return;

    case DN_REFERENCE: case DN_RVALUE_REFERENCE:
      print_reference(dpi, options, dc);
      return;

    // These print their text after the referent, through the stack.
    case DN_VENDOR_TYPE_QUALIFIER: case DN_POINTER: case DN_COMPLEX:
    case DN_IMAGINARY: case DN_RESTRICT_THIS: case DN_VOLATILE_THIS:
    case DN_CONST_THIS: case DN_REFERENCE_THIS: case DN_RVALUE_REFERENCE_THIS:
    case DN_TRANSACTION_SAFE: case DN_NOEXCEPT_SPECIFICATION:
    case DN_THROW_SPECIFICATION:
      print_modifier_node(dpi, options, dc, left(dc));
      return;

    case DN_BUILTIN_TYPE:
      if ((options & DEMANGLE_JAVA) == 0)
        append_buffer(dpi, dc->u.builtin.type->name,
                      dc->u.builtin.type->length);
      else
        append_buffer(dpi, dc->u.builtin.type->java_name,
                      dc->u.builtin.type->java_length);
      return;

    case DN_VENDOR_TYPE:
      print_comp(dpi, options, left(dc));
      return;

    case DN_FUNCTION_TYPE:
      print_function(dpi, options, dc);
      return;

    case DN_ARRAY_TYPE:
      print_array(dpi, options, dc);
      return;

    // The class or dimension is the left child and prints through print_mod; the pointee or
    // element is the right child.
    case DN_POINTER_TO_MEMBER_TYPE: case DN_VECTOR_TYPE:
      print_modifier_node(dpi, options, dc, right(dc));
      return;

    case DN_FIXED_POINT_TYPE:
      if (dc->u.fixed.saturating)
        append_string(dpi, "_Sat ");
      // "int _Accum" reads as "_Accum".
      if (dc->u.fixed.length == nullptr
          || dc->u.fixed.length->kind != DN_BUILTIN_TYPE
          || dc->u.fixed.length->u.builtin.type
               != &builtin_type_table['i' - 'a'])
        {
          print_comp(dpi, options, dc->u.fixed.length);
          append_char(dpi, ' ');
        }
      append_string(dpi, dc->u.fixed.accum ? "_Accum" : "_Fract");
      return;

    case DN_ARGUMENT_LIST: case DN_TEMPLATE_ARGUMENT_LIST:
      if (left(dc) != nullptr)
        print_comp(dpi, options, left(dc));
      if (right(dc) != nullptr)
        {
          // Keep ", " in the buffer so that it can be taken back.
          if (dpi->len >= sizeof dpi->buf - 2)
            flush(dpi);
          append_string(dpi, ", ");
          size_t len = dpi->len;
          unsigned long flush_count = dpi->flush_count;
          print_comp(dpi, options, right(dc));
          // An empty pack printed nothing: no separator either.
          if (dpi->flush_count == flush_count && dpi->len == len)
            dpi->len -= 2;
        }
      return;

    case DN_INITIALIZER_LIST:
      if (left(dc) != nullptr)
        print_comp(dpi, options, left(dc));
      append_char(dpi, '{');
      print_comp(dpi, options, right(dc));
      append_char(dpi, '}');
      return;

    case DN_OPERATOR:
      {
        // Prints "operator" and the symbol; a name starting with a lowercase letter gets a blank,
        // giving "operator new", and a trailing blank in the table's name is dropped here, while
        // print_expr_op keeps it.
        const demangler_operator_info* op = dc->u.oper.op;
        int len = op->length;
        append_string(dpi, "operator");
        // A blank before new, delete and the other words.
        if (is_lower(op->name[0]))
          append_char(dpi, ' ');
        if (len > 0 && op->name[len - 1] == ' ')
          --len;
        append_buffer(dpi, op->name, len);
        return;
      }

    case DN_EXTENDED_OPERATOR:
      append_string(dpi, "operator ");
      print_comp(dpi, options, dc->u.extended_operator.name);
      return;

    case DN_CONVERSION:
      append_string(dpi, "operator ");
      print_conversion(dpi, options, dc);
      return;

    case DN_NULLARY:
      print_expr_op(dpi, options, left(dc));
      return;

    case DN_UNARY:
      print_unary(dpi, options, dc);
      return;

    case DN_BINARY:
      print_binary(dpi, options, dc);
      return;

    case DN_TERNARY:
      print_ternary(dpi, options, dc);
      return;

    case DN_LITERAL: case DN_NEGATIVE_LITERAL:
      print_literal(dpi, options, dc);
      return;

    case DN_NUMBER:
      append_num(dpi, dc->u.number.number);
      return;

    case DN_COMPOUND_NAME:
      print_comp(dpi, options, left(dc));
      print_comp(dpi, options, right(dc));
      return;

    case DN_CHARACTER:
      append_char(dpi, static_cast<char>(dc->u.character.character));
      return;

    case DN_DECLTYPE:
      append_string(dpi, "decltype (");
      print_comp(dpi, options, left(dc));
      append_char(dpi, ')');
      return;

    // Prints the pattern once per pack element with pack_index on that element, joined by ", ".
    // Example: Ts bound to [int, char] with pattern Ts* gives "int*, char*"; an empty pack prints
    // nothing.
    case DN_PACK_EXPANSION:
      {
        demangler_node* a = find_pack(dpi, left(dc));
        if (a == nullptr)
          {
            // Only function parameter packs: show the pattern.
            print_subexpr(dpi, options, left(dc));
            append_string(dpi, "...");
            return;
          }
        int len = pack_length(a);
        demangler_node* pattern = left(dc);
        for (int i = 0; i < len; ++i)
          {
            dpi->pack_index = i;
            print_comp(dpi, options, pattern);
            if (i < len - 1)
              append_string(dpi, ", ");
          }
        return;
      }

    case DN_FUNCTION_PARAMETER:
      // Parameter 0 prints "this"; n prints "{parm#n}".
      if (dc->u.number.number == 0)
        append_string(dpi, "this");
      else
        {
          append_string(dpi, "{parm#");
          append_num(dpi, dc->u.number.number);
          append_char(dpi, '}');
        }
      return;

    // Template parameters inside a lambda's signature print as "auto:N"; number 0 gives
    // "{lambda(...)#1}".
    case DN_LAMBDA:
      append_string(dpi, "{lambda(");
      dpi->is_lambda_arg++;
      print_comp(dpi, options, dc->u.unary_num.sub);
      dpi->is_lambda_arg--;
      append_string(dpi, ")#");
      append_num(dpi, dc->u.unary_num.number + 1L);
      append_char(dpi, '}');
      return;

    case DN_UNNAMED_TYPE:
      append_string(dpi, "{unnamed type#");
      append_num(dpi, dc->u.number.number + 1);
      append_char(dpi, '}');
      return;

    // "name [clone suffix]".
    case DN_CLONE:
      print_comp(dpi, options, left(dc));
      append_string(dpi, " [clone ");
      print_comp(dpi, options, right(dc));
      append_char(dpi, ']');
      return;

    default:
      // Casts, default arguments and operand holders only print as part
      // of their parents.
      set_error(dpi);
      return;
    }
}

// Checks and brackets each node. A null node, a node already active twice on the current path, too
// deep a recursion or an unknown kind sets the error; after any error nothing more prints.
// printing counts active entries, since it is decremented on exit.
void print_comp(State* dpi, int options, demangler_node* dc)
{
  if (dc == nullptr || dc->printing > 1
      || dpi->recursion > print_recursion_limit
      || dc->kind < 0 || dc->kind > DN_THROW_SPECIFICATION)
    {
      set_error(dpi);
      return;
    }
  if (dpi->error)
    return;

  dc->printing++;
  dpi->recursion++;
  // Lives in this frame and is unlinked before return, so the chain only holds nodes still being
  // printed.
  Component_stack self;
  self.dc = dc;
  self.parent = dpi->component_stack;
  dpi->component_stack = &self;

  print_comp_inner(dpi, options, dc);

  dpi->component_stack = self.parent;
  dc->printing--;
  dpi->recursion--;
}

// Scratch storage used unless a tree needs more.
constexpr int small_scope_count = 16;
// Sizes of the stack arrays; larger counts go to the heap.
constexpr int small_template_count = 64;

}  // namespace

// Prints TREE through CALLBACK in pieces and returns 1, or 0 when any error was set; output
// produced before an error is still delivered. The tree is walked once to size the scratch arrays,
// then printed.
int demangler_print(int options, demangler_node* tree,
                    demangle_callback callback, void* opaque)
{
  State dpi;
  dpi.len = 0;
  dpi.last_char = '\0';
  dpi.callback = callback;
  dpi.opaque = opaque;
  dpi.error = 0;
  dpi.recursion = 0;
  dpi.templates = nullptr;
  dpi.modifiers = nullptr;
  dpi.pack_index = 0;
  dpi.is_lambda_arg = 0;
  dpi.flush_count = 0;
  dpi.component_stack = nullptr;
  dpi.next_saved_scope = 0;
  dpi.num_saved_scopes = 0;
  dpi.next_copy_template = 0;
  dpi.num_copy_templates = 0;
  dpi.current_template = nullptr;
  dpi.output_length = 0;
  dpi.pack_search_budget = pack_search_limit;

  count_templates_scopes(&dpi, tree);
  dpi.recursion = 0;

  // Each saved scope may copy every template.
  long long copies = static_cast<long long>(dpi.num_copy_templates)
                     * dpi.num_saved_scopes;
  // Clamped so the product fits the int capacity field.
  if (copies > 0x7fffffff)
    copies = 0x7fffffff;
  dpi.num_copy_templates = static_cast<int>(copies);

  Saved_scope small_scopes[small_scope_count];
  Print_template small_templates[small_template_count];
  Saved_scope* heap_scopes = nullptr;
  Print_template* heap_templates = nullptr;
  dpi.saved_scopes = small_scopes;
  dpi.copy_templates = small_templates;
  if (dpi.num_saved_scopes > small_scope_count)
    {
      heap_scopes = static_cast<Saved_scope*>(
        malloc(sizeof(Saved_scope) * dpi.num_saved_scopes));
      dpi.saved_scopes = heap_scopes;
    }
  if (dpi.num_copy_templates > small_template_count)
    {
      heap_templates = static_cast<Print_template*>(
        malloc(sizeof(Print_template) * dpi.num_copy_templates));
      dpi.copy_templates = heap_templates;
    }
  // Non-null unless a heap allocation was needed and failed; printing is then skipped.
  if (dpi.saved_scopes == nullptr || dpi.copy_templates == nullptr)
    set_error(&dpi);
  else
    print_comp(&dpi, options, tree);

  free(heap_scopes);
  free(heap_templates);

  // Delivers what is left, which may be empty, even after an error.
  flush(&dpi);
  return dpi.error ? 0 : 1;
}
