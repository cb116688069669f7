// The placement driver's phases, in their order: opening the output,
// entering the undefined names, loading the inputs, commons, garbage
// collection, mapping, sizing and the assignment phases, the entry
// address, and writing the output through link orders.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/alloc.h"
#include "scriptlinker/ctorsets.h"
#include "scriptlinker/emulation.h"

#include "scriptlinker/grammar-tokens.h"
#include "scriptlinker/inputs.h"
#include "scriptlinker/plugins.h"
#include "scriptlinker/map.h"
#include "scriptlinker/select.h"
#include "scriptlinker/messages.h"
#include "scriptlinker/settings.h"
#include "scriptlinker/split.h"

namespace quarn::kestrin
{

namespace
{

// Set once the output file is open; open_output refuses a second opening, and
// lang_enter_undefined_now enters names only after this is set.
bool output_open;

const char* library_error_text() { return vusk_errmsg(vusk_get_error()); }

bool library_nearest_line(const library_file* file, const section_ref* section, uint64_t offset,
                          const char** source, const char** function, unsigned* line)
{
  if (file == nullptr || file->lib == nullptr || section == nullptr || section->lib == nullptr)
    return false;
  // The bound is used as the byte size of the symbol pointer array; zero or a negative value means
  // the file has no symbols to search.
  long bound = vusk_symbol_table_bound(file->lib);
  if (bound <= 0)
    return false;
  // One symbol table is kept across calls and read again only when the file changes. After a
  // failed read the owner is cleared, so the next call reads again and frees the buffer it left.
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
  // A match with no source file name counts as no match, so callers never get a null source.
  return vusk_nearest_source_line(file->lib, section->lib, symbols, offset, source, function, line, nullptr) &&
         *source != nullptr;
}

// How closely CANDIDATE's name matches CHOSEN's once their byte-order
// words are taken out: the length of the common start, ten times that
// when the names agree throughout.
size_t target_name_score(const char* chosen, const char* candidate)
{
  // Lower-cases the name and removes the first "big" and the first "little". For example,
  // "elf32-BigArm" becomes "elf32-arm".
  auto plain = [](const char* text) {
    std::string s(text);
    for (char& c : s)
      c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    for (const char* word : {"big", "little"}) {
      size_t at = s.find(word);
      if (at != std::string::npos)
        s.erase(at, strlen(word));
    }
    return s;
  };
  std::string a = plain(chosen), b = plain(candidate);
  size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n])
    ++n;
  // For example, "elf32-bigarm" and "elf32-littlearm" both become "elf32-arm", so the score is 9 ×
  // 10 = 90. "elf32-bigarm" against "elf32-littlemips" shares only "elf32-" and scores 6.
  return a == b ? n * 10 : n;
}

// -EB or -EL: the target of the wanted byte order closest to TARGET.
const char* target_of_wanted_order(const char* target)
{
  const vusk_target* chosen = vusk_find_target(target);
  // With no -EB or -EL, or when the library does not know the name, the target stays as it is.
  if (link_args.endian == 0 || chosen == nullptr)
    return target;
  bool want_big = link_args.endian == 1;
  if (chosen->big_endian == want_big)
    return target;
  const char** names = vusk_target_list();
  const char* best = nullptr;
  size_t best_score = 0;
  // Candidates must have the wanted byte order and the same flavour as the chosen target. The
  // first one is taken even at score 0, and later ones replace it only with a strictly higher
  // score, so ties keep the earlier name in the library's list.
  for (const char** n = names; *n != nullptr; ++n) {
    const vusk_target* t = vusk_find_target(*n);
    if (t == nullptr || t->big_endian != want_big || t->flavour != chosen->flavour)
      continue;
    // The generic ELF targets are skipped here, so a target with a matching name wins over them.
    if (strcmp(*n, "elf32-big") == 0 || strcmp(*n, "elf64-big") == 0 ||
        strcmp(*n, "elf32-little") == 0 || strcmp(*n, "elf64-little") == 0)
      continue;
    size_t score = target_name_score(target, *n);
    if (best == nullptr || score > best_score) {
      // The target's own name is returned, not the listed alias; the list itself is freed below.
      best = t->name;
      best_score = score;
    }
  }
  free(names);
  if (best == nullptr) {
    msg_error(_("%P: warning: could not find any targets that match endianness requirement\n"));
    return target;
  }
  return best;
}

