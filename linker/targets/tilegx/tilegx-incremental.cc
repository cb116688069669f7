// Updating a TILE-Gx output in place: the GOT and PLT keep the sizes of
// the previous link, the entries of unchanged inputs are reserved again,
// new ones come from the free lists.
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/output-kind.h"
#include "linker/core/quarn.h"
#include "linker/layout/layout.h"
#include "linker/output/output.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/tilegx/tilegx.h"

namespace quarn
{

template<int size, bool big_endian>
Output_data_got_base*
Target_tilegx<size, big_endian>::init_got_plt_for_update(Global_symbol_table* symtab,
                                                         Output_layout* layout,
                                                         unsigned int got_count,
                                                         unsigned int plt_count)
{
  if (this->got_ != nullptr)
    quarn_unreachable();
  this->updating_ = true;
  // Without a GOT in the previous output there is none to keep; making one
  // would add a writable segment the file has no program header for.
  const Output_section* old_got = layout->lookup_section_by_name(".got");
  if (got_count == 0 && plt_count == 0 && (old_got == nullptr || !old_got->has_fixed_layout()))
    return nullptr;
  const unsigned int word = size / 8;
  // GOT_COUNT counts every word of the previous GOT, the reserved first
  // one included, and the records number the words the same way: the GOT
  // keeps exactly that size, so that it fits its section.
  this->add_got(symtab, layout, new Got(word * static_cast<uint64_t>(got_count)),
                PLACE_RELRO_LAST);
  // An executable's first word stays reserved and zero.
  if (!output_is_shared() && got_count > 0)
    this->got_->claim_slot(0);

  this->make_got_plt_areas(layout, plt_count, true);

  // The output is patched in place: sections it does not have cannot be
  // added, so a PLT exists only when the previous output had one.
  if (plt_count > 0)
    {
      this->plt_ = new Plt(layout, this->got_plt_, this->got_irelative_);
      this->plt_->init_for_update(plt_count);
      layout->add_data_to_section(".plt", elf::SHT_PROGBITS,
                                  elf::SHF_ALLOC | elf::SHF_EXECINSTR, this->plt_, PLACE_PLT,
                                  false);
      Output_section* rela_plt_os = this->plt_->rela_plt()->output_section();
      if (rela_plt_os != nullptr)
        rela_plt_os->set_info_section(this->plt_->output_section());
    }

  if (!link_parameters->doing_static_link())
    this->rela_dyn_section(layout);
  return this->got_;
}

// The relocations of a reserved GOT entry go on the word the symbol
// records as its GOT offset, so that code and dynamic linker agree.
template<int size, bool big_endian>
void
Target_tilegx<size, big_endian>::reserve_local_got_entry(unsigned int got_index, Relobj* object,
                                                         unsigned int symndx,
                                                         unsigned int got_type)
{
  this->got_->reserve_local_slot(got_index, object, symndx, got_type);
  const uint64_t at = (size / 8) * static_cast<uint64_t>(got_index);
  // Made with the GOT unless the link is static, which needs none here.
  auto rela_dyn = [this]() { return this->rela_dyn_section(nullptr); };
  switch (got_type)
    {
    case TILEGX_GOT_STANDARD:
      // The symbol may have moved: the word is written again.
      this->got_->replace_got_entry(got_index, typename Got::Got_entry(object, symndx, false));
      if (output_is_pic())
        rela_dyn()->add_local_relative(object, symndx, elf::R_TILEGX_RELATIVE, this->got_, at, 0,
                                     false);
      break;
    case TILEGX_GOT_TLS_OFFSET:
      rela_dyn()->add_local(object, symndx, tpoff_reloc, this->got_, at, 0);
      break;
    case TILEGX_GOT_TLS_PAIR:
      this->got_->claim_slot(got_index + 1);
      rela_dyn()->add_local(object, symndx, dtpmod_reloc, this->got_, at, 0);
      break;
    case TILEGX_GOT_TLS_DESC:
      report_fatal(_("TLS_DESC not yet supported for incremental linking"));
    default:
      quarn_unreachable();
    }
}

template<int size, bool big_endian>
void
Target_tilegx<size, big_endian>::reserve_global_got_entry(unsigned int got_index,
                                                          Global_symbol* symbol,
                                                          unsigned int got_type)
{
  this->got_->reserve_global_slot(got_index, symbol, got_type);
  const unsigned int word = size / 8;
  const uint64_t at = word * static_cast<uint64_t>(got_index);
  // Made with the GOT unless the link is static, which needs none here.
  auto rela_dyn = [this]() { return this->rela_dyn_section(nullptr); };
  switch (got_type)
    {
    case TILEGX_GOT_STANDARD:
      this->got_->replace_got_entry(got_index, typename Got::Got_entry(symbol, false));
      if (symbol->link_time_value_known())
        break;
      if (!symbol->is_undefined() && !symbol->is_from_dynobj() && !symbol->is_preemptible()
          && symbol->type() != elf::STT_GNU_IFUNC)
        rela_dyn()->add_global_relative(symbol, elf::R_TILEGX_RELATIVE, this->got_, at, 0, false);
      else
        rela_dyn()->add_global(symbol, elf::R_TILEGX_GLOB_DAT, this->got_, at, 0);
      break;
    case TILEGX_GOT_TLS_OFFSET:
      // The dynamic linker needs the symbol to find its module and offset.
      rela_dyn()->add_global(symbol, tpoff_reloc, this->got_, at, 0);
      break;
    case TILEGX_GOT_TLS_PAIR:
      this->got_->claim_slot(got_index + 1);
      rela_dyn()->add_global(symbol, dtpmod_reloc, this->got_, at, 0);
      rela_dyn()->add_global(symbol, dtpoff_reloc, this->got_, at + word, 0);
      break;
    case TILEGX_GOT_TLS_DESC:
      report_fatal(_("TLS_DESC not yet supported for TILEGX"));
    default:
      quarn_unreachable();
    }
}

template<int size, bool big_endian>
void
Target_tilegx<size, big_endian>::register_global_plt_entry(Global_symbol_table* symtab,
                                                           Output_layout* layout,
                                                           unsigned int plt_index,
                                                           Global_symbol* symbol)
{
  if (this->plt_ == nullptr || symbol->has_plt_offset())
    quarn_unreachable();
  const unsigned int esize = elf::TILEGX_PLT_ENTRY_SIZE;
  const uint64_t offset = esize * (static_cast<uint64_t>(plt_index) + 1);
  this->plt_->claim_entry(offset);
  symbol->set_plt_offset(static_cast<unsigned int>(offset));
  this->plt_->add_relocation(symtab, layout, symbol, (size / 8) * (plt_index + 2));
}

template<int size, bool big_endian>
void
Target_tilegx<size, big_endian>::emit_copy_reloc(Global_symbol_table* symtab,
                                                 Sized_symbol<size>* symbol,
                                                 Output_section* output_section, uint64_t offset)
{
  this->copy_relocs_.define_copied_symbol(symtab, symbol, output_section, offset,
                                          this->rela_dyn_section(nullptr));
}

#define INSTANTIATE(size, big_endian)                                                          \
  template Output_data_got_base* Target_tilegx<size, big_endian>::init_got_plt_for_update(    \
      Global_symbol_table*, Output_layout*, unsigned int, unsigned int);                       \
  template void Target_tilegx<size, big_endian>::reserve_local_got_entry(                     \
      unsigned int, Relobj*, unsigned int, unsigned int);                                      \
  template void Target_tilegx<size, big_endian>::reserve_global_got_entry(                    \
      unsigned int, Global_symbol*, unsigned int);                                             \
  template void Target_tilegx<size, big_endian>::register_global_plt_entry(                   \
      Global_symbol_table*, Output_layout*, unsigned int, Global_symbol*);                     \
  template void Target_tilegx<size, big_endian>::emit_copy_reloc(                             \
      Global_symbol_table*, Sized_symbol<size>*, Output_section*, uint64_t);
INSTANTIATE(32, false)
INSTANTIATE(32, true)
INSTANTIATE(64, false)
INSTANTIATE(64, true)
#undef INSTANTIATE

} // namespace quarn
