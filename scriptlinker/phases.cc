// The placement driver's phases, in their order: opening the output,
// entering the undefined names, loading the inputs, and the undefined
// references the final link reports.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "common/alloc.h"
#include "scriptlinker/emulation.h"

#include "scriptlinker/inputs.h"
#include "scriptlinker/messages.h"
#include "scriptlinker/settings.h"

namespace quarn::kestrin
{

namespace
{

bool output_open;

const char* library_error_text() { return vusk_errmsg(vusk_get_error()); }

bool library_nearest_line(const library_file* file, const section_ref* section, uint64_t offset,
                          const char** source, const char** function, unsigned* line)
{
  if (file == nullptr || file->lib == nullptr || section == nullptr || section->lib == nullptr)
    return false;
  long bound = vusk_symbol_table_bound(file->lib);
  if (bound <= 0)
    return false;
  static vusk* symbols_of = nullptr;
  static vusk_symbol** symbols = nullptr;
  if (symbols_of != file->lib) {
    free(symbols);
    symbols = static_cast<vusk_symbol**>(xmalloc(static_cast<size_t>(bound)));
    if (vusk_read_symbol_table(file->lib, symbols) < 0) {
      symbols_of = nullptr;
      return false;
    }
    symbols_of = file->lib;
  }
  return vusk_nearest_source_line(file->lib, section->lib, symbols, offset, source, function, line, nullptr) &&
         *source != nullptr;
}

void open_output(const char* name)
{
  if (output_open)
    kestrin_unreachable();
  const char* target = lang_output_target_name();
  if (vusk_find_target(target) == nullptr) {
    vusk_set_error(vusk_error_invalid_target);
    msg_error(_("%F%P: target %s not found\n"), target);
  }
  (void)name;
  library_link.callbacks = &library_callbacks;
  library_link.relocatable = link_info.output_type == output_relocatable;
  library_link.shared = link_info.output_type == output_shared;
  library_link.allow_multiple_definition = link_info.allow_multiple_definition;
  library_link.notice_all = link_info.notice_every_symbol;
  library_link.wrap_symbols = link_info.wrap_symbols;
  library_link.notice_symbols = link_info.trace_symbols;
  if (!vusk_link_hash_table_create(&library_link, nullptr))
    msg_error(_("%F%P: can not create hash table: %E\n"));
  output_open = true;
}

void open_output_visitor(stmt* s)
{
  if (s->kind == stmt_target)
    walk_target = reinterpret_cast<target_stmt*>(s)->target;
  else if (s->kind == stmt_output_file)
    open_output(reinterpret_cast<output_file_stmt*>(s)->name);
}

void enter_undefined(const char* name)
{
  vusk_link_hash_entry* h = vusk_link_hash_lookup(library_link.hash, name, true, false, true);
  if (h == nullptr)
    msg_error(_("%F%P: vusk_link_hash_lookup failed: %E\n"));
  if (h->type == vusk_link_hash_new) {
    h->type = vusk_link_hash_undefined;
    h->u.undef.abfd = nullptr;
    h->ref_regular = 1;
    h->gc_root = 1;
    vusk_link_add_undef(library_link.hash, h);
  }
}

// Script assignments are evaluated by the placement phases; until those
// run, a symbol a script assigns (or provides to a reference) counts as
// defined, so references to it are not reported.
void define_script_symbol(const exp_node* e)
{
  if (e == nullptr || (e->cls != exp_class_assign && e->cls != exp_class_provide))
    return;
  const char* name = e->assign.dst;
  if (name == nullptr || strcmp(name, ".") == 0)
    return;
  vusk_link_hash_entry* h = vusk_link_hash_lookup(library_link.hash, name, e->cls == exp_class_assign, true, true);
  if (h == nullptr)
    return;
  if (h->type == vusk_link_hash_new || h->type == vusk_link_hash_undefined || h->type == vusk_link_hash_undefweak ||
      (e->cls == exp_class_assign && h->def_dynamic)) {
    h->type = vusk_link_hash_defined;
    h->def_dynamic = 0;
    h->u.def.section = &vusk_abs_section;
    h->u.def.value = 0;
  }
}

void define_script_symbols(stmt_list* list)
{
  for (stmt* s = list->head; s != nullptr; s = s->next) {
    switch (s->kind) {
    case stmt_assignment:
      define_script_symbol(reinterpret_cast<assignment_stmt*>(s)->exp);
      break;
    case stmt_output_section:
      define_script_symbols(&reinterpret_cast<output_section_stmt*>(s)->children);
      break;
    case stmt_group:
      define_script_symbols(&reinterpret_cast<group_stmt*>(s)->children);
      break;
    case stmt_section_selector:
      define_script_symbols(&reinterpret_cast<section_selector_stmt*>(s)->children);
      break;
    default:
      break;
    }
  }
}

// The ELF output makes the global offset table's symbol and the one of
// its own file header when something refers to them.
void define_linker_made_symbols()
{
  for (const char* name : {"_GLOBAL_OFFSET_TABLE_", "__ehdr_start"}) {
    vusk_link_hash_entry* h = vusk_link_hash_lookup(library_link.hash, name, false, false, true);
    if (h != nullptr && (h->type == vusk_link_hash_undefined || h->type == vusk_link_hash_undefweak)) {
      h->type = vusk_link_hash_defined;
      h->u.def.section = &vusk_abs_section;
      h->u.def.value = 0;
    }
  }
}

} // namespace

void lang_enter_undefined_now(const char* name)
{
  if (output_open)
    enter_undefined(name);
}

void library_messages_setup()
{
  message_hooks.error_text = library_error_text;
  message_hooks.nearest_line = library_nearest_line;
}

void lang_run_phases()
{
  library_messages_setup();
  if (link_info.ignore_unresolved != nullptr)
    for (const char** n = link_info.ignore_unresolved; *n != nullptr; ++n)
      ignore_unresolved_symbol(*n);

  walk_target = default_target;
  stmt_walk(open_output_visitor);
  if (!output_open)
    open_output(output_filename_recorded);
  if (current_emulation->create_output_sections != nullptr)
    current_emulation->create_output_sections();
  for (name_entry* u = undefined_symbols; u != nullptr; u = u->next)
    enter_undefined(u->name);
  if (!vusk_section_already_linked_table_init())
    msg_error(_("%F%P: can not create hash table: %E\n"));

  walk_target = default_target;
  lang_open_inputs(&script_statements, open_normal);
  if (input_flags_now.missing)
    msg_error("%F");
  current_emulation->after_open();
  vusk_section_already_linked_table_free();

  define_script_symbols(&script_statements);
  define_linker_made_symbols();
  // What the final link reports while it relocates.
  if (!vusk_link_check_undefined(&library_link))
    msg_error(_("%F%P: final link failed: %E\n"));
}

} // namespace quarn::kestrin
