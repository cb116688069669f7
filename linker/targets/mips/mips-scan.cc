// Scanning the relocations of MIPS objects: the GOT references, PLT
// entries, lazy-binding stubs, copy and dynamic relocations each needs;
// and the hooks of garbage collection.
#include <cstring>

#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/output-kind.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/output/output.h"
#include "linker/reloc/copy-relocs.h"
#include "linker/reloc/gc-relocs.h"
#include "linker/reloc/gc.h"
#include "linker/reloc/relocatable.h"
#include "linker/reloc/relocate.h"
#include "linker/reloc/scan-reports.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/mips/mips-got.h"
#include "linker/targets/mips/mips-reloc.h"
#include "linker/targets/mips/mips-stubs.h"
#include "linker/targets/mips/mips.h"

namespace quarn
{

namespace
{

// Coarse classes of the low byte of a relocation type. global() uses the class to decide between
// PLT, dynamic-relocation and plain GOT handling. local() uses it only to decide whether the GOT
// section must exist.
enum Mips_scan_class
{
  SCAN_WORD,
  SCAN_JUMP,
  SCAN_GOT,
  SCAN_GPREL_OR_HINT,
  SCAN_ADDRESS
};

// Any type not listed falls to SCAN_ADDRESS, so an unrecognised type is treated as needing a
// canonical address and a PLT entry when the symbol requires one.
Mips_scan_class
mips_scan_class(unsigned int t)
{
  switch (t)
    {
    case 2: case 3: case 18:
      return SCAN_WORD;
    case 4: case 10: case 60: case 61: case 100: case 133: case 139: case 140: case 141:
    case 173:
      return SCAN_JUMP;
    case 9: case 11: case 19: case 20: case 21: case 22: case 23: case 30: case 31: case 42:
    case 43: case 46: case 102: case 103: case 106: case 107: case 110: case 138: case 142:
    case 145: case 146: case 147: case 148: case 149: case 153: case 154: case 162: case 163:
    case 166: case 249:
      return SCAN_GOT;
    case 7: case 12: case 37: case 101: case 136: case 156:
      return SCAN_GPREL_OR_HINT;
    default:
      return SCAN_ADDRESS;
    }
}

bool
is_call16(unsigned int t)
{ return t == elf::R_MIPS_CALL16 || t == elf::R_MIPS16_CALL16 || t == elf::R_MICROMIPS_CALL16; }

// Relocations that may not name a symbol in shared output.
bool
rejected_in_shared(unsigned int t, unsigned int r_sym)
{
  switch (t)
    {
    case 4: case 100: case 133:
      return true;
    case 5: case 28: case 29: case 104: case 134: case 151: case 152:
      return r_sym != 0;
    default:
      return false;
    }
}

bool
is_nonpic_branch(unsigned int t)
{
  switch (t)
    {
    case 4: case 10: case 60: case 61: case 133: case 139: case 140: case 141: case 173:
      return true;
    default:
      return false;
    }
}

// Covers every kind that mips_hi16_type or mips_lo16_type accepts, plus two further numbered
// types. global() uses it to exempt references to the symbol named _gp_disp.
bool
is_gp_disp_type(unsigned int t)
{ return mips_hi16_type(t) || mips_lo16_type(t) || t == 64 || t == 65; }

// Types counted as calls for lazy-binding stubs. Any type outside this set forbids a stub for the
// symbol in global().
bool
is_call_set(unsigned int t)
{
  switch (t)
    {
    case 11: case 30: case 31: case 37: case 103: case 142: case 153: case 154: case 156:
      return true;
    default:
      return false;
    }
}

bool
is_global_got_entry(unsigned int t)
{
  switch (t)
    {
    case 9: case 19: case 22: case 23: case 102: case 138: case 145: case 148: case 149:
    case 249:
      return true;
    default:
      return false;
    }
}

bool
is_global_got_call(unsigned int t)
{
  switch (t)
    {
    case 11: case 30: case 31: case 103: case 142: case 153: case 154:
      return true;
    default:
      return false;
    }
}

bool
is_local_got_entry(unsigned int t)
{
  switch (t)
    {
    case 19: case 23: case 31: case 145: case 149: case 154: case 249:
      return true;
    default:
      return false;
    }
}

bool
is_got_page(unsigned int t)
{
  switch (t)
    {
    case 9: case 20: case 22: case 23: case 102: case 138: case 146: case 148: case 149:
      return true;
    default:
      return false;
    }
}

// Whether HI (a HI16 or GOT16 kind) pairs with the LO16 kind LO.
bool
hi16_pairs_with(unsigned int hi, unsigned int lo)
{
  switch (lo)
    {
    case 6: return hi == 5 || hi == 9;
    case 105: return hi == 104 || hi == 102;
    case 135: return hi == 134 || hi == 138;
    case 65: return hi == 64;
    default: return false;
    }
}

} // namespace

// Scanner policy handed to scan_relocs, which calls local() or global() once per relocation. It
// keeps no state of its own. Pending high halves live on the target in local_hi16_references, and
// this instantiation appends to that list only for SHT_REL sections.
template<int size, bool big_endian, unsigned int sh_type>
class Mips_scanner
{
 public:
  typedef typename Mips_reloc_types<sh_type, size, big_endian>::Reloc Reloc;
  typedef typename elf::Elf_types<size>::Elf_Addr Address;
  typedef Target_mips<size, big_endian> Target_type;
  typedef Mips_relobj<size, big_endian> Object_type;
  typedef Mips_output_data_got<size, big_endian> Got_type;

