// A read position inside a bounded stretch of a debug section. Every read
// checks the bound: a read that does not fit marks the cursor failed, moves
// it to the end and yields 0, so a reader can check once after a group of
// reads and never touches a byte outside the stretch.
#ifndef QUARN_COMMON_DWARF_DWARF_CURSOR_H
#define QUARN_COMMON_DWARF_DWARF_CURSOR_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/dwarf/leb128.h"

namespace quarn
{

class Dwarf_cursor
{
 public:
  Dwarf_cursor(const unsigned char* p, const unsigned char* end, bool big_endian)
    : p_(p), end_(end), big_endian_(big_endian), failed_(p > end)
  {
    if (this->failed_)
      this->p_ = end;
  }

  bool failed() const { return this->failed_; }
  const unsigned char* position() const { return this->p_; }
  const unsigned char* end() const { return this->end_; }
  uint64_t left() const { return static_cast<uint64_t>(this->end_ - this->p_); }
  bool at_end() const { return this->p_ >= this->end_; }
  bool big_endian() const { return this->big_endian_; }

  // Moves to P, which must lie inside the stretch (else the cursor fails).
  void set_position(const unsigned char* p)
  {
    if (p > this->end_)
      this->fail();
    else
      this->p_ = p;
  }

  // Narrows the stretch to end at END (never widens it).
  void narrow(const unsigned char* end)
  {
    if (end < this->end_)
      this->end_ = end;
    if (this->p_ > this->end_)
      this->fail();
  }

  // An unsigned value of N bytes (1 to 8) in the section's byte order.
  uint64_t read_fixed(unsigned int n)
  {
    if (this->left() < n)
      {
        this->fail();
        return 0;
      }
    uint64_t value = 0;
    if (this->big_endian_)
      for (unsigned int i = 0; i < n; ++i)
        value = (value << 8) | this->p_[i];
    else
      for (unsigned int i = n; i > 0; --i)
        value = (value << 8) | this->p_[i - 1];
    this->p_ += n;
    return value;
  }

  uint8_t read_u8() { return static_cast<uint8_t>(this->read_fixed(1)); }
  uint16_t read_u16() { return static_cast<uint16_t>(this->read_fixed(2)); }
  uint32_t read_u32() { return static_cast<uint32_t>(this->read_fixed(4)); }
  uint64_t read_u64() { return this->read_fixed(8); }

  uint64_t read_uleb()
  {
    size_t len;
    uint64_t value = read_uleb128_tail(this->p_, this->end_, &len);
    if (len == 0)
      this->fail();
    else
      this->p_ += len;
    return value;
  }

  int64_t read_sleb()
  {
    size_t len;
    int64_t value = read_sleb128_tail(this->p_, this->end_, &len);
    if (len == 0)
      this->fail();
    else
      this->p_ += len;
    return value;
  }

  // A NUL-terminated string; null (and failed) when no NUL comes before
  // the end.
  const char* read_string()
  {
    const void* nul = memchr(this->p_, 0, this->left());
    if (nul == nullptr)
      {
        this->fail();
        return nullptr;
      }
    const char* s = reinterpret_cast<const char*>(this->p_);
    this->p_ = static_cast<const unsigned char*>(nul) + 1;
    return s;
  }

  void skip(uint64_t n)
  {
    if (this->left() < n)
      this->fail();
    else
      this->p_ += n;
  }

 private:
  void fail()
  {
    this->failed_ = true;
    this->p_ = this->end_;
  }

  const unsigned char* p_;
  const unsigned char* end_;
  bool big_endian_;
  bool failed_;
};

} // namespace quarn

#endif // QUARN_COMMON_DWARF_DWARF_CURSOR_H
