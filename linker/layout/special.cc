// The sections that describe the output itself: .symtab, .strtab and
// .shstrtab, and for dynamic links .dynsym, .dynstr, the hash tables, the
// version sections, .interp and .dynamic with its tags.
#include <cstring>
#include <set>
#include <string>

#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/incremental/build-id-digests.h"
#include "linker/incremental/incremental.h"
#include "linker/input/dynobj.h"
#include "linker/input/object.h"
#include "linker/input/version-sections.h"
#include "linker/layout/layout.h"
#include "linker/output/dynamic.h"
#include "linker/output/output.h"
#include "linker/output/reloc.h"
#include "linker/output/segment.h"
#include "linker/reloc/target.h"
#include "linker/script/script.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

namespace
{

// Symbol entry size and symbol table alignment of the link's class.
void
symbol_entry_shape(int* entry_size, uint64_t* align)
{
  // Only the 32- and 64-bit classes are handled. Any other size reaches quarn_unreachable, so
  // callers can use both outputs without checking them.
  switch (link_parameters->target().get_size())
    {
    case 32:
      *entry_size = elf::Elf_sizes<32>::sym_size;
      *align = 4;
      break;
    case 64:
      *entry_size = elf::Elf_sizes<64>::sym_size;
      *align = 8;
      break;
    default:
      quarn_unreachable();
    }
}

// The section that holds OD, or null when it has not been placed.
const Output_section*
placed_section(const Output_data* od)
{
  // Returns the section that contains OD, not OD itself. Callers test it to see whether OD was
  // placed, and use it for the address and size tags.
  return od == nullptr ? nullptr : od->containing_section();
}

} // namespace

// Creates .dynamic in the RELRO area and defines the hidden local _DYNAMIC symbol at offset 0 of
// it. A static link, or a .dynamic dropped by choose_output_section, leaves dynamic_section_,
// dynamic_symbol_ and dynamic_data_ unset. The later methods test these before adding tags. The
// symbol's size is filled in later by set_dynamic_symbol_size, once the tag list is final.
void
Output_layout::make_dynamic_section(Global_symbol_table* symtab)
{
  if (link_parameters->doing_static_link())
    return;
  Output_section* os = this->choose_output_section(nullptr, ".dynamic", elf::SHT_DYNAMIC,
                                                   elf::SHF_ALLOC | elf::SHF_WRITE, false,
                                                   PLACE_RELRO, true, false, false);
  if (os == nullptr)
    return;
  this->dynamic_section_ = os;
  this->dynamic_symbol_ = symtab->define_in_output_data("_DYNAMIC", nullptr, defined_by_linker,
                                                        os, 0, 0, elf::STT_OBJECT,
                                                        elf::STB_LOCAL, elf::STV_HIDDEN, 0,
                                                        false, false);
  // The tag data interns its string operands in dynpool_. That is the same pool that
  // create_dynamic_symtab turns into .dynstr, so DT_NEEDED, DT_SONAME and the run path strings end
  // up there.
  this->dynamic_data_ = new Output_data_dynamic(&this->dynpool_);
  os->append_section_data(this->dynamic_data_);
}

