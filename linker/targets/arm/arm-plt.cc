/*
 * Builds and writes ARM's GOT, PLT and their dynamic relocations. Target_arm creates these
 * sections on demand: a main GOT, a GOT-PLT space whose first 12 bytes are reserved, and an
 * IRELATIVE GOT space, all in .got; then .plt, .rel.plt and .rel.dyn. make_plt_entry and
 * make_local_ifunc_plt_entry give each symbol a PLT offset, a 4-byte GOT slot and a JUMP_SLOT or
 * IRELATIVE relocation. Ordinary entries follow the first entry and IRELATIVE entries follow them,
 * so IRELATIVE offsets are kept relative to their own block and the address functions add that
 * block's start back. At write time Output_data_plt_arm lays down the entries through its standard
 * or NaCl subclass and fills the GOT-PLT slots, while Arm_output_data_got also writes static TLS
 * offsets.
 */
#include "linker/targets/arm/arm-plt.h"

#include <cstring>
#include <string>

#include "elf/arm.h"
#include "elf/swap.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/layout/mapfile.h"
#include "linker/output/output-file.h"
#include "linker/output/plt-views.h"
#include "linker/output/segment.h"
#include "linker/reloc/relocate.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/arm/arm.h"

namespace quarn
{

// Arm_output_data_got.

template<bool big_endian>
void
Arm_output_data_got<big_endian>::do_write(Mapped_output_file* file)
{
  // The base class writes the ordinary GOT contents first; the loop below then overwrites only the
  // slots named by the static TLS records, so the order matters.
  Output_data_got<32, big_endian>::do_write(file);
  if (this->static_relocs_.empty())
    return;
  // Static TLS records are only gathered in a static link, so records in any other link are an
  // internal error.
  if (!link_parameters->doing_static_link())
    quarn_unreachable();
  // Without a TLS segment no defined symbol of a record lies in
  // thread-local data: damaged input, reported record by record below.
  Program_segment* tls = this->layout_->tls_segment();
  uint64_t tls_align = tls != nullptr ? tls->largest_alignment() : 0;
  // A TPOFF32 entry gets tcb added: 8, rounded up to the TLS segment's largest alignment when that
  // is above 8. For example, alignment 16 gives (8 + 15) & ~15 = 16, while alignment 4 keeps 8.
  uint32_t tcb = 8;
  if (tls_align > 8)
    tcb = static_cast<uint32_t>((8 + tls_align - 1) & ~(tls_align - 1));

  uint64_t size = this->data_size();
  // One view covers the whole GOT; each record writes its 4-byte word at its own got_offset inside
  // it.
  unsigned char* view = file->get_output_view(this->offset(), static_cast<int64_t>(size));
  for (const Static_reloc& r : this->static_relocs_)
    {
      uint32_t value;
      if (r.is_global)
        {
          Global_symbol* gsym = r.gsym;
          // Forwarders are resolved first, so the checks and the value below use the symbol that
          // finally stands for this name.
          if (gsym->is_forwarder())
            gsym = this->symtab_->resolve_forwards(gsym);
          // A symbol defined in a discarded section has no TLS offset. It is reported and skipped,
          // and its slot keeps whatever the base class wrote there.
          if (gsym->is_defined_in_discarded_section() && !gsym->is_undefined())
            {
              report_error(_("undefined or discarded symbol %s in GOT"), gsym->name());
              continue;
            }
          // Only a weak undefined symbol is accepted, with value 0; a strong undefined symbol is
          // reported and skipped.
          if (gsym->is_undefined())
            {
              if (!gsym->is_weak_undefined())
                {
                  report_error(_("undefined or discarded symbol %s in GOT"), gsym->name());
                  continue;
                }
              value = 0;
            }
          else if (tls == nullptr)
            {
              std::string name = gsym->display_name();
              // A symbol that comes from an object file has that object named in the message; any
              // other symbol gets the message without an object name.
              if (gsym->origin() == origin_object)
                report_error(_("%s: TLS GOT entry for symbol %s in an output without TLS data"),
                             gsym->object()->name().c_str(), name.c_str());
              else
                report_error(_("TLS GOT entry for symbol %s in an output without TLS data"),
                             name.c_str());
              continue;
            }
          else if (lies_in_dropped_section(this->symtab_, gsym))
            {
              // Its TLS offset would be that of whatever lies at the
              // start of the TLS segment.
              report_error(_("%s: undefined or discarded symbol %s in GOT"),
                           gsym->object()->name().c_str(), gsym->name());
              continue;
            }
          else
            value = static_cast<uint32_t>(static_cast<const Sized_symbol<32>*>(gsym)->value());
        }
      else
        {
          bool is_ordinary;
          // The inclusion check applies only when the index is an ordinary section index. Section
          // 0, or a section that was neither kept nor folded into another, leaves the local symbol
          // without a usable value.
          unsigned int shndx = r.object->local_symbol_input_shndx(r.index, &is_ordinary);
          if (is_ordinary
              && (shndx == 0
                  || (!r.object->is_section_included(shndx)
                      && !this->symtab_->section_was_folded(r.object, shndx))))
            {
              report_error(_("undefined or discarded local symbol %u from  object %s in GOT"),
                           r.index, r.object->name().c_str());
              continue;
            }
          if (tls == nullptr)
            {
              report_error(_("%s: TLS GOT entry for local symbol %u in an output without TLS "
                             "data"),
                           r.object->name().c_str(), r.index);
              continue;
            }
          // The local symbol's value, taken with an addend of 0.
          value = static_cast<uint32_t>(r.object->local_symbol_value(r.index, 0));
        }
      // The 4-byte write must fit inside the view; with a GOT of 24 bytes, the last valid
      // got_offset is 20.
      if (r.got_offset + 4 > size)
        quarn_unreachable();
      // DTPOFF32 keeps the symbol's value unchanged, TPOFF32 adds tcb, and any other type here is
      // an internal error.
      if (r.r_type == elf::R_ARM_TLS_DTPOFF32)
        ;
      else if (r.r_type == elf::R_ARM_TLS_TPOFF32)
        value += tcb;
      else
        quarn_unreachable();
      // The word is written in the output's data byte order.
      elf::Swap<32, big_endian>::writeval(view + r.got_offset, value);
    }
}

// Output_data_plt_arm.

template<bool big_endian>
Output_data_plt_arm<big_endian>::Output_data_plt_arm(Output_layout* layout, uint64_t addralign,
                                                     Arm_output_data_got<big_endian>* got,
                                                     Output_data_space* got_plt,
                                                     Output_data_space* got_irelative)
  : Output_section_data(addralign), rel_(nullptr), irelative_rel_(nullptr), got_(got),
    got_plt_(got_plt), got_irelative_(got_irelative), count_(0), irelative_count_(0),
    irelative_data_()
{
  // .rel.plt is created together with the PLT, so it exists whenever a PLT does; it receives one
  // JUMP_SLOT relocation per ordinary entry.
  this->rel_ = new Reloc_section(false);
  layout->add_data_to_section(".rel.plt", elf::SHT_REL, elf::SHF_ALLOC, this->rel_,
                              PLACE_PLT_RELOCS, false);
}

// Fetches the target's IRELATIVE relocation section on the first call and caches it. In a static
// link, that first call also defines the hidden __rel_iplt_start and __rel_iplt_end symbols over
// that section.
template<bool big_endian>
typename Output_data_plt_arm<big_endian>::Reloc_section*
Output_data_plt_arm<big_endian>::rel_irelative(Global_symbol_table* symtab,
                                               Output_layout* layout)
{
  if (this->irelative_rel_ == nullptr)
    {
      // The section belongs to the target, which is reached through the global link parameters; a
      // target that is not ARM is an internal error here.
      Target_arm<big_endian>* target
        = dynamic_cast<Target_arm<big_endian>*>(&link_parameters->target());
      if (target == nullptr)
        quarn_unreachable();
      this->irelative_rel_ = target->rel_irelative_section(layout);
      if (link_parameters->doing_static_link())
        {
          symtab->define_in_output_data("__rel_iplt_start", nullptr, 5, this->irelative_rel_,
                                        0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL,
                                        elf::STV_HIDDEN, 0, false, true);
          symtab->define_in_output_data("__rel_iplt_end", nullptr, 5, this->irelative_rel_, 0,
                                        0, elf::STT_NOTYPE, elf::STB_GLOBAL, elf::STV_HIDDEN,
                                        0, true, true);
        }
    }
  return this->irelative_rel_;
}

template<bool big_endian>
void
Output_data_plt_arm<big_endian>::add_entry(Global_symbol_table* symtab, Output_layout* layout,
                                           Global_symbol* gsym)
{
  if (gsym->has_plt_offset())
    quarn_unreachable();
  // A global IFUNC that binds locally is resolved inside the output, so it gets an IRELATIVE
  // entry; every other symbol gets an ordinary, dynamically bound entry.
  bool irelative = gsym->type() == elf::STT_GNU_IFUNC && gsym->binds_locally(false);
  Output_data_space* got_part;
  if (irelative)
    {
      this->irelative_data_.push_back(Irelative_entry{ gsym, nullptr, 0, true });
      // This offset counts from the start of the IRELATIVE block, because that block begins after
      // the ordinary entries and count_ can still grow. address_for_global adds the block's start
      // back.
      gsym->set_plt_offset(this->irelative_count_ * this->get_plt_entry_size());
      ++this->irelative_count_;
      got_part = this->got_irelative_;
    }
  else
    {
      // Ordinary entries follow the first entry; with a 20-byte first entry, 12-byte entries and
      // count_ 2, the offset is 20 + 24 = 44.
      gsym->set_plt_offset(this->first_plt_entry_offset()
                           + this->count_ * this->get_plt_entry_size());
      ++this->count_;
      got_part = this->got_plt_;
    }
  // Each entry takes a fresh 4-byte slot at the current end of its GOT part. Because got_plt
  // starts at 12, the first ordinary slot is at offset 12.
  uint64_t got_offset = got_part->current_data_size();
  got_part->set_current_data_size(got_offset + 4);
  if (irelative)
    this->rel_irelative(symtab, layout)
        ->add_global_symbolless(gsym, elf::R_ARM_IRELATIVE, got_part, got_offset);
  else
    {
      // A JUMP_SLOT relocation names the symbol, so the symbol must be in the dynamic symbol
      // table; the IRELATIVE path uses a symbolless relocation and needs no such entry.
      gsym->set_dynsym_required();
      this->rel_->add_global(gsym, elf::R_ARM_JUMP_SLOT, got_part, got_offset);
    }
  // The running size is updated after every addition and uses the same formula as
  // set_final_data_size.
  this->set_current_data_size_for_child(this->first_plt_entry_offset()
                              + this->entry_count() * this->get_plt_entry_size());
}

// Handles a local IFUNC through the IRELATIVE path alone. The returned offset is relative to the
// IRELATIVE block; the caller stores it on the object, and address_for_local adds back the start
// of the block.
template<bool big_endian>
unsigned int
Output_data_plt_arm<big_endian>::add_local_ifunc_entry(Global_symbol_table* symtab,
                                                       Output_layout* layout,
                                                       Sized_relobj_file<32, big_endian>* object,
                                                       unsigned int index)
{
  this->irelative_data_.push_back(Irelative_entry{ nullptr, object, index, false });
  unsigned int plt_offset = this->irelative_count_ * this->get_plt_entry_size();
  ++this->irelative_count_;
  uint64_t got_offset = this->got_irelative_->current_data_size();
  this->got_irelative_->set_current_data_size(got_offset + 4);
  this->rel_irelative(symtab, layout)
      ->add_local_symbolless(object, index, elf::R_ARM_IRELATIVE, this->got_irelative_,
                             got_offset);
  this->set_current_data_size_for_child(this->first_plt_entry_offset()
                              + this->entry_count() * this->get_plt_entry_size());
  return plt_offset;
}

template<bool big_endian>
uint64_t
Output_data_plt_arm<big_endian>::address_for_global(const Global_symbol* gsym) const
{
  uint64_t offset = 0;
  // Only locally binding IFUNC offsets are relative to the IRELATIVE block. For example, a 20-byte
  // first entry, 12-byte entries and count_ 3 put that block at 56, so an IFUNC with plt_offset 12
  // is at address() + 68.
  if (gsym->type() == elf::STT_GNU_IFUNC && gsym->binds_locally(false))
    offset = this->first_plt_entry_offset() + this->count_ * this->get_plt_entry_size();
  return this->address() + offset + gsym->plt_offset();
}

template<bool big_endian>
uint64_t
Output_data_plt_arm<big_endian>::address_for_local(const Relobj* object,
                                                   unsigned int index) const
{
  // Local PLT offsets come from add_local_ifunc_entry, relative to the IRELATIVE block, so the
  // first entry and all ordinary entries are added to them.
  return (this->address() + this->first_plt_entry_offset()
          + this->count_ * this->get_plt_entry_size() + object->local_plt_offset(index));
}

template<bool big_endian>
void
Output_data_plt_arm<big_endian>::set_final_data_size()
{
  // The final size is the first entry plus every ordinary and IRELATIVE entry, which is the same
  // value the running size reached during the additions.
  this->set_data_size(this->first_plt_entry_offset()
                      + this->entry_count() * this->get_plt_entry_size());
}

template<bool big_endian>
void
Output_data_plt_arm<big_endian>::do_adjust_output_section(Output_section* os)
{
  os->note_entry_size(0);
}

template<bool big_endian>
void
Output_data_plt_arm<big_endian>::do_print_to_mapfile(Map_file* mapfile) const
{
  mapfile->print_data_line(this, _("** PLT"));
}

template<bool big_endian>
void
Output_data_plt_arm<big_endian>::do_write(Mapped_output_file* file)
{
  // The loop writes ordinary slots and then IRELATIVE slots through a single GOT view, one after
  // another after the 12-byte header; the check at the end holds this against the view's size.
  const Plt_views views = open_plt_views(file, this, this->got_plt_, this->got_irelative_);
  const uint64_t plt_size = views.plt_size;
  unsigned char* const oview = views.plt;
  unsigned char* const got_view = views.got;

  const uint32_t plt_address = static_cast<uint32_t>(this->address());
  const uint32_t got_address = static_cast<uint32_t>(this->got_plt_->address());

  this->do_fill_first_plt_entry(oview, got_address, plt_address);
  // Zeroes the three words reserved when got_plt was created with a size of 12.
  std::memset(got_view, 0, 12);

  // Every IRELATIVE entry needs its record, because the loop looks records up by i - count_.
  if (this->irelative_count_ != this->irelative_data_.size())
    quarn_unreachable();

  unsigned char* pov = oview + this->first_plt_entry_offset();
  unsigned char* got_pov = got_view + 12;
  uint32_t plt_offset = this->first_plt_entry_offset();
  const unsigned int total = this->entry_count();
  for (unsigned int i = 0; i < total; ++i)
    {
      // Entry i's slot lies at 12 + 4 * i from the start of GOT-PLT, e.g. entry 2 uses offset 20;
      // the IRELATIVE slots continue this same numbering.
      this->do_fill_plt_entry(pov, got_address, plt_address, 12 + 4 * i, plt_offset);
      uint32_t value;
      // Ordinary slots start out holding the PLT's own address, while IRELATIVE slots hold the
      // IFUNC symbol's value.
      if (i < this->count_)
        value = plt_address;
      else
        {
          const Irelative_entry& e = this->irelative_data_[i - this->count_];
          if (e.is_global)
            {
              if (e.gsym->type() != elf::STT_GNU_IFUNC)
                quarn_unreachable();
              value = static_cast<uint32_t>(static_cast<const Sized_symbol<32>*>(e.gsym)
                                                ->value());
            }
          else
            value = static_cast<uint32_t>(e.object->local_symbol_value(e.index, 0));
        }
      elf::Swap<32, big_endian>::writeval(got_pov, value);
      pov += this->get_plt_entry_size();
      got_pov += 4;
      plt_offset += this->get_plt_entry_size();
    }
  // The walk must end exactly at the end of both views; a mismatch means the sizes recorded while
  // adding entries disagree with entry_count.
  if (static_cast<uint64_t>(pov - oview) != plt_size
      || static_cast<uint64_t>(got_pov - got_view) != views.got_size)
    quarn_unreachable();
}

namespace
{

// The instruction words of the standard forms are little-endian under
// --be8; data words follow the output's byte order.
template<bool big_endian>
void
write_plt_insn(unsigned char* p, uint32_t word)
{
  if (big_endian && link_parameters->options().be8())
    elf::Swap<32, false>::writeval(p, word);
  else
    elf::Swap<32, big_endian>::writeval(p, word);
}

} // namespace

template<bool big_endian>
void
Output_data_plt_arm_standard<big_endian>::do_fill_first_plt_entry(unsigned char* pov,
                                                                  uint32_t got_address,
                                                                  uint32_t plt_address)
{
  // The first entry is four instruction words followed by one data word. The data word is written
  // in data byte order rather than through write_plt_insn, so under --be8 it stays big-endian, and
  // the entry is 20 bytes in all.
  uint32_t words[5];
  Arm_plt_words::first_entry(got_address, plt_address, words);
  for (int i = 0; i < 4; ++i)
    write_plt_insn<big_endian>(pov + 4 * i, words[i]);
  elf::Swap<32, big_endian>::writeval(pov + 16, words[4]);
}

template<bool big_endian>
void
Output_data_plt_arm_standard<big_endian>::do_fill_plt_entry(unsigned char* pov,
                                                            uint32_t got_address,
                                                            uint32_t plt_address,
                                                            uint32_t got_offset,
                                                            uint32_t plt_offset)
{
  uint32_t words[4];
  int n;
  // The long form takes four words. The short form takes three, and short_entry returning false
  // means the offsets do not fit that form, which is reported as an error suggesting --long-plt.
  if (this->long_entries_)
    {
      Arm_plt_words::long_entry(got_address, plt_address, got_offset, plt_offset, words);
      n = 4;
    }
  else
    {
      if (!Arm_plt_words::short_entry(got_address, plt_address, got_offset, plt_offset, words))
        report_error(_("PLT offset too large, try linking with --long-plt"));
      n = 3;
    }
  for (int i = 0; i < n; ++i)
    write_plt_insn<big_endian>(pov + 4 * i, words[i]);
}

template<bool big_endian>
void
Output_data_plt_arm_nacl<big_endian>::do_fill_first_plt_entry(unsigned char* pov,
                                                              uint32_t got_address,
                                                              uint32_t plt_address)
{
  uint32_t words[16];
  // The NaCl first entry is 16 words, all written in data byte order with no --be8 switch.
  Arm_plt_words::nacl_first_entry(got_address, plt_address, words);
  for (int i = 0; i < 16; ++i)
    elf::Swap<32, big_endian>::writeval(pov + 4 * i, words[i]);
}

template<bool big_endian>
void
Output_data_plt_arm_nacl<big_endian>::do_fill_plt_entry(unsigned char* pov,
                                                        uint32_t got_address,
                                                        uint32_t plt_address,
                                                        uint32_t got_offset,
                                                        uint32_t plt_offset)
{
  uint32_t words[4];
  // Unlike the standard short form, a NaCl entry that cannot be encoded is an internal error
  // rather than a reported one.
  if (!Arm_plt_words::nacl_entry(got_address, plt_address, got_offset, plt_offset, words))
    quarn_unreachable();
  for (int i = 0; i < 4; ++i)
    elf::Swap<32, big_endian>::writeval(pov + 4 * i, words[i]);
}

// The target's GOT, PLT and dynamic relocation sections.

template<bool big_endian>
Arm_output_data_got<big_endian>*
Target_arm<big_endian>::got_section(Global_symbol_table* symtab, Output_layout* layout)
{
  // Later calls return the cached GOT. The first call needs both symtab and layout to create the
  // three pieces below, in order, within .got.
  if (this->got_ != nullptr)
    return this->got_;
  if (symtab == nullptr || layout == nullptr)
    quarn_unreachable();
  const bool now = link_parameters->options().now();
  // With the now option the pieces go at the end of the relro area; otherwise they go among
  // ordinary data.
  const Placement_class order = now ? PLACE_RELRO_LAST : PLACE_DATA;
  const uint64_t flags = elf::SHF_ALLOC | elf::SHF_WRITE;

  this->got_ = new Arm_output_data_got<big_endian>(symtab, layout);
  layout->add_data_to_section(".got", elf::SHT_PROGBITS, flags, this->got_, order, now);

  this->got_plt_ = new Output_data_space(4, "** GOT PLT");
  // Reserves the three header words that do_write zeroes; ordinary slots begin after them.
  this->got_plt_->set_current_data_size(12);
  layout->add_data_to_section(".got", elf::SHT_PROGBITS, flags, this->got_plt_, order, now);
  // _GLOBAL_OFFSET_TABLE_ is defined at the start of GOT-PLT rather than the main GOT, so it
  // points at the reserved header.
  symtab->define_in_output_data("_GLOBAL_OFFSET_TABLE_", nullptr, 5, this->got_plt_, 0, 0,
                                elf::STT_OBJECT, elf::STB_LOCAL, elf::STV_HIDDEN, 0, false,
                                false);

  this->got_irelative_ = new Output_data_space(4, "** GOT IRELATIVE PLT");
  layout->add_data_to_section(".got", elf::SHT_PROGBITS, flags, this->got_irelative_, order,
                              now);
  return this->got_;
}

template<bool big_endian>
uint32_t
Target_arm<big_endian>::got_size() const
{
  if (this->got_ == nullptr)
    quarn_unreachable();
  // The result is the main GOT piece's size in bytes only, and the GOT must already exist.
  return static_cast<uint32_t>(this->got_->data_size());
}

template<bool big_endian>
typename Target_arm<big_endian>::Reloc_section*
Target_arm<big_endian>::rel_dyn_section(Output_layout* layout)
{
  if (this->rel_dyn_ == nullptr)
    {
      // Both relocation sections are added to .rel.dyn, with the IRELATIVE section placed after
      // the ordinary one; only the ordinary section uses the combreloc option.
      this->rel_dyn_ = new Reloc_section(link_parameters->options().combreloc());
      layout->add_data_to_section(".rel.dyn", elf::SHT_REL, elf::SHF_ALLOC, this->rel_dyn_,
                                  PLACE_DYNAMIC_RELOCS, false);
      this->rel_irelative_ = new Reloc_section(false);
      Output_section* os = layout->add_data_to_section(".rel.dyn", elf::SHT_REL, elf::SHF_ALLOC,
                                                       this->rel_irelative_,
                                                       PLACE_DYNAMIC_RELOCS, false);
      // When the IRELATIVE section lands in an output section at all, it must be the same output
      // section as rel_dyn_.
      if (os != nullptr && os != this->rel_dyn_->output_section())
        quarn_unreachable();
    }
  return this->rel_dyn_;
}

template<bool big_endian>
typename Target_arm<big_endian>::Reloc_section*
Target_arm<big_endian>::rel_irelative_section(Output_layout* layout)
{
  // The IRELATIVE section is only ever created alongside rel_dyn_, so asking for it creates both.
  if (this->rel_irelative_ == nullptr)
    this->rel_dyn_section(layout);
  return this->rel_irelative_;
}

template<bool big_endian>
Output_data_plt_arm<big_endian>*
Target_arm<big_endian>::do_make_data_plt(Output_layout* layout,
                                         Arm_output_data_got<big_endian>* got,
                                         Output_data_space* got_plt,
                                         Output_data_space* got_irelative)
{
  if (got_plt == nullptr || got_irelative == nullptr)
    quarn_unreachable();
  // The long_plt option picks the long or the short entry form for the whole standard PLT.
  return new Output_data_plt_arm_standard<big_endian>(layout, got, got_plt, got_irelative,
                                                      link_parameters->options().long_plt());
}

template<bool big_endian>
Output_data_plt_arm<big_endian>*
Target_arm_nacl<big_endian>::do_make_data_plt(Output_layout* layout,
                                              Arm_output_data_got<big_endian>* got,
                                              Output_data_space* got_plt,
                                              Output_data_space* got_irelative)
{
  return new Output_data_plt_arm_nacl<big_endian>(layout, got, got_plt, got_irelative);
}

template<bool big_endian>
void
Target_arm<big_endian>::make_plt_section(Global_symbol_table* symtab, Output_layout* layout)
{
  if (this->plt_ != nullptr)
    return;
  // The PLT needs all three GOT pieces, so the GOT is created first; if it already exists,
  // got_section just returns it.
  this->got_section(symtab, layout);
  if (this->got_ == nullptr || this->got_plt_ == nullptr || this->got_irelative_ == nullptr)
    quarn_unreachable();
  this->plt_ = this->do_make_data_plt(layout, this->got_, this->got_plt_, this->got_irelative_);
  layout->add_data_to_section(".plt", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR,
                              this->plt_, PLACE_PLT, false);
  // The $a mapping symbol marks the start of the PLT as ARM code.
  symtab->define_in_output_data("$a", nullptr, 5, this->plt_, 0, 0, elf::STT_NOTYPE,
                                elf::STB_LOCAL, elf::STV_DEFAULT, 0, false, false);
}

template<bool big_endian>
void
Target_arm<big_endian>::make_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                                       Global_symbol* gsym)
{
  // Each global gets at most one PLT entry, and callers must check first; local entries below are
  // checked here instead.
  if (gsym->has_plt_offset())
    quarn_unreachable();
  this->make_plt_section(symtab, layout);
  this->plt_->add_entry(symtab, layout, gsym);
}

