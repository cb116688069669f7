// The central layout object: every output section and segment, the output
// string pools, the kept COMDAT/linkonce signatures and the section-ordering
// data; placing input sections, making segments and assigning addresses and
// file offsets.
#ifndef QUARN_LINKER_LAYOUT_LAYOUT_H
#define QUARN_LINKER_LAYOUT_LAYOUT_H

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/glob-match.h"
#include "linker/layout/freelist.h"
#include "linker/layout/kept-sections.h"
#include "linker/output/output.h"
#include "linker/output/segment.h"
#include "linker/symbols/stringpool.h"

namespace quarn
{

class Build_id_digests;
class Script_settings;
class Output_reduced_debug_abbrev_section;
class Output_reduced_debug_info_section;
class Incremental_input_list;
class Incremental_binary;
class Global_symbol_table;
class Global_symbol;
class Target;
class Task;
class Workqueue;
class Input_object_list;
class Map_file;
class Mapped_output_file;
class Object;
class Relobj;
class Output_section_headers;
class Output_segment_headers;
class Output_file_header;
class Output_symtab_xindex;
class Output_data_dynamic;
class Output_section_data;
class Reloc_strategy_list;
class Gdb_index;
class Relaxation_check;
template<int size, bool big_endian>
class Sized_relobj_file;
template<int size, bool big_endian>
class Sized_relobj;
struct Placement_record;

// Segment name, flags and alignment a plugin asked for one input section.
struct Unique_segment_info
{
  const char* name;
  uint64_t flags;
  uint64_t align;
};

class Output_layout
{
 public:
  typedef std::vector<Output_section*> Section_list;
  typedef std::vector<Program_segment*> Segment_list;
  typedef std::vector<Output_data*> Data_list;
  typedef std::pair<const Relobj*, unsigned int> Section_id;

  Output_layout(int number_of_input_files, Script_settings* script_settings);
  ~Output_layout();

  Output_layout(const Output_layout&) = delete;
  Output_layout& operator=(const Output_layout&) = delete;

  Script_settings* script_settings() const { return this->script_settings_; }

  // The incremental-input list when an incremental link is being prepared.
  Incremental_input_list* incremental_inputs() const { return this->incremental_inputs_; }

  // ------------------------------------------------------------------
  // Output sections (layout.cc).

  // The output section for an input or linker-made section of NAME, TYPE
  // and FLAGS; null when a SECTIONS clause discards it.
  Output_section* choose_output_section(const Relobj* relobj, const char* name, uint32_t type,
                                        uint64_t flags, bool is_input_section,
                                        Placement_class order, bool is_relro, bool is_reloc,
                                        bool match_input_spec);

  // The section recorded for (NAME_KEY, TYPE, FLAGS), made when missing.
  Output_section* find_or_make_output_section(const char* name, String_pool::Key name_key,
                                              uint32_t type, uint64_t flags,
                                              Placement_class order, bool is_relro);

  // A new output section in the section list.
  Output_section* create_output_section(const char* name, uint32_t type, uint64_t flags,
                                        Placement_class order, bool is_relro);

  // Adds linker-made DATA to the output section NAME; null (and the data is
  // dropped) when the script discards the section.
  Output_section* add_data_to_section(const char* name, uint32_t type, uint64_t flags,
                                      Output_section_data* data, Placement_class order,
                                      bool is_relro);

  // An output section statement of the SECTIONS clause that names no input:
  // KIND 1 is NOLOAD without allocation. NAME must outlive the link.
  Output_section* output_section_for_script(const char* name, int kind);

  // The first output section named exactly NAME, or null.
  Output_section* lookup_section_by_name(const char* name) const;

  // The first segment of TYPE whose flags have all of SET and none of CLEAR.
  Program_segment* lookup_segment(uint32_t type, uint32_t set, uint32_t clear) const;

  void collect_alloc_sections(std::vector<Output_section*>* sections) const;
  void collect_exec_sections(std::vector<Output_section*>* sections) const;

