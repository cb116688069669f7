// Stub groups and the relaxation passes: code sections are split into
// groups with one stub table each, every branch record is turned into a
// stub (or none) on each pass, and the tables are placed until nothing
// moves. Also the address queries that name a symbol's call stub.
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/output-kind.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/layout/layout.h"
#include "linker/reloc/icf.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/powerpc/powerpc-stubs.h"

namespace quarn
{

namespace
{

// The walk state of one grouping.
struct Stub_group_control
{
  // Group states. Idle: no section has been offered yet. Open: sections are still measured from
  // the group's first section. Stubs_placed: the table is fixed at the owner, and later sections
  // are measured from the first section after it.
  enum State
  {
    Idle,
    Open,
    Stubs_placed
  };

  // The largest span, in bytes from group_start to a section's end, that one group may cover. A
  // section with 14-bit branches uses this value shifted right by 10.
  uint32_t max_group_size = 0;
  // Comes from a negative stub group size. When set, a group may only grow before its stubs and
  // never starts a tail after them.
  bool stubs_after_only = false;
  // When set, a section larger than the limit is grouped without a warning.
  bool suppress_size_warning = false;
  // When false, a section from another output section always starts a new group, so no group spans
  // two output sections.
  bool share_across_sections = true;
  State group_state = Idle;
  // The limit for the open group. It is set when a group opens or restarts, and it is lowered
  // whenever a section with 14-bit branches is offered.
  uint32_t group_limit = 0;
  // The address the group is measured from. This is the start of its first section, or, once stubs
  // are placed, the start of the first section after them.
  uint64_t group_start = 0;
  // With owner_entry, names the input section whose place the group's stub table takes. While the
  // group is Open it moves to each section that joins, so the stubs come after the last one.
  Output_section* owner_section = nullptr;
  size_t owner_entry = 0;

