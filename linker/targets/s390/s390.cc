/*
 * Sets up the S/390 target for both address sizes, together with the dynamic-linking sections it
 * makes on first need. These are .got in three parts, .plt, and .rela.dyn with a trailing
 * IRELATIVE section. Relocation scanning reaches them through got_section, make_plt_entry and
 * got_mod_index_entry, and each makes its section once and afterwards returns the same one. While
 * sizes_fixed_ is set, as during an incremental update, creating a GOT or PLT is reported as a
 * failure. do_finalize_sections runs once the GOT parts have their sizes: it stores the layout
 * that tls_offset reads and emits the deferred TLS_IE and copy relocations.
 */
#include "linker/targets/s390/s390.h"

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

namespace quarn
{

namespace
{

// Only the address size, interpreter, default text address and hash entry size differ between the
// two flavours.
constexpr Target_traits
make_s390_traits(int size)
{
  return Target_traits{
    size,                                   // address_size
    true,                                   // big_endian
    elf::EM_S390,
    false,                                  // own_symbol_class
    false,                                  // own_resolve
    true,                                   // has_nop_fill
    true,                                   // stack_executable_by_default
    true,                                   // fold_merge_section_refs
    '\0',                                   // wrap_prefix_char
    size == 64 ? "/lib/ld64.so.1" : "/lib/ld.so.1",
    size == 64 ? 0x80000000u : 0x400000u,   // default_text_address
    0x1000,                                 // default_max_page_size
    0x1000,                                 // default_common_page_size
    false,                                  // separate_code_segment
    0,                                      // rodata_gap
    0,                                      // small_common_index
    0,                                      // large_common_index
    0,                                      // small_common_section_flags
    0,                                      // large_common_section_flags
    nullptr,                                // attributes_section_name
    nullptr,                                // attributes_vendor
    "_start",                               // default_entry_symbol
    static_cast<uint32_t>(size),            // hash_entry_size
    elf::SHT_PROGBITS,                      // unwind_section_type
  };
}

} // namespace

const Target_traits s390_traits = make_s390_traits(32);
const Target_traits s390x_traits = make_s390_traits(64);

// -1U in got_mod_index_offset_ marks the module pair as not yet made. Every section pointer stays
// null until first need.
template<int size>
Target_s390<size>::Target_s390()
  : Sized_rela_target<size, true>(size == 64 ? &s390x_traits : &s390_traits), got_(nullptr),
    plt_(nullptr), got_plt_(nullptr), got_irelative_(nullptr), global_offset_table_(nullptr),
    rela_dyn_(nullptr), rela_irelative_(nullptr), copy_relocs_(elf::R_390_COPY),
    got_mod_index_offset_(-1U), layout_(nullptr), sizes_fixed_(false)
{}

// The three parts of .got in their order: the PLT's words, the IFUNC
// entries' words, the GOT entries.
template<int size>
void
Target_s390<size>::make_got_areas(Global_symbol_table* symtab, Output_layout* layout,
                                  bool relro, Output_data_got_plt_s390<size>* got_plt,
                                  Output_data_space* got_irelative, Got* got)
{
  const uint64_t flags = elf::SHF_ALLOC | elf::SHF_WRITE;
  this->got_plt_ = got_plt;
  this->got_irelative_ = got_irelative;
  this->got_ = got;
  const Placement_class areas = relro ? PLACE_RELRO_LAST : PLACE_DATA;
  // The order of these three calls fixes the order of the parts in .got, which got_main_offset and
  // the TLS_IE words rely on. _GLOBAL_OFFSET_TABLE_ is then defined at offset 0 of the PLT words.
  layout->add_data_to_section(".got", elf::SHT_PROGBITS, flags, got_plt, areas, relro);
  layout->add_data_to_section(".got", elf::SHT_PROGBITS, flags, got_irelative, areas, relro);
  layout->add_data_to_section(".got", elf::SHT_PROGBITS, flags, got, areas, relro);
  // Origin 5: linker defined.
  this->global_offset_table_ = symtab->define_in_output_data(
      "_GLOBAL_OFFSET_TABLE_", nullptr, 5, got_plt, 0, 0, elf::STT_OBJECT, elf::STB_LOCAL,
      elf::STV_HIDDEN, 0, false, false);
}

template<int size>
typename Target_s390<size>::Got*
Target_s390<size>::got_section(Global_symbol_table* symtab, Output_layout* layout)
{
  if (this->got_ != nullptr)
    return this->got_;
  // The previous output of an update had no GOT to take entries from.
  if (this->sizes_fixed_)
    report_update_failure(_("out of patch space (GOT); relink with --incremental-full"));
  // First creation needs both arguments. Afterwards got_ is returned before this point, so null
  // arguments are only valid once the GOT exists.
  if (symtab == nullptr || layout == nullptr)
    quarn_unreachable();
  Output_data_got_plt_s390<size>* got_plt = new Output_data_got_plt_s390<size>(layout);
  // The PLT's reserved words are allocated up front, at 4 or 8 bytes each. The whole .got is
  // placed as relro only when opts().now() is set.
  got_plt->set_current_data_size(S390_plt::reserved_got_words * (size / 8));
  this->make_got_areas(symtab, layout, opts().now(), got_plt,
                       new Output_data_space(size / 8, "** GOT IRELATIVE PLT"), new Got());
  return this->got_;
}

template<int size>
typename Target_s390<size>::Reloc_section*
Target_s390<size>::rela_dyn_section(Output_layout* layout)
{
  return make_dynamic_reloc_section(layout, &this->rela_dyn_, ".rela.dyn", elf::SHT_RELA,
                                    opts().combreloc());
}

template<int size>
typename Target_s390<size>::Reloc_section*
Target_s390<size>::rela_irelative_section(Output_layout* layout)
{
  // The IRELATIVE section is attached after .rela.dyn, so .rela.dyn is made first if it does not
  // exist yet.
  return make_trailing_reloc_section(layout, this->rela_dyn_section(layout), &this->rela_irelative_,
                                     ".rela.dyn", elf::SHT_RELA);
}

template<int size>
void
Target_s390<size>::make_plt_section(Global_symbol_table* symtab, Output_layout* layout)
{
  if (this->plt_ != nullptr)
    return;
  // The previous output had no PLT, and an update cannot add one.
  if (this->sizes_fixed_)
    report_update_failure(_("out of patch space (PLT); relink with --incremental-full"));
  // The PLT is constructed with got_, got_plt_ and got_irelative_, which stay null until
  // got_section has run.
  this->got_section(symtab, layout);
  this->rela_dyn_section(layout);
  this->plt_ = new Output_data_plt_s390<size>(layout, this->got_, this->got_plt_,
                                              this->got_irelative_);
  if (opts().kestrin_generated_unwind_info())
    this->plt_->add_unwind_info(layout);
  layout->add_data_to_section(".plt", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR,
                              this->plt_, PLACE_PLT, false);
  // Points .rela.plt's info field at .plt; this is skipped when .rela.plt has no output section.
  Output_section* rela_plt_os = this->plt_->rela_plt()->output_section();
  if (rela_plt_os != nullptr)
    rela_plt_os->set_info_section(this->plt_->output_section());
}

template<int size>
void
Target_s390<size>::make_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                                  Global_symbol* gsym)
{
  // A symbol gets one PLT entry however many relocations call it.
  if (gsym->has_plt_offset())
    return;
  this->make_plt_section(symtab, layout);
  this->plt_->add_entry(symtab, layout, gsym);
}

