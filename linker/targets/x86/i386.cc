/*
 * Implements the i386 target: one traits table per flavour (plain i386, Intel MCU, Native Client),
 * plus the dynamic-linking sections that relocation scanning asks for, each made on first need.
 * got_section builds .got and the three pieces of .got.plt together and defines
 * _GLOBAL_OFFSET_TABLE_ at the start of .got.plt. The PLT is made only after them, because it is
 * built around .got.plt and its IRELATIVE space. The TLS helpers make the module GOT pair and
 * _TLS_MODULE_BASE_ once each. do_finalize_sections runs last: it adds the dynamic tags, writes
 * out saved copy relocations, sizes _GLOBAL_OFFSET_TABLE_ and, in static links, defines the
 * IRELATIVE bounds.
 */
#include "linker/targets/x86/i386.h"

#include <cstring>

#include "linker/core/errors.h"
#include "linker/core/output-kind.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/reloc/dynamic-reloc-sections.h"
#include "linker/output/output.h"
#include "linker/output/segment.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/x86/x86-shared.h"

namespace quarn
{

namespace
{

// Builds the traits that all flavours share; only the machine number and the Native Client values
// differ. With nacl false, the loader is /usr/lib/libc.so.1, text starts at 0x08048000 and both
// page sizes are 0x1000. With nacl true, text starts at 0x20000, pages are 0x10000, code gets its
// own segment and rodata_gap is 0x10000000.
constexpr Target_traits
make_i386_traits(int machine, bool nacl)
{
  return Target_traits{
    32,                                   // address_size
    false,                                // big_endian
    machine,                              // machine
    false,                                // own_symbol_class
    false,                                // own_resolve
    true,                                 // has_nop_fill
    true,                                 // stack_executable_by_default
    true,                                 // fold_merge_section_refs
    '\0',                                 // wrap_prefix_char
    nacl ? "/lib/ld-nacl-x86-32.so.1" : "/usr/lib/libc.so.1",
    nacl ? 0x20000u : 0x08048000u,        // default_text_address
    nacl ? 0x10000u : 0x1000u,            // default_max_page_size
    nacl ? 0x10000u : 0x1000u,            // default_common_page_size
    nacl,                                 // separate_code_segment
    nacl ? 0x10000000u : 0u,              // rodata_gap
    0,                                    // small_common_index
    0,                                    // large_common_index
    0,                                    // small_common_section_flags
    0,                                    // large_common_section_flags
    nullptr,                              // attributes_section_name
    nullptr,                              // attributes_vendor
    "_start",                             // default_entry_symbol
    32,                                   // hash_entry_size
    elf::SHT_PROGBITS,                    // unwind_section_type
  };
}

} // namespace

// Plain i386 and the Intel MCU share every value but the machine number; only the third table uses
// the Native Client values.
const Target_traits i386_traits = make_i386_traits(elf::EM_386, false);
const Target_traits iamcu_traits = make_i386_traits(elf::EM_IAMCU, false);
const Target_traits i386_nacl_traits = make_i386_traits(elf::EM_386, true);

// Every section pointer starts null and is filled on first need; -1U in got_mod_index_offset_
// means no module pair has been made yet, and copy relocations are emitted as R_386_COPY.
Target_i386::Target_i386(const Target_traits* traits)
  : Sized_target<32, false>(traits), got_(nullptr), plt_(nullptr), got_plt_(nullptr),
    got_irelative_(nullptr), got_tlsdesc_(nullptr), global_offset_table_(nullptr),
    rel_dyn_(nullptr), rel_irelative_(nullptr), copy_relocs_(elf::R_386_COPY),
    got_mod_index_offset_(-1U), tls_base_symbol_defined_(false)
{}

Target_i386::Got*
Target_i386::got_section(Global_symbol_table* symtab, Output_layout* layout)
{
  // Later calls return the cached GOT and ignore their arguments, so only the first caller must
  // pass a symbol table and a layout.
  if (this->got_ != nullptr)
    return this->got_;
  if (symtab == nullptr || layout == nullptr)
    quarn_unreachable();
  // With immediate binding, both .got and .got.plt go in the relro region; otherwise .got is
  // placed last in it and .got.plt first after it.
  const bool now = opts().now();
  const uint64_t flags = elf::SHF_ALLOC | elf::SHF_WRITE;

  this->got_ = new Got();
  layout->add_data_to_section(".got", elf::SHT_PROGBITS, flags, this->got_,
                              now ? PLACE_RELRO : PLACE_RELRO_LAST, true);

  const Placement_class plt_order = now ? PLACE_RELRO : PLACE_NON_RELRO_FIRST;
  this->got_plt_ = new Output_data_got_plt_i386(layout);
  layout->add_data_to_section(".got.plt", elf::SHT_PROGBITS, flags, this->got_plt_, plt_order,
                              now);
  // The three reserved words stay inside the relro pages.
  if (!now)
    layout->increase_relro(12);
  // Origin 5: linker defined.
  this->global_offset_table_ = symtab->define_in_output_data(
      "_GLOBAL_OFFSET_TABLE_", nullptr, 5, this->got_plt_, 0, 0, elf::STT_OBJECT,
      elf::STB_LOCAL, elf::STV_HIDDEN, 0, false, false);

  // The IRELATIVE slots and the TLS descriptor slots are further pieces of the same .got.plt
  // output section, added after the header with the same placement and relro flag.
  this->got_irelative_ = new Output_data_space(4, "** GOT IRELATIVE PLT");
  layout->add_data_to_section(".got.plt", elf::SHT_PROGBITS, flags, this->got_irelative_,
                              plt_order, now);
  this->got_tlsdesc_ = new Got();
  layout->add_data_to_section(".got.plt", elf::SHT_PROGBITS, flags, this->got_tlsdesc_,
                              plt_order, now);
  return this->got_;
}

Target_i386::Reloc_section*
Target_i386::rel_dyn_section(Output_layout* layout)
{
  // Made once and cached in rel_dyn_ through the pointer passed in; the combreloc option is passed
  // along.
  return make_dynamic_reloc_section(layout, &this->rel_dyn_, ".rel.dyn", elf::SHT_REL,
                                    opts().combreloc());
}

Target_i386::Reloc_section*
Target_i386::rel_irelative_section(Output_layout* layout)
{
  // .rel.dyn is made first, so the IRELATIVE relocations form a separate section trailing it under
  // the same name.
  return make_trailing_reloc_section(layout, this->rel_dyn_section(layout), &this->rel_irelative_,
                                     ".rel.dyn", elf::SHT_REL);
}

void
Target_i386::make_plt_section(Global_symbol_table* symtab, Output_layout* layout)
{
  // Later calls add nothing.
  if (this->plt_ != nullptr)
    return;
  // The PLT constructor takes got_plt_ and got_irelative_, which stay null until got_section has
  // run.
  this->got_section(symtab, layout);
  // plt_kind is virtual, so the Native Client subclass gets its own entry forms here;
  // position-independent output selects the DYN form.
  this->plt_ = new Output_data_plt_i386(layout, this->plt_kind(output_is_pic()), this->got_plt_,
                                        this->got_irelative_);
  if (opts().kestrin_generated_unwind_info())
    this->plt_->add_unwind_info(layout);
  layout->add_data_to_section(".plt", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR,
                              this->plt_, PLACE_PLT, false);
  // sh_info of .rel.plt names .plt.
  Output_section* rel_plt_os = this->plt_->rel_plt()->output_section();
  // Either output section may be missing, and then the sh_info link is not set.
  if (rel_plt_os != nullptr && this->plt_->output_section() != nullptr)
    rel_plt_os->set_info_section(this->plt_->output_section());
}

void
Target_i386::make_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                            Global_symbol* gsym)
{
  // A symbol that already has a PLT offset keeps its one entry, so repeated requests for it add
  // nothing.
  if (gsym->has_plt_offset())
    return;
  this->make_plt_section(symtab, layout);
  this->plt_->add_entry(symtab, layout, gsym);
}

