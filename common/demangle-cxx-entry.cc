// Entry points of the C++ demangler: demangling into a heap string or a
// callback, the Java form, trees kept by the caller, constructor and
// destructor queries, and filling nodes by hand.

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/demangle-cxx.h"

// ------------------------------------------------------- growable_string

namespace
{

// Grows the buffer to at least NEED bytes by doubling from the current capacity, or from 2 when it
// is empty; a capacity of 0 and a need of 11 step through 2, 4 and 8 to 16. On overflow or a
// failed realloc the text is freed, every size is zeroed and the failure flag is set.
void growable_string_resize(growable_string* s, size_t need)
{
  // The failure flag is sticky: once set, the string stays empty and no further allocation is
  // tried.
  if (s->allocation_failure)
    return;
  // Never 1: that value reports a failed allocation to callers.
  size_t capacity = s->capacity > 0 ? s->capacity : 2;
  while (capacity < need)
    {
      // Doubling past half of SIZE_MAX would wrap, so the capacity becomes 0, which the next step
      // handles like a failed allocation.
      if (capacity > SIZE_MAX / 2)
        {
          capacity = 0;
          break;
        }
      capacity <<= 1;
    }
  char* text = capacity == 0
    ? nullptr : static_cast<char*>(realloc(s->text, capacity));
  // The old block is freed here because realloc leaves it in place on failure; callers then see a
  // null text and the failure flag.
  if (text == nullptr)
    {
      free(s->text);
      s->text = nullptr;
      s->length = 0;
      s->capacity = 0;
      s->allocation_failure = 1;
      return;
    }
  s->text = text;
  s->capacity = capacity;
}

}  // namespace

// Starts an empty string; a positive ESTIMATE pre-sizes the buffer so that early appends need not
// grow it.
void growable_string_init(growable_string* s, size_t estimate)
{
  s->text = nullptr;
  s->length = 0;
  s->capacity = 0;
  s->allocation_failure = 0;
  if (estimate > 0)
    growable_string_resize(s, estimate);
}

// Appends LENGTH bytes and keeps the text terminated by a NUL, which length does not count.
void growable_string_append(growable_string* s, const char* text,
                            size_t length)
{
  if (s->allocation_failure)
    return;
  // The extra byte holds the terminating NUL: appending 3 bytes to a string of length 5 needs 9
  // bytes.
  size_t need = s->length + length + 1;
  if (need > s->capacity)
    growable_string_resize(s, need);
  // Resizing may have failed and freed the text, so the flag is checked again before anything is
  // written.
  if (s->allocation_failure)
    return;
  memcpy(s->text + s->length, text, length);
  s->text[s->length + length] = '\0';
  s->length += length;
}

// Adapts growable_string_append to the demangle_callback signature; OPAQUE is the growable_string
// that receives the text.
void growable_string_callback(const char* text, size_t length, void* opaque)
{
  growable_string_append(static_cast<growable_string*>(opaque), text, length);
}

// ------------------------------------------------------------ storage

namespace
{

// Stores for one parse: on the stack for names within the length limit,
// on the heap beyond it (only reachable with the limit lifted).
class Parse_storage
{
 public:
  // Sizes the stores at two nodes and one substitution slot per character of the name. A name too
  // long for those counts to fit an int leaves the storage not ok; counts that fit the fixed
  // arrays use them, and larger ones take heap blocks with one spare entry each.
  explicit Parse_storage(size_t length)
  {
    // Keeps length * 2, plus the spare entry, within int, since the parse state holds its
    // capacities as int.
    if (length > static_cast<size_t>(INT_MAX / 2) - 1)
      return;
    this->node_capacity_ = static_cast<int>(length * 2);
    this->sub_capacity_ = static_cast<int>(length);
    if (this->node_capacity_ <= stack_nodes
        && this->sub_capacity_ <= stack_subs)
      {
        this->nodes_ = this->stack_node_store_;
        this->subs_ = this->stack_sub_store_;
        return;
      }
    // If either allocation fails, nodes_ stays null and ok() reports failure; the destructor still
    // frees whichever block did succeed.
    this->heap_nodes_ = static_cast<demangler_node*>(
      malloc(sizeof(demangler_node) * (this->node_capacity_ + 1)));
    this->heap_subs_ = static_cast<demangler_node**>(
      malloc(sizeof(demangler_node*) * (this->sub_capacity_ + 1)));
    if (this->heap_nodes_ != nullptr && this->heap_subs_ != nullptr)
      {
        this->nodes_ = this->heap_nodes_;
        this->subs_ = this->heap_subs_;
      }
  }