template<int size>
void
Target_s390<size>::make_local_ifunc_plt_entry(Global_symbol_table* symtab,
                                              Output_layout* layout,
                                              Sized_relobj_file<size, true>* object,
                                              unsigned int index)
{
  this->make_plt_section(symtab, layout);
  // Records on the object the offset that the PLT assigns to local symbol INDEX.
  object->set_local_plt_offset(index,
                               this->plt_->add_local_ifunc_entry(symtab, layout, object, index));
}

template<int size>
unsigned int
Target_s390<size>::got_mod_index_entry(Global_symbol_table* symtab, Output_layout* layout,
                                       Relobj* object)
{
  if (this->got_mod_index_offset_ != -1U)
    return this->got_mod_index_offset_;
  if (symtab == nullptr || layout == nullptr || object == nullptr)
    quarn_unreachable();
  Reloc_section* rela_dyn = this->rela_dyn_section(layout);
  Got* got = this->got_section(symtab, layout);
  // Adds two zero words. The first gets R_390_TLS_DTPMOD for the object's module (symbol index 0);
  // the second stays 0. The offset is cached, so later calls with any object return this same
  // pair.
  const unsigned int off = got->add_constant_pair(0, 0);
  rela_dyn->add_local(object, 0, elf::R_390_TLS_DTPMOD, got, off, 0);
  this->got_mod_index_offset_ = off;
  return off;
}

