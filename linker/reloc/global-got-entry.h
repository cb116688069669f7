// The GOT entry a scanner makes for a global symbol: filled at link time
// when the symbol's value is known then, else by the loader, through a
// symbol lookup or a RELATIVE relocation of the link-time address.
#ifndef QUARN_LINKER_RELOC_GLOBAL_GOT_ENTRY_H
#define QUARN_LINKER_RELOC_GLOBAL_GOT_ENTRY_H

#include "elf/elf.h"
#include "linker/core/output-kind.h"
#include "linker/symbols/symbol.h"

namespace quarn
{

// Whether the loader must look GSYM up to fill its GOT entry: it comes
// from or may be replaced by another module, its protected definition
// lives in a shared object, or it is an IFUNC of position-independent
// output.
inline bool
got_entry_needs_symbol(const Global_symbol* gsym)
{
  return gsym->is_from_dynobj() || gsym->is_undefined() || gsym->is_preemptible()
         || (gsym->visibility() == elf::STV_PROTECTED && output_is_shared())
         || (gsym->type() == elf::STT_GNU_IFUNC && output_is_pic());
}

// Whether the loader must add the load address to a word that holds
// GSYM's link-time value in an output that binds it locally: a plain
// number (an absolute symbol, a script or --defsym constant) stays as it
// is, and anything in a section moves.
inline bool
local_value_moves(const Global_symbol* gsym)
{
  return !gsym->is_absolute();
}

// Whether code of position-independent output may form GSYM's address
// relative to itself (pc- or GOT-relative) instead of loading it from the
// GOT: not for a plain number, which stays where the load address moves.
inline bool
address_follows_code(const Global_symbol* gsym)
{
  return !output_is_pic() || local_value_moves(gsym);
}

// GSYM's entry of GOT_TYPE in GOT, the loader's part through RELA_DYN()
// (called only when needed): GLOB_DAT when NEEDS_SYMBOL, else RELATIVE
// (marked IFUNC when IFUNC_RELATIVE and GSYM is one), or nothing for a
// plain number.
template<typename Got, typename Get_rela_dyn>
void
add_global_got_entry(Got* got, Global_symbol* gsym, unsigned int got_type, bool needs_symbol,
                     Get_rela_dyn rela_dyn, unsigned int glob_dat, unsigned int relative,
                     bool ifunc_relative)
{
  const bool is_ifunc = gsym->type() == elf::STT_GNU_IFUNC;
  if (gsym->link_time_value_known())
    {
      if (is_ifunc)
        got->add_global_plt_entry(gsym, got_type);
      else
        got->add_global_entry(gsym, got_type);
      return;
    }
  if (needs_symbol)
    {
      got->add_global_entry_with_reloc(gsym, got_type, rela_dyn(), glob_dat);
      return;
    }
  const bool is_new = is_ifunc ? got->add_global_plt_entry(gsym, got_type)
                               : got->add_global_entry(gsym, got_type);
  if (is_new && local_value_moves(gsym))
    rela_dyn()->add_global_relative(gsym, relative, got, gsym->got_offset(got_type), 0,
                                    ifunc_relative && is_ifunc);
}

} // namespace quarn

#endif // QUARN_LINKER_RELOC_GLOBAL_GOT_ENTRY_H