  // Offers the input section INDEX of O to the current group and returns whether it joined. On
  // false the state is reset so that this section opens the next group, while owner_section and
  // owner_entry still name the closing group's owner.
  bool can_add_to_stub_group(Output_section* o, size_t index, bool has14);
};

// .init and .fini are measured as whole output sections. Every input section of one of them
// reports the same start and end, and may always join a group that its own section owns, so these
// sections are never split between groups.
bool
is_whole_section(const Output_section* o)
{ return std::strcmp(o->name(), ".init") == 0 || std::strcmp(o->name(), ".fini") == 0; }

bool
Stub_group_control::can_add_to_stub_group(Output_section* o, size_t index, bool has14)
{
  const Output_section::Input_section& i = o->input_sections()[index];
  const bool whole = is_whole_section(o);
  uint64_t start, size;
  if (whole)
    {
      start = o->address();
      size = o->data_size();
    }
  else
    {
      start = o->address() + i.relobj()->output_section_offset(i.shndx());
      size = i.data_size();
    }
  const uint64_t end = start + size;
  // With 14-bit branches the limit is 1024 times smaller. For example, the default size 0x1c00000
  // gives 0x7000 bytes.
  uint32_t limit = this->max_group_size;
  if (has14)
    {
      limit = this->max_group_size >> 10;
      this->group_limit = limit;
    }
  const bool debug = link_parameters->is_debugging_enabled(DEBUG_TARGET);
  if (size > limit && !this->suppress_size_warning)
    report_warning(_("%s:%s exceeds group size"), i.relobj()->name().c_str(),
                   i.relobj()->section_name(i.shndx()).c_str());
  if (debug)
    link_parameters->errors()->emit_debug(
        "maybe add%s %s:%s size=%#llx total=%#llx", has14 ? " 14bit" : "",
        i.relobj()->name().c_str(), i.relobj()->section_name(i.shndx()).c_str(),
        static_cast<unsigned long long>(size),
        static_cast<unsigned long long>(this->group_state == Idle ? size
                                                                  : end - this->group_start));
  // The first section offered opens the group and becomes its owner, whatever its size.
  if (this->group_state == Idle)
    {
      this->owner_entry = index;
      this->owner_section = o;
      this->group_state = Open;
      this->group_limit = limit;
      this->group_start = start;
      return true;
    }
  if (this->share_across_sections || this->owner_section == o)
    {
      if (this->group_state == Stubs_placed)
        {
          // After the stubs are placed, later sections join only while they end within the limit
          // of the first section after the stubs. The owner stays fixed, so the table does not
          // move.
          if (end - this->group_start <= this->group_limit)
            return true;
        }
      else
        {
          // Before the stubs are placed, a fitting section joins and becomes the new owner, which
          // moves the table after it. A .init or .fini section of the owner's output section
          // always joins. Example: with group_start 0x10000000 and limit 0x1c00000, a section
          // ending at 0x11800000 spans 0x1800000 and joins.
          if ((whole && this->owner_section == o) || end - this->group_start <= this->group_limit)
            {
              this->owner_entry = index;
              this->owner_section = o;
              return true;
            }
          // A section that no longer fits before the stubs may start a tail after them. It must
          // itself be within the limit and start within the limit of group_start. Measuring then
          // restarts from its own start.
          if (!this->stubs_after_only && size <= this->group_limit
              && start - this->group_start <= this->group_limit)
            {
              if (debug)
                link_parameters->errors()->emit_debug("adding after stubs");
              this->group_state = Stubs_placed;
              this->group_start = start;
              return true;
            }
        }
    }
  if (debug)
    link_parameters->errors()->emit_debug(
        !this->share_across_sections && this->owner_section != o ? "nope, new output section\n"
                                                                  : "nope, didn't fit\n");
  // The rejected section becomes the first section of the next group, already Open and measured
  // from its own start.
  this->group_state = Open;
  this->group_limit = limit;
  this->group_start = start;
  return false;
}

// The functions that start threads: a program that calls one gets
// thread-safe ELFv1 call stubs.
const char* const thread_starters[] = {
  "pthread_create",
  "_ZNSt6thread15_M_start_threadESt10unique_ptrINS_6_StateESt14default_deleteIS1_EEPFvvE",
  "aio_init",
  "aio_read",
  "aio_write",
  "aio_fsync",
  "lio_listio",
  "mq_notify",
  "timer_create",
  "getaddrinfo_a",
  "GOMP_parallel",
  "GOMP_parallel_start",
  "GOMP_parallel_loop_static",
  "GOMP_parallel_loop_static_start",
  "GOMP_parallel_loop_dynamic",
  "GOMP_parallel_loop_dynamic_start",
  "GOMP_parallel_loop_guided",
  "GOMP_parallel_loop_guided_start",
  "GOMP_parallel_loop_runtime",
  "GOMP_parallel_loop_runtime_start",
  "GOMP_parallel_sections",
  "GOMP_parallel_sections_start",
  "__go_go",
};

} // namespace

// Finds a section's stub table from the table index that group_sections stored in its object. A
// negative or out-of-range index gives null, as for a section that was never grouped.
template<int size, bool big_endian>
typename Target_powerpc<size, big_endian>::Stub_table_type*
Target_powerpc<size, big_endian>::stub_table_for(const Relobj* object, unsigned int shndx) const
{
  const int i = static_cast<const Powerpc_relobj<size, big_endian>*>(object)->stub_table_index(
      shndx);
  if (i < 0 || static_cast<size_t>(i) >= this->stub_tables_.size())
    return nullptr;
  return this->stub_tables_[i];
}

template<int size, bool big_endian>
void
Target_powerpc<size, big_endian>::group_sections(Output_layout* layout, bool no_size_errors)
{
  // A negative stub group size means the stubs go only after their group; its magnitude is the
  // limit.
  Stub_group_control ctl;
  ctl.max_group_size = static_cast<uint32_t>(std::abs(this->stub_group_size_));
  ctl.stubs_after_only = this->stub_group_size_ < 0;
  ctl.suppress_size_warning = no_size_errors;
  ctl.share_across_sections = opts().stub_group_multi();

  std::vector<Output_section*> sections;
  layout->collect_exec_sections(&sections);
  // Groups are formed in address order across all executable output sections. Sections with equal
  // addresses keep their collected order.
  std::stable_sort(sections.begin(), sections.end(),
                   [](const Output_section* a, const Output_section* b) {
                     return a->address() < b->address();
                   });

  // One group's owner: the output section, and the index in its list of the input section that the
  // stub table replaces.
  struct Group
  {
    Output_section* os;
    size_t entry;
  };
  std::vector<Group> groups;
  bool open = false;
  for (Output_section* os : sections)
    {
      Output_section::Input_section_list& list = os->input_sections();
      for (size_t k = 0; k < list.size(); ++k)
        {
          const Output_section::Input_section& is = list[k];
          // Only input sections and relaxed sections are grouped. Other list entries keep no table
          // index, and stub_table_for gives null for them.
          if (!is.is_input_section() && !is.is_relaxed_input_section())
            continue;
          auto* obj = static_cast<Powerpc_relobj<size, big_endian>*>(is.relobj());
          const bool has14 = obj->has_14bit_branch(is.shndx());
          const bool fits = ctl.can_add_to_stub_group(os, k, has14);
          // On rejection the control still names the closing group's owner, so that owner is saved
          // before it is overwritten with the section that opens the next group.
          if (!fits)
            {
              if (open)
                groups.back() = Group{ ctl.owner_section, ctl.owner_entry };
              open = false;
              ctl.owner_entry = k;
              ctl.owner_section = os;
            }
          // A placeholder is pushed for each new group, and every section gets the index of the
          // last one. That index equals its table's index below, because tables are pushed in
          // group order.
          if (!fits || !open)
            {
              groups.push_back(Group{ nullptr, 0 });
              open = true;
            }
          obj->set_stub_table_index(is.shndx(), static_cast<int>(groups.size() - 1));
        }
    }
  // The last group is closed after the walk.
  if (open)
    groups.back() = Group{ ctl.owner_section, ctl.owner_entry };

  for (const Group& g : groups)
    {
      const Output_section::Input_section& is = g.os->input_sections()[g.entry];
      // An owner that is already a relaxed section (after a regroup, a table made by an earlier
      // grouping) is reused as the group's table instead of being wrapped again.
      if (is.is_relaxed_input_section())
        {
          this->stub_tables_.push_back(static_cast<Stub_table_type*>(is.relaxed_input_section()));
          continue;
        }
      if (!is.is_input_section())
        quarn_unreachable();
      Relobj* owner = is.relobj();
      const unsigned int shndx = is.shndx();
      // The table takes the owner's alignment and current size, and its own index in stub_tables_.
      // The conversion then makes the owner's list entry the table.
      auto* table = new Stub_table_type(this, g.os, owner, shndx, owner->section_addralign(shndx),
                                        static_cast<uint32_t>(is.current_data_size()),
                                        static_cast<uint32_t>(this->stub_tables_.size()));
      table->set_output_section(g.os);
      g.os->convert_input_sections_to_relaxed_sections({ table });
      this->stub_tables_.push_back(table);
    }
}

// Turns one pending branch record into a call stub, a glink global entry stub, a long-branch entry
// or nothing. It returns add_call_stub's or add_long_branch_entry's answer, and true on every path
// that adds neither.
template<int size, bool big_endian>
bool
Target_powerpc<size, big_endian>::make_stub(const Pending_branch& br, Stub_table_type* only,
                                            Stub_table_type* first,
                                            Global_symbol_table* symtab)
{
  auto* object = static_cast<Powerpc_relobj<size, big_endian>*>(br.object);
  const unsigned int r_type = br.r_type;
  const Sized_symbol<size>* gsym = nullptr;
  // Indices at or past the local count name globals. These are followed through forwarders and the
  // TLS call redirection before the PLT test.
  if (br.r_sym >= object->local_symbol_count())
    {
      const std::vector<Global_symbol*>& globals = *object->get_global_symbols();
      const size_t slot = br.r_sym - object->local_symbol_count();
      if (slot >= globals.size() || globals[slot] == nullptr)
        quarn_unreachable();
      Global_symbol* g = globals[slot];
      if (g->is_forwarder())
        g = symtab->resolve_forwards(g);
      g = this->tls_call_symbol(g);
      gsym = symtab->get_sized_symbol<size>(g);
    }
  const bool has_plt = gsym != nullptr
                           ? gsym->calls_through_plt(this->reference_flags(r_type))
                           : object->has_local_plt_entry(br.r_sym);
  Stub_table_type* table = nullptr;
  bool ok = true;
  if (has_plt)
    {
      // On 64-bit ELFv2 in position-dependent output, a non-branch reference to a PLT symbol gets
      // a global entry stub in glink instead of a table entry.
      if (size == 64 && this->is_elfv2() && gsym != nullptr && !output_is_pic()
          && !ppc_is_branch_type(size, r_type))
        {
          if (this->glink_ == nullptr)
            quarn_unreachable();
          this->glink_->add_global_entry_stub(gsym);
          return true;
        }
      // A function address taken in a position-dependent 32-bit output:
      // the stub becomes the symbol's one address.
      const bool address_stub = size == 32 && gsym != nullptr && !output_is_pic()
                                && !ppc_is_branch_type(size, r_type);
      // Table choice, in order: the only table when there is just one; the first table for an
      // address stub, so every reference yields the same stub; the branch's group table; the first
      // table as a last resort.
      table = only;
      if (table == nullptr && address_stub)
        table = first;
      if (table == nullptr)
        table = this->stub_table_for(object, br.shndx);
      if (table == nullptr)
        table = first;
      if (table == nullptr)
        quarn_unreachable();
      Output_section* os = object->output_section(br.shndx);
      const bool placed = os != nullptr && !object->output_offset_unknown(br.shndx);
      // A call in a section that is not output (folded or collected)
      // needs no stub; an address taken there (say in .eh_frame, whose
      // offsets move) still does, since the symbol's value is the stub's.
      if (!placed && !address_stub)
        return true;
      // An unplaced section is passed as from 0 with placed false.
      const uint64_t from =
          placed ? os->address() + object->output_section_offset(br.shndx) + br.offset : 0;
      ok = table->add_call_stub(from, placed, object, gsym, gsym == nullptr ? br.r_sym : 0,
                                r_type, br.addend, br.saves_toc);
    }
  else
    {
      // Reach by type: 0x8000 either way for types 11 to 13, and 0x2000000 for 10, 18, 23 and
      // 64-bit 116. Any other type never gets a long-branch entry.
      const uint64_t max = r_type == 11 || r_type == 12 || r_type == 13 ? 0x8000
                           : r_type == 10 || r_type == 18 || r_type == 23
                                   || (size == 64 && r_type == 116)
                               ? 0x2000000
                               : 0;
      if (max == 0)
        return true;
      Output_section* os = object->output_section(br.shndx);
      if (os == nullptr || object->output_offset_unknown(br.shndx))
        return true;
      const uint64_t from = os->address() + object->output_section_offset(br.shndx) + br.offset;
      Address to;
      unsigned char other;
      if (gsym != nullptr)
        {
          // Destinations with no final address here get no entry. These are undefined symbols,
          // symbols from dynamic or plugin objects, symbols with section index 0, and symbols
          // whose value cannot be computed.
          if (gsym->is_undefined())
            return true;
          if (gsym->origin() == origin_object)
            {
              bool is_ordinary;
              if (gsym->object()->is_dynamic() || gsym->object()->as_pluginobj() != nullptr
                  || gsym->shndx(&is_ordinary) == 0)
                return true;
            }
          Symbol_value_status status;
          to = symtab->compute_final_value<size>(gsym, &status);
          if (status != symbol_value_ok)
            return true;
          // For a global the other byte is rebuilt from nonvis() shifted left by two. That is why
          // the needs_toc thresholds below differ between globals and locals.
          other = static_cast<unsigned char>(gsym->nonvis() << 2);
        }
      else
        {
          const Local_symbol_value<size>& lv = object->local_symbol(br.r_sym);
          Local_symbol_value<size> out;
          if (lv.is_section_symbol())
            out.set_is_section_symbol();
          if (object->finalize_local_value(br.r_sym, &lv, &out, symtab) != final_value_ok
              || !out.has_output_value())
            return true;
          to = out.value(object, 0);
          other = object->local_st_other(br.r_sym);
        }
      // A call from code without a TOC pointer to a function that sets one
      // up enters at the global entry, where r12 holds the address.
      const bool needs_toc = size == 64 && r_type == 116
                             && (gsym != nullptr ? other > 0x23 : other > 0x20);
      // 64-bit branches go to the local entry point unless needs_toc asks for the global entry.
      if (size == 64 && !needs_toc)
        to += static_cast<Address>(ppc64_local_entry_offset(other));
      // 32-bit type 18 ignores the addend.
      if (!(size == 32 && r_type == 18))
        to += static_cast<Address>(br.addend);
      table = only != nullptr ? only : this->stub_table_for(object, br.shndx);
      // On ELFv1, symval_for_branch moves a destination inside an .opd section to the code it
      // describes. If that code's section is not placed, no entry is made.
      if (size == 64 && this->is_elfv1())
        {
          unsigned int dest;
          if (!this->symval_for_branch(symtab, gsym, object, &to, &dest))
            return true;
        }
      // This is an unsigned test for -max <= to - from < max. With max 0x2000000, a forward
      // distance of 0x1fffffc gives 0x3fffffc (near), 0x2000000 gives 0x4000000 (far), and a
      // backward 0x2000000 wraps to 0 (near).
      const bool far = to - from + max >= 2 * max;
      if (!far && !needs_toc)
        return true;
      if (table == nullptr)
        {
          report_warning(_("%s:%s: branch in non-executable section, no long branch stub for "
                           "you"),
                         object->name().c_str(), object->section_name(br.shndx).c_str());
          return true;
        }
      // A destination in the save/restore data is flagged, so that long_branch later redirects the
      // branch into the table's copy of those routines.
      const bool to_save_restore = size == 64 && gsym != nullptr
                                   && gsym->origin() == origin_output_data
                                   && gsym->output_data() == this->save_res_;
      ok = table->add_long_branch_entry(r_type, from, to, to_save_restore);
    }
  if (!ok && link_parameters->is_debugging_enabled(DEBUG_TARGET))
    link_parameters->errors()->emit_debug(
        "branch at %s:%s+%#lx\ncan't reach stub attached to %s:%s", object->name().c_str(),
        object->section_name(br.shndx).c_str(), static_cast<unsigned long>(br.offset),
        table->relobj()->name().c_str(), table->relobj()->section_name(table->shndx()).c_str());
  return ok;
}

// Runs one relaxation pass. Pass 1 decides PLT thread safety and the group size, then forms the
// groups; a later pass regroups after a reach failure. Every pass places the tables, rebuilds all
// stubs, re-lays out the sections whose tables changed size, and returns true while anything
// moved.
template<int size, bool big_endian>
bool
Target_powerpc<size, big_endian>::do_relax(int pass, const Input_object_list*,
                                           Global_symbol_table* symtab, Output_layout* layout,
                                           const Task*)
{
  if (pass == 1)
    {
      // For 32-bit and ELFv2, only 32-bit non-ELFv2 with the option set is thread-safe. For 64-bit
      // ELFv1 an explicit option wins, shared output defaults to thread-safe, and an executable is
      // thread-safe only when it references a thread_starters symbol from a regular object.
      if (size == 32 || this->is_elfv2())
        this->thread_safe_plt_calls_ = size == 32 && !this->is_elfv2() && opts().plt_thread_safe();
      else if (opts().plt_thread_safe())
        this->thread_safe_plt_calls_ = true;
      else if (opts().user_set_plt_thread_safe())
        this->thread_safe_plt_calls_ = false;
      else if (output_is_shared())
        this->thread_safe_plt_calls_ = true;
      else
        {
          this->thread_safe_plt_calls_ = false;
          for (const char* name : thread_starters)
            {
              Global_symbol* sym = symtab->find_symbol(name, nullptr);
              if (sym != nullptr && sym->in_reg() && sym->in_real_elf())
                {
                  this->thread_safe_plt_calls_ = true;
                  break;
                }
            }
        }

      // A group size of 1 or -1 selects 0x1c00000, or 0x1e00000 with stubs after only, and
      // silences the size warning. Any other value is used as given and keeps the warning.
      const int requested = opts().stub_group_size();
      bool no_size_errors = true;
      if (requested == 1)
        this->stub_group_size_ = 0x1c00000;
      else if (requested == -1)
        this->stub_group_size_ = -0x1e00000;
      else
        {
          this->stub_group_size_ = requested;
          no_size_errors = false;
        }
      this->group_sections(layout, no_size_errors);
    }
  else if (this->stub_reach_failed_ && this->stub_retry_count_ <= 2)
    {
      this->brlt_entries_.clear();
      for (Stub_table_type* t : this->stub_tables_)
        t->clear_entries(true);
      this->stub_tables_.clear();
      this->stub_group_size_ = this->stub_group_size_ / 4 * 3;
      report_info(_("%s: stub group size is too large; retrying with %#x"),
                  linker_program_name, static_cast<unsigned int>(this->stub_group_size_));
      this->group_sections(layout, true);
    }

  // Each table is placed at its owner's current offset before stubs are made, because stub
  // addresses and reach depend on where the table sits.
  for (Stub_table_type* t : this->stub_tables_)
    {
      Relobj* owner = t->relobj();
      if (owner->output_offset_unknown(t->shndx()))
        quarn_unreachable();
      t->place_in_section(t->owner_output_section(), owner->output_section_offset(t->shndx()));
    }

  size_t prev_brlt = 0;
  // Later passes remember the number of long-branch entries, so a change can force another pass,
  // and start from emptied tables.
  if (pass != 1)
    {
      prev_brlt = this->brlt_entries_.size();
      this->brlt_entries_.clear();
      for (Stub_table_type* t : this->stub_tables_)
        t->clear_entries(false);
    }

  Stub_table_type* only = this->stub_tables_.size() == 1 ? this->stub_tables_[0] : nullptr;
  Stub_table_type* first = this->stub_tables_.empty() ? nullptr : this->stub_tables_[0];
  // Makes stubs for every pending branch. The first reach failure of a build sets
  // stub_reach_failed_. While fewer than three failures have occurred, the build stops with false,
  // so the pass returns true and the next pass regroups. From the third failure on, the build runs
  // to the end.
  auto build = [&]() {
    for (const Pending_branch& br : this->pending_branches_)
      if (!this->make_stub(br, only, first, symtab) && !this->stub_reach_failed_)
        {
          this->stub_reach_failed_ = true;
          if (++this->stub_retry_count_ < 3)
            return false;
        }
    return true;
  };
  this->stub_reach_failed_ = false;
  // The stubs are made anew on every pass (and after a retry with smaller
  // groups): only those of the last one may mark DT_PPC64_OPT's forms.
  this->tls_get_addr_opt_stubs_used_ = false;
  this->localentry0_stubs_used_ = false;
  // Without tables or glink there is nothing to build.
  if (!this->stub_tables_.empty() || this->glink_ != nullptr)
    {
      // Returning true here asks for another pass without laying anything out.
      if (!build())
        return true;
      bool resize = false;
      for (Stub_table_type* t : this->stub_tables_)
        resize = resize || t->resize_wanted();
      // If any table asks to resize, all stubs are rebuilt between begin_resize and end_resize,
      // with the long-branch list emptied first.
      if (resize)
        {
          this->brlt_entries_.clear();
          for (Stub_table_type* t : this->stub_tables_)
            t->begin_resize();
          const bool done = build();
          for (Stub_table_type* t : this->stub_tables_)
            t->end_resize();
          if (!done)
            return true;
        }
    }

  // A change in the number of long-branch entries by itself forces another pass.
  bool again = this->brlt_entries_.size() != prev_brlt;
  if (size == 64)
    {
      if (!this->brlt_entries_.empty())
        this->create_brlt_section(layout);
      if (again && this->brlt_ != nullptr)
        this->brlt_->set_slot_count(this->brlt_entries_.size());
      // Unwind info is removed from every table, in reverse order, before it is added again in
      // forward order.
      for (auto it = this->stub_tables_.rbegin(); it != this->stub_tables_.rend(); ++it)
        (*it)->remove_stub_unwind_info(layout);
      for (Stub_table_type* t : this->stub_tables_)
        t->add_stub_unwind_info(layout);
    }

  std::vector<Output_section*> changed;
  for (Stub_table_type* t : this->stub_tables_)
    {
      Output_section* os = t->owner_output_section();
      // The owner output section must be at least as aligned as its stubs.
      if (os->addralign() < t->stub_alignment())
        {
          os->set_addralign(t->stub_alignment());
          os->raise_checkpoint_alignment(t->stub_alignment());
        }
      if (t->sizes_changed())
        {
          again = true;
          if (std::find(changed.begin(), changed.end(), os) == changed.end())
            changed.push_back(os);
        }
    }
  // Offsets in each changed output section are recomputed in list order: align, record, then
  // advance by the section's size. For example, an offset of 0x104 with alignment 16 becomes
  // 0x110. A table is placed at its new offset, and its size n comes from place_in_section.
  for (Output_section* os : changed)
    {
      uint64_t off = 0;
      for (Output_section::Input_section& is : os->input_sections())
        {
          off = align_address(off, is.addralign());
          if (is.is_input_section() || is.is_relaxed_input_section())
            is.relobj()->set_section_offset(is.shndx(), off);
          if (is.is_relaxed_input_section())
            {
              auto* t = static_cast<Stub_table_type*>(is.relaxed_input_section());
              const uint64_t n = t->place_in_section(os, off);
              off += n;
              // From the fourth pass on, the table's placed size is passed to set_min_size.
              if (pass >= 4)
                t->set_min_size(n);
            }
          else
            off += is.current_data_size();
        }
      os->clear_section_offsets_need_adjustment();
    }

  // Nothing moved. This is the final layout, so PIC brlt relocations and stub symbols are added
  // now.
  if (!again)
    {
      if (size == 64 && !this->brlt_entries_.empty() && output_is_pic() && this->brlt_ != nullptr)
        this->brlt_->add_relative_relocs();
      // Stub symbols follow the user's explicit choice. Otherwise they are emitted for 64-bit
      // output, PIC output or --emit-relocs.
      const bool syms = opts().user_set_emit_stub_syms()
                            ? opts().emit_stub_syms()
                            : size == 64 || output_is_pic() || opts().emit_relocs();
      if (syms)
        {
          for (Stub_table_type* t : this->stub_tables_)
            t->define_stub_symbols(symtab);
          if (this->glink_ != nullptr)
            {
              // Glink symbols are defined local and hidden, and their dynamic symbol index is set
              // to -1U.
              auto define = [&](const char* name, uint64_t value, uint64_t symsize,
                                bool from_end) {
                Global_symbol* sym = symtab->define_in_output_data(
                    name, nullptr, 5, this->glink_, value, symsize, elf::STT_NOTYPE,
                    elf::STB_LOCAL, elf::STV_HIDDEN, 0, from_end, false);
                if (sym != nullptr)
                  sym->set_dynsym_index(-1U);
              };
              if (size == 32)
                {
                  // On 32-bit, __glink_PLTresolve covers the last 64 bytes of glink (value -64
                  // counted from the end) and __glink its start. On 64-bit it starts at offset 8
                  // and is 56 bytes (ELFv2) or 44 bytes (ELFv1).
                  define("__glink_PLTresolve", static_cast<uint64_t>(-64), 64, true);
                  define("__glink", 0, 0, false);
                }
              else
                define("__glink_PLTresolve", 8, this->is_elfv2() ? 56 : 44, false);
            }
        }
    }
  return again;
}

// Gives the address range an FDE covers for glink or a stub table. For a table, the range runs
// from stubs_start to the table's end. Example: with address 0x1000, size 0x200 and stubs at
// 0x1040, the range is 0x1c0 bytes starting at 0x1040.
template<int size, bool big_endian>
void
Target_powerpc<size, big_endian>::do_plt_fde_location(const Output_data* plt,
                                                      unsigned char* oview, uint64_t* address,
                                                      off_t* length) const
{
  const uint64_t addr = plt->address();
  const uint64_t n = plt->data_size();
  // Glink: an empty section gives length 0, 64-bit skips the first 8 bytes, and position-dependent
  // 32-bit output covers the whole section.
  if (plt == this->glink_)
    {
      // Empty in a static link, and in a shared object or PIE whose
      // IFUNCs are all reached without a PLT entry.
      if (n == 0)
        {
          *address = addr;
          *length = 0;
        }
      else if (size == 64)
        {
          *address = addr + 8;
          *length = static_cast<off_t>(n - 8);
        }
      else if (output_is_pic())
        {
          // In 32-bit PIC output, a byte of the written contents chooses between all but the last
          // 64 bytes and only the last 64.
          if (oview[8 + 9] == 0)
            {
              *address = addr;
              *length = static_cast<off_t>(n - 64);
            }
          else
            {
              *address = addr + n - 64;
              *length = 64;
            }
        }
      else
        {
          *address = addr;
          *length = static_cast<off_t>(n);
        }
      return;
    }
  auto* table = static_cast<const Stub_table_type*>(plt);
  const uint64_t start = table->stubs_start();
  *address = start;
  *length = static_cast<off_t>(n - (start - addr));
}

template<int size, bool big_endian>
uint64_t
Target_powerpc<size, big_endian>::do_dynsym_value(const Global_symbol* gsym) const
{ return this->do_plt_address_for_global(gsym); }

template<int size, bool big_endian>
uint64_t
Target_powerpc<size, big_endian>::do_plt_address_for_global(const Global_symbol* gsym) const
{
  // On 32-bit the symbol's address is its call stub, found by searching every table with a key
  // that holds only the symbol.
  if (size == 32)
    {
      const Ppc_call_stub_key key{ gsym, nullptr, 0, 0 };
      for (const Stub_table_type* t : this->stub_tables_)
        if (const Ppc_call_stub_entry* e = t->find_call_stub(key))
          return t->stubs_start() + e->offset;
      quarn_unreachable();
    }
  // On 64-bit only ELFv2 with glink is expected. The address is glink's global entry area plus the
  // symbol's offset there.
  if (!this->is_elfv2() || this->glink_ == nullptr)
    quarn_unreachable();
  uint32_t off;
  if (!this->glink_->find_global_entry(gsym, &off))
    quarn_unreachable();
  return this->glink_->global_entry_address() + off;
}

template<int size, bool big_endian>
uint64_t
Target_powerpc<size, big_endian>::do_plt_address_for_local(const Relobj* object,
                                                           unsigned int index) const
{
  // On 32-bit the same search is keyed by the object and the local symbol index.
  if (size == 32)
    {
      const Ppc_call_stub_key key{ nullptr, object, 0, index };
      for (const Stub_table_type* t : this->stub_tables_)
        if (const Ppc_call_stub_entry* e = t->find_call_stub(key))
          return t->stubs_start() + e->offset;
      quarn_unreachable();
    }
  // The IFUNC table entry: the GOT word the scan marked holds its address.
  const Plt* plt = this->iplt_ != nullptr ? this->iplt_ : this->lplt_;
  // With neither an iplt nor an lplt section, the result is 0.
  if (plt == nullptr)
    return 0;
  return plt->address() + object->local_plt_offset(index);
}

#define INSTANTIATE(size, big_endian)                                                          \
  template class Target_powerpc<size, big_endian>;
INSTANTIATE(32, true)
INSTANTIATE(32, false)
INSTANTIATE(64, true)
INSTANTIATE(64, false)
#undef INSTANTIATE

} // namespace quarn