// Numbers the dynamic symbols in ELF order: entry 0, then the output section symbols, then each
// relocatable object's locals, then the globals. It then reserves the .dynsym space and creates
// .dynstr and the hash tables, adding their tags to .dynamic when it exists. *plocal_dynamic_count
// receives the local count, which includes entry 0. set_dynsym_indexes fills the forced-local
// count and the list of dynamic globals.
void
Output_layout::create_dynamic_symtab(const Input_object_list* input_objects,
                                     Global_symbol_table* symtab, Output_section** pdynstr,
                                     unsigned int* plocal_dynamic_count,
                                     unsigned int* pforced_local_dynamic_count,
                                     std::vector<Global_symbol*>* pdynamic_symbols,
                                     Output_versions* versions)
{
  int symsize;
  uint64_t align;
  symbol_entry_shape(&symsize, &align);
  const General_options& options = link_parameters->options();

  // Entry 0 is the null symbol; section symbols come first.
  unsigned int index = 1;
  for (Output_section* os : this->section_list_)
    {
      // -1U marks an output section that gets no .dynsym entry.
      if (os->needs_dynsym_index())
        os->set_dynsym_index(index++);
      else
        os->set_dynsym_index(-1U);
    }

  // Records each object's first local index in relobj order. set_local_dynsym_offsets later walks
  // the same list in the same order and expects exactly one entry per object.
  this->h22_local_dynsym_first_.clear();
  for (auto p = input_objects->relobj_begin(); p != input_objects->relobj_end(); ++p)
    {
      this->h22_local_dynsym_first_.push_back(index);
      // The call returns the next free index. An object with no dynamic locals therefore leaves
      // index unchanged, and its recorded first index equals the next object's.
      index = (*p)->assign_local_dynsym_indexes(index);
    }
  // Worked example: entry 0, three section symbols and two object locals give local_count = 1 + 3
  // + 2 = 6.
  unsigned int local_count = index;
  *plocal_dynamic_count = local_count;

  // The globals follow the locals. The returned index is the total number of .dynsym entries,
  // forced locals included.
  index = symtab->set_dynsym_indexes(index, pforced_local_dynamic_count, pdynamic_symbols,
                                     &this->dynpool_, versions);

  Output_section* dynsym = this->choose_output_section(nullptr, ".dynsym", elf::SHT_DYNSYM,
                                                       elf::SHF_ALLOC, false,
                                                       PLACE_DYNAMIC_TABLES, false, false,
                                                       false);
  if (dynsym != nullptr)
    {
      // Only space is reserved here; the entries are written later. For example, 40 entries in a
      // 64-bit link take 40 * 24 = 960 bytes, aligned to 8.
      Output_section_data* data
        = new Output_data_fixed_space(static_cast<uint64_t>(index) * symsize, align,
                                      "** dynsym");
      dynsym->append_section_data(data);
      // sh_info of a symbol table is one past the last local. Forced-local globals are counted as
      // locals here, so they occupy the slots just after the object locals.
      dynsym->set_info(local_count + *pforced_local_dynamic_count);
      dynsym->set_entsize(symsize);
      dynsym->set_addralign(align);
      this->dynsym_section_ = dynsym;
    }

  Output_data_dynamic* const odyn = this->dynamic_data_;
  if (odyn != nullptr)
    {
      if (dynsym != nullptr)
        {
          odyn->add_section_address(elf::DT_SYMTAB, dynsym);
          odyn->add_number(elf::DT_SYMENT, static_cast<uint32_t>(symsize));
        }
      else
        report_error(_("the output has a .dynamic section but its .dynsym section was "
                       "discarded"));
    }

  // Once there are SHN_LORESERVE or more allocated sections, a section index no longer fits in
  // st_shndx. The extended index table then holds one 4-byte word per .dynsym entry, for all index
  // entries.
  if (dynsym != nullptr && this->allocated_section_count() >= elf::SHN_LORESERVE)
    {
      Output_symtab_xindex* xindex = new Output_symtab_xindex(index);
      Output_section* os = this->add_data_to_section(".dynsym_shndx", elf::SHT_SYMTAB_SHNDX,
                                                     elf::SHF_ALLOC, xindex,
                                                     PLACE_DYNAMIC_TABLES, false);
      if (os != nullptr)
        {
          this->dynsym_xindex_ = xindex;
          os->set_link_section(dynsym);
          os->set_addralign(4);
          os->set_entsize(4);
          // set_after_input_sections and any_postprocessing_sections_ together defer writing this
          // table until after the input sections.
          os->set_after_input_sections();
          this->any_postprocessing_sections_ = true;
        }
    }

  // .dynstr is built from dynpool_, the pool also given to set_dynsym_indexes, to the dynamic tag
  // data and to the version builders. Its link ties both .dynsym and .dynamic to it.
  Output_section* dynstr = this->add_data_to_section(".dynstr", elf::SHT_STRTAB, elf::SHF_ALLOC,
                                                     new Output_data_strtab(&this->dynpool_),
                                                     PLACE_DYNAMIC_TABLES, false);
  this->h22_dynstr_section_ = dynstr;
  if (dynstr != nullptr)
    {
      if (dynsym != nullptr)
        dynsym->set_link_section(dynstr);
      if (this->dynamic_section_ != nullptr)
        this->dynamic_section_->set_link_section(dynstr);
      if (odyn != nullptr)
        {
          odyn->add_section_address(elf::DT_STRTAB, dynstr);
          odyn->add_section_size(elf::DT_STRSZ, dynstr);
        }
    }

  const int size = link_parameters->target().get_size();
  // unhashed counts the leading entries that the hash builders leave out: entry 0, the section
  // symbols, the object locals and the forced locals. For example, 6 locals plus 2 forced locals
  // gives 8.
  const unsigned int unhashed = local_count + *pforced_local_dynamic_count;
  // The .gnu.hash builder reorders the symbols, so it runs first; a target
  // that numbers its dynamic symbols itself gets none.
  const char* hash_style = link_parameters->target().uses_own_dynsym_order()
                               ? "sysv"
                               : options.hash_style();
  // Every style other than "sysv" builds .gnu.hash here. With "both", the .hash built below then
  // hashes the already reordered symbol list.
  if (strcmp(hash_style, "sysv") != 0)
    {
      unsigned char* contents = nullptr;
      unsigned int length = 0;
      Dynobj::create_gnu_hash_table(*pdynamic_symbols, unhashed, &contents, &length);
      // The buffer from the builder becomes the section's contents unchanged. Its alignment
      // follows the symbol table's: 4 or 8.
      Output_section_data* data = new Output_data_const_buffer(contents, length, align,
                                                               "** hash");
      Output_section* os = this->add_data_to_section(".gnu.hash", elf::SHT_GNU_HASH,
                                                     elf::SHF_ALLOC, data,
                                                     PLACE_DYNAMIC_TABLES, false);
      if (os != nullptr)
        {
          if (dynsym != nullptr)
            os->set_link_section(dynsym);
          // Only 32-bit links set an entry size. In 64-bit .gnu.hash the bloom filter words are 8
          // bytes while the buckets and chains are 4, so no single entry size fits.
          if (size == 32)
            os->set_entsize(4);
          if (odyn != nullptr)
            odyn->add_section_address(elf::DT_GNU_HASH, os);
        }
    }
  // "sysv" and "both" get the classic .hash table, so "both" produces two tables and both
  // DT_GNU_HASH and DT_HASH.
  if (strcmp(hash_style, "sysv") == 0 || strcmp(hash_style, "both") == 0)
    {
      unsigned char* contents = nullptr;
      unsigned int length = 0;
      Dynobj::create_elf_hash_table(*pdynamic_symbols, unhashed, &contents, &length);
      Output_section_data* data = new Output_data_const_buffer(contents, length, align,
                                                               "** hash");
      Output_section* os = this->add_data_to_section(".hash", elf::SHT_HASH, elf::SHF_ALLOC,
                                                     data, PLACE_DYNAMIC_TABLES, false);
      if (os != nullptr)
        {
          if (dynsym != nullptr)
            os->set_link_section(dynsym);
          // hash_entry_size is given in bits. A value of 32 therefore gives sh_entsize 4, and 64
          // gives 8.
          os->set_entsize(link_parameters->target().hash_entry_size() / 8);
          if (odyn != nullptr)
            odyn->add_section_address(elf::DT_HASH, os);
        }
    }

  *pdynstr = dynstr;
}