template<int size>
uint64_t
Target_s390<size>::got_address() const
{
  if (this->got_plt_ == nullptr)
    quarn_unreachable();
  // _GLOBAL_OFFSET_TABLE_ is defined at the start of the PLT's words, so their address is its
  // value.
  return this->got_plt_->address();
}

template<int size>
uint64_t
Target_s390<size>::got_main_offset() const
{
  if (this->got_ == nullptr)
    quarn_unreachable();
  // For example, PLT words at 0x2000 and entries at 0x2030 give 0x30, the size of the two parts
  // before the entries.
  return this->got_->address() - this->got_plt_->address();
}

template<int size>
S390_tls_optimization
Target_s390<size>::optimize_tls_reloc(bool is_final, unsigned int r_type)
{
  // In a shared object every TLS relocation keeps its model. Otherwise, general-dynamic goes to
  // local-exec when IS_FINAL and to initial-exec when not. Local-dynamic always goes to
  // local-exec. Initial-exec goes to local-exec only when IS_FINAL, and the rest stay. Any other
  // type is unreachable, so callers pass only TLS types.
  if (output_is_shared())
    return S390_TLS_NONE;
  switch (r_type)
    {
    case elf::R_390_TLS_GDCALL:
    case elf::R_390_TLS_GD32:
    case elf::R_390_TLS_GD64:
      return is_final ? S390_TLS_TO_LOCAL_EXEC : S390_TLS_TO_INITIAL_EXEC;
    case elf::R_390_TLS_LDCALL:
    case elf::R_390_TLS_LDM32:
    case elf::R_390_TLS_LDM64:
    case elf::R_390_TLS_LDO32:
    case elf::R_390_TLS_LDO64:
      return S390_TLS_TO_LOCAL_EXEC;
    case elf::R_390_TLS_LOAD:
    case elf::R_390_TLS_GOTIE32:
    case elf::R_390_TLS_GOTIE64:
    case elf::R_390_TLS_IE32:
    case elf::R_390_TLS_IE64:
      return is_final ? S390_TLS_TO_LOCAL_EXEC : S390_TLS_NONE;
    case elf::R_390_TLS_GOTIE12:
    case elf::R_390_TLS_IEENT:
    case elf::R_390_TLS_GOTIE20:
    case elf::R_390_TLS_LE32:
    case elf::R_390_TLS_LE64:
      return S390_TLS_NONE;
    default:
      quarn_unreachable();
    }
}

template<int size>
int64_t
Target_s390<size>::tls_offset() const
{
  // Before do_finalize_sections stores the layout, or when there is no TLS segment, the result is
  // 0. A 0x40-byte TLS segment gives -0x40, the same for every symbol.
  const Program_segment* tls = this->layout_ != nullptr ? this->layout_->tls_segment() : nullptr;
  if (tls == nullptr)
    return 0;
  return -static_cast<int64_t>(tls->memsz());
}

template<int size>
unsigned int
Target_s390<size>::got_entry_count() const
{
  if (this->got_ == nullptr)
    return 0;
  // Counts address-sized words of the entries part only; for example, 48 bytes on 64-bit are 6
  // entries.
  return static_cast<unsigned int>(this->got_->data_size() / (size / 8));
}

template<int size>
unsigned int
Target_s390<size>::plt_entry_count() const
{
  if (this->plt_ == nullptr)
    return 0;
  // Counts ordinary and IFUNC PLT entries together.
  return this->plt_->entry_count() + this->plt_->ifunc_count();
}

template<int size>
bool
Target_s390<size>::abi_defines_symbol(const Global_symbol* symbol) const
{ return std::strcmp(global_symbol_name(symbol), "__tls_get_offset") == 0; }

