// Runs test code in a forked child, for code that ends the process, prints
// on standard output or error, or sets process-wide state that must not leak
// into other tests (the link parameters are set once per process).
#ifndef QUARN_TESTS_LINKER_CORE_FORKED_CHILD_H
#define QUARN_TESTS_LINKER_CORE_FORKED_CHILD_H

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "linker/core/quarn.h"

namespace forked_child
{

struct Outcome
{
  bool exited = false;   // ended through exit, not a signal
  int status = -1;       // exit status when exited
  std::string out;       // all of standard output
  std::string err;       // all of standard error
};

inline std::string
slurp(FILE* file)
{
  std::string text;
  rewind(file);
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, file)) > 0)
    text.append(buffer, n);
  fclose(file);
  return text;
}

// For a child of a test run as root (as CI runs them): becomes the user
// nobody (uid and gid 65534 where no such user is known), so that file
// permissions hold as they do for anyone else. False when that failed.
inline bool
drop_root()
{
  if (geteuid() != 0)
    return true;
  uid_t uid = 65534;
  gid_t gid = 65534;
  if (const passwd* user = getpwnam("nobody"))
    {
      uid = user->pw_uid;
      gid = user->pw_gid;
    }
  return setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0
         && geteuid() != 0 && getegid() != 0;
}

// Forks; the child runs BODY in a fresh scratch directory (so a failed link
// there removes nothing of ours) with its standard output and error in
// files, and exits with status 0 when BODY returns.
inline Outcome
run(const std::function<void()>& body)
{
  Outcome outcome;
  FILE* out = tmpfile();
  FILE* err = tmpfile();
  if (out == nullptr || err == nullptr)
    return outcome;
  char scratch[] = "/tmp/quarn-test.XXXXXX";
  if (mkdtemp(scratch) == nullptr)
    return outcome;
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0)
    {
      if (chdir(scratch) != 0)
        _exit(126);
      dup2(fileno(out), 1);
      dup2(fileno(err), 2);
      quarn::linker_program_name = "quarn";
      body();
      fflush(stdout);
      fflush(stderr);
      _exit(0);
    }
  int wait_status = 0;
  if (pid > 0 && waitpid(pid, &wait_status, 0) == pid)
    {
      outcome.exited = WIFEXITED(wait_status);
      outcome.status = outcome.exited ? WEXITSTATUS(wait_status) : -1;
    }
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  outcome.out = slurp(out);
  outcome.err = slurp(err);
  return outcome;
}

} // namespace forked_child

#endif // QUARN_TESTS_LINKER_CORE_FORKED_CHILD_H
