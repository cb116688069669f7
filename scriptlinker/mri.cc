// MRI script commands and the statements built from them.
#include "scriptlinker/mri.h"

#include <cstdio>
#include <cstring>

#include "common/alloc.h"
#include "scriptlinker/messages.h"
#include "scriptlinker/statements.h"

namespace quarn::kestrin
{

namespace
{

// One command's record for a section name; address, align and subalign are filled only in the list
// their command writes, and load is set by mri_build_statements.
struct mri_entry {
  mri_entry* next;
  const char* name;
  const char* alias;
  exp_node* address;
  exp_node* align;
  exp_node* subalign;
  bool load;
};

// Each command kind keeps its own list; names are compared exactly with strcmp.
mri_entry* address_list;
mri_entry* load_only_list;
mri_entry* order_list;
mri_entry* alias_list;
mri_entry* align_list;
mri_entry* subalign_list;
// Set by BASE; used as the address of the first output section only.
exp_node* base_exp;
bool built;

// Unlinks every existing entry with the same name, then appends a zeroed entry at the end, so
// repeating a command for a name keeps only the last one and moves it to the end of the order.
mri_entry* add(mri_entry** list, const char* name)
{
  for (mri_entry** p = list; *p != nullptr;) {
    if (strcmp((*p)->name, name) == 0)
      *p = (*p)->next;
    else
      p = &(*p)->next;
  }
  auto* e = static_cast<mri_entry*>(xcalloc(1, sizeof(mri_entry)));
  e->name = name;
  mri_entry** tail = list;
  while (*tail != nullptr)
    tail = &(*tail)->next;
  *tail = e;
  return e;
}

// Returns the last entry with the name, or null; after add, names are unique within a list.
mri_entry* find_last(mri_entry* list, const char* name)
{
  mri_entry* found = nullptr;
  for (; list != nullptr; list = list->next)
    if (strcmp(list->name, name) == 0)
      found = list;
  return found;
}

} // namespace

void mri_sect(const char* name, exp_node* address) { add(&address_list, name)->address = address; }
void mri_absolute(const char* name) { add(&load_only_list, name); }
void mri_order(const char* name) { add(&order_list, name); }

void mri_alias(const char* out, const char* in, int number)
{
  // Without an input name the alias is keyed by the number as decimal text: 3 becomes "3".
  if (in == nullptr) {
    char buffer[24];
    snprintf(buffer, sizeof buffer, "%d", number);
    in = stmt_strdup(buffer);
  }
  add(&alias_list, in)->alias = out;
}

void mri_align(const char* name, exp_node* align) { add(&align_list, name)->align = align; }
void mri_alignmod(const char* name, exp_node* align) { add(&subalign_list, name)->subalign = align; }
void mri_base(exp_node* base) { base_exp = base; }

void mri_load(const char* name)
{
  // Drops any pending BASE before adding the file as an input.
  base_exp = nullptr;
  stmt_add_input_file(name, input_file, nullptr);
}

void mri_name(const char* name) { lang_set_output_name(name, true); }

void mri_format(const char* format)
{
  // S-record output is a format the library cannot write: stop here, with
  // the script's place, rather than when the output is opened.
  if (strcmp(format, "S") == 0)
    msg_error(_("%F%P:%pS: FORMAT S: S-record output is not supported\n"), nullptr);
  else
    msg_error(_("%F%P: unknown format type %s\n"), format);
}

void mri_public(const char* name, exp_node* value) { stmt_add_assignment(exp_new_assignment(name, value, 0)); }

// The count is ignored.
void mri_truncate(unsigned count) { (void)count; }

void mri_build_statements()
{
  // Statements are built once; later calls do nothing until mri_reset.
  if (built)
    return;
  built = true;
  // Without ORDER, the SECT list itself becomes the order; otherwise each SECT address goes onto
  // its ordered entry, and names not ordered are appended after the ordered ones.
  if (address_list != nullptr) {
    if (order_list == nullptr)
      order_list = address_list;
    else
      for (mri_entry* a = address_list; a != nullptr; a = a->next) {
        mri_entry* o = find_last(order_list, a->name);
        if (o != nullptr)
          o->address = a->address;
        else
          add(&order_list, a->name)->address = a->address;
      }
  }
  // When any ABSOLUTE command was given, only the sections it names are loaded and the rest become
  // noload sections; with none, every ordered section is loaded. With no sections at all, no
  // statements are built.
  if (load_only_list != nullptr) {
    if (order_list == nullptr)
      order_list = load_only_list;
    for (mri_entry* o = order_list; o != nullptr; o = o->next)
      if (find_last(load_only_list, o->name) != nullptr)
        o->load = true;
  } else if (order_list == nullptr) {
    return;
  } else {
    for (mri_entry* o = order_list; o != nullptr; o = o->next)
      o->load = true;
  }
  for (mri_entry* o = order_list; o != nullptr; o = o->next) {
    mri_entry* align = find_last(align_list, o->name);
    mri_entry* subalign = find_last(subalign_list, o->name);
    // Address choice: BASE for the first section, then the section's SECT address, otherwise an
    // expression naming ".".
    exp_node* address = base_exp != nullptr ? base_exp : o->address != nullptr ? o->address : exp_new_name(259, ".");
    // Cleared so BASE affects only the first output section.
    base_exp = nullptr;
    stmt_enter_output_section(o->name, address, o->load ? normal_section : noload_section,
                              align != nullptr ? align->align : nullptr,
                              subalign != nullptr ? subalign->subalign : nullptr, nullptr, 0, 0);
    wildcard_spec any = {nullptr, nullptr, sort_none, nullptr};
    wildcard_spec named = {o->name, nullptr, sort_none, nullptr};
    auto* spec = static_cast<section_spec*>(stmt_alloc(sizeof(section_spec)));
    spec->next = nullptr;
    spec->spec = named;
    // Each output section takes the input sections of its own name from any file.
    stmt_add_section_selector(&any, spec, 0);
    // Every ALIAS whose output name matches adds its input name as a further selector of this
    // section.
    for (mri_entry* a = alias_list; a != nullptr; a = a->next) {
      if (strcmp(a->alias, o->name) != 0)
        continue;
      auto* aspec = static_cast<section_spec*>(stmt_alloc(sizeof(section_spec)));
      aspec->next = nullptr;
      aspec->spec = wildcard_spec{a->name, nullptr, sort_none, nullptr};
      stmt_add_section_selector(&any, aspec, 0);
    }
    stmt_leave_output_section(nullptr, "*default*", nullptr, nullptr);
  }
}

void mri_reset()
{
  // Only the list heads are cleared; entries are not freed.
  address_list = load_only_list = order_list = alias_list = align_list = subalign_list = nullptr;
  base_exp = nullptr;
  built = false;
}

} // namespace quarn::kestrin