  // Whether this copy of SIGNATURE is the one included; *KEPT (if given)
  // receives the table entry.
  bool lookup_or_add_kept_section(std::string_view signature, Relobj* relobj,
                                  unsigned int shndx, bool is_comdat, bool is_group_name,
                                  Kept_section** kept)
  {
    return this->lookup_or_add_kept_section(signature, Kept_section_table::hash(signature),
                                            relobj, shndx, is_comdat, is_group_name, kept);
  }
  // The same with HASH, Kept_section_table::hash(SIGNATURE).
  bool lookup_or_add_kept_section(std::string_view signature, uint32_t hash, Relobj* relobj,
                                  unsigned int shndx, bool is_comdat, bool is_group_name,
                                  Kept_section** kept);

  // Hints: see Kept_section_table::prefetch_slot.
  const Kept_section_table& kept_sections() const { return this->kept_sections_; }

  // Records member NAME (section SHNDX of SIZE bytes) of the kept COMDAT
  // group KEPT, which has EXPECTED members in all; COPY_NAME unless NAME
  // stays until the link ends.
  void add_kept_section_member(Kept_section* kept, std::string_view name, unsigned int shndx,
                               uint64_t size, size_t expected, bool copy_name = true)
  { this->kept_sections_.add_member(kept, name, shndx, size, expected, copy_name); }

  // --section-ordering-file.
  void load_section_ordering_file();
  bool is_section_ordering_specified() const { return this->section_ordering_specified_; }
  // 1-based position of NAME in the ordering file, 0 for none.
  unsigned int find_section_order_index(const std::string& name) const;

  // The placement class a section gets when nobody names one.
  Placement_class default_section_order(const Output_section* os, bool is_relro_local) const;

  // The flags an output section keeps of input FLAGS.
  static uint64_t output_section_flags(uint64_t flags);

  // The output name of an input section NAME without a SECTIONS clause;
  // *PLEN is the length of NAME on entry and of the result on return.
  static const char* default_output_section_name(const Relobj* relobj, const char* name,
                                                 size_t* plen);

  // The program-property note contents (type -> bytes).
  void add_gnu_property(unsigned int note_type, unsigned int pr_type, size_t pr_size,
                        const unsigned char* pr_data);
  const std::map<unsigned int, std::string>& gnu_properties() const
  { return this->gnu_properties_; }

  // The --stats lines of the name pools and merged sections.
  void print_pool_stats() const;

  // ------------------------------------------------------------------
  // Placing input sections (place.cc).

  template<int size, bool big_endian>
  bool include_section(Sized_relobj_file<size, big_endian>* relobj, const char* name,
                       const unsigned char* shdr) const;

  // SHDR is the raw section header in the object's class and byte order.
  // *OFF receives the offset inside the output section, or -1 when the
  // contents are merged or rewritten.
  template<int size, bool big_endian>
  Output_section* place_input_section(Sized_relobj_file<size, big_endian>* relobj,
                                      unsigned int shndx, const char* name,
                                      const unsigned char* shdr, unsigned int reloc_shndx,
                                      unsigned int reloc_type, int64_t* off);

  // Whether the first of two layout passes notes in a Placement_record
  // what the second needs of each kept section's name. Not where more of
  // the name matters: a SECTIONS clause, -r, --emit-relocs, unique
  // segments, an ordering file, plugins, --gdb-index or an incremental link.
  bool placement_records_apply() const;

  // The record of section SHDR named NAME, read where the name is at hand.
  template<int size, bool big_endian>
  void fill_placement_record(Sized_relobj_file<size, big_endian>* relobj, const char* name,
                             const unsigned char* shdr, Placement_record* record) const;

  // place_input_section for a recorded section: NAME is read only for what
  // the record leaves open. OS, when not null, is the output section
  // found for it already. Several threads may place at once into
  // different output sections, when none of them joins merged data or a
  // constructor list.
  template<int size, bool big_endian>
  Output_section* place_recorded_section(Sized_relobj_file<size, big_endian>* relobj,
                                         const Placement_record& record, const char* name,
                                         const unsigned char* shdr, unsigned int reloc_shndx,
                                         Output_section* os, int64_t* off);

