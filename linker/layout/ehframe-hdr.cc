// The .eh_frame_hdr section: a pointer to .eh_frame and, when every input
// .eh_frame was understood, a table of FDEs sorted by code address.

#include <algorithm>
#include <cstring>

#include "elf/swap.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/layout/ehframe.h"
#include "linker/layout/mapfile.h"
#include "linker/output/output-file.h"
#include "linker/reloc/target.h"

namespace quarn
{

// Aligned to 4 bytes; it starts with no FDE offsets and with no input marked unrecognized.
Eh_frame_hdr::Eh_frame_hdr(Output_section* eh_frame_section, const Eh_frame* eh_frame_data)
  : Output_section_data(4), eh_frame_section_(eh_frame_section),
    eh_frame_data_(eh_frame_data), fde_offsets_(), any_unrecognized_eh_frame_sections_(false)
{ }

void
Eh_frame_hdr::set_final_data_size()
{
  // Eight bytes hold just the version, the three encoding bytes and the .eh_frame pointer; with a
  // table, the count and one entry per FDE follow. do_sized_write expects fde_offsets_ to hold
  // exactly fde_count entries by then, or it stops on a size mismatch.
  uint64_t size = 8;
  if (!this->any_unrecognized_eh_frame_sections_)
    {
      size_t count = this->eh_frame_data_ != nullptr ? this->eh_frame_data_->fde_count() : 0;
      if (count != 0)
        size = search_header_size + search_entry_size * static_cast<uint64_t>(count);
      this->fde_offsets_.reserve(count);
    }
  this->set_data_size(size);
}

template<int size, bool big_endian>
uint64_t
Eh_frame_hdr::get_fde_pc(uint64_t eh_frame_address, const unsigned char* eh_frame_contents,
                         uint64_t fde_offset, unsigned char fde_encoding)
{
  // P skips the FDE's length word and CIE pointer to reach its initial-location field.
  const unsigned char* p = eh_frame_contents + fde_offset + 8;
  uint64_t pc;
  // In the DWARF pointer encodings, the low three bits give the field's size (0 address-sized, 2
  // two bytes, 3 four, 4 eight) and bit 8 marks it signed.
  bool is_signed = (fde_encoding & 8) != 0;
  switch (fde_encoding & 7)
    {
    case 0:
      pc = elf::Swap<size, big_endian>::readval(p);
      break;
    case 2:
      {
        uint16_t v = elf::Swap<16, big_endian>::readval(p);
        pc = is_signed ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(v)))
                       : v;
        // A sign-extended 16-bit value is cut back to 32 bits in a 32-bit link.
        if (size == 32)
          pc &= 0xffffffffU;
      }
      break;
    case 3:
      {
        uint32_t v = elf::Swap<32, big_endian>::readval(p);
        // In a 32-bit link the sign makes no difference, because the final mask keeps the same low
        // 32 bits.
        pc = (size == 64 && is_signed)
                 ? static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v)))
                 : v;
      }
      break;
    case 4:
      if (size == 32)
        quarn_unreachable();
      pc = elf::Swap<64, big_endian>::readval(p);
      break;
    default:
      quarn_unreachable();
    }

  // Bits 0x70 say what the value is relative to: nothing, the field's own address, or the target's
  // data-relative base. For example, pc-relative sdata4 0xfffffff0 in an FDE at offset 0x1000 of
  // an .eh_frame at 0x1000 has its field at 0x2008, so the result is 0x2008 - 16 = 0x1ff8.
  switch (fde_encoding & 0x70)
    {
    case 0:
      break;
    case 0x10:
      pc += eh_frame_address + fde_offset + 8;
      break;
    case 0x30:
      pc += link_parameters->target().ehframe_datarel_base();
      break;
    default:
      quarn_unreachable();
    }
  // Indirect encodings are not handled.
  if ((fde_encoding & 0x80) != 0)
    quarn_unreachable();
  if (size == 32)
    pc &= 0xffffffffU;
  return pc;
}

