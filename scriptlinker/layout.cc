// Attaching input sections to output sections, INSERT, orphans and the
// removal of empty output sections.
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "scriptlinker/emulation.h"
#include "scriptlinker/grammar-tokens.h"
#include "scriptlinker/inputs.h"
#include "scriptlinker/messages.h"
#include "scriptlinker/select.h"

namespace quarn::kestrin
{

// The library's handle for the output file, whose sections the output-section statements own.
vusk* output_file;

namespace
{

// The output section of the first selector met that names COMMON. lang_map_inputs resets it, and
// place_orphan sends the linker's COMMON section there, falling back to .bss.
output_section_stmt* common_section_stmt;
// Output sections that received an input section.
std::unordered_set<const vusk_section*>* with_input;

void create_mentioned_sections(const exp_node* e);

} // namespace

// Null until init_output_section has run for the statement.
section_ref* output_ref(output_section_stmt* os) { return os->bfd_section; }

// A section is discarded when it is excluded, or when it holds debugging information and
// link_info.strip is 1 or 3.
bool is_discarded_section(const vusk_section* s)
{
  if ((s->flags & SEC_EXCLUDE) != 0)
    return true;
  if ((s->flags & SEC_DEBUGGING) != 0 && (link_info.strip == 1 || link_info.strip == 3))
    return true;
  return false;
}

namespace
{

// The output file's sections by name, met once each as its list grows (it
// only grows while statements get their sections), so that finding one no
// statement owns yet costs no walk of the list.
struct Output_name_index {
  // The file, list head and count the index was built from. A different file or head, or a count
  // that went down, means the list is no longer the one that was indexed.
  const vusk* file = nullptr;
  const vusk_section* head = nullptr;
  // The last section indexed; the next call starts at its successor.
  const vusk_section* last = nullptr;
  unsigned count = 0;
  // The keys view the sections' own names, so they stay valid as long as those sections do.
  std::unordered_map<std::string_view, std::vector<vusk_section*>> by_name;
};

// Finds a section of the output file named NAME that no statement owns yet (null user data),
// indexing only the sections added since the last call.
vusk_section* unowned_output_section(const char* name)
{
  // Made on first use and never freed.
  static auto* index = new Output_name_index();
  if (index->file != output_file || index->head != output_file->sections || output_file->section_count < index->count) {
    index->by_name.clear();
    index->file = output_file;
    index->head = output_file->sections;
    index->last = nullptr;
    index->count = 0;
  }
  for (vusk_section* o = index->last != nullptr ? index->last->next : output_file->sections; o != nullptr;
       o = o->next) {
    index->by_name[o->name].push_back(o);
    index->last = o;
    ++index->count;
  }
  // Among same-named sections, the first unowned one in list order is returned.
  // init_output_section then sets its user data, so the next call skips it.
  auto it = index->by_name.find(name);
  if (it != index->by_name.end())
    for (vusk_section* o : it->second)
      if (o->userdata == nullptr)
        return o;
  return nullptr;
}

} // namespace

// Gives an output-section statement its library section and handle. A statement with the SPECIAL
// constraint always gets a new section; others first take an existing unowned section of that
// name. The section is its own output section at offset 0, and output sections named in its
// address and load-address expressions get their sections too.
static void init_output_section(output_section_stmt* os, unsigned flags)
{
  // /DISCARD/ may not become a real section; reaching this point with it is reported as an error.
  if (strcmp(os->name, "/DISCARD/") == 0)
    msg_error(_("%F%P: illegal use of `%s' section\n"), os->name);
  vusk_section* s = nullptr;
  if (os->constraint != SPECIAL)
    s = unowned_output_section(os->name);
  if (s == nullptr)
    s = vusk_make_section_anyway_with_flags(output_file, os->name, flags);
  if (s == nullptr)
    msg_error(_("%F%P: output format %s cannot represent section called %s: %E\n"),
              lang_output_target_name(), os->name);
  s->output_section = s;
  s->output_offset = 0;
  s->userdata = os;
  section_ref* ref = section_ref_of(s);
  ref->output_section = ref;
  ref->output_offset = 0;
  os->bfd_section = ref;
  create_mentioned_sections(os->addr_tree);
  create_mentioned_sections(os->load_base);
  if (os->section_alignment != nullptr) {
    // A negative power is not applied, so the section keeps its alignment; a valid one goes to
    // both the library section and the handle.
    int power = exp_get_align_power(os->section_alignment, "section alignment");
    if (power >= 0)
      ref->alignment_power = s->alignment_power = static_cast<unsigned>(power);
  }
}

namespace
{

// Walks an expression tree. Each ADDR, LOADADDR or SIZEOF that names a declared output section
// without a library section gives it one, with no flags. The expression then has a section to
// refer to before any input lands in it.
void create_mentioned_sections(const exp_node* e)
{
  if (e == nullptr)
    return;
  switch (e->cls) {
  case exp_class_assign:
  case exp_class_provide:
  case exp_class_provided:
    create_mentioned_sections(e->assign.src);
    break;
  case exp_class_binary:
    create_mentioned_sections(e->binary.first);
    create_mentioned_sections(e->binary.second);
    break;
  case exp_class_trinary:
    create_mentioned_sections(e->trinary.cond);
    create_mentioned_sections(e->trinary.if_true);
    create_mentioned_sections(e->trinary.if_false);
    break;
  case exp_class_unary:
    create_mentioned_sections(e->unary.operand);
    break;
  case exp_class_assert:
    create_mentioned_sections(e->assertion.exp);
    break;
  case exp_class_name:
    if (e->code == ADDR || e->code == LOADADDR || e->code == SIZEOF) {
      output_section_stmt* os = stmt_find_output_section(e->name.name, 0, false);
      if (os != nullptr && os->bfd_section == nullptr)
        init_output_section(os, 0);
    }
    break;
  default:
    break;
  }
}

// The absolute pseudo-statement, /DISCARD/ and statements that already have a section are left
// alone.
void ensure_output_section(output_section_stmt* os)
{
  if (os != nullptr && os != abs_section_stmt && os->bfd_section == nullptr &&
      strcmp(os->name, "/DISCARD/") != 0)
    init_output_section(os, 0);
}

} // namespace

// Places input section S into output statement OS and appends an input-section statement for it to
// LIST. The first placement wins: a section that already has an output section is skipped.
void attach_input_section(stmt_list* list, vusk_section* s, section_flag_record* flag_list,
                          output_section_stmt* os)
{
  section_ref* ref = section_ref_of(s);
  // A discarded input, or any input sent to /DISCARD/, goes to the absolute section if it is still
  // unplaced. That marks it as placed, so later selectors and the orphan pass skip it.
  if (is_discarded_section(s) || strcmp(os->name, "/DISCARD/") == 0) {
    if (s->output_section == nullptr) {
      s->output_section = &vusk_abs_section;
      ref->output_section = &absolute_section;
    }
    return;
  }
  // The input needs every with_flags bit and no without_flags bit, checked only once the flag
  // record is resolved.
  if (flag_list != nullptr && flag_list->resolved &&
      ((s->flags & flag_list->with_flags) != flag_list->with_flags || (s->flags & flag_list->without_flags) != 0))
    return;
  if (s->output_section != nullptr)
    return;
  // Flags that describe only the input are not carried into the output.
  unsigned flags = s->flags & ~SEC_NEVER_LOAD & ~SEC_RELOC & ~SEC_KEEP & ~SEC_LINKER_CREATED;
  // A NOLOAD output takes space but no file contents; a NOALLOC output takes no memory.
  if (os->sectype == noload_section) {
    flags |= SEC_NEVER_LOAD;
    flags &= ~(SEC_LOAD | SEC_HAS_CONTENTS);
  } else if (os->sectype == noalloc_section) {
    flags &= ~SEC_ALLOC;
  }
  // The section is created with the first input's flags.
  if (os->bfd_section == nullptr)
    init_output_section(os, flags);
  vusk_section* out = os->bfd_section->lib;
  // Any writable input makes the output writable.
  if ((flags & SEC_READONLY) == 0)
    out->flags &= ~SEC_READONLY;
  // For every later input READONLY is dropped from the flags ORed in, so the output can only lose
  // it. Merging survives only while all inputs agree on MERGE and STRINGS and, when merging, on
  // the entry size. Example: a first input with MERGE|STRINGS and size 1, then a second with size
  // 4, clears both bits on the output for good.
  if (with_input->count(out) != 0) {
    flags &= ~SEC_READONLY;
    if (((flags ^ out->flags) & (SEC_MERGE | SEC_STRINGS)) != 0 ||
        ((flags & out->flags & SEC_MERGE) != 0 && s->elf_entsize != out->elf_entsize)) {
      flags &= ~(SEC_MERGE | SEC_STRINGS);
      out->flags &= ~(SEC_MERGE | SEC_STRINGS);
    }
  } else {
    with_input->insert(out);
    // The first input sets the entry size that the later ones are compared with.
    if ((flags & SEC_MERGE) != 0)
      out->elf_entsize = s->elf_entsize;
  }
  out->flags |= flags;
  // The output's alignment grows to the largest among its inputs.
  if (ref->alignment_power > os->bfd_section->alignment_power)
    os->bfd_section->alignment_power = ref->alignment_power;
  s->output_section = out;
  ref->output_section = os->bfd_section;
  auto* is = static_cast<input_section_stmt*>(stmt_alloc(sizeof(input_section_stmt)));
  is->header.kind = stmt_input_section;
  is->header.next = nullptr;
  is->section = ref;
  *list->tail = &is->header;
  list->tail = &is->header.next;
}

namespace
{

// Uses the file's user data, which lang_add_loaded_file and load_symbols set to the statement.
const input_file_stmt* file_of(const section_ref* ref)
{
  return static_cast<const input_file_stmt*>(ref->lib->owner->usrdata);
}

// A selector callback. Unsorted selectors simply append. When files or sections are sorted, the
// section goes into a one-item list first, then moves before the first existing input section that
// should follow it. Ties go after the existing entries, so equal keys keep their placement order.
void attach_visitor(section_selector_stmt* sel, section_spec* spec, vusk_section* s, input_file_stmt* f,
                    void* data)
{
  auto* os = static_cast<output_section_stmt*>(data);
  if (s->output_section != nullptr || is_unique_section(s, os))
    return;
  sort_kind kind = spec != nullptr ? spec->spec.sorted : sort_none;
  bool by_section = kind != sort_none && kind != sort_none_given;
  if (!sel->files_sorted && !by_section) {
    attach_input_section(&sel->children, s, sel->flags, os);
    return;
  }
  stmt_list one;
  stmt_list_init(&one);
  attach_input_section(&one, s, sel->flags, os);
  if (one.head == nullptr)
    return;
  // Before the first attached section the new one must precede.
  stmt** place = &sel->children.head;
  for (; *place != nullptr; place = &(*place)->next) {
    // Only input-section statements are compared; other statements in the list are stepped over.
    if ((*place)->kind != stmt_input_section)
      continue;
    const section_ref* other = reinterpret_cast<input_section_stmt*>(*place)->section;
    if (sel->files_sorted) {
      int r = compare_files(f, file_of(other));
      if (r < 0)
        break;
      if (r > 0)
        continue;
    }
    if (by_section && compare_section(kind, s, other->lib) < 0)
      break;
  }
  one.head->next = *place;
  *place = one.head;
  // The tail moves only when the new statement went last.
  if (one.head->next == nullptr)
    sel->children.tail = &one.head->next;
}

// Any writable input not yet placed elsewhere clears inputs_readonly; sections kept for a unique
// output are not counted.
void readonly_visitor(section_selector_stmt*, section_spec*, vusk_section* s, input_file_stmt*, void* data)
{
  auto* os = static_cast<output_section_stmt*>(data);
  if (is_unique_section(s, os))
    return;
  if (s->output_section == nullptr && (s->flags & SEC_READONLY) == 0)
    os->inputs_readonly = 0;
}

void check_readonly(stmt_list* list, output_section_stmt* os)
{
  // The walk stops as soon as one writable input is found.
  for (stmt* s = list->head; s != nullptr && os->inputs_readonly; s = s->next) {
    if (s->kind == stmt_section_selector)
      walk_selector(reinterpret_cast<section_selector_stmt*>(s), readonly_visitor, os);
    else if (s->kind == stmt_group)
      check_readonly(&reinterpret_cast<group_stmt*>(s)->children, os);
    else if (s->kind == stmt_constructors)
      check_readonly(&constructor_statements, os);
  }
}

// Walks the script's statements under output section OS (null at the top level). It places the
// inputs each selector matches and makes the library sections that data, assignments and other
// statements need.
void map_list(stmt_list* list, output_section_stmt* os)
{
  for (stmt* s = list->head; s != nullptr; s = s->next) {
    switch (s->kind) {
    case stmt_section_selector: {
      auto* sel = reinterpret_cast<section_selector_stmt*>(s);
      walk_selector(sel, attach_visitor, os);
      if (common_section_stmt == nullptr)
        for (section_spec* sp = sel->specs; sp != nullptr; sp = sp->next)
          if (sp->spec.name != nullptr && strcmp(sp->spec.name, "COMMON") == 0)
            common_section_stmt = os;
      break;
    }
    case stmt_constructors:
      map_list(&constructor_statements, os);
      break;
    case stmt_output_section: {
      auto* o = reinterpret_cast<output_section_stmt*>(s);
      // ONLY_IF_RO and ONLY_IF_RW are checked against the inputs before mapping. When the check
      // fails, the constraint becomes -1 and the statement's inputs are left to later statements
      // or to the orphan pass. A statement with any other nonzero constraint is not walked here.
      if (o->constraint != 0) {
        if (o->constraint != ONLY_IF_RO && o->constraint != ONLY_IF_RW)
          break;
        o->inputs_readonly = 1;
        check_readonly(&o->children, o);
        if ((o->inputs_readonly != 0) != (o->constraint == ONLY_IF_RO)) {
          o->constraint = -1;
          break;
        }
      }
      map_list(&o->children, o);
      break;
    }
    case stmt_group:
      map_list(&reinterpret_cast<group_stmt*>(s)->children, os);
      break;
    case stmt_data: {
      auto* d = reinterpret_cast<data_stmt*>(s);
      create_mentioned_sections(d->exp);
      if (os == nullptr || os == abs_section_stmt)
        break;
      // A data statement needs a section with contents. Example: BYTE(1) makes a NOLOAD output
      // allocated but never loaded, and gives a NOALLOC output contents only.
      unsigned flags = SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD;
      if (os->sectype == noalloc_section)
        flags = SEC_HAS_CONTENTS;
      else if (os->sectype == noload_section)
        flags = SEC_NEVER_LOAD | SEC_ALLOC;
      if (os->bfd_section == nullptr)
        init_output_section(os, flags);
      else
        os->bfd_section->lib->flags |= flags;
      break;
    }
    case stmt_fill:
    case stmt_object_symbols:
    case stmt_reloc:
    case stmt_padding:
    case stmt_input_file:
      ensure_output_section(os);
      break;
    case stmt_assignment:
      ensure_output_section(os);
      create_mentioned_sections(reinterpret_cast<assignment_stmt*>(s)->exp);
      break;
    case stmt_address: {
      auto* a = reinterpret_cast<address_stmt*>(s);
      // An address statement whose segment is already used is ignored. Otherwise it sets the named
      // output section's address, declaring that section if needed.
      if (a->segment != nullptr && a->segment->used)
        break;
      output_section_stmt* target = stmt_find_output_section(a->section_name, 0, true);
      target->addr_tree = a->address;
      ensure_output_section(target);
      break;
    }
    default:
      break;
    }
  }
}

} // namespace

// Maps every input afresh: the set of outputs with inputs and the COMMON output are reset before
// the top-level walk.
void lang_map_inputs()
{
  delete with_input;
  with_input = new std::unordered_set<const vusk_section*>();
  common_section_stmt = nullptr;
  map_list(&script_statements, nullptr);
}

namespace
{

// True for an assignment or PROVIDE whose target is ".".
bool is_dot_assignment(const stmt* s)
{
  if (s->kind != stmt_assignment)
    return false;
  const exp_node* e = reinterpret_cast<const assignment_stmt*>(s)->exp;
  return e->cls != exp_class_assert && (e->cls == exp_class_assign || e->cls == exp_class_provide) &&
         strcmp(e->assign.dst, ".") == 0;
}

// Where, after OS, a new output-section statement goes: before the
// assignments to "." that lead to the next output section.
stmt** insert_after_statement(output_section_stmt* os)
{
  // The first "." assignment of the current run of such assignments and ignorable statements; any
  // other statement ends the run.
  stmt** candidate = nullptr;
  // For the absolute statement the first "." assignment is passed over, so a new section goes
  // after it.
  bool skip_first = os == abs_section_stmt;
  stmt** place = &os->header.next;
  for (; *place != nullptr; place = &(*place)->next) {
    stmt* s = *place;
    switch (s->kind) {
    case stmt_input_file:
    case stmt_address:
    case stmt_target:
    case stmt_output_file:
    case stmt_group:
    case stmt_insert:
      break;
    case stmt_assignment:
      if (is_dot_assignment(s) && candidate == nullptr) {
        if (skip_first)
          skip_first = false;
        else
          candidate = place;
      }
      break;
    case stmt_output_section: {
      auto* next = reinterpret_cast<output_section_stmt*>(s);
      // When the next output section is allocated, has no inputs yet or has no section yet, the
      // new one goes before the "." assignments, leaving them to set the next section's address.
      // Otherwise it goes straight before the next section. Example: "A; . = ALIGN(8); B" with B
      // allocated puts the new section between A and the ALIGN.
      if (candidate != nullptr &&
          (next->bfd_section == nullptr || with_input->count(next->bfd_section->lib) == 0 ||
           (next->bfd_section->lib->flags & SEC_ALLOC) != 0))
        return candidate;
      return place;
    }
    default:
      candidate = nullptr;
      break;
    }
  }
  // With no following output section, the end of the list is used.
  return place;
}

// Links the chain from FIRST to *LAST_NEXT in at PLACE. When PLACE was the end of the top-level
// list, that list's tail moves to the chain's last link.
void splice_after(stmt** place, stmt* first, stmt** last_next)
{
  bool at_end = *place == nullptr;
  *last_next = *place;
  *place = first;
  if (at_end && script_statements.tail == place)
    script_statements.tail = last_next;
}

} // namespace

// Handles the INSERT statements in the top-level list, earliest first. The statements before each
// one move after the named output section, and the scan restarts until none is left.
void lang_process_inserts()
{
  for (;;) {
    stmt** start = &abs_section_stmt->header.next;
    output_section_stmt* first = nullptr;
    output_section_stmt* last = nullptr;
    bool moved = false;
    for (stmt** p = start; *p != nullptr; p = &(*p)->next) {
      stmt* s = *p;
      if (s->kind == stmt_output_section) {
        auto* os = reinterpret_cast<output_section_stmt*>(s);
        if (first == nullptr)
          first = os;
        last = os;
        // Each constraint c in the run becomes -c-2 (for example 0 becomes -2), and applying the
        // same step again restores it. The negative values let the walk back for INSERT BEFORE
        // step over the run's own sections.
        os->constraint = -os->constraint - 2;
        continue;
      }
      if (s->kind != stmt_insert)
        continue;
      auto* ins = reinterpret_cast<insert_stmt*>(s);
      output_section_stmt* target = stmt_find_output_section(ins->where, 0, false);
      // INSERT BEFORE x becomes "after the nearest output section before x that is not in the
      // run".
      if (target != nullptr && ins->before) {
        target = target->prev;
        while (target != nullptr && target->constraint < 0)
          target = target->prev;
      }
      if (target == nullptr)
        msg_error(_("%F%P: %s not found for insert\n"), ins->where);
      // Restore the run's constraints and move its output sections after
      // the target in the chain of output sections.
      for (output_section_stmt* os = first; os != nullptr; os = os == last ? nullptr : os->next)
        os->constraint = -os->constraint - 2;
      // The run's sections move one by one after the target, keeping their order.
      if (first != nullptr) {
        output_section_stmt* after = target;
        output_section_stmt* os = first;
        for (;;) {
          output_section_stmt* next = os->next;
          bool end = os == last;
          output_section_move_after(os, after);
          after = os;
          if (end)
            break;
          os = next;
        }
      }
      // Cut the statements before the INSERT out, drop the INSERT and put
      // them back after the target.
      stmt* cut = *start;
      stmt** cut_last = p;  // the link that points at the INSERT
      stmt* rest = ins->header.next;
      // Everything from start up to the INSERT is the run. An INSERT at the very start moves
      // nothing and is only dropped.
      bool had_statements = cut != &ins->header;
      *start = rest;
      if (rest == nullptr)
        script_statements.tail = start;
      if (had_statements) {
        *cut_last = nullptr;
        stmt** place = insert_after_statement(target);
        splice_after(place, cut, cut_last);
      }
      moved = true;
      // The list has changed, so the scan starts over from the top.
      break;
    }
    // No INSERT is left, so the constraints flipped in this last scan are restored.
    if (!moved) {
      for (output_section_stmt* os = first; os != nullptr; os = os == last ? nullptr : os->next)
        os->constraint = -os->constraint - 2;
      return;
    }
  }
}

namespace
{

// Searches depth-first through selectors and groups for the first input-section statement; other
// statement kinds are skipped.
const vusk_section* first_input_section(const stmt_list* list)
{
  for (const stmt* s = list->head; s != nullptr; s = s->next) {
    const stmt_list* inner = nullptr;
    switch (s->kind) {
    case stmt_input_section:
      return reinterpret_cast<const input_section_stmt*>(s)->section->lib;
    case stmt_section_selector:
      inner = &reinterpret_cast<const section_selector_stmt*>(s)->children;
      break;
    case stmt_group:
      inner = &reinterpret_cast<const group_stmt*>(s)->children;
      break;
    default:
      break;
    }
    if (inner != nullptr)
      if (const vusk_section* first = first_input_section(inner))
        return first;
  }
  return nullptr;
}

} // namespace

const vusk_section* first_input_section(const output_section_stmt* os)
{
  return first_input_section(&os->children);
}

bool is_elf_file(const vusk* file)
{
  return file != nullptr && file->target != nullptr && file->target->flavour == vusk_target_elf_flavour;
}

// The library section's flags once the section exists, otherwise the statement's own flags.
unsigned output_section_flags(const output_section_stmt* os)
{
  return os->bfd_section != nullptr ? os->bfd_section->lib->flags : static_cast<unsigned>(os->flags);
}

namespace
{

// Where notes meet the orphans that follow them: the first output
// section of a loaded note met while placing a note orphan.
output_section_stmt* first_note_orphan;

// An output section counts when it is not the absolute statement, its constraint was not rejected,
// it has a section and it was not stripped.
bool in_output(const output_section_stmt* os)
{
  return os != abs_section_stmt && os->constraint >= 0 && os->bfd_section != nullptr && !os->stripped;
}

// A loaded output section whose first input is an ELF note.
bool is_loaded_note(const output_section_stmt* os)
{
  if (!in_output(os) || (os->bfd_section->lib->flags & SEC_LOAD) == 0)
    return false;
  const vusk_section* first = first_input_section(os);
  return first != nullptr && first->elf_type == 7;  // SHT_NOTE
}

// Notes stay together, sorted by alignment, so that the loader finds one
// run of them: a note orphan goes after the last note of at least its
// alignment in the first run of notes, or before the run when none is;
// another orphan does not split the run that follows its place. The
// statement it goes after, or null to keep the default place.
output_section_stmt* note_place(vusk_section* s, const output_section_stmt* os,
                                const output_section_stmt* follows)
{
  // Only ELF inputs into ELF output are moved.
  if (!is_elf_file(output_file) || !is_elf_file(s->owner))
    return nullptr;
  if (s->elf_type == 7 && (s->flags & SEC_LOAD) != 0) {
    output_section_stmt *found = nullptr, *before_first = nullptr, *previous = nullptr;
    bool in_run = false;
    // In the first run of loaded notes, found ends as the last note whose alignment is at least
    // the orphan's, and before_first as the section just before the run. Example: notes of
    // alignment powers 2 then 3 and an orphan of 3 give the second note; an orphan of 4 gives
    // before_first, or the absolute statement when the run comes first.
    for (output_section_stmt* o = output_sections; o != nullptr; o = o->next) {
      if (o == os || !in_output(o))
        continue;
      if (is_loaded_note(o)) {
        // Remembered so that later non-note orphans know that a run of notes exists.
        if (first_note_orphan == nullptr)
          first_note_orphan = o;
        if (!in_run && found == nullptr)
          before_first = previous;
        in_run = true;
        if (o->bfd_section->alignment_power >= section_ref_of(s)->alignment_power)
          found = o;
      } else if (in_run) {
        break;
      }
      previous = o;
    }
    if (!in_run)
      return nullptr;
    if (found != nullptr)
      return found;
    return before_first != nullptr ? before_first : abs_section_stmt;
  }
  // A non-note orphan whose place is followed directly by loaded notes goes after the last of them
  // instead of splitting the run.
  if (first_note_orphan == nullptr || follows == nullptr)
    return nullptr;
  output_section_stmt* last_note = nullptr;
  for (output_section_stmt* o = follows->next; o != nullptr; o = o->next) {
    if (o == os || !in_output(o))
      continue;
    if (!is_loaded_note(o))
      break;
    last_note = o;
  }
  return last_note;
}

} // namespace

// Makes output section NAME holding S. With AFTER null, the section stays where the statement
// stack put it. Otherwise it is built in a private list and spliced after AFTER, PLACE's last
// orphan or a note's place. A loaded S inherits AFTER's regions and program headers, and PLACE
// then records the new section.
output_section_stmt* insert_orphan_section(vusk_section* s, const char* name, int constraint,
                                           output_section_stmt* after, orphan_place* place,
                                           exp_node* address, stmt_list* children)
{
  stmt_list own;
  if (after != nullptr) {
    stmt_list_init(&own);
    push_stat_ptr(&own);
  }
  const bool loaded = (s->flags & (SEC_ALLOC | SEC_LOAD)) != 0;
  // Relocatable output and unloaded sections get address 0.
  if (link_info.output_type == output_relocatable || !loaded)
    address = exp_new_constant(0);
  output_section_stmt* os =
      stmt_enter_output_section(stmt_strdup(name), address, normal_section, nullptr, nullptr, nullptr, constraint, 0);
  attach_input_section(children != nullptr ? children : &os->children, s, nullptr, os);
  const char* region = "*default*";
  phdr_name* phdrs = nullptr;
  const char* lma_region = nullptr;
  if (after != nullptr && loaded) {
    if (after->region != nullptr)
      region = after->region->names.name;
    phdrs = after->phdrs;
    if (after->lma_region != nullptr)
      lma_region = after->lma_region->names.name;
  }
  stmt_leave_output_section(nullptr, region, phdrs, lma_region);
  if (after == nullptr)
    return os;
  pop_stat_ptr();
  if (os->bfd_section == nullptr)
    return os;

  orphan_place fresh{};
  if (place == nullptr)
    place = &fresh;
  // The note check starts from the place's last orphan, or from AFTER unless that is the absolute
  // statement.
  output_section_stmt* chosen =
      note_place(s, os, place->os_place != nullptr ? place->os_place : after == abs_section_stmt ? nullptr : after);
  if (chosen != nullptr)
    after = chosen;

  // The statement order decides the addresses: orphans of one kind
  // follow each other after the section they were placed after.
  stmt** where = chosen != nullptr || place->stmt_place == nullptr ? insert_after_statement(after) : place->stmt_place;
  splice_after(where, own.head, own.tail);
  // Recorded so that the next orphan of this kind is spliced right after this one.
  place->stmt_place = own.tail;
  if (chosen != nullptr || place->os_place == nullptr)
    place->os_place = after;
  // The section also moves in the chain of output sections, right after the previous orphan or
  // AFTER.
  output_section_move_after(os, place->os_place);
  place->os_place = os;
  return os;
}

namespace
{

// The flags that must all agree for an output section to count as an exact match.
constexpr unsigned exact_mask =
    SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_CODE | SEC_THREAD_LOCAL;

// Example: differs(SEC_ALLOC | SEC_LOAD, SEC_ALLOC, SEC_LOAD) is true.
bool differs(unsigned a, unsigned b, unsigned mask) { return ((a ^ b) & mask) != 0; }

// A thread-local section goes with the thread-local run, not past it, and
// a loaded one never after the zero-filled part of the run.
output_section_stmt* thread_local_place(unsigned flags)
{
  const unsigned want = flags | SEC_LOAD | SEC_HAS_CONTENTS;
  output_section_stmt* found = nullptr;
  bool seen_tls = false;
  for (output_section_stmt* os = abs_section_stmt->next; os != nullptr; os = os->next) {
    unsigned have = output_section_flags(os);
    if (!differs(have, want, SEC_THREAD_LOCAL | SEC_ALLOC)) {
      if ((flags & SEC_LOAD) != 0 && (have & SEC_LOAD) == 0)
        break;
      found = os;
      seen_tls = true;
    } else if (seen_tls) {
      break;
    } else if (!differs(have, want, SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD)) {
      found = os;
    }
  }
  return found;
}

// Tells whether output flags HAVE suit an orphan with flags SECTION, judged by its class.
// Non-allocated sections compare only the debugging bit; code, read-only data and writable data
// compare their own sets, and zero-filled sections only allocation.
bool passes(unsigned section, unsigned have)
{
  if ((section & SEC_ALLOC) == 0)
    return !differs(have, section, SEC_DEBUGGING);
  if ((section & SEC_CODE) != 0)
    return !differs(have, section, SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_THREAD_LOCAL);
  if ((section & SEC_READONLY) != 0)
    return !differs(have, section, SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_READONLY);
  if ((section & SEC_HAS_CONTENTS) != 0)
    return !differs(have, section, SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_THREAD_LOCAL);
  return !differs(have, section, SEC_ALLOC);
}

} // namespace

// Returns the last output section whose flags match exactly, also stored in EXACT, else the last
// one that passes. MATCH, when given, filters out sections of another type; an allocated orphan
// with no result under MATCH is searched again without it. Thread-local orphans go to
// thread_local_place, bypassing MATCH and EXACT.
output_section_stmt* find_output_section_by_flags(const vusk_section* s, unsigned flags,
                                                  output_section_stmt** exact, section_type_test match)
{
  if ((flags & SEC_ALLOC) != 0 && (flags & SEC_THREAD_LOCAL) != 0)
    return thread_local_place(flags);
  output_section_stmt* exact_found = nullptr;
  output_section_stmt* found = nullptr;
  for (output_section_stmt* os = abs_section_stmt->next; os != nullptr; os = os->next) {
    if (os->bfd_section != nullptr && match != nullptr && !match(os->bfd_section->lib, s))
      continue;
    unsigned have = output_section_flags(os);
    if (!differs(have, flags, exact_mask))
      exact_found = os;
    if (passes(flags, have))
      found = os;
  }
  if (exact_found != nullptr) {
    if (exact != nullptr)
      *exact = exact_found;
    return exact_found;
  }
  if (found == nullptr && match != nullptr && (flags & SEC_ALLOC) != 0)
    return find_output_section_by_flags(s, flags, nullptr, nullptr);
  return found;
}

namespace
{

// Places one orphan input section of file F, unless it is already placed, choosing by the
// orphan-handling mode, the emulation's hook and finally its own name.
void place_orphan(vusk_section* s, input_file_stmt* f)
{
  if (s->output_section != nullptr)
    return;
  // Discarded orphans go to the absolute section, as in attach_input_section.
  if (is_discarded_section(s)) {
    s->output_section = &vusk_abs_section;
    section_ref_of(s)->output_section = &absolute_section;
    return;
  }
  const bool loaded = (s->flags & (SEC_ALLOC | SEC_LOAD)) != 0;
  // Finds or declares output section NAME. One without an address gets 0 for relocatable output or
  // an unloaded section.
  auto lookup = [&](const char* name, int constraint) {
    output_section_stmt* os = stmt_find_output_section(name, constraint, true);
    if (os->addr_tree == nullptr && (link_info.output_type == output_relocatable || !loaded))
      os->addr_tree = exp_new_constant(0);
    return os;
  };
  // The linker's COMMON section goes to the output that took COMMON in the script, else .bss.
  // Relocatable output without define_commons leaves it unplaced.
  if ((s->flags & SEC_LINKER_CREATED) != 0 && strcmp(s->name, "COMMON") == 0) {
    if (link_info.output_type == output_relocatable && !link_args.define_commons)
      return;
    if (common_section_stmt == nullptr)
      common_section_stmt = stmt_find_output_section(".bss", 0, true);
    attach_input_section(&common_section_stmt->children, s, nullptr, common_section_stmt);
    return;
  }
  // orphan_handling 1 sends orphans to /DISCARD/; 3 reports each one as an error but still places
  // it; 2 warns after placing.
  if (link_config.orphan_handling == 1) {
    output_section_stmt* discard = lookup("/DISCARD/", 0);
    attach_input_section(&discard->children, s, nullptr, discard);
    return;
  }
  if (link_config.orphan_handling == 3)
    msg_error(_("%X%P: error: unplaced orphan section `%pA' from `%pB'\n"), section_ref_of(s), f->file);
  // SPECIAL gives the orphan a section of its own rather than joining one of the same name.
  int constraint = link_config.unique_orphans || is_unique_section(s, nullptr) ? SPECIAL : 0;
  output_section_stmt* os = nullptr;
  // The emulation's hook chooses first; otherwise the orphan joins, or creates, an output section
  // named like itself.
  if (current_emulation->place_orphan != nullptr)
    os = static_cast<output_section_stmt*>(current_emulation->place_orphan(s, s->name, constraint));
  if (os == nullptr) {
    os = lookup(s->name, constraint);
    attach_input_section(&os->children, s, nullptr, os);
  }
  if (link_config.orphan_handling == 2)
    msg_error(_("%P: warning: orphan section `%pA' from `%pB' being placed in section `%s'\n"),
              section_ref_of(s), f->file, os->name);
}

} // namespace

// Places every unplaced section of the loaded files, in load order, skipping shared and
// symbols-only files. The note-run marker is reset first.
void place_orphan_sections()
{
  first_note_orphan = nullptr;
  for (input_file_stmt* f = loaded_files; f != nullptr; f = f->next_loaded) {
    vusk* lib = lib_of(f);
    if (lib == nullptr || (lib->flags & VUSK_DYNAMIC) != 0 || f->flags.symbols_only)
      continue;
    for (vusk_section* s = lib->sections; s != nullptr; s = s->next)
      place_orphan(s, f);
  }
}

namespace
{

// The output sections that hold an input that keeps them even when empty:
// one the link made (with --emit-relocs, any), not excluded. One pass over
// every input section instead of one per output section.
std::unordered_set<const vusk_section*> outputs_with_kept_input()
{
  std::unordered_set<const vusk_section*> outputs;
  for (input_file_stmt* f = loaded_files; f != nullptr; f = f->next_loaded) {
    vusk* lib = lib_of(f);
    if (lib == nullptr)
      continue;
    for (vusk_section* s = lib->sections; s != nullptr; s = s->next)
      if (s->output_section != nullptr && (s->flags & SEC_EXCLUDE) == 0 &&
          ((s->flags & SEC_LINKER_CREATED) != 0 || link_info.emit_relocs))
        outputs.insert(s->output_section);
  }
  return outputs;
}

} // namespace

// Marks output sections that end up empty as stripped and excluded, once a mark-phase size pass
// has computed sizes. A section stays when its size is non-zero, it is kept or already excluded,
// it holds a kept input, or it assigns symbols.
void lang_strip_empty_sections()
{
  // The size pass runs only when the phase is not already the mark phase.
  if (eval_state.phase != eval_phase_mark) {
    eval_state.phase = eval_phase_mark;
    lang_size_pass(false);
  }
  const std::unordered_set<const vusk_section*> kept = outputs_with_kept_input();
  for (output_section_stmt* os = output_sections; os != nullptr; os = os->next) {
    if (os == abs_section_stmt || os->constraint < 0 || os->bfd_section == nullptr)
      continue;
    section_ref* ref = os->bfd_section;
    if (ref->size != 0 || ref->keep || (ref->lib->flags & SEC_KEEP) != 0 || (ref->lib->flags & SEC_EXCLUDE) != 0)
      continue;
    if (kept.count(ref->lib) != 0)
      continue;
    // A section that defines symbols stays, so that they keep a place.
    if (os->has_symbol_assignment)
      continue;
    os->stripped = 1;
    // Stripped sections then fail in_output and drop out of orphan placement.
    ref->lib->flags |= SEC_EXCLUDE;
  }
  reset_region_positions();
}

} // namespace quarn::kestrin