// Adds the allocated .interp section holding the program interpreter path. A path set in the
// options wins over the target's default. Calling this twice, or having no path from either
// source, is treated as unreachable.
void
Output_layout::create_interp(const Target* target)
{
  if (this->interp_segment_ != nullptr)
    quarn_unreachable();
  const char* path = link_parameters->options().dynamic_linker();
  if (path == nullptr)
    path = target->default_dynamic_linker();
  if (path == nullptr)
    quarn_unreachable();
  // Adding 1 to strlen keeps the terminating NUL in the contents. For example, a 27-character path
  // becomes 28 bytes at alignment 1.
  Output_section_data* data = new Output_data_const(std::string(path, strlen(path) + 1), 1);
  this->add_data_to_section(".interp", elf::SHT_PROGBITS, elf::SHF_ALLOC, data, PLACE_INTERP,
                            false);
}

// Adds the PT_DYNAMIC segment and most of the tags that come from inputs and options. These are
// DT_NEEDED, DT_SONAME, DT_INIT/DT_FINI, the init/fini array tags, the run path, the filter tags,
// DT_TEXTREL and DT_FLAGS/DT_FLAGS_1. The text relocation check reads segment_list_ or per-section
// relocation state, so its answer depends on what the segments and relocations hold when this
// runs. When there is no .dynamic data, only the segment step can happen.
void
Output_layout::fill_dynamic_section(const Input_object_list* input_objects,
                                    const Global_symbol_table* symtab)
{
  // With a PHDRS clause, the script's segment list is used and no PT_DYNAMIC segment is made here.
  if (!this->has_phdrs_clause() && this->dynamic_section_ != nullptr)
    {
      Program_segment* segment = this->make_output_segment(elf::PT_DYNAMIC,
                                                           elf::PF_R | elf::PF_W);
      segment->add_output_section_to_nonload(this->dynamic_section_, elf::PF_R | elf::PF_W);
    }

  Output_data_dynamic* const odyn = this->dynamic_data_;
  if (odyn == nullptr)
    return;
  const General_options& options = link_parameters->options();

  // DT_NEEDED tags follow the order of the shared object list. An as-needed library that was never
  // marked needed gets no tag.
  for (auto p = input_objects->dynobj_begin(); p != input_objects->dynobj_end(); ++p)
    {
      Dynobj* dynobj = *p;
      if (dynobj->as_needed() && !dynobj->is_needed())
        continue;
      odyn->add_dynamic_string(elf::DT_NEEDED, dynobj->soname());
    }

  // Only shared outputs get DT_SONAME, and an empty soname adds no tag.
  if (options.shared() && options.soname() != nullptr && options.soname()[0] != '\0')
    odyn->add_dynamic_string(elf::DT_SONAME, options.soname());

  // DT_INIT and DT_FINI only name symbols defined in this link. An empty name, an unknown or
  // undefined symbol, or one defined by a shared object adds no tag and reports nothing.
  auto add_init_fini = [symtab, odyn](const char* name, int32_t tag) {
    if (name == nullptr || name[0] == '\0')
      return;
    const Global_symbol* sym = symtab->find_symbol(name, nullptr);
    if (sym != nullptr && sym->is_defined() && !sym->is_from_dynobj())
      odyn->add_symbol_value(tag, sym);
  };
  add_init_fini(options.init(), elf::DT_INIT);
  add_init_fini(options.fini(), elf::DT_FINI);

  // Each section of an array type adds its own address and size pair, so two SHT_INIT_ARRAY
  // sections would give two DT_INIT_ARRAY tags.
  for (const Output_section* os : this->section_list_)
    {
      switch (os->type())
        {
        case elf::SHT_INIT_ARRAY:
          odyn->add_section_address(elf::DT_INIT_ARRAY, os);
          odyn->add_section_size(elf::DT_INIT_ARRAYSZ, os);
          break;
        case elf::SHT_FINI_ARRAY:
          odyn->add_section_address(elf::DT_FINI_ARRAY, os);
          odyn->add_section_size(elf::DT_FINI_ARRAYSZ, os);
          break;
        case elf::SHT_PREINIT_ARRAY:
          odyn->add_section_address(elf::DT_PREINIT_ARRAY, os);
          odyn->add_section_size(elf::DT_PREINIT_ARRAYSZ, os);
          break;
        default:
          break;
        }
    }

  // Directories are joined with ':' in first-seen order and repeats are dropped: "/a", "/b", "/a"
  // gives "/a:/b". New dtags select DT_RUNPATH; otherwise the tag is DT_RPATH.
  if (!options.rpath().empty())
    {
      std::string rpath;
      std::set<std::string> seen;
      for (const auto& dir : options.rpath())
        {
          const std::string& name = dir.name();
          if (!seen.insert(name).second)
            continue;
          if (!rpath.empty())
            rpath += ':';
          rpath += name;
        }
      odyn->add_dynamic_string(options.enable_new_dtags() ? elf::DT_RUNPATH : elf::DT_RPATH,
                               rpath.c_str());
    }

  // A text relocation here means a dynamic relocation inside read-only loaded data. Without a
  // SECTIONS clause, the segments are checked for a PT_LOAD without PF_W. With one, each section
  // with SHF_ALLOC and without SHF_WRITE is checked. The scan stops at the first hit.
  bool have_textrel = false;
  if (!this->has_sections_clause())
    {
      for (const Program_segment* segment : this->segment_list_)
        if (segment->type() == elf::PT_LOAD && (segment->flags() & elf::PF_W) == 0
            && segment->any_data_has_dynamic_relocs())
          {
            have_textrel = true;
            break;
          }
    }
  else
    {
      for (const Output_section* os : this->section_list_)
        if ((os->flags() & elf::SHF_ALLOC) != 0 && (os->flags() & elf::SHF_WRITE) == 0
            && os->has_dynamic_relocs())
          {
            have_textrel = true;
            break;
          }
    }

  // An empty filter name adds no DT_FILTER tag. Each auxiliary name adds its own DT_AUXILIARY tag,
  // in option order.
  if (options.filter() != nullptr && options.filter()[0] != '\0')
    odyn->add_dynamic_string(elf::DT_FILTER, options.filter());
  for (const std::string& name : options.auxiliary())
    odyn->add_dynamic_string(elf::DT_AUXILIARY, name.c_str());

  uint32_t flags = 0;
  // Text relocations add both DT_TEXTREL and DF_TEXTREL. If text() is set, the same condition is
  // reported as an error. Otherwise it is a warning, and only for shared outputs with
  // warn_shared_textrel on.
  if (have_textrel)
    {
      odyn->add_number(elf::DT_TEXTREL, 0);
      flags |= elf::DF_TEXTREL;
      if (options.text())
        report_error(_("read-only segment has dynamic relocations"));
      else if (options.warn_shared_textrel() && options.shared())
        report_warning(_("shared library text segment is not shareable"));
    }
  if (options.shared() && this->has_static_tls())
    flags |= elf::DF_STATIC_TLS;
  if (options.origin())
    flags |= elf::DF_ORIGIN;
  // Symbolic binding is only marked when no dynamic list was given. In that case both DT_SYMBOLIC
  // and DF_SYMBOLIC are added.
  if (options.Bsymbolic() && !options.have_dynamic_list())
    {
      odyn->add_number(elf::DT_SYMBOLIC, 0);
      flags |= elf::DF_SYMBOLIC;
    }
  if (options.now())
    flags |= elf::DF_BIND_NOW;
  // DT_FLAGS is added only when at least one bit was set, so a plain link carries no empty flags
  // tag.
  if (flags != 0)
    odyn->add_number(elf::DT_FLAGS, flags);

  uint32_t flags_1 = 0;
  if (options.global())
    flags_1 |= elf::DF_1_GLOBAL;
  if (options.initfirst())
    flags_1 |= elf::DF_1_INITFIRST;
  if (options.interpose())
    flags_1 |= elf::DF_1_INTERPOSE;
  if (options.loadfltr())
    flags_1 |= elf::DF_1_LOADFLTR;
  if (options.nodefaultlib())
    flags_1 |= elf::DF_1_NODEFLIB;
  if (options.nodelete())
    flags_1 |= elf::DF_1_NODELETE;
  if (options.nodlopen())
    flags_1 |= elf::DF_1_NOOPEN;
  if (options.nodump())
    flags_1 |= elf::DF_1_NODUMP;
  // INITFIRST, NODELETE and NOOPEN are kept only for shared outputs. The mask runs after they are
  // set and before ORIGIN, NOW and GROUP are added, so those three survive in every output.
  if (!options.shared())
    flags_1 &= ~(elf::DF_1_INITFIRST | elf::DF_1_NODELETE | elf::DF_1_NOOPEN);
  if (options.origin())
    flags_1 |= elf::DF_1_ORIGIN;
  if (options.now())
    flags_1 |= elf::DF_1_NOW;
  if (options.Bgroup())
    flags_1 |= elf::DF_1_GROUP;
  if (flags_1 != 0)
    odyn->add_number(elf::DT_FLAGS_1, flags_1);
}

