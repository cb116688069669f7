// Linker scripts, version scripts and dynamic lists: the settings they
// contribute to the link and the readers of the scripts named on the
// command line.
#ifndef QUARN_LINKER_SCRIPT_SCRIPT_H
#define QUARN_LINKER_SCRIPT_SCRIPT_H

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/glob-match.h"
#include "linker/script/script-sections.h"

namespace quarn
{

class Link_command_line;
class Expression;
class Global_symbol_table;
class Output_layout;
class Input_spec_list;
struct Input_script_chain;
class Program_segment;

// One pattern of a version node.
struct Version_expression
{
  Version_expression(const char* p, size_t n, int lang, bool exact)
    : pattern(p, n), language(lang), exact_match(exact), was_matched_by_symbol(false)
  { }

  enum Language { LANGUAGE_C = 0, LANGUAGE_CXX = 1, LANGUAGE_JAVA = 2 };

  std::string pattern;
  int language;
  // Quoted in the script: never a glob.
  bool exact_match;
  // Set when a lookup found a global match through this pattern.
  mutable bool was_matched_by_symbol;
};

typedef std::vector<Version_expression> Version_expression_list;
typedef std::vector<std::string> Version_dependency_list;

// One version node: its name (empty when anonymous) and its lists; any list
// may be null.
struct Version_tree
{
  std::string tag;
  const Version_expression_list* global = nullptr;
  const Version_expression_list* local = nullptr;
  const Version_dependency_list* dependencies = nullptr;
};

// The version nodes of --version-script files and VERSION blocks; a dynamic
// list is kept in one too.
class Version_script
{
 public:
  Version_script();
  ~Version_script();

  Version_script(const Version_script&) = delete;
  Version_script& operator=(const Version_script&) = delete;

  // Whether no version node was registered.
  bool empty() const { return this->version_trees_.empty(); }

  // Building, for the parser's actions. Everything stays owned here.
  Version_expression_list* new_expression_list();
  void append_pattern(Version_expression_list* list, const char* pattern, size_t length,
                      int language, bool exact_match);
  Version_dependency_list* new_dependency_list();
  void append_dependency(Version_dependency_list* list, const char* name, size_t length);
  Version_tree* new_version_tree(const Version_expression_list* global,
                                 const Version_expression_list* local);
  // Registers TREE under NAME (null or empty for an anonymous node).
  void register_version(const char* name, size_t length, Version_tree* tree,
                        const Version_dependency_list* dependencies);

  // Builds the exact-name lookup tables once; later calls do nothing.
  void prepare_lookup();

  bool is_prepared() const { return this->is_prepared_; }

  // Whether NAME matches a pattern; then *VERSION (if not null) gets the
  // node's version name and *IS_GLOBAL (if not null) whether the match was
  // global. Only after prepare_lookup.
  bool get_symbol_version(const char* name, std::string* version, bool* is_global) const;

  // The names of all version nodes, in script order.
  std::vector<std::string> version_names() const;

  // Whether a node named NAME (LENGTH bytes) is registered.
  bool has_version(const char* name, size_t length) const;

  // The versions that VERSION inherits from, in script order.
  std::vector<std::string> dependencies_of(const char* version) const;

  // Reports every exact global name that no symbol defines.
  void verify_named_symbols_defined(Global_symbol_table* symtab) const;

  // Frees every node, leaving an empty version script (-r ignores them).
  void release_contents();

  // The dump format of --debug=script.
  void print(FILE* stream) const;

 private:
  struct Exact_entry
  {
    const Version_tree* tree;
    bool is_global;
    const Version_expression* expression;
    const Version_tree* conflict;
  };

  struct Glob_entry
  {
    const Version_expression* expression;
    const Version_tree* tree;
    bool is_global;
    // The expression's pattern as written, a backslash in it an ordinary byte.
    Glob_pattern pattern;
  };

  typedef std::unordered_map<std::string, Exact_entry> Exact_table;

  void add_patterns(const Version_expression_list* list, const Version_tree* tree,
                    bool is_global);
  void add_exact(const std::string& text, const Version_expression* expression,
                 const Version_tree* tree, bool is_global);
  void print_expression_list(FILE* stream, const Version_expression_list* list) const;

  std::vector<std::unique_ptr<Version_expression_list>> expression_lists_;
  std::vector<std::unique_ptr<Version_dependency_list>> dependency_lists_;
  std::vector<std::unique_ptr<Version_tree>> owned_trees_;
  std::vector<const Version_tree*> version_trees_;
  std::unique_ptr<Exact_table> exact_[3];
  std::vector<Glob_entry> globs_;
  const Version_tree* default_tree_;
  bool default_is_global_;
  bool is_prepared_;
};

// What linker scripts, --defsym and dynamic lists contribute to the link.
class Script_settings
{
 public:
  Script_settings();
  ~Script_settings();

