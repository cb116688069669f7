/*
 * Exercises file name helpers: POSIX and DOS basename splitting, the file name hash and
 * comparisons, the hex digit and character class tables, and operations on real files. The
 * filesystem tests share a fixture that makes a fresh directory under /tmp before each test and
 * removes it with rm -rf afterwards. Every name those tests create is built by path() inside that
 * directory. The device case is skipped when mknod is refused.
 */
#include "common/filenames.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Each offset points just past the last slash; for "dir/" that is the terminating NUL, so the
// basename is empty.
TEST(Basename, SplitsOnlyAtSlash) {
  struct Case {
    const char* name;
    size_t base_offset;
  } cases[] = {
      {"file.o", 0},
      {"/usr/lib/crt1.o", 9},
      {"dir/", 4},          // empty string at the end
      {"a\\b.o", 0},        // a backslash does not separate
      {"", 0},
      {"//x", 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lbasename(c.name), c.name + c.base_offset) << c.name;
}

// A drive letter and colon are skipped first, so "c:" yields the empty name after them; only a
// letter counts, which keeps "1:x" whole.
TEST(Basename, DosStyleSkipsDriveAndSplitsAtBothSlashes) {
  struct Case {
    const char* name;
    size_t base_offset;
  } cases[] = {
      {"c:file", 2},
      {"c:\\dir/x", 7},
      {"Z:a\\b", 4},
      {"1:x", 0},           // a digit is no drive letter
      {"dir\\sub\\f", 8},
      {"c:", 2},
      {"", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dos_style_basename(c.name), c.name + c.base_offset) << c.name;
}

// The hash folds case and backslash, yet filename_equal and filename_cmp both treat "A\B" and
// "a/b" as different names.
TEST(FilenameHash, FoldsCaseAndBackslashButComparisonDoesNot) {
  EXPECT_EQ(filename_hash_value(""), 0u);
  // One byte hashes as its value minus 113: 97 - 113 = -16, which is 0xfffffff0 unsigned. A second
  // byte first multiplies the running value by 67.
  EXPECT_EQ(filename_hash_value("a"), 0xfffffff0u);
  EXPECT_EQ(filename_hash_value("ab"), (97u - 113u) * 67u + 98u - 113u);
  EXPECT_EQ(filename_hash_value("A\\B"), filename_hash_value("a/b"));
  EXPECT_NE(filename_hash_value("ab"), filename_hash_value("ba"));
  // Bytes above 127 are hashed unsigned and are not folded.
  EXPECT_EQ(filename_hash_value("\xc0"), 0xc0u - 113u);

  // filename_equal answers 1 or 0 rather than a signed difference.
  EXPECT_EQ(filename_equal("A\\B", "a/b"), 0);
  EXPECT_EQ(filename_equal("lib/x.a", "lib/x.a"), 1);
  EXPECT_NE(filename_cmp("a/b", "a\\b"), 0);
  EXPECT_NE(filename_cmp("ABC", "abc"), 0);
  EXPECT_LT(filename_cmp("abc", "abd"), 0);
  EXPECT_GT(filename_cmp("abd", "abc"), 0);
  // Only the first 7 bytes, "libfoo.", are compared; the 8th is where the names differ.
  EXPECT_EQ(filename_ncmp("libfoo.a", "libfoo.so", 7), 0);
  EXPECT_NE(filename_ncmp("libfoo.a", "libfoo.so", 8), 0);
}

TEST(HexDigits, TableGivesValuesAndMarksEverythingElse) {
  // The table must be filled before any lookup.
  prepare_hex_digits();
  const std::string digits = "0123456789abcdef";
  for (int c = 0; c < 256; ++c) {
    size_t lower = digits.find(static_cast<char>(c >= 'A' && c <= 'F' ? c + 32 : c));
    // Every byte that is not a hex digit, NUL included, must read 99; upper- and lower-case
    // letters give the same value.
    unsigned expected = c != 0 && lower != std::string::npos ? lower : 99;
    EXPECT_EQ(hex_digit_value_table[c], expected) << c;
  }
  EXPECT_TRUE(hex_p('F'));
  EXPECT_FALSE(hex_p('g'));
  EXPECT_EQ(hex_value('b'), 11u);
}

TEST(CharTables, WhitespaceLetterAndLowerCaseClasses) {
  for (int c = 0; c < 256; ++c) {
    bool space = c == ' ' || c == '\t' || c == '\n' || c == '\v' ||
                 c == '\f' || c == '\r';
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    EXPECT_EQ(char_is_space(static_cast<unsigned char>(c)), space) << c;
    EXPECT_EQ(char_is_alpha(static_cast<unsigned char>(c)), letter) << c;
    // The class table must set the bits of 0x88 for ASCII letters and for nothing else.
    EXPECT_EQ((char_class_table[c] & 0x88) != 0, letter) << c;
    int lower = c >= 'A' && c <= 'Z' ? c + 32 : c;
    EXPECT_EQ(char_to_lower(static_cast<unsigned char>(c)), lower) << c;
  }
}

class Filesystem : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, so dir_ is copied from the buffer only after it
    // succeeds.
    char pattern[] = "/tmp/quarn-filenames.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // The name is quoted for the shell, and a failed removal fails the test.
    std::string command = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(system(command.c_str()), 0);
  }
  std::string path(const char* name) const { return dir_ + "/" + name; }
  void make_file(const char* name) const {
    // The temporary stream closes at the end of the statement, so the file holds its bytes before
    // the next step.
    std::ofstream(path(name)) << "data";
  }
  bool exists(const char* name) const {
    struct stat st;
    // lstat does not follow links, so a dangling link still counts as existing.
    return lstat(path(name).c_str(), &st) == 0;
  }

  std::string dir_;
};

