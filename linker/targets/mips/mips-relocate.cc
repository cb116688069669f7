// Applying the relocations of MIPS objects: the symbol value of each
// record (instruction-set bit, _gp_disp, __gnu_local_gp), the composition
// of the operations of one record, the REL high/low pairing and the
// cross-mode jumps. Every field is read and written only inside its
// section's view.
#include <cstring>
#include <vector>

#include "elf/swap.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/output-kind.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/output/output.h"
#include "linker/reloc/copy-relocs.h"
#include "linker/reloc/relocate.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/mips/mips-got.h"
#include "linker/targets/mips/mips-reloc.h"
#include "linker/targets/mips/mips-stubs.h"
#include "linker/targets/mips/mips.h"

namespace quarn
{

namespace
{

// Sign-extends the low BITS bits of X to the full address width by masking to BITS bits, flipping
// the sign bit and subtracting it. For example, with BITS 16, 0xfffe becomes 0x7ffe - 0x8000 = -2,
// while 0x1234 becomes 0x9234 - 0x8000 = 0x1234.
template<typename Address>
inline Address
sext(Address x, int bits)
{
  const Address sign = Address(1) << (bits - 1);
  // The low-BITS mask; at BITS equal to the width the shift yields zero and the unsigned
  // subtraction wraps to all ones.
  const Address mask = (sign << 1) - 1;
  return ((x & mask) ^ sign) - sign;
}

// Whether V, read as a signed number of the address width, lies outside
// the signed range of BITS bits. Every value fits the full width (and a
// shift by the full width would be undefined).
template<typename Address>
inline bool
overflows_signed(Address v, int bits)
{
  if (bits >= static_cast<int>(sizeof(Address) * 8))
    return false;
  // Adding 2^(BITS-1) maps the signed range [-2^(BITS-1), 2^(BITS-1)) onto [0, 2^BITS) in unsigned
  // arithmetic. With BITS 16, 0x7fff gives 0xffff and fits, 0x8000 gives 0x10000 and overflows,
  // and -0x8000 wraps to 0 and fits.
  return v + (Address(1) << (bits - 1)) >= (Address(1) << bits);
}

} // namespace

// Applies one relocation record at a time inside one section. begin_section records the section's
// view, and relocate works out the record's symbol value and runs up to three composed operations
// through apply. State in carried_, calc_only_, high_ and pchi_ links operations across records.
// SH_TYPE fixes whether addends are read from the section contents (REL) or taken from the record
// (RELA).
template<int size, bool big_endian, unsigned int sh_type>
class Mips_relocator
{
 public:
  typedef typename elf::Elf_types<size>::Elf_Addr Address;
  typedef Target_mips<size, big_endian> Target_type;
  typedef Mips_relobj<size, big_endian> Object_type;
  typedef Mips_reloc_types<sh_type, size, big_endian> Types;
  typedef typename Types::Reloc Reloc;
  // Readers and writers for 16-, 32- and 64-bit fields in the target's byte order.
  typedef elf::Swap<16, big_endian> Half;
  typedef elf::Swap<32, big_endian> Word;
  typedef elf::Swap<64, big_endian> Dword;

  // Bytes at the place that the first operation of a record may touch.
  static unsigned int reloc_field_size(unsigned int r_type)
  {
    switch (r_type)
      {
      // A record with no operation still claims one byte, so its place must lie inside the view.
      case elf::R_MIPS_NONE:
        return 1;
      case elf::R_MIPS_16:
      case elf::R_MICROMIPS_PC7_S1:
      case elf::R_MICROMIPS_PC10_S1:
        return 2;
      case elf::R_MIPS_SUB:
      case elf::R_MICROMIPS_SUB:
        // n32 composes records at one place; a subtraction there only
        // carries its value on to the instruction's own relocation.
        return size == 32 ? 4 : 8;
      case elf::R_MIPS_64:
      case elf::R_MIPS_TLS_DTPREL64:
      case elf::R_MIPS_TLS_TPREL64:
        return 8;
      // Every other type, including the 26-bit jumps and the 16-bit immediates of 32-bit
      // instructions, covers one four-byte word.
      default:
        return 4;
      }
  }

  // Resets all per-section state. fits checks against the bounds set here, and the carried value,
  // the calc-only flag and any queued high parts from an earlier section are dropped, so a
  // composition never crosses sections.
  void begin_section(unsigned char* view, uint64_t view_address, uint64_t view_size)
  {
    this->view_ = view;
    this->view_address_ = view_address;
    this->view_size_ = view_size;
    this->carried_ = 0;
    this->calc_only_ = false;
    this->high_.clear();
    this->pchi_.clear();
  }

  // High parts whose low partner never came stay as they were read; they
  // never reach another section's low parts.
  void end_section(const Relocate_context<size, big_endian>*)
  {
    this->high_.clear();
    this->pchi_.clear();
  }

  // Handles one record. Every path returns true; problems are reported through the error functions
  // rather than through the return value.
  bool relocate(const Relocate_context<size, big_endian>* context, unsigned int sh_type_arg,
                Target_type* target, Output_section* output_section, size_t relnum,
                const unsigned char* preloc, const Sized_symbol<size>* gsym,
                const Local_symbol_value<size>* psymval, unsigned char* view, Address address);

 private:
  // A symbol value: the object's own record of a local symbol, or a final
  // value chosen for the record.
  struct Symval
  {
    // When set, the value comes from the object's own rule for the local symbol; otherwise it is
    // FIXED plus the addend.
    const Local_symbol_value<size>* lsv = nullptr;
    Address fixed = 0;

    // With LSV set, the addend goes through the local symbol's own value rule; otherwise it is
    // simply added to FIXED, so an empty Symval yields the addend alone.
    Address value(const Object_type* object, Address addend) const
    { return this->lsv != nullptr ? this->lsv->value(object, addend) : this->fixed + addend; }
  };

  // A REL high part waiting for its low partner.
  struct Pending
  {
    // The place of the high instruction, patched later when its partner arrives.
    unsigned char* view;
    Symval symval;
    // The record addend, kept as zero when the addend is instead extracted from the high
    // instruction.
    Address addend;
    unsigned int type;
    unsigned int r_sym;
    // Whether the high instruction's 16-bit field supplies the upper half of the combined addend.
    bool extract;
    Address place;
    // Set when the symbol is _gp_disp, which makes the high part measure gp minus the place.
    bool gp_disp;
    // A local GOT16, whose page entry is chosen with the partner's help.
    bool got16;
  };

  // One operation of a record.
  struct Op
  {
    // Used for error locations.
    const Relocate_context<size, big_endian>* context;
    size_t relnum;
    Object_type* object;
    unsigned char* view;
    unsigned int type;
    unsigned int r_sym;
    Symval symval;
    // The addend when it is not extracted.
    Address addend;
    // Read the addend from the field (REL) rather than using ADDEND; cleared for an operation that
    // takes a carried value.
    bool extract;
    // Output address of the field being relocated.
    Address place;
    // The gp value the output uses for this object.
    Address gp;
    // The gp value recorded in the object itself, added back for gp-relative references to local
    // symbols.
    Address gp0;
    // True only when the record names a local symbol.
    bool local;
    bool gp_disp;
    // The jump crosses between standard and compressed code, so it must become (or already be) a
    // JALX.
    bool cross_mode;
    const Sized_symbol<size>* gsym;
    // The result goes to carried_ for the next operation instead of into the section.
    bool calc_only;
    // The relocation binds inside the output (local symbol, or a global
    // one that binds locally).
    bool binds_locally;
    // The symbol's value was made odd or redirected to a stub.
    bool changed_value;
    Output_section* output_section;
    Target_type* target;
  };

  // Bounds check for BYTES at P. The remaining-space subtraction is evaluated only after the first
  // test has shown the offset is at most view_size_, so it cannot wrap. With a view of 8 bytes, P
  // at offset 6 and BYTES 4, the check is 4 <= 2 and fails.
  bool fits(const unsigned char* p, uint64_t bytes) const
  {
    return p >= this->view_ && static_cast<uint64_t>(p - this->view_) <= this->view_size_
           && bytes <= this->view_size_ - static_cast<uint64_t>(p - this->view_);
  }

