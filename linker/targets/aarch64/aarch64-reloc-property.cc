/*
 * Describes every known AArch64 relocation as a table row: its name, category, reference flags,
 * the instruction field it writes, its range or alignment check and the bit span of the value it
 * places. The constructor of AArch64_reloc_info_table files each row into a fixed array through
 * code_to_array_index, and lookups go through the same mapping, so both sides must agree on it.
 * aarch64_field and aarch64_value_fits give the placement and check data that the rows point at by
 * index. aarch64_reloc_table returns the table the target installed in the global pointer, or
 * builds a private one on first use.
 */
#include "linker/targets/aarch64/aarch64-reloc-property.h"

#include <cstdio>

#include "linker/core/errors.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"

namespace quarn
{

// Stays null until the target installs its table; aarch64_reloc_table returns it from then on.
const AArch64_reloc_info_table* global_aarch64_reloc_info_table = nullptr;

namespace
{

// Indexed by AArch64_field_kind. Each entry holds the instruction mask, the bit where the value's
// first piece starts and the bit where a second piece starts, with -1 meaning none. Only the ADR
// and ADRP entries have a second piece, so reloc_common refuses them and those fields are written
// by dedicated code instead.
const AArch64_field fields[11] = {
  { 0, -1, -1 },
  { 0x001fffe0, 5, -1 },
  { 0x00ffffe0, 5, -1 },
  { 0x60ffffe0, 29, 5 },
  { 0x60ffffe0, 29, 5 },
  { 0x003ffc00, 10, -1 },
  { 0x003ffc00, 10, -1 },
  { 0x0007ffe0, 5, -1 },
  { 0x00ffffe0, 5, -1 },
  { 0x03ffffff, 0, -1 },
  { 0x03ffffff, 0, -1 },
};

// One-letter aliases of the categories keep each ROW line short.
constexpr int n = AARCH64_RELOC_NONE;
constexpr int d = AARCH64_RELOC_DATA;
constexpr int i = AARCH64_RELOC_INSN;
constexpr int b = AARCH64_RELOC_BRANCH;

// Every row gets kind 1 and the R_AARCH64_ prefix. The check argument is pasted onto
// AARCH64_CHECK_, so it must name an existing enumerator.
#define ROW(code, name, cat, group, impl, ref, field, check, hi, lo)                          \
  { code, "R_AARCH64_" name, 1, cat, group, impl, ref, field, AARCH64_CHECK_##check, hi, lo }

// Columns after the name are category, group (-1 for none), implemented, reference flags, field
// kind, check, hi and lo. Every code must fall in a range code_to_array_index accepts, or the
// constructor stops. Flags 9 and 10 combine ABSOLUTE or RELATIVE with CALL. For example, CALL26 is
// relative plus call, uses the BL field, is checked as S28 and places bits 27..2.
const AArch64_reloc_info rows[] = {
  ROW(0, "NONE", n, -1, true, 0, 0, NONE, -1, 0),
  ROW(257, "ABS64", d, -1, true, 1, 0, NONE, -1, 0),
  ROW(258, "ABS32", d, -1, true, 1, 0, S32U32, -1, 0),
  ROW(259, "ABS16", d, -1, true, 1, 0, S16U16, -1, 0),
  ROW(260, "PREL64", d, -1, true, 2, 0, NONE, -1, 0),
  ROW(261, "PREL32", d, -1, true, 2, 0, S32U32, -1, 0),
  ROW(262, "PREL16", d, -1, true, 2, 0, S16U16, -1, 0),
  ROW(263, "MOVW_UABS_G0", i, 0, true, 1, 1, U16, 15, 0),
  ROW(264, "MOVW_UABS_G0_NC", i, 0, true, 1, 1, NONE, 15, 0),
  ROW(265, "MOVW_UABS_G1", i, 0, true, 1, 1, U32, 31, 16),
  ROW(266, "MOVW_UABS_G1_NC", i, 0, true, 1, 1, NONE, 31, 16),
  ROW(267, "MOVW_UABS_G2", i, 0, true, 1, 1, U48, 47, 32),
  ROW(268, "MOVW_UABS_G2_NC", i, 0, true, 1, 1, NONE, 47, 32),
  ROW(269, "MOVW_UABS_G3", i, 0, true, 1, 1, NONE, 63, 48),
  ROW(270, "MOVW_SABS_G0", i, 0, true, 1, 1, S17, 15, 0),
  ROW(271, "MOVW_SABS_G1", i, 0, true, 1, 1, S33, 31, 16),
  ROW(272, "MOVW_SABS_G2", i, 0, true, 1, 1, S49, 47, 32),
  ROW(273, "LD_PREL_LO19", i, -1, true, 2, 2, S21, 20, 2),
  ROW(274, "ADR_PREL_LO21", i, -1, true, 2, 3, S21, 20, 0),
  ROW(275, "ADR_PREL_PG_HI21", i, -1, true, 2, 4, S33, 32, 12),
  ROW(276, "ADR_PREL_PG_HI21_NC", i, -1, true, 2, 4, NONE, 32, 12),
  ROW(277, "ADD_ABS_LO12_NC", i, -1, true, 1, 5, NONE, 11, 0),
  ROW(278, "LDST8_ABS_LO12_NC", i, -1, true, 1, 6, NONE, 11, 0),
  ROW(279, "TSTBR14", b, -1, false, 9, 7, S16, 15, 2),
  ROW(280, "CONDBR19", b, -1, false, 9, 8, S21, 20, 2),
  ROW(282, "JUMP26", b, -1, true, 10, 9, S28, 27, 2),
  ROW(283, "CALL26", b, -1, true, 10, 10, S28, 27, 2),
  ROW(284, "LDST16_ABS_LO12_NC", i, -1, true, 1, 6, A2, 11, 1),
  ROW(285, "LDST32_ABS_LO12_NC", i, -1, true, 1, 6, A4, 11, 2),
  ROW(286, "LDST64_ABS_LO12_NC", i, -1, true, 1, 6, A8, 11, 3),
  ROW(299, "LDST128_ABS_LO12_NC", i, -1, true, 1, 6, A16, 11, 4),
  ROW(311, "ADR_GOT_PAGE", i, -1, true, 2, 4, S33, 32, 12),
  ROW(312, "LD64_GOT_LO12_NC", i, -1, true, 1, 6, A8, 11, 3),
  ROW(313, "LD64_GOTPAGE_LO15", i, -1, true, 2, 6, U15, 14, 3),
  ROW(513, "TLSGD_ADR_PAGE21", i, -1, true, 4, 4, S33, 32, 12),
  ROW(514, "TLSGD_ADD_LO12_NC", i, -1, true, 4, 5, NONE, 11, 0),
  ROW(518, "TLSLD_ADR_PAGE21", i, -1, true, 4, 4, S33, 32, 12),
  ROW(519, "TLSLD_ADD_LO12_NC", i, -1, true, 4, 5, NONE, 11, 0),
  ROW(524, "TLSLD_MOVW_DTPREL_G1", i, 1, true, 4, 1, S33, 31, 16),
  ROW(527, "TLSLD_MOVW_DTPREL_G0_NC", i, 0, true, 4, 1, NONE, 15, 0),
  ROW(528, "TLSLD_ADD_DTPREL_HI12", i, -1, true, 4, 5, U24, 23, 12),
  ROW(530, "TLSLD_ADD_DTPREL_LO12_NC", i, -1, true, 4, 5, NONE, 11, 0),
  ROW(539, "TLSIE_MOVW_GOTTPREL_G1", i, -1, false, 4, 1, S33, 31, 16),
  ROW(540, "TLSIE_MOVW_GOTTPREL_G0_NC", i, -1, false, 4, 1, NONE, 15, 0),
  ROW(541, "TLSIE_ADR_GOTTPREL_PAGE21", i, -1, true, 4, 4, S33, 32, 12),
  ROW(542, "TLSIE_LD64_GOTTPREL_LO12_NC", i, -1, true, 4, 6, A8, 11, 3),
  ROW(543, "TLSIE_LD_GOTTPREL_PREL19", i, -1, false, 4, 2, S21, 20, 2),
  ROW(544, "TLSLE_MOVW_TPREL_G2", i, 2, true, 4, 1, S49, 47, 32),
  ROW(545, "TLSLE_MOVW_TPREL_G1", i, 1, true, 4, 1, S33, 31, 16),
  ROW(546, "TLSLE_MOVW_TPREL_G1_NC", i, 1, true, 4, 1, NONE, 31, 16),
  ROW(547, "TLSLE_MOVW_TPREL_G0", i, 0, true, 4, 1, S17, 15, 0),
  ROW(548, "TLSLE_MOVW_TPREL_G0_NC", i, 0, true, 4, 1, NONE, 15, 0),
  ROW(549, "TLSLE_ADD_TPREL_HI12", i, -1, true, 4, 5, U24, 23, 12),
  ROW(550, "TLSLE_ADD_TPREL_LO12", i, -1, true, 4, 5, U12, 11, 0),
  ROW(551, "TLSLE_ADD_TPREL_LO12_NC", i, -1, true, 4, 5, NONE, 11, 0),
  ROW(552, "TLSLE_LDST8_TPREL_LO12", i, -1, true, 4, 6, U12, 11, 0),
  ROW(553, "TLSLE_LDST8_TPREL_LO12_NC", i, -1, true, 4, 6, NONE, 11, 0),
  ROW(554, "TLSLE_LDST16_TPREL_LO12", i, -1, true, 4, 6, U12, 11, 1),
  ROW(555, "TLSLE_LDST16_TPREL_LO12_NC", i, -1, true, 4, 6, NONE, 11, 1),
  ROW(556, "TLSLE_LDST32_TPREL_LO12", i, -1, true, 4, 6, U12, 11, 2),
  ROW(557, "TLSLE_LDST32_TPREL_LO12_NC", i, -1, true, 4, 6, NONE, 11, 2),
  ROW(558, "TLSLE_LDST64_TPREL_LO12", i, -1, true, 4, 6, U12, 11, 3),
  ROW(559, "TLSLE_LDST64_TPREL_LO12_NC", i, -1, true, 4, 6, NONE, 11, 3),
  ROW(562, "TLSDESC_ADR_PAGE21", i, -1, true, 4, 4, S33, 32, 12),
  ROW(563, "TLSDESC_LD64_LO12", i, -1, true, 4, 6, A8, 11, 3),
  ROW(564, "TLSDESC_ADD_LO12", i, -1, true, 4, 5, NONE, 11, 0),
  ROW(569, "TLSDESC_CALL", b, -1, true, 4, 10, NONE, -1, 0),
};

#undef ROW

// Half-open: hi_exclusive itself fails.
bool
in_range(int64_t x, int64_t lo, int64_t hi_exclusive)
{ return x >= lo && x < hi_exclusive; }

} // namespace

const AArch64_field&
aarch64_field(int kind)
{
  // A kind outside the table is a program error, not bad input.
  if (kind < 0 || kind > 10)
    quarn_unreachable();
  return fields[kind];
}

bool
aarch64_value_fits(int64_t x, AArch64_range_check check)
{
  // Keeps the shifts 64-bit; a plain 1 << 32 would shift an int.
  const int64_t one = 1;
  switch (check)
    {
    case AARCH64_CHECK_NONE:
      return true;
    // Accepts any value valid as either signed or unsigned 32-bit, from -2^31 to 2^32-1. So -1 and
    // 0xffffffff both pass, while 2^32 fails.
    case AARCH64_CHECK_S32U32:
      return in_range(x, -(one << 31), one << 32);
    case AARCH64_CHECK_S16U16:
      return in_range(x, -(one << 15), one << 16);
    case AARCH64_CHECK_U16:
      return in_range(x, 0, one << 16);
    case AARCH64_CHECK_U32:
      return in_range(x, 0, one << 32);
    case AARCH64_CHECK_U48:
      return in_range(x, 0, one << 48);
    case AARCH64_CHECK_S17:
      return in_range(x, -(one << 16), one << 16);
    case AARCH64_CHECK_S33:
      return in_range(x, -(one << 32), one << 32);
    case AARCH64_CHECK_S49:
      return in_range(x, -(one << 48), one << 48);
    case AARCH64_CHECK_S21:
      return in_range(x, -(one << 20), one << 20);
    case AARCH64_CHECK_S16:
      return in_range(x, -(one << 15), one << 15);
    case AARCH64_CHECK_S28:
      return in_range(x, -(one << 27), one << 27);
    case AARCH64_CHECK_U15:
      return in_range(x, 0, one << 15);
    case AARCH64_CHECK_U24:
      return in_range(x, 0, one << 24);
    case AARCH64_CHECK_U12:
      return in_range(x, 0, one << 12);
    // The alignment checks test only the low bits and no range. A8 passes 0x1008 and fails 0x1004;
    // how many bits survive is decided by the row's hi and lo.
    case AARCH64_CHECK_A2:
      return (x & 1) == 0;
    case AARCH64_CHECK_A4:
      return (x & 3) == 0;
    case AARCH64_CHECK_A8:
      return (x & 7) == 0;
    case AARCH64_CHECK_A16:
      return (x & 15) == 0;
    }
  // Reached only for a value outside the enumeration.
  quarn_unreachable();
}

AArch64_reloc_info_table::AArch64_reloc_info_table()
{
  // Slots start null, so an in-range code with no row (such as 281) reads as null instead of
  // garbage.
  for (const AArch64_reloc_info*& slot : this->slots_)
    slot = nullptr;
  for (const AArch64_reloc_info& row : rows)
    {
      unsigned int index;
      // Every row's code is in range, so a failed mapping means the table itself is inconsistent.
      if (!code_to_array_index(static_cast<unsigned int>(row.code), &index))
        quarn_unreachable();
      this->slots_[index] = &row;
    }
}

bool
AArch64_reloc_info_table::code_to_array_index(unsigned int code, unsigned int* index)
{
  if (code == 0)
    {
      *index = 0;
      return true;
    }
  // A code outside both ranges has no slot: mapping it by its bits alone
  // would let, say, 385 find the row of 513.
  if (!((code >= 257 && code <= 313) || (code >= 512 && code <= 573)))
    {
      // The report happens here, inside the mapping. Callers such as relocate therefore only
      // report in-range codes that lack a row.
      report_error(_("Invalid/unrecognized reloc reloc %d."), static_cast<int>(code));
      return false;
    }
  *index = (code & 0x200) != 0 ? code - 384 : code - 256;
  return true;
}

// Returns null for an out-of-range code, which has already been reported, and silently for an
// in-range code without a row.
const AArch64_reloc_info*
AArch64_reloc_info_table::get_reloc_info(unsigned int code) const
{
  unsigned int index;
  if (!code_to_array_index(code, &index))
    return nullptr;
  return this->slots_[index];
}

std::string
AArch64_reloc_info_table::reloc_name_in_error_message(unsigned int code) const
{
  unsigned int index;
  const AArch64_reloc_info* row = nullptr;
  if (code_to_array_index(code, &index))
    row = this->slots_[index];
  if (row == nullptr)
    {
      // Large enough for the prefix and any unsigned 32-bit code.
      char buf[32];
      std::snprintf(buf, sizeof buf, _("invalid reloc %u"), code);
      return buf;
    }
  // Kind 1 covers every row built by ROW. An unimplemented row (such as TSTBR14) is named as such.
  if (row->kind == 1)
    return std::string(row->implemented ? _("reloc ") : _("unimplemented reloc ")) + row->name;
  if (row->kind == 2)
    return std::string(_("dynamic reloc ")) + row->name;
  // Only kinds 1 and 2 exist.
  quarn_unreachable();
}

bool
AArch64_reloc_info_table::reloc_needs_plt_for_ifunc(Relobj* object, unsigned int code) const
{
  const AArch64_reloc_info* row = this->get_reloc_info(code);
  if (row == nullptr)
    {
      // A type without a row takes no PLT entry; the scan reports it.
      return false;
    }
  if ((row->reference_flags & AARCH64_REF_TLS) != 0)
    {
      object->report_error(_("unsupported TLS reloc %s for IFUNC symbol"), row->name);
      return false;
    }
  // Any non-TLS flag (absolute, relative or call) routes the reference through the IFUNC's PLT
  // entry. Flags 0, as on NONE, do not.
  return row->reference_flags != 0;
}

const AArch64_reloc_info_table&
aarch64_reloc_table()
{
  if (global_aarch64_reloc_info_table == nullptr)
    {
      // Initialized once, on first use. If the global is installed later, subsequent calls return
      // the global table, but references already handed out keep pointing at this local one.
      static const AArch64_reloc_info_table table;
      return table;
    }
  return *global_aarch64_reloc_info_table;
}

} // namespace quarn
