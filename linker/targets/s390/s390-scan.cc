// Scanning the relocations of S/390 objects: which GOT and PLT entries,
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
#include "linker/reloc/rela-scan.h"
#include "linker/reloc/relocatable.h"
#include "linker/reloc/global-got-entry.h"
#include "linker/reloc/relocate.h"
#include "linker/reloc/scan-reports.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/s390/s390.h"

namespace quarn
{

namespace
{

// Reference flags of types 1 to 65.
const unsigned char reference_flags[65] = {
  1, 1, 1, 1, 2, 1, 1, 10, 0, 0,     // 1-10
  0, 0, 2, 0, 1, 2, 2, 10, 2, 10,    // 11-20
  0, 1, 2, 1, 10, 1, 2, 2, 1, 1,     // 21-30
  1, 1, 1, 10, 10, 10, 4, 4, 4, 4,   // 31-40
  4, 4, 4, 4, 4, 4, 4, 4, 4, 4,      // 41-50
  4, 4, 4, 0, 0, 0, 1, 1, 1, 4,      // 51-60
  0, 2, 10, 2, 10,                   // 61-65
};

// True only for a symbol with a real definition here: not undefined, not common, and not supplied
// by a shared object.
bool
defined_in_regular_object(const Global_symbol* gsym)
{ return !gsym->is_undefined() && !gsym->is_common() && !gsym->is_from_dynobj(); }

} // namespace

// The table is indexed from zero, so type 1 reads entry 0 and type 65 reads entry 64. Type 0 and
// any type above 65 (sizeof is 65) yield 0 instead of reading past the table. For example, r_type
// 66 fails the bound and returns 0.
int
s390_reference_flags(unsigned int r_type)
{ return r_type >= 1 && r_type <= sizeof reference_flags ? reference_flags[r_type - 1] : 0; }

// Per-relocation callbacks for the generic rela walker. local handles relocations whose symbol is
// local and global handles those against global symbols. Each dispatches on r_type and sends TLS
// types to local_tls or global_tls. All of them only reserve GOT and PLT entries and queue
// dynamic, copy or IRELATIVE relocations; nothing here writes section contents.
template<int size>
class S390_scanner
{
 public:
  typedef elf::Rela<size, true> Reloc;
  typedef Target_s390<size> Target_type;


  // Called once per relocation against a local symbol; lsym is that symbol's entry from the
  // object's symbol table.
  void local(Global_symbol_table* symtab, Output_layout* layout, Target_type* target,
             Sized_relobj_file<size, true>* object, unsigned int data_shndx,
             Output_section* output_section, const Reloc& reloc, unsigned int r_type,
             const elf::Sym<size, true>& lsym);

  // Called once per relocation against a global symbol; gsym is the resolved symbol, not the
  // object's own entry.
  void global(Global_symbol_table* symtab, Output_layout* layout, Target_type* target,
              Sized_relobj_file<size, true>* object, unsigned int data_shndx,
              Output_section* output_section, const Reloc& reloc, unsigned int r_type,
              Global_symbol* gsym);

 private:
  // Returns silently for types the loader can apply as dynamic relocations, and reports every
  // other type through non_pic_.
  void check_non_pic(Relobj* object, unsigned int r_type);
  void local_tls(Global_symbol_table* symtab, Output_layout* layout, Target_type* target,
                 Sized_relobj_file<size, true>* object, unsigned int data_shndx,
                 Output_section* output_section, const Reloc& reloc, unsigned int r_type,
                 const elf::Sym<size, true>& lsym);
  void global_tls(Global_symbol_table* symtab, Output_layout* layout, Target_type* target,
                  Sized_relobj_file<size, true>* object, unsigned int data_shndx,
                  Output_section* output_section, const Reloc& reloc, unsigned int r_type,
                  Global_symbol* gsym);
  void global_got(Global_symbol_table* symtab, Output_layout* layout, Target_type* target,
                  Global_symbol* gsym);
  // absolute selects between absolute and PC-relative rules for copy relocations.
  void global_data(Global_symbol_table* symtab, Output_layout* layout, Target_type* target,
                   Sized_relobj_file<size, true>* object, unsigned int data_shndx,
                   Output_section* output_section, const Reloc& reloc, unsigned int r_type,
                   Global_symbol* gsym, bool absolute);

