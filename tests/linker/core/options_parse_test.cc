// Command-line parsing: dash spellings, short clusters, -z keywords,
// arguments, aliases and negations, and every usage error.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "linker/core/options.h"
#include "tests/linker/core/options_support.h"

using quarn::General_options;
using quarn::Input_file_spec;
using options_test::Parsed;

namespace
{

// One table row: a label shown in test listings, the argument words, and a check run on the parsed
// result.
struct Parse_case
{
  const char* what;
  std::vector<std::string> words;
  // The check takes a non-const Parsed so a row can keep driving the command line, as the
  // script-option row does; rows whose lambdas take const Parsed& still convert to this
  // std::function.
  std::function<void(Parsed&)> check;
};

void
PrintTo(const Parse_case& c, std::ostream* os)
{
  *os << c.what;
}

class Parse_words : public ::testing::TestWithParam<Parse_case>
{ };

// Parses in the test process itself, so each row's expectations run directly on the parsed options
// and inputs.
TEST_P(Parse_words, GivesTheOptionValues)
{
  const Parse_case& c = GetParam();
  Parsed parsed(c.words);
  c.check(parsed);
}

const General_options&
opts(const Parsed& p)
{
  return p.options();
}

// EXPECT rather than ASSERT, so a wrong input count is reported and the row's check still goes on
// with the first input.
const Input_file_spec&
only_input(const Parsed& p)
{
  EXPECT_EQ(1u, p.inputs().size());
  return p.inputs()[0].file();
}

INSTANTIATE_TEST_SUITE_P(
  Spellings, Parse_words,
  ::testing::Values(
    Parse_case{ "short option with separate argument", { "-o", "out" },
                [](const Parsed& p) { EXPECT_STREQ("out", opts(p).output());
                                      // user_set_output records that -o was given, separate from
                                      // the value it holds.
                                      EXPECT_TRUE(opts(p).user_set_output()); } },
    Parse_case{ "short option with joined argument", { "-oout" },
                [](const Parsed& p) { EXPECT_STREQ("out", opts(p).output()); } },
    Parse_case{ "equals after a short letter is part of the argument", { "-o=x" },
                [](const Parsed& p) { EXPECT_STREQ("=x", opts(p).output()); } },
    Parse_case{ "long option with equals", { "--output=x" },
                [](const Parsed& p) { EXPECT_STREQ("x", opts(p).output()); } },
    Parse_case{ "long option with one dash and separate argument", { "-output", "x" },
                [](const Parsed& p) { EXPECT_STREQ("x", opts(p).output()); } },
    Parse_case{ "two-dash-only option read as -o with one dash", { "-omagic" },
                [](const Parsed& p) { EXPECT_STREQ("magic", opts(p).output());
                                      // omagic takes only two dashes, so "-omagic" is -o with the
                                      // joined argument "magic" and omagic stays false.
                                      EXPECT_FALSE(opts(p).omagic()); } },
    Parse_case{ "two-dash-only option", { "--omagic" },
                [](const Parsed& p) { EXPECT_TRUE(opts(p).omagic()); } },
    Parse_case{ "short form of a two-dash-only option", { "-N" },
                [](const Parsed& p) { EXPECT_TRUE(opts(p).omagic()); } },
    Parse_case{ "-oformat is -o with the argument format", { "-oformat" },
                [](const Parsed& p) { EXPECT_STREQ("format", opts(p).output());
                                      // In the same way "-oformat" sets the output to "format",
                                      // and oformat keeps its default "elf".
                                      EXPECT_STREQ("elf", opts(p).oformat()); } },
    Parse_case{ "--oformat", { "--oformat=binary" },
                [](const Parsed& p) { EXPECT_STREQ("binary", opts(p).oformat());
                                      // --oformat both stores the name and maps it to the matching
                                      // object format.
                                      EXPECT_EQ(quarn::OBJECT_FORMAT_BINARY,
                                                opts(p).output_object_format()); } },
    Parse_case{ "one-dash long name", { "-shared" },
                [](const Parsed& p) { EXPECT_TRUE(opts(p).shared()); } },
    Parse_case{ "-l with a joined name", { "-lc" },
                [](const Parsed& p) { EXPECT_STREQ("c", only_input(p).name());
                                      // -l keeps the name as written, "c", with no lib prefix or
                                      // suffix added, and marks the input as library kind.
                                      EXPECT_EQ(Input_file_spec::INPUT_FILE_LIBRARY,
                                                only_input(p).kind()); } },
    Parse_case{ "cluster of short options ending in -z", { "-sznow" },
                [](const Parsed& p) { EXPECT_TRUE(opts(p).strip_all());
                                      // Letters without arguments are taken one at a time until
                                      // one that takes an argument; -z then takes the rest of the
                                      // word, "now", as its keyword.
                                      EXPECT_TRUE(opts(p).now()); } },
    Parse_case{ "-z keyword in the same word", { "-znow" },
                [](const Parsed& p) { EXPECT_TRUE(opts(p).now());
                                      // -z keywords record that they were given, just as long
                                      // options do.
                                      EXPECT_TRUE(opts(p).user_set_now()); } },
    Parse_case{ "-z keyword in the next word", { "-z", "now" },
                [](const Parsed& p) { EXPECT_TRUE(opts(p).now()); } },
    Parse_case{ "-z lazy clears now", { "-z", "now", "-z", "lazy" },
                [](const Parsed& p) { EXPECT_FALSE(opts(p).now());
                                      // lazy is the negation of now: it clears the value but still
                                      // marks it as given, so the last of the two words wins.
                                      EXPECT_TRUE(opts(p).user_set_now()); } },
    Parse_case{ "-z keyword with an argument", { "-z", "max-page-size=0x1000" },
                [](const Parsed& p) { EXPECT_EQ(0x1000u, opts(p).max_page_size()); } },
    Parse_case{ "-z keyword negation", { "-z", "norelro" },
                [](const Parsed& p) { EXPECT_FALSE(opts(p).relro()); } },
    Parse_case{ "-i is -r", { "-i" },
                [](const Parsed& p) { EXPECT_TRUE(opts(p).relocatable()); } },
    Parse_case{ "optional argument left out", { "--build-id", "x.o" },
                [](const Parsed& p) { EXPECT_STREQ("tree", opts(p).build_id());
                                      // With its optional argument left out, --build-id takes
                                      // "tree" and counts as given, and the next word is not taken
                                      // as its argument but becomes the input x.o.
                                      EXPECT_TRUE(opts(p).user_set_build_id());
                                      EXPECT_STREQ("x.o", only_input(p).name()); } },
    Parse_case{ "optional argument given", { "--build-id=sha1" },
                [](const Parsed& p) { EXPECT_STREQ("sha1", opts(p).build_id()); } },
    Parse_case{ "bare optional number takes its implied value", { "--plt-align" },
                [](const Parsed& p) { EXPECT_EQ(5u, opts(p).plt_align()); } },
    Parse_case{ "negative int", { "--stub-group-size=-1" },
                [](const Parsed& p) { EXPECT_EQ(-1, opts(p).stub_group_size()); } },
    Parse_case{ "hexadecimal and octal numbers", { "--spare-dynamic-tags=0x10", "-O", "010" },
                [](const Parsed& p) { EXPECT_EQ(16u, opts(p).spare_dynamic_tags());
                                      // A 0x prefix reads hex and a leading 0 reads octal: "0x10"
                                      // is 16 and "010" is 8.
                                      EXPECT_EQ(8u, opts(p).optimize()); } },
    Parse_case{ "percentage is stored as a fraction", { "--incremental-patch=25" },
                [](const Parsed& p) { EXPECT_DOUBLE_EQ(0.25, opts(p).incremental_patch()); } },
    Parse_case{ "choice", { "--hash-style=gnu" },
                [](const Parsed& p) { EXPECT_STREQ("gnu", opts(p).hash_style()); } },
    Parse_case{ "empty -L argument is the current directory", { "-L", "", "-nostdlib" },
                [](const Parsed& p) { ASSERT_EQ(1u, opts(p).library_path().size());
                                      // An empty -L argument is stored as "."; -nostdlib keeps the
                                      // defaults out so it is the only entry.
                                      EXPECT_EQ(".", opts(p).library_path()[0].name()); } },
    Parse_case{ "string sets keep every name", { "-u", "a", "--undefined=b", "-u", "a" },
                [](const Parsed& p) { EXPECT_EQ(2u, opts(p).undefined().size());
                                      // The set keeps each name once: three words naming a, b and
                                      // a again give two entries, and -u and --undefined fill the
                                      // same set.
                                      EXPECT_TRUE(opts(p).is_undefined("b")); } },
    Parse_case{ "--exclude-libs splits at commas and colons", { "--exclude-libs=a,,b:c" },
                [](const Parsed& p) {
                  // Commas and colons both split the list, and the empty piece between ",," is
                  // kept as an empty name.
                  EXPECT_EQ((quarn::String_set{ "a", "", "b", "c" }),
                            opts(p).excluded_libraries()); } },
    Parse_case{ "--exclude-libs ignores a trailing separator", { "--exclude-libs=a," },
                [](const Parsed& p) {
                  // A trailing separator, by contrast, adds no empty name, so "a," gives only "a".
                  EXPECT_EQ((quarn::String_set{ "a" }), opts(p).excluded_libraries()); } },
    Parse_case{ "-- makes the rest inputs", { "--", "-foo" },
                [](const Parsed& p) { EXPECT_STREQ("-foo", only_input(p).name()); } },
    Parse_case{ "-Ttext-segment sets -Ttext", { "-Ttext-segment", "0x8000" },
                [](const Parsed& p) { EXPECT_EQ(0x8000u, opts(p).Ttext());
                                      // -Ttext-segment fills the Ttext value and marks Ttext as
                                      // given.
                                      EXPECT_TRUE(opts(p).user_set_Ttext()); } },
    Parse_case{ "--disable-new-dtags leaves the given flag alone", { "--disable-new-dtags" },
                [](const Parsed& p) { EXPECT_FALSE(opts(p).enable_new_dtags());
                                      // --disable-new-dtags clears enable_new_dtags without
                                      // marking it as given, unlike --no-as-needed in the next
                                      // row.
                                      EXPECT_FALSE(opts(p).user_set_enable_new_dtags()); } },
    Parse_case{ "negation sets the given flag", { "--no-as-needed" },
                [](const Parsed& p) { EXPECT_FALSE(opts(p).as_needed());
                                      EXPECT_TRUE(opts(p).user_set_as_needed()); } },
    Parse_case{ "alias of a -z keyword", { "--no-undefined", "--allow-multiple-definition" },
                [](const Parsed& p) { EXPECT_TRUE(opts(p).defs());
                                      // Each long spelling sets the value named after its -z
                                      // keyword: --no-undefined sets defs and
                                      // --allow-multiple-definition sets muldefs.
                                      EXPECT_TRUE(opts(p).muldefs()); } },
    Parse_case{ "alias of -pie", { "--pic-executable" },
                [](const Parsed& p) { EXPECT_TRUE(opts(p).pie()); } },
    Parse_case{ "positional -Bstatic applies to the inputs after it",
                { "-Bstatic", "-lm", "-dy", "-lc" },
                [](const Parsed& p) {
                  // Each input keeps the positional values in force when it was read: -Bstatic
                  // clears Bdynamic for -lm and -dy turns it back on for -lc.
                  ASSERT_EQ(2u, p.inputs().size());
                  EXPECT_FALSE(p.inputs()[0].file().positional().Bdynamic());
                  EXPECT_TRUE(p.inputs()[1].file().positional().Bdynamic()); } },
    Parse_case{ "endianness, ARMv4 fix and discarding", { "-EB", "--fix-v4bx", "-X" },
                [](const Parsed& p) {
                  // -EB selects big endian, --fix-v4bx the replace mode, and -X the discard-locals
                  // mode.
                  EXPECT_EQ(General_options::ENDIANNESS_BIG, opts(p).endianness());
                  EXPECT_EQ(General_options::FIX_V4BX_REPLACE, opts(p).fix_v4bx_mode());
                  EXPECT_EQ(General_options::DISCARD_LOCALS, opts(p).discard_locals_mode()); } },
    Parse_case{ "options applied on behalf of a script", {},
                [](Parsed& p) {
                  // process_script_option takes one word with its argument joined, and an -L given
                  // this way is appended after the default directories.
                  p.cmdline().process_script_option("--entry=start");
                  p.cmdline().process_script_option("-L/scripts");
                  EXPECT_STREQ("start", opts(p).entry());
                  EXPECT_EQ("/scripts", opts(p).library_path().back().name()); } }));

// With no words the defaults show several conventions: output is "a.out" but not marked as given,
// plt_align is 0 when absent though a bare --plt-align gives 5, build_id is "tree" even when
// unset, a percentage default of 10 is stored as 0.1, and entry is null while debug is an empty
// string.
TEST(Parse_words, NoWordsGivesNoInputsAndTheDefaults)
{
  Parsed parsed({});
  EXPECT_TRUE(parsed.inputs().empty());
  EXPECT_EQ(0, parsed.cmdline().number_of_input_files());
  const General_options& o = parsed.options();
  EXPECT_STREQ("a.out", o.output());
  EXPECT_FALSE(o.user_set_output());
  EXPECT_EQ(0u, o.plt_align());
  EXPECT_STREQ("tree", o.build_id());
  EXPECT_FALSE(o.user_set_build_id());
  EXPECT_TRUE(o.relro());
  EXPECT_EQ(0xffffffffu, o.Ttext());
  EXPECT_DOUBLE_EQ(0.1, o.incremental_patch());
  EXPECT_EQ(0x4000u, o.split_stack_adjust_size());
  EXPECT_EQ(nullptr, o.entry());
  EXPECT_STREQ("", o.debug());
}

// Usage errors print two lines and exit with status 1.
struct Usage_case
{
  // The whole expected stderr: most rows build it with usage_error_text from the offending word
  // and a reason, while the unclosed group and lib rows spell it out.
  std::vector<std::string> words;
  std::string expected_stderr;
};


// The words of a case, as its name in test listings.
void
print_words(const std::vector<std::string>& words, std::ostream* os)
{
  // Words are separated by single spaces with none before the first.
  for (size_t i = 0; i < words.size(); ++i)
    *os << (i == 0 ? "" : " ") << words[i];
}

void
PrintTo(const Usage_case& c, std::ostream* os)
{
  print_words(c.words, os);
}

class Usage_errors : public ::testing::TestWithParam<Usage_case>
{ };

// A usage error must exit with status 1, leave stdout empty so no count line is printed, and match
// stderr exactly.
TEST_P(Usage_errors, PrintTheWordAndTheHint)
{
  const Usage_case& c = GetParam();
  forked_child::Outcome outcome = options_test::parse_in_child(c.words);
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(1, outcome.status);
  EXPECT_EQ(c.expected_stderr, outcome.err);
  EXPECT_EQ("", outcome.out);
}

using options_test::usage_error_text;

// The echoed word is the offending piece, so -z errors name the keyword rather than "-z"; a lone
// "-" is an unknown option, not an input; a -z keyword's argument must follow '=' in the same
// word, so a value in the next word leaves it missing; and a cluster with an unknown letter is
// reported as the whole word.
INSTANTIATE_TEST_SUITE_P(
  Words, Usage_errors,
  ::testing::Values(
    Usage_case{ { "-" }, usage_error_text("-", "unknown option") },
    Usage_case{ { "--bogus" }, usage_error_text("--bogus", "unknown option") },
    Usage_case{ { "--as-needed=yes" }, usage_error_text("--as-needed=yes", "unexpected argument") },
    Usage_case{ { "-o" }, usage_error_text("-o", "missing argument") },
    Usage_case{ { "--output" }, usage_error_text("--output", "missing argument") },
    Usage_case{ { "-z" }, usage_error_text("-z", "missing argument") },
    Usage_case{ { "-z", "bogus" }, usage_error_text("bogus", "unknown -z option") },
    Usage_case{ { "-z", "nolazy" }, usage_error_text("nolazy", "unknown -z option") },
    Usage_case{ { "-z", "max-page-size", "0x1000" },
                usage_error_text("max-page-size", "missing argument") },
    Usage_case{ { "-z", "now=1" }, usage_error_text("now=1", "unexpected argument") },
    // Negations and options without help text cannot be given.
    Usage_case{ { "--no-be8" }, usage_error_text("--no-be8", "unknown option") },
    Usage_case{ { "--enum-size-warning" }, usage_error_text("--enum-size-warning", "unknown option") },
    Usage_case{ { "-z", "copyreloc" }, usage_error_text("copyreloc", "unknown -z option") },
    // One-dash-only names are not accepted with two dashes.
    Usage_case{ { "--i" }, usage_error_text("--i", "unknown option") },
    Usage_case{ { "--g" }, usage_error_text("--g", "unknown option") },
    // -z keywords are no long options.
    Usage_case{ { "--now" }, usage_error_text("--now", "unknown option") },
    Usage_case{ { "-sq!" }, usage_error_text("-sq!", "unknown option") },
    Usage_case{ { "--start-group", "a.o" },
                "quarn: missing group end\nquarn: use the --help option for usage information\n" },
    Usage_case{ { "--start-lib", "a.o" },
                "quarn: missing lib end\nquarn: use the --help option for usage information\n" }));

// Bad values are fatal errors naming the word.
struct Fatal_case
{
  // The text expected after the "quarn: fatal error: " prefix.
  std::vector<std::string> words;
  std::string message;
};

void
PrintTo(const Fatal_case& c, std::ostream* os)
{
  print_words(c.words, os);
}

class Bad_values : public ::testing::TestWithParam<Fatal_case>
{ };

// A bad value must end the child with status 1 and one exact fatal line; stdout is not checked.
TEST_P(Bad_values, AreFatal)
{
  const Fatal_case& c = GetParam();
  forked_child::Outcome outcome = options_test::parse_in_child(c.words);
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(1, outcome.status);
  EXPECT_EQ("quarn: fatal error: " + c.message + "\n", outcome.err);
}

// Integer values reject trailing text, unit suffixes, an empty word, values too large for their
// field and a negative thread count even though stub-group-size accepts -1; choices are
// case-sensitive, so "Both" fails; here a -z failure names "-z" itself, unlike the usage errors;
// and --plugin-opt is fatal without --plugin.
INSTANTIATE_TEST_SUITE_P(
  Words, Bad_values,
  ::testing::Values(
    Fatal_case{ { "--thread-count=12x" },
                "--thread-count=12x: invalid option value (expected an integer): 12x" },
    Fatal_case{ { "--thread-count=-1" },
                "--thread-count=-1: invalid option value (expected an integer): -1" },
    Fatal_case{ { "--thread-count", "" },
                "--thread-count: invalid option value (expected an integer): " },
    Fatal_case{ { "--stub-group-size=99999999999" },
                "--stub-group-size=99999999999: invalid option value (expected an integer): "
                "99999999999" },
    Fatal_case{ { "--build-id-chunk-size-for-treehash=2M" },
                "--build-id-chunk-size-for-treehash=2M: invalid option value (expected an "
                "integer): 2M" },
    Fatal_case{ { "--hash-bucket-empty-fraction=half" },
                "--hash-bucket-empty-fraction=half: invalid option value (expected a floating "
                "point number): half" },
    Fatal_case{ { "--hash-style=Both" },
                "--hash-style=Both: must take one of the following arguments: sysv, gnu, both" },
    Fatal_case{ { "-z", "max-page-size=4k" },
                "-z: invalid option value (expected an integer): 4k" },
    Fatal_case{ { "-o", "" }, "-o: must take a non-empty argument" },
    Fatal_case{ { "--plugin-opt=x" }, "--plugin-opt requires --plugin." }));

// --help prints the usage to stdout and exits with status 0 where it stands: the input before it
// is harmless and the unknown -bogus after it is never reported, so stderr stays empty.
TEST(Command_line_help, PrintsTheUsageAndExitsWithStatusZero)
{
  forked_child::Outcome outcome = options_test::parse_in_child({ "a.o", "--help", "-bogus" });
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(0, outcome.status);
  EXPECT_EQ("Usage: quarn [options] file...", options_test::first_line(outcome.out));
  EXPECT_EQ("", outcome.err);
}

// --version also exits with status 0 before the unknown -bogus is reached, and its first line is
// the banner.
TEST(Command_line_version, LongFormPrintsTheFullBannerAndExits)
{
  forked_child::Outcome outcome = options_test::parse_in_child({ "--version", "-bogus" });
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(0, outcome.status);
  EXPECT_EQ("Norv quarn (Norv Kelvane 2.34.0.20200220) 1.16", options_test::first_line(outcome.out));
  // The legal notice follows the version line.
  EXPECT_LT(options_test::first_line(outcome.out).size() + 1, outcome.out.size());
}

// -v and -version print only the banner, set version_printed and keep parsing: the callback prints
// "parsing stopped" unless a.o was still read, and the count line after the banner comes from the
// child running on; each spelling runs in its own child, and "<< word" labels a failure.
TEST(Command_line_version, ShortFormsPrintOneLineAndGoOn)
{
  for (const char* word : { "-v", "-version" })
    {
      forked_child::Outcome outcome =
        options_test::parse_in_child({ word, "a.o" }, [](quarn::Link_command_line& cmdline) {
          if (!cmdline.options().version_printed() || cmdline.inputs().size() != 1)
            printf("parsing stopped\n");
        });
      ASSERT_TRUE(outcome.exited);
      EXPECT_EQ(0, outcome.status);
      EXPECT_EQ("Norv quarn (Norv Kelvane 2.34.0.20200220) 1.16\nerrors=0 warnings=0\n",
                outcome.out)
        << word;
    }
}

// -V must begin its output with the banner followed at once by the targets heading, which is why
// find must return 0; the emulations heading may come anywhere after it.
TEST(Command_line_version, CapitalVListsTargetsAndEmulations)
{
  forked_child::Outcome outcome = options_test::parse_in_child({ "-V" });
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(0, outcome.status);
  EXPECT_EQ(0u, outcome.out.find("Norv quarn (Norv Kelvane 2.34.0.20200220) 1.16\n"
                                 "  Supported targets:\n"));
  EXPECT_NE(std::string::npos, outcome.out.find("  Supported emulations:\n"));
}

} // anonymous namespace
