// The lazy-binding stubs, LA25 stubs and PLT of MIPS outputs.
#include "linker/targets/mips/mips-stubs.h"

#include <string>

#include "elf/swap.h"
#include "linker/core/errors.h"
#include "linker/core/quarn.h"
#include "linker/layout/mapfile.h"
#include "linker/output/output-file.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

namespace
{

// Rounds the high half so that hi16(x) shifted left 16 plus the sign-extended lo16(x) gives back
// x. For example, 0x12348000 gives a hi16 of 0x1235 and a lo16 of 0x8000, which reads as -0x8000,
// and 0x12350000 - 0x8000 = 0x12348000.
inline uint32_t
hi16(uint64_t x)
{ return static_cast<uint32_t>(((x + 0x8000) >> 16) & 0xffff); }

inline uint32_t
lo16(uint64_t x)
{ return static_cast<uint32_t>(x & 0xffff); }

} // namespace

// Lazy-binding stubs.

template<int size, bool big_endian>
Mips_output_data_mips_stubs<size, big_endian>::Mips_output_data_mips_stubs(
    const Target_mips<size, big_endian>* target)
  : Output_section_data(size / 8), target_(target), symbols_(), known_(), count_(0),
    dynsym_count_(-1U), offsets_set_(false)
{}

template<int size, bool big_endian>
void
Mips_output_data_mips_stubs<size, big_endian>::add_stub_symbol(Mips_global_symbol<size>* sym)
{
  // A symbol with a PLT entry never gets a lazy stub. A symbol already in the set is ignored, so
  // count_ counts each symbol once.
  if (sym->in_lazy_stub_set || sym->has_plt_offset())
    return;
  sym->in_lazy_stub_set = true;
  ++this->count_;
  // known_ stops a symbol from being appended twice when it is added again after a removal, so it
  // takes its first place again.
  if (this->known_.insert(sym).second)
    this->symbols_.push_back(sym);
}

template<int size, bool big_endian>
void
Mips_output_data_mips_stubs<size, big_endian>::remove_stub_symbol(Mips_global_symbol<size>* sym)
{
  // Only the flag and the count change. The symbol stays in symbols_, and for_each_symbol skips
  // it.
  if (!sym->in_lazy_stub_set)
    return;
  sym->in_lazy_stub_set = false;
  --this->count_;
}

template<int size, bool big_endian>
unsigned int
Mips_output_data_mips_stubs<size, big_endian>::stub_size() const
{
  // The long stub form is used only above 0x10000 dynamic symbols. An unset count (-1U) selects
  // the short form. For example, 70000 symbols give 20-byte standard stubs.
  const bool big = this->dynsym_count_ != -1U && this->dynsym_count_ > 0x10000;
  if (this->target_->is_output_micromips())
    return big ? 16 : 12;
  return big ? 20 : 16;
}

template<int size, bool big_endian>
void
Mips_output_data_mips_stubs<size, big_endian>::set_final_data_size()
{
  // Reserves the longest stub form for each stub, so the size does not depend on the dynamic
  // symbol count. do_write zero-fills any surplus. For example, three standard stubs reserve 60
  // bytes, and with 16-byte stubs the last 12 bytes are zero.
  const unsigned int longest = this->target_->is_output_micromips() ? 16 : 20;
  this->set_data_size(uint64_t(this->count_) * longest);
}

template<int size, bool big_endian>
void
Mips_output_data_mips_stubs<size, big_endian>::set_lazy_stub_offsets()
{
  // Later calls keep the offsets already assigned.
  if (this->offsets_set_)
    return;
  // set_dynsym_count must be called first, because the stub size depends on the count.
  if (this->dynsym_count_ == -1U)
    quarn_unreachable();
  const unsigned int s = this->stub_size();
  uint32_t offset = 0;
  // Offsets follow for_each_symbol order, which skips removed symbols. With 16-byte stubs they are
  // 0, 16 and 32, and do_write emits the stubs in this same order.
  this->for_each_symbol([&](Mips_global_symbol<size>* sym) {
    sym->mips_stubs_offset = offset;
    offset += s;
  });
  this->offsets_set_ = true;
}

