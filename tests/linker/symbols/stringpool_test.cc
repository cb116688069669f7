// String pools: keys, offsets in key order and with tail merging, zero-null,
// alignment, storage blocks, the written table, and misuse.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "linker/core/errors.h"
#include "linker/core/options.h"
#include "linker/core/parameters.h"
#include "linker/symbols/stringpool.h"
#include "tests/linker/core/forked_child.h"

namespace
{

using quarn::String_pool;
using quarn::String_pool_template;

template<typename Char>
std::basic_string<Char>
widen(const std::string& s)
{
  return std::basic_string<Char>(s.begin(), s.end());
}

// The table a pool writes.
template<typename Char>
std::string
table_of(const String_pool_template<Char>& pool)
{
  // The buffer is prefilled with '#' so any byte the pool does not write, such as an alignment
  // gap, stays visible in the result.
  std::string bytes(pool.get_strtab_size(), '#');
  // The buffer is exactly the table size. A smaller buffer is an internal error, as the misuse
  // test shows.
  pool.write_to_buffer(reinterpret_cast<unsigned char*>(&bytes[0]), bytes.size());
  return bytes;
}

TEST(StringPool, OffsetsSizesAndTables)
{
  // offsets[i] is expected for strings[i], both by its characters and by its key. table holds the
  // exact bytes written.
  struct Case
  {
    const char* what;
    std::vector<std::string> strings;
    bool zero_null;
    bool optimize;
    std::vector<uint64_t> offsets;
    std::string table;
  };
  // Traces. In "key order" the zero-null byte is at 0, then abc at 1, bc at 5 and x at 8, for size
  // 10. When merged, strings with a greater last character come first: x at 1, abc at 3, and bc at
  // 4 inside abc. In "duplicates once" without merging, b still gets its own slot at 4.
  const Case cases[] = {
    { "empty pool", {}, true, false, {}, std::string("\0", 1) },
    { "empty string", { "" }, true, false, { 0 }, std::string("\0", 1) },
    { "key order", { "abc", "bc", "x" }, true, false, { 1, 5, 8 },
      std::string("\0abc\0bc\0x\0", 10) },
    { "tail merged", { "abc", "bc", "x" }, true, true, { 3, 4, 1 },
      std::string("\0x\0abc\0", 7) },
    { "duplicates once", { "ab", "ab", "b" }, true, false, { 1, 1, 4 },
      std::string("\0ab\0b\0", 6) },
    { "no zero-null", { "abc", "bc", "x" }, false, false, { 0, 4, 7 },
      std::string("abc\0bc\0x\0", 9) },
    // The empty string sorts last and shares the terminator before it.
    { "no zero-null merged", { "abc", "bc", "x", "" }, false, true, { 2, 3, 0, 5 },
      std::string("x\0abc\0", 6) },
    { "greater last character first", { "foo", "bar", "oo" }, true, true, { 5, 1, 6 },
      std::string("\0bar\0foo\0", 9) },
  };
  for (const Case& c : cases)
    {
      // Alignment 1 on byte characters, so offsets are not padded.
      String_pool pool(1);
      // This must come before any intern, because turning zero-null off after adding is an
      // internal error.
      if (!c.zero_null)
        pool.set_no_zero_null();
      if (c.optimize)
        pool.set_optimize();
      std::vector<String_pool::Key> keys;
      for (const std::string& s : c.strings)
        {
          String_pool::Key key = 0;
          // true copies the characters into the pool, and the key is written through the pointer.
          pool.intern(s.c_str(), true, &key);
          keys.push_back(key);
        }
      // Freezes the pool. Offsets and the table size are only valid after this call.
      pool.assign_offsets();
      for (size_t i = 0; i < c.strings.size(); ++i)
        {
          EXPECT_EQ(pool.offset_of(c.strings[i].c_str()), c.offsets[i]) << c.what << " " << i;
          EXPECT_EQ(pool.get_offset_from_key(keys[i]), c.offsets[i]) << c.what << " " << i;
        }
      EXPECT_EQ(pool.get_strtab_size(), c.table.size()) << c.what;
      EXPECT_EQ(table_of(pool), c.table) << c.what;
    }
}

TEST(StringPool, KeysCountFromOneAndDuplicatesShareThem)
{
  String_pool pool;
  String_pool::Key k1 = 0, k2 = 0, k3 = 0, k4 = 0;
  const char* a = pool.intern("alpha", true, &k1);
  const char* b = pool.intern("beta", true, &k2);
  std::string again("alpha");
  // Characters equal to "alpha" at another address give the pool's first copy and key 1.
  const char* a2 = pool.intern(again.c_str(), true, &k3);
  EXPECT_EQ(k1, 1u);
  EXPECT_EQ(k2, 2u);
  EXPECT_EQ(a2, a);
  EXPECT_EQ(k3, k1);
  // In copy mode the returned pointer is the pool's storage, not the caller's.
  EXPECT_NE(a, again.c_str());
  EXPECT_STREQ(b, "beta");

  // Without copying the caller's characters are pooled, and a second add
  // returns the first pointer.
  static const char gamma1[] = "gamma";
  static const char gamma2[] = "gamma";
  // Without copying, the pool keeps the caller's pointer, and static arrays keep it valid for the
  // pool's life. A null key pointer is accepted.
  EXPECT_EQ(pool.intern(gamma1, false, &k4), gamma1);
  EXPECT_EQ(pool.intern(gamma2, false, nullptr), gamma1);
  EXPECT_EQ(k4, 3u);

  // A (pointer, length) pair pools just that prefix.
  String_pool::Key k5 = 0;
  // Length 5 pools only "alpha" and so returns the existing entry with key 1.
  EXPECT_EQ(pool.intern("alpha@V1", 5, true, &k5), a);
  EXPECT_EQ(k5, 1u);

  String_pool::Key found = 0;
  // find_existing never adds: "delta" gives null and the count stays at alpha, beta and gamma.
  EXPECT_EQ(pool.find_existing("beta", &found), b);
  EXPECT_EQ(found, 2u);
  EXPECT_EQ(pool.find_existing("delta", &found), nullptr);
  EXPECT_EQ(pool.count(), 3u);
}

TEST(StringPool, WideCharactersMergeOnlyAtTheAlignment)
{
  typedef String_pool_template<uint16_t> Pool16;
  Pool16 pool(2);
  pool.set_optimize();
  std::u16string abc = u"abc", bc = u"bc", abcd = u"abcd", cd = u"cd";
  // char16_t data is reinterpreted as the pool's uint16_t characters.
  pool.intern(reinterpret_cast<const uint16_t*>(abc.c_str()), true, nullptr);
  pool.intern(reinterpret_cast<const uint16_t*>(bc.c_str()), true, nullptr);
  pool.intern(reinterpret_cast<const uint16_t*>(abcd.c_str()), true, nullptr);
  pool.intern(reinterpret_cast<const uint16_t*>(cd.c_str()), true, nullptr);
  pool.assign_offsets();
  // Sorted by reversed characters: abcd, cd, abc, bc. cd lies inside abcd
  // (lengths differ by 2); bc may not share abc (they differ by 1).
  uint64_t o_abcd = pool.offset_of(reinterpret_cast<const uint16_t*>(abcd.c_str()));
  uint64_t o_cd = pool.offset_of(reinterpret_cast<const uint16_t*>(cd.c_str()));
  uint64_t o_abc = pool.offset_of(reinterpret_cast<const uint16_t*>(abc.c_str()));
  uint64_t o_bc = pool.offset_of(reinterpret_cast<const uint16_t*>(bc.c_str()));
  // Trace: the zero-null takes bytes 0-1, abcd sits at 2 and ends at 12, and cd is at 2 + 2 chars
  // × 2 bytes = 6. abc takes 12-19, and bc gets its own 20-25, giving size 26.
  EXPECT_EQ(o_abcd, 2u);
  EXPECT_EQ(o_cd, 6u);
  EXPECT_EQ(o_abc, 12u);
  EXPECT_EQ(o_bc, 20u);
  EXPECT_EQ(pool.get_strtab_size(), 26u);
  std::string table = table_of(pool);
  // The expected bytes assume each 16-bit character is stored little-endian.
  EXPECT_EQ(table.substr(12, 8), std::string("a\0b\0c\0\0\0", 8));
  EXPECT_EQ(table.substr(20, 6), std::string("b\0c\0\0\0", 6));

  // 32-bit characters without merging: offsets step by whole characters.
  String_pool_template<uint32_t> pool32(4);
  std::u32string x = U"x", yz = U"yz";
  pool32.intern(reinterpret_cast<const uint32_t*>(x.c_str()), true, nullptr);
  pool32.intern(reinterpret_cast<const uint32_t*>(yz.c_str()), true, nullptr);
  pool32.assign_offsets();
  // Alignment 4 with 4-byte characters: the zero-null takes 0-3 and x with its terminator takes
  // 4-11. yz starts at 12 and takes 12 bytes, giving 24.
  EXPECT_EQ(pool32.offset_of(reinterpret_cast<const uint32_t*>(yz.c_str())), 12u);
  EXPECT_EQ(pool32.get_strtab_size(), 24u);
}

TEST(StringPool, AlignmentPlacesEveryOwnString)
{
  String_pool pool(4);
  pool.intern("a", true, nullptr);
  pool.intern("bcdef", true, nullptr);
  pool.assign_offsets();
  // Offsets round up to multiples of 4. "a" starts at 4 and ends at 6, bcdef starts at 8, and the
  // size is 14 with no padding after the last string.
  EXPECT_EQ(pool.offset_of("a"), 4u);
  EXPECT_EQ(pool.offset_of("bcdef"), 8u);
  EXPECT_EQ(pool.get_strtab_size(), 14u);
  // Alignment gaps keep what the buffer held.
  EXPECT_EQ(table_of(pool), std::string("\0###a\0##bcdef\0", 14));
}

TEST(StringPool, ShortStringsShareBlocksLongOnesGetTheirOwn)
{
  String_pool pool;
  // 999 characters plus the NUL fit one block. The 1000-character string adds a second block, "c"
  // opens a third, and "d" shares it.
  pool.intern(std::string(999, 'a').c_str(), true, nullptr);
  EXPECT_EQ(pool.block_count(), 1u);
  pool.intern(std::string(1000, 'b').c_str(), true, nullptr);
  EXPECT_EQ(pool.block_count(), 2u);
  pool.intern("c", true, nullptr);
  EXPECT_EQ(pool.block_count(), 3u);
  pool.intern("d", true, nullptr);
  EXPECT_EQ(pool.block_count(), 3u);
  pool.assign_offsets();
  // Without merging, offsets follow insertion order: 1 zero-null + 1000 for the a's + 1001 for the
  // b's + 2 for "c\0" gives 2004.
  EXPECT_EQ(pool.offset_of("d"), 1u + 1000 + 1001 + 2);
  std::string table = table_of(pool);
  EXPECT_EQ(table.substr(1000 + 1, 1000), std::string(1000, 'b'));
}

TEST(StringPool, ManyStringsKeepTheirKeysAndOffsets)
{
  String_pool pool;
  // The reservation is far below the 20000 strings added, so the pool has to grow while keeping
  // every key.
  pool.reserve(100);
  std::vector<std::string> strings;
  for (int i = 0; i < 20000; ++i)
    strings.push_back("sym" + std::to_string(i));
  // Offsets start after the zero-null byte, and each string takes its length plus one: sym0 is at
  // 1, sym1 at 6.
  uint64_t expected = 1;
  for (size_t i = 0; i < strings.size(); ++i)
    {
      String_pool::Key key;
      pool.intern(strings[i].c_str(), true, &key);
      ASSERT_EQ(key, i + 1);
    }
  pool.assign_offsets();
  for (const std::string& s : strings)
    {
      ASSERT_EQ(pool.offset_of(s.c_str()), expected) << s;
      expected += s.size() + 1;
    }
  EXPECT_EQ(pool.get_strtab_size(), expected);
  // Freezing twice changes nothing; reset opens the pool again.
  pool.assign_offsets();
  EXPECT_EQ(pool.get_strtab_size(), expected);
  // reset empties the pool and unfreezes it, so keys count from 1 again.
  pool.reset();
  EXPECT_EQ(pool.count(), 0u);
  String_pool::Key key;
  pool.intern("again", true, &key);
  EXPECT_EQ(key, 1u);
}

TEST(StringPool, OptimizationLevelTwoTurnsMergingOn)
{
  forked_child::Outcome o = forked_child::run([]() {
    // The pools are built after the diagnostics and the -O2 options are installed, and their
    // optimize() reflects that level.
    quarn::set_link_errors(new quarn::Diagnostics("quarn"));
    quarn::Link_command_line* cmdline = new quarn::Link_command_line;
    const char* words[] = { "quarn", "-O2", "x.o" };
    cmdline->parse_command_line(3, words);
    quarn::set_link_options(&cmdline->options());
    String_pool merged(1);
    String_pool aligned(2);
    quarn::String_pool_template<uint16_t> wide(2);
    // Merging is on for the byte pool of alignment 1 and the 16-bit pool of alignment 2, but off
    // for the byte pool aligned to 2.
    printf("%d %d %d\n", merged.optimize(), aligned.optimize(), wide.optimize());
    merged.intern("abc", true, nullptr);
    // Statistics go to stderr, prefixed with the given name.
    merged.report_statistics("test pool");
  });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "1 0 1\n");
  EXPECT_EQ(o.err, "quarn: test pool entries: 1; buckets: 16\n"
                   "quarn: test pool Stringdata structures: 1\n");
}

