/*
 * Gives the RELA-only backend its -r and --emit-relocs operations, plus the helpers that find,
 * report and skip relocation sections of the wrong type. Both scan entry points first call
 * refuse_relocatable_section, which reports the object once through reject_reloc_section and fills
 * STRATEGIES with drops for a refused section. relocate_relocs later skips the same section
 * through skip_reported_rel_section, which demands that an error was already counted.
 */
#include "linker/reloc/rela-target.h"

#include <mutex>
#include <set>

#include "linker/core/errors.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/reloc/rela-scan.h"
#include "linker/reloc/relocatable.h"

namespace quarn
{

namespace
{

// The standard -r policy needs no field sizes for RELA sections.
struct No_field_size
{
  unsigned int reloc_field_size(unsigned int, Relobj*) const { quarn_unreachable(); }
};

} // namespace

template<int size, bool big_endian>
void
Sized_rela_target<size, big_endian>::scan_relocatable_relocs(
    Global_symbol_table* symtab, Output_layout*, Sized_relobj_file<size, big_endian>* object,
    unsigned int shndx, unsigned int sh_type, const unsigned char* prelocs, size_t count,
    Output_section* os, bool need_mapping, size_t local_count, const unsigned char* plocals,
    Reloc_strategy_list* strategies)
{
  // A refused section still gets a complete strategy list of drops, and the generic scan never
  // sees it.
  if (refuse_relocatable_section(object, sh_type, elf::SHT_RELA, count, strategies))
    return;
  scan_relocatable_relocs_with<size, big_endian, elf::SHT_RELA>(
      Relocatable_scan_policy<elf::SHT_RELA, No_field_size>(), symtab, object, shndx, prelocs,
      count, os, need_mapping, local_count, plocals, strategies);
}

template<int size, bool big_endian>
void
Sized_rela_target<size, big_endian>::emit_relocs_scan(
    Global_symbol_table* symtab, Output_layout*, Sized_relobj_file<size, big_endian>* object,
    unsigned int shndx, unsigned int sh_type, const unsigned char* prelocs, size_t count,
    Output_section* os, bool need_mapping, size_t local_count, const unsigned char* plocals,
    Reloc_strategy_list* strategies)
{
  if (refuse_relocatable_section(object, sh_type, elf::SHT_RELA, count, strategies))
    return;
  scan_relocatable_relocs_with<size, big_endian, elf::SHT_RELA>(
      Emit_relocs_policy<elf::SHT_RELA>(), symtab, object, shndx, prelocs, count, os,
      need_mapping, local_count, plocals, strategies);
}

template<int size, bool big_endian>
void
Sized_rela_target<size, big_endian>::relocate_relocs(
    const Relocate_context<size, big_endian>* context, unsigned int sh_type,
    const unsigned char* prelocs, size_t count, Output_section* os, uint64_t offset,
    unsigned char* view, Address view_address, uint64_t view_size, unsigned char* reloc_view,
    uint64_t reloc_view_size)
{
  // Only a section refused during the scan can reach this point with another type; nothing is
  // written for it.
  if (skip_reported_rel_section(sh_type))
    return;
  write_relocatable_relocs<size, big_endian, elf::SHT_RELA>(this, context, prelocs, count, os,
                                                            offset, view, view_address,
                                                            view_size, reloc_view,
                                                            reloc_view_size);
}

template<int size, bool big_endian>
void
Sized_rela_target<size, big_endian>::relocate_special_relocatable(
    const Relocate_context<size, big_endian>*, unsigned int, const unsigned char*, size_t,
    Output_section*, uint64_t, unsigned char*, Address, uint64_t, unsigned char*)
{
  quarn_unreachable();
}

bool
reject_reloc_section(const Relobj* object, unsigned int sh_type, unsigned int taken)
{
  if (sh_type == taken)
    return false;
  // Collection, the scan and the scan for --emit-relocs each meet the
  // section, and an object may hold several: one report per object.
  static std::mutex lock;
  // A function-local static shared by every pass and thread for the whole link, keyed by object
  // pointer; the mutex guards it because objects are scanned on several threads.
  static std::set<const Relobj*> reported;
  bool first;
  {
    std::lock_guard<std::mutex> hold(lock);
    // insert reports true only the first time an object is seen. If collection and then the scan
    // both meet a REL section, collection reports it and the scan stays quiet.
    first = reported.insert(object).second;
  }
  // The report is made after the lock is released, so other threads wait only for the set update.
  if (first)
    report_error(_("%s: unsupported %s reloc section"), object->name().c_str(),
                 sh_type == elf::SHT_REL ? "REL" : "RELA");
  // The result is true whether or not this call reported, so every caller skips the section.
  return true;
}

bool
refuse_relocatable_section(const Relobj* object, unsigned int sh_type, unsigned int taken,
                           size_t count, Reloc_strategy_list* strategies)
{
  if (!reject_reloc_section(object, sh_type, taken))
    return false;
  // One DROP per relocation keeps the list as long as COUNT: a section of 5 relocations adds five
  // drops.
  for (size_t i = 0; i < count; ++i)
    strategies->append_strategy(STRATEGY_DROP);
  return true;
}

bool
skip_reported_reloc_section(unsigned int sh_type, unsigned int taken)
{
  if (sh_type == taken)
    return false;
  // A wrong-type section with no error counted was never reported by a scan, so it is treated as
  // an internal error.
  if (link_diagnostics()->error_count() == 0)
    quarn_unreachable();
  return true;
}

// The member templates are defined only in this file, so each size and byte order is instantiated
// here.
template class Sized_rela_target<32, false>;
template class Sized_rela_target<32, true>;
template class Sized_rela_target<64, false>;
template class Sized_rela_target<64, true>;

} // namespace quarn
