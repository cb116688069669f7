/*
 * Implements the x86-64 and x32 link target: it builds the traits of four target variants, creates
 * the GOT, .got.plt, PLT and dynamic relocation sections on first demand, chooses TLS relaxations,
 * merges x86 .note.gnu.property values across input objects, and rebuilds the GOT and PLT at fixed
 * sizes when a previous output is updated in place. The section pointers got_, got_plt_, plt_ and
 * rela_dyn_ are created once and shared by every later request. make_plt_section calls got_section
 * first, because the PLT is built around the GOT and its .got.plt areas. Properties follow a fixed
 * order: record_gnu_property for each note of an object, then merge_object_gnu_properties once for
 * that object, then emit_gnu_properties after all objects. init_got_plt_for_update must run before
 * any GOT is made, since it sets fixed_got_plt_, and that flag makes later growth report an update
 * failure.
 */
#include "linker/targets/x86/x86_64.h"

#include <algorithm>
#include <cstring>

#include "elf/swap.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/output-kind.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/reloc/dynamic-reloc-sections.h"
#include "linker/output/dynamic.h"
#include "linker/output/output.h"
#include "linker/output/segment.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/x86/x86-shared.h"

namespace quarn
{

namespace
{

// size chooses between the 64-bit and the x32 interpreter, and nacl changes the interpreter, text
// address, page sizes, code segment split and rodata gap together. For example, size 32 without
// nacl gives "/libx32/ldx32.so.1", text at 0x400000 and 0x1000 pages.
constexpr Target_traits
make_x86_64_traits(int size, bool nacl)
{
  return Target_traits{
    size,                                 // address_size
    false,                                // big_endian
    elf::EM_X86_64,                       // machine
    false,                                // own_symbol_class
    false,                                // own_resolve
    true,                                 // has_nop_fill
    true,                                 // stack_executable_by_default
    true,                                 // fold_merge_section_refs
    '\0',                                 // wrap_prefix_char
    nacl ? (size == 64 ? "/lib64/ld-nacl-x86-64.so.1" : "/lib/ld-nacl-x86-64.so.1")
         : (size == 64 ? "/lib/ld64.so.1" : "/libx32/ldx32.so.1"),
    nacl ? 0x20000u : 0x400000u,          // default_text_address
    nacl ? 0x10000u : 0x1000u,            // default_max_page_size
    nacl ? 0x10000u : 0x1000u,            // default_common_page_size
    nacl,                                 // separate_code_segment
    nacl ? 0x10000000u : 0u,              // rodata_gap
    0,                                    // small_common_index
    elf::SHN_X86_64_LCOMMON,              // large_common_index
    0,                                    // small_common_section_flags
    elf::SHF_X86_64_LARGE,                // large_common_section_flags
    nullptr,                              // attributes_section_name
    nullptr,                              // attributes_vendor
    "_start",                             // default_entry_symbol
    32,                                   // hash_entry_size
    elf::SHT_X86_64_UNWIND,               // unwind_section_type
  };
}

// The ranges of the x86 properties merged by OR, and by OR while every
// object has them.
const uint32_t x86_property_or_lo = 0xc0008000;
// The OR range runs from x86_property_or_lo up to, but not including, this value, which opens the
// OR-AND range; x86_property_or_and_hi is inclusive, since record_gnu_property compares it with
// <=.
const uint32_t x86_property_or_and_lo = 0xc0010000;
const uint32_t x86_property_or_and_hi = 0xc0017fff;

} // namespace

// The size-32 variants are x32: an x86-64 machine with 32-bit addresses.
const Target_traits x86_64_traits = make_x86_64_traits(64, false);
const Target_traits x32_traits = make_x86_64_traits(32, false);
const Target_traits x86_64_nacl_traits = make_x86_64_traits(64, true);
const Target_traits x32_nacl_traits = make_x86_64_traits(32, true);

// Every section pointer starts null so that its accessor builds it on first use.
// got_mod_index_offset_ of -1U means no module-index pair exists yet. seen_first_object_ false
// makes the first property merge copy values rather than combine them.
template<int size>
Target_x86_64<size>::Target_x86_64(const Target_traits* traits)
  : Sized_rela_target<size, false>(traits), got_(nullptr), plt_(nullptr), got_plt_(nullptr),
    got_irelative_(nullptr), got_tlsdesc_(nullptr), global_offset_table_(nullptr),
    rela_dyn_(nullptr), rela_irelative_(nullptr), copy_relocs_(elf::R_X86_64_COPY),
    got_mod_index_offset_(-1U), tlsdesc_reloc_info_(), tls_base_symbol_defined_(false),
    isa_1_used_(0), isa_1_needed_(0), feature_1_(0), object_isa_1_used_(0),
    object_feature_1_(0), seen_first_object_(false)
{}

template<int size>
typename Target_x86_64<size>::Got*
Target_x86_64<size>::got_section(Global_symbol_table* symtab, Output_layout* layout)
{
  // The GOT is built once; every later call returns the same object, whatever symtab and layout it
  // is given.
  if (this->got_ != nullptr)
    return this->got_;
  // The previous output of an update had no GOT to take entries from.
  if (this->fixed_got_plt_)
    report_update_failure(_("out of patch space (GOT); relink with --incremental-full"));
  if (symtab == nullptr || layout == nullptr)
    quarn_unreachable();
  // With immediate binding (-z now), .got.plt can sit wholly in the relro pages, since nothing
  // writes it lazily after relocation.
  const bool now = opts().now();
  const uint64_t flags = elf::SHF_ALLOC | elf::SHF_WRITE;

  this->got_ = new Got();
  // The final argument of true is passed only for .got; .got.plt passes now, so it gets the same
  // treatment only with immediate binding.
  layout->add_data_to_section(".got", elf::SHT_PROGBITS, flags, this->got_,
                              now ? PLACE_RELRO : PLACE_RELRO_LAST, true);

  // Lazy binding writes the PLT slots at run time, so without now .got.plt goes first among the
  // non-relro data.
  const Placement_class plt_order = now ? PLACE_RELRO : PLACE_NON_RELRO_FIRST;
  this->got_plt_ = new Output_data_got_plt_x86_64(layout);
  layout->add_data_to_section(".got.plt", elf::SHT_PROGBITS, flags, this->got_plt_, plt_order,
                              now);
  // The three reserved words stay inside the relro pages.
  if (!now)
    layout->increase_relro(24);
  // Origin 5: linker defined.
  this->global_offset_table_ = symtab->define_in_output_data(
      "_GLOBAL_OFFSET_TABLE_", nullptr, 5, this->got_plt_, 0, 0, elf::STT_OBJECT,
      elf::STB_LOCAL, elf::STV_HIDDEN, 0, false, false);

  // The IRELATIVE and TLSDESC areas are added to .got.plt after got_plt_, so they follow its
  // reserved words and lazy slots in the output.
  this->got_irelative_ = new Output_data_space(8, "** GOT IRELATIVE PLT");
  layout->add_data_to_section(".got.plt", elf::SHT_PROGBITS, flags, this->got_irelative_,
                              plt_order, now);
  this->got_tlsdesc_ = new Got();
  layout->add_data_to_section(".got.plt", elf::SHT_PROGBITS, flags, this->got_tlsdesc_,
                              plt_order, now);
  return this->got_;
}

template<int size>
typename Target_x86_64<size>::Reloc_section*
Target_x86_64<size>::rela_dyn_section(Output_layout* layout)
{
  // Later calls return the stored section; callers that pass a null layout depend on an earlier
  // call having created it, as init_got_plt_for_update does for dynamic links.
  return make_dynamic_reloc_section(layout, &this->rela_dyn_, ".rela.dyn", elf::SHT_RELA,
                                    opts().combreloc());
}

template<int size>
typename Target_x86_64<size>::Reloc_section*
Target_x86_64<size>::rela_irelative_section(Output_layout* layout)
{
  // The IRELATIVE relocations share the .rela.dyn output section and follow the section from
  // rela_dyn_section, which is created first if needed.
  return make_trailing_reloc_section(layout, this->rela_dyn_section(layout), &this->rela_irelative_,
                                     ".rela.dyn", elf::SHT_RELA);
}

template<int size>
X86_64_plt_kind
Target_x86_64<size>::plt_kind() const
{
  // Precedence: NaCl first, then IBT from the merged feature bits, then BND only for 64-bit output
  // with bndplt set. feature_1_ is read as merged so far, so the kind depends on how many objects
  // were merged before the PLT is made.
  if (this->is_nacl())
    return X86_64_PLT_NACL;
  if ((this->feature_1_ & elf::GNU_PROPERTY_X86_FEATURE_1_IBT) != 0)
    return X86_64_PLT_IBT;
  if (size == 64 && opts().bndplt())
    return X86_64_PLT_BND;
  return X86_64_PLT_STANDARD;
}

template<int size>
void
Target_x86_64<size>::make_plt_section(Global_symbol_table* symtab, Output_layout* layout)
{
  // Repeated calls do nothing once the PLT exists, so every entry-adding path can call this
  // freely.
  if (this->plt_ != nullptr)
    return;
  // In update mode a missing PLT means the previous output had none, so there is no room to add
  // one.
  if (this->fixed_got_plt_)
    report_update_failure(_("out of patch space (PLT); relink with --incremental-full"));
  // Ensures got_, got_plt_ and got_irelative_ exist before the PLT constructor receives them.
  this->got_section(symtab, layout);
  this->plt_ = new Output_data_plt_x86_64<size>(layout, this->plt_kind(), this->got_,
                                                this->got_plt_, this->got_irelative_);
  if (opts().kestrin_generated_unwind_info())
    this->plt_->add_unwind_info(layout);
  layout->add_data_to_section(".plt", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR,
                              this->plt_, PLACE_PLT, false);
  // The PLT relocation section's sh_info names the .plt section; this is set only when the
  // relocations have been given an output section.
  Output_section* rela_plt_os = this->plt_->rela_plt()->output_section();
  if (rela_plt_os != nullptr)
    rela_plt_os->set_info_section(this->plt_->output_section());
}

template<int size>
void
Target_x86_64<size>::make_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                                    Global_symbol* gsym)
{
  // Each global symbol gets at most one PLT entry; its PLT offset marks that it already has one.
  if (gsym->has_plt_offset())
    return;
  this->make_plt_section(symtab, layout);
  this->plt_->add_entry(symtab, layout, gsym);
}

