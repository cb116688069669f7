// Merged constants and strings: one copy per distinct entry, and the input
// ranges that map each input offset to its output offset.
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "elf/constants.h"
#include "linker/core/options.h"
#include "linker/layout/merge.h"
#include "writing_support.h"

namespace
{

using quarn::Object_merge_offsets;
using quarn::Output_merge_data;
using quarn::Output_merge_string;
using quarn::Section_merge_offsets;
using writing_test::Content_object;
using writing_test::Section_fixture;

// A mergeable string section (ALLOC, MERGE and STRINGS flags) under one fixed name. Entry size and
// alignment default to 1 for plain char strings.
Section_fixture
strings_section(const std::string& bytes, uint64_t entsize = 1, uint64_t align = 1)
{
  return Section_fixture{ ".rodata.str1.1", bytes, align, quarn::elf::SHT_PROGBITS,
                       quarn::elf::SHF_ALLOC | quarn::elf::SHF_MERGE | quarn::elf::SHF_STRINGS,
                       entsize, 0 };
}

// Same as strings_section but without SHF_STRINGS, so the contents are fixed-size entries of
// ENTSIZE bytes.
Section_fixture
constants_section(const std::string& bytes, uint64_t entsize, uint64_t align)
{
  return Section_fixture{ ".rodata.cst4", bytes, align, quarn::elf::SHT_PROGBITS,
                       quarn::elf::SHF_ALLOC | quarn::elf::SHF_MERGE, entsize, 0 };
}

// Returns -3 when mapped_output_offset finds no mapping. Otherwise it returns the mapped offset,
// which is -1 for a dropped input range. -2 is seen only if the call succeeds without writing OUT.
int64_t
lookup(const Content_object* object, unsigned int shndx, uint64_t offset)
{
  int64_t out = -2;
  if (!quarn::mapped_output_offset(object, shndx, offset, &out))
    return -3;
  return out;
}

std::string
buffer_of(quarn::Output_section_data* posd)
{
  // Prefilled with '?', so any byte write_to_buffer leaves untouched shows up as a mismatch.
  // data_size is meaningful only after set_final_data_size.
  std::string bytes(posd->data_size(), '?');
  posd->write_to_buffer(reinterpret_cast<unsigned char*>(&bytes[0]));
  return bytes;
}

class Merge_test : public ::testing::Test
{
 protected:
  void SetUp() override { writing_test::link_setup(); }
};

TEST_F(Merge_test, ranges_extend_sort_and_answer)
{
  Section_merge_offsets map(nullptr);
  // Trace: (0,4,0) and (4,4,4) join into one range of length 8. (8,4,-1) starts a dropped range,
  // and (12,4,-1) lengthens it to 8. (16,4,0) does not continue output 8, so it starts the third
  // range.
  map.add_mapping(0, 4, 0);
  map.add_mapping(4, 4, 4);    // continues input and output: extends
  map.add_mapping(8, 4, -1);   // dropped
  map.add_mapping(12, 4, -1);  // dropped again: extends the dropped range
  map.add_mapping(16, 4, 0);   // output goes back: a new range
  ASSERT_EQ(map.ranges().size(), 3u);
  EXPECT_EQ(map.ranges()[0].length, 8u);
  EXPECT_EQ(map.ranges()[1].length, 8u);

  // Out of order: inserted in place, so lookups never reorder the list.
  map.add_mapping(24, 4, 32);
  // Input 20 comes after input 24 but is placed before it, giving five ranges in ascending input
  // order.
  map.add_mapping(20, 2, 40);
  ASSERT_EQ(map.ranges().size(), 5u);
  for (size_t i = 1; i < map.ranges().size(); ++i)
    EXPECT_LT(map.ranges()[i - 1].input_offset, map.ranges()[i].input_offset) << i;

  struct Case
  {
    uint64_t input;
    bool found;
    int64_t output;
  };
  // Worked answers: 17 is 1 past the range at 16 with output 0, giving 1. 21 falls in the range
  // 20..21 with output 40, giving 41. 22 falls in the gap before 24, so it is not found. 27 gives
  // 32 + 3 = 35. Dropped inputs 9 and 15 count as found with output -1.
  const Case cases[] = {
    { 0, true, 0 },   { 7, true, 7 },   { 9, true, -1 },  { 15, true, -1 },
    { 17, true, 1 },  { 21, true, 41 }, { 22, false, 0 }, { 27, true, 35 },
    { 28, false, 0 }, { 1000, false, 0 },
  };
  // Lookups remember the range they found last: ask forwards, backwards
  // and alternating with another list, whose answers must not leak in.
  Section_merge_offsets other(nullptr);
  other.add_mapping(0, 100, 500);
  const size_t n = sizeof cases / sizeof cases[0];
  // Order 0 asks forwards, order 1 backwards, and order 2 forwards while also asking "other",
  // whose single range maps 0..99 to 500..599.
  for (int order = 0; order < 3; ++order)
    for (size_t k = 0; k < n; ++k)
      {
        const Case& c = cases[order == 1 ? n - 1 - k : k];
        int64_t out = -5;
        EXPECT_EQ(map.get_output_offset(c.input, &out), c.found) << c.input << " order " << order;
        if (c.found)
          EXPECT_EQ(out, c.output) << c.input << " order " << order;
        if (order == 2)
          {
            EXPECT_TRUE(other.get_output_offset(c.input % 100, &out));
            EXPECT_EQ(out, static_cast<int64_t>(500 + c.input % 100));
          }
      }
}

// Relocation tasks on several threads look up one object's ranges at once,
// each thread remembering its last answer: lookups never reorder a list
// that got an out-of-order range, and a remembered "no map" or a dropped
// map is never answered again once the registry changed.
TEST_F(Merge_test, lookups_from_many_threads_agree_and_follow_changes)
{
  Content_object object("one.o", { strings_section(std::string("ab\0cd\0", 6)) });
  int owner = 0;
  auto* merged = reinterpret_cast<const quarn::Output_section_data*>(&owner);
  // Before any mapping is recorded for the object, the lookup reports no map (-3).
  EXPECT_EQ(lookup(&object, 1, 0), -3);
  Object_merge_offsets* offsets = quarn::merge_offsets_for_update(&object);
  // Each 4-byte input block at i maps to output 8000 - i. Successive blocks move the output
  // backwards, so each block is its own range, 999 in all, with block 2000 left out.
  for (uint64_t i = 0; i < 4000; i += 4)
    if (i != 2000)
      offsets->add_section_mapping(merged, 1, i, 4, static_cast<int64_t>(8000 - i));
  // Added last, so it is inserted among ranges that were already recorded. Input 2001 then maps to
  // 5 + 1 = 6.
  offsets->add_section_mapping(merged, 1, 2000, 4, 5);   // out of order
  EXPECT_EQ(lookup(&object, 1, 2001), 6);

  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  // Each thread counts misses in its own slot of "wrong", so the threads never write the same
  // element.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&object, &wrong, t]() {
      for (int round = 0; round < 20; ++round)
        for (uint64_t i = 0; i < 4000; i += 3)
          {
            // Block start is i / 4 * 4, plus the offset within the block. For example, i = 9 gives
            // 8000 - 8 + 1 = 7993, and i = 2001 gives 5 + 1 = 6. A step of 3 reaches every offset
            // within a block over the run.
            const int64_t expected = i / 4 == 500 ? 5 + static_cast<int64_t>(i % 4)
                                                  : static_cast<int64_t>(8000 - i / 4 * 4 + i % 4);
            if (lookup(&object, 1, i) != expected)
              ++wrong[t];
          }
    });
  for (std::thread& t : threads)
    t.join();
  for (int t = 0; t < 4; ++t)
    EXPECT_EQ(wrong[t], 0) << "thread " << t;

  quarn::forget_merge_offsets(&object);
  // After forget_merge_offsets the object has no map again, even for threads that answered before.
  EXPECT_EQ(lookup(&object, 1, 0), -3);
  quarn::merge_offsets_for_update(&object)->add_section_mapping(merged, 1, 0, 6, 40);
  // The new mapping takes effect: input 3 of the range 0..5 at 40 gives 43.
  EXPECT_EQ(lookup(&object, 1, 3), 43);
  quarn::forget_merge_offsets(&object);
}