template<int size, bool big_endian>
uint64_t
Mips_output_data_mips_stubs<size, big_endian>::stub_address(
    const Mips_global_symbol<size>* sym) const
{
  // Valid only after set_lazy_stub_offsets, and only for a symbol still in the set.
  if (!this->offsets_set_ || !sym->in_lazy_stub_set)
    quarn_unreachable();
  return this->address() + sym->mips_stubs_offset;
}

template<int size, bool big_endian>
void
Mips_output_data_mips_stubs<size, big_endian>::do_write(Mapped_output_file* file)
{
  const uint64_t data_size = this->data_size();
  if (data_size == 0)
    return;
  unsigned char* const view = file->get_output_view(this->offset(),
                                                    static_cast<int64_t>(data_size));
  typedef elf::Swap<32, big_endian> Word;
  typedef elf::Swap<16, big_endian> Half;
  const bool big = this->dynsym_count_ > 0x10000;
  const bool micromips = this->target_->is_output_micromips();
  unsigned char* p = view;
  // Both helpers write at p and then advance it, so each stub is laid down in sequence.
  auto word = [&](uint32_t w) { Word::writeval(p, w), p += 4; };
  auto half = [&](uint32_t h) { Half::writeval(p, static_cast<uint16_t>(h)), p += 2; };
  this->for_each_symbol([&](Mips_global_symbol<size>* sym) {
    // Every stubbed symbol must already have a nonzero dynamic symbol index.
    const unsigned int x = sym->dynsym_index();
    if (x == 0)
      quarn_unreachable();
    // hi keeps bits 16 to 30 of the index, and lo keeps its low 16 bits.
    const uint32_t hi = (x >> 16) & 0x7fff, lo = x & 0xffff;
    // Each form must match stub_size, or the offsets from set_lazy_stub_offsets would drift.
    // Standard stubs are 4 words (16 bytes) or 5 words (20 bytes). microMIPS stubs are 6 halves
    // (12 bytes) or 8 halves (16 bytes).
    if (!micromips)
      {
        word(size == 64 ? 0xdf998010 : 0x8f998010);
        word(0x03e07825);
        // The long form carries both hi and lo in separate words. The short form carries only lo,
        // and its last word depends on whether the index is below 0x8000.
        if (big)
          {
            word(0x3c180000 | hi);
            word(0x0320f809);
            word(0x37180000 | lo);
          }
        else
          {
            word(0x0320f809);
            word(x < 0x8000 ? (size == 64 ? 0x64180000 : 0x24180000) | lo : 0x34180000 | lo);
          }
      }
    else
      {
        half(size == 64 ? 0xdf3c : 0xff3c);
        half(0x8010);
        half(0x0dff);
        if (big)
          {
            half(0x41b8), half(hi), half(0x45d9), half(0x5318), half(lo);
          }
        else
          {
            half(0x45d9);
            half(x < 0x8000 ? (size == 64 ? 0x5f00 : 0x3300) : 0x5300);
            half(lo);
          }
      }
  });
  // Zero-fills the space left over from the worst-case size reserved in set_final_data_size.
  while (static_cast<uint64_t>(p - view) < data_size)
    *p++ = 0;
  // Fires when the stubs took more bytes than were reserved.
  if (static_cast<uint64_t>(p - view) != data_size)
    quarn_unreachable();
  file->write_output_view(this->offset(), static_cast<int64_t>(data_size), view);
}

template<int size, bool big_endian>
void
Mips_output_data_mips_stubs<size, big_endian>::do_print_to_mapfile(Map_file* mapfile) const
{ mapfile->print_data_line(this, _(".MIPS.stubs")); }

// LA25 stubs.

template<int size, bool big_endian>
Mips_output_data_la25_stub<size, big_endian>::Mips_output_data_la25_stub()
  : Output_section_data(size / 8), symbols_()
{}

