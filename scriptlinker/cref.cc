// The cross-reference table: which files define, hold as common or refer
// to each global symbol; printed after the link, and read by the checks
// of NOCROSSREFS and NOCROSSREFS_TO.
#include "scriptlinker/cref.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "demangle.h"
#include "scriptlinker/inputs.h"
#include "scriptlinker/messages.h"
#include "scriptlinker/settings.h"
#include "scriptlinker/statements.h"

namespace quarn::kestrin
{

namespace
{

enum : unsigned { cref_defined = 1, cref_common = 2, cref_undefined = 4 };

struct cref_sighting {
  vusk* file;
  unsigned flags;
};

struct cref_entry {
  std::string name;
  std::string demangled;
  bool demangled_done = false;
  // Newest first when read backwards: records are appended.
  std::vector<cref_sighting> refs;
};

struct cref_table_t {
  std::deque<cref_entry> entries;
  std::unordered_map<std::string_view, size_t> index;
};

std::unique_ptr<cref_table_t> cref_table;
// The copy taken before an as-needed library was read; null when none.
std::unique_ptr<cref_table_t> saved_table;
bool saved_without_table;

cref_table_t* copy_table(const cref_table_t& from)
{
  auto* to = new cref_table_t();
  to->entries = from.entries;
  for (size_t i = 0; i < to->entries.size(); ++i)
    to->index.emplace(to->entries[i].name, i);
  return to;
}

vusk_link_hash_entry* main_entry(const cref_entry& e)
{
  vusk_link_hash_entry* h = vusk_link_hash_lookup(library_link.hash, e.name.c_str(), false, false, true);
  if (h == nullptr)
    msg_error(_("%P: symbol `%pT' missing from main hash table\n"), e.name.c_str());
  return h;
}

bool is_dynamic(const vusk* file) { return file != nullptr && (file->flags & VUSK_DYNAMIC) != 0; }

// Whether the table leaves the entry out: a definition that went nowhere,
// or a symbol only shared libraries define and use.
bool left_out(const cref_entry& e, const vusk_link_hash_entry* h)
{
  if (h == nullptr)
    return false;
  if (h->type == vusk_link_hash_defined) {
    const vusk_section* s = h->u.def.section;
    if (s != nullptr && s->output_section == nullptr && !vusk_is_abs_section(s) && !is_dynamic(s->owner))
      return true;
  }
  if ((h->type == vusk_link_hash_defined || h->type == vusk_link_hash_defweak) && h->def_dynamic) {
    for (const cref_sighting& r : e.refs)
      if (!is_dynamic(r.file))
        return false;
    return true;
  }
  return false;
}

void print_entry(FILE* stream, const cref_entry& e)
{
  const std::string& name = demangle_names ? e.demangled : e.name;
  fprintf(stream, "%s ", name.c_str());
  int column = static_cast<int>(name.size()) + 1;
  auto print_file_of = [&](const cref_sighting& r) {
    for (; column < 50; ++column)
      fputc(' ', stream);
    msg_file(stream, "%pB\n", file_ref(r.file));
    column = 0;
  };
  // Definitions, then commons, then references, each newest record first.
  for (auto r = e.refs.rbegin(); r != e.refs.rend(); ++r)
    if ((r->flags & cref_defined) != 0)
      print_file_of(*r);
  for (auto r = e.refs.rbegin(); r != e.refs.rend(); ++r)
    if ((r->flags & cref_defined) == 0 && (r->flags & cref_common) != 0)
      print_file_of(*r);
  for (auto r = e.refs.rbegin(); r != e.refs.rend(); ++r)
    if ((r->flags & (cref_defined | cref_common)) == 0)
      print_file_of(*r);
}

// The output-section name of a library section, or null.
const char* output_name_of(const vusk_section* s)
{
  if (s == nullptr || s->output_section == nullptr || vusk_is_abs_section(s->output_section) ||
      (s->flags & SEC_EXCLUDE) != 0)
    return nullptr;
  return s->output_section->name;
}

bool listed(const nocrossref_group* g, const char* name)
{
  for (const name_list* n = g->list; n != nullptr; n = n->next)
    if (strcmp(n->name, name) == 0)
      return true;
  return false;
}

// Whether a reference from output section FROM to a symbol defined in
// output section TO breaks group G.
bool prohibited(const nocrossref_group* g, const char* from, const char* to)
{
  if (strcmp(from, to) == 0 || !listed(g, from))
    return false;
  if (g->first_only)
    return g->list != nullptr && strcmp(g->list->name, to) == 0;
  return listed(g, to);
}

// Where the target of one relocation symbol is defined: its section, or
// null when it is no symbol the checks look at.
const vusk_section* defining_section(vusk* file, const vusk_symbol* sym)
{
  if ((sym->flags & (VSYM_LOCAL | VSYM_SECTION_SYM)) != 0 && (sym->flags & VSYM_GLOBAL) == 0)
    return sym->section;
  if (sym->name == nullptr)
    return nullptr;
  vusk_link_hash_entry* h = vusk_wrapped_link_hash_lookup(file, &library_link, sym->name, false, false, true);
  if (h == nullptr || (h->type != vusk_link_hash_defined && h->type != vusk_link_hash_defweak))
    return nullptr;
  // Only symbols the table knows are checked, as the table drives the
  // global check.
  if (cref_table->index.count(sym->name) == 0)
    return nullptr;
  return h->u.def.section;
}

void check_file(input_file_stmt* f)
{
  vusk* file = lib_of(f);
  if (file == nullptr || file->format != vusk_object || is_dynamic(file))
    return;
  long bound = vusk_symbol_table_bound(file);
  if (bound < 0)
    msg_error(_("%F%P: %pB: could not read symbols: %E\n"), file_ref(file));
  std::vector<vusk_symbol*> symbols(static_cast<size_t>(bound) / sizeof(vusk_symbol*) + 1);
  if (bound > 0 && vusk_read_symbol_table(file, symbols.data()) < 0)
    msg_error(_("%F%P: %pB: could not read symbols: %E\n"), file_ref(file));
  for (vusk_section* s = file->sections; s != nullptr; s = s->next) {
    const char* from = output_name_of(s);
    if (from == nullptr)
      continue;
    bool any = false;
    for (const nocrossref_group* g = nocrossref_groups; g != nullptr && !any; g = g->next)
      any = listed(g, from);
    if (!any)
      continue;
    long size = vusk_get_reloc_upper_bound(file, s);
    if (size < 0)
      msg_error(_("%F%P: %pB: could not read relocs: %E\n"), file_ref(file));
    if (size == 0)
      continue;
    std::vector<vusk_reloc*> relocs(static_cast<size_t>(size) / sizeof(vusk_reloc*) + 1);
    if (vusk_canonicalize_reloc(file, s, relocs.data(), symbols.data()) < 0)
      msg_error(_("%F%P: %pB: could not read relocs: %E\n"), file_ref(file));
    for (vusk_reloc** r = relocs.data(); *r != nullptr; ++r) {
      if ((*r)->sym_ptr_ptr == nullptr || *(*r)->sym_ptr_ptr == nullptr)
        continue;
      const vusk_symbol* sym = *(*r)->sym_ptr_ptr;
      const vusk_section* def = defining_section(file, sym);
      const char* to = output_name_of(def);
      if (to == nullptr)
        continue;
      for (const nocrossref_group* g = nocrossref_groups; g != nullptr; g = g->next)
        if (prohibited(g, from, to))
          msg_error(_("%X%P: %C: prohibited cross reference from %s to `%pT' in %s\n"), file_ref(file),
                    section_ref_of(s), (*r)->address, from,
                    (sym->flags & VSYM_SECTION_SYM) != 0 ? def->name : sym->name, to);
    }
  }
}

} // namespace

void cref_reset()
{
  cref_table.reset();
  saved_table.reset();
  saved_without_table = false;
}

void cref_add(const char* name, vusk* file, vusk_section* section, uint64_t)
{
  if (name == nullptr)
    return;
  if (cref_table == nullptr)
    cref_table = std::make_unique<cref_table_t>();
  auto it = cref_table->index.find(name);
  cref_entry* e;
  if (it == cref_table->index.end()) {
    cref_table->entries.emplace_back();
    e = &cref_table->entries.back();
    e->name = name;
    cref_table->index.emplace(e->name, cref_table->entries.size() - 1);
  } else {
    e = &cref_table->entries[it->second];
  }
  // A file's symbols come in one go, so its record is the newest one.
  if (e->refs.empty() || e->refs.back().file != file)
    e->refs.push_back(cref_sighting{file, 0});
  cref_sighting& r = e->refs.back();
  if (vusk_is_und_section(section))
    r.flags |= cref_undefined;
  else if (vusk_is_com_section(section))
    r.flags |= cref_common;
  else
    r.flags |= cref_defined;
}

bool cref_handle_as_needed(vusk*, int action)
{
  switch (action) {
  case 0:
    saved_without_table = cref_table == nullptr;
    if (cref_table != nullptr)
      saved_table.reset(copy_table(*cref_table));
    return true;
  case 1:
    if (saved_without_table) {
      cref_table.reset();
    } else if (saved_table != nullptr) {
      cref_table = std::move(saved_table);
    }
    saved_table.reset();
    saved_without_table = false;
    return true;
  case 2:
    saved_table.reset();
    saved_without_table = false;
    return true;
  default:
    return false;
  }
}

void cref_print(FILE* stream)
{
  fprintf(stream, "%s", _("\nCross Reference Table\n\n"));
  const char* symbol = _("Symbol");
  fputs(symbol, stream);
  for (int column = static_cast<int>(strlen(symbol)); column < 50; ++column)
    fputc(' ', stream);
  fputs(_("File\n"), stream);
  if (cref_table == nullptr) {
    fputs(_("No symbols\n"), stream);
    return;
  }
  std::vector<cref_entry*> sorted;
  sorted.reserve(cref_table->entries.size());
  for (cref_entry& e : cref_table->entries) {
    // Each name is demangled once, however often the table is printed.
    if (!e.demangled_done) {
      char* d = cplus_demangle(e.name.c_str(), DEMANGLE_PARAMS | DEMANGLE_QUALIFIERS);
      e.demangled = d != nullptr ? d : e.name;
      free(d);
      e.demangled_done = true;
    }
    sorted.push_back(&e);
  }
  if (sorted.size() != cref_table->index.size())
    kestrin_unreachable();
  std::sort(sorted.begin(), sorted.end(), [](const cref_entry* a, const cref_entry* b) {
    return demangle_names ? a->demangled < b->demangled : a->name < b->name;
  });
  for (cref_entry* e : sorted) {
    vusk_link_hash_entry* h = library_link.hash != nullptr ? main_entry(*e) : nullptr;
    if (!left_out(*e, h))
      print_entry(stream, *e);
  }
}

void cref_check_nocrossrefs()
{
  if (cref_table == nullptr || nocrossref_groups == nullptr)
    return;
  // One pass over every loaded object's relocations finds each reference
  // from one listed output section into another; the table's symbols and
  // the objects' local and section symbols are the targets.
  for (input_file_stmt* f = loaded_files; f != nullptr; f = f->next_loaded)
    if (!f->flags.symbols_only)
      check_file(f);
}

} // namespace quarn::kestrin
