// Version patterns and nodes, the dynamic list, symbol matching and
// script features.
#include "scriptlinker/versions.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/alloc.h"
#include "common/glob-match.h"
#include "demangle.h"
#include "scriptlinker/emulation.h"
#include "scriptlinker/messages.h"
#include "scriptlinker/settings.h"

namespace quarn::kestrin
{

// Builds the symbol-version patterns and nodes of version scripts and the dynamic list, and
// matches symbols against them. lang_new_version_pattern sorts each pattern into literal or glob
// and gives it a language mask. lang_register_version_node finishes a node's global and local sets
// through lang_finish_patterns, which moves literals into a hash table keyed by text and leaves
// globs on remaining, then appends the node to link_info.version_list. lang_version_match reads
// that finished form, the table first and then the globs. Here sane_expressions is set by
// lang_script_feature and cleared by versions_reset.
bool sane_expressions;

struct pattern_table {
  std::unordered_map<std::string, std::vector<version_pattern*>> entries;
};

namespace
{
unsigned named_nodes;

// True at the first unescaped ?, * or [; a backslash hides the character after it, so "a\*b" has
// none and "a*b" has one, and a backslash at the very end counts as ordinary.
bool has_glob(const char* text)
{
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\\' && p[1] != '\0') {
      ++p;
      continue;
    }
    if (*p == '?' || *p == '*' || *p == '[')
      return true;
  }
  return false;
}

// Drops each escaping backslash and keeps what it escapes, so "a\*b" becomes "a*b"; the result
// never grows, so the xstrdup copy is large enough.
char* unescape(const char* text)
{
  char* out = xstrdup(text);
  char* w = out;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\\' && p[1] != '\0')
      ++p;
    *w++ = *p;
  }
  *w = '\0';
  return out;
}

// Reports a duplicate when other holds the same text with the same language mask: literals are
// looked up in other's table, other patterns compared with other's remaining chain. Every path
// returns false; only the error matters.
bool patterns_clash(const version_pattern* p, const version_pattern_set* other)
{
  if (p->literal) {
    if (other->table == nullptr)
      return false;
    auto it = other->table->entries.find(p->pattern);
    if (it == other->table->entries.end())
      return false;
    for (version_pattern* q : it->second)
      if (q->mask == p->mask)
        msg_error(_("%X%P: duplicate expression `%s' in version information\n"), p->pattern);
    return false;
  }
  for (version_pattern* q = other->remaining; q != nullptr; q = q->next)
    if (q->pattern != nullptr && p->pattern != nullptr && strcmp(q->pattern, p->pattern) == 0 &&
        q->mask == p->mask)
      msg_error(_("%X%P: duplicate expression `%s' in version information\n"), p->pattern);
  return false;
}

void check_against(const version_pattern_set* mine, const version_pattern_set* other)
{
  for (version_pattern* p = mine->list; p != nullptr; p = p->next)
    patterns_clash(p, other);
}

} // namespace

// With literal set, text is stored as given and is literal unless null. Otherwise a text with an
// unescaped glob character stays a glob, and one without becomes a literal unescaped copy, so
// "foo\_bar" is stored as "foo_bar". Unknown languages are reported and treated as C.
version_pattern* lang_new_version_pattern(version_pattern* next, const char* text, const char* language,
                                          bool literal)
{
  auto* p = static_cast<version_pattern*>(xcalloc(1, sizeof(version_pattern)));
  p->next = next;
  if (literal) {
    p->literal = text != nullptr;
    p->pattern = text;
  } else if (text != nullptr && has_glob(text)) {
    p->literal = false;
    p->pattern = text;
  } else if (text != nullptr) {
    p->literal = true;
    p->pattern = unescape(text);
  }
  if (language == nullptr || strcasecmp(language, "C") == 0)
    p->mask = lang_c;
  else if (strcasecmp(language, "C++") == 0)
    p->mask = lang_cplus;
  else if (strcasecmp(language, "Java") == 0)
    p->mask = lang_java;
  else {
    msg_error(_("%X%P: unknown language `%s' in version information\n"), language);
    p->mask = lang_c;
  }
  return emulation_new_version_pattern(p);
}

