/*
 * Fills the instruction words of ARM PLT code: a header and per-symbol entries that load their GOT
 * slot by adding a PC-relative distance. The entries come in a three-word short form, a four-word
 * long form and nacl forms. Each function only computes words from the addresses and offsets it is
 * given. The caller writes them, and checks the result of short_entry and nacl_entry.
 */
#include "common/arm/arm-plt-words.h"

namespace quarn
{

// Arm_plt_words.

void
Arm_plt_words::first_entry(uint32_t got_address, uint32_t plt_address, uint32_t words[5])
{
  words[0] = 0xe52de004;  // push {lr}
  words[1] = 0xe59fe004;  // ldr lr, [pc, #4]
  words[2] = 0xe08fe00e;  // add lr, pc, lr
  words[3] = 0xe5bef008;  // ldr pc, [lr, #8]!
  // The word 2 add reads PC as plt_address + 16, and word 1 loads this literal from plt_address +
  // 16, so LR becomes got_address.
  words[4] = got_address - plt_address - 16;
}

bool
Arm_plt_words::short_entry(uint32_t got_address, uint32_t plt_address, uint32_t got_offset,
                           uint32_t plt_offset, uint32_t words[3])
{
  // The distance from the entry's PC (entry address + 8) to its GOT slot, split over three
  // immediates as bits 20-27, 12-19 and 0-11. Example: 0x01234568 gives 0x12, 0x34 and 0x568.
  uint32_t offset = got_address + got_offset - (plt_address + plt_offset) - 8;
  words[0] = 0xe28fc600 | ((offset >> 20) & 0xff);  // add ip, pc, #...
  words[1] = 0xe28cca00 | ((offset >> 12) & 0xff);  // add ip, ip, #...
  words[2] = 0xe5bcf000 | (offset & 0xfff);         // ldr pc, [ip, #...]!
  // False when the distance needs bits 28-31, which only long_entry encodes, in its extra first
  // word.
  return offset < 0x10000000;
}

void
Arm_plt_words::long_entry(uint32_t got_address, uint32_t plt_address, uint32_t got_offset,
                          uint32_t plt_offset, uint32_t words[4])
{
  uint32_t offset = got_address + got_offset - (plt_address + plt_offset) - 8;
  words[0] = 0xe28fc200 | ((offset >> 28) & 0xf);
  words[1] = 0xe28cc600 | ((offset >> 20) & 0xff);
  words[2] = 0xe28cca00 | ((offset >> 12) & 0xff);
  words[3] = 0xe5bcf000 | (offset & 0xfff);
}

namespace
{

// Puts a 16-bit value into a MOVW or MOVT immediate: the low 12 bits at bits 0-11, the top four at
// bits 16-19. Example: 0x1234 gives 0x234 | 0x10000.
uint32_t
movw_with(uint32_t insn, uint32_t value)
{ return insn | (value & 0xfff) | ((value & 0xf000) << 4); }

} // namespace

void
Arm_plt_words::nacl_first_entry(uint32_t got_address, uint32_t plt_address, uint32_t words[16])
{
  static const uint32_t rest[14] = {
    0xe08cc00f, 0xe52dc008, 0xe3ccc103, 0xe59cc000, 0xe3ccc13f, 0xe12fff1c, 0xe320f000,
    0xe320f000, 0xe320f000, 0xe50dc004, 0xe3ccc103, 0xe59cc000, 0xe3ccc13f, 0xe12fff1c,
  };
  uint32_t d = got_address - plt_address - 8;
  words[0] = movw_with(0xe300c000, d & 0xffff);
  words[1] = movw_with(0xe340c000, d >> 16);
  for (int i = 0; i < 14; ++i)
    words[2 + i] = rest[i];
}

bool
Arm_plt_words::nacl_entry(uint32_t got_address, uint32_t plt_address, uint32_t got_offset,
                          uint32_t plt_offset, uint32_t words[4])
{
  // The entry's last word branches back into the header: at plt_offset + 12 its PC reads
  // plt_offset + 20, and adding TAIL lands at byte 44 of the PLT for any entry.
  int32_t tail = 24 - static_cast<int32_t>(plt_offset);
  // Minus 16 because word 2 adds PC, which reads the entry address + 16.
  uint32_t d = got_address + got_offset - (plt_address + plt_offset) - 16;
  words[0] = movw_with(0xe300c000, d & 0xffff);
  words[1] = movw_with(0xe340c000, d >> 16);
  words[2] = 0xe08cc00f;
  words[3] = 0xea000000 | (static_cast<uint32_t>(tail / 4) & 0xffffff);
  // False when the branch distance is not word-aligned or does not fit the signed 24-bit word
  // count.
  return tail % 4 == 0 && tail / 4 >= -(1 << 23) && tail / 4 < (1 << 23);
}

} // namespace quarn