template<bool big_endian>
void
Target_arm<big_endian>::make_local_ifunc_plt_entry(Global_symbol_table* symtab,
                                                   Output_layout* layout,
                                                   Sized_relobj_file<32, big_endian>* object,
                                                   unsigned int index)
{
  // A repeated request for a local IFUNC returns quietly, so callers need not check first.
  if (object->has_local_plt_entry(index))
    return;
  this->make_plt_section(symtab, layout);
  unsigned int offset = this->plt_->add_local_ifunc_entry(symtab, layout, object, index);
  object->set_local_plt_offset(index, offset);
}

template<bool big_endian>
unsigned int
Target_arm<big_endian>::got_mod_index_entry(Global_symbol_table* symtab, Output_layout* layout,
                                            Sized_relobj_file<32, big_endian>* object)
{
  // -1U means the entry has not been made yet. A single pair of GOT words serves every caller, and
  // its offset is the first word's.
  if (this->got_mod_index_offset_ != -1U)
    return this->got_mod_index_offset_;
  if (symtab == nullptr || layout == nullptr || object == nullptr)
    quarn_unreachable();
  Arm_output_data_got<big_endian>* got = this->got_section(symtab, layout);
  unsigned int offset;
  // A static link stores module index 1 as a constant. Otherwise the word starts at 0 and gets a
  // DTPMOD32 relocation against local symbol 0 of the first object to ask.
  if (link_parameters->doing_static_link())
    offset = got->add_constant_entry(1);
  else
    {
      offset = got->add_constant_entry(0);
      this->rel_dyn_section(layout)->add_local(object, 0, elf::R_ARM_TLS_DTPMOD32, got,
                                               offset);
    }
  // The second word of the pair is a constant 0.
  got->add_constant_entry(0);
  this->got_mod_index_offset_ = offset;
  return offset;
}

