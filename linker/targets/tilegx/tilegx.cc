/*
 * Builds and sizes the linkage sections for the TILE-Gx target in four flavours (32 or 64 bit,
 * either byte order) and answers the generic linker's questions about them. The GOT, the two
 * .got.plt areas, .rela.dyn and the PLT are each created on first need. make_plt_section calls
 * got_section and rela_dyn_section first, because the PLT is built over the .got.plt areas that
 * got_section makes. Once the GOT reaches 0x8000 bytes, got_bias and do_finalize_sections both
 * measure it from its middle, and _GLOBAL_OFFSET_TABLE_ moves up by that amount. While updating_
 * is set, creating a GOT or PLT reports an update failure.
 */
#include "linker/targets/tilegx/tilegx.h"

#include <cstring>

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

namespace quarn
{

namespace
{

// The traits are built positionally, so each value must stay in the order of Target_traits'
// fields. Apart from address size and byte order, only the interpreter path differs between
// flavours, and it depends on size alone.
constexpr Target_traits
make_tilegx_traits(int size, bool big_endian)
{
  return Target_traits{
    size,                                   // address_size
    big_endian,
    elf::EM_TILEGX,
    false,                                  // own_symbol_class
    false,                                  // own_resolve
    false,                                  // has_nop_fill
    true,                                   // stack_executable_by_default
    false,                                  // fold_merge_section_refs
    '\0',                                   // wrap_prefix_char
    size == 64 ? "/lib/ld.so.1" : "/lib32/ld.so.1",
    0x10000,                                // default_text_address
    0x10000,                                // default_max_page_size
    0x10000,                                // default_common_page_size
    false,                                  // separate_code_segment
    0,                                      // rodata_gap
    0,                                      // small_common_index
    0,                                      // large_common_index
    0,                                      // small_common_section_flags
    0,                                      // large_common_section_flags
    nullptr,                                // attributes_section_name
    nullptr,                                // attributes_vendor
    "_start",                               // default_entry_symbol
    32,                                     // hash_entry_size
    elf::SHT_PROGBITS,                      // unwind_section_type
  };
}

// There is one traits object per flavour, built at namespace scope. traits_of hands the
// constructor a pointer to one of them, so these objects must outlive every target.
const Target_traits tilegx32le_traits = make_tilegx_traits(32, false);
const Target_traits tilegx32be_traits = make_tilegx_traits(32, true);
const Target_traits tilegx64le_traits = make_tilegx_traits(64, false);
const Target_traits tilegx64be_traits = make_tilegx_traits(64, true);

// Size is checked first, so any size other than 64 falls through to a 32-bit flavour.
const Target_traits*
traits_of(int size, bool big_endian)
{
  if (size == 64)
    return big_endian ? &tilegx64be_traits : &tilegx64le_traits;
  return big_endian ? &tilegx32be_traits : &tilegx32le_traits;
}

// A GOT this large is addressed from its middle so that 16-bit offsets
// reach all of it.
const uint64_t got_bias_threshold = 0x8000;

} // namespace

// Every section pointer starts null because each linkage section is created on first need.
// copy_relocs_ is given the COPY relocation type it will emit.
template<int size, bool big_endian>
Target_tilegx<size, big_endian>::Target_tilegx()
  : Sized_target<size, big_endian>(traits_of(size, big_endian)), got_(nullptr), plt_(nullptr),
    got_plt_(nullptr), got_irelative_(nullptr), global_offset_table_(nullptr),
    tilegx_dynamic_(nullptr), rela_dyn_(nullptr), rela_irelative_(nullptr),
    copy_relocs_(elf::R_TILEGX_COPY), tls_get_addr_added_(false), updating_(false)
{}

template<int size, bool big_endian>
void
Target_tilegx<size, big_endian>::make_got_plt_areas(Output_layout* layout, unsigned int plt_count,
                                                    bool update)
{
  // For example, a 64-bit target has a word of 8 bytes, so with plt_count 0 the PLT area starts at
  // 8 * (0 + 2) = 16 bytes.
  const unsigned int word = size / 8;
  const uint64_t flags = elf::SHF_ALLOC | elf::SHF_WRITE;
  // .got.plt is relro only for a fresh link with immediate binding. Otherwise it is placed first
  // among the non-relro data.
  const bool relro = !update && opts().now();
  const Placement_class order = relro ? PLACE_RELRO : PLACE_NON_RELRO_FIRST;
  this->got_plt_ = new Output_data_space(word, "** GOT PLT");
  // Two words are reserved ahead of the PLT slots. The count is widened to 64 bits before
  // multiplying, so a large plt_count cannot wrap.
  this->got_plt_->set_current_data_size(word * (static_cast<uint64_t>(plt_count) + 2));
  // In an update, set_data_size also fixes this size as final, not only as the current size.
  if (update)
    this->got_plt_->set_data_size(word * (static_cast<uint64_t>(plt_count) + 2));
  layout->add_data_to_section(".got.plt", elf::SHT_PROGBITS, flags, this->got_plt_, order,
                              relro);
  // In a fresh link with lazy binding, the relro region grows by one word.
  if (!update && !opts().now())
    layout->increase_relro(word);
  // The IFUNC area follows the PLT area in the same .got.plt, with the same flags, placement and
  // relro choice. In an update it starts with a final size of zero.
  this->got_irelative_ = new Output_data_space(word, "** GOT IRELATIVE PLT");
  if (update)
    this->got_irelative_->set_data_size(0);
  layout->add_data_to_section(".got.plt", elf::SHT_PROGBITS, flags, this->got_irelative_, order,
                              relro);
}

template<int size, bool big_endian>
typename Target_tilegx<size, big_endian>::Got*
Target_tilegx<size, big_endian>::got_section(Global_symbol_table* symtab, Output_layout* layout)
{
  // Later calls return the existing GOT, so the arguments matter only on the first call.
  if (this->got_ != nullptr)
    return this->got_;
  // The previous output of an update had no GOT to take entries from.
  if (this->updating_)
    report_update_failure(_("out of patch space (GOT); relink with --incremental-full"));
  // Creating a GOT without a symbol table or layout is treated as impossible.
  if (symtab == nullptr || layout == nullptr)
    quarn_unreachable();
  // With immediate binding the GOT joins the ordinary relro data; otherwise it is placed last in
  // relro.
  this->add_got(symtab, layout, new Got(), opts().now() ? PLACE_RELRO : PLACE_RELRO_LAST);
  // Word 0 is reserved in both cases: here as a zero constant, and in shared output by add_got's
  // _TILEGX_DYNAMIC_ entry. It must be added while the GOT is still empty so that it lands at
  // offset 0.
  if (!output_is_shared())
    this->got_->add_constant_entry(0);
  // The .got.plt areas are made together with the GOT, starting with no PLT slots.
  this->make_got_plt_areas(layout, 0, false);
  return this->got_;
}

template<int size, bool big_endian>
void
Target_tilegx<size, big_endian>::add_got(Global_symbol_table* symtab, Output_layout* layout,
                                         Got* got, Placement_class order)
{
  this->got_ = got;
  layout->add_data_to_section(".got", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_WRITE, got,
                              order, true);
  // Origin 5: linker defined.
  this->global_offset_table_ = symtab->define_in_output_data(
      "_GLOBAL_OFFSET_TABLE_", nullptr, 5, got, 0, 0, elf::STT_OBJECT, elf::STB_LOCAL,
      elf::STV_HIDDEN, 0, false, false);
  if (output_is_shared())
    {
      // The first word holds the address of .dynamic for the dynamic linker.
      this->tilegx_dynamic_ = symtab->define_in_output_data(
          "_TILEGX_DYNAMIC_", nullptr, 5, layout->dynamic_section(), 0, 0, elf::STT_OBJECT,
          elf::STB_LOCAL, elf::STV_HIDDEN, 0, false, false);
      // Called from got_section on an empty GOT, this standard entry becomes entry 0.
      got->add_global_entry(this->tilegx_dynamic_, TILEGX_GOT_STANDARD);
    }
}

template<int size, bool big_endian>
typename Target_tilegx<size, big_endian>::Reloc_section*
Target_tilegx<size, big_endian>::rela_dyn_section(Output_layout* layout)
{
  // Creates .rela.dyn once and caches it in rela_dyn_; later calls return the same section.
  return make_dynamic_reloc_section(layout, &this->rela_dyn_, ".rela.dyn", elf::SHT_RELA,
                                    opts().combreloc());
}

template<int size, bool big_endian>
typename Target_tilegx<size, big_endian>::Reloc_section*
Target_tilegx<size, big_endian>::rela_irelative_section(Output_layout* layout)
{
  // The IRELATIVE relocations go in a part placed after the main .rela.dyn contents, so that main
  // part is obtained first.
  return make_trailing_reloc_section(layout, this->rela_dyn_section(layout), &this->rela_irelative_,
                                     ".rela.dyn", elf::SHT_RELA);
}

template<int size, bool big_endian>
void
Target_tilegx<size, big_endian>::make_plt_section(Global_symbol_table* symtab,
                                                  Output_layout* layout)
{
  // Repeated calls leave the existing PLT untouched.
  if (this->plt_ != nullptr)
    return;
  if (this->updating_)
    report_update_failure(_("out of patch space (PLT); relink with --incremental-full"));
  // The GOT with its .got.plt areas and .rela.dyn are ensured first, because the Plt is
  // constructed over got_plt_ and got_irelative_.
  this->got_section(symtab, layout);
  this->rela_dyn_section(layout);
  this->plt_ = new Plt(layout, this->got_plt_, this->got_irelative_);
  layout->add_data_to_section(".plt", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR,
                              this->plt_, PLACE_NON_RELRO_FIRST, false);
  // Once .rela.plt has an output section, its info link is set to the PLT's section.
  Output_section* rela_plt_os = this->plt_->rela_plt()->output_section();
  if (rela_plt_os != nullptr)
    rela_plt_os->set_info_section(this->plt_->output_section());
}

template<int size, bool big_endian>
void
Target_tilegx<size, big_endian>::make_plt_entry(Global_symbol_table* symtab,
                                                Output_layout* layout, Global_symbol* gsym)
{
  // A symbol gets at most one PLT entry.
  if (gsym->has_plt_offset())
    return;
  this->make_plt_section(symtab, layout);
  this->plt_->add_entry(symtab, layout, gsym);
}

template<int size, bool big_endian>
void
Target_tilegx<size, big_endian>::make_local_ifunc_plt_entry(
    Global_symbol_table* symtab, Output_layout* layout,
    Sized_relobj_file<size, big_endian>* object, unsigned int index)
{
  this->make_plt_section(symtab, layout);
  unsigned int got_offset;
  // add_local_ifunc_entry reports in got_offset where the entry's word sits in the IFUNC area. The
  // IRELATIVE relocation targets that word with addend 0.
  const unsigned int plt_offset = this->plt_->add_local_ifunc_entry(&got_offset);
  this->plt_->rela_irelative(symtab, layout)->add_local_symbolless(
      object, index, elf::R_TILEGX_IRELATIVE, this->got_irelative_, got_offset, 0);
  // The offset is recorded per local symbol so do_plt_address_for_local can find the entry later.
  object->set_local_plt_offset(index, plt_offset);
}

template<int size, bool big_endian>
void
Target_tilegx<size, big_endian>::need_tls_get_addr(Global_symbol_table* symtab,
                                                   Output_layout* layout)
{
  // The symbol is entered and flagged only on the first call.
  if (!this->tls_get_addr_added_)
    {
      symtab->add_undefined_symbol_from_command_line("__tls_get_addr");
      this->tls_get_addr_added_ = true;
      Global_symbol* sym = symtab->find_symbol("__tls_get_addr", nullptr);
      // The TLS call of a real object refers to it, though no symbol
      // table entry does.
      if (sym != nullptr)
        {
          sym->set_in_reg();
          sym->set_in_real_elf();
        }
    }
  // Every call, the first included, gives the symbol a PLT entry if it has none; a failed lookup
  // adds nothing.
  Global_symbol* sym = symtab->find_symbol("__tls_get_addr", nullptr);
  if (sym != nullptr && !sym->has_plt_offset())
    this->make_plt_entry(symtab, layout, sym);
}

template<int size, bool big_endian>
uint64_t
Target_tilegx<size, big_endian>::got_bias() const
{
  if (this->got_ == nullptr)
    return 0;
  // Until the GOT size is final the current size is used, so the result can change from 0 to
  // 0x8000 as entries are added. For example, a 64-bit GOT of 4096 words is 32768 bytes, meets
  // 0x8000 and gives a bias of 0x8000; 4095 words (32760 bytes) give 0.
  const uint64_t got_size = this->got_->is_data_size_valid() ? this->got_->data_size()
                                                              : this->got_->current_data_size();
  return got_size >= got_bias_threshold ? got_bias_threshold : 0;
}

template<int size, bool big_endian>
Tilegx_tls_optimization
Target_tilegx<size, big_endian>::optimize_tls_reloc(bool is_final, unsigned int r_type)
{
  // Shared output keeps every TLS relocation in its written model.
  if (output_is_shared())
    return TILEGX_TLS_NONE;
  // These six types are never moved to another model.
  if (r_type >= 80 && r_type <= 85)
    return TILEGX_TLS_NONE;
  // These types move to local exec only when is_final is set; otherwise they stay as written.
  if ((r_type >= 92 && r_type <= 93) || (r_type >= 100 && r_type <= 103)
      || (r_type >= 117 && r_type <= 121))
    return is_final ? TILEGX_TLS_TO_LOCAL_EXEC : TILEGX_TLS_NONE;
  // These types move to local exec when is_final is set and to initial exec otherwise. A type
  // outside every listed range is treated as impossible.
  if ((r_type >= 78 && r_type <= 79) || (r_type >= 86 && r_type <= 89)
      || (r_type >= 112 && r_type <= 116))
    return is_final ? TILEGX_TLS_TO_LOCAL_EXEC : TILEGX_TLS_TO_INITIAL_EXEC;
  quarn_unreachable();
}

template<int size, bool big_endian>
unsigned int
Target_tilegx<size, big_endian>::got_entry_count() const
{
  if (this->got_ == nullptr)
    return 0;
  // Valid only once the GOT size is final. The count is in whole words; for example, 24 bytes on a
  // 64-bit target give 3.
  if (!this->got_->is_data_size_valid())
    quarn_unreachable();
  return static_cast<unsigned int>(this->got_->data_size() / (size / 8));
}

template<int size, bool big_endian>
unsigned int
Target_tilegx<size, big_endian>::plt_entry_count() const
{
  if (this->plt_ == nullptr)
    return 0;
  // Counts both ordinary and IRELATIVE entries.
  return this->plt_->entry_count() + this->plt_->irelative_count();
}

// Only __tls_get_addr, compared by name, is claimed as defined by the ABI.
template<int size, bool big_endian>
bool
Target_tilegx<size, big_endian>::abi_defines_symbol(const Global_symbol* symbol) const
{ return std::strcmp(global_symbol_name(symbol), "__tls_get_addr") == 0; }

template<int size, bool big_endian>
uint64_t
Target_tilegx<size, big_endian>::do_dynsym_value(const Global_symbol* gsym) const
{
  // Only a symbol from a shared object that already has a PLT entry takes its dynamic symbol value
  // from the PLT.
  if (this->plt_ == nullptr || !gsym->is_from_dynobj() || !gsym->has_plt_offset())
    quarn_unreachable();
  return this->plt_->address_for_global(gsym);
}

template<int size, bool big_endian>
uint64_t
Target_tilegx<size, big_endian>::do_plt_address_for_global(const Global_symbol* gsym) const
{
  if (this->plt_ == nullptr)
    quarn_unreachable();
  return this->plt_->address_for_global(gsym);
}

template<int size, bool big_endian>
uint64_t
Target_tilegx<size, big_endian>::do_plt_address_for_local(const Relobj* object,
                                                          unsigned int index) const
{
  if (this->plt_ == nullptr)
    quarn_unreachable();
  return this->plt_->address_for_local(object, index);
}

template<int size, bool big_endian>
uint64_t
Target_tilegx<size, big_endian>::do_ehframe_datarel_base() const
{
  if (this->global_offset_table_ == nullptr)
    quarn_unreachable();
  // The GOT symbol's value, which after do_finalize_sections includes the bias of a large GOT.
  return static_cast<const Sized_symbol<size>*>(this->global_offset_table_)->value();
}

template<int size, bool big_endian>
void
Target_tilegx<size, big_endian>::define_target_symbols(Global_symbol_table* symtab,
                                                       Output_layout* layout)
{
  // __feedback_section_end is defined only when the layout has a .feedback section.
  Output_section* feedback = layout->lookup_section_by_name(".feedback");
  if (feedback == nullptr)
    return;
  symtab->define_in_output_data("__feedback_section_end", nullptr, 5, feedback, 0, 0,
                                elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_HIDDEN, 0, true,
                                false);
}

template<int size, bool big_endian>
void
Target_tilegx<size, big_endian>::do_finalize_sections(Output_layout* layout,
                                                      const Input_object_list*,
                                                      Global_symbol_table* symtab)
{
  // Dynamic tags cover .got.plt, .rela.plt (only when a PLT exists) and .rela.dyn; a null pointer
  // here means that section was never made.
  layout->add_target_dynamic_tags(false, this->got_plt_,
                                  this->plt_ != nullptr ? this->plt_->rela_plt() : nullptr,
                                  this->rela_dyn_, true, true);

  // Saved copy relocations go into .rela.dyn, which is created if it does not exist yet.
  if (this->copy_relocs_.has_saved_relocs())
    this->copy_relocs_.emit_saved_relocs(this->rela_dyn_section(layout));

  if (this->global_offset_table_ != nullptr && this->got_ != nullptr)
    {
      Sized_symbol<size>* got_sym = static_cast<Sized_symbol<size>*>(this->global_offset_table_);
      // Uses the current GOT size with the same 0x8000 threshold as got_bias, so this symbol and
      // got_bias agree on where the GOT is measured from.
      const uint64_t got_size = this->got_->current_data_size();
      got_sym->set_symsize(got_size);
      if (got_size >= got_bias_threshold)
        got_sym->set_value(got_sym->value() + got_bias_threshold);
    }

  // A static link with no IRELATIVE relocations still gets an empty IRELATIVE range.
  if (link_parameters->doing_static_link()
      && (this->plt_ == nullptr || !this->plt_->has_irelative_relocs()))
    define_empty_irelative_range(symtab, layout, false);
}

// The four flavours are instantiated here because the member definitions exist only in this file.
template class Target_tilegx<32, false>;
template class Target_tilegx<32, true>;
template class Target_tilegx<64, false>;
template class Target_tilegx<64, true>;

namespace
{

// Each selector goes to the head of the list: the last one made is met
// first in a search.
Target_selector_tilegx<64, false> target_selector_tilegx64le;
Target_selector_tilegx<32, false> target_selector_tilegx32le;
Target_selector_tilegx<64, true> target_selector_tilegx64be;
Target_selector_tilegx<32, true> target_selector_tilegx32be;

} // namespace

} // namespace quarn
