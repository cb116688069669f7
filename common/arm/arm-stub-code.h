// The fixed code of the ARM stubs (veneers) and the choice of stub kind
// for a branch, shared by both linkers.
#ifndef QUARN_COMMON_ARM_ARM_STUB_CODE_H
#define QUARN_COMMON_ARM_ARM_STUB_CODE_H

#include <cstddef>
#include <cstdint>

#include "common/arm/arm-unreachable.h"

namespace quarn
{

// The stub kinds. 1 to 12 are relocation stubs, 13 to 16 Cortex-A8 stubs,
// 17 the V4BX interworking stub.
enum Stub_kind
{
  no_stub = 0,
  long_abs_arm_entry = 1,
  long_abs_arm_entry_bx = 2,
  long_abs_thumb_only = 3,
  long_abs_thumb_entry_bx = 4,
  long_abs_thumb_to_arm = 5,
  short_thumb_to_arm = 6,
  long_pic_arm_entry = 7,
  long_pic_arm_entry_bx = 8,
  long_pic_thumb_entry_bx = 9,
  long_pic_arm_entry_bx_v4t = 10,
  long_pic_thumb_to_arm = 11,
  long_pic_thumb_only = 12,
  cortex_a8_bcond = 13,
  cortex_a8_b = 14,
  cortex_a8_bl = 15,
  cortex_a8_blx = 16,
  v4bx_interworking = 17,

  stub_kind_count = 18,
  first_reloc_stub = long_abs_arm_entry,
  last_reloc_stub = long_pic_thumb_only,
  first_cortex_a8_stub = cortex_a8_bcond,
  last_cortex_a8_stub = cortex_a8_blx
};

// One instruction or data word of a stub template.
struct Stub_insn
{
  enum Kind
  {
    THUMB16_TYPE = 1,
    // Computed by the stub (do_thumb16_special), not taken from DATA.
    THUMB16_SPECIAL_TYPE = 2,
    THUMB32_TYPE = 3,
    ARM_TYPE = 4,
    DATA_TYPE = 5
  };

  // A Thumb-32 instruction holds its first halfword in bits 31-16.
  uint32_t data;
  unsigned int kind;
  // ARM relocation code applied to this word; 0 for none.
  uint32_t reloc_type;
  // Added to the stub's target before the relocation is applied.
  int32_t addend;

  static constexpr Stub_insn thumb16(uint32_t data)
  { return Stub_insn{data, THUMB16_TYPE, 0, 0}; }
  static constexpr Stub_insn thumb16_special(uint32_t data)
  { return Stub_insn{data, THUMB16_SPECIAL_TYPE, 0, 0}; }
  static constexpr Stub_insn thumb32(uint32_t data, uint32_t reloc_type = 0, int32_t addend = 0)
  { return Stub_insn{data, THUMB32_TYPE, reloc_type, addend}; }
  static constexpr Stub_insn arm(uint32_t data, uint32_t reloc_type = 0, int32_t addend = 0)
  { return Stub_insn{data, ARM_TYPE, reloc_type, addend}; }
  static constexpr Stub_insn data_word(uint32_t data, uint32_t reloc_type, int32_t addend)
  { return Stub_insn{data, DATA_TYPE, reloc_type, addend}; }

  // Bytes and alignment of the instruction; a bad kind aborts.
  unsigned int size() const;
  unsigned int alignment() const;
};

// The code of one stub kind, shared by every stub of that kind.
class Stub_template
{
 public:
  // A relocated word: its instruction index and byte offset in the stub.
  struct Reloc
  {
    size_t insn_index;
    unsigned int offset;
  };

  Stub_template(Stub_kind kind, const Stub_insn* insns, size_t insn_count);

  Stub_template(const Stub_template&) = delete;
  Stub_template& operator=(const Stub_template&) = delete;

  Stub_kind kind() const { return this->kind_; }
  const Stub_insn* insns() const { return this->insns_; }
  size_t insn_count() const { return this->insn_count_; }
  unsigned int size() const { return this->size_; }
  unsigned int alignment() const { return this->alignment_; }
  bool entry_in_thumb_mode() const { return this->entry_in_thumb_mode_; }

  size_t reloc_count() const { return this->reloc_count_; }
  size_t reloc_insn_index(size_t i) const { return this->relocs_[i].insn_index; }
  unsigned int reloc_offset(size_t i) const { return this->relocs_[i].offset; }

 private:
  // No template has more relocated words than this.
  static constexpr size_t max_relocs = 2;

  Stub_kind kind_;
  const Stub_insn* insns_;
  size_t insn_count_;
  unsigned int size_;
  unsigned int alignment_;
  bool entry_in_thumb_mode_;
  size_t reloc_count_;
  Reloc relocs_[max_relocs];
};

// What the output's architecture and options tell the stub kind choice.
struct Arm_stub_arch
{
  // Tag_CPU_arch and Tag_CPU_arch_profile of the output attributes.
  unsigned int cpu_arch = 10;
  unsigned int cpu_arch_profile = 0;
  bool fix_arm1176 = false;
  // --pic-veneer, --shared or --pie.
  bool pic = false;

  bool blx_available() const;
  bool has_thumb2() const;
  bool is_thumb_only() const;
};

// The template of KIND, built once per process.
const Stub_template* arm_stub_template(Stub_kind kind);

// The stub kind a branch relocation R_TYPE at LOCATION needs to reach
// DESTINATION (addend and pipeline offset added, Thumb bit removed);
// no_stub when it reaches by itself.
Stub_kind arm_stub_kind_for_branch(unsigned int r_type, uint32_t location, uint32_t destination,
                                   bool target_is_thumb, const Arm_stub_arch& arch);

} // namespace quarn

#endif // QUARN_COMMON_ARM_ARM_STUB_CODE_H
