/*
 * Implements the AArch64 backend for LP64 and ILP32 in both byte orders. It creates the GOT,
 * .got.plt, PLT and dynamic relocation sections lazily, on first need. It then answers the generic
 * linker's queries about PLT addresses, TLS offsets and TLSDESC addends. got_section must run
 * before the PLT exists: make_plt_section calls it, and the PLT takes its three GOT pieces as
 * pointers. do_finalize_sections runs last. It adds the dynamic tags, flushes saved copy
 * relocations, adds the TLSDESC tags and sizes _GLOBAL_OFFSET_TABLE_. Selector objects at the end
 * build a Target_aarch64 for each of the four flavours.
 */
#include "linker/targets/aarch64/aarch64.h"

#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/output-kind.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/reloc/dynamic-reloc-sections.h"
#include "linker/output/dynamic.h"
#include "linker/output/segment.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

namespace
{

// Only the address size and the byte order differ between flavours. Being constexpr lets the table
// below be built without runtime code. Folding merge-section references is enabled only for
// 64-bit.
constexpr Target_traits
make_aarch64_traits(int size, bool big_endian)
{
  return Target_traits{
    size,                   // address_size
    big_endian,             // big_endian
    elf::EM_AARCH64,        // machine
    false,                  // own_symbol_class
    false,                  // own_resolve
    false,                  // has_nop_fill
    false,                  // stack_executable_by_default
    size == 64,             // fold_merge_section_refs
    '\0',                   // wrap_prefix_char
    "/lib/ld.so.1",         // default_dynamic_linker
    0x400000,               // default_text_address
    0x10000,                // default_max_page_size
    0x1000,                 // default_common_page_size
    false,                  // separate_code_segment
    0,                      // rodata_gap
    0,                      // small_common_index
    0,                      // large_common_index
    0,                      // small_common_section_flags
    0,                      // large_common_section_flags
    nullptr,                // attributes_section_name
    nullptr,                // attributes_vendor
    "_start",               // default_entry_symbol
    32,                     // hash_entry_size
    elf::SHT_PROGBITS,      // unwind_section_type
  };
}

// The order must match the constructor's index, (size == 64 ? 0 : 2) + (big_endian ? 1 : 0). For
// example, 32-bit big-endian picks entry 3 and 64-bit little-endian picks entry 0.
const Target_traits aarch64_traits[4] = {
  make_aarch64_traits(64, false),
  make_aarch64_traits(64, true),
  make_aarch64_traits(32, false),
  make_aarch64_traits(32, true),
};

} // namespace

// Takes two words and rounds them up with a mask, so the alignment must be a power of two. For
// word_size 8 and a TLS alignment of 64: (16 + 63) & ~63 = 64. With no TLS segment, or an
// alignment of 0, the unrounded 16 is returned.
uint64_t
aarch64_tcb_size(const Output_layout* layout, int word_size)
{
  const uint64_t tcb = 2 * static_cast<uint64_t>(word_size);
  Program_segment* tls = layout->tls_segment();
  const uint64_t align = tls == nullptr ? 0 : tls->largest_alignment();
  if (align == 0)
    return tcb;
  return (tcb + align - 1) & ~(align - 1);
}

// got_mod_index_offset_ starts at -1U, meaning "no module-index pair yet". Every section pointer
// starts null, so the lazy makers below can tell a first call.
template<int size, bool big_endian>
Target_aarch64<size, big_endian>::Target_aarch64()
  : Sized_rela_target<size, big_endian>(&aarch64_traits[(size == 64 ? 0 : 2) + (big_endian ? 1 : 0)]),
    got_(nullptr), plt_(nullptr), got_plt_(nullptr), got_irelative_(nullptr),
    got_tlsdesc_(nullptr), global_offset_table_(nullptr), rela_dyn_(nullptr),
    rela_irelative_(nullptr), copy_relocs_(elf::R_AARCH64_COPY), got_mod_index_offset_(-1U),
    tlsdesc_reloc_info_(), tls_base_symbol_defined_(false), layout_(nullptr),
    stub_tables_(), stub_group_size_(aarch64_default_stub_group_size), input_section_map_()
{}

// The target owns every stub table handed to add_stub_table and frees them here.
template<int size, bool big_endian>
Target_aarch64<size, big_endian>::~Target_aarch64()
{
  for (AArch64_stub_table<size, big_endian>* table : this->stub_tables_)
    delete table;
}

template<int size, bool big_endian>
void
Target_aarch64<size, big_endian>::do_select_as_default_target()
{
  // The global reloc info table may be created only once, so a second selection of any AArch64
  // flavour is unreachable.
  if (global_aarch64_reloc_info_table != nullptr)
    quarn_unreachable();
  global_aarch64_reloc_info_table = new AArch64_reloc_info_table();
}

