/*
 * Keeps the link's global symbols: names and versions are interned in a string pool, and each
 * (name key, version key) pair maps through an open-addressed slot array to an entry in an
 * insertion-ordered vector that points at the symbol record. The add paths for relocatable
 * objects, shared objects, plugin and incremental inputs each work out a symbol's section index,
 * version and visibility, then all go through add_from_object. add_from_object creates or merges
 * the record, links the unversioned default entry, and hands off to note_added, which counts new
 * undefined references, files commons and demotes hidden symbols. When a default version takes
 * over an unversioned record, the old record becomes a forwarder to the new one. Records come from
 * fixed-size chunks or from the target, and the table owns and frees both kinds. The link's target
 * must be set before anything is added, because record sizes are checked against it.
 */
#include "linker/core/bounded-name.h"
#include "linker/input/layout-prep.h"
#include "linker/symbols/symtab.h"

#include <algorithm>
#include <cstring>

#include "linker/core/errors.h"
#include "linker/core/inputfile.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/input/dynobj.h"
#include "linker/input/object.h"
#include "linker/input/plugin.h"
#include "linker/reloc/gc.h"
#include "linker/reloc/icf.h"
#include "linker/reloc/target.h"
#include "linker/script/script.h"

namespace quarn
{

namespace
{

// Sentinel for "no entry": lookup_entry returns it on a miss, and insert_entry uses it as "no
// removed slot seen yet". It is the largest size_t, so it never equals a real index.
const size_t no_entry = static_cast<size_t>(-1);

// A private copy of an ELF symbol that the adding code may edit.
template<int size, bool big_endian>
struct Sym_copy
{
  // Exactly one ELF symbol's bytes for this address size, so sym() and writer() can view it like a
  // symbol read from the file.
  unsigned char bytes[elf::Elf_sizes<size>::sym_size];

