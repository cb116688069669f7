// Segments: attaching output sections, the program-header order, and the
// addresses and page-congruent file offsets of PT_LOAD segments.
#include <algorithm>
#include <cstring>

#include "elf/constants.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/layout/layout.h"
#include "linker/reloc/target.h"
#include "linker/script/script.h"

namespace quarn
{

namespace
{

// The smallest value >= OFF that is congruent with ADDR modulo ALIGN (a
// power of two).
int64_t
congruent_offset(int64_t off, uint64_t addr, uint64_t align)
{
  // An alignment of 0 or 1 puts no constraint on the offset.
  if (align <= 1)
    return off;
  uint64_t mask = align - 1;
  uint64_t uoff = static_cast<uint64_t>(off);
  // The unsigned subtraction may wrap, and the mask brings it back into [0, align). For example,
  // off 0x1234, addr 0x401000 and align 0x1000 give delta (0 - 0x234) & 0xfff = 0xdcc, so the
  // result is 0x2000.
  uint64_t delta = ((addr & mask) - (uoff & mask)) & mask;
  return static_cast<int64_t>(uoff + delta);
}

} // namespace

uint64_t
Output_layout::abi_page_size(const Target* target) const
{
  // A zero option value means the option was not given, so the target's default applies.
  uint64_t v = link_parameters->options().max_page_size();
  return v != 0 ? v : target->default_max_page_size();
}

uint64_t
Output_layout::common_page_size(const Target* target) const
{
  uint64_t v = link_parameters->options().common_page_size();
  if (v == 0)
    v = target->default_common_page_size();
  // The common page size is capped at the ABI page size: a 64K request with a 4K maximum gives 4K.
  return std::min(v, this->abi_page_size(target));
}

uint32_t
Output_layout::section_segment_flags(const Output_section* os)
{
  // Every segment holding a section is readable; write and execute follow the section's flags,
  // plus any extra flags recorded on the section.
  uint32_t flags = elf::PF_R;
  if ((os->flags() & elf::SHF_WRITE) != 0)
    flags |= elf::PF_W;
  if ((os->flags() & elf::SHF_EXECINSTR) != 0)
    flags |= elf::PF_X;
  return flags | static_cast<uint32_t>(os->extra_segment_flags());
}

Program_segment*
Output_layout::make_output_segment(uint32_t type, uint32_t flags)
{
  if (link_parameters->options().relocatable())
    quarn_unreachable();
  Program_segment* seg = new Program_segment(type, flags);
  this->segment_list_.push_back(seg);
  // The special segments are remembered so that later sections of the same kind join the same
  // segment.
  if (type == elf::PT_TLS)
    this->tls_segment_ = seg;
  else if (type == elf::PT_GNU_RELRO)
    this->relro_segment_ = seg;
  else if (type == elf::PT_INTERP)
    this->interp_segment_ = seg;
  return seg;
}

void
Output_layout::assign_sections_to_segments(Target* target)
{
  // Each allocated section joins the first matching PT_LOAD in segment_list_, so the section-list
  // order decides which segments later sections find.
  for (Output_section* os : this->section_list_)
    this->attach_to_segments(target, os);
  this->sections_are_attached_ = true;
}

void
Output_layout::attach_to_segments(const Target* target, Output_section* os)
{
  // Non-allocated sections get no segment and are kept in a separate list.
  if ((os->flags() & elf::SHF_ALLOC) != 0)
    this->attach_allocated_section_to_segment(target, os);
  else
    this->unattached_section_list_.push_back(os);
}

void
Output_layout::attach_allocated_section_to_segment(const Target* target, Output_section* os)
{
  if ((os->flags() & elf::SHF_ALLOC) == 0)
    quarn_unreachable();

  const General_options& options = link_parameters->options();
  // With -r or a SECTIONS clause, this returns before making any segment.
  if (options.relocatable() || this->has_sections_clause())
    return;

  uint32_t seg_flags = Output_layout::section_segment_flags(os);

  uint64_t start_address = 0;
  const bool have_start = options.find_section_start(os->name(), &start_address);

  const bool split_exec = target->separate_code_segment() || options.rosegment();
  const bool is_large_data = os->is_large_data_section();

  Program_segment* found = nullptr;
  if (!os->is_unique_segment())
    {
      for (Program_segment* seg : this->segment_list_)
        {
          // A segment reserved for one section takes no others.
          if (seg->type() != elf::PT_LOAD || seg->is_unique_segment())
            continue;
          // Without -N, writable and read-only sections never share a segment.
          if (!options.omagic() && (seg->flags() & elf::PF_W) != (seg_flags & elf::PF_W))
            continue;
          // With separate code (the target's setting or --rosegment), executable and
          // non-executable sections stay apart too.
          if (split_exec && (seg->flags() & elf::PF_X) != (seg_flags & elf::PF_X))
            continue;
          // Under -Tbss, sections with file contents and NOBITS sections go to different segments,
          // which set_segment_offsets then places at -Tdata and -Tbss respectively.
          if (options.user_set_Tbss()
              && seg->has_file_contents() != (os->type() != elf::SHT_NOBITS))
            continue;
          if (seg->is_large_data_segment() != is_large_data)
            continue;
          // A section with a start address needs a segment whose addresses are not yet fixed, and
          // it then fixes them to its own start.
          if (have_start && seg->are_addresses_set())
            continue;

          if (have_start)
            {
              seg->add_initial_output_data(os);
              seg->add_flags(seg_flags);
              seg->set_addresses(start_address, start_address);
            }
          else
            seg->add_output_section_to_load(this, os, seg_flags);
          found = seg;
          break;
        }
    }

  // With no matching segment, a new PT_LOAD is made for this section alone.
  if (found == nullptr)
    {
      Program_segment* seg = this->make_output_segment(elf::PT_LOAD, seg_flags);
      if (is_large_data)
        seg->set_is_large_data_segment();
      seg->add_output_section_to_load(this, os, seg_flags);
      if (have_start)
        seg->set_addresses(start_address, start_address);
      if (os->is_unique_segment())
        {
          seg->set_is_unique_segment();
          if (os->segment_alignment() != 0)
            seg->raise_minimum_alignment(os->segment_alignment());
        }
    }

  // Besides its PT_LOAD, a note section also joins a PT_NOTE of the same writability, which is
  // made on first need.
  if (os->type() == elf::SHT_NOTE)
    {
      Program_segment* note_seg = nullptr;
      for (Program_segment* seg : this->segment_list_)
        if (seg->type() == elf::PT_NOTE
            && (seg->flags() & elf::PF_W) == (seg_flags & elf::PF_W))
          {
            note_seg = seg;
            break;
          }
      if (note_seg == nullptr)
        note_seg = this->make_output_segment(elf::PT_NOTE, seg_flags);
      note_seg->add_output_section_to_nonload(os, seg_flags);
    }

  if ((os->flags() & elf::SHF_TLS) != 0)
    {
      // make_output_segment sets tls_segment_, which the next line then uses.
      if (this->tls_segment_ == nullptr)
        this->make_output_segment(elf::PT_TLS, seg_flags);
      this->tls_segment_->add_output_section_to_nonload(os, seg_flags);
    }

  if (os->is_relro() && options.relro())
    {
      // A relro section must be exactly read-write.
      if (seg_flags != (elf::PF_R | elf::PF_W))
        quarn_unreachable();
      if (this->relro_segment_ == nullptr)
        this->make_output_segment(elf::PT_GNU_RELRO, seg_flags);
      this->relro_segment_->add_output_section_to_nonload(os, elf::PF_R | elf::PF_W);
    }

  // Without a PHDRS clause, .interp also gets a PT_INTERP. A second .interp joins the first one's
  // segment after the warning.
  if (strcmp(os->name(), ".interp") == 0 && !this->has_phdrs_clause())
    {
      if (this->interp_segment_ == nullptr)
        this->make_output_segment(elf::PT_INTERP, seg_flags);
      else
        report_warning(_("multiple '.interp' sections in input files "
                         "may cause confusing PT_INTERP segment"));
      this->interp_segment_->add_output_section_to_nonload(os, seg_flags);
    }
}

// Strict weak ordering for stable_sort: PT_PHDR first, then PT_INTERP, then every PT_LOAD, then
// the other types by type number and flags, then PT_TLS, and PT_GNU_RELRO last. Two equal non-load
// segments, or two PT_LOADs that tie on every test, are accepted only when a script or option
// could have made them.
bool
Output_layout::segment_precedes(const Program_segment* a, const Program_segment* b) const
{
  if (a == b)
    return false;

  const uint32_t ta = a->type();
  const uint32_t tb = b->type();

  // Only a script's PHDRS asks for two segments of these types.
  const bool phdrs_clause = this->has_phdrs_clause();
  if (ta == elf::PT_PHDR)
    {
      if (tb == elf::PT_PHDR)
        {
          if (!phdrs_clause)
            quarn_unreachable();
          return false;
        }
      return true;
    }
  if (tb == elf::PT_PHDR)
    return false;

  if (ta == elf::PT_INTERP)
    {
      if (tb == elf::PT_INTERP)
        {
          if (!phdrs_clause)
            quarn_unreachable();
          return false;
        }
      return true;
    }
  if (tb == elf::PT_INTERP)
    return false;

  if (ta == elf::PT_LOAD && tb != elf::PT_LOAD)
    return true;
  if (tb == elf::PT_LOAD && ta != elf::PT_LOAD)
    return false;

  if (ta == elf::PT_TLS && tb != elf::PT_TLS && tb != elf::PT_GNU_RELRO)
    return false;
  if (tb == elf::PT_TLS && ta != elf::PT_TLS && ta != elf::PT_GNU_RELRO)
    return true;

  if (ta == elf::PT_GNU_RELRO && tb != elf::PT_GNU_RELRO)
    return false;
  if (tb == elf::PT_GNU_RELRO && ta != elf::PT_GNU_RELRO)
    return true;

  const uint32_t fa = a->flags();
  const uint32_t fb = b->flags();

  if (ta != elf::PT_LOAD)
    {
      if (ta != tb)
        return ta < tb;
      if (fa != fb)
        return fa < fb;
      // A script makes a PT_NOTE per run of notes, all with the same flags.
      if (!phdrs_clause && !this->has_sections_clause())
        quarn_unreachable();
      return false;
    }

  // Two PT_LOAD segments.
  if (a->are_addresses_set())
    {
      if (!b->are_addresses_set())
        return true;
      const unsigned int ca = a->count_output_sections();
      const unsigned int cb = b->count_output_sections();
      if (ca == 0 && cb != 0)
        return true;
      if (cb == 0 && ca != 0)
        return false;
      if (a->paddr() != b->paddr())
        return a->paddr() < b->paddr();
    }
  else if (b->are_addresses_set())
    return false;

  // Large-data segments follow all others.
  if (a->is_large_data_segment() != b->is_large_data_segment())
    return b->is_large_data_segment();

  // For example, R+X text, R rodata, RW data and RW NOBITS bss sort in that order: read-only
  // before writable, contents before none among writable, executable before non-executable.
  if ((fa & elf::PF_W) != (fb & elf::PF_W))
    return (fa & elf::PF_W) == 0;

  if ((fa & elf::PF_W) != 0)
    {
      const bool da = a->has_file_contents();
      const bool db = b->has_file_contents();
      if (da != db)
        return da;
    }

  if ((fa & elf::PF_X) != (fb & elf::PF_X))
    return (fa & elf::PF_X) != 0;

  if ((fa & elf::PF_R) != (fb & elf::PF_R))
    return (fa & elf::PF_R) == 0;

  const General_options& options = link_parameters->options();
  // Two segments a script made may load at the same address.
  if (!phdrs_clause && !this->has_sections_clause() && options.section_starts().empty()
      && !this->unique_segment_for_sections_specified_ && !options.text_unlikely_segment())
    quarn_unreachable();
  return false;
}

// Picks the earliest-ordered readable PT_LOAD that is read-only (unless -N) and, with separate
// code, not executable. This is the segment set_segment_offsets treats as opening with the
// headers. If none qualifies, a new read-only PT_LOAD is made, which is unreachable under PHDRS.
Program_segment*
Output_layout::find_first_load_seg(const Target* target)
{
  const bool omagic = link_parameters->options().omagic();
  const bool isolate = target->separate_code_segment();
  Program_segment* best = nullptr;
  for (Program_segment* seg : this->segment_list_)
    {
      if (seg->type() != elf::PT_LOAD || (seg->flags() & elf::PF_R) == 0)
        continue;
      if (!omagic && (seg->flags() & elf::PF_W) != 0)
        continue;
      if (isolate && (seg->flags() & elf::PF_X) != 0)
        continue;
      if (best == nullptr || this->segment_precedes(seg, best))
        best = seg;
    }
  if (best != nullptr)
    return best;
  if (this->has_phdrs_clause())
    quarn_unreachable();
  return this->make_output_segment(elf::PT_LOAD, elf::PF_R);
}

int64_t
Output_layout::set_segment_offsets(const Target* target, Program_segment* load_seg,
                                   unsigned int* pshndx)
{
  // stable_sort keeps creation order among the segments segment_precedes finds equal.
  std::stable_sort(this->segment_list_.begin(), this->segment_list_.end(),
                   [this](const Program_segment* a, const Program_segment* b) {
                     return this->segment_precedes(a, b);
                   });

  const General_options& options = link_parameters->options();
  const uint64_t abi_pagesize = this->abi_page_size(target);
  const bool isolate = target->separate_code_segment();
  const bool magic = options.nmagic() || options.omagic();
  const bool sections_clause = this->has_sections_clause();

  uint64_t start_addr;
  // The start is -Ttext if given, 0 for shared or PIE output, and otherwise the target default
  // raised to at least one page.
  if (options.user_set_Ttext())
    start_addr = options.Ttext();
  else if (options.shared() || options.pie())
    start_addr = 0;
  else
    {
      start_addr = target->default_text_address();
      if (start_addr < abi_pagesize)
        start_addr = abi_pagesize;
    }

  uint64_t addr = start_addr;
  int64_t off = 0;
  // The segment that opens with the file and program headers.
  const Program_segment* const header_seg = load_seg;

  // Without a headers segment, the special outputs are laid out from file offset 0 at address 0,
  // each aligned to its own alignment.
  if (load_seg == nullptr)
    for (Output_data* od : this->special_output_list_)
      {
        off = static_cast<int64_t>(align_address(static_cast<uint64_t>(off), od->alignment()));
        od->assign_address_and_offset(0, off);
        off += static_cast<int64_t>(od->data_size());
      }

  // A SECTIONS clause discards the relro increase.
  const unsigned int relro_increase = sections_clause ? 0 : this->increase_relro_;
  // The relro segment's extra size: the increase plus the padding that its
  // PT_LOAD segment put behind the relro sections to end them on a page.
  unsigned int relro_segment_increase = relro_increase;
  bool relro_laid_out = false;

  // With isolated code, the segments placed before the one holding the
  // headers are moved behind the others in the file afterwards.
  std::vector<std::pair<Program_segment*, unsigned int>> before_load;
  unsigned int shndx_at_load = 0;
  // Only the segments before the headers' one move; those after it follow
  // it in the file already.
  bool load_seen = false;

  Program_segment* prev_load = nullptr;
  for (Program_segment* seg : this->segment_list_)
    {
      if (seg->type() != elf::PT_LOAD)
        continue;

      bool is_load_seg = false;
      // An empty segment takes no room in the file: it neither opens the
      // file nor moves the headers' segment.
      if (seg->is_empty())
        ;
      else if (isolate)
        {
          // With isolated code, the headers' segment restarts the file at offset 0, and the
          // segments met before it get file offsets that are redone after the loop. If OFF is
          // still 0, nothing came before it, so nothing needs moving and load_seg is cleared.
          if (seg == load_seg)
            {
              if (off == 0)
                load_seg = nullptr;
              else
                {
                  off = 0;
                  shndx_at_load = *pshndx;
                  is_load_seg = true;
                  load_seen = true;
                }
            }
          else if (load_seg != nullptr && !load_seen)
            before_load.push_back(std::make_pair(seg, *pshndx));
        }
      else
        {
          // Without isolation, the headers' segment must be the first non-empty PT_LOAD.
          if (load_seg != nullptr && seg != load_seg)
            quarn_unreachable();
          is_load_seg = load_seg != nullptr;
          load_seg = nullptr;
        }

      const uint32_t flags = seg->flags();
      bool are_addresses_set = seg->are_addresses_set();
      if (are_addresses_set)
        addr = seg->paddr();
      else if (options.user_set_Ttext()
               && (options.omagic()
                   || ((flags & elf::PF_W) == 0 && (!isolate || (flags & elf::PF_X) != 0))))
        {
          // Headers loaded from file offset 0 start on a page: a dynamic
          // program keeps them even with -Ttext (or, below, with
          // -Trodata-segment) off a page boundary.
          if (seg == header_seg && !magic)
            addr &= ~(abi_pagesize - 1);
          are_addresses_set = true;
        }
      else if (options.user_set_Trodata_segment() && (flags & (elf::PF_W | elf::PF_X)) == 0)
        {
          addr = options.Trodata_segment();
          if (seg == header_seg && !magic)
            addr &= ~(abi_pagesize - 1);
          are_addresses_set = true;
        }
      else if (options.user_set_Tdata() && (flags & elf::PF_W) != 0
               && (!options.user_set_Tbss() || seg->has_file_contents()))
        {
          addr = options.Tdata();
          are_addresses_set = true;
        }
      else if (options.user_set_Tbss() && (flags & elf::PF_W) != 0 && !seg->has_file_contents())
        {
          addr = options.Tbss();
          are_addresses_set = true;
        }

      const uint64_t orig_addr = addr;
      const int64_t orig_off = off;
      // Without -n or -N, every load segment is aligned to at least the ABI page.
      if (!magic)
        seg->raise_minimum_alignment(abi_pagesize);

      uint64_t aligned_addr = addr;
      if (!are_addresses_set)
        {
          // Without page alignment (-n, -N) the file offset is aligned to
          // the segment's alignment below; the address must be too, or the
          // sections would be aligned in the file but not in memory.
          const uint64_t max_align = seg->largest_alignment();
          // An alignment above a page, or any alignment with -n or -N, pushes the address up.
          if (max_align > abi_pagesize || (magic && max_align > 1))
            aligned_addr = align_address(addr, max_align);
          if (is_load_seg)
            {
              if (off != 0)
                quarn_unreachable();
              uint64_t gap = options.user_set_rosegment_gap() ? options.rosegment_gap()
                                                               : target->rodata_gap();
              // For example, start 0x400000, gap 0x1000 and page 0x1000 put the headers' segment
              // at 0x401000.
              addr = align_address(std::max(aligned_addr, start_addr + gap), abi_pagesize);
              aligned_addr = addr;
            }
          else
            {
              addr = aligned_addr;
              // A page jump keeps the new segment off its predecessor's memory page, while the
              // offset moves only by the in-page part. For example, addr 0x401234 at off 0x1234
              // with page 0x1000 becomes 0x402234 at the same off 0x1234, so the shared file page
              // is mapped twice.
              if ((addr & (abi_pagesize - 1)) != 0)
                addr += abi_pagesize;
              off = orig_off + static_cast<int64_t>((addr - orig_addr) & (abi_pagesize - 1));
            }
        }

      // With -n or -N the offset is only aligned, with no page congruence.
      if (magic)
        off = static_cast<int64_t>(
            align_address(static_cast<uint64_t>(off), seg->largest_alignment()));
      else
        {
          // The loader maps the file at the virtual address, so a segment
          // loaded elsewhere (a script's AT) still keeps its offset
          // congruent with the virtual address, modulo the p_align it gets
          // (which a script's ALIGN may raise above the page size).
          const uint64_t map_addr = seg->are_addresses_set() ? seg->vaddr() : addr;
          off = congruent_offset(off, map_addr,
                                 std::max({ abi_pagesize, seg->largest_alignment(),
                                            seg->minimum_p_align() }));
        }

      const unsigned int shndx_hold = *pshndx;
      unsigned int increase = relro_increase;
      bool has_relro = false;
      // Returns the segment's end address, advances OFF and *PSHNDX, and reports through INCREASE
      // and HAS_RELRO whether relro sections were padded.
      uint64_t new_addr = seg->set_section_addresses(*target, this, false, addr, &increase,
                                                     &has_relro, &off, pshndx);

      // A small segment that fits in the unused rests of its first and last
      // common pages moves to a fresh common page: that saves a page.
      if (!are_addresses_set && !has_relro && aligned_addr != addr
          && !link_parameters->incremental_requested())
        {
          const uint64_t common = this->common_page_size(target);
          // For example, common 0x1000, aligned_addr 0x401f00 and new_addr 0x402080 give first_off
          // 0x100 and last_off 0x80. The segment straddles two pages, and 0x180 fits in one, so it
          // is laid out again from 0x402000 with the section indices it started with.
          const uint64_t first_off = common - (aligned_addr & (common - 1));
          const uint64_t last_off = new_addr & (common - 1);
          if (first_off > 0 && last_off > 0
              && (aligned_addr & ~(common - 1)) != (new_addr & ~(common - 1))
              && first_off + last_off <= common)
            {
              *pshndx = shndx_hold;
              addr = align_address(aligned_addr, common);
              addr = align_address(addr, seg->largest_alignment());
              if ((addr & (abi_pagesize - 1)) != 0)
                addr += abi_pagesize;
              off = orig_off + static_cast<int64_t>((addr - orig_addr) & (abi_pagesize - 1));
              off = congruent_offset(off, addr, abi_pagesize);
              increase = relro_increase;
              new_addr = seg->set_section_addresses(*target, this, true, addr, &increase,
                                                    &has_relro, &off, pshndx);
            }
        }

      addr = new_addr;
      if (has_relro)
        {
          // Only the last segment that held relro sections sets the relro segment's extra size.
          relro_segment_increase = increase;
          relro_laid_out = true;
        }

      if (options.check_sections() && prev_load != nullptr)
        {
          // A segment placed below its predecessor (a -Tdata or -Tbss under
          // the text) overlaps it in the program-header order: report it as
          // such.
          if (prev_load->paddr() > seg->paddr()
              || prev_load->paddr() + prev_load->memsz() > seg->paddr())
            report_error(_("load segment overlap [0x%llx -> 0x%llx] and [0x%llx -> 0x%llx]"),
                         static_cast<unsigned long long>(prev_load->paddr()),
                         static_cast<unsigned long long>(prev_load->paddr()
                                                         + prev_load->memsz()),
                         static_cast<unsigned long long>(seg->paddr()),
                         static_cast<unsigned long long>(seg->paddr() + seg->memsz()));
        }
      prev_load = seg;
    }

  if (load_seg != nullptr && isolate)
    {
      // With isolated code, the segments placed before the headers' one are laid out again behind
      // everything else in the file. Each keeps its old address and section indices, so its end
      // address must not change, and the indices redone must end where the headers' segment began.
      off = static_cast<int64_t>(align_address(static_cast<uint64_t>(off), abi_pagesize));
      this->discard_relax_outputs();
      const unsigned int shndx_end = *pshndx;
      for (auto& p : before_load)
        {
          Program_segment* seg = p.first;
          const uint64_t vaddr = seg->vaddr();
          const uint64_t old_end = vaddr + seg->memsz();
          *pshndx = p.second;
          off = congruent_offset(off, vaddr, abi_pagesize);
          unsigned int increase = relro_increase;
          bool has_relro = false;
          uint64_t end = seg->set_section_addresses(*target, this, true, vaddr, &increase,
                                                    &has_relro, &off, pshndx);
          if (end != old_end)
            quarn_unreachable();
          if (has_relro)
            {
              relro_segment_increase = increase;
              relro_laid_out = true;
            }
        }
      if (!before_load.empty() && *pshndx != shndx_at_load)
        quarn_unreachable();
      *pshndx = shndx_end;
    }

  // Non-load segments take their extents from their sections; only the relro segment adds the
  // increase.
  for (Program_segment* seg : this->segment_list_)
    {
      if (seg->type() == elf::PT_LOAD || seg->type() == elf::PT_GNU_STACK)
        continue;
      // Relro sections no segment could pad out to whole pages share pages
      // with writable data: they stay unprotected, and the relro segment
      // covers nothing.
      if (seg == this->relro_segment_ && !relro_laid_out
          && !link_parameters->incremental_update_requested())
        {
          seg->set_addresses(0, 0);
          seg->set_offset_and_size(0, 0, 0);
          continue;
        }
      seg->set_offset(seg == this->relro_segment_ ? relro_segment_increase : 0);
    }

  if (this->tls_segment_ != nullptr)
    this->tls_segment_->set_tls_offsets();

  // The file offset just past the last load segment.
  return off;
}

size_t
Output_layout::program_header_count() const
{
  size_t count = this->segment_list_.size();
  if (this->has_sections_clause())
    {
      std::vector<Output_section*> alloc_sections;
      this->collect_alloc_sections(&alloc_sections);
      // A SECTIONS clause may need more program headers than the segments made so far, counted
      // from the allocated sections.
      count += this->script_settings_->sections_clause().count_needed_segments(alloc_sections);
    }
  return count;
}

unsigned int
Output_layout::allocated_section_count() const
{
  unsigned int count = 0;
  for (const Program_segment* seg : this->segment_list_)
    count += seg->count_output_sections();
  return count;
}

} // namespace quarn
