#include "common/arm/arm-stub-code.h"

#include "elf/arm.h"

namespace quarn
{

// Stub_insn.

unsigned int
Stub_insn::size() const
{
  switch (this->kind)
    {
    case THUMB16_TYPE:
    case THUMB16_SPECIAL_TYPE:
      return 2;
    case THUMB32_TYPE:
    case ARM_TYPE:
    case DATA_TYPE:
      return 4;
    default:
      arm_code_unreachable();
    }
}

unsigned int
Stub_insn::alignment() const
{
  switch (this->kind)
    {
    case THUMB16_TYPE:
    case THUMB16_SPECIAL_TYPE:
    case THUMB32_TYPE:
      return 2;
    case ARM_TYPE:
    case DATA_TYPE:
      return 4;
    default:
      arm_code_unreachable();
    }
}

// Stub_template.

Stub_template::Stub_template(Stub_kind kind, const Stub_insn* insns, size_t insn_count)
  : kind_(kind), insns_(insns), insn_count_(insn_count), size_(0), alignment_(1),
    entry_in_thumb_mode_(false), reloc_count_(0), relocs_()
{
  unsigned int offset = 0;
  for (size_t i = 0; i < insn_count; ++i)
    {
      const Stub_insn& insn = insns[i];
      const unsigned int align = insn.alignment();
      if (offset % align != 0)
        arm_code_unreachable();
      if (align > this->alignment_)
        this->alignment_ = align;

      bool relocated = false;
      switch (insn.kind)
        {
        case Stub_insn::THUMB32_TYPE:
          relocated = insn.reloc_type != 0;
          break;
        case Stub_insn::ARM_TYPE:
          relocated = insn.reloc_type == elf::R_ARM_JUMP24;
          break;
        case Stub_insn::DATA_TYPE:
          // A stub cannot start with its literal.
          if (i == 0)
            arm_code_unreachable();
          relocated = true;
          break;
        default:
          break;
        }
      if (relocated)
        {
          if (this->reloc_count_ >= max_relocs)
            arm_code_unreachable();
          this->relocs_[this->reloc_count_].insn_index = i;
          this->relocs_[this->reloc_count_].offset = offset;
          ++this->reloc_count_;
        }
      offset += insn.size();
    }
  if (insn_count > 0)
    {
      const unsigned int k = insns[0].kind;
      this->entry_in_thumb_mode_ = (k == Stub_insn::THUMB16_TYPE
                                    || k == Stub_insn::THUMB16_SPECIAL_TYPE
                                    || k == Stub_insn::THUMB32_TYPE);
    }
  this->size_ = offset;
}

// The code of every kind.

namespace
{

typedef Stub_insn I;

constexpr Stub_insn long_abs_arm_entry_insns[] = {
  I::arm(0xe51ff004),                     // ldr pc, [pc, #-4]
  I::data_word(0, elf::R_ARM_ABS32, 0),
};

constexpr Stub_insn long_abs_arm_entry_bx_insns[] = {
  I::arm(0xe59fc000),                     // ldr ip, [pc]
  I::arm(0xe12fff1c),                     // bx ip
  I::data_word(0, elf::R_ARM_ABS32, 0),
};

constexpr Stub_insn long_abs_thumb_only_insns[] = {
  I::thumb16(0xb401),                     // push {r0}
  I::thumb16(0x4802),                     // ldr r0, [pc, #8]
  I::thumb16(0x4684),                     // mov ip, r0
  I::thumb16(0xbc01),                     // pop {r0}
  I::thumb16(0x4760),                     // bx ip
  I::thumb16(0xbf00),                     // nop
  I::data_word(0, elf::R_ARM_ABS32, 0),
};

constexpr Stub_insn long_abs_thumb_entry_bx_insns[] = {
  I::thumb16(0x4778),                     // bx pc
  I::thumb16(0x46c0),                     // mov r8, r8
  I::arm(0xe59fc000),                     // ldr ip, [pc]
  I::arm(0xe12fff1c),                     // bx ip
  I::data_word(0, elf::R_ARM_ABS32, 0),
};

constexpr Stub_insn long_abs_thumb_to_arm_insns[] = {
  I::thumb16(0x4778),                     // bx pc
  I::thumb16(0x46c0),                     // mov r8, r8
  I::arm(0xe51ff004),                     // ldr pc, [pc, #-4]
  I::data_word(0, elf::R_ARM_ABS32, 0),
};

constexpr Stub_insn short_thumb_to_arm_insns[] = {
  I::thumb16(0x4778),                     // bx pc
  I::thumb16(0x46c0),                     // mov r8, r8
  I::arm(0xea000000, elf::R_ARM_JUMP24, -8),  // b target
};

constexpr Stub_insn long_pic_arm_entry_insns[] = {
  I::arm(0xe59fc000),                     // ldr ip, [pc]
  I::arm(0xe08ff00c),                     // add pc, pc, ip
  I::data_word(0, elf::R_ARM_REL32, -4),
};

constexpr Stub_insn long_pic_arm_entry_bx_insns[] = {
  I::arm(0xe59fc004),                     // ldr ip, [pc, #4]
  I::arm(0xe08fc00c),                     // add ip, pc, ip
  I::arm(0xe12fff1c),                     // bx ip
  I::data_word(0, elf::R_ARM_REL32, 0),
};

constexpr Stub_insn long_pic_thumb_entry_bx_insns[] = {
  I::thumb16(0x4778),                     // bx pc
  I::thumb16(0x46c0),                     // mov r8, r8
  I::arm(0xe59fc004),                     // ldr ip, [pc, #4]
  I::arm(0xe08fc00c),                     // add ip, pc, ip
  I::arm(0xe12fff1c),                     // bx ip
  I::data_word(0, elf::R_ARM_REL32, 0),
};

constexpr Stub_insn long_pic_thumb_to_arm_insns[] = {
  I::thumb16(0x4778),                     // bx pc
  I::thumb16(0x46c0),                     // mov r8, r8
  I::arm(0xe59fc000),                     // ldr ip, [pc]
  I::arm(0xe08cf00f),                     // add pc, ip, pc
  I::data_word(0, elf::R_ARM_REL32, -4),
};

constexpr Stub_insn long_pic_thumb_only_insns[] = {
  I::thumb16(0xb401),                     // push {r0}
  I::thumb16(0x4802),                     // ldr r0, [pc, #8]
  I::thumb16(0x46fc),                     // mov ip, pc
  I::thumb16(0x4484),                     // add ip, r0
  I::thumb16(0xbc01),                     // pop {r0}
  I::thumb16(0x4760),                     // bx ip
  I::data_word(0, elf::R_ARM_REL32, 4),
};

// b<cond> to the second b.w; the condition comes from the replaced branch.
constexpr Stub_insn cortex_a8_bcond_insns[] = {
  I::thumb16_special(0xd001),
  I::thumb32(0xf000b800, elf::R_ARM_THM_JUMP24, -4),  // b.w after the branch
  I::thumb32(0xf000b800, elf::R_ARM_THM_JUMP24, -4),  // b.w target
};

constexpr Stub_insn cortex_a8_b_insns[] = {
  I::thumb32(0xf000b800, elf::R_ARM_THM_JUMP24, -4),
};

constexpr Stub_insn cortex_a8_bl_insns[] = {
  I::thumb32(0xf000b800, elf::R_ARM_THM_JUMP24, -4),
};

constexpr Stub_insn cortex_a8_blx_insns[] = {
  I::arm(0xea000000, elf::R_ARM_JUMP24, -8),
};

// The register is added in when the stub is written.
constexpr Stub_insn v4bx_interworking_insns[] = {
  I::arm(0xe3100001),                     // tst rN, #1
  I::arm(0x01a0f000),                     // moveq pc, rN
  I::arm(0xe12fff10),                     // bx rN
};

template<size_t n>
constexpr size_t
count_of(const Stub_insn (&)[n])
{
  return n;
}

} // namespace

namespace
{

const Stub_template* const* make_templates()
{
  static const Stub_template* templates[stub_kind_count];
#define ARM_STUB_TEMPLATE(kind)                                                              \
  templates[kind] = new Stub_template(kind, kind##_insns, count_of(kind##_insns))

  templates[no_stub] = new Stub_template(no_stub, nullptr, 0);
  ARM_STUB_TEMPLATE(long_abs_arm_entry);
  ARM_STUB_TEMPLATE(long_abs_arm_entry_bx);
  ARM_STUB_TEMPLATE(long_abs_thumb_only);
  ARM_STUB_TEMPLATE(long_abs_thumb_entry_bx);
  ARM_STUB_TEMPLATE(long_abs_thumb_to_arm);
  ARM_STUB_TEMPLATE(short_thumb_to_arm);
  ARM_STUB_TEMPLATE(long_pic_arm_entry);
  ARM_STUB_TEMPLATE(long_pic_arm_entry_bx);
  ARM_STUB_TEMPLATE(long_pic_thumb_entry_bx);
  // The same code as kind 8 under a kind of its own: never shared with it.
  templates[long_pic_arm_entry_bx_v4t]
    = new Stub_template(long_pic_arm_entry_bx_v4t, long_pic_arm_entry_bx_insns,
                        count_of(long_pic_arm_entry_bx_insns));
  ARM_STUB_TEMPLATE(long_pic_thumb_to_arm);
  ARM_STUB_TEMPLATE(long_pic_thumb_only);
  ARM_STUB_TEMPLATE(cortex_a8_bcond);
  ARM_STUB_TEMPLATE(cortex_a8_b);
  ARM_STUB_TEMPLATE(cortex_a8_bl);
  ARM_STUB_TEMPLATE(cortex_a8_blx);
  ARM_STUB_TEMPLATE(v4bx_interworking);
#undef ARM_STUB_TEMPLATE
  return templates;
}

} // namespace

const Stub_template*
arm_stub_template(Stub_kind kind)
{
  if (static_cast<unsigned int>(kind) >= stub_kind_count)
    arm_code_unreachable();
  // Built on first use, safely under concurrent first use.
  static const Stub_template* const* const templates = make_templates();
  return templates[kind];
}

// Arm_stub_arch.

bool
Arm_stub_arch::blx_available() const
{
  const unsigned int a = this->cpu_arch;
  if (this->fix_arm1176)
    return a == 8 || a == 10 || a == 11 || a == 12 || a == 13;
  return a > 2;
}

bool
Arm_stub_arch::has_thumb2() const
{
  return this->cpu_arch == 8 || this->cpu_arch >= 10;
}

bool
Arm_stub_arch::is_thumb_only() const
{
  const unsigned int a = this->cpu_arch;
  if (a == 11 || a == 12)
    return true;
  return (a == 10 || a == 13) && this->cpu_arch_profile == 'M';
}

Stub_kind
arm_stub_kind_for_branch(unsigned int r_type, uint32_t location, uint32_t destination,
                         bool target_is_thumb, const Arm_stub_arch& arch)
{
  const bool blx = arch.blx_available();
  const bool pic = arch.pic;

  if (r_type == elf::R_ARM_THM_CALL || r_type == elf::R_ARM_THM_JUMP24)
    {
      // A BLX computes its target from the word-aligned PC.
      if (r_type == elf::R_ARM_THM_CALL && blx && !target_is_thumb)
        destination = (destination & ~2U) | (location & 2U);
      const int64_t offset = static_cast<int64_t>(destination) - static_cast<int64_t>(location);
      const bool in_reach = arch.has_thumb2() ? (offset >= -0xfffffc && offset <= 0x1000002)
                                              : (offset >= -0x3ffffc && offset <= 0x400002);
      const bool needs_stub
        = (!in_reach || (!target_is_thumb && r_type == elf::R_ARM_THM_JUMP24)
           || (!target_is_thumb && r_type == elf::R_ARM_THM_CALL && !blx));
      if (!needs_stub)
        return no_stub;
      const bool blx_call = r_type == elf::R_ARM_THM_CALL && blx;
      if (target_is_thumb)
        {
          if (arch.is_thumb_only())
            return pic ? long_pic_thumb_only : long_abs_thumb_only;
          if (pic)
            return blx_call ? long_pic_arm_entry_bx : long_pic_thumb_entry_bx;
          return blx_call ? long_abs_arm_entry : long_abs_thumb_entry_bx;
        }
      if (pic)
        return blx_call ? long_pic_arm_entry : long_pic_thumb_to_arm;
      if (blx_call)
        return long_abs_arm_entry;
      // The narrow Thumb reach, whatever Thumb-2 allows.
      if (offset >= -0x3ffffc && offset <= 0x400002)
        return short_thumb_to_arm;
      return long_abs_thumb_to_arm;
    }

  if (r_type == elf::R_ARM_PLT32 || r_type == elf::R_ARM_CALL || r_type == elf::R_ARM_JUMP24)
    {
      const int64_t offset = static_cast<int64_t>(destination) - static_cast<int64_t>(location);
      if (target_is_thumb)
        {
          // BLX reaches two bytes further forward through its H bit.
          const bool in_reach = offset >= -0x1fffff8 && offset <= 0x2000006;
          const bool needs_stub = (!in_reach || r_type == elf::R_ARM_JUMP24
                                   || r_type == elf::R_ARM_PLT32
                                   || (r_type == elf::R_ARM_CALL && !blx));
          if (!needs_stub)
            return no_stub;
          if (pic)
            return blx ? long_pic_arm_entry_bx : long_pic_arm_entry_bx_v4t;
          return blx ? long_abs_arm_entry : long_abs_arm_entry_bx;
        }
      const bool in_reach = offset >= -0x1fffff8 && offset <= 0x2000004;
      if (in_reach)
        return no_stub;
      return pic ? long_pic_arm_entry : long_abs_arm_entry;
    }

  return no_stub;
}

} // namespace quarn