template<int size, bool big_endian>
void
Mips_output_data_la25_stub<size, big_endian>::add_symbol(Global_symbol_table* symtab,
                                                         Mips_global_symbol<size>* sym)
{
  // -1U marks a symbol without a stub, so adding the same symbol again does nothing.
  if (sym->la25_entry_offset != -1U)
    return;
  // Stubs are 16 bytes each and packed in order. For example, the third symbol gets offset 32.
  sym->la25_entry_offset = static_cast<uint32_t>(16 * this->symbols_.size());
  this->symbols_.push_back(sym);
  const std::string name = std::string(".pic.") + sym->name();
  // The local .pic.NAME symbol sits at the stub, with size 16 and type STT_FUNC. Its value is odd
  // for a microMIPS function, and the target address written in do_write carries the same low bit.
  const uint64_t value = sym->la25_entry_offset
                         + (mips_st_other_is_micromips(sym->st_other()) ? 1 : 0);
  // A local definition is made forced local by the symbol table.
  symtab->define_in_output_data(name.c_str(), nullptr, defined_by_linker, this, value, 16,
                                elf::STT_FUNC, elf::STB_LOCAL, elf::STV_DEFAULT, 0, false,
                                false);
}

template<int size, bool big_endian>
void
Mips_output_data_la25_stub<size, big_endian>::do_write(Mapped_output_file* file)
{
  const uint64_t data_size = this->data_size();
  if (data_size == 0)
    return;
  unsigned char* const view = file->get_output_view(this->offset(),
                                                    static_cast<int64_t>(data_size));
  typedef elf::Swap<32, big_endian> Word;
  typedef elf::Swap<16, big_endian> Half;
  for (const Mips_global_symbol<size>* sym : this->symbols_)
    {
      // Each stub is written at the offset recorded in add_symbol.
      unsigned char* p = view + sym->la25_entry_offset;
      // A MIPS16 function is entered from standard code through its
      // function stub, which is standard code itself.
      const uint64_t t = sym->fn_stub_section != nullptr
                             ? sym->fn_stub_section->output_address()
                             : static_cast<uint64_t>(sym->value());
      // The microMIPS form is 8 halves (16 bytes) whose last two are zero. It builds the target
      // with its low bit set: hi16 and lo16 of that target, plus two halves that carry its bits 17
      // to 26 and 1 to 16.
      if (mips_st_other_is_micromips(sym->st_other()))
        {
          const uint64_t tt = t | 1;
          const uint16_t h[8] = { 0x41b9,
                                  static_cast<uint16_t>(hi16(tt)),
                                  static_cast<uint16_t>(0xd400 | ((tt >> 17) & 0x3ff)),
                                  static_cast<uint16_t>((tt >> 1) & 0xffff),
                                  0x3339,
                                  static_cast<uint16_t>(lo16(tt)),
                                  0,
                                  0 };
          for (int i = 0; i < 8; ++i)
            Half::writeval(p + 2 * i, h[i]);
        }
      else
        {
          // The standard form is four words: hi16(t), bits 2 to 27 of t in a 26-bit field,
          // lo16(t), and a zero word.
          Word::writeval(p, 0x3c190000 | hi16(t));
          Word::writeval(p + 4, 0x08000000 | static_cast<uint32_t>((t >> 2) & 0x3ffffff));
          Word::writeval(p + 8, 0x27390000 | lo16(t));
          Word::writeval(p + 12, 0);
        }
    }
  file->write_output_view(this->offset(), static_cast<int64_t>(data_size), view);
}

template<int size, bool big_endian>
void
Mips_output_data_la25_stub<size, big_endian>::do_print_to_mapfile(Map_file* mapfile) const
{ mapfile->print_data_line(this, _(".LA25.stubs")); }

// PLT.

template<int size, bool big_endian>
Mips_output_data_plt<size, big_endian>::Mips_output_data_plt(
    const Target_mips<size, big_endian>* target, Output_data_space* got_plt,
    Reloc_section* rel_plt)
  : Output_section_data(size / 8), target_(target), got_plt_(got_plt), rel_plt_(rel_plt),
    symbols_(), standard_size_(0), compressed_size_(0), header_size_(0)
{}

