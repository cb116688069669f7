// Scanning the relocations of SPARC objects: which GOT and PLT entries,
// dynamic, copy and IRELATIVE relocations and TLS structures the output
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
#include "linker/reloc/global-got-entry.h"
#include "linker/reloc/rela-scan.h"
#include "linker/reloc/relocatable.h"
#include "linker/reloc/relocate.h"
#include "linker/reloc/scan-reports.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/sparc/sparc.h"

namespace quarn
{

namespace
{

// Reference flags of types 0 to 88.
const unsigned char reference_flags[89] = {
  0, 1, 1, 1, 2, 2, 2, 2, 2, 1,      // 0-9
  0, 0, 1, 1, 1, 1, 2, 2, 10, 0,     // 10-19
  0, 0, 0, 1, 9, 9, 9, 10, 10, 9,    // 20-29
  1, 1, 1, 1, 1, 1, 1, 2, 2, 2,      // 30-39
  2, 2, 0, 1, 1, 1, 2, 9, 1, 1,      // 40-49
  1, 1, 1, 0, 1, 1, 4, 4, 4, 4,      // 50-59
  4, 4, 4, 4, 4, 4, 4, 4, 4, 4,      // 60-69
  4, 4, 4, 4, 0, 0, 0, 0, 0, 0,      // 70-79
  0, 0, 1, 1, 1, 1, 0, 0, 2,         // 80-88
};

// True only for a symbol with a definition in a regular input object. An undefined, common or
// shared-library symbol fails. local_to_output and global_got build on this test.
bool
defined_here(const Global_symbol* gsym)
{ return !gsym->is_undefined() && !gsym->is_common() && !gsym->is_from_dynobj(); }

// Adds the condition that the definition cannot be preempted, so the symbol's address is fixed
// within this output. The scanner then picks RELATIVE or symbolless dynamic relocations instead of
// ones that name the symbol.
bool
local_to_output(const Global_symbol* gsym)
{ return defined_here(gsym) && !gsym->is_preemptible(); }

// Types that only the dynamic linker reads; an object file has no business
// holding them.
bool
is_dynamic_only(unsigned int r_type)
{
  // Each listed type yields true. Every other type yields false, including numbers the switch does
  // not know, so an unknown type is left for the caller's "unsupported" report.
  switch (r_type)
    {
    case elf::R_SPARC_COPY:
    case elf::R_SPARC_GLOB_DAT:
    case elf::R_SPARC_JMP_SLOT:
    case elf::R_SPARC_RELATIVE:
    case elf::R_SPARC_TLS_DTPMOD32:
    case elf::R_SPARC_TLS_DTPMOD64:
    case elf::R_SPARC_TLS_DTPOFF32:
    case elf::R_SPARC_TLS_DTPOFF64:
    case elf::R_SPARC_TLS_TPOFF32:
    case elf::R_SPARC_TLS_TPOFF64:
    case elf::R_SPARC_JMP_IREL:
    case elf::R_SPARC_IRELATIVE:
      return true;
    default:
      return false;
    }
}

// Reports R_TYPE when it is dynamic-only.
bool
rejected_dynamic_only(Relobj* object, unsigned int r_type)
{
  // A type that is not dynamic-only returns false without a report, so local and global can still
  // make their own unsupported-relocation report. A dynamic-only type is reported here, and the
  // true result stops the caller from reporting it a second time.
  if (!is_dynamic_only(r_type))
    return false;
  report_unexpected_reloc(object, r_type);
  return true;
}

} // namespace

// Indexes the flags table directly. Any type at or beyond its 89 entries gets 0 rather than a read
// past the array, so 89 or 200 both give 0. The result feeds ifunc_reloc_needs_plt and
// requires_dynamic_reloc.
int
sparc_reloc_reference_flags(unsigned int r_type)
{ return r_type < sizeof reference_flags ? reference_flags[r_type] : 0; }

// scan_rela_section_relocs drives this type, calling local or global once per relocation record.
// Those two route TLS types to local_tls or global_tls and GOT types in global to global_got. The
// only state is non_pic_, so repeated reports are suppressed for the life of one scanner.
template<int size>
class Sparc_scanner
{
 public:
  typedef elf::Rela<size, true> Reloc;
  typedef Target_sparc<size> Target_type;


  // Called for a relocation whose symbol index refers to a local symbol. lsym is that symbol's
  // table entry, and r_type is the raw type field before decoding.
  void local(Global_symbol_table* symtab, Output_layout* layout, Target_type* target,
             Sized_relobj_file<size, true>* object, unsigned int data_shndx,
             Output_section* output_section, const Reloc& reloc, unsigned int r_type,
             const elf::Sym<size, true>& lsym);

  // Called for a relocation against a global symbol. The raw type field is kept because
  // copy_or_defer receives it unchanged.
  void global(Global_symbol_table* symtab, Output_layout* layout, Target_type* target,
              Sized_relobj_file<size, true>* object, unsigned int data_shndx,
              Output_section* output_section, const Reloc& reloc, unsigned int r_type,
              Global_symbol* gsym);

