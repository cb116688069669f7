// Writing the incremental-link sections: the inputs section with its info
// blocks, the symbol chains and the GOT/PLT ownership.
#include <cstring>
#include <vector>

#include "elf/elf.h"
#include "elf/swap.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/incremental/incremental.h"
#include "linker/incremental/relocs-data.h"
#include "linker/input/dynobj.h"
#include "linker/input/object.h"
#include "linker/layout/mapfile.h"
#include "linker/output/output-file.h"
#include "linker/output/output.h"
#include "linker/output/reloc.h"
#include "linker/reloc/target.h"
#include "linker/symbols/symbol.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

namespace
{

// The .symtab index of SYM, or 0 when it has none.
unsigned int output_index(const Global_symbol* sym)
{
  // Index 0 of .symtab is the null symbol, so 0 can stand for "no index" in every record written
  // below without clashing with a real symbol.
  unsigned int x = sym->raw_symtab_index();
  return x == Global_symbol::no_index ? 0 : x;
}

// Where the inputs section's bytes go. A full link writes the file's view
// directly. An update writes mostly what the previous output holds: each
// piece is built aside in one window, reused, and only what differs from
// the file's bytes is written, so the section is never built whole.
class Inputs_sink
{
 public:
  // A full link maps the whole section once and zeroes it, so the pieces take() hands out start
  // zeroed and any byte never written stays zero. An update keeps no view and builds each piece in
  // the window instead.
  Inputs_sink(Mapped_output_file* file, int64_t offset, uint64_t size, bool update)
    : file_(file), offset_(offset), size_(size), update_(update)
  {
    if (!update)
      {
        this->view_ = file->get_output_view(offset, static_cast<int64_t>(size));
        std::memset(this->view_, 0, size);
      }
  }

  // LENGTH zeroed bytes at section offset AT, the next ones after the last.
  unsigned char* take(uint64_t at, uint64_t length)
  {
    // Pieces must come in rising order and must not overlap (AT no lower than the end of the last
    // piece), and each must fit inside the section.
    if (at < this->next_ || length > this->size_ - at || at > this->size_)
      quarn_unreachable();
    // finish() checks this mark against the section size, so the last piece must end exactly at
    // the section's end.
    this->next_ = at + length;
    if (!this->update_)
      return this->view_ + at;
    // The window is written out when the new piece does not follow it directly or would push it
    // past window_limit. For example, a window holding bytes 0..4095 takes a piece at 4096 in
    // place, but a piece at 5000 flushes first. A single piece bigger than the limit still goes in
    // whole, because only a non-empty window is flushed.
    if (!this->window_.empty()
        && (at != this->window_at_ + this->window_.size()
            || this->window_.size() + length > window_limit))
      this->flush();
    // An empty window is anchored at the new piece, so window_at_ is always the section offset of
    // the window's first byte.
    if (this->window_.empty())
      this->window_at_ = at;
    // resize() fills the new bytes with zero, so every piece starts zeroed as in a full link. It
    // may also reallocate, so in an update a returned pointer is valid only until the next take().
    const size_t used = this->window_.size();
    this->window_.resize(used + static_cast<size_t>(length), 0);
    return this->window_.data() + used;
  }

  // Writes what is left; every byte of the section must have been taken.
  void finish()
  {
    // A shortfall here means set_final_data_size and the writer disagree about how many bytes the
    // section holds.
    if (this->next_ != this->size_)
      quarn_unreachable();
    if (this->update_)
      this->flush();
    else
      this->file_->write_output_view(this->offset_, static_cast<int64_t>(this->size_),
                                     this->view_);
  }

 private:
  // A cap of 1 MiB on the window, which bounds how much of the section is held in memory at once
  // during an update.
  static constexpr size_t window_limit = 1 << 20;

