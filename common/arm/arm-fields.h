// The arithmetic of the ARM relocations, shared by both linkers: each
// function decodes the addend from the field, computes the value and
// encodes it back, on the bytes of one field only. They know nothing of
// symbols or layout: the caller passes SV, a callable giving the symbol's
// value plus an addend (S + A, which for a symbol in a merged section is
// not a plain sum), and the other operands.
// REL relocations only, as ARM objects carry no others.
#ifndef QUARN_COMMON_ARM_ARM_FIELDS_H
#define QUARN_COMMON_ARM_ARM_FIELDS_H

#include <cstdint>

#include "elf/arm.h"
#include "elf/swap.h"

namespace quarn
{

// The outcome of one relocation. Most functions write the truncated field before returning
// OVERFLOW; the group relocations return it before writing. BAD_OPCODE and NEEDS_VENEER leave the
// view as read.
enum Arm_reloc_status
{
  ARM_STATUS_OKAY,
  ARM_STATUS_OVERFLOW,
  ARM_STATUS_BAD_OPCODE,
  // A branch needs a veneer (out of reach, or an instruction-set change
  // the instruction cannot make), and none exists for it.
  ARM_STATUS_NEEDS_VENEER
};

// What the output's architecture allows the branch relocations to do.
struct Arm_branch_arch
{
  // Whether a call to the other instruction set can become a BLX; both branch functions consult it
  // before asking for a veneer.
  bool blx_available;
  bool has_thumb2;
  bool arm_nop;     // the ARM NOP hint exists
  bool thumb2_nop;  // the Thumb-2 NOP.W exists

  // From the output's Tag_CPU_arch; FIX_ARM1176 narrows BLX.
  static Arm_branch_arch
  for_cpu_arch(unsigned int arch, bool fix_arm1176)
  {
    Arm_branch_arch a;
    if (fix_arm1176)
      a.blx_available = arch == 8 || arch == 10 || arch == 11 || arch == 12 || arch == 13;
    else
      a.blx_available = arch > 2;
    // has_thumb2 also widens thumb_branch's reach from 23 to 25 bits.
    a.has_thumb2 = arch == 8 || arch >= 10;
    a.arm_nop = arch == 8 || arch == 9 || arch == 10 || arch == 13;
    a.thumb2_nop = arch == 8 || arch == 10 || arch == 13;
    return a;
  }
};

// Where a branch goes instead when it needs a veneer. The default finds
// none.
struct Arm_no_veneer
{
  // R_TYPE branch at P to S0 (value without addend, THUMB its mode), with
  // addend A: on success the new target (with A added) and its mode.
  bool operator()(unsigned int, uint32_t, uint32_t, bool, int32_t, uint32_t*, bool*) const
  { return false; }
};

namespace arm_reloc_internal
{

// Treats the low BITS bits as two's complement by masking, flipping the sign bit and subtracting
// it. Example with bits 8 and value 0xff: (0xff ^ 0x80) - 0x80 = -1. BITS of 32 is masked
// separately because 1U << 32 is undefined.
inline int32_t
sign_extend(uint32_t value, int bits)
{
  uint32_t m = 1U << (bits - 1);
  value &= (bits == 32) ? 0xffffffffU : ((1U << bits) - 1);
  return static_cast<int32_t>((value ^ m) - m);
}

// With bits 26 the range is -0x2000000 to 0x1ffffff, an ARM branch's plus or minus 32 MB.
inline bool
fits_signed(int32_t value, int bits)
{
  int32_t limit = static_cast<int32_t>(1U << (bits - 1));
  return value >= -limit && value < limit;
}

} // namespace arm_reloc_internal

template<bool big_endian>
class Arm_relocate_functions
{
  // The byte order of each field follows big_endian; 32-bit Thumb instructions are read as two
  // halfwords in that order.
  typedef elf::Swap<8, big_endian> S8;
  typedef elf::Swap<16, big_endian> S16;
  typedef elf::Swap<32, big_endian> S32;

  static int32_t sx(uint32_t v, int bits) { return arm_reloc_internal::sign_extend(v, bits); }

  static bool in_range(int32_t x, int32_t lo, int32_t hi) { return x >= lo && x <= hi; }

  // The first halfword goes in the top 16 bits, so the masks below follow the architectural layout
  // for either byte order.
  static uint32_t read_thumb32(const unsigned char* view)
  { return (static_cast<uint32_t>(S16::readval(view)) << 16) | S16::readval(view + 2); }

  static void write_thumb32(unsigned char* view, uint32_t w)
  {
    S16::writeval(view, static_cast<uint16_t>(w >> 16));
    S16::writeval(view + 2, static_cast<uint16_t>(w));
  }

 public:
  // ---- Data.

