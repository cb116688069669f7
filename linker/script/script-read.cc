// Reading script texts: the parse context behind the grammar's actions,
// the readers of -T, --version-script, --dynamic-list, --defsym and
// INCLUDE, and scripts met among the inputs.
#include "linker/script/script-parse.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "linker/core/dirsearch.h"
#include "linker/core/errors.h"
#include "linker/core/inputfile.h"
#include "linker/core/options.h"
#include "linker/core/output-guard.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/core/workqueue.h"
#include "linker/incremental/incremental.h"
#include "linker/input/readsyms.h"
#include "linker/layout/layout.h"
#include "linker/reloc/target-select.h"
#include "linker/script/expression.h"
#include "linker/script/script-input.h"
#include "linker/script/script.h"

namespace quarn
{

// Script_parse_context.

Script_parse_context::Script_parse_context(const char* name, Script_lexer* lexer,
                                           Script_settings* settings,
                                           Link_command_line* cmdline,
                                           const Positional_options& positional,
                                           bool parsing_defsym, bool in_group,
                                           bool is_in_sysroot,
                                           bool skip_on_incompatible_target)
  : name_(name), lexer_(lexer), settings_(settings), cmdline_(cmdline),
    positional_(positional), parsing_defsym_(parsing_defsym), in_group_(in_group),
    is_in_sysroot_(is_in_sysroot), skip_on_incompatible_target_(skip_on_incompatible_target),
    found_incompatible_target_(false), lineno_(0), charpos_(0), lex_mode_stack_(),
    language_stack_(), inputs_()
{
  // Both stacks start with one entry, so back() is always valid. pop_language refuses to remove
  // the base language.
  this->lex_mode_stack_.push_back(lexer->mode());
  this->language_stack_.push_back(Version_expression::LANGUAGE_C);
}

Script_parse_context::~Script_parse_context() = default;

Version_script*
Script_parse_context::version_script() const
{
  // The context owns none of the settings; it only forwards to them.
  return &this->settings_->version_script();
}

int
Script_parse_context::next_token(Parser_string* string_value, uint64_t* integer_value)
{
  const Script_token* token = this->lexer_->scan_token();
  // Line and column are taken from every token, so each message refers to the last token read, not
  // to where the grammar detects the problem.
  this->lineno_ = token->line();
  this->charpos_ = token->column();
  switch (token->kind())
    {
    case Script_token::TOKEN_INVALID:
      this->parse_error("invalid character");
      // The parser takes 0 as end of input, so an invalid character stops the parse right after
      // its message.
      return 0;
    case Script_token::TOKEN_EOF:
      return 0;
    case Script_token::TOKEN_STRING:
      {
        // A name that spells a keyword of the mode on top of the mode stack becomes that keyword's
        // terminal; any other name keeps its view into the text.
        int keyword = Script_lexer::keyword_token(this->lex_mode_stack_.back(), token->value(),
                                                  token->value_length());
        if (keyword != 0)
          return keyword;
        string_value->value = token->value();
        string_value->length = token->value_length();
        return SCRIPT_STRING;
      }
    case Script_token::TOKEN_QUOTED_STRING:
      string_value->value = token->value();
      string_value->length = token->value_length();
      return SCRIPT_QUOTED_STRING;
    case Script_token::TOKEN_INTEGER:
      *integer_value = Script_lexer::integer_value(token);
      return SCRIPT_INTEGER;
    case Script_token::TOKEN_OPERATOR:
      // A single-character operator's terminal is the character itself; longer operators use the
      // SCRIPT_ terminals.
      return token->opcode();
    }
  return 0;
}

void
Script_parse_context::report(bool is_error, const char* message)
{
  // Both kinds share the "name:line:column: message" prefix.
  if (is_error)
    report_error("%s:%d:%d: %s", this->name_.c_str(), this->lineno_, this->charpos_, message);
  else
    report_warning("%s:%d:%d: %s", this->name_.c_str(), this->lineno_, this->charpos_,
                   message);
}

void
Script_parse_context::parse_error(const char* message)
{
  this->report(true, message);
}

void
Script_parse_context::parse_errorf(const char* format, ...)
{
  // Longer messages are cut at 1023 bytes; vsnprintf always terminates the buffer.
  char buffer[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  this->report(true, buffer);
}

void
Script_parse_context::parse_warningf(const char* format, ...)
{
  char buffer[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  this->report(false, buffer);
}

void
Script_parse_context::push_lex_mode(Script_lexer::Mode mode)
{
  // The mode in force before the switch is saved, so pop_lex_mode can restore it.
  this->lex_mode_stack_.push_back(this->lexer_->mode());
  this->lexer_->set_mode(mode);
}

void
Script_parse_context::pop_lex_mode()
{
  quarn_assert(!this->lex_mode_stack_.empty());
  this->lexer_->set_mode(this->lex_mode_stack_.back());
  this->lex_mode_stack_.pop_back();
}

void
Script_parse_context::start_version_block()
{
  // The error is reported but the mode is still switched, so the rest of the block parses and pops
  // normally.
  if (this->settings_->version_script().is_prepared())
    this->parse_error("invalid use of VERSION in input file");
  this->push_lex_mode(Script_lexer::VERSION_SCRIPT);
}

void
Script_parse_context::register_version_with_parents(Parser_string name, Version_tree* tree,
                                                    Version_dependency_list* parents)
{
  Version_script* script = this->version_script();
  // Checks each parent in turn, erasing the undefined ones in place.
  for (auto p = parents->begin(); p != parents->end();)
    {
      if (script->has_version(p->data(), p->size()))
        {
          ++p;
          continue;
        }
      this->parse_errorf("version '%.*s' depends on undefined version '%s'",
                         static_cast<int>(name.length), name.value, p->c_str());
      // erase returns the next element, so the loop neither skips nor revisits one.
      p = parents->erase(p);
    }
  // The version is registered even when parents were dropped, so later versions may still depend
  // on it.
  script->register_version(name.value, name.length, tree, parents);
}

void
Script_parse_context::push_language(Parser_string name)
{
  std::string n(name.value, name.length);
  int language = Version_expression::LANGUAGE_C;
  // An empty name and "C" both select C.
  if (n.empty() || n == "C")
    language = Version_expression::LANGUAGE_C;
  else if (n == "C++")
    language = Version_expression::LANGUAGE_CXX;
  else if (n == "Java")
    language = Version_expression::LANGUAGE_JAVA;
  else
    this->parse_errorf("unrecognized version script language '%s'", n.c_str());
  // An unknown language is reported and C is pushed anyway, keeping pushes and pops balanced.
  this->language_stack_.push_back(language);
}

void
Script_parse_context::pop_language()
{
  // The base entry pushed by the constructor must stay.
  quarn_assert(this->language_stack_.size() > 1);
  this->language_stack_.pop_back();
}

// File commands.

void
Script_parse_context::extern_name(Parser_string name)
{
  this->settings_->record_symbol_reference(name.value, name.length);
}

void
Script_parse_context::parse_option_text(const char* option)
{
  // OPTION takes effect only in a -T script or something it includes, the cases with a command
  // line; elsewhere it is only a warning.
  if (this->cmdline_ != nullptr)
    this->cmdline_->process_script_option(this->settings_->keep_option_word(option));
  else
    this->parse_warningf("ignoring command OPTION; OPTION is only valid for scripts "
                         "specified via -T/--script");
  // Like the other commands that act, this turns off skipping, so a later OUTPUT_FORMAT mismatch
  // no longer stops the parse.
  this->skip_on_incompatible_target_ = false;
}

void
Script_parse_context::script_option(Parser_string option)
{
  this->parse_option_text(std::string(option.value, option.length).c_str());
}

void
Script_parse_context::entry(Parser_string name)
{
  // ENTRY(name) becomes the option --entry=name, so it works only where OPTION does.
  this->parse_option_text(("--entry=" + std::string(name.value, name.length)).c_str());
}

void
Script_parse_context::search_dir(Parser_string directory)
{
  if (this->cmdline_ == nullptr)
    {
      this->parse_warningf("ignoring SEARCH_DIR; SEARCH_DIR is only valid for scripts "
                           "specified via -T/--script");
      return;
    }
  // With -nostdlib, SEARCH_DIR is dropped silently; otherwise it becomes a -L option.
  if (!this->cmdline_->options().nostdlib())
    this->cmdline_->process_script_option(
      this->settings_->keep_option_word("-L" + std::string(directory.value, directory.length)));
}

void
Script_parse_context::set_target_format(Parser_string name)
{
  std::string n(name.value, name.length);
  // Any name beginning "elf", such as "elf64-x86-64", selects ELF. A name shorter than three bytes
  // compares unequal.
  if (n.compare(0, 3, "elf") == 0 || n == "default")
    this->positional_.set_format(OBJECT_FORMAT_ELF);
  else if (n == "binary")
    this->positional_.set_format(OBJECT_FORMAT_BINARY);
  else
    {
      report_error("format '%s' not supported; treating as elf "
                   "(supported formats: elf, binary)", n.c_str());
      // An unknown format is reported, but inputs named afterwards are still read as ELF.
      this->positional_.set_format(OBJECT_FORMAT_ELF);
    }
}

bool
Script_parse_context::check_output_format(Parser_string name)
{
  std::string n(name.value, name.length);
  Target* target = find_target_by_format_name(n.c_str());
  // Before link parameters exist, any target the name identifies counts as compatible.
  bool compatible = target != nullptr
                    && (link_parameters == nullptr || link_parameters->accepts_target(target));
  // Parsing goes on when the format fits, or when this script is not being tried during a library
  // search.
  if (compatible || !this->skip_on_incompatible_target_)
    return true;
  // The flag lets parse_input_script tell this stop apart from a syntax error.
  this->found_incompatible_target_ = true;
  return false;
}

void
Script_parse_context::include_file(Parser_string name, int start_token)
{
  std::string n(name.value, name.length);
  // The included file uses the includer's command line and settings, and is read in linker-script
  // mode from the start token the grammar passes.
  if (!read_script_file(n.c_str(), this->cmdline_, this->settings_, start_token,
                        Script_lexer::LINKER_SCRIPT))
    this->parse_errorf("cannot read INCLUDE file %s", n.c_str());
}

// Inputs.

namespace
{

Input_spec_list*
script_input_list(Link_command_line* cmdline,
                  std::unique_ptr<Input_spec_list>* own)
{
  // A -T script adds straight to the command line's inputs. A script among the inputs collects
  // into its own list, created on the first use, so inputs_ stays null when it names nothing.
  if (cmdline != nullptr)
    return &cmdline->inputs();
  if (!*own)
    own->reset(new Input_spec_list);
  return own->get();
}

} // namespace

void
Script_parse_context::start_group()
{
  // A script read inside a group does not open another one.
  if (this->in_group_)
    return;
  Input_spec_list* list = script_input_list(this->cmdline_, &this->inputs_);
  // opened_group_ records whether this context opened the group, so end_group closes only one it
  // opened.
  if (list->in_group() || list->in_lib())
    return;
  list->open_group();
  this->opened_group_ = true;
}

void
Script_parse_context::end_group()
{
  if (this->in_group_)
    return;
  Input_spec_list* list = script_input_list(this->cmdline_, &this->inputs_);
  if (this->opened_group_)
    list->close_group();
  // Cleared in every case, so an end_group with no matching start_group does nothing.
  this->opened_group_ = false;
}

void
Script_parse_context::add_input_file(Parser_string name)
{
  std::string n(name.value, name.length);
  std::string extra_directory;
  if (!n.empty() && n[0] == '/')
    {
      // An absolute name in a script under the sysroot is taken under the sysroot: with sysroot
      // "/sr", "/lib/libc.so.6" becomes "/sr/lib/libc.so.6".
      if (this->is_in_sysroot_ && link_parameters != nullptr
          && link_parameters->options_valid())
        n = std::string(link_parameters->options().sysroot()) + n;
    }
  else
    {
      size_t slash = this->name_.rfind('/');
      // A relative name is also looked for beside the script: "dir/x.ld" gives "dir/", and a bare
      // "x.ld" gives ".".
      extra_directory = slash == std::string::npos ? "." : this->name_.substr(0, slash + 1);
    }
  Input_file_spec file(n.c_str(), Input_file_spec::INPUT_FILE_PLAIN, extra_directory.c_str(),
                       false, this->positional_);
  // Every input carries the chain, so parse_input_script can refuse a script that names itself.
  file.set_script_chain(this->script_chain_);
  script_input_list(this->cmdline_, &this->inputs_)->add_file(file);
}

void
Script_parse_context::add_input_library(Parser_string name)
{
  std::string n(name.value, name.length);
  // The error is only reported; the first byte is still dropped, so "lc" becomes "c", and an empty
  // name stays empty.
  if (n.empty() || n[0] != 'l')
    this->parse_error("library name must be prefixed with -l");
  n = n.empty() ? n : n.substr(1);
  Input_file_spec file(n.c_str(), Input_file_spec::INPUT_FILE_LIBRARY, "", false,
                       this->positional_);
  file.set_script_chain(this->script_chain_);
  script_input_list(this->cmdline_, &this->inputs_)->add_file(file);
}

// Assignments and expressions.

void
Script_parse_context::add_symbol_assignment(Parser_string name, Expression* value,
                                            bool provide, bool hidden)
{
  // A --defsym definition is marked as one by parsing_defsym_.
  this->settings_->add_symbol_assignment(name.value, name.length, value, provide, hidden,
                                         this->parsing_defsym_);
  // A definition counts as real content, so the script is no longer skipped on an incompatible
  // target.
  this->skip_on_incompatible_target_ = false;
}

void
Script_parse_context::add_compound_assignment(Parser_string name,
                                              Expression* (*op)(Expression*, Expression*),
                                              Expression* value)
{
  // "x += 4" becomes x = x + 4; the name is both the target and, through exp_string, a recorded
  // reference.
  Expression* left = this->exp_string(name);
  this->add_symbol_assignment(name, this->bounded(op(left, value)), false, false);
}

void
Script_parse_context::append_assertion(Expression* check, Parser_string message)
{
  this->settings_->append_assertion(check, message.value, message.length);
  this->skip_on_incompatible_target_ = false;
}

Expression*
Script_parse_context::bounded(Expression* e)
{
  if (e->depth() <= Expression::max_depth)
    return e;
  // reported_depth_ limits the message to one per parse, however many trees are too deep.
  if (!this->reported_depth_)
    this->parse_errorf("expression nested more than %d levels deep", Expression::max_depth);
  this->reported_depth_ = true;
  // The tree has no owner yet; freeing it recurses no deeper than the limit.
  e->acquire();
  Expression::release(e);
  // The constant keeps the grammar's value stack well formed after the tree is gone.
  return script_exp_integer(0);
}

Expression*
Script_parse_context::exp_string(Parser_string name)
{
  // Every symbol named in an expression is recorded as a reference before the node is built.
  this->settings_->record_symbol_reference(name.value, name.length);
  return script_exp_string(name.value, name.length);
}

Expression*
Script_parse_context::exp_constant(Parser_string name)
{
  bool known = true;
  Expression* e = script_exp_function_constant(name.value, name.length, &known);
  // An unknown name is reported, but its node is still returned, so the parse goes on.
  if (!known)
    this->parse_errorf("unknown constant %.*s", static_cast<int>(name.length), name.value);
  return e;
}

namespace
{

// ORIGIN(region) and LENGTH(region) evaluate the region's own expression.
// The parser gets a node of its own that holds a reference, so that a
// syntax error freeing the parser's values never frees the region's.
class Region_expression_reference : public Expression
{
 public:
  // The reference keeps the region's expression alive for as long as this node lives, and
  // set_depth_over counts that tree in this node's depth for bounded.
  explicit Region_expression_reference(Expression* target) : target_(target)
  {
    target->acquire();
    this->set_depth_over(target);
  }
  // Gives back only this node's reference; the region keeps its own.
  ~Region_expression_reference() override { Expression::release(this->target_); }

  void print(FILE* f) const override { this->target_->print(f); }
  // Evaluates the region's expression on each call; nothing is cached.
  uint64_t value(const Expression_eval_info* info) override { return this->target_->value(info); }
  void mark_used_symbols(Global_symbol_table* symtab) override
  { this->target_->mark_used_symbols(symtab); }

 private:
  Expression* target_;
};

} // namespace

Expression*
Script_parse_context::exp_memory_origin(Parser_string name)
{
  Memory_region* region =
    this->settings_->sections_clause().find_memory_region(name.value, name.length);
  // An undefined region is reported and 0 stands in its place, so the parse continues.
  if (region == nullptr)
    {
      this->parse_errorf("undefined memory region '%.*s' referenced in ORIGIN expression",
                         static_cast<int>(name.length), name.value);
      return script_exp_integer(0);
    }
  return new Region_expression_reference(region->origin());
}

Expression*
Script_parse_context::exp_memory_length(Parser_string name)
{
  Memory_region* region =
    this->settings_->sections_clause().find_memory_region(name.value, name.length);
  if (region == nullptr)
    {
      this->parse_errorf("undefined memory region '%.*s' referenced in LENGTH expression",
                         static_cast<int>(name.length), name.value);
      return script_exp_integer(0);
    }
  return new Region_expression_reference(region->length());
}

Expression*
Script_parse_context::exp_data_segment_align(Expression* maxpage, Expression* commonpage)
{
  // The result depends only on MAXPAGE, so COMMONPAGE is released here.
  Expression::release(commonpage);
  Sections_clause& sections = this->settings_->sections_clause();
  // The error is reported, but the expression is still built.
  if (!sections.in_sections_clause())
    this->parse_error("DATA_SEGMENT_ALIGN not in SECTIONS clause");
  else if (const char* message = sections.data_segment_align())
    this->parse_error(message);
  // ALIGN(., maxpage) + (. & (maxpage - 1)), sharing MAXPAGE.
  Expression* aligned = script_exp_function_align(script_exp_string(".", 1), maxpage);
  Expression* mask = script_exp_binary_sub(maxpage, script_exp_integer(1));
  return script_exp_binary_add(aligned,
                               script_exp_binary_bitwise_and(script_exp_string(".", 1), mask));
}

Expression*
Script_parse_context::exp_data_segment_relro_end(Expression* offset, Expression* value)
{
  // Only VALUE is kept; OFFSET is released.
  Expression::release(offset);
  Sections_clause& sections = this->settings_->sections_clause();
  if (!sections.in_sections_clause())
    this->parse_error("DATA_SEGMENT_ALIGN not in SECTIONS clause");
  else if (const char* message = sections.data_segment_relro_end())
    this->parse_error(message);
  // The value is returned unchanged; the sections clause records the relro end.
  return value;
}

Expression*
Script_parse_context::exp_segment_start(Parser_string name, Expression* value)
{
  // The clause notes that a SEGMENT_START expression was seen.
  this->settings_->sections_clause().set_saw_segment_start_expression();
  return script_exp_function_segment_start(name.value, name.length, value);
}

// SECTIONS.

void
Script_parse_context::start_sections()
{
  this->settings_->sections_clause().start_sections();
  // A SECTIONS clause turns off skipping on an incompatible target.
  this->skip_on_incompatible_target_ = false;
}

void
Script_parse_context::finish_sections()
{
  this->settings_->sections_clause().finish_sections();
}

void
Script_parse_context::start_output_section(Parser_string name,
                                           const Parser_section_header* header)
{
  this->settings_->sections_clause().start_output_section(name.value, name.length, header);
}

void
Script_parse_context::finish_output_section(Parser_section_trailer* trailer)
{
  // The "script:line" text names where the section ended, from the last token read.
  this->settings_->sections_clause().finish_output_section(
    trailer, this->name_ + ":" + std::to_string(this->lineno_));
}

void
Script_parse_context::set_memory_region(Parser_string name, bool for_addresses)
{
  Sections_clause& sections = this->settings_->sections_clause();
  Memory_region* region = sections.find_memory_region(name.value, name.length);
  if (region == nullptr)
    {
      this->parse_errorf("MEMORY region '%.*s' not declared", static_cast<int>(name.length),
                         name.value);
      return;
    }
  // A region may be named only after an output section header inside SECTIONS, since it is
  // attached to the open section.
  if (!sections.in_sections_clause() || !sections.has_open_output_section())
    {
      this->parse_errorf("MEMORY region '%.*s' referred to outside of SECTIONS clause",
                         static_cast<int>(name.length), name.value);
      return;
    }
  sections.set_memory_region(region, for_addresses);
}

void
Script_parse_context::add_data(int size, bool is_signed, Expression* value)
{
  this->settings_->sections_clause().add_data(size, is_signed, value);
}

void
Script_parse_context::add_fill(Expression* value)
{
  this->settings_->sections_clause().add_fill(value);
}

void
Script_parse_context::add_input_section(Parser_input_section_spec* spec, bool keep)
{
  // After handing the spec over, the parser's own list is freed and nulled, so the error path
  // cannot free it again.
  this->settings_->sections_clause().add_input_section(spec, keep);
  free_parser_section_list(spec->sections);
  spec->sections = nullptr;
}

int
Script_parse_context::section_type_unsupported(const char* type_name, int code)
{
  this->parse_errorf("%s section type is unsupported", type_name);
  // The grammar carries on with CODE as though the type were accepted.
  return code;
}

// MEMORY and PHDRS.

unsigned int
Script_parse_context::memory_attributes(Parser_string letters, bool invert)
{
  unsigned int attributes = 0;
  for (size_t i = 0; i < letters.length; ++i)
    {
      switch (letters.value[i])
        {
        case 'r': case 'R':
          attributes |= MEM_READABLE;
          break;
        case 'w': case 'W':
          // 'w' implies readable as well.
          attributes |= MEM_READABLE | MEM_WRITEABLE;
          break;
        case 'x': case 'X':
          attributes |= MEM_EXECUTABLE;
          break;
        case 'a': case 'A':
          attributes |= MEM_ALLOCATABLE;
          break;
        case 'i': case 'I': case 'l': case 'L':
          attributes |= MEM_INITIALIZED;
          break;
        default:
          // The letter is reported and skipped; the letters after it still count.
          this->parse_error("unknown MEMORY attribute");
          break;
        }
    }
  if (invert)
    attributes = ~attributes & 0x1f;
  return attributes;
}

void
Script_parse_context::define_memory_region(Parser_string name, unsigned int attributes,
                                           Expression* origin, Expression* length)
{
  Sections_clause& sections = this->settings_->sections_clause();
  // A duplicate is reported but still passed on to define_memory_region.
  if (sections.find_memory_region(name.value, name.length) != nullptr)
    this->parse_errorf("region '%.*s' already defined", static_cast<int>(name.length),
                       name.value);
  sections.define_memory_region(name.value, name.length, attributes, origin, length);
}

unsigned int
Script_parse_context::phdr_type(Parser_string name)
{
  static const struct
  {
    const char* name;
    unsigned int type;
  } types[] = {
    { "PT_NULL", 0 }, { "PT_LOAD", 1 }, { "PT_DYNAMIC", 2 }, { "PT_INTERP", 3 },
    { "PT_NOTE", 4 }, { "PT_SHLIB", 5 }, { "PT_PHDR", 6 }, { "PT_TLS", 7 },
    { "PT_GNU_EH_FRAME", 0x6474e550 }, { "PT_GNU_STACK", 0x6474e551 },
    { "PT_GNU_RELRO", 0x6474e552 },
  };
  for (const auto& t : types)
    if (strlen(t.name) == name.length && memcmp(t.name, name.value, name.length) == 0)
      return t.type;
  // An unknown name is reported and 0 is returned in its place.
  this->parse_error("unknown PHDR type (try integer)");
  return 0;
}

void
Script_parse_context::define_segment(Parser_string name, unsigned int type,
                                     Parser_phdr_info* info)
{
  this->settings_->sections_clause().define_segment(
    name.value, name.length, type, info->includes_filehdr, info->includes_phdrs,
    info->is_flags_valid, info->flags, info->load_address);
  // The definition owns it now.
  info->load_address = nullptr;
  // A PHDRS entry turns off skipping on an incompatible target.
  this->skip_on_incompatible_target_ = false;
}

void
free_parser_section_list(Parser_section_list* list)
{
  delete list;
}

Parser_section_list*
merge_parser_section_lists(Parser_section_list* into, Parser_section_list* from)
{
  // FROM's patterns and exclusions follow INTO's own, in order.
  into->patterns.insert(into->patterns.end(), from->patterns.begin(), from->patterns.end());
  into->exclusions.insert(into->exclusions.end(), from->exclusions.begin(),
                          from->exclusions.end());
  delete from;
  return into;
}

void
free_parser_phdr_info(Parser_phdr_info* info)
{
  // The record itself is not freed, only its load address.
  Expression::release(info->load_address);
  info->load_address = nullptr;
}

// Readers.

int
parse_script_text(const char* name, const char* text, size_t length, int start_token,
                  Script_lexer::Mode mode, Script_settings* settings,
                  Link_command_line* cmdline)
{
  Script_lexer lexer(text, length, mode, start_token);
  Positional_options positional;
  // A -T script starts from the command line's positional options; any other caller starts from
  // defaults.
  if (cmdline != nullptr)
    positional = cmdline->positional_options();
  // A --format=binary in force does not apply to inputs the script names; they default to ELF.
  if (positional.format() == OBJECT_FORMAT_BINARY)
    positional.set_format(OBJECT_FORMAT_ELF);
  Script_parse_context context(name, &lexer, settings, cmdline, positional,
                               start_token == SCRIPT_PARSING_DEFSYM, false, false, false);
  return context.parse();
}

namespace
{

// The script files this thread is reading, innermost first. An INCLUDE is
// parsed on the thread that met it, inside the parse of its includer, so a
// file met again on this chain would include itself for ever.
struct Script_being_read
{
  // Files are identified by device and inode, so different paths to the same file match.
  dev_t device;
  ino_t inode;
  const Script_being_read* outer;
  int depth;
};

// Each frame lives in a Reading_script on the stack of the parse that pushed it, so the chain is
// always the set of scripts currently being parsed.
thread_local const Script_being_read* scripts_being_read = nullptr;

// Each nested parse takes its own stack; no real script nests this deep.
const int max_script_nesting = 64;

// Puts a script on the chain while it is parsed; refuses one that is
// already there, or one nested too deep.
class Reading_script
{
 public:
  // The depth is counted before the checks; the first script is depth 1.
  Reading_script(const char* name, const struct stat& st)
    : frame_{ st.st_dev, st.st_ino, scripts_being_read,
              scripts_being_read == nullptr ? 1 : scripts_being_read->depth + 1 },
      entered_(false)
  {
    // Searches the whole chain, not just the innermost file, so an indirect cycle such as a
    // including b including a is caught.
    for (const Script_being_read* p = scripts_being_read; p != nullptr; p = p->outer)
      if (p->device == st.st_dev && p->inode == st.st_ino)
        {
          report_error(_("%s: script includes itself"), name);
          // Returning with entered_ false makes the caller skip the parse.
          return;
        }
    if (this->frame_.depth > max_script_nesting)
      {
        report_error(_("%s: scripts included more than %d deep"), name, max_script_nesting);
        return;
      }
    // The frame is pushed only after both checks pass.
    scripts_being_read = &this->frame_;
    this->entered_ = true;
  }

  ~Reading_script()
  {
    // Only a frame that was pushed is popped. Destructors run innermost first, so the chain is
    // restored in order.
    if (this->entered_)
      scripts_being_read = this->frame_.outer;
  }

  Reading_script(const Reading_script&) = delete;
  Reading_script& operator=(const Reading_script&) = delete;

  // False when the script must not be parsed.
  bool entered() const { return this->entered_; }

 private:
  Script_being_read frame_;
  bool entered_;
};

// No script written or generated for a real link comes near this; a
// device or pipe that never ends (-T /dev/zero) stops here.
const size_t max_script_size = size_t(256) << 20;

bool
read_whole_file(const std::string& path, std::string* contents, struct stat* st)
{
  // Opened in binary mode, so the text reaches the lexer byte for byte.
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr)
    {
      report_error("cannot open %s: %s", path.c_str(), strerror(errno));
      return false;
    }
  if (::fstat(fileno(f), st) != 0)
    {
      report_error("%s: fstat failed: %s", path.c_str(), strerror(errno));
      fclose(f);
      return false;
    }
  // Stat data is taken from the open file, so it describes the same file that is read.
  note_input_file(*st, path.c_str());
  char buffer[8192];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
    {
      // The cap is checked before appending, so the text never grows past 256 MB even from an
      // endless device.
      if (contents->size() + n > max_script_size)
        {
          report_error(_("%s: script larger than %zu MB"), path.c_str(), max_script_size >> 20);
          fclose(f);
          return false;
        }
      contents->append(buffer, n);
    }
  // fread returns 0 at both end of file and on error; ferror tells the two apart.
  bool ok = !ferror(f);
  if (!ok)
    report_error("%s: read failed: %s", path.c_str(), strerror(errno));
  fclose(f);
  return ok;
}

bool
file_exists(const std::string& path)
{
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

} // namespace

bool
read_script_file(const char* filename, Link_command_line* cmdline, Script_settings* settings,
                 int start_token, Script_lexer::Mode mode)
{
  std::string path(filename);
  // Absolute names, and relative names that exist from the current directory, are used as given.
  if (filename[0] != '/' && !file_exists(path))
    {
      const Dir_list* dirs = nullptr;
      // -L directories come from the command line when there is one, otherwise from the link
      // parameters once they are valid.
      if (cmdline != nullptr)
        dirs = &cmdline->options().library_path();
      else if (link_parameters != nullptr && link_parameters->options_valid())
        dirs = &link_parameters->options().library_path();
      if (dirs != nullptr)
        for (const Library_directory& dir : *dirs)
          {
            // The first -L directory that holds the file wins. If none does, PATH stays as given
            // and the open below reports the failure.
            std::string candidate = dir.name() + "/" + filename;
            if (file_exists(candidate))
              {
                path = candidate;
                break;
              }
          }
    }

  std::string text;
  struct stat st;
  // The file is read before the cycle check, because the check needs the stat data taken from the
  // open file.
  if (!read_whole_file(path, &text, &st))
    return false;
  // The guard lasts the whole parse, so an INCLUDE met inside sees this file on the chain.
  Reading_script reading(path.c_str(), st);
  if (!reading.entered())
    return false;
  // Only an accepted parse counts as success.
  return parse_script_text(path.c_str(), text.c_str(), text.size(), start_token, mode, settings,
                           cmdline) == 0;
}

bool
load_linker_script_file(const char* filename, Link_command_line* cmdline)
{
  // A -T script and its includes feed the command line's own settings.
  return read_script_file(filename, cmdline, &cmdline->script_settings(),
                          SCRIPT_PARSING_LINKER_SCRIPT, Script_lexer::LINKER_SCRIPT);
}

bool
load_version_script_file(const char* filename, Link_command_line* cmdline)
{
  return read_script_file(filename, cmdline, &cmdline->script_settings(),
                          SCRIPT_PARSING_VERSION_SCRIPT, Script_lexer::VERSION_SCRIPT);
}

bool
load_dynamic_list_file(const char* filename, Link_command_line* cmdline,
                       Script_settings* settings)
{
  return read_script_file(filename, cmdline, settings, SCRIPT_PARSING_DYNAMIC_LIST,
                          Script_lexer::DYNAMIC_LIST);
}

bool
define_symbol(Script_settings* settings, const char* definition)
{
  // A definition has no file, so its messages are prefixed "command line". It is read in
  // expression mode, where no word is a keyword.
  return parse_script_text("command line", definition, strlen(definition),
                           SCRIPT_PARSING_DEFSYM, Script_lexer::EXPRESSION, settings,
                           nullptr) == 0;
}

// A script among the inputs.

namespace
{

// Ties an input a script named, and the members of a GROUP, to the
// script's incremental record.
void tie_to_script(Input_spec& spec, Script_info* info)
{
  spec.set_script_info(info);
  // Group members are tied recursively, so nested groups carry the record too.
  if (spec.is_group())
    // The script's input list is still this reader's own.
    for (const Input_spec& member : *spec.group())
      tie_to_script(const_cast<Input_spec&>(member), info);
}

// Whether TEXT could be a script at all: a NUL or another control
// character other than white space shows a file of some other kind (the
// parser would stop at it with a message about the end of input).
bool could_be_script_text(const std::string& text)
{
  // Bytes of 0x80 and above pass, so names in UTF-8 or other 8-bit text are allowed.
  for (unsigned char c : text)
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r')
      return false;
  return true;
}

} // namespace

bool
parse_input_script(Workqueue* workqueue, Global_symbol_table* symtab, Output_layout* layout,
                   Directory_search* dirpath, int dirindex, Input_object_list* input_objects,
                   Map_file* mapfile, Group_archive_list* group_archives,
                   const Input_spec* input_spec, Input_file* input_file,
                   Task_token* next_blocker, bool* used_next_blocker)
{
  *used_next_blocker = false;
  const char* name = input_file->filename().c_str();
  Script_settings* settings = layout->script_settings();

  // A script that names itself through INPUT or GROUP, directly or through
  // other scripts, would be read for ever: it is refused, and adds nothing.
  struct stat st;
  // The file is stat'ed by name to get the device and inode for the cycle checks.
  if (::stat(name, &st) != 0)
    {
      report_error(_("%s: stat failed: %s"), name, strerror(errno));
      return true;
    }
  const Input_script_chain* outer = input_spec->file().script_chain();
  // Walks the chain of scripts that named this input through INPUT or GROUP, outermost last.
  for (const Input_script_chain* p = outer; p != nullptr; p = p->outer)
    if (p->device == st.st_dev && p->inode == st.st_ino)
      {
        report_error(_("%s: script names itself in INPUT or GROUP"), name);
        // Returning true means the file was dealt with, so it is not tried as an object.
        return true;
      }
  Input_script_chain link{ st.st_dev, st.st_ino, outer, outer == nullptr ? 1 : outer->depth + 1 };
  // The first script is depth 1.
  if (link.depth > max_script_nesting)
    {
      report_error(_("%s: scripts named through INPUT or GROUP more than %d deep"), name,
                   max_script_nesting);
      return true;
    }
  // An INCLUDE of this script is caught like one among -T scripts.
  Reading_script reading(name, st);
  if (!reading.entered())
    return true;

  File_read& file = input_file->file();
  off_t size = file.filesize();
  // A zero-length file gives empty text, which parses to nothing.
  std::string text(static_cast<size_t>(size), '\0');
  if (size > 0)
    file.read_bytes(0, static_cast<uint64_t>(size), &text[0]);

  if (!could_be_script_text(text))
    return false;

  // Remembered so that a SECTIONS clause this script introduces can be told apart from an earlier
  // one.
  bool saw_sections_before = settings->saw_sections_clause();

  Script_lexer lexer(text.c_str(), text.size(), Script_lexer::LINKER_SCRIPT,
                     SCRIPT_PARSING_LINKER_SCRIPT);
  // There is no command line, so OPTION and SEARCH_DIR only warn. The script is in a group when
  // group_archives is given. Skipping on an incompatible target is enabled only when the file was
  // found by a library search.
  Script_parse_context context(name, &lexer, settings, nullptr,
                               input_spec->file().positional(), false,
                               group_archives != nullptr, input_file->is_in_sysroot(),
                               input_file->will_be_searched());
  // The inputs keep the pointer keep_script_chain returns, not the address of the local LINK.
  context.set_script_chain(settings->keep_script_chain(link));
  if (context.parse() != 0)
    {
      // A real syntax error fails here.
      if (!context.found_incompatible_target())
        return false;
      // Skipped like an incompatible library: the search goes on.
      // The retry holds its own count of the next blocker; the caller
      // still releases the one it was given.
      Read_symbols::warn_skipped_incompatible(input_spec, input_file);
      Read_symbols::queue_retry_in_next_dir(workqueue, input_objects, symtab, layout, dirpath,
                                            dirindex, mapfile, input_spec, group_archives,
                                            next_blocker);
      return true;
    }

  // Only a SECTIONS clause first seen in this script, after input sections were already placed, is
  // an error.
  if (!saw_sections_before && settings->saw_sections_clause()
      && layout->have_added_input_section())
    report_error("%s: SECTIONS seen after other input files; try -T/--script",
                 input_file->filename().c_str());

  std::unique_ptr<Input_spec_list> owned = context.release_inputs();
  if (layout != nullptr && layout->incremental_inputs() != nullptr)
    {
      // The script's entry comes before the inputs it names, which point
      // to it.
      Incremental_input_list* incremental = layout->incremental_inputs();
      Script_info* info = incremental->new_script_info(input_file->filename());
      // The script's entry is recorded before its inputs are tied to it.
      incremental->record_script_input(info,
                                       static_cast<unsigned int>(input_spec->file().number()),
                                       file.modification_time());
      if (owned)
        for (size_t i = 0; i < owned->size(); ++i)
          tie_to_script((*owned)[i], info);
    }
  // With nothing to read, the caller's next blocker stays unused and *used_next_blocker stays
  // false.
  if (!owned || owned->empty())
    return true;
  // The settings keep the list, so the specs handed to the tasks below stay valid after this
  // returns.
  Input_spec_list* inputs = settings->keep_input_list(std::move(owned));

  Task_token* this_blocker = nullptr;
  size_t count = inputs->size();
  for (size_t i = 0; i < count; ++i)
    {
      const Input_spec& spec = (*inputs)[i];
      Task_token* nb;
      // Tasks form a chain: with three inputs, task 0 waits on nothing and frees t1, task 1 waits
      // on t1 and frees t2, and task 2 waits on t2 and frees the caller's NEXT_BLOCKER, so symbols
      // are read in script order.
      if (i + 1 == count)
        nb = next_blocker;
      else
        {
          nb = new Task_token(true);
          // Each new token starts with one blocker, which the task before it in the chain clears.
          nb->add_blocker();
        }
      // A group spec gets no outer group_archives. Directory index 0 starts each search from the
      // first directory.
      workqueue->enqueue_soon(new Read_symbols(input_objects, symtab, layout, dirpath, 0,
                                               mapfile, &spec,
                                               spec.is_group() ? nullptr : group_archives,
                                               nullptr, this_blocker, nb));
      this_blocker = nb;
    }
  *used_next_blocker = true;
  return true;
}

} // namespace quarn