void
Eh_frame_hdr::sort_search_table(std::vector<std::pair<uint64_t, uint64_t>>* table)
{
  // The stable sort keeps FDEs with equal start addresses in their .eh_frame order.
  std::stable_sort(table->begin(), table->end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

template<bool big_endian>
void
Eh_frame_hdr::write_search_header(unsigned char* view, uint64_t address,
                                  uint64_t eh_frame_address, uint64_t count)
{
  typedef elf::Swap<32, big_endian> Swap32;
  // Writes version 1, then the encodings of the .eh_frame pointer, the count and the table
  // entries.
  view[0] = 1;
  view[1] = DW_EH_PE_pcrel_sdata4;
  view[2] = DW_EH_PE_udata4;
  view[3] = DW_EH_PE_datarel_sdata4;
  // The pointer is relative to its own field at offset 4. With the header at 0x2000 and .eh_frame
  // at 0x1000 it is 0x1000 - 0x2004, stored as 0xffffeffc.
  Swap32::writeval(view + 4, static_cast<uint32_t>(eh_frame_address - (address + 4)));
  Swap32::writeval(view + 8, static_cast<uint32_t>(count));
}

template<bool big_endian>
void
Eh_frame_hdr::write_search_entry(unsigned char* p, uint64_t address,
                                 const std::pair<uint64_t, uint64_t>& entry)
{
  typedef elf::Swap<32, big_endian> Swap32;
  // Both the start address and the FDE's address are stored relative to the start of this section,
  // which is the data-relative base named in the header.
  Swap32::writeval(p, static_cast<uint32_t>(entry.first - address));
  Swap32::writeval(p + 4, static_cast<uint32_t>(entry.second - address));
}

template<bool big_endian>
void
Eh_frame_hdr::write_search_table(unsigned char* view, uint64_t view_size, uint64_t address,
                                 uint64_t eh_frame_address,
                                 std::vector<std::pair<uint64_t, uint64_t>>* table)
{
  // Sorting comes before writing because the table is binary-searched by start address.
  sort_search_table(table);
  if (search_header_size + search_entry_size * table->size() > view_size)
    quarn_unreachable();
  write_search_header<big_endian>(view, address, eh_frame_address, table->size());
  uint64_t o = search_header_size;
  for (const auto& entry : *table)
    {
      write_search_entry<big_endian>(view + o, address, entry);
      o += search_entry_size;
    }
}

template void Eh_frame_hdr::write_search_header<false>(unsigned char*, uint64_t, uint64_t,
                                                       uint64_t);
template void Eh_frame_hdr::write_search_header<true>(unsigned char*, uint64_t, uint64_t,
                                                      uint64_t);
template void Eh_frame_hdr::write_search_entry<false>(unsigned char*, uint64_t,
                                                      const std::pair<uint64_t, uint64_t>&);
template void Eh_frame_hdr::write_search_entry<true>(unsigned char*, uint64_t,
                                                     const std::pair<uint64_t, uint64_t>&);
template void Eh_frame_hdr::write_search_table<false>(
    unsigned char*, uint64_t, uint64_t, uint64_t, std::vector<std::pair<uint64_t, uint64_t>>*);
template void Eh_frame_hdr::write_search_table<true>(
    unsigned char*, uint64_t, uint64_t, uint64_t, std::vector<std::pair<uint64_t, uint64_t>>*);

template<int size, bool big_endian>
void
Eh_frame_hdr::do_sized_write(Mapped_output_file* file)
{
  typedef elf::Swap<32, big_endian> Swap32;
  int64_t offset = this->offset();
  int64_t data_size = static_cast<int64_t>(this->data_size());
  unsigned char* view = file->get_output_view(offset, data_size);

  // Both addresses must be final, because every pointer in the section is relative to them.
  if (!this->eh_frame_section_->is_address_valid() || !this->is_address_valid())
    quarn_unreachable();
  uint64_t address = this->address();
  uint64_t eh_frame_address = this->eh_frame_section_->address();

  view[0] = 1;
  view[1] = DW_EH_PE_pcrel_sdata4;
  Swap32::writeval(view + 4, static_cast<uint32_t>(eh_frame_address - (address + 4)));

  // Without a table, the count and table encodings are DW_EH_PE_omit and only the 8-byte header is
  // written.
  if (this->any_unrecognized_eh_frame_sections_ || this->fde_offsets_.empty())
    {
      view[2] = DW_EH_PE_omit;
      view[3] = DW_EH_PE_omit;
      if (data_size != 8)
        quarn_unreachable();
      file->write_output_view(offset, data_size, view);
      return;
    }

  int64_t eh_offset = this->eh_frame_section_->offset();
  int64_t eh_size = static_cast<int64_t>(this->eh_frame_section_->data_size());
  // Start addresses are decoded from .eh_frame's bytes in the output file, so that section must
  // already be written with its final contents.
  const unsigned char* eh_contents = file->get_output_view(eh_offset, eh_size);

  std::vector<std::pair<uint64_t, uint64_t>> table;
  table.reserve(this->fde_offsets_.size());
  // Each recorded pair is an FDE's offset within .eh_frame and its CIE's pointer encoding. The
  // table pairs the decoded start address with the FDE's own address.
  for (const auto& fde : this->fde_offsets_)
    {
      // The initial-location field at offset 8 must begin inside .eh_frame.
      if (fde.first + 8 > static_cast<uint64_t>(eh_size))
        quarn_unreachable();
      table.emplace_back(get_fde_pc<size, big_endian>(eh_frame_address, eh_contents, fde.first,
                                                      fde.second),
                         eh_frame_address + fde.first);
    }
  write_search_table<big_endian>(view, static_cast<uint64_t>(data_size), address,
                                 eh_frame_address, &table);
  // The table fills the section exactly.
  if (search_header_size + search_entry_size * table.size() != static_cast<uint64_t>(data_size))
    quarn_unreachable();
  file->write_output_view(offset, data_size, view);
}

void
Eh_frame_hdr::do_write(Mapped_output_file* file)
{
  // Picks the template for the link's address size and byte order from compile-time constants.
  for_link_size_and_endianness(*link_parameters, [&](auto size_c, auto big_c) {
    this->do_sized_write<decltype(size_c)::value, decltype(big_c)::value>(file);
  });
}

void
Eh_frame_hdr::do_print_to_mapfile(Map_file* mapfile) const
{
  mapfile->print_data_line(this, _("** eh_frame_hdr"));
}

template uint64_t Eh_frame_hdr::get_fde_pc<32, false>(uint64_t, const unsigned char*, uint64_t,
                                                      unsigned char);
template uint64_t Eh_frame_hdr::get_fde_pc<32, true>(uint64_t, const unsigned char*, uint64_t,
                                                     unsigned char);
template uint64_t Eh_frame_hdr::get_fde_pc<64, false>(uint64_t, const unsigned char*, uint64_t,
                                                      unsigned char);
template uint64_t Eh_frame_hdr::get_fde_pc<64, true>(uint64_t, const unsigned char*, uint64_t,
                                                     unsigned char);

} // namespace quarn
