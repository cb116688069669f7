/*
 * Fills in the x86-64 and x32 procedure linkage table and the reserved words of .got.plt.
 * X86_64_plt_bytes writes each entry form from small templates, placing every 32-bit displacement
 * with put_disp, while Output_data_plt_x86_64 decides where everything goes. During scanning,
 * add_entry, register_entry and add_local_ifunc_entry hand out lazy or IRELATIVE entries, grow
 * .got.plt or the IRELATIVE GOT to match, and add the matching .rela.plt relocations. After that,
 * set_final_data_size fixes the size and do_write lays out the first entry, the call entries, the
 * TLS-descriptor entry and any APLT, in that order; global_entry_address and local_entry_address
 * turn stored PLT offsets back into call addresses.
 */
#include "linker/targets/x86/x86_64-plt.h"

#include <cstring>

#include "elf/swap.h"
#include "linker/core/errors.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/layout/mapfile.h"
#include "linker/output/output-file.h"
#include "linker/output/plt-views.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/x86/x86-shared.h"
#include "linker/targets/x86/x86_64-reloc.h"

namespace quarn
{

namespace
{

// Copies BYTES to P and returns the byte after them.
template<size_t n>
unsigned char*
put(unsigned char* p, const unsigned char (&bytes)[n])
{
  std::memcpy(p, bytes, n);
  return p + n;
}

// Stores the displacement from the end of the field's instruction, END, to
// TARGET.
void
put_disp(unsigned char* p, uint64_t target, uint64_t end)
{ x86_64_store32(p, target - end); }

// The NaCl templates below are built from these two tables; their lengths, 15 and 10 bytes, enter
// every NaCl offset computed below.
const unsigned char nop15[] = { 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x2e, 0x0f,
                                0x1f, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00 };
const unsigned char nacl_jump_r11[] = { 0x41, 0x83, 0xe3, 0xe0, 0x4d, 0x01, 0xfb, 0x41, 0xff, 0xe3 };

} // namespace

// X86_64_plt_bytes.

unsigned int
X86_64_plt_bytes::entry_size(X86_64_plt_kind kind)
{ return kind == X86_64_PLT_NACL ? 64 : 16; }

// Zero tells call_entry_address, set_final_data_size and do_write that the form has no second
// table of call entries.
unsigned int
X86_64_plt_bytes::aplt_entry_size(X86_64_plt_kind kind)
{
  switch (kind)
    {
    case X86_64_PLT_IBT:
      return 16;
    case X86_64_PLT_BND:
      return 8;
    default:
      return 0;
    }
}

// Every form starts with the same 6 bytes, whose displacement at 2..5 reaches GOT+8 measured from
// PLT+6; the later jmp reaches GOT+16. The NaCl form fills 64 bytes: mov at 6..8, displacement at
// 9..12, nacl_jump_r11 at 13..22, fill at 23..31, two nop15 at 32..61 and the tail at 62..63.
void
X86_64_plt_bytes::first_entry(X86_64_plt_kind kind, int size, unsigned char* p, uint64_t got,
                              uint64_t plt)
{
  static const unsigned char push[] = { 0xff, 0x35 };
  p[0] = push[0];
  p[1] = push[1];
  put_disp(p + 2, got + 8, plt + 6);
  if (kind == X86_64_PLT_NACL)
    {
      static const unsigned char mov[] = { 0x4c, 0x8b, 0x1d };
      static const unsigned char fill[] = { 0x66, 0x0f, 0x1f, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00 };
      static const unsigned char tail[] = { 0x66, 0x90 };
      unsigned char* q = put(p + 6, mov);
      put_disp(q, got + 16, plt + 13);
      q = put(q + 4, nacl_jump_r11);
      q = put(q, fill);
      q = put(q, nop15);
      q = put(q, nop15);
      put(q, tail);
      return;
    }
  // A 3-byte jmp puts the displacement at 9..12, ending at PLT+13; the tail pads to 16. The IBT
  // form for x32 skips this branch and takes the plain layout below.
  if (kind == X86_64_PLT_BND || (kind == X86_64_PLT_IBT && size == 64))
    {
      static const unsigned char jmp[] = { 0xf2, 0xff, 0x25 };
      static const unsigned char tail[] = { 0x0f, 0x1f, 0x00 };
      put(p + 6, jmp);
      put_disp(p + 9, got + 16, plt + 13);
      put(p + 13, tail);
      return;
    }
  // Plain layout: 2-byte jmp at 6..7, displacement at 8..11 ending at PLT+12, and four tail bytes
  // up to 16.
  static const unsigned char jmp[] = { 0xff, 0x25 };
  static const unsigned char tail[] = { 0x90, 0x90, 0x90, 0x90 };
  put(p + 6, jmp);
  put_disp(p + 8, got + 16, plt + 12);
  put(p + 12, tail);
}

// do_write adds the returned offset to ENTRY to get the first value of the .got.plt slot. Every
// branch fills exactly the form's entry size: 16 bytes, or 64 for NaCl.
unsigned int
X86_64_plt_bytes::lazy_entry(X86_64_plt_kind kind, int size, unsigned char* p, uint64_t plt,
                             uint64_t entry, uint64_t slot, unsigned int index)
{
  switch (kind)
    {
    // The jmp through SLOT takes bytes 0..5, INDEX sits at 7..10 and the displacement to the first
    // entry at 12..15. Returning 6 makes the slot first point just past that jmp: for the entry at
    // PLT+16, the slot starts as PLT+22.
    case X86_64_PLT_STANDARD:
      {
        static const unsigned char jmp[] = { 0xff, 0x25 };
        put(p, jmp);
        put_disp(p + 2, slot, entry + 6);
        p[6] = 0x68;
        x86_64_store32(p + 7, index);
        p[11] = 0xe9;
        put_disp(p + 12, plt, entry + 16);
        return 6;
      }
    // endbr takes 0..3 and INDEX 5..8, and the entry never reads SLOT, so the slot first points at
    // offset 0. The 64-bit layout has one more byte before the displacement, so the displacement
    // ends at 15 rather than 14 and only one pad byte is left.
    case X86_64_PLT_IBT:
      {
        static const unsigned char endbr[] = { 0xf3, 0x0f, 0x1e, 0xfa };
        put(p, endbr);
        p[4] = 0x68;
        x86_64_store32(p + 5, index);
        if (size == 64)
          {
            p[9] = 0xf2;
            p[10] = 0xe9;
            put_disp(p + 11, plt, entry + 15);
            p[15] = 0x90;
          }
        else
          {
            p[9] = 0xe9;
            put_disp(p + 10, plt, entry + 14);
            p[14] = 0x90;
            p[15] = 0x90;
          }
        return 0;
      }
    // INDEX sits at 1..4 and the displacement to the first entry at 7..10, followed by a 5-byte
    // tail up to 16. SLOT is not read here; the APLT entry jumps through it.
    case X86_64_PLT_BND:
      {
        static const unsigned char tail[] = { 0x0f, 0x1f, 0x44, 0x00, 0x00 };
        p[0] = 0x68;
        x86_64_store32(p + 1, index);
        p[5] = 0xf2;
        p[6] = 0xe9;
        put_disp(p + 7, plt, entry + 11);
        put(p + 11, tail);
        return 0;
      }
    // The displacement to SLOT sits at 3..6 and ends at 7, then nacl_jump_r11 at 7..16 and nop15
    // at 17..31. At 32 come INDEX at 33..36 and the displacement to the first entry at 38..41,
    // ending at 42, with nop15 and nop7 padding 42..63. Returning 32 points the slot at that
    // second half.
    case X86_64_PLT_NACL:
      {
        static const unsigned char mov[] = { 0x4c, 0x8b, 0x1d };
        static const unsigned char nop7[] = { 0x0f, 0x1f, 0x80, 0x00, 0x00, 0x00, 0x00 };
        unsigned char* q = put(p, mov);
        put_disp(q, slot, entry + 7);
        q = put(q + 4, nacl_jump_r11);
        q = put(q, nop15);
        q[0] = 0x68;
        x86_64_store32(q + 1, index);
        q[5] = 0xe9;
        put_disp(q + 6, plt, entry + 42);
        q = put(q + 10, nop15);
        put(q, nop7);
        return 32;
      }
    }
  // Reached only for a value outside X86_64_plt_kind.
  quarn_unreachable();
}

// The first 6 bytes equal those of the first entry, with the displacement to GOT+8 measured from
// ENTRY+6; the jump that follows goes through the GOT word at TLSDESC_GOT. SIZE is unused, so IBT
// gets the same bytes on x32 and on 64-bit.
void
X86_64_plt_bytes::tlsdesc_entry(X86_64_plt_kind kind, int, unsigned char* p, uint64_t got,
                                uint64_t entry, uint64_t tlsdesc_got)
{
  p[0] = 0xff;
  p[1] = 0x35;
  put_disp(p + 2, got + 8, entry + 6);
  switch (kind)
    {
    case X86_64_PLT_STANDARD:
      {
        static const unsigned char tail[] = { 0x0f, 0x1f, 0x40, 0x00 };
        p[6] = 0xff;
        p[7] = 0x25;
        put_disp(p + 8, tlsdesc_got, entry + 12);
        put(p + 12, tail);
        return;
      }
    // IBT and BND share one layout: a 3-byte jmp at 6..8, the displacement at 9..12 ending at
    // ENTRY+13, and a 3-byte tail.
    case X86_64_PLT_IBT:
    case X86_64_PLT_BND:
      {
        static const unsigned char jmp[] = { 0xf2, 0xff, 0x25 };
        static const unsigned char tail[] = { 0x0f, 0x1f, 0x00 };
        put(p + 6, jmp);
        put_disp(p + 9, tlsdesc_got, entry + 13);
        put(p + 13, tail);
        return;
      }
    // The displacement sits at 9..12 ending at ENTRY+13, nacl_jump_r11 at 13..22, and nop15, nop15
    // and nop11 pad 23..63 to 64 bytes.
    case X86_64_PLT_NACL:
      {
        static const unsigned char mov[] = { 0x4c, 0x8b, 0x1d };
        static const unsigned char nop11[] = { 0x66, 0x66, 0x2e, 0x0f, 0x1f, 0x84,
                                               0x00, 0x00, 0x00, 0x00, 0x00 };
        unsigned char* q = put(p + 6, mov);
        put_disp(q, tlsdesc_got, entry + 13);
        q = put(q + 4, nacl_jump_r11);
        q = put(q, nop15);
        q = put(q, nop15);
        put(q, nop11);
        return;
      }
    }
}

// BND entries are 8 bytes: a 3-byte jmp, the displacement to SLOT at 3..6 ending at ENTRY+7, and
// one pad byte. IBT entries are 16 bytes starting with endbr; the 64-bit 3-byte jmp puts the
// displacement at 7..10, the x32 2-byte jmp at 6..9.
void
X86_64_plt_bytes::aplt_entry(X86_64_plt_kind kind, int size, unsigned char* p, uint64_t entry,
                             uint64_t slot)
{
  if (kind == X86_64_PLT_BND)
    {
      static const unsigned char jmp[] = { 0xf2, 0xff, 0x25 };
      put(p, jmp);
      put_disp(p + 3, slot, entry + 7);
      p[7] = 0x90;
      return;
    }
  // Only the two forms whose aplt_entry_size is above zero may get here.
  if (kind != X86_64_PLT_IBT)
    quarn_unreachable();
  static const unsigned char endbr[] = { 0xf3, 0x0f, 0x1e, 0xfa };
  static const unsigned char nop4[] = { 0x0f, 0x1f, 0x04, 0x00 };
  put(p, endbr);
  if (size == 64)
    {
      static const unsigned char jmp[] = { 0xf2, 0xff, 0x25 };
      put(p + 4, jmp);
      put_disp(p + 7, slot, entry + 11);
      put(p + 11, nop4);
      p[15] = 0x90;
    }
  else
    {
      static const unsigned char jmp[] = { 0xff, 0x25 };
      put(p + 4, jmp);
      put_disp(p + 6, slot, entry + 10);
      put(p + 10, nop4);
      p[14] = 0x90;
      p[15] = 0x90;
    }
}

// Every form shares the standard form's CIE; only the FDE differs.
const unsigned char*
X86_64_plt_bytes::cie()
{ return x86_plt_unwind(X86_FAMILY_X86_64, X86_UNWIND_STANDARD).cie; }

const unsigned char*
X86_64_plt_bytes::fde(X86_64_plt_kind kind)
{
  // Indexed by X86_64_plt_kind, so this list must keep the order of that enum's values.
  static const X86_plt_unwind_form forms[] = { X86_UNWIND_STANDARD, X86_UNWIND_IBT,
                                               X86_UNWIND_BND, X86_UNWIND_NACL };
  return x86_plt_unwind(X86_FAMILY_X86_64, forms[kind]).fde;
}

// Output_data_got_plt_x86_64.

void
Output_data_got_plt_x86_64::do_write(Mapped_output_file* file)
{
  // The constructor starts the data at 24 bytes, the three reserved words, so a shorter size
  // cannot occur.
  const uint64_t data_size = this->data_size();
  if (data_size < 24)
    quarn_unreachable();
  unsigned char* view = file->get_output_view(this->offset(), static_cast<int64_t>(data_size));
  const Output_section* dynamic = this->layout_->dynamic_section();
  // Word 0 gets 0 when the layout has no .dynamic section; words 1 and 2 are zeroed.
  elf::Swap<64, false>::writeval(view, dynamic == nullptr ? 0 : dynamic->address());
  std::memset(view + 8, 0, 16);
  // The slots are written by the PLT, which knows what they hold.
  file->write_output_view(this->offset(), static_cast<int64_t>(data_size), view);
}

void
Output_data_got_plt_x86_64::do_print_to_mapfile(Map_file* mapfile) const
{
  mapfile->print_data_line(this, _("** GOT PLT"));
}

// Output_data_plt_x86_64.

template<int size>
Output_data_plt_x86_64<size>::Output_data_plt_x86_64(Output_layout* layout,
                                                     X86_64_plt_kind kind,
                                                     Output_data_got<64, false>* got,
                                                     Output_data_got_plt_x86_64* got_plt,
                                                     Output_data_space* got_irelative)
  : Output_section_data(kind == X86_64_PLT_NACL ? 64 : 16), kind_(kind), rel_(nullptr),
    tlsdesc_rel_(nullptr), irelative_rel_(nullptr), got_(got), got_plt_(got_plt),
    got_irelative_(got_irelative), count_(0), irelative_count_(0), tlsdesc_got_offset_(-1U)
{
  // Created at construction so the JUMP_SLOT relocations are the first part added to .rela.plt.
  // rela_tlsdesc and rela_irelative later add theirs to the same output section.
  this->rel_ = new Reloc_section(false);
  layout->add_data_to_section(".rela.plt", elf::SHT_RELA, elf::SHF_ALLOC, this->rel_,
                              PLACE_PLT_RELOCS, false);
}

template<int size>
typename Output_data_plt_x86_64<size>::Reloc_section*
Output_data_plt_x86_64<size>::rela_tlsdesc(Output_layout* layout)
{
  // Created on first request, and later calls return the same section. The check confirms that the
  // part joined the output section holding rel_.
  if (this->tlsdesc_rel_ == nullptr)
    {
      this->tlsdesc_rel_ = new Reloc_section(false);
      Output_section* os = layout->add_data_to_section(".rela.plt", elf::SHT_RELA,
                                                       elf::SHF_ALLOC, this->tlsdesc_rel_,
                                                       PLACE_PLT_RELOCS, false);
      if (os != this->rel_->output_section())
        quarn_unreachable();
    }
  return this->tlsdesc_rel_;
}

template<int size>
typename Output_data_plt_x86_64<size>::Reloc_section*
Output_data_plt_x86_64<size>::rela_irelative(Global_symbol_table* symtab, Output_layout* layout)
{
  if (this->irelative_rel_ == nullptr)
    {
      // Keeps the order of the three parts of .rela.plt.
      this->rela_tlsdesc(layout);
      this->irelative_rel_ = new Reloc_section(false);
      Output_section* os = layout->add_data_to_section(".rela.plt", elf::SHT_RELA,
                                                       elf::SHF_ALLOC, this->irelative_rel_,
                                                       PLACE_PLT_RELOCS, false);
      if (os != this->rel_->output_section())
        quarn_unreachable();
      // Both symbols are hidden and defined on irelative_rel_, and they differ only in one flag
      // argument.
      if (link_parameters->doing_static_link())
        {
          // A static program's start-up code runs these itself.
          symtab->define_in_output_data("__rela_iplt_start", nullptr, 5, this->irelative_rel_,
                                        0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL,
                                        elf::STV_HIDDEN, 0, false, true);
          symtab->define_in_output_data("__rela_iplt_end", nullptr, 5, this->irelative_rel_, 0,
                                        0, elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_HIDDEN,
                                        0, true, true);
        }
    }
  return this->irelative_rel_;
}

template<int size>
bool
Output_data_plt_x86_64<size>::takes_irelative_entry(const Global_symbol* gsym)
{
  // Only a defined IFUNC from a regular object that cannot be preempted takes an IRELATIVE entry;
  // every other symbol gets a lazy entry.
  return (gsym->type() == elf::STT_GNU_IFUNC && !gsym->is_undefined()
          && !gsym->is_from_dynobj() && !gsym->is_preemptible());
}

template<int size>
void
Output_data_plt_x86_64<size>::add_entry(Global_symbol_table* symtab, Output_layout* layout,
                                        Global_symbol* gsym)
{
  if (gsym->has_plt_offset())
    quarn_unreachable();
  const unsigned int e = this->entry_size();
  // A fixed table has no room behind its lazy entries.
  if (this->fixed_ && takes_irelative_entry(gsym))
    report_update_failure(_("out of patch space (PLT); relink with --incremental-full"));
  // IRELATIVE entries are numbered from 0 among themselves, so the offset e*n leaves out the first
  // entry: with e = 16, the third such symbol (n = 2) gets offset 32 and GOT word 16. The size
  // check requires slots to be added in the same order as entries.
  if (takes_irelative_entry(gsym))
    {
      const unsigned int n = this->irelative_count_++;
      const uint64_t slot = 8 * static_cast<uint64_t>(n);
      if (this->got_irelative_->current_data_size() != slot)
        quarn_unreachable();
      this->got_irelative_->set_current_data_size(slot + 8);
      gsym->set_plt_offset(e * n);
      this->rela_irelative(symtab, layout)
          ->add_global_symbolless(gsym, elf::R_X86_64_IRELATIVE, this->got_irelative_, slot, 0);
    }
  else if (this->fixed_)
    {
      // A fixed table: the first free entry, or no room at all.
      unsigned int n = 0;
      // Finds the lowest index not yet taken; when every entry is taken, n ends equal to the
      // table's size and the failure is reported.
      while (n < this->fixed_taken_.size() && this->fixed_taken_[n])
        ++n;
      if (n >= this->fixed_taken_.size())
        report_update_failure(_("out of patch space (PLT); relink with --incremental-full"));
      this->register_entry(n, gsym);
    }
  else
    {
      // Lazy entries follow the first entry, and their slots follow the three reserved words: n =
      // 0 gets PLT offset 16 (with 16-byte entries) and slot 24. The JUMP_SLOT relocation names
      // the symbol, which is why the symbol must go to the dynamic symbol table.
      const unsigned int n = this->count_++;
      const uint64_t slot = 8 * (3 + static_cast<uint64_t>(n));
      if (this->got_plt_->current_data_size() != slot)
        quarn_unreachable();
      this->got_plt_->set_current_data_size(slot + 8);
      gsym->set_plt_offset(e * (n + 1));
      gsym->set_dynsym_required();
      this->rel_->add_global(gsym, elf::R_X86_64_JUMP_SLOT, this->got_plt_, slot, 0);
    }
}

template<int size>
void
Output_data_plt_x86_64<size>::set_fixed_entry_count(unsigned int count)
{
  // Must come before any entry is added, because count_ is overwritten. From then on, all COUNT
  // entries count as lazy entries for sizes and addresses, taken or not.
  if (this->count_ != 0 || this->irelative_count_ != 0)
    quarn_unreachable();
  this->count_ = count;
  this->fixed_ = true;
  this->fixed_taken_.assign(count, false);
}

template<int size>
void
Output_data_plt_x86_64<size>::add_spare_entries(unsigned int count)
{
  if (this->fixed_)
    quarn_unreachable();
  // Spare entries get no relocation, yet .got.plt grows with them to 24 + 8*count_ bytes, and
  // do_write writes them like any other lazy entry.
  this->count_ += count;
  this->got_plt_->set_current_data_size(8 * (3 + static_cast<uint64_t>(this->count_)));
}

template<int size>
void
Output_data_plt_x86_64<size>::register_entry(unsigned int index, Global_symbol* gsym)
{
  // INDEX must lie inside the fixed table and be free, and GSYM must not have a PLT entry yet.
  if (index >= this->fixed_taken_.size() || this->fixed_taken_[index] || gsym->has_plt_offset())
    quarn_unreachable();
  this->fixed_taken_[index] = true;
  // Uses the same offsets as the lazy path of add_entry: with 16-byte entries, index 2 gets PLT
  // offset 48 and slot 40.
  gsym->set_plt_offset(this->entry_size() * (index + 1));
  gsym->set_dynsym_required();
  this->rel_->add_global(gsym, elf::R_X86_64_JUMP_SLOT, this->got_plt_,
                         8 * (3 + static_cast<uint64_t>(index)), 0);
}

template<int size>
unsigned int
Output_data_plt_x86_64<size>::add_local_ifunc_entry(Global_symbol_table* symtab,
                                                    Output_layout* layout, Relobj* object,
                                                    unsigned int index)
{
  if (this->fixed_)
    report_update_failure(_("out of patch space (PLT); relink with --incremental-full"));
  // Shares irelative_count_ with the global IRELATIVE entries, so local and global ones are
  // numbered in one sequence. Unlike add_entry, the slot is taken from the current size without a
  // check.
  const unsigned int j = this->irelative_count_++;
  const unsigned int plt_offset = this->entry_size() * j;
  const uint64_t slot = this->got_irelative_->current_data_size();
  this->got_irelative_->set_current_data_size(slot + 8);
  this->rela_irelative(symtab, layout)
      ->add_local_symbolless(object, index, elf::R_X86_64_IRELATIVE, this->got_irelative_,
                             slot, 0);
  return plt_offset;
}

template<int size>
unsigned int
Output_data_plt_x86_64<size>::aplt_offset() const
{
  // Uses 16 instead of entry_size; this holds because only IBT and BND have an APLT, and both have
  // 16-byte entries. With 3 lazy entries, 1 IRELATIVE entry and a TLS-descriptor entry: 16 * (1 +
  // 3 + 1 + 1) = 96.
  return 16 * (1 + this->count_ + this->irelative_count_ + (this->has_tlsdesc_entry() ? 1 : 0));
}

template<int size>
uint64_t
Output_data_plt_x86_64<size>::call_entry_address(unsigned int k) const
{
  // Without an APLT, a call goes to the entry itself, past the first entry; with one, it goes to
  // the K-th APLT entry. For IBT with aplt_offset 96, K = 2 gives 96 + 32 = 128 from the table's
  // start.
  const unsigned int aplt = X86_64_plt_bytes::aplt_entry_size(this->kind_);
  if (aplt == 0)
    return this->address() + this->entry_size() * static_cast<uint64_t>(k + 1);
  return this->address() + this->aplt_offset() + aplt * static_cast<uint64_t>(k);
}

template<int size>
uint64_t
Output_data_plt_x86_64<size>::global_entry_address(const Global_symbol* gsym) const
{
  if (!gsym->has_plt_offset())
    quarn_unreachable();
  // Lazy offsets include the first entry, so q - 1 is the entry's number among lazy entries
  // (offset 48 gives 2). IRELATIVE offsets start at 0 and are numbered after the count_ lazy
  // entries.
  const unsigned int q = gsym->plt_offset() / this->entry_size();
  if (takes_irelative_entry(gsym))
    return this->call_entry_address(this->count_ + q);
  return this->call_entry_address(q - 1);
}

template<int size>
uint64_t
Output_data_plt_x86_64<size>::local_entry_address(const Relobj* object, unsigned int index) const
{
  // Treats the entry as an IRELATIVE one, numbered after the count_ lazy entries.
  const unsigned int j = object->local_plt_offset(index) / this->entry_size();
  return this->call_entry_address(this->count_ + j);
}

template<int size>
void
Output_data_plt_x86_64<size>::add_unwind_info(Output_layout* layout)
{
  layout->add_plt_unwind_info(this, X86_64_plt_bytes::cie(), X86_64_plt_bytes::cie_size,
                              X86_64_plt_bytes::fde(this->kind_), X86_64_plt_bytes::fde_size);
}

template<int size>
void
Output_data_plt_x86_64<size>::set_final_data_size()
{
  // With an APLT, the size is everything up to aplt_offset plus one APLT entry per call entry: 96
  // + 16 * 4 = 160 for IBT with 3 lazy entries, 1 IRELATIVE entry and a TLS-descriptor entry.
  // Without one, it is the first entry, the call entries and the TLS-descriptor entry: 16 * 6 = 96
  // for the same counts.
  const unsigned int aplt = X86_64_plt_bytes::aplt_entry_size(this->kind_);
  if (aplt != 0)
    this->set_data_size(this->aplt_offset() + aplt * this->entry_count());
  else
    this->set_data_size(this->entry_size()
                        * (1 + this->entry_count() + (this->has_tlsdesc_entry() ? 1 : 0)));
}

template<int size>
void
Output_data_plt_x86_64<size>::do_adjust_output_section(Output_section* os)
{
  os->note_entry_size(this->entry_size());
}

template<int size>
void
Output_data_plt_x86_64<size>::do_print_to_mapfile(Map_file* mapfile) const
{
  mapfile->print_data_line(this, _("** PLT"));
}

template<int size>
void
Output_data_plt_x86_64<size>::do_write(Mapped_output_file* file)
{
  const Plt_views views = open_plt_views(file, this, this->got_plt_, this->got_irelative_);
  const uint64_t plt_size = views.plt_size;
  unsigned char* const oview = views.plt;
  unsigned char* const got_view = views.got;

  const uint64_t plt = this->address();
  const uint64_t got = this->got_plt_->address();
  const unsigned int e = this->entry_size();
  const unsigned int total = this->entry_count();

  // The parts go in the order set_final_data_size counts them: first entry, every call entry,
  // TLS-descriptor entry, then any APLT.
  X86_64_plt_bytes::first_entry(this->kind_, size, oview, got, plt);
  for (unsigned int i = 0; i < total; ++i)
    {
      const uint64_t entry = plt + e * static_cast<uint64_t>(i + 1);
      const uint64_t slot = got + 24 + 8 * static_cast<uint64_t>(i);
      const int64_t disp = static_cast<int64_t>(slot - (entry + 6));
      // Only the standard form is checked here, because put_disp stores a 32-bit field.
      if (this->kind_ == X86_64_PLT_STANDARD && (disp < INT32_MIN || disp > INT32_MAX))
        report_error(_("PC-relative offset overflow in PLT entry %d"), static_cast<int>(i + 1));
      unsigned int back = X86_64_plt_bytes::lazy_entry(this->kind_, size, oview + (entry - plt),
                                                       plt, entry, slot, i);
      // Written after the three reserved words: the slot's first value is the entry's address plus
      // the offset from lazy_entry, e.g. PLT+22 for the first standard entry at PLT+16.
      elf::Swap<64, false>::writeval(got_view + 24 + 8 * static_cast<uint64_t>(i), entry + back);
    }
  uint64_t written = e * static_cast<uint64_t>(total + 1);
  if (this->has_tlsdesc_entry())
    {
      // Placed right after the call entries, at e * (total + 1), which matches tlsdesc_plt_offset.
      // It jumps through a word of the GOT, not of .got.plt.
      X86_64_plt_bytes::tlsdesc_entry(this->kind_, size, oview + written, got, plt + written,
                                      this->got_->address() + this->tlsdesc_got_offset_);
      written += e;
    }
  const unsigned int aplt = X86_64_plt_bytes::aplt_entry_size(this->kind_);
  if (aplt != 0)
    for (unsigned int k = 0; k < total; ++k)
      {
        const uint64_t entry = plt + written;
        const uint64_t slot = got + 24 + 8 * static_cast<uint64_t>(k);
        const int64_t disp = static_cast<int64_t>(slot - (entry + aplt - 1));
        if (disp < INT32_MIN || disp > INT32_MAX)
          report_error(_("PC-relative offset overflow in APLT entry %d"),
                       static_cast<int>(k + 1));
        X86_64_plt_bytes::aplt_entry(this->kind_, size, oview + written, entry, slot);
        written += aplt;
      }
  // Both views must come out exactly full: the table at the size from set_final_data_size, and the
  // GOT words at 24 bytes plus 8 per call entry.
  if (written != plt_size || 24 + 8 * static_cast<uint64_t>(total) != views.got_size)
    quarn_unreachable();
  file->write_output_view(this->offset(), static_cast<int64_t>(plt_size), oview);
}

// Instantiated for 64-bit (64) and x32 (32); SIZE selects the IBT layouts and the relocation
// section's width.
template class Output_data_plt_x86_64<64>;
template class Output_data_plt_x86_64<32>;

} // namespace quarn
