// The recorded command line: quoting, and the words that an update ignores.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linker/incremental/incremental.h"

namespace quarn
{
namespace
{

std::string text_of(std::vector<const char*> words)
{
  words.insert(words.begin(), "/any/path/quarn");
  return incremental_command_line_text(static_cast<int>(words.size()), words.data());
}

TEST(IncrementalCommandLine, QuotesEveryArgumentAndItsQuotes)
{
  EXPECT_EQ("quarn", text_of({}));
  EXPECT_EQ("quarn '-o' 'a b' 'it'\"'\"'s.o' ''", text_of({ "-o", "a b", "it's.o", "" }));
}

TEST(IncrementalCommandLine, LeavesOutIncrementalAndDebugWords)
{
  struct Case
  {
    std::vector<const char*> words;
    const char* expected;
  };
  const Case cases[] = {
    { { "--incremental", "x.o" }, "quarn 'x.o'" },
    { { "--incremental-update", "--incremental-full", "--incremental-changed",
        "--incremental-unchanged", "--incremental-unknown", "--incremental-startup-unchanged",
        "x.o" },
      "quarn 'x.o'" },
    // Joined values go with their option; separate ones take the next word.
    { { "--incremental-base=old", "--incremental-patch=20", "--debug=incremental", "x.o" },
      "quarn 'x.o'" },
    { { "--incremental-base", "old", "--incremental-patch", "20", "--debug", "all", "x.o" },
      "quarn 'x.o'" },
    // Only the exact words: look-alikes stay.
    { { "--incremental-basex", "--debugging", "x.o" },
      "quarn '--incremental-basex' '--debugging' 'x.o'" },
    // A separate form at the end has nothing to take.
    { { "x.o", "--debug" }, "quarn 'x.o'" },
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, text_of(c.words));
}

} // namespace
} // namespace quarn
