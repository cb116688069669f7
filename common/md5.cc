// MD5 (RFC 1321).

#include "common/md5.h"

#include <cstring>

namespace {

constexpr uint32_t sine_table[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee,
    0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be,
    0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa,
    0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c,
    0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05,
    0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039,
    0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1,
    0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

constexpr unsigned char shift_table[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
};

// The padding: one 0x80 byte, then zeros.
constexpr unsigned char fill[64] = {0x80};

inline uint32_t rotate_left(uint32_t x, unsigned n) {
  return (x << n) | (x >> (32 - n));
}

inline uint32_t load_le32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
         uint32_t(p[3]) << 24;
}

inline void store_le32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

void add_to_count(md5_state* state, size_t length) {
  uint32_t low = static_cast<uint32_t>(length);
  state->total[0] += low;
  state->total[1] += static_cast<uint32_t>(static_cast<uint64_t>(length) >> 32);
  if (state->total[0] < low)
    ++state->total[1];
}

// Compresses LENGTH / 64 blocks without touching the byte count.
void compress(const unsigned char* p, size_t length, md5_state* state) {
  uint32_t a = state->a, b = state->b, c = state->c, d = state->d;
  for (const unsigned char* end = p + length; p < end; p += 64) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
      x[i] = load_le32(p + 4 * i);
    uint32_t aa = a, bb = b, cc = c, dd = d;
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int k;
      if (i < 16) {
        f = (b & c) | (~b & d);
        k = i;
      } else if (i < 32) {
        f = (b & d) | (c & ~d);
        k = (5 * i + 1) & 15;
      } else if (i < 48) {
        f = b ^ c ^ d;
        k = (3 * i + 5) & 15;
      } else {
        f = c ^ (b | ~d);
        k = (7 * i) & 15;
      }
      uint32_t t = d;
      d = c;
      c = b;
      b = b + rotate_left(a + f + x[k] + sine_table[i], shift_table[i]);
      a = t;
    }
    a += aa;
    b += bb;
    c += cc;
    d += dd;
  }
  state->a = a;
  state->b = b;
  state->c = c;
  state->d = d;
}

}  // namespace

void md5_begin(md5_state* state) {
  state->a = 0x67452301;
  state->b = 0xefcdab89;
  state->c = 0x98badcfe;
  state->d = 0x10325476;
  state->total[0] = state->total[1] = 0;
  state->buffered = 0;
}

void md5_blocks(const void* bytes, size_t length, md5_state* state) {
  add_to_count(state, length);
  compress(static_cast<const unsigned char*>(bytes), length & ~size_t(63),
           state);
}

void md5_update(const void* bytes, size_t length, md5_state* state) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);

  if (state->buffered != 0) {
    size_t held = state->buffered;
    size_t add = length < 128 - held ? length : 128 - held;
    memcpy(state->buffer + held, p, add);
    state->buffered += static_cast<uint32_t>(add);
    if (state->buffered > 64) {
      size_t whole = state->buffered & ~uint32_t(63);
      md5_blocks(state->buffer, whole, state);
      state->buffered &= 63;
      memcpy(state->buffer, state->buffer + whole, state->buffered);
    }
    p += add;
    length -= add;
  }

  // Input left over here means the buffer was filled and emptied above.
  if (length > 64) {
    if (reinterpret_cast<uintptr_t>(p) % alignof(uint32_t) == 0) {
      size_t whole = length & ~size_t(63);
      md5_blocks(p, whole, state);
      p += whole;
      length -= whole;
    } else {
      while (length > 64) {
        memcpy(state->buffer, p, 64);
        md5_blocks(state->buffer, 64, state);
        p += 64;
        length -= 64;
      }
    }
  }

  if (length > 0) {
    memcpy(state->buffer + state->buffered, p, length);
    state->buffered += static_cast<uint32_t>(length);
  }
}

void* md5_end(md5_state* state, void* digest) {
  uint32_t held = state->buffered;
  // The length field must end on a block boundary: from 56 buffered bytes on
  // the padding spills into a second block.
  size_t size = held < 56 ? 64 : 128;
  add_to_count(state, held);
  memcpy(state->buffer + held, fill, size - 8 - held);
  store_le32(state->buffer + size - 8, state->total[0] << 3);
  store_le32(state->buffer + size - 4,
             (state->total[1] << 3) | (state->total[0] >> 29));
  compress(state->buffer, size, state);
  state->buffered = 0;
  return md5_store_digest(state, digest);
}

void* md5_store_digest(const md5_state* state, void* digest) {
  unsigned char* out = static_cast<unsigned char*>(digest);
  store_le32(out, state->a);
  store_le32(out + 4, state->b);
  store_le32(out + 8, state->c);
  store_le32(out + 12, state->d);
  return digest;
}

void* md5_of_buffer(const void* bytes, size_t length, void* digest) {
  md5_state state;
  md5_begin(&state);
  md5_update(bytes, length, &state);
  return md5_end(&state, digest);
}

int md5_of_stream(FILE* stream, void* digest) {
  constexpr size_t block_size = 4096;
  alignas(uint32_t) unsigned char block[block_size];
  md5_state state;
  md5_begin(&state);
  for (;;) {
    size_t filled = 0;
    for (;;) {
      size_t n = fread(block + filled, 1, block_size - filled, stream);
      filled += n;
      if (filled == block_size)
        break;
      if (n == 0) {
        if (ferror(stream))
          return 1;
        md5_update(block, filled, &state);
        md5_end(&state, digest);
        return 0;
      }
    }
    md5_blocks(block, block_size, &state);
  }
}