  // Only the heap blocks are freed; the fixed arrays belong to the object itself.
  ~Parse_storage()
  {
    free(this->heap_nodes_);
    free(this->heap_subs_);
  }

  // Copying is disabled because nodes_ and subs_ may point into this object's own arrays.
  Parse_storage(const Parse_storage&) = delete;
  Parse_storage& operator=(const Parse_storage&) = delete;

  // False when the name was too long or a heap allocation failed.
  bool ok() const { return this->nodes_ != nullptr; }
  demangler_node* nodes() { return this->nodes_; }
  demangler_node** subs() { return this->subs_; }
  int node_capacity() const { return this->node_capacity_; }
  int sub_capacity() const { return this->sub_capacity_; }

 private:
  // Fixed capacities used when a name fits within them, so short names need no heap allocation.
  static constexpr int stack_nodes = 2 * parse_recursion_limit / 2;
  static constexpr int stack_subs = parse_recursion_limit / 2;

  demangler_node stack_node_store_[stack_nodes];
  demangler_node* stack_sub_store_[stack_subs];
  // Point either at the fixed arrays or at the heap blocks, whichever the constructor chose.
  demangler_node* nodes_ = nullptr;
  demangler_node** subs_ = nullptr;
  demangler_node* heap_nodes_ = nullptr;
  demangler_node** heap_subs_ = nullptr;
  int node_capacity_ = 0;
  int sub_capacity_ = 0;
};

// How the entry points read a name: as an Itanium mangled name, as a key for global constructors
// or destructors, as a bare type, or not at all.
enum Name_class
{
  NAME_MANGLED,
  NAME_GLOBAL_CONSTRUCTORS,
  NAME_GLOBAL_DESTRUCTORS,
  NAME_TYPE,
  NAME_NONE
};

// Picks the grammar from the first characters. The global form is "_GLOBAL_", one of '.', '_' or
// '$', then 'I' or 'D', then '_', eleven characters in all; anything else is read as a type only
// when DEMANGLE_TYPES is set.
Name_class classify(const char* mangled, int options)
{
  if (mangled[0] == '_' && mangled[1] == 'Z')
    return NAME_MANGLED;
  // The prefix comparison stops at a NUL, so the indexed reads happen only on strings of at least
  // eight characters, and each test fails at a NUL before the next index is read.
  if (strncmp(mangled, "_GLOBAL_", 8) == 0
      && (mangled[8] == '.' || mangled[8] == '_' || mangled[8] == '$')
      && (mangled[9] == 'D' || mangled[9] == 'I') && mangled[10] == '_')
    return mangled[9] == 'I' ? NAME_GLOBAL_CONSTRUCTORS
                             : NAME_GLOBAL_DESTRUCTORS;
  return (options & DEMANGLE_TYPES) != 0 ? NAME_TYPE : NAME_NONE;
}

}  // namespace

// ------------------------------------------------------------ demangling

int itanium_demangle_with_callback(const char* mangled, int options,
                                   demangle_callback callback, void* opaque)
{
  // Returns 0 without calling CALLBACK for null arguments, names of no known form, over-long
  // names, allocation failure and parse failure; otherwise returns what demangler_print returns.
  if (mangled == nullptr || callback == nullptr)
    return 0;
  Name_class kind = classify(mangled, options);
  if (kind == NAME_NONE)
    return 0;

  size_t length = strlen(mangled);
  // Unless DEMANGLE_NO_RECURSION_LIMIT is set, names longer than half of parse_recursion_limit are
  // refused before any storage is set up.
  if ((options & DEMANGLE_NO_RECURSION_LIMIT) == 0
      && length > static_cast<size_t>(parse_recursion_limit / 2))
    return 0;

  // The storage must outlive both the parse and the printing, because the tree's nodes live in it.
  Parse_storage storage(length);
  if (!storage.ok())
    return 0;
  demangler_parse_state st;
  demangler_init_parse(&st, mangled, length, options, storage.nodes(),
                       storage.node_capacity(), storage.subs(),
                       storage.sub_capacity());

  demangler_node* dc;
  switch (kind)
    {
    case NAME_TYPE:
      dc = demangler_parse_type(&st);
      break;
    case NAME_MANGLED:
      dc = demangler_parse_mangled_name(&st, 1);
      break;
    default:
      // Skips the eleven characters that classify matched, leaving only the key for
      // demangler_parse_global_key.
      st.pos += 11;
      dc = demangler_parse_global_key(
        &st, kind == NAME_GLOBAL_CONSTRUCTORS ? DN_GLOBAL_CONSTRUCTORS
                                              : DN_GLOBAL_DESTRUCTORS);
      break;
    }

  // Without the parameters bit the parameters were never read, so text may
  // be left over.
  if ((options & DEMANGLE_PARAMS) != 0 && demangler_peek(&st) != '\0')
    dc = nullptr;
  if (dc == nullptr)
    return 0;
  // The tree is printed straight from the storage, which is released when this function returns.
  return demangler_print(options, dc, callback, opaque);
}

