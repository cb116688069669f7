// Runs a piece of test code in a forked child and reports how it ended, for
// functions that end the process or print on standard error.

#ifndef QUARN_TESTS_COMMON_CHILD_PROCESS_H
#define QUARN_TESTS_COMMON_CHILD_PROCESS_H

#include <functional>
#include <string>

struct Child_result {
  bool exited = false;      // ended through exit, not a signal
  int exit_status = -1;     // valid when exited
  int signal = 0;           // valid when !exited
  std::string error_text;   // everything the child wrote to standard error
};

// Forks; the child runs BODY with its standard error sent to a pipe and
// exits with status 0 if BODY returns.
Child_result run_in_child(const std::function<void()>& body);

// True when the tests run under AddressSanitizer, whose allocator aborts
// instead of returning null and reserves far more address space than a
// memory limit allows.
constexpr bool running_under_asan() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

#endif  // QUARN_TESTS_COMMON_CHILD_PROCESS_H