unsigned int
Target_i386::make_local_ifunc_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                                        Relobj* object, unsigned int index)
{
  // There is no check here for an existing entry; that is left to add_local_ifunc_entry, whose
  // result is handed back.
  this->make_plt_section(symtab, layout);
  return this->plt_->add_local_ifunc_entry(symtab, layout, object, index);
}

uint64_t
Target_i386::got_size() const
{
  // Callers must have made the GOT first; asking before then is treated as unreachable.
  if (this->got_ == nullptr)
    quarn_unreachable();
  return this->got_->data_size();
}

unsigned int
Target_i386::got_mod_index_entry(Global_symbol_table* symtab, Output_layout* layout,
                                 Relobj* object)
{
  // One pair serves every local-dynamic access in the output: after the first call the cached
  // offset is returned and the arguments are ignored.
  if (this->got_mod_index_offset_ != -1U)
    return this->got_mod_index_offset_;
  if (symtab == nullptr || layout == nullptr || object == nullptr)
    quarn_unreachable();
  Reloc_section* rel_dyn = this->rel_dyn_section(layout);
  Got* got = this->got_section(symtab, layout);
  // Both words start at zero and only the first gets a dynamic R_386_TLS_DTPMOD32 relocation, so
  // the second stays zero.
  unsigned int off = got->add_constant_pair(0, 0);
  rel_dyn->add_local(object, 0, elf::R_386_TLS_DTPMOD32, got, off);
  this->got_mod_index_offset_ = off;
  return off;
}