void open_output(const char* name)
{
  if (output_open)
    kestrin_unreachable();
  const char* target = target_of_wanted_order(lang_output_target_name());
  // The byte-order choice goes wherever the target came from: the recorded OUTPUT_FORMAT when
  // there is one, otherwise the default target.
  if (output_format_recorded != nullptr)
    output_format_recorded = target;
  else
    default_target = target;
  // The inputs are read in the byte order -EB or -EL asks for.
  if (default_target != target)
    default_target = target_of_wanted_order(default_target);
  // The error is set before the message so that the message's error text reports an invalid
  // target.
  if (vusk_find_target(target) == nullptr) {
    vusk_set_error(vusk_error_invalid_target);
    msg_error(_("%F%P: target %s not found\n"), target);
  }
  output_file = vusk_openw(name, target);
  if (output_file == nullptr)
    msg_error(_("%F%P: cannot open output file %s: %E\n"), name);
  // Both paging bits are cleared first, so each is present only when the settings ask for it.
  // Demand paging never applies to a relocatable output.
  output_file->flags &= ~(VUSK_D_PAGED | VUSK_WP_TEXT);
  if (link_config.demand_paged && link_info.output_type != output_relocatable)
    output_file->flags |= VUSK_D_PAGED;
  if (link_config.read_only_text)
    output_file->flags |= VUSK_WP_TEXT;
  // The link settings are copied into the library's link record before its hash table is made from
  // them.
  library_link.callbacks = &library_callbacks;
  library_link.relocatable = link_info.output_type == output_relocatable;
  library_link.shared = link_info.output_type == output_shared;
  library_link.allow_multiple_definition = link_info.allow_multiple_definition;
  library_link.unresolved_in_objects = static_cast<unsigned char>(link_info.unresolved_in_objects);
  library_link.notice_all = link_info.notice_every_symbol;
  library_link.wrap_symbols = link_info.wrap_symbols;
  library_link.notice_symbols = link_info.trace_symbols;
  if (!vusk_link_hash_table_create(&library_link, output_file))
    msg_error(_("%F%P: can not create hash table: %E\n"));
  // The plugin hook runs only once the output and its hash table exist.
  plugin_hook_link();
  // Unset page sizes are the ELF output's own, the ones the library lays
  // the segments out with: the script's MAXPAGESIZE must agree.
  if (link_config.max_page_size == 0)
    link_config.max_page_size = 0x10000;
  if (link_config.common_page_size == 0)
    link_config.common_page_size = 0x1000;
  output_open = true;
}

// Statements are visited in order, so a TARGET seen before the output-file statement sets the
// target the walk uses at that point.
void open_output_visitor(stmt* s)
{
  if (s->kind == stmt_target)
    walk_target = reinterpret_cast<target_stmt*>(s)->target;
  else if (s->kind == stmt_output_file)
    open_output(reinterpret_cast<output_file_stmt*>(s)->name);
}

void enter_undefined(const char* name)
{
  // Created when missing; a failed lookup is reported and ends the link.
  vusk_link_hash_entry* h = vusk_link_hash_lookup(library_link.hash, name, true, false, true);
  if (h == nullptr)
    msg_error(_("%F%P: vusk_link_hash_lookup failed: %E\n"));
  // Only a name the link has not seen yet becomes undefined. Marking it as a regular reference and
  // a garbage-collection root keeps the sections that define it, and it is added to the undefined
  // list so that archives are searched for it.
  if (h->type == vusk_link_hash_new) {
    h->type = vusk_link_hash_undefined;
    h->u.undef.abfd = nullptr;
    h->ref_regular = 1;
    h->gc_root = 1;
    vusk_link_add_undef(library_link.hash, h);
  }
}

// A symbol the scripts read but do not define takes the link's value.
void from_library(script_symbol* sym)
{
  // Before the hash table exists, script symbols keep their own state.
  if (library_link.hash == nullptr)
    return;
  vusk_link_hash_entry* h = vusk_link_hash_lookup(library_link.hash, sym->name, false, false, true);
  if (h == nullptr)
    return;
  // A definition brings its value, section and ELF type. Common and undefined entries change only
  // the kind, so the symbol's value is left as it was.
  if (h->type == vusk_link_hash_defined || h->type == vusk_link_hash_defweak) {
    sym->kind = h->type == vusk_link_hash_defined ? sym_defined : sym_defweak;
    sym->value = h->u.def.value;
    sym->section = section_ref_of(h->u.def.section);
    sym->type = h->elf_type;
  } else if (h->type == vusk_link_hash_common) {
    sym->kind = sym_common;
  } else if (h->type == vusk_link_hash_undefined || h->type == vusk_link_hash_undefweak) {
    sym->kind = h->type == vusk_link_hash_undefined ? sym_undefined : sym_undefweak;
  }
}

