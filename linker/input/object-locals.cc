// Local symbols of relocatable objects: their values, their GOT and PLT
// entries, and their entries in the output .symtab and .dynsym.

#include <cstring>

#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/output/got.h"
#include "linker/output/output-file.h"
#include "linker/output/output.h"
#include "linker/output/reloc.h"
#include "linker/reloc/icf.h"
#include "linker/reloc/relocate.h"
#include "linker/reloc/target.h"
#include "linker/symbols/stringpool.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

// Relobj.

bool
Relobj::is_section_included(unsigned int shndx) const
{
  if (shndx >= this->output_sections_.size())
    quarn_unreachable();
  return this->output_sections_[shndx] != nullptr;
}

// Stores the strategy list pointer for section SHNDX. The index must be below both the file's
// section count and the size of reloc_strategies_; any other index is treated as impossible.
void
Relobj::set_relocatable_relocs(unsigned int shndx, Reloc_strategy_list* list)
{
  if (shndx >= this->shnum() || shndx >= this->reloc_strategies_.size())
    quarn_unreachable();
  this->reloc_strategies_[shndx] = list;
}

// Sized_relobj: GOT entries of local symbols.

template<int size, bool big_endian>
bool
Sized_relobj<size, big_endian>::do_local_has_got_entry(unsigned int symndx,
                                                       unsigned int got_type,
                                                       uint64_t addend) const
{
  // GOT entries of locals are keyed by symbol index and addend together, so one symbol can hold
  // separate entries for different addends. The answer is true only when the key exists and its
  // list holds an offset for GOT_TYPE.
  auto p = this->local_got_offsets_.find(Local_got_key{ symndx, addend });
  return p != this->local_got_offsets_.end() && p->second->has_offset(got_type);
}

// Callers must have checked do_local_has_got_entry first. A missing key or a missing GOT type for
// that key is treated as impossible, not reported.
template<int size, bool big_endian>
unsigned int
Sized_relobj<size, big_endian>::do_local_got_offset(unsigned int symndx, unsigned int got_type,
                                                    uint64_t addend) const
{
  auto p = this->local_got_offsets_.find(Local_got_key{ symndx, addend });
  if (p == this->local_got_offsets_.end() || !p->second->has_offset(got_type))
    quarn_unreachable();
  return p->second->got_offset(got_type);
}

template<int size, bool big_endian>
void
Sized_relobj<size, big_endian>::do_set_local_got_offset(unsigned int symndx,
                                                        unsigned int got_type,
                                                        unsigned int got_offset,
                                                        uint64_t addend)
{
  // operator[] inserts an empty pointer for a new key, so the list is allocated on first use.
  // Later calls for other GOT types of the same symbol and addend share that list.
  std::unique_ptr<Got_offset_list>& list
    = this->local_got_offsets_[Local_got_key{ symndx, addend }];
  if (list == nullptr)
    list.reset(new Got_offset_list());
  list->put_offset(got_type, got_offset);
}

// Visits lists in ascending symbol index. Only keys with addend 0 are looked up, so offsets
// recorded under a non-zero addend are not passed to VISITOR.
template<int size, bool big_endian>
void
Sized_relobj<size, big_endian>::do_for_all_local_got_entries(
    Got_offset_list::Visitor* visitor) const
{
  // With no GOT entries recorded, returning here skips one map lookup per local.
  if (this->local_got_offsets_.empty())
    return;
  size_t count = this->count_of_locals();
  for (size_t i = 0; i < count; ++i)
    {
      // Every index below count_of_locals is probed, present or not. Empty lists are skipped, so
      // the visitor sees only recorded offsets.
      auto p = this->local_got_offsets_.find(Local_got_key{ static_cast<unsigned int>(i), 0 });
      if (p != this->local_got_offsets_.end() && !p->second->empty())
        p->second->for_all_got_offsets(visitor);
    }
}

// Local_symbol_value.

template<int size>
template<bool big_endian>
typename Local_symbol_value<size>::Value
Local_symbol_value<size>::value(const Sized_relobj_file<size, big_endian>* object,
                                Value addend) const
{
  // Once finalised to a plain output value, the addend is simply added. Otherwise the value must
  // be a merged one from an ordinary section, resolved per addend below.
  if (this->has_output_value_)
    return this->u_.value + addend;
  if (!this->is_ordinary_shndx_)
    quarn_unreachable();
  const Merged_local_value<size>* merged = this->u_.merged;
  // Small addends select the byte inside the merged data; large ones are
  // negative offsets from the byte that the symbol names.
  Value offset = merged->input_value();
  // Worked example: with input value 0x10 and addend 4, the code looks up offset 0x14 and adds
  // nothing more. With an addend at or above 0xffffff00, it looks up offset 0x10 and adds the
  // whole addend to the address found.
  Value remaining = addend;
  if (addend < static_cast<Value>(0xffffff00U))
    {
      offset += addend;
      remaining = 0;
    }
  // The merged value's own map of offsets to addresses is tried first. Only a miss falls back to
  // asking the output section for the same input offset.
  auto p = merged->output_addresses().find(offset);
  if (p != merged->output_addresses().end())
    return p->second + remaining;
  return value_from_output_section<size>(merged, object, this->input_shndx_, offset) + remaining;
}

// Sized_relobj_file: values.