  // Restarts the placement class of OS after an addition changed W or X
  // (its flags were OLD_FLAGS before).
  void reset_order_after_flag_change(Output_section* os, uint64_t old_flags);

  // The output section NAME (LINKER_OWNED as for output_section_named),
  // TYPE and output FLAGS, made when missing, as placing a section makes
  // it.
  Output_section* output_section_for_placing(const char* name, bool linker_owned, uint32_t type,
                                             uint64_t flags);

  // The records the first pass made and the second has not yet gone
  // through: a bound on how far an output section's input list still
  // grows. An object's first pass adds its count, its second takes it (a
  // first pass cut short by an error adds none).
  void add_pending_placements(size_t count)
  {
    this->pending_placements_.fetch_add(static_cast<int64_t>(count), std::memory_order_relaxed);
  }
  void take_pending_placements(size_t count)
  {
    this->pending_placements_.fetch_sub(static_cast<int64_t>(count), std::memory_order_relaxed);
  }
  size_t pending_placements() const
  {
    const int64_t pending = this->pending_placements_.load(std::memory_order_relaxed);
    return pending > 0 ? static_cast<size_t>(pending) : 0;
  }

  // -r and --emit-relocs: the output relocation section for the input
  // relocation section RELOC_SHDR that applies to DATA_SECTION.
  template<int size, bool big_endian>
  Output_section* layout_reloc(Sized_relobj_file<size, big_endian>* relobj, unsigned int shndx,
                               const unsigned char* reloc_shdr, Output_section* data_section,
                               Reloc_strategy_list* strategies);

  // -r: the output SHT_GROUP section of one input group.
  template<int size, bool big_endian>
  Output_section* layout_group(Global_symbol_table* symtab,
                               Sized_relobj_file<size, big_endian>* relobj, unsigned int shndx,
                               const char* group_section_name, const char* signature,
                               const unsigned char* shdr, uint32_t flags,
                               std::vector<unsigned int>* members);

  void resolve_group_signature_symbols(Global_symbol_table* symtab);

  // An allocated .eh_frame input section.
  template<int size, bool big_endian>
  Output_section* layout_eh_frame(Sized_relobj_file<size, big_endian>* relobj,
                                  const unsigned char* symbols, uint64_t symbols_size,
                                  const unsigned char* symbol_names,
                                  uint64_t symbol_names_size, unsigned int shndx,
                                  const unsigned char* shdr, unsigned int reloc_shndx,
                                  unsigned int reloc_type, int64_t* off);

  Output_section* create_eh_frame_section(const Relobj* relobj);

  // Hands debug section SHNDX of OBJECT (.debug_info, or .debug_types when
  // IS_TYPE_UNIT), relocated by RELOC_SHNDX of RELOC_TYPE, to the
  // .gdb_index, which the first call creates; null when a script discards
  // the index.
  Output_section* add_to_name_index(bool is_type_unit, Relobj* object,
                                    const unsigned char* symbols, uint64_t symbols_size,
                                    unsigned int shndx, unsigned int reloc_shndx,
                                    unsigned int reloc_type);
  void add_plt_unwind_info(Output_data* plt, const unsigned char* cie_data, size_t cie_length,
                           const unsigned char* fde_data, size_t fde_length);
  void remove_plt_unwind_info(Output_data* plt, const unsigned char* cie_data,
                              size_t cie_length, const unsigned char* fde_data,
                              size_t fde_length);
  // Adds the merged .eh_frame data to its output section, once.
  void attach_eh_frame_data();

  // Incremental update: rebuilds an old output section at its old place.
  template<int size, bool big_endian>
  Output_section* recreate_fixed_section(const char* name, const unsigned char* shdr);
  void use_incremental_base(Incremental_binary* base);
  Incremental_binary* incremental_base() const { return this->incremental_base_; }
  // An update's string tables that started from the previous ones: each
  // that does not stay in place copies the previous bytes before the file
  // changes.
  void keep_moved_string_tables()
  {
    for (Output_data_strtab* table : this->previous_string_tables_)
      table->keep_previous_if_moved();
  }

  // Whether a SECTIONS clause KEEPs section NAME of RELOBJ.
  bool script_keeps_section(const Relobj* relobj, const char* name) const;

