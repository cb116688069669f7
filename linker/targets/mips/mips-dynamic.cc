// What a dynamic MIPS output needs beyond the core's: the GOT and .rel.dyn
// sections, the dynamic symbol order that the GOT's global area dictates,
// the MIPS dynamic tags and the values of dynamic symbols that stand for
// stubs.
#include <algorithm>
#include <cstring>

#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/output-kind.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/version-sections.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/output/dynamic.h"
#include "linker/output/output-file.h"
#include "linker/output/segment.h"
#include "linker/reloc/copy-relocs.h"
#include "linker/symbols/stringpool.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/mips/mips-got.h"
#include "linker/targets/mips/mips-stubs.h"

namespace quarn
{

namespace
{

// .rel.dyn and .rel.plt. A 64-bit output writes each record in the n64
// form (symbol, special symbol, three types), with R_MIPS_REL32 composed
// with R_MIPS_64.
template<int size, bool big_endian>
class Mips_output_data_reloc : public Output_data_reloc<elf::SHT_REL, true, size, big_endian>
{
 public:
  // SORT is forwarded to the base section; .rel.dyn passes the combreloc option and .rel.plt
  // passes false.
  explicit Mips_output_data_reloc(bool sort)
    : Output_data_reloc<elf::SHT_REL, true, size, big_endian>(sort)
  {}

