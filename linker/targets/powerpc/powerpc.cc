// The PowerPC target: flavours and selectors, the GOT and PLT tables, the
// symbols the ABI expects the linker to define, attribute merging and the
// last steps before addresses are assigned.
#include "linker/targets/powerpc/powerpc.h"
#include "linker/targets/powerpc/powerpc-stubs.h"

#include <algorithm>
#include <cstring>

#include "elf/swap.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/output-kind.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/layout/layout.h"
#include "linker/layout/mapfile.h"
#include "linker/output/dynamic.h"
#include "linker/output/output-file.h"
#include "linker/output/segment.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

namespace
{

// Builds the fixed traits row for one flavour. Only the word size changes anything here: it picks
// EM_PPC64 or EM_PPC, turns on own_resolve for 64-bit (the flavour in which resolve() acts), and
// makes the stack executable by default only for 32-bit. Byte order is simply copied through.
constexpr Target_traits
make_powerpc_traits(int size, bool big_endian)
{
  return Target_traits{
    size,                      // address_size
    big_endian,                // big_endian
    size == 64 ? elf::EM_PPC64 : elf::EM_PPC, // machine
    false,                     // own_symbol_class
    size == 64,                // own_resolve
    false,                     // has_nop_fill
    size == 32,                // stack_executable_by_default
    false,                     // fold_merge_section_refs
    '\0',                      // wrap_prefix_char
    "/usr/lib/ld.so.1",        // default_dynamic_linker
    0x10000000,                // default_text_address
    0x10000,                   // default_max_page_size
    0x1000,                    // default_common_page_size
    false,                     // separate_code_segment
    0,                         // rodata_gap
    0,                         // small_common_index
    0,                         // large_common_index
    0,                         // small_common_section_flags
    0,                         // large_common_section_flags
    nullptr,                   // attributes_section_name
    nullptr,                   // attributes_vendor
    "_start",                  // default_entry_symbol
    32,                        // hash_entry_size
    elf::SHT_PROGBITS,         // unwind_section_type
  };
}

// The order of the rows is fixed: 32-bit big, 32-bit little, 64-bit big, 64-bit little. The
// Target_powerpc constructor indexes the array as (size == 64 ? 2 : 0) + (big_endian ? 0 : 1), so
// for 64-bit little-endian it reads row 3. Reordering these rows would hand every flavour the
// wrong traits.
const Target_traits powerpc_traits[4] = {
  make_powerpc_traits(32, true),
  make_powerpc_traits(32, false),
  make_powerpc_traits(64, true),
  make_powerpc_traits(64, false),
};

} // namespace

// Picks the rewrite for a general-dynamic TLS access. Shared output, or output with TLS
// optimisation turned off, leaves the access unchanged. Otherwise a final (non-preemptible) symbol
// goes all the way to local-exec, and any other symbol only to initial-exec.
Powerpc_tls_choice
ppc_gd_choice(bool final)
{
  if (output_is_shared() || !opts().tls_optimize())
    return PPC_TLS_NO_CHANGE;
  return final ? PPC_TLS_TO_LE : PPC_TLS_TO_IE;
}

// A local-dynamic access needs no symbol, so it goes straight to local-exec whenever optimisation
// is allowed. Shared output or turning optimisation off leaves it unchanged.
Powerpc_tls_choice
ppc_ld_choice()
{
  if (output_is_shared() || !opts().tls_optimize())
    return PPC_TLS_NO_CHANGE;
  return PPC_TLS_TO_LE;
}

// Initial-exec can only become local-exec. That needs all three conditions together: the symbol is
// final, the output is not shared, and TLS optimisation is on. Failing any one of them keeps the
// sequence as it is.
Powerpc_tls_choice
ppc_ie_choice(bool final)
{
  if (final && !output_is_shared() && opts().tls_optimize())
    return PPC_TLS_TO_LE;
  return PPC_TLS_NO_CHANGE;
}

// Maps a raw relocation type number to a small flags value for the reference it makes. Every type
// not listed gives 0. Type 116 is the one entry that depends on word size: it gives 10 in 64-bit
// output and 0 in 32-bit output.
int
ppc_reference_flags(int size, unsigned int r_type)
{
  switch (r_type)
    {
    case 1: case 3: case 4: case 5: case 6: case 24: case 25: case 38: case 43:
    case 128: case 129: case 130: case 131: case 136: case 137: case 138: case 139: case 144:
      return 1;
    case 2: case 7: case 8: case 9:
      return 9;
    case 10: case 11: case 12: case 13: case 18:
      return 10;
    case 116:
      return size == 64 ? 10 : 0;
    case 14: case 15: case 16: case 17: case 23: case 26: case 29: case 30: case 31: case 44:
    case 47: case 48: case 49: case 50: case 58: case 59: case 60: case 63: case 64:
    case 132: case 133: case 134: case 135: case 140: case 141: case 142: case 143: case 145:
    case 240: case 241: case 242: case 243: case 244: case 245:
    case 249: case 250: case 251: case 252:
      return 2;
    case 67: case 87: case 107: case 108:
    case 146: case 147: case 148: case 149: case 150: case 151:
      return 4;
    default:
      return 0;
    }
}

// Reports whether a reference to an ifunc symbol with this relocation type must go through a PLT
// entry. It stores in *supported whether the type can be handled at all. *supported is set true on
// entry and cleared only by falling out of the switch. So a listed type returns with *supported
// true, whatever the answer in the return value is.
bool
ppc_ifunc_reloc_uses_plt(int size, bool elfv2, unsigned int r_type, bool* supported)
{
  *supported = true;
  // Fixed-address 32-bit and ELFv2 output send every reference through
  // the PLT call stub; ELFv1 and position-independent output only calls.
  if (!output_is_pic() && (size == 32 || elfv2))
    return true;
  // Cases that break out of the switch fall through to "not supported". Types 1 and 24 are
  // accepted without a PLT only in 32-bit output, and types 38 and 43 only in 64-bit output. Type
  // 116 needs the PLT in 64-bit output and is unsupported in 32-bit output.
  switch (r_type)
    {
    case 2: case 7: case 8: case 9: case 10: case 11: case 12: case 13: case 18: case 29:
    case 30: case 31: case 60: case 119: case 120: case 121: case 122: case 134: case 135:
      return true;
    case 116:
      if (size == 64)
        return true;
      break;
    case 14: case 15: case 16: case 17: case 58: case 59: case 133:
      return false;
    case 1: case 24:
      if (size == 32)
        return false;
      break;
    case 38: case 43:
      if (size == 64)
        return false;
      break;
    default:
      break;
    }
  *supported = false;
  return false;
}

