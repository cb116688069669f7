// The dynamic sections of an output: making them in the link's first
// object, sizing .dynamic and filling every dynamic section's contents at
// the final link.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "elf/elf.h"
#include "libvusk/dyn-internal.h"
#include "libvusk/internal.h"

namespace quarn
{
namespace vusk_impl
{

// Made on first use and kept by a shared pointer in the file data, so every source file reaches
// the same state and later calls return the same object.
Dyn_state&
dyn_state(vusk* output)
{
  std::shared_ptr<Dyn_state>& d = output->data->dyn;
  if (!d)
    d = std::make_shared<Dyn_state>();
  return *d;
}

// Never creates the state, so a const caller asking before any dynamic work gets null and treats
// it as having no GOT, PLT or sections.
const Dyn_state*
find_dyn_state(const vusk* output)
{
  return output == nullptr || output->data == nullptr ? nullptr : output->data->dyn.get();
}

const char*
needed_name(vusk* file)
{
  // The loader looks for the name the library gives itself; the name it
  // was found by serves only a library without one.
  if (const char* n = vusk_elf_get_dt_soname(file))
    return n;
  if (const char* n = vusk_elf_get_dt_needed_name(file))
    return n;
  // Last resort: the path the library was opened by.
  return file->filename;
}

// Only defined and weak-defined entries have an address. In an absolute section the value is the
// address itself. A section that is its own output section adds its vma directly, without
// section_address's output offset.
uint64_t
symbol_address(const vusk_link_hash_entry* h)
{
  if (h->type != vusk_link_hash_defined && h->type != vusk_link_hash_defweak)
    return 0;
  const vusk_section* sec = h->u.def.section;
  if (vusk_is_abs_section(sec))
    return h->u.def.value;
  if (sec->output_section == sec)
    return sec->vma + h->u.def.value;
  return section_address(sec) + h->u.def.value;
}

}  // namespace vusk_impl
}  // namespace quarn

