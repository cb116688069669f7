// The end of the symbol table's work: which globals go to .dynsym and in
// which order, every symbol's final value, the .symtab numbering, and the
// writing of the global entries of .symtab and .dynsym; link warnings and
// one-definition-rule checks.
#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "demangle.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/debug/dwarf_reader.h"
#include "linker/input/dynobj.h"
#include "linker/input/object.h"
#include "linker/input/version-sections.h"
#include "linker/output/output-file.h"
#include "linker/output/output.h"
#include "linker/output/segment.h"
#include "linker/reloc/icf.h"
#include "linker/reloc/target.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

namespace
{

// Hidden and internal visibility fail this test, so on the paths below that call it such symbols
// stay out of .dynsym.
bool
is_default_or_protected(unsigned char visibility)
{
  return visibility == elf::STV_DEFAULT || visibility == elf::STV_PROTECTED;
}

// Whether the table entry (VERSION_KEY, SYM) is the one that owns SYM in
// table order: a default version also sits under its unversioned name, and
// forwarders stand for other records.
bool
is_primary_entry(String_pool::Key version_key, const Global_symbol* sym)
{
  if (sym->is_forwarder())
    return false;
  // An entry under version key 0 whose symbol carries a version is the unversioned alias of a
  // default version. Only the symbol's versioned entry counts, so the alias is not handled a
  // second time.
  return !(version_key == 0 && sym->has_version());
}

bool
starts_with(const char* s, const char* prefix)
{
  // Compares only strlen(prefix) bytes, so an empty prefix matches any string and a prefix longer
  // than S fails at S's terminating null.
  return strncmp(s, prefix, strlen(prefix)) == 0;
}

void
warning_at(const char* location, const char* format, ...)
{
  // The variable arguments are passed on as a va_list, and the list is closed after the single
  // emit call.
  va_list args;
  va_start(args, format);
  link_diagnostics()->emit_warning_at(location, format, args);
  va_end(args);
}

} // namespace

// Dynamic symbols.

bool
Global_symbol_table::qualifies_for_dynsym(const Global_symbol* sym) const
{
  // The tests run in a fixed order and the first decisive one wins. A required entry beats even
  // forced-local, and an explicit export list beats the later --dynamic-list-* and export-dynamic
  // rules.
  const General_options& options = link_parameters->options();
  // A symbol never seen in a real ELF input gets no dynamic entry, whatever else is set on it.
  if (!sym->in_real_elf())
    return false;
  if (sym->is_dynsym_required())
    return true;
  // A symbol referenced from both a regular object and a dynamic object must be visible to the
  // dynamic object at run time, unless its visibility or forced-local state forbids it.
  if (sym->in_reg() && sym->in_dyn() && is_default_or_protected(sym->visibility())
      && !sym->is_forced_local())
    return true;

  const bool from_dynobj = sym->is_from_dynobj();
  // Applies only to executables linked with --gc-sections, and only for symbols defined in an
  // ordinary section of a regular non-plugin object. A symbol whose section was collected is not
  // exported.
  if (options.gc_sections() && !options.shared() && sym->origin() == origin_object
      && !from_dynobj && sym->object()->as_pluginobj() == nullptr)
    {
      bool is_ordinary;
      unsigned int shndx = sym->shndx(&is_ordinary);
      if (is_ordinary && shndx != 0)
        {
          Relobj* relobj = static_cast<Relobj*>(sym->object());
          if (shndx >= relobj->shnum())
            quarn_unreachable();
          // A section folded by ICF still counts as present, because the symbol then resolves to
          // the kept copy.
          if (!relobj->is_section_included(shndx)
              && !this->section_was_folded(relobj, shndx))
            return false;
        }
    }

  // --dynamic-list and --export-dynamic-symbol name symbols to export. Symbols defined by shared
  // libraries are never re-exported through this path.
  if (!from_dynobj
      && ((options.have_dynamic_list() && options.in_dynamic_list(sym->name()))
          || options.is_export_dynamic_symbol(sym->name())))
    {
      // A name in those lists that a version script or visibility made local cannot be exported.
      // It warns and is left out rather than silently dropped.
      if (sym->is_forced_local())
        {
          report_warning(_("Cannot export local symbol '%s'"), sym->display_name().c_str());
          return false;
        }
      return true;
    }

  if (sym->is_forced_local())
    return false;

  // --dynamic-list-data exports every data object that a regular input defines or references.
  if (options.dynamic_list_data() && sym->type() == elf::STT_OBJECT && !from_dynobj)
    return true;

  if ((options.dynamic_list_cpp_new() || options.dynamic_list_cpp_typeinfo()) && !from_dynobj)
    {
      // The name is demangled with parameters and qualifiers so the prefix tests see readable
      // text. For example, _Znwm demangles to "operator new(unsigned long)" and matches "operator
      // new".
      char* demangled = cplus_demangle(sym->name(), DEMANGLE_PARAMS | DEMANGLE_QUALIFIERS);
      if (demangled != nullptr)
        {
          bool match = (options.dynamic_list_cpp_new()
                        && (starts_with(demangled, "operator new")
                            || starts_with(demangled, "operator delete")))
                       || (options.dynamic_list_cpp_typeinfo()
                           && (starts_with(demangled, "typeinfo name for")
                               || starts_with(demangled, "typeinfo for")));
          // cplus_demangle returns a malloc'd buffer, so it is freed before the match result is
          // used.
          free(demangled);
          if (match)
            return true;
        }
    }

  // In an executable without --export-dynamic, only a GNU_UNIQUE symbol (when gnu_unique is on)
  // can get past this point. Shared links and --export-dynamic fall through to the general test.
  if (!options.export_dynamic() && !options.shared()
      && !(options.gnu_unique() && sym->binding() == elf::STB_GNU_UNIQUE))
    return false;

  return sym->is_defined() && !from_dynobj && is_default_or_protected(sym->visibility())
         && !sym->is_forced_local();
}

