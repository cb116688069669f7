/*
 * Provides the SPARC linker target in a 32-bit and a 64-bit form, both big-endian. The GOT, PLT
 * and .rela.dyn are created lazily on first request, and create_plt makes the GOT and .rela.dyn
 * before the PLT. Each input object's ELF header is merged under a mutex into the output machine
 * and e_flags as objects are made. On 64-bit, register symbols are captured in a four-slot table
 * and never become ordinary symbols. do_finalize_sections then emits ifunc PLT relocations,
 * dynamic tags, saved copy relocations and one DT_SPARC_REGISTER per declared register. One
 * selector per size accepts inputs by e_machine.
 */
#include "linker/targets/sparc/sparc.h"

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

// The size picks the machine, interpreter path and default text address (0x100000 for 64, 0x10000
// for 32). own_symbol_class is set only for 64, matching make_symbol, which handles
// STT_SPARC_REGISTER only when size is 64.
constexpr Target_traits
make_sparc_traits(int size)
{
  return Target_traits{
    size,                                   // address_size
    true,                                   // big_endian
    size == 64 ? elf::EM_SPARCV9 : elf::EM_SPARC,
    size == 64,                             // own_symbol_class: register symbols
    false,                                  // own_resolve
    false,                                  // has_nop_fill
    true,                                   // stack_executable_by_default
    false,                                  // fold_merge_section_refs
    '\0',                                   // wrap_prefix_char
    size == 64 ? "/usr/lib/sparcv9/ld.so.1" : "/usr/lib/ld.so.1",
    size == 64 ? 0x100000u : 0x10000u,      // default_text_address
    0x10000,                                // default_max_page_size
    0x2000,                                 // default_common_page_size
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

// The register numbers a register symbol may declare, by slot.
const unsigned int declarable_registers[4] = { 2, 3, 6, 7 };

// An empty register symbol name is shown as "#scratch" so the conflict message never prints an
// empty quote.
const char*
register_name_for_message(const char* name)
{ return name[0] == '\0' ? "#scratch" : name; }

} // namespace

const Target_traits sparc32_traits = make_sparc_traits(32);
const Target_traits sparc64_traits = make_sparc_traits(64);

// got_mod_index_offset_ of -1U means no module-index pair exists yet. output_machine_ starts at
// the base machine and only merge_header can raise it to EM_SPARC32PLUS.
template<int size>
Target_sparc<size>::Target_sparc()
  : Sized_rela_target<size, true>(size == 64 ? &sparc64_traits : &sparc32_traits), got_(nullptr),
    plt_(nullptr), rela_dyn_(nullptr), rela_ifunc_(nullptr), copy_relocs_(elf::R_SPARC_COPY),
    got_mod_index_offset_(-1U), tls_get_addr_symbol_(nullptr), tls_get_addr_looked_up_(false),
    output_machine_(size == 64 ? elf::EM_SPARCV9 : elf::EM_SPARC), merged_flags_(0),
    merged_flags_valid_(false)
{}

template<int size>
typename Target_sparc<size>::Got*
Target_sparc<size>::got_section(Global_symbol_table* symtab, Output_layout* layout)
{
  // Once the GOT exists, callers may pass null arguments; only the first, creating call needs
  // both.
  if (this->got_ != nullptr)
    return this->got_;
  if (symtab == nullptr || layout == nullptr)
    quarn_unreachable();
  this->got_ = new Got();
  // The GOT sits in the RELRO area, and _GLOBAL_OFFSET_TABLE_ is a local hidden symbol at its
  // offset 0.
  layout->add_data_to_section(".got", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_WRITE,
                              this->got_, PLACE_RELRO, true);
  // Origin 5: linker defined.
  symtab->define_in_output_data("_GLOBAL_OFFSET_TABLE_", nullptr, 5, this->got_, 0, 0,
                                elf::STT_OBJECT, elf::STB_LOCAL, elf::STV_HIDDEN, 0, false,
                                false);
  return this->got_;
}

template<int size>
typename Target_sparc<size>::Reloc_section*
Target_sparc<size>::rela_dyn_section(Output_layout* layout)
{
  // The helper receives the address of rela_dyn_ and keeps the section there, so repeated calls
  // return the same one.
  return make_dynamic_reloc_section(layout, &this->rela_dyn_, ".rela.dyn", elf::SHT_RELA,
                                    opts().combreloc());
}

template<int size>
typename Target_sparc<size>::Reloc_section*
Target_sparc<size>::rela_ifunc_section(Output_layout* layout)
{
  // Ifunc relocations go in a section trailing .rela.dyn under the same name, so .rela.dyn is made
  // first.
  return make_trailing_reloc_section(layout, this->rela_dyn_section(layout), &this->rela_ifunc_,
                                     ".rela.dyn", elf::SHT_RELA);
}

template<int size>
void
Target_sparc<size>::create_plt(Global_symbol_table* symtab, Output_layout* layout)
{
  // Idempotent: once the PLT exists, later calls change nothing.
  if (this->plt_ != nullptr)
    return;
  this->got_section(symtab, layout);
  this->rela_dyn_section(layout);
  this->plt_ = new Output_data_plt_sparc<size>(layout);
  layout->add_data_to_section(".plt", elf::SHT_PROGBITS,
                              elf::SHF_ALLOC | elf::SHF_WRITE | elf::SHF_EXECINSTR, this->plt_,
                              PLACE_NON_RELRO_FIRST, false);
  // When .rela.plt has an output section, its sh_info is linked to the PLT's output section.
  Output_section* rela_plt_os = this->plt_->rela_plt()->output_section();
  if (rela_plt_os != nullptr)
    rela_plt_os->set_info_section(this->plt_->output_section());
  // _PROCEDURE_LINKAGE_TABLE_ marks the PLT start, defined like _GLOBAL_OFFSET_TABLE_ as local and
  // hidden.
  symtab->define_in_output_data("_PROCEDURE_LINKAGE_TABLE_", nullptr, 5, this->plt_, 0, 0,
                                elf::STT_OBJECT, elf::STB_LOCAL, elf::STV_HIDDEN, 0, false,
                                false);
}

template<int size>
void
Target_sparc<size>::request_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                                      Global_symbol* gsym)
{
  // A symbol that already has a PLT offset keeps its entry, so repeated requests add nothing.
  if (gsym->has_plt_offset())
    return;
  this->create_plt(symtab, layout);
  this->plt_->add_entry(symtab, layout, gsym);
}

