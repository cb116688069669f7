// Applying the relocations of x86-64 and x32 objects: the values, their
// overflow checks, and the instruction rewrites that go with the choices of
// the scan (GOT loads and branches made direct, TLS models moved to cheaper
// ones).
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
#include "linker/targets/x86/x86_64.h"

namespace quarn
{

namespace
{

// An update applies a stored relocation again that now needs a GOT entry,
// as its symbol's value is no longer known at link time, while the previous
// link rewrote the access and made none: only a full link makes one.
[[noreturn]] void
report_missing_update_entry(const Global_symbol* gsym)
{
  // Declared noreturn, so the got_entry lambdas in relocate and relocate_tls never reach their
  // ordinary error path after calling it. They call it only when the object is null, and it reads
  // the name from GSYM.
  report_update_failure(_("no GOT entry for %s in the previous output; relink with "
                          "--incremental-full"),
                        gsym->name());
}

// Compares LENGTH bytes at P with BYTES and tests no bound, so the caller must first show that the
// bytes lie in the view, as restore_input_code does with its room checks.
bool
starts_with(const unsigned char* p, const unsigned char* bytes, size_t length)
{
  return std::memcmp(p, bytes, length) == 0;
}

} // namespace

// Applies the relocations of one section at a time for the generic relocate_section and
// apply_relocation templates. begin_section records the view, relocate handles each relocation in
// turn and end_section checks that no TLS rewrite still waits for its call. SIZE is 64 for x86-64
// and 32 for x32.
template<int size>
class X86_64_relocator
{
 public:
  typedef Target_x86_64<size> Target_type;
  // The ELF address type of SIZE; values are widened from it to uint64_t so that x32 sums can pass
  // 32 bits and be caught by the overflow tests.
  typedef typename elf::Elf_types<size>::Elf_Addr Address;

  // No call is pending and there is no view yet; begin_section has to set the view before relocate
  // reads bytes around a field.
  X86_64_relocator()
    : skip_call_(false), view_(nullptr), view_address_(0), view_size_(0)
  {}

  // Lets the generic driver ask the width of each type through the relocator type; types that
  // patch nothing give zero.
  static unsigned int reloc_field_size(unsigned int r_type)
  { return x86_64_reloc_field_size(r_type); }

  // Keeps the whole section's bytes, because the TLS rewrites and the instruction checks must
  // reach bytes before and after the field that relocate gets as VIEW.
  void begin_section(unsigned char* view, uint64_t view_address, uint64_t view_size)
  {
    this->view_ = view;
    this->view_address_ = view_address;
    this->view_size_ = view_size;
  }

  // A TLSGD or TLSLD rewrite sets skip_call_ and expects the call of __tls_get_addr to come as the
  // next relocation; a section that ends while the flag is still set never gave that call.
  void end_section(const Relocate_context<size, false>*)
  {
    if (this->skip_call_)
      report_error(_("missing expected TLS relocation"));
  }

  // Returns false only to have the driver drop a call relocation that a TLS rewrite absorbed;
  // every other path returns true, including those that report errors.
  bool relocate(const Relocate_context<size, false>* context, unsigned int sh_type,
                Target_type* target, Output_section* output_section, size_t relnum,
                const unsigned char* preloc, const Sized_symbol<size>* gsym,
                const Local_symbol_value<size>* psymval, unsigned char* view, Address address);

 private:
  // What a relocation needs to know of its place and symbol.
  struct Place
  {
    const Relocate_context<size, false>* context;
    size_t relnum;
    // The offset as the relocation gives it, kept for error locations.
    uint64_t r_offset;
    // Symbol index, used for local GOT lookups and in the message about a local symbol.
    unsigned int r_sym;
    // Null for a local symbol; the lookups and messages branch on it.
    const Sized_symbol<size>* gsym;
    // Offset of the field in the section's view.
    uint64_t offset;
  };

  // Stores VALUE in a field of BITS bits at P after the test CHECK.
  void store(const Place& place, unsigned char* p, int bits, uint64_t value,
             X86_64_overflow_check check);
  // Only reports; the caller still writes the truncated value, so the rest of the section is
  // processed.
  void report_overflow(const Place& place);

  // Handles the TLS types. It may rewrite the instructions around the field and set skip_call_ so
  // that the following call relocation is dropped.
  void relocate_tls(const Place& place, Target_type* target, Output_section* output_section,
                    unsigned int r_type, const Local_symbol_value<size>* psymval,
                    int64_t addend, unsigned char* view, uint64_t address);

  // Whether [OFFSET - BEFORE, OFFSET + AFTER) lies in the view; reports
  // the error when not.
  bool in_view(const Place& place, uint64_t before, uint64_t after);
  // Whether the view holds BYTES at OFFSET; reports the error when not.
  bool expect(const Place& place, int64_t at, const unsigned char* bytes, size_t length);