  // Plugin-requested unique segments.
  void set_unique_segment_for_sections_specified()
  { this->unique_segment_for_sections_specified_ = true; }
  bool unique_segment_for_sections_specified() const
  { return this->unique_segment_for_sections_specified_; }
  void insert_section_segment_map(const Relobj* relobj, unsigned int shndx,
                                  const Unique_segment_info& info);

  // Defines __start_SECTION and __stop_SECTION symbols that are referenced.
  void define_start_stop_symbols(Global_symbol_table* symtab);

  // Set when an input holds only intermediate code for link-time
  // optimisation.
  bool lto_only_input_seen() const { return this->lto_only_input_seen_; }
  void set_lto_only_input_seen() { this->lto_only_input_seen_ = true; }

  // The plugin-given order of input sections, applied when a plugin
  // allowed section ordering.
  void set_section_ordering_by_plugin() { this->section_ordering_by_plugin_ = true; }
  bool section_ordering_by_plugin() const { return this->section_ordering_by_plugin_; }
  // Gives every output section's inputs their plugin-given places.
  void apply_plugin_section_order();
  Section_order_map* section_order_map() { return &this->section_order_map_; }
  const Section_order_map* section_order_map() const { return &this->section_order_map_; }

  // ------------------------------------------------------------------
  // Segments (segments.cc).

  Program_segment* make_output_segment(uint32_t type, uint32_t flags);
  void attach_allocated_section_to_segment(const Target* target, Output_section* os);
  void attach_to_segments(const Target* target, Output_section* os);
  // Attaches every output section to its segments.
  void assign_sections_to_segments(Target* target);
  // Strict program-header order.
  bool segment_precedes(const Program_segment* a, const Program_segment* b) const;
  Program_segment* find_first_load_seg(const Target* target);
  // Sorts the segments and gives PT_LOAD segments addresses and offsets;
  // returns the file offset after the last one.
  int64_t set_segment_offsets(const Target* target, Program_segment* load_seg,
                              unsigned int* pshndx);
  size_t program_header_count() const;
  unsigned int allocated_section_count() const;

  // The page sizes the segments follow.
  uint64_t abi_page_size(const Target* target) const;
  uint64_t common_page_size(const Target* target) const;
  // Whether -Ttext (or, with isolated code, -Trodata-segment) off a page
  // boundary leaves the headers of a static program unloaded.
  bool fixed_start_unloads_headers(const Target* target) const;

  // Segment flags of an output section: PF_R, plus PF_W and PF_X from its
  // section flags, plus a plugin's extra flags.
  static uint32_t section_segment_flags(const Output_section* os);

  // ------------------------------------------------------------------
  // Finalisation (finalize.cc).

  // Addresses, file offsets, section headers; returns the output file size.
  int64_t finalize_layout(const Input_object_list* input_objects, Global_symbol_table* symtab,
                          Target* target, const Task* task);
  int64_t relaxation_loop_body(int pass, Target* target, Global_symbol_table* symtab,
                               Program_segment** pload_seg, Program_segment* phdr_seg,
                               Output_segment_headers* segment_headers,
                               Output_file_header* file_header, unsigned int* pshndx);
  void checkpoint_for_relaxation();
  void reset_after_relaxation_pass();
  void snapshot_segments();
  void restore_segments();
  void discard_relax_outputs();
  int64_t set_relocatable_offsets(Output_data* file_header, unsigned int* pshndx);
  // PASS: 0 before input sections are written, 1 post-processing, 2 string
  // tables after post-processing.
  int64_t set_section_offsets(int64_t off, int pass);
  unsigned int set_section_indexes(unsigned int shndx);
  void create_shdrs(const Output_section* shstrtab_section, int64_t* poff);
  void count_local_symbols(const Task* task, const Input_object_list* input_objects);
  void link_stab_string_sections();
  Program_segment* set_section_addresses_from_script(Global_symbol_table* symtab);
  void place_orphan_sections_in_script();
  // Makes this layout the one that script expressions ask about output
  // sections, page sizes and symbol values; the destructor undoes it.
  void install_expression_environment();
  void uninstall_expression_environment();
  // Writes every output section not marked after-input-sections.
  void write_ordinary_sections(Mapped_output_file* file) const;
  void print_layout_to_map(Map_file* map_file) const;
  // .symtab's file offset and section index, 0 when there is none.
  int64_t symtab_file_offset() const;
  unsigned int symtab_output_index() const;

