// File reading: views and their pages, byte shifts, range checks, batched
// reads, releases and statistics. The descriptor cache and the statistics
// are process-wide and a released file can be read again only once options
// exist, so every case runs in a forked child with options of its own; the
// child prints "FAIL ..." lines for the parent to show.
#include "linker/core/fileread.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "forked_child.h"
#include "linker/core/descriptors.h"
#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/core/workqueue.h"

namespace
{

using quarn::File_read;
using quarn::File_view;
using quarn::Read_multiple;
using quarn::Read_request;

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
      long long va_ = (long long)(a), vb_ = (long long)(b);                \
      if (va_ != vb_)                                                      \
        printf("FAIL line %d: %s == %s (%lld vs %lld)\n", __LINE__, #a, #b, va_, vb_); \
    }                                                                      \
  while (0)

// A task to hold files; it is never run.
class Holder : public quarn::Task
{
 public:
  quarn::Task_token* blocking_token() override { return nullptr; }
  void claim_locks(quarn::Task_lock_set*) override {}
  void execute(quarn::Workqueue*) override {}
  std::string task_name() const override { return "holder"; }
};

void
set_up_link(std::vector<const char*> words)
{
  quarn::set_link_errors(new quarn::Diagnostics("quarn"));
  quarn::Link_command_line* cmdline = new quarn::Link_command_line;
  words.push_back("x.o");
  cmdline->parse_command_line(static_cast<int>(words.size()), words.data());
  quarn::set_link_options(&cmdline->options());
}

// The byte at OFFSET of every test file: no two neighbouring pages look
// alike, so a pointer into the wrong place shows.
unsigned char
pattern(uint64_t offset)
{
  return static_cast<unsigned char>((offset * 7 + offset / 8192) % 251);
}

void
write_pattern_file(const char* name, uint64_t size)
{
  std::vector<unsigned char> bytes(size);
  for (uint64_t i = 0; i < size; ++i)
    bytes[i] = pattern(i);
  FILE* f = fopen(name, "w");
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

bool
matches_pattern(const unsigned char* p, uint64_t offset, uint64_t size)
{
  for (uint64_t i = 0; i < size; ++i)
    if (p[i] != pattern(offset + i))
      return false;
  return true;
}

// Runs BODY in a child with options WORDS; expects a clean exit and no FAIL
// lines; returns standard error.
std::string
expect_clean_child(std::vector<const char*> words, const std::function<void()>& body)
{
  forked_child::Outcome outcome = forked_child::run([&] {
    set_up_link(words);
    body();
  });
  EXPECT_TRUE(outcome.exited && outcome.status == 0) << outcome.err;
  EXPECT_EQ(outcome.out, "");
  return outcome.err;
}

// Runs BODY in a child with options WORDS and returns how it ended.
forked_child::Outcome
run_child(std::vector<const char*> words, const std::function<void()>& body)
{
  return forked_child::run([&] {
    set_up_link(words);
    body();
  });
}

TEST(FileRead, ViewsArePagesSharedByLaterRequests)
{
  expect_clean_child({}, [] {
    write_pattern_file("f", 40000);
    Holder task;
    File_read file;
    CHILD_CHECK(file.open(&task, "f"));
    CHILD_CHECK_EQ(file.filesize(), 40000);

    // A request on page 0 makes one page view; a second request inside it
    // finds that view again.
    const unsigned char* p = file.view_bytes(0, 100, 50, false, false);
    CHILD_CHECK(matches_pattern(p, 100, 50));
    CHILD_CHECK_EQ(file.view_count(), 1);
    const File_read::View* view = file.find_view_by_key(0, 0);
    CHILD_CHECK(view != nullptr && view->size() == 8192);
    const unsigned char* q = file.view_bytes(0, 4000, 100, false, false);
    CHILD_CHECK(q == p + 3900);
    CHILD_CHECK_EQ(file.view_count(), 1);

    // A request across a page boundary maps whole pages from its own page.
    p = file.view_bytes(0, 8000, 1000, false, false);
    CHILD_CHECK(matches_pattern(p, 8000, 1000));
    CHILD_CHECK(file.find_view_by_key(0, 0)->size() == 16384);
    // The larger view took the old one's place; the old one is set aside.
    CHILD_CHECK_EQ(file.view_count(), 1);
    CHILD_CHECK_EQ(file.saved_view_count(), 1);

    // Pages are looked up by the request's own page: a request starting on
    // page 1 makes a new view although the view of page 0 covers it.
    p = file.view_bytes(0, 9000, 10, false, false);
    CHILD_CHECK(matches_pattern(p, 9000, 10));
    CHILD_CHECK(file.find_view_by_key(8192, 0) != nullptr);

    // A view at the end of the file is clipped to it.
    p = file.view_bytes(0, 39000, 1000, false, false);
    CHILD_CHECK(matches_pattern(p, 39000, 1000));
    view = file.find_view_by_key(32768, 0);
    CHILD_CHECK(view != nullptr && view->size() == 40000 - 32768);
    file.unlock_file(&task);
  });
}

TEST(FileRead, NearEndOfFileViewIsClipped)
{
  expect_clean_child({}, [] {
    write_pattern_file("f", 12000);
    Holder task;
    File_read file;
    file.open(&task, "f");
    const unsigned char* p = file.view_bytes(0, 10000, 100, false, false);
    CHILD_CHECK(matches_pattern(p, 10000, 100));
    const File_read::View* view = file.find_view_by_key(8192, 0);
    CHILD_CHECK(view != nullptr);
    CHILD_CHECK_EQ(view->start(), 8192);
    CHILD_CHECK_EQ(view->size(), 3808);
    // The last byte, and a request ending exactly at the end, succeed.
    CHILD_CHECK(matches_pattern(file.view_bytes(0, 11999, 1, false, false), 11999, 1));
    CHILD_CHECK(matches_pattern(file.view_bytes(0, 0, 12000, false, false), 0, 12000));
    file.unlock_file(&task);
  });
}

// Members of an archive start at any offset; an aligned view puts a
// member's first byte on a word boundary (8 bytes while no target is
// chosen) by placing zero bytes in front.
TEST(FileRead, AlignedViewsShiftMembersOntoWordBoundaries)
{
  struct Case
  {
    off_t base;
    unsigned int shift;
  };
  const Case cases[] = { { 0, 0 }, { 70, 2 }, { 68, 4 }, { 64, 0 }, { 8199, 1 } };
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.base);
      expect_clean_child({}, [&] {
        File_read::set_shift_members(true);
        write_pattern_file("f", 20000);
        Holder task;
        File_read file;
        file.open(&task, "f");
        const unsigned char* p = file.view_bytes(c.base, 10, 100, true, false);
        CHILD_CHECK(matches_pattern(p, c.base + 10, 100));
        CHILD_CHECK_EQ(reinterpret_cast<uintptr_t>(p - 10) % 8, 0);
        off_t page = (c.base + 10) & ~static_cast<off_t>(8191);
        const File_read::View* view = file.find_view_by_key(page, c.shift);
        CHILD_CHECK(view != nullptr);
        if (view != nullptr)
          for (unsigned int i = 0; i < c.shift; ++i)
            CHILD_CHECK_EQ(view->data()[i], 0);
        // Without alignment the same range may come from any view.
        CHILD_CHECK(file.view_bytes(c.base, 10, 100, false, false) == p);
        file.unlock_file(&task);
      });
    }
}

