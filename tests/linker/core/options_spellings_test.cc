// Every registered option, walked through the registry: each spelling its
// dash kind allows finds it, each spelling it forbids does not, and its short
// letter (when it has one) leads back to it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linker/core/options.h"
#include "tests/linker/core/option_count.h"
#include "tests/linker/core/options_support.h"

using quarn::Link_command_line;
namespace options = quarn::options;

namespace
{

// The descriptor WORD names as a long option (-z keywords when KEYWORD), or
// null. A word follows, for options that take their argument from it.
const options::Option_descriptor*
look_up(Link_command_line* command_line, const std::string& word, bool keyword)
{
  const char* argv[2] = { word.c_str(), "1" };
  const char* argument = nullptr;
  int index = 0;
  return command_line->lookup_long_option(2, argv, keyword, &argument, &index);
}

TEST(Option_spellings, EveryRegisteredOptionAcceptsExactlyItsDashForms)
{
  options_test::Parsed parsed({});
  Link_command_line* command_line = &parsed.cmdline();
  const std::vector<options::Option_descriptor*>& all = options::registered_options();
  ASSERT_EQ(option_count::with_help, all.size());

  for (const options::Option_descriptor* d : all)
    {
      if (d->long_name.empty())
        continue;
      SCOPED_TRACE(d->long_name);
      const std::string one = "-" + d->long_name;
      const std::string two = "--" + d->long_name;
      bool one_ok = false, two_ok = false, keyword_ok = false;
      switch (d->dash_kind)
        {
        case options::short_or_long:
        case options::long_or_short:
          one_ok = two_ok = true;
          break;
        case options::one_dash_only:
          one_ok = true;
          break;
        case options::two_dashes_only:
          two_ok = true;
          break;
        case options::z_keyword:
          keyword_ok = true;
          break;
        }
      EXPECT_EQ(one_ok ? d : nullptr, look_up(command_line, one, false)) << one;
      EXPECT_EQ(two_ok ? d : nullptr, look_up(command_line, two, false)) << two;
      // A -z keyword carries its argument after '=' in the same word.
      const std::string keyword = d->long_name + (d->takes_argument() ? "=1" : "");
      EXPECT_EQ(keyword_ok ? d : nullptr, look_up(command_line, keyword, true))
        << "-z " << keyword;
      if (d->short_name != 0)
        EXPECT_EQ(d, options::find_short_option(static_cast<unsigned char>(d->short_name)))
          << "-" << d->short_name;
    }
}

} // namespace
