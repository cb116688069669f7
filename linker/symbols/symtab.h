// The global symbol table: one record per (name, version), filled from the
// inputs in command-line order and resolved as each occurrence arrives;
// versions, default versions and forwarders, --wrap, demotion to local,
// commons, weak aliases of shared objects, and the resolution rules.
#ifndef QUARN_LINKER_SYMBOLS_SYMTAB_H
#define QUARN_LINKER_SYMBOLS_SYMTAB_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "elf/elf.h"
#include "linker/symbols/stringpool.h"
#include "linker/symbols/symbol.h"

namespace quarn
{

struct Symbol_name_scan;

class Object;
class Archive;
class Dynobj;
class Output_data;
class Relobj;
template<int size, bool big_endian>
class Sized_relobj_file;
template<int size, bool big_endian>
class Sized_dynobj;
class Version_script;
class Section_gc;
class Identical_code_folding;
class Output_layout;
class Output_section;
class Output_symtab_xindex;
class Program_segment;
class Map_file;
class Mapped_output_file;
class Task;
class Output_versions;

// One row of a table of symbols defined relative to an output section.
struct Linker_symbol_in_section
{
  const char* name;
  const char* output_section;
  uint64_t value;
  uint64_t size;
  unsigned int type;
  unsigned int binding;
  unsigned int visibility;
  unsigned char nonvis;
  unsigned char offset_is_from_end;
  unsigned char only_if_ref;
};

// One row of a table of symbols defined relative to a segment.
struct Linker_symbol_in_segment
{
  const char* name;
  uint32_t segment_type;
  uint32_t segment_flags_set;
  uint32_t segment_flags_clear;
  uint64_t value;
  uint64_t size;
  unsigned int type;
  unsigned int binding;
  unsigned int visibility;
  unsigned char nonvis;
  Segment_anchor anchor;
  unsigned char only_if_ref;
};

// How compute_final_value went.
enum Symbol_value_status
{
  symbol_value_ok,
  symbol_value_unsupported_section,
  symbol_value_discarded
};

// SHN_COMMON or one of the target's small and large common indexes.
bool is_common_section_index(unsigned int shndx);

// The 4-bit state of one occurrence: bit 0 weak, bit 1 from a shared
// object, bits 2-3 defined (0), undefined (1) or common (2).
unsigned int encode_symbol_state(unsigned char binding, bool is_dynamic, unsigned int shndx,
                                 bool is_ordinary);

class Global_symbol_table
{
 public:
  typedef String_pool::Key Key;

  // One place where an ODR candidate was seen.
  typedef std::tuple<const Object*, unsigned int, uint64_t> Symbol_location;

  // SIZE_HINT sizes the hash table; VERSION_SCRIPT gives symbol versions.
  Global_symbol_table(unsigned int size_hint, const Version_script& version_script);
  ~Global_symbol_table();

  Global_symbol_table(const Global_symbol_table&) = delete;
  Global_symbol_table& operator=(const Global_symbol_table&) = delete;

  // The garbage-collection state; set once, only with --gc-sections.
  void set_gc(Section_gc* gc) { this->gc_ = gc; }
  Section_gc* gc() const { return this->gc_; }

  // The folding state; set once, only when folding is on.
  void set_icf(Identical_code_folding* icf) { this->icf_ = icf; }
  Identical_code_folding* icf() const { return this->icf_; }

  // Adding symbols.

  // Makes room for COUNT more names and symbols.
  void reserve(size_t count);

  // Adds the COUNT global symbol entries at SYMS of OBJECT (the first has
  // symbol index SYMNDX_OFFSET), resolving each; fills SYMPOINTERS and
  // *DEFINED.
  // NAMES, when given with COUNT entries, are the symbols' names as
  // scan_global_names found them.
  template<int size, bool big_endian>
  void add_from_relobj(Sized_relobj_file<size, big_endian>* object, const unsigned char* syms,
                       size_t count, size_t symndx_offset, const char* sym_names,
                       size_t sym_name_size, std::vector<Global_symbol*>* sympointers,
                       size_t* defined, const std::vector<Symbol_name_scan>* names = nullptr);