// The dynamic sections are sized before the script's symbols have their
// values; a symbol that will stand in an output section (a value of "."
// outside one) stands provisionally in this one meanwhile, so that a
// position-independent output relocates its references.
vusk_section* provisional_section;

// What the scripts defined goes into the link's table.
void to_library(script_symbol* sym)
{
  // Only symbols a script defined are written back, and only once they hold a definition.
  if (!sym->script_def || (sym->kind != sym_defined && sym->kind != sym_defweak))
    return;
  vusk_link_hash_entry* h = vusk_link_hash_lookup(library_link.hash, sym->name, true, true, true);
  h->type = vusk_link_hash_defined;
  h->def_dynamic = 0;
  h->script_def = 1;
  section_ref* s = sym->section;
  // A provisional symbol always gets value 0 in the provisional section; its real value comes from
  // the later call after sizing.
  if (provisional_section != nullptr && sym->rel_from_abs && s == &absolute_section) {
    h->u.def.section = provisional_section;
    h->u.def.value = 0;
  } else if (s == nullptr || s == &absolute_section || s->lib == nullptr) {
    h->u.def.section = &vusk_abs_section;
    h->u.def.value = sym->value + (s != nullptr && s != &absolute_section ? s->vma : 0);
  } else {
    h->u.def.section = s->lib;
    h->u.def.value = sym->value;
  }
  // Only the low four bits of the type are kept. Hidden symbols get visibility 2, the same hidden
  // value the emulation hooks use for the file-header symbol.
  h->elf_type = static_cast<unsigned>(sym->type) & 0xf;
  h->elf_other = sym->hidden ? 2 : 0;
}

// The ELF output makes the global offset table's symbol and the one of
// its own file header when something refers to them.
void define_linker_made_symbols()
{
  for (const char* name : {"_GLOBAL_OFFSET_TABLE_", "__ehdr_start"}) {
    vusk_link_hash_entry* h = vusk_link_hash_lookup(library_link.hash, name, false, false, true);
    // Names already defined, and names never referred to, are left alone.
    if (h != nullptr && (h->type == vusk_link_hash_undefined || h->type == vusk_link_hash_undefweak)) {
      h->type = vusk_link_hash_defined;
      h->u.def.section = &vusk_abs_section;
      h->u.def.value = 0;
    }
  }
}

bool is_c_identifier(const char* name)
{
  // The empty name is rejected. A leading digit passes, while any dot or dash fails, so ".text"
  // never gets start and stop symbols.
  if (*name == '\0')
    return false;
  for (const char* c = name; *c != '\0'; ++c)
    if (!(isalnum(static_cast<unsigned char>(*c)) || *c == '_'))
      return false;
  return true;
}

std::vector<vusk_link_hash_entry*> start_stop_symbols;

void define_start_stop(const char* name, vusk_section* section)
{
  // Only the entries the library returns are kept, so that they can be moved onto their output
  // sections after sizing.
  if (vusk_link_hash_entry* h = vusk_define_start_stop(&library_link, name, section))
    start_stop_symbols.push_back(h);
}

void allocate_commons()
{
  std::vector<vusk_link_hash_entry*> commons;
  // The commons are gathered first and defined afterwards, so the table is not changed while it is
  // being traversed.
  vusk_link_hash_traverse(library_link.hash,
                          [](vusk_link_hash_entry* h, void* arg) {
                            if (h->type == vusk_link_hash_common)
                              static_cast<std::vector<vusk_link_hash_entry*>*>(arg)->push_back(h);
                            return true;
                          },
                          &commons);
  if (link_config.sort_common != 0) {
    bool descending = link_config.sort_common == 2;
    std::stable_sort(commons.begin(), commons.end(), [descending](const vusk_link_hash_entry* a,
                                                                  const vusk_link_hash_entry* b) {
      // Alignment powers above 4 count as 4, so for example powers 5 and 7 sort as equal. Because
      // the sort is stable, equal entries keep their traversal order. A sort_common value of 2
      // sorts descending; any other non-zero value sorts ascending.
      unsigned pa = std::min(a->u.c.alignment_power, 4u), pb = std::min(b->u.c.alignment_power, 4u);
      return descending ? pa > pb : pa < pb;
    });
  }
  for (vusk_link_hash_entry* h : commons)
    if (!vusk_define_common_symbol(output_file, &library_link, h))
      msg_error(_("%F%P: could not define common symbol `%pT': %E\n"), h->name);
    else
      map_print_common(h);
}

} // namespace