version_node* lang_new_version_node(version_pattern* globals, version_pattern* locals)
{
  auto* n = static_cast<version_node*>(xcalloc(1, sizeof(version_node)));
  n->globals.list = globals;
  n->locals.list = locals;
  n->name_indx = ~0u;
  return n;
}

// One pass: globs move to remaining in their order, literals are bucketed by text, and a literal
// repeating both text and mask is freed. Only the first literal of each text stays on list,
// followed by remaining; e.g. foo(C), b*(C), foo(C++), foo(C) gives list foo(C), b*(C), table
// foo:[C, C++], last foo freed.
void lang_finish_patterns(version_pattern_set* set)
{
  set->mask = 0;
  size_t literals = 0;
  for (version_pattern* p = set->list; p != nullptr; p = p->next) {
    set->mask |= p->mask;
    if (p->literal)
      ++literals;
  }
  set->remaining = nullptr;
  if (literals == 0) {
    set->remaining = set->list;
    return;
  }
  set->table = new pattern_table;
  set->table->entries.reserve(literals * 2);
  version_pattern* kept = nullptr;
  version_pattern** kept_tail = &kept;
  version_pattern** remaining_tail = &set->remaining;
  for (version_pattern* p = set->list; p != nullptr;) {
    version_pattern* next = p->next;
    // Cleared so the last pattern put on either chain ends it before the chains are stitched
    // together.
    p->next = nullptr;
    if (!p->literal) {
      *remaining_tail = p;
      remaining_tail = &p->next;
    } else {
      std::vector<version_pattern*>& same = set->table->entries[p->pattern];
      bool duplicate = false;
      for (version_pattern* q : same)
        duplicate |= q->mask == p->mask;
      if (duplicate) {
        free(p);
      } else {
        if (same.empty()) {
          *kept_tail = p;
          kept_tail = &p->next;
        }
        same.push_back(p);
      }
    }
    p = next;
  }
  *kept_tail = set->remaining;
  set->list = kept;
}

void lang_register_version_node(const char* name, version_node* node, version_dependency* deps)
{
  // A null name means the anonymous tag, which excludes all others: once any node exists, an
  // anonymous one, or any after an anonymous first, is reported and node freed unregistered. A
  // repeated name is reported but still registered.
  if (name == nullptr)
    name = "";
  version_node* first = link_info.version_list;
  if (first != nullptr && (*name == '\0' || *first->name == '\0')) {
    msg_error(_("%X%P: anonymous version tag cannot be combined with other version tags\n"));
    free(node);
    return;
  }
  for (version_node* t = first; t != nullptr; t = t->next)
    if (strcmp(t->name, name) == 0)
      msg_error(_("%X%P: duplicate version tag `%s'\n"), name);
  lang_finish_patterns(&node->globals);
  lang_finish_patterns(&node->locals);
  for (version_node* t = first; t != nullptr; t = t->next) {
    check_against(&node->globals, &t->locals);
    check_against(&node->locals, &t->globals);
  }
  node->deps = deps;
  node->name = name;
  // Named nodes are numbered 1, 2, 3 in registration order, the anonymous one gets 0, and the tail
  // append keeps version_list in that order.
  node->vernum = *name != '\0' ? ++named_nodes : 0;
  version_node** tail = &link_info.version_list;
  while (*tail != nullptr)
    tail = &(*tail)->next;
  *tail = node;
}

// Prepends to list and binds the first node of that name already registered; an unknown name is
// reported and the entry returned with a null node.
version_dependency* lang_add_version_dependency(version_dependency* list, const char* name)
{
  auto* d = static_cast<version_dependency*>(xmalloc(sizeof(version_dependency)));
  d->next = list;
  d->node = nullptr;
  for (version_node* t = link_info.version_list; t != nullptr; t = t->next)
    if (strcmp(t->name, name) == 0) {
      d->node = t;
      break;
    }
  if (d->node == nullptr)
    msg_error(_("%X%P: unable to find version dependency `%s'\n"), name);
  return d;
}