// Called by a target with its PLT GOT, PLT relocation and dynamic relocation data. Each group of
// tags is added only when its data has been placed in an output section. use_rel chooses the REL
// tag family over RELA. Nothing happens when the link has no .dynamic data.
void
Output_layout::add_target_dynamic_tags(bool use_rel, const Output_data* plt_got,
                                       const Output_data* plt_rel, const Output_data* dyn_rel,
                                       bool add_debug, bool dynrel_includes_plt)
{
  Output_data_dynamic* const odyn = this->dynamic_data_;
  if (odyn == nullptr)
    return;

  // DT_PLTGOT gets the address of the data itself. The relocation tags below use the address and
  // size of the whole containing section.
  if (placed_section(plt_got) != nullptr)
    odyn->add_section_address(elf::DT_PLTGOT, plt_got);

  const Output_section* plt_os = placed_section(plt_rel);
  if (plt_os != nullptr)
    {
      odyn->add_section_size(elf::DT_PLTRELSZ, plt_os);
      odyn->add_section_address(elf::DT_JMPREL, plt_os);
      odyn->add_number(elf::DT_PLTREL, use_rel ? elf::DT_REL : elf::DT_RELA);
    }

  const Output_section* dyn_os = placed_section(dyn_rel);
  // With dynrel_includes_plt, DT_REL(A) also covers the PLT relocations. For example, a 480-byte
  // .rela.dyn and a 240-byte .rela.plt give DT_RELASZ sized from both, with DT_RELA at .rela.dyn.
  // Without a placed .rela.dyn, DT_RELA points at .rela.plt and takes its size.
  if (dyn_os != nullptr || (dynrel_includes_plt && plt_os != nullptr))
    {
      odyn->add_section_address(use_rel ? elf::DT_REL : elf::DT_RELA,
                                dyn_os != nullptr ? dyn_os : plt_os);
      const int32_t size_tag = use_rel ? elf::DT_RELSZ : elf::DT_RELASZ;
      if (dyn_os != nullptr && plt_os != nullptr && dynrel_includes_plt)
        odyn->add_section_size(size_tag, dyn_os, plt_os);
      else if (dyn_os != nullptr)
        odyn->add_section_size(size_tag, dyn_os);
      else
        odyn->add_section_size(size_tag, plt_os);

      // These are the ELF Rel and Rela record sizes: 8 and 12 bytes for 32-bit links, 16 and 24
      // for 64-bit.
      uint32_t entsize;
      switch (link_parameters->target().get_size())
        {
        case 32:
          entsize = use_rel ? 8 : 12;
          break;
        case 64:
          entsize = use_rel ? 16 : 24;
          break;
        default:
          quarn_unreachable();
        }
      odyn->add_number(use_rel ? elf::DT_RELENT : elf::DT_RELAENT, entsize);

      // A relative count tag is added only with combreloc, a placed dyn_rel and a non-zero count.
      // The dynamic_cast yields null for data that is not Output_data_reloc_generic, and then no
      // count tag is written.
      if (link_parameters->options().combreloc() && dyn_os != nullptr)
        {
          const Output_data_reloc_generic* relocs
            = dynamic_cast<const Output_data_reloc_generic*>(dyn_rel);
          if (relocs != nullptr && relocs->relative_reloc_count() != 0)
            odyn->add_number(use_rel ? elf::DT_RELCOUNT : elf::DT_RELACOUNT,
                             relocs->relative_reloc_count());
        }
    }

  // DT_DEBUG is a zero-valued slot. It is never added to shared outputs.
  if (add_debug && !link_parameters->options().shared())
    odyn->add_number(elf::DT_DEBUG, 0);
}

