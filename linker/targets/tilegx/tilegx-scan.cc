// Scanning the relocations of TILE-Gx objects: which GOT and PLT entries,
// dynamic, copy and IRELATIVE relocations and TLS entries the output
// needs, decided before addresses are known; and the hooks of garbage
// collection and relocatable output.
#include <cstring>

#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/output-kind.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/output/output.h"
#include "linker/reloc/copy-relocs.h"
#include "linker/reloc/gc.h"
#include "linker/reloc/rela-scan.h"
#include "linker/reloc/relocatable.h"
#include "linker/reloc/global-got-entry.h"
#include "linker/reloc/relocate.h"
#include "linker/reloc/scan-reports.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/tilegx/tilegx.h"

namespace quarn
{

namespace
{

// True when the symbol has a definition in a regular input object, that is, it is neither
// undefined nor taken from a shared library.
bool
defined_here(const Global_symbol* gsym)
{ return !gsym->is_undefined() && !gsym->is_from_dynobj(); }

// True when the symbol is defined here and also cannot be preempted at run time, so its final
// address is fixed within this output.
bool
local_to_output(const Global_symbol* gsym)
{ return defined_here(gsym) && !gsym->is_preemptible(); }

// Inclusive on both ends: in(5, 5, 8) and in(8, 5, 8) are true, while in(9, 5, 8) is false.
bool
in(unsigned int t, unsigned int lo, unsigned int hi)
{ return t >= lo && t <= hi; }

// Types only the dynamic linker sees.
bool
is_dynamic_only(unsigned int t)
{ return in(t, 16, 19) || in(t, 106, 111); }

// Types that need a standard GOT slot. Local symbols get it in the GOT branch of local; global
// symbols get it through global_got.
bool
is_got_reloc(unsigned int t)
{ return t == 64 || t == 65 || in(t, 72, 75); }

// General-dynamic TLS types. The optimizer may keep each one, lower it to initial-exec, or resolve
// it outright.
bool
is_tls_gd(unsigned int t)
{ return t == 78 || t == 79 || in(t, 86, 89); }

// Local-exec TLS types. These only mark the output as using static TLS, plus a dynamic copy of the
// relocation in shared output.
bool
is_tls_le(unsigned int t)
{ return in(t, 80, 85); }

// Initial-exec TLS types. When kept, these need a GOT slot holding the thread-pointer offset.
bool
is_tls_ie(unsigned int t)
{ return t == 92 || t == 93 || in(t, 100, 103); }

// Call and PLT-style types. A global symbol gets a PLT entry only when its value is not settled
// inside this output.
bool
is_call_or_plt(unsigned int t)
{ return t == 21 || t == 22 || in(t, 66, 71) || in(t, 94, 99); }

// PC-relative data types. For a global symbol these may still need a copy relocation or a dynamic
// relocation of the same type.
bool
is_pcrel_data(unsigned int t)
{ return in(t, 5, 8) || t == 20 || in(t, 50, 63); }

} // namespace

// Makes the per-relocation decisions of the scan. local handles relocations against local symbols
// and global handles those against global ones. Both first give an IFUNC symbol its PLT entry,
// then branch on the type's class. The private helpers share non_pic_, so repeated reports of one
// kind are collapsed.
template<int size, bool big_endian>
class Tilegx_scanner
{
 public:
  typedef elf::Rela<size, big_endian> Reloc;
  typedef Target_tilegx<size, big_endian> Target_type;
  typedef typename Target_type::Reloc_section Reloc_section;

  // Called once per relocation whose symbol is local. lsym is that symbol's ELF entry, read for
  // its type, value and section index.
  void local(Global_symbol_table* symtab, Output_layout* layout, Target_type* target,
             Sized_relobj_file<size, big_endian>* object, unsigned int data_shndx,
             Output_section* output_section, const Reloc& reloc, unsigned int r_type,
             const elf::Sym<size, big_endian>& lsym);

  // Called once per relocation whose symbol is global. The result may add GOT, PLT, dynamic, copy
  // or IRELATIVE entries for gsym.
  void global(Global_symbol_table* symtab, Output_layout* layout, Target_type* target,
              Sized_relobj_file<size, big_endian>* object, unsigned int data_shndx,
              Output_section* output_section, const Reloc& reloc, unsigned int r_type,
              Global_symbol* gsym);

