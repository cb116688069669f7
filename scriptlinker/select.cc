// Input-section selection: which files and sections a section selector
// takes, the orders its sort kinds ask for, --sort-section and the KEEP
// marking.
#include "scriptlinker/select.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/filenames.h"
#include "common/glob-match.h"
#include "scriptlinker/inputs.h"
#include "scriptlinker/messages.h"

namespace quarn::kestrin
{

namespace
{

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
  if (quarn::has_wildcard(sel->file_pattern))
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

// Every section of the loaded files under the number of its name, so that
// a selector looks only at the sections whose names its specs can match:
// the files of a link share most of their section names, and a script has
// many selectors, each walked over every file. Name numbers stay for the
// run; the places are made again when files or sections come.
class Section_index
{
 public:
  struct Place {
    uint32_t file;
    uint32_t section;
    uint32_t name;
  };
  struct Places {
    const Place* first;
    const Place* last;
    const Place* begin() const { return this->first; }
    const Place* end() const { return this->last; }
  };

  // Brings the index up to the loaded files.
  void refresh()
  {
    size_t n = 0;
    bool same = true;
    for (input_file_stmt* f = loaded_files; f != nullptr && same; f = f->next_loaded, ++n) {
      vusk* lib = lib_of(f);
      same = n < this->files_.size() && this->files_[n].stmt == f && this->files_[n].lib == lib &&
             (lib == nullptr || (this->files_[n].first == lib->sections &&
                                 this->files_[n].sections.size() == lib->section_count));
    }
    if (same && n == this->files_.size())
      return;
    this->files_.clear();
    std::vector<Place> found;
    for (input_file_stmt* f = loaded_files; f != nullptr; f = f->next_loaded) {
      uint32_t file = static_cast<uint32_t>(this->files_.size());
      vusk* lib = lib_of(f);
      this->files_.push_back(File{f, lib, lib != nullptr ? lib->sections : nullptr, {}});
      if (lib == nullptr)
        continue;
      std::vector<vusk_section*>& list = this->files_.back().sections;
      list.reserve(lib->section_count);
      for (vusk_section* s = lib->sections; s != nullptr; s = s->next) {
        found.push_back(Place{file, static_cast<uint32_t>(list.size()), this->id_of(s->name)});
        list.push_back(s);
      }
    }
    // The places by name number, each name's in file and section order.
    this->starts_.assign(this->names_.size() + 1, 0);
    for (const Place& p : found)
      ++this->starts_[p.name + 1];
    for (size_t i = 1; i < this->starts_.size(); ++i)
      this->starts_[i] += this->starts_[i - 1];
    this->places_.resize(found.size());
    std::vector<uint32_t> next(this->starts_.begin(), this->starts_.end() - 1);
    for (const Place& p : found)
      this->places_[next[p.name]++] = p;
  }

  size_t name_count() const { return this->names_.size(); }
  // The number of NAME, when a loaded section has that name.
  bool find(const char* name, uint32_t* id) const
  {
    auto it = this->ids_.find(name);
    if (it == this->ids_.end())
      return false;
    *id = it->second;
    return true;
  }
  // Adds to IDS the numbers of the names that begin with PREFIX.
  void with_prefix(std::string_view prefix, std::vector<uint32_t>* ids)
  {
    if (this->sorted_.size() != this->names_.size()) {
      this->sorted_.resize(this->names_.size());
      for (uint32_t id = 0; id < this->sorted_.size(); ++id)
        this->sorted_[id] = id;
      std::sort(this->sorted_.begin(), this->sorted_.end(),
                [this](uint32_t a, uint32_t b) { return this->names_[a] < this->names_[b]; });
    }
    auto it = std::lower_bound(this->sorted_.begin(), this->sorted_.end(), prefix,
                               [this](uint32_t id, std::string_view p) { return this->names_[id] < p; });
    for (; it != this->sorted_.end() && this->names_[*it].substr(0, prefix.size()) == prefix; ++it)
      ids->push_back(*it);
  }
  const char* name(uint32_t id) const { return this->names_[id].data(); }
  // The places of name number ID; names met after the last refresh have none.
  Places places(uint32_t id) const
  {
    if (id + 1 >= this->starts_.size())
      return Places{nullptr, nullptr};
    const Place* base = this->places_.data();
    return Places{base + this->starts_[id], base + this->starts_[id + 1]};
  }
  input_file_stmt* file(uint32_t n) const { return this->files_[n].stmt; }
  vusk_section* section(const Place& place) const { return this->files_[place.file].sections[place.section]; }

 private:
  struct File {
    input_file_stmt* stmt;
    vusk* lib;
    vusk_section* first;
    std::vector<vusk_section*> sections;
  };

  uint32_t id_of(const char* name)
  {
    auto it = this->ids_.find(name);
    if (it != this->ids_.end())
      return it->second;
    uint32_t id = static_cast<uint32_t>(this->names_.size());
    std::string_view copy = this->keep(name);
    this->names_.push_back(copy);
    this->ids_.emplace(copy, id);
    return id;
  }

  // A copy of NAME, terminated, in blocks that never move: the names
  // outlive the files they came from.
  std::string_view keep(const char* name)
  {
    size_t length = strlen(name);
    const size_t block = 64 * 1024;
    if (this->blocks_.empty() || this->room_ < length + 1) {
      size_t size = std::max(block, length + 1);
      this->blocks_.emplace_back(new char[size]);
      this->room_ = size;
      this->next_ = this->blocks_.back().get();
    }
    char* copy = this->next_;
    memcpy(copy, name, length + 1);
    this->next_ += length + 1;
    this->room_ -= length + 1;
    return std::string_view(copy, length);
  }

