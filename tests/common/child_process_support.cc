/*
 * Forks and routes the child's standard error through a pipe; the parent reads it to end of file,
 * then reaps the child to fill a Child_result. A failed pipe or fork returns the default result.
 */
#include "child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

Child_result run_in_child(const std::function<void()>& body) {
  Child_result result;
  int fds[2];
  if (pipe(fds) != 0)
    return result;
  // Anything still buffered would otherwise be written twice.
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return result;
  }
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 2);
    close(fds[1]);
    body();
    fflush(nullptr);
    _exit(0);
  }
  close(fds[1]);
  char buffer[4096];
  ssize_t n;
  // The parent closed its write end first, so end of file comes once the child side closes too.
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
    result.error_text.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exited = WIFEXITED(status);
  if (result.exited)
    result.exit_status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.signal = WTERMSIG(status);
  return result;
}
