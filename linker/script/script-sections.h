// What SECTIONS, MEMORY and PHDRS say: the element list in script order,
// input-section matching, memory regions, segment definitions and the
// orphan placement table; plus the symbol assignments and assertions that
// scripts make anywhere.
#ifndef QUARN_LINKER_SCRIPT_SCRIPT_SECTIONS_H
#define QUARN_LINKER_SCRIPT_SCRIPT_SECTIONS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/glob-match.h"
#include "linker/output/output.h"

namespace quarn
{

class Expression;
class Global_symbol;
class Global_symbol_table;
class Output_layout;
class Output_section;
class Program_segment;
struct Parser_section_header;
struct Parser_section_trailer;
struct Parser_input_section_spec;
struct Parser_phdr_info;

// One symbol assignment: NAME = EXPRESSION, perhaps PROVIDE and/or HIDDEN.
class Script_symbol_assignment
{
 public:
  // Takes a reference to VALUE.
  Script_symbol_assignment(const char* name, size_t length, bool is_defsym, Expression* value,
                           bool provide, bool hidden);
  ~Script_symbol_assignment();

  Script_symbol_assignment(const Script_symbol_assignment&) = delete;
  Script_symbol_assignment& operator=(const Script_symbol_assignment&) = delete;

  const std::string& name() const { return this->name_; }
  Expression* value() const { return this->value_; }
  bool is_defsym() const { return this->is_defsym_; }
  bool provide() const { return this->provide_; }
  bool hidden() const { return this->hidden_; }
  Global_symbol* symbol() const { return this->symbol_; }

  // Enters the symbol in the table as a constant, overriding the inputs.
  void add_to_table(Global_symbol_table* symtab);

  // The final value, without dot (outside SECTIONS) or with it.
  void finalize(Global_symbol_table* symtab, const Output_layout* layout);
  void finalize_with_dot(Global_symbol_table* symtab, const Output_layout* layout,
                         uint64_t dot_value, Output_section* dot_section);

  // Sets the value when the expression is absolute or relative to
  // DOT_SECTION and can be computed now.
  void set_if_absolute(Global_symbol_table* symtab, const Output_layout* layout,
                       bool is_dot_available, uint64_t dot_value,
                       Output_section* dot_section);

  void print(FILE* f) const;

 private:
  void finalize_maybe_dot(Global_symbol_table* symtab, const Output_layout* layout,
                          bool is_dot_available, uint64_t dot_value,
                          Output_section* dot_section);

  std::string name_;
  Expression* value_;
  bool is_defsym_;
  bool provide_;
  bool hidden_;
  Global_symbol* symbol_;
};

// ASSERT(expression, message).
class Script_assertion
{
 public:
  Script_assertion(Expression* check, const char* message, size_t length);
  ~Script_assertion();

  Script_assertion(const Script_assertion&) = delete;
  Script_assertion& operator=(const Script_assertion&) = delete;

  // Reports the message as an error when the value is 0.
  void check(const Global_symbol_table* symtab, const Output_layout* layout);
  void print(FILE* f) const;

 private:
  Expression* check_;
  std::string message_;
};

// Memory region attribute bits.
enum Memory_attribute
{
  MEM_EXECUTABLE = 1,
  MEM_WRITEABLE = 2,
  MEM_READABLE = 4,
  MEM_ALLOCATABLE = 8,
  MEM_INITIALIZED = 16
};

class Output_section_definition;

// One MEMORY entry.
class Memory_region
{
 public:
  // Takes references to ORIGIN and LENGTH.
  Memory_region(const char* name, size_t length, unsigned int attributes, Expression* origin,
                Expression* length_expression);
  ~Memory_region();

  Memory_region(const Memory_region&) = delete;
  Memory_region& operator=(const Memory_region&) = delete;

  const std::string& name() const { return this->name_; }
  unsigned int attributes() const { return this->attributes_; }
  Expression* origin() const { return this->origin_; }
  Expression* length() const { return this->length_; }