template<int size>
unsigned int
Target_x86_64<size>::make_local_ifunc_plt_entry(Global_symbol_table* symtab,
                                                Output_layout* layout, Relobj* object,
                                                unsigned int index)
{
  // No deduplication is done here; the PLT's add_local_ifunc_entry gets every request, and its
  // result is returned unchanged.
  this->make_plt_section(symtab, layout);
  return this->plt_->add_local_ifunc_entry(symtab, layout, object, index);
}

template<int size>
unsigned int
Target_x86_64<size>::got_mod_index_entry(Global_symbol_table* symtab, Output_layout* layout,
                                         Relobj* object)
{
  // One GOT pair serves every local-dynamic access in the link, so its offset is cached after the
  // first call.
  if (this->got_mod_index_offset_ != -1U)
    return this->got_mod_index_offset_;
  if (symtab == nullptr || layout == nullptr || object == nullptr)
    quarn_unreachable();
  Got* got = this->got_section(symtab, layout);
  // Only the first word of the pair gets a DTPMOD64 relocation; the second stays 0.
  unsigned int off = got->add_constant_pair(0, 0);
  this->rela_dyn_section(layout)->add_absolute(elf::R_X86_64_DTPMOD64, got, off, 0);
  this->got_mod_index_offset_ = off;
  return off;
}

