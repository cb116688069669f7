// Applying the relocations of SPARC objects: the values with their range
// checks, the call-to-branch relaxation, and the instruction rewrites that
// move TLS sequences to the models the scan chose.
#include <cstring>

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
#include "linker/targets/sparc/sparc.h"

namespace quarn
{

namespace
{

// hix22 and lox10 of the psABI: a value whose upper 32 bits are all ones
// as sethi of its complement, then xor with a sign-extended low part.
uint32_t
hix22(uint64_t x)
{ return static_cast<uint32_t>((~x) >> 10) & 0x3fffff; }

// Example: x = 0xfffffffffffff000 gives hix22 3, so sethi yields 0xc00. lox10 gives 0x1c00, which
// sign-extends to 0xfffffffffffffc00, and 0xc00 xor that is x again.
uint32_t
lox10(uint64_t x)
{ return static_cast<uint32_t>((x & 0x3ff) | 0x1c00); }

// Field masks of the instruction formats.
const uint32_t imm22 = 0x3fffff;
// simm13 is the 13-bit signed immediate field, and low10 is the part a sethi pair leaves for the
// low instruction.
const uint32_t simm13 = 0x1fff;
const uint32_t low10 = 0x3ff;
// op3 occupies bits 19 to 24 of format-3 instructions; op3_xor is the value lox10_xor writes
// there.
const uint32_t op3_mask = 0x3f << 19;
const uint32_t op3_xor = 0x03 << 19;

} // namespace

// Applies one section's relocations, one relocate call each, in order. Two pieces of state link
// neighbouring relocations: skip_next_gd_add_ and moved_insn_, both set by a rewritten GD_CALL and
// acted on by the next relocation. begin_section must run first so that view_ bounds the
// relaxation and the TLS rewrites that look at the following word.
template<int size>
class Sparc_relocator
{
 public:
  typedef Target_sparc<size> Target_type;
  typedef typename elf::Elf_types<size>::Elf_Addr Address;

  Sparc_relocator()
    : skip_next_gd_add_(false), moved_insn_(nullptr), view_(nullptr), view_size_(0)
  {}

  // Bytes a relocation patches.
  static unsigned int reloc_field_size(unsigned int r_type_field)
  {
    // Only the type's low 8 bits count, so an OLO10 with a second addend still sizes as 4.
    switch (sparc_reloc_type(r_type_field))
      {
      case elf::R_SPARC_NONE:
      case elf::R_SPARC_REGISTER:
      case elf::R_SPARC_GNU_VTINHERIT:
      case elf::R_SPARC_GNU_VTENTRY:
        return 0;
      case elf::R_SPARC_8:
      case elf::R_SPARC_DISP8:
        return 1;
      case elf::R_SPARC_16:
      case elf::R_SPARC_UA16:
      case elf::R_SPARC_DISP16:
        return 2;
      case elf::R_SPARC_64:
      case elf::R_SPARC_UA64:
      case elf::R_SPARC_DISP64:
      case elf::R_SPARC_PLT64:
      case elf::R_SPARC_TLS_DTPOFF64:
        return 8;
      // Every instruction-field relocation patches one 32-bit word.
      default:
        return 4;
      }
  }

  void begin_section(unsigned char* view, uint64_t, uint64_t view_size)
  {
    this->view_ = view;
    this->view_size_ = view_size;
  }

  // A GD_CALL that consumed its add left the flag set, but the section ended before the matching
  // GD_ADD arrived.
  void end_section(const Relocate_context<size, true>*)
  {
    if (this->skip_next_gd_add_)
      report_error(_("missing expected TLS relocation"));
  }

  bool relocate(const Relocate_context<size, true>* context, unsigned int sh_type,
                Target_type* target, Output_section* output_section, size_t relnum,
                const unsigned char* preloc, const Sized_symbol<size>* gsym,
                const Local_symbol_value<size>* psymval, unsigned char* view, Address address);

 private:
  // Place carries what report_overflow needs to name the failing reference and its location.
  struct Place
  {
    const Relocate_context<size, true>* context;
    size_t relnum;
    uint64_t r_offset;
    unsigned int r_sym;
    const Sized_symbol<size>* gsym;
  };