unsigned int
Global_symbol_table::set_dynsym_indexes(unsigned int index, unsigned int* forced_local_count,
                                        std::vector<Global_symbol*>* syms, String_pool* dynpool,
                                        Output_versions* versions)
{
  // Returns the next free .dynsym index. Forced locals are numbered first, from INDEX, then the
  // table's globals, then version entries, then target symbols. A raw dynsym index of 0 means "not
  // yet decided"; no_index means "left out".
  const General_options& options = link_parameters->options();
  *forced_local_count = 0;

  for (Global_symbol* sym : this->forced_locals_)
    {
      if (!sym->is_forced_local())
        quarn_unreachable();
      // A forced local that already has a raw index was settled on an earlier pass and is neither
      // renumbered nor counted again.
      if (sym->raw_dynsym_index() != 0)
        continue;
      if (this->qualifies_for_dynsym(sym))
        {
          sym->set_dynsym_index(index);
          dynpool->intern(sym->name(), false, nullptr);
          if (sym->type() == elf::STT_GNU_IFUNC)
            this->needs_gnu_osabi_ = true;
          ++index;
          // The count is returned separately, so the caller knows how many of the first entries
          // are locals.
          ++*forced_local_count;
        }
      else
        sym->set_dynsym_index(Global_symbol::no_index);
    }

  // Either an IFUNC or a GNU_UNIQUE binding (when enabled) needs the GNU OS/ABI in the ELF header.
  // The forced-local loop above checks IFUNC only.
  auto note_osabi = [this, &options](const Global_symbol* sym) {
    if (sym->type() == elf::STT_GNU_IFUNC
        || (options.gnu_unique() && sym->binding() == elf::STB_GNU_UNIQUE))
      this->needs_gnu_osabi_ = true;
  };

  const Target& target = link_parameters->target();
  // A target with its own dynsym order receives the qualifying symbols in table order and does all
  // numbering and versioning itself. Its result replaces the rest of this function, including the
  // target_symbols_ tail.
  if (target.uses_own_dynsym_order())
    {
      std::vector<Global_symbol*> collected;
      this->for_all_entries([&](Key, Key version_key, Global_symbol* sym) {
        if (!is_primary_entry(version_key, sym) || sym->is_forced_local())
          return;
        if (this->qualifies_for_dynsym(sym))
          {
            collected.push_back(sym);
            note_osabi(sym);
          }
        else
          sym->set_dynsym_index(Global_symbol::no_index);
      });
      return target.set_dynsym_indexes(&collected, index, syms, dynpool,
                                       reinterpret_cast<Versions*>(versions), this);
    }

  this->for_all_entries([&](Key, Key version_key, Global_symbol* sym) {
    if (!is_primary_entry(version_key, sym) || sym->is_forced_local())
      return;
    if (!this->qualifies_for_dynsym(sym))
      {
        sym->set_dynsym_index(Global_symbol::no_index);
        return;
      }
    // A -u symbol starts out with no dynamic entry; one that a dynamic
    // relocation was made against (a backend entered it) needs one.
    if (sym->raw_dynsym_index() != 0
        && !(sym->raw_dynsym_index() == Global_symbol::no_index && sym->is_dynsym_required()))
      return;
    sym->set_dynsym_index(index);
    syms->push_back(sym);
    dynpool->intern(sym->name(), false, nullptr);
    note_osabi(sym);
    ++index;
    // The version is recorded only for symbols that actually get an entry, and only after the
    // index is set.
    if (sym->has_version())
      {
        // A library pulled in with --as-needed that ended up not needed leaves no DT_NEEDED entry.
        // Its version would name a missing dependency, so the symbol's version is cleared instead.
        if (sym->is_from_dynobj() && sym->object()->as_needed() && !sym->object()->is_needed())
          {
            if (options.warn_drop_version())
              report_warning(_("discarding version information for %s@%s, defined in unused "
                               "shared library %s (linked with --as-needed)"),
                             sym->name(), sym->version(), sym->object()->name().c_str());
            sym->version_ = nullptr;
          }
        else if (versions != nullptr)
          versions->record_version(this, dynpool, sym);
      }
  });

  // finalize may append entries of its own; numbering continues from the index it returns.
  if (versions != nullptr)
    index = versions->finalize(this, index, syms);

  // Target symbols skip the qualification test and always get .dynsym entries, after all others.
  for (Global_symbol* sym : this->target_symbols_)
    {
      sym->set_dynsym_index(index);
      syms->push_back(sym);
      dynpool->intern(sym->name(), false, nullptr);
      ++index;
    }
  return index;
}

// Final values and .symtab numbering.

