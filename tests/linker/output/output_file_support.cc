/*
 * Builds the link's diagnostics and options once for the whole test program, and gives the tests
 * small file helpers: a fresh scratch directory, a whole-file read, and a shell command's captured
 * output. Each test calls link_options first, so the global options and diagnostics exist before
 * any linker code reads them.
 */
#include "output_support.h"

#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"

namespace output_test
{

quarn::General_options&
link_options()
{
  // The lambda runs only on the first call. The command line and diagnostics it allocates live for
  // the rest of the program. Parsing a single input name gives the default options.
  static quarn::Link_command_line* cmdline = [] {
    quarn::set_link_errors(new quarn::Diagnostics("quarn"));
    quarn::Link_command_line* c = new quarn::Link_command_line;
    std::vector<const char*> words = { "x.o" };
    c->parse_command_line(static_cast<int>(words.size()), words.data());
    quarn::set_link_options(&c->options());
    return c;
  }();
  return cmdline->options();
}

std::string
scratch_dir()
{
  std::string templ = std::string(QUARN_TEST_BINARY_DIR) + "/output-test.XXXXXX";
  char* dir = mkdtemp(&templ[0]);
  // mkdtemp replaces the Xs in place and returns null on failure; that case gives an empty string,
  // which callers can test for.
  return dir != nullptr ? std::string(dir) : std::string();
}

std::string
read_file(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string
run_command(const std::string& command)
{
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr)
    return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    out.append(buf, n);
  pclose(p);
  return out;
}

} // namespace output_test
