// Option descriptors, the option registry, the value parsers, the option
// objects of General_options and the --help listing.
#include "linker/core/options.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "linker/core/errors.h"
#include "linker/core/quarn.h"

namespace quarn
{

namespace options
{

namespace
{

// The registry. The descriptors belong to the General_options being parsed
// into; the registry only points at them.
struct Option_registry
{
  // In registration order; registered_options hands this out.
  std::vector<Option_descriptor*> registered;
  // Keys view each descriptor's own long_name string, so they stay valid only while the descriptor
  // lives; forget_registrations_inside clears them before that.
  std::unordered_map<std::string_view, Option_descriptor*> by_long_name;
  // Indexed by ASCII letter; a null entry means no option has that letter.
  Option_descriptor* by_short_name[128] = {};
  // True only between begin_option_registration and end_option_registration; descriptors built
  // while it is false do not register.
  bool ready = false;

  // Drops every entry but leaves ready as it is.
  void clear()
  {
    this->registered.clear();
    this->by_long_name.clear();
    for (auto& entry : this->by_short_name)
      entry = nullptr;
  }
};

Option_registry&
registry()
{
  // Built on first use, so descriptors constructed during static initialisation find it already in
  // place.
  static Option_registry the_registry;
  return the_registry;
}

} // anonymous namespace

// Starts a fresh registry for the options about to be built; earlier entries are dropped, so only
// the newest registered General_options can be looked up.
void
begin_option_registration()
{
  Option_registry& reg = registry();
  reg.clear();
  reg.ready = true;
}

void
end_option_registration()
{
  registry().ready = false;
}

bool
option_registration_ready()
{
  return registry().ready;
}

void
register_option(Option_descriptor* descriptor)
{
  Option_registry& reg = registry();
  unsigned char letter = static_cast<unsigned char>(descriptor->short_name);
  // Short letters must be ASCII and unique. A long name registered twice keeps the later
  // descriptor in the map while both stay in the list.
  if (letter >= 128 || (letter != 0 && reg.by_short_name[letter] != nullptr))
    quarn_unreachable();
  reg.registered.push_back(descriptor);
  if (!descriptor->long_name.empty())
    reg.by_long_name[descriptor->long_name] = descriptor;
  if (letter != 0)
    reg.by_short_name[letter] = descriptor;
}

void
register_option_if_ready(Option_descriptor* descriptor)
{
  // Descriptors without help text, like the -z descriptor, never register.
  if (descriptor->help_text != nullptr && registry().ready)
    register_option(descriptor);
}

const std::vector<Option_descriptor*>&
registered_options()
{
  return registry().registered;
}

Option_descriptor*
find_long_option(std::string_view name)
{
  // Names are stored in their dashed form, since the descriptor constructor rewrites underscores
  // before registering.
  const auto& map = registry().by_long_name;
  auto p = map.find(name);
  return p == map.end() ? nullptr : p->second;
}

Option_descriptor*
find_short_option(unsigned char letter)
{
  return letter < 128 ? registry().by_short_name[letter] : nullptr;
}

// Forgets the registrations of a General_options that is going away, so the
// registry never points into a destroyed object.
static void
forget_registrations_inside(const void* begin, const void* end)
{
  Option_registry& reg = registry();
  if (reg.registered.empty())
    return;
  // Only the first registered descriptor is tested: if it lies in [begin, end), the whole registry
  // is taken to belong to that object and cleared. std::less gives a total order on pointers,
  // which the built-in < does not promise for unrelated objects.
  const void* first = reg.registered.front();
  if (std::less<const void*>()(first, begin) || !std::less<const void*>()(first, end))
    return;
  reg.clear();
}

Option_descriptor::Option_descriptor(const char* long_name_arg, Dash_kind dash_kind_arg,
                                     char short_name_arg, const char* default_text_arg,
                                     const char* help_text_arg, const char* argument_name_arg,
                                     bool optional_argument_arg, Struct_var* reader_arg,
                                     bool is_default_arg)
  : long_name(long_name_arg), dash_kind(dash_kind_arg), short_name(short_name_arg),
    default_text(default_text_arg != nullptr ? default_text_arg : ""),
    help_text(help_text_arg), argument_name(argument_name_arg),
    optional_argument(optional_argument_arg), reader(reader_arg), is_default(is_default_arg)
{
  // Underscores become dashes, so a table name thread_count is found as thread-count; this happens
  // before registering, so the map key has the dashed form.
  for (char& c : this->long_name)
    if (c == '_')
      c = '-';
  register_option_if_ready(this);
}

// Prints one --help line: the short form, then the long form with its dashes, then the help text.
// The long form is left out when it is empty or only repeats the letter, as with short 'o' and
// long name "o".
void
Option_descriptor::print() const
{
  std::string line = "  ";

  bool print_long = true;
  if (this->short_name != 0)
    {
      line += '-';
      line += this->short_name;
      if (this->argument_name != nullptr)
        {
          if (this->dash_kind == z_keyword)
            quarn_unreachable();
          line += ' ';
          line += _(this->argument_name);
        }
      if (this->long_name.empty()
          || (this->long_name.size() == 1 && this->long_name[0] == this->short_name))
        print_long = false;
      else
        line += ", ";
    }
  else if (this->long_name.empty())
    print_long = false;

  if (print_long)
    {
      switch (this->dash_kind)
        {
        case short_or_long:
        case one_dash_only:
          line += '-';
          break;
        case long_or_short:
        case two_dashes_only:
          line += "--";
          break;
        case z_keyword:
          line += "-z ";
          break;
        default:
          quarn_unreachable();
        }
      line += this->long_name;
      if (this->argument_name != nullptr)
        {
          // -z keywords show their argument after '=', others after a space: "-z NAME=VALUE" but
          // "--name ARG".
          line += this->dash_kind == z_keyword ? '=' : ' ';
          line += _(this->argument_name);
        }
    }

  // The help text starts at column 30, on a line of its own when the names
  // reach that far.
  const size_t help_column = 30;
  size_t column = line.size();
  // Names that end before column 30 are padded out to it; names that reach it push the help text
  // to the next line, indented by 30 spaces.
  if (column >= help_column)
    {
      line += '\n';
      column = 0;
    }
  line.append(column < help_column ? help_column - column : 1, ' ');

  line += _(this->help_text);
  if (this->is_default)
    {
      line += " (";
      line += _("default");
      line += ')';
    }
  line += '\n';
  fputs(line.c_str(), stdout);
}

// Value parsers.

void
read_bool_argument(const char*, const char*, bool* value)
{
  *value = true;
}

// A signed number in C notation that fills the whole argument and fits in
// an int; anything else is fatal.
static int
parse_int(const char* option_text, const char* argument)
{
  // Base 0 follows C notation: "16", "0x10" and "020" all give 16. Trailing text and overflow of
  // long or of int are fatal, so "3000000000" fails even where long can hold it.
  char* end;
  errno = 0;
  long number = strtol(argument, &end, 0);
  if (end == argument || *end != '\0' || errno == ERANGE
      || number < INT_MIN || number > INT_MAX)
    report_fatal(_("%s: invalid option value (expected an integer): %s"),
                 option_text, argument);
  return static_cast<int>(number);
}

void
read_int_argument(const char* option_text, const char* argument, int* value)
{
  *value = parse_int(option_text, argument);
}

void
read_uint_argument(const char* option_text, const char* argument, unsigned int* value)
{
  // Goes through parse_int, so the largest accepted value is INT_MAX; a negative number such as
  // "-1" is fatal.
  int number = parse_int(option_text, argument);
  if (number < 0)
    report_fatal(_("%s: invalid option value (expected an integer): %s"),
                 option_text, argument);
  *value = static_cast<unsigned int>(number);
}

void
read_uint64_argument(const char* option_text, const char* argument, uint64_t* value)
{
  char* end;
  errno = 0;
  // Base 0 as in parse_int, with the full unsigned long long range.
  unsigned long long number = strtoull(argument, &end, 0);
  if (end == argument || *end != '\0' || errno == ERANGE)
    report_fatal(_("%s: invalid option value (expected an integer): %s"),
                 option_text, argument);
  *value = number;
}

static double
parse_double(const char* option_text, const char* argument)
{
  char* end;
  double number = strtod(argument, &end);
  if (end == argument || *end != '\0')
    report_fatal(_("%s: invalid option value (expected a floating point number): %s"),
                 option_text, argument);
  return number;
}

void
read_double_argument(const char* option_text, const char* argument, double* value)
{
  *value = parse_double(option_text, argument);
}

// A percentage becomes a fraction: "25" gives 0.25.
void
read_percent_argument(const char* option_text, const char* argument, double* value)
{
  *value = parse_double(option_text, argument) / 100.0;
}

void
read_string_argument(const char* option_text, const char* argument, const char** value)
{
  // An empty argument is fatal here; read_optional_string_argument accepts it.
  if (argument[0] == '\0')
    report_fatal(_("%s: must take a non-empty argument"), option_text);
  *value = argument;
}

void
read_optional_string_argument(const char*, const char* argument, const char** value)
{
  *value = argument;
}

void
read_choice_argument(const char* option_text, const char* argument, const char** value,
                     const char* const* choices, int choice_count)
{
  // On a match the stored pointer is the table entry, not the argument. Otherwise the error lists
  // every choice, as in "a, b, c".
  for (int i = 0; i < choice_count; ++i)
    if (strcmp(argument, choices[i]) == 0)
      {
        *value = choices[i];
        return;
      }
  std::string list;
  for (int i = 0; i < choice_count; ++i)
    {
      if (i > 0)
        list += ", ";
      list += choices[i];
    }
  report_fatal(_("%s: must take one of the following arguments: %s"),
               option_text, list.c_str());
}

void
read_directory_list_argument(const char*, const char* argument, Dir_list* value)
{
  // An empty directory name means "."; the flag is false, unlike the true given to -Y and built-in
  // directories.
  value->emplace_back(argument[0] == '\0' ? "." : argument, false);
}

void
read_string_set_argument(const char*, const char* argument, String_set* value)
{
  value->insert(argument);
}

// Special options have no value of their own: the member handler, such as parse_section_start,
// runs on the options being parsed.
void
Struct_special::apply_argument(const char* option_text, const char* argument,
                               Link_command_line* cmdline, General_options* options)
{
  (options->*(this->handler))(option_text, argument, cmdline);
}

} // namespace options

Object_format
object_format_from_name(const char* name)
{
  // Any name starting with "elf", such as "elf64-x86-64", and "default" mean ELF. Any other name
  // is a non-fatal error and also gives ELF.
  if (strncmp(name, "elf", 3) == 0 || strcmp(name, "default") == 0)
    return OBJECT_FORMAT_ELF;
  if (strcmp(name, "binary") == 0)
    return OBJECT_FORMAT_BINARY;
  report_error(_("format '%s' not supported; treating as elf "
                       "(supported formats: elf, binary)"),
               name);
  return OBJECT_FORMAT_ELF;
}

const char*
object_format_to_string(Object_format format)
{
  switch (format)
    {
    case OBJECT_FORMAT_ELF:
      return "elf";
    case OBJECT_FORMAT_BINARY:
      return "binary";
    default:
      quarn_unreachable();
    }
}

// The option objects: constructors and argument handling, one pair per line
// of the option table.

#define QUARN_BOOL_OPTION(name, long_name, short_name, dash, initial, is_default, help) \
  General_options::Struct_##name::Struct_##name()                            \
    : options::Struct_var(long_name, options::dash, short_name, "", help,    \
                          nullptr, false, is_default),                       \
      given(false), value(initial)                                           \
  { }                                                                        \
  void General_options::Struct_##name::apply_argument(                       \
    const char* option_text, const char* argument, Link_command_line*,       \
    General_options*)                                                        \
  {                                                                          \
    options::read_bool_argument(option_text, argument, &this->value);        \
    this->given = true;                                                      \
  }