// Lets a target add a numeric tag of its own. It does nothing in links without .dynamic data.
void
Output_layout::add_target_dynamic_value(int32_t tag, uint32_t value)
{
  if (this->dynamic_data_ != nullptr)
    this->dynamic_data_->add_number(tag, value);
}

// Wraps a builder's buffer as an allocated, 4-aligned section, links it to dynstr when given, and
// stores the entry count in sh_info. It also adds the address and count tags. A discarded section
// adds neither section settings nor tags.
void
Output_layout::add_version_section(const char* name, uint32_t type, unsigned char* contents,
                                   size_t length, unsigned int entries, const char* map_name,
                                   int32_t address_tag, int32_t count_tag,
                                   const Output_section* dynstr)
{
  Output_section* os
    = this->add_data_to_section(name, type, elf::SHF_ALLOC,
                                new Output_data_const_buffer(contents, length, 4, map_name),
                                PLACE_DYNAMIC_TABLES, false);
  if (os == nullptr)
    return;
  if (dynstr != nullptr)
    os->set_link_section(const_cast<Output_section*>(dynstr));
  os->set_info(entries);
  Output_data_dynamic* const odyn = this->dynamic_data_;
  if (odyn != nullptr)
    {
      odyn->add_section_address(address_tag, os);
      odyn->add_number(count_tag, entries);
    }
}

// Returns early when there are no version definitions and no version needs, so no .gnu.version is
// created. Otherwise it dispatches on the link's size and byte order to the matching
// build_version_sections instantiation.
void
Output_layout::create_version_sections(Output_versions* versions,
                                       const Global_symbol_table* symtab,
                                       unsigned int local_symcount,
                                       const std::vector<Global_symbol*>& dynamic_symbols,
                                       const Output_section* dynstr)
{
  if (!versions->any_defs() && !versions->any_needs())
    return;
  for_link_size_and_endianness(*link_parameters, [&](auto size, auto big_endian) {
    this->build_version_sections<decltype(size)::value, decltype(big_endian)::value>(
        versions, symtab, local_symcount, dynamic_symbols, dynstr);
  });
}