template<int size>
void
Target_sparc<size>::request_local_ifunc_plt_entry(Global_symbol_table* symtab,
                                                  Output_layout* layout,
                                                  Sized_relobj_file<size, true>* object,
                                                  unsigned int index)
{
  this->create_plt(symtab, layout);
  // The offset the PLT returns is stored on the object under the local symbol index; nothing here
  // checks for an earlier entry.
  object->set_local_plt_offset(index,
                               this->plt_->add_local_ifunc_entry(symtab, layout, object, index));
}

template<int size>
bool
Target_sparc<size>::tls_get_addr_sym(Global_symbol_table* symtab, Output_layout* layout,
                                     Relobj* object)
{
  // The lookup runs once; a missing symbol is cached as null too, so each later call reports the
  // error again without searching.
  if (!this->tls_get_addr_looked_up_)
    {
      this->tls_get_addr_symbol_ = symtab->find_symbol("__tls_get_addr", nullptr);
      this->tls_get_addr_looked_up_ = true;
    }
  if (this->tls_get_addr_symbol_ == nullptr)
    {
      // The general- and local-dynamic sequences call it.
      object->error(_("TLS call sequence needs __tls_get_addr, which is not defined"));
      return false;
    }
  this->request_plt_entry(symtab, layout, this->tls_get_addr_symbol_);
  return true;
}

