// A backend whose inputs carry RELA relocations only and whose relocatable
// output (-r) and --emit-relocs need nothing but the generic RELA rules:
// those four operations once, for every such backend.
#ifndef QUARN_LINKER_RELOC_RELA_TARGET_H
#define QUARN_LINKER_RELOC_RELA_TARGET_H

#include <cstddef>
#include <cstdint>

#include "elf/elf.h"
#include "linker/reloc/target.h"

namespace quarn
{

template<int size, bool big_endian>
class Sized_rela_target : public Sized_target<size, big_endian>
{
 public:
  typedef typename Sized_target<size, big_endian>::Address Address;

  // An internal error for a section that is not SHT_RELA.
  void scan_relocatable_relocs(Global_symbol_table* symtab, Output_layout* layout,
                               Sized_relobj_file<size, big_endian>* object, unsigned int shndx,
                               unsigned int sh_type, const unsigned char* prelocs,
                               size_t reloc_count, Output_section* output_section,
                               bool offsets_need_mapping, size_t local_symbol_count,
                               const unsigned char* plocal_symbols,
                               Reloc_strategy_list* strategies) override;
  void emit_relocs_scan(Global_symbol_table* symtab, Output_layout* layout,
                        Sized_relobj_file<size, big_endian>* object, unsigned int shndx,
                        unsigned int sh_type, const unsigned char* prelocs, size_t reloc_count,
                        Output_section* output_section, bool offsets_need_mapping,
                        size_t local_symbol_count, const unsigned char* plocal_symbols,
                        Reloc_strategy_list* strategies) override;
  void relocate_relocs(const Relocate_context<size, big_endian>* context, unsigned int sh_type,
                       const unsigned char* prelocs, size_t reloc_count,
                       Output_section* output_section, uint64_t offset_in_output_section,
                       unsigned char* view, Address view_address, uint64_t view_size,
                       unsigned char* reloc_view, uint64_t reloc_view_size) override;
  // No relocation takes the target's own -r strategy: an internal error.
  void relocate_special_relocatable(const Relocate_context<size, big_endian>* context,
                                    unsigned int sh_type, const unsigned char* preloc_in,
                                    size_t relnum, Output_section* output_section,
                                    uint64_t offset_in_output_section, unsigned char* view,
                                    Address view_address, uint64_t view_size,
                                    unsigned char* preloc_out) override;

 protected:
  explicit Sized_rela_target(const Target_traits* traits)
    : Sized_target<size, big_endian>(traits)
  {}
};

// Whether a relocation section of SH_TYPE is not of the one type TAKEN
// (SHT_REL or SHT_RELA) that a backend's inputs may carry; reported here
// against OBJECT, once for the object whichever pass meets it first.
bool reject_reloc_section(const Relobj* object, unsigned int sh_type, unsigned int taken);

// The same under -r or --emit-relocs, where the COUNT relocations of a
// refused section are all dropped, so that whoever looks at STRATEGIES
// afterwards finds one for each.
bool refuse_relocatable_section(const Relobj* object, unsigned int sh_type, unsigned int taken,
                                size_t count, Reloc_strategy_list* strategies);

// At relocation time, for a backend that takes sections of type TAKEN
// only: whether a section of SH_TYPE is to be skipped. One of the other
// type was reported by the scan and the link fails anyway; one nobody
// reported is an internal error.
bool skip_reported_reloc_section(unsigned int sh_type, unsigned int taken);

inline bool
reject_rel_section(const Relobj* object, unsigned int sh_type)
{ return reject_reloc_section(object, sh_type, elf::SHT_RELA); }

inline bool
skip_reported_rel_section(unsigned int sh_type)
{ return skip_reported_reloc_section(sh_type, elf::SHT_RELA); }

} // namespace quarn

#endif // QUARN_LINKER_RELOC_RELA_TARGET_H
