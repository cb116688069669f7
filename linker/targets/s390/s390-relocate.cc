// Applying the relocations of S/390 objects: the values with their range
// checks, and the instruction rewrites that move TLS sequences to the
// models the scan chose.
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
#include "linker/targets/s390/s390.h"

namespace quarn
{

// Per-section state for the generic relocation loops: begin_section records the section's bytes,
// and relocate applies one record at a time. The TLS rewrites check instruction lengths against
// that view. Each rewrite also leaves its byte range here, so a later record that falls inside the
// new instruction writes nothing.
template<int size>
class S390_relocator
{
 public:
  typedef Target_s390<size> Target_type;
  typedef typename elf::Elf_types<size>::Elf_Addr Address;

  // The rewritten range starts empty ([0, 0)), so no offset is skipped until a TLS call has been
  // rewritten.
  S390_relocator() : view_(nullptr), view_size_(0), rewritten_start_(0), rewritten_end_(0) {}

  // Bytes a relocation patches.
  static unsigned int reloc_field_size(unsigned int r_type)
  {
    // The 12-bit types count 2 bytes because s390_set_disp12 rewrites a whole halfword. The 20-bit
    // types count 3 because s390_set_disp20 also writes the byte at P + 2. The TLS marker types
    // count 2 even though their rewrites can touch 4 or 6 bytes; fits_in_view checks those longer
    // lengths. Every type not listed, including PC32DBL and GOTENT, counts 4.
    switch (r_type)
      {
      case elf::R_390_NONE:
      case elf::R_390_GNU_VTINHERIT:
      case elf::R_390_GNU_VTENTRY:
        return 0;
      case elf::R_390_8:
        return 1;
      case elf::R_390_12:
      case elf::R_390_GOT12:
      case elf::R_390_GOTPLT12:
      case elf::R_390_TLS_GOTIE12:
      case elf::R_390_16:
      case elf::R_390_GOT16:
      case elf::R_390_GOTOFF16:
      case elf::R_390_GOTPLT16:
      case elf::R_390_PLTOFF16:
      case elf::R_390_PC16:
      case elf::R_390_PC16DBL:
      case elf::R_390_PLT16DBL:
      case elf::R_390_PC12DBL:
      case elf::R_390_PLT12DBL:
      case elf::R_390_TLS_LOAD:
      case elf::R_390_TLS_GDCALL:
      case elf::R_390_TLS_LDCALL:
        return 2;
      case elf::R_390_20:
      case elf::R_390_GOT20:
      case elf::R_390_GOTPLT20:
      case elf::R_390_TLS_GOTIE20:
      case elf::R_390_PC24DBL:
      case elf::R_390_PLT24DBL:
        return 3;
      case elf::R_390_64:
      case elf::R_390_GOT64:
      case elf::R_390_GOTOFF64:
      case elf::R_390_GOTPLT64:
      case elf::R_390_PLTOFF64:
      case elf::R_390_TLS_GD64:
      case elf::R_390_TLS_GOTIE64:
      case elf::R_390_TLS_LDM64:
      case elf::R_390_TLS_IE64:
      case elf::R_390_TLS_LE64:
      case elf::R_390_TLS_LDO64:
      case elf::R_390_PC64:
      case elf::R_390_PLT64:
        return 8;
      default:
        return 4;
      }
  }

  void begin_section(unsigned char* view, uint64_t, uint64_t view_size)
  {
    this->view_ = view;
    this->view_size_ = view_size;
    // Reset per section, so a rewrite in the previous section can never make relocate skip an
    // offset in this one.
    this->rewritten_start_ = this->rewritten_end_ = 0;
  }

  void end_section(const Relocate_context<size, true>*) {}

  // The offset of the GOT entry of KIND of the relocation's symbol in the
  // GOT entries; the scan made it.
  static uint64_t got_offset(const Sized_relobj_file<size, true>* object, unsigned int r_sym,
                             const Sized_symbol<size>* gsym, unsigned int kind)
  {
    // Both lookups require the scan to have given the symbol a GOT entry of KIND; reaching here
    // without one is treated as unreachable.
    if (gsym != nullptr)
      {
        if (!gsym->has_got_offset(kind))
          quarn_unreachable();
        return gsym->got_offset(kind);
      }
    if (!object->local_has_got_offset(r_sym, kind, 0))
      quarn_unreachable();
    return object->local_got_offset(r_sym, kind, 0);
  }

  bool relocate(const Relocate_context<size, true>* context, unsigned int sh_type,
                Target_type* target, Output_section* output_section, size_t relnum,
                const unsigned char* preloc, const Sized_symbol<size>* gsym,
                const Local_symbol_value<size>* psymval, unsigned char* view, Address address);