template<bool big_endian>
uint64_t
Target_arm<big_endian>::do_plt_address_for_global(const Global_symbol* gsym) const
{
  if (this->plt_ == nullptr)
    quarn_unreachable();
  return this->plt_->address_for_global(gsym);
}

template<bool big_endian>
uint64_t
Target_arm<big_endian>::do_plt_address_for_local(const Relobj* object, unsigned int index) const
{
  if (this->plt_ == nullptr)
    quarn_unreachable();
  return this->plt_->address_for_local(object, index);
}

template<bool big_endian>
uint64_t
Target_arm<big_endian>::do_dynsym_value(const Global_symbol* gsym) const
{
  // Only symbols from a shared object that have a PLT entry reach this point; their dynamic symbol
  // value is their PLT address.
  if (!gsym->is_from_dynobj() || !gsym->has_plt_offset())
    quarn_unreachable();
  return this->do_plt_address_for_global(gsym);
}

// An exported indirect function that binds locally is known by its PLT
// entry inside the output; other modules must see that same address, as a
// plain function.
template<bool big_endian>
void
Target_arm<big_endian>::adjust_dynsym_entry(const Global_symbol* gsym, unsigned char* p) const
{
  // Only a locally binding IFUNC that has a PLT entry, in a link with a PLT, is rewritten; every
  // other symbol is left as it was.
  if (gsym->type() != elf::STT_GNU_IFUNC || !gsym->has_plt_offset()
      || !gsym->binds_locally(false) || this->plt_ == nullptr)
    return;
  const Output_section* plt_section = this->plt_->output_section();
  if (plt_section == nullptr)
    quarn_unreachable();
  elf::Sym_write<32, big_endian> osym(p);
  // The entry becomes a function of size 0 at its PLT address, in the PLT's output section,
  // keeping its existing binding.
  osym.put_st_value(static_cast<uint32_t>(this->plt_->address_for_global(gsym)));
  osym.put_st_size(0);
  osym.put_st_info(elf::Sym<32, big_endian>(p).get_st_bind(), elf::STT_FUNC);
  osym.put_st_shndx(static_cast<elf::Elf_Half>(plt_section->out_shndx()));
}