 private:
  // Reports, once per section, a dynamic relocation of R_TYPE that the
  // dynamic linker does not handle.
  void check_non_pic(Relobj* object, unsigned int r_type);
  // Reached only from local for types in the range TLS_GD_HI22 to TLS_LE_LOX10. A type that
  // neither this switch nor local_dynamic_tls lists ends in quarn_unreachable.
  void local_tls(Global_symbol_table* symtab, Output_layout* layout, Target_type* target,
                 Sized_relobj_file<size, true>* object, unsigned int data_shndx,
                 Output_section* output_section, const Reloc& reloc, unsigned int r_type,
                 const elf::Sym<size, true>& lsym);
  // The global-symbol counterpart of local_tls. The relaxation it chooses depends on whether the
  // symbol's value is known at link time, not on the output kind.
  void global_tls(Global_symbol_table* symtab, Output_layout* layout, Target_type* target,
                  Sized_relobj_file<size, true>* object, unsigned int data_shndx,
                  Output_section* output_section, const Reloc& reloc, unsigned int r_type,
                  Global_symbol* gsym);
  // The local-dynamic relocations, alike for local and global symbols;
  // false for any other type.
  static bool local_dynamic_tls(Global_symbol_table* symtab, Output_layout* layout,
                                Target_type* target, Sized_relobj_file<size, true>* object,
                                unsigned int r_type, Sparc_tls_optimization t);
  // Shared by the GOTDATA_OP and GOT10/13/22 cases of global. It allocates the standard GOT slot
  // for gsym together with any dynamic relocation that must fill it at load time.
  void global_got(Global_symbol_table* symtab, Output_layout* layout, Target_type* target,
                  Global_symbol* gsym);

