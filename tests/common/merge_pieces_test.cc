#include "common/merge-pieces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quarn::Merge_builder;
using quarn::Merge_piece;
using quarn::merge_output_offset;

std::vector<Merge_piece> add(Merge_builder& b, const std::string& bytes) {
  return b.add(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string merged(const Merge_builder& b) {
  return std::string(b.bytes().begin(), b.bytes().end());
}

TEST(MergePieces, StringsKeepFirstCopyAndMapEveryOffset) {
  Merge_builder b(1, true);
  add(b, std::string("ab\0cd\0", 6));
  auto second = add(b, std::string("cd\0xy\0ab\0", 9));
  EXPECT_EQ(merged(b), std::string("ab\0cd\0xy\0", 9));
  // "cd" -> 3, "xy" -> 6, "ab" -> 0; offsets inside a string follow it.
  EXPECT_EQ(merge_output_offset(second, 0), 3u);
  EXPECT_EQ(merge_output_offset(second, 1), 4u);
  EXPECT_EQ(merge_output_offset(second, 4), 7u);
  EXPECT_EQ(merge_output_offset(second, 7), 1u);
}

TEST(MergePieces, WideStringsEndOnlyAtAWholeZeroCharacter) {
  // "a\0" "\0b" is one two-byte-character string ending at the third
  // character, not two strings.
  Merge_builder b(2, true);
  add(b, std::string("a\0\0b\0\0", 6));
  auto second = add(b, std::string("a\0\0b\0\0", 6));
  EXPECT_EQ(b.bytes().size(), 6u);
  EXPECT_EQ(merge_output_offset(second, 2), 2u);
}

TEST(MergePieces, UnterminatedTailsAndShortConstantsAreNeverShared) {
  Merge_builder s(1, true);
  add(s, std::string("ab", 2));
  add(s, std::string("ab", 2));
  EXPECT_EQ(merged(s), "abab");

  Merge_builder c(4, false);
  add(c, std::string("1234" "5678" "12", 10));
  auto pieces = add(c, std::string("5678" "1234", 8));
  EXPECT_EQ(merged(c), std::string("1234567812"));
  EXPECT_EQ(merge_output_offset(pieces, 0), 4u);
  EXPECT_EQ(merge_output_offset(pieces, 6), 2u);
}

TEST(MergePieces, OutputOffsetOfEveryInputOffset) {
  // Pieces of lengths 1 to 7: every offset, before, inside and past the
  // last piece, maps from the piece that starts at or before it.
  std::vector<Merge_piece> pieces;
  uint64_t in = 5;
  for (uint64_t k = 0; k < 40; ++k) {
    pieces.push_back(Merge_piece{in, 1000 + 10 * k});
    in += k % 7 + 1;
  }
  for (uint64_t off = 0; off < in + 10; ++off) {
    size_t want = 0;
    for (size_t k = 0; k < pieces.size(); ++k)
      if (pieces[k].input_offset <= off)
        want = k;
    uint64_t expected = pieces[want].output_offset + (off - pieces[want].input_offset);
    EXPECT_EQ(merge_output_offset(pieces, off), expected) << "offset " << off;
  }
  // With a hint, in rising order, falling order and jumping about.
  for (int order = 0; order < 3; ++order) {
    size_t hint = 0;
    for (uint64_t k = 0; k < in + 10; ++k) {
      uint64_t off = order == 0 ? k : order == 1 ? in + 9 - k : (k * 37) % (in + 10);
      EXPECT_EQ(merge_output_offset(pieces, off, &hint), merge_output_offset(pieces, off))
          << "order " << order << " offset " << off;
    }
  }
  EXPECT_EQ(merge_output_offset({}, 17), 17u);
  EXPECT_EQ(merge_output_offset({Merge_piece{0, 8}}, 3), 11u);
}

TEST(MergePieces, EqualStringsAcrossManyInputsShareOneCopy) {
  // Enough pieces to make the set grow several times; a piece that is the
  // prefix or suffix of a kept one is still a piece of its own.
  Merge_builder b(1, true);
  std::string first, second;
  for (int k = 0; k < 500; ++k)
    first += "s" + std::to_string(k) + '\0';
  for (int k = 499; k >= 0; --k)
    second += "s" + std::to_string(k) + '\0';
  second += std::string("s1", 2) + '\0' + std::string("1", 1) + '\0';
  add(b, first);
  auto pieces = add(b, second);
  EXPECT_EQ(merged(b), first + std::string("1", 1) + '\0');
  EXPECT_EQ(merge_output_offset(pieces, 0), first.find("s499"));
  EXPECT_EQ(merge_output_offset(pieces, second.size() - 2), first.size());
}

}  // namespace
