// The statement tree: what the command line and the scripts say, kept in
// lists of statements taken from one pool, plus the output-section table
// and the records of MEMORY, PHDRS, NOCROSSREFS and OVERLAY.
#ifndef QUARN_SCRIPTLINKER_STATEMENTS_H
#define QUARN_SCRIPTLINKER_STATEMENTS_H

#include <cstddef>
#include <cstdint>

#include "scriptlinker/expressions.h"
#include "scriptlinker/handles.h"
#include "scriptlinker/settings.h"

namespace quarn::kestrin
{

// Declares the statement tree that the command line and scripts fill, with the global lists and
// records kept beside it. Every statement kind is a struct that begins with a stmt header, so
// statements of mixed kinds share one singly linked stmt_list and are told apart by kind. Group,
// section-selector and output-section statements each hold a child list of their own, which makes
// the list a tree. Output sections are also chained among themselves, while memory regions,
// program headers and no-crossref groups sit in separate global lists. The lang_* functions record
// settings into the globals declared further down.
enum stmt_kind {
  stmt_address,
  stmt_assignment,
  stmt_data,
  stmt_fill,
  stmt_group,
  stmt_input_section,
  stmt_input_file,
  stmt_insert,
  stmt_output_section,
  stmt_output_file,
  stmt_padding,
  stmt_reloc,
  stmt_target,
  stmt_section_selector,
  stmt_constructors,
  stmt_object_symbols
};
// Must equal the number of enumerators in stmt_kind, sixteen from stmt_address to
// stmt_object_symbols; a new kind needs this raised with it.
constexpr int stmt_kind_count = 16;

// The header is the first member of every typed statement struct below, so a stmt* whose kind is,
// say, stmt_fill addresses the start of a fill_stmt and can be cast to it. next chains statements
// within one stmt_list.
struct stmt {
  stmt* next;
  stmt_kind kind;
};

// tail points at a stmt* field, so it can address head itself or the next field of the last
// statement, letting an append store through it without walking from head.
struct stmt_list {
  stmt* head;
  stmt** tail;
};

// size counts the pattern bytes; data is the last member and declared with one element, so a
// pattern longer than one byte needs a block larger than sizeof(fill_pattern).
struct fill_pattern {
  size_t size;
  unsigned char data[1];
};

// Singly linked names, used for the exclusion lists of wildcard_spec and section_selector_stmt and
// for the names of a nocrossref_group.
struct name_list {
  name_list* next;
  const char* name;
};

enum sort_kind {
  sort_none,
  sort_by_name,
  sort_by_alignment,
  sort_by_name_alignment,
  sort_by_alignment_name,
  sort_none_given,
  sort_by_init_priority
};

struct flag_node {
  int negated;
  const char* name;
  int valid;
  flag_node* next;
};
struct section_flag_record {
  uint64_t with_flags;
  uint64_t without_flags;
  flag_node* list;
  int resolved;
};

// One section pattern with its exclusion names, sort_kind and flag record; section_spec chains
// several into section_selector_stmt::specs.
struct wildcard_spec {
  const char* name;
  name_list* exclude;
  sort_kind sorted;
  section_flag_record* flags;
};

struct section_spec {
  section_spec* next;
  wildcard_spec spec;
};

struct address_stmt {
  stmt header;
  const char* section_name;
  exp_node* address;
  segment_record* segment;
};
struct assignment_stmt {
  stmt header;
  exp_node* exp;
};
struct data_stmt {
  stmt header;
  int type;
  exp_node* exp;
  uint64_t value;
  section_ref* output_section;
  uint64_t output_offset;
};
struct fill_stmt {
  stmt header;
  fill_pattern* fill;
  section_ref* output_section;
};
// children is a full stmt_list of its own, so a group nests statements beneath a single entry of
// its parent list.
struct group_stmt {
  stmt header;
  stmt_list children;
};
struct input_section_stmt {
  stmt header;
  section_ref* section;
};
struct insert_stmt {
  stmt header;
  const char* where;
  int before;
};
struct output_file_stmt {
  stmt header;
  const char* name;
};
struct padding_stmt {
  stmt header;
  uint64_t output_offset;
  uint64_t size;
  section_ref* output_section;
  fill_pattern* fill;
};
struct reloc_stmt {
  stmt header;
  int reloc_code;
  const void* howto;
  section_ref* section;
  const char* name;
  exp_node* addend_exp;
  uint64_t addend_value;
  section_ref* output_section;
  uint64_t output_offset;
};
struct target_stmt {
  stmt header;
  const char* target;
};
// Selects by file_pattern and the specs chain, with its own children list;
// stmt_add_section_selector receives the file side as a wildcard_spec, apart from the section
// specs and keep.
struct section_selector_stmt {
  stmt header;
  const char* file_pattern;
  int files_sorted;
  section_spec* specs;
  int keep;
  stmt_list children;
  name_list* exclude_files;
  void* walker;
  section_spec* direct_specs[4];
  void* tree;
  section_flag_record* flags;
};

enum input_kind { input_library, input_symbols_only, input_marker, input_fake, input_search_file, input_file };

// Besides header.next for the statement list, next_loaded and next_input are separate links, so
// one input file statement can be on the statement tree and on further chains of input_file_stmt
// at the same time.
struct input_file_stmt {
  stmt header;
  const char* filename;
  const char* local_name;
  library_file* file;
  void* ctf;
  input_file_stmt* next_loaded;
  input_file_stmt* next_input;
  const char* target;
  input_flags flags;
};

struct memory_region;
struct phdr_name {
  phdr_name* next;
  const char* name;
  int used;
};

enum section_type { normal_section, first_overlay_section, overlay_section, noload_section, noalloc_section };

// Linked three ways: header.next places it in a statement list, next and prev form a separate
// two-way chain of output sections, and children holds the statements inside the section.
struct output_section_stmt {
  stmt header;
  stmt_list children;
  output_section_stmt* next;
  output_section_stmt* prev;
  const char* name;
  section_ref* bfd_section;
  // region_choose takes a pair of memory_region** like these two fields, together with the region
  // names and whether an address and a load address were given.
  memory_region* region;
  memory_region* lma_region;
  fill_pattern* fill;
  exp_node* addr_tree;
  exp_node* load_base;
  exp_node* section_alignment;
  exp_node* subsection_alignment;
  exp_node* update_dot_tree;
  phdr_name* phdrs;
  int block_value;
  int constraint;
  uint64_t flags;
  section_type sectype;
  unsigned vma_done : 1;
  unsigned lma_done : 1;
  unsigned inputs_readonly : 1;
  unsigned stripped : 1;
  unsigned has_symbol_assignment : 1;
  unsigned follows_end : 1;
  unsigned lma_follows_input : 1;
};

struct region_name {
  const char* name;
  region_name* next;
};
// The first name sits inline in names, and region_name's next can chain further names onto the
// same region. origin and length are held as numbers next to their expression forms origin_exp and
// length_exp.
struct memory_region {
  region_name names;
  memory_region* next;
  exp_node* origin_exp;
  uint64_t origin;
  uint64_t length;
  exp_node* length_exp;
  uint64_t current;
  output_section_stmt* last_os;
  uint64_t flags;
  uint64_t not_flags;
  bool had_full_message;
};

// type is stored as a number while at and flags stay expression trees, although phdr_add receives
// type as an expression too.
struct phdr_spec {
  phdr_spec* next;
  const char* name;
  unsigned long type;
  bool filehdr;
  bool phdrs;
  exp_node* at;
  exp_node* flags;
};

struct nocrossref_group {
  nocrossref_group* next;
  name_list* list;
  int first_only;
};

// Library section flags the MEMORY letters and NOLOAD set.
enum : uint64_t {
  // Each value is a single bit, so they combine with | into one uint64_t mask.
  sec_alloc = 0x1,
  sec_load = 0x2,
  sec_readonly = 0x8,
  sec_code = 0x10,
  sec_data = 0x20,
  sec_never_load = 0x200,
};

// No per-block release is declared; blocks from stmt_alloc last until stmt_pool_release frees the
// whole pool.
void* stmt_alloc(size_t size);
// Gives back every block of the pool at once; nothing made from it may be
// used afterwards (benchmarks use it between runs).
void stmt_pool_release();
char* stmt_strdup(const char* text);
void stmt_list_init(stmt_list* list);
void push_stat_ptr(stmt_list* list);
void pop_stat_ptr();
void stmt_walk(void (*visit)(stmt*), stmt_list* list = nullptr);

extern stmt_list script_statements;
extern stmt_list* current_list;
extern stmt_list constructor_statements;
extern input_file_stmt* input_statements;
extern output_section_stmt* output_sections;
extern input_file_stmt* first_input;
extern output_section_stmt* abs_section_stmt;
extern output_section_stmt* current_output_section;
extern memory_region* memory_regions;
extern phdr_spec* phdr_specs;
extern nocrossref_group* nocrossref_groups;
extern int constructors_sorted;

address_stmt* stmt_add_address(const char* section_name, exp_node* address, segment_record* segment);
assignment_stmt* stmt_add_assignment(exp_node* exp);
data_stmt* stmt_add_data(int type, exp_node* exp);
fill_stmt* stmt_add_fill(fill_pattern* fill);
reloc_stmt* stmt_add_reloc(int code, const void* howto, section_ref* section, const char* name,
                           exp_node* addend);
target_stmt* stmt_add_target(const char* target);
output_file_stmt* stmt_add_output_file();
stmt* stmt_add_marker(stmt_kind kind);
insert_stmt* stmt_add_insert(const char* where, int before);
void stmt_enter_group();
void stmt_leave_group();
section_selector_stmt* stmt_add_section_selector(const wildcard_spec* file_spec, section_spec* specs,
                                                 int keep);
input_file_stmt* stmt_add_input_file(const char* name, input_kind kind, const char* target);
input_file_stmt* stmt_new_input_file(const char* name, input_kind kind, const char* target);
// The attributes of one output section are split between this call and stmt_leave_output_section,
// which takes the fill, the phdrs and both regions; the regions arrive there as names, not as
// memory_region pointers.
output_section_stmt* stmt_enter_output_section(const char* name, exp_node* address, section_type type,
                                               exp_node* align, exp_node* subalign,
                                               exp_node* load_base, int constraint,
                                               int align_with_input);
void stmt_leave_output_section(fill_pattern* fill, const char* region, phdr_name* phdrs,
                               const char* lma_region);
output_section_stmt* stmt_find_output_section(const char* name, int constraint, bool create);
output_section_stmt* output_section_stmt_next(output_section_stmt* os, int constraint);
// Moves OS in the chain of output-section statements to follow AFTER.
void output_section_move_after(output_section_stmt* os, output_section_stmt* after);
void lang_free_output_section_table();

// Settings that scripts and the command line record.
void lang_set_output_name(const char* name, bool from_script);
void lang_set_entry(const char* name, bool from_command_line);
void lang_set_default_entry(const char* name);
void lang_set_output_format(const char* deflt, const char* big, const char* little, bool from_script);
void lang_startup_file(const char* name);
void lang_float_flag(int flag);
void lang_map_letters(const char* letters);
void lang_add_undefined(const char* name, bool from_command_line);
void lang_add_required(const char* name);
void lang_add_search_dir(const char* name, bool from_command_line);
void lang_set_output_arch(const char* name);
void lang_add_unique(const char* name);
void lang_set_section_sort(int kind);

struct name_entry {
  name_entry* next;
  const char* name;
  bool flag;
};
extern const char* output_filename_recorded;
extern const char* entry_symbol;
extern bool entry_from_command_line;
extern const char* default_entry_symbol;
extern const char* output_format_recorded;
extern const char* output_arch_name;
extern name_entry* undefined_symbols;
// --require-defined: names the link must define.
extern name_entry* required_names;
extern name_entry* search_dirs;
extern name_entry* unique_sections;
extern int section_sort_choice;
extern int float_flag;

// Makes every list empty and the first two statements; called once before
// the command line is read, and by tests between cases.
void lang_setup();

// MEMORY, REGION_ALIAS, PHDRS, NOCROSSREFS and OVERLAY.
void regions_reset();
memory_region* region_lookup(const char* name, bool create);
void region_add_alias(const char* alias, const char* region);
void region_set_attributes(memory_region* region, const char* letters, bool inverted);
void region_choose(memory_region** region, memory_region** lma_region, const char* region_name,
                   const char* lma_region_name, bool has_load_address, bool has_address);
void phdr_add(const char* name, exp_node* type, bool filehdr, bool phdrs, exp_node* at,
              exp_node* flags);
void nocrossrefs_add(name_list* names);
void nocrossrefs_to_add(name_list* names);
void overlay_enter(exp_node* address, exp_node* subalign);
void overlay_enter_section(const char* name);
void overlay_leave_section(fill_pattern* fill, phdr_name* phdrs);
void overlay_leave(exp_node* load_base, int nocrossrefs, fill_pattern* fill, const char* region,
                   phdr_name* phdrs, const char* lma_region);

} // namespace quarn::kestrin

#endif // QUARN_SCRIPTLINKER_STATEMENTS_H