template<bool big_endian>
unsigned int
Target_arm<big_endian>::got_entry_count() const
{
  if (this->got_ == nullptr)
    return 0;
  // Counts 4-byte words in the main GOT piece only, e.g. 40 bytes gives 10; without a GOT the
  // count is 0.
  return static_cast<unsigned int>(this->got_->data_size() / 4);
}

template<bool big_endian>
unsigned int
Target_arm<big_endian>::plt_entry_count() const
{
  // Unlike first_plt_entry_offset and plt_entry_size, this one tolerates a missing PLT and returns
  // 0.
  return this->plt_ == nullptr ? 0 : this->plt_->entry_count();
}

template<bool big_endian>
unsigned int
Target_arm<big_endian>::first_plt_entry_offset() const
{
  if (this->plt_ == nullptr)
    quarn_unreachable();
  return this->plt_->first_plt_entry_offset();
}

template<bool big_endian>
unsigned int
Target_arm<big_endian>::plt_entry_size() const
{
  if (this->plt_ == nullptr)
    quarn_unreachable();
  return this->plt_->get_plt_entry_size();
}

// Explicit instantiations of the GOT and PLT classes for both byte orders.
template class Arm_output_data_got<false>;
template class Arm_output_data_got<true>;
template class Output_data_plt_arm<false>;
template class Output_data_plt_arm<true>;
template class Output_data_plt_arm_standard<false>;
template class Output_data_plt_arm_standard<true>;
template class Output_data_plt_arm_nacl<false>;
template class Output_data_plt_arm_nacl<true>;

