// Merging the inputs' ARM EABI build attributes into the output's. Each
// input is merged in link order into the set the first input with
// attributes started; conflicts are reported and the link goes on with the
// value the rules give.

#include "common/arm/arm-attributes-merge.h"

#include <cstdio>
#include <string>

#include <libintl.h>

#include "common/arm/arm-unreachable.h"
#include "common/attributes/object-attributes.h"
#include "elf/arm.h"

#ifndef _
// Messages go through gettext for translation; the macro is defined only when no earlier header
// has defined _.
#define _(text) gettext(text)
#endif

namespace quarn
{

namespace
{

// Tag_CPU_arch of inputs whose values combine into a third architecture;
// -1 where they cannot be combined. Rows: the higher value 8 to 15;
// columns: the lower value. 15 stands for ARM v4T together with ARM v6-M.
const int cpu_arch_combinations[8][16] = {
  { 8, 8, 8, 8, 8, 8, 8, 10, 8 },
  { 9, 9, 9, 9, 9, 9, 9, 7, 10, 9 },
  { 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10 },
  { -1, -1, 9, 9, 9, 9, 9, 7, 10, 9, 10, 11 },
  { -1, -1, 9, 9, 9, 9, 9, 7, 10, 9, 10, 12, 12 },
  { -1, -1, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13 },
  { 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14 },
  { -1, -1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 },
};

// Any Tag_CPU_arch value above this, on either side, makes combine_cpu_arch_tags report an unknown
// architecture.
constexpr int max_known_cpu_arch = 14;
// An internal code only: combine_cpu_arch_tags folds a V4T/V6-M pair into it before the table
// lookup, and turns a result of 15 back into V4T with secondary V6-M, so it is never stored as
// Tag_CPU_arch.
constexpr int arch_v4t_plus_v6m = 15;

// Indexed by Tag_CPU_arch value, 0 to 14; cpu_arch_name formats any larger value as unknown.
const char* const cpu_arch_names[] = {
  "Pre v4",  "ARM v4",  "ARM v4T", "ARM v5T",  "ARM v5TE", "ARM v5TEJ", "ARM v6",  "ARM v6KZ",
  "ARM v6T2", "ARM v6K", "ARM v7",  "ARM v6-M", "ARM v6S-M", "ARM v7E-M", "ARM v8",
};

// Tag_FP_arch values as (version, register count).
struct Fp_arch
{
  // The floating-point version the unit implements.
  unsigned int version;
  // The number of registers the unit provides (0, 16 or 32).
  unsigned int regs;
};
// Indexed by Tag_FP_arch value 0 to 6; for example, 3 and 4 are both version 3, with 32 and 16
// registers.
const Fp_arch fp_arch_table[] = {
  { 0, 0 }, { 1, 16 }, { 2, 16 }, { 3, 32 }, { 3, 16 }, { 4, 32 }, { 4, 16 },
};
// The last index of fp_arch_table; larger values cannot be looked up and are handled separately.
constexpr unsigned int max_fp_arch = 6;

// Rank of a value of the tags where 0 asks nothing, 1 asks strongly and 2
// weakly.
int
requirement_rank(unsigned int value)
{
  // A larger rank wins. For example, input 1 against output 2 ranks 2 over 1, so the output takes
  // 1. Callers use this only when both values are at most 2.
  return value == 1 ? 2 : value == 2 ? 1 : 0;
}

bool
has_value(const Attribute_entry& entry)
{
  // The entry's type is not consulted: an entry counts as present only through a nonzero number or
  // a non-empty string.
  return entry.int_value() != 0 || !entry.string_value().empty();
}

// A profile character for messages; 0 reads '0'.
int
profile_char(int profile)
{
  // With 0 mapped to '0', %c prints a visible character instead of a NUL byte.
  return profile == 0 ? '0' : static_cast<unsigned char>(profile);
}

void
report_unknown_attribute(const char* culprit, int tag)
{
  // The tag number modulo 128 decides the severity. For example, 2 and 130 are errors, while 70 is
  // only a warning.
  if (tag % 128 < 64)
    attribute_error(_("%s: unknown mandatory EABI object attribute %d"), culprit, tag);
  else
    attribute_warning(_("%s: unknown EABI object attribute %d"), culprit, tag);
}

// The processor-vendor attributes above the known range: entries the
// output and the input both hold alike stay, every other one goes, and
// each one met is reported.
void
merge_other_attributes(Attributes_section_data* output, const char* name,
                       const Attributes_section_data* input, bool warn_mismatch)
{
  Vendor_object_attributes::Other_attributes* out =
      output->vendor_attributes(OBJ_ATTR_PROC)->other_attributes();
  const Vendor_object_attributes::Other_attributes* in =
      input->vendor_attributes(OBJ_ATTR_PROC)->other_attributes();
  auto out_it = out->begin();
  auto in_it = in->begin();
  // Both collections are walked together in ascending tag order, which the < comparisons below
  // rely on.
  while (out_it != out->end() || in_it != in->end())
    {
      const char* culprit;
      int tag;
      // A tag only the output holds is dropped, because the input lacks it.
      if (out_it != out->end() && (in_it == in->end() || out_it->first < in_it->first))
        {
          culprit = "output";
          tag = out_it->first;
          out_it = out->erase(out_it);
        }
      else if (out_it == out->end() || in_it->first < out_it->first)
        {
          culprit = name;
          tag = in_it->first;
          ++in_it;
        }
      else
        {
          culprit = "output";
          tag = out_it->first;
          // When both entries agree, they are kept. When they differ, only the output's entry is
          // erased and in_it stays put, so one mismatch produces two reports: one for "output" and
          // one for the input.
          if (out_it->second->agrees_with(*in_it->second))
            {
              ++out_it;
              ++in_it;
            }
          else
            // The input's entry is met again below as one the output lacks.
            out_it = out->erase(out_it);
        }
      // Each tag met is reported, including those that are kept.
      if (warn_mismatch)
        report_unknown_attribute(culprit, tag);
    }
}

// The first input with attributes: its set becomes the output's, with the
// legacy form of Tag_MPextension_use moved to the current one.
Attributes_section_data*
start_output(const char* name, const Attributes_section_data* input)
{
  // The output is a new object built from the input's set; the input itself is left unchanged.
  Attributes_section_data* output = new Attributes_section_data(*input);
  Attribute_entry* out = output->known_attributes(OBJ_ATTR_PROC);
  Attribute_entry& legacy = out[elf::Tag_MPextension_use_legacy];
  if (legacy.int_value() != 0)
    {
      Attribute_entry& current = out[elf::Tag_MPextension_use];
      // After this error the legacy value still replaces the current one.
      if (current.int_value() != 0 && current.int_value() != legacy.int_value())
        attribute_error(_("%s has both the current and legacy Tag_MPextension_use attributes"),
                     name);
      current = legacy;
      // Clearing type and value leaves the output holding only the current form.
      legacy.set_type(0);
      legacy.set_int_value(0);
    }
  return output;
}

} // namespace

std::string
Arm_attribute_merge::cpu_arch_name(unsigned int value)
{
  if (value < sizeof cpu_arch_names / sizeof cpu_arch_names[0])
    return cpu_arch_names[value];
  // snprintf truncates to the buffer; the returned std::string copies the text before the buffer
  // goes out of scope.
  char buffer[64];
  snprintf(buffer, sizeof buffer, _("<unknown CPU value %u>"), value);
  return buffer;
}

std::string
Arm_attribute_merge::enum_size_name(unsigned int value)
{
  switch (value)
    {
    case 1:
      return "variable-size";
    case 2:
      return "32-bit";
    // Both 0 and 3 give an empty name. The enum-size warning that prints these names is never
    // reached with an input of 0 or 3, or with an output of 0 or 3.
    case 0:
    case 3:
      return "";
    default:
      {
        char buffer[64];
        snprintf(buffer, sizeof buffer, _("<unknown value %u>"), value);
        return buffer;
      }
    }
}

bool
Arm_attribute_merge::arch_allows_integer_divide(int arch, int profile)
{
  // Version 7 allows integer divide only with the M or R profile; every architecture from V7E-M up
  // allows it.
  if (arch == elf::TAG_CPU_ARCH_V7 && (profile == 'M' || profile == 'R'))
    return true;
  return arch >= elf::TAG_CPU_ARCH_V7E_M;
}

int
Arm_attribute_merge::secondary_compatible_arch(const Attributes_section_data* attributes)
{
  const std::string& s =
      attributes->known_attributes(OBJ_ATTR_PROC)[elf::Tag_also_compatible_with].string_value();
  // Only a two-byte string is read: a Tag_CPU_arch byte followed by a value below 128. Any other
  // content, or an empty string, gives -1. For example, {Tag_CPU_arch, 2} gives 2.
  if (s.size() == 2 && s[0] == elf::Tag_CPU_arch && static_cast<unsigned char>(s[1]) < 128)
    return static_cast<unsigned char>(s[1]);
  return -1;
}

void
Arm_attribute_merge::set_secondary_compatible_arch(Attributes_section_data* attributes,
                                                   int arch)
{
  Attribute_entry& entry =
      attributes->known_attributes(OBJ_ATTR_PROC)[elf::Tag_also_compatible_with];
  // -1 clears the string, so the output then states no secondary architecture.
  if (arch == -1)
    {
      entry.set_string_value("");
      return;
    }
  if (arch == 0)
    arm_code_unreachable();
  // This writes the two-byte form that secondary_compatible_arch reads back.
  entry.set_string_value(
      std::string{ static_cast<char>(elf::Tag_CPU_arch), static_cast<char>(arch) });
}

int
Arm_attribute_merge::combine_cpu_arch_tags(const char* name, int old_arch, int* secondary,
                                           int new_arch, int new_secondary)
{
  // An output left at -1 by a combination that failed was reported then;
  // it stays failed without a second message.
  if (old_arch == -1)
    return -1;
  // Values from 2^31 up read as negative; they are unknown as well.
  if (old_arch > max_known_cpu_arch || new_arch > max_known_cpu_arch || old_arch < 0
      || new_arch < 0)
    {
      attribute_error(_("%s: unknown CPU architecture"), name);
      return -1;
    }
  // A V4T/V6-M pair, in either order, becomes code 15 so the table lookup can combine it as one
  // value.
  if ((old_arch == elf::TAG_CPU_ARCH_V6_M && *secondary == elf::TAG_CPU_ARCH_V4T)
      || (old_arch == elf::TAG_CPU_ARCH_V4T && *secondary == elf::TAG_CPU_ARCH_V6_M))
    old_arch = arch_v4t_plus_v6m;
  if ((new_arch == elf::TAG_CPU_ARCH_V6_M && new_secondary == elf::TAG_CPU_ARCH_V4T)
      || (new_arch == elf::TAG_CPU_ARCH_V4T && new_secondary == elf::TAG_CPU_ARCH_V6_M))
    new_arch = arch_v4t_plus_v6m;
  int high = old_arch > new_arch ? old_arch : new_arch;
  int low = old_arch > new_arch ? new_arch : old_arch;
  // When both values are at V6KZ or below, the higher one wins without the table, and *secondary
  // is left unchanged.
  if (high <= elf::TAG_CPU_ARCH_V6KZ)
    return high;
  // Each row lists every column up to its own higher value, so low <= high never reads past the
  // entries given. For example, 11 with 10 reads row 3, column 10, which gives 10.
  int result = cpu_arch_combinations[high - elf::TAG_CPU_ARCH_V6T2][low];
  // Any result other than 15 clears the secondary value, which the caller then writes back as an
  // empty Tag_also_compatible_with.
  if (result == arch_v4t_plus_v6m)
    {
      *secondary = elf::TAG_CPU_ARCH_V6_M;
      result = elf::TAG_CPU_ARCH_V4T;
    }
  else
    *secondary = -1;
  // A -1 entry in the table, such as 11 combined with 0 or 1, is reported here; the caller stores
  // the -1, and later inputs then return -1 without a further message.
  if (result == -1)
    attribute_error(_("%s: conflicting CPU architectures %d/%d"), name, old_arch, new_arch);
  return result;
}

void
Arm_attribute_merge::merge_eabi_attributes(Attributes_section_data** output, const char* name,
                                           const Attributes_section_data* input,
                                           const Arm_attribute_merge_options& options)
{
  // An input without attributes leaves the output as it is.
  if (input == nullptr)
    return;
  if (*output == nullptr)
    {
      *output = start_output(name, input);
      return;
    }

  Attributes_section_data* out_data = *output;
  const Attribute_entry* in = input->known_attributes(OBJ_ATTR_PROC);
  Attribute_entry* out = out_data->known_attributes(OBJ_ATTR_PROC);
  const bool warn = options.warn_mismatch;

  // Whether arguments travel in VFP registers decides the float ABI; an
  // object without floating point goes either way.
  if (in[elf::Tag_ABI_VFP_args].int_value() != out[elf::Tag_ABI_VFP_args].int_value())
    {
      // The output takes the input's value when the output has no FP number model, or when the
      // input has one and the output's value is 3. In the remaining cases, an input whose value is
      // 3 is never reported.
      if (out[elf::Tag_ABI_FP_number_model].int_value() == 0
          || (in[elf::Tag_ABI_FP_number_model].int_value() != 0
              && out[elf::Tag_ABI_VFP_args].int_value() == 3))
        out[elf::Tag_ABI_VFP_args].set_int_value(in[elf::Tag_ABI_VFP_args].int_value());
      else if (in[elf::Tag_ABI_FP_number_model].int_value() != 0
               && in[elf::Tag_ABI_VFP_args].int_value() != 3 && warn)
        attribute_error(_("%s uses VFP register arguments, output does not"), name);
    }

  // Tags below 4 are not walked.
  for (int tag = 4; tag < NUM_KNOWN_ATTRIBUTES; ++tag)
    {
      const int in_value = in[tag].int_value();
      const int out_value = out[tag].int_value();
      // Values are unsigned in the section; compare them so.
      const unsigned int uin = static_cast<unsigned int>(in_value);
      const unsigned int uout = static_cast<unsigned int>(out_value);
      switch (tag)
        {
        case elf::Tag_CPU_raw_name:
        case elf::Tag_CPU_name:
        case elf::Tag_also_compatible_with:
          // Set together with Tag_CPU_arch.
          break;

        case elf::Tag_CPU_arch:
          {
            int secondary = secondary_compatible_arch(out_data);
            int in_secondary = secondary_compatible_arch(input);
            int merged = combine_cpu_arch_tags(name, out_value, &secondary, in_value,
                                               in_secondary);
            out[tag].set_int_value(merged);
            set_secondary_compatible_arch(out_data, secondary);
            // The names follow the architecture: kept while it stays,
            // taken from the input that decided it, else made up below.
            if (merged == out_value)
              {
              }
            else if (merged == in_value)
              {
                out[elf::Tag_CPU_name].set_string_value(in[elf::Tag_CPU_name].string_value());
                out[elf::Tag_CPU_raw_name].set_string_value(
                    in[elf::Tag_CPU_raw_name].string_value());
              }
            else
              {
                out[elf::Tag_CPU_name].set_string_value("");
                out[elf::Tag_CPU_raw_name].set_string_value("");
              }
            // An empty name is filled from the merged value, including a -1 from a failed
            // combination.
            if (out[elf::Tag_CPU_name].string_value().empty())
              out[elf::Tag_CPU_name].set_string_value(
                  cpu_arch_name(static_cast<unsigned int>(merged)));
          }
          break;

        case elf::Tag_CPU_arch_profile:
          if (in_value == out_value)
            break;
          // A missing output profile takes the input's. An 'S' output gives way to an 'A' or 'R'
          // input, while an 'S' or missing input leaves an 'A' or 'R' output as it is; any other
          // pair is a conflict.
          if (out_value == 0 || (out_value == 'S' && (in_value == 'A' || in_value == 'R')))
            out[tag].set_int_value(in_value);
          else if (in_value == 0 || (in_value == 'S' && (out_value == 'A' || out_value == 'R')))
            {
            }
          else if (warn)
            attribute_error(_("conflicting architecture profiles %c/%c"), profile_char(in_value),
                         profile_char(out_value));
          break;

        case elf::Tag_ARM_ISA_use:
        case elf::Tag_THUMB_ISA_use:
        case elf::Tag_WMMX_arch:
        case elf::Tag_Advanced_SIMD_arch:
        case elf::Tag_ABI_FP_rounding:
        case elf::Tag_ABI_FP_exceptions:
        case elf::Tag_ABI_FP_user_exceptions:
        case elf::Tag_ABI_FP_number_model:
        case elf::Tag_CPU_unaligned_access:
        case elf::Tag_FP_HP_extension:
        case elf::Tag_MPextension_use:
        case elf::Tag_T2EE_use:
        case elf::Tag_Virtualization_use:
          // The larger value wins. For example, output 1 and input 2 give 2.
          if (uin > uout)
            out[tag].set_int_value(in_value);
          break;

        case elf::Tag_ABI_PCS_RO_data:
        case elf::Tag_ABI_align_preserved:
          // The smaller value wins.
          if (uin < uout)
            out[tag].set_int_value(in_value);
          break;

        case elf::Tag_ABI_PCS_GOT_use:
        case elf::Tag_ABI_FP_denormal:
        case elf::Tag_ABI_align_needed:
          // An input above 2 wins only over a smaller output. Values of at most 2 on both sides
          // compare by rank. An input of at most 2 never replaces an output above 2. For example,
          // input 2 against output 4 leaves 4.
          if ((uin > 2 && uin > uout)
              || (uin <= 2 && uout <= 2 && requirement_rank(uin) > requirement_rank(uout)))
            out[tag].set_int_value(in_value);
          break;

        case elf::Tag_FP_arch:
          // The whole entry is copied, so the input's type comes along with its value.
          if (uin > max_fp_arch && uin > uout)
            out[tag] = in[tag];
          else if (uout <= max_fp_arch && uin <= max_fp_arch)
            {
              // The weakest listed unit that has both the newer version and
              // the larger register bank.
              unsigned int version = fp_arch_table[uin].version > fp_arch_table[uout].version
                                         ? fp_arch_table[uin].version
                                         : fp_arch_table[uout].version;
              unsigned int regs = fp_arch_table[uin].regs > fp_arch_table[uout].regs
                                      ? fp_arch_table[uin].regs
                                      : fp_arch_table[uout].regs;
              int merged = 0;
              // The search goes from the top of the table down and takes the first matching row.
              // For example, input 2 (2,16) with output 4 (3,16) gives 4, and input 3 (3,32) with
              // output 6 (4,16) gives 5. Two inputs of 0 match no row and give 0.
              for (unsigned int v = max_fp_arch; v > 0; --v)
                if (fp_arch_table[v].version == version && fp_arch_table[v].regs == regs)
                  {
                    merged = static_cast<int>(v);
                    break;
                  }
              out[tag].set_int_value(merged);
            }
          // An output value beyond the table (from the first input) is a
          // unit newer than any listed one; it stays.
          break;

        case elf::Tag_PCS_config:
          // The first nonzero configuration stays; a later differing one only warns.
          if (out_value == 0)
            out[tag].set_int_value(in_value);
          else if (in_value != 0 && in_value != out_value && warn)
            attribute_warning(_("%s: conflicting platform configuration"), name);
          break;

        case elf::Tag_ABI_PCS_R9_use:
          // A value of 3 on either side never conflicts, and an output of 3 takes the input's
          // value.
          if (in_value != out_value && in_value != 3 && out_value != 3 && warn)
            attribute_error(_("%s: conflicting use of R9"), name);
          if (out_value == 3)
            out[tag].set_int_value(in_value);
          break;

        case elf::Tag_ABI_PCS_RW_data:
          // After the check, the smaller value wins, as for Tag_ABI_PCS_RO_data.
          if (in_value == 2 && in[elf::Tag_ABI_PCS_R9_use].int_value() != 1
              && out[elf::Tag_ABI_PCS_R9_use].int_value() != 3 && warn)
            attribute_error(_("%s: SB relative addressing conflicts with use of R9"), name);
          if (uin < uout)
            out[tag].set_int_value(in_value);
          break;

        case elf::Tag_ABI_PCS_wchar_t:
          if (out_value == 0)
            out[tag].set_int_value(in_value);
          else if (in_value != 0 && in_value != out_value && warn && options.wchar_size_warning)
            attribute_warning(_("%s uses %u-byte wchar_t yet the output is to use %u-byte wchar_t; "
                             "use of wchar_t values across objects may fail"),
                           name, uin, uout);
          break;

        case elf::Tag_ABI_enum_size:
          // An input of 0 is ignored. An output of 0 or 3 takes the input's value. An input of 3
          // never warns.
          if (in_value == 0)
            break;
          if (out_value == 0 || out_value == 3)
            out[tag].set_int_value(in_value);
          else if (in_value != 3 && in_value != out_value && warn && options.enum_size_warning)
            attribute_warning(_("%s uses %s enums yet the output is to use %s enums; "
                             "use of enum values across objects may fail"),
                           name, enum_size_name(uin).c_str(), enum_size_name(uout).c_str());
          break;

        case elf::Tag_ABI_HardFP_use:
          // The values 1 and 2 together become 3; otherwise the larger value wins.
          if ((in_value == 1 && out_value == 2) || (in_value == 2 && out_value == 1))
            out[tag].set_int_value(3);
          else if (uin > uout)
            out[tag].set_int_value(in_value);
          break;

        case elf::Tag_ABI_VFP_args:
          // Merged above.
          break;

        case elf::Tag_ABI_WMMX_args:
          // Only reported; the output's value never changes here.
          if (in_value != out_value && warn)
            attribute_error(_("%s uses iWMMXt register arguments, output does not"), name);
          break;

        case elf::Tag_ABI_optimization_goals:
        case elf::Tag_ABI_FP_optimization_goals:
          // The first input's goals stay.
          break;

        case Tag_compatibility:
          // Checked for both vendors below.
          break;

        case elf::Tag_ABI_FP_16bit_format:
          if (in_value != 0)
            {
              if (out_value != 0 && out_value != in_value && warn)
                attribute_error(_("fp16 format mismatch between %s and output"), name);
              // A nonzero input always replaces the output, even after a mismatch, so the last
              // nonzero input decides.
              out[tag].set_int_value(in_value);
            }
          break;

        case elf::Tag_DIV_use:
          {
            // The architecture and profile are read from the output in the state the loop has left
            // them.
            int arch = out[elf::Tag_CPU_arch].int_value();
            int profile = out[elf::Tag_CPU_arch_profile].int_value();
            auto accepts_divide = [arch, profile](int value) {
              // A value of 0 accepts divide only where the architecture allows it. A value of 1
              // never accepts it, and any other value does.
              return value == 0 ? arch_allows_integer_divide(arch, profile) : value != 1;
            };
            if (in_value == out_value)
              {
              }
            else if (in_value == 1 && !accepts_divide(out_value))
              out[tag].set_int_value(1);
            else if (out_value == 1 && accepts_divide(in_value))
              out[tag].set_int_value(in_value);
            else if (in_value == 2)
              out[tag].set_int_value(2);
          }
          break;

        case elf::Tag_nodefaults:
          break;

        case elf::Tag_conformance:
          // Differing conformance strings are cleared rather than choosing one of them.
          if (in[tag].string_value() != out[tag].string_value())
            out[tag].set_string_value("");
          break;

        case elf::Tag_MPextension_use_legacy:
          if (in_value != 0)
            {
              const Attribute_entry& in_current = in[elf::Tag_MPextension_use];
              if (in_current.int_value() != 0 && in_current.int_value() != in_value)
                attribute_error(
                    _("%s has both the current and legacy Tag_MPextension_use attributes"), name);
              // The whole legacy entry is copied into the current tag when its value is larger, so
              // the output keeps only the current form.
              if (uin > static_cast<unsigned int>(out[elf::Tag_MPextension_use].int_value()))
                out[elf::Tag_MPextension_use] = in[tag];
            }
          break;

        default:
          {
            // A tag this linker does not know: only an output that agrees
            // with the input may keep it.
            const char* culprit = nullptr;
            // An output value is reported under "output"; otherwise an input value is reported
            // under the input's name.
            if (has_value(out[tag]))
              culprit = "output";
            else if (has_value(in[tag]))
              culprit = name;
            if (culprit != nullptr && warn)
              report_unknown_attribute(culprit, tag);
            // If the two entries disagree, the output's entry is cleared.
            if (!in[tag].agrees_with(out[tag]))
              {
                out[tag].set_int_value(0);
                out[tag].set_string_value("");
              }
          }
          break;
        }
      // An entry the output had no type for takes the input's type, so values the input introduced
      // are written with that type.
      if (in[tag].type() != 0 && out[tag].type() == 0)
        out[tag].set_type(in[tag].type());
    }

  // Tag_compatibility was skipped in the loop and is checked here for both vendors; the
  // processor-vendor tags above the known range are merged after it.
  out_data->verify_tag_compatibility(name, *input);
  merge_other_attributes(out_data, name, input, warn);
}

} // namespace quarn
