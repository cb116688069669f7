// The parse context shared by the script grammar's actions and the readers:
// one per parse. The grammar builds nothing itself; every action calls an
// operation here, which forwards to the Script_settings, its
// Sections_clause, its Version_script or the expression constructors.
#ifndef QUARN_LINKER_SCRIPT_SCRIPT_PARSE_H
#define QUARN_LINKER_SCRIPT_SCRIPT_PARSE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "linker/core/options.h"
#include "linker/script/script-lexer.h"
#include "linker/script/script.h"

namespace quarn
{

class Expression;
class Script_settings;
class Link_command_line;
class Version_script;
class Memory_region;

// A string token: a view into the script text, valid for the parse.
struct Parser_string
{
  const char* value;
  size_t length;
};

// The header of an output section definition.
struct Parser_section_header
{
  Expression* address;
  int section_type;  // 0 none, 1 NOLOAD, 2 DSECT, 3 COPY, 4 INFO, 5 OVERLAY
  Expression* load_address;
  Expression* align;
  Expression* subalign;
  int constraint;    // 0 none, 1 ONLY_IF_RO, 2 ONLY_IF_RW, 3 SPECIAL
};

// The trailer: the fill and the segment names (owned; may be null).
struct Parser_section_trailer
{
  Expression* fill;
  std::vector<std::string>* phdrs;
};

// One section pattern of an input-section specification.
struct Parser_section_pattern
{
  Parser_string name;
  int sort;  // 0 none, 1 name, 2 alignment, 3 name+alignment, 4 alignment+name, 5 init priority
};

// Sort codes of section patterns.
enum Script_sort
{
  SORT_CODE_NONE = 0,
  SORT_CODE_BY_NAME = 1,
  SORT_CODE_BY_ALIGNMENT = 2,
  SORT_CODE_BY_NAME_ALIGNMENT = 3,
  SORT_CODE_BY_ALIGNMENT_NAME = 4,
  SORT_CODE_BY_INIT_PRIORITY = 5
};

// The section list of a specification while it is being read.
struct Parser_section_list
{
  std::vector<Parser_section_pattern> patterns;
  std::vector<Parser_string> exclusions;
};

// A whole input-section specification.
struct Parser_input_section_spec
{
  Parser_string file;
  bool file_sort;
  Parser_section_list* sections;  // null: every section of the file
};

// What follows a PHDRS entry's type.
struct Parser_phdr_info
{
  bool includes_filehdr;
  bool includes_phdrs;
  bool is_flags_valid;
  unsigned int flags;
  Expression* load_address;
};

class Script_parse_context
{
 public:
  // LEXER reads the text of the script NAME. CMDLINE is present only for
  // -T scripts and what they include; SETTINGS receives everything.
  Script_parse_context(const char* name, Script_lexer* lexer, Script_settings* settings,
                       Link_command_line* cmdline, const Positional_options& positional,
                       bool parsing_defsym, bool in_group, bool is_in_sysroot,
                       bool skip_on_incompatible_target);
  ~Script_parse_context();

  Script_parse_context(const Script_parse_context&) = delete;
  Script_parse_context& operator=(const Script_parse_context&) = delete;

  // Runs the parser: 0 accepted, 1 syntax error or aborted, 2 stack full.
  int parse();

  // The token source of the parser.
  int next_token(Parser_string* string_value, uint64_t* integer_value);

  // "%s:%d:%d: %s" at the last token read, as a counted error.
  void parse_error(const char* message);
  void parse_errorf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void parse_warningf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // The lexer-mode stack: PUSH keeps the current mode and switches.
  void push_lex_mode(Script_lexer::Mode mode);
  void pop_lex_mode();
  // VERSION { inside a linker script.
  void start_version_block();

  // NAME { TREE } PARENTS; — each parent must name an earlier version;
  // one that does not is reported and left out.
  void register_version_with_parents(Parser_string name, Version_tree* tree,
                                     Version_dependency_list* parents);

  // The version-script language stack.
  void push_language(Parser_string name);
  void pop_language();
  int language() const { return this->language_stack_.back(); }

  const char* name() const { return this->name_.c_str(); }
  Script_settings* settings() const { return this->settings_; }
  Version_script* version_script() const;
  Link_command_line* command_line() const { return this->cmdline_; }
  bool parsing_defsym() const { return this->parsing_defsym_; }
  bool found_incompatible_target() const { return this->found_incompatible_target_; }
  void clear_skip_on_incompatible_target() { this->skip_on_incompatible_target_ = false; }

