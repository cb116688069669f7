// ARM relocations in -r and --emit-relocs output. ARM objects carry REL
// relocations only, so an addend lives in the relocated field: when a
// relocation against a local section symbol is redirected to the output
// section's symbol, the field must grow by the input section's offset in
// that output section. Data words are left to the generic in-place
// strategies; instruction fields are re-encoded here by the type's own rule.

#include "linker/targets/arm/arm-relocatable.h"

#include <string>

#include "elf/arm.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/reloc/rela-target.h"
#include "linker/reloc/relocate.h"
#include "common/arm/arm-reloc-property.h"
#include "linker/targets/arm/arm-reloc.h"
#include "linker/targets/arm/arm.h"

namespace quarn
{

// TARGET1 and TARGET2 are replaced first, so the choice is made on the type they stand for under
// this link's options. The result is one of three strategies: section symbol only where the field
// carries no addend, the generic four-byte in-place adjustment for whole data words, or
// STRATEGY_TARGET for every other type, which then reaches relocate_special_relocatable to be
// re-encoded.
Reloc_strategy
arm_local_section_strategy(unsigned int r_type, unsigned int target1, unsigned int target2)
{
  if (r_type == elf::R_ARM_TARGET1)
    r_type = target1;
  else if (r_type == elf::R_ARM_TARGET2)
    r_type = target2;

  switch (r_type)
    {
    // The field holds no addend.
    case elf::R_ARM_NONE:
    case elf::R_ARM_V4BX:
    case elf::R_ARM_TLS_GOTDESC:
    case elf::R_ARM_TLS_CALL:
    case elf::R_ARM_TLS_DESCSEQ:
    case elf::R_ARM_THM_TLS_CALL:
    case elf::R_ARM_GOTRELAX:
    case elf::R_ARM_GNU_VTENTRY:
    case elf::R_ARM_GNU_VTINHERIT:
    case elf::R_ARM_THM_TLS_DESCSEQ16:
    case elf::R_ARM_THM_TLS_DESCSEQ32:
      return STRATEGY_SECTION_SYMBOL_ONLY;

    // A whole word at any byte address.
    case elf::R_ARM_ABS32:
    case elf::R_ARM_REL32:
    case elf::R_ARM_SBREL32:
    case elf::R_ARM_GOTOFF32:
    case elf::R_ARM_BASE_PREL:
    case elf::R_ARM_GOT_BREL:
    case elf::R_ARM_BASE_ABS:
    case elf::R_ARM_ABS32_NOI:
    case elf::R_ARM_REL32_NOI:
    case elf::R_ARM_PLT32_ABS:
    case elf::R_ARM_GOT_ABS:
    case elf::R_ARM_GOT_PREL:
    case elf::R_ARM_TLS_GD32:
    case elf::R_ARM_TLS_LDM32:
    case elf::R_ARM_TLS_LDO32:
    case elf::R_ARM_TLS_IE32:
    case elf::R_ARM_TLS_LE32:
      // Four bytes at any alignment, so the generic writer can add the input section's offset to
      // the word wherever r_offset falls.
      return STRATEGY_SECTION_FIELD_4_UNALIGNED;

    // The options map these to real types; one left over is a fault.
    case elf::R_ARM_TARGET1:
    case elf::R_ARM_TARGET2:
      quarn_unreachable();

    default:
      // Instruction fields and narrow data fields, whose addend is packed by the type's own rule
      // and cannot be adjusted as a plain word.
      return STRATEGY_TARGET;
    }
}

namespace
{

// The shared table of ARM relocation properties; it must be set before any relocation is scanned
// or written, and a null table here is treated as unreachable.
const Arm_reloc_properties*
reloc_properties()
{
  if (global_arm_reloc_properties == nullptr)
    quarn_unreachable();
  return global_arm_reloc_properties;
}

} // namespace

// Only a type whose property says RT_STATIC passes silently; a type with no property at all, or
// one of another class, warns with the object's name. The warning never changes the strategy: both
// callers still return STRATEGY_KEEP.
void
Arm_relocatable_scan_policy::warn_unless_static(unsigned int r_type, Relobj* object)
{
  const Arm_reloc_property* property = reloc_properties()->get_reloc_property(r_type);
  if (property != nullptr && property->reloc_type() == Arm_reloc_property::RT_STATIC)
    return;
  report_warning(_("%s: unexpected %s in object file"), object->name().c_str(),
                 reloc_properties()->reloc_name_in_error_message(r_type).c_str());
}

// Adds a check to arm_local_section_strategy: a type sent to the ARM writer must have an
// implemented static property there, since relocate_special_relocatable treats a missing one as
// unreachable. Such a type is reported on the object and the relocation dropped, so the writer
// never sees it.
Reloc_strategy
Arm_relocatable_scan_policy::local_section_strategy(unsigned int r_type, Relobj* object) const
{
  const Reloc_strategy strategy
      = arm_local_section_strategy(r_type, this->target1_, this->target2_);
  if (strategy == STRATEGY_TARGET
      && reloc_properties()->get_implemented_static_reloc_property(r_type) == nullptr)
    {
      object->error(_("unsupported reloc %u against local symbol"), r_type);
      return STRATEGY_DROP;
    }
  return strategy;
}

// Sections that are not SHT_REL are refused by the helper before any relocation is looked at; the
// rest go through the generic scan with the ARM policy, which fills STRATEGIES.
template<bool big_endian>
void
Target_arm<big_endian>::arm_scan_relocatable_relocs(
    Global_symbol_table* symtab, Output_layout*, Sized_relobj_file<32, big_endian>* object,
    unsigned int data_shndx, unsigned int sh_type, const unsigned char* prelocs,
    size_t reloc_count, Output_section* output_section, bool offsets_need_mapping,
    size_t local_symbol_count, const unsigned char* plocal_syms, Reloc_strategy_list* strategies)
{
  if (refuse_relocatable_section(object, sh_type, elf::SHT_REL, reloc_count, strategies))
    return;
  // The policy carries this link's TARGET1 and TARGET2 mappings, so local-section choices are made
  // on the same types the final link applies.
  Arm_relocatable_scan_policy policy(this->target1_reloc(), this->target2_reloc());
  scan_relocatable_relocs_with<32, big_endian, elf::SHT_REL>(
      policy, symtab, object, data_shndx, prelocs, reloc_count, output_section,
      offsets_need_mapping, local_symbol_count, plocal_syms, strategies);
}

// For --emit-relocs the generic Emit_relocs_policy is used instead of the ARM policy, so the ARM
// warnings for non-static types and the drop of unsupported local-section types do not happen
// here.
template<bool big_endian>
void
Target_arm<big_endian>::arm_emit_relocs_scan(
    Global_symbol_table* symtab, Output_layout*, Sized_relobj_file<32, big_endian>* object,
    unsigned int data_shndx, unsigned int sh_type, const unsigned char* prelocs,
    size_t reloc_count, Output_section* output_section, bool offsets_need_mapping,
    size_t local_symbol_count, const unsigned char* plocal_syms, Reloc_strategy_list* strategies)
{
  if (refuse_relocatable_section(object, sh_type, elf::SHT_REL, reloc_count, strategies))
    return;
  Emit_relocs_policy<elf::SHT_REL> policy;
  scan_relocatable_relocs_with<32, big_endian, elf::SHT_REL>(
      policy, symtab, object, data_shndx, prelocs, reloc_count, output_section,
      offsets_need_mapping, local_symbol_count, plocal_syms, strategies);
}

// Writes the output relocation section of a -r or --emit-relocs link through the generic writer,
// passing this target so that entries the scan marked for the target can be handled by the ARM
// code.
template<bool big_endian>
void
Target_arm<big_endian>::arm_relocate_relocs(const Relocate_context<32, big_endian>* context,
                                            unsigned int sh_type, const unsigned char* prelocs,
                                            size_t reloc_count, Output_section* output_section,
                                            uint64_t offset_in_output_section,
                                            unsigned char* view, Address view_address,
                                            uint64_t view_size, unsigned char* reloc_view,
                                            uint64_t reloc_view_size)
{
  // The helper decides from sh_type alone whether nothing is written for this section.
  if (skip_reported_reloc_section(sh_type, elf::SHT_REL))
    return;
  write_relocatable_relocs<32, big_endian, elf::SHT_REL>(
      this, context, prelocs, reloc_count, output_section, offset_in_output_section, view,
      view_address, view_size, reloc_view, reloc_view_size);
}

// Rewrites one REL entry against a local section symbol and re-encodes its field. The symbol
// becomes the section symbol of its output section, r_offset moves to the output position, and the
// field is re-applied with the place taken as 0, so it ends up holding the addend the new symbol
// needs. The entry is always written before the field is checked, so a field that cannot be
// reached keeps its old bytes under the new entry.
template<bool big_endian>
void
Target_arm<big_endian>::relocate_special_relocatable(
    const Relocate_context<32, big_endian>* context, unsigned int sh_type,
    const unsigned char* preloc_in, size_t relnum, Output_section* output_section,
    uint64_t offset_in_output_section, unsigned char* view, Address view_address,
    uint64_t view_size, unsigned char* preloc_out)
{
  typedef Arm_relocate_functions<big_endian> Funcs;

  // Only SHT_REL sections are scanned for ARM, so no other type reaches this writer.
  if (sh_type != elf::SHT_REL)
    quarn_unreachable();

  const elf::Rel<32, big_endian> reloc(preloc_in);
  const unsigned int r_type = reloc.get_r_type();
  const unsigned int r_sym = reloc.get_r_sym();
  const uint32_t r_offset = reloc.get_r_offset();
  // Looked up on the unmapped type, as local_section_strategy did; that check dropped every type
  // lacking an implemented property, so null cannot arrive here.
  const Arm_reloc_property* property
      = reloc_properties()->get_implemented_static_reloc_property(r_type);
  if (property == nullptr)
    quarn_unreachable();

  // The symbol becomes the section symbol of its output section.
  Sized_relobj_file<32, big_endian>* object = context->object;
  // Only relocations against local symbols of ordinary sections get STRATEGY_TARGET, and their
  // output section must have been asked for a section symbol; anything else here is unreachable.
  if (r_sym >= object->local_symbol_count())
    quarn_unreachable();
  bool is_ordinary;
  const unsigned int shndx = object->local_symbol_input_shndx(r_sym, &is_ordinary);
  if (!is_ordinary || shndx >= object->shnum())
    quarn_unreachable();
  Output_section* symbol_os = object->output_section(shndx);
  if (symbol_os == nullptr || !symbol_os->section_symbol_requested())
    quarn_unreachable();
  // The output symbol table index of that section symbol, which goes into r_info with the
  // unchanged type.
  const unsigned int new_symndx = symbol_os->symtab_index();

  // The new offset, and where the field lies in VIEW.
  const bool offset_is_known = static_cast<Address>(offset_in_output_section)
                               != static_cast<Address>(-1);
  uint32_t new_offset;
  uint64_t field_offset;
  if (offset_is_known)
    {
      new_offset = r_offset + static_cast<uint32_t>(offset_in_output_section);
      field_offset = r_offset;
    }
  else
    {
      const int64_t off = output_section->output_offset(object, context->data_section_index,
                                                        static_cast<int64_t>(r_offset));
      // -1 from output_offset means the offset was discarded; such relocations are not handed to
      // this writer.
      if (off == -1)
        quarn_unreachable();
      new_offset = static_cast<uint32_t>(off);
      field_offset = static_cast<uint64_t>(off);
    }
  uint32_t out_offset = new_offset;
  // With --emit-relocs the output r_offset is an address. Known offset: view_address + r_offset,
  // for example 0x8100 + 0x14 = 0x8114. Otherwise view_address plus the mapped offset.
  if (!link_parameters->options().relocatable())
    {
      out_offset = view_address + new_offset;
      if (offset_is_known)
        out_offset -= static_cast<uint32_t>(offset_in_output_section);
    }

  // The rewritten entry is stored first, so even when the field check below fails the output
  // carries the section-symbol form.
  const elf::Rel_write<32, big_endian> out(preloc_out);
  out.put_r_offset(out_offset);
  out.put_r_info(new_symndx, r_type);

  // The field keeps its old addend when it cannot be reached.
  if (view == nullptr || field_offset > view_size
      || property->size() > view_size - field_offset)
    {
      report_error_at_location(context, relnum, r_offset, _("reloc has bad offset %zu"),
                               static_cast<size_t>(r_offset));
      return;
    }
  // Reached only when the whole field, property->size() bytes, lies inside VIEW; the size is
  // compared with view_size - field_offset after field_offset <= view_size is known, so the
  // unsigned subtraction cannot wrap.
  unsigned char* pview = view + field_offset;

  // S, without the Thumb bit where the formula ORs it back in.
  const Arm_relobj<big_endian>* arm_object = static_cast<const Arm_relobj<big_endian>*>(object);
  // The object's own record of Thumb functions decides T; the value's bit 0 is checked separately
  // below.
  const uint32_t thumb_bit = arm_object->local_symbol_is_thumb_function(r_sym) ? 1 : 0;
  const Local_symbol_value<32>* psymval = &object->local_symbol(r_sym);
  Local_symbol_value<32> symval;
  // For a Thumb function at 0x8001 whose type ORs T into the result, S becomes 0x8000 and the
  // encoder puts the bit back from thumb_bit, so it is not counted from both S and T.
  if (thumb_bit != 0 && property->uses_thumb_bit() && (psymval->value(object, 0) & 1) != 0)
    {
      symval.set_output_value(static_cast<uint32_t>(psymval->value(object, 0)) & ~1U);
      psymval = &symval;
    }
  // value() takes the addend itself rather than having it added afterwards, so sv(A) is S + A as
  // the symbol value computes it.
  auto sv = [psymval, object](int32_t a) -> uint32_t {
    return static_cast<uint32_t>(psymval->value(object, static_cast<uint32_t>(a)));
  };
  // S with no addend, which the branch encoders take alongside sv.
  const uint32_t s0 = static_cast<uint32_t>(psymval->value(object, 0));

  // The place is taken as 0: the field then holds the addend that the
  // relocation needs against the output section's symbol.
  Arm_reloc_status status = ARM_STATUS_OKAY;
  // Every encoder below is given place 0 (or base 0), so a PC-relative field ends up holding S + A
  // measured from the output section's start.
  switch (r_type)
    {
    case elf::R_ARM_ABS8:
      status = Funcs::abs8(pview, sv);
      break;
    case elf::R_ARM_ABS12:
      status = Funcs::abs12(pview, sv);
      break;
    case elf::R_ARM_ABS16:
      status = Funcs::abs16(pview, sv);
      break;
    case elf::R_ARM_THM_ABS5:
      status = Funcs::thm_abs5(pview, sv);
      break;
    case elf::R_ARM_THM_PC8:
      status = Funcs::thm_pc8(pview, sv, 0);
      break;
    case elf::R_ARM_PREL31:
      status = Funcs::prel31(pview, sv, thumb_bit, 0);
      break;
    case elf::R_ARM_THM_JUMP6:
      status = Funcs::thm_jump6(pview, sv, 0);
      break;
    case elf::R_ARM_THM_JUMP8:
      status = Funcs::thm_jump8(pview, sv, 0);
      break;
    case elf::R_ARM_THM_JUMP11:
      status = Funcs::thm_jump11(pview, sv, 0);
      break;
    case elf::R_ARM_THM_ALU_PREL_11_0:
      status = Funcs::thm_alu_prel_11_0(pview, sv, thumb_bit, 0);
      break;
    case elf::R_ARM_THM_PC12:
      status = Funcs::thm_pc12(pview, sv, 0);
      break;

    case elf::R_ARM_MOVW_ABS_NC:
    case elf::R_ARM_MOVW_PREL_NC:
    case elf::R_ARM_MOVW_BREL_NC:
    case elf::R_ARM_MOVW_BREL:
      // The overflow check follows the property, so the _NC forms wrap silently and MOVW_BREL
      // checks its range.
      status = Funcs::movw(pview, sv, thumb_bit, 0, property->checks_overflow());
      break;
    case elf::R_ARM_THM_MOVW_ABS_NC:
    case elf::R_ARM_THM_MOVW_PREL_NC:
    case elf::R_ARM_THM_MOVW_BREL_NC:
    case elf::R_ARM_THM_MOVW_BREL:
      status = Funcs::thm_movw(pview, sv, thumb_bit, 0, property->checks_overflow());
      break;

    // R_ARM_PC24 is the older form of the ARM branch: any B or BL.
    case elf::R_ARM_PC24:
      // Handed to the encoder under R_ARM_PLT32, so the field is encoded by that type's rule;
      // place 0, not a weak undefined, and the relocatable flag set.
      status = Funcs::arm_branch(pview, elf::R_ARM_PLT32, sv, s0, 0, thumb_bit, false,
                                 this->branch_arch(), true);
      break;
    case elf::R_ARM_CALL:
    case elf::R_ARM_JUMP24:
    case elf::R_ARM_PLT32:
    case elf::R_ARM_XPC25:
      status = Funcs::arm_branch(pview, r_type, sv, s0, 0, thumb_bit, false, this->branch_arch(),
                                 true);
      break;
    case elf::R_ARM_THM_CALL:
    case elf::R_ARM_THM_JUMP24:
    case elf::R_ARM_THM_XPC22:
      {
        bool blx_to_thumb = false;
        status = Funcs::thumb_branch(pview, r_type, sv, s0, 0, thumb_bit, false,
                                     this->branch_arch(), true, &blx_to_thumb);
        // Only a warning: the encoder has already written the field.
        if (blx_to_thumb)
          report_warning(_("%s: Thumb BLX instruction targets thumb function '%s'."),
                         object->name().c_str(), "(local)");
        break;
      }
    case elf::R_ARM_THM_JUMP19:
      {
        bool to_arm = false;
        status = Funcs::thumb_conditional_branch(pview, sv, 0, thumb_bit, &to_arm);
        // The field is left as the encoder wrote it; the link is failed through the error.
        if (to_arm)
          report_error(_("conditional branch to PLT in THUMB-2 not supported yet."));
        break;
      }

    // These truncate their result: the output section's offset cannot be
    // folded into the field.
    case elf::R_ARM_LDR_PC_G0:
    case elf::R_ARM_MOVT_ABS:
    case elf::R_ARM_MOVT_PREL:
    case elf::R_ARM_THM_MOVT_ABS:
    case elf::R_ARM_THM_MOVT_PREL:
    case elf::R_ARM_MOVT_BREL:
    case elf::R_ARM_THM_MOVT_BREL:
      // The entry has already been rewritten to the section symbol while the field keeps its old
      // addend; the error fails the link.
      report_error_at_location(context, relnum, r_offset,
                               _("cannot handle %s in a relocatable link"),
                               property->name().c_str());
      return;

    default:
      // Relies on the group relocations forming one run of codes from R_ARM_ALU_PC_G0_NC to
      // R_ARM_LDC_SB_G2.
      if (r_type >= elf::R_ARM_ALU_PC_G0_NC && r_type <= elf::R_ARM_LDC_SB_G2)
        {
          report_error_at_location(context, relnum, r_offset,
                                   _("cannot handle %s in a relocatable link"),
                                   property->name().c_str());
          return;
        }
      // A type with an implemented static property that this writer has no case for.
      report_error_at_location(context, relnum, r_offset,
                               _("unsupported reloc %u against local symbol"), r_type);
      return;
    }

  // The field stays as the encoder left it in each case; BAD_OPCODE and NEEDS_VENEER share one
  // message here.
  switch (status)
    {
    case ARM_STATUS_OKAY:
      break;
    case ARM_STATUS_OVERFLOW:
      report_error_at_location(context, relnum, r_offset, _("relocation overflow in %s"),
                               property->name().c_str());
      break;
    case ARM_STATUS_BAD_OPCODE:
    case ARM_STATUS_NEEDS_VENEER:
      report_error_at_location(context, relnum, r_offset,
                               _("unexpected opcode while processing relocation %s"),
                               property->name().c_str());
      break;
    }
}

// Explicit instantiations for both byte orders, as the member templates are defined only in this
// file.
#define QUARN_ARM_RELOCATABLE_INSTANCES(be)                                                    \
  template void Target_arm<be>::arm_scan_relocatable_relocs(                                   \
      Global_symbol_table*, Output_layout*, Sized_relobj_file<32, be>*, unsigned int,          \
      unsigned int, const unsigned char*, size_t, Output_section*, bool, size_t,               \
      const unsigned char*, Reloc_strategy_list*);                                             \
  template void Target_arm<be>::arm_emit_relocs_scan(                                          \
      Global_symbol_table*, Output_layout*, Sized_relobj_file<32, be>*, unsigned int,          \
      unsigned int, const unsigned char*, size_t, Output_section*, bool, size_t,               \
      const unsigned char*, Reloc_strategy_list*);                                             \
  template void Target_arm<be>::arm_relocate_relocs(                                           \
      const Relocate_context<32, be>*, unsigned int, const unsigned char*, size_t,             \
      Output_section*, uint64_t, unsigned char*, Target_arm<be>::Address, uint64_t,            \
      unsigned char*, uint64_t);                                                               \
  template void Target_arm<be>::relocate_special_relocatable(                                  \
      const Relocate_context<32, be>*, unsigned int, const unsigned char*, size_t,             \
      Output_section*, uint64_t, unsigned char*, Target_arm<be>::Address, uint64_t,            \
      unsigned char*);

QUARN_ARM_RELOCATABLE_INSTANCES(false)
QUARN_ARM_RELOCATABLE_INSTANCES(true)

#undef QUARN_ARM_RELOCATABLE_INSTANCES

} // namespace quarn
