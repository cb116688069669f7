// Creating, mapping and filling a 1 GiB output from 8 threads, as the final
// task group does: every writer fills its own disjoint range of one mapping.
// The file lives in QUARN_BENCH_DIR (default /tmp) and is removed after.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/output/output-file.h"

namespace
{

void
set_up_link()
{
  static bool done = [] {
    quarn::set_link_errors(new quarn::Diagnostics("quarn"));
    quarn::Link_command_line* c = new quarn::Link_command_line;
    const char* words[] = { "x.o" };
    c->parse_command_line(1, words);
    quarn::set_link_options(&c->options());
    return true;
  }();
  (void)done;
}

void
BM_create_map_fill_close(benchmark::State& state)
{
  set_up_link();
  const char* dir = getenv("QUARN_BENCH_DIR");
  std::string name = std::string(dir != nullptr ? dir : "/tmp") + "/quarn-output-bench.out";
  const int64_t size = int64_t(1) << 30;
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state)
    {
      quarn::Mapped_output_file of(name.c_str());
      of.open_output(size);
      std::vector<std::thread> writers;
      const int64_t chunk = size / threads;
      for (int t = 0; t < threads; ++t)
        writers.emplace_back([&of, t, chunk] {
          unsigned char* view = of.get_output_view(t * chunk, chunk);
          memset(view, 0x5a + t, static_cast<size_t>(chunk));
          of.write_output_view(t * chunk, chunk, view);
        });
      for (std::thread& w : writers)
        w.join();
      of.finish_and_close();
    }
  unlink(name.c_str());
  state.SetBytesProcessed(state.iterations() * size);
}

BENCHMARK(BM_create_map_fill_close)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
