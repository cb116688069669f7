// Merging the ARM EABI build attributes of the inputs into the output's,
// shared by both linkers:
// the architecture combination, the per-tag rules and the messages about
// inputs that cannot be combined.
#ifndef QUARN_COMMON_ARM_ARM_ATTRIBUTES_MERGE_H
#define QUARN_COMMON_ARM_ARM_ATTRIBUTES_MERGE_H

#include <string>

namespace quarn
{

class Attributes_section_data;

// The command-line switches that gate the merge's messages.
struct Arm_attribute_merge_options
{
  bool warn_mismatch = true;
  bool wchar_size_warning = true;
  bool enum_size_warning = true;

};

class Arm_attribute_merge
{
 public:
  // Merges the processor-vendor attributes of INPUT (from object NAME; null
  // when it has none) into *OUTPUT. While *OUTPUT is null the first input
  // with attributes becomes the output, a new object the caller then owns.
  static void merge_eabi_attributes(Attributes_section_data** output, const char* name,
                                    const Attributes_section_data* input,
                                    const Arm_attribute_merge_options& options);

  // The merged Tag_CPU_arch of OLD_ARCH (the output's, with *SECONDARY its
  // Tag_also_compatible_with architecture) and NEW_ARCH (the input's, with
  // NEW_SECONDARY), or -1 when they cannot be combined. *SECONDARY is
  // updated for the result.
  static int combine_cpu_arch_tags(const char* name, int old_arch, int* secondary, int new_arch,
                                   int new_secondary);

  // The architecture a two-byte Tag_also_compatible_with names, or -1.
  static int secondary_compatible_arch(const Attributes_section_data* attributes);
  // Stores ARCH (-1 for none) as Tag_also_compatible_with.
  static void set_secondary_compatible_arch(Attributes_section_data* attributes, int arch);

  // Whether ARCH with PROFILE has the integer divide instructions.
  static bool arch_allows_integer_divide(int arch, int profile);

  // Names of Tag_ABI_enum_size and Tag_CPU_arch values for messages.
  static std::string enum_size_name(unsigned int value);
  static std::string cpu_arch_name(unsigned int value);
};

} // namespace quarn

#endif // QUARN_COMMON_ARM_ARM_ATTRIBUTES_MERGE_H