// Gives the GOT relocation that replaces a TOC-relative relocation against an ifunc symbol, so
// that the code loads the function's address from a GOT slot. A result of 0 means no rewrite. That
// happens for every type in fixed-address ELFv2 output, and otherwise for any type outside the
// four TOC16 forms.
unsigned int
ppc64_ifunc_toc_as_got(bool elfv2, unsigned int r_type)
{
  if (elfv2 && !output_is_pic())
    return 0;
  switch (r_type)
    {
    case elf::R_PPC64_TOC16:
      return elf::R_PPC64_GOT16_DS;
    case elf::R_PPC64_TOC16_LO:
      return elf::R_PPC64_GOT16_LO_DS;
    case elf::R_PPC64_TOC16_HI:
      return elf::R_PPC64_GOT16_HI;
    case elf::R_PPC64_TOC16_HA:
      return elf::R_PPC64_GOT16_HA;
    default:
      return 0;
    }
}

// Lists the relocation type numbers treated as branches. Type 116 counts as a branch only in
// 64-bit output, which matches its handling in the two tables above.
bool
ppc_is_branch_type(int size, unsigned int r_type)
{
  switch (r_type)
    {
    case 2: case 7: case 8: case 9: case 10: case 11: case 12: case 13: case 18: case 23:
      return true;
    case 116:
      return size == 64;
    default:
      return false;
    }
}

// Target_powerpc.

template<int size, bool big_endian>
Target_powerpc<size, big_endian>::Target_powerpc()
  : Sized_rela_target<size, big_endian>(&powerpc_traits[(size == 64 ? 2 : 0) + (big_endian ? 0 : 1)]),
    got_(nullptr), plt_(nullptr), iplt_(nullptr), lplt_(nullptr), rela_dyn_(nullptr),
    glink_(nullptr), brlt_(nullptr), save_res_(nullptr), stub_tables_(), brlt_entries_(),
    stub_group_size_(0), thread_safe_plt_calls_(false), stub_reach_failed_(false),
    stub_retry_count_(0), tls_get_addr_opt_stubs_used_(false), localentry0_stubs_used_(false),
    copy_relocs_(elf::R_PPC_COPY), tlsld_got_offset_(-1U), pending_branches_(),
    toc_save_locations_(), plt_localentry_enabled_(false), plt_localentry_settled_(false),
    uses_prefixed_insn_relocs_(false), tls_get_addr_(nullptr), tls_get_addr_opt_(nullptr),
    output_attributes_(), fp_abi_source_(nullptr), long_double_source_(nullptr),
    vector_abi_source_(nullptr), struct_return_source_(nullptr), abi_lock_()
{}

// The destructor does nothing. The sections that the target creates are handed to the layout as
// they are made, and this class never deletes them.
template<int size, bool big_endian>
Target_powerpc<size, big_endian>::~Target_powerpc()
{}

// Records or checks the ELFv1/ELFv2 ABI version kept in the EF_PPC64_ABI field of the header
// flags. The first nonzero version to arrive is stored and accepted. Later callers pass only if
// they match it, and every caller learns the stored value through *output_version. The mutex makes
// the read-then-set step atomic when objects are set up in parallel.
template<int size, bool big_endian>
bool
Target_powerpc<size, big_endian>::check_abi_version(unsigned int version,
                                                    unsigned int* output_version)
{
  std::lock_guard<std::mutex> hold(this->abi_lock_);
  const uint32_t flags = this->processor_specific_flags();
  // An unset field takes this caller's version. The version is ORed in without masking, so it must
  // already lie within the field. A call with version 0 leaves the field unset, so the next
  // nonzero version still wins.
  if ((flags & elf::EF_PPC64_ABI) == 0)
    {
      this->set_processor_specific_flags((flags & ~elf::EF_PPC64_ABI) | version);
      *output_version = version;
      return true;
    }
  *output_version = flags & elf::EF_PPC64_ABI;
  return *output_version == version;
}

// Builds the target-specific object for an input file. Relocatable files, and executables given
// only for their symbols, become Powerpc_relobj; shared objects become Powerpc_dynobj. Both start
// with ABI version 0 before setup reads the file. Any other ELF type is reported as an error and
// yields nullptr, so callers must handle a null result.
template<int size, bool big_endian>
Object*
Target_powerpc<size, big_endian>::do_make_elf_object(const std::string& name,
                                                     Input_file* input_file, off_t offset,
                                                     const elf::Ehdr<size, big_endian>& ehdr)
{
  const int et = ehdr.get_e_type();
  if (et == elf::ET_REL || (et == elf::ET_EXEC && input_file->is_just_symbols()))
    {
      auto* obj = new Powerpc_relobj<size, big_endian>(name, input_file, offset, ehdr);
      obj->record_abi_version(0);
      obj->setup();
      return obj;
    }
  if (et == elf::ET_DYN)
    {
      auto* obj = new Powerpc_dynobj<size, big_endian>(name, input_file, offset, ehdr);
      obj->record_abi_version(0);
      obj->initial_setup();
      return obj;
    }
  report_error(_("%s: unsupported ELF file type %d"), name.c_str(), et);
  return nullptr;
}

// Gives the TOC base, which is the GOT output section's address plus ppc_toc_bias. It may only be
// called once the GOT exists and has been placed in an output section. The .TOC. symbol and the
// GOT header word use the same base, so they agree with this value.
template<int size, bool big_endian>
uint64_t
Target_powerpc<size, big_endian>::toc_pointer() const
{
  if (this->got_ == nullptr || this->got_->output_section() == nullptr)
    quarn_unreachable();
  return this->got_->output_section()->address() + ppc_toc_bias;
}

// Creates the GOT on the first call and returns the same object afterwards. Only that first call
// needs symtab and layout, so later callers may pass null. The section goes at the front of the
// non-RELRO data.
template<int size, bool big_endian>
typename Target_powerpc<size, big_endian>::Got*
Target_powerpc<size, big_endian>::got_section(Global_symbol_table* symtab, Output_layout* layout)
{
  if (this->got_ != nullptr)
    return this->got_;
  if (symtab == nullptr || layout == nullptr)
    quarn_unreachable();
  this->got_ = new Got(symtab, layout);
  layout->add_data_to_section(".got", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_WRITE,
                              this->got_, PLACE_NON_RELRO_FIRST, false);
  return this->got_;
}

// Creates .rela.dyn lazily, sorted if combreloc is on. Once it exists, a null layout is accepted.
template<int size, bool big_endian>
typename Target_powerpc<size, big_endian>::Reloc_section*
Target_powerpc<size, big_endian>::rela_dyn_section(Output_layout* layout)
{
  if (this->rela_dyn_ == nullptr)
    {
      if (layout == nullptr)
        quarn_unreachable();
      this->rela_dyn_ = new Reloc_section(opts().combreloc());
      layout->add_data_to_section(".rela.dyn", elf::SHT_RELA, elf::SHF_ALLOC, this->rela_dyn_,
                                  PLACE_DYNAMIC_RELOCS, false);
    }
  return this->rela_dyn_;
}

// Relocations for local ifunc symbols go into the IPLT's own relocation section instead of
// .rela.dyn. Asking for one creates the IPLT, and the PLT and GOT with it, if they are missing.
template<int size, bool big_endian>
typename Target_powerpc<size, big_endian>::Reloc_section*
Target_powerpc<size, big_endian>::rela_dyn_section(Global_symbol_table* symtab,
                                                   Output_layout* layout, bool for_ifunc)
{
  if (!for_ifunc)
    return this->rela_dyn_section(layout);
  if (this->iplt_ == nullptr)
    this->create_iplt_section(symtab, layout);
  return this->iplt_->rel();
}