namespace
{

using namespace quarn::elf;
using namespace quarn::vusk_impl;

// Every made section is allocated, loaded, kept in memory and kept, so nothing removes it before
// sizing decides; drop clears SEC_KEEP from the ones that end up empty.
constexpr unsigned int made_flags
    = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_IN_MEMORY | SEC_LINKER_CREATED | SEC_KEEP;

// Returns null when the section can't be made. SHF_WRITE is set only when FLAGS lacks
// SEC_READONLY, so of the sections made here only .dynamic is writable.
vusk_section*
make(vusk* home, const char* name, unsigned int flags, uint32_t type, uint64_t entsize,
     unsigned int align_power)
{
  vusk_section* s = vusk_make_section_with_flags(home, name, flags);
  if (s == nullptr)
    return nullptr;
  s->elf_type = type;
  s->elf_entsize = entsize;
  s->alignment_power = align_power;
  s->elf_flags = SHF_ALLOC | ((flags & SEC_READONLY) == 0 ? SHF_WRITE : 0);
  return s;
}

bool
is_shared_library(const vusk* file)
{
  // A shared library is an object-format file marked dynamic.
  return file->format == vusk_object && (file->flags & VUSK_DYNAMIC) != 0;
}

// Whether a shared library earns a DT_NEEDED entry.
bool
library_is_needed(vusk* file)
{
  // A library marked no-needed never earns one; an as-needed library earns one only if the link
  // used it; any other library always does.
  int dyn_class = vusk_elf_get_dyn_lib_class(file);
  if ((dyn_class & DYN_NO_NEEDED) != 0)
    return false;
  return (dyn_class & DYN_AS_NEEDED) == 0 || vusk_elf_dyn_lib_used(file);
}

// Drops a section nothing will fill: no size, and out of the output.
void
drop(vusk_section*& s)
{
  // The caller's pointer is cleared as well, so later steps such as add_at and
  // dynamic_section_links skip the section.
  if (s == nullptr)
    return;
  s->size = 0;
  s->flags |= SEC_EXCLUDE;
  s->flags &= ~SEC_KEEP;
  s = nullptr;
}

// The loader a program of OUTPUT's machine runs under when the command
// line names none; null when there is no usual one.
const char*
default_interpreter(const vusk* output, const Dyn_state& dyn)
{
  const vusk_file_data* d = output->data;
  switch (d->e_machine)
    {
    case EM_ARM:
      {
        // The flag is read from the output's header flags or the home object's, so either one
        // having it selects the hard-float loader.
        constexpr uint32_t hard_float = 0x400;
        uint32_t flags = d->e_flags | dyn.home->data->e_flags;
        return (flags & hard_float) != 0 ? "/lib/ld-linux-armhf.so.3" : "/lib/ld-linux.so.3";
      }
    case EM_AARCH64:
      return "/lib/ld-linux-aarch64.so.1";
    case EM_386:
      return "/lib/ld-linux.so.2";
    case EM_X86_64:
      return "/lib64/ld-linux-x86-64.so.2";
    default:
      return nullptr;
    }
}

void
add(Dyn_state& dyn, int64_t tag, uint64_t value)
{
  dyn.entries.push_back(Dyn_entry{tag, value, nullptr, false, false});
}

// An absent or dropped section adds no entry, so its tag never appears.
void
add_at(Dyn_state& dyn, int64_t tag, const vusk_section* at)
{
  if (at != nullptr)
    dyn.entries.push_back(Dyn_entry{tag, 0, at, false, false});
}

// Empty text adds nothing. Otherwise the value is the string's offset in .dynstr, which puts the
// name into the table being sized.
void
add_string(Dyn_state& dyn, int64_t tag, const std::string& text)
{
  if (!text.empty())
    add(dyn, tag, dyn.strings.add(text.c_str()));
}

// The entries of .dynamic, in the order the loader's tools show them.
// Some are only known at the final link (the array sections, the init and
// fini functions); they get slots now and DT_NULL when absent.
void
lay_out_dynamic(vusk* output, vusk_link_info* info, Dyn_state& dyn)
{
  const vusk_elf_dynamic_settings* set = info->dynamic;
  dyn.entries.clear();
  for (const std::string& n : dyn.needed)
    add_string(dyn, DT_NEEDED, n);
  add_string(dyn, DT_SONAME, dyn.soname);
  add_string(dyn, DT_FILTER, dyn.filter);
  for (const std::string& a : dyn.aux_filters)
    add_string(dyn, DT_AUXILIARY, a);
  add_string(dyn, set->new_dtags ? DT_RUNPATH : DT_RPATH, dyn.rpath);
  add_string(dyn, DT_AUDIT, dyn.audit);
  add_string(dyn, DT_DEPAUDIT, dyn.depaudit);
  // Slots of DT_INIT, DT_FINI and the three arrays with their sizes.
  for (int i = 0; i < 8; ++i)
    add(dyn, -1, 0);
  add_at(dyn, DT_HASH, dyn.hash);
  add_at(dyn, DT_GNU_HASH, dyn.gnu_hash);
  add_at(dyn, DT_STRTAB, dyn.dynstr);
  add_at(dyn, DT_SYMTAB, dyn.dynsym);
  add(dyn, DT_STRSZ, 0);  // the table's size, final once sizing ends
  // An ELF symbol entry is 16 bytes in a 32-bit file and 24 in a 64-bit one.
  add(dyn, DT_SYMENT, output->data->elf_size == 32 ? 16 : 24);
  // Only executables get DT_DEBUG, whose value the loader fills at run time.
  if (!info->shared)
    add(dyn, DT_DEBUG, 0);
  if (dyn.reldyn != nullptr)
    {
      // A REL entry is two words (offset, info) and a RELA entry three (plus the addend). Example:
      // 10 RELA records in a 64-bit output give DT_RELASZ 240 and DT_RELAENT 24.
      int word = output->data->elf_size / 8;
      uint64_t ent = dyn.rela ? 3 * word : 2 * word;
      add_at(dyn, dyn.rela ? DT_RELA : DT_REL, dyn.reldyn);
      add(dyn, dyn.rela ? DT_RELASZ : DT_RELSZ, dyn.relocs.size() * ent);
      add(dyn, dyn.rela ? DT_RELAENT : DT_RELENT, ent);
      // Counts records with no symbol and the target's relative type, the same test
      // write_dynamic_relocs uses to put them first, so the count covers exactly the leading
      // group.
      size_t relative = 0;
      for (const Dyn_reloc& r : dyn.relocs)
        relative += r.entry == nullptr && r.type == dyn.relative_type;
      if (relative != 0)
        add(dyn, dyn.rela ? DT_RELACOUNT : DT_RELCOUNT, relative);
    }
  // The PLT tags appear only when there are PLT records, and DT_PLTGOT is left out when no backend
  // set its section.
  if (!dyn.plt_relocs.empty())
    {
      int word = output->data->elf_size / 8;
      add_at(dyn, DT_PLTGOT, dyn.pltgot);
      add(dyn, DT_PLTRELSZ, dyn.plt_relocs.size() * (dyn.rela ? 3 : 2) * word);
      add(dyn, DT_PLTREL, dyn.rela ? DT_RELA : DT_REL);
      add_at(dyn, DT_JMPREL, dyn.relplt);
    }
  // Relocations into read-only contents make the loader write there.
  bool text_relocs = false;
  // Each record has a section, because record refuses one without.
  for (const std::vector<Dyn_reloc>* list : {&dyn.relocs, &dyn.plt_relocs})
    for (const Dyn_reloc& r : *list)
      text_relocs |= (r.section->flags & SEC_READONLY) != 0;
  // A library bound to its own definitions tells the loader so.
  bool symbolic = info->shared && set->symbolic;
  // DT_FLAGS merges the settings' flags with the derived TEXTREL, STATIC_TLS and SYMBOLIC bits;
  // DT_SYMBOLIC and DT_TEXTREL also appear as tags of their own.
  uint64_t flags = set->dt_flags | (text_relocs ? DF_TEXTREL : 0)
                   | (dyn.static_tls ? DF_STATIC_TLS : 0) | (symbolic ? DF_SYMBOLIC : 0);
  if (symbolic)
    add(dyn, DT_SYMBOLIC, 0);
  if (text_relocs)
    add(dyn, DT_TEXTREL, 0);
  uint64_t flags_1 = set->dt_flags_1;
  // DF_1_PIE marks only a position-independent executable, never a shared library.
  if (set->pie && !info->shared)
    flags_1 |= DF_1_PIE;
  if (flags != 0)
    add(dyn, DT_FLAGS, flags);
  if (flags_1 != 0)
    add(dyn, DT_FLAGS_1, flags_1);
  add_at(dyn, DT_VERSYM, dyn.versym);
  if (dyn.verdef != nullptr)
    {
      add_at(dyn, DT_VERDEF, dyn.verdef);
      add(dyn, DT_VERDEFNUM, dyn.verdef_count);
    }
  if (dyn.verneed != nullptr)
    {
      add_at(dyn, DT_VERNEED, dyn.verneed);
      add(dyn, DT_VERNEEDNUM, dyn.verneed_files);
    }
  // One DT_NULL ends the table, followed by spare_dynamic_tags more, all of which count toward the
  // section's size.
  add(dyn, DT_NULL, 0);
  for (unsigned int i = 0; i < set->spare_dynamic_tags; ++i)
    add(dyn, DT_NULL, 0);
  // The size is entries times two words, and it includes the eight reserved slots, so
  // write_dynamic's table always fills it exactly. Example: 20 entries in a 64-bit output make 320
  // bytes.
  int word = output->data->elf_size / 8;
  dyn.dynamic_section->size = dyn.entries.size() * 2 * word;
}

// The address of NAME when the link's objects define it.
bool
defined_here(vusk_link_info* info, const char* name, uint64_t* address)
{
  // Only a regular definition counts. A null name, an unknown name, an undefined one or one
  // defined by a dynamic object gives false, and its slot stays unfilled.
  if (name == nullptr)
    return false;
  vusk_link_hash_entry* h = vusk_link_hash_lookup(info->hash, name, false, false, true);
  if (h == nullptr || h->def_dynamic
      || (h->type != vusk_link_hash_defined && h->type != vusk_link_hash_defweak))
    return false;
  *address = symbol_address(h);
  return true;
}

// Returns the first output section of NAME that is kept and not empty, so an empty array section
// earns no tags.
const vusk_section*
output_section_named(const vusk* output, const char* name)
{
  for (const vusk_section* s = output->sections; s != nullptr; s = s->next)
    if ((s->flags & SEC_EXCLUDE) == 0 && s->size != 0 && strcmp(s->name, name) == 0)
      return s;
  return nullptr;
}

// Fills the reserved slots with whichever of init, fini and the three arrays exist (at most eight
// values, one per slot), gives section-based entries their final addresses and takes DT_STRSZ from
// the finished string table.
template<int size, bool big_endian>
bool
write_dynamic(vusk* output, vusk_link_info* info, Dyn_state& dyn)
{
  const vusk_elf_dynamic_settings* set = info->dynamic;
  // The slots reserved for what only now is known.
  std::vector<std::pair<int64_t, uint64_t>> late;
  uint64_t address;
  if (defined_here(info, set->init_function, &address))
    late.emplace_back(DT_INIT, address);
  if (defined_here(info, set->fini_function, &address))
    late.emplace_back(DT_FINI, address);
  static const struct { const char* name; int64_t tag, size_tag; bool executable_only; } arrays[]
      = {{".preinit_array", DT_PREINIT_ARRAY, DT_PREINIT_ARRAYSZ, true},
         {".init_array", DT_INIT_ARRAY, DT_INIT_ARRAYSZ, false},
         {".fini_array", DT_FINI_ARRAY, DT_FINI_ARRAYSZ, false}};
  for (const auto& a : arrays)
    {
      const vusk_section* s = output_section_named(output, a.name);
      // DT_PREINIT_ARRAY is for executables only, so a shared library skips it even when the
      // section exists.
      if (s == nullptr || (a.executable_only && info->shared))
        continue;
      late.emplace_back(a.tag, s->vma);
      late.emplace_back(a.size_tag, s->size);
    }
  std::vector<std::pair<int64_t, uint64_t>> out;
  size_t next_late = 0;
  for (const Dyn_entry& e : dyn.entries)
    {
      // A reserved slot takes the next late value, or is skipped when none are left; the skipped
      // slots come back as DT_NULL at the end. Example: with only DT_INIT and .init_array known,
      // three slots are filled and five extra DT_NULL entries close the table.
      if (e.tag == -1)
        {
          if (next_late < late.size())
            out.push_back(late[next_late++]);
          continue;
        }
      uint64_t value = e.value;
      if (e.at != nullptr)
        value = section_address(e.at);
      if (e.tag == DT_STRSZ)
        value = dyn.strings.bytes().size();
      out.emplace_back(e.tag, value);
    }
  // Unused slots end the table as more DT_NULL entries.
  while (out.size() < dyn.entries.size())
    out.emplace_back(DT_NULL, 0);
  std::vector<unsigned char> bytes(dyn.dynamic_section->size);
  const int word = size / 8;
  for (size_t i = 0; i < out.size(); ++i)
    {
      // Each entry is two words, the tag and then the value, in the output's byte order.
      Swap<size, big_endian>::writeval(bytes.data() + 2 * word * i, out[i].first);
      Swap<size, big_endian>::writeval(bytes.data() + 2 * word * i + word, out[i].second);
    }
  return vusk_set_section_contents(dyn.home, dyn.dynamic_section, bytes.data(), 0, bytes.size());
}

}  // namespace

