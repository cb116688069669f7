// Input-section selection: which files and sections a section selector
// takes, the orders its sort kinds ask for, --sort-section and the KEEP
// marking.
#include "scriptlinker/select.h"

#include <fnmatch.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/filenames.h"
#include "scriptlinker/inputs.h"
#include "scriptlinker/messages.h"

namespace quarn::kestrin
{

namespace
{

bool is_wildcard(const char* pattern) { return strpbrk(pattern, "?*[") != nullptr; }

const char* file_name_of(const input_file_stmt* f)
{
  vusk* lib = lib_of(f);
  return lib != nullptr ? lib->filename : f->filename;
}

const char* archive_name_of(const input_file_stmt* f)
{
  vusk* lib = lib_of(f);
  return lib != nullptr && lib->my_archive != nullptr ? lib->my_archive->filename : nullptr;
}

// NAME against a pattern that may hold "archive:member".
bool archive_pattern_matches(const char* pattern, const input_file_stmt* f, bool* had_separator)
{
  const char* sep = strchr(pattern, ':');
  *had_separator = sep != nullptr;
  if (sep == nullptr)
    return false;
  const char* member = sep + 1;
  if (*member != '\0' && !pattern_match(member, file_name_of(f)))
    return false;
  const char* archive = archive_name_of(f);
  if (sep == pattern)
    return archive == nullptr;
  if (archive == nullptr)
    return false;
  std::string prefix(pattern, static_cast<size_t>(sep - pattern));
  return pattern_match(prefix.c_str(), archive);
}

bool file_excluded(const name_list* list, const input_file_stmt* f)
{
  for (; list != nullptr; list = list->next) {
    bool sep;
    if (archive_pattern_matches(list->name, f, &sep))
      return true;
    if (sep)
      continue;
    if (pattern_match(list->name, file_name_of(f)))
      return true;
    const char* archive = archive_name_of(f);
    if (archive != nullptr && pattern_match(list->name, archive))
      return true;
  }
  return false;
}

bool file_selected(const section_selector_stmt* sel, const input_file_stmt* f)
{
  if (sel->file_pattern == nullptr)
    return true;
  bool sep;
  if (archive_pattern_matches(sel->file_pattern, f, &sep))
    return true;
  if (sep)
    return false;
  if (is_wildcard(sel->file_pattern))
    return pattern_match(sel->file_pattern, file_name_of(f));
  // A literal name: the file itself, or the members of the archive named.
  if (filename_cmp(sel->file_pattern, f->local_name != nullptr ? f->local_name : "") == 0 ||
      filename_cmp(sel->file_pattern, file_name_of(f)) == 0)
    return true;
  const char* archive = archive_name_of(f);
  return archive != nullptr && filename_cmp(sel->file_pattern, archive) == 0;
}

int init_priority(const char* name)
{
  const char* dot = strrchr(name, '.');
  if (dot == nullptr || dot[1] < '0' || dot[1] > '9')
    return -1;
  char* end;
  unsigned long v = strtoul(dot + 1, &end, 10);
  if (*end != '\0')
    return -1;
  size_t prefix = static_cast<size_t>(dot - name);
  if (prefix == 6 && (strncmp(name, ".ctors", 6) == 0 || strncmp(name, ".dtors", 6) == 0))
    v = 65535 > v ? 65535 - v : 0;
  if (v > static_cast<unsigned long>(INT_MAX))
    return -1;
  return static_cast<int>(v);
}

} // namespace

bool pattern_match(const char* pattern, const char* name)
{
  if (is_wildcard(pattern))
    return fnmatch(pattern, name, 0) == 0;
  return strcmp(pattern, name) == 0;
}

void walk_selector(section_selector_stmt* sel, selector_visitor visit, void* data)
{
  for (input_file_stmt* f = loaded_files; f != nullptr; f = f->next_loaded) {
    vusk* lib = lib_of(f);
    if (lib == nullptr || f->flags.symbols_only || (lib->flags & VUSK_DYNAMIC) != 0)
      continue;
    if (!file_selected(sel, f) || file_excluded(sel->exclude_files, f))
      continue;
    for (vusk_section* s = lib->sections; s != nullptr; s = s->next) {
      if (sel->specs == nullptr) {
        visit(sel, nullptr, s, f, data);
        continue;
      }
      for (section_spec* spec = sel->specs; spec != nullptr; spec = spec->next) {
        if (spec->spec.name != nullptr && !pattern_match(spec->spec.name, s->name))
          continue;
        if (file_excluded(spec->spec.exclude, f))
          continue;
        visit(sel, spec, s, f, data);
      }
    }
  }
}

int compare_section(sort_kind kind, const vusk_section* a, const vusk_section* b)
{
  auto by_alignment = [&] { return int(b->alignment_power) - int(a->alignment_power); };
  switch (kind) {
  case sort_by_name:
    return strcmp(a->name, b->name);
  case sort_by_alignment:
    return by_alignment();
  case sort_by_name_alignment: {
    int r = strcmp(a->name, b->name);
    return r != 0 ? r : by_alignment();
  }
  case sort_by_alignment_name: {
    int r = by_alignment();
    return r != 0 ? r : strcmp(a->name, b->name);
  }
  case sort_by_init_priority: {
    int pa = init_priority(a->name), pb = init_priority(b->name);
    if (pa < 0 || pb < 0 || pa == pb)
      return strcmp(a->name, b->name);
    return pa < pb ? -1 : 1;
  }
  default:
    kestrin_unreachable();
  }
}

int compare_files(const input_file_stmt* a, const input_file_stmt* b)
{
  const char* an = archive_name_of(a);
  const char* bn = archive_name_of(b);
  int r = filename_cmp(an != nullptr ? an : file_name_of(a), bn != nullptr ? bn : file_name_of(b));
  if (r != 0 || (an == nullptr && bn == nullptr))
    return r;
  return filename_cmp(file_name_of(a), file_name_of(b));
}

namespace
{

void apply_sort(stmt_list* list)
{
  for (stmt* s = list->head; s != nullptr; s = s->next) {
    switch (s->kind) {
    case stmt_output_section:
      apply_sort(&reinterpret_cast<output_section_stmt*>(s)->children);
      break;
    case stmt_group:
      apply_sort(&reinterpret_cast<group_stmt*>(s)->children);
      break;
    case stmt_constructors:
      apply_sort(&constructor_statements);
      break;
    case stmt_section_selector:
      for (section_spec* sp = reinterpret_cast<section_selector_stmt*>(s)->specs; sp != nullptr;
           sp = sp->next) {
        if (sp->spec.name != nullptr &&
            (strcmp(sp->spec.name, ".init") == 0 || strcmp(sp->spec.name, ".fini") == 0))
          continue;
        sort_kind& k = sp->spec.sorted;
        bool by_name = section_sort_choice == sort_by_name;
        if (k == sort_none)
          k = by_name ? sort_by_name : sort_by_alignment;
        else if (k == sort_by_name && !by_name)
          k = sort_by_name_alignment;
        else if (k == sort_by_alignment && by_name)
          k = sort_by_alignment_name;
      }
      break;
    default:
      break;
    }
  }
}

void keep_visitor(section_selector_stmt*, section_spec*, vusk_section* s, input_file_stmt*, void*)
{
  s->flags |= SEC_KEEP;
}

void mark_keep(stmt_list* list)
{
  for (stmt* s = list->head; s != nullptr; s = s->next) {
    switch (s->kind) {
    case stmt_output_section:
      mark_keep(&reinterpret_cast<output_section_stmt*>(s)->children);
      break;
    case stmt_group:
      mark_keep(&reinterpret_cast<group_stmt*>(s)->children);
      break;
    case stmt_constructors:
      mark_keep(&constructor_statements);
      break;
    case stmt_section_selector: {
      auto* sel = reinterpret_cast<section_selector_stmt*>(s);
      if (sel->keep)
        walk_selector(sel, keep_visitor, nullptr);
      break;
    }
    default:
      break;
    }
  }
}

} // namespace

void lang_apply_sort_section()
{
  if (section_sort_choice == 0)
    return;
  if (section_sort_choice != sort_by_name && section_sort_choice != sort_by_alignment)
    kestrin_unreachable();
  apply_sort(&script_statements);
}

void lang_mark_keep_sections() { mark_keep(&script_statements); }

bool is_unique_section(const vusk_section* s, const output_section_stmt* os)
{
  if (!link_info.resolve_comdat_groups && (s->elf_flags & 0x200 /* SHF_GROUP */) != 0)
    return os == nullptr || strcmp(os->name, "/DISCARD/") != 0;
  for (name_entry* e = unique_sections; e != nullptr; e = e->next)
    if (pattern_match(e->name, s->name))
      return true;
  return false;
}

} // namespace quarn::kestrin