template<int size, bool big_endian>
uint64_t
Sized_relobj_file<size, big_endian>::do_local_symbol_value(unsigned int symndx,
                                                           uint64_t addend) const
{
  // The addend is narrowed to Address, so in 32-bit objects its upper 32 bits are dropped before
  // value() sees it.
  return this->local_symbol(symndx).value(this, static_cast<Address>(addend));
}

template<int size, bool big_endian>
unsigned int
Sized_relobj_file<size, big_endian>::do_local_plt_offset(unsigned int symndx) const
{
  // The PLT offset must have been recorded by set_local_plt_offset. Asking for a local without one
  // is treated as impossible.
  auto p = this->local_plt_offsets_.find(symndx);
  if (p == this->local_plt_offsets_.end())
    quarn_unreachable();
  return p->second;
}

template<int size, bool big_endian>
void
Sized_relobj_file<size, big_endian>::set_local_plt_offset(unsigned int symndx,
                                                          unsigned int plt_offset)
{
  // emplace refuses an existing key. Each local may get at most one PLT offset, and a second
  // assignment is treated as impossible.
  if (!this->local_plt_offsets_.emplace(symndx, plt_offset).second)
    quarn_unreachable();
}

// Reads the input state from LV and writes the result into LV_OUT, which may be the same object,
// as in do_finalize_local_symbols. It returns ok, error (value set to 0 after reporting) or
// discarded (value left untouched).
template<int size, bool big_endian>
Final_value_status
Sized_relobj_file<size, big_endian>::compute_final_local_value_internal(
    unsigned int symndx, const Local_symbol_value<size>* lv, Local_symbol_value<size>* lv_out,
    bool relocatable, const std::vector<Output_section*>& out_sections,
    const std::vector<Address>& out_offsets, const Global_symbol_table* symtab)
{
  // LV_OUT must already be in plain-value form. Only the merged branch below switches it to a
  // Merged_local_value.
  if (!lv_out->has_output_value())
    quarn_unreachable();
  bool is_ordinary;
  unsigned int shndx = lv->input_shndx(&is_ordinary);
  Address input_value = lv->input_value();

  // Among reserved indexes, only SHN_ABS and common-section indexes keep their input value
  // unchanged. Every other reserved index is reported and yields 0.
  if (!is_ordinary)
    {
      if (shndx == elf::SHN_ABS || is_common_section_index(shndx))
        {
          lv_out->set_output_value(input_value);
          return final_value_ok;
        }
      this->error(_("unknown section index %u for local symbol %u"), shndx, symndx);
      lv_out->set_output_value(0);
      return final_value_error;
    }
  // The per-section vectors are checked separately from shnum, since any of them may be shorter
  // than the section count.
  if (shndx >= this->shnum() || shndx >= out_sections.size() || shndx >= out_offsets.size())
    {
      this->error(_("local symbol %u section index %u out of range"), symndx, shndx);
      lv_out->set_output_value(0);
      return final_value_error;
    }

  Output_section* os = out_sections[shndx];
  // A marker entry is not a real output section, so it is handled like a discarded one.
  if (Relobj::is_marker(os))
    os = nullptr;
  // An offset of -1 marks a section without one fixed output offset. Its symbols are resolved
  // further down by asking the output section.
  Address secoffset = out_offsets[shndx];
  const Relobj* owner = this;
  unsigned int owner_shndx = shndx;
  // A section folded by ICF must itself have no output section and no offset. The symbol takes its
  // place in the section that was kept, and owner and owner_shndx switch so the lookups further
  // down query that section.
  if (symtab != nullptr && symtab->section_was_folded(this, shndx))
    {
      if (os != nullptr || secoffset != static_cast<Address>(-1))
        quarn_unreachable();
      Relobj* folded_object;
      unsigned int folded_shndx;
      symtab->icf()->get_folded_section(this, shndx, &folded_object, &folded_shndx);
      os = folded_object->output_section(folded_shndx);
      if (os == nullptr)
        quarn_unreachable();
      uint64_t off = folded_object->output_section_offset(folded_shndx);
      // If the kept section's offset is also unknown, it must be a relaxed input section. Its
      // offset is then derived from addresses; for example, relaxed at 0x401100 in a section at
      // 0x401000 gives 0x100.
      if (off == ~static_cast<uint64_t>(0))
        {
          Output_relaxed_input_section* relaxed
            = os->find_relaxed_input_section(folded_object, folded_shndx);
          if (relaxed == nullptr)
            quarn_unreachable();
          off = relaxed->address() - os->address();
        }
      secoffset = static_cast<Address>(off);
      owner = folded_object;
      owner_shndx = folded_shndx;
    }

  // Reached when the section has no output section and was not folded: the symbol has no value.
  if (os == nullptr)
    return final_value_discarded;

  if (secoffset != static_cast<Address>(-1))
    {
      // TLS symbols, and section symbols of TLS sections, are measured from the output section's
      // TLS offset rather than its address. This holds in relocatable links too.
      if (lv->is_tls_symbol() || (lv->is_section_symbol() && (os->flags() & elf::SHF_TLS) != 0))
        lv_out->set_output_value(static_cast<Address>(os->tls_offset() + secoffset
                                                      + input_value));
      else
        {
          // A relocatable link keeps values section-relative (base 0). For example, base
          // 0x08048000, section offset 0x10 and input value 4 give 0x08048014. A 32-bit result
          // above 0xffffffff, or a sum that wrapped below base, is rejected.
          const uint64_t base = relocatable ? 0 : os->address();
          const uint64_t value = base + secoffset + input_value;
          if ((size == 32 && value > 0xffffffffULL) || value < base)
            {
              // Past the end of the address space: a damaged value.
              this->error(_("local symbol %u has value %#llx, outside its section %u"),
                          symndx, static_cast<unsigned long long>(input_value), shndx);
              lv_out->set_output_value(0);
              return final_value_error;
            }
          lv_out->set_output_value(static_cast<Address>(value));
        }
      return final_value_ok;
    }

  // An eh_frame section without a fixed offset is expected only when this object has eh_frame
  // data. Its locals are then discarded; any other case is impossible.
  if (os->order() == PLACE_EH_FRAME)
    {
      if (this->has_eh_frame())
        return final_value_discarded;
      quarn_unreachable();
    }

  // In a relocatable link, the section's address is subtracted from addresses found below, so they
  // end up section-relative like the fixed-offset branch above.
  Address section_base = relocatable ? static_cast<Address>(os->address()) : 0;
  // A section symbol in a section without a fixed offset records the start of its input data.
  // value() then resolves each addend through the merged lookup. Failing that, it takes the
  // relaxed section's address, and otherwise the output section's own address.
  if (lv->is_section_symbol())
    {
      uint64_t start;
      if (os->find_input_start_address(owner, owner_shndx, &start))
        {
          lv_out->set_merged_symbol_value(
              new Merged_local_value<size>(input_value,
                                           static_cast<Address>(start) - section_base));
          return final_value_ok;
        }
      Output_relaxed_input_section* relaxed = os->find_relaxed_input_section(owner, owner_shndx);
      if (relaxed != nullptr)
        lv_out->set_output_value(static_cast<Address>(relaxed->address()) - section_base);
      else
        lv_out->set_output_value(static_cast<Address>(os->address()));
      return final_value_ok;
    }

  uint64_t address;
  // Any other symbol is mapped through its input offset. An offset the output section cannot place
  // is reported, and the value becomes 0.
  if (!os->find_output_address(owner, owner_shndx, static_cast<int64_t>(input_value), &address))
    {
      this->error(_("local symbol %u has value %#llx, outside its section %u"), symndx,
                  static_cast<unsigned long long>(input_value), shndx);
      lv_out->set_output_value(0);
      return final_value_error;
    }
  lv_out->set_output_value(static_cast<Address>(address) - section_base);
  return final_value_ok;
}

