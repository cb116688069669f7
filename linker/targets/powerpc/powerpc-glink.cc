// The glink section: the branch table and resolver stub that send unbound
// PLT calls to the dynamic linker, and the ELFv2 global-entry stubs that
// stand for shared-library functions whose address an executable takes.
#include "elf/swap.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/output-kind.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/layout/layout.h"
#include "linker/layout/mapfile.h"
#include "linker/output/output-file.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/powerpc/powerpc-stubs.h"

namespace quarn
{

namespace
{

const unsigned char glink_cie32[] = { 1, 'z', 'R', 0, 4, 0x7c, 65, 1, 0x1b, 0x0c, 1, 0 };
const unsigned char glink_cie64[] = { 1, 'z', 'R', 0, 4, 0x78, 65, 1, 0x1b, 0x0c, 1, 0 };
const unsigned char glink_fde32[12] = { 0 };
const unsigned char glink_fde32_pic[]
    = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x42, 0x09, 65, 0, 0x44, 0x06, 65 };
const unsigned char glink_fde64v1[]
    = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x41, 0x09, 65, 12, 0x45, 0x06, 65 };
const unsigned char glink_fde64v2[]
    = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x41, 0x09, 65, 0, 0x47, 0x06, 65 };

} // namespace

// Both CIE tables have the same length, so the 64-bit table's size serves either width. The caller
// receives that length through the out-parameter.
const unsigned char*
ppc_stub_cie(int size, size_t* length)
{
  *length = sizeof glink_cie64;
  return size == 32 ? glink_cie32 : glink_cie64;
}

// Registers unwind data for the glink section with the layout. 32-bit output always gets the base
// FDE, plus a second one when the output is position-independent. 64-bit output gets a single FDE
// chosen by ELFv2; the two choices are equal in length, so one sizeof fits both.
template<int size>
void
ppc_add_glink_unwind_info(Output_layout* layout, Output_data* glink, bool elfv2)
{
  size_t cie_len;
  const unsigned char* cie = ppc_stub_cie(size, &cie_len);
  if (size == 32)
    {
      layout->add_plt_unwind_info(glink, cie, cie_len, glink_fde32, sizeof glink_fde32);
      if (output_is_pic())
        layout->add_plt_unwind_info(glink, cie, cie_len, glink_fde32_pic,
                                    sizeof glink_fde32_pic);
      return;
    }
  layout->add_plt_unwind_info(glink, cie, cie_len, elfv2 ? glink_fde64v2 : glink_fde64v1,
                              sizeof glink_fde64v2);
}

// Explicit instantiations for both widths, so callers in other translation units can link against
// them.
template void ppc_add_glink_unwind_info<32>(Output_layout*, Output_data*, bool);
template void ppc_add_glink_unwind_info<64>(Output_layout*, Output_data*, bool);

template<int size, bool big_endian>
void
Output_data_glink<size, big_endian>::add_global_entry_stub(const Global_symbol* gsym)
{
  // Each symbol gets at most one stub. A repeat call leaves its offset and the stub total
  // unchanged.
  if (this->global_entries_.count(gsym) != 0)
    return;
  // Stubs are 16 bytes each, and each starts at the next multiple of the target's call alignment.
  // With alignment 32, the first lands at 0 (total 16) and the second at 32 (total 48). Every stub
  // must be added before set_final_data_size, which reads global_entry_size_ when it runs.
  const uint32_t off
      = static_cast<uint32_t>(align_address(this->global_entry_size_,
                                            this->targ_->plt_call_alignment()));
  this->global_entries_.emplace(gsym, off);
  this->global_entry_size_ = off + 16;
}

// Stubs follow the resolver area, rounded up to the call alignment. This offset is where do_write
// places them and what set_final_data_size adds the stub total to.
template<int size, bool big_endian>
uint64_t
Output_data_glink<size, big_endian>::global_entry_start() const
{ return align_address(this->resolver_area_size_, this->targ_->plt_call_alignment()); }

template<int size, bool big_endian>
uint64_t
Output_data_glink<size, big_endian>::global_entry_address() const
{
  // Only meaningful once set_final_data_size has fixed the layout; asking earlier is treated as
  // impossible.
  if (!this->is_data_size_valid())
    quarn_unreachable();
  return this->address() + this->global_entry_start();
}