template<int size>
void
Target_x86_64<size>::reserve_tlsdesc_entry(Global_symbol_table* symtab, Output_layout* layout)
{
  // One TLSDESC PLT entry serves the whole link; its GOT word comes from the main .got, not from
  // got_tlsdesc_.
  this->make_plt_section(symtab, layout);
  if (!this->plt_->has_tlsdesc_entry())
    {
      // A PLT of fixed size from an update has no room for the extra entry.
      if (this->plt_->is_fixed())
        report_update_failure(_("out of patch space (PLT); relink with --incremental-full"));
      unsigned int off = this->got_->add_constant_entry(0);
      this->plt_->reserve_tlsdesc_entry(off);
    }
}

template<int size>
void
Target_x86_64<size>::define_tls_base_symbol(Global_symbol_table* symtab, Output_layout* layout)
{
  if (this->tls_base_symbol_defined_)
    return;
  // With no TLS segment no symbol is defined, but the flag is still set, so the lookup is not
  // repeated.
  Program_segment* tls = layout->tls_segment();
  if (tls != nullptr)
    {
      // For an executable the symbol sits at the end of the TLS segment; for shared or relocatable
      // output it sits at the start.
      const bool executable = !opts().shared() && !opts().relocatable();
      symtab->define_in_output_segment("_TLS_MODULE_BASE_", nullptr, 5, tls, 0, 0,
                                       elf::STT_TLS, elf::STB_LOCAL, elf::STV_HIDDEN, 0,
                                       executable ? anchor_segment_end : anchor_segment_start,
                                       true);
    }
  this->tls_base_symbol_defined_ = true;
}

template<int size>
X86_64_tls_optimization
Target_x86_64<size>::optimize_tls_reloc(bool is_final, unsigned int r_type)
{
  // A shared output never relaxes TLS accesses, whatever the relocation type.
  if (opts().shared())
    return X86_64_TLS_NONE;
  switch (r_type)
    {
    // Local-dynamic accesses always become local-exec in a non-shared output.
    case elf::R_X86_64_DTPOFF64:
    case elf::R_X86_64_TLSLD:
    case elf::R_X86_64_DTPOFF32:
      return X86_64_TLS_TO_LOCAL_EXEC;
    // General-dynamic and TLSDESC sequences become local-exec when is_final is set, otherwise
    // initial-exec. For example, R_X86_64_TLSGD with is_final false gives
    // X86_64_TLS_TO_INITIAL_EXEC.
    case elf::R_X86_64_TLSGD:
    case elf::R_X86_64_GOTPC32_TLSDESC:
    case elf::R_X86_64_TLSDESC_CALL:
      return is_final ? X86_64_TLS_TO_LOCAL_EXEC : X86_64_TLS_TO_INITIAL_EXEC;
    // Initial-exec GOTTPOFF can only go further to local-exec, and only when is_final is set;
    // TPOFF32 is already local-exec.
    case elf::R_X86_64_GOTTPOFF:
      return is_final ? X86_64_TLS_TO_LOCAL_EXEC : X86_64_TLS_NONE;
    case elf::R_X86_64_TPOFF32:
      return X86_64_TLS_NONE;
    default:
      quarn_unreachable();
    }
}

template<int size>
bool
Target_x86_64<size>::may_relax_got()
{
  const General_options& o = opts();
  // Incremental links never relax, so that instructions keep their GOT references.
  if (link_parameters->incremental_requested())
    return false;
  // --no-relax keeps every instruction as written.
  return !(o.user_set_relax() && !o.relax());
}

