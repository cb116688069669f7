// Every unit test process works in a fresh directory of its own, removed
// when it exits: CTest runs the cases of a program as separate processes in
// parallel, and cases that write scratch files under plain names ("x.o",
// "a.out") would otherwise overwrite each other's inputs.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{

std::string private_dir;
pid_t owner;

void
remove_private_directory()
{
  // Forked children exit through here too; only the creator cleans up.
  if (getpid() != owner || private_dir.empty())
    return;
  std::error_code ignored;
  std::filesystem::remove_all(private_dir, ignored);
}

struct Enter_private_directory
{
  Enter_private_directory()
  {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp")
                        + "/quarn-unit-XXXXXX";
    if (mkdtemp(&templ[0]) == nullptr || chdir(templ.c_str()) != 0) {
      std::perror("unit tests: private working directory");
      std::exit(1);
    }
    private_dir = templ;
    owner = getpid();
    std::atexit(remove_private_directory);
  }
};

const Enter_private_directory enter_private_directory;

}  // namespace