void
Target_i386::define_tls_base_symbol(Global_symbol_table* symtab, Output_layout* layout)
{
  // Runs once per link: the flag is set even when no TLS segment exists, so a later call does not
  // try again.
  if (this->tls_base_symbol_defined_)
    return;
  Program_segment* tls = layout->tls_segment();
  // The symbol sits at offset 0 from the end of the TLS segment in an executable and from its
  // start in any other output.
  if (tls != nullptr)
    symtab->define_in_output_segment("_TLS_MODULE_BASE_", nullptr, 5, tls, 0, 0, elf::STT_TLS,
                                     elf::STB_LOCAL, elf::STV_HIDDEN, 0,
                                     output_is_executable() ? anchor_segment_end
                                                            : anchor_segment_start,
                                     true);
  this->tls_base_symbol_defined_ = true;
}

I386_tls_optimization
Target_i386::optimize_tls_reloc(bool is_final, unsigned int r_type)
{
  // Shared output keeps every TLS access model as written.
  if (output_is_shared())
    return I386_TLS_NONE;
  // Otherwise general-dynamic and descriptor sequences become local-exec when is_final holds and
  // initial-exec when not; local-dynamic always becomes local-exec; initial-exec becomes
  // local-exec only when is_final holds; local-exec stays. Example: R_386_TLS_GD with is_final
  // false gives I386_TLS_TO_INITIAL_EXEC.
  switch (r_type)
    {
    case elf::R_386_TLS_GD:
    case elf::R_386_TLS_GOTDESC:
    case elf::R_386_TLS_DESC_CALL:
      return is_final ? I386_TLS_TO_LOCAL_EXEC : I386_TLS_TO_INITIAL_EXEC;
    case elf::R_386_TLS_LDM:
    case elf::R_386_TLS_LDO_32:
      return I386_TLS_TO_LOCAL_EXEC;
    case elf::R_386_TLS_IE:
    case elf::R_386_TLS_GOTIE:
    case elf::R_386_TLS_IE_32:
      return is_final ? I386_TLS_TO_LOCAL_EXEC : I386_TLS_NONE;
    case elf::R_386_TLS_LE:
    case elf::R_386_TLS_LE_32:
      return I386_TLS_NONE;
    // Any other type reaching here is treated as unreachable.
    default:
      quarn_unreachable();
    }
}

// GOT entries are 4 bytes, so a 24-byte .got counts as 6 entries; with no GOT yet the count is 0.
unsigned int
Target_i386::got_entry_count() const
{ return this->got_ == nullptr ? 0 : static_cast<unsigned int>(this->got_->data_size() / 4); }

unsigned int
Target_i386::plt_entry_count() const
{ return this->plt_ == nullptr ? 0 : this->plt_->entry_count(); }

// The first usable entry sits one entry size into .plt, so this equals plt_entry_size; both are 0
// before the PLT exists.
unsigned int
Target_i386::first_plt_entry_offset() const
{ return this->plt_ == nullptr ? 0 : this->plt_->entry_size(); }

unsigned int
Target_i386::plt_entry_size() const
{ return this->plt_ == nullptr ? 0 : this->plt_->entry_size(); }

// Only ___tls_get_addr, with three leading underscores, counts.
bool
Target_i386::abi_defines_symbol(const Global_symbol* symbol) const
{ return std::strcmp(global_symbol_name(symbol), "___tls_get_addr") == 0; }

bool
Target_i386::is_local_label(const char* name) const
{
  // name[1] is read only after name[0] matched '.', so an empty name goes to the base rule without
  // reading past its end.
  if (name[0] == '.' && name[1] == 'X')
    return true;
  return Target::is_local_label(name);
}

// True for any STT_FUNC symbol except the thunks; 20 is the length of "__i686.get_pc_thunk.".
bool
Target_i386::is_non_split_callee(const Global_symbol* called, const unsigned char*,
                                 const unsigned char*, uint64_t) const
{
  // The PC thunks are leaf helpers that never grow the stack.
  return (global_symbol_type(called) == elf::STT_FUNC
          && !name_has_prefix(global_symbol_name(called), "__i686.get_pc_thunk.", 20));
}