  // VALUE as the output's address arithmetic sees it: 32-bit output
  // works modulo 2^32, so its signed checks see the value sign-extended
  // and its unsigned ones zero-extended.
  static uint64_t as_signed(uint64_t value)
  { return size == 32 ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value))) : value; }
  // Example: in 32-bit output 0xffffffff80000000 becomes 0x80000000 here, while as_signed leaves
  // it as it is.
  static uint64_t as_unsigned(uint64_t value)
  { return size == 32 ? static_cast<uint32_t>(value) : value; }

  // Unsigned checks see the zero-extended value, and signed or bitfield checks see the
  // sign-extended one. So in 32-bit output an address of 0xfffff000 passes both an unsigned and a
  // bitfield check of 32 bits.
  bool fits(uint64_t value, int bits, Sparc_overflow_check check) const
  {
    if (check == SPARC_CHECK_UNSIGNED)
      return sparc_value_fits(as_unsigned(value), bits, check);
    return sparc_value_fits(as_signed(value), bits, check);
  }

  void report_overflow(const Place& place);
  // Checks that VALUE fits, then writes its bits of MASK into the word.
  void field(const Place& place, unsigned char* p, uint32_t mask, uint64_t value, int bits,
             Sparc_overflow_check check)
  {
    if (!this->fits(value, bits, check))
      this->report_overflow(place);
    // The field is written even after an overflow error, using the value's low bits under MASK.
    sparc_put_field(p, mask, static_cast<uint32_t>(value));
  }
  // A displacement field of BITS bits counting words.
  void disp(const Place& place, unsigned char* p, uint32_t mask, uint64_t value, int bits)
  {
    // Example: a pc of -8 is aligned and becomes -2, whose low bits fill the field. A pc of 6 is
    // reported because of its low bits.
    const int64_t v = static_cast<int64_t>(as_signed(value));
    if ((v & 3) != 0 || !sparc_value_fits(static_cast<uint64_t>(v >> 2), bits, SPARC_CHECK_SIGNED))
      this->report_overflow(place);
    sparc_put_field(p, mask, static_cast<uint32_t>(v >> 2));
  }
  void data(const Place& place, unsigned char* p, int bytes, uint64_t value,
            Sparc_overflow_check check)
  {
    if (!this->fits(value, 8 * bytes, check))
      this->report_overflow(place);
    // In 32-bit output an 8-byte field stores only the low 32 bits, zero-extended.
    sparc_put_bytes(p, bytes, size == 32 && bytes == 8 ? static_cast<uint32_t>(value) : value);
  }

  void relax_call(Target_type* target, unsigned char* view, uint64_t offset);

  void relocate_tls(const Place& place, Target_type* target, unsigned int r_type,
                    const Local_symbol_value<size>* psymval, int64_t addend, unsigned char* view,
                    uint64_t address);

  // Set after a GD_CALL absorbed its following add. The next relocation must then be the GD_ADD of
  // that add, and it is dropped.
  bool skip_next_gd_add_;
  // A delay-slot instruction copied up into a call slot; its relocation
  // is applied there.
  unsigned char* moved_insn_;
  // The start and size of the section's contents. They let the code take offsets within the
  // section and check that the word after a call exists.
  unsigned char* view_;
  uint64_t view_size_;
};

template<int size>
void
Sparc_relocator<size>::report_overflow(const Place& place)
{
  // Local symbols have no name here, so they are named by symbol index and object.
  if (place.gsym == nullptr)
    report_error_at_location(place.context, place.relnum, place.r_offset,
                             _("relocation overflow: reference to local symbol %u in %s"),
                             place.r_sym, place.context->object->name().c_str());
  else
    report_error_at_location(place.context, place.relnum, place.r_offset,
                             _("relocation overflow: reference to '%s'"),
                             place.gsym->display_name().c_str());
}

