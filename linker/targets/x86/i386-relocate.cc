// Applying the relocations of i386 objects: the values, the GOT loads made
// into address computations, and the TLS sequences rewritten to the
// cheaper models the scan chose.
#include <cstring>

#include "elf/swap.h"
#include "linker/core/errors.h"
#include "linker/core/output-kind.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/output/output.h"
#include "linker/output/segment.h"
#include "linker/reloc/rela-target.h"
#include "linker/reloc/relocate.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/x86/i386.h"

namespace quarn
{

namespace
{

// Writes a 32-bit word in the byte order of elf::Swap<32, false>, which every 32-bit field this
// relocator reads or patches uses.
void
put32(unsigned char* p, uint32_t value)
{ elf::Swap<32, false>::writeval(p, value); }

uint32_t
get32(const unsigned char* p)
{ return elf::Swap<32, false>::readval(p); }

// True only for a symbol that is neither undefined nor from a shared object; relocate uses it to
// tell when an R_386_32 against an IFUNC gets an IRELATIVE relocation instead of the PLT address.
bool
defined_here(const Global_symbol* gsym)
{ return !gsym->is_undefined() && !gsym->is_from_dynobj(); }

// The TLS rewrites: movl %gs:0,%eax followed by the rest of the sequence.
const unsigned char gd_le_11[] = { 0x65, 0xa1, 0, 0, 0, 0, 0x2d, 0, 0, 0, 0 };
// Each array's suffix is its length in bytes; relocate_tls copies 11 or 12 bytes of one over the
// original sequence, then writes the computed offset over four of its zero bytes.
const unsigned char gd_le_12[] = { 0x65, 0xa1, 0, 0, 0, 0, 0x81, 0xe8, 0, 0, 0, 0 };
const unsigned char gd_ie_12[] = { 0x65, 0xa1, 0, 0, 0, 0, 0x03, 0x83, 0, 0, 0, 0 };
const unsigned char ldm_le_11[] = { 0x65, 0xa1, 0, 0, 0, 0, 0x90, 0x8d, 0x74, 0x26, 0 };
const unsigned char ldm_le_12[] = { 0x65, 0xa1, 0, 0, 0, 0, 0x8d, 0xb6, 0, 0, 0, 0 };

} // namespace

// Per-relocation worker for the generic relocate_section driver. Its state spans one section: the
// view bounds, which TLS rewrites use to reach bytes before and after a field, and skip_call_,
// which ties a rewritten sequence to the call relocation that follows it.
class I386_relocator
{
 public:
  typedef Target_i386 Target_type;
  typedef uint32_t Address;

  // Delegates to i386_reloc_field_size, so the driver and the addend read in relocate agree on
  // each type's width.
  static unsigned int reloc_field_size(unsigned int r_type) { return i386_reloc_field_size(r_type); }

  // relocate computes each field's offset from view_address_, and in_view bounds it with
  // view_size_, so these must describe the current section before its first relocation.
  void begin_section(unsigned char* view, uint64_t view_address, uint64_t view_size)
  {
    this->view_ = view;
    this->view_address_ = view_address;
    this->view_size_ = view_size;
  }

  // A GD or LDM rewrite that was the section's last relocation leaves skip_call_ set, because the
  // call relocation it expected never came.
  void end_section(const Relocate_context<32, false>*)
  {
    if (this->skip_call_)
      report_error(_("missing expected TLS relocation"));
  }

  // Returns false only for the ___tls_get_addr call relocation absorbed after a TLS rewrite; every
  // other path returns true, errors included.
  bool relocate(const Relocate_context<32, false>* context, unsigned int sh_type,
                Target_i386* target, Output_section* output_section, size_t relnum,
                const unsigned char* preloc, const Sized_symbol<32>* gsym,
                const Local_symbol_value<32>* psymval, unsigned char* view, Address address);

 private:
  // What a relocation needs to know of its place and symbol.
  struct Place
  {
    const Relocate_context<32, false>* context;
    size_t relnum;
    uint32_t r_offset;
    // Index used to find a local symbol's GOT offset when gsym is null.
    unsigned int r_sym;
    const Sized_symbol<32>* gsym;
    // Offset of the field in the view.
    uint64_t offset;
  };

  // Reports MESSAGE at this relocation's index and offset.
  void error(const Place& place, const char* message)
  { report_error_at_location(place.context, place.relnum, place.r_offset, "%s", message); }