// Makes an unsorted relocation section that is added after what .rela.dyn already holds, inside
// .rela.dyn's output section. This keeps the IPLT and LPLT relocations after the ordinary dynamic
// ones. If .rela.dyn has no output section, the new section is never attached to the layout.
template<int size, bool big_endian>
typename Target_powerpc<size, big_endian>::Reloc_section*
Target_powerpc<size, big_endian>::new_dyn_reloc_section(Output_layout* layout)
{
  Reloc_section* rel = new Reloc_section(false);
  Output_section* os = this->rela_dyn_section(layout)->output_section();
  if (os != nullptr)
    os->append_section_data(rel);
  return rel;
}

template<int size, bool big_endian>
void
Target_powerpc<size, big_endian>::make_plt_section(Global_symbol_table* symtab,
                                                   Output_layout* layout)
{
  if (this->plt_ != nullptr)
    return;
  this->got_section(symtab, layout);
  if (this->glink_ == nullptr)
    {
      this->glink_ = new Glink(this);
      if (opts().kestrin_generated_unwind_info())
        ppc_add_glink_unwind_info<size>(layout, this->glink_, this->is_elfv2());
      layout->add_data_to_section(".text", elf::SHT_PROGBITS,
                                  elf::SHF_ALLOC | elf::SHF_EXECINSTR, this->glink_, PLACE_TEXT,
                                  false);
    }
  this->rela_dyn_section(layout);
  Reloc_section* rela_plt = new Reloc_section(false);
  layout->add_data_to_section(".rela.plt", elf::SHT_RELA, elf::SHF_ALLOC, rela_plt,
                              PLACE_PLT_RELOCS, false);
  this->plt_ = new Plt(this, rela_plt, "** PLT");
  layout->add_data_to_section(".plt", size == 32 ? elf::SHT_PROGBITS : elf::SHT_NOBITS,
                              elf::SHF_ALLOC | elf::SHF_WRITE, this->plt_,
                              size == 32 ? PLACE_SMALL_DATA : PLACE_BSS, false);
  // Points the sh_info of .rela.plt at .plt. This is done only when both were given output
  // sections.
  Output_section* rela_plt_os = rela_plt->output_section();
  if (rela_plt_os != nullptr)
    rela_plt_os->set_info_section(this->plt_->output_section());
}

// The IPLT is appended into .plt's output section after the PLT itself, and its relocations go in
// a separate section after the ones in .rela.dyn. The LPLT is created first, because callers that
// need one need the other as well.
template<int size, bool big_endian>
void
Target_powerpc<size, big_endian>::create_iplt_section(Global_symbol_table* symtab,
                                                      Output_layout* layout)
{
  if (this->iplt_ != nullptr)
    return;
  this->make_plt_section(symtab, layout);
  this->create_lplt_section(layout);
  this->iplt_ = new Plt(this, this->new_dyn_reloc_section(layout), "** IPLT");
  if (this->plt_->output_section() != nullptr)
    this->plt_->output_section()->append_section_data(this->iplt_);
}

// The LPLT holds the addresses of local PLT calls. It gets relocations only in
// position-independent output; fixed-address output writes the final values directly. In 64-bit
// output it shares .branch_lt's output section with brlt. Otherwise, or when brlt was given no
// output section, it gets a .branch_lt section of its own in RELRO.
template<int size, bool big_endian>
void
Target_powerpc<size, big_endian>::create_lplt_section(Output_layout* layout)
{
  if (this->lplt_ != nullptr)
    return;
  this->lplt_
      = new Plt(this, output_is_pic() ? this->new_dyn_reloc_section(layout) : nullptr, "** LPLT");
  if (size == 64)
    this->create_brlt_section(layout);
  if (this->brlt_ != nullptr && this->brlt_->output_section() != nullptr)
    this->brlt_->output_section()->append_section_data(this->lplt_);
  else
    layout->add_data_to_section(".branch_lt", elf::SHT_PROGBITS,
                                elf::SHF_ALLOC | elf::SHF_WRITE, this->lplt_, PLACE_RELRO, true);
}

// A defined, non-preemptible ifunc that does not come from a shared object cannot be bound by the
// dynamic linker through the normal PLT. So it takes an IPLT slot with an IRELATIVE-style
// relocation. Every other symbol takes a normal PLT slot. Repeat calls for the same symbol return
// early in the add routines, which keeps one slot per symbol.
template<int size, bool big_endian>
void
Target_powerpc<size, big_endian>::reserve_plt_entry(Global_symbol_table* symtab,
                                                    Output_layout* layout, Global_symbol* gsym)
{
  if (gsym->type() == elf::STT_GNU_IFUNC && !gsym->is_undefined() && !gsym->is_from_dynobj()
      && !gsym->is_preemptible())
    {
      this->create_iplt_section(symtab, layout);
      this->iplt_->add_iplt_entry(gsym);
      return;
    }
  this->make_plt_section(symtab, layout);
  this->plt_->add_entry(gsym);
}

// Returns the single GOT pair shared by all local-dynamic accesses, creating it on first use. -1U
// marks "not yet made", so the first call needs non-null arguments and later calls return the
// cached offset. In a static link the module word is fixed at 1 and no relocation is emitted.
// Otherwise the word starts at 0 and a DTPMOD relocation fills it in at load time.
template<int size, bool big_endian>
unsigned int
Target_powerpc<size, big_endian>::tlsld_got_offset(Global_symbol_table* symtab,
                                                   Output_layout* layout, Relobj* object)
{
  if (this->tlsld_got_offset_ != -1U)
    return this->tlsld_got_offset_;
  if (symtab == nullptr || layout == nullptr || object == nullptr)
    quarn_unreachable();
  Reloc_section* rela_dyn = this->rela_dyn_section(layout);
  Got* got = this->got_section(symtab, layout);
  // A static link has no loader: the module is the output itself.
  const bool fixed = link_parameters->doing_static_link();
  const unsigned int off = got->add_constant_pair(fixed ? 1 : 0, 0);
  if (!fixed)
    rela_dyn->add_local(object, 0, size == 32 ? elf::R_PPC_DTPMOD32 : elf::R_PPC64_DTPMOD64,
                        got, off, 0);
  this->tlsld_got_offset_ = off;
  return off;
}

// Finds which TLS GOT entry of gsym lies at word got_index and returns that kind's bias. A GD
// entry is a two-word pair whose second word holds the offset, so it is matched one word past its
// start. Example, 64-bit: a GD entry at byte 16 matches got_index 3 (16 + 8 = 24 = 3 * 8).
// Reaching the end without a match means the caller asked for a slot that is not TLS.
template<int size, bool big_endian>
int64_t
Target_powerpc<size, big_endian>::do_tls_offset_for_global(Global_symbol* gsym,
                                                           unsigned int got_index) const
{
  const unsigned int w = size / 8;
  if (gsym->type() == elf::STT_TLS)
    for (unsigned int t = PPC_GOT_TLS_GD; t <= PPC_GOT_TLS_TPREL; ++t)
      if (gsym->has_got_offset(t)
          && gsym->got_offset(t) + (t == PPC_GOT_TLS_GD ? w : 0) == got_index * w)
        return this->tls_bias(t);
  quarn_unreachable();
}