template<int size>
bool
Sparc_relocator<size>::relocate(const Relocate_context<size, true>* context, unsigned int,
                                Target_type* target, Output_section*, size_t relnum,
                                const unsigned char* preloc, const Sized_symbol<size>* gsym,
                                const Local_symbol_value<size>* psymval, unsigned char* view,
                                Address address_arg)
{
  elf::Rela<size, true> reloc(preloc);
  // The whole type field is kept for OLO10, whose second addend sits above the low 8 bits.
  const unsigned int r_type_field = reloc.get_r_type();
  const unsigned int r_type = sparc_reloc_type(r_type_field);
  const int64_t addend = reloc.get_r_addend();
  Sized_relobj_file<size, true>* object = context->object;
  const Place place{ context, relnum, reloc.get_r_offset(), reloc.get_r_sym(), gsym };

  // Only a GD_ADD may follow a consumed add. Anything else is reported and then applied normally.
  if (this->skip_next_gd_add_)
    {
      if (r_type == elf::R_SPARC_TLS_GD_ADD)
        {
          this->skip_next_gd_add_ = false;
          return true;
        }
      report_error_at_location(context, relnum, place.r_offset,
                               _("missing expected TLS relocation"));
    }

  if (view == nullptr)
    return true;
  // The instruction at this place was copied up into the call slot, so its relocation is applied 4
  // bytes earlier.
  if (view == this->moved_insn_)
    {
      view -= 4;
      address_arg -= 4;
    }
  const uint64_t address = address_arg;

  const int flags = sparc_reloc_reference_flags(r_type);
  Local_symbol_value<size> plt_value;
  if (gsym != nullptr)
    {
      // References that use_plt_offset allows are bound to the PLT entry, so S becomes that
      // entry's address.
      if (gsym->has_plt_offset() && gsym->use_plt_offset(flags))
        {
          plt_value.set_output_value(static_cast<Address>(target->plt_address_for_global(gsym)));
          psymval = &plt_value;
        }
    }
  else if (psymval->is_ifunc_symbol() && object->has_local_plt_entry(place.r_sym))
    {
      plt_value.set_output_value(
          static_cast<Address>(target->plt_address_for_local(object, place.r_sym)));
      psymval = &plt_value;
    }

  // sa is S + A and pc is S + A - P, both in 64-bit arithmetic that wraps.
  const uint64_t sa = static_cast<uint64_t>(psymval->value(object, static_cast<Address>(addend)));
  const uint64_t pc = sa - address;

  // The scan allocated a standard GOT entry for every reference that reaches here, so a missing
  // one is an internal error.
  auto got_offset = [&]() -> uint64_t {
    if (gsym != nullptr)
      {
        if (!gsym->has_got_offset(SPARC_GOT_STANDARD))
          quarn_unreachable();
        return gsym->got_offset(SPARC_GOT_STANDARD);
      }
    if (!object->local_has_got_offset(place.r_sym, SPARC_GOT_STANDARD, 0))
      quarn_unreachable();
    return object->local_got_offset(place.r_sym, SPARC_GOT_STANDARD, 0);
  };

  // GOT-data-operand accesses to symbols bound here become GOT-relative
  // address computations.
  const bool gotdata_converted
      = gsym == nullptr
        || (!gsym->is_undefined() && !gsym->is_from_dynobj() && !gsym->is_common()
            && !gsym->is_preemptible());

  switch (r_type)
    {
    case elf::R_SPARC_NONE:
    case elf::R_SPARC_REGISTER:
    case elf::R_SPARC_GNU_VTINHERIT:
    case elf::R_SPARC_GNU_VTENTRY:
      break;

    // A bitfield check accepts a value that fits either signed or unsigned, so -1 and 255 both fit
    // a byte.
    case elf::R_SPARC_8:
      this->data(place, view, 1, sa, SPARC_CHECK_BITFIELD);
      break;
    case elf::R_SPARC_16:
    case elf::R_SPARC_UA16:
      this->data(place, view, 2, sa, SPARC_CHECK_BITFIELD);
      break;
    // A dynamic relocation of the place carries its own addend, so the
    // field may always hold the link-time value; sections without one
    // (debugging information of a shared object) need it.
    case elf::R_SPARC_32:
    case elf::R_SPARC_UA32:
    case elf::R_SPARC_PLT32:
      this->data(place, view, 4, sa, SPARC_CHECK_BITFIELD);
      break;
    case elf::R_SPARC_TLS_DTPOFF32:
      this->data(place, view, 4, sa, SPARC_CHECK_NONE);
      break;
    case elf::R_SPARC_64:
    case elf::R_SPARC_UA64:
    case elf::R_SPARC_PLT64:
    case elf::R_SPARC_TLS_DTPOFF64:
      // Full-width fields take no check; in 32-bit output, data drops the upper half.
      this->data(place, view, 8, sa, SPARC_CHECK_NONE);
      break;

    // Displacements must fit as signed values, so a DISP8 of -129 is reported.
    case elf::R_SPARC_DISP8:
      this->data(place, view, 1, pc, SPARC_CHECK_SIGNED);
      break;
    case elf::R_SPARC_DISP16:
      this->data(place, view, 2, pc, SPARC_CHECK_SIGNED);
      break;
    case elf::R_SPARC_DISP32:
    case elf::R_SPARC_PCPLT32:
      this->data(place, view, 4, pc, SPARC_CHECK_SIGNED);
      break;
    case elf::R_SPARC_DISP64:
      this->data(place, view, 8, pc, SPARC_CHECK_NONE);
      break;

    case elf::R_SPARC_WDISP30:
    case elf::R_SPARC_WPLT30:
      // A 32-bit call reaches the whole address space.
      if (size == 32)
        sparc_put_field(view, 0x3fffffff, static_cast<uint32_t>(pc >> 2));
      else
        this->disp(place, view, 0x3fffffff, pc, 30);
      // Relaxation reads the call just written, so the displacement it inspects is final.
      if (target->can_relax_sections() || (link_parameters->debug() & DEBUG_RELAXATION) != 0)
        this->relax_call(target, view, view - this->view_);
      break;
    case elf::R_SPARC_WDISP22:
      this->disp(place, view, 0x3fffff, pc, 22);
      break;
    case elf::R_SPARC_WDISP19:
      this->disp(place, view, 0x7ffff, pc, 19);
      break;
    case elf::R_SPARC_WDISP16:
      {
        // The 16-bit word displacement is split: its low 14 bits go to bits 0 to 13 and its top 2
        // bits to bits 20 and 21. For d = -1 that writes 0x3fff and 3 << 20.
        const int64_t d = static_cast<int64_t>(as_signed(pc)) >> 2;
        if ((pc & 3) != 0 || !sparc_value_fits(static_cast<uint64_t>(d), 16, SPARC_CHECK_SIGNED))
          this->report_overflow(place);
        sparc_put_field(view, 0x303fff,
                        (static_cast<uint32_t>(d) & 0x3fff)
                            | ((static_cast<uint32_t>(d >> 14) & 3) << 20));
        break;
      }
    case elf::R_SPARC_WDISP10:
      {
        // The 10-bit displacement is split the same way: its low 8 bits go to bits 5 to 12 and its
        // top 2 bits to bits 19 and 20.
        const int64_t d = static_cast<int64_t>(as_signed(pc)) >> 2;
        if ((pc & 3) != 0 || !sparc_value_fits(static_cast<uint64_t>(d), 10, SPARC_CHECK_SIGNED))
          this->report_overflow(place);
        sparc_put_field(view, 0x181fe0,
                        ((static_cast<uint32_t>(d) & 0xff) << 5)
                            | ((static_cast<uint32_t>(d >> 8) & 3) << 19));
        break;
      }

    case elf::R_SPARC_HI22:
    case elf::R_SPARC_HIPLT22:
      // The check amounts to the address fitting 32 unsigned bits. For example, sa 0x12345678
      // gives 0x48d15.
      this->field(place, view, imm22, as_unsigned(sa) >> 10, 22, SPARC_CHECK_UNSIGNED);
      break;
    // LM22 takes bits 10 to 31 with no check.
    case elf::R_SPARC_LM22:
      sparc_put_field(view, imm22, static_cast<uint32_t>(sa >> 10));
      break;
    case elf::R_SPARC_22:
      this->field(place, view, imm22, sa, 22, SPARC_CHECK_BITFIELD);
      break;
    case elf::R_SPARC_13:
      this->field(place, view, simm13, sa, 13, SPARC_CHECK_SIGNED);
      break;
    // Low parts are plain truncations; the paired high part carries the range check.
    case elf::R_SPARC_LO10:
    case elf::R_SPARC_LOPLT10:
      sparc_put_field(view, low10, static_cast<uint32_t>(sa));
      break;
    case elf::R_SPARC_10:
      this->field(place, view, low10, sa, 10, SPARC_CHECK_SIGNED);
      break;
    case elf::R_SPARC_11:
      this->field(place, view, 0x7ff, sa, 11, SPARC_CHECK_SIGNED);
      break;
    case elf::R_SPARC_7:
      this->field(place, view, 0x7f, sa, 7, SPARC_CHECK_BITFIELD);
      break;
    case elf::R_SPARC_5:
      this->field(place, view, 0x1f, sa, 5, SPARC_CHECK_BITFIELD);
      break;
    case elf::R_SPARC_6:
      this->field(place, view, 0x3f, sa, 6, SPARC_CHECK_BITFIELD);
      break;

    // The value is the entry's GOT offset plus the addend, not an address.
    case elf::R_SPARC_GOT10:
      sparc_put_field(view, low10, static_cast<uint32_t>(got_offset() + addend));
      break;
    case elf::R_SPARC_GOT13:
      this->field(place, view, simm13, got_offset() + addend, 13, SPARC_CHECK_SIGNED);
      break;
    case elf::R_SPARC_GOT22:
      this->field(place, view, imm22, (got_offset() + addend) >> 10, 22, SPARC_CHECK_UNSIGNED);
      break;

    case elf::R_SPARC_PC10:
    case elf::R_SPARC_PCPLT10:
      sparc_put_field(view, low10, static_cast<uint32_t>(pc));
      break;
    case elf::R_SPARC_PC22:
    case elf::R_SPARC_PCPLT22:
      // A sethi and its low 10 bits together reach 32 bits, so that is the range checked.
      if (!this->fits(pc, 32, SPARC_CHECK_SIGNED))
        this->report_overflow(place);
      sparc_put_field(view, imm22, static_cast<uint32_t>(pc >> 10));
      break;
    case elf::R_SPARC_PC_LM22:
      sparc_put_field(view, imm22, static_cast<uint32_t>(pc >> 10));
      break;

    case elf::R_SPARC_OLO10:
      {
        // 64-bit objects carry a second addend above the type.
        const uint64_t second
            = size == 64 ? static_cast<uint64_t>(static_cast<int64_t>(
                               static_cast<int32_t>(r_type_field & 0xffffff00) >> 8))
                         : 0;
        // Example: a type field of 0xffffff00 plus the type gives second = -1. With sa 0x1005, the
        // stored value is 5 - 1 = 4.
        this->field(place, view, simm13, (sa & 0x3ff) + second, 13, SPARC_CHECK_SIGNED);
        break;
      }
    // HH22 and HM10 take bits 42 to 63 and bits 32 to 41. 32-bit output has no upper half and gets
    // zeros.
    case elf::R_SPARC_HH22:
      sparc_put_field(view, imm22, size == 64 ? static_cast<uint32_t>(sa >> 42) : 0);
      break;
    case elf::R_SPARC_HM10:
      sparc_put_field(view, low10, size == 64 ? static_cast<uint32_t>(sa >> 32) : 0);
      break;
    case elf::R_SPARC_PC_HH22:
      sparc_put_field(view, imm22, size == 64 ? static_cast<uint32_t>(pc >> 42) : 0);
      break;
    case elf::R_SPARC_PC_HM10:
      sparc_put_field(view, low10, size == 64 ? static_cast<uint32_t>(pc >> 32) : 0);
      break;
    case elf::R_SPARC_HIX22:
      // Exact only for values whose upper half is all ones.
      if (size == 64 && (sa >> 32) != 0xffffffff)
        this->report_overflow(place);
      sparc_put_field(view, imm22, hix22(sa));
      break;
    case elf::R_SPARC_LOX10:
      sparc_put_field(view, simm13, lox10(sa));
      break;
    // H44 takes bits 22 to 43 of an address below 2^44; M44 takes bits 12 to 21 and L44 the low 12
    // bits.
    case elf::R_SPARC_H44:
      if (size == 64 && (sa >> 44) != 0)
        this->report_overflow(place);
      sparc_put_field(view, imm22, static_cast<uint32_t>(sa >> 22));
      break;
    case elf::R_SPARC_M44:
      sparc_put_field(view, low10, static_cast<uint32_t>(sa >> 12));
      break;
    case elf::R_SPARC_L44:
      sparc_put_field(view, 0xfff, static_cast<uint32_t>(sa));
      break;
    // H34 takes bits 12 to 33 of an address below 2^34.
    case elf::R_SPARC_H34:
      if (size == 64 && (sa >> 34) != 0)
        this->report_overflow(place);
      sparc_put_field(view, imm22, static_cast<uint32_t>(sa >> 12));
      break;

    case elf::R_SPARC_GOTDATA_OP_HIX22:
    case elf::R_SPARC_GOTDATA_OP_LOX10:
    case elf::R_SPARC_GOTDATA_OP:
      {
        // Without conversion, the hix/lox pair carries the GOT entry's offset and the GOTDATA_OP
        // instruction stays.
        if (!gotdata_converted)
          {
            if (r_type == elf::R_SPARC_GOTDATA_OP_HIX22)
              this->field(place, view, imm22, (got_offset() + addend) >> 10, 22,
                          SPARC_CHECK_UNSIGNED);
            else if (r_type == elf::R_SPARC_GOTDATA_OP_LOX10)
              sparc_put_field(view, low10, static_cast<uint32_t>(got_offset() + addend));
            break;
          }
        // With no GOT section the base is taken as 0.
        const uint64_t got = target->got_section() != nullptr ? target->got_section()->address()
                                                              : 0;
        const uint64_t v = sa - got;
        const int32_t v32 = static_cast<int32_t>(v);
        // v is the symbol's distance from the GOT. A nonnegative v goes through sethi and its low
        // 10 bits directly; a negative one uses the complement scheme of hix22 and lox10. For the
        // conversion of GOTDATA_OP itself, the mask keeps the rd, rs1 and rs2 fields.
        if (r_type == elf::R_SPARC_GOTDATA_OP_HIX22)
          {
            if (!this->fits(v, 32, SPARC_CHECK_SIGNED))
              this->report_overflow(place);
            sparc_put_field(view, imm22,
                            static_cast<uint32_t>(v32 < 0 ? ~v32 : v32) >> 10);
          }
        else if (r_type == elf::R_SPARC_GOTDATA_OP_LOX10)
          sparc_put_field(view, simm13,
                          (static_cast<uint32_t>(v32) & 0x3ff) | (v32 < 0 ? 0x1c00 : 0));
        else
          // ldx [rs1 + rs2], rd -> add rs1, rs2, rd
          sparc_set_word(view, (sparc_word(view) & 0x3e07c01f) | 0x80000000);
        break;
      }

    // These types are carried only by dynamic relocations, so an input object containing one is
    // reported.
    case elf::R_SPARC_COPY:
    case elf::R_SPARC_GLOB_DAT:
    case elf::R_SPARC_JMP_SLOT:
    case elf::R_SPARC_RELATIVE:
    case elf::R_SPARC_TLS_DTPMOD32:
    case elf::R_SPARC_TLS_DTPMOD64:
    case elf::R_SPARC_TLS_TPOFF32:
    case elf::R_SPARC_TLS_TPOFF64:
    case elf::R_SPARC_JMP_IREL:
    case elf::R_SPARC_IRELATIVE:
      report_error_at_location(context, relnum, place.r_offset,
                               _("unexpected reloc %u in object file"), r_type);
      break;

    default:
      // The TLS types are numbered as one run, from GD_HI22 to LE_LOX10.
      if (r_type >= elf::R_SPARC_TLS_GD_HI22 && r_type <= elf::R_SPARC_TLS_LE_LOX10)
        {
          this->relocate_tls(place, target, r_type, psymval, addend, view, address);
          break;
        }
      report_error_at_location(context, relnum, place.r_offset, _("unsupported reloc %u"),
                               r_type);
      break;
    }
  return true;
}