// Later calls return the cached GOT and ignore their arguments. The first call also records the
// layout, which the static TLS offsets read later.
template<int size, bool big_endian>
typename Target_aarch64<size, big_endian>::Got*
Target_aarch64<size, big_endian>::got_section(Global_symbol_table* symtab, Output_layout* layout)
{
  if (this->got_ != nullptr)
    return this->got_;
  if (symtab == nullptr || layout == nullptr)
    quarn_unreachable();
  this->layout_ = layout;
  // With -z now, .got.plt joins RELRO as a whole. Otherwise it goes first in the non-RELRO area,
  // and RELRO is extended by the three reserved words instead.
  const bool now = opts().now();
  const uint64_t flags = elf::SHF_ALLOC | elf::SHF_WRITE;
  const unsigned int w = size / 8;

  this->got_ = new Output_data_got_aarch64<size, big_endian>(layout);
  layout->add_data_to_section(".got", elf::SHT_PROGBITS, flags, this->got_,
                              now ? PLACE_RELRO : PLACE_RELRO_LAST, true);
  // Origin 5: linker defined.
  this->global_offset_table_ = symtab->define_in_output_data(
      "_GLOBAL_OFFSET_TABLE_", nullptr, 5, this->got_, 0, 0, elf::STT_OBJECT, elf::STB_LOCAL,
      elf::STV_HIDDEN, 0, false, false);

  const Placement_class plt_order = now ? PLACE_RELRO : PLACE_NON_RELRO_FIRST;
  this->got_plt_ = new Output_data_space(w, "** GOT PLT");
  layout->add_data_to_section(".got.plt", elf::SHT_PROGBITS, flags, this->got_plt_, plt_order,
                              now);
  // Reserves the three header words of .got.plt: 24 bytes for LP64, 12 for ILP32. PLT slots follow
  // them.
  this->got_plt_->set_current_data_size(3 * w);
  // The ordinary slots, the IRELATIVE slots and the TLSDESC GOT are added to .got.plt in that
  // order.
  this->got_irelative_ = new Output_data_space(w, "** GOT IRELATIVE PLT");
  layout->add_data_to_section(".got.plt", elf::SHT_PROGBITS, flags, this->got_irelative_,
                              plt_order, now);
  this->got_tlsdesc_ = new Got();
  layout->add_data_to_section(".got.plt", elf::SHT_PROGBITS, flags, this->got_tlsdesc_,
                              plt_order, now);
  if (!now)
    layout->increase_relro(3 * w);
  return this->got_;
}

template<int size, bool big_endian>
typename Target_aarch64<size, big_endian>::Reloc_section*
Target_aarch64<size, big_endian>::rela_dyn_section(Output_layout* layout)
{
  // make_dynamic_reloc_section fills rela_dyn_ only on the first call; the combreloc option is
  // passed through.
  return make_dynamic_reloc_section(layout, &this->rela_dyn_, ".rela.dyn", elf::SHT_RELA,
                                    opts().combreloc());
}

template<int size, bool big_endian>
typename Target_aarch64<size, big_endian>::Reloc_section*
Target_aarch64<size, big_endian>::rela_irelative_section(Output_layout* layout)
{
  // Calls rela_dyn_section first, so that a .rela.dyn exists for the IRELATIVE relocations to
  // trail under the same name.
  return make_trailing_reloc_section(layout, this->rela_dyn_section(layout), &this->rela_irelative_,
                                     ".rela.dyn", elf::SHT_RELA);
}

template<int size, bool big_endian>
void
Target_aarch64<size, big_endian>::make_plt_section(Global_symbol_table* symtab,
                                                   Output_layout* layout)
{
  if (this->plt_ != nullptr)
    return;
  // The GOT must exist first: the PLT constructor captures got_, got_plt_ and got_irelative_,
  // which are null until got_section runs.
  this->got_section(symtab, layout);
  this->plt_ = new Plt(layout, this->got_, this->got_plt_, this->got_irelative_);
  layout->add_data_to_section(".plt", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR,
                              this->plt_, PLACE_PLT, false);
  // The .rela.plt output section may not be placed; only when it is does its info link point at
  // the PLT's output section.
  Output_section* rela_plt_os = this->plt_->rela_plt()->output_section();
  if (rela_plt_os != nullptr)
    rela_plt_os->set_info_section(this->plt_->output_section());
}