  void relocate_got(const Place& place, Target_i386* target, unsigned int r_type, uint32_t a,
                    uint32_t s_plus_a, bool is_ifunc, unsigned char* view);
  void relocate_tls(const Place& place, Target_i386* target, Output_section* output_section,
                    unsigned int r_type, const Local_symbol_value<32>* psymval,
                    unsigned char* view, uint32_t address);

  // The address of the GOT word of GOT_TYPE for the symbol, from the GOT
  // AREA; false, after an error, when the scan made none.
  bool got_entry(const Place& place, Target_i386* target, const Output_data_got<32, false>* area,
                 unsigned int got_type, uint32_t* address);
  // The memory size of the TLS segment; false, after an error unless one
  // was reported already, when there is none.
  bool tls_size(const Place& place, uint32_t* size);
  // Whether the view holds [OFFSET + BEFORE, OFFSET + AFTER).
  bool in_view(const Place& place, int64_t before, int64_t after) const;
  // Reports the out-of-range error when the bytes are not in the view.
  bool check_range(const Place& place, int64_t before, int64_t after);
  // Reports the invalid-instruction error when CONDITION is false.
  void check_insn(const Place& place, bool condition);
  // Writes LENGTH bytes of TEMPLATE at the field's offset plus AT when they
  // lie in the view.
  bool rewrite(const Place& place, int64_t at, const unsigned char* bytes, size_t length);

