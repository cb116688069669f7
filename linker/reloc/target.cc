/*
 * Supplies the out-of-line defaults of the backend interface: Target's page-size and
 * common-section lookups, checked byte-view helpers, local-label and unsafe-pointer tests and the
 * ELF object factory, plus Sized_target's constructor check, r_info decoding and OS/ABI header
 * patch. Page sizes come from link_parameters' options once they are valid, else from the
 * Target_traits record. Hooks that a backend must override before using end in quarn_unreachable,
 * so calling one that was not overridden is an internal error. The explicit instantiations at the
 * end supply the Sized_target members for the four size and byte-order pairs, because their
 * definitions exist only here.
 */
#include "linker/reloc/target.h"

#include <cstring>

#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/dynobj.h"
#include "linker/input/object.h"
#include "linker/output/output.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

int64_t
plt_entry_index_of(const Global_symbol* sym, unsigned int first, unsigned int entry_size)
{
  // Returns -1 when there is no PLT offset, when entry_size is 0 (which would divide by zero) or
  // when the offset lies before FIRST (unsigned subtraction would wrap). For example, first 16,
  // entry_size 16 and offset 48 give (48 - 16) / 16 = 2.
  if (!sym->has_plt_offset() || entry_size == 0 || sym->plt_offset() < first)
    return -1;
  return (sym->plt_offset() - first) / entry_size;
}

uint64_t
Target::small_common_section_flags() const
{
  // An index of 0 means the traits define no small common section, so asking for its flags is an
  // internal error.
  if (this->traits_->small_common_index == 0)
    quarn_unreachable();
  return this->traits_->small_common_section_flags;
}

uint64_t
Target::large_common_section_flags() const
{
  if (this->traits_->large_common_index == 0)
    quarn_unreachable();
  return this->traits_->large_common_section_flags;
}

uint64_t
Target::effective_max_page_size() const
{
  // Options are read only once they are valid, so a target asked before parsing gets the traits
  // value; a value of 0 means the option was not given.
  if (link_parameters->options_valid())
    {
      uint64_t value = link_parameters->options().max_page_size();
      if (value != 0)
        return value;
    }
  return this->traits_->default_max_page_size;
}

uint64_t
Target::effective_common_page_size() const
{
  uint64_t value = 0;
  if (link_parameters->options_valid())
    value = link_parameters->options().common_page_size();
  if (value == 0)
    value = this->traits_->default_common_page_size;
  // The result is clamped to the max page size: -z common-page-size=0x10000 with a max of 0x1000
  // yields 0x1000.
  uint64_t max = this->effective_max_page_size();
  return value < max ? value : max;
}

void
Target::set_view_to_nop(unsigned char* view, uint64_t view_size, int64_t offset,
                        uint64_t length) const
{
  // The bounds are checked as length > view_size - offset, not offset + length, so huge values
  // cannot wrap. For example, view_size 16, offset 12 and length 8 fails because 8 > 4.
  if (offset < 0 || static_cast<uint64_t>(offset) > view_size
      || length > view_size - static_cast<uint64_t>(offset))
    quarn_unreachable();
  if (this->has_nop_fill())
    {
      // A target with nop fill must override do_code_fill and return at least LENGTH bytes,
      // because memcpy copies exactly LENGTH from the string.
      std::string fill = this->do_code_fill(length);
      std::memcpy(view + offset, fill.data(), length);
    }
  else
    std::memset(view + offset, 0, length);
}

bool
Target::view_matches(const unsigned char* view, uint64_t view_size, uint64_t offset,
                     const void* bytes, uint64_t length) const
{
  // The check uses the same wrap-free bounds as set_view_to_nop, but an out-of-range request
  // yields false instead of an internal error.
  return (offset <= view_size && length <= view_size - offset
          && std::memcmp(view + offset, bytes, length) == 0);
}

std::string
Target::do_code_fill(size_t) const
{
  quarn_unreachable();
}

// The default gives the whole PLT as the FDE's range and ignores the output view.
void
Target::do_plt_fde_location(const Output_data* plt, unsigned char*, uint64_t* address,
                            off_t* length) const
{
  // Both must be set already; the accessors check it.
  *address = plt->address();
  *length = static_cast<off_t>(plt->data_size());
}

bool
Target::is_local_label(const char* name) const
{
  // Short-circuit evaluation stops at the terminator, so short names are never read past their
  // end. ".L12" and "..x" count as local here.
  if (name[0] == '.' && (name[1] == 'L' || name[1] == '.'))
    return true;
  // This matches names starting with "_.L_"; each byte is tested only if the one before it
  // matched.
  if (name[0] == '_' && name[1] == '.' && name[2] == 'L' && name[3] == '_')
    return true;
  return false;
}

