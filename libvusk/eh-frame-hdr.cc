// .eh_frame_hdr: the frame-table header with the sorted table of every
// FDE's start address that unwinders search by halves.  Sized from the
// inputs' frame tables before allocation, filled from the written output
// table.
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "elf/elf.h"
#include "libvusk/dyn-internal.h"
#include "libvusk/internal.h"

namespace
{

using namespace quarn::elf;
using namespace quarn::vusk_impl;

// A bounded reader over one frame table.
class Frame_reader
{
 public:
  // Builds .eh_frame_hdr. Frame_reader decodes fixed-width, LEB128 and pointer-encoded fields from
  // one .eh_frame image; when a read would pass the end, it clears ok() instead. walk_frames steps
  // through the table record by record and remembers each CIE's pointer encoding, so the FDEs that
  // point back to that CIE can decode their start addresses. count_eh_frame_fdes runs that walk
  // over the input tables to count FDEs. build_eh_frame_hdr runs it over the output table, sorts
  // the FDEs and writes the table.
  Frame_reader(const unsigned char* p, uint64_t size, bool big_endian, int elf_size)
    : p_(p), size_(size), big_endian_(big_endian), word_(elf_size / 8)
  { }

  bool ok() const { return this->ok_; }
  uint64_t size() const { return this->size_; }

  // Reads BYTES bytes at AT in the table's byte order, so big-endian 01 02 gives 0x0102. The
  // bounds check subtracts rather than adds, so a huge AT cannot wrap around; a short read returns
  // 0 and clears ok().
  uint64_t fixed(uint64_t at, int bytes)
  {
    if (at > this->size_ || this->size_ - at < static_cast<uint64_t>(bytes))
      {
        this->ok_ = false;
        return 0;
      }
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
      v |= uint64_t(this->p_[at + i]) << (8 * (this->big_endian_ ? bytes - 1 - i : i));
    return v;
  }

  uint64_t uleb(uint64_t* at)
  {
    uint64_t v = 0;
    // Seven bits per byte, lowest group first, with bits past 64 dropped. Running off the end
    // before a final byte fails.
    for (int shift = 0; *at < this->size_; shift += 7)
      {
        unsigned char b = this->p_[(*at)++];
        if (shift < 64)
          v |= uint64_t(b & 0x7f) << shift;
        if ((b & 0x80) == 0)
          return v;
      }
    this->ok_ = false;
    return 0;
  }

  int64_t sleb(uint64_t* at)
  {
    uint64_t v = 0;
    int shift = 0;
    while (*at < this->size_)
      {
        unsigned char b = this->p_[(*at)++];
        if (shift < 64)
          v |= uint64_t(b & 0x7f) << shift;
        shift += 7;
        if ((b & 0x80) == 0)
          {
            // Sign-extends from bit 6 of the last byte, so the single byte 0x7f gives -1.
            if (shift < 64 && (b & 0x40) != 0)
              v |= ~uint64_t(0) << shift;
            return static_cast<int64_t>(v);
          }
      }
    this->ok_ = false;
    return 0;
  }

  // An encoded pointer at *AT; FIELD_ADDRESS is the field's address, for
  // the PC-relative kind.
  uint64_t pointer(uint64_t* at, unsigned char encoding, uint64_t field_address)
  {
    uint64_t v = 0;
    // The low nibble picks the DWARF format. 0x00 uses the target word size, 0x01 and 0x09 are
    // LEB128, and 0x0a and 0x0b sign-extend 2 and 4 bytes.
    switch (encoding & 0x0f)
      {
      case 0x00: v = this->fixed(*at, this->word_); *at += this->word_; break;
      case 0x01: v = this->uleb(at); break;
      case 0x02: v = this->fixed(*at, 2); *at += 2; break;
      case 0x03: v = this->fixed(*at, 4); *at += 4; break;
      case 0x04: v = this->fixed(*at, 8); *at += 8; break;
      case 0x09: v = static_cast<uint64_t>(this->sleb(at)); break;
      case 0x0a: v = static_cast<uint64_t>(int64_t(int16_t(this->fixed(*at, 2)))); *at += 2; break;
      case 0x0b: v = static_cast<uint64_t>(int64_t(int32_t(this->fixed(*at, 4)))); *at += 4; break;
      case 0x0c: v = this->fixed(*at, 8); *at += 8; break;
      default: this->ok_ = false; return 0;
      }
    // Only the PC-relative application (0x10) is applied; other application bits are ignored.
    if ((encoding & 0x70) == 0x10)
      v += field_address;
    // On 32-bit targets the sum is cut to 32 bits.
    if (this->word_ == 4)
      v &= 0xffffffffu;
    return v;
  }

