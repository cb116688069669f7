// The pieces of kestrin's reports that a whole link cannot easily drive:
// build-id styles and a digest or random source that fails, the
// cross-reference table across an as-needed library that is dropped, and
// the region usage table with the default region first in the list.
#include <unistd.h>

#include <cstring>
#include <string>

#include "scriptlinker/buildid.h"
#include "scriptlinker/cref.h"
#include "scriptlinker/map.h"
#include "scriptlinker/statements.h"
#include "tests/scriptlinker/kestrin_fixture.h"

namespace quarn::kestrin
{
namespace
{

class Reports_test : public Kestrin_test
{
protected:
  // Tests below point build_id_random_source at other files, so resetting it here keeps one test's
  // source from reaching the next.
  void TearDown() override { build_id_random_source = "/dev/urandom"; }
};

std::string hex(const unsigned char* bytes, size_t size)
{
  std::string out;
  // Two hex digits plus the terminating NUL; snprintf bounded by sizeof two never writes past it.
  char two[3];
  for (size_t i = 0; i < size; ++i) {
    snprintf(two, sizeof two, "%02x", bytes[i]);
    out += two;
  }
  return out;
}

// A checksum walk over the bytes "abc".
bool feed_abc(vusk*, vusk_checksum_add_fn add, void* context)
{
  // Feeding the three bytes in two calls checks that a digest gathers every piece it is given, not
  // only the last one.
  add("a", 1, context);
  add("bc", 2, context);
  return true;
}

// Reports failure without calling the add function, so a digest built on it never receives any
// input.
bool failing_walk(vusk*, vusk_checksum_add_fn, void*) { return false; }

TEST_F(Reports_test, BuildIdSizeByStyle)
{
  struct {
    const char* style;
    size_t size;
  } cases[] = {{"md5", 16},       {"uuid", 16},      {"sha1", 20},        {"0x0102-0a:FF", 4},
               {"0xdeadBEEF", 4}, {"0x123", 0},      {"0x", 0},           {"0x12zz", 0},
               {"xyz", 0},        {"0x:12", 1},      {"SHA1", 0},         {nullptr, 0}};
  // The "0x" styles count pairs of hex digits and skip '-' and ':', so "0x0102-0a:FF" is 01 02 0a
  // FF, four bytes; an odd digit count, no digits or a non-hex digit gives 0, and "SHA1" gives 0
  // where "sha1" gives 20.
  for (const auto& c : cases)
    EXPECT_EQ(c.size, build_id_size(c.style)) << (c.style != nullptr ? c.style : "(none)");
}

TEST_F(Reports_test, BuildIdDescriptors)
{
  unsigned char d[20] = {};
  // The hex style puts its own four bytes in the descriptor; the md5 and sha1 results are the
  // digests of the bytes "abc" that feed_abc supplies.
  ASSERT_TRUE(build_id_generate(nullptr, "0x0102-0a:FF", feed_abc, d, 4));
  EXPECT_EQ("01020aff", hex(d, 4));
  ASSERT_TRUE(build_id_generate(nullptr, "md5", feed_abc, d, 16));
  EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", hex(d, 16));
  ASSERT_TRUE(build_id_generate(nullptr, "sha1", feed_abc, d, 20));
  EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", hex(d, 20));
}

TEST_F(Reports_test, BuildIdFailuresAreReported)
{
  // A digest whose walk fails, and random sources that give too little or
  // cannot be opened, all say so instead of leaving the bytes as they were.
  unsigned char d[20] = {};
  EXPECT_FALSE(build_id_generate(nullptr, "md5", failing_walk, d, 16));
  EXPECT_FALSE(build_id_generate(nullptr, "sha1", failing_walk, d, 20));
  // mkstemp replaces the XXXXXX in place, so empty then names the real file; it holds only 4
  // bytes, fewer than the 16 a uuid needs.
  char empty[] = "/tmp/kestrin-random-XXXXXX";
  int fd = mkstemp(empty);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(4, write(fd, "1234", 4));
  close(fd);
  build_id_random_source = empty;
  EXPECT_FALSE(build_id_generate(nullptr, "uuid", feed_abc, d, 16));
  unlink(empty);
  build_id_random_source = "/nonexistent/random";
  EXPECT_FALSE(build_id_generate(nullptr, "uuid", feed_abc, d, 16));
  build_id_random_source = "/dev/zero";
  // Prefilling with 0xff means the all-zero result can only come from the 16 bytes read from the
  // source, which uuid uses exactly as read.
  memset(d, 0xff, sizeof d);
  EXPECT_TRUE(build_id_generate(nullptr, "uuid", feed_abc, d, 16));
  EXPECT_EQ(std::string(32, '0'), hex(d, 16));
}

// An output file of 64 bytes of 0xee with a note section at offset 8.
class Build_id_write_test : public Reports_test
{
protected:
  // The whole file is 0xee so any byte the note write touches, or should have touched, shows up in
  // file_bytes.
  void SetUp() override
  {
    Reports_test::SetUp();
    int fd = mkstemp(path_);
    ASSERT_GE(fd, 0);
    std::string fill(64, '\xee');
    ASSERT_EQ(64, write(fd, fill.data(), fill.size()));
    close(fd);
    output_ = vusk_openw(path_, "elf32-littlearm");
    ASSERT_NE(nullptr, output_);
    note_ = vusk_make_section_with_flags(output_, ".note.gnu.build-id",
                                         SEC_ALLOC | SEC_HAS_CONTENTS | SEC_IN_MEMORY);
    // The note is its own output section at file offset 8, the place build_id_write is expected to
    // write it.
    note_->output_section = note_;
    note_->filepos = 8;
  }
  void TearDown() override
  {
    unlink(path_);
    Reports_test::TearDown();
  }
  std::string file_bytes()
  {
    FILE* f = fopen(path_, "rb");
    // Reads at most 64 bytes; resizing to fread's count makes a file that came out shorter compare
    // unequal instead of being padded with NULs.
    std::string bytes(64, '\0');
    bytes.resize(fread(&bytes[0], 1, bytes.size(), f));
    fclose(f);
    return bytes;
  }

