// Scanning the relocations of AArch64 objects: which GOT and PLT entries,
// dynamic, copy and IRELATIVE relocations and TLS structures the output
// needs, decided before addresses are known; and the hooks of garbage
// collection and relocatable output.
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
#include "linker/targets/aarch64/aarch64.h"

namespace quarn
{

namespace
{

// True when the symbol has a definition and that definition does not come from a dynamic object.
// The global scan uses it to tell that this output itself supplies the value, both for branches
// and for IRELATIVE.
bool
defined_here(const Global_symbol* gsym)
{ return !gsym->is_undefined() && !gsym->is_from_dynobj(); }

// A local-exec TLS reference, from a local or a global symbol alike: the
// output needs a static TLS block, which a shared object cannot have.
void
local_exec_reference(Output_layout* layout, Relobj* object, unsigned int r_type)
{
  // The static TLS flag is set before the shared-output check, so it stays set even when the error
  // below is reported.
  layout->set_has_static_tls();
  if (output_is_shared())
    object->error(_("unsupported TLSLE reloc %u in shared code"), r_type);
}

} // namespace

// Given as the scanner type to scan_rela_section_relocs, which calls local or global for each
// relocation depending on the symbol it names. The only state kept between those calls is
// issued_non_pic_error_. Both check_non_pic and global's copy_or_refuse read and set it, so the
// two position-dependence messages together are reported at most once per scanner.
template<int size, bool big_endian>
class AArch64_scanner
{
 public:
  typedef elf::Rela<size, big_endian> Reloc;
  typedef Target_aarch64<size, big_endian> Target_type;
  typedef Sized_relobj_file<size, big_endian> Object_type;

  // The flag starts clear, so the first position-dependent reference found gets a message.
  AArch64_scanner() : issued_non_pic_error_(false) {}

  // Scans one relocation against a local symbol. lsym is that symbol's ELF entry, and it supplies
  // the IFUNC type and the section index used by TLSGD.
  void local(Global_symbol_table* symtab, Output_layout* layout, Target_type* target,
             Object_type* object, unsigned int data_shndx, Output_section* output_section,
             const Reloc& reloc, unsigned int r_type, const elf::Sym<size, big_endian>& lsym);

  // Scans one relocation against a resolved global symbol and reserves whatever PLT, GOT, copy or
  // dynamic relocation it needs.
  void global(Global_symbol_table* symtab, Output_layout* layout, Target_type* target,
              Object_type* object, unsigned int data_shndx, Output_section* output_section,
              const Reloc& reloc, unsigned int r_type, Global_symbol* gsym);

 private:
  // Reports the -fPIC message at most once. Relocation types that rela_dyn can carry symbolically
  // pass silently.
  void check_non_pic(Relobj* object, unsigned int r_type);
  // Reserves the standard GOT slot for a global symbol, together with the dynamic relocation that
  // slot needs.
  void global_got(Global_symbol_table* symtab, Output_layout* layout, Target_type* target,
                  Global_symbol* gsym);

