// The ARM target's last step before addresses are assigned: the inputs'
// e_flags and build attributes merged into the output's, the dynamic tags,
// the PT_ARM_EXIDX segment, the output .ARM.attributes section and the links
// of the EXIDX sections; and the ELF header's flags and OS/ABI. The rules of
// the attribute merge are in arm-attributes-merge.cc.

#include <cstring>
#include <string>

#include "elf/arm.h"
#include "elf/elf.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/attributes.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/output/segment.h"
#include "linker/script/script.h"
#include "common/arm/arm-attributes-merge.h"
#include "common/arm/arm-eflags.h"
#include "linker/targets/arm/arm-exidx.h"
#include "linker/targets/arm/arm-plt.h"
#include "linker/targets/arm/arm.h"

namespace quarn
{

namespace
{

// The switches of the current link that gate the merge's messages.
Arm_attribute_merge_options
attribute_merge_options_of_link()
{
  // Copies the three switches the attribute merge consults, so the merge code does not read the
  // link options itself.
  const General_options& options = link_parameters->options();
  Arm_attribute_merge_options result;
  result.warn_mismatch = options.warn_mismatch();
  result.wchar_size_warning = options.wchar_size_warning();
  result.enum_size_warning = options.enum_size_warning();
  return result;
}

} // namespace

namespace
{

bool
warn_mismatch()
{
  return link_parameters->options().warn_mismatch();
}

} // namespace

// After the base read, this decides whether the object takes part in the e_flags and attribute
// merge. Any section other than a symbol or string table counts, and so does a symbol table
// holding more than the null symbol. An object with only a null symbol and strings is skipped.
template<bool big_endian>
void
Arm_relobj<big_endian>::do_read_symbols(Read_symbols_views* sd)
{
  Sized_relobj_file<32, big_endian>::do_read_symbols(sd);
  // Objects are read side by side but laid out one after another: the
  // unwind tables are recorded here rather than in the layout.
  this->read_exidx_sections_once(sd);
  bool must_merge = false;
  // Section 0 is the ELF null section and is skipped.
  for (unsigned int i = 1; i < this->shnum(); ++i)
    {
      uint32_t type = this->section_type(i);
      if (type == elf::SHT_SYMTAB)
        {
          // A table of exactly one symbol holds only the mandatory null entry.
          if (this->section_size(i) > elf::Elf_sizes<32>::sym_size)
            must_merge = true;
          continue;
        }
      if (type == elf::SHT_STRTAB)
        continue;
      // Every other section type counts, including the attributes section itself.
      must_merge = true;
      if (type == elf::SHT_ARM_ATTRIBUTES)
        {
          if (this->attributes_ != nullptr)
            {
              // Only a damaged object has two: the first one counts.
              this->error(_("section %u (%s) is a second build-attributes section"), i,
                          this->section_name(i).c_str());
              continue;
            }
          uint64_t length;
          const unsigned char* contents = this->section_contents(i, &length, false);
          this->attributes_.reset(
            new Attributes_section_data(contents, length, this->name().c_str()));
        }
    }
  // do_finalize_sections reads this flag to skip objects that hold nothing.
  this->merge_flags_and_attributes_ = must_merge;
}

// The scan runs from the last section down and stops at the first match, so the highest-numbered
// attributes section is the one used. Shared objects are merged without the flag that relocatable
// objects carry.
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
        this->attributes_.reset(
          new Attributes_section_data(contents, length, this->name().c_str()));
        break;
      }
}

// Only reports a conflict and never changes the output flags. The EABI version is the top byte, so
// flags 0x05000000 show as 5.
template<bool big_endian>
void
Target_arm<big_endian>::merge_eabi_header_flags(const char* name, uint32_t flags)
{
  uint32_t out = this->processor_specific_flags();
  if (!arm_eabi_versions_conflict(flags, out))
    return;
  if (warn_mismatch())
    report_error(_("Source object %s has EABI version %d but output has EABI version %d."), name,
                 static_cast<int>(flags >> 24), static_cast<int>(out >> 24));
}

// The first object with nonzero flags sets the output to just its EABI-mask bits. Later objects
// are only checked against it. Zero flags seen before that leave the output unset.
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
  Arm_attribute_merge::merge_eabi_attributes(&this->attributes_section_data_, name, input,
                                             attribute_merge_options_of_link());
}

// Callers may ask only after the merge has made the data and only for a tag that is present.
template<bool big_endian>
const Attribute_entry*
Target_arm<big_endian>::get_aeabi_object_attribute(int tag) const
{
  if (this->attributes_section_data_ == nullptr)
    quarn_unreachable();
  const Attribute_entry* entry =
      this->attributes_section_data_->vendor_attributes(OBJ_ATTR_PROC)->find_attribute(tag);
  if (entry == nullptr)
    quarn_unreachable();
  return entry;
}