  // Receives every report made by check_non_pic for this scanner.
  Non_pic_report non_pic_;
};

template<int size>
void
S390_scanner<size>::check_non_pic(Relobj* object, unsigned int r_type)
{
  switch (r_type)
    {
    case elf::R_390_NONE:
      // Callers return on R_390_NONE before reaching any path that calls this.
      quarn_unreachable();
    case elf::R_390_8:
    case elf::R_390_16:
    case elf::R_390_32:
    case elf::R_390_PC32:
    case elf::R_390_COPY:
    case elf::R_390_GLOB_DAT:
    case elf::R_390_JMP_SLOT:
    case elf::R_390_RELATIVE:
    case elf::R_390_PC16:
    case elf::R_390_PC16DBL:
    case elf::R_390_PC32DBL:
    case elf::R_390_TLS_DTPMOD:
    case elf::R_390_TLS_DTPOFF:
    case elf::R_390_TLS_TPOFF:
    case elf::R_390_IRELATIVE:
      return;
    case elf::R_390_64:
    case elf::R_390_PC64:
      // The 64-bit types are accepted only for 64-bit output; in 32-bit output they fall through
      // to the report.
      if (size == 64)
        return;
      break;
    default:
      break;
    }
  // Position-dependent output reaches here too when copy relocations are
  // off: the loader cannot apply such a relocation either way.
  this->non_pic_.report(object, r_type, false);
}

template<int size>
void
S390_scanner<size>::local(Global_symbol_table* symtab, Output_layout* layout,
                          Target_type* target, Sized_relobj_file<size, true>* object,
                          unsigned int data_shndx, Output_section* output_section,
                          const Reloc& reloc, unsigned int r_type,
                          const elf::Sym<size, true>& lsym)
{
  const unsigned int r_sym = reloc.get_r_sym();
  const uint64_t r_offset = reloc.get_r_offset();
  const int64_t r_addend = reloc.get_r_addend();
  const bool is_ifunc = lsym.get_st_type() == elf::STT_GNU_IFUNC;

  // A local IFUNC symbol gets at most one local PLT entry. The has_local_plt_entry test stops a
  // second relocation against the same symbol from making another.
  if (is_ifunc && ifunc_reloc_needs_plt(object, r_type, s390_reference_flags(r_type))
      && !object->has_local_plt_entry(r_sym))
    target->make_local_ifunc_plt_entry(symtab, layout, object, r_sym);

  switch (r_type)
    {
    // PC-relative and PLT references to a local symbol resolve at link time, and the vtable
    // markers only matter to garbage collection, so nothing is reserved.
    case elf::R_390_NONE:
    case elf::R_390_PC32:
    case elf::R_390_PLT32:
    case elf::R_390_PC16:
    case elf::R_390_PC16DBL:
    case elf::R_390_PLT16DBL:
    case elf::R_390_PC32DBL:
    case elf::R_390_PLT32DBL:
    case elf::R_390_PC64:
    case elf::R_390_PLT64:
    case elf::R_390_PC12DBL:
    case elf::R_390_PLT12DBL:
    case elf::R_390_PC24DBL:
    case elf::R_390_PLT24DBL:
    case elf::R_390_GNU_VTINHERIT:
    case elf::R_390_GNU_VTENTRY:
      return;

    case elf::R_390_8:
    case elf::R_390_12:
    case elf::R_390_16:
    case elf::R_390_20:
    case elf::R_390_32:
    case elf::R_390_64:
      {
        // In position-dependent output the absolute value is final at link time, so no dynamic
        // relocation is queued.
        if (!output_is_pic())
          return;
        if (r_type == Target_type::word_reloc)
          {
            // The address-sized type becomes R_390_RELATIVE: the loader only adds the load base,
            // so no symbol has to be named.
            target->rela_dyn_section(layout)->add_local_relative(
                object, r_sym, elf::R_390_RELATIVE, output_section, data_shndx, r_offset,
                r_addend, is_ifunc);
            return;
          }
        if (size == 32 && r_type == elf::R_390_64)
          return;
        // Other sizes keep their own type as a dynamic relocation. Unsupported ones are reported
        // first, and the relocation is still queued below.
        this->check_non_pic(object, r_type);
        typename Target_type::Reloc_section* rela_dyn = target->rela_dyn_section(layout);
        if (lsym.get_st_type() != elf::STT_SECTION)
          {
            // A non-section local symbol is named directly in the dynamic relocation.
            rela_dyn->add_local(object, r_sym, r_type, output_section, data_shndx, r_offset,
                                r_addend);
            return;
          }
        bool is_ordinary;
        // A section symbol is replaced by its section index. If the index is not an ordinary
        // section, an error is raised and nothing is queued.
        const unsigned int shndx
            = relocate_internal::local_symbol_shndx(object, r_sym, lsym, &is_ordinary);
        if (!is_ordinary)
          {
            object->error(_("section symbol %u has bad shndx %u"), r_sym, shndx);
            return;
          }
        if (lsym.get_st_value() != 0)
          quarn_unreachable();
        // The addend alone carries the offset into the section, since the symbol's value must be
        // zero.
        rela_dyn->add_local_section_symbol(object, shndx, r_type, output_section, data_shndx,
                                           r_offset, r_addend);
        return;
      }

    case elf::R_390_GOTOFF16:
    case elf::R_390_GOTOFF32:
    case elf::R_390_GOTOFF64:
    case elf::R_390_GOTPC:
    case elf::R_390_GOTPCDBL:
    case elf::R_390_PLTOFF16:
    case elf::R_390_PLTOFF32:
    case elf::R_390_PLTOFF64:
      // These offsets are taken from the GOT's address, so the GOT must exist, but no entry is
      // reserved.
      target->got_section(symtab, layout);
      return;

    case elf::R_390_GOT12:
    case elf::R_390_GOT16:
    case elf::R_390_GOT20:
    case elf::R_390_GOT32:
    case elf::R_390_GOT64:
    case elf::R_390_GOTENT:
    case elf::R_390_GOTPLT12:
    case elf::R_390_GOTPLT16:
    case elf::R_390_GOTPLT20:
    case elf::R_390_GOTPLT32:
    case elf::R_390_GOTPLT64:
    case elf::R_390_GOTPLTENT:
      {
        typename Target_type::Got* got = target->got_section(symtab, layout);
        // Each symbol gets one standard slot; IFUNC symbols use the PLT-style variant. is_new is
        // true only the first time, so in PIC output the slot's R_390_RELATIVE relocation is
        // queued once. That relocation sits at the slot's offset from local_got_offset.
        const bool is_new = is_ifunc ? got->add_local_plt_entry(object, r_sym, S390_GOT_STANDARD)
                                     : got->add_local_entry(object, r_sym, S390_GOT_STANDARD);
        if (is_new && output_is_pic())
          target->rela_dyn_section(layout)->add_local_relative(
              object, r_sym, elf::R_390_RELATIVE, got,
              object->local_got_offset(r_sym, S390_GOT_STANDARD, 0), 0, is_ifunc);
        return;
      }

    case elf::R_390_COPY:
    case elf::R_390_GLOB_DAT:
    case elf::R_390_JMP_SLOT:
    case elf::R_390_RELATIVE:
    case elf::R_390_TLS_DTPMOD:
    case elf::R_390_TLS_DTPOFF:
    case elf::R_390_TLS_TPOFF:
    case elf::R_390_IRELATIVE:
      // These types are only produced by the linker for its output, so finding one in an input
      // object is reported.
      report_unexpected_reloc(object, r_type);
      return;

    default:
      // Any remaining TLS type goes to local_tls; every other type is unsupported against a local
      // symbol.
      if (s390_is_tls_reloc(r_type))
        {
          this->local_tls(symtab, layout, target, object, data_shndx, output_section, reloc,
                          r_type, lsym);
          return;
        }
      report_unsupported_local_reloc(object, r_type);
      return;
    }
}

template<int size>
void
S390_scanner<size>::local_tls(Global_symbol_table* symtab, Output_layout* layout,
                              Target_type* target, Sized_relobj_file<size, true>* object,
                              unsigned int data_shndx, Output_section* output_section,
                              const Reloc& reloc, unsigned int r_type,
                              const elf::Sym<size, true>& lsym)
{
  const unsigned int r_sym = reloc.get_r_sym();
  // A local symbol's TLS offset is fixed whenever the output is not shared, so that alone decides
  // how far the access can be relaxed.
  const S390_tls_optimization model = Target_type::optimize_tls_reloc(!output_is_shared(), r_type);
  switch (r_type)
    {
    case elf::R_390_TLS_GDCALL:
    case elf::R_390_TLS_GD32:
    case elf::R_390_TLS_GD64:
      // Unrelaxed general dynamic needs a pair of GOT slots with an R_390_TLS_DTPMOD relocation
      // for the module index. A relaxation to local exec needs nothing, and any other model is
      // reported.
      if (model == S390_TLS_NONE)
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
              object, r_sym, shndx, S390_GOT_TLS_PAIR, target->rela_dyn_section(layout),
              elf::R_390_TLS_DTPMOD);
        }
      else if (model != S390_TLS_TO_LOCAL_EXEC)
        report_unsupported_local_reloc(object, r_type);
      return;

