// What kestrin's unit tests share: a fresh process-wide state per test,
// parsing helpers and a way to capture what a printer writes.
#ifndef QUARN_TESTS_SCRIPTLINKER_KESTRIN_FIXTURE_H
#define QUARN_TESTS_SCRIPTLINKER_KESTRIN_FIXTURE_H

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "scriptlinker/statements.h"
#include "tests/common/child_process.h"

namespace quarn::kestrin
{

// Every setting, list, table and scanner state back to program start, with
// the little-endian ARM emulation current and its defaults applied.
void reset_kestrin_state();

class Kestrin_test : public ::testing::Test
{
protected:
  void SetUp() override { reset_kestrin_state(); }
};

// Parses TEXT as the language SELECTOR names (1 script, 2 MRI, 3 version
// script, 4 dynamic list, 5 --defsym).
void parse_text(const std::string& text, int selector = 1, const char* name = "test.t");

// Everything FN writes to the stream it is given.
std::string capture(const std::function<void(FILE*)>& fn);

// Everything FN writes to standard output.
std::string capture_stdout(const std::function<void()>& fn);

// The statements of LIST in order.
std::vector<stmt*> statements_of(stmt_list* list);

// Runs the command line WORDS (program name first) through the option parser.
void parse_words(std::vector<std::string> words);

} // namespace quarn::kestrin

#endif // QUARN_TESTS_SCRIPTLINKER_KESTRIN_FIXTURE_H
