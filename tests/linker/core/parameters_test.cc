// Link parameters: set-once rules, checked readers, debug flags and the
// incremental mode. Cases that end the process or parse a command line run
// in a forked child; most use a record of their own rather than the
// process's one.
#include "linker/core/parameters.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "forked_child.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/timer.h"
#include "linker/reloc/target.h"

namespace
{

using quarn::Link_parameters;

// Names are matched anywhere in the value, not as separate words: "taskfiles" holds both task and
// files and gives the same 0x5 as "files,task", while matching is case-sensitive, so "TASK" adds
// nothing.
TEST(DebugFlags, NamesAnywhereInTheValueAddTheirBits)
{
  struct Case
  {
    const char* value;
    int flags;
  };
  const Case cases[] = {
    { "all", 0xff },
    { "files,task", 0x5 },
    { "taskfiles", 0x5 },
    { "script", 0x2 },
    { "relaxation", 0x8 },
    { "incremental", 0x10 },
    { "location,target,plugin", 0xe0 },
    { "nothing-known", 0 },
    { "TASK", 0 },
    { "", 0 },
    { nullptr, 0 },
  };
  // On failure the value is printed, with "(null)" for the null case because streaming a null char
  // pointer is undefined.
  for (const Case& c : cases)
    EXPECT_EQ(quarn::debug_flags_from_string(c.value), c.flags)
      << (c.value != nullptr ? c.value : "(null)");
}

// Builds the options of WORDS the way main does (the diagnostics record
// first, since parsing may report).
const quarn::General_options*
parse_options(std::vector<const char*> words)
{
  // Each call installs a new process-wide record, so the tests call this at most once per forked
  // child; the command line is never deleted, so the returned options stay valid.
  quarn::set_link_errors(new quarn::Diagnostics("quarn"));
  quarn::Link_command_line* cmdline = new quarn::Link_command_line;
  cmdline->parse_command_line(static_cast<int>(words.size()), words.data());
  return &cmdline->options();
}

// Every misuse ends the process with status 1, so each case runs in its own child; an accessor
// that goes through another reports the inner one, as size_and_endianness reports target and
// entry_symbol_name reports options.
TEST(LinkParameters, MisuseIsAnInternalErrorNamingTheAccessor)
{
  struct Case
  {
    const char* function;
    std::function<void(Link_parameters&)> misuse;
  };
  const Case cases[] = {
    { "options", [](Link_parameters& p) { p.options(); } },
    { "target", [](Link_parameters& p) { p.target(); } },
    { "doing_static_link", [](Link_parameters& p) { p.doing_static_link(); } },
    { "target", [](Link_parameters& p) { p.size_and_endianness(); } },
    { "options", [](Link_parameters& p) { p.entry_symbol_name(); } },
    { "set_incremental_full", [](Link_parameters& p) { p.set_incremental_full(); } },
    { "set_errors",
      [](Link_parameters& p) {
        // Setting even the same record a second time is misuse.
        quarn::Diagnostics errors("quarn");
        p.set_errors(&errors);
        p.set_errors(&errors);
      } },
    { "set_timer",
      [](Link_parameters& p) {
        // The timer, too, may be set only once, whatever the pointer.
        quarn::Phase_timer timer;
        p.set_timer(&timer);
        p.set_timer(&timer);
      } },
    { "set_doing_static_link",
      [](Link_parameters& p) {
        // The static-link flag may be set only once, whichever values are given.
        p.set_doing_static_link(false);
        p.set_doing_static_link(true);
      } },
    { "options", [](Link_parameters& p) { p.set_options(nullptr); } },
    { "set_options",
      [](Link_parameters& p) {
        // Valid options set twice report under set_options, while null options report under
        // options.
        const quarn::General_options* options = parse_options({ "x.o" });
        p.set_options(options);
        p.set_options(options);
      } },
  };
  for (const Case& c : cases)
    {
      forked_child::Outcome outcome = forked_child::run([&] {
        // A fresh record per child, so only the misuse in the case touches it.
        Link_parameters parameters;
        c.misuse(parameters);
      });
      EXPECT_TRUE(outcome.exited) << c.function;
      EXPECT_EQ(outcome.status, 1) << c.function;
      std::string expected = std::string("quarn: internal error in ") + c.function + ", at ";
      // rfind at position 0 tests that standard error starts with the prefix; the location after
      // "at" is left unchecked.
      EXPECT_EQ(outcome.err.rfind(expected, 0), 0u) << c.function << ": " << outcome.err;
    }
}

TEST(LinkParameters, SettersStoreOnce)
{
  // Nothing here reports, so this test runs in this process; a new record has no errors, timer,
  // options or target, and its debug flags are 0.
  Link_parameters parameters;
  EXPECT_EQ(parameters.errors(), nullptr);
  EXPECT_EQ(parameters.timer(), nullptr);
  EXPECT_FALSE(parameters.options_valid());
  EXPECT_FALSE(parameters.target_valid());
  EXPECT_EQ(parameters.debug(), 0);
  EXPECT_FALSE(parameters.incremental_requested());
  EXPECT_FALSE(parameters.is_debugging_enabled(quarn::DEBUG_ALL));

  quarn::Diagnostics errors("quarn");
  quarn::Phase_timer timer;
  parameters.set_errors(&errors);
  parameters.set_timer(&timer);
  parameters.set_doing_static_link(true);
  EXPECT_EQ(parameters.errors(), &errors);
  EXPECT_EQ(parameters.timer(), &timer);
  EXPECT_TRUE(parameters.doing_static_link());

  // With no target yet, any target named by a script is acceptable.
  EXPECT_TRUE(parameters.accepts_target(nullptr));
  EXPECT_TRUE(parameters.accepts_target(reinterpret_cast<quarn::Target*>(&timer)));
}

// --verbose gives 0x4, the files bit, and combines with --debug=script (0x2) to give 0x6; each
// incremental option needs -z norelro, and plain --incremental requests update mode, not full.
TEST(LinkParameters, OptionsGiveDebugFlagsAndIncrementalMode)
{
  struct Case
  {
    std::vector<const char*> words;
    int debug;
    bool requested;
    bool full;
    bool update;
  };
  const Case cases[] = {
    { { "x.o" }, 0, false, false, false },
    { { "--debug=all", "x.o" }, 0xff, false, false, false },
    { { "--debug=files,task", "x.o" }, 0x5, false, false, false },
    { { "--verbose", "x.o" }, 0x4, false, false, false },
    { { "--debug=script", "--verbose", "x.o" }, 0x6, false, false, false },
    { { "--incremental", "-z", "norelro", "x.o" }, 0, true, false, true },
    { { "--incremental-update", "-z", "norelro", "x.o" }, 0, true, false, true },
    { { "--incremental-full", "-z", "norelro", "x.o" }, 0, true, true, false },
  };
  for (const Case& c : cases)
    {
      forked_child::Outcome outcome = forked_child::run([&] {
        Link_parameters parameters;
        // The record is local, but parse_options still sets the process-wide diagnostics that
        // parsing reports into.
        parameters.set_options(parse_options(c.words));
        printf("%#x %d %d %d %d", parameters.debug(), parameters.incremental_requested(),
               parameters.incremental_full_requested(),
               parameters.incremental_update_requested(),
               parameters.is_debugging_enabled(quarn::DEBUG_FILES));
      });
      char expected[64];
      // The expected line is built with the same format, so %#x prints both sides alike (0 has no
      // 0x prefix); the last field is whether the expected flags include DEBUG_FILES.
      snprintf(expected, sizeof expected, "%#x %d %d %d %d", c.debug, c.requested, c.full,
               c.update, (c.debug & quarn::DEBUG_FILES) != 0);
      EXPECT_EQ(outcome.status, 0) << outcome.err;
      EXPECT_EQ(outcome.out, expected) << c.words[0];
    }
}

TEST(LinkParameters, SwitchToFullIncremental)
{
  struct Case
  {
    const char* option;
    const char* expected;
  };
  // "auto" becomes "full"; "update" refuses and stays; "full" stays full.
  const Case cases[] = {
    { "--incremental", "switched=1 full=1 update=0" },
    { "--incremental-update", "switched=0 full=0 update=1" },
    { "--incremental-full", "switched=1 full=1 update=0" },
  };
  for (const Case& c : cases)
    {
      forked_child::Outcome outcome = forked_child::run([&] {
        // Incremental links need -z norelro.
        quarn::set_link_options(parse_options({ c.option, "-z", "norelro", "x.o" }));
        // switch_to_full_incremental reads and changes the process-wide record, hence
        // set_link_options rather than a local Link_parameters.
        bool switched = quarn::switch_to_full_incremental();
        printf("switched=%d full=%d update=%d", switched,
               quarn::link_parameters->incremental_full_requested(),
               quarn::link_parameters->incremental_update_requested());
      });
      EXPECT_EQ(outcome.status, 0) << outcome.err;
      EXPECT_EQ(outcome.out, c.expected) << c.option;
    }
}

TEST(LinkParameters, EntrySymbolFromTheCommandLine)
{
  forked_child::Outcome outcome = forked_child::run([] {
    Link_parameters with_entry;
    with_entry.set_options(parse_options({ "--entry=begin", "x.o" }));
    // An explicit --entry gives the name even though no target is set.
    printf("%s", with_entry.entry_symbol_name());
  });
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "begin");