TEST_F(Merge_test, object_maps_refuse_a_second_owner)
{
  Object_merge_offsets offsets;
  int owner_a = 0;
  int owner_b = 0;
  auto* a = reinterpret_cast<const quarn::Output_section_data*>(&owner_a);
  auto* b = reinterpret_cast<const quarn::Output_section_data*>(&owner_b);
  offsets.add_section_mapping(a, 3, 0, 4, 8);
  // The owner recorded for section 3 is returned. Section 4 has no ranges, so it has no owner.
  EXPECT_EQ(offsets.merge_output_for_section(3), a);
  EXPECT_EQ(offsets.merge_output_for_section(4), nullptr);
  // Asking for section 3's map under a different owner is an internal error, not a second map.
  EXPECT_DEATH(offsets.get_or_make_input_merge_map(b, 3),
               "internal error in get_or_make_input_merge_map");
  EXPECT_DEATH(offsets.get_input_merge_map(-1U), "internal error in get_input_merge_map");
}

TEST_F(Merge_test, input_to_output_map_keys_range_starts)
{
  Object_merge_offsets offsets;
  // Three ranges: 0..3 to output 0, 4..7 dropped, and 8..11 back to output 0.
  offsets.add_section_mapping(nullptr, 1, 0, 4, 0);
  offsets.add_section_mapping(nullptr, 1, 4, 4, -1);
  offsets.add_section_mapping(nullptr, 1, 8, 4, 0);
  std::unordered_map<uint32_t, uint32_t> map;
  // One entry per range start, valued output offset + 0x1000. The dropped range maps to 0, not to
  // 0x1000 - 1.
  offsets.initialize_input_to_output_map<32>(1, 0x1000, &map);
  EXPECT_EQ(map.size(), 3u);
  EXPECT_EQ(map[0], 0x1000u);
  EXPECT_EQ(map[4], 0u);
  EXPECT_EQ(map[8], 0x1000u);
  // A second fill, or a section without ranges, is refused.
  EXPECT_DEATH(offsets.initialize_input_to_output_map<32>(1, 0x1000, &map),
               "internal error in initialize_input_to_output_map");
  std::unordered_map<uint32_t, uint32_t> empty;
  EXPECT_DEATH(offsets.initialize_input_to_output_map<32>(2, 0, &empty),
               "internal error in initialize_input_to_output_map");
}

