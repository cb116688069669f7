/*
 * Defines the hidden symbols "__rela_iplt_start" and "__rela_iplt_end" that bound a static
 * program's IRELATIVE relocation records. With records present, the symbols sit at the start and
 * end of the records' output data. With none, both sit at the same spot, or are the constant 0.
 */
#include "linker/reloc/dynamic-reloc-sections.h"

#include "linker/output/segment.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

void
define_irelative_range(Global_symbol_table* symtab, Output_data* rels)
{
  // Origin 5: linker defined; the end symbol is offset from the end.
  symtab->define_in_output_data("__rela_iplt_start", nullptr, 5, rels, 0, 0, elf::STT_NOTYPE,
                                elf::STB_GLOBAL, elf::STV_HIDDEN, 0, false, true);
  symtab->define_in_output_data("__rela_iplt_end", nullptr, 5, rels, 0, 0, elf::STT_NOTYPE,
                                elf::STB_GLOBAL, elf::STV_HIDDEN, 0, true, true);
}

void
define_empty_irelative_range(Global_symbol_table* symtab, Output_layout* layout,
                             bool zero_without_segment)
{
  // Both names get the same definition, so start equals end and the range is empty. With no such
  // segment and ZERO_WITHOUT_SEGMENT false, neither symbol is defined.
  Program_segment* seg = layout->lookup_segment(elf::PT_LOAD, elf::PF_W, 0);
  for (const char* name : { "__rela_iplt_start", "__rela_iplt_end" })
    if (seg != nullptr)
      symtab->define_in_output_segment(name, nullptr, 5, seg, 0, 0, elf::STT_NOTYPE,
                                       elf::STB_GLOBAL, elf::STV_HIDDEN, 0,
                                       anchor_segment_start, true);
    else if (zero_without_segment)
      symtab->define_as_constant(name, nullptr, 5, 0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL,
                                 elf::STV_HIDDEN, 0, true, false);
}

} // namespace quarn
