// Recording the GOT references of the scan, and the lookups relocation
// application makes once the GOT is laid out.
#include "linker/targets/mips/mips-got.h"

#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/output-kind.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "common/dynhash.h"
#include "linker/layout/layout.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

unsigned int
mips_tls_kind(unsigned int r_type)
{
  switch (r_type)
    {
    case elf::R_MIPS_TLS_GD:
    case elf::R_MIPS16_TLS_GD:
    case elf::R_MICROMIPS_TLS_GD:
      return TLS_KIND_GD;
    case elf::R_MIPS_TLS_LDM:
    case elf::R_MIPS16_TLS_LDM:
    case elf::R_MICROMIPS_TLS_LDM:
      return TLS_KIND_LDM;
    case elf::R_MIPS_TLS_GOTTPREL:
    case elf::R_MIPS16_TLS_GOTTPREL:
    case elf::R_MICROMIPS_TLS_GOTTPREL:
      return TLS_KIND_IE;
    default:
      return TLS_KIND_NONE;
    }
}

unsigned int
mips_tls_got_entries(unsigned int kind)
{
  switch (kind)
    {
    case TLS_KIND_GD:
    case TLS_KIND_LDM:
      return 2;
    case TLS_KIND_IE:
      return 1;
    default:
      quarn_unreachable();
    }
}

// An LDM slot compares equal whatever its object, symbol and addend (see operator==), so its hash
// uses local_index alone; any other slot mixes the hashed name of its symbol or object, the index
// and the addend shifted up 16 bits.
template<int size, bool big_endian>
uint32_t
Mips_got_slot<size, big_endian>::hash() const
{
  if (this->tls_kind == TLS_KIND_LDM)
    return this->local_index + 0x40000;
  // A global slot has local_index -1U and hashes its symbol's name; a local slot hashes its
  // object's name. Slots equal under operator== share object or symbol, so they hash alike.
  const uint32_t name = this->is_global() ? gnu_symbol_hash(this->symbol->name())
                                          : gnu_symbol_hash(this->object->name().c_str());
  return name ^ this->local_index ^ static_cast<uint32_t>(this->addend << 16);
}

template<int size, bool big_endian>
bool
Mips_got_slot<size, big_endian>::operator==(const Mips_got_slot& other) const
{
  // Index and TLS kind must match first. LDM slots with the same index then match even across
  // objects, so the master holds one LDM slot per index however many objects ask.
  if (this->local_index != other.local_index || this->tls_kind != other.tls_kind)
    return false;
  if (this->tls_kind == TLS_KIND_LDM)
    return true;
  return this->object == other.object && this->symbol == other.symbol
         && this->addend == other.addend;
}

template<int size, bool big_endian>
bool
Mips_got_layout<size, big_endian>::insert_slot(const Slot& slot)
{
  // The set decides uniqueness; the vector keeps first-met order. A duplicate leaves both
  // unchanged and returns false.
  if (!this->slot_set.insert(slot).second)
    return false;
  this->slots.push_back(slot);
  return true;
}

template<int size, bool big_endian>
void
Mips_got_layout<size, big_endian>::count_slot(const Slot& slot)
{
  // A TLS slot counts its GOT words, so a GD slot adds 2 to tls_count. A global counts as global
  // only when its symbol has a GOT area; a global with GOT_AREA_NONE is counted with the locals.
  if (slot.tls_kind != TLS_KIND_NONE)
    this->tls_count += mips_tls_got_entries(slot.tls_kind);
  else if (slot.is_global() && slot.symbol->got_area != GOT_AREA_NONE)
    ++this->global_count;
  else
    ++this->local_count;
}

// primary_ stays null until a multi-GOT layout sets it, and the lookups below treat null as one
// GOT described by master_.
template<int size, bool big_endian>
Mips_output_data_got<size, big_endian>::Mips_output_data_got(
    Target_mips<size, big_endian>* target, Global_symbol_table* symtab, Output_layout* layout)
  : Output_data_got<size, big_endian>(), target_(target), symtab_(symtab), layout_(layout),
    static_fixups_(), got_view_(nullptr), first_got_dynsym_index_(-1U), master_(),
    primary_(nullptr), secondary_fixups_(), page_records_(), layouts_()
{}