template<int size, bool big_endian>
void
Mips_output_data_plt<size, big_endian>::add_entry(Mips_global_symbol<size>* sym)
{
  // A symbol can get only one PLT entry.
  if (sym->has_plt_offset())
    quarn_unreachable();
  // The PLT offset is 32 + 16 times the entry's index. For example, the third entry gets 64.
  sym->set_plt_offset(static_cast<unsigned int>(32 + 16 * this->symbols_.size()));
  this->symbols_.push_back(sym);
  // Each entry takes one address-sized word at the current end of .got.plt, and its jump-slot
  // relocation points at that word. do_write assumes entry i's word sits two words plus i words
  // in. These agree only when .got.plt holds just its two reserved words before the first entry
  // and nothing else grows it.
  const uint64_t word = this->got_plt_->current_data_size();
  this->got_plt_->set_current_data_size(word + size / 8);
  sym->set_dynsym_required();
  this->rel_plt_->add_global(sym, elf::R_MIPS_JUMP_SLOT, this->got_plt_, word);
}

template<int size, bool big_endian>
bool
Mips_output_data_plt<size, big_endian>::is_plt_header_compressed() const
{
  if (this->symbols_.empty())
    quarn_unreachable();
  // Requires at least one entry. The result is meaningful only after set_entry_offsets, which
  // fills in standard_size_.
  return this->standard_size_ == 0 && this->target_->is_output_micromips();
}

template<int size, bool big_endian>
void
Mips_output_data_plt<size, big_endian>::set_entry_offsets()
{
  // n32 is read from EF_MIPS_ABI2, and only once the flags have been set.
  const bool n32 = this->target_->are_processor_specific_flags_set()
                   && (this->target_->processor_specific_flags() & elf::EF_MIPS_ABI2) != 0;
  const bool micromips = this->target_->is_output_micromips();
  const unsigned int comp_size = micromips ? 12 : 16;
  for (Mips_global_symbol<size>* sym : this->symbols_)
    {
      bool standard = false, compressed = false;
      // 64-bit outputs, n32 outputs and symbols with call stubs get only a standard entry. Other
      // symbols keep the entries they already asked for, and a symbol that asked for none gets a
      // compressed entry on microMIPS outputs and a standard one otherwise.
      if (size == 64 || n32 || sym->call_stub_section != nullptr
          || sym->call_fp_stub_section != nullptr)
        standard = true;
      else if (sym->has_standard_plt_entry)
        standard = true, compressed = sym->has_compressed_plt_entry;
      else if (sym->has_compressed_plt_entry)
        compressed = true;
      else if (micromips)
        compressed = true;
      else
        standard = true;
      // The flags are overwritten with the decision, so later readers see the final choice.
      sym->has_standard_plt_entry = standard;
      sym->has_compressed_plt_entry = compressed;
      // Each kind of entry is packed in symbol order. For example, with standard symbols A and C
      // and compressed symbols B and C on a 32-bit non-microMIPS output, the standard offsets are
      // A at 0 and C at 16, and the compressed offsets are B at 0 and C at 16.
      if (standard)
        {
          sym->standard_plt_offset = this->standard_size_;
          this->standard_size_ += 16;
        }
      if (compressed)
        {
          sym->compressed_plt_offset = this->compressed_size_;
          this->compressed_size_ += comp_size;
        }
    }
  // The 24-byte header is used only by 32-bit o32 microMIPS outputs with no standard entries.
  // Other outputs use a 32-byte header, and the header stays 0 bytes when there are no entries.
  if (!this->symbols_.empty())
    this->header_size_ = size == 32 && micromips && !n32 && this->standard_size_ == 0 ? 24 : 32;
}

