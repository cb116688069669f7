// Objects that stand for files a plugin claimed, and the three tasks of the
// plugin phase: Plugin_hook, Plugin_rescan and Plugin_finish.
#include "linker/input/plugin.h"

#include <cstring>

#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/archive.h"
#include "linker/layout/layout.h"
#include "linker/script/script.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

// Pluginobj.

Pluginobj::Pluginobj(const std::string& name, Input_file* input_file, off_t offset,
                     off_t filesize)
  : Object(name, input_file, false, offset), nsyms_(0), syms_(nullptr), filesize_(filesize)
{}

Pluginobj::~Pluginobj() = default;

// Each query from here to do_get_global_symbols needs ELF headers or sections and ends in
// quarn_unreachable, because a Pluginobj holds only the plugin's symbol array (nsyms_, syms_).
// Add_symbols sends a claimed object straight to add_symbols, which never reaches these.
int
Pluginobj::elfsize() const
{
  quarn_unreachable();
}

bool
Pluginobj::is_big_endian() const
{
  quarn_unreachable();
}

void
Pluginobj::do_read_symbols(Read_symbols_views*)
{
  quarn_unreachable();
}

void
Pluginobj::do_layout(Global_symbol_table*, Output_layout*, Read_symbols_views*)
{
  quarn_unreachable();
}

const unsigned char*
Pluginobj::do_section_contents(unsigned int, uint64_t*, bool)
{
  quarn_unreachable();
}

uint64_t
Pluginobj::do_section_size(unsigned int)
{
  quarn_unreachable();
}

std::string
Pluginobj::do_section_name(unsigned int)
{
  quarn_unreachable();
}

uint64_t
Pluginobj::do_section_flags(unsigned int)
{
  quarn_unreachable();
}

uint64_t
Pluginobj::do_section_entsize(unsigned int)
{
  quarn_unreachable();
}

uint64_t
Pluginobj::do_section_address(unsigned int)
{
  quarn_unreachable();
}

uint32_t
Pluginobj::do_section_type(unsigned int)
{
  quarn_unreachable();
}

uint32_t
Pluginobj::do_section_link(unsigned int)
{
  quarn_unreachable();
}

uint32_t
Pluginobj::do_section_info(unsigned int)
{
  quarn_unreachable();
}

uint64_t
Pluginobj::do_section_addralign(unsigned int)
{
  quarn_unreachable();
}

Symtab_xindex*
Pluginobj::do_initialize_xindex()
{
  quarn_unreachable();
}

const std::vector<Global_symbol*>*
Pluginobj::do_get_global_symbols() const
{
  quarn_unreachable();
}

// Reports zero defined and zero used whatever the plugin listed, so totals summed over objects get
// nothing from claimed files.
void
Pluginobj::do_tally_global_symbols(size_t* defined, size_t* used) const
{
  *defined = 0;
  *used = 0;
}

// Decides whether a claimed archive member is needed by asking the global table about each symbol
// it defines, whether strong, weak or common. The first symbol the table wants ends the scan.
// Undefined and nameless entries cannot satisfy a reference and are skipped.
Member_need
Pluginobj::do_should_include_member(Global_symbol_table* symtab, Output_layout* layout,
                                    Read_symbols_views*, std::string* why)
{
  // One scratch buffer is handed by address, with its size, to every member_needed_for call so the
  // calls can reuse it. It is released once after the loop with std::free.
  char* scratch = nullptr;
  size_t scratch_size = 0;
  // Stays member_not_needed when nsyms_ is 0 or when no defined symbol is wanted.
  Member_need result = member_not_needed;
  for (int i = 0; i < this->nsyms_; ++i)
    {
      const ldp_symbol& sym = this->syms_[i];
      if (sym.def == LDPK_UNDEF || sym.def == LDPK_WEAKUNDEF || sym.name == nullptr)
        continue;
      Global_symbol* found;
      if (Archive::member_needed_for(symtab, layout, sym.name, &found, why, &scratch,
                                     &scratch_size)
          == member_needed)
        {
          result = member_needed;
          break;
        }
    }
  std::free(scratch);
  return result;
}

void
Pluginobj::do_visit_defined_globals(Read_symbols_views*,
                                    Library_base::Symbol_visitor_base* visitor)
{
  // Only LDPK_UNDEF and nameless entries are skipped, so LDPK_WEAKUNDEF entries reach the visitor
  // here.
  for (int i = 0; i < this->nsyms_; ++i)
    if (this->syms_[i].def != LDPK_UNDEF && this->syms_[i].name != nullptr)
      visitor->visit(this->syms_[i].name);
}