TEST_F(Merge_test, strings_share_tails_only_when_optimizing)
{
  struct Case
  {
    unsigned int optimize;
    std::string expected;
    int64_t bc_offset;
  };
  // Each object holds "abc" at 0 and "bc" at 4. At -O0 both strings are kept once, whatever the
  // number of objects (7 bytes), so "bc" stays at 4. At -O2, "bc" is the tail of "abc" and maps to
  // offset 1.
  const Case cases[] = {
    { 0, std::string("abc\0bc\0", 7), 4 },
    { 2, std::string("abc\0", 4), 1 },
  };
  quarn::General_options& options = writing_test::link_setup();
  const unsigned int saved = options.optimize();
  for (const Case& c : cases)
    {
      options.set_optimize(c.optimize);
      std::string bytes("abc\0bc\0", 7);
      Content_object one("one.o", { strings_section(bytes) });
      Content_object two("two.o", { strings_section(bytes) });
      Output_merge_string<char> merged(1);
      ASSERT_TRUE(merged.add_input_section(&one, 1));
      ASSERT_TRUE(merged.add_input_section(&two, 1));
      merged.set_final_data_size();
      EXPECT_EQ(buffer_of(&merged), c.expected) << "-O" << c.optimize;
      for (const Content_object* o : { &one, &two })
        {
          EXPECT_EQ(lookup(o, 1, 0), 0);
          EXPECT_EQ(lookup(o, 1, 2), 2);
          EXPECT_EQ(lookup(o, 1, 4), c.bc_offset) << "-O" << c.optimize;
          EXPECT_EQ(lookup(o, 1, 5), c.bc_offset + 1);
        }
      // Two strings from each of two objects make four inputs, over 2 x 7 = 14 bytes.
      EXPECT_EQ(merged.input_count(), 4u);
      EXPECT_EQ(merged.input_bytes(), 14u);
      // The recorded ranges of both objects are dropped before they go out of scope.
      quarn::forget_merge_offsets(&one);
      quarn::forget_merge_offsets(&two);
    }
  options.set_optimize(saved);
}