  uint64_t origin_value(const Global_symbol_table* symtab, const Output_layout* layout) const;
  uint64_t length_value(const Global_symbol_table* symtab, const Output_layout* layout) const;

  uint64_t current_offset() const { return this->current_offset_; }
  void set_current_offset(uint64_t offset) { this->current_offset_ = offset; }

  // Whether the attributes admit a section of TYPE and FLAGS.
  bool attributes_match(uint32_t type, uint64_t flags) const;

  void add_section(Output_section_definition* def, bool for_addresses);
  bool holds_section(const Output_section_definition* def, bool for_addresses) const;

  Output_section_definition* last_section() const { return this->last_section_; }
  void set_last_section(Output_section_definition* def) { this->last_section_ = def; }

  void print(FILE* f) const;

 private:
  std::string name_;
  unsigned int attributes_;
  Expression* origin_;
  Expression* length_;
  uint64_t current_offset_;
  std::vector<Output_section_definition*> address_sections_;
  std::vector<Output_section_definition*> load_sections_;
  Output_section_definition* last_section_;
};

// One PHDRS entry.
class Phdrs_definition
{
 public:
  Phdrs_definition(const char* name, size_t length, unsigned int type, bool includes_filehdr,
                   bool includes_phdrs, bool is_flags_valid, unsigned int flags,
                   Expression* load_address);
  ~Phdrs_definition();

  Phdrs_definition(const Phdrs_definition&) = delete;
  Phdrs_definition& operator=(const Phdrs_definition&) = delete;

  const std::string& name() const { return this->name_; }
  unsigned int type() const { return this->type_; }
  bool includes_filehdr() const { return this->includes_filehdr_; }
  bool includes_phdrs() const { return this->includes_phdrs_; }
  bool is_flags_valid() const { return this->is_flags_valid_; }
  unsigned int flags() const { return this->flags_; }
  Expression* load_address() const { return this->load_address_; }
  uint64_t load_address_value() const { return this->load_address_value_; }
  void eval_load_address(const Global_symbol_table* symtab, const Output_layout* layout);

  Program_segment* segment() const { return this->segment_; }
  void set_segment(Program_segment* segment) { this->segment_ = segment; }

  void print(FILE* f) const;

 private:
  std::string name_;
  unsigned int type_;
  bool includes_filehdr_;
  bool includes_phdrs_;
  bool is_flags_valid_;
  unsigned int flags_;
  Expression* load_address_;
  uint64_t load_address_value_;
  Program_segment* segment_;
};

// A file or section name pattern of a script, prepared once for the many
// names it is tried against.
class Script_pattern
{
 public:
  Script_pattern(const char* text, size_t length) : glob_(std::string(text, length).c_str()) { }

  const char* text() const { return this->glob_.pattern(); }
  bool matches(const char* name) const { return this->glob_.matches(name); }

 private:
  Glob_pattern glob_;
};

// One section pattern of an input-section specification.
struct Script_section_pattern
{
  Script_section_pattern(const char* text, size_t length, int sort_code)
    : pattern(text, length), sort(sort_code)
  { }

  Script_pattern pattern;
  int sort;
};

// One input section that a specification placed, for sorting.
struct Script_input_section_info
{
  Relobj* relobj;
  unsigned int shndx;
  const char* section_name;
  const char* file_name;
  uint64_t addralign;
};

// Compares two input sections by a sort code (and the file name when the
// specification sorts files); true when A goes first.
bool script_input_section_less(const Script_input_section_info& a,
                               const Script_input_section_info& b, int sort_code,
                               bool sort_by_file);

// The init priority of a section name: .init_array.N gives N, .ctors.N
// gives 65535 - N, anything else 0.
unsigned int script_init_priority(const char* name);

class Output_section_element;
class Sections_clause;

// One element of the SECTIONS list.
class Sections_element
{
 public:
  virtual ~Sections_element() = default;

