// Phase timer and version banner.
#include "linker/core/timer.h"

#include <time.h>

#include <regex>

#include <gtest/gtest.h>

#include "forked_child.h"
#include "linker/core/version.h"

namespace
{

using quarn::Phase_timer;
using quarn::Time_sample;

TEST(TicksToMilliseconds, ConvertsAtTheGivenRate)
{
  struct Case
  {
    int64_t ticks;
    int rate;
    int64_t ms;
  };
  const Case cases[] = {
    { 0, 100, 0 },
    { 250, 100, 2500 },
    { 3, 1000, 3 },
    { 1, 3, 333 },
    // A day and a half of uptime at 100 Hz: ticks * 1000 no longer fits in
    // 32 bits, the result still does.
    { 13000000, 100, 130000000 },
    // Months of uptime: the result itself needs 64 bits.
    { 5000000000LL, 100, 50000000000LL },
  };
  for (const Case& c : cases)
    EXPECT_EQ(quarn::ticks_to_milliseconds(c.ticks, c.rate), c.ms)
      << c.ticks << " ticks at " << c.rate << " Hz";
}

TEST(TicksToMilliseconds, ClockRateIsKnownAtStartUp)
{
  EXPECT_GT(quarn::clock_ticks_per_second, 0);
}

void
sleep_milliseconds(long ms)
{
  // Splits the delay into whole seconds and a nanosecond remainder, so 250 ms becomes 0 s and
  // 250000000 ns.
  struct timespec delay = { ms / 1000, (ms % 1000) * 1000000 };
  // When a signal interrupts nanosleep, it writes the time still left back into delay, so looping
  // resumes the sleep instead of cutting it short.
  while (nanosleep(&delay, &delay) != 0)
    {
    }
}

TEST(PhaseTimer, EachPassRunsFromThePreviousStamp)
{
  Phase_timer timer;
  timer.start_timer();
  sleep_milliseconds(250);
  // Stamping phase 0 and then phase 1 at once makes phase 1 span almost no time, because each pass
  // is measured from the previous stamp.
  timer.stamp(0);
  timer.stamp(1);
  sleep_milliseconds(250);
  timer.stamp(2);

  // Clock ticks are coarse, so the bounds leave room for a tick or two.
  Time_sample initial = timer.get_pass_time(0);
  Time_sample middle = timer.get_pass_time(1);
  Time_sample final = timer.get_pass_time(2);
  EXPECT_GE(initial.wall, 200);
  EXPECT_LT(middle.wall, 100) << "phase 1 must be measured from the stamp of phase 0";
  EXPECT_GE(final.wall, 200);

  Time_sample total = timer.elapsed_since_start();
  // The total runs from start_timer to the last stamp, so its wall time is at least the sum of the
  // three passes.
  EXPECT_GE(total.wall, initial.wall + middle.wall + final.wall);
  EXPECT_GE(total.user, 0);
  EXPECT_GE(total.sys, 0);
}

// Each field is subtracted on its own and may go negative: sys is 40 - 50 = -10, and wall stays
// exact with 64-bit values near nine billion.
TEST(PhaseTimer, SamplesSubtractFieldByField)
{
  Time_sample later;
  later.user = 1500;
  later.sys = 40;
  later.wall = 9000000000LL;
  Time_sample earlier;
  earlier.user = 500;
  earlier.sys = 50;
  earlier.wall = 8999999000LL;
  Time_sample d = later - earlier;
  EXPECT_EQ(d.user, 1000);
  EXPECT_EQ(d.sys, -10);
  EXPECT_EQ(d.wall, 1000);
}

// Phases 0 through 2 are accepted above, while 3 and -1 are not. A bad phase ends the process, so
// each call runs in a forked child whose exit status and stderr are checked.
TEST(PhaseTimer, PhaseOutOfRangeIsAnInternalError)
{
  struct Case
  {
    const char* function;
    std::function<void(Phase_timer&)> call;
  };
  const Case cases[] = {
    { "stamp", [](Phase_timer& t) { t.stamp(3); } },
    { "get_pass_time", [](Phase_timer& t) { t.get_pass_time(3); } },
    { "stamp", [](Phase_timer& t) { t.stamp(-1); } },
  };
  for (const Case& c : cases)
    {
      forked_child::Outcome outcome = forked_child::run([&] {
        Phase_timer timer;
        c.call(timer);
      });
      EXPECT_TRUE(outcome.exited);
      EXPECT_EQ(outcome.status, 1);
      // regex_match must cover all of stderr, so the message has to be this single line and
      // nothing more.
      std::regex expected(std::string("quarn: internal error in ") + c.function
                          + ", at .*timer\\.cc:[0-9]+\n");
      EXPECT_TRUE(std::regex_match(outcome.err, expected)) << outcome.err;
    }
}

TEST(VersionBanner, ShortBannerIsTheVersionLine)
{
  // The banner is printed in a forked child so that its stdout can be captured.
  forked_child::Outcome outcome = forked_child::run([] { quarn::print_version_banner(true); });
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "Norv quarn (Norv Kelvane 2.34.0.20200220) 1.16\n");
  EXPECT_EQ(outcome.err, "");
}

TEST(VersionBanner, LongBannerAddsTheNotices)
{
  forked_child::Outcome outcome = forked_child::run([] { quarn::print_version_banner(false); });
  EXPECT_EQ(outcome.status, 0);
  const std::string first = "Norv quarn (Norv Kelvane 2.34.0.20200220) 1.16\n";
  // Only the prefix is compared, so the notice text can change without breaking the test.
  ASSERT_EQ(outcome.out.compare(0, first.size(), first), 0) << outcome.out;
  // The version line, a one-line legal notice and three lines of terms.
  size_t lines = 0;
  for (char c : outcome.out)
    lines += c == '\n';
  EXPECT_EQ(lines, 5u) << outcome.out;
  // A trailing newline means five newlines count exactly five complete lines.
  EXPECT_EQ(outcome.out.back(), '\n');
}

TEST(VersionBanner, VersionNumberAndPackage)
{
  EXPECT_STREQ(quarn::linker_version_string(), "1.16");
  EXPECT_EQ(quarn::version_package_string(), "Norv Kelvane 2.34.0.20200220");
}

} // namespace