// Where members are not shifted (the default on hosts that load from any
// address), an aligned request is served from the file's own view: no copy.
TEST(FileRead, UnshiftedMembersAreViewedInPlace)
{
  expect_clean_child({}, [] {
    File_read::set_shift_members(false);
    write_pattern_file("f", 20000);
    Holder task;
    File_read file;
    file.open(&task, "f");
    const unsigned char* whole = file.view_bytes(0, 0, 8000, false, false);
    for (off_t base : { 70, 3, 4 })
      {
        const unsigned char* p = file.view_bytes(base, 10, 100, true, false);
        CHILD_CHECK(p == whole + base + 10);
        CHILD_CHECK(matches_pattern(p, base + 10, 100));
      }
    CHILD_CHECK_EQ(file.view_count(), 1u);
    CHILD_CHECK(file.find_view_by_key(0, 0) != nullptr);
    file.unlock_file(&task);
  });
}

TEST(FileRead, ShiftedRequestCopiesAViewThatCoversIt)
{
  expect_clean_child({}, [] {
    File_read::set_shift_members(true);
    write_pattern_file("f", 30000);
    Holder task;
    File_read file;
    file.open(&task, "f");
    const unsigned char* unshifted = file.view_bytes(0, 0, 20000, false, false);
    const unsigned char* shifted = file.view_bytes(4, 100, 50, true, false);
    CHILD_CHECK(matches_pattern(unshifted, 0, 20000));
    CHILD_CHECK(matches_pattern(shifted, 104, 50));
    CHILD_CHECK(shifted != unshifted + 104);
    const File_read::View* v0 = file.find_view_by_key(0, 0);
    const File_read::View* v4 = file.find_view_by_key(0, 4);
    CHILD_CHECK(v0 != nullptr && v4 != nullptr);
    if (v0 != nullptr && v4 != nullptr)
      {
        // The copy has the size and start of the view it copied.
        CHILD_CHECK_EQ(v4->size(), v0->size());
        CHILD_CHECK_EQ(v4->data_ownership(), File_read::View::DATA_ALLOCATED);
        CHILD_CHECK(memcmp(v4->data() + 4, v0->data(), v0->size()) == 0);
      }
    file.unlock_file(&task);
  });
}