// Counts the GOT entries recorded for a later update.
template<int size>
unsigned int
Target_x86_64<size>::got_entry_count() const
{
  // In update mode only the used slots are counted, so the unused tail of the fixed GOT stays free
  // for the next update.
  if (this->got_ == nullptr)
    return 0;
  // Spare slots at the end stay out of the record, so that an update sees
  // them free.
  if (this->fixed_got_plt_)
    return this->got_->used_entry_count();
  // The entries go once the GOT is written; its size stays.
  const unsigned int total = this->got_->is_data_size_valid()
                                 ? static_cast<unsigned int>(this->got_->data_size() / 8)
                                 : this->got_->entry_count();
  return total - this->got_spare_slots_;
}

template<int size>
unsigned int
Target_x86_64<size>::plt_entry_count() const
{ return this->plt_ == nullptr ? 0 : this->plt_->entry_count(); }

// Returns -1 for a symbol with a PLT entry that takes an IRELATIVE slot, so that entry is kept out
// of the indexed lazy entries.
template<int size>
int64_t
Target_x86_64<size>::plt_entry_index(const Global_symbol* sym) const
{
  // Locally resolved IFUNC symbols have their entries after the lazy ones.
  if (sym->has_plt_offset() && Output_data_plt_x86_64<size>::takes_irelative_entry(sym))
    return -1;
  return Sized_rela_target<size, false>::plt_entry_index(sym);
}

// The first usable entry starts one entry size in, past the reserved first PLT slot; with no PLT
// the value is 0.
template<int size>
unsigned int
Target_x86_64<size>::first_plt_entry_offset() const
{ return this->plt_ == nullptr ? 0 : this->plt_->entry_size(); }

template<int size>
unsigned int
Target_x86_64<size>::plt_entry_size() const
{ return this->plt_ == nullptr ? 0 : this->plt_->entry_size(); }

// Only __tls_get_addr counts as defined by the ABI.
template<int size>
bool
Target_x86_64<size>::abi_defines_symbol(const Global_symbol* symbol) const
{ return std::strcmp(global_symbol_name(symbol), "__tls_get_addr") == 0; }

// Output sections that carry the x86-64 large flag are marked large.
template<int size>
void
Target_x86_64<size>::on_new_output_section(Output_section* os) const
{
  if ((os->flags() & elf::SHF_X86_64_LARGE) != 0)
    os->set_is_large_section();
}

// Gives a dynamic symbol its PLT entry's address; reaching here with no PLT or no PLT entry for
// the symbol is treated as impossible.
template<int size>
uint64_t
Target_x86_64<size>::do_dynsym_value(const Global_symbol* gsym) const
{
  if (this->plt_ == nullptr || !gsym->has_plt_offset())
    quarn_unreachable();
  return this->plt_->global_entry_address(gsym);
}

template<int size>
uint64_t
Target_x86_64<size>::do_plt_address_for_global(const Global_symbol* gsym) const
{
  if (this->plt_ == nullptr)
    quarn_unreachable();
  return this->plt_->global_entry_address(gsym);
}

template<int size>
uint64_t
Target_x86_64<size>::do_plt_address_for_local(const Relobj* object, unsigned int index) const
{
  if (this->plt_ == nullptr)
    quarn_unreachable();
  return this->plt_->local_entry_address(object, index);
}

// The link-time contents of these TLS words are 0 for both locals and globals; dynamic relocations
// supply the values.
template<int size>
int64_t
Target_x86_64<size>::do_tls_offset_for_local(const Relobj*, unsigned int, unsigned int) const
{
  // TLS words of the GOT carry dynamic relocations; their link-time
  // contents are the symbol's offset in the TLS block.
  return 0;
}

template<int size>
int64_t
Target_x86_64<size>::do_tls_offset_for_global(Global_symbol*, unsigned int) const
{ return 0; }

// The data-relative base for .eh_frame is the value of _GLOBAL_OFFSET_TABLE_, the start of
// .got.plt, so got_section must have run.
template<int size>
uint64_t
Target_x86_64<size>::do_ehframe_datarel_base() const
{
  if (this->global_offset_table_ == nullptr)
    quarn_unreachable();
  return static_cast<const Sized_symbol<size>*>(this->global_offset_table_)->value();
}

// Only TLSDESC relocations for local symbols come here, and they take symbol index 0; their addend
// comes from do_reloc_addend instead.
template<int size>
unsigned int
Target_x86_64<size>::do_reloc_symbol_index(void*, unsigned int type) const
{
  if (type != elf::R_X86_64_TLSDESC)
    quarn_unreachable();
  return 0;
}

// arg carries an index into tlsdesc_reloc_info_ stored as a pointer value, not an address; the
// (object, local index) pair found there must name a TLS local.
template<int size>
uint64_t
Target_x86_64<size>::tlsdesc_local_value(void* arg) const
{
  const size_t i = reinterpret_cast<size_t>(arg);
  if (i >= this->tlsdesc_reloc_info_.size())
    quarn_unreachable();
  const std::pair<Relobj*, unsigned int>& info = this->tlsdesc_reloc_info_[i];
  if (!info.first->local_is_tls(info.second))
    quarn_unreachable();
  return info.first->local_symbol_value(info.second, 0);
}

template<int size>
uint64_t
Target_x86_64<size>::do_reloc_addend(void* arg, unsigned int type, uint64_t) const
{
  if (type != elf::R_X86_64_TLSDESC)
    quarn_unreachable();
  return this->tlsdesc_local_value(arg);
}

