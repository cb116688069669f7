// Option finalisation: derived settings, default library directories,
// --retain-symbols-file and the checks of incompatible options.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "demangle.h"
#include "linker/core/options.h"
#include "tests/linker/core/options_support.h"

using quarn::General_options;
using options_test::Parsed;

namespace
{

struct Derived_case
{
  // Printed by PrintTo as the case's name in the gtest output, so it should read as a short
  // description of what the words do.
  const char* what;
  std::vector<std::string> words;
  // Runs against the options that Parsed built from words, so it must only read them; a case whose
  // words end the process belongs with the parse_in_child tests further down.
  std::function<void(const General_options&)> check;
};

// gtest finds PrintTo through argument-dependent lookup in this namespace, so a failing case is
// reported by its description instead of a dump of the struct's bytes.
void
PrintTo(const Derived_case& c, std::ostream* os)
{
  *os << c.what;
}

class Derived_settings : public ::testing::TestWithParam<Derived_case>
{ };

// One test per case in the Values list below: parse the words, then hand the resulting options to
// that case's own check.
TEST_P(Derived_settings, FollowFromTheOptions)
{
  const Derived_case& c = GetParam();
  // Parsed, from options_support, takes the words without a program name; an empty list, as in
  // several cases, checks the defaults.
  Parsed parsed(c.words);
  c.check(parsed.options());
}

// Collects the library search directories in the order they will be searched, so one EXPECT_EQ
// checks both the names and their order, as the -Y with -L case needs.
std::vector<std::string>
library_names(const General_options& o)
{
  std::vector<std::string> names;
  for (const quarn::Library_directory& dir : o.library_path())
    names.push_back(dir.name());
  return names;
}

typedef std::vector<std::string> Names;

INSTANTIATE_TEST_SUITE_P(
  Finalize, Derived_settings,
  ::testing::Values(
    Derived_case{ "-s -r keeps the debug stripping it implied", { "-s", "-r" },
                  [](const General_options& o) {
                    // -s followed by -r: strip_all ends up off, yet the three debug settings stay
                    // on, so the debug stripping that -s brought in outlives it.
                    EXPECT_FALSE(o.strip_all());
                    EXPECT_TRUE(o.strip_debug());
                    EXPECT_TRUE(o.strip_debug_non_line());
                    EXPECT_TRUE(o.strip_debug_tolk()); } },
    Derived_case{ "-S implies the two finer debug settings", { "-S" },
                  [](const General_options& o) {
                    EXPECT_FALSE(o.strip_all());
                    EXPECT_TRUE(o.strip_debug_non_line());
                    EXPECT_TRUE(o.strip_debug_tolk()); } },
    Derived_case{ "-Bshareable is -shared", { "-Bshareable" },
                  [](const General_options& o) { EXPECT_TRUE(o.shared());
                                                 // -Bshareable behaves as -shared here, including the
                                                 // allow_shlib_undefined default that the next case
                                                 // shows yielding to an explicit
                                                 // --no-allow-shlib-undefined.
                                                 EXPECT_TRUE(o.allow_shlib_undefined()); } },
    Derived_case{ "-shared leaves a given --no-allow-shlib-undefined",
                  { "-shared", "--no-allow-shlib-undefined" },
                  [](const General_options& o) { EXPECT_FALSE(o.allow_shlib_undefined()); } },
    Derived_case{ "commons are allocated by default", {},
                  [](const General_options& o) { EXPECT_TRUE(o.define_common()); } },
    Derived_case{ "-r leaves commons unallocated", { "-r" },
                  [](const General_options& o) { EXPECT_FALSE(o.define_common()); } },
    Derived_case{ "-dc allocates commons also with -r", { "-dc", "-r" },
                  [](const General_options& o) { EXPECT_TRUE(o.define_common());
                                                 // user_set_define_common is true for -dc, which is
                                                 // how the setting survives -r; plain
                                                 // --no-define-common in a later case turns commons
                                                 // off only because no -dc is given.
                                                 EXPECT_TRUE(o.user_set_define_common()); } },
    Derived_case{ "-d allocates commons also with -r", { "-d", "-r" },
                  [](const General_options& o) { EXPECT_TRUE(o.define_common()); } },
    Derived_case{ "--no-define-common wins without -dc", { "--no-define-common" },
                  [](const General_options& o) { EXPECT_FALSE(o.define_common()); } },
    Derived_case{ "-z execstack wins over -z noexecstack", { "-z", "execstack", "-z", "noexecstack" },
                  [](const General_options& o) {
                    // Both stack options are given with execstack first and it still wins, so this
                    // is not last-one-wins; the third state, EXECSTACK_NOT_GIVEN, stays apart from
                    // "not executable".
                    EXPECT_EQ(General_options::EXECSTACK_EXECUTABLE, o.execstack_status()); } },
    Derived_case{ "-z noexecstack", { "-z", "noexecstack" },
                  [](const General_options& o) {
                    EXPECT_EQ(General_options::EXECSTACK_NOT_EXECUTABLE, o.execstack_status()); } },
    Derived_case{ "no stack option", {},
                  [](const General_options& o) {
                    EXPECT_EQ(General_options::EXECSTACK_NOT_GIVEN, o.execstack_status()); } },
    Derived_case{ "--icf=safe", { "--icf=safe" },
                  [](const General_options& o) {
                    EXPECT_EQ(General_options::ICF_SAFE, o.icf_mode()); } },
    Derived_case{ "--icf=all", { "--icf=all" },
                  [](const General_options& o) {
                    EXPECT_EQ(General_options::ICF_ALL, o.icf_mode()); } },
    Derived_case{ "--no-demangle", { "--no-demangle" },
                  [](const General_options& o) { EXPECT_FALSE(o.do_demangle()); } },
    Derived_case{ "--demangle after --no-demangle", { "--no-demangle", "--demangle" },
                  [](const General_options& o) { EXPECT_TRUE(o.do_demangle()); } },
    Derived_case{ "--orphan-handling=warn", { "--orphan-handling=warn" },
                  [](const General_options& o) {
                    EXPECT_EQ(General_options::ORPHAN_WARN, o.orphan_handling_mode()); } },
    Derived_case{ "--orphan-handling=error", { "--orphan-handling", "error" },
                  [](const General_options& o) {
                    EXPECT_EQ(General_options::ORPHAN_ERROR, o.orphan_handling_mode()); } },
    Derived_case{ "-M writes the map to standard output", { "-M" },
                  [](const General_options& o) { EXPECT_STREQ("-", o.Map());
                                                 // -M alone makes Map "-" and counts as a user
                                                 // setting; the next case shows an explicit -Map file
                                                 // name kept over it.
                                                 EXPECT_TRUE(o.user_set_Map()); } },
    Derived_case{ "-M with -Map keeps the file", { "-M", "-Map", "x.map" },
                  [](const General_options& o) { EXPECT_STREQ("x.map", o.Map()); } },
    Derived_case{ "-n asks for a static link", { "-n" },
                  [](const General_options& o) { EXPECT_TRUE(o.static_link_requested()); } },
    Derived_case{ "-N asks for a static link", { "-N" },
                  [](const General_options& o) { EXPECT_TRUE(o.static_link_requested()); } },
    Derived_case{ "--thread-count fills the phases left at 0",
                  { "--thread-count=4", "--thread-count-middle=2" },
                  [](const General_options& o) {
                    // --thread-count=4 fills only the per-phase counts left at 0: initial and
                    // final become 4, while the middle count given as 2 stays 2.
                    EXPECT_EQ(4u, o.thread_count_initial());
                    EXPECT_EQ(2u, o.thread_count_middle());
                    EXPECT_EQ(4u, o.thread_count_final()); } },
    Derived_case{ "-Y drops P, and skips empty names", { "-Y", "P,/a::/b" },
                  [](const General_options& o) {
                    // Worked example: "P,/a::/b" loses its "P," prefix, the empty name between the
                    // two colons is dropped, and each remaining name comes back with one more
                    // leading slash, "/a" becoming "//a". Names is wrapped in parentheses because
                    // the braces' comma would otherwise split the macro arguments.
                    EXPECT_EQ((Names{ "//a", "//b" }), library_names(o)); } },
    Derived_case{ "-Y with one name", { "-Y", "/a", "-L", "/first" },
                  [](const General_options& o) {
                    // -L directories come before the -Y ones, even though -Y is given first on the
                    // command line.
                    EXPECT_EQ((Names{ "/first", "//a" }), library_names(o)); } },
    Derived_case{ "-Y ending in a colon adds the current directory", { "-Y", "/a:" },
                  [](const General_options& o) {
                    // A trailing colon is an empty last name, and unlike the empty name in the
                    // middle it is kept, coming back as "/.".
                    EXPECT_EQ((Names{ "//a", "/." }), library_names(o)); } },
    Derived_case{ "-Y wins over -nostdlib", { "-Y", "/a", "-nostdlib" },
                  [](const General_options& o) {
                    EXPECT_EQ((Names{ "//a" }), library_names(o)); } },
    Derived_case{ "-nostdlib adds no default directory", { "-nostdlib", "-L", "x" },
                  [](const General_options& o) {
                    // A -L name is kept exactly as written, with no slash added, and -nostdlib
                    // leaves nothing else in the path.
                    EXPECT_EQ((Names{ "x" }), library_names(o)); } },
    Derived_case{ "-Bgroup reports all unresolved symbols", { "-Bgroup" },
                  [](const General_options& o) {
                    // -Bgroup picks report-all without marking the option as user-set, which is
                    // why an explicit --unresolved-symbols in the next case still takes effect.
                    EXPECT_STREQ("report-all", o.unresolved_symbols());
                    EXPECT_FALSE(o.user_set_unresolved_symbols()); } },
    Derived_case{ "-Bgroup keeps a given --unresolved-symbols",
                  { "-Bgroup", "--unresolved-symbols=ignore-all" },
                  [](const General_options& o) {
                    EXPECT_STREQ("ignore-all", o.unresolved_symbols()); } },
    Derived_case{ "--rosegment-gap turns --rosegment on", { "--rosegment-gap=0" },
                  [](const General_options& o) { EXPECT_TRUE(o.rosegment());
                                                 // A gap of 0 is a valid value and still turns
                                                 // --rosegment on, so the option's presence, not a
                                                 // non-zero gap, is what enables the segment.
                                                 EXPECT_EQ(0u, o.rosegment_gap()); } },
    Derived_case{ "the largest empty-bucket fraction below one", { "--hash-bucket-empty-fraction=0.999" },
                  [](const General_options& o) {
                    // The accepted range is [0.0, 1.0): 0.999 passes here, while 1 and -0.1 are
                    // fatal in the incompatible cases below.
                    EXPECT_DOUBLE_EQ(0.999, o.hash_bucket_empty_fraction()); } },
    Derived_case{ "-F and -f with -shared", { "-shared", "-F", "x.so", "-f", "y.so" },
                  [](const General_options& o) { EXPECT_STREQ("x.so", o.filter());
                                                 // -F and -f are only accepted together with -shared;
                                                 // auxiliary() is a set, so count() is a membership
                                                 // test.
                                                 EXPECT_TRUE(o.auxiliary().count("y.so")); } },
    Derived_case{ "incremental modes, the last one wins",
                  { "--incremental", "--incremental-update", "-z", "norelro",
                    "--incremental-changed", "--incremental-startup-unchanged" },
                  [](const General_options& o) {
                    // -z norelro is needed because incremental linking is fatal with the default
                    // relro. --incremental-update comes after --incremental and wins, and the two
                    // disposition options each set their own field.
                    EXPECT_EQ(General_options::INCREMENTAL_UPDATE, o.incremental_mode());
                    EXPECT_EQ(General_options::INCREMENTAL_DISPOSITION_CHANGED,
                              o.incremental_disposition());
                    EXPECT_EQ(General_options::INCREMENTAL_DISPOSITION_UNCHANGED,
                              o.startup_disposition());
                    EXPECT_TRUE(o.disposition_given()); } }));

// Worked trace of the file: "alpha\r\n" gives alpha, "beta\n" gives beta, the lone "\n" gives an
// empty name, "gamma\r\r\n" loses only one carriage return and gives "gamma\r", and "last", with
// no newline at all, is still read.
TEST(Retain_symbols_file, LinesLoseOneCarriageReturnAndEmptyLinesCount)
{
  // mkstemp overwrites the XXXXXX in place, so the name must be a writable array and not a string
  // literal.
  char name[] = "/tmp/quarn-retain.XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  const char text[] = "alpha\r\nbeta\n\ngamma\r\r\nlast";
  // sizeof text - 1 leaves out the terminating NUL, so the file ends in "last" with no newline.
  ASSERT_EQ(static_cast<ssize_t>(sizeof text - 1), write(fd, text, sizeof text - 1));
  close(fd);
  {
    Parsed parsed({ "--retain-symbols-file", name });
    EXPECT_EQ((quarn::String_set{ "alpha", "beta", "", "gamma\r", "last" }),
              parsed.options().retained_symbols());
  }
  unlink(name);
}

TEST(Retain_symbols_file, ThatCannotBeOpenedIsFatal)
{
  // A fatal error ends the process, so the parse runs through parse_in_child and the test inspects
  // its exit status and the whole of its standard error.
  forked_child::Outcome outcome =
    options_test::parse_in_child({ "--retain-symbols-file=/nonexistent/list" });
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(1, outcome.status);
  EXPECT_EQ("quarn: fatal error: unable to open -retain-symbols-file file /nonexistent/list: "
            "No such file or directory\n",
            outcome.err);
}

TEST(Demangling, IsOnByDefaultUnlessTheEnvironmentTurnsItOff)
{
  // Besides what the probe prints, the expected output shows one "errors=… warnings=…" line after
  // each parse.
  auto probe = [](quarn::Link_command_line& cmdline) {
    printf("demangle=%d\n", cmdline.options().do_demangle());
  };
  // The outer child keeps the changes to COLLECT_NO_DEMANGLE out of the test process. Each inner
  // parse runs in its own child that inherits the environment as it is at that call, and its
  // captured output is reprinted so that the outer Outcome collects all three.
  forked_child::Outcome outcome = forked_child::run([&] {
    unsetenv("COLLECT_NO_DEMANGLE");
    forked_child::Outcome inner = options_test::parse_in_child({}, probe);
    printf("%s", inner.out.c_str());
    // Set to the empty string: the expected demangle=0 shows that the variable being present is
    // enough, whatever its value.
    setenv("COLLECT_NO_DEMANGLE", "", 1);
    inner = options_test::parse_in_child({}, probe);
    printf("%s", inner.out.c_str());
    // The variable is still set, yet an explicit --demangle turns demangling back on.
    inner = options_test::parse_in_child({ "--demangle" }, probe);
    printf("%s", inner.out.c_str());
  });
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ("demangle=1\nerrors=0 warnings=0\n"
            "demangle=0\nerrors=0 warnings=0\n"
            "demangle=1\nerrors=0 warnings=0\n",
            outcome.out);
}

TEST(Demangling, AStyleNameBecomesTheActiveStyle)
{
  forked_child::Outcome outcome =
    options_test::parse_in_child({ "--demangle=rust" }, [](quarn::Link_command_line& cmdline) {
      printf("demangle=%d rust=%d\n", cmdline.options().do_demangle(),
             active_demangling_style == DEMANGLING_RUST);
    });
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(0, outcome.status);
  EXPECT_EQ("demangle=1 rust=1\nerrors=0 warnings=0\n", outcome.out);
}

// Options that cannot work together are fatal.
struct Incompatible_case
{
  std::vector<std::string> words;
  // Expected text of the fatal error, without the "quarn: fatal error: " prefix and the newline
  // that AreFatal adds.
  const char* message;
};

void
PrintTo(const Incompatible_case& c, std::ostream* os)
{
  // Joins the words with single spaces, so a case shows up as, for example, "-shared -static".
  for (size_t i = 0; i < c.words.size(); ++i)
    *os << (i == 0 ? "" : " ") << c.words[i];
}

class Incompatible_options : public ::testing::TestWithParam<Incompatible_case>
{ };

TEST_P(Incompatible_options, AreFatal)
{
  const Incompatible_case& c = GetParam();
  forked_child::Outcome outcome = options_test::parse_in_child(c.words);
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(1, outcome.status);
  // Standard error must be exactly this one line, so any warning printed before the fatal error
  // also fails the case.
  EXPECT_EQ(std::string("quarn: fatal error: ") + c.message + "\n", outcome.err);
}

// The messages show aliases being checked as their targets: -N is reported as -static, -G as
// -shared and -q as --emit-relocs. The incremental cases add -z norelro so that the relro check
// does not fire first, and --no-incremental after --incremental-unknown still counts as a
// disposition without --incremental.
INSTANTIATE_TEST_SUITE_P(
  Finalize, Incompatible_options,
  ::testing::Values(
    Incompatible_case{ { "-shared", "-static" }, "-shared and -static are incompatible" },
    Incompatible_case{ { "-shared", "-N" }, "-shared and -static are incompatible" },
    Incompatible_case{ { "-shared", "-pie" }, "-shared and -pie are incompatible" },
    Incompatible_case{ { "-G", "-r" }, "-shared and -r are incompatible" },
    Incompatible_case{ { "-static", "-pie" }, "-pie and -static are incompatible" },
    Incompatible_case{ { "-pie", "-r" }, "-pie and -r are incompatible" },
    Incompatible_case{ { "-F", "x" }, "-F/--filter may not used without -shared" },
    Incompatible_case{ { "-f", "x" }, "-f/--auxiliary may not be used without -shared" },
    Incompatible_case{ { "-r", "--retain-symbols-file=/dev/null" },
                       "-retain-symbols-file does not yet work with -r" },
    Incompatible_case{ { "--oformat=binary", "-shared" },
                       "binary output format not compatible with -shared or -pie or -r" },
    Incompatible_case{ { "--oformat=binary", "-r" },
                       "binary output format not compatible with -shared or -pie or -r" },
    Incompatible_case{ { "--hash-bucket-empty-fraction=1" },
                       "--hash-bucket-empty-fraction value 1 out of range [0.0, 1.0)" },
    Incompatible_case{ { "--hash-bucket-empty-fraction=-0.1" },
                       "--hash-bucket-empty-fraction value -0.1 out of range [0.0, 1.0)" },
    Incompatible_case{ { "--incremental-changed" },
                       "Options --incremental-changed, --incremental-unchanged, "
                       "--incremental-unknown require the use of --incremental" },
    Incompatible_case{ { "--incremental", "--incremental-unknown", "--no-incremental" },
                       "Options --incremental-changed, --incremental-unchanged, "
                       "--incremental-unknown require the use of --incremental" },
    Incompatible_case{ { "--incremental" },
                       "incremental linking is not compatible with -z relro" },
    Incompatible_case{ { "--incremental-full", "-z", "norelro", "-r" },
                       "incremental linking is not compatible with -r" },
    Incompatible_case{ { "--incremental-update", "-z", "norelro", "-q" },
                       "incremental linking is not compatible with --emit-relocs" },
    Incompatible_case{ { "--incremental", "-z", "norelro", "--plugin", "p.so" },
                       "incremental linking is not compatible with --plugin" },
    Incompatible_case{ { "--incremental", "-z", "norelro", "-pie" },
                       "incremental linking is not compatible with -pie" },
    Incompatible_case{ { "--demangle=no-such-style" },
                       "unknown demangling style 'no-such-style'" },
    // Style names are case-sensitive.
    Incompatible_case{ { "--demangle=Rust" }, "unknown demangling style 'Rust'" }));

// Each ignored option costs one warning and is switched off: the probe sees gc and icf at 0 and
// compression "none". Status 0 and warnings=3 show that these warnings are counted but not fatal.
TEST(Incremental_link, TurnsOffCollectionFoldingAndCompressionWithWarnings)
{
  forked_child::Outcome outcome = options_test::parse_in_child(
    { "--incremental", "-z", "norelro", "--gc-sections", "--icf=all",
      "--compress-debug-sections=zlib" },
    [](quarn::Link_command_line& cmdline) {
      const General_options& o = cmdline.options();
      // icf_mode is printed with %d, so the expected "icf=0" compares the enumerator's integer
      // value.
      printf("gc=%d icf=%d compress=%s\n", o.gc_sections(), o.icf_mode(),
             o.compress_debug_sections());
    });
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(0, outcome.status);
  EXPECT_EQ("quarn: warning: ignoring --gc-sections for an incremental link\n"
            "quarn: warning: ignoring --icf for an incremental link\n"
            "quarn: warning: ignoring --compress-debug-sections for an incremental link\n",
            outcome.err);
  EXPECT_EQ("gc=0 icf=0 compress=none\nerrors=0 warnings=3\n", outcome.out);
}

} // anonymous namespace
