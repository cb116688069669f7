/*
 * Classifies each ARM relocation code by how it refers to its symbol, as a bit set that the
 * scanner and the relocator hand to the generic symbol checks. One switch maps named codes to
 * absolute, relative, TLS or call bits; a code it does not name falls to a numeric range test or
 * gets zero.
 */
#include "linker/targets/arm/arm-reloc.h"

namespace quarn
{

int
arm_reloc_reference_flags(unsigned int r_type)
{
  // The bits combine: every branch code returns REL | CALL, that is 10, so a caller testing bit 4
  // sees only the TLS group.
  enum
  {
    ABS = 1,
    REL = 2,
    TLS = 4,
    CALL = 8
  };
  switch (r_type)
    {
    case elf::R_ARM_ABS32:
    case elf::R_ARM_ABS16:
    case elf::R_ARM_ABS12:
    case elf::R_ARM_THM_ABS5:
    case elf::R_ARM_ABS8:
    case elf::R_ARM_GOT_BREL:
    case elf::R_ARM_BASE_ABS:
    case elf::R_ARM_MOVW_ABS_NC:
    case elf::R_ARM_MOVT_ABS:
    case elf::R_ARM_THM_MOVW_ABS_NC:
    case elf::R_ARM_THM_MOVT_ABS:
    case elf::R_ARM_ABS32_NOI:
    case elf::R_ARM_GOT_ABS:
    case elf::R_ARM_GOT_PREL:
      return ABS;
    case elf::R_ARM_REL32:
    case elf::R_ARM_LDR_PC_G0:
    case elf::R_ARM_SBREL32:
    case elf::R_ARM_THM_PC8:
    case elf::R_ARM_GOTOFF32:
    case elf::R_ARM_BASE_PREL:
    case elf::R_ARM_SBREL31:
    case elf::R_ARM_MOVW_PREL_NC:
    case elf::R_ARM_MOVT_PREL:
    case elf::R_ARM_THM_MOVW_PREL_NC:
    case elf::R_ARM_THM_MOVT_PREL:
    case elf::R_ARM_THM_ALU_PREL_11_0:
    case elf::R_ARM_THM_PC12:
    case elf::R_ARM_REL32_NOI:
    case elf::R_ARM_GOTOFF12:
      return REL;
    case elf::R_ARM_THM_CALL:
    case elf::R_ARM_PLT32:
    case elf::R_ARM_CALL:
    case elf::R_ARM_JUMP24:
    case elf::R_ARM_THM_JUMP24:
    case elf::R_ARM_PREL31:
    case elf::R_ARM_THM_JUMP19:
    case elf::R_ARM_THM_JUMP6:
    case elf::R_ARM_THM_JUMP11:
    case elf::R_ARM_THM_JUMP8:
      return REL | CALL;
    case elf::R_ARM_TLS_GD32:
    case elf::R_ARM_TLS_LDM32:
    case elf::R_ARM_TLS_LDO32:
    case elf::R_ARM_TLS_IE32:
    case elf::R_ARM_TLS_LE32:
      return TLS;
    default:
      // The group and base-relative relocations.
      if (r_type >= 56 && r_type <= 89)
        return REL;
      // Zero means no reference kind, as for R_ARM_NONE; callers such as the IFUNC check take zero
      // to mean nothing is needed.
      return 0;
    }
}

} // namespace quarn