// call f; <delay slot that restores or sets %o7> becomes a branch to f
// when f is within reach of one.
template<int size>
void
Sparc_relocator<size>::relax_call(Target_type* target, unsigned char* view, uint64_t offset)
{
  // The delay slot must lie within this section.
  if (offset + 8 > this->view_size_)
    return;
  const uint32_t call = sparc_word(view);
  const uint32_t delay = sparc_word(view + 4);
  // Only a call whose delay slot has op 2 is considered.
  if ((call >> 30) != 1 || (delay >> 30) != 2)
    return;
  const uint32_t op3 = (delay >> 19) & 0x3f;
  const uint32_t rd = (delay >> 25) & 0x1f;
  const uint32_t rs1 = (delay >> 14) & 0x1f;
  const bool imm = (delay & 0x2000) != 0;
  const bool restore = op3 == 0x3d;
  // A delay slot that writes %o7 without reading it overwrites what the call stored there, and a
  // restore leaves the call's window. In either case a branch that does not write %o7 has the same
  // effect.
  const bool sets_o7 = rd == 15 && (op3 & 0x28) == 0 && rs1 != 15 && (imm || (delay & 0x1f) != 15);
  if (!restore && !sets_o7)
    return;
  // disp30 must fit 22 signed bits: bits 21 to 29 all equal.
  const uint32_t top = (call >> 21) & 0x1ff;
  if (top != 0 && top != 0x1ff)
    return;
  // If bits 18 to 21 are all equal as well, the displacement fits 19 bits. 64-bit or SPARC32PLUS
  // output then gets the form with a 19-bit field; other output keeps the 22-bit field.
  const uint32_t high = (call >> 18) & 0xf;
  if ((size == 64 || target->output_machine() == elf::EM_SPARC32PLUS)
      && (high == 0 || high == 0xf))
    sparc_set_word(view, 0x10680000 | (call & 0x7ffff));
  else
    sparc_set_word(view, 0x10800000 | (call & 0x3fffff));
  // mov %o7, %rN; call f; mov %rN, %o7: the branch keeps %o7, so the
  // restoring move goes.
  if (offset >= 4 && (delay & 0xfff83fff) == 0x9e100000)
    {
      const uint32_t before = sparc_word(view - 4);
      const uint32_t brd = (before >> 25) & 0x1f;
      // The earlier word must copy %o7 into the same register the delay slot copies back, and that
      // register must be neither %g0 nor %o7, for the pair to cancel.
      if ((before & 0xc1ffffff) == 0x8013c000 && brd != 0 && brd != 15 && brd == rs1)
        sparc_set_word(view + 4, sparc_nop);
    }
}