// Returns a heap string the caller must free, or null on any failure.
char* itanium_demangle(const char* mangled, int options)
{
  growable_string s;
  growable_string_init(&s, 0);
  if (!itanium_demangle_with_callback(mangled, options,
                                      growable_string_callback, &s))
    {
      free(s.text);
      return nullptr;
    }
  // If an allocation failed during printing, the text was already freed and set to null, so null
  // is returned here too.
  return s.text;
}

// Runs the Itanium demangler with DEMANGLE_PARAMS, DEMANGLE_JAVA and DEMANGLE_RETURN_AFTER set and
// no other option.
char* java_demangle(const char* mangled)
{
  return itanium_demangle(mangled, DEMANGLE_PARAMS | DEMANGLE_JAVA
                                   | DEMANGLE_RETURN_AFTER);
}

// The callback form of java_demangle, with the same three options.
int java_demangle_with_callback(const char* mangled,
                                demangle_callback callback, void* opaque)
{
  return itanium_demangle_with_callback(
    mangled, DEMANGLE_PARAMS | DEMANGLE_JAVA | DEMANGLE_RETURN_AFTER,
    callback, opaque);
}

// Prints a tree built by itanium_demangle_to_tree or filled by hand into a heap string. *ALLOCATED
// receives the buffer capacity on success, 0 when printing fails, and 1 when an allocation failed,
// in which case the returned text is null.
char* itanium_print_tree(int options, demangler_node* tree, int estimate,
                         size_t* allocated)
{
  growable_string s;
  // A non-positive estimate starts with no buffer, and growth then begins at 2 bytes.
  growable_string_init(&s, estimate > 0 ? static_cast<size_t>(estimate) : 0);
  if (!demangler_print(options, tree, growable_string_callback, &s))
    {
      free(s.text);
      if (allocated != nullptr)
        *allocated = 0;
      return nullptr;
    }
  if (allocated != nullptr)
    *allocated = s.allocation_failure ? 1 : s.capacity;
  return s.text;
}

// Parses into heap nodes the caller keeps: on success *STORE receives the node block, to be freed
// once the tree is no longer needed. Name nodes point into MANGLED, so that text must outlive the
// tree. Global constructor and destructor keys are not accepted here.
demangler_node* itanium_demangle_to_tree(const char* mangled, int options,
                                         void** store)
{
  if (mangled == nullptr || store == nullptr)
    return nullptr;
  bool is_type;
  if (mangled[0] == '_' && mangled[1] == 'Z')
    is_type = false;
  else if ((options & DEMANGLE_TYPES) != 0)
    is_type = true;
  else
    return nullptr;

  // Same size rule as Parse_storage, but the arrays always come from the heap.
  size_t length = strlen(mangled);
  if (length > static_cast<size_t>(INT_MAX / 2) - 1)
    return nullptr;
  int node_capacity = static_cast<int>(length * 2);
  int sub_capacity = static_cast<int>(length);
  demangler_node* nodes = static_cast<demangler_node*>(
    malloc(sizeof(demangler_node) * (node_capacity + 1)));
  demangler_node** subs = static_cast<demangler_node**>(
    malloc(sizeof(demangler_node*) * (sub_capacity + 1)));
  if (nodes == nullptr || subs == nullptr)
    {
      free(nodes);
      free(subs);
      return nullptr;
    }

  demangler_parse_state st;
  demangler_init_parse(&st, mangled, length, options, nodes, node_capacity,
                       subs, sub_capacity);
  demangler_node* dc = is_type ? demangler_parse_type(&st)
                               : demangler_parse_mangled_name(&st, 1);
  // Substitution slots serve only the parse; nodes refer to one another directly, so the slot
  // array can be freed before the tree is returned.
  free(subs);

  // As in itanium_demangle_with_callback, text left after a name whose parameters were read means
  // failure.
  if ((options & DEMANGLE_PARAMS) != 0 && demangler_peek(&st) != '\0')
    dc = nullptr;
  if (dc == nullptr)
    {
      free(nodes);
      return nullptr;
    }
  *store = nodes;
  return dc;
}

