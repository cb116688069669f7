// Scanning the relocations of PowerPC objects: GOT and PLT entries, dynamic
// and copy relocations, branch records, the TLS model each access ends up
// with, the TOC entries the optimiser must keep; and the hooks of garbage
// collection (through .opd descriptors) and relocatable output.
#include "elf/swap.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/output-kind.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/layout/layout.h"
#include "linker/output/output.h"
#include "linker/output/segment.h"
#include "linker/reloc/copy-relocs.h"
#include "linker/reloc/gc.h"
#include "linker/reloc/global-got-entry.h"
#include "linker/reloc/rela-scan.h"
#include "linker/reloc/relocatable.h"
#include "linker/reloc/relocate.h"
#include "linker/reloc/scan-reports.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/powerpc/powerpc.h"

namespace quarn
{

namespace
{

// The class of a relocation type at scan time.
enum Scan_class
{
  // SC_NOTHING: the scan records nothing for the relocation.
  SC_NOTHING,
  SC_ABSOLUTE,
  // Turned into SC_ABSOLUTE or SC_NOTHING by global(), depending on whether it lies in an ELFv1
  // .opd entry whose function is kept.
  SC_ADDR64,
  // A branch that only needs recording in pending_branches_ (the local form of call relocations).
  SC_BRANCH,
  // A global call: recorded, may reserve a PLT entry, then handled as SC_PCREL.
  SC_CALL,
  // A global short branch: recorded, and never given a PLT entry here.
  SC_SHORT_BRANCH,
  SC_PCREL,
  SC_GOT,
  SC_TOC_BASE,
  SC_TOC_RELATIVE,
  SC_PLT16,
  SC_TLS_GD,
  SC_TLS_LD,
  SC_TLS_IE,
  SC_TLS_DTPREL,
  // 64-bit only: a marker following a call whose TOC save may be dropped.
  SC_TOC_SAVE,
  // Not a class of its own: the default of scan_class, reported as unsupported by local() and
  // global().
  SC_UNSUPPORTED
};

// The class of R_TYPE in a SIZE-bit object; LOCAL for a local symbol.
Scan_class
scan_class(int size, unsigned int r_type, bool local)
{
  // LOCAL changes the class of some types. Call types against a local symbol are only recorded as
  // branches. Types 26 and 44 need nothing locally but dynamic handling when global, and type 23
  // is the reverse. Types 38, 109 and 116 also depend on SIZE.
  switch (r_type)
    {
    case 0: case 33: case 34: case 35: case 36: case 61: case 62: case 67:
    case 69: case 70: case 71: case 72: case 74: case 75: case 76: case 77:
    case 112: case 113: case 114: case 115: case 117: case 118: case 119: case 120:
    case 121: case 122: case 123:
    case 128: case 129: case 130: case 131: case 132: case 136: case 137: case 138: case 139:
    case 140:
    case 141: case 142: case 143: case 144: case 145: case 146: case 147:
    case 240: case 241: case 242: case 243: case 244: case 245: case 246:
    case 249: case 250: case 251: case 252: case 253: case 254:
      return SC_NOTHING;
    case 26:
      return local ? SC_NOTHING : SC_PCREL;
    case 44:
      return local ? SC_NOTHING : SC_PCREL;
    case 23:
      return local ? SC_BRANCH : SC_NOTHING;
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 24: case 25:
    case 39: case 40: case 41: case 42: case 43: case 56: case 57: case 110: case 111:
      return SC_ABSOLUTE;
    case 38:
      return local || size == 32 ? SC_ABSOLUTE : SC_ADDR64;
    case 10: case 18:
      return local ? SC_BRANCH : SC_CALL;
    case 11: case 12: case 13:
      return local ? SC_BRANCH : SC_SHORT_BRANCH;
    case 116:
      if (size == 32)
        return SC_NOTHING;
      return local ? SC_BRANCH : SC_CALL;
    case 109:
      return size == 32 ? SC_NOTHING : SC_TOC_SAVE;
    case 14: case 15: case 16: case 17: case 58: case 59: case 133:
      return SC_GOT;
    case 51:
      return SC_TOC_BASE;
    case 47: case 48: case 49: case 50: case 63: case 64:
      return SC_TOC_RELATIVE;
    case 29: case 30: case 31: case 60: case 134: case 135:
      return SC_PLT16;
    case 79: case 80: case 81: case 82: case 148:
      return SC_TLS_GD;
    case 83: case 84: case 85: case 86: case 149:
      return SC_TLS_LD;
    case 87: case 88: case 89: case 90: case 150:
      return SC_TLS_IE;
    case 91: case 92: case 93: case 94: case 151:
      return SC_TLS_DTPREL;
    default:
      // Of the types no case lists, only 95..108 are ignored; every other type is unsupported.
      if (r_type >= 95 && r_type <= 108)
        return SC_NOTHING;
      return SC_UNSUPPORTED;
    }
}

// The marker type of a general-dynamic sequence for this word size.
bool
is_gd_marker(int size, unsigned int r_type)
{ return r_type == (size == 32 ? elf::R_PPC_TLSGD : elf::R_PPC64_TLSGD); }

bool
is_ld_marker(int size, unsigned int r_type)
{ return r_type == (size == 32 ? elf::R_PPC_TLSLD : elf::R_PPC64_TLSLD); }

} // namespace

template<int size, bool big_endian>
class Powerpc_scanner
{
 public:
  typedef elf::Rela<size, big_endian> Reloc;
  typedef Target_powerpc<size, big_endian> Target_type;
  typedef Powerpc_relobj<size, big_endian> Object_type;
  typedef typename Target_type::Got Got;

  // The flags carry state from one relocation to the next, so one scanner must see a section's
  // relocations in order.
  Powerpc_scanner() : non_pic_reported_(false), marker_pending_(false), skip_next_call_(false) {}

  void local(Global_symbol_table* symtab, Output_layout* layout, Target_type* target,
             Sized_relobj_file<size, big_endian>* object, unsigned int data_shndx,
             Output_section* output_section, const Reloc& reloc, unsigned int r_type,
             const elf::Sym<size, big_endian>& lsym);

  void global(Global_symbol_table* symtab, Output_layout* layout, Target_type* target,
              Sized_relobj_file<size, big_endian>* object, unsigned int data_shndx,
              Output_section* output_section, const Reloc& reloc, unsigned int r_type,
              Global_symbol* gsym);

 private:
  // The error is printed only for the first relocation type that fails on this scanner.
  void check_non_pic(Relobj* object, unsigned int r_type);
  bool ifunc_reloc_uses_plt(Target_type* target, Relobj* object, unsigned int r_type);
  // The marker and call tracking; true when the relocation is a dropped call.
  bool track_tls(Target_type* target, unsigned int r_type, Global_symbol* gsym, bool final);
  void common(Global_symbol_table* symtab, Output_layout* layout, Target_type* target,
              Object_type* object, unsigned int data_shndx, const Reloc& reloc,
              unsigned int r_type, const elf::Sym<size, big_endian>* lsym, Global_symbol* gsym);
  void toc_save(Global_symbol_table* symtab, Target_type* target, Object_type* object,
                unsigned int data_shndx, const Reloc& reloc,
                const elf::Sym<size, big_endian>* lsym, Global_symbol* gsym);