template<int size, bool big_endian>
Final_value_status
Sized_relobj_file<size, big_endian>::finalize_local_value(unsigned int symndx,
                                                          const Local_symbol_value<size>* lv,
                                                          Local_symbol_value<size>* lv_out,
                                                          const Global_symbol_table* symtab)
{
  // Same computation, fed with the link's relocatable option and this object's current section and
  // offset vectors.
  return this->compute_final_local_value_internal(symndx, lv, lv_out,
                                                  link_parameters->options().relocatable(),
                                                  this->output_sections(),
                                                  this->section_offsets(), symtab);
}

// Sized_relobj_file: output of locals.

template<int size, bool big_endian>
bool
Sized_relobj_file<size, big_endian>::local_symbol_views(const unsigned char** psyms,
                                                        const unsigned char** pnames,
                                                        uint64_t* names_size)
{
  // -1U means the symbol table index has not been read yet, which callers must never allow; 0
  // means the object has no symbol table.
  if (this->symtab_shndx_ == -1U)
    quarn_unreachable();
  if (this->symtab_shndx_ == 0)
    return false;
  // For SHT_SYMTAB, sh_info counts the locals. The recorded count may be smaller than sh_info
  // after clipping, but never larger, and the section type must not have changed.
  if (this->section_type(this->symtab_shndx_) != elf::SHT_SYMTAB
      || this->section_info(this->symtab_shndx_) != this->local_symbol_count_)
    {
      // A table with more locals than entries was reported and clipped
      // while reading; anything else means the object changed under us.
      if (this->section_type(this->symtab_shndx_) != elf::SHT_SYMTAB
          || this->section_info(this->symtab_shndx_) < this->local_symbol_count_)
        quarn_unreachable();
    }
  if (this->local_symbol_count_ == 0)
    return false;
  uint64_t symtab_size = this->section_size(this->symtab_shndx_);
  // The symbol view covers only the local prefix of the table: count times sym_size bytes from its
  // start.
  uint64_t locals_size = static_cast<uint64_t>(this->local_symbol_count_) * sym_size;
  if (locals_size > symtab_size)
    quarn_unreachable();
  uint64_t symtab_offset;
  uint64_t length;
  // Only the file offset is taken from section_contents; the length is not used.
  this->elf_file_.section_contents(this->symtab_shndx_, &symtab_offset, &length);
  *psyms = this->get_view(symtab_offset, locals_size, true, false);

  // The symbol table's sh_link names its string table. A bad index is reported and yields no
  // views, so no locals are output.
  unsigned int strtab_shndx
    = this->elf_file_.adjust_shndx(this->section_link(this->symtab_shndx_));
  if (strtab_shndx >= this->shnum())
    {
      this->error(_("section_contents: bad shndx %u >= %u"), strtab_shndx, this->shnum());
      return false;
    }
  *pnames = this->section_contents(strtab_shndx, names_size, false);
  return true;
}