template<int size, bool big_endian>
void
Output_data_glink<size, big_endian>::set_final_data_size()
{
  const Output_data_plt_powerpc<size, big_endian>* plt = this->targ_->plt_section();
  uint64_t n = 0;
  // n counts PLT slots: the PLT's 4-byte words for 32-bit, its entries for 64-bit. With no PLT, n
  // stays 0 and no resolver area is reserved.
  if (plt != nullptr)
    n = size == 32 ? plt->current_data_size() / 4 : plt->entry_count();
  uint64_t area = 0;
  if (n != 0)
    {
      // The area sizes mirror what the writers emit. For 32-bit, the table is rounded up to 16
      // bytes and the 64-byte resolver is added (n=5: align(16,16)+64 = 80). For ELFv2, a 64-byte
      // header is followed by 4 bytes per entry (n=3: 76). For ELFv1, a 52-byte header is followed
      // by 8 bytes per entry for the first 32768 entries and 12 for each after; so 12n-131020
      // equals 8*32768+52 plus 12 for every entry past 32768.
      if (size == 32)
        area = align_address(4 * (n - 1), 16) + 64;
      else if (this->targ_->is_elfv2())
        area = 4 * n + 64;
      else
        area = n <= 32768 ? 8 * n + 52 : 12 * n - 131020;
    }
  this->resolver_area_size_ = static_cast<uint32_t>(area);
  // The total size is the aligned resolver area plus the stub bytes recorded so far.
  this->set_data_size(this->global_entry_start() + this->global_entry_size_);
}

template<int size, bool big_endian>
void
Output_data_glink<size, big_endian>::write_resolver32(unsigned char* view, uint64_t data_size)
{
  typedef elf::Swap<32, big_endian> Insn;
  const Output_data_got_powerpc<size, big_endian>* got = this->targ_->got_section();
  if (got == nullptr)
    quarn_unreachable();
  // The last 64 bytes hold the resolver sequence; the bytes before it hold one 4-byte table word
  // per PLT slot.
  const uint64_t end = data_size - 64;
  const uint64_t g = got->got_pointer();
  // Each table word more than 32 bytes before end encodes the distance end - p; the last eight
  // words get the fixed filler word instead. With end = 80, offsets 0..44 carry distances 80..36
  // and offsets 48..76 carry filler.
  for (uint64_t p = 0; p < end; p += 4)
    Insn::writeval(view + p, p + 32 < end ? 0x48000000 + static_cast<uint32_t>(end - p)
                                          : 0x60000000);
  unsigned char* w = view + end;
  std::vector<uint32_t> words;
  if (output_is_pic())
    {
      // b is the section offset that the computed address is based on, and d is the distance from
      // there to the GOT word after the GOT pointer. same records whether d and d+4 share one
      // ppc_ha half, which decides how the two loads are encoded.
      const uint64_t b = end + 12;
      const uint64_t d = g + 4 - (this->address() + b);
      const bool same = ppc_ha(d) == ppc_ha(d + 4);
      words = { 0x3d6b0000 + ppc_ha(b), 0x7c0802a6, 0x429f0005, 0x396b0000 + ppc_lo(b),
                0x7d8802a6, 0x7c0803a6, 0x7d6c5850, 0x3d8c0000 + ppc_ha(d),
                same ? 0x800c0000 + ppc_lo(d) : 0x840c0000 + ppc_lo(d),
                same ? 0x818c0000 + ppc_lo(d + 4) : 0x818c0004, 0x7c0903a6, 0x7c0b5a14,
                0x7d605a14, 0x4e800420 };
    }
  else
    {
      // Absolute form: the GOT words at g+4 and g+8 are addressed directly, and the section
      // address enters negated. same plays the same role for g+4 and g+8.
      const uint64_t r = this->address();
      const bool same = ppc_ha(g + 4) == ppc_ha(g + 8);
      words = { 0x3d800000 + ppc_ha(g + 4), 0x3d6b0000 + ppc_ha(-r),
                same ? 0x800c0000 + ppc_lo(g + 4) : 0x840c0000 + ppc_lo(g + 4),
                0x396b0000 + ppc_lo(-r), 0x7c0903a6, 0x7c0b5a14,
                same ? 0x818c0000 + ppc_lo(g + 8) : 0x818c0004, 0x7d605a14, 0x4e800420 };
    }
  // The resolver always fills 16 words (64 bytes), matching the 64 that the size computation adds.
  // Slots past the chosen sequence get the filler word.
  for (size_t i = 0; i < 16; ++i)
    Insn::writeval(w + 4 * i, i < words.size() ? words[i] : 0x60000000);
}