    case elf::R_390_TLS_LDCALL:
    case elf::R_390_TLS_LDM32:
    case elf::R_390_TLS_LDM64:
      if (model == S390_TLS_NONE)
        target->got_mod_index_entry(symtab, layout, object);
      else if (model != S390_TLS_TO_LOCAL_EXEC)
        report_unsupported_local_reloc(object, r_type);
      return;

    // The offset within the module's TLS block is known at link time, so nothing is reserved.
    case elf::R_390_TLS_LDO32:
    case elf::R_390_TLS_LDO64:
      return;

    case elf::R_390_TLS_IE32:
    case elf::R_390_TLS_IE64:
    case elf::R_390_TLS_LOAD:
    case elf::R_390_TLS_GOTIE12:
    case elf::R_390_TLS_GOTIE20:
    case elf::R_390_TLS_GOTIE32:
    case elf::R_390_TLS_GOTIE64:
    case elf::R_390_TLS_IEENT:
      // In shared output an IE32 or IE64 data word is recorded only when its size matches
      // ie_reloc, with the object and symbol index and no global symbol. The other size is
      // reported. Either way, processing continues to the GOT handling below.
      if (output_is_shared() && (r_type == elf::R_390_TLS_IE32 || r_type == elf::R_390_TLS_IE64))
        {
          if (r_type == Target_type::ie_reloc)
            target->add_ie_word(S390_ie_word{ output_section, object, data_shndx,
                                              reloc.get_r_offset(), reloc.get_r_addend(),
                                              nullptr, object, r_sym });
          else
            report_unsupported_local_reloc(object, r_type);
        }
      layout->set_has_static_tls();
      if (model == S390_TLS_NONE)
        {
          typename Target_type::Got* got = target->got_section(symtab, layout);
          // In shared output the thread-pointer offset is only known at load time, so the GOT slot
          // carries an R_390_TLS_TPOFF relocation. In an executable the slot is made without a
          // dynamic relocation.
          if (output_is_shared())
            got->add_local_entry_with_reloc(object, r_sym, S390_GOT_TLS_OFFSET,
                                            target->rela_dyn_section(layout),
                                            elf::R_390_TLS_TPOFF);
          else
            got->add_local_plt_entry(object, r_sym, S390_GOT_TLS_OFFSET);
        }
      else if (model != S390_TLS_TO_LOCAL_EXEC)
        report_unsupported_local_reloc(object, r_type);
      return;

