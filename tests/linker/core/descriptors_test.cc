// The descriptor cache: reuse of a file's own descriptor, the limit, running
// out of descriptors, and the bookkeeping that must never close a
// descriptor the cache does not own. The cache is process-wide and its lock
// exists only once options are set, so every case runs in a forked child
// that sets up options of its own; the child prints "FAIL ..." lines for
// the parent to show.
#include "linker/core/descriptors.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "forked_child.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"

namespace
{

using quarn::descriptor_cache;

#define CHILD_CHECK(cond)                                                  \
  do                                                                       \
    {                                                                      \
      if (!(cond))                                                         \
        printf("FAIL line %d: %s\n", __LINE__, #cond);                     \
    }                                                                      \
  while (0)

#define CHILD_CHECK_EQ(a, b)                                               \
  do                                                                       \
    {                                                                      \
      long long va_ = (a), vb_ = (b);                                      \
      if (va_ != vb_)                                                      \
        printf("FAIL line %d: %s == %s (%lld vs %lld)\n", __LINE__, #a, #b, va_, vb_); \
    }                                                                      \
  while (0)

// Sets the link's diagnostics and the options of WORDS, as main does.
void
set_up_link(std::vector<const char*> words)
{
  quarn::set_link_errors(new quarn::Diagnostics("quarn"));
  quarn::Link_command_line* cmdline = new quarn::Link_command_line;
  words.push_back("x.o");
  cmdline->parse_command_line(static_cast<int>(words.size()), words.data());
  quarn::set_link_options(&cmdline->options());
}

// Writes CONTENTS to a new file NAME in the current (scratch) directory.
void
write_file(const std::string& name, const std::string& contents)
{
  FILE* f = fopen(name.c_str(), "w");
  fwrite(contents.data(), 1, contents.size(), f);
  fclose(f);
}

// The first bytes readable from DESCRIPTOR at offset 0.
std::string
first_bytes(int descriptor, size_t n)
{
  std::string s(n, '\0');
  ssize_t got = pread(descriptor, &s[0], n, 0);
  s.resize(got < 0 ? 0 : static_cast<size_t>(got));
  return s;
}

bool
is_valid_descriptor(int descriptor)
{
  return fcntl(descriptor, F_GETFD) >= 0;
}

// Runs BODY in a child with options WORDS; expects a clean exit and no
// FAIL lines.
void
expect_clean_child(std::vector<const char*> words, const std::function<void()>& body)
{
  forked_child::Outcome outcome = forked_child::run([&] {
    set_up_link(words);
    body();
  });
  EXPECT_TRUE(outcome.exited && outcome.status == 0) << outcome.err;
  EXPECT_EQ(outcome.out, "");
}

TEST(DescriptorCache, ReleasedDescriptorComesBackToItsOwnerUnderTheSameName)
{
  expect_clean_child({ "--debug=files" }, [] {
    write_file("a", "AAAA");
    write_file("b", "BBBB");
    int a = descriptor_cache.open(-1, "a", O_RDONLY, 0);
    CHILD_CHECK(a >= 0);
    CHILD_CHECK(fcntl(a, F_GETFD) & FD_CLOEXEC);
    descriptor_cache.release(a, false);
    CHILD_CHECK(is_valid_descriptor(a));
    CHILD_CHECK_EQ(descriptor_cache.open(a, "a", O_RDONLY, 0), a);
    descriptor_cache.release(a, false);

    // Another name asking for that number gets a descriptor of its own.
    int b = descriptor_cache.open(a, "b", O_RDONLY, 0);
    CHILD_CHECK(b >= 0 && b != a);
    CHILD_CHECK(first_bytes(b, 4) == "BBBB");
  });
}

TEST(DescriptorCache, TracesNameOpenReuseAndRelease)
{
  forked_child::Outcome outcome = forked_child::run([] {
    set_up_link({ "--debug=files" });
    write_file("a", "A");
    int a = descriptor_cache.open(-1, "a", O_RDONLY, 0);
    descriptor_cache.release(a, false);
    descriptor_cache.open(a, "a", O_RDONLY, 0);
    printf("%d", a);
  });
  ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.err;
  std::string a = outcome.out;
  EXPECT_NE(outcome.err.find("quarn: Opened new descriptor " + a + " for \"a\""),
            std::string::npos)
    << outcome.err;
  EXPECT_NE(outcome.err.find("quarn: Released descriptor " + a + " for \"a\""), std::string::npos);
  EXPECT_NE(outcome.err.find("quarn: Reused existing descriptor " + a + " for \"a\""),
            std::string::npos);
}

// The cache keeps its own copy of each name: what the caller's buffer says
// later must neither keep a descriptor from its file nor hand it to another.
TEST(DescriptorCache, ReuseComparesTheNameTextNotTheCallersBuffer)
{
  expect_clean_child({}, [] {
    write_file("one", "1111");
    write_file("two", "2222");
    char* name = strdup("one");
    int d = descriptor_cache.open(-1, name, O_RDONLY, 0);
    descriptor_cache.release(d, false);

    // The same buffer now names another file.
    strcpy(name, "two");
    int d2 = descriptor_cache.open(d, name, O_RDONLY, 0);
    CHILD_CHECK(d2 != d);
    CHILD_CHECK(first_bytes(d2, 4) == "2222");
    descriptor_cache.release(d2, false);

    // The original name in a buffer that did not exist before still finds
    // its descriptor, and the first buffer can go away.
    free(name);
    std::string again("one");
    CHILD_CHECK_EQ(descriptor_cache.open(d, again.c_str(), O_RDONLY, 0), d);
    CHILD_CHECK(first_bytes(d, 4) == "1111");
  });
}

// Two readers of one path: the second may be handed the first one's number
// after the cache closed it. Neither may then take the other's descriptor
// while it is in use, and asking for it is not a crash.
TEST(DescriptorCache, TwoReadersOfOnePathNeverShareADescriptorInUse)
{
  expect_clean_child({}, [] {
    write_file("same", "SAME");
    int first = descriptor_cache.open(-1, "same", O_RDONLY, 0);
    descriptor_cache.release(first, false);
    descriptor_cache.close_every_descriptor();
    CHILD_CHECK(!is_valid_descriptor(first));

    int second = descriptor_cache.open(-1, "same", O_RDONLY, 0);
    CHILD_CHECK_EQ(second, first);

    // The first reader comes back for "its" number while the second uses it.
    int again = descriptor_cache.open(first, "same", O_RDONLY, 0);
    CHILD_CHECK(again >= 0 && again != second);
    CHILD_CHECK(first_bytes(again, 4) == "SAME");
    CHILD_CHECK(is_valid_descriptor(second));
  });
}

TEST(DescriptorCache, FilesDebugLimitClosesTheMostRecentlyReleased)
{
  forked_child::Outcome outcome = forked_child::run([] {
    set_up_link({ "--debug=files" });
    std::vector<int> fds;
    for (int i = 0; i < 9; ++i)
      {
        std::string name = "f" + std::to_string(i);
        write_file(name, name);
        int d = descriptor_cache.open(-1, name.c_str(), O_RDONLY, 0);
        CHILD_CHECK(d >= 0);
        CHILD_CHECK(descriptor_cache.open_count() < quarn::Descriptor_cache::debug_limit);
        fds.push_back(d);
        descriptor_cache.release(d, false);
      }
    CHILD_CHECK_EQ(descriptor_cache.limit(), quarn::Descriptor_cache::debug_limit);
    // Whichever was closed, every file reads back its own bytes, through its
    // old descriptor or a new one.
    for (int i = 0; i < 9; ++i)
      {
        std::string name = "f" + std::to_string(i);
        int d = descriptor_cache.open(fds[i], name.c_str(), O_RDONLY, 0);
        CHILD_CHECK(first_bytes(d, name.size()) == name);
        descriptor_cache.release(d, false);
      }
  });
  ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.err;
  EXPECT_EQ(outcome.out, "");
  // The eighth open reaches the limit and closes the seventh file, which
  // had just been released; asking for f6 again opens it anew.
  size_t closed = outcome.err.find("quarn: Closed descriptor");
  ASSERT_NE(closed, std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find("for \"f6\"", closed), std::string::npos);
  size_t reopened = outcome.err.rfind("Opened new descriptor");
  EXPECT_GT(reopened, closed);
}

TEST(DescriptorCache, PermanentReleaseClosesAndWritableDescriptorsStayOpen)
{
  expect_clean_child({}, [] {
    write_file("r", "r");
    write_file("w", "w");
    int r = descriptor_cache.open(-1, "r", O_RDONLY, 0);
    int count = descriptor_cache.open_count();
    descriptor_cache.release(r, true);
    CHILD_CHECK(!is_valid_descriptor(r));
    CHILD_CHECK_EQ(descriptor_cache.open_count(), count - 1);

    // A writable descriptor released for later is never closed by the
    // cache's own clean-ups.
    int w = descriptor_cache.open(-1, "w", O_RDWR, 0);
    descriptor_cache.release(w, false);
    CHILD_CHECK(!descriptor_cache.close_some_descriptor());
    descriptor_cache.close_every_descriptor();
    CHILD_CHECK(is_valid_descriptor(w));
    CHILD_CHECK(descriptor_cache.is_open(w));
  });
}

TEST(DescriptorCache, CloseEveryDescriptorSparesThoseInUse)
{
  expect_clean_child({}, [] {
    write_file("a", "a");
    write_file("b", "b");
    write_file("c", "c");
    int a = descriptor_cache.open(-1, "a", O_RDONLY, 0);
    int b = descriptor_cache.open(-1, "b", O_RDONLY, 0);
    int c = descriptor_cache.open(-1, "c", O_RDONLY, 0);
    descriptor_cache.release(a, false);
    descriptor_cache.release(b, false);
    descriptor_cache.release(c, false);
    // b is reused from below the top of the release stack: it stays linked
    // there while in use.
    CHILD_CHECK_EQ(descriptor_cache.open(b, "b", O_RDONLY, 0), b);
    descriptor_cache.close_every_descriptor();
    CHILD_CHECK(!is_valid_descriptor(a));
    CHILD_CHECK(is_valid_descriptor(b));
    CHILD_CHECK(!is_valid_descriptor(c));

    // Released again, b can be closed to make room.
    descriptor_cache.release(b, false);
    CHILD_CHECK(descriptor_cache.close_some_descriptor());
    CHILD_CHECK(!is_valid_descriptor(b));
    CHILD_CHECK(!descriptor_cache.close_some_descriptor());
  });
}

// A descriptor reused from below the top of the release stack and then
// closed for good must leave the stack: otherwise its number, handed out
// again by the system, would be closed a second time behind its new owner's
// back.
TEST(DescriptorCache, ClosedDescriptorIsNeverClosedAgain)
{
  expect_clean_child({}, [] {
    write_file("a", "a");
    write_file("b", "b");
    write_file("c", "c");
    int a = descriptor_cache.open(-1, "a", O_RDONLY, 0);
    int b = descriptor_cache.open(-1, "b", O_RDONLY, 0);
    descriptor_cache.release(a, false);
    descriptor_cache.release(b, false);
    CHILD_CHECK_EQ(descriptor_cache.open(a, "a", O_RDONLY, 0), a);
    descriptor_cache.release(a, true);

    // The system hands a's number to the next file the cache opens, which
    // is then released and closed to make room.
    int c = descriptor_cache.open(-1, "c", O_RDONLY, 0);
    CHILD_CHECK_EQ(c, a);
    descriptor_cache.release(c, false);
    CHILD_CHECK(descriptor_cache.close_some_descriptor());
    CHILD_CHECK(!is_valid_descriptor(c));

    // Now a file the cache knows nothing of gets that number.
    int outsider = open("c", O_RDONLY);
    CHILD_CHECK_EQ(outsider, a);
    while (descriptor_cache.close_some_descriptor())
      ;
    descriptor_cache.close_every_descriptor();
    CHILD_CHECK(is_valid_descriptor(outsider));
    CHILD_CHECK(!is_valid_descriptor(b));
    CHILD_CHECK_EQ(descriptor_cache.open_count(), 0);
  });
}

TEST(DescriptorCache, RemovedFileIsReportedWhenItsOwnerAsksAgain)
{
  forked_child::Outcome outcome = forked_child::run([] {
    set_up_link({});
    write_file("gone", "x");
    int d = descriptor_cache.open(-1, "gone", O_RDONLY, 0);
    descriptor_cache.release(d, false);
    descriptor_cache.close_every_descriptor();
    unlink("gone");
    int again = descriptor_cache.open(d, "gone", O_RDONLY, 0);
    CHILD_CHECK(again < 0);
    CHILD_CHECK_EQ(errno, ENOENT);
    // A first open of a missing file is the caller's to report.
    CHILD_CHECK(descriptor_cache.open(-1, "never", O_RDONLY, 0) < 0);
  });
  ASSERT_TRUE(outcome.exited && outcome.status == 0) << outcome.err;
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "quarn: error: file gone was removed during the link\n");
}

// Lowers the process's descriptor limit so that only a few more descriptors
// can be opened.
void
limit_descriptors(int more)
{
  int lowest_free = open("/dev/null", O_RDONLY);
  close(lowest_free);
  struct rlimit rl;
  getrlimit(RLIMIT_NOFILE, &rl);
  rl.rlim_cur = lowest_free + more;
  setrlimit(RLIMIT_NOFILE, &rl);
}

TEST(DescriptorCache, RunningOutOfDescriptorsClosesReleasedOnesAndRetries)
{
  expect_clean_child({}, [] {
    for (int i = 0; i < 40; ++i)
      write_file("f" + std::to_string(i), "f" + std::to_string(i));
    limit_descriptors(12);
    std::vector<int> fds;
    for (int i = 0; i < 40; ++i)
      {
        std::string name = "f" + std::to_string(i);
        int d = descriptor_cache.open(-1, name.c_str(), O_RDONLY, 0);
        CHILD_CHECK(d >= 0);
        CHILD_CHECK(first_bytes(d, name.size()) == name);
        descriptor_cache.release(d, false);
        fds.push_back(d);
      }
    CHILD_CHECK_EQ(descriptor_cache.limit(), quarn::Descriptor_cache::debug_limit);
    CHILD_CHECK(descriptor_cache.open_count() <= quarn::Descriptor_cache::debug_limit);
    // Every file is still reachable through its owner's number.
    for (int i = 0; i < 40; ++i)
      {
        std::string name = "f" + std::to_string(i);
        int d = descriptor_cache.open(fds[i], name.c_str(), O_RDONLY, 0);
        CHILD_CHECK(d >= 0);
        CHILD_CHECK(first_bytes(d, name.size()) == name);
        descriptor_cache.release(d, false);
      }
  });
}

TEST(DescriptorCache, RunningOutWithNothingToCloseIsFatal)
{
  forked_child::Outcome outcome = forked_child::run([] {
    set_up_link({});
    limit_descriptors(5);
    write_file("f", "f");
    for (int i = 0; i < 10; ++i)
      descriptor_cache.open(-1, "f", O_RDONLY, 0);
    printf("not reached\n");
  });
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  // Only the start: with no descriptor left, a sanitizer's own checks on
  // the way out may add lines of their own.
  EXPECT_EQ(outcome.err.rfind("quarn: fatal error: out of file descriptors and couldn't close any\n",
                              0),
            0u)
    << outcome.err;
}

TEST(DescriptorCache, MisuseIsAnInternalError)
{
  const std::function<void()> cases[] = {
    // Asking for a previous descriptor before the options exist.
    [] { descriptor_cache.open(3, "x", O_RDONLY, 0); },
    // Releasing a number the cache never handed out.
    [] {
      set_up_link({});
      descriptor_cache.release(100000, false);
    },
    // Releasing the same descriptor twice.
    [] {
      set_up_link({});
      write_file("x", "x");
      int d = descriptor_cache.open(-1, "x", O_RDONLY, 0);
      descriptor_cache.release(d, true);
      descriptor_cache.release(d, true);
    },
  };
  for (const auto& misuse : cases)
    {
      forked_child::Outcome outcome = forked_child::run(misuse);
      EXPECT_TRUE(outcome.exited);
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.err.rfind("quarn: internal error in ", 0), 0u) << outcome.err;
    }
}

} // namespace
