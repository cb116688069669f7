// linker_exit: the installed cleanup runs once, and only for a link whose
// options are set; a failed link removes its output only when the link made
// it and it is a plain file. Every case runs in a forked child, since it
// ends the process.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "forked_child.h"
#include "linker/core/errors.h"
#include "linker/core/exit.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"

namespace
{

// What is left of PATH.
std::string
what_is_left(const std::string& path)
{
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    return "[gone]";
  return S_ISDIR(st.st_mode) ? "[dir]" : "[file]";
}

// Counts its runs on standard output.
void
print_cleanup()
{
  printf("cleanup");
}

// A cleanup that itself ends the process, as a failing handler would.
void
exit_from_cleanup()
{
  printf("cleanup");
  quarn::linker_exit(3);
}

TEST(LinkerExit, CleanupOnceAndTheFailedOutputRemoved)
{
  struct Case
  {
    const char* what;
    bool options_set;
    bool output_is_directory;
    bool link_made_output;
    void (*cleanup)();
    int status;
    int expected_status;
    std::string expected_out;
  };
  const Case cases[] = {
    { "success keeps the output", true, false, true, print_cleanup, 0, 0, "cleanup[file]" },
    { "failure removes the output", true, false, true, print_cleanup, 1, 1, "cleanup[gone]" },
    { "failure keeps an output it did not make", true, false, false, print_cleanup, 1, 1,
      "cleanup[file]" },
    { "a directory stays", true, true, true, print_cleanup, 1, 1, "cleanup[dir]" },
    { "no cleanup installed", true, false, true, nullptr, 1, 1, "[gone]" },
    { "an exit inside the cleanup", true, false, true, exit_from_cleanup, 0, 3,
      "cleanup[gone]" },
    { "before the options", false, false, true, print_cleanup, 1, 1, "[file]" },
  };
  for (const Case& c : cases)
    {
      // The output lies outside the child's scratch directory, so that it
      // can be looked at after the child has ended.
      char dir[] = "/tmp/quarn-exit.XXXXXX";
      ASSERT_NE(mkdtemp(dir), nullptr);
      const std::string out = std::string(dir) + "/out";
      forked_child::Outcome outcome = forked_child::run([&] {
        if (c.output_is_directory)
          mkdir(out.c_str(), 0755);
        else if (FILE* f = fopen(out.c_str(), "w"))
          fclose(f);
        quarn::set_link_errors(new quarn::Diagnostics("quarn"));
        if (c.options_set)
          {
            quarn::Link_command_line* cmdline = new quarn::Link_command_line;
            std::vector<const char*> words = { "-o", out.c_str(), "x.o" };
            cmdline->parse_command_line(static_cast<int>(words.size()), words.data());
            quarn::set_link_options(&cmdline->options());
          }
        if (c.link_made_output)
          quarn::note_output_created(out.c_str());
        quarn::set_exit_cleanup(c.cleanup);
        quarn::linker_exit(c.status);
      });
      const std::string left = what_is_left(out);
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
      EXPECT_TRUE(outcome.exited) << c.what;
      EXPECT_EQ(outcome.status, c.expected_status) << c.what << ": " << outcome.err;
      EXPECT_EQ(outcome.out + left, c.expected_out) << c.what;
    }
}

} // namespace
