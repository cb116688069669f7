// Scanning and applying the relocations of ARM objects: the scanner that
// decides GOT, PLT, copy and dynamic relocations, and the relocator that
// patches the output through the arithmetic of arm-reloc.h.
#include <cstring>
#include <string>

#include "elf/arm.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/output-kind.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/output/output.h"
#include "linker/output/segment.h"
#include "linker/reloc/global-got-entry.h"
#include "linker/reloc/rela-target.h"
#include "linker/reloc/relocate.h"
#include "linker/symbols/symtab.h"
#include "common/arm/arm-reloc-property.h"
#include "linker/targets/arm/arm-reloc.h"
#include "linker/targets/arm/arm-stubs.h"
#include "linker/targets/arm/arm.h"

namespace quarn
{

namespace
{

// The ARM rule for a PLT entry of a global symbol.
bool
symbol_needs_plt_entry(const Global_symbol* gsym)
{
  // An undefined symbol gets no PLT entry unless the output is shared and the symbol is not a weak
  // undefined that resolves locally. An IFUNC always gets one. Otherwise only a dynamically linked
  // function, ARM or Thumb typed, that comes from a shared object, is undefined or can be
  // preempted.
  if (gsym->is_undefined() && (!output_is_shared() || gsym->is_local_weak_undefined()))
    return false;
  if (gsym->type() == elf::STT_GNU_IFUNC)
    return true;
  return (!doing_static()
          && (gsym->type() == elf::STT_FUNC || gsym->type() == elf::STT_ARM_TFUNC)
          && (gsym->is_from_dynobj() || gsym->is_undefined() || gsym->is_preemptible()));
}

bool
may_need_copy_reloc(const Global_symbol* gsym, bool relative)
{
  // Copy relocations only when the option allows them and only for data from a shared object:
  // never a function or IFUNC, and never a Thumb function under a PC-relative reference (RELATIVE
  // true).
  return (opts().copyreloc() && gsym->is_from_dynobj() && gsym->type() != elf::STT_FUNC
          && gsym->type() != elf::STT_GNU_IFUNC
          && !(relative && gsym->type() == elf::STT_ARM_TFUNC));
}

const Arm_reloc_properties*
properties()
{
  // The same property table as the relocator uses; null here is treated as unreachable.
  if (global_arm_reloc_properties == nullptr)
    quarn_unreachable();
  return global_arm_reloc_properties;
}

// A local symbol with an absolute value (SHN_ABS).
template<bool big_endian>
bool
local_is_absolute(Sized_relobj_file<32, big_endian>* object, unsigned int r_sym,
                  const elf::Sym<32, big_endian>& lsym)
{
  bool is_ordinary;
  // SHN_ABS comes back as a non-ordinary index, so both tests are needed: an ordinary section with
  // the same number is not absolute.
  unsigned int shndx = relocate_internal::local_symbol_shndx(object, r_sym, lsym, &is_ordinary);
  return !is_ordinary && shndx == elf::SHN_ABS;
}

template<bool big_endian>
unsigned int
map_target_relocs(const Target_arm<big_endian>* target, unsigned int r_type)
{
  // Scanner and relocator both map through this before choosing a case, so they act on the same
  // real type.
  if (r_type == elf::R_ARM_TARGET1)
    return target->target1_reloc();
  if (r_type == elf::R_ARM_TARGET2)
    return target->target2_reloc();
  return r_type;
}

} // namespace

// The scanner.

template<bool big_endian>
class Arm_scanner
{
 public:
  typedef elf::Rel<32, big_endian> Reloc;
  typedef Target_arm<big_endian> Target_type;

  // The first non-PIC error sets this flag, so each scanner object reports at most one.
  Arm_scanner() : issued_non_pic_error_(false) {}

  void local(Global_symbol_table* symtab, Output_layout* layout, Target_type* target,
             Sized_relobj_file<32, big_endian>* object, unsigned int data_shndx,
             Output_section* output_section, const Reloc& reloc, unsigned int r_type,
             const elf::Sym<32, big_endian>& lsym);

  void global(Global_symbol_table* symtab, Output_layout* layout, Target_type* target,
              Sized_relobj_file<32, big_endian>* object, unsigned int data_shndx,
              Output_section* output_section, const Reloc& reloc, unsigned int r_type,
              Global_symbol* gsym);

 private:
  void check_non_pic(Relobj* object, unsigned int r_type);
  bool reloc_needs_plt_for_ifunc(Relobj* object, unsigned int r_type);