  // The size of the output file once offsets are final.
  uint64_t output_file_size() const;

  // Data outside every section that is dropped when the layout is redone.
  void add_relax_output(Output_data* data) { this->relax_output_list_.push_back(data); }
  // Data made during a layout pass (script data, header padding) once the
  // layout is checkpointed for relaxation: a pass that is redone drops it
  // from its section or segment, and the layout deletes it then.
  void add_pass_output_data(Output_section_data* data)
  { this->pass_output_data_list_.push_back(data); }
  bool record_pass_output_data() const { return this->record_pass_output_data_; }

  // Creates .dynamic and the sections that go with it, unless static; the
  // special-section code defines it.
  void make_dynamic_section(Global_symbol_table* symtab);

  // ------------------------------------------------------------------
  // Accessors.

  const Section_list& section_list() const { return this->section_list_; }
  const Section_list& unattached_section_list() const { return this->unattached_section_list_; }
  const Segment_list& segment_list() const { return this->segment_list_; }
  const Data_list& special_output_list() const { return this->special_output_list_; }
  const Data_list& relax_output_list() const { return this->relax_output_list_; }

  String_pool* namepool() { return &this->namepool_; }
  const String_pool* namepool() const { return &this->namepool_; }
  String_pool* sympool() { return &this->sympool_; }
  const String_pool* sympool() const { return &this->sympool_; }
  String_pool* dynpool() { return &this->dynpool_; }
  const String_pool* dynpool() const { return &this->dynpool_; }

  Program_segment* tls_segment() const { return this->tls_segment_; }
  Program_segment* relro_segment() const { return this->relro_segment_; }
  Program_segment* interp_segment() const { return this->interp_segment_; }

  // Extra bytes a backend adds to PT_GNU_RELRO.
  void increase_relro(unsigned int bytes) { this->increase_relro_ += bytes; }
  unsigned int relro_increase() const { return this->increase_relro_; }

  Output_section* symtab_section() const { return this->symtab_section_; }
  Output_symtab_xindex* symtab_xindex() const { return this->symtab_xindex_; }
  Output_section* dynsym_section() const { return this->dynsym_section_; }
  Output_symtab_xindex* dynsym_xindex() const { return this->dynsym_xindex_; }
  Output_section* dynamic_section() const { return this->dynamic_section_; }
  Global_symbol* dynamic_symbol() const { return this->dynamic_symbol_; }
  Output_data_dynamic* dynamic_data() const { return this->dynamic_data_; }
  Output_section* eh_frame_section() const { return this->eh_frame_section_; }
  Output_data* build_id_note() const { return this->build_id_note_; }
  // The chunk digests that an output with incremental data keeps; null
  // when it keeps none.
  Build_id_digests* build_id_digests() const { return this->build_id_digests_; }
  void set_build_id_digests(Build_id_digests* digests) { this->build_id_digests_ = digests; }
  Output_section_headers* section_headers() const { return this->section_headers_; }

  Free_list* free_list() { return &this->free_list_; }

  bool have_added_input_section() const { return this->have_added_input_section_; }
  // Set ahead by whoever has threads place sections.
  void set_have_added_input_section() { this->have_added_input_section_ = true; }
  bool sections_are_attached() const { return this->sections_are_attached_; }
  // Whether some sections can be written only after every input section.
  bool have_post_processing_sections() const { return this->any_postprocessing_sections_; }

