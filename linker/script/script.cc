// Version scripts: building, lookup and printing.
#include "linker/script/script.h"

#include <cstdlib>

#include "demangle.h"
#include "linker/core/errors.h"
#include "linker/symbols/symtab.h"

#include "linker/core/quarn.h"

namespace quarn
{

Version_script::Version_script()
  : default_tree_(nullptr), default_is_global_(false), is_prepared_(false)
{ }

Version_script::~Version_script() = default;

Version_expression_list*
Version_script::new_expression_list()
{
  // Lists are heap-allocated and owned here, so pointers handed to the parser stay valid as more
  // lists are added, until release_contents.
  this->expression_lists_.emplace_back(new Version_expression_list);
  return this->expression_lists_.back().get();
}

void
Version_script::append_pattern(Version_expression_list* list, const char* pattern,
                               size_t length, int language, bool exact_match)
{
  list->emplace_back(pattern, length, language, exact_match);
}

Version_dependency_list*
Version_script::new_dependency_list()
{
  this->dependency_lists_.emplace_back(new Version_dependency_list);
  return this->dependency_lists_.back().get();
}

void
Version_script::append_dependency(Version_dependency_list* list, const char* name,
                                  size_t length)
{
  list->emplace_back(name, length);
}

Version_tree*
Version_script::new_version_tree(const Version_expression_list* global,
                                 const Version_expression_list* local)
{
  // owned_trees_ only keeps the tree alive. The tree takes part in lookup and printing only after
  // register_version adds it to version_trees_.
  this->owned_trees_.emplace_back(new Version_tree);
  Version_tree* tree = this->owned_trees_.back().get();
  tree->global = global;
  tree->local = local;
  return tree;
}

void
Version_script::register_version(const char* name, size_t length, Version_tree* tree,
                                 const Version_dependency_list* dependencies)
{
  quarn_assert(tree != nullptr);
  // A null NAME leaves the tag empty, which marks the node as anonymous.
  if (name != nullptr)
    tree->tag.assign(name, length);
  tree->dependencies = dependencies;
  this->version_trees_.push_back(tree);
}

void
Version_script::add_exact(const std::string& text, const Version_expression* expression,
                          const Version_tree* tree, bool is_global)
{
  // There is one exact table per language (0 to 2), created the first time a pattern of that
  // language is added.
  std::unique_ptr<Exact_table>& table = this->exact_[expression->language];
  if (!table)
    table.reset(new Exact_table);
  // The first entry for a text is kept. A duplicate in a differently named version is recorded as
  // a conflict, and only the first such version is remembered. The same version with a different
  // global/local scope is an error. The same version with the same scope is ignored.
  auto ins = table->emplace(text, Exact_entry{ tree, is_global, expression, nullptr });
  if (ins.second)
    return;
  Exact_entry& old = ins.first->second;
  if (old.tree->tag != tree->tag)
    {
      // The first version named wins; the lookup warns about the other.
      if (old.conflict == nullptr)
        old.conflict = tree;
    }
  else if (old.is_global != is_global)
    report_error("'%s' appears as both a global and a local symbol for version '%s' in script",
                 text.c_str(), tree->tag.c_str());
}

void
Version_script::add_patterns(const Version_expression_list* list, const Version_tree* tree,
                             bool is_global)
{
  if (list == nullptr)
    return;
  for (const Version_expression& e : *list)
    {
      // "*" becomes the fallback used when nothing else matches, never a glob entry. A later "*"
      // replaces an earlier one; it warns when the versions differ and is an error within one
      // version when the scopes differ.
      if (e.pattern == "*")
        {
          if (this->default_tree_ != nullptr)
            {
              if (this->default_tree_->tag != tree->tag)
                report_warning("wildcard match appears in both version '%s' and '%s' in script",
                               this->default_tree_->tag.c_str(), tree->tag.c_str());
              else if (this->default_is_global_ != is_global)
                report_error("wildcard match appears as both global and local "
                             "in version '%s' in script",
                             tree->tag.c_str());
            }
          this->default_tree_ = tree;
          this->default_is_global_ = is_global;
          continue;
        }

      // A backslash quotes the next character; unquoted *, ? and [ make
      // the pattern a glob.
      std::string text;
      text.reserve(e.pattern.size());
      bool is_glob = false;
      // A backslash followed by a character yields that character literally, so a\*b gives the
      // text a*b with is_glob false and is looked up exactly. A trailing backslash is kept as an
      // ordinary character.
      for (size_t i = 0; i < e.pattern.size(); ++i)
        {
          char c = e.pattern[i];
          if (c == '\\' && i + 1 < e.pattern.size())
            {
              text += e.pattern[++i];
              continue;
            }
          if (c == '*' || c == '?' || c == '[')
            is_glob = true;
          text += c;
        }
      // Quoted patterns are looked up as written, backslashes included; unquoted patterns without
      // glob characters use the unescaped text. Globs keep the original pattern, with backslash as
      // an ordinary byte.
      if (e.exact_match || !is_glob)
        this->add_exact(e.exact_match ? e.pattern : text, &e, tree, is_global);
      else
        this->globs_.push_back(
          Glob_entry{ &e, tree, is_global, Glob_pattern(e.pattern.c_str(), Glob_backslash::literal) });
    }
}

void
Version_script::prepare_lookup()
{
  // Later calls return at once, so patterns are never added twice.
  if (this->is_prepared_)
    return;
  for (const Version_tree* tree : this->version_trees_)
    {
      // Each tree's locals are added before its globals, and trees are added in script order. That
      // order decides the winner: the first entry wins for an exact name, the last for "*" and for
      // globs.
      this->add_patterns(tree->local, tree, false);
      this->add_patterns(tree->global, tree, true);
    }
  this->is_prepared_ = true;
}

namespace
{

// NAME as a pattern of LANGUAGE sees it, or false when it does not
// demangle in that language.
bool
name_for_language(const char* name, int language, std::string* out)
{
  // C patterns see the raw name. C++ and Java patterns see the demangled form, and a name that
  // fails to demangle cannot match them.
  if (language == Version_expression::LANGUAGE_C)
    {
      *out = name;
      return true;
    }
  int options = DEMANGLE_PARAMS;
  if (language == Version_expression::LANGUAGE_JAVA)
    options |= DEMANGLE_JAVA;
  // cplus_demangle returns a malloc'd string, hence the free after it is copied.
  char* demangled = cplus_demangle(name, options);
  if (demangled == nullptr)
    return false;
  *out = demangled;
  free(demangled);
  return true;
}

} // anonymous namespace

bool
Version_script::get_symbol_version(const char* name, std::string* version,
                                   bool* is_global) const
{
  quarn_assert(this->is_prepared_);

  // Each language's form of NAME, computed at most once.
  std::string forms[3];
  bool have_form[3] = { false, false, false };
  bool tried_form[3] = { false, false, false };
  auto form = [&](int language) -> const std::string* {
    if (!tried_form[language])
      {
        tried_form[language] = true;
        have_form[language] = name_for_language(name, language, &forms[language]);
      }
    return have_form[language] ? &forms[language] : nullptr;
  };

  // Exact tables are tried in language order C, C++, Java, and the first hit returns. An exact
  // match therefore always beats every glob and "*".
  for (int language = 0; language < 3; ++language)
    {
      if (!this->exact_[language])
        continue;
      const std::string* text = form(language);
      if (text == nullptr)
        continue;
      auto p = this->exact_[language]->find(*text);
      if (p == this->exact_[language]->end())
        continue;
      const Exact_entry& entry = p->second;
      if (entry.conflict != nullptr)
        report_warning("using '%s' as version for '%s' which is also named in version '%s' "
                       "in script",
                       entry.tree->tag.c_str(), name, entry.conflict->tag.c_str());
      if (version != nullptr)
        *version = entry.tree->tag;
      if (is_global != nullptr)
        *is_global = entry.is_global;
      // Only a global exact match marks its expression; verify_named_symbols_defined then skips
      // that expression. Glob matches never mark anything.
      if (entry.is_global)
        entry.expression->was_matched_by_symbol = true;
      return true;
    }

  // Later globs win.
  for (auto p = this->globs_.rbegin(); p != this->globs_.rend(); ++p)
    {
      const std::string* text = form(p->expression->language);
      if (text == nullptr)
        continue;
      if (p->pattern.matches(text->c_str()))
        {
          if (version != nullptr)
            *version = p->tree->tag;
          if (is_global != nullptr)
            *is_global = p->is_global;
          return true;
        }
    }

  // The "*" fallback applies only when no exact name and no glob matched.
  if (this->default_tree_ != nullptr)
    {
      if (version != nullptr)
        *version = this->default_tree_->tag;
      if (is_global != nullptr)
        *is_global = this->default_is_global_;
      return true;
    }
  return false;
}

std::vector<std::string>
Version_script::version_names() const
{
  std::vector<std::string> names;
  for (const Version_tree* tree : this->version_trees_)
    if (!tree->tag.empty())
      names.push_back(tree->tag);
  return names;
}

bool
Version_script::has_version(const char* name, size_t length) const
{
  for (const Version_tree* tree : this->version_trees_)
    if (tree->tag.size() == length && tree->tag.compare(0, length, name, length) == 0)
      return true;
  return false;
}

std::vector<std::string>
Version_script::dependencies_of(const char* version) const
{
  for (const Version_tree* tree : this->version_trees_)
    if (tree->tag == version)
      {
        // The first tree with that tag answers. An unknown version, or a tree with no dependency
        // list, gives an empty vector.
        if (tree->dependencies == nullptr)
          return std::vector<std::string>();
        return *tree->dependencies;
      }
  return std::vector<std::string>();
}

void
Version_script::verify_named_symbols_defined(Global_symbol_table* symtab) const
{
  for (const Version_tree* tree : this->version_trees_)
    {
      if (tree->global == nullptr)
        continue;
      for (const Version_expression& e : *tree->global)
        {
          // Skipped: expressions a lookup already matched as global, C++ and Java patterns, and
          // unquoted globs. Quoted names are checked even when they contain glob characters.
          if (e.was_matched_by_symbol || e.language != Version_expression::LANGUAGE_C)
            continue;
          if (!e.exact_match && e.pattern.find_first_of("*?[") != std::string::npos)
            continue;
          if (symtab->find_symbol(e.pattern.c_str(), tree->tag.c_str()) == nullptr)
            report_error("version script assignment of %s to symbol %s failed: "
                         "symbol not defined",
                         tree->tag.c_str(), e.pattern.c_str());
        }
    }
}

void
Version_script::release_contents()
{
  // Every owned list and tree is freed, along with the lookup tables and globs that point into
  // them, so no pointer into the freed nodes remains here.
  this->expression_lists_.clear();
  this->dependency_lists_.clear();
  this->owned_trees_.clear();
  this->version_trees_.clear();
  for (auto& table : this->exact_)
    table.reset();
  this->globs_.clear();
  this->default_tree_ = nullptr;
  this->default_is_global_ = false;
}

void
Version_script::print_expression_list(FILE* stream, const Version_expression_list* list) const
{
  // extern "C++" and extern "Java" blocks are opened only when the language changes between
  // consecutive patterns, and the open block is closed at the next change or after the last
  // pattern.
  int language = Version_expression::LANGUAGE_C;
  for (const Version_expression& e : *list)
    {
      if (e.language != language)
        {
          if (language != Version_expression::LANGUAGE_C)
            fputs("      }\n", stream);
          if (e.language == Version_expression::LANGUAGE_CXX)
            fputs("      extern \"C++\" {\n", stream);
          else if (e.language == Version_expression::LANGUAGE_JAVA)
            fputs("      extern \"Java\" {\n", stream);
          language = e.language;
        }
      const char* indent = language == Version_expression::LANGUAGE_C ? "      " : "        ";
      // Quoted (exact) patterns are printed inside quotes again, so a dump can be read back with
      // the same meaning.
      if (e.exact_match)
        fprintf(stream, "%s\"%s\";\n", indent, e.pattern.c_str());
      else
        fprintf(stream, "%s%s;\n", indent, e.pattern.c_str());
    }
  if (language != Version_expression::LANGUAGE_C)
    fputs("      }\n", stream);
}

void
Version_script::print(FILE* stream) const
{
  if (this->version_trees_.empty())
    return;
  fputs("VERSION {", stream);
  for (const Version_tree* tree : this->version_trees_)
    {
      if (tree->tag.empty())
        fputs("  {\n", stream);
      else
        fprintf(stream, "  %s {\n", tree->tag.c_str());
      if (tree->global != nullptr)
        {
          fputs("    global :\n", stream);
          this->print_expression_list(stream, tree->global);
        }
      if (tree->local != nullptr)
        {
          fputs("    local :\n", stream);
          this->print_expression_list(stream, tree->local);
        }
      fputs("  }", stream);
      // Dependency names are printed after the node's closing brace and before the terminating
      // semicolon, one per line.
      if (tree->dependencies != nullptr)
        {
          const Version_dependency_list& deps = *tree->dependencies;
          for (size_t i = 0; i < deps.size(); ++i)
            {
              fprintf(stream, "    %s", deps[i].c_str());
              if (i + 1 < deps.size())
                fputs("\n", stream);
            }
        }
      fputs(";\n", stream);
    }
  fputs("}\n", stream);
}

} // namespace quarn