// Strings are pooled in batches; duplicates within a batch and across
// batch boundaries still get one copy, in the order of first appearance.
TEST_F(Merge_test, strings_keep_first_appearance_order_across_batches)
{
  std::string bytes;
  std::vector<uint64_t> starts;
  for (int k = 0; k < 40; ++k)
    {
      starts.push_back(bytes.size());
      // k % 7 == 0 gives "s0"; otherwise the string is "s" followed by 7 - k % 7. So k = 1..6 give
      // s6..s1, and the cycle repeats every seven strings.
      bytes += "s" + std::to_string(k % 7 == 0 ? 0 : 7 - k % 7);
      bytes += '\0';
    }
  Content_object object("one.o", { strings_section(bytes) });
  Output_merge_string<char> merged(1);
  ASSERT_TRUE(merged.add_input_section(&object, 1));
  merged.set_final_data_size();
  EXPECT_EQ(buffer_of(&merged), std::string("s0\0s6\0s5\0s4\0s3\0s2\0s1\0", 21));
  for (int k = 0; k < 40; ++k)
    {
      // Every distinct string is 3 bytes in first-appearance order. For example, k = 9 has k % 7 =
      // 2, so "s5" at offset 6.
      const int64_t expected = 3 * (k % 7);
      EXPECT_EQ(lookup(&object, 1, starts[k]), expected) << k;
      EXPECT_EQ(lookup(&object, 1, starts[k] + 1), expected + 1) << k;
    }
  EXPECT_EQ(merged.input_count(), 40u);
  EXPECT_EQ(merged.pool().count(), 7u);
  quarn::forget_merge_offsets(&object);
}

// Large outputs record the ranges of their sections on helper threads, a
// section each: every input offset of every section must map as it does
// on one thread, strings repeated across and within sections included.
TEST_F(Merge_test, ranges_recorded_on_threads_match_one_thread)
{
  quarn::General_options& options = writing_test::link_setup();
  const bool saved = options.threads();
  const int sections = 12;
  const int strings = 12000;
  std::vector<std::string> contents(sections);
  for (int s = 0; s < sections; ++s)
    for (int k = 0; k < strings; ++k)
      {
        // Every third string is shared by all sections, the rest are the
        // section's own; some repeat within it.
        const int id = k % 3 == 0 ? k : s * strings + k % 5000;
        contents[s] += "str" + std::to_string(id);
        contents[s] += '\0';
      }
  std::vector<std::string> bytes_of_run;
  std::vector<std::vector<int64_t>> answers_of_run;
  for (bool threads : { false, true })
    {
      // The same inputs are merged first with threads off, then on. Both the bytes and every
      // looked-up offset are compared across the two runs.
      options.set_threads(threads);
      std::vector<std::unique_ptr<Content_object>> objects;
      for (int s = 0; s < sections; ++s)
        objects.push_back(std::make_unique<Content_object>(
          "o" + std::to_string(s) + ".o",
          std::vector<Section_fixture>{ strings_section(contents[s]) }));
      Output_merge_string<char> merged(1);
      for (const auto& o : objects)
        ASSERT_TRUE(merged.add_input_section(o.get(), 1));
      merged.set_final_data_size();
      const std::string out = buffer_of(&merged);
      std::vector<int64_t> answers;
      for (int s = 0; s < sections; ++s)
        for (uint64_t at = 0; at < contents[s].size(); ++at)
          {
            const int64_t o = lookup(objects[s].get(), 1, at);
            answers.push_back(o);
            // The byte at the output offset is the input byte.
            ASSERT_GE(o, 0) << s << " " << at;
            // Checks every input byte, terminators included, not just the string starts.
            ASSERT_EQ(out[static_cast<size_t>(o)], contents[s][at]) << s << " " << at;
          }
      bytes_of_run.push_back(out);
      answers_of_run.push_back(std::move(answers));
      for (const auto& o : objects)
        quarn::forget_merge_offsets(o.get());
    }
  options.set_threads(saved);
  EXPECT_EQ(bytes_of_run[0], bytes_of_run[1]);
  EXPECT_EQ(answers_of_run[0] == answers_of_run[1], true);
}