// Does the same as the global version for a local symbol of object, searching the local's TLS GOT
// entries in the same order with the same one-word shift for the GD pair.
template<int size, bool big_endian>
int64_t
Target_powerpc<size, big_endian>::do_tls_offset_for_local(const Relobj* object,
                                                          unsigned int symndx,
                                                          unsigned int got_index) const
{
  const unsigned int w = size / 8;
  if (object->local_is_tls(symndx))
    for (unsigned int t = PPC_GOT_TLS_GD; t <= PPC_GOT_TLS_TPREL; ++t)
      if (object->local_has_got_offset(symndx, t, 0)
          && object->local_got_offset(symndx, t, 0) + (t == PPC_GOT_TLS_GD ? w : 0)
                 == got_index * w)
        return this->tls_bias(t);
  quarn_unreachable();
}

// Counts GOT words: data size divided by the word size. For example, 80 bytes in 64-bit output are
// 10 entries.
template<int size, bool big_endian>
unsigned int
Target_powerpc<size, big_endian>::got_entry_count() const
{
  if (this->got_ == nullptr)
    return 0;
  return static_cast<unsigned int>(this->got_->data_size() / (size / 8));
}

// 32-bit PLT slots are 4-byte words, so the count is the current size over 4. This includes
// entries added after the size was last finalised. The 64-bit PLT keeps its own entry count.
template<int size, bool big_endian>
unsigned int
Target_powerpc<size, big_endian>::plt_entry_count() const
{
  if (this->plt_ == nullptr)
    return 0;
  if (size == 32)
    return static_cast<unsigned int>(this->plt_->current_data_size() / 4);
  return this->plt_->entry_count();
}

template<int size, bool big_endian>
bool
Target_powerpc<size, big_endian>::can_relax_sections() const
{ return !opts().relocatable(); }

template<int size, bool big_endian>
bool
Target_powerpc<size, big_endian>::abi_defines_symbol(const Global_symbol* gsym) const
{ return std::strcmp(gsym->name(), "__tls_get_addr") == 0; }

// In 64-bit ELFv1 objects, a function symbol may point into .opd at a descriptor rather than at
// code. When loc names a .opd location that has a descriptor entry, it is rewritten to the code
// section and offset that the descriptor records. Everything else is left untouched. This includes
// 32-bit output, locations with no section or object, and descriptors whose section is 0.
template<int size, bool big_endian>
void
Target_powerpc<size, big_endian>::locate_function_entry(Function_location* loc) const
{
  if (size == 32 || loc->shndx == 0 || loc->object == nullptr)
    return;
  if (loc->object->is_dynamic())
    {
      auto* dyn = static_cast<Powerpc_dynobj<size, big_endian>*>(loc->object);
      if (dyn->opd_shndx() == 0 || loc->shndx != dyn->opd_shndx())
        return;
      const Powerpc_opd_entry* e = dyn->opd_entry(loc->offset);
      if (e != nullptr && e->shndx != 0)
        {
          loc->shndx = e->shndx;
          loc->offset = e->value;
        }
      return;
    }
  auto* obj = static_cast<Powerpc_relobj<size, big_endian>*>(loc->object);
  if (obj->opd_shndx() == 0 || loc->shndx != obj->opd_shndx())
    return;
  // A location with no recorded descriptor (malformed .opd) stays put.
  const Powerpc_opd_entry* e = obj->opd_entry(loc->offset);
  if (e != nullptr && e->shndx != 0)
    {
      loc->shndx = e->shndx;
      loc->offset = e->value;
    }
}

// In 64-bit output, input .toc sections are merged into the output .got, so that one TOC base
// reaches both. *plen is the length of the returned name (".got" has 4 characters). nullptr means
// no renaming.
template<int size, bool big_endian>
const char*
Target_powerpc<size, big_endian>::map_output_section_name(const Relobj*, const char* name,
                                                          size_t* plen) const
{
  if (size == 64 && std::strcmp(name, ".toc") == 0)
    {
      *plen = 4;
      return ".got";
    }
  return nullptr;
}

// Only notes, on the resolved symbol, that some definition carries nonzero local-entry bits in
// st_other, which later stub choice can consult. It returns false on every path, leaving symbol
// resolution itself to the caller.
template<int size, bool big_endian>
bool
Target_powerpc<size, big_endian>::resolve(Global_symbol* to, const unsigned char* sym, Object*,
                                          const char*)
{
  if (size != 64)
    return false;
  elf::Sym<size, big_endian> esym(sym);
  if ((esym.get_st_other() & elf::STO_PPC64_LOCAL_MASK) != 0)
    to->set_nonzero_local_entry();
  return false;
}

// Defines the ABI symbols that code may reference but that no input defines. In 32-bit output
// these are _GLOBAL_OFFSET_TABLE_ in the GOT and _SDA_BASE_ at 0x8000 bytes into .sdata. In 64-bit
// output it is .TOC., at the same biased address that toc_pointer returns. A symbol is defined
// only if it is referenced and still undefined, and each is made local and hidden, so it never
// reaches the dynamic symbol table.
template<int size, bool big_endian>
void
Target_powerpc<size, big_endian>::define_target_symbols(Global_symbol_table* symtab,
                                                        Output_layout* layout)
{
  if (size == 32)
    {
      Global_symbol* gotsym = symtab->find_symbol("_GLOBAL_OFFSET_TABLE_");
      // The GOT value 0 here is a placeholder. place_header moves this symbol to the header slot
      // once the GOT size is final.
      if (gotsym != nullptr && gotsym->is_undefined())
        symtab->define_in_output_data("_GLOBAL_OFFSET_TABLE_", nullptr, 5,
                                      this->got_section(symtab, layout), 0, 0, elf::STT_OBJECT,
                                      elf::STB_LOCAL, elf::STV_HIDDEN, 0, false, false);
      Global_symbol* sda = symtab->find_symbol("_SDA_BASE_");
      if (sda != nullptr && sda->is_undefined())
        {
          // An empty 4-byte data block makes sure .sdata exists as an output section, so the
          // symbol has somewhere to be defined even when no input supplies small data.
          Output_data_space* sdata = new Output_data_space(4, "** sdata");
          Output_section* os = layout->add_data_to_section(
              ".sdata", 0, elf::SHF_ALLOC | elf::SHF_WRITE, sdata, PLACE_SMALL_DATA, false);
          symtab->define_in_output_data("_SDA_BASE_", nullptr, 5, os, 0x8000, 0,
                                        elf::STT_OBJECT, elf::STB_LOCAL, elf::STV_HIDDEN, 0,
                                        false, false);
        }
    }
  else
    {
      Global_symbol* toc = symtab->find_symbol(".TOC.");
      if (toc != nullptr && toc->is_undefined())
        {
          Got* got = this->got_section(symtab, layout);
          symtab->define_in_output_data(".TOC.", nullptr, 5, got->output_section(),
                                        ppc_toc_bias, 0, elf::STT_OBJECT, elf::STB_LOCAL,
                                        elf::STV_HIDDEN, 0, false, false);
        }
    }

  // The optimised __tls_get_addr_opt is looked up only when the option is on and __tls_get_addr
  // itself comes from a regular object. tls_get_addr_opt_ stays null in every other case, and
  // later code treats null as "optimisation not in use".
  this->tls_get_addr_ = symtab->find_symbol("__tls_get_addr");
  if (this->tls_get_addr_ != nullptr && opts().tls_get_addr_optimize()
      && this->tls_get_addr_->in_reg())
    this->tls_get_addr_opt_ = symtab->find_symbol("__tls_get_addr_opt");
}

