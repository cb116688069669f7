// The --help listing: every registered option in member order, help text at
// column 30, long names wrapped, then the target, emulation and bug lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "linker/core/options.h"
#include "tests/linker/core/option_count.h"
#include "tests/linker/core/options_support.h"

namespace
{

// Help text starts at this zero-based column; a name that reaches it moves the text to the next
// line, indented by this many spaces.
const size_t help_column = 30;

class Help_listing : public ::testing::Test
{
 protected:
  // Runs --help once for the whole suite, in a child, and splits its standard output into lines
  // shared by every test below.
  static void SetUpTestSuite()
  {
    forked_child::Outcome outcome = options_test::parse_in_child({ "--help" });
    // -1 when the child did not exit normally, so the status check fails instead of reading an
    // undefined status.
    status = outcome.exited ? outcome.status : -1;
    std::istringstream in(outcome.out);
    std::string line;
    while (std::getline(in, line))
      lines.push_back(line);
  }

  // The lines that describe options: those that begin with the two-space
  // indentation and a dash.
  static std::vector<size_t> option_lines()
  {
    std::vector<size_t> found;
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].compare(0, 3, "  -") == 0)
        found.push_back(i);
    return found;
  }

  static bool has_line(const std::string& wanted)
  {
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
  }

  // Statics shared across the suite's tests and defined below; they are filled only by
  // SetUpTestSuite.
  static int status;
  static std::vector<std::string> lines;
};

int Help_listing::status;
std::vector<std::string> Help_listing::lines;

TEST_F(Help_listing, StartsWithTheUsageAndEndsWithTheBugAddress)
{
  EXPECT_EQ(0, status);
  ASSERT_GT(lines.size(), 4u);
  EXPECT_EQ("Usage: quarn [options] file...", lines[0]);
  EXPECT_EQ("Options:", lines[1]);
  // The last three lines come in a fixed order: targets, emulations, then the bug line.
  EXPECT_EQ(0u, lines[lines.size() - 3].find("quarn: supported targets:"));
  EXPECT_EQ(0u, lines[lines.size() - 2].find("quarn: supported emulations:"));
  EXPECT_EQ(0u, lines.back().find("Report bugs to "));
}

TEST_F(Help_listing, ListsEveryRegisteredOptionOnceInMemberOrder)
{
  std::vector<size_t> found = option_lines();
  // Comparing with option_count::with_help rather than a literal means a new option with help text
  // needs no change here; the first and last lines pin the listing's order.
  ASSERT_EQ(option_count::with_help, found.size());
  EXPECT_EQ(0u, lines[found.front()].find("  --add-needed "));
  EXPECT_EQ(0u, lines[found.back()].find("  -), --end-group "));

  // The registry agrees with the table and the listing.
  quarn::Link_command_line cmdline;
  // The registry's size must match the same count taken from options.def.
  EXPECT_EQ(option_count::with_help, quarn::options::registered_options().size());
}

TEST_F(Help_listing, PutsTheHelpTextAtColumnThirty)
{
  for (size_t i : option_lines())
    {
      const std::string& line = lines[i];
      // The help text already starts exactly at column 30: a space just before it and a non-space
      // on it.
      if (line.size() > help_column && line[help_column - 1] == ' ' && line[help_column] != ' ')
        continue;
      // A name that reaches column 30 has its help text on the next line.
      ASSERT_LT(i + 1, lines.size()) << line;
      const std::string& next = lines[i + 1];
      // Otherwise the name must reach column 30, and the following line carries the help text
      // after exactly 30 spaces.
      EXPECT_GE(line.size(), help_column) << line;
      EXPECT_EQ(std::string(help_column, ' '), next.substr(0, help_column)) << line;
      EXPECT_NE(' ', next[help_column]) << line;
    }
}

TEST_F(Help_listing, ShowsEachSpellingAsItsDashKindSays)
{
  const char* expected[] = {
    "  -o FILE, --output FILE      Write the output to FILE",
    "  -z now                      Bind all functions at load time",
    "  -z max-page-size=SIZE       Largest page size of the target",
    "  -Y PATH                     Default library search path",
    "  -pie                        Build a position-independent executable",
    "  -N, --omagic                Data not page-aligned, text writable; static link",
    "  --no-as-needed              Record every shared library as needed (default)",
    "  --build-id [=STYLE]         Generate build ID note",
    "  -(, --start-group           Begin a group of archives searched repeatedly",
    "  --no-incremental            Link in full, without incremental data (default)",
  };
  for (const char* line : expected)
    EXPECT_TRUE(has_line(line)) << line;

  std::string relro = "  -z relro                    Make relocated data read-only after";
  relro += " relocation where possible (default)";
  EXPECT_TRUE(has_line(relro));
}

TEST_F(Help_listing, WrapsNamesThatReachColumnThirty)
{
  // Worked example: the name part is 31 characters, two of indentation plus 29, so it reaches
  // column 30 and the help text moves to the next line.
  auto at = std::find(lines.begin(), lines.end(), "  -l LIBNAME, --library LIBNAME");
  ASSERT_NE(lines.end(), at);
  ASSERT_NE(lines.end(), at + 1);
  EXPECT_EQ(std::string(help_column, ' ') + "Search for the library LIBNAME", *(at + 1));

  // has_line needs an exact match, so nothing may follow this long name on its own line.
  EXPECT_TRUE(has_line("  --build-id-chunk-size-for-treehash SIZE"));
}

TEST_F(Help_listing, LeavesOutOptionsWithoutHelpText)
{
  // The name with a space appended must not start any line; the space stops a longer name that
  // merely begins the same way from matching.
  for (const char* name : { "  --no-be8", "  -z copyreloc", "  --enum-size-warning",
                            "  --no-stats", "  -z nolazy" })
    for (const std::string& line : lines)
      EXPECT_NE(0u, line.find(std::string(name) + " ")) << name;
}

} // anonymous namespace