  const unsigned char* bytes() const { return this->p_; }

 private:
  const unsigned char* p_;
  uint64_t size_;
  bool big_endian_;
  // The target address size in bytes, 4 or 8, used by the 0x00 format.
  int word_;
  // Cleared by any failed read and never set again.
  bool ok_ = true;
};

struct Fde
{
  uint64_t pc;          // the first address it covers
  uint64_t address;     // of the FDE itself
};

// Every FDE of a frame table at ADDRESS.  False for a malformed table.
bool
walk_frames(Frame_reader& r, uint64_t address, std::vector<Fde>* fdes)
{
  // Keyed by the offset of each CIE's length field, which is where an FDE's CIE pointer leads.
  std::unordered_map<uint64_t, unsigned char> cie_encoding;
  uint64_t at = 0;
  while (at + 4 <= r.size())
    {
      uint64_t start = at;
      uint64_t length = r.fixed(at, 4);
      at += 4;
      // A zero length has no body, and the walk moves on past its four bytes.
      if (length == 0)
        continue;  // a terminator or padding
      // This value marks the 64-bit form, with the real length in the next eight bytes.
      if (length == 0xffffffff)
        {
          length = r.fixed(at, 8);
          at += 8;
        }
      uint64_t body = at;
      // Subtracting keeps a record that claims to run past the table from overflowing the end
      // offset.
      if (length > r.size() - body)
        return false;
      uint64_t end = body + length;
      uint64_t id = r.fixed(at, 4);
      at += 4;
      // In .eh_frame an id of 0 marks a CIE. Any other id is the distance back from this field to
      // the FDE's CIE.
      if (id == 0)
        {
          // A CIE: only its pointer encoding matters here.
          unsigned char version = static_cast<unsigned char>(r.fixed(at, 1));
          at += 1;
          const char* aug = reinterpret_cast<const char*>(r.bytes() + at);
          size_t aug_len = strnlen(aug, end - at);
          if (at + aug_len >= end)
            return false;
          at += aug_len + 1;
          unsigned char encoding = 0;
          // Only 'z' augmentations are decoded. Code and data alignment, the return address
          // register (one byte in version 1, LEB128 otherwise) and the augmentation length are
          // skipped, then each letter's data is read in order. Without 'z' the encoding stays 0,
          // the absolute form.
          if (aug[0] == 'z')
            {
              r.uleb(&at);
              r.sleb(&at);
              if (version == 1)
                at += 1;
              else
                r.uleb(&at);
              r.uleb(&at);
              for (size_t i = 1; i < aug_len && r.ok(); ++i)
                {
                  if (aug[i] == 'R')
                    encoding = static_cast<unsigned char>(r.fixed(at++, 1));
                  else if (aug[i] == 'L')
                    ++at;
                  else if (aug[i] == 'P')
                    {
                      unsigned char pe = static_cast<unsigned char>(r.fixed(at++, 1));
                      // The personality pointer is decoded only to step over it; masking with 0x7f
                      // removes the indirect bit.
                      r.pointer(&at, pe & 0x7f, 0);
                    }
                }
            }
          cie_encoding[start] = encoding;
        }
      else
        {
          // For example, an FDE whose id field sits at 0x40 and holds 0x40 belongs to the CIE
          // starting at 0.
          uint64_t cie = body - id;
          auto it = cie_encoding.find(cie);
          if (it == cie_encoding.end())
            return false;
          // ADDRESS plus the field's offset is the field's address, which makes PC-relative start
          // addresses absolute.
          uint64_t pc = r.pointer(&at, it->second, address + at);
          fdes->push_back(Fde{pc, address + start});
        }
      if (!r.ok())
        return false;
      // The walk continues from the record's end, so any fields that were not parsed are skipped.
      at = end;
    }
  return r.ok();
}

}  // namespace

