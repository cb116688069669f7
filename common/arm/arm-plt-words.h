// The instruction words of the ARM PLT entries, shared by both linkers.
#ifndef QUARN_COMMON_ARM_ARM_PLT_WORDS_H
#define QUARN_COMMON_ARM_ARM_PLT_WORDS_H

#include <cstdint>

namespace quarn
{

// The instruction words of the PLT entries, written by the PLT data and
// checked by tests against the ABI's sequences.
struct Arm_plt_words
{
  // The 20-byte first entry: four instructions and a data word.
  static void first_entry(uint32_t got_address, uint32_t plt_address, uint32_t words[5]);
  // A 12-byte entry; false when the offset needs the long form.
  static bool short_entry(uint32_t got_address, uint32_t plt_address, uint32_t got_offset,
                          uint32_t plt_offset, uint32_t words[3]);
  // A 16-byte entry.
  static void long_entry(uint32_t got_address, uint32_t plt_address, uint32_t got_offset,
                         uint32_t plt_offset, uint32_t words[4]);
  // The 64-byte NaCl first entry and a 16-byte NaCl entry; false when the
  // entry's branch cannot reach the common tail.
  static void nacl_first_entry(uint32_t got_address, uint32_t plt_address, uint32_t words[16]);
  static bool nacl_entry(uint32_t got_address, uint32_t plt_address, uint32_t got_offset,
                         uint32_t plt_offset, uint32_t words[4]);
};

} // namespace quarn

#endif // QUARN_COMMON_ARM_ARM_PLT_WORDS_H