  Mips_reloc_status apply(Op& op);
  Mips_reloc_status apply_got(Op& op, uint32_t ins);
  // GOT address + OFFSET - gp.
  Address got_word(const Op& op, unsigned int offset) const;
  // Rounds VALUE to its nearest 64KB page and returns the GOT offset of that page's entry for this
  // object.
  unsigned int page_offset(const Op& op, Address value) const;
  // Looks up the global symbol's GOT offset for KIND, mapped through the object's GOT; a missing
  // offset is unreachable.
  unsigned int global_offset(const Op& op, unsigned int kind) const;
  // GOT offset of the local symbol's entry for KIND and ADDEND; a missing entry is unreachable.
  unsigned int local_offset(const Op& op, unsigned int kind, Address addend) const;
  void rewrite_got_entry(const Op& op, unsigned int offset);
  bool static_reloc_applies(const Op& op) const;
  Mips_reloc_status finish(Op& op, Address v, uint32_t mask, int check_bits);
  Mips_reloc_status apply_jump26(Op& op);
  Mips_reloc_status rewrite_jalr(Op& op);
  Mips_reloc_status apply_pending_high(const Op& op, Address lo_addend);
  void apply_pending_pchi(const Op& op, Address lo_addend);
  static Address high_part(const Object_type* object, const Symval& symval, Address addend,
                           Address place, Address gp, bool gp_disp, unsigned int type,
                           Mips_reloc_status* status);

