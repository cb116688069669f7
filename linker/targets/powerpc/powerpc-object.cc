// PowerPC input objects: the ABI version negotiation, the special sections
// (.got2, .opd, .toc), the .opd descriptor table, local entry points and
// the TOC entries the optimiser must leave alone.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>

#include "elf/swap.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/output-kind.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/output/output-file.h"
#include "linker/reloc/relocate.h"
#include "linker/targets/powerpc/powerpc.h"

namespace quarn
{

namespace
{

// Shared by every constructor call; fetch_add gives each object a distinct serial even when
// objects are built concurrently.
std::atomic<int> next_object_serial(0);

template<int size, bool big_endian>
Target_powerpc<size, big_endian>*
powerpc_target()
{
  // The link parameters expose the target only as const, so the constness is cast away. The
  // caller's size and endianness must match the link's target.
  return static_cast<Target_powerpc<size, big_endian>*>(
      const_cast<Target*>(&link_parameters->target()));
}

} // namespace

void
report_warning_on(const Object* object, const char* format, ...)
{
  // Formats into a 1024-byte buffer, so longer messages are cut short, and then prefixes the
  // object's name.
  va_list args;
  va_start(args, format);
  char buf[1024];
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  report_warning("%s: %s", object->name().c_str(), buf);
}

template<int size, bool big_endian>
unsigned int
Powerpc_relobj<size, big_endian>::sym_shndx(Powerpc_relobj* object, unsigned int symndx,
                                            unsigned int shndx, bool* is_ordinary)
{
  // Indexes below SHN_LORESERVE are ordinary. SHN_XINDEX is replaced by the real index from the
  // extended table, which is built on first use and cached on the object, and then counts as
  // ordinary. Other reserved values come back unchanged with is_ordinary false. is_ordinary may be
  // null.
  bool ordinary = shndx < elf::SHN_LORESERVE;
  if (shndx == elf::SHN_XINDEX)
    {
      Symtab_xindex* xindex = object->xindex();
      if (xindex == nullptr)
        {
          object->set_xindex(object->initialize_xindex());
          xindex = object->xindex();
        }
      shndx = xindex->shndx_for_symbol(object, symndx);
      ordinary = true;
    }
  if (is_ordinary != nullptr)
    *is_ordinary = ordinary;
  return shndx;
}

template<int size, bool big_endian>
Powerpc_relobj<size, big_endian>::Powerpc_relobj(const std::string& name, Input_file* input_file,
                                                 off_t offset,
                                                 const elf::Ehdr<size, big_endian>& ehdr)
  : Sized_relobj_file<size, big_endian>(name, input_file, offset, ehdr),
    object_serial_(next_object_serial.fetch_add(1)), special_section_(0), rela_toc_section_(0),
    toc_section_(0), small_toc_reloc_seen_(false), gc_processed_(false),
    e_flags_(ehdr.get_e_flags()), toc_entry_no_opt_(), opd_entries_(), opd_access_map_(),
    local_st_other_(), attributes_()
{}

template<int size, bool big_endian>
void
Powerpc_relobj<size, big_endian>::record_abi_version(unsigned int version)
{
  // The version bits are ORed in, so recording never clears what the header set. While the ABI
  // field is zero nothing is checked. Otherwise the target compares it with the output's version
  // and both are reported on a mismatch.
  this->e_flags_ |= version;
  const unsigned int mine = this->e_flags_ & elf::EF_PPC64_ABI;
  if (mine == 0)
    return;
  unsigned int output;
  if (!powerpc_target<size, big_endian>()->check_abi_version(mine, &output))
    this->error(_("ABI version %d is not compatible with ABI version %d output"), mine, output);
}

template<int size, bool big_endian>
void
Powerpc_dynobj<size, big_endian>::record_abi_version(unsigned int version)
{
  // Same rule as for relocatable objects, applied to a shared object's flags.
  this->e_flags_ |= version;
  const unsigned int mine = this->e_flags_ & elf::EF_PPC64_ABI;
  if (mine == 0)
    return;
  unsigned int output;
  if (!powerpc_target<size, big_endian>()->check_abi_version(mine, &output))
    this->error(_("ABI version %d is not compatible with ABI version %d output"), mine, output);
}

template<int size, bool big_endian>
void
Powerpc_relobj<size, big_endian>::find_special_sections()
{
  const unsigned int shnum = this->shnum();
  // Index 0 is the null section, so the scan starts at 1; only the first section of each name is
  // taken.
  for (unsigned int i = 1; i < shnum; ++i)
    {
      const std::string name = this->section_name(i);
      // 32-bit objects look only for .got2, kept in special_section_; 64-bit objects use that same
      // field for .opd.
      if (size == 32)
        {
          if (this->special_section_ == 0 && name == ".got2")
            this->special_section_ = i;
          continue;
        }
      if (this->special_section_ == 0 && name == ".opd")
        {
          this->special_section_ = i;
          // .opd implies ABI version 1 when the header names none, and is an error when the
          // version has bit 2 set.
          if (this->abiversion() == 0)
            this->record_abi_version(1);
          else if ((this->abiversion() & 2) != 0)
            this->error(_(".opd invalid in abiv%d"), this->abiversion());
          // One slot per possible descriptor, so that lookups never depend
          // on values read from the input.
          this->opd_entries_.resize(this->section_size(i) / 16);
        }
      else if (this->rela_toc_section_ == 0 && name == ".rela.toc")
        {
          this->rela_toc_section_ = i;
          this->toc_section_ = this->section_info(i);
          // The sh_info field of .rela.toc names the .toc section. An index past the section count
          // is reported and cleared to 0, so later code treats the object as having no .toc.
          if (this->toc_section_ >= shnum)
            {
              this->error(_(".rela.toc applies to section %u, past the object's %u sections"),
                          this->toc_section_, shnum);
              this->toc_section_ = 0;
            }
        }
    }
}

template<int size, bool big_endian>
void
Powerpc_relobj<size, big_endian>::read_local_st_other()
{
  const unsigned int symtab = this->symtab_shndx();
  // Local entry bits in st_other exist only for 64-bit objects; an object without a symbol table
  // has nothing to read.
  if (size != 64 || symtab == 0)
    return;
  const int sym_size = elf::Elf_sizes<size>::sym_size;
  uint64_t len;
  const unsigned char* p = this->section_contents(symtab, &len, false);
  // sh_info gives the local count, capped by how many symbols fit in the section data, so a large
  // sh_info cannot read past it. With 0 or 1 locals there is only the null symbol, and nothing is
  // recorded.
  const uint64_t nlocal = std::min<uint64_t>(this->section_info(symtab), len / sym_size);
  if (nlocal <= 1)
    return;
  this->local_st_other_.assign(nlocal, 0);
  // Entry 0, the null symbol, stays 0. A nonzero local entry field implies ABI version 2: it is
  // recorded when no version was set, and it is an error when the version lacks bit 2.
  for (uint64_t i = 1; i < nlocal; ++i)
    {
      elf::Sym<size, big_endian> sym(p + i * sym_size);
      const unsigned char other = sym.get_st_other();
      this->local_st_other_[i] = other;
      if ((other & elf::STO_PPC64_LOCAL_MASK) == 0)
        continue;
      if (this->abiversion() == 0)
        this->record_abi_version(2);
      else if ((this->abiversion() & 2) == 0)
        this->error(_("local symbol %d has invalid st_other for ABI version 1"),
                    static_cast<int>(i));
    }
}

template<int size, bool big_endian>
void
Powerpc_relobj<size, big_endian>::do_read_symbols(Read_symbols_views* sd)
{
  Sized_relobj_file<size, big_endian>::do_read_symbols(sd);
  if (this->shnum() == 0)
    return;
  // Special sections are found first because .opd may set ABI version 1, which read_local_st_other
  // then checks against each local's st_other.
  this->find_special_sections();
  this->read_local_st_other();

  // counts becomes true once the object holds anything besides string tables, attributes and a
  // symbol table holding only its null entry. For 64-bit, sym_size is 24, so a 24-byte .symtab
  // does not count.
  bool counts = false;
  for (unsigned int i = 1; i < this->shnum(); ++i)
    {
      const uint32_t type = this->section_type(i);
      if (type == elf::SHT_STRTAB)
        continue;
      if (type == elf::SHT_SYMTAB)
        {
          if (this->section_size(i) > elf::Elf_sizes<size>::sym_size)
            counts = true;
          continue;
        }
      if (type != elf::SHT_GNU_ATTRIBUTES)
        {
          counts = true;
          continue;
        }
      // Only the first attributes section is parsed; later ones are reported and skipped.
      if (this->attributes_ != nullptr)
        {
          this->error(_("section %u (%s) is a second attributes section"), i,
                      this->section_name(i).c_str());
          continue;
        }
      uint64_t len;
      const unsigned char* p = this->section_contents(i, &len, false);
      this->attributes_.reset(new Attributes_section_data(p, len, this->name().c_str()));
    }
  // An object of attributes alone does not take part in merging.
  if (!counts)
    this->attributes_.reset();
}

template<int size, bool big_endian>
void
Powerpc_relobj<size, big_endian>::read_opd_relocs(const unsigned char* prelocs, size_t count)
{
  // Fills .opd descriptor slots from ADDR64 relocations, while checking that the relocations form
  // a regular array of descriptors.
  const int reloc_size = elf::Elf_sizes<size>::rela_size;
  const int sym_size = elf::Elf_sizes<size>::sym_size;
  const size_t nlocal = this->local_symbol_count();
  const unsigned int symtab = this->symtab_shndx();
  uint64_t symlen = 0;
  const unsigned char* syms
      = symtab == 0 ? nullptr : this->section_contents(symtab, &symlen, false);
  const std::vector<Global_symbol*>& globals = *this->get_global_symbols();

  uint64_t expected = 0;
  uint64_t entry_size = 0;
  bool regular = true;
  bool out_of_range = false;
  for (size_t i = 0; i < count; ++i, prelocs += reloc_size)
    {
      elf::Rela<size, big_endian> reloc(prelocs);
      const unsigned int r_type = reloc.get_r_type();
      const uint64_t r_offset = reloc.get_r_offset();
      if (r_type == elf::R_PPC64_ADDR64)
        {
          const unsigned int r_sym = reloc.get_r_sym();
          unsigned int shndx = 0;
          uint64_t value = 0;
          if (r_sym < nlocal)
            {
              // Locals are read directly from the symbol table, with a bounds check, so a bad
              // r_sym leaves shndx and value at 0.
              if (syms != nullptr && (uint64_t(r_sym) + 1) * sym_size <= symlen)
                {
                  elf::Sym<size, big_endian> sym(syms + size_t(r_sym) * sym_size);
                  shndx = sym.get_st_shndx();
                  if (shndx == elf::SHN_XINDEX)
                    shndx = Powerpc_relobj<size, big_endian>::sym_shndx(this, r_sym, shndx, nullptr);
                  value = sym.get_st_value();
                }
            }
          else if (r_sym - nlocal < globals.size() && globals[r_sym - nlocal] != nullptr)
            {
              // A global gives a location only when this object defines it. A non-ordinary index,
              // or any other symbol, leaves shndx 0.
              Global_symbol* g = globals[r_sym - nlocal];
              bool is_ordinary;
              if (g->origin() == origin_object && g->object() == this)
                {
                  shndx = g->shndx(&is_ordinary);
                  if (!is_ordinary)
                    shndx = 0;
                  value = static_cast<const Sized_symbol<size>*>(g)->value();
                }
            }
          // A section index past the object's own is reported with the
          // symbol; the descriptor names no code.
          if (shndx >= elf::SHN_LORESERVE || shndx >= this->shnum())
            shndx = 0;
          // The code treats a null slot as an offset past the descriptors sized in
          // find_special_sections; it is reported once, after the loop.
          Powerpc_opd_entry* e = this->opd_entry(r_offset);
          if (e == nullptr)
            out_of_range = true;
          else
            {
              e->shndx = shndx;
              e->value = value + static_cast<uint64_t>(reloc.get_r_addend());
            }
          // The third relocation, the second descriptor's ADDR64, fixes the entry size from its
          // offset. For 24-byte entries: ADDR64 at 0, TOC at 8, then ADDR64 at 24 sets expected to
          // 24 and then 48. TOC at 32 matches 48 - 24 + 8, and the next ADDR64 at 48 matches.
          if (i == 2)
            {
              expected = r_offset;
              entry_size = r_offset;
            }
          else if (r_offset != expected)
            regular = false;
          expected += entry_size;
        }
      else if (r_type == elf::R_PPC64_TOC)
        {
          // A TOC relocation must sit 8 bytes into the descriptor whose ADDR64 came last.
          if (r_offset != expected - entry_size + 8)
            regular = false;
        }
      else
        {
          report_warning_on(this, _("unexpected reloc type %u in .opd section"), r_type);
          regular = false;
        }
    }
  // With at most two relocations there is no second descriptor, so the whole section size is taken
  // as the entry size. A 24-byte .opd passes; a 48-byte one does not.
  if (count <= 2)
    entry_size = this->section_size(this->special_section_);
  // Only 16- and 24-byte descriptors count as regular.
  if (entry_size != 16 && entry_size != 24)
    regular = false;
  if (out_of_range)
    this->error(_(".opd relocation lies beyond the section's %zu descriptors"),
                this->opd_entries_.size());
  if (!regular)
    report_warning_on(this, _(".opd is not a regular array of opd entries"));
}

template<int size, bool big_endian>
void
Powerpc_relobj<size, big_endian>::do_read_relocs(Object_relocs_data* rd)
{
  Sized_relobj_file<size, big_endian>::do_read_relocs(rd);
  // The base class has already read every relocation; descriptor and .toc bookkeeping apply only
  // to 64-bit objects.
  if (size != 64)
    return;
  const int reloc_size = elf::Elf_sizes<size>::rela_size;
  for (const Section_relocs_entry& e : rd->relocs)
    {
      if (e.contents == nullptr || e.sh_type != elf::SHT_RELA)
        continue;
      // Relocations against .opd fill its descriptors; an empty .opd has no slots to fill.
      if (e.data_section_index == this->special_section_
          && this->section_size(this->special_section_) != 0)
        this->read_opd_relocs(e.contents, e.reloc_count);
      else if (e.data_section_index == this->toc_section_ && this->toc_section_ != 0)
        {
          // The address each .toc entry receives, for the optimiser.
          this->toc_relocs_.assign(this->section_size(this->toc_section_) / 8,
                                   std::make_pair(-1U, uint64_t(0)));
          // Entries default to (-1U, 0), meaning no relocation. Only an 8-byte-aligned ADDR64
          // inside the section replaces one, so an offset of 16 fills entry 2 with its symbol
          // index and addend.
          const unsigned char* p = e.contents;
          for (unsigned int i = 0; i < e.reloc_count; ++i, p += reloc_size)
            {
              elf::Rela<size, big_endian> reloc(p);
              const uint64_t off = reloc.get_r_offset();
              if (reloc.get_r_type() == elf::R_PPC64_ADDR64 && (off & 7) == 0
                  && off / 8 < this->toc_relocs_.size())
                this->toc_relocs_[off / 8]
                    = std::make_pair(reloc.get_r_sym(), static_cast<uint64_t>(reloc.get_r_addend()));
            }
        }
    }
}

template<int size, bool big_endian>
void
Powerpc_relobj<size, big_endian>::mark_toc_entry_kept(uint64_t offset)
{
  // The flags are allocated on first use, one per 8-byte .toc entry. An object without .toc
  // ignores the call, as does an offset past the end: with a 32-byte .toc, offset 24 marks entry 3
  // and offset 32 is ignored.
  if (this->toc_entry_no_opt_.empty())
    {
      if (this->toc_section_ == 0)
        return;
      this->toc_entry_no_opt_.assign(this->section_size(this->toc_section_) / 8, false);
    }
  const uint64_t i = offset / 8;
  if (i < this->toc_entry_no_opt_.size())
    this->toc_entry_no_opt_[i] = true;
}

template<int size, bool big_endian>
bool
Powerpc_relobj<size, big_endian>::do_is_local_symbol_kept(unsigned int symndx)
{
  // Only 64-bit objects with .opd can drop locals. A local defined in .opd at an ordinary index is
  // dropped when its descriptor has been discarded; every other local is kept.
  if (size != 64 || this->special_section_ == 0)
    return true;
  const Local_symbol_value<size>& lv = this->local_symbol(symndx);
  bool is_ordinary;
  if (lv.input_shndx(&is_ordinary) != this->special_section_ || !is_ordinary)
    return true;
  return !this->get_opd_discard(lv.input_value());
}

template<int size, bool big_endian>
void
Powerpc_relobj<size, big_endian>::do_relocate_sections(const Global_symbol_table* symtab,
                                                       const Output_layout* layout,
                                                       const unsigned char* pshdrs,
                                                       Mapped_output_file* of,
                                                       Section_output_views* views)
{
  const unsigned int last = this->shnum() - 1;
  const unsigned int toc = this->rela_toc_section_;
  // .toc is relocated first, so that the optimiser reads final entries.
  if (size == 64 && toc != 0 && !opts().relocatable())
    {
      // The index held in rela_toc_section_ is processed alone first, then the ranges below and
      // above it, so each index from 1 to last is covered once. With toc = 5 and last = 9, the
      // order is 5, 1-4, 6-9. Relocatable output and 32-bit objects take a single pass.
      this->relocate_section_range(symtab, layout, pshdrs, of, views, toc, toc);
      if (toc > 1)
        this->relocate_section_range(symtab, layout, pshdrs, of, views, 1, toc - 1);
      if (toc < last)
        this->relocate_section_range(symtab, layout, pshdrs, of, views, toc + 1, last);
    }
  else
    this->relocate_section_range(symtab, layout, pshdrs, of, views, 1, last);

  // Local PLT words are written here only for non-PIC output with a non-empty local PLT section.
  if (output_is_pic())
    return;
  Target_powerpc<size, big_endian>* target = powerpc_target<size, big_endian>();
  const Output_data_plt_powerpc<size, big_endian>* lplt = target->lplt_section();
  if (lplt == nullptr || lplt->data_size() == 0)
    return;
  // Each slot is one address wide, 4 or 8 bytes. An offset whose word would run past the section
  // is treated as impossible.
  const uint64_t w = size / 8;
  for (unsigned int i = 1; i < this->local_symbol_count(); ++i)
    {
      if (!this->has_local_plt_entry(i))
        continue;
      const uint64_t off = this->local_plt_offset(i);
      if (off + w > lplt->data_size())
        quarn_unreachable();
      unsigned char* view = of->get_output_view(lplt->offset() + off, w);
      uint64_t value = this->local_symbol(i).value(this, 0);
      // For 64-bit, the value is shifted by the local entry offset encoded in the symbol's
      // st_other.
      if (size == 64)
        value += ppc64_local_entry_offset(this->local_st_other(i));
      elf::Swap<size, big_endian>::writeval(
          view, static_cast<typename elf::Elf_types<size>::Elf_Addr>(value));
      of->write_output_view(lplt->offset() + off, w, view);
    }
}

template<int size, bool big_endian>
void
Powerpc_dynobj<size, big_endian>::do_read_symbols(Read_symbols_views* sd)
{
  Sized_dynobj<size, big_endian>::do_read_symbols(sd);
  const unsigned int shnum = this->shnum();
  // The scan runs downward from the last section, so when there are several attributes sections
  // the highest-indexed one is kept.
  for (unsigned int i = shnum; i-- > 1;)
    if (this->section_type(i) == elf::SHT_GNU_ATTRIBUTES)
      {
        uint64_t len;
        const unsigned char* p = this->section_contents(i, &len, false);
        this->attributes_.reset(new Attributes_section_data(p, len, this->name().c_str()));
        break;
      }
  if (size != 64)
    return;
  unsigned int opd = 0;
  // The first allocated PROGBITS section named .opd is taken. It implies ABI version 1, and is an
  // error under a version with bit 2 set.
  for (unsigned int i = 1; i < shnum && opd == 0; ++i)
    if (this->section_type(i) == elf::SHT_PROGBITS
        && (this->section_flags(i) & elf::SHF_ALLOC) != 0 && this->section_name(i) == ".opd")
      opd = i;
  if (opd == 0)
    return;
  if ((this->e_flags_ & elf::EF_PPC64_ABI) == 0)
    this->record_abi_version(1);
  else if ((this->e_flags_ & 2) != 0)
    this->error(_(".opd invalid in abiv%d"), this->e_flags_ & elf::EF_PPC64_ABI);
  this->opd_shndx_ = opd;
  this->opd_address_ = this->section_address(opd);

  // Code sections by address, to tell descriptors' entry words apart.
  std::map<uint64_t, std::pair<uint64_t, unsigned int>> code;
  // Keys are section start addresses; values are the (size, index) of each non-empty, allocated,
  // executable PROGBITS section. Without any such section the descriptor slots are never sized.
  for (unsigned int i = 1; i < shnum; ++i)
    if (this->section_type(i) == elf::SHT_PROGBITS
        && (this->section_flags(i) & (elf::SHF_ALLOC | elf::SHF_EXECINSTR))
               == (elf::SHF_ALLOC | elf::SHF_EXECINSTR)
        && this->section_size(i) != 0)
      code[this->section_address(i)] = std::make_pair(this->section_size(i), i);
  if (code.empty())
    return;
  uint64_t len;
  const unsigned char* p = this->section_contents(opd, &len, false);
  this->opd_entries_.resize(len / 16);
  // Walks the contents a doubleword at a time. upper_bound and one step back find the code section
  // starting at or below the word. A nonzero word inside that section is recorded for descriptor
  // off / 16, and the extra += 8 skips the word after it. For example, code at 0x1000 of size
  // 0x200 and the word 0x1080 at offset 0 fill entry 0 with that section and 0x1080, and the scan
  // resumes at 16.
  for (uint64_t off = 0; off + 8 <= len; off += 8)
    {
      const uint64_t word = elf::Swap<64, big_endian>::readval(p + off);
      if (word == 0)
        continue;
      auto it = code.upper_bound(word);
      if (it == code.begin())
        continue;
      --it;
      // A word past the found section's end, or an offset beyond the len / 16 slots, is skipped,
      // and the scan moves on one doubleword.
      if (word >= it->first + it->second.first || off / 16 >= this->opd_entries_.size())
        continue;
      this->opd_entries_[off / 16].shndx = it->second.second;
      this->opd_entries_[off / 16].value = word;
      off += 8;
    }
}

#define INSTANTIATE(size, big_endian)                                                          \
  template class Powerpc_relobj<size, big_endian>;                                            \
  template class Powerpc_dynobj<size, big_endian>;
INSTANTIATE(32, true)
INSTANTIATE(32, false)
INSTANTIATE(64, true)
INSTANTIATE(64, false)
#undef INSTANTIATE

} // namespace quarn
