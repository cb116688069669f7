// The dynamic relocation sections a backend makes on first use: the main
// one, and the one whose records (IRELATIVE) go after it in the same
// output section, as the loader wants them last.
#ifndef QUARN_LINKER_RELOC_DYNAMIC_RELOC_SECTIONS_H
#define QUARN_LINKER_RELOC_DYNAMIC_RELOC_SECTIONS_H

#include "elf/constants.h"
#include "elf/records.h"
#include "linker/core/errors.h"
#include "linker/core/parameters.h"
#include "linker/layout/layout.h"
#include "linker/output/output.h"

namespace quarn
{

class Global_symbol_table;

// *SLOT, made on first use as section NAME of TYPE (records sorted when
// SORT); LAYOUT may be null only once it exists.
template<typename Reloc_section>
Reloc_section*
make_dynamic_reloc_section(Output_layout* layout, Reloc_section** slot, const char* name,
                           elf::Elf_Word type, bool sort)
{
  if (*slot == nullptr)
    {
      if (layout == nullptr)
        quarn_unreachable();
      *slot = new Reloc_section(sort);
      layout->add_data_to_section(name, type, elf::SHF_ALLOC, *slot, PLACE_DYNAMIC_RELOCS,
                                  false);
    }
  return *slot;
}

// *SLOT, made on first use as unsorted records after those of MAIN, in
// MAIN's output section, placed as PLACE (where MAIN is).
template<typename Reloc_section>
Reloc_section*
make_trailing_reloc_section(Output_layout* layout, const Reloc_section* main,
                            Reloc_section** slot, const char* name, elf::Elf_Word type,
                            Placement_class place = PLACE_DYNAMIC_RELOCS)
{
  if (*slot == nullptr)
    {
      *slot = new Reloc_section(false);
      Output_section* os = layout->add_data_to_section(name, type, elf::SHF_ALLOC, *slot, place,
                                                       false);
      if (os != main->output_section())
        quarn_unreachable();
    }
  return *slot;
}

// In a static program, "__rela_iplt_start" and "__rela_iplt_end" at the
// start and end of RELS, the IRELATIVE records its start-up code applies
// itself.
void define_irelative_range(Global_symbol_table* symtab, Output_data* rels);

// The same symbols in a static program that has no such records: both at
// the start of the first writable PT_LOAD segment; without one, as the
// constant 0 when ZERO_WITHOUT_SEGMENT, else not at all.
void define_empty_irelative_range(Global_symbol_table* symtab, Output_layout* layout,
                                  bool zero_without_segment);

// *SLOT, made on first use: the IRELATIVE records of a RELA PLT, after its
// jump-slot records MAIN in ".rela.plt", their range defined in a static
// program.
template<typename Reloc_section>
Reloc_section*
make_plt_irelative_section(Global_symbol_table* symtab, Output_layout* layout,
                           const Reloc_section* main, Reloc_section** slot)
{
  if (*slot == nullptr)
    {
      make_trailing_reloc_section(layout, main, slot, ".rela.plt", elf::SHT_RELA,
                                  PLACE_PLT_RELOCS);
      if (link_parameters->doing_static_link())
        define_irelative_range(symtab, *slot);
    }
  return *slot;
}

} // namespace quarn

#endif // QUARN_LINKER_RELOC_DYNAMIC_RELOC_SECTIONS_H