    case elf::R_390_TLS_LE32:
    case elf::R_390_TLS_LE64:
      // Local exec always needs static TLS. In an executable the offset resolves at link time. In
      // shared output only the le_reloc size can be passed to the loader as R_390_TLS_TPOFF
      // against the symbol.
      layout->set_has_static_tls();
      if (!output_is_shared())
        return;
      if (r_type != Target_type::le_reloc)
        {
          report_unsupported_local_reloc(object, r_type);
          return;
        }
      if (lsym.get_st_type() == elf::STT_SECTION)
        quarn_unreachable();
      target->rela_dyn_section(layout)->add_local(object, r_sym, elf::R_390_TLS_TPOFF,
                                                  output_section, data_shndx,
                                                  reloc.get_r_offset(), reloc.get_r_addend());
      return;

    default:
      quarn_unreachable();
    }
}

template<int size>
void
S390_scanner<size>::global(Global_symbol_table* symtab, Output_layout* layout,
                           Target_type* target, Sized_relobj_file<size, true>* object,
                           unsigned int data_shndx, Output_section* output_section,
                           const Reloc& reloc, unsigned int r_type, Global_symbol* gsym)
{
  // Code that only takes the GOT's address still needs the GOT to define
  // the symbol.
  if (target->got_section() == nullptr && std::strcmp(gsym->name(), "_GLOBAL_OFFSET_TABLE_") == 0)
    target->got_section(symtab, layout);

  // An IFUNC global gets a PLT entry whenever the kind of reference needs one, before the
  // type-specific handling below.
  if (gsym->type() == elf::STT_GNU_IFUNC
      && ifunc_reloc_needs_plt(object, r_type, s390_reference_flags(r_type)))
    target->make_plt_entry(symtab, layout, gsym);

  switch (r_type)
    {
    case elf::R_390_NONE:
    case elf::R_390_GNU_VTINHERIT:
    case elf::R_390_GNU_VTENTRY:
      return;

    case elf::R_390_8:
    case elf::R_390_12:
    case elf::R_390_16:
    case elf::R_390_20:
    case elf::R_390_32:
    case elf::R_390_64:
      // Absolute data references; true selects the copy rules for absolute references.
      this->global_data(symtab, layout, target, object, data_shndx, output_section, reloc, r_type,
                        gsym, true);
      return;

    case elf::R_390_PC16:
    case elf::R_390_PC32:
    case elf::R_390_PC64:
    case elf::R_390_PC12DBL:
    case elf::R_390_PC16DBL:
    case elf::R_390_PC24DBL:
    case elf::R_390_PC32DBL:
      // PC-relative references; false selects the copy rules for PC-relative references.
      this->global_data(symtab, layout, target, object, data_shndx, output_section, reloc, r_type,
                        gsym, false);
      return;

    case elf::R_390_GOT12:
    case elf::R_390_GOT16:
    case elf::R_390_GOT20:
    case elf::R_390_GOT32:
    case elf::R_390_GOT64:
    case elf::R_390_GOTENT:
    case elf::R_390_GOTPLT12:
    case elf::R_390_GOTPLT16:
    case elf::R_390_GOTPLT20:
    case elf::R_390_GOTPLT32:
    case elf::R_390_GOTPLT64:
    case elf::R_390_GOTPLTENT:
      // Every GOT-loading type against a global symbol uses one standard slot.
      this->global_got(symtab, layout, target, gsym);
      return;

    case elf::R_390_PLT32:
    case elf::R_390_PLT64:
    case elf::R_390_PLT12DBL:
    case elf::R_390_PLT16DBL:
    case elf::R_390_PLT24DBL:
    case elf::R_390_PLT32DBL:
      // A direct branch suffices when the value is known at link time, or when the symbol is
      // defined in a regular object and cannot be preempted.
      if (gsym->link_time_value_known()
          || (defined_in_regular_object(gsym) && !gsym->is_preemptible()))
        return;
      target->make_plt_entry(symtab, layout, gsym);
      return;

    case elf::R_390_GOTOFF16:
    case elf::R_390_GOTOFF32:
    case elf::R_390_GOTOFF64:
    case elf::R_390_GOTPC:
    case elf::R_390_GOTPCDBL:
      target->got_section(symtab, layout);
      return;

    case elf::R_390_PLTOFF16:
    case elf::R_390_PLTOFF32:
    case elf::R_390_PLTOFF64:
      // PLTOFF is an offset from the GOT to the PLT entry, so it needs the GOT and, unless the
      // value is known at link time, a PLT entry.
      target->got_section(symtab, layout);
      if (!gsym->link_time_value_known())
        target->make_plt_entry(symtab, layout, gsym);
      return;

    case elf::R_390_COPY:
    case elf::R_390_GLOB_DAT:
    case elf::R_390_JMP_SLOT:
    case elf::R_390_RELATIVE:
    case elf::R_390_TLS_DTPMOD:
    case elf::R_390_TLS_DTPOFF:
    case elf::R_390_TLS_TPOFF:
    case elf::R_390_IRELATIVE:
      // Linker-produced types found in an input object are reported as unexpected.
      report_unexpected_reloc(object, r_type);
      return;

    default:
      // Any remaining TLS type goes to global_tls; every other type is unsupported.
      if (s390_is_tls_reloc(r_type))
        {
          this->global_tls(symtab, layout, target, object, data_shndx, output_section, reloc,
                           r_type, gsym);
          return;
        }
      report_unsupported_global_reloc(object, r_type, gsym);
      return;
    }
}