// Padding between code uses the shared x86 fill for the x86-64 family.
template<int size>
std::string
Target_x86_64<size>::do_code_fill(size_t length) const
{ return x86_code_fill(X86_FAMILY_X86_64, length); }

template<int size>
void
Target_x86_64<size>::do_finalize_sections(Output_layout* layout, const Input_object_list*,
                                          Global_symbol_table* symtab)
{
  // An output that later updates may change keeps spare PLT entries, a
  // share of those in use as for the patch space of sections, at least 16.
  if (link_parameters->incremental_full_requested() && this->plt_ != nullptr)
    {
      const unsigned int used = this->plt_->entry_count();
      const double share = opts().incremental_patch() * used;
      this->plt_->add_spare_entries(std::max(16U, static_cast<unsigned int>(share + 0.5)));
    }
  // Spare GOT slots, which .got has no patch space for; an update sizes its
  // GOT to the whole rebuilt section and hands them out.
  if (link_parameters->incremental_full_requested() && this->got_ != nullptr)
    {
      // The count is kept in got_spare_slots_ so that got_entry_count leaves these zero words out
      // of the record.
      this->got_spare_slots_ = 16;
      for (unsigned int i = 0; i < this->got_spare_slots_; ++i)
        this->got_->add_constant_entry(0);
    }
  // The dynamic tables move together into the room they held before; relocations that
  // do nothing leave room there for the symbols, strings and versions of calls that
  // an update adds.
  if (link_parameters->incremental_full_requested() && !link_parameters->doing_static_link()
      && this->got_plt_ != nullptr)
    for (unsigned int i = 0; i < 64; ++i)
      this->rela_dyn_section(layout)->add_absolute(elf::R_X86_64_NONE, this->got_plt_, 0, 0);

  // Dynamic tags are added after the spare entries, so they see the final PLT and relocation
  // sections.
  layout->add_target_dynamic_tags(false, this->got_plt_,
                                  this->plt_ != nullptr ? this->plt_->rela_plt() : nullptr,
                                  this->rela_dyn_, true, false);

  Output_data_dynamic* odyn = layout->dynamic_data();
  // TLSDESC tags are written only for a dynamic output whose PLT was placed and has a TLSDESC
  // entry.
  if (odyn != nullptr && this->plt_ != nullptr && this->plt_->output_section() != nullptr
      && this->plt_->has_tlsdesc_entry())
    {
      // The .got size is fixed before its address plus the TLSDESC GOT offset is recorded.
      this->got_->finalize_data_size();
      odyn->add_section_address_plus(elf::DT_TLSDESC_PLT, this->plt_,
                                     this->plt_->tlsdesc_plt_offset());
      odyn->add_section_address_plus(elf::DT_TLSDESC_GOT, this->got_,
                                     this->plt_->tlsdesc_got_offset());
    }

  // Copy relocations held back during scanning go into .rela.dyn only now, after every symbol has
  // been resolved.
  if (this->copy_relocs_.has_saved_relocs())
    this->copy_relocs_.emit_saved_relocs(this->rela_dyn_section(layout));

  // The symbol's size covers got_plt_ alone, that is, the reserved words and lazy slots, not the
  // IRELATIVE or TLSDESC areas.
  if (this->global_offset_table_ != nullptr)
    static_cast<Sized_symbol<size>*>(this->global_offset_table_)
        ->set_symsize(this->got_plt_->current_data_size());

  // A static link without IRELATIVE relocations still defines both bounds, at the same point at
  // the start of the first writable load segment, so startup code sees an empty range.
  if (link_parameters->doing_static_link()
      && (this->plt_ == nullptr || this->rela_irelative_ == nullptr))
    {
      Program_segment* seg = layout->lookup_segment(elf::PT_LOAD, elf::PF_W, 0);
      if (seg != nullptr)
        {
          symtab->define_in_output_segment("__rela_iplt_start", nullptr, 5, seg, 0, 0,
                                           elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_HIDDEN,
                                           0, anchor_segment_start, true);
          symtab->define_in_output_segment("__rela_iplt_end", nullptr, 5, seg, 0, 0,
                                           elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_HIDDEN,
                                           0, anchor_segment_start, true);
        }
    }
}

// Properties of .note.gnu.property.

