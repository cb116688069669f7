/*
 * Builds the TILE-Gx PLT section and fills its .got.plt words: entries are handed out as symbols
 * need them, each paired with a GOT word and a dynamic relocation, and the bytes are written only
 * once the layout has fixed addresses. Output_data_plt_tilegx counts ordinary entries (count_) and
 * IFUNC entries (irelative_count_) separately. Ordinary entries sit after the header entry and
 * IFUNC entries after all ordinary ones, so IFUNC offsets are kept relative to their own block and
 * the address functions add the ordinary block's size. In an incremental update init_for_update
 * fixes the size, and add_entry takes slots from a free list instead of appending. do_write passes
 * both output views to Tilegx_plt::write, which copies the templates and patches in PC-relative
 * displacements.
 */
#include "linker/reloc/dynamic-reloc-sections.h"
#include "linker/targets/tilegx/tilegx-plt.h"

#include <cstring>

#include "linker/core/errors.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/layout/mapfile.h"
#include "linker/output/output-file.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/tilegx/tilegx-reloc.h"

namespace quarn
{

namespace
{

// The header saves the entry's index and jumps to the dynamic linker
// through the first .got.plt words; 24 bytes, then 16 zero bytes.
const unsigned char plt_header_32[24] = {
  0x00, 0x30, 0x48, 0x51, 0x6e, 0x23, 0x58, 0x18, 0x00, 0x30, 0xbc, 0x35,
  0x00, 0x40, 0xde, 0x9c, 0xff, 0xaf, 0x30, 0x40, 0x60, 0x73, 0x6a, 0x28,
};
// write chooses between the 32-bit and 64-bit templates by the output size; only the first 24
// bytes of the header entry come from a template.
const unsigned char plt_header_64[24] = {
  0x00, 0x30, 0x48, 0x51, 0x6e, 0x43, 0xa0, 0x18, 0x00, 0x30, 0xbc, 0x35,
  0x00, 0x40, 0xde, 0x9e, 0xff, 0xaf, 0x30, 0x40, 0x60, 0x73, 0x6a, 0x28,
};

// An entry: PC-relative load of its .got.plt word and of .got.plt itself,
// then the jump; the index for the header in the last bundle.
const unsigned char plt_entry_32[40] = {
  0xdc, 0x0f, 0x00, 0x10, 0x0d, 0xf0, 0x6a, 0x28, 0xdb, 0x0f, 0x00, 0x10, 0x8e, 0x03,
  0x00, 0x38, 0x9c, 0xc6, 0x0d, 0xd0, 0x6d, 0x03, 0x00, 0x38, 0x9b, 0xb6, 0xc5, 0xad,
  0xff, 0x57, 0xe0, 0x8c, 0xdd, 0x0f, 0x00, 0x70, 0x80, 0x73, 0x6a, 0x28,
};
const unsigned char plt_entry_64[40] = {
  0xdc, 0x0f, 0x00, 0x10, 0x0d, 0xf0, 0x6a, 0x28, 0xdb, 0x0f, 0x00, 0x10, 0x8e, 0x03,
  0x00, 0x38, 0x9c, 0xc6, 0x0d, 0xd0, 0x6d, 0x03, 0x00, 0x38, 0x9b, 0xb6, 0xc5, 0xad,
  0xff, 0x57, 0xe0, 0x8e, 0xdd, 0x0f, 0x00, 0x70, 0x80, 0x73, 0x6a, 0x28,
};

// Bit positions of the 16-bit immediate in the X0 and X1 slots of a bundle; write passes them to
// tilegx_put_imm16.
const unsigned int x0 = elf::TILEGX_X0_IMM16_SHIFT;
const unsigned int x1 = elf::TILEGX_X1_IMM16_SHIFT;

// True for a symbol defined by a regular object in this link, that is, neither undefined nor taken
// from a shared library; takes_irelative_entry requires this.
bool
defined_here(const Global_symbol* gsym)
{ return !gsym->is_undefined() && !gsym->is_from_dynobj(); }

} // namespace

// Tilegx_plt.

template<int size, bool big_endian>
bool
Tilegx_plt::write(unsigned char* plt, unsigned char* got_plt, uint64_t plt_address,
                  uint64_t got_plt_address, unsigned int n)
{
  // Word stores one address-sized value in the output's byte order, so every .got.plt word is size
  // / 8 bytes.
  typedef elf::Swap<size, big_endian> Word;
  const unsigned int word = size / 8;
  const unsigned int esize = elf::TILEGX_PLT_ENTRY_SIZE;
  // The header template fills 24 bytes and the rest of the first entry is zeroed, so the header
  // occupies exactly one entry slot.
  std::memcpy(plt, size == 64 ? plt_header_64 : plt_header_32, 24);
  std::memset(plt + 24, 0, esize - 24);
  // Words 0 and 1 are reserved, holding all ones and zero; entry i uses word i + 2.
  Word::writeval(got_plt, static_cast<typename elf::Elf_types<size>::Elf_Addr>(-1));
  Word::writeval(got_plt + word, 0);
  bool fits = true;
  for (unsigned int i = 0; i < n; ++i)
    {
      // Entry i sits one slot past the header. For example, with 40-byte entries, i = 0 is at
      // offset 40 and i = 2 at 120.
      unsigned char* e = plt + esize * (i + 1);
      std::memcpy(e, size == 64 ? plt_entry_64 : plt_entry_32, esize);
      // Displacements are measured from 8 bytes into the entry, just past its first bundle.
      // Example: plt_address 0x10000, got_plt_address 0x20000, 64-bit, i = 0 gives after_first
      // 0x10030, w 0x20010, b 0xffe0 and d 0xffd0.
      const uint64_t after_first = plt_address + esize * (i + 1) + 8;
      const uint64_t w = got_plt_address + word * (2 + static_cast<uint64_t>(i));
      const uint64_t b = w - after_first;
      const uint64_t d = got_plt_address - after_first;
      // Each displacement is split into two 16-bit halves, so it must fit a signed 32-bit value.
      // Once one entry fails, fits stays false, but the loop still writes every entry.
      fits = fits && tilegx_fits_signed(static_cast<int64_t>(b), 32)
             && tilegx_fits_signed(static_cast<int64_t>(d), 32);
      // The high half of b goes into X0 of bundle 0 and its low half into X1 of bundle 1. The high
      // half of d goes into X0 of bundle 1 and its low half into X1 of bundle 2. The index i goes
      // into X0 of the last bundle, at 32. tilegx_put_imm16 keeps only 16 bits, so b >> 16
      // supplies bits 16 to 31.
      tilegx_put_imm16<big_endian>(e, x0, b >> 16);
      tilegx_put_imm16<big_endian>(e + 8, x1, b);
      tilegx_put_imm16<big_endian>(e + 8, x0, d >> 16);
      tilegx_put_imm16<big_endian>(e + 16, x1, d);
      tilegx_put_imm16<big_endian>(e + 32, x0, i);
      // Every entry's word starts out holding the address of the PLT itself, which is where the
      // header sits.
      Word::writeval(got_plt + word * (2 + i),
                     static_cast<typename elf::Elf_types<size>::Elf_Addr>(plt_address));
    }
  // N covers ordinary and IFUNC entries alike (do_write passes both counts), so IFUNC words are
  // written straight after the ordinary words.
  return fits;
}

// Output_data_plt_tilegx.

template<int size, bool big_endian>
Output_data_plt_tilegx<size, big_endian>::Output_data_plt_tilegx(
    Output_layout* layout, Output_data_space* got_plt, Output_data_space* got_irelative)
  : Output_section_data(64), layout_(layout), rel_(nullptr), irelative_rel_(nullptr),
    got_plt_(got_plt), got_irelative_(got_irelative), count_(0), irelative_count_(0)
{
  // The .rela.plt section is created here and always registered. The IFUNC relocation section is
  // made only through rela_irelative.
  this->rel_ = new Reloc_section(false);
  layout->add_data_to_section(".rela.plt", elf::SHT_RELA, elf::SHF_ALLOC, this->rel_,
                              PLACE_PLT_RELOCS, false);
}

// Sets the table to COUNT entries plus the header, all free except the header. For example, count
// 3 gives 160 bytes with [40, 160) free, so allocate can never return offset 0.
template<int size, bool big_endian>
void
Output_data_plt_tilegx<size, big_endian>::init_for_update(unsigned int count)
{
  // count_ stays at the old link's total, so address_for_global still finds the IFUNC block after
  // it.
  this->count_ = count;
  const uint64_t bytes = entry_size * (static_cast<uint64_t>(count) + 1);
  this->set_data_size(bytes);
  this->mark_data_size_fixed();
  this->free_list_.init(static_cast<int64_t>(bytes), false);
  this->free_list_.remove(0, entry_size);
}

// An IFUNC symbol defined in this link and not preemptible gets an IRELATIVE entry. Every other
// symbol gets an ordinary entry with a JMP_SLOT relocation.
template<int size, bool big_endian>
bool
Output_data_plt_tilegx<size, big_endian>::takes_irelative_entry(const Global_symbol* gsym)
{
  return gsym->type() == elf::STT_GNU_IFUNC && defined_here(gsym) && !gsym->is_preemptible();
}

// Passes the address of irelative_rel_ so the helper can set it; has_irelative_relocs reports
// whether it is now non-null.
template<int size, bool big_endian>
typename Output_data_plt_tilegx<size, big_endian>::Reloc_section*
Output_data_plt_tilegx<size, big_endian>::rela_irelative(Global_symbol_table* symtab,
                                                         Output_layout* layout)
{ return make_plt_irelative_section(symtab, layout, this->rel_, &this->irelative_rel_); }

// A symbol may get at most one entry. The offset set here is relative to the table for ordinary
// symbols and relative to the IFUNC block for IRELATIVE ones.
template<int size, bool big_endian>
void
Output_data_plt_tilegx<size, big_endian>::add_entry(Global_symbol_table* symtab,
                                                    Output_layout* layout, Global_symbol* gsym)
{
  // Callers must check has_plt_offset first, because a second entry for the same symbol would be a
  // logic error.
  if (gsym->has_plt_offset())
    quarn_unreachable();
  const unsigned int word = size / 8;
  const bool irelative = takes_irelative_entry(gsym);
  unsigned int plt_offset;
  unsigned int got_offset;
  if (this->is_data_size_fixed())
    {
      // An update: the table keeps its size; the entry takes a free slot.
      // The free ranges are whole entries, so first fit at bundle
      // alignment lands on an entry (the list aligns to powers of two).
      const int64_t at = this->free_list_.allocate(entry_size, 8, 0);
      // A result of -1 means no free slot of entry size is left.
      if (at == -1)
        report_update_failure(_("out of patch space (PLT); relink with --incremental-full"));
      plt_offset = static_cast<unsigned int>(at);
      // An ordinary slot k (offset / entry_size, at least 1 since the header is taken) uses word k
      // + 1. For example, offset 80 is k = 2, which is word 3, at byte 24 in a 64-bit output.
      got_offset = irelative ? word * (plt_offset / entry_size - 1)
                             : word * (plt_offset / entry_size + 1);
    }
  else
    {
      // Fresh link: IFUNC words go into their own area and ordinary words into .got.plt, each
      // appended in entry order.
      Output_data_space* area = irelative ? this->got_irelative_ : this->got_plt_;
      if (irelative)
        {
          // IFUNC offsets start at 0 within their block. address_for_global adds the ordinary
          // block's size later, once count_ is final.
          plt_offset = entry_size * this->irelative_count_;
          got_offset = word * this->irelative_count_;
          ++this->irelative_count_;
        }
      else
        {
          // With count_ = 0 the entry is at offset 40 (just after the header) and its word at 2 *
          // word, just past the two reserved words.
          plt_offset = entry_size * (this->count_ + 1);
          got_offset = word * (this->count_ + 2);
          ++this->count_;
        }
      // The area must have grown exactly in step with the entries, so the new word is appended at
      // the offset just computed.
      if (area->current_data_size() != got_offset)
        quarn_unreachable();
      area->set_current_data_size(got_offset + word);
    }
  gsym->set_plt_offset(plt_offset);
  // The dynamic relocation is placed on the GOT word, not on the PLT entry.
  this->add_relocation(symtab, layout, gsym, got_offset);
}

// Local IFUNC entries share irelative_count_ with global IRELATIVE ones, so both kinds are mixed
// in one block; the return value is relative to that block.
template<int size, bool big_endian>
unsigned int
Output_data_plt_tilegx<size, big_endian>::add_local_ifunc_entry(unsigned int* got_offset)
{
  const unsigned int word = size / 8;
  const unsigned int plt_offset = entry_size * this->irelative_count_;
  *got_offset = word * this->irelative_count_;
  ++this->irelative_count_;
  if (this->got_irelative_->current_data_size() != *got_offset)
    quarn_unreachable();
  this->got_irelative_->set_current_data_size(*got_offset + word);
  return plt_offset;
}

// IRELATIVE relocations name no symbol and sit in the IFUNC GOT area. JMP_SLOT relocations name
// the symbol, so that symbol must be in the dynamic symbol table.
template<int size, bool big_endian>
void
Output_data_plt_tilegx<size, big_endian>::add_relocation(Global_symbol_table* symtab,
                                                         Output_layout* layout,
                                                         Global_symbol* gsym,
                                                         unsigned int got_offset)
{
  if (takes_irelative_entry(gsym))
    {
      this->rela_irelative(symtab, layout)->add_global_symbolless(
          gsym, elf::R_TILEGX_IRELATIVE, this->got_irelative_, got_offset, 0);
      return;
    }
  gsym->set_dynsym_required();
  this->rel_->add_global(gsym, elf::R_TILEGX_JMP_SLOT, this->got_plt_, got_offset, 0);
}

// Valid only after addresses are assigned. Example: count_ = 2 and an IFUNC entry at block offset
// 0 give address() + 120.
template<int size, bool big_endian>
uint64_t
Output_data_plt_tilegx<size, big_endian>::address_for_global(const Global_symbol* gsym) const
{
  if (!gsym->has_plt_offset() || !this->is_address_valid())
    quarn_unreachable();
  uint64_t at = this->address() + gsym->plt_offset();
  if (takes_irelative_entry(gsym))
    at += entry_size * (static_cast<uint64_t>(this->count_) + 1);
  return at;
}

// The object's local PLT offset is relative to the IFUNC block, so the header and all ordinary
// entries are skipped first.
template<int size, bool big_endian>
uint64_t
Output_data_plt_tilegx<size, big_endian>::address_for_local(const Relobj* object,
                                                            unsigned int index) const
{
  return this->address() + entry_size * (static_cast<uint64_t>(this->count_) + 1)
         + object->local_plt_offset(index);
}

// The final size is the header plus every entry. For example, 2 ordinary and 1 IFUNC entry give 4
// * 40 = 160 bytes.
template<int size, bool big_endian>
void
Output_data_plt_tilegx<size, big_endian>::set_final_data_size()
{
  this->set_data_size(entry_size
                      * (static_cast<uint64_t>(this->count_) + this->irelative_count_ + 1));
}

template<int size, bool big_endian>
void
Output_data_plt_tilegx<size, big_endian>::do_adjust_output_section(Output_section* os)
{
  os->set_entsize(entry_size);
}

template<int size, bool big_endian>
void
Output_data_plt_tilegx<size, big_endian>::do_print_to_mapfile(Map_file* mapfile) const
{
  mapfile->print_data_line(this, _("** PLT"));
}

// Writes the whole table in one pass through Tilegx_plt::write, with one view over the PLT and one
// over both GOT areas.
template<int size, bool big_endian>
void
Output_data_plt_tilegx<size, big_endian>::do_write(Mapped_output_file* file)
{
  const unsigned int word = size / 8;
  const unsigned int n = this->count_ + this->irelative_count_;
  const uint64_t plt_size = this->data_size();
  // The section size must match the counts exactly, or write would run past the view.
  if (plt_size != entry_size * (static_cast<uint64_t>(n) + 1))
    quarn_unreachable();
  const uint64_t got_size = this->got_plt_->data_size() + this->got_irelative_->data_size();
  // Outside an update the IFUNC words follow the PLT's words in the file,
  // so one view holds them all.
  if (!this->is_data_size_fixed()
      && this->got_irelative_->offset() != this->got_plt_->offset()
                                              + static_cast<int64_t>(this->got_plt_->data_size()))
    quarn_unreachable();
  // The GOT view must hold the two reserved words plus one word per entry.
  if (got_size < word * (static_cast<uint64_t>(n) + 2))
    quarn_unreachable();

  const int64_t plt_off = this->offset();
  const int64_t got_off = this->got_plt_->offset();
  unsigned char* pview = file->get_output_view(plt_off, static_cast<int64_t>(plt_size));
  unsigned char* gview = file->get_output_view(got_off, static_cast<int64_t>(got_size));
  // An out-of-range displacement is reported as an error, but the bytes are still written to the
  // file.
  if (!Tilegx_plt::write<size, big_endian>(pview, gview, this->address(),
                                           this->got_plt_->address(), n))
    report_error(_("PLT entry cannot reach its .got.plt word: the distance is beyond 32 bits"));
  file->write_output_view(plt_off, static_cast<int64_t>(plt_size), pview);
  file->write_output_view(got_off, static_cast<int64_t>(got_size), gview);
}

// Instantiates the table and its writer for both address sizes and both byte orders.
#define INSTANTIATE(size, big_endian)                                                          \
  template class Output_data_plt_tilegx<size, big_endian>;                                    \
  template bool Tilegx_plt::write<size, big_endian>(unsigned char*, unsigned char*, uint64_t, \
                                                    uint64_t, unsigned int);
INSTANTIATE(32, false)
INSTANTIATE(32, true)
INSTANTIATE(64, false)
INSTANTIATE(64, true)
#undef INSTANTIATE

} // namespace quarn