template<int size>
typename Sized_symbol<size>::Value_type
Global_symbol_table::compute_final_value(const Sized_symbol<size>* sym,
                                         Symbol_value_status* status) const
{
  // Returns the symbol's output address (or TLS offset) and sets STATUS. The caller must not use
  // the value when the status is not ok.
  typedef typename Sized_symbol<size>::Value_type Value_type;
  *status = symbol_value_ok;
  switch (sym->origin())
    {
    case origin_object:
      {
        bool is_ordinary;
        unsigned int shndx = sym->shndx(&is_ordinary);
        // A special section index other than SHN_ABS or a common index has no defined meaning
        // here. The value 0 is returned with an unsupported status so the caller can report it.
        if (!is_ordinary && shndx != elf::SHN_ABS && !is_common_section_index(shndx))
          {
            *status = symbol_value_unsupported_section;
            return 0;
          }
        Object* object = sym->object();
        // Symbols resolved to a shared library or plugin object, and undefined ones (ordinary
        // index 0), have no address in this output.
        if (object->is_dynamic() || object->as_pluginobj() != nullptr
            || (is_ordinary && shndx == 0))
          return 0;
        // SHN_ABS and common symbols at this point already hold their final value.
        if (!is_ordinary)
          return sym->value();

        Output_section* os = object->output_section(shndx);
        uint64_t secoff;
        // A section folded by ICF has no output section of its own, so the value is taken relative
        // to the kept copy. OBJECT and SHNDX are switched so that every later lookup uses the kept
        // section.
        if (this->section_was_folded(object, shndx))
          {
            if (os != nullptr)
              quarn_unreachable();
            Relobj* kept_object = nullptr;
            unsigned int kept_shndx = 0;
            this->icf_->get_folded_section(object, shndx, &kept_object, &kept_shndx);
            if (kept_object == nullptr)
              quarn_unreachable();
            os = kept_object->output_section(kept_shndx);
            if (os == nullptr)
              quarn_unreachable();
            object = kept_object;
            shndx = kept_shndx;
          }
        // The section was discarded (for example by garbage collection), so the symbol has no
        // address. The caller leaves it out of .symtab.
        if (os == nullptr)
          {
            *status = symbol_value_discarded;
            return 0;
          }
        secoff = object->output_section_offset(shndx);
        // An offset of -1 marks a section whose data is not placed as one block, such as merged or
        // rewritten data. The output section must map the symbol's input offset to an address
        // itself.
        if (secoff == static_cast<uint64_t>(-1))
          {
            uint64_t address;
            if (!os->find_output_address(static_cast<Relobj*>(object), shndx,
                                         static_cast<int64_t>(sym->value()), &address))
              {
                // A value past the end of merged or rewritten data.
                object->report_damage(_("symbol %s has value %#llx, outside its section %u"),
                                      sym->display_name().c_str(),
                                      static_cast<unsigned long long>(sym->value()), shndx);
                return 0;
              }
            return static_cast<Value_type>(address);
          }
        if (size == 32 && secoff > 0xffffffffULL)
          quarn_unreachable();
        // TLS symbols are offsets into the TLS segment, not addresses. For example, value 0x10,
        // section offset 0x100 and base 0x401000 give 0x401110.
        uint64_t base = sym->type() == elf::STT_TLS ? os->tls_offset() : os->address();
        const uint64_t value = sym->value() + secoff + base;
        // value < base catches a 64-bit wraparound of the sum. A 32-bit target also rejects
        // anything past 4 GiB.
        if ((size == 32 && value > 0xffffffffULL) || value < base)
          {
            // Past the end of the address space: a damaged value.
            object->report_damage(_("symbol %s has value %#llx, outside its section %u"),
                                  sym->display_name().c_str(),
                                  static_cast<unsigned long long>(sym->value()), shndx);
            return 0;
          }
        return static_cast<Value_type>(value);
      }
    case origin_output_data:
      {
        const Output_data* od = sym->output_data();
        uint64_t value;
        if (sym->type() == elf::STT_TLS)
          {
            const Output_section* os = od->containing_section();
            if (os == nullptr)
              quarn_unreachable();
            // Subtracting the section address from the data's address gives the data's offset
            // inside its section. Adding the section's TLS offset turns that into an offset in the
            // TLS segment.
            value = sym->value() + od->address() + os->tls_offset() - os->address();
          }
        else
          value = sym->value() + od->address();
        // Symbols defined relative to the end of their data, such as an end marker, move past the
        // data's size.
        if (sym->offset_is_from_end())
          value += od->data_size();
        return static_cast<Value_type>(value);
      }
    case origin_output_segment:
      {
        const Program_segment* segment = sym->output_segment();
        uint64_t value = sym->value();
        // TLS segment symbols stay segment-relative, while others get the segment's virtual
        // address.
        if (sym->type() != elf::STT_TLS)
          value += segment->vaddr();
        switch (sym->segment_anchor())
          {
          case anchor_segment_start:
            break;
          case anchor_segment_end:
            value += segment->memsz();
            break;
          case anchor_zero_fill_start:
            // filesz marks where the file-backed bytes end inside the segment, which is the start
            // of its zero-filled tail.
            value += segment->filesz();
            break;
          default:
            quarn_unreachable();
          }
        return static_cast<Value_type>(value);
      }
    case origin_constant:
      return sym->value();
    case origin_undefined:
      return 0;
    default:
      quarn_unreachable();
    }
}

template<int size>
bool
Global_symbol_table::sized_finalize_symbol(Global_symbol* base)
{
  // Returns true only when the symbol should get a .symtab entry. In that case its final value has
  // already been stored. Every other outcome leaves the symbol marked no_index or already settled.
  Sized_symbol<size>* sym = static_cast<Sized_symbol<size>*>(base);
  // A symbol settled earlier, such as a forced local handled before the table walk, is not
  // processed twice.
  if (sym->has_symtab_index())
    return false;
  // Symbols known only from shared libraries or non-ELF inputs are never listed in .symtab.
  if (!sym->in_reg() || !sym->in_real_elf())
    {
      sym->set_symtab_index(Global_symbol::no_index);
      return false;
    }
  Symbol_value_status status;
  typename Sized_symbol<size>::Value_type value = this->compute_final_value<size>(sym, &status);
  // An unsupported section is an error but still gets an entry with value 0, so the link can go on
  // and report further problems.
  if (status == symbol_value_unsupported_section)
    {
      bool is_ordinary;
      report_error(_("%s: unsupported symbol section 0x%x"), sym->display_name().c_str(),
                   sym->shndx(&is_ordinary));
      value = 0;
    }
  else if (status == symbol_value_discarded)
    {
      // Never listed: relocation takes a listed symbol as one that lies in
      // the output and skips its look for a dropped section.
      sym->set_symtab_index(Global_symbol::no_index);
      return false;
    }
  // The value is stored before the strip tests, so later relocation and .dynsym writing still see
  // it when the symbol is kept out of .symtab.
  sym->set_value(value);

  const General_options& options = link_parameters->options();
  // --strip-all drops every global. A non-empty retain list keeps only the names it holds.
  if (options.strip_all()
      || (!options.retained_symbols().empty()
          && options.retained_symbols().count(std::string_view(sym->name())) == 0))
    {
      sym->set_symtab_index(Global_symbol::no_index);
      return false;
    }
  return true;
}