 protected:
  void do_write(Mapped_output_file* file) override
  {
    Output_data_reloc<elf::SHT_REL, true, size, big_endian>::do_write(file);
    // 32-bit outputs keep the base layout unchanged.
    if (size != 64 || this->data_size() == 0)
      return;
    unsigned char* view = file->get_output_view(this->offset(),
                                                static_cast<int64_t>(this->data_size()));
    typedef elf::Swap<64, big_endian> Dword;
    // Each record is 16 bytes: r_offset, then the 8-byte info word that the base wrote as symbol
    // << 32 | type. That word is rewritten in place as a 4-byte symbol followed by four one-byte
    // fields.
    for (uint64_t p = 0; p + 16 <= this->data_size(); p += 16)
      {
        // Points past r_offset to the info word.
        unsigned char* r = view + p + 8;
        const uint64_t info = Dword::readval(r);
        const uint32_t sym = static_cast<uint32_t>(info >> 32);
        const unsigned char type = static_cast<unsigned char>(info & 0xff);
        elf::Swap<32, big_endian>::writeval(r, sym);
        r[4] = 0;
        r[5] = elf::R_MIPS_NONE;
        // Byte 5 holds the third type and byte 6 the second. R_MIPS_REL32 gets R_MIPS_64 as its
        // second type, and every other type gets R_MIPS_NONE.
        r[6] = type == elf::R_MIPS_REL32 ? elf::R_MIPS_64 : elf::R_MIPS_NONE;
        r[7] = type;
      }
  }
};

} // namespace

template<int size, bool big_endian>
typename Target_mips<size, big_endian>::Address
Target_mips<size, big_endian>::gp_value_for_object(const Relobj* object) const
{
  // The global gp plus the offset of the GOT part assigned to OBJECT. With no GOT or no object,
  // the plain gp value is returned.
  Address gp = this->gp_value();
  if (this->got_ != nullptr && object != nullptr)
    gp += this->got_->got_offset_of(static_cast<const Mips_relobj<size, big_endian>*>(object));
  return gp;
}

template<int size, bool big_endian>
Mips_output_data_got<size, big_endian>*
Target_mips<size, big_endian>::got_section(Global_symbol_table* symtab, Output_layout* layout)
{
  // Created once. The first caller must pass a symbol table and layout. The layout saved here is
  // the one do_dynamic_tag_custom_value reads later.
  if (this->got_ != nullptr)
    return this->got_;
  if (symtab == nullptr || layout == nullptr)
    quarn_unreachable();
  this->layout_ = layout;
  this->got_ = new Mips_output_data_got<size, big_endian>(this, symtab, layout);
  this->got_->set_addralign(16);
  layout->add_data_to_section(".got", elf::SHT_PROGBITS,
                              elf::SHF_ALLOC | elf::SHF_WRITE | elf::SHF_MIPS_GPREL, this->got_,
                              PLACE_DATA, false);
  // _GLOBAL_OFFSET_TABLE_ is defined as hidden at offset 0 of the GOT data.
  symtab->define_in_output_data("_GLOBAL_OFFSET_TABLE_", nullptr, defined_by_linker, this->got_,
                                0, 0, elf::STT_OBJECT, elf::STB_GLOBAL, elf::STV_HIDDEN, 0,
                                false, false);
  return this->got_;
}

template<int size, bool big_endian>
typename Target_mips<size, big_endian>::Reloc_section*
Target_mips<size, big_endian>::rel_dyn_section(Output_layout* layout)
{
  if (this->rel_dyn_ != nullptr)
    return this->rel_dyn_;
  if (layout == nullptr)
    quarn_unreachable();
  // Sorting follows the combreloc option.
  this->rel_dyn_ = new Mips_output_data_reloc<size, big_endian>(opts().combreloc());
  layout->add_data_to_section(".rel.dyn", elf::SHT_REL, elf::SHF_ALLOC, this->rel_dyn_,
                              PLACE_DYNAMIC_RELOCS, false);
  // The dynamic loader skips the first record: an all-zero one.
  this->rel_dyn_null_.reset(new Output_data_zero_fill(0, 0));
  // Gives the zero-fill a fixed address of 0 so the absolute record it anchors needs no layout.
  this->rel_dyn_null_->set_address(0);
  // Added first, before any other dynamic relocation, so it becomes the first record.
  this->rel_dyn_->add_absolute(elf::R_MIPS_NONE, this->rel_dyn_null_.get(), 0);
  return this->rel_dyn_;
}

template<int size, bool big_endian>
Mips_output_data_mips_stubs<size, big_endian>*
Target_mips<size, big_endian>::make_mips_stubs(Output_layout* layout)
{
  // Created lazily; later calls return the same section and ignore LAYOUT.
  if (this->mips_stubs_ == nullptr)
    {
      this->mips_stubs_ = new Mips_output_data_mips_stubs<size, big_endian>(this);
      layout->add_data_to_section(".MIPS.stubs", elf::SHT_PROGBITS,
                                  elf::SHF_ALLOC | elf::SHF_EXECINSTR, this->mips_stubs_,
                                  PLACE_PLT, false);
    }
  return this->mips_stubs_;
}

template<int size, bool big_endian>
void
Target_mips<size, big_endian>::make_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                                              Mips_global_symbol<size>* sym)
{
  if (this->plt_ == nullptr)
    {
      // Makes sure the GOT exists before any PLT data is laid out.
      this->got_section(symtab, layout);
      Output_data_space* got_plt = new Output_data_space(size / 8, "** GOT PLT");
      layout->add_data_to_section(".got.plt", elf::SHT_PROGBITS,
                                  elf::SHF_ALLOC | elf::SHF_WRITE, got_plt, PLACE_DATA, false);
      // Reserves two address-sized slots at the head of .got.plt, which is 8 bytes for 32-bit and
      // 16 bytes for 64-bit.
      got_plt->set_current_data_size(2 * (size / 8));
      Reloc_section* rel_plt = new Mips_output_data_reloc<size, big_endian>(false);
      Output_section* rel_os = layout->add_data_to_section(".rel.plt", elf::SHT_REL,
                                                           elf::SHF_ALLOC, rel_plt,
                                                           PLACE_PLT_RELOCS, false);
      this->plt_ = new Mips_output_data_plt<size, big_endian>(this, got_plt, rel_plt);
      Output_section* plt_os = layout->add_data_to_section(
          ".plt", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR, this->plt_, PLACE_PLT,
          false);
      // Links .rel.plt's sh_info to .plt when the relocation section was placed.
      if (rel_os != nullptr)
        rel_os->set_info_section(plt_os);
    }
  this->plt_->add_entry(sym);
}

template<int size, bool big_endian>
void
Target_mips<size, big_endian>::copy_reloc(Global_symbol_table* symtab, Output_layout* layout,
                                          Mips_global_symbol<size>* sym, Relobj* object)
{
  // The list is created on first use even if this symbol turns out to be skipped.
  if (this->copy_relocs_ == nullptr)
    this->copy_relocs_ = new Copy_reloc_list<elf::SHT_REL, size, big_endian>(elf::R_MIPS_COPY);
  // A symbol already copied from a shared object gets no second copy relocation.
  if (sym->is_copied_from_dynobj())
    return;
  this->copy_relocs_->make_copy_reloc(symtab, layout, sym, object,
                                      this->rel_dyn_section(layout));
}

template<int size, bool big_endian>
unsigned int
Target_mips<size, big_endian>::got_entry_count() const
{
  if (this->got_ == nullptr)
    return 0;
  // The GOT size in address-sized words. Example: 80 bytes in a 64-bit output is 10 entries.
  return static_cast<unsigned int>(this->got_->data_size() / (size / 8));
}

