// Version scripts, dynamic lists and KESTRIN_FEATURE.
#ifndef QUARN_SCRIPTLINKER_VERSIONS_H
#define QUARN_SCRIPTLINKER_VERSIONS_H

namespace quarn::kestrin
{

// Declares the data of version scripts and dynamic lists. A version_pattern carries its text,
// whether it is literal, and one version_language bit; 1, 2 and 4 are distinct bits so a
// version_pattern_set can OR them into its mask. A set keeps list, the remaining glob patterns and
// a pattern_table declared here only by name, all filled by lang_finish_patterns. A version_node
// pairs global and local sets with its name, number and dependencies, and dynamic_list wraps one
// set, which is finished before lang_version_match reads it.
enum version_language { lang_c = 1, lang_cplus = 2, lang_java = 4 };

struct version_pattern {
  version_pattern* next;
  const char* pattern;
  bool literal;
  bool symver;
  bool script;
  int mask;
};

struct pattern_table;

struct version_pattern_set {
  version_pattern* list;
  version_pattern* remaining;
  pattern_table* table;
  int mask;
};

struct version_dependency;

struct version_node {
  version_node* next;
  const char* name;
  unsigned vernum;
  version_pattern_set globals;
  version_pattern_set locals;
  version_dependency* deps;
  unsigned name_indx;
};

struct version_dependency {
  version_dependency* next;
  version_node* node;
};

struct dynamic_list {
  version_pattern_set head;
};

version_pattern* lang_new_version_pattern(version_pattern* next, const char* text, const char* language,
                                          bool literal);
version_node* lang_new_version_node(version_pattern* globals, version_pattern* locals);
void lang_register_version_node(const char* name, version_node* node, version_dependency* deps);
version_dependency* lang_add_version_dependency(version_dependency* list, const char* name);
void dynamic_list_append(version_pattern* patterns);
void dynamic_list_add_cpp_typeinfo();
void dynamic_list_add_cpp_new();
void lang_finish_patterns(version_pattern_set* set);
version_pattern* lang_version_match(version_pattern_set* set, version_pattern* previous,
                                    const char* symbol);
void lang_script_feature(const char* text);
// Forgets every node and the dynamic list (tests use it between cases).
void versions_reset();

extern bool sane_expressions;

} // namespace quarn::kestrin

#endif // QUARN_SCRIPTLINKER_VERSIONS_H