  // The names of the COUNT global symbols at SYMS, with the hashes
  // add_from_relobj looks them up by; it depends on the symbols alone, so
  // objects do it while they are read.
  template<int size, bool big_endian>
  static void scan_global_names(const unsigned char* syms, size_t count, const char* sym_names,
                                size_t sym_name_size, std::vector<Symbol_name_scan>* names);

  // Adds the COUNT dynamic symbols at SYMS of DYNOBJ. VERSYM (VERSYM_SIZE
  // bytes, or null) gives their version indexes, VERSION_MAP the version
  // names by index (null entries for indexes without a name). SYMPOINTERS
  // may be null.
  template<int size, bool big_endian>
  void add_from_dynobj(Sized_dynobj<size, big_endian>* dynobj, const unsigned char* syms,
                       size_t count, const char* sym_names, size_t sym_name_size,
                       const unsigned char* versym, size_t versym_size,
                       const std::vector<const char*>* version_map,
                       std::vector<Global_symbol*>* sympointers, size_t* defined);

  // A symbol of a plugin-claimed OBJECT.
  template<int size, bool big_endian>
  Sized_symbol<size>* add_plugin_symbol(Object* object, const char* name, const char* version,
                                        const elf::Sym<size, big_endian>& sym);

  // A symbol of an object that stands for an unchanged input of an
  // incremental update.
  template<int size, bool big_endian>
  Sized_symbol<size>* add_incremental_symbol(Object* object, const char* name,
                                             const char* version,
                                             const elf::Sym<size, big_endian>& sym);
  // The same in steps, for many symbols: the name (of LENGTH characters,
  // whose string_hash is HASH) goes into the name pool first, after
  // prefetch_name (HASH) a few names ahead; then the symbol, by the name's
  // key, after prefetch_entry (KEY) a few symbols ahead.
  const char* add_symbol_name(const char* name, size_t length, uint32_t hash, Key* key)
  { return this->namepool_.add_with_hash(name, length, hash, true, key); }
  // Its section index is ST_SHNDX, which may pass 16 bits (SYM then says
  // SHN_XINDEX).
  template<int size, bool big_endian>
  Sized_symbol<size>* add_incremental_symbol(Object* object, const char* pooled_name,
                                             Key name_key,
                                             const elf::Sym<size, big_endian>& sym,
                                             unsigned int st_shndx, bool is_ordinary);
  // Another occurrence of KNOWN, the record an earlier add_incremental_symbol
  // of the same name returned, added without looking the name up; null
  // when that cannot be done (then add it by name).
  template<int size, bool big_endian>
  Sized_symbol<size>* add_incremental_symbol_again(Object* object, Global_symbol* known,
                                                   const elf::Sym<size, big_endian>& sym,
                                                   unsigned int st_shndx, bool is_ordinary);
  void prefetch_name(uint32_t hash) const { this->namepool_.prefetch_slot(hash); }
  // In an update whose .strtab starts from the previous one, the offsets
  // there of the names that keep them: per name key (0 for none), and for
  // the symbols the previous link made local, their pooled names and
  // offsets in that link's order (mostly this link's order too).
  void set_previous_name_offsets(std::vector<uint32_t> by_key,
                                 std::vector<std::pair<const char*, uint32_t>> forced_locals)
  {
    this->previous_name_offsets_ = std::move(by_key);
    this->previous_forced_local_names_ = std::move(forced_locals);
  }
  void prefetch_entry(Key name_key) const
  {
    if (!this->slots_.empty())
      __builtin_prefetch(&this->slots_[slot_hash(name_key, 0) & (this->slots_.size() - 1)]);
  }
  // The later steps, once the slot and then the entry are loaded: the
  // entry the slot names, then its symbol.
  void prefetch_entry_record(Key name_key) const
  {
    if (const Entry* e = this->home_entry_of_key(name_key))
      __builtin_prefetch(e);
  }
  void prefetch_entry_symbol(Key name_key) const
  {
    const Entry* e = this->home_entry_of_key(name_key);
    if (e != nullptr && e->symbol != nullptr)
      __builtin_prefetch(e->symbol);
  }

