// Common symbols get their places: each of the four lists is sorted and
// laid out in one zero-filled block of its output section.
#include "linker/symbols/commons.h"

#include <algorithm>
#include <cstring>

#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/core/token.h"
#include "linker/layout/layout.h"
#include "linker/layout/mapfile.h"
#include "linker/output/output.h"
#include "linker/reloc/target.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

// Runs as a queued task that holds blocker_ while it works; all placement is done by
// Global_symbol_table::allocate_commons with the layout and map file given at construction.
void
Allocate_commons_task::claim_locks(Task_lock_set* locks)
{
  locks->add(this, this->blocker_);
}

void
Allocate_commons_task::execute(Workqueue*)
{
  this->symtab_->allocate_commons(this->layout_, this->mapfile_);
}

namespace
{

// Strict ordering of the commons of one list; null entries go last.
template<int size>
class Sort_commons
{
 public:
  explicit Sort_commons(int sort_order) : sort_order_(sort_order) {}

  // Orders two commons of one list; a null is never less than anything and any symbol is less than
  // null, so nulls sink to the end, where the placement loop stops. By size: larger size first,
  // then larger alignment, then name. In either alignment mode, alignment decides first, then
  // larger size, then name. For example, under the default order, (size 8, align 4) and (size 8,
  // align 16) tie on size, so the align-16 symbol goes first.
  bool operator()(const Global_symbol* a, const Global_symbol* b) const
  {
    if (a == nullptr)
      return false;
    if (b == nullptr)
      return true;
    const Sized_symbol<size>* sa = static_cast<const Sized_symbol<size>*>(a);
    const Sized_symbol<size>* sb = static_cast<const Sized_symbol<size>*>(b);
    // A common symbol's value holds its required alignment, not an address.
    uint64_t align_a = sa->value();
    uint64_t align_b = sb->value();
    if (this->sort_order_ == sort_commons_by_alignment_descending && align_a != align_b)
      return align_a > align_b;
    if (this->sort_order_ == sort_commons_by_alignment_ascending && align_a != align_b)
      return align_a < align_b;
    if (sa->symsize() != sb->symsize())
      return sa->symsize() > sb->symsize();
    if (this->sort_order_ == sort_commons_by_size && align_a != align_b)
      return align_a > align_b;
    // The name breaks the remaining ties, so the layout does not depend on the list's input order.
    return strcmp(sa->name(), sb->name()) < 0;
  }

 private:
  int sort_order_;
};

struct Common_list_description
{
  const char* section_name;
  uint64_t flags;
  const char* map_name;
};

} // namespace

void
Global_symbol_table::allocate_commons(Output_layout* layout, Map_file* mapfile)
{
  const General_options& options = link_parameters->options();
  // Without --sort-common the order is by size. A missing or empty argument, or "descending",
  // selects descending alignment. Any other argument is reported and leaves the by-size order in
  // place.
  int sort_order = sort_commons_by_size;
  if (options.user_set_sort_common())
    {
      const char* arg = options.sort_common();
      if (arg == nullptr || arg[0] == '\0' || strcmp(arg, "descending") == 0)
        sort_order = sort_commons_by_alignment_descending;
      else if (strcmp(arg, "ascending") == 0)
        sort_order = sort_commons_by_alignment_ascending;
      else
        report_error(_("invalid --sort-common argument: %s"), arg);
    }

  int size = link_parameters->target().get_size();
  if (size != 32 && size != 64)
    quarn_unreachable();
  // The array index matches Common_list_kind, so each list's position doubles as the kind passed
  // below.
  std::vector<Global_symbol*>* lists[4] = { &this->commons_, &this->tls_commons_,
                                            &this->small_commons_, &this->large_commons_ };
  for (int kind = 0; kind < 4; ++kind)
    {
      // Skipping empty lists means no zero-size block is added to their sections.
      if (lists[kind]->empty())
        continue;
      if (size == 32)
        this->do_allocate_commons_list<32>(layout, kind, lists[kind], mapfile, sort_order);
      else
        this->do_allocate_commons_list<64>(layout, kind, lists[kind], mapfile, sort_order);
    }
}

