// One copy of each distinct string or constant of a run of mergeable
// sections, with the map from each input's pieces to the merged bytes.
// Pure byte work: the linkers own the sections and their addresses.
#ifndef QUARN_COMMON_MERGE_PIECES_H
#define QUARN_COMMON_MERGE_PIECES_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarn
{

// Where an input piece starts and where its copy lies in the merged bytes.
struct Merge_piece
{
  uint64_t input_offset;
  uint64_t output_offset;
};

class Merge_builder
{
 public:
  // ENTSIZE of 0 is taken as 1. STRINGS: pieces end at an all-zero
  // character of ENTSIZE bytes; otherwise every ENTSIZE bytes are a piece.
  Merge_builder(uint64_t entsize, bool strings)
    : entsize_(entsize == 0 ? 1 : entsize), strings_(strings)
  { }

  // Adds one input's bytes, first seen first kept; the pieces come back in
  // input order. A string tail with no terminator is kept as it is.
  std::vector<Merge_piece> add(const unsigned char* data, uint64_t size);

  const std::vector<unsigned char>& bytes() const { return this->bytes_; }

 private:
  uint64_t place(const unsigned char* p, uint64_t length);
  void grow();

  // A kept piece: where its bytes lie in bytes_, and their hash. The table
  // compares the bytes themselves, so a piece costs no copy of its own; a
  // slot of length 0 is free (no piece is empty).
  struct Slot
  {
    uint64_t offset;
    uint64_t length;
    size_t hash;
  };

  uint64_t entsize_;
  bool strings_;
  std::vector<unsigned char> bytes_;
  // Open addressing, a power of two in size, at most half full.
  std::vector<Slot> slots_;
  size_t used_ = 0;
};

// The merged offset of INPUT_OFFSET: its piece's copy plus the distance
// into the piece. PIECES sorted by input offset; an offset before the first
// piece maps as if it were in it.
uint64_t merge_output_offset(const std::vector<Merge_piece>& pieces, uint64_t input_offset);
// The same, trying first the piece *HINT and the one after it (*HINT is
// then set to the piece used): offsets asked in rising order, as a table
// of string offsets holds them, need no search.
uint64_t merge_output_offset(const std::vector<Merge_piece>& pieces, uint64_t input_offset,
                             size_t* hint);

} // namespace quarn

#endif // QUARN_COMMON_MERGE_PIECES_H