// The relocation bytes and count are unused; the shared x86 helper does the work with the i386
// prologue forms, for which x86_split_stack_prologue ignores the size.
void
Target_i386::fix_split_stack_call(Relobj* object, unsigned int shndx, uint64_t fnoffset,
                                  uint64_t fnsize, const unsigned char*, size_t,
                                  unsigned char* view, uint64_t view_size, std::string* from,
                                  std::string* to) const
{
  x86_fix_split_stack_call(this, x86_split_stack_prologue(X86_FAMILY_I386, 32), object, shndx,
                           fnoffset, fnsize, view, view_size, from, to);
}

// Only for symbols from a shared object that already have a PLT entry; the dynamic symbol then
// takes that entry's address.
uint64_t
Target_i386::do_dynsym_value(const Global_symbol* gsym) const
{
  if (this->plt_ == nullptr || !gsym->is_from_dynobj() || !gsym->has_plt_offset())
    quarn_unreachable();
  return this->plt_->global_entry_address(gsym);
}

// Plain i386 and the Intel MCU use the shared x86 fill; Native Client overrides it.
std::string
Target_i386::do_code_fill(size_t length) const
{ return x86_code_fill(X86_FAMILY_I386, length); }

uint64_t
Target_i386::do_plt_address_for_global(const Global_symbol* gsym) const
{
  // Both PLT address lookups need the PLT to exist already.
  if (this->plt_ == nullptr)
    quarn_unreachable();
  return this->plt_->global_entry_address(gsym);
}

uint64_t
Target_i386::do_plt_address_for_local(const Relobj* object, unsigned int index) const
{
  if (this->plt_ == nullptr)
    quarn_unreachable();
  return this->plt_->local_entry_address(object, index);
}

uint64_t
Target_i386::do_ehframe_datarel_base() const
{
  if (this->global_offset_table_ == nullptr)
    {
      // Such addresses count from the GOT, which nothing in the link made:
      // the unwinder could not find the code they describe.
      if (!this->datarel_base_reported_.exchange(true))
        report_error(_("unwind information uses data-relative addresses, but the output has "
                       "no global offset table"));
      return 0;
    }
  // The base is the value of _GLOBAL_OFFSET_TABLE_, which is the start of .got.plt.
  return static_cast<const Sized_symbol<32>*>(this->global_offset_table_)->value();
}

void
Target_i386::do_finalize_sections(Output_layout* layout, const Input_object_list*,
                                  Global_symbol_table* symtab)
{
  // rel_plt comes from the PLT, so it is null when no PLT was made; got_plt_ and rel_dyn_ may also
  // still be null here.
  layout->add_target_dynamic_tags(true, this->got_plt_,
                                  this->plt_ != nullptr ? this->plt_->rel_plt() : nullptr,
                                  this->rel_dyn_, true, false);

  // Copy relocations are only saved during scanning; they are written here, which makes .rel.dyn
  // if it does not yet exist.
  if (this->copy_relocs_.has_saved_relocs())
    this->copy_relocs_.emit_saved_relocs(this->rel_dyn_section(layout));

  // The size covers only the .got.plt header piece as it stands now, not the IRELATIVE or TLS
  // descriptor pieces after it.
  if (this->global_offset_table_ != nullptr)
    static_cast<Sized_symbol<32>*>(this->global_offset_table_)
        ->set_symsize(this->got_plt_->current_data_size());

  // The bounds are still needed in static links whose PLT made no IRELATIVE section, or that have
  // no PLT at all.
  if (doing_static() && (this->plt_ == nullptr || !this->plt_->has_irelative_section()))
    {
      // Start-up code looks for the IRELATIVE relocations between these,
      // also when there are none.
      Program_segment* seg = layout->lookup_segment(elf::PT_LOAD, elf::PF_W, 0);
      // Both symbols sit at offset 0 from the start of the writable PT_LOAD segment, so they are
      // equal and bound an empty range; without such a segment neither is defined.
      if (seg != nullptr)
        for (const char* name : { "__rel_iplt_start", "__rel_iplt_end" })
          symtab->define_in_output_segment(name, nullptr, 5, seg, 0, 0, elf::STT_NOTYPE,
                                           elf::STB_GLOBAL, elf::STV_HIDDEN, 0,
                                           anchor_segment_start, true);
    }
}

namespace
{

// The Intel MCU selector is made second, so it is searched first.
Target_selector_i386_nacl target_selector_i386;
Target_selector_iamcu target_selector_iamcu;

} // namespace

} // namespace quarn