// An update's table: the previous one, whose strings keep their offsets
// (the indexed ones found by their characters too), then the rest.
TEST(StringPool, StartsFromPreviousTable)
{
  // Bytes after the last NUL belong to no string.
  std::string previous("\0foo\0bar\0baz\0xy", 15);
  String_pool pool;
  String_pool::Key cmd = 0;
  String_pool::Key baz_before = 0;
  pool.intern("cmd", true, &cmd);
  pool.intern("baz", true, &baz_before);
  // The offsets {5, 9} index bar and baz, so interning those characters finds them. 100 is the
  // table's file offset. previous_size is 13 because the trailing "xy" after the last NUL is
  // dropped.
  pool.start_from(previous.data(), previous.size(), { 5, 9 }, 100);
  ASSERT_TRUE(pool.started_from_previous());
  EXPECT_EQ(pool.previous_size(), 13u);
  EXPECT_EQ(pool.previous_file_offset(), 100);

  // foo at 1 is not indexed and is reachable only through add_previous. Offset 13 is past the
  // table, so the key returned is 0.
  const String_pool::Key foo = pool.add_previous(1);
  EXPECT_EQ(pool.add_previous(13), 0u) << "beyond the previous table";
  String_pool::Key bar = 0;
  pool.intern("bar", true, &bar);
  String_pool::Key foo_again = 0;
  pool.intern("foo", true, &foo_again);
  String_pool::Key fresh = 0;
  pool.intern("new", true, &fresh);
  pool.assign_offsets();

  EXPECT_EQ(pool.get_offset_from_key(foo), 1u);
  EXPECT_EQ(pool.get_offset_from_key(bar), 5u);
  EXPECT_EQ(pool.get_offset_from_key(baz_before), 9u) << "added before, found in the table";
  // Strings not in the previous table follow it: cmd at 13, then the unindexed second foo at 17
  // after "cmd\0", then new at 21, for size 25.
  EXPECT_EQ(pool.get_offset_from_key(cmd), 13u) << "added before, not in the table";
  // Not indexed: a string of its own after the table.
  EXPECT_EQ(pool.get_offset_from_key(foo_again), 17u);
  EXPECT_EQ(pool.get_offset_from_key(fresh), 21u);

  // Kept before the previous bytes change; the table still has them.
  pool.keep_previous_bytes();
  previous[1] = 'F';
  EXPECT_EQ(table_of(pool), std::string("\0foo\0bar\0baz\0cmd\0foo\0new\0", 25));
  std::string tail(pool.get_strtab_size() - pool.previous_size(), '#');
  // write_range writes only the bytes from previous_size on, so just the strings added after the
  // previous table.
  pool.write_range(reinterpret_cast<unsigned char*>(&tail[0]), pool.previous_size(), tail.size());
  EXPECT_EQ(tail, std::string("cmd\0foo\0new\0", 12));
}

