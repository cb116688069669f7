// Symbols the link defines itself: relative to output data or segments, as
// constants, the built-in array and segment bounds, copy-relocated
// shared-object symbols, command-line undefined symbols and the
// garbage-collection roots named on the command line.
#include <cstring>

#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/dynobj.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/output/output.h"
#include "linker/output/segment.h"
#include "linker/reloc/target.h"
#include "linker/script/script.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

namespace
{

// A sentinel meaning no table slot was inserted for the new record.
const size_t no_entry = static_cast<size_t>(-1);

// The built-in section-relative symbols.
const Linker_symbol_in_section builtin_section_symbols[] = {
  { "__preinit_array_start", ".preinit_array", 0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL,
    elf::STV_HIDDEN, 0, false, true },
  { "__preinit_array_end", ".preinit_array", 0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL,
    elf::STV_HIDDEN, 0, true, true },
  { "__init_array_start", ".init_array", 0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL,
    elf::STV_HIDDEN, 0, false, true },
  { "__init_array_end", ".init_array", 0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_HIDDEN,
    0, true, true },
  { "__fini_array_start", ".fini_array", 0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL,
    elf::STV_HIDDEN, 0, false, true },
  { "__fini_array_end", ".fini_array", 0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_HIDDEN,
    0, true, true },
  { "__stack", ".stack", 0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_DEFAULT, 0, false,
    true },
};

// These are the ELF values of PT_LOAD, PF_X and PF_W, used in the segment rows below.
const uint32_t pt_load = 1;
const uint32_t pf_x = 1;
const uint32_t pf_w = 2;

// The built-in segment-relative symbols.
const Linker_symbol_in_segment builtin_segment_symbols[] = {
  { "__executable_start", pt_load, 0, 0, 0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL,
    elf::STV_DEFAULT, 0, anchor_segment_start, true },
  { "__ehdr_start", pt_load, 0, 0, 0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_HIDDEN, 0,
    anchor_segment_start, true },
  { "etext", pt_load, pf_x, pf_w, 0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_DEFAULT, 0,
    anchor_segment_end, true },
  { "_etext", pt_load, pf_x, pf_w, 0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_DEFAULT, 0,
    anchor_segment_end, true },
  { "__etext", pt_load, pf_x, pf_w, 0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_DEFAULT, 0,
    anchor_segment_end, true },
  { "_edata", pt_load, pf_w, 0, 0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_DEFAULT, 0,
    anchor_zero_fill_start, false },
  { "edata", pt_load, pf_w, 0, 0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_DEFAULT, 0,
    anchor_zero_fill_start, true },
  { "__bss_start", pt_load, pf_w, 0, 0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_DEFAULT, 0,
    anchor_zero_fill_start, false },
  { "_end", pt_load, pf_w, 0, 0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_DEFAULT, 0,
    anchor_segment_end, false },
  { "end", pt_load, pf_w, 0, 0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_DEFAULT, 0,
    anchor_segment_end, true },
};

// A symbol is treated as undefined either because it has no defining origin, or because it comes
// from an object with ordinary section index 0.
bool
is_undefined_for_special(const Global_symbol* sym)
{
  if (sym->origin() == origin_undefined)
    return true;
  if (sym->origin() != origin_object)
    return false;
  bool is_ordinary;
  unsigned int shndx = sym->shndx(&is_ordinary);
  return is_ordinary && shndx == 0;
}

} // namespace

// This is true only when the version script matches the name and marks it non-global.
bool
Global_symbol_table::script_says_local(const char* name) const
{
  std::string version;
  bool is_global = false;
  return this->version_script_.get_symbol_version(name, &version, &is_global) && !is_global;
}

// Callers use this when the existing record is kept and the new one goes unused.
void
Global_symbol_table::discard_spare_record(Global_symbol* sym)
{
  // Records live until the table goes; a spare one only gives back its GOT
  // list.
  sym->got_offsets_.clear();
}