  // The common worker of the adding operations; null when the target
  // refused to make a record.
  template<int size, bool big_endian>
  Sized_symbol<size>* add_from_object(Object* object, const char* name, Key name_key,
                                      const char* version, Key version_key, bool add_as_default,
                                      const elf::Sym<size, big_endian>& sym,
                                      unsigned int st_shndx, bool is_ordinary,
                                      unsigned int orig_st_shndx);

  // Records FROM as a dead record standing for TO.
  void make_forwarder(Global_symbol* from, Global_symbol* to);
  // The symbol that the forwarding record FROM stands for.
  Global_symbol* resolve_forwards(const Global_symbol* from) const;

  // The symbol of NAME and VERSION (null for none), or null; adds nothing.
  Global_symbol* find_symbol(const char* name, const char* version = nullptr) const;

  // Makes a defined symbol local to the output.
  void demote_to_local(Global_symbol* sym);

  // The name that --wrap makes of NAME; *NAME_KEY follows a rewrite.
  const char* apply_wrap_option(const char* name, Key* name_key);

  // Whether identical code folding folded section SHNDX of OBJECT.
  bool section_was_folded(Object* object, unsigned int shndx) const;

  // Links the data symbols of one shared object that share a place into
  // rings that begin with a weak symbol; every such group, whatever the
  // bindings, also forms a data-alias ring.
  template<int size>
  void record_weak_aliases(std::vector<Sized_symbol<size>*>* symbols);
  // The next member of SYM's weak-alias ring.
  Global_symbol* weak_alias(const Global_symbol* sym) const;
  // The next of the shared object's names for SYM's data (one copy serves
  // them all), or null when SYM has no other name.
  Global_symbol* data_alias(const Global_symbol* sym) const;

  // Count of undefined references seen so far; only grows.
  unsigned int saw_undefined() const { return this->saw_undefined_; }
  unsigned int undefined_seen_count() const { return this->saw_undefined_; }
  // A command-line undefined symbol was entered.
  void note_command_line_undefined() { ++this->saw_undefined_; }

  // Backend records outside the hash map.
  void add_target_global_symbol(Global_symbol* sym) { this->target_symbols_.push_back(sym); }
  const std::vector<Global_symbol*>& target_symbols() const { return this->target_symbols_; }

  // SYM as the Sized_symbol of the target's address size.
  template<int size>
  Sized_symbol<size>* get_sized_symbol(Global_symbol* sym) const;
  template<int size>
  const Sized_symbol<size>* get_sized_symbol(const Global_symbol* sym) const;

  // Resolution.

  // Applies the ELF symbol SYM of OBJECT to the existing symbol TO.
  template<int size, bool big_endian>
  void merge_symbol(Sized_symbol<size>* to, const elf::Sym<size, big_endian>& sym,
                    unsigned int st_shndx, bool is_ordinary, unsigned int orig_st_shndx,
                    Object* object, const char* version, bool is_default_version);

  // Whether an occurrence in state NEW_STATE replaces TO.
  bool should_override(const Global_symbol* to, unsigned int new_state, unsigned char new_type,
                       Definition_origin origin, const Object* object,
                       bool* adjust_common_sizes, bool* adjust_dyndef,
                       bool is_default_version);

  // should_override for a linker-defined symbol.
  bool should_override_with_special(const Global_symbol* to, unsigned char type,
                                    Definition_origin origin);

  // Replaces TO's definition by SYM of OBJECT, aliases included.
  template<int size, bool big_endian>
  void override(Sized_symbol<size>* to, const elf::Sym<size, big_endian>& sym,
                unsigned int st_shndx, bool is_ordinary, Object* object, const char* version);

  // Replaces TO's definition by the linker-made record FROM.
  template<int size>
  void override_with_special(Sized_symbol<size>* to, const Sized_symbol<size>* from);

  // One resolution diagnostic and its "previous definition here" line.
  void report_resolve_problem(bool is_error, const char* format, const Global_symbol* to,
                              Definition_origin origin, const Object* object) const;

  // Marks the section that defines SYM as a garbage-collection root.
  void gc_mark_symbol(Global_symbol* sym);

  // Enters the -u names and script EXTERN names as undefined symbols.
  void add_undefined_symbols_from_command_line(Output_layout* layout);

  // Marks as roots the definitions of the -u, --export-dynamic-symbol and
  // script-referenced names.
  void gc_mark_undef_symbols(Output_layout* layout);