// Sections are made in the home, the first relocatable object input. For a relocatable link,
// without dynamic settings or without such an input, nothing is made and the call still succeeds.
bool
vusk_elf_create_dynamic_sections(vusk* output, vusk_link_info* info)
{
  if (info->relocatable || info->dynamic == nullptr)
    return true;
  // Shared inputs are only noted here, because any one of them makes the output dynamic.
  vusk* home = nullptr;
  bool shared_inputs = false;
  for (vusk* f = info->input_bfds; f != nullptr; f = f->link_next)
    {
      if (f->format != vusk_object || f->data == nullptr)
        continue;
      if (is_shared_library(f))
        shared_inputs = true;
      else if (home == nullptr && f->data->e_type == ET_REL)
        home = f;
    }
  if (home == nullptr)
    return true;
  Dyn_state& dyn = dyn_state(output);
  dyn.home = home;
  const vusk_elf_dynamic_settings* set = info->dynamic;
  const unsigned int ro = made_flags | SEC_READONLY | SEC_DATA;
  // .eh_frame_hdr is made before the dynamic test, so a static link can have one too.
  if (set->eh_frame_hdr)
    dyn.eh_frame_hdr = make(home, ".eh_frame_hdr", ro, SHT_PROGBITS, 0, 2);
  // --export-dynamic alone leaves a program without shared libraries static.
  dyn.dynamic = info->shared || set->pie || shared_inputs;
  if (!dyn.dynamic)
    return true;
  int word_power = output->data->elf_size == 32 ? 2 : 3;
  int symsize = output->data->elf_size == 32 ? 16 : 24;
  // Only a program that uses a dynamic linker gets .interp; sizing fills it unless its contents
  // were already given.
  if (!info->shared && !set->no_dynamic_linker)
    dyn.interp = make(home, ".interp", ro, SHT_PROGBITS, 0, 0);
  if (set->sysv_hash)
    dyn.hash = make(home, ".hash", ro, SHT_HASH, 4, 2);
  if (set->gnu_hash)
    dyn.gnu_hash = make(home, ".gnu.hash", ro, SHT_GNU_HASH, 0, word_power);
  dyn.dynsym = make(home, ".dynsym", ro, SHT_DYNSYM, symsize, word_power);
  dyn.dynstr = make(home, ".dynstr", ro, SHT_STRTAB, 0, 0);
  dyn.versym = make(home, ".gnu.version", ro, SHT_GNU_versym, 2, 1);
  dyn.verdef = make(home, ".gnu.version_d", ro, SHT_GNU_verdef, 0, word_power);
  dyn.verneed = make(home, ".gnu.version_r", ro, SHT_GNU_verneed, 0, word_power);
  // Without a target's word, 64-bit outputs take addends in the record.
  if (dyn.relative_type == 0)
    dyn.rela = output->data->elf_size == 64;
  int word = output->data->elf_size / 8;
  dyn.reldyn = make(home, dyn.rela ? ".rela.dyn" : ".rel.dyn", ro, dyn.rela ? SHT_RELA : SHT_REL,
                    (dyn.rela ? 3 : 2) * word, word_power);
  dyn.relplt = make(home, dyn.rela ? ".rela.plt" : ".rel.plt", ro, dyn.rela ? SHT_RELA : SHT_REL,
                    (dyn.rela ? 3 : 2) * word, word_power);
  dyn.dynamic_section
      = make(home, ".dynamic", made_flags | SEC_DATA, SHT_DYNAMIC, 2 * word, word_power);
  // Only the three sections every dynamic output needs can fail the call; an optional one that
  // wasn't made stays null and is skipped later.
  return dyn.dynsym != nullptr && dyn.dynstr != nullptr && dyn.dynamic_section != nullptr;
}