// Computes the value of the PPC_OPT/PPC64_OPT dynamic tag once relaxation has settled which stubs
// were used. Bit 1 marks __tls_get_addr_opt stubs. Bit 4 marks local-entry-0 stubs and is used in
// 64-bit output only. For example, a 64-bit link using both gets 5. Any other tag is an internal
// error.
template<int size, bool big_endian>
uint64_t
Target_powerpc<size, big_endian>::do_dynamic_tag_custom_value(int64_t tag) const
{
  if (tag != (size == 64 ? elf::DT_PPC64_OPT : elf::DT_PPC_OPT))
    quarn_unreachable();
  return (this->tls_get_addr_opt_stubs_used_ ? 1 : 0)
         | (size == 64 && this->localentry0_stubs_used_ ? 4 : 0);
}

// Folds one input's GNU attributes into the output set, which is created on the first non-null
// input. For each tag, the first input with a nonzero setting fixes the value and is remembered by
// name, so later clashes can name both files. A clash is reported only under warn_mismatch, and it
// always clears the tag so the output claims neither setting.
template<int size, bool big_endian>
void
Target_powerpc<size, big_endian>::merge_attributes(const char* name,
                                                   const Attributes_section_data* in_attrs)
{
  if (in_attrs == nullptr)
    return;
  if (this->output_attributes_ == nullptr)
    this->output_attributes_.reset(new Attributes_section_data(nullptr, 0));
  const Attribute_entry* in = in_attrs->known_attributes(OBJ_ATTR_GNU);
  Attribute_entry* out = this->output_attributes_->known_attributes(OBJ_ATTR_GNU);

  // Shared clash handling: the message is optional, but the reset of the tag to untyped zero
  // happens every time.
  auto conflict = [&](const char* fmt, const char* first, const char* second, int tag) {
    if (opts().warn_mismatch())
      report_error(fmt, first, second);
    out[tag].set_type(0);
    out[tag].set_int_value(0);
  };

  const int fp = elf::Tag_GNU_Power_ABI_FP;
  const unsigned int in_fp = in[fp].int_value();
  const unsigned int out_fp = out[fp].int_value();
  // The low two bits of the FP tag give the float kind and the next two give the long-double kind.
  // Worked example: output 0 and input 5 (kind 1, long-double 4). The first step sets the output
  // to 1, and the long-double step then ORs in 4, giving 5. The whole block is skipped when the
  // low nibbles already agree.
  if ((in_fp & 0xf) != (out_fp & 0xf))
    {
      bool bad = false;
      const unsigned int ik = in_fp & 3, ok = out_fp & 3;
      if (ik != 0)
        {
          if (ok == 0)
            {
              out[fp].set_type(ATTR_TYPE_FLAG_INT_VAL);
              out[fp].set_int_value((out_fp & ~3u) | ik);
              this->fp_abi_source_ = name;
            }
          else if (ik != ok)
            {
              const char* src = this->fp_abi_source_ != nullptr ? this->fp_abi_source_ : "";
              bad = true;
              // Argument order keeps the message true: whichever file holds the kind named first
              // in the text goes first. An unknown first source prints as an empty name.
              if (ik == 2 || ok == 2)
                conflict(_("%s uses hard float, %s uses soft float"), ok == 2 ? name : src,
                         ok == 2 ? src : name, fp);
              else
                conflict(_("%s uses double-precision hard float, "
                           "%s uses single-precision hard float"),
                         ok == 1 ? src : name, ok == 1 ? name : src, fp);
            }
        }
      // The long-double kind is read from the output after the float step may have changed it. It
      // is skipped after a float clash, because that clash has already cleared the tag.
      const unsigned int il = in_fp & 0xc, ol = out[fp].int_value() & 0xc;
      if (!bad && il != 0 && il != ol)
        {
          const char* src = this->long_double_source_ != nullptr ? this->long_double_source_ : "";
          if (ol == 0)
            {
              out[fp].set_type(ATTR_TYPE_FLAG_INT_VAL);
              out[fp].set_int_value(out[fp].int_value() | il);
              this->long_double_source_ = name;
            }
          else if (il == 8 || ol == 8)
            conflict(_("%s uses 64-bit long double, %s uses 128-bit long double"),
                     ol == 8 ? src : name, ol == 8 ? name : src, fp);
          else
            conflict(_("%s uses IBM long double, %s uses IEEE long double"),
                     ol == 4 ? src : name, ol == 4 ? name : src, fp);
        }
    }

  // The vector-ABI and struct-return tags are merged only for 32-bit output.
  if (size == 32)
    {
      const int vt = elf::Tag_GNU_Power_ABI_Vector;
      const unsigned int iv = in[vt].int_value() & 3, ov = out[vt].int_value() & 3;
      if (iv != 0 && iv != ov)
        {
          // A vector setting of 1 is replaced by a later 2 or 3. An input with 1 never overrides
          // or clashes with an output that already holds 2 or 3. Only a 2 against a 3, either way
          // round, is a clash.
          if (ov == 0 || (ov == 1 && iv >= 2))
            {
              out[vt].set_type(ATTR_TYPE_FLAG_INT_VAL);
              out[vt].set_int_value(iv);
              this->vector_abi_source_ = name;
            }
          else if (iv != 1)
            {
              const char* src = this->vector_abi_source_ != nullptr ? this->vector_abi_source_ : "";
              conflict(_("%s uses AltiVec vector ABI, %s uses SPE vector ABI"),
                       ov == 2 ? src : name, ov == 2 ? name : src, vt);
            }
        }
      const int st = elf::Tag_GNU_Power_ABI_Struct_Return;
      const unsigned int is = in[st].int_value() & 3, os = out[st].int_value() & 3;
      // Only struct-return values 1 and 2 are merged; 0 and 3 from an input are ignored. A 1
      // against a 2 is a clash.
      if ((is == 1 || is == 2) && is != os)
        {
          if (os == 0)
            {
              out[st].set_type(ATTR_TYPE_FLAG_INT_VAL);
              out[st].set_int_value(is);
              this->struct_return_source_ = name;
            }
          else
            {
              const char* src
                  = this->struct_return_source_ != nullptr ? this->struct_return_source_ : "";
              conflict(_("%s uses r3/r4 for small structure returns, %s uses memory"),
                       os == 1 ? src : name, os == 1 ? name : src, st);
            }
        }
    }
  // After the target-specific tags, the generic check compares the remaining tags of this input
  // with the output set.
  this->output_attributes_->verify_tag_compatibility(name, *in_attrs);
}