  // True between a rewritten TLSGD or TLSLD and the relocation of its __tls_get_addr call, which
  // must come next.
  bool skip_call_;
  // Start of the section's contents; relocate's VIEW argument points at the field instead.
  unsigned char* view_;
  // Address of view_[0]; the offset of a field is its address minus this value.
  uint64_t view_address_;
  uint64_t view_size_;
};

// Chooses the message by what is known: a local symbol by index and object, a global that an
// object defines together with that object's name, and any other global by name alone.
template<int size>
void
X86_64_relocator<size>::report_overflow(const Place& place)
{
  if (place.gsym == nullptr)
    report_error_at_location(place.context, place.relnum, place.r_offset,
                             _("relocation overflow: reference to local symbol %u in %s"),
                             place.r_sym, place.context->object->name().c_str());
  else if (place.gsym->origin() == origin_object && place.gsym->object() != nullptr)
    report_error_at_location(place.context, place.relnum, place.r_offset,
                             _("relocation overflow: reference to '%s' defined in %s"),
                             place.gsym->display_name().c_str(),
                             place.gsym->object()->name().c_str());
  else
    report_error_at_location(place.context, place.relnum, place.r_offset,
                             _("relocation overflow: reference to '%s'"),
                             place.gsym->display_name().c_str());
}

// An overflow is reported but the low BITS bits are written anyway, so one bad value does not stop
// the section.
template<int size>
void
X86_64_relocator<size>::store(const Place& place, unsigned char* p, int bits, uint64_t value,
                              X86_64_overflow_check check)
{
  if (!x86_64_value_fits(value, bits, check))
    report_overflow(place);
  x86_64_store(p, bits, value);
}

// The tests run in this order to avoid unsigned wrap: offset >= before keeps offset - before from
// going below zero, and offset <= view_size_ keeps view_size_ - offset valid before it is compared
// with AFTER. For example, offset 10 in a 20-byte view fails for AFTER 12, since only 10 bytes
// follow.
template<int size>
bool
X86_64_relocator<size>::in_view(const Place& place, uint64_t before, uint64_t after)
{
  if (place.offset >= before && place.offset <= this->view_size_
      && after <= this->view_size_ - place.offset)
    return true;
  report_error_at_location(place.context, place.relnum, place.r_offset,
                           _("TLS relocation out of range"));
  return false;
}

// AT may be negative, so that bytes before the field can be checked; the caller must first prove
// the range with in_view.
template<int size>
bool
X86_64_relocator<size>::expect(const Place& place, int64_t at, const unsigned char* bytes,
                               size_t length)
{
  if (std::memcmp(this->view_ + place.offset + at, bytes, length) == 0)
    return true;
  report_error_at_location(place.context, place.relnum, place.r_offset,
                           _("TLS relocation against invalid instruction"));
  return false;
}

template<int size>
bool
X86_64_relocator<size>::relocate(const Relocate_context<size, false>* context, unsigned int,
                                 Target_type* target, Output_section* output_section,
                                 size_t relnum, const unsigned char* preloc,
                                 const Sized_symbol<size>* gsym,
                                 const Local_symbol_value<size>* psymval, unsigned char* view,
                                 Address address_arg)
{
  // The addend is read from the entry itself, so entries are parsed in the RELA layout.
  elf::Rela<size, false> reloc(preloc);
  const unsigned int r_type = reloc.get_r_type();
  const int64_t addend = reloc.get_r_addend();
  Sized_relobj_file<size, false>* object = context->object;
  // Widened so that S + A - P on x32 is computed in 64 bits and a distance that does not fit is
  // seen by the overflow test instead of wrapping.
  const uint64_t address = address_arg;

  // The previous relocation was a rewritten TLSGD or TLSLD. Any of the forms a call of
  // __tls_get_addr may use is accepted and dropped. The flag is cleared in every case, so a
  // missing call is reported once and the relocation at hand is then applied as usual.
  if (this->skip_call_)
    {
      this->skip_call_ = false;
      if ((r_type == elf::R_X86_64_PC32 || r_type == elf::R_X86_64_PLT32
           || r_type == elf::R_X86_64_GOTPCREL || r_type == elf::R_X86_64_PC32_BND
           || r_type == elf::R_X86_64_PLT32_BND || r_type == elf::R_X86_64_GOTPCRELX)
          && gsym != nullptr && std::strcmp(gsym->name(), "__tls_get_addr") == 0)
        // The call is gone with the rewritten sequence.
        return false;
      report_error_at_location(context, relnum, reloc.get_r_offset(),
                               _("missing expected TLS relocation"));
    }

  // With no view there is nothing to patch; only the pairing with the TLS call above had to be
  // kept.
  if (view == nullptr)
    return true;

  // offset places the field in the section's view: a field at 0x401008 in a view starting at
  // 0x401000 gives 8, so view_[8] is VIEW[0].
  Place place{ context, relnum, reloc.get_r_offset(), reloc.get_r_sym(), gsym,
               address - this->view_address_ };
  // Bit flags taken from the header's table; PLT32 gives 10, which is PC-relative plus function
  // call.
  const int flags = x86_64_reloc_reference_flags(r_type);

  // When a PLT entry has to stand in for the symbol, psymval is pointed at plt_value, so every
  // case below uses the PLT address as S without further checks.
  Local_symbol_value<size> plt_value;
  if (gsym == nullptr)
    {
      // A local IFUNC symbol that has a local PLT entry is reached through that entry.
      if (psymval->is_ifunc_symbol() && object->has_local_plt_entry(place.r_sym))
        {
          plt_value.set_output_value(
              static_cast<Address>(target->plt_address_for_local(object, place.r_sym)));
          psymval = &plt_value;
        }
    }
  else if (gsym->use_plt_offset(flags))
    {
      // use_plt_offset decides from the reference flags, so a call and a data reference to the
      // same global can resolve differently.
      plt_value.set_output_value(static_cast<Address>(target->plt_address_for_global(gsym)));
      psymval = &plt_value;
    }

  // S + A, wide enough to see an x32 value leave its 32 bits.
  auto s_plus_a = [&]() -> uint64_t {
    // On x86-64, or when the value is not a plain output value, the symbol value adds the addend
    // itself. On x32 the sum is made here in 64 bits: S 0xfffffff0 plus A 0x20 gives 0x100000010,
    // which R_X86_64_32 reports, where 32-bit arithmetic would have wrapped to 0x10.
    if (size == 64 || !psymval->has_output_value())
      return static_cast<uint64_t>(psymval->value(object, static_cast<Address>(addend)));
    return static_cast<uint64_t>(psymval->value(object, 0)) + static_cast<uint64_t>(addend);
  };
  // The scan read the opcode before the field in the input; another
  // relocation over those bytes can make this pass see a different one and
  // want a GOT entry the scan did not make.
  auto got_entry = [&](unsigned int got_type) -> uint64_t {
    // A global keeps its GOT offset on the symbol and a local keeps it on its object by index; a
    // missing GOT section counts as no entry.
    typename Target_type::Got* got = target->got_section();
    const bool has_entry = got != nullptr
                           && (gsym != nullptr
                                 ? gsym->has_got_offset(got_type)
                                 : object->local_has_got_offset(place.r_sym, got_type, 0));
    // A null object makes the call below end the link with a request for a full relink. Otherwise
    // the error is reported and 0 is returned, so the caller still stores a value and the section
    // goes on.
    if (!has_entry)
      {
        if (object == nullptr)
          report_missing_update_entry(gsym);
        report_error_at_location(context, place.relnum, place.r_offset,
                                 _("relocation needs a GOT entry that was not made for it"));
        return 0;
      }
    // Entry address is the GOT section's address plus the symbol's offset in it.
    return got->address()
           + (gsym != nullptr ? gsym->got_offset(got_type)
                              : object->local_got_offset(place.r_sym, got_type, 0));
  };
  // The GOT base is the start of .got.plt; its absence is treated as unreachable for the types
  // that use it.
  auto got_base = [&]() -> uint64_t {
    if (target->got_plt_section() == nullptr)
      quarn_unreachable();
    return target->got_plt_section()->address();
  };
  // G relative to the GOT base (.got lies just before .got.plt).
  auto got_offset = [&](unsigned int got_type) -> uint64_t {
    // Negative for an entry in .got: entry 0x602010 with base 0x602018 gives -8 as a 64-bit wrap,
    // and GOT32 then stores 0xfffffff8.
    return got_entry(got_type) - got_base();
  };

  switch (r_type)
    {
    // Field size zero: nothing is written.
    case elf::R_X86_64_NONE:
    case elf::R_X86_64_GNU_VTINHERIT:
    case elf::R_X86_64_GNU_VTENTRY:
      break;

    case elf::R_X86_64_64:
      // On x32 the 64-bit field receives the value cut to 32 bits and zero-extended, so its upper
      // word is zero.
      this->store(place, view, 64, size == 64 ? s_plus_a() : static_cast<uint32_t>(s_plus_a()),
                  X86_64_CHECK_NONE);
      break;

    case elf::R_X86_64_PC32:
    case elf::R_X86_64_PC32_BND:
    case elf::R_X86_64_PLT32:
    case elf::R_X86_64_PLT32_BND:
      // PLT32 uses the same formula as PC32, because S is already the PLT address when one was
      // required. S + A of 0x401100 at P 0x401000 stores 0x100.
      this->store(place, view, 32, s_plus_a() - address, X86_64_CHECK_SIGNED);
      break;

    case elf::R_X86_64_GOT32:
      // The entry's offset from the GOT base plus A, with no overflow test.
      this->store(place, view, 32, got_offset(X86_64_GOT_STANDARD) + addend, X86_64_CHECK_NONE);
      break;

    case elf::R_X86_64_GOTPCREL:
    case elf::R_X86_64_GOTPCRELX:
    case elf::R_X86_64_REX_GOTPCRELX:
      {
        // offset >= 2 keeps view[-2] and view[-1], the two bytes before the field, inside the
        // section.
        const bool relax = Target_type::may_relax_got() && place.offset >= 2;
        // IFUNC symbols are never relaxed; their accesses keep going through the GOT entry.
        const bool ifunc = gsym != nullptr ? gsym->type() == elf::STT_GNU_IFUNC
                                           : psymval->is_ifunc_symbol();
        // If the opcode byte two before the field is 0x8b, it becomes 0x8d and the field gets S +
        // A - P instead of the entry's address. The instruction then takes the symbol's address
        // itself and reads no GOT entry.
        if (relax && view[-2] == 0x8b && !ifunc
            && (gsym == nullptr || x86_64_global_load_relaxable(gsym)))
          {
            view[-2] = 0x8d;
            x86_64_store32(view, s_plus_a() - address);
            break;
          }
        // Branch relaxation applies only to GOTPCRELX against a global whose branch can be made
        // direct, and only when the byte two before the field is 0xff.
        if (relax && r_type == elf::R_X86_64_GOTPCRELX && gsym != nullptr
            && x86_64_global_branch_relaxable(gsym) && view[-2] == 0xff)
          {
            if (view[-1] == 0x15)
              {
                // call *foo@GOTPCREL(%rip) -> addr32 call foo
                view[-2] = 0x67;
                // The field keeps its place, so S + A - P is unchanged.
                view[-1] = 0xe8;
                // Same P as the original field, so the distance is unchanged.
                this->store(place, view, 32, s_plus_a() - address, X86_64_CHECK_SIGNED);
                break;
              }
            // The jump form moves its field one byte earlier and writes a filler at view[3], so
            // offset + 4 must lie within the view.
            if (view[-1] == 0x25 && place.offset + 4 <= this->view_size_)
              {
                // jmp *foo@GOTPCREL(%rip) -> jmp foo; nop
                view[-2] = 0xe9;
                // The field now starts at view - 1, one byte before the relocation's P, so 1 is
                // added: a distance of 0x100 from P becomes 0x101 from the new field.
                this->store(place, view - 1, 32, s_plus_a() - address + 1, X86_64_CHECK_SIGNED);
                // Fills the byte freed by the shorter jump encoding.
                view[3] = 0x90;
                break;
              }
          }
        // Without relaxation: G + A - P, the entry's address relative to the field, as a signed
        // 32-bit value.
        this->store(place, view, 32, got_entry(X86_64_GOT_STANDARD) + addend - address,
                    X86_64_CHECK_SIGNED);
        break;
      }

    case elf::R_X86_64_32:
      // Zero-extended field: 0 to 0xffffffff fit, and 0x100000000 is reported.
      this->store(place, view, 32, s_plus_a(), X86_64_CHECK_UNSIGNED);
      break;

    case elf::R_X86_64_32S:
      // Sign-extended field: -0x80000000 to 0x7fffffff fit.
      this->store(place, view, 32, s_plus_a(), X86_64_CHECK_SIGNED);
      break;

    case elf::R_X86_64_16:
      // Bitfield accepts -0x8000 to 0xffff, so a value fits if either a signed or an unsigned
      // reading can hold it.
      this->store(place, view, 16, s_plus_a(), X86_64_CHECK_BITFIELD);
      break;

    case elf::R_X86_64_8:
      // Same rule in 8 bits: -0x80 to 0xff.
      this->store(place, view, 8, s_plus_a(), X86_64_CHECK_BITFIELD);
      break;

    case elf::R_X86_64_PC16:
      this->store(place, view, 16, s_plus_a() - address, X86_64_CHECK_SIGNED);
      break;

    case elf::R_X86_64_PC8:
      this->store(place, view, 8, s_plus_a() - address, X86_64_CHECK_SIGNED);
      break;

    case elf::R_X86_64_PC64:
      // A 64-bit field needs no overflow test.
      this->store(place, view, 64, s_plus_a() - address, X86_64_CHECK_NONE);
      break;

    case elf::R_X86_64_GOTOFF64:
      // S + A relative to the GOT base.
      this->store(place, view, 64, s_plus_a() - got_base(), X86_64_CHECK_NONE);
      break;

    case elf::R_X86_64_GOTPC32:
      // GOT base + A - P: base 0x602000, A 2 and P 0x401000 give 0x201002.
      this->store(place, view, 32, got_base() + addend - address, X86_64_CHECK_SIGNED);
      break;

    case elf::R_X86_64_GOT64:
    case elf::R_X86_64_GOTPLT64:
      // GOTPLT64 also uses the standard GOT entry's offset.
      this->store(place, view, 64, got_offset(X86_64_GOT_STANDARD) + addend, X86_64_CHECK_NONE);
      break;

    case elf::R_X86_64_GOTPCREL64:
      // The 64-bit form of the GOTPCREL value, with no relaxation.
      this->store(place, view, 64, got_entry(X86_64_GOT_STANDARD) + addend - address,
                  X86_64_CHECK_NONE);
      break;

    case elf::R_X86_64_GOTPC64:
      this->store(place, view, 64, got_base() + addend - address, X86_64_CHECK_NONE);
      break;

    case elf::R_X86_64_PLTOFF64:
      // S is already the PLT address when the symbol needs one, so this gives the PLT entry's
      // offset from the GOT base.
      this->store(place, view, 64, s_plus_a() - got_base(), X86_64_CHECK_NONE);
      break;

    case elf::R_X86_64_DTPOFF64:
    case elf::R_X86_64_TLSGD:
    case elf::R_X86_64_TLSLD:
    case elf::R_X86_64_DTPOFF32:
    case elf::R_X86_64_GOTTPOFF:
    case elf::R_X86_64_TPOFF32:
    case elf::R_X86_64_GOTPC32_TLSDESC:
    case elf::R_X86_64_TLSDESC_CALL:
      // relocate_tls may rewrite the code around the field and set skip_call_.
      this->relocate_tls(place, target, output_section, r_type, psymval, addend, view, address);
      break;

    case elf::R_X86_64_COPY:
    case elf::R_X86_64_GLOB_DAT:
    case elf::R_X86_64_JUMP_SLOT:
    case elf::R_X86_64_RELATIVE:
    case elf::R_X86_64_DTPMOD64:
    case elf::R_X86_64_TPOFF64:
    case elf::R_X86_64_TLSDESC:
    case elf::R_X86_64_IRELATIVE:
      // These are dynamic relocation types; in an input object they are reported and nothing is
      // stored.
      report_error_at_location(context, relnum, place.r_offset,
                               _("unexpected reloc %u in object file"), r_type);
      break;

    default:
      // Unknown types are reported, and relocate still returns true.
      report_error_at_location(context, relnum, place.r_offset, _("unsupported reloc %u"),
                               r_type);
      break;
    }
  return true;
}

// Chooses between the TLS model of the input and the cheaper model that optimize_tls_reloc picks.
// It either stores the value for the kept model or rewrites the instruction sequence in place,
// using the section's whole view.
template<int size>
void
X86_64_relocator<size>::relocate_tls(const Place& place, Target_type* target,
                                     Output_section* output_section, unsigned int r_type,
                                     const Local_symbol_value<size>* psymval, int64_t addend,
                                     unsigned char* view, uint64_t address)
{
  const Relocate_context<size, false>* context = place.context;
  Sized_relobj_file<size, false>* object = context->object;
  const Sized_symbol<size>* gsym = place.gsym;
  const Output_layout* layout = context->layout;
  Program_segment* tls = layout->tls_segment();

  // s excludes the addend and serves the rewrites to local exec; sa includes it and serves DTPOFF
  // and TPOFF32.
  const uint64_t s = static_cast<uint64_t>(psymval->value(object, 0));
  const uint64_t sa = s + static_cast<uint64_t>(addend);

  // A global is final when its value is known at link time; a local is final unless the output is
  // shared.
  bool is_final = gsym != nullptr ? gsym->link_time_value_known() : !opts().shared();
  // X86_64_TLS_NONE means the model of the input is kept.
  X86_64_tls_optimization t = Target_type::optimize_tls_reloc(is_final, r_type);
  // An update applies a stored relocation again without its output
  // section; the previous link accepted it, so it lies in code.
  const bool in_code
      = output_section == nullptr || (output_section->flags() & elf::SHF_EXECINSTR) != 0;
  // Outside code the instructions cannot be rewritten, so the sequence types keep their model;
  // DTPOFF checks in_code on its own.
  if (!in_code && t != X86_64_TLS_NONE
      && (r_type == elf::R_X86_64_TLSGD || r_type == elf::R_X86_64_TLSLD
          || r_type == elf::R_X86_64_GOTPC32_TLSDESC || r_type == elf::R_X86_64_TLSDESC_CALL))
    t = X86_64_TLS_NONE;

  // The local-exec forms need the TLS segment.
  auto tls_memsz = [&](bool* ok) -> uint64_t {
    // The local-exec offsets are taken from the end of the TLS segment, so its size in memory is
    // subtracted from S.
    if (tls != nullptr)
      {
        *ok = true;
        return tls->memsz();
      }
    *ok = false;
    // A link without a TLS segment is only expected after errors have already been reported, or
    // for an undefined symbol that is itself reported; any other case is treated as unreachable.
    if (link_diagnostics()->error_count() == 0
        && !(gsym != nullptr && should_report_undefined(gsym)))
      quarn_unreachable();
    return 0;
  };
  // A sequence outside code keeps its model, but the scan, which only
  // sees the type, made no GOT entry for it: such input is reported. In
  // code, only a scan that refused the relocation leaves it without one.
  bool missing_entry = false;
  // In an update this ends the link. Outside code it marks the entry as missing, so the stores are
  // skipped and the message at the end names the section. In code it is only expected after
  // earlier errors.
  auto no_entry = [&]() {
    if (object == nullptr)
      report_missing_update_entry(gsym);
    if (!in_code)
      missing_entry = true;
    else if (link_diagnostics()->error_count() == 0)
      quarn_unreachable();
  };
  // Descriptor entries are addressed from their own section and all other TLS entries from the GOT
  // section.
  auto got_entry = [&](unsigned int got_type) -> uint64_t {
    unsigned int off;
    if (gsym != nullptr ? !gsym->has_got_offset(got_type)
                        : !object->local_has_got_offset(place.r_sym, got_type, 0))
      {
        no_entry();
        return 0;
      }
    if (gsym != nullptr)
      off = gsym->got_offset(got_type);
    else
      off = object->local_got_offset(place.r_sym, got_type, 0);
    return (got_type == X86_64_GOT_TLS_DESC ? target->got_tlsdesc_section()
                                            : target->got_section())->address()
           + off;
  };

  const bool x32 = size == 32;
  bool ok;
  switch (r_type)
    {
    case elf::R_X86_64_DTPOFF64:
    case elf::R_X86_64_DTPOFF32:
      {
        // Under a move to local exec, in code, the offset within the module's block becomes sa -
        // memsz: sa 0x10 with memsz 0x40 gives -0x30.
        uint64_t v = sa;
        if (t == X86_64_TLS_TO_LOCAL_EXEC && in_code)
          {
            uint64_t memsz = tls_memsz(&ok);
            if (!ok)
              return;
            v = sa - memsz;
          }
        // Neither width is tested for overflow; on x32 the 64-bit field gets the value cut to 32
        // bits.
        if (r_type == elf::R_X86_64_DTPOFF32)
          this->store(place, view, 32, v, X86_64_CHECK_NONE);
        else
          this->store(place, view, 64, x32 ? static_cast<uint32_t>(v) : v, X86_64_CHECK_NONE);
        return;
      }

    case elf::R_X86_64_TLSGD:
      if (t == X86_64_TLS_NONE)
        {
          // The model is kept: the field gets the pair entry relative to P, unless no_entry found
          // the entry missing.
          const uint64_t entry = got_entry(X86_64_GOT_TLS_PAIR);
          if (!missing_entry)
            this->store(place, view, 32, entry + addend - address, X86_64_CHECK_SIGNED);
          break;
        }
      {
        // leaq foo@tlsgd(%rip), %rdi; call __tls_get_addr (data16 prefixed
        // on x86-64) -> movq %fs:0, %rax; leaq/addq ...
        const uint64_t before = x32 ? 3 : 4;
        // The new code covers BEFORE bytes before the field and 12 after it, which includes the
        // following call: 4 + 12 on x86-64 and 3 + 12 on x32.
        if (!this->in_view(place, before, 12))
          return;
        // On x32 the lead-in is one byte shorter, so the comparison starts one byte into lea64.
        static const unsigned char lea64[] = { 0x66, 0x48, 0x8d, 0x3d };
        static const unsigned char call_plt[] = { 0x66, 0x66, 0x48, 0xe8 };
        static const unsigned char call_got[] = { 0x66, 0x48, 0xff };
        this->expect(place, -static_cast<int64_t>(before), lea64 + (x32 ? 1 : 0), before);
        // The call after the field may take the direct form, 4 bytes matched, or the GOT form, 3
        // bytes; when neither matches, the error is reported against the direct form.
        if (!(std::memcmp(this->view_ + place.offset + 4, call_plt, 4) == 0
              || std::memcmp(this->view_ + place.offset + 4, call_got, 3) == 0))
          this->expect(place, 4, call_plt, 4);
        unsigned char* p = this->view_ + place.offset - before;
        static const unsigned char le64[] = { 0x64, 0x48, 0x8b, 0x04, 0x25, 0, 0, 0, 0,
                                              0x48, 0x8d, 0x80 };
        static const unsigned char ie64[] = { 0x64, 0x48, 0x8b, 0x04, 0x25, 0, 0, 0, 0,
                                              0x48, 0x03, 0x05 };
        static const unsigned char le32[] = { 0x64, 0x8b, 0x04, 0x25, 0, 0, 0, 0,
                                              0x48, 0x8d, 0x80 };
        static const unsigned char ie32[] = { 0x64, 0x8b, 0x04, 0x25, 0, 0, 0, 0,
                                              0x48, 0x03, 0x05 };
        // The new instructions fill n bytes from p and the 32-bit field follows at p + n, which is
        // offset + 8 on both targets: offset - 4 + 12 and offset - 3 + 11.
        const size_t n = x32 ? 11 : 12;
        if (t == X86_64_TLS_TO_LOCAL_EXEC)
          {
            uint64_t memsz = tls_memsz(&ok);
            if (!ok)
              return;
            std::memcpy(p, x32 ? le32 : le64, n);
            // Local exec: the field becomes S - memsz, the offset from the thread pointer.
            x86_64_store32(p + n, s - memsz);
          }
        else
          {
            // Initial exec: the new field sits at offset + 8, so its P is address + 8, and it
            // points at the GOT offset entry.
            std::memcpy(p, x32 ? ie32 : ie64, n);
            // The field ends 8 bytes after P.
            x86_64_store32(p + n, got_entry(X86_64_GOT_TLS_OFFSET) + addend - (address + 8));
          }
        // The call has been overwritten; relocate drops its relocation, which must be the next
        // one.
        this->skip_call_ = true;
        return;
      }

    case elf::R_X86_64_TLSLD:
      if (t == X86_64_TLS_NONE)
        {
          // -1U means no module-index entry was made.
          const unsigned int pair = target->got_mod_index_offset();
          if (pair == -1U)
            {
              no_entry();
              break;
            }
          // The model is kept: the module-index entry relative to P, signed 32-bit.
          this->store(place, view, 32, target->got_section()->address() + pair + addend - address,
                      X86_64_CHECK_SIGNED);
          return;
        }
      {
        // leaq foo@tlsld(%rip), %rdi; call __tls_get_addr -> movq %fs:0, %rax
        if (!this->in_view(place, 3, 9))
          return;
        // Checked against the lea form in front of the field; a mismatch is reported through
        // expect.
        static const unsigned char lea[] = { 0x48, 0x8d, 0x3d };
        this->expect(place, -3, lea, 3);
        // The byte four past the field tells a direct call from one through the GOT. The indirect
        // call is one byte longer, so its replacement is 13 bytes and needs 10 after the field,
        // where 3 + 9 covers the 12-byte form.
        const unsigned char call = this->view_[place.offset + 4];
        if (call != 0xe8 && call != 0xff)
          {
            static const unsigned char e8 = 0xe8;
            this->expect(place, 4, &e8, 1);
          }
        unsigned char* p = this->view_ + place.offset - 3;
        static const unsigned char e8_64[] = { 0x66, 0x66, 0x66, 0x64, 0x48, 0x8b,
                                               0x04, 0x25, 0, 0, 0, 0 };
        static const unsigned char ff_64[] = { 0x66, 0x66, 0x66, 0x66, 0x64, 0x48, 0x8b,
                                               0x04, 0x25, 0, 0, 0, 0 };
        static const unsigned char e8_32[] = { 0x0f, 0x1f, 0x40, 0x00, 0x64, 0x8b,
                                               0x04, 0x25, 0, 0, 0, 0 };
        static const unsigned char ff_32[] = { 0x66, 0x0f, 0x1f, 0x40, 0x00, 0x64, 0x8b,
                                               0x04, 0x25, 0, 0, 0, 0 };
        // The longer form is checked again because the first in_view proved only 9 bytes after the
        // field.
        if (call == 0xff)
          {
            if (!this->in_view(place, 3, 10))
              return;
            std::memcpy(p, x32 ? ff_32 : ff_64, 13);
          }
        else
          std::memcpy(p, x32 ? e8_32 : e8_64, 12);
        // The call has been overwritten; relocate drops its relocation, which must be next.
        this->skip_call_ = true;
        return;
      }

    case elf::R_X86_64_GOTTPOFF:
      {
        // An undefined TLS symbol in an executable, not a shared or relocatable output, is given
        // the local-exec form using S itself, with no segment size subtracted.
        const bool undefined_exec = gsym != nullptr && gsym->is_undefined()
                                    && !opts().shared() && !opts().relocatable();
        if (t == X86_64_TLS_TO_LOCAL_EXEC || undefined_exec)
          {
            // Three bytes before the field hold the prefix, opcode and register byte; four after
            // are the field.
            if (!this->in_view(place, 3, 4))
              return;
            uint64_t value = s;
            if (!undefined_exec)
              {
                uint64_t memsz = tls_memsz(&ok);
                if (!ok)
                  return;
                value = s - memsz;
              }
            unsigned char* p = this->view_ + place.offset;
            unsigned char rex = p[-3];
            const unsigned char op = p[-2];
            // The destination register is taken from bits 3 to 5 of the byte before the field.
            const unsigned char reg = (p[-1] >> 3) & 7;
            // x32 code may carry two further prefixes; any other prefix or opcode is reported
            // against the form in mov.
            const bool rex_ok = rex == 0x48 || rex == 0x4c || (x32 && (rex == 0x40 || rex == 0x44));
            if (!rex_ok || (op != 0x8b && op != 0x03))
              {
                static const unsigned char mov[] = { 0x48, 0x8b };
                this->expect(place, -3, mov, 2);
              }
            // The prefix changes because the register moves to another part of the encoding.
            // restore_input_code undoes each mapping: +3 for the two forms below, -1 for the leaq
            // form.
            if (op == 0x8b)
              {
                // movq foo@gottpoff(%rip), %reg -> movq $foo@tpoff, %reg
                if (rex == 0x4c)
                  rex = 0x49;
                else if (rex == 0x44)
                  rex = 0x41;
                p[-3] = rex;
                p[-2] = 0xc7;
                p[-1] = static_cast<unsigned char>(0xc0 | reg);
              }
            else if (reg == 4)
              {
                // addq foo@gottpoff(%rip), %rsp/%r12 -> addq $foo@tpoff, %reg
                if (rex == 0x4c)
                  rex = 0x49;
                else if (rex == 0x44)
                  rex = 0x41;
                p[-3] = rex;
                p[-2] = 0x81;
                p[-1] = static_cast<unsigned char>(0xc0 | reg);
              }
            else
              {
                // addq foo@gottpoff(%rip), %reg -> leaq foo@tpoff(%reg), %reg
                if (rex == 0x4c)
                  rex = 0x4d;
                else if (rex == 0x44)
                  rex = 0x45;
                p[-3] = rex;
                p[-2] = 0x8d;
                // The register appears twice in the new byte, as base and as destination.
                p[-1] = static_cast<unsigned char>(0x80 | reg | (reg << 3));
              }
            // The rewritten instruction takes the value as an immediate or a displacement in the
            // same field.
            x86_64_store32(p, value);
            return;
          }
        if (t == X86_64_TLS_NONE)
          {
            // The model is kept: the GOT offset entry relative to P.
            this->store(place, view, 32, got_entry(X86_64_GOT_TLS_OFFSET) + addend - address,
                        X86_64_CHECK_SIGNED);
            return;
          }
        // Moving GOTTPOFF to any other model is not handled.
        report_error_at_location(context, place.relnum, place.r_offset,
                                 _("unsupported reloc type %u"), r_type);
        return;
      }

    case elf::R_X86_64_TPOFF32:
      {
        // Always thread-pointer relative here, whatever the model: sa - memsz as a signed 32-bit
        // value.
        uint64_t memsz = tls_memsz(&ok);
        if (!ok)
          return;
        this->store(place, view, 32, sa - memsz, X86_64_CHECK_SIGNED);
        return;
      }

    case elf::R_X86_64_GOTPC32_TLSDESC:
      if (t == X86_64_TLS_NONE)
        {
          // The model is kept: the descriptor entry relative to P, skipped when no_entry found it
          // missing.
          const uint64_t entry = got_entry(X86_64_GOT_TLS_DESC);
          if (!missing_entry)
            this->store(place, view, 32, entry + addend - address, X86_64_CHECK_SIGNED);
          break;
        }
      {
        // leaq foo@tlsdesc(%rip), %rax -> movq $foo@tpoff, %rax or
        // movq foo@gottpoff(%rip), %rax
        if (!this->in_view(place, 3, 4))
          return;
        // Three bytes before the field hold the prefix, opcode and register byte of the lea.
        unsigned char* p = this->view_ + place.offset;
        static const unsigned char lea[] = { 0x48, 0x8d, 0x05 };
        static const unsigned char lea32[] = { 0x40, 0x8d, 0x05 };
        // x32 code may use a different prefix byte; any other bytes are checked against the 0x48
        // form.
        if (!(x32 && std::memcmp(p - 3, lea32, 3) == 0))
          this->expect(place, -3, lea, 3);
        if (t == X86_64_TLS_TO_LOCAL_EXEC)
          {
            uint64_t memsz = tls_memsz(&ok);
            if (!ok)
              return;
            // Local exec: the opcode and register byte change and the field gets S - memsz as an
            // immediate.
            p[-2] = 0xc7;
            p[-1] = 0xc0;
            x86_64_store32(p, s - memsz);
          }
        else
          {
            // Initial exec: only the opcode changes, so the field keeps its place and P, and it
            // points at the GOT offset entry.
            p[-2] = 0x8b;
            x86_64_store32(p, got_entry(X86_64_GOT_TLS_OFFSET) + addend - address);
          }
        return;
      }

    case elf::R_X86_64_TLSDESC_CALL:
      // The model is kept: the call stays and nothing is patched.
      if (t == X86_64_TLS_NONE)
        return;
      {
        // call *foo@tlscall(%rax) -> xchg %ax, %ax
        if (!this->in_view(place, 0, 2))
          return;
        static const unsigned char call[] = { 0xff, 0x10 };
        static const unsigned char call32[] = { 0x67, 0xff, 0x10 };
        unsigned char* p = this->view_ + place.offset;
        // The three-byte x32 form is tried first; offset + 3 is tested here because in_view proved
        // only two bytes.
        if (x32 && place.offset + 3 <= this->view_size_ && std::memcmp(p, call32, 3) == 0)
          {
            p[0] = 0x0f;
            p[1] = 0x1f;
            p[2] = 0x00;
            return;
          }
        // Anything other than the two-byte call is reported before the bytes are overwritten.
        this->expect(place, 0, call, 2);
        p[0] = 0x66;
        p[1] = 0x90;
        return;
      }

    default:
      break;
    }
  // Reached only by break. A missing entry outside code gets its own message; TLSGD, TLSLD and
  // GOTPC32_TLSDESC also arrive here from their kept-model paths and are not reported again.
  if (missing_entry)
    report_error_at_location(context, place.relnum, place.r_offset,
                             _("unsupported reloc %u outside executable code"), r_type);
  else if (r_type != elf::R_X86_64_TLSGD && r_type != elf::R_X86_64_TLSLD
           && r_type != elf::R_X86_64_GOTPC32_TLSDESC)
    report_error_at_location(context, place.relnum, place.r_offset, _("unsupported reloc %u"),
                             r_type);
}

// Sections the target has already reported are skipped; the rest go through the generic loop with
// this relocator, reading RELA entries.
template<int size>
void
Target_x86_64<size>::relocate_section(const Relocate_context<size, false>* context,
                                      unsigned int sh_type, const unsigned char* prelocs,
                                      size_t reloc_count, Output_section* output_section,
                                      bool offsets_need_mapping, unsigned char* view,
                                      Address address, uint64_t view_size,
                                      const Reloc_symbol_redirects* redirects)
{
  if (skip_reported_rel_section(sh_type))
    return;
  quarn::relocate_section<size, false, Target_x86_64<size>, X86_64_relocator<size>,
                          elf::SHT_RELA>(context, this, prelocs, reloc_count, output_section,
                                         offsets_need_mapping, view, address, view_size,
                                         redirects);
}

// The template bodies live in this file, so both the x86-64 and x32 forms are instantiated here.
template void Target_x86_64<64>::relocate_section(const Relocate_context<64, false>*,
                                                  unsigned int, const unsigned char*, size_t,
                                                  Output_section*, bool, unsigned char*,
                                                  Target_x86_64<64>::Address, uint64_t,
                                                  const Reloc_symbol_redirects*);
template void Target_x86_64<32>::relocate_section(const Relocate_context<32, false>*,
                                                  unsigned int, const unsigned char*, size_t,
                                                  Output_section*, bool, unsigned char*,
                                                  Target_x86_64<32>::Address, uint64_t,
                                                  const Reloc_symbol_redirects*);


// An update applies a stored relocation to what the previous link wrote,
// where the instructions around the place may already be rewritten for a
// cheaper TLS model. Applied to those, the rewrite would fail or keep a
// model that no longer holds; so the instructions of the input are put
// back first, as the rewritten forms are unambiguous: code as compilers
// emit it for these relocations never holds them. (Incremental links keep
// GOT loads as they are.) Answers false when the relocation is to be left
// out: the call of __tls_get_addr is gone with the sequence that replaced
// it.
template<int size>
bool
Target_x86_64<size>::restore_input_code(unsigned int r_type, const Global_symbol* symbol,
                                        unsigned char* view, uint64_t offset,
                                        uint64_t view_size) const
{
  const bool x32 = size == 32;
  unsigned char* p = view + offset;
  // Tests, without unsigned wrap, that BEFORE bytes come before the field and AFTER bytes follow
  // it.
  auto room = [&](uint64_t before, uint64_t after) {
    return offset >= before && view_size - offset >= after;
  };
  switch (r_type)
    {
    // A dropped call is recognised when neither call form sits before the field and the symbol is
    // __tls_get_addr; returning false leaves it out again.
    case elf::R_X86_64_PC32:
    case elf::R_X86_64_PLT32:
    case elf::R_X86_64_GOTPCRELX:
      // No call before the field: a TLS sequence took its place.
      if (room(2, 0) && p[-1] != 0xe8 && !(p[-2] == 0xff && p[-1] == 0x15)
          && std::strcmp(symbol->name(), "__tls_get_addr") == 0)
        return false;
      break;

    case elf::R_X86_64_GOTTPOFF:
      {
        // movq $foo@tpoff, %reg; addq $foo@tpoff, %reg; leaq foo@tpoff(%reg), %reg:
        // movq or addq foo@gottpoff(%rip), %reg.
        if (!room(3, 4))
          break;
        unsigned char rex = p[-3];
        const unsigned char op = p[-2];
        const unsigned char modrm = p[-1];
        // In the rewritten forms the register sits in the low three bits of the byte before the
        // field.
        const unsigned char reg = modrm & 7;
        if ((op == 0xc7 || op == 0x81) && (modrm & 0xf8) == 0xc0)
          {
            // +3 reverses the prefix change that relocate_tls made for these two forms.
            if (rex == 0x49 || rex == 0x41)
              rex = static_cast<unsigned char>(rex + 3);
            p[-2] = op == 0xc7 ? 0x8b : 0x03;
          }
        else if (op == 0x8d && modrm == (0x80 | reg | (reg << 3)))
          {
            // Reverses the +1 prefix change of the leaq form.
            if (rex == 0x4d || rex == 0x45)
              --rex;
            p[-2] = 0x03;
          }
        else
          break;
        p[-3] = rex;
        // Rebuilds the RIP-relative operand with the register moved back to bits 3 to 5.
        p[-1] = static_cast<unsigned char>(0x05 | (reg << 3));
        break;
      }

    case elf::R_X86_64_TLSGD:
      {
        // movq %fs:0, %rax; leaq/addq ...: leaq foo@tlsgd(%rip), %rdi; call
        // __tls_get_addr.
        const uint64_t before = x32 ? 3 : 4;
        static const unsigned char fs64[] = { 0x64, 0x48, 0x8b, 0x04, 0x25, 0, 0, 0, 0, 0x48 };
        static const unsigned char fs32[] = { 0x64, 0x8b, 0x04, 0x25, 0, 0, 0, 0, 0x48 };
        static const unsigned char lea64[] = { 0x66, 0x48, 0x8d, 0x3d };
        static const unsigned char call_plt[] = { 0x66, 0x66, 0x48, 0xe8 };
        static const unsigned char le[] = { 0x8d, 0x80 };
        static const unsigned char ie[] = { 0x03, 0x05 };
        // Eight bytes after the field cover the call bytes written back at p + 4.
        if (!room(before, 8))
          break;
        unsigned char* start = p - before;
        const size_t n = x32 ? 9 : 10;
        // Only the exact forms that relocate_tls writes match, so unchanged input passes through
        // as it is.
        if (starts_with(start, x32 ? fs32 : fs64, n)
            && (starts_with(start + n, le, 2) || starts_with(start + n, ie, 2)))
          {
            // Puts back the lea in front of the field, shortened by one byte on x32, and the
            // direct call after it.
            std::memcpy(start, lea64 + (x32 ? 1 : 0), before);
            std::memcpy(p + 4, call_plt, 4);
          }
        break;
      }

    case elf::R_X86_64_TLSLD:
      {
        // movq %fs:0, %rax with prefixes or a nop: leaq foo@tlsld(%rip),
        // %rdi; call __tls_get_addr, direct or through the GOT.
        static const unsigned char e8_64[] = { 0x66, 0x66, 0x66, 0x64, 0x48, 0x8b, 0x04, 0x25 };
        static const unsigned char ff_64[] = { 0x66, 0x66, 0x66, 0x66, 0x64, 0x48, 0x8b, 0x04 };
        static const unsigned char e8_32[] = { 0x0f, 0x1f, 0x40, 0x00, 0x64, 0x8b, 0x04, 0x25 };
        static const unsigned char ff_32[] = { 0x66, 0x0f, 0x1f, 0x40, 0x00, 0x64, 0x8b, 0x04 };
        static const unsigned char lea[] = { 0x48, 0x8d, 0x3d };
        // Eight bytes from start span 3 before and 5 after the field, and p[5] needs a sixth.
        if (!room(3, 6))
          break;
        unsigned char* start = p - 3;
        // The prefix bytes set the direct-call form apart from the GOT-call form, so the right
        // call bytes are put back.
        if (starts_with(start, x32 ? e8_32 : e8_64, 8))
          p[4] = 0xe8;
        else if (starts_with(start, x32 ? ff_32 : ff_64, 8))
          {
            p[4] = 0xff;
            p[5] = 0x15;
          }
        else
          break;
        // The lea goes back in front of the field; the call bytes were written above.
        std::memcpy(start, lea, 3);
        break;
      }

    case elf::R_X86_64_GOTPC32_TLSDESC:
      // movq $foo@tpoff, %rax or movq foo@gottpoff(%rip), %rax: leaq
      // foo@tlsdesc(%rip), %rax.
      if (room(3, 4) && ((p[-2] == 0xc7 && p[-1] == 0xc0) || (p[-2] == 0x8b && p[-1] == 0x05)))
        {
          // Both rewritten forms keep the field in place, so only the opcode and register byte are
          // changed back.
          p[-2] = 0x8d;
          p[-1] = 0x05;
        }
      break;

    case elf::R_X86_64_TLSDESC_CALL:
      // xchg %ax, %ax (nopl (%rax) for x32): call *foo@tlscall(%rax).
      if (room(0, 2) && p[0] == 0x66 && p[1] == 0x90)
        {
          // Puts back the two-byte indirect call.
          p[0] = 0xff;
          p[1] = 0x10;
        }
      else if (x32 && room(0, 3) && p[0] == 0x0f && p[1] == 0x1f && p[2] == 0x00)
        {
          // Puts back the three-byte x32 call.
          p[0] = 0x67;
          p[1] = 0xff;
          p[2] = 0x10;
        }
      break;

    default:
      break;
    }
  // true: the relocation is to be applied to the restored code.
  return true;
}

// The input instructions are put back first and the relocation is then applied like a fresh one
// through the generic single-relocation path; a dropped call of __tls_get_addr is skipped
// altogether.
template<int size>
void
Target_x86_64<size>::apply_relocation(const Relocate_context<size, false>* context,
                                      uint64_t r_offset, unsigned int r_type, int64_t r_addend,
                                      const Global_symbol* symbol, unsigned char* view,
                                      Address address, uint64_t view_size)
{
  if (!this->restore_input_code(r_type, symbol, view, r_offset, view_size))
    return;
  quarn::apply_relocation<size, false, Target_x86_64<size>, X86_64_relocator<size>>(
      context, this, r_offset, r_type, r_addend, symbol, view, address, view_size);
}

// Both the x86-64 and the x32 forms are instantiated here, beside the template body.
template void Target_x86_64<64>::apply_relocation(const Relocate_context<64, false>*, uint64_t,
                                                  unsigned int, int64_t, const Global_symbol*,
                                                  unsigned char*, Target_x86_64<64>::Address,
                                                  uint64_t);
template void Target_x86_64<32>::apply_relocation(const Relocate_context<32, false>*, uint64_t,
                                                  unsigned int, int64_t, const Global_symbol*,
                                                  unsigned char*, Target_x86_64<32>::Address,
                                                  uint64_t);

} // namespace quarn