// Relocatable objects with content are merged first, then every shared object. An empty attribute
// set is made if none was merged, so the lookups below always have data.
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
  // Without an explicit switch, the Cortex-A8 fix is on for architecture value 10 with profile 'A'
  // or no profile.
  if (options.user_set_fix_cortex_a8())
    this->fix_cortex_a8_ = options.fix_cortex_a8();
  else
    this->fix_cortex_a8_ = cpu_arch == 10 && (profile == 'A' || profile == 0);
  // Branches and stubs follow the merged architecture once an input has
  // named one; an unknown or failed one keeps the ARMv7 default.
  if (attrs[elf::Tag_CPU_arch].type() != 0 && cpu_arch >= 0
      && cpu_arch <= elf::TAG_CPU_ARCH_V8)
    this->set_output_cpu_arch(static_cast<unsigned int>(cpu_arch));
  // This fix needs BX, which architecture values 0 and 1 lack.
  if (options.fix_v4bx_mode() == General_options::FIX_V4BX_INTERWORKING
      && (cpu_arch == 0 || cpu_arch == 1))
    report_error(_("unable to provide V4BX reloc interworking fix up; "
                   "the target profile does not support BX instruction"));

  layout->add_target_dynamic_tags(true, this->got_plt_,
                                  this->plt_ != nullptr ? this->plt_->rel_plt() : nullptr,
                                  this->rel_dyn_, true, false);

  // Copy relocations saved during relocation scanning are written into the dynamic relocation
  // section now.
  if (this->copy_relocs_.has_saved_relocs())
    this->copy_relocs_.emit_saved_relocs(this->rel_dyn_section(layout));

  // A segment is made only for an allocated EXIDX section in a non-relocatable link. When a script
  // has both SECTIONS and PHDRS clauses, the script defines the segments.
  Output_section* exidx = layout->lookup_section_by_name(".ARM.exidx");
  // An unallocated table (damaged flags) is not loaded, so has no segment.
  if (!options.relocatable() && exidx != nullptr && exidx->type() == elf::SHT_ARM_EXIDX
      && (exidx->flags() & elf::SHF_ALLOC) != 0
      && !(layout->has_sections_clause() && layout->has_phdrs_clause()))
    {
      // The segment is created only here, so none may exist yet.
      quarn_assert(layout->lookup_segment(elf::PT_ARM_EXIDX, 0, 0) == nullptr);
      Program_segment* segment = layout->make_output_segment(elf::PT_ARM_EXIDX, elf::PF_R);
      segment->add_output_section_to_nonload(exidx, elf::PF_R);
    }

  // An attributes section is emitted only when some input was merged.
  if (merged_any)
    {
      // A script may discard the section: then the data is not wanted.
      std::unique_ptr<Output_attributes_section_data> data(
          new Output_attributes_section_data(*this->attributes_section_data_, 1));
      // The layout takes the data only when it returns a section; otherwise the unique_ptr frees
      // it.
      if (layout->add_data_to_section(".ARM.attributes", elf::SHT_ARM_ATTRIBUTES, 0, data.get(),
                                      PLACE_UNRANKED, false)
          != nullptr)
        data.release();
    }

  // Every EXIDX output section gets a provisional link to its first table's text.
  for (Output_section* os : layout->section_list())
    if (os->type() == elf::SHT_ARM_EXIDX)
      set_exidx_section_link<big_endian>(os);
}

// The final e_flags combine the merged flags, BE8, whether the output is an executable or shared
// object, and the merged VFP argument attribute when one exists. The result is also stored back as
// the target's flags.
template<bool big_endian>
void
Target_arm<big_endian>::do_adjust_elf_header(unsigned char* view, int len)
{
  quarn_assert(len == elf::Elf_sizes<32>::ehdr_size);
  bool be8 = link_parameters->options().be8();
  if (be8 && !big_endian)
    report_error("BE8 images only valid in big-endian mode.");
  elf::Ehdr<32, big_endian> ehdr(view);
  uint16_t type = ehdr.get_e_type();
  const Attribute_entry* attrs =
      this->attributes_section_data_ != nullptr
          ? this->attributes_section_data_->known_attributes(OBJ_ATTR_PROC)
          : nullptr;
  uint32_t flags = arm_output_flags(this->processor_specific_flags(), be8,
                                    type == elf::ET_EXEC || type == elf::ET_DYN,
                                    attrs != nullptr ? attrs[elf::Tag_ABI_VFP_args].int_value()
                                                     : 0);
  this->set_processor_specific_flags(flags);
  // Objects without an EABI version follow the old ARM ABI, which has an
  // OS/ABI of its own.
  view[elf::EI_OSABI] = elf::arm_eabi_version(flags) == 0 ? elf::ELFOSABI_ARM : 0;
  // The ABI version byte is always cleared.
  view[elf::EI_ABIVERSION] = 0;
  elf::Ehdr_write<32, big_endian> writer(view);
  writer.put_e_flags(flags);
}

// These members are defined in this file, so both byte orders are instantiated here.
template void Arm_relobj<false>::do_read_symbols(Read_symbols_views*);
template void Arm_relobj<true>::do_read_symbols(Read_symbols_views*);
template void Arm_dynobj<false>::do_read_symbols(Read_symbols_views*);
template void Arm_dynobj<true>::do_read_symbols(Read_symbols_views*);
template void Target_arm<false>::do_finalize_sections(Output_layout*, const Input_object_list*,
                                                      Global_symbol_table*);
template void Target_arm<true>::do_finalize_sections(Output_layout*, const Input_object_list*,
                                                     Global_symbol_table*);
template const Attribute_entry* Target_arm<false>::get_aeabi_object_attribute(int) const;
template const Attribute_entry* Target_arm<true>::get_aeabi_object_attribute(int) const;
template void Target_arm<false>::do_adjust_elf_header(unsigned char*, int);
template void Target_arm<true>::do_adjust_elf_header(unsigned char*, int);

} // namespace quarn
