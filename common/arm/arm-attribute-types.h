// The argument kinds and the writing order of the ARM EABI build
// attributes, shared by both linkers.
#ifndef QUARN_COMMON_ARM_ARM_ATTRIBUTE_TYPES_H
#define QUARN_COMMON_ARM_ARM_ATTRIBUTE_TYPES_H

#include "elf/arm.h"
#include "elf/constants.h"

namespace quarn
{

// The kind of TAG's argument in the "aeabi" subsection: 1 a ULEB128
// number, 2 a string, 3 both (number first), 5 a number that has no
// default (the flags the attribute readers use).
inline int
arm_attribute_arg_type(int tag)
{
  if (tag == elf::Tag_compatibility)
    return 3;
  if (tag == elf::Tag_nodefaults)
    return 5;
  if (tag == elf::Tag_CPU_raw_name || tag == elf::Tag_CPU_name)
    return 2;
  if (tag < 32)
    return 1;
  return (tag & 1) != 0 ? 2 : 1;
}

// The known tag written at POSITION (4 to 70): Tag_conformance and
// Tag_nodefaults lead, the rest follow by number.
inline int
arm_attribute_write_order(int position)
{
  if (position == 4)
    return elf::Tag_conformance;
  if (position == 5)
    return elf::Tag_nodefaults;
  if (position <= 65)
    return position - 2;
  if (position <= 67)
    return position - 1;
  return position;
}

} // namespace quarn

#endif // QUARN_COMMON_ARM_ARM_ATTRIBUTE_TYPES_H