  template<typename Sv>
  static Arm_reloc_status abs8(unsigned char* view, const Sv& sv)
  {
    int32_t a = sx(S8::readval(view), 8);
    int32_t x = static_cast<int32_t>(sv(a));
    S8::writeval(view, static_cast<uint8_t>(x));
    // The range accepts the byte as either signed or unsigned, from -128 to 255; abs16 does the
    // same for halfwords.
    return in_range(x, -128, 255) ? ARM_STATUS_OKAY : ARM_STATUS_OVERFLOW;
  }

  template<typename Sv>
  static Arm_reloc_status abs16(unsigned char* view, const Sv& sv)
  {
    int32_t a = sx(S16::readval(view), 16);
    int32_t x = static_cast<int32_t>(sv(a));
    S16::writeval(view, static_cast<uint16_t>(x));
    return in_range(x, -32768, 65535) ? ARM_STATUS_OKAY : ARM_STATUS_OVERFLOW;
  }

  // R_ARM_ABS32 (THUMB_BIT given) and R_ARM_ABS32_NOI (0).
  template<typename Sv>
  static Arm_reloc_status abs32(unsigned char* view, const Sv& sv, uint32_t thumb_bit)
  {
    // The whole word is the addend, and any 32-bit result fits, so there is no overflow.
    int32_t a = static_cast<int32_t>(S32::readval(view));
    S32::writeval(view, sv(a) | thumb_bit);
    return ARM_STATUS_OKAY;
  }

  // R_ARM_REL32 (BASE = P) and R_ARM_GOTOFF32 (BASE = GOT_ORG).
  template<typename Sv>
  static Arm_reloc_status rel32(unsigned char* view, const Sv& sv, uint32_t thumb_bit,
                                uint32_t base)
  {
    int32_t a = static_cast<int32_t>(S32::readval(view));
    S32::writeval(view, (sv(a) | thumb_bit) - base);
    return ARM_STATUS_OKAY;
  }

  template<typename Sv>
  static Arm_reloc_status prel31(unsigned char* view, const Sv& sv, uint32_t thumb_bit,
                                 uint32_t p)
  {
    // Bit 31 of the word is preserved; the addend and result live in the low 31 bits.
    uint32_t w = S32::readval(view);
    int32_t a = sx(w, 31);
    int32_t x = static_cast<int32_t>((sv(a) | thumb_bit) - p);
    S32::writeval(view, (w & 0x80000000U) | (static_cast<uint32_t>(x) & 0x7fffffffU));
    // An overflow is anything outside a 31-bit signed range, plus or minus 1 GB.
    return in_range(x, -0x40000000, 0x3fffffff) ? ARM_STATUS_OKAY : ARM_STATUS_OVERFLOW;
  }

  // A 32-bit field plus a value the caller computed: R_ARM_BASE_ABS
  // (origin), R_ARM_BASE_PREL (origin - P), R_ARM_GOT_BREL (GOT offset),
  // R_ARM_GOT_PREL (GOT entry address - P) and the TLS forms.
  static Arm_reloc_status add_to_word(unsigned char* view, uint32_t value)
  {
    // The word already stored is the addend, and the sum wraps modulo 2^32.
    S32::writeval(view, S32::readval(view) + value);
    return ARM_STATUS_OKAY;
  }

  // ---- ARM instructions.

  template<typename Sv>
  static Arm_reloc_status abs12(unsigned char* view, const Sv& sv)
  {
    uint32_t w = S32::readval(view);
    // The addend is read unsigned from bits 0-11, while the result is checked as signed 12-bit.
    int32_t x = static_cast<int32_t>(sv(static_cast<int32_t>(w & 0xfff)));
    S32::writeval(view, (w & ~0xfffU) | (static_cast<uint32_t>(x) & 0xfff));
    return in_range(x, -2048, 2047) ? ARM_STATUS_OKAY : ARM_STATUS_OVERFLOW;
  }

  // The 16-bit immediate is split into imm4 at bits 16-19 and imm12 at bits 0-11. Example: w =
  // 0xe3012345 gives 0x1000 | 0x345 = 0x1345.
  static uint32_t arm_movw_immediate(uint32_t w) { return ((w >> 4) & 0xf000) | (w & 0xfff); }

  static uint32_t arm_insert_movw_immediate(uint32_t w, uint32_t v)
  { return (w & 0xfff0f000U) | ((v & 0xf000) << 4) | (v & 0xfff); }