template<int size, bool big_endian>
void
Target_aarch64<size, big_endian>::make_plt_entry(Global_symbol_table* symtab,
                                                 Output_layout* layout, Global_symbol* gsym)
{
  // A symbol that already has a PLT offset is skipped, so repeated calls for one symbol make one
  // entry.
  if (gsym->has_plt_offset())
    return;
  this->make_plt_section(symtab, layout);
  this->plt_->add_entry(symtab, layout, gsym);
}

template<int size, bool big_endian>
unsigned int
Target_aarch64<size, big_endian>::make_local_ifunc_plt_entry(Global_symbol_table* symtab,
                                                             Output_layout* layout,
                                                             Relobj* object, unsigned int index)
{
  // Ensures the PLT, and through it the GOT, exist before the IRELATIVE entry is added.
  this->make_plt_section(symtab, layout);
  return this->plt_->add_local_ifunc_entry(symtab, layout, object, index);
}

template<int size, bool big_endian>
unsigned int
Target_aarch64<size, big_endian>::got_mod_index_entry(Global_symbol_table* symtab,
                                                      Output_layout* layout, Relobj* object)
{
  // The module-index pair is shared by every local-dynamic access, so it is made at most once.
  if (this->got_mod_index_offset_ != -1U)
    return this->got_mod_index_offset_;
  if (symtab == nullptr || layout == nullptr || object == nullptr)
    quarn_unreachable();
  Got* got = this->got_section(symtab, layout);
  // Both words start at zero. The first gets a TLS_DTPMOD64 relocation against local index 0 of
  // OBJECT, while the second, the module offset, keeps its constant 0.
  unsigned int off = got->add_constant_pair(0, 0);
  this->rela_dyn_section(layout)->add_local(object, 0, elf::R_AARCH64_TLS_DTPMOD64, got, off,
                                            0);
  this->got_mod_index_offset_ = off;
  return off;
}

template<int size, bool big_endian>
void
Target_aarch64<size, big_endian>::reserve_tlsdesc_entries(Global_symbol_table* symtab,
                                                          Output_layout* layout)
{
  // make_plt_section guarantees got_ is non-null below. Checking has_tlsdesc_entry keeps the
  // reserved GOT word unique however many times this runs.
  this->make_plt_section(symtab, layout);
  if (!this->plt_->has_tlsdesc_entry())
    this->plt_->reserve_tlsdesc_entry(this->got_->add_constant_entry(0));
}

template<int size, bool big_endian>
void
Target_aarch64<size, big_endian>::define_tls_module_base_symbol(Global_symbol_table* symtab,
                                                                Output_layout* layout)
{
  // The flag is set even when there is no TLS segment, so a missing segment is not looked up
  // again.
  if (this->tls_base_symbol_defined_)
    return;
  Program_segment* tls = layout->tls_segment();
  if (tls != nullptr)
    symtab->define_in_output_segment("_TLS_MODULE_BASE_", nullptr, 5, tls, 0, 0, elf::STT_TLS,
                                     elf::STB_LOCAL, elf::STV_HIDDEN, 0, anchor_segment_start,
                                     true);
  this->tls_base_symbol_defined_ = true;
}

template<int size, bool big_endian>
AArch64_tls_optimization
Target_aarch64<size, big_endian>::optimize_tls_reloc(bool is_final, unsigned int r_type)
{
  // Shared output keeps every TLS model unchanged.
  if (output_is_shared())
    return AARCH64_TLS_NONE;
  // General-dynamic page and add relocations, plus types 560 to 569, become local-exec when
  // is_final holds and initial-exec otherwise. For example, type 562 with is_final false gives
  // AARCH64_TLS_TO_INITIAL_EXEC.
  if (r_type == elf::R_AARCH64_TLSGD_ADR_PAGE21 || r_type == elf::R_AARCH64_TLSGD_ADD_LO12_NC
      || (r_type >= 560 && r_type <= 569))
    return is_final ? AARCH64_TLS_TO_LOCAL_EXEC : AARCH64_TLS_TO_INITIAL_EXEC;
  switch (r_type)
    {
    case elf::R_AARCH64_TLSLD_ADR_PAGE21:
    case elf::R_AARCH64_TLSLD_ADD_LO12_NC:
    case elf::R_AARCH64_TLSLD_MOVW_DTPREL_G1:
    case elf::R_AARCH64_TLSLD_MOVW_DTPREL_G0_NC:
    case elf::R_AARCH64_TLSLD_ADD_DTPREL_HI12:
    case elf::R_AARCH64_TLSLD_ADD_DTPREL_LO12_NC:
      return AARCH64_TLS_TO_LOCAL_EXEC;
    default:
      break;
    }
  // Types 539 to 543 move to local-exec only when is_final holds; types 544 to 559 never change.
  // Any type not handled above is unreachable.
  if (r_type >= 539 && r_type <= 543)
    return is_final ? AARCH64_TLS_TO_LOCAL_EXEC : AARCH64_TLS_NONE;
  if (r_type >= 544 && r_type <= 559)
    return AARCH64_TLS_NONE;
  quarn_unreachable();
}