template<int size>
unsigned int
Target_sparc<size>::got_mod_index_entry(Global_symbol_table* symtab, Output_layout* layout,
                                        Relobj* object)
{
  // The pair is shared by every local-dynamic sequence. Only its first word gets a DTPMOD
  // relocation, against local symbol 0 of the first object that asks, and the second word stays
  // zero.
  if (this->got_mod_index_offset_ != -1U)
    return this->got_mod_index_offset_;
  if (symtab == nullptr || layout == nullptr || object == nullptr)
    quarn_unreachable();
  Reloc_section* rela_dyn = this->rela_dyn_section(layout);
  Got* got = this->got_section(symtab, layout);
  const unsigned int off = got->add_constant_pair(0, 0);
  rela_dyn->add_local(object, 0, dtpmod_reloc, got, off, 0);
  this->got_mod_index_offset_ = off;
  return off;
}

template<int size>
Sparc_tls_optimization
Target_sparc<size>::optimize_tls_reloc(bool is_final, unsigned int r_type)
{
  // Shared output keeps every TLS model; only non-shared links relax.
  if (opts().shared())
    return SPARC_TLS_NONE;
  // Example: R_SPARC_TLS_GD_CALL with is_final false yields SPARC_TLS_TO_INITIAL_EXEC, and with
  // is_final true SPARC_TLS_TO_LOCAL_EXEC. Local-dynamic forms always go to local-exec, and
  // local-exec ones stay. Any non-TLS type is unreachable.
  switch (r_type)
    {
    case elf::R_SPARC_TLS_GD_HI22:
    case elf::R_SPARC_TLS_GD_LO10:
    case elf::R_SPARC_TLS_GD_ADD:
    case elf::R_SPARC_TLS_GD_CALL:
      return is_final ? SPARC_TLS_TO_LOCAL_EXEC : SPARC_TLS_TO_INITIAL_EXEC;
    case elf::R_SPARC_TLS_LDM_HI22:
    case elf::R_SPARC_TLS_LDM_LO10:
    case elf::R_SPARC_TLS_LDM_ADD:
    case elf::R_SPARC_TLS_LDM_CALL:
    case elf::R_SPARC_TLS_LDO_HIX22:
    case elf::R_SPARC_TLS_LDO_LOX10:
    case elf::R_SPARC_TLS_LDO_ADD:
      return SPARC_TLS_TO_LOCAL_EXEC;
    case elf::R_SPARC_TLS_IE_HI22:
    case elf::R_SPARC_TLS_IE_LO10:
    case elf::R_SPARC_TLS_IE_LD:
    case elf::R_SPARC_TLS_IE_LDX:
    case elf::R_SPARC_TLS_IE_ADD:
      return is_final ? SPARC_TLS_TO_LOCAL_EXEC : SPARC_TLS_NONE;
    case elf::R_SPARC_TLS_LE_HIX22:
    case elf::R_SPARC_TLS_LE_LOX10:
      return SPARC_TLS_NONE;
    default:
      quarn_unreachable();
    }
}

template<int size>
unsigned int
Target_sparc<size>::got_entry_count() const
{
  if (this->got_ == nullptr)
    return 0;
  // Counts words, not entries: a 64-bit GOT of 48 bytes gives 48 / 8 = 6.
  return static_cast<unsigned int>(this->got_->data_size() / (size / 8));
}

template<int size>
unsigned int
Target_sparc<size>::plt_entry_count() const
{
  if (this->plt_ == nullptr)
    return 0;
  // Ifunc entries are counted with the ordinary ones.
  return this->plt_->entry_count() + this->plt_->ifunc_count();
}

template<int size>
bool
Target_sparc<size>::abi_defines_symbol(const Global_symbol* symbol) const
{ return std::strcmp(global_symbol_name(symbol), "___tls_get_addr") == 0; }