  // mkstemp overwrites this template, so path_ must be a writable array, and after SetUp it holds
  // the real name that TearDown unlinks.
  char path_[32] = "/tmp/kestrin-out-XXXXXX";
  vusk* output_ = nullptr;
  vusk_section* note_ = nullptr;
};

TEST_F(Build_id_write_test, NoteGoesToItsPlace)
{
  // 18 bytes is the ELF note for a 2-byte id: three 4-byte header words, the name "GNU" with its
  // NUL, then the descriptor ab cd taken from "0xabcd".
  note_->size = 16 + 2;
  vusk_elf_set_build_id(output_, "0xabcd", note_, build_id_write);
  ASSERT_TRUE(build_id_write(output_));
  std::string bytes = file_bytes();
  // Bytes before offset 8 and from offset 26 on stay 0xee, so the write covers exactly the note's
  // 18 bytes.
  EXPECT_EQ(std::string(8, '\xee'), bytes.substr(0, 8));
  EXPECT_EQ(std::string("\x04\0\0\0\x02\0\0\0\x03\0\0\0GNU\0\xab\xcd", 18), bytes.substr(8, 18));
  EXPECT_EQ(std::string(64 - 26, '\xee'), bytes.substr(26));
  EXPECT_EQ(1, link_config.keep_output);
}

TEST_F(Build_id_write_test, FailedRandomReadWritesNoNote)
{
  // 16 bytes of header and name plus the 16-byte uuid.
  note_->size = 16 + 16;
  build_id_random_source = "/nonexistent/random";
  vusk_elf_set_build_id(output_, "uuid", note_, build_id_write);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(build_id_write(output_));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("cannot compute the --build-id=uuid note")) << err;
  // After the failed read the file is left untouched and keep_output is 0, where the successful
  // write sets it to 1.
  EXPECT_EQ(std::string(64, '\xee'), file_bytes());
  EXPECT_EQ(0, link_config.keep_output);
}

TEST_F(Reports_test, DroppedAsNeededLibraryLeavesTableAsBefore)
{
  // With demangling off, printed names stay exactly as passed to cref_add, so the text comparisons
  // below hold.
  demangle_names = 0;
  vusk first{}, library{}, later{};
  first.filename = "a.o";
  library.filename = "libx.so";
  later.filename = "c.o";
  cref_add("kept", &first, &vusk_und_section, 0);
  std::string before = capture([](FILE* f) { cref_print(f); });
  ASSERT_NE(std::string::npos, before.find("kept"));

  // Mode 0 is called before the library adds its references and mode 1 after them; the table
  // printed after mode 1 equals the one taken before, losing both the new symbol and the library's
  // reference to kept.
  ASSERT_TRUE(cref_handle_as_needed(&library, 0));
  cref_add("kept", &library, &vusk_abs_section, 0);
  cref_add("new_in_library", &library, &vusk_abs_section, 0);
  ASSERT_TRUE(cref_handle_as_needed(&library, 1));
  EXPECT_EQ(before, capture([](FILE* f) { cref_print(f); }));

  // A library that stays keeps what it added.
  ASSERT_TRUE(cref_handle_as_needed(&library, 0));
  cref_add("new_in_library", &library, &vusk_abs_section, 0);
  // Mode 2 keeps what the library added, and a later file's reference still joins the table; an
  // unknown mode such as 3 returns false.
  ASSERT_TRUE(cref_handle_as_needed(&library, 2));
  cref_add("kept", &later, &vusk_und_section, 0);
  std::string after = capture([](FILE* f) { cref_print(f); });
  EXPECT_NE(std::string::npos, after.find("new_in_library"));
  EXPECT_NE(std::string::npos, after.find("c.o"));
  EXPECT_FALSE(cref_handle_as_needed(&library, 3));
}

TEST_F(Reports_test, TableMadeByDroppedLibraryGoesWithIt)
{
  vusk library{};
  library.filename = "libx.so";
  // When the dropped library made the only entry, the table is empty again and prints its
  // no-symbols line.
  ASSERT_TRUE(cref_handle_as_needed(&library, 0));
  cref_add("only_there", &library, &vusk_abs_section, 0);
  ASSERT_TRUE(cref_handle_as_needed(&library, 1));
  std::string out = capture([](FILE* f) { cref_print(f); });
  EXPECT_NE(std::string::npos, out.find("No symbols\n"));
}

TEST_F(Reports_test, UsageReportsEveryDeclaredRegion)
{
  // The default region is made first here, so it is not the last of the
  // list: every declared region is still reported, the default one never.
  memory_region* fallback = region_lookup("*default*", false);
  parse_text("MEMORY { flash (rx) : ORIGIN = 0x8000, LENGTH = 0x20000 "
             "ram : ORIGIN = 0x20000000, LENGTH = 1M }");
  memory_region* flash = region_lookup("flash", false);
  memory_region* ram = region_lookup("ram", false);
  ASSERT_EQ(fallback, memory_regions);
  // The report reads origin, length and current: flash has used 0x1234 = 4660 bytes of 0x20000 =
  // 131072, 3.555% shown as 3.56%; ram has used 0x400 = 1 KB of 1 MB, 0.0977% shown as 0.10%.
  flash->origin = 0x8000;
  flash->length = 0x20000;
  flash->current = 0x8000 + 0x1234;
  ram->origin = 0x20000000;
  ram->length = 1 << 20;
  ram->current = ram->origin + 0x400;
  std::string out = capture_stdout([] { lang_print_region_usage(); });
  EXPECT_EQ("Memory region         Used Size  Region Size  %age Used\n"
            "           flash:        4660 B       128 KB      3.56%\n"
            "             ram:          1 KB         1 MB      0.10%\n",
            out);
}

} // namespace
} // namespace quarn::kestrin