// Value options read the argument with read_<type>_argument, so type uint uses read_uint_argument,
// and then mark given; default_text is what an optional argument takes when none is written.
#define QUARN_VALUE_OPTION(type, name, long_name, short_name, dash, initial, default_text, \
                           arg_name, optional_argument, is_default, help)    \
  General_options::Struct_##name::Struct_##name()                            \
    : options::Struct_var(long_name, options::dash, short_name, default_text, help, \
                          arg_name, optional_argument, is_default),          \
      given(false), value(initial)                                           \
  { }                                                                        \
  void General_options::Struct_##name::apply_argument(                       \
    const char* option_text, const char* argument, Link_command_line*,       \
    General_options*)                                                        \
  {                                                                          \
    options::read_##type##_argument(option_text, argument, &this->value);    \
    this->given = true;                                                      \
  }
// The variadic choices become a static table inside apply_argument, and its element count is taken
// with sizeof.
#define QUARN_CHOICE_OPTION(name, long_name, short_name, dash, initial, default_text, \
                            arg_name, is_default, help, ...)                 \
  General_options::Struct_##name::Struct_##name()                            \
    : options::Struct_var(long_name, options::dash, short_name, default_text, help, \
                          arg_name, false, is_default),                      \
      given(false), value(initial)                                           \
  { }                                                                        \
  void General_options::Struct_##name::apply_argument(                       \
    const char* option_text, const char* argument, Link_command_line*,       \
    General_options*)                                                        \
  {                                                                          \
    static const char* const choices[] = { __VA_ARGS__ };                    \
    options::read_choice_argument(option_text, argument, &this->value, choices, \
                                  static_cast<int>(sizeof choices / sizeof choices[0])); \
    this->given = true;                                                      \
  }