void
Global_symbol_table::add_to_final_symtab(Global_symbol* sym, Key name_key,
                                         uint32_t previous_offset, String_pool* pool,
                                         unsigned int* pindex, int64_t* poff, int entry_size)
{
  sym->set_symtab_index(*pindex);
  Key key;
  // In a relocatable link a versioned symbol keeps its version in its .symtab name, so the
  // combined text is added to the pool.
  if (link_parameters->options().relocatable() && sym->has_version())
    {
      std::string versioned = sym->versioned_name();
      pool->add_with_length(versioned.data(), versioned.size(), true, &key);
    }
  else
    {
      // A name the previous .strtab holds keeps its place, unhashed.
      key = previous_offset != 0 ? pool->add_previous(previous_offset) : 0;
      // The fallbacks are tried in order: the previous .strtab offset, then a copy from namepool_
      // by key (reusing its hash), then interning the name itself.
      if (key == 0 && name_key != 0)
        pool->add_from_pool(this->namepool_, name_key, &key);
      else if (key == 0)
        pool->intern(sym->name(), false, &key);
    }
  this->symtab_name_keys_.push_back(key);
  ++*pindex;
  *poff += entry_size;
}

uint64_t
Global_symbol_table::symtab_name_offset(const Global_symbol* sym, unsigned int sym_index,
                                        const String_pool* pool) const
{
  // Out-of-range indexes, including ones below first_global_index_ (which wrap to huge values),
  // fall back to a lookup by name.
  const size_t pos = sym_index - this->first_global_index_;
  // The cached keys belong only to the pool that sized_finalize filled, so any other pool is
  // searched by name.
  if (pool == this->symtab_name_pool_ && pos < this->symtab_name_keys_.size())
    return pool->get_offset_from_key(this->symtab_name_keys_[pos]);
  return pooled_name_offset(sym, pool);
}

uint64_t
Global_symbol_table::pooled_name_offset(const Global_symbol* sym, const String_pool* pool)
{
  // Must build the name exactly as add_to_final_symtab added it, or the offset lookup would not
  // find the string.
  if (link_parameters->options().relocatable() && sym->has_version())
    {
      std::string versioned = sym->versioned_name();
      return pool->get_offset_with_length(versioned.data(), versioned.size());
    }
  return pool->offset_of(sym->name());
}

int64_t
Global_symbol_table::finalize(int64_t off, int64_t dynoff, size_t dyn_global_index,
                              size_t dyncount, String_pool* pool, unsigned int* plocal_symcount)
{
  // At least one local is required, since .symtab slot 0 is the reserved null entry; globals begin
  // after the locals.
  if (*plocal_symcount == 0)
    quarn_unreachable();
  this->first_global_index_ = *plocal_symcount;
  // The .dynsym layout is stored here for the later write pass, which reads dynamic_offset_,
  // first_dynamic_global_index_ and dynamic_count_.
  this->dynamic_offset_ = dynoff;
  this->first_dynamic_global_index_ = static_cast<unsigned int>(dyn_global_index);
  this->dynamic_count_ = static_cast<unsigned int>(dyncount);
  int64_t ret;
  switch (link_parameters->target().get_size())
    {
    case 32:
      ret = this->sized_finalize<32>(off, pool, plocal_symcount);
      break;
    case 64:
      ret = this->sized_finalize<64>(off, pool, plocal_symcount);
      break;
    default:
      quarn_unreachable();
    }
  // Warning flags are set only after finalizing, when every symbol's defining object is final.
  this->note_warnings();
  return ret;
}

