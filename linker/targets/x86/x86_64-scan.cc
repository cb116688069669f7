// Scanning the relocations of x86-64 and x32 objects: which GOT and PLT
// entries, dynamic, copy and IRELATIVE relocations and TLS structures the
// output needs, decided before addresses are known; and the hooks of
// garbage collection and relocatable output.
#include <cstring>

#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/output-kind.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/output/output.h"
#include "linker/reloc/gc-relocs.h"
#include "linker/reloc/gc.h"
#include "linker/reloc/global-got-entry.h"
#include "linker/reloc/rela-scan.h"
#include "linker/reloc/relocatable.h"
#include "linker/reloc/relocate.h"
#include "linker/reloc/scan-reports.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/x86/x86-scan.h"
#include "linker/targets/x86/x86_64.h"

namespace quarn
{

namespace
{

// A symbol counts as defined here when it is neither undefined nor supplied by a shared object, so
// its final address comes from this link's own sections.
bool
defined_here(const Global_symbol* gsym)
{ return !gsym->is_undefined() && !gsym->is_from_dynobj(); }

} // namespace

// Whether a GOT load from GSYM at OFFSET of a section whose bytes are VIEW
// may become a lea of the symbol's address.
bool
x86_64_global_load_relaxable(const Global_symbol* gsym)
{
  // Every condition must hold. IFUNCs, linker-defined, preemptible and shared-object symbols are
  // excluded, and so are protected symbols in a shared output and _DYNAMIC. In each excluded case
  // the GOT slot must stay, because its content is not a fixed address known here.
  return (gsym->type() != elf::STT_GNU_IFUNC && defined_here(gsym)
          && !gsym->is_linker_defined() && !gsym->is_preemptible() && address_follows_code(gsym)
          && !(output_is_shared() && gsym->visibility() == elf::STV_PROTECTED)
          && std::strcmp(gsym->name(), "_DYNAMIC") != 0);
}

bool
x86_64_global_branch_relaxable(const Global_symbol* gsym)
{
  // Looser than the load test: linker-defined symbols, protected visibility and _DYNAMIC are not
  // checked. Only IFUNCs, symbols not defined here and preemptible symbols keep the GOT-indirect
  // branch.
  return gsym->type() != elf::STT_GNU_IFUNC && defined_here(gsym) && !gsym->is_preemptible();
}

// One scanner is given each relocation of a section through local() or global(). It records what
// the output will need: GOT slots, PLT entries, dynamic, copy or IRELATIVE relocations and TLS
// entries. The dispatch is on the relocation type and on whether the output is PIC, shared or
// static.
template<int size>
class X86_64_scanner
{
 public:
  // Only RELA records are scanned, so every relocation carries an explicit addend.
  typedef elf::Rela<size, false> Reloc;
  // size 64 is x86-64 and size 32 is x32; both share this code and differ only where size is
  // tested.
  typedef Target_x86_64<size> Target_type;

  // The non-PIC diagnostic starts unissued and is reported at most once per scanner object.
  X86_64_scanner() : issued_non_pic_error_(false) {}

  // Handles a relocation against a local symbol; r_sym indexes the object's local symbol table.
  void local(Global_symbol_table* symtab, Output_layout* layout, Target_type* target,
             Sized_relobj_file<size, false>* object, unsigned int data_shndx,
             Output_section* output_section, const Reloc& reloc, unsigned int r_type,
             const elf::Sym<size, false>& lsym);

  // Handles a relocation against a global symbol. Most GOT and TLS work is handed to global_got
  // and global_tls.
  void global(Global_symbol_table* symtab, Output_layout* layout, Target_type* target,
              Sized_relobj_file<size, false>* object, unsigned int data_shndx,
              Output_section* output_section, const Reloc& reloc, unsigned int r_type,
              Global_symbol* gsym);

 private:
  // Called just before a dynamic relocation of R_TYPE is emitted. It decides whether that
  // relocation is one a position-independent output should not carry. A null GSYM means the target
  // is a local symbol.
  void check_non_pic(Relobj* object, unsigned int r_type, const Global_symbol* gsym);
  bool reloc_needs_plt_for_ifunc(Relobj* object, unsigned int r_type);
  // Reads the byte of section SHNDX of OBJECT at OFFSET through bytes_. The GOT relaxation tests
  // use it to examine the bytes just before a relocated field.
  int section_byte(Sized_relobj_file<size, false>* object, unsigned int shndx, uint64_t offset)
  { return this->bytes_.at(object, shndx, offset); }
  void global_got(Global_symbol_table* symtab, Output_layout* layout, Target_type* target,
                  Sized_relobj_file<size, false>* object, unsigned int data_shndx,
                  const Reloc& reloc, unsigned int r_type, Global_symbol* gsym);
  void global_tls(Global_symbol_table* symtab, Output_layout* layout, Target_type* target,
                  Sized_relobj_file<size, false>* object, unsigned int r_type,
                  Global_symbol* gsym);
  void local_tls(Global_symbol_table* symtab, Output_layout* layout, Target_type* target,
                 Sized_relobj_file<size, false>* object, unsigned int r_type, unsigned int r_sym,
                 const elf::Sym<size, false>& lsym);

