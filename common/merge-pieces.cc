/*
 * Cuts each input into pieces (every entsize bytes, or strings ending at an all-zero character)
 * and keeps one copy of each distinct piece in bytes_. An open-addressed table of offsets into
 * bytes_ finds repeats, and add returns each piece's input offset and the offset of its copy.
 * merge_output_offset then maps any offset inside an input through that list, by search or by a
 * hint for rising offsets.
 */
#include "common/merge-pieces.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>

namespace quarn
{

void
Merge_builder::grow()
{
  std::vector<Slot> old;
  old.swap(this->slots_);
  // The size starts at 1024 and doubles, so it stays a power of two and hash & mask picks a slot.
  // Slots move by their stored hash, without rehashing the bytes.
  this->slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{0, 0, 0});
  const size_t mask = this->slots_.size() - 1;
  for (const Slot& s : old)
    if (s.length != 0)
      {
        size_t i = s.hash & mask;
        while (this->slots_[i].length != 0)
          i = (i + 1) & mask;
        this->slots_[i] = s;
      }
}

uint64_t
Merge_builder::place(const unsigned char* p, uint64_t length)
{
  // Growing before every insert keeps the table at most half full, so the probe below always
  // reaches a free slot. Example: 512 used of 1024 gives 513 * 2 > 1024, and the table grows to
  // 2048.
  if ((this->used_ + 1) * 2 > this->slots_.size())
    this->grow();
  const size_t hash
      = std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(p), length));
  const size_t mask = this->slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask)
    {
      Slot& s = this->slots_[i];
      if (s.length == 0)
        {
          uint64_t at = this->bytes_.size();
          this->bytes_.insert(this->bytes_.end(), p, p + length);
          s = Slot{at, length, hash};
          ++this->used_;
          return at;
        }
      // The hash and length are compared first, so memcmp runs only on a likely match.
      if (s.hash == hash && s.length == length
          && memcmp(this->bytes_.data() + s.offset, p, length) == 0)
        return s.offset;
    }
}

std::vector<Merge_piece>
Merge_builder::add(const unsigned char* data, uint64_t size)
{
  std::vector<Merge_piece> pieces;
  const uint64_t e = this->entsize_;
  uint64_t i = 0;
  while (i < size)
    {
      uint64_t end;
      if (!this->strings_)
        end = std::min(size, i + e);
      else
        {
          end = i;
          if (e == 1)
            {
              // With one-byte characters the piece runs through its terminating zero, which is
              // part of the kept bytes.
              const void* nul = memchr(data + i, 0, size - i);
              end = nul == nullptr ? size
                                   : static_cast<uint64_t>(static_cast<const unsigned char*>(nul)
                                                           - data) + 1;
            }
          else
            for (;;)
              {
                if (end + e > size)
                  {
                    end = size;
                    break;
                  }
                // A character ends the string only if all e of its bytes are zero, checked at
                // steps of e from the piece's start.
                bool zero = std::all_of(data + end, data + end + e,
                                        [](unsigned char c) { return c == 0; });
                end += e;
                if (zero)
                  break;
              }
        }
      // A short tail cannot be a whole entry: it is kept, not shared,
      // so that it never matches a real entry's bytes.
      uint64_t out;
      // Example: entsize 4 without strings and size 10 gives pieces at 0 and 4, then a 2-byte tail
      // at 8 that is copied on its own.
      if ((end - i) % e != 0 || (this->strings_ && end == size && !std::all_of(
              data + end - std::min<uint64_t>(e, end - i), data + end,
              [](unsigned char c) { return c == 0; })))
        {
          out = this->bytes_.size();
          this->bytes_.insert(this->bytes_.end(), data + i, data + end);
        }
      else
        out = this->place(data + i, end - i);
      pieces.push_back(Merge_piece{i, out});
      i = end;
    }
  return pieces;
}

namespace
{

// The last piece that starts at or before INPUT_OFFSET (else the first);
// PIECES not empty. Relocations of debugging sections ask this for every
// string they name: a search without branches to mispredict.
size_t
piece_of(const std::vector<Merge_piece>& pieces, uint64_t input_offset)
{
  const Merge_piece* base = pieces.data();
  size_t n = pieces.size();
  while (n > 1)
    {
      size_t half = n / 2;
      // Each step keeps the half that can hold the answer. Example: input offsets 0, 10, 20 and
      // offset 15 keep base at 0 (10 > 15 is false, so base moves to 1), then n is 1 and piece 1
      // is returned.
      base = base[half].input_offset <= input_offset ? base + half : base;
      n -= half;
    }
  return static_cast<size_t>(base - pieces.data());
}

uint64_t
offset_in(const Merge_piece& piece, uint64_t input_offset)
{
  return piece.output_offset + (input_offset - piece.input_offset);
}

}  // namespace

uint64_t
merge_output_offset(const std::vector<Merge_piece>& pieces, uint64_t input_offset)
{
  if (pieces.empty())
    return input_offset;
  return offset_in(pieces[piece_of(pieces, input_offset)], input_offset);
}

uint64_t
merge_output_offset(const std::vector<Merge_piece>& pieces, uint64_t input_offset, size_t* hint)
{
  if (pieces.empty())
    return input_offset;
  const size_t n = pieces.size();
  // The first piece (a section symbol's own place) leaves the hint alone.
  if (n == 1 || input_offset < pieces[1].input_offset)
    return offset_in(pieces[0], input_offset);
  auto holds = [&](size_t i) {
    return i < n && pieces[i].input_offset <= input_offset
           && (i + 1 == n || input_offset < pieces[i + 1].input_offset);
  };
  size_t i = *hint;
  // Tries the hinted piece, then the next one, and searches only if neither holds the offset.
  if (!holds(i) && !holds(++i))
    i = piece_of(pieces, input_offset);
  *hint = i;
  return offset_in(pieces[i], input_offset);
}

} // namespace quarn