// Builds .gnu.version first, with 2-byte entries linked to .dynsym, and adds DT_VERSYM. It then
// builds .gnu.version_d and .gnu.version_r only when definitions or needs exist. All three
// builders intern their strings in dynpool_.
template<int size, bool big_endian>
void
Output_layout::build_version_sections(Output_versions* versions,
                                      const Global_symbol_table* symtab,
                                      unsigned int local_symcount,
                                      const std::vector<Global_symbol*>& dynamic_symbols,
                                      const Output_section* dynstr)
{
  Output_data_dynamic* const odyn = this->dynamic_data_;
  // The builders hand over buffers made with new[]; the output data keeps
  // them until the link ends.
  unsigned char* contents = nullptr;
  unsigned int length = 0;
  versions->symbol_section_contents<size, big_endian>(symtab, &this->dynpool_, local_symcount,
                                                      dynamic_symbols, &contents, &length);
  Output_section* vsec
    = this->add_data_to_section(".gnu.version", elf::SHT_GNU_versym, elf::SHF_ALLOC,
                                new Output_data_const_buffer(contents, length, 2,
                                                             "** versions"),
                                PLACE_DYNAMIC_TABLES, false);
  if (vsec != nullptr)
    {
      vsec->set_entsize(2);
      if (this->dynsym_section_ != nullptr)
        vsec->set_link_section(this->dynsym_section_);
      if (odyn != nullptr)
        odyn->add_section_address(elf::DT_VERSYM, vsec);
    }

  if (versions->any_defs())
    {
      unsigned int entries = 0;
      // contents and length are reset before each builder, so the previous section's buffer is not
      // passed along when a builder leaves them untouched.
      contents = nullptr;
      length = 0;
      versions->def_section_contents<size, big_endian>(&this->dynpool_, &contents, &length,
                                                       &entries);
      this->add_version_section(".gnu.version_d", elf::SHT_GNU_verdef, contents, length,
                                entries, "** version defs", elf::DT_VERDEF, elf::DT_VERDEFNUM,
                                dynstr);
    }

  if (versions->any_needs())
    {
      unsigned int entries = 0;
      contents = nullptr;
      length = 0;
      versions->need_section_contents<size, big_endian>(&this->dynpool_, &contents, &length,
                                                        &entries);
      this->add_version_section(".gnu.version_r", elf::SHT_GNU_verneed, contents, length,
                                entries, "** version refs", elf::DT_VERNEED,
                                elf::DT_VERNEEDNUM, dynstr);
    }
}

// Fixes the size of the .dynamic tag list, then sets _DYNAMIC's st_size to that size. Any tag
// added after finalize_data_size would not be counted, so this belongs after the last tag. For
// example, 30 tags in a 64-bit link at 16 bytes each give 480.
void
Output_layout::set_dynamic_symbol_size(const Global_symbol_table* symtab)
{
  if (this->dynamic_data_ == nullptr)
    return;
  this->dynamic_data_->finalize_data_size();
  if (this->dynamic_symbol_ == nullptr)
    return;
  uint64_t dynamic_size = this->dynamic_data_->data_size();
  switch (link_parameters->target().get_size())
    {
    case 32:
      // 32-bit symbols store a 32-bit size, so the value is narrowed.
      symtab->get_sized_symbol<32>(this->dynamic_symbol_)
          ->set_symsize(static_cast<uint32_t>(dynamic_size));
      break;
    case 64:
      symtab->get_sized_symbol<64>(this->dynamic_symbol_)->set_symsize(dynamic_size);
      break;
    default:
      quarn_unreachable();
    }
}