 private:
  struct Place
  {
    const Relocate_context<size, true>* context;
    size_t relnum;
    uint64_t r_offset;
    unsigned int r_sym;
  };

  // VALUE as the output's address arithmetic sees it: 32-bit output works
  // modulo 2^32.
  static int64_t as_signed(uint64_t value)
  {
    // With 32-bit output, 0xfffffff0 becomes -16. With 64-bit output the bits are taken unchanged
    // as a signed number.
    return size == 32 ? static_cast<int64_t>(static_cast<int32_t>(value))
                      : static_cast<int64_t>(value);
  }

  void overflow(const Place& place)
  {
    report_error_at_location(place.context, place.relnum, place.r_offset,
                             _("relocation overflow"));
  }

  // A 32-bit data field: in 64-bit output the value must be a signed or
  // an unsigned 32-bit number.
  void put_word(const Place& place, unsigned char* p, uint64_t v)
  {
    const int64_t s = static_cast<int64_t>(v);
    // Both signed and unsigned 32-bit values are accepted. 0xffffffff80000000 (-2^31) and
    // 0xffffffff pass, while 0x100000000 and 0xffffffff7fffffff overflow. With 32-bit output there
    // is no check, because relocate has already cut v to 32 bits.
    if (size == 64 && (s < -(int64_t(1) << 31) || (s >= 0 && v > 0xffffffffu)))
      {
        this->overflow(place);
        return;
      }
    s390_set_word(p, static_cast<uint32_t>(v));
  }
  // A halfword-counted displacement of BITS bits written by PUT.
  template<typename Put>
  void put_dbl(const Place& place, int64_t d, int bits, Put put)
  {
    // For example, d = 0x1000 with 16 bits stores 0x800. An odd d, or a d outside -2^bits to
    // 2^bits - 2 bytes, reports overflow and writes nothing.
    if (!s390_dbl_fits(d, bits))
      {
        this->overflow(place);
        return;
      }
    put(d >> 1);
  }
  void put_pc32dbl(const Place& place, unsigned char* p, int64_t d, uint64_t address)
  {
    // An odd distance only warns, citing the place's address. The arithmetic shift below then
    // drops the low bit. With 32-bit output d already fits 32 signed bits, so half of it always
    // fits.
    if ((d & 1) != 0)
      report_warning(_("R_390_PC32DBL target misaligned at %llx"),
                     static_cast<unsigned long long>(address));
    if (size == 64 && !s390_fits_signed(d >> 1, 32))
      {
        this->overflow(place);
        return;
      }
    s390_set_word(p, static_cast<uint32_t>(d >> 1));
  }

  // Whether the instruction of LENGTH bytes at VIEW lies in the section.
  bool fits_in_view(const Place& place, const unsigned char* view, uint64_t length)
  {
    const uint64_t offset = view - this->view_;
    // Written as two comparisons so that offset + length cannot wrap. With view_size 10 and offset
    // 8, a length of 4 fails because 4 > 10 - 8.
    if (offset <= this->view_size_ && length <= this->view_size_ - offset)
      return true;
    report_error_at_location(place.context, place.relnum, place.r_offset,
                             _("TLS relocation out of range"));
    return false;
  }
  void note_rewrite(const unsigned char* view, uint64_t length)
  {
    // Only one range is kept: each rewrite replaces the previous range.
    this->rewritten_start_ = view - this->view_;
    this->rewritten_end_ = this->rewritten_start_ + length;
  }

  uint64_t relocate_tls(const Place& place, Target_type* target,
                        Output_section* output_section, unsigned int r_type,
                        const Sized_symbol<size>* gsym, const Local_symbol_value<size>* psymval,
                        int64_t addend, unsigned char* view, bool* skip);
  void ie_to_le(const Place& place, unsigned char* view);
  void call_to_nop(const Place& place, unsigned char* view, const char* message);
  void gd_to_ie(const Place& place, unsigned char* view);