// Makes a new record for a linker-defined symbol and reports any record it collides with through
// *poldsym. With only_if_ref, no slot is inserted: the symbol must already exist and be undefined,
// or come from a shared object (in a regular object too, or not hidden). Otherwise the name, and a
// version if present, are interned and a slot is inserted. A version from the script also takes
// the unversioned default slot when it is free or holds a versioned record. When an unversioned
// definition already sits there, that definition is returned as old with *pkeep_new set.
template<int size, bool big_endian>
Sized_symbol<size>*
Global_symbol_table::define_special_symbol(const char** pname, const char** pversion,
                                           bool only_if_ref, unsigned char visibility,
                                           Sized_symbol<size>** poldsym, bool* pkeep_new,
                                           bool is_forced_local)
{
  *poldsym = nullptr;
  *pkeep_new = false;

  // A version the script gives to the name.
  const char* script_version = nullptr;
  Key script_version_key = 0;
  // The script is consulted only for a symbol that is not forced local and has no explicit
  // version. Its version is used only when the script marks the name global.
  if (!is_forced_local && *pversion == nullptr && !this->version_script_.empty())
    {
      bool is_global = false;
      const char* v = nullptr;
      if (this->version_from_script(*pname, &v, &script_version_key, &is_global) && is_global
          && v != nullptr)
        script_version = v;
    }

  Global_symbol* old = nullptr;
  size_t index = no_entry;
  size_t default_index = no_entry;
  bool default_is_new = false;
  bool link_default = false;
  if (only_if_ref)
    {
      const char* lookup_version = script_version != nullptr ? script_version : *pversion;
      old = this->find_symbol(*pname, lookup_version);
      // If the script's version finds nothing, the plain name is tried next.
      if (old == nullptr && script_version != nullptr)
        old = this->find_symbol(*pname, nullptr);
      if (old == nullptr)
        return nullptr;
      bool hidden = visibility == elf::STV_INTERNAL || visibility == elf::STV_HIDDEN;
      if (!is_undefined_for_special(old)
          && !(old->is_from_dynobj() && (!hidden || old->in_reg())))
        return nullptr;
      *pname = old->name();
      *pversion = script_version != nullptr ? script_version : old->version();
    }
  else
    {
      Key name_key;
      *pname = this->namepool_.intern(*pname, true, &name_key);
      Key version_key = 0;
      if (script_version != nullptr)
        {
          *pversion = script_version;
          version_key = script_version_key;
        }
      else if (*pversion != nullptr)
        *pversion = this->namepool_.intern(*pversion, true, &version_key);

      bool is_new;
      // Example: the script gives foo version V1 and no foo exists. Both the foo@V1 slot and the
      // unversioned foo slot are new, and both end up pointing at the new record.
      index = this->insert_entry(name_key, version_key, &is_new);
      if (script_version != nullptr)
        default_index = this->insert_entry(name_key, 0, &default_is_new);
      if (!is_new)
        {
          old = this->entries_[index].symbol;
          if (old == nullptr)
            quarn_unreachable();
          // An existing slot is never overwritten; the new record only feeds a possible override
          // of old.
          index = no_entry;
          if (script_version != nullptr)
            {
              // The existing record becomes the default version when the
              // unversioned name is free; an unversioned definition there
              // is left as it is.
              if (default_is_new)
                {
                  this->entries_[default_index].symbol = old;
                  old->set_is_default();
                }
            }
          default_index = no_entry;
        }
      else
        {
          if (this->entries_[index].symbol != nullptr)
            quarn_unreachable();
          if (script_version != nullptr)
            {
              if (default_is_new)
                link_default = true;
              else
                {
                  Global_symbol* d = this->entries_[default_index].symbol;
                  if (d != nullptr && d->has_version())
                    link_default = true;
                  else
                    {
                      old = d;
                      *pkeep_new = true;
                    }
                }
            }
        }
    }

  // The new record; linker-made records are few, so each is its own
  // allocation, owned by the table.
  Sized_symbol<size>* sym;
  if (link_parameters->target().own_symbol_class())
    {
      // A target with its own symbol class builds the record. On failure, any slots inserted above
      // are removed so the table holds no empty entries.
      sym = link_parameters->sized_target<size, big_endian>()->make_symbol(*pname, 0, nullptr, 0, 0);
      if (sym == nullptr)
        {
          if (index != no_entry)
            {
              if (link_default && default_is_new)
                this->remove_entry(default_index);
              this->remove_entry(index);
            }
          return nullptr;
        }
    }
  else
    sym = new Sized_symbol<size>();
  // The table keeps every record made here in its per-size owned list.
  if constexpr (size == 32)
    this->owned_32_.push_back(sym);
  else
    this->owned_64_.push_back(sym);

  if (index != no_entry)
    {
      this->entries_[index].symbol = sym;
      if (link_default)
        this->entries_[default_index].symbol = sym;
    }
  else if (old == nullptr)
    quarn_unreachable();
  if (old != nullptr)
    *poldsym = this->get_sized_symbol<size>(old);
  return sym;
}