TEST(StringPool, MisuseIsAnInternalError)
{
  struct Case
  {
    const char* what;
    void (*body)();
    const char* function;
  };
  // Each body runs in its own child, and the function named is the pool member that reports the
  // misuse. intern reports as add_with_length and offset_of as get_offset_with_length.
  const Case cases[] = {
    { "add after freezing",
      []() {
        String_pool pool;
        pool.assign_offsets();
        pool.intern("late", true, nullptr);
      },
      "add_with_length" },
    { "size before freezing", []() { String_pool pool; pool.get_strtab_size(); },
      "get_strtab_size" },
    { "offset before freezing",
      []() {
        String_pool pool;
        pool.intern("a", true, nullptr);
        pool.offset_of("a");
      },
      "get_offset_with_length" },
    { "offset of a stranger",
      []() {
        String_pool pool;
        pool.assign_offsets();
        // "a" was never interned, so looking it up after freezing fails.
        pool.offset_of("a");
      },
      "get_offset_with_length" },
    { "key too large", []() { String_pool pool; pool.get_offset_from_key(1); },
      "get_offset_from_key" },
    { "zero-null off too late",
      []() {
        String_pool pool;
        pool.intern("a", true, nullptr);
        pool.set_no_zero_null();
      },
      "set_no_zero_null" },
    { "buffer too small",
      []() {
        String_pool pool;
        pool.intern("abc", true, nullptr);
        pool.assign_offsets();
        unsigned char buffer[4];
        // The table "\0abc\0" needs 5 bytes, one more than the buffer.
        pool.write_to_buffer(buffer, sizeof buffer);
      },
      "write_to_buffer" },
    { "started twice",
      []() {
        String_pool pool;
        pool.start_from("\0a\0", 3, {}, 0);
        // start_from may be called only once per pool.
        pool.start_from("\0a\0", 3, {}, 0);
      },
      "start_from" },
  };
  for (const Case& c : cases)
    {
      forked_child::Outcome o = forked_child::run(c.body);
      // Exit status 1 separates the internal error from a run that finished.
      EXPECT_EQ(o.status, 1) << c.what;
      EXPECT_NE(o.err.find(std::string("internal error in ") + c.function), std::string::npos)
        << c.what << ": " << o.err;
    }
}

} // namespace
