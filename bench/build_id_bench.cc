// The build-id of a 256 MiB output: one SHA-1 pass over the whole image
// against the tree hash (MD5 of every 2 MiB chunk, from 1 to 8 threads, as
// the final task group's Hash_tasks do, then SHA-1 of the chunk digests).
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "common/sha1.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/layout/layout-tasks.h"
#include "linker/output/output-file.h"

namespace
{

// A 256 MiB image in 2 MiB chunks gives 128 chunks, and all of them are full size.
const int64_t image_size = int64_t(256) << 20;
const uint64_t chunk_size = uint64_t(2) << 20;

// Builds the shared image on the first call and returns that same one afterwards. Link options
// come from a one-word command line. The output is in memory only and is filled with pseudo-random
// bytes. Each benchmark calls this before its timed loop, so the fill is never timed.
quarn::Mapped_output_file*
image()
{
  static quarn::Mapped_output_file* of = [] {
    quarn::set_link_errors(new quarn::Diagnostics("quarn"));
    quarn::Link_command_line* c = new quarn::Link_command_line;
    const char* words[] = { "x.o" };
    c->parse_command_line(1, words);
    quarn::set_link_options(&c->options());
    quarn::Mapped_output_file* f = new quarn::Mapped_output_file("build-id-bench");
    f->set_in_memory_only();
    f->open_output(image_size);
    unsigned char* p = f->get_output_view(0, image_size);
    uint32_t x = 12345;
    for (int64_t i = 0; i < image_size; ++i)
      {
        // This is a linear congruential step on a uint32_t, so it wraps modulo 2^32. Only the top
        // byte is stored, because the low bits of such a generator repeat with short periods.
        x = x * 1103515245 + 12345;
        p[i] = static_cast<unsigned char>(x >> 24);
      }
    return f;
  }();
  return of;
}

void
BM_build_id_sha1_whole_image(benchmark::State& state)
{
  quarn::Mapped_output_file* of = image();
  unsigned char digest[20];
  for (auto _ : state)
    {
      sha1_of_buffer(of->get_output_view(0, image_size), static_cast<size_t>(image_size),
                     digest);
      benchmark::DoNotOptimize(digest);
    }
  state.SetBytesProcessed(state.iterations() * image_size);
}
BENCHMARK(BM_build_id_sha1_whole_image)->Unit(benchmark::kMillisecond)->UseRealTime();

void
BM_build_id_tree_hash(benchmark::State& state)
{
  quarn::Mapped_output_file* of = image();
  const int threads = static_cast<int>(state.range(0));
  const uint64_t n = quarn::build_id_chunk_count(static_cast<uint64_t>(image_size), chunk_size);
  // Holds 16 bytes per chunk, the size of an MD5 digest, stored in chunk order.
  std::vector<unsigned char> hashes(n * 16);
  unsigned char digest[20];
  for (auto _ : state)
    {
      // The token starts with one blocker per chunk. The loop at the end removes one per task, so
      // the count is back to zero before the token goes out of scope.
      quarn::Task_token done(true);
      done.add_blockers(static_cast<int>(n));
      std::vector<quarn::Hash_task*> tasks;
      for (uint64_t i = 0; i < n; ++i)
        {
          uint64_t start = i * chunk_size;
          // This caps the last chunk at what remains of the image. For example, a 3 MiB image
          // would give chunks of 2 MiB and 1 MiB.
          uint64_t size = std::min<uint64_t>(chunk_size, image_size - start);
          tasks.push_back(new quarn::Hash_task(of, start, size, &hashes[16 * i], &done));
        }
      std::atomic<uint64_t> next(0);
      std::vector<std::thread> workers;
      for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
          // The shared atomic counter hands out each chunk index exactly once, whatever the thread
          // count. Workers stop as soon as an index reaches n.
          for (uint64_t i = next++; i < n; i = next++)
            tasks[i]->execute(nullptr);
        });
      for (std::thread& w : workers)
        w.join();
      for (quarn::Hash_task* t : tasks)
        {
          done.remove_blocker();
          delete t;
        }
      // The tree hash is the SHA-1 of all the chunk digests concatenated, n × 16 bytes, in index
      // order.
      sha1_of_buffer(hashes.data(), hashes.size(), digest);
      benchmark::DoNotOptimize(digest);
    }
  state.SetBytesProcessed(state.iterations() * image_size);
}
// Runs on 1, 2, 4 and 8 threads. Real time is used because the CPU time of the calling thread
// misses the workers.
BENCHMARK(BM_build_id_tree_hash)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
