#include "common/alloc.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>

#include "child_process.h"

namespace {

TEST(Allocation, ZeroSizedRequestsGiveDistinctUsableBlocks) {
  char* a = static_cast<char*>(xmalloc(0));
  char* b = static_cast<char*>(xmalloc(0));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  a[0] = 'x';  // one byte is usable
  b[0] = 'y';
  EXPECT_EQ(a[0], 'x');
  free(a);
  free(b);

  for (auto [count, size] : {std::pair<size_t, size_t>{0, 0}, {0, 100}, {100, 0}}) {
    unsigned char* c = static_cast<unsigned char*>(xcalloc(count, size));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c[0], 0) << count << " x " << size;
    free(c);
  }

  char* d = static_cast<char*>(xrealloc(nullptr, 0));
  ASSERT_NE(d, nullptr);
  d[0] = 'z';
  free(d);
}

TEST(Allocation, CallocZeroFillsTheWholeProduct) {
  const size_t count = 1000, size = 24;
  unsigned char* block = static_cast<unsigned char*>(xcalloc(count, size));
  for (size_t i = 0; i < count * size; ++i)
    ASSERT_EQ(block[i], 0) << i;
  free(block);
}

TEST(Allocation, ReallocKeepsContentsAndNeverFrees) {
  char* block = static_cast<char*>(xmalloc(16));
  memcpy(block, "0123456789abcdef", 16);
  block = static_cast<char*>(xrealloc(block, 1 << 20));
  EXPECT_EQ(memcmp(block, "0123456789abcdef", 16), 0);
  block[(1 << 20) - 1] = 'e';
  block = static_cast<char*>(xrealloc(block, 4));
  EXPECT_EQ(memcmp(block, "0123", 4), 0);
  // A size of 0 shrinks to one byte; the block must still be live (under
  // the sanitizer a freed block would be reported here).
  block = static_cast<char*>(xrealloc(block, 0));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[0], '0');
  free(block);
}

TEST(Allocation, StrdupCopiesTheTerminator) {
  const char* original = "ab\tc";
  char* copy = xstrdup(original);
  EXPECT_NE(copy, original);
  EXPECT_STREQ(copy, original);
  free(copy);
  char* empty = xstrdup("");
  EXPECT_STREQ(empty, "");
  free(empty);
}

void say_cleanup() {
  fputs("cleanup ran\n", stderr);
}

TEST(Exit, RunsTheCleanupHookThenExitsWithTheStatus) {
  Child_result plain = run_in_child([] { xexit(0); });
  EXPECT_TRUE(plain.exited);
  EXPECT_EQ(plain.exit_status, 0);
  EXPECT_EQ(plain.error_text, "");

  Child_result hooked = run_in_child([] {
    _xexit_cleanup = say_cleanup;
    xexit(7);
  });
  EXPECT_TRUE(hooked.exited);
  EXPECT_EQ(hooked.exit_status, 7);
  EXPECT_EQ(hooked.error_text, "cleanup ran\n");
}

// Exact layout of the report.
const std::regex unnamed_report(
    "\nout of memory allocating ([0-9]+) bytes after a total of ([0-9]+) "
    "bytes\n");
const std::regex named_report(
    "\ntool: out of memory allocating ([0-9]+) bytes after a total of "
    "([0-9]+) bytes\n");

// The size the report gives, after checking the report's form and that its
// total is a plausible amount (no wrapped-around difference).
std::string reported_size(const Child_result& r, const std::regex& form) {
  std::smatch m;
  if (!std::regex_match(r.error_text, m, form))
    return "no report in [" + r.error_text + "]";
  if (std::stoull(m[2]) >= (1ull << 48))
    return "implausible total in [" + r.error_text + "]";
  return m[1];
}

// An xcalloc whose product wraps around would hand back a tiny block; it
// must fail like any refused allocation instead.  No memory is requested, so
// this runs under every build.
TEST(AllocationFailure, CallocProductOverflowIsReportedNotWrapped) {
  Child_result r = run_in_child([] {
    void* p = xcalloc(SIZE_MAX / 2 + 2, 2);  // wraps to 2 bytes
    fprintf(stderr, "returned %p\n", p);
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(reported_size(r, unnamed_report), std::to_string(SIZE_MAX));
}

#if !QUARN_TEST_UNDER_ASAN
TEST(AllocationFailure, ImpossibleRequestReportsWithoutProgramName) {
  constexpr size_t huge = SIZE_MAX / 2;
  Child_result r = run_in_child([] { xmalloc(huge); });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(reported_size(r, unnamed_report), std::to_string(huge));

  r = run_in_child([] { free(xrealloc(xmalloc(8), huge)); });
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(reported_size(r, unnamed_report), std::to_string(huge));
}

// Address space in use now, so the limit leaves a little room above it.
size_t current_address_space() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  statm >> pages;
  return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

void limit_address_space(size_t headroom) {
  struct rlimit limit;
  limit.rlim_cur = limit.rlim_max = current_address_space() + headroom;
  if (setrlimit(RLIMIT_AS, &limit) != 0)
    _exit(99);
}

TEST(AllocationFailure, MemoryLimitReportsNamedProgramAndRunsHook) {
  constexpr size_t headroom = 64 << 20;
  constexpr size_t request = 256 << 20;

  Child_result r = run_in_child([] {
    xmalloc_set_program_name("tool");
    limit_address_space(headroom);
    xmalloc(request);
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(reported_size(r, named_report), std::to_string(request));

  // xcalloc reports the product; the hook still runs on the way out.
  r = run_in_child([] {
    _xexit_cleanup = say_cleanup;
    xmalloc_set_program_name("tool");
    limit_address_space(headroom);
    xcalloc(1024, 256 * 1024);
  });
  EXPECT_EQ(r.exit_status, 1);
  const std::string tail = "cleanup ran\n";
  ASSERT_GT(r.error_text.size(), tail.size());
  EXPECT_EQ(r.error_text.substr(r.error_text.size() - tail.size()), tail);
  r.error_text.resize(r.error_text.size() - tail.size());
  EXPECT_EQ(reported_size(r, named_report), std::to_string(request));
}

#endif  // !QUARN_TEST_UNDER_ASAN

}  // namespace