template<int size>
void
Global_symbol_table::do_allocate_commons_list(Output_layout* layout, int kind,
                                              std::vector<Global_symbol*>* commons,
                                              Map_file* mapfile, int sort_order)
{
  const Target& target = link_parameters->target();
  Common_list_description desc;
  switch (kind)
    {
    case common_list_ordinary:
      desc = { ".bss", elf::SHF_WRITE | elf::SHF_ALLOC, "** common" };
      break;
    case common_list_tls:
      desc = { ".tbss", elf::SHF_WRITE | elf::SHF_ALLOC | elf::SHF_TLS, "** tls common" };
      break;
    case common_list_small:
      desc = { ".sbss", target.small_common_section_flags() | elf::SHF_WRITE | elf::SHF_ALLOC,
               "** small common" };
      break;
    case common_list_large:
      desc = { ".lbss", target.large_common_section_flags() | elf::SHF_WRITE | elf::SHF_ALLOC,
               "** large common" };
      break;
    default:
      quarn_unreachable();
    }

  // Forwarders stand for their targets; symbols that stopped being common
  // drop out.
  bool any = false;
  uint64_t max_align = 0;
  // Entries are rewritten in place: a forwarder is replaced by what it resolves to, and a symbol
  // that is no longer common becomes null. The largest alignment seen becomes the block's
  // alignment; for example, alignments 4, 16 and 8 give 16.
  for (Global_symbol*& entry : *commons)
    {
      if (entry == nullptr)
        continue;
      if (entry->is_forwarder())
        entry = this->resolve_forwards(entry);
      if (!entry->is_common())
        {
          entry = nullptr;
          continue;
        }
      any = true;
      uint64_t align = static_cast<Sized_symbol<size>*>(entry)->value();
      if (align > max_align)
        max_align = align;
    }
  // When nothing is left to place, the list is returned without being cleared.
  if (!any)
    return;

  std::sort(commons->begin(), commons->end(), Sort_commons<size>(sort_order));

  const bool incremental_update = link_parameters->incremental_update_requested();
  Output_data_space* block = nullptr;
  Output_section* os;
  // In a normal link, one block that starts at size zero is added as SHT_NOBITS, so it takes no
  // file space. An incremental update instead carves room out of the existing section's free
  // space.
  if (!incremental_update)
    {
      block = new Output_data_space(0, max_align, desc.map_name);
      os = layout->add_data_to_section(desc.section_name, elf::SHT_NOBITS, desc.flags, block,
                                       PLACE_UNRANKED, false);
    }
  else
    {
      os = layout->lookup_section_by_name(desc.section_name);
      if (os == nullptr)
        report_update_failure(_("out of patch space in section %s; relink with "
                                "--incremental-full"),
                              desc.section_name);
    }
  if (os != nullptr)
    {
      if (kind == common_list_small)
        os->set_is_small_section();
      else if (kind == common_list_large)
        os->set_is_large_section();
    }

  // This is the running end of the block. Sizes 8 (align 8) then 4 (align 4) land at offsets 0 and
  // 8, leaving off at 12.
  uint64_t off = 0;
  for (Global_symbol* entry : *commons)
    {
      // The sort put all nulls last, so the first null ends the list.
      if (entry == nullptr)
        break;
      if (!entry->is_common())
        continue;
      Sized_symbol<size>* sym = static_cast<Sized_symbol<size>*>(entry);
      uint64_t symsize = sym->symsize();
      if (mapfile != nullptr)
        mapfile->note_common_allocation(sym, symsize);
      if (!incremental_update)
        {
          off = align_address(off, sym->value());
          sym->allocate_common(block, static_cast<typename Sized_symbol<size>::Value_type>(off));
          off += symsize;
        }
      else
        {
          // take_free_space returns -1 when the section has no gap of this size and alignment.
          int64_t place = os->take_free_space(static_cast<int64_t>(symsize), sym->value());
          if (place == -1)
            report_update_failure(_("out of patch space in section %s; relink with "
                                    "--incremental-full"),
                                  os->name());
          sym->allocate_common(os, static_cast<typename Sized_symbol<size>::Value_type>(place));
        }
    }
  if (block != nullptr)
    {
      // The block's size must not be fixed yet; the final off, 12 in the example, becomes its
      // size.
      if (block->is_data_size_valid())
        quarn_unreachable();
      block->set_current_data_size(off);
    }
  // Clearing the list means a later call places nothing twice.
  commons->clear();
}

} // namespace quarn