  virtual bool relro() const { return false; }
  virtual void mark_relro() { }
  virtual void make_declared_sections(Output_layout*) { }
  virtual void declare_symbols(Global_symbol_table*) { }
  virtual void settle_symbols(Global_symbol_table*, const Output_layout*, uint64_t*) { }
  // The output section name for an input section, or null when this
  // element does not take it.
  virtual const char* section_name_for_input(const char*, const char*, Output_section***,
                                             int*, bool*, bool)
  { return nullptr; }
  virtual void orphan_section_init(class Orphan_placement*, size_t) { }
  virtual void set_section_addresses(Global_symbol_table*, Output_layout*, uint64_t*,
                                     uint64_t*, uint64_t*)
  { }
  virtual int check_constraint(Output_section_definition**) { return 0; }
  virtual bool alternate_constraint(Output_section_definition*, int) { return false; }
  // The segment names of an output section definition (null when none)
  // and the script place that named them; *ORPHAN says whether the element
  // is an orphan.
  virtual Output_section* segment_placement(const std::vector<std::string>** phdrs,
                                            const char** phdrs_location, bool* orphan)
  {
    *phdrs = nullptr;
    *phdrs_location = nullptr;
    *orphan = false;
    return nullptr;
  }
  virtual bool recorded_section_info(const char*, uint64_t*, uint64_t*, uint64_t*, uint64_t*)
  { return false; }
  virtual Output_section* bound_output_section() const { return nullptr; }
  virtual void set_memory_region(Memory_region*, bool);
  virtual void print(FILE* f) const = 0;
};

// An output section definition of SECTIONS.
class Output_section_definition : public Sections_element
{
 public:
  Output_section_definition(const char* name, size_t length,
                            const Parser_section_header* header);
  ~Output_section_definition() override;

  const std::string& name() const { return this->name_; }
  int section_type() const { return this->section_type_; }
  int constraint() const { return this->constraint_; }
  Output_section* output_section() const { return this->output_section_; }
  void set_output_section(Output_section* os) { this->output_section_ = os; }
  Expression* address_expression() const { return this->address_; }
  Expression* load_address_expression() const { return this->load_address_; }
  const std::vector<std::string>* phdrs() const { return this->phdrs_.get(); }
  const std::vector<Memory_region*>& address_regions() const { return this->address_regions_; }
  const std::vector<Memory_region*>& load_regions() const { return this->load_regions_; }

  // Trailer and contents. LOCATION ("script:line") is where the trailer's
  // segment names were read, for messages about them.
  void finish(Parser_section_trailer* trailer, const std::string& location);
  void add_element(Output_section_element* element);
  void add_symbol_assignment(Script_symbol_assignment* assignment);
  void add_dot_assignment(Expression* value);
  void add_assertion(Script_assertion* assertion);
  void add_data(int size, bool is_signed, Expression* value);
  void add_fill(Expression* value);
  void add_input_section(const Parser_input_section_spec* spec, bool keep);

  bool relro() const override { return this->is_relro_; }
  void mark_relro() override { this->is_relro_ = true; }
  void make_declared_sections(Output_layout* layout) override;
  void declare_symbols(Global_symbol_table* symtab) override;
  void settle_symbols(Global_symbol_table* symtab, const Output_layout* layout,
                      uint64_t* dot) override;
  const char* section_name_for_input(const char* file_name, const char* section_name,
                                     Output_section*** slot, int* section_type, bool* keep,
                                     bool match_input_spec) override;
  void orphan_section_init(Orphan_placement* placement, size_t position) override;
  void set_section_addresses(Global_symbol_table* symtab, Output_layout* layout, uint64_t* dot,
                             uint64_t* dot_alignment, uint64_t* load_address) override;
  int check_constraint(Output_section_definition** def) override;
  bool alternate_constraint(Output_section_definition* def, int constraint) override;
  Output_section* segment_placement(const std::vector<std::string>** phdrs,
                                    const char** phdrs_location, bool* orphan) override;
  bool recorded_section_info(const char* name, uint64_t* address, uint64_t* load_address,
                             uint64_t* alignment, uint64_t* size) override;
  Output_section* bound_output_section() const override { return this->output_section_; }
  void set_memory_region(Memory_region* region, bool for_addresses) override;
  void print(FILE* f) const override;