  void flush()
  {
    if (this->window_.empty())
      return;
    // The window's bytes sit window_at_ bytes into the section, and the section starts at offset_
    // in the file.
    this->file_->write_changed(this->offset_ + static_cast<int64_t>(this->window_at_),
                               this->window_.data(), this->window_.size());
    this->window_.clear();
  }

  Mapped_output_file* file_;
  int64_t offset_;
  uint64_t size_;
  bool update_;
  // Set only in a full link; an update never maps the section.
  unsigned char* view_ = nullptr;
  // Section offset just past the last piece taken.
  uint64_t next_ = 0;
  uint64_t window_at_ = 0;
  std::vector<unsigned char> window_;
};

// Sizes the inputs section with its info blocks, and also sets the sizes of the symbol-chain,
// relocation and GOT/PLT sections. On write it fills the inputs section and then the chain heads
// and GOT/PLT data it gathered. Its alignment is the address size in bytes.
template<int size, bool big_endian>
class Output_section_incremental_inputs : public Output_section_data
{
 public:
  Output_section_incremental_inputs(Incremental_input_list* inputs,
                                    const Global_symbol_table* symtab)
    : Output_section_data(size / 8), inputs_(inputs), symtab_(symtab)
  {}

  void set_final_data_size() override;

 protected:
  // The size is recomputed from scratch each time, so repeated refreshes during layout see the
  // current entries.
  void do_refresh_current_size() override { this->set_final_data_size(); }
  void do_write(Mapped_output_file* file) override;
  void do_print_to_mapfile(Map_file* mapfile) const override
  { mapfile->print_data_line(this, "** incremental_inputs"); }

 private:
  typedef elf::Swap<32, big_endian> S32;
  typedef elf::Swap<64, big_endian> S64;
  // Each section record holds a name offset and an output section index of 4 bytes each, then an
  // offset and a size of 4 bytes each in 32-bit output (16 in all) or 8 bytes each in 64-bit
  // output (24 in all).
  static constexpr unsigned int section_record_size = size == 32 ? 16 : 24;

  // The number of global symbols of .symtab.
  unsigned int global_count() const { return this->symtab_->output_count(); }

  // Builds one word per global symbol of the library that has a .symtab index. The index goes in
  // the low 30 bits and flag bits go in the top two.
  static void library_words(const Dynobj* dynobj, const Global_symbol_table* symtab,
                            std::vector<uint32_t>* words);
  unsigned char* write_object_block(unsigned char* pov, uint32_t pov_offset,
                                    Incremental_object_entry* entry,
                                    std::vector<uint32_t>* chain_heads);
  void write_got_plt(Mapped_output_file* file);