  // Zero-filled, so any field that define_default_version does not write, such as st_name, stays
  // 0.
  Sym_copy() { memset(this->bytes, 0, sizeof this->bytes); }
  // The caller must have a full symbol's bytes readable at p.
  explicit Sym_copy(const unsigned char* p) { memcpy(this->bytes, p, sizeof this->bytes); }
  elf::Sym<size, big_endian> sym() const { return elf::Sym<size, big_endian>(this->bytes); }
  elf::Sym_write<size, big_endian> writer() { return elf::Sym_write<size, big_endian>(this->bytes); }
};

// Global, weak and GNU-unique bindings. Local is left out, so note_added only demotes symbols that
// are still global-like.
bool
is_global_like_binding(unsigned char binding)
{
  return binding == elf::STB_GLOBAL || binding == elf::STB_WEAK
         || binding == elf::STB_GNU_UNIQUE;
}

// Whether a section of TYPE can hold a symbol's definition.
bool
may_hold_symbols(uint32_t type)
{
  // Relocation, symbol table, string table, group and extended-index sections can never hold a
  // definition. add_from_relobj only asks this when relocation sections get output sections.
  return type != elf::SHT_REL && type != elf::SHT_RELA && type != elf::SHT_SYMTAB
         && type != elf::SHT_STRTAB && type != elf::SHT_GROUP && type != elf::SHT_SYMTAB_SHNDX;
}

// Internal and hidden both count as hidden. Protected and default do not.
bool
is_hidden_visibility(unsigned char visibility)
{
  return visibility == elf::STV_INTERNAL || visibility == elf::STV_HIDDEN;
}

} // namespace

// SHN_COMMON always counts. The target's small and large common indices count only when a valid
// target is set and the index is nonzero, since 0 means the target has no such index.
bool
is_common_section_index(unsigned int shndx)
{
  if (shndx == elf::SHN_COMMON)
    return true;
  if (link_parameters == nullptr || !link_parameters->target_valid())
    return false;
  const Target& target = link_parameters->target();
  return (target.small_common_index() != 0 && shndx == target.small_common_index())
         || (target.large_common_index() != 0 && shndx == target.large_common_index());
}

// chunk_used_ starts full, so the first new_record call allocates a chunk. grow_slots creates the
// slot array, so insert_entry never sees it empty.
Global_symbol_table::Global_symbol_table(unsigned int size_hint,
                                         const Version_script& version_script)
  : saw_undefined_(0), version_script_(version_script), gc_(nullptr), icf_(nullptr),
    needs_gnu_osabi_(false), namepool_(1), entries_(), slots_(), used_slots_(0),
    live_entries_(0), forwarders_(), weak_aliases_(), commons_(), tls_commons_(),
    small_commons_(), large_commons_(), forced_locals_(), odr_candidates_(), copy_sources_(),
    target_symbols_(), owned_32_(), owned_64_(), chunks_32_(), chunks_64_(),
    chunk_used_(record_chunk_size)
{
  this->namepool_.reserve(size_hint);
  this->entries_.reserve(size_hint);
  this->grow_slots(size_hint);
}

// Records made by the target are freed one by one. Chunk records are freed only through their
// arrays with delete[], never singly.
Global_symbol_table::~Global_symbol_table()
{
  for (Sized_symbol<32>* sym : this->owned_32_)
    delete sym;
  for (Sized_symbol<64>* sym : this->owned_64_)
    delete sym;
  for (Sized_symbol<32>* chunk : this->chunks_32_)
    delete[] chunk;
  for (Sized_symbol<64>* chunk : this->chunks_64_)
    delete[] chunk;
}

// entries_ is reserved relative to its current size, but the slot array is sized for the live
// entries plus count, because removed entries take no slot after a rebuild.
void
Global_symbol_table::reserve(size_t count)
{
  this->namepool_.reserve(count);
  this->entries_.reserve(this->entries_.size() + count);
  this->grow_slots(this->live_entries_ + count);
}

// The hash map: entries in table order, and an open-addressed index of
// them keyed by (name key, version key).

void
Global_symbol_table::grow_slots(size_t min_entries)
{
  // Starting at 64 or the current size, the capacity doubles until min_entries is under three
  // quarters of it, so it stays a power of two for the mask. Example: min_entries 48 gives 48*4 =
  // 192 >= 64*3 = 192, so the capacity becomes 128.
  size_t capacity = this->slots_.empty() ? 64 : this->slots_.size();
  while (min_entries * 4 >= capacity * 3)
    capacity *= 2;
  // Rebuilding also drops the removed marks.
  if (capacity == this->slots_.size() && this->used_slots_ == this->live_entries_)
    return;
  // Every live entry is probed in again in entries_ order. Removed marks are not copied, so
  // afterwards every used slot holds a live entry.
  std::vector<uint32_t> slots(capacity, empty_slot);
  size_t mask = capacity - 1;
  size_t used = 0;
  for (size_t i = 0; i < this->entries_.size(); ++i)
    {
      const Entry& e = this->entries_[i];
      // Only entries cleared by remove_entry have a null symbol together with a zero name key.
      if (e.symbol == nullptr && e.name_key == 0)
        continue;
      size_t h = slot_hash(e.name_key, e.version_key) & mask;
      while (slots[h] != empty_slot)
        h = (h + 1) & mask;
      // Slots hold index + 1, and readers subtract 1 to get the index.
      slots[h] = static_cast<uint32_t>(i + 1);
      ++used;
    }
  this->slots_.swap(slots);
  // The rebuilt array has no removed marks, so the used count equals the number of entries placed.
  this->used_slots_ = used;
}

// Probes linearly from the pair's hash. A match returns the existing index with *is_new false.
// Otherwise a new entry with a null symbol is appended, and the caller must set its symbol or
// remove it. The load check after each insert keeps an empty slot free, so the probe loop always
// ends.
size_t
Global_symbol_table::insert_entry(Key name_key, Key version_key, bool* is_new)
{
  size_t mask = this->slots_.size() - 1;
  size_t h = slot_hash(name_key, version_key) & mask;
  // The first removed slot passed on the way is reused for a new entry. The probe still runs on to
  // an empty slot, because the pair may be stored further along.
  size_t free_slot = no_entry;
  while (true)
    {
      uint32_t s = this->slots_[h];
      if (s == empty_slot)
        break;
      if (s == removed_slot)
        {
          if (free_slot == no_entry)
            free_slot = h;
        }
      else
        {
          const Entry& e = this->entries_[s - 1];
          if (e.name_key == name_key && e.version_key == version_key)
            {
              *is_new = false;
              return s - 1;
            }
        }
      h = (h + 1) & mask;
    }
  if (free_slot == no_entry)
    {
      free_slot = h;
      // Only taking an empty slot adds to the used count. A reused removed slot was already
      // counted.
      ++this->used_slots_;
    }
  this->entries_.push_back(Entry{ name_key, version_key, nullptr });
  size_t index = this->entries_.size() - 1;
  this->slots_[free_slot] = static_cast<uint32_t>(index + 1);
  ++this->live_entries_;
  // Removed marks count toward the load, so this may rebuild at the same capacity just to drop
  // them. The entry index is already stored, so rebuilding keeps it.
  if (this->used_slots_ * 4 >= this->slots_.size() * 3)
    this->grow_slots(this->live_entries_);
  *is_new = true;
  return index;
}

// Probes the same way as insert_entry, skipping removed marks. Reaching an empty slot means the
// pair is absent, and no_entry is returned.
size_t
Global_symbol_table::lookup_entry(Key name_key, Key version_key) const
{
  size_t mask = this->slots_.size() - 1;
  size_t h = slot_hash(name_key, version_key) & mask;
  while (true)
    {
      uint32_t s = this->slots_[h];
      if (s == empty_slot)
        return no_entry;
      if (s != removed_slot)
        {
          const Entry& e = this->entries_[s - 1];
          if (e.name_key == name_key && e.version_key == version_key)
            return s - 1;
        }
      h = (h + 1) & mask;
    }
}

// The entry stays in entries_ so that every other index, and every slot value, stays valid. Only
// its slot becomes a removed mark.
void
Global_symbol_table::remove_entry(size_t index)
{
  Entry& e = this->entries_[index];
  size_t mask = this->slots_.size() - 1;
  size_t h = slot_hash(e.name_key, e.version_key) & mask;
  while (this->slots_[h] != index + 1)
    {
      // An empty slot before the entry's own slot would mean the entry was never indexed, which is
      // treated as impossible.
      if (this->slots_[h] == empty_slot)
        quarn_unreachable();
      h = (h + 1) & mask;
    }
  // used_slots_ is not lowered, because the removed mark still lengthens probes until grow_slots
  // rebuilds.
  this->slots_[h] = removed_slot;
  // A removed entry keeps its place in the order but is skipped.
  e.symbol = nullptr;
  e.name_key = 0;
  e.version_key = 0;
  --this->live_entries_;
}

// Records.

template<int size>
void
Global_symbol_table::own_record(Sized_symbol<size>* sym)
{
  // Keeps target-made records of this size so that the destructor can delete them.
  if constexpr (size == 32)
    this->owned_32_.push_back(sym);
  else
    this->owned_64_.push_back(sym);
}

// Hands out the next record of the current chunk, and starts a new chunk when the current one is
// full. Chunks are never moved or reallocated, so record pointers stay valid for the table's life.
// The records are default-constructed and still need init_object.
template<int size>
Sized_symbol<size>*
Global_symbol_table::new_record()
{
  // One link has one address size, so one chunk list is in use.
  std::vector<Sized_symbol<size>*>* chunks;
  if constexpr (size == 32)
    chunks = &this->chunks_32_;
  else
    chunks = &this->chunks_64_;
  // chunk_used_ is shared by both sizes. That is only correct because one link uses one size.
  if (this->chunk_used_ == record_chunk_size || chunks->empty())
    {
      chunks->push_back(new Sized_symbol<size>[record_chunk_size]);
      this->chunk_used_ = 0;
    }
  return &chunks->back()[this->chunk_used_++];
}

// A target that supplies its own symbol class builds the record from the ELF fields. A null result
// makes the add fail. Otherwise a plain chunk record is returned, still uninitialized.
template<int size, bool big_endian>
Sized_symbol<size>*
Global_symbol_table::make_record(Object* object, const char* name,
                                 const elf::Sym<size, big_endian>& sym, unsigned int st_shndx)
{
  Sized_symbol<size>* ret;
  if (link_parameters->target().own_symbol_class())
    {
      ret = link_parameters->sized_target<size, big_endian>()->make_symbol(
          name, sym.get_st_type(), object, st_shndx, sym.get_st_value());
      if (ret == nullptr)
        return nullptr;
      this->own_record(ret);
      return ret;
    }
  return this->new_record<size>();
}

// The downcast is valid only if every record was made for the target's address size, so a size
// mismatch is treated as unreachable.
template<int size>
Sized_symbol<size>*
Global_symbol_table::get_sized_symbol(Global_symbol* sym) const
{
  if (link_parameters->target().get_size() != size)
    quarn_unreachable();
  return static_cast<Sized_symbol<size>*>(sym);
}

template<int size>
const Sized_symbol<size>*
Global_symbol_table::get_sized_symbol(const Global_symbol* sym) const
{
  if (link_parameters->target().get_size() != size)
    quarn_unreachable();
  return static_cast<const Sized_symbol<size>*>(sym);
}

// Forwarders, lookup, demotion, wrapping.

void
Global_symbol_table::make_forwarder(Global_symbol* from, Global_symbol* to)
{
  // Neither side may already be a forwarder, so forwarding is never chained and resolve_forwards
  // is a single map lookup.
  if (from == to || from->is_forwarder() || to->is_forwarder())
    quarn_unreachable();
  this->forwarders_[from] = to;
  from->set_forwarder();
}

// Valid only for symbols marked by make_forwarder. Every marked symbol has a map entry.
Global_symbol*
Global_symbol_table::resolve_forwards(const Global_symbol* from) const
{
  if (!from->is_forwarder())
    quarn_unreachable();
  auto p = this->forwarders_.find(from);
  if (p == this->forwarders_.end())
    quarn_unreachable();
  return p->second;
}

// find_existing never adds to the pool. A name or version the pool has never seen therefore cannot
// have an entry, and the lookup stops early.
Global_symbol*
Global_symbol_table::find_symbol(const char* name, const char* version) const
{
  Key name_key;
  if (this->namepool_.find_existing(name, &name_key) == nullptr)
    return nullptr;
  // A null version searches key 0, which is the unversioned entry that a default version also
  // occupies.
  Key version_key = 0;
  if (version != nullptr && this->namepool_.find_existing(version, &version_key) == nullptr)
    return nullptr;
  size_t index = this->lookup_entry(name_key, version_key);
  return index == no_entry ? nullptr : this->entries_[index].symbol;
}

// Undefined symbols are not demoted. A second call for the same symbol does nothing, so
// forced_locals_ holds no duplicates.
void
Global_symbol_table::demote_to_local(Global_symbol* sym)
{
  if (sym->is_undefined() || sym->is_forced_local())
    return;
  sym->set_is_forced_local();
  this->forced_locals_.push_back(sym);
}

const char*
Global_symbol_table::apply_wrap_option(const char* name, Key* name_key)
{
  const General_options& options = link_parameters->options();
  const char* s = name;
  char prefix = link_parameters->target().wrap_prefix_char();
  // With a target prefix character, only names that start with it are wrapped. The prefix is
  // stripped before matching and put back on the result. For example, with prefix '_' and the wrap
  // option "foo", "_foo" becomes "___wrap_foo" and "___real_foo" becomes "_foo".
  if (prefix != '\0')
    {
      if (*s != prefix)
        return name;
      ++s;
    }
  std::string result;
  // Without a prefix and with "foo" wrapped, "foo" becomes "__wrap_foo" and "__real_foo" becomes
  // "foo".
  if (options.is_wrap(s))
    {
      if (prefix != '\0')
        result += prefix;
      result += "__wrap_";
      result += s;
    }
  else if (strncmp(s, "__real_", 7) == 0 && options.is_wrap(s + 7))
    {
      if (prefix != '\0')
        result += prefix;
      result += s + 7;
    }
  else
    return name;
  // The pooled result is a different pointer from name, which is how add_from_object detects the
  // change. name_key is rewritten only in this case.
  return this->namepool_.add_with_length(result.data(), result.size(), true, name_key);
}

// True only when folding data exists, the ICF option is on, and that section was folded into
// another.
bool
Global_symbol_table::section_was_folded(Object* object, unsigned int shndx) const
{
  return this->icf_ != nullptr && link_parameters->options().icf_enabled()
         && this->icf_->was_folded(object, shndx);
}

Global_symbol*
Global_symbol_table::weak_alias(const Global_symbol* sym) const
{
  auto p = this->weak_aliases_.find(sym);
  return p == this->weak_aliases_.end() ? nullptr : p->second;
}

Global_symbol*
Global_symbol_table::data_alias(const Global_symbol* sym) const
{
  auto p = this->data_aliases_.find(sym);
  return p == this->data_aliases_.end() ? nullptr : p->second;
}

// A symbol counts as exported when the output is shared, when all symbols are exported
// dynamically, or when its name is on the dynamic list.
bool
Global_symbol_table::is_exported_for_gc(const Global_symbol* sym) const
{
  const General_options& options = link_parameters->options();
  return options.shared() || options.export_dynamic() || options.in_dynamic_list(sym->name());
}

// The caller must have set gc_. The check comes after shndx is read, but before any use of gc_.
void
Global_symbol_table::gc_mark_symbol(Global_symbol* sym)
{
  bool is_ordinary;
  unsigned int shndx = sym->shndx(&is_ordinary);
  if (this->gc_ == nullptr)
    quarn_unreachable();
  Object* object = sym->object();
  // Only ordinary, nonzero, in-range sections of regular objects become roots. Shared and plugin
  // objects have no sections for the collector.
  if (is_ordinary && shndx != 0 && shndx < object->shnum() && !object->is_dynamic()
      && object->as_pluginobj() == nullptr)
    this->gc_->add_root(object, shndx);
  // The target is told of every marked symbol, even one that added no section root.
  link_parameters->target().note_gc_root_symbol(this, sym);
}

// Returns false when the script does not mention the name, and then *is_global is left untouched.
// A global match with an empty version returns true with *version null, which callers treat as
// having no version.
bool
Global_symbol_table::version_from_script(const char* name, const char** version,
                                         Key* version_key, bool* is_global)
{
  *version = nullptr;
  *version_key = 0;
  std::string script_version;
  bool global = false;
  // Callers read a false is_global as the name being listed local in the script.
  if (!this->version_script_.get_symbol_version(name, &script_version, &global))
    return false;
  *is_global = global;
  if (global && !script_version.empty())
    *version = this->namepool_.add_with_length(script_version.data(), script_version.size(),
                                               true, version_key);
  return true;
}

// The bucket count includes empty and removed slots, not just live entries.
void
Global_symbol_table::report_statistics() const
{
  fprintf(stderr, _("%s: symbol table entries: %zu; buckets: %zu\n"),
          link_diagnostics()->program_name(), this->live_entries_, this->slots_.size());
  this->namepool_.report_statistics("symbol table stringpool");
}

// Adding.

template<int size, bool big_endian>
Sized_symbol<size>*
Global_symbol_table::add_from_object(Object* object, const char* name, Key name_key,
                                     const char* version, Key version_key, bool add_as_default,
                                     const elf::Sym<size, big_endian>& sym,
                                     unsigned int st_shndx, bool is_ordinary,
                                     unsigned int orig_st_shndx)
{
  // A discarded-section symbol arrives with a nonzero orig_st_shndx. Tracing and wrapping
  // therefore decide definition or reference from orig_st_shndx, not st_shndx.
  const General_options& options = link_parameters->options();
  if (!options.trace_symbol().empty() && options.is_trace_symbol(name))
    report_info(orig_st_shndx != 0 ? _("%s: definition of %s") : _("%s: reference to %s"),
                object->name().c_str(), name);

  // An object rebuilt from a previous output names its references as that
  // link resolved them, after wrapping: a __real_ reference is stored
  // under the plain name, which must not be wrapped again.
  if (orig_st_shndx == 0 && !options.wrap().empty() && !object->is_incremental_standin())
    {
      // Only references are wrapped. A definition of foo, __wrap_foo or __real_foo keeps its name.
      const char* wrapped = this->apply_wrap_option(name, &name_key);
      if (wrapped != name)
        {
          name = wrapped;
          version = nullptr;
          version_key = 0;
          // Without a version there is no separate default entry.
          add_as_default = false;
        }
    }

  bool is_new;
  // With no version the key is 0, so this insert reaches the unversioned entry itself.
  size_t index = this->insert_entry(name_key, version_key, &is_new);
  bool default_is_new = false;
  size_t default_index = no_entry;
  // A default version also claims the (name, 0) entry, so an unversioned lookup finds it.
  if (add_as_default)
    default_index = this->insert_entry(name_key, 0, &default_is_new);

  Sized_symbol<size>* ret = nullptr;
  bool was_undefined_in_reg = false;
  bool was_common = false;
  // Captures the state before the merge, so that note_added reacts only to a change into undefined
  // or common and not to a symbol that already was.
  auto note_before = [&was_undefined_in_reg, &was_common](const Global_symbol* s) {
    was_undefined_in_reg = s->is_undefined() && s->in_reg();
    was_common = s->is_common() && s->object()->as_pluginobj() == nullptr;
  };
  // After the merge, a defined regular-object symbol visible to the dynamic linker is made a
  // collection root.
  auto mark_if_exported = [this](Global_symbol* s) {
    if (this->gc_ != nullptr && s->in_dyn() && s->origin() == origin_object
        && !s->object()->is_dynamic() && s->is_defined())
      this->gc_mark_symbol(s);
  };

  // The versioned entry already exists, so the new symbol is merged into the record it names.
  if (!is_new)
    {
      Global_symbol* existing = this->entries_[index].symbol;
      if (existing == nullptr)
        quarn_unreachable();
      ret = this->get_sized_symbol<size>(existing);
      note_before(ret);
      this->merge_symbol<size, big_endian>(ret, sym, st_shndx, is_ordinary, orig_st_shndx,
                                           object, version, add_as_default);
      mark_if_exported(ret);
      // name@@ver and name@ver defined at one place: the record stops being the default, and it
      // leaves the unversioned entry only if that entry still names it.
      if (add_as_default)
        this->define_default_version<size, big_endian>(ret, default_is_new, default_index);
      else if (version != nullptr && is_ordinary && ret->origin() == origin_object
               && ret->object() == object)
        {
          bool to_ordinary;
          unsigned int to_shndx = ret->shndx(&to_ordinary);
          if (to_ordinary && to_shndx == st_shndx && ret->is_default())
            {
              // name@@ver and name@ver at one place: the unversioned name
              // stays free.
              ret->set_is_not_default();
              size_t d = this->lookup_entry(name_key, 0);
              if (d != no_entry && this->entries_[d].symbol == ret)
                this->remove_entry(d);
            }
        }
    }
  else
    {
      if (this->entries_[index].symbol != nullptr)
        quarn_unreachable();
      // The default entry is filled in at the end only if this call created it.
      bool link_default = add_as_default && default_is_new;
      if (add_as_default && !default_is_new)
        {
          Global_symbol* old = this->entries_[default_index].symbol;
          if (old == nullptr)
            quarn_unreachable();
          // An unversioned record under the plain name is reused: the versioned entry now shares
          // it, and it becomes the default.
          if (!old->has_version())
            {
              ret = this->get_sized_symbol<size>(old);
              note_before(ret);
              this->merge_symbol<size, big_endian>(ret, sym, st_shndx, is_ordinary,
                                                   orig_st_shndx, object, version, true);
              mark_if_exported(ret);
              this->entries_[index].symbol = ret;
              ret->set_is_default();
            }
          else if (!object->is_dynamic())
            {
              // A default entry already taken by another version is a conflict only for regular
              // objects. For shared objects it is skipped without a message. Either way the new
              // record gets no default link.
              report_warning(_("%s: conflicting default version definition for %s@@%s"),
                             object->name().c_str(), name, version);
              if (old->origin() == origin_object)
                report_info(_("%s: %s: previous definition of %s@@%s here"),
                            link_diagnostics()->program_name(), old->object()->name().c_str(),
                            name, old->version());
            }
        }

      if (ret == nullptr)
        {
          ret = this->make_record<size, big_endian>(object, name, sym, st_shndx);
          // Both entries this call created are removed, so that no entry is left with a null
          // symbol. The versioned entry is always new on this path, and the default entry only if
          // link_default is set.
          if (ret == nullptr)
            {
              if (link_default)
                this->remove_entry(default_index);
              this->remove_entry(index);
              return nullptr;
            }
          ret->init_object(name, version, object, sym, st_shndx, is_ordinary);
          this->entries_[index].symbol = ret;
          if (link_default)
            {
              this->entries_[default_index].symbol = ret;
              ret->set_is_default();
            }
        }
    }

  // Both paths end here with the before-state captured by note_before, or false if there was none.
  this->note_added(ret, was_undefined_in_reg, was_common, st_shndx, is_ordinary);
  return ret;
}

void
Global_symbol_table::note_added(Global_symbol* ret, bool was_undefined_in_reg, bool was_common,
                                unsigned int st_shndx, bool is_ordinary)
{
  const General_options& options = link_parameters->options();
  // An undefined regular reference is counted once, when it first becomes one, and the plugin
  // registry hears of it then.
  if (ret->is_undefined() && ret->in_reg() && !was_undefined_in_reg)
    {
      ++this->saw_undefined_;
      if (options.has_plugins())
        options.plugin_registry()->note_replacement_symbol(ret);
    }
  // A record is filed once, when it first becomes a non-plugin common. TLS takes priority over any
  // index. Otherwise a non-ordinary index equal to the target's small or large common index picks
  // that list, and all other cases, including SHN_COMMON, go to commons_.
  if (ret->is_common() && ret->object()->as_pluginobj() == nullptr && !was_common)
    {
      const Target& target = link_parameters->target();
      if (ret->type() == elf::STT_TLS)
        this->tls_commons_.push_back(ret);
      else if (is_ordinary)
        this->commons_.push_back(ret);
      else if (target.small_common_index() != 0 && st_shndx == target.small_common_index())
        this->small_commons_.push_back(ret);
      else if (target.large_common_index() != 0 && st_shndx == target.large_common_index())
        this->large_commons_.push_back(ret);
      else
        this->commons_.push_back(ret);
    }
  // Hidden or internal global-like symbols become local, except in a relocatable link, where they
  // keep their binding.
  if (is_hidden_visibility(ret->visibility()) && is_global_like_binding(ret->binding())
      && !options.relocatable())
    this->demote_to_local(ret);
}

template<int size, bool big_endian>
void
Global_symbol_table::define_default_version(Sized_symbol<size>* sym, bool default_is_new,
                                            size_t default_index)
{
  // A newly created default entry just points at sym, and nothing needs resolving.
  if (default_is_new)
    {
      this->entries_[default_index].symbol = sym;
      sym->set_is_default();
      return;
    }
  Global_symbol* old_base = this->entries_[default_index].symbol;
  if (old_base == sym)
    return;
  // The default already belongs to another versioned symbol and stays with it. A default of the
  // same version is treated as impossible.
  if (old_base->has_version())
    {
      if (old_base->version() == sym->version())
        quarn_unreachable();
      return;
    }
  Sized_symbol<size>* old = this->get_sized_symbol<size>(old_base);
  // An unversioned symbol is left alone, and not merged, when the versioned and unversioned sides
  // come from a shared object and a definition with non-default visibility, or from two different
  // shared objects that both define it.
  if (sym->visibility() != elf::STV_DEFAULT && old->is_from_dynobj())
    return;
  if (old->visibility() != elf::STV_DEFAULT && sym->is_from_dynobj())
    return;
  if (old->is_from_dynobj() && sym->is_from_dynobj() && !old->is_undefined()
      && !old->is_common() && old->object() != sym->object())
    return;

  // Resolve the old unversioned definition into the default version.
  bool is_ordinary;
  unsigned int shndx = old->shndx(&is_ordinary);
  // Rebuilds an ELF symbol from the old record's fields, so the old definition can go through the
  // same merge as any input symbol.
  Sym_copy<size, big_endian> copy;
  elf::Sym_write<size, big_endian> w = copy.writer();
  w.put_st_value(old->value());
  w.put_st_size(old->symsize());
  w.put_st_info(old->binding(), old->type());
  w.put_st_other(old->visibility(), old->nonvis());
  w.put_st_shndx(static_cast<elf::Elf_Half>(shndx));
  this->merge_symbol<size, big_endian>(sym, copy.sym(), shndx, is_ordinary, shndx,
                                       old->object(), old->version(), true);
  // Flags for references seen against the old record move onto sym, because those references now
  // resolve through it.
  if (old->in_reg())
    sym->set_in_reg();
  if (old->in_dyn())
    sym->set_in_dyn();
  if (this->gc_ != nullptr && sym->in_dyn() && sym->origin() == origin_object
      && !sym->object()->is_dynamic() && sym->is_defined())
    this->gc_mark_symbol(sym);
  // From here on, the old record resolves to sym, and the unversioned entry names sym directly.
  this->make_forwarder(old, sym);
  this->entries_[default_index].symbol = sym;
  sym->set_is_default();
}

// Fills one Symbol_name_scan per symbol. For "foo@@V1", length is 7, base_length is 3, and the
// hash is the hash of "foo". A bad offset, or a name too long for the field, leaves length at
// bad_name.
template<int size, bool big_endian>
void
Global_symbol_table::scan_global_names(const unsigned char* syms, size_t count,
                                       const char* sym_names, size_t sym_name_size,
                                       std::vector<Symbol_name_scan>* names)
{
  const int sym_size = elf::Elf_sizes<size>::sym_size;
  const bool incremental_update = link_parameters->incremental_update_requested();
  names->resize(count);
  for (size_t i = 0; i < count; ++i)
    {
      Symbol_name_scan& n = (*names)[i];
      elf::Sym<size, big_endian> sym(syms + i * sym_size);
      size_t length;
      const char* name = bounded_name(sym_names, sym_name_size, sym.get_st_name(), &length);
      n.hash = 0;
      n.base_length = 0;
      n.length = Symbol_name_scan::bad_name;
      // Skipped names keep hash 0 and base_length 0. add_from_relobj reports them and does not use
      // these fields.
      if (name == nullptr || length >= Symbol_name_scan::bad_name)
        continue;
      // During an incremental update no '@' is searched for, so the whole name is its base.
      const char* at = incremental_update
                         ? nullptr
                         : static_cast<const char*>(memchr(name, '@', length));
      n.length = static_cast<uint32_t>(length);
      n.base_length = at != nullptr ? static_cast<uint32_t>(at - name) : n.length;
      n.hash = String_pool::string_hash(name, n.base_length);
    }
}

// The pool's home key for this hash is a guess at the name's key, and the slot its unversioned
// entry would probe first is prefetched. A wrong guess costs only a wasted load.
void
Global_symbol_table::prefetch_table_slot(uint32_t name_hash) const
{
  Key key = this->namepool_.home_key(name_hash);
  if (key != 0 && !this->slots_.empty())
    __builtin_prefetch(&this->slots_[slot_hash(key, 0) & (this->slots_.size() - 1)]);
}

const Global_symbol_table::Entry*
Global_symbol_table::home_table_entry(uint32_t name_hash) const
{
  return this->home_entry_of_key(this->namepool_.home_key(name_hash));
}

// Prefetching reads no contents, so a wrong entry or symbol only wastes a load and does not change
// results.
void
Global_symbol_table::prefetch_table_entry(uint32_t name_hash) const
{
  if (const Entry* e = this->home_table_entry(name_hash))
    __builtin_prefetch(e);
}

void
Global_symbol_table::prefetch_table_symbol(uint32_t name_hash) const
{
  const Entry* e = this->home_table_entry(name_hash);
  if (e != nullptr && e->symbol != nullptr)
    __builtin_prefetch(e->symbol);
}

// Adds a relocatable object's global symbols, filling sympointers[i] for symbol i with its record,
// or null when the symbol is skipped. *defined counts symbols with a nonzero or reserved section
// index, including those later rejected or moved to undefined.
template<int size, bool big_endian>
void
Global_symbol_table::add_from_relobj(Sized_relobj_file<size, big_endian>* relobj,
                                     const unsigned char* syms, size_t count,
                                     size_t symndx_offset, const char* sym_names,
                                     size_t sym_name_size,
                                     std::vector<Global_symbol*>* sympointers, size_t* defined,
                                     const std::vector<Symbol_name_scan>* prescanned)
{
  if (link_parameters->target().get_size() != size)
    quarn_unreachable();
  *defined = 0;
  const bool just_symbols = relobj->input_file()->is_just_symbols();
  const General_options& options = link_parameters->options();
  const bool relocatable = options.relocatable();
  // Only links that keep relocations give relocation sections an output
  // section that a symbol could be placed in.
  const bool reloc_sections_kept = relocatable || options.emit_relocs();
  const bool have_version_script = !this->version_script_.empty();
  const int sym_size = elf::Elf_sizes<size>::sym_size;
  // The vector is only grown. Each slot is reset to null in the loop, so a skipped symbol leaves
  // null.
  if (sympointers->size() < count)
    sympointers->resize(count, nullptr);

  // The names first, with their hashes: the pool's table slot of each name
  // is then loaded a few symbols ahead, as waiting for each slot in turn is
  // most of the cost of adding many symbols.
  std::vector<Symbol_name_scan> own_names;
  // A prescan is reused only if it covers exactly these count symbols.
  if (prescanned == nullptr || prescanned->size() != count)
    {
      scan_global_names<size, big_endian>(syms, count, sym_names, sym_name_size, &own_names);
      prescanned = &own_names;
    }
  const std::vector<Symbol_name_scan>& names = *prescanned;
  // Each stage looks a different distance ahead: pool slot 16 symbols, table slot 8, entry 4,
  // record 2. Each load can then use a value fetched earlier.
  constexpr size_t ahead = 16;
  for (size_t i = 0; i < count && i < ahead; ++i)
    this->namepool_.prefetch_slot(names[i].hash);

  const unsigned char* p = syms;
  for (size_t i = 0; i < count; ++i, p += sym_size)
    {
      (*sympointers)[i] = nullptr;
      elf::Sym<size, big_endian> sym(p);
      if (i + ahead < count)
        this->namepool_.prefetch_slot(names[i + ahead].hash);
      // A name seen before leads on to the table's entry and symbol.
      if (i + 8 < count)
        this->prefetch_table_slot(names[i + 8].hash);
      if (i + 4 < count)
        this->prefetch_table_entry(names[i + 4].hash);
      if (i + 2 < count)
        this->prefetch_table_symbol(names[i + 2].hash);

      const size_t name_length = names[i].length;
      // A rejected name is never read from sym_names, because its offset or length failed
      // bounded_name.
      const char* name = name_length != Symbol_name_scan::bad_name
                           ? sym_names + sym.get_st_name()
                           : nullptr;
      if (name == nullptr)
        {
          relobj->report_error(_("bad global symbol name offset %u at %zu"),
                               static_cast<unsigned int>(sym.get_st_name()), i);
          continue;
        }

      if (!relocatable && name[0] == '_'
          && (strcmp(name, "__gnu_lto_slim") == 0 || strcmp(name, "___gnu_lto_slim") == 0))
        report_info(_("%s: plugin needed to handle lto object"), relobj->name().c_str());

      // The section.
      unsigned int st_shndx = sym.get_st_shndx();
      bool is_ordinary = true;
      bool in_discarded_section = false;
      // Reserved indices other than SHN_XINDEX (absolute, common and target commons) count as
      // definitions but are not ordinary sections.
      if (st_shndx >= elf::SHN_LORESERVE && st_shndx != elf::SHN_XINDEX)
        {
          is_ordinary = false;
          ++*defined;
        }
      else
        {
          if (st_shndx == elf::SHN_XINDEX)
            {
              if (relobj->xindex() == nullptr)
                relobj->set_xindex(relobj->initialize_xindex());
              Symtab_xindex* xindex = relobj->xindex();
              // The extended table is built on first need. symndx_offset + i is the symbol's index
              // in the object's whole symbol table, not its index in this slice.
              st_shndx = xindex->shndx_for_symbol(relobj,
                                                  static_cast<unsigned int>(symndx_offset + i));
            }
          if (st_shndx != 0)
            {
              ++*defined;
              if (st_shndx >= relobj->shnum())
                {
                  relobj->report_damage(_("bad section index %u for symbol %zu"), st_shndx, i);
                  continue;
                }
              // The sections of a --just-symbols input are never placed:
              // its symbols stand at the file's own addresses.
              if (!just_symbols)
                {
                  // A section whose placement waits (for the second layout
                  // pass or for plugin replacements) is kept all the same.
                  const std::vector<Output_section*>& placed = relobj->output_sections();
                  // The placement vector may be shorter than the section count, and later sections
                  // are looked up one by one.
                  bool kept = st_shndx < placed.size()
                                ? placed[st_shndx] != nullptr
                                : relobj->output_section(st_shndx) != nullptr;
                  if (kept && reloc_sections_kept
                      && !may_hold_symbols(relobj->section_type(st_shndx)))
                    {
                      // Relocations, symbols and names have no place for a
                      // definition; in a link that keeps relocations they do
                      // have an output section, without an address.
                      relobj->report_error(_("symbol %s is defined in section %u, which holds no "
                                             "data"),
                                           name, st_shndx);
                      kept = false;
                    }
                  // A symbol in a dropped section becomes undefined unless the section was folded,
                  // because a folded section's contents still exist in its replacement.
                  if (!kept && !this->section_was_folded(relobj, st_shndx))
                    {
                      st_shndx = 0;
                      in_discarded_section = true;
                    }
                }
            }
        }
      // Outside ordinary sections, only absolute and common indices are accepted, so unknown
      // reserved indices are rejected here.
      if (!is_ordinary && st_shndx != elf::SHN_ABS && !is_common_section_index(st_shndx))
        {
          relobj->report_damage(_("symbol %zu (%s) has unsupported section index 0x%x"),
                                symndx_offset + i, name, st_shndx);
          continue;
        }
      // For a symbol in a discarded section, the index as written is kept. An extended-index
      // marker is replaced by st_shndx, whatever that now is.
      unsigned int orig_st_shndx = in_discarded_section ? sym.get_st_shndx() : st_shndx;
      if (orig_st_shndx == elf::SHN_XINDEX)
        orig_st_shndx = st_shndx;

      // The version.
      const char* version = nullptr;
      Key version_key = 0;
      bool add_as_default = false;
      bool demote_after = false;
      const size_t base_length = names[i].base_length;
      // base_length is short of the name only when the scan found an '@', so v points just past
      // it.
      if (base_length < name_length)
        {
          const char* v = name + base_length + 1;
          if (*v == '@')
            {
              ++v;
              add_as_default = true;
            }
          // "foo@@V1" gives version "V1" as default, and "foo@V1" gives "V1" as non-default. In
          // both the version is the 2 bytes after the '@' signs.
          version = this->namepool_.add_with_length(v, name_length - static_cast<size_t>(v - name),
                                                    true, &version_key);
        }
      else if (have_version_script && st_shndx != 0)
        {
          bool is_global = false;
          // The script is consulted only for unversioned definitions, so undefined references and
          // discarded-section symbols keep no version.
          if (this->version_from_script(name, &version, &version_key, &is_global))
            {
              if (!is_global)
                demote_after = true;
              else if (version != nullptr)
                add_as_default = true;
            }
        }

      // --just-symbols and hidden archive members work on a copy.
      Sym_copy<size, big_endian> copy(p);
      // psym stays on the original bytes unless one of the two cases below edits the copy.
      const unsigned char* psym = p;
      if (just_symbols && (st_shndx != 0 || !is_ordinary))
        {
          // A relocatable just-symbols input has section-relative values, so the section's address
          // is added before the symbol becomes absolute.
          if (relobj->e_type() == elf::ET_REL && is_ordinary && st_shndx != 0)
            copy.writer().put_st_value(sym.get_st_value() + relobj->section_address(st_shndx));
          st_shndx = elf::SHN_ABS;
          is_ordinary = false;
          psym = copy.bytes;
        }
      // Default and protected visibility become hidden in the copy, so note_added demotes the
      // symbol. Hidden and internal are left as they are.
      if (relobj->no_export() && (st_shndx != 0 || !is_ordinary || just_symbols))
        {
          unsigned char visibility = sym.get_st_visibility();
          if (visibility == elf::STV_DEFAULT || visibility == elf::STV_PROTECTED)
            {
              copy.writer().put_st_other(elf::STV_HIDDEN, sym.get_st_nonvis());
              psym = copy.bytes;
            }
        }

      Key name_key;
      // Only the base name is interned, reusing the scan's hash, so the version suffix is never
      // part of the name key.
      const char* pooled
        = this->namepool_.add_with_hash(name, base_length, names[i].hash, true, &name_key);
      Sized_symbol<size>* res
        = this->add_from_object<size, big_endian>(relobj, pooled, name_key, version,
                                                  version_key, add_as_default,
                                                  elf::Sym<size, big_endian>(psym), st_shndx,
                                                  is_ordinary, orig_st_shndx);
      // A failed add leaves sympointers[i] null.
      if (res == nullptr)
        continue;
      if (demote_after)
        this->demote_to_local(res);
      // Under section collection, an exported definition from a regular object is a root, and its
      // section is kept.
      if (this->gc_ != nullptr && options.gc_sections()
          && (res->visibility() == elf::STV_DEFAULT || res->visibility() == elf::STV_PROTECTED)
          && !res->is_forced_local() && !res->is_from_dynobj() && res->is_defined()
          && res->origin() == origin_object && this->is_exported_for_gc(res))
        this->gc_mark_symbol(res);
      if (in_discarded_section)
        res->set_is_defined_in_discarded_section();
      (*sympointers)[i] = res;
    }
}

// Adds a shared object's dynamic symbols. Local and hidden ones are not added. Versions come from
// the 2-byte versym entries, which name slots in version_map.
template<int size, bool big_endian>
void
Global_symbol_table::add_from_dynobj(Sized_dynobj<size, big_endian>* dynobj,
                                     const unsigned char* syms, size_t count,
                                     const char* sym_names, size_t sym_name_size,
                                     const unsigned char* versym, size_t versym_size,
                                     const std::vector<const char*>* version_map,
                                     std::vector<Global_symbol*>* sympointers, size_t* defined)
{
  if (link_parameters->target().get_size() != size)
    quarn_unreachable();
  *defined = 0;
  // Rejected as a whole: nothing is added and *defined stays 0.
  if (dynobj->input_file()->is_just_symbols())
    {
      report_error(_("--just-symbols does not make sense with a shared object"));
      return;
    }
  // versym holds 2 bytes per symbol and must cover every symbol.
  if (versym != nullptr && versym_size / 2 < count)
    {
      dynobj->report_error(_("too few symbol versions"));
      return;
    }
  if (sympointers != nullptr && sympointers->size() < count)
    sympointers->resize(count, nullptr);

  const int sym_size = elf::Elf_sizes<size>::sym_size;
  std::vector<Sized_symbol<size>*> object_symbols;
  const unsigned char* p = syms;
  for (size_t i = 0; i < count; ++i, p += sym_size)
    {
      if (sympointers != nullptr)
        (*sympointers)[i] = nullptr;
      elf::Sym<size, big_endian> raw(p);
      unsigned char binding = raw.get_st_bind();
      unsigned char visibility = raw.get_st_visibility();
      // Local and hidden symbols stay private to the shared object, so they are never entered in
      // the table.
      if (binding == elf::STB_LOCAL || is_hidden_visibility(visibility))
        continue;

      Sym_copy<size, big_endian> copy(p);
      const unsigned char* psym = p;
      // Protected becomes default in the copy, and the flag is set again after the add if this
      // object's definition won. IFUNC is presented as a plain function.
      if (visibility == elf::STV_PROTECTED || raw.get_st_type() == elf::STT_GNU_IFUNC)
        {
          elf::Sym_write<size, big_endian> w = copy.writer();
          if (visibility == elf::STV_PROTECTED)
            w.put_st_other(elf::STV_DEFAULT, raw.get_st_nonvis());
          if (raw.get_st_type() == elf::STT_GNU_IFUNC)
            w.put_st_info(binding, elf::STT_FUNC);
          psym = copy.bytes;
        }
      elf::Sym<size, big_endian> sym(psym);

      size_t name_length;
      const char* name = bounded_name(sym_names, sym_name_size, sym.get_st_name(), &name_length);
      if (name == nullptr)
        {
          dynobj->report_error(_("bad symbol name offset %u at %zu"),
                               static_cast<unsigned int>(sym.get_st_name()), i);
          continue;
        }

      unsigned int st_shndx = sym.get_st_shndx();
      bool is_ordinary = true;
      if (st_shndx >= elf::SHN_LORESERVE && st_shndx != elf::SHN_XINDEX)
        is_ordinary = false;
      else if (st_shndx == elf::SHN_XINDEX)
        {
          if (dynobj->xindex() == nullptr)
            dynobj->set_xindex(dynobj->initialize_xindex());
          Symtab_xindex* xindex = dynobj->xindex();
          // Here i is the index itself, because the dynamic symbols are passed from the start of
          // their table.
          st_shndx = xindex->shndx_for_symbol(dynobj, static_cast<unsigned int>(i));
        }
      if (!is_ordinary && st_shndx != elf::SHN_ABS && !is_common_section_index(st_shndx))
        {
          dynobj->report_error(_("symbol %zu (%s) has unsupported section index 0x%x"), i, name,
                               st_shndx);
          continue;
        }
      // Absolute and common symbols count as defined here, as well as those in ordinary sections.
      if (st_shndx != 0)
        ++*defined;
      bool is_defined = st_shndx != 0 || !is_ordinary;

      Key name_key;
      const char* pooled = this->namepool_.add_with_length(name, name_length, true, &name_key);
      Sized_symbol<size>* res = nullptr;
      if (versym == nullptr)
        res = this->add_from_object<size, big_endian>(dynobj, pooled, name_key, nullptr, 0, false,
                                                      sym, st_shndx, is_ordinary, st_shndx);
      else
        {
          const unsigned char* pv = versym + 2 * i;
          // A versym is 16 bits in the object's byte order. Example: little-endian bytes 0x02 0x80
          // give 0x8002, which is index 2 with the hidden bit set. The symbol is added as name@V
          // but not as the default.
          unsigned int v = big_endian ? (pv[0] << 8) | pv[1] : (pv[1] << 8) | pv[0];
          unsigned int vindex = v & 0x7fff;
          bool hidden = (v & 0x8000) != 0;
          // A defined symbol with version index 0 is skipped. An undefined one, like index 1, is
          // added without a version.
          if (is_defined && vindex == 0)
            continue;
          if (vindex <= 1)
            res = this->add_from_object<size, big_endian>(dynobj, pooled, name_key, nullptr, 0,
                                                          false, sym, st_shndx, is_ordinary,
                                                          st_shndx);
          else
            {
              // Index 2 and above must name an entry in version_map, or the symbol is skipped with
              // an error.
              if (version_map == nullptr || vindex >= version_map->size())
                {
                  dynobj->report_error(_("versym for symbol %zu out of range: %u"), i, vindex);
                  continue;
                }
              const char* vname = (*version_map)[vindex];
              if (vname == nullptr)
                {
                  dynobj->report_error(_("versym for symbol %zu has no name: %u"), i, vindex);
                  continue;
                }
              Key version_key;
              const char* version = this->namepool_.intern(vname, true, &version_key);
              // An absolute symbol whose name equals its version name (the keys match because both
              // are pooled) is added unversioned, as a plain absolute symbol.
              if (!is_ordinary && st_shndx == elf::SHN_ABS && name_key == version_key)
                res = this->add_from_object<size, big_endian>(dynobj, pooled, name_key, nullptr,
                                                              0, false, sym, elf::SHN_ABS, false,
                                                              st_shndx);
              else
                res = this->add_from_object<size, big_endian>(
                    dynobj, pooled, name_key, version, version_key, is_defined && !hidden, sym,
                    st_shndx, is_ordinary, st_shndx);
            }
        }
      if (res == nullptr)
        continue;
      // True only when this object's definition is the one the merge kept.
      bool from_this = res->origin() == origin_object && res->object() == dynobj;
      if (is_ordinary && st_shndx != 0 && sym.get_st_type() == elf::STT_OBJECT && from_this)
        object_symbols.push_back(res);
      if (from_this && visibility == elf::STV_PROTECTED)
        res->set_is_protected_in_dynobj();
      if (sympointers != nullptr)
        (*sympointers)[i] = res;
    }
  // Only data objects defined in this object's own sections are grouped, because only they can
  // alias by address.
  this->record_weak_aliases<size>(&object_symbols);
}

// Groups symbols sharing a section and value. Within a group of two or more, each symbol maps to
// the next and the last maps back to the first. Example: [a weak, b, c] gives a→b, b→c and c→a.
template<int size>
void
Global_symbol_table::record_weak_aliases(std::vector<Sized_symbol<size>*>* symbols)
{
  // A damaged shared object may define a name twice, the later entry
  // taking over a symbol gathered here: only those still defined in a
  // section take part.
  symbols->erase(std::remove_if(symbols->begin(), symbols->end(),
                                [](const Sized_symbol<size>* s) {
                                  bool is_ordinary = false;
                                  return s->origin() != origin_object
                                         || (s->shndx(&is_ordinary), !is_ordinary);
                                }),
                 symbols->end());
  // shndx is used only to compare positions, so the is_ordinary result is dropped.
  auto shndx_of = [](const Sized_symbol<size>* s) {
    bool is_ordinary;
    return s->shndx(&is_ordinary);
  };
  std::stable_sort(symbols->begin(), symbols->end(),
                   [&shndx_of](const Sized_symbol<size>* a, const Sized_symbol<size>* b) {
                     unsigned int sa = shndx_of(a);
                     unsigned int sb = shndx_of(b);
                     if (sa != sb)
                       return sa < sb;
                     if (a->value() != b->value())
                       return a->value() < b->value();
                     // Weak sorts before strong, so a group whose first member is weak contains at
                     // least one weak symbol.
                     bool wa = a->binding() == elf::STB_WEAK;
                     bool wb = b->binding() == elf::STB_WEAK;
                     if (wa != wb)
                       return wa;
                     return strcmp(a->name(), b->name()) < 0;
                   });
  size_t n = symbols->size();
  size_t i = 0;
  while (i < n)
    {
      Sized_symbol<size>* first = (*symbols)[i];
      size_t j = i + 1;
      while (j < n && shndx_of((*symbols)[j]) == shndx_of(first)
             && (*symbols)[j]->value() == first->value())
        ++j;
      // The data ring is recorded for every group of two or more, whatever the bindings.
      if (j - i > 1)
        for (size_t k = i; k < j; ++k)
          this->data_aliases_[(*symbols)[k]] = k + 1 < j ? (*symbols)[k + 1] : first;
      // Only groups with a weak member also get the weak ring and the has-weak-aliases flag on
      // each member.
      if (j - i > 1 && first->binding() == elf::STB_WEAK)
        {
          for (size_t k = i; k < j; ++k)
            {
              Sized_symbol<size>* s = (*symbols)[k];
              this->weak_aliases_[s] = k + 1 < j ? (*symbols)[k + 1] : first;
              s->set_has_weak_aliases();
            }
        }
      i = j;
    }
}

// Indices from SHN_LORESERVE up are not ordinary. An explicit version is added as non-default.
// Without one, a definition may take its version from the script, as add_from_relobj does.
template<int size, bool big_endian>
Sized_symbol<size>*
Global_symbol_table::add_plugin_symbol(Object* object, const char* name, const char* version,
                                       const elf::Sym<size, big_endian>& sym)
{
  unsigned int st_shndx = sym.get_st_shndx();
  bool is_ordinary = st_shndx < elf::SHN_LORESERVE;
  Key name_key;
  name = this->namepool_.intern(name, true, &name_key);
  Key version_key = 0;
  bool add_as_default = false;
  bool demote_after = false;
  if (version != nullptr)
    version = this->namepool_.intern(version, true, &version_key);
  else if (!this->version_script_.empty() && st_shndx != 0)
    {
      bool is_global = false;
      if (this->version_from_script(name, &version, &version_key, &is_global))
        {
          if (!is_global)
            demote_after = true;
          else if (version != nullptr)
            add_as_default = true;
        }
    }
  Sized_symbol<size>* res
    = this->add_from_object<size, big_endian>(object, name, name_key, version, version_key,
                                              add_as_default, sym, st_shndx, is_ordinary,
                                              st_shndx);
  // A script local is demoted only after the add, since demote_to_local needs the record.
  if (res != nullptr && demote_after)
    this->demote_to_local(res);
  return res;
}

// The name is interned. The version string is passed through as given, with a version key of 0, so
// no default entry is made.
template<int size, bool big_endian>
Sized_symbol<size>*
Global_symbol_table::add_incremental_symbol(Object* object, const char* name,
                                            const char* version,
                                            const elf::Sym<size, big_endian>& sym)
{
  unsigned int st_shndx = sym.get_st_shndx();
  bool is_ordinary = st_shndx < elf::SHN_LORESERVE;
  Key name_key;
  name = this->namepool_.intern(name, true, &name_key);
  return this->add_from_object<size, big_endian>(object, name, name_key, version, 0, false, sym,
                                                 st_shndx, is_ordinary, st_shndx);
}

// Takes a name already pooled, with its key, and adds it unversioned.
template<int size, bool big_endian>
Sized_symbol<size>*
Global_symbol_table::add_incremental_symbol(Object* object, const char* pooled_name,
                                            Key name_key, const elf::Sym<size, big_endian>& sym,
                                            unsigned int st_shndx, bool is_ordinary)
{
  return this->add_from_object<size, big_endian>(object, pooled_name, name_key, nullptr, 0, false,
                                                 sym, st_shndx, is_ordinary, st_shndx);
}

// Merges into a record that the caller already holds, without a table lookup. It returns null for
// forwarders, versioned records, or when tracing is on, and then nothing is changed.
template<int size, bool big_endian>
Sized_symbol<size>*
Global_symbol_table::add_incremental_symbol_again(Object* object, Global_symbol* known,
                                                  const elf::Sym<size, big_endian>& sym,
                                                  unsigned int st_shndx, bool is_ordinary)
{
  // Only the unversioned record that the name's entry still names: a
  // later default version made a forwarder of it, and --trace-symbol
  // wants the name.
  const General_options& options = link_parameters->options();
  if (known->is_forwarder() || known->has_version() || !options.trace_symbol().empty())
    return nullptr;
  // The before-state is read here by hand, as note_before does, so that note_added sees only real
  // changes.
  Sized_symbol<size>* ret = this->get_sized_symbol<size>(known);
  const bool was_undefined_in_reg = ret->is_undefined() && ret->in_reg();
  const bool was_common = ret->is_common() && ret->object()->as_pluginobj() == nullptr;
  // No wrapping is applied on this path, because the record's name is already final.
  this->merge_symbol<size, big_endian>(ret, sym, st_shndx, is_ordinary, st_shndx, object,
                                       nullptr, false);
  if (this->gc_ != nullptr && ret->in_dyn() && ret->origin() == origin_object
      && !ret->object()->is_dynamic() && ret->is_defined())
    this->gc_mark_symbol(ret);
  this->note_added(ret, was_undefined_in_reg, was_common, st_shndx, is_ordinary);
  return ret;
}

// Instantiates, for one size and byte order, every member template used from outside this file.
#define QUARN_SYMTAB_INSTANTIATE(size, big_endian)                                          \
  template void Global_symbol_table::add_from_relobj<size, big_endian>(                     \
      Sized_relobj_file<size, big_endian>*, const unsigned char*, size_t, size_t,          \
      const char*, size_t, std::vector<Global_symbol*>*, size_t*,                          \
      const std::vector<Symbol_name_scan>*);                                                \
  template void Global_symbol_table::scan_global_names<size, big_endian>(                   \
      const unsigned char*, size_t, const char*, size_t, std::vector<Symbol_name_scan>*);   \
  template void Global_symbol_table::add_from_dynobj<size, big_endian>(                     \
      Sized_dynobj<size, big_endian>*, const unsigned char*, size_t, const char*, size_t,  \
      const unsigned char*, size_t, const std::vector<const char*>*,                       \
      std::vector<Global_symbol*>*, size_t*);                                               \
  template Sized_symbol<size>* Global_symbol_table::add_plugin_symbol<size, big_endian>(    \
      Object*, const char*, const char*, const elf::Sym<size, big_endian>&);                \
  template Sized_symbol<size>* Global_symbol_table::add_incremental_symbol<size, big_endian>( \
      Object*, const char*, const char*, const elf::Sym<size, big_endian>&);                \
  template Sized_symbol<size>* Global_symbol_table::add_incremental_symbol<size, big_endian>( \
      Object*, const char*, Key, const elf::Sym<size, big_endian>&, unsigned int, bool);   \
  template Sized_symbol<size>* Global_symbol_table::add_incremental_symbol_again<size, big_endian>( \
      Object*, Global_symbol*, const elf::Sym<size, big_endian>&, unsigned int, bool);      \
  template Sized_symbol<size>* Global_symbol_table::add_from_object<size, big_endian>(      \
      Object*, const char*, Key, const char*, Key, bool, const elf::Sym<size, big_endian>&, \
      unsigned int, bool, unsigned int);

// The four combinations of 32 or 64 bits and little or big endian. Only these exist at link time.
QUARN_SYMTAB_INSTANTIATE(32, false)
QUARN_SYMTAB_INSTANTIATE(32, true)
QUARN_SYMTAB_INSTANTIATE(64, false)
QUARN_SYMTAB_INSTANTIATE(64, true)

template void Global_symbol_table::record_weak_aliases<32>(std::vector<Sized_symbol<32>*>*);
// These templates depend only on the size, so they are instantiated once per size.
template void Global_symbol_table::record_weak_aliases<64>(std::vector<Sized_symbol<64>*>*);
template Sized_symbol<32>* Global_symbol_table::get_sized_symbol<32>(Global_symbol*) const;
template Sized_symbol<64>* Global_symbol_table::get_sized_symbol<64>(Global_symbol*) const;
template const Sized_symbol<32>*
Global_symbol_table::get_sized_symbol<32>(const Global_symbol*) const;
template const Sized_symbol<64>*
Global_symbol_table::get_sized_symbol<64>(const Global_symbol*) const;

} // namespace quarn