  std::unordered_map<std::string_view, uint32_t> ids_;
  std::vector<std::string_view> names_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  size_t room_ = 0;
  // Places_ from starts_[id] to starts_[id + 1] have the name ID.
  std::vector<uint32_t> starts_;
  std::vector<Place> places_;
  std::vector<File> files_;
  // Every name number, in the order of the names.
  std::vector<uint32_t> sorted_;
};

Section_index*& index_slot()
{
  static Section_index* index = nullptr;
  return index;
}

// Counts the indexes made, so that a walker made under an earlier one
// forgets the name numbers it learnt.
unsigned index_generation = 0;

Section_index& section_index()
{
  Section_index*& index = index_slot();
  if (index == nullptr) {
    index = new Section_index();
    ++index_generation;
  }
  return *index;
}

// A selector's walker, made on its first walk and kept in the statement:
// its specs' patterns in list order (none for a spec without a name, which
// takes every section) and the numbers of the names that any of them
// matches, found when the index held NAMES names. An exact name is looked
// up, a prefix pattern takes a stretch of the sorted names, and only other
// wildcard patterns are tried on every name.
struct Selector_plan {
  std::deque<quarn::Glob_pattern> patterns;
  std::vector<const quarn::Glob_pattern*> specs;
  std::vector<uint32_t> ids;
  size_t names = SIZE_MAX;
  unsigned generation = 0;
  bool every_section = false;
};

Selector_plan& plan_of(section_selector_stmt* sel)
{
  auto* plan = static_cast<Selector_plan*>(sel->walker);
  if (plan == nullptr) {
    // Lives as long as its statement, which is never freed.
    plan = new Selector_plan();
    sel->walker = plan;
    for (section_spec* spec = sel->specs; spec != nullptr; spec = spec->next) {
      if (spec->spec.name == nullptr) {
        plan->every_section = true;
        plan->specs.push_back(nullptr);
      } else {
        plan->specs.push_back(&plan->patterns.emplace_back(spec->spec.name));
      }
    }
  }
  Section_index& index = section_index();
  if (plan->every_section ||
      (plan->generation == index_generation && plan->names == index.name_count()))
    return *plan;
  plan->generation = index_generation;
  plan->names = index.name_count();
  plan->ids.clear();
  std::string prefix;
  for (const quarn::Glob_pattern* glob : plan->specs) {
    uint32_t id;
    if (glob->is_literal()) {
      if (index.find(glob->pattern(), &id))
        plan->ids.push_back(id);
    } else if (glob->is_prefix(&prefix)) {
      index.with_prefix(prefix, &plan->ids);
    } else {
      for (id = 0; id < index.name_count(); ++id)
        if (glob->matches(index.name(id)))
          plan->ids.push_back(id);
    }
  }
  std::sort(plan->ids.begin(), plan->ids.end());
  plan->ids.erase(std::unique(plan->ids.begin(), plan->ids.end()), plan->ids.end());
  return *plan;
}

bool file_walked(const section_selector_stmt* sel, input_file_stmt* f)
{
  vusk* lib = lib_of(f);
  if (lib == nullptr || f->flags.symbols_only || (lib->flags & VUSK_DYNAMIC) != 0)
    return false;
  return file_selected(sel, f) && !file_excluded(sel->exclude_files, f);
}

} // namespace

bool pattern_match(const char* pattern, const char* name)
{
  if (quarn::has_wildcard(pattern))
    return quarn::glob_match(pattern, name);
  return strcmp(pattern, name) == 0;
}

void walk_selector(section_selector_stmt* sel, selector_visitor visit, void* data)
{
  Section_index& index = section_index();
  index.refresh();
  if (sel->specs == nullptr) {
    for (input_file_stmt* f = loaded_files; f != nullptr; f = f->next_loaded)
      if (file_walked(sel, f))
        for (vusk_section* s = lib_of(f)->sections; s != nullptr; s = s->next)
          visit(sel, nullptr, s, f, data);
    return;
  }
  Selector_plan& plan = plan_of(sel);
  // The sections to look at, in file order and section order within a file.
  std::vector<Section_index::Place> places;
  if (plan.every_section) {
    for (uint32_t id = 0; id < index.name_count(); ++id)
      places.insert(places.end(), index.places(id).begin(), index.places(id).end());
  } else {
    for (uint32_t id : plan.ids)
      places.insert(places.end(), index.places(id).begin(), index.places(id).end());
  }
  if (plan.ids.size() > 1 || plan.every_section)
    std::sort(places.begin(), places.end(), [](const Section_index::Place& a, const Section_index::Place& b) {
      return a.file != b.file ? a.file < b.file : a.section < b.section;
    });
  uint32_t current = UINT32_MAX;
  bool walked = false;
  for (const Section_index::Place& place : places) {
    input_file_stmt* f = index.file(place.file);
    if (place.file != current) {
      current = place.file;
      walked = file_walked(sel, f);
    }
    if (!walked)
      continue;
    vusk_section* s = index.section(place);
    size_t nth = 0;
    for (section_spec* spec = sel->specs; spec != nullptr; spec = spec->next, ++nth) {
      const quarn::Glob_pattern* glob = plan.specs[nth];
      if (glob != nullptr && !glob->matches(s->name))
        continue;
      if (file_excluded(spec->spec.exclude, f))
        continue;
      visit(sel, spec, s, f, data);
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

void selection_reset()
{
  delete index_slot();
  index_slot() = nullptr;
}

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
