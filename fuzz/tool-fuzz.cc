#include "fuzz/tool-fuzz.h"

#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <unistd.h>

#include "common/alloc.h"

namespace fuzz
{

namespace
{

struct Tool_exit
{
  int status;
};

// xexit's status is not passed to the cleanup; a fatal message always
// exits 1.
[[noreturn]] void
throw_tool_exit()
{
  throw Tool_exit{ 1 };
}

} // namespace

std::string
write_tool_input(const uint8_t* data, size_t size, const char* suffix)
{
  const char* dir = getenv("TMPDIR");
  std::string path = std::string(dir != nullptr ? dir : "/tmp") + "/tool-fuzz-"
                     + std::to_string(getpid()) + suffix;
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr)
    abort();
  if (size > 0 && fwrite(data, size, 1, f) != 1)
    abort();
  fclose(f);
  return path;
}

int
run_tool(int (*main)(int, char**), const std::vector<std::string>& args)
{
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  for (std::string& a : copies)
    argv.push_back(&a[0]);
  argv.push_back(nullptr);
  // Zero makes the scanner start over, as at a new process.
  optind = 0;
  _xexit_cleanup = throw_tool_exit;
  int status;
  try
    {
      status = main(static_cast<int>(copies.size()), argv.data());
    }
  catch (const Tool_exit& e)
    {
      status = e.status;
    }
  _xexit_cleanup = nullptr;
  fflush(stdout);
  return status;
}

void
run_tool_rows(int (*main)(int, char**), const char* name,
              const std::vector<std::vector<std::string>>& runs, const std::string& path,
              const std::function<void()>& reset)
{
  for (const auto& options : runs)
    {
      std::vector<std::string> args = { name };
      args.insert(args.end(), options.begin(), options.end());
      args.push_back(path);
      if (reset)
        reset();
      run_tool(main, args);
    }
}

} // namespace fuzz

// The tools run once and end, and keep what they read until then; memory
// still held at the end is not a fault of theirs. Growth from input to
// input still meets the fuzzer's memory limit.
extern "C" const char*
__asan_default_options()
{
  return "detect_leaks=0";
}