namespace quarn
{
namespace vusk_impl
{

// Counts the FDEs in every relocatable input's .eh_frame that is not excluded and maps to a
// non-absolute output section. The walk starts at address 0 because only the count is used. A
// malformed table still adds the FDEs found before the bad record.
size_t
count_eh_frame_fdes(vusk_link_info* info)
{
  size_t count = 0;
  for (vusk* f = info->input_bfds; f != nullptr; f = f->link_next)
    {
      if (f->format != vusk_object || f->data == nullptr || f->data->e_type != ET_REL)
        continue;
      for (vusk_section* s = f->sections; s != nullptr; s = s->next)
        {
          if (strcmp(s->name, ".eh_frame") != 0 || (s->flags & SEC_EXCLUDE) != 0 || s->size == 0
              || s->output_section == nullptr || vusk_is_abs_section(s->output_section))
            continue;
          std::vector<unsigned char> bytes(s->size);
          if (!vusk_get_section_contents(f, s, bytes.data(), 0, s->size))
            continue;
          Frame_reader r(bytes.data(), bytes.size(), f->data->big_endian, f->data->elf_size);
          std::vector<Fde> fdes;
          walk_frames(r, 0, &fdes);
          count += fdes.size();
        }
    }
  return count;
}

// Fills HDR from the written output .eh_frame. The header needs 12 bytes plus 8 per FDE, and a
// malformed table or too small a header fails.
bool
build_eh_frame_hdr(const unsigned char* eh_frame, uint64_t eh_frame_size, uint64_t eh_frame_addr,
                   unsigned char* hdr, uint64_t hdr_size, uint64_t hdr_addr, bool big_endian,
                   int elf_size)
{
  Frame_reader r(eh_frame, eh_frame_size, big_endian, elf_size);
  std::vector<Fde> fdes;
  if (!walk_frames(r, eh_frame_addr, &fdes) || 12 + 8 * fdes.size() > hdr_size)
    return fail(vusk_error_bad_value);
  std::sort(fdes.begin(), fdes.end(), [](const Fde& a, const Fde& b) { return a.pc < b.pc; });
  // Zeroing first leaves any space past the table as zero bytes.
  memset(hdr, 0, hdr_size);
  auto put = [&](unsigned char* p, uint32_t v) {
    if (big_endian)
      Swap<32, true>::writeval(p, v);
    else
      Swap<32, false>::writeval(p, v);
  };
  hdr[0] = 1;     // version
  hdr[1] = 0x1b;  // the frame table's address: PC-relative, signed 4 bytes
  hdr[2] = 0x03;  // the count: unsigned 4 bytes
  hdr[3] = 0x3b;  // the table: relative to this header, signed 4 bytes
  // Relative to the field itself at HDR+4: with the header at 0x1000 and .eh_frame at 0x1100, 0xfc
  // is stored.
  put(hdr + 4, static_cast<uint32_t>(eh_frame_addr - (hdr_addr + 4)));
  put(hdr + 8, static_cast<uint32_t>(fdes.size()));
  for (size_t i = 0; i < fdes.size(); ++i)
    {
      // The start address and the FDE's own address are both stored relative to the header, cut to
      // 32 bits.
      put(hdr + 12 + 8 * i, static_cast<uint32_t>(fdes[i].pc - hdr_addr));
      put(hdr + 16 + 8 * i, static_cast<uint32_t>(fdes[i].address - hdr_addr));
    }
  return true;
}

}  // namespace vusk_impl
}  // namespace quarn
