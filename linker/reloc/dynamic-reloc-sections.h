// The dynamic relocation sections a backend makes on first use: the main
// one, and the one whose records (IRELATIVE) go after it in the same
// output section, as the loader wants them last.
#ifndef QUARN_LINKER_RELOC_DYNAMIC_RELOC_SECTIONS_H
#define QUARN_LINKER_RELOC_DYNAMIC_RELOC_SECTIONS_H

#include "elf/constants.h"
#include "elf/records.h"
#include "linker/core/errors.h"
#include "linker/layout/layout.h"
#include "linker/output/output.h"

namespace quarn
{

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
// MAIN's output section.
template<typename Reloc_section>
Reloc_section*
make_trailing_reloc_section(Output_layout* layout, const Reloc_section* main,
                            Reloc_section** slot, const char* name, elf::Elf_Word type)
{
  if (*slot == nullptr)
    {
      *slot = new Reloc_section(false);
      Output_section* os = layout->add_data_to_section(name, type, elf::SHF_ALLOC, *slot,
                                                       PLACE_DYNAMIC_RELOCS, false);
      if (os != main->output_section())
        quarn_unreachable();
    }
  return *slot;
}

} // namespace quarn

#endif // QUARN_LINKER_RELOC_DYNAMIC_RELOC_SECTIONS_H