// Caches the layout's verdict for each comdat key, so the layout is asked at most once per key for
// this object. For example, two symbols with key K both call this: the first registers K with the
// layout (no section, index 0) and stores the answer, and the second returns the stored answer.
bool
Pluginobj::keep_comdat_group(const std::string& key, Output_layout* layout)
{
  auto found = this->comdat_map_.find(key);
  if (found != this->comdat_map_.end())
    return found->second;
  Kept_section* kept;
  bool keep = layout->lookup_or_add_kept_section(key, nullptr, 0, true, true, &kept);
  this->comdat_map_.emplace(key, keep);
  return keep;
}

ldp_status
Pluginobj::get_symbol_resolution_info(Global_symbol_table* symtab, int nsyms,
                                      ldp_symbol* syms, int version) const
{
  // Protocol version 2 or above marks a prevailing definition that stays visible outside the IR
  // with LDPR_PREVAILING_DEF_IRONLY_EXP; lower versions use LDPR_PREVAILING_DEF.
  const int visible_prevailing
      = version >= 2 ? LDPR_PREVAILING_DEF_IRONLY_EXP : LDPR_PREVAILING_DEF;
  // Asking for more symbols than the plugin supplied is refused before any slot is written.
  if (nsyms > this->nsyms_)
    return LDPS_NO_SYMS;

  // do_add_symbols sizes symbols_ to nsyms_, and nsyms is at most nsyms_ here. A shorter symbols_
  // can therefore only be empty, meaning the object's symbols were never added.
  if (this->symbols_.size() < static_cast<size_t>(nsyms))
    {
      // Symbols of an object that never joined the link.
      if (!this->symbols_.empty())
        quarn_unreachable();
      for (int i = 0; i < nsyms; ++i)
        syms[i].resolution = LDPR_PREEMPTED_REG;
      // Every slot is set either way, but versions above 2 get LDPS_NO_SYMS while 2 and below get
      // LDPS_OK.
      return version > 2 ? LDPS_NO_SYMS : LDPS_OK;
    }

  const General_options& options = link_parameters->options();
  const Plugin_registry* registry = options.plugin_registry();
  for (int i = 0; i < nsyms; ++i)
    {
      ldp_symbol& isym = syms[i];
      Global_symbol* lsym = this->symbols_[i];
      // A slot stays null when do_add_symbols skipped the entry for having no name.
      if (lsym == nullptr)
        {
          isym.resolution = LDPR_PREEMPTED_REG;
          continue;
        }
      // Forwarders only appear once every input is in, when the table is
      // known.
      if (lsym->is_forwarder() && symtab != nullptr)
        lsym = symtab->resolve_forwards(lsym);

      int res;
      // Names the registry reports as assigned are given LDPR_PREEMPTED_REG before any other test.
      if (registry->is_assigned_name(lsym->name()))
        res = LDPR_PREEMPTED_REG;
      else if (lsym->is_undefined())
        res = LDPR_UNDEF;
      else
        {
          // definer is null unless the symbol came from an object. other_plugin is true only when
          // the definer is a different Pluginobj.
          const bool from_object = lsym->origin() == origin_object;
          Object* definer = from_object ? lsym->object() : nullptr;
          const bool here = definer == this;
          const bool other_plugin = definer != nullptr && !here
                                    && definer->as_pluginobj() != nullptr;
          // prevailing is used only when this object is the definer and defaults to IR-only. For
          // example, a symbol defined here that was never seen in real ELF or a dynamic object,
          // linked with shared() and default visibility, gets visible_prevailing.
          int prevailing = LDPR_PREVAILING_DEF_IRONLY;
          if (here)
            {
              // A definition also seen in real ELF, a relocatable link, or a name listed as
              // undefined in the options needs a plain prevailing definition.
              if (lsym->in_real_elf() || options.relocatable()
                  || options.is_undefined(lsym->name()))
                prevailing = LDPR_PREVAILING_DEF;
              else if (lsym->in_dyn())
                prevailing = visible_prevailing;
              else if (options.export_dynamic() || options.shared()
                       || options.in_dynamic_list(lsym->name())
                       || options.is_export_dynamic_symbol(lsym->name()))
                {
                  bool visible = (lsym->visibility() == elf::STV_DEFAULT
                                  || lsym->visibility() == elf::STV_PROTECTED)
                                 && !lsym->is_forced_local();
                  prevailing = visible ? visible_prevailing : LDPR_PREVAILING_DEF_IRONLY;
                }
            }
          // For the plugin's references (undefined, weak undefined, common) this reports where the
          // definition resolved. For its definitions, the branch below reports what preempted
          // them.
          if (isym.def == LDPK_UNDEF || isym.def == LDPK_WEAKUNDEF || isym.def == LDPK_COMMON)
            {
              if (!from_object)
                res = LDPR_RESOLVED_EXEC;
              else if (here)
                res = prevailing;
              else if (other_plugin)
                res = LDPR_RESOLVED_IR;
              else if (definer->is_dynamic())
                res = LDPR_RESOLVED_DYN;
              else
                res = LDPR_RESOLVED_EXEC;
            }
          else
            {
              // A definition from this object prevails. One from another plugin object preempts as
              // IR, and anything else, including a symbol from no object, preempts as regular.
              if (!from_object)
                res = LDPR_PREEMPTED_REG;
              else if (here)
                res = prevailing;
              else if (other_plugin)
                res = LDPR_PREEMPTED_IR;
              else
                res = LDPR_PREEMPTED_REG;
            }
        }
      isym.resolution = res;
    }
  return LDPS_OK;
}

