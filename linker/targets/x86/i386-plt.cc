/*
 * Produces the bytes of the i386 PLT and of its .got.plt in four entry layouts: plain and
 * NaCl-style, each with an absolute-address form for executables and a %ebx-relative form
 * otherwise. add_entry and add_local_ifunc_entry reserve a .got.plt slot, assign a PLT offset and
 * queue a JUMP_SLOT or IRELATIVE relocation. Later, do_write emits the reserved first entry and
 * one entry per regular slot, and points each slot at the push inside its own entry. IFUNC entries
 * are addressed from irelative_start(), and their GOT words sit in got_irelative_ after the
 * regular slots. .rel.plt is assembled from up to three parts, whose order rel_irelative keeps.
 */
#include "linker/targets/x86/i386-plt.h"

#include <cstring>

#include "elf/i386.h"
#include "elf/swap.h"
#include "linker/core/errors.h"
#include "linker/core/output-kind.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/layout/mapfile.h"
#include "linker/output/output-file.h"
#include "linker/output/plt-views.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/x86/x86-shared.h"

namespace quarn
{

namespace
{

// Always writes 32 bits little-endian, whatever the host's byte order.
void
put32(unsigned char* p, uint32_t value)
{ elf::Swap<32, false>::writeval(p, value); }

// Copies a whole array and returns the position just past it, so a caller can chain a fill after
// the template.
template<size_t n>
unsigned char*
put(unsigned char* p, const unsigned char (&bytes)[n])
{
  std::memcpy(p, bytes, n);
  return p + n;
}

bool
is_nacl(I386_plt_kind kind)
{ return kind == I386_PLT_NACL_EXEC || kind == I386_PLT_NACL_DYN; }

} // namespace

// I386_plt_bytes.

unsigned int
I386_plt_bytes::entry_size(I386_plt_kind kind)
{ return is_nacl(kind) ? 64 : 16; }

// Writes the reserved entry 0 at p. The absolute forms patch GOT addresses into their templates;
// the %ebx forms need no patching.
void
I386_plt_bytes::first_entry(I386_plt_kind kind, unsigned char* p, uint32_t got)
{
  switch (kind)
    {
    case I386_PLT_EXEC:
      {
        // pushl GOT+4; jmp *GOT+8
        static const unsigned char bytes[] = { 0xff, 0x35, 0, 0, 0, 0, 0xff, 0x25,
                                               0, 0, 0, 0, 0, 0, 0, 0 };
        put(p, bytes);
        // The 32-bit fields at bytes 2 and 8 receive got + 4 and got + 8, the addresses of the
        // second and third words of .got.plt.
        put32(p + 2, got + 4);
        put32(p + 8, got + 8);
        return;
      }
    case I386_PLT_DYN:
      {
        // pushl 4(%ebx); jmp *8(%ebx)
        static const unsigned char bytes[] = { 0xff, 0xb3, 0x04, 0, 0, 0, 0xff, 0xa3,
                                               0x08, 0, 0, 0, 0, 0, 0, 0 };
        put(p, bytes);
        return;
      }
    case I386_PLT_NACL_EXEC:
      {
        // pushl GOT+4; movl GOT+8, %ecx; and $-32, %ecx; jmp *%ecx
        static const unsigned char bytes[] = { 0xff, 0x35, 0, 0, 0, 0, 0x8b, 0x0d, 0, 0, 0, 0,
                                               0x83, 0xe1, 0xe0, 0xff, 0xe1 };
        // The 17-byte template is followed by 47 bytes of 0x90, filling the 64-byte entry.
        std::memset(put(p, bytes), 0x90, 64 - sizeof bytes);
        put32(p + 2, got + 4);
        put32(p + 8, got + 8);
        return;
      }
    case I386_PLT_NACL_DYN:
      {
        // pushl 4(%ebx); movl 8(%ebx), %ecx; and $-32, %ecx; jmp *%ecx
        static const unsigned char bytes[] = { 0xff, 0xb3, 0x04, 0, 0, 0, 0x8b, 0x4b, 0x08,
                                               0x83, 0xe1, 0xe0, 0xff, 0xe1 };
        // Here the template is 14 bytes, so 50 fill bytes follow.
        std::memset(put(p, bytes), 0x90, 64 - sizeof bytes);
        return;
      }
    }
}

unsigned int
I386_plt_bytes::entry(I386_plt_kind kind, unsigned char* p, uint32_t got, uint32_t got_offset,
                      uint32_t plt_offset, uint32_t reloc_offset)
{
  // Returns the offset in the entry where its pushl starts; do_write stores that address as the
  // slot's first value.
  if (!is_nacl(kind))
    {
      // jmp *slot; pushl $reloc_offset; jmp first entry
      p[0] = 0xff;
      p[1] = kind == I386_PLT_EXEC ? 0x25 : 0xa3;
      // The executable form holds the slot's absolute address; the %ebx form holds only the slot's
      // offset from the start of .got.plt.
      put32(p + 2, kind == I386_PLT_EXEC ? got + got_offset : got_offset);
      p[6] = 0x68;
      put32(p + 7, reloc_offset);
      p[11] = 0xe9;
      // The jump ends at plt_offset + 16 and targets offset 0. For example, the entry at 32 gets
      // displacement -48.
      put32(p + 12, -(plt_offset + 16));
      return 6;
    }
  // movl slot, %ecx; and $-32, %ecx; jmp *%ecx; then, at the 32-byte
  // boundary the slot first points to: pushl $reloc_offset; jmp first entry
  static const unsigned char mask_jump[] = { 0x83, 0xe1, 0xe0, 0xff, 0xe1 };
  p[0] = 0x8b;
  p[1] = kind == I386_PLT_NACL_EXEC ? 0x0d : 0x8b;
  put32(p + 2, kind == I386_PLT_NACL_EXEC ? got + got_offset : got_offset);
  // The mask-and-jump sequence occupies bytes 6 to 10, and 21 fill bytes bring the entry to byte
  // 32.
  std::memset(put(p + 6, mask_jump), 0x90, 21);
  p[32] = 0x68;
  put32(p + 33, reloc_offset);
  p[37] = 0xe9;
  // This jump ends at byte 42 of the entry, hence -(plt_offset + 42). For example, the entry at 64
  // gets -106.
  put32(p + 38, -(plt_offset + 42));
  std::memset(p + 42, 0x90, 22);
  return 32;
}

// Output_data_got_plt_i386.

void
Output_data_got_plt_i386::do_write(Mapped_output_file* file)
{
  const uint64_t data_size = this->data_size();
  // The three reserved words must fit.
  if (data_size < 12)
    quarn_unreachable();
  unsigned char* view = file->get_output_view(this->offset(), 12);
  const Output_section* dynamic = this->layout_->dynamic_section();
  // Word 0 holds the address of .dynamic, or 0 when there is none; words 1 and 2 are zeroed.
  put32(view, dynamic == nullptr ? 0 : static_cast<uint32_t>(dynamic->address()));
  std::memset(view + 4, 0, 8);
  // The slots are written by the PLT, which knows what they hold.
  file->write_output_view(this->offset(), 12, view);
}

void
Output_data_got_plt_i386::do_print_to_mapfile(Map_file* mapfile) const
{
  mapfile->print_data_line(this, "** GOT PLT");
}

// Output_data_plt_i386.

Output_data_plt_i386::Output_data_plt_i386(Output_layout* layout, I386_plt_kind kind,
                                           Output_data_got_plt_i386* got_plt,
                                           Output_data_space* got_irelative)
  : Output_section_data(is_nacl(kind) ? 64 : 16), kind_(kind), rel_(nullptr),
    tls_desc_rel_(nullptr), irelative_rel_(nullptr), got_plt_(got_plt),
    got_irelative_(got_irelative), count_(0), irelative_count_(0)
{
  // The first part of .rel.plt is created with the PLT, so it always precedes the TLS descriptor
  // and IRELATIVE parts.
  this->rel_ = new Reloc_section(false);
  layout->add_data_to_section(".rel.plt", elf::SHT_REL, elf::SHF_ALLOC, this->rel_,
                              PLACE_PLT_RELOCS, false);
}

Output_data_plt_i386::Reloc_section*
Output_data_plt_i386::rel_tls_desc(Output_layout* layout)
{
  // Made once, and it must land in the same output section as rel_.
  if (this->tls_desc_rel_ == nullptr)
    {
      this->tls_desc_rel_ = new Reloc_section(false);
      Output_section* os = layout->add_data_to_section(".rel.plt", elf::SHT_REL, elf::SHF_ALLOC,
                                                       this->tls_desc_rel_, PLACE_PLT_RELOCS,
                                                       false);
      if (os != this->rel_->output_section())
        quarn_unreachable();
    }
  return this->tls_desc_rel_;
}

Output_data_plt_i386::Reloc_section*
Output_data_plt_i386::rel_irelative(Global_symbol_table* symtab, Output_layout* layout)
{
  if (this->irelative_rel_ == nullptr)
    {
      // Keeps the order of the three parts of .rel.plt.
      this->rel_tls_desc(layout);
      this->irelative_rel_ = new Reloc_section(false);
      Output_section* os = layout->add_data_to_section(".rel.plt", elf::SHT_REL, elf::SHF_ALLOC,
                                                       this->irelative_rel_, PLACE_PLT_RELOCS,
                                                       false);
      if (os != this->rel_->output_section())
        quarn_unreachable();
      if (doing_static())
        {
          // A static program's start-up code runs these itself.
          symtab->define_in_output_data("__rel_iplt_start", nullptr, 5, this->irelative_rel_, 0,
                                        0, elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_HIDDEN, 0,
                                        false, true);
          symtab->define_in_output_data("__rel_iplt_end", nullptr, 5, this->irelative_rel_, 0, 0,
                                        elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_HIDDEN, 0,
                                        true, true);
        }
    }
  return this->irelative_rel_;
}

bool
Output_data_plt_i386::takes_irelative_entry(const Global_symbol* gsym)
{
  // A defined, non-preemptible IFUNC symbol that does not come from a shared object is resolved
  // through an IRELATIVE relocation instead of a JUMP_SLOT.
  return (gsym->type() == elf::STT_GNU_IFUNC && !gsym->is_undefined()
          && !gsym->is_from_dynobj() && !gsym->is_preemptible());
}

void
Output_data_plt_i386::add_entry(Global_symbol_table* symtab, Output_layout* layout,
                                Global_symbol* gsym)
{
  if (gsym->has_plt_offset())
    quarn_unreachable();
  const unsigned int e = this->entry_size();
  if (takes_irelative_entry(gsym))
    {
      // IFUNC entries are numbered from 0 in their own region. Their GOT word is appended to
      // got_irelative_, whose size must not be final yet.
      const unsigned int n = this->irelative_count_++;
      if (this->got_irelative_->is_data_size_valid())
        quarn_unreachable();
      const uint64_t slot = this->got_irelative_->current_data_size();
      this->got_irelative_->set_current_data_size(slot + 4);
      gsym->set_plt_offset(e * n);
      this->rel_irelative(symtab, layout)
          ->add_global_symbolless(gsym, elf::R_386_IRELATIVE, this->got_irelative_, slot);
      this->global_ifuncs_.emplace_back(gsym, static_cast<unsigned int>(slot));
    }
  else
    {
      const unsigned int n = this->count_++;
      // Regular slots follow the 12-byte header: entry n uses slot 12 + 4n and PLT offset e * (n +
      // 1), because entry 0 is reserved. For example, n = 2 with 16-byte entries gives slot 20 and
      // offset 48. The check ensures nothing else was placed in .got.plt in between.
      const uint64_t slot = 12 + 4 * static_cast<uint64_t>(n);
      if (this->got_plt_->current_data_size() != slot)
        quarn_unreachable();
      this->got_plt_->set_current_data_size(slot + 4);
      gsym->set_plt_offset(e * (n + 1));
      // A dynamic symbol is required because the JUMP_SLOT relocation names it.
      gsym->set_dynsym_required();
      this->rel_->add_global(gsym, elf::R_386_JUMP_SLOT, this->got_plt_, slot);
    }
}

unsigned int
Output_data_plt_i386::add_local_ifunc_entry(Global_symbol_table* symtab, Output_layout* layout,
                                            Relobj* object, unsigned int index)
{
  // Same slot bookkeeping as for an IFUNC global symbol, but the PLT offset, relative to the IFUNC
  // region, is returned instead of being stored on a symbol.
  const unsigned int n = this->irelative_count_++;
  if (this->got_irelative_->is_data_size_valid())
    quarn_unreachable();
  const uint64_t slot = this->got_irelative_->current_data_size();
  this->got_irelative_->set_current_data_size(slot + 4);
  this->rel_irelative(symtab, layout)
      ->add_local_symbolless(object, index, elf::R_386_IRELATIVE, this->got_irelative_, slot);
  // Remembered so do_write can put the resolver's address into the slot.
  this->local_ifuncs_.push_back({ object, index, static_cast<unsigned int>(slot) });
  return this->entry_size() * n;
}

uint64_t
Output_data_plt_i386::global_entry_address(const Global_symbol* gsym) const
{
  if (!gsym->has_plt_offset())
    quarn_unreachable();
  uint64_t address = this->address() + gsym->plt_offset();
  // IFUNC offsets count from the IFUNC region, so its start is added.
  if (takes_irelative_entry(gsym))
    address += this->irelative_start();
  return address;
}

uint64_t
Output_data_plt_i386::local_entry_address(const Relobj* object, unsigned int index) const
{
  // Local entries are always IFUNC entries, so the region start is always added.
  return this->address() + this->irelative_start() + object->local_plt_offset(index);
}

void
Output_data_plt_i386::add_unwind_info(Output_layout* layout)
{
  const X86_plt_unwind unwind = x86_plt_unwind(
      X86_FAMILY_I386, is_nacl(this->kind_) ? X86_UNWIND_NACL : X86_UNWIND_STANDARD);
  layout->add_plt_unwind_info(this, unwind.cie, unwind.cie_size, unwind.fde, unwind.fde_size);
}

void
Output_data_plt_i386::set_final_data_size()
{
  // One extra entry is counted for the reserved entry 0.
  this->set_data_size(static_cast<uint64_t>(this->entry_count() + 1) * this->entry_size());
}

void
Output_data_plt_i386::do_adjust_output_section(Output_section* os)
{
  os->note_entry_size(4);
}

void
Output_data_plt_i386::do_print_to_mapfile(Map_file* mapfile) const
{
  mapfile->print_data_line(this, _("** PLT"));
}

void
Output_data_plt_i386::do_write(Mapped_output_file* file)
{
  const Plt_views views = open_plt_views(file, this, this->got_plt_, this->got_irelative_);
  // Addresses are stored as 32 bits, so larger views are treated as impossible.
  if (views.plt_size > UINT32_MAX || views.got_size > UINT32_MAX)
    quarn_unreachable();
  const uint32_t plt = static_cast<uint32_t>(this->address());
  const uint32_t got = static_cast<uint32_t>(this->got_plt_->address());
  const unsigned int e = this->entry_size();
  const unsigned int total = this->entry_count();

  I386_plt_bytes::first_entry(this->kind_, views.plt, got);
  uint32_t plt_offset = e;
  // Entry i uses slot 12 + 4i and relocation offset 8i, the byte offset of its 8-byte Elf32_Rel in
  // .rel.plt. Each slot first points at the pushl inside its own entry.
  for (unsigned int i = 0; i < total; ++i, plt_offset += e)
    {
      const uint32_t got_offset = 12 + 4 * i;
      const unsigned int push = I386_plt_bytes::entry(this->kind_, views.plt + plt_offset, got,
                                                      got_offset, plt_offset, 8 * i);
      put32(views.got + got_offset, plt + plt_offset + push);
    }

  // The IRELATIVE slots hold the resolvers, which the relocations call.
  unsigned char* const irelative = views.got + this->got_plt_->data_size();
  for (const auto& g : this->global_ifuncs_)
    put32(irelative + g.second,
          static_cast<uint32_t>(static_cast<const Sized_symbol<32>*>(g.first)->value()));
  for (const Local_ifunc& l : this->local_ifuncs_)
    put32(irelative + l.got_offset, static_cast<uint32_t>(l.object->local_symbol_value(l.index, 0)));

  // The loop must have filled exactly the PLT view and the regular part of the GOT view.
  if (plt_offset != views.plt_size || 12 + 4 * static_cast<uint64_t>(total) != views.got_size)
    quarn_unreachable();
  file->write_output_view(this->offset(), static_cast<int64_t>(views.plt_size), views.plt);
}

} // namespace quarn