template<int size>
void
Sparc_relocator<size>::relocate_tls(const Place& place, Target_type* target,
                                    unsigned int r_type, const Local_symbol_value<size>* psymval,
                                    int64_t addend, unsigned char* view, uint64_t address)
{
  const Relocate_context<size, true>* context = place.context;
  Sized_relobj_file<size, true>* object = context->object;
  const Sized_symbol<size>* gsym = place.gsym;
  // The value is final for a global whose link-time value is known, and for a local unless the
  // output is shared.
  const bool is_final = gsym != nullptr ? gsym->link_time_value_known() : !output_is_shared();
  const Sparc_tls_optimization t = Target_type::optimize_tls_reloc(is_final, r_type);
  const uint64_t sa = static_cast<uint64_t>(psymval->value(object, static_cast<Address>(addend)));

  // The thread-pointer offset of local-exec code.
  auto tpoff = [&]() -> uint64_t {
    const Program_segment* tls = context->layout->tls_segment();
    // A missing TLS segment is accepted only after errors were reported. Example of the value
    // returned below: sa 8 in a segment of memsz 64 gives -56.
    if (tls == nullptr)
      {
        if (link_diagnostics()->error_count() == 0)
          quarn_unreachable();
        return 0;
      }
    return sa - tls->memsz();
  };
  auto got_offset = [&](unsigned int got_type) -> uint64_t {
    if (gsym != nullptr)
      {
        if (!gsym->has_got_offset(got_type))
          quarn_unreachable();
        return gsym->got_offset(got_type);
      }
    if (!object->local_has_got_offset(place.r_sym, got_type, 0))
      quarn_unreachable();
    return object->local_got_offset(place.r_sym, got_type, 0);
  };
  // Points the call at the PLT entry of the target's TLS lookup function, as a 30-bit word
  // displacement.
  auto call_tls_get_addr = [&]() {
    const Global_symbol* tga = target->tls_get_addr_symbol();
    if (tga == nullptr || !tga->has_plt_offset())
      {
        // The scan reported the missing function already.
        if (link_diagnostics()->error_count() == 0)
          quarn_unreachable();
        return;
      }
    this->disp(place, view, 0x3fffffff, target->plt_address_for_global(tga) + addend - address,
               30);
  };
  // The low-part instruction of a sequence moved to local-exec computes
  // sethi/xor: its operation becomes xor.
  auto lox10_xor = [&](uint64_t x) {
    // Clears op3 and the immediate, then writes op3_xor and lox10(x), keeping the register fields.
    sparc_set_word(view, (sparc_word(view) & ~(op3_mask | simm13)) | op3_xor | lox10(x));
  };
  auto check_tpoff = [&](uint64_t x) {
    // Only offsets whose upper 32 bits are all ones fit the sethi/xor pair: -56 passes, a positive
    // offset does not.
    if (size == 64 && (x >> 32) != 0xffffffff)
      this->report_overflow(place);
  };

  switch (r_type)
    {
    case elf::R_SPARC_TLS_GD_HI22:
    case elf::R_SPARC_TLS_IE_HI22:
      if (t == SPARC_TLS_TO_LOCAL_EXEC)
        {
          const uint64_t x = tpoff();
          check_tpoff(x);
          sparc_put_field(view, imm22, hix22(x));
        }
      else
        {
          // An unoptimized GD reference uses the pair entry. GD moved to initial exec, and IE
          // itself, use the single offset entry.
          const unsigned int kind = (r_type == elf::R_SPARC_TLS_GD_HI22 && t == SPARC_TLS_NONE)
                                        ? SPARC_GOT_TLS_PAIR
                                        : SPARC_GOT_TLS_OFFSET;
          this->field(place, view, imm22, (got_offset(kind) + addend) >> 10, 22,
                      SPARC_CHECK_UNSIGNED);
        }
      return;

    case elf::R_SPARC_TLS_GD_LO10:
    case elf::R_SPARC_TLS_IE_LO10:
      if (t == SPARC_TLS_TO_LOCAL_EXEC)
        lox10_xor(tpoff());
      else
        {
          const unsigned int kind = (r_type == elf::R_SPARC_TLS_GD_LO10 && t == SPARC_TLS_NONE)
                                        ? SPARC_GOT_TLS_PAIR
                                        : SPARC_GOT_TLS_OFFSET;
          sparc_put_field(view, low10, static_cast<uint32_t>(got_offset(kind) + addend));
        }
      return;

    case elf::R_SPARC_TLS_GD_ADD:
      // For local exec, the rs1 field is replaced by register 7, %g7, as in the add written for
      // GD_CALL; the other fields are kept.
      if (t == SPARC_TLS_TO_LOCAL_EXEC)
        sparc_set_word(view, (sparc_word(view) & 0xfff83fff) | 0x0001c000);
      else if (t == SPARC_TLS_TO_INITIAL_EXEC)
        sparc_set_word(view, sparc_word(view) | (size == 64 ? 0xc0580000 : 0xc0000000));
      return;

    case elf::R_SPARC_TLS_GD_CALL:
      if (t == SPARC_TLS_TO_LOCAL_EXEC)
        sparc_set_word(view, sparc_nop);
      else if (t == SPARC_TLS_TO_INITIAL_EXEC)
        {
          const uint64_t offset = view - this->view_;
          // The rewrite needs the delay-slot word, so that word must lie within this section.
          if (offset + 8 > this->view_size_)
            {
              report_error_at_location(context, place.relnum, place.r_offset,
                                       _("TLS relocation out of range"));
              return;
            }
          const uint32_t next = sparc_word(view + 4);
          // The following word counts as the add if it has op 2, op3 0 and destination register 8,
          // %o0.
          const bool add_to_o0 = (next >> 30) == 2 && ((next >> 19) & 0x3f) == 0
                                 && ((next >> 25) & 0x1f) == 8;
          if (add_to_o0)
            {
              // That add is reused in the call's place, so the GD_ADD relocation that follows has
              // no instruction left to patch and must be skipped.
              sparc_set_word(view, next | (size == 64 ? 0xc0580000 : 0xc0000000));
              this->skip_next_gd_add_ = true;
            }
          else
            {
              sparc_set_word(view, next);
              // Otherwise the delay-slot instruction moves up into the call's place, and
              // moved_insn_ sends its own relocation, if any, after it.
              this->moved_insn_ = view + 4;
            }
          // add %g7, %o0, %o0
          sparc_set_word(view + 4, 0x9001c008);
        }
      else
        call_tls_get_addr();
      return;

    case elf::R_SPARC_TLS_LDM_HI22:
    case elf::R_SPARC_TLS_LDM_LO10:
    case elf::R_SPARC_TLS_LDM_ADD:
      // Local exec needs no module base, so each of these instructions becomes a nop.
      if (t == SPARC_TLS_TO_LOCAL_EXEC)
        {
          sparc_set_word(view, sparc_nop);
          return;
        }
      {
        const unsigned int pair = target->got_mod_index_offset();
        // -1U means no module-index GOT entry was allocated.
        if (pair == -1U)
          quarn_unreachable();
        if (r_type == elf::R_SPARC_TLS_LDM_HI22)
          this->field(place, view, imm22, (pair + addend) >> 10, 22, SPARC_CHECK_UNSIGNED);
        else if (r_type == elf::R_SPARC_TLS_LDM_LO10)
          sparc_put_field(view, low10, static_cast<uint32_t>(pair + addend));
      }
      return;

    case elf::R_SPARC_TLS_LDM_CALL:
      if (t == SPARC_TLS_TO_LOCAL_EXEC)
        // or %g0, %g0, %o0
        sparc_set_word(view, 0x90100000);
      else
        call_tls_get_addr();
      return;

    // Outside local exec, the pair holds the symbol's offset, limited by the check to 32 bits.
    case elf::R_SPARC_TLS_LDO_HIX22:
      if (t == SPARC_TLS_TO_LOCAL_EXEC)
        {
          const uint64_t x = tpoff();
          check_tpoff(x);
          sparc_put_field(view, imm22, hix22(x));
        }
      else
        this->field(place, view, imm22, sa >> 10, 22, SPARC_CHECK_UNSIGNED);
      return;

    // Outside local exec, only the low 10 bits are written, pairing with the sethi of sa >> 10.
    case elf::R_SPARC_TLS_LDO_LOX10:
      if (t == SPARC_TLS_TO_LOCAL_EXEC)
        sparc_put_field(view, simm13, lox10(tpoff()));
      else
        sparc_put_field(view, simm13, static_cast<uint32_t>(sa & 0x3ff));
      return;

    case elf::R_SPARC_TLS_LDO_ADD:
      if (t == SPARC_TLS_TO_LOCAL_EXEC)
        sparc_set_word(view, (sparc_word(view) & 0xfff83fff) | 0x0001c000);
      return;

    case elf::R_SPARC_TLS_IE_LD:
    case elf::R_SPARC_TLS_IE_LDX:
      if (t == SPARC_TLS_TO_LOCAL_EXEC)
        {
          const uint32_t word = sparc_word(view);
          const uint32_t rd = (word >> 25) & 0x1f;
          const uint32_t rs2 = word & 0x1f;
          // When the load's destination is already its index register the value is in place and
          // the load goes; otherwise it becomes a move.
          if (rd == rs2)
            sparc_set_word(view, sparc_nop);
          else
            // or %g0, rs2, rd
            sparc_set_word(view, (word & 0x3e00001f) | 0x80100000);
        }
      return;

    case elf::R_SPARC_TLS_IE_ADD:
      // The thread-pointer add stays as written in every model.
      return;

    case elf::R_SPARC_TLS_LE_HIX22:
    case elf::R_SPARC_TLS_LE_LOX10:
      // Shared output keeps these words as assembled.
      if (output_is_shared())
        return;
      {
        const uint64_t x = tpoff();
        if (r_type == elf::R_SPARC_TLS_LE_HIX22)
          {
            check_tpoff(x);
            sparc_put_field(view, imm22, hix22(x));
          }
        else
          sparc_put_field(view, simm13, lox10(x));
      }
      return;

    default:
      report_error_at_location(context, place.relnum, place.r_offset, _("unsupported reloc %u"),
                               r_type);
      return;
    }
}

