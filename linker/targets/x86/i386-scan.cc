// Scanning the relocations of i386 objects: which GOT and PLT entries,
// dynamic, copy and IRELATIVE relocations and TLS structures the output
// needs, decided before addresses are known; and the hooks of garbage
// collection, identical code folding and relocatable output.
#include <cstring>

#include "linker/core/errors.h"
#include "linker/core/output-kind.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/output/output.h"
#include "linker/reloc/gc-relocs.h"
#include "linker/reloc/global-got-entry.h"
#include "linker/reloc/rela-scan.h"
#include "linker/reloc/relocatable.h"
#include "linker/reloc/relocate.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/x86/i386.h"
#include "linker/targets/x86/x86-scan.h"

namespace quarn
{

namespace
{

// True when the symbol has a definition in a regular object being linked, that is, it is neither
// undefined nor supplied by a shared object; a symbol that is merely preemptible still counts as
// defined here.
bool
defined_here(const Global_symbol* gsym)
{ return !gsym->is_undefined() && !gsym->is_from_dynobj(); }

// Relocation types that only the dynamic linker should see; both scanners report an error on
// meeting one in an input object instead of scanning it.
bool
is_dynamic_only(unsigned int r_type)
{
  switch (r_type)
    {
    case elf::R_386_COPY:
    case elf::R_386_GLOB_DAT:
    case elf::R_386_JUMP_SLOT:
    case elf::R_386_RELATIVE:
    case elf::R_386_TLS_TPOFF:
    case elf::R_386_TLS_DTPMOD32:
    case elf::R_386_TLS_DTPOFF32:
    case elf::R_386_TLS_TPOFF32:
    case elf::R_386_TLS_DESC:
    case elf::R_386_IRELATIVE:
      return true;
    default:
      return false;
    }
}

// The TLS access types; local_tls and global_tls each have a case for exactly these ten, which is
// why their default branch is unreachable. A type added here needs a case in both.
bool
is_tls(unsigned int r_type)
{
  switch (r_type)
    {
    case elf::R_386_TLS_IE:
    case elf::R_386_TLS_GOTIE:
    case elf::R_386_TLS_LE:
    case elf::R_386_TLS_GD:
    case elf::R_386_TLS_LDM:
    case elf::R_386_TLS_LDO_32:
    case elf::R_386_TLS_IE_32:
    case elf::R_386_TLS_LE_32:
    case elf::R_386_TLS_GOTDESC:
    case elf::R_386_TLS_DESC_CALL:
      return true;
    default:
      return false;
    }
}

} // namespace

// Whether a GOT load (mov) from GSYM may become a lea of its address.
bool
i386_global_load_relaxable(const Global_symbol* gsym)
{
  // Every condition must hold. For example, a hidden symbol defined in an object relaxes even in a
  // shared output, while a default-visibility one there relaxes only under -Bsymbolic. An IFUNC
  // never relaxes, because its GOT slot must hold the resolved target rather than the resolver's
  // address, and _DYNAMIC is always left to its GOT entry.
  return (gsym->type() != elf::STT_GNU_IFUNC && defined_here(gsym) && !gsym->is_preemptible()
          && address_follows_code(gsym)
          && (!output_is_shared() || gsym->visibility() == elf::STV_HIDDEN
              || gsym->visibility() == elf::STV_INTERNAL || opts().Bsymbolic())
          && std::strcmp(gsym->name(), "_DYNAMIC") != 0);
}

// Per-relocation scanner: local and global decide what each relocation needs in the GOT, the PLT
// and the dynamic relocation sections, and hand TLS types to local_tls and global_tls.
class I386_scanner
{
 public:
  typedef elf::Rel<32, false> Reloc;
  typedef Target_i386 Target_type;

  void local(Global_symbol_table* symtab, Output_layout* layout, Target_i386* target,
             Sized_relobj_file<32, false>* object, unsigned int data_shndx,
             Output_section* output_section, const Reloc& reloc, unsigned int r_type,
             const elf::Sym<32, false>& lsym);

  void global(Global_symbol_table* symtab, Output_layout* layout, Target_i386* target,
              Sized_relobj_file<32, false>* object, unsigned int data_shndx,
              Output_section* output_section, const Reloc& reloc, unsigned int r_type,
              Global_symbol* gsym);