  // MOVW: ((S + A) | T) - BASE into the immediate.
  template<typename Sv>
  static Arm_reloc_status movw(unsigned char* view, const Sv& sv, uint32_t thumb_bit,
                               uint32_t base, bool check_overflow)
  {
    uint32_t w = S32::readval(view);
    int32_t a = sx(arm_movw_immediate(w), 16);
    int32_t x = static_cast<int32_t>((sv(a) | thumb_bit) - base);
    S32::writeval(view, arm_insert_movw_immediate(w, static_cast<uint32_t>(x)));
    // Without CHECK_OVERFLOW only the low 16 bits are kept, with no report.
    return (check_overflow && !in_range(x, -32768, 32767)) ? ARM_STATUS_OVERFLOW
                                                            : ARM_STATUS_OKAY;
  }

  // MOVT: (S + A - BASE) >> 16.
  template<typename Sv>
  static Arm_reloc_status movt(unsigned char* view, const Sv& sv, uint32_t base)
  {
    uint32_t w = S32::readval(view);
    int32_t a = sx(arm_movw_immediate(w), 16);
    // The addend is the sign-extended immediate itself; only the result is shifted. Example: S + A
    // - BASE = 0x12345678 stores 0x1234. No overflow is reported.
    uint32_t x = (sv(a) - base) >> 16;
    S32::writeval(view, arm_insert_movw_immediate(w, x));
    return ARM_STATUS_OKAY;
  }

  // ---- Thumb 16-bit instructions.

  template<typename Sv>
  static Arm_reloc_status thm_abs5(unsigned char* view, const Sv& sv)
  {
    uint16_t h = S16::readval(view);
    // The addend is unsigned, taken from bits 6-10.
    int32_t a = (h >> 6) & 0x1f;
    int32_t x = static_cast<int32_t>(sv(a));
    S16::writeval(view, static_cast<uint16_t>((h & 0xf83f) | ((x & 0x1f) << 6)));
    return in_range(x, -16, 15) ? ARM_STATUS_OKAY : ARM_STATUS_OVERFLOW;
  }

  // A negative distance cannot be encoded (the field is unsigned): it is an
  // overflow, and the field gets the value's own low bits.
  template<typename Sv>
  static Arm_reloc_status thm_pc8(unsigned char* view, const Sv& sv, uint32_t p)
  {
    uint16_t h = S16::readval(view);
    // The field counts words, so 0x10 encodes 64 bytes.
    int32_t a = (h & 0xff) * 4;
    // P is aligned down to a word: P = 0x1006 subtracts 0x1004.
    int32_t x = static_cast<int32_t>(sv(a) - (p & ~3U));
    S16::writeval(view, static_cast<uint16_t>((h & 0xff00) | ((static_cast<uint32_t>(x) >> 2)
                                                              & 0xff)));
    return in_range(x, 0, 1020) ? ARM_STATUS_OKAY : ARM_STATUS_OVERFLOW;
  }

  template<typename Sv>
  static Arm_reloc_status thm_jump6(unsigned char* view, const Sv& sv, uint32_t p)
  {
    uint16_t h = S16::readval(view);
    // Bit 9 supplies offset bit 6 and bits 3-7 supply offset bits 1-5. Example: bit 9 and bits 3-7
    // all set give 0x40 | 0x3e = 126, the largest forward reach.
    int32_t a = ((h & 0x0200) >> 3) | ((h & 0x00f8) >> 2);
    int32_t x = static_cast<int32_t>(sv(a) - p);
    uint32_t ux = static_cast<uint32_t>(x);
    S16::writeval(view, static_cast<uint16_t>((h & 0xfd07) | ((ux & 0x40) << 3)
                                              | ((ux & 0x3e) << 2)));
    // Only forward offsets from 0 to 126 fit.
    return in_range(x, 0, 126) ? ARM_STATUS_OKAY : ARM_STATUS_OVERFLOW;
  }

  template<typename Sv>
  static Arm_reloc_status thm_jump8(unsigned char* view, const Sv& sv, uint32_t p)
  {
    uint16_t h = S16::readval(view);
    // The field counts halfwords, sign-extended from 9 bits: 0xff gives 0x1fe, which is -2.
    int32_t a = sx((h & 0xff) << 1, 9);
    int32_t x = static_cast<int32_t>(sv(a) - p);
    S16::writeval(view, static_cast<uint16_t>((h & 0xff00)
                                              | ((static_cast<uint32_t>(x) >> 1) & 0xff)));
    return in_range(x, -256, 255) ? ARM_STATUS_OKAY : ARM_STATUS_OVERFLOW;
  }

  template<typename Sv>
  static Arm_reloc_status thm_jump11(unsigned char* view, const Sv& sv, uint32_t p)
  {
    uint16_t h = S16::readval(view);
    // As in thm_jump8, with an 11-bit halfword count giving plus or minus 2 KB.
    int32_t a = sx((h & 0x7ff) << 1, 12);
    int32_t x = static_cast<int32_t>(sv(a) - p);
    S16::writeval(view, static_cast<uint16_t>((h & 0xf800)
                                              | ((static_cast<uint32_t>(x) >> 1) & 0x7ff)));
    return in_range(x, -2048, 2047) ? ARM_STATUS_OKAY : ARM_STATUS_OVERFLOW;
  }