template<int size>
int64_t
Global_symbol_table::sized_finalize(int64_t off, String_pool* pool,
                                    unsigned int* plocal_symcount)
{
  const int entry_size = elf::Elf_sizes<size>::sym_size;
  // Symbol entries need the target's word alignment. For example, offset 0x1003 becomes 0x1008 for
  // 64-bit and 0x1004 for 32-bit.
  off = static_cast<int64_t>(align_address(static_cast<uint64_t>(off), size / 8));
  this->offset_ = off;
  // Globals are numbered after the locals. Forced locals then raise *plocal_symcount, because they
  // too must sit in the local part.
  unsigned int index = *plocal_symcount;
  const unsigned int first = index;
  const General_options& options = link_parameters->options();
  this->symtab_name_pool_ = pool;
  this->symtab_name_keys_.clear();
  // One key is pushed per listed symbol from the three sources below, so the reservation covers
  // the most that can be listed.
  this->symtab_name_keys_.reserve(this->live_entries_ + this->forced_locals_.size()
                                  + this->target_symbols_.size());

  // The previous link's forced locals, met in the same order but for the
  // symbols that came or went: matched by their pooled names; one met
  // elsewhere is looked up by its name.
  const auto& previous_locals = this->previous_forced_local_names_;
  size_t next_previous = 0;
  // Looks at most two slots ahead of the last match. For example, with previous names a, b, c and
  // current forced locals a, c: a matches slot 0, then c is found at slot 2 after b is passed
  // over. A miss falls back to the name's namepool_ key.
  auto previous_local_offset = [&](const Global_symbol* sym) -> uint32_t {
    if (previous_locals.empty())
      return 0;
    for (size_t k = next_previous; k < previous_locals.size() && k < next_previous + 2; ++k)
      if (previous_locals[k].first == sym->name())
        {
          next_previous = k + 1;
          return previous_locals[k].second;
        }
    Key k = 0;
    if (this->namepool_.find_existing(sym->name(), &k) != nullptr
        && k < this->previous_name_offsets_.size())
      return this->previous_name_offsets_[k];
    return 0;
  };
  for (Global_symbol* sym : this->forced_locals_)
    {
      if (!sym->is_forced_local())
        quarn_unreachable();
      if (this->sized_finalize_symbol<size>(sym))
        {
          this->add_to_final_symtab(sym, 0, previous_local_offset(sym), pool, &index, &off,
                                    entry_size);
          // Each listed forced local grows the local count, which is the boundary between local
          // and global entries in .symtab.
          ++*plocal_symcount;
          if (sym->type() == elf::STT_GNU_IFUNC)
            this->needs_gnu_osabi_ = true;
        }
    }

  // The names go into POOL in table order; waiting for each one's slot of
  // the large pool in turn would be most of the work, so the slots are
  // loaded a few entries ahead.
  pool->reserve(this->live_entries_);
  // Hash slots are prefetched 16 entries ahead and symbol records 8 ahead. This gives each load
  // time to arrive before the entry is processed.
  constexpr size_t ahead = 16;
  const size_t entries = this->entries_.size();
  for (size_t i = 0; i < entries; ++i)
    {
      if (i + ahead < entries)
        {
          // Only names with no previous .strtab offset are hashed into POOL, so only those slots
          // are worth prefetching.
          const Key k = this->entries_[i + ahead].name_key;
          if (k != 0 && this->entries_[i + ahead].symbol != nullptr
              && (k >= this->previous_name_offsets_.size() || this->previous_name_offsets_[k] == 0))
            pool->prefetch_slot(this->namepool_.hash_of(k));
          // The symbol itself, read first below.
          if (i + ahead / 2 < entries && this->entries_[i + ahead / 2].symbol != nullptr)
            __builtin_prefetch(this->entries_[i + ahead / 2].symbol);
        }
      const Entry& e = this->entries_[i];
      Global_symbol* sym = e.symbol;
      if (sym == nullptr || !is_primary_entry(e.version_key, sym))
        continue;
      // Unlisted entries still reach the OS/ABI check below, because .dynsym may hold them.
      if (this->sized_finalize_symbol<size>(sym))
        this->add_to_final_symtab(sym, e.name_key,
                                  e.name_key < this->previous_name_offsets_.size()
                                    ? this->previous_name_offsets_[e.name_key]
                                    : 0,
                                  pool, &index, &off, entry_size);
      if (sym->type() == elf::STT_GNU_IFUNC
          || (options.gnu_unique() && sym->binding() == elf::STB_GNU_UNIQUE))
        this->needs_gnu_osabi_ = true;
    }

  // Target symbols are always listed, without a value computation, so they keep the value they
  // were given.
  for (Global_symbol* sym : this->target_symbols_)
    this->add_to_final_symtab(sym, 0, 0, pool, &index, &off, entry_size);

  // The number of global .symtab entries. Together with offset_ and first_global_index_ it places
  // each entry in the write pass.
  this->output_count_ = index - first;
  Target& target = link_parameters->target();
  // An OS/ABI the target already set is not overridden.
  if (this->needs_gnu_osabi_ && target.osabi() == 0)
    target.set_osabi(elf::ELFOSABI_GNU);
  return off;
}

// Writing.

void
Global_symbol_table::check_shlib_undefined(const Global_symbol* sym) const
{
  // Only symbols whose resolved record is an undefined reference inside a shared library are
  // checked. Weak references may stay unresolved.
  if (sym->origin() != origin_object || !sym->object()->is_dynamic())
    return;
  bool is_ordinary;
  unsigned int shndx = sym->shndx(&is_ordinary);
  if (!is_ordinary || shndx != 0 || sym->binding() == elf::STB_WEAK)
    return;
  if (link_parameters->options().allow_shlib_undefined())
    return;
  Object* object = sym->object();
  // References the ABI defines, those from libraries in system directories, and those from
  // libraries whose own dependencies are not all known are not reported.
  if (link_parameters->target().abi_defines_symbol(sym) || object->is_in_system_directory()
      || object->as_dynobj()->has_unknown_needed_entries())
    return;
  report_undefined_symbol(sym);
}

void
Global_symbol_table::write_globals(const String_pool* sympool, const String_pool* dynpool,
                                   Output_symtab_xindex* symtab_xindex,
                                   Output_symtab_xindex* dynsym_xindex,
                                   Mapped_output_file* of) const
{
  // Calls the sized writer with the target's word size and byte order as compile-time constants.
  for_link_size_and_endianness(*link_parameters, [&](auto size, auto big_endian) {
    this->sized_write_globals<decltype(size)::value, decltype(big_endian)::value>(
        sympool, dynpool, symtab_xindex, dynsym_xindex, of);
  });
}

