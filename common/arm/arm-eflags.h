// The ARM ELF header flags of an output, shared by both linkers: which
// inputs' EABI versions conflict, and the flags a program finally carries.
#ifndef QUARN_COMMON_ARM_ARM_EFLAGS_H
#define QUARN_COMMON_ARM_ARM_EFLAGS_H

#include <cstdint>

namespace quarn
{

// Whether an input with IN_FLAGS cannot join an output with OUT_FLAGS:
// both have EABI versions, and they differ beyond 4 against 5, which agree
// on everything a link depends on.
bool arm_eabi_versions_conflict(uint32_t in_flags, uint32_t out_flags);

// The flags an output with the merged FLAGS is written with: the BE8 flag
// under --be8, and for an EABI 5 program (EXECUTABLE: an executable or a
// shared object) the float ABI from Tag_ABI_VFP_args (VFP_ARGS 1: hard).
uint32_t arm_output_flags(uint32_t flags, bool be8, bool executable, int vfp_args);

} // namespace quarn

#endif // QUARN_COMMON_ARM_ARM_EFLAGS_H
