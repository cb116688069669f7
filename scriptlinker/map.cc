// The link map: as-needed libraries, common symbols, discarded sections,
// the memory configuration and the statement tree with final addresses,
// sizes and symbol values; and the region usage table.
#include "scriptlinker/map.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "common/alloc.h"
#include "demangle.h"
#include "scriptlinker/emulation.h"
#include "scriptlinker/grammar-tokens.h"
#include "scriptlinker/inputs.h"
#include "scriptlinker/messages.h"
#include "scriptlinker/statements.h"

namespace quarn::kestrin
{

namespace
{

constexpr int name_column = 16;

// Where the printer believes "." is.
uint64_t map_dot;
// Set by map_print_common before its first entry so the "Allocating common symbols" heading
// appears once, and only if at least one common symbol is printed; map_reset clears it.
bool common_heading_printed;
// The global symbols defined in each input section, built once per map.
std::unordered_map<const vusk_section*, std::vector<vusk_link_hash_entry*>>* section_symbols;

// A zero or negative count prints nothing, so callers can pass name_column - len without checking
// that len is short enough.
void spaces(int count)
{
  while (count-- > 0)
    map_space();
}

// Weak definitions count as defined, so their values are listed and looked up like strong ones.
bool is_defined(const vusk_link_hash_entry* h)
{
  return h->type == vusk_link_hash_defined || h->type == vusk_link_hash_defweak;
}

// Whether a library section went into the output file.
bool in_output(const vusk_section* s)
{
  // A section counts as placed only if it has an output section that is not absolute, that output
  // section belongs to the output file, and the section itself is not marked SEC_EXCLUDE.
  return s != nullptr && s->output_section != nullptr && !vusk_is_abs_section(s->output_section) &&
         s->output_section->owner == library_link.output_bfd && (s->flags & SEC_EXCLUDE) == 0;
}

// Absolute or unplaced sections keep the raw symbol value. Otherwise the value is relocated, for
// example value 0x10, output_offset 0x200 and output vma 0x8000 give 0x8210.
uint64_t symbol_address(const vusk_link_hash_entry* h)
{
  const vusk_section* s = h->u.def.section;
  if (s == nullptr || vusk_is_abs_section(s) || s->output_section == nullptr)
    return h->u.def.value;
  return h->u.def.value + s->output_offset + s->output_section->vma;
}

// The map is always allocated, even when it stays empty, so print_symbols_of uses the cached path.
// With no hash table no symbols are collected. Under reduce_memory_overheads the table is left
// empty because print_symbols_of walks the hash itself in that mode.
void collect_section_symbols()
{
  section_symbols = new std::unordered_map<const vusk_section*, std::vector<vusk_link_hash_entry*>>();
  if (library_link.hash == nullptr || link_info.reduce_memory_overheads)
    return;
  vusk_link_hash_traverse(library_link.hash,
                          [](vusk_link_hash_entry* h, void*) {
                            // Symbols defined in the output file's own sections are left out, and
                            // only defined or weak-defined entries are kept.
                            if (is_defined(h) && h->u.def.section != nullptr &&
                                h->u.def.section->owner != nullptr &&
                                h->u.def.section->owner != library_link.output_bfd)
                              (*section_symbols)[h->u.def.section].push_back(h);
                            return true;
                          },
                          nullptr);
}

// Each symbol line starts at name_column so its address lines up under the input section's
// address.
void print_section_symbol(vusk_link_hash_entry* h)
{
  spaces(name_column);
  msg_map("0x%V   ", symbol_address(h));
  msg_map("             %pT\n", h->name);
}

void print_symbols_of(const vusk_section* lib)
{
  // The fallback walks the whole hash table once per input section. It prints symbols in traversal
  // order, unsorted.
  if (link_info.reduce_memory_overheads || section_symbols == nullptr) {
    struct walk_arg {
      const vusk_section* section;
    } arg{lib};
    vusk_link_hash_traverse(library_link.hash,
                            [](vusk_link_hash_entry* h, void* p) {
                              if (is_defined(h) && h->u.def.section == static_cast<walk_arg*>(p)->section)
                                print_section_symbol(h);
                              return true;
                            },
                            &arg);
    return;
  }
  // Sections with no global symbols have no entry in the map, so nothing is printed for them.
  auto it = section_symbols->find(lib);
  if (it == section_symbols->end())
    return;
  std::vector<vusk_link_hash_entry*>& list = it->second;
  // The list is sorted in place by value on every call. The stable sort keeps the traversal order
  // among symbols that share a value.
  std::stable_sort(list.begin(), list.end(), [](const vusk_link_hash_entry* a, const vusk_link_hash_entry* b) {
    return a->u.def.value < b->u.def.value;
  });
  for (vusk_link_hash_entry* h : list)
    print_section_symbol(h);
}

// "0x" and the value in hex without leading zeros, padded to 16 columns.
void print_padded_hex(uint64_t value)
{
  // Values below 2^32 print only their significant digits, and larger ones print as 16 zero-padded
  // digits. The padding then fills the rest of 16 columns. For example, 0x1a0 prints three digits
  // followed by 13 spaces.
  char digits[24];
  if (value >> 32 == 0)
    snprintf(digits, sizeof digits, "%" PRIx64, value);
  else
    snprintf(digits, sizeof digits, "%016" PRIx64, value);
  msg_map("0x%s", digits);
  spaces(16 - static_cast<int>(strlen(digits)));
}

void print_region_letters(uint64_t flags)
{
  // The letters come out in this fixed table order, whatever order the region's attributes were
  // written in.
  static const struct {
    uint64_t flag;
    char letter;
  } letters[] = {{sec_alloc, 'a'}, {sec_code, 'x'}, {sec_readonly, 'r'}, {sec_data, 'w'}, {sec_load, 'l'}};
  for (const auto& l : letters)
    if ((flags & l.flag) != 0)
      fputc(l.letter, link_config.map_file);
}

void print_memory_configuration()
{
  msg_map(_("\nMemory Configuration\n\n"));
  fprintf(link_config.map_file, "%-16s %-18s %-18s %s\n", _("Name"), _("Origin"), _("Length"),
          _("Attributes"));
  for (memory_region* r = memory_regions; r != nullptr; r = r->next) {
    fprintf(link_config.map_file, "%-16s ", r->names.name);
    char digits[24];
    // Origins always print as 16 zero-padded hex digits so the Length column lines up. Lengths go
    // through msg_map's own formatting.
    snprintf(digits, sizeof digits, "%016" PRIx64, r->origin);
    msg_map("0x%s ", digits);
    msg_map("0x%V", r->length);
    if (r->flags != 0) {
      map_space();
      print_region_letters(r->flags);
    }
    // Negated attributes follow a " !" marker, using the same letters as the positive ones.
    if (r->not_flags != 0) {
      fputs(" !", link_config.map_file);
      print_region_letters(r->not_flags);
    }
    map_newline();
  }
}

void print_discarded_sections()
{
  if (!link_config.print_map_discarded)
    return;
  // The heading is printed lazily, so a link that discards nothing prints no section at all.
  bool heading = false;
  for (input_file_stmt* f = loaded_files; f != nullptr; f = f->next_loaded) {
    vusk* lib = lib_of(f);
    // Inputs that are symbols-only or dynamic, or that have no library, are skipped entirely.
    if (lib == nullptr || f->flags.symbols_only || (lib->flags & VUSK_DYNAMIC) != 0)
      continue;
    for (vusk_section* s = lib->sections; s != nullptr; s = s->next) {
      if (in_output(s) || (s->flags & (SEC_LINKER_CREATED | SEC_KEEP)) != 0)
        continue;
      if (!heading) {
        fputs(_("\nDiscarded input sections\n\n"), link_config.map_file);
        heading = true;
      }
      // Passing true keeps the section's real size in the listing, since discarded sections have
      // no output address.
      map_print_input_section(section_ref_of(s), true);
    }
  }
}

// Returns the opening text and sets *closes to the number of ")" the caller must print after the
// name. For example, sort_by_name_alignment gives two closes and sort_none gives none.
const char* sort_prefix(sort_kind kind, int* closes)
{
  switch (kind) {
  case sort_by_name:
    *closes = 1;
    return "SORT_BY_NAME(";
  case sort_by_alignment:
    *closes = 1;
    return "SORT_BY_ALIGNMENT(";
  case sort_by_name_alignment:
    *closes = 2;
    return "SORT_BY_NAME(SORT_BY_ALIGNMENT(";
  case sort_by_alignment_name:
    *closes = 2;
    return "SORT_BY_ALIGNMENT(SORT_BY_NAME(";
  case sort_none_given:
    *closes = 1;
    return "SORT_NONE(";
  case sort_by_init_priority:
    *closes = 1;
    return "SORT_BY_INIT_PRIORITY(";
  case sort_none:
    break;
  }
  *closes = 0;
  return "";
}

// A null list prints nothing. Otherwise the names are printed space-separated, as in
// "EXCLUDE_FILE(a.o b.o) ".
void print_excluded(const name_list* files)
{
  if (files == nullptr)
    return;
  msg_map("EXCLUDE_FILE(%s", files->name);
  for (const name_list* n = files->next; n != nullptr; n = n->next)
    msg_map(" %s", n->name);
  msg_map(") ");
}

// Rebuilds the selector in script syntax, such as " *(SORT_BY_NAME(.text*) .data)", using "*" for
// a missing file or section pattern. The selector's children are then printed with the same output
// section as context.
void print_selector(section_selector_stmt* w, output_section_stmt* os)
{
  map_space();
  print_excluded(w->exclude_files);
  if (w->files_sorted)
    msg_map("SORT_BY_NAME(");
  msg_map("%s", w->file_pattern != nullptr ? w->file_pattern : "*");
  if (w->files_sorted)
    msg_map(")");
  msg_map("(");
  for (section_spec* sp = w->specs; sp != nullptr; sp = sp->next) {
    int closes = 0;
    msg_map("%s", sort_prefix(sp->spec.sorted, &closes));
    print_excluded(sp->spec.exclude);
    msg_map("%s", sp->spec.name != nullptr ? sp->spec.name : "*");
    while (closes-- > 0)
      msg_map(")");
    if (sp->next != nullptr)
      msg_map(" ");
  }
  msg_map(")");
  map_newline();
  map_print_statements(&w->children, os);
}

section_ref* section_of(output_section_stmt* os)
{
  // Expressions outside any real output section are evaluated relative to absolute_section.
  if (os == nullptr || os == abs_section_stmt || os->bfd_section == nullptr)
    return &absolute_section;
  return os->bfd_section;
}

void print_assignment(assignment_stmt* a, output_section_stmt* os)
{
  exp_node* tree = a->exp;
  spaces(name_column);
  bool is_assert = tree->cls == exp_class_assert;
  bool to_dot = !is_assert && strcmp(tree->assign.dst, ".") == 0;
  const exp_node* value_tree = is_assert ? tree->assertion.exp : tree->assign.src;
  // assign_name is set before evaluation only for symbol targets. Whether it is still set
  // afterwards decides between printing the computed value and looking the symbol up in the hash
  // table.
  if (!is_assert && !to_dot)
    eval_state.assign_name = tree->assign.dst;
  // Every PROVIDE is left unevaluated here and shows as "[!provide]".
  bool unused_provide = tree->cls == exp_class_provide;
  if (unused_provide)
    eval_state.result.valid = 0;
  else
    exp_evaluate_at(value_tree, section_of(os), &map_dot);
  if (eval_state.result.valid) {
    if (is_assert || to_dot || eval_state.assign_name != nullptr) {
      uint64_t value = eval_state.result.value;
      // The result is section-relative, so the section's vma is added to give the absolute
      // address.
      if (eval_state.result.section != nullptr)
        value += eval_state.result.section->vma;
      msg_map("0x%V", value);
      // Assignments to "." move the printer's idea of dot, which later unplaced input sections use
      // as their address.
      if (to_dot)
        map_dot = value;
    } else {
      vusk_link_hash_entry* h =
          library_link.hash != nullptr
              ? vusk_link_hash_lookup(library_link.hash, tree->assign.dst, false, false, true)
              : nullptr;
      if (h != nullptr && is_defined(h))
        msg_map("[0x%V]", symbol_address(h));
      else
        msg_map("[unresolved]");
    }
  } else {
    // Both invalid-result markers are followed by eight spaces so the expression text lands in the
    // usual column.
    msg_map(unused_provide ? "[!provide]" : "*undef*   ");
    spaces(8);
  }
  // Cleared so the name cannot leak into the next evaluation.
  eval_state.assign_name = nullptr;
  spaces(name_column);
  exp_print(tree);
  map_newline();
}

// Sizes are in bytes, and both QUAD and SQUAD are 8. Any other type aborts instead of returning.
const char* data_keyword(int type, unsigned* size)
{
  switch (type) {
  case BYTE:
    *size = 1;
    return "BYTE";
  case SHORT:
    *size = 2;
    return "SHORT";
  case LONG:
    *size = 4;
    return "LONG";
  case QUAD:
    *size = 8;
    return "QUAD";
  case SQUAD:
    *size = 8;
    return "SQUAD";
  default:
    internal_abort(__FILE__, __LINE__, "print_data_statement");
  }
}

void print_data(data_stmt* d)
{
  unsigned size = 0;
  const char* keyword = data_keyword(d->type, &size);
  // For example, output_offset 0x10 in a section at 0x1000 with a LONG gives address 0x1010, and
  // dot then moves to 0x1014.
  uint64_t address = d->output_offset + (d->output_section != nullptr ? d->output_section->vma : 0);
  spaces(name_column);
  msg_map("0x%V %W %s 0x%v", address, static_cast<uint64_t>(size), keyword, d->value);
  // A constant expression is not repeated, since its value is already printed.
  if (d->exp != nullptr && d->exp->cls != exp_class_constant) {
    map_space();
    exp_print(d->exp);
  }
  map_newline();
  map_dot = address + size;
}

void print_output_section(output_section_stmt* os)
{
  // The absolute pseudo-section is not printed, and neither are its children.
  if (os == abs_section_stmt)
    return;
  msg_map("\n%s", os->name);
  section_ref* out = os->bfd_section;
  // Dot is reset to the section's vma, and the update-dot expression is applied, only when the
  // section really exists in the output. Otherwise just the name and the children are printed.
  if (out != nullptr && out->lib != nullptr) {
    map_dot = out->vma;
    int len = static_cast<int>(strlen(os->name));
    // A name of 15 or more characters puts the address and size on the next line.
    if (len >= name_column - 1) {
      map_newline();
      len = 0;
    }
    spaces(name_column - len);
    msg_map("0x%V %W", out->vma, out->size);
    if (out->lma != out->vma)
      msg_map(_(" load address 0x%V"), out->lma);
    if (os->update_dot_tree != nullptr)
      exp_evaluate_at(os->update_dot_tree, &absolute_section, &map_dot);
  }
  map_newline();
  map_print_statements(&os->children, os);
}

void print_padding(padding_stmt* p)
{
  // " *fill*" is seven characters wide, so subtracting 7 aligns the address with other entries.
  msg_map(" *fill*");
  spaces(name_column - 7);
  uint64_t address = p->output_offset + (p->output_section != nullptr ? p->output_section->vma : 0);
  msg_map("0x%V %W ", address, p->size);
  // The fill pattern is printed byte by byte in hex, and nothing is printed when there is no fill.
  if (p->fill != nullptr)
    for (size_t i = 0; i < p->fill->size; ++i)
      fprintf(link_config.map_file, "%02x", p->fill->data[i]);
  map_newline();
  map_dot = address + p->size;
}

void print_reloc(reloc_stmt* r)
{
  uint64_t address = r->output_offset + (r->output_section != nullptr ? r->output_section->vma : 0);
  const vusk_howto* howto = static_cast<const vusk_howto*>(r->howto);
  // Without a howto the size is 0, so dot does not advance past this relocation.
  uint64_t size = howto != nullptr ? howto->size : 0;
  spaces(name_column);
  msg_map("0x%V %W RELOC %s ", address, size, howto != nullptr ? howto->name : "");
  // The relocation target is shown as a symbol name, or else a section name, followed by "+" and
  // the addend expression.
  if (r->name != nullptr)
    msg_map("%s+", r->name);
  else if (r->section != nullptr)
    msg_map("%s+", r->section->name);
  exp_print(r->addend_exp);
  map_newline();
  map_dot = address + size;
}

} // namespace

// This must run before collect_section_symbols, because that function replaces the pointer without
// deleting the old map.
void map_reset()
{
  map_dot = 0;
  common_heading_printed = false;
  delete section_symbols;
  section_symbols = nullptr;
}

void map_print_as_needed()
{
  if (as_needed_notes == nullptr)
    return;
  msg_map(_("\nAs-needed library included to satisfy reference by file (symbol)\n\n"));
  for (as_needed_note* n = as_needed_notes; n != nullptr; n = n->next) {
    msg_map("%s", n->library);
    int len = static_cast<int>(strlen(n->library));
    // Library names of 29 or more characters push the referencing file and symbol onto the next
    // line at column 30.
    if (len >= 29) {
      map_newline();
      len = 0;
    }
    spaces(30 - len);
    if (n->cause != nullptr)
      msg_map("%pB ", n->cause);
    msg_map("(%pT)\n", n->symbol);
  }
}

void map_print_common(vusk_link_hash_entry* h)
{
  if (link_config.map_file == nullptr)
    return;
  if (!common_heading_printed) {
    msg_map(_("\nAllocating common symbols\n"));
    msg_map(_("Common symbol       size              file\n\n"));
    common_heading_printed = true;
  }
  // The demangled name, when there is one, is measured before it is freed, because name points
  // into that buffer.
  char* demangled = cplus_demangle(h->name, DEMANGLE_PARAMS | DEMANGLE_QUALIFIERS);
  const char* name = demangled != nullptr ? demangled : h->name;
  msg_map("%s", name);
  int len = static_cast<int>(strlen(name));
  free(demangled);
  // Names of 19 or more characters wrap, so the size column starts at column 20.
  if (len >= 19) {
    map_newline();
    len = 0;
  }
  spaces(20 - len);
  // True common entries carry their own size and owner. Other entries fall back to elf_size and
  // the owner of their defining section.
  uint64_t size = h->type == vusk_link_hash_common ? h->u.c.size : h->elf_size;
  print_padded_hex(size);
  vusk* owner = h->type == vusk_link_hash_common ? h->u.c.owner
                : h->u.def.section != nullptr ? h->u.def.section->owner
                                              : nullptr;
  msg_map("%pB\n", owner != nullptr ? file_ref(owner) : nullptr);
}

void map_print_input_section(section_ref* section, bool discarded)
{
  vusk_section* lib = section->lib;
  uint64_t size = section->size;
  map_space();
  msg_map("%s", section->name);
  // The length counts the leading space printed before the name.
  int len = 1 + static_cast<int>(strlen(section->name));
  if (len >= name_column - 1) {
    map_newline();
    len = 0;
  }
  spaces(name_column - len);
  bool placed = lib != nullptr && in_output(lib);
  uint64_t address;
  if (placed) {
    address = lib->output_section->vma + lib->output_offset;
  } else {
    address = map_dot;
    if (!discarded)
      size = 0;
  }
  msg_map("0x%V %W %pB\n", address, size, section->owner);
  // Unplaced sections get no symbol list and leave dot unchanged.
  if (!placed)
    return;
  print_symbols_of(lib);
  // Dot only moves forward, so an input section placed below the current dot does not pull it
  // back.
  if (address + size > map_dot)
    map_dot = address + size;
}

void map_print_statement(stmt* s, output_section_stmt* os)
{
  FILE* map = link_config.map_file;
  // Each kind is cast to its own statement struct. The output section passed in is the context
  // that assignments and nested lists are evaluated against.
  switch (s->kind) {
  case stmt_address: {
    auto* a = reinterpret_cast<address_stmt*>(s);
    msg_map(_("Address of section %s set to "), a->section_name);
    exp_print(a->address);
    map_newline();
    break;
  }
  case stmt_assignment:
    print_assignment(reinterpret_cast<assignment_stmt*>(s), os);
    break;
  case stmt_data:
    print_data(reinterpret_cast<data_stmt*>(s));
    break;
  case stmt_fill: {
    auto* f = reinterpret_cast<fill_stmt*>(s);
    fputs(" FILL mask 0x", map);
    for (size_t i = 0; f->fill != nullptr && i < f->fill->size; ++i)
      fprintf(map, "%02x", f->fill->data[i]);
    fputc('\n', map);
    break;
  }
  case stmt_group:
    msg_map("START GROUP\n");
    map_print_statements(&reinterpret_cast<group_stmt*>(s)->children, os);
    msg_map("END GROUP\n");
    break;
  case stmt_input_section:
    map_print_input_section(reinterpret_cast<input_section_stmt*>(s)->section, false);
    break;
  case stmt_input_file: {
    auto* f = reinterpret_cast<input_file_stmt*>(s);
    if (f->filename != nullptr)
      fprintf(map, "LOAD %s\n", f->filename);
    break;
  }
  case stmt_insert: {
    auto* i = reinterpret_cast<insert_stmt*>(s);
    msg_map("INSERT %s %s\n", i->before ? "BEFORE" : "AFTER", i->where);
    break;
  }
  case stmt_output_section:
    print_output_section(reinterpret_cast<output_section_stmt*>(s));
    break;
  case stmt_output_file: {
    auto* o = reinterpret_cast<output_file_stmt*>(s);
    msg_map("OUTPUT(%s", o->name);
    if (output_format_recorded != nullptr)
      msg_map(" %s", output_format_recorded);
    msg_map(")\n");
    break;
  }
  case stmt_padding:
    print_padding(reinterpret_cast<padding_stmt*>(s));
    break;
  case stmt_reloc:
    print_reloc(reinterpret_cast<reloc_stmt*>(s));
    break;
  case stmt_target:
    fprintf(map, "TARGET(%s)\n", reinterpret_cast<target_stmt*>(s)->target);
    break;
  case stmt_section_selector:
    print_selector(reinterpret_cast<section_selector_stmt*>(s), os);
    break;
  case stmt_constructors:
    // The CONSTRUCTORS line and its statements are printed only when the constructor list is
    // non-empty.
    if (constructor_statements.head != nullptr) {
      msg_map(constructors_sorted ? " SORT (CONSTRUCTORS)\n" : " CONSTRUCTORS\n");
      map_print_statements(&constructor_statements, os);
    }
    break;
  case stmt_object_symbols:
    msg_map(" CREATE_OBJECT_SYMBOLS\n");
    break;
  default:
    // Any unexpected kind is reported with its number before the program stops.
    fprintf(map, _("Fail with %d\n"), static_cast<int>(s->kind));
    kestrin_unreachable();
  }
}

void map_print_statements(stmt_list* list, output_section_stmt* os)
{
  for (stmt* s = list->head; s != nullptr; s = s->next)
    map_print_statement(s, os);
}

// The order is fixed: discarded sections, memory configuration, then the statement tree. The cache
// is reset and rebuilt, the evaluation phase is set to map, and statement_iteration is bumped
// before the tree is walked. The cache is freed afterwards.
void lang_print_map()
{
  if (link_config.map_file == nullptr)
    return;
  print_discarded_sections();
  print_memory_configuration();
  fputs(_("\nLinker script and memory map\n\n"), link_config.map_file);
  map_reset();
  collect_section_symbols();
  eval_state.phase = eval_phase_map;
  ++statement_iteration;
  map_print_statements(&script_statements, abs_section_stmt);
  if (current_emulation != nullptr && current_emulation->extra_map_text != nullptr)
    current_emulation->extra_map_text(library_link.output_bfd, &library_link, link_config.map_file);
  delete section_symbols;
  section_symbols = nullptr;
}

void debug_print_statements(stmt_list* list, int count)
{
  // Output is temporarily sent to stderr and restored afterwards. A count of 0 prints nothing, and
  // a negative count never reaches 0, so it prints the whole list.
  FILE* saved = link_config.map_file;
  link_config.map_file = stderr;
  for (stmt* s = list->head; s != nullptr && count != 0; s = s->next, --count)
    map_print_statement(s, abs_section_stmt);
  link_config.map_file = saved;
}

void lang_print_region_usage()
{
  // The largest unit that divides the value exactly is chosen. For example, 131072 prints as 128
  // KB, while 1536 is not a whole number of KB and prints as 1536 B.
  auto memory_size = [](uint64_t v) {
    if ((v & ((uint64_t(1) << 30) - 1)) == 0)
      printf("%10" PRIu64 " GB", v >> 30);
    else if ((v & ((uint64_t(1) << 20) - 1)) == 0)
      printf("%10" PRIu64 " MB", v >> 20);
    else if ((v & ((uint64_t(1) << 10) - 1)) == 0)
      printf("%10" PRIu64 " KB", v >> 10);
    else
      printf(" %10" PRIu64 " B", v);
  };
  fputs(_("Memory region         Used Size  Region Size  %age Used\n"), stdout);
  // The default region stands wherever the script first needed it; only
  // the regions the user declared are reported.
  for (memory_region* r = memory_regions; r != nullptr; r = r->next) {
    if (strcmp(r->names.name, "*default*") == 0)
      continue;
    // Usage is how far the region's current pointer has moved past its origin.
    uint64_t used = r->current - r->origin;
    printf("%16s: ", r->names.name);
    memory_size(used);
    memory_size(r->length);
    // The percentage column is left off for zero-length regions, which avoids dividing by zero.
    if (r->length != 0)
      printf("    %6.2f%%", static_cast<double>(used) * 100.0 / static_cast<double>(r->length));
    fputc('\n', stdout);
  }
}

} // namespace quarn::kestrin