  // ---- Thumb 32-bit instructions.

  static uint32_t thumb_movw_immediate(uint32_t w)
  {
    // Gathers imm4 (bits 16-19), i (bit 26), imm3 (bits 12-14) and imm8 (bits 0-7) into one 16-bit
    // value imm4:i:imm3:imm8.
    return ((w >> 4) & 0xf000) | ((w >> 15) & 0x0800) | ((w >> 4) & 0x0700) | (w & 0xff);
  }

  static uint32_t thumb_insert_movw_immediate(uint32_t w, uint32_t v)
  {
    // 0xfbf08f00 clears exactly those four fields, keeping bit 15 and the destination register in
    // bits 8-11.
    return ((w & 0xfbf08f00U) | ((v & 0xf000) << 4) | ((v & 0x0800) << 15)
            | ((v & 0x0700) << 4) | (v & 0xff));
  }

  template<typename Sv>
  static Arm_reloc_status thm_movw(unsigned char* view, const Sv& sv, uint32_t thumb_bit,
                                   uint32_t base, bool check_overflow)
  {
    uint32_t w = read_thumb32(view);
    int32_t a = sx(thumb_movw_immediate(w), 16);
    int32_t x = static_cast<int32_t>((sv(a) | thumb_bit) - base);
    write_thumb32(view, thumb_insert_movw_immediate(w, static_cast<uint32_t>(x)));
    return (check_overflow && !in_range(x, -32768, 32767)) ? ARM_STATUS_OVERFLOW
                                                            : ARM_STATUS_OKAY;
  }

  template<typename Sv>
  static Arm_reloc_status thm_movt(unsigned char* view, const Sv& sv, uint32_t base)
  {
    uint32_t w = read_thumb32(view);
    int32_t a = sx(thumb_movw_immediate(w), 16);
    uint32_t x = (sv(a) - base) >> 16;
    write_thumb32(view, thumb_insert_movw_immediate(w, x));
    return ARM_STATUS_OKAY;
  }

  template<typename Sv>
  static Arm_reloc_status thm_alu_prel_11_0(unsigned char* view, const Sv& sv,
                                            uint32_t thumb_bit, uint32_t p)
  {
    uint32_t w = read_thumb32(view);
    // The addend is the 12-bit value i:imm3:imm8. Bits 21 and 23 set with bit 22 clear, under the
    // given mask, mark a negative addend.
    int32_t a = static_cast<int32_t>(((w >> 15) & 0x800) | ((w >> 4) & 0x700) | (w & 0xff));
    if ((w & 0xf8ed0000U) == 0xf0ad0000U)
      a = -a;
    int32_t x = static_cast<int32_t>((sv(a) | thumb_bit) - (p & ~3U));
    // The field holds the magnitude; the sign goes into opcode bits 21 and 23, set for a negative
    // result after bits 20-23 are cleared.
    uint32_t v = static_cast<uint32_t>(x < 0 ? -x : x);
    w = (w & 0xfb0f8f00U) | ((v & 0x800) << 15) | ((v & 0x700) << 4) | (v & 0xff);
    if (x < 0)
      w |= 0x00a00000U;
    write_thumb32(view, w);
    // Both signs reach 4095, because the field holds the magnitude.
    return (x < -4095 || x > 4095) ? ARM_STATUS_OVERFLOW : ARM_STATUS_OKAY;
  }

  template<typename Sv>
  static Arm_reloc_status thm_pc12(unsigned char* view, const Sv& sv, uint32_t p)
  {
    uint32_t w = read_thumb32(view);
    int32_t a = static_cast<int32_t>(w & 0xfff);
    // Bit 23 set adds the 12-bit immediate; clear subtracts it. The result's sign sets bit 23
    // again below.
    if ((w & 0x00800000U) == 0)
      a = -a;
    int32_t x = static_cast<int32_t>(sv(a) - (p & ~3U));
    uint32_t v = static_cast<uint32_t>(x < 0 ? -x : x);
    w = (w & 0xff7ff000U) | (v & 0xfff);
    if (x >= 0)
      w |= 0x00800000U;
    write_thumb32(view, w);
    return (x < -4095 || x > 4095) ? ARM_STATUS_OVERFLOW : ARM_STATUS_OKAY;
  }

  // ---- Group relocations.