// Offsets and sizes come from input headers and may be anything: the range
// check must catch them without wrapping around.
TEST(FileRead, RequestsBeyondTheFileAreFatal)
{
  struct Case
  {
    off_t base;
    off_t start;
    uint64_t size;
    const char* message;
  };
  const Case cases[] = {
    { 0, 0, 1001, "attempt to map 1001 bytes at offset 0 exceeds size of file" },
    { 0, 1000, 1, "attempt to map 1 bytes at offset 1000 exceeds size of file" },
    { 500, 400, 101, "attempt to map 101 bytes at offset 900 exceeds size of file" },
    { 0, 1001, 0, "attempt to map 0 bytes at offset 1001 exceeds size of file" },
    { 0, 10, ~static_cast<uint64_t>(0), "attempt to map -1 bytes at offset 10" },
    { 0, INT64_MAX, 2, "attempt to map 2 bytes at offset 9223372036854775807" },
    { INT64_MAX - 5, 10, 1, "exceeds size of file" },
    { 0, -8, 16, "attempt to map 16 bytes at offset -8" },
  };
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.message);
      forked_child::Outcome outcome = run_child({}, [&] {
        write_pattern_file("f", 1000);
        Holder task;
        File_read file;
        file.open(&task, "f");
        file.view_bytes(c.base, c.start, c.size, false, false);
        printf("not reached\n");
      });
      EXPECT_TRUE(outcome.exited);
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.out, "");
      EXPECT_EQ(outcome.err.rfind("quarn: fatal error: f: ", 0), 0u) << outcome.err;
      EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
      EXPECT_NE(outcome.err.find("; the file may be corrupt\n"), std::string::npos);
    }
}

TEST(FileRead, ReadRangeCopiesFromAViewOrTheFile)
{
  expect_clean_child({}, [] {
    write_pattern_file("f", 50000);
    Holder task;
    File_read file;
    file.open(&task, "f");
    unsigned char buffer[3000];
    // No view: read from the file, and no view is made.
    file.read_range(20000, sizeof buffer, buffer);
    CHILD_CHECK(matches_pattern(buffer, 20000, sizeof buffer));
    CHILD_CHECK_EQ(file.view_count(), 0);
    // A view of the page: copied from it.
    file.view_bytes(0, 16384, 10, false, false);
    file.read_range(16390, 100, buffer);
    CHILD_CHECK(matches_pattern(buffer, 16390, 100));
    file.unlock_file(&task);
  });
}

