// The MIPS target: its flavours and selectors, the objects it makes, the
// symbols the ABI defines, section finalisation and the ELF header.
#include "linker/targets/mips/mips.h"

#include <cstring>

#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/output-kind.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/attributes.h"
#include "linker/core/inputfile.h"
#include "linker/layout/layout.h"
#include "linker/output/segment.h"
#include "linker/symbols/symtab.h"
#include "linker/reloc/copy-relocs.h"
#include "linker/targets/mips/mips-sections.h"

namespace quarn
{

namespace
{

// Builds the fixed properties of one flavour from three switches. NaCl changes the entry symbol,
// text address, common page size, code-segment separation and rodata gap; only 64-bit non-NaCl
// uses the /lib64 dynamic linker. For example, (64, true, false) gives "/lib64/ld.so.1", text at
// 0x400000 and entry "__start".
constexpr Target_traits
make_mips_traits(int size, bool big_endian, bool nacl)
{
  return Target_traits{
    size,                                            // address_size
    big_endian,                                      // big_endian
    elf::EM_MIPS,                                    // machine
    true,                                            // own_symbol_class
    false,                                           // own_resolve
    false,                                           // has_nop_fill
    true,                                            // stack_executable_by_default
    false,                                           // fold_merge_section_refs
    '\0',                                            // wrap_prefix_char
    size == 64 && !nacl ? "/lib64/ld.so.1" : "/lib/ld.so.1", // default_dynamic_linker
    nacl ? 0x20000ULL : 0x400000ULL,                      // default_text_address
    0x10000,                                         // default_max_page_size
    nacl ? 0x10000ULL : 0x1000ULL,                      // default_common_page_size
    nacl,                                            // separate_code_segment
    nacl ? 0x10000000ULL : 0ULL,                        // rodata_gap
    0,                                               // small_common_index
    0,                                               // large_common_index
    0,                                               // small_common_section_flags
    0,                                               // large_common_section_flags
    nullptr,                                         // attributes_section_name
    nullptr,                                         // attributes_vendor
    nacl ? "_start" : "__start",                     // default_entry_symbol
    32,                                              // hash_entry_size
    elf::SHT_PROGBITS,                               // unwind_section_type
  };
}

// Index: (size == 64) * 4 + big_endian * 2 + nacl.
const Target_traits mips_traits[8] = {
  make_mips_traits(32, false, false), make_mips_traits(32, false, true),
  make_mips_traits(32, true, false),  make_mips_traits(32, true, true),
  make_mips_traits(64, false, false), make_mips_traits(64, false, true),
  make_mips_traits(64, true, false),  make_mips_traits(64, true, true),
};

// Matches the table order. For example, 64-bit big-endian NaCl gives 4+2+1 = 7, the last entry,
// and 32-bit little-endian non-NaCl gives 0.
constexpr unsigned int
traits_index(int size, bool big_endian, bool nacl)
{ return (size == 64 ? 4 : 0) + (big_endian ? 2 : 0) + (nacl ? 1 : 0); }

} // namespace

// A null traits pointer selects the non-NaCl table entry for this size and byte order, while
// Target_mips_nacl passes its own entry. The output-wide merge state (attributes, abiflags,
// register masks) starts empty, and merge_object_processor_data fills it from the inputs.
template<int size, bool big_endian>
Target_mips<size, big_endian>::Target_mips(const Target_traits* traits)
  : Sized_target<size, big_endian>(traits != nullptr
                                       ? traits
                                       : &mips_traits[traits_index(size, big_endian, false)]),
    gp_(nullptr), extensions_(), attributes_(), abiflags_(), output_machine_(0),
    has_abiflags_(false), entry_is_compressed_(false), have_reginfo_(false), gprmask_(0),
    cprmask_{ 0, 0, 0, 0 }
{}

// The target owns the copy-relocation list; deleting it while it is still null does nothing.
template<int size, bool big_endian>
Target_mips<size, big_endian>::~Target_mips()
{ delete this->copy_relocs_; }

template<int size, bool big_endian>
Target_mips_nacl<size, big_endian>::Target_mips_nacl()
  : Target_mips<size, big_endian>(&mips_traits[traits_index(size, big_endian, true)])
{}

template<int size, bool big_endian>
typename Target_mips<size, big_endian>::Address
Target_mips<size, big_endian>::gp_value() const
{
  // gp_ stays null until finalisation finds "_gp", so earlier callers get 0.
  if (this->gp_ == nullptr)
    return 0;
  return static_cast<const Sized_symbol<size>*>(this->gp_)->value();
}

// The checks run in order and the first match decides. For example, a protected STT_FUNC in a
// shared output with a dynsym entry and no -Bsymbolic returns protected_function_answer.
template<int size, bool big_endian>
bool
Target_mips<size, big_endian>::symbol_binds_locally(const Global_symbol* sym,
                                                    bool has_dynsym_entry,
                                                    bool protected_function_answer)
{
  // With no symbol at all, the answer is local.
  if (sym == nullptr)
    return true;
  if (sym->visibility() == elf::STV_HIDDEN || sym->visibility() == elf::STV_INTERNAL)
    return true;
  // Definitions in a shared object, and undefined symbols, are resolved outside this output.
  if (sym->is_from_dynobj() || sym->is_undefined())
    return false;
  // Without a dynamic symbol entry, or when forced local, the symbol cannot be preempted.
  if (!has_dynsym_entry || sym->is_forced_local())
    return true;
  // An output that is neither shared nor relocatable keeps its own definitions.
  if (!opts().shared() && !opts().relocatable())
    return true;
  if (opts().Bsymbolic())
    return true;
  // Hidden and internal symbols returned earlier, so only default and protected visibility reach
  // here; default can be preempted.
  if (sym->visibility() == elf::STV_DEFAULT)
    return false;
  // Protected functions are left to the caller's answer, while protected data and other protected
  // types bind locally.
  if (sym->type() == elf::STT_FUNC)
    return protected_function_answer;
  return true;
}

template<int size, bool big_endian>
bool
Target_mips<size, big_endian>::abi_defines_symbol(const Global_symbol* sym) const
{
  const char* name = sym->name();
  // Matching is by exact name; these three names get values from the ABI rather than from an input
  // definition.
  return std::strcmp(name, "__gnu_local_gp") == 0 || std::strcmp(name, "_gp_disp") == 0
         || std::strcmp(name, "___tls_get_addr") == 0;
}

// Input .reginfo and .MIPS.abiflags sections are not copied through, because do_finalize_sections
// writes one merged section of each type.
template<int size, bool big_endian>
bool
Target_mips<size, big_endian>::keeps_section_type(uint32_t type) const
{ return type != elf::SHT_MIPS_REGINFO && type != elf::SHT_MIPS_ABIFLAGS; }

// Every global symbol is created as a Mips_global_symbol so that its stub, PLT and GOT fields
// exist; the arguments are not used.
template<int size, bool big_endian>
Sized_symbol<size>*
Target_mips<size, big_endian>::make_symbol(const char*, elf::Elf_Half, Object*, unsigned int,
                                           uint64_t)
{ return new Mips_global_symbol<size>(); }

template<int size, bool big_endian>
unsigned int
Target_mips<size, big_endian>::reloc_symbol_from_info(const unsigned char* preloc) const
{
  // The 32-bit r_info is the word at offset 4, with the symbol index in its top 24 bits, so
  // 0x00001205 gives 0x12.
  if (size == 32)
    return elf::Swap<32, big_endian>::readval(preloc + 4) >> 8;
  // A MIPS64 relocation entry stores the symbol index as a whole 32-bit word at the start of
  // r_info, at offset 8.
  return elf::Swap<32, big_endian>::readval(preloc + 8);
}

template<int size, bool big_endian>
Output_section*
Target_mips<size, big_endian>::new_output_section_object(const char* name, uint32_t type,
                                                         uint64_t flags)
{
  // Options sections get a class of their own that keeps a pointer to this target; every other
  // type is a plain Output_section.
  if (type == elf::SHT_MIPS_OPTIONS)
    return new Mips_output_section_options<size, big_endian>(name, type, flags, this);
  Output_section* os = new Output_section(name, type, flags);
  // MIPS16 stubs that nothing needs leave their output section after
  // layout: it keeps the list of its input sections to close the gap.
  if (std::strncmp(name, ".mips16.fn", 10) == 0 || std::strncmp(name, ".mips16.call.", 13) == 0)
    os->set_always_keeps_input_sections();
  return os;
}

template<int size, bool big_endian>
template<int osize, bool obig_endian>
Object*
Target_mips<size, big_endian>::make_object(const std::string& name, Input_file* input_file,
                                           off_t offset, const elf::Ehdr<osize, obig_endian>& ehdr)
{
  // A header whose class or byte order differs from the target's is treated as impossible.
  if (osize != size || obig_endian != big_endian)
    quarn_unreachable();
  const int et = ehdr.get_e_type();
  // Relocatable files, and executables used only for their symbols, become Mips_relobj, which must
  // run setup() before it is returned.
  if (et == elf::ET_REL || (et == elf::ET_EXEC && input_file->is_just_symbols()))
    {
      Mips_relobj<osize, obig_endian>* obj
          = new Mips_relobj<osize, obig_endian>(name, input_file, offset, ehdr);
      obj->setup();
      return obj;
    }
  if (et == elf::ET_DYN)
    return this->template make_elf_object_default<osize, obig_endian>(name, input_file, offset,
                                                                       ehdr);
  // Any other ELF type is reported and yields null.
  report_error(_("%s: unsupported ELF file type %d"), name.c_str(), et);
  return nullptr;
}

// Each of the four overloads forwards to make_object, which rejects headers that do not match this
// target.
template<int size, bool big_endian>
Object*
Target_mips<size, big_endian>::do_make_elf_object(const std::string& name,
                                                  Input_file* input_file, off_t offset,
                                                  const elf::Ehdr<32, false>& ehdr)
{ return this->make_object(name, input_file, offset, ehdr); }

template<int size, bool big_endian>
Object*
Target_mips<size, big_endian>::do_make_elf_object(const std::string& name,
                                                  Input_file* input_file, off_t offset,
                                                  const elf::Ehdr<32, true>& ehdr)
{ return this->make_object(name, input_file, offset, ehdr); }

template<int size, bool big_endian>
Object*
Target_mips<size, big_endian>::do_make_elf_object(const std::string& name,
                                                  Input_file* input_file, off_t offset,
                                                  const elf::Ehdr<64, false>& ehdr)
{ return this->make_object(name, input_file, offset, ehdr); }

template<int size, bool big_endian>
Object*
Target_mips<size, big_endian>::do_make_elf_object(const std::string& name,
                                                  Input_file* input_file, off_t offset,
                                                  const elf::Ehdr<64, true>& ehdr)
{ return this->make_object(name, input_file, offset, ehdr); }

// Every attribute tag is given argument type 1.
template<int size, bool big_endian>
int
Target_mips<size, big_endian>::do_attribute_arg_type(int) const
{ return 1; }

// The order matters: first the ISA bit on init/fini and the compressed-entry note, then the
// hash-style check. Next each Mips_relobj is merged into attributes_, abiflags_ and the register
// masks. Only after that are the merged .gnu.attributes, .MIPS.abiflags and .reginfo sections
// built, since they read that merged state. The ABI gp names are then kept out of the symbol
// table, and finalize_dynamic runs last.
template<int size, bool big_endian>
void
Target_mips<size, big_endian>::do_finalize_sections(Output_layout* layout,
                                                    const Input_object_list* input_objects,
                                                    Global_symbol_table* symtab)
{
  const bool relocatable = opts().relocatable();

  // Compressed init and fini functions are entered with the ISA bit set.
  for (const char* name : { opts().init(), opts().fini() })
    {
      // A null option means no init or fini function was given; a name not in the symbol table is
      // skipped.
      Global_symbol* sym = name != nullptr ? symtab->find_symbol(name) : nullptr;
      if (sym != nullptr
          && (mips_st_other_is_mips16(sym->st_other())
              || mips_st_other_is_micromips(sym->st_other())))
        {
          Sized_symbol<size>* sized = static_cast<Sized_symbol<size>*>(sym);
          // Setting bit 0 marks compressed code; for example, 0x400120 becomes 0x400121.
          sized->set_value(sized->value() | 1);
        }
    }

  // Only the flavour's default entry name is looked up; do_adjust_elf_header uses the result to
  // bump e_entry.
  const char* entry = this->default_entry_symbol();
  Global_symbol* entry_sym = symtab->find_symbol(entry);
  if (entry_sym != nullptr
      && (mips_st_other_is_mips16(entry_sym->st_other())
          || mips_st_other_is_micromips(entry_sym->st_other())))
    this->entry_is_compressed_ = true;

  // Only dynamic, non-relocatable links are checked, and only a hash style the user set explicitly
  // is rejected.
  if (!link_parameters->doing_static_link() && !relocatable)
    {
      // The default style stands for what the ABI allows.
      const char* style = opts().hash_style();
      if (opts().user_set_hash_style()
          && (std::strcmp(style, "gnu") == 0 || std::strcmp(style, "both") == 0))
        report_error(_(".gnu.hash is incompatible with the MIPS ABI"));
    }

  for (auto p = input_objects->relobj_begin(); p != input_objects->relobj_end(); ++p)
    {
      // Relocatable objects of other classes are skipped.
      Mips_relobj<size, big_endian>* object = dynamic_cast<Mips_relobj<size, big_endian>*>(*p);
      if (object == nullptr)
        continue;
      // Unneeded MIPS16 stubs are dropped only in a final link, but the merge runs for every
      // object either way.
      if (!relocatable)
        object->discard_mips16_stub_sections(symtab);
      this->merge_object_processor_data(object);
    }

  // The merged attributes section is written only when merging left attributes_ set.
  if (this->attributes_ != nullptr)
    layout->add_data_to_section(".gnu.attributes", elf::SHT_GNU_ATTRIBUTES, 0,
                                new Output_attributes_section_data(*this->attributes_, 1),
                                PLACE_UNRANKED, false);

  if (this->has_abiflags_ && this->abiflags_ != nullptr)
    {
      Output_section* os = layout->add_data_to_section(
          ".MIPS.abiflags", elf::SHT_MIPS_ABIFLAGS, elf::SHF_ALLOC,
          new Mips_output_section_abiflags<size, big_endian>(this->abiflags_.get()),
          PLACE_NOTE_RO, false);
      // The section gets its own PT_MIPS_ABIFLAGS segment only in a final link, and only when the
      // section was actually added.
      if (os != nullptr && !relocatable)
        layout->make_output_segment(elf::PT_MIPS_ABIFLAGS, elf::PF_R)
            ->add_output_section_to_nonload(os, elf::PF_R);
    }

  // Under --gc-sections no merged .reginfo is written.
  if (this->have_reginfo_ && !opts().gc_sections())
    {
      Output_section* os = layout->add_data_to_section(
          ".reginfo", elf::SHT_MIPS_REGINFO, elf::SHF_ALLOC,
          new Mips_output_section_reginfo<size, big_endian>(this, this->gprmask_,
                                                            this->cprmask_),
          PLACE_NOTE_RO, false);
      // As with abiflags, a PT_MIPS_REGINFO segment is made only for an added section in a final
      // link.
      if (os != nullptr && !relocatable)
        layout->make_output_segment(elf::PT_MIPS_REGINFO, elf::PF_R)
            ->add_output_section_to_nonload(os, elf::PF_R);
    }

  // "_gp_disp" and "__gnu_local_gp" stand for values the relocations
  // compute; once those are applied nothing is left to name them (unless
  // the relocations are kept in the output).
  if (!relocatable && !opts().emit_relocs())
    for (const char* name : { "_gp_disp", "__gnu_local_gp" })
      {
        Global_symbol* sym = symtab->find_symbol(name);
        // Only undefined uses that have no index yet are marked no_index, which keeps them out of
        // the output symbol table; defined ones are untouched.
        if (sym != nullptr && sym->is_undefined() && !sym->has_symtab_index())
          sym->set_symtab_index(Global_symbol::no_index);
      }

  this->finalize_dynamic(layout, input_objects, symtab);
}

// After the generic header adjustments, sets EI_ABIVERSION and may bump e_entry. An ET_EXEC with
// copyreloc on, EF_MIPS_CPIC set and EF_MIPS_PIC clear gets 1. A merged FP ABI of 64 or 64A
// overrides that with 3, and everything else gets 0.
template<int size, bool big_endian>
void
Target_mips<size, big_endian>::do_adjust_elf_header(unsigned char* view, int len)
{
  // The view must be exactly one ELF header of this class.
  if (len != elf::Elf_sizes<size>::ehdr_size)
    quarn_unreachable();
  Sized_target<size, big_endian>::do_adjust_elf_header(view, len);

  unsigned char abi_version = 0;
  // e_type is the 16-bit field at offset 16 in both ELF classes.
  const uint16_t e_type = elf::Swap<16, big_endian>::readval(view + 16);
  const uint32_t flags = this->processor_specific_flags();
  if (e_type == elf::ET_EXEC && opts().copyreloc() && (flags & elf::EF_MIPS_CPIC) != 0
      && (flags & elf::EF_MIPS_PIC) == 0)
    abi_version = 1;
  if (this->abiflags_ != nullptr
      && (this->abiflags_->fp_abi == MIPS_FP_ABI_64 || this->abiflags_->fp_abi == MIPS_FP_ABI_64A))
    abi_version = 3;
  view[elf::EI_ABIVERSION] = abi_version;

  if (this->entry_is_compressed_)
    {
      // e_entry sits at offset 24 in both ELF32 and ELF64 and is size bits wide; adding 1 sets the
      // ISA bit, so 0x400200 becomes 0x400201.
      const int entry_offset = 24;
      typedef elf::Swap<size, big_endian> Addr;
      Addr::writeval(view + entry_offset, Addr::readval(view + entry_offset) + 1);
    }
}

// Explicit instantiation of the four plain flavours and the four NaCl flavours, so the template
// definitions in this file are emitted here.
template class Target_mips<32, false>;
template class Target_mips<32, true>;
template class Target_mips<64, false>;
template class Target_mips<64, true>;
template class Target_mips_nacl<32, false>;
template class Target_mips_nacl<32, true>;
template class Target_mips_nacl<64, false>;
template class Target_mips_nacl<64, true>;

namespace
{

// Built in this order, each going to the head of the selector list.
struct Mips_selectors
{
  // Each member is the NaCl selector built around the plain selector of the same size and byte
  // order.
  Target_selector_mips_nacl<32, true> elf32_be;
  Target_selector_mips_nacl<32, false> elf32_le;
  Target_selector_mips_nacl<64, true> elf64_be;
  Target_selector_mips_nacl<64, false> elf64_le;
};

// The single instance, whose static construction builds the four selectors.
Mips_selectors mips_selectors;

} // namespace

} // namespace quarn