// Stores the command's names (a null name becomes empty, so it gets no tag) and builds the
// DT_NEEDED list in input order without repeated names, then returns .interp so the caller can
// fill it. Example: two inputs whose soname is libc.so.6 give one entry.
bool
vusk_elf_size_dynamic_sections(vusk* output, const char* soname, const char* rpath,
                               const char* filter, const char* audit, const char* depaudit,
                               const char* const* aux_filters, vusk_link_info* info,
                               vusk_section** interp)
{
  if (interp != nullptr)
    *interp = nullptr;
  Dyn_state* dyn = output->data->dyn.get();
  if (dyn == nullptr || !dyn->dynamic)
    return true;
  dyn->soname = soname != nullptr ? soname : "";
  dyn->rpath = rpath != nullptr ? rpath : "";
  dyn->filter = filter != nullptr ? filter : "";
  dyn->audit = audit != nullptr ? audit : "";
  dyn->depaudit = depaudit != nullptr ? depaudit : "";
  dyn->aux_filters.clear();
  // AUX_FILTERS is a null-terminated array; a null array adds nothing.
  for (const char* const* a = aux_filters; a != nullptr && *a != nullptr; ++a)
    dyn->aux_filters.push_back(*a);
  dyn->needed.clear();
  for (vusk* f = info->input_bfds; f != nullptr; f = f->link_next)
    if (is_shared_library(f) && library_is_needed(f))
      {
        std::string name = needed_name(f);
        bool seen = false;
        for (const std::string& n : dyn->needed)
          seen |= n == name;
        if (!seen)
          dyn->needed.push_back(name);
      }
  if (interp != nullptr)
    *interp = dyn->interp;
  return true;
}