// Removal must take regular files and symbolic links, the link itself and not its target, even a
// dangling one. Directories, fifos, sockets and devices must return 1 and stay.
TEST_F(Filesystem, UnlinkIfOrdinaryRemovesOnlyFilesAndLinks) {
  make_file("regular");
  make_file("target");
  ASSERT_EQ(symlink(path("target").c_str(), path("link").c_str()), 0);
  ASSERT_EQ(symlink(path("nowhere").c_str(), path("dangling").c_str()), 0);
  ASSERT_EQ(mkdir(path("directory").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);

  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::string sock_path = path("socket");
  // sun_path has a fixed size and needs room for the NUL that strcpy writes.
  ASSERT_LT(sock_path.size(), sizeof address.sun_path);
  strcpy(address.sun_path, sock_path.c_str());
  // Binding creates the socket file, which stays after close.
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(sock);

  // A device node of our own, so a wrong answer can't remove a real one.
  bool have_device =
      mknod(path("device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;

  EXPECT_EQ(unlink_if_ordinary(path("regular").c_str()), 0);
  EXPECT_FALSE(exists("regular"));
  EXPECT_EQ(unlink_if_ordinary(path("link").c_str()), 0);
  EXPECT_FALSE(exists("link"));
  EXPECT_TRUE(exists("target")) << "the link's target must stay";
  EXPECT_EQ(unlink_if_ordinary(path("dangling").c_str()), 0);
  EXPECT_FALSE(exists("dangling"));

  for (const char* kept : {"directory", "fifo", "socket", "device"}) {
    if (std::string(kept) == "device" && !have_device)
      continue;
    EXPECT_EQ(unlink_if_ordinary(path(kept).c_str()), 1) << kept;
    EXPECT_TRUE(exists(kept)) << kept;
  }
  // A name that does not exist gives 1, not -1.
  EXPECT_EQ(unlink_if_ordinary(path("missing").c_str()), 1);
}

TEST(UnlinkIfOrdinary, FailedRemovalGivesMinusOneWithErrno) {
  // A regular file that nobody, not even root, may remove.
  struct stat st;
  // Removal is attempted only once lstat reports a regular file, and the failed unlink must leave
  // errno nonzero.
  ASSERT_EQ(lstat("/proc/self/status", &st), 0);
  ASSERT_TRUE(S_ISREG(st.st_mode));
  errno = 0;
  EXPECT_EQ(unlink_if_ordinary("/proc/self/status"), -1);
  EXPECT_NE(errno, 0);
}

TEST_F(Filesystem, RealpathResolvesOrCopies) {
  make_file("file");
  ASSERT_EQ(symlink("file", path("alias").c_str()), 0);
  // The temporary directory may itself sit behind a link, so the expected name is built from its
  // resolved path.
  char* real_dir = realpath(dir_.c_str(), nullptr);
  ASSERT_NE(real_dir, nullptr);
  std::string expected = std::string(real_dir) + "/file";
  free(real_dir);

  // Both the "." and the link are resolved; the result is allocated and freed by the caller.
  char* resolved = lrealpath((dir_ + "/./alias").c_str());
  EXPECT_EQ(resolved, expected);
  free(resolved);

  const char* missing = "no/such/dir/../file";
  // An unresolvable name comes back as a new copy, equal in text but a different pointer, and must
  // be freed too.
  char* copy = lrealpath(missing);
  EXPECT_STREQ(copy, missing);
  EXPECT_NE(copy, missing);
  free(copy);

  // Both names resolve to the same file despite the doubled slash.
  EXPECT_EQ(canonical_filename_equal(path("alias").c_str(),
                                     (dir_ + "//file").c_str()),
            1);
  make_file("other");
  EXPECT_EQ(canonical_filename_equal(path("alias").c_str(),
                                     path("other").c_str()),
            0);
  // Unresolvable names compare as given.
  EXPECT_EQ(canonical_filename_equal("no/such", "no/such"), 1);
  // Without resolution nothing is normalised, so the doubled slash makes the names differ.
  EXPECT_EQ(canonical_filename_equal("no/such", "no//such"), 0);
}

}  // namespace
