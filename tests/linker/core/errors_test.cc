// Diagnostics: message prefixes, counts, exit statuses and the limit on
// undefined-symbol reports. Every case runs in a forked child, because the
// link parameters take their diagnostics record and options once per
// process.
#include "linker/core/errors.h"

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "forked_child.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"

namespace
{

using quarn::Diagnostics;

// Installs a fresh diagnostics record as the link's.
Diagnostics*
install_diagnostics()
{
  // The record is installed before any report, because reporting with no record is an internal
  // error (see ReportingBeforeTheRecordExistsIsAnInternalError).
  Diagnostics* errors = new Diagnostics("quarn");
  quarn::set_link_errors(errors);
  return errors;
}

// Parses WORDS as the command line and publishes the options, as main does.
void
install_options(std::vector<const char*> words)
{
  // The command line is never freed, so the published options it owns stay valid for the rest of
  // the child.
  quarn::Link_command_line* cmdline = new quarn::Link_command_line;
  cmdline->parse_command_line(static_cast<int>(words.size()), words.data());
  quarn::set_link_options(&cmdline->options());
}

// Prints the two counters on standard output for the parent to check.
void
print_counts(const Diagnostics* errors)
{
  // No trailing newline, because the parent compares the whole standard output against a fixed
  // string.
  printf("errors=%d warnings=%d", errors->error_count(), errors->warning_count());
}

TEST(Diagnostics, ReportFunctionsPrintTheirPrefixAndCount)
{
  struct Case
  {
    const char* what;
    std::function<void(Diagnostics*)> report;
    const char* err;
    const char* counts;
  };
  // Info lines get neither the program prefix nor a count, and debug lines get only the "quarn: "
  // prefix; only errors and warnings are counted.
  const Case cases[] = {
    { "error", [](Diagnostics*) { quarn::report_error("cannot read %s", "x.o"); },
      "quarn: error: cannot read x.o\n", "errors=1 warnings=0" },
    { "warning", [](Diagnostics*) { quarn::report_warning("%d things", 3); },
      "quarn: warning: 3 things\n", "errors=0 warnings=1" },
    { "info", [](Diagnostics*) { quarn::report_info("just %s", "saying"); },
      "just saying\n", "errors=0 warnings=0" },
    { "debug", [](Diagnostics* d) { d->emit_debug("trace %d", 9); },
      "quarn: trace 9\n", "errors=0 warnings=0" },
    { "two errors and a warning",
      [](Diagnostics*) {
        quarn::report_error("a");
        quarn::report_warning("b");
        quarn::report_error("c");
      },
      "quarn: error: a\nquarn: warning: b\nquarn: error: c\n", "errors=2 warnings=1" },
  };
  for (const Case& c : cases)
    {
      // A fresh child for each case means the counts start at zero and the record is installed
      // just once in that process.
      forked_child::Outcome outcome = forked_child::run([&] {
        Diagnostics* errors = install_diagnostics();
        c.report(errors);
        print_counts(errors);
      });
      EXPECT_EQ(outcome.status, 0) << c.what;
      EXPECT_EQ(outcome.err, c.err) << c.what;
      EXPECT_EQ(outcome.out, c.counts) << c.what;
    }
}

TEST(Diagnostics, CountsAfterTheOptionsAreSet)
{
  // Once the options exist the counters go through the lock.
  forked_child::Outcome outcome = forked_child::run([] {
    Diagnostics* errors = install_diagnostics();
    install_options({ "x.o" });
    quarn::report_warning("w");
    quarn::report_error("e");
    print_counts(errors);
  });
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "quarn: warning: w\nquarn: error: e\n");
  EXPECT_EQ(outcome.out, "errors=1 warnings=1");
}

TEST(Diagnostics, FatalReportsEndTheProcess)
{
  struct Case
  {
    std::function<void()> report;
    int status;
    const char* err;
  };
  // report_fatal ends the process with status 1 and report_update_failure with status 2, and both
  // use the "fatal error" prefix.
  const Case cases[] = {
    { [] { quarn::report_fatal("no way %d", 5); }, 1, "quarn: fatal error: no way 5\n" },
    { [] { quarn::report_update_failure("restart link with %s", "--incremental-full"); }, 2,
      "quarn: fatal error: restart link with --incremental-full\n" },
  };
  for (const Case& c : cases)
    {
      forked_child::Outcome outcome = forked_child::run([&] {
        install_diagnostics();
        c.report();
        // This is never printed when the report ends the process, which is why the expected stdout
        // is empty.
        printf("returned");
      });
      EXPECT_TRUE(outcome.exited);
      EXPECT_EQ(outcome.status, c.status);
      EXPECT_EQ(outcome.err, c.err);
      EXPECT_EQ(outcome.out, "");
    }
}

TEST(Diagnostics, ReportingBeforeTheRecordExistsIsAnInternalError)
{
  // No record is installed, so the first report fails inside link_diagnostics instead of printing.
  forked_child::Outcome outcome = forked_child::run([] { quarn::report_error("lost"); });
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err.rfind("quarn: internal error in link_diagnostics, at ", 0), 0u)
    << outcome.err;
}

