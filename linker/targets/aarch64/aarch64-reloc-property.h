// The AArch64 relocation property table: for every static relocation the
// backend knows, its name, the kind of reference it makes, how its value is
// range-checked, which bits of the value are placed and into which
// instruction field. Scanning reads the reference flags; application reads
// the rest.
#ifndef QUARN_LINKER_TARGETS_AARCH64_AARCH64_RELOC_PROPERTY_H
#define QUARN_LINKER_TARGETS_AARCH64_AARCH64_RELOC_PROPERTY_H

#include <cstdint>
#include <string>

namespace quarn
{

class Relobj;

enum AArch64_reloc_category
{
  AARCH64_RELOC_NONE = 0,
  AARCH64_RELOC_DATA = 1,
  AARCH64_RELOC_INSN = 2,
  AARCH64_RELOC_BRANCH = 3
};

// Reference flags handed to the symbol predicates.
enum
{
  AARCH64_REF_ABSOLUTE = 1,
  AARCH64_REF_RELATIVE = 2,
  AARCH64_REF_TLS = 4,
  AARCH64_REF_CALL = 8
};

enum AArch64_range_check
{
  AARCH64_CHECK_NONE,
  AARCH64_CHECK_S32U32,
  AARCH64_CHECK_S16U16,
  AARCH64_CHECK_U16,
  AARCH64_CHECK_U32,
  AARCH64_CHECK_U48,
  AARCH64_CHECK_S17,
  AARCH64_CHECK_S33,
  AARCH64_CHECK_S49,
  AARCH64_CHECK_S21,
  AARCH64_CHECK_S16,
  AARCH64_CHECK_S28,
  AARCH64_CHECK_U15,
  AARCH64_CHECK_U24,
  AARCH64_CHECK_U12,
  AARCH64_CHECK_A2,
  AARCH64_CHECK_A4,
  AARCH64_CHECK_A8,
  AARCH64_CHECK_A16
};

// Instruction fields a relocation writes.
enum AArch64_field_kind
{
  AARCH64_FIELD_DATA = 0,
  AARCH64_FIELD_MOVW = 1,
  AARCH64_FIELD_LD_LITERAL = 2,
  AARCH64_FIELD_ADR = 3,
  AARCH64_FIELD_ADRP = 4,
  AARCH64_FIELD_ADD = 5,
  AARCH64_FIELD_LDST = 6,
  AARCH64_FIELD_TBZ = 7,
  AARCH64_FIELD_BCOND = 8,
  AARCH64_FIELD_B = 9,
  AARCH64_FIELD_BL = 10
};

struct AArch64_field
{
  uint32_t mask;
  int first;
  int second;
};

// The instruction field of KIND (0 to 10).
const AArch64_field& aarch64_field(int kind);

// Whether VALUE passes CHECK.
bool aarch64_value_fits(int64_t value, AArch64_range_check check);

struct AArch64_reloc_info
{
  int code;
  const char* name;
  int kind;       // 1 static, 2 dynamic
  int category;   // AArch64_reloc_category
  int group;
  bool implemented;
  int reference_flags;
  int field_kind;
  AArch64_range_check check;
  // The placed bits are X[hi:lo]; hi < 0 places the whole value.
  int hi;
  int lo;

  // The bits of X this relocation places.
  uint64_t select(int64_t x) const
  {
    if (this->hi < 0)
      return static_cast<uint64_t>(x);
    const int width = this->hi - this->lo + 1;
    return (static_cast<uint64_t>(x) >> this->lo) & ((uint64_t(1) << width) - 1);
  }
  bool fits(int64_t x) const { return aarch64_value_fits(x, this->check); }
};

class AArch64_reloc_info_table
{
 public:
  static const unsigned int slot_count = 300;

  AArch64_reloc_info_table();

  // The slot of CODE; false when the code maps to none. A code outside
  // the two relocation ranges is reported first.
  static bool code_to_array_index(unsigned int code, unsigned int* index);

  // The row of CODE, or null.
  const AArch64_reloc_info* get_reloc_info(unsigned int code) const;

  // How messages name relocation CODE.
  std::string reloc_name_in_error_message(unsigned int code) const;

  // Whether a relocation CODE against an IFUNC symbol needs its PLT entry;
  // a TLS relocation is reported against OBJECT.
  bool reloc_needs_plt_for_ifunc(Relobj* object, unsigned int code) const;

 private:
  const AArch64_reloc_info* slots_[slot_count];
};

// The table of the link, built when the AArch64 target is selected.
extern const AArch64_reloc_info_table* global_aarch64_reloc_info_table;

// The table, built on first use when the target did not build it (tests).
const AArch64_reloc_info_table& aarch64_reloc_table();

} // namespace quarn

#endif // QUARN_LINKER_TARGETS_AARCH64_AARCH64_RELOC_PROPERTY_H