template<int size, bool big_endian>
Mips_output_data_got<size, big_endian>::~Mips_output_data_got()
{
  // Only the per-object layouts are freed. master_ is a member, and primary_ is not deleted here.
  for (Layout* g : this->layouts_)
    delete g;
}

template<int size, bool big_endian>
typename Mips_output_data_got<size, big_endian>::Layout*
Mips_output_data_got<size, big_endian>::object_layout(Object_type* object)
{
  // Each object's layout is created on its first GOT reference. The object keeps a pointer to it,
  // and layouts_ keeps ownership.
  Layout* g = object->got_layout();
  if (g == nullptr)
    {
      g = new Layout();
      this->layouts_.push_back(g);
      object->set_got_layout(g);
    }
  return g;
}

template<int size, bool big_endian>
void
Mips_output_data_got<size, big_endian>::record_local_slot(Object_type* object,
                                                          unsigned int symndx, Address addend,
                                                          unsigned int r_type,
                                                          unsigned int shndx,
                                                          bool is_section_symbol)
{
  // Fields go in declaration order: addend, local_index = symndx, object, no symbol, TLS kind,
  // section flag, shndx. The slot goes both into the master (every reference of the link) and into
  // the object's layout, each deduplicated on its own.
  const Slot slot{ addend, symndx, object, nullptr,
                   static_cast<unsigned char>(mips_tls_kind(r_type)), is_section_symbol, shndx };
  this->master_.insert_slot(slot);
  this->object_layout(object)->insert_slot(slot);
}

template<int size, bool big_endian>
void
Mips_output_data_got<size, big_endian>::record_global_slot(Symbol_type* sym, Object_type* object,
                                                           unsigned int r_type, bool dyn_reloc,
                                                           bool for_call)
{
  // One non-call reference clears the flag, and no call reference sets it back.
  if (!for_call)
    sym->got_used_only_for_calls = false;

  // Every global GOT entry belongs to a dynamic symbol.
  const bool needs_entry = sym->is_dynsym_required()
                           || (sym->in_reg() && (sym->in_dyn() || sym->is_from_dynobj())
                               && (sym->visibility() == elf::STV_DEFAULT
                                   || sym->visibility() == elf::STV_PROTECTED));
  // A symbol that would not be dynamic otherwise and is not forced local is either demoted to
  // local, when hidden or internal, or made dynamic.
  if (!needs_entry && !sym->is_forced_local())
    {
      if (sym->visibility() == elf::STV_INTERNAL || sym->visibility() == elf::STV_HIDDEN)
        this->symtab_->demote_to_local(sym);
      else
        sym->set_dynsym_required();
    }

  const unsigned int kind = mips_tls_kind(r_type);
  // Only non-TLS references enter global_symbols, once per symbol, in first-met order.
  if (kind == TLS_KIND_NONE && this->master_.global_symbol_set.insert(sym).second)
    this->master_.global_symbols.push_back(sym);

  // A dynamic-relocation reference gives the symbol at least a relocation-only GOT area and
  // records no slot; an area already set is kept.
  if (dyn_reloc)
    {
      if (sym->got_area == GOT_AREA_NONE)
        sym->got_area = GOT_AREA_RELOC_ONLY;
      return;
    }
  // A global slot has a zero addend and no object, so one symbol referenced from several objects
  // is a single slot in the master.
  const Slot slot{ 0, -1U, nullptr, sym, static_cast<unsigned char>(kind), false, -1U };
  this->master_.insert_slot(slot);
  this->object_layout(object)->insert_slot(slot);
}