// ------------------------------------------------- constructor queries

namespace
{

// Follows the name of MANGLED down to its last component and gives the
// constructor (CTOR) or destructor kind found there.
int structor_kind(const char* mangled, bool ctor)
{
  // Returns 0 for null or unparsable names and for names whose last component is not the kind
  // asked for; otherwise the structor kind, 1 to 5, stored in the node. For "_ZN3FooC2Ev" the walk
  // passes any typed name, takes the qualified name's right side and reaches the constructor,
  // giving 2.
  if (mangled == nullptr)
    return 0;
  size_t length = strlen(mangled);
  // Uses the same stack-or-heap storage as demangling, sized from the name's length.
  Parse_storage storage(length);
  if (!storage.ok())
    return 0;
  demangler_parse_state st;
  demangler_init_parse(&st, mangled, length, DEMANGLE_NORV_V3,
                       storage.nodes(), storage.node_capacity(),
                       storage.subs(), storage.sub_capacity());
  demangler_node* dc = demangler_parse_mangled_name(&st, 1);
  // Template and typed names keep the name on the left; qualified and local names keep their last
  // component on the right.
  while (dc != nullptr)
    {
      switch (dc->kind)
        {
        case DN_TYPED_NAME: case DN_TEMPLATE:
          dc = dc->u.pair.left;
          break;
        case DN_QUALIFIED_NAME: case DN_LOCAL_NAME:
          dc = dc->u.pair.right;
          break;
        case DN_CONSTRUCTOR:
          return ctor ? dc->u.structor.kind : 0;
        case DN_DESTRUCTOR:
          return ctor ? 0 : dc->u.structor.kind;
        default:
          return 0;
        }
    }
  return 0;
}

}  // namespace

int itanium_ctor_kind(const char* mangled)
{
  return structor_kind(mangled, true);
}

int itanium_dtor_kind(const char* mangled)
{
  return structor_kind(mangled, false);
}

// -------------------------------------------------------- filling nodes

namespace
{

// Resets the two flags that new_node also clears, so a filled node starts in the same state as a
// parsed one.
void clear_marks(demangler_node* node)
{
  node->printing = 0;
  node->counting = 0;
}

}  // namespace

// Lets callers build trees by hand for itanium_print_tree. Returns 1 after overwriting NODE, or 0
// without touching it for a null node or a refused kind.
int itanium_fill_component(demangler_node* node, demangler_node_kind kind,
                           demangler_node* left, demangler_node* right)
{
  if (node == nullptr)
    return 0;
  switch (kind)
    {
    // Kinds with two child slots; neither child is checked, so null is accepted in both.
    case DN_QUALIFIED_NAME: case DN_LOCAL_NAME: case DN_TYPED_NAME:
    case DN_TEMPLATE: case DN_CONSTRUCTION_VTABLE:
    case DN_VENDOR_TYPE_QUALIFIER: case DN_FUNCTION_TYPE: case DN_ARRAY_TYPE:
    case DN_POINTER_TO_MEMBER_TYPE: case DN_ARGUMENT_LIST:
    case DN_TEMPLATE_ARGUMENT_LIST: case DN_UNARY: case DN_BINARY:
    case DN_BINARY_ARGUMENTS: case DN_TERNARY: case DN_TERNARY_ARGUMENT_1:
    case DN_TERNARY_ARGUMENT_2: case DN_LITERAL: case DN_NEGATIVE_LITERAL:
      break;
    // Kinds that use only the left slot, so a non-null RIGHT is refused.
    case DN_VTABLE: case DN_VTT: case DN_TYPEINFO: case DN_TYPEINFO_NAME:
    case DN_TYPEINFO_FUNCTION: case DN_THUNK: case DN_VIRTUAL_THUNK:
    case DN_COVARIANT_THUNK: case DN_JAVA_CLASS: case DN_GUARD_VARIABLE:
    case DN_REFERENCE_TEMPORARY: case DN_RESTRICT: case DN_VOLATILE:
    case DN_CONST: case DN_RESTRICT_THIS: case DN_VOLATILE_THIS:
    case DN_CONST_THIS: case DN_POINTER: case DN_REFERENCE:
    case DN_RVALUE_REFERENCE: case DN_COMPLEX: case DN_IMAGINARY:
    case DN_VENDOR_TYPE: case DN_CAST: case DN_CONVERSION:
      if (right != nullptr)
        return 0;
      break;
    // Leaf kinds and kinds not listed above are refused; leaves have fill functions of their own.
    default:
      return 0;
    }
  node->kind = kind;
  node->u.pair.left = left;
  node->u.pair.right = right;
  clear_marks(node);
  return 1;
}

