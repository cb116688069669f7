// Applying the relocations of AArch64 objects: data words, instruction
// immediates with their range and alignment checks, GOT and PLT
// references, and the TLS sequences rewritten to the model the scan chose.
#include "elf/swap.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/output-kind.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/output/output.h"
#include "linker/output/segment.h"
#include "linker/reloc/relocate.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/aarch64/aarch64.h"

namespace quarn
{

namespace
{

// Clears the low 12 bits: 0x412345 becomes 0x412000. ADRP-style relocations subtract two such
// pages.
uint64_t
page(uint64_t x)
{ return x & ~uint64_t(0xfff); }

// Result of one TLS relocation.
enum Tls_status
{
  // Carries no message; only the non-OK statuses are reported by relocate.
  TLS_OK = 0,
  // Makes relocate report its overflow message after the switch.
  TLS_OVERFLOW = 1,
  // Makes relocate report a generic unexpected-opcode message.
  TLS_UNEXPECTED = 2,
  // A general-dynamic access that would have to become initial-exec.
  TLS_NO_GD_TO_IE = 3
};

} // namespace

// Relocates one section at a time between begin_section and end_section. The only state kept
// across relocations is the view bounds and skip_call_. A general-dynamic to local-exec rewrite
// sets skip_call_, and the CALL26 that follows in the same section consumes it.
template<int size, bool big_endian>
class AArch64_relocator
{
 public:
  typedef Target_aarch64<size, big_endian> Target_type;
  typedef typename elf::Elf_types<size>::Elf_Addr Address;
  // A64 instructions are little-endian in both byte orders; only data
  // follows the object's order.
  typedef elf::Swap<32, false> Insn;

  // The view starts empty until begin_section sets it.
  AArch64_relocator() : skip_call_(false), view_(nullptr), view_address_(0), view_size_(0) {}

  // Clearing skip_call_ here stops a pending skip from one section swallowing a call in the next.
  void begin_section(unsigned char* view, uint64_t view_address, uint64_t view_size)
  {
    this->view_ = view;
    this->view_address_ = view_address;
    this->view_size_ = view_size;
    this->skip_call_ = false;
  }

  // Drops any skip still pending when the section ends.
  void end_section(const Relocate_context<size, big_endian>*) { this->skip_call_ = false; }

  // Byte width of the word each type patches. NONE touches nothing, 64-bit and 16-bit data use 8
  // and 2, and every other type, instructions included, patches 4.
  static unsigned int reloc_field_size(unsigned int r_type)
  {
    switch (r_type)
      {
      case elf::R_AARCH64_NONE:
        return 0;
      case elf::R_AARCH64_ABS64:
      case elf::R_AARCH64_PREL64:
        return 8;
      case elf::R_AARCH64_ABS16:
      case elf::R_AARCH64_PREL16:
        return 2;
      default:
        return 4;
      }
  }

  bool relocate(const Relocate_context<size, big_endian>* context, unsigned int sh_type,
                Target_type* target, Output_section* output_section, size_t relnum,
                const unsigned char* preloc, const Sized_symbol<size>* gsym,
                const Local_symbol_value<size>* psymval, unsigned char* view, Address address);

  // The common insertion: the row's bits of X into its one-piece field.
  static bool reloc_common(unsigned char* view, int64_t x, const AArch64_reloc_info* row);
  // The ADRP immediate of page difference X; true when X fits.
  static bool write_adrp(unsigned char* view, int64_t x);
  // MOVZ or MOVN by the sign of X, with the row's bits.
  static bool write_signed_movw(unsigned char* view, int64_t x, const AArch64_reloc_info* row);

 private:
  Tls_status relocate_tls(const Relocate_context<size, big_endian>* context, size_t relnum,
                          Target_type* target, unsigned int r_type, int64_t addend,
                          const Sized_symbol<size>* gsym, const Local_symbol_value<size>* psymval,
                          unsigned char* view, uint64_t address, unsigned int r_sym);
  // Sends a branch at ADDRESS whose DESTINATION is out of reach to its
  // stub; false when there is none (an overflow).
  bool branch_to_stub(const Relocate_context<size, big_endian>* context, Target_type* target,
                      unsigned int r_sym, const Sized_symbol<size>* gsym, int64_t addend,
                      uint64_t destination, uint64_t address, unsigned char* view,
                      const AArch64_reloc_info* row);
  // Whether N bytes at VIEW lie in the section.
  bool in_view(const unsigned char* view, uint64_t n) const
  {
    // Compares the remaining length instead of adding n to the offset, so a huge n cannot wrap
    // around. With view_size 16, offset 8 and n 12, the test 12 <= 8 fails.
    return view >= this->view_ && static_cast<uint64_t>(view - this->view_) <= this->view_size_
           && n <= this->view_size_ - static_cast<uint64_t>(view - this->view_);
  }

