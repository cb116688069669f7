// The part of a relocatable object's layout and symbol adding that
// depends on the object alone, done in its read task: merged string
// sections split and hashed, COMDAT groups read with their signatures and
// members hashed, global symbol names hashed.

#include <algorithm>
#include <cstring>

#include "linker/core/bounded-name.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/input/object.h"
#include "linker/layout/ehframe-parse.h"
#include "linker/layout/kept-sections.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

namespace
{

// The record of section SHNDX in RECORDS, sorted by section, or null.
template<typename Record>
const Record*
find_by_shndx(const std::vector<Record>& records, unsigned int shndx)
{
  auto p = std::lower_bound(records.begin(), records.end(), shndx,
                            [](const Record& r, unsigned int key) { return r.shndx < key; });
  return p != records.end() && p->shndx == shndx ? &*p : nullptr;
}

} // namespace

const Prescanned_merge_section*
Layout_preparation::find_merge_section(unsigned int shndx) const
{
  return find_by_shndx(this->merge_sections, shndx);
}

const Prepared_group*
Layout_preparation::find_group(unsigned int shndx) const
{
  size_t i = this->next_group_;
  if (i < this->groups.size() && this->groups[i].shndx <= shndx)
    {
      while (i < this->groups.size() && this->groups[i].shndx < shndx)
        ++i;
      this->next_group_ = i;
      if (i < this->groups.size() && this->groups[i].shndx == shndx)
        return &this->groups[i];
      return nullptr;
    }
  return find_by_shndx(this->groups, shndx);
}

Layout_preparation::Layout_preparation() = default;
Layout_preparation::~Layout_preparation() = default;

void
Object::free_layout_preparation()
{
  Layout_preparation* prep = this->layout_prep_.get();
  if (prep != nullptr && prep->merges_wait_for_second_pass)
    {
      prep->merges_wait_for_second_pass = false;
      prep->groups = std::vector<Prepared_group>();
      prep->group_members = std::vector<unsigned int>();
      if (!prep->merge_sections.empty() || !prep->eh_frames.empty())
        return;
    }
  this->layout_prep_.reset();
}

std::unique_ptr<Parsed_eh_frame>
Object::take_parsed_eh_frame(unsigned int shndx, unsigned int reloc_shndx,
                             unsigned int reloc_type, uint64_t symbols_size,
                             uint64_t symbol_names_size)
{
  if (this->layout_prep_ == nullptr)
    return nullptr;
  std::vector<std::unique_ptr<Parsed_eh_frame>>& parsed = this->layout_prep_->eh_frames;
  auto p = std::lower_bound(parsed.begin(), parsed.end(), shndx,
                            [](const std::unique_ptr<Parsed_eh_frame>& e, unsigned int key) {
                              return e->shndx < key;
                            });
  if (p == parsed.end() || (*p)->shndx != shndx)
    return nullptr;
  std::unique_ptr<Parsed_eh_frame> taken = std::move(*p);
  parsed.erase(p);
  if (taken->reloc_shndx != reloc_shndx || taken->reloc_type != reloc_type
      || taken->symbols_size != symbols_size || taken->symbol_names_size != symbol_names_size)
    return nullptr;
  return taken;
}

bool
Object::take_prescanned_merge_strings(unsigned int shndx, unsigned int char_size,
                                      uint64_t length, uint64_t addralign,
                                      Merge_string_scan* scan)
{
  if (this->layout_prep_ == nullptr)
    return false;
  Prescanned_merge_section* m = const_cast<Prescanned_merge_section*>(
    this->layout_prep_->find_merge_section(shndx));
  if (m == nullptr || m->char_size != char_size || m->length != length
      || m->addralign != addralign || m->taken)
    return false;
  *scan = std::move(m->scan);
  m->taken = true;
  return true;
}

