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

// 1 when the tests are built with AddressSanitizer, whose allocator aborts
// instead of returning null and reserves far more address space than a
// memory limit allows: tests of running out of memory exist only in the
// other builds (a test that skips in the build CI runs would fail it).
#if defined(__SANITIZE_ADDRESS__)
#define QUARN_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARN_TEST_UNDER_ASAN 1
#endif
#endif
#ifndef QUARN_TEST_UNDER_ASAN
#define QUARN_TEST_UNDER_ASAN 0
#endif

#endif  // QUARN_TESTS_COMMON_CHILD_PROCESS_H