// Input sections take the offsets and output sections the addresses that
// placement gave their handles.
void sync_sections()
{
  // Output sections get their address, load address, size and alignment from their handles.
  for (vusk_section* s = output_file->sections; s != nullptr; s = s->next) {
    section_ref* ref = section_ref_of(s);
    s->vma = ref->vma;
    s->lma = ref->lma;
    s->size = ref->size;
    s->alignment_power = ref->alignment_power;
  }
  for (input_file_stmt* f = loaded_files; f != nullptr; f = f->next_loaded) {
    vusk* lib = lib_of(f);
    if (lib == nullptr)
      continue;
    for (vusk_section* s = lib->sections; s != nullptr; s = s->next) {
      // Discarded inputs, those with no output section or placed in the absolute section, keep the
      // offsets they had.
      if (s->output_section == nullptr || vusk_is_abs_section(s->output_section))
        continue;
      s->output_offset = section_ref_of(s)->output_offset;
    }
  }
}

namespace
{

void set_entry_address()
{
  // Warnings are for programs and for relocatable links with garbage collection, never for shared
  // objects unless -e named the entry.
  bool warn = !(link_info.output_type == output_relocatable && !link_info.gc_sections) &&
              link_info.output_type != output_shared;
  if (!warn)
    warn = entry_from_command_line;
  // Without -e, a relocatable link that collects garbage needs at least one flagged undefined name
  // as a root.
  if (link_info.output_type == output_relocatable && link_info.gc_sections && !link_info.gc_keep_exported &&
      !entry_from_command_line) {
    bool any = false;
    for (name_entry* u = undefined_symbols; u != nullptr; u = u->next)
      any |= u->flag;
    if (!any)
      msg_error(_("%F%P: gc-sections requires either an entry or an undefined symbol\n"));
  }
  const char* name = entry_symbol;
  // The default entry symbol never produces a warning.
  if (name == nullptr) {
    name = default_entry_symbol;
    warn = false;
  }
  // A relocatable output never gets a start address.
  if (name == nullptr || link_info.output_type == output_relocatable)
    return;
  vusk_link_hash_entry* h = vusk_link_hash_lookup(library_link.hash, name, false, false, true);
  if (h != nullptr && (h->type == vusk_link_hash_defined || h->type == vusk_link_hash_defweak) &&
      h->u.def.section->output_section != nullptr) {
    vusk_section* s = h->u.def.section;
    // An absolute definition gives the value as it is; any other definition adds its output
    // section's address and its offset there.
    output_file->start_address = h->u.def.value + (vusk_is_abs_section(s) ? 0 : s->output_section->vma + s->output_offset);
    return;
  }
  const char* end;
  // When the whole name parses as a number, for example "0x8000", that number becomes the address.
  uint64_t v = vusk_scan_vma(name, &end, 0);
  if (*end == '\0') {
    output_file->start_address = v;
    return;
  }
  // As a last choice the start of .text is used; with no .text the start address stays unset.
  vusk_section* text = vusk_get_section_by_name(output_file, ".text");
  if (text != nullptr) {
    output_file->start_address = text->vma;
    if (warn)
      msg_error(_("%P: warning: cannot find entry symbol %s; defaulting to %V\n"), name, text->vma);
  } else if (warn) {
    msg_error(_("%P: warning: cannot find entry symbol %s; not setting start address\n"), name);
  }
}

void add_order(stmt* s)
{
  switch (s->kind) {
  case stmt_input_section: {
    section_ref* in = reinterpret_cast<input_section_stmt*>(s)->section;
    vusk_section* i = in->lib;
    // Excluded and discarded inputs, and outputs without contents, get no link order.
    if ((i->flags & SEC_EXCLUDE) != 0 || i->output_section == nullptr || vusk_is_abs_section(i->output_section))
      break;
    vusk_section* o = i->output_section;
    if ((o->flags & SEC_HAS_CONTENTS) == 0)
      break;
    vusk_link_order* l = vusk_new_link_order(output_file, o);
    l->offset = in->output_offset;
    l->size = i->size;
    // An input with nothing to load or read is written as a single zero byte, or none when it is
    // empty, instead of being read from its file.
    if ((i->flags & SEC_LOAD) == 0 && (i->flags & SEC_DEBUGGING) == 0 && (i->flags & SEC_HAS_CONTENTS) == 0) {
      static const unsigned char zero = 0;
      l->type = vusk_data_link_order;
      l->contents = &zero;
      l->size = i->size != 0 ? 1 : 0;
    } else {
      l->type = vusk_indirect_link_order;
      l->indirect = i;
    }
    break;
  }
  case stmt_data: {
    auto* d = reinterpret_cast<data_stmt*>(s);
    if (d->output_section == nullptr || d->output_section->lib == nullptr ||
        (d->output_section->lib->flags & SEC_HAS_CONTENTS) == 0)
      break;
    // QUAD and SQUAD take 8 bytes, LONG 4, SHORT 2 and anything else 1.
    unsigned size = d->type == QUAD || d->type == SQUAD ? 8 : d->type == LONG ? 4 : d->type == SHORT ? 2 : 1;
    auto* bytes = static_cast<unsigned char*>(stmt_alloc(8));
    for (unsigned b = 0; b < size; ++b)
      bytes[b] = static_cast<unsigned char>(d->value >> (8 * (link_info.big_endian ? size - 1 - b : b)));
    vusk_link_order* l = vusk_new_link_order(output_file, d->output_section->lib);
    l->type = vusk_data_link_order;
    l->offset = d->output_offset;
    l->size = size;
    l->contents = bytes;
    break;
  }
  case stmt_padding: {
    auto* p = reinterpret_cast<padding_stmt*>(s);
    if (p->size == 0 || p->output_section == nullptr || p->output_section->lib == nullptr ||
        (p->output_section->lib->flags & SEC_HAS_CONTENTS) == 0)
      break;
    // The gap is the fill pattern repeated, never a buffer of its size:
    // the size comes from addresses the input chose.
    static const unsigned char zero = 0;
    vusk_link_order* l = vusk_new_link_order(output_file, p->output_section->lib);
    l->type = vusk_data_link_order;
    l->offset = p->output_offset;
    l->size = p->size;
    bool patterned = p->fill != nullptr && p->fill->size != 0;
    // Without a fill pattern, the gap repeats one zero byte.
    l->contents = patterned ? p->fill->data : &zero;
    l->pattern_size = patterned ? p->fill->size : 1;
    break;
  }
  default:
    break;
  }
}

// The output sections already in the rebuilt list.
std::unordered_set<const vusk_section*>* collected_sections;

void collect_output_section(stmt* s)
{
  if (s->kind != stmt_output_section)
    return;
  auto* os = reinterpret_cast<output_section_stmt*>(s);
  if (os == abs_section_stmt || os->constraint < 0 || os->stripped || os->bfd_section == nullptr ||
      os->bfd_section->lib == nullptr)
    return;
  vusk_section* lib = os->bfd_section->lib;
  // Several statements can share one output section, and the set keeps it from being appended more
  // than once.
  if (collected_sections->insert(lib).second)
    vusk_section_list_append(output_file, lib);
}

// The program headers of PHDRS, each with the output sections that name
// it (a section naming none takes the names of the one before it).
void record_phdrs()
{
  for (phdr_spec* p = phdr_specs; p != nullptr; p = p->next) {
    std::vector<vusk_section*> sections;
    sections.reserve(10);
    phdr_name* last = nullptr;
    // Stripped and statement-less sections are passed over after they update the inherited names,
    // so a section that names no header still takes the names of the last section that named one.
    for (output_section_stmt* os = output_sections; os != nullptr; os = os->next) {
      if (os == abs_section_stmt || os->constraint < 0)
        continue;
      phdr_name* names = os->phdrs;
      if (names != nullptr) {
        last = names;
      } else {
        // Unnamed sections that are not loaded or not allocated do not inherit names, and none
        // inherit them for headers of type 3.
        if (os->sectype == noload_section || os->bfd_section == nullptr ||
            (os->bfd_section->lib->flags & SEC_ALLOC) == 0 || p->type == 3)
          continue;
        names = last;
        // Before any section has named a header, the names of the next section that has them are
        // used.
        for (output_section_stmt* n = os->next; names == nullptr && n != nullptr; n = n->next)
          names = n->phdrs;
        if (names == nullptr)
          msg_error(_("%F%P: no sections assigned to phdrs\n"));
      }
      if (os->bfd_section == nullptr || os->stripped)
        continue;
      for (phdr_name* n = names; n != nullptr; n = n->next)
        if (strcmp(n->name, p->name) == 0) {
          sections.push_back(os->bfd_section->lib);
          // Each name that matches a declared header is marked used, for the check after the loop.
          n->used = 1;
        }
    }
    // A missing flags or AT expression gives 0, and the two booleans tell the library whether each
    // was given.
    uint64_t flags = exp_get_value(p->flags, 0, "phdr flags");
    uint64_t at = exp_get_value(p->at, 0, "phdr load address");
    if (!vusk_record_phdr(output_file, static_cast<unsigned>(p->type), p->flags != nullptr,
                          static_cast<unsigned>(flags), p->at != nullptr, at, p->filehdr, p->phdrs,
                          static_cast<unsigned>(sections.size()), sections.data()))
      msg_error(_("%F%P: vusk_record_phdr failed: %E\n"));
  }
  // Any name still unused, other than "NONE", names a header that PHDRS never declared.
  for (output_section_stmt* os = output_sections; os != nullptr; os = os->next)
    if (os != abs_section_stmt && os->constraint >= 0 && os->bfd_section != nullptr && !os->stripped)
      for (phdr_name* n = os->phdrs; n != nullptr; n = n->next)
        if (!n->used && strcmp(n->name, "NONE") != 0)
          msg_error(_("%X%P: section `%s' assigned to non-existent phdr `%s'\n"), os->name, n->name);
}

void write_output()
{
  vusk_set_error(vusk_error_no_error);
  // The link orders are built before the section list is rebuilt; they refer to the library
  // sections, not to the list.
  stmt_walk(add_order);
  // The output's sections in the order their statements stand.
  vusk_section_list_clear(output_file);
  std::unordered_set<const vusk_section*> collected;
  collected_sections = &collected;
  stmt_walk(collect_output_section);
  collected_sections = nullptr;
  // An all-ones value means no splitting was asked for.
  if (link_config.split_by_reloc != ~0u || link_config.split_by_file != ~uint64_t(0))
    split_large_sections(output_file);
  library_link.max_page_size = link_config.max_page_size;
  // Strip level 3 removes all symbols, level 1 removes debugging symbols, and level 2 keeps only
  // the listed symbols.
  library_link.strip_all = link_info.strip == 3;
  library_link.strip_debug = link_info.strip == 1;
  library_link.discard_locals = static_cast<unsigned char>(link_info.discard);
  library_link.keep_symbols = link_info.strip == 2 ? link_info.keep_symbols : nullptr;
  // From here on the file is ours: a failure removes it.
  delete_output_on_failure = 1;
  if (!vusk_final_link(output_file, &library_link)) {
    // A failure with no library error recorded ends the link without a further message.
    if (vusk_get_error() != vusk_error_no_error)
      msg_error(_("%F%P: final link failed: %E\n"));
    xexit(1);
  }
}

} // namespace

