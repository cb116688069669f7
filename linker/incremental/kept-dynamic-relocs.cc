// The dynamic relocations of unchanged objects during an update. The
// previous output's dynamic relocation section is written again from
// scratch, so the records whose places lie in unchanged objects' sections
// are found there and added again, against the symbols that now stand for
// their old ones.
#include "linker/incremental/sized-binary.h"

#include <algorithm>
#include <cstring>

#include "elf/x86_64.h"
#include "linker/core/parameters.h"
#include "linker/output/output.h"
#include "linker/reloc/target.h"
#include "linker/symbols/symbol.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

template<int size, bool big_endian>
const char*
Sized_incremental_binary<size, big_endian>::find_kept_dynamic_relocs()
{
  const Reader& r = this->reader_;
  static const char* const refused
    = _("in-place update of an output whose unchanged objects have dynamic relocations "
        "is not supported");

  // The unchanged objects that the previous link gave dynamic relocations.
  auto holds_places = [this](unsigned int i) {
    return this->is_object_entry(i) && !this->input_changed(i) && this->block_word(i, 5) != 0;
  };
  std::vector<uint32_t> wanted(r.input_count(), 0);
  bool any = false;
  for (unsigned int i = 0; i < r.input_count(); ++i)
    if (holds_places(i))
      {
        wanted[i] = this->block_word(i, 5);
        any = true;
      }
  if (!any)
    return nullptr;

  // The dynamic relocation section, by its name.
  const unsigned char* names = this->file_->data() + r.sh_offset(r.shstrndx());
  const uint64_t names_size = r.sh_size(r.shstrndx());
  unsigned int rela = 0;
  for (unsigned int i = 1; i < r.shnum() && rela == 0; ++i)
    {
      const uint64_t name = r.sh_name(i);
      static const char wanted_name[] = ".rela.dyn";
      if (r.sh_type(i) == elf::SHT_RELA && name + sizeof wanted_name <= names_size
          && memcmp(names + name, wanted_name, sizeof wanted_name) == 0)
        rela = i;
    }
  if (rela == 0 || !this->file_->contains(r.sh_offset(rela), r.sh_size(rela)))
    return refused;
  const unsigned int dynsym = static_cast<unsigned int>(r.sh_link(rela));
  if (dynsym == 0 || dynsym >= r.shnum() || r.sh_type(dynsym) != elf::SHT_DYNSYM
      || !this->file_->contains(r.sh_offset(dynsym), r.sh_size(dynsym)))
    return refused;
  const unsigned int dynstr = static_cast<unsigned int>(r.sh_link(dynsym));
  if (dynstr == 0 || dynstr >= r.shnum()
      || !this->file_->contains(r.sh_offset(dynstr), r.sh_size(dynstr)))
    return refused;
  const unsigned char* strings = this->file_->data() + r.sh_offset(dynstr);
  const uint64_t strings_size = r.sh_size(dynstr);
  const uint64_t dynsym_count = r.sh_size(dynsym) / sym_size;

  const int rela_size = elf::Rela<size, big_endian>::record_size;
  const uint64_t count = r.sh_size(rela) / rela_size;
  const unsigned char* const records = this->file_->data() + r.sh_offset(rela);

  // The section of an unchanged object that holds each record's place, if
  // any: the places (a few hundred) sorted, each loaded section of those
  // objects (hundreds of thousands in a C++ program) looks up the places
  // inside it, so that the sections need no sorting.
  struct Holder
  {
    unsigned int input = 0;
    unsigned int k = 0;
    unsigned int shndx = 0;
    uint64_t start = 0;
    uint64_t offset = 0;
  };
  std::vector<std::pair<uint64_t, uint64_t>> places(count);
  for (uint64_t n = 0; n < count; ++n)
    places[n] = { elf::Rela<size, big_endian>(records + n * rela_size).get_r_offset(), n };
  std::sort(places.begin(), places.end());
  std::vector<Holder> holder(count);
  for (unsigned int i = 0; i < r.input_count(); ++i)
    {
      if (wanted[i] == 0)
        continue;
      for (unsigned int k = 1; k <= this->block_word(i, 0); ++k)
        {
          const unsigned char* rec = this->section_record(i, k);
          const unsigned int shndx = this->record_output_index(rec);
          const uint64_t length = this->record_size(rec);
          if (shndx == 0 || shndx >= r.shnum() || length == 0)
            continue;
          // Only loaded sections hold places of dynamic relocations; the
          // addresses of the others are 0.
          if ((r.sh_flags(shndx) & elf::SHF_ALLOC) == 0)
            continue;
          const uint64_t start = r.sh_addr(shndx) + this->record_offset(rec);
          const uint64_t end = start + length;
          for (auto q = std::lower_bound(places.begin(), places.end(),
                                         std::pair<uint64_t, uint64_t>(start, 0));
               q != places.end() && q->first < end; ++q)
            holder[q->second] = { i, k, shndx, start, this->record_offset(rec) };
        }
    }

  std::vector<uint32_t> found(r.input_count(), 0);
  this->kept_dynamic_relocs_.clear();
  const unsigned char* p = records;
  for (uint64_t n = 0; n < count; ++n, p += rela_size)
    {
      elf::Rela<size, big_endian> rel(p);
      const uint64_t place = rel.get_r_offset();
      const Holder& in = holder[n];
      if (in.k == 0)
        continue;
      const uint32_t sym = rel.get_r_sym();
      const char* name = nullptr;
      // Only the x86-64 backend keeps them (the caller checks): its one
      // symbolless dynamic type is the relative one.
      if (sym == 0 && rel.get_r_type() != elf::R_X86_64_RELATIVE)
        return refused;
      if (sym != 0)
        {
          if (sym >= dynsym_count)
            return refused;
          const uint32_t at = elf::Sym<size, big_endian>(this->file_->data() + r.sh_offset(dynsym)
                                                        + sym * sym_size).get_st_name();
          if (at >= strings_size || memchr(strings + at, '\0', strings_size - at) == nullptr)
            return refused;
          name = reinterpret_cast<const char*>(strings + at);
          if (*name == '\0')
            return refused;
        }
      ++found[in.input];
      this->kept_dynamic_relocs_.push_back({ in.input, in.k, place - in.start, in.shndx,
                                             in.offset + (place - in.start), rel.get_r_type(),
                                             name, static_cast<int64_t>(rel.get_r_addend()) });
    }
  // Records of an object that lie elsewhere (a GOT entry of a local
  // symbol, say) would be lost.
  if (found != wanted)
    return refused;
  return nullptr;
}