template<int size, bool big_endian>
void
Sized_relobj_file<size, big_endian>::decide_local_symbols()
{
  // Resets the per-object state and marks the decisions as made. This pass touches only this
  // object, while the shared string pools are filled later in do_count_local_symbols.
  this->pending_local_names_.clear();
  this->local_names_interned_ = false;
  this->locals_decided_ = true;
  // Builds one pending name. The length excludes the terminating NUL, and the hash is taken now so
  // pooling need not hash again.
  auto pending_local_name = [](uint32_t offset, const char* name, const void* end,
                               bool dynamic) {
    const size_t length = static_cast<size_t>(static_cast<const char*>(end) - name);
    Pending_local_name p;
    p.offset = offset;
    p.length = static_cast<uint32_t>(length);
    p.dynamic = dynamic;
    p.hash = String_pool::string_hash(name, length);
    return p;
  };
  const unsigned char* psyms;
  const unsigned char* pnames;
  uint64_t names_size;
  // No table or no locals: both output counts become 0 and no names are pending.
  if (!this->local_symbol_views(&psyms, &pnames, &names_size))
    {
      this->output_local_symbol_count_ = 0;
      this->output_local_dynsym_count_ = 0;
      return;
    }

  const General_options& options = link_parameters->options();
  const bool strip_all = options.strip_all();
  const General_options::Discard_locals discard = options.discard_locals_mode();
  const String_set& retained = options.retained_symbols();
  const Target& target = link_parameters->target();
  const unsigned int shnum = this->shnum();
  const size_t loccount = this->local_symbol_count_;
  // local_values_ only grows here, so it covers every local index read below.
  if (this->local_values_.size() < loccount)
    this->local_values_.resize(loccount);

  size_t count = 0;
  size_t dyncount = 0;
  // Index 0 is the ELF null symbol and is never output.
  for (size_t i = 1; i < loccount; ++i)
    {
      elf::Sym<size, big_endian> sym(psyms + i * sym_size);
      Local_symbol_value<size>& lv = this->local_values_[i];

      unsigned int shndx = sym.get_st_shndx();
      bool is_ordinary = shndx < elf::SHN_LORESERVE;
      // SHN_XINDEX means the real index sits in the extended index table. That table is built on
      // the first symbol that needs it.
      if (shndx == elf::SHN_XINDEX)
        {
          if (this->xindex() == nullptr)
            this->set_xindex(this->do_initialize_xindex());
          shndx = this->xindex()->shndx_for_symbol(this, static_cast<unsigned int>(i));
          is_ordinary = true;
        }
      // An index too large for Local_symbol_value to hold is reported and then stored as 0.
      if (is_ordinary && shndx > Local_symbol_value<size>::max_input_shndx)
        {
          // Only a file claiming an absurd section count gets here; the
          // index is then as bad as one beyond the table.
          this->error(_("local symbol %zu section index %u out of range"), i, shndx);
          shndx = 0;
        }
      // Reserved indexes such as SHN_ABS are stored with is_ordinary false;
      // compute_final_local_value_internal later handles them separately.
      lv.set_input_shndx(shndx, is_ordinary);

      unsigned int type = sym.get_st_type();
      if (type == elf::STT_SECTION)
        lv.set_is_section_symbol();
      else if (type == elf::STT_TLS)
        lv.set_is_tls_symbol();
      else if (type == elf::STT_GNU_IFUNC)
        lv.set_is_ifunc_symbol();
      // For ordinary sections of a relocatable object, st_value is the offset within the section;
      // finalising adds the output placement.
      lv.set_input_value(sym.get_st_value());

      // Out-of-range index: excluded from both tables so the counts match what write_local_symbols
      // emits.
      if (is_ordinary && shndx >= shnum)
        {
          // Finalising reports the index; keeping the local out of both
          // tables here keeps the written views exactly as counted.
          lv.drop_output_symtab_entry();
          lv.refuse_output_dynsym_entry();
          continue;
        }

      if (is_ordinary)
        {
          // A local in a discarded section, or in eh_frame data without a known offset, gets no
          // .symtab entry. Such a local must not already be required in .dynsym.
          Output_section* os = this->output_section(shndx);
          if (os == nullptr
              || (os->order() == PLACE_EH_FRAME && this->output_offset_unknown(shndx)))
            {
              if (lv.needs_output_dynsym_entry())
                quarn_unreachable();
              lv.set_no_output_symtab_entry();
              continue;
            }
        }

      // Section symbols are never copied to .symtab here, nor are locals that is_local_symbol_kept
      // rejects. Neither may need a .dynsym entry.
      if (lv.is_section_symbol() || !this->is_local_symbol_kept(static_cast<unsigned int>(i)))
        {
          if (lv.needs_output_dynsym_entry())
            quarn_unreachable();
          lv.set_no_output_symtab_entry();
          continue;
        }

      uint32_t name_offset = sym.get_st_name();
      // A name offset beyond the string table is reported, and the symbol is removed from both
      // tables.
      if (name_offset >= names_size)
        {
          this->error(_("local symbol %u section name out of range: %u >= %u"),
                      static_cast<unsigned int>(i), name_offset,
                      static_cast<unsigned int>(names_size));
          lv.drop_output_symtab_entry();
          lv.refuse_output_dynsym_entry();
          continue;
        }
      const char* name = reinterpret_cast<const char*>(pnames) + name_offset;
      // The name must end with a NUL inside the string table and be at most 0x7fffffff bytes long,
      // so its length fits the pending record.
      const void* name_end = std::memchr(name, '\0', names_size - name_offset);
      if (name_end == nullptr || static_cast<const char*>(name_end) - name > 0x7fffffff)
        {
          this->error(_("local symbol %u section name out of range: %u >= %u"),
                      static_cast<unsigned int>(i), name_offset,
                      static_cast<unsigned int>(names_size));
          lv.drop_output_symtab_entry();
          lv.refuse_output_dynsym_entry();
          continue;
        }

      // The .dynsym name is recorded before the strip and discard checks, so those options affect
      // only .symtab. For one symbol, its dynamic entry always precedes its .symtab entry.
      if (lv.needs_output_dynsym_entry())
        {
          this->pending_local_names_.push_back(pending_local_name(name_offset, name, name_end,
                                                                  true));
          ++dyncount;
        }

      // strip_all keeps no local in .symtab, though dynamic entries recorded above stay.
      if (strip_all)
        {
          lv.set_no_output_symtab_entry();
          continue;
        }

      // With DISCARD_ALL, every local that may_be_discarded_from_output_symtab permits is dropped,
      // whatever its name.
      if (discard == General_options::DISCARD_ALL)
        {
          if (lv.may_be_discarded_from_output_symtab())
            {
              lv.set_no_output_symtab_entry();
              continue;
            }
        }
      else if ((discard == General_options::DISCARD_LOCALS
                || (discard == General_options::DISCARD_NOT_GIVEN && is_ordinary
                    && this->output_offset_unknown(shndx)))
               && type != elf::STT_FILE && !lv.needs_output_dynsym_entry()
               && lv.may_be_discarded_from_output_symtab() && target.is_local_label(name))
        {
          // Reached with DISCARD_LOCALS, or with no discard option for symbols whose section
          // offset is unknown. It drops only target local labels that are not STT_FILE and are not
          // needed in .dynsym.
          lv.set_no_output_symtab_entry();
          continue;
        }

      // A non-empty retained set keeps in .symtab only the names it lists.
      if (!retained.empty() && retained.find(name) == retained.end())
        {
          lv.set_no_output_symtab_entry();
          continue;
        }

      // Pending names are appended in ascending symbol order. write_local_symbols relies on that
      // order and on the dynamic flag to match each .symtab symbol to its interned key.
      this->pending_local_names_.push_back(pending_local_name(name_offset, name, name_end,
                                                              false));
      ++count;
    }
  // Both counts size the output views and are reduced by do_finalize_local_symbols when a value
  // fails.
  this->output_local_symbol_count_ = count;
  this->output_local_dynsym_count_ = dyncount;
}