  Script_settings(const Script_settings&) = delete;
  Script_settings& operator=(const Script_settings&) = delete;

  Version_script& version_script() { return this->version_script_; }
  const Version_script& version_script() const { return this->version_script_; }

  Sections_clause& sections_clause() { return this->sections_clause_; }
  const Sections_clause& sections_clause() const { return this->sections_clause_; }

  // Whether a SECTIONS (or PHDRS) clause was read.
  bool saw_sections_clause() const { return this->sections_clause_.saw_sections_clause(); }
  bool saw_phdrs_clause() const { return this->sections_clause_.saw_phdrs_clause(); }

  // Names that script assignments define, and names that scripts use
  // without defining them.
  const std::unordered_set<std::string>& symbol_definitions() const
  { return this->symbol_definitions_; }
  const std::unordered_set<std::string>& symbol_references() const
  { return this->symbol_references_; }

  // Parser actions. The name "." makes a dot assignment. IN_SECTIONS
  // tells whether a SECTIONS block is open. Takes a reference to VALUE.
  void add_symbol_assignment(const char* name, size_t length, Expression* value, bool provide,
                             bool hidden, bool is_defsym);
  void append_assertion(Expression* check, const char* message, size_t length);
  void record_symbol_reference(const char* name, size_t length);

  // The assignments and assertions made outside SECTIONS, in order.
  const std::vector<std::unique_ptr<Script_symbol_assignment>>& symbol_assignments() const
  { return this->symbol_assignments_; }
  const std::vector<std::unique_ptr<Script_assertion>>& assertions() const
  { return this->assertions_; }

  // Whether an assignment outside SECTIONS names SYMBOL.
  bool has_assignment_to(const char* symbol) const;

  // Adds the name of every assigned symbol to NAMES.
  void collect_assigned_names(std::set<std::string>* names) const;

  // Marks the symbols that script expressions use as referenced.
  void mark_symbols_used_by_script(Global_symbol_table* symtab) const;

  // Creates the output sections that SECTIONS names.
  void create_declared_sections(Output_layout* layout);

  // Enters every symbol that a script assignment defines.
  void declare_script_symbols(Global_symbol_table* symtab);

  // Sets the assignments outside SECTIONS whose values are known now.
  void set_absolute_values(Global_symbol_table* symtab, const Output_layout* layout);

  // One address pass with SECTIONS: the absolute assignments, then the
  // SECTIONS walk. Returns the segment that holds the headers, or null.
  Program_segment* assign_section_addresses(Global_symbol_table* symtab, Output_layout* layout);

  // Final values of all assignments, then the assertions.
  void settle_symbol_values(Global_symbol_table* symtab, const Output_layout* layout);

  // Prints the parsed script (--debug=script).
  void dump(FILE* stream) const;

  // Keeps what must outlive the parse: the input lists that scripts among
  // the inputs named, the chains of scripts they were named through, and
  // option words applied for scripts.
  Input_spec_list* keep_input_list(std::unique_ptr<Input_spec_list> list);
  const Input_script_chain* keep_script_chain(const Input_script_chain& link);
  const char* keep_option_word(const std::string& word);

 private:
  Version_script version_script_;
  Sections_clause sections_clause_;
  std::vector<std::unique_ptr<Script_symbol_assignment>> symbol_assignments_;
  std::vector<std::unique_ptr<Script_assertion>> assertions_;
  std::unordered_set<std::string> symbol_definitions_;
  std::unordered_set<std::string> symbol_references_;
  std::vector<std::unique_ptr<Input_spec_list>> input_lists_;
  std::vector<std::unique_ptr<Input_script_chain>> script_chains_;
  std::vector<std::unique_ptr<std::string>> option_words_;
};

// Reads the linker script FILENAME (-T) into the command line's settings;
// false when it cannot be read or parsed.
bool load_linker_script_file(const char* filename, Link_command_line* cmdline);

// Reads the version script FILENAME into the command line's settings.
bool load_version_script_file(const char* filename, Link_command_line* cmdline);

// Reads the dynamic list FILENAME into SETTINGS (the options' own).
bool load_dynamic_list_file(const char* filename, Link_command_line* cmdline,
                            Script_settings* settings);

// Parses SYMBOL=EXPRESSION (--defsym) into SETTINGS; true when it parsed.
bool define_symbol(Script_settings* settings, const char* definition);

} // namespace quarn

#endif // QUARN_LINKER_SCRIPT_SCRIPT_H