TEST(FileRead, ReadMultipleFillsEveryRequest)
{
  struct Case
  {
    const char* what;
    off_t base;
    std::vector<std::pair<off_t, uint64_t>> requests;
    bool view_first;
  };
  std::vector<Case> cases = {
    { "two close requests and one far", 0, { { 0, 10 }, { 100, 10 }, { 20000, 10 } }, false },
    { "from an archive member", 777, { { 0, 64 }, { 64, 40 }, { 5000, 3000 } }, false },
    { "a batch that a view covers", 0, { { 10, 10 }, { 30, 10 }, { 4000, 100 } }, true },
    { "adjacent requests", 0, { { 8000, 192 }, { 8192, 100 }, { 8292, 8 } }, false },
    { "one request", 3, { { 40000, 9000 } }, false },
  };
  // More requests than one readv takes, all close together.
  Case many{ "300 requests", 12, {}, false };
  for (int i = 0; i < 300; ++i)
    many.requests.push_back({ i * 20, 12 });
  cases.push_back(many);

  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.what);
      expect_clean_child({}, [&] {
        write_pattern_file("f", 60000);
        Holder task;
        File_read file;
        file.open(&task, "f");
        if (c.view_first)
          file.view_bytes(0, 0, 8192, false, false);
        size_t views = file.view_count();
        std::vector<std::vector<unsigned char>> buffers;
        Read_multiple requests;
        for (const auto& r : c.requests)
          buffers.emplace_back(r.second, 0xee);
        for (size_t i = 0; i < c.requests.size(); ++i)
          requests.push_back(Read_request(c.requests[i].first, c.requests[i].second,
                                          buffers[i].data()));
        file.read_multiple(c.base, requests);
        for (size_t i = 0; i < c.requests.size(); ++i)
          CHILD_CHECK(matches_pattern(buffers[i].data(), c.base + c.requests[i].first,
                                      c.requests[i].second));
        // Batched reads make no views.
        CHILD_CHECK_EQ(file.view_count(), views);
        file.unlock_file(&task);
      });
    }
}

TEST(FileRead, ReleaseKeepsWhatIsCachedLockedOrShared)
{
  struct Case
  {
    const char* what;
    std::vector<const char*> words;
    int objects;
    // Views expected after the release: the plain one, the cached one.
    bool plain_kept;
    bool cached_kept;
    bool descriptor_kept;
    // Whether a file of one object drops its unheld views at the last
    // release.
    bool drops_at_last_release;
  };
  // Mapped views stay mapped while files are kept mapped (the default).
  const Case cases[] = {
    { "one object", {}, 1, true, true, false, false },
    { "one object, views not kept mapped", { "--no-keep-files-mapped" }, 1, false, false,
      false, true },
    { "shared by two objects", {}, 2, true, true, true, false },
    { "shared, views not kept mapped", { "--no-keep-files-mapped" }, 2, true, true, true,
      false },
  };
  for (const Case& c : cases)
    {
      SCOPED_TRACE(c.what);
      expect_clean_child(c.words, [&] {
        write_pattern_file("f", 40000);
        Holder task;
        File_read file;
        file.open(&task, "f");
        for (int i = 0; i < c.objects; ++i)
          file.increment_object_count();
        int descriptor = file.descriptor();
        file.view_bytes(0, 0, 100, false, false);
        file.view_bytes(0, 16384, 100, false, true);
        // A held view survives any release.
        File_view* held = file.hold_view(0, 32768, 100, false, false);

        file.unlock_file(&task);
        CHILD_CHECK_EQ(file.find_view_by_key(0, 0) != nullptr, c.plain_kept);
        CHILD_CHECK_EQ(file.find_view_by_key(16384, 0) != nullptr, c.cached_kept);
        CHILD_CHECK(file.find_view_by_key(32768, 0) != nullptr);
        CHILD_CHECK(matches_pattern(held->data(), 32768, 100));
        CHILD_CHECK_EQ(file.is_descriptor_held(), c.descriptor_kept);
        // A descriptor handed back stays open in the cache for the file.
        CHILD_CHECK(quarn::descriptor_cache.is_open(descriptor));

        // The next holder reads through the same descriptor.
        file.lock(&task);
        CHILD_CHECK(matches_pattern(file.view_bytes(0, 16384, 100, false, false), 16384, 100));
        CHILD_CHECK_EQ(file.descriptor(), descriptor);
        delete held;
        file.unlock_file(&task);
        // Once no view is held, a file of one object whose views are not
        // kept mapped drops what is not cached.
        if (c.drops_at_last_release)
          {
            CHILD_CHECK(file.find_view_by_key(0, 0) == nullptr);
            CHILD_CHECK(file.find_view_by_key(32768, 0) == nullptr);
          }
        for (int i = 0; i < c.objects; ++i)
          file.decrement_object_count();
      });
    }
}

TEST(FileRead, DroppingCacheMarksLetsTheNextReleaseDropViews)
{
  expect_clean_child({ "--no-keep-files-mapped" }, [] {
    write_pattern_file("f", 20000);
    Holder task;
    File_read file;
    file.open(&task, "f");
    file.view_bytes(0, 0, 100, false, true);
    file.drop_view_cache_marks();
    file.unlock_file(&task);
    CHILD_CHECK_EQ(file.view_count(), 0);
  });
}