  // Set after the first non-PIC report, so later offending relocations through this scanner are
  // silent.
  bool issued_non_pic_error_;
  // Source of the section bytes read by section_byte.
  X86_section_bytes<size> bytes_;
};

template<int size>
void
X86_64_scanner<size>::check_non_pic(Relobj* object, unsigned int r_type,
                                    const Global_symbol* gsym)
{
  // Types that are themselves dynamic relocations are accepted silently. The width types below are
  // rejected, except where the output can represent them.
  switch (r_type)
    {
    case elf::R_X86_64_NONE:
      // R_X86_64_NONE never produces a dynamic relocation, so reaching here is a caller bug.
      quarn_unreachable();
    case elf::R_X86_64_64:
    case elf::R_X86_64_COPY:
    case elf::R_X86_64_GLOB_DAT:
    case elf::R_X86_64_JUMP_SLOT:
    case elf::R_X86_64_RELATIVE:
    case elf::R_X86_64_DTPMOD64:
    case elf::R_X86_64_DTPOFF64:
    case elf::R_X86_64_TPOFF64:
    case elf::R_X86_64_IRELATIVE:
      return;
    case elf::R_X86_64_32:
      // On x32 a pointer is 32 bits, so R_X86_64_32 is the natural pointer relocation and stays
      // allowed.
      if (size == 32)
        return;
      if (this->issued_non_pic_error_)
        return;
      // A local target has no name to show, so a plain object error is used instead of the
      // symbol-based report.
      if (gsym == nullptr)
        object->error(_("requires dynamic R_X86_64_32 reloc which may overflow at runtime; "
                        "recompile with -fPIC"));
      else
        report_position_dependent_reference(object, "R_X86_64_32", gsym);
      this->issued_non_pic_error_ = true;
      return;
    case elf::R_X86_64_PC32:
    case elf::R_X86_64_PC32_BND:
      // A PC-relative reference to a symbol defined here that binds locally has a fixed distance
      // from the code. It needs no report.
      if (gsym != nullptr && defined_here(gsym) && gsym->binds_locally(false))
        return;
      if (this->issued_non_pic_error_)
        return;
      report_position_dependent_reference(
          object, r_type == elf::R_X86_64_PC32 ? "R_X86_64_PC32" : "R_X86_64_PC32_BND", gsym);
      this->issued_non_pic_error_ = true;
      return;
    default:
      if (this->issued_non_pic_error_)
        return;
      // Any other width, for example R_X86_64_32S or R_X86_64_16, is reported as unsupported by
      // number.
      object->report_error(_("requires unsupported dynamic reloc %u; recompile with -fPIC"),
                           r_type);
      this->issued_non_pic_error_ = true;
      return;
    }
}

template<int size>
bool
X86_64_scanner<size>::reloc_needs_plt_for_ifunc(Relobj* object, unsigned int r_type)
{ return x86_reloc_needs_plt_for_ifunc(object, x86_64_reloc_reference_flags(r_type), r_type); }

template<int size>
void
X86_64_scanner<size>::local(Global_symbol_table* symtab, Output_layout* layout,
                            Target_type* target, Sized_relobj_file<size, false>* object,
                            unsigned int data_shndx, Output_section* output_section,
                            const Reloc& reloc, unsigned int r_type,
                            const elf::Sym<size, false>& lsym)
{
  const unsigned int r_sym = reloc.get_r_sym();
  const uint64_t r_offset = reloc.get_r_offset();
  const int64_t r_addend = reloc.get_r_addend();
  // Local IFUNCs resolve through a resolver at load time, so references that need a PLT get a
  // per-object local PLT slot.
  const bool is_ifunc = lsym.get_st_type() == elf::STT_GNU_IFUNC;

  // has_local_plt_entry keeps a second reference to the same local IFUNC from making another PLT
  // slot.
  if (is_ifunc && this->reloc_needs_plt_for_ifunc(object, r_type)
      && !object->has_local_plt_entry(r_sym))
    {
      unsigned int off = target->make_local_ifunc_plt_entry(symtab, layout, object, r_sym);
      object->set_local_plt_offset(r_sym, off);
    }

  // PC-relative and PLT relocations against locals are fixed at link time, so the first group
  // needs nothing here.
  switch (r_type)
    {
    case elf::R_X86_64_NONE:
    case elf::R_X86_64_PC32:
    case elf::R_X86_64_PLT32:
    case elf::R_X86_64_PC16:
    case elf::R_X86_64_PC8:
    case elf::R_X86_64_PC64:
    case elf::R_X86_64_PC32_BND:
    case elf::R_X86_64_PLT32_BND:
    case elf::R_X86_64_GNU_VTINHERIT:
    case elf::R_X86_64_GNU_VTENTRY:
      return;

    case elf::R_X86_64_64:
    case elf::R_X86_64_32:
      // Pointer-width relocations: R_X86_64_64 on both targets, and R_X86_64_32 on x32. For
      // example, R_X86_64_64 on x32 gets R_X86_64_RELATIVE64, since the plain RELATIVE type would
      // write only 32 bits there.
      if (r_type == elf::R_X86_64_64 || size == 32)
        {
          // In a non-PIC output the load address is fixed, so the value is finished at link time
          // and no dynamic relocation is added.
          if (output_is_pic())
            {
              const unsigned int dyn_type = (size == 32 && r_type == elf::R_X86_64_64)
                                                ? elf::R_X86_64_RELATIVE64
                                                : elf::R_X86_64_RELATIVE;
              target->rela_dyn_section(layout)->add_local_relative(
                  object, r_sym, dyn_type, output_section, data_shndx, r_offset, r_addend,
                  is_ifunc);
            }
          return;
        }
      // x86-64's R_X86_64_32: as the narrow types below.
      [[fallthrough]];
    case elf::R_X86_64_32S:
    case elf::R_X86_64_16:
    case elf::R_X86_64_8:
      // Narrower than a pointer: a relative relocation cannot describe these, so a PIC output
      // keeps the original type as a dynamic relocation. Before that, check_non_pic reports it
      // once.
      if (!output_is_pic())
        return;
      this->check_non_pic(object, r_type, nullptr);
      // A section symbol is emitted against the output section's dynamic symbol. If the helper
      // finds no usable section index, nothing is emitted.
      if (lsym.get_st_type() == elf::STT_SECTION)
        {
          unsigned int shndx;
          if (!x86_dynamic_section_symbol_index(object, r_sym, lsym, &shndx))
            return;
          target->rela_dyn_section(layout)->add_local_section_symbol(
              object, shndx, r_type, output_section, data_shndx, r_offset, r_addend);
        }
      else
        target->rela_dyn_section(layout)->add_local(object, r_sym, r_type, output_section,
                                                    data_shndx, r_offset, r_addend);
      return;

    case elf::R_X86_64_GOT32:
    case elf::R_X86_64_GOTPCREL:
    case elf::R_X86_64_GOT64:
    case elf::R_X86_64_GOTPCREL64:
    case elf::R_X86_64_GOTPLT64:
    case elf::R_X86_64_GOTPCRELX:
    case elf::R_X86_64_REX_GOTPCRELX:
      {
        typename Target_type::Got* got = target->got_section(symtab, layout);
        // A GOT load against a non-IFUNC local can skip the GOT slot when the byte two before the
        // field is 0x8b. The r_offset >= 2 test keeps r_offset - 2 from wrapping: with r_offset 1
        // it would become 2^64 - 1.
        if (Target_type::may_relax_got() && r_offset >= 2 && !is_ifunc
            && (r_type == elf::R_X86_64_GOTPCREL || r_type == elf::R_X86_64_GOTPCRELX
                || r_type == elf::R_X86_64_REX_GOTPCRELX)
            && this->section_byte(object, data_shndx, r_offset - 2) == 0x8b)
          return;
        // Local IFUNCs get a GOT slot tied to their PLT entry; other locals get an ordinary slot
        // for their address.
        bool is_new = is_ifunc ? got->add_local_plt_entry(object, r_sym, X86_64_GOT_STANDARD)
                               : got->add_local_entry(object, r_sym, X86_64_GOT_STANDARD);
        // A false is_new means the slot, and any relocation for it, already exists. A non-PIC
        // output writes the slot's final value at link time.
        if (!is_new || !output_is_pic())
          return;
        const unsigned int got_offset = object->local_got_offset(r_sym, X86_64_GOT_STANDARD, 0);
        // GOT32 keeps the symbolic type in the dynamic relocation after the one-time non-PIC
        // check. The other GOT types fill the slot with a RELATIVE relocation against the GOT.
        if (r_type == elf::R_X86_64_GOT32)
          {
            this->check_non_pic(object, r_type, nullptr);
            if (x86_refuse_dynamic_section_symbol(object, lsym, r_type))
              return;
            target->rela_dyn_section(layout)->add_local(object, r_sym, r_type, got, got_offset,
                                                        0);
          }
        else
          target->rela_dyn_section(layout)->add_local_relative(
              object, r_sym, elf::R_X86_64_RELATIVE, got, got_offset, 0, is_ifunc);
        return;
      }

    // These types are only produced by a linker for dynamic objects, so finding them in an input
    // relocatable object is an error.
    case elf::R_X86_64_COPY:
    case elf::R_X86_64_GLOB_DAT:
    case elf::R_X86_64_JUMP_SLOT:
    case elf::R_X86_64_RELATIVE:
    case elf::R_X86_64_DTPMOD64:
    case elf::R_X86_64_TPOFF64:
    case elf::R_X86_64_TLSDESC:
    case elf::R_X86_64_IRELATIVE:
      object->error(_("unexpected reloc %u in object file"), r_type);
      return;

    case elf::R_X86_64_DTPOFF64:
    case elf::R_X86_64_DTPOFF32:
    case elf::R_X86_64_TLSDESC_CALL:
    case elf::R_X86_64_TLSGD:
    case elf::R_X86_64_TLSLD:
    case elf::R_X86_64_GOTTPOFF:
    case elf::R_X86_64_TPOFF32:
    case elf::R_X86_64_GOTPC32_TLSDESC:
      this->local_tls(symtab, layout, target, object, r_type, r_sym, lsym);
      return;

    case elf::R_X86_64_GOTOFF64:
    case elf::R_X86_64_GOTPC32:
    case elf::R_X86_64_GOTPC64:
    case elf::R_X86_64_PLTOFF64:
      // These refer to the GOT's address or a GOT-relative offset, so only the GOT section itself
      // must exist.
      target->got_section(symtab, layout);
      return;

    default:
      object->error(_("unsupported reloc %u against local symbol"), r_type);
      return;
    }
}

template<int size>
void
X86_64_scanner<size>::local_tls(Global_symbol_table* symtab, Output_layout* layout,
                                Target_type* target, Sized_relobj_file<size, false>* object,
                                unsigned int r_type, unsigned int r_sym,
                                const elf::Sym<size, false>& lsym)
{
  // A local TLS symbol's offset is known once the output is not shared. !output_is_shared() is
  // therefore passed as the "final" flag that chooses whether and how the access sequence may be
  // rewritten.
  const X86_64_tls_optimization t = Target_type::optimize_tls_reloc(!output_is_shared(), r_type);
  switch (r_type)
    {
    // Offsets within the module's block and the descriptor call marker need no table entries.
    case elf::R_X86_64_DTPOFF64:
    case elf::R_X86_64_DTPOFF32:
    case elf::R_X86_64_TLSDESC_CALL:
      return;

    case elf::R_X86_64_TLSGD:
      // With no rewrite, general dynamic needs a GOT pair: the module index, filled by DTPMOD64,
      // and the offset in the block.
      if (t == X86_64_TLS_NONE)
        {
          unsigned int shndx;
          if (!x86_local_section_index(object, r_sym, lsym, _("local symbol %u has bad shndx %u"),
                                       &shndx))
            return;
          target->got_section(symtab, layout)->add_local_pair_with_reloc(
              object, r_sym, shndx, X86_64_GOT_TLS_PAIR, target->rela_dyn_section(layout),
              elf::R_X86_64_DTPMOD64);
          return;
        }
      if (t == X86_64_TLS_TO_LOCAL_EXEC)
        return;
      // Any other rewrite outcome is not handled for locals and falls through to the error at the
      // end.
      break;

    case elf::R_X86_64_TLSLD:
      if (t == X86_64_TLS_NONE)
        {
          // One module-index GOT entry per object serves every local-dynamic access in it.
          target->got_mod_index_entry(symtab, layout, object);
          return;
        }
      if (t == X86_64_TLS_TO_LOCAL_EXEC)
        return;
      break;

    case elf::R_X86_64_GOTTPOFF:
      // Initial-exec access fixes the offset from the thread pointer, which the output records as
      // static TLS.
      layout->set_has_static_tls();
      if (t == X86_64_TLS_NONE)
        {
          // A GOT entry with a TPOFF64 dynamic relocation is made only for a symbol the helper
          // does not refuse.
          if (x86_refuse_dynamic_section_symbol(object, lsym, r_type))
            return;
          target->got_section(symtab, layout)->add_local_entry_with_reloc(
              object, r_sym, X86_64_GOT_TLS_OFFSET, target->rela_dyn_section(layout),
              elf::R_X86_64_TPOFF64);
          return;
        }
      if (t == X86_64_TLS_TO_LOCAL_EXEC)
        return;
      break;

    case elf::R_X86_64_TPOFF32:
      layout->set_has_static_tls();
      // A thread-pointer offset cannot be fixed in a shared output, so this case breaks to the
      // error.
      if (output_is_shared())
        break;
      return;

    case elf::R_X86_64_GOTPC32_TLSDESC:
      // The TLS base symbol is defined on every TLSDESC access, whatever the rewrite outcome.
      target->define_tls_base_symbol(symtab, layout);
      if (t == X86_64_TLS_NONE)
        {
          // The descriptor's argument is the symbol's offset in the TLS
          // block, which only a TLS symbol has.
          if (lsym.get_st_type() != elf::STT_TLS)
            {
              object->error(_("TLS reloc %u against non-TLS local symbol %u"), r_type, r_sym);
              return;
            }
          // Order: the descriptor slot is reserved and the GOT created before the descriptor pair
          // is added to the separate TLSDESC GOT.
          target->reserve_tlsdesc_entry(symtab, layout);
          target->got_section(symtab, layout);
          // A local already holding a descriptor reuses it, so each local gets at most one pair.
          if (object->local_has_got_offset(r_sym, X86_64_GOT_TLS_DESC, 0))
            return;
          typename Target_type::Got* got = target->got_tlsdesc_section();
          // Both words start as zero. The R_X86_64_TLSDESC relocation added to the PLT's TLSDESC
          // relocation section fills them at load time from the local's argument.
          unsigned int off = got->add_constant_pair(0, 0);
          object->set_local_got_offset(r_sym, X86_64_GOT_TLS_DESC, off, 0);
          target->plt_section()->rela_tlsdesc(layout)->add_target_specific(
              elf::R_X86_64_TLSDESC, target->tlsdesc_local_arg(object, r_sym), got, off, 0);
          return;
        }
      if (t == X86_64_TLS_TO_LOCAL_EXEC)
        return;
      break;

    default:
      quarn_unreachable();
    }
  // Only a rewrite outcome that matches none of the returns above reaches this error.
  object->error(_("unsupported reloc %u against local symbol"), r_type);
}

template<int size>
void
X86_64_scanner<size>::global(Global_symbol_table* symtab, Output_layout* layout,
                             Target_type* target, Sized_relobj_file<size, false>* object,
                             unsigned int data_shndx, Output_section* output_section,
                             const Reloc& reloc, unsigned int r_type, Global_symbol* gsym)
{
  const uint64_t r_offset = reloc.get_r_offset();
  const int64_t r_addend = reloc.get_r_addend();
  // The sized view of the symbol is what copy relocation needs, to read the symbol's value and
  // size.
  Sized_symbol<size>* ssym = symtab->get_sized_symbol<size>(gsym);
  const int flags = x86_64_reloc_reference_flags(r_type);

  // An IFUNC referenced in a way that needs a PLT gets one before any type-specific handling.
  if (gsym->type() == elf::STT_GNU_IFUNC && this->reloc_needs_plt_for_ifunc(object, r_type))
    target->make_plt_entry(symtab, layout, gsym);

  switch (r_type)
    {
    case elf::R_X86_64_NONE:
    case elf::R_X86_64_GNU_VTINHERIT:
    case elf::R_X86_64_GNU_VTENTRY:
      return;

    case elf::R_X86_64_64:
    case elf::R_X86_64_32:
    case elf::R_X86_64_32S:
    case elf::R_X86_64_16:
    case elf::R_X86_64_8:
      {
        // An absolute reference to a function that needs a PLT entry points at that entry. When it
        // comes from a shared object and the output is not shared, the dynamic symbol gets the
        // value so pointer comparisons agree across modules.
        if (gsym->requires_plt_entry())
          {
            target->make_plt_entry(symtab, layout, gsym);
            if (gsym->is_from_dynobj() && !output_is_shared())
              gsym->set_needs_dynsym_value();
          }
        if (!gsym->requires_dynamic_reloc(flags))
          return;
        typename Target_type::Reloc_section* rela_dyn = target->rela_dyn_section(layout);
        // Order of choices for an absolute reference that needs runtime work. First, in non-PIC, a
        // copy relocation for data from a shared object. Then IRELATIVE for a pointer-size
        // reference to a local IFUNC. Then RELATIVE for a pointer-size reference that binds
        // locally. Otherwise a symbolic relocation, after the non-PIC check.
        if (!output_is_pic() && opts().copyreloc() && gsym->is_from_dynobj()
            && gsym->type() != elf::STT_FUNC)
          target->copy_relocs().copy_or_defer(symtab, layout, ssym, object, data_shndx,
                                              output_section, r_type, r_offset, r_addend,
                                              rela_dyn);
        else if (r_type == Target_type::pointer_reloc && gsym->type() == elf::STT_GNU_IFUNC
                 && defined_here(gsym) && !gsym->is_preemptible()
                 && gsym->binds_locally(false))
          target->rela_irelative_section(layout)->add_global_symbolless(
              gsym, elf::R_X86_64_IRELATIVE, output_section, object, data_shndx, r_offset,
              r_addend);
        else if (r_type == Target_type::pointer_reloc && gsym->binds_locally(false))
          rela_dyn->add_global_relative(gsym, elf::R_X86_64_RELATIVE, output_section, object,
                                        data_shndx, r_offset, r_addend, false);
        else
          {
            this->check_non_pic(object, r_type, gsym);
            rela_dyn->add_global(gsym, r_type, output_section, object, data_shndx, r_offset,
                                 r_addend);
          }
        return;
      }

    case elf::R_X86_64_PC32:
    case elf::R_X86_64_PC16:
    case elf::R_X86_64_PC8:
    case elf::R_X86_64_PC64:
    case elf::R_X86_64_PC32_BND:
      {
        if (gsym->requires_plt_entry())
          target->make_plt_entry(symtab, layout, gsym);
        if (!gsym->requires_dynamic_reloc(flags))
          return;
        typename Target_type::Reloc_section* rela_dyn = target->rela_dyn_section(layout);
        // Unlike the absolute case, copy relocation is chosen here by excluding shared and
        // relocatable output rather than any PIC output.
        if (!output_is_shared() && !opts().relocatable() && opts().copyreloc()
            && gsym->is_from_dynobj() && gsym->type() != elf::STT_FUNC)
          target->copy_relocs().copy_or_defer(symtab, layout, ssym, object, data_shndx,
                                              output_section, r_type, r_offset, r_addend,
                                              rela_dyn);
        else
          {
            this->check_non_pic(object, r_type, gsym);
            rela_dyn->add_global(gsym, r_type, output_section, object, data_shndx, r_offset,
                                 r_addend);
          }
        return;
      }

    case elf::R_X86_64_GOT32:
    case elf::R_X86_64_GOTPCREL:
    case elf::R_X86_64_GOT64:
    case elf::R_X86_64_GOTPCREL64:
    case elf::R_X86_64_GOTPLT64:
    case elf::R_X86_64_GOTPCRELX:
    case elf::R_X86_64_REX_GOTPCRELX:
      this->global_got(symtab, layout, target, object, data_shndx, reloc, r_type, gsym);
      return;

    case elf::R_X86_64_PLT32:
    case elf::R_X86_64_PLT32_BND:
      // A call through PLT32 needs no PLT entry when the target's value is already known, or when
      // it is defined here, not common and not preemptible. The call can then go directly.
      if (gsym->link_time_value_known())
        return;
      if (defined_here(gsym) && !gsym->is_common() && !gsym->is_preemptible())
        return;
      target->make_plt_entry(symtab, layout, gsym);
      return;

    case elf::R_X86_64_COPY:
    case elf::R_X86_64_GLOB_DAT:
    case elf::R_X86_64_JUMP_SLOT:
    case elf::R_X86_64_RELATIVE:
    case elf::R_X86_64_DTPMOD64:
    case elf::R_X86_64_TPOFF64:
    case elf::R_X86_64_TLSDESC:
    case elf::R_X86_64_IRELATIVE:
      object->error(_("unexpected reloc %u in object file"), r_type);
      return;

    case elf::R_X86_64_DTPOFF64:
    case elf::R_X86_64_DTPOFF32:
    case elf::R_X86_64_TLSDESC_CALL:
    case elf::R_X86_64_TLSGD:
    case elf::R_X86_64_TLSLD:
    case elf::R_X86_64_GOTTPOFF:
    case elf::R_X86_64_TPOFF32:
    case elf::R_X86_64_GOTPC32_TLSDESC:
      this->global_tls(symtab, layout, target, object, r_type, gsym);
      return;

    case elf::R_X86_64_GOTOFF64:
    case elf::R_X86_64_GOTPC32:
    case elf::R_X86_64_GOTPC64:
      target->got_section(symtab, layout);
      return;

    case elf::R_X86_64_PLTOFF64:
      target->got_section(symtab, layout);
      // PLTOFF64 measures a PLT entry from the GOT, so an entry is made unless the value is known
      // at link time.
      if (!gsym->link_time_value_known())
        target->make_plt_entry(symtab, layout, gsym);
      return;

    default:
      object->error(_("unsupported reloc %u against global symbol %s"), r_type,
                    gsym->display_name().c_str());
      return;
    }
}

template<int size>
void
X86_64_scanner<size>::global_got(Global_symbol_table* symtab, Output_layout* layout,
                                 Target_type* target, Sized_relobj_file<size, false>* object,
                                 unsigned int data_shndx, const Reloc& reloc,
                                 unsigned int r_type, Global_symbol* gsym)
{
  // The GOT is created even when the reference is relaxed and gets no slot.
  typename Target_type::Got* got = target->got_section(symtab, layout);
  const uint64_t r_offset = reloc.get_r_offset();
  // The same r_offset >= 2 guard as for locals protects r_offset - 2 from wrapping.
  const bool relax = Target_type::may_relax_got() && r_offset >= 2;

  if (relax
      && (r_type == elf::R_X86_64_GOTPCREL || r_type == elf::R_X86_64_GOTPCRELX
          || r_type == elf::R_X86_64_REX_GOTPCRELX)
      && x86_64_global_load_relaxable(gsym)
      && this->section_byte(object, data_shndx, r_offset - 2) == 0x8b)
    return;
  // The branch form is only tried for GOTPCRELX, not REX_GOTPCRELX. It also needs the byte at
  // r_offset - 1 to be 0x15 or 0x25 after a 0xff; any other value keeps the GOT slot.
  if (relax && r_type == elf::R_X86_64_GOTPCRELX && x86_64_global_branch_relaxable(gsym)
      && this->section_byte(object, data_shndx, r_offset - 2) == 0xff)
    {
      const int modrm = this->section_byte(object, data_shndx, r_offset - 1);
      if (modrm == 0x15 || modrm == 0x25)
        return;
    }

  // The relocation section is passed as a callback, so rela_dyn_section is requested only if
  // add_global_got_entry calls it. GLOB_DAT is for a symbol-bound slot and RELATIVE for one whose
  // address is fixed in this module.
  add_global_got_entry(got, gsym, X86_64_GOT_STANDARD, got_entry_needs_symbol(gsym),
                       [=]() { return target->rela_dyn_section(layout); },
                       elf::R_X86_64_GLOB_DAT, elf::R_X86_64_RELATIVE, true);
}

template<int size>
void
X86_64_scanner<size>::global_tls(Global_symbol_table* symtab, Output_layout* layout,
                                 Target_type* target, Sized_relobj_file<size, false>* object,
                                 unsigned int r_type, Global_symbol* gsym)
{
  // Unlike locals, a global's offset counts as final only when its value is known at link time.
  bool is_final = gsym->link_time_value_known();
  // An undefined GOTTPOFF symbol in a non-shared output is treated as final, unless the output is
  // relocatable.
  if (r_type == elf::R_X86_64_GOTTPOFF && gsym->is_undefined() && !output_is_shared())
    is_final = !opts().relocatable();
  const X86_64_tls_optimization t = Target_type::optimize_tls_reloc(is_final, r_type);

  // Makes the initial-exec GOT slot, an offset from the thread pointer filled by TPOFF64. Several
  // cases below share it.
  auto initial_exec_entry = [&]() {
    target->got_section(symtab, layout)->add_global_entry_with_reloc(
        gsym, X86_64_GOT_TLS_OFFSET, target->rela_dyn_section(layout), elf::R_X86_64_TPOFF64);
  };

  switch (r_type)
    {
    case elf::R_X86_64_DTPOFF64:
    case elf::R_X86_64_DTPOFF32:
    case elf::R_X86_64_TLSDESC_CALL:
      return;

    case elf::R_X86_64_TLSGD:
      if (t == X86_64_TLS_NONE)
        {
          // With no rewrite, general dynamic needs a GOT pair with both the module index and the
          // in-block offset resolved at load time.
          target->got_section(symtab, layout)->add_global_pair_with_relocs(
              gsym, X86_64_GOT_TLS_PAIR, target->rela_dyn_section(layout),
              elf::R_X86_64_DTPMOD64, elf::R_X86_64_DTPOFF64);
          return;
        }
      // Rewritten to initial exec, the access loads the thread-pointer offset from a GOT slot.
      // Rewritten to local exec, nothing is needed.
      if (t == X86_64_TLS_TO_INITIAL_EXEC)
        {
          layout->set_has_static_tls();
          initial_exec_entry();
          return;
        }
      return;

    case elf::R_X86_64_TLSLD:
      // For globals, an unsupported rewrite outcome is not an error; the case simply returns.
      if (t == X86_64_TLS_NONE)
        target->got_mod_index_entry(symtab, layout, object);
      return;

    case elf::R_X86_64_GOTTPOFF:
      layout->set_has_static_tls();
      if (t == X86_64_TLS_NONE)
        initial_exec_entry();
      return;

    case elf::R_X86_64_TPOFF32:
      layout->set_has_static_tls();
      // static TLS is recorded first, so the flag is set even when the relocation is then rejected
      // for a shared output.
      if (output_is_shared())
        object->error(_("unsupported reloc %u against global symbol %s"), r_type,
                      gsym->display_name().c_str());
      return;

    case elf::R_X86_64_GOTPC32_TLSDESC:
      target->define_tls_base_symbol(symtab, layout);
      if (t == X86_64_TLS_NONE)
        {
          target->reserve_tlsdesc_entry(symtab, layout);
          target->got_section(symtab, layout);
          // The descriptor pair goes into the TLSDESC GOT with R_X86_64_TLSDESC in the PLT's
          // TLSDESC relocation section; the second relocation type passed is 0.
          target->got_tlsdesc_section()->add_global_pair_with_relocs(
              gsym, X86_64_GOT_TLS_DESC, target->plt_section()->rela_tlsdesc(layout),
              elf::R_X86_64_TLSDESC, 0);
          return;
        }
      if (t == X86_64_TLS_TO_INITIAL_EXEC)
        {
          layout->set_has_static_tls();
          initial_exec_entry();
        }
      return;

    default:
      quarn_unreachable();
    }
}

// The target's scan operations.

template<int size>
void
Target_x86_64<size>::scan_section_relocs(Global_symbol_table* symtab, Output_layout* layout,
                                         Sized_relobj_file<size, false>* object,
                                         unsigned int data_shndx, unsigned int sh_type,
                                         const unsigned char* prelocs, size_t reloc_count,
                                         Output_section* output_section,
                                         bool offsets_need_mapping, size_t local_symbol_count,
                                         const unsigned char* plocal_symbols)
{
  // Every relocation of the section is passed to an X86_64_scanner through the shared RELA scan
  // loop, which calls local() or global() for each record.
  scan_rela_section_relocs<size, false, Target_x86_64<size>, X86_64_scanner<size>>(
      symtab, layout, this, object, data_shndx, sh_type, prelocs, reloc_count, output_section,
      offsets_need_mapping, local_symbol_count, plocal_symbols);
}

namespace
{

// The questions the collection loop asks of x86-64 relocations. RELA
// records carry their addends, so no field is read for folding.
struct X86_64_gc_scanner
{
  // Returning 0 means no in-place field is read for an addend.
  unsigned int reloc_field_size(unsigned int, Relobj*) const { return 0; }

