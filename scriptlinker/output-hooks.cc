// The ELF output hooks both ARM emulations share: the after-parse flags,
// the stack note of a relocatable link, the frame-table kind of the
// inputs, link warnings carried in ".gnu.warning" sections, and the CTF
// timing.
#include "scriptlinker/output-hooks.h"

#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "scriptlinker/emulation.h"
#include "scriptlinker/inputs.h"
#include "scriptlinker/messages.h"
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

} // namespace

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

void kestrinelf_before_allocation(const char*, const char*, const char*)
{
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
}

bool kestrinelf_emit_ctf_early()
{
  const vusk* out = library_link.output_bfd;
  return !(out != nullptr && out->target != nullptr && out->target->flavour == vusk_target_elf_flavour);
}

} // namespace quarn::kestrin