template<int size, bool big_endian>
unsigned int
Target_mips<size, big_endian>::plt_entry_count() const
{ return this->plt_ == nullptr ? 0 : this->plt_->entry_count(); }

template<int size, bool big_endian>
uint64_t
Target_mips<size, big_endian>::do_dynsym_value(const Global_symbol* gsym) const
{
  const Mips_global_symbol<size>* sym = static_cast<const Mips_global_symbol<size>*>(gsym);
  // Callers in other modules reach a MIPS16 function through its stub.
  if (sym->fn_stub_section != nullptr)
    return sym->fn_stub_section->output_address();
  if (sym->in_lazy_stub_set)
    {
      if (this->mips_stubs_ == nullptr)
        quarn_unreachable();
      return this->mips_stubs_->stub_address(sym);
    }
  if (sym->has_plt_offset() && sym->needs_canonical_address)
    {
      if (this->plt_ == nullptr)
        quarn_unreachable();
      // -1U marks a symbol with no standard PLT entry, so its compressed entry is used.
      if (sym->standard_plt_offset != -1U)
        return this->plt_->standard_entry_address(sym);
      return this->plt_->comp_entry_address(sym);
    }
  return 0;
}

template<int size, bool big_endian>
uint64_t
Target_mips<size, big_endian>::do_plt_address_for_global(const Global_symbol* gsym) const
{
  const Mips_global_symbol<size>* sym = static_cast<const Mips_global_symbol<size>*>(gsym);
  if (this->plt_ == nullptr)
    quarn_unreachable();
  if (sym->standard_plt_offset != -1U)
    return this->plt_->standard_entry_address(sym);
  return this->plt_->comp_entry_address(sym);
}

template<int size, bool big_endian>
uint64_t
Target_mips<size, big_endian>::do_plt_address_for_local(const Relobj*, unsigned int) const
{ quarn_unreachable(); }

template<int size, bool big_endian>
void
Target_mips<size, big_endian>::adjust_dynsym_entry(const Global_symbol* gsym,
                                                   unsigned char* entry) const
{
  const Mips_global_symbol<size>* sym = static_cast<const Mips_global_symbol<size>*>(gsym);
  typedef elf::Swap<size, big_endian> Addr;
  // st_value sits after st_name in both classes.
  unsigned char* pvalue = entry + (size == 32 ? 4 : 8);
  unsigned char* pother = entry + (size == 32 ? 13 : 5);
  const Address v = Addr::readval(pvalue);
  const unsigned char o = *pother;
  // A zero value is left untouched, with no odd bit and no st_other change.
  if (v == 0)
    return;
  if (mips_st_other_is_mips16(o))
    {
      if (sym->fn_stub_section != nullptr)
        {
          // The stub is standard code: its address is even.
          Addr::writeval(pvalue, static_cast<Address>(sym->fn_stub_section->output_address()));
          // The entry's size becomes the stub's size so the symbol describes the stub.
          Addr::writeval(entry + (size == 32 ? 8 : 16),
                         static_cast<Address>(sym->fn_stub_section->size()));
        }
      else
        Addr::writeval(pvalue, v | 1);
      *pother = static_cast<unsigned char>((o & 3) | (((o >> 2) - (elf::STO_MIPS16 >> 2)) << 2));
    }
  else if (mips_st_other_is_micromips(o)
           || (this->is_output_micromips() && sym->in_lazy_stub_set))
    {
      // microMIPS symbols, and lazy stubs in a microMIPS output, get the odd bit and lose the
      // microMIPS marker; the & 0x3f keeps the result within six bits.
      Addr::writeval(pvalue, v | 1);
      *pother = static_cast<unsigned char>(
          (o & 3) | ((((o >> 2) - (elf::STO_MICROMIPS >> 2)) & 0x3f) << 2));
    }
}