  // Set once an error from check_non_pic has been reported.
  bool non_pic_reported_;
  // True while the previous relocation was a general-dynamic or local-dynamic marker.
  bool marker_pending_;
  // True when that marker's sequence changes model, so the call after it disappears.
  bool skip_next_call_;
};

// Types outside the list cannot be carried into the dynamic relocation section. The list differs
// for 64-bit and 32-bit output.
template<int size, bool big_endian>
void
Powerpc_scanner<size, big_endian>::check_non_pic(Relobj* object, unsigned int r_type)
{
  bool ok;
  if (size == 64)
    ok = (r_type >= 1 && r_type <= 9) || (r_type >= 19 && r_type <= 22) || r_type == 24
         || r_type == 25 || r_type == 26 || (r_type >= 37 && r_type <= 44) || r_type == 56
         || r_type == 57 || (r_type >= 68 && r_type <= 73) || r_type == 78
         || (r_type >= 95 && r_type <= 100) || (r_type >= 110 && r_type <= 113)
         || r_type == 247 || r_type == 248;
  else
    ok = (r_type >= 1 && r_type <= 10) || (r_type >= 19 && r_type <= 22) || r_type == 24
         || r_type == 25 || r_type == 26 || (r_type >= 68 && r_type <= 78) || r_type == 248;
  if (ok || this->non_pic_reported_)
    return;
  object->report_error(_("requires unsupported dynamic reloc; recompile with -fPIC"));
  this->non_pic_reported_ = true;
}

template<int size, bool big_endian>
bool
Powerpc_scanner<size, big_endian>::ifunc_reloc_uses_plt(Target_type* target, Relobj* object,
                                                        unsigned int r_type)
{
  bool supported;
  // The answer is returned even for an unsupported type; the damage report is what stops the link
  // from going on as if it were fine.
  const bool uses = ppc_ifunc_reloc_uses_plt(size, target->is_elfv2(), r_type, &supported);
  // The later phases would take the relocation as one they can apply.
  if (!supported)
    object->report_damage(_("unsupported reloc %u for IFUNC symbol"), r_type);
  return uses;
}

template<int size, bool big_endian>
bool
Powerpc_scanner<size, big_endian>::track_tls(Target_type* target, unsigned int r_type,
                                             Global_symbol* gsym, bool final)
{
  // A call is one of the listed branch or PLT types against the symbol that is_tls_get_addr
  // accepts. The 64-bit-only types are added when size is 64.
  const bool is_call
      = gsym != nullptr && target->is_tls_get_addr(gsym)
        && (r_type == 10 || r_type == 18 || r_type == 29 || r_type == 30 || r_type == 31
            || r_type == 134 || r_type == 135 || (r_type >= 119 && r_type <= 122)
            || (size == 64 && (r_type == 116 || r_type == 60)));
  const bool was_pending = this->marker_pending_;
  const bool skip = this->skip_next_call_;
  // Both flags are cleared on every relocation, so they only ever describe the relocation just
  // before this one.
  this->marker_pending_ = false;
  this->skip_next_call_ = false;
  // Example: a GD marker whose model changes sets both flags; if the very next relocation is the
  // call, true is returned and global() drops the call entirely. local() passes a null symbol, so
  // it only updates the marker state and never drops anything.
  if (is_call && was_pending && skip)
    return true;
  if (is_gd_marker(size, r_type))
    {
      this->marker_pending_ = true;
      // FINAL is whether the symbol's value is known at link time; the choice decides whether the
      // sequence is rewritten.
      this->skip_next_call_ = ppc_gd_choice(final) != PPC_TLS_NO_CHANGE;
    }
  else if (is_ld_marker(size, r_type))
    {
      this->marker_pending_ = true;
      // The local-dynamic choice does not depend on the symbol.
      this->skip_next_call_ = ppc_ld_choice() != PPC_TLS_NO_CHANGE;
    }
  return false;
}

template<int size, bool big_endian>
void
Powerpc_scanner<size, big_endian>::toc_save(Global_symbol_table* symtab, Target_type* target,
                                            Object_type* object, unsigned int data_shndx,
                                            const Reloc& reloc,
                                            const elf::Sym<size, big_endian>* lsym,
                                            Global_symbol* gsym)
{
  // The branch that needs the save must be the instruction just before this marker. An offset
  // below 4 leaves no room for one, and with no recorded branches there is nothing to match.
  if (!target->has_pending_branches() || reloc.get_r_offset() < 4)
    return;
  // Succeeds only if the last recorded branch sits at r_offset - 4 in this section and calls
  // through the PLT. It also sets that branch's saves_toc.
  if (!target->mark_toc_saving_call(object, data_shndx, reloc.get_r_offset() - 4, symtab))
    return;
  unsigned int shndx;
  uint64_t value;
  bool is_ordinary = true;
  if (lsym != nullptr)
    {
      shndx = Powerpc_relobj<size, big_endian>::sym_shndx(object, reloc.get_r_sym(), lsym->get_st_shndx(), &is_ordinary);
      value = lsym->get_st_value();
    }
  else
    {
      // A global counts only if this object defines it. Any other global gives shndx 0 and the
      // error below.
      shndx = gsym->origin() == origin_object && gsym->object() == object
                  ? gsym->shndx(&is_ordinary)
                  : 0;
      value = symtab->get_sized_symbol<size>(gsym)->value();
    }
  if (!is_ordinary || shndx == 0)
    {
      object->error(_("tocsave symbol %u has bad shndx %u"), reloc.get_r_sym(), shndx);
      return;
    }
  // The place recorded is the symbol's value plus the addend.
  target->add_toc_save(object, shndx, value + static_cast<uint64_t>(reloc.get_r_addend()));
}

template<int size, bool big_endian>
void
Powerpc_scanner<size, big_endian>::local(Global_symbol_table* symtab, Output_layout* layout,
                                         Target_type* target,
                                         Sized_relobj_file<size, big_endian>* sobject,
                                         unsigned int data_shndx,
                                         Output_section* output_section, const Reloc& reloc,
                                         unsigned int r_type,
                                         const elf::Sym<size, big_endian>& lsym)
{
  Object_type* object = Object_type::from(sobject);
  const unsigned int r_sym = reloc.get_r_sym();
  const uint64_t r_offset = reloc.get_r_offset();
  const int64_t r_addend = reloc.get_r_addend();
  const bool is_ifunc = lsym.get_st_type() == elf::STT_GNU_IFUNC;
  const unsigned int word = size == 64 ? elf::R_PPC64_ADDR64 : elf::R_PPC_ADDR32;

  // Local relocations only update the marker state; see track_tls.
  this->track_tls(target, r_type, nullptr, true);

  // An IFUNC reference that goes through the PLT is recorded as a branch. It also gets an IPLT
  // entry, once per local symbol, because has_local_plt_entry stops a second one. The switch below
  // still runs for the same relocation.
  if (is_ifunc && this->ifunc_reloc_uses_plt(target, object, r_type))
    {
      target->record_branch(object, data_shndx, r_offset, r_type, r_sym,
                            static_cast<uint64_t>(r_addend));
      target->create_iplt_section(symtab, layout);
      if (!object->has_local_plt_entry(r_sym))
        {
          // ELFv1 64-bit uses JMP_IREL; the 32-bit and ELFv2 cases use IRELATIVE.
          const unsigned int rt = size == 64 && target->is_elfv1() ? elf::R_PPC64_JMP_IREL
                                                                   : elf::R_PPC_IRELATIVE;
          object->set_local_plt_offset(r_sym,
                                       target->iplt_section()->add_local_entry(object, r_sym, rt));
        }
    }

  const Scan_class sc = scan_class(size, r_type, true);
  // The GOT words of these sequences hold thread-pointer or module
  // offsets, which only a thread-local symbol has (not even the section
  // symbol of a TLS section).
  if ((sc == SC_TLS_GD || sc == SC_TLS_IE) && lsym.get_st_type() != elf::STT_TLS)
    {
      object->error(_("TLS relocation %u against local symbol %u, which is not thread-local"),
                    r_type, r_sym);
      // The error return skips common() for this relocation.
      return;
    }
  switch (sc)
    {
    case SC_NOTHING:
      break;
    case SC_ABSOLUTE:
      // Only PIC output, or an IFUNC under ELFv1, needs a dynamic relocation for an absolute
      // reference to a local symbol. In all other output the value is fixed at link time.
      if (output_is_pic() || (is_ifunc && target->is_elfv1()))
        {
          Output_data_reloc_generic* rel = target->rela_dyn_section(symtab, layout, is_ifunc);
          auto* rela = static_cast<typename Target_type::Reloc_section*>(rel);
          // A full-word reference becomes a relative relocation, or IRELATIVE for an IFUNC.
          // Narrower fields keep their own type, against the symbol or, for a section symbol,
          // against its section.
          if (r_type == word)
            rela->add_local_relative(object, r_sym,
                                     is_ifunc ? elf::R_PPC_IRELATIVE : elf::R_PPC_RELATIVE,
                                     output_section, data_shndx, r_offset, r_addend, false);
          else if (lsym.get_st_type() != elf::STT_SECTION)
            {
              this->check_non_pic(object, r_type);
              rela->add_local(object, r_sym, r_type, output_section, data_shndx, r_offset,
                              r_addend);
            }
          else
            {
              bool is_ordinary;
              const unsigned int shndx
                  = Powerpc_relobj<size, big_endian>::sym_shndx(object, r_sym, lsym.get_st_shndx(), &is_ordinary);
              if (!is_ordinary)
                object->error(_("section symbol %u has bad shndx %u"), r_sym, shndx);
              else
                rela->add_local_section_symbol(object, shndx, r_type, output_section,
                                               data_shndx, r_offset, r_addend);
            }
        }
      break;
    case SC_BRANCH:
      // An IFUNC branch was already recorded by the PLT path above, and recording it here would
      // list it twice.
      if (!is_ifunc)
        target->record_branch(object, data_shndx, r_offset, r_type, r_sym,
                              static_cast<uint64_t>(r_addend));
      break;
    case SC_GOT:
      {
        Got* got = target->got_section(symtab, layout);
        // Without PIC the GOT word holds the link-time address, or for a 32-bit or ELFv2 IFUNC the
        // address of its PLT entry. With PIC, the word starts as 0 and a relative relocation fills
        // it at load time, once per symbol.
        if (!output_is_pic())
          {
            if (is_ifunc && (size == 32 || target->is_elfv2()))
              got->add_local_plt_entry(object, r_sym, PPC_GOT_PLAIN);
            else
              got->add_local_entry(object, r_sym, PPC_GOT_PLAIN);
          }
        else if (!object->local_has_got_offset(r_sym, PPC_GOT_PLAIN, 0))
          {
            const unsigned int off = got->add_constant_entry(0);
            object->set_local_got_offset(r_sym, PPC_GOT_PLAIN, off, 0);
            auto* rela = static_cast<typename Target_type::Reloc_section*>(
                target->rela_dyn_section(symtab, layout, is_ifunc));
            rela->add_local_relative(object, r_sym,
                                     is_ifunc ? elf::R_PPC_IRELATIVE : elf::R_PPC_RELATIVE,
                                     got, off, 0, false);
          }
        break;
      }
    case SC_TOC_BASE:
      target->got_section(symtab, layout);
      // The TOC base word gets a relative relocation for the GOT section plus ppc_toc_bias. It is
      // skipped in an .opd entry whose function word, 8 bytes earlier, global() marked discarded.
      if (output_is_pic()
          && !(size == 64 && data_shndx == object->opd_shndx() && r_offset >= 8
               && object->get_opd_discard(r_offset - 8)))
        target->rela_dyn_section(layout)->add_output_section_relative(
            target->got_section()->output_section(), elf::R_PPC_RELATIVE, output_section,
            object, data_shndx, r_offset, ppc_toc_bias);
      break;
    case SC_TOC_RELATIVE:
      target->got_section(symtab, layout);
      break;
    case SC_PLT16:
      // The local table holds one slot per symbol, with the symbol's own
      // address: an addend (64-bit; 32-bit addends name .got2) would be
      // lost.
      if (size == 64 && !is_ifunc && r_addend != 0)
        {
          object->error(_("PLT relocation %u against local symbol %u has addend %lld, which "
                          "a PLT slot cannot hold"),
                        r_type, r_sym, static_cast<long long>(r_addend));
          break;
        }
      // An IFUNC already has its slot in the IPLT. Any other local symbol gets one slot in the
      // local PLT, once per symbol: JMP_SLOT under ELFv1, RELATIVE otherwise.
      if (!is_ifunc)
        {
          target->create_lplt_section(layout);
          if (!object->has_local_plt_entry(r_sym))
            {
              const unsigned int rt = size == 64 && target->is_elfv1() ? elf::R_PPC64_JMP_SLOT
                                                                       : elf::R_PPC_RELATIVE;
              object->set_local_plt_offset(
                  r_sym, target->lplt_section()->add_local_entry(object, r_sym, rt));
            }
        }
      break;
    case SC_TLS_GD:
      // A sequence that will be rewritten needs no GD entry.
      if (ppc_gd_choice(true) == PPC_TLS_NO_CHANGE)
        {
          Got* got = target->got_section(symtab, layout);
          if (link_parameters->doing_static_link())
            {
              // No loader: module 1 is the output, the offset is known.
              if (!object->local_has_got_offset(r_sym, PPC_GOT_TLS_GD, 0))
                {
                  got->reserve_entries(2);
                  // Module 1 goes into the first word and 0 into the second. The second is then
                  // replaced by the symbol's own entry. off is in bytes, so dividing by the word
                  // size gives the first index: for 64-bit, off 48 is index 6 and index 7 is
                  // replaced.
                  const unsigned int off = got->add_constant_pair(1, 0);
                  object->set_local_got_offset(r_sym, PPC_GOT_TLS_GD, off, 0);
                  got->replace_got_entry(off / (size / 8) + 1,
                                         typename Got::Got_entry(object, r_sym, true));
                }
            }
          else
            got->add_local_tls_module_pair(object, r_sym, PPC_GOT_TLS_GD,
                                           target->rela_dyn_section(layout),
                                           size == 32 ? elf::R_PPC_DTPMOD32
                                                      : elf::R_PPC64_DTPMOD64);
        }
      break;
    case SC_TLS_LD:
      if (ppc_ld_choice() == PPC_TLS_NO_CHANGE)
        target->tlsld_got_offset(symtab, layout, object);
      else if (opts().emit_relocs())
        {
          // With --emit-relocs, the rewritten local-dynamic relocations are pointed at the section
          // symbol of the TLS segment's first section (see relocate_special_relocatable), so that
          // section needs a symtab index.
          Output_section* os = layout->tls_segment() != nullptr
                                   ? layout->tls_segment()->leading_section()
                                   : nullptr;
          if (os != nullptr)
            os->set_needs_symtab_index();
        }
      break;
    case SC_TLS_IE:
      if (ppc_ie_choice(true) == PPC_TLS_NO_CHANGE
          && !object->local_has_got_offset(r_sym, PPC_GOT_TLS_TPREL, 0))
        {
          Got* got = target->got_section(symtab, layout);
          // Any initial-exec GOT entry marks the output as using static TLS.
          layout->set_has_static_tls();
          // A shared object learns the thread-pointer offset only at load time, through a
          // symbolless TPREL relocation on a zero-filled entry.
          if (output_is_shared())
            {
              const unsigned int off = got->add_constant_entry(0);
              object->set_local_got_offset(r_sym, PPC_GOT_TLS_TPREL, off, 0);
              target->rela_dyn_section(layout)->add_local_symbolless(
                  object, r_sym, size == 32 ? elf::R_PPC_TPREL32 : elf::R_PPC64_TPREL64, got,
                  off, 0);
            }
          else
            // The offset from the thread pointer is fixed in an executable.
            got->add_local_tls_entry(object, r_sym, PPC_GOT_TLS_TPREL);
        }
      break;
    case SC_TLS_DTPREL:
      target->got_section(symtab, layout)->add_local_tls_entry(object, r_sym,
                                                               PPC_GOT_TLS_DTPREL);
      break;
    case SC_TOC_SAVE:
      this->toc_save(symtab, target, object, data_shndx, reloc, &lsym, nullptr);
      break;
    default:
      report_unsupported_local_reloc(object, r_type);
      break;
    }
  // Every class reaches common(); only the TLS error above returns early.
  this->common(symtab, layout, target, object, data_shndx, reloc, r_type, &lsym, nullptr);
}

template<int size, bool big_endian>
void
Powerpc_scanner<size, big_endian>::global(Global_symbol_table* symtab, Output_layout* layout,
                                          Target_type* target,
                                          Sized_relobj_file<size, big_endian>* sobject,
                                          unsigned int data_shndx,
                                          Output_section* output_section, const Reloc& reloc,
                                          unsigned int r_type, Global_symbol* gsym)
{
  Object_type* object = Object_type::from(sobject);
  // The TLS check uses the symbol that tls_call_symbol maps to, the same one the rest of this
  // function works with. A dropped call returns before anything else, including common().
  if (this->track_tls(target, r_type, gsym, target->tls_call_symbol(gsym)->link_time_value_known()))
    return;
  gsym = target->tls_call_symbol(gsym);

  const unsigned int r_sym = reloc.get_r_sym();
  const uint64_t r_offset = reloc.get_r_offset();
  const int64_t r_addend = reloc.get_r_addend();
  const bool is_ifunc = gsym->type() == elf::STT_GNU_IFUNC;
  // For a 64-bit IFUNC some TOC references are treated as GOT references: r_type is replaced, and
  // the new type drives flags, the class and common().
  if (size == 64 && is_ifunc)
    if (const unsigned int got_type = ppc64_ifunc_toc_as_got(target->is_elfv2(), r_type))
      r_type = got_type;
  const int flags = target->reference_flags(r_type);
  Sized_symbol<size>* ssym = symtab->get_sized_symbol<size>(gsym);
  const bool copy_allowed = copy_reloc_candidate(gsym, COPY_FOR_ABSOLUTE) && !is_ifunc;

  // Set when the IFUNC PLT path has already recorded the branch and reserved the PLT entry.
  // SC_ABSOLUTE and SC_PLT16 check it so they do not do so again.
  bool pushed = false;
  if (is_ifunc && this->ifunc_reloc_uses_plt(target, object, r_type))
    {
      target->record_branch(object, data_shndx, r_offset, r_type, r_sym,
                            static_cast<uint64_t>(r_addend));
      target->reserve_plt_entry(symtab, layout, gsym);
      pushed = true;
    }

  auto rela_for = [&](bool ifunc) {
    return static_cast<typename Target_type::Reloc_section*>(
        target->rela_dyn_section(symtab, layout, ifunc));
  };
  auto copy_reloc = [&]() {
    target->copy_relocs().copy_or_defer(symtab, layout, ssym, object, data_shndx,
                                        output_section, r_type, r_offset, r_addend,
                                        target->rela_dyn_section(layout));
  };

  Scan_class sc = scan_class(size, r_type, false);
  if (sc == SC_ADDR64)
    {
      // An ELFv1 .opd function word for a symbol this object does not define, or one in a
      // discarded section, is marked discarded. It then needs nothing; the TOC word 8 bytes on
      // checks the same mark.
      if (target->is_elfv1() && data_shndx == object->opd_shndx()
          && (gsym->is_defined_in_discarded_section() || gsym->origin() != origin_object
              || gsym->object() != object))
        {
          object->set_opd_discard(r_offset);
          sc = SC_NOTHING;
        }
      else
        sc = SC_ABSOLUTE;
    }

  switch (sc)
    {
    case SC_NOTHING:
      // Against _GLOBAL_OFFSET_TABLE_ this 32-bit type means -mbss-plt code, which is refused.
      if (size == 32 && r_type == elf::R_PPC_LOCAL24PC
          && std::strcmp(gsym->name(), "_GLOBAL_OFFSET_TABLE_") == 0)
        report_error(_("%s: unsupported -mbss-plt code"), object->name().c_str());
      break;
    case SC_ABSOLUTE:
      {
        if (gsym->requires_plt_entry())
          {
            // In non-PIC 32-bit or ELFv2 output, a dynamic-object function whose address is taken
            // is marked with set_needs_dynsym_value. For an IFUNC the PLT entry is reserved here
            // only when that holds and the IFUNC path did not already do it.
            const bool needs_stub = (size == 32 || target->is_elfv2()) && gsym->is_from_dynobj()
                                    && !output_is_pic();
            if (needs_stub)
              gsym->set_needs_dynsym_value();
            if (!is_ifunc || (!pushed && needs_stub))
              {
                target->record_branch(object, data_shndx, r_offset, r_type, r_sym,
                                      static_cast<uint64_t>(r_addend));
                target->reserve_plt_entry(symtab, layout, gsym);
              }
          }
        // If no dynamic relocation is needed (and not an ELFv1 IFUNC), the value is fixed at link
        // time. A copy relocation, when allowed, is preferred to a dynamic relocation on the code.
        if (!gsym->requires_dynamic_reloc(flags) && !(target->is_elfv1() && is_ifunc))
          break;
        if (copy_allowed)
          {
            copy_reloc();
            break;
          }
        const bool word = size == 32 ? r_type == elf::R_PPC_ADDR32 : r_type == elf::R_PPC64_ADDR64;
        bool relative = false;
        // Only a full-word field can become relative. Under ELFv1 it does so for a locally bound
        // symbol or any .opd word. Otherwise a protected symbol in a shared object keeps a
        // symbolic relocation even though it binds locally.
        if (word)
          {
            const bool local = gsym->binds_locally(false);
            if (target->is_elfv1())
              relative = local || data_shndx == object->opd_shndx();
            else
              relative = local
                         && !(gsym->visibility() == elf::STV_PROTECTED && output_is_shared());
          }
        if (relative)
          {
            rela_for(is_ifunc)->add_global_relative(
                gsym, is_ifunc ? elf::R_PPC_IRELATIVE : elf::R_PPC_RELATIVE, output_section,
                object, data_shndx, r_offset, r_addend, false);
            break;
          }
        this->check_non_pic(object, r_type);
        rela_for(is_ifunc)->add_global(gsym, r_type, output_section, object, data_shndx,
                                       r_offset, r_addend);
        // A .toc word whose value now comes from a dynamic relocation cannot be replaced by the
        // TOC optimiser.
        if (size == 64 && opts().toc_optimize() && data_shndx == object->toc_section())
          object->mark_toc_entry_kept(r_offset);
        break;
      }
    case SC_CALL:
      if (!is_ifunc)
        {
          target->record_branch(object, data_shndx, r_offset, r_type, r_sym,
                                static_cast<uint64_t>(r_addend));
          // A PLT entry is reserved when the symbol already requires one, or when its value is
          // unknown and it is undefined, from a dynamic object or preemptible.
          if (gsym->requires_plt_entry()
              || (!gsym->link_time_value_known()
                  && (gsym->is_undefined() || gsym->is_from_dynobj() || gsym->is_preemptible())))
            target->reserve_plt_entry(symtab, layout, gsym);
        }
      // Fall through.
    case SC_PCREL:
      // Calls fall into here too, so a call can still need a copy or dynamic relocation after its
      // PLT reservation.
      if (gsym->requires_dynamic_reloc(flags))
        {
          if (copy_allowed)
            copy_reloc();
          else
            {
              this->check_non_pic(object, r_type);
              rela_for(is_ifunc)->add_global(gsym, r_type, output_section, object, data_shndx,
                                             r_offset, r_addend);
            }
        }
      break;
    case SC_SHORT_BRANCH:
      if (!is_ifunc)
        target->record_branch(object, data_shndx, r_offset, r_type, r_sym,
                              static_cast<uint64_t>(r_addend));
      break;
    case SC_GOT:
      {
        Got* got = target->got_section(symtab, layout);
        // An IFUNC's address in position-independent output, and its
        // ELFv1 descriptor's in any, comes from its resolver at load time.
        if (gsym->link_time_value_known()
            && !(is_ifunc && (output_is_pic() || (size == 64 && target->is_elfv1()))))
          {
            if (is_ifunc && (size == 32 || target->is_elfv2()))
              got->add_global_plt_entry(gsym, PPC_GOT_PLAIN);
            else
              got->add_global_entry(gsym, PPC_GOT_PLAIN);
          }
        else if (!gsym->has_got_offset(PPC_GOT_PLAIN))
          {
            // The entry can be filled without the symbol only if the symbol binds locally. A
            // protected symbol in a shared 32-bit or ELFv2 object does not count. If its value
            // also cannot move, a plain entry is enough; otherwise a zero word gets a relative (or
            // IRELATIVE) relocation. A symbol that does not bind here gets GLOB_DAT.
            const bool binds_here =
                gsym->binds_locally(false)
                && !((size == 32 || target->is_elfv2())
                     && gsym->visibility() == elf::STV_PROTECTED && output_is_shared());
            if (binds_here && !local_value_moves(gsym))
              {
                got->add_global_entry(gsym, PPC_GOT_PLAIN);
                break;
              }
            const unsigned int off = got->add_constant_entry(0);
            gsym->set_got_offset(PPC_GOT_PLAIN, off);
            if (binds_here)
              rela_for(is_ifunc)->add_global_relative(
                  gsym, is_ifunc ? elf::R_PPC_IRELATIVE : elf::R_PPC_RELATIVE, got, off, 0,
                  false);
            else
              target->rela_dyn_section(layout)->add_global(gsym, elf::R_PPC_GLOB_DAT, got, off,
                                                           0);
          }
        break;
      }
    case SC_TOC_BASE:
      target->got_section(symtab, layout);
      if (output_is_pic()
          && !(size == 64 && data_shndx == object->opd_shndx() && r_offset >= 8
               && object->get_opd_discard(r_offset - 8)))
        target->rela_dyn_section(layout)->add_output_section_relative(
            target->got_section()->output_section(), elf::R_PPC_RELATIVE, output_section,
            object, data_shndx, r_offset, ppc_toc_bias);
      break;
    case SC_TOC_RELATIVE:
      target->got_section(symtab, layout);
      break;
    case SC_PLT16:
      // pushed means the IFUNC path already reserved the PLT entry.
      if (pushed)
        break;
      // Without a loader only an IFUNC slot gets filled; any other PLT
      // slot would need a dynamic symbol the output cannot have.
      if (link_parameters->doing_static_link() && !target->global_uses_iplt(gsym))
        {
          object->error(_("PLT relocation %u against %s in a static link, which has no PLT "
                          "for it"),
                        r_type, gsym->name());
          break;
        }
      target->reserve_plt_entry(symtab, layout, gsym);
      break;
    case SC_TLS_GD:
      {
        // Each of the three outcomes takes its own path. No change keeps a GD pair. TO_LE needs no
        // GOT entry. The remaining choice falls through to the initial-exec entry below.
        const Powerpc_tls_choice t = ppc_gd_choice(gsym->link_time_value_known());
        if (t == PPC_TLS_NO_CHANGE)
          {
            Got* got = target->got_section(symtab, layout);
            // In a static link with a known value the pair is constant, as in local(). Otherwise
            // the pair carries DTPMOD and DTPREL relocations; has_got_offset keeps it to one per
            // symbol.
            if (link_parameters->doing_static_link() && gsym->link_time_value_known())
              {
                if (!gsym->has_got_offset(PPC_GOT_TLS_GD))
                  {
                    got->reserve_entries(2);
                    const unsigned int off = got->add_constant_pair(1, 0);
                    gsym->set_got_offset(PPC_GOT_TLS_GD, off);
                    got->replace_got_entry(off / (size / 8) + 1,
                                           typename Got::Got_entry(gsym, true));
                  }
              }
            else if (!gsym->has_got_offset(PPC_GOT_TLS_GD))
              got->add_global_pair_with_relocs(
                  gsym, PPC_GOT_TLS_GD, target->rela_dyn_section(layout),
                  size == 32 ? elf::R_PPC_DTPMOD32 : elf::R_PPC64_DTPMOD64,
                  size == 32 ? elf::R_PPC_DTPREL32 : elf::R_PPC64_DTPREL64);
            break;
          }
        if (t == PPC_TLS_TO_LE)
          break;
      }
      // To IE: the entry of an initial-exec access.
      // Fall through.
    case SC_TLS_IE:
      // A GD access that falls through here always gets the entry, since the IE choice applies
      // only to real IE relocations. The entry is made once per symbol.
      if (sc == SC_TLS_GD || ppc_ie_choice(gsym->link_time_value_known()) == PPC_TLS_NO_CHANGE)
        {
          if (gsym->has_got_offset(PPC_GOT_TLS_TPREL))
            break;
          Got* got = target->got_section(symtab, layout);
          layout->set_has_static_tls();
          const unsigned int tprel = size == 32 ? elf::R_PPC_TPREL32 : elf::R_PPC64_TPREL64;
          // A symbol that may resolve elsewhere gets a TPREL relocation naming it. A shared
          // object's own symbol gets a symbolless one. An executable's is fixed at link time.
          if (gsym->is_undefined() || gsym->is_from_dynobj() || gsym->is_preemptible())
            got->add_global_entry_with_reloc(gsym, PPC_GOT_TLS_TPREL,
                                             target->rela_dyn_section(layout), tprel);
          else if (output_is_shared())
            {
              const unsigned int off = got->add_constant_entry(0);
              gsym->set_got_offset(PPC_GOT_TLS_TPREL, off);
              target->rela_dyn_section(layout)->add_global_symbolless(gsym, tprel, got, off, 0);
            }
          else
            got->add_global_tls_entry(gsym, PPC_GOT_TLS_TPREL);
        }
      break;
    case SC_TLS_LD:
      if (ppc_ld_choice() == PPC_TLS_NO_CHANGE)
        target->tlsld_got_offset(symtab, layout, object);
      break;
    case SC_TLS_DTPREL:
      {
        Got* got = target->got_section(symtab, layout);
        // When the module offset may only be known at load time, the entry carries a DTPREL
        // relocation, made once per symbol. Otherwise it is a TLS entry resolved at link time.
        if (!gsym->link_time_value_known()
            && (gsym->is_undefined() || gsym->is_from_dynobj() || gsym->is_preemptible()))
          {
            if (!gsym->has_got_offset(PPC_GOT_TLS_DTPREL))
              got->add_global_entry_with_reloc(
                  gsym, PPC_GOT_TLS_DTPREL, target->rela_dyn_section(layout),
                  size == 32 ? elf::R_PPC_DTPREL32 : elf::R_PPC64_DTPREL64);
          }
        else
          got->add_global_tls_entry(gsym, PPC_GOT_TLS_DTPREL);
        break;
      }
    case SC_TOC_SAVE:
      this->toc_save(symtab, target, object, data_shndx, reloc, nullptr, gsym);
      break;
    default:
      report_unsupported_global_reloc(object, r_type, gsym);
      break;
    }
  this->common(symtab, layout, target, object, data_shndx, reloc, r_type, nullptr, gsym);
}

// The steps every relocation takes after its class action.
template<int size, bool big_endian>
void
Powerpc_scanner<size, big_endian>::common(Global_symbol_table*, Output_layout* layout,
                                          Target_type* target, Object_type* object,
                                          unsigned int data_shndx, const Reloc& reloc,
                                          unsigned int r_type,
                                          const elf::Sym<size, big_endian>* lsym,
                                          Global_symbol* gsym)
{
  const uint64_t r_offset = reloc.get_r_offset();
  // A 32-bit PC-relative word in executable PIC code, aimed at the section got2_addend treats as
  // .got2, is -mbss-plt code and is refused.
  if (size == 32 && lsym != nullptr && r_type == elf::R_PPC_REL32
      && object->special_section() != 0 && output_is_pic()
      && (object->section_flags(data_shndx) & elf::SHF_EXECINSTR) != 0)
    {
      bool is_ordinary;
      if (Powerpc_relobj<size, big_endian>::sym_shndx(object, reloc.get_r_sym(), lsym->get_st_shndx(), &is_ordinary)
              == object->special_section()
          && is_ordinary)
        report_error(_("%s: unsupported -mbss-plt code"), object->name().c_str());
    }

  if (size == 64 && opts().toc_optimize())
    {
      // Relocations of .toc itself: only a plain address stays replaceable.
      if (data_shndx == object->toc_section() && object->toc_section() != 0)
        {
          // A relocation in .toc itself leaves its entry replaceable only if it is a full-word
          // address whose value the optimiser can use. Under PIC that excludes undefined, constant
          // and absolute globals, and local symbols with a reserved section index other than
          // SHN_XINDEX. An IFUNC counts only in non-PIC ELFv2 output.
          bool usable = false;
          if (r_type == elf::R_PPC64_ADDR64)
            {
              if (lsym != nullptr ? lsym->get_st_type() == elf::STT_GNU_IFUNC
                                  : gsym->type() == elf::STT_GNU_IFUNC)
                usable = target->is_elfv2() && !output_is_pic();
              else if (lsym != nullptr)
                usable = !output_is_pic() || lsym->get_st_shndx() < elf::SHN_LORESERVE
                         || lsym->get_st_shndx() == elf::SHN_XINDEX;
              else
                usable = !output_is_pic()
                         || !(gsym->is_undefined() || gsym->origin() == origin_constant
                              || (gsym->origin() == origin_object && [&] {
                                   bool o;
                                   return gsym->shndx(&o) == elf::SHN_ABS && !o;
                                 }()));
            }
          if (!usable)
            object->mark_toc_entry_kept(r_offset);
        }

      bool low = false, high = false;
      switch (r_type)
        {
        case 15: case 48: case 59: case 64: case 80: case 84: case 88: case 92:
          low = true;
          break;
        case 17: case 50: case 82: case 86: case 90: case 94:
          high = true;
          break;
        default:
          break;
        }
      // For the listed low-part and high-part TOC types, the instruction word holding the field is
      // read, at the offset rounded down to 4. An instruction the optimiser cannot rebase, or a
      // high part not matching the pattern checked, turns off TOC optimisation for the whole
      // object.
      if (low || high)
        {
          uint64_t len;
          const unsigned char* contents = object->section_contents(data_shndx, &len, false);
          const uint64_t at = r_offset & ~uint64_t(3);
          if (contents != nullptr && at + 4 <= len)
            {
              const uint32_t insn = elf::Swap<32, big_endian>::readval(contents + at);
              const bool bad = low ? !Powerpc_insn::toc_low_insn_rebasable(insn, r_type)
                                   : (insn & 0xfc1f0000) != 0x3c020000;
              if (bad)
                {
                  object->disable_toc_opt();
                  report_warning_on(object, _("toc optimization is not supported for %#08x instruction"),
                                  insn);
                }
            }
        }

      // For TOC-relative references, the target is located inside the defining object's .toc:
      // addend plus symbol value, when the symbol lies in that object's .toc. The entry there is
      // then kept, except for type 50 and offsets past the section's end.
      if ((r_type >= 47 && r_type <= 50) || r_type == 63 || r_type == 64)
        {
          Object_type* def = nullptr;
          uint64_t target_off = static_cast<uint64_t>(reloc.get_r_addend());
          if (lsym != nullptr)
            {
              bool is_ordinary;
              const unsigned int shndx
                  = Powerpc_relobj<size, big_endian>::sym_shndx(object, reloc.get_r_sym(), lsym->get_st_shndx(), &is_ordinary);
              if (is_ordinary && shndx != 0 && shndx == object->toc_section())
                {
                  def = object;
                  target_off += lsym->get_st_value();
                }
            }
          else if (gsym->origin() == origin_object && gsym->object() != nullptr
                   && !gsym->object()->is_dynamic() && !gsym->is_undefined())
            {
              Object_type* o = Object_type::from(static_cast<Relobj*>(gsym->object()));
              bool is_ordinary;
              const unsigned int shndx = gsym->shndx(&is_ordinary);
              if (is_ordinary && shndx != 0 && shndx == o->toc_section())
                {
                  def = o;
                  target_off += static_cast<const Sized_symbol<size>*>(gsym)->value();
                }
            }
          bool mark = def != nullptr && r_type != 50
                      && target_off < def->section_size(def->toc_section());
          if (mark && r_type == 64)
            {
              uint64_t len;
              const unsigned char* contents = object->section_contents(data_shndx, &len, false);
              // Both positions name the most significant byte of the instruction holding a 16-bit
              // field in its low half. An instruction whose top six bits match 0xe8 leaves the
              // entry unmarked.
              const uint64_t at = big_endian ? r_offset - 2 : r_offset + 3;
              if (contents != nullptr && at < len && (contents[at] & 0xfc) == 0xe8)
                mark = false;
            }
          if (mark)
            def->mark_toc_entry_kept(target_off);
        }
    }

  switch (r_type)
    {
    case 14: case 47: case 58: case 63: case 79: case 83: case 87: case 91:
      object->set_small_toc_reloc_seen();
      break;
    default:
      break;
    }

  // The listed types make the output use static TLS, even though no GOT entry was made.
  if ((r_type >= 69 && r_type <= 72) || r_type == 112 || r_type == 113 || r_type == 146
      || (r_type >= 97 && r_type <= 100) || (size == 64 && (r_type == 95 || r_type == 96)))
    layout->set_has_static_tls();

  if ((r_type >= 128 && r_type <= 135) || (r_type >= 144 && r_type <= 151))
    target->uses_prefixed_insn_relocs_ = true;
}

// Target_powerpc branch records.

template<int size, bool big_endian>
void
Target_powerpc<size, big_endian>::record_branch(Powerpc_relobj<size, big_endian>* object,
                                                unsigned int shndx, uint64_t offset,
                                                unsigned int r_type, unsigned int r_sym,
                                                uint64_t addend)
{
  // saves_toc starts false; only mark_toc_saving_call sets it, and only on the last record.
  Pending_branch b;
  b.object = object;
  b.shndx = shndx;
  b.offset = offset;
  b.r_type = r_type;
  b.saves_toc = false;
  b.r_sym = r_sym;
  b.addend = addend;
  this->pending_branches_.push_back(b);
  // Such an addend says r30 holds this object's .got2 + 0x8000.
  if (size == 32 && r_type == elf::R_PPC_PLTREL24 && addend >= 0x8000 && output_is_pic()
      && object->special_section() == 0)
    object->error(_("PLT call at section %u offset %#llx needs a .got2 section, which the "
                    "object lacks"),
                  shndx, static_cast<unsigned long long>(offset));
  // The listed short-branch types mark their section as holding 14-bit branches.
  if (r_type == 11 || r_type == 12 || r_type == 13)
    object->set_has_14bit_branch(shndx);
}

template<int size, bool big_endian>
bool
Target_powerpc<size, big_endian>::mark_toc_saving_call(Powerpc_relobj<size, big_endian>* object,
                                                       unsigned int shndx, uint64_t offset,
                                                       Global_symbol_table* symtab)
{
  // The caller must have checked has_pending_branches, since back() needs a record. Only the most
  // recent branch can match, so the marker must be scanned right after its call.
  Pending_branch& r = this->pending_branches_.back();
  if (r.object != object || r.shndx != shndx || r.offset != offset)
    return false;
  const size_t nlocal = object->local_symbol_count();
  if (r.r_sym >= nlocal)
    {
      const std::vector<Global_symbol*>& globals = *object->get_global_symbols();
      // A symbol index outside the object's globals, or a null one, does not qualify.
      if (r.r_sym - nlocal >= globals.size() || globals[r.r_sym - nlocal] == nullptr)
        return false;
      Global_symbol* g = globals[r.r_sym - nlocal];
      if (g->is_forwarder())
        g = symtab->resolve_forwards(g);
      g = this->tls_call_symbol(g);
      if (!g->calls_through_plt(this->reference_flags(r.r_type)))
        return false;
      // With --plt-localentry under ELFv2, a defined function whose other-field bits above bit 3
      // are zero and that has no nonzero local entry gets no saves_toc.
      if (this->is_elfv2() && this->plt_localentry_enabled_ && g->type() == elf::STT_FUNC
          && g->is_defined() && (g->nonvis() >> 3) == 0 && !g->nonzero_local_entry())
        return false;
    }
  else
    {
      if (!object->has_local_plt_entry(r.r_sym))
        return false;
      // A locally bound callee that sets up its own TOC needs no save.
      return false;
    }
  r.saves_toc = true;
  return true;
}

// The scan entry point.

template<int size, bool big_endian>
void
Target_powerpc<size, big_endian>::scan_section_relocs(
    Global_symbol_table* symtab, Output_layout* layout,
    Sized_relobj_file<size, big_endian>* object, unsigned int data_shndx, unsigned int sh_type,
    const unsigned char* prelocs, size_t reloc_count, Output_section* output_section,
    bool offsets_need_mapping, size_t local_symbol_count, const unsigned char* plocal_symbols)
{
  // The --plt-localentry decision, with its one warning, is made on the first scanned section and
  // kept for all later ones.
  if (!this->plt_localentry_settled_)
    {
      this->plt_localentry_enabled_ = size == 64 && this->abiversion() >= 2
                                      && opts().plt_localentry();
      if (this->plt_localentry_enabled_ && symtab->find_symbol("GLIBC_2.26") == nullptr)
        report_warning(_("--plt-localentry is especially dangerous without ld.so support to "
                         "detect ABI violations"));
      this->plt_localentry_settled_ = true;
    }
  scan_rela_section_relocs<size, big_endian, Target_powerpc<size, big_endian>,
                           Powerpc_scanner<size, big_endian>>(
      symtab, layout, this, object, data_shndx, sh_type, prelocs, reloc_count, output_section,
      offsets_need_mapping, local_symbol_count, plocal_symbols);
}

// Garbage collection.

namespace
{

class Powerpc_gc_scanner
{
 public:
  // Bytes of the relocated field as the garbage collector sees them: 0 for type 0, 8 or 2 for the
  // listed types, 4 for all others.
  unsigned int reloc_field_size(unsigned int r_type, Relobj*) const
  {
    switch (r_type)
      {
      case 0:
        return 0;
      case 38: case 43: case 44: case 51: case 73: case 78:
        return 8;
      case 3: case 4: case 5: case 6: case 25:
        return 2;
      default:
        return 4;
      }
  }