  bool issued_non_pic_error_;
};

template<bool big_endian>
void
Arm_scanner<big_endian>::check_non_pic(Relobj* object, unsigned int r_type)
{
  // The listed types can be applied by the dynamic loader and pass silently; every other type that
  // needs a dynamic reloc in PIC output gets the error. R_ARM_NONE never comes here, as no caller
  // passes it.
  switch (r_type)
    {
    case elf::R_ARM_NONE:
      quarn_unreachable();
    case elf::R_ARM_PC24:
    case elf::R_ARM_ABS32:
    case elf::R_ARM_TLS_DTPMOD32:
    case elf::R_ARM_TLS_DTPOFF32:
    case elf::R_ARM_TLS_TPOFF32:
    case elf::R_ARM_COPY:
    case elf::R_ARM_GLOB_DAT:
    case elf::R_ARM_JUMP_SLOT:
    case elf::R_ARM_RELATIVE:
    case elf::R_ARM_ABS32_NOI:
    case elf::R_ARM_IRELATIVE:
      return;
    default:
      break;
    }
  if (this->issued_non_pic_error_)
    return;
  const Arm_reloc_property* property = properties()->get_reloc_property(r_type);
  if (property == nullptr)
    quarn_unreachable();
  // The error does not stop the scan: callers still add the dynamic reloc after this returns.
  object->report_error(_("requires unsupported dynamic reloc %s; recompile with -fPIC"),
                       property->name().c_str());
  this->issued_non_pic_error_ = true;
}

template<bool big_endian>
bool
Arm_scanner<big_endian>::reloc_needs_plt_for_ifunc(Relobj* object, unsigned int r_type)
{
  // An IFUNC needs its PLT entry for any reference with a kind: R_ARM_CALL (flags 10) gives true,
  // R_ARM_NONE (0) gives false, and R_ARM_TLS_IE32 (4) is reported as an error and gives false.
  int flags = arm_reloc_reference_flags(r_type);
  if (flags == 0)
    return false;
  if ((flags & 4) != 0)
    {
      object->report_error(_("unsupported TLS reloc %u for IFUNC symbol"), r_type);
      return false;
    }
  return true;
}

template<bool big_endian>
void
Arm_scanner<big_endian>::local(Global_symbol_table* symtab, Output_layout* layout,
                               Target_type* target, Sized_relobj_file<32, big_endian>* object,
                               unsigned int data_shndx, Output_section* output_section,
                               const Reloc& reloc, unsigned int r_type,
                               const elf::Sym<32, big_endian>& lsym)
{
  // The mapped type is used for everything below, including the IFUNC check.
  r_type = map_target_relocs(target, r_type);
  const unsigned int r_sym = reloc.get_r_sym();
  const uint32_t r_offset = reloc.get_r_offset();
  const bool is_ifunc = lsym.get_st_type() == elf::STT_GNU_IFUNC;
  // A local IFUNC's PLT entry is made before the type is checked, so it is made even when the type
  // is then rejected.
  if (is_ifunc && this->reloc_needs_plt_for_ifunc(object, r_type))
    target->make_local_ifunc_plt_entry(symtab, layout, object, r_sym);

  // Codes above R_ARM_TLS_LE32 are not handled by this scanner at all.
  if (r_type > elf::R_ARM_TLS_LE32)
    {
      object->error(_("unsupported reloc %u against local symbol"), r_type);
      return;
    }

  // Against a local symbol these need nothing from the scan: relative values are fixed at link
  // time, markers carry no value, and branches get any stub from the stub scan.
  switch (r_type)
    {
    case elf::R_ARM_NONE:
    case elf::R_ARM_REL32:
    case elf::R_ARM_LDR_PC_G0:
    case elf::R_ARM_SBREL32:
    case elf::R_ARM_THM_CALL:
    case elf::R_ARM_THM_PC8:
    case elf::R_ARM_BASE_PREL:
    case elf::R_ARM_PLT32:
    case elf::R_ARM_CALL:
    case elf::R_ARM_JUMP24:
    case elf::R_ARM_THM_JUMP24:
    case elf::R_ARM_SBREL31:
    case elf::R_ARM_V4BX:
    case elf::R_ARM_PREL31:
    case elf::R_ARM_MOVW_PREL_NC:
    case elf::R_ARM_MOVT_PREL:
    case elf::R_ARM_THM_MOVW_PREL_NC:
    case elf::R_ARM_THM_MOVT_PREL:
    case elf::R_ARM_THM_JUMP19:
    case elf::R_ARM_THM_JUMP6:
    case elf::R_ARM_THM_ALU_PREL_11_0:
    case elf::R_ARM_THM_PC12:
    case elf::R_ARM_REL32_NOI:
    case elf::R_ARM_GNU_VTENTRY:
    case elf::R_ARM_GNU_VTINHERIT:
    case elf::R_ARM_THM_JUMP11:
    case elf::R_ARM_THM_JUMP8:
      return;

    // In PIC output the word must move with the load address, so it gets R_ARM_RELATIVE; an
    // SHN_ABS symbol's value does not move and needs none.
    case elf::R_ARM_ABS32:
    case elf::R_ARM_ABS32_NOI:
      if (output_is_pic() && !local_is_absolute(object, r_sym, lsym))
        target->rel_dyn_section(layout)->add_local_relative(object, r_sym, elf::R_ARM_RELATIVE,
                                                            output_section, data_shndx,
                                                            r_offset, is_ifunc);
      return;

    // These fields are narrower than a word or split across an instruction, so R_ARM_RELATIVE
    // cannot fix them; in PIC output the type itself is emitted as the dynamic reloc, and
    // check_non_pic reports it, as none of these types is on its list.
    case elf::R_ARM_ABS16:
    case elf::R_ARM_ABS12:
    case elf::R_ARM_THM_ABS5:
    case elf::R_ARM_ABS8:
    case elf::R_ARM_BASE_ABS:
    case elf::R_ARM_MOVW_ABS_NC:
    case elf::R_ARM_MOVT_ABS:
    case elf::R_ARM_THM_MOVW_ABS_NC:
    case elf::R_ARM_THM_MOVT_ABS:
      if (output_is_pic())
        {
          this->check_non_pic(object, r_type);
          typename Target_type::Reloc_section* rel_dyn = target->rel_dyn_section(layout);
          // A section symbol has no dynamic symbol of its own, so the reloc is made against its
          // section, which must be an ordinary one.
          if (lsym.get_st_type() == elf::STT_SECTION)
            {
              bool is_ordinary;
              unsigned int shndx = relocate_internal::local_symbol_shndx(object, r_sym, lsym,
                                                                         &is_ordinary);
              if (!is_ordinary)
                {
                  object->error(_("section symbol %u has bad shndx %u"), r_sym, shndx);
                  return;
                }
              rel_dyn->add_local_section_symbol(object, shndx, r_type, output_section,
                                                data_shndx, r_offset);
            }
          else
            rel_dyn->add_local(object, r_sym, r_type, output_section, data_shndx, r_offset);
        }
      return;

    // Dynamic-only types in an object are errors; TARGET1 or TARGET2 arrive here only when the
    // option maps them to themselves.
    case elf::R_ARM_COPY:
    case elf::R_ARM_GLOB_DAT:
    case elf::R_ARM_JUMP_SLOT:
    case elf::R_ARM_RELATIVE:
    case elf::R_ARM_TARGET1:
    case elf::R_ARM_TARGET2:
      object->error(_("unexpected reloc %u in object file"), r_type);
      return;

    // The value is measured from the GOT origin, so the GOT must exist even though no entry is
    // made.
    case elf::R_ARM_GOTOFF32:
    case elf::R_ARM_GOTOFF12:
      target->got_section(symtab, layout);
      return;

    case elf::R_ARM_GOT_BREL:
    case elf::R_ARM_GOT_PREL:
      {
        Arm_output_data_got<big_endian>* got = target->got_section(symtab, layout);
        // The RELATIVE reloc is added only when add_local_entry reports a new entry, so a symbol
        // referenced many times gets one; in PIC output the entry holds an address that moves with
        // the load address, unless the symbol is absolute.
        if (got->add_local_entry(object, r_sym, GOT_TYPE_STANDARD) && output_is_pic()
            && !local_is_absolute(object, r_sym, lsym))
          target->rel_dyn_section(layout)->add_local_relative(
              object, r_sym, elf::R_ARM_RELATIVE, got,
              object->local_got_offset(r_sym, GOT_TYPE_STANDARD, 0));
        return;
      }

    // A general-dynamic pair of GOT words: module index, then offset in that module's TLS block.
    // In a static link the first word is the constant 1, and the offset is filled by a static
    // DTPOFF32 on the second; were the pair at offsets 8 and 12, the local's GOT offset is set to
    // 8 and the reloc goes at 12. The has-offset test makes this happen once per symbol.
    case elf::R_ARM_TLS_GD32:
      {
        Arm_output_data_got<big_endian>* got = target->got_section(symtab, layout);
        bool is_ordinary;
        unsigned int shndx = relocate_internal::local_symbol_shndx(object, r_sym, lsym,
                                                                   &is_ordinary);
        if (!is_ordinary)
          {
            object->error(_("local symbol %u has bad shndx %u"), r_sym, shndx);
            return;
          }
        if (doing_static())
          {
            if (!object->local_has_got_offset(r_sym, GOT_TYPE_TLS_PAIR, 0))
              {
                unsigned int offset = got->add_constant_entry(1);
                unsigned int second = got->add_constant_entry(0);
                object->set_local_got_offset(r_sym, GOT_TYPE_TLS_PAIR, offset, 0);
                got->add_static_reloc(second, elf::R_ARM_TLS_DTPOFF32, object, r_sym);
              }
          }
        else
          got->add_local_pair_with_reloc(object, r_sym, shndx, GOT_TYPE_TLS_PAIR,
                                         target->rel_dyn_section(layout),
                                         elf::R_ARM_TLS_DTPMOD32);
        return;
      }

    case elf::R_ARM_TLS_LDM32:
      // One module-index GOT entry serves every local-dynamic reference of the object.
      target->got_mod_index_entry(symtab, layout, object);
      return;

    case elf::R_ARM_TLS_LDO32:
      // The offset within the module needs no GOT entry or dynamic reloc; the relocator adds it
      // directly.
      return;

    // Initial-exec uses the static TLS block, which set_has_static_tls records. A static link
    // fills the GOT entry with a static TPOFF32 once per symbol; a dynamic link leaves it to a
    // dynamic TPOFF32.
    case elf::R_ARM_TLS_IE32:
      {
        layout->set_has_static_tls();
        Arm_output_data_got<big_endian>* got = target->got_section(symtab, layout);
        if (doing_static())
          {
            if (!object->local_has_got_offset(r_sym, GOT_TYPE_TLS_OFFSET, 0))
              {
                got->add_local_entry(object, r_sym, GOT_TYPE_TLS_OFFSET);
                got->add_static_reloc(object->local_got_offset(r_sym, GOT_TYPE_TLS_OFFSET, 0),
                                      elf::R_ARM_TLS_TPOFF32, object, r_sym);
              }
          }
        else
          got->add_local_entry_with_reloc(object, r_sym, GOT_TYPE_TLS_OFFSET,
                                          target->rel_dyn_section(layout),
                                          elf::R_ARM_TLS_TPOFF32);
        return;
      }

    case elf::R_ARM_TLS_LE32:
      // In an executable the offset is applied at link time; a shared output needs a dynamic
      // TPOFF32 against the symbol itself.
      layout->set_has_static_tls();
      if (output_is_shared())
        {
          // A section symbol has no dynamic symbol to carry the offset.
          if (lsym.get_st_type() == elf::STT_SECTION)
            {
              object->error(_("unsupported reloc %u against local section symbol in shared "
                              "output"),
                            r_type);
              return;
            }
          target->rel_dyn_section(layout)->add_local(object, r_sym, elf::R_ARM_TLS_TPOFF32,
                                                     output_section, data_shndx, r_offset);
        }
      return;

    default:
      // Reached by any code up to R_ARM_TLS_LE32 that no case names.
      object->error(_("unsupported reloc %u against local symbol"), r_type);
      return;
    }
}

template<bool big_endian>
void
Arm_scanner<big_endian>::global(Global_symbol_table* symtab, Output_layout* layout,
                                Target_type* target, Sized_relobj_file<32, big_endian>* object,
                                unsigned int data_shndx, Output_section* output_section,
                                const Reloc& reloc, unsigned int r_type, Global_symbol* gsym)
{
  // A reference to _GLOBAL_OFFSET_TABLE_ by name makes the GOT exist; the string compare is
  // skipped once got_plt_section() is non-null.
  if (target->got_plt_section() == nullptr
      && std::strcmp(gsym->name(), "_GLOBAL_OFFSET_TABLE_") == 0)
    target->got_section(symtab, layout);

  // An IFUNC's PLT entry is made at most once, as has_plt_offset guards it.
  if (gsym->type() == elf::STT_GNU_IFUNC && this->reloc_needs_plt_for_ifunc(object, r_type)
      && !gsym->has_plt_offset())
    target->make_plt_entry(symtab, layout, gsym);

  r_type = map_target_relocs(target, r_type);
  if (r_type > elf::R_ARM_TLS_LE32)
    {
      object->error(_("unsupported reloc %u against global symbol %s"), r_type,
                    gsym->display_name().c_str());
      return;
    }

  const uint32_t r_offset = reloc.get_r_offset();
  Sized_symbol<32>* ssym = symtab->get_sized_symbol<32>(gsym);
  // Reference flags of the mapped type, used by requires_dynamic_reloc and the generic checks.
  const int flags = arm_reloc_reference_flags(r_type);

  switch (r_type)
    {
    case elf::R_ARM_NONE:
    case elf::R_ARM_V4BX:
    case elf::R_ARM_GNU_VTENTRY:
    case elf::R_ARM_GNU_VTINHERIT:
      return;

    case elf::R_ARM_ABS32:
    case elf::R_ARM_ABS16:
    case elf::R_ARM_ABS12:
    case elf::R_ARM_THM_ABS5:
    case elf::R_ARM_ABS8:
    case elf::R_ARM_BASE_ABS:
    case elf::R_ARM_MOVW_ABS_NC:
    case elf::R_ARM_MOVT_ABS:
    case elf::R_ARM_THM_MOVW_ABS_NC:
    case elf::R_ARM_THM_MOVT_ABS:
    case elf::R_ARM_ABS32_NOI:
      {
        // An absolute reference to a function may need the PLT entry as the symbol's address; in
        // an executable a shared-object function is also marked with set_needs_dynsym_value.
        if (symbol_needs_plt_entry(gsym))
          {
            if (!gsym->has_plt_offset())
              target->make_plt_entry(symtab, layout, gsym);
            if (gsym->is_from_dynobj() && !output_is_shared())
              gsym->set_needs_dynsym_value();
          }
        // When no dynamic reloc is needed the relocator applies the field at link time.
        if (!gsym->requires_dynamic_reloc(flags))
          return;
        const bool is_word = r_type == elf::R_ARM_ABS32 || r_type == elf::R_ARM_ABS32_NOI;
        // Three outcomes in order: a copy reloc for shared-object data in non-PIC output; RELATIVE
        // for a word that binds locally; otherwise the type itself as a dynamic reloc, reported by
        // check_non_pic if the loader cannot apply it.
        if (!output_is_pic() && may_need_copy_reloc(gsym, false))
          target->copy_relocs().copy_or_defer(symtab, layout, ssym, object, data_shndx,
                                              output_section, r_type, r_offset, 0,
                                              target->rel_dyn_section(layout));
        // A word that binds locally moves with the load address; for an
        // indirect function it holds the PLT entry, the one address that
        // every reference of the output sees.
        else if (is_word && gsym->binds_locally(false))
          target->rel_dyn_section(layout)->add_global_relative(
              gsym, elf::R_ARM_RELATIVE, output_section, object, data_shndx, r_offset);
        else
          {
            this->check_non_pic(object, r_type);
            target->rel_dyn_section(layout)->add_global(gsym, r_type, output_section, object,
                                                        data_shndx, r_offset);
          }
        return;
      }

    case elf::R_ARM_GOTOFF32:
    // Only the GOT origin is needed, as for a local symbol.
    case elf::R_ARM_GOTOFF12:
      target->got_section(symtab, layout);
      return;

    case elf::R_ARM_REL32:
    case elf::R_ARM_LDR_PC_G0:
    case elf::R_ARM_SBREL32:
    case elf::R_ARM_THM_PC8:
    case elf::R_ARM_BASE_PREL:
    case elf::R_ARM_MOVW_PREL_NC:
    case elf::R_ARM_MOVT_PREL:
    case elf::R_ARM_THM_MOVW_PREL_NC:
    case elf::R_ARM_THM_MOVT_PREL:
    case elf::R_ARM_THM_ALU_PREL_11_0:
    case elf::R_ARM_THM_PC12:
    case elf::R_ARM_REL32_NOI:
      // A static link never needs dynamic relocs; otherwise the reference flags decide.
      if (doing_static() || !gsym->requires_dynamic_reloc(flags))
        return;
      // Only an executable may copy the data into itself; otherwise the type itself becomes the
      // dynamic reloc.
      if (output_is_executable() && may_need_copy_reloc(gsym, true))
        target->copy_relocs().copy_or_defer(symtab, layout, ssym, object, data_shndx,
                                            output_section, r_type, r_offset, 0,
                                            target->rel_dyn_section(layout));
      else
        {
          this->check_non_pic(object, r_type);
          target->rel_dyn_section(layout)->add_global(gsym, r_type, output_section, object,
                                                      data_shndx, r_offset);
        }
      return;

    case elf::R_ARM_THM_CALL:
    case elf::R_ARM_PLT32:
    case elf::R_ARM_CALL:
    case elf::R_ARM_JUMP24:
    case elf::R_ARM_THM_JUMP24:
    case elf::R_ARM_SBREL31:
    case elf::R_ARM_PREL31:
    case elf::R_ARM_THM_JUMP19:
    case elf::R_ARM_THM_JUMP6:
    case elf::R_ARM_THM_JUMP11:
    case elf::R_ARM_THM_JUMP8:
      // A branch needs no PLT entry when the target's value is known at link time, or when it is
      // defined here, not common, not from a shared object and not preemptible; otherwise one
      // entry is made, once.
      if (gsym->link_time_value_known())
        return;
      if (gsym->is_defined() && !gsym->is_from_dynobj() && !gsym->is_common()
          && !gsym->is_preemptible())
        return;
      if (!gsym->has_plt_offset())
        target->make_plt_entry(symtab, layout, gsym);
      return;

    case elf::R_ARM_COPY:
    case elf::R_ARM_GLOB_DAT:
    case elf::R_ARM_JUMP_SLOT:
    case elf::R_ARM_RELATIVE:
    case elf::R_ARM_TARGET1:
    case elf::R_ARM_TARGET2:
      object->error(_("unexpected reloc %u in object file"), r_type);
      return;

    case elf::R_ARM_GOT_BREL:
    case elf::R_ARM_GOT_ABS:
    case elf::R_ARM_GOT_PREL:
      {
        Arm_output_data_got<big_endian>* got = target->got_section(symtab, layout);
        // Known at link time: the entry holds the value itself (for an IFUNC, the PLT address) and
        // needs no dynamic reloc.
        if (gsym->link_time_value_known())
          {
            if (gsym->type() == elf::STT_GNU_IFUNC)
              got->add_global_plt_entry(gsym, GOT_TYPE_STANDARD);
            else
              got->add_global_entry(gsym, GOT_TYPE_STANDARD);
            return;
          }
        // When the loader must fill the entry (symbol undefined, from a shared object,
        // preemptible, or protected in shared output and not an IFUNC), it gets GLOB_DAT.
        if (gsym->is_undefined() || gsym->is_from_dynobj() || gsym->is_preemptible()
            || (gsym->visibility() == elf::STV_PROTECTED && output_is_shared()
                && gsym->type() != elf::STT_GNU_IFUNC))
          {
            got->add_global_entry_with_reloc(gsym, GOT_TYPE_STANDARD,
                                             target->rel_dyn_section(layout),
                                             elf::R_ARM_GLOB_DAT);
            return;
          }
        bool is_new = gsym->type() == elf::STT_GNU_IFUNC
                          ? got->add_global_plt_entry(gsym, GOT_TYPE_STANDARD)
                          : got->add_global_entry(gsym, GOT_TYPE_STANDARD);
        // Otherwise the entry is filled at link time, and only a new entry whose value moves with
        // the load address also gets RELATIVE.
        if (is_new && local_value_moves(gsym))
          target->rel_dyn_section(layout)->add_global_relative(
              gsym, elf::R_ARM_RELATIVE, got, gsym->got_offset(GOT_TYPE_STANDARD));
        return;
      }

    case elf::R_ARM_TLS_GD32:
      {
        Arm_output_data_got<big_endian>* got = target->got_section(symtab, layout);
        // Dynamic link: the pair gets both DTPMOD32 and DTPOFF32 relocs. Static: the same constant
        // 1 and static DTPOFF32 as for a local symbol, once per symbol.
        if (!doing_static())
          got->add_global_pair_with_relocs(gsym, GOT_TYPE_TLS_PAIR,
                                           target->rel_dyn_section(layout),
                                           elf::R_ARM_TLS_DTPMOD32, elf::R_ARM_TLS_DTPOFF32);
        else if (!gsym->has_got_offset(GOT_TYPE_TLS_PAIR))
          {
            unsigned int offset = got->add_constant_entry(1);
            unsigned int second = got->add_constant_entry(0);
            gsym->set_got_offset(GOT_TYPE_TLS_PAIR, offset);
            got->add_static_reloc(second, elf::R_ARM_TLS_DTPOFF32, gsym);
          }
        return;
      }

    case elf::R_ARM_TLS_LDM32:
      // The object's single module-index entry, as for locals.
      target->got_mod_index_entry(symtab, layout, object);
      return;

    case elf::R_ARM_TLS_LDO32:
      // The offset is applied at relocate time; nothing is made.
      return;

    case elf::R_ARM_TLS_IE32:
      {
        layout->set_has_static_tls();
        Arm_output_data_got<big_endian>* got = target->got_section(symtab, layout);
        // Dynamic: the entry is filled by a dynamic TPOFF32. Static: one GOT entry per symbol with
        // a static TPOFF32 on it.
        if (!doing_static())
          got->add_global_entry_with_reloc(gsym, GOT_TYPE_TLS_OFFSET,
                                           target->rel_dyn_section(layout),
                                           elf::R_ARM_TLS_TPOFF32);
        else if (!gsym->has_got_offset(GOT_TYPE_TLS_OFFSET))
          {
            got->add_global_entry(gsym, GOT_TYPE_TLS_OFFSET);
            got->add_static_reloc(gsym->got_offset(GOT_TYPE_TLS_OFFSET),
                                  elf::R_ARM_TLS_TPOFF32, gsym);
          }
        return;
      }

    case elf::R_ARM_TLS_LE32:
      layout->set_has_static_tls();
      // Shared output leaves the offset to a dynamic TPOFF32 against the symbol; an executable
      // applies it at link time.
      if (output_is_shared())
        target->rel_dyn_section(layout)->add_global(gsym, elf::R_ARM_TLS_TPOFF32,
                                                    output_section, object, data_shndx,
                                                    r_offset);
      return;

    default:
      // Reached by any code up to R_ARM_TLS_LE32 that no case names.
      object->error(_("unsupported reloc %u against global symbol %s"), r_type,
                    gsym->display_name().c_str());
      return;
    }
}

template<bool big_endian>
void
Target_arm<big_endian>::scan_section_relocs(Global_symbol_table* symtab, Output_layout* layout,
                                            Sized_relobj_file<32, big_endian>* object,
                                            unsigned int data_shndx, unsigned int sh_type,
                                            const unsigned char* prelocs, size_t reloc_count,
                                            Output_section* output_section,
                                            bool offsets_need_mapping, size_t local_symbol_count,
                                            const unsigned char* plocal_symbols)
{
  // Non-REL sections are refused by the helper; the generic scan then drives Arm_scanner's local
  // and global hooks for each section's relocations.
  if (reject_reloc_section(object, sh_type, elf::SHT_REL))
    return;
  scan_relocs<32, big_endian, Target_arm<big_endian>, Arm_scanner<big_endian>, elf::SHT_REL>(
      symtab, layout, this, object, data_shndx, prelocs, reloc_count, output_section,
      offsets_need_mapping, local_symbol_count, plocal_symbols);
}

// Where a branch goes when it needs a stub: the relocation stub that the
// relaxation made for it in the stub table of the branch's section. The
// kind is chosen from the same destination the stub scan used, so the scan's
// stub is the one found.
template<bool big_endian>
class Arm_stub_redirect
{
 public:
  // MISSING points at the caller's flag, set when a stub should exist but cannot be used.
  Arm_stub_redirect(Arm_relobj<big_endian>* object, unsigned int shndx,
                    const Global_symbol* gsym, unsigned int r_sym, bool* missing)
    : object_(object), shndx_(shndx), gsym_(gsym), r_sym_(r_sym), missing_(missing)
  {}

