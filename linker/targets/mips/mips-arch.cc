/*
 * Maps MIPS e_flags to machine numbers, printable names, ISA level and revision, and the
 * ISA-extension codes of .MIPS.abiflags. The fixed tables are searched linearly, and every lookup
 * falls back to machine 3000 when nothing matches. Mips_machine_extensions holds which machine
 * extends which. mips_raise_abiflags_isa combines all of these to widen an ABI-flags record to
 * what one input object claims.
 */
#include "linker/targets/mips/mips-arch.h"

#include "elf/mips.h"
#include "linker/core/errors.h"
#include "linker/core/quarn.h"

namespace quarn
{

namespace
{

// One row of the name table; the first row with a matching machine wins.
struct Machine_name
{
  uint32_t machine;
  const char* name;
};

const Machine_name machine_names[] = {
  { 3000, "mips:3000" },         { 3900, "mips:3900" },       { 4000, "mips:4000" },
  { 4010, "mips:4010" },         { 4100, "mips:4100" },       { 4111, "mips:4111" },
  { 4120, "mips:4120" },         { 4650, "mips:4650" },       { 5400, "mips:5400" },
  { 3001, "mips:loongson_2e" },  { 3002, "mips:loongson_2f" }, { 3003, "mips:gs464" },
  { 3004, "mips:gs464e" },       { 3005, "mips:gs264e" },     { 12310201, "mips:sb1" },
  { 887682, "mips:xlr" },        { 5500, "mips:5500" },       { 5900, "mips:5900" },
  { 6000, "mips:6000" },         { 8000, "mips:8000" },       { 9000, "mips:9000" },
  { 5, "mips:mips5" },           { 32, "mips:isa32" },        { 33, "mips:isa32r2" },
  { 37, "mips:isa32r6" },        { 64, "mips:isa64" },        { 65, "mips:isa64r2" },
  { 69, "mips:isa64r6" },        { 6501, "mips:octeon" },     { 6502, "mips:octeon2" },
  { 6503, "mips:octeon3" },
};

// EF_MIPS_MACH values and their machines.
const std::pair<uint32_t, uint32_t> mach_field_machines[] = {
  { 0x81, 3900 }, { 0x82, 4010 }, { 0x83, 4100 }, { 0x85, 4650 }, { 0x87, 4120 },
  { 0x88, 4111 }, { 0x8a, 12310201 }, { 0x8b, 6501 }, { 0x8c, 887682 }, { 0x8d, 6502 },
  { 0x8e, 6503 }, { 0x91, 5400 }, { 0x92, 5900 }, { 0x98, 5500 }, { 0x99, 9000 },
  { 0xa0, 3001 }, { 0xa1, 3002 }, { 0xa2, 3003 }, { 0xa3, 3004 }, { 0xa4, 3005 },
};

// EF_MIPS_ARCH values 0 to 0xa: machine, ISA level, revision.
struct Arch_row
{
  uint32_t machine;
  uint8_t level;
  uint8_t rev;
};

// Indexed directly by the EF_MIPS_ARCH field (e_flags >> 28), so the row order must follow the
// field values.
const Arch_row arch_rows[] = {
  { 3000, 1, 0 }, { 6000, 2, 0 }, { 4000, 3, 0 }, { 8000, 4, 0 },  { 5, 5, 0 },  { 32, 32, 1 },
  { 64, 64, 1 },  { 33, 32, 2 },  { 65, 64, 2 },  { 37, 32, 6 },   { 69, 64, 6 },
};

// ISA-extension code N is stored at index N - 1; code 0 has no slot and means no extension.
const uint32_t isa_extension_machines[18] = {
  887682, 6502, 6601, 3000, 6501, 5900, 4650, 4010, 4100,
  3900,   10000, 12310201, 4111, 4120, 5400, 5500, 3001, 3002,
};

} // namespace

// The EF_MIPS_MACH field takes precedence, and the architecture field is used only when MACH has
// no match. Example: e_flags 0x70000000 has MACH 0 and arch 7, which gives machine 33. An arch of
// 11 or more gives 3000.
uint32_t
mips_mach_from_flags(uint32_t e_flags)
{
  const uint32_t mach = (e_flags & elf::EF_MIPS_MACH) >> 16;
  for (const auto& row : mach_field_machines)
    if (row.first == mach)
      return row.second;
  const uint32_t arch = e_flags >> 28;
  if (arch < sizeof arch_rows / sizeof arch_rows[0])
    return arch_rows[arch].machine;
  return 3000;
}

const char*
mips_machine_name(uint32_t machine)
{
  for (const Machine_name& row : machine_names)
    if (row.machine == machine)
      return row.name;
  return "mips:3000";
}

const char*
mips_arch_name_from_flags(uint32_t e_flags)
{ return mips_machine_name(mips_mach_from_flags(e_flags)); }

// Codes 0 and anything above 18 both map to machine 3000.
uint32_t
mips_machine_of_isa_extension(uint32_t code)
{
  if (code >= 1 && code <= 18)
    return isa_extension_machines[code - 1];
  return 3000;
}

// 6503 is special-cased to code 19, which lies beyond the 18-entry table. Machine 3000 yields 0
// before the scan, and unlisted machines also yield 0.
uint32_t
mips_isa_extension_of_machine(uint32_t machine)
{
  if (machine == 6503)
    return 19;
  if (machine == 3000)
    return 0;
  for (uint32_t i = 0; i < 18; ++i)
    if (isa_extension_machines[i] == machine)
      return i + 1;
  return 0;
}

const char*
mips_fp_abi_name(unsigned int fp_abi)
{
  switch (fp_abi)
    {
    case MIPS_FP_ABI_DOUBLE:
      return "-mdouble-float";
    case MIPS_FP_ABI_SINGLE:
      return "-msingle-float";
    case MIPS_FP_ABI_SOFT:
      return "-msoft-float";
    case MIPS_FP_ABI_OLD_64:
      // The only name passed through _() for translation.
      return _("-mips32r2 -mfp64 (12 callee-saved)");
    case MIPS_FP_ABI_XX:
      return "-mfpxx";
    case MIPS_FP_ABI_64:
      return "-mgp32 -mfp64";
    case MIPS_FP_ABI_64A:
      return "-mgp32 -mfp64 -mno-odd-spreg";
    default:
      return "unknown";
    }
}

bool
mips_is_32bit_isa(uint32_t e_flags)
{
  // Compares the whole EF_MIPS_ARCH field, so the listed values must be pre-shifted to bits 28 to
  // 31.
  switch (e_flags & elf::EF_MIPS_ARCH)
    {
    case 0x00000000:
    case 0x10000000:
    case 0x50000000:
    case 0x70000000:
    case 0x90000000:
      return true;
    default:
      return false;
    }
}

bool
mips_flags_are_32bit(uint32_t e_flags)
{
  const uint32_t abi = e_flags & elf::EF_MIPS_ABI;
  // Any one of the four conditions is enough: the 32-bit-mode flag, either 32-bit ABI, or a 32-bit
  // ISA.
  return (e_flags & elf::EF_MIPS_32BITMODE) != 0 || abi == elf::E_MIPS_ABI_O32
         || abi == elf::E_MIPS_ABI_EABI32 || mips_is_32bit_isa(e_flags);
}

// extends() makes one forward pass, so each pair must come before any pair that continues its
// chain. For example, {5500,5400} precedes {5400,5000}, which precedes {5000,8000}.
Mips_machine_extensions::Mips_machine_extensions()
  : pairs_{ { 6503, 6502 },    { 6502, 6601 },  { 6601, 6501 },  { 6501, 65 },   { 3005, 3004 },
            { 3004, 3003 },    { 3003, 65 },    { 65, 64 },      { 12310201, 64 },
            { 887682, 64 },    { 64, 5 },       { 12000, 10000 }, { 14000, 10000 },
            { 16000, 10000 },  { 5500, 5400 },  { 5400, 5000 },  { 5, 8000 },    { 10000, 8000 },
            { 5000, 8000 },    { 7000, 8000 },  { 9000, 8000 },  { 4120, 4100 }, { 4111, 4100 },
            { 3001, 4000 },    { 3002, 4000 },  { 8000, 4000 },  { 4650, 4000 }, { 4600, 4000 },
            { 4400, 4000 },    { 4300, 4000 },  { 4100, 4000 },  { 4010, 4000 }, { 5900, 4000 },
            { 33, 32 },        { 4000, 6000 },  { 32, 6000 },    { 6000, 3000 }, { 3900, 3000 } }
{}

bool
Mips_machine_extensions::extends(uint32_t base, uint32_t extension) const
{
  if (extension == base)
    return true;
  // A machine that extends 64 (or 65) also counts as extending 32 (or 33). Example: extends(32,
  // 65) recurses to extends(64, 65), which the {65,64} pair satisfies.
  if (base == 32 && this->extends(64, extension))
    return true;
  if (base == 33 && this->extends(65, extension))
    return true;
  // Moves EXTENSION one step toward its base each time a pair matches, then keeps scanning from
  // that point. Example: extends(4000, 5500) goes 5500 to 5400 to 5000 to 8000 to 4000 and returns
  // true.
  for (const auto& pair : this->pairs_)
    if (pair.first == extension)
      {
        extension = pair.second;
        if (extension == base)
          return true;
      }
  return false;
}

void
mips_raise_abiflags_isa(const Mips_machine_extensions& extensions, const char* name,
                        uint32_t e_flags, Mips_abiflags* record)
{
  const uint32_t arch = e_flags >> 28;
  if (arch < sizeof arch_rows / sizeof arch_rows[0])
    {
      const Arch_row& row = arch_rows[arch];
      // Weights the level by 8 so that level and revision compare as one number. Example: a record
      // at 32r1 (257) is raised by a row at 32r2 (258).
      if (record->isa_level * 8 + record->isa_rev < row.level * 8 + row.rev)
        {
          record->isa_level = row.level;
          record->isa_rev = row.rev;
        }
    }
  else
    report_error(_("%s: Unknown architecture %s"), name, mips_arch_name_from_flags(e_flags));

  // Runs even after an unknown-architecture report. Example: isa_ext 0 maps to machine 3000, and
  // flags naming 5500 extend 3000 through 5400, 5000, 8000, 4000 and 6000, so isa_ext becomes 16.
  const uint32_t ext = mips_machine_of_isa_extension(record->isa_ext);
  const uint32_t mach = mips_mach_from_flags(e_flags);
  if (extensions.extends(ext, mach))
    record->isa_ext = mips_isa_extension_of_machine(mach);
}

} // namespace quarn