namespace
{

// Whether the layout will pool the section of this header, named NAME, as
// strings of single bytes (see Output_section::add_input_section).
template<int size, bool big_endian>
bool
is_byte_string_merge(const elf::Shdr<size, big_endian>& h, const char* name)
{
  if (h.get_sh_type() == elf::SHT_NOBITS || (h.get_sh_flags() & elf::SHF_COMPRESSED) != 0)
    return false;
  const uint64_t flags = h.get_sh_flags();
  if ((flags & elf::SHF_MERGE) != 0 && (flags & elf::SHF_STRINGS) != 0
      && h.get_sh_entsize() == 1)
    return true;
  return std::strcmp(name, ".debug_str") == 0;
}

// Takes the .eh_frame sections EH_FRAMES of OBJECT apart into PREP,
// with the relocation sections and symbol tables the layout will give.
template<int size, bool big_endian>
void
prepare_eh_frames(Sized_relobj_file<size, big_endian>* object, const Read_symbols_views* sd,
                  const unsigned char* pshdrs, const std::vector<unsigned int>& eh_frames,
                  Layout_preparation* prep)
{
  const int shdr_size = elf::Elf_sizes<size>::shdr_size;
  const unsigned int shnum = object->shnum();
  // As the layout finds them: the first relocation section that applies,
  // -1U when more do.
  std::vector<std::pair<unsigned int, unsigned int>> relocs(eh_frames.size(),
                                                            { 0, elf::SHT_NULL });
  for (unsigned int i = 1; i < shnum; ++i)
    {
      elf::Shdr<size, big_endian> h(pshdrs + static_cast<size_t>(i) * shdr_size);
      const unsigned int type = h.get_sh_type();
      if (type != elf::SHT_REL && type != elf::SHT_RELA)
        continue;
      const unsigned int target = object->elf_file()->adjust_shndx(h.get_sh_info());
      for (size_t k = 0; k < eh_frames.size(); ++k)
        if (eh_frames[k] == target)
          {
            if (relocs[k].first == 0)
              relocs[k] = std::make_pair(i, type);
            else
              relocs[k].first = -1U;
          }
    }

  const unsigned char* symbols = sd->symbols != nullptr ? sd->symbols->data() : nullptr;
  const uint64_t symbols_size = sd->symbols != nullptr ? sd->symbols_size : 0;
  const unsigned char* names = sd->symbol_names != nullptr ? sd->symbol_names->data() : nullptr;
  const uint64_t names_size = sd->symbol_names != nullptr ? sd->symbol_names_size : 0;
  prep->eh_frames.reserve(eh_frames.size());
  for (size_t k = 0; k < eh_frames.size(); ++k)
    {
      uint64_t length;
      const unsigned char* contents = object->section_contents(eh_frames[k], &length, false);
      std::unique_ptr<Parsed_eh_frame> parsed
        = parse_eh_frame_section(object, symbols, symbols_size, names, names_size, eh_frames[k],
                                 contents, length, relocs[k].first, relocs[k].second, true);
      if (parsed != nullptr)
        prep->eh_frames.push_back(std::move(parsed));
    }
}

} // namespace

