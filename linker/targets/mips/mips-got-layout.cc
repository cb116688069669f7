// Laying the MIPS GOT out once every reference is known: the areas of the
// global symbols, the split into a primary and secondary GOTs when one
// would be out of reach, the words of each GOT, and the GOT writer that
// fills in what only the final addresses give.
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/output-kind.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/object.h"
#include "linker/layout/layout.h"
#include "linker/output/output-file.h"
#include "linker/output/segment.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/mips/mips-got.h"
#include "linker/targets/mips/mips-stubs.h"

namespace quarn
{

namespace
{

// The relocation type used for every plain GOT word that needs a dynamic relocation.
const unsigned int r_mips_rel32 = elf::R_MIPS_REL32;

// Picks the 32- or 64-bit variant of each TLS relocation type from the word size.
template<int size>
struct Mips_tls_types
{
  static const unsigned int module = size == 32 ? elf::R_MIPS_TLS_DTPMOD32 : elf::R_MIPS_TLS_DTPMOD64;
  static const unsigned int module_offset = size == 32 ? elf::R_MIPS_TLS_DTPREL32 : elf::R_MIPS_TLS_DTPREL64;
  static const unsigned int tp_offset = size == 32 ? elf::R_MIPS_TLS_TPREL32 : elf::R_MIPS_TLS_TPREL64;
};

// A symbol of other than default visibility that got no dynamic entry (a
// hidden reference bound to a shared object): its relocations report it,
// the link fails, and its GOT words are left alone.
bool
reported_without_dynsym(const Global_symbol* sym)
{
  const unsigned int index = sym->raw_dynsym_index();
  // A dynamic symbol index of 0 or no_index means no dynamic entry was made.
  return sym->visibility() != elf::STV_DEFAULT && (index == 0 || index == Global_symbol::no_index);
}

} // namespace

template<int size, bool big_endian>
typename Mips_output_data_got<size, big_endian>::Reloc_section*
Mips_output_data_got<size, big_endian>::rel_dyn()
{ return this->target_->rel_dyn_section(this->layout_); }

// True only for a non-primary GOT (index not 0) of a multi-GOT PIC output. Each word of such a GOT
// gets its own R_MIPS_REL32.
template<int size, bool big_endian>
bool
Mips_output_data_got<size, big_endian>::secondary_under_pic(const Layout* g) const
{ return this->primary_ != nullptr && g->index != 0 && output_is_pic(); }

template<int size, bool big_endian>
void
Mips_output_data_got<size, big_endian>::note_global_offset(Symbol_type* sym, unsigned int type)
{
  // Callers pass a symbol and type that already have an offset; anything else is a logic error.
  if (!sym->has_got_offset(type))
    quarn_unreachable();
  const unsigned int off = sym->got_offset(type);
  // global_area_offset keeps the lowest offset among a symbol's entries, with -1U meaning unset.
  // Example: entries at 40 and then 24 leave it at 24.
  if (sym->global_area_offset == -1U || off < sym->global_area_offset)
    sym->global_area_offset = off;
}

template<int size, bool big_endian>
void
Mips_output_data_got<size, big_endian>::add_local_area_entries(Layout* g)
{
  // Each GOT starts with two reserved words. The second has only the top bit set: 0x80000000 for
  // 32-bit output.
  this->add_constant_entry(0);
  this->add_constant_entry(Address(1) << (size - 1));
  const bool pic_secondary = this->secondary_under_pic(g);
  // Order of each GOT: reserved words, then local non-TLS entries, page entries, and locally bound
  // globals. After that, add_global_area_entries adds the normal global area and add_tls_entries
  // adds the TLS words.
  for (const Slot& slot : g->slots)
    {
      if (slot.is_global() || slot.tls_kind != TLS_KIND_NONE)
        continue;
      this->add_local_entry(slot.object, slot.local_index, MIPS_GOT_STANDARD, slot.addend);
      if (!slot.object->local_has_got_offset(slot.local_index, MIPS_GOT_STANDARD, slot.addend))
        quarn_unreachable();
      if (pic_secondary)
        {
          const unsigned int off
              = slot.object->local_got_offset(slot.local_index, MIPS_GOT_STANDARD, slot.addend);
          this->rel_dyn()->add_local_symbolless(slot.object, slot.local_index, r_mips_rel32,
                                                this, off);
        }
    }
  this->add_page_entries(g);
  // In a multi-GOT link each GOT has its own entry type, MIPS_GOT_MULTI_STANDARD plus the GOT
  // index. This lets one symbol hold a separate offset in every GOT.
  const unsigned int type = this->primary_ != nullptr ? MIPS_GOT_MULTI_STANDARD + g->index
                                                      : MIPS_GOT_STANDARD;
  for (const Slot& slot : g->slots)
    {
      if (!slot.is_global() || slot.tls_kind != TLS_KIND_NONE
          || slot.symbol->got_area != GOT_AREA_NONE)
        continue;
      // add_global_entry returns false when the symbol already has an entry of this type, so
      // shared slots are written once.
      if (!this->add_global_entry(slot.symbol, type))
        continue;
      this->note_global_offset(slot.symbol, type);
      if (pic_secondary)
        this->rel_dyn()->add_global_symbolless(slot.symbol, r_mips_rel32, this,
                                               slot.symbol->got_offset(type));
    }
}

template<int size, bool big_endian>
void
Mips_output_data_got<size, big_endian>::add_page_entries(Layout* g)
{
  // Page entries are page_count zero words that must be contiguous. page_start marks the first
  // one, and page_next is reset to it as the cursor for handing pages out. Example: with 4-byte
  // words and a first offset of 24, the entries sit at 24, 28 and 32.
  if (g->page_count == 0)
    return;
  const bool pic_secondary = this->secondary_under_pic(g);
  unsigned int previous = 0;
  for (uint32_t i = 0; i < g->page_count; ++i)
    {
      const unsigned int off = this->add_constant_entry(0);
      if (i == 0)
        g->page_start = off;
      else if (off != previous + esize)
        quarn_unreachable();
      previous = off;
      if (pic_secondary)
        this->rel_dyn()->add_absolute(r_mips_rel32, this, off);
    }
  g->page_next = g->page_start;
}

template<int size, bool big_endian>
void
Mips_output_data_got<size, big_endian>::add_global_area_entries(Layout* g, uint32_t normal_count)
{
  const bool multi = this->primary_ != nullptr;
  // Only globals in GOT_AREA_NORMAL are placed here. Locally bound ones went in the local area,
  // and reloc-only ones go at the end.
  const unsigned int type = multi ? MIPS_GOT_MULTI_STANDARD + g->index : MIPS_GOT_STANDARD;
  uint32_t n = 0;
  for (const Slot& slot : g->slots)
    {
      if (!slot.is_global() || slot.symbol->got_area != GOT_AREA_NORMAL)
        continue;
      Symbol_type* sym = slot.symbol;
      if (!this->add_global_entry(sym, type))
        continue;
      this->note_global_offset(sym, type);
      if (!multi)
        continue;
      // In a secondary GOT, a global gets a symbol relocation and a fixup if the output is PIC, or
      // if the symbol is defined in a shared object in a dynamic link. do_write later moves the
      // word to the primary GOT.
      if (g->index != 0)
        {
          if (output_is_pic()
              || (!link_parameters->doing_static_link() && sym->is_from_dynobj()
                  && !sym->is_undefined()))
            {
              const unsigned int off = sym->got_offset(type);
              this->rel_dyn()->add_global(sym, r_mips_rel32, this, off);
              this->secondary_fixups_.push_back(
                  Mips_got_fixup<size, big_endian>{ off, r_mips_rel32, sym, nullptr, 0 });
            }
        }
      else
        ++n;
    }
  // Secondary GOTs end here; they have no padding or reloc-only area.
  if (multi && g->index != 0)
    return;
  // The primary's normal area is padded with zeros to normal_count words, so the reloc-only
  // globals that follow start at a fixed place. In a single GOT, multi is false and nothing is
  // padded.
  for (; multi && n < normal_count; ++n)
    this->add_constant_entry(0);
  // Reloc-only globals appear only in the primary or single GOT, under the index-0 type.
  const unsigned int reloc_only_type = multi ? MIPS_GOT_MULTI_STANDARD : MIPS_GOT_STANDARD;
  for (Symbol_type* sym : this->master_.global_symbols)
    if (sym->got_area == GOT_AREA_RELOC_ONLY && this->add_global_entry(sym, reloc_only_type))
      this->note_global_offset(sym, reloc_only_type);
}

template<int size, bool big_endian>
void
Mips_output_data_got<size, big_endian>::add_tls_entries(Layout* g)
{
  typedef Mips_tls_types<size> Tls;
  const bool is_static = link_parameters->doing_static_link();
  for (const Slot& slot : g->slots)
    {
      if (slot.is_global() || slot.tls_kind == TLS_KIND_NONE)
        continue;
      Object_type* object = slot.object;
      const unsigned int index = slot.local_index;
      switch (slot.tls_kind)
        {
        // A GD pair already made for this local is not made again. Example: two slots for the same
        // local and addend share one pair.
        case TLS_KIND_GD:
          if (object->local_has_got_offset(index, MIPS_GOT_TLS_PAIR, slot.addend))
            break;
          if (!is_static)
            this->add_local_pair_with_reloc(object, index, slot.shndx, MIPS_GOT_TLS_PAIR,
                                            this->rel_dyn(), Tls::module, slot.addend);
          else
            {
              const unsigned int o = this->add_constant_entry(1);
              object->set_local_got_offset(index, MIPS_GOT_TLS_PAIR, o, slot.addend);
              this->add_constant_entry(0);
            }
          // In both static and dynamic links, the pair's second word gets a DTPREL fixup that
          // do_write fills in.
          this->static_fixups_.push_back(Mips_got_fixup<size, big_endian>{
              object->local_got_offset(index, MIPS_GOT_TLS_PAIR, slot.addend) + esize,
              Tls::module_offset, nullptr, object, index });
          break;
        // In a static link, a fixup is queued only when the entry is new, so a shared entry is not
        // patched twice.
        case TLS_KIND_IE:
          if (!is_static)
            this->add_local_entry_with_reloc(object, index, MIPS_GOT_TLS_OFFSET,
                                             this->rel_dyn(), Tls::tp_offset, slot.addend);
          else if (this->add_local_entry(object, index, MIPS_GOT_TLS_OFFSET, slot.addend))
            this->static_fixups_.push_back(Mips_got_fixup<size, big_endian>{
                object->local_got_offset(index, MIPS_GOT_TLS_OFFSET, slot.addend),
                Tls::tp_offset, nullptr, object, index });
          break;
        // An LDM pair holds a module word, either relocated or the constant 1, then a zero. Its
        // offset is stored in the layout that the object now uses.
        case TLS_KIND_LDM:
          {
            unsigned int o;
            if (!is_static)
              {
                o = this->add_constant_entry(0);
                this->rel_dyn()->add_absolute(Tls::module, this, o);
              }
            else
              o = this->add_constant_entry(1);
            this->add_constant_entry(0);
            Layout* user = this->got_layout_of(object);
            if (user == nullptr)
              quarn_unreachable();
            user->tls_ldm_offset = o;
            break;
          }
        default:
          quarn_unreachable();
        }
    }

  for (const Slot& slot : g->slots)
    {
      if (!slot.is_global() || slot.tls_kind == TLS_KIND_NONE)
        continue;
      Symbol_type* sym = slot.symbol;
      const bool multi = this->primary_ != nullptr;
      switch (slot.tls_kind)
        {
        case TLS_KIND_GD:
          {
            // As for locals, the pair's type is per GOT in a multi-GOT link. In a static link, a
            // pair is made only once per symbol and type.
            const unsigned int type = multi ? MIPS_GOT_MULTI_TLS_PAIR + g->index
                                            : MIPS_GOT_TLS_PAIR;
            if (!is_static)
              this->add_global_pair_with_relocs(sym, type, this->rel_dyn(), Tls::module,
                                                Tls::module_offset);
            else if (!sym->has_got_offset(type))
              {
                const unsigned int o = this->add_constant_entry(1);
                sym->set_got_offset(type, o);
                this->add_constant_entry(0);
                this->static_fixups_.push_back(Mips_got_fixup<size, big_endian>{
                    o + esize, Tls::module_offset, sym, nullptr, 0 });
              }
            break;
          }
        case TLS_KIND_IE:
          {
            const unsigned int type = multi ? MIPS_GOT_MULTI_TLS_OFFSET + g->index
                                            : MIPS_GOT_TLS_OFFSET;
            if (!is_static)
              this->add_global_entry_with_reloc(sym, type, this->rel_dyn(), Tls::tp_offset);
            else if (this->add_global_entry(sym, type))
              this->static_fixups_.push_back(Mips_got_fixup<size, big_endian>{
                  sym->got_offset(type), Tls::tp_offset, sym, nullptr, 0 });
            break;
          }
        default:
          quarn_unreachable();
        }
    }
}

template<int size, bool big_endian>
void
Mips_output_data_got<size, big_endian>::finalize_got_layout(
    const Input_object_list* input_objects)
{
  Layout& master = this->master_;
  for (Symbol_type* sym : master.global_symbols)
    {
      // Globals that get no dynamic symbol, or that bind locally, move out of the global area.
      // Each reloc-only one is counted both in reloc_only_count and in global_count.
      const bool dyn = this->symtab_->qualifies_for_dynsym(sym);
      if (!dyn
          || Target_mips<size, big_endian>::symbol_binds_locally(sym, dyn,
                                                                 sym->got_used_only_for_calls))
        sym->got_area = GOT_AREA_NONE;
      else if (sym->got_area == GOT_AREA_RELOC_ONLY)
        {
          ++master.reloc_only_count;
          ++master.global_count;
        }
    }
  for (const Slot& slot : master.slots)
    master.count_slot(slot);

  // If everything fits in one GOT, every object that had its own layout is pointed at the master,
  // and the master is filled in the order local, global, TLS. The -1U is not used because multi is
  // false.
  if (master.bytes() <= mips_max_got_bytes)
    {
      for (auto p = input_objects->relobj_begin(); p != input_objects->relobj_end(); ++p)
        {
          Object_type* object = dynamic_cast<Object_type*>(*p);
          if (object != nullptr && object->got_layout() != nullptr)
            object->set_got_layout(&master);
        }
      this->add_local_area_entries(&master);
      this->add_global_area_entries(&master, -1U);
      this->add_tls_entries(&master);
      return;
    }
  this->merge_gots(input_objects);
}

template<int size, bool big_endian>
bool
Mips_output_data_got<size, big_endian>::try_merge_layout(Layout* from, Object_type* object,
                                                        Layout* to)
{
  // The word limit is two below the number of words that mips_max_got_bytes holds, leaving room
  // for the two reserved words.
  const uint32_t limit = static_cast<uint32_t>(mips_max_got_bytes / esize) - 2;
  // Pages can never be more than the master's total. When merging into the primary with TLS
  // present, the estimate counts all of the master's globals.
  const uint32_t pages = std::min(this->master_.page_count, from->page_count + to->page_count);
  const uint32_t tls = from->tls_count + to->tls_count;
  const uint32_t globals = to == this->primary_ && tls > 0
                               ? this->master_.global_count
                               : from->global_count + to->global_count;
  // The sum is made in 64 bits so large counts cannot wrap past the limit.
  const uint64_t estimate
      = uint64_t(pages) + from->local_count + to->local_count + tls + globals;
  if (estimate > limit)
    return false;
  // insert_slot returns true only for a slot not already present, so duplicates are counted once.
  // page_count is summed without the cap that the estimate applies.
  for (const Slot& slot : from->slots)
    if (to->insert_slot(slot))
      to->count_slot(slot);
  to->page_count += from->page_count;
  object->set_got_layout(to);
  return true;
}

template<int size, bool big_endian>
void
Mips_output_data_got<size, big_endian>::merge_gots(const Input_object_list* input_objects)
{
  // Merging runs once; the primary must not exist yet.
  if (this->primary_ != nullptr)
    quarn_unreachable();
  const uint32_t limit = static_cast<uint32_t>(mips_max_got_bytes / esize) - 2;
  Layout* current = nullptr;
  // Each object's layout, in input order, becomes the primary if it is the first to fit. Otherwise
  // it merges into the primary if it fits there, then into the newest secondary. Failing both, it
  // starts a new secondary at the head of the chain.
  for (auto p = input_objects->relobj_begin(); p != input_objects->relobj_end(); ++p)
    {
      Object_type* object = dynamic_cast<Object_type*>(*p);
      if (object == nullptr || object->got_layout() == nullptr)
        continue;
      Layout* g = object->got_layout();
      for (const Slot& slot : g->slots)
        g->count_slot(slot);
      const uint64_t estimate
          = uint64_t(g->local_count) + g->tls_count
            + std::min(this->master_.page_count, g->page_count)
            + (g->tls_count > 0 ? this->master_.global_count : g->global_count);
      if (estimate <= limit)
        {
          if (this->primary_ == nullptr)
            {
              this->primary_ = g;
              continue;
            }
          if (this->try_merge_layout(g, object, this->primary_))
            continue;
        }
      if (current != nullptr && this->try_merge_layout(g, object, current))
        continue;
      g->next = current;
      current = g;
      // Splitting cannot help an object whose own references are out of
      // reach of one gp.
      if (g->bytes() > mips_got_reach_bytes)
        object->error(_("GOT of %llu bytes is out of reach of a 16-bit offset from gp"),
                      static_cast<unsigned long long>(g->bytes()));
    }
  // If no object fitted, the primary is an empty layout owned by layouts_.
  if (this->primary_ == nullptr)
    {
      this->primary_ = new Layout();
      this->layouts_.push_back(this->primary_);
    }
  this->primary_->next = current;
  // The primary holds the global area for every global symbol, so it takes the master's count.
  this->primary_->global_count = this->master_.global_count;

  Mips_output_data_mips_stubs<size, big_endian>* stubs = this->target_->mips_stubs();
  uint32_t index = 0;
  uint64_t offset = 0;
  // GOTs are numbered from 0 at the primary and laid end to end. Example: a primary of 400 bytes
  // puts the next GOT at offset 400.
  for (Layout* g = this->primary_; g != nullptr; g = g->next, ++index)
    {
      g->index = index;
      g->offset = static_cast<uint32_t>(offset);
      this->add_local_area_entries(g);
      this->add_global_area_entries(
          g, g == this->primary_ ? this->master_.global_count - this->master_.reloc_only_count
                                 : -1U);
      this->add_tls_entries(g);
      // Globals used by any secondary GOT lose their lazy stub.
      if (g != this->primary_ && stubs != nullptr)
        for (const Slot& slot : g->slots)
          if (slot.is_global() && slot.symbol->in_lazy_stub_set)
            stubs->remove_stub_symbol(slot.symbol);
      if (g == this->primary_ && g->bytes() > mips_got_reach_bytes)
        report_error(_("the primary GOT needs %llu bytes, out of reach of a 16-bit offset "
                       "from gp"),
                     static_cast<unsigned long long>(g->bytes()));
      offset += g->bytes();
    }
}

template<int size, bool big_endian>
void
Mips_output_data_got<size, big_endian>::do_write(Mapped_output_file* file)
{
  // The base class writes the ordinary entries first; the rest of this method patches that view.
  Output_data_got<size, big_endian>::do_write(file);
  if (this->data_size() == 0)
    return;
  typedef elf::Swap<size, big_endian> Word;
  unsigned char* view = file->get_output_view(this->offset(),
                                              static_cast<int64_t>(this->data_size()));
  const uint64_t data_size = this->data_size();

  Mips_output_data_mips_stubs<size, big_endian>* stubs = this->target_->mips_stubs();
  for (Symbol_type* sym : this->master_.global_symbols)
    {
      // Example: stubs at 0x400100 and a stub offset of 0x20 put 0x400120 in the symbol's primary
      // GOT word.
      if (!sym->in_lazy_stub_set || reported_without_dynsym(sym))
        continue;
      if (stubs == nullptr)
        quarn_unreachable();
      Word::writeval(view + this->get_primary_got_offset(sym),
                     static_cast<Address>(stubs->address() + sym->mips_stubs_offset));
    }

  // Only in a single GOT: a locally bound MIPS16 or microMIPS symbol with a non-zero word gets bit
  // 0 set. Example: 0x400200 becomes 0x400201.
  if (this->primary_ == nullptr)
    for (Symbol_type* sym : this->master_.global_symbols)
      {
        const unsigned char other = sym->st_other();
        if ((mips_st_other_is_mips16(other) || mips_st_other_is_micromips(other))
            && sym->got_area == GOT_AREA_NONE && sym->has_got_offset(MIPS_GOT_STANDARD))
          {
            unsigned char* p = view + sym->got_offset(MIPS_GOT_STANDARD);
            const Address v = Word::readval(p);
            if (v != 0)
              Word::writeval(p, v | 1);
          }
      }

  // A non-zero secondary word is copied to the symbol's primary slot and then cleared. Zero words
  // are left as they are.
  for (const Mips_got_fixup<size, big_endian>& fixup : this->secondary_fixups_)
    {
      if (fixup.symbol == nullptr || reported_without_dynsym(fixup.symbol))
        continue;
      if (fixup.word_offset >= data_size)
        quarn_unreachable();
      const Address v = Word::readval(view + fixup.word_offset);
      if (v == 0)
        continue;
      Word::writeval(view + this->get_primary_got_offset(fixup.symbol), v);
      Word::writeval(view + fixup.word_offset, 0);
      fixup.symbol->secondary_got_fixup_done = true;
    }

  // Static TLS fixups require a TLS segment to exist.
  if (!this->static_fixups_.empty())
    {
      if (this->layout_->tls_segment() == nullptr)
        quarn_unreachable();
      for (const Mips_got_fixup<size, big_endian>& fixup : this->static_fixups_)
        {
          Address value;
          if (fixup.symbol != nullptr)
            {
              Symbol_type* sym = fixup.symbol;
              // An undefined or discarded symbol is reported and its word skipped. A weak
              // undefined symbol gets 0.
              if ((sym->is_undefined() || sym->is_defined_in_discarded_section())
                  && !sym->is_weak_undefined())
                {
                  report_error(_("undefined or discarded symbol %s in GOT"), sym->name());
                  continue;
                }
              value = sym->is_weak_undefined() ? 0 : sym->value();
            }
          else
            {
              Object_type* object = fixup.object;
              bool is_ordinary;
              const unsigned int shndx = object->local_symbol_input_shndx(fixup.index,
                                                                          &is_ordinary);
              // A local with index 0 or in an excluded section is reported and skipped.
              if (shndx == 0 || (is_ordinary && !object->is_section_included(shndx)))
                {
                  report_error(_("undefined or discarded local symbol %u from  object %s in "
                                 "GOT"),
                               fixup.index, object->name().c_str());
                  continue;
                }
              value = static_cast<Address>(object->local_symbol_value(fixup.index, 0));
            }
          if (fixup.word_offset >= data_size)
            quarn_unreachable();
          // Example: in 32-bit output, a DTPREL value of 0x10 becomes 0xffff8010 because Address
          // wraps, and a TPREL value of 0x7010 becomes 0x10.
          switch (fixup.r_type)
            {
            case elf::R_MIPS_TLS_DTPREL32:
            case elf::R_MIPS_TLS_DTPREL64:
              value -= 0x8000;
              break;
            case elf::R_MIPS_TLS_TPREL32:
            case elf::R_MIPS_TLS_TPREL64:
              value -= 0x7000;
              break;
            case elf::R_MIPS_TLS_DTPMOD32:
            case elf::R_MIPS_TLS_DTPMOD64:
              break;
            default:
              quarn_unreachable();
            }
          Word::writeval(view + fixup.word_offset, value);
        }
    }

  // From here on relocation tasks write page entries and changed words
  // straight into the view; those that came first are replayed.
  std::lock_guard<std::mutex> guard(this->view_lock_);
  // The view is set and the buffered words replayed under one lock. A relocation task either
  // buffered its word before this and has it replayed, or writes straight into the view
  // afterwards.
  this->got_view_ = view;
  for (const auto& word : this->early_words_)
    Word::writeval(view + word.first, word.second);
  this->early_words_.clear();
}

// Instantiated for each word size and byte order.
#define INSTANTIATE(size, big_endian)                                                          \
  template void Mips_output_data_got<size, big_endian>::finalize_got_layout(                  \
      const Input_object_list*);                                                               \
  template void Mips_output_data_got<size, big_endian>::do_write(Mapped_output_file*);
INSTANTIATE(32, false)
INSTANTIATE(32, true)
INSTANTIATE(64, false)
INSTANTIATE(64, true)
#undef INSTANTIATE

} // namespace quarn