// A data or PC-relative reference: a PLT entry when the symbol needs one,
// then what the loader must do at the place.
template<int size>
void
S390_scanner<size>::global_data(Global_symbol_table* symtab, Output_layout* layout,
                                Target_type* target, Sized_relobj_file<size, true>* object,
                                unsigned int data_shndx, Output_section* output_section,
                                const Reloc& reloc, unsigned int r_type, Global_symbol* gsym,
                                bool absolute)
{
  const uint64_t r_offset = reloc.get_r_offset();
  const int64_t r_addend = reloc.get_r_addend();
  // In an executable, a function from a shared object is reached through the PLT entry just made.
  // The symbol is marked so that its dynamic symbol entry carries a value.
  if (gsym->requires_plt_entry())
    {
      target->make_plt_entry(symtab, layout, gsym);
      if (gsym->is_from_dynobj() && !output_is_shared())
        gsym->set_needs_dynsym_value();
    }
  // The symbol and the reference flags of this type decide whether the loader has any work to do
  // at this place.
  if (!gsym->requires_dynamic_reloc(s390_reference_flags(r_type)))
    return;
  typename Target_type::Reloc_section* rela_dyn = target->rela_dyn_section(layout);
  // IFUNC symbols never get copy relocations. For other candidates, copy_or_defer either makes a
  // copy relocation or keeps this relocation for rela_dyn.
  if (copy_reloc_candidate(gsym, absolute ? COPY_FOR_ABSOLUTE : COPY_FOR_PC_RELATIVE)
      && gsym->type() != elf::STT_GNU_IFUNC)
    {
      target->copy_relocs().copy_or_defer(symtab, layout, symtab->get_sized_symbol<size>(gsym),
                                          object, data_shndx, output_section, r_type, r_offset,
                                          r_addend, rela_dyn);
      return;
    }
  // Only the address-sized type can drop the symbol. A non-preemptible, locally bound IFUNC
  // defined here becomes R_390_IRELATIVE in its own section. Any other locally bound symbol
  // becomes R_390_RELATIVE.
  if (r_type == Target_type::word_reloc)
    {
      if (gsym->type() == elf::STT_GNU_IFUNC && defined_in_regular_object(gsym)
          && gsym->binds_locally(false) && !gsym->is_preemptible())
        {
          target->rela_irelative_section(layout)->add_global_symbolless(
              gsym, elf::R_390_IRELATIVE, output_section, object, data_shndx, r_offset, r_addend);
          return;
        }
      if (gsym->binds_locally(false))
        {
          rela_dyn->add_global_relative(gsym, elf::R_390_RELATIVE, output_section, object,
                                        data_shndx, r_offset, r_addend, false);
          return;
        }
    }
  // Fallback: a dynamic relocation of the same type naming the symbol. Types the loader cannot
  // apply are reported first.
  this->check_non_pic(object, r_type);
  rela_dyn->add_global(gsym, r_type, output_section, object, data_shndx, r_offset, r_addend);
}