template<int size, bool big_endian>
void
Sized_relobj_file<size, big_endian>::do_prepare_layout(Read_symbols_views* sd)
{
  const unsigned int shnum = this->shnum();
  if (sd->section_headers == nullptr || sd->section_names == nullptr || shnum == 0
      || shnum == -1U || this->input_file()->is_just_symbols())
    return;
  const General_options& options = link_parameters->options();
  const unsigned char* pshdrs = sd->section_headers->data();
  const char* pnames = reinterpret_cast<const char*>(sd->section_names->data());
  const uint64_t names_size = sd->section_names_size;

  // Collection and folding place merged sections in a second layout pass,
  // long after the object's views are gone; their splits wait for it.
  const bool second_pass = options.gc_sections() || options.icf_enabled();
  // Split on one thread, though, every object's pieces would wait for that
  // pass at once, above the memory the link frees meanwhile: there each
  // section is split when it is placed, and pooled and freed right after.
  const bool merges = !link_parameters->incremental_requested()
                      && !(second_pass && !options.threads());
  // Groups of -r output are copied, and their signature names need the
  // object's string table: only when the global symbols' names were read
  // from that table.
  // In a section-name table that ends in a NUL every name in it ends, so
  // no name needs its end searched for here; the groups read ahead rely on
  // that for their members' names.
  const bool names_end = names_size != 0 && pnames[names_size - 1] == '\0';
  const bool groups = !options.relocatable() && sd->symbol_names != nullptr && names_end;
  const Compressed_section_map* compressed = this->compressed_sections();

  Layout_preparation* prep = new Layout_preparation();
  if (groups)
    {
      // C++ objects have thousands of groups: room for all at once.
      size_t group_count = 0;
      uint64_t member_words = 0;
      for (unsigned int i = 1; i < shnum; ++i)
        {
          elf::Shdr<size, big_endian> h(pshdrs + static_cast<size_t>(i) * shdr_size);
          if (h.get_sh_type() == elf::SHT_GROUP && h.get_sh_size() >= 4)
            {
              ++group_count;
              member_words += h.get_sh_size() / 4 - 1;
            }
        }
      prep->groups.reserve(group_count);
      // A section belongs to one group at most: more words are bogus, and
      // no reason to reserve.
      if (member_words <= shnum)
        prep->group_members.reserve(static_cast<size_t>(member_words));
    }
  prep->merges_wait_for_second_pass = second_pass;
  // The .eh_frame sections the layout will hand to the merged table.
  const bool eh_frames
    = this->has_eh_frame() && !options.relocatable() && !link_parameters->incremental_requested();
  std::vector<unsigned int> eh_frame_sections;
  for (unsigned int i = 1; i < shnum; ++i)
    {
      elf::Shdr<size, big_endian> h(pshdrs + static_cast<size_t>(i) * shdr_size);
      const uint64_t name_offset = h.get_sh_name();
      const char* name = names_end ? (name_offset < names_size ? pnames + name_offset : nullptr)
                                   : bounded_name(pnames, names_size, name_offset);
      if (name == nullptr)
        continue;
      if (groups && h.get_sh_type() == elf::SHT_GROUP)
        this->prepare_group(sd, i, pshdrs, prep);
      else if (eh_frames && std::strcmp(name, ".eh_frame") == 0
               && is_eh_frame_candidate<size, big_endian>(
                   pshdrs + static_cast<size_t>(i) * shdr_size))
        eh_frame_sections.push_back(i);
      else if (merges && is_byte_string_merge(h, name)
               && (compressed == nullptr || compressed->count(i) == 0))
        {
          uint64_t length;
          const unsigned char* p = this->section_contents(i, &length, false);
          // Larger sections are refused by the merge, which reports them.
          if (length == 0 || length > 0x7fffffff)
            continue;
          prep->merge_sections.push_back(Prescanned_merge_section{ i, 1, length,
                                                                   h.get_sh_addralign(), false,
                                                                   {} });
          Prescanned_merge_section& m = prep->merge_sections.back();
          scan_merge_strings(reinterpret_cast<const char*>(p), length, m.addralign, &m.scan);
        }
    }
  if (!eh_frame_sections.empty())
    prepare_eh_frames(this, sd, pshdrs, eh_frame_sections, prep);
  if (!prep->merge_sections.empty() || !prep->groups.empty() || !prep->eh_frames.empty())
    this->set_layout_preparation(prep);
  else
    delete prep;

  if (sd->symbols != nullptr && sd->symbol_names != nullptr)
    {
      const uint64_t symsize = sd->symbols_size - sd->external_symbols_offset;
      if (symsize % sym_size == 0)
        Global_symbol_table::scan_global_names<size, big_endian>(
          sd->symbols->data() + sd->external_symbols_offset, symsize / sym_size,
          reinterpret_cast<const char*>(sd->symbol_names->data()), sd->symbol_names_size,
          &sd->global_names);
    }
}