 private:
  // Reports, once per section, a dynamic relocation of R_TYPE that the
  // dynamic linker does not handle.
  void check_non_pic(Relobj* object, unsigned int r_type);
  // Whether an absolute data word of R_TYPE (1 or 2) can take a RELATIVE
  // relocation, which always writes a whole address; reports it (with
  // check_non_pic's message and flag) when it cannot.
  bool relative_fits(Relobj* object, unsigned int r_type);
  // Whether a relocation of this type against an IFUNC symbol must go through a PLT entry.
  bool reloc_needs_plt_for_ifunc(Relobj* object, unsigned int r_type);
  // Adds gsym's standard GOT slot, choosing between a RELATIVE and a GLOB_DAT dynamic relocation
  // for it.
  void global_got(Global_symbol_table* symtab, Output_layout* layout, Target_type* target,
                  Global_symbol* gsym);

  // Report state shared by check_non_pic and relative_fits for the whole scan of this scanner.
  Non_pic_report non_pic_;
};

// Types in the four listed ranges can be written as dynamic relocations, so they return with no
// report. Every other nonzero type is reported through non_pic_.
template<int size, bool big_endian>
void
Tilegx_scanner<size, big_endian>::check_non_pic(Relobj* object, unsigned int r_type)
{
  // Both callers return early on type 0, so a zero here means the dispatch went wrong.
  if (r_type == 0)
    quarn_unreachable();
  // Returning here is silent: no flag is set and nothing is recorded for these types.
  if (in(r_type, 1, 4) || in(r_type, 16, 21) || in(r_type, 36, 63) || in(r_type, 106, 108))
    return;
  // Only position-independent output makes dynamic relocations of other
  // types by design; an executable reaching here (copy relocations turned
  // off, say) cannot be loaded either, and gets the same report.
  this->non_pic_.report(object, r_type, true);
}

// For size 64 only type 1 fits, and for size 32 only type 2. For example, type 2 in a 64-bit link
// is reported and yields false, so the caller adds no relocation.
template<int size, bool big_endian>
bool
Tilegx_scanner<size, big_endian>::relative_fits(Relobj* object, unsigned int r_type)
{
  // Type 1 is the 8-byte word, type 2 the 4-byte one.
  if (r_type == (size == 64 ? 1u : 2u))
    return true;
  // The report uses the same flag as check_non_pic, so the user sees one kind of message for both
  // cases.
  this->non_pic_.report(object, r_type, true);
  return false;
}

// Filters out types with no reference flags before asking the shared IFUNC rule.
template<int size, bool big_endian>
bool
Tilegx_scanner<size, big_endian>::reloc_needs_plt_for_ifunc(Relobj* object, unsigned int r_type)
{
  // Type 0 and any type above 121 never need the PLT, so tilegx_reloc_reference_flags is only
  // consulted for types 1 through 121.
  if (r_type == 0 || r_type > 121)
    return false;
  // The shared rule decides from how the type refers to the symbol, for example by address or by
  // call.
  return ifunc_reloc_needs_plt(object, r_type, tilegx_reloc_reference_flags(r_type));
}

template<int size, bool big_endian>
void
Tilegx_scanner<size, big_endian>::local(Global_symbol_table* symtab, Output_layout* layout,
                                        Target_type* target,
                                        Sized_relobj_file<size, big_endian>* object,
                                        unsigned int data_shndx, Output_section* output_section,
                                        const Reloc& reloc, unsigned int r_type,
                                        const elf::Sym<size, big_endian>& lsym)
{
  // The relocation's symbol index, offset and addend are read once; the branches below pass them
  // on unchanged.
  const unsigned int r_sym = reloc.get_r_sym();
  const uint64_t r_offset = reloc.get_r_offset();
  const int64_t r_addend = reloc.get_r_addend();
  // IFUNC-ness is taken from the symbol table entry. It steers PLT creation and the kind of GOT
  // entry made.
  const bool is_ifunc = lsym.get_st_type() == elf::STT_GNU_IFUNC;

  // This runs before the type dispatch, so even types that return early below, such as calls,
  // still give an IFUNC local its PLT entry. The has_local_plt_entry test makes this happen at
  // most once per symbol.
  if (is_ifunc && this->reloc_needs_plt_for_ifunc(object, r_type)
      && !object->has_local_plt_entry(r_sym))
    target->make_local_ifunc_plt_entry(symtab, layout, object, r_sym);

  const unsigned int t = r_type;
  // These types record nothing for a local symbol: no GOT, PLT or dynamic entry is made for them
  // here.
  if (t == 0 || is_pcrel_data(t) || is_call_or_plt(t) || t == 128 || t == 129
      || in(t, 113, 121))
    return;

  // An absolute data word against a local symbol. Non-PIC output resolves it at link time, so it
  // only returns.
  if (t == 1 || t == 2)
    {
      // output_is_pic is tested first, so relative_fits can only report in PIC output. The
      // RELATIVE entry carries the symbol and the addend, so the loader can rebuild the address.
      if (output_is_pic() && this->relative_fits(object, t))
        target->rela_dyn_section(layout)->add_local_relative(
            object, r_sym, elf::R_TILEGX_RELATIVE, output_section, data_shndx, r_offset,
            r_addend, is_ifunc);
      return;
    }

  // The remaining absolute types in PIC output are kept as dynamic relocations of the same type.
  if (t == 3 || t == 4 || in(t, 36, 49))
    {
      if (!output_is_pic())
        return;
      this->check_non_pic(object, t);
      Reloc_section* rela_dyn = target->rela_dyn_section(layout);
      // An ordinary local is referred to by its symbol index. A section symbol is turned into a
      // relocation against its section instead.
      if (lsym.get_st_type() != elf::STT_SECTION)
        {
          rela_dyn->add_local(object, r_sym, t, output_section, data_shndx, r_offset, r_addend);
          return;
        }
      bool is_ordinary;
      // is_ordinary is false when the index is a special value rather than a real section.
      const unsigned int shndx
          = relocate_internal::local_symbol_shndx(object, r_sym, lsym, &is_ordinary);
      if (!is_ordinary)
        {
          // A special index cannot name an output section, so the relocation is dropped after the
          // error.
          object->error(_("section symbol %u has bad shndx %u"), r_sym, shndx);
          return;
        }
      // A section symbol is expected to sit at its section's start, so only the addend gives the
      // offset.
      if (lsym.get_st_value() != 0)
        quarn_unreachable();
      rela_dyn->add_local_section_symbol(object, shndx, t, output_section, data_shndx, r_offset,
                                         r_addend);
      return;
    }

  // These types are written for the dynamic linker and are not expected in an input object.
  if (is_dynamic_only(t))
    {
      report_unexpected_reloc(object, t);
      return;
    }

  if (is_got_reloc(t))
    {
      typename Target_type::Got* got = target->got_section(symtab, layout);
      // An IFUNC local gets a PLT-kind GOT entry rather than a plain one. is_new is false when the
      // symbol already has its slot.
      const bool is_new = is_ifunc ? got->add_local_plt_entry(object, r_sym, TILEGX_GOT_STANDARD)
                                   : got->add_local_entry(object, r_sym, TILEGX_GOT_STANDARD);
      // The is_new test stops duplicates. A second GOT reference to the same local finds the slot
      // and adds no second RELATIVE relocation. Non-PIC output writes the slot at link time.
      if (is_new && output_is_pic())
        target->rela_dyn_section(layout)->add_local_relative(
            object, r_sym, elf::R_TILEGX_RELATIVE, got,
            object->local_got_offset(r_sym, TILEGX_GOT_STANDARD, 0), 0, is_ifunc);
      return;
    }

  if (is_tls_gd(t))
    {
      // The first argument says whether the final value is known. For a local symbol that holds
      // whenever the output is not a shared object.
      const Tilegx_tls_optimization opt = Target_type::optimize_tls_reloc(!output_is_shared(), t);
      if (opt == TILEGX_TLS_NONE)
        {
          // The section index is passed with the pair, so the GOT pair can be tied to the symbol's
          // section.
          bool is_ordinary;
          const unsigned int shndx
              = relocate_internal::local_symbol_shndx(object, r_sym, lsym, &is_ordinary);
          if (!is_ordinary)
            {
              object->error(_("local symbol %u has bad shndx %u"), r_sym, shndx);
              return;
            }
          // Only the module relocation is attached to the pair; the second word of the pair gets
          // no dynamic relocation here.
          target->got_section(symtab, layout)->add_local_pair_with_reloc(
              object, r_sym, shndx, TILEGX_GOT_TLS_PAIR, target->rela_dyn_section(layout),
              Target_type::dtpmod_reloc);
          return;
        }
      if (opt == TILEGX_TLS_TO_INITIAL_EXEC)
        {
          // Not reached: a local symbol's offset is known outside a shared
          // object, and a shared object keeps the model.
          report_unsupported_local_reloc(object, t);
        }
      // Any other optimization result needs no GOT entry or dynamic relocation for a local symbol.
      return;
    }

  if (is_tls_le(t))
    {
      // Marked even in executables, where the offset is filled in at link time.
      layout->set_has_static_tls();
      if (output_is_shared())
        {
          // A section symbol cannot be written as a symbolless local relocation here.
          if (lsym.get_st_type() == elf::STT_SECTION)
            quarn_unreachable();
          // A shared object cannot know its TLS block's offset, so the relocation is handed on
          // with addend 0.
          target->rela_dyn_section(layout)->add_local_symbolless(object, r_sym, t, output_section,
                                                                 data_shndx, r_offset, 0);
        }
      return;
    }

  if (is_tls_ie(t))
    {
      // The flag is set before the optimizer runs, so it holds whether or not the GOT slot is
      // kept.
      layout->set_has_static_tls();
      const Tilegx_tls_optimization opt = Target_type::optimize_tls_reloc(!output_is_shared(), t);
      if (opt == TILEGX_TLS_NONE)
        {
          typename Target_type::Got* got = target->got_section(symtab, layout);
          // One slot per local symbol: a later IE relocation against the same symbol reuses the
          // recorded offset.
          if (object->local_has_got_offset(r_sym, TILEGX_GOT_TLS_OFFSET, 0))
            return;
          // The slot is created holding 0. The tpoff dynamic relocation at that offset fills it in
          // when loaded.
          const unsigned int off = got->add_constant_entry(0);
          object->set_local_got_offset(r_sym, TILEGX_GOT_TLS_OFFSET, off, 0);
          target->rela_dyn_section(layout)->add_local_symbolless(
              object, r_sym, Target_type::tpoff_reloc, got, off, 0);
        }
      else if (opt == TILEGX_TLS_TO_INITIAL_EXEC)
        report_unsupported_local_reloc(object, t);
      // Any remaining optimization result adds nothing.
      return;
    }

  if (t == elf::R_TILEGX_TLS_GD_CALL)
    {
      // The helper call is only needed when the general-dynamic sequence is kept as it is.
      if (Target_type::optimize_tls_reloc(!output_is_shared(), t) == TILEGX_TLS_NONE)
        target->need_tls_get_addr(symtab, layout);
      return;
    }

  // Every type not claimed by a branch above is reported.
  report_unsupported_local_reloc(object, t);
}

template<int size, bool big_endian>
void
Tilegx_scanner<size, big_endian>::global(Global_symbol_table* symtab, Output_layout* layout,
                                         Target_type* target,
                                         Sized_relobj_file<size, big_endian>* object,
                                         unsigned int data_shndx,
                                         Output_section* output_section, const Reloc& reloc,
                                         unsigned int r_type, Global_symbol* gsym)
{
  const unsigned int t = r_type;
  const uint64_t r_offset = reloc.get_r_offset();
  const int64_t r_addend = reloc.get_r_addend();
  // The reference flags tell requires_dynamic_reloc how this type uses the symbol's address.
  const int flags = tilegx_reloc_reference_flags(t);
  const bool is_ifunc = gsym->type() == elf::STT_GNU_IFUNC;

  // A relocation naming _GLOBAL_OFFSET_TABLE_ creates the GOT when none exists yet, even if no
  // slot is ever added to it.
  if (target->got_section() == nullptr && std::strcmp(gsym->name(), "_GLOBAL_OFFSET_TABLE_") == 0)
    target->got_section(symtab, layout);

  // This comes before the dispatch, so every type that needs one gives an IFUNC its PLT entry,
  // once.
  if (is_ifunc && this->reloc_needs_plt_for_ifunc(object, t) && !gsym->has_plt_offset())
    target->make_plt_entry(symtab, layout, gsym);

  // These types need no entries for a global symbol.
  if (t == 0 || t == 128 || t == 129 || in(t, 113, 121))
    return;

  // Absolute data relocations against a global symbol.
  if (in(t, 1, 4) || t == 27 || in(t, 36, 49))
    {
      // A symbol that needs a PLT entry gets one before the dynamic relocation is decided.
      if (gsym->requires_plt_entry())
        {
          target->make_plt_entry(symtab, layout, gsym);
          // In an executable, a shared-library symbol given a PLT entry here has its dynamic
          // symbol value flagged.
          if (gsym->is_from_dynobj() && !output_is_shared())
            gsym->set_needs_dynsym_value();
        }
      // When no dynamic relocation is required, the value is written at link time and scanning
      // stops.
      if (!gsym->requires_dynamic_reloc(flags))
        return;
      Reloc_section* rela_dyn = target->rela_dyn_section(layout);
      // The order of choice matters. A copy relocation is tried first, then IRELATIVE, then
      // RELATIVE, and a relocation of the same type is the last resort. Only type 2 can reach the
      // IRELATIVE branch, and relative_fits admits it only in a 32-bit link.
      if (copy_reloc_candidate(gsym, COPY_FOR_ABSOLUTE))
        target->copy_relocs().copy_or_defer(symtab, layout,
                                            symtab->get_sized_symbol<size>(gsym), object,
                                            data_shndx, output_section, t, r_offset, r_addend,
                                            rela_dyn);
      else if (t == 2 && is_ifunc && gsym->binds_locally(false) && local_to_output(gsym))
        {
          // IRELATIVE writes a whole address too.
          if (this->relative_fits(object, t))
            target->rela_irelative_section(layout)->add_global_symbolless(
                gsym, elf::R_TILEGX_IRELATIVE, output_section, object, data_shndx, r_offset,
                r_addend);
        }
      else if ((t == 1 || t == 2) && gsym->binds_locally(false))
        {
          // Types 1 and 2 against a symbol that binds locally become RELATIVE entries, but only
          // when the word is address-sized.
          if (this->relative_fits(object, t))
            rela_dyn->add_global_relative(gsym, elf::R_TILEGX_RELATIVE, output_section, object,
                                          data_shndx, r_offset, r_addend, is_ifunc);
        }
      else
        {
          // Of the types reaching this else, only those outside check_non_pic's ranges are
          // reported. The relocation is added either way.
          this->check_non_pic(object, t);
          rela_dyn->add_global(gsym, t, output_section, object, data_shndx, r_offset, r_addend);
        }
      return;
    }

  // PC-relative data against a global symbol.
  if (is_pcrel_data(t))
    {
      // Unlike the absolute branch, this adds a PLT entry only when the symbol has none yet.
      if (gsym->requires_plt_entry() && !gsym->has_plt_offset())
        target->make_plt_entry(symtab, layout, gsym);
      if (!gsym->requires_dynamic_reloc(flags))
        return;
      Reloc_section* rela_dyn = target->rela_dyn_section(layout);
      // Copy relocations are judged by the PC-relative rule. Otherwise the relocation is passed to
      // the dynamic linker unchanged.
      if (copy_reloc_candidate(gsym, COPY_FOR_PC_RELATIVE))
        target->copy_relocs().copy_or_defer(symtab, layout,
                                            symtab->get_sized_symbol<size>(gsym), object,
                                            data_shndx, output_section, t, r_offset, r_addend,
                                            rela_dyn);
      else
        {
          this->check_non_pic(object, t);
          rela_dyn->add_global(gsym, t, output_section, object, data_shndx, r_offset, r_addend);
        }
      return;
    }

  if (is_dynamic_only(t))
    {
      // As in local, these types are not expected in an input object.
      report_unexpected_reloc(object, t);
      return;
    }

  if (is_call_or_plt(t))
    {
      // Two cases need no PLT entry: the value is known at link time, or the symbol is defined
      // here and not preemptible. For example, a call to a hidden function defined in this link
      // goes direct.
      if (gsym->link_time_value_known() || local_to_output(gsym))
        return;
      target->make_plt_entry(symtab, layout, gsym);
      return;
    }

  if (is_got_reloc(t))
    {
      // All GOT types share one standard slot per symbol, so repeated references reuse it.
      this->global_got(symtab, layout, target, gsym);
      return;
    }

  if (is_tls_gd(t))
    {
      // Here the known-value test is the symbol's own, not the output kind.
      const Tilegx_tls_optimization opt
          = Target_type::optimize_tls_reloc(gsym->link_time_value_known(), t);
      // Kept general-dynamic needs a GOT pair with both the module and the offset relocations.
      if (opt == TILEGX_TLS_NONE)
        target->got_section(symtab, layout)->add_global_pair_with_relocs(
            gsym, TILEGX_GOT_TLS_PAIR, target->rela_dyn_section(layout),
            Target_type::dtpmod_reloc, Target_type::dtpoff_reloc);
      else if (opt == TILEGX_TLS_TO_INITIAL_EXEC)
        target->got_section(symtab, layout)->add_global_entry_with_reloc(
            gsym, TILEGX_GOT_TLS_OFFSET, target->rela_dyn_section(layout),
            Target_type::tpoff_reloc);
      return;
    }

  if (is_tls_le(t))
    {
      layout->set_has_static_tls();
      // This matches the local case. A shared object cannot place the TLS offset, so it passes the
      // relocation on with addend 0.
      if (output_is_shared())
        target->rela_dyn_section(layout)->add_global_symbolless(gsym, t, output_section, object,
                                                                data_shndx, r_offset, 0);
      return;
    }

  if (is_tls_ie(t))
    {
      layout->set_has_static_tls();
      const Tilegx_tls_optimization opt
          = Target_type::optimize_tls_reloc(gsym->link_time_value_known(), t);
      // A kept IE relocation shares the TLS-offset GOT slot with any GD relocation lowered to
      // initial-exec.
      if (opt == TILEGX_TLS_NONE)
        target->got_section(symtab, layout)->add_global_entry_with_reloc(
            gsym, TILEGX_GOT_TLS_OFFSET, target->rela_dyn_section(layout),
            Target_type::tpoff_reloc);
      else if (opt == TILEGX_TLS_TO_INITIAL_EXEC)
        report_unsupported_global_reloc(object, t, gsym);
      return;
    }

  if (t == elf::R_TILEGX_TLS_GD_CALL)
    {
      // This matches the local case: only an unoptimized GD sequence needs the helper.
      if (Target_type::optimize_tls_reloc(gsym->link_time_value_known(), t) == TILEGX_TLS_NONE)
        target->need_tls_get_addr(symtab, layout);
      return;
    }

  // Every type not claimed by a branch above is reported.
  report_unsupported_global_reloc(object, t, gsym);
}

template<int size, bool big_endian>
void
Tilegx_scanner<size, big_endian>::global_got(Global_symbol_table* symtab, Output_layout* layout,
                                             Target_type* target, Global_symbol* gsym)
{
  const bool is_ifunc = gsym->type() == elf::STT_GNU_IFUNC;
  // relative_ok requires all three tests to pass. For example, a default-visibility non-IFUNC
  // symbol defined here and not preemptible passes. A protected symbol in shared output fails, as
  // does an IFUNC symbol in a PIE.
  const bool relative_ok
      = local_to_output(gsym)
        && ((gsym->visibility() != elf::STV_PROTECTED && !is_ifunc) || !output_is_shared())
        && !(is_ifunc && opts().pie());
  // The negated flag and both relocation types go to the shared helper. The lambda defers creating
  // rela_dyn until the helper calls it.
  add_global_got_entry(target->got_section(symtab, layout), gsym, TILEGX_GOT_STANDARD,
                       !relative_ok, [=]() { return target->rela_dyn_section(layout); },
                       elf::R_TILEGX_GLOB_DAT, elf::R_TILEGX_RELATIVE, true);
}

// The target's scan operations.

template<int size, bool big_endian>
void
Target_tilegx<size, big_endian>::scan_section_relocs(
    Global_symbol_table* symtab, Output_layout* layout,
    Sized_relobj_file<size, big_endian>* object, unsigned int data_shndx, unsigned int sh_type,
    const unsigned char* prelocs, size_t reloc_count, Output_section* output_section,
    bool offsets_need_mapping, size_t local_symbol_count, const unsigned char* plocal_symbols)
{
  // Instantiates the generic RELA scan loop with Tilegx_scanner as the per-relocation handler.
  scan_rela_section_relocs<size, big_endian, Target_tilegx<size, big_endian>,
                           Tilegx_scanner<size, big_endian>>(
      symtab, layout, this, object, data_shndx, sh_type, prelocs, reloc_count, output_section,
      offsets_need_mapping, local_symbol_count, plocal_symbols);
}

namespace
{

// The questions the collection loop asks of TILE-Gx relocations. RELA
// records carry their addends, so no field is read for folding.
struct Tilegx_gc_scanner
{
  // Always 0: nothing is ever read from the section contents.
  unsigned int reloc_field_size(unsigned int, Relobj*) const { return 0; }