namespace
{

// Orders GOT symbols for the global GOT area. Symbols in the normal area come before the other
// area, and within one area they sort by global_area_offset.
bool
got_offset_compare(const Global_symbol* a, const Global_symbol* b, int size)
{
  uint32_t area_a, area_b, off_a, off_b;
  if (size == 32)
    {
      const auto* x = static_cast<const Mips_global_symbol<32>*>(a);
      const auto* y = static_cast<const Mips_global_symbol<32>*>(b);
      area_a = x->got_area, area_b = y->got_area;
      off_a = x->global_area_offset, off_b = y->global_area_offset;
    }
  else
    {
      const auto* x = static_cast<const Mips_global_symbol<64>*>(a);
      const auto* y = static_cast<const Mips_global_symbol<64>*>(b);
      area_a = x->got_area, area_b = y->got_area;
      off_a = x->global_area_offset, off_b = y->global_area_offset;
    }
  // Only symbols with a GOT area reach here; the caller filters out the rest.
  if (area_a == GOT_AREA_NONE)
    quarn_unreachable();
  if (area_a != area_b)
    return area_a == GOT_AREA_NORMAL;
  return off_a < off_b;
}

} // namespace

template<int size, bool big_endian>
unsigned int
Target_mips<size, big_endian>::do_set_dynsym_indexes(std::vector<Global_symbol*>* dyn_symbols,
                                                     unsigned int index,
                                                     std::vector<Global_symbol*>* syms,
                                                     String_pool* dynpool, Versions* pversions,
                                                     Global_symbol_table* symtab) const
{
  Output_versions* versions = reinterpret_cast<Output_versions*>(pversions);
  std::vector<Global_symbol*> got_symbols;
  std::vector<Global_symbol*> others;
  for (Global_symbol* gsym : *dyn_symbols)
    {
      // Symbols with a normal or relocation-only GOT area go to the GOT list; all other symbols go
      // to others.
      const uint32_t area = static_cast<Mips_global_symbol<size>*>(gsym)->got_area;
      (area == GOT_AREA_NORMAL || area == GOT_AREA_RELOC_ONLY ? got_symbols : others)
          .push_back(gsym);
    }
  // stable_sort keeps the incoming order among symbols with equal area and offset.
  std::stable_sort(got_symbols.begin(), got_symbols.end(),
                   [](const Global_symbol* a, const Global_symbol* b) {
                     return got_offset_compare(a, b, size);
                   });

  // A shared-object symbol that is also referenced from a regular object marks its object as
  // needed.
  auto mark_needed = [](Global_symbol* sym) {
    if (sym->is_from_dynobj() && sym->in_reg())
      sym->object()->set_is_needed();
  };
  for (Global_symbol* sym : others)
    {
      // Symbols that already have an index keep it and are not added again.
      if (sym->raw_dynsym_index() != 0)
        continue;
      // Slot 0 of .dynsym is the null symbol, so numbering must start at 1 or later.
      if (index == 0)
        quarn_unreachable();
      sym->set_dynsym_index(index++);
      syms->push_back(sym);
      dynpool->intern(sym->name(), false, nullptr);
      if (sym->has_version() && versions != nullptr)
        versions->record_version(symtab, dynpool, sym);
      mark_needed(sym);
    }
  // GOT symbols record their versions before finalize, but get their indexes only afterwards.
  // Versions finalize may append symbols and advance INDEX, and the GOT symbols must stay a
  // contiguous tail.
  for (Global_symbol* sym : got_symbols)
    if (sym->raw_dynsym_index() == 0 && sym->has_version() && versions != nullptr)
      versions->record_version(symtab, dynpool, sym);
  if (versions != nullptr)
    index = versions->finalize(symtab, index, syms);
  unsigned int count = 0;
  // Numbered last, in sorted order, so they occupy the final COUNT dynamic symbol slots.
  for (Global_symbol* sym : got_symbols)
    {
      if (sym->raw_dynsym_index() != 0)
        continue;
      sym->set_dynsym_index(index++);
      syms->push_back(sym);
      dynpool->intern(sym->name(), false, nullptr);
      ++count;
      mark_needed(sym);
    }
  if (this->got_ != nullptr)
    this->got_->set_first_got_dynsym_index(count != 0 ? index - count : -1U);
  if (this->mips_stubs_ != nullptr)
    {
      // The stubs receive the final dynamic symbol count, and the lazy stub offsets are fixed only
      // after that count is known.
      this->mips_stubs_->set_dynsym_count(index);
      // Every reader of the stub offsets (GOT, dynamic symbols, relocation)
      // runs after this, in the write tasks.
      this->mips_stubs_->set_lazy_stub_offsets();
    }
  return index;
}