  // Set after the first position-dependence message, by either path, so later references stay
  // quiet.
  bool issued_non_pic_error_;
};

// Only the symbolic ABS path of global reaches this, with r_type ABS64, ABS32 or ABS16. ABS64 and
// ABS32 return at the type test, so in practice only ABS16 gets past it. For example, the first
// ABS16 that falls through to a symbolic reloc reports the message, and the next ABS16 stops at
// the flag test.
template<int size, bool big_endian>
void
AArch64_scanner<size, big_endian>::check_non_pic(Relobj* object, unsigned int r_type)
{
  // Callers must never pass the null relocation here.
  if (r_type == elf::R_AARCH64_NONE)
    quarn_unreachable();
  // ABS64, ABS32 and every type numbered from COPY through IRELATIVE are accepted as dynamic
  // relocations without comment.
  if (r_type == elf::R_AARCH64_ABS64 || r_type == elf::R_AARCH64_ABS32
      || (r_type >= elf::R_AARCH64_COPY && r_type <= elf::R_AARCH64_IRELATIVE))
    return;
  if (this->issued_non_pic_error_)
    return;
  if (!output_is_pic())
    quarn_unreachable();
  object->report_error(_("requires unsupported dynamic reloc; recompile with -fPIC"));
  this->issued_non_pic_error_ = true;
}

// Works in this order: reserve an IFUNC PLT entry if needed, reject every non-null type for 32-bit
// output, classify the TLS optimization, then dispatch on r_type. Each case reserves its GOT slots
// or dynamic relocations during the scan, before any address is known.
template<int size, bool big_endian>
void
AArch64_scanner<size, big_endian>::local(Global_symbol_table* symtab, Output_layout* layout,
                                         Target_type* target, Object_type* object,
                                         unsigned int data_shndx,
                                         Output_section* output_section, const Reloc& reloc,
                                         unsigned int r_type,
                                         const elf::Sym<size, big_endian>& lsym)
{
  const unsigned int r_sym = reloc.get_r_sym();
  const uint64_t r_offset = reloc.get_r_offset();
  const int64_t r_addend = reloc.get_r_addend();
  // Local IFUNC symbols need a PLT entry and GOT variants of their own.
  const bool is_ifunc = lsym.get_st_type() == elf::STT_GNU_IFUNC;
  const AArch64_reloc_info_table& table = aarch64_reloc_table();

  // has_local_plt_entry prevents duplicates: many relocations against the same local IFUNC share
  // one PLT entry. Its offset is recorded on the object under r_sym.
  if (is_ifunc && table.reloc_needs_plt_for_ifunc(object, r_type)
      && !object->has_local_plt_entry(r_sym))
    {
      unsigned int off = target->make_local_ifunc_plt_entry(symtab, layout, object, r_sym);
      object->set_local_plt_offset(r_sym, off);
    }

  // The 32-bit flavours know no relocation but the null one.
  if (size == 32 && r_type != elf::R_AARCH64_NONE)
    {
      report_unsupported_local_reloc(object, r_type);
      return;
    }

  // t is computed only for types inside the 512–573 range, excluding TLSDESC_CALL and the two
  // sub-ranges shown. Every other type gets AARCH64_TLS_NONE. For a local symbol the optimization
  // depends only on whether the output is shared.
  const bool is_tls = r_type >= 512 && r_type <= 573;
  const AArch64_tls_optimization t
    = is_tls && r_type != elf::R_AARCH64_TLSDESC_CALL
            && !(r_type >= 524 && r_type <= 530) && !(r_type >= 544 && r_type <= 559)
        ? Target_type::optimize_tls_reloc(!output_is_shared(), r_type)
        : AARCH64_TLS_NONE;

  switch (r_type)
    {
    // These types reserve nothing during the scan: no GOT slot, PLT entry or dynamic relocation is
    // created for them here.
    case elf::R_AARCH64_NONE:
    case elf::R_AARCH64_PREL64:
    case elf::R_AARCH64_PREL32:
    case elf::R_AARCH64_PREL16:
    case elf::R_AARCH64_LD_PREL_LO19:
    case elf::R_AARCH64_ADR_PREL_LO21:
    case elf::R_AARCH64_ADR_PREL_PG_HI21:
    case elf::R_AARCH64_ADR_PREL_PG_HI21_NC:
    case elf::R_AARCH64_ADD_ABS_LO12_NC:
    case elf::R_AARCH64_LDST8_ABS_LO12_NC:
    case elf::R_AARCH64_TSTBR14:
    case elf::R_AARCH64_CONDBR19:
    case elf::R_AARCH64_JUMP26:
    case elf::R_AARCH64_CALL26:
    case elf::R_AARCH64_LDST16_ABS_LO12_NC:
    case elf::R_AARCH64_LDST32_ABS_LO12_NC:
    case elf::R_AARCH64_LDST64_ABS_LO12_NC:
    case elf::R_AARCH64_LDST128_ABS_LO12_NC:
    case elf::R_AARCH64_TLSLD_MOVW_DTPREL_G1:
    case elf::R_AARCH64_TLSLD_MOVW_DTPREL_G0_NC:
    case elf::R_AARCH64_TLSLD_ADD_DTPREL_HI12:
    case elf::R_AARCH64_TLSLD_ADD_DTPREL_LO12_NC:
    case elf::R_AARCH64_TLSDESC_CALL:
      return;

    // In PIC output the 64-bit word must be rebased at load time. A RELATIVE relocation goes to
    // the same place (data_shndx, r_offset) with the same addend. Non-PIC output needs nothing.
    case elf::R_AARCH64_ABS64:
      if (output_is_pic())
        target->rela_dyn_section(layout)->add_local_relative(
            object, r_sym, elf::R_AARCH64_RELATIVE, output_section, data_shndx, r_offset,
            r_addend, is_ifunc);
      return;

    // These absolute and MOVW forms have no dynamic relocation to fall back on. PIC output reports
    // an error, and non-PIC output needs nothing.
    case elf::R_AARCH64_ABS32:
    case elf::R_AARCH64_ABS16:
    case elf::R_AARCH64_MOVW_UABS_G0:
    case elf::R_AARCH64_MOVW_UABS_G0_NC:
    case elf::R_AARCH64_MOVW_UABS_G1:
    case elf::R_AARCH64_MOVW_UABS_G1_NC:
    case elf::R_AARCH64_MOVW_UABS_G2:
    case elf::R_AARCH64_MOVW_UABS_G2_NC:
    case elf::R_AARCH64_MOVW_UABS_G3:
    case elf::R_AARCH64_MOVW_SABS_G0:
    case elf::R_AARCH64_MOVW_SABS_G1:
    case elf::R_AARCH64_MOVW_SABS_G2:
      if (output_is_pic())
        object->report_error(_("unsupported reloc %u in pos independent link."), r_type);
      return;

    case elf::R_AARCH64_ADR_GOT_PAGE:
    case elf::R_AARCH64_LD64_GOT_LO12_NC:
    case elf::R_AARCH64_LD64_GOTPAGE_LO15:
      {
        typename Target_type::Got* got = target->got_section(symtab, layout);
        // The add calls return whether the slot is new. That keeps the RELATIVE relocation below
        // to one per (object, r_sym), however many GOT references there are. IFUNC symbols go
        // through add_local_plt_entry instead.
        const bool is_new = is_ifunc
                                ? got->add_local_plt_entry(object, r_sym, AARCH64_GOT_STANDARD)
                                : got->add_local_entry(object, r_sym, AARCH64_GOT_STANDARD);
        // The RELATIVE relocation targets the GOT slot itself. Its offset is looked up after
        // insertion, and its addend is 0.
        if (is_new && output_is_pic())
          target->rela_dyn_section(layout)->add_local_relative(
              object, r_sym, elf::R_AARCH64_RELATIVE, got,
              object->local_got_offset(r_sym, AARCH64_GOT_STANDARD, 0), 0, is_ifunc);
        return;
      }

    case elf::R_AARCH64_TLSGD_ADR_PAGE21:
    case elf::R_AARCH64_TLSGD_ADD_LO12_NC:
      // When relaxed to local exec, no GOT pair is needed. Only the static TLS block is recorded.
      if (t == AARCH64_TLS_TO_LOCAL_EXEC)
        {
          layout->set_has_static_tls();
          return;
        }
      {
        bool is_ordinary;
        // The GOT pair needs the symbol's section index. A non-ordinary index (such as a special
        // one) is an error, and no entry is added.
        unsigned int shndx = relocate_internal::local_symbol_shndx(object, r_sym, lsym,
                                                                   &is_ordinary);
        if (!is_ordinary)
          {
            object->error(_("local symbol %u has bad shndx %u"), r_sym, shndx);
            return;
          }
        // Adds a two-slot TLS pair in the GOT, with a DTPMOD64 dynamic relocation in rela_dyn.
        target->got_section(symtab, layout)->add_local_pair_with_reloc(
            object, r_sym, shndx, AARCH64_GOT_TLS_PAIR, target->rela_dyn_section(layout),
            elf::R_AARCH64_TLS_DTPMOD64);
      }
      return;

    case elf::R_AARCH64_TLSLD_ADR_PAGE21:
    case elf::R_AARCH64_TLSLD_ADD_LO12_NC:
      // Only the unrelaxed form needs the module-index GOT entry, and it is requested for this
      // object.
      if (t == AARCH64_TLS_NONE)
        target->got_mod_index_entry(symtab, layout, object);
      return;

    case elf::R_AARCH64_TLSIE_ADR_GOTTPREL_PAGE21:
    case elf::R_AARCH64_TLSIE_LD64_GOTTPREL_LO12_NC:
      // When relaxed to local exec, the offset is computed directly, so no GOT slot is reserved.
      if (t == AARCH64_TLS_TO_LOCAL_EXEC)
        return;
      layout->set_has_static_tls();
      {
        typename Target_type::Got* got = target->got_section(symtab, layout);
        // A static link has no dynamic loader to fill the slot, so the TLS offset entry is stored
        // with no relocation. Otherwise TPREL64 fills it at load time.
        if (link_parameters->doing_static_link())
          got->add_local_tls_entry(object, r_sym, AARCH64_GOT_TLS_OFFSET);
        else
          got->add_local_entry_with_reloc(object, r_sym, AARCH64_GOT_TLS_OFFSET,
                                          target->rela_dyn_section(layout),
                                          elf::R_AARCH64_TLS_TPREL64);
      }
      return;

    case elf::R_AARCH64_TLSLE_MOVW_TPREL_G2:
    case elf::R_AARCH64_TLSLE_MOVW_TPREL_G1:
    case elf::R_AARCH64_TLSLE_MOVW_TPREL_G1_NC:
    case elf::R_AARCH64_TLSLE_MOVW_TPREL_G0:
    case elf::R_AARCH64_TLSLE_MOVW_TPREL_G0_NC:
    case elf::R_AARCH64_TLSLE_ADD_TPREL_HI12:
    case elf::R_AARCH64_TLSLE_ADD_TPREL_LO12:
    case elf::R_AARCH64_TLSLE_ADD_TPREL_LO12_NC:
    case elf::R_AARCH64_TLSLE_LDST8_TPREL_LO12:
    case elf::R_AARCH64_TLSLE_LDST8_TPREL_LO12_NC:
    case elf::R_AARCH64_TLSLE_LDST16_TPREL_LO12:
    case elf::R_AARCH64_TLSLE_LDST16_TPREL_LO12_NC:
    case elf::R_AARCH64_TLSLE_LDST32_TPREL_LO12:
    case elf::R_AARCH64_TLSLE_LDST32_TPREL_LO12_NC:
    case elf::R_AARCH64_TLSLE_LDST64_TPREL_LO12:
    case elf::R_AARCH64_TLSLE_LDST64_TPREL_LO12_NC:
      // Local-exec references reserve nothing. They only mark static TLS and are refused in shared
      // output.
      local_exec_reference(layout, object, r_type);
      return;

    case elf::R_AARCH64_TLSDESC_ADR_PAGE21:
    case elf::R_AARCH64_TLSDESC_LD64_LO12:
    case elf::R_AARCH64_TLSDESC_ADD_LO12:
      // The TLS module base symbol is defined once, on the first descriptor reference, whether or
      // not the reference is later relaxed.
      if (!target->tls_base_symbol_defined())
        target->define_tls_module_base_symbol(symtab, layout);
      if (t == AARCH64_TLS_NONE)
        {
          // Only the unrelaxed form gets a descriptor. That is a pair of GOT slots, initially 0
          // and 0, in the separate TLSDESC GOT, filled by an R_AARCH64_TLSDESC relocation in the
          // PLT's rela_tlsdesc section.
          target->reserve_tlsdesc_entries(symtab, layout);
          // A local symbol referenced by several descriptor relocations keeps the pair already
          // recorded at offset index 0.
          if (object->local_has_got_offset(r_sym, AARCH64_GOT_TLS_DESC, 0))
            return;
          typename Target_type::Got* got = target->got_tlsdesc_section();
          unsigned int off = got->add_constant_pair(0, 0);
          object->set_local_got_offset(r_sym, AARCH64_GOT_TLS_DESC, off, 0);
          target->plt_section()->rela_tlsdesc(layout)->add_target_specific(
              elf::R_AARCH64_TLSDESC, target->tlsdesc_local_arg(object, r_sym), got, off, 0);
        }
      return;

    default:
      // Any type not listed, including ones inside the TLS range, is reported as unsupported.
      report_unsupported_local_reloc(object, r_type);
      return;
    }
}

template<int size, bool big_endian>
void
AArch64_scanner<size, big_endian>::global_got(Global_symbol_table* symtab,
                                              Output_layout* layout, Target_type* target,
                                              Global_symbol* gsym)
{
  // GLOB_DAT is used when the slot needs the symbol and RELATIVE otherwise. rela_dyn is passed as
  // a callable, so it is fetched when add_global_got_entry calls it, not up front.
  add_global_got_entry(target->got_section(symtab, layout), gsym, AARCH64_GOT_STANDARD,
                       got_entry_needs_symbol(gsym),
                       [=]() { return target->rela_dyn_section(layout); },
                       elf::R_AARCH64_GLOB_DAT, elf::R_AARCH64_RELATIVE, false);
}

// Unlike local, the IFUNC PLT check and the helper lambdas come first. Then every non-null 32-bit
// type is dropped silently, and each remaining type decides between a PLT entry, a copy
// relocation, a GOT slot, a dynamic relocation or an error.
template<int size, bool big_endian>
void
AArch64_scanner<size, big_endian>::global(Global_symbol_table* symtab, Output_layout* layout,
                                          Target_type* target, Object_type* object,
                                          unsigned int data_shndx,
                                          Output_section* output_section, const Reloc& reloc,
                                          unsigned int r_type, Global_symbol* gsym)
{
  const uint64_t r_offset = reloc.get_r_offset();
  const int64_t r_addend = reloc.get_r_addend();
  // The sized view of the symbol is what the copy-relocation tracker takes.
  Sized_symbol<size>* ssym = symtab->get_sized_symbol<size>(gsym);
  const AArch64_reloc_info_table& table = aarch64_reloc_table();
  const AArch64_reloc_info* row = table.get_reloc_info(r_type);
  // A type with no table row gets reference flags 0, which are then passed to
  // requires_dynamic_reloc.
  const int flags = row == nullptr ? 0 : row->reference_flags;

  // has_plt_offset keeps a global IFUNC to a single PLT entry across all its relocations.
  if (gsym->type() == elf::STT_GNU_IFUNC && table.reloc_needs_plt_for_ifunc(object, r_type)
      && !gsym->has_plt_offset())
    target->make_plt_entry(symtab, layout, gsym);

  // A shared object's function whose address position-dependent code takes
  // gets the PLT entry as its one address: the dynamic symbol carries it,
  // so the shared objects' GOT entries agree with this output's code.
  auto plt_as_address = [&]() {
    // Only a symbol that requires_plt_entry gets one here. Of those, only shared-object symbols in
    // a non-shared output are marked to carry the PLT address as their dynamic symbol value.
    if (!gsym->requires_plt_entry())
      return;
    target->make_plt_entry(symtab, layout, gsym);
    if (gsym->is_from_dynobj() && !output_is_shared())
      gsym->set_needs_dynsym_value();
  };
  auto copy_or_defer = [&]() {
    // Hands the reference, its place and rela_dyn to the target's copy-reloc tracker, which
    // decides how it is satisfied.
    target->copy_relocs().copy_or_defer(symtab, layout, ssym, object, data_shndx,
                                        output_section, r_type, r_offset, r_addend,
                                        target->rela_dyn_section(layout));
  };
  // A PC-relative or page reference has no dynamic relocation: a symbol of
  // a shared object is reached through a copy of it, or not at all.
  auto copy_or_refuse = [&]() {
    // If no dynamic relocation is needed, nothing happens. Otherwise a copy is preferred. Failing
    // that, an undefined or shared-object symbol gets one message, and the flag check_non_pic also
    // uses is set.
    if (!gsym->requires_dynamic_reloc(flags))
      return;
    if (copy_reloc_candidate(gsym, COPY_FOR_PC_RELATIVE))
      copy_or_defer();
    else if ((gsym->is_from_dynobj() || gsym->is_undefined()) && !this->issued_non_pic_error_)
      {
        report_position_dependent_reference(object, row->name, gsym);
        this->issued_non_pic_error_ = true;
      }
  };

  // For 32-bit output every type but NONE returns here with no action and, unlike the local path,
  // no message.
  if (size == 32 && r_type != elf::R_AARCH64_NONE)
    return;

  switch (r_type)
    {
    case elf::R_AARCH64_NONE:
      return;

    case elf::R_AARCH64_ABS64:
    case elf::R_AARCH64_ABS32:
    case elf::R_AARCH64_ABS16:
      {
        // Choices in order: a copy relocation; IRELATIVE for ABS64 on a locally bound,
        // non-preemptible IFUNC defined here; RELATIVE for other locally bound ABS64; otherwise a
        // symbolic relocation of the same type. For example, ABS32 against a shared-object datum
        // that cannot be copied reaches the last branch. check_non_pic stays silent for it, and
        // rela_dyn gets an ABS32 against the symbol.
        plt_as_address();
        if (!gsym->requires_dynamic_reloc(flags))
          return;
        // rela_dyn is fetched only once a dynamic relocation is known to be needed.
        typename Target_type::Reloc_section* rela_dyn = target->rela_dyn_section(layout);
        if (copy_reloc_candidate(gsym, COPY_FOR_ABSOLUTE))
          copy_or_defer();
        else if (r_type == elf::R_AARCH64_ABS64 && gsym->type() == elf::STT_GNU_IFUNC
                 && gsym->binds_locally(false) && defined_here(gsym)
                 && !gsym->is_preemptible())
          target->rela_irelative_section(layout)->add_global_symbolless(
              gsym, elf::R_AARCH64_IRELATIVE, output_section, object, data_shndx, r_offset,
              r_addend);
        else if (r_type == elf::R_AARCH64_ABS64 && gsym->binds_locally(false))
          rela_dyn->add_global_relative(gsym, elf::R_AARCH64_RELATIVE, output_section, object,
                                        data_shndx, r_offset, r_addend, false);
        else
          {
            this->check_non_pic(object, r_type);
            rela_dyn->add_global(gsym, r_type, output_section, object, data_shndx, r_offset,
                                 r_addend);
          }
        return;
      }

    case elf::R_AARCH64_PREL64:
    case elf::R_AARCH64_PREL32:
    case elf::R_AARCH64_PREL16:
      // PC-relative data cannot become a dynamic relocation. The symbol gets its PLT address if
      // needed, then a copy or a one-time message.
      plt_as_address();
      copy_or_refuse();
      return;

    case elf::R_AARCH64_MOVW_UABS_G0:
    case elf::R_AARCH64_MOVW_UABS_G0_NC:
    case elf::R_AARCH64_MOVW_UABS_G1:
    case elf::R_AARCH64_MOVW_UABS_G1_NC:
    case elf::R_AARCH64_MOVW_UABS_G2:
    case elf::R_AARCH64_MOVW_UABS_G2_NC:
    case elf::R_AARCH64_MOVW_UABS_G3:
    case elf::R_AARCH64_MOVW_SABS_G0:
    case elf::R_AARCH64_MOVW_SABS_G1:
    case elf::R_AARCH64_MOVW_SABS_G2:
      // As in the local scan, MOVW forms are an error in PIC output. A function still gets its PLT
      // address, so the value built in registers is the canonical one.
      if (output_is_pic())
        object->report_error(_("unsupported reloc %u in pos independent link."), r_type);
      plt_as_address();
      return;

    case elf::R_AARCH64_LD_PREL_LO19:
    case elf::R_AARCH64_ADR_PREL_LO21:
    case elf::R_AARCH64_ADR_PREL_PG_HI21:
    case elf::R_AARCH64_ADR_PREL_PG_HI21_NC:
    case elf::R_AARCH64_ADD_ABS_LO12_NC:
    case elf::R_AARCH64_LDST8_ABS_LO12_NC:
    case elf::R_AARCH64_LDST16_ABS_LO12_NC:
    case elf::R_AARCH64_LDST32_ABS_LO12_NC:
    case elf::R_AARCH64_LDST64_ABS_LO12_NC:
    case elf::R_AARCH64_LDST128_ABS_LO12_NC:
      // Page and low-12-bit forms behave like PC-relative data: they are satisfied by a PLT
      // address, a copy, or a one-time message.
      plt_as_address();
      copy_or_refuse();
      return;

    case elf::R_AARCH64_TSTBR14:
    case elf::R_AARCH64_CONDBR19:
    case elf::R_AARCH64_JUMP26:
    case elf::R_AARCH64_CALL26:
      // A branch needs no PLT entry when the value is fixed at link time, or when the symbol is
      // defined here, is not common and cannot be preempted. Every other branch target goes
      // through the PLT.
      if (gsym->link_time_value_known())
        return;
      if (defined_here(gsym) && !gsym->is_common() && !gsym->is_preemptible())
        return;
      target->make_plt_entry(symtab, layout, gsym);
      return;

    case elf::R_AARCH64_ADR_GOT_PAGE:
    case elf::R_AARCH64_LD64_GOT_LO12_NC:
    case elf::R_AARCH64_LD64_GOTPAGE_LO15:
      this->global_got(symtab, layout, target, gsym);
      return;

    case elf::R_AARCH64_TLSGD_ADR_PAGE21:
    case elf::R_AARCH64_TLSGD_ADD_LO12_NC:
      {
        // For a global symbol the TLS optimization depends on whether its value is known at link
        // time, not on the output kind.
        const AArch64_tls_optimization t = Target_type::optimize_tls_reloc(
            gsym->link_time_value_known(), r_type);
        if (t == AARCH64_TLS_TO_LOCAL_EXEC)
          layout->set_has_static_tls();
        else if (t == AARCH64_TLS_NONE)
          target->got_section(symtab, layout)->add_global_pair_with_relocs(
              gsym, AARCH64_GOT_TLS_PAIR, target->rela_dyn_section(layout),
              elf::R_AARCH64_TLS_DTPMOD64, elf::R_AARCH64_TLS_DTPREL64);
        return;
      }

    case elf::R_AARCH64_TLSLD_ADR_PAGE21:
    case elf::R_AARCH64_TLSLD_ADD_LO12_NC:
      // The module-index GOT entry is reserved only when the local-dynamic sequence stays
      // unrelaxed.
      if (Target_type::optimize_tls_reloc(gsym->link_time_value_known(), r_type)
          == AARCH64_TLS_NONE)
        target->got_mod_index_entry(symtab, layout, object);
      return;

    case elf::R_AARCH64_TLSIE_ADR_GOTTPREL_PAGE21:
    case elf::R_AARCH64_TLSIE_LD64_GOTTPREL_LO12_NC:
      {
        // Relaxed to local exec, no GOT slot is needed. Otherwise static TLS is recorded and an
        // offset slot is reserved, stored directly in a static link or filled by TPREL64
        // otherwise.
        if (Target_type::optimize_tls_reloc(gsym->link_time_value_known(), r_type)
            == AARCH64_TLS_TO_LOCAL_EXEC)
          return;
        layout->set_has_static_tls();
        typename Target_type::Got* got = target->got_section(symtab, layout);
        if (link_parameters->doing_static_link())
          got->add_global_tls_entry(gsym, AARCH64_GOT_TLS_OFFSET);
        else
          got->add_global_entry_with_reloc(gsym, AARCH64_GOT_TLS_OFFSET,
                                           target->rela_dyn_section(layout),
                                           elf::R_AARCH64_TLS_TPREL64);
        return;
      }

    case elf::R_AARCH64_TLSLE_MOVW_TPREL_G2:
    case elf::R_AARCH64_TLSLE_MOVW_TPREL_G1:
    case elf::R_AARCH64_TLSLE_MOVW_TPREL_G1_NC:
    case elf::R_AARCH64_TLSLE_MOVW_TPREL_G0:
    case elf::R_AARCH64_TLSLE_MOVW_TPREL_G0_NC:
    case elf::R_AARCH64_TLSLE_ADD_TPREL_HI12:
    case elf::R_AARCH64_TLSLE_ADD_TPREL_LO12:
    case elf::R_AARCH64_TLSLE_ADD_TPREL_LO12_NC:
    case elf::R_AARCH64_TLSLE_LDST8_TPREL_LO12:
    case elf::R_AARCH64_TLSLE_LDST8_TPREL_LO12_NC:
    case elf::R_AARCH64_TLSLE_LDST16_TPREL_LO12:
    case elf::R_AARCH64_TLSLE_LDST16_TPREL_LO12_NC:
    case elf::R_AARCH64_TLSLE_LDST32_TPREL_LO12:
    case elf::R_AARCH64_TLSLE_LDST32_TPREL_LO12_NC:
    case elf::R_AARCH64_TLSLE_LDST64_TPREL_LO12:
    case elf::R_AARCH64_TLSLE_LDST64_TPREL_LO12_NC:
      // Shared with the local scan: it marks static TLS and refuses shared output.
      local_exec_reference(layout, object, r_type);
      return;

    case elf::R_AARCH64_TLSLD_MOVW_DTPREL_G1:
    case elf::R_AARCH64_TLSLD_MOVW_DTPREL_G0_NC:
    case elf::R_AARCH64_TLSLD_ADD_DTPREL_HI12:
    case elf::R_AARCH64_TLSLD_ADD_DTPREL_LO12_NC:
    // These reserve nothing during the scan.
    case elf::R_AARCH64_TLSDESC_CALL:
      return;

    case elf::R_AARCH64_TLSDESC_ADR_PAGE21:
    case elf::R_AARCH64_TLSDESC_LD64_LO12:
    case elf::R_AARCH64_TLSDESC_ADD_LO12:
      {
        if (!target->tls_base_symbol_defined())
          target->define_tls_module_base_symbol(symtab, layout);
        const AArch64_tls_optimization t = Target_type::optimize_tls_reloc(
            gsym->link_time_value_known(), r_type);
        // Relaxed to initial exec, the descriptor sequence becomes a GOT load of the TLS offset,
        // filled by TPREL64. Unrelaxed, it gets a descriptor pair in the TLSDESC GOT, filled by
        // R_AARCH64_TLSDESC with addend 0. Relaxed to local exec, nothing is added beyond the base
        // symbol.
        if (t == AARCH64_TLS_TO_INITIAL_EXEC)
          target->got_section(symtab, layout)->add_global_entry_with_reloc(
              gsym, AARCH64_GOT_TLS_OFFSET, target->rela_dyn_section(layout),
              elf::R_AARCH64_TLS_TPREL64);
        else if (t == AARCH64_TLS_NONE)
          {
            target->reserve_tlsdesc_entries(symtab, layout);
            target->got_tlsdesc_section()->add_global_pair_with_relocs(
                gsym, AARCH64_GOT_TLS_DESC, target->plt_section()->rela_tlsdesc(layout),
                elf::R_AARCH64_TLSDESC, 0);
          }
        return;
      }

    default:
      // The type is named through the table rather than as a bare number.
      object->error(_("%s: unsupported reloc type in global scan"),
                    table.reloc_name_in_error_message(r_type).c_str());
      return;
    }
}

// What garbage collection and safe folding need to know of a relocation.
class AArch64_gc_scanner
{
 public:
  // Number of bytes a relocation patches: 8 for 64-bit data, 2 for 16-bit data, 0 for NONE, and 4
  // for everything else. That covers the 32-bit data forms and every instruction field, since
  // AArch64 instructions are 4 bytes.
  unsigned int reloc_field_size(unsigned int r_type, Relobj*) const
  {
    switch (r_type)
      {
      case elf::R_AARCH64_ABS64:
      case elf::R_AARCH64_PREL64:
        return 8;
      case elf::R_AARCH64_ABS16:
      case elf::R_AARCH64_PREL16:
        return 2;
      case elf::R_AARCH64_NONE:
        return 0;
      default:
        return 4;
      }
  }