  // Defines the linker-provided section- and segment-relative symbols.
  void define_builtin_symbols(Output_layout* layout);

  // Lists gathered while adding.
  const std::vector<Global_symbol*>& commons() const { return this->commons_; }
  const std::vector<Global_symbol*>& tls_commons() const { return this->tls_commons_; }
  const std::vector<Global_symbol*>& small_commons() const { return this->small_commons_; }
  const std::vector<Global_symbol*>& large_commons() const { return this->large_commons_; }
  const std::vector<Global_symbol*>& forced_locals() const { return this->forced_locals_; }
  const std::map<const char*, std::set<Symbol_location>>& odr_candidates() const
  { return this->odr_candidates_; }

  // The name pool ("symbol table stringpool").
  String_pool* namepool() { return &this->namepool_; }
  const String_pool* namepool() const { return &this->namepool_; }

  // The table in table order: every live (name, version) entry. A symbol
  // that is also its name's default version appears under both entries.
  template<typename Visitor>
  void for_all_entries(Visitor visit) const
  {
    // Most visitors read the symbol first: waiting for each in turn would
    // be most of the walk, so the symbols are loaded a few entries ahead.
    constexpr size_t ahead = 8;
    const size_t count = this->entries_.size();
    for (size_t i = 0; i < count; ++i)
      {
        if (i + ahead < count && this->entries_[i + ahead].symbol != nullptr)
          __builtin_prefetch(this->entries_[i + ahead].symbol);
        const Entry& e = this->entries_[i];
        if (e.symbol != nullptr)
          visit(e.name_key, e.version_key, e.symbol);
      }
  }
  size_t entry_count() const { return this->live_entries_; }
  size_t bucket_count() const { return this->slots_.size(); }

  // Whether a written symbol needs ELFOSABI_GNU.
  bool needs_gnu_osabi() const { return this->needs_gnu_osabi_; }
  void set_needs_gnu_osabi() { this->needs_gnu_osabi_ = true; }

  // The --stats lines of the table.
  void report_statistics() const;

  // Linker-made symbols. Each returns the symbol, or null when nothing was
  // defined (only_if_ref and no reference, or the target made no record).

  // Defines NAME relative to output data OD.
  Global_symbol* define_in_output_data(const char* name, const char* version, int origin,
                                       Output_data* od, uint64_t value, uint64_t symsize,
                                       unsigned char type, unsigned char binding,
                                       unsigned char visibility, unsigned char nonvis,
                                       bool offset_is_from_end, bool only_if_ref);

  // Defines NAME relative to segment SEGMENT, measured from ANCHOR.
  Global_symbol* define_in_output_segment(const char* name, const char* version, int origin,
                                          Program_segment* segment, uint64_t value,
                                          uint64_t symsize, unsigned char type,
                                          unsigned char binding, unsigned char visibility,
                                          unsigned char nonvis, Segment_anchor anchor,
                                          bool only_if_ref);

  // Defines NAME with a constant value.
  Global_symbol* define_as_constant(const char* name, const char* version, int origin,
                                    uint64_t value, uint64_t symsize, unsigned char type,
                                    unsigned char binding, unsigned char visibility,
                                    unsigned char nonvis, bool only_if_ref,
                                    bool force_override);

  // Every row of a table; a missing section or segment gives the constant 0.
  void define_symbols_in_sections(const Output_layout* layout, int count,
                                  const Linker_symbol_in_section* rows, bool only_if_ref);
  void define_symbols_in_segments(const Output_layout* layout, int count,
                                  const Linker_symbol_in_segment* rows, bool only_if_ref);

  // Moves the shared-object symbol CSYM into the copy-relocation space OD
  // at OFFSET.
  template<int size>
  void define_with_copy_reloc(Sized_symbol<size>* csym, Output_data* od, uint64_t offset);
  // The shared object a copied symbol came from.
  Dynobj* get_copy_source(const Global_symbol* sym) const;

  // Enters NAME as an undefined symbol unless it is known.
  void add_undefined_symbol_from_command_line(const char* name);

  // Common symbols: gives each remaining common its place (SORT_COMMON
  // from the options).
  void allocate_commons(Output_layout* layout, Map_file* mapfile);