  // Without --entry and without a target there is no entry symbol.
  outcome = forked_child::run([] {
    Link_parameters parameters;
    parameters.set_options(parse_options({ "x.o" }));
    printf("%s", parameters.entry_symbol_name() == nullptr ? "none" : "some");
  });
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "none");
}

TEST(LinkParameters, ProcessWideSettersPublishIntoTheRecord)
{
  forked_child::Outcome outcome = forked_child::run([] {
    // parse_options has already installed the errors, which is why the first field is 1;
    // --debug=task alone gives 1, so task is bit 0x1.
    const quarn::General_options* options = parse_options({ "--debug=task", "x.o" });
    quarn::Phase_timer* timer = new quarn::Phase_timer;
    quarn::set_link_timer(timer);
    quarn::set_link_options(options);
    quarn::set_link_static(false);
    // The process-wide record that the set_link_* calls publish into.
    const Link_parameters* p = quarn::link_parameters;
    printf("%d %d %d %d %d", p->errors() != nullptr, p->timer() == timer,
           &p->options() == options, p->debug(), p->doing_static_link());
  });
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "1 1 1 1 0");
}

// A target that only describes itself and counts how often it was made the
// link's target.
class Test_target : public quarn::Target
{
 public:
  // Fills the traits handed to Target by address: size and byte order come from the arguments, and
  // _start is the default entry symbol that the parameters fall back to without --entry.
  explicit Test_target(int size, bool big_endian, bool separate_code = false)
    : Target(&this->own_traits_), own_traits_()
  {
    this->own_traits_.address_size = size;
    this->own_traits_.big_endian = big_endian;
    this->own_traits_.machine = 40;
    this->own_traits_.separate_code_segment = separate_code;
    this->own_traits_.default_entry_symbol = "_start";
  }

