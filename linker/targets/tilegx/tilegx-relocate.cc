// Applying the relocations of TILE-Gx objects: data words, the fields of
// instruction bundles with their range checks, and the rewrites that move
// TLS sequences to the models the scan chose.
#include <cstring>
#include <initializer_list>

#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/output-kind.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/output/output.h"
#include "linker/output/segment.h"
#include "linker/reloc/rela-target.h"
#include "linker/reloc/relocate.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/tilegx/tilegx.h"

namespace quarn
{

namespace
{

// Inclusive range test on a relocation type.
bool
in(unsigned int t, unsigned int lo, unsigned int hi)
{ return t >= lo && t <= hi; }

// Stores the low BYTES bytes of VALUE at P in the output's byte order.
template<bool big_endian>
void
put_bytes(unsigned char* p, int bytes, uint64_t value)
{
  // Example: big-endian, bytes 2, value 0x1234 stores p[1] = 0x34 then p[0] = 0x12. Bits above the
  // low BYTES bytes are dropped.
  for (int i = 0; i < bytes; ++i, value >>= 8)
    p[big_endian ? bytes - 1 - i : i] = static_cast<unsigned char>(value);
}

} // namespace

// Passed as a template argument to the generic relocate_section driver, which calls relocate once
// per RELA entry. apply_relocation also uses it directly for a single relocation.
template<int size, bool big_endian>
class Tilegx_relocator
{
 public:
  typedef Target_tilegx<size, big_endian> Target_type;
  typedef typename elf::Elf_types<size>::Elf_Addr Address;

  // Bytes a relocation patches.
  static unsigned int reloc_field_size(unsigned int r_type)
  {
    // Types 0, 128 and 129 patch nothing. Every type not listed, including all bundle types and
    // type 1, patches 8 bytes.
    switch (r_type)
      {
      case 0:
      case 128:
      case 129:
        return 0;
      case 4:
      case 8:
        return 1;
      case 3:
      case 7:
        return 2;
      case 2:
      case 6:
        return 4;
      default:
        return 8;
      }
  }

  bool relocate(const Relocate_context<size, big_endian>* context, unsigned int sh_type,
                Target_type* target, Output_section* output_section, size_t relnum,
                const unsigned char* preloc, const Sized_symbol<size>* gsym,
                const Local_symbol_value<size>* psymval, unsigned char* view, Address address);

 private:
  // Holds what report_overflow needs to name the reference that failed.
  struct Place
  {
    const Relocate_context<size, big_endian>* context;
    size_t relnum;
    uint64_t r_offset;
    unsigned int r_sym;
    const Sized_symbol<size>* gsym;
  };

  // Sign-extends from bit 31 in a 32-bit output, so range checks see a negative offset as
  // negative.
  static int64_t as_signed(uint64_t value)
  {
    return size == 32 ? static_cast<int64_t>(static_cast<int32_t>(value))
                      : static_cast<int64_t>(value);
  }

  static void report_overflow(const Place& place);

  // VALUE into the field of R_TYPE in the bundle at VIEW.
  static void field(const Place& place, unsigned int r_type, unsigned char* view, uint64_t value)
  {
    // Only types with a field row may reach this, so an invalid row is treated as a logic error.
    const Tilegx_reloc_field f = tilegx_reloc_field(size, r_type);
    if (!f.valid)
      quarn_unreachable();
    uint64_t bundle = tilegx_read_bundle<big_endian>(view);
    // On overflow the error is reported, but the truncated bits are still written.
    if (!tilegx_place_field(size, f, value, &bundle))
      report_overflow(place);
    tilegx_write_bundle<big_endian>(view, bundle);
  }

  // Bits of a field split over the bundle: WIDTH bits at bit POS.
  struct Piece
  {
    int pos;
    int width;
  };

  // VALUE into the bundle at VIEW, its low bits first, piece by piece.
  static void put_pieces(unsigned char* view, uint64_t value, std::initializer_list<Piece> pieces)
  {
    // Example: with pieces {31,1}, {32,5} and {43,11}, value bit 0 goes to bundle bit 31, bits 1
    // to 5 to bits 32 to 36, and bits 6 to 16 to bits 43 to 53.
    uint64_t bundle = tilegx_read_bundle<big_endian>(view);
    for (const Piece& p : pieces)
      {
        const uint64_t mask = (uint64_t(1) << p.width) - 1;
        bundle = (bundle & ~(mask << p.pos)) | ((value & mask) << p.pos);
        value >>= p.width;
      }
    tilegx_write_bundle<big_endian>(view, bundle);
  }