template<int size>
Sized_symbol<size>*
Global_symbol_table::make_special_record(const char** pname, const char** pversion,
                                         bool only_if_ref, unsigned char visibility,
                                         Sized_symbol<size>** poldsym, bool* pkeep_new,
                                         bool is_forced_local)
{
  // This only selects the byte-order instantiation, since the record layout is chosen per target.
  if (link_parameters->target().is_big_endian())
    return this->define_special_symbol<size, true>(pname, pversion, only_if_ref, visibility,
                                                   poldsym, pkeep_new, is_forced_local);
  return this->define_special_symbol<size, false>(pname, pversion, only_if_ref, visibility,
                                                  poldsym, pkeep_new, is_forced_local);
}

template<int size>
Global_symbol*
Global_symbol_table::do_define_in_output_data(const char* name, const char* version,
                                              int origin, Output_data* od, uint64_t value,
                                              uint64_t symsize, unsigned char type,
                                              unsigned char binding, unsigned char visibility,
                                              unsigned char nonvis, bool offset_is_from_end,
                                              bool only_if_ref)
{
  Sized_symbol<size>* old;
  bool keep_new;
  // The binding is passed as the forced-local flag, so a local symbol skips the version-script
  // lookup.
  Sized_symbol<size>* sym
    = this->make_special_record<size>(&name, &version, only_if_ref, visibility, &old, &keep_new,
                                      binding == elf::STB_LOCAL);
  // A null means an only_if_ref symbol nobody references, or a record the target failed to make.
  if (sym == nullptr)
    return nullptr;
  sym->setup_in_output_data(name, version, od, value, symsize, type, binding, visibility,
                            nonvis, offset_is_from_end, origin == defined_by_linker);
  bool local = binding == elf::STB_LOCAL || this->script_says_local(name);
  // A fresh record is demoted when local; otherwise a versioned one becomes the default version.
  if (old == nullptr)
    {
      if (local)
        this->demote_to_local(sym);
      else if (sym->has_version())
        sym->set_is_default();
      return sym;
    }
  if (this->should_override_with_special(old, type, static_cast<Definition_origin>(origin)))
    this->override_with_special(old, sym);
  // The new record took its own versioned slot beside an unversioned definition, so both stay.
  if (keep_new)
    return sym;
  // Here the old record is demoted only when the linker itself defines the symbol. The new record
  // is discarded, and the old one goes back to the caller, carrying the special definition only
  // when it was overridden.
  if (origin == defined_by_linker && local)
    this->demote_to_local(old);
  this->discard_spare_record(sym);
  return old;
}

template<int size>
Global_symbol*
Global_symbol_table::do_define_in_output_segment(const char* name, const char* version,
                                                 int origin, Program_segment* segment,
                                                 uint64_t value, uint64_t symsize,
                                                 unsigned char type, unsigned char binding,
                                                 unsigned char visibility, unsigned char nonvis,
                                                 Segment_anchor anchor, bool only_if_ref)
{
  Sized_symbol<size>* old;
  bool keep_new;
  Sized_symbol<size>* sym
    = this->make_special_record<size>(&name, &version, only_if_ref, visibility, &old, &keep_new,
                                      binding == elf::STB_LOCAL);
  if (sym == nullptr)
    return nullptr;
  sym->setup_in_output_segment(name, version, segment, value, symsize, type, binding,
                               visibility, nonvis, anchor, origin == defined_by_linker);
  bool local = binding == elf::STB_LOCAL || this->script_says_local(name);
  if (old == nullptr)
    {
      if (local)
        this->demote_to_local(sym);
      else if (sym->has_version())
        sym->set_is_default();
      return sym;
    }
  if (this->should_override_with_special(old, type, static_cast<Definition_origin>(origin)))
    this->override_with_special(old, sym);
  if (keep_new)
    return sym;
  // Unlike the output-data case, the old record is demoted whenever the symbol is local, whatever
  // the origin.
  if (local)
    this->demote_to_local(old);
  this->discard_spare_record(sym);
  return old;
}