// The target operations defined here, for both byte orders.
#define INSTANTIATE(be)                                                                        \
  template Arm_output_data_got<be>* Target_arm<be>::got_section(Global_symbol_table*,          \
                                                                Output_layout*);               \
  template uint32_t Target_arm<be>::got_size() const;                                          \
  template Target_arm<be>::Reloc_section* Target_arm<be>::rel_dyn_section(Output_layout*);    \
  template Target_arm<be>::Reloc_section* Target_arm<be>::rel_irelative_section(              \
      Output_layout*);                                                                         \
  template void Target_arm<be>::make_plt_section(Global_symbol_table*, Output_layout*);       \
  template void Target_arm<be>::make_plt_entry(Global_symbol_table*, Output_layout*,          \
                                               Global_symbol*);                                \
  template void Target_arm<be>::make_local_ifunc_plt_entry(                                   \
      Global_symbol_table*, Output_layout*, Sized_relobj_file<32, be>*, unsigned int);        \
  template unsigned int Target_arm<be>::got_mod_index_entry(                                  \
      Global_symbol_table*, Output_layout*, Sized_relobj_file<32, be>*);                      \
  template uint64_t Target_arm<be>::do_plt_address_for_global(const Global_symbol*) const;    \
  template void Target_arm<be>::adjust_dynsym_entry(const Global_symbol*, unsigned char*)      \
      const;                                                                                   \
  template uint64_t Target_arm<be>::do_plt_address_for_local(const Relobj*, unsigned int)     \
      const;                                                                                   \
  template uint64_t Target_arm<be>::do_dynsym_value(const Global_symbol*) const;              \
  template unsigned int Target_arm<be>::got_entry_count() const;                              \
  template unsigned int Target_arm<be>::plt_entry_count() const;                              \
  template unsigned int Target_arm<be>::first_plt_entry_offset() const;                       \
  template unsigned int Target_arm<be>::plt_entry_size() const;                               \
  template Output_data_plt_arm<be>* Target_arm<be>::do_make_data_plt(                         \
      Output_layout*, Arm_output_data_got<be>*, Output_data_space*, Output_data_space*);      \
  template Output_data_plt_arm<be>* Target_arm_nacl<be>::do_make_data_plt(                    \
      Output_layout*, Arm_output_data_got<be>*, Output_data_space*, Output_data_space*);
// Instantiates the target members defined in this file for little-endian and then big-endian
// output.
INSTANTIATE(false)
INSTANTIATE(true)
#undef INSTANTIATE

} // namespace quarn
