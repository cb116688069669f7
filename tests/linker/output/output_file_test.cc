// The mapped output file: creation, reservation, mapping, growth, the
// in-memory fallback and closing.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "linker/core/options.h"
#include "linker/output/output-file.h"
#include "output_support.h"

namespace
{

using quarn::Mapped_output_file;

class Output_file_test : public ::testing::Test
{
 protected:
  void SetUp() override
  {
    output_test::link_options().set_mmap_output_file(true);
    this->dir_ = output_test::scratch_dir();
    ASSERT_FALSE(this->dir_.empty());
  }

  void TearDown() override
  {
    output_test::link_options().set_mmap_output_file(true);
    output_test::run_command("rm -rf '" + this->dir_ + "'");
  }

  std::string path(const char* name) const { return this->dir_ + "/" + name; }

  std::string dir_;
};

// Fills [start, start + len) with a pattern that depends on the offset.
void
fill_pattern(unsigned char* p, size_t start, size_t len)
{
  for (size_t i = 0; i < len; ++i)
    p[i] = static_cast<unsigned char>((start + i) * 7 + 3);
}

std::string
expected_pattern(size_t len)
{
  std::string s(len, '\0');
  fill_pattern(reinterpret_cast<unsigned char*>(&s[0]), 0, len);
  return s;
}

// Mapped and in-memory images reach the file with the same bytes, whoever
// writes which range.
TEST_F(Output_file_test, mapped_and_in_memory_images_write_the_same_bytes)
{
  for (bool mmap_output : { true, false })
    {
      SCOPED_TRACE(mmap_output ? "shared mapping" : "in memory");
      output_test::link_options().set_mmap_output_file(mmap_output);
      std::string name = this->path(mmap_output ? "mapped.out" : "memory.out");
      Mapped_output_file of(name.c_str());
      size_t size = static_cast<size_t>(1) << 20;
      of.open_output(size);
      EXPECT_EQ(!mmap_output, of.is_mapped_in_memory());

      // Four writers on disjoint quarters at once.
      std::vector<std::thread> writers;
      for (size_t q = 0; q < 4; ++q)
        writers.emplace_back([&of, q, size] {
          size_t start = q * (size / 4);
          unsigned char* view = of.get_output_view(static_cast<int64_t>(start),
                                                   static_cast<int64_t>(size / 4));
          fill_pattern(view, start, size / 4);
          of.write_output_view(static_cast<int64_t>(start), static_cast<int64_t>(size / 4), view);
        });
      for (std::thread& t : writers)
        t.join();
      of.finish_and_close();
      EXPECT_EQ(-1, of.descriptor());
      EXPECT_EQ(expected_pattern(size), output_test::read_file(name));
    }
}

TEST_F(Output_file_test, fresh_file_is_zero_filled_and_executable)
{
  std::string name = this->path("zero.out");
  mode_t old_mask = umask(022);
  Mapped_output_file of(name.c_str());
  of.open_output(4096);
  of.finish_and_close();
  umask(old_mask);
  EXPECT_EQ(std::string(4096, '\0'), output_test::read_file(name));
  struct stat st;
  ASSERT_EQ(0, stat(name.c_str(), &st));
  // 0777 less the umask in force at open.
  EXPECT_EQ(0755u, st.st_mode & 0777);
}

// A non-empty file is replaced (a running program may still map it); an
// empty one keeps its inode and becomes executable where it is readable.
TEST_F(Output_file_test, existing_outputs)
{
  std::string full = this->path("full.out");
  std::string empty = this->path("empty.out");
  output_test::run_command("printf old > '" + full + "'; : > '" + empty + "'; chmod 0644 '"
                           + empty + "'");
  struct stat before_full, before_empty, after;
  ASSERT_EQ(0, stat(full.c_str(), &before_full));
  ASSERT_EQ(0, stat(empty.c_str(), &before_empty));

  // Keep the old file alive under another name so its inode is not reused.
  std::string keep = this->path("keep");
  ASSERT_EQ(0, link(full.c_str(), keep.c_str()));

  for (const std::string& name : { full, empty })
    {
      Mapped_output_file of(name.c_str());
      of.open_output(3);
      memcpy(of.get_output_view(0, 3), "new", 3);
      of.finish_and_close();
      EXPECT_EQ("new", output_test::read_file(name));
    }

  ASSERT_EQ(0, stat(full.c_str(), &after));
  EXPECT_NE(before_full.st_ino, after.st_ino);
  EXPECT_EQ("old", output_test::read_file(keep));

  ASSERT_EQ(0, stat(empty.c_str(), &after));
  EXPECT_EQ(before_empty.st_ino, after.st_ino);
  // 0644 | 0111 (read bits shifted), less the umask read at start-up.
  EXPECT_EQ((0755u & ~quarn::process_umask()) | (0644u & ~quarn::process_umask()),
            after.st_mode & 0777);
}

// A large old output, whose cached pages are freed away from the linking
// thread, is replaced all the same: the name holds the new bytes in a new
// file, and an old output with a second name stays whole under it.
TEST_F(Output_file_test, large_existing_output_is_replaced)
{
  std::string name = this->path("large.out");
  const size_t old_size = (16u << 20) + 4096;
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  std::vector<char> bytes(old_size, 'o');
  ASSERT_EQ(static_cast<ssize_t>(old_size), write(fd, bytes.data(), bytes.size()));
  close(fd);
  struct stat first, after;

  // Twice: the second time the old output is the first new one, and a link
  // of the name to another file shares the pages the unlink leaves alone.
  std::string other = this->path("large.other");
  for (int round = 0; round < 2; ++round)
    {
      Mapped_output_file of(name.c_str());
      of.open_output(static_cast<int64_t>(old_size));
      unsigned char* view = of.get_output_view(0, static_cast<int64_t>(old_size));
      if (round == 0)
        fill_pattern(view, 0, old_size);
      else
        memset(view, 'n', old_size);
      of.finish_and_close();
      EXPECT_EQ(round == 0 ? expected_pattern(old_size) : std::string(old_size, 'n'),
                output_test::read_file(name));
      if (round == 0)
        {
          ASSERT_EQ(0, stat(name.c_str(), &first));
          ASSERT_EQ(0, link(name.c_str(), other.c_str()));
        }
    }
  // The second output is a new file: the first keeps its bytes.
  ASSERT_EQ(0, stat(name.c_str(), &after));
  EXPECT_NE(first.st_ino, after.st_ino);
  EXPECT_EQ(expected_pattern(old_size), output_test::read_file(other));
}

// A symbolic link at the output name is replaced by a new file; the file it
// points to is never written.
TEST_F(Output_file_test, symbolic_link_is_replaced_not_followed)
{
  std::string victim = this->path("victim");
  std::string name = this->path("link.out");
  output_test::run_command("printf precious > '" + victim + "'");
  ASSERT_EQ(0, symlink(victim.c_str(), name.c_str()));

  Mapped_output_file of(name.c_str());
  of.open_output(2);
  memcpy(of.get_output_view(0, 2), "ok", 2);
  of.finish_and_close();

  struct stat st;
  ASSERT_EQ(0, lstat(name.c_str(), &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ("ok", output_test::read_file(name));
  EXPECT_EQ("precious", output_test::read_file(victim));
}

TEST_F(Output_file_test, grow_keeps_contents_and_zeroes_the_tail)
{
  for (bool mmap_output : { true, false })
    {
      SCOPED_TRACE(mmap_output ? "shared mapping" : "in memory");
      output_test::link_options().set_mmap_output_file(mmap_output);
      std::string name = this->path(mmap_output ? "grow-mapped" : "grow-memory");
      Mapped_output_file of(name.c_str());
      of.open_output(100);
      fill_pattern(of.get_output_view(0, 100), 0, 100);
      of.grow_to(1 << 16);
      EXPECT_EQ(1 << 16, of.filesize());
      unsigned char* tail = of.get_output_view(100, (1 << 16) - 100);
      EXPECT_EQ(0, tail[0]);
      EXPECT_EQ(0, tail[(1 << 16) - 101]);
      of.finish_and_close();
      std::string contents = output_test::read_file(name);
      ASSERT_EQ(static_cast<size_t>(1 << 16), contents.size());
      EXPECT_EQ(expected_pattern(100), contents.substr(0, 100));
      EXPECT_EQ(std::string((1 << 16) - 100, '\0'), contents.substr(100));
    }
}

// A file system object that cannot be mapped (a FIFO here) gets the
// in-memory image, written out at close.
TEST_F(Output_file_test, unmappable_output_falls_back_to_memory)
{
  std::string name = this->path("fifo");
  ASSERT_EQ(0, mkfifo(name.c_str(), 0600));
  // Hold the reading end open before the link writes, so the bytes wait in
  // the pipe and the read below sees the end once the writer closes.
  int rfd = open(name.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(rfd, 0);
  {
    Mapped_output_file of(name.c_str());
    of.open_output(5);
    EXPECT_TRUE(of.is_mapped_in_memory());
    memcpy(of.get_output_view(0, 5), "fifo!", 5);
    of.finish_and_close();
  }
  fcntl(rfd, F_SETFL, 0);
  std::string got;
  char buf[16];
  ssize_t n;
  while ((n = read(rfd, buf, sizeof buf)) > 0)
    got.append(buf, static_cast<size_t>(n));
  close(rfd);
  EXPECT_EQ("fifo!", got);
}

TEST_F(Output_file_test, in_memory_only_creates_no_file)
{
  std::string name = this->path("binary-only");
  Mapped_output_file of(name.c_str());
  of.set_in_memory_only();
  of.open_output(16);
  memset(of.get_output_view(0, 16), 0xab, 16);
  of.finish_and_close();
  EXPECT_NE(0, access(name.c_str(), F_OK));
}

// "-" builds the image in memory and writes it to standard output, which
// stays open.
TEST_F(Output_file_test, dash_writes_to_standard_output)
{
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  pid_t pid = fork();
  ASSERT_NE(-1, pid);
  if (pid == 0)
    {
      close(fds[0]);
      dup2(fds[1], 1);
      Mapped_output_file of("-");
      of.open_output(6);
      memcpy(of.get_output_view(0, 6), "stdout", 6);
      of.finish_and_close();
      // Descriptor 1 must still be usable.
      _exit(write(1, "+", 1) == 1 ? 0 : 3);
    }
  close(fds[1]);
  std::string got;
  char buf[64];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0)
    got.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ("stdout+", got);
}

TEST_F(Output_file_test, view_outside_the_file_is_an_internal_error)
{
  std::string name = this->path("bounds");
  Mapped_output_file of(name.c_str());
  of.open_output(10);
  EXPECT_DEATH(of.get_output_view(8, 3), "internal error in get_output_view");
  EXPECT_DEATH(of.get_output_view(-1, 1), "internal error in get_output_view");
  of.get_output_view(0, 10);
  of.finish_and_close();
}

TEST_F(Output_file_test, unwritable_directory_is_fatal)
{
  std::string name = this->path("no/such/dir/out");
  Mapped_output_file of(name.c_str());
  EXPECT_EXIT(of.open_output(10), ::testing::ExitedWithCode(1), "fatal error: .*: open: ");
}

TEST_F(Output_file_test, existing_output_as_incremental_base)
{
  std::string base = this->path("base");
  std::string out = this->path("out");
  output_test::run_command("printf 'previous output' > '" + base + "'");

  Mapped_output_file same(base.c_str());
  EXPECT_EXIT(same.open_existing_output(base.c_str(), true), ::testing::ExitedWithCode(1),
              "incremental base and output file name are the same");

  Mapped_output_file dash("-");
  EXPECT_FALSE(dash.open_existing_output(nullptr, true));

  Mapped_output_file copy(out.c_str());
  ASSERT_TRUE(copy.open_existing_output(base.c_str(), true));
  EXPECT_EQ(15, copy.filesize());
  EXPECT_EQ(0, memcmp(copy.get_output_view(0, 15), "previous output", 15));
  copy.finish_and_close();
  EXPECT_EQ("previous output", output_test::read_file(out));

  std::string empty = this->path("empty-base");
  output_test::run_command(": > '" + empty + "'");
  Mapped_output_file from_empty(out.c_str());
  EXPECT_FALSE(from_empty.open_existing_output(empty.c_str(), true));

  // Without a base the output itself is mapped in place.
  Mapped_output_file in_place(out.c_str());
  ASSERT_TRUE(in_place.open_existing_output(nullptr, true));
  memcpy(in_place.get_output_view(0, 8), "PREVIOUS", 8);
  in_place.finish_and_close();
  EXPECT_EQ("PREVIOUS output", output_test::read_file(out));
}

} // namespace

namespace
{

// While tracking written pieces: a small view of the previous bytes counts
// as written only if its bytes changed; a large view, and any view past the
// size the file had when tracking began, count at once; a view inside a
// piece already written is not copied and changes nothing.
TEST_F(Output_file_test, small_views_count_as_written_only_when_changed)
{
  const int64_t piece = 64 * 1024;
  std::string name = this->path("tracked.out");
  Mapped_output_file of(name.c_str());
  of.open_output(8 * piece);
  fill_pattern(of.get_output_view(0, 8 * piece), 0, static_cast<size_t>(8 * piece));
  of.track_written_chunks(piece, 10 * piece);

  // Piece 0: rewritten with the same bytes (in two overlapping views).
  unsigned char* p = of.get_output_view(100, 64);
  fill_pattern(p, 100, 64);
  p = of.get_output_view(120, 200);
  fill_pattern(p, 120, 200);
  // Piece 1: one byte changed through a small view.
  p = of.get_output_view(piece + 10, 16);
  p[5] ^= 1;
  // Piece 2: a large view, bytes unchanged.
  of.get_output_view(2 * piece, 8192);
  // Pieces 3 and 4: a small view across their border, changed in piece 4.
  p = of.get_output_view(4 * piece - 8, 16);
  p[12] ^= 1;
  // Piece 5: written by a large view, then a small one changes nothing new.
  of.get_output_view(5 * piece, 8192);
  of.get_output_view(5 * piece + 9000, 16);
  // Piece 6 untouched. The file grows: a small view past the old end.
  of.grow_to(9 * piece);
  of.get_output_view(8 * piece + 4, 4);

  of.stop_tracking_written_chunks();
  const bool expected[] = { false, true, true, true, true, true, false, false, true };
  for (uint64_t i = 0; i < 9; ++i)
    EXPECT_EQ(expected[i], of.chunk_written(i)) << "piece " << i;
  of.finish_and_close();
}

} // namespace