template<int size>
void
S390_scanner<size>::global_got(Global_symbol_table* symtab, Output_layout* layout,
                               Target_type* target, Global_symbol* gsym)
{
  // got_entry_needs_symbol chooses between R_390_GLOB_DAT against the symbol and R_390_RELATIVE
  // for the slot. The lambda creates rela_dyn only if a relocation is actually queued.
  add_global_got_entry(target->got_section(symtab, layout), gsym, S390_GOT_STANDARD,
                       got_entry_needs_symbol(gsym),
                       [=]() { return target->rela_dyn_section(layout); }, elf::R_390_GLOB_DAT,
                       elf::R_390_RELATIVE, true);
}

template<int size>
void
S390_scanner<size>::global_tls(Global_symbol_table* symtab, Output_layout* layout,
                               Target_type* target, Sized_relobj_file<size, true>* object,
                               unsigned int data_shndx, Output_section* output_section,
                               const Reloc& reloc, unsigned int r_type, Global_symbol* gsym)
{
  bool is_final = gsym->link_time_value_known();
  const bool ie_form = r_type == elf::R_390_TLS_GOTIE32 || r_type == elf::R_390_TLS_GOTIE64
                       || r_type == elf::R_390_TLS_IE32 || r_type == elf::R_390_TLS_IE64;
  // For IE forms against an undefined symbol in non-shared output, the value counts as final
  // unless the output is relocatable, which lets the access be relaxed.
  if (ie_form && gsym->is_undefined() && !output_is_shared())
    is_final = !opts().relocatable();
  const S390_tls_optimization model = Target_type::optimize_tls_reloc(is_final, r_type);
  switch (r_type)
    {
    case elf::R_390_TLS_GDCALL:
    case elf::R_390_TLS_GD32:
    case elf::R_390_TLS_GD64:
      // Unrelaxed general dynamic reserves a GOT pair with R_390_TLS_DTPMOD and R_390_TLS_DTPOFF
      // relocations. Relaxation to initial exec reserves one offset slot with R_390_TLS_TPOFF. Any
      // other model reserves nothing.
      if (model == S390_TLS_NONE)
        target->got_section(symtab, layout)->add_global_pair_with_relocs(
            gsym, S390_GOT_TLS_PAIR, target->rela_dyn_section(layout), elf::R_390_TLS_DTPMOD,
            elf::R_390_TLS_DTPOFF);
      else if (model == S390_TLS_TO_INITIAL_EXEC)
        target->got_section(symtab, layout)->add_global_entry_with_reloc(
            gsym, S390_GOT_TLS_OFFSET, target->rela_dyn_section(layout), elf::R_390_TLS_TPOFF);
      return;

    case elf::R_390_TLS_LDCALL:
    case elf::R_390_TLS_LDM32:
    case elf::R_390_TLS_LDM64:
      if (model == S390_TLS_NONE)
        target->got_mod_index_entry(symtab, layout, object);
      else if (model != S390_TLS_TO_LOCAL_EXEC)
        report_unsupported_global_reloc(object, r_type, gsym);
      return;

    case elf::R_390_TLS_LDO32:
    case elf::R_390_TLS_LDO64:
      return;

    case elf::R_390_TLS_IE32:
    case elf::R_390_TLS_IE64:
    case elf::R_390_TLS_LOAD:
    case elf::R_390_TLS_GOTIE12:
    case elf::R_390_TLS_GOTIE20:
    case elf::R_390_TLS_GOTIE32:
    case elf::R_390_TLS_GOTIE64:
    case elf::R_390_TLS_IEENT:
      if (output_is_shared() && (r_type == elf::R_390_TLS_IE32 || r_type == elf::R_390_TLS_IE64))
        {
          // Same recording as for local symbols, but keyed by the global symbol, with no object or
          // index.
          if (r_type == Target_type::ie_reloc)
            target->add_ie_word(S390_ie_word{ output_section, object, data_shndx,
                                              reloc.get_r_offset(), reloc.get_r_addend(),
                                              gsym, nullptr, 0 });
          else
            report_unsupported_global_reloc(object, r_type, gsym);
        }
      layout->set_has_static_tls();
      if (model == S390_TLS_NONE)
        {
          typename Target_type::Got* got = target->got_section(symtab, layout);
          // A final value in an executable needs no dynamic relocation for the slot. Otherwise the
          // loader fills it through R_390_TLS_TPOFF.
          if (is_final && !output_is_shared())
            got->add_global_plt_entry(gsym, S390_GOT_TLS_OFFSET);
          else
            got->add_global_entry_with_reloc(gsym, S390_GOT_TLS_OFFSET,
                                             target->rela_dyn_section(layout),
                                             elf::R_390_TLS_TPOFF);
        }
      else if (model != S390_TLS_TO_LOCAL_EXEC)
        report_unsupported_global_reloc(object, r_type, gsym);
      return;

    case elf::R_390_TLS_LE32:
    case elf::R_390_TLS_LE64:
      // As for local symbols, except the R_390_TLS_TPOFF relocation names the global symbol.
      layout->set_has_static_tls();
      if (!output_is_shared())
        return;
      if (r_type != Target_type::le_reloc)
        {
          report_unsupported_global_reloc(object, r_type, gsym);
          return;
        }
      target->rela_dyn_section(layout)->add_global(gsym, elf::R_390_TLS_TPOFF, output_section,
                                                   object, data_shndx, reloc.get_r_offset(),
                                                   reloc.get_r_addend());
      return;

    default:
      quarn_unreachable();
    }
}