  // The shift of the next chunk of residual R.
  static int group_chunk_shift(uint32_t r)
  {
    // Finds the highest nonzero bit pair at an even position m and returns m - 6, so the chunk is
    // the eight bits ending with that pair. The shift is even, as an ARM rotated immediate needs,
    // and chunks inside bits 0-7 give 0. Example: r = 0x12345 has its highest pair at m = 16,
    // giving shift 10.
    if (r == 0)
      return 0;
    for (int m = 30; m >= 0; m -= 2)
      if ((r & (3U << m)) != 0)
        return m > 6 ? m - 6 : 0;
    return 0;
  }

  // Removes G chunks from R; the last chunk and its shift are returned.
  static uint32_t group_residual(uint32_t r, int steps, uint32_t* last_chunk, int* last_shift)
  {
    // Example: r = 0x12345 with steps 2 removes 0x12000 (shift 10), then 0x344 (shift 2), and
    // returns residual 0x1. With steps 0, R comes back unchanged, with chunk 0 and shift 0.
    uint32_t chunk = 0;
    int shift = 0;
    for (int n = 0; n < steps; ++n)
      {
        shift = group_chunk_shift(r);
        chunk = r & (0xffU << shift);
        r &= ~chunk;
      }
    if (last_chunk != nullptr)
      *last_chunk = chunk;
    if (last_shift != nullptr)
      *last_shift = shift;
    return r;
  }

  template<typename Sv>
  static Arm_reloc_status arm_grp_alu(unsigned char* view, const Sv& sv, int group,
                                      uint32_t thumb_bit, uint32_t base, bool check_overflow)
  {
    uint32_t w = S32::readval(view);
    uint32_t opcode = w & 0x01e00000U;
    // Only ADD (0x00800000 in bits 21-24) and SUB (0x00400000) are accepted. SUB negates the
    // addend, and the result's sign picks which one is written back.
    if (opcode != 0x00800000U && opcode != 0x00400000U)
      return ARM_STATUS_BAD_OPCODE;
    uint32_t imm = w & 0xff;
    unsigned int rot = 2 * ((w >> 8) & 0xf);
    // imm8 is rotated right by twice the rotate field; rot 0 is kept apart because a shift by 32
    // is undefined.
    int32_t a = static_cast<int32_t>(rot == 0 ? imm : ((imm >> rot) | (imm << (32 - rot))));
    if (opcode == 0x00400000U)
      a = -a;
    int32_t x = static_cast<int32_t>((sv(a) | thumb_bit) - base);
    uint32_t r = static_cast<uint32_t>(x < 0 ? -x : x);
    uint32_t g;
    int k;
    // GROUP + 1 chunks are removed. The last is what this instruction encodes, and anything left
    // belongs to later groups.
    uint32_t residual = group_residual(r, group + 1, &g, &k);
    if (check_overflow && residual != 0)
      return ARM_STATUS_OVERFLOW;
    // A chunk above 0xff is stored as imm8 = chunk >> k with rotate (32 - k) / 2. Example: chunk
    // 0x12000 with k 10 gives imm8 0x48 and rotate 11; rotating right by 22 restores 0x12000.
    uint32_t encoded = g > 0xff ? ((g >> k) | (((32 - k) / 2) << 8)) : g;
    // 0xff1ff000 clears the opcode bits 21-23 and the immediate, leaving bit 24 and the registers.
    w = (w & 0xff1ff000U) | encoded | (x < 0 ? 0x00400000U : 0x00800000U);
    S32::writeval(view, w);
    return ARM_STATUS_OKAY;
  }

  template<typename Sv>
  static Arm_reloc_status arm_grp_ldr(unsigned char* view, const Sv& sv, int group,
                                      uint32_t base)
  {
    uint32_t w = S32::readval(view);
    int32_t a = static_cast<int32_t>(w & 0xfff);
    if ((w & 0x00800000U) == 0)
      a = -a;
    int32_t x = static_cast<int32_t>(sv(a) - base);
    // Only GROUP chunks are removed here, not GROUP + 1; the remainder must fit the 12-bit offset
    // itself.
    uint32_t r = group_residual(static_cast<uint32_t>(x < 0 ? -x : x), group, nullptr, nullptr);
    if (r >= 0x1000)
      return ARM_STATUS_OVERFLOW;
    w = (w & 0xff7ff000U) | r | (x >= 0 ? 0x00800000U : 0);
    S32::writeval(view, w);
    return ARM_STATUS_OKAY;
  }