 private:
  void local_tls(Global_symbol_table* symtab, Output_layout* layout, Target_i386* target,
                 Sized_relobj_file<32, false>* object, unsigned int data_shndx,
                 Output_section* output_section, const Reloc& reloc, unsigned int r_type,
                 const elf::Sym<32, false>& lsym);
  void global_tls(Global_symbol_table* symtab, Output_layout* layout, Target_i386* target,
                  Sized_relobj_file<32, false>* object, unsigned int data_shndx,
                  Output_section* output_section, const Reloc& reloc, unsigned int r_type,
                  Global_symbol* gsym);
  void global_got(Global_symbol_table* symtab, Output_layout* layout, Target_i386* target,
                  Global_symbol* gsym);

  // Whether the instruction of a GOT32 relocation at OFFSET of SHNDX is a
  // mov load.
  bool is_mov_load(Sized_relobj_file<32, false>* object, unsigned int shndx, uint64_t offset)
  { return offset >= 2 && this->bytes_.at(object, shndx, offset - 2) == 0x8b; }

  // Gives is_mov_load the raw bytes of the input section around a relocation's offset.
  X86_section_bytes<32> bytes_;
};

void
I386_scanner::local(Global_symbol_table* symtab, Output_layout* layout, Target_i386* target,
                    Sized_relobj_file<32, false>* object, unsigned int data_shndx,
                    Output_section* output_section, const Reloc& reloc, unsigned int r_type,
                    const elf::Sym<32, false>& lsym)
{
  // Local symbol index, used as the key for this object's per-symbol GOT and PLT offsets.
  const unsigned int r_sym = reloc.get_r_sym();
  const uint32_t r_offset = reloc.get_r_offset();
  const bool is_ifunc = lsym.get_st_type() == elf::STT_GNU_IFUNC;

  // A local IFUNC reached in a way that needs a PLT gets one local PLT entry, made on the first
  // such relocation; its offset is recorded so that later relocations against the same symbol find
  // the entry and make no second one.
  if (is_ifunc
      && x86_reloc_needs_plt_for_ifunc(object, i386_reloc_reference_flags(r_type), r_type)
      && !object->has_local_plt_entry(r_sym))
    {
      unsigned int off = target->make_local_ifunc_plt_entry(symtab, layout, object, r_sym);
      object->set_local_plt_offset(r_sym, off);
    }

  // The IFUNC PLT step above runs first, so a TLS type is only handed to local_tls afterwards.
  if (is_tls(r_type))
    {
      this->local_tls(symtab, layout, target, object, data_shndx, output_section, reloc, r_type,
                      lsym);
      return;
    }
  if (is_dynamic_only(r_type))
    {
      report_error(_("%s: unexpected reloc %u in object file"), object->name().c_str(), r_type);
      return;
    }

  // Any type neither TLS nor dynamic-only that has no case here falls to the default and is
  // reported as unsupported.
  switch (r_type)
    {
    // PC-relative and PLT32 references to a local symbol resolve at link time with no GOT or
    // dynamic entry; the GNU_VT types carry nothing to scan.
    case elf::R_386_NONE:
    case elf::R_386_PC32:
    case elf::R_386_PLT32:
    case elf::R_386_PC16:
    case elf::R_386_PC8:
    case elf::R_386_GNU_VTINHERIT:
    case elf::R_386_GNU_VTENTRY:
      return;

    // In PIC output the absolute address depends on the load base, so the word gets an
    // R_386_RELATIVE dynamic relocation; in a fixed-address executable the link-time value is
    // final.
    case elf::R_386_32:
      if (output_is_pic())
        target->rel_dyn_section(layout)->add_local_relative(object, r_sym, elf::R_386_RELATIVE,
                                                            output_section, data_shndx,
                                                            r_offset, is_ifunc);
      return;

    // Sixteen- and eight-bit absolute fields are too narrow for R_386_RELATIVE, so in PIC output
    // they keep their own type in a dynamic relocation.
    case elf::R_386_16:
    case elf::R_386_8:
      if (!output_is_pic())
        return;
      if (lsym.get_st_type() == elf::STT_SECTION)
        {
          unsigned int shndx;
          // A section symbol is rewritten to the symbol index of its output section for the
          // dynamic reloc; if that index cannot be had, no dynamic relocation is added.
          if (!x86_dynamic_section_symbol_index(object, r_sym, lsym, &shndx))
            return;
          target->rel_dyn_section(layout)->add_local_section_symbol(
              object, shndx, r_type, output_section, data_shndx, r_offset);
        }
      else
        target->rel_dyn_section(layout)->add_local(object, r_sym, r_type, output_section,
                                                   data_shndx, r_offset);
      return;

    case elf::R_386_GOT32:
    case elf::R_386_GOT32X:
      {
        // The GOT section is created before the relaxation test, so it exists even when the load
        // is turned into a lea and this symbol gets no entry.
        Target_i386::Got* got = target->got_section(symtab, layout);
        // A non-IFUNC local always binds locally, so a mov load from its GOT slot is left for
        // relaxation and needs no entry.
        if (!is_ifunc && this->is_mov_load(object, data_shndx, r_offset))
          return;
        // An IFUNC's slot is a PLT-style GOT entry, so the word can refer to the resolved function
        // rather than the resolver.
        bool is_new = is_ifunc ? got->add_local_plt_entry(object, r_sym, I386_GOT_STANDARD)
                               : got->add_local_entry(object, r_sym, I386_GOT_STANDARD);
        // The RELATIVE relocation on the GOT word is added only when the add call reported a new
        // entry, so repeated GOT32 references to one symbol share one slot and one dynamic
        // relocation.
        if (is_new && output_is_pic())
          target->rel_dyn_section(layout)->add_local_relative(
              object, r_sym, elf::R_386_RELATIVE, got,
              object->local_got_offset(r_sym, I386_GOT_STANDARD, 0));
        return;
      }

    // Both are measured from the GOT base, so only the GOT section must exist; no entry is added.
    case elf::R_386_GOTOFF:
    case elf::R_386_GOTPC:
      target->got_section(symtab, layout);
      return;

    default:
      report_error(_("%s: unsupported reloc %u against local symbol"), object->name().c_str(),
                    r_type);
      return;
    }
}

void
I386_scanner::local_tls(Global_symbol_table* symtab, Output_layout* layout, Target_i386* target,
                        Sized_relobj_file<32, false>* object, unsigned int data_shndx,
                        Output_section* output_section, const Reloc& reloc, unsigned int r_type,
                        const elf::Sym<32, false>& lsym)
{
  const unsigned int r_sym = reloc.get_r_sym();
  const uint32_t r_offset = reloc.get_r_offset();
  // For a local symbol the thread-pointer offset is known at link time only in an executable, so
  // the optimization is chosen from whether the output is shared rather than from the symbol.
  const I386_tls_optimization t = Target_i386::optimize_tls_reloc(!output_is_shared(), r_type);
  // Shared by the IE and LE paths, which each return early when this reports that the local
  // section symbol cannot be used in a dynamic relocation.
  auto refuse_section_symbol = [&]() {
    return x86_refuse_dynamic_section_symbol(object, lsym, r_type);
  };
  switch (r_type)
    {
    case elf::R_386_TLS_IE:
    case elf::R_386_TLS_GOTIE:
    case elf::R_386_TLS_IE_32:
      // Static TLS is flagged even when the access is optimized, since both initial-exec and
      // local-exec use a fixed thread-pointer offset.
      layout->set_has_static_tls();
      if (t == I386_TLS_NONE)
        {
          if (refuse_section_symbol())
            return;
          Target_i386::Reloc_section* rel_dyn = target->rel_dyn_section(layout);
          // TLS_IE puts the absolute address of the GOT slot in the instruction, so in shared
          // output that field itself needs an R_386_RELATIVE besides the GOT entry.
          if (r_type == elf::R_386_TLS_IE && output_is_shared())
            rel_dyn->add_local_relative(object, r_sym, elf::R_386_RELATIVE, output_section,
                                        data_shndx, r_offset);
          // IE_32 keeps the negated offset in a slot kind of its own with R_386_TLS_TPOFF32; the
          // other two share the positive kind with R_386_TLS_TPOFF, so one symbol can hold both
          // slots.
          const bool neg = r_type == elf::R_386_TLS_IE_32;
          target->got_section(symtab, layout)->add_local_entry_with_reloc(
              object, r_sym, neg ? I386_GOT_TLS_OFFSET_NEG : I386_GOT_TLS_OFFSET, rel_dyn,
              neg ? elf::R_386_TLS_TPOFF32 : elf::R_386_TLS_TPOFF);
        }
      return;

    case elf::R_386_TLS_LE:
    case elf::R_386_TLS_LE_32:
      layout->set_has_static_tls();
      // In an executable the local-exec offset is computed at link time; in shared output the TLS
      // block's placement is only known at load time, so the field gets a TPOFF or TPOFF32 dynamic
      // relocation.
      if (output_is_shared())
        {
          if (refuse_section_symbol())
            return;
          target->rel_dyn_section(layout)->add_local(
              object, r_sym,
              r_type == elf::R_386_TLS_LE_32 ? elf::R_386_TLS_TPOFF32 : elf::R_386_TLS_TPOFF,
              output_section, data_shndx, r_offset);
        }
      return;

    case elf::R_386_TLS_GD:
      if (t == I386_TLS_NONE)
        {
          unsigned int shndx;
          // The pair needs the symbol's section index; a bad index is reported through the message
          // given here and the relocation is dropped.
          if (!x86_local_section_index(object, r_sym, lsym, _("local symbol %u has bad shndx %u"),
                                       &shndx))
            return;
          // General dynamic takes two consecutive GOT words for __tls_get_addr; only the first,
          // the module index, gets a dynamic DTPMOD32 relocation here.
          target->got_section(symtab, layout)->add_local_pair_with_reloc(
              object, r_sym, shndx, I386_GOT_TLS_PAIR, target->rel_dyn_section(layout),
              elf::R_386_TLS_DTPMOD32);
        }
      return;

    case elf::R_386_TLS_LDM:
      // One module-index GOT entry per object serves every local-dynamic access in it.
      if (t == I386_TLS_NONE)
        target->got_mod_index_entry(symtab, layout, object);
      return;

    // Neither needs a GOT or dynamic entry; they are handled only when relocating.
    case elf::R_386_TLS_LDO_32:
    case elf::R_386_TLS_DESC_CALL:
      return;

    case elf::R_386_TLS_GOTDESC:
      // The TLS base symbol is defined whether or not the descriptor sequence is optimized.
      target->define_tls_base_symbol(symtab, layout);
      if (t == I386_TLS_NONE)
        {
          target->got_section(symtab, layout);
          target->make_plt_section(symtab, layout);
          // At most one descriptor per local symbol: once its TLS_DESC GOT offset is set, later
          // GOTDESC relocations reuse it.
          if (object->local_has_got_offset(r_sym, I386_GOT_TLS_DESC, 0))
            return;
          // The descriptor: a word for the resolver, then the symbol's
          // offset, which the dynamic linker reads as the relocation's
          // addend.
          Target_i386::Got* got = target->got_tlsdesc_section();
          unsigned int off = got->add_got_entry_pair(Target_i386::Got::Got_entry(),
                                                     Target_i386::Got::Got_entry(object, r_sym,
                                                                                 false));
          object->set_local_got_offset(r_sym, I386_GOT_TLS_DESC, off, 0);
          // The descriptor's R_386_TLS_DESC goes in the PLT's TLS-descriptor relocation section,
          // aimed at the first word of the pair, with no symbol.
          target->plt_section()->rel_tls_desc(layout)->add_absolute(elf::R_386_TLS_DESC, got,
                                                                    off);
        }
      return;

    default:
      quarn_unreachable();
    }
}

void
I386_scanner::global(Global_symbol_table* symtab, Output_layout* layout, Target_i386* target,
                     Sized_relobj_file<32, false>* object, unsigned int data_shndx,
                     Output_section* output_section, const Reloc& reloc, unsigned int r_type,
                     Global_symbol* gsym)
{
  const uint32_t r_offset = reloc.get_r_offset();
  // Reference flags of this type, used both to decide whether an IFUNC needs a PLT and whether the
  // symbol needs a dynamic relocation.
  const int flags = i386_reloc_reference_flags(r_type);

  // Unlike the local case, there is no has-entry check here before make_plt_entry.
  if (gsym->type() == elf::STT_GNU_IFUNC && x86_reloc_needs_plt_for_ifunc(object, flags, r_type))
    target->make_plt_entry(symtab, layout, gsym);

  if (is_tls(r_type))
    {
      this->global_tls(symtab, layout, target, object, data_shndx, output_section, reloc, r_type,
                       gsym);
      return;
    }
  if (is_dynamic_only(r_type))
    {
      report_error(_("%s: unexpected reloc %u in object file"), object->name().c_str(), r_type);
      return;
    }

  // A copy of the data of a shared object in the executable.
  auto copy_applies = [&]() {
    return (!output_is_pic() && opts().copyreloc() && gsym->is_from_dynobj()
            && gsym->type() != elf::STT_FUNC && gsym->type() != elf::STT_GNU_IFUNC);
  };
  // Defers the choice to the copy-reloc tracker with addend 0, passing the dynamic relocation
  // section in case the symbol ends up referenced through an ordinary dynamic relocation instead.
  auto copy = [&]() {
    target->copy_relocs().copy_or_defer(symtab, layout, symtab->get_sized_symbol<32>(gsym),
                                        object, data_shndx, output_section, r_type, r_offset, 0,
                                        target->rel_dyn_section(layout));
  };

  switch (r_type)
    {
    case elf::R_386_NONE:
    case elf::R_386_GNU_VTINHERIT:
    case elf::R_386_GNU_VTENTRY:
      return;

    // Absolute references: create the PLT entry first if one is required, then choose at most one
    // dynamic relocation.
    case elf::R_386_32:
    case elf::R_386_16:
    case elf::R_386_8:
      {
        if (gsym->requires_plt_entry())
          {
            target->make_plt_entry(symtab, layout, gsym);
            // An executable's absolute reference to a shared-object function uses the PLT entry as
            // the address, so the dynamic symbol is marked as needing a value.
            if (gsym->is_from_dynobj() && !output_is_shared())
              gsym->set_needs_dynsym_value();
          }
        if (!gsym->requires_dynamic_reloc(flags))
          return;
        Target_i386::Reloc_section* rel_dyn = target->rel_dyn_section(layout);
        // The order is copy relocation first, then IRELATIVE for a non-preemptible IFUNC defined
        // here, then RELATIVE for a 32-bit field of a locally bound symbol, and otherwise a
        // symbolic relocation of the same type. For example, R_386_16 against a locally bound
        // symbol skips the RELATIVE branch and keeps R_386_16.
        if (copy_applies())
          copy();
        else if (r_type == elf::R_386_32 && gsym->type() == elf::STT_GNU_IFUNC
                 && defined_here(gsym) && !gsym->is_preemptible())
          target->rel_irelative_section(layout)->add_global_symbolless(
              gsym, elf::R_386_IRELATIVE, output_section, object, data_shndx, r_offset);
        else if (r_type == elf::R_386_32 && gsym->binds_locally(false))
          rel_dyn->add_global_relative(gsym, elf::R_386_RELATIVE, output_section, object,
                                       data_shndx, r_offset);
        else
          rel_dyn->add_global(gsym, r_type, output_section, object, data_shndx, r_offset);
        return;
      }

    case elf::R_386_PC32:
    case elf::R_386_PC16:
    case elf::R_386_PC8:
      // In shared output a PC32 field does not make a PLT entry here, while PC16 and PC8 do
      // whenever one is required.
      if (gsym->requires_plt_entry() && (!output_is_shared() || r_type != elf::R_386_PC32))
        target->make_plt_entry(symtab, layout, gsym);
      if (!gsym->requires_dynamic_reloc(flags))
        return;
      if (copy_applies())
        copy();
      else
        target->rel_dyn_section(layout)->add_global(gsym, r_type, output_section, object,
                                                    data_shndx, r_offset);
      return;

    // The GOT section is always created; an entry is skipped only for a relaxable symbol whose
    // instruction is a mov load.
    case elf::R_386_GOT32:
    case elf::R_386_GOT32X:
      target->got_section(symtab, layout);
      if (i386_global_load_relaxable(gsym) && this->is_mov_load(object, data_shndx, r_offset))
        return;
      this->global_got(symtab, layout, target, gsym);
      return;

    // A call needs no PLT if the symbol's value is fixed at link time, or if it is defined here,
    // not common and not preemptible; otherwise it goes through a PLT entry.
    case elf::R_386_PLT32:
      if (gsym->link_time_value_known())
        return;
      if (defined_here(gsym) && !gsym->is_common() && !gsym->is_preemptible())
        return;
      target->make_plt_entry(symtab, layout, gsym);
      return;

    // The chain reports at most one error, testing undefined or common before shared-object and
    // preemptible symbols, and the GOT section is made whatever the outcome.
    case elf::R_386_GOTOFF:
      if (gsym->is_undefined() || gsym->is_common())
        report_error(_("%s: relocation R_386_GOTOFF against undefined symbol %s cannot be used "
                        "when making a shared object"),
                      object->name().c_str(), gsym->name());
      else if (gsym->is_from_dynobj())
        report_error(_("%s: relocation R_386_GOTOFF against external symbol %s cannot be used "
                        "when making a shared object"),
                      object->name().c_str(), gsym->name());
      else if (gsym->is_preemptible())
        report_error(_("%s: relocation R_386_GOTOFF against preemptible symbol %s cannot be "
                        "used when making a shared object"),
                      object->name().c_str(), gsym->name());
      target->got_section(symtab, layout);
      return;

    case elf::R_386_GOTPC:
      target->got_section(symtab, layout);
      return;

    default:
      report_error(_("%s: unsupported reloc %u against global symbol %s"),
                    object->name().c_str(), r_type, gsym->display_name().c_str());
      return;
    }
}

// Chooses the contents of a standard GOT slot: the final value when it is known at link time, a
// GLOB_DAT relocation when the loader must bind the symbol, otherwise the link-time value plus a
// RELATIVE when that value shifts with the load base.
void
I386_scanner::global_got(Global_symbol_table* symtab, Output_layout* layout, Target_i386* target,
                         Global_symbol* gsym)
{
  Target_i386::Got* got = target->got_section(symtab, layout);
  const bool is_ifunc = gsym->type() == elf::STT_GNU_IFUNC;
  // A value fixed at link time needs no dynamic relocation; an IFUNC still takes the PLT-style
  // slot.
  if (gsym->link_time_value_known())
    {
      if (is_ifunc)
        got->add_global_plt_entry(gsym, I386_GOT_STANDARD);
      else
        got->add_global_entry(gsym, I386_GOT_STANDARD);
      return;
    }
  // GLOB_DAT lets the dynamic linker fill the slot by symbol, which also covers a symbol preempted
  // at run time.
  if (got_entry_needs_symbol(gsym))
    {
      got->add_global_entry_with_reloc(gsym, I386_GOT_STANDARD, target->rel_dyn_section(layout),
                                       elf::R_386_GLOB_DAT);
      return;
    }
  bool is_new = is_ifunc ? got->add_global_plt_entry(gsym, I386_GOT_STANDARD)
                         : got->add_global_entry(gsym, I386_GOT_STANDARD);
  // As in the local case, RELATIVE is added only when the add call reported a new slot, so a
  // symbol referenced many times gets one.
  if (is_new && local_value_moves(gsym))
    target->rel_dyn_section(layout)->add_global_relative(gsym, elf::R_386_RELATIVE, got,
                                                         gsym->got_offset(I386_GOT_STANDARD));
}

void
I386_scanner::global_tls(Global_symbol_table* symtab, Output_layout* layout, Target_i386* target,
                         Sized_relobj_file<32, false>* object, unsigned int data_shndx,
                         Output_section* output_section, const Reloc& reloc,
                         unsigned int r_type, Global_symbol* gsym)
{
  const uint32_t r_offset = reloc.get_r_offset();
  // For globals the optimization is chosen from whether the symbol's value is known at link time,
  // not from the output kind alone.
  const I386_tls_optimization t
    = Target_i386::optimize_tls_reloc(gsym->link_time_value_known(), r_type);

  // The thread-pointer offset of GSYM in a GOT word of KIND.
  auto tp_offset_entry = [&](unsigned int kind) {
    // Picks the relocation from the slot kind: the negated kind gets TPOFF32, every other kind
    // TPOFF.
    target->got_section(symtab, layout)->add_global_entry_with_reloc(
        gsym, kind, target->rel_dyn_section(layout),
        kind == I386_GOT_TLS_OFFSET_NEG ? elf::R_386_TLS_TPOFF32 : elf::R_386_TLS_TPOFF);
  };

  switch (r_type)
    {
    case elf::R_386_TLS_IE:
    case elf::R_386_TLS_GOTIE:
    case elf::R_386_TLS_IE_32:
      layout->set_has_static_tls();
      if (t == I386_TLS_NONE)
        {
          // As for locals, TLS_IE's absolute GOT-slot address in shared output needs a RELATIVE
          // relocation at the instruction.
          if (r_type == elf::R_386_TLS_IE && output_is_shared())
            target->rel_dyn_section(layout)->add_global_relative(
                gsym, elf::R_386_RELATIVE, output_section, object, data_shndx, r_offset);
          tp_offset_entry(r_type == elf::R_386_TLS_IE_32 ? I386_GOT_TLS_OFFSET_NEG
                                                         : I386_GOT_TLS_OFFSET);
        }
      return;

    case elf::R_386_TLS_LE:
    case elf::R_386_TLS_LE_32:
      layout->set_has_static_tls();
      // A symbolic TPOFF or TPOFF32 relocation at the instruction lets the loader supply the
      // offset of a symbol that another module may define.
      if (output_is_shared())
        target->rel_dyn_section(layout)->add_global(
            gsym, r_type == elf::R_386_TLS_LE_32 ? elf::R_386_TLS_TPOFF32 : elf::R_386_TLS_TPOFF,
            output_section, object, data_shndx, r_offset);
      return;

    case elf::R_386_TLS_GD:
      // Unoptimized, both words of the pair get a dynamic relocation, DTPMOD32 and DTPOFF32.
      // Relaxed to initial-exec, a single thread-pointer offset slot replaces the pair; any other
      // optimization needs no GOT entry.
      if (t == I386_TLS_NONE)
        target->got_section(symtab, layout)->add_global_pair_with_relocs(
            gsym, I386_GOT_TLS_PAIR, target->rel_dyn_section(layout), elf::R_386_TLS_DTPMOD32,
            elf::R_386_TLS_DTPOFF32);
      else if (t == I386_TLS_TO_INITIAL_EXEC)
        {
          layout->set_has_static_tls();
          tp_offset_entry(I386_GOT_TLS_OFFSET);
        }
      return;

    case elf::R_386_TLS_LDM:
      // One module-index entry per object, as in the local case.
      if (t == I386_TLS_NONE)
        target->got_mod_index_entry(symtab, layout, object);
      return;

    case elf::R_386_TLS_LDO_32:
    case elf::R_386_TLS_DESC_CALL:
      return;

    case elf::R_386_TLS_GOTDESC:
      // The TLS base symbol is defined whether or not the descriptor sequence is optimized.
      target->define_tls_base_symbol(symtab, layout);
      if (t == I386_TLS_NONE)
        {
          target->got_section(symtab, layout);
          target->make_plt_section(symtab, layout);
          // One descriptor pair in the TLS-descriptor GOT with an R_386_TLS_DESC against the
          // symbol in the PLT's descriptor relocation section; the trailing 0 is passed in place
          // of a second relocation type.
          target->got_tlsdesc_section()->add_global_pair_with_relocs(
              gsym, I386_GOT_TLS_DESC, target->plt_section()->rel_tls_desc(layout),
              elf::R_386_TLS_DESC, 0);
        }
      else if (t == I386_TLS_TO_INITIAL_EXEC)
        {
          // Relaxed to initial-exec, the descriptor becomes a plain thread-pointer offset slot, as
          // for GD.
          layout->set_has_static_tls();
          tp_offset_entry(I386_GOT_TLS_OFFSET);
        }
      return;

    default:
      quarn_unreachable();
    }
}

// The target's scan operations.

void
Target_i386::scan_section_relocs(Global_symbol_table* symtab, Output_layout* layout,
                                 Sized_relobj_file<32, false>* object, unsigned int data_shndx,
                                 unsigned int sh_type, const unsigned char* prelocs,
                                 size_t reloc_count, Output_section* output_section,
                                 bool offsets_need_mapping, size_t local_symbol_count,
                                 const unsigned char* plocal_symbols)
{
  // The shared REL scanning template, parametrised by I386_scanner, whose public local and global
  // methods are the per-relocation hooks.
  scan_rel_section_relocs<32, false, Target_i386, I386_scanner>(
      symtab, layout, this, object, data_shndx, sh_type, prelocs, reloc_count, output_section,
      offsets_need_mapping, local_symbol_count, plocal_symbols);
}

namespace
{

// The questions garbage collection, folding and relocatable output ask of
// i386 relocations.
struct I386_field_sizes
{
  // Returns the field size even after reporting an unexpected or unsupported type, so callers
  // always get a number back.
  unsigned int reloc_field_size(unsigned int r_type, Relobj* object) const
  {
    I386_field_class field_class;
    const unsigned int bytes = i386_relocatable_field_size(r_type, &field_class);
    if (field_class == I386_FIELD_UNEXPECTED)
      object->error(_("unexpected reloc %u in object file"), r_type);
    else if (field_class == I386_FIELD_UNSUPPORTED)
      object->error(_("unsupported reloc %u in object file"), r_type);
    return bytes;
  }