  void local(Global_symbol_table* symtab, Output_layout* layout, Target_type* target,
             Sized_relobj_file<size, big_endian>* sized_object, unsigned int data_shndx,
             Output_section* os, const Reloc& reloc, unsigned int r_type,
             const elf::Sym<size, big_endian>& lsym)
  {
    Object_type* object = static_cast<Object_type*>(sized_object);
    // Only the low byte of the type is classified; for example, r_type 0x1234 is handled as 0x34.
    const unsigned int t = r_type & 0xff;
    const unsigned int r_sym = reloc.get_r_sym();
    // A relocation in a MIPS16 stub section that the stub's note_reloc accepts is consumed there
    // and gets no GOT, PLT or dynamic handling.
    if (object->is_mips16_stub_section(data_shndx)
        && object->mips16_stub(data_shndx)->note_reloc(t, r_sym, nullptr))
      return;
    if (t == elf::R_MIPS_NONE)
      return;
    object->note_local_reference(data_shndx, r_sym, t);
    const Address addend = static_cast<Address>(
        Mips_reloc_types<sh_type, size, big_endian>::get_addend(reloc));
    const uint64_t r_offset = reloc.get_r_offset();

    // Every type used with got below (the local-slot, page and numbered slot cases) is in the
    // SCAN_GOT list, so got is non-null wherever it is dereferenced.
    Got_type* got = nullptr;
    if (mips_scan_class(t) == SCAN_GOT)
      got = target->got_section(symtab, layout);

    if (is_local_got_entry(t))
      got->record_local_slot(object, r_sym, addend, t, -1U,
                             (lsym.get_st_info() & 0xf) == elf::STT_SECTION);

    // For REL input, a local high half cannot be resolved alone. It is queued with immediate 0,
    // and the matching LO16 kind later removes it in match_local_lo16.
    if (sh_type == elf::SHT_REL && (t == 5 || t == 64 || t == 104 || t == 134))
      target->local_hi16_references().push_back(
          Mips_local_hi16_reference<size, big_endian>{ t, r_sym, 0 });
    else if (sh_type == elf::SHT_REL && (t == 6 || t == 65 || t == 105 || t == 135))
      this->match_local_lo16(target, object, data_shndx, t, r_sym, r_offset);
    else if (is_got_page(t))
      {
        // With RELA the page addend comes straight from the relocation. With REL it is read from
        // the instruction's low 16 bits instead.
        int32_t page_addend = static_cast<int32_t>(addend);
        bool deferred = false;
        if (sh_type == elf::SHT_REL)
          {
            uint32_t immediate;
            // If the instruction cannot be read (damage already reported), the whole relocation is
            // dropped, including the switch and shared-output checks below.
            if (!this->instruction(object, data_shndx, r_offset, &immediate))
              return;
            immediate &= 0xffff;
            // A GOT16's page is known only with its LO16 partner.
            deferred = mips_got16_type(t);
            // A GOT16 kind queues its immediate and records the page only once its LO16 partner
            // supplies the low half. Other page kinds record the page now.
            if (deferred)
              target->local_hi16_references().push_back(
                  Mips_local_hi16_reference<size, big_endian>{ t, r_sym, immediate });
            page_addend = static_cast<int32_t>(immediate);
          }
        if (!deferred)
          got->record_page_reference(object, r_sym, page_addend);
      }
    else if (is_call16(t))
      {
        // CALL16 kinds must name a global symbol, so against a local they only raise an error and
        // stop here.
        report_error(_("CALL16 reloc at 0x%lx not against global symbol "),
                     static_cast<unsigned long>(r_offset));
        return;
      }

    switch (t)
      {
      case 2: case 3: case 18:
        // A read-only section of PIC code (an FDE's LSDA pointer in .eh_frame)
        // needs its word moved with the load address too: left alone, it
        // would point at the unrelocated address.
        if (output_is_pic() && (os->flags() & elf::SHF_ALLOC) != 0
            && (os->type() == elf::SHT_NOBITS || (os->flags() & elf::SHF_WRITE) != 0
                || object->is_pic() || output_is_shared()))
          target->rel_dyn_section(layout)->add_local_symbolless(
              object, r_sym, elf::R_MIPS_REL32, os, data_shndx,
              static_cast<Address>(r_offset));
        break;
      case 42: case 106: case 162:
        {
          // The section index is needed for the slot. Extended indices are looked up through the
          // object's xindex table, which is built on first use.
          unsigned int shndx = lsym.get_st_shndx();
          if (shndx == elf::SHN_XINDEX)
            {
              if (object->xindex() == nullptr)
                object->set_xindex(object->initialize_xindex());
              shndx = object->xindex()->shndx_for_symbol(object, r_sym);
            }
          else if (shndx >= elf::SHN_LORESERVE)
            {
              object->report_damage(_("local symbol %u has bad shndx %u"), r_sym, shndx);
              break;
            }
          got->record_local_slot(object, r_sym, addend, t, shndx, false);
          break;
        }
      case 43: case 107: case 163:
        // These types record a slot against symbol index 0 rather than the relocation's symbol.
        got->record_local_slot(object, 0, addend, t, -1U, false);
        break;
      case 46: case 110: case 166:
        // The layout is flagged before the slot is recorded, whichever symbol is named.
        layout->set_has_static_tls();
        got->record_local_slot(object, r_sym, addend, t, -1U, false);
        break;
      default:
        break;
      }

    // Run after all recording, so a rejected relocation still has its GOT entries noted before the
    // error is raised.
    if (output_is_shared() && rejected_in_shared(t, r_sym))
      report_error(_("%s: relocation %u against `%s' can not be used when making a shared "
                     "object; recompile with -fPIC"),
                   object->name().c_str(), t, "a local symbol");
  }

