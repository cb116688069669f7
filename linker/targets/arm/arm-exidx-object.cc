// The ARM object's side of exception index tables: recording each EXIDX
// section with the text section it describes, checking the link, and
// recounting the local symbols once the coverage fix has edited tables.

#include <algorithm>
#include <map>

#include "elf/arm.h"
#include "elf/elf.h"
#include "linker/core/errors.h"
#include "linker/core/inputfile.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/output/output.h"
#include "linker/targets/arm/arm-exidx.h"
#include "linker/targets/arm/arm.h"

namespace quarn
{

namespace
{

// Byte size of one 32-bit ELF section header, used to step from the header table base to header i
// as pshdrs + i * shdr_size.
constexpr int shdr_size = elf::Elf_sizes<32>::shdr_size;
// Byte size of one 32-bit symbol entry, used to index local symbols in a symbol table view and to
// check that the table is large enough.
constexpr int sym_size = elf::Elf_sizes<32>::sym_size;

} // namespace

// Binary search over exidx_records_, which file_exidx_record keeps sorted by key. Each record may
// sit under two keys, its table's index and its text's index, so a hit alone does not say which
// role the key plays. The two accessors below make that check.
template<bool big_endian>
Exidx_input_record*
Arm_relobj<big_endian>::find_exidx_record(unsigned int shndx) const
{
  auto p = std::lower_bound(this->exidx_records_.begin(), this->exidx_records_.end(), shndx,
                            [](const std::pair<unsigned int, Exidx_input_record*>& e,
                               unsigned int key) { return e.first < key; });
  return p != this->exidx_records_.end() && p->first == shndx ? p->second : nullptr;
}

template<bool big_endian>
void
Arm_relobj<big_endian>::file_exidx_record(unsigned int shndx, Exidx_input_record* record)
{
  // Tables follow their text, so indexes arrive nearly in order.
  auto& records = this->exidx_records_;
  // Fast path: a key above the current last one is appended. Otherwise the key is inserted at its
  // sorted place, so lookups stay logarithmic even when indexes arrive out of order.
  if (records.empty() || records.back().first < shndx)
    {
      records.emplace_back(shndx, record);
      return;
    }
  auto p = std::lower_bound(records.begin(), records.end(), shndx,
                            [](const std::pair<unsigned int, Exidx_input_record*>& e,
                               unsigned int key) { return e.first < key; });
  // Filing a key twice replaces the earlier record rather than adding a second entry. This keeps
  // the keys unique for lower_bound.
  if (p != records.end() && p->first == shndx)
    p->second = record;
  else
    records.emplace(p, shndx, record);
}

template<bool big_endian>
const Exidx_input_record*
Arm_relobj<big_endian>::exidx_record_by_shndx(unsigned int shndx) const
{
  // Only a hit filed under the table's own index counts. A text index that maps to its table
  // yields null here.
  const Exidx_input_record* record = this->find_exidx_record(shndx);
  return record != nullptr && record->shndx == shndx ? record : nullptr;
}

template<bool big_endian>
const Exidx_input_record*
Arm_relobj<big_endian>::exidx_record_by_link(unsigned int shndx) const
{
  // The converse of the lookup above: only a hit filed under the text index counts, so passing a
  // table's own index yields null. For example, a table at 7 linking text 4 answers 4 here, and 7
  // through exidx_record_by_shndx.
  const Exidx_input_record* record = this->find_exidx_record(shndx);
  return record != nullptr && record->link == shndx ? record : nullptr;
}

template<bool big_endian>
std::vector<unsigned int>
Arm_relobj<big_endian>::exidx_section_indices() const
{
  std::vector<unsigned int> indices;
  // Keeps only entries filed under the table's own index, so each table appears once, in ascending
  // index order.
  for (const auto& entry : this->exidx_records_)
    if (entry.second->shndx == entry.first)
      indices.push_back(entry.first);
  return indices;
}

template<bool big_endian>
std::vector<const Exidx_input_record*>
Arm_relobj<big_endian>::exidx_table_records() const
{
  std::vector<const Exidx_input_record*> records;
  // Same filter as above, but yields the records themselves, in ascending table index.
  // fix_exidx_coverage walks these to find the text output sections.
  for (const auto& entry : this->exidx_records_)
    if (entry.second->shndx == entry.first)
      records.push_back(entry.second);
  return records;
}

template<bool big_endian>
void
Arm_relobj<big_endian>::make_exidx_input_section(unsigned int exidx_shndx,
                                                 const unsigned char* exidx_shdr,
                                                 unsigned int text_shndx,
                                                 const unsigned char* text_shdr)
{
  elf::Shdr<32, big_endian> exidx(exidx_shdr);
  // The link is usable only if it is nonzero, inside the section table, and its header was
  // supplied. Callers pass a null header for out-of-range links.
  const bool text_exists = text_shndx != 0 && text_shndx < this->shnum() && text_shdr != nullptr;
  uint32_t text_size = 0;
  uint32_t text_flags = 0;
  // Size and flags are read whenever a header exists, even for index 0, so the flag checks below
  // still run in that case.
  if (text_shdr != nullptr && text_shndx < this->shnum())
    {
      elf::Shdr<32, big_endian> text(text_shdr);
      text_size = text.get_sh_size();
      text_flags = text.get_sh_flags();
    }

  // The record is filed under its own index before any error check. exidx_record_by_shndx
  // therefore still finds a broken table, and layout sees has_errors and drops the table instead
  // of keeping it unrecorded.
  this->exidx_record_store_.push_back(Exidx_input_record{
    this, exidx_shndx, text_shndx, exidx.get_sh_size(), exidx.get_sh_addralign(),
    text_size, false
  });
  Exidx_input_record* record = &this->exidx_record_store_.back();
  this->file_exidx_record(exidx_shndx, record);

  if (!text_exists)
    {
      report_error(_("EXIDX section %s(%u) links to invalid section %u in %s"),
                   this->section_name(exidx_shndx).c_str(), exidx_shndx, text_shndx,
                   this->name().c_str());
      record->has_errors = true;
    }
  else
    {
      // A hit on the text index means an earlier record already claimed that key. The new table is
      // then marked as erroneous and is not filed under the text, so exidx_record_by_link keeps
      // answering with the first table.
      const Exidx_input_record* other = this->find_exidx_record(text_shndx);
      if (other != nullptr)
        {
          report_error(_("EXIDX sections %s(%u) and %s(%u) both link to text section%s(%u) in %s"),
                       this->section_name(exidx_shndx).c_str(), exidx_shndx,
                       this->section_name(other->shndx).c_str(), other->shndx,
                       this->section_name(text_shndx).c_str(), text_shndx, this->name().c_str());
          record->has_errors = true;
        }
      else
        this->file_exidx_record(text_shndx, record);
    }

  // A link beyond the section table names no header to check; the invalid
  // link was reported above.
  if (text_shndx >= this->shnum() || text_shdr == nullptr)
    return;
  // The text section's name is looked up only for a message: most objects
  // have thousands of tables and nothing to say about them.
  auto text_name = [this, text_shndx]() {
    // Index 0 has no name to look up, so the message uses an empty string for it.
    return text_shndx == 0 ? std::string() : this->section_name(text_shndx);
  };
  // A table for non-allocated text is an error and marks the record. Allocated but non-executable
  // text only draws a warning and leaves the record usable.
  if ((text_flags & elf::SHF_ALLOC) == 0)
    {
      report_error(_("EXIDX section %s(%u) links to non-allocated section %s(%u)  in %s"),
                   this->section_name(exidx_shndx).c_str(), exidx_shndx, text_name().c_str(),
                   text_shndx, this->name().c_str());
      record->has_errors = true;
    }
  else if ((text_flags & elf::SHF_EXECINSTR) == 0)
    report_warning(_("EXIDX section %s(%u) links to non-executable section %s(%u) in %s"),
                   this->section_name(exidx_shndx).c_str(), exidx_shndx, text_name().c_str(),
                   text_shndx, this->name().c_str());
}

template<bool big_endian>
bool
Arm_relobj<big_endian>::find_linked_text_section(const unsigned char* reloc_shdr,
                                                 const unsigned char* psyms,
                                                 unsigned int* pshndx)
{
  elf::Shdr<32, big_endian> shdr(reloc_shdr);
  // REL entries are 8 bytes (offset, info) and RELA entries are 12 bytes (plus addend); both start
  // with r_offset followed by r_info.
  const bool is_rel = shdr.get_sh_type() == elf::SHT_REL;
  const uint64_t reloc_size = is_rel ? 8 : 12;
  const uint64_t count = shdr.get_sh_size() / reloc_size;
  if (count == 0)
    return false;
  const unsigned char* prelocs =
      this->get_view(static_cast<off_t>(shdr.get_sh_offset()), count * reloc_size, true, false);
  const size_t loccount = this->local_symbol_count();

  for (uint64_t i = 0; i < count; ++i)
    {
      const unsigned char* preloc = prelocs + i * reloc_size;
      uint32_t r_offset = elf::Swap<32, big_endian>::readval(preloc);
      uint32_t r_info = elf::Swap<32, big_endian>::readval(preloc + 4);
      // r_info packs the type in the low byte and the symbol above it. For example, 0x00000305
      // gives symbol 3 and type 5.
      unsigned int r_type = r_info & 0xff;
      unsigned int r_sym = r_info >> 8;
      // Only a 31-bit place-relative relocation at offset 0, against a local symbol, can name the
      // text. Offset 0 is the first entry's function word, and global symbols are not in the local
      // view the caller passes.
      if ((r_type != elf::R_ARM_PREL31 && r_type != elf::R_ARM_SBREL31) || r_sym == 0
          || r_sym >= loccount || r_offset != 0)
        continue;

      elf::Sym<32, big_endian> sym(psyms + static_cast<size_t>(r_sym) * sym_size);
      // The first qualifying relocation decides the result. If its symbol is not a section symbol,
      // the search stops rather than trying later relocations.
      if (sym.get_st_type() != elf::STT_SECTION)
        return false;
      unsigned int shndx = sym.get_st_shndx();
      if (shndx == elf::SHN_XINDEX)
        {
          // The extended index table is built on first need, then the real index of the symbol's
          // section is read from it.
          if (this->xindex() == nullptr)
            this->set_xindex(this->initialize_xindex());
          shndx = this->xindex()->shndx_for_symbol(this, r_sym);
        }
      else if (shndx >= elf::SHN_LORESERVE)
        // A reserved index names no section: the link stays missing and
        // is reported as invalid.
        return false;
      *pshndx = shndx;
      return true;
    }
  return false;
}

template<bool big_endian>
void
Arm_relobj<big_endian>::read_exidx_sections(const unsigned char* pshdrs)
{
  const unsigned int shnum = this->shnum();
  // Room once: C++ objects have thousands of tables, each filed under its
  // own index and its text's.
  size_t table_count = 0;
  // First pass only counts tables, so nothing is allocated for objects without any.
  for (unsigned int i = 1; i < shnum; ++i)
    if (elf::Shdr<32, big_endian>(pshdrs + i * shdr_size).get_sh_type() == elf::SHT_ARM_EXIDX)
      ++table_count;
  if (table_count == 0)
    return;
  // Twice the table count, because each table is usually filed under two keys: its own index and
  // its text's.
  this->exidx_records_.reserve(this->exidx_records_.size() + 2 * table_count);
  std::vector<unsigned int> deferred;
  for (unsigned int i = 1; i < shnum; ++i)
    {
      elf::Shdr<32, big_endian> shdr(pshdrs + i * shdr_size);
      if (shdr.get_sh_type() != elf::SHT_ARM_EXIDX)
        continue;
      // adjust_shndx maps sh_link through the file's extended numbering. A zero link is resolved
      // later from relocations, once every table with a real link has been filed.
      unsigned int link = this->elf_file()->adjust_shndx(shdr.get_sh_link());
      if (link != 0)
        this->make_exidx_input_section(i, pshdrs + i * shdr_size, link,
                                       link < shnum ? pshdrs + link * shdr_size : nullptr);
      else
        deferred.push_back(i);
      // A missing SHF_LINK_ORDER flag only warns; the table is still recorded above.
      if ((shdr.get_sh_flags() & elf::SHF_LINK_ORDER) == 0)
        report_warning(_("SHF_LINK_ORDER not set in EXIDX section %s of %s"),
                       this->section_name(i).c_str(), this->name().c_str());
    }
  if (deferred.empty())
    return;

  // Tools that leave sh_link at 0 name the text through the first
  // relocation of the table.
  std::map<unsigned int, unsigned int> reloc_map;
  for (unsigned int i = 1; i < shnum; ++i)
    {
      elf::Shdr<32, big_endian> shdr(pshdrs + i * shdr_size);
      uint32_t type = shdr.get_sh_type();
      if (type != elf::SHT_REL && type != elf::SHT_RELA)
        continue;
      // Maps each target section to its single relocation section. Bad or repeated targets are
      // reported through error() but are still entered, so the first relocation section filed for
      // a target is the one kept.
      unsigned int info = this->elf_file()->adjust_shndx(shdr.get_sh_info());
      if (info >= shnum)
        this->error(_("relocation section %u has invalid info %u"), i, info);
      auto inserted = reloc_map.emplace(info, i);
      if (!inserted.second)
        this->error(_("section %u has multiple relocation sections %u and %u"), info, i,
                    inserted.first->second);
    }

  const unsigned char* psyms = nullptr;
  unsigned int symtab_shndx = this->symtab_shndx();
  if (symtab_shndx != 0 && symtab_shndx < shnum && this->local_symbol_count() > 0)
    {
      elf::Shdr<32, big_endian> symtab(pshdrs + symtab_shndx * shdr_size);
      // The local symbols are viewed only if the header agrees with the object's local count:
      // sh_info equals the count and sh_size covers count * sym_size. Otherwise psyms stays null
      // and deferred tables remain unlinked.
      if (symtab.get_sh_type() == elf::SHT_SYMTAB
          && symtab.get_sh_info() == this->local_symbol_count()
          && symtab.get_sh_size() >= this->local_symbol_count() * sym_size)
        psyms = this->get_view(static_cast<off_t>(symtab.get_sh_offset()),
                               this->local_symbol_count() * sym_size, true, false);
    }

  for (unsigned int exidx_shndx : deferred)
    {
      unsigned int text_shndx = 0;
      auto p = reloc_map.find(exidx_shndx);
      // Without local symbols no relocation can name a section: the link
      // stays 0 and is reported as invalid.
      if (p != reloc_map.end() && psyms != nullptr)
        {
          // On failure text_shndx is reset to 0, so make_exidx_input_section reports the link as
          // invalid.
          if (!this->find_linked_text_section(pshdrs + p->second * shdr_size, psyms, &text_shndx))
            text_shndx = 0;
        }
      this->make_exidx_input_section(exidx_shndx, pshdrs + exidx_shndx * shdr_size, text_shndx,
                                     text_shndx < shnum ? pshdrs + text_shndx * shdr_size
                                                        : nullptr);
    }
}

// Must run before the base layout, which releases the section headers that read_exidx_sections
// reads.
template<bool big_endian>
void
Arm_relobj<big_endian>::do_layout(Global_symbol_table* symtab, Output_layout* layout,
                                  Read_symbols_views* sd)
{
  // Reading recorded the tables already, unless the object came another
  // way; the base layout releases the headers.
  this->read_exidx_sections_once(sd);
  Sized_relobj_file<32, big_endian>::do_layout(symtab, layout, sd);
}

template<bool big_endian>
void
Arm_relobj<big_endian>::read_exidx_sections_once(const Read_symbols_views* sd)
{
  // The flag makes repeated calls harmless. Objects without headers, with at most the null
  // section, or read only for their symbols record no tables and leave the flag unset.
  if (!this->exidx_sections_read_ && sd != nullptr && sd->section_headers != nullptr
      && this->shnum() > 1
      && !(this->has_input_file() && this->input_file()->is_just_symbols()))
    {
      this->exidx_sections_read_ = true;
      this->read_exidx_sections(sd->section_headers->data());
    }
}

// Recounts the locals that reach the output symbol table after the coverage fix has dropped or
// merged tables. update_exidx_local_symbol_counts calls this only for objects flagged as needing
// it.
template<bool big_endian>
void
Arm_relobj<big_endian>::update_output_local_symbol_count()
{
  const unsigned int symtab_shndx = this->symtab_shndx();
  const size_t loccount = this->local_symbol_count();
  // Without a symbol table or local symbols the count cannot change, so only the flag is cleared.
  if (symtab_shndx == 0 || loccount == 0)
    {
      this->output_local_symbol_count_needs_update_ = false;
      return;
    }
  quarn_assert(this->section_type(symtab_shndx) == elf::SHT_SYMTAB
               && this->section_info(symtab_shndx) == loccount);
  uint64_t symbols_size;
  const unsigned char* psyms = this->section_contents(symtab_shndx, &symbols_size, false);
  quarn_assert(symbols_size >= loccount * sym_size);

  const unsigned int shnum = this->shnum();
  std::vector<Local_symbol_value<32>>& values = this->local_values();
  // Slot 0 is the null symbol and is never counted; values may be shorter than the header's count,
  // so the loop stops at the smaller of the two.
  const size_t count_limit = std::min(loccount, values.size());
  size_t count = 0;
  for (size_t i = 1; i < count_limit; ++i)
    {
      Local_symbol_value<32>& lv = values[i];
      // A symbol already kept out of the output table stays out and is not counted.
      if (lv.is_out_of_output_symtab())
        continue;
      elf::Sym<32, big_endian> sym(psyms + i * sym_size);
      unsigned int shndx = sym.get_st_shndx();
      bool is_ordinary = shndx < elf::SHN_LORESERVE;
      if (shndx == elf::SHN_XINDEX)
        {
          if (this->xindex() == nullptr)
            this->set_xindex(this->initialize_xindex());
          shndx = this->xindex()->shndx_for_symbol(this, static_cast<unsigned int>(i));
          is_ordinary = true;
        }
      if (is_ordinary && shndx < shnum)
        {
          Output_section* os = this->output_section(shndx);
          // A symbol in a section that has left the link, such as a table dropped by the coverage
          // fix, is refused.
          if (os == nullptr)
            {
              lv.refuse_output_symtab_entry();
              continue;
            }
          // An unknown output offset marks a merged table. A table symbol whose value maps to -1
          // points into a removed repeated entry and is refused; the other symbols of that table
          // keep their place.
          if (this->output_offset_unknown(shndx) && this->exidx_record_by_shndx(shndx) != nullptr
              && os->output_offset(this, shndx, static_cast<int64_t>(lv.input_value())) == -1)
            {
              lv.refuse_output_symtab_entry();
              continue;
            }
        }
      ++count;
    }
  this->set_output_local_symbol_count(count);
  this->output_local_symbol_count_needs_update_ = false;
}

// Explicit instantiations for both byte orders. The member templates are defined only in this
// file, so other translation units link against these copies.
template void Arm_relobj<false>::read_exidx_sections_once(const Read_symbols_views*);
template const Exidx_input_record* Arm_relobj<false>::exidx_record_by_shndx(unsigned int) const;
template const Exidx_input_record* Arm_relobj<false>::exidx_record_by_link(unsigned int) const;
template std::vector<unsigned int> Arm_relobj<false>::exidx_section_indices() const;
template std::vector<const Exidx_input_record*> Arm_relobj<false>::exidx_table_records() const;
template void Arm_relobj<false>::make_exidx_input_section(unsigned int, const unsigned char*,
                                                          unsigned int, const unsigned char*);
template bool Arm_relobj<false>::find_linked_text_section(const unsigned char*,
                                                          const unsigned char*, unsigned int*);
template void Arm_relobj<false>::read_exidx_sections(const unsigned char*);
template void Arm_relobj<false>::do_layout(Global_symbol_table*, Output_layout*,
                                           Read_symbols_views*);
template void Arm_relobj<false>::update_output_local_symbol_count();
template void Arm_relobj<true>::read_exidx_sections_once(const Read_symbols_views*);
template const Exidx_input_record* Arm_relobj<true>::exidx_record_by_shndx(unsigned int) const;
template const Exidx_input_record* Arm_relobj<true>::exidx_record_by_link(unsigned int) const;
template std::vector<unsigned int> Arm_relobj<true>::exidx_section_indices() const;
template std::vector<const Exidx_input_record*> Arm_relobj<true>::exidx_table_records() const;
template void Arm_relobj<true>::make_exidx_input_section(unsigned int, const unsigned char*,
                                                          unsigned int, const unsigned char*);
template bool Arm_relobj<true>::find_linked_text_section(const unsigned char*,
                                                          const unsigned char*, unsigned int*);
template void Arm_relobj<true>::read_exidx_sections(const unsigned char*);
template void Arm_relobj<true>::do_layout(Global_symbol_table*, Output_layout*,
                                           Read_symbols_views*);
template void Arm_relobj<true>::update_output_local_symbol_count();

} // namespace quarn