TEST_F(Merge_test, unterminated_tail_is_merged_with_a_terminator)
{
  const int warnings = writing_test::warning_count();
  Content_object object("tail.o", { strings_section(std::string("ab\0xy", 5)) });
  Output_merge_string<char> merged(1);
  ASSERT_TRUE(merged.add_input_section(&object, 1));
  // The unterminated "xy" draws exactly one warning.
  EXPECT_EQ(writing_test::warning_count(), warnings + 1);
  merged.set_final_data_size();
  // "xy" receives a terminator in the output. Both inputs are counted over 3 + 3 = 6 bytes, one
  // more than the section holds.
  EXPECT_EQ(buffer_of(&merged), std::string("ab\0xy\0", 6));
  EXPECT_EQ(lookup(&object, 1, 3), 3);
  EXPECT_EQ(lookup(&object, 1, 4), 4);
  EXPECT_EQ(merged.input_count(), 2u);
  EXPECT_EQ(merged.input_bytes(), 6u);
  quarn::forget_merge_offsets(&object);
}

TEST_F(Merge_test, wide_strings_of_a_broken_length_are_refused)
{
  const int errors = writing_test::error_count();
  Content_object object("wide.o", { strings_section(std::string("a\0b", 3), 2, 2) });
  Output_merge_string<uint16_t> merged(2);
  // Three bytes are not a whole number of 2-byte characters, so the section is refused and one
  // error is counted.
  EXPECT_FALSE(merged.add_input_section(&object, 1));
  EXPECT_EQ(writing_test::error_count(), errors + 1);

  // A proper one: two 16-bit strings "a" and "a" merge into one.
  std::string good("a\0\0\0a\0\0\0", 8);
  Content_object ok("wide-ok.o", { strings_section(good, 2, 2) });
  Output_merge_string<uint16_t> merged_ok(2);
  ASSERT_TRUE(merged_ok.add_input_section(&ok, 1));
  merged_ok.set_final_data_size();
  EXPECT_EQ(buffer_of(&merged_ok), std::string("a\0\0\0", 4));
  // The second "a", at input 4, maps to the first copy at 0.
  EXPECT_EQ(lookup(&ok, 1, 4), 0);
  quarn::forget_merge_offsets(&ok);
}

// Contents at an address off their characters' alignment, as an archive
// member read in place gives them.
class Offset_content_object : public Content_object
{
public:
  // Prefixes SHIFT filler bytes so the returned contents start SHIFT bytes past the string's own
  // storage start. The returned length excludes the prefix.
  Offset_content_object(const std::string& name, const Section_fixture& section, size_t shift)
    : Content_object(name, { section }), bytes_(shift, '\xee')
  {
    this->bytes_ += section.contents;
    this->shift_ = shift;
  }

protected:
  // Ignores the section index and the last flag, so every section of this object reads the same
  // bytes.
  const unsigned char*
  do_section_contents(unsigned int, uint64_t* plen, bool) override
  {
    *plen = this->bytes_.size() - this->shift_;
    return reinterpret_cast<const unsigned char*>(this->bytes_.data()) + this->shift_;
  }

private:
  std::string bytes_;
  size_t shift_;
};

TEST_F(Merge_test, wide_strings_at_any_address_merge)
{
  // 32-bit strings "ab", "c", "ab": two distinct ones.
  std::string wide;
  // The 9 chars, the literal's terminator included, each become 4 bytes: 36 bytes in total. "ab"
  // takes 12 bytes at 0, "c" takes 8 bytes at 12, and the second "ab" is at 20.
  for (char ch : std::string("ab\0c\0ab\0", 9))
    wide += std::string(1, ch) + std::string(3, '\0');
  std::string aligned_output;
  for (size_t shift : { 0, 1, 2, 3 })
    {
      SCOPED_TRACE(shift);
      Offset_content_object object("wide.o", strings_section(wide, 4, 4), shift);
      Output_merge_string<uint32_t> merged(4);
      ASSERT_TRUE(merged.add_input_section(&object, 1));
      merged.set_final_data_size();
      const std::string output = buffer_of(&merged);
      EXPECT_EQ(output.substr(0, 20), wide.substr(0, 20));
      if (shift == 0)
        aligned_output = output;
      // Every shift must yield the same bytes as the aligned run.
      EXPECT_EQ(output, aligned_output);
      EXPECT_EQ(lookup(&object, 1, 12), 12);
      // The repeated "ab" at input 20 maps to the first copy at 0.
      EXPECT_EQ(lookup(&object, 1, 20), 0);
      quarn::forget_merge_offsets(&object);
    }
}