  // Stack notes of the inputs.
  bool input_requires_executable_stack() const { return this->input_requires_executable_stack_; }
  void set_input_requires_executable_stack() { this->input_requires_executable_stack_ = true; }
  bool input_with_gnu_stack_note() const { return this->input_with_gnu_stack_note_; }
  void set_input_with_gnu_stack_note() { this->input_with_gnu_stack_note_ = true; }
  bool input_without_gnu_stack_note() const { return this->input_without_gnu_stack_note_; }
  void set_input_without_gnu_stack_note() { this->input_without_gnu_stack_note_ = true; }
  // Static TLS (DF_STATIC_TLS).
  bool has_static_tls() const { return this->has_static_tls_; }
  void set_has_static_tls() { this->has_static_tls_ = true; }

  // Whether a SECTIONS or PHDRS clause was read.
  bool has_sections_clause() const;
  bool has_phdrs_clause() const;

  // --- h22: special sections (begin)
  // Symbol, string and dynamic tables (special.cc).
  void create_dynamic_symtab(const Input_object_list* input_objects, Global_symbol_table* symtab,
                             Output_section** pdynstr, unsigned int* plocal_dynamic_count,
                             unsigned int* pforced_local_dynamic_count,
                             std::vector<Global_symbol*>* pdynamic_symbols,
                             class Output_versions* versions);
  void create_interp(const Target* target);
  void fill_dynamic_section(const Input_object_list* input_objects,
                            const Global_symbol_table* symtab);
  void create_version_sections(class Output_versions* versions, const Global_symbol_table* symtab,
                               unsigned int local_symcount,
                               const std::vector<Global_symbol*>& dynamic_symbols,
                               const Output_section* dynstr);
  template<int size, bool big_endian>
  void build_version_sections(class Output_versions* versions, const Global_symbol_table* symtab,
                              unsigned int local_symcount,
                              const std::vector<Global_symbol*>& dynamic_symbols,
                              const Output_section* dynstr);
  // Adds a version-definition or version-need section with its two tags.
  void add_version_section(const char* name, uint32_t type, unsigned char* contents,
                           size_t length, unsigned int entries, const char* map_name,
                           int32_t address_tag, int32_t count_tag,
                           const Output_section* dynstr);
  void set_dynamic_symbol_size(const Global_symbol_table* symtab);
  void create_symtab_sections(const Input_object_list* input_objects,
                              Global_symbol_table* symtab, unsigned int shnum, int64_t* poff,
                              unsigned int local_dynamic_count);
  void set_local_dynsym_offsets(const Input_object_list* input_objects);
  Output_section* create_section_name_table();
  void create_incremental_info_sections(Global_symbol_table* symtab, int64_t file_size);
  // Backends' dynamic tags (from do_finalize_sections).
  void add_target_dynamic_tags(bool use_rel, const Output_data* plt_got,
                               const Output_data* plt_rel, const Output_data* dyn_rel,
                               bool add_debug, bool dynrel_includes_plt);
  void add_target_dynamic_value(int32_t tag, uint32_t value);
  // The .dynstr section, once made.
  Output_section* dynstr_section() const { return this->h22_dynstr_section_; }

 private:
  Output_section* h22_dynstr_section_ = nullptr;
  // The first .dynsym index of each relocatable object's locals.
  std::vector<unsigned int> h22_local_dynsym_first_;

 public:
  // --- h22 (end)

  // --- h26: writing (begin)
  // Notes and the stack marker (notes.cc).
  void add_note_sections();
  // A note header for OWNER/NOTE_TYPE in SECTION_NAME; returns the section
  // (null when a script discards it) and the padding after the descriptor.
  std::pair<Output_section*, size_t> create_note(const char* owner, uint32_t note_type,
                                                 const char* section_name, size_t descsz,
                                                 bool allocate);
  void create_gnu_properties_note();
  void create_version_note();
  void create_stack_note();
  void create_build_id();
  // From the object reader, per relocatable input.
  void note_stack_requirements(bool seen_gnu_stack, uint64_t gnu_stack_flags,
                               const Object* object);
  void layout_gnu_property(unsigned int note_type, unsigned int pr_type, size_t pr_size,
                           const unsigned char* pr_data, const Object* object);
  void merge_gnu_properties(const Object* object);
  // Writing the output (layout-tasks.cc).
  void write_data(const Global_symbol_table* symtab, Mapped_output_file* file) const;
  void write_sections_after_input_sections(Mapped_output_file* file);
  // HASHES (SIZE bytes) are the tree-hash chunk digests, or null.
  void write_build_id(Mapped_output_file* file, unsigned char* hashes, size_t size) const;
  // Writes the --oformat binary file from the ELF image IN.
  void write_binary(Mapped_output_file* in) const;