template<int size>
void
Target_sparc<size>::relocate_section(const Relocate_context<size, true>* context,
                                     unsigned int sh_type, const unsigned char* prelocs,
                                     size_t reloc_count, Output_section* output_section,
                                     bool offsets_need_mapping, unsigned char* view,
                                     Address address, uint64_t view_size,
                                     const Reloc_symbol_redirects* redirects)
{
  if (skip_reported_rel_section(sh_type))
    return;
  // The generic loop drives Sparc_relocator over big-endian RELA relocations, one relocate call
  // per entry.
  quarn::relocate_section<size, true, Target_sparc<size>, Sparc_relocator<size>,
                          elf::SHT_RELA>(context, this, prelocs, reloc_count, output_section,
                                         offsets_need_mapping, view, address, view_size,
                                         redirects);
}

// The template members are defined in this file, so both widths are instantiated here.
template void Target_sparc<32>::relocate_section(const Relocate_context<32, true>*, unsigned int,
                                                 const unsigned char*, size_t, Output_section*,
                                                 bool, unsigned char*,
                                                 Target_sparc<32>::Address, uint64_t,
                                                 const Reloc_symbol_redirects*);
template void Target_sparc<64>::relocate_section(const Relocate_context<64, true>*, unsigned int,
                                                 const unsigned char*, size_t, Output_section*,
                                                 bool, unsigned char*,
                                                 Target_sparc<64>::Address, uint64_t,
                                                 const Reloc_symbol_redirects*);

} // namespace quarn