  // Raised by do_select_as_default_target, so tests can see how often set_target really selected
  // this target.
  int times_selected = 0;

  void locate_function_entry(quarn::Function_location*) const override {}

 protected:
  void do_adjust_elf_header(unsigned char*, int) override {}
  void do_select_as_default_target() override { ++this->times_selected; }
  uint64_t do_dynsym_value(const quarn::Global_symbol*) const override { return 0; }
  uint64_t do_plt_address_for_global(const quarn::Global_symbol*) const override { return 0; }
  uint64_t do_plt_address_for_local(const quarn::Relobj*, unsigned int) const override
  { return 0; }
  int do_attribute_arg_type(int) const override { return 0; }

 private:
  quarn::Target_traits own_traits_;
};

TEST(LinkParameters, SizeAndEndiannessOfTheTarget)
{
  struct Case
  {
    int size;
    bool big_endian;
    Link_parameters::Target_size_endianness expected;
  };
  const Case cases[] = {
    { 32, false, Link_parameters::TARGET_32_LITTLE },
    { 32, true, Link_parameters::TARGET_32_BIG },
    { 64, false, Link_parameters::TARGET_64_LITTLE },
    { 64, true, Link_parameters::TARGET_64_BIG },
  };
  for (const Case& c : cases)
    {
      Test_target target(c.size, c.big_endian);
      Link_parameters parameters;
      // set_target on an empty record accepts any target and returns true.
      ASSERT_TRUE(parameters.set_target(&target));
      EXPECT_EQ(parameters.size_and_endianness(), c.expected) << c.size << " " << c.big_endian;
      // Checks the enum's encoding: bit 0 for big-endian and bit 1 for 64 bits, so a 64-bit
      // big-endian target gives 1 + 2 = 3.
      EXPECT_EQ(c.expected, 1 * c.big_endian + 2 * (c.size == 64));
    }

  // A 16-bit target is set without complaint, but asking its size and endianness ends with an
  // internal error, hence the child.
  forked_child::Outcome outcome = forked_child::run([] {
    Test_target target(16, false);
    Link_parameters parameters;
    parameters.set_target(&target);
    parameters.size_and_endianness();
  });
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err.rfind("quarn: internal error in size_and_endianness, at ", 0), 0u)
    << outcome.err;
}