TEST_F(Merge_test, constants_keep_their_alignment_and_share_copies)
{
  auto word = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  Content_object object("cst.o", { constants_section(word(1) + word(2) + word(1) + word(3), 4,
                                                     8) });
  Output_merge_data merged(4, 8);
  ASSERT_TRUE(merged.add_input_section(&object, 1));
  merged.set_final_data_size();
  const std::string zero(4, '\0');
  // Each distinct 4-byte constant is placed on an 8-byte boundary and followed by four zero bytes.
  // So 1 is at 0, 2 at 8, 3 at 16, and the second 1 reuses offset 0.
  EXPECT_EQ(buffer_of(&merged), word(1) + zero + word(2) + zero + word(3) + zero);
  EXPECT_EQ(lookup(&object, 1, 0), 0);
  EXPECT_EQ(lookup(&object, 1, 4), 8);
  EXPECT_EQ(lookup(&object, 1, 8), 0);
  EXPECT_EQ(lookup(&object, 1, 12), 16);
  EXPECT_EQ(merged.input_count(), 4u);
  EXPECT_EQ(merged.distinct_count(), 3u);
  quarn::forget_merge_offsets(&object);

  // 10 bytes of 4-byte entries stay an ordinary section, without a message.
  const int errors = writing_test::error_count();
  Content_object odd("odd.o", { constants_section(std::string(10, 'x'), 4, 4) });
  Output_merge_data other(4, 4);
  // Ten bytes are not a multiple of 4. The section is refused without an error count and gets no
  // merge owner.
  EXPECT_FALSE(other.add_input_section(&odd, 1));
  EXPECT_EQ(writing_test::error_count(), errors);
  EXPECT_EQ(quarn::merge_output_for_section(&odd, 1), nullptr);
}

TEST_F(Merge_test, sections_of_two_gigabytes_are_refused_with_an_error)
{
  // The range fields are 32-bit: a section this large must not be merged
  // with offsets that wrap.
  Section_fixture huge = constants_section(std::string(), 4, 4);
  huge.claimed_size = uint64_t(1) << 31;
  Section_fixture huge_strings = strings_section(std::string());
  huge_strings.claimed_size = uint64_t(1) << 31;
  Content_object object("huge.o", { huge, huge_strings });
  const int errors = writing_test::error_count();
  Output_merge_data constants(4, 4);
  EXPECT_FALSE(constants.add_input_section(&object, 1));
  Output_merge_string<char> strings(1);
  EXPECT_FALSE(strings.add_input_section(&object, 2));
  // One error for each refused section; neither section gets an owner.
  EXPECT_EQ(writing_test::error_count(), errors + 2);
  EXPECT_EQ(quarn::merge_output_for_section(&object, 1), nullptr);
  EXPECT_EQ(quarn::merge_output_for_section(&object, 2), nullptr);
}

TEST_F(Merge_test, kept_input_sections_are_recorded_once)
{
  Content_object one("keep.o", { strings_section(std::string("x\0", 2)) });
  Output_merge_string<char> merged(1);
  // Must be called before any input arrives, as the second case below shows.
  merged.set_keeps_input_sections();
  ASSERT_TRUE(merged.add_input_section(&one, 1));
  EXPECT_EQ(merged.first_relobj(), &one);
  EXPECT_EQ(merged.first_shndx(), 1u);
  EXPECT_TRUE(merged.is_recorded(&one, 1));
  // Too late to start keeping once strings arrived.
  Output_merge_string<char> late(1);
  // Adding an input first makes the later set_keeps_input_sections call an internal error.
  late.add_input_section(&one, 1);
  EXPECT_DEATH(late.set_keeps_input_sections(), "internal error in do_set_keeps_input_sections");
  quarn::forget_merge_offsets(&one);
}

} // namespace