TEST(FileRead, ArchiveModeDropsViewsOfAFileWithManyMembers)
{
  expect_clean_child({}, [] {
    write_pattern_file("f", 20000);
    Holder task;
    File_read file;
    file.open(&task, "f");
    file.increment_object_count();
    file.increment_object_count();
    file.view_bytes(0, 0, 100, false, false);
    file.view_bytes(0, 8192, 100, false, true);
    file.clear_views(File_read::CLEAR_VIEWS_ARCHIVE);
    // Mapped views stay while files are kept mapped (the default).
    CHILD_CHECK(file.find_view_by_key(0, 0) != nullptr);
    CHILD_CHECK(file.find_view_by_key(8192, 0) != nullptr);
    file.unlock_file(&task);
    file.decrement_object_count();
    file.decrement_object_count();
  });
}

TEST(FileRead, DisplacedViewStaysValidWhileHeld)
{
  expect_clean_child({}, [] {
    write_pattern_file("f", 40000);
    Holder task;
    File_read file;
    file.open(&task, "f");
    File_view* held = file.hold_view(0, 0, 100, false, true);
    // A larger request from the same page replaces the view in the map; the
    // replaced one is saved, and its cache mark moves to the new one.
    const unsigned char* p = file.view_bytes(0, 0, 20000, false, false);
    CHILD_CHECK(matches_pattern(p, 0, 20000));
    CHILD_CHECK_EQ(file.saved_view_count(), 1);
    CHILD_CHECK(file.find_view_by_key(0, 0)->should_cache());
    file.release();
    CHILD_CHECK_EQ(file.saved_view_count(), 1);
    CHILD_CHECK(matches_pattern(held->data(), 0, 100));
    delete held;
    file.release();
    CHILD_CHECK_EQ(file.saved_view_count(), 0);
    file.unlock_file(&task);
  });
}

TEST(FileRead, MapWholeFilesMakesOneViewForEveryRequest)
{
  expect_clean_child({ "--map-whole-files" }, [] {
    write_pattern_file("f", 50000);
    Holder task;
    File_read file;
    file.open(&task, "f");
    const unsigned char* base = file.view_bytes(0, 10, 10, false, false);
    CHILD_CHECK(file.view_bytes(0, 30000, 5000, false, false) == base + 29990);
    CHILD_CHECK(file.view_bytes(0, 49999, 1, true, false) == base + 49989);
    CHILD_CHECK_EQ(file.view_count(), 1);
    CHILD_CHECK(matches_pattern(base - 10, 0, 50000));
    unsigned char buffer[100];
    file.read_range(100, sizeof buffer, buffer);
    CHILD_CHECK(matches_pattern(buffer, 100, sizeof buffer));
    file.unlock_file(&task);
  });
}

TEST(FileRead, InMemoryContentsAreViewedInPlace)
{
  forked_child::Outcome outcome = run_child({}, [] {
    static unsigned char image[20000];
    for (size_t i = 0; i < sizeof image; ++i)
      image[i] = pattern(i);
    Holder task;
    File_read file;
    CHILD_CHECK(file.open(&task, "image.bin", image, sizeof image));
    CHILD_CHECK_EQ(file.filesize(), sizeof image);
    CHILD_CHECK(file.view_bytes(0, 9000, 100, false, false) == image + 9000);
    CHILD_CHECK(file.view_bytes(0, 0, 20000, true, false) == image);
    // A shifted member view is a copy.
    const unsigned char* shifted = file.view_bytes(3, 0, 100, true, false);
    CHILD_CHECK(matches_pattern(shifted, 3, 100));
    unsigned char buffer[50];
    file.read_bytes(19950, sizeof buffer, buffer);
    CHILD_CHECK(matches_pattern(buffer, 19950, sizeof buffer));
    // Releasing keeps the contents' view.
    file.unlock_file(&task);
    CHILD_CHECK(file.find_view_by_key(0, 0) != nullptr);
    file.lock(&task);
    file.read_bytes(19990, 20, buffer);
    printf("not reached\n");
  });
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err,
            "quarn: fatal error: image.bin: file too short: read only 10 of 20 bytes at 19990\n");
}

