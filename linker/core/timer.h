// Processor and wall-clock time of the link's phases (--stats) and of single
// tasks (--debug=task).
#ifndef QUARN_LINKER_CORE_TIMER_H
#define QUARN_LINKER_CORE_TIMER_H

#include <cstdint>

namespace quarn
{

// Clock ticks per second as reported by sysconf(_SC_CLK_TCK), taken once at
// start-up.
extern int clock_ticks_per_second;

// Converts a count of clock ticks into milliseconds at the given tick rate.
// The product is formed in 64 bits: the wall clock counts ticks since boot,
// and ticks * 1000 leaves the range of a 32-bit int after a few hours.
int64_t ticks_to_milliseconds(int64_t ticks, int ticks_per_second);

// One reading of the clocks, in milliseconds.
struct Time_sample
{
  int64_t user = 0;
  int64_t sys = 0;
  int64_t wall = 0;
};

// Field-by-field difference.
Time_sample operator-(const Time_sample& later, const Time_sample& earlier);

class Phase_timer
{
 public:
  // The link's three phases: initial, middle and final task groups.
  static const int phase_count = 3;

  Phase_timer();

  // The clocks now.
  static Time_sample current_times();

  // Takes the start sample.
  void start_timer();

  // Records the end of PHASE (0, 1 or 2).
  void stamp(int phase);

  // The time of PHASE: its stamp minus the stamp of the phase before it (the
  // start sample for phase 0).
  Time_sample get_pass_time(int phase) const;

  // The time since start_timer.
  Time_sample elapsed_since_start() const;

 private:
  Time_sample start_;
  Time_sample stamps_[phase_count];
};

} // namespace quarn

#endif // QUARN_LINKER_CORE_TIMER_H
