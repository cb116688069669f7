// The ELF output hooks both ARM emulations share: the after-parse flags,
// the stack note of a relocatable link, the frame-table kind of the
// inputs, the placement of orphan sections, link warnings carried in
// ".gnu.warning" sections, and the CTF timing.
#include "scriptlinker/output-hooks.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/alloc.h"
#include "scriptlinker/dynamic-hooks.h"
#include "scriptlinker/emulation.h"
#include "scriptlinker/grammar-tokens.h"
#include "scriptlinker/inputs.h"
#include "scriptlinker/messages.h"
#include "scriptlinker/select.h"
#include "scriptlinker/settings.h"

namespace quarn::kestrin
{

namespace
{

constexpr uint64_t df_1_pie = 0x8000000;

bool is_elf_object(const vusk* file)
{
  return file != nullptr && file->format == vusk_object && is_elf_file(file);
}

constexpr uint32_t sht_rela = 4, sht_note = 7, sht_rel = 9;
constexpr uint64_t shf_group = 0x200, shf_exclude = 0x80000000;

// The well-known output sections orphans follow, by kind, and where the
// next orphan of each kind goes.
struct orphan_row {
  const char* name;
  unsigned flags;
  output_section_stmt* os;
  orphan_place place;
};
enum { row_text, row_rodata, row_tdata, row_data, row_bss, row_rel, row_interp, row_sdata, row_comment, row_count };
constexpr unsigned alloc_load = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS;
orphan_row orphan_table[row_count] = {
    {".text", alloc_load | SEC_READONLY | SEC_CODE, nullptr, {}},
    {".rodata", alloc_load | SEC_READONLY | SEC_DATA, nullptr, {}},
    {".tdata", alloc_load | SEC_DATA | SEC_THREAD_LOCAL, nullptr, {}},
    {".data", alloc_load | SEC_DATA, nullptr, {}},
    {".bss", SEC_ALLOC, nullptr, {}},
    {nullptr, alloc_load | SEC_READONLY | SEC_DATA, nullptr, {}},
    {".interp", alloc_load | SEC_READONLY | SEC_DATA, nullptr, {}},
    {".sdata", alloc_load | SEC_DATA, nullptr, {}},
    {".comment", SEC_HAS_CONTENTS, nullptr, {}},
};
bool orphan_table_ready;
// For rows without a statement of their own: the section the search by
// flags found for the same flags and type. Later orphans of the row go
// after the earlier ones whatever the search would find, so it is not
// repeated for each.
struct by_flags_key {
  int row;
  unsigned flags;
  uint32_t type, info;
  bool operator==(const by_flags_key& o) const
  {
    return row == o.row && flags == o.flags && type == o.type && info == o.info;
  }
};
struct by_flags_hash {
  size_t operator()(const by_flags_key& k) const
  {
    return std::hash<uint64_t>()((uint64_t(k.flags) << 32 | k.type) * 31 + k.info * 7 + unsigned(k.row));
  }
};
std::unordered_map<by_flags_key, output_section_stmt*, by_flags_hash>* by_flags_found;
// Each input file's sections by name, for the flags of same-named ones.
std::unordered_map<const vusk*, std::unordered_map<std::string_view, std::vector<vusk_section*>>>* sections_by_name;
// The size of the file and program headers at the last segment mapping.
uint64_t segment_header_size;

// The output section's ELF type is its first input's.
bool same_type(const vusk_section* out, const vusk_section* in)
{
  const auto* os = static_cast<const output_section_stmt*>(out->userdata);
  const vusk_section* first = os != nullptr ? first_input_section(os) : nullptr;
  return first == nullptr || first->elf_type == in->elf_type;
}

bool is_relocation(const vusk_section* s, bool elf_input)
{
  if (elf_input)
    return s->elf_type == sht_rel || s->elf_type == sht_rela;
  return strncmp(s->name, ".rel", 4) == 0;
}

// Whether orphan S may join the existing output section of OS.
bool may_join(const output_section_stmt* os, const vusk_section* s, bool elf)
{
  const vusk_section* out = os->bfd_section->lib;
  if (out->flags == 0)
    return true;
  const unsigned mask = SEC_LOAD | SEC_ALLOC;
  if ((out->flags & mask) != (s->flags & mask))
    return false;
  if (!elf)
    return true;
  const vusk_section* first = first_input_section(os);
  if ((first != nullptr ? first->elf_info : 0) != s->elf_info)
    return false;
  if (link_info.output_type == output_relocatable) {
    if ((s->elf_flags & shf_group) != 0)
      return false;
    if ((((first != nullptr ? first->elf_flags : 0) ^ s->elf_flags) & shf_exclude) != 0)
      return false;
  }
  return same_type(out, s);
}

// After which statement a relocation section goes: the last allocated
// relocation section of its kind, never past the PLT's relocations and,
// for a dynamic one, before every other relocation section.
output_section_stmt* relocation_place(bool rela, bool dynamic)
{
  output_section_stmt *last = nullptr, *last_alloc = nullptr, *last_ro = nullptr;
  output_section_stmt *last_rel = nullptr, *last_rel_alloc = nullptr;
  for (output_section_stmt* os = abs_section_stmt->next; os != nullptr; os = os->next) {
    if (os->constraint < 0)
      continue;
    if (strncmp(os->name, ".rel", 4) == 0) {
      bool is_rela = os->name[4] == 'a';
      if (dynamic || strcmp(os->name + (is_rela ? 5 : 4), ".plt") == 0)
        break;
      if (last_rel == nullptr || is_rela == rela) {
        last_rel = os;
        if ((output_section_flags(os) & SEC_ALLOC) != 0)
          last_rel_alloc = os;
      }
    }
    last = os;
    if ((output_section_flags(os) & SEC_ALLOC) != 0) {
      last_alloc = os;
      if ((output_section_flags(os) & SEC_READONLY) != 0)
        last_ro = os;
    }
  }
  for (output_section_stmt* os : {last_rel_alloc, last_rel, last_ro, last_alloc, last})
    if (os != nullptr)
      return os;
  return nullptr;
}

// S's flags widened by the other sections of its name in its file that
// are not placed yet: code or writable data in any of them shows.
unsigned widened_flags(const vusk_section* s)
{
  vusk* file = s->owner;
  auto [it, made] = sections_by_name->try_emplace(file);
  if (made)
    for (vusk_section* o = file->sections; o != nullptr; o = o->next)
      it->second[o->name].push_back(o);
  unsigned flags = s->flags;
  const unsigned mask = SEC_LOAD | SEC_ALLOC;
  for (const vusk_section* o : it->second[s->name]) {
    if (o == s || o->output_section != nullptr || (o->flags & SEC_EXCLUDE) != 0 ||
        ((o->flags ^ s->flags) & mask) != 0 || o->elf_type != s->elf_type)
      continue;
    unsigned read_only = flags & o->flags & SEC_READONLY;
    flags = ((flags | o->flags) & ~SEC_READONLY) | read_only;
  }
  return flags;
}

int orphan_row_of(const vusk_section* s, unsigned flags, bool elf_input)
{
  if ((flags & SEC_ALLOC) == 0)
    return (flags & SEC_DEBUGGING) != 0 ? -1 : row_comment;
  bool note = elf_input ? s->elf_type == sht_note : strncmp(s->name, ".note", 5) == 0;
  if ((flags & SEC_LOAD) != 0 && note)
    return row_interp;
  if ((flags & (SEC_LOAD | SEC_HAS_CONTENTS | SEC_THREAD_LOCAL)) == 0)
    return row_bss;
  if ((flags & SEC_THREAD_LOCAL) != 0)
    return row_tdata;
  if ((flags & SEC_READONLY) == 0)
    return row_data;
  if ((flags & SEC_LOAD) != 0 && is_relocation(s, elf_input))
    return row_rel;
  if ((flags & SEC_CODE) == 0)
    return row_rodata;
  return row_text;
}

} // namespace

void kestrinelf_orphans_reset()
{
  for (orphan_row& r : orphan_table) {
    r.os = nullptr;
    r.place = {};
  }
  orphan_table_ready = false;
  delete by_flags_found;
  by_flags_found = nullptr;
  delete sections_by_name;
  sections_by_name = nullptr;
  segment_header_size = 0;
}

void* kestrinelf_place_orphan(void* section, const char* name, int constraint)
{
  auto* s = static_cast<vusk_section*>(section);
  const bool relocatable = link_info.output_type == output_relocatable;
  const bool elf_input = is_elf_file(s->owner);
  const bool elf = elf_input && is_elf_file(library_link.output_bfd);
  bool dynamic = false;
  if (!relocatable && link_info.combreloc && (s->flags & SEC_ALLOC) != 0) {
    if (elf_input && (s->elf_type == sht_rela || s->elf_type == sht_rel)) {
      name = s->elf_type == sht_rela ? ".rela.dyn" : ".rel.dyn";
      dynamic = true;
    } else if (!elf_input && strncmp(name, ".rel", 4) == 0) {
      name = name[4] == 'a' ? ".rela.dyn" : ".rel.dyn";
      dynamic = true;
    }
  }

  // An output section of the same name takes it when it may; one not
  // made yet takes it when nothing else does.
  if (constraint == 0) {
    output_section_stmt* without_section = nullptr;
    for (output_section_stmt* os = stmt_find_output_section(name, 0, false); os != nullptr;
         os = output_section_stmt_next(os, 0)) {
      constraint = SPECIAL;
      if (os->bfd_section == nullptr) {
        without_section = os;
        continue;
      }
      if (may_join(os, s, elf)) {
        attach_input_section(&os->children, s, nullptr, os);
        return os;
      }
    }
    if (without_section != nullptr) {
      attach_input_section(&without_section->children, s, nullptr, without_section);
      return without_section;
    }
  }

  if (by_flags_found == nullptr) {
    by_flags_found = new std::unordered_map<by_flags_key, output_section_stmt*, by_flags_hash>();
    sections_by_name =
        new std::unordered_map<const vusk*, std::unordered_map<std::string_view, std::vector<vusk_section*>>>();
  }
  if (!orphan_table_ready) {
    orphan_table_ready = true;
    for (orphan_row& r : orphan_table) {
      if (r.name == nullptr)
        continue;
      r.os = stmt_find_output_section(r.name, 0, false);
      if (r.os != nullptr && r.os->flags == 0)
        r.os->flags = r.flags;
    }
  }
  // A link warning for a symbol goes with the code in a program.
  const bool program = link_info.output_type == output_executable || link_info.output_type == output_pie;
  if (program && strncmp(name, ".gnu.warning.", 13) == 0 && orphan_table[row_text].os != nullptr) {
    output_section_stmt* text = orphan_table[row_text].os;
    attach_input_section(&text->children, s, nullptr, text);
    return text;
  }

  const unsigned flags = relocatable ? s->flags : widened_flags(s);
  const int row = orphan_row_of(s, flags, elf_input);
  orphan_row* r = row >= 0 ? &orphan_table[row] : nullptr;
  output_section_stmt* after = r != nullptr ? r->os : nullptr;
  if (r != nullptr && after == nullptr) {
    if (r->name != nullptr)
      after = stmt_find_output_section(r->name, 0, false);
    else if (row == row_rel)
      after = relocation_place(elf_input ? s->elf_type == sht_rela : strncmp(name, ".rela", 5) == 0, dynamic);
  }
  if (after == nullptr) {
    section_type_test match = elf ? same_type : nullptr;
    if (r != nullptr) {
      by_flags_key key{row, flags, s->elf_type, s->elf_info};
      auto [it, made] = by_flags_found->try_emplace(key, nullptr);
      if (made)
        it->second = find_output_section_by_flags(s, flags, &r->os, match);
      after = it->second;
    } else {
      after = find_output_section_by_flags(s, flags, nullptr, match);
    }
  }
  if (after == nullptr)
    after = output_sections;
  return insert_orphan_section(s, name, constraint, after, r != nullptr ? &r->place : nullptr, nullptr, nullptr);
}

namespace
{

// Sizes the sections again after assignments moved; with relaxation on,
// once per pass the library runs (it asks for no more than one).
void relax_and_resize(bool need_layout)
{
  bool relaxing = link_info.relax >= 0 && link_info.relax < 2;
  if (!relaxing && !need_layout)
    return;
  if (relaxing)
    for (int pass = 0; pass < link_info.relaxation_passes; ++pass) {
      run_assignments(eval_phase_assign);
      reset_region_positions();
      size_all_sections(false);
    }
  run_assignments(eval_phase_assign);
  reset_region_positions();
  size_all_sections(true);
}

} // namespace

void kestrinelf_map_segments(bool need_layout)
{
  // The program headers the library will write take room before the first
  // section; when their number changes the layout is done again, at most
  // ten times, and after four passes only growth counts.
  for (int pass = 0;; ++pass) {
    relax_and_resize(need_layout);
    need_layout = false;
    if (!is_elf_file(library_link.output_bfd) || link_info.output_type == output_relocatable)
      return;
    uint64_t before = segment_header_size;
    segment_header_size = vusk_sizeof_headers(library_link.output_bfd, &library_link);
    if (pass > 0 && segment_header_size != before) {
      if (pass < 4 || segment_header_size > before)
        need_layout = true;
      else
        segment_header_size = before;
    }
    if (!need_layout)
      return;
    if (pass == 9)
      msg_error(_("%F%P: looping in map_segments"));
  }
}

void kestrinelf_after_parse()
{
  if (link_info.output_type == output_pie)
    link_info.dt_flags_1 |= df_1_pie;
  if ((link_info.output_type == output_executable || link_info.output_type == output_pie) &&
      link_info.no_dynamic_linker)
    link_info.dynamic_undefined_weak = 0;
  default_after_parse();
}

void kestrinelf_note_gnu_stack()
{
  if (link_info.execstack == link_info.noexecstack)
    return;
  vusk* first = nullptr;
  for (input_file_stmt* f = loaded_files; f != nullptr && first == nullptr; f = f->next_loaded)
    if (is_elf_object(lib_of(f)) && (lib_of(f)->flags & VUSK_DYNAMIC) == 0 && !f->flags.symbols_only)
      first = lib_of(f);
  if (first == nullptr)
    return;
  unsigned flags = SEC_READONLY | SEC_HAS_CONTENTS | SEC_IN_MEMORY | SEC_LINKER_CREATED;
  if (link_info.execstack)
    flags |= SEC_CODE;
  vusk_section* s = vusk_make_section_with_flags(first, ".note.GNU-stack", flags);
  if (s == nullptr)
    return;
  s->elf_type = 1;  // SHT_PROGBITS
  s->elf_flags = link_info.execstack ? 4 : 0;  // SHF_EXECINSTR
}

void kestrinelf_eh_frame_hdr()
{
  if (link_info.traditional_format)
    return;
  int link_kind = 0;
  vusk* home = nullptr;
  for (input_file_stmt* f = loaded_files; f != nullptr; f = f->next_loaded) {
    vusk* file = lib_of(f);
    if (file == nullptr || f->flags.symbols_only)
      continue;
    int kind = 0;
    for (vusk_section* s = file->sections; s != nullptr; s = s->next) {
      if (s->output_section != nullptr && vusk_is_abs_section(s->output_section))
        continue;
      if (strncmp(s->name, ".eh_frame_entry", 15) == 0) {
        kind = 2;
        break;
      }
      if (strcmp(s->name, ".eh_frame") == 0 && s->size > 8)
        kind = 1;
    }
    if (kind == 0)
      continue;
    if (link_kind == 0)
      link_kind = kind;
    else if (kind != link_kind)
      msg_error(_("%F%P: compact frame descriptions incompatible with DWARF2 .eh_frame from %pB\n"),
                file_ref(kind == 1 || home == nullptr ? file : home));
    if (home == nullptr && (kind == 2 || link_info.eh_frame_hdr_kind != 0) && is_elf_object(file))
      home = file;
  }
  if (link_kind == 2)
    link_info.eh_frame_hdr_kind = 2;
}

void kestrinelf_before_allocation(const char* audit, const char* depaudit, const char* default_interpreter)
{
  // The file header's symbol is the output's own: hidden, so a reference
  // never makes it dynamic, and defined while the sections are sized; its
  // kind is put back afterwards for the link to settle.
  vusk_link_hash_entry* ehdr = nullptr;
  vusk_link_hash_entry saved{};
  if (library_link.hash != nullptr && output_file != nullptr)
    vusk_elf_tls_setup(output_file, &library_link);
  if (library_link.hash != nullptr && link_info.output_type != output_relocatable) {
    ehdr = vusk_link_hash_lookup(library_link.hash, "__ehdr_start", false, false, true);
    if (ehdr != nullptr &&
        (ehdr->type == vusk_link_hash_new || ehdr->type == vusk_link_hash_undefined ||
         ehdr->type == vusk_link_hash_undefweak || ehdr->type == vusk_link_hash_common)) {
      constexpr unsigned char stv_internal = 1, stv_hidden = 2;
      if ((ehdr->elf_other & 3) != stv_internal)
        ehdr->elf_other = static_cast<unsigned char>((ehdr->elf_other & ~3u) | stv_hidden);
      saved = *ehdr;
      ehdr->type = vusk_link_hash_defined;
      ehdr->u.def.section = &vusk_abs_section;
      ehdr->u.def.value = 0;
    } else {
      ehdr = nullptr;
    }
  }

  kestrinelf_size_dynamic_sections(audit, depaudit, default_interpreter);

  // Link warnings: the text of each ".gnu.warning" section is reported
  // once, and the section itself takes no room in the output.
  for (input_file_stmt* f = loaded_files; f != nullptr; f = f->next_loaded) {
    vusk* file = lib_of(f);
    if (file == nullptr || f->flags.symbols_only || file->format != vusk_object)
      continue;
    vusk_section* s = vusk_get_section_by_name(file, ".gnu.warning");
    if (s == nullptr)
      continue;
    auto* text = static_cast<char*>(xmalloc(s->size + 1));
    if (!vusk_get_section_contents(file, s, text, 0, s->size))
      msg_error(_("%F%P: %pB: can't read contents of section .gnu.warning: %E\n"), file_ref(file));
    text[s->size] = '\0';
    library_callbacks.warning_seen(&library_link, text, nullptr, file, nullptr, 0);
    free(text);
    section_ref* ref = section_ref_of(s);
    if (ref->output_section != nullptr && ref->output_section->size >= s->size)
      ref->output_section->size -= s->size;
    ref->size = 0;
    s->size = 0;
    s->flags |= SEC_EXCLUDE | SEC_KEEP;
  }
  default_before_allocation();
  kestrinelf_size_dynsym_hash_dynstr();
  if (ehdr != nullptr) {
    ehdr->type = saved.type;
    ehdr->u = saved.u;
  }
}

bool kestrinelf_emit_ctf_early()
{
  return !is_elf_file(library_link.output_bfd);
}

} // namespace quarn::kestrin