template<int size, bool big_endian>
void
Global_symbol_table::sized_write_globals(const String_pool* sympool, const String_pool* dynpool,
                                         Output_symtab_xindex* symtab_xindex,
                                         Output_symtab_xindex* dynsym_xindex,
                                         Mapped_output_file* of) const
{
  typedef typename Sized_symbol<size>::Value_type Value_type;
  const int sym_size = elf::Elf_sizes<size>::sym_size;
  const General_options& options = link_parameters->options();
  const bool relocatable = options.relocatable();
  const Target& target = link_parameters->target();

  // A view is mapped only for a table that has entries and a placed offset. When a pointer stays
  // null, that table's writes are skipped.
  unsigned char* psyms = nullptr;
  if (this->output_count_ != 0 && this->offset_ != 0)
    psyms = of->get_output_view(this->offset_,
                                static_cast<int64_t>(this->output_count_) * sym_size);
  unsigned char* pdynsyms = nullptr;
  if (this->dynamic_count_ != 0 && this->dynamic_offset_ != 0)
    pdynsyms = of->get_output_view(this->dynamic_offset_,
                                   static_cast<int64_t>(this->dynamic_count_) * sym_size);

  auto write_one = [&](const Global_symbol* base) {
    const Sized_symbol<size>* sym = static_cast<const Sized_symbol<size>*>(base);
    this->check_shlib_undefined(sym);

    // A raw index of 0 means finalize never reached this symbol, which cannot happen for a primary
    // entry.
    unsigned int sym_index = sym->raw_symtab_index();
    if (sym_index == 0)
      quarn_unreachable();
    unsigned int dyn_index = Global_symbol::no_index;
    // When .dynsym is written, set_dynsym_indexes must have settled every primary entry, either to
    // an index or to no_index.
    if (pdynsyms != nullptr)
      {
        dyn_index = sym->raw_dynsym_index();
        if (dyn_index == 0)
          quarn_unreachable();
      }
    if (sym_index == Global_symbol::no_index && dyn_index == Global_symbol::no_index)
      return;

    unsigned char binding = sym->binding();
    // With --weak-unresolved-symbols, undefined global references become weak so the loader
    // tolerates them.
    if (binding == elf::STB_GLOBAL && options.weak_unresolved_symbols())
      {
        if (sym->is_undefined())
          binding = elf::STB_WEAK;
      }
    else if (binding == elf::STB_GNU_UNIQUE && !options.gnu_unique())
      binding = elf::STB_GLOBAL;

    Value_type value = sym->value();
    // The .dynsym value can differ from the .symtab value when the target must give a
    // shared-library symbol an address in this output.
    Value_type dynsym_value = value;
    unsigned int shndx = 0;
    bool may_need_xindex = false;
    switch (sym->origin())
      {
      case origin_object:
        {
          bool is_ordinary;
          unsigned int in_shndx = sym->shndx(&is_ordinary);
          Object* object = sym->object();
          if (!is_ordinary && in_shndx != elf::SHN_ABS && !is_common_section_index(in_shndx))
            {
              report_error(_("%s: unsupported symbol section 0x%x"),
                           sym->display_name().c_str(), in_shndx);
              shndx = in_shndx;
            }
          else if (object->is_dynamic())
            {
              shndx = 0;
              binding = sym->has_weak_references_only() ? elf::STB_WEAK : elf::STB_GLOBAL;
              if (sym->needs_dynsym_value())
                dynsym_value = static_cast<Value_type>(target.dynsym_value(sym));
            }
          else if (object->as_pluginobj() != nullptr || (is_ordinary && in_shndx == 0))
            shndx = 0;
          else if (!is_ordinary)
            shndx = in_shndx;
          else
            {
              // A folded section has no output section, so the kept copy's section index is used,
              // as compute_final_value did.
              Output_section* os = object->output_section(in_shndx);
              if (os == nullptr && this->section_was_folded(object, in_shndx))
                {
                  Relobj* kept_object = nullptr;
                  unsigned int kept_shndx = 0;
                  this->icf_->get_folded_section(object, in_shndx, &kept_object, &kept_shndx);
                  if (kept_object != nullptr)
                    os = kept_object->output_section(kept_shndx);
                }
              if (os != nullptr)
                {
                  shndx = os->out_shndx();
                  may_need_xindex = true;
                  // In a relocatable output, values are section-relative and not absolute
                  // addresses.
                  if (relocatable)
                    value -= static_cast<Value_type>(os->address());
                }
              // A section dropped for damage already reported, or one no
              // link lays out (a damaged symbol naming a symbol table, say,
              // which the wait for collection let through): the link
              // fails, the entry is written undefined.
              else
                {
                  if (link_diagnostics()->error_count() == 0)
                    object->report_error(_("symbol %s is defined in section %u, which is not "
                                           "in the output"),
                                         sym->name(), in_shndx);
                  shndx = 0;
                }
            }
        }
        break;
      case origin_output_data:
        {
          const Output_data* od = sym->output_data();
          shndx = od->out_shndx();
          may_need_xindex = true;
          if (relocatable)
            {
              const Output_section* os = od->containing_section();
              if (os == nullptr)
                quarn_unreachable();
              value -= static_cast<Value_type>(os->address());
            }
        }
        break;
      case origin_output_segment:
        {
          const Output_section* leading = sym->output_segment()->leading_section();
          shndx = leading != nullptr ? leading->out_shndx() : elf::SHN_ABS;
        }
        break;
      case origin_constant:
        shndx = elf::SHN_ABS;
        break;
      case origin_undefined:
        shndx = 0;
        break;
      default:
        quarn_unreachable();
      }

    // Section indexes from SHN_LORESERVE up do not fit st_shndx. The real index goes into the
    // extended-index table under the entry's own index, and the field holds SHN_XINDEX.
    if (may_need_xindex && shndx >= elf::SHN_LORESERVE)
      {
        if (sym_index != Global_symbol::no_index && symtab_xindex != nullptr)
          symtab_xindex->add(sym_index, shndx);
        if (dyn_index != Global_symbol::no_index && dynsym_xindex != nullptr)
          dynsym_xindex->add(dyn_index, shndx);
        shndx = elf::SHN_XINDEX;
      }

    if (sym_index != Global_symbol::no_index && psyms != nullptr)
      {
        // The entry's slot is counted from the first global, matching the numbering done in
        // sized_finalize.
        unsigned int pos = sym_index - this->first_global_index_;
        if (sym_index < this->first_global_index_ || pos >= this->output_count_)
          quarn_unreachable();
        this->sized_write_symbol<size, big_endian>(
            sym, value, shndx, binding, this->symtab_name_offset(sym, sym_index, sympool),
                                                   psyms + pos * sym_size);
      }
    if (dyn_index != Global_symbol::no_index)
      {
        unsigned int pos = dyn_index - this->first_dynamic_global_index_;
        if (dyn_index < this->first_dynamic_global_index_ || pos >= this->dynamic_count_)
          quarn_unreachable();
        unsigned char* p = pdynsyms + pos * sym_size;
        // .dynsym names are looked up in DYNPOOL by name, where set_dynsym_indexes interned them.
        // The target may then patch the written entry.
        this->sized_write_symbol<size, big_endian>(sym, dynsym_value, shndx, binding,
                                                   pooled_name_offset(sym, dynpool), p);
        target.adjust_dynsym_entry(sym, p);
      }
  };

  // Walks the same table order as finalize, so each symbol's entry lands in the slot its index
  // names.
  this->for_all_entries([&](Key, Key version_key, Global_symbol* sym) {
    if (is_primary_entry(version_key, sym))
      write_one(sym);
  });

  for (const Global_symbol* base : this->target_symbols_)
    {
      const Sized_symbol<size>* sym = static_cast<const Sized_symbol<size>*>(base);
      unsigned int sym_index = sym->raw_symtab_index();
      if (sym_index == 0)
        quarn_unreachable();
      unsigned int shndx;
      // Target symbols are only constants or undefined, so those are the only section indexes
      // needed.
      if (sym->origin() == origin_constant)
        shndx = elf::SHN_ABS;
      else if (sym->origin() == origin_undefined)
        shndx = 0;
      else
        quarn_unreachable();
      if (sym_index != Global_symbol::no_index && psyms != nullptr)
        {
          unsigned int pos = sym_index - this->first_global_index_;
          if (sym_index < this->first_global_index_ || pos >= this->output_count_)
            quarn_unreachable();
          this->sized_write_symbol<size, big_endian>(
              sym, sym->value(), shndx, sym->binding(),
              this->symtab_name_offset(sym, sym_index, sympool), psyms + pos * sym_size);
        }
      unsigned int dyn_index = sym->raw_dynsym_index();
      // Unlike table symbols, a target symbol with raw index 0 is tolerated here and simply gets
      // no .dynsym entry.
      if (pdynsyms != nullptr && dyn_index != 0 && dyn_index != Global_symbol::no_index)
        {
          unsigned int pos = dyn_index - this->first_dynamic_global_index_;
          if (dyn_index < this->first_dynamic_global_index_ || pos >= this->dynamic_count_)
            quarn_unreachable();
          this->sized_write_symbol<size, big_endian>(sym, sym->value(), shndx, sym->binding(),
                                                     pooled_name_offset(sym, dynpool),
                                                     pdynsyms + pos * sym_size);
        }
    }
}