  // The destination is rebuilt as S + A plus the pipeline offset: 8 for ARM branch types, 4 for
  // Thumb ones. With S 0x9000 and an ARM BL addend of -8 it is 0x9000. The stub kind comes from
  // the place, that destination and the Thumb state; no stub means false, and the encoder uses the
  // symbol directly.
  bool operator()(unsigned int r_type, uint32_t p, uint32_t s0, bool thumb, int32_t a,
                  uint32_t* ptarget, bool* ptarget_thumb) const
  {
    const bool arm_branch = (r_type == elf::R_ARM_CALL || r_type == elf::R_ARM_JUMP24
                             || r_type == elf::R_ARM_PLT32 || r_type == elf::R_ARM_XPC25);
    const uint32_t destination = s0 + static_cast<uint32_t>(a) + (arm_branch ? 8 : 4);
    const Stub_kind kind = Reloc_stub::stub_type_for_reloc(r_type, p, destination, thumb);
    if (kind == no_stub)
      return false;
    // The stub table of the branch's own section; the key must match the one the stub scan used,
    // so the kind, symbol, object, local index and addend all take part.
    Stub_table<big_endian>* table = this->object_->stub_table(this->shndx_);
    const Reloc_stub* stub = nullptr;
    if (table != nullptr)
      stub = table->find_reloc_stub(Reloc_stub::Key(kind, this->gsym_, this->object_,
                                                    this->r_sym_, a));
    // A missing stub, or a table with no address yet, sets the flag and returns false; the encoder
    // then tries the direct target, and an overflow there is reported as needing a stub.
    if (stub == nullptr || !table->is_address_valid())
      {
        *this->missing_ = true;
        return false;
      }
    *ptarget = static_cast<uint32_t>(table->address()) + static_cast<uint32_t>(stub->offset())
               + static_cast<uint32_t>(a);
    *ptarget_thumb = stub->stub_template()->entry_in_thumb_mode();
    return true;
  }

