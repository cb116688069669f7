// What a dynamic ELF output asks of the ELF hooks: the settings the
// library reads, the making and sizing of the dynamic sections, the run
// path, the interpreter and the script's assignments.
#include "scriptlinker/dynamic-hooks.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "scriptlinker/emul/arm-emulation.h"
#include "scriptlinker/expressions.h"
#include "scriptlinker/inputs.h"
#include "scriptlinker/messages.h"
#include "scriptlinker/select.h"
#include "scriptlinker/settings.h"
#include "scriptlinker/statements.h"
#include "scriptlinker/versions.h"

namespace quarn::kestrin
{

namespace
{

// fill_settings hands this block's address to library_link.dynamic, so it lives for the whole run.
// kestrinelf_switch_relro_off edits it in place.
vusk_elf_dynamic_settings dynamic_settings;
std::vector<vusk_elf_version_def> version_defs;
// Each version definition's parents points into the matching inner vector here. Both vectors are
// rebuilt together in fill_settings.
std::vector<std::vector<const char*>> version_parents;
vusk_section* interp_section;

bool matches(version_pattern_set* set, const char* name)
{
  return set->list != nullptr && lang_version_match(set, nullptr, name) != nullptr;
}

// A version script's answer for NAME: its node's index (named nodes from
// 2), 1 for none or the anonymous node, 0 when it is made local.
unsigned symbol_version(void*, const char* name)
{
  for (version_node* v = link_info.version_list; v != nullptr; v = v->next)
    if (matches(&v->globals, name))
      return v->vernum == 0 ? 1 : v->vernum + 1;
  for (version_node* v = link_info.version_list; v != nullptr; v = v->next)
    if (matches(&v->locals, name))
      return 0;
  return 1;
}

bool in_dynamic_list(void*, const char* name)
{
  return link_info.dyn_list != nullptr && matches(&link_info.dyn_list->head, name);
}

void fill_settings()
{
  vusk_elf_dynamic_settings& s = dynamic_settings;
  // Starting from a value-initialised block leaves fields not copied below at their defaults.
  s = vusk_elf_dynamic_settings{};
  s.pie = link_info.output_type == output_pie;
  s.export_dynamic = link_info.export_dynamic;
  s.sysv_hash = link_info.emit_sysv_hash;
  s.gnu_hash = link_info.emit_norv_hash;
  s.new_dtags = link_info.new_dtags;
  s.relro = link_info.relro;
  s.eh_frame_hdr = link_info.eh_frame_hdr_kind == 1;
  s.no_dynamic_linker = link_info.no_dynamic_linker;
  s.spare_dynamic_tags = static_cast<unsigned int>(link_info.spare_dynamic_tags);
  s.symbolic = link_info.symbolic;
  s.dynamic_list_only = link_info.dynamic;
  s.dynamic_list_data = link_info.dynamic_list_data;
  s.dt_flags = link_info.dt_flags;
  s.dt_flags_1 = link_info.dt_flags_1;
  s.init_function = link_info.init_symbol_name;
  s.fini_function = link_info.fini_symbol_name;
  version_defs.clear();
  version_parents.clear();
  for (version_node* v = link_info.version_list; v != nullptr; v = v->next) {
    // The anonymous node (vernum 0) is not a definition. Each kept node gets a null-terminated
    // parent list; a node depending on A gets {"A", nullptr}.
    if (v->vernum == 0)
      continue;
    std::vector<const char*> parents;
    for (version_dependency* d = v->deps; d != nullptr; d = d->next)
      if (d->node != nullptr)
        parents.push_back(d->node->name);
    parents.push_back(nullptr);
    version_parents.push_back(parents);
    version_defs.push_back(vusk_elf_version_def{v->name, nullptr});
  }
  // Parent pointers are filled only after both vectors stop growing, so reallocation in the loop
  // cannot leave them stale.
  for (size_t i = 0; i < version_defs.size(); ++i)
    version_defs[i].parents = version_parents[i].data();
  s.version_defs = version_defs.data();
  s.version_def_count = static_cast<unsigned>(version_defs.size());
  // The callback is given only when a version script exists.
  s.symbol_version = link_info.version_list != nullptr ? symbol_version : nullptr;
  // The dynamic list's patterns are complete once the command line is read.
  version_pattern_set* list = link_info.dyn_list != nullptr ? &link_info.dyn_list->head : nullptr;
  // The patterns are finished only once, while both table and remaining are still empty.
  if (list != nullptr && list->table == nullptr && list->remaining == nullptr)
    lang_finish_patterns(list);
  s.in_dynamic_list = in_dynamic_list;
  library_link.dynamic = &s;
}

void record_statement(stmt* s)
{
  if (s->kind == stmt_assignment)
    kestrinelf_record_assignments(reinterpret_cast<assignment_stmt*>(s)->exp);
}

// The placement keeps its own copy of each section's size; the library
// has just sized the sections it made.
void refresh_made_sections()
{
  for (input_file_stmt* f = loaded_files; f != nullptr; f = f->next_loaded) {
    vusk* file = lib_of(f);
    if (file == nullptr)
      continue;
    for (vusk_section* s = file->sections; s != nullptr; s = s->next)
      if ((s->flags & SEC_LINKER_CREATED) != 0 && (s->flags & SEC_IN_MEMORY) != 0)
        section_ref_of(s)->size = (s->flags & SEC_EXCLUDE) != 0 ? 0 : s->size;
  }
}

} // namespace

void kestrinelf_create_dynamic_sections()
{
  if (link_info.output_type == output_relocatable || output_file == nullptr)
    return;
  // Settings are filled first, so library_link.dynamic is set before the library creates anything.
  fill_settings();
  if (!vusk_elf_create_dynamic_sections(output_file, &library_link))
    msg_error(_("%F%P: failed to create dynamic sections: %E\n"));
}

// link_info and dynamic_settings are separate copies, so both must change.
void kestrinelf_switch_relro_off()
{
  link_info.relro = false;
  dynamic_settings.relro = false;
}

void kestrinelf_record_assignments(exp_node* exp)
{
  // Left branches and conditions are recursed into, while the last child is followed in the loop.
  // Any other class ends the walk.
  while (exp != nullptr) {
    switch (exp->cls) {
    case exp_class_binary:
      kestrinelf_record_assignments(exp->binary.first);
      exp = exp->binary.second;
      break;
    case exp_class_trinary:
      kestrinelf_record_assignments(exp->trinary.cond);
      kestrinelf_record_assignments(exp->trinary.if_true);
      exp = exp->trinary.if_false;
      break;
    case exp_class_unary:
      exp = exp->unary.operand;
      break;
    case exp_class_assign:
    case exp_class_provide:
    case exp_class_provided:
      // Assignments to "." are never recorded. PROVIDE forms pass true as the call's fourth
      // argument.
      if (strcmp(exp->assign.dst, ".") != 0 &&
          !vusk_elf_record_link_assignment(output_file, &library_link, exp->assign.dst,
                                           exp->cls != exp_class_assign, exp->assign.hidden != 0))
        msg_error(_("%F%P: failed to record assignment to %s: %E\n"), exp->assign.dst);
      exp = exp->assign.src;
      break;
    default:
      return;
    }
  }
}

void kestrinelf_size_dynamic_sections(const char* audit, const char* depaudit, const char* default_interpreter)
{
  // A null dynamic pointer means kestrinelf_create_dynamic_sections did not fill the settings, so
  // there is nothing to size.
  if (library_link.dynamic == nullptr || link_info.output_type == output_relocatable)
    return;
  // Script assignments are recorded before the library sizes anything.
  stmt_walk(record_statement, &script_statements);
  const char* rpath = link_args.rpath;
  if (rpath == nullptr)
    rpath = getenv("LD_RUN_PATH");
  // An empty run path, whether from the option or the environment, counts as none.
  if (rpath != nullptr && *rpath == '\0')
    rpath = nullptr;
  // The audit libraries of the shared libraries linked against audit the
  // output's dependencies too.
  char* depaudits = depaudit != nullptr ? xstrdup(depaudit) : nullptr;
  for (vusk* f = library_link.input_bfds; f != nullptr; f = f->link_next) {
    const char* text = f->format == vusk_object && (f->flags & VUSK_DYNAMIC) != 0 ? vusk_elf_get_dt_audit(f) : nullptr;
    // Each dynamic input's audit text is split on rpath_join_char, with empty pieces skipped. With
    // ':' as the join character, "a.so::b.so" adds a.so and b.so to depaudits through
    // append_unique_path.
    for (const char* p = text; p != nullptr && *p != '\0';) {
      const char* end = strchr(p, link_config.rpath_join_char);
      std::string piece(p, end != nullptr ? end : p + strlen(p));
      if (!piece.empty())
        append_unique_path(&depaudits, piece.c_str());
      p = end != nullptr ? end + 1 : nullptr;
    }
  }
  // Cleared so a section left from an earlier call is not written to if the library sets none.
  interp_section = nullptr;
  if (!vusk_elf_size_dynamic_sections(output_file, link_args.soname, rpath, link_args.filter_name, audit,
                                      depaudits, link_args.auxiliary_names, &library_link, &interp_section))
    msg_error(_("%F%P: failed to set dynamic section sizes: %E\n"));
  free(depaudits);
  // The command line's dynamic linker wins over the default. The size counts the terminating NUL,
  // so "/lib/ld.so" gives 11.
  const char* name = link_args.dynamic_linker != nullptr ? link_args.dynamic_linker : default_interpreter;
  if (interp_section != nullptr && name != nullptr) {
    interp_section->size = strlen(name) + 1;
    vusk_set_section_contents(interp_section->owner, interp_section, name, 0, interp_section->size);
  }
}

void kestrinelf_size_dynsym_hash_dynstr()
{
  if (library_link.dynamic == nullptr || link_info.output_type == output_relocatable)
    return;
  if (!vusk_elf_size_dynsym_hash_dynstr(output_file, &library_link))
    msg_error(_("%F%P: failed to set dynamic section sizes: %E\n"));
  // The library has just sized the sections it made, so the placement's own sizes are refreshed
  // from them.
  refresh_made_sections();
}

} // namespace quarn::kestrin