  void set_clause(Sections_clause* clause) { this->clause_ = clause; }

 private:
  std::string name_;
  Expression* address_;
  Expression* load_address_;
  Expression* align_;
  Expression* subalign_;
  int constraint_;
  Expression* fill_;
  std::unique_ptr<std::vector<std::string>> phdrs_;
  std::string phdrs_location_;
  std::vector<std::unique_ptr<Output_section_element>> elements_;
  Output_section* output_section_;
  uint64_t evaluated_address_;
  uint64_t evaluated_load_address_;
  uint64_t evaluated_addralign_;
  bool is_relro_;
  int section_type_;
  std::vector<Memory_region*> address_regions_;
  std::vector<Memory_region*> load_regions_;
  Sections_clause* clause_;
};

// The SECTIONS, MEMORY and PHDRS contents of the link's scripts.
class Sections_clause
{
 public:
  Sections_clause();
  ~Sections_clause();

  Sections_clause(const Sections_clause&) = delete;
  Sections_clause& operator=(const Sections_clause&) = delete;

  bool saw_sections_clause() const { return this->saw_sections_clause_; }
  bool in_sections_clause() const { return this->in_sections_clause_; }
  bool saw_phdrs_clause() const { return !this->phdrs_.empty(); }
  bool saw_segment_start_expression() const { return this->saw_segment_start_expression_; }
  void set_saw_segment_start_expression() { this->saw_segment_start_expression_ = true; }

  // Building, for the parser.
  void start_sections();
  void finish_sections();
  void add_symbol_assignment(Script_symbol_assignment* assignment);
  void add_dot_assignment(Expression* value);
  void add_assertion(Script_assertion* assertion);
  void start_output_section(const char* name, size_t length,
                            const Parser_section_header* header);
  void finish_output_section(Parser_section_trailer* trailer, const std::string& location);
  void add_data(int size, bool is_signed, Expression* value);
  void add_fill(Expression* value);
  void add_input_section(const Parser_input_section_spec* spec, bool keep);
  bool has_open_output_section() const { return this->output_section_ != nullptr; }

  void define_memory_region(const char* name, size_t length, unsigned int attributes,
                            Expression* origin, Expression* length_expression);
  Memory_region* find_memory_region(const char* name, size_t length) const;
  // Attaches REGION to the open output section definition.
  void set_memory_region(Memory_region* region, bool for_addresses);
  const std::vector<std::unique_ptr<Memory_region>>& memory_regions() const
  { return this->memory_regions_; }

  void define_segment(const char* name, size_t length, unsigned int type, bool filehdr,
                      bool phdrs, bool is_flags_valid, unsigned int flags,
                      Expression* load_address);
  const std::vector<std::unique_ptr<Phdrs_definition>>& phdrs() const { return this->phdrs_; }

  // DATA_SEGMENT_ALIGN and DATA_SEGMENT_RELRO_END seen at parse time; each
  // returns an error message or null.
  const char* data_segment_align();
  const char* data_segment_relro_end();

  // Where an input section goes: the output section name, null to discard
  // it. *SLOT points at the definition's output section pointer (null for
  // orphans); *SECTION_TYPE is 1 for NOLOAD.
  const char* section_name_for_input(const char* file_name, const char* section_name,
                                     Output_section*** slot, int* section_type, bool* keep,
                                     bool match_input_spec);

  void make_declared_sections(Output_layout* layout);
  void declare_symbols(Global_symbol_table* symtab);
  void settle_symbols(Global_symbol_table* symtab, const Output_layout* layout);
  bool recorded_section_info(const char* name, uint64_t* address, uint64_t* load_address,
                             uint64_t* alignment, uint64_t* size) const;