template<int size>
Global_symbol*
Global_symbol_table::do_define_as_constant(const char* name, const char* version, int origin,
                                           uint64_t value, uint64_t symsize, unsigned char type,
                                           unsigned char binding, unsigned char visibility,
                                           unsigned char nonvis, bool only_if_ref,
                                           bool force_override)
{
  Sized_symbol<size>* old;
  bool keep_new;
  Sized_symbol<size>* sym
    = this->make_special_record<size>(&name, &version, only_if_ref, visibility, &old, &keep_new,
                                      binding == elf::STB_LOCAL);
  if (sym == nullptr)
    return nullptr;
  sym->setup_as_constant(name, version, value, symsize, type, binding, visibility, nonvis,
                         origin == defined_by_linker);
  if (old == nullptr)
    {
      // A version-definition symbol: its version is its own name.
      if (sym->has_version() && sym->version() == sym->name() && value == 0)
        return sym;
      if (binding == elf::STB_LOCAL || this->script_says_local(name))
        this->demote_to_local(sym);
      else if (sym->has_version())
        sym->set_is_default();
      return sym;
    }
  // force_override applies the new definition without asking should_override_with_special.
  if (force_override
      || this->should_override_with_special(old, type, static_cast<Definition_origin>(origin)))
    this->override_with_special(old, sym);
  if (keep_new)
    return sym;
  if (binding == elf::STB_LOCAL || this->script_says_local(name))
    this->demote_to_local(old);
  this->discard_spare_record(sym);
  return old;
}

Global_symbol*
Global_symbol_table::define_in_output_data(const char* name, const char* version, int origin,
                                           Output_data* od, uint64_t value, uint64_t symsize,
                                           unsigned char type, unsigned char binding,
                                           unsigned char visibility, unsigned char nonvis,
                                           bool offset_is_from_end, bool only_if_ref)
{
  // Only 32- and 64-bit targets are handled; the same dispatch follows for segments and constants.
  switch (link_parameters->target().get_size())
    {
    case 32:
      return this->do_define_in_output_data<32>(name, version, origin, od, value, symsize, type,
                                                binding, visibility, nonvis, offset_is_from_end,
                                                only_if_ref);
    case 64:
      return this->do_define_in_output_data<64>(name, version, origin, od, value, symsize, type,
                                                binding, visibility, nonvis, offset_is_from_end,
                                                only_if_ref);
    default:
      quarn_unreachable();
    }
}

Global_symbol*
Global_symbol_table::define_in_output_segment(const char* name, const char* version,
                                              int origin, Program_segment* segment,
                                              uint64_t value, uint64_t symsize,
                                              unsigned char type, unsigned char binding,
                                              unsigned char visibility, unsigned char nonvis,
                                              Segment_anchor anchor, bool only_if_ref)
{
  switch (link_parameters->target().get_size())
    {
    case 32:
      return this->do_define_in_output_segment<32>(name, version, origin, segment, value,
                                                   symsize, type, binding, visibility, nonvis,
                                                   anchor, only_if_ref);
    case 64:
      return this->do_define_in_output_segment<64>(name, version, origin, segment, value,
                                                   symsize, type, binding, visibility, nonvis,
                                                   anchor, only_if_ref);
    default:
      quarn_unreachable();
    }
}

Global_symbol*
Global_symbol_table::define_as_constant(const char* name, const char* version, int origin,
                                        uint64_t value, uint64_t symsize, unsigned char type,
                                        unsigned char binding, unsigned char visibility,
                                        unsigned char nonvis, bool only_if_ref,
                                        bool force_override)
{
  switch (link_parameters->target().get_size())
    {
    case 32:
      return this->do_define_as_constant<32>(name, version, origin, value, symsize, type,
                                             binding, visibility, nonvis, only_if_ref,
                                             force_override);
    case 64:
      return this->do_define_as_constant<64>(name, version, origin, value, symsize, type,
                                             binding, visibility, nonvis, only_if_ref,
                                             force_override);
    default:
      quarn_unreachable();
    }
}

