// Reducing .debug_abbrev and .debug_info to the compile-unit entries.

#include "linker/layout/reduced-debug.h"

#include <cstring>

#include "elf/swap.h"
#include "common/dwarf/leb128.h"
#include "linker/core/errors.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/output/output-file.h"
#include "linker/reloc/target.h"

namespace quarn
{

namespace
{

// Standard DWARF codes: the compile-unit tag, the form whose value is stored in the abbreviation
// rather than in the entry, and the version 5 unit type of a full compile unit.
constexpr uint64_t DW_TAG_compile_unit = 0x11;
constexpr unsigned int DW_FORM_implicit_const = 0x21;
constexpr unsigned char DW_UT_compile = 1;

// Both reduced sections read and write multi-byte header fields in the target's byte order, which
// comes from the global link parameters.
bool
target_is_big_endian()
{
  return link_parameters->target().is_big_endian();
}

// Values of 2, 4 or 8 bytes in the target's byte order.
void
append_bytes(std::vector<unsigned char>* out, uint64_t value, int bytes, bool big_endian)
{
  // Any BYTES other than 2 or 4 writes 8 bytes. The casts truncate to the width, so 0x12345
  // written as 2 bytes keeps 0x2345.
  unsigned char buffer[8];
  if (bytes == 2)
    elf::write_value<16>(buffer, static_cast<uint16_t>(value), big_endian);
  else if (bytes == 4)
    elf::write_value<32>(buffer, static_cast<uint32_t>(value), big_endian);
  else
    elf::write_value<64>(buffer, value, big_endian);
  out->insert(out->end(), buffer, buffer + bytes);
}

// Mirror of append_bytes: 2 and 4 read those widths, and anything else reads 8 bytes starting at
// P.
uint64_t
read_bytes(const unsigned char* p, int bytes, bool big_endian)
{
  if (bytes == 2)
    return elf::read_value<16>(p, big_endian);
  if (bytes == 4)
    return elf::read_value<32>(p, big_endian);
  return elf::read_value<64>(p, big_endian);
}

// Writes the section's bytes: REDUCED when there are any, else the
// assembled, unreduced contents.
void
write_contents(Output_section* section, Mapped_output_file* file,
               const std::vector<unsigned char>& reduced, bool use_reduced)
{
  // The view covers the data size that set_final_data_size chose. That is the reduced vector's
  // size on success and the assembled size on failure, so either copy fills the view exactly.
  int64_t offset = section->offset();
  int64_t size = static_cast<int64_t>(section->data_size());
  unsigned char* view = file->get_output_view(offset, size);
  if (use_reduced)
    memcpy(view, reduced.data(), reduced.size());
  else if (size > 0)
    memcpy(view, section->postprocessing_buffer(), static_cast<size_t>(size));
  file->write_output_view(offset, size, view);
}

} // namespace

// Output_reduced_debug_abbrev_section.

void
Output_reduced_debug_abbrev_section::reduce()
{
  // sized_ makes the walk run at most once, whether set_final_data_size or the info section's
  // get_new_abbrev calls first; failed_ stops any retry after an overrun.
  if (this->sized_ || this->failed_)
    return;
  // The input tables are assembled into the postprocessing buffer and parsed in place; those same
  // bytes are what do_write falls back to on failure.
  const uint64_t size = this->current_data_size_for_child();
  unsigned char* buffer = this->postprocessing_buffer();
  this->write_to_postprocessing_buffer();

  const unsigned char* p = buffer;
  const unsigned char* const end = buffer + size;
  // On any overrun the merged table and the mapping are dropped and failed_ is set, so every later
  // get_new_abbrev returns null and the unreduced bytes are written.
  auto fail = [this]() {
    report_warning("%s", _("Debug abbreviations extend beyond .debug_abbrev section; "
                           "failed to reduce debug abbreviations"));
    this->failed_ = true;
    this->data_.clear();
    this->abbrev_mapping_.clear();
  };

  // Each pass of the outer loop is one input table, ended by a zero abbreviation number.
  // TABLE_OFFSET is its offset in the assembled section, the key the info section later looks up
  // with each unit's abbreviation offset.
  while (p < end)
    {
      const uint64_t table_offset = static_cast<uint64_t>(p - buffer);
      for (;;)
        {
          size_t len;
          if (p >= end)
            return fail();
          // A zero length from the ULEB128 reader is treated as a truncated or malformed number.
          uint64_t number = read_uleb128_tail(p, end, &len);
          if (len == 0)
            return fail();
          p += len;
          if (number == 0)
            break;
          uint64_t tag = read_uleb128_tail(p, end, &len);
          if (len == 0)
            return fail();
          p += len;
          if (p >= end)
            return fail();
          // The input children flag is not kept; the merged entry gets 0 instead, because each
          // reduced unit holds only its compile-unit entry.
          ++p;  // children flag
          // The specifications are copied verbatim from here up to and including their terminating
          // zero pair.
          const unsigned char* specs = p;
          // The specifications are walked pair by pair, so that the value
          // of an implicit constant is never taken for the end.
          for (;;)
            {
              uint64_t attr = read_uleb128_tail(p, end, &len);
              if (len == 0)
                return fail();
              p += len;
              uint64_t form = read_uleb128_tail(p, end, &len);
              if (len == 0)
                return fail();
              p += len;
              if (attr == 0 && form == 0)
                break;
              if (form == DW_FORM_implicit_const)
                {
                  read_sleb128_tail(p, end, &len);
                  if (len == 0)
                    return fail();
                  p += len;
                }
            }
          // Other abbreviations are dropped, but only after their specifications have been walked,
          // so P lands on the next abbreviation.
          if (tag != DW_TAG_compile_unit)
            continue;
          // Kept abbreviations are renumbered from 1 in the order they are met, across all tables,
          // into one merged table. For example, compile-unit abbreviations numbered 1 in the first
          // table and 3 in the second become 1 and 2.
          uint64_t new_number = ++this->abbrev_count_;
          append_uleb128(&this->data_, new_number);
          append_uleb128(&this->data_, tag);
          this->data_.push_back(0);
          // Key (table offset, old number) maps to (new number, offset in data_ where the
          // specifications start). The offset is data_.size() just before the insert below, and it
          // is stored as an offset because data_ may reallocate as it grows.
          this->abbrev_mapping_[std::make_pair(table_offset, number)] =
              std::make_pair(new_number, static_cast<uint64_t>(this->data_.size()));
          this->data_.insert(this->data_.end(), specs, p);
        }
    }
  // A single zero terminates the one merged table.
  this->data_.push_back(0);
  this->sized_ = true;
}

void
Output_reduced_debug_abbrev_section::set_final_data_size()
{
  this->reduce();
  // The units must keep pointing at the table they use: when they cannot
  // be reduced, neither is this section.
  if (!this->failed_ && this->info_ != nullptr && !this->info_->reduce())
    this->failed_ = true;
  // On failure the size is the assembled input size, matching the unreduced bytes that
  // write_contents then copies.
  this->set_data_size(this->failed_ ? this->current_data_size_for_child() : this->data_.size());
}

const unsigned char*
Output_reduced_debug_abbrev_section::get_new_abbrev(uint64_t* abbrev_number,
                                                    uint64_t table_offset)
{
  // May run the abbreviation walk itself, since the info section can ask before this section's own
  // set_final_data_size. On a null return *ABBREV_NUMBER is left unchanged.
  this->reduce();
  if (this->failed_)
    return nullptr;
  auto found = this->abbrev_mapping_.find(std::make_pair(table_offset, *abbrev_number));
  if (found == this->abbrev_mapping_.end())
    return nullptr;
  *abbrev_number = found->second.first;
  // Points into data_, so it stays usable only while data_ is not changed.
  return this->data_.data() + found->second.second;
}

void
Output_reduced_debug_abbrev_section::do_write(Mapped_output_file* file)
{
  write_contents(this, file, this->data_, !this->failed_);
}

// Output_reduced_debug_info_section.

const unsigned char*
Output_reduced_debug_info_section::get_die_end(const unsigned char* die,
                                               const unsigned char* specs,
                                               const unsigned char* specs_end,
                                               const unsigned char* buffer_end,
                                               unsigned int address_size, bool is64)
{
  // Walks the abbreviation's specifications in step with the entry's bytes, advancing DIE by each
  // form's encoded size. Reaching the zero pair returns the entry's end; any unreadable
  // specification, unknown form or overrun returns null.
  const bool big_endian = target_is_big_endian();
  const unsigned int offset_size = is64 ? 8 : 4;
  size_t len;
  for (;;)
    {
      uint64_t attr = read_uleb128_tail(specs, specs_end, &len);
      if (len == 0)
        return nullptr;
      specs += len;
      uint64_t form = read_uleb128_tail(specs, specs_end, &len);
      if (len == 0)
        return nullptr;
      specs += len;
      if (attr == 0 && form == 0)
        return die;
      if (die >= buffer_end)
        return nullptr;
      // LEFT bounds every step, and the single check after the switch rejects any attribute that
      // would run past the unit.
      uint64_t left = static_cast<uint64_t>(buffer_end - die);
      uint64_t step;
      switch (form)
        {
        case 0x01: case 0x10:  // addr, ref_addr
          step = address_size;
          break;
        case 0x03:  // block2
          if (left < 2)
            return nullptr;
          // The 2-byte length counts only the block's bytes, so the step adds the length field
          // itself: a block2 of length 5 takes 7 bytes.
          step = 2 + read_bytes(die, 2, big_endian);
          break;
        case 0x04:  // block4
          if (left < 4)
            return nullptr;
          step = 4 + read_bytes(die, 4, big_endian);
          break;
        case 0x05: case 0x12: case 0x26: case 0x2a:  // data2, ref2, strx2, addrx2
          step = 2;
          break;
        case 0x27: case 0x2b:  // strx3, addrx3
          step = 3;
          break;
        case 0x06: case 0x13: case 0x1c: case 0x28: case 0x2c:  // data4, ref4, ref_sup4, strx4, addrx4
          step = 4;
          break;
        case 0x07: case 0x14: case 0x20: case 0x24:  // data8, ref8, ref_sig8, ref_sup8
          step = 8;
          break;
        case 0x1e:  // data16
          step = 16;
          break;
        case 0x08:  // string
          {
            // The step includes the terminating NUL, so "ab" takes 3 bytes.
            const void* nul = memchr(die, 0, left);
            if (nul == nullptr)
              return nullptr;
            step = static_cast<uint64_t>(static_cast<const unsigned char*>(nul) - die) + 1;
          }
          break;
        case 0x09: case 0x18:  // block, exprloc
          {
            uint64_t length = read_uleb128_tail(die, buffer_end, &len);
            if (len == 0)
              return nullptr;
            // LEN is the size of the ULEB128 length field: a 130-byte block has a 2-byte length,
            // so its step is 132.
            step = len + length;
          }
          break;
        case 0x0a:  // block1
          step = 1 + die[0];
          break;
        case 0x0b: case 0x0c: case 0x11: case 0x25: case 0x29:  // data1, flag, ref1, strx1, addrx1
          step = 1;
          break;
        case 0x0d:  // sdata
          read_sleb128_tail(die, buffer_end, &len);
          if (len == 0)
            return nullptr;
          step = len;
          break;
        case 0x0f: case 0x15: case 0x1a: case 0x1b: case 0x22: case 0x23:
        case 0x1f01: case 0x1f02:  // udata, ref_udata, strx, addrx, loclistx, rnglistx
          read_uleb128_tail(die, buffer_end, &len);
          if (len == 0)
            return nullptr;
          step = len;
          break;
        // These offsets into other sections take 4 bytes in 32-bit DWARF and 8 in 64-bit DWARF.
        case 0x0e: case 0x17: case 0x1d: case 0x1f: case 0x1f20: case 0x1f21:
          // strp, sec_offset, strp_sup, line_strp and the alternate-file forms
          step = offset_size;
          break;
        case 0x19:  // flag_present
          step = 0;
          break;
        // The constant follows the form in the specifications, so SPECS must skip it to stay on
        // pair boundaries; the entry itself holds nothing for it.
        case DW_FORM_implicit_const:
          // The value lives in the abbreviation.
          read_sleb128_tail(specs, specs_end, &len);
          if (len == 0)
            return nullptr;
          specs += len;
          step = 0;
          break;
        // An unknown form's size cannot be known, so the entry cannot be walked past it.
        default:
          return nullptr;
        }
      // For example, a data8 with 5 bytes left in the unit fails here.
      if (step > left)
        return nullptr;
      die += step;
    }
}

// Clears data_ so the section writes its unreduced contents. A null MESSAGE means the cause was
// already reported by the abbreviation section. It returns false so callers can return it
// directly.
bool
Output_reduced_debug_info_section::fail(const char* message)
{
  if (message != nullptr)
    report_warning("%s", message);
  this->failed_ = true;
  this->data_.clear();
  return false;
}

bool
Output_reduced_debug_info_section::reduce()
{
  // The reduction runs once, and later calls repeat the first result, so the abbreviation
  // section's call from its set_final_data_size and this section's own call agree.
  if (this->reduced_)
    return !this->failed_;
  this->reduced_ = true;
  const uint64_t size = this->current_data_size_for_child();
  unsigned char* buffer = this->postprocessing_buffer();
  this->write_to_postprocessing_buffer();
  // Without the reduced abbreviations the units stay as they are; the
  // abbreviation section has said why.
  if (this->abbrevs_ == nullptr || this->abbrevs_->failed())
    return this->fail(nullptr);

  const bool big_endian = target_is_big_endian();
  const char* const short_message32 =
      _("Debug info extends beyond .debug_info section; failed to reduce debug info");
  const char* const short_message64 =
      _("Debug info extends beyond .debug_info section;failed to reduce debug info");
  const char* const invalid_die = _("Invalid DIE in debug info; failed to reduce debug info");

  const unsigned char* p = buffer;
  const unsigned char* const end = buffer + size;
  // Each pass handles one unit: it reads the header, keeps the unit's first entry (the
  // compile-unit entry), and drops everything else in the unit by jumping to NEXT.
  while (p < end)
    {
      if (end - p < 4)
        return this->fail(short_message32);
      uint64_t length = read_bytes(p, 4, big_endian);
      p += 4;
      // A 32-bit length of 0xffffffff marks 64-bit DWARF, with the real length in the next 8
      // bytes.
      const bool is64 = length == 0xffffffffU;
      if (is64)
        {
          if (end - p <= 19)
            return this->fail(short_message64);
          length = read_bytes(p, 8, big_endian);
          p += 8;
        }
      else if (end - p <= 7)
        return this->fail(short_message32);
      if (length > static_cast<uint64_t>(end - p))
        return this->fail(is64 ? short_message64 : short_message32);
      // The unit length counts the bytes after the length field, so NEXT is the start of the
      // following unit.
      const unsigned char* const next = p + length;
      const unsigned int offset_size = is64 ? 8 : 4;

      uint64_t version = read_bytes(p, 2, big_endian);
      p += 2;
      unsigned int address_size;
      uint64_t abbrev_offset;
      // Version 5 puts the unit type before the address size.
      const unsigned int header_rest = version >= 5 ? 2 + offset_size : 1 + offset_size;
      if (static_cast<uint64_t>(next - p) <= header_rest)
        return this->fail(is64 ? short_message64 : short_message32);
      if (version >= 5)
        {
          unsigned char unit_type = *p++;
          // Only full compile units are reduced; any other version 5 unit type fails the whole
          // reduction.
          if (unit_type != DW_UT_compile)
            return this->fail(invalid_die);
          address_size = *p++;
          abbrev_offset = read_bytes(p, offset_size, big_endian);
          p += offset_size;
        }
      else
        {
          abbrev_offset = read_bytes(p, offset_size, big_endian);
          p += offset_size;
          address_size = *p++;
        }

      size_t len;
      uint64_t abbrev_number = read_uleb128_tail(p, next, &len);
      if (len == 0)
        return this->fail(invalid_die);
      p += len;
      // Replaces the code with its new number in the merged table. A first entry whose
      // abbreviation was not a kept compile-unit one has no mapping, and the whole reduction
      // fails.
      const unsigned char* specs = this->abbrevs_->get_new_abbrev(&abbrev_number, abbrev_offset);
      if (specs == nullptr)
        return this->fail(invalid_die);
      const std::vector<unsigned char>& table = this->abbrevs_->new_contents();
      const unsigned char* die_end =
          get_die_end(p, specs, table.data() + table.size(), next, address_size, is64);
      if (die_end == nullptr)
        return this->fail(invalid_die);

      // K is the kept entry's size with its new code, whose ULEB128 length may differ from the old
      // one: old code 200 (2 bytes) renumbered to 1 (1 byte) shrinks the entry by one byte.
      uint64_t k = uleb128_length(abbrev_number) + static_cast<uint64_t>(die_end - p);
      // The new unit length counts everything after the length field: version (2) plus HEADER_REST
      // plus the entry, for example 2 + 5 + K for a 32-bit version 4 unit.
      uint64_t header_length = 2 + header_rest;
      if (is64)
        {
          append_bytes(&this->data_, 0xffffffffU, 4, big_endian);
          append_bytes(&this->data_, header_length + k, 8, big_endian);
        }
      else
        append_bytes(&this->data_, header_length + k, 4, big_endian);
      append_bytes(&this->data_, version, 2, big_endian);
      if (version >= 5)
        {
          this->data_.push_back(DW_UT_compile);
          this->data_.push_back(static_cast<unsigned char>(address_size));
          // The abbreviation offset is written as 0 in every rewritten unit, because all kept
          // abbreviations sit in the one merged table.
          append_bytes(&this->data_, 0, offset_size, big_endian);
        }
      else
        {
          append_bytes(&this->data_, 0, offset_size, big_endian);
          this->data_.push_back(static_cast<unsigned char>(address_size));
        }
      append_uleb128(&this->data_, abbrev_number);
      this->data_.insert(this->data_.end(), p, die_end);
      // The unit's remaining entries, children included, are skipped.
      p = next;
    }
  return true;
}

void
Output_reduced_debug_info_section::set_final_data_size()
{
  this->reduce();
  this->set_data_size(this->failed_ ? this->current_data_size_for_child() : this->data_.size());
}

void
Output_reduced_debug_info_section::do_write(Mapped_output_file* file)
{
  write_contents(this, file, this->data_, !this->failed_);
}

} // namespace quarn
