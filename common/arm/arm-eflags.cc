/*
 * Header-flag rules for ARM outputs, built on the EABI version field that elf::arm_eabi_version
 * extracts from the flags.
 */
#include "common/arm/arm-eflags.h"

#include "elf/arm.h"

namespace quarn
{

bool
arm_eabi_versions_conflict(uint32_t in_flags, uint32_t out_flags)
{
  if (in_flags == out_flags)
    return false;
  uint32_t in_version = elf::arm_eabi_version(in_flags);
  uint32_t out_version = elf::arm_eabi_version(out_flags);
  // A version below 0x01000000 on either side counts as no EABI version at all, so it never
  // conflicts.
  if (in_version < 0x01000000 || out_version < 0x01000000 || in_version == out_version)
    return false;
  return !((in_version == 0x04000000 && out_version == 0x05000000)
           || (in_version == 0x05000000 && out_version == 0x04000000));
}

uint32_t
arm_output_flags(uint32_t flags, bool be8, bool executable, int vfp_args)
{
  if (be8)
    flags |= elf::EF_ARM_BE8;
  if (elf::arm_eabi_version(flags) == 0x05000000 && executable)
    flags |= vfp_args == 1 ? elf::EF_ARM_ABI_FLOAT_HARD : elf::EF_ARM_ABI_FLOAT_SOFT;
  return flags;
}

} // namespace quarn