TEST(FileRead, FileThatShrinksIsTooShortOnTheNextRead)
{
  forked_child::Outcome outcome = run_child({}, [] {
    write_pattern_file("f", 30000);
    Holder task;
    File_read file;
    file.open(&task, "f");
    truncate("f", 20000);
    unsigned char buffer[100];
    file.read_range(19900, 100, buffer);
    CHILD_CHECK(matches_pattern(buffer, 19900, 100));
    file.read_range(19950, 100, buffer);
    printf("not reached\n");
  });
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err,
            "quarn: fatal error: f: file too short: read only 50 of 100 bytes at 19950\n");
}

TEST(FileRead, ReadMultipleOfAShrunkFileIsTooShort)
{
  forked_child::Outcome outcome = run_child({}, [] {
    write_pattern_file("f", 30000);
    Holder task;
    File_read file;
    file.open(&task, "f");
    truncate("f", 20050);
    unsigned char a[10], b[100];
    Read_multiple requests;
    requests.push_back(Read_request(19900, sizeof a, a));
    requests.push_back(Read_request(20000, sizeof b, b));
    file.read_multiple(0, requests);
    printf("not reached\n");
  });
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err,
            "quarn: fatal error: f: file too short: read only 150 of 200 bytes at 19900\n");
}

// With file tracing on, the descriptor cache holds at most 8 descriptors;
// a released file whose descriptor was closed opens its path again.
TEST(FileRead, ReleasedFilesReopenWhenTheCacheClosedThem)
{
  std::string err = expect_clean_child({ "--debug=files" }, [] {
    Holder task;
    std::vector<std::unique_ptr<File_read>> files;
    for (int i = 0; i < 12; ++i)
      {
        std::string name = "f" + std::to_string(i);
        write_pattern_file(name.c_str(), 100 + i);
        files.emplace_back(new File_read);
        CHILD_CHECK(files.back()->open(&task, name));
        files.back()->view_bytes(0, 0, 10, false, false);
        files.back()->unlock_file(&task);
      }
    CHILD_CHECK(quarn::descriptor_cache.open_count() <= 8);
    for (int i = 0; i < 12; ++i)
      {
        File_read& file = *files[i];
        file.lock(&task);
        unsigned char buffer[20];
        file.read_range(90 + i, 10, buffer);
        CHILD_CHECK(matches_pattern(buffer, 90 + i, 10));
        file.unlock_file(&task);
      }
  });
  EXPECT_NE(err.find("quarn: Attempt to open f0 succeeded"), std::string::npos) << err;
  EXPECT_NE(err.find("quarn: Locking file \"f0\""), std::string::npos);
  EXPECT_NE(err.find("quarn: Unlocking file \"f11\""), std::string::npos);
  EXPECT_NE(err.find("Closed descriptor"), std::string::npos);
}

TEST(FileRead, FileRemovedAfterItsDescriptorWasClosedCannotBeReopened)
{
  forked_child::Outcome outcome = run_child({}, [] {
    write_pattern_file("f", 100);
    Holder task;
    File_read file;
    file.open(&task, "f");
    file.unlock_file(&task);
    quarn::descriptor_cache.close_every_descriptor();
    unlink("f");
    file.lock(&task);
    unsigned char buffer[10];
    file.read_range(0, 10, buffer);
    printf("not reached\n");
  });
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "quarn: error: file f was removed during the link\n"
                         "quarn: fatal error: could not reopen file f\n");
}

TEST(FileRead, FileRemovedWhileItsDescriptorStaysOpenIsStillRead)
{
  expect_clean_child({}, [] {
    write_pattern_file("f", 100);
    Holder task;
    File_read file;
    file.open(&task, "f");
    file.unlock_file(&task);
    unlink("f");
    file.lock(&task);
    unsigned char buffer[10];
    file.read_range(50, 10, buffer);
    CHILD_CHECK(matches_pattern(buffer, 50, 10));
    file.unlock_file(&task);
  });
}