// Final target work before addresses are assigned. It defines the static-link IPLT bounds, drops
// 64-bit globals whose .opd descriptor was discarded, and adds save/restore code, .branch_lt and
// TOC ordering. It then adds the PPC dynamic tags, emits saved copy relocations, and merges
// attributes from every input object into a .gnu.attributes section.
template<int size, bool big_endian>
void
Target_powerpc<size, big_endian>::do_finalize_sections(Output_layout* layout,
                                                       const Input_object_list* input_objects,
                                                       Global_symbol_table* symtab)
{
  if (link_parameters->doing_static_link())
    {
      // A static link has no dynamic linker, so startup code walks the IPLT relocations between
      // these two symbols. With no IPLT section both are constant 0, which makes the range empty.
      // The character at index 12 is 'e' only in "__rela_iplt_end", and that selects the other
      // flag value for it.
      for (const char* name : { "__rela_iplt_start", "__rela_iplt_end" })
        if (this->iplt_ != nullptr && this->iplt_->rel() != nullptr)
          symtab->define_in_output_data(name, nullptr, 5, this->iplt_->rel(), 0, 0,
                                        elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_HIDDEN, 0,
                                        name[12] == 'e', true);
        else
          symtab->define_as_constant(name, nullptr, 5, 0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL,
                                     elf::STV_HIDDEN, 0, true, false);
    }

  if (size == 64)
    {
      // Globals defined at descriptors of discarded code go with them.
      for (auto it = input_objects->relobj_begin(); it != input_objects->relobj_end(); ++it)
        {
          auto* obj = static_cast<Powerpc_relobj<size, big_endian>*>(*it);
          if (obj->opd_shndx() == 0)
            continue;
          for (Global_symbol* gsym : *obj->get_global_symbols())
            {
              // A symbol is considered only if it is defined ordinarily by this object in its .opd
              // and has not yet got a symbol-table index. Symbols from elsewhere, or already
              // placed, are left alone.
              if (gsym == nullptr || gsym->origin() != origin_object || gsym->object() != obj
                  || gsym->has_symtab_index())
                continue;
              bool is_ordinary;
              if (gsym->shndx(&is_ordinary) != obj->opd_shndx() || !is_ordinary)
                continue;
              const uint64_t v = symtab->get_sized_symbol<size>(gsym)->value();
              // The symbol's value is its .opd offset. If that descriptor was discarded, the
              // symbol is made undefined and unlisted, because it would otherwise name code that
              // is not in the output.
              if (obj->get_opd_discard(v))
                {
                  gsym->set_symtab_index(Global_symbol::no_index);
                  gsym->set_visibility(elf::STV_DEFAULT);
                  gsym->set_is_defined_in_discarded_section();
                  gsym->make_undefined();
                }
            }
        }
      if (!opts().relocatable())
        {
          // Save_res defines its register save/restore routines and supplies their code in .text.
          // This is skipped for relocatable output, which leaves such references for the final
          // link.
          this->save_res_ = new Save_res();
          this->save_res_->define_all(symtab);
          layout->add_data_to_section(".text", elf::SHT_PROGBITS,
                                      elf::SHF_ALLOC | elf::SHF_EXECINSTR, this->save_res_,
                                      PLACE_TEXT, false);
          this->create_brlt_section(layout);
          Got* got = this->got_section(symtab, layout);
          // The GOT's own words (with the TOC base first) lead, then the
          // .toc of objects that reach it with 16-bit offsets.
          Output_section* os = got->output_section();
          // The stable sort puts linker-made GOT data first (rank 0), then the .toc sections of
          // objects seen using 16-bit TOC relocations (rank 1), then the rest (rank 2). This keeps
          // the first two groups near the TOC base, within 16-bit reach. Sections of equal rank
          // keep their input order. Fewer than two sections need no sort.
          if (opts().toc_sort() && os != nullptr && os->input_sections().size() >= 2)
            {
              auto rank = [](const Output_section::Input_section& is) {
                if (!is.is_input_section())
                  return 0;
                auto* o = static_cast<const Powerpc_relobj<size, big_endian>*>(is.relobj());
                return o->small_toc_reloc_seen() ? 1 : 2;
              };
              std::stable_sort(os->input_sections().begin(), os->input_sections().end(),
                               [&](const Output_section::Input_section& a,
                                   const Output_section::Input_section& b) {
                                 return rank(a) < rank(b);
                               });
            }
        }
    }

  if (layout->dynamic_data() != nullptr)
    {
      layout->add_target_dynamic_tags(false, this->plt_,
                                      this->plt_ != nullptr ? this->plt_->rel() : nullptr,
                                      this->rela_dyn_, true, size == 32);
      Output_data_dynamic* odyn = layout->dynamic_data();
      // DT_PPC64_GLINK gives the dynamic linker an address inside the glink stubs. The offset
      // depends on the ABI: 32 for ELFv2 and 20 for ELFv1.
      if (size == 64 && this->glink_ != nullptr)
        odyn->add_section_address_plus(elf::DT_PPC64_GLINK, this->glink_,
                                       this->is_elfv2() ? 32 : 20);
      // Which stub forms are used is known only after relaxation: the
      // links that may use them keep a slot that holds the tag only when
      // some stub does.
      if (size == 64 && (this->tls_get_addr_opt_ != nullptr || this->plt_localentry_enabled_))
        odyn->add_target_value_if_set(elf::DT_PPC64_OPT);
      if (size == 32 && this->tls_get_addr_opt_ != nullptr)
        odyn->add_target_value_if_set(elf::DT_PPC_OPT);
      // Fixing the GOT size first runs place_header, so header_slot() is final before it is used.
      // The tag holds the GOT address plus 4 bytes per slot; with the header at slot 3, that is
      // the GOT address + 12.
      if (size == 32 && this->got_ != nullptr)
        {
          this->got_->finalize_data_size();
          odyn->add_section_address_plus(elf::DT_PPC_GOT, this->got_,
                                         4 * uint64_t(this->got_->header_slot()));
        }
    }

  // Copy relocations kept back during scanning are emitted now, into .rela.dyn, which is created
  // if it does not yet exist.
  if (this->copy_relocs_.has_saved_relocs())
    this->copy_relocs_.emit_saved_relocs(this->rela_dyn_section(layout));

  // Relocatable objects are merged before shared objects, each in input order. That order decides
  // which file is remembered as the first source of each tag.
  for (auto it = input_objects->relobj_begin(); it != input_objects->relobj_end(); ++it)
    {
      auto* obj = static_cast<const Powerpc_relobj<size, big_endian>*>(*it);
      this->merge_attributes(obj->name().c_str(), obj->attributes());
    }
  for (auto it = input_objects->dynobj_begin(); it != input_objects->dynobj_end(); ++it)
    {
      auto* obj = static_cast<const Powerpc_dynobj<size, big_endian>*>(*it);
      this->merge_attributes(obj->name().c_str(), obj->attributes());
    }
  // The section is added only if the merge produced something to encode.
  if (this->output_attributes_ != nullptr && this->output_attributes_->encoded_size() != 0)
    layout->add_data_to_section(".gnu.attributes", elf::SHT_GNU_ATTRIBUTES, 0,
                                new Output_attributes_section_data(*this->output_attributes_, 1),
                                PLACE_UNRANKED, false);
}