template<int size, bool big_endian>
void
Mips_output_data_got<size, big_endian>::record_page_reference(Object_type* object,
                                                              unsigned int symndx,
                                                              int32_t addend)
{
  // Spans are kept sorted by addend; operator[] creates an empty vector on the first reference for
  // this object and symbol.
  std::vector<Mips_got_page_span>& ranges = this->page_records_[std::make_pair(object, symndx)];
  Layout* g = this->object_layout(object);

  size_t i = 0;
  // Skip each span whose top is more than 0xffff below the addend; span i is the first that could
  // take it or that lies after it.
  while (i < ranges.size() && static_cast<int64_t>(ranges[i].highest_addend) + 0xffff < addend)
    ++i;
  // A span that cannot take the addend gets a new one-page span before it. Example: spans {0,0}
  // and addend 0x20000: 0 + 0xffff < 0x20000, so i = 1 = size, span {0x20000,0x20000} is appended
  // and both page counts grow by 1.
  if (i == ranges.size() || static_cast<int64_t>(ranges[i].lowest_addend) - 0xffff > addend)
    {
      ranges.insert(ranges.begin() + static_cast<std::ptrdiff_t>(i),
                    Mips_got_page_span{ addend, addend });
      ++this->master_.page_count;
      ++g->page_count;
      return;
    }
  Mips_got_page_span& r = ranges[i];
  // Remember the pages before widening, so only the growth is added below.
  uint32_t old = r.pages();
  if (addend < r.lowest_addend)
    r.lowest_addend = addend;
  else if (addend > r.highest_addend)
    {
      // If widening upward brings the addend within 0xffff of the next span, the two spans merge;
      // old then includes the next span's pages, so the difference added below is the net change.
      if (i + 1 < ranges.size()
          && addend >= static_cast<int64_t>(ranges[i + 1].lowest_addend) - 0xffff)
        {
          old += ranges[i + 1].pages();
          r.highest_addend = ranges[i + 1].highest_addend;
          ranges.erase(ranges.begin() + static_cast<std::ptrdiff_t>(i + 1));
        }
      else
        r.highest_addend = addend;
    }
  // Example: widening {0,0} to {0,0xffff} changes (0 + 0x1ffff) >> 16 = 1 page into (0xffff +
  // 0x1ffff) >> 16 = 2, so the master and the object's layout each gain 1.
  const uint32_t now = r.pages();
  if (now != old)
    {
      this->master_.page_count += now - old;
      g->page_count += now - old;
    }
}

template<int size, bool big_endian>
typename Mips_output_data_got<size, big_endian>::Layout*
Mips_output_data_got<size, big_endian>::got_layout_of(const Object_type* object) const
{
  // Before a multi-GOT layout every object uses the master; after it, each object uses its own
  // pointer, which may be null.
  if (this->primary_ == nullptr)
    return const_cast<Layout*>(&this->master_);
  return object->got_layout();
}

template<int size, bool big_endian>
uint32_t
Mips_output_data_got<size, big_endian>::local_gotno() const
{
  const Layout* g = this->primary_ != nullptr ? this->primary_ : &this->master_;
  // The local words are the local entries, the page entries and the 2 words the GOT begins with,
  // which bytes() also counts.
  return g->local_count + g->page_count + 2;
}

template<int size, bool big_endian>
unsigned int
Mips_output_data_got<size, big_endian>::global_got_type(unsigned int base,
                                                        const Object_type* object) const
{
  // With one GOT the base key is used as given. Otherwise it maps to its multi-GOT base plus the
  // layout's index, so MIPS_GOT_TLS_OFFSET for layout 5 gives 1027 + 5 = 1032.
  if (this->primary_ == nullptr)
    return base;
  const Layout* g = object->got_layout();
  if (g == nullptr)
    quarn_unreachable();
  // Any base other than STANDARD or TLS_OFFSET is taken as TLS_PAIR.
  const unsigned int multi_base = base == MIPS_GOT_STANDARD     ? MIPS_GOT_MULTI_STANDARD
                                  : base == MIPS_GOT_TLS_OFFSET ? MIPS_GOT_MULTI_TLS_OFFSET
                                                                : MIPS_GOT_MULTI_TLS_PAIR;
  return multi_base + g->index;
}