TEST(Diagnostics, ThreadsLoseNoCount)
{
  forked_child::Outcome outcome = forked_child::run([] {
    Diagnostics* errors = install_diagnostics();
    // With --threads set, the counters are updated under the lock, so concurrent reports must add
    // up exactly.
    install_options({ "--threads", "x.o" });
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([] {
        for (int i = 0; i < 500; ++i)
          {
            quarn::report_warning("w");
            quarn::report_error("e");
          }
      });
    for (std::thread& thread : threads)
      thread.join();
    print_counts(errors);
  });
  EXPECT_EQ(outcome.status, 0);
  // 8 threads times 500 iterations gives 4000 errors and 4000 warnings.
  EXPECT_EQ(outcome.out, "errors=4000 warnings=4000");
}

// Two distinct addresses standing for two symbols.
char symbol_f;
char symbol_g;

TEST(UndefinedSymbols, AtMostFourReportsPerSymbol)
{
  forked_child::Outcome outcome = forked_child::run([] {
    Diagnostics* errors = install_diagnostics();
    install_options({ "x.o" });
    // f is reported six times but printed only four times; g has its own key and gets its own
    // line, so errors=5 (4 + 1).
    for (int i = 0; i < 6; ++i)
      errors->undefined_symbol(&symbol_f, "a.o", "f()", nullptr, false, false);
    errors->undefined_symbol(&symbol_g, "b.o", "g", nullptr, false, false);
    print_counts(errors);
  });
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  std::string f_line = "a.o: error: undefined reference to 'f()'\n";
  EXPECT_EQ(outcome.err, f_line + f_line + f_line + f_line
                           + "b.o: error: undefined reference to 'g'\n");
  EXPECT_EQ(outcome.out, "errors=5 warnings=0");
}

TEST(UndefinedSymbols, WarnUnresolvedSymbolsCountsWarnings)
{
  forked_child::Outcome outcome = forked_child::run([] {
    Diagnostics* errors = install_diagnostics();
    // The same six reports become warnings, still capped at four, and leave the error count at
    // zero.
    install_options({ "--warn-unresolved-symbols", "x.o" });
    for (int i = 0; i < 6; ++i)
      errors->undefined_symbol(&symbol_f, "a.o", "f", nullptr, false, false);
    print_counts(errors);
  });
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  std::string line = "a.o: warning: undefined reference to 'f'\n";
  EXPECT_EQ(outcome.err, line + line + line + line);
  EXPECT_EQ(outcome.out, "errors=0 warnings=4");
}

TEST(UndefinedSymbols, VersionAndHints)
{
  struct Case
  {
    const char* version;
    bool is_vtable;
    bool from_plugin;
    const char* err;
  };
  // A version is added after the name as ", version 'V'". The vtable hint comes before the plugin
  // hint, and each takes its own "quarn: " line.
  const Case cases[] = {
    { "V1", false, false, "a.o: error: undefined reference to 'f', version 'V1'\n" },
    { nullptr, true, false,
      "a.o: error: undefined reference to 'f'\n"
      "quarn: the vtable symbol may be undefined because the class is missing its key function\n" },
    { nullptr, false, true,
      "a.o: error: undefined reference to 'f'\n"
      "quarn: the symbol should have been defined by a plugin\n" },
    { "V2", true, true,
      "a.o: error: undefined reference to 'f', version 'V2'\n"
      "quarn: the vtable symbol may be undefined because the class is missing its key function\n"
      "quarn: the symbol should have been defined by a plugin\n" },
  };
  for (const Case& c : cases)
    {
      forked_child::Outcome outcome = forked_child::run([&] {
        Diagnostics* errors = install_diagnostics();
        install_options({ "x.o" });
        errors->undefined_symbol(&symbol_f, "a.o", "f", c.version, c.is_vtable, c.from_plugin);
      });
      EXPECT_EQ(outcome.status, 0) << outcome.err;
      EXPECT_EQ(outcome.err, c.err);
    }
}

TEST(UndefinedSymbols, HintsStopWithTheReports)
{
  forked_child::Outcome outcome = forked_child::run([] {
    Diagnostics* errors = install_diagnostics();
    install_options({ "x.o" });
    // Five reports produce four, each followed by its hint; the fifth prints neither the report
    // nor the hint.
    for (int i = 0; i < 5; ++i)
      errors->undefined_symbol(&symbol_f, "a.o", "vtable for C", nullptr, true, false);
  });
  std::string report = "a.o: error: undefined reference to 'vtable for C'\n"
                       "quarn: the vtable symbol may be undefined because the class is "
                       "missing its key function\n";
  EXPECT_EQ(outcome.err, report + report + report + report);
}

TEST(UndefinedSymbols, BeforeTheOptionsIsAnInternalError)
{
  forked_child::Outcome outcome = forked_child::run([] {
    Diagnostics* errors = install_diagnostics();
    // No options were installed, so undefined_symbol, which reads them, stops with an internal
    // error naming itself.
    errors->undefined_symbol(&symbol_f, "a.o", "f", nullptr, false, false);
  });
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err.rfind("quarn: internal error in undefined_symbol, at ", 0), 0u)
    << outcome.err;
}

} // namespace
