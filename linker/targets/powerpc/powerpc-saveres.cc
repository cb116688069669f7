// The 64-bit long-branch address table (.branch_lt) and the out-of-line
// register save and restore routines the linker supplies when objects
// call them without defining them.
#include <cstdio>
#include <cstring>

#include "elf/swap.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/output-kind.h"
#include "linker/core/quarn.h"
#include "linker/layout/layout.h"
#include "linker/layout/mapfile.h"
#include "linker/output/output-file.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/powerpc/powerpc-stubs.h"

namespace quarn
{

// Only 64-bit targets get the table, and a second call finds brlt_ already set and returns, so at
// most one is created. In PIC output the table gets a fresh dynamic relocation section of its own,
// for the relative relocations that fill its slots at load time. Other output passes null, which
// leaves rel_ null and makes do_write store the addresses itself.
template<int size, bool big_endian>
void
Target_powerpc<size, big_endian>::create_brlt_section(Output_layout* layout)
{
  if (size != 64 || this->brlt_ != nullptr)
    return;
  this->brlt_
      = new Brlt(this, output_is_pic() ? this->new_dyn_reloc_section(layout) : nullptr);
  // In PIC output the table joins the PLT's output section if that section already exists. In
  // every other case it becomes a writable, allocated .branch_lt section placed in RELRO.
  if (output_is_pic() && this->plt_ != nullptr && this->plt_->output_section() != nullptr)
    this->plt_->output_section()->append_section_data(this->brlt_);
  else
    layout->add_data_to_section(".branch_lt", elf::SHT_PROGBITS,
                                elf::SHF_ALLOC | elf::SHF_WRITE, this->brlt_, PLACE_RELRO, true);
}

// Each slot is one 8-byte address and each relocation a 24-byte ELF64 Rela. For example, a count
// of 3 gives 24 bytes of table and 72 bytes of relocations. Clearing the layout values first is
// what lets a later relaxation pass set a new size on a section that already has one.
template<int size, bool big_endian>
void
Output_data_brlt_powerpc<size, big_endian>::set_slot_count(size_t count)
{
  // Both sizes change while relaxation goes on.
  // The next layout pass reads the sizes before it places anything.
  this->clear_layout_values();
  this->set_current_data_size(8 * count);
  this->finalize_data_size();
  // Flagging the output section makes the next layout pass recompute the offsets of everything
  // after this table.
  this->output_section()->set_section_offsets_need_adjustment();
  // rel_ exists only for PIC output; see create_brlt_section.
  if (this->rel_ != nullptr)
    {
      this->rel_->clear_layout_values();
      this->rel_->set_current_data_size(24 * count);
      this->rel_->finalize_data_size();
      this->rel_->output_section()->set_section_offsets_need_adjustment();
    }
}

// Each entry of brlt_entries is read as a pair of (address to store, offset of its slot in this
// table), as do_write also shows. Without a relocation section (non-PIC output) there is nothing
// to emit.
template<int size, bool big_endian>
void
Output_data_brlt_powerpc<size, big_endian>::add_relative_relocs()
{
  if (this->rel_ == nullptr)
    return;
  // Layout is done: the relocations fill the space it reserved, at the
  // place it gave.
  const bool placed = this->rel_->is_address_valid() && this->rel_->is_offset_valid();
  // clear_layout_values also discards the address and file offset. Saving them here and restoring
  // them after the entries are added keeps the section where layout put it. If either was not yet
  // valid, nothing is restored.
  const uint64_t address = placed ? this->rel_->address() : 0;
  const int64_t offset = placed ? this->rel_->offset() : 0;
  this->rel_->clear_layout_values();
  // One relative relocation per entry, aimed at the entry's slot in this table and carrying the
  // entry's address.
  for (const auto& e : this->targ_->brlt_entries())
    this->rel_->add_relative(elf::R_PPC64_RELATIVE, this, e.second, e.first);
  this->rel_->finalize_data_size();
  if (placed)
    {
      this->rel_->set_address(address);
      this->rel_->set_file_offset(offset);
    }
}

template<int size, bool big_endian>
void
Output_data_brlt_powerpc<size, big_endian>::do_write(Mapped_output_file* file)
{
  // Position-independent output gets its slots from the dynamic
  // relocations.
  if (output_is_pic())
    return;
  // An empty table writes nothing.
  const uint64_t n = this->data_size();
  if (n == 0)
    return;
  unsigned char* view = file->get_output_view(this->offset(), n);
  // Zeroing first leaves any slot that has no entry as zero. The bound check skips any entry whose
  // 8 bytes would end past the table. For example, with n = 16 an entry at offset 8 is written and
  // one at offset 16 is skipped.
  std::memset(view, 0, n);
  for (const auto& e : this->targ_->brlt_entries())
    if (e.second + 8 <= n)
      elf::Swap<64, big_endian>::writeval(view + e.second, e.first);
  file->write_output_view(this->offset(), n, view);
}

template<int size, bool big_endian>
void
Output_data_brlt_powerpc<size, big_endian>::do_print_to_mapfile(Map_file* mapfile) const
{ mapfile->print_data_line(this, "** BRLT"); }

namespace
{

// The routine writers: each stores its words and returns the next free
// position (as an offset from P, in bytes).
template<bool big_endian>
unsigned char*
put(unsigned char* p, uint32_t w)
{
  elf::Swap<32, big_endian>::writeval(p, w);
  // Returning the next position lets calls nest, as in one_word_blr.
  return p + 4;
}

// One store or load of register R (BASE + 0x200008 * R: the register
// field and the displacement 8R - 256 move together).
template<bool big_endian, uint32_t base>
uint32_t
one_word(unsigned char* p, unsigned int r)
{ put<big_endian>(p, base + 0x200008 * r); return 4; }

// Writes one register word and then the return word 0x4e800020, 8 bytes in all. As an example of
// the word formula, base std_r1 and r = 14 give 0xf801ff00 + 0x1c00070 = 0xf9c1ff70. Its low half
// 0xff70 is -144, which is 8*14 - 256.
template<bool big_endian, uint32_t base>
uint32_t
one_word_blr(unsigned char* p, unsigned int r)
{ put<big_endian>(put<big_endian>(p, base + 0x200008 * r), 0x4e800020); return 8; }

// The save tails that also store the link register (in r0) to 16(r1).
template<bool big_endian, uint32_t base>
uint32_t
save_lr_tail(unsigned char* p, unsigned int r)
{
  // Three words, so the tail is 12 bytes long.
  unsigned char* q = put<big_endian>(p, base + 0x200008 * r);
  q = put<big_endian>(q, 0xf8010010);
  q = put<big_endian>(q, 0x4e800020);
  return static_cast<uint32_t>(q - p);
}

// The restore tails fetch the saved link register first so that mtlr
// can issue early; for register 29 the chain ends with 30 and 31.
template<bool big_endian, uint32_t base>
uint32_t
restore_lr_tail(unsigned char* p, unsigned int r)
{
  unsigned char* q = put<big_endian>(p, 0xe8010010);
  q = put<big_endian>(q, base + 0x200008 * r);
  q = put<big_endian>(q, 0x7c0803a6);
  // restore_lr_tail is the tail of each register chain. For r = 29 it emits the loads of 30 and 31
  // itself, which gives 24 bytes instead of 16. That is why define_all ends the _restgpr0_ and
  // _restfpr_ chains at 29 and gives 30 and 31 separate chains.
  if (r == 29)
    {
      q = put<big_endian>(q, base + 0x200008 * 30);
      q = put<big_endian>(q, base + 0x200008 * 31);
    }
  q = put<big_endian>(q, 0x4e800020);
  return static_cast<uint32_t>(q - p);
}

// Vector registers go through r12: li r12,-16*(32-R); stvx/lvx vR,r12,r0.
template<bool big_endian, uint32_t base>
uint32_t
vector_word(unsigned char* p, unsigned int r)
{
  // The first word's low half is 0xfe00 + 16R. For R = 20 that is 0xff40, which is -192 =
  // -16*(32-20). The second word's register field moves by 0x200000 per register.
  put<big_endian>(put<big_endian>(p, 0x3980fe00 + 16 * r), base + 0x200000 * r);
  return 8;
}

// The vector entry words (8 bytes) plus the return word, 12 bytes in all.
template<bool big_endian, uint32_t base>
uint32_t
vector_word_blr(unsigned char* p, unsigned int r)
{ put<big_endian>(p + vector_word<big_endian, base>(p, r), 0x4e800020); return 12; }

// Base words for one_word and the other writers; the register-dependent part is added to them.
constexpr uint32_t std_r1 = 0xf801ff00, ld_r1 = 0xe801ff00, std_r12 = 0xf80cff00,
                   ld_r12 = 0xe80cff00, stfd_r1 = 0xd801ff00, lfd_r1 = 0xc801ff00,
                   stvx = 0x7c0c01ce, lvx = 0x7c0c00ce;

// The largest size of all twelve families together.
constexpr size_t save_res_capacity = 872;

} // namespace

// Walks registers lo..hi in order and stays silent until the first register whose symbol is
// referenced but undefined. From there it writes every later register of the chain, because each
// entry runs straight on into the next register's word and only the entry for hi carries the tail.
// Only wanted registers get a symbol: hidden, global, STT_FUNC, at the entry's offset, with that
// entry's own byte count as its size. If only _savegpr0_29 is referenced, 14..28 are skipped and
// 29 and 30 take 4 bytes each. 31 takes the 12-byte tail, so 20 bytes are added.
template<int size, bool big_endian>
void
Output_data_save_res<size, big_endian>::define_save_restore_symbol(
    Global_symbol_table* symtab, const char* prefix, unsigned int lo, unsigned int hi,
    Word_writer entry, Word_writer tail)
{
  bool writing = false;
  for (unsigned int r = lo; r <= hi; ++r)
    {
      char name[32];
      std::snprintf(name, sizeof name, "%s%02u", prefix, r);
      Global_symbol* gsym = symtab->find_symbol(name);
      const bool wanted = gsym != nullptr && gsym->is_undefined();
      if (!wanted && !writing)
        continue;
      writing = true;
      // The buffer is sized once, on the first write, to the largest total of all families. Every
      // family then appends at current_data_size, so offsets continue across families and across
      // calls.
      if (this->contents_.empty())
        this->contents_.resize(save_res_capacity);
      const uint64_t at = this->current_data_size();
      const uint32_t n = (r == hi ? tail : entry)(this->contents_.data() + at, r);
      this->set_current_data_size(at + n);
      if (wanted)
        symtab->define_in_output_data(name, nullptr, 5, this, at, n, elf::STT_FUNC,
                                      elf::STB_GLOBAL, elf::STV_HIDDEN, 0, false, false);
    }
}

// The families share one buffer and are laid out in the order of these calls. Reordering them
// changes every later symbol's offset but nothing else. _restgpr0_ and _restfpr_ are split at
// 29/30, as explained at restore_lr_tail.
template<int size, bool big_endian>
void
Output_data_save_res<size, big_endian>::define_all(Global_symbol_table* symtab)
{
  const bool be = big_endian;
  this->define_save_restore_symbol(symtab, "_savegpr0_", 14, 31, one_word<be, std_r1>,
                                   save_lr_tail<be, std_r1>);
  this->define_save_restore_symbol(symtab, "_restgpr0_", 14, 29, one_word<be, ld_r1>,
                                   restore_lr_tail<be, ld_r1>);
  this->define_save_restore_symbol(symtab, "_restgpr0_", 30, 31, one_word<be, ld_r1>,
                                   restore_lr_tail<be, ld_r1>);
  this->define_save_restore_symbol(symtab, "_savegpr1_", 14, 31, one_word<be, std_r12>,
                                   one_word_blr<be, std_r12>);
  this->define_save_restore_symbol(symtab, "_restgpr1_", 14, 31, one_word<be, ld_r12>,
                                   one_word_blr<be, ld_r12>);
  this->define_save_restore_symbol(symtab, "_savefpr_", 14, 31, one_word<be, stfd_r1>,
                                   save_lr_tail<be, stfd_r1>);
  this->define_save_restore_symbol(symtab, "_restfpr_", 14, 29, one_word<be, lfd_r1>,
                                   restore_lr_tail<be, lfd_r1>);
  this->define_save_restore_symbol(symtab, "_restfpr_", 30, 31, one_word<be, lfd_r1>,
                                   restore_lr_tail<be, lfd_r1>);
  this->define_save_restore_symbol(symtab, "._savef", 14, 31, one_word<be, stfd_r1>,
                                   one_word_blr<be, stfd_r1>);
  this->define_save_restore_symbol(symtab, "._restf", 14, 31, one_word<be, lfd_r1>,
                                   one_word_blr<be, lfd_r1>);
  this->define_save_restore_symbol(symtab, "_savevr_", 20, 31, vector_word<be, stvx>,
                                   vector_word_blr<be, stvx>);
  this->define_save_restore_symbol(symtab, "_restvr_", 20, 31, vector_word<be, lvx>,
                                   vector_word_blr<be, lvx>);
}

template<int size, bool big_endian>
void
Output_data_save_res<size, big_endian>::do_write(Mapped_output_file* file)
{
  // Copies only the bytes the families used, not the whole buffer.
  const uint64_t n = this->data_size();
  if (n == 0)
    return;
  unsigned char* view = file->get_output_view(this->offset(), n);
  std::memcpy(view, this->contents_.data(), n);
  file->write_output_view(this->offset(), n, view);
}

template<int size, bool big_endian>
void
Output_data_save_res<size, big_endian>::do_print_to_mapfile(Map_file* mapfile) const
{ mapfile->print_data_line(this, _("** save/restore")); }

// Each class is instantiated for all four size and byte-order combinations. create_brlt_section is
// instantiated for 32-bit too, where it returns at once.
#define INSTANTIATE(size, big_endian)                                                          \
  template class Output_data_brlt_powerpc<size, big_endian>;                                  \
  template class Output_data_save_res<size, big_endian>;                                      \
  template void Target_powerpc<size, big_endian>::create_brlt_section(Output_layout*);
INSTANTIATE(32, true)
INSTANTIATE(32, false)
INSTANTIATE(64, true)
INSTANTIATE(64, false)
#undef INSTANTIATE

} // namespace quarn