  // Finalising and writing.

  // Whether SYM goes into .dynsym.
  bool qualifies_for_dynsym(const Global_symbol* sym) const;

  // Numbers the global .dynsym entries from INDEX; returns the next index.
  unsigned int set_dynsym_indexes(unsigned int index, unsigned int* forced_local_count,
                                  std::vector<Global_symbol*>* syms, String_pool* dynpool,
                                  Output_versions* versions);

  // Numbers the global .symtab entries after *PLOCAL_SYMCOUNT locals and
  // gives every symbol its final value; returns the offset after the last
  // entry written by this table.
  int64_t finalize(int64_t off, int64_t dynoff, size_t dyn_global_index, size_t dyncount,
                   String_pool* pool, unsigned int* plocal_symcount);

  // The final value of SYM; *STATUS says whether it has one.
  template<int size>
  typename Sized_symbol<size>::Value_type compute_final_value(const Sized_symbol<size>* sym,
                                                              Symbol_value_status* status) const;

  // Writes the .symtab and .dynsym entries of every global symbol.
  void write_globals(const String_pool* sympool, const String_pool* dynpool,
                     Output_symtab_xindex* symtab_xindex, Output_symtab_xindex* dynsym_xindex,
                     Mapped_output_file* of) const;

  // Writes the section symbol of OS at file offset OFFSET.
  void write_section_symbol(const Output_section* os, Output_symtab_xindex* symtab_xindex,
                            Mapped_output_file* of, int64_t offset) const;

  // Link warnings of ".gnu.warning." sections.
  void record_warning(const char* name, Object* object, const std::string& text);
  // Reports the warning of SYM for a relocation at LOCATION (object,
  // section and offset text) unless RELOC_OBJECT is SYM's own object.
  void issue_warning(const Global_symbol* sym, const Object* reloc_object,
                     const char* location) const;

  // Checks the ODR candidates (--detect-odr-violations).
  void find_odr_conflicts(const Task* task, const char* output_file_name) const;

  // Values set by finalize.
  unsigned int first_global_index() const { return this->first_global_index_; }
  unsigned int output_count() const { return this->output_count_; }
  int64_t symtab_offset() const { return this->offset_; }
  // The file offset of the first global .symtab entry, once .symtab is
  // placed.
  void set_symtab_offset(int64_t offset) { this->offset_ = offset; }
  int64_t dynsym_offset() const { return this->dynamic_offset_; }
  unsigned int first_dynamic_global_index() const { return this->first_dynamic_global_index_; }
  unsigned int dynamic_count() const { return this->dynamic_count_; }

 private:
  // --- linker-defined symbols
  template<int size, bool big_endian>
  Sized_symbol<size>* define_special_symbol(const char** pname, const char** pversion,
                                            bool only_if_ref, unsigned char visibility,
                                            Sized_symbol<size>** poldsym, bool* pkeep_new,
                                            bool is_forced_local);
  template<int size>
  Sized_symbol<size>* make_special_record(const char** pname, const char** pversion,
                                          bool only_if_ref, unsigned char visibility,
                                          Sized_symbol<size>** poldsym, bool* pkeep_new,
                                          bool is_forced_local);
  template<int size>
  Global_symbol* do_define_in_output_data(const char* name, const char* version, int origin,
                                          Output_data* od, uint64_t value, uint64_t symsize,
                                          unsigned char type, unsigned char binding,
                                          unsigned char visibility, unsigned char nonvis,
                                          bool offset_is_from_end, bool only_if_ref);
  template<int size>
  Global_symbol* do_define_in_output_segment(const char* name, const char* version,
                                             int origin, Program_segment* segment,
                                             uint64_t value, uint64_t symsize,
                                             unsigned char type, unsigned char binding,
                                             unsigned char visibility, unsigned char nonvis,
                                             Segment_anchor anchor, bool only_if_ref);
  template<int size>
  Global_symbol* do_define_as_constant(const char* name, const char* version, int origin,
                                       uint64_t value, uint64_t symsize, unsigned char type,
                                       unsigned char binding, unsigned char visibility,
                                       unsigned char nonvis, bool only_if_ref,
                                       bool force_override);
  template<int size>
  void do_add_undefined_symbol_from_command_line(const char* name);
  // Whether the version script matches NAME in a local section.
  bool script_says_local(const char* name) const;
  // Drops a spare record that define_special_symbol made.
  void discard_spare_record(Global_symbol* sym);