 private:
  Arm_relobj<big_endian>* object_;
  unsigned int shndx_;
  const Global_symbol* gsym_;
  unsigned int r_sym_;
  bool* missing_;
};

// A stub's own branches go where they were made to go.
struct Arm_stub_no_redirect
{
  // Used when relocating a stub's own code, so its branches are never sent on to another stub.
  bool operator()(unsigned int, uint32_t, uint32_t, bool, int32_t, uint32_t*, bool*) const
  { return false; }
};

// The relocator.

template<bool big_endian>
class Arm_relocator
{
 public:
  typedef Target_arm<big_endian> Target_type;
  typedef Arm_relocate_functions<big_endian> Funcs;

  // Bytes each relocation patches, so that the loop hands over only
  // fields that lie inside their section.
  static unsigned int reloc_field_size(unsigned int r_type)
  {
    // A type the table does not know, or one with size 0, is taken as a four-byte field.
    const Arm_reloc_property* p = global_arm_reloc_properties == nullptr
                                      ? nullptr
                                      : global_arm_reloc_properties->get_reloc_property(r_type);
    if (p == nullptr || p->size() == 0)
      return 4;  // TARGET1/TARGET2 stand for word relocations
    return p->size();
  }

  // Word relocations against plain local symbols (no Thumb function, no
  // IFUNC), which debug, unwind and data sections are mostly made of, are
  // applied here in the loop; the rest go through the general path.
  bool relocate(const Relocate_context<32, big_endian>* context, unsigned int,
                Target_type* target, Output_section* output_section, size_t relnum,
                const unsigned char* preloc, const Sized_symbol<32>* gsym,
                const Local_symbol_value<32>* psymval, unsigned char* view, uint32_t address)
  {
    // Nothing to patch without a view; true tells the loop the relocation is handled.
    if (view == nullptr)
      return true;
    // Only local symbols take the short path, and never a stub's own relocation, which relnum -1
    // marks.
    if (gsym == nullptr && relnum != static_cast<size_t>(-1))
      {
        const elf::Rel<32, big_endian> reloc(preloc);
        const unsigned int r_type = reloc.get_r_type();
        // A Thumb function needs the T bit and an IFUNC its PLT address, neither of which the
        // short path applies, so both take the general path.
        if ((r_type == elf::R_ARM_ABS32 || r_type == elf::R_ARM_REL32
             || r_type == elf::R_ARM_PREL31)
            && !psymval->is_ifunc_symbol()
            && !static_cast<Arm_relobj<big_endian>*>(context->object)
                    ->local_symbol_is_thumb_function(reloc.get_r_sym()))
          {
            // Applied here and reported by the short path's own status handling; the general path
            // is skipped.
            relocate_local_word(context, r_type, output_section, relnum, reloc.get_r_offset(),
                                psymval, view, address);
            return true;
          }
      }
    // Everything else, including all global symbols and stub relocations, goes through the full
    // type switch.
    return relocate_general(context, target, output_section, relnum, preloc, gsym, psymval,
                            view, address);
  }

