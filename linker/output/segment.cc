// Program segments: attaching data, and assigning addresses and offsets.
#include "linker/output/segment.h"

#include <algorithm>
#include <limits>

#include "elf/constants.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/incremental/binary.h"
#include "linker/layout/freelist.h"
#include "linker/layout/layout.h"
#include "linker/reloc/target.h"
#include "linker/script/script.h"

namespace quarn
{

namespace
{

// Returns true only when the layout has script settings that saw a SECTIONS clause. A null layout
// or null settings both give false.
bool
layout_has_sections_clause(const Output_layout* layout)
{
  const Script_settings* ss = layout != nullptr ? layout->script_settings() : nullptr;
  return ss != nullptr && ss->saw_sections_clause();
}

// The page size that segment file offsets follow.
uint64_t
abi_page_size(const Target& target)
{
  // A nonzero max-page-size option wins over the target's default, so zero means the option is
  // unset.
  uint64_t max_page_size = link_parameters->options().max_page_size();
  return max_page_size != 0 ? max_page_size : target.default_max_page_size();
}

} // namespace

// Addresses, sizes and alignment all start at zero and unknown. Adding data later can only widen
// the flags, except for a TLS segment, which this pins to read-only.
Program_segment::Program_segment(uint32_t type, uint32_t flags)
  : output_lists_(), vaddr_(0), paddr_(0), memsz_(0), max_align_(0), min_p_align_(0),
    offset_(0), filesz_(0), type_(type), flags_(flags), is_max_align_known_(false),
    are_addresses_set_(false), is_large_data_segment_(false), is_unique_segment_(false)
{
  // The TLS template is only ever read.
  if (type == elf::PT_TLS)
    this->flags_ = elf::PF_R;
}

void
Program_segment::add_output_section_to_load(Output_layout* layout, Output_section* os,
                                            uint32_t seg_flags)
{
  // Sections are only added while the cached alignment is unknown. Once largest_alignment has run,
  // later data would make the cache stale, so that order is enforced here. Large-data sections and
  // ordinary ones never share a segment.
  if (this->type_ != elf::PT_LOAD || (os->flags() & elf::SHF_ALLOC) == 0
      || this->is_max_align_known_
      || os->is_large_data_section() != this->is_large_data_segment_)
    quarn_unreachable();

  // Flags are ORed, so the segment's permissions are the union of those of every caller.
  this->flags_ |= seg_flags;

  // With a SECTIONS clause, the script's order stands, so every section goes into one list in the
  // order added. Otherwise each goes into the list of its placement class, and
  // set_section_addresses walks those lists by index. An unranked class is not allowed in that
  // case.
  if (layout_has_sections_clause(layout))
    this->output_lists_[PLACE_UNRANKED].push_back(os);
  else
    {
      Placement_class order = os->order();
      if (order == PLACE_UNRANKED)
        quarn_unreachable();
      this->output_lists_[order].push_back(os);
    }
}

void
Program_segment::add_output_section_to_nonload(Output_section* os, uint32_t seg_flags)
{
  if (this->type_ == elf::PT_LOAD || (os->flags() & elf::SHF_ALLOC) == 0
      || this->is_max_align_known_)
    quarn_unreachable();
  // Non-load segments keep everything in list 0, which set_offset and set_tls_offsets read. Flags
  // go through update_flags_for_output_section rather than a plain OR.
  this->update_flags_for_output_section(seg_flags);
  this->output_lists_[0].push_back(os);
}

void
Program_segment::add_initial_output_data(Output_data* od)
{
  if (this->is_max_align_known_)
    quarn_unreachable();
  // List 0 is walked first, so pushing to its front puts this data ahead of everything already in
  // the segment.
  this->output_lists_[0].push_front(od);
}

void
Program_segment::remove_output_section(Output_section* os)
{
  for (Output_data_list& list : this->output_lists_)
    {
      // The lists hold Output_data pointers, so the section is cast before the search. Only the
      // first match in list order is erased.
      auto p = std::find(list.begin(), list.end(), static_cast<Output_data*>(os));
      if (p != list.end())
        {
          list.erase(p);
          return;
        }
    }
  // Removing a section the segment does not hold is not allowed.
  quarn_unreachable();
}

uint64_t
Program_segment::largest_alignment()
{
  // The maximum is computed once and cached, and the adders refuse new data after that. An empty
  // segment caches 0.
  if (!this->is_max_align_known_)
    {
      uint64_t max_align = 0;
      for (const Output_data_list& list : this->output_lists_)
        for (const Output_data* od : list)
          max_align = std::max(max_align, od->alignment());
      this->max_align_ = max_align;
      this->is_max_align_known_ = true;
    }
  return this->max_align_;
}

uint64_t
Program_segment::p_align() const
{
  uint64_t largest = this->max_align_;
  if (!this->is_max_align_known_)
    largest = const_cast<Program_segment*>(this)->largest_alignment();
  // min_p_align_ acts as a floor. For example, data aligned to 16 with a floor of 0x1000 gives
  // 0x1000.
  return std::max(largest, this->min_p_align_);
}

bool
Program_segment::starts_with_relro_section() const
{
  // Only the front of the first nonempty list decides the result. The TLS BSS list is skipped
  // because its sections take no room in the load segment. A front item that is not a section
  // gives false.
  for (int i = 0; i < PLACE_MAX; ++i)
    {
      if (i == PLACE_TLS_BSS)
        continue;
      const Output_data_list& list = this->output_lists_[i];
      if (list.empty())
        continue;
      const Output_data* od = list.front();
      return od->is_output_section()
             && static_cast<const Output_section*>(od)->is_relro();
    }
  return false;
}

bool
Program_segment::has_file_contents() const
{
  // Data that is not a section counts as having contents. An empty segment gives false.
  for (const Output_data_list& list : this->output_lists_)
    for (const Output_data* od : list)
      if (!od->is_output_section() || !od->has_section_type(elf::SHT_NOBITS))
        return true;
  return false;
}

bool
Program_segment::any_data_has_dynamic_relocs() const
{
  // Stops at the first piece of data that has dynamic relocations. An empty segment gives false.
  for (const Output_data_list& list : this->output_lists_)
    for (const Output_data* od : list)
      if (od->has_dynamic_relocs())
        return true;
  return false;
}

bool
Program_segment::is_empty() const
{
  for (const Output_data_list& list : this->output_lists_)
    if (!list.empty())
      return false;
  return true;
}

Output_section*
Program_segment::leading_section() const
{
  // Goes by list order, not by address. It returns the section that contains the first
  // section-typed item.
  for (const Output_data_list& list : this->output_lists_)
    for (Output_data* od : list)
      if (od->is_output_section())
        return od->containing_section();
  return nullptr;
}

unsigned int
Program_segment::count_output_sections() const
{
  unsigned int count = 0;
  for (const Output_data_list& list : this->output_lists_)
    for (const Output_data* od : list)
      if (od->is_output_section())
        ++count;
  return count;
}

Output_section*
Program_segment::section_with_lowest_load_address() const
{
  Output_section* found = nullptr;
  uint64_t found_lma = 0;
  for (const Output_data_list& list : this->output_lists_)
    for (Output_data* od : list)
      {
        if (!od->is_output_section())
          continue;
        Output_section* os = od->containing_section();
        // A section with no load address set is judged by its virtual address. Because the
        // comparison is strict, ties keep the earliest in list order. For example, LMA 0x2000
        // against address 0x1000 (no LMA) picks the latter.
        uint64_t lma = os->load_address_is_set() ? os->load_address() : os->address();
        if (found == nullptr || lma < found_lma)
          {
            found = os;
            found_lma = lma;
          }
      }
  return found;
}

void
Program_segment::write_sections_to_map(Map_file* mapfile) const
{
  // Only load segments print their data, and other segment types return without output.
  if (this->type_ != elf::PT_LOAD)
    return;
  for (const Output_data_list& list : this->output_lists_)
    for (const Output_data* od : list)
      od->print_to_mapfile(mapfile);
}

uint64_t
Program_segment::set_section_addresses(const Target& target, Output_layout* layout, bool reset,
                                       uint64_t addr, unsigned int* increase_relro,
                                       bool* has_relro, int64_t* poff, unsigned int* pshndx)
{
  // Lays out every list in index order, starting at addr in memory and *poff in the file. It
  // returns the address just past the segment and leaves *poff at the file end. *increase_relro
  // carries relro padding between calls, and *pshndx hands out section indexes in layout order.
  if (this->type_ != elf::PT_LOAD)
    quarn_unreachable();

  int64_t orig_off = *poff;
  uint64_t relro_padding = 0;
  bool in_tls = false;
  const bool relro = link_parameters->options().relro();
  // The relro area can be moved only when it leads the segment and the segment's addresses are
  // still free to change.
  const bool movable_relro = relro && this->starts_with_relro_section()
                             && (!this->are_addresses_set_ || reset);
  // A segment whose address was fixed beforehand, or that a section placed
  // by --section-start starts, cannot move to end its relro area on a page:
  // the area is padded out to whole pages inside the segment instead. These
  // are the lists where the area begins and ends.
  int relro_first_list = -1;
  int relro_last_list = -1;
  // The lists are scanned only up to PLACE_RELRO_LAST, and not at all for incremental updates.
  if (relro && !movable_relro && !link_parameters->incremental_update_requested())
    for (int i = 0; i <= PLACE_RELRO_LAST; ++i)
      for (const Output_data* od : this->output_lists_[i])
        if (od->is_output_section() && static_cast<const Output_section*>(od)->is_relro())
          {
            if (relro_first_list < 0)
              relro_first_list = i;
            relro_last_list = i;
          }

  if (movable_relro)
    {
      uint64_t relro_size = 0;
      uint64_t relro_align = 0;
      bool walk_in_tls = false;
      bool stop = false;
      // Measures the relro area from the segment start. The walk stops at the first item that is
      // not a section, so only a leading run of sections counts.
      for (int i = 0; i <= PLACE_RELRO_LAST && !stop; ++i)
        {
          for (Output_data* od : this->output_lists_[i])
            {
              if (!od->is_output_section())
                {
                  stop = true;
                  break;
                }
              uint64_t align = od->alignment();
              relro_align = std::max(relro_align, align);
              bool is_tls = od->has_section_flag(elf::SHF_TLS);
              if (is_tls)
                walk_in_tls = true;
              else if (walk_in_tls)
                {
                  align = relro_align;
                  walk_in_tls = false;
                }
              // TLS sections without contents take no room here, so they add nothing to the size.
              if (is_tls && od->has_section_type(elf::SHT_NOBITS))
                continue;
              relro_size = align_address(relro_size, align);
              if (od->is_address_valid())
                relro_size += od->data_size();
              else
                {
                  // Measure the data by placing it for a moment.
                  od->set_address(relro_size);
                  od->set_file_offset(static_cast<int64_t>(relro_size));
                  od->finalize_data_size();
                  relro_size += od->data_size();
                  // Clearing the trial values lets the real pass below place the data afresh.
                  od->clear_layout_values();
                }
            }
        }
      // Padding credited by earlier calls counts as part of the area's end.
      relro_size += *increase_relro;
      uint64_t aligned_size = align_address(relro_size, relro_align);
      relro_padding = aligned_size - relro_size;
      *has_relro = true;

      uint64_t page_align = abi_page_size(target);
      uint64_t off = static_cast<uint64_t>(*poff);
      // Moves the start so that start plus aligned_size ends on a page. With page 0x1000 and size
      // 0x300, desired is 0xd00. For off 0x1234 the remainder 0x234 is below 0xd00, so off becomes
      // 0x1d00, ending at 0x2000. For off 0x1e00 a page is added first (0x2e00), and the unsigned
      // subtraction 0xd00-0xe00 wraps so the sum is 0x2d00, ending at 0x3000.
      uint64_t desired_align = page_align - (aligned_size % page_align);
      if (desired_align < off % page_align)
        off += page_align;
      off += desired_align - off % page_align;
      // addr moves by the same amount as the offset, so address and file offset stay congruent
      // modulo the page.
      addr += off - static_cast<uint64_t>(*poff);
      *poff = static_cast<int64_t>(off);
      orig_off = *poff;
    }

  if (this->are_addresses_set_ && !reset)
    {
      // A segment laid out before and not reset must be handed the same address again. Its earlier
      // vaddr_ is then reused.
      if (addr != this->paddr_)
        quarn_unreachable();
      addr = this->vaddr_;
    }
  else
    {
      this->vaddr_ = addr;
      this->paddr_ = addr;
      this->are_addresses_set_ = true;
    }

  // Recorded after any relro shift, so the segment begins where its first data now lands.
  this->offset_ = orig_off;

  int64_t off = *poff;
  int64_t foff = *poff;
  uint64_t ret = 0;
  bool ends_without_contents = false;
  for (int i = 0; i < PLACE_MAX; ++i)
    {
      if (i == PLACE_RELRO_LAST)
        {
          // The padding computed above goes in before the last relro list, so the area ends
          // aligned. If that list is empty, the padding is credited to *increase_relro instead, to
          // be counted by the relro end measured later.
          off += static_cast<int64_t>(relro_padding);
          foff += static_cast<int64_t>(relro_padding);
          addr += relro_padding;
          if (this->output_lists_[i].empty())
            *increase_relro += static_cast<unsigned int>(relro_padding);
        }
      // For a fixed segment, the start of the area is padded to a page only if it is not already
      // at the segment start. The list after its last one is always padded. Only the end padding
      // counts toward *increase_relro. For example, addr 0x401234 with increase 0x10 and page
      // 0x1000 gives pad 0x402000-0x401244 = 0xdbc.
      if (relro_first_list >= 0
          && ((i == relro_first_list && off != orig_off) || i == relro_last_list + 1))
        {
          // At the end the padding belongs to the relro area.
          const uint64_t page_align = abi_page_size(target);
          const uint64_t increase = i == relro_first_list ? 0 : *increase_relro;
          const uint64_t pad = align_address(addr + increase, page_align) - (addr + increase);
          off += static_cast<int64_t>(pad);
          foff += static_cast<int64_t>(pad);
          addr += pad;
          if (i != relro_first_list)
            {
              *increase_relro += static_cast<unsigned int>(pad);
              *has_relro = true;
            }
        }
      // off tracks memory and foff tracks the file. They drift apart when data without contents is
      // not followed by data with contents.
      addr = this->set_section_list_addresses(layout, reset, &this->output_lists_[i], addr,
                                              &off, &foff, pshndx, &in_tls);
      // Data that ends without contents may leave the file behind; the next
      // section with contents catches up.
      const Output_data_list& list = this->output_lists_[i];
      // Empty lists keep the previous answer, so this reflects the last nonempty list.
      if (!list.empty())
        ends_without_contents = list.back()->has_section_type(elf::SHT_NOBITS);
      // Before the small-BSS lists, memory and file may differ only in the TLS BSS list, after a
      // list ending without contents, or under a script.
      if (off != foff && i != PLACE_TLS_BSS && i < PLACE_SMALL_BSS && !ends_without_contents
          && !layout_has_sections_clause(layout))
        quarn_unreachable();
      // Updated after every list, so it ends as the file span of the whole segment.
      this->filesz_ = static_cast<uint64_t>(foff - orig_off);
    }
  ret = addr;

  if (in_tls)
    {
      Program_segment* tls = layout->tls_segment();
      // A segment that ends inside TLS data has its memory end rounded up to the TLS segment's
      // alignment.
      off = static_cast<int64_t>(align_address(static_cast<uint64_t>(off),
                                               tls->largest_alignment()));
    }

  // memsz comes from the memory offset. After that, off switches to the file offset, which is what
  // *poff returns.
  this->memsz_ = static_cast<uint64_t>(off - orig_off);
  off = foff;

  // When the target wants code kept apart, an executable segment that starts on a page is filled
  // out to a page end. The fill is the target's code fill when it has one, otherwise zeros. The
  // fill is registered with the layout as extra output. The check requires that the segment have
  // no tail without contents, so filesz and memsz grow together.
  if ((this->flags_ & elf::PF_X) != 0 && target.separate_code_segment())
    {
      uint64_t page = abi_page_size(target);
      uint64_t uoff = static_cast<uint64_t>(off);
      if (static_cast<uint64_t>(orig_off) % page == 0 && uoff % page != 0)
        {
          size_t n = static_cast<size_t>(page - uoff % page);
          std::string fill_data = target.has_nop_fill()
                                      ? target.code_fill(n)
                                      : std::string(n, '\0');
          Output_data_const* fill = new Output_data_const(fill_data, 0);
          fill->set_address(this->vaddr_ + this->memsz_);
          fill->set_file_offset(off);
          layout->add_relax_output(fill);
          if ((uoff + n) % page != 0 || (ret + n) % page != 0 || this->filesz_ != this->memsz_)
            quarn_unreachable();
          this->filesz_ += n;
          this->memsz_ = this->filesz_;
          off += static_cast<int64_t>(n);
          ret += n;
        }
    }

  *poff = off;
  return ret;
}

int64_t
Program_segment::next_fixed_offset(int64_t from) const
{
  // Searches sections kept at fixed places that have contents, for the lowest offset at or after
  // from. The result is INT64_MAX when there are none.
  int64_t next = std::numeric_limits<int64_t>::max();
  bool any_fixed = false;
  for (const Output_data_list& list : this->output_lists_)
    for (const Output_data* od : list)
      if (od->is_output_section() && od->containing_section()->has_fixed_layout()
          && !od->has_section_type(elf::SHT_NOBITS))
        {
          any_fixed = true;
          if (od->offset() >= from)
            next = std::min(next, od->offset());
        }
  // Past the last kept section the segment would grow into what follows.
  if (any_fixed && next == std::numeric_limits<int64_t>::max())
    return from;
  return next;
}

namespace
{

// A section that an update makes anew (a dynamic table, the dynamic
// relocations) keeps the room its previous version had when it lands in
// it: what followed it stays in place and the tail cannot take the rest.
// Relocation sections keep that room as records that do nothing, so that
// the next update has it again. Returns the size the section takes.
int64_t
keep_previous_room(Output_layout* layout, Output_section* os, int64_t found, int64_t size)
{
  // Without a previous binary or a previous extent for this name, the section takes only its own
  // size.
  const Incremental_binary* base = layout->incremental_base();
  uint64_t old_offset;
  uint64_t old_size;
  if (base == nullptr || !base->previous_section_extent(os->name(), &old_offset, &old_size))
    return size;
  int64_t old_end = static_cast<int64_t>(old_offset + old_size);
  // The room shrinks by what the section behind it grows (the relocations
  // of a new PLT entry after the dynamic relocations), which then still
  // ends where it did.
  uint64_t next_size;
  // The section that used to follow the old extent may grow in place. Its growth, rounded to its
  // alignment, comes off the room. For example, growth from 0x30 to 0x48 with alignment 8 takes
  // 0x18 off.
  const char* next = base->previous_section_from(old_offset + old_size, &next_size);
  Output_section* next_os = next != nullptr ? layout->lookup_section_by_name(next) : nullptr;
  if (next_os != nullptr && !next_os->has_fixed_layout() && !next_os->is_data_size_valid())
    next_os->refresh_current_size();
  if (next_os != nullptr && !next_os->has_fixed_layout()
      && next_os->current_data_size() > next_size)
    old_end -= static_cast<int64_t>(
        align_address(next_os->current_data_size() - next_size, next_os->addralign()));
  // The room is kept only when the new placement starts inside the old extent and ends short of
  // its end.
  if (found < static_cast<int64_t>(old_offset) || found + size >= old_end)
    return size;
  // Taking the tail out of the free list stops later allocations from landing there.
  layout->free_list()->remove(found + size, old_end);
  // The PLT's relocations (they name the table they fill) may hold no
  // other kind.
  if ((os->type() != elf::SHT_RELA && os->type() != elf::SHT_REL) || os->has_info_section())
    return size;
  // Whole records only: the loader reads the section to its end.
  const int64_t entsize = static_cast<int64_t>(os->entsize());
  // The room is rounded down to whole entries. For example, 0x50 bytes with entsize 0x18 gives
  // 0x48. It is only used when it beats the real size.
  int64_t room = old_end - found;
  if (entsize > 0)
    room -= room % entsize;
  if (room <= size)
    return size;
  os->keep_room(static_cast<uint64_t>(room));
  return room;
}

} // namespace

uint64_t
Program_segment::set_section_list_addresses(Output_layout* layout, bool reset,
                                            Output_data_list* pdl, uint64_t addr,
                                            int64_t* poff, int64_t* pfoff,
                                            unsigned int* pshndx, bool* in_tls)
{
  // off and foff run from the segment's memory and file offsets, and maxoff tracks the furthest
  // memory end. The return value is addr plus the memory span covered. Full links place data one
  // after another, while incremental updates take offsets from the free list.
  int64_t startoff = *poff;
  int64_t maxoff = startoff;
  int64_t off = startoff;
  int64_t foff = *pfoff;
  const bool incremental = link_parameters->incremental_update_requested();
  // TLS sections without contents take no room in the load segment (the
  // next section starts where they do), but each thread's block holds them
  // all: one after another they end here. Negative before the first.
  int64_t tls_bss_end = -1;

  for (Output_data* od : *pdl)
    {
      bool is_bss = od->has_section_type(elf::SHT_NOBITS);
      bool is_tls = od->has_section_flag(elf::SHF_TLS);

      if (reset)
        od->clear_layout_values();

      // Where the load segment goes on after a TLS section that follows
      // another one without contents.
      int64_t resume_off = -1;
      // A later TLS section without contents starts where the previous one ended rather than at
      // off. resume_off restores the load segment's position afterwards.
      if (is_tls && is_bss && tls_bss_end > off && !incremental && !od->is_address_valid())
        {
          resume_off = off;
          off = tls_bss_end;
        }

      if (!od->is_address_valid())
        {
          uint64_t align = od->alignment();
          // The first TLS section is aligned to the TLS segment's largest alignment so the block
          // start is aligned. That segment must exist and be at least as aligned as the section.
          // The first non-TLS section after TLS data gets at least that alignment too.
          if (is_tls && !*in_tls)
            {
              Program_segment* tls = layout->tls_segment();
              if (tls == nullptr || tls->largest_alignment() < align)
                quarn_unreachable();
              align = tls->largest_alignment();
              *in_tls = true;
            }
          else if (!is_tls && *in_tls)
            {
              Program_segment* tls = layout->tls_segment();
              align = std::max(align, tls->largest_alignment());
              *in_tls = false;
            }

          if (!incremental)
            {
              // Contents after a section without any (one that --section-start
              // put first in its segment): the file holds the gap as zeros.
              if (off != foff && !is_bss)
                {
                  report_warning(_("section %s follows a section without contents in its "
                                   "load segment; space will be allocated in the file"),
                                 od->is_output_section() ? od->containing_section()->name()
                                                         : "(special)");
                  foff = off;
                }
              off = static_cast<int64_t>(align_address(static_cast<uint64_t>(off), align));
              // A TLS section after the first without contents shares its
              // file offset: none of them has bytes in the file.
              if ((is_tls || !is_bss) && resume_off < 0)
                foff = off;
              od->assign_address_and_offset(addr + static_cast<uint64_t>(off - startoff), foff);
            }
          else
            {
              // The size must be known before asking the free list for space at or after the
              // segment start. A result of -1 reports that the update has run out of space.
              if (!od->is_data_size_valid())
                od->refresh_current_size();
              uint64_t current_size = od->current_data_size_for_child();
              Free_list* free_list = layout->free_list();
              int64_t found = free_list->allocate(static_cast<int64_t>(current_size), align,
                                                  startoff);
              if (found == -1)
                {
                  const char* name = od->is_output_section()
                                         ? od->containing_section()->name()
                                         : "(special)";
                  report_update_failure(_("out of patch space for section %s; "
                                          "relink with --incremental-full"),
                                        name);
                }
              // For sections, the size may grow to keep the room of the previous version, see
              // keep_previous_room.
              if (od->is_output_section())
                current_size = static_cast<uint64_t>(
                    keep_previous_room(layout, od->containing_section(), found,
                                       static_cast<int64_t>(current_size)));
              off = foff = found;
              od->assign_address_and_offset(addr + static_cast<uint64_t>(off - startoff), foff);
              // Past the next section kept at its old place, the segment's
              // addresses would run into what follows it.
              if (found + static_cast<int64_t>(current_size) > this->next_fixed_offset(found))
                report_update_failure(_("out of patch space for section %s; "
                                        "relink with --incremental-full"),
                                      od->is_output_section() ? od->containing_section()->name()
                                                              : "(special)");
              // The placement was sized from the current size. Data that ended up larger than that
              // is reported as a size change.
              if (od->data_size() > current_size)
                {
                  const char* name = od->is_output_section()
                                         ? od->containing_section()->name()
                                         : "(special)";
                  report_update_failure(_("%s: section changed size; "
                                          "relink with --incremental-full"),
                                        name);
                }
            }
        }
      else
        {
          // Data already placed either keeps its old offset (incremental) or moves forward to its
          // set address. A set address behind the current position is possible only under a
          // script, and is reported.
          if (incremental)
            off = foff = od->offset();
          else
            {
              uint64_t dot = addr + static_cast<uint64_t>(off - startoff);
              uint64_t address = od->address();
              if (address < dot)
                {
                  if (!layout_has_sections_clause(layout))
                    quarn_unreachable();
                  if (od->is_output_section())
                    report_error(_("address of section '%s' moves backward from 0x%llx "
                                   "to 0x%llx"),
                                 od->containing_section()->name(),
                                 static_cast<unsigned long long>(dot),
                                 static_cast<unsigned long long>(address));
                  else
                    report_error(_("dot moves backward in linker script from 0x%llx "
                                   "to 0x%llx"),
                                 static_cast<unsigned long long>(dot),
                                 static_cast<unsigned long long>(address));
                }
              else if (!od->has_section_type(elf::SHT_NOBITS) && off > foff)
                {
                  report_warning(_("script places BSS section in the middle of a LOAD "
                                   "segment; space will be allocated in the file"));
                  // Contents after a gap without contents force the gap into the file, so foff
                  // catches up to off.
                  off += static_cast<int64_t>(address - dot);
                  foff = off;
                }
              else
                {
                  off += static_cast<int64_t>(address - dot);
                  if (is_tls || !is_bss)
                    foff = off;
                }
            }
          // A section rebuilt from the previous output has its offset.
          if (!incremental || !od->is_offset_valid())
            od->set_file_offset(foff);
          od->finalize_data_size();
        }

      if (incremental && link_parameters->is_debugging_enabled(DEBUG_INCREMENTAL))
        link_parameters->errors()->emit_debug(
            "set_section_list_addresses: %08lx %08lx %s", static_cast<long>(off),
            static_cast<long>(od->data_size()),
            od->is_output_section() ? od->containing_section()->name() : "(special)");

      // TLS sections without contents do not advance the load segment. Only their end is recorded
      // for the next one.
      if (!is_tls || !is_bss)
        off += static_cast<int64_t>(od->data_size());
      else
        {
          tls_bss_end = off + static_cast<int64_t>(od->data_size());
          if (resume_off >= 0)
            off = foff = resume_off;
        }
      // The file offset follows memory only past data with contents.
      if (!is_bss)
        foff = off;
      maxoff = std::max(maxoff, off);

      if (od->is_output_section())
        {
          // Sections get indexes in the order they are laid out, shared across segments through
          // *pshndx.
          od->set_out_shndx(*pshndx);
          ++*pshndx;
        }
    }

  *poff = maxoff;
  *pfoff = foff;
  return addr + static_cast<uint64_t>(maxoff - startoff);
}

void
Program_segment::set_offset(unsigned int increase)
{
  // Non-load segments take their extent from data that load segments have already placed. They
  // must not have been set before.
  if (this->type_ == elf::PT_LOAD || this->are_addresses_set_)
    quarn_unreachable();

  const Output_data_list& list = this->output_lists_[0];
  if (list.empty())
    {
      // An empty segment gets zero everywhere, and no increase is allowed for it.
      if (increase != 0)
        quarn_unreachable();
      this->vaddr_ = 0;
      this->paddr_ = 0;
      this->are_addresses_set_ = true;
      this->memsz_ = 0;
      this->min_p_align_ = 0;
      this->offset_ = 0;
      this->filesz_ = 0;
      return;
    }

  const Output_data* first = nullptr;
  const Output_data* last_data = nullptr;
  const Output_data* last_bss = nullptr;
  for (const Output_data* od : list)
    {
      // first is the lowest address, with ties going to the smaller size. The last of each kind is
      // the highest address, with ties going to the larger size. Sections without contents are
      // tracked apart from all other data.
      if (first == nullptr || od->address() < first->address()
          || (od->address() == first->address() && od->data_size() < first->data_size()))
        first = od;
      const Output_data** plast = (od->is_output_section()
                                   && od->has_section_type(elf::SHT_NOBITS))
                                      ? &last_bss
                                      : &last_data;
      const Output_data* last = *plast;
      if (last == nullptr || od->address() > last->address()
          || (od->address() == last->address() && od->data_size() > last->data_size()))
        *plast = od;
    }

  this->vaddr_ = first->address();
  this->paddr_ = first->load_address_is_set() ? first->load_address() : this->vaddr_;
  this->are_addresses_set_ = true;
  this->offset_ = first->offset();

  // filesz runs to the end of the last data with contents. memsz runs to the end of the last
  // section without contents if there is one, else to the end of the last data.
  if (last_data == nullptr)
    this->filesz_ = 0;
  else
    this->filesz_ = last_data->address() + last_data->data_size() - this->vaddr_;

  const Output_data* last = last_bss != nullptr ? last_bss : last_data;
  this->memsz_ = last->address() + last->data_size() - this->vaddr_;

  // increase is added to both, for example relro padding credited by set_section_addresses.
  this->filesz_ += increase;
  this->memsz_ += increase;

  // The relro segment must end on a page in a full link. In an incremental update memsz is rounded
  // up instead. For example, vaddr 0x3000 with memsz 0x1800 becomes 0x2000.
  if (this->type_ == 0x6474e552) // PT_GNU_RELRO
    {
      uint64_t page_align = abi_page_size(link_parameters->target());
      if (page_align != 0)
        {
          if (!link_parameters->incremental_update_requested())
            {
              if ((this->vaddr_ + this->memsz_) % page_align != 0)
                quarn_unreachable();
            }
          else
            this->memsz_ = align_address(this->vaddr_ + this->memsz_, page_align) - this->vaddr_;
        }
    }

  // The TLS block must start aligned. Its memory size is rounded up to the alignment, for example
  // 0x25 with alignment 16 becomes 0x30.
  if (this->type_ == elf::PT_TLS)
    {
      uint64_t align = this->largest_alignment();
      if (align != 0)
        {
          if (this->vaddr_ % align != 0)
            quarn_unreachable();
          this->memsz_ = align_address(this->memsz_, align);
        }
    }
}

void
Program_segment::set_tls_offsets()
{
  if (this->type_ != elf::PT_TLS)
    quarn_unreachable();
  // Each piece of data in the segment takes the segment's start address as its TLS base.
  for (Output_data* od : this->output_lists_[0])
    od->set_tls_offset(this->vaddr_);
}

} // namespace quarn