// Lowers the stack-size threshold in a 64-bit function's split-stack prologue by
// split_stack_adjust_size. In 32-bit output it defers to the generic handling. The code checks an
// exact instruction pattern, reading every word through the bounds-checked helper. It rewrites the
// two words after the matched one in place. A failure to match is reported unless the object was
// marked as having no split-stack code.
template<int size, bool big_endian>
void
Target_powerpc<size, big_endian>::fix_split_stack_call(Relobj* object, unsigned int shndx,
                                                       uint64_t fnoffset, uint64_t,
                                                       const unsigned char*, size_t,
                                                       unsigned char* view, uint64_t view_size,
                                                       std::string*, std::string*) const
{
  if (size == 32)
    {
      Sized_target<size, big_endian>::fix_split_stack_call(object, shndx, fnoffset, 0, nullptr,
                                                           0, view, view_size, nullptr, nullptr);
      return;
    }
  typedef elf::Swap<32, big_endian> Insn;
  // Every read is checked against the section's end.
  auto word = [&](uint64_t off, uint32_t* out) {
    if (off > view_size || view_size - off < 4)
      return false;
    *out = Insn::readval(view + off);
    return true;
  };
  uint64_t p = fnoffset;
  uint32_t insn;
  // An optional leading two-word pair, recognised by the upper half of its first word, is stepped
  // over before the sequence is matched.
  if (word(p, &insn) && (insn >> 16) == 0x3c4c)
    p += 8;
  if (word(p, &insn) && insn == 0xe80d8fc0)
    {
      int32_t s = 0;
      int scanned = 0;
      uint64_t q = p + 4;
      // Adds up the signed displacement carried by the words that follow. One form adds its
      // immediate shifted into the upper half, and the other two add it sign-extended. A third,
      // fixed word is skipped but still counted. The loop stops at the first word of any other
      // kind.
      while (word(q, &insn))
        {
          if ((insn >> 16) == 0x3d81)
            s += static_cast<int32_t>(insn << 16);
          else if ((insn >> 16) == 0x398c || (insn >> 16) == 0x3981)
            s += static_cast<int16_t>(insn & 0xffff);
          else if (insn != 0x60000000)
            break;
          ++scanned;
          q += 4;
        }
      // A match needs exactly two scanned words followed by the fixed compare word. The new
      // displacement ns must still be negative, and the adjustment must be below 0x80000000.
      // Otherwise it is reported as an overflow and the code is left as it was.
      if (word(q, &insn) && insn == 0x7fac0040 && scanned == 2)
        {
          const uint64_t adjust = opts().split_stack_adjust_size();
          const int64_t ns = int64_t(s) - int64_t(adjust);
          if (ns >= 0 || adjust >= 0x80000000ULL)
            {
              object->report_error(_("split-stack stack size overflow at section %u offset %0zx"),
                                   shndx, static_cast<size_t>(fnoffset));
              return;
            }
          // Splits ns into a high half that is rounded for a sign-extended low half. Example: ns =
          // -0x14000 gives lo = 0xc000 and ha = 0xffff, and 0xffff0000 plus the sign-extended
          // 0xffffc000 is -0x14000 again. A value of -0x8000 or more fits the single-word form,
          // and the second word is filled with the fixed skip word.
          const uint32_t lo = static_cast<uint32_t>(ns) & 0xffff;
          const uint32_t ha = (static_cast<uint32_t>(ns + 0x8000) >> 16) & 0xffff;
          if (ns >= -0x8000)
            {
              Insn::writeval(view + p + 4, 0x39810000 | lo);
              Insn::writeval(view + p + 8, 0x60000000);
            }
          else
            {
              Insn::writeval(view + p + 4, 0x3d810000 | ha);
              // When the low half is 0 the second word is not needed, so the fixed skip word fills
              // it.
              Insn::writeval(view + p + 8, lo == 0 ? 0x60000000 : 0x398c0000 | lo);
            }
          return;
        }
    }
  if (!object->has_no_split_stack())
    object->report_error(_("failed to match split-stack sequence at section %u offset %0zx"),
                         shndx, static_cast<size_t>(fnoffset));
}

// Output_data_got_powerpc.

template<int size, bool big_endian>
Output_data_got_powerpc<size, big_endian>::Output_data_got_powerpc(Global_symbol_table* symtab,
                                                                   Output_layout* layout)
  : Base(), symtab_(symtab), layout_(layout), header_entry_count_(size == 32 ? 3 : 1),
    header_slot_(size == 32 ? 0x2000 : 0)
{
  // The 64-bit GOT is aligned to 256 bytes, which also aligns the start of its output section and
  // therefore the TOC base derived from it.
  if (size == 64)
    this->set_addralign(256);
}

// Places the reserved header words after every entry added so far: one word in 64-bit output and
// three in 32-bit output. Clearing header_entry_count_ makes this happen only once. In 32-bit
// output _GLOBAL_OFFSET_TABLE_ is moved to the header. If five entries came first, the header
// starts at slot 5 and the symbol's value becomes 20.
template<int size, bool big_endian>
void
Output_data_got_powerpc<size, big_endian>::place_header()
{
  this->header_slot_ = this->entry_count();
  this->header_entry_count_ = 0;
  if (size == 64)
    {
      Base::add_constant_entry(0);
      return;
    }
  Base::add_constant_entry(0);
  Base::add_constant_entry(0);
  Base::add_constant_entry(0);
  Global_symbol* gotsym = this->symtab_->find_symbol("_GLOBAL_OFFSET_TABLE_");
  // If the symbol is already defined on this GOT, only its value is updated. Otherwise it is
  // defined here, local and hidden.
  if (gotsym != nullptr && gotsym->origin() == origin_output_data
      && gotsym->output_data() == this)
    this->symtab_->template get_sized_symbol<size>(gotsym)->set_value(4 * this->header_slot_);
  else
    this->symtab_->define_in_output_data("_GLOBAL_OFFSET_TABLE_", nullptr, 5, this,
                                         4 * this->header_slot_, 0, elf::STT_OBJECT,
                                         elf::STB_LOCAL, elf::STV_HIDDEN, 0, false, false);
}

