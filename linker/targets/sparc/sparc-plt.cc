/*
 * Lays out and writes the SPARC PLT and records its relocations. Sparc_plt holds the pure
 * geometry: slot_offset and data_size turn slot or entry counts into byte offsets, and write fills
 * a buffer with every entry. Output_data_plt_sparc hands out entries as symbols need them. A
 * regular entry gets its byte offset and a JMP_SLOT relocation at once, while an IFUNC entry gets
 * only an index, since its slot follows all regular entries. Once count_ is final,
 * emit_ifunc_plt_relocs and the address methods turn those indices into slots, set_final_data_size
 * sizes the section, and do_write emits it.
 */
#include "linker/reloc/dynamic-reloc-sections.h"
#include "linker/targets/sparc/sparc-plt.h"

#include <cstring>

#include "elf/sparc.h"
#include "elf/swap.h"
#include "linker/core/errors.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/layout/mapfile.h"
#include "linker/output/output-file.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/sparc/sparc-reloc.h"

namespace quarn
{

namespace
{

// Each far entry is six instruction words. Its 8-byte pointer word lives after the block, so a
// block takes 160 * 32 = 5120 bytes.
const unsigned int far_entry_size = 24;
const unsigned int far_block_size = 160 * (far_entry_size + 8);

} // namespace

// Sparc_plt.

uint64_t
Sparc_plt::slot_offset(int size, uint64_t slot)
{
  // A 32-bit table has only near entries of 12 bytes, so slot 5 lies at 60.
  if (size == 32)
    return 12 * slot;
  // far_start equals 32768 * 32, so the far area begins right where the near area ends.
  if (slot < near_slots)
    return 32 * slot;
  // Example: slot 32768 + 170 gives k 170, which is one full block and then entry 10, so the
  // offset is 0x100000 + 5120 + 240 = 1053936.
  const uint64_t k = slot - near_slots;
  return far_start + far_block_size * (k / far_block_entries)
         + far_entry_size * (k % far_block_entries);
}

// Unlike slot_offset, this counts a partial last block's pointer words with its entries, so the
// size ends after the last entry's pointer word.
uint64_t
Sparc_plt::data_size(int size, uint64_t n)
{
  // Example: two 32-bit entries make six slots, which is 72 bytes plus the trailing nop, 76.
  const uint64_t slots = n + reserved_slots;
  if (size == 32)
    // A nop follows the last entry.
    return 12 * slots + 4;
  if (slots <= near_slots)
    return 32 * slots;
  const uint64_t k = slots - near_slots;
  return far_start + far_block_size * (k / far_block_entries)
         + (far_entry_size + 8) * (k % far_block_entries);
}

void
Sparc_plt::write(int size, unsigned char* p, uint64_t n)
{
  const uint64_t slots = n + reserved_slots;
  // The reserved slots are written as zeros: 48 bytes in a 32-bit table and 128 in a 64-bit one.
  const unsigned int first = reserved_slots * entry_size(size);
  std::memset(p, 0, first);
  if (size == 32)
    {
      // sethi (. - .PLT0), %g1; ba,a .PLT0; nop
      for (uint64_t s = reserved_slots; s < slots; ++s)
        {
          // The sethi immediate is the entry's own offset. The branch at o + 4 goes back to offset
          // 0 by a word displacement; for slot 4, o is 48 and the displacement is -52 / 4 = -13 in
          // 22 bits.
          const uint32_t o = static_cast<uint32_t>(12 * s);
          sparc_set_word(p + o, 0x03000000 | o);
          sparc_set_word(p + o + 4, 0x30800000 | ((-(o + 4) >> 2) & 0x3fffff));
          sparc_set_word(p + o + 8, sparc_nop);
        }
      // The trailing nop is what data_size's extra 4 bytes cover.
      sparc_set_word(p + 12 * slots, sparc_nop);
      return;
    }
  // sethi (. - .PLT0), %g1; ba,a,pt %xcc, .PLT1; six nops
  for (uint64_t s = reserved_slots; s < slots && s < near_slots; ++s)
    {
      const uint32_t o = static_cast<uint32_t>(32 * s);
      sparc_set_word(p + o, 0x03000000 | o);
      // Here the branch targets offset 32, the second reserved entry. For slot 4, o is 128 and the
      // displacement is (32 - 132) / 4 = -25 in 19 bits.
      sparc_set_word(p + o + 4, 0x30680000 | (((32 - (o + 4)) >> 2) & 0x7ffff));
      for (int w = 2; w < 8; ++w)
        sparc_set_word(p + o + 4 * w, sparc_nop);
    }
  if (slots <= near_slots)
    return;
  // Far entries load their distance to .PLT0 from the pointer words that
  // follow their block.
  uint64_t left = slots - near_slots;
  for (uint64_t block = far_start; left != 0; block += far_block_size)
    {
      // m is the number of entries in this block. Only the last block can be partial, and its
      // pointer words then start right after its m entries.
      const uint64_t m = left < far_block_entries ? left : far_block_entries;
      for (uint64_t k = 0; k < m; ++k)
        {
          unsigned char* e = p + block + far_entry_size * k;
          const uint64_t entry = block + far_entry_size * k;
          sparc_set_word(e, 0x8a10000f);      // mov %o7, %g5
          sparc_set_word(e + 4, 0x40000002);  // call .+8
          sparc_set_word(e + 8, sparc_nop);
          // The low bits hold the distance from the call's address (entry + 4, which the call
          // leaves in %o7) to this entry's pointer word: 24m + 8k - (24k + 4) = 24m - 4 - 16k. For
          // a full block and k 0 this is 3836, the largest value it takes.
          sparc_set_word(e + 12, 0xc25be000 | static_cast<uint32_t>(far_entry_size * m - 4
                                                                    - 16 * k));
          sparc_set_word(e + 16, 0x83c3c001); // jmpl %o7 + %g1, %g1
          sparc_set_word(e + 20, 0x9e100005); // mov %g5, %o7
          const uint64_t slot = block + far_entry_size * m + 8 * k;
          // The distance from the call's address back to the table's start.
          elf::Swap<64, true>::writeval(p + slot, -(entry + 4));
        }
      left -= m;
    }
}

// Output_data_plt_sparc.

template<int size>
Output_data_plt_sparc<size>::Output_data_plt_sparc(Output_layout* layout)
  : Output_section_data(size / 8), rel_(nullptr), ifunc_rel_(nullptr), count_(0),
    ifunc_count_(0)
{
  // .rela.plt is created together with the PLT so that add_entry can append JMP_SLOT relocations
  // from the first entry on.
  this->rel_ = new Reloc_section(false);
  layout->add_data_to_section(".rela.plt", elf::SHT_RELA, elf::SHF_ALLOC, this->rel_,
                              PLACE_PLT_RELOCS, false);
}

template<int size>
bool
Output_data_plt_sparc<size>::takes_ifunc_entry(const Global_symbol* gsym)
{
  // Only IFUNC symbols defined in this output and not preemptible qualify. Every other symbol
  // takes a regular entry.
  return (gsym->type() == elf::STT_GNU_IFUNC && !gsym->is_undefined()
          && !gsym->is_from_dynobj() && !gsym->is_preemptible());
}

template<int size>
typename Output_data_plt_sparc<size>::Reloc_section*
Output_data_plt_sparc<size>::rela_ifunc(Global_symbol_table* symtab, Output_layout* layout)
{ return make_plt_irelative_section(symtab, layout, this->rel_, &this->ifunc_rel_); }

template<int size>
void
Output_data_plt_sparc<size>::add_entry(Global_symbol_table* symtab, Output_layout* layout,
                                       Global_symbol* gsym)
{
  // Each symbol gets at most one entry, so a second request is an internal error.
  if (gsym->has_plt_offset())
    quarn_unreachable();
  if (takes_ifunc_entry(gsym))
    {
      // The slot is known only once every regular entry is: the symbol
      // keeps its IFUNC index.
      const unsigned int x = this->ifunc_count_++;
      // For IFUNC symbols plt_offset holds the index, not a byte offset. global_entry_address
      // tells the two apart with takes_ifunc_entry.
      gsym->set_plt_offset(x);
      this->rela_ifunc(symtab, layout);
      this->global_ifuncs_.push_back(Global_ifunc{ gsym, x });
      return;
    }
  // The offset is taken before count_ moves, so the first regular entry is slot 4: byte 48
  // (32-bit) or 128 (64-bit).
  const uint64_t off = Sparc_plt::slot_offset(size, Sparc_plt::reserved_slots + this->count_);
  ++this->count_;
  gsym->set_plt_offset(static_cast<unsigned int>(off));
  gsym->set_dynsym_required();
  this->rel_->add_global(gsym, elf::R_SPARC_JMP_SLOT, this, off, 0);
}

template<int size>
unsigned int
Output_data_plt_sparc<size>::add_local_ifunc_entry(Global_symbol_table* symtab,
                                                   Output_layout* layout, Relobj* object,
                                                   unsigned int index)
{
  // Local IFUNCs share the index space of global ones, so their slots interleave in the order of
  // the calls.
  const unsigned int x = this->ifunc_count_++;
  this->rela_ifunc(symtab, layout);
  this->local_ifuncs_.push_back(Local_ifunc{ object, index, x });
  return x;
}

template<int size>
void
Output_data_plt_sparc<size>::emit_ifunc_plt_relocs()
{
  // This must run after the last add_entry. ifunc_slot adds count_, so an earlier call would place
  // these relocations on regular entries.
  for (const Global_ifunc& e : this->global_ifuncs_)
    this->ifunc_rel_->add_global_symbolless(e.gsym, elf::R_SPARC_JMP_IREL, this,
                                            Sparc_plt::slot_offset(size, this->ifunc_slot(e.index)),
                                            0);
  for (const Local_ifunc& e : this->local_ifuncs_)
    this->ifunc_rel_->add_local_symbolless(e.object, e.symndx, elf::R_SPARC_JMP_IREL, this,
                                           Sparc_plt::slot_offset(size, this->ifunc_slot(e.index)),
                                           0);
}

template<int size>
uint64_t
Output_data_plt_sparc<size>::global_entry_address(const Global_symbol* gsym) const
{
  if (!gsym->has_plt_offset())
    quarn_unreachable();
  // Example: with 10 regular entries, IFUNC index 2 is slot 4 + 10 + 2 = 16.
  if (takes_ifunc_entry(gsym))
    return this->address() + Sparc_plt::slot_offset(size, this->ifunc_slot(gsym->plt_offset()));
  return this->address() + gsym->plt_offset();
}

template<int size>
uint64_t
Output_data_plt_sparc<size>::local_entry_address(const Relobj* object, unsigned int index) const
{
  return this->address()
         + Sparc_plt::slot_offset(size, this->ifunc_slot(object->local_plt_offset(index)));
}

template<int size>
void
Output_data_plt_sparc<size>::set_final_data_size()
{
  // Regular and IFUNC entries are sized as one run; data_size adds the reserved slots.
  this->set_data_size(Sparc_plt::data_size(size, this->count_ + this->ifunc_count_));
}

template<int size>
void
Output_data_plt_sparc<size>::do_adjust_output_section(Output_section* os)
{
  // Entries differ in size (near, far and the 32-bit trailing nop), so the section declares no
  // fixed entry size.
  os->set_entsize(0);
}

template<int size>
void
Output_data_plt_sparc<size>::do_print_to_mapfile(Map_file* mapfile) const
{
  mapfile->print_data_line(this, _("** PLT"));
}

template<int size>
void
Output_data_plt_sparc<size>::do_write(Mapped_output_file* file)
{
  const uint64_t n = this->count_ + this->ifunc_count_;
  const uint64_t data_size = this->data_size();
  // A count that changed after set_final_data_size would make write miss the section's bounds.
  if (data_size != Sparc_plt::data_size(size, n))
    quarn_unreachable();
  unsigned char* view = file->get_output_view(this->offset(), static_cast<int64_t>(data_size));
  Sparc_plt::write(size, view, n);
  file->write_output_view(this->offset(), static_cast<int64_t>(data_size), view);
}

template class Output_data_plt_sparc<32>;
template class Output_data_plt_sparc<64>;

} // namespace quarn