  // Every reference but a branch may let the address be seen: stored in
  // data (ABS64, PREL32), formed in a register (ADRP+ADD, ADR, MOVW) or
  // loaded from the GOT. Only calls and jumps use it unseen.
  static bool takes_address(unsigned int r_type)
  {
    return !(r_type == elf::R_AARCH64_CALL26 || r_type == elf::R_AARCH64_JUMP26
             || r_type == elf::R_AARCH64_CONDBR19 || r_type == elf::R_AARCH64_TSTBR14);
  }

  // In shared output every reference to a local symbol counts as taking its address. Otherwise it
  // depends only on the type.
  bool local_reloc_takes_address(unsigned int r_type) const
  { return output_is_shared() || takes_address(r_type); }

  bool global_reloc_takes_address(unsigned int r_type, const Global_symbol* gsym) const
  {
    // In shared output a symbol with non-default visibility counts as address-taken whatever the
    // type. For example, CALL26 to a hidden function gives true in a shared object, but false in
    // an executable.
    if (output_is_shared() && gsym->visibility() != elf::STV_DEFAULT)
      return true;
    return takes_address(r_type);
  }
};

// The target's scan operations.

template<int size, bool big_endian>
void
Target_aarch64<size, big_endian>::scan_section_relocs(
    Global_symbol_table* symtab, Output_layout* layout,
    Sized_relobj_file<size, big_endian>* object, unsigned int data_shndx, unsigned int sh_type,
    const unsigned char* prelocs, size_t reloc_count, Output_section* output_section,
    bool offsets_need_mapping, size_t local_symbol_count, const unsigned char* plocal_symbols)
{
  // The generic RELA loop decodes each relocation and its symbol, then calls
  // AArch64_scanner::local or ::global on one scanner instance.
  scan_rela_section_relocs<size, big_endian, Target_aarch64<size, big_endian>,
                           AArch64_scanner<size, big_endian>>(
      symtab, layout, this, object, data_shndx, sh_type, prelocs, reloc_count, output_section,
      offsets_need_mapping, local_symbol_count, plocal_symbols);
}

template<int size, bool big_endian>
void
Target_aarch64<size, big_endian>::process_gc_relocs(
    Global_symbol_table* symtab, Output_layout*, Sized_relobj_file<size, big_endian>* object,
    unsigned int data_shndx, unsigned int sh_type, const unsigned char* prelocs,
    size_t reloc_count, Output_section*, bool, size_t local_symbol_count,
    const unsigned char* plocal_symbols)
{
  // Only RELA sections are processed. A REL section contributes no references to garbage
  // collection here.
  if (sh_type == elf::SHT_REL)
    return;
  // The generic collector records section references and uses AArch64_gc_scanner for field sizes
  // and address-taking.
  gc_process_relocs<size, big_endian, elf::SHT_RELA>(symtab, this, object, data_shndx, prelocs,
                                                     reloc_count, local_symbol_count,
                                                     plocal_symbols, AArch64_gc_scanner());
}

// Explicit instantiations of the scanner class and the two target members, so code outside this
// file can link against them.
#define INSTANTIATE(size, big_endian)                                                          \
  template class AArch64_scanner<size, big_endian>;                                           \
  template void Target_aarch64<size, big_endian>::scan_section_relocs(                        \
      Global_symbol_table*, Output_layout*, Sized_relobj_file<size, big_endian>*,             \
      unsigned int, unsigned int, const unsigned char*, size_t, Output_section*, bool, size_t, \
      const unsigned char*);                                                                   \
  template void Target_aarch64<size, big_endian>::process_gc_relocs(                          \
      Global_symbol_table*, Output_layout*, Sized_relobj_file<size, big_endian>*,             \
      unsigned int, unsigned int, const unsigned char*, size_t, Output_section*, bool, size_t, \
      const unsigned char*);
// All four size and endianness combinations are instantiated, although the 32-bit scanners act
// only on the null relocation.
INSTANTIATE(64, false)
INSTANTIATE(64, true)
INSTANTIATE(32, false)
INSTANTIATE(32, true)
#undef INSTANTIATE

} // namespace quarn