template<int size, bool big_endian>
uint64_t
Mips_output_data_plt<size, big_endian>::comp_entry_address(
    const Mips_global_symbol<size>* sym) const
{
  if (sym->compressed_plt_offset == -1U)
    quarn_unreachable();
  // Compressed entries follow the header and all standard entries, and the added 1 sets the low
  // bit. For example, a PLT at 0x1000 with a 32-byte header, 32 bytes of standard entries and
  // offset 12 gives 0x104d.
  return this->address() + this->header_size_ + this->standard_size_
         + sym->compressed_plt_offset + 1;
}

template<int size, bool big_endian>
void
Mips_output_data_plt<size, big_endian>::do_write(Mapped_output_file* file)
{
  const uint64_t data_size = this->data_size();
  const uint64_t got_plt_size = this->got_plt_->data_size();
  unsigned char* const view = file->get_output_view(this->offset(),
                                                    static_cast<int64_t>(data_size));
  unsigned char* const got_view = file->get_output_view(this->got_plt_->offset(),
                                                        static_cast<int64_t>(got_plt_size));
  typedef elf::Swap<32, big_endian> Word;
  typedef elf::Swap<16, big_endian> Half;
  typedef elf::Swap<size, big_endian> Addr;
  const uint64_t g = this->got_plt_->address();
  const uint64_t plt = this->address();
  const uint32_t flags = this->target_->processor_specific_flags();
  const bool n32 = (flags & elf::EF_MIPS_ABI2) != 0;
  const bool micromips = this->target_->is_output_micromips();
  // The empty check comes first because is_plt_header_compressed requires entries.
  const bool compressed_header = !this->symbols_.empty() && this->is_plt_header_compressed();

  unsigned char* p = view;
  auto word = [&](uint32_t w) { Word::writeval(p, w), p += 4; };
  auto half = [&](uint32_t h) { Half::writeval(p, static_cast<uint16_t>(h)), p += 2; };
  // Measures from the word-aligned address at, truncated to signed 32 bits. Only -0x1000000 <= d <
  // 0x1000000 passes. The encoding splits bits 18 to 24 and bits 2 to 17 of d into two halves, and
  // on failure do_write stops once the error is reported.
  auto addiupc_distance = [&](uint64_t target, uint64_t at, int64_t* d) {
    *d = static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(target - (at & ~3ULL))));
    if (static_cast<uint32_t>(*d + 0x1000000) >= 0x2000000)
      {
        report_error(_(".got.plt offset of %ld from .plt beyond the range of ADDIUPC"),
                     static_cast<long>(*d));
        return false;
      }
    return true;
  };

  // The header and the code below it are built from hi16(g) and lo16(g), g being the .got.plt
  // address.
  if (this->header_size_ != 0)
    {
      if (size == 64)
        {
          // Only hi16 and lo16 of g are encoded, so g must read the same when sign-extended from
          // 32 bits.
          if (static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(g))) != g)
            quarn_unreachable();
          for (uint32_t w : { 0x3c0e0000 | hi16(g), 0xddd90000 | lo16(g), 0x25ce0000 | lo16(g),
                              0x030ec023U, 0x03e07825U, 0x0018c0c2U, 0x0320f809U, 0x2718fffeU })
            word(w);
        }
      else if (n32)
        for (uint32_t w : { 0x3c0e0000 | hi16(g), 0x8dd90000 | lo16(g), 0x25ce0000 | lo16(g),
                            0x030ec023U, 0x03e07825U, 0x0018c082U, 0x0320f809U, 0x2718fffeU })
          word(w);
      else if (compressed_header)
        {
          // The PC-relative form reaches only word-aligned targets, so .got.plt must be aligned to
          // 4.
          if ((g & 3) != 0)
            quarn_unreachable();
          int64_t d;
          if (!addiupc_distance(g, plt, &d))
            return;
          for (uint32_t h : { 0x7980 | static_cast<uint32_t>((d >> 18) & 0x7f),
                              static_cast<uint32_t>((d >> 2) & 0xffff), 0xff23U, 0x0000U,
                              0x0535U, 0x2525U, 0x3302U, 0xfffeU, 0x0dffU, 0x45f9U, 0x0f83U,
                              0x0c00U })
            half(h);
        }
      else
        for (uint32_t w : { 0x3c1c0000 | hi16(g), 0x8f990000 | lo16(g), 0x279c0000 | lo16(g),
                            0x031cc023U, 0x03e07825U, 0x0018c082U, 0x0320f809U, 0x2718fffeU })
          word(w);
    }

  // .got.plt: two reserved words, then each entry's word starts out
  // pointing at the header, which calls the resolver.
  const unsigned int w = size / 8;
  Addr::writeval(got_view, 0);
  Addr::writeval(got_view + w, 0);
  // With a compressed header, each initial word is the PLT start plus 1.
  for (size_t i = 0; i < this->symbols_.size(); ++i)
    Addr::writeval(got_view + 2 * w + i * w, plt + (compressed_header ? 1 : 0));

  // The top four bits of the flags choose the jump word: 0x9 and 0xa select one word, and any
  // other value selects the other.
  const uint32_t arch = flags & 0xf0000000U;
  const uint32_t jr = arch == 0x90000000U || arch == 0xa0000000U ? 0x03200009 : 0x03200008;
  // The same layout as comp_entry_address: standard entries first, then compressed entries.
  unsigned char* const standard_start = view + this->header_size_;
  unsigned char* const compressed_start = standard_start + this->standard_size_;
  for (size_t i = 0; i < this->symbols_.size(); ++i)
    {
      const Mips_global_symbol<size>* sym = this->symbols_[i];
      // e is this entry's .got.plt word. For example, entry 1 of a 32-bit output is at g + 12.
      const uint64_t e = g + 2 * w + i * w;
      // A symbol may have both kinds of entry, and each one loads from the same slot.
      if (sym->standard_plt_offset != -1U)
        {
          p = standard_start + sym->standard_plt_offset;
          word(0x3c0f0000 | hi16(e));
          word((size == 64 ? 0xdc000000U : 0x8c000000U) | 0x01f90000 | lo16(e));
          word(jr);
          word(0x25f80000 | lo16(e));
        }
      if (sym->compressed_plt_offset != -1U)
        {
          p = compressed_start + sym->compressed_plt_offset;
          if (!micromips)
            {
              for (uint32_t h : { 0xb303U, 0x651bU, 0x9b60U, 0xeb00U, 0x653bU, 0x6500U })
                half(h);
              // The standard-code compressed entry is six halves followed by the slot's 32-bit
              // absolute address, 16 bytes in all, which matches comp_size.
              Word::writeval(p, static_cast<uint32_t>(e));
            }
          else
            {
              // The microMIPS entry reaches its slot PC-relatively from its own address, so the
              // slot must be word aligned. The entry is six halves, or 12 bytes.
              if ((e & 3) != 0)
                quarn_unreachable();
              int64_t d;
              if (!addiupc_distance(e, plt + (p - view), &d))
                return;
              for (uint32_t h : { 0x7900 | static_cast<uint32_t>((d >> 18) & 0x7f),
                                  static_cast<uint32_t>((d >> 2) & 0xffff), 0xff22U, 0x0000U,
                                  0x4599U, 0x0f02U })
                half(h);
            }
        }
    }
  // Both the PLT and the .got.plt views are written back.
  file->write_output_view(this->offset(), static_cast<int64_t>(data_size), view);
  file->write_output_view(this->got_plt_->offset(), static_cast<int64_t>(got_plt_size),
                          got_view);
}

template<int size, bool big_endian>
void
Mips_output_data_plt<size, big_endian>::do_print_to_mapfile(Map_file* mapfile) const
{ mapfile->print_data_line(this, _(".plt")); }

// Explicit instantiations for the four combinations of word size and byte order.
#define INSTANTIATE(size, big_endian)                                                          \
  template class Mips_output_data_mips_stubs<size, big_endian>;                               \
  template class Mips_output_data_la25_stub<size, big_endian>;                                \
  template class Mips_output_data_plt<size, big_endian>;
INSTANTIATE(32, false)
INSTANTIATE(32, true)
INSTANTIATE(64, false)
INSTANTIATE(64, true)
#undef INSTANTIATE

} // namespace quarn