// The steps run in a fixed order: symbols are chosen before their versions and tables are sized,
// and the relocation sections take their sizes from the record counts before .dynamic lays out its
// entries.
bool
vusk_elf_size_dynsym_hash_dynstr(vusk* output, vusk_link_info* info)
{
  Dyn_state* dyn = output->data->dyn.get();
  if (dyn == nullptr)
    return true;
  if (dyn->eh_frame_hdr != nullptr)
    {
      // The header takes 12 bytes and each FDE 8 more; with no FDEs the section is dropped.
      // Example: 100 FDEs make 812 bytes.
      dyn->fde_count = count_eh_frame_fdes(info);
      if (dyn->fde_count == 0)
        drop(dyn->eh_frame_hdr);
      else
        dyn->eh_frame_hdr->size = 12 + 8 * dyn->fde_count;
    }
  if (!dyn->dynamic)
    return true;
  // A size already set means the caller supplied the loader's name. Otherwise the machine's usual
  // name is written with its terminating zero, or the section is dropped when the machine has
  // none.
  if (dyn->interp != nullptr && dyn->interp->size == 0)
    {
      const char* name = default_interpreter(output, *dyn);
      if (name == nullptr)
        drop(dyn->interp);
      else
        {
          dyn->interp->size = strlen(name) + 1;
          vusk_set_section_contents(dyn->home, dyn->interp, name, 0, dyn->interp->size);
        }
    }
  choose_dynamic_symbols(output, info, *dyn);
  size_versions(output, info, *dyn);
  size_symbol_tables(output, info, *dyn);
  int word = output->data->elf_size / 8;
  // The sizes are fixed here from the current counts; the final write fails on any record count
  // that differs from them.
  if (dyn->relocs.empty())
    drop(dyn->reldyn);
  else
    dyn->reldyn->size = dyn->relocs.size() * (dyn->rela ? 3 : 2) * word;
  if (dyn->plt_relocs.empty())
    drop(dyn->relplt);
  else
    dyn->relplt->size = dyn->plt_relocs.size() * (dyn->rela ? 3 : 2) * word;
  lay_out_dynamic(output, info, *dyn);
  // .dynstr is complete only once .dynamic has put its names in.
  dyn->dynstr->size = dyn->strings.bytes().size();
  return true;
}

