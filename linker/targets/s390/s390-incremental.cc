// Updating a previous S/390 output in place: the GOT and PLT keep their
// sizes and the places of their entries, and the dynamic relocations of
// the entries that unchanged inputs use are made again.
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/output-kind.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/s390/s390.h"

namespace quarn
{

template<int size>
Output_data_got_base*
Target_s390<size>::init_got_plt_for_update(Global_symbol_table* symtab, Output_layout* layout,
                                           unsigned int got_count, unsigned int plt_count)
{
  if (this->got_ != nullptr)
    quarn_unreachable();
  const uint64_t word = size / 8;
  this->sizes_fixed_ = true;
  // Without a GOT in the previous output there is none to keep; making one
  // would add a writable segment the file has no program header for.
  const Output_section* old_got = layout->lookup_section_by_name(".got");
  if (got_count == 0 && plt_count == 0 && (old_got == nullptr || !old_got->has_fixed_layout()))
    return nullptr;
  // The same placement as a full link's, so that .got keeps its layout.
  // The previous sizes are final.
  Output_data_got_plt_s390<size>* got_plt = new Output_data_got_plt_s390<size>(layout);
  got_plt->set_data_size(word * (static_cast<uint64_t>(plt_count) + S390_plt::reserved_got_words));
  Output_data_space* got_irelative = new Output_data_space(word, "** GOT IRELATIVE PLT");
  got_irelative->set_data_size(0);
  this->make_got_areas(symtab, layout, opts().now(), got_plt, got_irelative,
                       new Got(word * got_count));

  // Sections the previous output did not have cannot be added in place:
  // the PLT is made again only when there was one, .rela.dyn only in a
  // dynamic link.
  if (plt_count != 0)
    {
      this->plt_ = new Output_data_plt_s390<size>(layout, this->got_, this->got_plt_,
                                                  this->got_irelative_, plt_count);
      if (opts().kestrin_generated_unwind_info())
        this->plt_->add_unwind_info(layout);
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

template<int size>
void
Target_s390<size>::reserve_local_got_entry(unsigned int got_index, Relobj* object,
                                           unsigned int symndx, unsigned int got_type)
{
  this->got_->reserve_local_slot(got_index, object, symndx, got_type);
  const uint64_t at = (size / 8) * static_cast<uint64_t>(got_index);
  // A static link has none.
  auto rela_dyn = [this]() { return this->rela_dyn_section(nullptr); };
  switch (got_type)
    {
    case S390_GOT_STANDARD:
      if (output_is_pic())
        rela_dyn()->add_local_relative(object, symndx, elf::R_390_RELATIVE, this->got_, at, 0,
                                       false);
      break;
    case S390_GOT_TLS_OFFSET:
      // An executable's word holds the offset itself, as the full link
      // wrote it.
      if (output_is_shared())
        rela_dyn()->add_local(object, symndx, elf::R_390_TLS_TPOFF, this->got_, at, 0);
      break;
    case S390_GOT_TLS_PAIR:
      this->got_->claim_slot(got_index + 1);
      rela_dyn()->add_local(object, symndx, elf::R_390_TLS_DTPMOD, this->got_, at, 0);
      break;
    default:
      quarn_unreachable();
    }
}

template<int size>
void
Target_s390<size>::reserve_global_got_entry(unsigned int got_index, Global_symbol* symbol,
                                            unsigned int got_type)
{
  this->got_->reserve_global_slot(got_index, symbol, got_type);
  const uint64_t at = (size / 8) * static_cast<uint64_t>(got_index);
  switch (got_type)
    {
    case S390_GOT_STANDARD:
      if (symbol->is_from_dynobj() || symbol->is_undefined() || symbol->is_preemptible()
          || symbol->type() == elf::STT_GNU_IFUNC)
        {
          if (!symbol->link_time_value_known())
            this->rela_dyn_section(nullptr)->add_global(symbol, elf::R_390_GLOB_DAT, this->got_,
                                                        at, 0);
          break;
        }
      // The word holds the symbol's address, which may have moved.
      this->got_->replace_got_entry(got_index, typename Got::Got_entry(symbol, false));
      if (!symbol->link_time_value_known())
        this->rela_dyn_section(nullptr)->add_global_relative(symbol, elf::R_390_RELATIVE,
                                                             this->got_, at, 0, false);
      break;
    case S390_GOT_TLS_OFFSET:
      // As the full link made it: in an executable the word holds the
      // symbol's offset, which moves with it.
      if (symbol->link_time_value_known() && !output_is_shared())
        this->got_->replace_got_entry(got_index, typename Got::Got_entry(symbol, true));
      else
        this->rela_dyn_section(nullptr)->add_global(symbol, elf::R_390_TLS_TPOFF, this->got_, at,
                                                    0);
      break;
    case S390_GOT_TLS_PAIR:
      this->got_->claim_slot(got_index + 1);
      this->rela_dyn_section(nullptr)->add_global(symbol, elf::R_390_TLS_DTPMOD, this->got_, at,
                                                  0);
      this->rela_dyn_section(nullptr)->add_global(symbol, elf::R_390_TLS_DTPOFF, this->got_,
                                                  at + size / 8, 0);
      break;
    default:
      quarn_unreachable();
    }
}

template<int size>
void
Target_s390<size>::register_global_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                                             unsigned int plt_index, Global_symbol* symbol)
{
  if (this->plt_ == nullptr || symbol->has_plt_offset())
    quarn_unreachable();
  this->plt_->reserve_slot(symtab, layout, symbol,
                           S390_plt::entry_size * (static_cast<uint64_t>(plt_index) + 1));
}

template<int size>
void
Target_s390<size>::emit_copy_reloc(Global_symbol_table* symtab, Sized_symbol<size>* symbol,
                                   Output_section* output_section, uint64_t offset)
{
  this->copy_relocs_.define_copied_symbol(symtab, symbol, output_section, offset,
                                          this->rela_dyn_section(nullptr));
}

#define INSTANTIATE(size)                                                                      \
  template Output_data_got_base* Target_s390<size>::init_got_plt_for_update(                  \
      Global_symbol_table*, Output_layout*, unsigned int, unsigned int);                       \
  template void Target_s390<size>::reserve_local_got_entry(unsigned int, Relobj*, unsigned int, \
                                                           unsigned int);                      \
  template void Target_s390<size>::reserve_global_got_entry(unsigned int, Global_symbol*,      \
                                                            unsigned int);                     \
  template void Target_s390<size>::register_global_plt_entry(Global_symbol_table*,             \
                                                             Output_layout*, unsigned int,     \
                                                             Global_symbol*);                  \
  template void Target_s390<size>::emit_copy_reloc(Global_symbol_table*, Sized_symbol<size>*,  \
                                                   Output_section*, uint64_t);
INSTANTIATE(32)
INSTANTIATE(64)
#undef INSTANTIATE

} // namespace quarn