// LENGTH counts bytes of TEXT, which is not copied and must outlive the node; lengths below 1 are
// refused.
int itanium_fill_name(demangler_node* node, const char* text, int length)
{
  if (node == nullptr || text == nullptr || length < 1)
    return 0;
  node->kind = DN_NAME;
  node->u.name.text = text;
  node->u.name.length = length;
  clear_marks(node);
  return 1;
}

// ARGS must be non-negative and NAME non-null, matching what the parser accepts for vendor
// operators.
int itanium_fill_extended_operator(demangler_node* node, int args,
                                   demangler_node* name)
{
  if (node == nullptr || name == nullptr || args < 0)
    return 0;
  node->kind = DN_EXTENDED_OPERATOR;
  node->u.extended_operator.args = args;
  node->u.extended_operator.name = name;
  clear_marks(node);
  return 1;
}

namespace
{

// Shared by the constructor and destructor fillers; STRUCTOR_KIND must lie in 1 to 5, the range
// the parser produces.
int fill_structor(demangler_node* node, demangler_node_kind kind,
                  int structor_kind, demangler_node* name)
{
  if (node == nullptr || name == nullptr || structor_kind < 1
      || structor_kind > 5)
    return 0;
  node->kind = kind;
  node->u.structor.kind = structor_kind;
  node->u.structor.name = name;
  clear_marks(node);
  return 1;
}

}  // namespace

int itanium_fill_constructor(demangler_node* node, int kind,
                             demangler_node* name)
{
  return fill_structor(node, DN_CONSTRUCTOR, kind, name);
}

int itanium_fill_destructor(demangler_node* node, int kind,
                            demangler_node* name)
{
  return fill_structor(node, DN_DESTRUCTOR, kind, name);
}

// Looks TYPE_NAME up by its C++ spelling in builtin_type_table and points the node at the matching
// row. Rows without a name are skipped and the first match wins; "int" matches the row used for
// the 'i' code. Unknown names return 0.
int itanium_fill_builtin_type(demangler_node* node, const char* type_name)
{
  if (node == nullptr || type_name == nullptr)
    return 0;
  size_t len = strlen(type_name);
  for (const demangler_builtin_type_info& row : builtin_type_table)
    {
      // Comparing lengths first keeps memcmp inside both strings and lets "long" match only
      // "long", not "long long".
      if (row.name != nullptr && static_cast<size_t>(row.length) == len
          && memcmp(row.name, type_name, len) == 0)
        {
          node->kind = DN_BUILTIN_TYPE;
          node->u.builtin.type = &row;
          clear_marks(node);
          return 1;
        }
    }
  return 0;
}

// Looks up an operator by its printed text and operand count, so "-" with 1 selects the "ng" row
// and with 2 the "mi" row. Where two rows share both, as "sizeof..." with 1 does, the first in
// table order wins. Returns 0 when none matches.
int itanium_fill_operator(demangler_node* node, const char* operator_name,
                          int args)
{
  if (node == nullptr || operator_name == nullptr)
    return 0;
  size_t len = strlen(operator_name);
  for (const demangler_operator_info& row : operator_table)
    {
      if (static_cast<size_t>(row.length) == len && row.args == args
          && memcmp(row.name, operator_name, len) == 0)
        {
          node->kind = DN_OPERATOR;
          node->u.oper.op = &row;
          clear_marks(node);
          return 1;
        }
    }
  return 0;
}