  // Orphans: puts an output section that no rule named into the list.
  void place_orphan(Output_section* os);

  // The elements in order (for the address walk and the tests).
  typedef std::list<std::unique_ptr<Sections_element>> Element_list;
  const Element_list& elements() const { return this->elements_; }

  // One address pass: walks the elements with dot, then makes the
  // segments. Returns the segment that holds the file and program
  // headers, or null.
  Program_segment* set_section_addresses(Global_symbol_table* symtab, Output_layout* layout);

  // Adds the header data to the non-PT_LOAD PHDRS segments that ask for
  // them.
  void put_headers_in_phdrs(Output_data* file_header, Output_data* segment_headers);

  // The last loaded section definition of the current address pass: a
  // section after it that names no load address keeps its load offset.
  const Output_section_definition* last_loaded_definition() const
  { return this->last_loaded_definition_; }
  void set_last_loaded_definition(const Output_section_definition* def)
  { this->last_loaded_definition_ = def; }

  // Program headers needed before segments exist (SIZEOF_HEADERS).
  unsigned int count_needed_segments(const std::vector<Output_section*>& alloc_sections) const;
  void forget_segments();

  void print(FILE* f) const;

 private:
  friend class Orphan_placement;

  Program_segment* create_segments(Output_layout* layout, uint64_t dot_alignment);
  Program_segment* create_phdrs_segments(Output_layout* layout, uint64_t dot_alignment);
  Program_segment* create_default_segments(Output_layout* layout, uint64_t dot_alignment);

  std::unique_ptr<class Orphan_placement> orphans_;
  bool saw_sections_clause_;
  bool in_sections_clause_;
  Element_list elements_;
  Output_section_definition* output_section_;
  std::vector<std::unique_ptr<Memory_region>> memory_regions_;
  std::vector<std::unique_ptr<Phdrs_definition>> phdrs_;
  bool saw_data_segment_align_;
  bool saw_relro_end_;
  Element_list::iterator data_segment_align_position_;
  bool data_segment_align_at_start_ = false;
  bool saw_segment_start_expression_;
  bool segments_created_;
  const Output_section_definition* last_loaded_definition_ = nullptr;

  // Which element took each (file, section) pair; null element: none.
  struct Match_cache_entry
  {
    Sections_element* element;
    bool keep;
  };
  std::unordered_map<std::string, Match_cache_entry> match_cache_;
  std::string match_key_;
};

// The orphan placement table: eleven anchor places in the element list.
class Orphan_placement
{
 public:
  enum Place
  {
    PLACE_TEXT = 0,
    PLACE_RODATA = 1,
    PLACE_DATA = 2,
    PLACE_TLS = 3,
    PLACE_TLS_BSS = 4,
    PLACE_BSS = 5,
    PLACE_LAST_ALLOC = 6,
    PLACE_REL = 7,
    PLACE_INTERP = 8,
    PLACE_NONALLOC = 9,
    PLACE_DEBUG = 10,
    PLACE_MAX = 11
  };

  typedef Sections_clause::Element_list::iterator Position;

  explicit Orphan_placement(Sections_clause::Element_list* elements);

  // Called for each element when the table is made.
  void output_section_init(const std::string& name, Output_section* os, Position where);
  void last_init(Position where) { this->last_place_ = where; }

  // The place an orphan of OS's kind goes after; false when none has a
  // location (then the orphan goes before the last place).
  bool find_place(Output_section* os, Position** where);
  Position last_place() const { return this->last_place_; }
  void update_last_alloc(Position old_location, Position new_location);
  Position* place_location(int place)
  { return this->places_[place].have_location ? &this->places_[place].location : nullptr; }

 private:
  struct Entry
  {
    const char* name;
    bool have_location;
    Position location;
  };

  Entry places_[PLACE_MAX];
  Position last_place_;
  bool first_init_;
};

} // namespace quarn

#endif // QUARN_LINKER_SCRIPT_SCRIPT_SECTIONS_H