template<int size, bool big_endian>
void
Global_symbol_table::sized_write_symbol(const Sized_symbol<size>* sym,
                                        typename Sized_symbol<size>::Value_type value,
                                        unsigned int shndx, unsigned char binding,
                                        uint64_t name_offset, unsigned char* p) const
{
  elf::Sym_write<size, big_endian> osym(p);
  osym.put_st_name(static_cast<elf::Elf_Word>(name_offset));
  osym.put_st_value(value);
  // An undefined reference to a shared library's symbol is written with size 0. Only an IFUNC
  // could break this, and one is not expected here.
  if (shndx == 0 && sym->is_from_dynobj())
    {
      if (sym->type() == elf::STT_GNU_IFUNC)
        quarn_unreachable();
      osym.put_st_size(0);
    }
  else
    osym.put_st_size(sym->symsize());
  unsigned char type = sym->type();
  // A forced local keeps its type but is written with local binding, whatever binding the caller
  // passed.
  if (sym->is_forced_local())
    osym.put_st_info(elf::STB_LOCAL, type);
  else
    osym.put_st_info(binding, type);
  osym.put_st_other(sym->st_other());
  osym.put_st_shndx(static_cast<elf::Elf_Half>(shndx));
}

void
Global_symbol_table::write_section_symbol(const Output_section* os,
                                          Output_symtab_xindex* symtab_xindex,
                                          Mapped_output_file* of, int64_t offset) const
{
  for_link_size_and_endianness(*link_parameters, [&](auto size, auto big_endian) {
    this->sized_write_section_symbol<decltype(size)::value, decltype(big_endian)::value>(
        os, symtab_xindex, of, offset);
  });
}

template<int size, bool big_endian>
void
Global_symbol_table::sized_write_section_symbol(const Output_section* os,
                                                Output_symtab_xindex* symtab_xindex,
                                                Mapped_output_file* of, int64_t offset) const
{
  const int sym_size = elf::Elf_sizes<size>::sym_size;
  unsigned char* p = of->get_output_view(offset, sym_size);
  elf::Sym_write<size, big_endian> osym(p);
  osym.put_st_name(0);
  // A section symbol's value is the section address, or 0 in a relocatable output, where values
  // are section-relative.
  osym.put_st_value(link_parameters->options().relocatable() ? 0 : os->address());
  osym.put_st_size(0);
  osym.put_st_info(elf::STB_LOCAL, elf::STT_SECTION);
  osym.put_st_other(0);
  unsigned int shndx = os->out_shndx();
  // Large section indexes go to the extended-index table under the section symbol's own .symtab
  // index.
  if (shndx >= elf::SHN_LORESERVE)
    {
      if (symtab_xindex != nullptr)
        symtab_xindex->add(os->symtab_index(), shndx);
      shndx = elf::SHN_XINDEX;
    }
  osym.put_st_shndx(static_cast<elf::Elf_Half>(shndx));
  // Hands the filled entry back to the output file at the same offset and size it was taken from.
  of->write_output_view(offset, sym_size, p);
}

// Link warnings.

void
Global_symbol_table::record_warning(const char* name, Object* object, const std::string& text)
{
  // The name is interned so the map key outlives the caller's string.
  const char* pooled = this->namepool_.intern(name, true, nullptr);
  // A later warning for the same name replaces the earlier object and text.
  this->warnings_[pooled] = std::make_pair(object, text);
}

