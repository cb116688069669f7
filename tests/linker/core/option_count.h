// The number of options that the command line accepts and --help lists,
// counted from the option table itself: every entry with help text is
// registered, the others are not. Tests compare against this count instead
// of a number of their own, so adding an option changes no test.
#ifndef QUARN_TESTS_LINKER_DRIVER_OPTION_COUNT_H
#define QUARN_TESTS_LINKER_DRIVER_OPTION_COUNT_H

#include <cstddef>

namespace option_count
{

constexpr std::size_t
one_if_help(const char* help)
{
  return help != nullptr ? 1 : 0;
}

// Entries of options.def that carry help text.
constexpr std::size_t with_help = 0
#define QUARN_BOOL_OPTION(name, long_name, short_name, dash, initial, is_default, help) \
  + one_if_help(help)
#define QUARN_VALUE_OPTION(type, name, long_name, short_name, dash, initial, default_text, \
                           arg_name, optional_argument, is_default, help)                 \
  + one_if_help(help)
#define QUARN_CHOICE_OPTION(name, long_name, short_name, dash, initial, default_text, \
                            arg_name, is_default, help, ...)                          \
  + one_if_help(help)
#define QUARN_LIST_OPTION(type, name, long_name, short_name, dash, arg_name, help) \
  + one_if_help(help)
#define QUARN_ALIAS_OPTION(name, long_name, short_name, dash, target, value, sets_given, \
                           is_default, help)                                             \
  + one_if_help(help)
#define QUARN_FORWARD_OPTION(name, long_name, short_name, dash, target, arg_name, help) \
  + one_if_help(help)
#define QUARN_SPECIAL_OPTION(name, long_name, short_name, dash, arg_name, is_default, help) \
  + one_if_help(help)
#include "linker/core/options.def"
  ;

} // namespace option_count

#endif // QUARN_TESTS_LINKER_DRIVER_OPTION_COUNT_H