 private:
  static void relocate_local_word(const Relocate_context<32, big_endian>* context,
                                  unsigned int r_type, const Output_section* output_section,
                                  size_t relnum, uint64_t r_offset,
                                  const Local_symbol_value<32>* psymval, unsigned char* view,
                                  uint32_t address)
  {
    const Sized_relobj_file<32, big_endian>* object = context->object;
    // S + A for this relocation.
    auto sv = [psymval, object](int32_t a) -> uint32_t {
      if (psymval->has_output_value())
        return static_cast<uint32_t>(psymval->input_value()) + static_cast<uint32_t>(a);
      return static_cast<uint32_t>(psymval->value(object, static_cast<uint32_t>(a)));
    };
    Arm_reloc_status status;
    // T is always 0 here, as Thumb functions were sent to the general path; REL32 and PREL31 take
    // this relocation's address as the place.
    if (r_type == elf::R_ARM_ABS32)
      status = Funcs::abs32(view, sv, 0);
    else if (r_type == elf::R_ARM_REL32)
      status = Funcs::rel32(view, sv, 0, address);
    else
      status = Funcs::prel31(view, sv, 0, address);
    if (status != ARM_STATUS_OKAY)
      report_local_word_status(context, r_type, output_section, relnum, r_offset, status);
  }

  static void report_local_word_status(const Relocate_context<32, big_endian>* context,
                                       unsigned int r_type,
                                       const Output_section* output_section, size_t relnum,
                                       uint64_t r_offset, Arm_reloc_status status);

  bool relocate_general(const Relocate_context<32, big_endian>* context, Target_type* target,
                        Output_section* output_section, size_t relnum,
                        const unsigned char* preloc, const Sized_symbol<32>* gsym,
                        const Local_symbol_value<32>* psymval, unsigned char* view,
                        uint32_t address);