TEST(FileRead, StatisticsCountMappedBytesAtRelease)
{
  forked_child::Outcome outcome = run_child({ "--stats" }, [] {
    write_pattern_file("f", 100000);
    Holder task;
    File_read file;
    file.open(&task, "f");
    file.view_bytes(0, 8192, 20000, false, false);
    // Bytes count when the file is released.
    CHILD_CHECK_EQ(File_read::read_statistics().total_mapped_bytes, 0);
    file.unlock_file(&task);
    quarn::Read_statistics s = File_read::read_statistics();
    CHILD_CHECK_EQ(s.total_mapped_bytes, 24576);
    CHILD_CHECK_EQ(s.maximum_mapped_bytes, 24576);
    // Files are kept mapped: the view stays across the release.
    CHILD_CHECK_EQ(s.current_mapped_bytes, 24576);

    file.lock(&task);
    file.view_bytes(0, 0, 100, false, true);
    file.unlock_file(&task);
    s = File_read::read_statistics();
    CHILD_CHECK_EQ(s.total_mapped_bytes, 24576 + 8192);
    CHILD_CHECK_EQ(s.current_mapped_bytes, 24576 + 8192);
    CHILD_CHECK_EQ(s.maximum_mapped_bytes, 24576 + 8192);
    fflush(stdout);
    File_read::print_read_statistics();
  });
  EXPECT_TRUE(outcome.exited && outcome.status == 0) << outcome.err;
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "quarn: total bytes mapped for read: 32768\n"
                         "quarn: maximum bytes mapped for read at one time: 32768\n");
}

TEST(FileRead, ModificationTimes)
{
  expect_clean_child({}, [] {
    write_pattern_file("f", 10);
    struct timespec times[2] = { { 1000, 500 }, { 123456789, 987654321 } };
    utimensat(AT_FDCWD, "f", times, 0);
    quarn::Timespec t;
    CHILD_CHECK(File_read::path_modification_time("f", &t));
    CHILD_CHECK_EQ(t.seconds, 123456789);
    CHILD_CHECK_EQ(t.nanoseconds, 987654321);
    CHILD_CHECK(!File_read::path_modification_time("missing", &t));

    Holder task;
    File_read file;
    file.open(&task, "f");
    file.unlock_file(&task);
    file.lock(&task);
    t = file.modification_time();
    CHILD_CHECK_EQ(t.seconds, 123456789);
    CHILD_CHECK_EQ(t.nanoseconds, 987654321);
    file.unlock_file(&task);
  });
}

TEST(FileRead, OpenFailureLeavesErrnoForTheCaller)
{
  expect_clean_child({}, [] {
    Holder task;
    File_read file;
    errno = 0;
    CHILD_CHECK(!file.open(&task, "missing"));
    CHILD_CHECK_EQ(errno, ENOENT);
    CHILD_CHECK(!file.is_locked());
  });
}

TEST(FileRead, LockingMisuseIsAnInternalError)
{
  const std::function<void()> cases[] = {
    // Locking a file that a task holds.
    [] {
      write_pattern_file("f", 10);
      Holder task;
      File_read* file = new File_read;
      file->open(&task, "f");
      file->lock(&task);
    },
    // Releasing a file nobody holds.
    [] {
      write_pattern_file("f", 10);
      Holder task;
      File_read* file = new File_read;
      file->open(&task, "f");
      file->unlock_file(&task);
      file->release();
    },
    // Deleting a held view of a released file.
    [] {
      write_pattern_file("f", 10);
      Holder task;
      File_read* file = new File_read;
      file->open(&task, "f");
      File_view* view = file->hold_view(0, 0, 10, false, false);
      file->unlock_file(&task);
      delete view;
    },
    // Opening a file twice.
    [] {
      write_pattern_file("f", 10);
      Holder task;
      File_read* file = new File_read;
      file->open(&task, "f");
      file->unlock_file(&task);
      file->open(&task, "f");
    },
    // Destroying a file a task still holds.
    [] {
      write_pattern_file("f", 10);
      Holder task;
      File_read* file = new File_read;
      file->open(&task, "f");
      delete file;
    },
    // A view of no bytes.
    [] {
      write_pattern_file("f", 10);
      Holder task;
      File_read* file = new File_read;
      file->open(&task, "f");
      file->view_bytes(0, 10, 0, false, false);
    },
  };
  for (const auto& misuse : cases)
    {
      forked_child::Outcome outcome = run_child({}, misuse);
      EXPECT_TRUE(outcome.exited);
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.err.rfind("quarn: internal error in ", 0), 0u) << outcome.err;
    }
}

} // namespace