template<int size>
uint64_t
Target_sparc<size>::do_dynsym_value(const Global_symbol* gsym) const
{
  // Only symbols from a dynamic object that have a PLT entry get a dynamic-symbol value, which is
  // that entry's address.
  if (this->plt_ == nullptr || !gsym->is_from_dynobj() || !gsym->has_plt_offset())
    quarn_unreachable();
  return this->plt_->global_entry_address(gsym);
}

template<int size>
uint64_t
Target_sparc<size>::do_plt_address_for_global(const Global_symbol* gsym) const
{
  if (this->plt_ == nullptr)
    quarn_unreachable();
  return this->plt_->global_entry_address(gsym);
}

template<int size>
uint64_t
Target_sparc<size>::do_plt_address_for_local(const Relobj* object, unsigned int index) const
{
  if (this->plt_ == nullptr)
    quarn_unreachable();
  return this->plt_->local_entry_address(object, index);
}

template<int size>
void
Target_sparc<size>::do_adjust_elf_header(unsigned char* view, int len)
{
  // e_machine is written as a big-endian 16-bit value at byte 18 before the base adjustment runs.
  if (len != elf::Elf_sizes<size>::ehdr_size)
    quarn_unreachable();
  // e_machine follows the 16-byte identification and the 2-byte e_type.
  elf::Swap<16, true>::writeval(view + elf::EI_NIDENT + 2, this->output_machine_);
  Sized_target<size, true>::do_adjust_elf_header(view, len);
}

// Input headers.

template<int size>
void
Target_sparc<size>::merge_header(const std::string& name, unsigned int machine, uint32_t flags)
{
  {
    // The lock covers the machine and flag merge; the endianness error below is reported after it
    // is released.
    std::lock_guard<std::mutex> hold(this->header_lock_);
    // A single EM_SPARC32PLUS input raises the output machine, and nothing lowers it again.
    if (machine == elf::EM_SPARC32PLUS)
      this->output_machine_ = elf::EM_SPARC32PLUS;
    if (!this->merged_flags_valid_)
      {
        // The first input's flags are taken whole.
        this->merged_flags_ = flags;
        this->merged_flags_valid_ = true;
      }
    else
      {
        // Later inputs contribute only their extension bits and, below, possibly their memory
        // model.
        uint32_t merged = this->merged_flags_ | (flags & elf::EF_SPARC_EXT_MASK);
        const uint32_t in_model = flags & elf::EF_SPARCV9_MM;
        const uint32_t out_model = merged & elf::EF_SPARCV9_MM;
        // The strongest memory model wins: TSO over PSO over RMO.
        if (in_model != out_model
            && (in_model == elf::EF_SPARCV9_TSO
                || (in_model == elf::EF_SPARCV9_PSO && out_model == elf::EF_SPARCV9_RMO)))
          merged = (merged & ~elf::EF_SPARCV9_MM) | in_model;
        this->merged_flags_ = merged;
      }
    // The output flags are refreshed after every merge, so they are current however many inputs
    // follow.
    this->set_processor_specific_flags(this->merged_flags_);
  }
  if ((flags & elf::EF_SPARC_LEDATA) != 0)
    report_error(_("%s: little endian elf flag set on BE object"), name.c_str());
}

template<int size>
Object*
Target_sparc<size>::do_make_elf_object(const std::string& name, Input_file* input_file,
                                       off_t offset, const elf::Ehdr<32, true>& ehdr)
{
  // Only headers of the target's own class are merged; an object of the other class is still made
  // by the default path.
  if (size == 32)
    this->merge_header(name, ehdr.get_e_machine(), ehdr.get_e_flags());
  return this->template make_elf_object_default<32, true>(name, input_file, offset, ehdr);
}

template<int size>
Object*
Target_sparc<size>::do_make_elf_object(const std::string& name, Input_file* input_file,
                                       off_t offset, const elf::Ehdr<64, true>& ehdr)
{
  if (size == 64)
    this->merge_header(name, ehdr.get_e_machine(), ehdr.get_e_flags());
  return this->template make_elf_object_default<64, true>(name, input_file, offset, ehdr);
}

