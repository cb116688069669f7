// The ARM target's last step before addresses are assigned: the inputs'
// e_flags and build attributes merged into the output's, the dynamic tags,
// the PT_ARM_EXIDX segment and the output .ARM.attributes section; and the
// ELF header's flags.

#include <cstring>
#include <string>

#include "elf/arm.h"
#include "elf/elf.h"
#include "linker/driver/errors.h"
#include "linker/driver/options.h"
#include "linker/driver/parameters.h"
#include "linker/driver/quarn.h"
#include "linker/input/attributes.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/output/segment.h"
#include "linker/script/script.h"
#include "linker/targets/arm/arm-plt.h"
#include "linker/targets/arm/arm.h"

namespace quarn
{

namespace
{

// Tag_CPU_arch of inputs whose values combine into a third architecture;
// -1 where they cannot be combined. Rows: the higher value 8 to 15;
// columns: the lower value.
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

const char* const cpu_arch_names[] = {
  "Pre v4", "ARM v4", "ARM v4T", "ARM v5T", "ARM v5TE", "ARM v5TEJ", "ARM v6", "ARM v6KZ",
  "ARM v6T2", "ARM v6K", "ARM v7", "ARM v6-M", "ARM v6S-M", "ARM v7E-M", "ARM v8",
};

std::string
cpu_arch_name(unsigned int value)
{
  if (value < sizeof cpu_arch_names / sizeof cpu_arch_names[0])
    return cpu_arch_names[value];
  char buffer[64];
  snprintf(buffer, sizeof buffer, _("<unknown CPU value %u>"), value);
  return buffer;
}

// The architecture a two-byte Tag_also_compatible_with names, or -1.
int
secondary_compatible_arch(const Attributes_section_data* attributes)
{
  const std::string& s =
      attributes->known_attributes(OBJ_ATTR_PROC)[elf::Tag_also_compatible_with].string_value();
  if (s.size() == 2 && s[0] == elf::Tag_CPU_arch && static_cast<unsigned char>(s[1]) < 128)
    return static_cast<unsigned char>(s[1]);
  return -1;
}

void
set_secondary_compatible_arch(Attributes_section_data* attributes, int arch)
{
  Attribute_entry& entry =
      attributes->known_attributes(OBJ_ATTR_PROC)[elf::Tag_also_compatible_with];
  if (arch == -1)
    {
      entry.set_string_value("");
      return;
    }
  quarn_assert(arch != 0);
  entry.set_string_value(std::string{ static_cast<char>(elf::Tag_CPU_arch),
                                      static_cast<char>(arch) });
}

int
combine_cpu_arch_tags(const char* name, int old_arch, int* secondary, int new_arch,
                      int new_secondary)
{
  if (old_arch > 14 || new_arch > 14 || old_arch < 0 || new_arch < 0)
    {
      report_error(_("%s: unknown CPU architecture"), name);
      return -1;
    }
  // ARM v4T together with ARM v6-M is a pseudo-architecture of its own.
  if ((old_arch == 11 && *secondary == 2) || (old_arch == 2 && *secondary == 11))
    old_arch = 15;
  if ((new_arch == 11 && new_secondary == 2) || (new_arch == 2 && new_secondary == 11))
    new_arch = 15;
  int high = old_arch > new_arch ? old_arch : new_arch;
  int low = old_arch > new_arch ? new_arch : old_arch;
  if (high <= 7)
    return high;
  int result = cpu_arch_combinations[high - 8][low];
  if (result == 15)
    {
      *secondary = 11;
      result = 2;
    }
  else
    *secondary = -1;
  if (result == -1)
    report_error(_("%s: conflicting CPU architectures %d/%d"), name, old_arch, new_arch);
  return result;
}

bool
warn_mismatch()
{
  return link_parameters->options().warn_mismatch();
}

} // namespace

template<bool big_endian>
void
Arm_relobj<big_endian>::do_read_symbols(Read_symbols_views* sd)
{
  Sized_relobj_file<32, big_endian>::do_read_symbols(sd);
  bool must_merge = false;
  for (unsigned int i = 1; i < this->shnum(); ++i)
    {
      uint32_t type = this->section_type(i);
      if (type == elf::SHT_SYMTAB)
        {
          if (this->section_size(i) > elf::Elf_sizes<32>::sym_size)
            must_merge = true;
          continue;
        }
      if (type == elf::SHT_STRTAB)
        continue;
      must_merge = true;
      if (type == elf::SHT_ARM_ATTRIBUTES)
        {
          quarn_assert(this->attributes_ == nullptr);
          uint64_t length;
          const unsigned char* contents = this->section_contents(i, &length, false);
          this->attributes_ = new Attributes_section_data(contents, length, this->name().c_str());
        }
    }
  this->merge_flags_and_attributes_ = must_merge;
}

template<bool big_endian>
void
Arm_dynobj<big_endian>::do_read_symbols(Read_symbols_views* sd)
{
  Sized_dynobj<32, big_endian>::do_read_symbols(sd);
  for (unsigned int i = this->shnum(); i-- > 0;)
    if (this->section_type(i) == elf::SHT_ARM_ATTRIBUTES)
      {
        uint64_t length;
        const unsigned char* contents = this->section_contents(i, &length, false);
        this->attributes_ = new Attributes_section_data(contents, length, this->name().c_str());
        break;
      }
}

template<bool big_endian>
void
Target_arm<big_endian>::merge_eabi_header_flags(const char* name, uint32_t flags)
{
  uint32_t out = this->processor_specific_flags();
  if (flags == out)
    return;
  uint32_t in_version = elf::arm_eabi_version(flags);
  uint32_t out_version = elf::arm_eabi_version(out);
  if (in_version < 0x01000000 || out_version < 0x01000000 || in_version == out_version)
    return;
  // Versions 4 and 5 agree on everything the linker depends on.
  if ((in_version == 0x04000000 && out_version == 0x05000000)
      || (in_version == 0x05000000 && out_version == 0x04000000))
    return;
  if (warn_mismatch())
    report_error(_("Source object %s has EABI version %d but output has EABI version %d."), name,
                 static_cast<int>(flags >> 24), static_cast<int>(out >> 24));
}

template<bool big_endian>
void
Target_arm<big_endian>::merge_object_flags(const char* name, uint32_t flags)
{
  if (this->are_processor_specific_flags_set())
    this->merge_eabi_header_flags(name, flags);
  else if (flags != 0)
    this->set_processor_specific_flags(flags & elf::EF_ARM_EABIMASK);
}

template<bool big_endian>
void
Target_arm<big_endian>::merge_eabi_attributes(const char* name,
                                              const Attributes_section_data* input)
{
  if (input == nullptr)
    return;
  if (this->attributes_section_data_ == nullptr)
    {
      this->attributes_section_data_ = new Attributes_section_data(*input);
      Attribute_entry* out = this->attributes_section_data_->known_attributes(OBJ_ATTR_PROC);
      Attribute_entry& legacy = out[elf::Tag_MPextension_use_legacy];
      if (legacy.int_value() != 0)
        {
          Attribute_entry& current = out[elf::Tag_MPextension_use];
          if (current.int_value() != 0 && current.int_value() != legacy.int_value())
            report_error(_("%s has both the current and legacy Tag_MPextension_use attributes"),
                         name);
          current = legacy;
          legacy.set_type(0);
          legacy.set_int_value(0);
        }
      return;
    }

  const Attribute_entry* in = input->known_attributes(OBJ_ATTR_PROC);
  Attribute_entry* out = this->attributes_section_data_->known_attributes(OBJ_ATTR_PROC);

  // Whether arguments travel in VFP registers decides the float ABI.
  if (in[elf::Tag_ABI_VFP_args].int_value() != out[elf::Tag_ABI_VFP_args].int_value())
    {
      if (out[elf::Tag_ABI_FP_number_model].int_value() == 0
          || (in[elf::Tag_ABI_FP_number_model].int_value() != 0
              && out[elf::Tag_ABI_VFP_args].int_value() == 3))
        out[elf::Tag_ABI_VFP_args].set_int_value(in[elf::Tag_ABI_VFP_args].int_value());
      else if (in[elf::Tag_ABI_FP_number_model].int_value() != 0
               && in[elf::Tag_ABI_VFP_args].int_value() != 3 && warn_mismatch())
        report_error(_("%s uses VFP register arguments, output does not"), name);
    }

  for (int tag = 4; tag < NUM_KNOWN_ATTRIBUTES; ++tag)
    {
      int in_value = in[tag].int_value();
      int out_value = out[tag].int_value();
      switch (tag)
        {
        case elf::Tag_CPU_arch:
          {
            int before = out_value;
            int secondary = secondary_compatible_arch(this->attributes_section_data_);
            int in_secondary = secondary_compatible_arch(input);
            int merged = combine_cpu_arch_tags(name, out_value, &secondary, in_value,
                                               in_secondary);
            out[tag].set_int_value(merged);
            set_secondary_compatible_arch(this->attributes_section_data_, secondary);
            if (merged != before)
              {
                if (merged == in_value)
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
              }
            if (out[elf::Tag_CPU_name].string_value().empty() && merged >= 0)
              out[elf::Tag_CPU_name].set_string_value(cpu_arch_name(merged));
          }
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
          if (in_value > out_value)
            out[tag].set_int_value(in_value);
          break;
        case elf::Tag_ABI_PCS_RO_data:
        case elf::Tag_ABI_align_preserved:
          if (in_value < out_value)
            out[tag].set_int_value(in_value);
          break;
        case elf::Tag_ABI_HardFP_use:
          if ((in_value == 1 && out_value == 2) || (in_value == 2 && out_value == 1))
            out[tag].set_int_value(3);
          else if (in_value > out_value)
            out[tag].set_int_value(in_value);
          break;
        case elf::Tag_PCS_config:
        case elf::Tag_ABI_PCS_wchar_t:
          if (out_value == 0)
            out[tag].set_int_value(in_value);
          break;
        case elf::Tag_ABI_enum_size:
          if (in_value != 0 && (out_value == 0 || out_value == 3))
            out[tag].set_int_value(in_value);
          break;
        default:
          break;
        }
      if (in[tag].type() != 0 && out[tag].type() == 0)
        out[tag].set_type(in[tag].type());
    }
  this->attributes_section_data_->verify_tag_compatibility(name, *input);
}

template<bool big_endian>
void
Target_arm<big_endian>::do_finalize_sections(Output_layout* layout,
                                             const Input_object_list* input_objects,
                                             Global_symbol_table*)
{
  bool merged_any = false;
  for (auto p = input_objects->relobj_begin(); p != input_objects->relobj_end(); ++p)
    {
      Arm_relobj<big_endian>* object = dynamic_cast<Arm_relobj<big_endian>*>(*p);
      if (object == nullptr || !object->merge_flags_and_attributes())
        continue;
      this->merge_object_flags(object->name().c_str(), object->processor_specific_flags());
      this->merge_eabi_attributes(object->name().c_str(), object->attributes());
      merged_any = true;
    }
  for (auto p = input_objects->dynobj_begin(); p != input_objects->dynobj_end(); ++p)
    {
      Arm_dynobj<big_endian>* object = dynamic_cast<Arm_dynobj<big_endian>*>(*p);
      if (object == nullptr)
        continue;
      this->merge_object_flags(object->name().c_str(), object->processor_specific_flags());
      this->merge_eabi_attributes(object->name().c_str(), object->attributes());
      merged_any = true;
    }
  if (this->attributes_section_data_ == nullptr)
    this->attributes_section_data_ = new Attributes_section_data(nullptr, 0);

  const General_options& options = link_parameters->options();
  const Attribute_entry* attrs = this->attributes_section_data_->known_attributes(OBJ_ATTR_PROC);
  int cpu_arch = attrs[elf::Tag_CPU_arch].int_value();
  int profile = attrs[elf::Tag_CPU_arch_profile].int_value();
  if (options.user_set_fix_cortex_a8())
    this->fix_cortex_a8_ = options.fix_cortex_a8();
  else
    this->fix_cortex_a8_ = cpu_arch == 10 && (profile == 'A' || profile == 0);
  if (cpu_arch > 0)
    this->set_output_cpu_arch(static_cast<unsigned int>(cpu_arch));
  if (options.fix_v4bx_mode() == General_options::FIX_V4BX_INTERWORKING
      && (cpu_arch == 0 || cpu_arch == 1))
    report_error(_("unable to provide V4BX reloc interworking fix up; "
                   "the target profile does not support BX instruction"));

  layout->add_target_dynamic_tags(true, this->got_plt_,
                                  this->plt_ != nullptr ? this->plt_->rel_plt() : nullptr,
                                  this->rel_dyn_, true, false);

  if (this->copy_relocs_.has_saved_relocs())
    this->copy_relocs_.emit_saved_relocs(this->rel_dyn_section(layout));

  Output_section* exidx = layout->lookup_section_by_name(".ARM.exidx");
  if (!options.relocatable() && exidx != nullptr && exidx->type() == elf::SHT_ARM_EXIDX
      && !(layout->has_sections_clause() && layout->has_phdrs_clause()))
    {
      quarn_assert(layout->lookup_segment(elf::PT_ARM_EXIDX, 0, 0) == nullptr);
      Program_segment* segment = layout->make_output_segment(elf::PT_ARM_EXIDX, elf::PF_R);
      segment->add_output_section_to_nonload(exidx, elf::PF_R);
    }

  if (merged_any)
    layout->add_data_to_section(
        ".ARM.attributes", elf::SHT_ARM_ATTRIBUTES, 0,
        new Output_attributes_section_data(*this->attributes_section_data_, 1), PLACE_UNRANKED,
        false);
}

template<bool big_endian>
void
Target_arm<big_endian>::do_adjust_elf_header(unsigned char* view, int len)
{
  quarn_assert(len == elf::Elf_sizes<32>::ehdr_size);
  uint32_t flags = this->processor_specific_flags();
  if (link_parameters->options().be8())
    {
      if (!big_endian)
        report_error("BE8 images only valid in big-endian mode.");
      flags |= elf::EF_ARM_BE8;
      this->set_processor_specific_flags(flags);
    }
  elf::Ehdr<32, big_endian> ehdr(view);
  uint16_t type = ehdr.get_e_type();
  if (elf::arm_eabi_version(flags) == 0x05000000
      && (type == elf::ET_EXEC || type == elf::ET_DYN))
    {
      const Attribute_entry* attrs =
          this->attributes_section_data_ != nullptr
              ? this->attributes_section_data_->known_attributes(OBJ_ATTR_PROC)
              : nullptr;
      if (attrs != nullptr && attrs[elf::Tag_ABI_VFP_args].int_value() == 1)
        flags |= elf::EF_ARM_ABI_FLOAT_HARD;
      else
        flags |= elf::EF_ARM_ABI_FLOAT_SOFT;
      this->set_processor_specific_flags(flags);
    }
  elf::Ehdr_write<32, big_endian> writer(view);
  writer.put_e_flags(flags);
}

template void Arm_relobj<false>::do_read_symbols(Read_symbols_views*);
template void Arm_relobj<true>::do_read_symbols(Read_symbols_views*);
template void Arm_dynobj<false>::do_read_symbols(Read_symbols_views*);
template void Arm_dynobj<true>::do_read_symbols(Read_symbols_views*);
template void Target_arm<false>::do_finalize_sections(Output_layout*, const Input_object_list*,
                                                      Global_symbol_table*);
template void Target_arm<true>::do_finalize_sections(Output_layout*, const Input_object_list*,
                                                     Global_symbol_table*);
template void Target_arm<false>::do_adjust_elf_header(unsigned char*, int);
template void Target_arm<true>::do_adjust_elf_header(unsigned char*, int);

} // namespace quarn