// Turns each plugin symbol into an ELF symbol of the instantiated size and byte order and enters
// it into the global table. The returned symbol is stored at the same index in symbols_, which
// get_symbol_resolution_info relies on.
template<int size, bool big_endian>
void
Sized_pluginobj<size, big_endian>::do_add_symbols(Global_symbol_table* symtab,
                                                  Read_symbols_views*, Output_layout* layout)
{
  const General_options& options = link_parameters->options();
  Plugin_trace_recorder* recorder = options.plugin_registry()->recorder();
  // The recorder sees the raw plugin array before any symbol is entered.
  if (recorder != nullptr)
    recorder->record_symbols(this, this->nsyms_, this->syms_);

  // One null slot per plugin symbol keeps indexes aligned with syms_ even when entries are
  // skipped.
  this->symbols_.assign(this->nsyms_, nullptr);
  // buf is rewritten for every symbol: osym writes into it and sym reads it back before the next
  // iteration.
  unsigned char buf[elf::Elf_sizes<size>::sym_size];
  elf::Sym_write<size, big_endian> osym(buf);
  for (int i = 0; i < this->nsyms_; ++i)
    {
      const ldp_symbol& isym = this->syms_[i];
      // An empty string counts as absent for both name and version.
      const char* name = isym.name != nullptr && isym.name[0] != '\0' ? isym.name : nullptr;
      const char* version
          = isym.version != nullptr && isym.version[0] != '\0' ? isym.version : nullptr;
      // A symbol needs a name to be entered anywhere.
      if (name == nullptr)
        continue;

      unsigned char bind = (isym.def == LDPK_WEAKDEF || isym.def == LDPK_WEAKUNDEF)
                               ? elf::STB_WEAK
                               : elf::STB_GLOBAL;
      unsigned int shndx;
      switch (isym.def)
        {
        case LDPK_DEF:
        case LDPK_WEAKDEF:
          // Definitions get section index 1, which is neither SHN_UNDEF nor SHN_COMMON.
          shndx = 1;
          break;
        case LDPK_COMMON:
          shndx = elf::SHN_COMMON;
          break;
        // LDPK_UNDEF, LDPK_WEAKUNDEF and any unlisted kind become SHN_UNDEF.
        default:
          shndx = elf::SHN_UNDEF;
          break;
        }
      unsigned char vis;
      switch (isym.visibility)
        {
        case LDPV_PROTECTED:
          vis = elf::STV_PROTECTED;
          break;
        case LDPV_INTERNAL:
          vis = elf::STV_INTERNAL;
          break;
        case LDPV_HIDDEN:
          vis = elf::STV_HIDDEN;
          break;
        // LDPV_DEFAULT and any unlisted value become STV_DEFAULT.
        default:
          vis = elf::STV_DEFAULT;
          break;
        }
      // A symbol whose comdat group the layout did not keep is entered as undefined, even if it
      // was a definition or a common symbol.
      if (isym.comdat_key != nullptr && isym.comdat_key[0] != '\0'
          && !this->keep_comdat_group(isym.comdat_key, layout))
        shndx = elf::SHN_UNDEF;

      // Name offset, value and size are zero and the type is STT_NOTYPE. The name and version go
      // to add_plugin_symbol separately.
      osym.put_st_name(0);
      osym.put_st_value(0);
      osym.put_st_size(0);
      osym.put_st_info(bind, elf::STT_NOTYPE);
      osym.put_st_other(vis);
      osym.put_st_shndx(shndx);
      elf::Sym<size, big_endian> sym(buf);
      this->symbols_[i]
          = symtab->add_plugin_symbol<size, big_endian>(this, name, version, sym);
    }
}

