// Shared set-up of the output-object tests: the link's diagnostics and
// options, as main builds them, set once per test program.
#ifndef QUARN_TESTS_LINKER_OUTPUT_OUTPUT_SUPPORT_H
#define QUARN_TESTS_LINKER_OUTPUT_OUTPUT_SUPPORT_H

#include <string>

namespace quarn
{
class General_options;
}

namespace output_test
{

// The options of the test link (a plain executable link, no script); the
// tests may change single values through the setters.
quarn::General_options& link_options();

// A fresh scratch directory for files.
std::string scratch_dir();

// The whole contents of a file.
std::string read_file(const std::string& path);

// Runs a shell command and returns its standard output.
std::string run_command(const std::string& command);

} // namespace output_test

#endif