bool
vusk_elf_record_link_assignment(vusk* output, vusk_link_info* info, const char* name,
                                bool provide, bool hidden)
{
  (void) output;
  if (info->hash == nullptr)
    return true;
  // The script defines the name later; only one the link already knows
  // (a reference) can be marked now.
  vusk_link_hash_entry* h = vusk_link_hash_lookup(info->hash, name, false, false, false);
  // A PROVIDE whose entry is still new is left as it is.
  if (h == nullptr || (provide && h->type == vusk_link_hash_new))
    return true;
  // A hidden assignment keeps the name out of the dynamic symbols.
  if (hidden)
    h->elf_other = static_cast<unsigned char>((h->elf_other & ~3u) | STV_HIDDEN);
  return true;
}

vusk_section*
vusk_elf_tls_setup(vusk* output, vusk_link_info* info)
{
  // The writer makes PT_TLS over the thread-local output sections; the
  // first of them starts the template.
  (void) info;
  // Returns null when no thread-local section exists or all of them are excluded.
  for (vusk_section* s = output->sections; s != nullptr; s = s->next)
    if ((s->flags & (SEC_THREAD_LOCAL | SEC_EXCLUDE)) == SEC_THREAD_LOCAL)
      return s;
  return nullptr;
}

namespace quarn
{
namespace vusk_impl
{

// Writes the symbol tables, then the relocations, then .dynamic, and stops at the first failure. A
// static output or a link without dynamic settings writes nothing.
bool
finish_dynamic_sections(vusk* output, vusk_link_info* info, const Output_index& output_index)
{
  Dyn_state* dyn = output->data->dyn.get();
  if (dyn == nullptr || !dyn->dynamic || info->dynamic == nullptr)
    return true;
  if (!write_symbol_tables(output, info, *dyn, output_index) || !write_dynamic_relocs(output, *dyn))
    return false;
  const vusk_file_data* d = output->data;
  if (d->elf_size == 32)
    return d->big_endian ? write_dynamic<32, true>(output, info, *dyn)
                         : write_dynamic<32, false>(output, info, *dyn);
  return d->big_endian ? write_dynamic<64, true>(output, info, *dyn)
                       : write_dynamic<64, false>(output, info, *dyn);
}

std::vector<Link_fix>
dynamic_section_links(const vusk* output)
{
  std::vector<Link_fix> fixes;
  const Dyn_state* dyn = find_dyn_state(output);
  if (dyn == nullptr || !dyn->dynamic)
    return fixes;
  auto fix = [&](const vusk_section* of, const vusk_section* link, uint32_t info) {
    if (of != nullptr)
      fixes.push_back(Link_fix{of, link, info});
  };
  // sh_info 1 on .dynsym means only the null symbol 0 is local. The version sections carry their
  // entry counts in sh_info, and each table links to the table its indices point into.
  fix(dyn->dynsym, dyn->dynstr, 1);
  fix(dyn->hash, dyn->dynsym, 0);
  fix(dyn->gnu_hash, dyn->dynsym, 0);
  fix(dyn->versym, dyn->dynsym, 0);
  fix(dyn->verdef, dyn->dynstr, dyn->verdef_count);
  fix(dyn->verneed, dyn->dynstr, dyn->verneed_files);
  fix(dyn->dynamic_section, dyn->dynstr, 0);
  fix(dyn->reldyn, dyn->dynsym, 0);
  fix(dyn->relplt, dyn->dynsym, 0);
  return fixes;
}

}  // namespace vusk_impl
}  // namespace quarn