template<int size, bool big_endian>
uint64_t
Target_aarch64<size, big_endian>::got_bias() const
{
  // Grows to 0x8000 once .got reaches 32 KiB, matching the value shift in do_finalize_sections. A
  // .got of 0x9000 bytes gives 0x8000, and one of 0x7ff8 gives 0. The result can change while
  // entries are still being added.
  if (this->got_ == nullptr)
    return 0;
  return this->got_->current_data_size() >= 0x8000 ? 0x8000 : 0;
}

template<int size, bool big_endian>
unsigned int
Target_aarch64<size, big_endian>::got_entry_count() const
{
  if (this->got_ == nullptr)
    return 0;
  // Counts words, including the reserved first word added by the GOT constructor. For example, 48
  // bytes in LP64 gives 6.
  return static_cast<unsigned int>(this->got_->data_size() / (size / 8));
}

template<int size, bool big_endian>
unsigned int
Target_aarch64<size, big_endian>::plt_entry_count() const
{ return this->plt_ == nullptr ? 0 : this->plt_->entry_count(); }

template<int size, bool big_endian>
bool
Target_aarch64<size, big_endian>::can_relax_sections() const
{ return !opts().relocatable(); }

template<int size, bool big_endian>
uint64_t
Target_aarch64<size, big_endian>::do_dynsym_value(const Global_symbol* gsym) const
{
  // The dynamic symbol value is only asked for undefined dynamic symbols that have a PLT entry; it
  // is then the address of that entry.
  if (this->plt_ == nullptr || !gsym->is_from_dynobj() || !gsym->has_plt_offset())
    quarn_unreachable();
  return this->plt_->global_entry_address(gsym);
}

template<int size, bool big_endian>
uint64_t
Target_aarch64<size, big_endian>::do_plt_address_for_global(const Global_symbol* gsym) const
{
  if (this->plt_ == nullptr)
    quarn_unreachable();
  return this->plt_->global_entry_address(gsym);
}

template<int size, bool big_endian>
uint64_t
Target_aarch64<size, big_endian>::do_plt_address_for_local(const Relobj* object,
                                                           unsigned int index) const
{
  if (this->plt_ == nullptr)
    quarn_unreachable();
  return this->plt_->local_entry_address(object, index);
}

// TLS words of the GOT flagged for a TLS offset are the initial-exec words
// of a static link, which hold the thread-pointer offset themselves; in a
// dynamic link every TLS word carries a dynamic relocation instead.
template<int size, bool big_endian>
int64_t
Target_aarch64<size, big_endian>::do_tls_offset_for_local(const Relobj*, unsigned int,
                                                          unsigned int) const
{
  // In a static link, for example LP64 with a 16-byte-aligned TLS segment, the offset is 16. This
  // relies on layout_, which got_section sets.
  if (!link_parameters->doing_static_link())
    return 0;
  return static_cast<int64_t>(aarch64_tcb_size(this->layout_, size / 8));
}

template<int size, bool big_endian>
int64_t
Target_aarch64<size, big_endian>::do_tls_offset_for_global(Global_symbol*, unsigned int) const
{
  if (!link_parameters->doing_static_link())
    return 0;
  return static_cast<int64_t>(aarch64_tcb_size(this->layout_, size / 8));
}

template<int size, bool big_endian>
unsigned int
Target_aarch64<size, big_endian>::do_reloc_symbol_index(void*, unsigned int type) const
{
  // TLSDESC relocations against locals carry no symbol: index 0 is used and the value travels in
  // the addend.
  if (type != elf::R_AARCH64_TLSDESC)
    quarn_unreachable();
  return 0;
}

template<int size, bool big_endian>
uint64_t
Target_aarch64<size, big_endian>::tlsdesc_local_value(void* arg) const
{
  // ARG is the index that tlsdesc_local_arg returned for the local, for example (void*)2 for the
  // third one recorded. An out-of-range index, or a local that is not TLS, is unreachable.
  const size_t i = reinterpret_cast<size_t>(arg);
  if (i >= this->tlsdesc_reloc_info_.size())
    quarn_unreachable();
  const std::pair<Relobj*, unsigned int>& info = this->tlsdesc_reloc_info_[i];
  if (!info.first->local_is_tls(info.second))
    quarn_unreachable();
  return info.first->local_symbol_value(info.second, 0);
}