  template<typename Sv>
  static Arm_reloc_status arm_grp_ldrs(unsigned char* view, const Sv& sv, int group,
                                       uint32_t base)
  {
    uint32_t w = S32::readval(view);
    int32_t a = static_cast<int32_t>(((w & 0xf00) >> 4) | (w & 0xf));
    if ((w & 0x00800000U) == 0)
      a = -a;
    int32_t x = static_cast<int32_t>(sv(a) - base);
    uint32_t r = group_residual(static_cast<uint32_t>(x < 0 ? -x : x), group, nullptr, nullptr);
    if (r >= 0x100)
      return ARM_STATUS_OVERFLOW;
    // The 8-bit offset is split into a high nibble at bits 8-11 and a low nibble at bits 0-3.
    w = (w & 0xff7ff0f0U) | (r & 0xf) | ((r << 4) & 0xf00) | (x >= 0 ? 0x00800000U : 0);
    S32::writeval(view, w);
    return ARM_STATUS_OKAY;
  }

  template<typename Sv>
  static Arm_reloc_status arm_grp_ldc(unsigned char* view, const Sv& sv, int group,
                                      uint32_t base)
  {
    uint32_t w = S32::readval(view);
    int32_t a = static_cast<int32_t>((w & 0xff) * 4);
    if ((w & 0x00800000U) == 0)
      a = -a;
    int32_t x = static_cast<int32_t>(sv(a) - base);
    uint32_t r = group_residual(static_cast<uint32_t>(x < 0 ? -x : x), group, nullptr, nullptr);
    // The field counts words, so the remainder must be a multiple of 4 below 0x400.
    if ((r & 3) != 0 || r >= 0x400)
      return ARM_STATUS_OVERFLOW;
    w = (w & 0xff7fff00U) | (r >> 2) | (x >= 0 ? 0x00800000U : 0);
    S32::writeval(view, w);
    return ARM_STATUS_OKAY;
  }

  // R_ARM_V4BX in its plain form: BX Rm becomes MOV PC, Rm.
  static Arm_reloc_status v4bx(unsigned char* view)
  {
    uint32_t w = S32::readval(view);
    // Matches BX Rm under any condition; the rewrite keeps the condition and Rm.
    if ((w & 0x0ffffff0U) != 0x012fff10U)
      return ARM_STATUS_BAD_OPCODE;
    S32::writeval(view, (w & 0xf000000fU) | 0x01a0f000U);
    return ARM_STATUS_OKAY;
  }

  // ---- Branches.

  // ARM B, BL and BLX. S0 is the symbol's value without addend; SV as
  // elsewhere. THUMB_BIT is the target's mode.
  template<typename Sv, typename Veneer = Arm_no_veneer>
  static Arm_reloc_status arm_branch(unsigned char* view, unsigned int r_type, const Sv& sv,
                                     uint32_t s0, uint32_t p, uint32_t thumb_bit,
                                     bool weak_undefined_without_plt,
                                     const Arm_branch_arch& arch, bool relocatable,
                                     const Veneer& veneer = Veneer())
  {
    uint32_t w = S32::readval(view);
    uint32_t cond = w & 0xf0000000U;
    bool ok;
    switch (r_type)
      {
      case elf::R_ARM_CALL:
        // R_ARM_CALL takes an unconditional BL or a BLX immediate (0xfa or 0xfb, the H bit
        // varying).
        ok = (w & 0xff000000U) == 0xeb000000U || (w & 0xfe000000U) == 0xfa000000U;
        break;
      case elf::R_ARM_JUMP24:
        // R_ARM_JUMP24 takes a B under any condition up to always, or a BL only when it is
        // conditional.
        ok = (((w & 0x0f000000U) == 0x0a000000U && cond <= 0xe0000000U)
              || ((w & 0x0f000000U) == 0x0b000000U && cond < 0xe0000000U));
        break;
      default: // R_ARM_PLT32, R_ARM_XPC25
        ok = (w & 0x0e000000U) == 0x0a000000U;
        break;
      }
    if (!ok)
      return ARM_STATUS_BAD_OPCODE;

    // The branch becomes a NOP with its condition kept: the NOP hint where it exists, otherwise
    // MOV r0, r0.
    if (weak_undefined_without_plt)
      {
        S32::writeval(view, cond | (arch.arm_nop ? 0x0320f000U : 0x01a00000U));
        return ARM_STATUS_OKAY;
      }

    // The 24-bit field counts words, so the addend is the sign-extended field times 4.
    int32_t a = sx(w & 0x00ffffff, 24) * 4;
    uint32_t target = sv(a);
    int32_t offset = static_cast<int32_t>(target - p);
    // Only R_ARM_CALL can switch to Thumb, and only by turning into BLX.
    bool call_can_blx = r_type == elf::R_ARM_CALL && arch.blx_available;

    // A veneer is asked for when the target is beyond 26 bits or is Thumb code that this branch
    // cannot reach by BLX. Nothing is asked when RELOCATABLE. If VENEER declines, the checks below
    // report the problem.
    if (!relocatable && (!arm_reloc_internal::fits_signed(offset, 26)
                         || (thumb_bit != 0 && !call_can_blx)))
      {
        uint32_t stub_target;
        bool stub_thumb;
        if (veneer(r_type, p, s0, thumb_bit != 0, a, &stub_target, &stub_thumb))
          {
            target = stub_target;
            offset = static_cast<int32_t>(target - p);
            thumb_bit = stub_thumb ? 1 : 0;
          }
      }

    if (thumb_bit != 0)
      {
        if (!call_can_blx)
          return ARM_STATUS_NEEDS_VENEER;
        // Bit 24, the BLX H bit, carries offset bit 1, because Thumb targets are only halfword
        // aligned.
        w = (w & 0x00ffffffU) | 0xfa000000U | ((static_cast<uint32_t>(offset) & 2) << 23);
      }
    else if ((w & 0xfe000000U) == 0xfa000000U)
      // A BLX to ARM code: back to an unconditional BL.
      w = (w & 0x00ffffffU) | 0xeb000000U;
    // The offset is written even when it does not fit, and the overflow is reported afterwards.
    w = (w & 0xff000000U) | ((static_cast<uint32_t>(offset) >> 2) & 0x00ffffffU);
    S32::writeval(view, w);
    if (!arm_reloc_internal::fits_signed(offset, 26))
      return ARM_STATUS_OVERFLOW;
    return ARM_STATUS_OKAY;
  }

