// The parts of the script settings that exist before the script language.
// Until scripts can be read, every Script_settings and Version_script stays
// empty, so the operations below do what they do for empty settings; the
// readers themselves are internal errors.
#include "linker/script/script.h"

#include "linker/driver/quarn.h"

namespace quarn
{

Version_script::Version_script()
  : version_count_(0), is_prepared_(false)
{ }

Version_script::~Version_script() = default;

void
Version_script::prepare_lookup()
{
  // Nothing can register a version node yet, so there is no table to build.
  quarn_assert(this->version_count_ == 0);
  this->is_prepared_ = true;
}

bool
Version_script::get_symbol_version(const char*, std::string*, bool*) const
{
  quarn_assert(this->is_prepared_);
  // An empty version script matches no name.
  quarn_assert(this->version_count_ == 0);
  return false;
}

std::vector<std::string>
Version_script::version_names() const
{
  quarn_assert(this->version_count_ == 0);
  return std::vector<std::string>();
}

std::vector<std::string>
Version_script::dependencies_of(const char*) const
{
  quarn_assert(this->version_count_ == 0);
  return std::vector<std::string>();
}

void
Version_script::verify_named_symbols_defined(Global_symbol_table*) const
{
  // An empty version script names no symbol.
  quarn_assert(this->version_count_ == 0);
}

void
Version_script::release_contents()
{
  this->version_count_ = 0;
}

void
Version_script::print(FILE*) const
{
  // An empty version script prints nothing.
  quarn_assert(this->version_count_ == 0);
}

Script_settings::Script_settings()
  : saw_sections_clause_(false), saw_phdrs_clause_(false)
{ }

Script_settings::~Script_settings() = default;

bool
Script_settings::has_assignment_to(const char*) const
{
  return false;
}

void
Script_settings::collect_assigned_names(std::set<std::string>*) const
{
  // No assignment was read.
}

void
Script_settings::mark_symbols_used_by_script(Global_symbol_table*) const
{
  // No expression was read.
}

void
Script_settings::create_declared_sections(Output_layout*)
{
  quarn_assert(!this->saw_sections_clause_);
}

void
Script_settings::declare_script_symbols(Global_symbol_table*)
{
  // No assignment was read.
}

void
Script_settings::dump(FILE* stream) const
{
  fprintf(stream, "%s: Dumping linker script\n", linker_program_name);
  this->version_script_.print(stream);
}

bool
load_linker_script_file(const char*, Link_command_line*)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

bool
load_version_script_file(const char*, Link_command_line*)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

bool
load_dynamic_list_file(const char*, Link_command_line*, Script_settings*)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

bool
define_symbol(Script_settings*, const char*)
{
  report_internal_error(__FILE__, __LINE__, __func__);
}

} // namespace quarn