  // A data value of BYTES bytes; SIGNED_ONLY for PC-relative ones.
  static void data(const Place& place, unsigned char* view, int bytes, uint64_t value,
                   bool signed_only)
  {
    // Only values narrower than an address are checked. A PC-relative value must fit as signed. An
    // absolute value may fit as signed or unsigned, so 200 passes in one byte but -200 does not.
    if (bytes < size / 8)
      {
        const int64_t v = as_signed(value);
        const bool fits = signed_only ? tilegx_fits_signed(v, 8 * bytes)
                                      : tilegx_fits_bitfield(v, 8 * bytes);
        if (!fits)
          report_overflow(place);
      }
    // An 8-byte word in a 32-bit output gets the value sign-extended from bit 31.
    put_bytes<big_endian>(view, bytes, bytes == 8 ? static_cast<uint64_t>(as_signed(value))
                                                  : value);
  }

  // The scan must have chosen only models that tilegx_tls_relax supports for this type, otherwise
  // this is unreachable.
  static void relax(unsigned char* view, unsigned int r_type, Tilegx_tls_optimization opt)
  {
    uint64_t bundle = tilegx_read_bundle<big_endian>(view);
    if (!tilegx_tls_relax(size, r_type, opt, &bundle))
      quarn_unreachable();
    tilegx_write_bundle<big_endian>(view, bundle);
  }
};

template<int size, bool big_endian>
void
Tilegx_relocator<size, big_endian>::report_overflow(const Place& place)
{
  // A local symbol has no name here, so the message uses its index and the object's name.
  if (place.gsym == nullptr)
    report_error_at_location(place.context, place.relnum, place.r_offset,
                             _("relocation overflow: reference to local symbol %u in %s"),
                             place.r_sym, place.context->object->name().c_str());
  else
    report_error_at_location(place.context, place.relnum, place.r_offset,
                             _("relocation overflow: reference to '%s'"),
                             place.gsym->display_name().c_str());
}

template<int size, bool big_endian>
bool
Tilegx_relocator<size, big_endian>::relocate(const Relocate_context<size, big_endian>* context,
                                             unsigned int, Target_type* target,
                                             Output_section* output_section, size_t relnum,
                                             const unsigned char* preloc,
                                             const Sized_symbol<size>* gsym,
                                             const Local_symbol_value<size>* psymval,
                                             unsigned char* view, Address address)
{
  // There is nothing to patch without a view, and that counts as success.
  if (view == nullptr)
    return true;
  elf::Rela<size, big_endian> reloc(preloc);
  const unsigned int r_type = reloc.get_r_type();
  const int64_t addend = reloc.get_r_addend();
  Sized_relobj_file<size, big_endian>* object = context->object;
  const Place place{ context, relnum, reloc.get_r_offset(), reloc.get_r_sym(), gsym };
  const unsigned int r_sym = place.r_sym;
  const int flags = tilegx_reloc_reference_flags(r_type);

  // A global symbol with a PLT entry is redirected to that entry if it is an IFUNC or the core
  // says this kind of reference calls through the PLT. A local IFUNC is redirected only if its
  // object gave it a PLT entry.
  Local_symbol_value<size> plt_value;
  if (gsym != nullptr)
    {
      if (gsym->has_plt_offset()
          && (gsym->type() == elf::STT_GNU_IFUNC || gsym->calls_through_plt(flags)))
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

  // sa is the symbol value plus the addend. pc is sa relative to the place being patched.
  const uint64_t sa = static_cast<uint64_t>(psymval->value(object, static_cast<Address>(addend)));
  const uint64_t pc = sa - address;
  // GOT offsets are measured from a biased origin, so the bias is taken off every offset written.
  const uint64_t bias = target->got_bias();

  // The GOT offset of an entry of GOT_TYPE, bias taken off.
  auto got_offset = [&](unsigned int got_type) -> uint64_t {
    if (gsym != nullptr)
      {
        if (!gsym->has_got_offset(got_type))
          quarn_unreachable();
        return gsym->got_offset(got_type) - bias;
      }
    if (!object->local_has_got_offset(r_sym, got_type, 0))
      quarn_unreachable();
    return object->local_got_offset(r_sym, got_type, 0) - bias;
  };

  // Local exec: the offset from the thread pointer, which is the start of
  // the TLS segment.
  auto local_exec = [&]() -> bool {
    // A missing TLS segment is tolerated only when errors were already reported or the symbol is
    // an undefined one that will be reported; any other case is a logic error.
    if (context->layout->tls_segment() == nullptr)
      {
        if (link_diagnostics()->error_count() > 0
            || (gsym != nullptr && should_report_undefined(gsym)))
          return false;
        quarn_unreachable();
      }
    field(place, r_type, view, sa);
    return true;
  };

  const unsigned int t = r_type;
  switch (t)
    {
    // These types patch nothing.
    case 0:
    case 128:
    case 129:
      return true;
    case 1:
    case 2:
    case 3:
    case 4:
      // Absolute data words of 8, 4, 2 and 1 bytes.
      data(place, view, static_cast<int>(reloc_field_size(t)), sa, false);
      return true;
    case 5:
    case 6:
    case 7:
    case 8:
      // PC-relative data words, which are range-checked as signed only.
      data(place, view, static_cast<int>(reloc_field_size(t)), pc, true);
      return true;
    // This branch offset counts 8-byte bundles: pc >> 3 must fit 17 signed bits and is split over
    // three pieces. For example, pc = -8 gives -1, which sets every bit of all three pieces.
    case 20:
      {
        const int64_t v = as_signed(pc) >> 3;
        if (!tilegx_fits_signed(v, 17))
          report_overflow(place);
        put_pieces(view, static_cast<uint64_t>(v), { { 31, 1 }, { 32, 5 }, { 43, 11 } });
        return true;
      }
    // An 8-bit value split into 6 bits at bit 31 and 2 bits at bit 49, checked as signed or
    // unsigned.
    case 27:
      if (!tilegx_fits_bitfield(as_signed(sa), 8))
        report_overflow(place);
      put_pieces(view, sa, { { 31, 6 }, { 49, 2 } });
      return true;
    // A call to a symbol that may be resolved elsewhere at run time must already have a PLT entry
    // (psymval was redirected above), so reaching this without one is a logic error.
    case 21:
    case 22:
      if (gsym != nullptr && !gsym->has_plt_offset() && !gsym->link_time_value_known()
          && (gsym->is_undefined() || gsym->is_from_dynobj() || gsym->is_preemptible()))
        quarn_unreachable();
      field(place, t, view, pc);
      return true;
    default:
      break;
    }

  // Absolute halfword types, which take sa.
  if (in(t, 36, 49))
    {
      // The dynamic relocation of an allocated place carries the value;
      // sections the loader never sees (debugging information) need it
      // written here.
      if (output_is_pic()
          && (output_section == nullptr || (output_section->flags() & elf::SHF_ALLOC) != 0))
        return true;
      field(place, t, view, sa);
      return true;
    }
  // PC-relative halfword types, which take pc.
  if (in(t, 50, 63) || in(t, 66, 71) || in(t, 94, 99))
    {
      field(place, t, view, pc);
      return true;
    }
  // GOT halfword types: they take the standard GOT entry's offset, not the symbol's address.
  if (t == 64 || t == 65 || in(t, 72, 75))
    {
      field(place, t, view, got_offset(TILEGX_GOT_STANDARD));
      return true;
    }

  // A global symbol is final when its link-time value is known. A local symbol is final unless the
  // output is a shared object.
  const bool is_final = gsym != nullptr ? gsym->link_time_value_known() : !output_is_shared();
  // These types keep a GOT access unless relaxed to local exec: with no optimisation they use the
  // TLS pair entry, and when moved to initial exec they use the TLS offset entry.
  if (t == 78 || t == 79 || in(t, 86, 89))
    {
      const Tilegx_tls_optimization opt = Target_type::optimize_tls_reloc(is_final, t);
      if (opt == TILEGX_TLS_NONE)
        field(place, t, view, got_offset(TILEGX_GOT_TLS_PAIR));
      else if (opt == TILEGX_TLS_TO_INITIAL_EXEC)
        field(place, t, view, got_offset(TILEGX_GOT_TLS_OFFSET));
      else
        return local_exec();
      return true;
    }
  // Local-exec types always take the offset from the thread pointer.
  if (in(t, 80, 85))
    return local_exec();
  // These types have no move to initial exec, so the optimiser must return either none or local
  // exec.
  if (t == 92 || t == 93 || in(t, 100, 103))
    {
      const Tilegx_tls_optimization opt = Target_type::optimize_tls_reloc(is_final, t);
      if (opt == TILEGX_TLS_NONE)
        field(place, t, view, got_offset(TILEGX_GOT_TLS_OFFSET));
      else if (opt == TILEGX_TLS_TO_LOCAL_EXEC)
        return local_exec();
      else
        quarn_unreachable();
      return true;
    }
  // A general-dynamic call is rewritten when the model changes. Otherwise it becomes a PC-relative
  // call to the PLT entry of __tls_get_addr, which the scan must already have created.
  if (t == elf::R_TILEGX_TLS_GD_CALL)
    {
      const Tilegx_tls_optimization opt = Target_type::optimize_tls_reloc(is_final, t);
      if (opt != TILEGX_TLS_NONE)
        {
          relax(view, t, opt);
          return true;
        }
      const Global_symbol* tga = context->symtab->find_symbol("__tls_get_addr", nullptr);
      if (tga == nullptr || !tga->has_plt_offset())
        quarn_unreachable();
      field(place, t, view, target->plt_address_for_global(tga) + addend - address);
      return true;
    }
  // The remaining TLS sequence instructions are rewritten for whichever model applies, including
  // none, since tilegx_tls_relax has a pattern for each case it accepts.
  if (in(t, 113, 121))
    {
      relax(view, t, Target_type::optimize_tls_reloc(is_final, t));
      return true;
    }
  // The first set of types is reported as unexpected in an object file and any other type as
  // unsupported. In both cases the bytes are left as they were and true is returned.
  if (in(t, 16, 19) || in(t, 106, 111))
    report_error_at_location(context, relnum, place.r_offset,
                             _("unexpected reloc %u in object file"), t);
  else
    report_error_at_location(context, relnum, place.r_offset, _("unsupported reloc %u"), t);
  return true;
}

// Sections that skip_reported_rel_section selects are left untouched. Every other section goes to
// the generic driver, with Tilegx_relocator handling each RELA entry.
template<int size, bool big_endian>
void
Target_tilegx<size, big_endian>::relocate_section(const Relocate_context<size, big_endian>* context,
                                                  unsigned int sh_type,
                                                  const unsigned char* prelocs,
                                                  size_t reloc_count,
                                                  Output_section* output_section,
                                                  bool offsets_need_mapping, unsigned char* view,
                                                  Address address, uint64_t view_size,
                                                  const Reloc_symbol_redirects* redirects)
{
  if (skip_reported_rel_section(sh_type))
    return;
  quarn::relocate_section<size, big_endian, Target_tilegx<size, big_endian>,
                          Tilegx_relocator<size, big_endian>, elf::SHT_RELA>(
      context, this, prelocs, reloc_count, output_section, offsets_need_mapping, view, address,
      view_size, redirects);
}

// Applies one relocation to a global symbol outside any relocation section. It builds a RELA
// record in memory and hands the symbol over directly, so the record's symbol index is 0 and
// relnum is -1. Because output_section is null, the absolute halfword types write nothing in a PIC
// output.
template<int size, bool big_endian>
void
Target_tilegx<size, big_endian>::apply_relocation(const Relocate_context<size, big_endian>* context,
                                                  uint64_t r_offset, unsigned int r_type,
                                                  int64_t r_addend, const Global_symbol* symbol,
                                                  unsigned char* view, Address address,
                                                  uint64_t view_size)
{
  // The symbol needs a real output symbol-table index, which becomes the symval's index.
  if (!symbol->has_symtab_index() || symbol->raw_symtab_index() == 0
      || symbol->raw_symtab_index() == Global_symbol::no_index)
    quarn_unreachable();
  // r_offset must lie within the view that view and address describe.
  if (r_offset > view_size)
    quarn_unreachable();
  const Sized_symbol<size>* gsym = static_cast<const Sized_symbol<size>*>(symbol);
  Local_symbol_value<size> symval;
  symval.set_output_symtab_index(gsym->raw_symtab_index());
  symval.set_output_value(gsym->value());
  if (gsym->type() == elf::STT_TLS)
    symval.set_is_tls_symbol();
  else if (gsym->type() == elf::STT_GNU_IFUNC)
    symval.set_is_ifunc_symbol();

  // One RELA record: offset, info (symbol 0), addend.
  unsigned char raw[3 * (size / 8)];
  typedef elf::Swap<size, big_endian> Word;
  Word::writeval(raw, static_cast<Address>(r_offset));
  Word::writeval(raw + size / 8, static_cast<Address>(elf::elf_r_info<size>(0, r_type)));
  Word::writeval(raw + 2 * (size / 8), static_cast<Address>(r_addend));

  Tilegx_relocator<size, big_endian> relocator;
  relocator.relocate(context, elf::SHT_RELA, this, nullptr, static_cast<size_t>(-1), raw, gsym,
                     &symval, view + r_offset, address + r_offset);
}

// Instantiates both target entry points for every size and byte-order combination.
#define INSTANTIATE(size, big_endian)                                                          \
  template void Target_tilegx<size, big_endian>::relocate_section(                            \
      const Relocate_context<size, big_endian>*, unsigned int, const unsigned char*, size_t,  \
      Output_section*, bool, unsigned char*, Target_tilegx<size, big_endian>::Address,         \
      uint64_t, const Reloc_symbol_redirects*);                                                \
  template void Target_tilegx<size, big_endian>::apply_relocation(                            \
      const Relocate_context<size, big_endian>*, uint64_t, unsigned int, int64_t,             \
      const Global_symbol*, unsigned char*, Target_tilegx<size, big_endian>::Address,          \
      uint64_t);
INSTANTIATE(32, false)
INSTANTIATE(32, true)
INSTANTIATE(64, false)
INSTANTIATE(64, true)
#undef INSTANTIATE

} // namespace quarn
