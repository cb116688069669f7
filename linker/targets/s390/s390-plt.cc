/*
 * Builds the S/390 PLT and the PLT part of the GOT, and writes both. In a normal link, add_entry
 * and add_local_ifunc_entry allocate entries in order. When a previous output is updated, the
 * second constructor fixes the table size, and entries either come from a free list or are pinned
 * to their old places by reserve_slot. Each entry gets a GOT word and a JMP_SLOT or IRELATIVE
 * record from add_relocation. do_write then emits entry 0, every entry and every GOT word in one
 * pass. In a normal link, IFUNC entries follow the ordinary ones and their GOT words sit in
 * got_irelative, directly after the PLT GOT area; in an update every slot k uses word k + 2 of the
 * PLT GOT area.
 */
#include "linker/reloc/dynamic-reloc-sections.h"
#include "linker/targets/s390/s390-plt.h"

#include <cstring>

#include "elf/s390.h"
#include "linker/core/errors.h"
#include "linker/core/output-kind.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/layout/mapfile.h"
#include "linker/output/output-file.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/s390/s390-reloc.h"

namespace quarn
{

namespace
{

// Template for 32-bit non-PIC entry 0; first_entry appends the absolute GOT address at offset 24.
const unsigned char first_entry_32[24] = {
  0x50, 0x10, 0xf0, 0x1c, 0x0d, 0x10, 0x58, 0x10, 0x10, 0x12, 0xd2, 0x03,
  0xf0, 0x18, 0x10, 0x04, 0x58, 0x10, 0x10, 0x08, 0x07, 0xf1, 0x00, 0x00,
};
// Template for 32-bit PIC entry 0, copied with no field patched.
const unsigned char first_entry_32_pic[18] = {
  0x50, 0x10, 0xf0, 0x1c, 0x58, 0x10, 0xc0, 0x04, 0x50,
  0x10, 0xf0, 0x18, 0x58, 0x10, 0xc0, 0x08, 0x07, 0xf1,
};
// Template for 64-bit entry 0; first_entry patches only the displacement field at offset 8.
const unsigned char first_entry_64[32] = {
  0xe3, 0x10, 0xf0, 0x38, 0x00, 0x24, 0xc0, 0x10, 0x00, 0x00, 0x00, 0x00, 0xd2, 0x07, 0xf0, 0x30,
  0x10, 0x08, 0xe3, 0x10, 0x10, 0x10, 0x00, 0x04, 0x07, 0xf1, 0x07, 0x00, 0x07, 0x00, 0x07, 0x00,
};

// The 32-bit entries: the first twelve bytes fetch the target through
// the entry's GOT word, the rest (from offset 12) hand the relocation
// offset at 28 to entry 0 through the branch at 18.
const unsigned char entry_32[20] = {
  0x0d, 0x10, 0x58, 0x10, 0x10, 0x16, 0x58, 0x10, 0x10, 0x00,
  0x07, 0xf1, 0x0d, 0x10, 0x58, 0x10, 0x10, 0x0e, 0xa7, 0xf4,
};
// Template for 32-bit PIC entries whose GOT word offset g is below 0x1000; entry patches the
// halfword at 2.
const unsigned char entry_32_pic12[20] = {
  0x58, 0x10, 0x00, 0x00, 0x07, 0xf1, 0x00, 0x00, 0x00, 0x00,
  0x00, 0x00, 0x0d, 0x10, 0x58, 0x10, 0x10, 0x0e, 0xa7, 0xf4,
};
// Template for 32-bit PIC entries with g below 0x8000, also patched at 2.
const unsigned char entry_32_pic16[20] = {
  0xa7, 0x18, 0x00, 0x00, 0x58, 0x11, 0xc0, 0x00, 0x07, 0xf1,
  0x00, 0x00, 0x0d, 0x10, 0x58, 0x10, 0x10, 0x0e, 0xa7, 0xf4,
};
// Template for 32-bit PIC entries with larger g; entry writes g as a full word at 24.
const unsigned char entry_32_pic32[20] = {
  0x0d, 0x10, 0x58, 0x10, 0x10, 0x16, 0x58, 0x11, 0xc0, 0x00,
  0x07, 0xf1, 0x0d, 0x10, 0x58, 0x10, 0x10, 0x0e, 0xa7, 0xf4,
};
// Template for 64-bit entries; entry patches the fields at 2, 24 and 28.
const unsigned char entry_64[32] = {
  0xc0, 0x10, 0x00, 0x00, 0x00, 0x00, 0xe3, 0x10, 0x10, 0x00, 0x00, 0x04, 0x07, 0xf1, 0x0d, 0x10,
  0xe3, 0x10, 0x10, 0x0c, 0x00, 0x14, 0xc0, 0xf4, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

// S390_plt::cie returns this for 32-bit output, and cie_64 otherwise.
const unsigned char cie_32[12] = {
  0x01, 0x7a, 0x52, 0x00, 0x01, 0x7c, 0x0e, 0x01, 0x1b, 0x0c, 0x0f, 0x60,
};
const unsigned char cie_64[13] = {
  0x01, 0x7a, 0x52, 0x00, 0x01, 0x78, 0x0e, 0x01, 0x1b, 0x0c, 0x0f, 0xa0, 0x01,
};
const unsigned char fde_bytes[12] = {};

// The halfword-counted displacement at P of an instruction at FROM that
// reaches TO, with the relocation's own checks.
void
put_pc32dbl(unsigned char* p, uint64_t from, uint64_t to)
{
  // The subtraction is done unsigned, so a backward reach wraps to a correct negative value after
  // the cast.
  const int64_t d = static_cast<int64_t>(to - from);
  // An odd distance only warns; the halved value is still stored below.
  if ((d & 1) != 0)
    report_warning(_("R_390_PC32DBL target misaligned at %llx"),
                   static_cast<unsigned long long>(from));
  if (!s390_fits_signed(d >> 1, 32))
    {
      // An out-of-range field is not written and keeps whatever the template copy put there.
      report_error(_("PLT displacement from %llx to %llx out of range"),
                   static_cast<unsigned long long>(from), static_cast<unsigned long long>(to));
      return;
    }
  // Example: from 0x1006 to 0x3000 gives d = 0x1ffa, so 0xffd is stored.
  s390_set_word(p, static_cast<uint32_t>(d >> 1));
}

} // namespace

// S390_plt.

void
S390_plt::first_entry(int size, bool pic, unsigned char* p, uint64_t plt, uint64_t got)
{
  // Clearing first makes every byte past a shorter template zero.
  std::memset(p, 0, entry_size);
  if (size == 64)
    {
      std::memcpy(p, first_entry_64, sizeof first_entry_64);
      // The instruction at offset 6 carries its displacement at 8, and the displacement is
      // measured from that instruction's start.
      put_pc32dbl(p + 8, plt + 6, got);
    }
  else if (pic)
    std::memcpy(p, first_entry_32_pic, sizeof first_entry_32_pic);
  else
    {
      std::memcpy(p, first_entry_32, sizeof first_entry_32);
      // The address is truncated to 32 bits, which is the whole address in 32-bit output.
      s390_set_word(p + 24, static_cast<uint32_t>(got));
    }
}

void
S390_plt::entry(int size, bool pic, unsigned char* p, uint64_t plt, uint64_t offset,
                uint64_t got, uint64_t g, uint64_t r)
{
  // at is the entry's absolute address, the base for its PC-relative fields.
  const uint64_t at = plt + offset;
  if (size == 64)
    {
      // The 64-bit template is copied with no prior clearing; only the three fields below differ
      // between entries.
      std::memcpy(p, entry_64, sizeof entry_64);
      put_pc32dbl(p + 2, at, got + g);
      // The instruction at 22 reaches back to entry 0 at plt, its field at 24.
      put_pc32dbl(p + 24, at + 22, plt);
      // r is this entry's byte offset in the PLT relocation section.
      s390_set_word(p + 28, static_cast<uint32_t>(r));
      return;
    }
  std::memset(p, 0, entry_size);
  if (!pic)
    {
      std::memcpy(p, entry_32, sizeof entry_32);
      // Non-PIC entries hold the GOT word's absolute address.
      s390_set_word(p + 24, static_cast<uint32_t>(got + g));
    }
  else if (g < 0x1000)
    {
      std::memcpy(p, entry_32_pic12, sizeof entry_32_pic12);
      // g is ORed into the top bits here. Example: g = 0x20 writes 0xc020.
      s390_set_half(p + 2, static_cast<uint16_t>(0xc000 | g));
    }
  else if (g < 0x8000)
    {
      std::memcpy(p, entry_32_pic16, sizeof entry_32_pic16);
      s390_set_half(p + 2, static_cast<uint16_t>(g));
    }
  else
    {
      std::memcpy(p, entry_32_pic32, sizeof entry_32_pic32);
      s390_set_word(p + 24, static_cast<uint32_t>(g));
    }
  s390_set_word(p + 28, static_cast<uint32_t>(r));
  // The branch to entry 0 reaches 64 KiB: entries further away chain
  // through the branch of an entry 64 KiB nearer.
  uint64_t target;
  // Entry 0 has no chained branch at 18, so an entry exactly 64 KiB away targets entry 1's branch
  // instead. Beyond that, each entry targets the branch of the entry 0x10000 bytes nearer.
  if (offset < 0x10000)
    target = 0;
  else if (offset == 0x10000)
    target = entry_size + 18;
  else
    target = offset - 0x10000 + 18;
  // Example: offset 0x40 targets 0, so d = -0x52 and -0x29 is stored; offset 0x10020 gives d =
  // -0x10000.
  const int64_t d = static_cast<int64_t>(target - (offset + 18));
  // When d does not fit, the template's halfword stays as it was.
  if (s390_dbl_fits(d, 16))
    s390_set_half(p + 20, static_cast<uint16_t>(d >> 1));
}

const unsigned char*
S390_plt::cie(int size)
{ return size == 64 ? cie_64 : cie_32; }

const unsigned char*
S390_plt::fde()
{ return fde_bytes; }

// Output_data_got_plt_s390.

template<int size>
void
Output_data_got_plt_s390<size>::do_write(Mapped_output_file* file)
{
  const uint64_t word = size / 8;
  // Only the three reserved words are written here; the PLT's do_write fills the words after them.
  if (this->data_size() < 3 * word)
    quarn_unreachable();
  unsigned char* view = file->get_output_view(this->offset(), static_cast<int64_t>(3 * word));
  const Output_section* dynamic = this->layout_->dynamic_section();
  std::memset(view, 0, 3 * word);
  // The first word holds the address of the dynamic section, or 0 when the output has none.
  elf::Swap<size, true>::writeval(
      view, static_cast<typename elf::Elf_types<size>::Elf_Addr>(
                dynamic == nullptr ? 0 : dynamic->address()));
  file->write_output_view(this->offset(), static_cast<int64_t>(3 * word), view);
}

template<int size>
void
Output_data_got_plt_s390<size>::do_print_to_mapfile(Map_file* mapfile) const
{
  mapfile->print_data_line(this, "** GOT PLT");
}

// Output_data_plt_s390.

template<int size>
Output_data_plt_s390<size>::Output_data_plt_s390(Output_layout* layout,
                                                 Output_data_got<size, true>* got,
                                                 Output_data_got_plt_s390<size>* got_plt,
                                                 Output_data_space* got_irelative)
  : Output_section_data(4), layout_(layout), rel_(new Reloc_section(false)),
    irelative_rel_(nullptr), got_(got), got_plt_(got_plt), got_irelative_(got_irelative),
    count_(0), ifunc_count_(0), rel_count_(0), update_(false)
{
  // Every PLT owns its .rela.plt data from construction. The base form starts empty and not in
  // update mode.
  layout->add_data_to_section(".rela.plt", elf::SHT_RELA, elf::SHF_ALLOC, this->rel_,
                              PLACE_PLT_RELOCS, false);
}

// Update form: the table keeps plt_count entries plus entry 0, so count_ is final and ifunc_count_
// stays 0.
template<int size>
Output_data_plt_s390<size>::Output_data_plt_s390(Output_layout* layout,
                                                 Output_data_got<size, true>* got,
                                                 Output_data_got_plt_s390<size>* got_plt,
                                                 Output_data_space* got_irelative,
                                                 unsigned int plt_count)
  : Output_data_plt_s390(layout, got, got_plt, got_irelative)
{
  this->count_ = plt_count;
  this->update_ = true;
  const uint64_t bytes = S390_plt::entry_size * (static_cast<uint64_t>(plt_count) + 1);
  this->set_data_size(bytes);
  // Every entry except entry 0 starts free, for reserve_slot to pin and add_entry to hand out.
  this->free_list_.init(static_cast<int64_t>(bytes), false);
  this->free_list_.remove(0, S390_plt::entry_size);
  // Indexed by slot number, entry 0 included; -1U marks a slot with no JMP_SLOT record.
  this->slot_relocs_.assign(plt_count + 1, -1U);
}

// A defined, non-preemptible IFUNC that is not from a dynamic object gets an IRELATIVE record
// instead of a JMP_SLOT one.
template<int size>
bool
Output_data_plt_s390<size>::takes_ifunc_entry(const Global_symbol* gsym)
{
  return (gsym->type() == elf::STT_GNU_IFUNC && !gsym->is_undefined()
          && !gsym->is_from_dynobj() && !gsym->is_preemptible());
}

template<int size>
typename Output_data_plt_s390<size>::Reloc_section*
Output_data_plt_s390<size>::rela_irelative(Global_symbol_table* symtab, Output_layout* layout)
{ return make_plt_irelative_section(symtab, layout, this->rel_, &this->irelative_rel_); }

template<int size>
void
Output_data_plt_s390<size>::add_entry(Global_symbol_table* symtab, Output_layout* layout,
                                      Global_symbol* gsym)
{
  // Adding a second entry for one symbol is treated as a bug.
  if (gsym->has_plt_offset())
    quarn_unreachable();
  const uint64_t word = size / 8;
  uint64_t plt_offset;
  uint64_t got_offset;
  if (this->update_)
    {
      // An update: a free slot of the table, whose GOT word follows it one
      // to one, IFUNC entries included.
      const int64_t off = this->free_list_.allocate(S390_plt::entry_size, S390_plt::entry_size, 0);
      // A full table cannot grow in place, so the update fails.
      if (off == -1)
        report_update_failure(_("out of patch space (PLT); relink with --incremental-full"));
      plt_offset = static_cast<uint64_t>(off);
      // Example: the slot at offset 2 * entry_size uses GOT word 4, as do_write computes with (k +
      // 2) * word.
      got_offset = (plt_offset / S390_plt::entry_size + 2) * word;
    }
  else if (takes_ifunc_entry(gsym))
    {
      // plt_offset is relative to the IFUNC area, which address_for_global adds back.
      plt_offset = S390_plt::entry_size * static_cast<uint64_t>(this->ifunc_count_);
      got_offset = word * this->ifunc_count_;
      ++this->ifunc_count_;
      // The got_irelative size must equal ifunc_count_ words before the increment.
      // add_local_ifunc_entry keeps the same invariant.
      if (this->got_irelative_->current_data_size() != got_offset)
        quarn_unreachable();
      this->got_irelative_->set_current_data_size(got_offset + word);
    }
  else
    {
      ++this->count_;
      plt_offset = S390_plt::entry_size * static_cast<uint64_t>(this->count_);
      // The nth ordinary entry takes the GOT word just after the reserved ones and the n - 1
      // entries before it.
      got_offset = (this->count_ - 1 + S390_plt::reserved_got_words) * word;
      if (this->got_plt_->current_data_size() != got_offset)
        quarn_unreachable();
      this->got_plt_->set_current_data_size(got_offset + word);
    }
  gsym->set_plt_offset(static_cast<unsigned int>(plt_offset));
  this->add_relocation(symtab, layout, gsym, got_offset);
}

template<int size>
void
Output_data_plt_s390<size>::reserve_slot(Global_symbol_table* symtab, Output_layout* layout,
                                         Global_symbol* gsym, uint64_t plt_offset)
{
  if (!this->update_ || gsym->has_plt_offset())
    quarn_unreachable();
  this->free_list_.remove(static_cast<int64_t>(plt_offset),
                          static_cast<int64_t>(plt_offset + S390_plt::entry_size));
  gsym->set_plt_offset(static_cast<unsigned int>(plt_offset));
  // Called from register_global_plt_entry with entry_size * (plt_index + 1), so old index 0
  // becomes slot 1.
  this->add_relocation(symtab, layout, gsym,
                       (plt_offset / S390_plt::entry_size + 2) * (size / 8));
}

template<int size>
void
Output_data_plt_s390<size>::add_relocation(Global_symbol_table* symtab, Output_layout* layout,
                                           Global_symbol* gsym, uint64_t got_offset)
{
  const bool update = this->update_;
  if (takes_ifunc_entry(gsym))
    {
      // During an update every entry's word is in the PLT's GOT area.
      Output_data* od = update ? static_cast<Output_data*>(this->got_plt_)
                               : static_cast<Output_data*>(this->got_irelative_);
      // IRELATIVE records are symbolless and get no slot_relocs_ entry, so do_write gives such an
      // entry r = 0.
      this->rela_irelative(symtab, layout)->add_global_symbolless(gsym, elf::R_390_IRELATIVE, od,
                                                                  got_offset, 0);
      return;
    }
  gsym->set_dynsym_required();
  if (update)
    {
      // Entry 0 finds the record by the offset its entry hands over.
      const uint64_t slot = gsym->plt_offset() / S390_plt::entry_size;
      // rel_count_ is the index this record will have in rel_, so do_write can turn it into a byte
      // offset.
      this->slot_relocs_[slot] = this->rel_count_;
    }
  ++this->rel_count_;
  this->rel_->add_global(gsym, elf::R_390_JMP_SLOT, this->got_plt_, got_offset, 0);
}

template<int size>
unsigned int
Output_data_plt_s390<size>::add_local_ifunc_entry(Global_symbol_table* symtab,
                                                  Output_layout* layout, Relobj* object,
                                                  unsigned int index)
{
  const uint64_t word = size / 8;
  uint64_t plt_offset;
  uint64_t got_offset;
  Output_data* od;
  if (this->update_)
    {
      const int64_t off = this->free_list_.allocate(S390_plt::entry_size, S390_plt::entry_size, 0);
      if (off == -1)
        report_update_failure(_("out of patch space (PLT); relink with --incremental-full"));
      plt_offset = static_cast<uint64_t>(off);
      got_offset = (plt_offset / S390_plt::entry_size + 2) * word;
      od = this->got_plt_;
    }
  else
    {
      plt_offset = S390_plt::entry_size * static_cast<uint64_t>(this->ifunc_count_);
      // got_irelative's current size equals ifunc_count_ words, the same counter global IFUNC
      // entries advance.
      got_offset = this->got_irelative_->current_data_size();
      ++this->ifunc_count_;
      this->got_irelative_->set_current_data_size(got_offset + word);
      od = this->got_irelative_;
    }
  this->rela_irelative(symtab, layout)->add_local_symbolless(object, index, elf::R_390_IRELATIVE,
                                                             od, got_offset, 0);
  // In a normal link the result is relative to the IFUNC area, which address_for_local adds back;
  // in an update it is a table offset.
  return static_cast<unsigned int>(plt_offset);
}

template<int size>
uint64_t
Output_data_plt_s390<size>::address_for_global(const Global_symbol* gsym) const
{
  if (!gsym->has_plt_offset())
    quarn_unreachable();
  uint64_t offset = gsym->plt_offset();
  // Update offsets already index the whole table; only IFUNC offsets from a normal link are
  // area-relative.
  if (!this->update_ && takes_ifunc_entry(gsym))
    offset += this->ifunc_area_offset();
  return this->address() + offset;
}

template<int size>
uint64_t
Output_data_plt_s390<size>::address_for_local(const Relobj* object, unsigned int index) const
{
  uint64_t offset = object->local_plt_offset(index);
  if (!this->update_)
    offset += this->ifunc_area_offset();
  return this->address() + offset;
}

template<int size>
void
Output_data_plt_s390<size>::add_unwind_info(Output_layout* layout)
{
  layout->add_plt_unwind_info(this, S390_plt::cie(size), S390_plt::cie_size(size),
                              S390_plt::fde(), S390_plt::fde_size);
}

template<int size>
void
Output_data_plt_s390<size>::set_final_data_size()
{
  // In an update, ifunc_count_ stays 0, so this gives the size the update constructor set.
  this->set_data_size(S390_plt::entry_size
                      * (static_cast<uint64_t>(this->count_) + this->ifunc_count_ + 1));
}

template<int size>
void
Output_data_plt_s390<size>::do_adjust_output_section(Output_section* os)
{
  // Records entry_size as the section's per-entry size.
  os->note_entry_size(S390_plt::entry_size);
}

template<int size>
void
Output_data_plt_s390<size>::do_print_to_mapfile(Map_file* mapfile) const
{
  mapfile->print_data_line(this, _("** PLT"));
}

template<int size>
void
Output_data_plt_s390<size>::do_write(Mapped_output_file* file)
{
  const uint64_t word = size / 8;
  // One Rela record is three words: 12 bytes in 32-bit output, 24 in 64-bit.
  const uint64_t rel_size = 3 * word;
  const bool update = this->update_;
  const uint64_t plt_size = this->data_size();
  const uint64_t got_plt_size = this->got_plt_->data_size();
  const uint64_t got_size = got_plt_size + this->got_irelative_->data_size();
  // got_view below spans got_plt_ and got_irelative_ as one buffer, so in a normal link the second
  // must start where the first ends. In an update, got_irelative has size 0.
  if (!update && this->got_irelative_->offset() != this->got_plt_->offset() + static_cast<int64_t>(got_plt_size))
    quarn_unreachable();

  unsigned char* view = file->get_output_view(this->offset(), static_cast<int64_t>(plt_size));
  unsigned char* got_view = file->get_output_view(this->got_plt_->offset(),
                                                  static_cast<int64_t>(got_size));
  const uint64_t plt = this->address();
  const uint64_t got = this->got_plt_->address();
  const bool pic = output_is_pic();

  S390_plt::first_entry(size, pic, view, plt, got);
  const uint64_t entries = this->count_ + this->ifunc_count_;
  uint64_t got_written = S390_plt::reserved_got_words * word;
  for (uint64_t k = 1; k <= entries; ++k)
    {
      const uint64_t offset = S390_plt::entry_size * k;
      // In a normal link, entry k's record is the (k - 1)th; for example, 64-bit k = 3 gives r =
      // 48.
      uint64_t r = (k - 1) * rel_size;
      if (update)
        r = this->slot_relocs_[k] == -1U ? 0 : this->slot_relocs_[k] * rel_size;
      // Ordinary entries are followed by IFUNC entries, and their GOT words in got_irelative
      // continue the same index.
      const uint64_t g = (k + 2) * word;
      S390_plt::entry(size, pic, view + offset, plt, offset, got, g, r);
      // Each GOT word starts out pointing 12 (32-bit) or 14 (64-bit) bytes into its own entry.
      // Until the word is changed, a call through it runs the rest of that entry.
      elf::Swap<size, true>::writeval(
          got_view + g, static_cast<typename elf::Elf_types<size>::Elf_Addr>(
                            plt + offset + (size == 64 ? 14 : 12)));
      got_written += word;
    }
  // Every entry and every GOT word past the reserved ones must have been written exactly once.
  if (S390_plt::entry_size * (entries + 1) != plt_size || got_written != got_size)
    quarn_unreachable();
  file->write_output_view(this->offset(), static_cast<int64_t>(plt_size), view);
  file->write_output_view(this->got_plt_->offset(), static_cast<int64_t>(got_size), got_view);
}

// Explicit instantiations for 32-bit and 64-bit output.
template class Output_data_got_plt_s390<32>;
template class Output_data_got_plt_s390<64>;
template class Output_data_plt_s390<32>;
template class Output_data_plt_s390<64>;

} // namespace quarn
