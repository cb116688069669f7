// Merging the processor-specific claims of MIPS inputs, one object at a
// time in input order: e_flags, the ABI-flags record, the floating-point
// ABI attribute and the register masks, with the conflicts reported.
#include "elf/mips.h"
#include "linker/core/errors.h"
#include "linker/core/quarn.h"
#include "linker/input/attributes.h"
#include "linker/targets/mips/mips.h"

namespace quarn
{

namespace
{

// Index of the GNU FP ABI tag in the object's known attributes.
const int tag_gnu_mips_abi_fp = 4;

const char*
abi_field_name(uint32_t field)
{
  // The EF_MIPS_ABI field value is named for messages; any unlisted value, 0 included, gives
  // "unknown abi".
  switch (field)
    {
    case elf::E_MIPS_ABI_O32:
      return "O32";
    case elf::E_MIPS_ABI_O64:
      return "O64";
    case elf::E_MIPS_ABI_EABI32:
      return "EABI32";
    case elf::E_MIPS_ABI_EABI64:
      return "EABI64";
    default:
      return "unknown abi";
    }
}

// The name of the output's ABI field, which may be empty.
const char*
output_abi_name(uint32_t flags, int size)
{
  // A set ABI field is named. Otherwise EF_MIPS_ABI2 means N32, and a flagless output is named by
  // its word size.
  const uint32_t field = flags & elf::EF_MIPS_ABI;
  if (field != 0)
    return abi_field_name(field);
  if ((flags & elf::EF_MIPS_ABI2) != 0)
    return "N32";
  return size == 32 ? "none" : "64";
}

// The merged FP ABI of IN (the object's) and OUT (the output's so far);
// *WARN when they cannot be combined.
unsigned int
merge_fp_abi(unsigned int a, unsigned int b, bool* warn)
{
  *warn = false;
  // Here a is the object's FP ABI and b is the output's. Equal values, or an output of ANY, need
  // no check.
  if (a == b)
    return b;
  if (b == MIPS_FP_ABI_ANY)
    return a;
  // An output of XX narrows to a double, 64 or 64A object. An object of any other kind but ANY
  // warns and the output stays XX.
  if (b == MIPS_FP_ABI_XX)
    {
      if (a == MIPS_FP_ABI_DOUBLE || a == MIPS_FP_ABI_64 || a == MIPS_FP_ABI_64A)
        return a;
      if (a != MIPS_FP_ABI_ANY)
        *warn = true;
      return b;
    }
  // An XX object keeps the output's ABI, with a warning unless the output is double, 64 or 64A.
  if (a == MIPS_FP_ABI_XX)
    {
      if (b != MIPS_FP_ABI_DOUBLE && b != MIPS_FP_ABI_64 && b != MIPS_FP_ABI_64A)
        *warn = true;
      return b;
    }
  // 64 and 64A combine to 64 in either order.
  if ((a == MIPS_FP_ABI_64 && b == MIPS_FP_ABI_64A)
      || (a == MIPS_FP_ABI_64A && b == MIPS_FP_ABI_64))
    return MIPS_FP_ABI_64;
  // An object of ANY keeps the output. Every other pair, such as SINGLE against DOUBLE, warns and
  // keeps the output's value.
  if (a == MIPS_FP_ABI_ANY)
    return b;
  *warn = true;
  return b;
}

} // namespace

template<int size, bool big_endian>
void
Target_mips<size, big_endian>::merge_object_processor_data(Mips_relobj<size, big_endian>* object)
{
  // An object without processor-specific data to merge changes nothing, not even the register
  // masks.
  if (!object->merge_processor_specific_data())
    return;
  const char* name = object->name().c_str();

  // Register masks accumulate by OR over every object that has register info.
  if (object->has_reginfo())
    {
      this->gprmask_ |= object->gprmask();
      for (int i = 0; i < 4; ++i)
        this->cprmask_[i] |= object->cprmasks()[i];
      this->have_reginfo_ = true;
    }

  // What e_flags and attributes claim.
  const uint32_t in_flags = object->processor_specific_flags();
  Mips_abiflags claimed;
  mips_raise_abiflags_isa(this->extensions_, name, in_flags, &claimed);
  // gpr_size is 1 for 32-bit e_flags and 2 otherwise.
  claimed.gpr_size = mips_flags_are_32bit(in_flags) ? 1 : 2;
  const Attributes_section_data* attributes = object->attributes();
  if (attributes != nullptr)
    {
      const int fp_abi
          = attributes->known_attributes(OBJ_ATTR_GNU)[tag_gnu_mips_abi_fp].int_value();
      claimed.fp_abi = static_cast<uint8_t>(fp_abi);
      // cpr1_size is 1 for XX, SINGLE, and DOUBLE with 32-bit registers; it is 2 for DOUBLE on
      // 64-bit registers, 64 and 64A; any other value leaves it as constructed.
      if (fp_abi == MIPS_FP_ABI_XX || fp_abi == MIPS_FP_ABI_SINGLE
          || (fp_abi == MIPS_FP_ABI_DOUBLE && claimed.gpr_size == 1))
        claimed.cpr1_size = 1;
      else if (fp_abi == MIPS_FP_ABI_DOUBLE || fp_abi == MIPS_FP_ABI_64
               || fp_abi == MIPS_FP_ABI_64A)
        claimed.cpr1_size = 2;
    }
  // Each e_flags ASE bit sets its own bit in the claimed ases.
  if ((in_flags & elf::EF_MIPS_ARCH_ASE_MDMX) != 0)
    claimed.ases |= 0x10;
  if ((in_flags & elf::EF_MIPS_ARCH_ASE_M16) != 0)
    claimed.ases |= 0x400;
  if ((in_flags & elf::EF_MIPS_ARCH_ASE_MICROMIPS) != 0)
    claimed.ases |= 0x800;
  // flags1 becomes 1 only for a real FP ABI other than 64A at ISA level 32 or above.
  if (claimed.fp_abi != MIPS_FP_ABI_ANY && claimed.fp_abi != MIPS_FP_ABI_SOFT
      && claimed.fp_abi != MIPS_FP_ABI_64A && claimed.isa_level >= 32)
    claimed.flags1 = 1;

  // The object's own record, checked against the claims.
  Mips_abiflags in = claimed;
  if (const Mips_abiflags* own = object->abiflags())
    {
      this->has_abiflags_ = true;
      // Revisions 3 and 5 are compared as 2. Level and revision pack into level * 8 + rev, so
      // level 32 rev 2 is 258, and a record below the claim warns.
      const unsigned int own_rev = (own->isa_rev == 3 || own->isa_rev == 5) ? 2 : own->isa_rev;
      if (own->isa_level * 8 + own_rev < claimed.isa_level * 8 + claimed.isa_rev)
        report_warning(_("%s: Inconsistent ISA between e_flags and .MIPS.abiflags"), name);
      // A claimed FP ABI of 0 is not checked against the record.
      if (claimed.fp_abi != 0 && claimed.fp_abi != own->fp_abi)
        report_warning(_("%s: Inconsistent FP ABI between .gnu.attributes and .MIPS.abiflags"),
                       name);
      // Only an ASE claimed by e_flags but missing from the record warns; extra ASEs in the record
      // are accepted.
      if ((claimed.ases & ~own->ases) != 0)
        report_warning(_("%s: Inconsistent ASEs between e_flags and .MIPS.abiflags"), name);
      if (!this->extensions_.extends(mips_machine_of_isa_extension(claimed.isa_ext),
                                     mips_machine_of_isa_extension(own->isa_ext)))
        report_warning(_("%s: Inconsistent ISA extensions between e_flags and .MIPS.abiflags"),
                       name);
      if (own->flags2 != 0)
        report_warning(_("%s: Unexpected flag in the flags2 field of .MIPS.abiflags (0x%x)"),
                       name, own->flags2);
      in = *own;
    }

  // e_flags.
  if (!this->are_processor_specific_flags_set())
    {
      // The first merged object sets the output flags and machine outright.
      this->set_processor_specific_flags(in_flags);
      this->output_machine_ = mips_mach_from_flags(in_flags);
    }
  else
    {
      const uint32_t old_flags = this->processor_specific_flags();
      // NOREORDER accumulates by OR; differences only in the ignored bits skip every check below.
      uint32_t new_flags = old_flags | (in_flags & elf::EF_MIPS_NOREORDER);
      const uint32_t ignored = elf::EF_MIPS_NOREORDER | elf::EF_MIPS_XGOT | elf::EF_MIPS_UCODE;
      if (((in_flags ^ old_flags) & ~ignored) != 0)
        {
          const uint32_t pic_bits = elf::EF_MIPS_PIC | elf::EF_MIPS_CPIC;
          // Mixing PIC or CPIC objects with neither only warns. CPIC then joins if the input has
          // either, and PIC survives only while each merged object has it.
          if (((in_flags & pic_bits) != 0) != ((old_flags & pic_bits) != 0))
            report_warning(_("%s: linking abicalls files with non-abicalls files"), name);
          if ((in_flags & pic_bits) != 0)
            new_flags |= elf::EF_MIPS_CPIC;
          if ((in_flags & elf::EF_MIPS_PIC) == 0)
            new_flags &= ~elf::EF_MIPS_PIC;

          // A 32/64-bit mismatch is an error and skips the machine merge.
          if (mips_flags_are_32bit(old_flags & ~0x1fU) != mips_flags_are_32bit(in_flags & ~0x1fU))
            report_error(_("%s: linking 32-bit code with 64-bit code"), name);
          else
            {
              const uint32_t in_mach = mips_mach_from_flags(in_flags);
              // An input machine extended by the output's changes nothing. In the reverse case the
              // output adopts the input's architecture bits and machine, and raises the merged
              // record's ISA.
              if (this->extensions_.extends(in_mach, this->output_machine_))
                ;
              else if (this->extensions_.extends(this->output_machine_, in_mach))
                {
                  new_flags = (new_flags & ~(elf::EF_MIPS_ARCH | elf::EF_MIPS_MACH))
                              | (in_flags & 0xf0ff0100U);
                  this->output_machine_ = in_mach;
                  if (this->abiflags_ != nullptr)
                    mips_raise_abiflags_isa(this->extensions_, name, new_flags,
                                            this->abiflags_.get());
                  // A 32-bit output with no ABI field takes the input's ABI field when the input
                  // is not 32-bit.
                  if ((old_flags & elf::EF_MIPS_ABI) == 0 && mips_flags_are_32bit(old_flags)
                      && !mips_flags_are_32bit(in_flags & ~(elf::EF_MIPS_ABI | 0x1fU)))
                    new_flags |= in_flags & elf::EF_MIPS_ABI;
                }
              else
                report_error(_("%s: linking %s module with previous %s modules"), name,
                             mips_arch_name_from_flags(in_flags),
                             mips_arch_name_from_flags(new_flags));
            }

          uint32_t in_rest, old_rest;
          const uint32_t in_abi = in_flags & elf::EF_MIPS_ABI;
          const uint32_t old_abi = old_flags & elf::EF_MIPS_ABI;
          // Two different nonzero ABI fields are an error. When the fields differ at all, the
          // leftover comparison uses a mask without the ABI field, so it is not reported twice.
          if (in_abi != old_abi)
            {
              if (in_abi != 0 && old_abi != 0)
                report_error(_("%s: ABI mismatch: linking %s module with previous %s modules"),
                             name, abi_field_name(in_abi), output_abi_name(new_flags, size));
              in_rest = in_flags & 0x0f000ee0U;
              old_rest = old_flags & 0x0f000ee0U;
            }
          else
            {
              in_rest = in_flags & 0x0f00fee0U;
              old_rest = old_flags & 0x0f00fee0U;
            }

          if (((in_rest ^ old_rest) & elf::EF_MIPS_ARCH_ASE) != 0)
            {
              // MIPS16 and microMIPS conflict in either order; other ASE differences are accepted
              // and joined by OR below.
              if ((in_rest & elf::EF_MIPS_ARCH_ASE_M16) != 0
                  && (old_rest & elf::EF_MIPS_ARCH_ASE_MICROMIPS) != 0)
                report_error(_("%s: ASE mismatch: linking %s module with previous %s modules"),
                             name, "MIPS16", "microMIPS");
              if ((in_rest & elf::EF_MIPS_ARCH_ASE_MICROMIPS) != 0
                  && (old_rest & elf::EF_MIPS_ARCH_ASE_M16) != 0)
                report_error(_("%s: ASE mismatch: linking %s module with previous %s modules"),
                             name, "microMIPS", "MIPS16");
            }
          new_flags |= in_flags & elf::EF_MIPS_ARCH_ASE;
          in_rest &= ~elf::EF_MIPS_ARCH_ASE;
          old_rest &= ~elf::EF_MIPS_ARCH_ASE;

          // NaN encoding and FP register mode must each agree; each bit is cleared once checked so
          // the final comparison sees only the rest.
          if (((in_rest ^ old_rest) & elf::EF_MIPS_NAN2008) != 0)
            report_error(_("%s: linking %s module with previous %s modules"), name,
                         (in_rest & elf::EF_MIPS_NAN2008) != 0 ? "-mnan=2008" : "-mnan=legacy",
                         (old_rest & elf::EF_MIPS_NAN2008) != 0 ? "-mnan=2008"
                                                                : "-mnan=legacy");
          in_rest &= ~elf::EF_MIPS_NAN2008;
          old_rest &= ~elf::EF_MIPS_NAN2008;

          if (((in_rest ^ old_rest) & elf::EF_MIPS_FP64) != 0)
            report_error(_("%s: linking %s module with previous %s modules"), name,
                         (in_rest & elf::EF_MIPS_FP64) != 0 ? "-mfp64" : "-mfp32",
                         (old_rest & elf::EF_MIPS_FP64) != 0 ? "-mfp64" : "-mfp32");
          in_rest &= ~elf::EF_MIPS_FP64;
          old_rest &= ~elf::EF_MIPS_FP64;

          // Any leftover difference is an error showing both masked values.
          if (in_rest != old_rest)
            report_error(_("%s: uses different e_flags (0x%x) fields than previous modules "
                           "(0x%x)"),
                         name, in_rest, old_rest);
        }
      // The merged flags are stored even after an error was reported.
      this->set_processor_specific_flags(new_flags);
    }

  // The merged ABI-flags record.
  if (this->abiflags_ == nullptr)
    this->abiflags_.reset(new Mips_abiflags(in));
  else
    {
      Mips_abiflags& out = *this->abiflags_;
      bool warn;
      // After the first record, the FP ABI is merged and each size and the ISA level and revision
      // take their maximum independently, so level 32 rev 2 with level 64 rev 1 gives level 64 rev
      // 2; ASEs and flags1 accumulate by OR.
      const unsigned int fp_abi = merge_fp_abi(in.fp_abi, out.fp_abi, &warn);
      if (warn)
        report_warning(_("%s: FP ABI %s is incompatible with %s"), name,
                       mips_fp_abi_name(in.fp_abi), mips_fp_abi_name(out.fp_abi));
      out.fp_abi = static_cast<uint8_t>(fp_abi);
      out.isa_level = std::max(out.isa_level, in.isa_level);
      out.isa_rev = std::max(out.isa_rev, in.isa_rev);
      out.gpr_size = std::max(out.gpr_size, in.gpr_size);
      out.cpr1_size = std::max(out.cpr1_size, in.cpr1_size);
      out.cpr2_size = std::max(out.cpr2_size, in.cpr2_size);
      out.ases |= in.ases;
      out.flags1 |= in.flags1;
    }

  // Attributes.
  if (attributes != nullptr)
    {
      // The first object's attributes are copied. Later, the output's FP tag is set to the merged
      // record's value before the object's tags are checked against the output.
      if (this->attributes_ == nullptr)
        this->attributes_.reset(new Attributes_section_data(*attributes));
      else
        {
          this->attributes_->known_attributes(OBJ_ATTR_GNU)[tag_gnu_mips_abi_fp].set_int_value(
              this->abiflags_->fp_abi);
          this->attributes_->verify_tag_compatibility(name, *attributes);
        }
    }
}

#define INSTANTIATE(size, big_endian)                                                          \
  template void Target_mips<size, big_endian>::merge_object_processor_data(                   \
      Mips_relobj<size, big_endian>*);
// Each of the four combinations of word size and byte order is instantiated.
INSTANTIATE(32, false)
INSTANTIATE(32, true)
INSTANTIATE(64, false)
INSTANTIATE(64, true)
#undef INSTANTIATE

} // namespace quarn