// Numbers .symtab the same way as .dynsym: entry 0, section symbols, each object's locals, then
// the globals through symtab->finalize. finalize is also given where the dynamic globals start in
// .dynsym and how many there are. Unless everything is stripped, it then creates .symtab,
// .symtab_shndx when needed, and .strtab. It places .symtab in the file and moves *poff past it.
void
Output_layout::create_symtab_sections(const Input_object_list* input_objects,
                                      Global_symbol_table* symtab, unsigned int shnum,
                                      int64_t* poff, unsigned int local_dynamic_count)
{
  int symsize;
  uint64_t align;
  symbol_entry_shape(&symsize, &align);

  // Entry 0 is the null symbol; then the section symbols and every
  // object's locals.
  int64_t off = symsize;
  unsigned int index = 1;
  for (Output_section* os : this->section_list_)
    {
      if (os->needs_symtab_index())
        {
          os->set_symtab_index(index++);
          off += symsize;
        }
      else
        os->set_symtab_index(-1U);
    }
  for (auto p = input_objects->relobj_begin(); p != input_objects->relobj_end(); ++p)
    {
      // finalize_local_symbols writes the object's locals starting at off and returns the next
      // free index. The byte offset then advances by the number of entries the object took.
      unsigned int next = (*p)->finalize_local_symbols(index, static_cast<uint64_t>(off), symtab);
      off += static_cast<int64_t>(next - index) * symsize;
      index = next;
    }
  unsigned int local_symcount = index;
  // Each entry i must sit at i * symsize. For example, 7 locals in a 32-bit link end at 7 * 16 =
  // 112.
  if (off != static_cast<int64_t>(local_symcount) * symsize)
    quarn_unreachable();

  int64_t dynoff = 0;
  size_t dyncount = 0;
  // dynoff is the file offset where the dynamic globals begin, after the local dynamic entries,
  // and dyncount is how many globals follow. For example, a 960-byte .dynsym with 6 locals of 24
  // bytes gives local_part 144 and dyncount (960 - 144) / 24 = 34.
  if (this->dynsym_section_ != nullptr)
    {
      uint64_t local_part = static_cast<uint64_t>(local_dynamic_count) * symsize;
      dynoff = this->dynsym_section_->offset() + static_cast<int64_t>(local_part);
      uint64_t data_size = this->dynsym_section_->data_size();
      if (data_size < local_part || (data_size - local_part) % symsize != 0)
        quarn_unreachable();
      dyncount = (data_size - local_part) / symsize;
    }

  // finalize returns the new end offset of the table, globals included, and may update the sh_info
  // value through symtab_info.
  unsigned int symtab_info = local_symcount;
  off = symtab->finalize(off, dynoff, local_dynamic_count, dyncount, &this->sympool_,
                         &symtab_info);

  // Without .symtab the globals are not written at all.
  if (link_parameters->options().strip_all())
    {
      // When stripping all symbols, the globals' offset is set to 0 and no .symtab, .symtab_shndx
      // or .strtab section is created.
      symtab->set_symtab_offset(0);
      return;
    }

  // The name offsets are fixed here, after finalize received sympool_ and before .strtab is
  // created from that pool.
  this->sympool_.assign_offsets();

  const char* symtab_name = this->namepool_.intern(".symtab", false, nullptr);
  Output_section* osymtab = this->create_output_section(symtab_name, elf::SHT_SYMTAB, 0,
                                                        PLACE_UNRANKED, false);
  osymtab->append_section_data(new Output_data_fixed_space(static_cast<uint64_t>(off), align,
                                                           "** symtab"));
  this->symtab_section_ = osymtab;

  // The extended index table has one 4-byte slot per .symtab entry, off / symsize of them. Like
  // the .dynsym table, it is written after the input sections.
  if (shnum >= elf::SHN_LORESERVE - 1)
    {
      const char* name = this->namepool_.intern(".symtab_shndx", false, nullptr);
      Output_section* os = this->create_output_section(name, elf::SHT_SYMTAB_SHNDX, 0,
                                                       PLACE_UNRANKED, false);
      Output_symtab_xindex* xindex
        = new Output_symtab_xindex(static_cast<size_t>(off / symsize));
      os->append_section_data(xindex);
      os->set_link_section(osymtab);
      os->set_addralign(4);
      os->set_entsize(4);
      os->set_after_input_sections();
      this->symtab_xindex_ = xindex;
      this->any_postprocessing_sections_ = true;
    }

  const char* strtab_name = this->namepool_.intern(".strtab", false, nullptr);
  Output_section* ostrtab = this->create_output_section(strtab_name, elf::SHT_STRTAB, 0,
                                                        PLACE_UNRANKED, false);
  Output_data_strtab* strtab_data = new Output_data_strtab(&this->sympool_);
  ostrtab->append_section_data(strtab_data);
  // A string pool seeded from a previous output is recorded in previous_string_tables_ along with
  // its strtab data.
  if (this->sympool_.started_from_previous())
    this->previous_string_tables_.push_back(strtab_data);

  // A full link places .symtab at the next aligned offset: *poff 0x1234 with align 8 gives 0x1238.
  // An incremental update instead takes off bytes from free_list_, where -1 means no block was
  // found.
  int64_t symtab_off;
  if (!link_parameters->incremental_update_requested())
    symtab_off = static_cast<int64_t>(align_address(static_cast<uint64_t>(*poff), align));
  else
    {
      symtab_off = this->free_list_.allocate(off, align, *poff);
      if (symtab_off == -1)
        report_update_failure(_("out of patch space for symbol table; relink with "
                                "--incremental-full"));
      if (link_parameters->is_debugging_enabled(DEBUG_INCREMENTAL))
        link_diagnostics()->emit_debug("create_symtab_sections: %08lx %08lx .symtab",
                   static_cast<unsigned long>(symtab_off), static_cast<unsigned long>(off));
    }

  // The globals start right after the locals in the file. For example, 0x1238 + 7 * 16 = 0x12a8.
  symtab->set_symtab_offset(symtab_off + static_cast<int64_t>(local_symcount) * symsize);
  // .symtab is not allocated, so its address is 0 unless one was already set.
  if (!osymtab->is_address_valid())
    osymtab->set_address(0);
  osymtab->set_file_offset(symtab_off);
  osymtab->finalize_data_size();
  osymtab->set_link_section(ostrtab);
  osymtab->set_info(symtab_info);
  osymtab->set_entsize(symsize);
  osymtab->set_addralign(align);
  // *poff only grows. A block reused inside the existing file by an incremental update leaves it
  // unchanged.
  if (symtab_off + off > *poff)
    *poff = symtab_off + off;
}