template<int size, bool big_endian>
uint64_t
Target_mips<size, big_endian>::do_dynamic_tag_custom_value(int64_t tag) const
{
  // The layout saved by got_section; this requires the GOT to have been created before any tag is
  // queried.
  Output_layout* layout = this->layout_;
  switch (tag)
    {
    case elf::DT_MIPS_BASE_ADDRESS:
      {
        // The virtual address of the readable load segment that the layout lookup returns.
        const Program_segment* seg = layout->lookup_segment(elf::PT_LOAD, elf::PF_R, 0);
        if (seg == nullptr)
          quarn_unreachable();
        return seg->vaddr();
      }
    case elf::DT_MIPS_SYMTABNO:
      {
        const Output_section* dynsym = layout->dynsym_section();
        if (dynsym == nullptr)
          quarn_unreachable();
        // The .dynsym size divided by the entry size, which is 16 bytes for 32-bit and 24 bytes
        // for 64-bit. Example: 480 bytes in a 32-bit output is 30 symbols.
        return dynsym->data_size() / (size == 32 ? 16 : 24);
      }
    case elf::DT_MIPS_GOTSYM:
      if (this->got_ != nullptr && this->got_->first_got_dynsym_index() != -1U)
        return this->got_->first_got_dynsym_index();
      // With no GOT symbols, the index points one past the last dynamic symbol.
      return this->do_dynamic_tag_custom_value(elf::DT_MIPS_SYMTABNO);
    case elf::DT_MIPS_RLD_MAP_REL:
      {
        const Output_data_dynamic* dynamic = layout->dynamic_data();
        const int64_t entry = dynamic->get_entry_offset(elf::DT_MIPS_RLD_MAP_REL);
        if (entry < 0 || this->rld_map_ == nullptr)
          quarn_unreachable();
        // The distance from this tag's own entry in .dynamic to the rld map. Example: map 0x10100,
        // .dynamic 0x10000 and entry offset 0x40 give 0xc0.
        return this->rld_map_->address() - (dynamic->address() + static_cast<uint64_t>(entry));
      }
    default:
      report_error(_("Unknown dynamic tag 0x%x"), static_cast<unsigned int>(tag));
      // After reporting, all ones is returned as the tag's value.
      return static_cast<uint64_t>(-1);
    }
}

// Explicitly instantiates every member defined here for each size and endianness, since the
// templates are defined only in this file.
#define INSTANTIATE(size, big_endian)                                                          \
  template Target_mips<size, big_endian>::Address                                             \
  Target_mips<size, big_endian>::gp_value_for_object(const Relobj*) const;                    \
  template Mips_output_data_got<size, big_endian>*                                            \
  Target_mips<size, big_endian>::got_section(Global_symbol_table*, Output_layout*);           \
  template Target_mips<size, big_endian>::Reloc_section*                                      \
  Target_mips<size, big_endian>::rel_dyn_section(Output_layout*);                             \
  template Mips_output_data_mips_stubs<size, big_endian>*                                     \
  Target_mips<size, big_endian>::make_mips_stubs(Output_layout*);                             \
  template void Target_mips<size, big_endian>::make_plt_entry(                                \
      Global_symbol_table*, Output_layout*, Mips_global_symbol<size>*);                       \
  template void Target_mips<size, big_endian>::copy_reloc(                                    \
      Global_symbol_table*, Output_layout*, Mips_global_symbol<size>*, Relobj*);              \
  template unsigned int Target_mips<size, big_endian>::got_entry_count() const;               \
  template unsigned int Target_mips<size, big_endian>::plt_entry_count() const;               \
  template uint64_t Target_mips<size, big_endian>::do_dynsym_value(const Global_symbol*)      \
      const;                                                                                   \
  template uint64_t Target_mips<size, big_endian>::do_plt_address_for_global(                 \
      const Global_symbol*) const;                                                             \
  template uint64_t Target_mips<size, big_endian>::do_plt_address_for_local(const Relobj*,    \
                                                                             unsigned int)    \
      const;                                                                                   \
  template void Target_mips<size, big_endian>::adjust_dynsym_entry(const Global_symbol*,      \
                                                                   unsigned char*) const;     \
  template unsigned int Target_mips<size, big_endian>::do_set_dynsym_indexes(                 \
      std::vector<Global_symbol*>*, unsigned int, std::vector<Global_symbol*>*, String_pool*, \
      Versions*, Global_symbol_table*) const;                                                  \
  template uint64_t Target_mips<size, big_endian>::do_dynamic_tag_custom_value(int64_t) const;
INSTANTIATE(32, false)
INSTANTIATE(32, true)
INSTANTIATE(64, false)
INSTANTIATE(64, true)
#undef INSTANTIATE

} // namespace quarn