  // Set only by the GD/LD-to-LE rewrite and cleared by the skipped CALL26 or at a section
  // boundary.
  bool skip_call_;
  unsigned char* view_;
  uint64_t view_address_;
  uint64_t view_size_;
};

// Clears the field's mask bits and ORs in the row's selected bits shifted to the field's position.
// The word is written even when the value does not fit; the return value is the row's check.
// Example: LDST64_ABS_LO12_NC with x = 0x12348 selects bits 11..3, giving 0x69. Shifted by 10 that
// is 0x1a400, and A8 passes because 0x48 & 7 is 0.
template<int size, bool big_endian>
bool
AArch64_relocator<size, big_endian>::reloc_common(unsigned char* view, int64_t x,
                                                  const AArch64_reloc_info* row)
{
  const AArch64_field& field = aarch64_field(row->field_kind);
  // Two-piece fields (ADR, ADRP) cannot be written here.
  if (field.second != -1 || field.first < 0)
    quarn_unreachable();
  uint32_t insn = Insn::readval(view);
  insn = (insn & ~field.mask)
         | (static_cast<uint32_t>(row->select(x) << field.first) & field.mask);
  Insn::writeval(view, insn);
  return row->fits(x);
}

template<int size, bool big_endian>
bool
AArch64_relocator<size, big_endian>::write_adrp(unsigned char* view, int64_t x)
{
  // Takes bits 32..12 of the page difference: the low two go to bits 29-30 and the other nineteen
  // to bits 5-23. For example, x = 0x3000 gives imm 3, all of it in bits 29-30.
  const uint32_t imm = static_cast<uint32_t>(x >> 12) & 0x1fffff;
  uint32_t insn = Insn::readval(view);
  insn = (insn & 0x9f00001f) | ((imm & 3) << 29) | ((imm >> 2) << 5);
  Insn::writeval(view, insn);
  // The range is a signed 33-bit page difference, plus or minus 4 GiB.
  return x >= -(int64_t(1) << 32) && x < (int64_t(1) << 32);
}

template<int size, bool big_endian>
bool
AArch64_relocator<size, big_endian>::write_signed_movw(unsigned char* view, int64_t x,
                                                       const AArch64_reloc_info* row)
{
  // Clears bits 29-30 and the immediate, keeping the destination register and everything else.
  uint32_t insn = Insn::readval(view) & 0x9fe0001f;
  uint64_t bits;
  // A negative value is encoded as its complement. For example, x = -5 with G0 places 4 and leaves
  // bit 30 clear; a non-negative value sets bit 30. The range check still uses x itself.
  if (x < 0)
    bits = row->select(~x);
  else
    {
      bits = row->select(x);
      insn |= 0x40000000;
    }
  insn |= static_cast<uint32_t>(bits << 5) & 0x001fffe0;
  Insn::writeval(view, insn);
  return row->fits(x);
}

// Returns false only for a type with no row. Every other outcome, overflow and unsupported cases
// included, is reported here and returns true.
template<int size, bool big_endian>
bool
AArch64_relocator<size, big_endian>::relocate(const Relocate_context<size, big_endian>* context,
                                              unsigned int, Target_type* target,
                                              Output_section*, size_t relnum,
                                              const unsigned char* preloc,
                                              const Sized_symbol<size>* gsym,
                                              const Local_symbol_value<size>* psymval,
                                              unsigned char* view, Address address_arg)
{
  elf::Rela<size, big_endian> reloc(preloc);
  const unsigned int r_type = reloc.get_r_type();
  const unsigned int r_sym = reloc.get_r_sym();
  const int64_t addend = reloc.get_r_addend();
  const uint64_t r_offset = reloc.get_r_offset();
  Sized_relobj_file<size, big_endian>* object = context->object;
  const uint64_t address = address_arg;

  // NONE needs neither a row nor a view.
  if (r_type == elf::R_AARCH64_NONE)
    return true;
  const AArch64_reloc_info_table& table = aarch64_reloc_table();
  const AArch64_reloc_info* row = table.get_reloc_info(r_type);
  if (row == nullptr)
    {
      // Codes outside the table's ranges were reported by the lookup.
      if ((r_type >= 257 && r_type <= 313) || (r_type >= 512 && r_type <= 573))
        report_error_at_location(context, relnum, r_offset,
                                 _("cannot relocate %s in object file"),
                                 table.reloc_name_in_error_message(r_type).c_str());
      // An out-of-range code was already reported inside get_reloc_info.
      return false;
    }
  // The lookup and its error come first, so unknown types are reported even when there is nothing
  // to write.
  if (view == nullptr)
    return true;

  auto overflow = [&]() {
    report_error_at_location(context, relnum, r_offset, _("relocation overflow in %s"),
                             row->name);
  };

  // The symbol value, through the PLT where calls go there.
  Local_symbol_value<size> plt_value;
  // The symbol value is replaced by the PLT entry's address for a local IFUNC that has a local PLT
  // entry, or for a global whose use_plt_offset accepts the row's flags.
  if (gsym == nullptr)
    {
      if (psymval->is_ifunc_symbol() && object->has_local_plt_entry(r_sym))
        {
          plt_value.set_output_value(
              static_cast<Address>(target->plt_address_for_local(object, r_sym)));
          psymval = &plt_value;
        }
    }
  else if (gsym->use_plt_offset(row->reference_flags))
    {
      plt_value.set_output_value(static_cast<Address>(target->plt_address_for_global(gsym)));
      psymval = &plt_value;
    }
  auto s_plus_a = [&]() -> int64_t {
    // The addend goes through the symbol value, which handles section symbols and merged data.
    return static_cast<int64_t>(psymval->value(object, static_cast<Address>(addend)));
  };
  const int64_t p = static_cast<int64_t>(address);

  // Standard GOT entry of the symbol. The scan must have allocated it; otherwise the code stops.
  auto got_address = [&]() -> uint64_t {
    typename Target_type::Got* got = target->got_section();
    if (got == nullptr)
      quarn_unreachable();
    unsigned int off;
    if (gsym != nullptr)
      {
        if (!gsym->has_got_offset(AARCH64_GOT_STANDARD))
          quarn_unreachable();
        off = gsym->got_offset(AARCH64_GOT_STANDARD);
      }
    else
      {
        if (!object->local_has_got_offset(r_sym, AARCH64_GOT_STANDARD, 0))
          quarn_unreachable();
        off = object->local_got_offset(r_sym, AARCH64_GOT_STANDARD, 0);
      }
    return got->address() + off;
  };

  // With --no-apply-dynamic-relocs the dynamic relocation supplies data
  // words that the loader writes anyway.
  if (!opts().apply_dynamic_relocs() && output_is_pic() && gsym != nullptr
      && gsym->requires_dynamic_reloc(row->reference_flags)
      && (r_type == elf::R_AARCH64_ABS32 || r_type == elf::R_AARCH64_ABS16
          || (r_type == elf::R_AARCH64_ABS64 && !gsym->binds_locally(false))))
    return true;

  // Cleared by a failed check; one overflow message is reported after the switch.
  bool ok = true;
  switch (r_type)
    {
    // No range check, because all 64 bits are kept. Data words follow the object's byte order,
    // unlike instructions.
    case elf::R_AARCH64_ABS64:
      elf::Swap<64, big_endian>::writeval(view, static_cast<uint64_t>(s_plus_a()));
      break;
    case elf::R_AARCH64_ABS32:
      {
        const int64_t x = s_plus_a();
        // The truncated value is written first and checked afterwards, so an overflowing word is
        // still stored.
        elf::Swap<32, big_endian>::writeval(view, static_cast<uint32_t>(x));
        ok = row->fits(x);
        break;
      }
    case elf::R_AARCH64_ABS16:
      {
        const int64_t x = s_plus_a();
        elf::Swap<16, big_endian>::writeval(view, static_cast<uint16_t>(x));
        ok = row->fits(x);
        break;
      }
    case elf::R_AARCH64_PREL64:
      elf::Swap<64, big_endian>::writeval(view, static_cast<uint64_t>(s_plus_a() - p));
      break;
    case elf::R_AARCH64_PREL32:
      {
        const int64_t x = s_plus_a() - p;
        elf::Swap<32, big_endian>::writeval(view, static_cast<uint32_t>(x));
        ok = row->fits(x);
        break;
      }
    case elf::R_AARCH64_PREL16:
      {
        const int64_t x = s_plus_a() - p;
        elf::Swap<16, big_endian>::writeval(view, static_cast<uint16_t>(x));
        ok = row->fits(x);
        break;
      }

    // Absolute MOVW and LO12 types all use the one-piece path. NC rows and G3 have check NONE, and
    // the LDST rows scale by their lo bit and demand matching alignment.
    case elf::R_AARCH64_MOVW_UABS_G0:
    case elf::R_AARCH64_MOVW_UABS_G0_NC:
    case elf::R_AARCH64_MOVW_UABS_G1:
    case elf::R_AARCH64_MOVW_UABS_G1_NC:
    case elf::R_AARCH64_MOVW_UABS_G2:
    case elf::R_AARCH64_MOVW_UABS_G2_NC:
    case elf::R_AARCH64_MOVW_UABS_G3:
    case elf::R_AARCH64_ADD_ABS_LO12_NC:
    case elf::R_AARCH64_LDST8_ABS_LO12_NC:
    case elf::R_AARCH64_LDST16_ABS_LO12_NC:
    case elf::R_AARCH64_LDST32_ABS_LO12_NC:
    case elf::R_AARCH64_LDST64_ABS_LO12_NC:
    case elf::R_AARCH64_LDST128_ABS_LO12_NC:
      ok = reloc_common(view, s_plus_a(), row);
      break;

    // Signed groups choose the opcode by the sign of S+A.
    case elf::R_AARCH64_MOVW_SABS_G0:
    case elf::R_AARCH64_MOVW_SABS_G1:
    case elf::R_AARCH64_MOVW_SABS_G2:
      ok = write_signed_movw(view, s_plus_a(), row);
      break;

    // PC-relative one-piece fields: LD_PREL_LO19 through S21 on bits 20..2, TSTBR14 through S16
    // and CONDBR19 through S21.
    case elf::R_AARCH64_LD_PREL_LO19:
    case elf::R_AARCH64_TSTBR14:
    case elf::R_AARCH64_CONDBR19:
      ok = reloc_common(view, s_plus_a() - p, row);
      break;

    // ADR has a two-piece field, so it is written inline with the same split as write_adrp but on
    // the unshifted offset. The range is plus or minus 1 MiB.
    case elf::R_AARCH64_ADR_PREL_LO21:
      {
        const int64_t x = s_plus_a() - p;
        uint32_t insn = Insn::readval(view);
        insn = (insn & 0x9f00001f) | ((static_cast<uint32_t>(x) & 3) << 29)
               | (((static_cast<uint32_t>(x) & 0x1fffff) >> 2) << 5);
        Insn::writeval(view, insn);
        ok = x >= -0x100000 && x < 0x100000;
        break;
      }

    // Example: S+A = 0x412345 and P = 0x400ffc give 0x412000 - 0x400000 = 0x12000, that is
    // immediate 0x12. The row's check replaces write_adrp's result, so the NC form (check NONE)
    // never overflows.
    case elf::R_AARCH64_ADR_PREL_PG_HI21:
    case elf::R_AARCH64_ADR_PREL_PG_HI21_NC:
      {
        const int64_t x = static_cast<int64_t>(page(static_cast<uint64_t>(s_plus_a()))
                                               - page(address));
        write_adrp(view, x);
        ok = row->fits(x);
        break;
      }

    case elf::R_AARCH64_JUMP26:
    case elf::R_AARCH64_CALL26:
      // After a GD-to-LE rewrite, the call word at this spot holds the second add written by that
      // rewrite. The immediate change there leaves the top byte 0x91.
      if (r_type == elf::R_AARCH64_CALL26 && this->skip_call_)
        {
          // The call of a rewritten TLS sequence is gone.
          if ((Insn::readval(view) >> 24) != 0x91)
            quarn_unreachable();
          this->skip_call_ = false;
          break;
        }
      {
        // A direct branch is used when the offset lies within plus or minus 128 MiB, for 32-bit
        // output, or for an undefined symbol not reached through the PLT. Otherwise a stub is
        // tried, and without one the direct write reports the overflow.
        const int64_t x = s_plus_a() - p;
        if ((x >= -0x8000000 && x <= 0x7fffffc) || size == 32
            || (gsym != nullptr && gsym->is_undefined()
                && !gsym->use_plt_offset(row->reference_flags)))
          ok = reloc_common(view, x, row);
        else if (!this->branch_to_stub(context, target, r_sym, gsym, addend,
                                       static_cast<uint64_t>(s_plus_a()), address, view, row))
          ok = reloc_common(view, x, row);
      }
      break;

    case elf::R_AARCH64_ADR_GOT_PAGE:
      {
        // Page of the symbol's GOT entry relative to the page of the ADRP.
        const int64_t x = static_cast<int64_t>(page(got_address() + addend) - page(address));
        ok = write_adrp(view, x);
        break;
      }
    case elf::R_AARCH64_LD64_GOT_LO12_NC:
      ok = reloc_common(view, static_cast<int64_t>(got_address() + addend), row);
      break;
    // The offset is measured from the page of the GOT base plus bias. It must be 8-byte aligned; a
    // misaligned offset reports overflow and returns without writing, so only one message is
    // issued.
    case elf::R_AARCH64_LD64_GOTPAGE_LO15:
      {
        const uint64_t base = target->got_section()->address() + target->got_bias();
        const int64_t x = static_cast<int64_t>(got_address() + addend - page(base));
        if ((x & 7) != 0)
          {
            overflow();
            return true;
          }
        ok = reloc_common(view, x, row);
        break;
      }

    // TLS types go to relocate_tls, which applies the model the scan chose; its status is mapped
    // to messages here.
    case elf::R_AARCH64_TLSGD_ADR_PAGE21:
    case elf::R_AARCH64_TLSGD_ADD_LO12_NC:
    case elf::R_AARCH64_TLSLD_ADR_PAGE21:
    case elf::R_AARCH64_TLSLD_ADD_LO12_NC:
    case elf::R_AARCH64_TLSLD_MOVW_DTPREL_G1:
    case elf::R_AARCH64_TLSLD_MOVW_DTPREL_G0_NC:
    case elf::R_AARCH64_TLSLD_ADD_DTPREL_HI12:
    case elf::R_AARCH64_TLSLD_ADD_DTPREL_LO12_NC:
    case elf::R_AARCH64_TLSIE_ADR_GOTTPREL_PAGE21:
    case elf::R_AARCH64_TLSIE_LD64_GOTTPREL_LO12_NC:
    case elf::R_AARCH64_TLSLE_MOVW_TPREL_G2:
    case elf::R_AARCH64_TLSLE_MOVW_TPREL_G1:
    case elf::R_AARCH64_TLSLE_MOVW_TPREL_G1_NC:
    case elf::R_AARCH64_TLSLE_MOVW_TPREL_G0:
    case elf::R_AARCH64_TLSLE_MOVW_TPREL_G0_NC:
    case elf::R_AARCH64_TLSLE_ADD_TPREL_HI12:
    case elf::R_AARCH64_TLSLE_ADD_TPREL_LO12:
    case elf::R_AARCH64_TLSLE_ADD_TPREL_LO12_NC:
    case elf::R_AARCH64_TLSLE_LDST8_TPREL_LO12:
    case elf::R_AARCH64_TLSLE_LDST8_TPREL_LO12_NC:
    case elf::R_AARCH64_TLSLE_LDST16_TPREL_LO12:
    case elf::R_AARCH64_TLSLE_LDST16_TPREL_LO12_NC:
    case elf::R_AARCH64_TLSLE_LDST32_TPREL_LO12:
    case elf::R_AARCH64_TLSLE_LDST32_TPREL_LO12_NC:
    case elf::R_AARCH64_TLSLE_LDST64_TPREL_LO12:
    case elf::R_AARCH64_TLSLE_LDST64_TPREL_LO12_NC:
    case elf::R_AARCH64_TLSDESC_ADR_PAGE21:
    case elf::R_AARCH64_TLSDESC_LD64_LO12:
    case elf::R_AARCH64_TLSDESC_ADD_LO12:
    case elf::R_AARCH64_TLSDESC_CALL:
      switch (this->relocate_tls(context, relnum, target, r_type, addend, gsym, psymval, view,
                                 address, r_sym))
        {
        case TLS_OK:
          break;
        case TLS_OVERFLOW:
          ok = false;
          break;
        case TLS_UNEXPECTED:
          report_error_at_location(context, relnum, r_offset,
                                   _("unexpected opcode while processing relocation %s"),
                                   table.reloc_name_in_error_message(r_type).c_str());
          break;
        case TLS_NO_GD_TO_IE:
          report_error_at_location(context, relnum, r_offset,
                                   _("unsupported gd_to_ie relaxation on %u"), r_type);
          break;
        }
      break;

    // Types that have a row but no case above (such as the TLSIE MOVW and PREL19 types) are
    // reported as unsupported.
    default:
      report_error_at_location(context, relnum, r_offset, _("unsupported reloc %s"), row->name);
      break;
    }
  // Reported once, even if several checks inside a case failed.
  if (!ok)
    overflow();
  return true;
}

template<int size, bool big_endian>
bool
AArch64_relocator<size, big_endian>::branch_to_stub(
    const Relocate_context<size, big_endian>* context, Target_type* target, unsigned int r_sym,
    const Sized_symbol<size>* gsym, int64_t addend, uint64_t destination, uint64_t address,
    unsigned char* view, const AArch64_reloc_info* row)
{
  // Only AArch64 objects own stub tables; any other object has none.
  AArch64_relobj<size, big_endian>* object
    = dynamic_cast<AArch64_relobj<size, big_endian>*>(context->object);
  AArch64_stub_table<size, big_endian>* table
    = object != nullptr ? object->stub_table(context->data_section_index) : nullptr;
  if (table == nullptr)
    return false;
  const int kind = aarch64_stub_kind_for_branch(address, destination, output_is_pic(),
                                                target->stub_group_size());
  // The lookup key is the stub kind, the local symbol index (or -1U for a global), the owning
  // symbol or object, and the addend. It must match the key the relaxation scan used when it
  // created the stub.
  const AArch64_reloc_stub_key key{ kind, gsym != nullptr ? -1U : r_sym,
                                    gsym != nullptr ? static_cast<const void*>(gsym)
                                                    : static_cast<const void*>(object),
                                    addend };
  // A branch the relaxation scan could not place (its symbol had no
  // value then) has no stub: it overflows like any other.
  const AArch64_reloc_stub* stub = table->find_reloc_stub(key);
  if (stub == nullptr)
    return false;
  // The branch is redirected to the stub instead of the symbol.
  const int64_t x = static_cast<int64_t>(table->reloc_stub_address(*stub) - address);
  // The stub is out of reach too. Returning true still stops the caller from writing the original
  // destination and reporting a second overflow.
  if (!reloc_common(view, x, row))
    report_error(_("Stub is too far away, try a smaller value for '--stub-group-size'. The "
                   "current value is 0x%lx."),
                 static_cast<unsigned long>(target->stub_group_size()));
  return true;
}

template<int size, bool big_endian>
Tls_status
AArch64_relocator<size, big_endian>::relocate_tls(
    const Relocate_context<size, big_endian>* context, size_t, Target_type* target,
    unsigned int r_type, int64_t addend, const Sized_symbol<size>* gsym,
    const Local_symbol_value<size>* psymval, unsigned char* view, uint64_t address,
    unsigned int r_sym)
{
  Sized_relobj_file<size, big_endian>* object = context->object;
  const AArch64_reloc_info_table& table = aarch64_reloc_table();
  const AArch64_reloc_info* row = table.get_reloc_info(r_type);
  // For a global, the value must be known at link time. A local counts as final unless the output
  // is shared.
  const bool is_final = gsym != nullptr ? gsym->link_time_value_known()
                                        : !output_is_shared();
  const bool is_le_type = r_type >= 544 && r_type <= 559;
  const bool is_dtprel = r_type >= 524 && r_type <= 530;
  // LE and DTPREL types are never relaxed and get NONE. Every other type, TLSDESC_CALL included,
  // asks the target which model applies.
  const AArch64_tls_optimization t
    = (is_le_type || is_dtprel || r_type == elf::R_AARCH64_TLSDESC_CALL)
          && r_type != elf::R_AARCH64_TLSDESC_CALL
        ? AARCH64_TLS_NONE
        : Target_type::optimize_tls_reloc(is_final, r_type);
  // Symbol value without the addend; each case adds the addend where it belongs.
  const int64_t s = static_cast<int64_t>(psymval->value(object, 0));
  const uint64_t p = address;
  // Pointer size in bytes, which aarch64_tcb_size uses.
  const unsigned int w = size / 8;

  // Local-exec offsets need the TLS segment.
  bool have_tls = context->layout->tls_segment() != nullptr;
  // A missing TLS segment is expected only after earlier errors or for an undefined symbol that
  // will be reported. Otherwise it stops.
  auto tls_missing = [&]() -> Tls_status {
    if (link_diagnostics()->error_count() == 0
        && !(gsym != nullptr && should_report_undefined(gsym)))
      quarn_unreachable();
    return TLS_UNEXPECTED;
  };
  auto tp_offset = [&]() -> int64_t {
    // Thread-pointer offset: S + A plus the TCB size placed before the TLS block.
    return s + addend + static_cast<int64_t>(aarch64_tcb_size(context->layout, w));
  };
  // The scan must have given the symbol an entry of got_type in that GOT section.
  auto got_entry = [&](unsigned int got_type, typename Target_type::Got* got) -> uint64_t {
    if (got == nullptr)
      quarn_unreachable();
    unsigned int off;
    if (gsym != nullptr)
      {
        if (!gsym->has_got_offset(got_type))
          quarn_unreachable();
        off = gsym->got_offset(got_type);
      }
    else
      {
        if (!object->local_has_got_offset(r_sym, got_type, 0))
          quarn_unreachable();
        off = object->local_got_offset(r_sym, got_type, 0);
      }
    return got->address() + off;
  };
  auto page_form = [&](uint64_t target_address) -> Tls_status {
    return write_adrp(view, static_cast<int64_t>(page(target_address) - page(p)))
               ? TLS_OK
               : TLS_OVERFLOW;
  };
  auto common = [&](uint64_t x, const AArch64_reloc_info* r) -> Tls_status {
    return reloc_common(view, static_cast<int64_t>(x), r) ? TLS_OK : TLS_OVERFLOW;
  };

  switch (r_type)
    {
    case elf::R_AARCH64_TLSGD_ADR_PAGE21:
    case elf::R_AARCH64_TLSGD_ADD_LO12_NC:
    case elf::R_AARCH64_TLSLD_ADR_PAGE21:
    case elf::R_AARCH64_TLSLD_ADD_LO12_NC:
      {
        const bool gd = r_type == elf::R_AARCH64_TLSGD_ADR_PAGE21
                        || r_type == elf::R_AARCH64_TLSGD_ADD_LO12_NC;
        const bool adrp = r_type == elf::R_AARCH64_TLSGD_ADR_PAGE21
                          || r_type == elf::R_AARCH64_TLSLD_ADR_PAGE21;
        // Relaxing to local exec: the ADRP relocation rewrites all three instructions at once. So
        // it must precede the ADD and CALL relocations of the same sequence.
        if (t == AARCH64_TLS_TO_LOCAL_EXEC)
          {
            if (!have_tls)
              return tls_missing();
            if (!adrp)
              {
                // The ADD's relocation only confirms that the ADRP case already rewrote its word;
                // it writes nothing.
                if ((Insn::readval(view) & 0xffc00000) != 0x91400000)
                  quarn_unreachable();
                return TLS_OK;
              }
            // All 12 bytes must lie in the section and hold these exact unrelocated words.
            if (!this->in_view(view, 12) || Insn::readval(view) != 0x90000000
                || Insn::readval(view + 4) != 0x91000000
                || Insn::readval(view + 8) != 0x94000000)
              {
                report_error(_("unexpected reloc insn sequence while relaxing tls gd to le "
                               "for reloc %u."),
                             r_type);
                return TLS_UNEXPECTED;
              }
            Insn::writeval(view, 0xd53bd040);      // mrs x0, tpidr_el0
            Insn::writeval(view + 4, 0x91400000);  // add x0, x0, #hi, lsl #12
            Insn::writeval(view + 8, 0x91000000);  // add x0, x0, #lo
            const int64_t x = tp_offset();
            // The offset is split into hi and lo with the LE rows: bits 23..12 are checked as U24
            // and bits 11..0 as U12.
            if (!reloc_common(view + 4, x,
                              table.get_reloc_info(elf::R_AARCH64_TLSLE_ADD_TPREL_HI12)))
              return TLS_OVERFLOW;
            // The following CALL26 must leave the rewritten add at view + 8 alone.
            this->skip_call_ = true;
            return reloc_common(view + 8, x,
                                table.get_reloc_info(elf::R_AARCH64_TLSLE_ADD_TPREL_LO12))
                       ? TLS_OK
                       : TLS_OVERFLOW;
          }
        if (t == AARCH64_TLS_TO_INITIAL_EXEC)
          {
            return TLS_NO_GD_TO_IE;
          }
        // General dynamic addresses the symbol's TLS pair entry. Local dynamic addresses the GOT's
        // single module-index entry, which the scan must have made.
        uint64_t target_address;
        if (gd)
          target_address = got_entry(AARCH64_GOT_TLS_PAIR, target->got_section()) + addend;
        else
          {
            if (target->got_mod_index_offset() == -1U || target->got_section() == nullptr)
              quarn_unreachable();
            target_address = target->got_section()->address() + target->got_mod_index_offset()
                             + addend;
          }
        return adrp ? page_form(target_address) : common(target_address, row);
      }

    case elf::R_AARCH64_TLSLD_MOVW_DTPREL_G1:
      // Signed so that a negative DTP offset selects the complement encoding; the G0_NC partner
      // below keeps the opcode it has.
      return write_signed_movw(view, s + addend, row) ? TLS_OK : TLS_OVERFLOW;
    case elf::R_AARCH64_TLSLD_MOVW_DTPREL_G0_NC:
    case elf::R_AARCH64_TLSLD_ADD_DTPREL_HI12:
    case elf::R_AARCH64_TLSLD_ADD_DTPREL_LO12_NC:
      return common(static_cast<uint64_t>(s + addend), row);

    case elf::R_AARCH64_TLSIE_ADR_GOTTPREL_PAGE21:
    case elf::R_AARCH64_TLSIE_LD64_GOTTPREL_LO12_NC:
      if (t == AARCH64_TLS_TO_LOCAL_EXEC)
        {
          if (!have_tls)
            return tls_missing();
          const int64_t x = tp_offset();
          // Only an offset in [0, 2^32) can be rebuilt from two 16-bit halves, which is also why
          // (x >> 16) << 5 needs no mask.
          if (x < 0 || x >= (int64_t(1) << 32))
            {
              report_error(_("TLS variable referred by reloc %u is too far from TP."), r_type);
              return TLS_UNEXPECTED;
            }
          // The ADRP word becomes a fixed opcode with bits 31..16 of x and its own destination
          // register. The load becomes a fixed opcode with bits 15..0 of x. For example, x =
          // 0x12345678 places 0x1234 and then 0x5678.
          const uint32_t insn = Insn::readval(view);
          if (r_type == elf::R_AARCH64_TLSIE_ADR_GOTTPREL_PAGE21)
            Insn::writeval(view, (insn & 0x1f) | static_cast<uint32_t>((x >> 16) << 5)
                                     | 0xd2a00000);
          else
            {
              // The rewrite keeps only one register, so the load must use the same register as
              // destination and base.
              if ((insn & 0x1f) != ((insn >> 5) & 0x1f))
                quarn_unreachable();
              Insn::writeval(view, (insn & 0x1f) | (static_cast<uint32_t>(x << 5) & 0x1fffe0)
                                       | 0xf2800000);
            }
          return TLS_OK;
        }
      {
        // Without relaxation, the instructions address the GOT entry holding the symbol's TP
        // offset.
        const uint64_t entry = got_entry(AARCH64_GOT_TLS_OFFSET, target->got_section()) + addend;
        return r_type == elf::R_AARCH64_TLSIE_ADR_GOTTPREL_PAGE21 ? page_form(entry)
                                                                   : common(entry, row);
      }

    case elf::R_AARCH64_TLSDESC_ADR_PAGE21:
    case elf::R_AARCH64_TLSDESC_LD64_LO12:
    case elf::R_AARCH64_TLSDESC_ADD_LO12:
    case elf::R_AARCH64_TLSDESC_CALL:
      if (t == AARCH64_TLS_TO_LOCAL_EXEC)
        {
          if (!have_tls)
            return tls_missing();
          const int64_t x = tp_offset();
          if (x < 0 || x >= (int64_t(1) << 32))
            {
              report_error(_("TLS variable referred by reloc %u is too far from TP. We Can't do "
                             "gd_to_le relaxation.\n"),
                           r_type);
              return TLS_UNEXPECTED;
            }
          // As in the IE rewrite, the two halves of x go into fixed opcodes, here always with
          // register 0. The ADD and CALL words are overwritten with one fixed word.
          if (r_type == elf::R_AARCH64_TLSDESC_ADR_PAGE21)
            Insn::writeval(view, 0xd2a00000 | static_cast<uint32_t>((x >> 16) << 5));
          else if (r_type == elf::R_AARCH64_TLSDESC_LD64_LO12)
            Insn::writeval(view, 0xf2800000 | (static_cast<uint32_t>(x << 5) & 0x1fffe0));
          else
            Insn::writeval(view, 0xd503201f);
          return TLS_OK;
        }
      if (t == AARCH64_TLS_TO_INITIAL_EXEC)
        {
          // Becoming initial exec: the ADD and CALL are replaced with a fixed word. The ADRP is
          // pointed at the TP-offset GOT entry's page, and the LD64 load has its register bits
          // cleared.
          if (r_type == elf::R_AARCH64_TLSDESC_ADD_LO12 || r_type == elf::R_AARCH64_TLSDESC_CALL)
            {
              Insn::writeval(view, 0xd503201f);
              return TLS_OK;
            }
          const uint64_t entry
            = got_entry(AARCH64_GOT_TLS_OFFSET, target->got_section()) + addend;
          if (r_type == elf::R_AARCH64_TLSDESC_ADR_PAGE21)
            return page_form(entry);
          Insn::writeval(view, Insn::readval(view) & ~uint32_t(0x1f));
          // Uses the IE LO12 row, so the entry address must be 8-byte aligned.
          return common(entry, table.get_reloc_info(elf::R_AARCH64_TLSIE_LD64_GOTTPREL_LO12_NC));
        }
      // An unrelaxed descriptor call keeps its instruction.
      if (r_type == elf::R_AARCH64_TLSDESC_CALL)
        return TLS_OK;
      {
        // Descriptor entries live in their own GOT section, not the main one.
        const uint64_t entry = got_entry(AARCH64_GOT_TLS_DESC, target->got_tlsdesc_section())
                               + addend;
        return r_type == elf::R_AARCH64_TLSDESC_ADR_PAGE21 ? page_form(entry) : common(entry, row);
      }

    default:
      break;
    }

  // Local exec.
  if (!have_tls)
    quarn_unreachable();
  // Local-exec offsets require a non-shared output.
  if (output_is_shared())
    {
      report_error(_("%s: unsupported reloc %u in non-static TLSLE mode."),
                   object->name().c_str(), r_type);
      return TLS_UNEXPECTED;
    }
  const int64_t x = tp_offset();
  // Only the checked signed groups pick the opcode by sign. The NC, HI12 and LO12 forms go through
  // the one-piece path, where the LDST rows scale by their lo bit.
  if (r_type == elf::R_AARCH64_TLSLE_MOVW_TPREL_G2 || r_type == elf::R_AARCH64_TLSLE_MOVW_TPREL_G1
      || r_type == elf::R_AARCH64_TLSLE_MOVW_TPREL_G0)
    return write_signed_movw(view, x, row) ? TLS_OK : TLS_OVERFLOW;
  return common(static_cast<uint64_t>(x), row);
}

template<int size, bool big_endian>
void
Target_aarch64<size, big_endian>::relocate_section(
    const Relocate_context<size, big_endian>* context, unsigned int sh_type,
    const unsigned char* prelocs, size_t reloc_count, Output_section* output_section,
    bool offsets_need_mapping, unsigned char* view, Address address, uint64_t view_size,
    const Reloc_symbol_redirects* redirects)
{
  // Returns at once, leaving the view untouched, for a relocation section
  // skip_reported_rel_section accepts.
  if (skip_reported_rel_section(sh_type))
    return;
  // The owner of a stub table is laid out by itself: offsets count from
  // its start.
  if (offsets_need_mapping)
    {
      Output_relaxed_input_section* relaxed
        = output_section->find_relaxed_input_section(context->object,
                                                     context->data_section_index);
      // Without a relaxed copy, the view stays as given.
      if (relaxed != nullptr)
        {
          const uint64_t start = relaxed->address();
          const uint64_t relaxed_size = relaxed->data_size();
          // The relaxed section must lie inside the view. For example, address 0x1000 and start
          // 0x1040 move the view forward by 0x40 and shrink it to the relaxed data size.
          if (start < address || start + relaxed_size > address + view_size)
            quarn_unreachable();
          view += start - address;
          address = static_cast<Address>(start);
          view_size = relaxed_size;
        }
    }
  // The generic driver walks the RELA entries and calls the relocator for each, bracketing them
  // with begin_section and end_section.
  quarn::relocate_section<size, big_endian, Target_aarch64<size, big_endian>,
                          AArch64_relocator<size, big_endian>, elf::SHT_RELA>(
      context, this, prelocs, reloc_count, output_section, offsets_need_mapping, view, address,
      view_size, redirects);
}

#define INSTANTIATE(size, big_endian)                                                          \
  template class AArch64_relocator<size, big_endian>;                                         \
  template void Target_aarch64<size, big_endian>::relocate_section(                           \
      const Relocate_context<size, big_endian>*, unsigned int, const unsigned char*, size_t,  \
      Output_section*, bool, unsigned char*, Target_aarch64<size, big_endian>::Address,       \
      uint64_t, const Reloc_symbol_redirects*);
// Both word sizes and both byte orders are built; instructions stay little-endian in all four.
INSTANTIATE(64, false)
INSTANTIATE(64, true)
INSTANTIATE(32, false)
INSTANTIATE(32, true)
#undef INSTANTIATE

} // namespace quarn