// Creates the zeroed dyn_list on first use, even for a null chain, then puts the whole chain in
// front of head.list, keeping its order; lang_finish_patterns is not run here.
void dynamic_list_append(version_pattern* patterns)
{
  if (link_info.dyn_list == nullptr)
    link_info.dyn_list = static_cast<dynamic_list*>(xcalloc(1, sizeof(dynamic_list)));
  if (patterns == nullptr)
    return;
  version_pattern* last = patterns;
  while (last->next != nullptr)
    last = last->next;
  last->next = link_info.dyn_list->head.list;
  link_info.dyn_list->head.list = patterns;
}

void dynamic_list_add_cpp_typeinfo()
{
  version_pattern* p = lang_new_version_pattern(nullptr, "typeinfo name for*", "C++", false);
  p = lang_new_version_pattern(p, "typeinfo for*", "C++", false);
  dynamic_list_append(p);
}

void dynamic_list_add_cpp_new()
{
  version_pattern* p = lang_new_version_pattern(nullptr, "operator new*", "C++", false);
  p = lang_new_version_pattern(p, "operator delete*", "C++", false);
  dynamic_list_append(p);
}

// Finds the next match after previous, so passing each result back walks all matches. Only
// languages in the set's mask are demangled; C, and any failed demangling, uses the raw symbol.
// Each demangled string is freed before returning.
version_pattern* lang_version_match(version_pattern_set* set, version_pattern* previous, const char* symbol)
{
  char* c_form = nullptr;
  char* cxx_form = nullptr;
  char* java_form = nullptr;
  if (set->mask & lang_cplus)
    cxx_form = cplus_demangle(symbol, DEMANGLE_PARAMS | DEMANGLE_QUALIFIERS);
  if (set->mask & lang_java)
    java_form = cplus_demangle(symbol, DEMANGLE_JAVA);
  auto form = [&](int mask) -> const char* {
    char* f = mask == lang_cplus ? cxx_form : mask == lang_java ? java_form : c_form;
    return f != nullptr ? f : symbol;
  };
  version_pattern* result = nullptr;
  // The table is tried only at the start or after a literal, continuing with languages after
  // previous's. E.g. with literal foo(C) and glob f*(C), the first call on foo returns foo;
  // passing it back skips to the glob scan and returns f*.
  if (set->table != nullptr && (previous == nullptr || previous->literal)) {
    static const int order[] = {lang_c, lang_cplus, lang_java};
    int start = 0;
    if (previous != nullptr)
      start = previous->mask == lang_c ? 1 : previous->mask == lang_cplus ? 2 : 3;
    for (int i = start; i < 3 && result == nullptr; ++i) {
      if (!(set->mask & order[i]))
        continue;
      auto it = set->table->entries.find(form(order[i]));
      if (it == set->table->entries.end())
        continue;
      for (version_pattern* p : it->second)
        if (p->mask == order[i]) {
          result = p;
          break;
        }
    }
  }
  if (result == nullptr) {
    version_pattern* p = previous == nullptr || previous->literal ? set->remaining : previous->next;
    for (; p != nullptr; p = p->next) {
      if (p->pattern == nullptr)
        continue;
      if (strcmp(p->pattern, "*") == 0 || quarn::glob_match(p->pattern, form(p->mask))) {
        result = p;
        break;
      }
    }
  }
  free(c_form);
  free(cxx_form);
  free(java_form);
  return result;
}

// Splits at commas, spaces, tabs and newlines, skipping empty pieces; only SANE_EXPR, in any case,
// is known, so "sane_expr, foo" sets the flag and reports foo.
void lang_script_feature(const char* text)
{
  std::string words(text);
  size_t i = 0;
  while (i < words.size()) {
    size_t j = words.find_first_of(", \t\n", i);
    if (j == std::string::npos)
      j = words.size();
    if (j > i) {
      std::string word = words.substr(i, j - i);
      if (strcasecmp(word.c_str(), "SANE_EXPR") == 0)
        sane_expressions = true;
      else
        msg_error(_("%X%P: unknown feature `%s'\n"), word.c_str());
    }
    i = j + 1;
  }
}

void versions_reset()
{
  link_info.version_list = nullptr;
  link_info.dyn_list = nullptr;
  named_nodes = 0;
  sane_expressions = false;
}

} // namespace quarn::kestrin