  // Everything but a branch takes an address.
  static bool takes_address(unsigned int r_type)
  { return !(r_type == 10 || r_type == 11 || r_type == 12 || r_type == 13 || r_type == 18
             || r_type == 116); }

  bool local_reloc_takes_address(unsigned int r_type) const
  { return takes_address(r_type); }

  bool global_reloc_takes_address(unsigned int r_type, const Global_symbol*) const
  { return takes_address(r_type); }
};

} // namespace

template<int size, bool big_endian>
void
Target_powerpc<size, big_endian>::process_gc_relocs(
    Global_symbol_table* symtab, Output_layout*, Sized_relobj_file<size, big_endian>* sobject,
    unsigned int data_shndx, unsigned int sh_type, const unsigned char* prelocs,
    size_t reloc_count, Output_section*, bool, size_t local_symbol_count,
    const unsigned char* plocal_symbols)
{
  // REL sections are not looked at.
  if (sh_type == elf::SHT_REL)
    return;
  auto* object = Powerpc_relobj<size, big_endian>::from(sobject);
  // From here on, note_gc_reference and note_gc_root_symbol act on this object directly instead of
  // deferring.
  if (size == 64)
    object->set_gc_processed();
  // Every section except a 64-bit .opd goes through the generic scan. The .opd relocations
  // themselves are never scanned; the references collected for them stand in their place.
  if (size == 32 || object->opd_shndx() == 0 || data_shndx != object->opd_shndx())
    {
      gc_process_relocs<size, big_endian, elf::SHT_RELA>(symtab, this, object, data_shndx,
                                                         prelocs, reloc_count,
                                                         local_symbol_count, plocal_symbols,
                                                         Powerpc_gc_scanner());
      return;
    }
  Section_gc* gc = symtab->gc();
  // Each reference to a descriptor, collected before this object was processed, becomes a
  // reference from its source section to the descriptor's code section. The map is then emptied.
  for (auto& e : object->opd_access_map())
    {
      const Powerpc_opd_entry* d = object->opd_entry(e.first);
      if (d == nullptr || d->shndx == 0)
        continue;
      for (const auto& src : e.second)
        gc->record_reference(Section_ref(src.first, src.second), Section_ref(object, d->shndx));
    }
  object->opd_access_map().clear();
  // Descriptors are visited at 16-byte steps. Any that note_gc_root_symbol marked make their code
  // section a root.
  for (size_t i = 0; i < object->opd_entry_count(); ++i)
    {
      const Powerpc_opd_entry* d = object->opd_entry(i * 16);
      if (d->gc_mark && d->shndx != 0)
        gc->add_root(object, d->shndx);
    }
}

template<int size, bool big_endian>
void
Target_powerpc<size, big_endian>::note_gc_reference(Global_symbol_table* symtab,
                                                    Relobj* src_obj, unsigned int src_shndx,
                                                    Relobj* dst_obj, unsigned int dst_shndx,
                                                    uint64_t dst_off) const
{
  // Only 64-bit references into a relocatable object's .opd are redirected to the function's code
  // section.
  if (size == 32 || dst_shndx == 0 || dst_obj->is_dynamic())
    return;
  auto* obj = Powerpc_relobj<size, big_endian>::from(dst_obj);
  if (dst_shndx != obj->opd_shndx())
    return;
  if (obj->gc_processed())
    {
      const Powerpc_opd_entry* d = obj->opd_entry(dst_off);
      if (d != nullptr && d->shndx != 0)
        symtab->gc()->record_reference(Section_ref(src_obj, src_shndx),
                                       Section_ref(obj, d->shndx));
      return;
    }
  // Deferred, keyed by offset in .opd, until process_gc_relocs runs for this object. Repeated
  // references are all kept.
  obj->opd_access_map()[dst_off].emplace_back(src_obj, src_shndx);
}

template<int size, bool big_endian>
void
Target_powerpc<size, big_endian>::note_gc_root_symbol(Global_symbol_table* symtab,
                                                      Global_symbol* gsym) const
{
  if (size == 32 || gsym->origin() != origin_object || gsym->object() == nullptr
      || gsym->object()->is_dynamic())
    return;
  auto* obj = Powerpc_relobj<size, big_endian>::from(static_cast<Relobj*>(gsym->object()));
  bool is_ordinary;
  const unsigned int shndx = gsym->shndx(&is_ordinary);
  if (!is_ordinary || shndx == 0 || shndx != obj->opd_shndx())
    return;
  // The symbol's value is its offset in .opd, which picks the descriptor.
  const uint64_t off = static_cast<const Sized_symbol<size>*>(gsym)->value();
  Powerpc_opd_entry* d = obj->opd_entry(off);
  if (d == nullptr)
    return;
  if (obj->gc_processed())
    {
      if (d->shndx != 0)
        symtab->gc()->add_root(obj, d->shndx);
      return;
    }
  // Deferred until process_gc_relocs walks the descriptors.
  d->gc_mark = true;
}

// Relocatable output: the generic RELA rules, then the records whose
// output needs this target's writer.

template<int size, bool big_endian>
void
Target_powerpc<size, big_endian>::scan_relocatable_relocs(
    Global_symbol_table* symtab, Output_layout* layout,
    Sized_relobj_file<size, big_endian>* object, unsigned int shndx, unsigned int sh_type,
    const unsigned char* prelocs, size_t count, Output_section* os, bool need_mapping,
    size_t local_count, const unsigned char* plocals, Reloc_strategy_list* strategies)
{
  // Taken before the generic scan appends this section's strategies, so first + i is relocation
  // i's entry.
  const size_t first = strategies->strategy_count();
  Sized_rela_target<size, big_endian>::scan_relocatable_relocs(
      symtab, layout, object, shndx, sh_type, prelocs, count, os, need_mapping, local_count,
      plocals, strategies);
  // A REL section was refused and its relocations dropped above.
  if (size != 32 || sh_type != elf::SHT_RELA)
    return;
  // 32-bit PIC calls and PLT loads against globals carry addends into
  // .got2, which moves when .got2 sections are combined.
  const int reloc_size = elf::Elf_sizes<size>::rela_size;
  for (size_t i = 0; i < count; ++i)
    {
      elf::Rela<size, big_endian> reloc(prelocs + i * reloc_size);
      const unsigned int r_type = reloc.get_r_type();
      // Kept global PLT relocations are handed to relocate_special_relocatable, which adds the
      // .got2 output offset to their addends.
      if (reloc.get_r_sym() >= local_count && strategies->strategy(first + i) == STRATEGY_KEEP
          && (r_type == elf::R_PPC_PLTREL24 || r_type == elf::R_PPC_PLT16_LO
              || r_type == elf::R_PPC_PLT16_HI || r_type == elf::R_PPC_PLT16_HA))
        strategies->set_strategy(first + i, STRATEGY_TARGET);
    }
}

template<int size, bool big_endian>
void
Target_powerpc<size, big_endian>::emit_relocs_scan(
    Global_symbol_table* symtab, Output_layout* layout,
    Sized_relobj_file<size, big_endian>* object, unsigned int shndx, unsigned int sh_type,
    const unsigned char* prelocs, size_t count, Output_section* os, bool need_mapping,
    size_t local_count, const unsigned char* plocals, Reloc_strategy_list* strategies)
{
  const size_t first = strategies->strategy_count();
  Sized_rela_target<size, big_endian>::emit_relocs_scan(symtab, layout, object, shndx, sh_type,
                                                        prelocs, count, os, need_mapping,
                                                        local_count, plocals, strategies);
  // Only TLS optimisation in a non-shared link rewrites the sequences. Dropped relocations are
  // skipped and leave after_marker as it was, so "after a marker" means after the previous kept
  // relocation. Only KEEP strategies are changed.
  if (sh_type != elf::SHT_RELA || output_is_shared() || !opts().tls_optimize())
    return;
  // The TLS sequences the relocation pass rewrites are described by the
  // relocations of what it wrote: those records, and the call after a
  // marker, take this target's writer.
  const int reloc_size = elf::Elf_sizes<size>::rela_size;
  const unsigned int gd = size == 32 ? elf::R_PPC_TLSGD : elf::R_PPC64_TLSGD;
  const unsigned int ld = size == 32 ? elf::R_PPC_TLSLD : elf::R_PPC64_TLSLD;
  bool after_marker = false;
  for (size_t i = 0; i < count; ++i)
    {
      if (strategies->strategy(first + i) == STRATEGY_DROP)
        continue;
      elf::Rela<size, big_endian> reloc(prelocs + i * reloc_size);
      const unsigned int r_type = reloc.get_r_type();
      const bool tls = (r_type >= 79 && r_type <= 90) || r_type == gd || r_type == ld
                       || r_type == elf::R_PPC_TLS;
      if ((tls || after_marker) && strategies->strategy(first + i) == STRATEGY_KEEP)
        strategies->set_strategy(first + i, STRATEGY_TARGET);
      after_marker = r_type == gd || r_type == ld;
    }
}

template<int size, bool big_endian>
void
Target_powerpc<size, big_endian>::relocate_special_relocatable(
    const Relocate_context<size, big_endian>* context, unsigned int sh_type,
    const unsigned char* preloc_in, size_t relnum, Output_section* output_section,
    uint64_t offset_in_output_section, unsigned char*, Address view_address, uint64_t,
    unsigned char* preloc_out)
{
  if (sh_type != elf::SHT_RELA)
    quarn_unreachable();
  const int reloc_size = elf::Elf_sizes<size>::rela_size;
  // d_offset is where the 16-bit field sits inside an instruction word: 2 in big-endian, 0 in
  // little-endian.
  const uint64_t d_offset = big_endian ? 2 : 0;
  Sized_relobj_file<size, big_endian>* object = context->object;
  const Global_symbol_table* symtab = context->symtab;
  elf::Rela<size, big_endian> reloc(preloc_in);
  const unsigned int r_sym = reloc.get_r_sym();
  unsigned int r_type = reloc.get_r_type();
  uint64_t r_offset = reloc.get_r_offset();
  int64_t addend = reloc.get_r_addend();
  const size_t local_count = object->local_symbol_count();
  const bool relocatable = opts().relocatable();

  // A global is written against its output symtab index and must have one. FINAL is whether its
  // value is known at link time. Locals use their output index, and index 0 stays 0.
  unsigned int symndx;
  bool final = true;
  if (r_sym >= local_count)
    {
      Global_symbol* gsym = object->global_symbol(r_sym);
      if (gsym == nullptr)
        quarn_unreachable();
      if (gsym->is_forwarder())
        gsym = symtab->resolve_forwards(gsym);
      symndx = gsym->raw_symtab_index();
      if (symndx == 0 || symndx == Global_symbol::no_index)
        quarn_unreachable();
      final = gsym->link_time_value_known();
    }
  else
    symndx = r_sym == 0 ? 0 : object->local_symbol(r_sym).output_symtab_index();

  // The section symbol of the TLS segment's first section, for the
  // local-dynamic rewrites.
  auto tls_section_symbol = [&]() -> unsigned int {
    Program_segment* tls = context->layout->tls_segment();
    Output_section* first = tls != nullptr ? tls->leading_section() : nullptr;
    if (first == nullptr || !first->section_symbol_requested())
      quarn_unreachable();
    return first->symtab_index();
  };

  const unsigned int gd = size == 32 ? elf::R_PPC_TLSGD : elf::R_PPC64_TLSGD;
  const unsigned int ld = size == 32 ? elf::R_PPC_TLSLD : elf::R_PPC64_TLSLD;
  // A call after a rewritten marker is gone.
  bool zap = false;
  // Finds the nearest earlier relocation that was not dropped. If it is a GD or LD marker, this
  // relocation (the call) becomes NONE.
  for (size_t j = relnum; j-- > 0;)
    {
      if (context->reloc_strategies->strategy(j) == STRATEGY_DROP)
        continue;
      elf::Rela<size, big_endian> prev(preloc_in - (relnum - j) * reloc_size);
      zap = prev.get_r_type() == gd || prev.get_r_type() == ld;
      break;
    }

  // The branches are tried in order. The 32-bit PLT addend and the REL16 conversions come before
  // the TLS rewrites, so those types are never zapped.
  if (size == 32 && relocatable
      && (r_type == elf::R_PPC_PLTREL24 || r_type == elf::R_PPC_PLT16_LO
          || r_type == elf::R_PPC_PLT16_HI || r_type == elf::R_PPC_PLT16_HA))
    {
      // An addend of 32768 or more points into this object's .got2, so it moves with that
      // section's place in the output.
      if (addend >= 32768)
        addend += static_cast<int64_t>(
            this->got2_addend(Powerpc_relobj<size, big_endian>::from(object)));
    }
  else if (size == 64 && r_type == elf::R_PPC64_REL16_HA)
    {
      // The pc-relative pair becomes absolute, with the addend moved by the field position: by
      // d_offset for HA and d_offset + 4 for LO. For example, in big-endian an addend of 10
      // becomes 8 (HA) or 4 (LO).
      r_type = elf::R_PPC64_ADDR16_HA;
      addend -= static_cast<int64_t>(d_offset);
    }
  else if (size == 64 && r_type == elf::R_PPC64_REL16_LO)
    {
      r_type = elf::R_PPC64_ADDR16_LO;
      addend -= static_cast<int64_t>(d_offset + 4);
    }
  else if (zap)
    r_type = elf::R_PPC_NONE;
  else if (r_type >= 79 && r_type <= 82)
    {
      // A GD access whose value is not final goes to the initial-exec type 8 numbers on (79
      // becomes 87). A final one goes to local-exec: the first two types become TPREL16_HA, and
      // the others vanish as NONE at the start of the word.
      if (!final)
        r_type += 8;
      else if (r_type <= 80)
        r_type = elf::R_PPC_TPREL16_HA;
      else
        {
          r_type = elf::R_PPC_NONE;
          r_offset -= d_offset;
        }
    }
  else if (r_type >= 83 && r_type <= 86)
    {
      // Local-dynamic accesses always go to local-exec against the TLS section symbol, with addend
      // 0x8000. Only the first two types keep a relocation.
      if (r_type <= 84)
        {
          r_type = elf::R_PPC_TPREL16_HA;
          symndx = tls_section_symbol();
          addend = 0x8000;
        }
      else
        {
          r_type = elf::R_PPC_NONE;
          r_offset -= d_offset;
        }
    }
  else if (r_type >= 87 && r_type <= 90)
    {
      // Initial-exec accesses change only for final symbols; a non-final one keeps its type.
      if (final && r_type <= 88)
        r_type = elf::R_PPC_TPREL16_HA;
      else if (final)
        {
          r_type = elf::R_PPC_NONE;
          r_offset -= d_offset;
        }
    }
  else if (r_type == gd)
    {
      // The marker becomes the low part of the thread-pointer offset, at the field inside the
      // word, when the value is final, and vanishes otherwise. An LD marker always becomes that
      // low part, against the TLS section symbol.
      if (final)
        {
          r_type = elf::R_PPC_TPREL16_LO;
          r_offset += d_offset;
        }
      else
        r_type = elf::R_PPC_NONE;
    }
  else if (r_type == ld)
    {
      r_type = elf::R_PPC_TPREL16_LO;
      symndx = tls_section_symbol();
      addend = 0x8000;
      r_offset += d_offset;
    }
  else if (r_type == elf::R_PPC_TLS && final)
    {
      r_type = elf::R_PPC_TPREL16_LO;
      r_offset += d_offset;
    }

  uint64_t new_offset;
  // -1 means the input section has no single offset and its addresses must be mapped. Either way
  // the result is section-relative for -r and an address otherwise. Any shift of r_offset made
  // above, such as -d_offset, is carried over.
  if (offset_in_output_section != static_cast<uint64_t>(-1))
    new_offset = relocatable ? r_offset + offset_in_output_section : r_offset + view_address;
  else
    {
      const uint64_t place = output_section->output_address(
          object, context->data_section_index, static_cast<int64_t>(reloc.get_r_offset()));
      new_offset = (relocatable ? place - output_section->address() : place) + r_offset
                   - reloc.get_r_offset();
    }
  elf::Rela_write<size, big_endian> out(preloc_out);
  out.put_r_offset(static_cast<Address>(new_offset));
  out.put_r_info(symndx, r_type);
  out.put_r_addend(static_cast<typename elf::Elf_types<size>::Elf_Swxword>(addend));
}

template<int size, bool big_endian>
uint64_t
Target_powerpc<size, big_endian>::got2_addend(
    const Powerpc_relobj<size, big_endian>* object) const
{
  // Only a 32-bit object with the section has an adjustment. Its output offset must be known by
  // the time relocations are written.
  const unsigned int got2 = object->special_section();
  if (size != 32 || got2 == 0)
    return 0;
  if (object->output_offset_unknown(got2))
    quarn_unreachable();
  return object->output_section_offset(got2);
}

// The scanner and target are instantiated for all four size and byte-order combinations.
template class Powerpc_scanner<32, true>;
template class Powerpc_scanner<32, false>;
template class Powerpc_scanner<64, true>;
template class Powerpc_scanner<64, false>;
template class Target_powerpc<32, true>;
template class Target_powerpc<32, false>;
template class Target_powerpc<64, true>;
template class Target_powerpc<64, false>;

} // namespace quarn