namespace quarn
{
namespace vusk_impl
{

namespace
{

// Gives the output section that will hold S, or null when S or that output section is excluded, S
// is empty, unplaced or absolute, so no segment is made for it.
const vusk_section*
placed(const vusk_section* s)
{
  if (s == nullptr || (s->flags & SEC_EXCLUDE) != 0 || s->size == 0 || s->output_section == nullptr
      || vusk_is_abs_section(s->output_section) || (s->output_section->flags & SEC_EXCLUDE) != 0)
    return nullptr;
  return s->output_section;
}

}  // namespace

// For a static output only .eh_frame_hdr is looked at. The relro segment follows the setting, and
// .got counts as relro only under immediate binding (DF_BIND_NOW or DF_1_NOW).
Dyn_segments
dynamic_segments(const vusk* output, const vusk_link_info* info)
{
  Dyn_segments seg;
  const Dyn_state* dyn = find_dyn_state(output);
  if (dyn == nullptr || info->relocatable)
    return seg;
  seg.eh_frame_hdr = placed(dyn->eh_frame_hdr);
  if (!dyn->dynamic || info->dynamic == nullptr)
    return seg;
  seg.interp = placed(dyn->interp);
  seg.dynamic = placed(dyn->dynamic_section);
  seg.relro = info->dynamic->relro;
  seg.got_is_relro = (info->dynamic->dt_flags & DF_BIND_NOW) != 0
                     || (info->dynamic->dt_flags_1 & DF_1_NOW) != 0;
  return seg;
}

unsigned int
dynamic_segment_count(const vusk* output, const vusk_link_info* info)
{
  const Dyn_state* dyn = find_dyn_state(output);
  if (dyn == nullptr || info->relocatable)
    return 0;
  auto sized = [](const vusk_section* s) {
    return s != nullptr && (s->flags & SEC_EXCLUDE) == 0 && s->size != 0;
  };
  unsigned int count = sized(dyn->eh_frame_hdr);
  if (dyn->dynamic && info->dynamic != nullptr)
    count += 2 * sized(dyn->interp) + sized(dyn->dynamic_section) + info->dynamic->relro;
  return count;
}

// Compares whole names, so a suffixed name such as .data.rel.ro.local does not match; .got joins
// only when the GOT is bound at load time.
bool
is_relro_section(const char* name, bool got_is_relro)
{
  static const char* const names[]
      = {".tdata", ".tbss", ".preinit_array", ".init_array", ".fini_array", ".ctors",
         ".dtors", ".jcr", ".data.rel.ro", ".dynamic"};
  for (const char* n : names)
    if (strcmp(name, n) == 0)
      return true;
  return got_is_relro && strcmp(name, ".got") == 0;
}

}  // namespace vusk_impl
}  // namespace quarn