  void global(Global_symbol_table* symtab, Output_layout* layout, Target_type* target,
              Sized_relobj_file<size, big_endian>* sized_object, unsigned int data_shndx,
              Output_section* os, const Reloc& reloc, unsigned int r_type, Global_symbol* gsym)
  {
    Object_type* object = static_cast<Object_type*>(sized_object);
    // global() is reached only for global symbols of this target, which are taken to be
    // Mips_global_symbol objects.
    Mips_global_symbol<size>* msym = static_cast<Mips_global_symbol<size>*>(gsym);
    const unsigned int t = r_type & 0xff;
    if (object->is_mips16_stub_section(data_shndx)
        && object->mips16_stub(data_shndx)->note_reloc(t, 0, gsym))
      return;
    if (t == elf::R_MIPS_NONE)
      return;
    const unsigned int r_sym = reloc.get_r_sym();
    const uint64_t r_offset = reloc.get_r_offset();

    // fn_stub_wanted is set by any reference except the two MIPS16 call types, references from
    // stub sections, and references from the object's pdr section.
    if (t != elf::R_MIPS16_26 && t != elf::R_MIPS16_CALL16
        && !object->is_mips16_stub_section(data_shndx) && data_shndx != object->pdr_shndx())
      msym->fn_stub_wanted = true;

    bool wants_plt = false;
    bool dynamic_allowed = false;
    switch (mips_scan_class(t))
      {
      case SCAN_JUMP:
        msym->static_reloc_seen = true;
        wants_plt = true;
        break;
      case SCAN_GOT:
        target->got_section(symtab, layout);
        break;
      case SCAN_GPREL_OR_HINT:
        break;
      case SCAN_WORD:
        {
          // A word may become a dynamic relocation only in an allocated section of shared output,
          // or one that is NOBITS, writable, or from a PIC object. Otherwise it must resolve to a
          // canonical address.
          const bool suitable = (os->flags() & elf::SHF_ALLOC) != 0
                                && (output_is_shared() || os->type() == elf::SHT_NOBITS
                                    || (os->flags() & elf::SHF_WRITE) != 0 || object->is_pic());
          // In non-shared output, __gnu_local_gp is always treated as a canonical address and
          // never as a dynamic word.
          if ((!output_is_shared() && std::strcmp(gsym->name(), "__gnu_local_gp") == 0)
              || !suitable)
            {
              msym->needs_canonical_address = true;
              msym->static_reloc_seen = true;
              wants_plt = true;
            }
          else
            {
              dynamic_allowed = true;
              // A REL32 word can be relocated dynamically without pinning the symbol's address;
              // any other word type still needs the canonical address.
              if (t != elf::R_MIPS_REL32)
                msym->needs_canonical_address = true;
            }
          break;
        }
      case SCAN_ADDRESS:
        msym->needs_canonical_address = true;
        msym->static_reloc_seen = true;
        wants_plt = true;
        break;
      }

    // Lazy-binding stubs: only while every reference is a call.
    if (is_call_set(t))
      {
        if (!msym->lazy_stub_forbidden
            && ((gsym->requires_plt_entry() && gsym->is_from_dynobj())
                || (gsym->is_undefined() && output_is_shared())))
          target->make_mips_stubs(layout)->add_stub_symbol(msym);
      }
    else
      {
        msym->lazy_stub_forbidden = true;
        if (target->mips_stubs() != nullptr)
          target->mips_stubs()->remove_stub_symbol(msym);
      }

    // Set only for branches from non-PIC objects; a MIPS16 jump counts only when the target is not
    // itself MIPS16.
    if (!object->is_pic()
        && (is_nonpic_branch(t)
            || (t == elf::R_MIPS16_26 && !mips_st_other_is_mips16(gsym->st_other()))))
      msym->reached_by_nonpic_branch = true;

    // The _gp_disp exemption applies only to 32-bit, non-n32 objects and only to the hi/lo kinds
    // accepted by is_gp_disp_type.
    const bool gp_disp = size == 32 && !object->is_n32() && is_gp_disp_type(t)
                         && std::strcmp(gsym->name(), "_gp_disp") == 0;

    // A PLT entry is made at most once per symbol, and the standard and compressed flags reflect
    // only the relocation that created it.
    if (wants_plt && gsym->requires_plt_entry())
      {
        if (!gsym->has_plt_offset())
          {
            // A symbol with a PLT entry never keeps a lazy stub.
            if (target->mips_stubs() != nullptr)
              target->mips_stubs()->remove_stub_symbol(msym);
            target->make_plt_entry(symtab, layout, msym);
            if (t == elf::R_MIPS_26)
              msym->has_standard_plt_entry = true;
            else if (t == elf::R_MIPS16_26 || t == elf::R_MICROMIPS_26_S1)
              msym->has_compressed_plt_entry = true;
          }
        // When an executable refers to a symbol from a dynamic object, the symbol needs a dynamic
        // value. If its address must be canonical, nonvis is also rewritten from st_other; for
        // example, st_other 0x40 without the MIPS16 mark gives (0x40|0x08)>>2 = 0x12.
        if (gsym->is_from_dynobj() && !output_is_shared())
          {
            gsym->set_needs_dynsym_value();
            if (msym->needs_canonical_address)
              {
                const unsigned char other = gsym->st_other();
                if (mips_st_other_is_mips16(other))
                  gsym->set_nonvis(0xf8 >> 2);
                else
                  gsym->set_nonvis(static_cast<unsigned char>(((other & 0xc0) | 0x08) >> 2));
              }
          }
      }
    // The choice has three steps. A copy-reloc candidate that is not an IFUNC is handed to
    // copy_candidate with the original type. Otherwise, a word allowed to be dynamic becomes a
    // deferred REL32, with rel_dyn created first. Anything else is an error.
    if ((wants_plt || dynamic_allowed) && !gp_disp
        && gsym->requires_dynamic_reloc(mips_reference_flags(t)))
      {
        if (copy_reloc_candidate(gsym) && gsym->type() != elf::STT_GNU_IFUNC)
          target->copy_candidate(Mips_deferred_dynamic_reloc<size>{
              msym, object, data_shndx, os, r_offset, t });
        else if (dynamic_allowed)
          {
            target->rel_dyn_section(layout);
            target->defer_dynamic_reloc(Mips_deferred_dynamic_reloc<size>{
                msym, object, data_shndx, os, r_offset, elf::R_MIPS_REL32 });
          }
        else
          report_error(_("non-dynamic relocations refer to dynamic symbol %s"), gsym->name());
      }

    // Global and call GOT kinds get a global slot in the normal area; the last argument marks call
    // slots.
    if (is_global_got_entry(t) || is_global_got_call(t))
      {
        target->got_section(symtab, layout)->record_global_slot(msym, object, t, false,
                                                                is_global_got_call(t));
        msym->got_area = GOT_AREA_NORMAL;
      }
    else if (t == 20 || t == 146)
      {
        // These two types always record a page reference. They also need a global slot unless the
        // symbol is a regular definition that binds locally.
        Got_type* got = target->got_section(symtab, layout);
        int32_t page_addend;
        if (sh_type == elf::SHT_REL)
          {
            uint32_t ins;
            if (!this->instruction(object, data_shndx, r_offset, &ins))
              return;
            page_addend = static_cast<int32_t>(ins & 0xffff);
          }
        else
          page_addend = static_cast<int32_t>(
              Mips_reloc_types<sh_type, size, big_endian>::get_addend(reloc));
        got->record_page_reference(object, r_sym, page_addend);
        // A symbol counts as regular only if it comes from a regular object, is not from a dynamic
        // object, and is defined. It binds locally for non-PIC output, under -Bsymbolic, or when
        // forced local.
        const bool regular = gsym->origin() == origin_object && !gsym->is_from_dynobj()
                             && !gsym->is_undefined();
        if (!(regular
              && (!output_is_pic() || opts().Bsymbolic() || gsym->is_forced_local())))
          {
            got->record_global_slot(msym, object, t, false, false);
            msym->got_area = GOT_AREA_NORMAL;
          }
      }
    else if (t == 42 || t == 106 || t == 162)
      target->got_section(symtab, layout)->record_global_slot(msym, object, t, false, false);
    else if (t == 43 || t == 107 || t == 163)
      {
        // These types are in the SCAN_GOT class, so the switch above has already created the GOT
        // section, and the no-argument getter cannot return null here.
        if (target->got_section() == nullptr)
          quarn_unreachable();
        target->got_section()->record_local_slot(
            object, 0, static_cast<Address>(Mips_reloc_types<sh_type, size, big_endian>::get_addend(reloc)),
            t, -1U, false);
      }
    else if (t == 46 || t == 110 || t == 166)
      {
        layout->set_has_static_tls();
        target->got_section(symtab, layout)->record_global_slot(msym, object, t, false, false);
      }
    else if (t == elf::R_MIPS_COPY || t == elf::R_MIPS_JUMP_SLOT)
      report_unexpected_reloc(object, t);

    // The same shared-output check as local(), except that references to _gp_disp from 32-bit
    // non-n32 objects are exempt.
    if (output_is_shared() && rejected_in_shared(t, r_sym)
        && !(size == 32 && !object->is_n32() && std::strcmp(gsym->name(), "_gp_disp") == 0))
      report_error(_("%s: relocation %u against `%s' can not be used when making a shared "
                     "object; recompile with -fPIC"),
                   object->name().c_str(), t, gsym->name());
  }

