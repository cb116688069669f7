// Input-section selection: which files and sections a section selector
// takes, the orders its sort kinds ask for, --sort-section and the KEEP
// marking.
#include "scriptlinker/select.h"

#include <fnmatch.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// Section names as small numbers, each distinct name once, and every
// pattern's answer for a name worked out once: the files of a link share
// most of their section names, and every selector asks about every
// section on each of its walks.
class Section_name_cache
{
 public:
  // FILE's sections and the numbers of their names, in section order, in
  // arrays: a walk that looks at the numbers first touches only the
  // sections it takes.
  struct File_names {
    std::vector<vusk_section*> sections;
    std::vector<uint32_t> ids;
  };

  const File_names& names_of(vusk* file)
  {
    File_names& names = this->files_[file];
    if (names.sections.size() != file->section_count) {
      names.sections.clear();
      names.ids.clear();
      for (vusk_section* s = file->sections; s != nullptr; s = s->next) {
        names.sections.push_back(s);
        names.ids.push_back(this->id_of(s->name));
      }
    }
    return names;
  }

  // What is known of one pattern: a name without wildcards matches the
  // one name of its number; the answers of any other so far, two bits a
  // name (known, and the answer).
  struct Spec_answers {
    bool literal = false;
    uint32_t literal_id = 0;
    std::vector<uint8_t> memo;
  };

  Spec_answers* answers_of(const section_spec* spec)
  {
    auto inserted = this->answers_.emplace(spec, Spec_answers());
    Spec_answers* answers = &inserted.first->second;
    if (inserted.second && spec->spec.name != nullptr && !is_wildcard(spec->spec.name)) {
      answers->literal = true;
      answers->literal_id = this->id_of(spec->spec.name);
    }
    return answers;
  }

  // Whether SPEC's name pattern matches the name of SECTION, whose
  // number is ID; ANSWERS are SPEC's.
  bool matches(Spec_answers& answers, const section_spec* spec, uint32_t id, const vusk_section* section)
  {
    if (answers.literal)
      return id == answers.literal_id;
    std::vector<uint8_t>& memo = answers.memo;
    size_t byte = id / 4;
    unsigned shift = (id % 4) * 2;
    if (byte >= memo.size())
      memo.resize(this->ids_.size() / 4 + 1, 0);
    unsigned bits = (memo[byte] >> shift) & 3;
    if (bits == 0) {
      bits = pattern_match(spec->spec.name, section->name) ? 3 : 1;
      memo[byte] = static_cast<uint8_t>(memo[byte] | (bits << shift));
    }
    return bits == 3;
  }

 private:
  uint32_t id_of(const char* name)
  {
    return this->ids_.emplace(name, static_cast<uint32_t>(this->ids_.size())).first->second;
  }

  std::unordered_map<std::string_view, uint32_t> ids_;
  std::unordered_map<const vusk*, File_names> files_;
  std::unordered_map<const section_spec*, Spec_answers> answers_;
};

Section_name_cache& name_cache()
{
  static auto* cache = new Section_name_cache();
  return *cache;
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
  std::vector<Section_name_cache::Spec_answers*> memos;
  for (input_file_stmt* f = loaded_files; f != nullptr; f = f->next_loaded) {
    vusk* lib = lib_of(f);
    if (lib == nullptr || f->flags.symbols_only || (lib->flags & VUSK_DYNAMIC) != 0)
      continue;
    if (!file_selected(sel, f) || file_excluded(sel->exclude_files, f))
      continue;
    if (sel->specs == nullptr) {
      for (vusk_section* s = lib->sections; s != nullptr; s = s->next)
        visit(sel, nullptr, s, f, data);
      continue;
    }
    const auto& names = name_cache().names_of(lib);
    if (memos.empty())
      for (section_spec* spec = sel->specs; spec != nullptr; spec = spec->next)
        memos.push_back(name_cache().answers_of(spec));
    for (size_t index = 0; index < names.sections.size(); ++index) {
      vusk_section* s = names.sections[index];
      size_t nth = 0;
      for (section_spec* spec = sel->specs; spec != nullptr; spec = spec->next, ++nth) {
        if (spec->spec.name != nullptr && !name_cache().matches(*memos[nth], spec, names.ids[index], s))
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
