// EXIDX coverage: every stretch of code an unwinder may look up must be
// covered by an entry of the unwind index table.
#include "libvusk/arm-internal.h"
#include "libvusk/internal.h"

bool
elf32_arm_fix_exidx_coverage(vusk_section**, unsigned int, vusk_link_info*, int)
{
  return false;
}