unsigned int
Target::do_reloc_symbol_index(void*, unsigned int) const
{
  quarn_unreachable();
}

uint64_t
Target::do_reloc_addend(void*, unsigned int, uint64_t) const
{
  quarn_unreachable();
}

int64_t
Target::do_tls_offset_for_local(const Relobj*, unsigned int, unsigned int) const
{
  quarn_unreachable();
}

int64_t
Target::do_tls_offset_for_global(Global_symbol*, unsigned int) const
{
  quarn_unreachable();
}

// Each length argument equals its prefix's length. Any other section, including unknown ones, is
// treated as possibly holding unsafe pointers.
bool
Target::do_section_may_hold_unsafe_pointers(const char* name) const
{
  // Vtables, construction vtables and unwind data take function addresses
  // without calling them through a pointer that could be compared.
  return !(name_has_prefix(name, ".rodata._ZTV", 12)
           || name_has_prefix(name, ".data.rel.ro._ZTV", 17)
           || name_has_prefix(name, ".rodata._ZTC", 12)
           || name_has_prefix(name, ".data.rel.ro._ZTC", 17)
           || name_has_prefix(name, ".eh_frame", 9));
}

uint64_t
Target::do_ehframe_datarel_base() const
{
  quarn_unreachable();
}

bool
Target::is_non_split_callee(const Global_symbol* called, const unsigned char*,
                            const unsigned char*, uint64_t) const
{
  // By default, any callee of symbol type STT_FUNC needs the split-stack fix; the relocation and
  // view arguments are ignored.
  return global_symbol_type(called) == elf::STT_FUNC;
}

// exchange returns the previous value, so only the first caller reports the error. FROM and TO are
// left untouched, so the call is not rewritten.
void
Target::fix_split_stack_call(Relobj* object, unsigned int, uint64_t, uint64_t,
                             const unsigned char*, size_t, unsigned char*, uint64_t,
                             std::string*, std::string*) const
{
  // Relocation tasks of several objects may get here at once.
  if (!this->split_stack_reported_.exchange(true))
    report_error(_("linker does not include stack split support required by %s"),
                 object->name().c_str());
}

template<int size, bool big_endian>
Object*
Target::make_elf_object_default(const std::string& name, Input_file* input_file, off_t offset,
                                const elf::Ehdr<size, big_endian>& ehdr)
{
  int et = ehdr.get_e_type();
  // An ET_EXEC file is loaded as a relocatable object only when the input is just-symbols; any
  // other executable falls through to the error.
  if (et == elf::ET_REL || (et == elf::ET_EXEC && input_file->is_just_symbols()))
    {
      Sized_relobj_file<size, big_endian>* obj
        = new Sized_relobj_file<size, big_endian>(name, input_file, offset, ehdr);
      // A relocatable object gets setup(), while a shared object at 501 gets only initial_setup();
      // the two classes prepare themselves differently.
      obj->setup();
      return obj;
    }
  else if (et == elf::ET_DYN)
    {
      Sized_dynobj<size, big_endian>* obj
        = new Sized_dynobj<size, big_endian>(name, input_file, offset, ehdr);
      obj->initial_setup();
      return obj;
    }
  // Other types, such as ET_CORE, are reported and yield null, which callers must handle.
  report_error(_("%s: unsupported ELF file type %d"), name.c_str(), et);
  return nullptr;
}

// Each of the four overloads forwards to the template with its own size and byte order, so a
// backend can replace a single ELF class.
Object*
Target::do_make_elf_object(const std::string& name, Input_file* input_file, off_t offset,
                           const elf::Ehdr<32, false>& ehdr)
{
  return this->make_elf_object_default<32, false>(name, input_file, offset, ehdr);
}

Object*
Target::do_make_elf_object(const std::string& name, Input_file* input_file, off_t offset,
                           const elf::Ehdr<32, true>& ehdr)
{
  return this->make_elf_object_default<32, true>(name, input_file, offset, ehdr);
}

Object*
Target::do_make_elf_object(const std::string& name, Input_file* input_file, off_t offset,
                           const elf::Ehdr<64, false>& ehdr)
{
  return this->make_elf_object_default<64, false>(name, input_file, offset, ehdr);
}

Object*
Target::do_make_elf_object(const std::string& name, Input_file* input_file, off_t offset,
                           const elf::Ehdr<64, true>& ehdr)
{
  return this->make_elf_object_default<64, true>(name, input_file, offset, ehdr);
}

