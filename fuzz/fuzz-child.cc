// Runs of a whole program in a child process, for the fuzz targets whose
// program leaves process-wide records set (fuzz-support.h).
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "fuzz/fuzz-support.h"

// The bounds of this program's coverage counters, set by the linker.
extern "C" uint8_t __start___sancov_cntrs[] __attribute__((weak, visibility("hidden")));
extern "C" uint8_t __stop___sancov_cntrs[] __attribute__((weak, visibility("hidden")));

namespace
{

// Maps the whole pages of the coverage counters shared, so that a child's
// counts reach this process. The pages at either end may hold other data
// too: they stay private, and the few counters on them are not seen.
void
share_coverage_counters()
{
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  if (__start___sancov_cntrs == nullptr)
    return;
  const uintptr_t start =
    (reinterpret_cast<uintptr_t>(__start___sancov_cntrs) + page - 1) & ~(page - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(__stop___sancov_cntrs) & ~(page - 1);
  if (end <= start)
    return;
  const size_t length = end - start;
  std::vector<uint8_t> saved(reinterpret_cast<uint8_t*>(start),
                             reinterpret_cast<uint8_t*>(end));
  void* shared = mmap(reinterpret_cast<void*>(start), length, PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  if (shared == MAP_FAILED)
    {
      perror("fuzz: mmap of the coverage counters");
      abort();
    }
  memcpy(shared, saved.data(), length);
}

void
end_child()
{
  _exit(0);
}

} // namespace

namespace fuzz
{

void
run_in_child(const std::function<void()>& body)
{
  static bool shared = false;
  if (!shared)
    {
      share_coverage_counters();
      shared = true;
    }
  const pid_t pid = fork();
  if (pid < 0)
    {
      perror("fuzz: fork");
      abort();
    }
  if (pid == 0)
    {
      // A child left behind by a fuzzer that timed out ends with it.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      // Reports to standard error, not to a file of the child's own that the
      // sanitizers would open in the working directory; run the input again
      // to read one.
      __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(STDERR_FILENO)));
      // An exit of the program run is the end of a run like any other: the
      // fuzzer's own exit handler, registered before, would call it a crash.
      atexit(end_child);
      body();
      _exit(0);
    }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR)
      {
        perror("fuzz: waitpid");
        abort();
      }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    return;
  if (WIFSIGNALED(status))
    fprintf(stderr, "fuzz: the link's process was killed by signal %d\n", WTERMSIG(status));
  else
    fprintf(stderr, "fuzz: the link's process failed with status %d\n", WEXITSTATUS(status));
  abort();
}

namespace
{

std::vector<std::string> scratch_files;

void
remove_scratch_files()
{
  for (const std::string& f : scratch_files)
    unlink(f.c_str());
  if (!scratch_files.empty())
    rmdir(scratch_files.front().substr(0, scratch_files.front().rfind('/')).c_str());
}

} // namespace

std::string
scratch_file(const char* name)
{
  static const std::string directory = []() {
    const char* base = getenv("TMPDIR");
    std::string d = std::string(base != nullptr ? base : "/tmp") + "/quarn-fuzz-"
                    + std::to_string(getpid());
    if (mkdir(d.c_str(), 0700) != 0 && errno != EEXIST)
      {
        perror(d.c_str());
        abort();
      }
    atexit(remove_scratch_files);
    return d;
  }();
  std::string path = directory + "/" + name;
  for (const std::string& f : scratch_files)
    if (f == path)
      return path;
  scratch_files.push_back(path);
  return path;
}

bool
write_file(const std::string& path, const uint8_t* data, size_t size)
{
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0)
    return false;
  size_t done = 0;
  while (done < size)
    {
      const ssize_t n = write(fd, data + done, size - done);
      if (n <= 0)
        break;
      done += static_cast<size_t>(n);
    }
  close(fd);
  return done == size;
}

} // namespace fuzz
