// The strings of one mergeable string section: where each starts, its
// length and its pool hash. Splitting depends only on the section's bytes,
// so objects split their sections while they are read, in parallel; only
// adding the strings to the pool waits for the input order.
#ifndef QUARN_LINKER_LAYOUT_MERGE_SCAN_H
#define QUARN_LINKER_LAYOUT_MERGE_SCAN_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarn
{

struct Merge_string_scan
{
  // Lengths count characters, not bytes. Each piece starts after the
  // previous one's terminator, the first at 0.
  struct Piece
  {
    uint32_t length;
    uint32_t hash;
  };

  std::vector<Piece> pieces;
  // The character after the last piece's terminator.
  uint64_t end = 0;
  // Pieces that are strings (the empty piece after a terminator is not).
  size_t strings = 0;
  // Some non-empty string starts off the section's alignment.
  bool misaligned = false;
  // The section does not end in a terminator.
  bool unterminated = false;
};

// Splits COUNT characters at P into their strings; ADDRALIGN is the
// section's alignment in bytes. SCAN's pieces are replaced.
template<typename Char_type>
void scan_merge_strings(const Char_type* p, uint64_t count, uint64_t addralign,
                        Merge_string_scan* scan);

// A section split ahead of its layout: the scan holds only for the same
// character size, byte count and alignment.
struct Prescanned_merge_section
{
  unsigned int shndx;
  unsigned int char_size;
  uint64_t length;
  uint64_t addralign;
  // The scan was moved to the merge that used it.
  bool taken;
  Merge_string_scan scan;
};

} // namespace quarn

#endif // QUARN_LINKER_LAYOUT_MERGE_SCAN_H