  // --- commons
  template<int size>
  void do_allocate_commons_list(Output_layout* layout, int kind,
                                std::vector<Global_symbol*>* commons, Map_file* mapfile,
                                int sort_order);

  // --- finalising and writing
  template<int size>
  int64_t sized_finalize(int64_t off, String_pool* pool, unsigned int* plocal_symcount);
  template<int size>
  bool sized_finalize_symbol(Global_symbol* sym);
  // NAME_KEY, when not 0, is SYM's name in the table's name pool.
  void add_to_final_symtab(Global_symbol* sym, Key name_key, uint32_t previous_offset,
                           String_pool* pool,
                           unsigned int* pindex, int64_t* poff, int entry_size);
  // The .strtab offset of the name of the global entry SYM_INDEX (SYM).
  uint64_t symtab_name_offset(const Global_symbol* sym, unsigned int sym_index,
                              const String_pool* pool) const;
  // The offset of SYM's name, looked up in POOL.
  static uint64_t pooled_name_offset(const Global_symbol* sym, const String_pool* pool);
  template<int size, bool big_endian>
  void sized_write_globals(const String_pool* sympool, const String_pool* dynpool,
                           Output_symtab_xindex* symtab_xindex,
                           Output_symtab_xindex* dynsym_xindex, Mapped_output_file* of) const;
  template<int size, bool big_endian>
  void sized_write_symbol(const Sized_symbol<size>* sym,
                          typename Sized_symbol<size>::Value_type value, unsigned int shndx,
                          unsigned char binding, uint64_t name_offset,
                          unsigned char* p) const;
  template<int size, bool big_endian>
  void sized_write_section_symbol(const Output_section* os,
                                  Output_symtab_xindex* symtab_xindex, Mapped_output_file* of,
                                  int64_t offset) const;
  void note_warnings();
  // The lists and counts that follow from RET's new state after an add;
  // the flags say what it was before.
  void note_added(Global_symbol* ret, bool was_undefined_in_reg, bool was_common,
                  unsigned int st_shndx, bool is_ordinary);
  void check_shlib_undefined(const Global_symbol* sym) const;

 private:
  // One (name key, version key) entry, in table order.
  struct Entry
  {
    Key name_key;
    Key version_key;
    Global_symbol* symbol;
  };

  static constexpr uint32_t empty_slot = 0;
  static constexpr uint32_t removed_slot = 0xffffffffU;

  // Finds or inserts (NAME_KEY, VERSION_KEY); returns the entry index and
  // sets *IS_NEW.
  size_t insert_entry(Key name_key, Key version_key, bool* is_new);
  // The entry index of (NAME_KEY, VERSION_KEY), or -1.
  size_t lookup_entry(Key name_key, Key version_key) const;
  // Takes the entry out of the table.
  void remove_entry(size_t index);
  void grow_slots(size_t min_entries);
  // Hints for adding a name of NAME_HASH with no version, each step
  // loading what the next reads: the table slot of the name's key (when
  // the name is already pooled), the entry it names, then its symbol.
  void prefetch_table_slot(uint32_t name_hash) const;
  void prefetch_table_entry(uint32_t name_hash) const;
  void prefetch_table_symbol(uint32_t name_hash) const;
  // The entry the first slot of (NAME_KEY, no version) names, or null.
  const Entry* home_table_entry(uint32_t name_hash) const;
  // The same by the name's key.
  const Entry* home_entry_of_key(Key name_key) const
  {
    if (name_key == 0 || this->slots_.empty())
      return nullptr;
    uint32_t s = this->slots_[slot_hash(name_key, 0) & (this->slots_.size() - 1)];
    if (s == empty_slot || s == removed_slot || s - 1 >= this->entries_.size())
      return nullptr;
    return &this->entries_[s - 1];
  }
  static size_t slot_hash(Key name_key, Key version_key)
  { return (static_cast<uint32_t>(name_key ^ version_key)) * 0x9e3779b1U; }