  // For locals, every relocation except a direct call counts as taking the address.
  bool local_reloc_takes_address(unsigned int r_type) const { return !is_call(r_type); }

  bool global_reloc_takes_address(unsigned int r_type, const Global_symbol* gsym) const
  {
    // A reference to _GLOBAL_OFFSET_TABLE_ never counts as taking an address.
    if (std::strcmp(gsym->name(), "_GLOBAL_OFFSET_TABLE_") == 0)
      return false;
    return !is_call(r_type);
  }

  // Calls and jumps use an address without letting anyone compare it.
  static bool is_call(unsigned int r_type)
  { return r_type == elf::R_X86_64_PLT32 || r_type == elf::R_X86_64_PLT32_BND; }
};

} // namespace

template<int size>
void
Target_x86_64<size>::process_gc_relocs(Global_symbol_table* symtab, Output_layout*,
                                       Sized_relobj_file<size, false>* object,
                                       unsigned int shndx, unsigned int sh_type,
                                       const unsigned char* prelocs, size_t reloc_count,
                                       Output_section*, bool, size_t local_symbol_count,
                                       const unsigned char* plocal_symbols)
{
  // Runs the shared RELA collection loop with X86_64_gc_scanner answering the target-specific
  // questions. The layout, output section and mapping flag are not needed for this.
  gc_rela_section_relocs<size, false>(symtab, this, object, shndx, sh_type, prelocs,
                                      reloc_count, local_symbol_count, plocal_symbols,
                                      X86_64_gc_scanner());
}

// Explicit instantiations so other translation units can link against both scan operations.
#define INSTANTIATE(size)                                                                      \
  template void Target_x86_64<size>::scan_section_relocs(                                     \
      Global_symbol_table*, Output_layout*, Sized_relobj_file<size, false>*, unsigned int,    \
      unsigned int, const unsigned char*, size_t, Output_section*, bool, size_t,              \
      const unsigned char*);                                                                   \
  template void Target_x86_64<size>::process_gc_relocs(                                       \
      Global_symbol_table*, Output_layout*, Sized_relobj_file<size, false>*, unsigned int,    \
      unsigned int, const unsigned char*, size_t, Output_section*, bool, size_t,              \
      const unsigned char*);
// 64 is x86-64 and 32 is x32; both use the same scanner code.
INSTANTIATE(64)
INSTANTIATE(32)
#undef INSTANTIATE

} // namespace quarn
