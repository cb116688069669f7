// The search table of an unmerged unwind table, read back from the output.
#include "linker/incremental/eh-frame-index.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "elf/swap.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/layout/ehframe.h"
#include "linker/layout/layout.h"
#include "linker/layout/mapfile.h"
#include "linker/output/output-file.h"
#include "linker/output/segment.h"
#include "linker/reloc/target.h"

namespace quarn
{

namespace
{

constexpr unsigned int header_size = Eh_frame_hdr::search_header_size;
constexpr unsigned int entry_size = Eh_frame_hdr::search_entry_size;
// The smallest FDE: length, CIE pointer, and a 2-byte address and range.
constexpr uint64_t smallest_fde = 12;

unsigned int
encoded_width(unsigned char encoding, int size)
{
  switch (encoding & 7)
    {
    case 0: return size / 8;
    case 2: return 2;
    case 3: return 4;
    // 8-byte addresses in a 32-bit output are not decoded.
    case 4: return size == 64 ? 8 : 0;
    default: return 0;
    }
}

} // namespace

uint64_t
Eh_frame_index::size_for(uint64_t eh_frame_size)
{
  return header_size + entry_size * (eh_frame_size / smallest_fde);
}

Eh_frame_index::Eh_frame_index(Output_section* eh_frame_section, uint64_t data_size)
  : Output_section_data(4), eh_frame_section_(eh_frame_section)
{
  if (data_size != 0)
    {
      this->set_data_size(data_size);
      this->mark_data_size_fixed();
    }
}

void
Eh_frame_index::set_final_data_size()
{
  if (this->is_data_size_valid())
    return;
  // The unwind table is laid out first; its room for updates counts too.
  const Output_section* eh = this->eh_frame_section_;
  uint64_t eh_size;
  if (eh->is_data_size_valid())
    eh_size = eh->data_size();
  else
    {
      eh_size = eh->current_data_size_for_child();
      eh_size += static_cast<uint64_t>(static_cast<double>(eh_size)
                                       * link_parameters->options().incremental_patch())
                 + 64;
    }
  this->set_data_size(size_for(eh_size));
}

template<int size, bool big_endian>
bool
Eh_frame_index::collect_fdes(const unsigned char* contents, uint64_t length, uint64_t address,
                             std::vector<std::pair<uint64_t, uint64_t>>* table)
{
  typedef elf::Swap<32, big_endian> S32;
  // The FDE encoding of every CIE met, by offset; -1 for one that cannot
  // be read.
  std::unordered_map<uint64_t, int> cies;
  uint64_t p = 0;
  while (length - p >= 4)
    {
      const uint64_t record_length = S32::readval(contents + p);
      // The end marker, or a 64-bit record, which no compiler makes for
      // unwind tables: nothing after it is searched.
      if (record_length == 0 || record_length == 0xffffffffU)
        return record_length == 0;
      if (record_length < 4 || record_length > length - p - 4)
        return false;
      const uint64_t end = p + 4 + record_length;
      const uint32_t id = S32::readval(contents + p + 4);
      if (id == 0)
        {
          Cie_augmentation aug;
          cies[p] = parse_cie_augmentation<size>(contents + p + 8, contents + end, &aug)
                        ? aug.fde_encoding : -1;
        }
      else if (id <= p + 4)
        {
          auto cie = cies.find(p + 4 - id);
          const int encoding = cie != cies.end() ? cie->second : -1;
          const unsigned int width
            = encoding >= 0 ? encoded_width(static_cast<unsigned char>(encoding), size) : 0;
          if (width != 0 && p + 8 + width <= end)
            {
              const uint64_t pc = Eh_frame_hdr::get_fde_pc<size, big_endian>(
                  address, contents, p, static_cast<unsigned char>(encoding));
              // An FDE of code that went nowhere points at address 0.
              if (pc != 0)
                table->emplace_back(pc, address + p);
            }
        }
      p = end;
    }
  return p == length;
}

template<int size, bool big_endian>
void
Eh_frame_index::sized_write(Mapped_output_file* file)
{
  const Output_section* eh = this->eh_frame_section_;
  if (!eh->is_address_valid() || !eh->is_offset_valid() || !this->is_address_valid())
    quarn_unreachable();
  const uint64_t address = this->address();
  const uint64_t eh_address = eh->address();
  const int64_t data_size = static_cast<int64_t>(this->data_size());
  if (data_size < header_size)
    quarn_unreachable();

  std::vector<std::pair<uint64_t, uint64_t>> table;
  // An update writes over the previous table, whose count sizes this one.
  const unsigned char* previous
    = file->get_output_view_writing(this->offset(), header_size, this->offset(), 0);
  const uint64_t capacity = (static_cast<uint64_t>(data_size) - header_size) / entry_size;
  const uint64_t previous_count = elf::Swap<32, big_endian>::readval(previous + 8);
  table.reserve(static_cast<size_t>(std::min(capacity, previous_count + previous_count / 16 + 64)));
  // The unwind table is only read.
  const unsigned char* contents = file->get_output_view_writing(
      eh->offset(), static_cast<int64_t>(eh->data_size()), eh->offset(), 0);
  collect_fdes<size, big_endian>(contents, eh->data_size(), eh_address, &table);
  Eh_frame_hdr::sort_search_table(&table);
  // The section has room for as many FDEs as the smallest records could
  // pack into the unwind table.
  if (table.size() > capacity)
    quarn_unreachable();
  // Written a batch at a time, and only where it changed: an update
  // finds the table mostly as it was and the rest of the room zero.
  constexpr size_t batch = 8192;
  std::vector<unsigned char> buffer(header_size + entry_size * batch);
  Eh_frame_hdr::write_search_header<big_endian>(buffer.data(), address, eh_address,
                                                table.size());
  size_t filled = header_size;
  int64_t at = this->offset();
  for (size_t n = 0; n < table.size(); ++n)
    {
      Eh_frame_hdr::write_search_entry<big_endian>(buffer.data() + filled, address, table[n]);
      filled += entry_size;
      if (filled + entry_size > buffer.size())
        {
          file->write_changed(at, buffer.data(), filled);
          at += static_cast<int64_t>(filled);
          filled = 0;
        }
    }
  file->write_changed(at, buffer.data(), filled);
  at += static_cast<int64_t>(filled);
  const int64_t end = this->offset() + data_size;
  std::fill(buffer.begin(), buffer.end(), 0);
  while (at < end)
    {
      const size_t n = static_cast<size_t>(std::min<int64_t>(end - at, buffer.size()));
      file->write_changed(at, buffer.data(), n);
      at += static_cast<int64_t>(n);
    }
}

void
Eh_frame_index::do_write(Mapped_output_file* file)
{
  for_link_size_and_endianness(*link_parameters, [&](auto size_c, auto big_c) {
    this->sized_write<decltype(size_c)::value, decltype(big_c)::value>(file);
  });
}

void
Eh_frame_index::do_print_to_mapfile(Map_file* mapfile) const
{
  mapfile->print_data_line(this, _("** eh_frame_hdr"));
}

void
add_eh_frame_index(Output_layout* layout, Output_section* eh_frame_section,
                   Output_section* hdr_section)
{
  // In an update the previous output's section keeps its size.
  const uint64_t fixed = hdr_section->is_data_size_valid() ? hdr_section->data_size() : 0;
  hdr_section->append_section_data(new Eh_frame_index(eh_frame_section, fixed));
  hdr_section->set_after_input_sections();
  if (!layout->has_phdrs_clause())
    layout->make_output_segment(elf::PT_GNU_EH_FRAME, elf::PF_R)
        ->add_output_section_to_nonload(hdr_section, elf::PF_R);
}

#define QUARN_INSTANTIATE(size, big_endian)                                                  \
  template bool Eh_frame_index::collect_fdes<size, big_endian>(                              \
      const unsigned char*, uint64_t, uint64_t, std::vector<std::pair<uint64_t, uint64_t>>*);

QUARN_INSTANTIATE(32, false)
QUARN_INSTANTIATE(32, true)
QUARN_INSTANTIATE(64, false)
QUARN_INSTANTIATE(64, true)

#undef QUARN_INSTANTIATE

} // namespace quarn
