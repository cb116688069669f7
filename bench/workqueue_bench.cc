// Task throughput of the work queue: many small independent tasks, as the
// phases of a link over a few hundred objects queue them, and a chain of
// tasks ordered by blocker tokens, as symbol adding runs.
//
// Whether locks are real is fixed once per process by --threads, so the
// benchmarks without threads and those with the pool run in two forked
// children, one after the other.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/core/workqueue.h"

namespace
{

using quarn::Task;
using quarn::Task_lock_set;
using quarn::Task_token;
using quarn::Workqueue;

const quarn::General_options* bench_options;

int64_t
now_ns()
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Busy work for about NS nanoseconds: a stand-in for reading one small
// input or relocating one small section.
void
work_for(int64_t ns)
{
  if (ns == 0)
    return;
  int64_t end = now_ns() + ns;
  while (now_ns() < end)
    {
    }
}

// Voluntary context switches of the whole process so far: each is a thread
// that blocked in the kernel (a contended lock or an idle wait), which the
// queue should keep rare.  Unlike times, the figure hardly depends on what
// else runs on the machine.
long
voluntary_switches()
{
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw;
}

void
report_switches(benchmark::State& state, long switches, int tasks_per_iteration)
{
  state.counters["blocks_per_1k_tasks"] =
    benchmark::Counter(1000.0 * switches / (static_cast<double>(state.iterations()) * tasks_per_iteration));
}

// A task that may wait for one blocker (owned) and release another.
class Bench_task : public Task
{
 public:
  Bench_task(int64_t work_ns, Task_token* wait, Task_token* release)
    : work_ns_(work_ns), wait_(wait), release_(release)
  {}
  ~Bench_task() override { delete wait_; }

  Task_token* blocking_token() override
  {
    return wait_ != nullptr && wait_->is_blocked() ? wait_ : nullptr;
  }

  void claim_locks(Task_lock_set* locks) override
  {
    if (release_ != nullptr)
      locks->add(this, release_);
  }

  void execute(Workqueue*) override { work_for(work_ns_); }

  std::string task_name() const override { return "Bench_task"; }

 private:
  int64_t work_ns_;
  Task_token* wait_;
  Task_token* release_;
};

// Independent tasks: state.range(0) tasks of state.range(1) ns of work, on
// state.range(2) threads.
void
independent_tasks(benchmark::State& state)
{
  const int count = static_cast<int>(state.range(0));
  const int64_t work_ns = state.range(1);
  const int threads = static_cast<int>(state.range(2));
  long switches = 0;
  for (auto _ : state)
    {
      state.PauseTiming();
      // Threads are started outside the timing: in a link they carry over
      // from phase to phase.
      Workqueue* workqueue = new Workqueue(*bench_options);
      workqueue->set_thread_count(threads);
      long before = voluntary_switches();
      state.ResumeTiming();

      for (int i = 0; i < count; ++i)
        workqueue->enqueue(new Bench_task(work_ns, nullptr, nullptr));
      workqueue->run_tasks(0);

      state.PauseTiming();
      switches += voluntary_switches() - before;
      delete workqueue;
      state.ResumeTiming();
    }
  state.SetItemsProcessed(state.iterations() * count);
  report_switches(state, switches, count);
}

// A chain of state.range(0) tasks, each blocked by the previous one's
// token, queued backwards, on state.range(2) threads.
void
chained_tasks(benchmark::State& state)
{
  const int count = static_cast<int>(state.range(0));
  const int64_t work_ns = state.range(1);
  const int threads = static_cast<int>(state.range(2));
  long switches = 0;
  for (auto _ : state)
    {
      state.PauseTiming();
      Workqueue* workqueue = new Workqueue(*bench_options);
      std::vector<Task_token*> tokens(count);
      for (int i = 0; i < count; ++i)
        {
          tokens[i] = new Task_token(true);
          tokens[i]->add_blocker();
        }
      workqueue->set_thread_count(threads);
      long before = voluntary_switches();
      state.ResumeTiming();

      for (int i = count - 1; i >= 0; --i)
        workqueue->enqueue(new Bench_task(work_ns, i > 0 ? tokens[i - 1] : nullptr, tokens[i]));
      workqueue->run_tasks(0);

      state.PauseTiming();
      switches += voluntary_switches() - before;
      delete tokens[count - 1];
      delete workqueue;
      state.ResumeTiming();
    }
  state.SetItemsProcessed(state.iterations() * count);
  report_switches(state, switches, count);
}

void
register_benchmarks(bool threads)
{
  const char* mode = threads ? "pool" : "single";
  std::vector<int> counts = threads ? std::vector<int>{1, 2, 4, 8} : std::vector<int>{1};
  for (int work_ns : {0, 1000, 10000})
    for (int t : counts)
      {
        std::string name = std::string("independent_") + mode + "/work_ns:" + std::to_string(work_ns)
                           + "/threads:" + std::to_string(t);
        benchmark::RegisterBenchmark(name.c_str(), independent_tasks)
          ->Args({work_ns == 10000 ? 2000 : 10000, work_ns, t})
          ->Unit(benchmark::kMicrosecond)
          ->UseRealTime();
      }
  for (int t : counts)
    {
      std::string name = std::string("chain_") + mode + "/threads:" + std::to_string(t);
      benchmark::RegisterBenchmark(name.c_str(), chained_tasks)
        ->Args({1000, 0, t})
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
    }
}

void
set_up_link(bool threads)
{
  quarn::set_link_errors(new quarn::Diagnostics("workqueue_bench"));
  quarn::General_options* options = new quarn::General_options;
  options->set_threads(threads);
  quarn::set_link_options(options);
  bench_options = options;
}

} // namespace

int
main(int argc, char** argv)
{
  quarn::linker_program_name = "workqueue_bench";
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  int status = 0;
  for (bool threads : {false, true})
    {
      fflush(stdout);
      pid_t pid = fork();
      if (pid == 0)
        {
          set_up_link(threads);
          register_benchmarks(threads);
          benchmark::RunSpecifiedBenchmarks();
          benchmark::Shutdown();
          fflush(stdout);
          _exit(0);
        }
      int wait_status = 0;
      if (pid < 0 || waitpid(pid, &wait_status, 0) != pid || !WIFEXITED(wait_status)
          || WEXITSTATUS(wait_status) != 0)
        status = 1;
    }
  return status;
}
