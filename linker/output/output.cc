// Output data: the base record and the simple linker-made data classes.
#include "linker/output/output.h"

#include <cstring>
#include <vector>

#include "elf/swap.h"
#include "linker/core/errors.h"
#include "linker/core/parameters.h"
#include "linker/layout/mapfile.h"
#include "linker/output/output-file.h"
#include "linker/reloc/target.h"
#include "linker/symbols/stringpool.h"

namespace quarn
{

bool Output_data::layout_complete_ = false;

Output_data::~Output_data() = default;

// An address may be set only once per layout pass; clear_layout_values drops the valid flag so
// that a new pass can set it again, and a second set without that is an internal error.
void
Output_data::set_address(uint64_t address)
{
  if (this->is_address_valid_)
    quarn_unreachable();
  this->address_ = address;
  this->is_address_valid_ = true;
}

void
Output_data::set_file_offset(int64_t offset)
{
  if (this->is_offset_valid_)
    quarn_unreachable();
  this->offset_ = offset;
  this->is_offset_valid_ = true;
}

// Asks the subclass for its final size only when none is valid yet; the base set_final_data_size
// aborts, so a class reaching here without a valid size must override it, and the override must
// leave the size valid.
void
Output_data::finalize_data_size()
{
  if (!this->is_data_size_valid_)
    this->set_final_data_size();
  if (!this->is_data_size_valid_)
    quarn_unreachable();
}

// A fixed size can never be replaced, and a valid one only after clear_layout_values.
void
Output_data::set_data_size(uint64_t data_size)
{
  if (this->is_data_size_valid_ || this->is_data_size_fixed_)
    quarn_unreachable();
  this->data_size_ = data_size;
  this->is_data_size_valid_ = true;
}

// Records a provisional size while a subclass builds its contents, without marking it valid, so it
// can still grow; once a final size exists this is an internal error.
void
Output_data::set_current_data_size_for_child(uint64_t data_size)
{
  if (this->is_data_size_valid_)
    quarn_unreachable();
  this->data_size_ = data_size;
}

// A fixed data size stays valid across passes, while address and offset never do; subclasses clear
// their own values in do_clear_layout_values.
void
Output_data::clear_layout_values()
{
  this->is_address_valid_ = false;
  this->is_offset_valid_ = false;
  if (!this->is_data_size_fixed_)
    this->is_data_size_valid_ = false;
  this->do_clear_layout_values();
}

// The base versions of these hooks abort: only subclasses that are asked for a final size, load
// address, section index, TLS offset or map line implement them.
void
Output_data::set_final_data_size()
{
  quarn_unreachable();
}

uint64_t
Output_data::do_load_address() const
{
  quarn_unreachable();
}

unsigned int
Output_data::do_out_shndx() const
{
  quarn_unreachable();
}

void
Output_data::do_set_out_shndx(unsigned int)
{
  quarn_unreachable();
}

void
Output_data::do_set_tls_offset(uint64_t)
{
  quarn_unreachable();
}

uint64_t
Output_data::do_tls_offset() const
{
  quarn_unreachable();
}

void
Output_data::do_print_to_mapfile(Map_file*) const
{
  quarn_unreachable();
}

// A 32-bit target gives 4 and a 64-bit one 8; any other size is an internal error.
uint64_t
Output_data::default_alignment_for_size(int size)
{
  if (size == 32)
    return 4;
  if (size == 64)
    return 8;
  quarn_unreachable();
}

uint64_t
Output_data::target_default_alignment()
{
  return Output_data::default_alignment_for_size(link_parameters->target().get_size());
}

// Output_section_data.

void
Output_section_data::set_output_section(Output_section* os)
{
  // Data belongs to at most one output section; do_adjust_output_section lets the subclass react
  // once it is attached.
  if (this->output_section_ != nullptr)
    quarn_unreachable();
  this->output_section_ = os;
  this->do_adjust_output_section(os);
}

void
Output_section_data::set_alignment(uint64_t addralign)
{
  this->addralign_ = addralign;
  // The section's alignment only rises: with a section at 8, data aligned to 16 raises it to 16,
  // while data aligned to 4 leaves it at 8.
  if (this->output_section_ != nullptr
      && this->output_section_->addralign() < addralign)
    this->output_section_->set_addralign(addralign);
}

unsigned int
Output_section_data::do_out_shndx() const
{
  if (this->output_section_ == nullptr)
    quarn_unreachable();
  return this->output_section_->out_shndx();
}

bool
Output_section_data::do_add_input_section(Relobj*, unsigned int)
{
  quarn_unreachable();
}

void
Output_section_data::do_write_to_buffer(unsigned char*)
{
  quarn_unreachable();
}

void
Output_section_data::do_print_merge_stats(const char*)
{
  quarn_unreachable();
}

// The final size is whatever the builder reached through set_current_data_size_for_child.
void
Output_section_data_build::set_final_data_size()
{
  if (this->is_data_size_valid() || this->is_data_size_fixed())
    quarn_unreachable();
  this->set_data_size(this->current_data_size_for_child());
}

// The simple data classes.

void
Output_data_const::do_write(Mapped_output_file* file)
{
  // Empty data asks for no view at all, so nothing is noted as written.
  if (this->data_.empty())
    return;
  unsigned char* view = file->get_output_view(this->offset(),
                                              static_cast<int64_t>(this->data_.size()));
  memcpy(view, this->data_.data(), this->data_.size());
}

void
Output_data_const::do_write_to_buffer(unsigned char* buffer)
{
  memcpy(buffer, this->data_.data(), this->data_.size());
}

void
Output_data_const::do_print_to_mapfile(Map_file* mapfile) const
{
  mapfile->print_data_line(this, _("** fill"));
}

void
Output_data_const_buffer::do_write(Mapped_output_file* file)
{
  uint64_t len = this->data_size();
  if (len == 0)
    return;
  // p_ is not owned here and must hold data_size bytes when the file is written.
  unsigned char* view = file->get_output_view(this->offset(), static_cast<int64_t>(len));
  memcpy(view, this->p_, static_cast<size_t>(len));
}

void
Output_data_const_buffer::do_write_to_buffer(unsigned char* buffer)
{
  memcpy(buffer, this->p_, static_cast<size_t>(this->data_size()));
}

void
Output_data_const_buffer::do_print_to_mapfile(Map_file* mapfile) const
{
  mapfile->print_data_line(this, _(this->map_name_));
}

void
Output_data_space::do_print_to_mapfile(Map_file* mapfile) const
{
  mapfile->print_data_line(this, _(this->map_name_));
}

void
Output_data_zero_fill::do_print_to_mapfile(Map_file* mapfile) const
{
  // Printed as is: this name is not a message.
  mapfile->print_data_line(this, "** zero fill");
}

void
Output_data_fixed_space::do_print_to_mapfile(Map_file* mapfile) const
{
  mapfile->print_data_line(this, _(this->map_name_));
}

// Output_data_strtab.

void
Output_data_strtab::do_refresh_current_size()
{
  // Goes through set_data_size, which aborts once a size is valid, so this may run only while the
  // size is still open.
  this->set_final_data_size();
}

void
Output_data_strtab::set_final_data_size()
{
  // Offsets are assigned first because the table's size comes from them; an empty table is an
  // internal error.
  this->strtab_->assign_offsets();
  uint64_t size = this->strtab_->get_strtab_size();
  if (size == 0)
    quarn_unreachable();
  this->set_data_size(size);
}

void
Output_data_strtab::do_write(Mapped_output_file* file)
{
  // An update mostly writes a table again as it was: built aside, only
  // what changed is written.
  // A table that started from the previous one is that table, then the
  // strings added since; where the previous table stays, its bytes are
  // there already.
  if (link_parameters->incremental_update_requested())
    {
      // kept is the length of the previous table at the front of this one. With a previous table
      // of 1000 bytes and a new size of 1200: if the table moved, the kept 1000 bytes go to the
      // new offset, then the 200 new bytes are built in a buffer and written; write_changed writes
      // only blocks that differ.
      const uint64_t kept = this->strtab_->previous_size();
      if (kept > this->data_size())
        quarn_unreachable();
      // At a new offset the old bytes may be overwritten by other output, so the copy made by
      // keep_previous_if_moved must exist.
      if (kept != 0 && this->strtab_->previous_file_offset() != this->offset())
        {
          if (!this->strtab_->previous_bytes_kept())
            quarn_unreachable();
          file->write_changed(this->offset(), this->strtab_->previous_bytes(), kept);
        }
      std::vector<unsigned char> aside(this->data_size() - kept);
      this->strtab_->write_range(aside.data(), kept, aside.size());
      if (!aside.empty())
        file->write_changed(this->offset() + static_cast<int64_t>(kept), aside.data(),
                            aside.size());
      return;
    }
  // A full link writes the whole table directly at the section's offset.
  this->strtab_->write(file, this->offset());
}

void
Output_data_strtab::keep_previous_if_moved()
{
  // Must run before anything overwrites the previous table's location, since do_write of a moved
  // table requires these kept bytes.
  if (this->strtab_->started_from_previous()
      && this->strtab_->previous_file_offset() != this->offset())
    this->strtab_->keep_previous_bytes();
}

void
Output_data_strtab::do_write_to_buffer(unsigned char* buffer)
{
  this->strtab_->write_to_buffer(buffer, this->data_size());
}

void
Output_data_strtab::do_print_to_mapfile(Map_file* mapfile) const
{
  mapfile->print_data_line(this, _("** string table"));
}

// Output_symtab_xindex.

template<bool big_endian>
void
Output_symtab_xindex::write_table(unsigned char* view) const
{
  uint64_t size = this->data_size();
  // Zeroing first leaves 0 for every symbol without an entry; each entry is a symbol index and a
  // 32-bit value, so index 3 goes to byte 12.
  memset(view, 0, static_cast<size_t>(size));
  for (const auto& e : this->entries_)
    {
      uint64_t off = static_cast<uint64_t>(e.first) * 4;
      if (off >= size)
        quarn_unreachable();
      elf::Swap<32, big_endian>::writeval(view + off, e.second);
    }
}

template void Output_symtab_xindex::write_table<false>(unsigned char*) const;
template void Output_symtab_xindex::write_table<true>(unsigned char*) const;

void
Output_symtab_xindex::do_write(Mapped_output_file* file)
{
  int64_t off = this->offset();
  uint64_t size = this->data_size();
  unsigned char* view = file->get_output_view(off, static_cast<int64_t>(size));
  if (link_parameters->target().is_big_endian())
    this->write_table<true>(view);
  else
    this->write_table<false>(view);
  file->write_output_view(off, static_cast<int64_t>(size), view);
  // The entries are released after writing, so do_write must run only once.
  this->entries_.clear();
  this->entries_.shrink_to_fit();
}

void
Output_symtab_xindex::do_print_to_mapfile(Map_file* mapfile) const
{
  mapfile->print_data_line(this, _("** symtab xindex"));
}

// Fillers of free debug ranges.

namespace
{

// Writes in the byte order chosen at run time, as the filler's endianness is known only then.
void
put16(unsigned char* p, uint16_t v, bool big_endian)
{
  elf::write_value<16>(p, v, big_endian);
}

void
put32(unsigned char* p, uint32_t v, bool big_endian)
{
  elf::write_value<32>(p, v, big_endian);
}

} // namespace

void
Output_fill::do_write(Mapped_output_file* file, int64_t off, size_t len) const
{
  if (link_parameters->is_debugging_enabled(DEBUG_INCREMENTAL))
    link_parameters->errors()->emit_debug("%s(%08lx, %08lx)", this->trace_name(),
                                          static_cast<long>(off), static_cast<long>(len));
  // Each filler needs room for its fixed header; a shorter free range is an internal error.
  if (len < this->smallest_fill_size())
    quarn_unreachable();
  unsigned char* view = file->get_output_view(off, static_cast<int64_t>(len));
  this->fill_view(view, len);
  file->write_output_view(off, static_cast<int64_t>(len), view);
}

void
Output_fill_debug_info::fill_view(unsigned char* view, size_t len) const
{
  if (len < this->smallest_fill_size())
    quarn_unreachable();
  bool be = this->is_big_endian();
  // The unit length excludes its own 4 bytes: a 32-byte range gives 28, and the fixed header ends
  // after byte 10.
  put32(view, static_cast<uint32_t>(len - 4), be); // unit length
  put16(view + 4, 4, be);                          // version
  put32(view + 6, 0, be);                          // abbreviation offset
  view[10] = 4;                                    // address size
  // A zero entry ends the unit; the rest stays zero as well.
  memset(view + 11, 0, len - 11);
}

void
Output_fill_eh_frame::fill_view(unsigned char* view, size_t len) const
{
  if (len < this->smallest_fill_size())
    quarn_unreachable();
  // A lone CIE with id 0: for a 16-byte range the length is 12, and bytes from 13 on are zero.
  put32(view, static_cast<uint32_t>(len - 4), this->is_big_endian()); // length
  put32(view + 4, 0, this->is_big_endian());                          // CIE id
  view[8] = 1;  // version
  view[9] = 0;  // no augmentation
  view[10] = 1; // code alignment factor
  view[11] = 1; // data alignment factor
  view[12] = 0; // return address register
  // DW_CFA_nop up to the end.
  memset(view + 13, 0, len - 13);
}

void
Output_fill_debug_line::fill_view(unsigned char* view, size_t len) const
{
  if (len < this->smallest_fill_size())
    quarn_unreachable();
  bool be = this->is_big_endian();
  unsigned char* p = view;
  // The fixed part is 4 + 2 + 4 + 5 + 12 + 1 + 1 = 29 bytes, hence len - 29 filler bytes; the
  // header length counts all bytes after its own field, len - 10.
  put32(p, static_cast<uint32_t>(len - 4), be); // unit length
  p += 4;
  put16(p, 3, be);                               // version
  p += 2;
  put32(p, static_cast<uint32_t>(len - 10), be); // header length
  p += 4;
  *p++ = 1;  // minimum instruction length
  *p++ = 0;  // default is_stmt
  *p++ = 0;  // line base
  *p++ = 5;  // line range
  *p++ = 13; // opcode base
  static const unsigned char standard_opcode_lengths[12] = { 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1 };
  memcpy(p, standard_opcode_lengths, sizeof standard_opcode_lengths);
  p += sizeof standard_opcode_lengths;
  *p++ = 0; // no include directories
  *p++ = 0; // no file names
  // Byte 7 is an opcode the header declares to take no operands, so a
  // reader steps over the filler one byte at a time.
  memset(p, 7, len - 29);
}

} // namespace quarn