// The decisions may already have been made; otherwise they are made here. Clearing the flag
// afterwards means a later call decides again from scratch.
template<int size, bool big_endian>
void
Sized_relobj_file<size, big_endian>::do_count_local_symbols(String_pool* strtab,
                                                            String_pool* dynstr)
{
  // The decisions touch only this object and may have run already, in
  // parallel with other objects; the shared pools are filled here, one
  // object at a time.
  if (!this->locals_decided_)
    this->decide_local_symbols();
  this->locals_decided_ = false;
  if (this->pending_local_names_.empty())
    return;
  const unsigned char* psyms;
  const unsigned char* pnames;
  uint64_t names_size;
  // The pending names point into these views, so they must still be readable.
  if (!this->local_symbol_views(&psyms, &pnames, &names_size))
    quarn_unreachable();
  // In their order (which fixes the tables), each pool slot loaded a few
  // names ahead.
  std::vector<Pending_local_name>& names = this->pending_local_names_;
  // The first loop prefetches up to 16 slots. Each step then prefetches the name 16 places ahead;
  // with 20 names, slots 0–15 are warmed first and steps 0–3 warm 16–19.
  constexpr size_t ahead = 16;
  const size_t n = names.size();
  for (size_t k = 0; k < n && k < ahead; ++k)
    (names[k].dynamic ? dynstr : strtab)->prefetch_slot(names[k].hash);
  for (size_t k = 0; k < n; ++k)
    {
      if (k + ahead < n)
        (names[k + ahead].dynamic ? dynstr : strtab)->prefetch_slot(names[k + ahead].hash);
      Pending_local_name& name = names[k];
      // Each name goes to .dynstr or .strtab according to its dynamic flag, using the hash
      // computed while deciding.
      String_pool::Key key = 0;
      (name.dynamic ? dynstr : strtab)
        ->add_with_hash(reinterpret_cast<const char*>(pnames) + name.offset, name.length,
                        name.hash, true, &key);
      // Writing the symbols takes the offset through the key rather than
      // hashing the name again.
      name.hash = key;
    }
  // Tells write_local_symbols that the hash fields now hold pool keys.
  this->local_names_interned_ = true;
}

