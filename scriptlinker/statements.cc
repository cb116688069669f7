// The statement pool, the lists, the statement constructors and the
// output-section table.
#include "scriptlinker/statements.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/alloc.h"
#include "scriptlinker/ctorsets.h"
#include "scriptlinker/grammar-tokens.h"
#include "scriptlinker/inputs.h"
#include "scriptlinker/messages.h"
#include "scriptlinker/scanner.h"

namespace quarn::kestrin
{

// Builds the linker-script statement tree and the global link state it feeds. Statements come from
// a bump pool that is only freed as a whole. Each constructor appends its statement to
// current_list, which push_stat_ptr and pop_stat_ptr swap, so that groups and output sections
// collect what follows until they are left. Input statements are also chained through next_input,
// and output sections are chained both ways and kept in a by-name table. lang_setup must run
// before any constructor, because it sets the lists, tail pointers and table and makes the startup
// placeholder and the *ABS* section.
stmt_list script_statements;
stmt_list* current_list;
stmt_list constructor_statements;
input_file_stmt* input_statements;
// Points at the next_input field of the last input statement, or at input_statements while the
// chain is empty, so appending takes constant time.
static input_file_stmt** input_statements_tail;
output_section_stmt* output_sections;
static output_section_stmt* output_sections_last;
input_file_stmt* first_input;
output_section_stmt* abs_section_stmt;
output_section_stmt* current_output_section;
int constructors_sorted;

const char* output_filename_recorded;
const char* entry_symbol;
bool entry_from_command_line;
const char* default_entry_symbol;
const char* output_format_recorded;
const char* output_arch_name;
name_entry* undefined_symbols;
name_entry* search_dirs;
name_entry* unique_sections;
int section_sort_choice;
int float_flag;
// Each tail pointer addresses the next field of its list's last entry, or the list head when the
// list is empty.
static name_entry** undefined_tail = &undefined_symbols;
name_entry* required_names;
static name_entry** required_tail = &required_names;
static name_entry** search_dirs_tail = &search_dirs;

namespace
{

// The pool: chunks that are never freed one by one.
struct pool_chunk {
  pool_chunk* prev;
  size_t size;
  size_t used;
  // The chunk is allocated as sizeof(pool_chunk) plus its size, so data runs past its declared one
  // byte, and its 16-byte alignment lets every rounded allocation stay aligned.
  alignas(16) unsigned char data[1];
};
pool_chunk* pool_current;
// The size of the next chunk. It doubles after each new chunk while below 1 MiB, so from 1000 it
// grows to at most 2048000.
size_t pool_next_size = 1000;

constexpr int stat_stack_size = 10;
// Saved current_list values. A push beyond ten levels or a pop from empty ends in
// kestrin_unreachable.
stmt_list* stat_stack[stat_stack_size];
int stat_stack_depth;

// Output sections by name; several statements may share a name.
std::unordered_map<std::string, std::vector<output_section_stmt*>>* output_section_table;

// The tail pointer makes appending constant time. The statement's next field must already be null,
// because nothing here clears it.
void append(stmt_list* list, stmt* s)
{
  *list->tail = s;
  list->tail = &s->next;
}

// The allocation is zeroed, so next and every field start null or 0. stmt_walk casts stmt* back to
// the full type, which needs the header to come first in T.
template <typename T>
T* stmt_new(stmt_kind kind, stmt_list* list)
{
  auto* s = static_cast<T*>(stmt_alloc(sizeof(T)));
  memset(static_cast<void*>(s), 0, sizeof(T));
  s->header.kind = kind;
  append(list, &s->header);
  return s;
}

// The statement goes both into current_list and onto the end of the output_sections chain.
output_section_stmt* new_output_section_stmt(const char* name, int constraint)
{
  auto* os = stmt_new<output_section_stmt>(stmt_output_section, current_list);
  os->name = name;
  os->constraint = constraint;
  os->block_value = 1;
  stmt_list_init(&os->children);
  os->prev = output_sections_last;
  if (output_sections_last != nullptr)
    output_sections_last->next = os;
  else
    output_sections = os;
  output_sections_last = os;
  return os;
}

// Constraint 0 matches any statement with a non-negative constraint, and any other value needs an
// exact match. So a statement with -1 is found only by asking for -1.
bool constraint_matches(const output_section_stmt* os, int constraint)
{
  return constraint == 0 ? os->constraint >= 0 : os->constraint == constraint;
}

} // namespace

void* stmt_alloc(size_t size)
{
  // Rounds the size up to a multiple of 16, so 17 bytes take 32.
  size = (size + 15) & ~size_t(15);
  // When the current chunk is too small, its unused tail is abandoned. The new chunk doubles until
  // the request fits: a 5000-byte request with a next size of 1000 gets an 8000-byte chunk.
  if (pool_current == nullptr || pool_current->size - pool_current->used < size) {
    size_t chunk = pool_next_size;
    while (chunk < size)
      chunk *= 2;
    auto* c = static_cast<pool_chunk*>(xmalloc(sizeof(pool_chunk) + chunk));
    c->prev = pool_current;
    c->size = chunk;
    c->used = 0;
    pool_current = c;
    if (pool_next_size < (size_t(1) << 20))
      pool_next_size *= 2;
  }
  // The memory is not zeroed. stmt_new clears its memory itself, and other callers set every
  // field.
  void* p = pool_current->data + pool_current->used;
  pool_current->used += size;
  return p;
}

// Frees every chunk at once, which leaves every statement, list and string from stmt_alloc or
// stmt_strdup dangling, including those the table refers to.
void stmt_pool_release()
{
  while (pool_current != nullptr) {
    pool_chunk* prev = pool_current->prev;
    free(pool_current);
    pool_current = prev;
  }
  pool_next_size = 1000;
}

char* stmt_strdup(const char* text)
{
  size_t n = strlen(text) + 1;
  auto* p = static_cast<char*>(stmt_alloc(n));
  memcpy(p, text, n);
  return p;
}

void stmt_list_init(stmt_list* list)
{
  list->head = nullptr;
  list->tail = &list->head;
}

// Must be paired with pop_stat_ptr. Until then, every new statement lands in the list.
void push_stat_ptr(stmt_list* list)
{
  if (stat_stack_depth >= stat_stack_size)
    kestrin_unreachable();
  stat_stack[stat_stack_depth++] = current_list;
  current_list = list;
}

void pop_stat_ptr()
{
  if (stat_stack_depth == 0)
    kestrin_unreachable();
  current_list = stat_stack[--stat_stack_depth];
}

// A null list means the whole script. Each statement is visited before its children, and a
// constructors marker descends into constructor_statements. The children of output sections with
// constraint -1 are never visited.
void stmt_walk(void (*visit)(stmt*), stmt_list* list)
{
  if (list == nullptr)
    list = &script_statements;
  for (stmt* s = list->head; s != nullptr; s = s->next) {
    if (static_cast<unsigned>(s->kind) >= stmt_kind_count)
      kestrin_unreachable();
    visit(s);
    switch (s->kind) {
    case stmt_group:
      stmt_walk(visit, &reinterpret_cast<group_stmt*>(s)->children);
      break;
    case stmt_section_selector:
      stmt_walk(visit, &reinterpret_cast<section_selector_stmt*>(s)->children);
      break;
    case stmt_output_section: {
      auto* os = reinterpret_cast<output_section_stmt*>(s);
      if (os->constraint != -1)
        stmt_walk(visit, &os->children);
      break;
    }
    case stmt_constructors:
      stmt_walk(visit, &constructor_statements);
      break;
    default:
      break;
    }
  }
}

void lang_setup()
{
  stmt_list_init(&script_statements);
  stmt_list_init(&constructor_statements);
  current_list = &script_statements;
  stat_stack_depth = 0;
  input_statements = nullptr;
  input_statements_tail = &input_statements;
  output_sections = output_sections_last = nullptr;
  current_output_section = nullptr;
  memory_regions = nullptr;
  phdr_specs = nullptr;
  nocrossref_groups = nullptr;
  regions_reset();
  constructors_sorted = 0;
  ctor_sets_reset();
  output_filename_recorded = nullptr;
  entry_symbol = nullptr;
  entry_from_command_line = false;
  default_entry_symbol = nullptr;
  output_format_recorded = nullptr;
  output_arch_name = nullptr;
  undefined_symbols = nullptr;
  undefined_tail = &undefined_symbols;
  required_names = nullptr;
  required_tail = &required_names;
  search_dirs = nullptr;
  search_dirs_tail = &search_dirs;
  unique_sections = nullptr;
  section_sort_choice = 0;
  float_flag = 0;
  // Deleting null is harmless on the first run. 61 is only a starting bucket count.
  delete output_section_table;
  output_section_table = new std::unordered_map<std::string, std::vector<output_section_stmt*>>(61);
  // Created first, so this placeholder heads both the input chain and the script statements until
  // lang_startup_file fills it in.
  first_input = stmt_new_input_file(nullptr, input_marker, nullptr);
  // The table must already exist here, because the lookup creates *ABS* through it.
  abs_section_stmt = stmt_find_output_section("*ABS*", 0, true);
  abs_section_stmt->bfd_section = &absolute_section;
}

address_stmt* stmt_add_address(const char* section_name, exp_node* address, segment_record* segment)
{
  auto* s = stmt_new<address_stmt>(stmt_address, current_list);
  s->section_name = section_name;
  s->address = address;
  s->segment = segment;
  return s;
}

assignment_stmt* stmt_add_assignment(exp_node* exp)
{
  auto* s = stmt_new<assignment_stmt>(stmt_assignment, current_list);
  s->exp = exp;
  return s;
}

data_stmt* stmt_add_data(int type, exp_node* exp)
{
  auto* s = stmt_new<data_stmt>(stmt_data, current_list);
  s->type = type;
  s->exp = exp;
  return s;
}

fill_stmt* stmt_add_fill(fill_pattern* fill)
{
  auto* s = stmt_new<fill_stmt>(stmt_fill, current_list);
  s->fill = fill;
  return s;
}

reloc_stmt* stmt_add_reloc(int code, const void* howto, section_ref* section, const char* name,
                           exp_node* addend)
{
  auto* s = stmt_new<reloc_stmt>(stmt_reloc, current_list);
  s->reloc_code = code;
  s->howto = howto;
  s->section = section;
  s->name = name;
  s->addend_exp = addend;
  return s;
}

target_stmt* stmt_add_target(const char* target)
{
  auto* s = stmt_new<target_stmt>(stmt_target, current_list);
  s->target = target;
  return s;
}

output_file_stmt* stmt_add_output_file()
{
  auto* s = stmt_new<output_file_stmt>(stmt_output_file, current_list);
  // Falls back to output_name when no name has been recorded.
  s->name = output_filename_recorded != nullptr ? output_filename_recorded : output_name;
  return s;
}

// Only these two marker kinds are allowed. A bare stmt is allocated without zeroing, so next is
// cleared by hand.
stmt* stmt_add_marker(stmt_kind kind)
{
  if (kind != stmt_constructors && kind != stmt_object_symbols)
    kestrin_unreachable();
  auto* s = static_cast<stmt*>(stmt_alloc(sizeof(stmt)));
  s->next = nullptr;
  s->kind = kind;
  append(current_list, s);
  return s;
}

insert_stmt* stmt_add_insert(const char* where, int before)
{
  auto* s = stmt_new<insert_stmt>(stmt_insert, current_list);
  s->where = where;
  s->before = before;
  last_script_file = previous_script_file;
  return s;
}

void stmt_enter_group()
{
  auto* g = stmt_new<group_stmt>(stmt_group, current_list);
  stmt_list_init(&g->children);
  // Statements made after this go into the group until stmt_leave_group.
  push_stat_ptr(&g->children);
}

void stmt_leave_group() { pop_stat_ptr(); }

section_selector_stmt* stmt_add_section_selector(const wildcard_spec* file_spec, section_spec* specs,
                                                 int keep)
{
  auto* s = stmt_new<section_selector_stmt>(stmt_section_selector, current_list);
  // The parser hands the specs newest first.
  section_spec* ordered = nullptr;
  // Reverses the list in place so the specs keep script order.
  while (specs != nullptr) {
    section_spec* next = specs->next;
    specs->next = ordered;
    ordered = specs;
    specs = next;
  }
  s->specs = ordered;
  s->keep = keep;
  stmt_list_init(&s->children);
  if (file_spec != nullptr) {
    s->file_pattern = file_spec->name;
    // A lone "*" file pattern is stored as null, which leaves no file pattern at all.
    if (s->file_pattern != nullptr && strcmp(s->file_pattern, "*") == 0)
      s->file_pattern = nullptr;
    s->files_sorted = file_spec->sorted == sort_by_name;
    s->exclude_files = file_spec->exclude;
    s->flags = file_spec->flags;
    // A pattern without ?, * or [ names a real file.
    if (s->file_pattern != nullptr && strpbrk(s->file_pattern, "?*[") == nullptr)
      has_input_files = 1;
  }
  int n = 0;
  // Only the first four specs go into direct_specs. Any further specs are reachable only through
  // specs.
  for (section_spec* sp = ordered; sp != nullptr && n < 4; sp = sp->next)
    s->direct_specs[n++] = sp;
  return s;
}

input_file_stmt* stmt_add_input_file(const char* name, input_kind kind, const char* target)
{
  if (name != nullptr) {
    size_t prefix = 0;
    // A leading "=" or "$SYSROOT" is replaced by sysroot, so "=/lib/x.a" becomes sysroot followed
    // by "/lib/x.a". in_sysroot is cleared just for this statement and then restored.
    if (name[0] == '=')
      prefix = 1;
    else if (strncmp(name, "$SYSROOT", 8) == 0)
      prefix = 8;
    if (prefix != 0) {
      std::string full = std::string(sysroot) + (name + prefix);
      unsigned saved = input_flags_now.in_sysroot;
      input_flags_now.in_sysroot = 0;
      input_file_stmt* s = stmt_new_input_file(stmt_strdup(full.c_str()), kind, target);
      input_flags_now.in_sysroot = saved;
      return s;
    }
  }
  return stmt_new_input_file(name, kind, target);
}

input_file_stmt* stmt_new_input_file(const char* name, input_kind kind, const char* target)
{
  auto* s = stmt_new<input_file_stmt>(stmt_input_file, current_list);
  // Every input statement lands both in current_list and on the next_input chain, and its flags
  // are copied from input_flags_now as they stand now.
  has_input_files = 1;
  *input_statements_tail = s;
  input_statements_tail = &s->next_input;
  s->filename = name;
  s->local_name = name;
  s->target = target;
  s->flags.in_sysroot = input_flags_now.in_sysroot;
  s->flags.allow_shared = input_flags_now.allow_shared;
  s->flags.needed_for_dynamic = input_flags_now.needed_for_dynamic;
  s->flags.as_needed = input_flags_now.as_needed;
  s->flags.whole_archive = input_flags_now.whole_archive;
  switch (kind) {
  case input_library: {
    // A library name must not be null. A leading ':' asks for the exact file name, yet local_name
    // keeps it: ":libfoo.a" gives filename "libfoo.a" and local_name "-l:libfoo.a".
    if (name[0] == ':') {
      s->filename = name + 1;
      s->flags.exact_library_name = 1;
    }
    std::string local = std::string("-l") + name;
    s->local_name = stmt_strdup(local.c_str());
    s->flags.library_spec = 1;
    s->flags.use_search_path = 1;
    s->flags.real_file = 1;
    break;
  }
  case input_symbols_only:
    s->flags.symbols_only = 1;
    s->flags.real_file = 1;
    break;
  // The marker has no real_file, so it stands for no file until lang_startup_file sets one.
  case input_marker:
    s->flags.use_search_path = 1;
    break;
  case input_fake:
    break;
  case input_search_file:
    s->flags.use_search_path = 1;
    s->flags.real_file = 1;
    break;
  case input_file:
    s->flags.real_file = 1;
    break;
  default:
    kestrin_unreachable();
  }
  return s;
}

output_section_stmt* stmt_find_output_section(const char* name, int constraint, bool create)
{
  auto it = output_section_table->find(name);
  // A new name is copied into the pool, and later entries share the first entry's copy.
  if (it == output_section_table->end()) {
    if (!create)
      return nullptr;
    output_section_stmt* os = new_output_section_stmt(stmt_strdup(name), constraint);
    (*output_section_table)[name].push_back(os);
    return os;
  }
  std::vector<output_section_stmt*>& entries = it->second;
  // With create, a SPECIAL constraint always makes a new statement, placed second in the vector
  // instead of reusing a match.
  if (create && constraint == SPECIAL) {
    output_section_stmt* os = new_output_section_stmt(entries.front()->name, constraint);
    entries.insert(entries.begin() + 1, os);
    return os;
  }
  for (output_section_stmt* os : entries)
    if (constraint_matches(os, constraint))
      return os;
  if (!create)
    return nullptr;
  // No entry matched the constraint, so a new statement goes to the end of the vector, and also to
  // the end of current_list and output_sections.
  output_section_stmt* os = new_output_section_stmt(entries.front()->name, constraint);
  entries.push_back(os);
  return os;
}

output_section_stmt* output_section_stmt_next(output_section_stmt* os, int constraint)
{
  // os must be in the table, or this ends in kestrin_unreachable. Only entries after os in vector
  // order are considered.
  auto it = output_section_table->find(os->name);
  if (it == output_section_table->end())
    kestrin_unreachable();
  bool after = false;
  for (output_section_stmt* other : it->second) {
    if (after && constraint_matches(other, constraint))
      return other;
    if (other == os)
      after = true;
  }
  return nullptr;
}

// Relinks os only in the output_sections chain, fixing its head and tail. current_list and the
// table keep their order.
void output_section_move_after(output_section_stmt* os, output_section_stmt* after)
{
  if (os == after)
    return;
  if (os->prev != nullptr)
    os->prev->next = os->next;
  else
    output_sections = os->next;
  if (os->next != nullptr)
    os->next->prev = os->prev;
  else
    output_sections_last = os->prev;
  os->prev = after;
  os->next = after->next;
  if (after->next != nullptr)
    after->next->prev = os;
  else
    output_sections_last = os;
  after->next = os;
}

// stmt_find_output_section and output_section_stmt_next dereference the table, so they need
// lang_setup to run again after this.
void lang_free_output_section_table()
{
  delete output_section_table;
  output_section_table = nullptr;
}

output_section_stmt* stmt_enter_output_section(const char* name, exp_node* address, section_type type,
                                               exp_node* align, exp_node* subalign,
                                               exp_node* load_base, int constraint,
                                               int align_with_input)
{
  output_section_stmt* os = stmt_find_output_section(name, constraint, true);
  current_output_section = os;
  // The first address given is kept when statements of the same name are entered again.
  if (os->addr_tree == nullptr)
    os->addr_tree = address;
  os->sectype = type;
  os->flags = type == noload_section ? sec_never_load : 0;
  os->block_value = 1;
  // Statements made after this go into the section until stmt_leave_output_section pops back.
  push_stat_ptr(&os->children);
  if (align_with_input == ALIGN_WITH_INPUT) {
    os->lma_follows_input = 1;
    if (align != nullptr)
      msg_error(_("%F%P:%pS: error: align with input and explicit align specified\n"), nullptr);
  }
  os->subsection_alignment = subalign;
  os->section_alignment = align;
  os->load_base = load_base;
  return os;
}

void stmt_leave_output_section(fill_pattern* fill, const char* region, phdr_name* phdrs,
                               const char* lma_region)
{
  output_section_stmt* os = current_output_section;
  // Works on current_output_section, and tells region_choose whether a load base and an address
  // were given.
  region_choose(&os->region, &os->lma_region, region, lma_region, os->load_base != nullptr,
                os->addr_tree != nullptr);
  os->fill = fill;
  os->phdrs = phdrs;
  pop_stat_ptr();
}

void lang_set_output_name(const char* name, bool from_script)
{
  // A name from the command line always replaces the recorded one, but a name from a script counts
  // only when none is recorded yet.
  if (!from_script || output_filename_recorded == nullptr) {
    output_filename_recorded = name;
    output_name = name;
  }
}

void lang_set_entry(const char* name, bool from_command_line)
{
  // Only a script entry arriving after a command-line entry is ignored. Any other later entry
  // replaces the earlier one.
  if (entry_symbol == nullptr || from_command_line || !entry_from_command_line) {
    entry_symbol = name;
    entry_from_command_line = from_command_line;
  }
}

void lang_set_default_entry(const char* name) { default_entry_symbol = name; }

void lang_set_output_format(const char* deflt, const char* big, const char* little, bool from_script)
{
  // A script format is ignored once any format is recorded. An endian value of 1 picks big and 2
  // picks little, each only when given, and otherwise the default is used.
  if (output_format_recorded != nullptr && from_script)
    return;
  if (link_args.endian == 1 && big != nullptr)
    output_format_recorded = big;
  else if (link_args.endian == 2 && little != nullptr)
    output_format_recorded = little;
  else
    output_format_recorded = deflt;
}

void lang_startup_file(const char* name)
{
  // A second STARTUP is reported because the placeholder already names a real file.
  if (first_input->flags.real_file)
    msg_error(_("%F%P: multiple STARTUP files\n"));
  first_input->filename = name;
  first_input->local_name = name;
  first_input->flags.real_file = 1;
}

void lang_float_flag(int flag) { float_flag = flag; }

void lang_map_letters(const char* letters) { (void)letters; }

void lang_add_undefined(const char* name, bool from_command_line)
{
  auto* e = static_cast<name_entry*>(stmt_alloc(sizeof(name_entry)));
  e->next = nullptr;
  e->name = name;
  // Entries keep the order in which they were added, through undefined_tail.
  e->flag = from_command_line;
  *undefined_tail = e;
  undefined_tail = &e->next;
  // Names met once the output is open (EXTERN in an input script) go into
  // the link at once, so the archives after them see them.
  lang_enter_undefined_now(name);
}

void lang_add_required(const char* name)
{
  // A required name is also added as an undefined name from the command line, so it lands on both
  // lists.
  lang_add_undefined(name, true);
  auto* e = static_cast<name_entry*>(stmt_alloc(sizeof(name_entry)));
  e->next = nullptr;
  e->name = name;
  e->flag = true;
  *required_tail = e;
  required_tail = &e->next;
}

void lang_add_search_dir(const char* name, bool from_command_line)
{
  auto* e = static_cast<name_entry*>(stmt_alloc(sizeof(name_entry)));
  e->next = nullptr;
  e->name = name;
  e->flag = from_command_line;
  *search_dirs_tail = e;
  search_dirs_tail = &e->next;
}

void lang_set_output_arch(const char* name) { output_arch_name = name; }

void lang_add_unique(const char* name)
{
  // Duplicates are dropped by name. New names go to the front, so the list runs newest first.
  for (name_entry* e = unique_sections; e != nullptr; e = e->next)
    if (strcmp(e->name, name) == 0)
      return;
  auto* e = static_cast<name_entry*>(stmt_alloc(sizeof(name_entry)));
  e->next = unique_sections;
  e->name = name;
  e->flag = false;
  unique_sections = e;
}

void lang_set_section_sort(int kind) { section_sort_choice = kind; }

} // namespace quarn::kestrin