  // Set after a GD or LDM sequence is rewritten; the next relocation must be the call to
  // ___tls_get_addr, which the rewrite already removed.
  bool skip_call_ = false;
  unsigned char* view_ = nullptr;
  uint64_t view_address_ = 0;
  uint64_t view_size_ = 0;
};

// Example: offset 10, before -2 and after 4 ask for bytes [8, 14), which fit only if view_size_ is
// at least 14. A negative start or a reversed range gives false.
bool
I386_relocator::in_view(const Place& place, int64_t before, int64_t after) const
{
  const int64_t lo = static_cast<int64_t>(place.offset) + before;
  const int64_t hi = static_cast<int64_t>(place.offset) + after;
  return lo >= 0 && hi >= lo && static_cast<uint64_t>(hi) <= this->view_size_;
}

// Used before reading or patching opcode bytes around a field, so no byte outside the view is
// touched.
bool
I386_relocator::check_range(const Place& place, int64_t before, int64_t after)
{
  if (this->in_view(place, before, after))
    return true;
  this->error(place, _("TLS relocation out of range"));
  return false;
}

void
I386_relocator::check_insn(const Place& place, bool condition)
{
  if (!condition)
    this->error(place, _("TLS relocation against invalid instruction"));
}

// Fails quietly when the bytes fall outside the view; the caller decides whether to report.
bool
I386_relocator::rewrite(const Place& place, int64_t at, const unsigned char* bytes,
                        size_t length)
{
  if (!this->in_view(place, at, at + static_cast<int64_t>(length)))
    return false;
  std::memcpy(this->view_ + place.offset + at, bytes, length);
  return true;
}

// A global symbol keeps its offset under GOT_TYPE itself; a local one keeps it in its object's
// table, keyed by symbol index and GOT_TYPE. A null AREA counts as no entry.
bool
I386_relocator::got_entry(const Place& place, Target_i386* target,
                          const Output_data_got<32, false>* area, unsigned int got_type,
                          uint32_t* address)
{
  Sized_relobj_file<32, false>* object = place.context->object;
  const bool has = area != nullptr
                   && (place.gsym != nullptr
                         ? place.gsym->has_got_offset(got_type)
                         : object->local_has_got_offset(place.r_sym, got_type, 0));
  if (!has)
    {
      // Only a relocation the scan never saw (one in a section that is not
      // loaded) or a sequence of the wrong form gets here.
      (void)target;
      this->error(place, _("relocation needs a GOT entry that was not made for it"));
      return false;
    }
  // The result is the word's absolute address: AREA's address plus the symbol's offset within it.
  const unsigned int off = place.gsym != nullptr ? place.gsym->got_offset(got_type)
                                                 : object->local_got_offset(place.r_sym,
                                                                            got_type, 0);
  *address = static_cast<uint32_t>(area->address() + off);
  return true;
}

// The error is left out when earlier errors exist or the symbol is one that will be reported as
// undefined, so one mistake yields one message.
bool
I386_relocator::tls_size(const Place& place, uint32_t* size)
{
  const Program_segment* tls = place.context->layout->tls_segment();
  if (tls != nullptr)
    {
      *size = static_cast<uint32_t>(tls->memsz());
      return true;
    }
  if (link_diagnostics()->error_count() == 0
      && !(place.gsym != nullptr && should_report_undefined(place.gsym)))
    this->error(place, _("TLS relocation against a symbol of an output without TLS data"));
  return false;
}

bool
I386_relocator::relocate(const Relocate_context<32, false>* context, unsigned int,
                         Target_i386* target, Output_section* output_section, size_t relnum,
                         const unsigned char* preloc, const Sized_symbol<32>* gsym,
                         const Local_symbol_value<32>* psymval, unsigned char* view,
                         Address address)
{
  // A REL entry carries no addend; the addend is read from the field below.
  elf::Rel<32, false> reloc(preloc);
  const unsigned int r_type = reloc.get_r_type();
  Sized_relobj_file<32, false>* object = context->object;

  // Cleared first, so only the relocation right after a rewrite is checked, and a mismatch is
  // reported once.
  if (this->skip_call_)
    {
      this->skip_call_ = false;
      // An indirect call through the GOT may carry R_386_GOT32 as well as
      // R_386_GOT32X, as assemblers choose.
      if ((r_type == elf::R_386_PC32 || r_type == elf::R_386_PLT32
           || r_type == elf::R_386_GOT32X || r_type == elf::R_386_GOT32)
          && gsym != nullptr && std::strcmp(gsym->name(), "___tls_get_addr") == 0)
        // The call went with the rewritten sequence.
        return false;
      // The relocation still goes through the normal path below after this report.
      report_error_at_location(context, relnum, reloc.get_r_offset(),
                               _("missing expected TLS relocation"));
    }

  // No contents to patch: the work above still ran, so skip_call_ stays in step.
  if (view == nullptr)
    return true;

  // The field's offset in the view is its address minus the view's address, both in output
  // addresses.
  const Place place{ context, relnum, reloc.get_r_offset(), reloc.get_r_sym(), gsym,
                     address - this->view_address_ };
  const int flags = i386_reloc_reference_flags(r_type);

  // Computed before psymval is replaced by a PLT address, so relocate_got still sees the real
  // symbol's IFUNC type.
  const bool is_ifunc = gsym != nullptr ? gsym->type() == elf::STT_GNU_IFUNC
                                         : psymval->is_ifunc_symbol();
  Local_symbol_value<32> plt_value;
  if (gsym == nullptr)
    {
      // A local IFUNC with a PLT entry is referred to through that entry, so every type below
      // resolves S to the PLT address.
      if (psymval->is_ifunc_symbol() && object->has_local_plt_entry(place.r_sym))
        {
          plt_value.set_output_value(
              static_cast<Address>(target->plt_address_for_local(object, place.r_sym)));
          psymval = &plt_value;
        }
    }
  else
    {
      // An absolute word that gets an IRELATIVE relocation holds the
      // resolver, which the relocation calls.
      const bool irelative = (r_type == elf::R_386_32 && gsym->type() == elf::STT_GNU_IFUNC
                              && gsym->requires_dynamic_reloc(flags) && defined_here(gsym)
                              && !gsym->is_preemptible());
      // Any other reference the symbol routes through its PLT entry also takes that entry's
      // address as S.
      if (!irelative && gsym->use_plt_offset(flags))
        {
          plt_value.set_output_value(static_cast<Address>(target->plt_address_for_global(gsym)));
          psymval = &plt_value;
        }
    }

  // The addend is the field's old contents.
  uint32_t a;
  // Narrow addends are sign-extended: an 8-bit field holding 0xfe gives a = 0xfffffffe, that is
  // -2.
  switch (i386_reloc_field_size(r_type))
    {
    case 1:
      a = static_cast<uint32_t>(static_cast<int8_t>(view[0]));
      break;
    case 2:
      a = static_cast<uint32_t>(static_cast<int16_t>(elf::Swap<16, false>::readval(view)));
      break;
    case 4:
      a = get32(view);
      break;
    default:
      a = 0;
      break;
    }
  // Deferred so that S + A is computed only by the types that need it, after psymval may have been
  // replaced.
  auto s_plus_a = [&]() -> uint32_t { return psymval->value(object, a); };
  auto got_base = [&]() -> uint32_t {
    return static_cast<uint32_t>(target->got_plt_section()->address());
  };
  // A narrow field: overflow is an error, the low bits are stored anyway.
  auto store_narrow = [&](uint32_t value, bool pc_relative) {
    const int bits = i386_reloc_field_size(r_type) * 8;
    const int32_t sv = static_cast<int32_t>(value);
    const int32_t half = int32_t(1) << (bits - 1);
    const bool fits = pc_relative ? (sv >= -half && sv < half)
                                  : (sv >= -half && sv < 2 * half);
    if (!fits)
      {
        if (gsym != nullptr)
          report_error_at_location(context, relnum, place.r_offset,
                                   _("relocation overflow: reference to '%s'"),
                                   gsym->display_name().c_str());
        else
          report_error_at_location(context, relnum, place.r_offset,
                                   _("relocation overflow: reference to local symbol %u in %s"),
                                   place.r_sym, object->name().c_str());
      }
    if (bits == 8)
      view[0] = static_cast<unsigned char>(value);
    else
      elf::Swap<16, false>::writeval(view, static_cast<uint16_t>(value));
  };

  switch (r_type)
    {
    case elf::R_386_NONE:
    case elf::R_386_GNU_VTINHERIT:
    case elf::R_386_GNU_VTENTRY:
      break;

    // should_apply_static_reloc decides whether the linker writes the value or leaves it to a
    // dynamic relocation.
    case elf::R_386_32:
      if (should_apply_static_reloc(gsym, flags, true, output_section))
        put32(view, s_plus_a());
      break;

    case elf::R_386_PC32:
      if (should_apply_static_reloc(gsym, flags, true, output_section))
        put32(view, s_plus_a() - address);
      break;

    // Always applied: when the symbol has a PLT entry, psymval already holds its address, so this
    // is the PC-relative distance to the entry.
    case elf::R_386_PLT32:
      put32(view, s_plus_a() - address);
      break;

    case elf::R_386_GOT32:
    case elf::R_386_GOT32X:
      this->relocate_got(place, target, r_type, a, s_plus_a(), is_ifunc, view);
      break;

    // Offsets here are from the address of .got.plt, not of .got.
    case elf::R_386_GOTOFF:
      if (target->got_plt_section() == nullptr)
        this->error(place, _("GOT-relative relocation in a section the scan did not see"));
      else
        put32(view, s_plus_a() - got_base());
      break;

    // Example: .got.plt at 0x3000, addend 2, field at 0x1002 gives 0x2000.
    case elf::R_386_GOTPC:
      if (target->got_plt_section() == nullptr)
        this->error(place, _("GOT-relative relocation in a section the scan did not see"));
      else
        put32(view, got_base() + a - address);
      break;

    // These narrow absolute and PC-relative fields go through store_narrow, which checks overflow
    // and still stores the low bits.
    case elf::R_386_16:
    case elf::R_386_8:
      if (should_apply_static_reloc(gsym, flags, false, output_section))
        store_narrow(s_plus_a(), false);
      break;

    case elf::R_386_PC16:
    case elf::R_386_PC8:
      if (should_apply_static_reloc(gsym, flags, false, output_section))
        store_narrow(s_plus_a() - address, true);
      break;

    case elf::R_386_TLS_IE:
    case elf::R_386_TLS_GOTIE:
    case elf::R_386_TLS_LE:
    case elf::R_386_TLS_GD:
    case elf::R_386_TLS_LDM:
    case elf::R_386_TLS_LDO_32:
    case elf::R_386_TLS_IE_32:
    case elf::R_386_TLS_LE_32:
    case elf::R_386_TLS_GOTDESC:
    case elf::R_386_TLS_DESC_CALL:
      this->relocate_tls(place, target, output_section, r_type, psymval, view, address);
      break;

    // These types are made by the linker for dynamic sections and are not expected in an input
    // object.
    case elf::R_386_COPY:
    case elf::R_386_GLOB_DAT:
    case elf::R_386_JUMP_SLOT:
    case elf::R_386_RELATIVE:
    case elf::R_386_TLS_TPOFF:
    case elf::R_386_TLS_DTPMOD32:
    case elf::R_386_TLS_DTPOFF32:
    case elf::R_386_TLS_TPOFF32:
    case elf::R_386_TLS_DESC:
    case elf::R_386_IRELATIVE:
      report_error_at_location(context, relnum, place.r_offset,
                               _("unexpected reloc %u in object file"), r_type);
      break;

    default:
      report_error_at_location(context, relnum, place.r_offset, _("unsupported reloc %u"),
                               r_type);
      break;
    }
  return true;
}

// Writes either the symbol's own address, after turning the load into a lea, or the address of its
// standard GOT slot; both are GOT-relative unless the instruction has no base register, in which
// case both are absolute.
void
I386_relocator::relocate_got(const Place& place, Target_i386* target, unsigned int r_type,
                             uint32_t a, uint32_t s_plus_a, bool is_ifunc, unsigned char* view)
{
  if (target->got_plt_section() == nullptr)
    {
      this->error(place, _("GOT-relative relocation in a section the scan did not see"));
      return;
    }
  const uint32_t got = static_cast<uint32_t>(target->got_plt_section()->address());
  // A ModRM byte with mod 0 and r/m 5 names an absolute address: the
  // instruction has no base register holding the GOT's address.
  const bool baseless = place.offset >= 1 && (view[-1] & 0xc7) == 0x05;
  // Only reported, not fatal: the absolute value below is still written.
  if (baseless && output_is_pic())
    {
      if (place.gsym != nullptr)
        report_error_at_location(place.context, place.relnum, place.r_offset,
                                 _("unexpected reloc %u against global symbol %s without base "
                                   "register in object file when generating a "
                                   "position-independent output file"),
                                 r_type, place.gsym->display_name().c_str());
      else
        report_error_at_location(place.context, place.relnum, place.r_offset,
                                 _("unexpected reloc %u against local symbol without base "
                                   "register in object file when generating a "
                                   "position-independent output file"),
                                 r_type);
    }

  const bool may_lea = place.gsym != nullptr
                         ? i386_global_load_relaxable(place.gsym)
                         : !is_ifunc;
  // Both checks keep view[-2] inside the section and the view. With a base register the lea gets S
  // + A minus the .got.plt address; without one it gets S + A itself.
  if (place.r_offset >= 2 && place.offset >= 2 && view[-2] == 0x8b && may_lea)
    {
      // movl foo@GOT(%reg), %r -> leal foo@GOTOFF(%reg), %r
      view[-2] = 0x8d;
      put32(view, baseless ? s_plus_a : s_plus_a - got);
      return;
    }
  uint32_t entry;
  if (!this->got_entry(place, target, target->got_section(), I386_GOT_STANDARD, &entry))
    return;
  // Example: slot at 0x2010, .got.plt at 0x2000, addend 0 writes 0x10, or 0x2010 when baseless.
  put32(view, baseless ? a + entry : a + entry - got);
}

// Picks the target model from optimize_tls_reloc, then either fills the field from a GOT entry or
// the TLS segment size, or rewrites the instruction bytes around it into the cheaper model's form.
// Every check of opcode bytes runs after check_range has shown that those bytes are in the view.
void
I386_relocator::relocate_tls(const Place& place, Target_i386* target,
                             Output_section* output_section, unsigned int r_type,
                             const Local_symbol_value<32>* psymval, unsigned char* view,
                             uint32_t address)
{
  (void)address;
  Sized_relobj_file<32, false>* object = place.context->object;
  const Sized_symbol<32>* gsym = place.gsym;
  // S without the addend; the addend a is added separately, because some forms subtract S.
  const uint32_t s = static_cast<uint32_t>(psymval->value(object, 0));
  // The descriptor call has no field: its two bytes may end the section.
  const uint32_t a = r_type == elf::R_386_TLS_DESC_CALL ? 0 : get32(view);
  // A global is final when its value is known at link time; a local is final unless the output is
  // shared.
  const bool is_final = gsym != nullptr ? gsym->link_time_value_known() : !output_is_shared();
  const I386_tls_optimization t = Target_i386::optimize_tls_reloc(is_final, r_type);
  unsigned char* const p = view;
  uint32_t m = 0;
  uint32_t entry = 0;
  // Only these forms never read .got.plt's address, so only they may go on without it.
  if (target->got_plt_section() == nullptr
      && !(r_type == elf::R_386_TLS_LE || r_type == elf::R_386_TLS_LE_32
           || r_type == elf::R_386_TLS_LDO_32 || r_type == elf::R_386_TLS_DESC_CALL
           || t == I386_TLS_TO_LOCAL_EXEC))
    {
      this->error(place, _("GOT-relative relocation in a section the scan did not see"));
      return;
    }
  // The GOT-relative offset of a word of .got.
  auto got_relative = [&](uint32_t word) {
    return word - static_cast<uint32_t>(target->got_plt_section()->address());
  };

  switch (r_type)
    {
    case elf::R_386_TLS_IE:
    case elf::R_386_TLS_GOTIE:
    case elf::R_386_TLS_IE_32:
      if (t == I386_TLS_TO_LOCAL_EXEC)
        {
          if (!this->tls_size(place, &m))
            return;
          if (r_type == elf::R_386_TLS_IE)
            {
              if (!this->check_range(place, -1, 4))
                return;
              // The short form has its opcode just before the field; all others have a two-byte
              // opcode and ModRM.
              if (p[-1] == 0xa1)
                // movl foo@indntpoff, %eax -> movl $foo@tpoff, %eax
                p[-1] = 0xb8;
              else
                {
                  if (!this->check_range(place, -2, 4))
                    return;
                  const unsigned char op = p[-2];
                  // The ModRM must name an absolute operand (mod 0, r/m 5); the new ModRM takes
                  // mod 3 with r/m set to the old reg field, so 0x1d (reg 3) becomes 0xc3.
                  const bool ok = (op == 0x8b || op == 0x03) && (p[-1] & 0xc7) == 0x05;
                  this->check_insn(place, ok);
                  if (ok)
                    {
                      // movl/addl foo@indntpoff, %r -> movl/addl $foo@tpoff, %r
                      p[-2] = op == 0x8b ? 0xc7 : 0x81;
                      p[-1] = static_cast<unsigned char>(0xc0 | ((p[-1] >> 3) & 7));
                    }
                }
              put32(p, a + s - m);
              return;
            }
          if (!this->check_range(place, -2, 4))
            return;
          const unsigned char modrm = p[-1];
          // These forms need mod 2 (base register plus 32-bit displacement) with no SIB byte (r/m
          // not 4).
          const bool modrm_ok = (modrm & 0xc0) == 0x80 && (modrm & 7) != 4;
          this->check_insn(place, modrm_ok);
          const unsigned char reg = (modrm >> 3) & 7;
          switch (p[-2])
            {
            case 0x8b:
              // movl foo@gotntpoff(%reg), %r -> movl $foo@tpoff, %r
              p[-2] = 0xc7;
              p[-1] = static_cast<unsigned char>(0xc0 | reg);
              break;
            case 0x2b:
              // subl foo@gottpoff(%reg), %r -> subl $foo@tpoff, %r
              p[-2] = 0x81;
              p[-1] = static_cast<unsigned char>(0xe8 | reg);
              break;
            case 0x03:
              p[-2] = 0x81;
              p[-1] = static_cast<unsigned char>(0xc0 | reg);
              break;
            default:
              this->check_insn(place, false);
              break;
            }
          // R_386_TLS_GOTIE keeps the offset's sign, S - size; R_386_TLS_IE_32 stores size - S,
          // for the subtracting form. Example: size 0x20, S 0x8, addend 0 gives 0x18 for the
          // latter.
          put32(p, r_type == elf::R_386_TLS_GOTIE ? a + s - m : a + m - s);
          return;
        }
      {
        // R_386_TLS_IE_32 loads the negated offset, so it has its own GOT key.
        const unsigned int kind = r_type == elf::R_386_TLS_IE_32 ? I386_GOT_TLS_OFFSET_NEG
                                                                 : I386_GOT_TLS_OFFSET;
        if (!this->got_entry(place, target, target->got_section(), kind, &entry))
          return;
        // R_386_TLS_IE is an absolute operand and takes the slot's address; the others are
        // GOT-relative.
        put32(p, r_type == elf::R_386_TLS_IE ? a + entry : a + got_relative(entry));
        return;
      }

    case elf::R_386_TLS_LE:
    case elf::R_386_TLS_LE_32:
      // A shared object leaves the value to its dynamic relocation.
      if (output_is_shared())
        return;
      if (!this->tls_size(place, &m))
        return;
      // Same sign rule as above: S - size for R_386_TLS_LE, size - S for R_386_TLS_LE_32.
      put32(p, r_type == elf::R_386_TLS_LE ? a + s - m : a + m - s);
      return;

    case elf::R_386_TLS_GD:
      {
        // Without a change of model the field is the GOT-relative address of the symbol's two-word
        // pair.
        if (t == I386_TLS_NONE)
          {
            if (this->got_entry(place, target, target->got_section(), I386_GOT_TLS_PAIR, &entry))
              put32(p, a + got_relative(entry));
            return;
          }
        if (t == I386_TLS_TO_LOCAL_EXEC && !this->tls_size(place, &m))
          return;
        if (t == I386_TLS_TO_INITIAL_EXEC
            && !this->got_entry(place, target, target->got_section(), I386_GOT_TLS_OFFSET,
                                &entry))
          return;
        // leal foo@tlsgd(%ebx), %eax (or with a SIB byte); call ___tls_get_addr
        if (!this->check_range(place, -2, 9))
          return;
        // With a SIB byte q is that lea's ModRM and the byte called modrm here is the SIB byte.
        const unsigned char q = p[-2];
        const unsigned char modrm = p[-1];
        const unsigned char call = p[4];
        this->check_insn(place, q == 0x04 || q == 0x8d);
        this->check_insn(place, call == 0xe8 || call == 0xff);
        // To local exec the template gets size - S; to initial exec the GOT-relative address of
        // the offset slot.
        const uint32_t value = t == I386_TLS_TO_LOCAL_EXEC ? m - s : got_relative(entry);
        const unsigned char* sequence;
        int64_t at;
        int64_t field;
        // With a SIB byte the lea starts one byte earlier, so the rewrite begins at -3 and always
        // takes 12 bytes.
        if (q == 0x04)
          {
            if (!this->check_range(place, -3, 9))
              return;
            this->check_insn(place, p[-3] == 0x8d);
            this->check_insn(place, (modrm & 0xc7) == 0x05 && modrm != 0x20);
            sequence = t == I386_TLS_TO_LOCAL_EXEC ? gd_le_12 : gd_ie_12;
            at = -3;
            field = 5;
          }
        else
          {
            const bool modrm_ok = (modrm & 0xf8) == 0x80 && (modrm & 3) != 0;
            // A direct call followed by a one-byte nop, or an indirect call, makes the original
            // sequence 12 bytes long; otherwise it is 11.
            const bool nop_after = call == 0xe8 && this->in_view(place, 9, 10) && p[9] == 0x90;
            // For an indirect call, the call's register field must match the lea's base register.
            const bool same_reg = this->in_view(place, 5, 6) && (p[5] & 7) == (modrm & 7);
            at = -2;
            if (t == I386_TLS_TO_LOCAL_EXEC)
              {
                this->check_insn(place, modrm_ok);
                if (call == 0xff)
                  this->check_insn(place, same_reg);
                const bool long_form = call == 0xff || nop_after;
                sequence = long_form ? gd_le_12 : gd_le_11;
                field = long_form ? 6 : 5;
              }
            else
              {
                if (!this->check_range(place, -2, 10))
                  return;
                this->check_insn(place, modrm_ok && (nop_after || same_reg));
                sequence = gd_ie_12;
                field = 6;
              }
          }
        // Only the short form without SIB is 11 bytes. Example: SIB form, at -3, field 5, covers
        // bytes -3 to 8 and stores the value at p + 5.
        const size_t length = field == 5 && at == -2 ? 11 : 12;
        if (this->rewrite(place, at, sequence, length))
          put32(p + field, value);
        else
          this->error(place, _("TLS relocation out of range"));
        // Set even when the rewrite failed, so the following call relocation is still consumed.
        this->skip_call_ = true;
        return;
      }

    case elf::R_386_TLS_LDM:
      {
        if (t == I386_TLS_NONE)
          {
            // -1U means no module-index pair was made, as when the scan did not see this section.
            const unsigned int pair = target->got_mod_index_offset();
            if (pair == -1U || target->got_section() == nullptr)
              {
                this->error(place, _("local-dynamic TLS relocation in a section the scan did "
                                     "not see"));
                return;
              }
            // The pair's address in .got, made relative to .got.plt.
            put32(p, a + got_relative(static_cast<uint32_t>(target->got_section()->address())
                                      + pair));
            return;
          }
        // leal foo@tlsldm(%ebx), %eax; call ___tls_get_addr -> movl %gs:0, %eax
        if (!this->check_range(place, -2, 5))
          return;
        const unsigned char call = p[4];
        // An indirect call is one byte longer, so the checked range grows to 10 and the longer
        // template is used.
        const bool direct = call != 0xff;
        this->check_insn(place, call == 0xe8 || call == 0xff);
        if (!this->check_range(place, -2, direct ? 9 : 10))
          return;
        const unsigned char modrm = p[-1];
        this->check_insn(place, p[-2] == 0x8d);
        this->check_insn(place, (modrm & 0xf8) == 0x80 && (modrm & 3) != 0);
        if (call != 0xe8)
          this->check_insn(place, (p[5] & 7) == (modrm & 7));
        this->rewrite(place, -2, direct ? ldm_le_11 : ldm_le_12, direct ? 11 : 12);
        this->skip_call_ = true;
        return;
      }

    case elf::R_386_TLS_LDO_32:
      // The offset becomes thread-pointer-relative only in executable code, where the sequence was
      // rewritten.
      if (t == I386_TLS_TO_LOCAL_EXEC && (output_section->flags() & elf::SHF_EXECINSTR) != 0)
        {
          if (!this->tls_size(place, &m))
            return;
          put32(p, a + s - m);
        }
      else
        // The offset in the module's block, which debug information keeps
        // whatever the code became.
        put32(p, a + s);
      return;

    case elf::R_386_TLS_GOTDESC:
      if (t == I386_TLS_NONE)
        {
          if (this->got_entry(place, target, target->got_tlsdesc_section(), I386_GOT_TLS_DESC,
                              &entry))
            put32(p, a + got_relative(entry));
          return;
        }
      {
        // leal foo@tlsdesc(%ebx), %eax -> leal foo@ntpoff, %eax or
        // movl foo@gotntpoff(%ebx), %eax
        if (t == I386_TLS_TO_LOCAL_EXEC && !this->tls_size(place, &m))
          return;
        if (t == I386_TLS_TO_INITIAL_EXEC
            && !this->got_entry(place, target, target->got_section(), I386_GOT_TLS_OFFSET,
                                &entry))
          return;
        if (!this->check_range(place, -2, 4))
          return;
        // Only the lea form with a 32-bit displacement from a base register is accepted.
        const bool ok = p[-2] == 0x8d && p[-1] == 0x83;
        this->check_insn(place, ok);
        if (t == I386_TLS_TO_LOCAL_EXEC)
          {
            // To local exec the lea's ModRM takes an absolute displacement; to initial exec the
            // lea becomes a load from the GOT slot.
            p[-1] = 0x05;
            put32(p, a + s - m);
          }
        else
          {
            p[-2] = 0x8b;
            put32(p, a + got_relative(entry));
          }
        return;
      }

    case elf::R_386_TLS_DESC_CALL:
      if (t == I386_TLS_NONE)
        return;
      {
        // call *(%eax) -> xchg %ax, %ax
        if (!this->check_range(place, 0, 2))
          return;
        // The two-byte call becomes a two-byte no-op, so the code keeps its length and nothing
        // after it moves.
        this->check_insn(place, p[0] == 0xff && p[1] == 0x10);
        p[0] = 0x66;
        p[1] = 0x90;
        return;
      }

    default:
      // relocate sends only the ten TLS types listed to this function, and each of their cases
      // returns.
      quarn_unreachable();
    }
}

void
Target_i386::relocate_section(const Relocate_context<32, false>* context, unsigned int sh_type,
                              const unsigned char* prelocs, size_t reloc_count,
                              Output_section* output_section, bool offsets_need_mapping,
                              unsigned char* view, Address address, uint64_t view_size,
                              const Reloc_symbol_redirects* redirects)
{
  // Nothing is done when skip_reported_reloc_section says so for this section type and SHT_REL.
  if (skip_reported_reloc_section(sh_type, elf::SHT_REL))
    return;
  // Runs the generic driver with I386_relocator for each relocation of the section.
  quarn::relocate_section<32, false, Target_i386, I386_relocator, elf::SHT_REL>(
      context, this, prelocs, reloc_count, output_section, offsets_need_mapping, view, address,
      view_size, redirects);
}

} // namespace quarn
