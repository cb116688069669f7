// The MIPS architecture model: machine numbers from e_flags, their names,
// which machine extends which, the ISA-extension codes of .MIPS.abiflags
// and the ABI-flags record itself.
#ifndef QUARN_LINKER_TARGETS_MIPS_MIPS_ARCH_H
#define QUARN_LINKER_TARGETS_MIPS_MIPS_ARCH_H

#include <cstdint>
#include <utility>
#include <vector>

namespace quarn
{

// The .MIPS.abiflags record.
struct Mips_abiflags
{
  uint16_t version = 0;
  uint8_t isa_level = 0;
  uint8_t isa_rev = 0;
  uint8_t gpr_size = 0;
  uint8_t cpr1_size = 0;
  uint8_t cpr2_size = 0;
  uint8_t fp_abi = 0;
  uint32_t isa_ext = 0;
  uint32_t ases = 0;
  uint32_t flags1 = 0;
  uint32_t flags2 = 0;
};

// Floating-point ABI values (Tag_GNU_MIPS_ABI_FP).
enum Mips_fp_abi
{
  MIPS_FP_ABI_ANY = 0,
  MIPS_FP_ABI_DOUBLE = 1,
  MIPS_FP_ABI_SINGLE = 2,
  MIPS_FP_ABI_SOFT = 3,
  MIPS_FP_ABI_OLD_64 = 4,
  MIPS_FP_ABI_XX = 5,
  MIPS_FP_ABI_64 = 6,
  MIPS_FP_ABI_64A = 7
};

// The machine of E_FLAGS and its printable name.
uint32_t mips_mach_from_flags(uint32_t e_flags);
const char* mips_arch_name_from_flags(uint32_t e_flags);
const char* mips_machine_name(uint32_t machine);

uint32_t mips_machine_of_isa_extension(uint32_t code);
uint32_t mips_isa_extension_of_machine(uint32_t machine);

const char* mips_fp_abi_name(unsigned int fp_abi);

bool mips_is_32bit_isa(uint32_t e_flags);
bool mips_flags_are_32bit(uint32_t e_flags);

// The (extension, base) machine pairs, in the order a single walk follows
// their chains.
class Mips_machine_extensions
{
 public:
  Mips_machine_extensions();

  // Whether EXTENSION runs everything BASE runs.
  bool extends(uint32_t base, uint32_t extension) const;

 private:
  std::vector<std::pair<uint32_t, uint32_t>> pairs_;
};

// Raises RECORD's ISA level, revision and extension to what E_FLAGS of the
// object NAME claim; reports an unknown architecture.
void mips_raise_abiflags_isa(const Mips_machine_extensions& extensions, const char* name,
                             uint32_t e_flags, Mips_abiflags* record);

} // namespace quarn

#endif // QUARN_LINKER_TARGETS_MIPS_MIPS_ARCH_H
