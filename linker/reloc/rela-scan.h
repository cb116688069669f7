// The scan and collection entry points of a backend whose objects carry
// relocation sections of one type only (RELA, or REL for the _rel_ forms):
// a section of the other type is reported and skipped (the relocation pass
// then skips it too, see skip_reported_reloc_section), and every other one
// goes to the shared loops with the backend's scanner.
#ifndef QUARN_LINKER_RELOC_RELA_SCAN_H
#define QUARN_LINKER_RELOC_RELA_SCAN_H

#include <cstddef>

#include "elf/elf.h"
#include "linker/reloc/gc-relocs.h"
#include "linker/reloc/rela-target.h"
#include "linker/reloc/relocate.h"

namespace quarn
{

template<int size, bool big_endian, typename Target_type, typename Scanner,
         unsigned int taken = elf::SHT_RELA>
void
scan_rela_section_relocs(Global_symbol_table* symtab, Output_layout* layout, Target_type* target,
                         Sized_relobj_file<size, big_endian>* object, unsigned int data_shndx,
                         unsigned int sh_type, const unsigned char* prelocs, size_t reloc_count,
                         Output_section* output_section, bool offsets_need_mapping,
                         size_t local_symbol_count, const unsigned char* plocal_symbols)
{
  if (reject_reloc_section(object, sh_type, taken))
    return;
  scan_relocs<size, big_endian, Target_type, Scanner, taken>(
      symtab, layout, target, object, data_shndx, prelocs, reloc_count, output_section,
      offsets_need_mapping, local_symbol_count, plocal_symbols);
}

template<int size, bool big_endian, typename Gc_scanner, unsigned int taken = elf::SHT_RELA>
void
gc_rela_section_relocs(Global_symbol_table* symtab, Sized_target<size, big_endian>* target,
                       Sized_relobj_file<size, big_endian>* object, unsigned int shndx,
                       unsigned int sh_type, const unsigned char* prelocs, size_t reloc_count,
                       size_t local_symbol_count, const unsigned char* plocal_symbols,
                       const Gc_scanner& scanner)
{
  if (reject_reloc_section(object, sh_type, taken))
    return;
  gc_process_relocs<size, big_endian, taken>(symtab, target, object, shndx, prelocs,
                                             reloc_count, local_symbol_count, plocal_symbols,
                                             scanner);
}

// The same for a backend whose objects carry REL sections only.
template<int size, bool big_endian, typename Target_type, typename Scanner>
void
scan_rel_section_relocs(Global_symbol_table* symtab, Output_layout* layout, Target_type* target,
                        Sized_relobj_file<size, big_endian>* object, unsigned int data_shndx,
                        unsigned int sh_type, const unsigned char* prelocs, size_t reloc_count,
                        Output_section* output_section, bool offsets_need_mapping,
                        size_t local_symbol_count, const unsigned char* plocal_symbols)
{
  scan_rela_section_relocs<size, big_endian, Target_type, Scanner, elf::SHT_REL>(
      symtab, layout, target, object, data_shndx, sh_type, prelocs, reloc_count,
      output_section, offsets_need_mapping, local_symbol_count, plocal_symbols);
}

template<int size, bool big_endian, typename Gc_scanner>
void
gc_rel_section_relocs(Global_symbol_table* symtab, Sized_target<size, big_endian>* target,
                      Sized_relobj_file<size, big_endian>* object, unsigned int shndx,
                      unsigned int sh_type, const unsigned char* prelocs, size_t reloc_count,
                      size_t local_symbol_count, const unsigned char* plocal_symbols,
                      const Gc_scanner& scanner)
{
  gc_rela_section_relocs<size, big_endian, Gc_scanner, elf::SHT_REL>(
      symtab, target, object, shndx, sh_type, prelocs, reloc_count, local_symbol_count,
      plocal_symbols, scanner);
}

} // namespace quarn

#endif // QUARN_LINKER_RELOC_RELA_SCAN_H