  // The offset of a Thumb-2 BL/BLX/B.W pair.
  static int32_t thumb32_branch_offset(uint16_t upper, uint16_t lower)
  {
    uint32_t s = (upper >> 10) & 1;
    // I1 = NOT(J1 XOR S) and I2 = NOT(J2 XOR S); the offset is S:I1:I2:imm10:imm11:0,
    // sign-extended from 25 bits.
    uint32_t i1 = ~((lower >> 13) ^ s) & 1;
    uint32_t i2 = ~((lower >> 11) ^ s) & 1;
    uint32_t v = (s << 24) | (i1 << 23) | (i2 << 22) | ((upper & 0x3ffU) << 12)
                 | ((lower & 0x7ffU) << 1);
    return sx(v, 25);
  }

  // Thumb-2 BL, BLX and B.W.
  template<typename Sv, typename Veneer = Arm_no_veneer>
  static Arm_reloc_status thumb_branch(unsigned char* view, unsigned int r_type, const Sv& sv,
                                       uint32_t s0, uint32_t p, uint32_t thumb_bit,
                                       bool weak_undefined_without_plt,
                                       const Arm_branch_arch& arch, bool relocatable,
                                       bool* blx_to_thumb = nullptr,
                                       const Veneer& veneer = Veneer())
  {
    uint16_t upper = S16::readval(view);
    uint16_t lower = S16::readval(view + 2);
    // Bit 12 of the second halfword is set for BL and B.W and clear for BLX.
    bool is_bl_or_bw = (lower & 0x1000) != 0;
    switch (r_type)
      {
      case elf::R_ARM_THM_CALL:
        break;
      case elf::R_ARM_THM_JUMP24:
        if (!is_bl_or_bw)
          return ARM_STATUS_BAD_OPCODE;
        break;
      default: // R_ARM_THM_XPC22
        // R_ARM_THM_XPC22 must be a BLX. A Thumb target turns it into BL and reports this through
        // *BLX_TO_THUMB.
        if (is_bl_or_bw)
          return ARM_STATUS_BAD_OPCODE;
        if (thumb_bit != 0)
          {
            if (blx_to_thumb != nullptr)
              *blx_to_thumb = true;
            lower |= 0x1000;
          }
        break;
      }

    if (weak_undefined_without_plt)
      {
        // Both forms fill all four bytes: NOP.W when the architecture has it, otherwise two 16-bit
        // halfwords.
        if (arch.thumb2_nop)
          {
            S16::writeval(view, 0xf3af);
            S16::writeval(view + 2, 0x8000);
          }
        else
          {
            S16::writeval(view, 0xe000);
            S16::writeval(view + 2, 0xbf00);
          }
        return ARM_STATUS_OKAY;
      }

    int32_t a = thumb32_branch_offset(upper, lower);
    uint32_t target = sv(a);
    // For ARM code the target takes bit 1 from P, so the offset keeps bit 1 consistent with BLX's
    // word-aligned base. Example: P = 0x1002 with target 0x2000 gives 0x2002 and offset 0x1000.
    if (thumb_bit == 0 && arch.blx_available)
      target = (target & ~2U) | (p & 2U);
    int32_t offset = static_cast<int32_t>(target - p);
    // 25 bits reach plus or minus 16 MB and 23 bits plus or minus 4 MB.
    const int reach = arch.has_thumb2 ? 25 : 23;

    // A veneer is sought when the target is out of reach, or is ARM code that a B.W cannot switch
    // to, or that a BL can only reach by BLX where BLX is missing.
    if (!relocatable
        && (!arm_reloc_internal::fits_signed(offset, reach)
            || (thumb_bit == 0
                && (r_type == elf::R_ARM_THM_JUMP24
                    || (r_type == elf::R_ARM_THM_CALL && !arch.blx_available)))))
      {
        uint32_t stub_target;
        bool stub_thumb;
        if (veneer(r_type, p, s0, thumb_bit != 0, a, &stub_target, &stub_thumb))
          {
            target = stub_target;
            thumb_bit = stub_thumb ? 1 : 0;
            if (thumb_bit == 0 && arch.blx_available)
              target = (target & ~2U) | (p & 2U);
            offset = static_cast<int32_t>(target - p);
          }
      }

    // An ARM target is reachable only by CALL or XPC22 with BLX available: clearing bit 12 makes
    // BLX. A Thumb target sets bit 12 for BL or B.W.
    if (thumb_bit == 0)
      {
        if (!((r_type == elf::R_ARM_THM_CALL || r_type == elf::R_ARM_THM_XPC22)
              && arch.blx_available))
          return ARM_STATUS_NEEDS_VENEER;
        lower &= ~0x1000;
      }
    else
      lower |= 0x1000;

    uint32_t uo = static_cast<uint32_t>(offset);
    uint32_t sign = (uo >> 31) & 1;
    // J1 = NOT(offset bit 23) XOR S, and J2 likewise with bit 22, the inverse of the decoding
    // above.
    uint32_t j1 = (~(uo >> 23) & 1) ^ sign;
    uint32_t j2 = (~(uo >> 22) & 1) ^ sign;
    // The first halfword keeps bits 11-15; the second keeps bits 12, 14 and 15, with 13 and 11
    // rewritten as J1 and J2.
    upper = static_cast<uint16_t>((upper & 0xf800) | (sign << 10) | ((uo >> 12) & 0x3ff));
    lower = static_cast<uint16_t>((lower & 0xd000) | (j1 << 13) | (j2 << 11)
                                  | ((uo >> 1) & 0x7ff));
    S16::writeval(view, upper);
    S16::writeval(view + 2, lower);
    // The field is written even when the offset is out of reach.
    return arm_reloc_internal::fits_signed(offset, reach) ? ARM_STATUS_OKAY
                                                           : ARM_STATUS_OVERFLOW;
  }

