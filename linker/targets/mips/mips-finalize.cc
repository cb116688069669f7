// The finishing steps of a MIPS link that make or place the GOT, the PLT,
// the stubs and the dynamic relocations, and add the MIPS dynamic tags.
#include <cstring>

#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/output-kind.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/layout/layout.h"
#include "linker/output/dynamic.h"
#include "linker/output/segment.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/mips/mips-got.h"
#include "linker/targets/mips/mips-stubs.h"
#include "linker/targets/mips/mips.h"

namespace quarn
{

// An R_MIPS_REL32 for a data word against R's symbol, which then needs a
// global GOT entry.
template<int size, bool big_endian>
void
Target_mips<size, big_endian>::emit_rel32(Global_symbol_table* symtab, Output_layout* layout,
                                          const Mips_deferred_dynamic_reloc<size>& r)
{
  // The global GOT slot is recorded before the dynamic relocation is added, so the symbol already
  // has its GOT entry when finalize_got_layout lays the GOT out. Callers reach this only when got_
  // is non-null.
  Mips_global_symbol<size>* sym = r.symbol;
  this->got_->record_global_slot(sym, static_cast<Mips_relobj<size, big_endian>*>(r.object),
                                 elf::R_MIPS_REL32, true, false);
  Reloc_section* rel_dyn = this->rel_dyn_section(layout);
  const Address offset = static_cast<Address>(r.offset);
  // A symbol that binds locally gets a relocation with no symbol index, which is resolved from its
  // value. Any other symbol gets a relocation against it, so the dynamic loader resolves it at run
  // time.
  if (symbol_binds_locally(sym, symtab->qualifies_for_dynsym(sym), false))
    rel_dyn->add_global_symbolless(sym, elf::R_MIPS_REL32, r.output_section, r.object, r.shndx,
                                   offset);
  else
    rel_dyn->add_global(sym, elf::R_MIPS_REL32, r.output_section, r.object, r.shndx, offset);
}

// The steps of finalisation that make or place the GOT, PLT, stubs and
// dynamic relocations, and the dynamic tags.
template<int size, bool big_endian>
void
Target_mips<size, big_endian>::finalize_dynamic(Output_layout* layout,
                                                const Input_object_list* input_objects,
                                                Global_symbol_table* symtab)
{
  const bool relocatable = opts().relocatable();
  const bool is_static = link_parameters->doing_static_link();
  // Kept for later steps that look up or add sections once this call returns.
  this->layout_ = layout;

  if (this->plt_ != nullptr)
    {
      // Entry offsets are fixed first, then the header's form is read. A compressed header marks
      // _PROCEDURE_LINKAGE_TABLE_ with the microMIPS st_other bits, passed shifted right by two.
      this->plt_->set_entry_offsets();
      const bool micromips = this->plt_->is_plt_header_compressed();
      symtab->define_in_output_data("_PROCEDURE_LINKAGE_TABLE_", nullptr, defined_by_linker,
                                    this->plt_, 0, 0, elf::STT_FUNC, elf::STB_LOCAL,
                                    elf::STV_DEFAULT, micromips ? elf::STO_MICROMIPS >> 2 : 0,
                                    false, false);
    }
  if (this->mips_stubs_ != nullptr)
    symtab->define_in_output_data("_MIPS_STUBS_", nullptr, defined_by_linker, this->mips_stubs_,
                                  0, 0, elf::STT_FUNC, elf::STB_LOCAL, elf::STV_DEFAULT,
                                  this->is_output_micromips() ? elf::STO_MICROMIPS >> 2 : 0,
                                  false, false);

  // The GOT is made only for a dynamic, non-relocatable link. Every later step tests got_ for null
  // rather than repeating this condition.
  if (!relocatable && !is_static)
    this->got_section(symtab, layout);

  // Data words alone against a library's data need no copy: the dynamic
  // loader fills them through the symbol's GOT entry.
  for (const Mips_deferred_dynamic_reloc<size>& r : this->copy_candidates_)
    {
      Mips_global_symbol<size>* sym = r.symbol;
      if (!sym->is_from_dynobj())
        continue;
      // Example: an R_MIPS_32 word against a library variable, with no static relocation seen and
      // a GOT present, becomes an R_MIPS_REL32. An R_MIPS_HI16 against the same symbol, any symbol
      // with a static relocation, or a static link with no GOT falls to a copy relocation instead.
      if ((r.r_type == elf::R_MIPS_32 || r.r_type == elf::R_MIPS_REL32
           || r.r_type == elf::R_MIPS_64)
          && !sym->static_reloc_seen && this->got_ != nullptr)
        this->emit_rel32(symtab, layout, r);
      else
        this->copy_reloc(symtab, layout, sym, r.object);
    }
  // Cleared so that no candidate is handled twice.
  this->copy_candidates_.clear();

  // gp_ must still be unset on entry, so this runs once per link.
  if (this->gp_ != nullptr)
    quarn_unreachable();
  Global_symbol* gp = symtab->find_symbol("_gp");
  // A _gp given a constant value is kept as it is. Otherwise, outside -r, _gp is placed 0x7ff0
  // bytes into the GOT's output section, or into .sdata when there is no GOT. If neither exists,
  // the looked-up symbol, possibly null, is kept.
  if (!relocatable && (gp == nullptr || gp->origin() != origin_constant))
    {
      Output_section* base = this->got_ != nullptr ? this->got_->output_section() : nullptr;
      if (base == nullptr)
        base = layout->lookup_section_by_name(".sdata");
      // Example: a GOT output section at 0x10000 gives _gp the value 0x17ff0.
      if (base != nullptr)
        gp = symtab->define_in_output_data("_gp", nullptr, defined_by_linker, base, 0x7ff0, 0,
                                           elf::STT_NOTYPE, elf::STB_LOCAL, elf::STV_DEFAULT, 0,
                                           false, false);
    }
  this->gp_ = gp;

  // Deferred relocations whose symbol had no static relocation become R_MIPS_REL32 words. They
  // need the GOT, which must exist by this point.
  for (const Mips_deferred_dynamic_reloc<size>& r : this->deferred_dynamic_relocs_)
    {
      Mips_global_symbol<size>* sym = r.symbol;
      if (sym->static_reloc_seen)
        continue;
      if (this->got_ == nullptr)
        quarn_unreachable();
      this->emit_rel32(symtab, layout, r);
    }
  this->deferred_dynamic_relocs_.clear();

  // The layout comes only after every emit_rel32 above, so the slots those calls recorded are part
  // of it.
  if (this->got_ != nullptr)
    this->got_->finalize_got_layout(input_objects);

  // Stubbed symbols that come from a shared object are marked to need a dynamic symbol value.
  if (this->mips_stubs_ != nullptr)
    this->mips_stubs_->for_each_symbol([](Mips_global_symbol<size>* sym) {
      if (sym->is_from_dynobj())
        sym->set_needs_dynsym_value();
    });

  // PIC functions reached by non-PIC jumps get a stub that sets $25.
  symtab->for_all_entries([&](uint32_t, uint32_t, Global_symbol* gsym) {
    Mips_global_symbol<size>* sym = static_cast<Mips_global_symbol<size>*>(gsym);
    // Only symbols defined by a regular input object are considered. Linker-made, shared-object
    // and object-less symbols are skipped.
    if (sym->origin() != origin_object || sym->object() == nullptr || sym->is_from_dynobj())
      return;
    bool is_ordinary;
    const unsigned int shndx = sym->shndx(&is_ordinary);
    // An ordinary index of zero means undefined. A special index may be a common section. Both
    // cases get no stub.
    if (is_ordinary ? shndx == 0 : is_common_section_index(shndx))
      return;
    const unsigned char other = sym->st_other();
    const Mips_relobj<size, big_endian>* object
        = dynamic_cast<const Mips_relobj<size, big_endian>*>(sym->object());
    // The symbol counts as PIC if its object is PIC, or if its own st_other bits say so.
    const bool pic = (object != nullptr && object->is_pic()) || (other & 0x3c) == 0x20;
    if (!pic)
      return;
    // MIPS16 symbols go on only when they have a function stub section that is wanted.
    if (mips_st_other_is_mips16(other)
        && !(sym->fn_stub_section != nullptr && sym->fn_stub_wanted))
      return;
    // In a -r link no stub is made. Only the STO_MIPS_PIC flag is set, keeping the two top
    // st_other bits for non-MIPS16 symbols.
    if (relocatable)
      {
        if (mips_st_other_is_mips16(other))
          sym->set_nonvis(elf::STO_MIPS_PIC >> 2);
        else
          sym->set_nonvis(static_cast<unsigned char>(((other & 0xc0) | elf::STO_MIPS_PIC) >> 2));
        return;
      }
    // A stub is made only for functions reached by a branch from non-PIC code.
    if (!sym->reached_by_nonpic_branch)
      return;
    // The stub section is created on first need and placed in .text.
    if (this->la25_stubs_ == nullptr)
      {
        this->la25_stubs_ = new Mips_output_data_la25_stub<size, big_endian>();
        layout->add_data_to_section(".text", elf::SHT_PROGBITS,
                                    elf::SHF_ALLOC | elf::SHF_EXECINSTR, this->la25_stubs_,
                                    PLACE_TEXT, false);
      }
    this->la25_stubs_->add_symbol(symtab, sym);
  });

  if (!relocatable)
    layout->make_output_segment(elf::PT_NULL, 0);

  // The generic dynamic tags get the GOT, the PLT's relocation section (or null without a PLT),
  // and .rel.dyn.
  layout->add_target_dynamic_tags(true, this->got_,
                                  this->plt_ != nullptr ? this->plt_->rel_plt() : nullptr,
                                  this->rel_dyn_, true, false);

  Output_data_dynamic* dynamic = layout->dynamic_data();
  // The MIPS tags below are added only for a dynamic, non-relocatable link that has a .dynamic
  // section.
  if (relocatable || dynamic == nullptr || is_static)
    return;
  dynamic->add_number(elf::DT_MIPS_RLD_VERSION, 1);
  dynamic->add_number(elf::DT_MIPS_FLAGS, 2);
  // Tags added with add_target_value carry no value yet; it is filled in later by the target.
  dynamic->add_target_value(elf::DT_MIPS_BASE_ADDRESS);
  dynamic->add_target_value(elf::DT_MIPS_SYMTABNO);
  dynamic->add_target_value(elf::DT_MIPS_GOTSYM);
  // got_ is dereferenced without a check. The condition above matches the one at the got_section
  // call, so the GOT exists here.
  dynamic->add_number(elf::DT_MIPS_LOCAL_GOTNO, this->got_->local_gotno());
  if (this->plt_ != nullptr)
    dynamic->add_section_address(elf::DT_MIPS_PLTGOT, this->plt_->got_plt());
  // A shared library gets no RLD map; only executables, PIE included, go on.
  if (opts().shared())
    return;
  // One address-sized word, aligned to its own size: 4 bytes for 32-bit output, 8 bytes for
  // 64-bit.
  this->rld_map_ = new Output_data_space(size / 8, size / 8, "** RLD MAP");
  layout->add_data_to_section(".rld_map", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_WRITE,
                              this->rld_map_, PLACE_DATA, false);
  Global_symbol* rld = symtab->define_in_output_data("__RLD_MAP", nullptr, defined_by_linker,
                                                     this->rld_map_, 0, 0, elf::STT_OBJECT,
                                                     elf::STB_GLOBAL, elf::STV_DEFAULT, 0, false,
                                                     false);
  // __RLD_MAP is exported unless something has forced it local.
  if (rld != nullptr && !rld->is_forced_local())
    rld->set_dynsym_required();
  // A PIE gets the relative-form tag, whose value is filled in later. A fixed-address executable
  // gets the section's absolute address.
  if (opts().pie())
    dynamic->add_target_value(elf::DT_MIPS_RLD_MAP_REL);
  else
    dynamic->add_section_address(elf::DT_MIPS_RLD_MAP, this->rld_map_);
}

// Both methods are defined here, so they are instantiated for each word size and byte order.
#define INSTANTIATE(size, big_endian)                                                          \
  template void Target_mips<size, big_endian>::finalize_dynamic(                              \
      Output_layout*, const Input_object_list*, Global_symbol_table*);
INSTANTIATE(32, false)
INSTANTIATE(32, true)
INSTANTIATE(64, false)
INSTANTIATE(64, true)
#undef INSTANTIATE

} // namespace quarn