  // Every relocation except the two call types counts as taking the local's address.
  bool local_reloc_takes_address(unsigned int r_type) const { return !is_call(r_type); }

  bool global_reloc_takes_address(unsigned int r_type, const Global_symbol* gsym) const
  {
    // A reference to _GLOBAL_OFFSET_TABLE_ never counts as taking its address, whatever the type.
    if (std::strcmp(gsym->name(), "_GLOBAL_OFFSET_TABLE_") == 0)
      return false;
    return !is_call(r_type);
  }

  // Calls use an address without letting anyone compare it.
  static bool is_call(unsigned int r_type) { return r_type == 21 || r_type == 22; }
};

// The standard -r policy needs no field sizes for RELA sections.
struct Tilegx_no_field_size
{
  // Reaching this means the RELA policy asked for a size it never uses.
  unsigned int reloc_field_size(unsigned int, Relobj*) const { quarn_unreachable(); }
};

} // namespace

template<int size, bool big_endian>
void
Target_tilegx<size, big_endian>::process_gc_relocs(
    Global_symbol_table* symtab, Output_layout*, Sized_relobj_file<size, big_endian>* object,
    unsigned int shndx, unsigned int sh_type, const unsigned char* prelocs, size_t reloc_count,
    Output_section*, bool, size_t local_symbol_count, const unsigned char* plocal_symbols)
{
  // The layout, output section and mapping flag are unnamed and ignored. The collection needs only
  // the symbols, the object and a fresh Tilegx_gc_scanner.
  gc_rela_section_relocs<size, big_endian>(symtab, this, object, shndx, sh_type, prelocs,
                                           reloc_count, local_symbol_count, plocal_symbols,
                                           Tilegx_gc_scanner());
}

template<int size, bool big_endian>
void
Target_tilegx<size, big_endian>::scan_relocatable_relocs(
    Global_symbol_table* symtab, Output_layout*, Sized_relobj_file<size, big_endian>* object,
    unsigned int shndx, unsigned int sh_type, const unsigned char* prelocs, size_t count,
    Output_section* os, bool need_mapping, size_t local_count, const unsigned char* plocals,
    Reloc_strategy_list* strategies)
{
  // TILE-Gx objects carry only RELA sections, so any other section type is treated as impossible.
  if (sh_type != elf::SHT_RELA)
    quarn_unreachable();
  // The standard -r policy is paired with Tilegx_no_field_size, which must never be called.
  scan_relocatable_relocs_with<size, big_endian, elf::SHT_RELA>(
      Relocatable_scan_policy<elf::SHT_RELA, Tilegx_no_field_size>(), symtab, object, shndx,
      prelocs, count, os, need_mapping, local_count, plocals, strategies);
}

template<int size, bool big_endian>
void
Target_tilegx<size, big_endian>::emit_relocs_scan(
    Global_symbol_table* symtab, Output_layout*, Sized_relobj_file<size, big_endian>* object,
    unsigned int shndx, unsigned int sh_type, const unsigned char* prelocs, size_t count,
    Output_section* os, bool need_mapping, size_t local_count, const unsigned char* plocals,
    Reloc_strategy_list* strategies)
{
  // The same RELA-only rule holds as in scan_relocatable_relocs.
  if (sh_type != elf::SHT_RELA)
    quarn_unreachable();
  // This differs from -r only in the policy, which is the one for keeping relocations in the final
  // output.
  scan_relocatable_relocs_with<size, big_endian, elf::SHT_RELA>(
      Emit_relocs_policy<elf::SHT_RELA>(), symtab, object, shndx, prelocs, count, os,
      need_mapping, local_count, plocals, strategies);
}

template<int size, bool big_endian>
void
Target_tilegx<size, big_endian>::relocate_relocs(
    const Relocate_context<size, big_endian>* context, unsigned int sh_type,
    const unsigned char* prelocs, size_t count, Output_section* os, uint64_t offset,
    unsigned char* view, Address view_address, uint64_t view_size, unsigned char* reloc_view,
    uint64_t reloc_view_size)
{
  // The same RELA-only rule holds here.
  if (sh_type != elf::SHT_RELA)
    quarn_unreachable();
  // Writes the relocations chosen by the strategies scanned above into reloc_view.
  write_relocatable_relocs<size, big_endian, elf::SHT_RELA>(this, context, prelocs, count, os,
                                                            offset, view, view_address,
                                                            view_size, reloc_view,
                                                            reloc_view_size);
}

// All parameters are unnamed because the body only marks the call as impossible.
template<int size, bool big_endian>
void
Target_tilegx<size, big_endian>::relocate_special_relocatable(
    const Relocate_context<size, big_endian>*, unsigned int, const unsigned char*, size_t,
    Output_section*, uint64_t, unsigned char*, Address, uint64_t, unsigned char*)
{
  // No TILE-Gx relocation takes the target's own -r strategy.
  quarn_unreachable();
}

// Explicit instantiations let other files call these member templates, which are defined only in
// this file.
#define INSTANTIATE(size, big_endian)                                                          \
  template void Target_tilegx<size, big_endian>::scan_section_relocs(                         \
      Global_symbol_table*, Output_layout*, Sized_relobj_file<size, big_endian>*,             \
      unsigned int, unsigned int, const unsigned char*, size_t, Output_section*, bool, size_t, \
      const unsigned char*);                                                                   \
  template void Target_tilegx<size, big_endian>::process_gc_relocs(                           \
      Global_symbol_table*, Output_layout*, Sized_relobj_file<size, big_endian>*,             \
      unsigned int, unsigned int, const unsigned char*, size_t, Output_section*, bool, size_t, \
      const unsigned char*);                                                                   \
  template void Target_tilegx<size, big_endian>::scan_relocatable_relocs(                     \
      Global_symbol_table*, Output_layout*, Sized_relobj_file<size, big_endian>*,             \
      unsigned int, unsigned int, const unsigned char*, size_t, Output_section*, bool, size_t, \
      const unsigned char*, Reloc_strategy_list*);                                             \
  template void Target_tilegx<size, big_endian>::emit_relocs_scan(                            \
      Global_symbol_table*, Output_layout*, Sized_relobj_file<size, big_endian>*,             \
      unsigned int, unsigned int, const unsigned char*, size_t, Output_section*, bool, size_t, \
      const unsigned char*, Reloc_strategy_list*);                                             \
  template void Target_tilegx<size, big_endian>::relocate_relocs(                             \
      const Relocate_context<size, big_endian>*, unsigned int, const unsigned char*, size_t,  \
      Output_section*, uint64_t, unsigned char*, Target_tilegx<size, big_endian>::Address,     \
      uint64_t, unsigned char*, uint64_t);                                                     \
  template void Target_tilegx<size, big_endian>::relocate_special_relocatable(                \
      const Relocate_context<size, big_endian>*, unsigned int, const unsigned char*, size_t,  \
      Output_section*, uint64_t, unsigned char*, Target_tilegx<size, big_endian>::Address,     \
      uint64_t, unsigned char*);
// One instantiation is made for each of 32 and 64 bits in little- and big-endian order.
INSTANTIATE(32, false)
INSTANTIATE(32, true)
INSTANTIATE(64, false)
INSTANTIATE(64, true)
#undef INSTANTIATE

} // namespace quarn
