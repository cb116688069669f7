// quarn's view of the ARM relocation arithmetic: the field encoders both
// linkers share, and the reference kinds of each relocation code.
#ifndef QUARN_LINKER_TARGETS_ARM_ARM_RELOC_H
#define QUARN_LINKER_TARGETS_ARM_ARM_RELOC_H

#include "common/arm/arm-fields.h"

namespace quarn
{

// The reference kinds of a relocation code (2 to 108): 1 absolute,
// 2 relative, 4 TLS, 8 function call.
int arm_reloc_reference_flags(unsigned int r_type);

} // namespace quarn

#endif // QUARN_LINKER_TARGETS_ARM_ARM_RELOC_H
