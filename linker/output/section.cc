// Output sections: members, sizes, lookups, writing and header values.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "elf/constants.h"
#include "elf/records.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/layout/mapfile.h"
#include "linker/layout/merge.h"
#include "linker/output/output-file.h"
#include "linker/output/output.h"
#include "linker/reloc/target.h"
#include "linker/symbols/stringpool.h"
#include "linker/symbols/symbol.h"

namespace quarn
{

namespace
{

// Clearing the lowest set bit leaves zero only when at most one bit was set, so 8 & 7 = 0 passes
// and 12 & 11 = 8 fails. Zero also passes, so callers that treat zero differently must check it
// themselves.
bool
is_power_of_two(uint64_t v)
{
  return (v & (v - 1)) == 0;
}

// The largest alignment an input section may ask for: far above any page
// or huge-page size that programs align to.
const uint64_t max_input_section_alignment = 0x10000000;

} // namespace

// True when relaxation debugging is on or the target can relax sections. add_input_section uses
// this to keep each input listed, to keep merged inputs, and to defer code fills to write time,
// because relaxation can change member sizes after placement.
bool
Output_section::target_may_relax()
{
  return link_parameters->is_debugging_enabled(DEBUG_RELAXATION)
         || link_parameters->target().can_relax_sections();
}

// Accepts zero and any power of two up to max_input_section_alignment. These are the same bounds
// that add_input_section enforces before it falls back to an alignment of 1.
bool
Output_section::is_usable_input_alignment(uint64_t addralign)
{
  return is_power_of_two(addralign) && addralign <= max_input_section_alignment;
}

// Output_section::Input_section.

uint64_t
Output_section::Input_section::addralign() const
{
  // p2align_ holds log2 of the alignment plus one, so zero means it is unset; for example p2align_
  // 4 gives 1 << 3 = 8. Members backed by u_.posd next ask their data object, and any other member
  // reports 0.
  if (this->p2align_ != 0)
    return static_cast<uint64_t>(1) << (this->p2align_ - 1);
  if (this->is_coded())
    return this->u_.posd->alignment();
  return 0;
}

// A plain input's size is fixed when it is added. A data-backed member is refreshed first, so
// content added since the last query counts; data_size below skips the refresh and returns the
// final size.
uint64_t
Output_section::Input_section::current_data_size() const
{
  if (this->is_input_section())
    return this->data_size_;
  this->u_.posd->refresh_current_size();
  return this->u_.posd->current_data_size_for_child();
}

uint64_t
Output_section::Input_section::data_size() const
{
  if (this->is_input_section())
    return this->data_size_;
  return this->u_.posd->data_size();
}

// For a merge member this is the first object that contributed to it, which must exist. Any other
// kind of member that is neither a plain nor a relaxed input ends in quarn_unreachable.
Relobj*
Output_section::Input_section::relobj() const
{
  if (this->is_input_section())
    return this->u_.relobj;
  if (this->is_relaxed_input_section())
    return this->u_.poris->relobj();
  if (this->is_merge_section())
    {
      Relobj* r = static_cast<const Output_merge_base*>(this->u_.posd)->first_relobj();
      if (r == nullptr)
        quarn_unreachable();
      return r;
    }
  quarn_unreachable();
}

// Resolves the index the same way relobj does, kind by kind; a merge member answers with its first
// contributor's index.
unsigned int
Output_section::Input_section::shndx() const
{
  if (this->is_input_section())
    return this->shndx_;
  if (this->is_relaxed_input_section())
    return this->u_.poris->shndx();
  if (this->is_merge_section())
    return static_cast<const Output_merge_base*>(this->u_.posd)->first_shndx();
  quarn_unreachable();
}

// Only data-backed members carry their own placement. A plain input's offset is recorded in its
// object by set_final_data_size instead.
void
Output_section::Input_section::set_output_section(Output_section* os)
{
  if (this->is_coded())
    this->u_.posd->set_output_section(os);
}

void
Output_section::Input_section::finalize_data_size()
{
  if (this->is_coded())
    this->u_.posd->finalize_data_size();
}

void
Output_section::Input_section::clear_layout_values()
{
  if (this->is_coded())
    this->u_.posd->clear_layout_values();
}

// set_final_data_size passes the absolute address and the absolute file offset, already aligned
// for this member.
void
Output_section::Input_section::set_address_and_file_offset(uint64_t address, int64_t file_offset)
{
  if (this->is_coded())
    this->u_.posd->assign_address_and_offset(address, file_offset);
}

// The offset returned is relative to this member's start; find_output_address adds the member's
// aligned address to it. A plain member matches only its exact object and index, and offsets
// inside it map one to one.
bool
Output_section::Input_section::output_offset(const Relobj* object, unsigned int shndx,
                                             int64_t offset, int64_t* poutput) const
{
  if (this->is_coded())
    return this->u_.posd->output_offset(object, shndx, offset, poutput);
  if (this->shndx_ != shndx || this->u_.relobj != object)
    return false;
  *poutput = offset;
  return true;
}

void
Output_section::Input_section::write(Mapped_output_file* file)
{
  // Plain members are written by their objects while relocating.
  if (this->is_coded())
    this->u_.posd->write(file);
}

// The caller passes a pointer already advanced to this member's aligned start inside the
// postprocessing buffer.
void
Output_section::Input_section::write_to_buffer(unsigned char* buffer)
{
  if (this->is_coded())
    this->u_.posd->write_to_buffer(buffer);
}

// Plain and relaxed inputs print as their source object and index; any other member prints itself.
void
Output_section::Input_section::print_to_mapfile(Map_file* mapfile) const
{
  if (this->is_input_section())
    mapfile->print_input_section(this->u_.relobj, this->shndx_);
  else if (this->is_relaxed_input_section())
    mapfile->print_input_section(this->u_.poris->relobj(), this->u_.poris->shndx());
  else
    this->u_.posd->print_to_mapfile(mapfile);
}

// Output_section.

Output_section::Output_section(const char* name, uint32_t type, uint64_t flags)
  : name_(name), addralign_(0), entsize_(0), load_address_(0), link_section_(nullptr),
    link_(0), info_section_(nullptr), info_symndx_(nullptr), info_(0), type_(type),
    flags_(flags), order_(PLACE_UNRANKED), out_shndx_(-1U), symtab_index_(0),
    dynsym_index_(0), input_sections_(), first_input_offset_(0), fills_(),
    postprocessing_buffer_(), tls_offset_(0), extra_segment_flags_(0),
    segment_alignment_(0), checkpoint_(nullptr), lookup_maps_(), free_list_(),
    free_space_fill_(nullptr), patch_space_(0), reloc_section_(nullptr),
    needs_symtab_index_(false), needs_dynsym_index_(false),
    should_link_to_symtab_(false), should_link_to_dynsym_(false),
    after_input_sections_(false), requires_postprocessing_(false),
    found_in_sections_clause_(false), has_load_address_(false),
    info_uses_section_index_(false), input_section_order_specified_(false),
    may_sort_attached_input_sections_(false), must_sort_attached_input_sections_(false),
    attached_input_sections_are_sorted_(false), is_relro_(false),
    is_small_section_(false), is_large_section_(false),
    generate_code_fills_at_write_(false), is_entsize_zero_(false),
    section_offsets_need_adjustment_(false), is_noload_(false),
    always_keeps_input_sections_(false), has_fixed_layout_(false),
    keeps_made_data_in_place_(false), is_patch_space_allowed_(false), is_unique_segment_(false)
{
  // Symbols in non-allocated sections (debug information) need no special
  // case when the address is known to be 0.
  if ((flags & elf::SHF_ALLOC) == 0)
    this->set_address(0);
}

// Only the checkpoint is owned here. The data objects behind members are not deleted by this
// destructor.
Output_section::~Output_section()
{
  delete this->checkpoint_;
}

// The target must return exactly len bytes. Every caller copies len bytes out of the string, so a
// shorter fill would read past its end, and any mismatch is treated as unreachable.
std::string
Output_section::code_fill(size_t len) const
{
  std::string fill = link_parameters->target().code_fill(len);
  if (fill.size() != len)
    quarn_unreachable();
  return fill;
}

// Places one input section and returns its aligned offset within this section. It returns -1 when
// a merge member absorbed the input, and a free-list offset when the layout is fixed. It updates
// the section's alignment, flags, entry size and running size, and records a list member only when
// later stages need each input's identity.
template<int size, bool big_endian>
int64_t
Output_section::add_input_section(Output_layout* layout, Relobj* object, unsigned int shndx,
                                  const char* secname, const unsigned char* shdr_bytes,
                                  unsigned int reloc_shndx, bool have_sections_script,
                                  const Input_name_hints& hints)
{
  elf::Shdr<size, big_endian> shdr(shdr_bytes);
  uint64_t input_size = shdr.get_sh_size();
  uint64_t addralign = shdr.get_sh_addralign();
  // For a compressed input the header gives the compressed size. The object's map supplies the
  // uncompressed size and alignment that the output actually holds.
  if (const Compressed_section_map* compressed = object->compressed_sections())
    {
      auto p = compressed->find(shndx);
      if (p != compressed->end())
        {
          input_size = p->second.size;
          addralign = p->second.addralign;
        }
    }

  if (addralign != 0 && !is_power_of_two(addralign))
    {
      // The message is formatted first and then passed as an argument to "%s", so a '%' in a
      // section name is never read as a format directive. Names that would overflow the 512 bytes
      // are truncated by snprintf.
      char buf[512];
      snprintf(buf, sizeof buf, _("invalid alignment %lu for section \"%s\""),
               static_cast<unsigned long>(addralign), secname);
      object->error("%s", buf);
      // Falling back to 1 lets the link go on and report further errors instead of stopping at the
      // first one.
      addralign = 1;
    }
  else if (addralign > max_input_section_alignment)
    {
      // Such an alignment pads the output by as much as the alignment
      // itself, up to gigabytes of nothing, and no real object asks for it.
      object->error(_("alignment %#llx of section \"%s\" is larger than the %#llx allowed"),
                    static_cast<unsigned long long>(addralign), secname,
                    static_cast<unsigned long long>(max_input_section_alignment));
      addralign = 1;
    }

  // The section's alignment is the largest of its members' alignments.
  if (addralign > this->addralign_)
    this->addralign_ = addralign;

  uint64_t sh_flags = shdr.get_sh_flags();
  uint64_t entsize = shdr.get_sh_entsize();
  // The caller's hints can spare the strcmp. .debug_str is always merged as 1-byte strings, even
  // when the object did not flag it.
  if (hints.name_known ? hints.is_debug_str : strcmp(secname, ".debug_str") == 0)
    {
      sh_flags |= elf::SHF_MERGE | elf::SHF_STRINGS;
      entsize = 1;
    }

  // This runs while the running size still excludes this input, which is what lets the first input
  // set the MERGE and STRINGS bits.
  this->merge_input_section_flags(sh_flags);
  if (!this->is_entsize_zero_)
    this->note_entry_size(entsize);

  const bool may_relax = target_may_relax();

  // Merging needs the input to have no relocation section against it, to be non-empty, and to be
  // in a link that is not incremental. If add_merge_input_section declines, for example for
  // entsize 0 or an unsupported string width, the input falls through and is placed as a plain
  // section.
  if ((sh_flags & elf::SHF_MERGE) != 0 && reloc_shndx == 0 && input_size != 0
      && !link_parameters->incremental_requested())
    {
      // Scripts, the always-keep flag and relaxation all need to find each input later, so the
      // merge member is told to keep its inputs.
      bool keeps_input_sections = (have_sections_script || this->always_keeps_input_sections_
                                   || may_relax);
      if (this->add_merge_input_section(object, shndx, sh_flags, entsize, addralign,
                                        keeps_input_sections))
        return -1;
    }

  // In an update link the layout comes from the base file. Inputs take space from the free list
  // and never grow the section; -1 means no hole fits.
  if (this->has_fixed_layout_)
    {
      int64_t offset = this->free_list_.allocate(static_cast<int64_t>(input_size), addralign, 0);
      if (offset == -1)
        report_update_failure(_("out of patch space in section %s; "
                                "relink with --incremental-full"),
                              this->name_);
      if (link_parameters->options().user_set_Map())
        this->note_fixed_input_for_map(object, shndx);
      return offset;
    }

  // For example, a running size of 0x13 with alignment 8 gives an aligned offset of 0x18 and a
  // 5-byte gap.
  uint64_t offset_in_section = this->current_data_size_for_child();
  uint64_t aligned_offset_in_section = align_address(offset_in_section, addralign);

  const bool is_exec = (sh_flags & elf::SHF_EXECINSTR) != 0;
  const Target& target = link_parameters->target();
  const bool ordering = layout->is_section_ordering_specified();

  // When relaxation or section ordering may move executable members, gap sizes are unknown until
  // the end. Fills are then made at write time instead. This switch requires that no fixed Fill
  // records exist yet, since both kinds of fill are never used together.
  if (!this->generate_code_fills_at_write_ && !have_sections_script && is_exec
      && target.has_nop_fill() && (may_relax || ordering))
    {
      if (!this->fills_.empty())
        quarn_unreachable();
      this->generate_code_fills_at_write_ = true;
    }

  // Only executable sections of a target with nop fill get real code in their gaps. Before any
  // listed member, the gap is recorded as a Fill for the writer. After one, it becomes a constant
  // data member, so list walks that recompute offsets account for it.
  if (aligned_offset_in_section > offset_in_section && !this->generate_code_fills_at_write_
      && !have_sections_script && is_exec && target.has_nop_fill())
    {
      uint64_t fill_len = aligned_offset_in_section - offset_in_section;
      // With the 0x13 to 0x18 example this records a 5-byte Fill at section offset 0x13.
      if (this->input_sections_.empty())
        this->fills_.push_back(Fill(static_cast<int64_t>(offset_in_section),
                                    static_cast<uint32_t>(fill_len)));
      else
        {
          std::string fill_data(this->code_fill(static_cast<size_t>(fill_len)));
          Output_data_const* odc = new Output_data_const(fill_data, 1);
          Input_section member(odc);
          this->add_output_section_data(&member);
          // The member was placed where the gap was; the size grows below.
        }
    }

  // For example, 0x18 plus a 0x20-byte input makes the running size 0x38.
  this->set_current_data_size_for_child(aligned_offset_in_section + input_size);

  const General_options& options = link_parameters->options();
  // Once the list has begun, every later input must join it, because do_refresh_current_size and
  // set_final_data_size rebuild sizes from the list alone. Before that, the list starts only when
  // a script, sorting, a map, relaxation or ordering needs each input kept.
  if (have_sections_script || this->always_keeps_input_sections_ || !this->input_sections_.empty()
      || this->may_sort_attached_input_sections_ || this->must_sort_attached_input_sections_
      || options.user_set_Map() || options.print_map() || may_relax || ordering)
    {
      Input_section isecn(object, shndx, input_size, addralign);
      // The text rank is the key that sort_attached_input_sections orders by; hints again spare
      // the name lookup.
      if (this->must_sort_attached_input_sections_)
        isecn.set_text_rank(hints.name_known ? hints.text_rank
                                             : output_text_prefix_index(secname));
      if (options.user_set_section_ordering_file())
        {
          unsigned int index = layout->find_section_order_index(secname);
          // Index 0 means the name is not in the ordering file, so the member keeps its place.
          if (index != 0)
            {
              isecn.set_section_order_index(index);
              this->input_section_order_specified_ = true;
            }
        }
      // Inputs placed before the list began are covered only by this starting offset. It is
      // unaligned, and each walk aligns from here per member.
      if (this->input_sections_.empty())
        this->first_input_offset_ = static_cast<int64_t>(offset_in_section);
      this->input_sections_.push_back(isecn);
    }

  return static_cast<int64_t>(aligned_offset_in_section);
}

// Each of the four ELF class and byte-order combinations gets its own instantiation, so callers in
// other files can link against them.
template int64_t Output_section::add_input_section<32, false>(
    Output_layout*, Relobj*, unsigned int, const char*, const unsigned char*, unsigned int, bool,
    const Input_name_hints&);
template int64_t Output_section::add_input_section<32, true>(
    Output_layout*, Relobj*, unsigned int, const char*, const unsigned char*, unsigned int, bool,
    const Input_name_hints&);
template int64_t Output_section::add_input_section<64, false>(
    Output_layout*, Relobj*, unsigned int, const char*, const unsigned char*, unsigned int, bool,
    const Input_name_hints&);
template int64_t Output_section::add_input_section<64, true>(
    Output_layout*, Relobj*, unsigned int, const char*, const unsigned char*, unsigned int, bool,
    const Input_name_hints&);

void
Output_section::merge_input_section_flags(uint64_t flags)
{
  // The constructor set the address of a non-allocated section to 0. Once allocated content
  // arrives, that address no longer holds and must be assigned by layout.
  if ((this->flags_ & elf::SHF_ALLOC) == 0 && (flags & elf::SHF_ALLOC) != 0)
    this->clear_address_valid();

  // Write, alloc and exec accumulate: any input having the bit gives it to the section.
  this->flags_ |= flags & (elf::SHF_WRITE | elf::SHF_ALLOC | elf::SHF_EXECINSTR);

  // MERGE and STRINGS are kept only if every input has them. Any input without the bit clears it,
  // and only the first input, while the size is still zero, can set it. For example, MERGE then
  // plain then MERGE leaves it cleared.
  const uint64_t merge_bits[2] = { elf::SHF_MERGE, elf::SHF_STRINGS };
  for (uint64_t bit : merge_bits)
    {
      if ((flags & bit) == 0)
        this->flags_ &= ~bit;
      else if (this->current_data_size_for_child() == 0)
        this->flags_ |= bit;
    }
}

// The first nonzero entry size is taken. Once two inputs disagree, for example 4 then 8, the size
// becomes 0 for good, because is_entsize_zero_ stops all later updates.
void
Output_section::note_entry_size(uint64_t entsize)
{
  if (this->is_entsize_zero_)
    return;
  if (this->entsize_ == 0)
    this->entsize_ = entsize;
  else if (this->entsize_ != entsize)
    {
      this->entsize_ = 0;
      this->is_entsize_zero_ = true;
    }
}

// Returns true when a merge member took the input. There is one merge member per key of
// string-ness, entry size and alignment, found through lookup_maps_.merge_map. The map must be
// valid and no checkpoint may exist, or a later lookup could miss a merge member.
bool
Output_section::add_merge_input_section(Relobj* object, unsigned int shndx, uint64_t flags,
                                        uint64_t entsize, uint64_t addralign,
                                        bool keeps_input_sections)
{
  // Without an entry size the data cannot be split into entries to merge.
  if (entsize == 0)
    return false;
  if (this->checkpoint_ != nullptr || !this->lookup_maps_.is_valid)
    quarn_unreachable();

  bool is_string = (flags & elf::SHF_STRINGS) != 0;
  Merge_key key{ is_string, entsize, addralign };
  auto p = this->lookup_maps_.merge_map.find(key);
  if (p != this->lookup_maps_.merge_map.end())
    {
      Output_merge_base* pomb = static_cast<Output_merge_base*>(p->second);
      if (pomb->is_string() != is_string || pomb->entsize() != entsize
          || pomb->alignment() != addralign)
        quarn_unreachable();
      // A found member may still refuse the input; false makes the caller place the input as a
      // plain section.
      return pomb->add_input_section(object, shndx);
    }

  Output_merge_base* pomb;
  // Strings are supported only with 1, 2 and 4-byte characters. Other widths return false before
  // anything is allocated.
  if (!is_string)
    pomb = new Output_merge_data(entsize, addralign);
  else if (entsize == 1)
    pomb = new Output_merge_string<char>(addralign);
  else if (entsize == 2)
    pomb = new Output_merge_string<uint16_t>(addralign);
  else if (entsize == 4)
    pomb = new Output_merge_string<uint32_t>(addralign);
  else
    return false;

  if (keeps_input_sections)
    pomb->set_keeps_input_sections();

  // If the new member refuses its first input it is deleted before it is listed or mapped, so it
  // leaves no trace.
  if (!pomb->add_input_section(object, shndx))
    {
      delete pomb;
      return false;
    }

  Input_section member(pomb, is_string, entsize);
  this->add_output_section_data(&member);

  // The key was absent at the find above, so a failed insertion would mean the map changed
  // meanwhile.
  if (!this->lookup_maps_.merge_map.emplace(key, pomb).second)
    quarn_unreachable();
  return true;
}

// Appends the member to the list and raises the section's alignment, but leaves the running size
// alone; each caller updates the size its own way.
void
Output_section::add_output_section_data(Input_section* inp)
{
  // Marks where listed members begin, just as add_input_section does for the first plain input.
  if (this->input_sections_.empty())
    this->first_input_offset_ = static_cast<int64_t>(this->current_data_size_for_child());
  this->input_sections_.push_back(*inp);

  uint64_t addralign = inp->addralign();
  if (addralign > this->addralign_)
    this->addralign_ = addralign;

  inp->set_output_section(this);
}

// A data object whose size is already known is placed at once. Under a fixed layout it gets an
// absolute address and file offset from the free list; otherwise it takes the aligned end of the
// section.
void
Output_section::append_section_data(Output_section_data* posd)
{
  Input_section inp(posd);
  this->add_output_section_data(&inp);

  if (posd->is_data_size_valid())
    {
      if (this->has_fixed_layout_)
        {
          int64_t offset = this->free_list_.allocate(static_cast<int64_t>(posd->data_size()),
                                                     posd->alignment(), 0);
          if (offset == -1)
            report_update_failure(_("out of patch space in section %s; "
                                    "relink with --incremental-full"),
                                  this->name_);
          posd->assign_address_and_offset(this->address() + static_cast<uint64_t>(offset),
                                          this->offset() + offset);
        }
      else
        {
          // For example, a running size of 0x38 with alignment 16 places the data at 0x40, and the
          // size becomes 0x40 plus its size.
          uint64_t off = align_address(this->current_data_size_for_child(), posd->alignment());
          this->set_current_data_size_for_child(off + posd->data_size());
        }
    }
  else if (this->has_fixed_layout_)
    {
      // With a fixed layout and a size not yet known, the data gets only the section's address and
      // file offset 0 here.
      posd->set_address(this->address());
      posd->set_file_offset(0);
    }
}

// Merge members are searched before relaxed inputs; a null result means the input, if present at
// all, is a plain member.
const Output_section_data*
Output_section::find_merge_or_relaxed(const Relobj* object, unsigned int shndx) const
{
  const Output_section_data* posd = merge_output_for_section(object, shndx);
  if (posd != nullptr)
    return posd;
  return this->find_relaxed_input_section(object, shndx);
}

// Wraps find_output_offset for callers whose input must be mapped; a miss ends in
// quarn_unreachable.
int64_t
Output_section::output_offset(const Relobj* object, unsigned int shndx, int64_t offset) const
{
  int64_t result;
  if (!this->find_output_offset(object, shndx, offset, &result))
    quarn_unreachable();
  return result;
}

bool
Output_section::find_output_offset(const Relobj* object, unsigned int shndx, int64_t offset,
                                   int64_t* poutput) const
{
  // Offsets are asked only after set_final_data_size has run, when member positions are final.
  if (!this->is_data_size_valid())
    quarn_unreachable();

  const Output_section_data* posd = this->find_merge_or_relaxed(object, shndx);
  if (posd != nullptr)
    return posd->output_offset(object, shndx, offset, poutput);

  for (const Input_section& is : this->input_sections_)
    if (is.output_offset(object, shndx, offset, poutput))
      return true;
  return false;
}

// Answers false only when a mapping exists and gives -1, the value for a discarded part of the
// input. Inputs not found here, or a data object that declines to map, count as kept.
bool
Output_section::input_offset_is_kept(const Relobj* object, unsigned int shndx,
                                     int64_t offset) const
{
  const Output_section_data* posd = this->find_merge_or_relaxed(object, shndx);
  int64_t result;
  if (posd != nullptr)
    {
      if (!posd->output_offset(object, shndx, offset, &result))
        return true;
      return result != -1;
    }
  for (const Input_section& is : this->input_sections_)
    if (is.output_offset(object, shndx, offset, &result))
      return result != -1;
  return true;
}

uint64_t
Output_section::output_address(const Relobj* object, unsigned int shndx, int64_t offset) const
{
  uint64_t address;
  if (!this->find_output_address(object, shndx, offset, &address))
    quarn_unreachable();
  return address;
}

bool
Output_section::find_output_address(const Relobj* object, unsigned int shndx, int64_t offset,
                                    uint64_t* paddress) const
{
  // This starting point mirrors set_final_data_size: the section address plus the offset where the
  // list begins.
  uint64_t addr = this->address() + static_cast<uint64_t>(this->first_input_offset_);

  const Output_section_data* posd = this->find_merge_or_relaxed(object, shndx);
  int64_t output_offset;
  // A data object with its own valid address maps directly, without walking the list.
  if (posd != nullptr && posd->is_address_valid())
    {
      if (!posd->output_offset(object, shndx, offset, &output_offset))
        return false;
      *paddress = posd->address() + static_cast<uint64_t>(output_offset);
      return true;
    }

  // The walk repeats the layout arithmetic. For example, at address 0x1000 a 6-byte member with
  // alignment 4 sits at 0x1000, and the next member with alignment 8 starts at 0x1008.
  for (const Input_section& is : this->input_sections_)
    {
      addr = align_address(addr, is.addralign());
      if (is.output_offset(object, shndx, offset, &output_offset))
        {
          *paddress = output_offset == -1 ? ~static_cast<uint64_t>(0)
                                          : addr + static_cast<uint64_t>(output_offset);
          return true;
        }
      addr += is.data_size();
    }
  return false;
}

// Finds the address where the merge member holding this input starts, using the same walk as
// find_output_address. An input that is not merged returns false at once.
bool
Output_section::find_input_start_address(const Relobj* object, unsigned int shndx,
                                         uint64_t* paddr) const
{
  const Output_section_data* posd = merge_output_for_section(object, shndx);
  if (posd == nullptr)
    return false;

  uint64_t addr = this->address() + static_cast<uint64_t>(this->first_input_offset_);
  for (const Input_section& is : this->input_sections_)
    {
      addr = align_address(addr, is.addralign());
      if (is.is_merge_section() && is.output_section_data() == posd)
        {
          *paddr = addr;
          return true;
        }
      addr += is.data_size();
    }
  return false;
}

void
Output_section::set_name(const char* name)
{
  // Renaming is allowed only for non-allocated sections whose size is not yet final.
  if ((this->flags_ & elf::SHF_ALLOC) != 0 || this->is_data_size_valid())
    quarn_unreachable();
  this->name_ = name;
}

void
Output_section::set_link_section(Output_data* od)
{
  // The four ways to set sh_link exclude one another: a section, the symbol table, the dynamic
  // symbol table, or a raw number through link_. header_values reads them in that order.
  if (this->link_ != 0 || this->should_link_to_symtab_ || this->should_link_to_dynsym_)
    quarn_unreachable();
  this->link_section_ = od;
}

void
Output_section::set_should_link_to_symtab()
{
  if (this->link_section_ != nullptr || this->link_ != 0 || this->should_link_to_dynsym_)
    quarn_unreachable();
  this->should_link_to_symtab_ = true;
}

void
Output_section::set_should_link_to_dynsym()
{
  if (this->link_section_ != nullptr || this->link_ != 0 || this->should_link_to_symtab_)
    quarn_unreachable();
  this->should_link_to_dynsym_ = true;
}

void
Output_section::set_info_section(Output_section* os)
{
  // Repeating the call with the same section is allowed, but a switch from symbol-index mode or
  // from any other sh_info source is not.
  if ((this->info_section_ != nullptr
       && (this->info_section_ != os || !this->info_uses_section_index_))
      || this->info_symndx_ != nullptr || this->info_ != 0)
    quarn_unreachable();
  this->info_section_ = os;
  this->info_uses_section_index_ = true;
}

// In this mode sh_info gets the section's symbol table index instead of its header index.
void
Output_section::set_info_section_symndx(Output_section* os)
{
  if ((this->info_section_ != nullptr
       && (this->info_section_ != os || this->info_uses_section_index_))
      || this->info_symndx_ != nullptr || this->info_ != 0)
    quarn_unreachable();
  this->info_section_ = os;
  this->info_uses_section_index_ = false;
}

void
Output_section::set_info_symndx(Global_symbol* sym)
{
  // The same symbol may be set again, but mixing with a section or a raw value is not allowed.
  if (this->info_section_ != nullptr
      || (this->info_symndx_ != nullptr && this->info_symndx_ != sym) || this->info_ != 0)
    quarn_unreachable();
  this->info_symndx_ = sym;
}

void
Output_section::set_info(unsigned int v)
{
  // The raw value may be replaced freely, but only while no section or symbol source is set.
  if (this->info_section_ != nullptr || this->info_symndx_ != nullptr)
    quarn_unreachable();
  this->info_ = v;
}

void
Output_section::set_always_keeps_input_sections()
{
  // This must be set before any data arrives, because earlier inputs would not have been kept as
  // members.
  if (this->current_data_size_for_child() != 0)
    quarn_unreachable();
  this->always_keeps_input_sections_ = true;
}

// Removal is only allowed before sizes are final, and only for plain members. When other members
// remain, the running size is left as is here; do_refresh_current_size rebuilds it from the list.
bool
Output_section::remove_input_section(const Relobj* object, unsigned int shndx)
{
  if (this->is_data_size_valid())
    return false;
  for (auto it = this->input_sections_.begin(); it != this->input_sections_.end(); ++it)
    if (it->is_input_section() && it->relobj() == object && it->shndx() == shndx)
      {
        this->input_sections_.erase(it);
        // An empty list sizes the section from the running size.
        if (this->input_sections_.empty())
          this->set_current_data_size_for_child(static_cast<uint64_t>(this->first_input_offset_));
        return true;
      }
  return false;
}

uint64_t
Output_section::do_load_address() const
{
  // Callers must first check that a load address was set.
  if (!this->has_load_address_)
    quarn_unreachable();
  return this->load_address_;
}

void
Output_section::do_set_tls_offset(uint64_t tls_base)
{
  // For example, a section at 0x2010 with a TLS base of 0x2000 gets a TLS offset of 0x10.
  this->tls_offset_ = this->address() - tls_base;
}

void
Output_section::do_refresh_current_size()
{
  // With no list, the running size already counts every input.
  if (this->input_sections_.empty())
    return;
  // Sorting first matters, because a new order changes the alignment padding between members.
  if (this->must_sort_attached_input_sections_ || this->input_section_order_specified_)
    this->sort_attached_input_sections();

  uint64_t off = static_cast<uint64_t>(this->first_input_offset_);
  for (const Input_section& is : this->input_sections_)
    {
      off = align_address(off, is.addralign());
      off += is.current_data_size();
    }
  this->set_current_data_size_for_child(off);
}

// Gives every member its final place. Plain inputs get their offset recorded in their object; data
// members get an absolute address and file offset. The section size is then grown for patch space
// or kept room, and finally fixed.
void
Output_section::set_final_data_size()
{
  uint64_t data_size;
  if (this->input_sections_.empty())
    data_size = this->current_data_size_for_child();
  else
    {
      if (this->must_sort_attached_input_sections_ || this->input_section_order_specified_)
        this->sort_attached_input_sections();

      uint64_t address = this->address();
      int64_t startoff = this->offset();
      uint64_t off = static_cast<uint64_t>(this->first_input_offset_);
      for (Input_section& is : this->input_sections_)
        {
          off = align_address(off, is.addralign());
          if (is.is_input_section())
            is.relobj()->set_section_offset(is.shndx(), off);
          else
            is.set_address_and_file_offset(address + off, startoff + static_cast<int64_t>(off));
          off += is.data_size();
        }
      data_size = off;
    }

  // In a full incremental link the section gets spare room for later updates. For example, size
  // 0x100 with a fraction of 0.1 gives 25 extra bytes, 0x119, which aligned to 16 is 0x120, so
  // patch_space_ is 0x20. The fill's smallest record size raises the extra room if it is larger.
  if (this->is_patch_space_allowed_ && link_parameters->incremental_full_requested())
    {
      double pct = link_parameters->options().incremental_patch();
      uint64_t extra = static_cast<uint64_t>(static_cast<double>(data_size) * pct);
      if (this->free_space_fill_ != nullptr
          && this->free_space_fill_->smallest_fill_size() > extra)
        extra = this->free_space_fill_->smallest_fill_size();
      uint64_t new_size = align_address(data_size + extra, this->addralign_);
      this->patch_space_ = static_cast<int64_t>(new_size - data_size);
      if (link_parameters->is_debugging_enabled(DEBUG_INCREMENTAL))
        link_parameters->errors()->emit_debug("set_final_data_size: %08lx + %08lx: section %s",
                                              static_cast<long>(data_size),
                                              static_cast<long>(this->patch_space_),
                                              this->name_);
      data_size = new_size;
    }
  else if (this->kept_room_ > data_size)
    {
      this->patch_space_ = static_cast<int64_t>(this->kept_room_ - data_size);
      data_size = this->kept_room_;
    }

  this->set_data_size(data_size);
}

void
Output_section::do_clear_layout_values()
{
  // Non-allocated sections go back to the address 0 that the constructor gave them, which is what
  // do_layout_values_are_clear checks for.
  if ((this->flags_ & elf::SHF_ALLOC) == 0 && !this->is_noload_)
    this->set_address(0);

  for (Input_section& is : this->input_sections_)
    is.clear_layout_values();

  // Patch space was added to the size by set_final_data_size. Taking it back out lets the next
  // layout start from the content size, for example 0x120 back to 0x100.
  if (this->patch_space_ > 0)
    {
      this->set_current_data_size_for_child(this->current_data_size_for_child()
                                            - static_cast<uint64_t>(this->patch_space_));
      this->patch_space_ = 0;
    }
}

bool
Output_section::do_layout_values_are_clear() const
{
  // Clear means no file offset, and either no address for allocated sections or address 0 for the
  // rest, matching do_clear_layout_values.
  if (this->is_offset_valid())
    return false;
  if ((this->flags_ & elf::SHF_ALLOC) != 0)
    return !this->is_address_valid();
  return this->is_address_valid() && this->address() == 0;
}

void
Output_section::do_write(Mapped_output_file* file)
{
  // Sections that need postprocessing are written through their buffer instead. Fixed fills and
  // write-time fills never coexist.
  if (this->requires_postprocessing_
      || (this->generate_code_fills_at_write_ && !this->fills_.empty()))
    quarn_unreachable();

  int64_t output_section_file_offset = this->offset();
  for (const Fill& f : this->fills_)
    {
      std::string fill_data(this->code_fill(f.length));
      memcpy(file->get_output_view(output_section_file_offset + f.section_offset,
                                   static_cast<int64_t>(fill_data.size())),
             fill_data.data(), fill_data.size());
    }

  // Here off is an absolute file offset, so gaps are filled with views of the file.
  // write_to_postprocessing_buffer uses offsets relative to the section instead.
  uint64_t off = static_cast<uint64_t>(output_section_file_offset + this->first_input_offset_);
  for (Input_section& is : this->input_sections_)
    {
      uint64_t aligned_off = align_address(off, is.addralign());
      if (this->generate_code_fills_at_write_ && off != aligned_off)
        {
          size_t fill_len = static_cast<size_t>(aligned_off - off);
          std::string fill_data(this->code_fill(fill_len));
          memcpy(file->get_output_view(static_cast<int64_t>(off),
                                       static_cast<int64_t>(fill_len)),
                 fill_data.data(), fill_len);
        }
      is.write(file);
      // The next gap is measured from the end of this member.
      off = aligned_off + is.data_size();
    }

  if (this->kept_room_ > 0 && this->patch_space_ > 0)
    {
      // The room an update keeps: zeros, which read as records that do
      // nothing in a relocation section.
      const int64_t at = output_section_file_offset
                         + static_cast<int64_t>(this->current_data_size_for_child())
                         - this->patch_space_;
      memset(file->get_output_view(at, this->patch_space_), 0,
             static_cast<size_t>(this->patch_space_));
    }
  if (this->free_space_fill_ != nullptr)
    {
      // Slivers too small for a record are alignment gaps between inputs,
      // which keep the bytes the full link gave them.
      for (auto p = this->free_list_.begin(); p != this->free_list_.end(); ++p)
        if (static_cast<size_t>(p->end - p->start) >= this->free_space_fill_->minimum_hole_size())
          this->free_space_fill_->write(file, output_section_file_offset + p->start,
                                        static_cast<size_t>(p->end - p->start));
      // The patch space sits at the end of the section, after the content; the full size minus
      // patch_space_ finds its start.
      if (this->patch_space_ > 0)
        {
          int64_t patch_offset = (output_section_file_offset
                                  + static_cast<int64_t>(this->current_data_size_for_child())
                                  - this->patch_space_);
          this->free_space_fill_->write(file, patch_offset,
                                        static_cast<size_t>(this->patch_space_));
        }
    }
}

// Builds the section's buffer once; a later call finds it non-empty and returns. Each member's
// size is made final first, so the buffer covers them all.
void
Output_section::create_postprocessing_buffer()
{
  if (!this->requires_postprocessing_)
    quarn_unreachable();
  if (!this->postprocessing_buffer_.empty())
    return;

  if (!this->input_sections_.empty())
    {
      uint64_t off = static_cast<uint64_t>(this->first_input_offset_);
      for (Input_section& is : this->input_sections_)
        {
          off = align_address(off, is.addralign());
          is.finalize_data_size();
          off += is.data_size();
        }
      // Normally called at write time, when the size is final already.
      if (!this->is_data_size_valid())
        this->set_current_data_size_for_child(off);
    }

  // Zero-filled, so alignment gaps that no member writes never carry stale
  // heap bytes into the output.
  uint64_t buffer_size = this->current_data_size_for_child();
  // An empty section still gets one byte, so the empty() check above can tell a made buffer from a
  // missing one.
  this->postprocessing_buffer_.assign(static_cast<size_t>(buffer_size > 0 ? buffer_size : 1), 0);
}

// Repeats the write order of do_write into the buffer, using offsets relative to the section.
// create_postprocessing_buffer must have run so the buffer covers every member.
void
Output_section::write_to_postprocessing_buffer()
{
  if (!this->requires_postprocessing_
      || (this->generate_code_fills_at_write_ && !this->fills_.empty()))
    quarn_unreachable();

  unsigned char* buffer = this->postprocessing_buffer();
  for (const Fill& f : this->fills_)
    {
      std::string fill_data(this->code_fill(f.length));
      memcpy(buffer + f.section_offset, fill_data.data(), fill_data.size());
    }

  uint64_t off = static_cast<uint64_t>(this->first_input_offset_);
  for (Input_section& is : this->input_sections_)
    {
      uint64_t aligned_off = align_address(off, is.addralign());
      if (this->generate_code_fills_at_write_ && off != aligned_off)
        {
          size_t fill_len = static_cast<size_t>(aligned_off - off);
          std::string fill_data(this->code_fill(fill_len));
          memcpy(buffer + off, fill_data.data(), fill_len);
        }
      is.write_to_buffer(buffer + aligned_off);
      off = aligned_off + is.data_size();
    }
}

// Only merge members have statistics; each prints them under this section's name.
void
Output_section::report_merge_statistics()
{
  for (Input_section& is : this->input_sections_)
    if (is.is_merge_section())
      is.output_section_data()->print_merge_stats(this->name_);
}

// Inputs placed into a fixed layout are not list members. They are printed from fixed_map_inputs_
// after the list.
void
Output_section::do_print_to_mapfile(Map_file* mapfile) const
{
  mapfile->print_section_line(this);
  for (const Input_section& is : this->input_sections_)
    is.print_to_mapfile(mapfile);
  for (const auto& p : this->fixed_map_inputs_)
    mapfile->print_input_section(p.first, p.second);
}

// Adopts a section's layout from the base file for an update link. The size becomes final here and
// the free list spans the whole section, so later inputs are placed by allocating from it, not by
// appending.
void
Output_section::fix_layout_from_base(uint64_t address, int64_t offset, uint64_t size,
                                     uint64_t addralign)
{
  this->addralign_ = addralign;
  this->set_current_data_size_for_child(size);
  // Non-allocated sections keep the address 0 that the constructor gave them.
  if ((this->flags_ & elf::SHF_ALLOC) != 0)
    this->set_address(address);
  this->set_file_offset(offset);
  this->finalize_data_size();
  this->free_list_.init(static_cast<int64_t>(size), false);
  this->has_fixed_layout_ = true;
}

// Section header values.

Output_section::Header_values
Output_section::header_values(const Output_layout* layout, uint32_t name_offset) const
{
  // Computes the header fields from the section state; write_section_header only encodes them.
  Header_values v;
  v.sh_name = name_offset;
  v.sh_type = this->type_;
  v.sh_flags = this->flags_;
  // SHF_INFO_LINK marks sh_info as a section header index, so it is set only in that mode.
  if (this->info_section_ != nullptr && this->info_uses_section_index_)
    v.sh_flags |= elf::SHF_INFO_LINK;
  v.sh_addr = this->address();
  v.sh_offset = static_cast<uint64_t>(this->offset());
  v.sh_size = this->data_size();

  // Only one link source can be set, since the setters above exclude one another; the raw link_ is
  // the fallback.
  if (this->link_section_ != nullptr)
    v.sh_link = this->link_section_->out_shndx();
  else if (this->should_link_to_symtab_)
    v.sh_link = layout->symtab_output_index();
  else if (this->should_link_to_dynsym_)
    {
      // A script may discard .dynsym (an error of the link, reported by the
      // layout); the header then links nowhere.
      const Output_section* dynsym = layout->dynsym_section();
      v.sh_link = dynsym != nullptr ? dynsym->out_shndx() : 0;
    }
  else
    v.sh_link = this->link_;

  if (this->info_section_ != nullptr)
    {
      // In symbol mode sh_info holds the section's own symbol table index, not its header index.
      if (this->info_uses_section_index_)
        v.sh_info = this->info_section_->out_shndx();
      else
        v.sh_info = this->info_section_->symtab_index();
    }
  else if (this->info_symndx_ != nullptr)
    {
      unsigned int index = this->info_symndx_->symtab_index();
      // Index 0 is the null symbol, so the symbol must already have its place in the symbol table.
      if (index == 0)
        quarn_unreachable();
      v.sh_info = index;
    }
  else
    v.sh_info = this->info_;

  v.sh_addralign = this->addralign_;
  v.sh_entsize = this->entsize_;
  return v;
}

// Looks up the name's offset in the section name string table, then writes each field at the width
// and byte order that the template arguments give.
template<int size, bool big_endian>
void
Output_section::write_section_header(const Output_layout* layout,
                                     const String_pool* secnamepool,
                                     unsigned char* view) const
{
  Header_values v
    = this->header_values(layout, static_cast<uint32_t>(secnamepool->offset_of(this->name_)));
  elf::Shdr_write<size, big_endian> oshdr(view);
  oshdr.put_sh_name(v.sh_name);
  oshdr.put_sh_type(v.sh_type);
  oshdr.put_sh_flags(v.sh_flags);
  oshdr.put_sh_addr(v.sh_addr);
  oshdr.put_sh_offset(v.sh_offset);
  oshdr.put_sh_size(v.sh_size);
  oshdr.put_sh_link(v.sh_link);
  oshdr.put_sh_info(v.sh_info);
  oshdr.put_sh_addralign(v.sh_addralign);
  oshdr.put_sh_entsize(v.sh_entsize);
}

// One instantiation for each ELF class and byte order, matching add_input_section.
template void Output_section::write_section_header<32, false>(
    const Output_layout*, const String_pool*, unsigned char*) const;
template void Output_section::write_section_header<32, true>(
    const Output_layout*, const String_pool*, unsigned char*) const;
template void Output_section::write_section_header<64, false>(
    const Output_layout*, const String_pool*, unsigned char*) const;
template void Output_section::write_section_header<64, true>(
    const Output_layout*, const String_pool*, unsigned char*) const;

} // namespace quarn
