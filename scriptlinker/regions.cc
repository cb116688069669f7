// MEMORY regions and their aliases, PHDRS entries, NOCROSSREFS groups and
// OVERLAY blocks.
#include <cctype>
#include <cstring>
#include <string>

#include "common/alloc.h"
#include "scriptlinker/grammar-tokens.h"
#include "scriptlinker/messages.h"
#include "scriptlinker/statements.h"

namespace quarn::kestrin
{

// Lists of MEMORY regions and PHDRS entries, kept in declaration order by appending at the tail;
// NOCROSSREFS groups are kept newest first.
memory_region* memory_regions;
phdr_spec* phdr_specs;
nocrossref_group* nocrossref_groups;

namespace
{

// Searches each region's primary name and then its aliases, so a name declared by REGION_ALIAS
// finds the same region as its target; null when no region carries the name.
memory_region* find_region(const char* name)
{
  for (memory_region* r = memory_regions; r != nullptr; r = r->next)
    for (region_name* n = &r->names; n != nullptr; n = n->next)
      if (strcmp(n->name, name) == 0)
        return r;
  return nullptr;
}

// One OVERLAY member. The list is built newest first, so its head is the section declared last and
// its tail the first.
struct overlay_member {
  overlay_member* next;
  output_section_stmt* os;
};

// The OVERLAY block being read; only one can be open at a time, and overlay_leave clears it.
struct {
  bool open;
  exp_node* address;
  exp_node* subalign;
  exp_node* max_size;
  overlay_member* members;  // newest first
} overlay;

// Lets the PHDRS/FILEHDR mismatch be reported once, until regions_reset clears it.
bool reported_phdr_mismatch;

} // namespace

void regions_reset()
{
  overlay = {};
  reported_phdr_mismatch = false;
}

// Returns the region named NAME, creating it at the tail of the list when absent. A missing region
// is still created when create is false, with a warning unless the name is "*default*". Asking to
// create a region that already exists warns and returns the existing one. New regions start with
// all fields zero except the length.
memory_region* region_lookup(const char* name, bool create)
{
  if (name == nullptr)
    return nullptr;
  if (memory_region* found = find_region(name)) {
    if (create)
      msg_error(_("%P:%pS: warning: redeclaration of memory region `%s'\n"), nullptr, name);
    return found;
  }
  if (!create && strcmp(name, "*default*") != 0)
    msg_error(_("%P:%pS: warning: memory region `%s' not declared\n"), nullptr, name);
  auto* r = static_cast<memory_region*>(stmt_alloc(sizeof(memory_region)));
  memset(static_cast<void*>(r), 0, sizeof *r);
  r->names.name = stmt_strdup(name);
  // The largest 64-bit value, so a region given no LENGTH has no limit.
  r->length = ~uint64_t(0);
  memory_region** tail = &memory_regions;
  while (*tail != nullptr)
    tail = &(*tail)->next;
  *tail = r;
  return r;
}

// An alias is linked in right after the region's primary name, so later aliases come before
// earlier ones in the name chain.
void region_add_alias(const char* alias, const char* region_name_text)
{
  if (strcmp(alias, "*default*") == 0 || strcmp(region_name_text, "*default*") == 0)
    msg_error(_("%F%P:%pS: error: alias for default memory region\n"), nullptr);
  if (find_region(alias) != nullptr)
    msg_error(_("%F%P:%pS: error: redefinition of memory region alias `%s'\n"), nullptr, alias);
  memory_region* r = find_region(region_name_text);
  if (r == nullptr)
    msg_error(_("%F%P:%pS: error: memory region `%s' for alias `%s' does not exist\n"), nullptr,
              region_name_text, alias);
  auto* n = static_cast<region_name*>(stmt_alloc(sizeof(region_name)));
  n->name = stmt_strdup(alias);
  n->next = r->names.next;
  r->names.next = n;
}

// Each letter ORs one section flag into the current target, and '!' swaps the target between flags
// and not_flags. For "rw!x" with inverted false, flags gets sec_readonly|sec_data and not_flags
// gets sec_code; with inverted true the first target is not_flags instead.
void region_set_attributes(memory_region* region, const char* letters, bool inverted)
{
  uint64_t* target = inverted ? &region->not_flags : &region->flags;
  for (const char* p = letters; *p != '\0'; ++p) {
    switch (*p) {
    case 'a':
    case 'A':
      *target |= sec_alloc;
      break;
    case 'i':
    case 'I':
    case 'l':
    case 'L':
      *target |= sec_load;
      break;
    case 'r':
    case 'R':
      *target |= sec_readonly;
      break;
    case 'w':
    case 'W':
      *target |= sec_data;
      break;
    case 'x':
    case 'X':
      *target |= sec_code;
      break;
    case '!':
      target = target == &region->flags ? &region->not_flags : &region->flags;
      break;
    default: {
      // The formatter has no character directive; hand it a string.
      char shown[2] = {*p, '\0'};
      msg_error(_("%F%P: invalid character %s (%d) in flags\n"), shown, *p);
    }
    }
  }
}

void region_choose(memory_region** region, memory_region** lma_region, const char* region_name_text,
                   const char* lma_region_name, bool has_load_address, bool has_address)
{
  *lma_region = lma_region_name != nullptr ? region_lookup(lma_region_name, false) : nullptr;
  // When a load region is named, no explicit address is given and the region name is "*default*",
  // the section's region follows its load region.
  if (lma_region_name != nullptr && !has_address && strcmp(region_name_text, "*default*") == 0)
    *region = *lma_region;
  else
    *region = region_lookup(region_name_text, false);
  if (has_load_address && lma_region_name != nullptr)
    msg_error(_("%X%P:%pS: section has both a load address and a load region\n"), nullptr);
}

void phdr_add(const char* name, exp_node* type, bool filehdr, bool phdrs, exp_node* at, exp_node* flags)
{
  auto* p = static_cast<phdr_spec*>(stmt_alloc(sizeof(phdr_spec)));
  p->next = nullptr;
  p->name = name;
  p->type = exp_get_value(type, 0, _("program header type"));
  p->filehdr = filehdr;
  p->phdrs = phdrs;
  p->at = at;
  p->flags = flags;
  // A type 1 entry that asks for FILEHDR or PHDRS after an earlier type 1 entry that had neither
  // raises a single error, guarded by reported_phdr_mismatch.
  if (p->type == 1 && (filehdr || phdrs) && !reported_phdr_mismatch) {
    for (phdr_spec* q = phdr_specs; q != nullptr; q = q->next)
      if (q->type == 1 && !q->filehdr && !q->phdrs) {
        msg_error(_("%X%P:%pS: PHDRS and FILEHDR are not supported when prior PT_LOAD headers lack them\n"),
                  nullptr);
        reported_phdr_mismatch = true;
        break;
      }
  }
  phdr_spec** tail = &phdr_specs;
  while (*tail != nullptr)
    tail = &(*tail)->next;
  *tail = p;
}

// Prepends a group and asks the link to notice every symbol, so the cross-reference checks can see
// each one; first_only is 1 for NOCROSSREFS_TO and 0 for NOCROSSREFS.
static void add_nocrossrefs(name_list* names, int first_only)
{
  auto* g = static_cast<nocrossref_group*>(xmalloc(sizeof(nocrossref_group)));
  g->next = nocrossref_groups;
  g->list = names;
  g->first_only = first_only;
  nocrossref_groups = g;
  link_info.notice_every_symbol = true;
}

void nocrossrefs_add(name_list* names) { add_nocrossrefs(names, 0); }
void nocrossrefs_to_add(name_list* names) { add_nocrossrefs(names, 1); }

// Opens an OVERLAY block; an OVERLAY inside another is treated as a broken invariant.
void overlay_enter(exp_node* address, exp_node* subalign)
{
  if (overlay.open)
    kestrin_unreachable();
  overlay.open = true;
  overlay.address = address;
  overlay.subalign = subalign;
  overlay.max_size = nullptr;
  overlay.members = nullptr;
}

void overlay_enter_section(const char* name)
{
  stmt_enter_output_section(name, overlay.address, overlay_section, nullptr, overlay.subalign, nullptr, 0, 0);
  // Once the first member is entered, later members are placed at ADDR of the first section, so
  // every member starts at the same address.
  if (overlay.members == nullptr)
    overlay.address = exp_new_name(ADDR, name);
  auto* m = static_cast<overlay_member*>(stmt_alloc(sizeof(overlay_member)));
  m->os = current_output_section;
  m->next = overlay.members;
  overlay.members = m;
  exp_node* size = exp_new_name(SIZEOF, name);
  // Builds the block size as nested MAX terms: for sections a, b and c it becomes
  // MAX(MAX(SIZEOF(a), SIZEOF(b)), SIZEOF(c)).
  overlay.max_size = overlay.max_size == nullptr ? size : exp_new_binary(MAX_K, overlay.max_size, size);
}

void overlay_leave_section(fill_pattern* fill, phdr_name* phdrs)
{
  const char* name = current_output_section->name;
  stmt_leave_output_section(fill, "*default*", phdrs, nullptr);
  // Keeps only letters, digits and underscores. A section named ".ov1" yields __load_start_ov1 =
  // LOADADDR(.ov1) and __load_stop_ov1 = LOADADDR(.ov1) + SIZEOF(.ov1).
  std::string clean;
  for (const char* p = name; *p != '\0'; ++p)
    if (isalnum(static_cast<unsigned char>(*p)) || *p == '_')
      clean += *p;
  std::string start = "__load_start_" + clean;
  std::string stop = "__load_stop_" + clean;
  stmt_add_assignment(exp_new_assignment(stmt_strdup(start.c_str()), exp_new_name(LOADADDR, name), 0));
  stmt_add_assignment(exp_new_assignment(
      stmt_strdup(stop.c_str()),
      exp_new_binary('+', exp_new_name(LOADADDR, name), exp_new_name(SIZEOF, name)), 0));
}

void overlay_leave(exp_node* load_base, int nocrossrefs, fill_pattern* fill, const char* region_name_text,
                   phdr_name* phdrs, const char* lma_region_name)
{
  memory_region* region;
  memory_region* lma_region;
  region_choose(&region, &lma_region, region_name_text, lma_region_name, load_base != nullptr, false);
  name_list* names = nullptr;
  if (overlay.members != nullptr) {
    // The head of the list is the section declared last. After it, dot moves to the overlay's base
    // plus its largest member size, so whatever follows the overlay comes after its biggest
    // member.
    output_section_stmt* last = overlay.members->os;
    last->has_symbol_assignment = 1;
    // Once any member exists, overlay.address holds ADDR of the first section.
    exp_node* base = overlay.address;
    last->update_dot_tree = exp_new_assignment(".", exp_new_binary('+', base, overlay.max_size), 0);
    // The region and load region are set on every member, but fill and phdrs only fill in what a
    // member left unset. Only the tail, the first section declared, takes the load base and the
    // first_overlay_section type.
    for (overlay_member* m = overlay.members; m != nullptr; m = m->next) {
      if (m->os->fill == nullptr)
        m->os->fill = fill;
      m->os->region = region;
      m->os->lma_region = lma_region;
      if (m->os->phdrs == nullptr)
        m->os->phdrs = phdrs;
      if (m->next == nullptr) {
        m->os->load_base = load_base;
        m->os->sectype = first_overlay_section;
      }
      // Prepending while walking the newest-first list leaves the names in declaration order.
      auto* n = static_cast<name_list*>(stmt_alloc(sizeof(name_list)));
      n->name = m->os->name;
      n->next = names;
      names = n;
    }
  }
  if (nocrossrefs)
    nocrossrefs_add(names);
  // Clears the block so overlay_enter may open another.
  overlay = {};
}

} // namespace quarn::kestrin