// List options start empty and add one entry per use through read_<type>_argument.
#define QUARN_LIST_OPTION(type, name, long_name, short_name, dash, arg_name, help) \
  General_options::Struct_##name::Struct_##name()                            \
    : options::Struct_var(long_name, options::dash, short_name, "", help,    \
                          arg_name, false, false),                           \
      given(false)                                                           \
  { }                                                                        \
  void General_options::Struct_##name::apply_argument(                       \
    const char* option_text, const char* argument, Link_command_line*,       \
    General_options*)                                                        \
  {                                                                          \
    options::read_##type##_argument(option_text, argument, &this->value);    \
    this->given = true;                                                      \
  }
// Alias options hold no value: each use stores a fixed value into another option's field, setting
// its given flag only when sets_given is true.
#define QUARN_ALIAS_OPTION(name, long_name, short_name, dash, target, stored, sets_given, \
                           is_default, help)                                 \
  General_options::Struct_##name::Struct_##name()                            \
    : options::Struct_var(long_name, options::dash, short_name, "", help,    \
                          nullptr, false, is_default)                        \
  { }                                                                        \
  void General_options::Struct_##name::apply_argument(                       \
    const char*, const char*, Link_command_line*, General_options* options)  \
  {                                                                          \
    options->target##_.value = stored;                                       \
    if (sets_given)                                                          \
      options->target##_.given = true;                                       \
  }
