// Constructor sets: elements the library reports one by one, turned once
// into a counted, zero-terminated table of addresses with the set's
// symbol at its start.
#include "scriptlinker/ctorsets.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "scriptlinker/grammar-tokens.h"
#include "scriptlinker/inputs.h"
#include "scriptlinker/messages.h"

namespace quarn::kestrin
{

namespace
{

// One member of a set: a named symbol when name is set, otherwise an offset (value) in section.
// Members are chained through next in the order they arrive.
struct ctor_element {
  ctor_element* next;
  const char* name;
  vusk_section* section;
  uint64_t value;
};

// One set per distinct symbol pointer. tail points at the next field that the next append fills,
// which is elements while the set is empty. count is the number of members, written as the table's
// leading word.
struct ctor_set {
  ctor_set* next;
  vusk_link_hash_entry* symbol;
  int reloc_kind;
  size_t count;
  ctor_element* elements;
  ctor_element** tail;
};

// New sets are pushed at the head, so the newest set comes first. built makes
// build_constructor_sets run once until ctor_sets_reset.
ctor_set* sets;
bool built;

template <typename T>
T* pool_new()
{
  // Zeroing gives every new set and element null links and a zero count. Nothing here is freed one
  // by one.
  auto* p = static_cast<T*>(stmt_alloc(sizeof(T)));
  memset(static_cast<void*>(p), 0, sizeof(T));
  return p;
}

const char* target_of(const vusk_section* s)
{
  // Null when any step of the chain is missing. A null on either side skips the format comparison
  // in set_add_element.
  return s != nullptr && s->owner != nullptr && s->owner->target != nullptr ? s->owner->target->name : nullptr;
}

} // namespace

void ctor_sets_reset()
{
  // Drops the list without freeing it, since its nodes came from stmt_alloc.
  sets = nullptr;
  built = false;
}

void set_add_element(vusk_link_hash_entry* symbol, int reloc_kind, const char* name, vusk_section* section,
                     uint64_t value)
{
  // Sets are found by symbol pointer identity, by a linear walk.
  ctor_set* set = sets;
  while (set != nullptr && set->symbol != symbol)
    set = set->next;
  if (set != nullptr) {
    if (set->reloc_kind != reloc_kind) {
      // A mismatched element is dropped, and count is left as it was.
      msg_error(_("%X%P: different relocs used in set %s\n"), symbol->name);
      return;
    }
    // Only the first member's format is compared against the newcomer's.
    if (set->elements != nullptr && section != nullptr && section->owner != nullptr) {
      const char* a = target_of(set->elements->section);
      const char* b = target_of(section);
      if (a != nullptr && b != nullptr && strcmp(a, b) != 0) {
        msg_error(_("%X%P: different object file formats composing set %s\n"), symbol->name);
        return;
      }
    }
  } else {
    set = pool_new<ctor_set>();
    set->symbol = symbol;
    set->reloc_kind = reloc_kind;
    set->tail = &set->elements;
    set->next = sets;
    sets = set;
  }
  auto* e = pool_new<ctor_element>();
  e->name = name;
  e->section = section;
  e->value = value;
  *set->tail = e;
  set->tail = &e->next;
  ++set->count;
}

// Skips leading underscores, then needs "GLOBAL_", a separator, 'I' or 'D', the same separator
// again and a digit. For example, "__GLOBAL_$I$00120x" gives strtol("00120x") = 120. Anything else
// gives -1.
int ctor_priority(const char* name)
{
  if (name == nullptr)
    return -1;
  while (*name == '_')
    ++name;
  if (strncmp(name, "GLOBAL_", 7) != 0)
    return -1;
  const char* p = name + 7;
  char sep = p[0];
  if (sep == '\0' || (p[1] != 'I' && p[1] != 'D') || p[2] != sep || p[3] < '0' || p[3] > '9')
    return -1;
  return static_cast<int>(strtol(p + 3, nullptr, 10));
}

void build_constructor_sets()
{
  if (built)
    return;
  built = true;
  // A stable sort puts higher priorities first, sends unprioritised (-1) members last and keeps
  // arrival order among ties. The list is then relinked and tail reset to its new last link.
  if (constructors_sorted)
    for (ctor_set* set = sets; set != nullptr; set = set->next) {
      std::vector<ctor_element*> order;
      for (ctor_element* e = set->elements; e != nullptr; e = e->next)
        order.push_back(e);
      std::stable_sort(order.begin(), order.end(), [](const ctor_element* a, const ctor_element* b) {
        return ctor_priority(a->name) > ctor_priority(b->name);
      });
      set->tail = &set->elements;
      for (ctor_element* e : order) {
        *set->tail = e;
        set->tail = &e->next;
      }
      *set->tail = nullptr;
    }

  stmt_list_init(&constructor_statements);
  // stmt_add_* calls land in constructor_statements until the pop at the end.
  push_stat_ptr(&constructor_statements);
  bool map_heading = false;
  bool relocatable = link_info.output_type == output_relocatable;
  for (ctor_set* set = sets; set != nullptr; set = set->next) {
    vusk_link_hash_entry* h = set->symbol;
    // No table is emitted for a set whose symbol is already defined.
    if (h->type == vusk_link_hash_defined || h->type == vusk_link_hash_defweak)
      continue;
    // An element is one address of the output.
    unsigned size = output_file != nullptr ? static_cast<unsigned>(vusk_get_arch_size(output_file) / 8) : 4;
    // The word size is the output's arch size in bits / 8: 64 bits gives 8 and QUAD. Without an
    // output file it is 4, giving LONG.
    int kind = size == 8 ? QUAD : size == 2 ? SHORT : size == 1 ? BYTE : LONG;
    if (size != 1 && size != 2 && size != 4 && size != 8) {
      msg_error(_("%X%P: unsupported size %d for set %s\n"), static_cast<int>(size), h->name);
      kind = LONG;
    }
    // Layout: align . to the word size, put the symbol at ., then the count, one word per member
    // and a 0 terminator. Three members with 4-byte words take 20 bytes.
    stmt_add_assignment(exp_new_assignment(".", exp_new_unary(ALIGN_K, exp_new_constant(size)), 0));
    stmt_add_assignment(exp_new_assignment(h->name, exp_new_name(NAME, "."), 0));
    stmt_add_data(kind, exp_new_constant(set->count));
    for (ctor_element* e = set->elements; e != nullptr; e = e->next) {
      if (link_config.map_file != nullptr) {
        if (!map_heading) {
          msg_map(_("\nSet                 Symbol\n\n"));
          map_heading = true;
        }
        size_t len = strlen(h->name);
        msg_map("%s", h->name);
        // The map pads the set name to column 20. Names over 18 characters take their own line,
        // with padding on the next.
        if (len > 18) {
          msg_map("\n");
          len = 0;
        }
        for (; len < 20; ++len)
          msg_map(" ");
        if (e->name != nullptr)
          msg_map("%pT\n", e->name);
        else
          msg_map("%G\n", file_ref(e->section->owner), section_ref_of(e->section), e->value);
      }
      // The table refers to these sections, so they are marked SEC_KEEP.
      if (e->section != nullptr && !vusk_is_abs_section(e->section))
        e->section->flags |= SEC_KEEP;
      // A null or absolute section makes the member a plain constant rather than a
      // section-relative address.
      section_ref* where = e->section == nullptr || vusk_is_abs_section(e->section) ? &absolute_section
                                                                                     : section_ref_of(e->section);
      // Relocatable output keeps each member as a relocation of the set's kind rather than writing
      // a data word.
      if (relocatable)
        stmt_add_reloc(set->reloc_kind, nullptr, where, e->name, exp_new_constant(e->value));
      else
        stmt_add_data(kind, where == &absolute_section ? exp_new_constant(e->value)
                                                       : exp_new_section_value(where, e->value));
    }
    stmt_add_data(kind, exp_new_constant(0));
  }
  pop_stat_ptr();
}

} // namespace quarn::kestrin
