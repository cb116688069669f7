// Helpers of the command-line tests: parse a word list in this process, or
// in a forked child when the parse may report, exit or print.
#ifndef QUARN_TESTS_LINKER_CORE_OPTIONS_SUPPORT_H
#define QUARN_TESTS_LINKER_CORE_OPTIONS_SUPPORT_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "linker/core/options.h"
#include "tests/linker/core/forked_child.h"

namespace options_test
{

// A parsed and finalised command line together with the words that its
// option values point into. Only for word lists that report nothing: the
// diagnostics of this process are not set up.
class Parsed
{
 public:
  explicit Parsed(std::vector<std::string> words);

  quarn::Link_command_line& cmdline() { return *this->cmdline_; }
  const quarn::General_options& options() const { return this->cmdline_->options(); }
  const quarn::Input_spec_list& inputs() const { return this->cmdline_->inputs(); }

 private:
  std::vector<std::string> words_;
  std::vector<const char*> argv_;
  std::unique_ptr<quarn::Link_command_line> cmdline_;
};

// Parses WORDS in a forked child with diagnostics installed, then runs
// AFTER (when given) on the parsed command line; the child ends by printing
// "errors=E warnings=W" on standard output.
forked_child::Outcome parse_in_child(std::vector<std::string> words,
                                     std::function<void(quarn::Link_command_line&)> after = {});

// The text that a usage error prints for WORD and MESSAGE.
std::string usage_error_text(const std::string& word, const std::string& message);

// The first line of TEXT, without its newline.
std::string first_line(const std::string& text);

} // namespace options_test

#endif // QUARN_TESTS_LINKER_CORE_OPTIONS_SUPPORT_H
