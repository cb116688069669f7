// The relocation passes of a relocatable object: reading its relocation
// sections, handing them to the garbage collector and the scanner, copying
// its sections into the output and applying the relocations there.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "elf/elf.h"
#include "linker/core/fileread.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/incremental/incremental.h"
#include "linker/input/compressed.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/layout/merge.h"
#include "linker/output/output-file.h"
#include "linker/output/output.h"
#include "linker/reloc/relocatable.h"
#include "linker/reloc/gc.h"
#include "linker/reloc/relocate.h"
#include "linker/reloc/split-stack.h"
#include "linker/reloc/target.h"

namespace quarn
{

namespace
{

// The size of one relocation entry of SH_TYPE in an object of SIZE bits.
template<int size>
unsigned int
reloc_entry_size(unsigned int sh_type)
{
  // SHT_REL entries carry no addend and so take the smaller size; any other type gets the rela
  // size, which is why callers check is_reloc_section_type first.
  return sh_type == elf::SHT_REL ? elf::Elf_sizes<size>::rel_size
                                 : elf::Elf_sizes<size>::rela_size;
}

// Only these two types are treated as relocation sections by the passes below.
bool
is_reloc_section_type(unsigned int sh_type)
{
  return sh_type == elf::SHT_REL || sh_type == elf::SHT_RELA;
}

} // namespace

// Reading.

template<int size, bool big_endian>
void
Sized_relobj_file<size, big_endian>::do_read_relocs(Object_relocs_data* rd)
{
  // Entries from an earlier read are released before the list is cleared, so calling this again on
  // the same data starts from an empty list.
  for (Section_relocs_entry& entry : rd->relocs)
    entry.release();
  rd->relocs.clear();

  const unsigned int shnum = this->shnum();
  // An object with no sections leaves rd->relocs empty. The storing guard below is not yet
  // constructed, so nothing is copied into it.
  if (shnum == 0)
    return;

  // Gathered in a list each thread keeps, then stored in a block of the
  // size needed: links with collection hold every object's list at once.
  static thread_local std::vector<Section_relocs_entry> entries;
  // The buffer is static and thread_local, so its capacity is reused by each object this thread
  // reads. It is cleared first because it still holds the previous object's entries.
  entries.clear();
  // This reserve guesses that half the sections are relocation sections; for example, 40 sections
  // reserve 20 entries, and push_back grows past that when needed.
  entries.reserve(shnum / 2);
  // Copies the gathered entries into rd->relocs when it goes out of scope, so every return below,
  // early or at the end, stores the list.
  struct Store_entries
  {
    std::vector<Section_relocs_entry>* to;
    ~Store_entries() { to->assign(entries.begin(), entries.end()); }
  } store_entries{ &rd->relocs };
  // The whole section header table is taken as one view, which is indexed below by section number
  // times shdr_size.
  const unsigned char* pshdrs = this->get_view(static_cast<off_t>(this->elf_file()->shoff()),
                                               static_cast<uint64_t>(shnum) * shdr_size, true,
                                               true);

  const General_options& options = link_parameters->options();
  // Sections without SHF_ALLOC matter only when relocations are carried into the output: with -r,
  // with --emit-relocs, or in an incremental link.
  const bool keep_unallocated = options.relocatable() || options.emit_relocs()
                                || link_parameters->incremental_requested();

  // Header 0 is the null section, so the walk starts at the second header and advances ps together
  // with i.
  const unsigned char* ps = pshdrs + shdr_size;
  for (unsigned int i = 1; i < shnum; ++i, ps += shdr_size)
    {
      elf::Shdr<size, big_endian> shdr(ps);
      const unsigned int sh_type = shdr.get_sh_type();
      if (!is_reloc_section_type(sh_type))
        continue;

      // sh_info names the section the relocations apply to; it is passed through adjust_shndx
      // before being checked against shnum.
      const unsigned int data_shndx = this->elf_file()->adjust_shndx(shdr.get_sh_info());
      // An index past the table is reported as damage and the section is skipped, so the other
      // relocation sections are still read.
      if (data_shndx >= shnum)
        {
          this->report_damage(_("relocation section %u has bad info %u"), i, data_shndx);
          continue;
        }

      // A section the first layout pass kept for the collector counts as
      // placed; its output section comes with the second pass.
      if (!this->is_section_included(data_shndx))
        continue;

      elf::Shdr<size, big_endian> data_shdr(pshdrs + static_cast<size_t>(data_shndx) * shdr_size);
      // Relocations of relocations mean nothing; their "place" has no
      // output offset of its own.
      if (is_reloc_section_type(data_shdr.get_sh_type()))
        {
          this->report_damage(_("relocation section %u applies to relocation section %u"), i,
                              data_shndx);
          continue;
        }
      const bool allocated = (data_shdr.get_sh_flags() & elf::SHF_ALLOC) != 0;
      // Relocations of debugging sections are applied, never scanned.
      if (!allocated && !keep_unallocated)
        continue;

      // Relocations must refer to the object's own symbol table; a section linked to any other
      // table is reported and skipped rather than having its symbol indices read against the wrong
      // table.
      const unsigned int link = this->elf_file()->adjust_shndx(shdr.get_sh_link());
      if (link != this->symtab_shndx())
        {
          this->report_damage(_("relocation section %u uses unexpected symbol table %u"), i,
                              link);
          continue;
        }

      const uint64_t sh_size = shdr.get_sh_size();
      // An empty section yields no entry at all, so later passes never see a zero count.
      if (sh_size == 0)
        continue;

      const unsigned int entry_size = reloc_entry_size<size>(sh_type);
      // entsize must match exactly; for example, a 64-bit SHT_RELA section must give 24, the size
      // of an Elf64_Rela.
      if (shdr.get_sh_entsize() != entry_size)
        {
          this->report_damage(_("unexpected entsize for reloc section %u: %lu != %u"), i,
                              static_cast<unsigned long>(shdr.get_sh_entsize()), entry_size);
          continue;
        }
      // A size that is not a whole number of entries is refused rather than truncated; for
      // example, 50 bytes of 24-byte entries would otherwise read as 2 entries.
      if (sh_size % entry_size != 0)
        {
          this->report_damage(_("reloc section %u size %lu uneven"), i,
                              static_cast<unsigned long>(sh_size));
          continue;
        }

      Section_relocs_entry entry;
      entry.reloc_section_index = i;
      entry.data_section_index = data_shndx;
      // A held view keeps the relocation bytes available after this call, because the collector
      // and the scan use them later.
      File_view* view = this->get_held_view(static_cast<off_t>(shdr.get_sh_offset()), sh_size,
                                            true, true);
      entry.contents = view->data();
      // When the bytes stay valid without the view object, the view is deleted at once and only
      // the pointer is kept; otherwise the entry keeps the view.
      if (view->bytes_outlive_view())
        delete view;
      else
        entry.view = view;
      entry.sh_type = sh_type;
      // sh_size was checked to divide evenly, so this is the exact entry count.
      entry.reloc_count = static_cast<unsigned int>(sh_size / entry_size);
      entry.output_section = this->output_section(data_shndx);
      // Set when the data section has an output section but no known offset within it yet; the
      // object is then flagged through set_relocs_after_section_writes.
      entry.offsets_need_mapping = entry.output_section != nullptr
                                   && this->output_offset_unknown(data_shndx);
      if (entry.offsets_need_mapping)
        this->set_relocs_after_section_writes();
      entry.data_section_allocated = allocated;
      entries.push_back(entry);
    }

  const unsigned int symtab_shndx = this->symtab_shndx();
  // -1U here is a state the code rules out, so it is marked unreachable rather than handled.
  if (symtab_shndx == -1U)
    quarn_unreachable();
  // Any local-symbol view from a previous read is dropped before a new one is taken, so at most
  // one is held.
  delete rd->local_symbols;
  rd->local_symbols = nullptr;
  const size_t local_count = this->local_symbol_count();
  // With no symbol table or no locals, local_symbols stays null, and the passes below then hand a
  // null pointer to the target.
  if (symtab_shndx == 0 || local_count == 0)
    return;
  if (symtab_shndx >= shnum)
    quarn_unreachable();
  elf::Shdr<size, big_endian> symtab_shdr(pshdrs + static_cast<size_t>(symtab_shndx) * shdr_size);
  // The local count is sh_info, or the entry count when reading found
  // sh_info beyond the table (and reported it).
  if (symtab_shdr.get_sh_type() != elf::SHT_SYMTAB || symtab_shdr.get_sh_info() < local_count)
    quarn_unreachable();
  // Only the first local_count entries, the locals, are held; ELF places globals after them, and
  // they are not part of this view.
  rd->local_symbols = this->get_held_view(static_cast<off_t>(symtab_shdr.get_sh_offset()),
                                          static_cast<uint64_t>(local_count) * sym_size, true,
                                          true);
}

// Garbage collection.

template<int size, bool big_endian>
void
Sized_relobj_file<size, big_endian>::do_gc_process_relocs(Global_symbol_table* symtab,
                                                          Output_layout* layout,
                                                          Object_relocs_data* rd)
{
  // A -r link skips this collector pass entirely.
  if (link_parameters->options().relocatable())
    return;
  Sized_target<size, big_endian>* target = link_parameters->sized_target<size, big_endian>();
  const unsigned char* local_syms = rd->local_symbols != nullptr ? rd->local_symbols->data()
                                                                 : nullptr;
  // gc is null unless --gc-sections is on; the eager loop below still runs in that case, handing
  // every usable section to process_gc_relocs.
  Section_gc* gc = link_parameters->options().gc_sections() ? symtab->gc() : nullptr;
  if (gc != nullptr && gc->decodes_relocs_lazily())
    {
      // The closure decodes the relocations of the sections it reaches,
      // from the data saved on the object until its scan.
      quarn_assert(rd == this->saved_relocs_data());
      // Relocation sections mostly come in the order of the sections they
      // apply to: the closure then finds those of a section in this list,
      // and nothing need be noted for each.
      const auto by_data_section = [](const Section_relocs_entry& a,
                                      const Section_relocs_entry& b) {
        return a.data_section_index < b.data_section_index;
      };
      // When the entries are already sorted by data section, they are used as they stand: only the
      // object is registered, and an object without relocation sections is not registered at all.
      if (std::is_sorted(rd->relocs.begin(), rd->relocs.end(), by_data_section))
        {
          if (!rd->relocs.empty())
            gc->defer_relocs_in_place(this);
          return;
        }
      // Otherwise each usable entry is recorded by its data section and its position n in
      // rd->relocs. For example, entries for sections 7 and 3 give the pairs (7, 0) and (3, 1), so
      // the list itself need not be sorted.
      Section_gc::Deferred_relocs deferred = gc->deferred_relocs_of(this, rd->relocs.size());
      for (size_t n = 0; n < rd->relocs.size(); ++n)
        {
          const Section_relocs_entry& entry = rd->relocs[n];
          // Entries for sections without SHF_ALLOC, or without contents, are left out, the same
          // filter the eager path uses.
          if (entry.data_section_allocated && entry.contents != nullptr)
            deferred.add(entry.data_section_index, static_cast<unsigned int>(n));
        }
      return;
    }
  if (gc != nullptr)
    {
      // Room for all the object's references at once, rather than growing
      // (and copying) the list a section at a time.
      size_t count = 0;
      // The count sums the same entries the loop below decodes; for example, sections with 10 and
      // 25 relocations reserve 35 references.
      for (const Section_relocs_entry& entry : rd->relocs)
        if (entry.data_section_allocated && entry.contents != nullptr)
          count += entry.reloc_count;
      gc->reserve_references(this, count);
    }
  // Eager path: every usable relocation section is decoded by the target now, with the object's
  // local-symbol view.
  for (const Section_relocs_entry& entry : rd->relocs)
    {
      if (!entry.data_section_allocated || entry.contents == nullptr)
        continue;
      target->process_gc_relocs(symtab, layout, this, entry.data_section_index, entry.sh_type,
                                entry.contents, entry.reloc_count, entry.output_section,
                                entry.offsets_need_mapping, this->local_symbol_count(),
                                local_syms);
    }
}

// Scanning.

template<int size, bool big_endian>
void
Sized_relobj_file<size, big_endian>::do_scan_relocs(Global_symbol_table* symtab,
                                                    Output_layout* layout,
                                                    Object_relocs_data* rd)
{
  const General_options& options = link_parameters->options();
  // collecting is true for either --gc-sections or identical code folding; in both cases entries
  // may lack an output section by the time of the scan.
  const bool collecting = options.gc_sections() || options.icf_enabled();
  Sized_target<size, big_endian>* target = link_parameters->sized_target<size, big_endian>();
  const unsigned char* local_syms = rd->local_symbols != nullptr ? rd->local_symbols->data()
                                                                 : nullptr;
  const size_t local_count = this->local_symbol_count();
  // Incremental relocation records are kept only for links that are not -r and that have a layout.
  Incremental_input_list* incremental
    = options.relocatable() || layout == nullptr ? nullptr : layout->incremental_inputs();

  // With collection the relocations were read long before, and the
  // headers the scan asks for the data sections' sizes are out of the
  // cache: fetch them a few sections ahead.
  const unsigned char* pshdrs = nullptr;
  // The header view is taken only when it will be used for prefetching, that is, when collecting
  // and there are entries to scan.
  if (collecting && !rd->relocs.empty())
    pshdrs = this->get_view(static_cast<off_t>(this->elf_file()->shoff()),
                            static_cast<uint64_t>(this->shnum()) * shdr_size, true, true);
  // This is the prefetch distance in entries: while entry n is scanned, the header of entry n+4's
  // data section is requested. With 10 entries, the last prefetch is made at n = 5, for entry 9.
  const size_t header_lead = 4;
  for (size_t n = 0; n < rd->relocs.size(); ++n)
    {
      Section_relocs_entry& entry = rd->relocs[n];
      if (pshdrs != nullptr && n + header_lead < rd->relocs.size())
        {
          const Section_relocs_entry& ahead = rd->relocs[n + header_lead];
          // Entries without an output section are skipped by the scan, so their headers are not
          // fetched.
          if (ahead.output_section != nullptr)
            __builtin_prefetch(pshdrs + static_cast<size_t>(ahead.data_section_index) * shdr_size);
        }
      // The collector dropped the data section after the relocations were
      // read.
      if (collecting && entry.output_section == nullptr)
        continue;

      const unsigned char* prelocs = entry.contents;
      // For -r, every entry must have a strategy list from relocatable_relocs for its relocation
      // section; an index past shnum or a null list is treated as impossible.
      if (options.relocatable())
        {
          if (entry.reloc_section_index >= this->shnum())
            quarn_unreachable();
          Reloc_strategy_list* strategies = this->relocatable_relocs(entry.reloc_section_index);
          if (strategies == nullptr)
            quarn_unreachable();
          target->scan_relocatable_relocs(symtab, layout, this, entry.data_section_index,
                                          entry.sh_type, prelocs, entry.reloc_count,
                                          entry.output_section, entry.offsets_need_mapping,
                                          local_count, local_syms, strategies);
        }
      else
        {
          // Only allocated data sections get the ordinary scan; unallocated ones reach this loop
          // only for --emit-relocs or incremental links, as read filtered them.
          if (entry.data_section_allocated)
            target->scan_section_relocs(symtab, layout, this, entry.data_section_index,
                                        entry.sh_type, prelocs, entry.reloc_count,
                                        entry.output_section, entry.offsets_need_mapping,
                                        local_count, local_syms);
          // With --emit-relocs, the same relocations are also scanned a second time for copying
          // into the output, using the section's strategy list.
          if (options.emit_relocs())
            {
              if (entry.reloc_section_index >= this->shnum())
                quarn_unreachable();
              Reloc_strategy_list* strategies
                = this->relocatable_relocs(entry.reloc_section_index);
              if (strategies == nullptr)
                quarn_unreachable();
              target->emit_relocs_scan(symtab, layout, this, entry.data_section_index,
                                       entry.sh_type, prelocs, entry.reloc_count,
                                       entry.output_section, entry.offsets_need_mapping,
                                       local_count, local_syms, strategies);
            }
          if (incremental != nullptr)
            incremental_relocs_scan<size, big_endian>(incremental, this, entry.sh_type, prelocs,
                                                      entry.reloc_count,
                                                      entry.data_section_index,
                                                      entry.output_section,
                                                      entry.offsets_need_mapping, local_count);
        }

      // Each entry is released right after its scan; relocate_section_range maps the relocation
      // bytes afresh instead of using these entries.
      entry.release();
    }
  // This runs once per object, after all of its sections are scanned.
  if (incremental != nullptr)
    finalize_incremental_relocs(incremental, this);

  // The local-symbol view is deleted and nulled so that no later pass uses a stale pointer.
  delete rd->local_symbols;
  rd->local_symbols = nullptr;
}

// Writing and relocating.

template<int size, bool big_endian>
unsigned char*
Sized_relobj_file<size, big_endian>::do_get_output_view(unsigned int shndx,
                                                        uint64_t* plen) const
{
  // Valid only while do_relocate runs, which points output_views_ at its table and clears the
  // pointer at the end. A call outside that window, or with an index past the table, is treated as
  // impossible.
  if (this->output_views_ == nullptr || shndx >= this->output_views_->size())
    quarn_unreachable();
  const Section_output_view& v = (*this->output_views_)[shndx];
  *plen = v.view_size;
  // The view may be null for a section that got none in write_sections; plen is set from the same
  // entry either way.
  return v.view;
}

// Copies the sections into the output file, applies the relocations to the copied bytes, reverses
// .ctors words placed in .init_array or .fini_array, then writes the local symbols. Relocation
// must follow the copy, because it patches the bytes write_sections just placed.
template<int size, bool big_endian>
void
Sized_relobj_file<size, big_endian>::do_relocate(const Global_symbol_table* symtab,
                                                 const Output_layout* layout,
                                                 Mapped_output_file* of)
{
  if (!this->has_input_file())
    quarn_unreachable();

  const unsigned int shnum = this->shnum();
  // With no sections, pshdrs stays null; write_sections and do_relocate_sections return for shnum
  // below 2 before indexing it.
  const unsigned char* pshdrs = nullptr;
  if (shnum > 0)
    pshdrs = this->get_view(static_cast<off_t>(this->elf_file()->shoff()),
                            static_cast<uint64_t>(shnum) * shdr_size, true, true);

  // A C++ object with -g has thousands of sections: a fresh table per
  // object would be a large block mapped and unmapped each time.
  static thread_local Section_output_views views;
  // The table is static and thread_local, reused by each object this thread relocates. assign
  // sizes it to shnum and resets every entry, so no view from the previous object survives.
  views.assign(shnum, Section_output_view());
  this->write_sections(layout, pshdrs, of, &views);
  // Values of merged-section symbols come straight from the sorted range
  // lists: a hash map of range starts filled per object costs more (one
  // node per range) than the searches it saves.
  this->output_views_ = &views;
  // output_views_ points at this thread's table only during relocation, so do_get_output_view can
  // answer for this object. It is cleared at the end, before the next object reuses the table.
  this->do_relocate_sections(symtab, layout, pshdrs, of, &views);

  // .ctors words go to .init_array in the opposite order of execution.
  const unsigned int word = size / 8;
  for (unsigned int i = 1; i < shnum; ++i)
    {
      Section_output_view& v = views[i];
      if (v.view == nullptr || !v.reverse_words)
        continue;
      // Words are swapped end to end. For example, a 20-byte ELF32 view has n = 5: word 0 swaps
      // with 4, word 1 with 3, and word 2 stays. Any trailing partial word is left in place.
      const size_t n = v.view_size / word;
      unsigned char tmp[8];
      for (size_t j = 0; j < n / 2; ++j)
        {
          unsigned char* a = v.view + j * word;
          unsigned char* b = v.view + (n - 1 - j) * word;
          std::memcpy(tmp, a, word);
          std::memcpy(a, b, word);
          std::memcpy(b, tmp, word);
        }
    }

  // A symbol table offset that is not positive is passed on as 0.
  const int64_t symtab_offset = layout->symtab_file_offset();
  this->write_local_symbols(of, layout->sympool(), layout->dynpool(), layout->symtab_xindex(),
                            layout->dynsym_xindex(),
                            symtab_offset > 0 ? static_cast<uint64_t>(symtab_offset) : 0);

  this->output_views_ = nullptr;
}

template<int size, bool big_endian>
void
Sized_relobj_file<size, big_endian>::write_sections(const Output_layout* layout,
                                                    const unsigned char* pshdrs,
                                                    Mapped_output_file* of,
                                                    Section_output_views* views)
{
  // layout is not used here.
  static_cast<void>(layout);
  const unsigned int shnum = this->shnum();
  // Fewer than two sections means only the null section exists, so there is nothing to write.
  if (shnum < 2)
    return;

  const General_options& options = link_parameters->options();
  const bool relocatable = options.relocatable();
  const bool reloc_output = relocatable || options.emit_relocs();
  const Compressed_section_map* compressed = this->compressed_sections();

  // Kept between objects, like the view table.
  static thread_local Read_multiple requests;
  // The list is static and thread_local and is cleared for each object. It collects reads of
  // uncompressed section bytes straight into output views, for one batched read at the end.
  requests.clear();
  // This flag tracks whether the queued file offsets rise, so the sort can be skipped when they
  // already do.
  bool in_order = true;
  off_t last_offset = 0;

  const unsigned char* ps = pshdrs + shdr_size;
  for (unsigned int i = 1; i < shnum; ++i, ps += shdr_size)
    {
      Section_output_view& v = (*views)[i];
      // Each entry starts null, so any section skipped below has no view, and
      // relocate_section_range reports relocations against it.
      v.view = nullptr;

      Output_section* os = this->output_section(i);
      if (os == nullptr)
        continue;
      elf::Shdr<size, big_endian> shdr(ps);
      const unsigned int sh_type = shdr.get_sh_type();
      // An SHT_NOBITS section has no file bytes to copy.
      if (sh_type == elf::SHT_NOBITS)
        continue;
      // Relocation sections copied to -r or --emit-relocs output are written
      // by the relocation writer of that output, not copied (one wrongly
      // marked allocated too: the layout placed it as relocations).
      if (reloc_output && is_reloc_section_type(sh_type))
        {
          relocatable_relocs_view(this, i, of, &v);
          continue;
        }

      const Address output_offset = this->get_output_section_offset(i);
      const bool postprocessing = os->requires_postprocessing();
      uint64_t os_size;
      int64_t os_offset;
      // A postprocessed output section is built in a buffer, so offsets are relative to that
      // buffer (os_offset 0), and its current size is used rather than its file offset and final
      // size.
      if (postprocessing)
        {
          os_size = os->current_data_size();
          os_offset = 0;
        }
      else
        {
          os_offset = os->offset();
          os_size = os->data_size();
        }
      // View sizes are stored in 32 bits, so an output section of 4 GiB or more is treated as
      // impossible.
      if (os_size > 0xffffffffU)
        quarn_unreachable();

      // In this case the view spans the whole output section, and none of its bytes are read from
      // this object, so no read request is queued.
      if (output_offset == this->invalid_address)
        {
          // Placed by its output section, which writes the contents itself.
          if (os_size == 0)
            continue;
          v.view = postprocessing ? os->postprocessing_buffer()
                                  : of->get_output_view(os_offset, static_cast<int64_t>(os_size));
          v.address = os->address();
          v.offset = os_offset;
          v.view_size = static_cast<uint32_t>(os_size);
        }
      else
        {
          const Compressed_section_entry* centry = nullptr;
          if (compressed != nullptr)
            {
              auto p = compressed->find(i);
              if (p != compressed->end())
                centry = &p->second;
            }
          // For a compressed input, the view size is the uncompressed size from the map, not
          // sh_size.
          const uint64_t view_size = centry != nullptr ? centry->size : shdr.get_sh_size();
          if (view_size == 0)
            continue;
          // The input must fit inside its output section. For example, offset 0x30 with size 0x20
          // in a 0x40 section fails, since 0x20 > 0x40 - 0x30; the check subtracts so that it
          // cannot overflow.
          if (output_offset > os_size || view_size > os_size - output_offset)
            quarn_unreachable();

          if (postprocessing)
            v.view = os->postprocessing_buffer() + output_offset;
          else
            v.view = of->get_output_view(os_offset + static_cast<int64_t>(output_offset),
                                         static_cast<int64_t>(view_size));
          v.address = os->address() + output_offset;
          // v.offset is a file offset, or an offset into the postprocessing buffer when the output
          // section is postprocessed.
          v.offset = postprocessing ? static_cast<int64_t>(output_offset)
                                    : os_offset + static_cast<int64_t>(output_offset);
          v.view_size = static_cast<uint32_t>(view_size);

          if (centry == nullptr)
            {
              const off_t file_offset = static_cast<off_t>(shdr.get_sh_offset());
              // One backward step is enough to require the sort below.
              if (file_offset < last_offset)
                in_order = false;
              last_offset = file_offset;
              requests.push_back(Read_request(file_offset, view_size, v.view));
            }
          else if (centry->contents != nullptr)
            // Inflated while the object was read.
            std::memcpy(v.view, centry->contents, view_size);
          else
            {
              // Otherwise the compressed bytes are mapped and inflated directly into the output
              // view; a failure is reported with the section's name.
              const unsigned char* raw
                = this->get_view(static_cast<off_t>(shdr.get_sh_offset()), shdr.get_sh_size(),
                                 true, false);
              if (!decompress_input_section(raw, shdr.get_sh_size(), v.view, view_size, size,
                                            big_endian, shdr.get_sh_flags()))
                this->report_error(_("could not decompress section %s"),
                                   this->section_name(i).c_str());
            }
        }

      // This tells relocation that the view starts at the output section rather than at this input
      // section.
      v.whole_output_section = output_offset == this->invalid_address;
      v.in_postprocessing_buffer = postprocessing;
      // Reversal is chosen only for a view longer than one word, outside -r, in .init_array or
      // .fini_array, and when is_reversed_ctors_section agrees. A one-word view would only swap
      // with itself.
      v.reverse_words = v.view_size > static_cast<uint32_t>(size / 8) && !relocatable
                        && (std::strcmp(os->name(), ".init_array") == 0
                            || std::strcmp(os->name(), ".fini_array") == 0)
                        && is_reversed_ctors_section(this, i);
    }

  if (requests.empty())
    return;
  // Sorting by file offset lets the batched read move forward through the file.
  if (!in_order)
    std::sort(requests.begin(), requests.end(),
              [](const Read_request& a, const Read_request& b) {
                return a.file_offset < b.file_offset;
              });
  // Sections whose bytes overlap (only a damaged file has them) are read
  // one by one; the rest in batches.
  off_t end = 0;
  // This compacts the requests in place: kept counts those retained for read_multiple, and end is
  // where the last kept one ends. A request starting before that end is read alone; for example,
  // after [0x100, 0x140) is kept, one at 0x130 is read by itself.
  size_t kept = 0;
  for (const Read_request& request : requests)
    {
      if (kept != 0 && request.file_offset < end)
        {
          // The offsets are relative to the object, so this->offset() is added, the same base
          // given to read_multiple.
          this->file().read_range(this->offset() + request.file_offset, request.size,
                                  request.buffer);
          continue;
        }
      end = request.file_offset + static_cast<off_t>(request.size);
      requests[kept++] = request;
    }
  // This drops the tail that compaction left behind before the batched read.
  requests.erase(requests.begin() + static_cast<std::ptrdiff_t>(kept), requests.end());
  this->file().read_multiple(this->offset(), requests);
}

template<int size, bool big_endian>
void
Sized_relobj_file<size, big_endian>::do_relocate_sections(const Global_symbol_table* symtab,
                                                          const Output_layout* layout,
                                                          const unsigned char* pshdrs,
                                                          Mapped_output_file* of,
                                                          Section_output_views* views)
{
  const unsigned int shnum = this->shnum();
  if (shnum < 2)
    return;
  // Relocates every section except the null one, that is, sections 1 through shnum-1.
  this->relocate_section_range(symtab, layout, pshdrs, of, views, 1, shnum - 1);
}

template<int size, bool big_endian>
void
Sized_relobj_file<size, big_endian>::relocate_section_range(const Global_symbol_table* symtab,
                                                            const Output_layout* layout,
                                                            const unsigned char* pshdrs,
                                                            Mapped_output_file* of,
                                                            Section_output_views* views,
                                                            unsigned int first,
                                                            unsigned int last)
{
  const unsigned int shnum = this->shnum();
  // The range must lie within 1..shnum-1; an empty range, with last < first, is allowed and does
  // nothing.
  if (first < 1 || last >= shnum)
    quarn_unreachable();
  if (last < first)
    return;

  const General_options& options = link_parameters->options();
  const bool relocatable = options.relocatable();
  const bool emit_relocs = options.emit_relocs();
  Sized_target<size, big_endian>* target = link_parameters->sized_target<size, big_endian>();

  // One context is reused for every relocation section; its per-section fields are all set again
  // in each iteration, so none carries over.
  Relocate_context<size, big_endian> context;
  context.symtab = symtab;
  context.layout = layout;
  context.object = this;

  for (unsigned int i = first; i <= last; ++i)
    {
      const unsigned char* ps = pshdrs + static_cast<size_t>(i) * shdr_size;
      elf::Shdr<size, big_endian> shdr(ps);
      const unsigned int sh_type = shdr.get_sh_type();
      // Only nonempty SHT_REL and SHT_RELA sections are processed. The checks below repeat those
      // made at read time, because this pass rereads the headers itself.
      if (!is_reloc_section_type(sh_type) || shdr.get_sh_size() == 0)
        continue;

      const unsigned int data_shndx = this->elf_file()->adjust_shndx(shdr.get_sh_info());
      // A bad sh_info is reported and the section skipped, leaving the other sections to be
      // relocated.
      if (data_shndx >= shnum)
        {
          this->report_error(_("relocation section %u has bad info %u"), i, data_shndx);
          continue;
        }
      Output_section* os = this->output_section(data_shndx);
      if (os == nullptr)
        continue;
      // Reported when the relocations were read.
      elf::Shdr<size, big_endian> data_shdr(pshdrs + static_cast<size_t>(data_shndx) * shdr_size);
      if (is_reloc_section_type(data_shdr.get_sh_type()))
        continue;

      const Section_output_view& data_view = (*views)[data_shndx];
      if (data_view.view == nullptr)
        {
          // Relocations against a section that has no bytes in the output
          // (SHT_NOBITS or empty) cannot be applied.
          this->report_error(_("relocation section %u applies to section %u, which has no "
                               "contents"),
                             i, data_shndx);
          continue;
        }
      const Section_output_view& reloc_view = (*views)[i];
      // Under -r, write_sections gave each copied relocation section a view through
      // relocatable_relocs_view, so a null one is treated as impossible.
      if (relocatable && reloc_view.view == nullptr)
        quarn_unreachable();

      const unsigned int link = this->elf_file()->adjust_shndx(shdr.get_sh_link());
      // A relocation section linked to another table is reported and skipped here as well.
      if (link != this->symtab_shndx())
        {
          report_error(_("relocation section %u uses unexpected symbol table %u"), i, link);
          continue;
        }
      const unsigned int entry_size = reloc_entry_size<size>(sh_type);
      const uint64_t sh_size = shdr.get_sh_size();
      if (shdr.get_sh_entsize() != entry_size)
        {
          report_error(_("unexpected entsize for reloc section %u: %lu != %u"), i,
                       static_cast<unsigned long>(shdr.get_sh_entsize()), entry_size);
          continue;
        }
      if (sh_size % entry_size != 0)
        {
          report_error(_("reloc section %u size %lu uneven"), i,
                       static_cast<unsigned long>(sh_size));
          continue;
        }

      // The relocations are mapped again, because the entries from the read pass were released
      // after scanning.
      const unsigned char* prelocs
        = this->get_view(static_cast<off_t>(shdr.get_sh_offset()), sh_size, true, false);
      const size_t reloc_count = sh_size / entry_size;
      const Address output_offset = this->get_output_section_offset(data_shndx);

      context.reloc_section_index = i;
      context.reloc_section_header = ps;
      context.data_section_index = data_shndx;
      context.data_section_header = pshdrs + static_cast<size_t>(data_shndx) * shdr_size;
      context.reloc_strategies = nullptr;
      // Strategy lists are looked up only when relocations go to the output; otherwise the field
      // stays null.
      if (relocatable || emit_relocs)
        context.reloc_strategies = this->relocatable_relocs(i);

      const Address view_address = static_cast<Address>(data_view.address);
      // For -r, the relocations are rewritten into the output relocation view instead of being
      // applied, and nothing else is done for the section.
      if (relocatable)
        {
          target->relocate_relocs(&context, sh_type, prelocs, reloc_count, os, output_offset,
                                  data_view.view, view_address, data_view.view_size,
                                  reloc_view.view, reloc_view.view_size);
          continue;
        }

      // Split-stack code that calls code without split stacks needs its
      // prologues changed before it is relocated.
      std::unique_ptr<Reloc_symbol_redirects> redirects;
      // Prologue changes apply only to SHF_EXECINSTR sections with their own output offset. The
      // redirects, if any are made, go to relocate_section and are freed at the end of the
      // iteration.
      if (this->uses_split_stack() && output_offset != this->invalid_address)
        {
          elf::Shdr<size, big_endian> data_shdr(context.data_section_header);
          if ((data_shdr.get_sh_flags() & elf::SHF_EXECINSTR) != 0)
            redirects = split_stack_adjust<size, big_endian>(symtab, this, pshdrs, sh_type,
                                                             data_shndx, prelocs, reloc_count,
                                                             data_view.view,
                                                             data_view.view_size);
        }

      // The flag tells the target whether the view is the whole output section rather than this
      // input section.
      target->relocate_section(&context, sh_type, prelocs, reloc_count, os,
                               output_offset == this->invalid_address, data_view.view,
                               view_address, data_view.view_size, redirects.get());

      // With --emit-relocs, the relocations are both applied and then copied into the output
      // relocation view, when that view exists.
      if (emit_relocs && reloc_view.view != nullptr)
        target->relocate_relocs(&context, sh_type, prelocs, reloc_count, os, output_offset,
                                data_view.view, view_address, data_view.view_size,
                                reloc_view.view, reloc_view.view_size);

      // In incremental links, the applied relocations are also recorded against the output file.
      if (layout != nullptr && layout->incremental_inputs() != nullptr)
        incremental_relocs_write<size, big_endian>(layout->incremental_inputs(), this, sh_type,
                                                   prelocs, reloc_count, data_shndx, os,
                                                   output_offset, this->local_symbol_count(), of);
    }
}

// Local section symbols of merged sections.

template<int size, bool big_endian>
void
Sized_relobj_file<size, big_endian>::prepare_merged_local_maps()
{
  std::vector<Local_symbol_value<size>>& values = this->local_values();
  // Index 0 is the null symbol, so the walk starts at 1. count is the smaller of the local count
  // and the values vector, so neither is overrun.
  const size_t count = std::min(this->local_symbol_count(), values.size());
  const Object_merge_offsets* offsets = nullptr;
  bool offsets_looked_up = false;
  for (size_t i = 1; i < count; ++i)
    {
      Local_symbol_value<size>& lv = values[i];
      // A symbol whose output value is already known needs no map.
      if (lv.has_output_value())
        continue;
      bool is_ordinary;
      const unsigned int shndx = lv.input_shndx(&is_ordinary);
      Merged_local_value<size>* merged = lv.merged_symbol_value();
      // Any remaining local must be a section symbol of an ordinary section with a merged value
      // whose address list is still empty; anything else is treated as impossible.
      if (!lv.is_section_symbol() || !is_ordinary || merged == nullptr
          || !merged->output_addresses().empty())
        quarn_unreachable();
      // The offsets are looked up once, at the first symbol that needs them, and the result is
      // reused even when it is null.
      if (!offsets_looked_up)
        {
          offsets = merge_offsets_of(this);
          offsets_looked_up = true;
        }
      // When the object has no merge offsets, the symbol's address list stays empty.
      if (offsets != nullptr)
        offsets->template initialize_input_to_output_map<size>(
            shndx, merged->output_start_address(), &merged->output_addresses());
    }
}

template<int size, bool big_endian>
void
Sized_relobj_file<size, big_endian>::release_merged_local_maps()
{
  std::vector<Local_symbol_value<size>>& values = this->local_values();
  const size_t count = std::min(this->local_symbol_count(), values.size());
  for (size_t i = 1; i < count; ++i)
    {
      Merged_local_value<size>* merged = values[i].merged_symbol_value();
      // The list is swapped with a fresh empty one, so its old contents go away with the temporary
      // at the end of the statement.
      if (merged != nullptr)
        typename Merged_local_value<size>::Output_addresses().swap(merged->output_addresses());
    }
}

// Maps an offset in merged input section shndx to an address: the offset mapped within the merged
// output, plus merged's output start address. For example, a start of 0x4000 and a mapped offset
// of 0x18 give 0x4018.
template<int size>
typename elf::Elf_types<size>::Elf_Addr
value_from_output_section(const Merged_local_value<size>* merged, const Relobj* object,
                          unsigned int shndx, typename elf::Elf_types<size>::Elf_Addr input_offset)
{
  int64_t output_offset;
  // An offset with no mapping is reported and yields 0.
  if (!mapped_output_offset(object, shndx, input_offset, &output_offset))
    {
      // A symbol value or addend that leads outside the merged data.
      object->report_error(_("offset %#llx lies outside merged section %u"),
                           static_cast<unsigned long long>(input_offset), shndx);
      return 0;
    }
  // A mapped offset of -1 also yields 0, but without a report.
  if (output_offset == -1)
    return 0;
  return merged->output_start_address()
         + static_cast<typename elf::Elf_types<size>::Elf_Addr>(output_offset);
}

// Explicit instantiations for both ELF classes, since the template is defined only in this file.
template elf::Elf_types<32>::Elf_Addr
value_from_output_section<32>(const Merged_local_value<32>*, const Relobj*, unsigned int,
                              elf::Elf_types<32>::Elf_Addr);
template elf::Elf_types<64>::Elf_Addr
value_from_output_section<64>(const Merged_local_value<64>*, const Relobj*, unsigned int,
                              elf::Elf_types<64>::Elf_Addr);

// Instantiates each pass above for one ELF class and byte order; the four uses below cover 32 and
// 64 bits, little- and big-endian.
#define QUARN_INSTANTIATE_RELOC_PASSES(size, big_endian)                                       \
  template void Sized_relobj_file<size, big_endian>::do_read_relocs(Object_relocs_data*);      \
  template void Sized_relobj_file<size, big_endian>::do_gc_process_relocs(                     \
      Global_symbol_table*, Output_layout*, Object_relocs_data*);                              \
  template void Sized_relobj_file<size, big_endian>::do_scan_relocs(                           \
      Global_symbol_table*, Output_layout*, Object_relocs_data*);                              \
  template unsigned char* Sized_relobj_file<size, big_endian>::do_get_output_view(             \
      unsigned int, uint64_t*) const;                                                          \
  template void Sized_relobj_file<size, big_endian>::do_relocate(                              \
      const Global_symbol_table*, const Output_layout*, Mapped_output_file*);                  \
  template void Sized_relobj_file<size, big_endian>::write_sections(                           \
      const Output_layout*, const unsigned char*, Mapped_output_file*, Section_output_views*); \
  template void Sized_relobj_file<size, big_endian>::do_relocate_sections(                     \
      const Global_symbol_table*, const Output_layout*, const unsigned char*,                  \
      Mapped_output_file*, Section_output_views*);                                             \
  template void Sized_relobj_file<size, big_endian>::relocate_section_range(                   \
      const Global_symbol_table*, const Output_layout*, const unsigned char*,                  \
      Mapped_output_file*, Section_output_views*, unsigned int, unsigned int);                 \
  template void Sized_relobj_file<size, big_endian>::prepare_merged_local_maps();              \
  template void Sized_relobj_file<size, big_endian>::release_merged_local_maps();

QUARN_INSTANTIATE_RELOC_PASSES(32, false)
QUARN_INSTANTIATE_RELOC_PASSES(32, true)
QUARN_INSTANTIATE_RELOC_PASSES(64, false)
QUARN_INSTANTIATE_RELOC_PASSES(64, true)

#undef QUARN_INSTANTIATE_RELOC_PASSES

} // namespace quarn