  static void report_status(const Relocate_context<32, big_endian>* context, size_t relnum,
                            uint64_t r_offset, Arm_reloc_status status,
                            const Arm_reloc_property* property,
                            const Output_section* output_section);
};

namespace
{

// Whether a static relocation is still written when the scan made a
// dynamic one.
bool
static_reloc_must_be_applied(const Global_symbol* gsym, unsigned int r_type, bool is_32bit,
                             const Output_section* output_section)
{
  // The generic test, given ARM reference flags; callers pass is_32bit true only for ABS32 and
  // ABS32_NOI.
  return should_apply_static_reloc(gsym, arm_reloc_reference_flags(r_type), is_32bit,
                                   output_section);
}

// The TCB is 8 bytes, rounded up to the TLS segment's largest alignment: alignment 4 gives 8, 16
// gives (8 + 15) & ~15 = 16, and 64 gives 64.
uint32_t
tls_tcb_size(const Output_layout* layout)
{
  Program_segment* tls = layout->tls_segment();
  // The LE32 path checks for a TLS segment before calling here, so a missing one is unreachable.
  if (tls == nullptr)
    quarn_unreachable();
  uint64_t align = tls->largest_alignment();
  if (align <= 8)
    return 8;
  return static_cast<uint32_t>((8 + align - 1) & ~(align - 1));
}

} // namespace

template<bool big_endian>
bool
Arm_relocator<big_endian>::relocate_general(const Relocate_context<32, big_endian>* context,
                                            Target_type* target,
                                            Output_section* output_section, size_t relnum,
                                            const unsigned char* preloc,
                                            const Sized_symbol<32>* gsym,
                                            const Local_symbol_value<32>* psymval,
                                            unsigned char* view, uint32_t address)
{
  elf::Rel<32, big_endian> reloc(preloc);
  const unsigned int r_sym = reloc.get_r_sym();
  // The mapped type drives the property lookup and the switch; the entry's own type stays in the
  // output.
  unsigned int r_type = map_target_relocs(target, reloc.get_r_type());
  Sized_relobj_file<32, big_endian>* object = context->object;
  const uint64_t r_offset = reloc.get_r_offset();

  const Arm_reloc_property* property
    = properties()->get_implemented_static_reloc_property(r_type);
  // An unimplemented type fails the link but returns true, leaving the field as it was.
  if (property == nullptr)
    {
      std::string name = properties()->reloc_name_in_error_message(r_type);
      report_error_at_location(context, relnum, r_offset, _("cannot relocate %s in object file"),
                               name.c_str());
      return true;
    }

  uint32_t thumb_bit = 0;
  Local_symbol_value<32> symval;
  bool weak_undefined_without_plt = false;
  bool have_got_offset = false;
  uint32_t got_offset = 0;
  // relnum -1 marks a stub's own relocation, whose symbol value already carries the Thumb bit in
  // bit 0.
  const bool is_stub = relnum == static_cast<size_t>(-1);

  // A relocation whose GOT entry, PLT entry or TLS segment the scan did not
  // make: the scan refused it, or never saw it (a section outside memory).
  auto unsupported = [&]() {
    if (gsym != nullptr)
      report_error_at_location(context, relnum, r_offset,
                               _("unsupported reloc %u against global symbol %s"), r_type,
                               gsym->display_name().c_str());
    else
      report_error_at_location(context, relnum, r_offset,
                               _("unsupported reloc %u against local symbol"), r_type);
    // True tells the loop the relocation is handled, so it is not retried.
    return true;
  };
  auto has_got_entry = [&](unsigned int type) {
    return gsym != nullptr ? gsym->has_got_offset(type)
                           : object->local_has_got_offset(r_sym, type, 0);
  };

  // GOT relocations take no Thumb bit and no PLT redirection. For BREL and PREL the entry's offset
  // is turned into a distance from the GOT origin: with got_size 0x20 and an entry at 0x8,
  // got_offset is -0x18 as an unsigned value, 0x18 bytes below got_org.
  if (property->uses_got_entry())
    {
      if (r_type == elf::R_ARM_GOT_BREL || r_type == elf::R_ARM_GOT_PREL)
        {
          if (!has_got_entry(GOT_TYPE_STANDARD))
            return unsupported();
          uint32_t offset;
          if (gsym != nullptr)
            offset = gsym->got_offset(GOT_TYPE_STANDARD);
          else
            offset = object->local_got_offset(r_sym, GOT_TYPE_STANDARD, 0);
          got_offset = offset - target->got_size();
          have_got_offset = true;
        }
    }
  else if (is_stub)
    thumb_bit = static_cast<uint32_t>(psymval->value(object, 0)) & 1;
  else if (gsym != nullptr)
    {
      // When the symbol resolves to its PLT entry, S becomes the PLT address and T stays 0.
      if (gsym->use_plt_offset(arm_reloc_reference_flags(r_type)))
        {
          symval.set_output_value(static_cast<uint32_t>(target->plt_address_for_global(gsym)));
          psymval = &symval;
        }
      else if (gsym->is_weak_undefined())
        weak_undefined_without_plt = true;
      else if (gsym->is_undefined() && property->uses_symbol())
        return true;
      else
        thumb_bit = (gsym->type() == elf::STT_ARM_TFUNC
                     || (gsym->type() == elf::STT_FUNC && !gsym->is_undefined()
                         && (psymval->value(object, 0) & 1) != 0))
                        ? 1
                        : 0;
    }
  else
    {
      Arm_relobj<big_endian>* arm_object = static_cast<Arm_relobj<big_endian>*>(object);
      thumb_bit = arm_object->local_symbol_is_thumb_function(r_sym) ? 1 : 0;
      // A local IFUNC with a PLT entry resolves to that entry, as a global one does.
      if (psymval->is_ifunc_symbol() && object->has_local_plt_entry(r_sym))
        {
          symval.set_output_value(
              static_cast<uint32_t>(target->plt_address_for_local(object, r_sym)));
          psymval = &symval;
        }
    }

  // For example a defined STT_FUNC at 0x8001 gives T 1 and S 0x8000 for a type that ORs T back.
  if (thumb_bit != 0 && property->uses_thumb_bit() && (psymval->value(object, 0) & 1) != 0)
    {
      // The formula ORs the bit back in; a Thumb function is a plain
      // address, never in a merged section.
      symval.set_output_value(static_cast<uint32_t>(psymval->value(object, 0)) & ~1U);
      psymval = &symval;
    }

  // S + A for this relocation.
  auto sv = [psymval, object](int32_t a) -> uint32_t {
    return static_cast<uint32_t>(psymval->value(object, static_cast<uint32_t>(a)));
  };

  // B(S), the start of the segment or section the symbol is defined relative to; it stays 0 for
  // other origins.
  uint32_t sym_origin = 0;
  // The origin of GOT-relative values is the address of got_plt_section(), or 0 when none exists.
  const uint32_t got_org = target->got_plt_section() != nullptr
                               ? static_cast<uint32_t>(target->got_plt_section()->address())
                               : 0;
  if (property->uses_symbol_base())
    {
      // For a local symbol BASE_ABS uses the GOT origin; every other local symbol gets base 0.
      if (r_type == elf::R_ARM_BASE_ABS && gsym == nullptr)
        sym_origin = got_org;
      else if (gsym == nullptr)
        sym_origin = 0;
      else if (gsym->origin() == origin_output_segment)
        sym_origin = static_cast<uint32_t>(gsym->output_segment()->vaddr());
      else if (gsym->origin() == origin_output_data)
        sym_origin = static_cast<uint32_t>(gsym->output_data()->address());
    }

  uint32_t base = 0;
  // The base subtracted by PC-, GOT- and base-relative types: P, P rounded down to 4 bytes (0x8006
  // gives 0x8004), the GOT origin or B(S); TLS and absolute types use 0. Any other base from the
  // table is unreachable.
  switch (property->relative_address_base())
    {
    case Arm_reloc_property::RAB_NONE:
    case Arm_reloc_property::RAB_TLS:
    case Arm_reloc_property::RAB_tp:
      break;
    case Arm_reloc_property::RAB_B_S:
      base = sym_origin;
      break;
    case Arm_reloc_property::RAB_GOT_ORG:
      base = got_org;
      break;
    case Arm_reloc_property::RAB_P:
      base = address;
      break;
    case Arm_reloc_property::RAB_Pa:
      base = address & ~3U;
      break;
    default:
      quarn_unreachable();
    }

  // The symbol the static-versus-dynamic checks test, null for a local.
  const Global_symbol* gbase = gsym;
  const bool relocatable = opts().relocatable();
  Arm_reloc_status status = ARM_STATUS_OKAY;
  bool thumb_blx_to_thumb = false;
  bool jump19_to_arm = false;
  bool stub_missing = false;
  // Built once per relocation but consulted only by the ARM and Thumb branch cases.
  const Arm_stub_redirect<big_endian> redirect(static_cast<Arm_relobj<big_endian>*>(object),
                                               context->data_section_index, gsym, r_sym,
                                               &stub_missing);

  switch (r_type)
    {
    // These leave the field untouched.
    case elf::R_ARM_NONE:
    case elf::R_ARM_PC24:
    case elf::R_ARM_TLS_GOTDESC:
    case elf::R_ARM_GNU_VTENTRY:
    case elf::R_ARM_GNU_VTINHERIT:
      break;

    case elf::R_ARM_ABS8:
      // Absolute fields are written only when the generic check, given the reference flags, the
      // field width and the section, says the static value still goes in.
      if (static_reloc_must_be_applied(gbase, r_type, false, output_section))
        status = Funcs::abs8(view, sv);
      break;
    case elf::R_ARM_ABS16:
      if (static_reloc_must_be_applied(gbase, r_type, false, output_section))
        status = Funcs::abs16(view, sv);
      break;
    case elf::R_ARM_ABS32:
      if (static_reloc_must_be_applied(gbase, r_type, true, output_section))
        status = Funcs::abs32(view, sv, thumb_bit);
      break;
    case elf::R_ARM_ABS32_NOI:
      if (static_reloc_must_be_applied(gbase, r_type, true, output_section))
        status = Funcs::abs32(view, sv, 0);
      break;
    case elf::R_ARM_REL32:
      status = Funcs::rel32(view, sv, thumb_bit, address);
      break;
    case elf::R_ARM_GOTOFF32:
      // The place is the GOT origin: S + A - GOT_ORG, with T.
      status = Funcs::rel32(view, sv, thumb_bit, got_org);
      break;
    case elf::R_ARM_PREL31:
      status = Funcs::prel31(view, sv, thumb_bit, address);
      break;
    case elf::R_ARM_BASE_ABS:
      if (static_reloc_must_be_applied(gbase, r_type, false, output_section))
        status = Funcs::add_to_word(view, sym_origin);
      break;
    case elf::R_ARM_BASE_PREL:
      // A local symbol's base is the GOT origin, as for R_ARM_BASE_ABS.
      status = Funcs::add_to_word(view, (gsym == nullptr ? got_org : sym_origin) - address);
      break;
    case elf::R_ARM_GOT_BREL:
      if (!have_got_offset)
        quarn_unreachable();
      // Adds GOT(S) - GOT_ORG to the addend already in the word.
      status = Funcs::add_to_word(view, got_offset);
      break;
    case elf::R_ARM_GOT_PREL:
      if (!have_got_offset)
        quarn_unreachable();
      // The entry's address relative to the place: with got_org 0x10000, got_offset -0x18 and P
      // 0x8000, the word grows by 0x7FE8.
      status = Funcs::add_to_word(view, got_org + got_offset - address);
      break;

    case elf::R_ARM_ABS12:
      if (static_reloc_must_be_applied(gbase, r_type, false, output_section))
        status = Funcs::abs12(view, sv);
      break;
    case elf::R_ARM_MOVW_ABS_NC:
      if (static_reloc_must_be_applied(gbase, r_type, false, output_section))
        status = Funcs::movw(view, sv, thumb_bit, 0, property->checks_overflow());
      break;
    case elf::R_ARM_MOVT_ABS:
      if (static_reloc_must_be_applied(gbase, r_type, false, output_section))
        status = Funcs::movt(view, sv, 0);
      break;
    case elf::R_ARM_MOVW_PREL_NC:
    case elf::R_ARM_MOVW_BREL_NC:
    case elf::R_ARM_MOVW_BREL:
      // The base from the property switch above makes these PC- or base-relative.
      status = Funcs::movw(view, sv, thumb_bit, base, property->checks_overflow());
      break;
    case elf::R_ARM_MOVT_PREL:
    case elf::R_ARM_MOVT_BREL:
      status = Funcs::movt(view, sv, base);
      break;
    case elf::R_ARM_THM_MOVW_ABS_NC:
      if (static_reloc_must_be_applied(gbase, r_type, false, output_section))
        status = Funcs::thm_movw(view, sv, thumb_bit, 0, false);
      break;
    case elf::R_ARM_THM_MOVT_ABS:
      if (static_reloc_must_be_applied(gbase, r_type, false, output_section))
        status = Funcs::thm_movt(view, sv, 0);
      break;
    case elf::R_ARM_THM_MOVW_PREL_NC:
    case elf::R_ARM_THM_MOVW_BREL_NC:
    case elf::R_ARM_THM_MOVW_BREL:
      status = Funcs::thm_movw(view, sv, thumb_bit, base, property->checks_overflow());
      break;
    case elf::R_ARM_THM_MOVT_PREL:
    case elf::R_ARM_THM_MOVT_BREL:
      status = Funcs::thm_movt(view, sv, base);
      break;
    case elf::R_ARM_THM_ALU_PREL_11_0:
      status = Funcs::thm_alu_prel_11_0(view, sv, thumb_bit, address);
      break;
    case elf::R_ARM_THM_PC12:
      status = Funcs::thm_pc12(view, sv, address);
      break;

    case elf::R_ARM_THM_ABS5:
      if (static_reloc_must_be_applied(gbase, r_type, false, output_section))
        status = Funcs::thm_abs5(view, sv);
      break;
    case elf::R_ARM_THM_PC8:
      status = Funcs::thm_pc8(view, sv, address);
      break;
    case elf::R_ARM_THM_JUMP6:
      status = Funcs::thm_jump6(view, sv, address);
      break;
    case elf::R_ARM_THM_JUMP8:
      status = Funcs::thm_jump8(view, sv, address);
      break;
    case elf::R_ARM_THM_JUMP11:
      status = Funcs::thm_jump11(view, sv, address);
      break;

    case elf::R_ARM_ALU_PC_G0_NC:
    case elf::R_ARM_ALU_PC_G0:
    case elf::R_ARM_ALU_PC_G1_NC:
    case elf::R_ARM_ALU_PC_G1:
    case elf::R_ARM_ALU_PC_G2:
    case elf::R_ARM_ALU_SB_G0_NC:
    case elf::R_ARM_ALU_SB_G0:
    case elf::R_ARM_ALU_SB_G1_NC:
    case elf::R_ARM_ALU_SB_G1:
    case elf::R_ARM_ALU_SB_G2:
      // The property gives which group, 0 to 2, this relocation fills; any other index is
      // unreachable.
      if (property->group_index() < 0 || property->group_index() > 2)
        quarn_unreachable();
      status = Funcs::arm_grp_alu(view, sv, property->group_index(), thumb_bit, base,
                                  property->checks_overflow());
      break;
    case elf::R_ARM_LDR_PC_G0:
    case elf::R_ARM_LDR_PC_G1:
    case elf::R_ARM_LDR_PC_G2:
    case elf::R_ARM_LDR_SB_G0:
    case elf::R_ARM_LDR_SB_G1:
    case elf::R_ARM_LDR_SB_G2:
      if (property->group_index() < 0 || property->group_index() > 2)
        quarn_unreachable();
      status = Funcs::arm_grp_ldr(view, sv, property->group_index(), base);
      break;
    case elf::R_ARM_LDRS_PC_G0:
    case elf::R_ARM_LDRS_PC_G1:
    case elf::R_ARM_LDRS_PC_G2:
    case elf::R_ARM_LDRS_SB_G0:
    case elf::R_ARM_LDRS_SB_G1:
    case elf::R_ARM_LDRS_SB_G2:
      if (property->group_index() < 0 || property->group_index() > 2)
        quarn_unreachable();
      status = Funcs::arm_grp_ldrs(view, sv, property->group_index(), base);
      break;
    case elf::R_ARM_LDC_PC_G0:
    case elf::R_ARM_LDC_PC_G1:
    case elf::R_ARM_LDC_PC_G2:
    case elf::R_ARM_LDC_SB_G0:
    case elf::R_ARM_LDC_SB_G1:
    case elf::R_ARM_LDC_SB_G2:
      if (property->group_index() < 0 || property->group_index() > 2)
        quarn_unreachable();
      status = Funcs::arm_grp_ldc(view, sv, property->group_index(), base);
      break;

    case elf::R_ARM_V4BX:
      // Mode 0 leaves the instruction as it is; otherwise it is rewritten, to a stub branch in
      // mode 2 when the register is not the PC, or by the v4bx encoder.
      if (opts().fix_v4bx_mode() != 0)
        {
          typedef elf::Swap<32, big_endian> S32;
          const uint32_t w = S32::readval(view);
          const uint32_t reg = w & 0xf;
          if (opts().fix_v4bx_mode() == 2 && (w & 0x0ffffff0U) == 0x012fff10U && reg != 15)
            {
              // A branch, under the instruction's own condition, to the
              // interworking stub of the register.
              Arm_relobj<big_endian>* arm_object = static_cast<Arm_relobj<big_endian>*>(object);
              Stub_table<big_endian>* table = arm_object->stub_table(context->data_section_index);
              const Arm_v4bx_stub* stub = table != nullptr ? table->find_arm_v4bx_stub(reg)
                                                           : nullptr;
              // No table, no stub for this register, or a table with no address yet: the
              // relocation is reported as needing a stub.
              if (stub == nullptr || !table->is_address_valid())
                status = ARM_STATUS_NEEDS_VENEER;
              else
                {
                  // The branch offset is the stub's address minus P + 8: a stub at 0x20010 from P
                  // 0x8000 gives 0x18008, stored shifted right by two as 0x6002 in the low 24
                  // bits, with the instruction's condition nibble kept.
                  const uint32_t offset = static_cast<uint32_t>(table->address())
                                          + static_cast<uint32_t>(stub->offset()) - 8 - address;
                  S32::writeval(view, (w & 0xf0000000U) | 0x0a000000U
                                          | ((offset >> 2) & 0x00ffffffU));
                  // The offset must fit in 26 signed bits, so the stub must lie within 32 MB
                  // either side.
                  if (!arm_reloc_internal::fits_signed(static_cast<int32_t>(offset), 26))
                    status = ARM_STATUS_OVERFLOW;
                }
            }
          else
            status = Funcs::v4bx(view);
        }
      break;

    case elf::R_ARM_PLT32:
    case elf::R_ARM_CALL:
    case elf::R_ARM_JUMP24:
    case elf::R_ARM_XPC25:
      // A branch to a global symbol with no PLT entry, no link-time value and no local
      // non-preemptible definition was refused or never seen by the scan.
      if (gsym != nullptr && !gsym->has_plt_offset() && !gsym->link_time_value_known()
          && !(gsym->is_defined() && !gsym->is_from_dynobj() && !gsym->is_preemptible()))
        return unsupported();
      // A stub's own branch is encoded without redirection, so it never goes to another stub.
      if (is_stub)
        status = Funcs::arm_branch(view, r_type, sv,
                                   static_cast<uint32_t>(psymval->value(object, 0)), address,
                                   thumb_bit, weak_undefined_without_plt, target->branch_arch(),
                                   relocatable, Arm_stub_no_redirect());
      else
        status = Funcs::arm_branch(view, r_type, sv,
                                   static_cast<uint32_t>(psymval->value(object, 0)), address,
                                   thumb_bit, weak_undefined_without_plt, target->branch_arch(),
                                   relocatable, redirect);
      break;
    case elf::R_ARM_THM_CALL:
    case elf::R_ARM_THM_XPC22:
    case elf::R_ARM_THM_JUMP24:
      if (is_stub)
        status = Funcs::thumb_branch(view, r_type, sv,
                                     static_cast<uint32_t>(psymval->value(object, 0)), address,
                                     thumb_bit, weak_undefined_without_plt,
                                     target->branch_arch(), relocatable, &thumb_blx_to_thumb,
                                     Arm_stub_no_redirect());
      else
        status = Funcs::thumb_branch(view, r_type, sv,
                                     static_cast<uint32_t>(psymval->value(object, 0)), address,
                                     thumb_bit, weak_undefined_without_plt,
                                     target->branch_arch(), relocatable, &thumb_blx_to_thumb,
                                     redirect);
      // Only a warning; the field has been written.
      if (thumb_blx_to_thumb)
        report_warning(_("%s: Thumb BLX instruction targets thumb function '%s'."),
                       object->name().c_str(), gsym != nullptr ? gsym->name() : "(local)");
      break;
    case elf::R_ARM_THM_JUMP19:
      status = Funcs::thumb_conditional_branch(view, sv, address, thumb_bit, &jump19_to_arm);
      if (jump19_to_arm)
        report_error(_("conditional branch to PLT in THUMB-2 not supported yet."));
      break;

    case elf::R_ARM_TLS_GD32:
    case elf::R_ARM_TLS_LDM32:
    case elf::R_ARM_TLS_LDO32:
    case elf::R_ARM_TLS_IE32:
    case elf::R_ARM_TLS_LE32:
      {
        // Each TLS type needs what the scan made for it: the GD pair, the IE entry, the
        // module-index entry, or a TLS segment for LE32 in an executable.
        if ((r_type == elf::R_ARM_TLS_GD32 && !has_got_entry(GOT_TYPE_TLS_PAIR))
            || (r_type == elf::R_ARM_TLS_IE32 && !has_got_entry(GOT_TYPE_TLS_OFFSET))
            || (r_type == elf::R_ARM_TLS_LDM32 && target->got_mod_index_offset() == -1U)
            || (r_type == elf::R_ARM_TLS_LE32 && !output_is_shared()
                && context->layout->tls_segment() == nullptr))
          return unsupported();
        // S as value() computes it, with no addend.
        const uint32_t v = static_cast<uint32_t>(psymval->value(object, 0));
        auto got_entry = [&](unsigned int type) -> uint32_t {
          unsigned int offset = gsym != nullptr
                                    ? gsym->got_offset(type)
                                    : object->local_got_offset(r_sym, type, 0);
          // Distance from the GOT origin, the same way as got_offset above.
          return offset - target->got_size();
        };
        switch (r_type)
          {
          case elf::R_ARM_TLS_GD32:
            // The pair's address relative to the place, added to the addend in the word.
            Funcs::add_to_word(view, got_org + got_entry(GOT_TYPE_TLS_PAIR) - address);
            break;
          case elf::R_ARM_TLS_LDM32:
            if (target->got_mod_index_offset() == -1U)
              quarn_unreachable();
            Funcs::add_to_word(view, got_org + (target->got_mod_index_offset()
                                                - target->got_size())
                                         - address);
            break;
          case elf::R_ARM_TLS_LDO32:
            Funcs::add_to_word(view, v);
            break;
          case elf::R_ARM_TLS_IE32:
            Funcs::add_to_word(view, got_org + got_entry(GOT_TYPE_TLS_OFFSET) - address);
            break;
          default:  // R_ARM_TLS_LE32
            // In an executable the TP-relative offset is S plus the TCB size: S 0x10 with
            // alignment 8 gives 0x18. Shared output leaves it to the dynamic TPOFF32 the scan
            // made.
            if (!output_is_shared())
              Funcs::add_to_word(view, v + tls_tcb_size(context->layout));
            break;
          }
        break;
      }

    default:
      // An implemented type with no case here leaves the field untouched and reports nothing.
      break;
    }

  // A branch that needed a stub and found none is not an overflow.
  if (stub_missing && status == ARM_STATUS_OVERFLOW)
    status = ARM_STATUS_NEEDS_VENEER;

  // At most one report per relocation; the result is always true, so the loop moves on.
  if (status != ARM_STATUS_OKAY)
    report_status(context, relnum, r_offset, status, property, output_section);
  return true;
}

template<bool big_endian>
void
Arm_relocator<big_endian>::report_local_word_status(
    const Relocate_context<32, big_endian>* context, unsigned int r_type,
    const Output_section* output_section, size_t relnum, uint64_t r_offset,
    Arm_reloc_status status)
{
  // The short path's type is looked up with get_reloc_property, as it never went through the
  // implemented-property check.
  report_status(context, relnum, r_offset, status, properties()->get_reloc_property(r_type),
                output_section);
}

template<bool big_endian>
void
Arm_relocator<big_endian>::report_status(const Relocate_context<32, big_endian>* context,
                                         size_t relnum, uint64_t r_offset,
                                         Arm_reloc_status status,
                                         const Arm_reloc_property* property,
                                         const Output_section* output_section)
{
  // OKAY reports nothing; each other status gives one error at the relocation's location.
  switch (status)
    {
    case ARM_STATUS_OKAY:
      break;
    case ARM_STATUS_OVERFLOW:
      report_error_at_location(context, relnum, r_offset, _("relocation overflow in %s"),
                               property->name().c_str());
      break;
    case ARM_STATUS_BAD_OPCODE:
      report_error_at_location(context, relnum, r_offset,
                               _("unexpected opcode while processing relocation %s"),
                               property->name().c_str());
      break;
    case ARM_STATUS_NEEDS_VENEER:
      // Only code outside the executable output sections is left without a
      // stub table.
      report_error_at_location(context, relnum, r_offset,
                               _("relocation %s needs a stub, but section %s is not in an "
                                 "executable output section"),
                               property->name().c_str(), output_section->name());
      break;
    }
}

// Relocates one section's REL entries through the generic loop with Arm_relocator.
template<bool big_endian>
void
Target_arm<big_endian>::relocate_section(const Relocate_context<32, big_endian>* context,
                                         unsigned int sh_type, const unsigned char* prelocs,
                                         size_t reloc_count, Output_section* output_section,
                                         bool offsets_need_mapping, unsigned char* view,
                                         Address address, uint64_t view_size,
                                         const Reloc_symbol_redirects* redirects)
{
  if (skip_reported_reloc_section(sh_type, elf::SHT_REL))
    return;

  if (offsets_need_mapping)
    {
      // When the input section has been replaced by a relaxed one, VIEW, ADDRESS and VIEW_SIZE are
      // narrowed to the relaxed section: for a view at 0x8000 of 0x400 bytes and a relaxed section
      // at 0x8100 with data_size 0x80, the view moves 0x100 bytes in and its size becomes 0x80.
      Output_relaxed_input_section* relaxed
        = output_section->find_relaxed_input_section(context->object,
                                                     context->data_section_index);
      if (relaxed != nullptr)
        {
          uint64_t start = relaxed->address();
          uint64_t size = relaxed->data_size();
          // The relaxed section must lie wholly inside the view handed in; otherwise unreachable.
          if (start < address || start + size > address + view_size)
            quarn_unreachable();
          view += start - address;
          address = static_cast<Address>(start);
          view_size = size;
        }
    }

  quarn::relocate_section<32, big_endian, Target_arm<big_endian>, Arm_relocator<big_endian>,
                          elf::SHT_REL>(context, this, prelocs, reloc_count, output_section,
                                        offsets_need_mapping, view, address, view_size,
                                        redirects);
}

template<bool big_endian>
Arm_branch_arch
Target_arm<big_endian>::branch_arch() const
{
  // Worked out on each call from the output CPU architecture and the fix_arm1176 option.
  return Arm_branch_arch::for_cpu_arch(this->output_cpu_arch_,
                                       link_parameters->options().fix_arm1176());
}

// Explicit instantiations for both byte orders, as these members are defined only in this file.
#define INSTANTIATE(be)                                                                        \
  template void Target_arm<be>::scan_section_relocs(                                          \
      Global_symbol_table*, Output_layout*, Sized_relobj_file<32, be>*, unsigned int,         \
      unsigned int, const unsigned char*, size_t, Output_section*, bool, size_t,              \
      const unsigned char*);                                                                   \
  template void Target_arm<be>::relocate_section(                                             \
      const Relocate_context<32, be>*, unsigned int, const unsigned char*, size_t,            \
      Output_section*, bool, unsigned char*, Target_arm<be>::Address, uint64_t,               \
      const Reloc_symbol_redirects*);                                                          \
  template Arm_branch_arch Target_arm<be>::branch_arch() const;
INSTANTIATE(false)
INSTANTIATE(true)
#undef INSTANTIATE

} // namespace quarn
