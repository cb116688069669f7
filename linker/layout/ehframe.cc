// Taking input .eh_frame sections apart, merging identical CIEs, dropping
// FDEs of discarded code, and writing the result.

#include "linker/layout/ehframe.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "elf/records.h"
#include "elf/swap.h"
#include "linker/core/errors.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/layout/mapfile.h"
#include "linker/output/output-file.h"
#include "linker/reloc/target.h"

namespace quarn
{

namespace
{

// Assumes ALIGN is a power of two: round_up(13, 8) is (13 + 7) & ~7, which is 16, and a value
// already aligned stays as it is.
uint64_t
round_up(uint64_t value, uint64_t align)
{
  return (value + align - 1) & ~(align - 1);
}

// Skips a LEB128 number at *P, which must end before END.
bool
skip_leb128(const unsigned char** p, const unsigned char* end)
{
  // Each byte with its top bit set means another byte follows. If END comes before a byte with a
  // clear top bit, the result is false and *P is left at END.
  while (*p < end)
    {
      unsigned char byte = *(*p)++;
      if ((byte & 0x80) == 0)
        return true;
    }
  return false;
}

} // namespace

// The CIE is read field by field: the version byte, the augmentation string, the code and data
// alignment factors, the return address register, and then, with 'z', the augmentation data
// length. The augmentation letters come last. For "zR" with an encoding byte of 0x1b, the result
// is fde_encoding 0x1b and personality_offset -1.
template<int size>
bool
parse_cie_augmentation(const unsigned char* c, const unsigned char* e, Cie_augmentation* out)
{
  // The version byte is needed, so empty contents are not a CIE.
  if (c == e)
    return false;
  const unsigned char* p = c;
  unsigned char version = *p++;
  if (version != 1 && version != 3)
    return false;
  // The search stops at E, so a string with no NUL before the end fails instead of reading past
  // the CIE.
  const void* nul = memchr(p, 0, static_cast<size_t>(e - p));
  if (nul == nullptr)
    return false;
  const char* augmentation = reinterpret_cast<const char*>(p);
  p = static_cast<const unsigned char*>(nul) + 1;

  out->has_eh_data = false;
  // Reading augmentation[1] is in bounds because a NUL was found at or after it. "eh" must be the
  // whole string. It carries a pointer of size/8 bytes, 4 on 32-bit and 8 on 64-bit, which is
  // skipped. Moving two characters lands on the NUL, so no letters follow.
  if (augmentation[0] == 'e' && augmentation[1] == 'h')
    {
      out->has_eh_data = true;
      if (augmentation[2] != '\0')
        return false;
      if (e - p < size / 8)
        return false;
      p += size / 8;
      augmentation += 2;
    }

  // These are the code alignment factor and the data alignment factor, both LEB128.
  if (!skip_leb128(&p, e) || !skip_leb128(&p, e))
    return false;
  // The return address register is one byte in version 1 and a LEB128 number in version 3.
  if (version == 1)
    {
      if (p >= e)
        return false;
      ++p;
    }
  else if (!skip_leb128(&p, e))
    return false;

  // 'z' counts only as the first letter. Its data length is skipped, not checked against the
  // letters that follow.
  if (augmentation[0] == 'z')
    {
      if (!skip_leb128(&p, e))
        return false;
      ++augmentation;
    }

  // These values stand when the CIE has no 'R' or no 'P' letter.
  out->fde_encoding = DW_EH_PE_absptr;
  out->personality_offset = -1;
  for (const char* letter = augmentation; *letter != '\0'; ++letter)
    {
      switch (*letter)
        {
        // 'L' carries one LSDA encoding byte, which is skipped.
        case 'L':
          if (p >= e)
            return false;
          ++p;
          break;
        case 'R':
          {
            if (p >= e)
              return false;
            unsigned char fde_encoding = *p++;
            // Only the low three bits are checked here, so a signed form passes too. For example,
            // 0x1b gives 3, the same as udata4.
            unsigned char size_bits = fde_encoding & 7;
            if (size_bits != DW_EH_PE_absptr && size_bits != DW_EH_PE_udata2
                && size_bits != DW_EH_PE_udata4 && size_bits != DW_EH_PE_udata8)
              return false;
            // Only what the header builder can decode is taken: absolute,
            // pc-relative or data-relative, never indirect.
            unsigned char application = fde_encoding & 0x70;
            // 0x1b is pc-relative (0x10) and is taken. 0x9b has the indirect bit 0x80 set and
            // fails the whole CIE.
            if ((fde_encoding & 0x80) != 0
                || (application != 0 && application != 0x10 && application != 0x30))
              return false;
            out->fde_encoding = fde_encoding;
          }
          break;
        case 'P':
          {
            if (p >= e)
              return false;
            unsigned char encoding = *p++;
            // Applications 0x60 and 0x70 are refused. Aligned (0x50) gets past this test.
            if ((encoding & 0x60) == 0x60)
              return false;
            int width;
            // Absptr means a pointer of the target's own width.
            switch (encoding & 7)
              {
              case DW_EH_PE_absptr: width = size / 8; break;
              case DW_EH_PE_udata2: width = 2; break;
              case DW_EH_PE_udata4: width = 4; break;
              case DW_EH_PE_udata8: width = 8; break;
              default: return false;
              }
            // An aligned pointer sits at the next multiple of its width,
            // counted from the start of the CIE contents.
            if ((encoding & 0xf0) == DW_EH_PE_aligned)
              p = c + round_up(static_cast<uint64_t>(p - c), width);
            // Alignment can move p past E, so both orderings are checked before the width is read.
            if (p > e || e - p < width)
              return false;
            // The offset is counted from C, so readers of the CIE contents can find the pointer
            // without parsing again.
            out->personality_offset = p - c;
            p += width;
          }
          break;
        case 'S':
          break;
        // Any other letter makes the whole CIE unreadable.
        default:
          return false;
        }
    }
  return true;
}

// Instantiated for both pointer widths. Only the width depends on size.
template bool parse_cie_augmentation<32>(const unsigned char*, const unsigned char*,
                                         Cie_augmentation*);
template bool parse_cie_augmentation<64>(const unsigned char*, const unsigned char*,
                                         Cie_augmentation*);

// Fde_record.

template<int size, bool big_endian>
uint64_t
Fde_record::write(unsigned char* view, uint64_t output_start, uint64_t offset, uint64_t address,
                  uint64_t addralign, uint64_t cie_offset, unsigned char fde_encoding,
                  Eh_frame_hdr* hdr) const
{
  typedef elf::Swap<32, big_endian> Swap32;
  // Every entry starts aligned, because each earlier entry was rounded to ADDRALIGN.
  if ((offset & (addralign - 1)) != 0)
    quarn_unreachable();
  uint64_t length = this->length_;
  // The 8 bytes are the length word and the CIE pointer. With length 20 and addralign 8, aligned
  // is 32, and the length word holds 28, which does not count the word itself.
  uint64_t aligned = round_up(length + 8, addralign);
  unsigned char* p = view + offset;
  Swap32::writeval(p, static_cast<uint32_t>(aligned - 4));
  // The CIE pointer is the distance back from the pointer field itself. With a CIE at 0 and this
  // FDE at 32, it is 36.
  Swap32::writeval(p + 4, static_cast<uint32_t>(offset + 4 - cie_offset));
  memcpy(p + 8, this->contents_, length);

  // A PLT FDE carries 8 zero bytes where its address and range go. The target supplies both
  // values, and the address is stored relative to the field at address + offset + 8.
  if (this->plt_ != nullptr)
    {
      static const unsigned char zeros[8] = {0};
      if (length < 8 || memcmp(this->contents_, zeros, 8) != 0)
        quarn_unreachable();
      uint64_t plt_address;
      off_t plt_length;
      link_parameters->target().plt_fde_location(this->plt_, p, &plt_address, &plt_length);
      int64_t value = static_cast<int64_t>(plt_address - (address + offset + 8));
      // The address must fit a signed 32-bit field and the range an unsigned one. The values are
      // still written after the error is reported.
      if (value != static_cast<int32_t>(value) || plt_length < 0 || plt_length > 0xffffffffLL)
        // A truncated address would send the unwinder somewhere else.
        report_error(_("overflow in PLT unwind data; unwinding through PLT may fail"));
      Swap32::writeval(p + 8, static_cast<uint32_t>(value));
      Swap32::writeval(p + 12, static_cast<uint32_t>(plt_length));
    }

  // Padding is zeroed so the bytes between entries are fixed.
  if (aligned > length + 8)
    memset(p + 8 + length, 0, aligned - length - 8);

  // The header gets the offset within the whole .eh_frame, which is the view's own start plus
  // OFFSET.
  if (hdr != nullptr)
    hdr->record_fde(output_start + offset, fde_encoding);
  return offset + aligned;
}

// Cie.

Cie::Cie(const Cie& other)
  : object_(other.object_), shndx_(other.shndx_), input_offset_(other.input_offset_),
    fde_encoding_(other.fde_encoding_), personality_name_(other.personality_name_),
    output_slot_(nullptr), contents_(other.contents_)
{
  // The output slot is not copied, so a copy never writes into the range of the CIE it came from.
  if (!other.fdes_.empty())
    quarn_unreachable();
}

// Removal works only from the back and stops at the first FDE that is not post-map or not of PLT.
// Each FDE counts round_up(length + 8), the same size write used, so the caller's data size stays
// in step.
uint64_t
Cie::remove_post_map_plt_fdes(const Output_data* plt, uint64_t addralign)
{
  uint64_t removed = 0;
  while (!this->fdes_.empty() && this->fdes_.back()->is_post_map()
         && this->fdes_.back()->plt() == plt)
    {
      removed += round_up(this->fdes_.back()->length() + 8, addralign);
      this->fdes_.pop_back();
    }
  return removed;
}

// A CIE id of 0 marks the entry as a CIE. Post-map FDEs are left out here and written after every
// CIE. Their CIE offset goes with them, so their pointer can still reach back.
template<int size, bool big_endian>
uint64_t
Cie::write(unsigned char* view, uint64_t output_start, uint64_t offset, uint64_t address,
           uint64_t addralign, Eh_frame_hdr* hdr, std::vector<Post_map_fde>* post_map) const
{
  typedef elf::Swap<32, big_endian> Swap32;
  if ((offset & (addralign - 1)) != 0)
    quarn_unreachable();
  uint64_t length = this->contents_.size();
  uint64_t aligned = round_up(length + 8, addralign);
  unsigned char* p = view + offset;
  Swap32::writeval(p, static_cast<uint32_t>(aligned - 4));
  Swap32::writeval(p + 4, 0);
  memcpy(p + 8, this->contents_.data(), length);
  if (aligned > length + 8)
    memset(p + 8 + length, 0, aligned - length - 8);

  uint64_t cie_offset = offset;
  offset += aligned;
  for (const Fde_record* fde : this->fdes_)
    {
      if (fde->is_post_map())
        post_map->push_back(Post_map_fde{fde, cie_offset, this->fde_encoding_});
      else
        offset = fde->write<size, big_endian>(view, output_start, offset, address, addralign,
                                              cie_offset, this->fde_encoding_, hdr);
    }
  return offset;
}

// The sizes walked here are the same ones write lays out, so the offsets recorded in the slots
// match the bytes written. PLT FDEs have no slot and only take up room.
uint64_t
Cie::set_output_offset(uint64_t offset, uint64_t addralign)
{
  if (this->output_slot_ != nullptr)
    *this->output_slot_ = static_cast<int64_t>(offset);
  offset += round_up(this->contents_.size() + 8, addralign);
  for (const Fde_record* fde : this->fdes_)
    {
      if (fde->output_slot() != nullptr)
        *fde->output_slot() = static_cast<int64_t>(offset);
      offset += round_up(fde->length() + 8, addralign);
    }
  return offset;
}

// Eh_frame.

namespace
{

// Generations of Eh_frame mappings, unique within the process.
std::atomic<uint64_t> mapping_generations{1};

} // namespace

// The generation comes from a counter for the whole process. A new table at the address of a
// destroyed one therefore never matches a stale per-thread cache entry.
Eh_frame::Eh_frame()
  : Output_section_data(Output_data::target_default_alignment()), hdr_(nullptr),
    generation_(mapping_generations.fetch_add(1, std::memory_order_relaxed)),
    mergeable_cies_(), unmergeable_cies_(), mappings_are_done_(false), final_data_size_(0)
{ }

// ARGS come before the bytes, which selects the Fde_record constructor: (object, shndx) for an
// input FDE, or (plt, post_map) for a PLT one.
template<typename... Args>
Fde_record*
Eh_frame::new_fde(const unsigned char* contents, size_t length, Args... args)
{
  unsigned char* copy = this->arena_.allocate_array<unsigned char>(length);
  // The copy is skipped for an empty FDE.
  if (length != 0)
    memcpy(copy, contents, length);
  void* room = this->arena_.allocate(sizeof(Fde_record), alignof(Fde_record));
  return new (room) Fde_record(args..., copy, length);
}

// Only a section not seen before changes the generation.
Eh_frame::Section_mappings*
Eh_frame::section_mappings(const Relobj* object, unsigned int shndx)
{
  // Nodes of the map stay where they are as it grows; a new one changes
  // the answer of lookups that found no ranges.
  auto made = this->mappings_.try_emplace(Section_key(object, shndx));
  if (made.second)
    this->generation_ = mapping_generations.fetch_add(1, std::memory_order_relaxed);
  return &made.first->second;
}

// The generation always changes, so a cached pointer to the erased ranges is never used again.
void
Eh_frame::drop_section_mappings(const Relobj* object, unsigned int shndx)
{
  this->mappings_.erase(Section_key(object, shndx));
  this->generation_ = mapping_generations.fetch_add(1, std::memory_order_relaxed);
}

// Only the CIEs are deleted here. FDE records and their bytes belong to the arena.
Eh_frame::~Eh_frame()
{
  for (Cie* cie : this->unmergeable_cies_)
    delete cie;
  for (Cie* cie : this->mergeable_cies_)
    delete cie;
}

// Returns false for an unknown section, a negative offset, an offset in no range, or a range whose
// output offset is not set yet. A dropped range answers true with -1. With a range at input 40,
// length 24 and output 96, offset 52 gives 108.
bool
Eh_frame::do_output_offset(const Relobj* object, unsigned int shndx, int64_t offset,
                           int64_t* poutput) const
{
  // A section's relocations come one after the other and in offset order:
  // each thread keeps the section and the range of its previous lookup,
  // and tries that range and the next one first.
  struct Lookup_cache
  {
    uint64_t generation = 0;
    Section_key key{nullptr, 0};
    const Section_mappings* ranges = nullptr;
    size_t last = 0;
  };
  // One cache per thread is shared by every Eh_frame. The generation and the key together tell
  // whether it still describes this table.
  static thread_local Lookup_cache cache;
  const Section_key key(object, shndx);
  if (cache.generation != this->generation_ || cache.key != key)
    {
      // A section without ranges (before the output offsets are set, one
      // that lost nothing) is remembered as such too.
      auto section = this->mappings_.find(key);
      cache.generation = this->generation_;
      cache.key = key;
      cache.ranges = section == this->mappings_.end() ? nullptr : &section->second;
      cache.last = 0;
    }
  // offset is checked before it is converted, so a negative offset cannot become a huge unsigned
  // value.
  if (cache.ranges == nullptr || offset < 0)
    return false;
  const Section_mappings& ranges = *cache.ranges;
  const uint64_t at = static_cast<uint64_t>(offset);
  // Before the output offsets are set only dropped ranges are known.
  auto result = [&](size_t i) {
    const Mapping& m = ranges[i];
    if (m.output_offset == unset_output_offset)
      return false;
    *poutput = m.output_offset < 0 ? -1
                                   : m.output_offset + static_cast<int64_t>(at - m.input_offset);
    return true;
  };
  // The ranges are sorted and do not overlap: from the previous range, two
  // steps forward tell a place in a range from one in the gap before the
  // next.
  const size_t n = ranges.size();
  // The fast path tries the cached range and the one after it. At most two steps either find the
  // range or prove the offset lies in a gap.
  size_t i = cache.last;
  if (i < n && ranges[i].input_offset <= at)
    for (int step = 0; step < 2; ++step, ++i)
      {
        // The subtraction cannot underflow. at is at least the range's start, checked before the
        // loop or by the gap test of the previous step.
        if (at - ranges[i].input_offset < ranges[i].length)
          {
            cache.last = i;
            return result(i);
          }
        if (i + 1 == n || at < ranges[i + 1].input_offset)
          {
            cache.last = i;
            return false;
          }
      }
  // upper_bound finds the first range starting after at, so only the range before it can hold at.
  auto it = std::upper_bound(ranges.begin(), ranges.end(), at,
                             [](uint64_t o, const Mapping& m) { return o < m.input_offset; });
  // at comes before the first range.
  if (it == ranges.begin())
    return false;
  --it;
  cache.last = static_cast<size_t>(it - ranges.begin());
  if (at - it->input_offset >= it->length)
    return false;
  return result(cache.last);
}

// This counts input and PLT FDEs, including post-map ones.
size_t
Eh_frame::fde_count() const
{
  size_t count = 0;
  for (const Cie* cie : this->unmergeable_cies_)
    count += cie->fde_count();
  for (const Cie* cie : this->mergeable_cies_)
    count += cie->fde_count();
  return count;
}

// A read-time parse is used only if it was made with the same relocation section and type and the
// same symbol table sizes. It is parsed again if the contents' length no longer matches.
template<int size, bool big_endian>
int
Eh_frame::add_input_eh_frame(Sized_relobj_file<size, big_endian>* object,
                             const unsigned char* symbols, uint64_t symbols_size,
                             const unsigned char* symbol_names, uint64_t symbol_names_size,
                             unsigned int shndx, unsigned int reloc_shndx,
                             unsigned int reloc_type)
{
  uint64_t length;
  const unsigned char* contents = object->section_contents(shndx, &length, false);
  // Most sections were taken apart when their object was read.
  std::unique_ptr<Parsed_eh_frame> parsed = object->take_parsed_eh_frame(
      shndx, reloc_shndx, reloc_type, symbols_size, symbol_names_size);
  if (parsed == nullptr || parsed->length != length)
    parsed = parse_eh_frame_section(object, symbols, symbols_size, symbol_names,
                                    symbol_names_size, shndx, contents, length, reloc_shndx,
                                    reloc_type, false);
  return this->add_parsed_eh_frame(object, contents, std::move(parsed));
}

template<int size, bool big_endian>
int
Eh_frame::add_parsed_eh_frame(Sized_relobj_file<size, big_endian>* object,
                              const unsigned char* contents,
                              std::unique_ptr<Parsed_eh_frame> parsed)
{
  const unsigned int shndx = parsed->shndx;
  // After one unreadable section the header stops recording FDEs. Any ranges made for the section
  // are forgotten.
  if (parsed->disposition == EH_FRAME_UNRECOGNIZED)
    {
      if (this->hdr_ != nullptr)
        this->hdr_->note_unrecognized_section();
      this->drop_section_mappings(object, shndx);
      return EH_FRAME_UNRECOGNIZED;
    }
  // An empty section or an end marker is returned with no ranges made.
  if (parsed->disposition != EH_FRAME_MERGED)
    return parsed->disposition;

  // Every entry gets its range here, a kept one its output offset later.
  const std::vector<Parsed_eh_frame_entry>& entries = parsed->entries;
  Mapping* range = nullptr;
  // A section is merged only once: ranges that already exist mean it was merged before.
  if (!entries.empty())
    {
      Section_mappings* ranges = this->section_mappings(object, shndx);
      if (!ranges->empty())
        quarn_unreachable();
      // There is one range per entry, in input order. Slots point into this vector, so it must not
      // be resized again.
      ranges->resize(entries.size());
      range = ranges->data();
    }

  New_cies new_cies;
  // What stands for each CIE of the section: itself or an equal one.
  std::vector<Cie*> used(parsed->cies.size(), nullptr);
  for (const Parsed_eh_frame_entry& entry : entries)
    {
    // Every entry starts as dropped (-1). Only a CIE kept in the output or an FDE kept in the
    // output gets the unset marker and a slot.
    Mapping& mapping = *range++;
    mapping = Mapping{ entry.input_offset, entry.length, -1 };
    switch (entry.kind)
      {
      case Parsed_eh_frame_entry::CIE:
        {
          Cie* cie = parsed->cies[entry.cie].first;
          const bool mergeable = parsed->cies[entry.cie].second;
          // Ownership leaves parsed here, so its destructor will not delete the CIE.
          parsed->cies[entry.cie].first = nullptr;
          Cie* same = cie;
          if (mergeable)
            {
              // Equality is the personality name plus the contents. The section's own new CIEs
              // enter the set only after the loop, so they are searched one by one.
              auto found = this->mergeable_cies_.find(cie);
              if (found != this->mergeable_cies_.end())
                same = *found;
              else
                for (auto& seen : new_cies)
                  if (*seen.first == *cie)
                    {
                      same = seen.first;
                      break;
                    }
            }
          // A duplicate is deleted and its range keeps -1. Its FDEs go to the CIE that stands for
          // it.
          if (same != cie)
            delete cie;
          else
            {
              mapping.output_offset = unset_output_offset;
              cie->set_output_slot(&mapping.output_offset);
              new_cies.push_back(std::make_pair(cie, mergeable));
            }
          used[entry.cie] = same;
        }
        break;
      case Parsed_eh_frame_entry::DROPPED_FDE:
        break;
      case Parsed_eh_frame_entry::FDE:
        {
          // An index kept in the extended table is read through it. The table is built on first
          // need.
          unsigned int sym_shndx = entry.sym_shndx;
          if (sym_shndx == elf::SHN_XINDEX)
            {
              if (object->xindex() == nullptr)
                object->set_xindex(object->initialize_xindex());
              sym_shndx = object->xindex()->shndx_for_symbol(object, entry.symndx);
            }
          // The FDE of code that is not linked goes with it.
          if (sym_shndx == 0 || sym_shndx >= object->shnum()
              || object->output_section(sym_shndx) != nullptr)
            {
              // The copy leaves out the length word and the CIE pointer, because Fde_record::write
              // rewrites both.
              Fde_record* fde
                = this->new_fde(contents + entry.input_offset + 8,
                                static_cast<size_t>(entry.length - 8),
                                static_cast<Relobj*>(object), shndx);
              mapping.output_offset = unset_output_offset;
              fde->set_output_slot(&mapping.output_offset);
              used[entry.cie]->add_fde(fde);
            }
        }
        break;
      }
    }

  // Mergeable CIEs join the set, which is ordered by personality and contents. The others keep
  // input order.
  for (auto& entry : new_cies)
    {
      if (entry.second)
        this->mergeable_cies_.insert(entry.first);
      else
        this->unmergeable_cies_.push_back(entry.first);
    }
  // Every CIE was taken and set to null, so clearing leaves nothing for the destructor.
  parsed->cies.clear();
  return EH_FRAME_MERGED;
}

void
Eh_frame::set_final_data_size()
{
  // Once the offsets are set, later calls only reuse the size, which the PLT add and remove
  // functions have kept up to date.
  if (this->mappings_are_done_)
    {
      this->set_data_size(this->final_data_size_);
      return;
    }
  uint64_t start = 0;
  // Starting from this data's place in its output section makes the recorded offsets relative to
  // the section.
  if (this->is_offset_valid() && this->output_section() != nullptr)
    start = static_cast<uint64_t>(this->offset() - this->output_section()->offset());
  uint64_t addralign = this->addralign();
  uint64_t o = start;
  // Unmergeable CIEs go first, then the set in order, the same order do_sized_write uses.
  for (Cie* cie : this->unmergeable_cies_)
    o = cie->set_output_offset(o, addralign);
  for (Cie* cie : this->mergeable_cies_)
    o = cie->set_output_offset(o, addralign);
  this->mappings_are_done_ = true;
  this->final_data_size_ = o - start;
  // Every entry is rounded, so the end is aligned whenever the start is.
  if ((o & (addralign - 1)) != 0)
    quarn_unreachable();
  this->set_data_size(this->final_data_size_);
}

void
Eh_frame::add_ehframe_for_plt(Output_data* plt, const unsigned char* cie_bytes,
                              size_t cie_length, const unsigned char* fde_bytes,
                              size_t fde_length)
{
  // A PLT CIE has no object, no personality name and a pc-relative encoding. It matches a
  // mergeable input CIE with equal bytes and no personality.
  Cie probe(nullptr, 0, 0, DW_EH_PE_pcrel_sdata4, "", cie_bytes, cie_length);
  Cie* cie;
  auto found = this->mergeable_cies_.find(&probe);
  if (found != this->mergeable_cies_.end())
    cie = *found;
  else
    {
      // After the offsets are set no new CIE can be placed. An FDE added then is flagged post-map,
      // written after everything else, and its aligned size is added to the final size.
      if (this->mappings_are_done_)
        quarn_unreachable();
      cie = new Cie(probe);
      this->mergeable_cies_.insert(cie);
    }
  cie->add_fde(this->new_fde(fde_bytes, fde_length, plt, this->mappings_are_done_));
  if (this->mappings_are_done_)
    this->final_data_size_ += round_up(fde_length + 8, this->addralign());
}

void
Eh_frame::remove_ehframe_for_plt(Output_data* plt, const unsigned char* cie_bytes,
                                 size_t cie_length)
{
  // Before the offsets are set this does nothing. Only post-map FDEs are ever removed.
  if (!this->mappings_are_done_)
    return;
  Cie probe(nullptr, 0, 0, DW_EH_PE_pcrel_sdata4, "", cie_bytes, cie_length);
  auto found = this->mergeable_cies_.find(&probe);
  if (found == this->mergeable_cies_.end())
    quarn_unreachable();
  this->final_data_size_ -= (*found)->remove_post_map_plt_fdes(plt, this->addralign());
}

// The view starts at this data, so offsets count from 0 here. Post-map FDEs come after every CIE,
// which is why the final size grew by their size.
template<int size, bool big_endian>
void
Eh_frame::do_sized_write(unsigned char* view, uint64_t output_start)
{
  uint64_t addralign = this->addralign();
  uint64_t address = this->address();
  std::vector<Post_map_fde> post_map;
  uint64_t o = 0;
  for (const Cie* cie : this->unmergeable_cies_)
    o = cie->write<size, big_endian>(view, output_start, o, address, addralign, this->hdr_,
                                     &post_map);
  for (const Cie* cie : this->mergeable_cies_)
    o = cie->write<size, big_endian>(view, output_start, o, address, addralign, this->hdr_,
                                     &post_map);
  for (const Post_map_fde& pending : post_map)
    o = pending.fde->write<size, big_endian>(view, output_start, o, address, addralign,
                                             pending.cie_offset, pending.fde_encoding,
                                             this->hdr_);
}

void
Eh_frame::do_write(Mapped_output_file* file)
{
  int64_t offset = this->offset();
  int64_t size = static_cast<int64_t>(this->data_size());
  unsigned char* view = file->get_output_view(offset, size);
  // output_start is where this data begins in the output section, matching the start used by
  // set_final_data_size.
  uint64_t output_start = static_cast<uint64_t>(offset - this->output_section()->offset());
  // The template instance is picked from the link's pointer size and byte order.
  for_link_size_and_endianness(*link_parameters, [&](auto size_c, auto big_c) {
    this->do_sized_write<decltype(size_c)::value, decltype(big_c)::value>(view, output_start);
  });
  file->write_output_view(offset, size, view);
}

void
Eh_frame::do_print_to_mapfile(Map_file* mapfile) const
{
  mapfile->print_data_line(this, _("** eh_frame"));
}

// Instantiating add_input_eh_frame for each size and byte order also brings in the templates it
// calls.
#define INSTANTIATE(size, big_endian)                                                      \
  template int Eh_frame::add_input_eh_frame<size, big_endian>(                             \
      Sized_relobj_file<size, big_endian>*, const unsigned char*, uint64_t,                \
      const unsigned char*, uint64_t, unsigned int, unsigned int, unsigned int);

INSTANTIATE(32, false)
INSTANTIATE(32, true)
INSTANTIATE(64, false)
INSTANTIATE(64, true)

#undef INSTANTIATE

} // namespace quarn