  template<int size, bool big_endian>
  void define_default_version(Sized_symbol<size>* sym, bool default_is_new,
                              size_t default_entry);

  template<int size>
  void own_record(Sized_symbol<size>* sym);
  template<int size>
  Sized_symbol<size>* new_record();

  template<int size, bool big_endian>
  Sized_symbol<size>* make_record(Object* object, const char* name,
                                  const elf::Sym<size, big_endian>& sym,
                                  unsigned int st_shndx);

  // Looks NAME (defined) up in the version script: true when it matched;
  // *VERSION gets the pooled version or null, *IS_GLOBAL the match kind.
  bool version_from_script(const char* name, const char** version, Key* version_key,
                           bool* is_global);

  // Whether the output marks SYM as a collection root when it is
  // exported.
  bool is_exported_for_gc(const Global_symbol* sym) const;

  unsigned int saw_undefined_;
  const Version_script& version_script_;
  Section_gc* gc_;
  Identical_code_folding* icf_;
  bool needs_gnu_osabi_;

  String_pool namepool_;
  std::vector<Entry> entries_;
  // Entry index + 1, empty_slot or removed_slot.
  std::vector<uint32_t> slots_;
  size_t used_slots_;
  size_t live_entries_;

  std::unordered_map<const Global_symbol*, Global_symbol*> forwarders_;
  std::unordered_map<const Global_symbol*, Global_symbol*> weak_aliases_;
  std::unordered_map<const Global_symbol*, Global_symbol*> data_aliases_;
  std::vector<Global_symbol*> commons_;
  std::vector<Global_symbol*> tls_commons_;
  std::vector<Global_symbol*> small_commons_;
  std::vector<Global_symbol*> large_commons_;
  std::vector<Global_symbol*> forced_locals_;
  std::map<const char*, std::set<Symbol_location>> odr_candidates_;
  std::unordered_map<const Global_symbol*, Dynobj*> copy_sources_;
  std::vector<Global_symbol*> target_symbols_;
  // Set by finalize and set_dynsym_indexes.
  unsigned int first_global_index_ = 0;
  unsigned int output_count_ = 0;
  int64_t offset_ = 0;
  int64_t dynamic_offset_ = 0;
  unsigned int first_dynamic_global_index_ = 0;
  unsigned int dynamic_count_ = 0;
  // Per global .symtab entry (from first_global_index_), its name's key in
  // symtab_name_pool_, so that writing needs no lookup by name.
  std::vector<Key> symtab_name_keys_;
  std::vector<uint32_t> previous_name_offsets_;
  std::vector<std::pair<const char*, uint32_t>> previous_forced_local_names_;
  const String_pool* symtab_name_pool_ = nullptr;
  // ".gnu.warning." texts by pooled symbol name.
  std::map<const char*, std::pair<Object*, std::string>> warnings_;
  // Every record the table made, for freeing.
  std::vector<Sized_symbol<32>*> owned_32_;
  std::vector<Sized_symbol<64>*> owned_64_;
  // Plain records come from arrays of record_chunk_size, so that adding a
  // symbol seldom allocates.
  static constexpr size_t record_chunk_size = 1024;
  std::vector<Sized_symbol<32>*> chunks_32_;
  std::vector<Sized_symbol<64>*> chunks_64_;
  size_t chunk_used_;
};

// Declared for input reading; built with the symbol-table writers.
// Remembers TEXT, from OBJECT's ".gnu.warning." section, as the warning for
// SYMBOL_NAME.
void record_symbol_warning(Global_symbol_table* symtab, const char* symbol_name, Object* object,
                           const std::string& text);
// Cross-reference hooks of --cref and --print-symbol-counts: notes an input
// object; writes the counts; prints the table.
void cross_reference_record_object(Object* object);
void cross_reference_write_symbol_counts(const Global_symbol_table* symtab);
void cross_reference_print_table(const Global_symbol_table* symtab, FILE* file);
// Members recorded between these two belong to ARCHIVE.
void cross_reference_add_archive_start(Archive* archive);
void cross_reference_add_archive_stop(Archive* archive);

} // namespace quarn

#endif // QUARN_LINKER_SYMBOLS_SYMTAB_H