// The target's scan operations.

template<int size>
void
Target_s390<size>::scan_section_relocs(Global_symbol_table* symtab, Output_layout* layout,
                                       Sized_relobj_file<size, true>* object,
                                       unsigned int data_shndx, unsigned int sh_type,
                                       const unsigned char* prelocs, size_t reloc_count,
                                       Output_section* output_section, bool offsets_need_mapping,
                                       size_t local_symbol_count,
                                       const unsigned char* plocal_symbols)
{
  // The generic walker decodes each relocation and its symbol, then calls S390_scanner::local or
  // S390_scanner::global.
  scan_rela_section_relocs<size, true, Target_s390<size>, S390_scanner<size>>(
      symtab, layout, this, object, data_shndx, sh_type, prelocs, reloc_count, output_section,
      offsets_need_mapping, local_symbol_count, plocal_symbols);
}

namespace
{

// The relocations that may take a function's address, for safe folding.
bool
may_take_address(unsigned int r_type)
{
  // Types whose result can hold a function's address, as opposed to only branching to it.
  switch (r_type)
    {
    case elf::R_390_32:
    case elf::R_390_GOT12:
    case elf::R_390_GOT32:
    case elf::R_390_GOTOFF32:
    case elf::R_390_GOT16:
    case elf::R_390_PC32DBL: // larl loads an address
    case elf::R_390_64:
    case elf::R_390_GOT64:
    case elf::R_390_GOTENT:
    case elf::R_390_GOTOFF16:
    case elf::R_390_GOTOFF64:
    case elf::R_390_GOT20:
      return true;
    default:
      return false;
    }
}

// Policy object passed to gc_rela_section_relocs, deciding which references count as taking an
// address.
struct S390_gc_scanner
{
  // Reports a field size of 0 for every type and object.
  unsigned int reloc_field_size(unsigned int, Relobj*) const { return 0; }