template<int size>
void
Target_x86_64<size>::record_gnu_property(unsigned int, unsigned int pr_type, size_t pr_size,
                                         const unsigned char* pr_data, const Object* object)
{
  // Values in the OR range go straight into the link-wide map; OR-AND values and the ISA-used and
  // feature bits are kept per object until merge_object_gnu_properties runs. Types outside both
  // ranges and outside ISA_1_USED to FEATURE_1_AND are warned about and dropped, as is any value
  // whose size is not 4 bytes. Values are read little-endian, and notes of the same type from one
  // object are OR-ed together. ISA_1_NEEDED is OR-ed across the whole link at once.
  const bool or_range = pr_type >= x86_property_or_lo && pr_type < x86_property_or_and_lo;
  const bool or_and_range = pr_type >= x86_property_or_and_lo && pr_type <= x86_property_or_and_hi;
  if (!or_range && !or_and_range
      && (pr_type < elf::GNU_PROPERTY_X86_ISA_1_USED
          || pr_type > elf::GNU_PROPERTY_X86_FEATURE_1_AND))
    {
      report_warning(_("%s: unknown program property type 0x%x in .note.gnu.property section"),
                     object->name().c_str(), pr_type);
      return;
    }
  if (pr_size != 4)
    {
      report_warning(_("%s: corrupt .note.gnu.property section (pr_datasz for property %d is "
                       "not 4)"),
                     object->name().c_str(), static_cast<int>(pr_type));
      return;
    }
  const uint32_t value = elf::Swap<32, false>::readval(pr_data);
  if (or_range)
    this->or_properties_[pr_type] |= value;
  else if (or_and_range)
    this->object_or_and_properties_[pr_type] |= value;
  else if (pr_type == elf::GNU_PROPERTY_X86_ISA_1_USED)
    this->object_isa_1_used_ |= value;
  else if (pr_type == elf::GNU_PROPERTY_X86_ISA_1_NEEDED)
    this->isa_1_needed_ |= value;
  else
    this->object_feature_1_ |= value;
}

template<int size>
void
Target_x86_64<size>::merge_object_gnu_properties(const Object*)
{
  // The first object's values are taken as they are, since there is nothing yet to combine them
  // with.
  if (!this->seen_first_object_)
    {
      this->isa_1_used_ = this->object_isa_1_used_;
      this->feature_1_ = this->object_feature_1_;
      this->or_and_properties_ = this->object_or_and_properties_;
      this->seen_first_object_ = true;
    }
  else
    {
      // An OR-AND property survives only if this object also has it, and the surviving values are
      // OR-ed together. Erasing while iterating works because erase returns the next position.
      for (auto p = this->or_and_properties_.begin(); p != this->or_and_properties_.end();)
        {
          auto q = this->object_or_and_properties_.find(p->first);
          if (q == this->object_or_and_properties_.end())
            p = this->or_and_properties_.erase(p);
          else
            (p++)->second |= q->second;
        }
      // ISA-used becomes 0 for good once any object lacks it, since a 0 total is never OR-ed
      // again. For example, 0x1 then 0x2 gives 0x3, but 0x1, then none, then 0x2 gives 0.
      if (this->object_isa_1_used_ == 0)
        this->isa_1_used_ = 0;
      else if (this->isa_1_used_ != 0)
        this->isa_1_used_ |= this->object_isa_1_used_;
      // Feature bits are AND-ed, so an object with no feature note clears them all. For example,
      // 0x3 and then 0x1 leave 0x1.
      this->feature_1_ &= this->object_feature_1_;
    }
  // The per-object holders are emptied so the next object starts from nothing.
  this->object_isa_1_used_ = 0;
  this->object_feature_1_ = 0;
  this->object_or_and_properties_.clear();
}

template<int size>
void
Target_x86_64<size>::emit_gnu_properties(Output_layout* layout) const
{
  // Only non-zero values are written: the three fixed properties first, then the OR and OR-AND
  // maps in ascending type order, as std::map keeps them.
  const uint32_t values[3] = { this->isa_1_used_, this->isa_1_needed_, this->feature_1_ };
  const uint32_t types[3] = { elf::GNU_PROPERTY_X86_ISA_1_USED,
                              elf::GNU_PROPERTY_X86_ISA_1_NEEDED,
                              elf::GNU_PROPERTY_X86_FEATURE_1_AND };
  for (int i = 0; i < 3; ++i)
    if (values[i] != 0)
      {
        unsigned char buf[4];
        elf::Swap<32, false>::writeval(buf, values[i]);
        layout->add_gnu_property(elf::NT_GNU_PROPERTY_TYPE_0, types[i], 4, buf);
      }
  for (const std::map<uint32_t, uint32_t>* props :
       { &this->or_properties_, &this->or_and_properties_ })
    for (const auto& p : *props)
      if (p.second != 0)
        {
          unsigned char buf[4];
          elf::Swap<32, false>::writeval(buf, p.second);
          layout->add_gnu_property(elf::NT_GNU_PROPERTY_TYPE_0, p.first, 4, buf);
        }
}

// Split-stack prologues of functions called from split-stack code.

template<int size>
void
Target_x86_64<size>::fix_split_stack_call(Relobj* object, unsigned int shndx, uint64_t fnoffset,
                                          uint64_t fnsize, const unsigned char*, size_t,
                                          unsigned char* view, uint64_t view_size,
                                          std::string* from, std::string* to) const
{
  // Rewrites the split-stack prologue of the function at fnoffset inside view using the shared x86
  // helper, with the x86-64 prologue form for this address size.
  x86_fix_split_stack_call(this, x86_split_stack_prologue(X86_FAMILY_X86_64, size), object,
                           shndx, fnoffset, fnsize, view, view_size, from, to);
}

// Updating a previous output in place.

