// Applying the relocations of PowerPC objects: the value of each type, its
// field and overflow check, the TLS sequences rewritten to the model the
// scan chose, and the TOC and GOT indirections shortened in place.
#include <cstring>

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
#include "linker/reloc/icf.h"
#include "linker/reloc/relocatable.h"
#include "linker/reloc/relocate.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/powerpc/powerpc.h"
#include "linker/targets/powerpc/powerpc-stubs.h"

namespace quarn
{

namespace
{

// The word written over instructions that rewritten sequences no longer need.
constexpr uint32_t nop = 0x60000000;

// The end of the relocation records the current relocate_section call
// walks, so that a relocation can look at the one after it.
thread_local const unsigned char* relocs_end = nullptr;

// How a field's value is checked. NONE never overflows. SIGNED and UNSIGNED check the signed or
// unsigned range of n bits. BITFIELD fails only when both checks fail. LOW_INSN is resolved by
// write_field from the instruction at the field.
enum Overflow_class
{
  OVF_NONE,
  OVF_SIGNED,
  OVF_UNSIGNED,
  OVF_BITFIELD,
  OVF_LOW_INSN
};

// Whether VALUE overflows an N-bit field under class OVF.
bool
overflows(uint64_t value, int n, Overflow_class ovf)
{
  // Example with n = 16, so limit = 0x10000. The value 0xffff passes the unsigned check but fails
  // the signed one (0x17fff >= limit). -0x8000 passes the signed check (it wraps to 0) but fails
  // the unsigned one. Both fit as a bitfield.
  if (ovf == OVF_NONE || n >= 64)
    return false;
  const uint64_t limit = uint64_t(1) << n;
  const bool sgn = value + (limit >> 1) >= limit;
  const bool uns = value >= limit;
  if (ovf == OVF_SIGNED)
    return sgn;
  if (ovf == OVF_UNSIGNED)
    return uns;
  return sgn && uns;
}

// Maps a type to its check. Some types are checked only on 64-bit. Type 3 uses the
// instruction-dependent check in executable sections and the bitfield check elsewhere.
Overflow_class
overflow_class(int size, unsigned int r_type, bool exec)
{
  switch (r_type)
    {
    case 2: case 7: case 8: case 9: case 10: case 11: case 12: case 13: case 18: case 23:
    case 56: case 58: case 61: case 63: case 95: case 101: case 128: case 132: case 133:
    case 134: case 135: case 144: case 145: case 146: case 147: case 148: case 149: case 150:
    case 151:
      return OVF_SIGNED;
    case 26: case 116: case 246:
      return size == 64 ? OVF_SIGNED : OVF_NONE;
    case 25:
      return OVF_BITFIELD;
    case 1: case 24:
      return size == 64 ? OVF_BITFIELD : OVF_NONE;
    case 3:
      return exec ? OVF_LOW_INSN : OVF_BITFIELD;
    case 14: case 33: case 47: case 69: case 74: case 79: case 83: case 87: case 91: case 249:
      return OVF_LOW_INSN;
    default:
      return OVF_NONE;
    }
}

} // namespace

// Decides from the primary opcode whether an instruction that carries a TOC-relative low part can
// have its base register replaced. Two opcodes are refused for TOC16_LO and GOT16_LO. Two others
// qualify only when bit 0 is clear.
bool
Powerpc_insn::toc_low_insn_rebasable(uint32_t insn, unsigned int r_type)
{
  switch (insn >> 26)
    {
    case 12: case 14: case 32: case 34: case 36: case 38: case 40: case 42: case 44: case 46:
    case 47: case 48: case 50: case 52: case 54: case 56: case 60:
      return true;
    case 57: case 61:
      return r_type != elf::R_PPC64_TOC16_LO && r_type != elf::R_PPC64_GOT16_LO;
    case 58: case 62:
      return (insn & 1) == 0;
    default:
      return false;
    }
}

// Turns an indexed access that uses REG as one of its two address registers into displacement form
// without REG. If REG sits in bits 11-15, the other two register fields stay in place. If it sits
// in bits 16-20, the field at 11-15 moves up to replace it. The result is 0 when REG is in neither
// field or the extended opcode is not recognized.
uint32_t
Powerpc_insn::tp_access_to_dform(uint32_t insn, unsigned int reg)
{
  uint32_t kept;
  if (((insn >> 11) & 0x1f) == reg)
    kept = insn & 0x03ff0000;
  else if (((insn >> 16) & 0x1f) == reg)
    kept = (insn & 0x03e00000) | ((insn << 5) & 0x001f0000);
  else
    return 0;
  if ((insn & 0x7fe) == 0x214)
    return 0x38000000 | kept;
  const uint32_t op = (insn >> 6) & 0x1f;
  if ((insn & 0x3e) == 0x2e && (op < 14 || (op >= 16 && op <= 23)))
    return ((32 + op) << 26) | kept;
  if ((insn & 0x6be) == 0x2a)
    return 0xe8000000 | ((((insn >> 6) & 4)) << 26) | ((insn >> 6) & 1) | kept;
  if ((insn & 0x7fe) == 0x2aa)
    return 0xe8000002 | kept;
  return 0;
}

bool
Powerpc_insn::fold_pcrel_access(uint64_t* pair, uint32_t* insn)
{
  const uint32_t i = *insn;
  const uint32_t x = static_cast<uint32_t>(*pair >> 21) & 0x1f;
  // The access must use the pair's target register as its base, and its primary opcode must be 32
  // to 62.
  if (((i >> 16) & 0x1f) != x || i < 0x80000000 || i >= 0xfc000000)
    return false;
  uint32_t prefix, suffix;
  const uint32_t r = i & 0x03e00000;
  switch (i >> 26)
    {
    case 32: case 34: case 36: case 38: case 40: case 42: case 44: case 48: case 50: case 52:
    case 54:
      // Each accepted access must have a zero displacement, since the merged instruction keeps
      // none of it. The pair's new displacement is written later by the caller.
      if ((i & 0xffff) != 0)
        return false;
      prefix = 0x06100000;
      suffix = i & 0xffe00000;
      break;
    case 56:
      if ((i & 0xffff) != 0)
        return false;
      prefix = 0x04100000;
      suffix = i & 0xffe00000;
      break;
    case 57:
      if ((i & 0xfffe) != 2)
        return false;
      prefix = 0x04100000;
      suffix = 0xa0000000 | (i & 3) << 26 | r;
      break;
    case 58:
      if ((i & 0xfffd) != 0)
        return false;
      prefix = 0x04100000;
      suffix = r | ((i & 2) != 0 ? 0xa4000000 : 0xe4000000);
      break;
    case 61:
      if ((i & 3) >= 2)
        {
          if ((i & 0xfffc) != 0)
            return false;
          prefix = 0x04100000;
          suffix = 0xb0000000 | (i & 3) << 26 | r;
        }
      else if ((i & 3) == 1)
        {
          if ((i & 0xfff0) != 0)
            return false;
          prefix = 0x04100000;
          suffix = 0xc8000000 | (i & 4) << 26 | ((i >> 3) & 1) << 26 | r;
        }
      else
        return false;
      break;
    case 62:
      if ((i & 0xfffd) != 0)
        return false;
      prefix = 0x04100000;
      suffix = r | ((i & 2) != 0 ? 0xf0000000 : 0xf4000000);
      break;
    default:
      return false;
    }
  *pair = (uint64_t(prefix) << 32) | suffix;
  *insn = nop;
  return true;
}

// Applies one section's records in order, relative to the view given by begin_section, and may
// rewrite instructions around a field. A TLS marker state carries from record to record, so a
// marker and its following __tls_get_addr call are checked together. end_section reports a marker
// left without its call.
template<int size, bool big_endian>
class Powerpc_relocator
{
 public:
  typedef Target_powerpc<size, big_endian> Target_type;
  typedef Powerpc_relobj<size, big_endian> Object_type;
  typedef typename elf::Elf_types<size>::Elf_Addr Address;
  typedef elf::Swap<32, big_endian> Insn;
  // The distance from an instruction word to its 16-bit field.
  static constexpr uint64_t d_offset = big_endian ? 2 : 0;

  // NOT_EXPECTED: no marker is pending. EXPECTED: a marker was left unchanged and its call must
  // come next. SKIP: the marker rewrote the sequence, so the call and its PLT-sequence records are
  // blanked. NORMAL: an ordinary record.
  enum Tls_state
  {
    TLS_NOT_EXPECTED,
    TLS_EXPECTED,
    TLS_SKIP,
    TLS_NORMAL
  };

  Powerpc_relocator()
    : state_(TLS_NOT_EXPECTED), marker_context_(nullptr), marker_relnum_(0), marker_offset_(0),
      view_(nullptr), view_address_(0), view_size_(0)
  {}

  // Records the whole section's contents. voff and insn_at bounds are computed against it, so this
  // must come before relocate for that section.
  void begin_section(unsigned char* view, uint64_t address, uint64_t size_)
  {
    this->view_ = view;
    this->view_address_ = address;
    this->view_size_ = size_;
  }

  // A marker still pending at the section's end never got its call.
  void end_section(const Relocate_context<size, big_endian>*)
  {
    if (this->state_ != TLS_NOT_EXPECTED)
      this->report_missing_call();
  }