// Forwarding options parse a 64-bit number into another option's value and mark that option as
// given.
#define QUARN_FORWARD_OPTION(name, long_name, short_name, dash, target, arg_name, help) \
  General_options::Struct_##name::Struct_##name()                            \
    : options::Struct_var(long_name, options::dash, short_name, "", help,    \
                          arg_name, false, false)                            \
  { }                                                                        \
  void General_options::Struct_##name::apply_argument(                       \
    const char* option_text, const char* argument, Link_command_line*,       \
    General_options* options)                                                \
  {                                                                          \
    options::read_uint64_argument(option_text, argument, &options->target##_.value); \
    options->target##_.given = true;                                         \
  }
// Special options get only a constructor here; their argument goes through
// Struct_special::apply_argument to the matching parse_<name> handler.
#define QUARN_SPECIAL_OPTION(name, long_name, short_name, dash, arg_name, is_default, help) \
  General_options::Struct_##name::Struct_##name()                            \
    : options::Struct_special(long_name, options::dash, short_name, help,    \
                              arg_name, is_default, &General_options::parse_##name) \
  { }
#include "linker/core/options.def"

// The option members are built before this body, each registering if registration is open; the
// fields listed hold derived settings until the parse handlers and finalize fill them.
General_options::General_options()
  : version_printed_(false), execstack_status_(EXECSTACK_NOT_GIVEN), icf_mode_(ICF_NONE),
    static_link_requested_(false), do_demangle_(false),
    dynamic_list_settings_(new_script_settings()), have_dynamic_list_(false),
    incremental_mode_(INCREMENTAL_NONE), incremental_disposition_(INCREMENTAL_DISPOSITION_NONE),
    startup_disposition_(INCREMENTAL_DISPOSITION_CHECK), disposition_given_(false),
    fix_v4bx_mode_(FIX_V4BX_NONE), endianness_(ENDIANNESS_NOT_SET),
    discard_locals_mode_(DISCARD_NOT_GIVEN), orphan_handling_mode_(ORPHAN_PLACE)
{
  // Only the options of the General_options under construction register.
  options::end_option_registration();
}

General_options::~General_options()
{
  // Clears the registry if it points into this object, since its long-name keys view strings held
  // inside it.
  options::forget_registrations_inside(this, this + 1);
}

const General_options&
default_general_options()
{
  // Built at start-up (below), before any registration is opened.
  static const General_options defaults;
  return defaults;
}

namespace
{

// Builds the defaults before main, as the other start-up records are.
struct Build_default_options
{
  // Registration starts closed, so the defaults built here register nothing; Link_command_line
  // opens it only for its own options.
  Build_default_options() { default_general_options(); }
} build_default_options;

} // anonymous namespace

} // namespace quarn