 private:
  // Note header bytes; list nodes keep their addresses.
  std::list<std::string> h26_note_headers_;

 public:
  // --- h26 (end)

 private:
  // Hash key of the section-name map.
  struct Section_name_key
  {
    String_pool::Key name_key;
    uint32_t type;
    uint64_t flags;
    bool operator==(const Section_name_key& o) const
    { return name_key == o.name_key && type == o.type && flags == o.flags; }
  };
  struct Section_name_key_hash
  {
    size_t operator()(const Section_name_key& k) const
    {
      return static_cast<uint32_t>(k.name_key + k.type + static_cast<uint32_t>(k.flags));
    }
  };
  typedef std::unordered_map<Section_name_key, Output_section*, Section_name_key_hash>
      Section_name_map;

  struct Section_id_pair_hash
  {
    size_t operator()(const Section_id& k) const
    { return reinterpret_cast<uintptr_t>(k.first) ^ k.second; }
  };

  // Places an input section into OS (shared by place_input_section and
  // layout_eh_frame).
  template<int size, bool big_endian>
  int64_t add_input_to_output(Output_section* os, Sized_relobj_file<size, big_endian>* relobj,
                              unsigned int shndx, const char* name,
                              const unsigned char* shdr, unsigned int reloc_shndx,
                              const Input_name_hints& hints
                              = Input_name_hints());

  // The name an input section NAME of RELOBJ gives its output section
  // without a SECTIONS clause or -r: the target's, the default mapping's
  // or NAME itself. *PLEN receives its length.
  static const char* output_name_for_input(const Relobj* relobj, const char* name,
                                           size_t* plen);

  // The output section NAME (LEN bytes), TYPE and output FLAGS, made when
  // missing. LINKER_OWNED names live as long as the link: their address
  // finds sections met before without pooling the name again.
  Output_section* output_section_named(const char* name, size_t len, bool linker_owned,
                                       uint32_t type, uint64_t flags, Placement_class order,
                                       bool is_relro);
  // The section output_section_named last found for the linker-owned NAME,
  // TYPE and output FLAGS, or null.
  Output_section* mapped_section_hit(const char* name, uint32_t type, uint64_t flags) const
  {
    const Mapped_section_hit& hit
      = this->mapped_section_hits_[mapped_section_slot(name, type, flags)];
    return hit.name == name && hit.type == type && hit.flags == flags ? hit.os : nullptr;
  }

  // Marks OS for sorting when input section SHNDX of RELOBJ (NAME, SH_SIZE
  // bytes) needs it, and notes .ctors/.dtors inputs whose words go in
  // reverse. NAME is read only when MAYBE_CTORS; TEXT_PREFIXED tells
  // whether the name carries one of the .text prefixes that order .text.
  template<int size>
  void note_input_order(Output_section* os, const Relobj* relobj, unsigned int shndx,
                        const char* name, uint64_t sh_size, bool maybe_ctors,
                        bool text_prefixed);

  // The dynamic-linking steps of finalize_layout.
  void finalize_dynamic_sections(const Input_object_list* input_objects,
                                 Global_symbol_table* symtab, Target* target,
                                 unsigned int* plocal_dynamic_count);