  // Thumb-2 B<cond>.W. A target in ARM code gives BAD_OPCODE (and sets
  // *TO_ARM so that the caller can say why).
  template<typename Sv>
  static Arm_reloc_status thumb_conditional_branch(unsigned char* view, const Sv& sv,
                                                   uint32_t p, uint32_t thumb_bit,
                                                   bool* to_arm = nullptr)
  {
    uint16_t upper = S16::readval(view);
    uint16_t lower = S16::readval(view + 2);
    // The offset is S:J2:J1:imm6:imm11:0 over 21 bits; J2 (bit 11) lands in offset bit 19 and J1
    // (bit 13) in bit 18.
    uint32_t v = (((upper >> 10) & 1U) << 20) | (((lower >> 11) & 1U) << 19)
                 | (((lower >> 13) & 1U) << 18) | ((upper & 0x3fU) << 12)
                 | ((lower & 0x7ffU) << 1);
    int32_t a = sx(v, 21);
    uint32_t target = sv(a);
    // A conditional branch cannot change instruction set, so it returns before anything is
    // written.
    if (thumb_bit == 0)
      {
        if (to_arm != nullptr)
          *to_arm = true;
        return ARM_STATUS_BAD_OPCODE;
      }
    uint32_t uo = target - p;
    int32_t offset = static_cast<int32_t>(uo);
    // 0xfbc0 keeps the condition in bits 6-9 and the top five opcode bits; S goes to bit 10.
    upper = static_cast<uint16_t>((upper & 0xfbc0) | (((uo >> 31) & 1) << 10)
                                  | ((uo >> 12) & 0x3f));
    lower = static_cast<uint16_t>((lower & 0xd000) | (((uo >> 18) & 1) << 13)
                                  | (((uo >> 19) & 1) << 11) | ((uo >> 1) & 0x7ff));
    S16::writeval(view, upper);
    S16::writeval(view + 2, lower);
    // The reach is plus or minus 1 MB.
    return arm_reloc_internal::fits_signed(offset, 21) ? ARM_STATUS_OKAY : ARM_STATUS_OVERFLOW;
  }
};

} // namespace quarn

#endif // QUARN_COMMON_ARM_ARM_FIELDS_H