template<int size, bool big_endian>
void
Output_data_glink<size, big_endian>::write_resolver64(unsigned char* view)
{
  typedef elf::Swap<32, big_endian> Insn;
  const Output_data_plt_powerpc<size, big_endian>* plt = this->targ_->plt_section();
  // The first doubleword holds the PLT's position relative to the glink start, less 16; the header
  // code begins at offset 8, after it.
  elf::Swap<64, big_endian>::writeval(view, plt->address() - this->address() - 16);
  static const uint32_t v1[] = { 0x7d8802a6, 0x429f0005, 0x7d6802a6, 0xe84bfff0,
                                 0x7d8803a6, 0x7d625a14, 0xe98b0000, 0xe84b0008,
                                 0x7d8903a6, 0xe96b0010, 0x4e800420 };
  static const uint32_t v2[] = { 0x7c0802a6, 0x429f0005, 0x7d6802a6, 0xf8410018, 0xe84bfff0,
                                 0x7c0803a6, 0x7d8b6050, 0x7d625a14, 0x380cffd0, 0xe98b0000,
                                 0x7800f082, 0x7d8903a6, 0xe96b0008, 0x4e800420 };
  const bool elfv2 = this->targ_->is_elfv2();
  const uint32_t* words = elfv2 ? v2 : v1;
  const size_t count = elfv2 ? sizeof v2 / 4 : sizeof v1 / 4;
  uint64_t p = 8;
  for (size_t i = 0; i < count; ++i, p += 4)
    Insn::writeval(view + p, words[i]);
  // The header must end at 52 (ELFv1: 8 + 11 words) or 64 (ELFv2: 8 + 14 words), the same bases
  // set_final_data_size used. Any difference would shift every entry.
  if (p != (elfv2 ? 64 : 52))
    quarn_unreachable();
  // Entries are emitted until the precomputed area is full, so their count comes from
  // resolver_area_size_ rather than from the PLT. ELFv1 entries first write their index i: one
  // word up to 0x7fff, two words beyond. This is why the size computation charges 8 and then 12
  // bytes per entry.
  for (uint32_t i = 0; p < this->resolver_area_size_; ++i)
    {
      if (!elfv2)
        {
          if (i <= 0x7fff)
            Insn::writeval(view + p, 0x38000000 + i), p += 4;
          else
            {
              Insn::writeval(view + p, 0x3c000000 | (i >> 16));
              Insn::writeval(view + p + 4, 0x60000000 + ppc_lo(i));
              p += 8;
            }
        }
      // Each entry ends with a word whose 26-bit displacement field holds 8 - p, relative to the
      // header code at offset 8. At p = 56 the field holds -48 masked to 0x3ffffd0.
      Insn::writeval(view + p, 0x48000000 | ((8 - static_cast<uint32_t>(p)) & 0x3fffffc));
      p += 4;
    }
}

template<int size, bool big_endian>
void
Output_data_glink<size, big_endian>::do_write(Mapped_output_file* file)
{
  typedef elf::Swap<32, big_endian> Insn;
  const uint64_t n = this->data_size();
  // A section with no resolver and no stubs has size 0 and writes nothing.
  if (n == 0)
    return;
  unsigned char* view = file->get_output_view(this->offset(), n);
  if (size == 32)
    {
      // 32-bit output holds only the table and resolver, and both are laid out from the PLT.
      if (this->targ_->plt_section() == nullptr)
        quarn_unreachable();
      this->write_resolver32(view, n);
    }
  else
    {
      // A zero area means there are no PLT slots and so no resolver. Stubs are still placed at
      // global_entry_start.
      if (this->resolver_area_size_ != 0)
        this->write_resolver64(view);
      const uint64_t start = this->global_entry_start();
      for (const auto& ge : this->global_entries_)
        {
          const Global_symbol* gsym = ge.first;
          // Each stub reaches its symbol's PLT slot, so the symbol must already have one.
          if (!gsym->has_plt_offset())
            quarn_unreachable();
          const uint64_t at = this->address() + start + ge.second;
          const uint64_t d = this->targ_->plt_slot_address(gsym, nullptr, 0) - at;
          // d must be reachable as a ppc_ha/ppc_lo pair, that is, lie between -0x80008000 and
          // 0x7fff7fff, and be a multiple of 4. Otherwise an error is reported, but the stub words
          // are still written.
          if (d + 0x80008000ULL >= 0x100000000ULL || (d & 3) != 0)
            report_error(_("linkage table error against `%s'"), gsym->display_name().c_str());
          unsigned char* p = view + start + ge.second;
          // Four words fill the 16 bytes that add_global_entry_stub reserved: the high-adjusted
          // and low halves of d, then two fixed words.
          Insn::writeval(p, 0x3d8c0000 | ppc_ha(d));
          Insn::writeval(p + 4, 0xe98c0000 + ppc_lo(d));
          Insn::writeval(p + 8, 0x7d8903a6);
          Insn::writeval(p + 12, 0x4e800420);
        }
    }
  file->write_output_view(this->offset(), n, view);
}

template<int size, bool big_endian>
void
Output_data_glink<size, big_endian>::do_print_to_mapfile(Map_file* mapfile) const
{ mapfile->print_data_line(this, _("** glink")); }

#define INSTANTIATE(size, big_endian) template class Output_data_glink<size, big_endian>;
INSTANTIATE(32, true)
INSTANTIATE(32, false)
INSTANTIATE(64, true)
INSTANTIATE(64, false)
#undef INSTANTIATE

} // namespace quarn