  unsigned char* view_;
  uint64_t view_size_;
  // The bytes of the last TLS call rewritten: the PLT32DBL of the same
  // call must not write into what replaced it.
  uint64_t rewritten_start_;
  uint64_t rewritten_end_;
};

template<int size>
bool
S390_relocator<size>::relocate(const Relocate_context<size, true>* context, unsigned int,
                               Target_type* target, Output_section* output_section,
                               size_t relnum, const unsigned char* preloc,
                               const Sized_symbol<size>* gsym,
                               const Local_symbol_value<size>* psymval, unsigned char* view,
                               Address address_arg)
{
  // A null view means there are no bytes to patch, and the record counts as handled.
  if (view == nullptr)
    return true;
  elf::Rela<size, true> reloc(preloc);
  const unsigned int r_type = reloc.get_r_type();
  const unsigned int r_sym = reloc.get_r_sym();
  const int64_t addend = reloc.get_r_addend();
  Sized_relobj_file<size, true>* object = context->object;
  const Place place{ context, relnum, reloc.get_r_offset(), r_sym };
  const uint64_t address = address_arg;

  {
    const uint64_t offset = view - this->view_;
    // For example, a brasl at 0x20 rewritten as 6 bytes leaves [0x20, 0x26). The PLT32DBL at 0x22
    // then returns here instead of writing a displacement into the replacement.
    if (offset >= this->rewritten_start_ && offset < this->rewritten_end_)
      return true;
  }

  // The core's flags for this type decide below whether a global's reference is sent to its PLT
  // entry.
  const int flags = s390_reference_flags(r_type);
  Local_symbol_value<size> plt_value;
  // From here on, a symbol bound to a PLT entry has its value replaced by the entry's address.
  // This covers a global the core says uses its PLT entry, or a local IFUNC symbol that has a
  // local entry. sa() then combines that address with the addend.
  if (gsym != nullptr)
    {
      if (gsym->use_plt_offset(flags))
        {
          plt_value.set_output_value(static_cast<Address>(target->plt_address_for_global(gsym)));
          psymval = &plt_value;
        }
    }
  else if (psymval->is_ifunc_symbol() && object->has_local_plt_entry(r_sym))
    {
      plt_value.set_output_value(
          static_cast<Address>(target->plt_address_for_local(object, r_sym)));
      psymval = &plt_value;
    }

  // Evaluated only by the cases that need the symbol's value; the GOT-entry cases never call it.
  auto sa = [&]() -> uint64_t {
    return static_cast<uint64_t>(psymval->value(object, static_cast<Address>(addend)));
  };

  uint64_t v = 0;
  switch (r_type)
    {
    case elf::R_390_PLT32:
    case elf::R_390_PLT64:
    case elf::R_390_PLT12DBL:
    case elf::R_390_PLT16DBL:
    case elf::R_390_PLT24DBL:
    case elf::R_390_PLT32DBL:
      // A global with no PLT entry and no link-time value must not be undefined, dynamic, common
      // or preemptible here: the scan would have given it an entry.
      if (gsym != nullptr && !gsym->has_plt_offset() && !gsym->link_time_value_known()
          && (gsym->is_undefined() || gsym->is_from_dynobj() || gsym->is_common()
              || gsym->is_preemptible()))
        quarn_unreachable();
      v = sa();
      break;
    case elf::R_390_GOTPC:
    case elf::R_390_GOTPCDBL:
      if (gsym == nullptr)
        quarn_unreachable();
      // The GOT's address plus the addend; the second switch turns it into a distance from the
      // place.
      v = target->got_address() + addend;
      break;
    case elf::R_390_GOTOFF16:
    case elf::R_390_GOTOFF32:
    case elf::R_390_GOTOFF64:
      // A distance from the GOT's address. For example, a symbol at 0x11040 with a GOT at 0x10000
      // gives 0x1040.
      v = sa() - target->got_address();
      break;
    case elf::R_390_PLTOFF16:
    case elf::R_390_PLTOFF32:
    case elf::R_390_PLTOFF64:
      if (gsym != nullptr && !gsym->has_plt_offset() && !gsym->link_time_value_known())
        quarn_unreachable();
      v = sa() - target->got_address();
      break;
    case elf::R_390_GOT12:
    case elf::R_390_GOT16:
    case elf::R_390_GOT20:
    case elf::R_390_GOT32:
    case elf::R_390_GOT64:
    case elf::R_390_GOTENT:
    case elf::R_390_GOTPLT12:
    case elf::R_390_GOTPLT16:
    case elf::R_390_GOTPLT20:
    case elf::R_390_GOTPLT32:
    case elf::R_390_GOTPLT64:
    case elf::R_390_GOTPLTENT:
      // The entry's offset from _GLOBAL_OFFSET_TABLE_ plus the addend. For example, entry offset 8
      // and main offset 24 give 32, which GOT12 stores as displacement 0x020. GOTENT and GOTPLTENT
      // add the GOT's address back below.
      v = got_offset(object, r_sym, gsym, S390_GOT_STANDARD) + target->got_main_offset() + addend;
      break;
    default:
      if (s390_is_tls_reloc(r_type))
        {
          bool skip = false;
          // relocate_tls may rewrite the instruction at view as well as return the field's value.
          // skip is set only when there is no TLS segment; then nothing is written.
          v = this->relocate_tls(place, target, output_section, r_type, gsym, psymval, addend,
                                 view, &skip);
          if (skip)
            return true;
        }
      else
        v = sa();
      break;
    }
  // Cut to 32 bits so that d wraps like 32-bit addresses. For example, v = 0x1000 at address
  // 0x2000 gives d = -0x1000.
  if (size == 32)
    v = static_cast<uint32_t>(v);
  const int64_t d = as_signed(v - address);

  switch (r_type)
    {
    // These types only mark instructions; relocate_tls has already rewritten them where the model
    // asked, so no field is written.
    case elf::R_390_NONE:
    case elf::R_390_TLS_LOAD:
    case elf::R_390_TLS_GDCALL:
    case elf::R_390_TLS_LDCALL:
    case elf::R_390_GNU_VTINHERIT:
    case elf::R_390_GNU_VTENTRY:
      break;

    case elf::R_390_8:
      // Accepts -128 through 255. For example, 0x1ff overflows, while 32-bit 0xffffff80 (-128)
      // stores 0x80.
      if (as_signed(v) < -128 || (as_signed(v) >= 0 && v > 0xff))
        this->overflow(place);
      else
        view[0] = static_cast<unsigned char>(v);
      break;

    case elf::R_390_12:
    case elf::R_390_GOT12:
    case elf::R_390_GOTPLT12:
    case elf::R_390_TLS_GOTIE12:
      // Unsigned only, 0 to 4095: a negative value is huge as uint64_t and overflows.
      if (v > 0xfff)
        this->overflow(place);
      else
        s390_set_disp12(view, v);
      break;

    case elf::R_390_16:
    case elf::R_390_GOT16:
    case elf::R_390_GOTOFF16:
    case elf::R_390_GOTPLT16:
    case elf::R_390_PLTOFF16:
      // Signed -32768 to 32767, so 0xffff overflows even though it fits 16 unsigned bits.
      if (!s390_fits_signed(as_signed(v), 16))
        this->overflow(place);
      else
        s390_set_half(view, static_cast<uint16_t>(v));
      break;

    case elf::R_390_20:
    case elf::R_390_GOT20:
    case elf::R_390_GOTPLT20:
    case elf::R_390_TLS_GOTIE20:
      // Signed 20 bits. For example, -1 puts 0xfff into the low 12 bits of the halfword and 0xff
      // into the byte at view + 2.
      if (!s390_fits_signed(as_signed(v), 20))
        this->overflow(place);
      else
        s390_set_disp20(view, v);
      break;

    case elf::R_390_32:
    case elf::R_390_GOT32:
    case elf::R_390_GOTOFF32:
    case elf::R_390_GOTPLT32:
    case elf::R_390_PLTOFF32:
    case elf::R_390_TLS_GD32:
    case elf::R_390_TLS_GOTIE32:
    case elf::R_390_TLS_LDM32:
    case elf::R_390_TLS_IE32:
    case elf::R_390_TLS_LE32:
    case elf::R_390_TLS_LDO32:
      this->put_word(place, view, v);
      break;

    case elf::R_390_PC32:
    case elf::R_390_PLT32:
    case elf::R_390_GOTPC:
      // A byte distance from the place, limited to signed 32 bits; with 32-bit output d always
      // fits.
      if (!s390_fits_signed(d, 32))
        this->overflow(place);
      else
        s390_set_word(view, static_cast<uint32_t>(d));
      break;

    case elf::R_390_PC16:
      if (!s390_fits_signed(d, 16))
        this->overflow(place);
      else
        s390_set_half(view, static_cast<uint16_t>(d));
      break;

    case elf::R_390_PC16DBL:
    case elf::R_390_PLT16DBL:
      this->put_dbl(place, d, 16, [&](int64_t x) { s390_set_half(view, static_cast<uint16_t>(x)); });
      break;

    case elf::R_390_PC12DBL:
    case elf::R_390_PLT12DBL:
      this->put_dbl(place, d, 12, [&](int64_t x) { s390_set_disp12(view, static_cast<uint64_t>(x)); });
      break;

    case elf::R_390_PC24DBL:
    case elf::R_390_PLT24DBL:
      // Big-endian 3-byte halfword count. For example, 0x123456 is written as 12 34 56, and -1 as
      // ff ff ff.
      this->put_dbl(place, d, 24, [&](int64_t x) {
        view[0] = static_cast<unsigned char>(x >> 16);
        view[1] = static_cast<unsigned char>(x >> 8);
        view[2] = static_cast<unsigned char>(x);
      });
      break;

    case elf::R_390_PC32DBL:
    case elf::R_390_PLT32DBL:
    case elf::R_390_GOTPCDBL:
      this->put_pc32dbl(place, view, d, address);
      break;

    case elf::R_390_GOTENT:
    case elf::R_390_GOTPLTENT:
    case elf::R_390_TLS_IEENT:
      // v is the entry's offset from _GLOBAL_OFFSET_TABLE_, so adding the GOT's address gives the
      // entry's address. For example, a GOT at 0x10000, v = 0x20 and a place at 0x9000 give d =
      // 0x7020, stored as 0x3810.
      this->put_pc32dbl(place, view, as_signed(v + target->got_address() - address), address);
      break;

    case elf::R_390_64:
    case elf::R_390_GOT64:
    case elf::R_390_GOTOFF64:
    case elf::R_390_GOTPLT64:
    case elf::R_390_PLTOFF64:
    case elf::R_390_TLS_GD64:
    case elf::R_390_TLS_GOTIE64:
    case elf::R_390_TLS_LDM64:
    case elf::R_390_TLS_IE64:
    case elf::R_390_TLS_LE64:
    case elf::R_390_TLS_LDO64:
      // With 32-bit output v was cut at the step above, so the upper word is written as zero.
      s390_set_dword(view, v);
      break;

    case elf::R_390_PC64:
    case elf::R_390_PLT64:
      // With 32-bit output a negative distance is zero-extended. For example, -16 is written as
      // 0x00000000fffffff0.
      s390_set_dword(view, size == 32 ? static_cast<uint32_t>(d) : static_cast<uint64_t>(d));
      break;

    case elf::R_390_COPY:
    case elf::R_390_GLOB_DAT:
    case elf::R_390_JMP_SLOT:
    case elf::R_390_RELATIVE:
    case elf::R_390_TLS_DTPMOD:
    case elf::R_390_TLS_DTPOFF:
    case elf::R_390_TLS_TPOFF:
    case elf::R_390_IRELATIVE:
      // These are types the dynamic linker applies, so finding one in an input object is an error.
      report_error_at_location(context, relnum, place.r_offset,
                               _("unexpected reloc %u in object file"), r_type);
      break;

    default:
      report_error_at_location(context, relnum, place.r_offset, _("unsupported reloc %u"),
                               r_type);
      break;
    }
  // Every problem is reported through the diagnostics, so the loop always continues.
  return true;
}

template<int size>
uint64_t
S390_relocator<size>::relocate_tls(const Place& place, Target_type* target,
                                   Output_section* output_section, unsigned int r_type,
                                   const Sized_symbol<size>* gsym,
                                   const Local_symbol_value<size>* psymval, int64_t addend,
                                   unsigned char* view, bool* skip)
{
  const Relocate_context<size, true>* context = place.context;
  Sized_relobj_file<size, true>* object = context->object;
  // The symbol's value plus the addend, computed once for all the cases below.
  const uint64_t sa = static_cast<uint64_t>(psymval->value(object, static_cast<Address>(addend)));
  // A global counts as final when its value is known at link time; a local counts as final unless
  // the output is shared.
  const bool is_final = gsym != nullptr ? gsym->link_time_value_known() : !output_is_shared();
  const S390_tls_optimization model = Target_type::optimize_tls_reloc(is_final, r_type);
  const Program_segment* tls = context->layout->tls_segment();

  // Without a TLS segment only an error already made (or one about to be
  // made for an undefined symbol) explains the access: nothing is
  // written.
  auto no_tls_segment = [&]() -> bool {
    // Returns false when there is a segment. Otherwise it asserts that an error is already counted
    // or an undefined-symbol report is pending, and marks the record as skipped.
    if (tls != nullptr)
      return false;
    if (link_diagnostics()->error_count() == 0
        && (gsym == nullptr || !should_report_undefined(gsym)))
      quarn_unreachable();
    *skip = true;
    return true;
  };
  // The value less the segment's memory size. For example, sa = 0x10 with memsz 0x40 gives -0x30
  // modulo 2^64. Without a segment it gives 0.
  auto tpoff = [&]() -> uint64_t { return tls == nullptr ? 0 : sa - tls->memsz(); };
  // The entry's offset from _GLOBAL_OFFSET_TABLE_, plus the addend.
  auto got_entry = [&](unsigned int kind) -> uint64_t {
    return got_offset(object, place.r_sym, gsym, kind) + target->got_main_offset() + addend;
  };
  auto unsupported_type = [&]() -> uint64_t {
    report_error_at_location(context, place.relnum, place.r_offset, _("unsupported reloc type %u"),
                             r_type);
    return 0;
  };
  // Same as unsupported_type except for the message text.
  auto unsupported = [&]() -> uint64_t {
    report_error_at_location(context, place.relnum, place.r_offset, _("unsupported reloc %u"),
                             r_type);
    return 0;
  };

  // An undefined weak thread-local symbol of an executable resolves to 0.
  if (gsym != nullptr && gsym->is_undefined() && !output_is_shared() && !opts().relocatable())
    {
      // TLS_LOAD becomes the register copy, and the IE types get sa instead of a GOT offset. All
      // other types fall through to the model switch below.
      switch (r_type)
        {
        case elf::R_390_TLS_LOAD:
          this->ie_to_le(place, view);
          return 0;
        case elf::R_390_TLS_GOTIE32:
        case elf::R_390_TLS_GOTIE64:
        case elf::R_390_TLS_IE32:
        case elf::R_390_TLS_IE64:
          return sa;
        default:
          break;
        }
    }

  switch (r_type)
    {
    // To local exec, the load becomes a register copy. With no change of model the load stays; any
    // other model is an error.
    case elf::R_390_TLS_LOAD:
      if (model == S390_TLS_TO_LOCAL_EXEC)
        {
          if (!no_tls_segment())
            this->ie_to_le(place, view);
          return 0;
        }
      if (model == S390_TLS_NONE)
        return 0;
      return unsupported_type();

    case elf::R_390_TLS_GDCALL:
      if (model == S390_TLS_TO_LOCAL_EXEC)
        {
          if (!no_tls_segment())
            this->call_to_nop(place, view, _("unsupported op for GD to LE"));
          return 0;
        }
      if (model == S390_TLS_TO_INITIAL_EXEC)
        {
          // No segment check here: the rewritten call loads from the GOT and does not depend on
          // the TLS segment's size.
          this->gd_to_ie(place, view);
          return 0;
        }
      if (model == S390_TLS_NONE)
        return 0;
      return unsupported();

    case elf::R_390_TLS_LDCALL:
      if (model == S390_TLS_TO_LOCAL_EXEC)
        {
          if (!no_tls_segment())
            this->call_to_nop(place, view, _("unsupported op for LD to LE"));
          return 0;
        }
      if (model == S390_TLS_NONE)
        return 0;
      return unsupported();

    // The literal holds the thread-pointer offset for local exec, the offset of the TLS-offset GOT
    // entry for initial exec, and otherwise the offset of the GOT pair entry.
    case elf::R_390_TLS_GD32:
    case elf::R_390_TLS_GD64:
      if (model == S390_TLS_TO_LOCAL_EXEC)
        return tpoff();
      if (model == S390_TLS_TO_INITIAL_EXEC)
        return got_entry(S390_GOT_TLS_OFFSET);
      return got_entry(S390_GOT_TLS_PAIR);

    case elf::R_390_TLS_LDM32:
    case elf::R_390_TLS_LDM64:
      // To local exec the module's base counts as 0. With no change of model the value is the
      // offset of the module-index GOT entry, where -1U means no entry was made.
      if (model == S390_TLS_TO_LOCAL_EXEC)
        return 0;
      if (model == S390_TLS_NONE)
        {
          if (target->got_mod_index_offset() == -1U)
            quarn_unreachable();
          return addend + target->got_mod_index_offset() + target->got_main_offset();
        }
      return unsupported();

    case elf::R_390_TLS_LDO32:
    case elf::R_390_TLS_LDO64:
      // Debugging information keeps the offset within the module's block.
      if (model == S390_TLS_TO_LOCAL_EXEC && output_section != nullptr
          && (output_section->flags() & elf::SHF_ALLOC) != 0)
        return tpoff();
      return sa;

    case elf::R_390_TLS_LE32:
    case elf::R_390_TLS_LE64:
      return tpoff();

    case elf::R_390_TLS_GOTIE12:
    case elf::R_390_TLS_GOTIE20:
    case elf::R_390_TLS_GOTIE32:
    case elf::R_390_TLS_GOTIE64:
    case elf::R_390_TLS_IEENT:
      if (model == S390_TLS_TO_LOCAL_EXEC)
        return tpoff();
      if (model == S390_TLS_NONE)
        return got_entry(S390_GOT_TLS_OFFSET);
      return unsupported_type();

    case elf::R_390_TLS_IE32:
    case elf::R_390_TLS_IE64:
      if (model == S390_TLS_TO_LOCAL_EXEC)
        return tpoff();
      // Unlike GOTIE, this is the entry's address: the GOT's address is added to its offset.
      if (model == S390_TLS_NONE)
        return got_entry(S390_GOT_TLS_OFFSET) + target->got_address();
      return unsupported_type();

    default:
      quarn_unreachable();
    }
}

// l R1,0(X,B) or lg R1,0(X,B) of the offset from the GOT becomes a copy of
// the register that holds the offset already.
template<int size>
void
S390_relocator<size>::ie_to_le(const Place& place, unsigned char* view)
{
  // Opcode 0xe3 marks the 6-byte lg; any other opcode is taken as the 4-byte l, and only 0x58
  // passes the check below.
  const uint64_t length = view[0] == 0xe3 ? 6 : 4;
  if (!this->fits_in_view(place, view, length))
    return;
  const unsigned int r1 = view[1] >> 4;
  const unsigned int x = view[1] & 0xf;
  const unsigned int b = view[2] >> 4;
  bool ok = false;
  // The displacement must be zero. For lg, the last byte must also be 0x04, its second opcode
  // byte.
  if (view[0] == 0x58)
    ok = (view[2] & 0xf) == 0 && view[3] == 0;
  else if (view[0] == 0xe3)
    ok = (view[2] & 0xf) == 0 && view[3] == 0 && view[4] == 0 && view[5] == 0x04;
  unsigned int j = 0;
  if (ok)
    {
      // J is the register left once a zero register is dropped, or once register 12 is dropped
      // when both are set. For example, 58 12 c0 00 (l %r1,0(%r2,%r12)) gives J = 2 and becomes 18
      // 12 07 00 (lr %r1,%r2; nopr).
      if (b == 0)
        j = x;
      else if (x == 0)
        j = b;
      else if (b == 12)
        j = x;
      else if (x == 12)
        j = b;
      else
        ok = false;
    }
  if (!ok)
    {
      report_error_at_location(place.context, place.relnum, place.r_offset,
                               _("unsupported op for IE to LE"));
      return;
    }
  const unsigned char regs = static_cast<unsigned char>((r1 << 4) | j);
  if (view[0] == 0x58)
    {
      // lr R1,J; nopr
      const unsigned char insn[4] = { 0x18, regs, 0x07, 0x00 };
      std::memcpy(view, insn, 4);
    }
  else
    {
      // sllg R1,J,0
      const unsigned char insn[6] = { 0xeb, regs, 0x00, 0x00, 0x00, 0x0d };
      std::memcpy(view, insn, 6);
    }
}

// The call of __tls_get_offset becomes a no-op of the same length.
template<int size>
void
S390_relocator<size>::call_to_nop(const Place& place, unsigned char* view, const char* message)
{
  if (!this->fits_in_view(place, view, 2))
    return;
  // basr becomes 07 07, bas becomes bc 0 (47 00 00 00), and brasl becomes brcl 0 (c0 04 ...). Each
  // keeps the call's length and records its range.
  if (view[0] == 0x0d)
    {
      view[0] = 0x07;
      view[1] = 0x07;
      this->note_rewrite(view, 2);
      return;
    }
  if (view[0] == 0x4d)
    {
      if (!this->fits_in_view(place, view, 4))
        return;
      const unsigned char insn[4] = { 0x47, 0x00, 0x00, 0x00 };
      std::memcpy(view, insn, 4);
      this->note_rewrite(view, 4);
      return;
    }
  if (view[0] == 0xc0 && view[1] == 0xe5)
    {
      if (!this->fits_in_view(place, view, 6))
        return;
      const unsigned char insn[6] = { 0xc0, 0x04, 0x00, 0x00, 0x00, 0x00 };
      std::memcpy(view, insn, 6);
      this->note_rewrite(view, 6);
      return;
    }
  report_error_at_location(place.context, place.relnum, place.r_offset, "%s", message);
}

// The call becomes a load of the offset from the GOT entry whose offset
// the code before it left in %r2.
template<int size>
void
S390_relocator<size>::gd_to_ie(const Place& place, unsigned char* view)
{
  // Only 4 bytes are checked before the opcode is known, so a 2-byte call at the very end of the
  // section reports out of range. A 2-byte basr elsewhere is unsupported.
  if (!this->fits_in_view(place, view, 4))
    return;
  if (view[0] == 0x4d)
    {
      // l %r2,0(%r2,%r12)
      const unsigned char insn[4] = { 0x58, 0x22, 0xc0, 0x00 };
      std::memcpy(view, insn, 4);
      this->note_rewrite(view, 4);
      return;
    }
  if (view[0] == 0xc0 && view[1] == 0xe5)
    {
      if (!this->fits_in_view(place, view, 6))
        return;
      const unsigned char insn32[6] = { 0x58, 0x22, 0xc0, 0x00, 0x07, 0x07 };
      const unsigned char insn64[6] = { 0xe3, 0x22, 0xc0, 0x00, 0x00, 0x04 };
      // For brasl, 64-bit output uses lg %r2,0(%r2,%r12), and 32-bit output uses l with the same
      // operands followed by a nopr.
      std::memcpy(view, size == 64 ? insn64 : insn32, 6);
      this->note_rewrite(view, 6);
      return;
    }
  report_error_at_location(place.context, place.relnum, place.r_offset,
                           _("unsupported op for GD to IE"));
}

template<int size>
void
Target_s390<size>::relocate_section(const Relocate_context<size, true>* context,
                                    unsigned int sh_type, const unsigned char* prelocs,
                                    size_t reloc_count, Output_section* output_section,
                                    bool offsets_need_mapping, unsigned char* view,
                                    Address address, uint64_t view_size,
                                    const Reloc_symbol_redirects* redirects)
{
  // Sections rejected by skip_reported_rel_section get nothing applied. The rest go to the generic
  // loop, with S390_relocator doing each record.
  if (skip_reported_rel_section(sh_type))
    return;
  quarn::relocate_section<size, true, Target_s390<size>, S390_relocator<size>, elf::SHT_RELA>(
      context, this, prelocs, reloc_count, output_section, offsets_need_mapping, view, address,
      view_size, redirects);
}

namespace
{

// An update applies a stored relocation to what the previous link wrote,
// where a TLS call or load at the place P (AVAILABLE bytes) may already be
// rewritten for a cheaper model: it gets an instruction of the input's
// kind back, which the rewrite turns into the same result. The rewritten
// forms never stand where these relocations mark a call or a load.
void
restore_tls_input_code(unsigned int r_type, unsigned char* p, uint64_t available)
{
  switch (r_type)
    {
    case elf::R_390_TLS_GDCALL:
    case elf::R_390_TLS_LDCALL:
      {
        // A no-op or a load from the GOT: brasl %r14, bas %r14 or basr %r14.
        static const unsigned char brcl[] = { 0xc0, 0x04, 0, 0, 0, 0 };
        static const unsigned char lg[] = { 0xe3, 0x22, 0xc0, 0x00, 0x00, 0x04 };
        static const unsigned char l_nopr[] = { 0x58, 0x22, 0xc0, 0x00, 0x07, 0x07 };
        static const unsigned char nop[] = { 0x47, 0x00, 0x00, 0x00 };
        // The 6-byte forms are tried first: the 4-byte l that gd_to_ie makes from bas is the same
        // as the first half of its 6-byte l-plus-nopr form. For example, 58 22 c0 00 07 07 becomes
        // brasl when 6 bytes remain and bas when only 4 remain. Only the first two bytes change.
        if (available >= 6
            && (std::memcmp(p, brcl, 6) == 0 || std::memcmp(p, lg, 6) == 0
                || std::memcmp(p, l_nopr, 6) == 0))
          {
            p[0] = 0xc0;
            p[1] = 0xe5;
          }
        else if (available >= 4
                 && (std::memcmp(p, nop, 4) == 0 || std::memcmp(p, l_nopr, 4) == 0))
          {
            p[0] = 0x4d;
            p[1] = 0xe0;
          }
        else if (available >= 2 && p[0] == 0x07 && p[1] == 0x07)
          {
            p[0] = 0x0d;
            p[1] = 0xe1;
          }
        break;
      }
    case elf::R_390_TLS_LOAD:
      // lr R1,J; nopr or sllg R1,J,0: l or lg R1,0(J).
      if (available >= 4 && p[0] == 0x18 && p[2] == 0x07 && p[3] == 0x00)
        {
          p[0] = 0x58;
          p[2] = 0x00;
        }
      else if (available >= 6 && p[0] == 0xeb && p[2] == 0 && p[3] == 0 && p[4] == 0
               && p[5] == 0x0d)
        {
          p[0] = 0xe3;
          p[5] = 0x04;
        }
      break;
    default:
      break;
    }
}

} // namespace

template<int size>
void
Target_s390<size>::apply_relocation(const Relocate_context<size, true>* context,
                                    uint64_t r_offset, unsigned int r_type, int64_t r_addend,
                                    const Global_symbol* symbol, unsigned char* view,
                                    Address address, uint64_t view_size)
{
  // The restore runs only when the offset is inside the view. The remaining byte count bounds
  // every comparison, so none reads past the end; with 0 or 1 bytes left nothing matches.
  if (r_offset <= view_size)
    restore_tls_input_code(r_type, view + r_offset, view_size - r_offset);
  quarn::apply_relocation<size, true, Target_s390<size>, S390_relocator<size>>(
      context, this, r_offset, r_type, r_addend, symbol, view, address, view_size);
}

// Explicit instantiations of both entry points for 32-bit and 64-bit output, so other files can
// call these definitions.
#define INSTANTIATE(size)                                                                      \
  template void Target_s390<size>::relocate_section(                                          \
      const Relocate_context<size, true>*, unsigned int, const unsigned char*, size_t,        \
      Output_section*, bool, unsigned char*, Target_s390<size>::Address, uint64_t,             \
      const Reloc_symbol_redirects*);                                                          \
  template void Target_s390<size>::apply_relocation(                                          \
      const Relocate_context<size, true>*, uint64_t, unsigned int, int64_t,                    \
      const Global_symbol*, unsigned char*, Target_s390<size>::Address, uint64_t);
INSTANTIATE(32)
INSTANTIATE(64)
#undef INSTANTIATE

} // namespace quarn