// INDEX is the next free .symtab index, and the result is the next one after this object's locals.
// OFF, the offset of these locals inside .symtab, must be a multiple of the entry word size (4 or
// 8 bytes).
template<int size, bool big_endian>
unsigned int
Sized_relobj_file<size, big_endian>::do_finalize_local_symbols(unsigned int index, uint64_t off,
                                                               Global_symbol_table* symtab)
{
  if (off % (size / 8) != 0)
    quarn_unreachable();
  this->local_symbol_offset_ = off;
  const bool relocatable = link_parameters->options().relocatable();
  // Bounded by both lengths, so a short local_values_ is never read past its end.
  const size_t loccount = this->local_values_.size() < this->local_symbol_count_
                            ? this->local_values_.size()
                            : this->local_symbol_count_;
  for (size_t i = 1; i < loccount; ++i)
    {
      Local_symbol_value<size>& lv = this->local_values_[i];
      // Computed in place: the same Local_symbol_value is both input and output.
      Final_value_status status
        = this->compute_final_local_value_internal(static_cast<unsigned int>(i), &lv, &lv,
                                                   relocatable, this->output_sections(),
                                                   this->section_offsets(), symtab);
      unsigned int state = lv.raw_output_symtab_index();
      // A local without a usable value leaves both tables, and each count is decremented. The
      // guards keep an unsigned count from wrapping below 0.
      if (status != final_value_ok)
        {
          // A local that counting let into the tables but that has no
          // value leaves them again, so the written views stay exact.
          if (state == Local_symbol_value<size>::symtab_undecided
              || state == Local_symbol_value<size>::must_have_symtab_entry)
            {
              lv.refuse_output_symtab_entry();
              if (this->output_local_symbol_count_ > 0)
                --this->output_local_symbol_count_;
            }
          if (lv.needs_output_dynsym_entry())
            {
              lv.refuse_output_dynsym_entry();
              if (this->output_local_dynsym_count_ > 0)
                --this->output_local_dynsym_count_;
            }
          continue;
        }
      // Kept locals get consecutive indexes in symbol order; starting at 10, three kept locals
      // take 10, 11 and 12, and 13 is returned.
      if (state == Local_symbol_value<size>::symtab_undecided
          || state == Local_symbol_value<size>::must_have_symtab_entry)
        {
          lv.set_output_symtab_index(index);
          ++index;
        }
      // An ifunc local that reaches either table makes the output need the GNU OSABI.
      if (lv.is_ifunc_symbol()
          && (lv.raw_output_symtab_index() != Local_symbol_value<size>::no_symtab_entry
              || lv.needs_output_dynsym_entry()))
        symtab->set_needs_gnu_osabi();
    }
  return index;
}

// Gives consecutive .dynsym indexes, in symbol order, to locals that need them, and returns the
// next free index.
template<int size, bool big_endian>
unsigned int
Sized_relobj_file<size, big_endian>::do_assign_local_dynsym_indexes(unsigned int index)
{
  const size_t loccount = this->local_values_.size() < this->local_symbol_count_
                            ? this->local_values_.size()
                            : this->local_symbol_count_;
  for (size_t i = 1; i < loccount; ++i)
    {
      Local_symbol_value<size>& lv = this->local_values_[i];
      if (lv.needs_output_dynsym_entry())
        {
          lv.set_output_dynsym_index(index);
          ++index;
        }
    }
  return index;
}

// Unlike the .symtab offset, this one is used as an absolute file offset by write_local_symbols
// and must be word-aligned.
template<int size, bool big_endian>
void
Sized_relobj_file<size, big_endian>::do_set_local_dynsym_offset(uint64_t off)
{
  if (off % (size / 8) != 0)
    quarn_unreachable();
  this->local_dynsym_offset_ = off;
}