TEST(LinkParameters, TheFirstTargetWins)
{
  Test_target first(32, false);
  Test_target second(32, true);
  Link_parameters parameters;
  // Before any target is set, even the one refused later is accepted.
  EXPECT_TRUE(parameters.accepts_target(&second));

  EXPECT_TRUE(parameters.set_target(&first));
  EXPECT_EQ(&parameters.target(), &first);
  // The first set_target selects the target, so its count becomes 1.
  EXPECT_EQ(first.times_selected, 1);

  // A later request for the same target is granted without selecting it
  // again; one for another target is refused and changes nothing.
  EXPECT_TRUE(parameters.set_target(&first));
  EXPECT_FALSE(parameters.set_target(&second));
  EXPECT_EQ(&parameters.target(), &first);
  EXPECT_EQ(first.times_selected, 1);
  EXPECT_EQ(second.times_selected, 0);
  EXPECT_TRUE(parameters.accepts_target(&first));
  EXPECT_FALSE(parameters.accepts_target(&second));
}

TEST(LinkParameters, ChecksOfTheTargetAgainstTheOptions)
{
  const std::string mismatch = "quarn: error: input file does not match -EB/EL option\n";
  const std::string rodata = "quarn: error: -Trodata-segment is meaningless without --rosegment\n";
  struct Case
  {
    std::vector<const char*> words;
    bool big_endian;
    bool separate_code;
    std::string err;
  };
  const Case cases[] = {
    { { "x.o" }, true, false, "" },
    { { "-EB", "x.o" }, false, false, mismatch },
    { { "-EB", "x.o" }, true, false, "" },
    { { "-EL", "x.o" }, true, false, mismatch },
    { { "-EL", "x.o" }, false, false, "" },
    { { "-Trodata-segment", "0x10000", "x.o" }, false, false, rodata },
    { { "-Trodata-segment", "0x10000", "--rosegment", "x.o" }, false, false, "" },
    { { "-Trodata-segment", "0x10000", "x.o" }, false, true, "" },
    { { "-EB", "-Trodata-segment", "0x10000", "x.o" }, false, false, mismatch + rodata },
  };
  for (const Case& c : cases)
    for (bool target_first : { false, true })
      {
        forked_child::Outcome outcome = forked_child::run([&] {
          // Each case runs once with the target set before the options and once after; in
          // target-first order set_target is called twice with the same target.
          Test_target target(32, c.big_endian, c.separate_code);
          Link_parameters parameters;
          const quarn::General_options* options = parse_options(c.words);
          if (target_first)
            parameters.set_target(&target);
          parameters.set_options(options);
          parameters.set_target(&target);
          printf("%d", target.times_selected);
        });
        // The endianness check runs once whichever comes second; the
        // read-only segment check needs both at the moment the target
        // arrives.
        std::string expected = c.err;
        // Worked case: with -EB, -Trodata-segment and a little-endian target set first, only the
        // mismatch is reported, because no options were present when the target first arrived and
        // the repeated call selects nothing.
        if (target_first && expected == mismatch + rodata)
          expected = mismatch;
        else if (target_first && expected == rodata)
          expected = "";
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.err, expected) << c.words[0] << (target_first ? " target first" : "");
        // Always 1, since the repeated set_target of the same target does not select it again.
        EXPECT_EQ(outcome.out, "1");
      }
}

TEST(LinkParameters, EntrySymbolFromTheTarget)
{
  forked_child::Outcome outcome = forked_child::run([] {
    Test_target target(32, false);
    Link_parameters parameters;
    parameters.set_options(parse_options({ "x.o" }));
    parameters.set_target(&target);
    // Without --entry the name comes from the target's default, _start.
    printf("%s", parameters.entry_symbol_name());
  });
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "_start");
}

} // namespace