template<int size, bool big_endian>
void
Sized_incremental_binary<size, big_endian>::recreate_kept_dynamic_relocs(
    Global_symbol_table* symtab, Output_layout* layout)
{
  if (this->kept_dynamic_relocs_.empty())
    return;
  Sized_target<size, big_endian>* target = link_parameters->sized_target<size, big_endian>();
  typedef typename Sized_relobj_incr<size, big_endian>::Place Place;
  std::vector<Kept_dynamic_reloc>& kept = this->kept_dynamic_relocs_;
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Kept_dynamic_reloc& a, const Kept_dynamic_reloc& b) {
                     return a.input < b.input;
                   });
  // Per object: the places of its kept records and the stored
  // relocations there.
  std::vector<Place> places;
  std::vector<std::pair<Global_symbol*, int64_t>> stored;
  for (size_t n = 0; n < kept.size(); ++n)
    {
      const Kept_dynamic_reloc& kr = kept[n];
      Sized_relobj_incr<size, big_endian>* object = this->objects_[kr.input];
      Output_section* os = this->section(kr.shndx);
      if (object == nullptr || os == nullptr)
        quarn_unreachable();
      if (n == 0 || kept[n - 1].input != kr.input)
        {
          places.clear();
          for (size_t m = n; m < kept.size() && kept[m].input == kr.input; ++m)
            places.emplace_back(kept[m].shndx, kept[m].place);
          std::sort(places.begin(), places.end());
          stored = object->stored_relocs_at(places);
        }
      // The symbol of the stored relocation at the place stands for the
      // old dynamic symbol; its name is the fallback.
      const size_t at = std::lower_bound(places.begin(), places.end(),
                                         Place(kr.shndx, kr.place)) - places.begin();
      Global_symbol* sym = stored[at].first;
      int64_t addend = kr.addend;
      if (sym != nullptr && sym->is_forwarder())
        sym = symtab->resolve_forwards(sym);
      if (kr.name == nullptr)
        {
          // A relative record holds the old address of its symbol: one
          // that a changed input now defines may have moved.
          if (sym != nullptr && sym->is_defined() && !sym->is_from_dynobj())
            addend = stored[at].second;
          else
            sym = nullptr;
        }
      else
        {
          if (sym == nullptr)
            sym = symtab->find_symbol(kr.name);
          if (sym != nullptr && sym->is_forwarder())
            sym = symtab->resolve_forwards(sym);
          if (sym == nullptr)
            {
              object->report_error(_("no symbol '%s' for a kept dynamic relocation"), kr.name);
              continue;
            }
        }
      target->add_kept_dynamic_reloc(layout, object, kr.k, os, kr.offset, kr.type, sym,
                                     static_cast<uint64_t>(addend));
    }
  std::vector<Kept_dynamic_reloc>().swap(this->kept_dynamic_relocs_);
}

#define QUARN_KEPT_DYNAMIC_RELOCS(size, big_endian)                                            \
  template const char* Sized_incremental_binary<size, big_endian>::find_kept_dynamic_relocs(); \
  template void Sized_incremental_binary<size, big_endian>::recreate_kept_dynamic_relocs(      \
      Global_symbol_table*, Output_layout*);

QUARN_KEPT_DYNAMIC_RELOCS(32, false)
QUARN_KEPT_DYNAMIC_RELOCS(32, true)
QUARN_KEPT_DYNAMIC_RELOCS(64, false)
QUARN_KEPT_DYNAMIC_RELOCS(64, true)

#undef QUARN_KEPT_DYNAMIC_RELOCS

} // namespace quarn