  // The current section's contents, output address and size, set by begin_section.
  unsigned char* view_ = nullptr;
  uint64_t view_address_ = 0;
  uint64_t view_size_ = 0;
  // The full value of the last calc-only operation, taken as the addend of the next operation.
  Address carried_ = 0;
  // Whether the last operation carried its value on. It persists across relocate calls, so a
  // record can hand its value to the next record at the same offset.
  bool calc_only_ = false;
  // REL HI16 records and local GOT16 records waiting for their LO16 partner, applied by
  // apply_pending_high.
  std::vector<Pending> high_;
  // REL PCHI16 records waiting for a PCLO16 with the same symbol.
  std::vector<Pending> pchi_;
};

// Without _gp_disp the result is the %hi of S+A, rounded by adding 0x8000 so that the
// sign-extended low half added back restores the value. For example, 0x12348000 gives 0x1235, and
// 0x12350000 + (-0x8000) = 0x12348000. With _gp_disp the high half of gp minus the place plus the
// addend is used, and a result of 0x8000 or more is reported as overflow.
template<int size, bool big_endian, unsigned int sh_type>
typename Mips_relocator<size, big_endian, sh_type>::Address
Mips_relocator<size, big_endian, sh_type>::high_part(const Object_type* object,
                                                      const Symval& symval, Address addend,
                                                      Address place, Address gp, bool gp_disp,
                                                      unsigned int type,
                                                      Mips_reloc_status* status)
{
  *status = MIPS_RELOC_OK;
  if (!gp_disp)
    return ((symval.value(object, addend) + 0x8000) >> 16) & 0xffff;
  Address d;
  // MIPS16 measures from the word-aligned address four bytes past the place, and microMIPS from
  // the place plus one; the LO16 case in apply uses matching adjustments.
  if (type == elf::R_MIPS16_HI16)
    d = gp - ((place + 4) & ~Address(3));
  else if (type == elf::R_MICROMIPS_HI16)
    d = gp - place - 1;
  else
    d = gp - place;
  const Address h = ((d + addend + 0x8000) >> 16) & 0xffff;
  if (h >= 0x8000)
    *status = MIPS_RELOC_OVERFLOW;
  return h;
}

// Writes V into the bits MASK of the instruction word (or only carries it
// on), then checks V against CHECK_BITS signed bits (0: no check).
template<int size, bool big_endian, unsigned int sh_type>
Mips_reloc_status
Mips_relocator<size, big_endian, sh_type>::finish(Op& op, Address v, uint32_t mask,
                                                  int check_bits)
{
  // Nothing is written; the value is kept whole, not masked, so the next operation receives all of
  // its bits.
  if (op.calc_only)
    {
      this->carried_ = v;
      return MIPS_RELOC_OK;
    }
  const uint32_t ins = Word::readval(op.view);
  // Only the bits in MASK change; the opcode and register fields of the word are kept.
  Word::writeval(op.view, (ins & ~mask) | (static_cast<uint32_t>(v) & mask));
  // The check comes after the write, so an overflowing value is still stored truncated before the
  // overflow is reported.
  if (check_bits != 0 && overflows_signed(v, check_bits))
    return MIPS_RELOC_OVERFLOW;
  return MIPS_RELOC_OK;
}

// Called when a REL LO16 arrives. Each queued high part with the same symbol and a matching type
// is patched using the combined addend: the high field shifted up 16 plus the low's sign-extended
// addend. For example, a high field of 1 and a low addend of -4 give 0xfffc. A queued local GOT16
// instead takes the gp-relative offset of the page entry for S plus that addend.
template<int size, bool big_endian, unsigned int sh_type>
Mips_reloc_status
Mips_relocator<size, big_endian, sh_type>::apply_pending_high(const Op& op, Address lo_addend)
{
  for (size_t i = 0; i < this->high_.size();)
    {
      Pending& hi = this->high_[i];
      if (hi.r_sym != op.r_sym || !matches_lo16_partner(hi.type, op.type))
        {
          ++i;
          continue;
        }
      // The stored form of the high instruction is converted by mips_unshuffle before the read and
      // back by mips_shuffle after the write, the same bracketing relocate applies to the record's
      // own field.
      mips_unshuffle<big_endian>(hi.view, hi.type);
      const uint32_t ins = Word::readval(hi.view);
      const Address addend = hi.extract ? (Address(ins & 0xffff) << 16) + lo_addend : hi.addend;
      Mips_reloc_status status = MIPS_RELOC_OK;
      Address h;
      if (hi.got16)
        {
          const Address g = this->got_word(op, this->page_offset(op, hi.symval.value(op.object,
                                                                                   addend)));
          h = g & 0xffff;
          // The gp-relative GOT offset must fit the signed 16-bit field of the GOT16.
          if (overflows_signed(g, 16))
            status = MIPS_RELOC_OVERFLOW;
        }
      else
        h = high_part(op.object, hi.symval, addend, hi.place, op.gp, hi.gp_disp, hi.type,
                      &status);
      // In a calc-only step the high instruction is left unwritten and its value goes to carried_.
      if (op.calc_only)
        this->carried_ = h;
      else
        Word::writeval(hi.view, (ins & 0xffff0000) | static_cast<uint32_t>(h));
      mips_shuffle<big_endian>(hi.view, hi.type);
      // On overflow the loop stops before the erase, so this entry stays queued and later entries
      // are not examined.
      if (status == MIPS_RELOC_OVERFLOW)
        return status;
      // The next entry shifts into slot i, so i is not advanced. Each high part is consumed by the
      // first matching low part, while one low part may complete several high parts.
      this->high_.erase(this->high_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  return MIPS_RELOC_OK;
}

// Completes each queued PCHI16 for the same symbol with the rounded high half of S+A minus the
// high instruction's own place. The addend is combined as in apply_pending_high, and no overflow
// check is made.
template<int size, bool big_endian, unsigned int sh_type>
void
Mips_relocator<size, big_endian, sh_type>::apply_pending_pchi(const Op& op, Address lo_addend)
{
  for (size_t i = 0; i < this->pchi_.size();)
    {
      Pending& hi = this->pchi_[i];
      if (hi.r_sym != op.r_sym)
        {
          ++i;
          continue;
        }
      const uint32_t ins = Word::readval(hi.view);
      const Address addend = hi.extract ? (Address(ins & 0xffff) << 16) + lo_addend : hi.addend;
      const Address h = ((hi.symval.value(op.object, addend) - hi.place + 0x8000) >> 16) & 0xffff;
      if (op.calc_only)
        this->carried_ = h;
      else
        Word::writeval(hi.view, (ins & 0xffff0000) | static_cast<uint32_t>(h));
      this->pchi_.erase(this->pchi_.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// Handles the 26-bit jump field. The addend comes from the field, shifted left 1 for microMIPS and
// 2 otherwise. The target is formed inside the caller's region, and in cross mode the opcode is
// switched to JALX.
template<int size, bool big_endian, unsigned int sh_type>
Mips_reloc_status
Mips_relocator<size, big_endian, sh_type>::apply_jump26(Op& op)
{
  const unsigned int t = op.type;
  uint32_t ins = Word::readval(op.view);
  Address a = op.addend;
  if (op.extract)
    a = t == elf::R_MICROMIPS_26_S1 ? Address(ins & 0x3ffffff) << 1
                                    : Address(ins & 0x3ffffff) << 2;

  // A JALX from standard code must reach an odd, compressed target (low bits 1), and one from
  // compressed code must reach a word-aligned target (low bits 0).
  if (op.cross_mode && !op.calc_only)
    {
      const Address target = op.symval.value(op.object, 0);
      const Address want = t == elf::R_MIPS_26 ? 1 : 0;
      if ((target & 3) != want)
        {
          report_warning(_("JALX to a non-word-aligned address"));
          return MIPS_RELOC_BAD;
        }
    }

  // A microMIPS JALX to standard code encodes a word index, so the shift is 1 only for microMIPS
  // jumps that stay in microMIPS.
  const int shift = (t == elf::R_MICROMIPS_26_S1 && !op.cross_mode) ? 1 : 2;
  Address x;
  // For a local symbol the addend takes the upper bits of place+4 (a 256MB region for shift 2,
  // 128MB for shift 1); for example, place 0x10000000 and addend 0x100 give 0x10000100. For a
  // global symbol the addend is sign-extended to 28 or 27 bits.
  if (op.gsym == nullptr)
    {
      const uint32_t region = shift == 2 ? 0xf0000000U : 0xf8000000U;
      x = a | ((op.place + 4) & region);
    }
  else
    x = sext<Address>(a, shift == 2 ? 28 : 27);
  const Address y = op.symval.value(op.object, x) >> shift;

  // The target must share the region of place+4. For example, with place+4 at 0x10000004 and
  // target 0x20000000 under shift 2, y >> 26 is 2 against 1, so the jump overflows. Weak undefined
  // targets and calc-only steps skip the check.
  if (op.gsym != nullptr && !op.calc_only && !op.gsym->is_weak_undefined()
      && (y >> 26) != ((op.place + 4) >> (26 + shift)))
    return MIPS_RELOC_OVERFLOW;

  // The upper six opcode bits are kept and the low 26 bits take the target index.
  ins = (ins & 0xfc000000U) | (static_cast<uint32_t>(y) & 0x3ffffff);

  // Each mode has its own pair of jal and jalx opcode values. Either of the two becomes the jalx
  // value, and any other opcode is rejected as an unsupported cross-mode jump.
  if (op.cross_mode)
    {
      const uint32_t opcode = ins >> 26;
      uint32_t jal, jalx;
      if (t == elf::R_MIPS16_26)
        jal = 6, jalx = 7;
      else if (t == elf::R_MICROMIPS_26_S1)
        jal = 0x3d, jalx = 0x3c;
      else
        jal = 3, jalx = 0x1d;
      if (opcode == jal || opcode == jalx || op.calc_only)
        ins = (ins & 0x3ffffff) | (jalx << 26);
      else
        {
          report_error(_("Unsupported jump between ISA modes; consider recompiling with "
                         "interlinking enabled."));
          return MIPS_RELOC_BAD;
        }
    }

  if (op.calc_only)
    this->carried_ = ins;
  else
    Word::writeval(op.view, ins);
  return MIPS_RELOC_OK;
}

// For a jump hint against a symbol that binds locally, one of two recognized standard jump words
// is turned into a PC-relative branch when the target is near. A preemptible global leaves the
// word untouched. In every other case the word, changed or not, is written back or carried.
template<int size, bool big_endian, unsigned int sh_type>
Mips_reloc_status
Mips_relocator<size, big_endian, sh_type>::rewrite_jalr(Op& op)
{
  if (op.gsym != nullptr
      && !Target_type::symbol_binds_locally(op.gsym, op.gsym->has_dynsym_index(), true))
    return MIPS_RELOC_OK;
  const Address a = op.extract ? 0 : op.addend;
  uint32_t ins = Word::readval(op.view);
  if (op.type == elf::R_MIPS_JALR && !op.cross_mode && (ins == 0x0320f809 || ins == 0x03200008))
    {
      const Address d = op.symval.value(op.object, a) - op.place;
      // This accepts distances from -0x1fffc to 0x20003. The branch offset is counted in words
      // from the next instruction; for example, d = 0x100 gives (0xfc >> 2) = 0x3f.
      if (d + 0x1fffc < 0x40000)
        {
          const uint32_t off = static_cast<uint32_t>((d - 4) >> 2) & 0xffff;
          ins = (ins == 0x0320f809 ? 0x04110000U : 0x10000000U) | off;
        }
    }
  if (op.calc_only)
    this->carried_ = ins;
  else
    Word::writeval(op.view, ins);
  return MIPS_RELOC_OK;
}

template<int size, bool big_endian, unsigned int sh_type>
typename Mips_relocator<size, big_endian, sh_type>::Address
Mips_relocator<size, big_endian, sh_type>::got_word(const Op& op, unsigned int offset) const
{
  const Mips_output_data_got<size, big_endian>* got = op.target->got_section();
  // Only relocations for which a GOT exists reach here; quarn_unreachable marks the other case.
  if (got == nullptr)
    quarn_unreachable();
  return static_cast<Address>(got->address()) + offset - op.gp;
}

template<int size, bool big_endian, unsigned int sh_type>
unsigned int
Mips_relocator<size, big_endian, sh_type>::page_offset(const Op& op, Address value) const
{
  // Rounding to the nearest 64KB page keeps the remainder within the signed 16-bit range. For
  // example, 0x1234abcd rounds to page 0x12350000, leaving -0x5433 for the offset part.
  const Address page = (value + 0x8000) & ~Address(0xffff);
  return op.target->got_section()->get_got_page_offset(page, op.object);
}

template<int size, bool big_endian, unsigned int sh_type>
unsigned int
Mips_relocator<size, big_endian, sh_type>::global_offset(const Op& op, unsigned int kind) const
{
  const Mips_output_data_got<size, big_endian>* got = op.target->got_section();
  const unsigned int type = got->global_got_type(kind, op.object);
  if (!op.gsym->has_got_offset(type))
    quarn_unreachable();
  return op.gsym->got_offset(type);
}

template<int size, bool big_endian, unsigned int sh_type>
unsigned int
Mips_relocator<size, big_endian, sh_type>::local_offset(const Op& op, unsigned int kind,
                                                       Address addend) const
{
  if (!op.object->local_has_got_offset(op.r_sym, kind, addend))
    quarn_unreachable();
  return op.object->local_got_offset(op.r_sym, kind, addend);
}

template<int size, bool big_endian, unsigned int sh_type>
void
Mips_relocator<size, big_endian, sh_type>::rewrite_got_entry(const Op& op, unsigned int offset)
{
  // The GOT word needs rewriting only when relocate replaced the symbol's value, either by the
  // instruction-set bit or by a stub address, so it holds the same value the instructions use.
  if (!op.changed_value)
    return;
  Mips_output_data_got<size, big_endian>* got = op.target->got_section();
  if (op.gsym != nullptr)
    {
      const Mips_global_symbol<size>* sym = static_cast<const Mips_global_symbol<size>*>(op.gsym);
      // Once the secondary-GOT fixup has been done for this symbol, the word written is the one at
      // its primary GOT offset.
      if (sym->secondary_got_fixup_done)
        offset = got->get_primary_got_offset(sym);
    }
  got->rewrite_word(offset, op.symval.value(op.object, 0));
}

// Whether an R_MIPS_32 or R_MIPS_64 is written here rather than left to
// the dynamic relocation the scan made for it.
template<int size, bool big_endian, unsigned int sh_type>
bool
Mips_relocator<size, big_endian, sh_type>::static_reloc_applies(const Op& op) const
{
  const Sized_symbol<size>* gsym = op.gsym;
  // A local symbol, a non-allocated output section, or no need for a dynamic relocation means the
  // value is written here.
  if (gsym == nullptr || (op.output_section->flags() & elf::SHF_ALLOC) == 0
      || !gsym->requires_dynamic_reloc(1))
    return true;
  // A copy-relocation candidate that is not an IFUNC is also written here.
  if (copy_reloc_candidate(gsym) && gsym->type() != elf::STT_GNU_IFUNC)
    return true;
  const Mips_output_data_got<size, big_endian>* got = op.target->got_section();
  const Mips_global_symbol<size>* sym = static_cast<const Mips_global_symbol<size>*>(gsym);
  // Without a GOT, or without a global GOT entry for the symbol (the global-area offset under
  // multi-GOT, the standard entry otherwise), the value is written here.
  if (got == nullptr
      || (got->multi_got() ? sym->global_area_offset == -1U
                           : !gsym->has_got_offset(MIPS_GOT_STANDARD)))
    return true;
  // Otherwise the static value is written only when the symbol binds locally.
  return Target_type::symbol_binds_locally(gsym, gsym->has_dynsym_index(), false);
}

// Picks the GOT entry each GOT-based type refers to and writes its gp-relative offset into the low
// 16 bits. Each type sets its own overflow width: 16 by default, none for R_MIPS_EH and the high
// half, and 32 for the low half of a HI16/LO16 pair.
template<int size, bool big_endian, unsigned int sh_type>
Mips_reloc_status
Mips_relocator<size, big_endian, sh_type>::apply_got(Op& op, uint32_t ins)
{
  using namespace elf;
  const unsigned int t = op.type;
  const bool global = op.gsym != nullptr;
  // For locals the entry is keyed by the RELA addend; with extraction the key uses zero.
  const Address rela_addend = op.extract ? 0 : op.addend;
  unsigned int o = 0;
  bool rewrite = false;
  bool high = false;
  int check = 16;
  switch (t)
    {
    case R_MIPS_GOT16:
    case R_MIPS16_GOT16:
    case R_MICROMIPS_GOT16:
      if (global)
        o = this->global_offset(op, MIPS_GOT_STANDARD), rewrite = true;
      else
        o = this->page_offset(op, op.symval.value(op.object, op.addend));
      break;
    case R_MIPS_CALL16:
    case R_MIPS16_CALL16:
    case R_MICROMIPS_CALL16:
      // Against a local symbol the scan reported it; the field stays.
      if (!global)
        return MIPS_RELOC_OK;
      o = this->global_offset(op, MIPS_GOT_STANDARD), rewrite = true;
      break;
    case R_MIPS_GOT_DISP:
    case R_MICROMIPS_GOT_DISP:
    case R_MIPS_EH:
      o = global ? this->global_offset(op, MIPS_GOT_STANDARD)
                 : this->local_offset(op, MIPS_GOT_STANDARD, rela_addend);
      if (t == R_MIPS_EH)
        check = 0;
      break;
    case R_MIPS_GOT_PAGE:
    case R_MICROMIPS_GOT_PAGE:
      o = this->page_offset(op, op.symval.value(op.object, op.extract ? Address(ins & 0xffff)
                                                                       : op.addend));
      break;
    case R_MIPS_GOT_OFST:
    case R_MICROMIPS_GOT_OFST:
      {
        const Address a = op.extract ? Address(ins & 0xffff) : op.addend;
        Address v = a;
        // For a symbol that binds locally, the field gets VALUE minus its rounded 64KB page,
        // matching the page entry GOT_PAGE chose. Otherwise the addend stays as it is, since
        // relocate turned GOT_PAGE into GOT_DISP for such symbols.
        if (op.binds_locally)
          {
            const Address value = op.symval.value(op.object, a);
            this->page_offset(op, value);
            v = value - ((value + 0x8000) & ~Address(0xffff));
          }
        return this->finish(op, v, 0xffff, 16);
      }
    case R_MIPS_GOT_HI16:
    case R_MIPS_CALL_HI16:
    case R_MICROMIPS_GOT_HI16:
    case R_MICROMIPS_CALL_HI16:
      high = true;
      // Fall through.
    case R_MIPS_GOT_LO16:
    case R_MIPS_CALL_LO16:
    case R_MICROMIPS_GOT_LO16:
    case R_MICROMIPS_CALL_LO16:
      o = global ? this->global_offset(op, MIPS_GOT_STANDARD)
                 : this->local_offset(op, MIPS_GOT_STANDARD, rela_addend);
      rewrite = true;
      // The pair reaches 32 bits of GOT offset; the low half is checked
      // for that reach, the high half carries no check of its own.
      check = high ? 0 : 32;
      break;
    case R_MIPS_TLS_GD:
    case R_MIPS16_TLS_GD:
    case R_MICROMIPS_TLS_GD:
      o = global ? this->global_offset(op, MIPS_GOT_TLS_PAIR)
                 : this->local_offset(op, MIPS_GOT_TLS_PAIR, rela_addend);
      break;
    case R_MIPS_TLS_LDM:
    case R_MIPS16_TLS_LDM:
    case R_MICROMIPS_TLS_LDM:
      // The object's module-index pair for local-dynamic TLS.
      o = op.target->got_section()->tls_ldm_offset(op.object);
      break;
    default:
      // The remaining types here are the TLS GOTTPREL forms, which use the symbol's TP-offset
      // entry.
      o = global ? this->global_offset(op, MIPS_GOT_TLS_OFFSET)
                 : this->local_offset(op, MIPS_GOT_TLS_OFFSET, rela_addend);
      break;
    }

  // A local GOT16 has only a page entry, never a word of its own.
  if (rewrite && !(mips_got16_type(t) && !global))
    this->rewrite_got_entry(op, o);
  const Address g = this->got_word(op, o);
  if (t == R_MIPS_EH)
    {
      if (op.calc_only)
        this->carried_ = g;
      else
        Word::writeval(op.view, static_cast<uint32_t>(g));
      return MIPS_RELOC_OK;
    }
  if (high)
    return this->finish(op, ((g + 0x8000) >> 16) & 0xffff, 0xffff, 0);
  // A carried step returns before the range check, which applies only when the value is written.
  if (op.calc_only)
    return this->finish(op, g, 0xffff, 0);
  const Mips_reloc_status status = this->finish(op, g, 0xffff, 0);
  if (check != 0 && overflows_signed(g, check))
    return MIPS_RELOC_OVERFLOW;
  return status;
}

// Runs one operation: it reads the field, derives the value for the type and writes it back or
// carries it. A REL high part is instead queued until its partner arrives. Any failure is returned
// as a status for relocate to report, except for bad offsets and unsupported types, which are
// reported here.
template<int size, bool big_endian, unsigned int sh_type>
Mips_reloc_status
Mips_relocator<size, big_endian, sh_type>::apply(Op& op)
{
  using namespace elf;
  const unsigned int t = op.type;
  const Object_type* object = op.object;
  const bool rel = sh_type == SHT_REL;

  // Every operation below reads the field first: it must lie inside the
  // section, whatever the record's first type promised.
  uint64_t field = 4;
  if (t == R_MIPS_16 || t == R_MICROMIPS_PC7_S1 || t == R_MICROMIPS_PC10_S1)
    field = 2;
  else if (t == R_MIPS_64 || t == R_MIPS_SUB || t == R_MICROMIPS_SUB || t == R_MIPS_TLS_DTPREL64
           || t == R_MIPS_TLS_TPREL64)
    field = 8;
  // A step that only carries its value on, with nothing to extract, reads
  // at most the instruction word and writes nothing.
  if (op.calc_only && !op.extract && field > 4)
    field = 4;
  // A bad offset is reported here and OK is returned, so relocate reports nothing further for it.
  if (!this->fits(op.view, field))
    {
      report_error_at_location(op.context, op.relnum,
                               static_cast<uint64_t>(op.view - this->view_),
                               _("reloc has bad offset %zu"),
                               static_cast<size_t>(op.view - this->view_));
      return MIPS_RELOC_OK;
    }

  // Two-byte fields are read as a halfword; all others read the first word, and the 64-bit types
  // read their own field later.
  const uint32_t ins = field == 2 ? Half::readval(op.view) : Word::readval(op.view);
  // With extraction, the addend comes from the field; otherwise it is op.addend, which is the
  // record's addend or the value carried from the previous step.
  auto addend = [&](Address extracted) { return op.extract ? extracted : op.addend; };
  auto sext16 = [&]() { return sext<Address>(ins & 0xffff, 16); };

  switch (t)
    {
    case R_MIPS_16:
      {
        // The full value is checked against the signed 16-bit range after only its low half is
        // written.
        const Address v = op.symval.value(object, addend(sext16()));
        if (op.calc_only)
          {
            this->carried_ = v;
            return MIPS_RELOC_OK;
          }
        Half::writeval(op.view, static_cast<uint16_t>(v));
        return overflows_signed(v, 16) ? MIPS_RELOC_OVERFLOW : MIPS_RELOC_OK;
      }

    case R_MIPS_32:
    case R_MIPS_TLS_DTPREL32:
    case R_MIPS_TLS_TPREL32:
    case R_MIPS_GPREL32:
    case R_MIPS_PC32:
      {
        // An R_MIPS_32 that the scan left to a dynamic relocation keeps its field.
        if (t == R_MIPS_32 && !this->static_reloc_applies(op))
          return MIPS_RELOC_OK;
        const Address a = addend(ins);
        Address v = op.symval.value(object, a);
        // The TLS forms subtract the fixed DTP and TP offsets used throughout this file (0x8000
        // and 0x7000).
        if (t == R_MIPS_TLS_DTPREL32)
          v -= 0x8000;
        else if (t == R_MIPS_TLS_TPREL32)
          v -= 0x7000;
        else if (t == R_MIPS_GPREL32)
          v = v + op.gp0 - op.gp;
        else if (t == R_MIPS_PC32)
          v -= op.place;
        return this->finish(op, v, 0xffffffffU, 0);
      }

    case R_MIPS_64:
    case R_MIPS_SUB:
    case R_MICROMIPS_SUB:
    case R_MIPS_TLS_DTPREL64:
    case R_MIPS_TLS_TPREL64:
      {
        if (t == R_MIPS_64 && !this->static_reloc_applies(op))
          return MIPS_RELOC_OK;
        Address extracted = 0;
        // On 32-bit targets the addend is the low word of the doubleword, which is the second word
        // in big-endian order.
        if (op.extract && size == 64)
          extracted = static_cast<Address>(Dword::readval(op.view));
        else if (op.extract)
          extracted = Word::readval(op.view + (big_endian ? 4 : 0));
        const Address a = addend(extracted);
        Address v;
        // The subtraction passes the negated addend, giving S - A.
        if (t == R_MIPS_SUB || t == R_MICROMIPS_SUB)
          v = op.symval.value(object, -a);
        else
          v = op.symval.value(object, a);
        if (t == R_MIPS_TLS_DTPREL64)
          v -= 0x8000;
        else if (t == R_MIPS_TLS_TPREL64)
          v -= 0x7000;
        if (op.calc_only)
          {
            this->carried_ = v;
            return MIPS_RELOC_OK;
          }
        // The whole doubleword is written and no range check is made.
        Dword::writeval(op.view, static_cast<uint64_t>(v));
        return MIPS_RELOC_OK;
      }

    case R_MIPS_GPREL16:
    case R_MIPS_LITERAL:
    case R_MIPS16_GPREL:
    case R_MICROMIPS_GPREL16:
    case R_MICROMIPS_LITERAL:
    case R_MICROMIPS_GPREL7_S2:
      {
        const bool seven = t == R_MICROMIPS_GPREL7_S2;
        // GPREL7_S2 holds a word count in seven bits, so it is shifted up by 2; the other forms
        // sign-extend 16 bits.
        const Address a = addend(seven ? Address(ins & 0x7f) << 2 : sext16());
        Address v = op.symval.value(object, a) - op.gp;
        // A local symbol's field was assembled against gp0, so gp0 is added back.
        if (op.local)
          v += op.gp0;
        if (op.calc_only)
          {
            this->carried_ = v;
            return MIPS_RELOC_OK;
          }
        this->finish(op, seven ? v >> 2 : v, seven ? 0x7f : 0xffff, 0);
        // Both forms are checked against the signed 16-bit range, and failure is reported with the
        // hint to lower the -G limit.
        if (overflows_signed(v, 16))
          {
            report_error(_("small-data section exceeds 64KB; lower small-data size limit "
                           "(see option -G)"));
            return MIPS_RELOC_OVERFLOW;
          }
        return MIPS_RELOC_OK;
      }

    case R_MIPS_HI16:
    case R_MIPS16_HI16:
    case R_MICROMIPS_HI16:
      // With REL the high part needs the low partner's addend, so it waits in high_.
      if (rel)
        {
          this->high_.push_back(Pending{ op.view, op.symval, op.extract ? 0 : op.addend, t,
                                         op.r_sym, op.extract, op.place, op.gp_disp, false });
          return MIPS_RELOC_OK;
        }
      else
        {
          Mips_reloc_status status;
          const Address h = high_part(object, op.symval, op.addend, op.place, op.gp, op.gp_disp,
                                      t, &status);
          const Mips_reloc_status written = this->finish(op, h, 0xffff, 0);
          // A carried step reports the write's status instead of the _gp_disp range result.
          return op.calc_only ? written : status;
        }

    case R_MIPS_LO16:
    case R_MIPS16_LO16:
    case R_MICROMIPS_LO16:
    case R_MICROMIPS_HI0_LO16:
      {
        const Address a = addend(sext16());
        // Queued high parts are completed first with this low's addend, before the low field
        // itself is written.
        if (rel)
          {
            const Mips_reloc_status status = this->apply_pending_high(op, a);
            if (status != MIPS_RELOC_OK)
              return status;
          }
        Address v;
        // In the _gp_disp forms the extra constant shifts the place back to the one its high part
        // measured from. For example, with the low word directly after the high one, gp - place +
        // 4 equals the high part's gp - place.
        if (!op.gp_disp)
          v = op.symval.value(object, a);
        else if (t == R_MIPS16_LO16)
          v = op.gp - (op.place & ~Address(3)) + a;
        else if (t == R_MICROMIPS_LO16 || t == R_MICROMIPS_HI0_LO16)
          v = op.gp - op.place + 3 + a;
        else
          v = op.gp - op.place + 4 + a;
        return this->finish(op, v, 0xffff, 0);
      }

    case R_MIPS_HIGHER:
    case R_MICROMIPS_HIGHER:
      {
        const uint64_t v = static_cast<uint64_t>(op.symval.value(object, addend(sext16())));
        // Adding 0x80008000 rounds for the two lower halves, each of which is sign-extended when
        // added back; the 16 bits above bit 32 are kept.
        return this->finish(op, static_cast<Address>(((v + 0x80008000ULL) >> 32) & 0xffff),
                            0xffff, 0);
      }

    case R_MIPS_HIGHEST:
    case R_MICROMIPS_HIGHEST:
      {
        const uint64_t v = static_cast<uint64_t>(op.symval.value(object, addend(sext16())));
        // Same as above, with rounding for the three lower halves before the top 16 bits are
        // taken.
        return this->finish(op, static_cast<Address>(((v + 0x800080008000ULL) >> 48) & 0xffff),
                            0xffff, 0);
      }

    case R_MIPS_TLS_DTPREL_HI16:
    case R_MIPS16_TLS_DTPREL_HI16:
    case R_MICROMIPS_TLS_DTPREL_HI16:
      // With the 0x8000 DTP offset and the 0x8000 rounding cancelling out, the high half is plain
      // (S+A) >> 16.
      return this->finish(op, (op.symval.value(object, addend(ins & 0xffff)) >> 16) & 0xffff,
                          0xffff, 0);
    case R_MIPS_TLS_DTPREL_LO16:
    case R_MIPS16_TLS_DTPREL_LO16:
    case R_MICROMIPS_TLS_DTPREL_LO16:
      return this->finish(op, op.symval.value(object, addend(ins & 0xffff)) - 0x8000, 0xffff, 0);
    case R_MIPS_TLS_TPREL_HI16:
    case R_MIPS16_TLS_TPREL_HI16:
    case R_MICROMIPS_TLS_TPREL_HI16:
      // Subtracting the 0x7000 TP offset and adding 0x8000 for rounding combine into +0x1000.
      return this->finish(
          op, ((op.symval.value(object, addend(ins & 0xffff)) + 0x1000) >> 16) & 0xffff, 0xffff,
          0);
    case R_MIPS_TLS_TPREL_LO16:
    case R_MIPS16_TLS_TPREL_LO16:
    case R_MICROMIPS_TLS_TPREL_LO16:
      return this->finish(op, op.symval.value(object, addend(ins & 0xffff)) - 0x7000, 0xffff, 0);

    case R_MIPS_PC16:
    case R_MIPS_PC21_S2:
    case R_MIPS_PC26_S2:
    case R_MIPS_PC18_S3:
    case R_MIPS_PC19_S2:
      {
        int bits, shift, range;
        uint32_t mask;
        // The mask is the field width, SHIFT is the alignment scale, and RANGE is the signed byte
        // reach (field bits plus shift). For example, PC16 has 16 bits times 4, a reach of 18 bits
        // or ±128KB.
        switch (t)
          {
          case R_MIPS_PC16:
            mask = 0xffff, shift = 2, range = 18;
            break;
          case R_MIPS_PC21_S2:
            mask = 0x1fffff, shift = 2, range = 23;
            break;
          case R_MIPS_PC26_S2:
            mask = 0x3ffffff, shift = 2, range = 28;
            break;
          case R_MIPS_PC18_S3:
            mask = 0x3ffff, shift = 3, range = 21;
            break;
          default:
            mask = 0x7ffff, shift = 2, range = 21;
            break;
          }
        bits = range;
        const Address a = addend(sext<Address>(Address(ins & mask) << shift, bits));
        const Address target = op.symval.value(object, a);
        // PC18_S3 measures from the place rounded down to a multiple of eight.
        const Address place = t == R_MIPS_PC18_S3 ? (op.place & ~Address(7)) : op.place;
        const Address d = target - place;
        if (op.calc_only)
          {
            this->carried_ = d >> shift;
            return MIPS_RELOC_OK;
          }
        this->finish(op, d >> shift, mask, 0);
        // A misaligned target is reported before overflow, even though the scaled value has
        // already been written.
        if ((target & ((Address(1) << shift) - 1)) != 0)
          return MIPS_RELOC_UNALIGNED;
        return overflows_signed(d, range) ? MIPS_RELOC_OVERFLOW : MIPS_RELOC_OK;
      }

    case R_MIPS_PCHI16:
      // The REL PC high part waits in pchi_ for its PCLO16.
      if (rel)
        {
          this->pchi_.push_back(Pending{ op.view, op.symval, op.extract ? 0 : op.addend, 0,
                                         op.r_sym, op.extract, op.place, false, false });
          return MIPS_RELOC_OK;
        }
      return this->finish(
          op, ((op.symval.value(object, op.addend) - op.place + 0x8000) >> 16) & 0xffff, 0xffff,
          0);

    case R_MIPS_PCLO16:
      {
        const Address a = addend(sext16());
        if (rel)
          this->apply_pending_pchi(op, a);
        return this->finish(op, op.symval.value(object, a) - op.place, 0xffff, 0);
      }

    case R_MICROMIPS_PC16_S1:
      {
        // The field counts halfwords, giving a signed 17-bit byte reach.
        const Address a = addend(sext<Address>(Address(ins & 0xffff) << 1, 17));
        const Address d = op.symval.value(object, a) - op.place;
        if (op.calc_only)
          {
            this->carried_ = d >> 1;
            return MIPS_RELOC_OK;
          }
        this->finish(op, d >> 1, 0xffff, 0);
        return overflows_signed(d, 17) ? MIPS_RELOC_OVERFLOW : MIPS_RELOC_OK;
      }

    case R_MICROMIPS_PC10_S1:
    case R_MICROMIPS_PC7_S1:
      {
        const bool ten = t == R_MICROMIPS_PC10_S1;
        const uint32_t mask = ten ? 0x3ff : 0x7f;
        const int range = ten ? 11 : 8;
        const Address a = addend(sext<Address>(Address(ins & mask) << 1, range));
        const Address d = op.symval.value(object, a) - op.place;
        if (op.calc_only)
          {
            this->carried_ = d >> 1;
            return MIPS_RELOC_OK;
          }
        // These forms are 16-bit instructions, so the halfword is written directly with only the
        // masked field changed.
        Half::writeval(op.view, static_cast<uint16_t>((ins & ~mask)
                                                      | (static_cast<uint32_t>(d >> 1) & mask)));
        return overflows_signed(d, range) ? MIPS_RELOC_OVERFLOW : MIPS_RELOC_OK;
      }

    case R_MIPS_26:
    case R_MIPS16_26:
    case R_MICROMIPS_26_S1:
      return this->apply_jump26(op);

    case R_MIPS_JALR:
    case R_MICROMIPS_JALR:
      return this->rewrite_jalr(op);

    case R_MIPS_GOT16:
    case R_MIPS16_GOT16:
    case R_MICROMIPS_GOT16:
      // A REL local GOT16 needs its partner's addend to choose a page, so it is queued with the
      // got16 flag; global GOT16 goes straight to apply_got.
      if (op.gsym == nullptr && rel)
        {
          this->high_.push_back(Pending{ op.view, op.symval, 0, t, op.r_sym, op.extract,
                                         op.place, false, true });
          return MIPS_RELOC_OK;
        }
      return this->apply_got(op, ins);
    case R_MIPS_CALL16:
    case R_MIPS16_CALL16:
    case R_MICROMIPS_CALL16:
    case R_MIPS_GOT_DISP:
    case R_MICROMIPS_GOT_DISP:
    case R_MIPS_EH:
    case R_MIPS_GOT_PAGE:
    case R_MICROMIPS_GOT_PAGE:
    case R_MIPS_GOT_OFST:
    case R_MICROMIPS_GOT_OFST:
    case R_MIPS_GOT_HI16:
    case R_MIPS_CALL_HI16:
    case R_MICROMIPS_GOT_HI16:
    case R_MICROMIPS_CALL_HI16:
    case R_MIPS_GOT_LO16:
    case R_MIPS_CALL_LO16:
    case R_MICROMIPS_GOT_LO16:
    case R_MICROMIPS_CALL_LO16:
    case R_MIPS_TLS_GD:
    case R_MIPS16_TLS_GD:
    case R_MICROMIPS_TLS_GD:
    case R_MIPS_TLS_LDM:
    case R_MIPS16_TLS_LDM:
    case R_MICROMIPS_TLS_LDM:
    case R_MIPS_TLS_GOTTPREL:
    case R_MIPS16_TLS_GOTTPREL:
    case R_MICROMIPS_TLS_GOTTPREL:
      return this->apply_got(op, ins);

    default:
      // The error is reported here and OK is returned, so relocate does not report the type again.
      report_error_at_location(op.context, op.relnum,
                               static_cast<uint64_t>(op.view - this->view_),
                               _("unsupported reloc %u"), t);
      return MIPS_RELOC_OK;
    }
}

template<int size, bool big_endian, unsigned int sh_type>
bool
Mips_relocator<size, big_endian, sh_type>::relocate(
    const Relocate_context<size, big_endian>* context, unsigned int, Target_type* target,
    Output_section* output_section, size_t relnum, const unsigned char* preloc, const Sized_symbol<size>* gsym,
    const Local_symbol_value<size>* psymval, unsigned char* view, Address address)
{
  // With no contents there is nothing to patch.
  if (view == nullptr)
    return true;
  Object_type* object = static_cast<Object_type*>(context->object);
  const Reloc reloc(preloc);
  const Address r_offset = static_cast<Address>(reloc.get_r_offset());
  const unsigned int r_sym = reloc.get_r_sym();
  // Up to three operation types are composed; the first is masked to 8 bits, and the rest come
  // from Types' record layout.
  const unsigned int types[3] = { static_cast<unsigned int>(reloc.get_r_type()) & 0xff,
                                  Types::type2(preloc), Types::type3(preloc) };
  const unsigned int r_ssym = Types::ssym(preloc);

  // The next record, for composition with records at the same place.
  const elf::Shdr<size, big_endian> shdr(context->reloc_section_header);
  // The record after this one is read directly from the section, so a record whose last operation
  // shares its offset with the next record carries its value into that record. After the last
  // record, next_offset is all ones.
  const uint64_t count = shdr.get_sh_size() / Types::reloc_size;
  Address next_offset = static_cast<Address>(-1);
  unsigned int next_type = 0;
  if (relnum + 1 < count)
    {
      const Reloc next(preloc + Types::reloc_size);
      next_offset = static_cast<Address>(next.get_r_offset());
      next_type = static_cast<unsigned int>(next.get_r_type()) & 0xff;
    }

  // A record whose first type is R_MIPS_NONE does nothing and leaves calc_only_ unchanged.
  if (types[0] == elf::R_MIPS_NONE)
    return true;

  // The symbol value: the instruction-set bit of compressed code, a PLT
  // entry or stub standing for the symbol, and the gp-related names.
  Symval symval;
  bool mips16 = false, micromips = false, gp_disp = false, changed_value = false;
  if (gsym != nullptr)
    {
      const Mips_global_symbol<size>* msym = static_cast<const Mips_global_symbol<size>*>(gsym);
      const unsigned int t = types[0];
      symval.fixed = psymval->value(object, 0);
      mips16 = mips_st_other_is_mips16(gsym->st_other());
      micromips = mips_st_other_is_micromips(gsym->st_other());
      // A defined compressed function gets its instruction-set bit set; a zero value stays zero.
      if ((mips16 || micromips) && symval.fixed != 0)
        {
          symval.fixed |= 1;
          changed_value = true;
        }
      // Types above 249 get no reference flags.
      const int flags = t == 0 || t > 249 ? 0 : mips_reference_flags(t);
      if (gsym->calls_through_plt(flags) && !msym->in_lazy_stub_set)
        {
          const Mips_output_data_plt<size, big_endian>* plt = target->plt_section();
          if (plt == nullptr)
            quarn_unreachable();
          // A standard PLT entry is standard code; a compressed entry takes the output's
          // compressed mode.
          if (msym->standard_plt_offset != -1U)
            {
              symval.fixed = static_cast<Address>(plt->standard_entry_address(msym));
              mips16 = micromips = false;
            }
          else
            {
              symval.fixed = static_cast<Address>(plt->comp_entry_address(msym));
              micromips = target->is_output_micromips();
              mips16 = !micromips;
            }
        }
      // A lazy stub replaces any PLT choice made above.
      if (msym->in_lazy_stub_set)
        {
          if (target->mips_stubs() == nullptr)
            quarn_unreachable();
          symval.fixed = static_cast<Address>(target->mips_stubs()->stub_address(msym));
        }
      const char* name = gsym->name();
      // _gp_disp is special only for 32-bit objects that are not n32, and only the HI16/LO16 and
      // PC high/low types may name it.
      if (size == 32 && !object->is_n32() && std::strcmp(name, "_gp_disp") == 0)
        {
          gp_disp = true;
          if (!(mips_hi16_type(t) || mips_lo16_type(t) || t == elf::R_MIPS_PCHI16
                || t == elf::R_MIPS_PCLO16))
            report_error_at_location(context, relnum, r_offset,
                                     _("relocations against _gp_disp are permitted only with "
                                       "R_MIPS_HI16 and R_MIPS_LO16 relocations."));
        }
      else if (std::strcmp(name, "__gnu_local_gp") == 0)
        symval.fixed = target->gp_value_for_object(object);
      // A non-PIC jump to PIC code goes through the stub that sets $25.
      const bool la25_type = t == elf::R_MIPS_26 || t == 10 || t == 60 || t == 61
                             || t == elf::R_MICROMIPS_26_S1 || t == 139 || t == 140
                             || t == 141 || t == 173 || (t == elf::R_MIPS16_26 && !mips16);
      const bool own_stub_section
          = object->section_allows_mips16_refs(context->data_section_index);
      const Mips16_stub_section* call_stub = msym->call_stub_section;
      // The floating-point call stub is used when there is no plain call stub or the object has
      // floating-point call stub sections.
      if (msym->call_fp_stub_section != nullptr
          && (call_stub == nullptr || object->has_call_fp_stub_sections()))
        call_stub = msym->call_fp_stub_section;
      // A reference from a section that cannot refer to MIPS16 code directly is redirected.
      // R_MIPS16_26 is never redirected this way, and CALL16 is redirected only when the stub is
      // wanted.
      if (t != elf::R_MIPS16_26 && msym->fn_stub_section != nullptr
          && (t != elf::R_MIPS16_CALL16 || msym->fn_stub_wanted) && !own_stub_section)
        {
          // Standard code enters a MIPS16 function through its stub (or
          // through the LA25 stub in front of that).
          if (!msym->fn_stub_wanted)
            quarn_unreachable();
          if (msym->la25_entry_offset != -1U)
            symval.fixed = static_cast<Address>(target->la25_stub_section()->address()
                                                + msym->la25_entry_offset);
          else
            symval.fixed = static_cast<Address>(msym->fn_stub_section->output_address());
          changed_value = true;
          mips16 = false;
        }
      else if (t == elf::R_MIPS16_26 && call_stub != nullptr
               && (gsym->has_plt_offset() || !mips16))
        {
          // MIPS16 code calls standard code through the stub that moves
          // floating-point arguments and results.
          symval.fixed = static_cast<Address>(call_stub->output_address());
          changed_value = true;
        }
      else if ((t == elf::R_MIPS16_26 || t == elf::R_MICROMIPS_26_S1) && gsym->has_plt_offset()
          && msym->compressed_plt_offset != -1U && msym->standard_plt_offset != -1U)
        {
          // A compressed caller takes the entry of its own kind.
          symval.fixed = static_cast<Address>(target->plt_section()->comp_entry_address(msym));
          micromips = target->is_output_micromips();
          mips16 = !micromips;
        }
      else if (msym->la25_entry_offset != -1U && !object->is_pic() && la25_type)
        {
          const Mips_output_data_la25_stub<size, big_endian>* la25 = target->la25_stub_section();
          if (la25 == nullptr)
            quarn_unreachable();
          symval.fixed = static_cast<Address>(la25->address() + msym->la25_entry_offset
                                              + (mips_st_other_is_micromips(gsym->st_other()) ? 1 : 0));
        }
    }
  else
    {
      mips16 = object->local_symbol_is_mips16(r_sym);
      micromips = object->local_symbol_is_micromips(r_sym);
      if (mips16 || micromips)
        {
          // A local compressed symbol gets its instruction-set bit through an addend of 1, and the
          // value then becomes fixed.
          symval.fixed = psymval->value(object, 1);
          changed_value = true;
        }
      else
        symval.lsv = psymval;
      const Mips16_stub_section* fn_stub = object->local_fn_stub(r_sym);
      const Mips16_stub_section* call_stub = object->local_call_stub(r_sym);
      // As for globals, a reference from a section that cannot refer to MIPS16 code goes through
      // the function stub, and a MIPS16 jump to standard code goes through the call stub.
      if (types[0] != elf::R_MIPS16_26 && fn_stub != nullptr
          && !object->section_allows_mips16_refs(context->data_section_index))
        {
          symval.lsv = nullptr;
          symval.fixed = static_cast<Address>(fn_stub->output_address());
          changed_value = true;
          mips16 = false;
        }
      else if (types[0] == elf::R_MIPS16_26 && call_stub != nullptr && !mips16)
        {
          symval.lsv = nullptr;
          symval.fixed = static_cast<Address>(call_stub->output_address());
          changed_value = true;
        }
    }

  unsigned int t1 = types[0];
  // This is only reported; the record is still applied.
  if ((t1 == elf::R_MIPS16_26 && micromips)
      || ((t1 == elf::R_MICROMIPS_26_S1 || t1 == elf::R_MICROMIPS_PC7_S1
           || t1 == elf::R_MICROMIPS_PC10_S1 || t1 == elf::R_MICROMIPS_PC16_S1)
          && mips16))
    report_error(_("MIPS16 and microMIPS functions cannot call each other"));

  bool cross_mode = false;
  // A weak undefined global never makes the jump cross-mode. For example, an R_MIPS_26 to a
  // microMIPS symbol becomes cross-mode.
  if (gsym == nullptr || !gsym->is_weak_undefined())
    cross_mode = (t1 == elf::R_MIPS16_26 && !mips16)
                 || (t1 == elf::R_MICROMIPS_26_S1 && !micromips)
                 || ((t1 == elf::R_MIPS_26 || t1 == elf::R_MIPS_JALR) && (mips16 || micromips));

  bool local = true;
  if (gsym != nullptr)
    {
      const Mips_global_symbol<size>* mgsym = static_cast<const Mips_global_symbol<size>*>(gsym);
      local = Target_type::symbol_binds_locally(gsym, gsym->has_dynsym_index(),
                                                mgsym->got_used_only_for_calls);
    }
  // A symbol that does not bind locally uses its own global entry instead of a page entry. A
  // following GOT_OFST then keeps only the addend, because binds_locally is false there too.
  if (!local && t1 == elf::R_MIPS_GOT_PAGE)
    t1 = elf::R_MIPS_GOT_DISP;
  else if (!local && t1 == elf::R_MICROMIPS_GOT_PAGE)
    t1 = elf::R_MICROMIPS_GOT_DISP;

  Op op;
  op.context = context;
  op.relnum = relnum;
  op.object = object;
  op.view = view;
  op.r_sym = r_sym;
  op.extract = sh_type == elf::SHT_REL;
  op.place = address;
  op.gp = target->gp_value_for_object(object);
  op.gp0 = object->gp_value();
  op.local = gsym == nullptr;
  op.gp_disp = gp_disp;
  op.cross_mode = cross_mode;
  op.gsym = gsym;
  op.binds_locally = local;
  op.changed_value = changed_value;
  op.output_section = output_section;
  op.target = target;
  const Address record_addend = static_cast<Address>(Types::get_addend(reloc));

  // The field is converted once for all operations and restored after the loop, whatever the
  // operations' statuses.
  mips_unshuffle<big_endian>(view, t1);
  Mips_reloc_status status = MIPS_RELOC_OK;
  for (int i = 0; i < 3; ++i)
    {
      const unsigned int t = i == 0 ? t1 : types[i];
      if (t == elf::R_MIPS_NONE)
        break;
      // A value carried from the previous step, which may belong to the previous record at the
      // same offset, becomes the addend, and nothing is extracted.
      if (this->calc_only_)
        {
          op.addend = this->carried_;
          op.extract = false;
        }
      else
        op.addend = record_addend;
      // In a 64-bit record, operations 0 and 1 carry when the next type in the record is non-zero.
      // The last operation, and every operation of a 32-bit record, carries only when the next
      // record shares this offset. For example, GPREL16, SUB, HI16 carries twice and then writes.
      if (size == 64 && i < 2)
        this->calc_only_ = types[i + 1] != 0;
      else
        this->calc_only_ = next_offset == r_offset && next_type != 0;
      op.calc_only = this->calc_only_;
      // In a 64-bit record, the second operation uses the special symbol r_ssym and the third uses
      // none, so its value is just its addend.
      if (size == 64 && i == 1)
        {
          op.symval = Symval();
          switch (r_ssym)
            {
            case elf::RSS_UNDEF:
              break;
            case elf::RSS_GP:
              op.symval.fixed = target->gp_value();
              break;
            case elf::RSS_GP0:
              op.symval.fixed = object->gp_value();
              break;
            case elf::RSS_LOC:
              op.symval.fixed = address;
              break;
            default:
              report_error_at_location(context, relnum, r_offset,
                                       _("relocation names special symbol %u, which does not "
                                         "exist"),
                                       r_ssym);
              break;
            }
        }
      else if (size == 64 && i == 2)
        op.symval = Symval();
      else
        op.symval = symval;
      op.type = t;
      // Only the last operation's status is kept.
      status = this->apply(op);
    }
  mips_shuffle<big_endian>(view, t1);

  switch (status)
    {
    case MIPS_RELOC_OK:
      break;
    case MIPS_RELOC_OVERFLOW:
      // The overflow message names the defining object when the global comes from an object and
      // has a real section, or is a special non-common symbol.
      if (gsym != nullptr)
        {
          bool is_ordinary;
          const unsigned int shndx = gsym->shndx(&is_ordinary);
          if (gsym->origin() == origin_object && gsym->object() != nullptr
              && ((is_ordinary && shndx != 0) || (!is_ordinary && !gsym->is_common())))
            report_error_at_location(context, relnum, r_offset,
                                     _("relocation overflow: %u against '%s' defined in %s"), t1,
                                     gsym->display_name().c_str(),
                                     gsym->object()->name().c_str());
          else
            report_error_at_location(context, relnum, r_offset,
                                     _("relocation overflow: %u against '%s'"), t1,
                                     gsym->display_name().c_str());
        }
      else
        report_error_at_location(context, relnum, r_offset,
                                 _("relocation overflow: %u against local symbol %u in %s"), t1,
                                 r_sym, object->name().c_str());
      break;
    case MIPS_RELOC_BAD:
      report_error_at_location(context, relnum, r_offset,
                               _("unexpected opcode while processing relocation"));
      break;
    case MIPS_RELOC_UNALIGNED:
      report_error_at_location(context, relnum, r_offset,
                               _("unaligned PC-relative relocation"));
      break;
    }
  return true;
}

// Dispatches to the generic section loop with the REL or RELA relocator; any other section type is
// left untouched.
template<int size, bool big_endian>
void
Target_mips<size, big_endian>::relocate_section(
    const Relocate_context<size, big_endian>* context, unsigned int sh_type,
    const unsigned char* prelocs, size_t reloc_count, Output_section* output_section,
    bool offsets_need_mapping, unsigned char* view, Address address, uint64_t view_size,
    const Reloc_symbol_redirects* redirects)
{
  typedef Target_mips<size, big_endian> Self;
  if (sh_type == elf::SHT_REL)
    quarn::relocate_section<size, big_endian, Self, Mips_relocator<size, big_endian, elf::SHT_REL>,
                            elf::SHT_REL, Mips_reloc_types<elf::SHT_REL, size, big_endian>>(
        context, this, prelocs, reloc_count, output_section, offsets_need_mapping, view, address,
        view_size, redirects);
  else if (sh_type == elf::SHT_RELA)
    quarn::relocate_section<size, big_endian, Self,
                            Mips_relocator<size, big_endian, elf::SHT_RELA>, elf::SHT_RELA,
                            Mips_reloc_types<elf::SHT_RELA, size, big_endian>>(
        context, this, prelocs, reloc_count, output_section, offsets_need_mapping, view, address,
        view_size, redirects);
}

// Explicit instantiations for both sizes and both byte orders.
#define INSTANTIATE(size, big_endian)                                                          \
  template void Target_mips<size, big_endian>::relocate_section(                              \
      const Relocate_context<size, big_endian>*, unsigned int, const unsigned char*, size_t,  \
      Output_section*, bool, unsigned char*, Target_mips<size, big_endian>::Address, uint64_t, \
      const Reloc_symbol_redirects*);
INSTANTIATE(32, false)
INSTANTIATE(32, true)
INSTANTIATE(64, false)
INSTANTIATE(64, true)
#undef INSTANTIATE

} // namespace quarn