  int number_of_input_files_;
  Script_settings* script_settings_;
  String_pool namepool_;
  String_pool sympool_;
  String_pool dynpool_;
  Kept_section_table kept_sections_;
  Section_name_map section_name_map_;
  // The output sections last found for input names that the default
  // mapping renames: the new names are constants, so their address, type
  // and flags pick the section without pooling the name again.
  struct Mapped_section_hit
  {
    const char* name = nullptr;
    uint32_t type = 0;
    uint64_t flags = 0;
    Output_section* os = nullptr;
  };
  Mapped_section_hit mapped_section_hits_[32];
  static size_t mapped_section_slot(const char* name, uint32_t type, uint64_t flags)
  {
    const uintptr_t h = (reinterpret_cast<uintptr_t>(name) >> 2) ^ type ^ flags;
    return h % (sizeof mapped_section_hits_ / sizeof mapped_section_hits_[0]);
  }
  Segment_list segment_list_;
  Section_list section_list_;
  Section_list unattached_section_list_;
  Data_list special_output_list_;
  Data_list relax_output_list_;
  Output_section_headers* section_headers_ = nullptr;
  Program_segment* tls_segment_ = nullptr;
  Program_segment* relro_segment_ = nullptr;
  Program_segment* interp_segment_ = nullptr;
  unsigned int increase_relro_ = 0;
  // Made by the special sections (symbol, string and dynamic tables).
  Output_section* symtab_section_ = nullptr;
  Output_symtab_xindex* symtab_xindex_ = nullptr;
  Output_section* dynsym_section_ = nullptr;
  Output_symtab_xindex* dynsym_xindex_ = nullptr;
  Output_section* dynamic_section_ = nullptr;
  Global_symbol* dynamic_symbol_ = nullptr;
  Output_data_dynamic* dynamic_data_ = nullptr;
  Output_section* eh_frame_section_ = nullptr;
  // The two sections of --strip-debug-non-line, each told of the other.
  Output_reduced_debug_abbrev_section* reduced_debug_abbrev_ = nullptr;
  Output_reduced_debug_info_section* reduced_debug_info_ = nullptr;
  Output_section_data* eh_frame_data_ = nullptr;
  bool added_eh_frame_data_ = false;
  Gdb_index* gdb_index_data_ = nullptr;
  Output_data* build_id_note_ = nullptr;
  Build_id_digests* build_id_digests_ = nullptr;
  std::vector<std::pair<Output_section*, const char*>> group_signatures_;
  int64_t output_file_size_ = -1;
  std::atomic<int64_t> pending_placements_{ 0 };
  bool have_added_input_section_ = false;
  bool sections_are_attached_ = false;
  bool input_requires_executable_stack_ = false;
  bool input_with_gnu_stack_note_ = false;
  bool input_without_gnu_stack_note_ = false;
  bool has_static_tls_ = false;
  bool any_postprocessing_sections_ = false;
  bool resized_kept_sections_ = false;
  bool have_stabstr_section_ = false;
  bool section_ordering_specified_ = false;
  bool section_ordering_by_plugin_ = false;
  bool unique_segment_for_sections_specified_ = false;
  bool lto_only_input_seen_ = false;
  Incremental_input_list* incremental_inputs_ = nullptr;
  bool record_pass_output_data_ = false;
  std::vector<Output_section_data*> pass_output_data_list_;
  std::unordered_map<const Program_segment*, Program_segment*>* segment_states_ = nullptr;
  Relaxation_check* relaxation_debug_check_ = nullptr;
  Section_order_map section_order_map_;
  std::map<Section_id, Unique_segment_info> section_segment_map_;
  std::unordered_map<std::string, unsigned int> input_section_position_;
  // The wildcard lines of the ordering file, each with its whole text (the
  // key of its position) and its pattern.
  std::vector<std::pair<std::string, Glob_pattern>> input_section_glob_;
  Incremental_binary* incremental_base_ = nullptr;
  std::vector<Output_data_strtab*> previous_string_tables_;
  class Layout_expression_environment* expression_environment_ = nullptr;
  Free_list free_list_;
  std::map<unsigned int, std::string> gnu_properties_;
};

// ".zdebug_X" -> ".debug_X"; NAME must begin ".z".
std::string corresponding_uncompressed_section_name(const std::string& name);

// 0-4 for the special text prefixes, -1 for none.
int text_prefix_index(const char* name);

// Whether the words of a .ctors/.dtors input placed into .init_array or
// .fini_array are written in reverse order.
bool is_reversed_ctors_section(const Relobj* relobj, unsigned int shndx);

} // namespace quarn

#endif // QUARN_LINKER_LAYOUT_LAYOUT_H