template<int size>
Output_data_got_base*
Target_x86_64<size>::init_got_plt_for_update(Global_symbol_table* symtab, Output_layout* layout,
                                             unsigned int got_count, unsigned int plt_count)
{
  // Rebuilds the GOT and PLT at the sizes of the previous output, and must run before got_section
  // creates a GOT. fixed_got_plt_ is set even when nothing is built, so any later attempt to grow
  // either table reports an update failure.
  if (this->got_ != nullptr)
    quarn_unreachable();
  const uint64_t flags = elf::SHF_ALLOC | elf::SHF_WRITE;
  this->fixed_got_plt_ = true;
  // Without a GOT in the previous output there is none to keep.
  if (got_count == 0 && plt_count == 0)
    return nullptr;

  // The rebuilt .got holds nothing but the GOT: slots past the recorded
  // ones (the spare ones of a full link) are room for new entries.
  const Output_section* old_got = layout->lookup_section_by_name(".got");
  // When the old .got has a fixed layout its whole size counts, so the spare slots of the earlier
  // full link become room for new entries.
  if (old_got != nullptr && old_got->has_fixed_layout())
    got_count = std::max(got_count, static_cast<unsigned int>(old_got->data_size() / 8));
  this->got_ = new Got(8 * static_cast<uint64_t>(got_count));
  layout->add_data_to_section(".got", elf::SHT_PROGBITS, flags, this->got_, PLACE_RELRO_LAST,
                              true);

  this->got_plt_ = new Output_data_got_plt_x86_64(layout);
  // Three reserved words plus one slot per PLT entry; for example, 10 PLT entries give 8 × 13 =
  // 104 bytes.
  this->got_plt_->set_data_size(8 * (static_cast<uint64_t>(plt_count) + 3));
  // In update mode .got.plt always goes first in the non-relro data, whatever the now option says.
  layout->add_data_to_section(".got.plt", elf::SHT_PROGBITS, flags, this->got_plt_,
                              PLACE_NON_RELRO_FIRST, false);
  this->global_offset_table_ = symtab->define_in_output_data(
      "_GLOBAL_OFFSET_TABLE_", nullptr, 5, this->got_plt_, 0, 0, elf::STT_OBJECT,
      elf::STB_LOCAL, elf::STV_HIDDEN, 0, false, false);

  // Both areas are empty and cannot grow: the previous link left no room.
  this->got_tlsdesc_ = new Got(0);
  layout->add_data_to_section(".got.plt", elf::SHT_PROGBITS, flags, this->got_tlsdesc_,
                              PLACE_NON_RELRO_FIRST, false);
  this->got_irelative_ = new Output_data_space(8, "** GOT IRELATIVE PLT");
  this->got_irelative_->set_data_size(0);
  layout->add_data_to_section(".got.plt", elf::SHT_PROGBITS, flags, this->got_irelative_,
                              PLACE_NON_RELRO_FIRST, false);

  // The PLT keeps its entry count; its entries are free until the
  // previous link's owners register again. An output without one gets none.
  if (plt_count == 0)
    {
      if (!link_parameters->doing_static_link())
        this->rela_dyn_section(layout);
      return this->got_;
    }
  // The PLT gets the same kind rule as a full link, so the merged IBT bits must be in place before
  // this runs.
  this->plt_ = new Output_data_plt_x86_64<size>(layout, this->plt_kind(), this->got_,
                                                this->got_plt_, this->got_irelative_);
  // The entry count is fixed, and its entries stay unowned until register_global_plt_entry gives
  // them back to their symbols.
  this->plt_->set_fixed_entry_count(plt_count);
  // Its size is known now, so the rebuilt .plt finds it a place at once;
  // the unwind information of the previous link stays where it is.
  this->plt_->set_final_data_size();
  layout->add_data_to_section(".plt", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR,
                              this->plt_, PLACE_PLT, false);
  Output_section* rela_plt_os = this->plt_->rela_plt()->output_section();
  if (rela_plt_os != nullptr)
    rela_plt_os->set_info_section(this->plt_->output_section());

  // A dynamic output needs .rela.dyn to exist here, because the reserve functions later ask for it
  // with a null layout.
  if (!link_parameters->doing_static_link())
    this->rela_dyn_section(layout);
  return this->got_;
}

template<int size>
void
Target_x86_64<size>::reserve_local_got_entry(unsigned int got_index, Relobj* object,
                                             unsigned int symndx, unsigned int got_type)
{
  // Restores a local's GOT slot at got_index; at is its byte offset within .got.
  this->got_->reserve_local_slot(got_index, object, symndx, got_type);
  const uint64_t at = 8 * static_cast<uint64_t>(got_index);
  switch (got_type)
    {
    case X86_64_GOT_STANDARD:
      // A plain address needs a RELATIVE relocation only when the output can be loaded at another
      // base, that is, when it is shared or PIE.
      if (opts().shared() || opts().pie())
        this->rela_dyn_section(nullptr)->add_local_relative(object, symndx,
                                                            elf::R_X86_64_RELATIVE, this->got_,
                                                            at, 0, false);
      break;
    case X86_64_GOT_TLS_OFFSET:
      this->rela_dyn_section(nullptr)->add_local(object, symndx, elf::R_X86_64_TPOFF64,
                                                 this->got_, at, 0);
      break;
    case X86_64_GOT_TLS_PAIR:
      // A TLS pair takes two slots, and only the first, the module index, gets a relocation here.
      this->got_->claim_slot(got_index + 1);
      this->rela_dyn_section(nullptr)->add_local(object, symndx, elf::R_X86_64_DTPMOD64,
                                                 this->got_, at, 0);
      break;
    case X86_64_GOT_TLS_DESC:
      // TLSDESC for locals cannot be restored in an update, so the link stops here.
      report_fatal(_("TLS_DESC not yet supported for incremental linking"));
    default:
      quarn_unreachable();
    }
}