 private:
  // The 32-bit instruction word at OFFSET of section SHNDX, when all its
  // bytes lie inside the section.
  bool instruction(Object_type* object, unsigned int shndx, uint64_t offset, uint32_t* word)
  {
    // The first test also guards the subtraction. With length 8, offset 10 fails on offset >
    // length instead of wrapping; offset 6 leaves 2 bytes and fails the size test.
    uint64_t length;
    const unsigned char* p = object->section_contents(shndx, &length, false);
    if (offset > length || length - offset < 4)
      {
        object->report_damage(_("relocation at offset 0x%llx lies outside section %u"),
                              static_cast<unsigned long long>(offset), shndx);
        return false;
      }
    *word = elf::Swap<32, big_endian>::readval(p + offset);
    return true;
  }

  // Removes every pending high half in this section that names r_sym and pairs with this LO16
  // kind, not just the first. The index is advanced only on a skip, because erase shifts the next
  // entry into place.
  void match_local_lo16(Target_type* target, Object_type* object, unsigned int shndx,
                        unsigned int t, unsigned int r_sym, uint64_t r_offset)
  {
    auto& pending = target->local_hi16_references();
    for (size_t i = 0; i < pending.size();)
      {
        const Mips_local_hi16_reference<size, big_endian>& hi = pending[i];
        if (hi.symndx != r_sym || !hi16_pairs_with(hi.r_type, t))
          {
            ++i;
            continue;
          }
        // Only GOT16 partners need the low half. For example, immediate 0x0001 and low field
        // 0xfff0 (sign-extended to -16) give a page addend of 0x10000 - 16 = 0xfff0.
        if (mips_got16_type(hi.r_type))
          {
            uint32_t ins;
            // If the LO16 instruction cannot be read, the entry stays pending and is reported
            // later as unmatched.
            if (!this->instruction(object, shndx, r_offset, &ins))
              return;
            const int32_t lo = static_cast<int16_t>(ins & 0xffff);
            const int32_t page_addend = static_cast<int32_t>((hi.immediate << 16) + lo);
            target->got_section()->record_page_reference(object, r_sym, page_addend);
          }
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
      }
  }
};

// What garbage collection and identical code folding learn of a relocation.
class Mips_gc_scanner
{
 public:
  // Only the low byte of the type selects the size, as in the scanner.
  unsigned int reloc_field_size(unsigned int r_type, Relobj* object) const
  { return mips_reloc_field_size(r_type & 0xff, object); }