// Register symbols declare the use of an application register; they are
// recorded here and never enter the symbol table.
template<int size>
Sized_symbol<size>*
Target_sparc<size>::make_symbol(const char* name, elf::Elf_Half type, Object* object,
                                unsigned int, uint64_t value)
{
  // 32-bit links, ordinary types and symbols without an object get a plain symbol; register
  // symbols from dynamic objects are dropped.
  if (size != 64 || type != elf::STT_SPARC_REGISTER || object == nullptr)
    return new Sized_symbol<size>();
  if (object->is_dynamic())
    return nullptr;
  // The slot is the index in declarable_registers: value 6 gives slot 2, and value 5 matches none.
  int slot = -1;
  for (int i = 0; i < 4; ++i)
    if (value == declarable_registers[i])
      slot = i;
  if (slot < 0)
    {
      report_error(_("%s: only registers %%g[2367] can be declared using STT_REGISTER"),
                   object->name().c_str());
      return nullptr;
    }
  Sparc_register_declaration& d = this->registers_[slot];
  // The first declaration of a register records its name and object.
  if (!d.declared)
    {
      d.declared = true;
      d.name = name;
      d.object = object;
      return nullptr;
    }
  // A later declaration with the same name is accepted silently; a different name is reported
  // against the first declarer. Every register path returns null, so these symbols never enter the
  // symbol table.
  if (d.name != name)
    report_error(_("%s: register %%g%d declared as '%s'; previously declared as '%s' in %s"),
                 object->name().c_str(), static_cast<int>(value),
                 register_name_for_message(name), register_name_for_message(d.name.c_str()),
                 d.object->name().c_str());
  return nullptr;
}

template<int size>
void
Target_sparc<size>::do_finalize_sections(Output_layout* layout, const Input_object_list*,
                                         Global_symbol_table* symtab)
{
  // Ifunc PLT relocations are emitted before the dynamic tags are added.
  if (this->plt_ != nullptr)
    this->plt_->emit_ifunc_plt_relocs();

  layout->add_target_dynamic_tags(false, this->plt_,
                                  this->plt_ != nullptr ? this->plt_->rela_plt() : nullptr,
                                  this->rela_dyn_, true, true);

  // Saved copy relocations are written to .rela.dyn, which is made here if no earlier step created
  // it.
  if (this->copy_relocs_.has_saved_relocs())
    this->copy_relocs_.emit_saved_relocs(this->rela_dyn_section(layout));

  // A static link without ifunc relocations still gets the irelative range symbols, defined as
  // empty.
  if (link_parameters->doing_static_link()
      && (this->plt_ == nullptr || !this->plt_->has_ifunc_relocs()))
    define_empty_irelative_range(symtab, layout, false);

  // Each declared register adds DT_SPARC_REGISTER with its register number, for example 7 for slot
  // 3.
  for (int i = 0; i < 4; ++i)
    if (this->registers_[i].declared)
      layout->add_target_dynamic_value(elf::DT_SPARC_REGISTER, declarable_registers[i]);
}

template class Target_sparc<32>;
template class Target_sparc<64>;

template<int size>
Target*
Target_selector_sparc<size>::do_accept_object(Input_file*, off_t, int machine, int, int)
{
  // The 64-bit selector accepts only EM_SPARCV9; the 32-bit one accepts EM_SPARC and
  // EM_SPARC32PLUS.
  const bool ours = size == 64 ? machine == elf::EM_SPARCV9
                               : machine == elf::EM_SPARC || machine == elf::EM_SPARC32PLUS;
  return ours ? this->instantiated_target() : nullptr;
}

namespace
{

// One selector object per address size lives at namespace scope.
Target_selector_sparc<32> target_selector_sparc32;
Target_selector_sparc<64> target_selector_sparc64;

} // namespace

} // namespace quarn
