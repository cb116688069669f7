// ARM's share in -r and --emit-relocs output: which strategy a relocation
// against a local section symbol takes in a relocatable link.
#ifndef QUARN_LINKER_TARGETS_ARM_ARM_RELOCATABLE_H
#define QUARN_LINKER_TARGETS_ARM_ARM_RELOCATABLE_H

#include "linker/reloc/relocatable.h"

namespace quarn
{

// The -r strategy of relocation type R_TYPE against a local section symbol,
// R_ARM_TARGET1 and R_ARM_TARGET2 standing for TARGET1 and TARGET2. Data
// words are adjusted in place by the generic writer; instruction fields go
// to the ARM writer, which re-applies the type's field rule.
Reloc_strategy arm_local_section_strategy(unsigned int r_type, unsigned int target1,
                                          unsigned int target2);

// The -r policy of the ARM target.
class Arm_relocatable_scan_policy
{
 public:
  Arm_relocatable_scan_policy(unsigned int target1, unsigned int target2)
    : target1_(target1), target2_(target2)
  {}

  // Relocations against symbols are copied as they are; a type that is not
  // a static ARM relocation is copied with a warning, as it cannot mean
  // anything to the final link either.
  Reloc_strategy local_symbol_strategy(unsigned int r_type, Relobj* object,
                                       unsigned int r_sym) const
  {
    if (r_type == 0 && r_sym == 0)
      return STRATEGY_DROP;
    warn_unless_static(r_type, object);
    return STRATEGY_KEEP;
  }

  // A type that needs the ARM writer but that it cannot apply is reported
  // as unsupported and the relocation dropped.
  Reloc_strategy local_section_strategy(unsigned int r_type, Relobj* object) const;

  Reloc_strategy global_symbol_strategy(unsigned int r_type, Relobj* object, unsigned int) const
  {
    warn_unless_static(r_type, object);
    return STRATEGY_KEEP;
  }

 private:
  static void warn_unless_static(unsigned int r_type, Relobj* object);

  unsigned int target1_;
  unsigned int target2_;
};

} // namespace quarn

#endif // QUARN_LINKER_TARGETS_ARM_ARM_RELOCATABLE_H