  // Kept in the scanner rather than in one call, so check_non_pic remembers which sections were
  // already reported across every relocation it sees.
  Non_pic_report non_pic_;
};

template<int size>
void
Sparc_scanner<size>::check_non_pic(Relobj* object, unsigned int r_type)
{
  // Types the dynamic linker applies return silently. The sized TLS forms and the 64-bit field
  // forms pass only in a link of matching size, so R_SPARC_64 or TLS_TPOFF64 in a 32-bit link
  // falls through to the report. R_SPARC_NONE never arrives, because both callers return early for
  // it.
  switch (r_type)
    {
    case elf::R_SPARC_NONE:
      quarn_unreachable();
    case elf::R_SPARC_8:
    case elf::R_SPARC_16:
    case elf::R_SPARC_32:
    case elf::R_SPARC_DISP8:
    case elf::R_SPARC_DISP16:
    case elf::R_SPARC_DISP32:
    case elf::R_SPARC_WDISP30:
    case elf::R_SPARC_HI22:
    case elf::R_SPARC_LO10:
    case elf::R_SPARC_COPY:
    case elf::R_SPARC_GLOB_DAT:
    case elf::R_SPARC_JMP_SLOT:
    case elf::R_SPARC_RELATIVE:
    case elf::R_SPARC_UA32:
    case elf::R_SPARC_UA16:
    case elf::R_SPARC_TLS_LE_HIX22:
    case elf::R_SPARC_TLS_LE_LOX10:
    case elf::R_SPARC_JMP_IREL:
    case elf::R_SPARC_IRELATIVE:
      return;
    case elf::R_SPARC_TLS_DTPMOD32:
    case elf::R_SPARC_TLS_DTPOFF32:
    case elf::R_SPARC_TLS_TPOFF32:
      // For example, R_SPARC_TLS_TPOFF32 returns here in a 32-bit link but reaches the report in a
      // 64-bit one.
      if (size == 32)
        return;
      break;
    case elf::R_SPARC_64:
    case elf::R_SPARC_OLO10:
    case elf::R_SPARC_HH22:
    case elf::R_SPARC_HM10:
    case elf::R_SPARC_LM22:
    case elf::R_SPARC_H44:
    case elf::R_SPARC_M44:
    case elf::R_SPARC_L44:
    case elf::R_SPARC_UA64:
    case elf::R_SPARC_H34:
    case elf::R_SPARC_TLS_DTPMOD64:
    case elf::R_SPARC_TLS_DTPOFF64:
    case elf::R_SPARC_TLS_TPOFF64:
      if (size == 64)
        return;
      break;
    default:
      break;
    }
  // Only position-independent output makes dynamic relocations for
  // these places; anything else reaching here (copy relocations turned
  // off, say) gets the same report.
  this->non_pic_.report(object, r_type, true);
}

template<int size>
void
Sparc_scanner<size>::local(Global_symbol_table* symtab, Output_layout* layout,
                           Target_type* target, Sized_relobj_file<size, true>* object,
                           unsigned int data_shndx, Output_section* output_section,
                           const Reloc& reloc, unsigned int r_type_field,
                           const elf::Sym<size, true>& lsym)
{
  // Everything below switches on the decoded type. The raw field is only needed to pass it on
  // unchanged.
  const unsigned int r_type = sparc_reloc_type(r_type_field);
  const unsigned int r_sym = reloc.get_r_sym();
  const uint64_t r_offset = reloc.get_r_offset();
  const int64_t r_addend = reloc.get_r_addend();
  // Taken from the local symbol's own type. It decides both the PLT request below and the IFUNC
  // flag passed to the RELATIVE relocations.
  const bool is_ifunc = lsym.get_st_type() == elf::STT_GNU_IFUNC;

  // An IFUNC local that is used in a way requiring a PLT gets one local PLT entry. The
  // has_local_plt_entry test keeps a second relocation against the same symbol from requesting
  // another.
  if (is_ifunc && ifunc_reloc_needs_plt(object, r_type, sparc_reloc_reference_flags(r_type))
      && !object->has_local_plt_entry(r_sym))
    target->request_local_ifunc_plt_entry(symtab, layout, object, r_sym);

  // The dynamic relocation that position-independent output needs for an
  // absolute field: against the local symbol, or without symbol for a
  // section symbol.
  auto dynamic_step = [&]() {
    typename Target_type::Reloc_section* rela_dyn = target->rela_dyn_section(layout);
    // Runs before the relocation is added, so a type the dynamic linker cannot apply is reported
    // even though the relocation is still emitted.
    this->check_non_pic(object, r_type);
    // A section symbol is expressed as a relocation against its section index, with the addend
    // carrying the offset into that section.
    if (lsym.get_st_type() == elf::STT_SECTION)
      {
        bool is_ordinary;
        const unsigned int shndx
            = relocate_internal::local_symbol_shndx(object, r_sym, lsym, &is_ordinary);
        // A special index (absolute or common, for example) names no input section that maps to
        // output. The error is reported and no relocation is added.
        if (!is_ordinary)
          {
            object->error(_("section symbol %u has bad shndx %u"), r_sym, shndx);
            return;
          }
        // The value must be zero because only the addend is kept. A nonzero value would silently
        // be lost from the computed address.
        if (lsym.get_st_value() != 0)
          quarn_unreachable();
        rela_dyn->add_local_section_symbol(object, shndx, r_type, output_section, data_shndx,
                                           r_offset, r_addend);
      }
    else
      rela_dyn->add_local(object, r_sym, r_type, output_section, data_shndx, r_offset,
                          r_addend);
  };

  switch (r_type)
    {
    // These types need no GOT, PLT or dynamic entry when the target is a local symbol. PC-relative
    // displacements between places in the same output do not change with the load address.
    case elf::R_SPARC_NONE:
    case elf::R_SPARC_DISP8:
    case elf::R_SPARC_DISP16:
    case elf::R_SPARC_DISP32:
    case elf::R_SPARC_WDISP30:
    case elf::R_SPARC_WDISP22:
    case elf::R_SPARC_PC10:
    case elf::R_SPARC_PC22:
    case elf::R_SPARC_WPLT30:
    case elf::R_SPARC_WDISP16:
    case elf::R_SPARC_WDISP19:
    case elf::R_SPARC_DISP64:
    case elf::R_SPARC_REGISTER:
    case elf::R_SPARC_GOTDATA_OP_HIX22:
    case elf::R_SPARC_GOTDATA_OP_LOX10:
    case elf::R_SPARC_GOTDATA_OP:
    case elf::R_SPARC_WDISP10:
    case elf::R_SPARC_GNU_VTINHERIT:
    case elf::R_SPARC_GNU_VTENTRY:
      return;

    // Absolute fields other than the full word: only position-independent output, whose load
    // address is unknown, needs a dynamic relocation here. Fixed-address output resolves them at
    // link time.
    case elf::R_SPARC_8:
    case elf::R_SPARC_16:
    case elf::R_SPARC_HI22:
    case elf::R_SPARC_LO10:
    case elf::R_SPARC_UA32:
    case elf::R_SPARC_10:
    case elf::R_SPARC_11:
    case elf::R_SPARC_OLO10:
    case elf::R_SPARC_HH22:
    case elf::R_SPARC_HM10:
    case elf::R_SPARC_LM22:
    case elf::R_SPARC_7:
    case elf::R_SPARC_5:
    case elf::R_SPARC_6:
    case elf::R_SPARC_HIX22:
    case elf::R_SPARC_LOX10:
    case elf::R_SPARC_H44:
    case elf::R_SPARC_M44:
    case elf::R_SPARC_L44:
    case elf::R_SPARC_UA64:
    case elf::R_SPARC_UA16:
    case elf::R_SPARC_H34:
      if (output_is_pic())
        dynamic_step();
      return;

    // In position-independent output the field matching the target's word size becomes a RELATIVE
    // relocation, which is load base plus addend. The other width goes through dynamic_step: in a
    // 64-bit link, R_SPARC_64 becomes RELATIVE while R_SPARC_32 is emitted as R_SPARC_32 against
    // the symbol.
    case elf::R_SPARC_32:
    case elf::R_SPARC_64:
      if (!output_is_pic())
        return;
      if (r_type == Target_type::word_reloc)
        target->rela_dyn_section(layout)->add_local_relative(
            object, r_sym, elf::R_SPARC_RELATIVE, output_section, data_shndx, r_offset,
            r_addend, is_ifunc);
      else
        dynamic_step();
      return;

    case elf::R_SPARC_GOT10:
    case elf::R_SPARC_GOT13:
    case elf::R_SPARC_GOT22:
      {
        typename Target_type::Got* got = target->got_section(symtab, layout);
        // In fixed-address output the slot's content is known at link time. An IFUNC local gets
        // the PLT-entry form, so the slot holds the address of its PLT entry rather than of the
        // resolver.
        if (!output_is_pic())
          {
            if (is_ifunc)
              got->add_local_plt_entry(object, r_sym, SPARC_GOT_STANDARD);
            else
              got->add_local_entry(object, r_sym, SPARC_GOT_STANDARD);
            return;
          }
        // Each local symbol gets at most one standard slot, even when many GOT relocations refer
        // to it. The slot is created as a zero constant, its offset is recorded, and a RELATIVE
        // relocation fills it at load time.
        if (object->local_has_got_offset(r_sym, SPARC_GOT_STANDARD, 0))
          return;
        typename Target_type::Reloc_section* rela_dyn = target->rela_dyn_section(layout);
        const unsigned int off = got->add_constant_entry(0);
        // The offset is recorded before the dynamic relocation is added, so a later relocation
        // against the same symbol finds it at the check above.
        object->set_local_got_offset(r_sym, SPARC_GOT_STANDARD, off, 0);
        rela_dyn->add_local_relative(object, r_sym, elf::R_SPARC_RELATIVE, got, off, 0,
                                     is_ifunc);
        return;
      }

    default:
      // Relies on the TLS types being numbered in one block from TLS_GD_HI22 to TLS_LE_LOX10. Any
      // type inside that block goes to local_tls.
      if (r_type >= elf::R_SPARC_TLS_GD_HI22 && r_type <= elf::R_SPARC_TLS_LE_LOX10)
        {
          this->local_tls(symtab, layout, target, object, data_shndx, output_section, reloc, r_type,
                          lsym);
          return;
        }
      // Either report covers the type, never both: dynamic-only types are reported by
      // rejected_dynamic_only, and all others as unsupported for a local symbol.
      if (!rejected_dynamic_only(object, r_type))
        report_unsupported_local_reloc(object, r_type);
      return;
    }
}

template<int size>
bool
Sparc_scanner<size>::local_dynamic_tls(Global_symbol_table* symtab, Output_layout* layout,
                                       Target_type* target,
                                       Sized_relobj_file<size, true>* object,
                                       unsigned int r_type, Sparc_tls_optimization t)
{
  // Returning true tells the caller the type was fully handled, even when relaxation left nothing
  // to allocate.
  switch (r_type)
    {
    case elf::R_SPARC_TLS_LDM_HI22:
    case elf::R_SPARC_TLS_LDM_LO10:
    case elf::R_SPARC_TLS_LDM_ADD:
    case elf::R_SPARC_TLS_LDM_CALL:
      // Without relaxation, every local-dynamic access of the object shares one module-index GOT
      // entry. Only the call form also needs __tls_get_addr resolved. Relaxed sequences need
      // neither.
      if (t == SPARC_TLS_NONE)
        {
          target->got_mod_index_entry(symtab, layout, object);
          if (r_type == elf::R_SPARC_TLS_LDM_CALL)
            target->tls_get_addr_sym(symtab, layout, object);
        }
      return true;

    // These offsets are relative to the module's own TLS block, so they are fixed at link time and
    // need no GOT slot or dynamic relocation.
    case elf::R_SPARC_TLS_LDO_HIX22:
    case elf::R_SPARC_TLS_LDO_LOX10:
    case elf::R_SPARC_TLS_LDO_ADD:
      return true;

    default:
      return false;
    }
}

template<int size>
void
Sparc_scanner<size>::local_tls(Global_symbol_table* symtab, Output_layout* layout,
                               Target_type* target, Sized_relobj_file<size, true>* object,
                               unsigned int data_shndx, Output_section* output_section,
                               const Reloc& reloc, unsigned int r_type,
                               const elf::Sym<size, true>& lsym)
{
  const unsigned int r_sym = reloc.get_r_sym();
  // For a local symbol, the TLS offset is fixed in any output that is not a shared library, so
  // "not shared" is passed as the known-value flag.
  const Sparc_tls_optimization t = Target_type::optimize_tls_reloc(!output_is_shared(), r_type);
  if (local_dynamic_tls(symtab, layout, target, object, r_type, t))
    return;
  switch (r_type)
    {
    case elf::R_SPARC_TLS_GD_HI22:
    case elf::R_SPARC_TLS_GD_LO10:
    case elf::R_SPARC_TLS_GD_ADD:
    case elf::R_SPARC_TLS_GD_CALL:
      // An unrelaxed general-dynamic access gets a GOT pair. Only its module half needs a dynamic
      // relocation, because a local symbol's offset inside its module is known at link time. The
      // call form additionally needs __tls_get_addr.
      if (t == SPARC_TLS_NONE)
        {
          bool is_ordinary;
          const unsigned int shndx
              = relocate_internal::local_symbol_shndx(object, r_sym, lsym, &is_ordinary);
          if (!is_ordinary)
            {
              object->error(_("local symbol %u has bad shndx %u"), r_sym, shndx);
              return;
            }
          target->got_section(symtab, layout)->add_local_pair_with_reloc(
              object, r_sym, shndx, SPARC_GOT_TLS_PAIR, target->rela_dyn_section(layout),
              Target_type::dtpmod_reloc);
          if (r_type == elf::R_SPARC_TLS_GD_CALL)
            target->tls_get_addr_sym(symtab, layout, object);
          return;
        }
      // Relaxed to local-exec, the sequence uses a fixed offset and needs nothing. Any other
      // relaxation result is reported as unsupported for a local symbol.
      if (t == SPARC_TLS_TO_LOCAL_EXEC)
        return;
      report_unsupported_local_reloc(object, r_type);
      return;

    case elf::R_SPARC_TLS_IE_HI22:
    case elf::R_SPARC_TLS_IE_LO10:
    case elf::R_SPARC_TLS_IE_LD:
    case elf::R_SPARC_TLS_IE_LDX:
    case elf::R_SPARC_TLS_IE_ADD:
      // The static-TLS mark is set even when the sequence is relaxed, because initial-exec and
      // local-exec code both rely on a fixed TLS offset.
      layout->set_has_static_tls();
      if (t == SPARC_TLS_NONE)
        {
          typename Target_type::Got* got = target->got_section(symtab, layout);
          // One TP-offset slot per local symbol. The symbolless tpoff relocation fills it at load
          // time, once the thread pointer offset is known.
          if (object->local_has_got_offset(r_sym, SPARC_GOT_TLS_OFFSET, 0))
            return;
          typename Target_type::Reloc_section* rela_dyn = target->rela_dyn_section(layout);
          const unsigned int off = got->add_constant_entry(0);
          object->set_local_got_offset(r_sym, SPARC_GOT_TLS_OFFSET, off, 0);
          rela_dyn->add_local_symbolless(object, r_sym, Target_type::tpoff_reloc, got, off, 0);
        }
      return;

    case elf::R_SPARC_TLS_LE_HIX22:
    case elf::R_SPARC_TLS_LE_LOX10:
      layout->set_has_static_tls();
      // A shared library does not know its TLS block's offset from the thread pointer, so each
      // place keeps its own type as a symbolless dynamic relocation. A section symbol here is
      // asserted never to occur.
      if (output_is_shared())
        {
          if (lsym.get_st_type() == elf::STT_SECTION)
            quarn_unreachable();
          target->rela_dyn_section(layout)->add_local_symbolless(
              object, r_sym, r_type, output_section, data_shndx, reloc.get_r_offset(), 0);
        }
      return;

    default:
      quarn_unreachable();
    }
}

template<int size>
void
Sparc_scanner<size>::global(Global_symbol_table* symtab, Output_layout* layout,
                            Target_type* target, Sized_relobj_file<size, true>* object,
                            unsigned int data_shndx, Output_section* output_section,
                            const Reloc& reloc, unsigned int r_type_field, Global_symbol* gsym)
{
  const unsigned int r_type = sparc_reloc_type(r_type_field);
  const uint64_t r_offset = reloc.get_r_offset();
  const int64_t r_addend = reloc.get_r_addend();
  // Fetched once and used both to decide the PLT for IFUNC symbols and to decide whether a dynamic
  // relocation is needed.
  const int flags = sparc_reloc_reference_flags(r_type);
  const bool is_ifunc = gsym->type() == elf::STT_GNU_IFUNC;

  // A reference to _GLOBAL_OFFSET_TABLE_ forces the GOT section to exist even when no relocation
  // allocates a slot. Once the section exists, got_section() is non-null and the comparison is
  // skipped.
  if (target->got_section() == nullptr && std::strcmp(gsym->name(), "_GLOBAL_OFFSET_TABLE_") == 0)
    target->got_section(symtab, layout);

  // An IFUNC symbol used in a way that needs a PLT gets its entry before the type switch. The
  // switch may request it again in some cases.
  if (is_ifunc && ifunc_reloc_needs_plt(object, r_type, flags))
    target->request_plt_entry(symtab, layout, gsym);

  switch (r_type)
    {
    case elf::R_SPARC_NONE:
    case elf::R_SPARC_REGISTER:
    case elf::R_SPARC_GNU_VTINHERIT:
    case elf::R_SPARC_GNU_VTENTRY:
      return;

    case elf::R_SPARC_8:
    case elf::R_SPARC_16:
    case elf::R_SPARC_32:
    case elf::R_SPARC_HI22:
    case elf::R_SPARC_LO10:
    case elf::R_SPARC_UA32:
    case elf::R_SPARC_10:
    case elf::R_SPARC_11:
    case elf::R_SPARC_64:
    case elf::R_SPARC_OLO10:
    case elf::R_SPARC_HH22:
    case elf::R_SPARC_HM10:
    case elf::R_SPARC_LM22:
    case elf::R_SPARC_7:
    case elf::R_SPARC_5:
    case elf::R_SPARC_6:
    case elf::R_SPARC_HIX22:
    case elf::R_SPARC_LOX10:
    case elf::R_SPARC_H44:
    case elf::R_SPARC_M44:
    case elf::R_SPARC_L44:
    case elf::R_SPARC_UA64:
    case elf::R_SPARC_UA16:
    case elf::R_SPARC_H34:
      {
        // A function reached through a PLT gets its entry. In an executable that refers to a
        // shared-library function, the dynamic symbol is marked as needing a value, so the PLT
        // entry can act as the function's address.
        if (gsym->requires_plt_entry())
          {
            target->request_plt_entry(symtab, layout, gsym);
            if (gsym->is_from_dynobj() && !output_is_shared())
              gsym->set_needs_dynsym_value();
          }
        // When the flags and the symbol's state need no dynamic relocation, the link-time value is
        // written and nothing is added.
        if (!gsym->requires_dynamic_reloc(flags))
          return;
        typename Target_type::Reloc_section* rela_dyn = target->rela_dyn_section(layout);
        // A data symbol from a shared library, referred to absolutely from an executable, may be
        // copied into this output instead. The raw type field goes to copy_or_defer.
        if (copy_reloc_candidate(gsym, COPY_FOR_ABSOLUTE))
          {
            target->copy_relocs().copy_or_defer(symtab, layout,
                                                symtab->get_sized_symbol<size>(gsym), object,
                                                data_shndx, output_section, r_type_field,
                                                r_offset, r_addend, rela_dyn);
            return;
          }
        // The dynamic type follows the alignment of the place.
        unsigned int dyn_type = r_type;
        // Example: an R_SPARC_32 place at offset 0x1006 gives 0x1006 & 3 = 2, so it becomes UA32.
        // An R_SPARC_UA32 place at 0x1008 gives 0 and becomes plain R_SPARC_32.
        if (r_type == elf::R_SPARC_16 || r_type == elf::R_SPARC_UA16)
          dyn_type = (r_offset & 1) != 0 ? elf::R_SPARC_UA16 : elf::R_SPARC_16;
        else if (r_type == elf::R_SPARC_32 || r_type == elf::R_SPARC_UA32)
          dyn_type = (r_offset & 3) != 0 ? elf::R_SPARC_UA32 : elf::R_SPARC_32;
        else if (r_type == elf::R_SPARC_64 || r_type == elf::R_SPARC_UA64)
          dyn_type = (r_offset & 7) != 0 ? elf::R_SPARC_UA64 : elf::R_SPARC_64;

        // Only a word-sized field can hold a full address, so only that size can use IRELATIVE or
        // RELATIVE. A locally bound IFUNC goes to the IFUNC relocation section so its resolver
        // runs at load time.
        if (dyn_type == Target_type::word_reloc)
          {
            if (is_ifunc && gsym->binds_locally(false) && local_to_output(gsym))
              {
                target->rela_ifunc_section(layout)->add_global_symbolless(
                    gsym, elf::R_SPARC_IRELATIVE, output_section, object, data_shndx, r_offset,
                    r_addend);
                return;
              }
            if (local_to_output(gsym))
              {
                rela_dyn->add_global_relative(gsym, elf::R_SPARC_RELATIVE, output_section,
                                              object, data_shndx, r_offset, r_addend,
                                              is_ifunc);
                return;
              }
          }
        // For other field sizes, or for a symbol that may resolve elsewhere, the relocation keeps
        // its type. It is symbolless when the symbol is local_to_output, and names the symbol
        // otherwise.
        this->check_non_pic(object, dyn_type);
        if (local_to_output(gsym))
          rela_dyn->add_global_symbolless(gsym, dyn_type, output_section, object, data_shndx,
                                          r_offset, r_addend);
        else
          rela_dyn->add_global(gsym, dyn_type, output_section, object, data_shndx, r_offset,
                               r_addend);
        return;
      }

    case elf::R_SPARC_DISP8:
    case elf::R_SPARC_DISP16:
    case elf::R_SPARC_DISP32:
    case elf::R_SPARC_WDISP30:
    case elf::R_SPARC_WDISP22:
    case elf::R_SPARC_PC10:
    case elf::R_SPARC_PC22:
    case elf::R_SPARC_PC_HH22:
    case elf::R_SPARC_PC_HM10:
    case elf::R_SPARC_PC_LM22:
    case elf::R_SPARC_WDISP16:
    case elf::R_SPARC_WDISP19:
    case elf::R_SPARC_DISP64:
    case elf::R_SPARC_WDISP10:
      {
        // Displacements to a function resolved elsewhere, or to an IFUNC, point at its PLT entry,
        // which is why the entry is requested here.
        if (gsym->requires_plt_entry() || is_ifunc)
          target->request_plt_entry(symtab, layout, gsym);
        if (!gsym->requires_dynamic_reloc(flags))
          return;
        typename Target_type::Reloc_section* rela_dyn = target->rela_dyn_section(layout);
        // The copy test here uses the PC-relative variant. When no copy is made, the same
        // PC-relative type is emitted as a named dynamic relocation after check_non_pic.
        if (copy_reloc_candidate(gsym, COPY_FOR_PC_RELATIVE))
          {
            target->copy_relocs().copy_or_defer(symtab, layout,
                                                symtab->get_sized_symbol<size>(gsym), object,
                                                data_shndx, output_section, r_type_field,
                                                r_offset, r_addend, rela_dyn);
            return;
          }
        this->check_non_pic(object, r_type);
        rela_dyn->add_global(gsym, r_type, output_section, object, data_shndx, r_offset,
                             r_addend);
        return;
      }

    case elf::R_SPARC_WPLT30:
    case elf::R_SPARC_PLT32:
    case elf::R_SPARC_HIPLT22:
    case elf::R_SPARC_LOPLT10:
    case elf::R_SPARC_PCPLT32:
    case elf::R_SPARC_PCPLT22:
    case elf::R_SPARC_PCPLT10:
    case elf::R_SPARC_PLT64:
      // A branch to a symbol whose final address is fixed within this output goes straight to it,
      // so no PLT entry is requested.
      if (gsym->link_time_value_known() || local_to_output(gsym))
        return;
      target->request_plt_entry(symtab, layout, gsym);
      return;

    case elf::R_SPARC_GOTDATA_OP_HIX22:
    case elf::R_SPARC_GOTDATA_OP_LOX10:
    case elf::R_SPARC_GOTDATA_OP:
      // A locally defined symbol that is not an IFUNC needs no GOT slot here. Every other symbol
      // takes the same path as the plain GOT types.
      if (local_to_output(gsym) && !is_ifunc)
        return;
      this->global_got(symtab, layout, target, gsym);
      return;

    case elf::R_SPARC_GOT10:
    case elf::R_SPARC_GOT13:
    case elf::R_SPARC_GOT22:
      this->global_got(symtab, layout, target, gsym);
      return;

    default:
      if (r_type >= elf::R_SPARC_TLS_GD_HI22 && r_type <= elf::R_SPARC_TLS_LE_LOX10)
        {
          this->global_tls(symtab, layout, target, object, data_shndx, output_section, reloc,
                           r_type, gsym);
          return;
        }
      if (!rejected_dynamic_only(object, r_type))
        report_unsupported_global_reloc(object, r_type, gsym);
      return;
    }
}

template<int size>
void
Sparc_scanner<size>::global_got(Global_symbol_table* symtab, Output_layout* layout,
                                Target_type* target, Global_symbol* gsym)
{
  typename Target_type::Got* got = target->got_section(symtab, layout);
  const bool is_ifunc = gsym->type() == elf::STT_GNU_IFUNC;
  // A value known at link time is stored in the slot directly, and an IFUNC gets the PLT-entry
  // form. No dynamic relocation is added.
  if (gsym->link_time_value_known())
    {
      if (is_ifunc)
        got->add_global_plt_entry(gsym, SPARC_GOT_STANDARD);
      else
        got->add_global_entry(gsym, SPARC_GOT_STANDARD);
      return;
    }
  typename Target_type::Reloc_section* rela_dyn = target->rela_dyn_section(layout);
  // The slot is filled by GLOB_DAT when the final value may come from elsewhere. That covers
  // undefined, common or shared-library symbols, preemptible ones, protected symbols in a shared
  // library, and IFUNCs in position-independent output unless forced local.
  if (!defined_here(gsym) || gsym->is_preemptible()
      || (gsym->visibility() == elf::STV_PROTECTED && output_is_shared())
      || (is_ifunc && output_is_pic() && !gsym->is_forced_local()))
    {
      if (gsym->is_forced_local())
        quarn_unreachable();
      got->add_global_entry_with_reloc(gsym, SPARC_GOT_STANDARD, rela_dyn,
                                       elf::R_SPARC_GLOB_DAT);
      return;
    }
  // From here the symbol's address lies within this output. An existing standard slot is reused
  // rather than duplicated.
  if (gsym->has_got_offset(SPARC_GOT_STANDARD))
    return;
  // When the symbol's value does not move with the load address, a plain link-time slot is enough.
  // Otherwise a zero constant slot plus a RELATIVE relocation supplies base plus address.
  if (!local_value_moves(gsym))
    {
      got->add_global_entry(gsym, SPARC_GOT_STANDARD);
      return;
    }
  const unsigned int off = got->add_constant_entry(0);
  gsym->set_got_offset(SPARC_GOT_STANDARD, off);
  rela_dyn->add_global_relative(gsym, elf::R_SPARC_RELATIVE, got, off, 0, is_ifunc);
}

template<int size>
void
Sparc_scanner<size>::global_tls(Global_symbol_table* symtab, Output_layout* layout,
                                Target_type* target, Sized_relobj_file<size, true>* object,
                                unsigned int data_shndx, Output_section* output_section,
                                const Reloc& reloc, unsigned int r_type, Global_symbol* gsym)
{
  // The relaxation choice depends on whether gsym's value is known at link time, so the same
  // output may relax one symbol and not another.
  const Sparc_tls_optimization t
      = Target_type::optimize_tls_reloc(gsym->link_time_value_known(), r_type);
  if (local_dynamic_tls(symtab, layout, target, object, r_type, t))
    return;
  switch (r_type)
    {
    case elf::R_SPARC_TLS_GD_HI22:
    case elf::R_SPARC_TLS_GD_LO10:
    case elf::R_SPARC_TLS_GD_ADD:
    case elf::R_SPARC_TLS_GD_CALL:
      // Unrelaxed general-dynamic needs a pair filled by module and offset relocations. Relaxed to
      // initial-exec it needs one TP-offset slot. Relaxed to local-exec it needs nothing.
      if (t == SPARC_TLS_NONE)
        {
          target->got_section(symtab, layout)->add_global_pair_with_relocs(
              gsym, SPARC_GOT_TLS_PAIR, target->rela_dyn_section(layout),
              Target_type::dtpmod_reloc, Target_type::dtpoff_reloc);
          if (r_type == elf::R_SPARC_TLS_GD_CALL)
            target->tls_get_addr_sym(symtab, layout, object);
        }
      else if (t == SPARC_TLS_TO_INITIAL_EXEC)
        {
          layout->set_has_static_tls();
          target->got_section(symtab, layout)->add_global_entry_with_reloc(
              gsym, SPARC_GOT_TLS_OFFSET, target->rela_dyn_section(layout),
              Target_type::tpoff_reloc);
        }
      return;

    case elf::R_SPARC_TLS_IE_HI22:
    case elf::R_SPARC_TLS_IE_LO10:
    case elf::R_SPARC_TLS_IE_LD:
    case elf::R_SPARC_TLS_IE_LDX:
    case elf::R_SPARC_TLS_IE_ADD:
      layout->set_has_static_tls();
      // Only unrelaxed initial-exec needs the TP-offset slot. Once relaxed to local-exec, the
      // offset is written at link time.
      if (t == SPARC_TLS_NONE)
        target->got_section(symtab, layout)->add_global_entry_with_reloc(
            gsym, SPARC_GOT_TLS_OFFSET, target->rela_dyn_section(layout),
            Target_type::tpoff_reloc);
      return;

    case elf::R_SPARC_TLS_LE_HIX22:
    case elf::R_SPARC_TLS_LE_LOX10:
      layout->set_has_static_tls();
      // As for local symbols, a shared library's TLS offset is resolved at load time by a
      // symbolless relocation of the same type.
      if (output_is_shared())
        target->rela_dyn_section(layout)->add_global_symbolless(
            gsym, r_type, output_section, object, data_shndx, reloc.get_r_offset(), 0);
      return;

    default:
      quarn_unreachable();
    }
}

// The target's scan operations.

template<int size>
void
Target_sparc<size>::scan_section_relocs(Global_symbol_table* symtab, Output_layout* layout,
                                        Sized_relobj_file<size, true>* object,
                                        unsigned int data_shndx, unsigned int sh_type,
                                        const unsigned char* prelocs, size_t reloc_count,
                                        Output_section* output_section,
                                        bool offsets_need_mapping, size_t local_symbol_count,
                                        const unsigned char* plocal_symbols)
{
  // Hands the raw records to the shared RELA loop, which decodes each one and calls
  // Sparc_scanner's local or global depending on its symbol.
  scan_rela_section_relocs<size, true, Target_sparc<size>, Sparc_scanner<size>>(
      symtab, layout, this, object, data_shndx, sh_type, prelocs, reloc_count, output_section,
      offsets_need_mapping, local_symbol_count, plocal_symbols);
}

namespace
{

// The questions the collection loop asks of SPARC relocations. RELA
// records carry their addends, so no field is read for folding.
struct Sparc_gc_scanner
{
  // Zero means no bytes are read from the section for an addend, since each record carries its
  // own.
  unsigned int reloc_field_size(unsigned int, Relobj*) const { return 0; }

