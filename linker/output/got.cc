// The global offset table.

#include "linker/output/got.h"

#include "linker/core/errors.h"
#include "linker/core/parameters.h"
#include "linker/input/object.h"
#include "linker/layout/mapfile.h"
#include "linker/output/output-file.h"
#include "linker/output/reloc.h"
#include "linker/reloc/target.h"
#include "linker/symbols/symbol.h"

namespace quarn
{

namespace
{

// Placeholder callbacks for local-symbol GOT work. Any local entry used before
// `set_local_got_services` installs real callbacks ends in `quarn_unreachable`.
[[noreturn]] bool
missing_has(Relobj*, unsigned int, unsigned int, uint64_t)
{ quarn_unreachable(); }

[[noreturn]] void
missing_set(Relobj*, unsigned int, unsigned int, unsigned int, uint64_t)
{ quarn_unreachable(); }

[[noreturn]] uint64_t
missing_value(Relobj*, unsigned int, uint64_t)
{ quarn_unreachable(); }

[[noreturn]] bool
missing_is_tls(Relobj*, unsigned int)
{ quarn_unreachable(); }

// Every local-symbol path below reaches object files only through this table of four callbacks.
Local_got_services the_got_services = { missing_has, missing_set, missing_value,
                                        missing_is_tls };

// The ELF STT_TLS symbol type, compared against `gsym->type()` in `value()`.
const unsigned char stt_tls = 6;

} // namespace

// Replaces all four callbacks at once. It must happen before any `add_local*` or
// `reserve_local_slot` call, or before `value()` runs for a local entry.
void
set_local_got_services(const Local_got_services& services)
{ the_got_services = services; }

// Got_entry

template<int size, bool big_endian>
Output_data_got<size, big_endian>::Got_entry::Got_entry(Relobj* object, unsigned int local_index,
                                                        bool use_plt_or_tls_offset,
                                                        uint64_t addend)
  : local_index_(local_index), use_plt_or_tls_offset_(use_plt_or_tls_offset), addend_(addend)
{
  // `local_index_` doubles as the entry's kind in `value()`, so a local index at or above
  // GOT_RESERVED is refused.
  if (local_index >= GOT_RESERVED)
    quarn_unreachable();
  u_.object = object;
}

template<int size, bool big_endian>
typename Output_data_got<size, big_endian>::Valtype
Output_data_got<size, big_endian>::Got_entry::value(unsigned int got_index) const
{
  // The branch is chosen by `local_index_`: the three named kinds first, and any other value is a
  // local symbol index in `u_.object`.
  switch (this->local_index_)
    {
    // A reserved slot holds 0. In a fixed GOT, `do_write` skips it altogether.
    case GOT_RESERVED:
      return 0;
    case GOT_CONSTANT:
      return this->u_.constant;
    case GOT_GLOBAL:
      {
        const Global_symbol* gsym = this->u_.gsym;
        // With the flag set, a global that has a PLT entry gets its PLT address instead of its
        // symbol value.
        if (this->use_plt_or_tls_offset_ && gsym->has_plt_offset())
          return static_cast<Valtype>(link_parameters->target().plt_address_for_global(gsym));
        // The symbols are those of the link's address size, which a GOT of
        // wider words (x32) does not share.
        Valtype v = link_parameters->target().get_size() == 64
                        ? static_cast<Valtype>(static_cast<const Sized_symbol<64>*>(gsym)->value())
                        : static_cast<Valtype>(static_cast<const Sized_symbol<32>*>(gsym)->value());
        // With the flag set, a TLS global also gets the target's TLS offset for this GOT index
        // added to its value.
        if (this->use_plt_or_tls_offset_ && gsym->type() == stt_tls)
          v += static_cast<Valtype>(link_parameters->target().tls_offset_for_global(
              this->u_.gsym, got_index));
        return v;
      }
    default:
      {
        Relobj* object = this->u_.object;
        const unsigned int index = this->local_index_;
        // For locals the flag has two meanings: a PLT address for a non-TLS symbol, or an added
        // TLS offset for a TLS symbol.
        const bool is_tls = the_got_services.is_tls(object, index);
        if (this->use_plt_or_tls_offset_ && !is_tls)
          return static_cast<Valtype>(
              link_parameters->target().plt_address_for_local(object, index));
        uint64_t v = the_got_services.symbol_value(object, index, this->addend_);
        // A 32-bit GOT word cannot hold a value with any of its upper 32 bits set.
        if (size == 32 && (v >> 32) != 0)
          quarn_unreachable();
        if (this->use_plt_or_tls_offset_)
          v += static_cast<uint64_t>(
              link_parameters->target().tls_offset_for_local(object, index, got_index));
        return static_cast<Valtype>(v);
      }
    }
}

// Output_data_got

template<int size, bool big_endian>
Output_data_got<size, big_endian>::Output_data_got(uint64_t data_size)
  : Output_data_got_base(data_size, size / 8), entries_(), free_list_(), fixed_(true)
{
  // A GOT whose size is known in advance. For example, 64 bytes with 8-byte words gives eight
  // entries. The free list spans all of it until slots are claimed or allocated.
  this->set_data_size(data_size);
  this->entries_.resize(data_size / entry_size);
  this->free_list_.init(static_cast<int64_t>(data_size), false);
}

template<int size, bool big_endian>
unsigned int
Output_data_got<size, big_endian>::used_entry_count() const
{
  // The entries go once the GOT is written; its size stays.
  int64_t end = this->is_data_size_valid()
                    ? static_cast<int64_t>(this->data_size())
                    : static_cast<int64_t>(this->entries_.size() * entry_size);
  // Only a fixed GOT has a free list. A free extent that reaches past the current end pulls the
  // end back. For example, with 80 bytes and a free extent [48,80), the end becomes 48, which is 6
  // entries of 8 bytes.
  if (this->fixed_)
    for (auto p = this->free_list_.begin(); p != this->free_list_.end(); ++p)
      if (p->end >= end && p->start < end)
        end = p->start;
  return static_cast<unsigned int>(end / entry_size);
}

template<int size, bool big_endian>
unsigned int
Output_data_got<size, big_endian>::add_got_entry(const Got_entry& entry)
{
  // While the size is still open, entries are appended and the size grows with them. Once it is
  // fixed, new entries must fit into free space.
  if (!this->is_data_size_valid())
    {
      this->entries_.push_back(entry);
      this->set_got_size();
      return this->last_entry_offset();
    }
  // One word, aligned to a word. -1 means no free slot is left, which is reported as an update
  // failure.
  int64_t off = this->free_list_.allocate(entry_size, entry_size, 0);
  if (off == -1)
    report_update_failure(_("out of patch space (GOT); relink with --incremental-full"));
  // A byte offset becomes a slot index, so offset 24 with 8-byte entries is slot 3.
  unsigned int got_index = static_cast<unsigned int>(off / entry_size);
  if (got_index >= this->entries_.size())
    quarn_unreachable();
  this->entries_[got_index] = entry;
  return static_cast<unsigned int>(off);
}

template<int size, bool big_endian>
unsigned int
Output_data_got<size, big_endian>::add_got_entry_pair(const Got_entry& first,
                                                      const Got_entry& second)
{
  if (!this->is_data_size_valid())
    {
      this->entries_.push_back(first);
      this->entries_.push_back(second);
      this->set_got_size();
      // Both entries were just appended, so the pair starts one entry before the last one.
      return this->last_entry_offset() - entry_size;
    }
  // Two adjacent words, starting on a word boundary.
  int64_t off = this->free_list_.allocate(2 * entry_size, entry_size, 0);
  if (off == -1)
    report_update_failure(_("out of patch space (GOT); relink with --incremental-full"));
  unsigned int got_index = static_cast<unsigned int>(off / entry_size);
  // Both slots of the pair must lie inside the table.
  if (got_index + 1 >= this->entries_.size())
    quarn_unreachable();
  this->entries_[got_index] = first;
  this->entries_[got_index + 1] = second;
  return static_cast<unsigned int>(off);
}

template<int size, bool big_endian>
bool
Output_data_got<size, big_endian>::add_global(Global_symbol* gsym, unsigned int got_type,
                                              bool flag)
{
  // There is at most one entry per symbol and `got_type`. A repeat returns false and adds nothing.
  if (gsym->has_got_offset(got_type))
    return false;
  unsigned int off = this->add_got_entry(Got_entry(gsym, flag));
  gsym->set_got_offset(got_type, off);
  return true;
}

template<int size, bool big_endian>
void
Output_data_got<size, big_endian>::add_global_entry_with_reloc(Global_symbol* gsym,
                                                               unsigned int got_type,
                                                               Output_data_reloc_generic* rel_dyn,
                                                               unsigned int r_type)
{
  if (gsym->has_got_offset(got_type))
    return;
  // An empty entry: the slot's content comes from the dynamic relocation recorded against it at
  // `off`.
  unsigned int off = this->add_got_entry(Got_entry());
  gsym->set_got_offset(got_type, off);
  rel_dyn->add_global_generic(gsym, r_type, this, off, 0);
}

template<int size, bool big_endian>
void
Output_data_got<size, big_endian>::add_global_pair_with_relocs(Global_symbol* gsym,
                                                               unsigned int got_type,
                                                               Output_data_reloc_generic* rel_dyn,
                                                               unsigned int r_type_1,
                                                               unsigned int r_type_2)
{
  if (gsym->has_got_offset(got_type))
    return;
  // The second relocation, at the next word, is added only when `r_type_2` is not 0.
  unsigned int off = this->add_got_entry_pair(Got_entry(), Got_entry());
  gsym->set_got_offset(got_type, off);
  rel_dyn->add_global_generic(gsym, r_type_1, this, off, 0);
  if (r_type_2 != 0)
    rel_dyn->add_global_generic(gsym, r_type_2, this, off + entry_size, 0);
}

template<int size, bool big_endian>
bool
Output_data_got<size, big_endian>::add_local(Relobj* object, unsigned int index,
                                             unsigned int got_type, bool flag, uint64_t addend)
{
  // A local entry is keyed by object, symbol index, `got_type` and addend, so the same symbol with
  // two addends gets two slots.
  if (the_got_services.has_got_entry(object, index, got_type, addend))
    return false;
  unsigned int off = this->add_got_entry(Got_entry(object, index, flag, addend));
  the_got_services.set_got_offset(object, index, got_type, off, addend);
  return true;
}

template<int size, bool big_endian>
void
Output_data_got<size, big_endian>::add_local_entry_with_reloc(Relobj* object, unsigned int index,
                                                              unsigned int got_type,
                                                              Output_data_reloc_generic* rel_dyn,
                                                              unsigned int r_type,
                                                              uint64_t addend)
{
  if (the_got_services.has_got_entry(object, index, got_type, addend))
    return;
  unsigned int off = this->add_got_entry(Got_entry());
  the_got_services.set_got_offset(object, index, got_type, off, addend);
  rel_dyn->add_local_generic(object, index, r_type, this, off, addend);
}

template<int size, bool big_endian>
void
Output_data_got<size, big_endian>::add_local_pair_with_reloc(Relobj* object, unsigned int index,
                                                             unsigned int shndx,
                                                             unsigned int got_type,
                                                             Output_data_reloc_generic* rel_dyn,
                                                             unsigned int r_type,
                                                             uint64_t addend)
{
  if (the_got_services.has_got_entry(object, index, got_type, addend))
    return;
  // The first word is left for the relocation. The second holds the local's own value, computed by
  // `value()` at write time.
  unsigned int off = this->add_got_entry_pair(Got_entry(),
                                              Got_entry(object, index, false, addend));
  the_got_services.set_got_offset(object, index, got_type, off, addend);
  // The relocation is made against the output section of SHNDX, which must already have one.
  Output_section* os = object->output_section(shndx);
  if (os == nullptr)
    quarn_unreachable();
  rel_dyn->add_output_section_generic(os, r_type, this, off, addend);
}

template<int size, bool big_endian>
void
Output_data_got<size, big_endian>::add_local_tls_module_pair(Relobj* object, unsigned int index,
                                                             unsigned int got_type,
                                                             Output_data_reloc_generic* rel_dyn,
                                                             unsigned int r_type)
{
  if (the_got_services.has_got_entry(object, index, got_type, 0))
    return;
  // The first word is filled by the relocation. The second is a local entry with the flag set, so
  // `value()` treats it as described for flagged locals.
  unsigned int off = this->add_got_entry_pair(Got_entry(), Got_entry(object, index, true, 0));
  the_got_services.set_got_offset(object, index, got_type, off, 0);
  // The relocation is recorded with symbol index 0, not INDEX.
  rel_dyn->add_local_generic(object, 0, r_type, this, off, 0);
}

template<int size, bool big_endian>
void
Output_data_got<size, big_endian>::reserve_local_slot(unsigned int i, Relobj* object,
                                                      unsigned int index, unsigned int got_type)
{
  // Removing the slot from the free list keeps `allocate` from handing it out again. The entry
  // itself is left as it is, for `replace_got_entry` to set.
  this->do_claim_slot(i);
  the_got_services.set_got_offset(object, index, got_type, i * entry_size, 0);
}

template<int size, bool big_endian>
void
Output_data_got<size, big_endian>::reserve_global_slot(unsigned int i, Global_symbol* gsym,
                                                       unsigned int got_type)
{
  this->do_claim_slot(i);
  gsym->set_got_offset(got_type, i * entry_size);
}

template<int size, bool big_endian>
void
Output_data_got<size, big_endian>::replace_got_entry(unsigned int i, const Got_entry& entry)
{
  // Only an existing slot can be replaced, and its byte offset stays the same.
  if (i >= this->entries_.size())
    quarn_unreachable();
  this->entries_[i] = entry;
}

template<int size, bool big_endian>
void
Output_data_got<size, big_endian>::refresh_size_from_entries()
{
  // This is allowed only while the size is still open, before it has been fixed.
  if (this->is_data_size_valid())
    quarn_unreachable();
  this->set_got_size();
}

template<int size, bool big_endian>
void
Output_data_got<size, big_endian>::do_claim_slot(unsigned int i)
{
  // Removes the byte range of slot i. For example, slot 3 with 8-byte entries is [24,32).
  this->free_list_.remove(static_cast<int64_t>(i) * entry_size,
                          static_cast<int64_t>(i + 1) * entry_size);
}

template<int size, bool big_endian>
void
Output_data_got<size, big_endian>::do_write(Mapped_output_file* file)
{
  const int64_t off = this->offset();
  const uint64_t oview_size = this->data_size();
  // The fixed size must match the entry count exactly, so every slot is written or skipped in
  // turn.
  if (oview_size != this->entries_.size() * entry_size)
    quarn_unreachable();
  // An empty GOT maps no view and writes nothing.
  if (oview_size == 0)
    return;
  unsigned char* const oview = file->get_output_view(off, static_cast<int64_t>(oview_size));

  unsigned char* pov = oview;
  for (unsigned int i = 0; i < this->entries_.size(); ++i)
    {
      const Got_entry& e = this->entries_[i];
      // An update keeps the previous output's bytes in slots nobody took.
      if (!(this->fixed_ && e.is_reserved()))
        elf::Swap<size, big_endian>::writeval(pov, e.value(i));
      // The cursor advances even past a skipped slot, which keeps each entry at i times the entry
      // size.
      pov += entry_size;
    }
  file->write_output_view(off, static_cast<int64_t>(oview_size), oview);

  // Frees the entries. `used_entry_count` still works afterwards because it then reads the fixed
  // data size.
  std::vector<Got_entry>().swap(this->entries_);
}

template<int size, bool big_endian>
void
Output_data_got<size, big_endian>::do_print_to_mapfile(Map_file* mapfile) const
{
  mapfile->print_data_line(this, _("** GOT"));
}

// These four instantiations cover every class and byte-order pair the templates are used with.
template class Output_data_got<32, false>;
template class Output_data_got<32, true>;
template class Output_data_got<64, false>;
template class Output_data_got<64, true>;

} // namespace quarn