// Gives each relocatable object the file offset of its first local .dynsym entry, using the
// indexes recorded by create_dynamic_symtab. It needs .dynsym's file offset already set, and the
// same relobj list in the same order. For example, offset 0x300, first index 4 and 24-byte entries
// give 0x300 + 96 = 0x360.
void
Output_layout::set_local_dynsym_offsets(const Input_object_list* input_objects)
{
  if (this->dynsym_section_ == nullptr)
    return;
  int symsize;
  uint64_t align;
  symbol_entry_shape(&symsize, &align);
  (void)align;
  // Each object's locals start at the first index it was given.
  uint64_t base = static_cast<uint64_t>(this->dynsym_section_->offset());
  size_t i = 0;
  for (auto p = input_objects->relobj_begin(); p != input_objects->relobj_end(); ++p, ++i)
    {
      if (i >= this->h22_local_dynsym_first_.size())
        quarn_unreachable();
      (*p)->set_local_dynsym_offset(base
                                    + static_cast<uint64_t>(this->h22_local_dynsym_first_[i])
                                          * symsize);
    }
}

// Creates .shstrtab from namepool_, the pool that section names such as .symtab and .strtab are
// interned into. When debug section compression is anything other than "none", the table is
// written after the input sections.
Output_section*
Output_layout::create_section_name_table()
{
  const char* name = this->namepool_.intern(".shstrtab", false, nullptr);
  Output_section* os = this->create_output_section(name, elf::SHT_STRTAB, 0, PLACE_UNRANKED,
                                                   false);
  if (strcmp(link_parameters->options().compress_debug_sections(), "none") != 0)
    os->set_after_input_sections();
  os->append_section_data(new Output_data_strtab(&this->namepool_));
  return os;
}

// Adds the incremental-link sections: four typed sections filled from incremental_inputs_, plus
// their string table. The first, the inputs section, is the link target of the other three and is
// itself linked to the string table. Build-id digests are then added with the inputs section and
// file_size. incremental_inputs_ must already exist, or the call is treated as unreachable.
void
Output_layout::create_incremental_info_sections(Global_symbol_table* symtab, int64_t file_size)
{
  Incremental_input_list* incremental = this->incremental_inputs_;
  if (incremental == nullptr)
    quarn_unreachable();
  incremental->create_data_sections(symtab);
  const bool is_64 = link_parameters->target().get_size() == 64;

  // The four typed sections depend on the final symbol table, GOT and PLT,
  // so they are laid out and written after the input sections.
  struct Spec
  {
    const char* name;
    uint32_t type;
    Output_section_data* data;
    uint64_t entsize;
  };
  // The relocation entries are 16 bytes in 32-bit links and 24 bytes in 64-bit links. The symtab
  // section uses 4-byte entries, while inputs and got_plt get entsize 0.
  const Spec specs[] = {
    { ".norv_incremental_inputs", SHT_INCREMENTAL_INPUTS, incremental->inputs_data(), 0 },
    { ".norv_incremental_symtab", SHT_INCREMENTAL_SYMTAB, incremental->symtab_data(), 4 },
    { ".norv_incremental_relocs", SHT_INCREMENTAL_RELOCS, incremental->relocs_data(),
      is_64 ? 24U : 16U },
    { ".norv_incremental_got_plt", SHT_INCREMENTAL_GOT_PLT, incremental->got_plt_data(), 0 },
  };
  Output_section* inputs_os = nullptr;
  for (const Spec& spec : specs)
    {
      const char* name = this->namepool_.intern(spec.name, false, nullptr);
      Output_section* os = this->create_output_section(name, spec.type, 0, PLACE_UNRANKED,
                                                       false);
      os->append_section_data(spec.data);
      os->set_entsize(spec.entsize);
      os->set_after_input_sections();
      // The first section created in the spec order becomes inputs_os, so the inputs entry must
      // stay first in specs.
      if (inputs_os == nullptr)
        inputs_os = os;
      else
        os->set_link_section(inputs_os);
    }

  const char* strtab_name = this->namepool_.intern(".norv_incremental_strtab", false, nullptr);
  Output_section* strtab_os = this->create_output_section(strtab_name, elf::SHT_STRTAB, 0,
                                                         PLACE_UNRANKED, false);
  Output_data_strtab* strings = new Output_data_strtab(incremental->string_pool());
  strtab_os->append_section_data(strings);
  if (incremental->string_pool()->started_from_previous())
    this->previous_string_tables_.push_back(strings);
  // inputs_os is never null here, because specs always holds four entries and the first one sets
  // it.
  inputs_os->set_link_section(strtab_os);
  add_build_id_digests(this, inputs_os, file_size);
}

// Explicit instantiations for the four combinations of class and byte order that
// create_version_sections can dispatch to.
template void Output_layout::build_version_sections<32, false>(
    Output_versions*, const Global_symbol_table*, unsigned int,
    const std::vector<Global_symbol*>&, const Output_section*);
template void Output_layout::build_version_sections<32, true>(
    Output_versions*, const Global_symbol_table*, unsigned int,
    const std::vector<Global_symbol*>&, const Output_section*);
template void Output_layout::build_version_sections<64, false>(
    Output_versions*, const Global_symbol_table*, unsigned int,
    const std::vector<Global_symbol*>&, const Output_section*);
template void Output_layout::build_version_sections<64, true>(
    Output_versions*, const Global_symbol_table*, unsigned int,
    const std::vector<Global_symbol*>&, const Output_section*);

} // namespace quarn
