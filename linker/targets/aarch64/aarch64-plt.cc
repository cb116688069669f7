// The AArch64 GOT and PLT: the .got's first word, the lazy-binding and
// IRELATIVE entries, the TLS-descriptor trampoline and the .got.plt words
// they load.
#include <cstring>

#include "elf/swap.h"
#include "linker/core/errors.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/layout/mapfile.h"
#include "linker/output/output-file.h"
#include "linker/reloc/dynamic-reloc-sections.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/aarch64/aarch64.h"

namespace quarn
{

namespace
{

// Low 12 bits of A, which is its offset inside a 4 KiB page. ADRP supplies only the page, so each
// load, add and entry uses these bits to finish the address. For example, 0x12345678 gives 0x678.
uint32_t
lo12(uint64_t a)
{ return static_cast<uint32_t>(a & 0xfff); }

// The immediate of a W-byte load from the low 12 bits of A.
uint32_t
load_off(uint64_t a, int w)
{ return (lo12(a) / static_cast<uint32_t>(w)) << 10; }

// The unscaled ADD immediate sits at bit 10. Unlike load_off it is not divided by the access
// width, so an A of 0x...678 puts 0x678 into the field.
uint32_t
add_imm(uint64_t a)
{ return lo12(a) << 10; }

// Pads the first entry and the TLS-descriptor entry to eight words (32 bytes), the size
// set_final_data_size reserves for each.
const uint32_t nop = 0xd503201f;

} // namespace

uint32_t
AArch64_plt_words::adrp(uint64_t target, uint64_t place)
{
  // Page distance from PLACE to TARGET, with both rounded down to 4 KiB. For example, target
  // 0x12345678 and place 0x12300004 give (0x12345000 - 0x12300000) >> 12 = 0x45. The signed cast
  // keeps a target below the place negative.
  const int64_t pages = (static_cast<int64_t>(target & ~uint64_t(0xfff))
                         - static_cast<int64_t>(place & ~uint64_t(0xfff))) >> 12;
  // Only 21 bits of the page count fit the instruction; two's complement carries the sign in the
  // top bit.
  const uint32_t imm = static_cast<uint32_t>(pages) & 0x1fffff;
  // The low two bits go to bits 29-30 and the remaining nineteen to bits 5-23. For 0x45, that is 1
  // << 29 and 0x11 << 5.
  return ((imm & 3) << 29) | ((imm >> 2) << 5);
}

void
AArch64_plt_words::first_entry(int w, uint64_t got_plt, uint64_t plt, uint32_t words[8])
{
  // The third .got.plt word, index 2, so got_plt + 16 for 8-byte words or got_plt + 8 for 4-byte
  // words.
  const uint64_t target = got_plt + 2 * static_cast<uint64_t>(w);
  words[0] = 0xa9bf7bf0;  // stp x16, x30, [sp, #-16]!
  // The ADRP is the second instruction, so its page is reckoned from plt + 4, not from plt.
  words[1] = 0x90000010 | adrp(target, plt + 4);
  // W picks the 8-byte or 4-byte load form, and load_off scales the low bits to match. TARGET must
  // be a multiple of W, or the division drops its low bits.
  words[2] = (w == 8 ? 0xf9400211 : 0xb9400211) | load_off(target, w);
  words[3] = (w == 8 ? 0x91000210 : 0x11000210) | add_imm(target);
  words[4] = 0xd61f0220;  // br x17
  words[5] = nop;
  words[6] = nop;
  words[7] = nop;
}

// A 16-byte stub: the page of SLOT, a W-byte load from it, an add of its low bits, then a branch.
// The ADRP is the first word, so it is reckoned from ENTRY itself.
void
AArch64_plt_words::entry(int w, uint64_t slot, uint64_t entry, uint32_t words[4])
{
  words[0] = 0x90000010 | adrp(slot, entry);
  words[1] = (w == 8 ? 0xf9400211 : 0xb9400211) | load_off(slot, w);
  words[2] = (w == 8 ? 0x91000210 : 0x11000210) | add_imm(slot);
  words[3] = 0xd61f0220;
}

void
AArch64_plt_words::tlsdesc_entry(int w, uint64_t got_plt, uint64_t tlsdesc_got, uint64_t entry,
                                 uint32_t words[8])
{
  words[0] = 0xa9bf0fe2;  // stp x2, x3, [sp, #-16]!
  // Two page computations, one for the TLS-descriptor GOT word and one for .got.plt. They sit at
  // entry + 4 and entry + 8, and each is reckoned from its own address.
  words[1] = 0x90000002 | adrp(tlsdesc_got, entry + 4);
  words[2] = 0x90000003 | adrp(got_plt, entry + 8);
  // The load takes the low bits of tlsdesc_got, while the add uses the low bits of got_plt. This
  // pairs each with the ADRP that built its page.
  words[3] = (w == 8 ? 0xf9400042 : 0xb9400042) | load_off(tlsdesc_got, w);
  words[4] = (w == 8 ? 0x91000063 : 0x11000063) | add_imm(got_plt);
  words[5] = 0xd61f0040;  // br x2
  words[6] = nop;
  words[7] = nop;
}

// Output_data_got_aarch64.

template<int size, bool big_endian>
void
Output_data_got_aarch64<size, big_endian>::do_write(Mapped_output_file* file)
{
  // Bytes per GOT word: 8 for 64-bit output, 4 for 32-bit.
  const unsigned int w = size / 8;
  if (this->data_size() < w)
    quarn_unreachable();
  // The base writer fills every GOT entry first. The first word is then overwritten below, so this
  // order must hold.
  Output_data_got<size, big_endian>::do_write(file);
  unsigned char* view = file->get_output_view(this->offset(), w);
  const Output_section* dynamic = this->layout_->dynamic_section();
  // The first GOT word gets the dynamic section's address, or 0 when the link has no dynamic
  // section.
  elf::Swap<size, big_endian>::writeval(
      view, static_cast<typename elf::Elf_types<size>::Elf_Addr>(
                dynamic == nullptr ? 0 : dynamic->address()));
  file->write_output_view(this->offset(), w, view);
}

// Output_data_plt_aarch64.

template<int size, bool big_endian>
Output_data_plt_aarch64<size, big_endian>::Output_data_plt_aarch64(
    Output_layout* layout, Got* got, Output_data_space* got_plt,
    Output_data_space* got_irelative)
  : Output_section_data(word_size), rel_(nullptr), tlsdesc_rel_(nullptr),
    irelative_rel_(nullptr), got_(got), got_plt_(got_plt), got_irelative_(got_irelative),
    count_(0), irelative_count_(0), tlsdesc_got_offset_(-1U)
{
  // Jump-slot relocations are created with the PLT itself and placed first in .rela.plt. The
  // TLS-descriptor and IRELATIVE sections are added to the same output section later, so they
  // follow.
  this->rel_ = new Reloc_section(false);
  layout->add_data_to_section(".rela.plt", elf::SHT_RELA, elf::SHF_ALLOC, this->rel_,
                              PLACE_PLT_RELOCS, false);
}

template<int size, bool big_endian>
typename Output_data_plt_aarch64<size, big_endian>::Reloc_section*
Output_data_plt_aarch64<size, big_endian>::rela_tlsdesc(Output_layout* layout)
{
  // Made on first request only; later calls return the same section.
  if (this->tlsdesc_rel_ == nullptr)
    {
      this->tlsdesc_rel_ = new Reloc_section(false);
      Output_section* os = layout->add_data_to_section(".rela.plt", elf::SHT_RELA,
                                                       elf::SHF_ALLOC, this->tlsdesc_rel_,
                                                       PLACE_PLT_RELOCS, false);
      // TLS-descriptor relocations must share the output section of the jump slots. Otherwise the
      // order of relocations in .rela.plt would not hold.
      if (os != this->rel_->output_section())
        quarn_unreachable();
    }
  return this->tlsdesc_rel_;
}

template<int size, bool big_endian>
typename Output_data_plt_aarch64<size, big_endian>::Reloc_section*
Output_data_plt_aarch64<size, big_endian>::rela_irelative(Global_symbol_table* symtab,
                                                          Output_layout* layout)
{
  // Jump slots, then TLS descriptors, then IRELATIVE relocations.
  if (this->irelative_rel_ == nullptr)
    this->rela_tlsdesc(layout);
  // Making the TLS-descriptor section first, when the IRELATIVE one does not yet exist, keeps the
  // TLS-descriptor relocations ahead of the IRELATIVE ones in .rela.plt.
  return make_plt_irelative_section(symtab, layout, this->rel_, &this->irelative_rel_);
}

template<int size, bool big_endian>
bool
Output_data_plt_aarch64<size, big_endian>::takes_irelative_entry(const Global_symbol* gsym)
{
  // A GNU IFUNC defined in a regular object of this link and not preemptible is resolved by an
  // IRELATIVE relocation. It needs no dynamic-symbol lookup.
  return (gsym->type() == elf::STT_GNU_IFUNC && !gsym->is_undefined()
          && !gsym->is_from_dynobj() && !gsym->is_preemptible());
}

template<int size, bool big_endian>
void
Output_data_plt_aarch64<size, big_endian>::add_entry(Global_symbol_table* symtab,
                                                     Output_layout* layout, Global_symbol* gsym)
{
  // Each symbol receives at most one PLT entry; a second call for it is unreachable.
  if (gsym->has_plt_offset())
    quarn_unreachable();
  if (takes_irelative_entry(gsym))
    {
      // j counts IRELATIVE entries from 0. The slot is the next word at the end of .got.irelative,
      // which grows by one word.
      const unsigned int j = this->irelative_count_++;
      const uint64_t slot = this->got_irelative_->current_data_size();
      this->got_irelative_->set_current_data_size(slot + word_size);
      // This offset is relative to the start of the IRELATIVE block, not the PLT.
      // global_entry_address adds the block's base later, since the number of regular entries is
      // not yet final.
      gsym->set_plt_offset(16 * j);
      this->rela_irelative(symtab, layout)
          ->add_global_symbolless(gsym, elf::R_AARCH64_IRELATIVE, this->got_irelative_, slot, 0);
    }
  else
    {
      const unsigned int i = this->count_++;
      const uint64_t slot = this->got_plt_->current_data_size();
      this->got_plt_->set_current_data_size(slot + word_size);
      // Regular entries follow the 32-byte first entry. For example, the third, with i = 2, sits
      // at 32 + 32 = 64.
      gsym->set_plt_offset(32 + 16 * i);
      // A jump slot is resolved by symbol, so the symbol must be in the dynamic symbol table.
      gsym->set_dynsym_required();
      this->rel_->add_global(gsym, elf::R_AARCH64_JUMP_SLOT, this->got_plt_, slot, 0);
    }
}

template<int size, bool big_endian>
unsigned int
Output_data_plt_aarch64<size, big_endian>::add_local_ifunc_entry(Global_symbol_table* symtab,
                                                                 Output_layout* layout,
                                                                 Relobj* object,
                                                                 unsigned int index)
{
  // Same allocation as the IRELATIVE branch of add_entry, but for a local IFUNC. The returned
  // block-relative offset is what local_entry_address later reads back through local_plt_offset.
  const unsigned int j = this->irelative_count_++;
  const uint64_t slot = this->got_irelative_->current_data_size();
  this->got_irelative_->set_current_data_size(slot + word_size);
  this->rela_irelative(symtab, layout)
      ->add_local_symbolless(object, index, elf::R_AARCH64_IRELATIVE, this->got_irelative_, slot,
                             0);
  return 16 * j;
}

template<int size, bool big_endian>
uint64_t
Output_data_plt_aarch64<size, big_endian>::global_entry_address(const Global_symbol* gsym) const
{
  if (!gsym->has_plt_offset())
    quarn_unreachable();
  // IRELATIVE entries sit after all regular ones. For example, with count_ = 3 and an offset of
  // 16, the result is plt + 32 + 48 + 16 = plt + 96. The count is read at call time, so the result
  // is final only once every regular entry is added.
  const uint64_t irelative_base = takes_irelative_entry(gsym) ? 32 + 16 * this->count_ : 0;
  return this->address() + irelative_base + gsym->plt_offset();
}

template<int size, bool big_endian>
uint64_t
Output_data_plt_aarch64<size, big_endian>::local_entry_address(const Relobj* object,
                                                               unsigned int index) const
{
  // Local PLT entries are all IRELATIVE, so the block base is always added.
  return this->address() + 32 + 16 * static_cast<uint64_t>(this->count_)
         + object->local_plt_offset(index);
}

template<int size, bool big_endian>
void
Output_data_plt_aarch64<size, big_endian>::set_final_data_size()
{
  // 32 bytes of first entry, 16 per entry, and 32 more for the TLS-descriptor trampoline. For
  // example, five entries with the trampoline give 32 + 80 + 32 = 144.
  this->set_data_size(32 + 16 * static_cast<uint64_t>(this->entry_count())
                      + (this->has_tlsdesc_entry() ? 32 : 0));
}

template<int size, bool big_endian>
void
Output_data_plt_aarch64<size, big_endian>::do_adjust_output_section(Output_section* os)
{
  os->note_entry_size(16);
}

template<int size, bool big_endian>
void
Output_data_plt_aarch64<size, big_endian>::do_print_to_mapfile(Map_file* mapfile) const
{
  mapfile->print_data_line(this, _("** PLT"));
}

template<int size, bool big_endian>
void
Output_data_plt_aarch64<size, big_endian>::do_write(Mapped_output_file* file)
{
  const uint64_t plt_size = this->data_size();
  unsigned char* const oview = file->get_output_view(this->offset(),
                                                     static_cast<int64_t>(plt_size));
  const uint64_t got_plt_size = this->got_plt_->data_size();
  const uint64_t got_irel_size = this->got_irelative_->data_size();
  // .got.irelative must begin exactly where .got.plt ends. One view then covers both, and the
  // loop's slot index runs from one into the other.
  if (this->got_irelative_->offset()
      != this->got_plt_->offset() + static_cast<int64_t>(got_plt_size))
    quarn_unreachable();
  unsigned char* const got_view
    = file->get_output_view(this->got_plt_->offset(),
                            static_cast<int64_t>(got_plt_size + got_irel_size));

  const int w = static_cast<int>(word_size);
  const uint64_t plt = this->address();
  const uint64_t got = this->got_plt_->address();
  // Instructions are little-endian whatever the data byte order.
  auto put = [](unsigned char* p, const uint32_t* words, unsigned int n) {
    for (unsigned int k = 0; k < n; ++k)
      elf::Swap<32, false>::writeval(p + 4 * k, words[k]);
  };

  uint32_t words[8];
  AArch64_plt_words::first_entry(w, got, plt, words);
  put(oview, words, 8);
  // The three words ahead of the first slot are zeroed here and never written again in this
  // function.
  std::memset(got_view, 0, 3 * word_size);

  const unsigned int total = this->entry_count();
  typedef typename elf::Elf_types<size>::Elf_Addr Addr;
  for (unsigned int i = 0; i < total; ++i)
    {
      // Entry i is at plt + 32 + 16*i. Its slot is word 3 + i of the combined view, so for 8-byte
      // words entry 0 uses got + 24.
      const uint64_t entry = plt + 32 + 16 * static_cast<uint64_t>(i);
      const uint64_t got_offset = 3 * word_size + word_size * static_cast<uint64_t>(i);
      AArch64_plt_words::entry(w, got + got_offset, entry, words);
      put(oview + 32 + 16 * static_cast<uint64_t>(i), words, 4);
      // Each slot starts out holding the PLT's address. Until the slot is changed, a jump through
      // entry i lands in the first entry.
      elf::Swap<size, big_endian>::writeval(got_view + got_offset, static_cast<Addr>(plt));
    }
  uint64_t written = 32 + 16 * static_cast<uint64_t>(total);
  if (this->has_tlsdesc_entry())
    {
      // The trampoline follows the last entry; its address is plt plus the bytes written so far.
      AArch64_plt_words::tlsdesc_entry(w, got, this->got_->address() + this->tlsdesc_got_offset_,
                                       plt + written, words);
      put(oview + written, words, 8);
      written += 32;
    }
  // Both the PLT and the words must match the sizes set earlier. For example, with 8-byte words
  // and four entries, the words must total 24 + 32 = 56 bytes.
  if (written != plt_size || 3 * word_size + word_size * total != got_plt_size + got_irel_size)
    quarn_unreachable();
  file->write_output_view(this->offset(), static_cast<int64_t>(plt_size), oview);
  file->write_output_view(this->got_plt_->offset(),
                          static_cast<int64_t>(got_plt_size + got_irel_size), got_view);
}

// One instantiation for each word size and byte order the target supports.
template class Output_data_got_aarch64<64, false>;
template class Output_data_got_aarch64<64, true>;
template class Output_data_got_aarch64<32, false>;
template class Output_data_got_aarch64<32, true>;
template class Output_data_plt_aarch64<64, false>;
template class Output_data_plt_aarch64<64, true>;
template class Output_data_plt_aarch64<32, false>;
template class Output_data_plt_aarch64<32, true>;

} // namespace quarn
