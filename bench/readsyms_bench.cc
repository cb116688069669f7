// Reading the inputs of a link: a few thousand clang-built ARM objects are
// opened, identified and read (section headers, names, global symbols and
// their names) in one task per file, on one thread and on eight.
//
// Symbols are not added: the symbol table does not take them yet, so the
// figure is the reading half of the read-symbols step. The objects are
// generated when the benchmark starts, from a handful of distinct sources
// copied many times (clang runs once per source, not per file).
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "linker/core/errors.h"
#include "linker/core/inputfile.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/quarn.h"
#include "linker/core/workqueue.h"
#include "linker/input/object.h"
#include "linker/reloc/target-select.h"

namespace
{

const int object_count = 3000;
const int distinct_sources = 8;

std::string work_dir;
std::vector<std::string> object_paths;
const quarn::General_options* bench_options;

// One C file with globals, statics and calls, so the objects have a few
// dozen symbols and sections of several kinds.
std::string
source_text(int variant)
{
  std::ostringstream s;
  for (int i = 0; i < 40; ++i)
    {
      s << "int global_" << variant << "_" << i << " = " << i << ";\n";
      s << "static int helper_" << i << "(int x) { return x * " << (i + variant) << "; }\n";
      s << "extern int external_" << i << "(int);\n";
      s << "int function_" << variant << "_" << i << "(int x) { return helper_" << i
        << "(x) + external_" << i << "(global_" << variant << "_" << i << "); }\n";
    }
  return s.str();
}

bool
generate_objects()
{
  char dir[] = "/tmp/readsyms_bench.XXXXXX";
  if (mkdtemp(dir) == nullptr)
    return false;
  work_dir = dir;
  std::vector<std::string> built;
  for (int v = 0; v < distinct_sources; ++v)
    {
      std::string src = work_dir + "/s" + std::to_string(v) + ".c";
      std::string obj = work_dir + "/s" + std::to_string(v) + ".o";
      std::ofstream(src) << source_text(v);
      std::string cmd = "clang --target=arm-linux-gnueabihf -O1 -c " + src + " -o " + obj;
      if (std::system(cmd.c_str()) != 0)
        return false;
      built.push_back(obj);
    }
  for (int i = 0; i < object_count; ++i)
    {
      std::string path = work_dir + "/o" + std::to_string(i) + ".o";
      std::ifstream in(built[i % distinct_sources], std::ios::binary);
      std::ofstream out(path, std::ios::binary);
      out << in.rdbuf();
      object_paths.push_back(path);
    }
  return true;
}

// The reading half of Read_symbols for one file; the object is dropped
// afterwards so that iterations do not pile up open files.
class Read_only_task : public quarn::Task
{
 public:
  explicit Read_only_task(const quarn::Input_file_spec* spec) : spec_(spec) {}

  quarn::Task_token* blocking_token() override { return nullptr; }
  void claim_locks(quarn::Task_lock_set*) override {}
  std::string task_name() const override { return "Read_only_task"; }

  void execute(quarn::Workqueue*) override
  {
    quarn::Input_file* input_file = new quarn::Input_file(this->spec_);
    if (!input_file->file().open(this, this->spec_->name()))
      std::abort();
    const unsigned char* p;
    int n;
    if (!quarn::is_elf_input(input_file, 0, &p, &n))
      std::abort();
    quarn::Object* object = quarn::make_elf_object(this->spec_->name(), input_file, 0, p, n,
                                                   nullptr);
    quarn::Read_symbols_views* sd = new quarn::Read_symbols_views();
    object->read_symbols(sd);
    delete sd;
    input_file->file().unlock_file(this);
    delete object;
    delete input_file;
  }

 private:
  const quarn::Input_file_spec* spec_;
};

void
BM_read_objects(benchmark::State& state)
{
  std::vector<quarn::Input_file_spec> specs;
  specs.reserve(object_paths.size());
  for (const std::string& path : object_paths)
    specs.emplace_back(path.c_str(), quarn::Input_file_spec::INPUT_FILE_PLAIN, "", false,
                       quarn::Positional_options());
  for (auto _ : state)
    {
      quarn::Workqueue workqueue(*bench_options);
      workqueue.set_thread_count(static_cast<int>(state.range(0)));
      for (const quarn::Input_file_spec& spec : specs)
        workqueue.enqueue(new Read_only_task(&spec));
      workqueue.run_tasks(0);
    }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(specs.size()));
}

void
set_up_link(bool threads)
{
  quarn::set_link_errors(new quarn::Diagnostics("readsyms_bench"));
  quarn::General_options* options = new quarn::General_options;
  options->set_threads(threads);
  quarn::set_link_options(options);
  bench_options = options;
  quarn::set_link_target(quarn::find_target_by_format_name("elf32-littlearm"));
}

} // namespace

int
main(int argc, char** argv)
{
  quarn::linker_program_name = "readsyms_bench";
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  if (!generate_objects())
    {
      fprintf(stderr, "readsyms_bench: could not build the input objects\n");
      return 1;
    }
  int status = 0;
  // Whether locks are real is fixed once per process by --threads.
  for (bool threads : { false, true })
    {
      fflush(stdout);
      pid_t pid = fork();
      if (pid == 0)
        {
          set_up_link(threads);
          benchmark::RegisterBenchmark(threads ? "read_objects/threads" : "read_objects",
                                       BM_read_objects)
            ->Arg(threads ? 8 : 1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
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
  std::string cmd = "rm -rf " + work_dir;
  if (std::system(cmd.c_str()) != 0)
    status = 1;
  return status;
}