  Incremental_input_list* inputs_;
  const Global_symbol_table* symtab_;
};

template<int size, bool big_endian>
void
Output_section_incremental_inputs<size, big_endian>::library_words(
    const Dynobj* dynobj, const Global_symbol_table* symtab, std::vector<uint32_t>* words)
{
  // Cleared first, so one buffer can be reused across every library.
  words->clear();
  const std::vector<Global_symbol*>* syms = dynobj->get_global_symbols();
  if (syms == nullptr)
    return;
  constexpr size_t ahead = 8;
  for (size_t i = 0; i < syms->size(); ++i)
    {
      if (i + ahead < syms->size() && (*syms)[i + ahead] != nullptr)
        __builtin_prefetch((*syms)[i + ahead]);
      Global_symbol* s = (*syms)[i];
      if (s == nullptr)
        continue;
      // A forwarder is replaced by the symbol it forwards to, so its index and flags come from
      // that symbol.
      Global_symbol* sym = s->is_forwarder() ? symtab->resolve_forwards(s) : s;
      unsigned int x = output_index(sym);
      // Symbols without a .symtab index get no word, so the word count can be lower than the
      // library's symbol count. Sizing and writing both rebuild the list, and the two counts must
      // match.
      if (x == 0)
        continue;
      uint32_t flag = 0;
      bool is_ordinary = true;
      unsigned int shndx = elf::SHN_UNDEF;
      // The section index is read only for symbols that come from an object. For any other symbol
      // it stays SHN_UNDEF with is_ordinary true.
      if (sym->origin() == origin_object)
        shndx = sym->shndx(&is_ordinary);
      // Hidden or internal symbols, and symbols this library defines itself, get the top bit. A
      // symbol copied from this library gets both top bits, and one copied from another library
      // gets none. For example, index 5 defined in this library gives 0x80000005.
      if (sym->visibility() == elf::STV_HIDDEN || sym->visibility() == elf::STV_INTERNAL)
        flag = 0x80000000U;
      else if (sym->origin() == origin_object && sym->object() == dynobj
               && (is_ordinary ? shndx != elf::SHN_UNDEF : shndx != elf::SHN_COMMON))
        flag = 0x80000000U;
      else if (sym->is_copied_from_dynobj())
        flag = symtab->get_copy_source(sym) == dynobj ? 0xc0000000U : 0;
      words->push_back((x & 0x3fffffffU) | flag);
    }
}

template<int size, bool big_endian>
void
Output_section_incremental_inputs<size, big_endian>::set_final_data_size()
{
  const std::vector<Incremental_input_entry*>& entries = this->inputs_->entries();
  // The info blocks start after a 16-byte header and one 24-byte entry per input. Each entry
  // learns its index and block offset here, and do_write relies on both.
  uint64_t pos = 16 + 24 * static_cast<uint64_t>(entries.size());
  std::vector<uint32_t> words;
  unsigned int index = 0;
  for (Incremental_input_entry* entry : entries)
    {
      entry->set_place(index++, static_cast<uint32_t>(pos));
      switch (entry->type())
        {
        case INCREMENTAL_INPUT_OBJECT:
        case INCREMENTAL_INPUT_ARCHIVE_MEMBER:
          {
            Incremental_object_entry* o = entry->object_entry();
            const std::vector<Global_symbol*>* syms = o->object()->get_global_symbols();
            size_t g = syms != nullptr ? syms->size() : 0;
            // An object block is a 32-byte header, then the section records, 20 bytes per global
            // symbol and 4 bytes per group. A 64-bit object with 3 sections, 10 globals and 1
            // group takes 32+72+200+4 = 308 bytes, which the rounding below raises to 312.
            pos += 32 + o->sections().size() * section_record_size + g * 20
                   + o->groups().size() * 4;
            break;
          }
        case INCREMENTAL_INPUT_ARCHIVE:
          {
            Incremental_archive_entry* a = entry->archive_entry();
            // Two counts, then one word per member and one per unused symbol.
            pos += 8 + 4 * a->members().size() + 4 * a->unused_symbols().size();
            break;
          }
        case INCREMENTAL_INPUT_SHARED_LIBRARY:
          library_words(entry->dynobj_entry()->object(), this->symtab_, &words);
          // A soname offset and a word count, then the words from library_words.
          pos += 8 + 4 * words.size();
          break;
        case INCREMENTAL_INPUT_SCRIPT:
          // A count, then one word per input the script names.
          pos += 4 + 4 * entry->script_entry()->inputs().size();
          break;
        default:
          quarn_unreachable();
        }
      // Each block is padded to a multiple of 8, so the next block's offset is also the previous
      // block's padded end; do_write checks exactly this.
      pos = (pos + 7) & ~static_cast<uint64_t>(7);
    }
  this->set_data_size(pos);

  // One 4-byte chain head for each global symbol of .symtab.
  this->inputs_->symtab_data()->set_current_data_size(4 * static_cast<uint64_t>(this->global_count()));
  // Each relocation record is 8 + size/4 bytes: 16 in 32-bit output and 24 in 64-bit output.
  this->inputs_->relocs_data()->set_current_data_size(
      static_cast<uint64_t>(this->inputs_->reloc_count())
      * Incremental_input_list::reloc_record_size(size));
  Sized_target<size, big_endian>* target = link_parameters->sized_target<size, big_endian>();
  uint64_t g = target->got_entry_count();
  uint64_t p = target->plt_entry_count();
  // (g + 11) & ~3 is the 8-byte header of two counts plus one type byte per GOT entry, padded to
  // 4. Then come 8 bytes per GOT entry and 4 per PLT entry. With g = 5 and p = 2 that is 16 + 40 +
  // 8 = 64.
  this->inputs_->got_plt_data()->set_current_data_size(((g + 11) & ~static_cast<uint64_t>(3))
                                                       + 8 * g + 4 * p);
}

// Writes one object's block at POV, which lies POV_OFFSET bytes into the section, and returns the
// end of what it wrote. It links the object's per-symbol records into CHAIN_HEADS as it goes.
template<int size, bool big_endian>
unsigned char*
Output_section_incremental_inputs<size, big_endian>::write_object_block(
    unsigned char* pov, uint32_t pov_offset, Incremental_object_entry* entry,
    std::vector<uint32_t>* chain_heads)
{
  unsigned char* const start = pov;
  Relobj* object = entry->object();
  const std::vector<Global_symbol*>* syms = object->get_global_symbols();
  const size_t g = syms != nullptr ? syms->size() : 0;
  const std::vector<Incremental_object_entry::Input_section>& sections = entry->sections();

  S32::writeval(pov, static_cast<uint32_t>(sections.size()));
  S32::writeval(pov + 4, static_cast<uint32_t>(g));
  // The object's first local, as an offset within .symtab.
  S32::writeval(pov + 8, object->count_of_output_locals() == 0
                             ? 0
                             : static_cast<uint32_t>(object->local_symtab_offset()));
  S32::writeval(pov + 12, static_cast<uint32_t>(object->count_of_output_locals()));
  // Dynamic relocations placed in the object's own sections: an update
  // that keeps the object could not make them again.
  S32::writeval(pov + 16, first_dynamic_reloc_index(object));
  S32::writeval(pov + 20, dynamic_reloc_count(object));
  S32::writeval(pov + 24, static_cast<uint32_t>(entry->groups().size()));
  S32::writeval(pov + 28, 0);
  pov += 32;

  // Section record k stands for the k-th reported section.
  std::vector<uint32_t> record_of(object->shnum(), 0);
  // Stores k+1, so 0 stays free to mean "no record". For example, if shndx 7 was the third section
  // reported, record_of[7] is 3. Indexes at or above shnum are left out.
  for (size_t k = 0; k < sections.size(); ++k)
    if (sections[k].shndx < record_of.size())
      record_of[sections[k].shndx] = static_cast<uint32_t>(k + 1);

  for (const Incremental_object_entry::Input_section& s : sections)
    {
      S32::writeval(pov, static_cast<uint32_t>(this->inputs_->string_offset(s.name_key)));
      Output_section* os = object->output_section(s.shndx);
      // A section with no output section gets output index, offset and size 0. An offset of -1 is
      // also written as 0.
      uint64_t offset = os != nullptr ? object->output_section_offset(s.shndx) : 0;
      if (os != nullptr && offset == static_cast<uint64_t>(-1))
        offset = 0;
      uint32_t out = os != nullptr ? os->out_shndx() : 0;
      uint64_t sz = os != nullptr ? s.size : 0;
      S32::writeval(pov + 4, out);
      if (size == 32)
        {
          S32::writeval(pov + 8, static_cast<uint32_t>(offset));
          S32::writeval(pov + 12, static_cast<uint32_t>(sz));
        }
      else
        {
          S64::writeval(pov + 8, offset);
          S64::writeval(pov + 16, sz);
        }
      pov += section_record_size;
    }

  // Chain heads are indexed by .symtab index minus the first global's index.
  const unsigned int first_global = this->symtab_->first_global_index();
  const unsigned int record_size = Incremental_input_list::reloc_record_size(size);
  const std::vector<uint32_t>& bases = entry->reloc_bases();
  const std::vector<uint32_t>& totals = entry->reloc_totals();
  constexpr size_t ahead = 8;
  for (size_t i = 0; i < g; ++i)
    {
      // Symbols are scattered over the heap: each is loaded a few ahead.
      if (i + ahead < g && (*syms)[i + ahead] != nullptr)
        __builtin_prefetch((*syms)[i + ahead]);
      Global_symbol* sym = (*syms)[i];
      if (sym != nullptr && sym->is_forwarder())
        sym = this->symtab_->resolve_forwards(sym);
      // defining is the section record number (k+1) when this object defines the symbol in an
      // ordinary section, and 1 for a non-ordinary index. It is 0xffffffff when the symbol is
      // defined somewhere else that is not the linker or a copy, and 0 otherwise.
      uint32_t defining = 0;
      unsigned int x = 0;
      if (sym != nullptr)
        {
          x = output_index(sym);
          if (sym->origin() == origin_object)
            {
              bool is_ordinary;
              unsigned int shndx = sym->shndx(&is_ordinary);
              if (sym->object() == object && !(is_ordinary && shndx == elf::SHN_UNDEF))
                defining = is_ordinary ? (shndx < record_of.size() ? record_of[shndx] : 0) : 1;
            }
          else if (sym->origin() != origin_undefined && !sym->is_linker_defined()
                   && !sym->is_copied_from_dynobj())
            defining = 0xffffffffU;
        }
      // An object whose totals are shorter than its global list has no records for the remaining
      // symbols.
      uint32_t count = i < totals.size() ? totals[i] : 0;
      uint32_t next = 0;
      uint32_t reloc_offset = 0;
      if (count > 0)
        {
          // The byte offset of the symbol's first record in the relocations section: base 10 with
          // 24-byte records gives 240.
          reloc_offset = bases[i] * record_size;
          // A symbol that the link made local has no chain: its records are
          // reachable only through this record.
          if (x >= first_global && x - first_global < chain_heads->size())
            {
              // The previous head becomes this record's next link, and the head becomes this
              // record's section offset. Chains therefore run from the last object written back to
              // the first. An offset of 0 ends a chain safely, because the section header sits
              // there and no record can.
              next = (*chain_heads)[x - first_global];
              (*chain_heads)[x - first_global] = pov_offset + static_cast<uint32_t>(pov - start);
            }
        }
      S32::writeval(pov, x);
      S32::writeval(pov + 4, defining);
      S32::writeval(pov + 8, next);
      S32::writeval(pov + 12, count);
      S32::writeval(pov + 16, reloc_offset);
      pov += 20;
    }

  // One string offset per COMDAT group signature the object reported.
  for (String_pool::Key key : entry->groups())
    {
      S32::writeval(pov, static_cast<uint32_t>(this->inputs_->string_offset(key)));
      pov += 4;
    }
  return pov;
}

template<int size, bool big_endian>
void
Output_section_incremental_inputs<size, big_endian>::do_write(Mapped_output_file* file)
{
  const uint64_t oview_size = this->data_size();
  const bool update = link_parameters->incremental_update_requested();
  Inputs_sink sink(file, this->offset(), oview_size, update);

  // A head of 0 means the symbol has no chain.
  std::vector<uint32_t> chain_heads(this->global_count(), 0);
  const std::vector<Incremental_input_entry*>& entries = this->inputs_->entries();

  // The header and entry table make up the first piece, ending exactly where the first info block
  // starts.
  unsigned char* pov = sink.take(0, 16 + 24 * static_cast<uint64_t>(entries.size()));
  S32::writeval(pov, INCREMENTAL_LINK_VERSION);
  S32::writeval(pov + 4, static_cast<uint32_t>(entries.size()));
  S32::writeval(pov + 8,
                static_cast<uint32_t>(this->inputs_->string_offset(this->inputs_->command_line_key())));
  // The header's fourth word is written as 0.
  S32::writeval(pov + 12, 0);
  pov += 16;
  for (Incremental_input_entry* entry : entries)
    {
      // The input type fills the low bits and the two flag bits are ORed above it. The serial is
      // then cut to 16 bits.
      unsigned int flags = entry->type();
      if (entry->in_system_directory())
        flags |= INCREMENTAL_INPUT_IN_SYSTEM_DIR;
      if (entry->as_needed())
        flags |= INCREMENTAL_INPUT_AS_NEEDED;
      S32::writeval(pov, static_cast<uint32_t>(this->inputs_->string_offset(entry->name_key())));
      S32::writeval(pov + 4, entry->info_offset());
      S64::writeval(pov + 8, static_cast<uint64_t>(entry->mtime().seconds));
      S32::writeval(pov + 16, static_cast<uint32_t>(entry->mtime().nanoseconds));
      elf::Swap<16, big_endian>::writeval(pov + 20, static_cast<uint16_t>(flags));
      elf::Swap<16, big_endian>::writeval(pov + 22, static_cast<uint16_t>(entry->serial()));
      pov += 24;
    }

  std::vector<uint32_t> words;
  for (size_t e = 0; e < entries.size(); ++e)
    {
      Incremental_input_entry* entry = entries[e];
      // A block runs to the next one; its padding to a multiple of 8 is zero.
      const uint32_t at = entry->info_offset();
      // The last block runs to the end of the section.
      const uint64_t end = e + 1 < entries.size() ? entries[e + 1]->info_offset() : oview_size;
      if (end < at)
        quarn_unreachable();
      // In an update this pointer dies at the next take(), so each block is finished before the
      // next one is taken.
      unsigned char* const block = sink.take(at, end - at);
      pov = block;
      switch (entry->type())
        {
        case INCREMENTAL_INPUT_OBJECT:
        case INCREMENTAL_INPUT_ARCHIVE_MEMBER:
          // The block's section offset is passed along, so chain heads and next links hold offsets
          // within this section.
          pov = this->write_object_block(pov, at, entry->object_entry(), &chain_heads);
          break;
        case INCREMENTAL_INPUT_ARCHIVE:
          {
            Incremental_archive_entry* a = entry->archive_entry();
            S32::writeval(pov, static_cast<uint32_t>(a->members().size()));
            S32::writeval(pov + 4, static_cast<uint32_t>(a->unused_symbols().size()));
            pov += 8;
            for (Incremental_input_entry* m : a->members())
              {
                // A member is referred to by the section offset of its 24-byte entry, 16 + 24 *
                // index: for example, 88 for index 3.
                S32::writeval(pov, m->entry_offset());
                pov += 4;
              }
            for (String_pool::Key key : a->unused_symbols())
              {
                S32::writeval(pov, static_cast<uint32_t>(this->inputs_->string_offset(key)));
                pov += 4;
              }
            break;
          }
        case INCREMENTAL_INPUT_SHARED_LIBRARY:
          {
            Incremental_dynobj_entry* d = entry->dynobj_entry();
            // Rebuilt here, so the word count must still match the one used when sizing; the check
            // after the switch catches a difference.
            library_words(d->object(), this->symtab_, &words);
            S32::writeval(pov, static_cast<uint32_t>(this->inputs_->string_offset(d->soname_key())));
            S32::writeval(pov + 4, static_cast<uint32_t>(words.size()));
            pov += 8;
            for (uint32_t w : words)
              {
                S32::writeval(pov, w);
                pov += 4;
              }
            break;
          }
        case INCREMENTAL_INPUT_SCRIPT:
          {
            Incremental_script_entry* s = entry->script_entry();
            S32::writeval(pov, static_cast<uint32_t>(s->inputs().size()));
            pov += 4;
            for (Incremental_input_entry* in : s->inputs())
              {
                S32::writeval(pov, in->entry_offset());
                pov += 4;
              }
            break;
          }
        default:
          quarn_unreachable();
        }
      const uint64_t used = static_cast<uint64_t>(pov - block);
      // The bytes used must fit the block, and rounding them up to 8 must land exactly on the
      // block's end. This ties the writer to set_final_data_size.
      if (used > end - at || ((at + used + 7) & ~static_cast<uint64_t>(7)) != end)
        quarn_unreachable();
    }
  sink.finish();

  Output_data_space* symtab_data = this->inputs_->symtab_data();
  // The chain section must still hold one word per .symtab global, as sized earlier.
  if (symtab_data->data_size() != 4 * chain_heads.size())
    quarn_unreachable();
  if (!chain_heads.empty())
    {
      const size_t sview_size = static_cast<size_t>(symtab_data->data_size());
      // The chain heads are written where they are: in target byte order
      // they replace the host words in place.
      unsigned char* heads = reinterpret_cast<unsigned char*>(chain_heads.data());
      // After this swap, chain_heads holds bytes in target order rather than numbers, so it must
      // not be read as values again.
      for (size_t j = 0; j < chain_heads.size(); ++j)
        S32::writeval(heads + 4 * j, chain_heads[j]);
      // An update writes only the words that differ from the previous output; a full link maps the
      // section and copies it in.
      if (update)
        file->write_changed(symtab_data->offset(), heads, sview_size);
      else
        {
          unsigned char* sview = file->get_output_view(symtab_data->offset(),
                                                       static_cast<int64_t>(sview_size));
          std::memcpy(sview, heads, sview_size);
          file->write_output_view(symtab_data->offset(), static_cast<int64_t>(sview_size), sview);
        }
    }

  // Written last, after every object block has been placed.
  this->write_got_plt(file);
}

template<int size, bool big_endian>
void
Output_section_incremental_inputs<size, big_endian>::write_got_plt(Mapped_output_file* file)
{
  // The layout matches the size set in set_final_data_size: two counts, one type byte per GOT
  // entry padded to 4, 8-byte GOT descriptors, then one 4-byte .symtab index per PLT entry.
  Sized_target<size, big_endian>* target = link_parameters->sized_target<size, big_endian>();
  const unsigned int g = target->got_entry_count();
  const unsigned int p = target->plt_entry_count();
  const unsigned int got_entry_size = target->got_entry_bytes();
  Output_data_space* space = this->inputs_->got_plt_data();
  const uint64_t want = ((static_cast<uint64_t>(g) + 11) & ~static_cast<uint64_t>(3)) + 8ULL * g
                        + 4ULL * p;
  if (space->data_size() != want)
    quarn_unreachable();
  unsigned char* view = file->get_output_view(space->offset(), static_cast<int64_t>(want));
  // Zeroing leaves padding, unowned descriptors and unclaimed PLT slots at 0.
  std::memset(view, 0, want);
  S32::writeval(view, g);
  S32::writeval(view + 4, p);
  unsigned char* types = view + 8;
  // A type byte of 0xff marks a GOT entry that nobody claims below.
  std::memset(types, 0xff, g);
  unsigned char* got_desc = view + 8 + ((g + 3) & ~3U);
  unsigned char* plt_desc = got_desc + 8ULL * g;

  // Local entries of every relocatable input.
  static const unsigned int got_types[] = { 0, 1, 2, 3 };
  for (Incremental_input_entry* entry : this->inputs_->entries())
    {
      Incremental_object_entry* o = entry->object_entry();
      if (o == nullptr)
        continue;
      Relobj* object = o->object();
      const size_t locals = object->count_of_locals();
      for (size_t i = 0; i < locals; ++i)
        for (unsigned int type : got_types)
          {
            if (!object->local_has_got_offset(static_cast<unsigned int>(i), type, 0))
              continue;
            // The GOT slot number is the byte offset divided by the entry size.
            unsigned int n = object->local_got_offset(static_cast<unsigned int>(i), type, 0)
                             / got_entry_size;
            if (n >= g)
              quarn_unreachable();
            // A local entry's type byte carries the top bit. Its descriptor holds the local symbol
            // index and the owning input's index.
            types[n] = static_cast<unsigned char>(type | 0x80);
            S32::writeval(got_desc + 8 * n, static_cast<uint32_t>(i));
            S32::writeval(got_desc + 8 * n + 4, entry->index());
          }
    }

  // Global entries and PLT entries.
  struct Visitor : public Got_offset_list::Visitor
  {
    unsigned char* types;
    unsigned char* got_desc;
    unsigned int g;
    unsigned int got_entry_size;
    unsigned int index;
    void visit(unsigned int got_type, unsigned int got_offset) override
    {
      unsigned int n = got_offset / this->got_entry_size;
      // Global types are at most 0x7e, so they never set the top bit reserved for locals and never
      // reach the 0xff that marks unused entries.
      if (n >= this->g || got_type > 0x7e)
        quarn_unreachable();
      this->types[n] = static_cast<unsigned char>(got_type);
      // A global entry's descriptor holds the symbol's .symtab index and then 0.
      S32::writeval(this->got_desc + 8 * n, this->index);
      S32::writeval(this->got_desc + 8 * n + 4, 0);
    }
  } visitor;
  visitor.types = types;
  visitor.got_desc = got_desc;
  visitor.g = g;
  visitor.got_entry_size = got_entry_size;
  this->symtab_->for_all_entries([&](String_pool::Key, String_pool::Key, Global_symbol* sym) {
    if (sym->is_forwarder())
      return;
    // A symbol without a .symtab index claims neither GOT nor PLT entries.
    unsigned int x = output_index(sym);
    if (!sym->got_offset_list()->empty() && x != 0)
      {
        visitor.index = x;
        sym->got_offset_list()->for_all_got_offsets(&visitor);
      }
    // The target knows which PLT offsets count from another area's start.
    const int64_t n = x != 0 ? target->plt_entry_index(sym) : -1;
    if (n >= 0 && n < static_cast<int64_t>(p))
      S32::writeval(plt_desc + 4 * n, x);
  });
  file->write_output_view(space->offset(), static_cast<int64_t>(want), view);
}

} // namespace