void
Global_symbol_table::define_symbols_in_sections(const Output_layout* layout, int count,
                                                const Linker_symbol_in_section* rows,
                                                bool only_if_ref)
{
  for (int i = 0; i < count; ++i)
    {
      const Linker_symbol_in_section& row = rows[i];
      // A row is only-if-referenced when the row or the caller asks for it.
      bool if_ref = only_if_ref || row.only_if_ref;
      Output_section* os = layout->lookup_section_by_name(row.output_section);
      // When the section is absent, the symbol is still defined, as the constant 0 with the row's
      // other attributes, so references to it resolve.
      if (os != nullptr)
        this->define_in_output_data(row.name, nullptr, defined_by_linker, os, row.value,
                                    row.size, row.type, row.binding, row.visibility, row.nonvis,
                                    row.offset_is_from_end, if_ref);
      else
        this->define_as_constant(row.name, nullptr, defined_by_linker, 0, row.size, row.type,
                                 row.binding, row.visibility, row.nonvis, if_ref, false);
    }
}

void
Global_symbol_table::define_symbols_in_segments(const Output_layout* layout, int count,
                                                const Linker_symbol_in_segment* rows,
                                                bool only_if_ref)
{
  for (int i = 0; i < count; ++i)
    {
      const Linker_symbol_in_segment& row = rows[i];
      bool if_ref = only_if_ref || row.only_if_ref;
      Program_segment* segment = layout->lookup_segment(row.segment_type, row.segment_flags_set,
                                                        row.segment_flags_clear);
      // When no segment matches the type and flag masks, the symbol falls back to the constant 0.
      if (segment != nullptr)
        this->define_in_output_segment(row.name, nullptr, defined_by_linker, segment, row.value,
                                       row.size, row.type, row.binding, row.visibility,
                                       row.nonvis, row.anchor, if_ref);
      else
        this->define_as_constant(row.name, nullptr, defined_by_linker, 0, row.size, row.type,
                                 row.binding, row.visibility, row.nonvis, if_ref, false);
    }
}

void
Global_symbol_table::define_builtin_symbols(Output_layout* layout)
{
  // When a linker script has a SECTIONS clause, every built-in is defined only if something
  // references it.
  bool only_if_ref = layout->script_settings()->saw_sections_clause();
  // The row counts come from the array sizes, so adding a row needs no other change.
  this->define_symbols_in_sections(
      layout, static_cast<int>(sizeof builtin_section_symbols / sizeof builtin_section_symbols[0]),
      builtin_section_symbols, only_if_ref);
  this->define_symbols_in_segments(
      layout, static_cast<int>(sizeof builtin_segment_symbols / sizeof builtin_segment_symbols[0]),
      builtin_segment_symbols, only_if_ref);
}

template<int size>
void
Global_symbol_table::define_with_copy_reloc(Sized_symbol<size>* csym, Output_data* od,
                                            uint64_t offset)
{
  // The symbol must come from a shared object and must not have been copied already.
  if (!csym->is_from_dynobj() || csym->is_copied_from_dynobj())
    quarn_unreachable();
  Dynobj* dynobj = csym->object()->as_dynobj();
  // A weak definition becomes global in the copy, and any other binding is kept.
  unsigned char binding = csym->binding() == elf::STB_WEAK ? elf::STB_GLOBAL : csym->binding();
  this->define_in_output_data(csym->name(), csym->version(), defined_by_copy_reloc, od, offset,
                              csym->symsize(), csym->type(), binding, csym->visibility(),
                              csym->nonvis(), false, false);
  csym->set_dynsym_required();
  csym->set_is_copied_from_dynobj();
  // copy_sources_ records the shared object for each copied symbol; get_copy_source reads it back.
  this->copy_sources_[csym] = dynobj;
  if (csym->has_weak_aliases())
    {
      // The weak aliases form a ring that leads back to csym. Each alias must already live in the
      // same output data, and each is marked copied with the same source.
      Global_symbol* p = this->weak_alias(csym);
      while (p != csym)
        {
          if (p == nullptr)
            quarn_unreachable();
          if (p->output_data() != od)
            quarn_unreachable();
          p->set_is_copied_from_dynobj();
          this->copy_sources_[p] = dynobj;
          p = this->weak_alias(p);
        }
    }
}