template<int size, bool big_endian>
void
Sized_relobj_file<size, big_endian>::write_local_symbols(Mapped_output_file* of,
                                                         const String_pool* strtab,
                                                         const String_pool* dynstr,
                                                         Output_symtab_xindex* symtab_xindex,
                                                         Output_symtab_xindex* dynsym_xindex,
                                                         uint64_t symtab_off)
{
  // With strip_all, only .dynsym entries are written. The .symtab count is zeroed so no .symtab
  // view is mapped.
  if (link_parameters->options().strip_all())
    {
      if (this->output_local_dynsym_count_ == 0)
        return;
      this->output_local_symbol_count_ = 0;
    }
  const unsigned char* psyms;
  const unsigned char* pnames;
  uint64_t names_size;
  if (!this->local_symbol_views(&psyms, &pnames, &names_size))
    return;
  const size_t loccount = this->local_symbol_count_;
  // local_values_ must cover exactly the locals read from the symbol table view.
  if (this->local_values_.size() != loccount)
    quarn_unreachable();

  // Views are mapped only for non-zero counts; each cursor then advances one entry per symbol
  // written.
  const int64_t output_size = static_cast<int64_t>(this->output_local_symbol_count_) * sym_size;
  unsigned char* oview = nullptr;
  if (output_size > 0)
    oview = of->get_output_view(static_cast<int64_t>(symtab_off + this->local_symbol_offset_),
                                output_size);
  const int64_t dyn_output_size
    = static_cast<int64_t>(this->output_local_dynsym_count_) * sym_size;
  unsigned char* dyn_oview = nullptr;
  if (dyn_output_size > 0)
    dyn_oview = of->get_output_view(static_cast<int64_t>(this->local_dynsym_offset_),
                                    dyn_output_size);

  const unsigned int shnum = this->shnum();
  unsigned char* ov = oview;
  unsigned char* dyn_ov = dyn_oview;
  // The .symtab names as counting interned them, in symbol order. A symbol
  // dropped after counting leaves its name behind; matching the input name
  // offset skips it (a later symbol of the same name has the same key).
  const std::vector<Pending_local_name>& interned = this->pending_local_names_;
  // If names were never interned, the scan starts past the end, so every .symtab name falls back
  // to a lookup by string.
  size_t next_interned = this->local_names_interned_ ? 0 : interned.size();
  for (size_t i = 1; i < loccount; ++i)
    {
      const Local_symbol_value<size>& lv = this->local_values_[i];
      // A local is written to a table only when that table has a view and the local holds an entry
      // in it.
      bool in_symtab = (output_size > 0 && !lv.is_out_of_output_symtab()
                        && lv.has_output_symtab_entry());
      bool in_dynsym = (dyn_output_size > 0
                        && lv.raw_output_dynsym_index() != Local_symbol_value<size>::no_dynsym_entry
                        && lv.has_output_dynsym_entry());
      if (!in_symtab && !in_dynsym)
        continue;

      elf::Sym<size, big_endian> isym(psyms + i * sym_size);
      unsigned int st_shndx = isym.get_st_shndx();
      bool is_ordinary;
      unsigned int shndx = lv.input_shndx(&is_ordinary);
      // Ordinary sections are renumbered to their output section index; a local whose section has
      // no output section is skipped.
      if (is_ordinary)
        {
          if (shndx >= shnum)
            quarn_unreachable();
          Output_section* os = this->output_section(shndx);
          if (os == nullptr)
            continue;
          st_shndx = os->out_shndx();
          // An output index too large for the 16-bit field goes into the extended index table
          // under the symbol's output index. The field itself gets SHN_XINDEX.
          if (st_shndx >= elf::SHN_LORESERVE)
            {
              if (in_symtab)
                symtab_xindex->add(lv.output_symtab_index(), st_shndx);
              if (in_dynsym)
                dynsym_xindex->add(lv.output_dynsym_index(), st_shndx);
              st_shndx = elf::SHN_XINDEX;
            }
        }

      const char* name = reinterpret_cast<const char*>(pnames) + isym.get_st_name();
      if (in_symtab)
        {
          if (ov >= oview + output_size)
            quarn_unreachable();
          const uint32_t st_name = isym.get_st_name();
          // Skips dynamic entries and names of symbols dropped after counting. For pending entries
          // [.symtab at 5, .dynsym at 9, .symtab at 9], a symbol named at 9 skips the first two
          // and takes the third's key.
          while (next_interned < interned.size()
                 && (interned[next_interned].dynamic || interned[next_interned].offset != st_name))
            ++next_interned;
          uint64_t name_offset;
          if (next_interned < interned.size())
            name_offset = strtab->get_offset_from_key(interned[next_interned++].hash);
          else
            name_offset = strtab->offset_of(name);
          // The offset must fall inside the finished string table.
          if (name_offset >= strtab->get_strtab_size())
            quarn_unreachable();
          elf::Sym_write<size, big_endian> osym(ov);
          osym.put_st_name(static_cast<uint32_t>(name_offset));
          // The value is taken with addend 0, so merged section symbols resolve through their own
          // lookup.
          osym.put_st_value(lv.value(this, 0));
          osym.put_st_size(isym.get_st_size());
          osym.put_st_info(isym.get_st_info());
          osym.put_st_other(isym.get_st_other());
          osym.put_st_shndx(static_cast<uint16_t>(st_shndx));
          ov += sym_size;
        }
      if (in_dynsym)
        {
          if (dyn_ov >= dyn_oview + dyn_output_size)
            quarn_unreachable();
          // .dynsym names are always looked up by string, not by a stored key.
          uint64_t name_offset = dynstr->offset_of(name);
          elf::Sym_write<size, big_endian> osym(dyn_ov);
          osym.put_st_name(static_cast<uint32_t>(name_offset));
          osym.put_st_value(lv.value(this, 0));
          osym.put_st_size(isym.get_st_size());
          osym.put_st_info(isym.get_st_info());
          osym.put_st_other(isym.get_st_other());
          osym.put_st_shndx(static_cast<uint16_t>(st_shndx));
          dyn_ov += sym_size;
        }
    }

  // Both cursors must end exactly at their view ends, which holds only if the counts and flags
  // agree.
  if (ov != oview + output_size || dyn_ov != dyn_oview + dyn_output_size)
    quarn_unreachable();
  // Swapping with an empty vector releases the pending names' storage as well as clearing them.
  std::vector<Pending_local_name>().swap(this->pending_local_names_);
  if (output_size > 0)
    of->write_output_view(static_cast<int64_t>(symtab_off + this->local_symbol_offset_),
                          output_size, oview);
  if (dyn_output_size > 0)
    of->write_output_view(static_cast<int64_t>(this->local_dynsym_offset_), dyn_output_size,
                          dyn_oview);
}

// The services through which the output relocation and GOT records reach
// local symbols.