// The relocation records are handed out as their Output_data_space base.
Output_data_space*
Incremental_input_list::relocs_data() const
{
  return this->relocs_data_;
}

void
Incremental_input_list::create_data_sections(Global_symbol_table* symtab)
{
  // One instantiation is picked per address size and byte order; any other combination is
  // unreachable.
  const int size = link_parameters->target().get_size();
  const bool big_endian = link_parameters->target().is_big_endian();
  if (size == 32 && !big_endian)
    this->inputs_data_ = new Output_section_incremental_inputs<32, false>(this, symtab);
  else if (size == 32 && big_endian)
    this->inputs_data_ = new Output_section_incremental_inputs<32, true>(this, symtab);
  else if (size == 64 && !big_endian)
    this->inputs_data_ = new Output_section_incremental_inputs<64, false>(this, symtab);
  else if (size == 64 && big_endian)
    this->inputs_data_ = new Output_section_incremental_inputs<64, true>(this, symtab);
  else
    quarn_unreachable();
  // These three are created empty. The inputs data sets their sizes in set_final_data_size, and
  // the relocation space is aligned to the address size.
  this->symtab_data_ = new Output_data_space(4, "** incremental_symtab");
  this->relocs_data_ = new Incremental_relocs_data(static_cast<uint64_t>(size / 8));
  this->got_plt_data_ = new Output_data_space(4, "** incremental_got_plt");
}

} // namespace quarn