  // The types that may take a function's address for --icf=safe.
  static bool takes_address(unsigned int r_type)
  {
    switch (r_type)
      {
      case elf::R_386_32:
      case elf::R_386_GOT32:
      case elf::R_386_GOTOFF:
      case elf::R_386_16:
      case elf::R_386_8:
      case elf::R_386_GOT32X:
        return true;
      default:
        return false;
      }
  }

  // Any address-taking type against a local symbol counts, whatever the symbol's type.
  bool local_reloc_takes_address(unsigned int r_type) const { return takes_address(r_type); }

  // Against a global, only an STT_FUNC symbol counts, so data referenced by these types does not
  // stop folding.
  bool global_reloc_takes_address(unsigned int r_type, const Global_symbol* gsym) const
  { return takes_address(r_type) && gsym->type() == elf::STT_FUNC; }
};

} // namespace

void
Target_i386::process_gc_relocs(Global_symbol_table* symtab, Output_layout*,
                               Sized_relobj_file<32, false>* object, unsigned int shndx,
                               unsigned int sh_type, const unsigned char* prelocs,
                               size_t reloc_count, Output_section*, bool,
                               size_t local_symbol_count, const unsigned char* plocal_symbols)
{
  // The layout, output section and offset-mapping arguments are not used by garbage collection.
  gc_rel_section_relocs<32, false>(symtab, this, object, shndx, sh_type, prelocs, reloc_count,
                                   local_symbol_count, plocal_symbols, I386_field_sizes());
}

void
Target_i386::scan_relocatable_relocs(Global_symbol_table* symtab, Output_layout*,
                                     Sized_relobj_file<32, false>* object, unsigned int shndx,
                                     unsigned int sh_type, const unsigned char* prelocs,
                                     size_t count, Output_section* os, bool need_mapping,
                                     size_t local_count, const unsigned char* plocals,
                                     Reloc_strategy_list* strategies)
{
  // Only SHT_REL sections are scanned for -r output; when the helper refuses the section, nothing
  // is scanned.
  if (refuse_relocatable_section(object, sh_type, elf::SHT_REL, count, strategies))
    return;
  scan_relocatable_relocs_with<32, false, elf::SHT_REL>(
      Relocatable_scan_policy<elf::SHT_REL, I386_field_sizes>(), symtab, object, shndx, prelocs,
      count, os, need_mapping, local_count, plocals, strategies);
}

void
Target_i386::emit_relocs_scan(Global_symbol_table* symtab, Output_layout*,
                              Sized_relobj_file<32, false>* object, unsigned int shndx,
                              unsigned int sh_type, const unsigned char* prelocs, size_t count,
                              Output_section* os, bool need_mapping, size_t local_count,
                              const unsigned char* plocals, Reloc_strategy_list* strategies)
{
  if (refuse_relocatable_section(object, sh_type, elf::SHT_REL, count, strategies))
    return;
  // The same REL walk as scan_relocatable_relocs, but with the --emit-relocs policy instead of the
  // -r field-size policy.
  scan_relocatable_relocs_with<32, false, elf::SHT_REL>(
      Emit_relocs_policy<elf::SHT_REL>(), symtab, object, shndx, prelocs, count, os,
      need_mapping, local_count, plocals, strategies);
}

void
Target_i386::relocate_relocs(const Relocate_context<32, false>* context, unsigned int sh_type,
                             const unsigned char* prelocs, size_t count, Output_section* os,
                             uint64_t offset, unsigned char* view, Address view_address,
                             uint64_t view_size, unsigned char* reloc_view,
                             uint64_t reloc_view_size)
{
  // A relocation section of another type is skipped here.
  if (skip_reported_reloc_section(sh_type, elf::SHT_REL))
    return;
  write_relocatable_relocs<32, false, elf::SHT_REL>(this, context, prelocs, count, os, offset,
                                                    view, view_address, view_size, reloc_view,
                                                    reloc_view_size);
}

void
Target_i386::relocate_special_relocatable(const Relocate_context<32, false>*, unsigned int,
                                          const unsigned char*, size_t, Output_section*,
                                          uint64_t, unsigned char*, Address, uint64_t,
                                          unsigned char*)
{
  // No i386 relocation takes the target's own -r strategy.
  quarn_unreachable();
}

} // namespace quarn
