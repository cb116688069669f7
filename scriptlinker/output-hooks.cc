// The ELF output hooks both ARM emulations share: the after-parse flags,
// the stack note of a relocatable link, the frame-table kind of the
// inputs, link warnings carried in ".gnu.warning" sections, and the CTF
// timing.
#include "scriptlinker/output-hooks.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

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
  return file != nullptr && file->format == vusk_object && file->target != nullptr &&
         file->target->flavour == vusk_target_elf_flavour;
}

constexpr uint32_t sht_rela = 4, sht_note = 7, sht_rel = 9;

// The well-known output sections orphans follow, by kind, and the output
// section each row last took (later orphans of a row follow it).
struct orphan_row {
  const char* name;
  unsigned flags;
  output_section_stmt* os;
  output_section_stmt* last;
};
enum { row_text, row_rodata, row_tdata, row_data, row_bss, row_rel, row_interp, row_sdata, row_comment, row_count };
constexpr unsigned alloc_load = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS;
orphan_row orphan_table[row_count] = {
    {".text", alloc_load | SEC_READONLY | SEC_CODE, nullptr, nullptr},
    {".rodata", alloc_load | SEC_READONLY | SEC_DATA, nullptr, nullptr},
    {".tdata", alloc_load | SEC_DATA | SEC_THREAD_LOCAL, nullptr, nullptr},
    {".data", alloc_load | SEC_DATA, nullptr, nullptr},
    {".bss", SEC_ALLOC, nullptr, nullptr},
    {nullptr, alloc_load | SEC_READONLY | SEC_DATA, nullptr, nullptr},
    {".interp", alloc_load | SEC_READONLY | SEC_DATA, nullptr, nullptr},
    {".sdata", alloc_load | SEC_DATA, nullptr, nullptr},
    {".comment", SEC_HAS_CONTENTS, nullptr, nullptr},
};
bool orphan_table_ready;
// The size of the file and program headers at the last segment mapping.
uint64_t segment_header_size;

bool is_relocation_section(const vusk_section* s)
{
  return s->elf_type == sht_rel || s->elf_type == sht_rela;
}

bool may_share(const vusk_section* out, const vusk_section* s)
{
  if (out->flags == 0)
    return true;
  const unsigned mask = SEC_LOAD | SEC_ALLOC;
  if ((out->flags & mask) != (s->flags & mask))
    return false;
  if (link_info.output_type == output_relocatable && ((out->flags ^ s->flags) & SEC_EXCLUDE) != 0)
    return false;
  return true;
}

// After which statement a relocation section goes: the last allocated
// relocation section of its kind, but never past the dynamic or PLT ones.
output_section_stmt* relocation_place(bool rela)
{
  output_section_stmt *last = nullptr, *last_alloc = nullptr, *last_ro = nullptr;
  output_section_stmt *last_rel = nullptr, *last_rel_alloc = nullptr;
  for (output_section_stmt* os = output_sections; os != nullptr; os = os->next) {
    if (os == abs_section_stmt || os->constraint < 0)
      continue;
    const vusk_section* lib = os->bfd_section != nullptr ? os->bfd_section->lib : nullptr;
    if (strncmp(os->name, ".rel", 4) == 0) {
      bool is_rela = os->name[4] == 'a';
      const char* rest = os->name + (is_rela ? 5 : 4);
      if (strcmp(rest, ".dyn") == 0 || strcmp(rest, ".plt") == 0)
        break;
      if (last_rel == nullptr || is_rela == rela) {
        last_rel = os;
        if (lib != nullptr && (lib->flags & SEC_ALLOC) != 0)
          last_rel_alloc = os;
      }
    }
    last = os;
    if (lib != nullptr && (lib->flags & SEC_ALLOC) != 0) {
      last_alloc = os;
      if ((lib->flags & SEC_READONLY) != 0)
        last_ro = os;
    }
  }
  for (output_section_stmt* os : {last_rel_alloc, last_rel, last_ro, last_alloc, last})
    if (os != nullptr)
      return os;
  return nullptr;
}

int orphan_row_of(const vusk_section* s, unsigned flags)
{
  if ((flags & SEC_ALLOC) == 0)
    return (flags & SEC_DEBUGGING) != 0 ? -1 : row_comment;
  if ((flags & SEC_LOAD) != 0 && s->elf_type == sht_note)
    return row_interp;
  if ((flags & (SEC_LOAD | SEC_HAS_CONTENTS | SEC_THREAD_LOCAL)) == 0)
    return row_bss;
  if ((flags & SEC_THREAD_LOCAL) != 0)
    return row_tdata;
  if ((flags & SEC_READONLY) == 0)
    return row_data;
  if ((flags & SEC_LOAD) != 0 && is_relocation_section(s))
    return row_rel;
  if ((flags & SEC_CODE) == 0)
    return row_rodata;
  return row_text;
}

} // namespace

void kestrinelf_orphans_reset()
{
  for (orphan_row& r : orphan_table)
    r.os = r.last = nullptr;
  orphan_table_ready = false;
  segment_header_size = 0;
}

void* kestrinelf_place_orphan(void* section, const char* name, int constraint)
{
  auto* s = static_cast<vusk_section*>(section);
  bool relocatable = link_info.output_type == output_relocatable;
  if (!relocatable && link_info.combreloc && (s->flags & SEC_ALLOC) != 0 && is_relocation_section(s))
    name = s->elf_type == sht_rela ? ".rela.dyn" : ".rel.dyn";

  // An output section of the same name takes it when it may.
  if (constraint == 0) {
    output_section_stmt* without_section = nullptr;
    for (output_section_stmt* os = stmt_find_output_section(name, 0, false); os != nullptr;
         os = output_section_stmt_next(os, 0)) {
      constraint = SPECIAL;
      if (os->bfd_section != nullptr && os->bfd_section->lib != nullptr) {
        if (may_share(os->bfd_section->lib, s)) {
          lang_attach_orphan(os, s);
          return os;
        }
      } else if (os->bfd_section == nullptr) {
        without_section = os;
      }
    }
    if (without_section != nullptr) {
      lang_attach_orphan(without_section, s);
      return without_section;
    }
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
  // A ".gnu.warning.SYMBOL" section stays where its flags put it: the
  // library does not turn it into a warning on references to SYMBOL, so
  // in .text its text would only be bytes among the code.

  int row = orphan_row_of(s, s->flags);
  output_section_stmt* after = nullptr;
  if (row >= 0) {
    orphan_row& r = orphan_table[row];
    after = r.last != nullptr ? r.last : r.os;
    if (after == nullptr && row == row_rel)
      after = relocation_place(s->elf_type == sht_rela);
  }
  if (after == nullptr)
    after = lang_output_section_by_flags(s->flags);
  output_section_stmt* os = lang_insert_orphan(s, name, constraint, after);
  if (row >= 0)
    orphan_table[row].last = os;
  return os;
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
    const vusk* out = library_link.output_bfd;
    if (out == nullptr || out->target == nullptr || out->target->flavour != vusk_target_elf_flavour ||
        link_info.output_type == output_relocatable)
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
  const vusk* out = library_link.output_bfd;
  return !(out != nullptr && out->target != nullptr && out->target->flavour == vusk_target_elf_flavour);
}

} // namespace quarn::kestrin
