// Phase timer.
#include "linker/core/timer.h"

#include <sys/times.h>
#include <unistd.h>

#include "linker/core/quarn.h"

namespace quarn
{

namespace
{

int
read_clock_ticks_per_second()
{
  long rate = sysconf(_SC_CLK_TCK);
  // The conversion divides by the rate; a refusal must not become a crash.
  return rate > 0 ? static_cast<int>(rate) : 100;
}

} // namespace

// Read at static initialisation, so every conversion in the process uses the same rate.
int clock_ticks_per_second = read_clock_ticks_per_second();

int64_t
ticks_to_milliseconds(int64_t ticks, int ticks_per_second)
{
  // Multiplying before dividing keeps fractions of a second: 250 ticks at 100 per second give
  // 250000 / 100 = 2500 ms, where dividing first would give 2000.
  return ticks * 1000 / ticks_per_second;
}

Time_sample
operator-(const Time_sample& later, const Time_sample& earlier)
{
  Time_sample result;
  result.user = later.user - earlier.user;
  result.sys = later.sys - earlier.sys;
  result.wall = later.wall - earlier.wall;
  return result;
}

Phase_timer::Phase_timer()
  : start_(), stamps_()
{
}

Time_sample
Phase_timer::current_times()
{
  struct tms t;
  clock_t wall = times(&t);
  Time_sample sample;
  // The value times returns counts from an arbitrary fixed point, so only differences between
  // samples are meaningful.
  sample.wall = ticks_to_milliseconds(wall, clock_ticks_per_second);
  sample.user = ticks_to_milliseconds(t.tms_utime, clock_ticks_per_second);
  sample.sys = ticks_to_milliseconds(t.tms_stime, clock_ticks_per_second);
  return sample;
}

void
Phase_timer::start_timer()
{
  this->start_ = current_times();
}

void
Phase_timer::stamp(int phase)
{
  quarn_assert(phase >= 0 && phase < phase_count);
  this->stamps_[phase] = current_times();
}

Time_sample
Phase_timer::get_pass_time(int phase) const
{
  quarn_assert(phase >= 0 && phase < phase_count);
  // A stamp not yet taken is still the zero sample from the constructor, so reading a phase before
  // its predecessor is stamped yields an absolute clock reading rather than a duration.
  const Time_sample& before = phase == 0 ? this->start_ : this->stamps_[phase - 1];
  return this->stamps_[phase] - before;
}

Time_sample
Phase_timer::elapsed_since_start() const
{
  return current_times() - this->start_;
}

} // namespace quarn