  // File commands.
  void extern_name(Parser_string name);
  void parse_option_text(const char* option);
  void script_option(Parser_string option);
  void entry(Parser_string name);
  void search_dir(Parser_string directory);
  void set_target_format(Parser_string name);
  // False when the parse must stop (an incompatible target met during a
  // library search).
  bool check_output_format(Parser_string name);
  void include_file(Parser_string name, int start_token);

  // Inputs named by INPUT, GROUP and AS_NEEDED.
  void start_group();
  void end_group();
  void add_input_file(Parser_string name);
  void add_input_library(Parser_string name);
  void set_as_needed(bool value) { this->positional_.set_as_needed(value); }
  // The chain of scripts among the inputs that this one extends; every input
  // it names carries it.
  void set_script_chain(const Input_script_chain* chain) { this->script_chain_ = chain; }
  // The inputs collected, or null when the script named none.
  Input_spec_list* inputs() const { return this->inputs_.get(); }
  std::unique_ptr<Input_spec_list> release_inputs() { return std::move(this->inputs_); }

  // Assignments, assertions and expressions.
  void add_symbol_assignment(Parser_string name, Expression* value, bool provide,
                             bool hidden);
  // NAME op= VALUE.
  void add_compound_assignment(Parser_string name, Expression* (*op)(Expression*, Expression*),
                               Expression* value);
  void append_assertion(Expression* check, Parser_string message);
  // E, when it is no deeper than Expression::max_depth; else, after one
  // error per parse, a 0 in its place (E is freed).
  Expression* bounded(Expression* e);
  Expression* exp_string(Parser_string name);
  Expression* exp_constant(Parser_string name);
  Expression* exp_memory_origin(Parser_string name);
  Expression* exp_memory_length(Parser_string name);
  Expression* exp_data_segment_align(Expression* maxpage, Expression* commonpage);
  Expression* exp_data_segment_relro_end(Expression* offset, Expression* value);
  Expression* exp_segment_start(Parser_string name, Expression* value);

  // SECTIONS.
  void start_sections();
  void finish_sections();
  void start_output_section(Parser_string name, const Parser_section_header* header);
  void finish_output_section(Parser_section_trailer* trailer);
  void set_memory_region(Parser_string name, bool for_addresses);
  void add_data(int size, bool is_signed, Expression* value);
  void add_fill(Expression* value);
  void add_input_section(Parser_input_section_spec* spec, bool keep);
  int section_type_unsupported(const char* type_name, int code);

  // MEMORY and PHDRS.
  unsigned int memory_attributes(Parser_string letters, bool invert);
  void define_memory_region(Parser_string name, unsigned int attributes, Expression* origin,
                            Expression* length);
  unsigned int phdr_type(Parser_string name);
  void define_segment(Parser_string name, unsigned int type, Parser_phdr_info* info);

 private:
  void report(bool is_error, const char* message);

  std::string name_;
  Script_lexer* lexer_;
  Script_settings* settings_;
  Link_command_line* cmdline_;
  Positional_options positional_;
  bool parsing_defsym_;
  bool in_group_;
  bool is_in_sysroot_;
  bool skip_on_incompatible_target_;
  bool found_incompatible_target_;
  bool opened_group_ = false;
  bool reported_depth_ = false;
  const Input_script_chain* script_chain_ = nullptr;
  int lineno_;
  int charpos_;
  std::vector<Script_lexer::Mode> lex_mode_stack_;
  std::vector<int> language_stack_;
  std::unique_ptr<Input_spec_list> inputs_;
};

// Frees the parser's temporary records (used on the parser's error path).
void free_parser_section_list(Parser_section_list* list);
// Appends FROM to INTO and frees FROM.
Parser_section_list* merge_parser_section_lists(Parser_section_list* into,
                                                Parser_section_list* from);
void free_parser_phdr_info(Parser_phdr_info* info);

// Reads FILENAME and parses it from START_TOKEN in lexer mode MODE into
// SETTINGS; CMDLINE may be null (a script met among the inputs). Relative
// names are looked for in the current directory, then in the -L
// directories. False when it cannot be opened or does not parse.
bool read_script_file(const char* filename, Link_command_line* cmdline,
                      Script_settings* settings, int start_token, Script_lexer::Mode mode);

// Parses TEXT (LENGTH bytes followed by a NUL) named NAME; for tests and
// the readers. Returns the parser's result (0 accepted).
int parse_script_text(const char* name, const char* text, size_t length, int start_token,
                      Script_lexer::Mode mode, Script_settings* settings,
                      Link_command_line* cmdline);

} // namespace quarn

#endif // QUARN_LINKER_SCRIPT_SCRIPT_PARSE_H