template<int size, bool big_endian>
void
Sized_relobj_file<size, big_endian>::prepare_group(const Read_symbols_views* sd,
                                                   unsigned int shndx,
                                                   const unsigned char* pshdrs,
                                                   Layout_preparation* prep)
{
  // Only the plain case: anything amiss is left for the layout to report.
  const unsigned int shnum = this->shnum();
  elf::Shdr<size, big_endian> g(pshdrs + static_cast<size_t>(shndx) * shdr_size);
  const uint64_t group_size = g.get_sh_size();
  if (group_size < 4)
    return;
  const unsigned char* contents = this->get_view(g.get_sh_offset(), group_size, true, false);
  const uint32_t flags = elf::Swap<32, big_endian>::readval(contents);
  if ((flags & elf::GRP_COMDAT) == 0)
    return;
  const unsigned int symtab_shndx = this->elf_file()->adjust_shndx(g.get_sh_link());
  if (symtab_shndx == 0 || symtab_shndx != this->symtab_shndx_)
    return;
  elf::Shdr<size, big_endian> symshdr(pshdrs + static_cast<size_t>(symtab_shndx) * shdr_size);
  const unsigned int symndx = g.get_sh_info();
  if (symndx >= symshdr.get_sh_size() / sym_size)
    return;
  elf::Sym<size, big_endian> sym(this->get_view(
    symshdr.get_sh_offset() + static_cast<uint64_t>(symndx) * sym_size, sym_size, true, false));
  size_t signature_length;
  const char* signature
    = bounded_name(reinterpret_cast<const char*>(sd->symbol_names->data()),
                   sd->symbol_names_size, sym.get_st_name(), &signature_length);
  // A section symbol's group is named by its section.
  if (signature == nullptr || signature_length > UINT32_MAX
      || (signature_length == 0 && sym.get_st_type() == elf::STT_SECTION))
    return;

  // Member names are only checked to lie in the section-name table (which
  // ends in a NUL): most groups are refused, and a refused group's members
  // need neither their names' lengths nor hashes.
  const uint64_t names_size = sd->section_names_size;
  const uint64_t count = group_size / 4;
  std::vector<unsigned int>& members = prep->group_members;
  const size_t first = members.size();
  if (first + count > UINT32_MAX)
    return;
  for (uint64_t w = 1; w < count; ++w)
    {
      const unsigned int member
        = this->elf_file()->adjust_shndx(elf::Swap<32, big_endian>::readval(contents + w * 4));
      if (member >= shnum || member < shndx
          || elf::Shdr<size, big_endian>(pshdrs + static_cast<size_t>(member) * shdr_size)
                 .get_sh_name()
               >= names_size)
        {
          members.resize(first);
          return;
        }
      members.push_back(member);
    }
  prep->groups.push_back(Prepared_group{
      shndx, symndx, static_cast<uint32_t>(signature_length),
      Kept_section_table::hash(std::string_view(signature, signature_length)), signature,
      static_cast<uint32_t>(first), static_cast<uint32_t>(count - 1) });
}

#define QUARN_INSTANTIATE_OBJECT_PREPARE(size, big_endian)                                  \
  template void Sized_relobj_file<size, big_endian>::do_prepare_layout(Read_symbols_views*); \
  template void Sized_relobj_file<size, big_endian>::prepare_group(                         \
      const Read_symbols_views*, unsigned int, const unsigned char*, Layout_preparation*);

QUARN_INSTANTIATE_OBJECT_PREPARE(32, false)
QUARN_INSTANTIATE_OBJECT_PREPARE(32, true)
QUARN_INSTANTIATE_OBJECT_PREPARE(64, false)
QUARN_INSTANTIATE_OBJECT_PREPARE(64, true)

} // namespace quarn