namespace
{

// The object must be a Sized_relobj that is also a Sized_relobj_file; anything else is treated as
// impossible.
template<int size, bool big_endian>
Sized_relobj_file<size, big_endian>*
sized_file(Relobj* object)
{
  Sized_relobj_file<size, big_endian>* file
    = static_cast<Sized_relobj<size, big_endian>*>(object)->as_sized_relobj_file();
  if (file == nullptr)
    quarn_unreachable();
  return file;
}

// Runs F on OBJECT as the Sized_relobj_file instance of its class and
// byte order.
template<typename F>
auto
with_sized_file(Relobj* object, F f)
{
  // Dispatches on ELF class and byte order, and any class other than 32 is taken as 64. F must
  // return the same type for all four instantiations.
  if (object->elfsize() == 32)
    return object->is_big_endian() ? f(sized_file<32, true>(object))
                                   : f(sized_file<32, false>(object));
  return object->is_big_endian() ? f(sized_file<64, true>(object))
                                 : f(sized_file<64, false>(object));
}

// Adapters from untyped Relobj pointers to the sized per-file methods.
unsigned int
service_symtab_index(Relobj* object, unsigned int symndx)
{
  return with_sized_file(object, [symndx](auto* f) { return f->symtab_index(symndx); });
}

unsigned int
service_dynsym_index(Relobj* object, unsigned int symndx)
{
  return with_sized_file(object, [symndx](auto* f) { return f->dynsym_index(symndx); });
}

void
service_needs_dynsym(Relobj* object, unsigned int symndx)
{
  with_sized_file(object, [symndx](auto* f) {
    f->set_needs_output_dynsym_entry(symndx);
    return 0;
  });
}

uint64_t
service_value(Relobj* object, unsigned int symndx, uint64_t addend)
{
  // Value queries go through Relobj's own local_symbol_value, so no sized dispatch is needed.
  return object->local_symbol_value(symndx, addend);
}

bool
service_has_got(Relobj* object, unsigned int symndx, unsigned int got_type, uint64_t addend)
{
  return object->local_has_got_offset(symndx, got_type, addend);
}

void
service_set_got(Relobj* object, unsigned int symndx, unsigned int got_type,
                unsigned int offset, uint64_t addend)
{
  object->set_local_got_offset(symndx, got_type, offset, addend);
}

bool
service_is_tls(Relobj* object, unsigned int symndx)
{
  return object->local_is_tls(symndx);
}

} // namespace

// Registers two service tables, one for relocation records and one for GOT records. Both use
// service_value for local values.
void
install_local_symbol_services()
{
  Local_symbol_services locals = { service_symtab_index, service_dynsym_index,
                                   service_needs_dynsym, service_value };
  set_local_symbol_services(locals);
  Local_got_services got = { service_has_got, service_set_got, service_value, service_is_tls };
  set_local_got_services(got);
}

// Explicit instantiations of the templates defined here, for every ELF class and byte order, so
// other files can link against them.
#define QUARN_INSTANTIATE_LOCALS(size, big_endian)                                 \
  template bool Sized_relobj<size, big_endian>::do_local_has_got_entry(           \
      unsigned int, unsigned int, uint64_t) const;                                \
  template unsigned int Sized_relobj<size, big_endian>::do_local_got_offset(      \
      unsigned int, unsigned int, uint64_t) const;                                \
  template void Sized_relobj<size, big_endian>::do_set_local_got_offset(          \
      unsigned int, unsigned int, unsigned int, uint64_t);                        \
  template void Sized_relobj<size, big_endian>::do_for_all_local_got_entries(     \
      Got_offset_list::Visitor*) const;                                           \
  template Local_symbol_value<size>::Value Local_symbol_value<size>::value<big_endian>( \
      const Sized_relobj_file<size, big_endian>*, Value) const;

#define QUARN_INSTANTIATE_LOCALS_FILE(size, big_endian)                            \
  template uint64_t Sized_relobj_file<size, big_endian>::do_local_symbol_value(   \
      unsigned int, uint64_t) const;                                              \
  template unsigned int Sized_relobj_file<size, big_endian>::do_local_plt_offset( \
      unsigned int) const;                                                        \
  template void Sized_relobj_file<size, big_endian>::set_local_plt_offset(        \
      unsigned int, unsigned int);                                                \
  template Final_value_status                                                     \
  Sized_relobj_file<size, big_endian>::compute_final_local_value_internal(        \
      unsigned int, const Local_symbol_value<size>*, Local_symbol_value<size>*,   \
      bool, const std::vector<Output_section*>&,                                  \
      const std::vector<Sized_relobj_file<size, big_endian>::Address>&,           \
      const Global_symbol_table*);                                                \
  template Final_value_status Sized_relobj_file<size, big_endian>::finalize_local_value( \
      unsigned int, const Local_symbol_value<size>*, Local_symbol_value<size>*,   \
      const Global_symbol_table*);                                                \
  template bool Sized_relobj_file<size, big_endian>::local_symbol_views(          \
      const unsigned char**, const unsigned char**, uint64_t*);                   \
  template void Sized_relobj_file<size, big_endian>::do_count_local_symbols(      \
      String_pool*, String_pool*);                                                \
  template void Sized_relobj_file<size, big_endian>::decide_local_symbols();      \
  template unsigned int Sized_relobj_file<size, big_endian>::do_finalize_local_symbols( \
      unsigned int, uint64_t, Global_symbol_table*);                              \
  template unsigned int                                                           \
  Sized_relobj_file<size, big_endian>::do_assign_local_dynsym_indexes(unsigned int); \
  template void Sized_relobj_file<size, big_endian>::do_set_local_dynsym_offset(uint64_t); \
  template void Sized_relobj_file<size, big_endian>::write_local_symbols(         \
      Mapped_output_file*, const String_pool*, const String_pool*,                \
      Output_symtab_xindex*, Output_symtab_xindex*, uint64_t);

QUARN_INSTANTIATE_LOCALS_FILE(32, false)
QUARN_INSTANTIATE_LOCALS_FILE(32, true)
QUARN_INSTANTIATE_LOCALS_FILE(64, false)
QUARN_INSTANTIATE_LOCALS_FILE(64, true)

QUARN_INSTANTIATE_LOCALS(32, false)
QUARN_INSTANTIATE_LOCALS(32, true)
QUARN_INSTANTIATE_LOCALS(64, false)
QUARN_INSTANTIATE_LOCALS(64, true)

} // namespace quarn