void lang_enter_undefined_now(const char* name)
{
  // Names given before the output is open are entered later by lang_run_phases from the
  // undefined-symbol list.
  if (output_open)
    enter_undefined(name);
}

void library_messages_setup()
{
  // The message module gets its library error text and its source-line lookup here, before any
  // phase can report an error.
  message_hooks.error_text = library_error_text;
  message_hooks.nearest_line = library_nearest_line;
}

void lang_run_phases()
{
  library_messages_setup();
  if (link_info.ignore_unresolved != nullptr)
    for (const char** n = link_info.ignore_unresolved; *n != nullptr; ++n)
      ignore_unresolved_symbol(*n);

  // Each walk over the statements starts from the default target, because TARGET statements change
  // it as the walk goes.
  walk_target = default_target;
  stmt_walk(open_output_visitor);
  // With no output-file statement in the scripts, the recorded output name is used.
  if (!output_open)
    open_output(output_filename_recorded);
  if (current_emulation->create_output_sections != nullptr)
    current_emulation->create_output_sections();
  for (name_entry* u = undefined_symbols; u != nullptr; u = u->next)
    enter_undefined(u->name);
  if (!vusk_section_already_linked_table_init())
    msg_error(_("%F%P: can not create hash table: %E\n"));

  walk_target = default_target;
  ++statement_iteration;
  // The iteration count is raised first, so that statements handled in an earlier walk are treated
  // as new for this one.
  lang_open_inputs(&script_statements, open_normal);
  // A missing input has been reported already, and this message only ends the link.
  if (input_flags_now.missing)
    msg_error("%F");
  library_symbol_hook = from_library;
  sizeof_headers_hook = [] { return vusk_sizeof_headers(output_file, &library_link); };
  // Region origins and lengths are evaluated without a dot, and each region's position is put back
  // at its origin.
  for (memory_region* r = memory_regions; r != nullptr; r = r->next) {
    if (r->origin_exp != nullptr) {
      exp_evaluate_no_dot(r->origin_exp);
      if (!eval_state.result.valid)
        msg_error(_("%F%P: invalid origin for memory region %s\n"), r->names.name);
      r->origin = eval_state.result.value;
    }
    r->current = r->origin;
    if (r->length_exp != nullptr) {
      exp_evaluate_no_dot(r->length_exp);
      if (!eval_state.result.valid)
        msg_error(_("%F%P: invalid length for memory region %s\n"), r->names.name);
      r->length = eval_state.result.value;
    }
  }
  plugin_finish_inputs();
  current_emulation->after_open();
  // The already-linked table is needed only while the inputs are opened and the emulation's
  // after-open step runs, so it is freed after them.
  vusk_section_already_linked_table_free();

  // Target-specific data of every input joins the output's.
  for (input_file_stmt* f = loaded_files; f != nullptr; f = f->next_loaded)
    if (vusk* lib = lib_of(f))
      if ((lib->flags & VUSK_DYNAMIC) == 0 && lib->data != nullptr)
        vusk_merge_private_data(lib, output_file);

  build_constructor_sets();
  if (link_config.collect_constructor_sets)
    for (input_file_stmt* f = loaded_files; f != nullptr; f = f->next_loaded)
      if (vusk* lib = lib_of(f))
        for (vusk_section* s = lib->sections; s != nullptr; s = s->next)
          if (is_c_identifier(s->name)) {
            std::string start = std::string("__start_") + s->name;
            std::string stop = std::string("__stop_") + s->name;
            define_start_stop(stmt_strdup(start.c_str()), s);
            define_start_stop(stmt_strdup(stop.c_str()), s);
          }

  // The mark phase notes what the scripts refer to, and the phase is cleared before the commons
  // are handled.
  run_assignments(eval_phase_mark);
  eval_state.phase = eval_phase_none;
  map_print_as_needed();
  // A relocatable link allocates commons only when define_commons asks for it.
  if (!link_info.no_define_common &&
      !(link_info.output_type == output_relocatable && !link_args.define_commons))
    allocate_commons();

  lang_mark_keep_sections();
  // The roots are the entry symbol, or else the default entry and every undefined name, together
  // with the init and fini names. The list ends with a null, and the vector must live until the
  // collection returns.
  if (link_info.gc_sections) {
    std::vector<const char*> roots;
    if (entry_symbol != nullptr)
      roots.push_back(entry_symbol);
    else {
      if (default_entry_symbol != nullptr)
        roots.push_back(default_entry_symbol);
      for (name_entry* u = undefined_symbols; u != nullptr; u = u->next)
        roots.push_back(u->name);
    }
    if (link_info.init_symbol_name != nullptr)
      roots.push_back(link_info.init_symbol_name);
    if (link_info.fini_symbol_name != nullptr)
      roots.push_back(link_info.fini_symbol_name);
    roots.push_back(nullptr);
    library_link.gc_roots = roots.data();
    std::unordered_set<const vusk_section*> excluded_before;
    // Sections that were already excluded are recorded so that only the ones the collection
    // removed are reported.
    if (link_info.print_gc_sections)
      for (vusk* f = library_link.input_bfds; f != nullptr; f = f->link_next)
        for (vusk_section* s = f->sections; s != nullptr; s = s->next)
          if ((s->flags & SEC_EXCLUDE) != 0)
            excluded_before.insert(s);
    vusk_gc_sections(output_file, &library_link);
    library_link.gc_roots = nullptr;
    if (link_info.print_gc_sections)
      for (vusk* f = library_link.input_bfds; f != nullptr; f = f->link_next)
        for (vusk_section* s = f->sections; s != nullptr; s = s->next)
          if ((s->flags & SEC_EXCLUDE) != 0 && excluded_before.count(s) == 0)
            msg_file(stderr, _("%P: removing unused section '%pA' in file '%pB'\n"),
                     section_ref_of(s), file_ref(f));
  }

  lang_apply_sort_section();
  ++statement_iteration;
  lang_map_inputs();
  lang_process_inserts();
  // Orphans are placed after the inserts, so statements moved by INSERT are already where the
  // orphan search looks for them.
  place_orphan_sections();

  // One copy of each string and constant; the mapped inputs shrink. A
  // relocatable output keeps them whole for the final link to merge.
  if (link_info.output_type != output_relocatable) {
    if (!vusk_merge_sections(output_file, &library_link))
      msg_error(_("%F%P: final link failed: %E\n"));
    for (input_file_stmt* f = loaded_files; f != nullptr; f = f->next_loaded)
      if (vusk* lib = lib_of(f))
        for (vusk_section* s = lib->sections; s != nullptr; s = s->next)
          if ((s->flags & SEC_MERGE) != 0) {
            section_ref* ref = section_ref_of(s);
            ref->size = s->size;
            ref->alignment_power = s->alignment_power;
          }
  }
  // The first allocated output section becomes the provisional home; with none, the early
  // write-back is skipped.
  for (vusk_section* o = output_file->sections; o != nullptr && provisional_section == nullptr; o = o->next)
    if ((o->flags & SEC_ALLOC) != 0)
      provisional_section = o;
  if (provisional_section != nullptr) {
    for_each_script_symbol(to_library);
    provisional_section = nullptr;
  }
  // The emulation's before-allocation step sizes the dynamic sections, and it sees the provisional
  // definitions written just before it.
  current_emulation->before_allocation();
  if (link_info.output_type != output_relocatable)
    lang_strip_empty_sections();
  if (link_info.relro && link_info.output_type != output_relocatable)
    lang_find_relro_region();
  // The first sizing runs in the allocate phase and lets the emulation adjust the layout; the
  // second sizing uses the symbol values the first one fixed.
  eval_state.phase = eval_phase_allocate;
  reset_region_positions();
  size_all_sections(true);
  current_emulation->after_allocation();

  // A second sizing with the symbols the first one fixed.
  run_assignments(eval_phase_assign);
  reset_region_positions();
  size_all_sections(true);

  // The library sections must hold the final sizes before the start and stop symbols read them.
  sync_sections();
  for (vusk_link_hash_entry* h : start_stop_symbols) {
    // A script definition of the same name overrides these, and symbols that are no longer defined
    // are left alone.
    if (h->type != vusk_link_hash_defined || h->script_def)
      continue;
    vusk_section* s = h->u.def.section;
    if (s->output_section == nullptr || vusk_is_abs_section(s->output_section)) {
      h->type = vusk_link_hash_undefined;
      continue;
    }
    h->u.def.section = s->output_section;
    // Both symbols become relative to the whole output section, not to the input section. For
    // example, an output section of size 0x40 gives __start_ 0 and __stop_ 0x40.
    h->u.def.value = strncmp(h->name, "__stop_", 7) == 0 ? s->output_section->size : 0;
  }
  run_assignments(eval_phase_final);
  exp_finish();
  current_emulation->finish();
  if (link_args.check_sections != 0)
    lang_check_section_addresses();

  record_phdrs();
  // The script symbols are written again with their final values, which replace any provisional
  // ones.
  for_each_script_symbol(to_library);
  define_linker_made_symbols();
  // Each required name must end up defined or weakly defined; otherwise an error is reported for
  // it.
  for (name_entry* r = required_names; r != nullptr; r = r->next) {
    vusk_link_hash_entry* h = vusk_link_hash_lookup(library_link.hash, r->name, false, false, true);
    if (h == nullptr || (h->type != vusk_link_hash_defined && h->type != vusk_link_hash_defweak))
      msg_error(_("%X%P: required symbol `%s' not defined\n"), r->name);
  }
  set_entry_address();
  // What the final link reports while it relocates.
  if (!vusk_link_check_undefined(&library_link))
    msg_error(_("%F%P: final link failed: %E\n"));
  // Unless keep_output or noinhibit_exec is set, the function returns here and no output is
  // written.
  if (!link_config.keep_output && !noinhibit_exec)
    return;
  write_output();
}

} // namespace quarn::kestrin