  // References from the linker-managed tables into discarded code are
  // quietly zero.
  static Discard_policy discard_policy(const char* name)
  {
    if (size == 32 ? std::strcmp(name, ".fixup") == 0 || std::strcmp(name, ".got2") == 0
                   : std::strcmp(name, ".opd") == 0 || std::strcmp(name, ".toc") == 0
                         || std::strcmp(name, ".toc1") == 0)
      return DISCARD_USE_ZERO;
    return DISCARD_UNDECIDED;
  }

  // The number of bytes a type writes. It is 0 for types that write nothing, 8 for doublewords and
  // for 34-bit prefixed types (128 to 151 except 136 to 143), 4 for words and branch fields, and 2
  // for halfword fields. Types 73 and 78 write 8 bytes on 64-bit.
  static unsigned int reloc_field_size(unsigned int r_type)
  {
    switch (r_type)
      {
      case 0: case 67: case 253: case 254:
        return 0;
      case 38: case 43: case 44: case 51: case 117:
        return 8;
      case 1: case 2: case 7: case 8: case 9: case 10: case 11: case 12: case 13: case 18:
      case 23: case 24: case 26: case 37: case 107: case 108: case 109: case 116: case 118:
      case 119: case 120: case 121: case 122: case 123: case 246:
        return 4;
      default:
        if (r_type >= 128 && r_type <= 151 && !(r_type >= 136 && r_type <= 143))
          return 8;
        return size == 64 && (r_type == 73 || r_type == 78) ? 8 : 2;
      }
  }

  bool relocate(const Relocate_context<size, big_endian>* context, unsigned int sh_type,
                Target_type* target, Output_section* output_section, size_t relnum,
                const unsigned char* preloc, const Sized_symbol<size>* gsym,
                const Local_symbol_value<size>* psymval, unsigned char* view, Address address);

 private:
  // Writes VALUE into the field of R_TYPE at VIEW (the instruction holding
  // a halfword field at IVIEW) and reports overflow.
  bool write_field(const Relocate_context<size, big_endian>* context, Target_type* target,
                   size_t relnum, uint64_t r_offset, unsigned int r_type, uint64_t value,
                   unsigned char* view, unsigned char* iview, bool exec, bool undefined);

  // Reported at the marker's own location, not at the current record.
  void report_missing_call()
  {
    if (this->marker_context_ != nullptr)
      report_error_at_location(this->marker_context_, this->marker_relnum_,
                               this->marker_offset_,
                               _("missing expected __tls_get_addr call"));
  }

  // Every record resets the state. A __tls_get_addr call returns the previous state, or NORMAL
  // after an unchanged marker, so a call with no marker comes back NOT_EXPECTED and a call after a
  // rewritten marker comes back SKIP. Any other record arriving while a marker is pending reports
  // the missing call.
  Tls_state check_call(unsigned int r_type, const Global_symbol* gsym, Target_type* target)
  {
    const bool is_call
        = target->is_tls_get_addr(gsym)
          && (r_type == 10 || r_type == 18 || r_type == 29 || r_type == 30 || r_type == 31
              || r_type == 134 || r_type == 135 || (r_type >= 119 && r_type <= 122)
              || (size == 64 && (r_type == 116 || r_type == 60)));
    const Tls_state old = this->state_;
    this->state_ = TLS_NOT_EXPECTED;
    if (is_call && old != TLS_EXPECTED)
      return old;
    if (!is_call && old != TLS_NOT_EXPECTED)
      {
        this->report_missing_call();
        return TLS_EXPECTED;
      }
    return TLS_NORMAL;
  }

  // The instruction word at byte OFF of the view, when all four bytes are
  // inside it.
  unsigned char* insn_at(uint64_t off) const
  { return off <= this->view_size_ && this->view_size_ - off >= 4 ? this->view_ + off : nullptr; }

  Tls_state state_;
  // The marker_ fields keep the last marker's location for the missing-call error.
  const Relocate_context<size, big_endian>* marker_context_;
  size_t marker_relnum_;
  uint64_t marker_offset_;
  unsigned char* view_;
  uint64_t view_address_;
  uint64_t view_size_;
  // Set by relocate, and read by write_field for type 109, which has no target parameter of its
  // own.
  const Target_type* toc_save_target_ = nullptr;
  // The current relocation was sent to a stub.
  bool stub_value_ = false;