template<int size>
std::string
Target_s390<size>::do_code_fill(size_t length) const
{
  // An odd length still gets LENGTH bytes of 0x07 after the warning.
  if ((length & 1) != 0)
    report_warning(_("S/390 code fill of odd length requested"));
  return std::string(length, '\x07');
}

template<int size>
uint64_t
Target_s390<size>::do_dynsym_value(const Global_symbol* gsym) const
{
  // The PLT address is the dynamic symbol value only for a symbol from a shared object that has a
  // PLT entry.
  if (this->plt_ == nullptr || !gsym->is_from_dynobj() || !gsym->has_plt_offset())
    quarn_unreachable();
  return this->plt_->address_for_global(gsym);
}

template<int size>
uint64_t
Target_s390<size>::do_plt_address_for_global(const Global_symbol* gsym) const
{
  if (this->plt_ == nullptr)
    quarn_unreachable();
  return this->plt_->address_for_global(gsym);
}

template<int size>
uint64_t
Target_s390<size>::do_plt_address_for_local(const Relobj* object, unsigned int index) const
{
  if (this->plt_ == nullptr)
    quarn_unreachable();
  return this->plt_->address_for_local(object, index);
}

template<int size>
void
Target_s390<size>::do_finalize_sections(Output_layout* layout, const Input_object_list*,
                                        Global_symbol_table* symtab)
{
  // The 32-bit loader takes .rela.plt inside the DT_RELA range.
  layout->add_target_dynamic_tags(false, this->got_plt_,
                                  this->plt_ != nullptr ? this->plt_->rela_plt() : nullptr,
                                  this->rela_dyn_, true, size == 32);
  // Stored so that tls_offset can find the TLS segment from now on.
  this->layout_ = layout;

  // The GOT entries follow the PLT's words and the IFUNC words, whose
  // sizes are final now: a TLS_IE word gets the link-time address of its
  // entry, relative to _GLOBAL_OFFSET_TABLE_.
  for (const S390_ie_word& w : this->ie_words_)
    {
      // The symbol's TLS offset entry is keyed by S390_GOT_TLS_OFFSET: by symbol for a global, by
      // R_SYM in SYM_OBJECT for a local.
      const uint64_t entry
          = w.gsym != nullptr ? w.gsym->got_offset(S390_GOT_TLS_OFFSET)
                              : w.sym_object->local_got_offset(w.r_sym, S390_GOT_TLS_OFFSET, 0);
      // For example, 0x18 bytes of PLT words and 0x10 of IFUNC words give 0x28. An entry at 0x8
      // with addend 0 then yields 0x30 from _GLOBAL_OFFSET_TABLE_.
      const uint64_t main_offset
          = this->got_plt_->current_data_size() + this->got_irelative_->current_data_size();
      this->rela_dyn_section(layout)->add_global_relative(
          this->global_offset_table_, elf::R_390_RELATIVE, w.output_section, w.object, w.shndx,
          w.offset, main_offset + entry + w.addend, false);
    }

  // Copy relocations saved during scanning are written only now, into .rela.dyn.
  if (this->copy_relocs_.has_saved_relocs())
    this->copy_relocs_.emit_saved_relocs(this->rela_dyn_section(layout));

  // The symbol's size covers only the entries part, not the PLT or IFUNC words before it.
  if (this->global_offset_table_ != nullptr && this->got_ != nullptr)
    symtab->get_sized_symbol<size>(this->global_offset_table_)
        ->set_symsize(this->got_->current_data_size());

  // A static link with no IRELATIVE relocations still gets the IRELATIVE range symbols, defined as
  // an empty range.
  if (link_parameters->doing_static_link()
      && (this->plt_ == nullptr || !this->plt_->has_irelative_relocs()))
    define_empty_irelative_range(symtab, layout, false);
}

// Both sizes are instantiated for the members defined in this file.
template class Target_s390<32>;
template class Target_s390<64>;

namespace
{

// One selector per size, each matching big-endian EM_S390 under its own names and creating a
// Target_s390 of that size.
Target_selector_s390<32> target_selector_s390;
Target_selector_s390<64> target_selector_s390x;

} // namespace

} // namespace quarn
