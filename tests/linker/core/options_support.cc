/*
 * Builds parsed command lines for the option tests, kept in this process by Parsed or made inside
 * a forked child by parse_in_child, and forms the expected text of usage errors.
 */
#include "tests/linker/core/options_support.h"

#include <cstdio>

#include "linker/core/errors.h"
#include "linker/core/parameters.h"

namespace options_test
{

Parsed::Parsed(std::vector<std::string> words)
  : words_(std::move(words))
{
  // Takes the pointers from the moved-in words_, so argv_ stays valid for as long as this object
  // does.
  for (const std::string& word : this->words_)
    this->argv_.push_back(word.c_str());
  this->cmdline_ = std::make_unique<quarn::Link_command_line>();
  this->cmdline_->parse_command_line(static_cast<int>(this->argv_.size()), this->argv_.data());
}

forked_child::Outcome
parse_in_child(std::vector<std::string> words,
               std::function<void(quarn::Link_command_line&)> after)
{
  return forked_child::run([&] {
    // Installs a diagnostics record only when none is set yet, because parsing may report.
    if (quarn::link_parameters->errors() == nullptr)
      quarn::set_link_errors(new quarn::Diagnostics("quarn"));
    std::vector<const char*> argv;
    for (const std::string& word : words)
      argv.push_back(word.c_str());
    auto* cmdline = new quarn::Link_command_line();
    cmdline->parse_command_line(static_cast<int>(argv.size()), argv.data());
    if (after)
      after(*cmdline);
    printf("errors=%d warnings=%d\n", quarn::link_diagnostics()->error_count(),
           quarn::link_diagnostics()->warning_count());
  });
}

std::string
usage_error_text(const std::string& word, const std::string& message)
{
  return "quarn: " + word + ": " + message
         + "\nquarn: use the --help option for usage information\n";
}

std::string
first_line(const std::string& text)
{
  // With no newline, find returns npos and substr keeps the whole text.
  return text.substr(0, text.find('\n'));
}

} // namespace options_test