  // Every relocation, local or global, is treated as taking the address of its target.
  bool local_reloc_takes_address(unsigned int) const { return true; }
  bool global_reloc_takes_address(unsigned int, const Global_symbol*) const { return true; }
};

// Bytes of the field that holds a REL addend, with the errors for types an
// object may not carry.
unsigned int
mips_reloc_field_size(unsigned int t, const Relobj* object)
{
  switch (t)
    {
    // These types have no addend field and return 0 bytes, as do rejected types.
    case 0: case 40: case 41: case 48:
      return 0;
    case 1: case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 19: case 20:
    case 21: case 22: case 23: case 28: case 29: case 30: case 31: case 42: case 43: case 44:
    case 45: case 46: case 49: case 50: case 64: case 65: case 101: case 102: case 103:
    case 104: case 105:
      return 2;
    case 2: case 3: case 4: case 12: case 37: case 38: case 39: case 47: case 60: case 61:
    case 62: case 63: case 100: case 248: case 249:
      return 4;
    case 18:
      return 8;
    // These two types are reported as unexpected in an object. Any type not listed is reported as
    // unsupported; both return 0.
    case 126: case 127:
      report_unexpected_reloc(object, t);
      return 0;
    default:
      object->report_error(_("unsupported reloc %u in object file"), t);
      return 0;
    }
}

template<int size, bool big_endian>
void
Target_mips<size, big_endian>::scan_section_relocs(
    Global_symbol_table* symtab, Output_layout* layout,
    Sized_relobj_file<size, big_endian>* object, unsigned int data_shndx, unsigned int sh_type,
    const unsigned char* prelocs, size_t reloc_count, Output_section* output_section,
    bool offsets_need_mapping, size_t local_symbol_count, const unsigned char* plocal_symbols)
{
  typedef Target_mips<size, big_endian> Self;
  // Section types other than REL and RELA are passed over without scanning.
  if (sh_type == elf::SHT_REL)
    {
      scan_relocs<size, big_endian, Self, Mips_scanner<size, big_endian, elf::SHT_REL>,
                  elf::SHT_REL, Mips_reloc_types<elf::SHT_REL, size, big_endian>>(
          symtab, layout, this, object, data_shndx, prelocs, reloc_count, output_section,
          offsets_need_mapping, local_symbol_count, plocal_symbols);
      // A high half pairs only with a low half of its own section: what is
      // left unmatched here is reported once and never reaches the next
      // section's LO16s.
      if (!this->local_hi16_references_.empty())
        {
          // One error is raised per section, however many high halves are left, and clearing the
          // list keeps them out of the next section's matching. RELA scans never add to the list.
          object->report_error(_("Can't find matching LO16 reloc"));
          this->local_hi16_references_.clear();
        }
    }
  else if (sh_type == elf::SHT_RELA)
    scan_relocs<size, big_endian, Self, Mips_scanner<size, big_endian, elf::SHT_RELA>,
                elf::SHT_RELA, Mips_reloc_types<elf::SHT_RELA, size, big_endian>>(
        symtab, layout, this, object, data_shndx, prelocs, reloc_count, output_section,
        offsets_need_mapping, local_symbol_count, plocal_symbols);
}

template<int size, bool big_endian>
void
Target_mips<size, big_endian>::process_gc_relocs(
    Global_symbol_table* symtab, Output_layout*, Sized_relobj_file<size, big_endian>* object,
    unsigned int data_shndx, unsigned int sh_type, const unsigned char* prelocs,
    size_t reloc_count, Output_section*, bool, size_t local_symbol_count,
    const unsigned char* plocal_symbols)
{
  // Dispatches on sh_type like scan_section_relocs, using a fresh Mips_gc_scanner for each call;
  // the layout and output section are not used.
  if (sh_type == elf::SHT_REL)
    gc_process_relocs<size, big_endian, elf::SHT_REL, Mips_gc_scanner,
                      Mips_reloc_types<elf::SHT_REL, size, big_endian>>(
        symtab, this, object, data_shndx, prelocs, reloc_count, local_symbol_count,
        plocal_symbols, Mips_gc_scanner());
  else if (sh_type == elf::SHT_RELA)
    gc_process_relocs<size, big_endian, elf::SHT_RELA, Mips_gc_scanner,
                      Mips_reloc_types<elf::SHT_RELA, size, big_endian>>(
        symtab, this, object, data_shndx, prelocs, reloc_count, local_symbol_count,
        plocal_symbols, Mips_gc_scanner());
}

// Explicit instantiations of both entry points for 32- and 64-bit, little- and big-endian targets,
// so other files can link to these template definitions.
#define INSTANTIATE(size, big_endian)                                                          \
  template void Target_mips<size, big_endian>::scan_section_relocs(                           \
      Global_symbol_table*, Output_layout*, Sized_relobj_file<size, big_endian>*,             \
      unsigned int, unsigned int, const unsigned char*, size_t, Output_section*, bool, size_t, \
      const unsigned char*);                                                                   \
  template void Target_mips<size, big_endian>::process_gc_relocs(                             \
      Global_symbol_table*, Output_layout*, Sized_relobj_file<size, big_endian>*,             \
      unsigned int, unsigned int, const unsigned char*, size_t, Output_section*, bool, size_t, \
      const unsigned char*);
INSTANTIATE(32, false)
INSTANTIATE(32, true)
INSTANTIATE(64, false)
INSTANTIATE(64, true)
#undef INSTANTIATE

} // namespace quarn
