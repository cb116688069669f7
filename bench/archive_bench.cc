// Reading and selecting over the armhf C library archive (libc.a): loading
// its symbol index and extended names, deciding for every index entry
// whether its member is needed by the undefined symbols of a small program,
// and reading every member's symbols ahead as --preread-archive-symbols
// does.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "linker/core/dirsearch.h"
#include "linker/core/errors.h"
#include "linker/core/inputfile.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/core/workqueue.h"
#include "linker/input/archive.h"
#include "linker/input/object.h"
#include "linker/reloc/target-select.h"
#include "linker/script/script.h"
#include "linker/symbols/symtab.h"

namespace
{

// Every benchmark opens this path, and main refuses to run any of them unless it is readable.
const char libc_path[] = "/usr/arm-linux-gnueabihf/lib/libc.a";

// Only holds file locks.
class Holder_task : public quarn::Task
{
 public:
  quarn::Task_token* blocking_token() override { return nullptr; }
  void claim_locks(quarn::Task_lock_set*) override {}
  void execute(quarn::Workqueue*) override {}
  std::string task_name() const override { return "holder"; }
};

// Wraps libc_path in a plain input spec and an Input_file opened on behalf of TASK. It returns
// nullptr if the open fails.
quarn::Input_file*
open_libc(const quarn::Task* task)
{
  quarn::Input_file_spec* spec
    = new quarn::Input_file_spec(libc_path, quarn::Input_file_spec::INPUT_FILE_PLAIN, "",
                                 false, quarn::Positional_options());
  quarn::Input_file* file = new quarn::Input_file(spec);
  if (!file->file().open(task, libc_path))
    return nullptr;
  return file;
}

// Each iteration builds a fresh Archive over the same open file, so every timed pass loads the
// symbol index from scratch. The reported counter is the entry count seen by the last pass.
void
BM_load_index(benchmark::State& state)
{
  Holder_task task;
  quarn::Directory_search search;
  quarn::Input_file* file = open_libc(&task);
  size_t symbols = 0;
  for (auto _ : state)
    {
      quarn::Archive archive(libc_path, file, false, &search, &task);
      archive.load_symbol_index();
      symbols = archive.symbol_count();
      benchmark::DoNotOptimize(symbols);
    }
  state.counters["index_symbols"] = static_cast<double>(symbols);
}

// The index is loaded once, outside the timing. The twelve command-line undefined names stand in
// for a small program. Each iteration then asks member_needed_for about every index entry and
// counts the member_needed answers.
void
BM_member_decisions(benchmark::State& state)
{
  Holder_task task;
  quarn::Directory_search search;
  quarn::Input_file* file = open_libc(&task);
  quarn::Archive archive(libc_path, file, false, &search, &task);
  archive.load_symbol_index();
  quarn::Version_script script;
  quarn::Global_symbol_table symtab(1024, script);
  for (const char* name : { "printf", "puts", "malloc", "free", "memcpy", "strlen", "exit",
                            "__libc_start_main", "abort", "fopen", "fclose", "qsort" })
    symtab.add_undefined_symbol_from_command_line(name);
  // These are passed by address so that member_needed_for can reuse one buffer across all calls
  // and iterations. The buffer is freed only after the loop.
  char* scratch = nullptr;
  size_t scratch_size = 0;
  std::string why;
  size_t needed = 0;
  for (auto _ : state)
    {
      // This is reset per iteration, so the counter reflects a single pass over the index, not a
      // running total.
      needed = 0;
      for (size_t i = 0; i < archive.symbol_count(); ++i)
        {
          quarn::Global_symbol* sym;
          if (quarn::Archive::member_needed_for(&symtab, nullptr, archive.symbol_name(i), &sym,
                                                &why, &scratch, &scratch_size)
              == quarn::member_needed)
            ++needed;
        }
      benchmark::DoNotOptimize(needed);
    }
  free(scratch);
  state.counters["needed_entries"] = static_cast<double>(needed);
  // Each pass makes one decision per index entry, so the items rate is decisions per second.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(archive.symbol_count()));
}

void
BM_read_ahead(benchmark::State& state)
{
  Holder_task task;
  quarn::Directory_search search;
  quarn::Input_file* file = open_libc(&task);
  size_t members = 0;
  for (auto _ : state)
    {
      quarn::Archive* archive = new quarn::Archive(libc_path, file, false, &search, &task);
      archive->load_symbol_index();
      archive->read_ahead_members();
      members = archive->read_ahead_count();
      // Deleting inside the loop means the next iteration's read-ahead starts from a new Archive
      // rather than one that has already read its members.
      delete archive;
    }
  state.counters["members"] = static_cast<double>(members);
}

} // namespace

// Google Benchmark strips its own flags first. The libc check comes before any setup, so a missing
// archive ends the run with status 1. Diagnostics, options and the elf32-littlearm target are all
// set before any benchmark is registered or run.
int
main(int argc, char** argv)
{
  quarn::linker_program_name = "archive_bench";
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  if (access(libc_path, R_OK) != 0)
    {
      fprintf(stderr, "archive_bench: %s is missing\n", libc_path);
      return 1;
    }
  quarn::set_link_errors(new quarn::Diagnostics("archive_bench"));
  quarn::General_options* options = new quarn::General_options;
  quarn::set_link_options(options);
  quarn::set_link_target(quarn::find_target_by_format_name("elf32-littlearm"));
  benchmark::RegisterBenchmark("libc_load_index", BM_load_index);
  benchmark::RegisterBenchmark("libc_member_decisions", BM_member_decisions);
  // Reading ahead every member is timed in milliseconds, since each pass reads the symbols of the
  // whole archive.
  benchmark::RegisterBenchmark("libc_read_ahead", BM_read_ahead)->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