template<int size>
void
Target_x86_64<size>::reserve_global_got_entry(unsigned int got_index, Global_symbol* symbol,
                                              unsigned int got_type)
{
  this->got_->reserve_global_slot(got_index, symbol, got_type);
  const uint64_t at = 8 * static_cast<uint64_t>(got_index);
  switch (got_type)
    {
    // When the final value is known the slot is refilled with the symbol itself, except for IFUNC
    // symbols, and no relocation is needed.
    case X86_64_GOT_STANDARD:
      // The word holds the symbol's address, which may have moved.
      if (symbol->final_value_is_known())
        {
          if (symbol->type() != elf::STT_GNU_IFUNC)
            this->got_->replace_got_entry(got_index, Got::Got_entry(symbol, false));
          break;
        }
      // A defined, non-preemptible, non-IFUNC symbol from a regular object gets its address
      // written plus a RELATIVE relocation; every other symbol is left to the dynamic linker
      // through GLOB_DAT.
      if (!symbol->is_from_dynobj() && !symbol->is_undefined() && !symbol->is_preemptible()
          && symbol->type() != elf::STT_GNU_IFUNC)
        {
          this->got_->replace_got_entry(got_index, Got::Got_entry(symbol, false));
          this->rela_dyn_section(nullptr)->add_global_relative(
              symbol, elf::R_X86_64_RELATIVE, this->got_, at, 0, false);
        }
      else
        this->rela_dyn_section(nullptr)->add_global(symbol, elf::R_X86_64_GLOB_DAT, this->got_,
                                                    at, 0);
      break;
    case X86_64_GOT_TLS_OFFSET:
      this->rela_dyn_section(nullptr)->add_global(symbol, elf::R_X86_64_TPOFF64, this->got_, at,
                                                  0);
      break;
    // For a global pair both words get a relocation, module index at at and offset at at + 8.
    case X86_64_GOT_TLS_PAIR:
      this->got_->claim_slot(got_index + 1);
      this->rela_dyn_section(nullptr)->add_global(symbol, elf::R_X86_64_DTPMOD64, this->got_, at,
                                                  0);
      this->rela_dyn_section(nullptr)->add_global(symbol, elf::R_X86_64_DTPOFF64, this->got_,
                                                  at + 8, 0);
      break;
    case X86_64_GOT_TLS_DESC:
      // A TLSDESC entry takes two slots but needs just one relocation, at the first slot.
      this->got_->claim_slot(got_index + 1);
      this->rela_dyn_section(nullptr)->add_global(symbol, elf::R_X86_64_TLSDESC, this->got_, at,
                                                  0);
      break;
    default:
      quarn_unreachable();
    }
}

template<int size>
void
Target_x86_64<size>::register_global_plt_entry(Global_symbol_table*, Output_layout*,
                                               unsigned int plt_index, Global_symbol* gsym)
{
  // The PLT must already exist from init_got_plt_for_update, and the symbol must not have an entry
  // yet.
  if (this->plt_ == nullptr || gsym->has_plt_offset())
    quarn_unreachable();
  this->plt_->register_entry(plt_index, gsym);
}

template<int size>
void
Target_x86_64<size>::emit_copy_reloc(Global_symbol_table* symtab, Sized_symbol<size>* symbol,
                                     Output_section* output_section, uint64_t offset)
{
  // Defines the copied symbol at offset within output_section, with its relocation going to
  // .rela.dyn, which must already exist.
  this->copy_relocs_.define_copied_symbol(symtab, symbol, output_section, offset,
                                          this->rela_dyn_section(nullptr));
}

template<int size>
void
Target_x86_64<size>::add_kept_dynamic_reloc(Output_layout* layout, Relobj* object,
                                            unsigned int shndx, Output_section* os,
                                            uint64_t offset, unsigned int type,
                                            Global_symbol* symbol, uint64_t addend)
{
  // No symbol means a relative relocation against the section; a RELATIVE type with a symbol uses
  // the symbol's value; every other type stays symbolic.
  Reloc_section* rela_dyn = this->rela_dyn_section(layout);
  if (symbol == nullptr)
    rela_dyn->add_relative(type, os, object, shndx, offset, addend);
  else if (type == elf::R_X86_64_RELATIVE)
    rela_dyn->add_global_relative(symbol, type, os, object, shndx, offset, addend, false);
  else
    rela_dyn->add_global(symbol, type, os, object, shndx, offset, addend);
}

// Both sizes are instantiated: 64 for x86-64 and 32 for x32.
template class Target_x86_64<64>;
template class Target_x86_64<32>;

namespace
{

// One selector for each address size.
Target_selector_x86_64_nacl<64> target_selector_x86_64;
Target_selector_x86_64_nacl<32> target_selector_x32;

} // namespace

} // namespace quarn