  // Sends a branch that cannot reach VALUE to its long-branch stub.
  void long_branch(const Relocate_context<size, big_endian>* context, Target_type* target,
                   unsigned int r_type, bool global, unsigned char other, Address address,
                   Address* value);
  // Restores the TOC pointer after a 64-bit call through a stub; false
  // when the relocation is done.
  bool restore_toc(const Relocate_context<size, big_endian>* context, Target_type* target,
                   size_t relnum, uint64_t r_offset, const Sized_symbol<size>* gsym,
                   bool localentry0, uint64_t voff, unsigned char* view, Address* value,
                   uint64_t addend);
};

// Redirects a branch that cannot reach *value, or needs the TOC-setting entry, to its entry in
// this section's stub table. Without a table or an entry the value is left unchanged. stub_value_
// is set only when a redirect happens.
template<int size, bool big_endian>
void
Powerpc_relocator<size, big_endian>::long_branch(const Relocate_context<size, big_endian>* context,
                                                 Target_type* target, unsigned int r_type,
                                                 bool global, unsigned char other,
                                                 Address address, Address* value)
{
  uint64_t max;
  switch (r_type)
    {
    case 11: case 12: case 13:
      max = 0x8000;
      break;
    case 10: case 18: case 23:
      max = 0x2000000;
      break;
    case 116:
      max = size == 64 ? 0x2000000 : 0;
      break;
    default:
      max = 0;
      break;
    }
  if (max == 0)
    return;
  // This is the same unsigned range test that make_stub used, so the entries searched for here are
  // the ones made during relaxation.
  const bool far = uint64_t(*value) - address + max >= 2 * max;
  const bool needs_toc = size == 64 && r_type == 116 && (global ? other > 35 : other > 32);
  if (!far && !needs_toc)
    return;
  const Stub_table<size, big_endian>* table
      = target->stub_table_for(context->object, context->data_section_index);
  if (table == nullptr)
    return;
  const Ppc_long_branch_entry* e = table->find_long_branch_stub(*value);
  if (e == nullptr)
    return;
  // A save/restore destination keeps its offset inside the routines but moves to the table's copy.
  // Example: copy at 0x10000400, section at 0x10200000, value 0x10200010 becomes 0x10000410.
  if (e->to_save_restore)
    *value += static_cast<Address>(table->save_restore_copy_address()
                                   - target->save_res_section()->address());
  else
    *value = static_cast<Address>(table->branch_stub_address(*e));
  this->stub_value_ = true;
}

// A 64-bit call through a stub must leave the TOC pointer restored after return. This happens when
// the word after the call can be rewritten. Otherwise the call is an error unless it stays within
// its own section or goes to __libc_start_main.
template<int size, bool big_endian>
bool
Powerpc_relocator<size, big_endian>::restore_toc(const Relocate_context<size, big_endian>* context,
                                                 Target_type* target, size_t relnum,
                                                 uint64_t r_offset, const Sized_symbol<size>* gsym,
                                                 bool localentry0, uint64_t voff,
                                                 unsigned char* view, Address* value,
                                                 uint64_t addend)
{
  // Nothing is needed when the stub's entry has localentry0 set, or when the call goes to
  // __tls_get_addr and its optimized symbol exists.
  if (localentry0
      || (target->tls_get_addr_opt_symbol() != nullptr && target->is_tls_get_addr(gsym)))
    return true;
  unsigned char* next = this->insn_at(voff + 4);
  // Only a call whose low bit is set is considered. The following word must be nop or one of two
  // other recognized words, and it is replaced with the ELFv2 or ELFv1 restoring word.
  if (next != nullptr && (Insn::readval(view) & 1) != 0)
    {
      const uint32_t insn = Insn::readval(next);
      if (insn == nop || insn == 0x4ffffb82 || insn == 0x4def7b82)
        {
          Insn::writeval(next, target->is_elfv2() ? 0xe8410018 : 0xe8410028);
          return true;
        }
    }
  if (std::strcmp(gsym->name(), "__libc_start_main") == 0)
    return true;
  // A call within its own section never leaves the TOC.
  Address code = *value;
  bool own = false;
  // A symbol defined in this object, after the ELFv1 descriptor is resolved to its code section,
  // needs no restore when it lies in the section being relocated.
  if (gsym->origin() == origin_object && gsym->object() == context->object)
    {
      own = true;
      bool is_ordinary;
      unsigned int shndx = gsym->shndx(&is_ordinary);
      code = static_cast<Address>(gsym->value() + addend);
      if (size == 64 && target->is_elfv1())
        {
          unsigned int dest = 0;
          if (target->symval_for_branch(context->symtab, gsym, Object_type::from(context->object),
                                        &code, &dest)
              && dest != 0)
            shndx = dest;
        }
      if (is_ordinary && shndx == context->data_section_index)
        return true;
    }
  report_error_at_location(context, relnum, r_offset,
                           _("call lacks nop, can't restore toc; recompile with -fPIC"));
  // An ELFv1 call to this object's own function goes to its code.
  if (own && target->is_elfv1())
    *value = code;
  return true;
}

// On ELFv1, moves a branch destination that points into an object's .opd to the code its
// descriptor names, following ICF folding. *dest_shndx receives the unfolded code section. It
// returns false only when that code section has no output place. Any destination outside .opd is
// left unchanged with true.
template<int size, bool big_endian>
bool
Target_powerpc<size, big_endian>::symval_for_branch(const Global_symbol_table* symtab,
                                                    const Sized_symbol<size>* gsym,
                                                    Powerpc_relobj<size, big_endian>* object,
                                                    Address* value,
                                                    unsigned int* dest_shndx) const
{
  *dest_shndx = 0;
  if (gsym != nullptr)
    {
      // Globals from dynamic objects or other sources keep their value. Other globals are looked
      // up in their defining object's .opd.
      if (gsym->origin() != origin_object || gsym->object() == nullptr
          || gsym->object()->is_dynamic())
        return true;
      object = Powerpc_relobj<size, big_endian>::from(static_cast<Relobj*>(gsym->object()));
    }
  const unsigned int opd = object->opd_shndx();
  if (opd == 0 || object->output_section(opd) == nullptr || object->output_offset_unknown(opd))
    return true;
  const uint64_t opd_addr = object->output_section(opd)->address()
                            + object->output_section_offset(opd);
  if (*value < opd_addr || *value >= opd_addr + object->section_size(opd))
    return true;
  const Powerpc_opd_entry* e = object->opd_entry(*value - opd_addr);
  if (e == nullptr || e->shndx == 0)
    return true;
  *dest_shndx = e->shndx;
  Relobj* code_obj = object;
  unsigned int code_shndx = e->shndx;
  if (symtab->section_was_folded(object, e->shndx))
    symtab->icf()->get_folded_section(object, e->shndx, &code_obj, &code_shndx);
  Output_section* os = code_obj->output_section(code_shndx);
  if (os == nullptr || code_obj->output_offset_unknown(code_shndx))
    return false;
  *value = static_cast<Address>(e->value + code_obj->output_section_offset(code_shndx)
                                + os->address());
  return true;
}

// Applies one record in six steps. First, TLS call checks. Then PLT stubs. Then special values and
// TLS model rewrites. Then per-type adjustment. Finally instruction tweaks and shortening of TOC,
// GOT and pc-relative sequences, before write_field stores the value. Several steps return early
// after writing the instruction themselves.
template<int size, bool big_endian>
bool
Powerpc_relocator<size, big_endian>::relocate(const Relocate_context<size, big_endian>* context,
                                              unsigned int, Target_type* target,
                                              Output_section* output_section, size_t relnum,
                                              const unsigned char* preloc,
                                              const Sized_symbol<size>* gsym,
                                              const Local_symbol_value<size>* psymval,
                                              unsigned char* view, Address address)
{
  elf::Rela<size, big_endian> reloc(preloc);
  unsigned int r_type = reloc.get_r_type();
  const unsigned int r_sym = reloc.get_r_sym();
  const uint64_t r_offset = reloc.get_r_offset();
  const uint64_t addend = static_cast<uint64_t>(reloc.get_r_addend());
  Object_type* object = Object_type::from(context->object);
  const Global_symbol_table* symtab = context->symtab;
  if (view == nullptr)
    return true;
  // Kept for write_field's type 109 handling.
  this->toc_save_target_ = target;

  if (gsym != nullptr)
    gsym = symtab->get_sized_symbol<size>(
        target->tls_call_symbol(const_cast<Sized_symbol<size>*>(gsym)));
  // The offset of the view within the section: instruction rewrites reach
  // a little before the field.
  const uint64_t voff = static_cast<uint64_t>(view - this->view_);
  // iview is the instruction whose halfword field VIEW points at. It is d_offset bytes earlier, or
  // null when that would fall before the section.
  unsigned char* iview = voff >= d_offset ? this->insn_at(voff - d_offset) : nullptr;

  // 1. The TLS resolver calls and their markers.
  const Tls_state tls = this->check_call(r_type, gsym, target);
  // A __tls_get_addr call that no marker announced is an error but is still relocated normally.
  if (tls == TLS_NOT_EXPECTED && target->is_tls_get_addr(gsym))
    report_error_at_location(context, relnum, r_offset,
                             _("__tls_get_addr call lacks marker reloc"));
  else if (tls == TLS_SKIP)
    {
      // After a rewritten marker, the resolver call's records are blanked. Types 119 and 121 nop
      // the word at the field itself; 29 to 31 and 60 nop the instruction holding the field.
      // 64-bit type 120 nops the word after it. The prefixed 134 and 135 get a fixed two-word
      // filler.
      if (r_type == 29 || r_type == 30 || r_type == 31 || r_type == 60 || r_type == 119
          || r_type == 121)
        {
          if (iview != nullptr)
            Insn::writeval(r_type == 119 || r_type == 121 ? view : iview, nop);
        }
      else if (r_type == 120 && size == 64)
        {
          if (unsigned char* next = this->insn_at(voff + 4))
            Insn::writeval(next, nop);
        }
      else if (r_type == 134 || r_type == 135)
        {
          Insn::writeval(view, 0x07000000);
          Insn::writeval(view + 4, 0);
        }
      return true;
    }

  // An IFUNC's address taken TOC-relative is loaded from the GOT word the
  // scan made for it: its addi becomes ld.
  if (size == 64 && gsym != nullptr && gsym->type() == elf::STT_GNU_IFUNC)
    if (const unsigned int got_type = ppc64_ifunc_toc_as_got(target->is_elfv2(), r_type))
      {
        // Only an instruction with primary opcode 14 can become the load. Its register fields are
        // kept.
        if (got_type == elf::R_PPC64_GOT16_DS || got_type == elf::R_PPC64_GOT16_LO_DS)
          {
            const uint32_t insn = iview != nullptr ? Insn::readval(iview) : 0;
            if ((insn >> 26) != 14)
              {
                report_error_at_location(context, relnum, r_offset,
                                         _("unsupported reloc %u for IFUNC symbol"), r_type);
                return true;
              }
            Insn::writeval(iview, (insn & 0x03ff0000) | 0xe8000000);
          }
        // From here the record is handled as the GOT type, so step 3 computes the IFUNC's
        // GOT-relative offset.
        r_type = got_type;
      }

  const int flags = target->reference_flags(r_type);
  const bool is_ifunc = gsym != nullptr ? gsym->type() == elf::STT_GNU_IFUNC
                                        : psymval->is_ifunc_symbol();
  // Types whose instructions form an inline PLT call sequence. These are rewritten or given the
  // PLT slot address, never a stub.
  const bool plt_seq = r_type == 29 || r_type == 30 || r_type == 31
                       || (size == 64 && r_type == 60) || r_type == 134 || r_type == 135
                       || (r_type >= 119 && r_type <= 122);
  // A local's entry in the local table serves its PLT sequences and the
  // calls (through a stub); any other reference to that local (a TOC
  // access, a data word) has no stub and takes the local's own value.
  const bool has_plt = gsym != nullptr ? gsym->use_plt_offset(flags)
                                       : object->has_local_plt_entry(r_sym)
                                             && (is_ifunc || plt_seq
                                                 || ppc_is_branch_type(size, r_type));
  // Whether the section holds code. For type 3 this selects the instruction-dependent overflow
  // check.
  const bool exec
      = context->data_section_header != nullptr
        && (elf::Shdr<size, big_endian>(context->data_section_header).get_sh_flags()
            & elf::SHF_EXECINSTR)
               != 0;

  // The relocation after this one, when there is one.
  const unsigned char* next_preloc = preloc + elf::Elf_sizes<size>::rela_size;
  // relocs_end is set by relocate_section, so the lookahead never reads past this section's
  // records.
  const bool has_next = relocs_end != nullptr && next_preloc < relocs_end;
  auto next_is = [&](unsigned int t) {
    if (!has_next)
      return false;
    elf::Rela<size, big_endian> next(next_preloc);
    return next.get_r_type() == t && next.get_r_offset() == r_offset;
  };

  // 2. Calls through the PLT go to their stub.
  this->stub_value_ = false;
  Address stub_value = 0;
  bool localentry0 = false;
  bool ifunc_plt = true;
  if (is_ifunc)
    {
      bool supported;
      ifunc_plt = ppc_ifunc_reloc_uses_plt(size, target->is_elfv2(), r_type, &supported);
    }
  // A non-sequence PLT reference is sent to its stub, except with type 0, type 109, or an IFUNC
  // reference whose type does not use the PLT.
  if (has_plt && !plt_seq && ifunc_plt && r_type != 0 && r_type != 109)
    {
      // ELFv2 position-dependent, non-branch: the address is the symbol's glink global entry, as
      // make_stub arranged.
      if (size == 64 && target->is_elfv2() && !output_is_pic() && gsym != nullptr
          && !ppc_is_branch_type(size, r_type))
        {
          uint32_t off;
          if (target->glink_section() != nullptr
              && target->glink_section()->find_global_entry(gsym, &off))
            {
              stub_value = static_cast<Address>(target->glink_section()->global_entry_address()
                                                + off);
              this->stub_value_ = true;
            }
        }
      else
        {
          // This mirrors make_stub's table choice. A 32-bit position-dependent address reference
          // skips the group table and falls to the first table. The key includes object, symbol or
          // local index, type and addend.
          const auto& tables = target->stub_tables();
          const Stub_table<size, big_endian>* table = nullptr;
          if (tables.size() == 1)
            table = tables[0];
          else if (!(size == 32 && gsym != nullptr && !output_is_pic()
                     && !ppc_is_branch_type(size, r_type)))
            table = target->stub_table_for(object, context->data_section_index);
          if (table == nullptr && !tables.empty())
            table = tables[0];
          const Ppc_call_stub_entry* e
              = table == nullptr
                    ? nullptr
                    : table->find_call_stub(Stub_table<size, big_endian>::call_stub_key(
                          object, gsym, gsym != nullptr ? 0 : r_sym, r_type, addend));
          if (e != nullptr)
            {
              stub_value = static_cast<Address>(table->stubs_start() + e->offset);
              // When the stub entry has stores_r2 set, a NOTOC call, or a call followed by a type
              // 109 record at r_offset+4, enters 4 bytes in and skips the stub's first word.
              if (size == 64 && e->stores_r2
                  && (r_type == elf::R_PPC64_REL24_NOTOC
                      || (has_next
                          && elf::Rela<size, big_endian>(next_preloc).get_r_type() == 109
                          && elf::Rela<size, big_endian>(next_preloc).get_r_offset()
                                 == r_offset + 4)))
                stub_value += 4;
              localentry0 = e->localentry0;
              this->stub_value_ = true;
            }
        }
      // A PLT reference in an allocated section without a stub is treated as unreachable. In a
      // non-allocated section the reference keeps the symbol's own value.
      if (!this->stub_value_ && (output_section->flags() & elf::SHF_ALLOC) != 0)
        quarn_unreachable();
    }
  if (!has_plt && plt_seq)
    {
      if (r_type == 134 || r_type == 135)
        {
          Insn::writeval(view, 0x07000000);
          Insn::writeval(view + 4, 0);
          return true;
        }
      // Without a PLT entry the sequence's setup instructions become nops. Only the call itself,
      // types 120 and 122, survives as a direct branch.
      if (r_type != 120 && r_type != 122)
        {
          if (iview != nullptr)
            Insn::writeval(r_type == 119 || r_type == 121 ? view : iview, nop);
          return true;
        }
      // A PLT call with no PLT entry becomes a direct branch.
      Insn::writeval(view, 0x48000000 | (Insn::readval(view) & 1));
      // The call keeps its link bit, and its type changes to a branch type, so the following steps
      // compute a pc-relative displacement.
      r_type = size == 32 ? elf::R_PPC_PLTREL24
                          : (r_type == 120 ? elf::R_PPC64_REL24 : elf::R_PPC64_REL24_NOTOC);
    }
  else if (has_plt && plt_seq)
    {
      // With a PLT entry the call records 119 to 122 need nothing written here.
      if (r_type >= 119 && r_type <= 122)
        return true;
      const Output_data* plt;
      uint64_t off;
      if (gsym != nullptr)
        {
          // A global IFUNC that may use a relative relocation lives in iplt when there is one. A
          // local uses iplt when it is an IFUNC, otherwise lplt.
          plt = is_ifunc && gsym->can_use_relative_reloc(false) && target->iplt_section() != nullptr
                    ? static_cast<const Output_data*>(target->iplt_section())
                    : static_cast<const Output_data*>(target->plt_section());
          off = gsym->plt_offset();
        }
      else
        {
          plt = is_ifunc ? static_cast<const Output_data*>(target->iplt_section())
                         : static_cast<const Output_data*>(target->lplt_section());
          off = object->local_plt_offset(r_sym);
        }
      if (plt == nullptr)
        quarn_unreachable();
      uint64_t v = plt->address() + off;
      // The slot address is made relative to the place for prefixed types, to the TOC pointer on
      // 64-bit, or, in 32-bit PIC, to the GOT pointer when the addend is below 32768. Otherwise it
      // is made relative to the addend plus the placed address of the object's special section.
      // Example: addend 0x8000 with the section at 0x20000 subtracts 0x28000.
      if (r_type == 134 || r_type == 135)
        v -= address;
      else if (size == 64)
        v -= target->toc_pointer();
      else if (output_is_pic())
        {
          if (static_cast<int64_t>(addend) < 32768)
            v -= target->got_section()->got_pointer();
          else if (object->special_section() != 0)
            v -= addend + object->output_section(object->special_section())->address()
                 + object->output_section_offset(object->special_section());
        }
      return this->write_field(context, target, relnum, r_offset, r_type, v, view, iview, exec,
                               false);
    }

  // A prefixed instruction pair, prefix first in memory.
  auto read_pair = [&](const unsigned char* p) {
    // The prefix word sits at the lower address and becomes the high half of the pair.
    return (uint64_t(Insn::readval(p)) << 32) | Insn::readval(p + 4);
  };
  auto write_pair = [&](unsigned char* p, uint64_t pair) {
    Insn::writeval(p, static_cast<uint32_t>(pair >> 32));
    Insn::writeval(p + 4, static_cast<uint32_t>(pair));
  };

  Address value = 0;
  // A symbol whose value is fixed at link time lets the TLS choice functions pick a model closer
  // to a direct thread-pointer offset.
  const bool local_final = gsym == nullptr || gsym->link_time_value_known();
  auto tls_got_offset = [&](unsigned int t) -> uint64_t {
    if (gsym != nullptr)
      {
        if (!gsym->has_got_offset(t))
          quarn_unreachable();
        return gsym->got_offset(t);
      }
    if (!object->local_has_got_offset(r_sym, t, 0))
      {
        // Only a relocation the scan refused, with an error, has none.
        if (link_diagnostics()->error_count() == 0)
          quarn_unreachable();
        return 0;
      }
    return object->local_got_offset(r_sym, t, 0);
  };
  // GOT-relative offsets: from _GLOBAL_OFFSET_TABLE_ (32-bit) or the TOC
  // pointer (64-bit).
  auto got_rel = [&](uint64_t off) -> uint64_t {
    const typename Target_type::Got* got = target->got_section();
    if (got == nullptr)
      {
        if (link_diagnostics()->error_count() == 0)
          quarn_unreachable();
        return 0;
      }
    // On 32-bit the offset is reduced by the header slot's byte position. Example: header slot 3
    // and offset 0x20 give 0x14. On 64-bit the entry's absolute address minus the TOC pointer is
    // used.
    if (size == 32)
      return off - 4 * uint64_t(got->header_slot());
    return got->address() + off - target->toc_pointer();
  };
  auto tp_value = [&]() -> uint64_t {
    // The symbol's value with the addend, minus ppc_tp_offset.
    return psymval->value(object, static_cast<Address>(addend)) - ppc_tp_offset;
  };

  // 3. Special values.
  switch (r_type)
    {
    // GOT-relative plain GOT entries.
    case 14: case 15: case 16: case 17: case 58: case 59:
      value = static_cast<Address>(got_rel(tls_got_offset(PPC_GOT_PLAIN)));
      break;
    case 133:
      if (size == 32)
        {
          report_error_at_location(context, relnum, r_offset, _("unsupported reloc %u"), r_type);
          return true;
        }
      // A pc-relative plain GOT entry: the entry's address minus the place. Step 4 skips this type
      // so the place is not subtracted twice.
      value = static_cast<Address>(target->got_section()->address()
                                   + tls_got_offset(PPC_GOT_PLAIN) - address);
      break;
    case 51:
      if (size == 64)
        {
          // The doubleword is the TOC pointer itself, written directly.
          elf::Swap<64, big_endian>::writeval(view, target->toc_pointer());
          return true;
        }
      break;
    default:
      break;
    }

  const bool is_tls_reloc = (r_type >= 79 && r_type <= 94) || (r_type >= 148 && r_type <= 151)
                            || r_type == 67 || (size == 32 && (r_type == 95 || r_type == 96))
                            || (size == 64 && (r_type == 107 || r_type == 108));
  // The thread-pointer register: 13 on 64-bit, 2 on 32-bit.
  const uint32_t tp_reg = size == 64 ? 13 : 2;
  if (is_tls_reloc)
    {
      const bool gd_marker = r_type == (size == 32 ? 95u : 107u);
      const bool ld_marker = r_type == (size == 32 ? 96u : 108u);
      if (r_type >= 79 && r_type <= 82)
        {
          const Powerpc_tls_choice t = ppc_gd_choice(local_final);
          // Three outcomes for the global-dynamic group. Unchanged uses the GD GOT entry. TO_IE
          // uses the TP-relative GOT entry, turns the first two types' instructions into loads,
          // and shifts the type by 8 to its IE counterpart. TO_LE nops the last two types and
          // rebases the first two onto the thread pointer with the TP offset.
          if (t == PPC_TLS_NO_CHANGE)
            value = static_cast<Address>(got_rel(tls_got_offset(PPC_GOT_TLS_GD)));
          else if (t == PPC_TLS_TO_IE)
            {
              value = static_cast<Address>(got_rel(tls_got_offset(PPC_GOT_TLS_TPREL)));
              if (r_type <= 80 && iview != nullptr)
                {
                  const uint32_t insn = Insn::readval(iview);
                  Insn::writeval(iview, (insn & 0x03ff0000) | (size == 64 ? 0xe8000000 : 0x80000000));
                }
              r_type += 8;
            }
          else
            {
              if (r_type >= 81)
                {
                  if (iview != nullptr)
                    Insn::writeval(iview, nop);
                  return true;
                }
              // The instruction keeps its target register, takes tp_reg as base under a fixed
              // opcode, and receives the high adjusted part of the offset.
              if (iview != nullptr)
                Insn::writeval(iview, (Insn::readval(iview) & 0x03e00000) | 0x3c000000
                                          | (tp_reg << 16));
              value = static_cast<Address>(tp_value());
              r_type = elf::R_PPC_TPREL16_HA;
            }
        }
      else if (r_type >= 83 && r_type <= 86)
        {
          // The local-dynamic group follows the same pattern as the GD group. Its direct form uses
          // the fixed value 0x1000, with no symbol offset.
          if (ppc_ld_choice() == PPC_TLS_NO_CHANGE)
            value = static_cast<Address>(got_rel(target->tlsld_got_offset()));
          else
            {
              if (r_type >= 85)
                {
                  if (iview != nullptr)
                    Insn::writeval(iview, nop);
                  return true;
                }
              if (iview != nullptr)
                Insn::writeval(iview, (Insn::readval(iview) & 0x03e00000) | 0x3c000000
                                          | (tp_reg << 16));
              value = 0x1000;
              r_type = elf::R_PPC_TPREL16_HA;
            }
        }
      else if (r_type >= 87 && r_type <= 90)
        {
          // The initial-exec group either keeps the TP-relative GOT entry or becomes a
          // thread-pointer offset in the same way.
          if (ppc_ie_choice(local_final) == PPC_TLS_NO_CHANGE)
            value = static_cast<Address>(got_rel(tls_got_offset(PPC_GOT_TLS_TPREL)));
          else
            {
              if (r_type >= 89)
                {
                  if (iview != nullptr)
                    Insn::writeval(iview, nop);
                  return true;
                }
              if (iview != nullptr)
                Insn::writeval(iview, (Insn::readval(iview) & 0x03e00000) | 0x3c000000
                                          | (tp_reg << 16));
              value = static_cast<Address>(tp_value());
              r_type = elf::R_PPC_TPREL16_HA;
            }
        }
      else if (r_type >= 91 && r_type <= 94)
        value = static_cast<Address>(got_rel(tls_got_offset(PPC_GOT_TLS_DTPREL)));
      else if (r_type >= 148)
        {
          if (size == 32)
            {
              report_error_at_location(context, relnum, r_offset, _("unsupported reloc %u"),
                                       r_type);
              return true;
            }
          const uint64_t got = target->got_section()->address();
          // For the 34-bit prefixed group, the pair is edited arithmetically. TO_IE makes it a
          // load of the TP-relative GOT word. TO_LE makes it an addition on register 13 of a
          // 34-bit constant.
          uint64_t pair = read_pair(view);
          Powerpc_tls_choice t = PPC_TLS_NO_CHANGE;
          if (r_type == 148)
            t = ppc_gd_choice(local_final);
          else if (r_type == 149)
            t = ppc_ld_choice();
          else if (r_type == 150)
            t = ppc_ie_choice(local_final);
          if (t == PPC_TLS_NO_CHANGE)
            {
              const uint64_t off = r_type == 149 ? target->tlsld_got_offset()
                                   : tls_got_offset(r_type == 148   ? PPC_GOT_TLS_GD
                                                    : r_type == 150 ? PPC_GOT_TLS_TPREL
                                                                    : PPC_GOT_TLS_DTPREL);
              // Unchanged prefixed forms get the absolute GOT entry address. Step 4 then makes it
              // pc-relative.
              value = static_cast<Address>(got + off);
            }
          else if (t == PPC_TLS_TO_IE)
            {
              // paddi becomes pld of the TP-relative GOT word.
              write_pair(view, pair + 0xac000000 - 0x0200000000000000ULL);
              value = static_cast<Address>(got + tls_got_offset(PPC_GOT_TLS_TPREL));
              r_type = elf::R_PPC64_GOT_TPREL_PCREL34;
            }
          else
            {
              // The address is r13 plus a constant.
              pair += r_type == 150 ? 0x01efffff540d0000ULL
                                    : 0x000d0000ULL - 0x0010000000000000ULL;
              write_pair(view, pair);
              value = static_cast<Address>(r_type == 149 ? 0x1000 : tp_value());
              r_type = elf::R_PPC64_TPREL34;
            }
        }
      else if (gd_marker || ld_marker)
        {
          // The marker's location is kept for a later missing-call error. SKIP tells the following
          // call's records to blank themselves.
          this->state_ = TLS_EXPECTED;
          this->marker_context_ = context;
          this->marker_relnum_ = relnum;
          this->marker_offset_ = r_offset;
          const Powerpc_tls_choice t = gd_marker ? ppc_gd_choice(local_final) : ppc_ld_choice();
          if (t == PPC_TLS_NO_CHANGE)
            return true;
          this->state_ = TLS_SKIP;
          if (t == PPC_TLS_TO_IE)
            {
              // TO_IE replaces the call's argument setup with a fixed word that differs between
              // 64-bit and 32-bit.
              Insn::writeval(view, size == 64 ? 0x7c636a14 : 0x7c631214);
              return true;
            }
          // On 64-bit, before a NOTOC call, the marker word becomes a nop.
          if (size == 64
              && (next_is(elf::R_PPC64_PLTCALL_NOTOC) || next_is(elf::R_PPC64_REL24_NOTOC)))
            {
              Insn::writeval(view, nop);
              return true;
            }
          // Otherwise the word gets a fixed immediate form whose low 16 bits receive the TP or
          // 0x1000 offset. view and address move by d_offset so the halfword lands in that word.
          // Example: a big-endian word at 0x100 puts its field at 0x102.
          Insn::writeval(view, 0x38630000);
          value = static_cast<Address>(gd_marker ? tp_value() : 0x1000);
          r_type = elf::R_PPC_TPREL16_LO;
          iview = view;
          view += d_offset;
          address += d_offset;
        }
      else
        {
          // The IE marker on the instruction that adds the thread pointer.
          if (ppc_ie_choice(local_final) == PPC_TLS_NO_CHANGE)
            return true;
          // The low two bits of the marker's offset select what happens to the instruction at the
          // aligned word. With 0, it becomes the displacement form carrying the TP offset. With 1,
          // it becomes a copy, or a nop when both registers match. With 2 or 3, it is left alone.
          const uint64_t low = r_offset & 3;
          unsigned char* p = voff >= low ? this->insn_at(voff - low) : nullptr;
          if (p == nullptr)
            return true;
          const uint32_t insn = Insn::readval(p);
          const uint32_t d = (insn >> 26) == 31 ? Powerpc_insn::tp_access_to_dform(insn, tp_reg)
                                                : 0;
          if (d == 0)
            {
              report_error_at_location(context, relnum, r_offset,
                                       _("unexpected instruction %#08x for TLS reloc"), insn);
              return true;
            }
          if (low == 0)
            {
              Insn::writeval(p, d);
              value = static_cast<Address>(tp_value());
              r_type = elf::R_PPC_TPREL16_LO;
              iview = p;
              view = p + d_offset;
              // With low 0 this is the word's address plus d_offset, matching view.
              address = static_cast<Address>(address - low + d_offset);
            }
          else
            {
              if (low == 1)
                {
                  uint32_t w = d;
                  if ((d >> 26) == 14)
                    {
                      const uint32_t rt = (d >> 21) & 0x1f, ra = (d >> 16) & 0x1f;
                      w = rt == ra ? nop : 0x7c000378 | (ra << 21) | (rt << 16) | (ra << 11);
                    }
                  Insn::writeval(p, w);
                }
              return true;
            }
        }
    }
  else if (r_type != 14 && r_type != 15 && r_type != 16 && r_type != 17 && r_type != 58
           && r_type != 59 && r_type != 133)
    {
      // A value already redirected to a stub is used as is. A 64-bit call of type 10 or 18 to a
      // global must also restore the TOC.
      if (this->stub_value_)
        {
          value = stub_value;
          if (size == 64 && (r_type == 10 || r_type == 18) && gsym != nullptr
              && !this->restore_toc(context, target, relnum, r_offset, gsym, localentry0, voff,
                                    view, &value, addend))
            return true;
        }
      else
        {
          // 32-bit branch and PLT-sequence types ignore the addend.
          const bool ignore_addend
              = size == 32 && (r_type == 18 || r_type == 29 || r_type == 30 || r_type == 31);
          value = psymval->value(object, ignore_addend ? 0 : static_cast<Address>(addend));
          unsigned char other = 0;
          if (size == 64)
            other = gsym != nullptr ? static_cast<unsigned char>(gsym->nonvis() << 2)
                                    : object->local_st_other(r_sym);
          if (size == 64 && ppc_is_branch_type(size, r_type))
            {
              // Calls without a TOC pointer enter TOC-setting functions at
              // the global entry (through a stub that sets r12).
              const bool needs_toc = r_type == elf::R_PPC64_REL24_NOTOC
                                     && (gsym != nullptr ? other > 35 : other > 32);
              // On ELFv2 a branch enters at the local entry, unless it is a NOTOC call to a
              // function that sets up a TOC. Otherwise symval_for_branch moves an ELFv1 descriptor
              // address to its code.
              if (target->is_elfv2() && !needs_toc)
                value += static_cast<Address>(ppc64_local_entry_offset(other));
              else
                {
                  unsigned int dest;
                  target->symval_for_branch(symtab, gsym, object, &value, &dest);
                }
            }
          this->long_branch(context, target, r_type, gsym != nullptr, other, address, &value);
        }
    }

  // 4. Value adjustment by type.
  switch (r_type)
    {
    // pc-relative types subtract the place. Type 133 already did this in step 3.
    case 10: case 11: case 12: case 13: case 18: case 23: case 26: case 44: case 132: case 133:
    case 134: case 135: case 140: case 141: case 142: case 143: case 145: case 148: case 149:
    case 150: case 151: case 240: case 241: case 242: case 243: case 244: case 245: case 246:
    case 249: case 250: case 251: case 252:
      if (r_type != 133)
        value -= address;
      break;
    case 116:
      if (size == 64)
        value -= address;
      break;
    // These values become relative to the output section's address.
    case 33: case 34: case 35: case 36: case 61: case 62:
      if (output_section != nullptr)
        value -= static_cast<Address>(output_section->address());
      break;
    // These values become relative to the TOC pointer.
    case 47: case 48: case 49: case 50: case 63: case 64:
      value -= static_cast<Address>(target->toc_pointer());
      break;
    case 69: case 70: case 71: case 72: case 73: case 97: case 98: case 99: case 100: case 146:
      // A type rewritten by the TLS path already had ppc_tp_offset removed by tp_value, so it is
      // not removed again.
      if (!is_tls_reloc)
        value -= ppc_tp_offset;
      break;
    case 95: case 96: case 112: case 113:
      if (size == 64)
        value -= ppc_tp_offset;
      break;
    case 74: case 75: case 76: case 77: case 78: case 114: case 115: case 147:
      value -= ppc_dtp_offset;
      break;
    case 101: case 102: case 103: case 104: case 105: case 106:
      if (size == 64)
        value -= ppc_dtp_offset;
      break;
    case 117:
      if (size == 64)
        {
          // The doubleword holds the symbol's local entry address, written directly.
          value += static_cast<Address>(ppc64_local_entry_offset(
              gsym != nullptr ? static_cast<unsigned char>(gsym->nonvis() << 2)
                              : object->local_st_other(r_sym)));
          elf::Swap<64, big_endian>::writeval(view, value);
          return true;
        }
      break;
    default:
      break;
    }

  // 5. Branch prediction hints.
  if (r_type == 8 || r_type == 9 || r_type == 12 || r_type == 13)
    {
      // Types 8 and 12 set bit 0x00200000 and types 9 and 13 clear it. When bits 0x2800000 match
      // one of two patterns, bit 0x400000 or 0x1000000 is also set.
      uint32_t insn = Insn::readval(view) & ~0x00200000u;
      if (r_type == 8 || r_type == 12)
        insn |= 0x00200000;
      if ((insn & 0x2800000) == 0x800000)
        Insn::writeval(view, insn | 0x400000);
      else if ((insn & 0x2800000) == 0x2000000)
        Insn::writeval(view, insn | 0x1000000);
    }

  // 6. lis for absolute PLT16_HA.
  if (size == 32 && r_type == 31 && !output_is_pic() && iview != nullptr)
    {
      const uint32_t insn = Insn::readval(iview);
      // A 32-bit position-dependent PLT16_HA instruction with opcode 15 has its base register
      // field cleared, so the high part is taken as an absolute value.
      if ((insn >> 26) == 15 && (insn & 0x1f0000) != 0)
        Insn::writeval(iview, insn & ~0x1f0000u);
    }

  // A local counts as link-time local when it is not an IFUNC and has an ordinary nonzero section.
  const bool link_time_local
      = gsym != nullptr ? gsym->address_is_link_time_local()
                        : [&] {
                            bool is_ordinary;
                            const unsigned int s = psymval->input_shndx(&is_ordinary);
                            return !psymval->is_ifunc_symbol() && is_ordinary && s != 0;
                          }();
  // Pc-relative forms: a GOT load of a local address becomes the address
  // itself, and a load or address followed by one access through it (tied
  // by PCREL_OPT) becomes one prefixed access.
  if (size == 64 && (r_type == elf::R_PPC64_PCREL34 || r_type == elf::R_PPC64_GOT_PCREL34))
    {
      uint64_t pair = read_pair(view);
      bool fold = false;
      if (r_type == elf::R_PPC64_GOT_PCREL34)
        {
          const uint64_t direct = psymval->value(object, static_cast<Address>(addend)) - address;
          // A GOT load of a link-time-local address becomes the address itself, when optimization
          // is on and the pair has the expected prefix and suffix opcode. The direct distance must
          // fit in 34 signed bits, that is between -2^33 and 2^33 - 1.
          if (opts().toc_optimize() && link_time_local
              && (pair >> 32 & 0xfffc0000) == 0x04100000 && (uint32_t(pair) >> 26) == 57
              && direct + (uint64_t(1) << 33) < (uint64_t(1) << 34))
            {
              pair += 0x01ffffff54000000ULL;
              write_pair(view, pair);
              value = static_cast<Address>(direct);
              fold = true;
            }
        }
      else
        fold = (pair >> 32 & 0xfffc0000) == 0x06100000 && (uint32_t(pair) >> 26) == 14;
      if (fold && next_is(elf::R_PPC64_PCREL_OPT))
        {
          elf::Rela<size, big_endian> next(next_preloc);
          int64_t d = next.get_r_addend();
          // An addend of 0 means the access is the word right after the pair.
          if (d == 0)
            d = 8;
          // The access lies after the pair and inside the section.
          if (d >= 8 && static_cast<uint64_t>(d) <= this->view_size_
              && voff <= this->view_size_ - 4 - static_cast<uint64_t>(d))
            {
              unsigned char* access = view + d;
              uint32_t insn = Insn::readval(access);
              // A prefixed word (opcode 1) at the access place is left alone.
              if ((insn >> 26) != 1 && Powerpc_insn::fold_pcrel_access(&pair, &insn))
                {
                  write_pair(view, pair);
                  Insn::writeval(access, insn);
                }
            }
        }
      // Both forms store their value as a 34-bit pc-relative field.
      return this->write_field(context, target, relnum, r_offset, elf::R_PPC64_PCREL34, value,
                               view, iview, exec, false);
    }

  // 7. ELFv2 TOC set-up sequences of a fixed-address output: the TOC
  // pointer is an absolute value.
  if (size == 64 && target->is_elfv2() && r_type == elf::R_PPC64_ENTRY)
    {
      const uint64_t toc = target->toc_pointer();
      unsigned char* second = this->insn_at(voff + 4);
      auto matches = [&]() {
        return second != nullptr && (Insn::readval(view) & 0xffff0003) == 0xe84c0000
               && Insn::readval(second) == 0x7c426214;
      };
      const uint64_t v = toc - address;
      // Position-dependent output with a TOC pointer that fits 32 signed bits after rounding gets
      // an absolute high/low pair. Otherwise a pc-relative pair is used when the distance fits.
      // Either way the first two words must match the expected sequence, or an error is reported.
      if (!output_is_pic() && toc + 0x80008000ULL < 0x100000000ULL && matches())
        {
          Insn::writeval(view, 0x3c400000 | (((toc + 0x8000) >> 16) & 0xffff));
          Insn::writeval(second, 0x38420000 | (toc & 0xffff));
        }
      else if (v + 0x80008000ULL < 0x100000000ULL && matches())
        {
          Insn::writeval(view, 0x3c4c0000 | (((v + 0x8000) >> 16) & 0xffff));
          Insn::writeval(second, 0x38420000 | (v & 0xffff));
        }
      else
        report_error_at_location(context, relnum, r_offset, _("unsupported reloc %u"), r_type);
      return true;
    }
  if (size == 64 && target->is_elfv2() && r_type == elf::R_PPC64_REL16_LO && !output_is_pic()
      && relnum > 0 && gsym != nullptr && std::strcmp(gsym->name(), ".TOC.") == 0
      && reloc.get_r_addend() == (big_endian ? 6 : 4) && iview != nullptr && voff >= 4 + d_offset)
    {
      elf::Rela<size, big_endian> prev(preloc - elf::Elf_sizes<size>::rela_size);
      // Step 4 already subtracted the place, so adding it back and removing the addend recovers
      // the .TOC. address.
      const uint64_t toc = uint64_t(value) + address - addend;
      unsigned char* pinsn = this->insn_at(voff - 4 - d_offset);
      // The preceding record must be the matching REL16_HA, at r_offset - 4 with the same symbol
      // and addend, and both instructions must have the expected encodings.
      if (prev.get_r_type() == elf::R_PPC64_REL16_HA && prev.get_r_sym() == r_sym
          && prev.get_r_offset() + 4 == r_offset && prev.get_r_addend() == (big_endian ? 2 : 0)
          && toc + 0x80008000ULL < 0x100000000ULL && pinsn != nullptr
          && (Insn::readval(pinsn) & 0xffff0000) == 0x3c4c0000
          && (Insn::readval(iview) & 0xffff0000) == 0x38420000)
        {
          Insn::writeval(pinsn, 0x3c400000 | (((toc + 0x8000) >> 16) & 0xffff));
          Insn::writeval(iview, 0x38420000 | (toc & 0xffff));
          if (context->reloc_strategies != nullptr)
            {
              // Both records are marked as handled by the target.
              context->reloc_strategies->set_strategy(relnum - 1, STRATEGY_TARGET);
              context->reloc_strategies->set_strategy(relnum, STRATEGY_TARGET);
            }
          return true;
        }
    }

  // 7. TOC and GOT indirections, and thread-pointer shortcuts (64-bit).
  if (size == 64 && iview != nullptr && link_time_local)
    {
      const bool opt = opts().toc_optimize();
      // toc is 0, which disables the rewrites, when there is no GOT output section.
      const uint64_t toc = target->got_section() != nullptr
                           && target->got_section()->output_section() != nullptr
                               ? target->toc_pointer()
                               : 0;
      const uint64_t got_os = toc - ppc_toc_bias;
      // True when d is within the signed 32-bit range.
      auto in_2g = [](uint64_t d) { return d + 0x80000000ULL < 0x100000000ULL; };
      // The address a TOC-relative VALUE into this object's .toc holds,
      // from the relocation that fills the entry: a link-time constant
      // address only.
      auto resolve_toc_entry = [&](uint64_t v, uint64_t* out) -> bool {
        const unsigned int ts = object->toc_section();
        if (ts == 0 || object->output_section(ts) == nullptr || object->output_offset_unknown(ts))
          return false;
        const uint64_t off = v + toc - (object->output_section(ts)->address()
                                        + object->output_section_offset(ts));
        // All eight bytes of the entry must lie inside the section.
        const uint64_t len = object->section_size(ts);
        // The entry must lie wholly inside .toc and must not be kept. Its value must come from one
        // relocation naming a placed, non-IFUNC, non-TLS symbol.
        if (off >= len || len - off < 8 || object->toc_entry_kept(off))
          return false;
        unsigned int esym;
        uint64_t eaddend;
        if (!object->toc_entry_reloc(off, &esym, &eaddend))
          return false;
        uint64_t addr;
        if (esym < object->local_symbol_count())
          {
            const Local_symbol_value<size>& lv = object->local_symbol(esym);
            bool is_ordinary;
            const unsigned int s = lv.input_shndx(&is_ordinary);
            if (lv.is_ifunc_symbol() || lv.is_tls_symbol() || !is_ordinary || s == 0
                || object->output_section(s) == nullptr)
              return false;
            addr = lv.value(object, static_cast<Address>(eaddend));
          }
        else
          {
            const std::vector<Global_symbol*>& globals = *object->get_global_symbols();
            const size_t slot = esym - object->local_symbol_count();
            if (slot >= globals.size() || globals[slot] == nullptr)
              return false;
            Global_symbol* g = globals[slot];
            if (g->is_forwarder())
              g = symtab->resolve_forwards(g);
            if (!g->address_is_link_time_local() || g->type() == elf::STT_GNU_IFUNC
                || g->type() == elf::STT_TLS)
              return false;
            addr = symtab->get_sized_symbol<size>(g)->value() + eaddend;
          }
        // The address must be within the signed 32-bit range of the GOT section base, so that a
        // TOC-relative offset reaches it.
        if (!in_2g(addr - got_os))
          return false;
        *out = addr - toc;
        return true;
      };
      const bool is_low = r_type == 15 || r_type == 48 || r_type == 59 || r_type == 64
                          || r_type == 80 || r_type == 84 || r_type == 88 || r_type == 92;
      const bool is_high = r_type == 17 || r_type == 50 || r_type == 82 || r_type == 86
                           || r_type == 90 || r_type == 94;
      if (opt && toc != 0 && (is_low || is_high))
        {
          uint32_t insn = Insn::readval(iview);
          if (is_low)
            {
              uint64_t nv;
              bool replaced = false;
              // A low part whose entry resolves to a link-time address replaces the load with an
              // address computation. Type 64 reads the .toc entry's relocation, and type 59 uses
              // the symbol directly.
              if (r_type == 64 && resolve_toc_entry(value, &nv))
                replaced = true;
              else if (r_type == 59)
                {
                  nv = psymval->value(object, static_cast<Address>(addend));
                  replaced = in_2g(nv - got_os);
                  nv -= toc;
                }
              if (replaced && (insn >> 26) == 58)
                {
                  // The XOR turns the load opcode into the address-forming one. When the offset
                  // fits 16 signed bits, the base becomes register 2.
                  insn ^= 0xd0000000;
                  if (nv + 0x8000 < 0x10000)
                    insn = (insn & 0xffe0ffff) | 0x00020000;
                  Insn::writeval(iview, (insn & 0xffff0000) | (nv & 0xffff));
                  return true;
                }
              // Otherwise a low part whose whole value fits 16 signed bits drops its high half and
              // uses register 2 as base. For opcode 12 the target register is kept, with a fixed
              // opcode and register 2 as base.
              if (Powerpc_insn::toc_low_insn_rebasable(insn, r_type)
                  && uint64_t(value) + 0x8000 < 0x10000)
                {
                  if ((insn >> 26) == 12)
                    insn = (insn & 0x03e0ffff) | 0x38020000;
                  else
                    insn = (insn & 0xffe0ffff) | 0x00020000;
                  Insn::writeval(iview, insn);
                }
            }
          else
            {
              uint64_t nv;
              // The high part takes the resolved entry value, but only when its instruction is
              // opcode 15 with base register 2.
              if ((r_type == 50 && resolve_toc_entry(value, &nv))
                  || (r_type == 17
                      && in_2g((nv = psymval->value(object, static_cast<Address>(addend)))
                               - got_os)
                      && ((nv -= toc), true)))
                if ((insn & 0xfc1f0000) == 0x3c020000)
                  value = static_cast<Address>(nv);
              // A high part of zero, when the value fits 16 signed bits, makes that instruction a
              // nop.
              if ((insn & 0xfc1f0000) == 0x3c020000 && uint64_t(value) + 0x8000 < 0x10000)
                {
                  Insn::writeval(iview, nop);
                  return true;
                }
            }
        }
      if (opts().tls_optimize())
        {
          const uint32_t insn = Insn::readval(iview);
          // The same applies to thread-pointer offsets. A zero high part on an opcode-15
          // instruction based on register 13 becomes a nop, and the low part rebases onto register
          // 13.
          if (r_type == 72 && uint64_t(value) + 0x8000 < 0x10000
              && (insn & 0xfc1f0000) == 0x3c0d0000)
            {
              Insn::writeval(iview, nop);
              return true;
            }
          if ((r_type == 70 || r_type == 96) && uint64_t(value) + 0x8000 < 0x10000)
            Insn::writeval(iview, (insn & 0xffe0ffff) | 0x000d0000);
        }
    }

  return this->write_field(context, target, relnum, r_offset, r_type, value, view, iview, exec,
                           gsym != nullptr && gsym->is_undefined());
}


// Stores VALUE into the field of R_TYPE and checks it. Overflow is reported only when the value
// was redirected to a stub, or when the record is not a branch to an undefined symbol. The report
// suggests a smaller group size for stub values.
template<int size, bool big_endian>
bool
Powerpc_relocator<size, big_endian>::write_field(const Relocate_context<size, big_endian>* context,
                                                 Target_type*, size_t relnum, uint64_t r_offset,
                                                 unsigned int r_type, uint64_t value,
                                                 unsigned char* view, unsigned char* iview,
                                                 bool exec, bool undefined)
{
  typedef elf::Swap<16, big_endian> Half;
  // On 32-bit only the low 32 bits are kept.
  if (size == 32)
    value &= 0xffffffffULL;
  Overflow_class ovf = overflow_class(size, r_type, exec);
  if (ovf == OVF_LOW_INSN)
    {
      const uint32_t insn = iview != nullptr ? Insn::readval(iview) : 0;
      // LOW_INSN is resolved from the instruction. Primary opcode 10 uses the bitfield check,
      // opcodes 24, 26 and 28 the unsigned check, and all others the signed check.
      if ((insn & 0xfc000000) == 0x28000000)
        ovf = OVF_BITFIELD;
      else if ((insn >> 26) == 28 || (insn >> 26) == 24 || (insn >> 26) == 26)
        ovf = OVF_UNSIGNED;
      else
        ovf = OVF_SIGNED;
    }
  // A 32-bit value checked as a signed quantity of the address width.
  const uint64_t sval = size == 32 ? uint64_t(int64_t(int32_t(uint32_t(value)))) : value;
  bool bad = false;
  auto ds_field = [&](bool plain_ok) {
    const uint32_t insn = iview != nullptr ? Insn::readval(iview) : 0;
    const uint16_t old = Half::readval(view);
    // Quadword-displacement forms keep the field's low 4 bits, and doubleword-displacement forms
    // (or plain_ok false) keep the low 2 bits. A value not aligned to those bits is flagged.
    // Example: 0x1006 in a 2-bit form writes 0x1004 plus the old low bits and is flagged, since 6
    // & 3 is 2.
    if ((insn & 0xfc000000) == 0xe0000000 || (insn & 0xfc000003) == 0xf4000001)
      {
        Half::writeval(view, static_cast<uint16_t>((old & 0xf) | (value & 0xfff0)));
        bad = (value & 0xf) != 0;
      }
    else if (!plain_ok || (insn & 0xec000000) == 0xe4000000 || (insn & 0xec000000) == 0xe8000000)
      {
        Half::writeval(view, static_cast<uint16_t>((old & 3) | (value & 0xfffc)));
        bad = (value & 3) != 0;
      }
    else
      Half::writeval(view, static_cast<uint16_t>(value));
    bad = bad || overflows(sval, 16, ovf);
  };

  switch (r_type)
    {
    // These types write nothing.
    case 0: case 67: case 119: case 120: case 121: case 122: case 123: case 253: case 254:
      return true;
    case 95: case 96:
      if (size == 32)
        return true;
      ds_field(false);
      break;
    case 107: case 108:
      if (size == 64)
        return true;
      break;
    case 1:
      elf::Swap<32, big_endian>::writeval(view, static_cast<uint32_t>(value));
      bad = overflows(sval, 32, ovf);
      break;
    case 73: case 78:
      if (size == 32)
        {
          elf::Swap<32, big_endian>::writeval(view, static_cast<uint32_t>(value));
          bad = overflows(sval, 32, ovf);
        }
      else
        elf::Swap<64, big_endian>::writeval(view, value);
      break;
    case 38: case 44: case 51: case 117:
      elf::Swap<64, big_endian>::writeval(view, value);
      break;
    case 24: case 26:
      elf::Swap_unaligned<32, big_endian>::writeval(view, static_cast<uint32_t>(value));
      bad = overflows(sval, 32, ovf);
      break;
    case 25:
      elf::Swap_unaligned<16, big_endian>::writeval(view, static_cast<uint16_t>(value));
      bad = overflows(sval, 16, ovf);
      break;
    case 43:
      elf::Swap_unaligned<64, big_endian>::writeval(view, value);
      break;
    case 2: case 10: case 18: case 23: case 116:
      if (r_type == 116 && size == 32)
        goto unsupported;
      // The 26-bit branch field keeps the opcode and the low two bits. Example: a distance of
      // 0x2000000 exceeds the signed 26-bit range and is flagged, as is any value with its low
      // bits set.
      Insn::writeval(view, (Insn::readval(view) & ~0x03fffffcu) | (value & 0x03fffffc));
      bad = overflows(sval, 26, ovf) || (ovf != OVF_NONE && (value & 3) != 0);
      break;
    case 7: case 8: case 9: case 11: case 12: case 13:
      Insn::writeval(view, (Insn::readval(view) & ~0xfffcu) | (value & 0xfffc));
      bad = overflows(sval, 16, ovf) || (ovf != OVF_NONE && (value & 3) != 0);
      break;
    case 3: case 4: case 14: case 15: case 29: case 33: case 34: case 47: case 48: case 69:
    case 70: case 74: case 75: case 79: case 80: case 83: case 84: case 249: case 250:
      if (size == 32)
        ds_field(true);
      else
        {
          Half::writeval(view, static_cast<uint16_t>(value));
          bad = overflows(sval, 16, ovf);
        }
      break;
    case 56: case 57: case 58: case 59: case 60: case 61: case 62: case 63: case 64: case 87:
    case 88: case 91: case 92:
      ds_field(size == 32);
      break;
    case 101: case 102:
      if (size == 32)
        goto unsupported;
      ds_field(false);
      break;
    case 5: case 16: case 30: case 35: case 49: case 71: case 76: case 81: case 85: case 89:
    case 93: case 240: case 251:
      Half::writeval(view, static_cast<uint16_t>(value >> 16));
      break;
    case 110: case 112: case 114:
      if (size == 32)
        goto unsupported;
      Half::writeval(view, static_cast<uint16_t>(value >> 16));
      break;
    // High adjusted halfwords add 0x8000 before shifting, because the low half is signed. Example:
    // 0x12348000 gives 0x1235, and 0x12350000 - 0x8000 gives the value back.
    case 6: case 17: case 31: case 36: case 50: case 72: case 77: case 82: case 86: case 90:
    case 94: case 241: case 252:
      Half::writeval(view, static_cast<uint16_t>((value + 0x8000) >> 16));
      break;
    case 111: case 113: case 115:
      if (size == 32)
        goto unsupported;
      Half::writeval(view, static_cast<uint16_t>((value + 0x8000) >> 16));
      break;
    case 39: case 97: case 242: case 103:
      if (size == 32 && r_type == 103)
        goto unsupported;
      // On 32-bit the higher and highest halfwords are 0.
      Half::writeval(view, size == 32 ? 0 : static_cast<uint16_t>(value >> 32));
      break;
    case 40: case 98: case 243: case 104:
      if (size == 32 && r_type == 104)
        goto unsupported;
      Half::writeval(view, size == 32 ? 0 : static_cast<uint16_t>((value + 0x8000) >> 32));
      break;
    case 41: case 99: case 244: case 105:
      if (size == 32 && r_type == 105)
        goto unsupported;
      Half::writeval(view, size == 32 ? 0 : static_cast<uint16_t>(value >> 48));
      break;
    case 42: case 100: case 245: case 106:
      if (size == 32 && r_type == 106)
        goto unsupported;
      Half::writeval(view, size == 32 ? 0 : static_cast<uint16_t>((value + 0x8000) >> 48));
      break;
    case 128: case 129: case 130: case 131: case 132: case 133: case 134: case 135: case 146:
    case 147: case 148: case 149: case 150: case 151: case 144: case 145:
      {
        if (size == 32)
          goto unsupported;
        // The 34-bit field puts its upper 18 bits in the prefix and its low 16 bits in the suffix.
        // Types 144 and 145 use 28 bits, and the high types 130 and 131 store bits above 34
        // without an overflow check.
        uint64_t v = value;
        unsigned int bits = 34;
        if (r_type == 130)
          v = value >> 34;
        else if (r_type == 131)
          v = (value + (uint64_t(1) << 33)) >> 34;
        else if (r_type == 144 || r_type == 145)
          bits = 28;
        const uint32_t pmask = bits == 34 ? 0x3ffff : 0xfff;
        Insn::writeval(view, (Insn::readval(view) & ~pmask) | ((v >> 16) & pmask));
        Insn::writeval(view + 4, (Insn::readval(view + 4) & ~0xffffu) | (v & 0xffff));
        if (r_type != 130 && r_type != 131)
          bad = overflows(v, bits, ovf);
        break;
      }
    case 136: case 137: case 138: case 139: case 140: case 141: case 142: case 143:
      {
        if (size == 32)
          goto unsupported;
        // Odd types round by 2^33 before taking the halfword above bit 34 or bit 50.
        const uint64_t round = (r_type & 1) != 0 ? uint64_t(1) << 33 : 0;
        const unsigned int shift = (r_type == 136 || r_type == 137 || r_type == 140 || r_type == 141)
                                       ? 34
                                       : 50;
        Half::writeval(view, static_cast<uint16_t>((value + round) >> shift));
        break;
      }
    case 246:
      {
        // The high adjusted halfword is split across two instruction fields: the bits under 0xffc1
        // stay in place, and bits 1 to 5 move to bits 16 to 20.
        const uint64_t v = (value + 0x8000) >> 16;
        Insn::writeval(view, Insn::readval(view) | static_cast<uint32_t>((v & 0xffc1)
                                                                       | ((v << 15) & 0x1f0000)));
        bad = overflows(size == 32 ? uint64_t(int64_t(int32_t(uint32_t(value))) + 0x8000) >> 16
                                   : (value + 0x8000) >> 16,
                        16, ovf);
        // v of a value in range is a sign-extended 16-bit quantity.
        bad = (int64_t(sval) + 0x8000) >> 16 < -0x8000 || (int64_t(sval) + 0x8000) >> 16 > 0x7fff;
        break;
      }
    case 109:
      if (size == 32)
        return true;
      if (this->toc_save_target_ != nullptr)
        {
          const Target_type* t = this->toc_save_target_;
          // A nop at a recognized TOC-save place becomes the ELFv2 or ELFv1 saving word.
          if (t->is_toc_save(context->object, context->data_section_index, r_offset)
              && Insn::readval(view) == nop)
            Insn::writeval(view, t->is_elfv2() ? 0xf8410018 : 0xf8410028);
        }
      return true;
    case 19: case 20: case 21: case 22: case 68: case 247: case 248:
      report_error_at_location(context, relnum, r_offset, _("unexpected reloc %u in object file"),
                               r_type);
      return true;
    default:
    unsupported:
      report_error_at_location(context, relnum, r_offset, _("unsupported reloc %u"), r_type);
      return true;
    }
  if (bad && (this->stub_value_ || !(undefined && ppc_is_branch_type(size, r_type))))
    {
      report_error_at_location(context, relnum, r_offset, _("relocation overflow"));
      if (this->stub_value_)
        report_info(_("try relinking with a smaller --stub-group-size"));
    }
  return true;
}

template<int size, bool big_endian>
void
Target_powerpc<size, big_endian>::relocate_section(
    const Relocate_context<size, big_endian>* context, unsigned int sh_type,
    const unsigned char* prelocs, size_t reloc_count, Output_section* output_section,
    bool offsets_need_mapping, unsigned char* view, Address address, uint64_t view_size,
    const Reloc_symbol_redirects* redirects)
{
  if (skip_reported_rel_section(sh_type))
    return;
  // Marks the end of this section's records for the lookahead in relocate, then applies them with
  // a fresh Powerpc_relocator.
  relocs_end = prelocs + reloc_count * elf::Elf_sizes<size>::rela_size;
  quarn::relocate_section<size, big_endian, Target_powerpc<size, big_endian>,
                          Powerpc_relocator<size, big_endian>, elf::SHT_RELA>(
      context, this, prelocs, reloc_count, output_section, offsets_need_mapping, view, address,
      view_size, redirects);
}

#define INSTANTIATE(size, big_endian)                                                          \
  template class Powerpc_relocator<size, big_endian>;                                         \
  template class Target_powerpc<size, big_endian>;
INSTANTIATE(32, true)
INSTANTIATE(32, false)
INSTANTIATE(64, true)
INSTANTIATE(64, false)
#undef INSTANTIATE

} // namespace quarn