Dynobj*
Global_symbol_table::get_copy_source(const Global_symbol* sym) const
{
  // Asking for the source of a symbol that was not copied is treated as impossible.
  if (!sym->is_copied_from_dynobj())
    quarn_unreachable();
  auto p = this->copy_sources_.find(sym);
  if (p == this->copy_sources_.end())
    quarn_unreachable();
  return p->second;
}

void
Global_symbol_table::add_undefined_symbols_from_command_line(Output_layout* layout)
{
  int size = link_parameters->target().get_size();
  if (size != 32 && size != 64)
    quarn_unreachable();
  const General_options& options = link_parameters->options();
  // Names come from --undefined, --export-dynamic-symbol and the script's symbol references, in
  // that order.
  for (const std::string& name : options.undefined())
    this->add_undefined_symbol_from_command_line(name.c_str());
  for (const std::string& name : options.export_dynamic_symbol())
    this->add_undefined_symbol_from_command_line(name.c_str());
  for (const std::string& name : layout->script_settings()->symbol_references())
    this->add_undefined_symbol_from_command_line(name.c_str());
}

void
Global_symbol_table::add_undefined_symbol_from_command_line(const char* name)
{
  if (link_parameters->target().get_size() == 32)
    this->do_add_undefined_symbol_from_command_line<32>(name);
  else
    this->do_add_undefined_symbol_from_command_line<64>(name);
}

template<int size>
void
Global_symbol_table::do_add_undefined_symbol_from_command_line(const char* name)
{
  // A name that already exists unversioned is left untouched.
  if (this->find_symbol(name, nullptr) != nullptr)
    return;
  const char* version = nullptr;
  Sized_symbol<size>* old;
  bool keep_new;
  Sized_symbol<size>* sym = this->make_special_record<size>(&name, &version, false,
                                                            elf::STV_DEFAULT, &old, &keep_new,
                                                            false);
  if (sym == nullptr)
    return;
  // The lookup above found nothing, so no existing record can come back here.
  if (old != nullptr)
    quarn_unreachable();
  // The record becomes an undefined global NOTYPE symbol with default visibility.
  sym->setup_as_undefined(name, version, 0, elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_DEFAULT,
                          0);
  this->note_command_line_undefined();
}

void
Global_symbol_table::gc_mark_undef_symbols(Output_layout* layout)
{
  const General_options& options = link_parameters->options();
  // Only symbols defined in regular, non-shared objects become garbage-collection roots.
  auto mark = [this](Global_symbol* sym) {
    if (sym->origin() == origin_object && !sym->object()->is_dynamic())
      this->gc_mark_symbol(sym);
  };
  for (const std::string& name : options.undefined())
    {
      // Names from --undefined were added by add_undefined_symbols_from_command_line, which must
      // run first, so a missing one is treated as impossible.
      Global_symbol* sym = this->find_symbol(name.c_str(), nullptr);
      if (sym == nullptr)
        quarn_unreachable();
      mark(sym);
    }
  for (const std::string& name : options.export_dynamic_symbol())
    {
      Global_symbol* sym = this->find_symbol(name.c_str(), nullptr);
      // Names from --export-dynamic-symbol that are not found are skipped.
      if (sym != nullptr)
        mark(sym);
    }
  for (const std::string& name : layout->script_settings()->symbol_references())
    {
      Global_symbol* sym = this->find_symbol(name.c_str(), nullptr);
      if (sym == nullptr)
        quarn_unreachable();
      mark(sym);
    }
}

// Explicit instantiations for both sizes, since the template is defined only in this file.
template void Global_symbol_table::define_with_copy_reloc<32>(Sized_symbol<32>*, Output_data*,
                                                              uint64_t);
template void Global_symbol_table::define_with_copy_reloc<64>(Sized_symbol<64>*, Output_data*,
                                                              uint64_t);

} // namespace quarn