void
Global_symbol_table::note_warnings()
{
  // The flag is set only when the final definition comes from the object that carried the warning.
  // A warning from an object whose definition lost resolution has no effect.
  for (const auto& entry : this->warnings_)
    {
      Global_symbol* sym = this->find_symbol(entry.first, nullptr);
      if (sym != nullptr && sym->origin() == origin_object
          && sym->object() == entry.second.first)
        sym->set_has_warning();
    }
}

void
Global_symbol_table::issue_warning(const Global_symbol* sym, const Object* reloc_object,
                                   const char* location) const
{
  if (!sym->has_warning() || sym->origin() != origin_object)
    quarn_unreachable();
  // References from inside the defining object itself do not trigger the warning.
  if (sym->object() == reloc_object)
    return;
  auto p = this->warnings_.find(sym->name());
  if (p == this->warnings_.end())
    quarn_unreachable();
  // The text is passed as a "%s" argument, so any '%' in it is printed literally.
  warning_at(location, "%s", p->second.second.c_str());
}

void
record_symbol_warning(Global_symbol_table* symtab, const char* symbol_name, Object* object,
                      const std::string& text)
{
  // Forwards to the table so callers outside Global_symbol_table can record warnings.
  symtab->record_warning(symbol_name, object, text);
}

// One-definition-rule violations.

namespace
{

// Compares file:line texts from their last '/'.
const char*
odr_tail(const std::string& s)
{
  // The tail keeps the last '/', and a text with no '/' is used whole. For example, "src/a.cc:12"
  // compares as "/a.cc:12", so the same file reached through different directories matches.
  const char* p = strrchr(s.c_str(), '/');
  return p != nullptr ? p : s.c_str();
}

bool
odr_less(const std::string& a, const std::string& b)
{
  return strcmp(odr_tail(a), odr_tail(b)) < 0;
}

std::vector<std::string>
definition_source_lines(const Task* task, const Global_symbol_table::Symbol_location& loc)
{
  // The object is locked while its debug information is read and unlocked before returning.
  Object* object = const_cast<Object*>(std::get<0>(loc));
  Function_location fl{ object, std::get<1>(loc), std::get<2>(loc) };
  object->lock(task);
  // The target may move the location to the function's real entry before the line lookup.
  link_parameters->target().locate_function_entry(&fl);
  std::vector<std::string> lines;
  std::string canonical
    = Dwarf_line_info::one_lineof(fl.object, fl.shndx, fl.offset, 16, &lines);
  // The canonical line is appended last, so the caller can take it with back() before sorting. An
  // empty result means no line information was found.
  if (!canonical.empty())
    lines.push_back(canonical);
  object->unlock(task);
  return lines;
}

} // namespace

void
Global_symbol_table::find_odr_conflicts(const Task* task, const char* output_file_name) const
{
  // Without candidates nothing was read and nothing is cached.
  if (this->odr_candidates_.empty())
    return;
  // For each candidate name, the first location with line information is the reference. Each later
  // location is compared with it, and at most one warning is issued per name.
  for (const auto& candidate : this->odr_candidates_)
    {
      const char* name = candidate.first;
      const std::set<Symbol_location>& locations = candidate.second;
      auto it = locations.begin();
      std::vector<std::string> first_lines;
      for (; it != locations.end(); ++it)
        {
          first_lines = definition_source_lines(task, *it);
          if (!first_lines.empty())
            break;
        }
      if (it == locations.end())
        continue;
      // The canonical line and the object name are saved before sorting, because sorting reorders
      // the vector.
      std::string first_canonical = first_lines.back();
      std::string first_object = std::get<0>(*it)->name();
      // Both vectors are sorted with odr_less so that set_intersection, which needs that ordering,
      // finds any shared file tail.
      std::sort(first_lines.begin(), first_lines.end(), odr_less);
      for (++it; it != locations.end(); ++it)
        {
          std::vector<std::string> lines = definition_source_lines(task, *it);
          if (lines.empty())
            continue;
          std::string canonical = lines.back();
          std::sort(lines.begin(), lines.end(), odr_less);
          std::vector<std::string> common;
          std::set_intersection(first_lines.begin(), first_lines.end(), lines.begin(),
                                lines.end(), std::back_inserter(common), odr_less);
          // Any shared file:line tail means both definitions come from the same source, so no
          // warning is given.
          if (!common.empty())
            continue;
          std::string display(name);
          if (link_parameters->options().do_demangle())
            {
              char* demangled = cplus_demangle(name, DEMANGLE_PARAMS | DEMANGLE_QUALIFIERS);
              if (demangled != nullptr)
                {
                  display = demangled;
                  free(demangled);
                }
            }
          report_warning(_("while linking %s: symbol '%s' defined in multiple places "
                           "(possible ODR violation):"),
                         output_file_name, display.c_str());
          // The two lines that follow the warning go straight to stderr, naming each definition's
          // source line and object.
          fprintf(stderr, _("  %s from %s\n"), first_canonical.c_str(), first_object.c_str());
          fprintf(stderr, _("  %s from %s\n"), canonical.c_str(),
                  std::get<0>(*it)->name().c_str());
          break;
        }
    }
  // The line-info cache filled by the lookups above is released once all candidates are done.
  Dwarf_line_info::flush_line_info_cache();
}

// Explicit instantiations let other translation units call compute_final_value for both word
// sizes.
template Sized_symbol<32>::Value_type
Global_symbol_table::compute_final_value<32>(const Sized_symbol<32>*, Symbol_value_status*) const;
template Sized_symbol<64>::Value_type
Global_symbol_table::compute_final_value<64>(const Sized_symbol<64>*, Symbol_value_status*) const;

} // namespace quarn