  // Every relocation other than a call counts as taking the address of its local target.
  bool local_reloc_takes_address(unsigned int r_type) const { return !is_call(r_type); }

  bool global_reloc_takes_address(unsigned int r_type, const Global_symbol* gsym) const
  {
    // References to the GOT symbol never count as taking an address, whatever their type.
    if (std::strcmp(gsym->name(), "_GLOBAL_OFFSET_TABLE_") == 0)
      return false;
    return !is_call(r_type);
  }

  // Calls use an address without letting anyone compare it.
  static bool is_call(unsigned int r_type)
  {
    // Decodes the raw field first, so both callers can pass it unmodified.
    const unsigned int t = sparc_reloc_type(r_type);
    return t == elf::R_SPARC_WDISP30 || t == elf::R_SPARC_WPLT30;
  }
};

} // namespace

template<int size>
void
Target_sparc<size>::process_gc_relocs(Global_symbol_table* symtab, Output_layout*,
                                      Sized_relobj_file<size, true>* object, unsigned int shndx,
                                      unsigned int sh_type, const unsigned char* prelocs,
                                      size_t reloc_count, Output_section*, bool,
                                      size_t local_symbol_count,
                                      const unsigned char* plocal_symbols)
{
  // The layout, output section and mapping flag are not needed to collect references, so they are
  // not passed on.
  gc_rela_section_relocs<size, true>(symtab, this, object, shndx, sh_type, prelocs,
                                     reloc_count, local_symbol_count, plocal_symbols,
                                     Sparc_gc_scanner());
}

// Explicitly instantiates both entry points for one size. Sparc_scanner and the helpers are
// instantiated through them.
#define INSTANTIATE(size)                                                                      \
  template void Target_sparc<size>::scan_section_relocs(                                      \
      Global_symbol_table*, Output_layout*, Sized_relobj_file<size, true>*, unsigned int,     \
      unsigned int, const unsigned char*, size_t, Output_section*, bool, size_t,              \
      const unsigned char*);                                                                   \
  template void Target_sparc<size>::process_gc_relocs(                                        \
      Global_symbol_table*, Output_layout*, Sized_relobj_file<size, true>*, unsigned int,     \
      unsigned int, const unsigned char*, size_t, Output_section*, bool, size_t,              \
      const unsigned char*);
// Both SPARC word sizes are instantiated, so either kind of object can be linked.
INSTANTIATE(64)
INSTANTIATE(32)
#undef INSTANTIATE

} // namespace quarn
