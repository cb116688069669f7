// The script settings: assignments and assertions outside SECTIONS, the
// sets of defined and referenced names, and declaring and settling the
// symbols that scripts define.
#include "linker/script/script.h"

#include "elf/elf.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/reloc/target.h"
#include "linker/script/expression.h"
#include "linker/symbols/symbol.h"
#include "linker/symbols/symtab.h"

namespace quarn
{

namespace
{

// Stores VALUE through the sized symbol class for the target's word size: the 64-bit form only
// when link_parameters exists, has a valid target and that target reports size 64. Otherwise the
// 32-bit form is used and only the low 32 bits are kept, so 0x100000010 is stored as 0x10.
void
set_symbol_value(Global_symbol* sym, uint64_t value)
{
  if (link_parameters != nullptr && link_parameters->target_valid()
      && link_parameters->target().get_size() == 64)
    static_cast<Sized_symbol<64>*>(sym)->set_value(value);
  else
    static_cast<Sized_symbol<32>*>(sym)->set_value(static_cast<uint32_t>(value));
}

} // namespace

// Script_symbol_assignment.

Script_symbol_assignment::Script_symbol_assignment(const char* name, size_t length,
                                                   bool is_defsym, Expression* value,
                                                   bool provide, bool hidden)
  : name_(name, length), value_(value), is_defsym_(is_defsym), provide_(provide),
    hidden_(hidden), symbol_(nullptr)
{
  // Holds a reference on the expression for as long as the assignment lives; the destructor's
  // release is its pair.
  value->acquire();
}

Script_symbol_assignment::~Script_symbol_assignment()
{
  Expression::release(this->value_);
}

void
Script_symbol_assignment::add_to_table(Global_symbol_table* symtab)
{
  // add_symbol_assignment sends dot assignments to the sections clause, so only named symbols ever
  // reach this point.
  quarn_assert(this->name_ != ".");
  unsigned char vis = this->hidden_ ? elf::STV_HIDDEN : elf::STV_DEFAULT;
  // --defsym definitions and script definitions are entered with different origins, so the table
  // can tell the two apart.
  int origin = this->is_defsym_ ? defined_on_command_line : defined_in_linker_script;
  // The PROVIDE flag goes to the table along with the definition. A null result is allowed:
  // finalize_maybe_dot asserts that only a PROVIDE ends up without a symbol.
  this->symbol_ = symtab->define_as_constant(this->name_.c_str(), nullptr, origin, 0, 0,
                                             elf::STT_NOTYPE, elf::STB_GLOBAL, vis, 0,
                                             this->provide_, true);
  // Relocations are scanned before layout settles the value: an alias of
  // a symbol in a section must already move with the load address then,
  // and a plain number must not.
  if (this->symbol_ != nullptr && this->symbol_->origin() == origin_constant)
    this->symbol_->set_constant_section(this->value_->section_before_layout(symtab));
}

void
Script_symbol_assignment::finalize(Global_symbol_table* symtab, const Output_layout* layout)
{
  // No location counter is available, as for the assignments outside SECTIONS that
  // settle_symbol_values finalizes.
  this->finalize_maybe_dot(symtab, layout, false, 0, nullptr);
}

void
Script_symbol_assignment::finalize_with_dot(Global_symbol_table* symtab,
                                            const Output_layout* layout, uint64_t dot_value,
                                            Output_section* dot_section)
{
  // For callers that know the current location counter and the output section it lies in.
  this->finalize_maybe_dot(symtab, layout, true, dot_value, dot_section);
}

void
Script_symbol_assignment::finalize_maybe_dot(Global_symbol_table* symtab,
                                             const Output_layout* layout,
                                             bool is_dot_available, uint64_t dot_value,
                                             Output_section* dot_section)
{
  if (this->symbol_ == nullptr)
    {
      // A PROVIDE that nothing referenced defines nothing.
      quarn_assert(this->provide_);
      return;
    }
  Output_section* section = nullptr;
  unsigned char type = elf::STT_NOTYPE;
  unsigned char vis = elf::STV_DEFAULT;
  unsigned char nonvis = 0;
  // Besides the value, evaluation reports the result's output section, symbol type, visibility and
  // the other st_other bits; each of these is copied onto the symbol below.
  uint64_t value = this->value_->eval_maybe_dot(symtab, layout, true, is_dot_available,
                                                dot_value, dot_section, false, &section,
                                                nullptr, &type, &vis, &nonvis, nullptr);
  set_symbol_value(this->symbol_, value);
  this->symbol_->set_type(type);
  // A HIDDEN assignment stays hidden whatever its expression copies: the
  // symbol must not be exported.
  if (this->hidden_ && vis == elf::STV_DEFAULT)
    vis = elf::STV_HIDDEN;
  this->symbol_->set_visibility(vis);
  this->symbol_->set_nonvis(nonvis);
  // A section-relative result binds the symbol to that output section. An absolute result on a
  // constant symbol clears the section that add_to_table chose before layout, so the symbol no
  // longer moves with the load address.
  if (section != nullptr)
    this->symbol_->set_output_section(section);
  else if (this->symbol_->origin() == origin_constant)
    this->symbol_->set_constant_section(nullptr);
}

void
Script_symbol_assignment::set_if_absolute(Global_symbol_table* symtab,
                                          const Output_layout* layout, bool is_dot_available,
                                          uint64_t dot_value, Output_section* dot_section)
{
  // Nothing was entered in the table (an unreferenced PROVIDE), so there is nothing to set.
  if (this->symbol_ == nullptr)
    return;
  Output_section* section = nullptr;
  bool is_valid = false;
  uint64_t value = this->value_->eval_maybe_dot(symtab, layout, false, is_dot_available,
                                                dot_value, dot_section, false, &section,
                                                nullptr, nullptr, nullptr, nullptr, &is_valid);
  // A value is stored only when it evaluated validly and is either absolute or relative to
  // DOT_SECTION; anything else waits for finalize. set_absolute_values passes a null DOT_SECTION,
  // so there only absolute results are stored.
  if (!is_valid || (section != nullptr && section != dot_section))
    return;
  set_symbol_value(this->symbol_, value);
  if (section != nullptr)
    this->symbol_->set_output_section(section);
}

void
Script_symbol_assignment::print(FILE* f) const
{
  // Prints the assignment in script syntax, wrapped in PROVIDE, PROVIDE_HIDDEN or HIDDEN to match
  // its flags.
  if (this->provide_)
    fputs(this->hidden_ ? "PROVIDE_HIDDEN(" : "PROVIDE(", f);
  else if (this->hidden_)
    fputs("HIDDEN(", f);
  fprintf(f, "%s = ", this->name_.c_str());
  this->value_->print(f);
  if (this->provide_ || this->hidden_)
    fputc(')', f);
  fputc('\n', f);
}

// Script_assertion.

Script_assertion::Script_assertion(Expression* check, const char* message, size_t length)
  : check_(check), message_(message, length)
{
  check->acquire();
}

Script_assertion::~Script_assertion()
{
  Expression::release(this->check_);
}

void
Script_assertion::check(const Global_symbol_table* symtab, const Output_layout* layout)
{
  // A result of zero fails the assertion; any nonzero value passes.
  if (this->check_->evaluate_plain(symtab, layout, true) == 0)
    report_error("%s", this->message_.c_str());
}

void
Script_assertion::print(FILE* f) const
{
  fputs("ASSERT(", f);
  this->check_->print(f);
  fprintf(f, ", \"%s\")\n", this->message_.c_str());
}

// Script_settings.

Script_settings::Script_settings() = default;

Script_settings::~Script_settings() = default;

Script_settings*
new_script_settings()
{
  return new Script_settings();
}

void
Script_settings_deleter::operator()(Script_settings* settings) const
{
  delete settings;
}

void
Script_settings::add_symbol_assignment(const char* name, size_t length, Expression* value,
                                       bool provide, bool hidden, bool is_defsym)
{
  Sections_clause& sections = this->sections_clause_;
  // The one-byte name "." is the location counter. It becomes a dot assignment in the sections
  // clause and never a symbol. PROVIDE or HIDDEN on it is reported as an error, but the dot
  // assignment is still added.
  if (length == 1 && name[0] == '.')
    {
      if (provide || hidden)
        report_error("%s", "invalid use of PROVIDE for dot symbol");
      sections.add_dot_assignment(value);
      return;
    }

  Script_symbol_assignment* assignment =
    new Script_symbol_assignment(name, length, is_defsym, value, provide, hidden);
  // Inside an open SECTIONS block the sections clause takes the assignment; otherwise it is kept
  // here and later finalized by settle_symbol_values.
  if (sections.in_sections_clause())
    sections.add_symbol_assignment(assignment);
  else
    this->symbol_assignments_.emplace_back(assignment);

  // Only a non-PROVIDE assignment counts as a definition: the name leaves the reference set and
  // joins the definition set. A PROVIDE leaves both sets unchanged.
  if (!provide)
    {
      std::string n(name, length);
      this->symbol_references_.erase(n);
      this->symbol_definitions_.insert(std::move(n));
    }
}

void
Script_settings::append_assertion(Expression* check, const char* message, size_t length)
{
  Script_assertion* assertion = new Script_assertion(check, message, length);
  if (this->sections_clause_.in_sections_clause())
    this->sections_clause_.add_assertion(assertion);
  else
    this->assertions_.emplace_back(assertion);
}

void
Script_settings::record_symbol_reference(const char* name, size_t length)
{
  if (length == 1 && name[0] == '.')
    return;
  std::string n(name, length);
  // A name that is already defined is not recorded. A name used first and assigned later is
  // recorded here, then removed again by add_symbol_assignment.
  if (this->symbol_definitions_.count(n) == 0)
    this->symbol_references_.insert(std::move(n));
}

bool
Script_settings::has_assignment_to(const char* symbol) const
{
  // Only assignments made outside SECTIONS are searched.
  for (const auto& a : this->symbol_assignments_)
    if (a->name() == symbol)
      return true;
  return false;
}

void
Script_settings::collect_assigned_names(std::set<std::string>* names) const
{
  for (const auto& a : this->symbol_assignments_)
    names->insert(a->name());
}

void
Script_settings::mark_symbols_used_by_script(Global_symbol_table* symtab) const
{
  for (const auto& a : this->symbol_assignments_)
    a->value()->mark_used_symbols(symtab);
}

void
Script_settings::create_declared_sections(Output_layout* layout)
{
  if (this->sections_clause_.saw_sections_clause())
    this->sections_clause_.make_declared_sections(layout);
}

void
Script_settings::declare_script_symbols(Global_symbol_table* symtab)
{
  // Assignments outside SECTIONS are entered first, then those inside SECTIONS.
  for (const auto& a : this->symbol_assignments_)
    a->add_to_table(symtab);
  this->sections_clause_.declare_symbols(symtab);
}

void
Script_settings::set_absolute_values(Global_symbol_table* symtab, const Output_layout* layout)
{
  for (const auto& a : this->symbol_assignments_)
    a->set_if_absolute(symtab, layout, false, 0, nullptr);
}

Program_segment*
Script_settings::assign_section_addresses(Global_symbol_table* symtab, Output_layout* layout)
{
  // Absolute assignments outside SECTIONS are stored before the walk, so their values are already
  // in the table when the SECTIONS addresses are computed.
  this->set_absolute_values(symtab, layout);
  quarn_assert(this->sections_clause_.saw_sections_clause());
  return this->sections_clause_.set_section_addresses(symtab, layout);
}

void
Script_settings::settle_symbol_values(Global_symbol_table* symtab, const Output_layout* layout)
{
  // SECTIONS symbols are settled before the assignments outside it, and the assertions run last,
  // after every assignment has its final value.
  if (this->sections_clause_.saw_sections_clause())
    this->sections_clause_.settle_symbols(symtab, layout);
  for (const auto& a : this->symbol_assignments_)
    a->finalize(symtab, layout);
  for (const auto& a : this->assertions_)
    a->check(symtab, layout);
}

void
Script_settings::dump(FILE* stream) const
{
  fprintf(stream, "%s: Dumping linker script\n", linker_program_name);
  for (const auto& a : this->symbol_assignments_)
    a->print(stream);
  for (const auto& a : this->assertions_)
    a->print(stream);
  this->sections_clause_.print(stream);
  if (!this->version_script_.empty())
    this->version_script_.print(stream);
}

Input_spec_list*
Script_settings::keep_input_list(std::unique_ptr<Input_spec_list> list)
{
  // The settings take ownership. The returned pointer stays valid for the settings' lifetime
  // because growing the vector moves only the owning pointers, not the lists they own.
  this->input_lists_.push_back(std::move(list));
  return this->input_lists_.back().get();
}

const Input_script_chain*
Script_settings::keep_script_chain(const Input_script_chain& link)
{
  // The chain is copied to the heap, so its address stays stable while more chains are kept.
  this->script_chains_.emplace_back(new Input_script_chain(link));
  return this->script_chains_.back().get();
}

const char*
Script_settings::keep_option_word(const std::string& word)
{
  // Each word gets its own heap string, so the returned c_str() stays valid even when
  // option_words_ reallocates.
  this->option_words_.emplace_back(new std::string(word));
  return this->option_words_.back()->c_str();
}

} // namespace quarn