// Runs once: the header has to be in place before the base class fixes the size. A second call
// returns at once, because the size is already valid.
template<int size, bool big_endian>
void
Output_data_got_powerpc<size, big_endian>::set_final_data_size()
{
  if (this->is_data_size_valid())
    return;
  if (this->header_entry_count_ != 0)
    this->place_header();
  Base::set_final_data_size();
}

// The header word is filled in only at write time, when addresses are known. 32-bit output gets
// the address of .dynamic, or 0 without one. 64-bit output gets the TOC base.
template<int size, bool big_endian>
void
Output_data_got_powerpc<size, big_endian>::do_write(Mapped_output_file* file)
{
  uint64_t value;
  if (size == 32)
    {
      const Output_section* dynamic = this->layout_->dynamic_section();
      value = dynamic == nullptr ? 0 : dynamic->address();
    }
  else
    value = this->output_section()->address() + ppc_toc_bias;
  this->replace_constant_entry(this->header_slot_, static_cast<Valtype>(value));
  Base::do_write(file);
}

// Output_data_plt_powerpc.

template<int size, bool big_endian>
unsigned int
Output_data_plt_powerpc<size, big_endian>::entry_size() const
{
  if (size == 32)
    return 4;
  return this->targ_->is_elfv2() ? 8 : 24;
}

template<int size, bool big_endian>
unsigned int
Output_data_plt_powerpc<size, big_endian>::header_size() const
{
  // Only the 64-bit main PLT has a header, which takes 16 bytes in ELFv2 and 24 in ELFv1. The
  // IPLT, LPLT and the 32-bit PLT start at offset 0.
  if (size == 32 || !this->is_plt())
    return 0;
  return this->targ_->is_elfv2() ? 16 : 24;
}

// Appends a slot with a JMP_SLOT relocation unless the symbol already has one. The first slot goes
// after the header. Example, ELFv1: the first entry is at 24 and the size becomes 48, then the
// next is at 48.
template<int size, bool big_endian>
void
Output_data_plt_powerpc<size, big_endian>::add_entry(Global_symbol* gsym)
{
  if (gsym->has_plt_offset())
    return;
  uint64_t off = this->current_data_size();
  if (off == 0)
    off = this->header_size();
  gsym->set_plt_offset(static_cast<unsigned int>(off));
  this->rel_->add_global(gsym, elf::R_PPC_JMP_SLOT, this, off, 0);
  this->set_current_data_size(off + this->entry_size());
}

// IPLT slots start at offset 0 and carry a relocation without a symbol, which points the dynamic
// linker at the resolver address. 64-bit ELFv1 uses JMP_IREL; every other flavour uses IRELATIVE.
template<int size, bool big_endian>
void
Output_data_plt_powerpc<size, big_endian>::add_iplt_entry(Global_symbol* gsym)
{
  if (gsym->has_plt_offset())
    return;
  const uint64_t off = this->current_data_size();
  gsym->set_plt_offset(static_cast<unsigned int>(off));
  const unsigned int r_type = size == 64 && this->targ_->is_elfv1() ? elf::R_PPC64_JMP_IREL
                                                                     : elf::R_PPC_IRELATIVE;
  this->rel_->add_global_symbolless(gsym, r_type, this, off, 0);
  this->set_current_data_size(off + this->entry_size());
}

// Appends an LPLT slot for a local symbol and returns its offset. A relocation is added only when
// the table has a relocation section (position-independent output) and a nonzero type is given.
// Otherwise the slot value is written directly.
template<int size, bool big_endian>
unsigned int
Output_data_plt_powerpc<size, big_endian>::add_local_entry(Relobj* object, unsigned int r_sym,
                                                           unsigned int r_type)
{
  const uint64_t off = this->current_data_size();
  if (this->rel_ != nullptr && r_type != 0)
    this->rel_->add_local_symbolless(object, r_sym, r_type, this, off, 0);
  this->set_current_data_size(off + this->entry_size());
  return static_cast<unsigned int>(off);
}

template<int size, bool big_endian>
void
Output_data_plt_powerpc<size, big_endian>::do_write(Mapped_output_file* file)
{
  // Only the 32-bit .plt has contents of its own: each slot starts out
  // pointing at its glink branch-table word. The other tables are filled
  // by the dynamic linker or by the objects' relocation passes.
  if (size != 32 || !this->is_plt())
    return;
  // The glink address must already be assigned, since every slot encodes it.
  const Output_data_glink<size, big_endian>* glink = this->targ_->glink_section();
  if (glink == nullptr || !glink->is_address_valid())
    quarn_unreachable();
  const uint64_t n = this->data_size();
  unsigned char* view = file->get_output_view(this->offset(), n);
  // Slot k holds the glink address plus k; with glink at 0x10000400, the slot at byte 8 holds
  // 0x10000408. A trailing partial word, if any, is left unwritten.
  for (uint64_t k = 0; k + 4 <= n; k += 4)
    elf::Swap<32, big_endian>::writeval(view + k, static_cast<uint32_t>(glink->address() + k));
  file->write_output_view(this->offset(), n, view);
}

template<int size, bool big_endian>
void
Output_data_plt_powerpc<size, big_endian>::do_print_to_mapfile(Map_file* mapfile) const
{ mapfile->print_data_line(this, this->name_); }

// Explicitly instantiates the target and its GOT and PLT classes for the four flavours, matching
// the four traits rows and the four selectors.
#define INSTANTIATE(size, big_endian)                                                          \
  template class Target_powerpc<size, big_endian>;                                            \
  template class Output_data_got_powerpc<size, big_endian>;                                   \
  template class Output_data_plt_powerpc<size, big_endian>;
INSTANTIATE(32, true)
INSTANTIATE(32, false)
INSTANTIATE(64, true)
INSTANTIATE(64, false)
#undef INSTANTIATE

namespace
{

// Creates the target for one ELF machine, word size and byte order. It carries the BFD-style
// format name and the emulation name that are used to choose it.
template<int size, bool big_endian>
class Target_selector_powerpc : public Target_selector
{
 public:
  Target_selector_powerpc()
    : Target_selector(size == 64 ? elf::EM_PPC64 : elf::EM_PPC, size, big_endian,
                      size == 64 ? (big_endian ? "elf64-powerpc" : "elf64-powerpcle")
                                 : (big_endian ? "elf32-powerpc" : "elf32-powerpcle"),
                      size == 64 ? (big_endian ? "elf64ppc" : "elf64lppc")
                                 : (big_endian ? "elf32ppc" : "elf32lppc"))
  {}

 protected:
  // Each call returns a new target object.
  Target* do_create_target() override { return new Target_powerpc<size, big_endian>(); }
};

struct Powerpc_selectors
{
  Target_selector_powerpc<32, true> elf32_be;
  Target_selector_powerpc<32, false> elf32_le;
  Target_selector_powerpc<64, true> elf64_be;
  Target_selector_powerpc<64, false> elf64_le;
};

// A single static object holds all four selectors, which are constructed at static initialisation.
Powerpc_selectors powerpc_selectors;

} // namespace

} // namespace quarn
