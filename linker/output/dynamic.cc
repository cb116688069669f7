// The .dynamic section.

#include "linker/output/dynamic.h"

#include "elf/elf.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/layout/mapfile.h"
#include "linker/output/output-file.h"
#include "linker/reloc/target.h"
#include "linker/symbols/stringpool.h"
#include "linker/symbols/symbol.h"

namespace quarn
{

// Takes the ELF class and byte order from the link's target, so `link_parameters` must already
// name a target when this constructor runs.
Output_data_dynamic::Output_data_dynamic(String_pool* pool)
  : Output_data_dynamic(pool, link_parameters->target().get_size(),
                        link_parameters->target().is_big_endian())
{ }

Output_data_dynamic::Output_data_dynamic(String_pool* pool, int size, bool big_endian)
  : Output_section_data(Output_data::default_alignment_for_size(size)), entries_(),
    pool_(pool), size_(size), big_endian_(big_endian)
{ }

uint64_t
Output_data_dynamic::entry_size() const
{
  // An Elf32_Dyn is two 4-byte words and an Elf64_Dyn is two 8-byte words. Any other class is
  // rejected as unreachable.
  if (this->size_ == 32)
    return 8;
  if (this->size_ == 64)
    return 16;
  quarn_unreachable();
}

void
Output_data_dynamic::add_dynamic_string(int32_t tag, const char* text)
{
  // The entry keeps the pooled pointer rather than an offset. `value()` turns it into a .dynstr
  // offset with `offset_of` when the section is written.
  const char* pooled = this->pool_->intern(text, true, nullptr);
  // The unnamed bool picks the string constructor, and the `const char*` argument keeps it apart
  // from the target-kind overload.
  this->add_entry(Dynamic_tag_entry(tag, pooled, true));
}

int64_t
Output_data_dynamic::get_entry_offset(int32_t tag) const
{
  const uint64_t esize = this->entry_size();
  int64_t off = 0;
  // Only entries that will be written take up a slot. For example, in a 64-bit file with entries
  // A, dropped B and C, the offset of C is 16, not 32.
  for (const Dynamic_tag_entry& e : this->entries_)
    {
      if (e.tag() == tag)
        return off;
      if (!e.is_dropped())
        off += static_cast<int64_t>(esize);
    }
  // No entry carries TAG, or the entries were already released by `do_write`.
  return -1;
}

void
Output_data_dynamic::set_final_data_size()
{
  // Relaxation may size the section again: the terminator and the spare
  // slots go in only once.
  if (this->entries_.empty() || this->entries_.back().tag() != elf::DT_NULL)
    {
      // With two spare tags, three DT_NULL entries are appended, and the last one is the real
      // terminator.
      int spare = static_cast<int>(link_parameters->options().spare_dynamic_tags());
      for (int i = 0; i < spare; ++i)
        this->add_number(elf::DT_NULL, 0);
      this->add_number(elf::DT_NULL, 0);
    }
  // The size is fixed only once, counting every entry, dropped ones included. For example, ten
  // 64-bit entries give 160 bytes, and the slot of any entry dropped later is filled with DT_NULL
  // in `do_write`.
  if (!this->is_data_size_valid())
    this->set_data_size(this->entries_.size() * this->entry_size());
}

uint64_t
Output_data_dynamic::Dynamic_tag_entry::value(int size, const String_pool* pool) const
{
  // `kind_` is either one of the ENTRY_* sentinels or, for section addresses, an offset added to
  // the address. `add_section_address` passes 0, and `add_section_address_plus(tag, od, 24)`
  // yields the address plus 24.
  switch (this->kind_)
    {
    case ENTRY_NUMBER:
      return this->u_.number;
    case ENTRY_SECTION_SIZE:
      {
        // The size of one section, or the sum of two when a second was given.
        uint64_t v = this->u_.od.first->data_size();
        if (this->u_.od.second != nullptr)
          v += this->u_.od.second->data_size();
        return v;
      }
    case ENTRY_SYMBOL:
      // The symbol is read through the `Sized_symbol` that matches the output class.
      if (size == 32)
        return static_cast<const Sized_symbol<32>*>(this->u_.sym)->value();
      return static_cast<const Sized_symbol<64>*>(this->u_.sym)->value();
    case ENTRY_STRING:
      return pool->offset_of(this->u_.str);
    case ENTRY_TARGET:
    case ENTRY_TARGET_IF_SET:
      // The target's value is cut to 32 bits before it is widened again. Plain ENTRY_TARGET
      // entries are written even when this is 0.
      return static_cast<uint32_t>(link_parameters->target().dynamic_tag_custom_value(this->tag_));
    default:
      return this->u_.od.first->address() + this->kind_;
    }
}

bool
Output_data_dynamic::Dynamic_tag_entry::is_dropped() const
{
  // Only ENTRY_TARGET_IF_SET entries can be dropped, and only when the target's value for the tag
  // is 0 at the time of the check.
  return this->kind_ == ENTRY_TARGET_IF_SET
         && link_parameters->target().dynamic_tag_custom_value(this->tag_) == 0;
}

namespace
{

// Encodes one d_tag/d_val pair at P in the given class and byte order.
template<int size, bool big_endian>
void
put_dyn(unsigned char* p, int32_t tag, uint64_t val)
{
  elf::Dyn_write<size, big_endian> w(p);
  w.put_d_tag(tag);
  w.put_d_val(static_cast<typename elf::Elf_types<size>::Elf_WXword>(val));
}

} // namespace

void
Output_data_dynamic::do_write(Mapped_output_file* file)
{
  const int64_t off = this->offset();
  const uint64_t oview_size = this->data_size();
  unsigned char* const oview = file->get_output_view(off, static_cast<int64_t>(oview_size));
  const uint64_t esize = this->entry_size();

  // Maps the runtime class and byte order onto one of the four `put_dyn` instantiations.
  auto put = [this](unsigned char* p, int32_t tag, uint64_t val) {
    if (this->size_ == 32 && !this->big_endian_)
      put_dyn<32, false>(p, tag, val);
    else if (this->size_ == 32)
      put_dyn<32, true>(p, tag, val);
    else if (!this->big_endian_)
      put_dyn<64, false>(p, tag, val);
    else
      put_dyn<64, true>(p, tag, val);
  };
  unsigned char* pov = oview;
  for (const Dynamic_tag_entry& e : this->entries_)
    {
      // A dropped entry does not advance `pov`, so every later entry moves up one slot.
      if (e.is_dropped())
        continue;
      put(pov, e.tag(), e.value(this->size_, this->pool_));
      pov += esize;
    }
  // The slots of dropped entries: more terminators.
  while (static_cast<uint64_t>(pov - oview) < oview_size)
    {
      // Padding after a drop: each dropped entry leaves one extra DT_NULL at the end.
      put(pov, elf::DT_NULL, 0);
      pov += esize;
    }
  // Because the size is a whole number of entries, the cursor must land exactly on the end.
  if (static_cast<uint64_t>(pov - oview) != oview_size)
    quarn_unreachable();
  file->write_output_view(off, static_cast<int64_t>(oview_size), oview);

  // Swapping with an empty vector frees the storage. After this, `get_entry_offset` finds nothing
  // and returns -1.
  std::vector<Dynamic_tag_entry>().swap(this->entries_);
}

void
Output_data_dynamic::do_adjust_output_section(Output_section* os)
{
  // Gives the output section its sh_entsize.
  os->note_entry_size(this->entry_size());
}

void
Output_data_dynamic::do_print_to_mapfile(Map_file* mapfile) const
{
  mapfile->print_data_line(this, _("** dynamic"));
}

} // namespace quarn
