/*
 * Holds the tables and bit operations for TILE-Gx relocation types that the scan, relocation and
 * PLT code share. reference_flags maps a type number to the core's reference flags. imm16_row and
 * tilegx_reloc_field turn a type into the bundle field it writes, and tilegx_place_field
 * sign-extends, shifts, masks and range-checks a value into that field. tilegx_tls_relax rewrites
 * the bundle of a TLS sequence: it keeps the bits under a mask, may move one 6-bit operand, and
 * ORs in a replacement pattern chosen by type, target model and address size.
 */
#include "linker/targets/tilegx/tilegx-reloc.h"

namespace quarn
{

namespace
{

// Reference flags of types 0 to 121.
const unsigned char reference_flags[122] = {
  0,  1,  1,  1,  1,  2,  2,  2,  2,  0,  // 0-9
  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  // 10-19
  2,  10, 10, 0,  0,  0,  0,  0,  0,  0,  // 20-29
  0,  0,  0,  0,  0,  0,  1,  1,  1,  1,  // 30-39
  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  // 40-49
  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  // 50-59
  2,  2,  2,  2,  1,  1,  10, 10, 10, 10, // 60-69
  10, 10, 1,  1,  1,  1,  0,  0,  4,  4,  // 70-79
  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  // 80-89
  0,  0,  4,  4,  10, 10, 10, 10, 10, 10, // 90-99
  4,  4,  4,  4,  0,  0,  0,  4,  0,  4,  // 100-109
  4,  4,  4,  4,  4,  4,  4,  4,  4,  4,  // 110-119
  4,  4,                                  // 120-121
};

// The halfword (0 to 3) a 16-bit immediate type takes, whether it is the
// X1 form, and whether it is a "last" halfword; false for other types.
bool
imm16_row(unsigned int t, unsigned int* hw, bool* x1, bool* last)
{
  // Types come in runs of pairs per halfword, X0 first and then X1. For example, t = 41 has first
  // = 36, so hw = 2 and x1 is true. t = 45 has first = 44, so hw = 0, x1 is true and it is a last
  // halfword.
  unsigned int first;
  *last = false;
  if (t >= 36 && t <= 43)
    first = 36;
  else if (t >= 44 && t <= 49)
    first = 44, *last = true;
  else if (t >= 50 && t <= 57)
    first = 50;
  else if (t >= 58 && t <= 63)
    first = 58, *last = true;
  else if (t == 64 || t == 65)
    first = 64;
  else if (t >= 66 && t <= 71)
    first = 66;
  else if (t >= 72 && t <= 75)
    first = 72, *last = true;
  else if (t == 78 || t == 79)
    first = 78;
  else if (t == 80 || t == 81)
    first = 80;
  else if (t >= 82 && t <= 85)
    first = 82, *last = true;
  else if (t >= 86 && t <= 89)
    first = 86, *last = true;
  else if (t == 92 || t == 93)
    first = 92;
  else if (t >= 94 && t <= 99)
    first = 94, *last = true;
  else if (t >= 100 && t <= 103)
    first = 100, *last = true;
  else
    return false;
  *hw = (t - first) / 2;
  *x1 = ((t - first) & 1) != 0;
  // The halfword and form follow only from the distance to the start of the run, so each run must
  // begin with halfword 0 in the X0 form.
  return true;
}

// Every type that the relocation code computes against the place address is listed here, including
// the branch types.
bool
is_pcrel(unsigned int t)
{
  return (t >= 5 && t <= 8) || (t >= 20 && t <= 22) || (t >= 50 && t <= 63)
         || (t >= 66 && t <= 71) || (t >= 94 && t <= 99) || t == 112;
}

// For a 32-bit output bit 31 is the sign, so 0x80000000 becomes -2^31. A 64-bit value is only
// reinterpreted.
int64_t
sign_extend(int size, uint64_t value)
{
  return size == 32 ? static_cast<int64_t>(static_cast<int32_t>(value))
                    : static_cast<int64_t>(value);
}

} // namespace

// Types past the table, including the no-op types 128 and 129, get no flags.
int
tilegx_reloc_reference_flags(unsigned int r_type)
{ return r_type < sizeof reference_flags ? reference_flags[r_type] : 0; }

Tilegx_reloc_field
tilegx_reloc_field(int size, unsigned int r_type)
{
  // pcrel comes from the type's number alone. The field stays invalid until a row below matches.
  Tilegx_reloc_field f{ false, 0, 0, 0, is_pcrel(r_type), false };
  // These three types share one 27-bit field at bit 31, filled with the value shifted right by 3
  // and always range-checked. An offset of 0x40 is stored as 8.
  if (r_type == 21 || r_type == 22 || r_type == 112)
    {
      f.valid = true;
      f.shift = 3;
      f.bitpos = 31;
      f.width = 27;
      f.checked = true;
      return f;
    }
  unsigned int hw;
  bool x1, last;
  if (!imm16_row(r_type, &hw, &x1, &last))
    return f;
  f.valid = true;
  // A 32-bit value sign-extended and shifted by 31 leaves only copies of
  // its sign bit, which is what the upper halfwords of it are.
  f.shift = 16 * hw;
  // For example, halfword 3 of a 32-bit output would shift by 48; shifting by 31 yields 0 or all
  // ones instead.
  if (size == 32 && f.shift > 31)
    f.shift = 31;
  f.bitpos = x1 ? elf::TILEGX_X1_IMM16_SHIFT : elf::TILEGX_X0_IMM16_SHIFT;
  f.width = 16;
  // Only a last halfword must hold the whole value. Lower halfwords keep just their 16 bits.
  f.checked = last;
  return f;
}

bool
tilegx_place_field(int size, const Tilegx_reloc_field& field, uint64_t value, uint64_t* bundle)
{
  // The shift is arithmetic on the sign-extended value. Example: a 32-bit value 0x12345678 in
  // halfword 1 gives 0x1234.
  const int64_t shifted = sign_extend(size, value) >> field.shift;
  const uint64_t mask = (uint64_t(1) << field.width) - 1;
  *bundle = (*bundle & ~(mask << field.bitpos))
            | ((static_cast<uint64_t>(shifted) & mask) << field.bitpos);
  // Example: 0x12345 into a checked 16-bit halfword 0 does not fit, so this returns false, yet
  // 0x2345 has already been placed.
  return !field.checked || tilegx_fits_signed(shifted, static_cast<int>(field.width));
}

// The new bundle is (old & keep) | copied | set. A false return leaves the bundle untouched.
bool
tilegx_tls_relax(int size, unsigned int r_type, Tilegx_tls_optimization opt, uint64_t* bundle)
{
  const uint64_t b = *bundle;
  const bool is64 = size == 64;
  const bool none = opt == TILEGX_TLS_NONE;
  const bool le = opt == TILEGX_TLS_TO_LOCAL_EXEC;
  const bool ie = opt == TILEGX_TLS_TO_INITIAL_EXEC;
  uint64_t keep = 0, set = 0, copied = 0;
  // Bits A..A+5 of the bundle as read, moved to bit C.
  auto copy6 = [b](unsigned int a, unsigned int c) { return ((b >> a) & 0x3f) << c; };

  switch (r_type)
    {
    case 112:
      // This type has no rewrite when the model stays the same, so false is returned and the
      // caller treats it as a fault.
      if (none)
        return false;
      keep = 0xC00000007FFFFFFFull;
      set = le ? 0x283BF80000000000ull : is64 ? 0x286AE80000000000ull : 0x286A980000000000ull;
      break;
    case 113:
      keep = 0xFFFFFFFF80000FFFull;
      set = none ? 0x5107F000ull : is64 ? 0x500F5000ull : 0x500B5000ull;
      break;
    case 114:
      keep = 0xC00007FFFFFFFFFFull;
      set = none ? 0x283BF80000000000ull : is64 ? 0x2807A80000000000ull : 0x2805A80000000000ull;
      break;
    case 115:
      keep = 0xFFFFFFFF87F00FFFull;
      set = none ? 0x500BF000ull : is64 ? 0x28075000ull : 0x28035000ull;
      break;
    case 116:
      keep = 0xC3F807FFFFFFFFFFull;
      set = none ? 0x2C05F80000000000ull : is64 ? 0x1803A80000000000ull : 0x1801A80000000000ull;
      break;
    case 117:
      if (ie)
        return false;
      keep = 0xC00007FFFFFFFFFFull;
      set = le ? 0x283BF80000000000ull : is64 ? 0x286AE80000000000ull : 0x286A980000000000ull;
      break;
    case 118:
      if (ie)
        return false;
      keep = none ? 0xFFFFFFFF80000FFFull : 0xFFFFFFFF8000003Full;
      // The 6-bit operand at bit 0 is moved to bit 12 when the model stays the same and to bit 6
      // otherwise. The keep mask clears that target range first.
      copied = copy6(0, none ? 12 : 6);
      set = le ? 0x5107F000ull : is64 ? 0x500C0000ull : 0x50080000ull;
      break;
    case 119:
      if (ie)
        return false;
      keep = none ? 0xC00007FFFFFFFFFFull : 0xC000001FFFFFFFFFull;
      // Here the operand starts at bit 31 and goes to bit 43 or bit 37, in the same way.
      copied = copy6(31, none ? 43 : 37);
      set = le ? 0x283BF80000000000ull : is64 ? 0x2806000000000000ull : 0x2804000000000000ull;
      break;
    case 120:
      if (ie)
        return false;
      keep = none ? 0xFFFFFFFF87F00FFFull : 0xFFFFFFFF87F0003Full;
      copied = copy6(0, none ? 12 : 6);
      set = le ? 0x500BF000ull : is64 ? 0x28040000ull : 0x28000000ull;
      break;
    case 121:
      if (ie)
        return false;
      keep = none ? 0xC3F807FFFFFFFFFFull : 0xC3F8001FFFFFFFFFull;
      copied = copy6(31, none ? 43 : 37);
      set = le ? 0x2C05F80000000000ull : is64 ? 0x1802000000000000ull : 0x1800000000000000ull;
      break;
    default:
      return false;
    }
  *bundle = (b & keep) | copied | set;
  return true;
}

} // namespace quarn