// The four instantiations cover 32- and 64-bit targets in both byte orders.
template class Sized_pluginobj<32, false>;
template class Sized_pluginobj<32, true>;
template class Sized_pluginobj<64, false>;
template class Sized_pluginobj<64, true>;

// Plugin_hook.

Plugin_hook::~Plugin_hook()
{
  delete this->this_blocker_;
}

Task_token*
Plugin_hook::blocking_token()
{
  // Only a token that still blocks is reported, so an absent or released one lets the task run.
  return this->this_blocker_ != nullptr && this->this_blocker_->is_blocked()
             ? this->this_blocker_
             : nullptr;
}

// Marks the entry symbol as seen in real ELF, runs the registry's all-symbols-read handlers, then
// queues Plugin_finish behind the token the handlers leave in last.
void
Plugin_hook::execute(Workqueue* workqueue)
{
  const General_options& options = link_parameters->options();
  Plugin_registry* registry = options.plugin_registry();
  if (registry == nullptr)
    quarn_unreachable();

  // The entry point is used from outside every object.
  const char* entry = link_parameters->entry_symbol_name();
  // An unset entry name, or one not in the table, is ignored.
  if (entry != nullptr)
    {
      Global_symbol* sym = this->symtab_->find_symbol(entry);
      if (sym != nullptr)
        sym->set_in_real_elf();
    }

  // The blocker was needed only to start this task. Nulling it keeps the destructor from deleting
  // it twice, and blocking_token treats null as not blocked.
  delete this->this_blocker_;
  this->this_blocker_ = nullptr;
  Task_token* last = nullptr;
  registry->run_all_symbols_read_handlers(workqueue, this, this->input_objects_,
                                          this->symtab_, this->dirpath_, this->mapfile_,
                                          &last);
  // Plugin_finish takes over next_blocker_ and holds it through claim_locks, so tasks waiting on
  // it wait for the whole plugin phase.
  workqueue->enqueue_soon(new Plugin_finish(last, this->next_blocker_));
}

// Plugin_rescan.

Plugin_rescan::~Plugin_rescan()
{
  delete this->this_blocker_;
}

Task_token*
Plugin_rescan::blocking_token()
{
  return this->this_blocker_ != nullptr && this->this_blocker_->is_blocked()
             ? this->this_blocker_
             : nullptr;
}

void
Plugin_rescan::claim_locks(Task_lock_set* locks)
{
  // Holding next_blocker_ keeps later tasks waiting until the rescan finishes.
  locks->add(this, this->next_blocker_);
}

void
Plugin_rescan::execute(Workqueue*)
{
  // The registry rescans the libraries it saved, such as the groups Finish_group hands to
  // keep_group_for_rescan.
  link_parameters->options().plugin_registry()->rescan_saved_libraries(this);
}

// Plugin_finish.

Plugin_finish::~Plugin_finish()
{
  delete this->this_blocker_;
}

Task_token*
Plugin_finish::blocking_token()
{
  return this->this_blocker_ != nullptr && this->this_blocker_->is_blocked()
             ? this->this_blocker_
             : nullptr;
}

void
Plugin_finish::claim_locks(Task_lock_set* locks)
{
  locks->add(this, this->next_blocker_);
}

void
Plugin_finish::execute(Workqueue*)
{
  // Only the trace recorder, if one is active, is finished here. next_blocker_ is released through
  // the lock claimed above.
  Plugin_registry* registry = link_parameters->options().plugin_registry();
  if (registry == nullptr)
    quarn_unreachable();
  if (registry->recorder() != nullptr)
    registry->recorder()->finish();
}

} // namespace quarn