template<int size, bool big_endian>
uint32_t
Mips_output_data_got<size, big_endian>::got_offset_of(const Object_type* object) const
{
  const Layout* g = this->got_layout_of(object);
  // An object with no layout in a multi-GOT link gets offset 0.
  return g != nullptr ? g->offset : 0;
}

template<int size, bool big_endian>
unsigned int
Mips_output_data_got<size, big_endian>::tls_ldm_offset(const Object_type* object) const
{
  const Layout* g = this->got_layout_of(object);
  if (g == nullptr)
    quarn_unreachable();
  return g->tls_ldm_offset;
}

template<int size, bool big_endian>
unsigned int
Mips_output_data_got<size, big_endian>::get_primary_got_offset(const Symbol_type* sym) const
{
  if (sym->got_area == GOT_AREA_NONE || sym->raw_dynsym_index() == 0)
    quarn_unreachable();
  // The global entries follow the local words in dynsym order from first_got_dynsym_index_.
  // Example: esize 4, local_gotno 10, first index 20, dynsym index 23 gives (23 - 20 + 10) * 4 =
  // 52.
  return (sym->dynsym_index() - this->first_got_dynsym_index_ + this->local_gotno()) * esize;
}

// Relocation tasks of several objects may ask for page entries of one GOT
// at once: the lookup, the allocation and the write happen under the
// GOT's lock. The word goes into the output through the view the GOT
// writer took, or, before the writer ran, into a list it replays.
template<int size, bool big_endian>
unsigned int
Mips_output_data_got<size, big_endian>::get_got_page_offset(Address page,
                                                            const Object_type* object)
{
  Layout* g = this->got_layout_of(object);
  if (g == nullptr)
    quarn_unreachable();
  unsigned int offset;
  {
    // The find and the allocation happen under one lock, so two tasks asking for the same page get
    // the same offset and one word.
    std::lock_guard<std::mutex> guard(g->page_lock);
    auto p = g->page_offsets.find(page);
    if (p != g->page_offsets.end())
      return p->second;
    // The page entries counted during the scan bound the area; running past them is treated as
    // impossible.
    if (g->page_next >= g->page_start + static_cast<uint64_t>(g->page_count) * esize)
      quarn_unreachable();
    offset = g->page_next;
    g->page_next += esize;
    g->page_offsets.emplace(page, offset);
  }
  // The word is written after the page lock is released; write_word takes view_lock_ on its own.
  this->write_word(offset, page);
  return offset;
}

template<int size, bool big_endian>
void
Mips_output_data_got<size, big_endian>::rewrite_word(unsigned int offset, Address value)
{
  // Word 0 is the dynamic loader's own.
  if (offset == 0)
    return;
  // The write goes through write_word, so a rewrite made before the GOT is written is queued like
  // any other word.
  this->write_word(offset, value);
}

template<int size, bool big_endian>
void
Mips_output_data_got<size, big_endian>::write_word(unsigned int offset, Address value)
{
  // The null test and the queue or store happen under one lock, so a word written while the view
  // is being set is either queued or stored, never both.
  std::lock_guard<std::mutex> guard(this->view_lock_);
  if (this->got_view_ == nullptr)
    this->early_words_.emplace_back(offset, value);
  else
    elf::Swap<size, big_endian>::writeval(this->got_view_ + offset, value);
}

#define INSTANTIATE(size, big_endian)                                                          \
  template struct Mips_got_slot<size, big_endian>;                                            \
  template struct Mips_got_layout<size, big_endian>;                                          \
  template class Mips_output_data_got<size, big_endian>;
// Each of the four combinations of word size and byte order is instantiated.
INSTANTIATE(32, false)
INSTANTIATE(32, true)
INSTANTIATE(64, false)
INSTANTIATE(64, true)
#undef INSTANTIATE

} // namespace quarn
