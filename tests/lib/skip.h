// Skipping a unit test whose tool or library is missing on a developer's
// machine. CI installs everything, so there (CI=true) the test fails
// instead: a test that could not run has not passed.
#ifndef QUARN_TESTS_LIB_SKIP_H
#define QUARN_TESTS_LIB_SKIP_H

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

namespace quarn_test
{

inline bool
running_in_ci()
{
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace quarn_test

// QUARN_SKIP_UNLESS(AVAILABLE, WHAT): ends the test (skipped, or failed
// under CI) unless AVAILABLE; WHAT names what is missing.
#define QUARN_SKIP_UNLESS(available, what)                        \
  do                                                              \
    {                                                             \
      if (!(available))                                           \
        {                                                         \
          if (quarn_test::running_in_ci())                        \
            GTEST_FAIL() << "missing under CI: " << what;         \
          else                                                    \
            GTEST_SKIP() << what << " is missing";                \
        }                                                         \
    }                                                             \
  while (0)

#endif