template<int size, bool big_endian>
uint64_t
Target_aarch64<size, big_endian>::do_reloc_addend(void* arg, unsigned int type, uint64_t) const
{
  // The incoming addend is ignored; the local's TLS value, taken with addend 0, is returned
  // instead.
  if (type != elf::R_AARCH64_TLSDESC)
    quarn_unreachable();
  return this->tlsdesc_local_value(arg);
}

template<int size, bool big_endian>
void
Target_aarch64<size, big_endian>::do_finalize_sections(Output_layout* layout,
                                                       const Input_object_list*,
                                                       Global_symbol_table* symtab)
{
  layout->add_target_dynamic_tags(false, this->got_plt_,
                                  this->plt_ != nullptr ? this->plt_->rela_plt() : nullptr,
                                  this->rela_dyn_, true, false);

  // Copy relocations saved during the scan are emitted into .rela.dyn, creating it if needed.
  if (this->copy_relocs_.has_saved_relocs())
    this->copy_relocs_.emit_saved_relocs(this->rela_dyn_section(layout));

  Output_data_dynamic* odyn = layout->dynamic_data();
  if (odyn != nullptr && this->plt_ != nullptr && this->plt_->output_section() != nullptr
      && this->plt_->has_tlsdesc_entry())
    {
      // The TLSDESC GOT tag needs the GOT's final size, so the size is fixed here if it is not yet
      // valid.
      if (!this->got_->is_data_size_valid())
        this->got_->finalize_data_size();
      // The TLSDESC PLT entry sits after the 32-byte header and every 16-byte entry. For example,
      // 3 ordinary entries and 1 IRELATIVE entry put it at 32 + 16 * 4 = 96.
      odyn->add_section_address_plus(elf::DT_TLSDESC_PLT, this->plt_,
                                     this->plt_->tlsdesc_plt_offset());
      odyn->add_section_address_plus(elf::DT_TLSDESC_GOT, this->got_,
                                     this->plt_->tlsdesc_got_offset());
    }

  if (this->global_offset_table_ != nullptr)
    {
      Sized_symbol<size>* got_sym = static_cast<Sized_symbol<size>*>(this->global_offset_table_);
      // The symbol's size covers the whole .got, not just the reserved word.
      const uint64_t got_size = this->got_->current_data_size();
      got_sym->set_symsize(got_size);
      // Far GOTs are reached from a point 0x8000 bytes in, so that the
      // 15-bit scaled offsets cover both halves.
      if (got_size >= 0x8000)
        got_sym->set_value(got_sym->value() + 0x8000);
    }

  // A static link without IRELATIVE relocations still gets an empty IRELATIVE range defined.
  if (link_parameters->doing_static_link()
      && (this->plt_ == nullptr || !this->plt_->has_irelative_relocs()))
    define_empty_irelative_range(symtab, layout, true);
}

// The member definitions live only in this file, so each of the four flavours used by the traits
// table and the selectors is instantiated here.
template class Target_aarch64<64, false>;
template class Target_aarch64<64, true>;
template class Target_aarch64<32, false>;
template class Target_aarch64<32, true>;

namespace
{

template<int size, bool big_endian>
class Target_selector_aarch64 : public Target_selector
{
 public:
  // Names the flavour by size and byte order, for example "elf32-bigaarch64" and
  // "aarch64_elf32_be_vec" for 32-bit big-endian.
  Target_selector_aarch64()
    : Target_selector(elf::EM_AARCH64, size, big_endian,
                      size == 64 ? (big_endian ? "elf64-bigaarch64" : "elf64-littleaarch64")
                                 : (big_endian ? "elf32-bigaarch64" : "elf32-littleaarch64"),
                      size == 64 ? (big_endian ? "aarch64_elf64_be_vec" : "aarch64_elf64_le_vec")
                                 : (big_endian ? "aarch64_elf32_be_vec" : "aarch64_elf32_le_vec"))
  {}

 protected:
  // Returns a new target per call; the caller owns it.
  Target* do_create_target() override { return new Target_aarch64<size, big_endian>(); }
};

// Registered in this order so that the list reads 64-bit little-endian
// first.
struct AArch64_selectors
{
  Target_selector_aarch64<32, true> elf32_be;
  Target_selector_aarch64<32, false> elf32_le;
  Target_selector_aarch64<64, true> elf64_be;
  Target_selector_aarch64<64, false> elf64_le;
};

// The one instance; its four selectors are constructed during static initialization, in
// declaration order.
AArch64_selectors aarch64_selectors;

} // namespace

} // namespace quarn