Output_section*
Target::new_output_section_object(const char* name, uint32_t type, uint64_t flags)
{
  return new Output_section(name, type, flags);
}

bool
Target::can_relax_sections() const
{
  return link_parameters->options().relax();
}

unsigned int
Target::do_set_dynsym_indexes(std::vector<Global_symbol*>*, unsigned int,
                              std::vector<Global_symbol*>*, String_pool*, Versions*,
                              Global_symbol_table*) const
{
  quarn_unreachable();
}

uint64_t
Target::do_dynamic_tag_custom_value(int64_t) const
{
  quarn_unreachable();
}

// Sized_target.

template<int size, bool big_endian>
Sized_target<size, big_endian>::Sized_target(const Target_traits* traits)
  : Target(traits)
{
  // The traits must describe the same class and byte order as the template; a 64-bit traits record
  // given to Sized_target<32, false> fails here.
  if (traits->address_size != size || traits->big_endian != big_endian)
    quarn_unreachable();
}

// These defaults through apply_relocation serve backends that never use the hook; reaching one
// means a caller used a hook the backend did not override.
template<int size, bool big_endian>
Sized_symbol<size>*
Sized_target<size, big_endian>::make_symbol(const char*, elf::Elf_Half, Object*, unsigned int,
                                            uint64_t)
{
  quarn_unreachable();
}

template<int size, bool big_endian>
bool
Sized_target<size, big_endian>::resolve(Global_symbol*, const unsigned char*, Object*,
                                        const char*)
{
  quarn_unreachable();
}

template<int size, bool big_endian>
Output_data_got_base*
Sized_target<size, big_endian>::init_got_plt_for_update(Global_symbol_table*, Output_layout*,
                                                        unsigned int, unsigned int)
{
  quarn_unreachable();
}

template<int size, bool big_endian>
void
Sized_target<size, big_endian>::reserve_local_got_entry(unsigned int, Relobj*, unsigned int,
                                                        unsigned int)
{
  quarn_unreachable();
}

template<int size, bool big_endian>
void
Sized_target<size, big_endian>::reserve_global_got_entry(unsigned int, Global_symbol*,
                                                         unsigned int)
{
  quarn_unreachable();
}

template<int size, bool big_endian>
void
Sized_target<size, big_endian>::register_global_plt_entry(Global_symbol_table*,
                                                          Output_layout*, unsigned int,
                                                          Global_symbol*)
{
  quarn_unreachable();
}

template<int size, bool big_endian>
void
Sized_target<size, big_endian>::emit_copy_reloc(Global_symbol_table*, Sized_symbol<size>*,
                                                Output_section*, uint64_t)
{
  quarn_unreachable();
}

template<int size, bool big_endian>
void
Sized_target<size, big_endian>::add_kept_dynamic_reloc(Output_layout*, Relobj*, unsigned int,
                                                       Output_section*, uint64_t, unsigned int,
                                                       Global_symbol*, uint64_t)
{
  quarn_unreachable();
}

template<int size, bool big_endian>
void
Sized_target<size, big_endian>::apply_relocation(const Relocate_context<size, big_endian>*,
                                                 uint64_t, unsigned int, int64_t,
                                                 const Global_symbol*, unsigned char*,
                                                 Address, uint64_t)
{
  quarn_unreachable();
}

template<int size, bool big_endian>
unsigned int
Sized_target<size, big_endian>::reloc_symbol_from_info(const unsigned char* preloc) const
{
  // r_info follows r_offset in both REL and RELA entries.
  typedef typename elf::Elf_types<size>::Elf_WXword Info;
  // r_offset is size / 8 bytes long (4 in ELF32, 8 in ELF64), so r_info starts at that offset.
  // elf_r_sym then takes its symbol field as the ELF standard defines it.
  Info info = elf::Swap<size, big_endian>::readval(preloc + size / 8);
  return elf::elf_r_sym<size>(info);
}

template<int size, bool big_endian>
void
Sized_target<size, big_endian>::do_adjust_elf_header(unsigned char* view, int len)
{
  // An OS/ABI of 0 leaves the header as written, and the length is checked only when patching. For
  // example, a target given set_osabi(9) gets 9 at EI_OSABI.
  uint32_t osabi = this->osabi();
  if (osabi == 0)
    return;
  if (len != elf::Elf_sizes<size>::ehdr_size)
    quarn_unreachable();
  view[elf::EI_OSABI] = static_cast<unsigned char>(osabi);
}

// These instantiations supply the member definitions above to other translation units, which see
// only their declarations.
template class Sized_target<32, false>;
template class Sized_target<32, true>;
template class Sized_target<64, false>;
template class Sized_target<64, true>;

} // namespace quarn