  bool local_reloc_takes_address(unsigned int r_type) const
  { return output_is_shared() || may_take_address(r_type); }

  bool global_reloc_takes_address(unsigned int r_type, const Global_symbol* gsym) const
  {
    // In shared output a symbol with non-default visibility counts as address-taken for any type;
    // otherwise the type decides.
    if (output_is_shared() && gsym->visibility() != elf::STV_DEFAULT)
      return true;
    return may_take_address(r_type);
  }
};

} // namespace

template<int size>
void
Target_s390<size>::process_gc_relocs(Global_symbol_table* symtab, Output_layout*,
                                     Sized_relobj_file<size, true>* object, unsigned int shndx,
                                     unsigned int sh_type, const unsigned char* prelocs,
                                     size_t reloc_count, Output_section*, bool,
                                     size_t local_symbol_count,
                                     const unsigned char* plocal_symbols)
{
  // Forwards to the generic walker with S390_gc_scanner; the layout, output section and bool
  // parameters are unused.
  gc_rela_section_relocs<size, true>(symtab, this, object, shndx, sh_type, prelocs,
                                     reloc_count, local_symbol_count, plocal_symbols,
                                     S390_gc_scanner());
}

// Explicit instantiation for both word sizes, so the scanner's members are emitted in this
// translation unit.
template class S390_scanner<32>;
template class S390_scanner<64>;

// Instantiates the two Target_s390 scan members for one word size; it is used below for 64 and 32.
#define INSTANTIATE(size)                                                                      \
  template void Target_s390<size>::scan_section_relocs(                                       \
      Global_symbol_table*, Output_layout*, Sized_relobj_file<size, true>*, unsigned int,     \
      unsigned int, const unsigned char*, size_t, Output_section*, bool, size_t,              \
      const unsigned char*);                                                                   \
  template void Target_s390<size>::process_gc_relocs(                                         \
      Global_symbol_table*, Output_layout*, Sized_relobj_file<size, true>*, unsigned int,     \
      unsigned int, const unsigned char*, size_t, Output_section*, bool, size_t,              \
      const unsigned char*);
INSTANTIATE(64)
INSTANTIATE(32)
#undef INSTANTIATE

} // namespace quarn
